"""Convex QP: this package against the engine's own Python package `highspy`.

    min 1/2 x'Qx + c'x   s.t.  sum(x) = 1,  0 <= x <= 1

(or over the box alone with --rows none: many columns then end between
their bounds, and the engine's run takes hundreds of iterations)

with Q = D + B'B (family "plain") or Q = T + D + B'B (family "tri", T
tridiagonal with 1 on its diagonal and -1/2 beside it): D diagonal in
[0.1, 1], B with n/5 rows and five normal entries per column (sparse), or
B with n/5 rows and every entry set (dense Q, up to --dense-max columns).
Both sides get the same data and solve with their defaults (--threads sets
both sides' thread count), output off; each size runs in a process of its
own, the package and `highspy` taking turns --repeat times (which goes
first alternates). The children make their data with one BLAS thread, so
that no idle BLAS thread of the data's making spins beside the timed solve. --load K keeps
K processes of this bench busy spinning meanwhile (a loaded machine, on
top of whatever else runs: the load average is printed before and after). The time is
that of `Model.optimize()` (the test of the objective's convexity and the
hand-over of the model included) against `passHessian` + `run` of the
same data (`highspy` takes the model's rows and columns beforehand).
Goal: at most 1.2 times highspy's time at every size, on a loaded machine
too. The runs the goal was set on: --sizes 1000,2000,3000 --families tri
--dense-max 3000 (also with --load 8), and --threads 1 --rows none for the
dense runs of many iterations.

`highspy` is not a dependency of this package; install it by hand
(`pip install highspy==<the engine's version>`) and name its folder with
--highspy-path when it is not importable.

    PYTHONPATH=<build>/stage python bench/bench_qp_convexity.py [--sizes 500,1000] [--repeat 3]
        [--families plain,tri] [--threads 1] [--load 8] [--rows none]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

from highspy_path import use_highspy_path


def make(n, dense, family="plain", seed=0):
    import numpy as np
    import scipy.sparse as sp

    rng = np.random.default_rng(seed)
    m = max(1, n // 5)
    if dense:
        B = sp.csr_matrix(rng.standard_normal((m, n)) / np.sqrt(m))
    else:
        rows = rng.integers(0, m, 5 * n)
        cols = np.repeat(np.arange(n), 5)
        B = sp.csr_matrix((rng.standard_normal(5 * n), (rows, cols)), shape=(m, n))
    Q = sp.diags(rng.uniform(0.1, 1.0, n)) + B.T @ B
    if family == "tri":
        Q = Q + sp.diags([-0.5 * np.ones(n - 1), np.ones(n), -0.5 * np.ones(n - 1)], [-1, 0, 1])
    Q = Q.tocsc()
    Q.sum_duplicates()
    return Q, rng.standard_normal(n)


def run_ours(n, dense, family, threads, rows):
    import ruzadeze

    Q, c = make(n, dense, family)
    env = ruzadeze.Env(empty=True)
    env.setParam("OutputFlag", 0)
    if threads:
        env.setParam("Threads", threads)
    env.start()
    m = ruzadeze.Model(env=env)
    x = m.addMVar(n, lb=0.0, ub=1.0)
    if rows == "simplex":
        m.addConstr(x.sum() == 1)
    m.setObjective(0.5 * (x @ Q @ x) + c @ x)
    m.update()
    t = time.perf_counter()
    m.optimize()
    sec = time.perf_counter() - t
    return {"sec": sec, "obj": m.ObjVal, "status": m.Status, "runtime": m.Runtime}


def run_highs(n, dense, family, threads, rows):
    import numpy as np
    import scipy.sparse as sp
    import highspy

    Q, c = make(n, dense, family)
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    if threads:
        h.setOptionValue("threads", threads)
    h.addVars(n, np.zeros(n), np.ones(n))
    h.changeColsCost(n, np.arange(n, dtype=np.int32), c)
    if rows == "simplex":
        h.addRow(1.0, 1.0, n, np.arange(n, dtype=np.int32), np.ones(n))
    L = sp.tril(Q).tocsc()
    t = time.perf_counter()
    h.passHessian(n, L.nnz, 1, L.indptr.astype(np.int32), L.indices.astype(np.int32), L.data)
    h.run()
    sec = time.perf_counter() - t
    return {"sec": sec, "obj": h.getInfo().objective_function_value, "status": str(h.getModelStatus())}


def child(args):
    side, n, dense, family = args.child.split(":")
    fn = run_ours if side == "ours" else run_highs
    print(json.dumps(fn(int(n), dense == "1", family, args.threads, args.rows)))


def spin():
    while True:
        pass


def load_average():
    return " ".join(f"{x:.1f}" for x in os.getloadavg())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", default="500,1000,2000,5000,20000")
    ap.add_argument("--dense-max", type=int, default=5000)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--highspy-path", default="")
    ap.add_argument("--families", default="plain,tri")
    ap.add_argument("--threads", type=int, default=0)
    ap.add_argument("--load", type=int, default=0)
    ap.add_argument("--rows", choices=("simplex", "none"), default="simplex")
    ap.add_argument("--child", default="")
    args = ap.parse_args()
    env = use_highspy_path(args.highspy_path)
    for name in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
        env[name] = "1"
    if args.child:
        return child(args)
    import multiprocessing

    spinners = [multiprocessing.Process(target=spin, daemon=True) for _ in range(args.load)]
    for p in spinners:
        p.start()
    try:
        print(f"load average {load_average()}; {args.load} spinning processes of this bench; "
              f"threads {args.threads or 'default'}; rows {args.rows}")
        print(f"{'family':6} {'Q':6} {'n':>6} {'ours s':>9} {'Runtime':>8} {'highspy s':>10} {'ratio':>6}  "
              "objective (ours / highspy)")
        for family in args.families.split(","):
            for dense in (False, True):
                for n in [int(s) for s in args.sizes.split(",")]:
                    if dense and n > args.dense_max:
                        continue
                    measure(args, env, family, dense, n)
        print(f"load average {load_average()}")
    finally:
        for p in spinners:
            p.terminate()
            p.join()


def measure(args, env, family, dense, n):
    t = {"ours": [], "highs": []}
    obj, runtime = {}, []
    for rep in range(args.repeat):
        for side in ("ours", "highs") if rep % 2 == 0 else ("highs", "ours"):
            cmd = [sys.executable, os.path.abspath(__file__), "--child", f"{side}:{n}:{int(dense)}:{family}",
                   "--rows", args.rows]
            if args.threads:
                cmd += ["--threads", str(args.threads)]
            out = subprocess.run(cmd, capture_output=True, text=True, env=env)
            if out.returncode != 0:
                sys.exit(out.stderr)
            r = json.loads(out.stdout.strip().splitlines()[-1])
            t[side].append(r["sec"])
            obj[side] = r["obj"]
            if side == "ours":
                runtime.append(r["runtime"])
    a, b = statistics.median(t["ours"]), statistics.median(t["highs"])
    print(f"{family:6} {'dense' if dense else 'sparse':6} {n:>6} {a:9.3f} {statistics.median(runtime):8.3f} "
          f"{b:10.3f} {a / b:6.2f}  {obj['ours']:.9g} / {obj['highs']:.9g}", flush=True)


if __name__ == "__main__":
    main()
