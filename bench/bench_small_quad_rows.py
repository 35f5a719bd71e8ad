"""Small quadratic rows: one row per slice of a variable array.

    matrix    xi = x[i*k:(i+1)*k]; m.addConstr(xi @ xi <= r[i])
    scalar    vs = x.tolist(); m.addConstr(sum(v * v for v in vs[i*k:(i+1)*k]) <= r[i])
    scip      pyscipopt: m.addCons(quicksum(v * v for v in vs[i*k:(i+1)*k]) <= r[i])

over a variable array of 10**5 columns, one row per block of k columns
(k = 10 and 100 by default). For the matrix road the three steps of a row
are timed apart over all rows (the product `xi @ xi`, a compact MQuadExpr;
the comparison `e <= r`, a TempConstr; `m.addConstr`) and then as whole rows
in a fresh model; the scalar road and pyscipopt (a dependency) are timed as
whole rows. The table gives rows per second and microseconds per row. Each
road runs in a process of its own; the time is the median of `--repeat`
runs. Goal: the matrix road's whole row at k = 10 within 120 us (it took
380 us when most of it went to sparse conversions whose results were thrown
away, and 90 us while the four sparse matrices a row's objects hold, two made
by the product and two copied by the comparison, went through SciPy's
constructors at 10-15 us each; they are now assembled field by field).

    PYTHONPATH=<build>/stage python bench/bench_small_quad_rows.py [--sizes 10,100] [--repeat 3]
"""

import argparse
import json
import statistics
import subprocess
import sys
import time

N = 10**5


def radii(rows, seed=3):
    import numpy as np

    return np.random.default_rng(seed).uniform(1.0, 2.0, rows)


def matrix_steps(k):
    import ruzadeze

    rows = N // k
    r = radii(rows)
    m = ruzadeze.Model()
    x = m.addMVar(N, lb=-2.0, ub=2.0)
    slices = [x[i * k:(i + 1) * k] for i in range(rows)]
    t = time.perf_counter()
    exprs = [xi @ xi for xi in slices]
    t_mm = time.perf_counter() - t
    t = time.perf_counter()
    temps = [e <= r[i] for i, e in enumerate(exprs)]
    t_le = time.perf_counter() - t
    t = time.perf_counter()
    for tc in temps:
        m.addConstr(tc)
    t_add = time.perf_counter() - t
    m.update()
    assert m.NumQConstrs == rows
    return {"matmul": t_mm, "compare": t_le, "addConstr": t_add}


def our_rows(k, prepare, row):
    """Whole rows `row(v, i) <= r[i]` into a fresh model, over `prepare(x)`
    of its variable array (made before the clock starts)."""
    import ruzadeze

    rows = N // k
    r = radii(rows)
    m = ruzadeze.Model()
    v = prepare(m.addMVar(N, lb=-2.0, ub=2.0))
    t = time.perf_counter()
    for i in range(rows):
        m.addConstr(row(v, i) <= r[i])
    m.update()
    return {"row": time.perf_counter() - t}


def matrix_row(k):
    def row(x, i):
        xi = x[i * k:(i + 1) * k]
        return xi @ xi

    return our_rows(k, lambda x: x, row)


def scalar_row(k):
    return our_rows(k, lambda x: x.tolist(), lambda vs, i: sum(v * v for v in vs[i * k:(i + 1) * k]))


def scip_row(k):
    import pyscipopt as ps

    rows = N // k
    r = radii(rows)
    m = ps.Model()
    m.hideOutput()
    vs = [m.addVar(lb=-2.0, ub=2.0) for _ in range(N)]
    t = time.perf_counter()
    for i in range(rows):
        m.addCons(ps.quicksum(v * v for v in vs[i * k:(i + 1) * k]) <= float(r[i]))
    return {"row": time.perf_counter() - t}


ROADS = {"matrix-steps": matrix_steps, "matrix": matrix_row, "scalar": scalar_row, "scip": scip_row}


def child(road, k):
    # Imports and a first row of each kind are not part of a measurement.
    import numpy  # noqa: F401
    import scipy.sparse  # noqa: F401

    if road != "scip":
        import ruzadeze

        w = ruzadeze.Model()
        y = w.addMVar(k)
        w.addConstr(y @ y <= 1.0)
        w.addConstr(sum(v * v for v in y.tolist()) <= 1.0)
    print(json.dumps(ROADS[road](k)))


def run(road, k, repeat):
    runs = []
    for _ in range(repeat):
        out = subprocess.run([sys.executable, __file__, "--child", road, str(k)], capture_output=True, text=True)
        if out.returncode != 0:
            last = (out.stderr.strip().splitlines() or ["?"])[-1]
            return None, last
        runs.append(json.loads(out.stdout.strip().splitlines()[-1]))
    return {key: statistics.median(r[key] for r in runs) for key in runs[0]}, None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--child", nargs=2)
    ap.add_argument("--sizes", default="10,100")
    ap.add_argument("--repeat", type=int, default=3)
    args = ap.parse_args()
    if args.child:
        child(args.child[0], int(args.child[1]))
        return
    for k in (int(s) for s in args.sizes.split(",")):
        rows = N // k
        print(f"k = {k}: {rows} rows over {N} columns")
        steps, err = run("matrix-steps", k, args.repeat)
        if steps is None:
            print(f"  matrix steps: failed ({err})")
        else:
            for step, sec in steps.items():
                print(f"  matrix {step:10s} {rows / sec:10.0f} rows/s  {sec / rows * 1e6:8.1f} us/row")
        for road in ("matrix", "scalar", "scip"):
            res, err = run(road, k, args.repeat)
            if res is None:
                print(f"  {road:6s} whole row: skipped ({err})")
                continue
            sec = res["row"]
            print(f"  {road:6s} whole row  {rows / sec:10.0f} rows/s  {sec / rows * 1e6:8.1f} us/row")


if __name__ == "__main__":
    main()
