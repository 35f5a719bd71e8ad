"""MIQP on SCIP: this package against the two forms of the objective stated
in SCIP directly.

A quadratic objective reaches SCIP as an epigraph column t and a row. In the
split form the linear terms stay the columns' costs and the row holds the
quadratic part alone (q(x) - t <= 0); in the whole form the row holds the
whole objective, linear terms and constant included, and the columns cost
nothing. This package chooses per model whether the linear terms join the
row. The reference sides state both forms through `pyscipopt` (the same
SCIP library this package loads), with the settings this package gives
SCIP: products with a binary kept, no integer column made binary, gap 1e-4
(absolute 1e-10), dual tolerance 1e-7.

Instances:
- `rand-<seed>`: min 1/2 x'Qx + c'x + 3 over n = 30 columns, half of them
  integer, each within [-10, 10] or [0, 20]; Q = D + B'B (D diagonal in
  [0.1, 1], B with n/5 rows of normal entries), c normal times 10, and five
  rows a'x <= b with integer a in [-3, 3] that a random point of the box
  meets. The seeds are those whose split form ends within a minute here
  (seeds 6, 8 and 10 run past it in either form: their ratio says nothing).
- `free-5`: a convex integer quadratic of five columns, two of them
  unbounded, with its linear terms on the unbounded ones: in the split form
  SCIP branches without end near a gap of 1% (it is stopped at --free-nodes
  nodes), with the linear terms in the row it ends at once.
- `bin-<n>`: a binary convex MIQP, x in {0,1}^n, min x'Qx + c'x with
  Q = diag(U[1,3]) + 0.5 uu'/n (u in U[0,1]^n), c in U[-6,0]^n, one
  knapsack row a'x <= sum(a)/3 with a in U[1,10]^n (seed n);
  `bin-<n>-<k>` the same with the seed (n, k) (--bin-seeds K adds
  k = 1 .. K-1 for every n).

Each instance runs in fresh processes, the three sides taking turns
--repeat times; the medians of time (CPU seconds of the solve; with
--clock sec wall seconds, which on a shared machine move with its load;
with --clock instr the instructions callgrind counts in the solve, one run
per side) and nodes are compared (nodes are the steadier figure), ours
against each form and against the faster of the two. Goals, per family
(`rand`, `bin`; `free-5` aside, where the split form is stopped): the
geometric mean of the time ratios of ours to the form the rule does not
pick at or below 1.0x, and to pyscipopt stating the form it picks at or
below 1.2x. Single instances of a family may favour either form (at a
search that ends at the root the time is root work, which moves with the
cuts the engine finds there): the last lines give per family the geometric
means of ours over each form and of the whole form over the split one, and
the worst instance against the split form.

    PYTHONPATH=<build>/stage python bench/bench_miqp_forms.py [--seeds 0,1,2] [--bins 30,50,80] [--bin-seeds 3]
        [--free 0] [--repeat 3] [--clock cpu|sec|instr]
"""

import argparse
import json
import math
import os
import statistics
import subprocess
import sys
import tempfile
import time

INF = float("inf")


def make(name):
    import numpy as np

    if name == "free-5":
        Q = [[6, -3, 5, 4, 2], [-3, 6, -1, -5, -1], [5, -1, 6, 1, 3], [4, -5, 1, 6, 0], [2, -1, 3, 0, 2]]
        return dict(vtype=["I", "I", "C", "I", "I"], lb=[0, -4, 0, -INF, 0], ub=[INF, 4, INF, INF, INF],
                    Q=(2 * np.array(Q, float)).tolist(), c=[0, 3, -2, 1, -2],
                    A=[[2, 2, 2, 0, -1], [0, -2, -2, 0, 0]], b=[3, 2], offset=0.5)
    if name.startswith("bin-"):
        parts = [int(k) for k in name.split("-")[1:]]
        n = parts[0]
        rng = np.random.default_rng(parts if len(parts) > 1 else n)
        u = rng.uniform(0, 1, n)
        Q = np.diag(rng.uniform(1, 3, n)) + 0.5 * np.outer(u, u) / n
        a = rng.uniform(1, 10, n)
        # min x'Qx + c'x: the 1/2 of the stated form is taken into Q.
        return dict(vtype=["B"] * n, lb=[0.0] * n, ub=[1.0] * n, Q=(2 * Q).tolist(),
                    c=(-rng.uniform(0, 6, n)).tolist(), A=[a.tolist()], b=[float(a.sum() / 3)], offset=0.0)
    seed = int(name.split("-")[1])
    rng = np.random.default_rng(seed)
    n, m = 30, 5
    lb = np.where(rng.random(n) < 0.5, -10.0, 0.0)
    ub = lb + 20.0
    B = rng.standard_normal((n // 5, n))
    Q = np.diag(rng.uniform(0.1, 1.0, n)) + B.T @ B
    c = rng.standard_normal(n) * 10
    A = rng.integers(-3, 4, (m, n)).astype(float)
    b = A @ rng.uniform(lb, ub) + rng.uniform(0, 5, m)
    return dict(vtype=["I"] * (n // 2) + ["C"] * (n - n // 2), lb=lb.tolist(), ub=ub.tolist(), Q=Q.tolist(),
                c=c.tolist(), A=A.tolist(), b=b.tolist(), offset=3.0)


def solve(optimize, args):
    """Wall and CPU seconds of `optimize()`, whose instructions alone
    callgrind counts with --count (the child of --clock instr)."""
    def callgrind(on):
        subprocess.run(["callgrind_control", "--instr=" + ("on" if on else "off"), str(os.getpid())],
                       stdout=subprocess.DEVNULL, check=True)

    if args.count:
        callgrind(True)
    t, c = time.perf_counter(), time.process_time()
    optimize()
    sec, cpu = time.perf_counter() - t, time.process_time() - c
    if args.count:
        callgrind(False)
    return sec, cpu


def run_ours(d, args):
    import numpy as np
    import ruzadeze

    env = ruzadeze.Env(empty=True)
    env.setParam("OutputFlag", 0)
    env.start()
    m = ruzadeze.Model(env=env)
    m.setParam("TimeLimit", args.time_limit)
    x = m.addMVar(len(d["lb"]), lb=np.array(d["lb"]), ub=np.array(d["ub"]), vtype=d["vtype"])
    m.addConstr(np.array(d["A"]) @ x <= np.array(d["b"]))
    m.setObjective(0.5 * (x @ np.array(d["Q"]) @ x) + np.array(d["c"]) @ x + d["offset"])
    m.update()
    sec, cpu = solve(m.optimize, args)
    return {"sec": sec, "cpu": cpu, "nodes": m.NodeCount, "obj": m.ObjVal if m.SolCount else None, "status": m.Status}


def run_split(d, args):
    return run_scip(d, args, whole=False)


def run_whole(d, args):
    return run_scip(d, args, whole=True)


def run_scip(d, args, whole):
    import pyscipopt

    s = pyscipopt.Model()
    s.hideOutput()
    s.setParam("limits/time", args.time_limit)
    s.setParam("constraints/nonlinear/reformbinprods", False)
    s.setParam("presolving/inttobinary/maxrounds", 0)
    s.setParam("limits/gap", 1e-4)
    s.setParam("limits/absgap", 1e-10)
    s.setParam("numerics/dualfeastol", 1e-7)
    s.setParam("misc/usevartable", False)
    s.setParam("misc/useconstable", False)
    if INF in d["ub"]:  # free-5: no end in the split form
        s.setParam("limits/totalnodes", args.free_nodes)
    n = len(d["lb"])
    xs = [s.addVar(lb=None if d["lb"][j] == -INF else d["lb"][j], ub=None if d["ub"][j] == INF else d["ub"][j],
                   vtype=d["vtype"][j], obj=0.0 if whole else d["c"][j]) for j in range(n)]
    for a, bi in zip(d["A"], d["b"]):
        s.addCons(pyscipopt.quicksum(a[j] * xs[j] for j in range(n) if a[j]) <= bi)
    Q = d["Q"]
    q = pyscipopt.quicksum(0.5 * Q[i][j] * xs[i] * xs[j] for i in range(n) for j in range(n) if Q[i][j])
    t = s.addVar(lb=None, ub=None, obj=1.0)
    if whole:
        lin = pyscipopt.quicksum(d["c"][j] * xs[j] for j in range(n) if d["c"][j])
        s.addCons(q + lin + d["offset"] - t <= 0)
    else:
        s.addCons(q - t <= 0)
        s.addObjoffset(d["offset"])
    sec, cpu = solve(s.optimize, args)
    return {"sec": sec, "cpu": cpu, "nodes": s.getNTotalNodes(), "obj": s.getObjVal() if s.getNSols() else None,
            "status": s.getStatus()}


def child(args):
    side, name = args.child.split(":")
    fn = {"ours": run_ours, "split": run_split, "whole": run_whole}[side]
    print(json.dumps(fn(make(name), args)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seeds", default="0,1,2,3,4,5,7,9,11")
    ap.add_argument("--bins", default="30,40,50,60,80")
    ap.add_argument("--bin-seeds", type=int, default=1, help="instances per size of the bin family")
    ap.add_argument("--free", type=int, default=1, help="0: leave out free-5")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--time-limit", type=float, default=120.0)
    ap.add_argument("--free-nodes", type=int, default=200000)
    ap.add_argument("--clock", choices=("cpu", "sec", "instr"), default="cpu",
                    help="the time compared: CPU seconds of the process, wall seconds, or billions of instructions "
                    "callgrind counts (one run per side)")
    ap.add_argument("--child", default="")
    ap.add_argument("--count", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.child:
        return child(args)
    names = [f"rand-{k}" for k in args.seeds.split(",") if k] + (["free-5"] if args.free else [])
    names += [f"bin-{n}" + (f"-{k}" if k else "") for n in args.bins.split(",") if n for k in range(args.bin_seeds)]
    with open("/proc/loadavg") as f:
        unit = {"cpu": "CPU seconds", "sec": "wall seconds", "instr": "billions of instructions"}[args.clock]
        print("load:", " ".join(f.read().split()[:3]), f"(times: {unit})")
    sides = ("ours", "split", "whole")
    print(f"{'instance':10} {'ours s':>8} {'split s':>8} {'whole s':>8} {'/split':>6} {'/whole':>6} {'/best':>6} "
          f"{'ours nd':>8} {'split nd':>9} {'whole nd':>9}  objective (ours / split / whole)")
    logs = []
    family = {}  # per family: logs of ours/split, ours/whole, whole/split
    for name in names:
        got = {side: [] for side in sides}
        for _ in range(1 if args.clock == "instr" else args.repeat):
            for side in sides:
                cmd = [sys.executable, os.path.abspath(__file__), "--child", f"{side}:{name}",
                       "--time-limit", str(args.time_limit), "--free-nodes", str(args.free_nodes)]
                with tempfile.TemporaryDirectory() as tmp:
                    if args.clock == "instr":
                        counted = os.path.join(tmp, "callgrind.out")
                        cmd = ["valgrind", "--tool=callgrind", "--instr-atstart=no",
                               f"--callgrind-out-file={counted}"] + cmd + ["--count"]
                    out = subprocess.run(cmd, capture_output=True, text=True)
                    if out.returncode != 0:
                        sys.exit(out.stderr)
                    got[side].append(json.loads(out.stdout.strip().splitlines()[-1]))
                    if args.clock == "instr":
                        with open(counted) as f:
                            got[side][-1]["instr"] = next(int(v.split()[1]) for v in f if v.startswith("totals:")) / 1e9
        keys = ("sec", "cpu", "nodes") + (("instr",) if args.clock == "instr" else ())
        med = {side: {k: statistics.median(r[k] for r in got[side]) for k in keys} for side in got}
        for side in med:
            med[side]["sec"] = med[side][args.clock]
        rs = {side: med["ours"]["sec"] / med[side]["sec"] for side in ("split", "whole")}
        best = med["ours"]["sec"] / min(med["split"]["sec"], med["whole"]["sec"])
        if not name.startswith("free"):
            logs.append(math.log(best))
            f = family.setdefault(name.split("-")[0], ([], [], []))
            f[0].append(math.log(rs["split"]))
            f[1].append(math.log(rs["whole"]))
            f[2].append(math.log(med["whole"]["sec"] / med["split"]["sec"]))
        obj = " / ".join(str(got[side][-1]["obj"]) for side in sides)
        print(f"{name:10} {med['ours']['sec']:8.3f} {med['split']['sec']:8.3f} {med['whole']['sec']:8.3f} "
              f"{rs['split']:6.2f} {rs['whole']:6.2f} {best:6.2f} {med['ours']['nodes']:8.0f} "
              f"{med['split']['nodes']:9.0f} {med['whole']['nodes']:9.0f}  {obj} ({got['split'][-1]['status']})",
              flush=True)
    if logs:
        print(f"rand and bin: geometric mean of the ratios to the faster form {math.exp(sum(logs) / len(logs)):.2f}x; "
              f"worst {math.exp(max(logs)):.2f}x")
    for fam, (to_split, to_whole, whole_split) in family.items():
        g = [math.exp(sum(v) / len(v)) for v in (to_split, to_whole, whole_split)]
        print(f"{fam} ({len(to_split)} instances): geometric means ours/split {g[0]:.2f}x (worst "
              f"{math.exp(max(to_split)):.2f}x), ours/whole {g[1]:.2f}x, whole/split {g[2]:.2f}x")
    with open("/proc/loadavg") as f:
        print("load after:", " ".join(f.read().split()[:3]))


if __name__ == "__main__":
    main()
