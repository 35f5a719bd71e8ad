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
