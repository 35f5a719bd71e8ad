"""Convexity verdicts on either side of the sizes where the factorisation
stops fitting its memory bound, against SciPy's eigensolver.

Families (Q = P + shift I, the shift putting the smallest eigenvalue at
lam, 0 included, as SciPy's eigsh finds it; with lam "psd" Q is a
rank-deficient Gram matrix, smallest eigenvalue 0 exactly):

    sparse  D + B'B, D diagonal in [0.1, 1], B with n/5 rows and five
            normal entries per column (its factor fills in almost fully);
            psd: B'B alone
    dense   D + B'B with every entry of B set (N(0, 1/m)); psd: B'B alone
    couple  B'B of the sparse family beside bilinear couplings c x y
            between pairs of new columns (lam = -c/2 relative to the
            largest entry), rows shuffled

each times a scale (1e-4, 1, 1e4: no verdict may change). A row per case:
the verdict (refused or accepted by `optimize()` under NonConvex 0), the
one the smallest eigenvalue calls for (below minus the tolerance 1e-9 *
largest entry * n: refused), the time of `optimize()` (TimeLimit 0: the
test and the hand-over to the engine), that of the test alone (less the
time of a second `optimize()`, whose verdict is kept from the first) and
the memory the process peaked at. A wrong verdict is marked WRONG, and
makes the exit status 1.

    PYTHONPATH=<build>/stage python bench/bench_convexity_verdicts.py
        [--sizes 2999,3001,5000,7000,12000] [--families sparse,dense,couple]
        [--lams -0.01,-0.1,0,psd] [--scales 1e-4,1,1e4] [--dense-max 7000]
"""

import argparse
import json
import os
import resource
import subprocess
import sys
import time


def family(kind, n, lam, seed=1):
    import numpy as np
    import scipy.sparse as sp
    import scipy.sparse.linalg as sla

    rng = np.random.default_rng(seed)
    m = max(1, n // 5)
    if kind == "dense":
        B = rng.standard_normal((m, n)) / np.sqrt(m)
        P = B.T @ B
    else:
        rows = rng.integers(0, m, 5 * n)
        B = sp.csr_matrix((rng.standard_normal(5 * n), (rows, np.repeat(np.arange(n), 5))), shape=(m, n))
        P = (B.T @ B).tocsr()
    if kind == "couple":
        # Pairs of new columns coupled by c x y, c = -2 lam times the
        # largest entry: eigenvalues +-c/2 beside the block's (all >= 0).
        k = 4
        top = abs(P).max()
        c = -2 * float(lam) * top if lam != "psd" else 0.0
        i = np.arange(n, n + 2 * k, 2)
        C = sp.csr_matrix((np.full(2 * k, c / 2), (np.r_[i, i + 1], np.r_[i + 1, i])), shape=(n + 2 * k,) * 2)
        Q = sp.block_diag([P, sp.csr_matrix((2 * k, 2 * k))]) + C
        p = rng.permutation(n + 2 * k)
        Q = Q.tocsr()[p][:, p]
        return Q, (-c / 2 if c else 0.0)
    if lam == "psd":
        return P, 0.0
    D = rng.uniform(0.1, 1.0, n)
    if kind == "dense":
        P = P + np.diag(D)
        low = sla.eigsh(P, k=1, sigma=0, which="LM", return_eigenvectors=False)[0]
        return P + (float(lam) - low) * np.eye(n), float(lam)
    P = (P + sp.diags(D)).tocsr()
    low = sla.eigsh(P, k=1, which="SA", tol=1e-10, return_eigenvectors=False)[0]
    return (P + (float(lam) - low) * sp.eye(n)).tocsr(), float(lam)


def child(spec):
    import numpy as np
    import scipy.sparse as sp
    import ruzadeze
    from ruzadeze import ZTR

    kind, n, lam, scale = spec.split(":")
    Q, lam_min = family(kind, int(n), lam)
    Q = Q * float(scale)
    lam_min *= float(scale)
    top = abs(Q).max()
    tol = 1e-9 * top * Q.shape[0]
    m = ruzadeze.Model()
    m.setParam("OutputFlag", 0)
    m.setParam("NonConvex", 0)
    m.setParam("TimeLimit", 0)
    x = m.addMVar(Q.shape[0], lb=0.0, ub=1.0)
    m.setObjective(x @ sp.coo_matrix(Q) @ x)
    m.update()
    sec = []
    for _ in range(2):
        t = time.perf_counter()
        try:
            m.optimize()
            accepted = True
        except ruzadeze.ZoltraError as e:
            assert e.errno == 7018, e
            accepted = False
        sec.append(time.perf_counter() - t)
    del np, ZTR
    rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(json.dumps({"accepted": accepted, "sec": sec[0], "again": sec[1], "lam": lam_min, "tol": tol, "rss": rss}))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", default="2999,3001,5000,7000,12000")
    ap.add_argument("--families", default="sparse,dense,couple")
    ap.add_argument("--lams", default="-0.01,-0.1,0,psd")
    ap.add_argument("--scales", default="1e-4,1,1e4")
    ap.add_argument("--dense-max", type=int, default=7000)
    ap.add_argument("--child", default="")
    args = ap.parse_args()
    if args.child:
        return child(args.child)
    print(f"load average {' '.join(f'{x:.1f}' for x in os.getloadavg())}")
    print(f"{'family':7} {'n':>6} {'lam':>6} {'scale':>6} {'lam_min/tol':>12} {'verdict':9} {'sec':>7} {'test':>7} "
          f"{'MiB':>6}")
    wrong = 0
    for kind in args.families.split(","):
        for n in [int(s) for s in args.sizes.split(",")]:
            if kind == "dense" and n > args.dense_max:
                continue
            for lam in args.lams.split(","):
                for scale in args.scales.split(","):
                    spec = f"{kind}:{n}:{lam}:{scale}"
                    out = subprocess.run([sys.executable, os.path.abspath(__file__), "--child", spec],
                                         capture_output=True, text=True)
                    if out.returncode != 0:
                        sys.exit(out.stderr)
                    r = json.loads(out.stdout.strip().splitlines()[-1])
                    convex = r["lam"] > -r["tol"]
                    ok = r["accepted"] == convex
                    wrong += not ok
                    print(f"{kind:7} {n:>6} {lam:>6} {scale:>6} {r['lam'] / r['tol']:>12.1f} "
                          f"{'accepted' if r['accepted'] else 'refused':9} {r['sec']:7.3f} {r['sec'] - r['again']:7.3f} "
                          f"{r['rss']:6.0f}"
                          f"{'' if ok else '  WRONG'}", flush=True)
    print(f"load average {' '.join(f'{x:.1f}' for x in os.getloadavg())}; {wrong} wrong")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
