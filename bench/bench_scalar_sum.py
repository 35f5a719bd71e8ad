"""Sums on the scalar road: `sum()` against `+=` for linear and quadratic
expressions, and addConstr per row.

Goals:
- `sum(xs)` of n variables costs O(n) like the `+=` loop: at every n from
  10^3 to 10^5 the printed ratio sum / += stays within 3.
- `sum()` of n `x * x` terms likewise stays within 3 of the `+=` loop.
- `addConstr(e <= 10.0)` for a three-term LinExpr stays around a microsecond
  per row in both update modes.

    PYTHONPATH=<build>/stage python bench/bench_scalar_sum.py [n ...]
"""

import sys
import time

from ruzadeze import _core, _model


def best_of(fn, repeat=3):
    best = float("inf")
    for _ in range(repeat):
        t = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t)
    return best


def sums(sizes):
    for n in sizes:
        xs = [_core.Var(None, i) for i in range(n)]
        cs = [float(i % 7 + 1) for i in range(n)]

        def plus_equal():
            e = _core.LinExpr()
            for x in xs:
                e += x

        def builtin_sum():
            sum(xs)

        def builtin_sum_scaled():
            sum(c * x for c, x in zip(cs, xs))

        def plus_equal_scaled():
            e = _core.LinExpr()
            for c, x in zip(cs, xs):
                e += c * x

        def sum_then_size():
            # The deferred terms are brought into the lists once.
            sum(xs).size()

        t_iadd = best_of(plus_equal)
        t_sum = best_of(builtin_sum)
        t_iadd_s = best_of(plus_equal_scaled)
        t_sum_s = best_of(builtin_sum_scaled)
        t_size = best_of(sum_then_size)
        print(
            f"n={n:>7}: += {t_iadd * 1e3:8.2f} ms, sum() {t_sum * 1e3:8.2f} ms (ratio {t_sum / t_iadd:5.2f}), "
            f"sum().size() {t_size * 1e3:8.2f} ms; "
            f"scaled: += {t_iadd_s * 1e3:8.2f} ms, sum() {t_sum_s * 1e3:8.2f} ms (ratio {t_sum_s / t_iadd_s:5.2f})"
        )


def quad_sums(sizes):
    for n in sizes:
        xs = [_core.Var(None, i) for i in range(n)]
        squares = [x * x for x in xs]

        def plus_equal():
            q = _core.QuadExpr()
            for s in squares:
                q += s

        def builtin_sum():
            sum(squares).size()

        def plus_equal_built():
            q = _core.QuadExpr()
            for x in xs:
                q += x * x

        def builtin_sum_built():
            sum(x * x for x in xs).size()

        t_iadd, t_sum = best_of(plus_equal), best_of(builtin_sum)
        t_iadd_b, t_sum_b = best_of(plus_equal_built), best_of(builtin_sum_built)
        print(
            f"n={n:>7} x*x: += {t_iadd * 1e3:8.2f} ms, sum().size() {t_sum * 1e3:8.2f} ms "
            f"(ratio {t_sum / t_iadd:5.2f}); built in the loop: += {t_iadd_b * 1e3:8.2f} ms, "
            f"sum() {t_sum_b * 1e3:8.2f} ms (ratio {t_sum_b / t_iadd_b:5.2f})"
        )


def rows(n, updatemode):
    m = _model.Model()
    m.params.OutputFlag = 0
    m.params.UpdateMode = updatemode
    xs = [m.addVar() for _ in range(n)]
    m.update()
    exprs = [_core.LinExpr([1.0, 2.0, 3.0], [xs[i], xs[(i + 1) % n], xs[(i + 7) % n]]) for i in range(n)]
    temps = [e <= 10.0 for e in exprs]
    add = m.addConstr
    t = time.perf_counter()
    for tc in temps:
        add(tc)
    t_add = time.perf_counter() - t
    t = time.perf_counter()
    for i in range(n):
        add(xs[i] + 2.0 * xs[(i + 1) % n] + 3.0 * xs[(i + 7) % n] <= 10.0)
    t_full = time.perf_counter() - t
    m.dispose()
    print(
        f"UpdateMode={updatemode} rows={n}: addConstr(temp) {t_add / n * 1e6:6.2f} us/row, "
        f"build expr + addConstr {t_full / n * 1e6:6.2f} us/row"
    )


def main():
    sizes = [int(a) for a in sys.argv[1:]] or [1_000, 4_000, 16_000, 100_000]
    sums(sizes)
    quad_sums(sizes)
    for mode in (1, 0):
        rows(100_000, mode)


if __name__ == "__main__":
    main()
