"""The count relaxation of small integer models: `feasRelax` type 2 with
minrelax (the least weighted count of broken rows, then the original
objective over the points that break so few), in two families: rows
relaxed, bounds kept; and rows and bounds relaxed (penalties 1, 2, 1 on
both bounds of the three columns).

    x in {0..3}^3 integer, three rows of coefficients in -2..2 with
    fractional sides (each a >=, <= or = row), penalties 1..3

--models random models (seed --seed) of each family are relaxed and
solved once each; the median and the largest time of a whole relaxation
(its minimum found, then the original objective solved over its points)
are printed in milliseconds, with the processor time of the least count
alone. The violation columns have bounds from the rows' ranges, so the
first family's relaxation leaves no column without a bound to search (and
the linear engine solves it, its indicator rows rewritten over bounded
columns). Goal: the largest well under a second
(2.3 s was seen at a load of 10 when the violation columns had none). In
the second family the columns are free once their bounds are relaxed:
nothing bounds their violations, so the least count is searched by the
nonlinear engine over boxes beyond the data and the second phase over
the free columns (where the rows bound a column whose bounds are
relaxed, its violations are bounded too and the linear engine solves the
relaxation). Bounding the violations by the boxes would hand the count to
the linear engine over big-M rows of the box's size: over seed 1 it took
20.3 s of processor time in all against 17.7 s, and over seed 2 71 s
against 13.6 s (45 s on one model the nonlinear engine solves in 0.1 s).
The second phase of a few models of seed 2 searches for minutes.

    PYTHONPATH=<build>/stage python bench/bench_feasrelax_count.py [--models 40] [--seed 1]
"""

import argparse
import statistics
import time

import numpy as np


def model(rng):
    from ruzadeze import Model

    m = Model()
    m.setParam("OutputFlag", 0)
    xs = [m.addVar(lb=0, ub=3, vtype="I") for _ in range(3)]
    rows = []
    for _ in range(3):
        a = rng.integers(-2, 3, size=3)
        if not a.any():
            a[0] = 1
        e = sum(float(c) * x for c, x in zip(a, xs) if c)
        b = float(rng.integers(-4, 8)) + float(rng.choice([0.25, 0.5]))
        kind = int(rng.integers(3))
        rows.append(m.addConstr(e >= b) if kind == 0 else m.addConstr(e <= b) if kind == 1 else m.addConstr(e == b))
    m.setObjective(sum(float(c) * x for c, x in zip(rng.integers(-2, 3, size=3), xs)))
    pens = [float(p) for p in rng.integers(1, 4, size=3)]
    return m, rows, pens


def family(args, bounds):
    """Wall times of whole relaxations and processor times of their least
    counts, in milliseconds."""
    rng = np.random.default_rng(args.seed)
    times, counts = [], []
    for _ in range(args.models):
        m, rows, pens = model(rng)
        m.update()
        xs = m.getVars() if bounds else None
        bpen = [1.0, 2.0, 1.0] if bounds else None
        t, c = time.perf_counter(), time.process_time()
        m.feasRelax(2, True, xs, bpen, bpen, rows, pens)
        counts.append((time.process_time() - c) * 1e3)
        m.optimize()
        times.append((time.perf_counter() - t) * 1e3)
        m.dispose()
    return times, counts


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--models", type=int, default=40)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    for bounds, name in ((False, "rows relaxed"), (True, "rows and bounds relaxed")):
        times, counts = family(args, bounds)
        print(f"{name}: count relaxation and its second phase: median {statistics.median(times):.1f} ms, "
              f"largest {max(times):.1f} ms over {len(times)} models; least count alone: processor time "
              f"median {statistics.median(counts):.1f} ms, largest {max(counts):.1f} ms")


if __name__ == "__main__":
    main()
