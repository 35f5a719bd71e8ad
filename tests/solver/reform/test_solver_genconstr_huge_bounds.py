"""General constraints over operands with huge or infinite bounds: bounds
of 1e20 and beyond are infinite in every formulation, and a big-M beyond
the linear engine's coefficient range is never handed to it; such models
are solved exactly by the nonlinear engine's own forms. Each optimum is
worked out by hand over the few cases the constraint leaves."""

import pytest

from ruzadeze._model import Model
from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine

pytestmark = [
    needs_nl_engine,
    pytest.mark.filterwarnings("ignore:Model.addGenConstr:DeprecationWarning"),
]

INF = float("inf")
HUGE = [1e100, 1e20, 1e16]  # 1e100: how a file stores an infinite bound


def indicator(m, ub):
    # b = 1 -> 0.5 x <= 3; max x + 10 b with x <= 100 as a row: b = 0,
    # x = 100 (100) beats b = 1, x = 6 (16).
    x, b = m.addVar(ub=ub), m.addVar(vtype="B")
    m.addGenConstrIndicator(b, 1, 0.5 * x <= 3)
    m.addConstr(x <= 100)
    m.setObjective(x + 10 * b, ZTR.MAXIMIZE)
    return 100.0


def indicator_on(m, ub):
    # The same with b forced on: x = 6.
    x, b = m.addVar(ub=ub), m.addVar(vtype="B", lb=1)
    m.addGenConstrIndicator(b, 1, 0.5 * x <= 3)
    m.setObjective(x + 10 * b, ZTR.MAXIMIZE)
    return 16.0


def maximum(m, ub):
    # r = max(x, y, 1), x + y >= 4, min r: x = y = 2.
    x, y, r = m.addVar(ub=ub), m.addVar(lb=-5, ub=ub), m.addVar(lb=-INF)
    m.addGenConstrMax(r, [x, y], 1.0)
    m.addConstr(x + y >= 4)
    m.setObjective(r + 0)
    return 2.0


def absolute(m, ub):
    # r = |y|, y <= -3, min r: y = -3.
    y, r = m.addVar(lb=-ub, ub=ub), m.addVar(lb=-INF)
    m.addGenConstrAbs(r, y)
    m.addConstr(y <= -3)
    m.setObjective(r + 0)
    return 3.0


@pytest.mark.parametrize("ub", HUGE)
@pytest.mark.parametrize("build", [indicator, indicator_on, maximum, absolute])
def test_huge_bounds_solve(build, ub):
    m = Model()
    m.setParam("OutputFlag", 0)
    want = build(m, ub)
    m.optimize()   # "The engine refused the model" before (a big-M of 5e99 or 1e16)
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(want, abs=1e-6)
    m.dispose()


def test_bounds_from_1e20_on_are_infinite():
    # y = pwl(x) falling with slope -1 beyond x = 2: over x <= 1e20 (an
    # infinite bound) min y is unbounded; over x <= 1e14 it is 3 - 1e14.
    for ub, status in [(1e20, ZTR.UNBOUNDED), (1e14, ZTR.OPTIMAL)]:
        m = Model()
        m.setParam("OutputFlag", 0)
        x, y = m.addVar(ub=ub), m.addVar(lb=-INF)
        m.addGenConstrPWL(x, y, [0, 1, 2], [0, 2, 1])
        m.setObjective(y + 0)
        m.optimize()
        assert m.Status == status
        if status == ZTR.OPTIMAL:
            assert m.ObjVal == pytest.approx(3 - ub)
        m.dispose()


# y = pwl(x) over long segments: x in [lb, ub] with huge ub (and lb 0 or
# -ub), y in [-100, 100], optimise y + 0.01 x. The optimum lies near the
# points, where the continuations meet y = +-100.
SHAPES = {
    "concave-tail": ([0, 1, 2], [0, 2, 1]),
    "w": ([0, 1, 2, 3], [0, 2, 1, 3]),
    "v": ([0, 1, 2], [2, 0, 2]),
    "jump": ([0, 1, 1, 2], [0, 1, 3, 2]),
}


def graph_optimum(xs, ys, lb, ub, sense):
    """Best y + 0.01 x over the graph by its segments: on each (and on
    the two continuations) the objective is linear, so the best point is
    an end of the part of the segment that keeps |y| <= 100 and x in
    [lb, ub]."""
    left = (ys[1] - ys[0]) / (xs[1] - xs[0])
    right = (ys[-1] - ys[-2]) / (xs[-1] - xs[-2])
    segs = [(-INF, xs[0], left, xs[0], ys[0])]  # (from, to, slope, through x, y)
    segs += [(xs[k], xs[k + 1], (ys[k + 1] - ys[k]) / (xs[k + 1] - xs[k]), xs[k], ys[k])
             for k in range(len(xs) - 1) if xs[k + 1] > xs[k]]
    segs.append((xs[-1], INF, right, xs[-1], ys[-1]))
    best = None
    for a, b, k, x0, y0 in segs:
        lo, hi = max(a, lb), min(b, ub)
        if k != 0:  # where |y| <= 100 on the line
            ends = sorted([x0 + (100 - y0) / k, x0 + (-100 - y0) / k])
            lo, hi = max(lo, ends[0]), min(hi, ends[1])
        elif abs(y0) > 100:
            continue
        for x in (lo, hi) if lo <= hi else ():
            v = y0 + k * (x - x0) + 0.01 * x
            best = v if best is None or sense * v < sense * best else best
    return best


@pytest.mark.parametrize("ub", [1e9, 1e14])
@pytest.mark.parametrize("two_sided", [False, True])
@pytest.mark.parametrize("shape", SHAPES)
def test_pwl_over_long_segments(shape, two_sided, ub):
    # Both senses; the linear engine's form (binaries per segment) before
    # 1e15. A weight in [0, 1] times a segment's length read x = 103 as 0
    # (OPTIMAL at the wrong point) from bounds of 1e9 on.
    xs, ys = SHAPES[shape]
    lb = -ub if two_sided else 0.0
    for sense in (1, -1):
        m = Model()
        m.setParam("OutputFlag", 0)
        x, y = m.addVar(lb=lb, ub=ub), m.addVar(lb=-100, ub=100)
        m.addGenConstrPWL(x, y, xs, ys)
        m.setObjective(y + 0.01 * x, ZTR.MINIMIZE if sense == 1 else ZTR.MAXIMIZE)
        m.optimize()
        assert m.Status == ZTR.OPTIMAL
        assert m.ObjVal == pytest.approx(graph_optimum(xs, ys, lb, ub, sense), abs=1e-6)
        m.dispose()
