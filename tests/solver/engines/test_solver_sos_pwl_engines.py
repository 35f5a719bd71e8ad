"""SOS and piecewise-linear constraints read the same on both engines (a
quadratic row on a column of its own sends a model to the nonlinear
engine): SOS members ordered by weight, ties in the given order, and
piecewise-linear graphs with jumps, runs of equal x and vertical ends.
Optima are enumerated."""

import random

import pytest
from scipy.optimize import linprog

from ruzadeze._model import Model
from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine

ENGINES = ["linear", pytest.param("nonlinear", marks=needs_nl_engine)]
INF = float("inf")


def to_engine(md, engine):
    if engine == "nonlinear":
        t = md.addVar(ub=1)
        md.addQConstr(t * t <= 1)


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("weights", [[3, 1, 2], [1, 3, 2], [2, 2, 1], [-1, 5, 0], [4, 4, 4]])
@pytest.mark.parametrize("sostype", [1, 2])
def test_sos_members_follow_their_weights(m, engine, weights, sostype):
    # max 3a + 1b + 2c over [0, 1]^3: which members may be nonzero together
    # (neighbours in weight order, ties kept in the given order) decides the optimum.
    xs = [m.addVar(ub=1) for _ in range(3)]
    to_engine(m, engine)
    m.addSOS(sostype, xs, weights)
    c = [3, 1, 2]
    m.setObjective(sum(ck * x for ck, x in zip(c, xs)), ZTR.MAXIMIZE)
    m.optimize()
    order = sorted(range(3), key=lambda k: weights[k])
    supports = [{k} for k in order] if sostype == 1 else [{order[0], order[1]}, {order[1], order[2]}]
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(max(sum(c[k] for k in s) for s in supports))
    nz = {k for k, x in enumerate(xs) if abs(x.X) > 1e-6}
    assert any(nz <= s for s in supports)


def sos_reference(lbs, ubs, rows, obj, sostype=1):
    """max obj.x over the rows A x <= b, with at most one member nonzero
    (SOS1) or two neighbours (SOS2, in the given order): the best of the
    LPs with the other members fixed at 0 (SciPy); None when none has a
    point."""
    n = len(lbs)
    supports = [{i} for i in range(n)] if sostype == 1 else [{i, i + 1} for i in range(n - 1)]
    best = None
    for support in supports:
        if any(not lbs[k] <= 0.0 <= ubs[k] for k in range(n) if k not in support):
            continue  # a member outside the support cannot be 0
        bounds = [(lbs[k], ubs[k]) if k in support else (0.0, 0.0) for k in range(n)]
        r = linprog([-c for c in obj], A_ub=[a for a, _ in rows], b_ub=[b for _, b in rows], bounds=bounds)
        if r.status == 0:
            best = -r.fun if best is None else max(best, -r.fun)
    return best


# Members whose ranges hold zero inside: the nonlinear engine's own SOS1
# sets cut off the optimum of each of these (1.42 where 5 is right in the
# first), and the linear engine hands sets over members without a bound to it.
@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("lbs, ubs, rows, obj", [
    ([-2.5, -2.5], [INF, INF], [([1, 3], 1.6)], [-2, 2]),
    ([-2.5, -2.5], [10, 10], [([1, 3], 1.6)], [-2, 2]),
    ([-2.5, -1.0], [1.5, 2.0], [([-1, 2], 3.0), ([3, -1], 1.0)], [-1, -3]),
    ([-1.0, -1.0], [10.0, 2.0], [([1, -3], 3.0), ([3, -1], 1.0)], [-2, -2]),
    ([-1.0, -3.0, 0.0], [2.0, 2.0, 4.0], [([1, -3, 1], 1.0), ([2, 2, 0], 2.0)], [-3, -1, 0.5]),
])
def test_sos1_members_whose_ranges_hold_zero(m, engine, lbs, ubs, rows, obj):
    xs = [m.addVar(lb=lo, ub=hi) for lo, hi in zip(lbs, ubs)]
    to_engine(m, engine)
    for a, b in rows:
        m.addConstr(sum(ak * x for ak, x in zip(a, xs)) <= b)
    m.addSOS(1, xs, list(range(1, len(xs) + 1)))
    m.setObjective(sum(c * x for c, x in zip(obj, xs)), ZTR.MAXIMIZE)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(sos_reference(lbs, ubs, rows, obj), abs=1e-5)
    assert sum(abs(x.X) > 1e-5 for x in xs) <= 1


# Seeded random sets of two to four members with bounds on either side of
# zero or around it, beside one or two rows; each optimum (or infeasibility)
# checked against the LPs of every support.
@pytest.mark.long
@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("sostype", [1, 2])
def test_random_sos_sets_match_their_supports(engine, sostype):
    rng = random.Random(3 + sostype)
    for trial in range(100):
        n = rng.randint(2, 4)
        lbs = [rng.choice([-3.0, -2.5, -1.0, 0.0, 0.5]) for _ in range(n)]
        ubs = [lb + rng.choice([0.0, 1.5, 2.0, 4.0, 10.0]) for lb in lbs]
        rows = [([rng.randint(-3, 3) for _ in range(n)], float(rng.randint(-2, 3))) for _ in range(rng.randint(1, 2))]
        obj = [rng.randint(-3, 3) for _ in range(n)]
        with Model() as m:
            m.Params.OutputFlag = 0
            to_engine(m, engine)
            xs = [m.addVar(lb=lo, ub=hi) for lo, hi in zip(lbs, ubs)]
            for a, b in rows:
                m.addConstr(sum(ak * x for ak, x in zip(a, xs)) <= b)
            m.addSOS(sostype, xs, list(range(1, n + 1)))
            m.setObjective(sum(c * x for c, x in zip(obj, xs)), ZTR.MAXIMIZE)
            m.optimize()
            want = sos_reference(lbs, ubs, rows, obj, sostype)
            case = (trial, lbs, ubs, rows, obj)
            if want is None:
                assert m.Status in (ZTR.INFEASIBLE, ZTR.INF_OR_UNBD), case
            else:
                assert m.Status == ZTR.OPTIMAL, case
                assert m.ObjVal == pytest.approx(want, abs=1e-5), case


def graph_points(X, Y, lo, hi):
    """Candidate optima (x, f(x)) of a linear function over the graph of f
    restricted to [lo, hi]: the ends of its pieces. Beyond the points f
    goes on along the end segments, flat next to a vertical end; at a run
    of equal x only the first and last values count."""
    slope = lambda a, b: (Y[b] - Y[a]) / (X[b] - X[a]) if X[b] > X[a] else 0.0
    left, right = slope(0, 1), slope(-2, -1)
    pieces = [(X[0] - 1e6, Y[0] - 1e6 * left, X[0], Y[0]), (X[-1], Y[-1], X[-1] + 1e6, Y[-1] + 1e6 * right)]
    pieces += [(X[k], Y[k], X[k + 1], Y[k + 1]) for k in range(len(X) - 1) if X[k + 1] > X[k]]
    out = []
    for a, fa, b, fb in pieces:
        for t in (a, b, lo, hi):
            if a <= t <= b and lo <= t <= hi:
                out.append((t, fa if b == a else fa + (fb - fa) * (t - a) / (b - a)))
    return out


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("X, Y", [
    ([0, 0, 1], [0, 1, 2]),              # vertical first segment
    ([0, 1, 2, 2], [0, 2, 1, 4]),        # vertical last segment
    ([0, 1, 1, 1, 2], [0, 1, 5, 3, 2]),  # three points at one x: the middle one is off the graph
    ([1, 1], [0, 2]),                    # only a jump
    ([-1, 0, 0, 2], [3, 1, -1, 1]),
])
@pytest.mark.parametrize("lo, hi", [(-3, 3), (-3, -2), (2.5, 4), (1, 1)])
@pytest.mark.parametrize("c", [-2, 0.5])
def test_pwl_constraint_graphs_against_enumeration(m, engine, X, Y, lo, hi, c):
    x, y = m.addVar(lb=lo, ub=hi), m.addVar(lb=-INF)
    to_engine(m, engine)
    m.addGenConstrPWL(x, y, X, Y)
    pts = graph_points(X, Y, lo, hi)
    for sense, pick in [(ZTR.MINIMIZE, min), (ZTR.MAXIMIZE, max)]:
        m.setObjective(y + c * x, sense)
        m.optimize()
        assert m.Status == ZTR.OPTIMAL
        assert m.ObjVal == pytest.approx(pick(f + c * t for t, f in pts), abs=1e-6)
        assert any(abs(x.X - t) < 1e-6 and abs(y.X - f) < 1e-6 for t, f in graph_points(X, Y, x.X, x.X))


# A convex quadratic objective over continuous columns beside constraints
# the linear engine states with binaries: min x^2 + y + r, x + y >= 1, x in
# [-1, 2], y in [0, 3], r in [-10, 10]. Each was refused ("Quadratic
# objectives with integer variables are not supported"). Optima in closed
# form: SOS1 leaves x = 0, y = 1 or y = 0, x = 1, with r at -10 (-9); r = |x|
# (abs, or the PWL through (-1, 1), (0, 0), (2, 2)) is least at x = 0, y = 1
# (1); r = max(x, y) at x = y = 0.5 (1.25).
@needs_nl_engine
@pytest.mark.parametrize("kind, best", [("sos1", -9.0), ("abs", 1.0), ("max", 1.25), ("pwl", 1.0)])
def test_quadratic_objective_beside_formulated_constraints(m, kind, best):
    x, y, r = m.addVar(lb=-1, ub=2), m.addVar(ub=3), m.addVar(lb=-10, ub=10)
    m.addConstr(x + y >= 1)
    if kind == "sos1":
        m.addSOS(1, [x, y], [1, 2])
    elif kind == "abs":
        m.addGenConstrAbs(r, x)
    elif kind == "max":
        m.addGenConstrMax(r, [x, y])
    else:
        m.addGenConstrPWL(x, r, [-1, 0, 2], [1, 0, 2])
    m.setObjective(x * x + y + r, ZTR.MINIMIZE)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(best, abs=1e-5)


def _sos2_beside_a_max(m):
    # max 2 x0 - x1, x0 - x1 - 2 x2 = 0.2, x0 free, x1 <= -4, x2 >= 0, SOS2
    # in the order x2, x1, x0, beside a max over x2 and x1: along x2 -> inf
    # with x1 = -0.2 - 2 x2 (x0 = 0) the objective is 0.2 + 2 x2.
    x0, x1, x2 = m.addVar(lb=-INF), m.addVar(lb=-INF, ub=-4), m.addVar()
    m.addConstr(x0 - x1 - 2 * x2 == 0.2)
    m.addGenConstrMax(m.addVar(lb=-INF), [x2, x1])
    m.addSOS(2, [x0, x2, x1], [5, -2, 0])
    m.setObjective(2 * x0 - x1, ZTR.MAXIMIZE)


def _max_beside_a_nonconvex_objective(m):
    # max 3 x0 + x1 + x2 + 2 x3 - 2 r - 2 x0 x2 - x0 x3 with r = max(x3, 1),
    # x0 integer in [-1, 2], x1 fixed at 1, x2 in [-0.5, 3.5], x3 free, x4
    # unused: at x0 = -1 the objective is 3 x2 + 3 x3 - 2 max(x3, 1) - 2,
    # without end as x3 grows. (Without x1 and x4 it was answered at once.)
    x0, x1, x2 = m.addVar(lb=-1, ub=2, vtype="I"), m.addVar(lb=1, ub=1), m.addVar(lb=-0.5, ub=3.5)
    x3, _, r = m.addVar(lb=-INF), m.addVar(ub=1.75), m.addVar(lb=-INF)
    m.addGenConstrMax(r, [x3], constant=1.0)
    m.setObjective(3 * x0 + x1 + x2 + 2 * x3 - 2 * r - 2 * x0 * x2 - x0 * x3, ZTR.MAXIMIZE)


def _max_of_a_free_operand(m):
    # min -2 r, r = max(x2, x1, x0), x0 in [1.5, 7.75], x1 in [0, 4.5], x2 >= -1:
    # r grows with x2 without end.
    x0, x1, x2, r = m.addVar(lb=1.5, ub=7.75), m.addVar(ub=4.5), m.addVar(lb=-1), m.addVar(lb=-INF)
    m.addGenConstrMax(r, [x2, x1, x0])
    m.setObjective(-2 * r)


def _product_beside_sos2(m):
    # max x0 x2, x0 integer in [-1, 3], x2 >= 0.5, SOS2 over (x1, x0, x2, x3)
    # in weight order, x1 = 0: x0 = 3 and x2 may grow together.
    x0, x1, x2, x3 = m.addVar(lb=-1, ub=3, vtype="I"), m.addVar(ub=0), m.addVar(lb=0.5), m.addVar(lb=-INF, ub=2.75)
    m.addSOS(2, [x0, x2, x1, x3], [2, 2, 1, 2])
    m.setObjective(x0 * x2, ZTR.MAXIMIZE)


def _product_beside_a_pwl(m):
    # max 3 x1 - x1 y, x1 integer <= 4.4, y = PWL(x2) through (-2, -3),
    # (-1, 3), (2, 0) over a free x2: at x1 = 1, y falls without end.
    x1, x2, y = m.addVar(lb=-INF, vtype="I"), m.addVar(lb=-INF), m.addVar(lb=-INF)
    m.addConstr(x1 <= 4.4)
    m.addGenConstrPWL(x2, y, [-2, -1, 2], [-3, 3, 0])
    m.setObjective(3 * x1 - x1 * y, ZTR.MAXIMIZE)


# The engine's search of each found ever better points and no bound (the
# first two), or solved its LP at one node without end (the others),
# until any limit.
@needs_nl_engine
@pytest.mark.parametrize("engine", ["linear", "nonlinear"])
@pytest.mark.parametrize("build", [_sos2_beside_a_max, _max_beside_a_nonconvex_objective, _max_of_a_free_operand,
                                   _product_beside_sos2, _product_beside_a_pwl],
                         ids=["sos2", "nonconvex", "max-free", "product-sos2", "product-pwl"])
def test_unbounded_models_whose_search_finds_no_bound(m, engine, build):
    m.setParam("NonlinearEngine", 1 if engine == "nonlinear" else 0)
    # The guard against a search without end counts nodes: the slowest of
    # these takes about 200.
    m.setParam("NodeLimit", 5000)
    build(m)
    m.optimize()
    assert m.Status == ZTR.UNBOUNDED
