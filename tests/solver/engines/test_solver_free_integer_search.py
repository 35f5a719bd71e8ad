"""Small MILPs over integer columns without a bound (free or on one side,
written as 1e20, 1e21, 1e30, 1e100 or inf) whose HiGHS search never ended:
their integer columns move along a direction of the rows and bounds that
leaves the objective unchanged, and HiGHS branched along it for ever, each
node's relaxation as good as the last (at node 1 with ~95,000 LP iterations
in 5 s, its incumbent already optimal). Such models go to the nonlinear
engine. Each optimum is checked against pyscipopt called directly and,
where its search ends, SciPy's milp; models without such a direction stay
with HiGHS."""

import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, milp

from ruzadeze._core import LinExpr
from ruzadeze._model import Model
from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine

pytestmark = needs_nl_engine

INF = float("inf")

# name: (sense, c, A, row lower sides, row upper sides, lb, ub, integer,
# whether SciPy's milp ends on it: its HiGHS searches some without end too).
CASES = {
    "eq-and-range-4-columns": ("max", [-3, 2, 1, 2], [[-2, 0, -2, -3], [2, -2, -2, 3]], [3, 13], [3, 16],
                               [-1e20, -1e30, -1e30, -3], [-0.9, 3.8, 1e30, 1.6], [1, 1, 1, 0], True),
    "two-equalities-all-integer": ("min", [-2, -1, 4, -3, -2],
                                   [[-3, 2, -1, 3, 0], [-1, -1, 2, -1, -1], [0, 2, -1, -1, -2], [0, -1, -1, 1, 3]],
                                   [-INF, 4, 20, -9], [3, 4, 20, INF], [-4, -1e30, -1e100, -1e100, -3.3],
                                   [-2.7, 1e20, 1e30, -0.5, -0.9999999999999998], [1, 1, 1, 1, 1], True),
    # HiGHS's tree grew without end here (thousands of nodes, its bound still).
    "growing-tree": ("min", [-1, -1, 3, 2, -2], [[1, -1.5, 0.5, 1.5, 1.5], [1.5, 0, 1, 1.5, 0], [1, 0.5, 0, 1, 0]],
                     [-4, 8.5, 4.5], [-2, INF, 7.5], [-2, -1, 2, -1e20, -3], [1e100, INF, 1e20, 1e30, 1.5],
                     [1, 1, 1, 1, 0], True),
    # HiGHS dived without reaching its interrupt check for seconds here.
    "long-dive": ("min", [3, 3, 2, 3], [[-2, -3, 2, -2], [2, 3, -2, -3]], [-INF, 8], [-19, 11],
                  [0.3, -1, -INF, 0], [1e21, 1, 0, 1e20], [0, 0, 1, 1], True),
    "two-equalities": ("min", [3, -2, -2, 3, 0], [[1, -1, -1, -2, 0], [-1, 3, 2, -2, 1], [1, 0, 2, -3, -2]],
                       [1, 19, -13], [1, 19, -12], [-1e30, -1e100, -4, -3, -1], [1.3, 1e100, INF, 0, 1e30],
                       [0, 1, 0, 0, 1], False),
    "zero-costs": ("min", [-8, 6, -3, 0, 0], [[1, 0, 2, -2, 1], [-3, 3, -2, 2, 1], [-2, 0, -1, -2, -3]],
                   [-3, -7, -10], [0, -7, -7], [-INF, -1e30, -1e20, 1.7, -1e21], [2.3, INF, 1e100, 1e20, 2],
                   [1, 1, 1, 1, 1], False),
    "two-ranges": ("min", [-9, 0, 9, 6, 7], [[-3, 0, 3, 0, 3], [-3, 0, 3, 3, 2]], [-8, 3], [-5, 8],
                   [-1e100, -1e30, -INF, -1e100, -1e20], [1e21, 2, 0.3, 1e20, 1e21], [1, 1, 1, 1, 0], False),
    "half-coefficients": ("min", [2, 1, 1, -2, 1],
                          [[0, -1, -1, 0, 0], [0, -1.5, 1, 1, -1], [1, 0, 1.5, -1.5, 0.5], [-1, -1.5, -0.5, 1, -0.5]],
                          [2, 13, 4, -INF], [4, 13, INF, 13],
                          [-1e21, -4, -1.7, -1e21, -1e21], [4.3, 1e20, 2.3, 1e100, 4.3], [1, 1, 1, 1, 1], True),
}


def finite(v):
    """A bound or side as a number, None where the engines read no bound."""
    return None if abs(v) >= 1e20 else float(v)


def build(sense, c, A, rlo, rhi, lb, ub, integer):
    m = Model()
    m.params.OutputFlag = 0
    # A search without end fails the test at the node limit instead of
    # hanging it (these take at most about 80 nodes).
    m.params.NodeLimit = 5000
    x = [m.addVar(lb=l, ub=u, vtype="I" if i else "C") for l, u, i in zip(lb, ub, integer)]
    for row, lo, hi in zip(A, rlo, rhi):
        e = sum((a * v for a, v in zip(row, x) if a), LinExpr())
        if lo == hi:
            m.addConstr(e == lo)
        elif finite(lo) is not None and finite(hi) is not None:
            m.addRange(e, lo, hi)
        elif finite(lo) is not None:
            m.addConstr(e >= lo)
        else:
            m.addConstr(e <= hi)
    m.setObjective(sum((a * v for a, v in zip(c, x)), LinExpr()), ZTR.MAXIMIZE if sense == "max" else ZTR.MINIMIZE)
    return m, x


def pyscipopt_optimum(sense, c, A, rlo, rhi, lb, ub, integer):
    from pyscipopt import Model as ScipModel, quicksum

    s = ScipModel()
    s.hideOutput()
    s.setParam("limits/time", 20)
    x = [s.addVar(lb=finite(l), ub=finite(u), vtype="I" if i else "C") for l, u, i in zip(lb, ub, integer)]
    for row, lo, hi in zip(A, rlo, rhi):
        e = quicksum(a * v for a, v in zip(row, x) if a)
        if finite(lo) is not None:
            s.addCons(e >= lo)
        if finite(hi) is not None:
            s.addCons(e <= hi)
    s.setObjective(quicksum(a * v for a, v in zip(c, x)), "maximize" if sense == "max" else "minimize")
    s.optimize()
    assert s.getStatus() == "optimal"
    return s.getObjVal()


def scipy_optimum(sense, c, A, rlo, rhi, lb, ub, integer):
    """By SciPy, integer bounds rounded inward (the same model)."""
    lb = [np.ceil(v - 1e-6) if i and finite(v) is not None else v for v, i in zip(lb, integer)]
    ub = [np.floor(v + 1e-6) if i and finite(v) is not None else v for v, i in zip(ub, integer)]
    lb, ub, rlo, rhi = ([INF if v >= 1e20 else -INF if v <= -1e20 else v for v in vals] for vals in (lb, ub, rlo, rhi))
    s = -1.0 if sense == "max" else 1.0
    res = milp(s * np.asarray(c, dtype=float), constraints=[LinearConstraint(np.asarray(A, dtype=float), rlo, rhi)],
               bounds=Bounds(lb, ub), integrality=np.asarray(integer))
    assert res.status == 0
    return s * res.fun


@pytest.mark.parametrize("name", CASES)
def test_search_over_integer_columns_without_bounds_ends(name):
    *data, scipy_ends = CASES[name]
    want = pyscipopt_optimum(*data)
    if scipy_ends:
        assert scipy_optimum(*data) == pytest.approx(want, abs=1e-6)
    m, x = build(*data)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL and m.SolCount >= 1
    assert m.ObjVal == pytest.approx(want, abs=1e-5, rel=1e-6)
    _, c, A, rlo, rhi, lb, ub, integer = data
    xv = np.array([v.X for v in x])
    for j, i in enumerate(integer):
        assert xv[j] >= (lb[j] if lb[j] > -1e20 else -INF) - 1e-6 and xv[j] <= (ub[j] if ub[j] < 1e20 else INF) + 1e-6
        if i:
            assert abs(xv[j] - round(xv[j])) <= 1e-5
    act = np.asarray(A, dtype=float) @ xv
    assert np.all(act >= np.asarray(rlo) - 1e-6) and np.all(act <= np.asarray(rhi) + 1e-6)
    m.dispose()


# (bounds of x and y, objective c, to SCIP): min c'(x, y) over integer x, y
# with x - y >= 1 and x + y >= 3.
ROADS = {
    # x = y + t keeps both rows and the objective x - y: HiGHS's search may
    # not end.
    "free-unchanged-objective": ((-INF, INF), [1, -1], True),
    # Every direction of the rows raises 2x + y: HiGHS ends.
    "free-rising-objective": ((-INF, INF), [2, 1], False),
    # x + 2y falls without end along (1, -1), which moves the integer
    # columns: HiGHS may find ever better points along such a direction.
    "free-falling-objective": ((-INF, INF), [1, 2], True),
    # Any solution will do: HiGHS ends at the first.
    "free-no-objective": ((-INF, INF), [0, 0], False),
    # Bounds on both sides: nothing can move.
    "bounded": ((-50, 50), [1, -1], False),
}


@pytest.mark.parametrize("name", ROADS)
def test_which_directions_leave_highs(name, tmp_path):
    (lo, hi), c, to_scip = ROADS[name]
    m = Model()
    x = m.addVar(lb=lo, ub=hi, vtype="I")
    y = m.addVar(lb=lo, ub=hi, vtype="I")
    m.addConstr(x - y >= 1)
    m.addConstr(x + y >= 3)
    m.setObjective(c[0] * x + c[1] * y)
    # The log from a file: a callback's lazy rows could bound the model,
    # which would send an unbounded one to the nonlinear engine as well.
    m.params.LogToConsole = 0
    m.params.LogFile = str(tmp_path / "solve.log")
    m.optimize()
    assert ("nonlinear engine" in (tmp_path / "solve.log").read_text()) == to_scip
    if name == "free-falling-objective":
        assert m.Status in (ZTR.UNBOUNDED, ZTR.INF_OR_UNBD)
    else:
        # Some optimum lies in [-10, 10]^2.
        want = min(c[0] * a + c[1] * b for a in range(-10, 11) for b in range(-10, 11) if a - b >= 1 and a + b >= 3)
        assert m.Status == ZTR.OPTIMAL and m.ObjVal == pytest.approx(want)
    m.dispose()


def test_improving_only_along_an_integer_column_is_unbounded():
    # Every direction that lowers the objective moves the free integer x6:
    # HiGHS found ever better points along one (-96,746 after 20 s) without
    # ending. d below keeps every row and bound, moves x6 by whole steps and
    # lowers c'x; SciPy's milp finds a point: unbounded.
    c = np.array([-1.0, 0.0, 1.0, 2.0, -1.0, -3.0, 2.0])
    A = np.array([[0, 2, 1, -3, -2, -2, 2], [-2, 3, 3, 1, 2, 1, -2], [3, 3, -1, 2, 2, -1, 0],
                  [1, 3, 2, 2, -3, -1, -3], [3, -2, 0, 1, -3, 3, -2]], dtype=float)
    rlo = np.array([-INF, -INF, 5.0000001, -INF, -4.0])
    rhi = np.array([2.0, 4.0, 5.0000001, -21.0, -4.0])
    lb = np.array([-INF, -INF, 0.0, 0.0, -2.75, 0.0, -INF])
    ub = np.array([4.0, INF, 1.0, 0.0, INF, INF, INF])
    integer = [0, 0, 1, 0, 0, 0, 1]
    d = np.array([0, 1, 0, 0, 1, 5, 5], dtype=float)
    Ad = A @ d
    assert np.all(np.where(np.isfinite(rhi), Ad <= 0, True)) and np.all(np.where(np.isfinite(rlo), Ad >= 0, True))
    assert np.all(np.where(np.isfinite(lb), d >= 0, True)) and np.all(np.where(np.isfinite(ub), d <= 0, True))
    assert c @ d < 0
    assert milp(np.zeros(7), constraints=[LinearConstraint(A, rlo, rhi)], bounds=Bounds(lb, ub),
                integrality=integer).status == 0
    m, _ = build("min", c, A, rlo, rhi, lb, ub, integer)
    m.optimize()
    assert m.Status in (ZTR.UNBOUNDED, ZTR.INF_OR_UNBD)
    m.dispose()
