"""Piecewise-linear objectives that have no exact linear form (non-convex in
the direction of optimisation over a variable without finite bounds, or over
a semi-continuous variable) send an otherwise linear model to the nonlinear
engine; convex ones stay with the linear engine. Optima are checked against
SciPy's linprog over each piece of f, where f is linear."""

import math

import numpy as np
import pytest

from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine, run_without_engine_hint


INF = float("inf")


def pieces(xs, ys):
    """(lo, hi, slope, intercept) of each piece of f, the end segments
    continued to infinity (no jumps)."""
    out = []
    s0 = (ys[1] - ys[0]) / (xs[1] - xs[0])
    out.append((-INF, xs[0], s0, ys[0] - s0 * xs[0]))
    for k in range(len(xs) - 1):
        s = (ys[k + 1] - ys[k]) / (xs[k + 1] - xs[k])
        out.append((xs[k], xs[k + 1], s, ys[k] - s * xs[k]))
    s1 = (ys[-1] - ys[-2]) / (xs[-1] - xs[-2])
    out.append((xs[-1], INF, s1, ys[-1] - s1 * xs[-1]))
    return out


def pwl_value(xs, ys, at):
    for lo, hi, s, c in pieces(xs, ys):
        if lo <= at <= hi:
            return s * at + c
    raise AssertionError


def best_over_pieces(xs, ys, sense, cost, A_ub, b_ub, xrange=(-INF, INF), others=None):
    """Optimum of f(x) + cost . (x, rest) under A_ub @ (x, rest) <= b_ub by one
    linprog per piece of f (x confined to the piece and to xrange); None when
    a piece is unbounded."""
    from scipy.optimize import linprog
    sgn = 1.0 if sense == ZTR.MINIMIZE else -1.0
    others = others or [(None, None)] * (len(cost) - 1)
    best = INF
    for lo, hi, s, c in pieces(xs, ys):
        lo, hi = max(lo, xrange[0]), min(hi, xrange[1])
        if lo > hi:
            continue
        bx = (None if lo == -INF else lo, None if hi == INF else hi)
        obj = sgn * (np.asarray(cost, float) + np.eye(len(cost))[0] * s)
        res = linprog(obj, A_ub=A_ub, b_ub=b_ub, bounds=[bx] + others)
        if res.status == 3:
            return None
        if res.status == 0:
            best = min(best, res.fun + sgn * c)
    return sgn * best


# f with end slopes -2 and 2.5 (bounded below), g with 2 and -3 (bounded above);
# both are neither convex nor concave.
W = ([0, 1, 2, 3, 4], [2, 0, 1, 0.5, 3])
M = ([0, 1, 2, 3, 4], [0, 2, 1, 3, 0])
TENT = ([0, 1, 2], [0, 1, 0])


@needs_nl_engine
@pytest.mark.parametrize("pts, sense, cy, finite", [
    (W, ZTR.MINIMIZE, 1.0, True),
    (W, ZTR.MINIMIZE, -0.5, True),     # y pushes x left, f's left slope holds it
    (M, ZTR.MAXIMIZE, -1.0, True),
    (M, ZTR.MAXIMIZE, 0.25, True),
    (TENT, ZTR.MINIMIZE, 1.0, False),  # f falls without end to the left
    (W, ZTR.MAXIMIZE, -1.0, False),    # f rises without end to the left
])
def test_nonconvex_objective_over_a_free_variable(m, pts, sense, cy, finite):
    # f(x) + cy * y with x and y free, x + y <= 4 and y >= -2 (so x <= 6,
    # unbounded to the left). The model is linear but for f.
    x, y = m.addVar(lb=-INF, name="x"), m.addVar(lb=-INF, name="y")
    m.addConstr(x + y <= 4)
    m.addConstr(y >= -2)
    m.setObjective(cy * y, sense)
    m.setPWLObj(x, *pts)
    m.params.NodeLimit = 10_000  # a guard against a search without end: these take a few nodes
    m.optimize()
    best = best_over_pieces(*pts, sense, [0.0, cy], [[1, 1], [0, -1]], [4, 2])
    assert (best is not None) == finite
    if finite:
        assert m.Status == ZTR.OPTIMAL
        assert m.ObjVal == pytest.approx(best, abs=1e-5)
        assert x.X + y.X <= 4 + 1e-6 and y.X >= -2 - 1e-6
        assert pwl_value(*pts, x.X) + cy * y.X == pytest.approx(best, abs=1e-5)
    else:
        assert m.Status in (ZTR.UNBOUNDED, ZTR.INF_OR_UNBD)
        for k in range(m.SolCount):   # points held at the engine's infinity are no solutions
            m.params.SolutionNumber = k
            assert math.isfinite(m.PoolObjVal) and abs(m.PoolObjVal) < 1e10


@needs_nl_engine
@pytest.mark.parametrize("sense, lb, ub", [
    (ZTR.MINIMIZE, -INF, 3.0),   # min of W over x <= 3 by its bound alone: f(1) = 0
    (ZTR.MINIMIZE, 1.5, INF),    # over x >= 1.5: f(3) = 0.5
    (ZTR.MAXIMIZE, -INF, 1.5),   # g over x <= 1.5: g(1) = 2
    (ZTR.MAXIMIZE, 3.5, INF),    # g over x >= 3.5: g(3.5) = 1.5 (g falls beyond 3)
])
def test_nonconvex_objective_over_a_half_line(m, sense, lb, ub):
    pts = W if sense == ZTR.MINIMIZE else M
    x = m.addVar(lb=lb, ub=ub)
    m.ModelSense = sense
    m.setPWLObj(x, *pts)
    m.optimize()
    best = best_over_pieces(*pts, sense, [0.0], None, None, xrange=(lb, ub))
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(best, abs=1e-6)
    assert pwl_value(*pts, x.X) == pytest.approx(best, abs=1e-6)


@needs_nl_engine
@pytest.mark.parametrize("sense, best, at", [(ZTR.MINIMIZE, -1.0, 2.0), (ZTR.MAXIMIZE, 2.5, 5.0)])
def test_nonconvex_objective_over_a_semicontinuous_variable(m, sense, best, at):
    # x = 0 or 2 <= x <= 5; f through (0, 2), (1, -3), (3, 1), (4, 0), (6, 5)
    # has its lowest point at the forbidden x = 1. Candidates: f(0) = 2,
    # f(2) = -1, f(4) = 0, f(5) = 2.5.
    pts = ([0, 1, 3, 4, 6], [2, -3, 1, 0, 5])
    x = m.addVar(lb=2, ub=5, vtype=ZTR.SEMICONT)
    m.ModelSense = sense
    m.setPWLObj(x, *pts)
    m.optimize()
    cands = [pwl_value(*pts, 0.0)] + [best_over_pieces(*pts, sense, [0.0], None, None, xrange=(2, 5))]
    assert best == (min(cands) if sense == ZTR.MINIMIZE else max(cands))
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(best, abs=1e-6)
    assert x.X == pytest.approx(at, abs=1e-6)


@needs_nl_engine
def test_sos_and_general_constraints_go_along(m):
    # The SOS constraint and the max constraint would have exact linear
    # forms; with f non-convex over a free x the whole model goes to the
    # nonlinear engine, which must keep them. min f(x) - a - b with x = a - b
    # + 1, a, b in [0, 3], SOS1 over (a, b), z = max(a, b) <= 2.5: x ranges
    # over [-1.5, 3.5]; each x has one (a, b) pair, so the objective is
    # f(x) - |x - 1|.
    x = m.addVar(lb=-INF)
    a, b = m.addVar(ub=3), m.addVar(ub=3)
    z = m.addVar(ub=2.5)
    m.addConstr(x == a - b + 1)
    m.addSOS(ZTR.SOS_TYPE1, [a, b], [1, 2])
    m.addGenConstrMax(z, [a, b])
    m.setObjective(-a - b)
    m.setPWLObj(x, *W)
    m.optimize()
    grid = np.linspace(-1.5, 3.5, 5001)
    want = min(pwl_value(*W, v) - abs(v - 1) for v in grid)
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(want, abs=1e-5)
    assert a.X * b.X == pytest.approx(0.0, abs=1e-6)
    assert z.X == pytest.approx(max(a.X, b.X), abs=1e-6)


@pytest.mark.parametrize("sense, pts", [(ZTR.MINIMIZE, ([1, 2, 3], [1, 0, 1])), (ZTR.MAXIMIZE, TENT)])
def test_convex_objective_stays_with_the_linear_engine(m, sense, pts):
    # Convex in the direction of optimisation over a free x: an epigraph
    # the linear engine solves, named in the log.
    lines = []
    x = m.addVar(lb=-INF)
    m.ModelSense = sense
    m.setPWLObj(x, *pts)
    m.params.OutputFlag = 1

    def cb(model, where):
        if where == ZTR.Callback.MESSAGE:
            lines.append(model.cbGet(ZTR.Callback.MSG_STRING))
    m.optimize(cb)
    assert any("HiGHS" in ln for ln in lines)
    assert not any("nonlinear engine" in ln for ln in lines)
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(0.0 if sense == ZTR.MINIMIZE else 1.0)


@pytest.mark.parametrize("lb", [0.0, -INF])
def test_jumps_stay_refused(m, lb):
    # Neither engine states a jump in an objective; the refusal names the
    # jump, not the missing bounds.
    x = m.addVar(lb=lb)
    m.setPWLObj(x, [0, 1, 1, 2], [0, 1, 2, 0])
    from ruzadeze._exception import ZoltraError
    with pytest.raises(ZoltraError) as ei:
        m.optimize()
    assert ei.value.errno == ZTR.ERROR_NOT_SUPPORTED
    assert "jumps" in ei.value.message and "bounds" not in ei.value.message


REFUSAL = """
import sys
sys.modules['pyscipopt'] = None
from ruzadeze._model import Model
from ruzadeze._exception import ZoltraError
m = Model()
x = m.addVar(lb=-float("inf"))
m.setPWLObj(x, [0, 1, 2], [0, 1, 0])
try:
    m.optimize()
    print("solved", m.ObjVal)
except ZoltraError as e:
    print(e.errno, e.message)
m.dispose()
"""


def test_missing_engine_is_refused_by_name():
    out = run_without_engine_hint(REFUSAL)
    code, _, text = out.stdout.strip().splitlines()[-1].partition(" ")
    assert int(code) == ZTR.ERROR_NOT_SUPPORTED
    assert "finite bounds" in text and "pyscipopt" in text


@needs_nl_engine
def test_infeasible_rows_under_a_nonconvex_objective(m):
    # x + y <= 1 and x + y >= 3 conflict whatever f: the status says so and
    # the IIS, which leaves the objective out, names the two rows.
    x, y = m.addVar(lb=-INF), m.addVar()
    c1, c2, c3 = m.addConstr(x + y <= 1), m.addConstr(x + y >= 3), m.addConstr(x <= 10)
    m.setPWLObj(x, *TENT)
    m.optimize()
    assert m.Status == ZTR.INFEASIBLE
    m.computeIIS()
    assert [c.IISConstr for c in (c1, c2, c3)] == [1, 1, 0]


@needs_nl_engine
def test_convex_and_nonconvex_terms_together(m):
    # W(x) + |y - 1| with x + y = 3, both free: the convex term goes to the
    # nonlinear engine with the other. On the line the objective is
    # W(x) + |2 - x|, lowest at a breakpoint of either term.
    x, y = m.addVar(lb=-INF), m.addVar(lb=-INF)
    m.addConstr(x + y == 3)
    m.setPWLObj(x, *W)
    m.setPWLObj(y, [0, 1, 2], [1, 0, 1])
    m.optimize()
    want = min(pwl_value(*W, v) + abs(2 - v) for v in W[0] + [2])
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(want, abs=1e-6)
    assert pwl_value(*W, x.X) + abs(y.X - 1) == pytest.approx(want, abs=1e-6)
