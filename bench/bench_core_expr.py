"""Scalar expressions of ruzadeze._core: building constraints and long sums.

Goals: the per-term cost of `e += c * x`, of LinExpr(coeffs, vars) and of
_normalize stays a fraction of a microsecond, and `x + 2 * y <= 1` builds in
about a microsecond, with no Python-level work per term.

    PYTHONPATH=<build>/stage python bench/bench_core_expr.py
"""

import time

from ruzadeze._core import LinExpr, NLExpr, Var

N = 10**6


def timed(label, fn, count, repeat=3):
    best = min(_once(fn) for _ in range(repeat))
    print(f"{label:40s} {best * 1e3:8.1f} ms  ({best / count * 1e9:7.1f} ns each)")


def _once(fn):
    t = time.perf_counter()
    fn()
    return time.perf_counter() - t


def main():
    xs = [Var(None, i) for i in range(N)]
    coeffs = [float(i % 7) for i in range(N)]

    def in_place_sum():
        e = LinExpr()
        for c, x in zip(coeffs, xs):
            e += c * x

    def from_lists():
        LinExpr(coeffs, xs)

    def normalize():
        LinExpr(coeffs + coeffs, xs + xs)._normalize()

    x, y = xs[0], xs[1]

    def small_constraints():
        for _ in range(N // 10):
            x + 2 * y <= 1

    def tree_round_trip():
        e = NLExpr._from_var(x)
        for v in xs[: N // 10]:
            e = e + v
        NLExpr._from_array_repr(*e._to_array_repr())

    timed("e += c * x, per term", in_place_sum, N)
    timed("LinExpr(coeffs, vars), per term", from_lists, N)
    timed("_normalize with repeats, per term", normalize, 2 * N)
    timed("x + 2 * y <= 1, per constraint", small_constraints, N // 10)
    timed("NLExpr sum and array round trip, per node", tree_round_trip, N // 5)


if __name__ == "__main__":
    main()
