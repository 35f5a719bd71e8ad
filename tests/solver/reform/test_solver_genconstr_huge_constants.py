"""MAX and MIN constraints whose constant lies at or beyond 1e20, the
engines' infinity, on its idle side (below for MAX, above for MIN): such a
constant bounds nothing, as an infinite one, on both engines and in the
checks of the nonlinear engine's answers. Each answer is checked against
SciPy's MILP solver over the cases the constraint leaves (the result equals
one operand, and that operand is the largest or the smallest)."""

import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, milp

from ruzadeze._model import Model
from ruzadeze._ztr import ZTR
from support.engines import ENGINES, needs_nl_engine

pytestmark = pytest.mark.filterwarnings("ignore:Model.addGenConstr:DeprecationWarning")

INF = float("inf")


def reference(cols, kind, rows, cost):
    """The optimum of min cost . (x, y) with y = max or min of x[0], x[1]
    over `cols` ((lb, ub, vtype) each) and rows (a, rhs) meaning a . x <= rhs:
    (status, value), status "optimal", "unbounded" or "infeasible"."""
    n = len(cols)
    best, unbounded = INF, False
    for k in (0, 1):
        other = 1 - k
        a = [np.append(np.asarray(r, float), 0.0) for r, _ in rows]
        lo, hi = [-INF] * len(rows), [float(rhs) for _, rhs in rows]
        pick = np.zeros(n + 1)
        pick[k], pick[n] = 1.0, -1.0  # y = x_k
        order = np.zeros(n + 1)
        order[other], order[k] = (1.0, -1.0) if kind == "max" else (-1.0, 1.0)  # x_k the largest / smallest
        a += [pick, order]
        lo += [0.0, -INF]
        hi += [0.0, 0.0]
        integrality = [1 if v == "I" else 0 for _, _, v in cols] + [0]
        bounds = Bounds([c[0] for c in cols] + [-INF], [c[1] for c in cols] + [INF])
        res = milp(np.asarray(cost, float), constraints=LinearConstraint(np.array(a), lo, hi),
                   integrality=integrality, bounds=bounds)
        if res.status == 0:
            best = min(best, res.fun)
        elif res.status == 3 or (res.status == 4 and "unbounded" in res.message.lower()):
            unbounded = True
        else:
            assert res.status == 2, res.message
    if unbounded:
        return "unbounded", None
    return ("optimal", best) if best < INF else ("infeasible", None)


def solve(cols, kind, rows, cost, constant, engine):
    m = Model()
    m.Params.OutputFlag = 0
    m.Params.NonlinearEngine = engine
    m.Params.NodeLimit = 5000  # a guard against a search without end: these take a few nodes
    xs = [m.addVar(lb=lb, ub=ub, vtype=vt) for lb, ub, vt in cols]
    y = m.addVar(lb=-INF)
    if kind == "max":
        m.addGenConstrMax(y, xs[:2], constant=-constant)
    else:
        m.addGenConstrMin(y, xs[:2], constant=constant)
    for a, rhs in rows:
        m.addConstr(sum(float(a[j]) * xs[j] for j in range(len(cols))) <= rhs)
    m.setObjective(sum(float(cost[j]) * xs[j] for j in range(len(cols))) + float(cost[-1]) * y)
    m.optimize()
    status, value = m.Status, (m.ObjVal if m.Status == ZTR.OPTIMAL else None)
    m.dispose()
    return status, value


STATUS = {"optimal": ZTR.OPTIMAL, "unbounded": ZTR.UNBOUNDED, "infeasible": ZTR.INFEASIBLE}

# y = min(x, z, constant) with x <= 10, z in [-5, 4], min -3y - 2x: x = 10, z = 4 (-32); the same mirrored
# for max. A constant of
# 1e30 went to HiGHS as a column fixed at its infinity (INF_OR_UNBD) and to SCIP as a value in |a - b|.
BOUNDED = ([(-INF, 10.0, "C"), (-5.0, 4.0, "C")], "min", [], [-2.0, 0.0, -3.0])
BOUNDED_MAX = ([(-10.0, INF, "C"), (-4.0, 5.0, "C")], "max", [], [2.0, 0.0, 3.0])


@pytest.mark.parametrize("constant", [1e20, 1e30, INF])
@pytest.mark.parametrize("model", [BOUNDED, BOUNDED_MAX], ids=["min", "max"])
@pytest.mark.parametrize("engine", ENGINES)
def test_huge_idle_constant_bounds_nothing(engine, model, constant):
    status, value = solve(*model, constant, engine)
    assert reference(*model) == ("optimal", -32.0)
    assert status == ZTR.OPTIMAL and value == pytest.approx(-32.0, abs=1e-6)


# Unbounded models beside a free column (found by a random sweep): the nonlinear engine's optimum needs
# the boxed check, which a constant of 1e30 made skip (its box grew beyond what a box can tell), and the
# engine's finite optimum stood.
UNBOUNDED = [
    ([(-INF, 3.0, "C"), (-INF, 4.0, "C"), (-1.0, 1.0, "C")], "min",
     [([1, 1, -2], 5.0), ([3, -2, 2], 3.0)], [-1, -3, -3, 2]),
    ([(-INF, INF, "C"), (-2.0, 5.0, "C"), (-2.0, INF, "C")], "min", [([2, 0, -3], 4.0)], [-3, 1, 3, 1]),
    ([(-INF, INF, "C"), (-2.0, INF, "C"), (-1.0, INF, "C")], "min", [([-1, 0, 2], 0.0)], [1, -1, 2, 3]),
    ([(-INF, 2.0, "I"), (-INF, 4.0, "C"), (-1.0, INF, "C")], "max",
     [([3, 3, -3], 7.0), ([-1, 3, 3], 0.0)], [0, 2, 2, -3]),
]


@needs_nl_engine
@pytest.mark.parametrize("constant", [1e30, INF])
@pytest.mark.parametrize("model", UNBOUNDED, ids=[f"sweep{k}" for k in range(len(UNBOUNDED))])
def test_huge_idle_constant_keeps_the_boxed_check(model, constant):
    want, _ = reference(*model)
    assert want == "unbounded"
    status, _ = solve(*model, constant, 1)
    assert status == STATUS[want]
