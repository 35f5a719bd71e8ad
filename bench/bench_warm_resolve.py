"""Warm re-solves: a solved LP of 10**5 rows changed a little and solved again.

The LP is random and sparse (like bench_matrix_road.py's: A >= 0, b > 0,
0 <= x <= 1, negative costs, so feasible at 0 and bounded), or with
--shape banded the same kind of LP whose row i holds the --band columns
i, i+1, ... (wrapping round), b in [1, 3]. It is loaded
through the solver library and solved once (cold); then, each on top of the
last,

    (a) bound     the largest column strictly inside its bounds gets half
                  its value as upper bound
    (b) row       a cut: the columns at 1 may sum to at most 90 % of their count
    (c) cost      the next largest column inside its bounds gets a positive
                  cost (it must leave the basis)

and each change is solved again (warm) and, in a fresh copy of the changed
model, from scratch (cold). The table shows simplex iterations and seconds
of both and their ratio. Goal: a warm re-solve takes at most 10 % of the
cold iterations.

The same steps run through this package's Python API (attributes set on
the variables, a constraint added to the model, `optimize`), and through
the engine's own Python package `highspy` (its `Highs` object kept between
runs, changed with its own calls), when it is installed; not a dependency
of this package. A warm step's time counts the change and the solve (for
the Python API also the update). The last table sets the Python API's warm
re-solves beside highspy's, each the best of --repeat runs of the three
steps on a newly loaded model (goal: at most 1.05 times highspy's time),
with the best CPU time and the median count of minor page faults: the
engine's run takes the same work from either package, but its time moves
by several milliseconds with the state of the process's heap (memory the
allocator gave back to the system and must fault in again).

The memory the kept engine state costs is measured, on a model of its own
solved once and changed, as the resident size the process gives back when
the state is dropped (ZTRreset) after the update, next to the size of the
model's own data (CSR arrays and vectors).

With --turns N only the warm steps are timed, the Python API's and
highspy's, each side in a fresh process of its own, the two taking turns N
times (a process that solved the other side's model before would start
from another heap): per step the medians of wall and CPU time, the ratio
of the medians, and the load of the machine before and after. On a loaded
machine these ratios move by a fifth from one call to the next; with
--callgrind each side runs once under valgrind's callgrind instead, which
counts the instructions of each warm step alone.

    PYTHONPATH=<build>/stage python bench/bench_warm_resolve.py [--rows 1e5] [--nnz 5e5]
        [--shape random|banded] [--band 5] [--turns 7 [--callgrind]] [--highspy-path DIR]
"""

import argparse
import ctypes as C
import json
import os
import resource
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from highspy_path import use_highspy_path  # noqa: E402


def make_data(m, n, nnz, seed=0):
    import numpy as np
    import scipy.sparse as sp

    rng = np.random.default_rng(seed)
    rows = rng.integers(0, m, nnz, dtype=np.int64)
    cols = rng.integers(0, n, nnz, dtype=np.int64)
    vals = rng.uniform(0.1, 1.0, nnz)
    A = sp.csr_matrix((vals, (rows, cols)), shape=(m, n))
    A.sum_duplicates()
    b = rng.uniform(1.0, 10.0, m)
    cost = -rng.uniform(0.5, 1.5, n)
    return A, b, cost, np.zeros(n), np.ones(n)


def make_banded(m, band, seed=0):
    """The LP of --shape banded: row i holds columns i .. i+band-1 (mod m)."""
    import numpy as np
    import scipy.sparse as sp

    rng = np.random.default_rng(seed)
    rows = np.repeat(np.arange(m, dtype=np.int64), band)
    cols = (rows + np.tile(np.arange(band, dtype=np.int64), m)) % m
    A = sp.csr_matrix((rng.uniform(0.1, 1.0, m * band), (rows, cols)), shape=(m, m))
    b = rng.uniform(1.0, 3.0, m)
    cost = -rng.uniform(0.5, 1.5, m)
    return A, b, cost, np.zeros(m), np.ones(m)


def make(args):
    m = int(float(args.rows))
    if args.shape == "banded":
        return make_banded(m, args.band)
    return make_data(m, m, int(float(args.nnz)))


# Set in a child run under callgrind (--callgrind): the warm steps are
# counted, each into a dump of its own, and nothing else.
COUNT_STEPS = False


def callgrind(*cmd):
    subprocess.run(["callgrind_control", *cmd, str(os.getpid())], stdout=subprocess.DEVNULL, check=True)


def timed(step, warm=False):
    """Runs `step`; its wall and CPU seconds and the minor page faults it took.
    A `warm` step is counted by callgrind when COUNT_STEPS is set."""
    count = warm and COUNT_STEPS
    if count:
        callgrind("--instr=on")
    before = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
    t, c = time.perf_counter(), time.process_time()
    step()
    sec, cpu = time.perf_counter() - t, time.process_time() - c
    if count:
        callgrind("--instr=off")
        callgrind("--dump")
    return sec, cpu, resource.getrusage(resource.RUSAGE_SELF).ru_minflt - before


def rss_kb():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def trim():
    """Gives freed heap back to the system, so that RSS shows what is held."""
    try:
        C.CDLL("libc.so.6").malloc_trim(0)
    except (OSError, AttributeError):
        pass


class Changes:
    """The three changes, picked from the first optimum, as plain data."""

    def __init__(self, x, cost):
        import numpy as np

        at_one = np.flatnonzero(x > 1 - 1e-9)
        inside = np.flatnonzero((x > 1e-6) & (x < 1 - 1e-6))
        self.bound_col = int(inside[np.argmax(x[inside])])  # the largest basic column
        self.bound_ub = float(x[self.bound_col]) / 2
        self.cut_cols = at_one[:200].astype(np.int32)
        self.cut_rhs = 0.9 * len(self.cut_cols)
        others = inside[inside != self.bound_col]
        self.cost_col = int(others[np.argmax(x[others])])  # the next largest basic column
        self.cost_val = 0.5


# ---- this package, through the solver library's C interface ------------------

def ours(A, b, cost, lb, ub):
    import numpy as np

    sys.path.insert(0, os.path.join(HERE, "..", "tests"))
    from support import solverlib as S

    lib = S.lib
    env = S.new_env(OutputFlag=0)
    m, n = A.shape
    csc = A.tocsc()
    vbeg = np.ascontiguousarray(csc.indptr[:-1], dtype=np.uintp)
    vlen = np.ascontiguousarray(np.diff(csc.indptr), dtype=np.int32)
    vind = np.ascontiguousarray(csc.indices, dtype=np.int32)
    vval = np.ascontiguousarray(csc.data, dtype=np.float64)
    sense = np.full(m, ord("<"), dtype=np.uint8)

    def ptr(a, t):
        return a.ctypes.data_as(C.POINTER(t))

    def load():
        model = C.c_void_p()
        rc = lib.ZTRXloadmodel(env, C.byref(model), b"warm", n, m, 1, 0.0, ptr(cost, C.c_double),
                               C.cast(sense.ctypes.data, C.c_char_p), ptr(b, C.c_double), ptr(vbeg, C.c_size_t),
                               ptr(vlen, C.c_int), ptr(vind, C.c_int), ptr(vval, C.c_double), ptr(lb, C.c_double),
                               ptr(ub, C.c_double), None, None, None)
        assert rc == 0, S.errmsg(env)
        return model

    def solve(mod):
        t = time.perf_counter()
        assert lib.ZTRupdatemodel(mod) == 0
        assert lib.ZTRoptimize(mod) == 0, S.merrmsg(mod)
        sec = time.perf_counter() - t
        assert S.get_int(mod, "Status")[1] == 2
        return S.get_dbl(mod, "IterCount")[1], sec, S.get_dbl(mod, "ObjVal")[1]

    def cold(mod):
        cp = C.c_void_p()
        assert lib.ZTRcopymodeltoenv(mod, None, C.byref(cp)) == 0
        out = solve(cp)
        lib.ZTRfreemodel(cp)
        return out

    # What keeping the engine state costs, in a model of its own: after a
    # change and an update the result is gone but the state stays; a reset
    # drops it.
    model = load()
    solve(model)
    assert lib.ZTRsetdblattrelement(model, b"Obj", 0, 2.0 * float(cost[0])) == 0
    assert lib.ZTRupdatemodel(model) == 0
    trim()
    held = rss_kb()
    assert lib.ZTRreset(model, 0) == 0
    trim()
    kept_bytes = (held - rss_kb()) * 1024
    lib.ZTRfreemodel(model)

    model = load()
    rows = {"cold": solve(model)}
    x = np.array(S.get_dbl_list(model, "X", range(n))[1])
    ch = Changes(x, cost)
    assert lib.ZTRsetdblattrelement(model, b"UB", ch.bound_col, ch.bound_ub) == 0
    rows["bound"] = (solve(model), cold(model))
    k = len(ch.cut_cols)
    assert lib.ZTRaddconstr(model, k, ch.cut_cols.ctypes.data_as(C.POINTER(C.c_int)), S.dbls([1.0] * k), b"<",
                            ch.cut_rhs, None) == 0
    rows["row"] = (solve(model), cold(model))
    assert lib.ZTRsetdblattrelement(model, b"Obj", ch.cost_col, ch.cost_val) == 0
    rows["cost"] = (solve(model), cold(model))
    lib.ZTRfreemodel(model)
    lib.ZTRfreeenv(env)
    return rows, ch, kept_bytes


# ---- this package, through its Python API ----------------------------------------

def python_api(A, b, cost, lb, ub, ch, cold_too=True):
    import ruzadeze

    m = ruzadeze.Model()
    m.Params.OutputFlag = 0
    n = A.shape[1]
    x = m.addMVar(n, lb=lb, ub=ub, obj=cost)
    m.addMConstr(A, x, "<", b)

    def solve(mod, change=None):
        def step():
            if change:
                change()
            mod.optimize()

        sec, cpu, faults = timed(step, change is not None)
        assert mod.Status == 2
        return mod.IterCount, sec, mod.ObjVal, cpu, faults

    def cold():
        if not cold_too:
            return 0, 0.0, 0.0
        cp = m.copy()
        try:
            return solve(cp)
        finally:
            cp.dispose()

    def set_bound():
        x[ch.bound_col].UB = ch.bound_ub

    def add_cut():
        m.addConstr(x[ch.cut_cols].sum() <= ch.cut_rhs)

    def set_cost():
        x[ch.cost_col].Obj = ch.cost_val

    rows = {"cold": solve(m)}
    rows["bound"] = (solve(m, set_bound), cold())
    rows["row"] = (solve(m, add_cut), cold())
    rows["cost"] = (solve(m, set_cost), cold())
    m.dispose()
    return rows


# ---- the engine's own package ------------------------------------------------

def engine(A, b, cost, lb, ub, ch, cold_too=True):
    try:
        import highspy
    except ImportError:
        return None
    import numpy as np

    m, n = A.shape
    csc = A.tocsc()

    def lp_of(A2, b2, cost2, ub2):
        lp = highspy.HighsLp()
        lp.num_col_, lp.num_row_ = A2.shape[1], A2.shape[0]
        lp.col_cost_ = cost2
        lp.col_lower_ = np.zeros(A2.shape[1])
        lp.col_upper_ = ub2
        lp.row_lower_ = np.full(A2.shape[0], -highspy.kHighsInf)
        lp.row_upper_ = b2
        c2 = A2.tocsc()
        lp.a_matrix_.format_ = highspy.MatrixFormat.kColwise
        lp.a_matrix_.start_ = c2.indptr
        lp.a_matrix_.index_ = c2.indices
        lp.a_matrix_.value_ = c2.data
        return lp

    def new_highs():
        h = highspy.Highs()
        h.setOptionValue("output_flag", False)
        return h

    def run(h, change=None):
        def step():
            if change:
                change()
            h.run()

        sec, cpu, faults = timed(step, change is not None)
        assert h.getModelStatus() == highspy.HighsModelStatus.kOptimal
        return h.getInfo().simplex_iteration_count, sec, h.getInfo().objective_function_value, cpu, faults

    def cold(A2, b2, cost2, ub2):
        if not cold_too:
            return 0, 0.0, 0.0
        h = new_highs()
        h.passModel(lp_of(A2, b2, cost2, ub2))
        return run(h)

    h = new_highs()
    t = time.perf_counter()
    h.passModel(lp_of(csc, b, cost, ub))
    it, _, obj = run(h)[:3]
    rows = {"cold": (it, time.perf_counter() - t, obj)}
    ub2 = ub.copy()
    ub2[ch.bound_col] = ch.bound_ub
    rows["bound"] = (run(h, lambda: h.changeColBounds(ch.bound_col, 0.0, ch.bound_ub)), cold(csc, b, cost, ub2))
    k = len(ch.cut_cols)
    rows["row"] = run(h, lambda: h.addRow(-highspy.kHighsInf, ch.cut_rhs, k, ch.cut_cols, np.ones(k)))
    import scipy.sparse as sp

    cut = sp.csr_matrix((np.ones(k), (np.zeros(k, dtype=np.int64), ch.cut_cols)), shape=(1, n))
    A2 = sp.vstack([A, cut]).tocsr()
    b2 = np.append(b, ch.cut_rhs)
    rows["row"] = (rows["row"], cold(A2, b2, cost, ub2))
    cost2 = cost.copy()
    cost2[ch.cost_col] = ch.cost_val
    rows["cost"] = (run(h, lambda: h.changeColCost(ch.cost_col, ch.cost_val)), cold(A2, b2, cost2, ub2))
    return rows


def report(title, rows):
    it, sec, obj = rows["cold"][:3]
    print(f"{title}: first solve (cold) {it:8.0f} iterations {sec:7.2f} s   objective {obj:.9g}")
    worst = max(rows[name][0][0] / max(rows[name][1][0], 1) for name in ("bound", "row", "cost"))
    print(f"  goal: re-solve iterations <= 10 % of cold: {'met' if worst <= 0.1 else 'MISSED'} "
          f"(worst {worst:.1%})")
    for name in ("bound", "row", "cost"):
        (wi, ws, wobj), (ci, cs, cobj) = rows[name][0][:3], rows[name][1][:3]
        agree = "same optimum" if abs(wobj - cobj) <= 1e-6 * max(1.0, abs(cobj)) else f"OPTIMA DIFFER ({cobj:.9g})"
        print(f"  {name:6s} warm {wi:8.0f} it {ws:7.2f} s | cold {ci:8.0f} it {cs:7.2f} s | "
              f"iterations {wi / max(ci, 1):6.1%}  time {ws / max(cs, 1e-9):6.1%}   {agree}")


def side_by_side(api, eng):
    """Warm re-solves through the Python API beside highspy's: best times.

    Each entry holds the iterations and the lists of wall seconds, CPU
    seconds and minor page faults of the runs. The page faults show memory
    the allocator handed back to the system and took again within a step:
    the engine's own run varies with the process's heap, whichever package
    drives it."""
    print("Python API warm re-solve (change + solve) beside highspy, best of the runs "
          "(wall, CPU; median minor page faults):")
    worst = 0.0
    for name in ("bound", "row", "cost"):
        ours_it, ours_s, ours_c, ours_f = api[name]
        eng_it, eng_s, eng_c, eng_f = eng[name]
        ratio = min(ours_s) / max(min(eng_s), 1e-9)
        worst = max(worst, ratio)
        print(f"  {name:6s} this package {ours_it:6.0f} it {min(ours_s) * 1e3:7.1f} ms cpu {min(ours_c) * 1e3:7.1f} ms "
              f"{sorted(ours_f)[len(ours_f) // 2]:6d} flt | highspy {eng_it:6.0f} it {min(eng_s) * 1e3:7.1f} ms "
              f"cpu {min(eng_c) * 1e3:7.1f} ms {sorted(eng_f)[len(eng_f) // 2]:6d} flt | ratio {ratio:5.2f} "
              f"cpu {min(ours_c) / max(min(eng_c), 1e-9):5.2f}")
    print(f"  goal: at most 1.05 times highspy: {'met' if worst <= 1.05 else 'MISSED'} (worst {worst:.2f})")


STEPS = ("bound", "row", "cost")


def turn_child(args):
    """One side's warm steps on a newly loaded and solved model, the changes
    read from the file --changes, as JSON: per step the iterations, wall
    and CPU seconds and the objective."""
    import numpy as np

    A, b, cost, lb, ub = make(args)
    with open(args.changes) as f:
        saved = json.load(f)
    ch = Changes.__new__(Changes)
    ch.__dict__.update(saved)
    ch.cut_cols = np.array(saved["cut_cols"], dtype=np.int32)
    global COUNT_STEPS
    COUNT_STEPS = args.callgrind
    rows = (engine if args.child == "highspy" else python_api)(A, b, cost, lb, ub, ch, cold_too=False)
    print(json.dumps({k: {"it": rows[k][0][0], "sec": rows[k][0][1], "cpu": rows[k][0][3], "obj": rows[k][0][2]}
                      for k in STEPS}))


def turns(args, env):
    """The warm steps of the two sides in fresh processes taking turns."""
    def load():
        with open("/proc/loadavg") as f:
            return " ".join(f.read().split()[:3])

    import tempfile

    import ruzadeze

    # The changes, picked once from this package's optimum, go to every child.
    A, b, cost, lb, ub = make(args)
    mod = ruzadeze.Model()
    mod.Params.OutputFlag = 0
    x = mod.addMVar(A.shape[1], lb=lb, ub=ub, obj=cost)
    mod.addMConstr(A, x, "<", b)
    mod.optimize()
    ch = Changes(x.X, cost)
    mod.dispose()
    saved = dict(ch.__dict__, cut_cols=ch.cut_cols.tolist())
    fd, changes = tempfile.mkstemp(suffix=".json")
    with os.fdopen(fd, "w") as f:
        json.dump(saved, f)
    print(f"LP ({args.shape}): {A.shape[0]} rows, {A.shape[1]} columns, {A.nnz} nonzeros; load before: {load()}")
    if args.callgrind:
        return count_instructions(args, env, changes)
    got = {"api": [], "highspy": []}
    for _ in range(args.turns):
        for side in got:
            cmd = [sys.executable, os.path.abspath(__file__), "--child", side, "--rows", args.rows, "--nnz", args.nnz,
                   "--shape", args.shape, "--band", str(args.band), "--changes", changes]
            out = subprocess.run(cmd, capture_output=True, text=True, env=env)
            if out.returncode != 0:
                sys.exit(out.stderr)
            got[side].append(json.loads(out.stdout.strip().splitlines()[-1]))
    os.unlink(changes)
    print(f"warm steps (change + solve), medians of {args.turns} fresh processes per side, taking turns:")
    worst = 0.0
    for k in STEPS:
        med = {side: {q: statistics.median(r[k][q] for r in got[side]) for q in ("it", "sec", "cpu")} for side in got}
        ratio = med["api"]["sec"] / med["highspy"]["sec"]
        worst = max(worst, ratio)
        objs = {side: got[side][-1][k]["obj"] for side in got}
        agree = abs(objs["api"] - objs["highspy"]) <= 1e-6 * max(1.0, abs(objs["highspy"]))
        print(f"  {k:6s} this package {med['api']['it']:6.0f} it {med['api']['sec'] * 1e3:7.1f} ms "
              f"cpu {med['api']['cpu'] * 1e3:7.1f} ms | highspy {med['highspy']['it']:6.0f} it "
              f"{med['highspy']['sec'] * 1e3:7.1f} ms cpu {med['highspy']['cpu'] * 1e3:7.1f} ms | "
              f"ratio {ratio:5.2f} cpu {med['api']['cpu'] / med['highspy']['cpu']:5.2f}"
              f"{'' if agree else '  OPTIMA DIFFER'}")
    print(f"  goal: at most 1.05 times highspy: {'met' if worst <= 1.05 else 'MISSED'} (worst {worst:.2f}); "
          f"load after: {load()}")


def count_instructions(args, env, changes):
    """The warm steps of either side once under callgrind: instructions
    counted per step (the engine's work does not move with the load)."""
    import tempfile

    counts = {}
    with tempfile.TemporaryDirectory() as tmp:
        for side in ("api", "highspy"):
            out = os.path.join(tmp, side + ".out")
            cmd = ["valgrind", "--tool=callgrind", "--instr-atstart=no", f"--callgrind-out-file={out}",
                   sys.executable, os.path.abspath(__file__), "--child", side, "--rows", args.rows, "--nnz", args.nnz,
                   "--shape", args.shape, "--band", str(args.band), "--changes", changes, "--callgrind"]
            run = subprocess.run(cmd, capture_output=True, text=True, env=env)
            if run.returncode != 0:
                sys.exit(run.stderr)
            counts[side] = []
            for k in range(1, len(STEPS) + 1):
                with open(f"{out}.{k}") as f:
                    counts[side].append(next(int(line.split()[1]) for line in f if line.startswith("totals:")))
    os.unlink(changes)
    print("warm steps (change + solve), instructions counted by callgrind, one process per side:")
    for k, step in enumerate(STEPS):
        a, h = counts["api"][k], counts["highspy"][k]
        print(f"  {step:6s} this package {a / 1e6:9.1f} M | highspy {h / 1e6:9.1f} M | ratio {a / h:5.3f}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rows", default="1e5")
    ap.add_argument("--nnz", default="5e5")
    ap.add_argument("--shape", choices=("random", "banded"), default="random")
    ap.add_argument("--band", type=int, default=5, help="columns per row of --shape banded")
    ap.add_argument("--repeat", type=int, default=3, help="runs of the warm steps for the side-by-side table")
    ap.add_argument("--turns", type=int, default=0, help="fresh processes per side for the warm steps alone")
    ap.add_argument("--highspy-path", default="", help="folder to import highspy from")
    ap.add_argument("--callgrind", action="store_true",
                    help="with --turns: count the warm steps' instructions under callgrind instead of timing them")
    ap.add_argument("--child", default="", help=argparse.SUPPRESS)
    ap.add_argument("--changes", default="", help=argparse.SUPPRESS)
    args = ap.parse_args()
    env = use_highspy_path(args.highspy_path)
    if args.child:
        return turn_child(args)
    if args.turns:
        return turns(args, env)
    m = int(float(args.rows))
    A, b, cost, lb, ub = make(args)
    data_bytes = A.indptr.nbytes + A.indices.nbytes + A.data.nbytes + b.nbytes + cost.nbytes + lb.nbytes + ub.nbytes
    print(f"LP: {m} rows, {A.shape[1]} columns, {A.nnz} nonzeros")
    rows, ch, kept = ours(A, b, cost, lb, ub)
    report("this package", rows)
    print(f"  kept engine state: {kept / 2**20:.1f} MiB (model data {data_bytes / 2**20:.1f} MiB)")
    api = python_api(A, b, cost, lb, ub, ch)
    report("this package, Python API", api)
    eng = engine(A, b, cost, lb, ub, ch)
    if eng is None:
        print("highspy: not installed, column skipped")
        return
    report("highspy", eng)
    # Best warm times over the runs, the two packages taking turns.
    def keep(runs, rows):
        for k in runs:
            it, sec, _, cpu, faults = rows[k][0]
            runs[k][0] = it
            runs[k][1].append(sec)
            runs[k][2].append(cpu)
            runs[k][3].append(faults)

    runs_api = {k: [0, [], [], []] for k in ("bound", "row", "cost")}
    runs_eng = {k: [0, [], [], []] for k in ("bound", "row", "cost")}
    keep(runs_api, api)
    keep(runs_eng, eng)
    for _ in range(args.repeat - 1):
        for run, runs in ((python_api, runs_api), (engine, runs_eng)):
            keep(runs, run(A, b, cost, lb, ub, ch, cold_too=False))
    side_by_side(runs_api, runs_eng)


if __name__ == "__main__":
    main()
