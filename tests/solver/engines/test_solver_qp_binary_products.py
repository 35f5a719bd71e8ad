"""Quadratic objectives whose free continuous columns are tied to bounded
columns by products: sum_i (y_i - a_i'b)(y_i - c_i'b) + d'b under a knapsack
row, y free, b binary or in [0, 1]. The objective is bounded (for each b it
is a convex parabola in each y_i) but not convex unless a_i = c_i, and the
engine alone branched on the unbounded y until any time limit. Each optimum
is checked against an enumeration, y in closed form (the least value of
(y - a)(y - c) is -(a - c)^2 / 4): of the binary points, or, for b in
[0, 1], of the vertices of b's polytope, where the concave rest has its
least value."""

import itertools
import random

import pytest

from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine

pytestmark = needs_nl_engine


def products_data(seed, square):
    rnd = random.Random(seed)
    nb, ny = rnd.randint(2, 5), rnd.randint(1, 3)
    A = [[rnd.randint(-3, 3) for _ in range(nb)] for _ in range(ny)]
    C = A if square else [[rnd.randint(-3, 3) for _ in range(nb)] for _ in range(ny)]
    d = [rnd.randint(-5, 5) for _ in range(nb)]
    w = [rnd.randint(1, 4) for _ in range(nb)]
    return A, C, d, w, rnd.randint(1, sum(w))


def points(w, cap, binary):
    """The binary points of the knapsack row, or the vertices of its polytope
    in [0, 1]^n: binary points, or all but one entry binary and the row tight."""
    n = len(w)
    for bits in itertools.product((0, 1), repeat=n):
        if sum(wi * b for wi, b in zip(w, bits)) <= cap:
            yield bits
    for k in range(n if not binary else 0):
        for rest in itertools.product((0, 1), repeat=n - 1):
            bits = list(rest[:k]) + [0] + list(rest[k:])
            bits[k] = (cap - sum(wi * b for wi, b in zip(w, bits))) / w[k]
            if 0 <= bits[k] <= 1:
                yield bits


def enumerated_optimum(A, C, d, w, cap, binary):
    best = None
    for bits in points(w, cap, binary):
        v = sum(di * b for di, b in zip(d, bits))
        for a_row, c_row in zip(A, C):
            a = sum(x * b for x, b in zip(a_row, bits))
            c = sum(x * b for x, b in zip(c_row, bits))
            v -= (a - c) ** 2 / 4.0
        best = v if best is None else min(best, v)
    return best


# Seeds whose search ran to the limit before: binaries with their upper
# bound left to the type (stored as infinity) made the objective's bounds
# on y infinite, and an objective not convex was not bounded at all.
@pytest.mark.parametrize("seed, square, binary", [
    (16, False, True), (30, False, True), (44, False, True),
    (9, True, True), (26, True, True), (27, True, True),
    (11, False, False), (24, False, False), (41, False, False),
])
@pytest.mark.parametrize("sense", [ZTR.MINIMIZE, ZTR.MAXIMIZE], ids=["min", "max"])
def test_free_columns_tied_to_bounded_ones(m, seed, square, binary, sense):
    A, C, d, w, cap = products_data(seed, square)
    b = [m.addVar(vtype="B") if binary else m.addVar(ub=1.0) for _ in d]
    y = [m.addVar(lb=-ZTR.INFINITY) for _ in A]
    obj = sum((yi - sum(a * v for a, v in zip(a_row, b))) * (yi - sum(c * v for c, v in zip(c_row, b)))
              for yi, a_row, c_row in zip(y, A, C)) + sum(di * v for di, v in zip(d, b))
    sign = 1 if sense == ZTR.MINIMIZE else -1
    m.setObjective(sign * obj, sense)
    m.addConstr(sum(wi * v for wi, v in zip(w, b)) <= cap)
    m.params.NonlinearEngine = 1
    m.params.NodeLimit = 6000  # a regression reaches it; the slowest of these takes about 300 nodes
    m.optimize()
    want = sign * enumerated_optimum(A, C, d, w, cap, binary)
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(want, abs=1e-4 * max(1.0, abs(want)))  # MIPGap


def test_the_pool_holds_each_point_once(m):
    # The engine's store held the point b = (0, 1, 1, 1), y = 0 twice.
    A, C, d = [[2, 0, 0, 3], [2, 0, -1, -3]], [[2, -3, -3, -1], [1, 2, -2, 1]], [0, 0, -1, 0]
    b = [m.addVar(vtype="B") for _ in d]
    y = [m.addVar(lb=-ZTR.INFINITY) for _ in A]
    obj = sum((yi - sum(a * v for a, v in zip(a_row, b))) * (yi - sum(c * v for c, v in zip(c_row, b)))
              for yi, a_row, c_row in zip(y, A, C)) + sum(di * v for di, v in zip(d, b))
    m.setObjective(obj)
    m.addConstr(sum(b) <= 3)
    m.params.NonlinearEngine = 1
    m.params.PoolSolutions = 10
    m.params.NodeLimit = 5000  # a guard against a search without end
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(enumerated_optimum(A, C, d, [1] * 4, 3, True), abs=1e-6)
    points = []
    for k in range(m.SolCount):
        m.params.SolutionNumber = k
        points.append(tuple(v.Xn for v in b + y))
    assert m.SolCount >= 2 and len(set(points)) == len(points)
