"""Feasibility relaxations of semi-continuous columns and of range rows,
checked against relaxations written by hand (SciPy's milp for the linear
penalty and the count, SciPy's SLSQP for the sum of squares, the binary of
a semi-continuous column enumerated), and a relaxation refused midway,
which leaves the model as it was. The semi-continuous cases run with the
log on as well (the `log` fixture)."""

import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, milp, minimize

from ruzadeze._model import Model
from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine
from support.logs import both_logs

INF = float("inf")
BIG = 1e3  # beyond every value the small models below can want


def new_model(log=False):
    m = Model()
    if not log:
        m.setParam("OutputFlag", 0)
    m.setParam("NodeLimit", 5000)  # a guard against a search without end: these take a few nodes
    return m


def squares_min(n, cons, lb, ub, pen_cols):
    """min of the sum of squares of columns pen_cols over lb <= x <= ub and
    the rows cons ((coefs, lo, hi) each), by SLSQP from several starts."""
    constraints = []
    for a, lo, hi in cons:
        a = np.array(a, dtype=float)
        if lo > -INF:
            constraints.append({"type": "ineq", "fun": lambda x, a=a, lo=lo: a @ x - lo, "jac": lambda x, a=a: a})
        if hi < INF:
            constraints.append({"type": "ineq", "fun": lambda x, a=a, hi=hi: hi - a @ x, "jac": lambda x, a=a: -a})
    f = lambda x: sum(x[j] ** 2 for j in pen_cols)  # noqa: E731
    best = INF
    for start in (np.zeros(n), np.full(n, 3.0)):
        r = minimize(f, np.clip(start, lb, ub), method="SLSQP", bounds=list(zip(lb, ub)),
                     constraints=constraints, options={"ftol": 1e-12, "maxiter": 500})
        if r.success:
            best = min(best, r.fun)
    return best


# ---- a semi-continuous column whose upper bound is relaxed --------------------------------
#
# s in {0} u [2, 5], x in [0, 1], s + x >= 7, every bound relaxed.
# By hand: columns s, x, a (s above 5), b (x below 0), c (x above 1), z (s
# switched on): s + x >= 7, s - a <= 5, x + b >= 0, x - c <= 1,
# 2 z <= s <= BIG z.


def semicontinuous_reference(kind):
    rows = [([1, 1, 0, 0, 0, 0], 7, INF), ([1, 0, -1, 0, 0, 0], -INF, 5), ([0, 1, 0, 1, 0, 0], 0, INF),
            ([0, 1, 0, 0, -1, 0], -INF, 1), ([1, 0, 0, 0, 0, -2], 0, INF), ([1, 0, 0, 0, 0, -BIG], -INF, 0)]
    lb = [0, -INF, 0, 0, 0, 0]
    ub = [INF, INF, INF, INF, INF, 1]
    if kind == 1:
        return min(squares_min(5, [(a[:5], lo - a[5] * z, hi - a[5] * z) for a, lo, hi in rows], lb[:5], ub[:5],
                               [2, 3, 4]) for z in (0, 1))
    if kind == 2:
        # a binary w per violation: v <= BIG w.
        rows = [(a + [0, 0, 0], lo, hi) for a, lo, hi in rows]
        for k, v in enumerate((2, 3, 4)):
            a = [0.0] * 9
            a[v], a[6 + k] = 1.0, -BIG
            rows.append((a, -INF, 0))
        lb, ub = lb + [0, 0, 0], ub + [1, 1, 1]
        cost = [0] * 6 + [1, 1, 1]
    else:
        cost = [0, 0, 1, 1, 1, 0]
    integ = [0] * 5 + [1] * (len(lb) - 5)
    r = milp(np.array(cost, dtype=float), integrality=integ, bounds=Bounds(lb, ub),
             constraints=LinearConstraint(np.array([a for a, _, _ in rows], dtype=float), [lo for _, lo, _ in rows],
                                          [hi for _, _, hi in rows]))
    assert r.status == 0
    return r.fun


def semicontinuous_model(vtype, log=False):
    m = new_model(log)
    s = m.addVar(lb=2, ub=5, vtype=vtype, name="s")
    x = m.addVar(ub=1, name="x")
    m.addConstr(s + x >= 7, name="c")
    m.update()
    return m, s, x


@needs_nl_engine
@both_logs
@pytest.mark.parametrize("vtype", [ZTR.SEMICONT, ZTR.SEMIINT])
@pytest.mark.parametrize("kind", [0, 1, 2])
def test_relaxed_semicontinuous_column_solves(kind, vtype, log):
    want = semicontinuous_reference(kind)
    m, s, x = semicontinuous_model(vtype, log)
    got = m.feasRelaxS(kind, True, True, False)
    if vtype == ZTR.SEMIINT and kind == 1:
        # s integer: s = 6 breaks its bound by 1 (x = 1), or s = 5, x = 2.
        want = 1.0
    assert got == pytest.approx(want, rel=1e-4, abs=1e-5)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    # The point keeps s off (0, 2) and integral where it is semi-integer.
    assert s.X <= 1e-6 or s.X >= 2 - 1e-6
    if vtype == ZTR.SEMIINT:
        assert s.X == pytest.approx(round(s.X), abs=1e-6)
    assert s.X + x.X >= 7 - 1e-6
    m.dispose()

    # Without minrelax the relaxed model solves to the least penalty.
    m, s, x = semicontinuous_model(vtype, log)
    assert m.feasRelaxS(kind, False, True, False) == 0.0
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(want, rel=1e-4, abs=1e-5)
    m.dispose()


@needs_nl_engine
def test_relaxed_semicontinuous_column_may_stay_off():
    # s in {0} u [2, 5], s <= 1 (a hard row), s + x >= 3, x in [0, 1]: the
    # relaxed upper bound of s lets nothing into (0, 2): s stays 0 and x
    # breaks its bound by 2.
    m = new_model()
    s = m.addVar(lb=2, ub=5, vtype=ZTR.SEMICONT, name="s")
    x = m.addVar(ub=1, name="x")
    m.addConstr(s <= 1)
    m.addConstr(s + x >= 3)
    m.update()
    assert m.feasRelax(0, True, [s, x], None, [1.0, 1.0], None, None) == pytest.approx(2.0)
    m.optimize()
    assert s.X == pytest.approx(0.0, abs=1e-6)
    assert x.X == pytest.approx(3.0, abs=1e-6)
    m.dispose()


def test_refused_relaxation_changes_nothing():
    # No time to find the minimal relaxation: the call is refused and the
    # model keeps its columns, rows, bounds, types and objective.
    m = new_model()
    s = m.addVar(lb=2, ub=5, vtype=ZTR.SEMICONT, name="s")
    x = m.addVar(ub=1, obj=1.0, name="x")
    m.addConstr(s + x >= 4, name="c")
    m.addRange(x + s, 0.5, 0.75, name="r")
    m.update()

    def state():
        vs = m.getVars()
        return (m.NumVars, m.NumConstrs, m.NumGenConstrs, m.NumQConstrs, m.ModelSense,
                [(v.VarName, v.LB, v.UB, v.VType, v.Obj) for v in vs],
                [(c.ConstrName, c.Sense, c.RHS) for c in m.getConstrs()])

    before = state()
    m.setParam("TimeLimit", 0)
    with pytest.raises(Exception, match="minimal relaxation"):
        m.feasRelaxS(1, True, True, True)
    assert state() == before
    m.setParam("TimeLimit", ZTR.INFINITY)  # lifted again: the node limit is the guard
    m.optimize()
    assert m.Status == ZTR.INFEASIBLE
    m.dispose()


# ---- a range row ----------------------------------------------------------------------------
#
# x in [3, 10], y in [2, 10], 1 <= x + y <= 3. By hand: columns x, y, the
# bound violations a (x below 3), b (y below 2), c (x above 10), d (y above
# 10) and, with the rows, e and f (the row below 1, above 3).


def range_reference(kind, rows):
    n = 8 if rows else 6
    cons = [([1, 1, 0, 0, 0, 0] + ([1, -1] if rows else []), 1, 3)]
    for a in ([1, 0, 1, 0, 0, 0], [0, 1, 0, 1, 0, 0]):
        cons.append((a + [0] * (n - 6), (3, 2)[a.index(1)], INF))
    for a in ([1, 0, 0, 0, -1, 0], [0, 1, 0, 0, 0, -1]):
        cons.append((a + [0] * (n - 6), -INF, 10))
    lb = [-INF, -INF] + [0] * (n - 2)
    ub = [INF] * n
    pen = list(range(2, n))
    if kind == 1:
        return squares_min(n, cons, lb, ub, pen)
    cost = np.array([0, 0] + [1] * (n - 2), dtype=float)
    r = milp(cost, bounds=Bounds(lb, ub),
             constraints=LinearConstraint(np.array([a for a, _, _ in cons], dtype=float), [c[1] for c in cons],
                                          [c[2] for c in cons]))
    assert r.status == 0
    return r.fun


@pytest.mark.parametrize("update_mode", [1, 0])
@pytest.mark.parametrize("rows", [False, True], ids=["bounds", "bounds-and-rows"])
@pytest.mark.parametrize("kind", [0, 1])
def test_range_row_is_relaxed_as_a_row(kind, rows, update_mode):
    m = new_model()
    m.setParam("UpdateMode", update_mode)
    x = m.addVar(lb=3, ub=10, name="x")
    y = m.addVar(lb=2, ub=10, name="y")
    m.update()  # update mode 0 numbers new columns at the update
    m.addRange(x + y, 1, 3, name="r")
    m.update()
    got = m.feasRelaxS(kind, True, True, rows)
    assert got == pytest.approx(range_reference(kind, rows), rel=1e-5, abs=1e-6)
    m.optimize()
    if not rows:
        # The range stays hard.
        assert x.X + y.X <= 3 + 1e-6
    m.dispose()


def test_range_slack_given_by_name_keeps_its_bounds():
    # The slack column of a range is relaxed with its row or not at all.
    m = new_model()
    x = m.addVar(lb=3, ub=10, name="x")
    y = m.addVar(lb=2, ub=10, name="y")
    m.addRange(x + y, 1, 3, name="r")
    m.update()
    slack = [v for v in m.getVars() if v not in (x, y)]
    assert m.feasRelax(1, True, [x, y] + slack, [1.0] * 3, [1.0] * 3, None, None) == pytest.approx(2.0, rel=1e-5)
    m.dispose()
