"""Setting a quadratic objective: this package against `highspy` taking the
same model.

Model: n columns in [0, 1], one row sum x = 1, objective x'Qx + c'x with Q
dense (`dense-<n>`: B'B with B of n/5 rows of normal entries, every entry
set) or sparse (`sparse-<n>`: tridiagonal plus a few random entries per
column). For this package the time is that of `setObjective(x @ Q @ x +
c @ x)` with the expression built, and the update that takes it into the
model (`build`, `set`, `update`), and of the hand-over to the engine
(`optimize` with a time limit of 0, the model's convexity test and the
engine's own checks included); for `highspy` `passModel` of the rows and
columns and `passHessian` of the lower triangle (as CSC arrays made
beforehand), with the same time limit and `run`. Goal: this package's
`build` + `set` + `update` within 1.5x of highspy's `passModel` +
`passHessian`.

Each size runs in fresh processes, the sides taking turns --repeat times;
medians are shown, and the load average before and after. `pf` is the
number of pages the timed steps touched for the first time (minor page
faults): on a virtual machine each can cost microseconds, and much of the
time of a sparse objective goes there. With
--before-path (the stage folder of another build of this package, say one
of an earlier commit) that build is timed as a third side in the same
turns: the `before` column and its ratio to highspy, so that both builds
meet the same load.

`highspy` is not a dependency of this package; install it by hand
(`pip install highspy==<the engine's version>`, or with --target into a
folder named by --highspy-path).

    PYTHONPATH=<build>/stage python bench/bench_objective_build.py [--sizes dense-2000,sparse-20000] [--repeat 3]
        [--before-path <other build>/stage]
"""

import argparse
import json
import os
import resource
import statistics
import subprocess
import sys
import time

from highspy_path import use_highspy_path


def make(name):
    import numpy as np
    import scipy.sparse as sp

    kind, n = name.split("-")
    n = int(n)
    rng = np.random.default_rng(n)
    if kind == "dense":
        B = rng.standard_normal((max(n // 5, 1), n))
        Q = B.T @ B + np.eye(n)
    else:
        T = sp.diags([np.full(n - 1, -1.0), np.full(n, 4.0), np.full(n - 1, -1.0)], [-1, 0, 1])
        k = 3 * n
        R = sp.csr_matrix((rng.uniform(0, 1, k), (rng.integers(0, n, k), rng.integers(0, n, k))), shape=(n, n))
        Q = (T + R @ R.T).tocsr()
    c = rng.uniform(-1, 1, n)
    return Q, c


def run_ours(name):
    import numpy as np
    import ruzadeze

    Q, c = make(name)
    n = c.size
    env = ruzadeze.Env(empty=True)
    env.setParam("OutputFlag", 0)
    env.start()
    m = ruzadeze.Model(env=env)
    x = m.addMVar(n, lb=0.0, ub=1.0)
    m.addConstr(np.ones(n) @ x == 1)
    m.update()
    out = {}
    faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
    t = time.perf_counter()
    e = x @ Q @ x + c @ x
    out["build"] = time.perf_counter() - t
    t = time.perf_counter()
    m.setObjective(e)
    out["set"] = time.perf_counter() - t
    t = time.perf_counter()
    m.update()
    out["update"] = time.perf_counter() - t
    out["pf"] = resource.getrusage(resource.RUSAGE_SELF).ru_minflt - faults
    m.Params.TimeLimit = 0.0
    t = time.perf_counter()
    m.optimize()
    out["optimize"] = time.perf_counter() - t
    out["nz"] = m.NumQNZs
    return out


def run_highs(name):
    import highspy
    import numpy as np
    import scipy.sparse as sp

    Q, c = make(name)
    n = c.size
    L = sp.tril(sp.csc_matrix(Q)).tocsc()
    start, index, value = L.indptr.astype(np.int32), L.indices.astype(np.int32), 2.0 * L.data
    lp = highspy.HighsLp()
    lp.num_col_, lp.num_row_ = n, 1
    lp.col_cost_, lp.col_lower_, lp.col_upper_ = c, np.zeros(n), np.ones(n)
    lp.row_lower_, lp.row_upper_ = np.ones(1), np.ones(1)
    lp.a_matrix_.format_ = highspy.MatrixFormat.kColwise
    lp.a_matrix_.start_ = np.arange(n + 1, dtype=np.int32)
    lp.a_matrix_.index_ = np.zeros(n, dtype=np.int32)
    lp.a_matrix_.value_ = np.ones(n)
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.setOptionValue("time_limit", 0.0)
    out = {}
    faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
    t = time.perf_counter()
    h.passModel(lp)
    h.passHessian(n, int(L.nnz), 1, start, index, value)
    out["pass"] = time.perf_counter() - t
    out["pf"] = resource.getrusage(resource.RUSAGE_SELF).ru_minflt - faults
    t = time.perf_counter()
    h.run()
    out["run"] = time.perf_counter() - t
    out["nz"] = int(L.nnz)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", default="dense-1000,dense-2000,dense-3000,sparse-20000,sparse-100000")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--highspy-path", default="", help="folder to import highspy from (pip install --target)")
    ap.add_argument("--before-path", default="", help="stage folder of another build, timed beside this one")
    ap.add_argument("--child", default="")
    args = ap.parse_args()
    env = use_highspy_path(args.highspy_path)
    if args.child:
        side, name = args.child.split(":")
        print(json.dumps(run_highs(name) if side == "highs" else run_ours(name)))
        return
    # The other build's package comes first on its children's path.
    envs = {"ours": env, "highs": env}
    if args.before_path:
        before = dict(env)
        before["PYTHONPATH"] = os.pathsep.join(p for p in (args.before_path, env.get("PYTHONPATH", "")) if p)
        envs = {"before": before, **envs}

    def load():
        with open("/proc/loadavg") as f:
            return " ".join(f.read().split()[:3])

    print("load:", load())
    wide = " ".join(f"{h:>7}" for h in ("before", "b/h")) + " | " if args.before_path else ""
    print(f"{'model':14} {'Q nz':>10} | {wide}{'build':>7} {'set':>7} {'update':>7} {'ours':>7} {'pf':>6} |"
          f" {'highs':>7} {'pf':>6} {'ratio':>6} | {'optimize':>8} {'h run':>7}")
    for name in args.sizes.split(","):
        got = {side: [] for side in envs}
        for _ in range(args.repeat):
            for side in got:
                out = subprocess.run([sys.executable, os.path.abspath(__file__), "--child", f"{side}:{name}",
                                      "--highspy-path", args.highspy_path], capture_output=True, text=True,
                                     env=envs[side])
                if out.returncode != 0:
                    sys.exit(out.stderr)
                got[side].append(json.loads(out.stdout.strip().splitlines()[-1]))
        med = {side: {k: statistics.median(r[k] for r in got[side]) for k in got[side][0]} for side in got}
        o, h = med["ours"], med["highs"]
        ours = o["build"] + o["set"] + o["update"]
        if args.before_path:
            b = med["before"]
            was = b["build"] + b["set"] + b["update"]
            wide = f"{was:7.3f} {was / h['pass']:7.2f} | "
        print(f"{name:14} {h['nz']:10.0f} | {wide}{o['build']:7.3f} {o['set']:7.3f} {o['update']:7.3f} {ours:7.3f}"
              f" {o['pf']:6.0f} | {h['pass']:7.3f} {h['pf']:6.0f} {ours / h['pass']:6.2f} | {o['optimize']:8.3f}"
              f" {h['run']:7.3f}", flush=True)
    print("load:", load())


if __name__ == "__main__":
    main()
