"""SOS constraints, piecewise-linear constraints and objectives and the
0-norm on the nonlinear engine, which states them with its own SOS
constraints and needs no bounds. Optima are proved by hand or enumerated
over the pieces."""

import itertools

import numpy as np
import pytest

from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine

pytestmark = needs_nl_engine

INF = float("inf")
# The guard against a search without end counts nodes, which a loaded machine
# reaches no sooner than a quiet one: these models take a few nodes.
NODE_GUARD = 10_000


def solved(md, value, tol=1e-5):
    md.optimize()
    assert md.Status == ZTR.OPTIMAL
    assert md.ObjVal == pytest.approx(value, abs=tol, rel=tol)


# ---- SOS over unbounded variables ------------------------------------------------------


@pytest.mark.parametrize("sostype", [1, 2])
def test_sos_over_unbounded_variables_against_enumeration(m, sostype):
    # max 3a + 2b + 4c with a + b + c <= 10 and a - c <= 4 over members
    # without bounds (rows keep them from below); the SOS picks which
    # members may be nonzero.
    a, b, c = (m.addVar(lb=-INF, ub=INF) for _ in range(3))
    m.addConstr(a + b + c <= 10)
    m.addConstr(a - c <= 4)
    m.addConstr(b >= -3)
    m.addConstr(a >= -2)
    m.addConstr(c >= -1)
    m.addSOS(sostype, [a, b, c], [1, 2, 3])
    m.setObjective(3 * a + 2 * b + 4 * c, ZTR.MAXIMIZE)
    # Enumerate the allowed supports; on each, the LP over the rest is solved by SciPy.
    from scipy.optimize import linprog
    supports = [{0}, {1}, {2}, set()] if sostype == 1 else [{0, 1}, {1, 2}, {0}, {1}, {2}, set()]
    best = -INF
    for sup in supports:
        bounds = [(lo, None) if k in sup else (0, 0) for k, lo in enumerate([-2, -3, -1])]
        res = linprog([-3, -2, -4], A_ub=[[1, 1, 1], [1, 0, -1]], b_ub=[10, 4], bounds=bounds)
        if res.status == 0:
            best = max(best, -res.fun)
    solved(m, best)
    vals = [a.X, b.X, c.X]
    nz = [k for k, v in enumerate(vals) if abs(v) > 1e-6]
    assert len(nz) <= sostype and (sostype == 1 or len(nz) < 2 or nz[1] - nz[0] == 1)


def test_sos_with_an_unbounded_objective(m):
    x, y = m.addVar(), m.addVar()
    m.addSOS(1, [x, y], [1, 2])
    m.setObjective(x + y, ZTR.MAXIMIZE)
    m.optimize()
    assert m.Status in (ZTR.UNBOUNDED, ZTR.INF_OR_UNBD)
    # Points the engine holds at its infinity are no solutions.
    for k in range(m.SolCount):
        m.params.SolutionNumber = k
        assert abs(m.PoolObjVal) < 1e10 and min(x.Xn, y.Xn) == 0


def test_sos_in_a_multi_objective_model(m):
    # Levels: max x + y + z, then max z; SOS1 over the three with x, y, z
    # in [0, 5] and 2x + y + z <= 8: the first level reaches 5 by y or z
    # alone, the second then takes z = 5.
    x, y, z = (m.addVar(ub=5) for _ in range(3))
    m.addConstr(2 * x + y + z <= 8)
    m.addSOS(1, [x, y, z], [1, 2, 3])
    m.ModelSense = ZTR.MAXIMIZE
    m.setObjectiveN(x + y + z, 0, priority=2, abstol=0.0)
    m.setObjectiveN(z - y, 1, priority=1)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert (x.X, y.X, z.X) == pytest.approx((0, 0, 5), abs=1e-6)


# ---- piecewise-linear constraints over an unbounded x -----------------------------------


def pwl_value(xs, ys, at):
    """f through the points, continued along the end segments (no jumps)."""
    if at <= xs[0]:
        return ys[0] + (ys[1] - ys[0]) / (xs[1] - xs[0]) * (at - xs[0])
    if at >= xs[-1]:
        return ys[-1] + (ys[-1] - ys[-2]) / (xs[-1] - xs[-2]) * (at - xs[-1])
    return float(np.interp(at, xs, ys))


W = ([0, 1, 2, 3, 4], [2, 0, 1, 0.5, 3])  # end slopes -2 and 2.5: bounded below


@pytest.mark.parametrize("shift", [0.0, -2.0, 1.5, -3.0, 2.5])
def test_pwl_constraint_over_a_free_x(m, shift):
    # min y + shift * x with y = f(x), x free. Beyond the points f + shift*x
    # has the slopes -2 + shift (left) and 2.5 + shift (right): for shifts
    # in (-2.5, 2) the minimum lies at a breakpoint, else there is none.
    x, y = m.addVar(lb=-INF), m.addVar(lb=-INF)
    m.addGenConstrPWL(x, y, *W)
    m.setObjective(y + shift * x)
    if -2.5 < shift < 2:
        solved(m, min(yk + shift * xk for xk, yk in zip(*W)))
        assert y.X == pytest.approx(pwl_value(*W, x.X), abs=1e-6)
    else:
        m.params.NodeLimit = NODE_GUARD
        m.optimize()
        assert m.Status in (ZTR.UNBOUNDED, ZTR.INF_OR_UNBD)


@pytest.mark.parametrize("sense", [ZTR.MAXIMIZE, ZTR.MINIMIZE])
def test_pwl_tent_over_a_free_x(m, sense):
    # The tent through (0, 0), (1, 1), (2, 0) continues down on both sides:
    # its maximum is the peak, its minimum does not exist.
    x, y = m.addVar(lb=-INF), m.addVar(lb=-INF)
    m.addGenConstrPWL(x, y, [0, 1, 2], [0, 1, 0])
    m.setObjective(y, sense)
    m.params.NodeLimit = NODE_GUARD
    if sense == ZTR.MAXIMIZE:
        solved(m, 1.0)
        assert x.X == pytest.approx(1.0)
    else:
        m.optimize()
        assert m.Status in (ZTR.UNBOUNDED, ZTR.INF_OR_UNBD)


@pytest.mark.parametrize("lo, hi", [(-INF, -5.0), (10.0, INF), (-7.5, -7.5), (6.0, 6.0)])
def test_pwl_constraint_on_its_end_slopes(m, lo, hi):
    # max y with y = f(x) where x must lie beyond the points: the end
    # segments continued give f; over a half-line the best is at its end.
    x, y = m.addVar(lb=lo, ub=hi), m.addVar(lb=-INF)
    m.addGenConstrPWL(x, y, *W)
    m.setObjective(y, ZTR.MINIMIZE)
    at = hi if hi < INF and (lo == -INF or lo == hi) else lo
    solved(m, pwl_value(*W, at))
    assert x.X == pytest.approx(at)


def test_pwl_constraint_with_a_jump(m):
    # f jumps at x = 1 from 1 to 3; y = f(x) takes one side's value there,
    # never one between. max y - 1.5 x over x in [0, 2]: both sides' values
    # at x = 1 (-0.5 and 1.5) and the ends (0 at x = 0, 4 - 3 = 1 at x = 2).
    x, y = m.addVar(lb=-INF), m.addVar(lb=-INF)
    m.addConstr(x <= 2)
    m.addConstr(x >= 0)
    m.addGenConstrPWL(x, y, [0, 1, 1, 2], [0, 1, 3, 4])
    m.setObjective(y - 1.5 * x, ZTR.MAXIMIZE)
    solved(m, 1.5)
    assert (x.X, y.X) == pytest.approx((1, 3), abs=1e-6)
    # y = 2 at x = 1 is not on the graph.
    m.addConstr(y == 2)
    m.optimize()
    assert m.Status == ZTR.INFEASIBLE


def test_pwl_constraint_with_an_integer_argument(m):
    # y = f(x) for an integer x in a model that already needs the engine;
    # minimise y + (x - 2.6)^2 over x in -10..10 by enumeration.
    x = m.addVar(lb=-10, ub=10, vtype="I")
    y = m.addVar(lb=-INF)
    m.addGenConstrPWL(x, y, *W)
    m.setObjective(y + (x - 2.6) * (x - 2.6))
    best = min(pwl_value(*W, k) + (k - 2.6) ** 2 for k in range(-10, 11))
    solved(m, best)


def test_pwl_objective_over_a_free_x_in_a_nonlinear_model(m):
    # The model needs the engine (a quadratic row); the non-convex
    # piecewise-linear objective over a free x goes with it.
    x, t = m.addVar(lb=-INF), m.addVar(lb=-INF)
    m.addQConstr(t * t <= 1)
    m.setObjective(t)
    m.setPWLObj(x, *W)
    solved(m, -1.0 + 0.0)
    assert x.X == pytest.approx(1.0, abs=1e-6)


# ---- the 0-norm -------------------------------------------------------------------------


@pytest.mark.parametrize("sense, best", [(ZTR.MINIMIZE, 2), (ZTR.MAXIMIZE, 3)])
def test_zero_norm_over_free_variables(m, sense, best):
    # x0 + x1 + x2 = 3 and x0 - x1 = 1 leave the line (1 + t, t, 2 - 2t):
    # two nonzero members at t = 0, -1 or 1, three elsewhere.
    xs = [m.addVar(lb=-INF) for _ in range(3)]
    r = m.addVar(lb=-INF)
    m.addConstr(xs[0] + xs[1] + xs[2] == 3)
    m.addConstr(xs[0] - xs[1] == 1)
    m.addGenConstrNorm(r, xs, 0.0)
    m.setObjective(r, sense)
    solved(m, best)
    assert sum(abs(v.X) > 1e-6 for v in xs) == best


def test_zero_norm_counts_no_zero_member(m):
    # Rows force x0 = x1 = 0; only x2 may be nonzero, so the largest count is 1.
    xs = [m.addVar(lb=-INF) for _ in range(3)]
    r = m.addVar()
    m.addConstr(xs[0] + xs[1] == 0)
    m.addConstr(xs[0] - xs[1] == 0)
    m.addConstr(xs[2] <= 5)
    m.addGenConstrNorm(r, xs, 0.0)
    m.setObjective(r, ZTR.MAXIMIZE)
    solved(m, 1.0)
    assert abs(xs[2].X) > 1e-6


def test_zero_norm_of_integers(m):
    # Integers in -3..3 with x0 + 2 x1 + 3 x2 = 7: fewest and most nonzero by enumeration.
    xs = [m.addVar(lb=-INF, vtype="I") for _ in range(3)]
    r = m.addVar()
    for v in xs:
        m.addConstr(v <= 3)
        m.addConstr(v >= -3)
    m.addConstr(xs[0] + 2 * xs[1] + 3 * xs[2] == 7)
    m.addGenConstrNorm(r, xs, 0)
    pts = [p for p in itertools.product(range(-3, 4), repeat=3) if p[0] + 2 * p[1] + 3 * p[2] == 7]
    nz = [sum(v != 0 for v in p) for p in pts]
    m.setObjective(r)
    solved(m, min(nz))
    m.setObjective(r, ZTR.MAXIMIZE)
    solved(m, max(nz))


@pytest.mark.parametrize("bound", [1.0, 10.0, 5000.0])
@pytest.mark.parametrize("fixed, sense, want", [(0.0, ZTR.MAXIMIZE, 0.0), (3e-4, ZTR.MINIMIZE, 1.0),
                                                 (-0.5, ZTR.MINIMIZE, 1.0)])
def test_zero_norm_of_bounded_continuous_member(m, bound, fixed, sense, want):
    # A continuous member held at a value by a row: counted exactly when
    # that value is not zero, whatever its bounds (a binary within the
    # integrality tolerance of 1 must not count an x at 0).
    x = m.addVar(lb=-bound, ub=bound)
    r = m.addVar()
    m.addConstr(x == fixed)
    m.addGenConstrNorm(r, [x], 0.0)
    m.setObjective(r, sense)
    solved(m, want)


# ---- SOS sets over a column and the results of its functions ----------------------------


PWL_POINTS = ([-3, -1, 0], [1, 0, 2])


def pwl_at(t):
    xs, ys = PWL_POINTS
    k = max(i for i in range(len(xs) - 1) if xs[i] <= t)
    return ys[k] + (ys[k + 1] - ys[k]) * (t - xs[k]) / (xs[k + 1] - xs[k])


def sos2_holds(vals):
    nz = [k for k, v in enumerate(vals) if abs(v) > 1e-9]
    return len(nz) <= 1 or (len(nz) == 2 and nz[1] == nz[0] + 1)


@pytest.mark.parametrize("sense", [ZTR.MINIMIZE, ZTR.MAXIMIZE])
@pytest.mark.parametrize("target", range(4))
def test_sos2_over_a_column_its_copy_its_abs_and_a_pwl_of_it(m, target, sense):
    # x1 = x0, x2 = |x1|, x3 = pwl(x1), SOS2(x1, x2, x3, x0), x0 integer in
    # [-3, 0], with default settings: an SOS set over a column and results
    # of its functions, on which the engine's symmetry detection ended the
    # process. Enumerated over x0.
    x0 = m.addVar(lb=-3, ub=0, vtype=ZTR.INTEGER)
    x1, x2, x3 = (m.addVar(lb=-INF) for _ in range(3))
    cols = [x0, x1, x2, x3]
    m.addConstr(x1 == x0)
    m.addGenConstrAbs(x2, x1)
    m.addGenConstrPWL(x1, x3, *PWL_POINTS)
    m.addSOS(ZTR.SOS_TYPE2, [x1, x2, x3, x0], [1, 2, 3, 4])
    m.setObjective(1.0 * cols[target], sense)
    points = [(v, v, abs(v), pwl_at(v)) for v in range(-3, 1)]
    feasible = [p for p in points if sos2_holds([p[1], p[2], p[3], p[0]])]
    want = (min if sense == ZTR.MINIMIZE else max)(p[target] for p in feasible)
    solved(m, want)
    got = [v.X for v in cols]
    assert sos2_holds([got[1], got[2], got[3], got[0]])
    assert got == pytest.approx(next(p for p in feasible if p[target] == want), abs=1e-6)
