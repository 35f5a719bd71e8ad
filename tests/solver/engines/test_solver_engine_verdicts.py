"""Verdicts of both engines checked against independent references
(scipy.optimize.milp/linprog): small LP/MILP models with free, fixed,
infinite and fractional integer bounds, where an engine once called a
model infeasible or optimal wrongly; range rows with ends the engines take
as infinite, solved and read back from files; the gap and the node limit
on the nonlinear engine; and a seeded random sweep of LP/MILP models."""

import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, linprog, milp

import ruzadeze
from ruzadeze._core import LinExpr
from ruzadeze._model import Model
from ruzadeze._ztr import ZTR
from support.engines import ENGINES, needs_nl_engine

INF = float("inf")


def new_model(engine):
    m = Model()
    m.params.OutputFlag = 0
    m.params.NonlinearEngine = engine
    # A search without end fails the test (at the node limit) instead of
    # hanging it: these take a few nodes.
    m.params.NodeLimit = 5000
    return m


def infinite_beyond(values):
    """Values at or beyond 1e20 in magnitude as infinities, as the engines
    read them."""
    return [INF if v >= 1e20 else -INF if v <= -1e20 else v for v in values]


def reference(c, A, rlo, rhi, lb, ub, integer):
    """(status, objective) of min c'x by SciPy: 0 optimal, 2 infeasible,
    3 unbounded. Integer bounds are rounded inward first (the same model;
    a bound within 1e-6 of an integer counts as that integer): SciPy's HiGHS
    gets some fractional ones wrong."""
    rlo, rhi, lb, ub = (infinite_beyond(v) for v in (rlo, rhi, lb, ub))
    cons = [LinearConstraint(np.asarray(A, dtype=float), rlo, rhi)] if len(A) else []
    integrality = np.asarray(integer, dtype=int)
    lb = [np.ceil(v - 1e-6) if i else v for v, i in zip(lb, integer)]
    ub = [np.floor(v + 1e-6) if i else v for v, i in zip(ub, integer)]
    res = milp(np.asarray(c, dtype=float), constraints=cons, bounds=Bounds(lb, ub), integrality=integrality)
    if res.status == 0 and any(integer):
        # A feasible model whose relaxation is unbounded is unbounded; a
        # relaxation SciPy calls infeasible beside an integer point (its
        # HiGHS has been seen to) leaves no verdict.
        relax = milp(np.asarray(c, dtype=float), constraints=cons, bounds=Bounds(lb, ub))
        if relax.status != 0:
            return (3, None) if relax.status == 3 else (-1, None)
    if res.status != 4:
        return res.status, res.fun
    # Infeasible or unbounded: a feasible model (found with a zero
    # objective) whose relaxation is unbounded is unbounded (rational data).
    feas = milp(np.zeros(len(c)), constraints=cons, bounds=Bounds(lb, ub), integrality=integrality)
    if feas.status == 2:
        return 2, None
    relax = milp(np.asarray(c, dtype=float), constraints=cons, bounds=Bounds(lb, ub))
    return (3, None) if feas.status == 0 and relax.status in (3, 4) else (res.status, None)


def solve(engine, c, A, rlo, rhi, lb, ub, integer, mode=None):
    """Solves the model; with an update mode, rows with two sides go in by
    addRange (in that mode), else as two rows."""
    m = new_model(engine)
    if mode is not None:
        m.params.UpdateMode = mode
    x = [m.addVar(lb=-1e100 if l == -INF else l, ub=1e100 if u == INF else u, vtype="I" if i else "C")
         for l, u, i in zip(lb, ub, integer)]
    m.update()
    for row, lo, hi in zip(A, rlo, rhi):
        # A row without terms is still a row (a plain number would compare to a bool).
        e = sum((a * v for a, v in zip(row, x) if a), LinExpr())
        if lo == hi:
            m.addConstr(e == lo)
        elif mode is not None and lo > -INF and hi < INF:
            m.addRange(e, lo, hi)
        else:
            if lo > -INF:
                m.addConstr(e >= lo)
            if hi < INF:
                m.addConstr(e <= hi)
    m.setObjective(sum(a * v for a, v in zip(c, x)))
    m.optimize()
    return m, x


def check_against_reference(m, x, c, A, rlo, rhi, lb, ub, integer):
    status, fun = reference(c, A, rlo, rhi, lb, ub, integer)
    if status == 0:
        assert m.Status == ZTR.OPTIMAL and m.SolCount >= 1
        assert m.ObjVal == pytest.approx(fun, abs=1e-6, rel=1e-6)
        xv = np.array([v.X for v in x])
        lb, ub, rlo, rhi = (infinite_beyond(v) for v in (lb, ub, rlo, rhi))
        assert np.all(xv >= np.asarray(lb) - 1e-6) and np.all(xv <= np.asarray(ub) + 1e-6)
        for j, i in enumerate(integer):
            if i:
                assert abs(xv[j] - round(xv[j])) <= 1e-5
        if len(A):
            act = np.asarray(A, dtype=float) @ xv
            assert np.all(act >= np.asarray(rlo) - 1e-6) and np.all(act <= np.asarray(rhi) + 1e-6)
    elif status == 2:
        assert m.Status in (ZTR.INFEASIBLE, ZTR.INF_OR_UNBD) and m.SolCount == 0
    elif status == 3:
        assert m.Status in (ZTR.UNBOUNDED, ZTR.INF_OR_UNBD)
    else:
        pytest.skip(f"SciPy gave no verdict ({status})")
    if m.Status == ZTR.OPTIMAL:
        assert m.SolCount >= 1


# (c, A, rlo, rhi, lb, ub, integer): min c'x over rlo <= Ax <= rhi, lb <= x <= ub.
CASES = {
    # Unbounded (x -> -inf along -y - z), once called infeasible by presolve.
    "unbounded-free-columns": ([1, 0, 0], [[-1, -1, -1]], [0], [1], [-INF] * 3, [INF] * 3, [0, 0, 0]),
    # max x, x integer in [0, 1.5]: 1.
    "fractional-upper-bound": ([-1], [], [], [], [0], [1.5], [1]),
    # An integer column with fractional bounds beside two rows.
    "fractional-bounds-two-rows": ([-1, -1], [[1, 1], [1, -1]], [-INF, -0.5], [3.7, 0.5], [0.5, -INF], [2.5, INF],
                                   [1, 0]),
    # No integer in [0.2, 0.8]: infeasible.
    "no-integer-in-bounds": ([1], [], [], [], [0.2], [0.8], [1]),
    # Integer x <= -2.2 beside a row: 15 at x = -3 (once 18, a point
    # worse than the optimum, called optimal).
    "fractional-bound-wrong-optimum": ([-3, -2], [[-3, 3]], [-1], [INF], [-INF, -3], [-2.2, -3], [1, 1]),
    # Integer columns in [0.5, 1.5] and [-1.5, 0.8] beside two rows: optimal
    # (once called infeasible).
    "fractional-bounds-feasible": ([1, 2, 3, -2], [[-2, 0, 2, 0], [0, -3, 1, 0]], [0, -2], [0, INF],
                                   [0.5, -2, 1, -1.5], [1.5, 2, 2, 0.8], [1, 0, 0, 1]),
    # Unbounded along free columns beside one range row (once called
    # infeasible).
    "unbounded-mixed-integer": ([0, -2, -2, 3, -1, -2], [[-2, 3, -2, 2, 0, 1]], [-20], [-17],
                                [-4, -INF, 0, -INF, -4, -INF], [INF, INF, 1, -2, -4, INF], [1, 1, 1, 0, 1, 0]),
    # A fixed integer column at a value within the tolerance of an integer.
    "fixed-near-integer": ([1, -1], [[1, 1]], [-INF], [5], [2.0000000001, 0], [2.0000000001, INF], [1, 1]),
    # An integer column fixed 1e-6 below 1 beside two rows: 6 at (1, 1, -3)
    # (the nonlinear engine, handed the bounds as they are, once answered
    # optimal -250001 here, and searched without end on a neighbour).
    # Unbounded along integer columns without bounds (x, y -> inf with
    # y = 1.5 x): the nonlinear engine searched until any limit.
    "unbounded-integer-ray": ([-2, 1, -3], [[-1.5, -1.5, 1]], [-4], [-4], [-3, -INF, -INF], [-1.7, INF, INF],
                              [0, 1, 1]),
    # Unbounded LP over bounds written as 1e20 to 1e30 (infinite to the
    # engines): the nonlinear engine searched until any limit without a
    # point (its recession check once read such bounds as finite).
    "unbounded-lp-huge-bounds": ([-2, -1, 2, -3, 3, -2, -2],
                                 [[1, -2, -2, -3, 2, -3, -2], [-1, -3, -1, 0, -3, 3, 2], [-2, -1, 3, 2, -2, 3, 1]],
                                 [6, -1, -4], [6, 0, -1], [-1e21, 1, -0.3, -1e30, -1e30, -INF, -1e21],
                                 [1e100, 3.5, 1e20, INF, 0.5000001, 0.5000001, 1e100], [0] * 7),
    # Unbounded MILP (a point exists) that the nonlinear engine once called
    # infeasible.
    "unbounded-milp-called-infeasible": ([1, -1, -2, -2, 3, 1, -3],
                                         [[2, 1, 2, 0, -3, 0, 3], [-2, -3, 1, 2, 2, -2, 3], [-3, -2, -2, -2, -2, -3, 0],
                                          [2, -1, 2, -3, 2, 1, -3]],
                                         [-6, 33, -10, -1e20], [INF, 33, -6, -3],
                                         [-1e20, -1e21, 1.3, -INF, -1e21, -3.7, -3.7],
                                         [1e30, 1.0000001, 1e20, INF, 1.6, 1e30, 1e20], [0, 0, 1, 1, 1, 1, 1]),
    # Optimal 15.75000375; the nonlinear engine's presolve, with its
    # tolerance relative to its own rows, once let a point break the row
    # -x0 + x1 + 3 x2 + x3 >= -1 by 3e-6 and answered 15.500003.
    "row-broken-beyond-tolerance": ([-1, 0, -3, 0, 0, 2],
                                    [[-1, 3, -1, -1, 1, 1], [3, 1, 0, -2, -1, -2], [-1, 1, 3, 1, 0, 0],
                                     [1, 1, -2, 3, -1, -3]],
                                    [15.000001, -25, -1, -2.999998], [18.000001, -22, INF, -0.999998],
                                    [-1e20, -2, -3.000001, -1e100, -1e21, 0], [1e20, INF, -3.000001, 1e30, 4.5, 1e30],
                                    [0, 0, 0, 1, 1, 1]),
    "fixed-just-below-integer": ([1, -1, -2], [[-2, 3, 3], [-2, 3, -3]], [-INF, 9], [1, INF],
                                 [0.999999, -INF, -INF], [0.999999, 1.6, INF], [1, 1, 1]),
    # With x2 = -4 the rows need x1 >= 7 - 2 x0 >= 5 and x1 <= 12 x0 - 15 <=
    # -3: infeasible; SCIP's presolve called it unbounded.
    "unbounded-claim-without-a-point": ([2, 1, -1, -2], [[3, -2, -3, 3], [2, 1, 3, -2]], [3, -1], [6, INF],
                                        [-2, -3.5, -4, -2], [1, INF, -4, INF], [0, 1, 1, 0]),
}


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("name", CASES)
def test_small_models_match_the_reference(engine, name):
    data = CASES[name]
    m, x = solve(engine, *data)
    check_against_reference(m, x, *data)
    m.dispose()


# Ends of addRange at or beyond 1e20 are infinite to the engines; with a
# slack column (update mode 1) the engines were once handed a right-hand
# side of -1e21 (refused, or read as infeasible), and without one the upper
# end came back from -1e21 + (3 + 1e21) as 0 (a wrong optimum).
RANGE_ENDS = [(-1e21, 3.0), (-1e20, 3.0), (-1e100, 1e100), (-1e22, 1e22), (-3.0, 1e21), (-1e30, 3.0), (-3.0, 3.0)]


def read_back(m, engine, tmp_path):
    """The model `m` written as an LP and an MPS file and read back, each
    solved on `engine`: (extension, status, objective or None) per file."""
    out = []
    for ext in ("lp", "mps"):
        path = tmp_path / f"m.{ext}"
        m.write(str(path))
        back = ruzadeze.read(str(path))
        back.params.OutputFlag = 0
        back.params.NonlinearEngine = engine
        back.optimize()
        out.append((ext, back.Status, back.ObjVal if back.SolCount else None))
        back.dispose()
    return out


def range_reference(lo, hi):
    """max x + 2y over x, y in [-10, 10] and lo <= x + y <= hi, by SciPy,
    ends at or beyond 1e20 taken as infinite."""
    lo = None if lo <= -1e20 else lo
    hi = None if hi >= 1e20 else hi
    a_ub, b_ub = [], []
    if hi is not None:
        a_ub.append([1, 1])
        b_ub.append(hi)
    if lo is not None:
        a_ub.append([-1, -1])
        b_ub.append(-lo)
    res = linprog([-1, -2], A_ub=a_ub or None, b_ub=b_ub or None, bounds=[(-10, 10)] * 2)
    assert res.status == 0
    return -res.fun


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("mode", [0, 1])
@pytest.mark.parametrize("ends", RANGE_ENDS, ids=str)
def test_range_rows_with_ends_at_infinity_match_the_reference(engine, mode, ends, tmp_path):
    lo, hi = ends
    m = new_model(engine)
    m.params.UpdateMode = mode
    x = m.addVar(lb=-10, ub=10)
    y = m.addVar(lb=-10, ub=10)
    m.update()
    m.addRange(x + y, lo, hi)
    m.setObjective(x + 2 * y, ZTR.MAXIMIZE)
    m.optimize()
    want = range_reference(lo, hi)
    assert m.Status == ZTR.OPTIMAL and m.ObjVal == pytest.approx(want)
    assert x.X + y.X <= (hi if hi < 1e20 else INF) + 1e-6
    for ext, status, obj in read_back(m, engine, tmp_path):
        assert status == ZTR.OPTIMAL and obj == pytest.approx(want), ext
    m.dispose()


# A range with both ends infinite to the engines has a free slack, with its
# column (update mode 1) or without it (update mode 0, where it was once
# kept as a `<` row at the upper end, which a new right-hand side then
# bound): its row stays free whatever its sense and right-hand side.
@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("mode", [0, 1])
@pytest.mark.parametrize("ends", [(-1e100, 1e100), (-1e22, 1e21)], ids=str)
@pytest.mark.parametrize("change", [("RHS", 5.0), ("Sense", "<"), ("Sense", ">")], ids=str)
def test_a_free_range_stays_free_after_its_row_changes(engine, mode, ends, change, tmp_path):
    m = new_model(engine)
    m.params.UpdateMode = mode
    x = m.addVar(lb=-10, ub=10)
    y = m.addVar(lb=-10, ub=10)
    m.update()
    c = m.addRange(x + y, *ends)
    m.setObjective(x + 2 * y, ZTR.MAXIMIZE)
    m.update()
    assert (c.Sense, c.RHS) == ("=", 0.0)
    setattr(c, *change)
    if change[0] == "Sense":
        c.RHS = 7.0
    m.optimize()
    want = range_reference(-INF, INF)
    assert m.Status == ZTR.OPTIMAL and m.ObjVal == pytest.approx(want)
    for ext, status, obj in read_back(m, engine, tmp_path):
        assert status == ZTR.OPTIMAL and obj == pytest.approx(want), ext
    for derived in (m.relax(), m.presolve()):
        derived.params.OutputFlag = 0
        derived.optimize()
        assert derived.Status == ZTR.OPTIMAL and derived.ObjVal == pytest.approx(want)
        derived.dispose()
    m.dispose()


# Rows, bounds and MAX/MIN constants that ask for a value at or beyond
# 1e20, the engines' infinity, on the side where they bind: HiGHS refused
# the model ("The engine refused the model") where SCIP answered, the
# files written could not be read back (the engine's reader refuses such an
# end), and the LP file dropped a MAX constant at +infinity. Each is
# INFEASIBLE when its bounds keep it below 1e20 (SciPy's largest value of
# the row or column over the bounds is the reference) and INF_OR_UNBD
# otherwise (a point there may exist, but no engine holds it), on both
# engines and read back from either file.
def _row_eq(m, x, y):
    m.addConstr(x + y == 1e21)


def _row_ge(m, x, y):
    m.addConstr(x + 2 * y >= 1e30)


def _row_le(m, x, y):
    m.addConstr(x - y <= -1e21)


def _row_free_side(m, x, y):
    m.addConstr(x - 3 * y == 1e21)
    x.UB = INF


def _column_lb(m, x, y):
    x.LB, x.UB = 1e21, INF


def _column_ub_binary(m, x, y):
    y.VType, y.UB = "B", -1e20


def _max_at_infinity(m, x, y):
    r = m.addVar(lb=-INF, ub=INF)
    m.addGenConstrMax(r, [x, y], constant=INF)


def _max_at_infinity_bounded(m, x, y):
    r = m.addVar(lb=-INF, ub=50)
    m.addGenConstrMax(r, [x], constant=1e20)


def _min_at_infinity(m, x, y):
    r = m.addVar(lb=-INF, ub=INF)
    m.addGenConstrMin(r, [x, y], constant=-INF)


def _largest(c, lb, ub):
    """max c'x over the box lb <= x <= ub, by SciPy (inf when unbounded)."""
    res = linprog(-np.asarray(c, dtype=float), bounds=list(zip(lb, ub)))
    return INF if res.status == 3 else -res.fun


BEYOND_INFINITY = [
    (_row_eq, lambda: _largest([1, 1], [0, 0], [10, 10]), 1e21),
    (_row_ge, lambda: _largest([1, 2], [0, 0], [10, 10]), 1e30),
    (_row_le, lambda: _largest([-1, 1], [0, 0], [10, 10]), 1e21),
    (_row_free_side, lambda: _largest([1, -3], [0, 0], [None, 10]), 1e21),
    (_column_lb, lambda: INF, 1e21),
    (_column_ub_binary, lambda: _largest([-1], [0], [1]), 1e20),
    (_max_at_infinity, lambda: INF, 1e20),
    (_max_at_infinity_bounded, lambda: 50.0, 1e20),
    (_min_at_infinity, lambda: INF, 1e20),
]


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("build, reach, end", BEYOND_INFINITY, ids=lambda v: getattr(v, "__name__", ""))
def test_a_value_asked_beyond_infinity_has_one_verdict(engine, build, reach, end, tmp_path):
    want = ZTR.INFEASIBLE if reach() < end else ZTR.INF_OR_UNBD
    m = new_model(engine)
    x = m.addVar(ub=10, name="x")
    y = m.addVar(ub=10, name="y")
    build(m, x, y)
    m.setObjective(x + y)
    m.optimize()
    assert m.Status == want and m.SolCount == 0
    for ext, status, obj in read_back(m, engine, tmp_path):
        assert status == want and obj is None, ext
    m.dispose()


def test_an_integer_column_beside_an_abs_has_its_solution():
    """x integer in [0, 2.5], a = |x - 1.3|, max a + x: 2.7 at x = 2, and an
    OPTIMAL status always comes with a solution."""
    best = max(abs(v - 1.3) + v for v in (0, 1, 2))
    for ub in (2.5, 1.5, 0.5):
        m = new_model(0)
        x = m.addVar(ub=ub, vtype="I")
        y = m.addVar(lb=-10)
        a = m.addVar()
        m.addConstr(y == x - 1.3)
        m.addGenConstrAbs(a, y)
        m.setObjective(a + x, ZTR.MAXIMIZE)
        m.optimize()
        want = max(abs(v - 1.3) + v for v in range(int(ub) + 1))
        assert m.Status == ZTR.OPTIMAL and m.SolCount >= 1 and m.ObjVal == pytest.approx(want)
        m.dispose()
    assert best == pytest.approx(2.7)


def knapsack_min(engine, n=30, seed=3):
    """A covering model (minimise cost, cover a demand): positive values,
    so the bound lies below the incumbent while the search runs."""
    rng = np.random.default_rng(seed)
    w = rng.integers(10, 100, n)
    v = rng.integers(10, 100, n)
    m = new_model(engine)
    x = m.addMVar(n, vtype="I", ub=3)
    m.addConstr(w @ x >= int(w.sum()) // 3)
    m.addConstr(v[::-1] @ x >= int(v.sum()) // 4)
    m.setObjective(v @ x)
    return m


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("gap", [0.3, 0.1, 0.02])
def test_mipgap_is_relative_to_the_incumbent_on_both_engines(engine, gap):
    m = knapsack_min(engine)
    m.params.MIPGap = gap
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    want = abs(m.ObjVal - m.ObjBound) / abs(m.ObjVal)
    assert m.MIPGap == pytest.approx(want, abs=1e-12)
    assert m.MIPGap <= gap + 1e-12
    m.dispose()


@needs_nl_engine
@pytest.mark.parametrize("seed", range(3))
def test_node_limit_holds_on_the_nonlinear_engine(seed):
    m = knapsack_min(1, n=40, seed=seed)
    m.params.NodeLimit = 5
    m.optimize()
    assert m.NodeCount <= 5
    assert m.Status in (ZTR.NODE_LIMIT, ZTR.OPTIMAL)
    m.dispose()


# Infinite bounds and sides as a program may write them: all at or beyond
# the engines' infinity (1e20).
HUGE = [1e100, 1e20, 1e30, INF]


def random_model(rng):
    """A small LP/MILP with free, fixed, infinite (written as 1e20, 1e30,
    1e100 or inf) and fractional integer bounds (some within 1e-6 of an
    integer), equality, range (some with an end at 1e21) and one-sided rows.
    Most rows hold at a point within the bounds (so many models are
    feasible), the others are drawn at random."""
    n = int(rng.integers(1, 7))
    k = int(rng.integers(0, 5))
    integer = rng.random(n) < 0.5

    def huge():
        return float(HUGE[int(rng.integers(0, len(HUGE)))])

    lb, ub, point = [], [], []
    for j in range(n):
        kind = rng.integers(0, 5)
        frac = float(rng.choice([0.5, 0.999999, 1e-7])) * rng.integers(0, 2) if integer[j] else 0.0
        lo = float(rng.integers(-4, 3)) + frac
        hi = lo + float(rng.integers(0, 5)) + (0.3 if integer[j] and rng.random() < 0.5 else 0.0)
        if kind == 0:
            lo, hi = -huge(), huge()
        elif kind == 1:
            hi = lo
        elif kind == 2:
            hi = huge()
        elif kind == 3:
            lo = -huge()
        lb.append(lo)
        ub.append(hi)
        inside = [v for v in range(-6, 7) if lo <= v <= hi]
        point.append(float(rng.choice(inside)) if inside else 0.0)
    A = rng.integers(-3, 4, size=(k, n)).astype(float)
    rlo, rhi = [], []
    for i in range(k):
        b = float(A[i] @ point) if rng.random() < 0.8 else float(rng.integers(-6, 7))
        kind = int(rng.integers(0, 5))
        lo, hi = {0: (b, b), 1: (-INF, b), 2: (b, INF), 3: (b - float(rng.integers(0, 2)), b + float(rng.integers(1, 4))),
                  4: (-1e21, b) if rng.random() < 0.5 else (b, 1e21)}[kind]
        rlo.append(lo)
        rhi.append(hi)
    c = rng.integers(-3, 4, size=n).astype(float)
    return list(c), A.tolist(), rlo, rhi, lb, ub, [int(i) for i in integer]


@pytest.mark.long
@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("seed, mode", [(20261215, None), (1, 0), (2, 1), (3, 1)])
def test_random_lp_milp_models_match_the_reference(engine, seed, mode):
    rng = np.random.default_rng(seed)
    counts = {0: 0, 2: 0, 3: 0}
    for _ in range(100):
        data = random_model(rng)
        status, _ = reference(*data)
        if status not in counts:
            continue
        counts[status] += 1
        m, x = solve(engine, *data, mode=mode)
        check_against_reference(m, x, *data)
        m.dispose()
    assert all(counts.values())


# x'Qx + c'x + const over three integers in [-10, 10] with x0 + x1 + x2 <= 7,
# on SCIP: the objective's epigraph column was left at 0 in the start, so
# the start broke its row wherever its value lay above 0 (below when
# maximising), and SCIP dropped it; with SolutionLimit 1 a point of SCIP's
# own came back.
START_Q = np.array([[1.0, -3.0, 0.0], [0.0, 2.0, 0.0], [0.0, 0.0, -1.0]])
START_C = np.array([1.0, 0.0, 0.0])


@needs_nl_engine
@pytest.mark.parametrize("sense, const, start", [
    (ZTR.MINIMIZE, 5.0, (0, 0, 0)),
    (ZTR.MINIMIZE, 5.0, (2, 2, 3)),
    (ZTR.MAXIMIZE, -40.0, (1, -1, 2)),
    (ZTR.MINIMIZE, 3e10, (4, -3, 1)),
], ids=["min-above-0", "min-below-0", "max-below-0", "min-large-constant"])
def test_a_start_reaches_the_engine_beside_a_quadratic_objective(sense, const, start):
    with new_model(1) as m:
        xs = [m.addVar(vtype="I", lb=-10, ub=10) for _ in range(3)]
        m.addConstr(xs[0] + xs[1] + xs[2] <= 7)
        obj = sum(START_Q[i, j] * xs[i] * xs[j] for i in range(3) for j in range(3) if START_Q[i, j])
        m.setObjective(obj + sum(START_C[j] * xs[j] for j in range(3)) + const, sense)
        for x, v in zip(xs, start):
            x.Start = v
        m.params.SolutionLimit = 1
        m.optimize()
        s = np.array(start, dtype=float)
        assert m.Status == ZTR.SOLUTION_LIMIT
        assert [x.X for x in xs] == list(s)
        assert m.ObjVal == pytest.approx(s @ START_Q @ s + START_C @ s + const, rel=1e-12)


def sqrt_term(m, x0, x1, x3):
    # - 2 sqrt(x0 + 4): the root's argument gets a column of its own
    m.setNLObjAdv([ZTR.OPCODE_MULTIPLY, ZTR.OPCODE_CONSTANT, ZTR.OPCODE_SQRT, ZTR.OPCODE_PLUS, ZTR.OPCODE_VARIABLE,
                   ZTR.OPCODE_CONSTANT], [-1, -2.0, -1, -1, x0, 4.0], [-1, 0, 0, 2, 3, 3])
    return lambda a, b, c: -2 * np.sqrt(a + 4)


def term_through(add, value):
    """A column t added to the objective with -x1^2, tied to the others by
    `add(m, t, x0, x1, x3)`; `value(x0, x1, x3)` its value, its start."""
    def build(m, x0, x1, x3):
        t = m.addVar(lb=-100)
        add(m, t, x0, x1, x3)
        m.setObjective(4 * x1 + 2 * x3 + t - x1 * x1, ZTR.MAXIMIZE)
        t.Start = value(-1.0, -1.0, 3.75)
        return lambda a, b, c: value(a, b, c) - b * b
    return build


START_TERMS = {
    "sqrt-argument": sqrt_term,
    "max": term_through(lambda m, t, x0, x1, x3: m.addGenConstrMax(t, [x0, x1], constant=-0.5),
                        lambda a, b, c: max(a, b, -0.5)),
    "pwl": term_through(lambda m, t, x0, x1, x3: m.addGenConstrPWL(x3, t, [0, 1, 2, 4], [0, 3, 1, 5]),
                        lambda a, b, c: float(np.interp(c, [0, 1, 2, 4], [0, 3, 1, 5]))),
    "abs": term_through(lambda m, t, x0, x1, x3: m.addGenConstrAbs(t, x3), lambda a, b, c: abs(c)),
}


# max 4 x1 + 2 x3 + f over x0 in [-2, 2] and x1 in [-4, 2] integer, x3 in
# [0, 4], 3 x0 - 2 x1 - x3 >= -4.75, on SCIP, from a complete start: the
# columns the formulation adds had no value in it and broke their rows, so
# SCIP dropped it (or its own first guess came first); with SolutionLimit 1
# a point of SCIP's own came back.
@needs_nl_engine
@pytest.mark.parametrize("term", START_TERMS.values(), ids=START_TERMS.keys())
def test_a_start_reaches_the_engine_beside_the_columns_a_formulation_adds(term):
    with new_model(1) as m:
        x0, x1 = m.addVar(lb=-2, ub=2, vtype="I"), m.addVar(lb=-4, ub=2, vtype="I")
        x3 = m.addVar(ub=4)
        m.addConstr(3 * x0 - 2 * x1 - x3 >= -4.75)
        m.setObjective(4 * x1 + 2 * x3, ZTR.MAXIMIZE)
        f = term(m, x0, x1, x3)
        start = (-1.0, -1.0, 3.75)
        for x, v in zip((x0, x1, x3), start):
            x.Start = v
        m.params.SolutionLimit = 1
        m.optimize()
        assert m.Status == ZTR.SOLUTION_LIMIT
        assert [x.X for x in (x0, x1, x3)] == list(start)
        assert m.ObjVal == pytest.approx(4 * start[1] + 2 * start[2] + f(*start), rel=1e-12)


# min -c - d + y, 2c + 3d <= 4, c - d >= 0.5, c integer in [0, 3], d in
# [0, 4], y integer in [-2, 5] in no row: a start on y (or on every column)
# came back as y's value beside the optimum's objective, -4 (X gave -2).
@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("start", [{"y": 0}, {"c": 2, "d": 0, "y": 3}, {"c": 0, "d": 0, "y": 0}],
                         ids=["removed-column", "feasible-start", "infeasible-start"])
def test_a_mip_start_leaves_the_optimum_its_point(engine, start):
    ref = milp([-1, -1, 1], constraints=LinearConstraint([[2, 3, 0], [1, -1, 0]], [-INF, 0.5], [4, INF]),
               bounds=Bounds([0, 0, -2], [3, 4, 5]), integrality=[1, 0, 1])
    with new_model(engine) as m:
        c, d, y = m.addVar(vtype="I", ub=3, name="c"), m.addVar(ub=4, name="d"), m.addVar(vtype="I", lb=-2, ub=5, name="y")
        m.addConstr(2 * c + 3 * d <= 4)
        m.addConstr(c - d >= 0.5)
        m.setObjective(-c - d + y)
        m.update()
        for name, v in start.items():
            m.getVarByName(name).Start = v
        m.optimize()
        assert m.Status == ZTR.OPTIMAL
        assert m.ObjVal == pytest.approx(ref.fun, abs=1e-6)
        assert -c.X - d.X + y.X == pytest.approx(ref.fun, abs=1e-6)
