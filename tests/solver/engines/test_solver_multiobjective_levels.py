"""Multi-objective solves on both engines (a quadratic row on a column of its
own sends a linear model to the nonlinear engine): blends and hierarchies
against SciPy's LP solver run level by level, and the status and solution
kept when a later level stops early, against enumeration."""

import itertools

import numpy as np
import pytest

from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine
from support.model import objn_values

ENGINES = ["linear", pytest.param("nonlinear", marks=needs_nl_engine)]
MAX, MIN = ZTR.MAXIMIZE, ZTR.MINIMIZE


def to_engine(md, engine):
    if engine == "nonlinear":
        t = md.addVar(ub=1)
        md.addQConstr(t * t <= 1)


A_UB, B_UB, BOUNDS = [[1, 2], [3, 1], [1, -1]], [8, 9, 2], [(-5, 5)] * 2
C0, K0, C1, K1 = np.array([1.0, 3.0]), 5.0, np.array([2.0, -1.0]), 1.0


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("sense", [MIN, MAX])
@pytest.mark.parametrize("w0, w1, p1, abstol, reltol, k0", [
    (1, 1, 1, 0.0, 0.0, K0),      # equal priorities: one blend
    (2, -1, 1, 0.0, 0.0, K0),     # blend with a negative weight
    (1, -1, 0, 0.5, 0.0, K0),     # hierarchy, absolute degradation
    (1, 1, 0, 0.0, 0.1, 100.0),   # relative degradation of a value with a constant
    (-1, 1, 0, 0.0, 0.1, -100.0),  # ... a weight turning the first objective's sense
    (1, 1, 0, 0.3, 0.1, -3.0),    # both tolerances: the larger one counts
])
def test_levels_of_an_lp_against_linprog(m, engine, sense, w0, w1, p1, abstol, reltol, k0):
    from scipy.optimize import linprog
    x, y = m.addVar(lb=-5, ub=5), m.addVar(lb=-5, ub=5)
    for (a, b), rhs in zip(A_UB, B_UB):
        m.addConstr(a * x + b * y <= rhs)
    to_engine(m, engine)
    m.ModelSense = sense
    m.setObjectiveN(C0[0] * x + C0[1] * y + k0, 0, priority=1, weight=w0, abstol=abstol, reltol=reltol)
    m.setObjectiveN(C1[0] * x + C1[1] * y + K1, 1, priority=p1, weight=w1, abstol=abstol, reltol=reltol)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    s = 1 if sense == MIN else -1
    got = objn_values(m)
    if p1 == 1:
        res = linprog(s * (w0 * C0 + w1 * C1), A_ub=A_UB, b_ub=B_UB, bounds=BOUNDS)
        blend = w0 * (C0 @ res.x + k0) + w1 * (C1 @ res.x + K1)
        assert w0 * got[0] + w1 * got[1] == pytest.approx(blend, abs=1e-6)
        return
    # The first level, then the second within the first's degradation
    # max(abstol, reltol * |best|) of the weighted value in the model's sense.
    res = linprog(s * w0 * C0, A_ub=A_UB, b_ub=B_UB, bounds=BOUNDS)
    best = w0 * (C0 @ res.x + k0)
    tol = max(abstol, reltol * abs(best))
    res2 = linprog(s * w1 * C1, A_ub=A_UB + [list(s * w0 * C0)], b_ub=B_UB + [s * best + tol - s * w0 * k0],
                   bounds=BOUNDS)
    assert s * w0 * got[0] <= s * best + tol + 1e-6
    assert got[1] == pytest.approx(C1 @ res2.x + K1, abs=1e-6)


def solve_hierarchy(md, engine, xs, A, b, objs, sense):
    """Solves, to a zero gap, the rows A x <= b over the columns `xs` with
    the objectives `objs` (dicts of costs c, constant k, priority p, weight w
    and tolerances at, rt) in the model sense `sense`; the solve must end
    optimal."""
    for row, rhs in zip(A, b):
        md.addConstr(sum(int(a) * x for a, x in zip(row, xs)) <= int(rhs))
    to_engine(md, engine)
    md.ModelSense = sense
    md.params.MIPGap = 0
    for i, o in enumerate(objs):
        md.setObjectiveN(sum(c * x for c, x in zip(o["c"], xs)) + o["k"], i, priority=o["p"], weight=o["w"],
                         abstol=o["at"], reltol=o["rt"])
    md.optimize()
    assert md.Status == ZTR.OPTIMAL


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("seed", range(12))
def test_integer_hierarchies_against_enumeration(m, engine, seed):
    # Random hierarchies of three objectives (tied priorities, negative and
    # fractional weights, constants, both tolerances) over integers in
    # [0, 3]^3: the levels are enumerated with the same rules, and the
    # solution must lie in every level's window and reach the last level's best.
    import random
    rnd = random.Random(seed)
    A = [[rnd.randint(-3, 4) for _ in range(3)] for _ in range(2)]
    b = [rnd.randint(2, 8) for _ in range(2)]
    objs = [dict(c=[rnd.randint(-3, 3) for _ in range(3)], k=rnd.randint(-5, 5), p=rnd.choice([1, 2, 2, 3]),
                 w=rnd.choice([1, 2, -1, 0.5]), at=rnd.choice([0, 0, 1, 2.5]), rt=rnd.choice([0, 0, 0.1, 0.3]))
            for _ in range(3)]
    sense = rnd.choice([MIN, MAX])
    s = 1 if sense == MIN else -1
    xs = [m.addVar(ub=3, vtype="I") for _ in range(3)]
    solve_hierarchy(m, engine, xs, A, b, objs, sense)
    pts = [p for p in itertools.product(range(4), repeat=3)
           if all(sum(a * v for a, v in zip(row, p)) <= rhs for row, rhs in zip(A, b))]
    got = tuple(round(v.X) for v in xs)
    assert [v.X for v in xs] == pytest.approx(got, abs=1e-6)
    value = lambda o, p: sum(c * v for c, v in zip(o["c"], p)) + o["k"]
    for n, prio in enumerate(sorted({o["p"] for o in objs}, reverse=True)):
        level = [o for o in objs if o["p"] == prio]
        f = lambda p: sum(o["w"] * value(o, p) for o in level)
        best = s * min(s * f(p) for p in pts)
        tol = max(max(o["at"] for o in level), max(o["rt"] for o in level) * abs(best))
        assert s * f(got) <= s * best + tol + 1e-6
        pts = [p for p in pts if s * f(p) <= s * best + tol + 1e-9]
    assert f(got) == pytest.approx(best)
    assert objn_values(m) == pytest.approx([value(o, got) for o in objs])

def three_levels(md, engine):
    """Integers in [0, 3] with x0 + x1 + x2 <= 4; levels max x0 + x1 + x2,
    then max x1, then max x2, none allowed to degrade. Returns the columns
    and, per number of levels solved, the objective values their optimum
    must show (enumerated)."""
    xs = [md.addVar(ub=3, vtype="I") for _ in range(3)]
    md.addConstr(xs[0] + xs[1] + xs[2] <= 4)
    to_engine(md, engine)
    md.ModelSense = MAX
    fs = [lambda p: p[0] + p[1] + p[2], lambda p: p[1], lambda p: p[2]]
    for k, f in enumerate(fs):
        md.setObjectiveN([xs[0] + xs[1] + xs[2], xs[1], xs[2]][k], k, priority=3 - k, abstol=0.0)
    pts = [p for p in itertools.product(range(4), repeat=3) if sum(p) <= 4]
    held = []
    for f in fs:
        best = max(f(p) for p in pts)
        pts = [p for p in pts if f(p) == best]
        held.append(best)
    return xs, held


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("stop_after", [1, 2, 3])
def test_stop_after_a_level_keeps_that_levels_solution(m, engine, stop_after):
    # Ending the solve from the callback once a level is done keeps the
    # solution of that level, never of the one before.
    xs, held = three_levels(m, engine)
    seen = []

    def cb(model, where):
        if where == ZTR.Callback.MULTIOBJ:
            done = model.cbGet(ZTR.Callback.MULTIOBJ_OBJCNT)
            seen.append((done, model.cbGetSolution(xs)))
            if done == stop_after:
                model.terminate()

    m.optimize(cb)
    assert m.Status == ZTR.INTERRUPTED and m.SolCount == 1
    assert seen[-1][0] == stop_after
    assert [v.X for v in xs] == pytest.approx(seen[-1][1])
    assert objn_values(m)[:stop_after] == pytest.approx(held[:stop_after])


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("param, value, status", [
    ("TimeLimit", 0.0, ZTR.TIME_LIMIT),       # no time: nothing found, the first level's solution stays
    ("BestObjStop", 1.0, ZTR.USER_OBJ_LIMIT),  # stops at a solution with x1 >= 1, which it keeps
])
def test_later_level_at_a_limit(m, engine, param, value, status):
    # A limit in the second level's environment: the solve reports that
    # limit (not a suboptimal result) with a solution that holds the first level.
    xs, held = three_levels(m, engine)
    for k in range(3):
        m.getMultiobjEnv(k).setParam("OutputFlag", 0)
    m.getMultiobjEnv(1).setParam(param, value)
    m.optimize()
    assert m.Status == status and m.SolCount == 1
    assert objn_values(m)[0] == pytest.approx(held[0])
    assert sum(v.X for v in xs) == pytest.approx(held[0])
    if param == "BestObjStop":
        assert xs[1].X >= value - 1e-6


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("vtype", ["I", "C"])
@pytest.mark.parametrize("p0, p1, abstol, obj1", [
    (2, 1, 0.0, "x"),        # objective 0 first, held exactly
    (1, 2, 0.0, "x"),        # objective 0 second, under the first level's row
    (2, 1, 2.0, "-x-y"),     # objective 0 first, given up by 2 for the second level
    (1, 1, 0.0, "x"),        # one blend: nothing bounds objective 0 alone
])
def test_bound_and_gap_speak_of_objective_zero(m, engine, vtype, p0, p1, abstol, obj1):
    # max x + y + 100 and a second objective over x, y in [0, 4], x + y <= 5
    # (integral vertices: the LP and the integer optima agree). ObjVal is
    # objective 0's value; ObjBound must bound that same objective.
    x, y = m.addVar(ub=4, vtype=vtype), m.addVar(ub=4, vtype=vtype)
    m.addConstr(x + y <= 5)
    to_engine(m, engine)
    m.ModelSense = MAX
    m.setObjectiveN(x + y + 100, 0, priority=p0, abstol=abstol)
    m.setObjectiveN(x if obj1 == "x" else -x - y, 1, priority=p1, abstol=0.0)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    pts = [(i, j) for i, j in itertools.product(range(5), repeat=2) if i + j <= 5]
    f0 = lambda p: p[0] + p[1] + 100
    f1 = (lambda p: p[0]) if obj1 == "x" else (lambda p: -p[0] - p[1])
    assert m.ObjVal == pytest.approx(objn_values(m)[0])
    if p0 == p1:
        assert m.ObjBound >= 1e100
        if vtype == "I":
            assert m.MIPGap >= 1e100
        return
    if p1 > p0:
        best1 = max(f1(p) for p in pts)
        pts = [p for p in pts if f1(p) == best1]
    bound = max(f0(p) for p in pts)
    assert m.ObjBound == pytest.approx(bound, abs=1e-6)
    assert m.ObjVal == pytest.approx(bound - abstol, abs=1e-6)
    if vtype == "I":
        assert m.MIPGap == pytest.approx(abstol / m.ObjVal, abs=1e-9)


@pytest.mark.parametrize("engine", ENGINES)
def test_model_time_limit_bounds_levels_with_their_own_environments(m, engine):
    # The level environments are copies made before the model's time limit
    # was set: that limit still bounds the whole solve.
    three_levels(m, engine)
    for k in range(3):
        m.getMultiobjEnv(k).setParam("OutputFlag", 0)
    m.params.TimeLimit = 0.0
    m.optimize()
    assert m.Status == ZTR.TIME_LIMIT


# Two hierarchies whose first level HiGHS ends a little past its optimum,
# breaking a row within the feasibility tolerance (-5.500001 for -5.5,
# -4.70000174 for -4.7): the row holding that value left the next level
# without a point, and the solve ended SUBOPTIMAL. Each: columns (lb, ub,
# type), rows (coefficients, sense, side), objectives (coefficients,
# constant, priority, weight, abstol, reltol).
TIGHT_HIERARCHIES = {
    "past-a-row": (
        [(0, 4, "I"), (-1, 2, "C"), (-2, 0.5, "C"), (0, 1, "B"), (-1, 0, "C")],
        [([1, -2, 0, -2, 0], ">", -1)],
        [([3, -2, -1, 3, 3], -1, 3, 1.0, 0.0, 0.0), ([-1, 3, 2, 0, 1], -5, 2, 1.0, 1.0, 0.3)],
    ),
    "equalities": (
        [(-2, 0, "I"), (0, 1, "B"), (-2, 0, "I"), (-2, -1, "I"), (0, 3, "C"), (-1, 1.5, "C"), (-1, 3, "C")],
        [([4, -3, 4, -3, 2, 1, -1], "=", -3.5), ([1, 3, -3, 4, -3, 1, 4], "=", -5.5)],
        [([-3, -2, 1, 1, -3, -2, -3], 4, 0, 2.0, 1e-6, 0.0), ([-2, -1, 2, -1, 1, 2, -1], 2, 3, 0.5, 2.5, 0.1),
         ([-2, -2, -3, -1, -3, 3, -2], 4, 2, 1.0, 1e-6, 0.0)],
    ),
}


def milp_levels(cols, rows, objs):
    """Each level's optimum by SciPy's milp, the levels before held within
    their degradations, highest priority first: {objective index: value}."""
    from scipy.optimize import Bounds, LinearConstraint, milp

    lb, ub, vt = zip(*cols)
    integ = [t != "C" for t in vt]
    A = [np.array(r[0], float) for r in rows]
    lo = [r[2] if r[1] in ">=" else -np.inf for r in rows]
    hi = [r[2] if r[1] in "<=" else np.inf for r in rows]
    best = {}
    for p in sorted({o[2] for o in objs}, reverse=True):
        level = [k for k, o in enumerate(objs) if o[2] == p]
        c = sum(objs[k][3] * np.array(objs[k][0], float) for k in level)
        k0 = sum(objs[k][3] * objs[k][1] for k in level)
        res = milp(c, constraints=LinearConstraint(np.vstack(A), lo, hi), integrality=integ, bounds=Bounds(lb, ub))
        assert res.status == 0
        value = res.fun + k0
        for k in level:
            best[k] = value
        tol = max(max(objs[k][4] for k in level), max(objs[k][5] for k in level) * abs(value))
        A.append(c)
        lo.append(-np.inf)
        hi.append(value + tol - k0)
    return best


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("name", TIGHT_HIERARCHIES)
def test_a_level_held_past_its_optimum_leaves_the_next_one_a_point(m, engine, name):
    cols, rows, objs = TIGHT_HIERARCHIES[name]
    x = [m.addVar(lb=lb, ub=ub, vtype=t) for lb, ub, t in cols]
    for coef, sense, rhs in rows:
        e = sum(a * v for a, v in zip(coef, x))
        m.addConstr(e >= rhs if sense == ">" else e == rhs)
    to_engine(m, engine)
    m.setParam("MIPGap", 0.0)
    for k, (coef, const, prio, weight, abstol, reltol) in enumerate(objs):
        m.setObjectiveN(sum(a * v for a, v in zip(coef, x)) + const, k, priority=prio, weight=weight,
                        abstol=abstol, reltol=reltol)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    got, want = objn_values(m), milp_levels(cols, rows, objs)
    last = min(o[2] for o in objs)
    for k, o in enumerate(objs):
        value = o[3] * got[k]
        if o[2] == last:  # the last level's optimum
            assert value == pytest.approx(want[k], abs=1e-4)
        else:  # each earlier level within its degradation, up to the tolerances
            assert value <= want[k] + max(o[4], o[5] * abs(want[k])) + 1e-4


@needs_nl_engine
@pytest.mark.parametrize("levels", [1, 2])
def test_a_level_highs_fails_on_goes_to_the_nonlinear_engine(m, levels):
    """max y, then max x (or max 1000y + x as one objective), over an
    integer x in [0, 1000] and a binary y with x + 1000y <= 2000, the
    callback cutting every point with x > 600 by a lazy row x <= its value
    - 1: HiGHS gives up after its number of searches (a numerical failure).
    A single objective so failed is solved by the nonlinear engine; a level
    so failed was left SUBOPTIMAL at the level before's point. By hand,
    level by level: y = 1, then x = 600."""
    x = m.addVar(vtype="I", ub=1000)
    y = m.addVar(vtype="B")
    m.addConstr(x + 1000 * y <= 2000)
    m.params.LazyConstraints = 1
    m.params.OutputFlag = 1
    m.params.LogToConsole = 0
    lines = []

    def cb(model, where):
        if where == ZTR.Callback.MESSAGE:
            lines.append(model.cbGet(ZTR.Callback.MSG_STRING))
        elif where == ZTR.Callback.MIPSOL:
            at = round(model.cbGetSolution(x))
            if at > 600:
                model.cbLazy(x <= at - 1)

    m.ModelSense = MAX
    if levels == 1:
        m.setObjective(1000 * y + x, MAX)
    else:
        m.setObjectiveN(y, 0, priority=2, abstol=0.0)
        m.setObjectiveN(x, 1, priority=1, abstol=0.0)
    m.optimize(cb)
    assert [ln for ln in lines if "numerical failure" in ln and "nonlinear engine" in ln]
    assert m.Status == ZTR.OPTIMAL
    assert (x.X, y.X) == pytest.approx((600, 1))
    if levels == 2:
        assert objn_values(m) == pytest.approx([1, 600])


def lexicographic(A, b, bounds, objs, sense):
    """The value of each priority level (highest first) by lexicographic
    re-solves with SciPy's milp: each level solved with the rows that hold
    the levels before within their tolerances."""
    from scipy.optimize import Bounds, LinearConstraint, milp

    s = 1 if sense == MIN else -1
    rows, lo, hi, values = [np.asarray(A, float)], [np.full(len(b), -np.inf)], [np.asarray(b, float)], []
    for prio in sorted({o["p"] for o in objs}, reverse=True):
        level = [o for o in objs if o["p"] == prio]
        c = sum(o["w"] * np.asarray(o["c"], float) for o in level)
        k = sum(o["w"] * o["k"] for o in level)
        res = milp(s * c, integrality=np.ones(len(c)), bounds=Bounds(*zip(*bounds)),
                   constraints=LinearConstraint(np.vstack(rows), np.concatenate(lo), np.concatenate(hi)))
        assert res.status == 0
        best = float(c @ res.x) + k
        tol = max(max(o["at"] for o in level), max(o["rt"] for o in level) * abs(best))
        values.append((c, k, best, tol))
        rows.append(c[None, :])
        lo.append(np.array([best - k - tol if s < 0 else -np.inf]))
        hi.append(np.array([best - k + tol if s > 0 else np.inf]))
    return values


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("seed", range(30))
def test_hierarchies_against_lexicographic_resolves(m, engine, seed):
    """Seeded hierarchies of two to four objectives (tied priorities,
    weights, constants, both tolerances) over six to nine integer columns:
    the solution holds every level's window and reaches the last level's
    value from lexicographic re-solves by SciPy's milp."""
    rng = np.random.default_rng([7007, seed])
    n = int(rng.integers(6, 10))
    bounds = [(int(rng.integers(-4, 1)), int(rng.integers(1, 6))) for _ in range(n)]
    A = rng.integers(-4, 5, size=(int(rng.integers(2, 5)), n))
    b = rng.integers(0, 15, size=len(A))
    objs = [dict(c=rng.integers(-5, 6, size=n).tolist(), k=int(rng.integers(-5, 6)), p=int(rng.choice([0, 1, 2])),
                 w=float(rng.choice([1.0, 2.0, -1.0, 0.5])), at=float(rng.choice([0.0, 0.0, 1.0, 2.5])),
                 rt=float(rng.choice([0.0, 0.0, 0.1]))) for _ in range(int(rng.integers(2, 5)))]
    sense = MIN if rng.random() < 0.5 else MAX
    s = 1 if sense == MIN else -1
    xs = [m.addVar(lb=lo, ub=hi, vtype="I") for lo, hi in bounds]
    solve_hierarchy(m, engine, xs, A, b, objs, sense)
    got = np.array([round(v.X) for v in xs])
    assert np.all(A @ got <= b)
    levels = lexicographic(A, b, bounds, objs, sense)
    for c, k, best, tol in levels:
        assert s * (float(c @ got) + k) <= s * best + tol + 1e-6
    c, k, best, _ = levels[-1]
    assert float(c @ got) + k == pytest.approx(best, abs=1e-6)


@pytest.mark.parametrize("nle", [0, pytest.param(1, marks=needs_nl_engine)])
@pytest.mark.parametrize("vtype", [ZTR.CONTINUOUS, ZTR.INTEGER])
@pytest.mark.parametrize("rows", [False, True])
def test_a_later_level_without_end_leaves_no_optimum(m, nle, vtype, rows):
    """min -x (x <= 3) at priority 2, then min -y (y >= 0) at priority 1,
    beside a row x + y >= 1 or none: the second level improves without end
    with the first held at x = 3, as linprog finds, so the hierarchy has no
    optimum (it ended SUBOPTIMAL with the first level's point)."""
    from scipy.optimize import linprog

    res = linprog([0.0, -1.0], A_ub=[[-1.0, -1.0]] if rows else None, b_ub=[-1.0] if rows else None,
                  bounds=[(3, 3), (0, None)])
    assert res.status == 3  # unbounded
    x = m.addVar(lb=-ZTR.INFINITY, ub=3, vtype=vtype)
    y = m.addVar(vtype=vtype)
    if rows:
        m.addConstr(x + y >= 1)
    m.setObjectiveN(-x, 0, priority=2)
    m.setObjectiveN(-y, 1, priority=1)
    m.params.NonlinearEngine = nle
    m.optimize()
    assert m.Status in (ZTR.UNBOUNDED, ZTR.INF_OR_UNBD)
    assert m.SolCount == 0
