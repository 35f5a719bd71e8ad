"""Engine overhead: the same HiGHS release solving the same models through
this package and through the engine's own Python package `highspy`.

Run from the repository root with PYTHONPATH=<build>/stage
    python bench/bench_engine_overhead.py [--repeat 3] [--models transport,...]

Models: a transportation LP and a capacitated facility-location MIP made
here with fixed seeds, plus the public MPS samples found on the machine
(Debian's coinor-libcoinutils-dev puts Netlib/MIPLIB samples in
/usr/share/coin/Data/Sample; `--sample-dir` names another folder).

Every measurement runs in a process of its own (a cold solve: the model is
solved for the first time in a fresh process); the table shows the median
wall time of `--repeat` runs, and the CPU time of the same run beside it,
which is steadier on a loaded machine. For this package the time is that of
`Model.optimize()` (the hand-over of the model included); for `highspy` it
is `passModel` + `run` of the same data. Both run with their own default
parameters, output off. Node and iteration counts are printed to show that
both did the same search.

`highspy` is not a dependency of this package; install it by hand
(`pip install highspy==<the engine's version>`) to get its column, which is
skipped when it is missing. Goal: this package within 1.05x of `highspy`.

The model `qcp` (a convex quadratically constrained program with 10**5
columns: blocks of ten columns in a ball each, one linear row over all)
goes to the nonlinear engine; it is set beside `pyscipopt` (a dependency)
building the same model. Both run with a time limit of 0, so the time is
that of the hand-over: for this package from `Model.optimize()` to the
engine's status line in the log (the problem built in the engine and
transformed by it; the log is on, read by a callback), and the whole of
`Model.optimize()` (the engine's instance is then freed on a thread of the
solver library while the caller goes on; the time until the next solve on
the engine can start is shown beside it); for `pyscipopt` its `optimize()`
(the transformation of the model it built) and the time its model takes to
be freed (`freeTransform` and `freeProb`). The time to build the model in
Python is shown for both, and the whole road from the first call to the
engine freed. Goals: the hand-over within 1.2x of the engine's own
transformation, `optimize` within 1.05x of the transformation and the free.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.abspath(__file__)
SAMPLE_DIRS = ["/usr/share/coin/Data/Sample"]
SAMPLES = ["retail3", "atm_5_10_1", "life_goe"]


# ---- models made here: (cost, lb, ub, A (CSC), row lo, row hi, integer flags)

def transport(m=500, n=500, seed=1):
    import numpy as np
    import scipy.sparse as sp

    rng = np.random.default_rng(seed)
    supply = rng.integers(50, 150, m).astype(float)
    demand = rng.integers(20, 100, n).astype(float)
    demand *= supply.sum() * 0.9 / demand.sum()
    cost = rng.uniform(1, 20, m * n)
    k = np.arange(m * n)
    rows = np.concatenate([np.repeat(np.arange(m), n), m + np.tile(np.arange(n), m)])
    A = sp.csc_matrix((np.ones(2 * m * n), (rows, np.concatenate([k, k]))), shape=(m + n, m * n))
    lo = np.concatenate([np.full(m, -np.inf), demand])
    hi = np.concatenate([supply, np.full(n, np.inf)])
    return cost, np.zeros(m * n), np.full(m * n, np.inf), A, lo, hi, np.zeros(m * n, dtype=bool)


def facility(nf=25, nc=60, seed=2):
    import numpy as np
    import scipy.sparse as sp

    rng = np.random.default_rng(seed)
    fx = rng.uniform(0, 1, (nf, 2))
    cx = rng.uniform(0, 1, (nc, 2))
    d = rng.integers(5, 35, nc).astype(float)
    cap = rng.uniform(0.2, 0.4, nf) * d.sum() * 4 / nf
    fixed = rng.uniform(300, 700, nf)
    dist = np.linalg.norm(fx[:, None, :] - cx[None, :, :], axis=2) * 100
    nx = nf * nc
    fi = np.repeat(np.arange(nf), nc)
    ci = np.tile(np.arange(nc), nf)
    xs = nf + np.arange(nx)
    # Columns: open_f (binary), then the share of customer c served by f.
    # Rows: every customer served once; capacity; share <= open.
    r = [ci, nc + fi, nc + np.arange(nf), nc + nf + np.arange(nx), nc + nf + np.arange(nx)]
    c = [xs, xs, np.arange(nf), xs, fi]
    v = [np.ones(nx), d[ci], -cap, np.ones(nx), -np.ones(nx)]
    nrows = nc + nf + nx
    A = sp.csc_matrix((np.concatenate(v), (np.concatenate(r), np.concatenate(c))), shape=(nrows, nf + nx))
    cost = np.concatenate([fixed, (dist * d[None, :]).ravel()])
    lo = np.concatenate([np.ones(nc), np.full(nf + nx, -np.inf)])
    hi = np.concatenate([np.ones(nc), np.zeros(nf + nx)])
    integ = np.concatenate([np.ones(nf, dtype=bool), np.zeros(nx, dtype=bool)])
    return cost, np.zeros(nf + nx), np.ones(nf + nx), A, lo, hi, integ


def qcp(n=100000, k=10, seed=3):
    """min c'x over blocks of k columns in balls of random radius, with the
    columns summing to at most n/4: (cost, lb, ub, blocks, radius^2)."""
    import numpy as np

    rng = np.random.default_rng(seed)
    cost = -rng.uniform(0.5, 1.5, n)
    return cost, np.full(n, -2.0), np.full(n, 2.0), k, rng.uniform(1.0, 2.0, n // k)


GENERATED = {"transport": transport, "facility": facility}
NONLINEAR = {"qcp": qcp}


def sample_path(name, dirs):
    for d in dirs:
        for ext in (".mps", ".mps.gz", ".lp"):
            p = os.path.join(d, name + ext)
            if os.path.exists(p):
                return p
    return None


# ---- one measurement (in a child process)

def measure_ours(model, path):
    import ruzadeze

    if path:
        m = ruzadeze.read(path)
    else:
        import numpy as np

        cost, lb, ub, A, lo, hi, integ = GENERATED[model]()
        m = ruzadeze.Model()
        x = m.addMVar(A.shape[1], lb=lb, ub=ub, obj=cost,
                      vtype=np.where(integ, "B", "C") if integ.any() else "C")
        sense = np.where(lo == hi, "=", np.where(np.isinf(lo), "<", ">"))
        rhs = np.where(np.isinf(lo), hi, lo)
        m.addMConstr(A, x, sense, rhs)
    m.Params.OutputFlag = 0
    m.update()
    t, c = time.perf_counter(), time.process_time()
    m.optimize()
    wall, cpu = time.perf_counter() - t, time.process_time() - c
    out = dict(wall=wall, cpu=cpu, obj=m.ObjVal, nodes=m.NodeCount if m.IsMIP else 0,
               iters=m.IterCount)
    m.dispose()
    return out


def measure_ours_nl(model):
    import ruzadeze

    cost, lb, ub, k, r = NONLINEAR[model]()
    t = time.perf_counter()
    m = ruzadeze.Model()
    x = m.addMVar(len(cost), lb=lb, ub=ub, obj=cost)
    for i in range(len(r)):
        xi = x[i * k:(i + 1) * k]
        m.addConstr(xi @ xi <= r[i])
    m.addConstr(x.sum() <= len(cost) / 4)
    m.Params.LogToConsole = 0
    m.Params.TimeLimit = 0.0
    m.update()
    build = time.perf_counter() - t
    # The engine's status line marks the end of its run: the model handed
    # over and transformed; the engine is freed after it.
    from ruzadeze import ZTR

    status_at = []

    def cb(model, where):
        if where == ZTR.Callback.MESSAGE and model.cbGet(ZTR.Callback.MSG_STRING).startswith("SCIP Status"):
            status_at.append(time.perf_counter())

    t, c = time.perf_counter(), time.process_time()
    m.optimize(cb)
    wall, cpu = time.perf_counter() - t, time.process_time() - c
    out = dict(wall=wall, cpu=cpu, handover=(status_at[0] - t) if status_at else wall, status=m.Status,
               build=build)
    m.dispose()
    # The engine's instance is freed on a thread of the solver library while
    # the caller goes on; the next solve on the engine waits for that. The
    # time until a one-column model is solved there (a quadratic row: the
    # engine solves it) counts to the freeing.
    t = time.perf_counter()
    tiny = ruzadeze.Model()
    tiny.Params.OutputFlag = 0
    v = tiny.addVar(ub=1.0, obj=-1.0)
    tiny.addConstr(v * v <= 0.25)
    tiny.optimize()
    out["freed"] = time.perf_counter() - t
    return out


def measure_scip(model):
    import pyscipopt as ps

    cost, lb, ub, k, r = NONLINEAR[model]()
    t = time.perf_counter()
    m = ps.Model()
    m.hideOutput()
    x = [m.addVar(lb=float(lb[j]), ub=float(ub[j]), obj=float(cost[j])) for j in range(len(cost))]
    for i in range(len(r)):
        m.addCons(ps.quicksum(x[j] * x[j] for j in range(i * k, (i + 1) * k)) <= float(r[i]))
    m.addCons(ps.quicksum(x) <= len(cost) / 4)
    m.setParam("limits/time", 0.0)
    build = time.perf_counter() - t
    t, c = time.perf_counter(), time.process_time()
    m.optimize()
    wall, cpu = time.perf_counter() - t, time.process_time() - c
    status = m.getStatus()
    t = time.perf_counter()
    m.freeTransform()
    m.freeProb()
    free = time.perf_counter() - t
    return dict(wall=wall, cpu=cpu, free=free, status=status, build=build)


def measure_highspy(model, path):
    import highspy

    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    if path:
        # Read into one instance and hand the model to a fresh one, so that
        # the hand-over is timed as it is for this package.
        r = highspy.Highs()
        r.setOptionValue("output_flag", False)
        r.readModel(path)
        data = r.getModel()
        del r
    else:
        import numpy as np

        cost, lb, ub, A, lo, hi, integ = GENERATED[model]()
        inf = highspy.kHighsInf
        data = highspy.HighsLp()
        data.num_col_, data.num_row_ = A.shape[1], A.shape[0]
        data.col_cost_ = cost
        data.col_lower_ = np.clip(lb, -inf, inf)
        data.col_upper_ = np.clip(ub, -inf, inf)
        data.row_lower_ = np.clip(lo, -inf, inf)
        data.row_upper_ = np.clip(hi, -inf, inf)
        a = data.a_matrix_
        a.format_ = highspy.MatrixFormat.kColwise
        a.num_col_, a.num_row_ = A.shape[1], A.shape[0]
        a.start_, a.index_, a.value_ = A.indptr, A.indices, A.data
        data.a_matrix_ = a
        if integ.any():
            data.integrality_ = [highspy.HighsVarType.kInteger if t else highspy.HighsVarType.kContinuous
                                 for t in integ]
    t, c = time.perf_counter(), time.process_time()
    h.passModel(data)
    h.run()
    wall, cpu = time.perf_counter() - t, time.process_time() - c
    info = h.getInfo()
    return dict(wall=wall, cpu=cpu, obj=info.objective_function_value,
                nodes=max(0, info.mip_node_count), iters=info.simplex_iteration_count)


def child(args):
    if args.model in NONLINEAR:
        fn = measure_ours_nl if args.child == "ours" else measure_scip
        print(json.dumps(fn(args.model)))
        return
    fn = measure_ours if args.child == "ours" else measure_highspy
    print(json.dumps(fn(args.model, args.path)))


# ---- the table

def run_child(build, model, path, env):
    cmd = [sys.executable, HERE, "--child", build, "--model", model]
    if path:
        cmd += ["--path", path]
    p = subprocess.run(cmd, capture_output=True, text=True, env=env)
    if p.returncode:
        sys.stderr.write(p.stderr)
        return None
    return json.loads(p.stdout.strip().splitlines()[-1])


def has_highspy():
    try:
        import highspy  # noqa: F401
    except ImportError:
        return False
    return True


def nonlinear_row(name, repeat):
    """The hand-over to the nonlinear engine beside pyscipopt's own."""
    res = {}
    for _ in range(repeat):
        for b in ("ours", "pyscipopt"):
            r = run_child(b, name, None, os.environ.copy())
            if r:
                res.setdefault(b, []).append(r)
    if len(res) < 2:
        print(f"{name:12s} | failed")
        return
    def med(b, key):
        return statistics.median(r[key] for r in res[b])

    hand, ours, freed, build = (med("ours", k) for k in ("handover", "wall", "freed", "build"))
    own, free, own_build = (med("pyscipopt", k) for k in ("wall", "free", "build"))
    print(f"{name:12s} | ours: build {build:6.3f} s, hand-over {hand:6.3f} s, optimize {ours:6.3f} s, "
          f"engine freed {freed:6.3f} s later "
          f"| pyscipopt: build {own_build:6.3f} s, transformation {own:6.3f} s, freed in {free:6.3f} s "
          f"| hand-over/transformation {hand / own:5.2f}x, optimize/(transformation + free) "
          f"{ours / (own + free):5.2f}x, build to freed {(build + ours + freed) / (own_build + own + free):5.2f}x "
          f"| status {res['ours'][0]['status']} / {res['pyscipopt'][0]['status']}", flush=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--child")
    ap.add_argument("--model")
    ap.add_argument("--path")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--models", default=",".join(list(GENERATED) + SAMPLES + list(NONLINEAR)))
    ap.add_argument("--sample-dir", action="append", default=[])
    args = ap.parse_args()
    if args.child:
        child(args)
        return
    builds = ["ours"] + (["highspy"] if has_highspy() else [])
    if len(builds) == 1:
        print("highspy is not installed: its column is skipped")
    dirs = args.sample_dir + SAMPLE_DIRS
    rows = []
    for name in args.models.split(","):
        if name in NONLINEAR:
            nonlinear_row(name, args.repeat)
            continue
        path = None
        if name not in GENERATED:
            path = sample_path(name, dirs)
            if not path:
                print(f"{name}: no file in {', '.join(dirs)}; skipped")
                continue
        res = {}
        for _ in range(args.repeat):
            for b in builds:  # interleaved, so that load changes hit both
                r = run_child(b, name, path, os.environ.copy())
                if r:
                    res.setdefault(b, []).append(r)
        rows.append((name, res))
        line = f"{name:12s}"
        for b in builds:
            rs = res.get(b)
            if not rs:
                line += f" | {b}: failed"
                continue
            wall = statistics.median(r["wall"] for r in rs)
            cpu = statistics.median(r["cpu"] for r in rs)
            line += (f" | {b} {wall:7.3f} s (cpu {cpu:7.3f}) nodes {rs[0]['nodes']:>6.0f}"
                     f" iters {rs[0]['iters']:>7.0f} obj {rs[0]['obj']:.8g}")
        if "highspy" in res and "ours" in res:
            ratio = (statistics.median(r["wall"] for r in res["ours"]) /
                     statistics.median(r["wall"] for r in res["highspy"]))
            cratio = (statistics.median(r["cpu"] for r in res["ours"]) /
                      statistics.median(r["cpu"] for r in res["highspy"]))
            line += f" | ours/highspy {ratio:5.2f}x (cpu {cratio:5.2f}x)"
        print(line, flush=True)


if __name__ == "__main__":
    main()
