"""The scalar road: addVar and addConstr over LinExpr, one element at a time.

Run with PYTHONPATH=<build>/stage python bench/bench_scalar_road.py
Builds a model of N variables and N constraints (each constraint holding
three variables) and reports the time per nonzero. Goal: no per-call work
that grows with the model, so the time per nonzero at N = 100 000 stays
close to that at N = 10 000 (the printed ratio near 1), in both update
modes."""

import sys
import time

from ruzadeze import _core, _model


def build(n, updatemode):
    m = _model.Model()
    m.params.OutputFlag = 0
    m.params.UpdateMode = updatemode
    m.update()
    t0 = time.perf_counter()
    xs = [m.addVar(lb=0.0, ub=10.0, obj=1.0) for _ in range(n)]
    t1 = time.perf_counter()
    m.update()
    t2 = time.perf_counter()
    for i in range(n):
        e = _core.LinExpr([1.0, 2.0, 3.0], [xs[i], xs[(i + 1) % n], xs[(i + 7) % n]])
        m.addConstr(e <= 10.0)
    t3 = time.perf_counter()
    m.update()
    t4 = time.perf_counter()
    m.dispose()
    return {"addVar": t1 - t0, "addConstr": t3 - t2, "update": (t2 - t1) + (t4 - t3)}


def main():
    sizes = [int(a) for a in sys.argv[1:]] or [10_000, 100_000]
    for mode in (1, 0):
        per_nz = {}
        for n in sizes:
            r = build(n, mode)
            nnz = 3 * n
            total = sum(r.values())
            per_nz[n] = total / nnz
            print(
                f"UpdateMode={mode} N={n:>7}: addVar {r['addVar'] / n * 1e6:6.2f} us/var, "
                f"addConstr {r['addConstr'] / n * 1e6:6.2f} us/constr, update {r['update']:.3f} s, "
                f"total {per_nz[n] * 1e9:7.1f} ns/nonzero"
            )
        if len(sizes) > 1:
            print(f"UpdateMode={mode}: ratio of time per nonzero, largest/smallest N: "
                  f"{per_nz[sizes[-1]] / per_nz[sizes[0]]:.2f}")


if __name__ == "__main__":
    main()
