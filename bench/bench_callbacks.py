"""Callbacks: a TSP whose subtour rows are given lazily, solved on both
engines through this package and by `pyscipopt` with its own constraint
handler.

Run from the repository root with PYTHONPATH=<build>/stage
    python bench/bench_callbacks.py [--cities 50,100,150] [--seed 1] [--time-limit 600]

Instances: random Euclidean points in the unit square (fixed seed), one
binary variable per edge, degree rows up front. At each candidate solution
the callback finds the shortest cycle of the chosen edges and, when it is
not a tour, rejects the candidate with the row "at most |S| - 1 edges
inside S". The three runs solve the same instance with the same callback
logic:

- `highs`: this package on HiGHS. A rejected candidate restarts HiGHS's
  search with the new rows (`rejections` counts those restarts).
- `scip`: this package on SCIP (`NonlinearEngine` 1); candidates are
  rejected inside the search.
- `pyscipopt`: SCIP driven by `pyscipopt` with a constraint handler of its
  own (check and LP/pseudo enforcement, rows added as constraints), with
  dual reductions and symmetry handling off as in this package.

Each line gives the wall time, the tour length, the number of candidate
solutions the callback judged and the number it rejected. `pyscipopt` is the
package's nonlinear engine, so it is installed whenever SCIP is available.
"""

import argparse
import itertools
import math
import os
import random
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))
from support.tsp import smallest_cycle  # noqa: E402


def points(n, seed):
    rnd = random.Random(seed)
    return [(rnd.random(), rnd.random()) for _ in range(n)]


def run_package(pts, engine, time_limit):
    from ruzadeze import _model
    from ruzadeze._ztr import ZTR

    n = len(pts)
    m = _model.Model()
    m.setParam("OutputFlag", 0)
    m.setParam("TimeLimit", time_limit)
    m.setParam("NonlinearEngine", engine)
    keys = list(itertools.combinations(range(n), 2))
    xs = [m.addVar(vtype="B", obj=math.dist(pts[i], pts[j])) for i, j in keys]
    x = dict(zip(keys, xs))
    inc = {c: [] for c in range(n)}
    for (i, j), v in x.items():
        inc[i].append(v)
        inc[j].append(v)
    for c in range(n):
        m.addConstr(sum(inc[c]) == 2)
    stats = {"candidates": 0, "rejections": 0}

    def cb(model, where):
        if where != ZTR.Callback.MIPSOL:
            return
        stats["candidates"] += 1
        vals = model.cbGetSolution(xs)
        cyc = smallest_cycle(n, [k for k, v in zip(keys, vals) if v > 0.5])
        if len(cyc) < n:
            stats["rejections"] += 1
            model.cbLazy(sum(x[i, j] for i, j in itertools.combinations(sorted(cyc), 2)) <= len(cyc) - 1)

    t = time.perf_counter()
    m.optimize(cb)
    dt = time.perf_counter() - t
    obj = m.ObjVal if m.SolCount else float("nan")
    status = m.Status
    m.dispose()
    return dt, obj, stats, status == ZTR.OPTIMAL


def run_pyscipopt(pts, time_limit):
    import pyscipopt as ps

    n = len(pts)
    m = ps.Model()
    m.hideOutput()
    m.setParam("limits/time", time_limit)
    m.setParam("misc/allowstrongdualreds", False)
    m.setParam("misc/allowweakdualreds", False)
    m.setParam("misc/usesymmetry", 0)
    keys = list(itertools.combinations(range(n), 2))
    x = {k: m.addVar(vtype="B", obj=math.dist(pts[k[0]], pts[k[1]])) for k in keys}
    for c in range(n):
        m.addCons(ps.quicksum(v for (i, j), v in x.items() if c in (i, j)) == 2)
    stats = {"candidates": 0, "rejections": 0}

    class Subtours(ps.Conshdlr):
        def cycle(self, sol):
            stats["candidates"] += 1
            return smallest_cycle(n, [k for k in keys if self.model.getSolVal(sol, x[k]) > 0.5])

        def conscheck(self, constraints, solution, checkintegrality, checklprows, printreason, completely):
            return {"result": ps.SCIP_RESULT.FEASIBLE if len(self.cycle(solution)) == n
                    else ps.SCIP_RESULT.INFEASIBLE}

        def enforce(self):
            cyc = self.cycle(None)
            if len(cyc) == n:
                return {"result": ps.SCIP_RESULT.FEASIBLE}
            stats["rejections"] += 1
            self.model.addCons(ps.quicksum(x[i, j] for i, j in itertools.combinations(sorted(cyc), 2))
                               <= len(cyc) - 1)
            return {"result": ps.SCIP_RESULT.CONSADDED}

        def consenfolp(self, constraints, nusefulconss, solinfeasible):
            return self.enforce()

        def consenfops(self, constraints, nusefulconss, solinfeasible, objinfeasible):
            return self.enforce()

        def conslock(self, constraint, locktype, nlockspos, nlocksneg):
            pass

    m.includeConshdlr(Subtours(), "subtours", "subtour rows", chckpriority=-9999999, enfopriority=-9999999,
                      needscons=False)
    t = time.perf_counter()
    m.optimize()
    dt = time.perf_counter() - t
    obj = m.getObjVal() if m.getNSols() else float("nan")
    return dt, obj, stats, m.getStatus() == "optimal"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--cities", default="50,100,150")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--time-limit", type=float, default=600.0)
    ap.add_argument("--runs", default="highs,scip,pyscipopt")
    args = ap.parse_args()
    runs = args.runs.split(",")
    print(f"{'cities':>6} {'run':>10} {'time s':>9} {'tour':>10} {'optimal':>7} {'candidates':>10} {'rejections':>10}")
    for n in [int(c) for c in args.cities.split(",")]:
        pts = points(n, args.seed)
        for run in runs:
            if run == "pyscipopt":
                dt, obj, st, opt = run_pyscipopt(pts, args.time_limit)
            else:
                dt, obj, st, opt = run_package(pts, 1 if run == "scip" else 0, args.time_limit)
            print(f"{n:>6} {run:>10} {dt:>9.2f} {obj:>10.4f} {str(opt):>7} {st['candidates']:>10} "
                  f"{st['rejections']:>10}", flush=True)


if __name__ == "__main__":
    main()
