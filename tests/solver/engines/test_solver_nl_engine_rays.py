"""Models the nonlinear engine could search without end or answer wrongly:
quadratic objectives that improve without end along a direction, range
rows, convex integer quadratic objectives over free columns, SOS2 sets over
aggregated columns, and checks of an answer that stop at a limit. Answers
are checked against certificates (a feasible point and a direction, checked
with NumPy), pyscipopt called directly, SciPy's linprog, or a proof in the
comment; a seeded sweep plants directions in random models."""

import random
from fractions import Fraction

import numpy as np
import pytest
from scipy.optimize import linprog

import ruzadeze
from ruzadeze._ztr import ZTR
from support import sweeps
from support.engines import needs_nl_engine

pytestmark = needs_nl_engine

INF = float("inf")
TOL = 1e-6
# The guards against a search without end count nodes (the engine's, or
# pyscipopt's for the references), which a loaded machine reaches no sooner
# than a quiet one: a time limit it reaches first fails a test that a quiet
# machine passes. NODE_GUARD where a model takes a few hundred at most; a
# test whose model takes more sets its own, about twenty times its count.
NODE_GUARD = 10_000


def build(m, cols, rows, Q, c, sense, const=0.0):
    """Columns (lb, ub, vtype), rows (coefficients, sense, rhs), objective
    x'Qx + c'x + const in `sense`."""
    xs = [m.addVar(lb=lb, ub=ub, vtype=vt) for lb, ub, vt in cols]
    for a, s, r in rows:
        m.addLConstr(sum((ai * x for ai, x in zip(a, xs) if ai), 0.0 * xs[0]), s, r)
    n = len(xs)
    obj = sum((c[j] * xs[j] for j in range(n) if c[j]), 0.0 * xs[0]) + const
    for i in range(n):
        for j in range(n):
            if Q[i][j]:
                obj += float(Q[i][j]) * xs[i] * xs[j]
    m.setObjective(obj, sense)
    return xs


def feasible(cols, rows, x):
    for (lb, ub, vt), v in zip(cols, x):
        if not lb - TOL <= v <= ub + TOL or (vt == "I" and abs(v - round(v)) > TOL):
            return False
    for a, s, r in rows:
        act = float(np.dot(a, x))
        if (s == "<" and act > r + TOL) or (s == ">" and act < r - TOL) or (s == "=" and abs(act - r) > TOL):
            return False
    return True


def answered_as(m, xs, cols, rows, want, unbounded):
    """Whether the solved model `m` gives the reference answer `want`:
    ("optimal", value), ("infeasible",) or ("unbounded",), the last as one of
    the statuses `unbounded` and without a solution."""
    st = m.Status
    if want[0] == "optimal":
        return (st == ZTR.OPTIMAL and abs(m.ObjVal - want[1]) <= 1e-4 * max(1.0, abs(want[1]))
                and feasible(cols, rows, [v.X for v in xs]))
    if want[0] == "infeasible":
        return st in (ZTR.INFEASIBLE, ZTR.INF_OR_UNBD)
    return st in unbounded and m.SolCount == 0


def objective(Q, c, const, x):
    x = np.asarray(x, float)
    return float(x @ np.asarray(Q, float) @ x + np.dot(c, x) + const)


def without_end(cols, rows, Q, c, sense, x0, d):
    """Whether x0 + t d is feasible for t = 0, 1, ..., and the objective
    improves past any bound along it (NumPy, independent of the package)."""
    pts = [np.asarray(x0, float) + t * np.asarray(d, float) for t in (0, 1, 10, 100, 1000, 10000)]
    if not all(feasible(cols, rows, p) for p in pts):
        return False
    vals = [sense * objective(Q, c, 0.0, p) for p in pts]
    return all(b < a for a, b in zip(vals[2:], vals[3:])) and vals[-1] < vals[0] - 1e3


# (columns, rows, Q, c, sense, a feasible point, a direction along which it improves without end)
UNBOUNDED = {
    # convex integer quadratic: 4(x + y)^2 - x + 2z, flat along (1, -1, 0)
    "convex-miqp": ([(0, INF, "I"), (-INF, INF, "C"), (0, INF, "C")], [([1, -2, 2], ">", 4)],
                    [[4, 4, 0], [4, 4, 0], [0, 0, 0]], [-1, 0, 2], ZTR.MINIMIZE, [4, 0, 0], [1, -1, 0]),
    # convex, five columns, flat along (-1, 1, 0, 0, 0)
    "convex-five": ([(-INF, INF, "C"), (0, INF, "I"), (-INF, 3, "I"), (-INF, INF, "C"), (-4, 4, "I")],
                    [([2, 0, 0, -1, 1], "<", 2)],
                    [[10, 10, 0, -2, -2], [10, 10, 0, -2, -2], [0, 0, 12, -4, 0], [-2, -2, -4, 5, -1],
                     [-2, -2, 0, -1, 7]], [3, -2, 1, -1, 3], ZTR.MINIMIZE, [0, 0, 0, 0, 0], [-1, 1, 0, 0, 0]),
    # non-convex, the objective grows linearly along y
    "bilinear-linear": ([(-3, 3, "I"), (-INF, INF, "C")], [([0, -2], "<", 4)], [[-3, 0.5], [0.5, 0]], [1, 2],
                        ZTR.MAXIMIZE, [1, 0], [0, 1]),
    # non-convex, the objective grows quadratically along (0, 1, 0, -1, 0)
    "bilinear-curved": ([(-2, INF, "C"), (0, INF, "C"), (1, 5, "C"), (-INF, 2, "C"), (-3, 3, "I")], [],
                        [[0, 0, 0, 0, 0], [0, 0, 0, -0.5, 0], [0, 0, 0, 0, 0], [0, -0.5, 0, 0, -0.5],
                         [0, 0, 0, -0.5, 0]], [0, -1, -3, -3, 0], ZTR.MAXIMIZE, [0, 0, 1, 0, 0], [0, 1, 0, -1, 0]),
    # a convex objective maximised: reported optimal at 1e20, at a point near 1e10
    "convex-maximised": ([(1, 5, "C"), (-2, INF, "C"), (-INF, 2, "C"), (-3, 3, "C")], [([2, 0, 3, 2], "<", 4)],
                         [[0, 0, 0, 0], [0, 1, -1, 0], [0, -1, 1, 0], [0, 0, 0, 0]], [0, 0, 2, -3], ZTR.MAXIMIZE,
                         [1, 0, 0, 0], [0, 1, -1, 0]),
    # integer columns along an equality row
    "integer-row": ([(0, INF, "I"), (0, INF, "I"), (-INF, INF, "C")], [([3, -1, 3], "=", -2)],
                    [[0, 0, 0], [0, 0, -1], [0, -1, 0]], [1, 0, 2], ZTR.MAXIMIZE, [0, 2, 0], [1, 0, -1]),
    # flat along u (u^2 has no part, no direction bends): y u + 2u - y falls
    # at rate 2 + y along u, from y < -2
    "flat-bilinear": ([(-1, 0, "C"), (-3, 3, "C"), (0, INF, "I")], [], [[0, 0, 0], [0, 0, 0.5], [0, 0.5, 0]],
                      [0, -1, 2], ZTR.MINIMIZE, [0, -3, 0], [0, 0, 1]),
    # convex in y, rate 1 - y along u
    "flat-beside-convex": ([(0, 3, "C"), (-2, 2, "C"), (0, INF, "I")], [], [[0, 0, 0], [0, 1, -0.5], [0, -0.5, 0]],
                           [1, 0, 1], ZTR.MINIMIZE, [0, 2, 0], [0, 0, 1]),
    # rate -z along u, with rows that leave z at most 1/2
    "flat-rows": ([(-1, 2, "C"), (-3, 3, "I"), (0, 2, "C"), (0, INF, "I")], [([2, -1, 2, 0], "<", 2),
                  ([2, 1, 0, 0], ">", 3)], [[0, 0, 0, 0], [0, 0, 0, 0], [0, 0, 0, -0.5], [0, 0, -0.5, 0]],
                  [-1, -1, 1, 0], ZTR.MINIMIZE, [1, 1, 0.5, 0], [0, 0, 0, 1]),
    # flat only along (1, 1, 0), where x^2 - y^2 has no curvature: the rows
    # keep x - y within [-3, 3]; rate 2(x - y) + z + 5, from x - y = -3, z = -1
    "pair-root": ([(0, INF, "C"), (0, INF, "C"), (-1, 1, "C")], [([1, -1, 0], "<", 3), ([1, -1, 0], ">", -3)],
                  [[1, 0, 0.5], [0, -1, 0], [0.5, 0, 0]], [5, 0, 0], ZTR.MINIMIZE, [0, 3, -1], [1, 1, 0]),
    # u and w have no quadratic part of their own; the row moves them
    # together along (1, -1, 0): rate 1 - z, from z > 1
    "pair-equality": ([(0, INF, "I"), (-INF, INF, "C"), (-2, 2, "C")], [([1, 1, 0], "=", 1)],
                      [[0, 0, 0.5], [0, 0, 1], [0.5, 1, 0]], [1, 0, 0], ZTR.MINIMIZE, [1, 0, 2], [1, -1, 0]),
    # the equality row moves x3 and x4 together along (-1, 1): rate 1 - 3 x1;
    # reported optimal -997 at x3 = -200, x4 = 198
    "pair-wrong-optimum": ([(-1, 1, "C"), (0, 3, "I"), (-1, 3, "C"), (-INF, 0, "C"), (-INF, INF, "C")],
                           [([1, 1, 1, 0, 0], "<", 0), ([1, 1, 1, -1, -1], "=", 2)],
                           [[0, 0, 0, 0, 0], [0, 0, 0, 0.5, -1], [0, 0, 0, 0, 0], [0, 0.5, 0, 0, 0], [0, -1, 0, 0, 0]],
                           [1, -1, 0, 0, 1], ZTR.MINIMIZE, [-1, 2, -1, 0, -2], [0, 0, 0, -1, 1]),
    # two equality rows move three columns together along (3, -4, -1): rate
    # 2 - 2 x0; reported optimal -795 (no flat direction of one or two columns)
    "three-wrong-optimum": ([(-2, 3, "I"), (-INF, INF, "C"), (-INF, INF, "C"), (-INF, 0, "C")],
                            [([0, 1, 1, -1], "=", -1), ([0, 1, 0, 3], "=", -2)],
                            [[0, -0.5, 0, -0.5], [-0.5, 0, 0, 0], [0, 0, 0, 0], [-0.5, 0, 0, 0]], [-1, -2, -2, 0],
                            ZTR.MINIMIZE, [2, -2, 1, 0], [0, 3, -4, -1]),
    # two equality rows move three free columns together along (-4, 1, 1):
    # rate 3 x1 + 10 > 0 over x1's range; ran to its limit (no direction of
    # one or two columns, and no optimum for the boxed check to test)
    "three-free-columns": ([(-2, 3, "C"), (-1, 3, "C"), (-INF, INF, "C"), (-INF, INF, "C"), (-INF, INF, "C")],
                           [([0, 0, 1, 2, 2], "=", 1), ([0, 0, 1, 1, 3], "=", -1)],
                           [[0, 0, 0, 0, 0], [0, 0, -0.5, -1, 0.5], [0, -0.5, 0, 0, 0], [0, -1, 0, 0, 0],
                            [0, 0.5, 0, 0, 0]], [0, -1, -2, 4, -2], ZTR.MAXIMIZE, [0, 0, -3, 2, 0], [0, 0, -4, 1, 1]),
    # along (-1, 7, 3), rate -13 x0 - 6: improving only from the integer
    # x0 <= -1; ran to its limit
    "three-from-an-integer": ([(-2, 3, "I"), (-3, 3, "C"), (-INF, 0, "C"), (-INF, INF, "C"), (-INF, INF, "C")],
                              [([0, 1, -1, -1, 2], "=", -1), ([0, 0, 3, 0, 1], "=", -1)],
                              [[0, 0, -0.5, -1, 0], [0, 0, 0.5, 0.5, -1], [-0.5, 0.5, 0, 0, 0], [-1, 0.5, 0, 0, 0],
                               [0, -1, 0, 0, 0]], [1, -1, 0, 0, -2], ZTR.MAXIMIZE, [-2, 0, 0, -1, -1],
                              [0, 0, -1, 7, 3]),
    # the rows move the free columns along (1, -2, -3), where 5 x1^2 + x2^2 -
    # x3^2 bends nowhere though Q d is not zero there: rate 28/3 - 8 x0 on
    # the rows' line, from x0 < 7/6; ran to its limit
    "three-without-bending": ([(-2, 3, "C"), (0, INF, "C"), (-INF, INF, "C"), (-INF, 0, "C")],
                              [([0, 1, 2, -1], "=", 1), ([0, 4, -1, 2], "=", 0)],
                              [[0, 0, 0.5, 1], [0, 5, 0, 0], [0.5, 0, 1, 0], [1, 0, 0, -1]], [0, 0, -2, -2],
                              ZTR.MAXIMIZE, [-2, 4 / 9, -2 / 9, -1], [0, 1, -2, -3]),
}


@pytest.mark.parametrize("case", sorted(UNBOUNDED))
def test_objectives_improving_without_end_are_unbounded(m, case):
    cols, rows, Q, c, sense, x0, d = UNBOUNDED[case]
    assert without_end(cols, rows, Q, c, sense, x0, d)
    # The search over such a model used to end only at a limit; the slowest
    # case here, "three-without-bending", takes 2,001 nodes.
    m.setParam("NodeLimit", 40_000)
    build(m, cols, rows, Q, c, sense)
    m.optimize()
    assert m.Status in (ZTR.UNBOUNDED, ZTR.INF_OR_UNBD)
    assert m.SolCount == 0


def test_engine_own_unbounded_end_shows_no_point(m):
    # min -y with -3xy - x + y >= -2: at x = -3 the row reads 10y + 3 >= -2,
    # so y grows without end. The engine's own unbounded end came with three
    # points it had found on the way, the best at y = 1e5.
    assert all(-3 * -3 * y + 3 + y >= -2 for y in (0, 1e3, 1e9))
    x = m.addVar(lb=-3, ub=0, vtype="I")
    y = m.addVar(lb=-2, vtype="I")
    m.addQConstr(-3 * x * y - x + y, ">", -2)
    m.setObjective(-1.0 * y)
    m.optimize()
    assert (m.Status, m.SolCount) == (ZTR.UNBOUNDED, 0)


def test_direction_without_a_feasible_point_is_infeasible(m):
    # The direction of "convex-miqp" stands, but 2w = 1 has no integer w.
    cols, rows, Q, c, sense, _, _ = UNBOUNDED["convex-miqp"]
    m.setParam("NodeLimit", NODE_GUARD)
    build(m, cols, rows, Q, c, sense)
    w = m.addVar(lb=0, ub=3, vtype="I")
    m.addConstr(2 * w == 1)
    m.optimize()
    assert m.Status in (ZTR.INFEASIBLE, ZTR.INF_OR_UNBD)


@pytest.mark.parametrize("limit", [1, 2])
def test_solution_limit_leaves_the_search_for_directions_alone(m, limit):
    # Bounded, with free columns: the search for directions runs first and
    # must not spend the caller's solution limit.
    x, y, z = m.addVar(lb=-INF), m.addVar(lb=-INF, vtype="I"), m.addVar(lb=-1, ub=1)
    m.addConstr(x + y >= 1)
    m.setObjective((x - 1) * (x - 1) + y * y - z * z + x * z)
    m.setParam("SolutionLimit", limit)
    m.optimize()
    assert m.Status in (ZTR.SOLUTION_LIMIT, ZTR.OPTIMAL)
    assert m.SolCount >= 1
    assert x.X + y.X >= 1 - 1e-6


def scip_direct(cols, rows, Q, c, sense, const, time_limit=None):
    """The model solved by pyscipopt directly, within `time_limit` seconds
    (None: none): (status, objective)."""
    import pyscipopt

    s = pyscipopt.Model()
    s.hideOutput()
    s.setParam("limits/totalnodes", NODE_GUARD)
    if time_limit is not None:
        s.setParam("limits/time", time_limit)
    xs = [s.addVar(lb=None if lb == -INF else lb, ub=None if ub == INF else ub, vtype="I" if vt == "I" else "C")
          for lb, ub, vt in cols]
    for a, sn, r in rows:
        e = pyscipopt.quicksum(ai * x for ai, x in zip(a, xs) if ai)
        if not any(a):
            if not (0 <= r if sn == "<" else 0 >= r if sn == ">" else r == 0):
                return "infeasible", None
            continue
        s.addCons(e <= r if sn == "<" else e >= r if sn == ">" else e == r)
    n = len(xs)
    t = s.addVar(lb=None, ub=None)
    q = pyscipopt.quicksum(float(Q[i][j]) * xs[i] * xs[j] for i in range(n) for j in range(n) if Q[i][j])
    lin = pyscipopt.quicksum(c[j] * xs[j] for j in range(n) if c[j])
    s.addCons(t >= q + lin + const if sense == ZTR.MINIMIZE else t <= q + lin + const)
    s.setObjective(t, "minimize" if sense == ZTR.MINIMIZE else "maximize")
    s.optimize()
    st = s.getStatus()
    return st, (s.getObjVal() if st == "optimal" else None)


def test_convex_integer_quadratic_over_free_columns_is_solved(m):
    # The linear terms of the objective go into the epigraph row with x'Qx:
    # outside it, the engine's bound stayed at -inf and the search ran to any limit.
    cols = [(0, INF, "I"), (-4, 4, "I"), (0, INF, "C"), (-INF, INF, "I"), (0, INF, "I")]
    rows = [([2, 2, 2, 0, -1], "<", 3), ([0, 2, 2, 0, 0], ">", -2)]
    Q = [[6, -3, 5, 4, 2], [-3, 6, -1, -5, -1], [5, -1, 6, 1, 3], [4, -5, 1, 6, 0], [2, -1, 3, 0, 2]]
    assert min(np.linalg.eigvalsh(np.array(Q, float))) > -1e-9  # convex
    c = [0, 3, -2, 1, -2]
    st, want = scip_direct(cols, rows, Q, c, ZTR.MINIMIZE, 0.5)
    assert st == "optimal"
    m.setParam("NodeLimit", NODE_GUARD)
    xs = build(m, cols, rows, Q, c, ZTR.MINIMIZE, 0.5)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(want, abs=1e-4)
    x = [v.X for v in xs]
    assert feasible(cols, rows, x)
    assert objective(Q, c, 0.5, x) == pytest.approx(m.ObjVal, abs=1e-6)


def test_optimum_beside_an_integer_column_without_bound_is_checked(m):
    # Maximised, not concave, x1 integer without an upper bound: the engine
    # proved 11.91 optimal (pyscipopt directly: 13.118) where 14.625 at
    # (0, 8, 3.5, 0.25) is the optimum; with x1 boxed it solves right.
    cols = [(0, INF, "C"), (0, INF, "I"), (0, INF, "C"), (0, 4, "C")]
    rows = [([0, -1, 3, -2], "<", 2), ([-1, 1, -2, -1], ">", -3)]
    Q = [[0, 0, -1.25, 0], [0, -0.5, 0.5, 0], [-1.25, 0.5, -0.5, 0], [0, 0, 0, 0]]
    c = [-1, 3, 0, -3]
    # Every direction of the rows bends down (d1 >= 3 d2 >= 0 leaves
    # -(d1 - d2)^2 / 2 - 5 d0 d2 < 0), so the optimum lies in a box.
    st, want = scip_direct([(lb, min(ub, 1e3), vt) for lb, ub, vt in cols], rows, Q, c, ZTR.MAXIMIZE, 1.5)
    assert st == "optimal" and want == pytest.approx(14.625, abs=1e-5)
    assert feasible(cols, rows, [0, 8, 3.5, 0.25]) and objective(Q, c, 1.5, [0, 8, 3.5, 0.25]) == 14.625
    m.setParam("NodeLimit", NODE_GUARD)
    xs = build(m, cols, rows, Q, c, ZTR.MAXIMIZE, 1.5)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(14.625, abs=1e-5)
    x = [v.X for v in xs]
    assert feasible(cols, rows, x)
    assert objective(Q, c, 1.5, x) == pytest.approx(m.ObjVal, abs=1e-5)


# ---- range rows --------------------------------------------------------------------------


RANGE_LPS = {
    # with the range as an equality row and a slack column the engine stayed at its first node on both
    "unbounded-a": ([(-INF, INF), (0, 5), (0, 5), (0, INF), (-INF, 3), (-INF, 3), (-INF, 3)],
                    [([0, -1, 1, -1, -1, -1, 0], (-1, 0)), ([1, 1, 1, 1, 2, 0, 0], 2), ([1, 0, 0, 0, 0, 2, 1], -3)],
                    [-1, 1, 2, 2, 2, 0, 0]),
    "unbounded-b": ([(-INF, 3), (0, 5), (0, INF), (-INF, INF), (0, 5), (0, 5), (-INF, 3)],
                    [([2, -1, 1, -1, 1, -1, 0], (-2, -1)), ([1, 2, 0, -1, 1, -1, 1], -2), ([0, 2, 2, 0, 2, -1, 0], 3)],
                    [2, -1, 1, 1, 1, 0, 0]),
    "bounded": ([(-2, 2), (0, 5), (0, INF), (-INF, 3), (0, 5), (0, 5), (-1, 3)],
                [([2, -1, 1, -1, 1, -1, 0], (-2, 1)), ([1, 2, 0, -1, 1, -1, 1], -2), ([0, 2, 2, 0, 2, -1, 0], 3)],
                [2, -1, 1, -1, 1, 0, 0]),
}


@pytest.mark.parametrize("case", sorted(RANGE_LPS))
def test_range_rows_on_the_nonlinear_engine(m, case):
    # first row a range lo <= a.x <= hi; then "=" and "<" rows
    cols, rows, c = RANGE_LPS[case]
    (a0, (lo, hi)), (a1, r1), (a2, r2) = rows
    ref = linprog(c, A_ub=[a0, [-v for v in a0], a2], b_ub=[hi, -lo, r2], A_eq=[a1], b_eq=[r1],
                  bounds=[(None if lb == -INF else lb, None if ub == INF else ub) for lb, ub in cols],
                  options={"presolve": False})  # (its presolve calls "unbounded" infeasible)
    m.setParam("NonlinearEngine", 1)
    # The guard against a search without end counts LP iterations (each
    # case takes at most 4).
    m.setParam("IterationLimit", 10_000)
    xs = [m.addVar(lb=lb, ub=ub) for lb, ub in cols]
    lin = lambda a: sum((ai * x for ai, x in zip(a, xs) if ai), 0.0 * xs[0])  # noqa: E731
    m.addRange(lin(a0), lo, hi)
    m.addConstr(lin(a1) == r1)
    m.addConstr(lin(a2) <= r2)
    m.setObjective(lin(c))
    m.optimize()
    if ref.status == 3:
        assert m.Status in (ZTR.UNBOUNDED, ZTR.INF_OR_UNBD)
        return
    if ref.status == 2:
        assert m.Status in (ZTR.INFEASIBLE, ZTR.INF_OR_UNBD)
        return
    assert ref.status == 0
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(ref.fun, abs=1e-6)
    # the range's slack column keeps its row: a.x - slack = lo
    slack = m.getVars()[-1]
    assert slack.VarName.startswith("RgSlack")
    act = sum(ai * x.X for ai, x in zip(a0, xs))
    assert act - slack.X == pytest.approx(lo, abs=1e-6)
    assert -1e-9 <= slack.X <= hi - lo + 1e-9


# ---- SOS2 over aggregated columns ----------------------------------------------------------


def test_sos2_over_aggregated_columns_is_infeasible(m):
    # The engine's SOS2 presolve failed on a column it had replaced by a sum
    # of others. No point: c0 = max(c1, c2, 1) >= 1 is in the SOS2 (c1, c5,
    # c0, c2), so c1 = 0 and c2 = 0 or c5 = 0; c3 = min(c1, c4, -1) <= -1,
    # so the first row gives c2 = 1 - c3 >= 2, hence c5 = 0, and the first
    # row minus the second gives c3 = -c5 = 0.
    INFN = -INF
    c = [m.addVar(lb=INFN, ub=2, vtype="I"), m.addVar(), m.addVar(), m.addVar(lb=-2, ub=2),
         m.addVar(lb=INFN, ub=2), m.addVar(lb=INFN)]
    m.addConstr(c[1] - c[2] - c[3] == -1)
    m.addConstr(c[1] - c[2] + c[5] == -1)
    m.addConstr(2 * c[1] - c[3] - c[4] + c[5] >= 0)
    m.addGenConstrMax(c[0], [c[1], c[2]], 1)
    m.addGenConstrMin(c[3], [c[1], c[4]], -1)
    m.addSOS(ZTR.SOS_TYPE2, [c[1], c[5], c[0], c[2]], [1, 2, 3, 4])
    m.setObjective(-c[0] - c[2] - c[3] - c[4] + c[5])
    m.optimize()
    assert m.Status in (ZTR.INFEASIBLE, ZTR.INF_OR_UNBD)


# ---- a check that stops at a limit claims nothing -------------------------------------------


@pytest.mark.parametrize("build_model", ["min", "concave-pwl"])
def test_check_stopped_at_a_limit_is_no_optimum(m, build_model):
    # The first run answers at once; the run with the free columns boxed
    # that checks it needs more iterations than the limit (the min's
    # constant 1e4 puts the box beyond the bounds over which the min is
    # stated by a binary, which the engine solves at once). Stopped there,
    # the answer is unchecked: the limit, never OPTIMAL.
    x = m.addVar(lb=-INF, ub=INF if build_model == "min" else 2, vtype="I")
    y = m.addVar(lb=-INF, ub=-1 if build_model == "min" else INF)
    if build_model == "min":
        m.addGenConstrMin(y, [x], 1e4)
        m.setObjective(x + y, ZTR.MAXIMIZE)  # optimum -2 at x = y = -1
    else:
        m.addGenConstrPWL(x, y, [-2, 0, 1], [-3, 1, 0])  # unbounded: slope 2 below -2
        m.setObjective(y + 0)
    m.setParam("IterationLimit", 50)
    m.optimize()
    assert m.Status != ZTR.OPTIMAL
    assert m.Status in (ZTR.ITERATION_LIMIT, ZTR.UNBOUNDED, ZTR.INF_OR_UNBD)
    if build_model == "min":
        m.setParam("IterationLimit", INF)
        m.reset()
        m.optimize()
        assert m.Status == ZTR.OPTIMAL
        assert m.ObjVal == pytest.approx(-2.0)


def test_engine_failure_with_the_check_stopped_at_a_limit_reports_the_limit(m):
    """The engine fails on this non-convex QP over free columns (numerical
    trouble in an LP at node 331, also when run again more carefully); the
    free column in an abs asks for the boxed check, whose run stops at the
    iteration limit before any trouble: the limit is the answer, with the
    points found in the box, not the engine's failure. Without a limit the
    model is unbounded: pyscipopt's optimum over the box [-B, B] falls about
    a hundredfold for each tenfold B."""
    import pyscipopt

    Q = [[0, 2, -2, 2], [0, 1, -2, -1], [1, -1, -1, 3], [-1, 0, -2, 3]]
    c = [-5, -1, 0, -2]
    A = [[-3, 0, 3, -2], [3, -1, -3, 2], [1, -1, 2, -3], [2, 0, 2, 1]]
    b = [-1, 2, 0, 7]
    types = ["C", "C", "C", "I"]

    def boxed_optimum(box):
        s = pyscipopt.Model()
        s.hideOutput()
        xs = [s.addVar(lb=-box, ub=box, vtype=t) for t in types]
        for a, r in zip(A, b):
            s.addCons(pyscipopt.quicksum(ai * x for ai, x in zip(a, xs)) <= r)
        t = s.addVar(lb=None)
        s.addCons(t >= pyscipopt.quicksum(Q[i][j] * xs[i] * xs[j] for i in range(4) for j in range(4) if Q[i][j])
                  + pyscipopt.quicksum(cj * x for cj, x in zip(c, xs)))
        s.setObjective(t)
        s.optimize()
        return s.getObjVal()

    assert boxed_optimum(1e3) < 50 * boxed_optimum(1e2) < 0
    x = m.addMVar(4, lb=-INF, vtype=types)
    m.addConstr(np.array(A) @ x <= np.array(b))
    a = m.addVar()
    m.addGenConstrAbs(a, x[0])
    m.setObjective(x @ np.array(Q) @ x + np.array(c) @ x)
    m.params.IterationLimit = 500  # also the guard against a search without end
    m.optimize()
    assert m.Status in (ZTR.ITERATION_LIMIT, ZTR.UNBOUNDED)
    if m.Status == ZTR.ITERATION_LIMIT and m.SolCount:
        xv = x.X
        assert np.all(np.array(A) @ xv <= np.array(b) + 1e-6)
        assert xv @ np.array(Q) @ xv + np.array(c) @ xv == pytest.approx(m.ObjVal, rel=1e-6)


# ---- seeded sweep: directions planted in random models ------------------------------------


def planted(rng):
    """A random model over boxed columns, solved by pyscipopt directly, and
    a variant of it: as it is, with a column along which the objective
    improves without end (linearly or quadratically), or with a free column
    whose objective term is convex (its optimum known in closed form).
    Returns (cols, rows, Q, c, sense, expected), expected being ("optimal",
    value), ("infeasible",), ("unbounded",) or None when the reference
    could not tell."""
    n = rng.randint(2, 4)
    cols = [(rng.randint(-3, 0), rng.randint(0, 3), rng.choice("CCI")) for _ in range(n)]
    rows = []
    for _ in range(rng.randint(1, 3)):
        rows.append(([rng.choice([0, 1, -1, 2, -2]) for _ in range(n)], rng.choice("<>="), rng.randint(-3, 3)))
    Q = np.zeros((n, n))
    for _ in range(rng.randint(1, 3)):
        i, j = rng.randrange(n), rng.randrange(n)
        v = rng.choice([1, -1, 2, -2]) / 2
        Q[i, j] += v
        Q[j, i] += v
    c = [rng.choice([0, 1, -1, 2, -3]) for _ in range(n)]
    sense = rng.choice([ZTR.MINIMIZE, ZTR.MAXIMIZE])
    st, base = scip_direct(cols, rows, Q, c, sense, 0.0)
    if st not in ("optimal", "infeasible"):
        return None
    kind = rng.choice(["as-is", "linear", "curved", "convex"])
    if kind == "as-is":
        return cols, rows, Q.tolist(), c, sense, ("optimal", base) if st == "optimal" else ("infeasible",)
    # A new column u with no upper bound (integer or not) that keeps every
    # row as it grows: no part in "=" rows, and a sign that loosens "<" and
    # ">" (none when the model has no point: u must not make one).
    vt = rng.choice("CI")
    cols = cols + [(0, INF, vt)]
    new_rows = []
    for a, s, r in rows:
        coef = 0 if s == "=" or st != "optimal" else rng.choice([0, -1]) if s == "<" else rng.choice([0, 1])
        new_rows.append((a + [coef], s, r))
    Qn = np.zeros((n + 1, n + 1))
    Qn[:n, :n] = Q
    if kind == "linear":
        c = c + [-sense]
    elif kind == "curved":
        Qn[n, n] = -sense
        c = c + [rng.choice([0, 1, -1])]
    else:
        # convex in u: sense * (u^2 + b u) over u >= 0 (integer or not) adds min(0, ...) in closed form
        Qn[n, n] = sense
        b = rng.choice([-3, -2, -1, 0, 1])
        c = c + [sense * b]
        # u = 0 keeps every row, so the rows do not bind u: its best term alone
        us = [max(0.0, -b / 2)] if vt == "C" else [max(0, int(np.floor(-b / 2))), max(0, int(np.ceil(-b / 2)))]
        best_u = min(u * u + b * u for u in us)
        if st == "infeasible":
            return cols, new_rows, Qn.tolist(), c, sense, ("infeasible",)
        # the u terms are separable when u appears in no row
        new_rows = [(a[:-1] + [0], s, r) for a, s, r in new_rows]
        return cols, new_rows, Qn.tolist(), c, sense, ("optimal", base + sense * best_u)
    return cols, new_rows, Qn.tolist(), c, sense, ("unbounded",) if st == "optimal" else ("infeasible",)


def test_planted_directions_sweep():
    rng = random.Random(20261215)
    ran, wrong = 0, []
    while ran < sweeps.count(40):
        case = planted(rng)
        if case is None:
            continue
        cols, rows, Q, c, sense, want = case
        ran += 1
        with ruzadeze.Model() as m:
            m.setParam("OutputFlag", 0)
            m.setParam("NodeLimit", NODE_GUARD)
            xs = build(m, cols, rows, Q, c, sense)
            m.optimize()
            if not answered_as(m, xs, cols, rows, want, (ZTR.UNBOUNDED, ZTR.INF_OR_UNBD)):
                wrong.append((m.Status, want, case))
    assert not wrong, f"{len(wrong)} of {ran} wrong, first: {wrong[:2]}"


def gencon_model(rng):
    """A random description (support.genenum) with a max, min or
    piecewise-linear constraint over operands that may be unbounded, a
    linear row, and a second constraint on the first one's result."""
    bounds = [(-INF, INF), (-INF, 1), (-1, INF), (0, INF), (-2, 2), (1, 3)]
    ops = [(*rng.choice(bounds), "I") for _ in range(2)]
    res = [(*rng.choice(bounds + [(-INF, 0), (0, 4)]), "C") for _ in range(2)]
    vars = ops + res
    gens = []
    for k in range(2):
        kind = rng.choice(["max", "min", "pwl"])
        args = [0, 1] if k == 0 else [2]
        if kind == "pwl":
            xs = sorted(rng.sample([-2, -1, 0, 1, 2], 3))
            gens.append(("pwl", 2 + k, args[:1], (xs, [rng.randint(-3, 3) for _ in xs])))
        else:
            gens.append((kind, 2 + k, args, rng.choice([None, -1, 2])))
    rows = [([rng.choice([0, 1, -1]) for _ in vars], rng.choice("<>"), rng.randint(-2, 2))]
    obj = [rng.choice([0, 1, -1, 2, -3]) for _ in vars]
    return dict(vars=vars, gens=gens, rows=rows, obj=obj, sense=rng.choice([1, -1]))


@pytest.mark.long
def test_unbounded_operands_sweep():
    # Every claim against enumeration of the integer operands over two
    # windows (support.genenum); a solve cut short by its limit claims
    # nothing and is counted.
    from support.genenum import TIME_LIMITED, check, expected

    rng = random.Random(44)
    ran, limited, wrong = 0, 0, []
    while ran < sweeps.count(60):
        d = gencon_model(rng)
        if expected(d)[0] == "unknown":
            continue
        ran += 1
        why = check(d, time_limit=2.0)
        if why == TIME_LIMITED:
            limited += 1
        elif why:
            wrong.append((why, d))
    assert not wrong, f"{len(wrong)} of {ran} wrong ({limited} at the limit), first: {wrong[:2]}"


def flat_model(rng):
    """A random model over boxed columns with a column u >= 0 (integer or
    not) kept out of the rows, on which the objective is linear (u^2 has
    no part) but its rate c_u + 2 Q_u.x depends on the other columns; and
    the answer by pyscipopt directly: unbounded when some feasible point
    makes the rate improving, else the optimum of the model at u = 0.
    None when the reference cannot tell or the rate's best is 0."""
    n = rng.randint(2, 3)
    cols = [(rng.randint(-3, 0), rng.randint(0, 3), rng.choice("CCI")) for _ in range(n)]
    rows = [([rng.choice([0, 1, -1, 2]) for _ in range(n)], rng.choice("<>"), rng.randint(-1, 3))
            for _ in range(rng.randint(0, 2))]
    Q = np.zeros((n + 1, n + 1))
    for i in rng.sample(range(n), rng.randint(1, n)):
        v = rng.choice([1, -1, 2, -2]) / 2
        Q[i, n] += v
        Q[n, i] += v
    if rng.random() < 0.5:
        j = rng.randrange(n)
        Q[j, j] += rng.choice([1, -1])
    sense = rng.choice([ZTR.MINIMIZE, ZTR.MAXIMIZE])
    # u's own cost: worsening as often as not, so that half the models
    # are bounded
    c = [rng.choice([0, 1, -1]) for _ in range(n)] + [sense * rng.choice([-2, -1, 0, 2, 4, 6])]
    st, base = scip_direct(cols, rows, Q[:n, :n], c[:n], sense, 0.0)
    if st == "infeasible":
        want = ("infeasible",)
    elif st == "optimal":
        # the best rate (sense times the objective's along u) over the model
        rate = [float(2 * sense * Q[i, n]) for i in range(n)]
        rst, best = scip_direct(cols, rows, np.zeros((n, n)), rate, ZTR.MINIMIZE, float(sense * c[n]))
        if rst != "optimal" or abs(best) < 1e-3:
            return None
        want = ("unbounded",) if best < 0 else ("optimal", base)
    else:
        return None
    cols = cols + [(0, INF, rng.choice("CI"))]
    rows = [(a + [0], sn, r) for a, sn, r in rows]
    return cols, rows, Q.tolist(), c, sense, want


def test_flat_directions_sweep():
    # Before, a search over the unbounded ones ran to its limit.
    rng = random.Random(4401)
    ran, wrong, kinds = 0, [], {}
    while ran < sweeps.count(40):
        case = flat_model(rng)
        if case is None:
            continue
        cols, rows, Q, c, sense, want = case
        ran += 1
        kinds[want[0]] = kinds.get(want[0], 0) + 1
        with ruzadeze.Model() as m:
            m.setParam("OutputFlag", 0)
            m.setParam("NodeLimit", NODE_GUARD)
            xs = build(m, cols, rows, Q, c, sense)
            m.optimize()
            if not answered_as(m, xs, cols, rows, want, (ZTR.UNBOUNDED,)):
                wrong.append((m.Status, want, case))
    want = sweeps.least(10)
    assert kinds.get("unbounded", 0) >= want and kinds.get("optimal", 0) >= want, kinds  # both kinds are met
    assert not wrong, f"{len(wrong)} of {ran} wrong, first: {wrong[:2]}"


def pair_model(rng):
    """A random model over boxed columns and two more, u and w, whose
    directions without curvature lie in the plane of u and w: an equality
    row moves them together (neither has a quadratic term of its own), or
    two rows keep u - k w within a range where u^2 - k^2 w^2 is flat along
    (k, 1). Bilinear terms tie u and w to the boxed columns, so that the
    objective's rate along the direction depends on where it starts."""
    n = rng.randint(1, 3)
    cols = [(rng.randint(-3, 0), rng.randint(1, 3), rng.choice("CCI")) for _ in range(n)]
    rows = [([rng.choice([0, 1, -1, 2]) for _ in range(n)] + [0, 0], rng.choice("<>"), rng.randint(0, 3))
            for _ in range(rng.randint(0, 1))]
    u, w = n, n + 1
    Q = np.zeros((n + 2, n + 2))
    if rng.random() < 0.5:
        au, aw = rng.choice([1, 2, -1]), rng.choice([1, -1, 3])  # the direction is (aw, -au)
        rows.append(([rng.choice([0, 1]) for _ in range(n)] + [au, aw], "=", rng.randint(-2, 2)))
        cols += [(0, INF, rng.choice("CI")) if aw > 0 else (-INF, 0, rng.choice("CI")), (-INF, INF, rng.choice("CI"))]
    else:
        k = rng.choice([1, 2])
        Q[u, u], Q[w, w] = 1, -k * k
        lo = rng.randint(-3, 0)
        rows += [([0] * n + [1, -k], ">", lo), ([0] * n + [1, -k], "<", lo + rng.randint(1, 4))]
        cols += [(0, INF, "C"), (0, INF, rng.choice("CI"))]
    for i in rng.sample(range(n), rng.randint(1, n)):
        for j in (u, w):
            if rng.random() < 0.7:
                v = rng.choice([1, -1, 2, -2]) / 2
                Q[i, j] += v
                Q[j, i] += v
    sense = rng.choice([ZTR.MINIMIZE, ZTR.MAXIMIZE])
    c = [rng.choice([0, 1, -1]) for _ in range(n)] + [rng.choice([-4, -2, 0, 2, 4, 6, 8]), rng.choice([0, 1, -1])]
    return cols, rows, Q.tolist(), c, sense


def boxed_reference(cols, rows, Q, c, sense):
    """pyscipopt directly on the model with its missing bounds set to 1e3
    and to 1e4: unbounded when the larger box does better, else the
    optimum (the data keep any optimum of a bounded model well inside)."""
    vals = []
    for box in (1e3, 1e4):
        boxed = [(max(lb, -box), min(ub, box), vt) for lb, ub, vt in cols]
        st, v = scip_direct(boxed, rows, Q, c, sense, 0.0, time_limit=2.0)
        if st != "optimal":
            return ("infeasible",) if st == "infeasible" else None
        vals.append(v)
    tol = 1e-6 * max(1.0, abs(vals[0]))
    better = vals[1] < vals[0] - tol if sense == ZTR.MINIMIZE else vals[1] > vals[0] + tol
    return ("unbounded",) if better else ("optimal", vals[0])


def flat_sweep(make, seed, count, params):
    """`count` models from `make` (those the boxed reference settles),
    solved with `params(kind)` for the reference's kind: the kinds met, and
    the wrong answers. A bounded model may end at a limit, but claims
    nothing wrong."""
    rng = random.Random(seed)
    ran, wrong, kinds = 0, [], {}
    while ran < count:
        cols, rows, Q, c, sense = make(rng)
        want = boxed_reference(cols, rows, Q, c, sense)
        if want is None:
            continue
        ran += 1
        kinds[want[0]] = kinds.get(want[0], 0) + 1
        with ruzadeze.Model() as m:
            m.setParam("OutputFlag", 0)
            for name, value in params(want[0]).items():
                m.setParam(name, value)
            xs = build(m, cols, rows, Q, c, sense)
            m.optimize()
            limit = want[0] == "optimal" and m.Status in (ZTR.NODE_LIMIT, ZTR.TIME_LIMIT)
            if not limit and not answered_as(m, xs, cols, rows, want, (ZTR.UNBOUNDED,)):
                wrong.append((m.Status, want, (cols, rows, Q, c, sense)))
    return kinds, wrong


@pytest.mark.long
def test_flat_pair_directions_sweep():
    # Before, a search over the unbounded ones ran to its limit, and the
    # engine failed on a bounded one (its spatial search over the free
    # columns, on its LP; now checked in boxes). A bounded one that the
    # engine cannot close may end at the node limit (a count, not a time:
    # above the direction checks' own cap, so that they run as without it),
    # which also ends any search that would not end.
    kinds, wrong = flat_sweep(pair_model, 4402, sweeps.count(30), lambda kind: {"NodeLimit": 1500})
    assert kinds.get("unbounded", 0) >= sweeps.least(10) and kinds.get("optimal", 0) >= sweeps.least(5), kinds
    assert not wrong, f"{len(wrong)} wrong, first: {wrong[:2]}"


def three_model(rng):
    """A random model over boxed columns and three more without a bound,
    which two equality rows move together along one direction d. Either no
    quadratic term ties the three together, or they carry a form that d
    does not bend (5 x^2 + y^2 - z^2 along (1, 2, 3), x^2 + y^2 - z^2 along
    (3, 4, 5), up to signs) though Q d is not zero; bilinear terms tie them
    to the boxed columns, so that the rate along d depends on the start."""
    n = rng.randint(1, 2)
    cols = [(rng.randint(-3, 0), rng.randint(1, 3), rng.choice("CCI")) for _ in range(n)]
    Q = np.zeros((n + 3, n + 3))
    kind = rng.choice(["flat", "no-bending"])
    d = np.array(rng.choice([(3, 4, 5), (1, 2, 3)] if kind == "no-bending" else [(1, 2, 3), (3, -1, 2), (2, 1, 1)]))
    d = d * np.array([rng.choice([1, -1]) for _ in range(3)])
    if kind == "no-bending":
        Q[n:, n:] = np.diag([5.0, 1.0, -1.0] if abs(d[0]) == 1 else [1.0, 1.0, -1.0])
    a = np.cross(d, [1, 0, 0]) if d[1] or d[2] else np.cross(d, [0, 1, 0])
    b = np.cross(d, a)
    b = b // np.gcd.reduce(b)
    rows = [([rng.choice([0, 1]) for _ in range(n)] + a.tolist(), "=", rng.randint(-2, 2)),
            ([0] * n + b.tolist(), "=", rng.randint(-2, 2))]
    cols += [((0, INF) if dk > 0 else (-INF, 0)) + ("C",) if rng.random() < 0.4 else (-INF, INF, "C") for dk in d]
    for i in range(n):
        for j in range(n, n + 3):
            if rng.random() < 0.6:
                v = rng.choice([1, -1, 2, -2]) / 2
                Q[i, j] += v
                Q[j, i] += v
    sense = rng.choice([ZTR.MINIMIZE, ZTR.MAXIMIZE])
    c = [rng.choice([0, 1, -1]) for _ in range(n)] + [rng.choice([-2, 0, 2, 4]) for _ in range(3)]
    return cols, rows, Q.tolist(), c, sense


@pytest.mark.long
def test_flat_three_column_directions_sweep():
    # Before, the unbounded ones ran to their limit (no direction of one or
    # two columns). A bounded one that the engine cannot close over its free
    # columns may end at a limit (a short one: such a search does not end).
    # An unbounded one must end by itself: its guard counts nodes (each
    # takes one here).
    kinds, wrong = flat_sweep(three_model, 4403, sweeps.count(24),
                              lambda kind: {"NodeLimit": NODE_GUARD} if kind == "unbounded" else {"TimeLimit": 2})
    assert kinds.get("unbounded", 0) >= sweeps.least(10), kinds
    assert not wrong, f"{len(wrong)} wrong, first: {wrong[:2]}"


@pytest.mark.parametrize("rhs", [0.0, 1.0, 3.0])
def test_a_cone_row_open_along_a_ray_is_unbounded(m, rhs):
    """max x over x^2 - t^2 <= rhs, t >= 0: along x = t the row holds (its
    value stays 0) and x grows without end; SCIP called x = t = 1e10
    optimal where rhs > 0."""
    s = np.array([1.0, 1e3, 1e6])
    assert np.all(s * s - s * s <= rhs)  # the ray x = t = s keeps the row
    x = m.addVar(lb=-ZTR.INFINITY)
    t = m.addVar()
    m.addQConstr(x * x - t * t <= rhs)
    m.setObjective(x, ZTR.MAXIMIZE)
    m.setParam("NodeLimit", NODE_GUARD)
    m.optimize()
    assert m.Status in (ZTR.UNBOUNDED, ZTR.INF_OR_UNBD)
    assert m.SolCount == 0


def cone_beside_a_row(m, order, rhs, t_ub):
    """max x over x^2 + y^2 + z^2 - t^2 <= rhs, -2z - t >= -2, t in [0,
    t_ub], the columns added in `order`."""
    v = {c: m.addVar(lb=0.0 if c == "t" else -ZTR.INFINITY, ub=t_ub if c == "t" else ZTR.INFINITY) for c in order}
    x, y, z, t = (v[c] for c in "xyzt")
    m.addQConstr(x * x + y * y + z * z - t * t <= rhs)
    m.addConstr(-2 * z - t >= -2)
    m.setObjective(x, ZTR.MAXIMIZE)
    m.setParam("NodeLimit", NODE_GUARD)
    return x


@pytest.mark.long
@pytest.mark.parametrize("order", ["xtyz", "xyzt"])
@pytest.mark.parametrize("rhs", [0.0, 3.0])
def test_a_cone_open_along_a_ray_beside_a_row_with_a_side(m, order, rhs):
    """The ray (s, 0, -s, 2 + 2s) keeps the row at its side -2 and the cone
    (its value -2s^2 - 8s - 4); x's own multiples break the row. SCIP called
    points from 4.5e7 to 6.6e10 optimal."""
    s = np.array([1.0, 1e3, 1e6, 1e9])
    assert np.all(-2 * s * s - 8 * s - 4 <= rhs) and np.all(2 * s - (2 + 2 * s) >= -2)
    cone_beside_a_row(m, order, rhs, ZTR.INFINITY)
    m.optimize()
    assert m.Status in (ZTR.UNBOUNDED, ZTR.INF_OR_UNBD)
    assert m.SolCount == 0


def test_a_far_optimum_of_a_bounded_cone_stands(m):
    """With t <= 1e8 the same cone has its optimum far out, at t = 1e8,
    z = 1 - t/2, y = 0: x = sqrt(t^2 - z^2). No ray leaves it."""
    x = cone_beside_a_row(m, "xyzt", 0.0, 1e8)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(np.sqrt(1e16 - (1 - 5e7) ** 2), rel=1e-6)
    assert x.X == pytest.approx(m.ObjVal)


@pytest.mark.parametrize("rhs", [-2.0, 0.0, 2.0])
def test_a_rotated_cone_whose_search_runs_away_ends_unbounded(m, rhs):
    """min 3x + 3v over x^2 - uv <= rhs, u, v >= 0: along (-2s, 4s + 2, s)
    the row's value is -2s <= rhs once s >= -rhs/2 and the objective is -3s.
    SCIP found ever farther points and ran to a limit of 8 s (after 10 s a
    stall was decided by boxes); the first far point now shows the ray."""
    s = np.array([2.0, 1e3, 1e6])
    assert np.all((-2 * s) ** 2 - (4 * s + 2) * s <= rhs)
    x = m.addVar(lb=-ZTR.INFINITY)
    u = m.addVar()
    v = m.addVar()
    m.addQConstr(x * x - u * v <= rhs)
    m.setObjective(3 * x + 3 * v)
    m.setParam("NodeLimit", NODE_GUARD)
    m.optimize()
    assert m.Status in (ZTR.UNBOUNDED, ZTR.INF_OR_UNBD)
    assert m.SolCount == 0


def far_box(m):
    """max y over x in [2e6, 5e9], y in [1, 2000], y^2 <= 4.1e6: 2000."""
    m.addVar(lb=2e6, ub=5e9)
    y = m.addVar(lb=1, ub=2000)
    m.addQConstr(y * y <= 4.1e6)
    m.setObjective(1.0 * y, ZTR.MAXIMIZE)
    return 2000.0


def far_bound(m):
    """max x over x in [2e6, 5e9] beside z^2 <= 1: 5e9."""
    x = m.addVar(lb=2e6, ub=5e9)
    z = m.addVar(lb=-1, ub=1)
    m.addQConstr(z * z <= 1)
    m.setObjective(1.0 * x, ZTR.MAXIMIZE)
    return 5e9


def far_cone_row(m):
    """max x + t over x^2 + y^2 <= t^2, t >= 2e6, a row t <= 5e9: 1e10."""
    x = m.addVar(lb=-ZTR.INFINITY)
    y = m.addVar(lb=-ZTR.INFINITY)
    t = m.addVar(lb=2e6)
    m.addQConstr(x * x + y * y <= t * t)
    m.addConstr(t <= 5e9)
    m.setObjective(x + t, ZTR.MAXIMIZE)
    return 1e10


def far_big_m(m):
    """max y + 0.001b over x - 4e9 b <= 2e6, x in [2e6, 5e9], y in [1,
    2000], y^2 <= 4.1e6, b binary: 2000.001."""
    x = m.addVar(lb=2e6, ub=5e9)
    y = m.addVar(lb=1, ub=2000)
    b = m.addVar(vtype="B")
    m.addConstr(x - 4e9 * b <= 2e6)
    m.addQConstr(y * y <= 4.1e6)
    m.setObjective(y + 0.001 * b, ZTR.MAXIMIZE)
    return 2000.001


@pytest.mark.parametrize("eps", [3e-7, 1e-7, 1e-8])
def test_a_thin_wedge_of_nearly_parallel_rows_is_no_ray(m, eps):
    """max x over x - y <= 1, y - (1 - eps) x <= 1, x >= 0, beside z^2 <= 1:
    the rows meet at x = 2/eps (adding them: eps x <= 2). The direction
    (1, 1) breaks the second row by eps per step, within the engine's
    tolerance: the model was called unbounded."""
    x = m.addVar()
    y = m.addVar(lb=-ZTR.INFINITY)
    z = m.addVar(lb=-1, ub=1)
    m.addConstr(x - y <= 1)
    m.addConstr(y - (1 - eps) * x <= 1)
    m.addQConstr(z * z <= 1)
    m.setObjective(x, ZTR.MAXIMIZE)
    m.setParam("NodeLimit", NODE_GUARD)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(2 / eps, rel=1e-6)
    assert x.X - y.X <= 1 + 1e-6 * x.X and y.X - (1 - eps) * x.X <= 1 + 1e-6 * x.X


@pytest.mark.parametrize("make", [far_box, far_bound, far_cone_row, far_big_m])
def test_points_far_out_in_a_wider_box_are_no_ray(m, make):
    """A first point beyond 1e6 whose multiples up to 1001 times stay in a
    box of 5e9 lies on no ray: the bounds and the row's side end it."""
    best = make(m)
    m.setParam("NodeLimit", NODE_GUARD)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(best, rel=1e-7)


@pytest.mark.long
@pytest.mark.parametrize("inside", [True, False])
def test_a_convex_objective_whose_minimiser_lies_far_out(m, inside):
    """min (x - 1e9)^2 + y^2 inside the disc of radius 2e9 (0 at (1e9, 0)),
    or min x^2 - 2e9 x beside y^2 <= 4 (-1e18 at x = 1e9): the optimum
    moved with boxes of 5e3 and 1e4, and both were called unbounded."""
    x = m.addVar(lb=-ZTR.INFINITY)
    y = m.addVar(lb=-ZTR.INFINITY)
    if inside:
        m.addQConstr(x * x + y * y <= 4e18)
        m.setObjective(x * x + y * y - 2e9 * x + 1e18)
    else:
        m.addQConstr(y * y <= 4)
        m.setObjective(x * x - 2e9 * x)
    m.setParam("MIPGap", 1e-7)
    # No time limit: the search ends by itself (about a second; a minute in
    # a sanitized build, whose memory checks slow the engine's local
    # searches, and more on a loaded machine, where a limit of two minutes
    # was reached).
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(0.0 if inside else -1e18, rel=1e-7, abs=1e4)  # of terms near 1e18


def far_minimiser(m, a, constant, vtype="C", gaps=(1e-9, None), node_limit=NODE_GUARD):
    """min x^2 - 2ax - y - z + constant over y^2 + z^2 <= 1, x free (of
    `vtype`), y and z in [-2, 2], at MIPGap and MIPGapAbs `gaps` (None:
    the default), within `node_limit` nodes (None: none); solved, (x, y, z)."""
    x = m.addVar(lb=-ZTR.INFINITY, vtype=vtype)
    y = m.addVar(lb=-2, ub=2)
    z = m.addVar(lb=-2, ub=2)
    m.addQConstr(y * y + z * z <= 1)
    m.setObjective(x * x - 2 * a * x - y - z + constant)
    m.setParam("MIPGap", gaps[0])
    if gaps[1] is not None:
        m.setParam("MIPGapAbs", gaps[1])
    if node_limit is not None:
        m.setParam("NodeLimit", node_limit)
    m.optimize()
    return x, y, z


# The engine's local searches from many starts take minutes under the
# sanitizers in the first and last case: a run that tries a share of the
# sweeps (sweeps.SHARE > 1) tries the other two, which end on the gap early.
STALLED_CASES = [
    pytest.param(0.0, (1e-9, None), id="gap-1e-9"),
    pytest.param(1.0, (1e-9, None), id="gap-1e-9-constant-1"),
    pytest.param(1e12, (1e-9, None), id="gap-1e-9-constant-1e12"),
    pytest.param(1.0, (0.0, 0.0), id="no-gap-stalls"),
]


@pytest.mark.long
@pytest.mark.parametrize("constant, gaps", STALLED_CASES if sweeps.SHARE == 1 else STALLED_CASES[1:3])
def test_a_stalled_search_of_a_far_minimiser_is_no_unbounded_model(m, constant, gaps):
    """min x^2 - 2ax - y - z + C over y^2 + z^2 <= 1, a = 7364576.8: the
    optimum C - a^2 - sqrt(2). SCIP's search stalls on it and the boxes'
    optimum moves with them, along no direction without end: never
    unbounded; an optimum, or a point standing unproven.
    The epigraph column of the objective sat 7e5 above its value at the
    engine's best point, so the search never saw the gap close: it stalled,
    and its points were dropped for the boxes' optimum at x = 1e4 (-1.5e11;
    as slow as three searches, past 30 s on a slow machine). Without a gap
    tolerance the search still stalls: its best point stands. The
    searches end on counts (nodes, LP solves in a row that make no
    progress), never on time: the engine's local searches from many starts
    take seconds here and minutes in a sanitized build, and a time limit
    reached first would answer TIME_LIMIT on a slow machine only."""
    a = 7364576.8
    x, y, z = far_minimiser(m, a, constant, gaps=gaps, node_limit=None)
    best = constant - a * a - np.sqrt(2)
    assert m.Status in (ZTR.OPTIMAL, ZTR.SUBOPTIMAL)
    at_x = x.X * x.X - 2 * a * x.X - y.X - z.X + constant
    assert m.ObjVal == pytest.approx(at_x, rel=1e-9, abs=1e-3)
    assert at_x >= best - 1e-6 * abs(best)
    # Within 1e-9 of the optimum, as the gap asks: x within a few hundred of a.
    assert at_x == pytest.approx(best, rel=1e-9)
    if gaps[0] > 0:
        assert m.Status == ZTR.OPTIMAL
        assert best >= m.ObjBound - 1e-9 * abs(best)


def test_integer_minimisers_whose_engine_lp_fails_beside_a_large_constant(m):
    """min sum (x_i - a_i)^2 - y - z + C' over x0 + x1 >= 212504.3 and
    y^2 + z^2 <= 1, x integer without bounds, the squares expanded: the
    constant 6e10 in the epigraph row held SCIP's cuts to 1e-6 beside terms
    near 1e10, and its LP failed ("unresolved numerical troubles", code -6).
    The optimum by enumeration of x0 (x1 then the least the row lets it be,
    or its own minimiser; x2 rounded)."""

    a, c, side = (117177.4, 95317.9, 192651.1), 59930491465.88, 212504.3
    x = [m.addVar(lb=-ZTR.INFINITY, vtype="I") for _ in a]
    y, z = m.addVar(lb=-2, ub=2), m.addVar(lb=-2, ub=2)
    m.addConstr(x[0] + x[1] >= side)
    m.addQConstr(y * y + z * z <= 1)
    m.setObjective(sum(v * v - 2 * ai * v for v, ai in zip(x, a)) - y - z + c)
    m.setParam("MIPGap", 1e-9)
    m.setParam("NodeLimit", 35_000)  # the guard counts nodes: the search takes 1,635
    m.optimize()
    fa = [Fraction(ai) for ai in a]

    def value(p):
        return Fraction(c) + sum((pi - ai) ** 2 - ai * ai for pi, ai in zip(p, fa))

    points = [(x0, max(int(np.ceil(side - x0)), round(a[1])), round(a[2])) for x0 in range(117100, 117300)]
    best = min(points, key=value)
    assert m.Status in (ZTR.OPTIMAL, ZTR.SUBOPTIMAL)
    assert [v.X for v in x] == pytest.approx(list(best), abs=1e-5)
    assert m.ObjVal == pytest.approx(float(value(best)) - np.sqrt(2), abs=1e-3)
    assert m.ObjBound <= float(value(best)) - np.sqrt(2) + 1e-3


QUAD, LIN, DISC = (0.021408, -0.042144, 0.05205), (-278.89, 542.367), (-0.354531946286926, 1.0484055185445111)


def integer_quadratic_optimum(q, c, reach=200):
    """The least q0 x0^2 + q1 x0 x1 + q2 x1^2 + c.x over integers (q
    definite): enumeration around the continuous minimiser."""
    H = np.array([[2 * q[0], q[1]], [q[1], 2 * q[2]]])
    centre = np.linalg.solve(H, -np.array(c))
    g0, g1 = np.meshgrid(*(np.arange(round(v) - reach, round(v) + reach + 1) for v in centre), indexing="ij")
    return (q[0] * g0 * g0 + q[1] * g0 * g1 + q[2] * g1 * g1 + c[0] * g0 + c[1] * g1).min()


@pytest.mark.long
@pytest.mark.parametrize("sign, status", [(-1, ZTR.NODE_LIMIT), (1, ZTR.OPTIMAL)])
def test_points_of_a_first_search_outlive_the_searches_after_it(m, sign, status):
    """Two free integer columns under a definite quadratic, beside the row
    y^2 + z^2 - w^2 <= 1 (w free), constant 1e14: the first search (1,000
    nodes) finds a point but no bound, the search with the linear terms
    apart fails, and the careful one after it uses up the node limit
    without a point. The first search's point was dropped: NODE_LIMIT
    without a solution. With the ball y^2 + z^2 + w^2 <= 1 in its place,
    which bounds w, the search proves its point."""
    x0, x1 = m.addVar(lb=-ZTR.INFINITY, vtype="I"), m.addVar(lb=-ZTR.INFINITY, vtype="I")
    y, z, w = m.addVar(lb=-2, ub=2), m.addVar(lb=-2, ub=2), m.addVar(lb=-ZTR.INFINITY)
    m.addQConstr(y * y + z * z + sign * w * w <= 1)
    q, c, d = QUAD, LIN, DISC
    m.setObjective(q[0] * x0 * x0 + q[1] * x0 * x1 + q[2] * x1 * x1 + c[0] * x0 + c[1] * x1 + d[0] * y + d[1] * z
                   + 1e14)
    m.setParam("NodeLimit", 5000)  # also the guard against a search without end
    m.optimize()
    assert m.Status == status
    assert m.SolCount > 0
    X = [v.X for v in (x0, x1, y, z, w)]
    assert X[2] ** 2 + X[3] ** 2 + sign * X[4] ** 2 <= 1 + 1e-6
    at = (q[0] * X[0] ** 2 + q[1] * X[0] * X[1] + q[2] * X[1] ** 2 + c[0] * X[0] + c[1] * X[1]
          + d[0] * X[2] + d[1] * X[3])
    assert m.ObjVal == pytest.approx(at + 1e14, abs=1.0)
    assert m.ObjVal >= integer_quadratic_optimum(q, c) - np.hypot(*d) + 1e14 - 1.0


def test_a_definite_objective_beside_a_quadratic_row_is_bounded_by_its_ellipsoid(m):
    """A definite quadratic over two free integer columns beside the disc
    y^2 + z^2 <= 1 over two others: the points as good as a feasible one
    lie in an ellipsoid of the objective, whatever the rows. Without the
    disc that bound solved it at once; beside it SCIP searched to its limit
    without a bound. (Its first search of 2,000 nodes does not end.)"""
    x0, x1 = m.addVar(lb=-ZTR.INFINITY, vtype="I"), m.addVar(lb=-ZTR.INFINITY, vtype="I")
    y, z = m.addVar(lb=-2, ub=2), m.addVar(lb=-2, ub=2)
    m.addQConstr(y * y + z * z <= 1)
    q, c, d = QUAD, LIN, DISC
    m.setObjective(q[0] * x0 * x0 + q[1] * x0 * x1 + q[2] * x1 * x1 + c[0] * x0 + c[1] * x1 + d[0] * y + d[1] * z)
    m.setParam("MIPGap", 1e-9)
    m.setParam("NodeLimit", 40_000)  # the guard counts nodes: the searches take 2,003
    m.optimize()
    best = integer_quadratic_optimum(q, c) - np.hypot(*d)
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(best, abs=1e-6)
    assert m.ObjBound <= best + 1e-6


def test_a_convex_objective_over_free_columns_beside_a_disc_of_integers_is_proved(m):
    """A definite quadratic over three free continuous columns, and two
    integers in a disc apart from them. SCIP proves it within 1,652 nodes,
    but the search proper gave up on a bound after 1,000 and went on in a
    form that never finds one (to any limit, the optimum long found)."""
    x = [m.addVar(lb=-ZTR.INFINITY) for _ in range(3)]
    y1, y2 = m.addVar(lb=-9, ub=9, vtype="I"), m.addVar(lb=-9, ub=9, vtype="I")
    m.addQConstr(y1 * y1 + y2 * y2 <= 49)
    Q = np.array([[0.017049, 0.0098, 0.004262], [0.0098, 0.066483, 0.038236], [0.004262, 0.038236, 0.058376]])
    c, w = np.array([0.021, 0.061, 0.105]), (1.6784, 0.7654)
    m.setObjective(sum(Q[i, j] * x[i] * x[j] for i in range(3) for j in range(3)) + sum(c[i] * x[i] for i in range(3))
                   + w[0] * y1 + w[1] * y2)
    m.setParam("MIPGap", 1e-9)
    m.setParam("NodeLimit", 50000)  # the guard against a search without end
    m.optimize()
    centre = np.linalg.solve(2 * Q, -c)
    best = centre @ Q @ centre + c @ centre + min(w[0] * a + w[1] * b for a in range(-9, 10) for b in range(-9, 10)
                                                  if a * a + b * b <= 49)
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(best, abs=1e-6) and m.ObjBound <= best + 1e-6


FAR_TERMS = (Fraction("7619875.4"), Fraction("10145574"), Fraction("7310762.2"))
FAR_CONSTANT = Fraction("53611604211487.5")


def far_minimisers_beside_the_disc(m, node_limit):
    """min sum(x_i^2 - w_i x_i) - y - z + C over integers x_i (minimisers
    near 4e6, C = 5.4e13) and the disc y^2 + z^2 <= 1, solved; its optimum."""
    xs = [m.addVar(lb=0, ub=1e9, vtype="I"), m.addVar(vtype="I"), m.addVar(lb=-1e9, ub=1e9, vtype="I")]
    y, z = m.addVar(lb=-2, ub=2), m.addVar(lb=-2, ub=2)
    m.addQConstr(y * y + z * z <= 1)
    m.setObjective(sum(x * x - float(w) * x for x, w in zip(xs, FAR_TERMS)) - y - z + float(FAR_CONSTANT))
    m.setParam("MIPGap", 1e-9)
    m.setParam("NodeLimit", node_limit)  # also the guard against a search without end
    m.optimize()

    def least(w):  # min k^2 - w k over the integers, exactly
        k = int(w / 2)
        return min(Fraction(j * j) - w * j for j in (k - 1, k, k + 1, k + 2))

    return float(FAR_CONSTANT + sum(least(w) for w in FAR_TERMS)) - np.sqrt(2)


@pytest.mark.long
def test_a_search_inside_the_ellipsoid_starts_without_the_first_searchs_point(m):
    """The first search's best point (1.9e12 above the optimum) went to the
    search inside the ellipsoid as its start. SCIP's LP failed there
    ("unresolved numerical troubles"), and the model ended at the node
    limit at that point. Without that start the search ends at once."""
    best = far_minimisers_beside_the_disc(m, 20000)
    assert m.Status == ZTR.OPTIMAL
    # The objective's terms near 5e13 round by about 0.01 at a point, the engine's sums by more.
    assert m.ObjVal == pytest.approx(best, abs=1.0) and m.ObjBound <= best + 1.0


@pytest.mark.long
def test_a_node_more_leaves_no_worse_point():
    """With one node left for the search inside the ellipsoid after the
    first search's 2,000, its point (5.3e13) replaced the first search's
    (1.9e12)."""
    values = []
    for limit in (2000, 2001):
        with ruzadeze.Model() as m:
            m.setParam("OutputFlag", 0)
            best = far_minimisers_beside_the_disc(m, limit)
            assert m.Status == ZTR.NODE_LIMIT and m.SolCount > 0
            assert best - 1.0 <= m.ObjVal and m.ObjBound <= best + 1.0
            values.append(m.ObjVal)
    assert values[1] <= values[0]


@pytest.mark.long
def test_the_gap_of_a_search_inside_the_ellipsoid_is_that_of_its_point(m):
    """Two free columns far out (minimisers near 4.7e7 and 2.6e7, constant
    2.9e15) beside the disc, stopped by the node limit inside the
    objective's bounds. The engine searched the objective as a sum of new
    squares; its point's value was taken from the model's columns, but the
    gap kept the engine's: MIPGap 0.163 beside ObjVal -1.15 and ObjBound
    -2.5."""
    x0, x1 = m.addVar(lb=-ZTR.INFINITY), m.addVar(lb=-ZTR.INFINITY)
    y, z = m.addVar(lb=-2, ub=2), m.addVar(lb=-2, ub=2)
    m.addQConstr(y * y + z * z <= 1)
    a, b, const = Fraction("94866670.4"), Fraction("52667775.4"), Fraction("2943394929591770.5")
    m.setObjective(x0 * x0 - float(a) * x0 + x1 * x1 - float(b) * x1 - y - z + float(const))
    m.setParam("MIPGap", 1e-9)
    m.setParam("NodeLimit", 5000)
    m.optimize()
    best = float(const - (a / 2) ** 2 - (b / 2) ** 2) - np.sqrt(2)  # exact but for the disc's root
    assert m.Status == ZTR.NODE_LIMIT and m.SolCount > 0
    # The objective's terms near 3e15 round by 0.5 at a point.
    assert m.ObjBound <= best + 1e-6 and m.ObjVal >= best - 1.0
    assert m.MIPGap == pytest.approx(abs(m.ObjVal - m.ObjBound) / abs(m.ObjVal), rel=1e-12)


def test_an_integer_minimiser_beside_a_large_objective_constant(m):
    """min x^2 - 2ax - y - z + C over y^2 + z^2 <= 1, x integer, a =
    15294059.2, C = a^2 - 1e9 - 1.4 or so: x = 15294059. With C as the
    engine's objective offset, its epigraph column sat near -2.3e14, where
    its tolerance let x 557 away pass as optimal with an equal bound."""

    a, c = 15294059.2, 233907246813104.62
    x, _, _ = far_minimiser(m, a, c, vtype="I")
    xa = Fraction(round(a)) - Fraction(a)
    best = float(Fraction(c) - Fraction(a) ** 2 + xa * xa) - np.sqrt(2)
    assert m.Status == ZTR.OPTIMAL
    assert x.X == round(a)
    assert m.ObjVal == pytest.approx(best, abs=1.0)
    assert m.ObjBound <= best + 1.0
