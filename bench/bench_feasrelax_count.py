"""The count relaxation of small integer models: `feasRelax` type 2 with
minrelax (the least weighted count of broken rows, then the original
objective over the points that break so few), rows relaxed, bounds kept.

    x in {0..3}^3 integer, three rows of coefficients in -2..2 with
    fractional sides (each a >=, <= or = row), penalties 1..3

--models random models (seed --seed) are relaxed and solved once each;
the median and the largest time of a whole relaxation (its minimum found,
then the original objective solved over its points) are printed in
milliseconds. The violation columns have bounds from the rows' ranges, so
the relaxation leaves no column without a bound to search (and the linear
engine solves it, its indicator rows rewritten over bounded columns). Goal: the
largest well under a second (2.3 s was seen at a load of 10 when the
violation columns had none).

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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--models", type=int, default=40)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rng = np.random.default_rng(args.seed)
    times = []
    for _ in range(args.models):
        m, rows, pens = model(rng)
        t = time.perf_counter()
        m.feasRelax(2, True, None, None, None, rows, pens)
        m.optimize()
        times.append((time.perf_counter() - t) * 1e3)
        m.dispose()
    print(f"count relaxation and its second phase: median {statistics.median(times):.1f} ms, "
          f"largest {max(times):.1f} ms over {len(times)} models")


if __name__ == "__main__":
    main()
