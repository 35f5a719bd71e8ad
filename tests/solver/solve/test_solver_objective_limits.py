"""Objective limits (Cutoff, BestObjStop, BestBdStop) on both engines: the
same small models give the same statuses whichever engine solves them (a
quadratic row on a column of its own sends a linear model to the nonlinear
engine). Optima come from enumeration and SciPy's solvers."""

import itertools

import numpy as np
import pytest

from ruzadeze._model import Model
from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine

ENGINES = ["linear", pytest.param("nonlinear", marks=needs_nl_engine)]
MAX, MIN = ZTR.MAXIMIZE, ZTR.MINIMIZE
OFFSET = 7.0


def small(md, sense, vtype, engine, infeasible=False):
    """s*(5x + 8y) + 7 over x + y <= 6, 5x + 9y <= 45, 0 <= x, y <= 10
    (s = 1 when maximising, -1 when minimising): integer and continuous
    optima differ. Returns the optimum from enumeration or SciPy."""
    x = md.addVar(ub=10, vtype=vtype)
    y = md.addVar(ub=10, vtype=vtype)
    md.addConstr(x + y <= 6)
    md.addConstr(5 * x + 9 * y <= 45)
    if infeasible:
        md.addConstr(x + y >= 7)
    s = 1 if sense == MAX else -1
    md.setObjective(s * (5 * x + 8 * y) + OFFSET, sense)
    if engine == "nonlinear":
        t = md.addVar(ub=1)
        md.addQConstr(t * t <= 1)
    if vtype == "I":
        vals = [5 * i + 8 * j for i, j in itertools.product(range(11), repeat=2) if i + j <= 6 and 5 * i + 9 * j <= 45]
        best = max(vals)
    else:
        from scipy.optimize import linprog
        res = linprog([-5, -8], A_ub=[[1, 1], [5, 9]], b_ub=[6, 45], bounds=[(0, 10)] * 2, method="highs")
        assert res.status == 0
        best = -res.fun
    return s * best + OFFSET


def better(sense, value, by):
    """`value` moved `by` in the objective's favoured direction."""
    return value + by if sense == MAX else value - by


# (parameter, offset of its value from the optimum in the favoured direction,
# expected status on an integer model, on a continuous one). BestObjStop and
# BestBdStop act on a MIP search only; their far sides are never reached.
CASES = [
    ("Cutoff", -0.5, ZTR.OPTIMAL, ZTR.OPTIMAL),
    ("Cutoff", 0.0, ZTR.OPTIMAL, ZTR.OPTIMAL),
    ("Cutoff", 0.5, ZTR.CUTOFF, ZTR.CUTOFF),
    ("BestObjStop", -30.0, ZTR.USER_OBJ_LIMIT, ZTR.OPTIMAL),
    ("BestObjStop", 0.5, ZTR.OPTIMAL, ZTR.OPTIMAL),
    ("BestBdStop", 50.0, ZTR.USER_OBJ_LIMIT, None),
    ("BestBdStop", 0.5, ZTR.USER_OBJ_LIMIT, None),  # met only by the bound that ends the search
    ("BestBdStop", -30.0, ZTR.OPTIMAL, ZTR.OPTIMAL),
]


# Continuous cases without an expected status differ between the engines by
# design (see the test of duals below) and are left out.
@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("sense", [MAX, MIN])
@pytest.mark.parametrize("param,by,vtype,expected", [
    (param, by, vtype, st) for param, by, st_int, st_cont in CASES
    for vtype, st in (("I", st_int), ("C", st_cont)) if st is not None
])
def test_statuses_agree_across_engines(m, engine, sense, param, by, vtype, expected):
    best = small(m, sense, vtype, engine)
    limit = better(sense, best, by)
    setattr(m.params, param, limit)
    m.optimize()
    assert m.Status == expected
    if expected == ZTR.CUTOFF:
        assert m.SolCount == 0
        with pytest.raises(AttributeError):
            m.ObjVal
        with pytest.raises(AttributeError):
            m.getVars()[0].X
        return
    assert m.SolCount >= 1
    s = 1 if sense == MAX else -1
    # The solution reported is feasible, never better than the optimum,
    # and as good as an objective limit that stopped the search asked.
    assert s * m.ObjVal <= s * best + 1e-6
    x, y = (v.X for v in m.getVars()[:2])
    assert x + y <= 6 + 1e-6 and 5 * x + 9 * y <= 45 + 1e-6
    assert m.ObjVal == pytest.approx(s * (5 * x + 8 * y) + OFFSET)
    if expected == ZTR.OPTIMAL:
        assert m.ObjVal == pytest.approx(best)
    elif param == "BestObjStop":
        assert s * m.ObjVal >= s * limit - 1e-6
    else:
        assert s * best - 1e-6 <= s * m.ObjBound <= s * limit + 1e-6
    if param == "Cutoff":
        for k in range(m.SolCount):
            m.params.SolutionNumber = k
            assert s * m.PoolObjVal >= s * limit - 1e-6


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("vtype", ["I", "C"])
@pytest.mark.parametrize("sense", [MAX, MIN])
def test_cutoff_on_an_infeasible_model(m, engine, vtype, sense):
    best = small(m, sense, vtype, engine, infeasible=True)
    m.params.Cutoff = better(sense, best, 100)
    m.optimize()
    assert m.Status == ZTR.INFEASIBLE and m.SolCount == 0


@pytest.mark.parametrize("sense", [MAX, MIN])
def test_continuous_model_keeps_its_duals_under_objective_limits(m, sense):
    best = small(m, sense, "C", "linear")
    m.params.BestObjStop = better(sense, best, -30)
    m.params.BestBdStop = better(sense, best, 50)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL and m.ObjVal == pytest.approx(best)
    # Both rows bind at the optimum: Pi solves [1 1; 5 9]' pi = s * (5, 8).
    s = 1 if sense == MAX else -1
    assert m.Pi == pytest.approx([s * 1.25, s * 0.75])


def test_cut_off_search_reports_no_solution_to_the_callback(m):
    # Nothing beats the cutoff: the search that tells a cut-off model from an
    # infeasible one finds solutions, which are not the model's.
    best = small(m, MIN, "I", "linear")
    m.params.Cutoff = best - 0.5
    seen = []

    def cb(model, where):
        if where == ZTR.Callback.MIPSOL:
            seen.append(model.cbGet(ZTR.Callback.MIPSOL_OBJ))
    m.optimize(cb)
    assert m.Status == ZTR.CUTOFF and m.SolCount == 0
    assert all(v <= best - 0.5 for v in seen)


def test_model_without_columns(m):
    m.setObjective(3.0, MIN)
    m.params.Cutoff = 2.0
    m.optimize()
    assert m.Status == ZTR.CUTOFF and m.SolCount == 0
    m.params.Cutoff = 3.0
    m.optimize()
    assert m.Status == ZTR.OPTIMAL and m.ObjVal == pytest.approx(3.0)


@pytest.mark.parametrize("cost", [3, 4, 1000])
def test_cutoff_at_the_optimum_of_an_integer_objective_with_a_common_factor(m, cost):
    """min -c(x + z) over integers with x + z <= 4, beside a function
    constraint (so on the nonlinear engine): the optimum -4c equals the
    cutoff and stands."""
    x = m.addVar(lb=-3, ub=1, vtype="I")
    z = m.addVar(ub=5, vtype="I")
    y = m.addVar(lb=-50, ub=50)
    m.addConstr(x + z <= 4)
    m.addGenConstrPow(z, y, 2.0)
    m.setObjective(-cost * (x + z), MIN)
    m.params.Cutoff = -4.0 * cost
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(-4.0 * cost)


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("by", [0.0, 1e-5, 1e-4])
def test_a_cutoff_at_or_just_below_an_optimum_of_zero(m, engine, by):
    """max 4x0 + 9x1 - x2 + 2x3 + 3 over four integer columns: the
    enumerated maximum is 0; a cutoff at it or just below lets it stand."""
    lb, ub, cost = [-4, 0, -1, -1], [4, 1, 6, 2], [4, 9, -1, 2]
    x = [m.addVar(lb=lo, ub=hi, vtype="I") for lo, hi in zip(lb, ub)]
    m.addConstr(-5 * x[0] - 2 * x[1] - 4 * x[3] >= 4)
    m.addConstr(-2 * x[1] + 5 * x[2] - 4 * x[3] <= 30)
    m.addConstr(-5 * x[1] + 5 * x[2] >= 25)
    m.setObjective(sum(c * v for c, v in zip(cost, x)) + 3, MAX)
    if engine == "nonlinear":
        m.params.NonlinearEngine = 1
    best = max(np.dot(cost, p) + 3 for p in itertools.product(*[range(lo, hi + 1) for lo, hi in zip(lb, ub)])
               if -5 * p[0] - 2 * p[1] - 4 * p[3] >= 4 and -2 * p[1] + 5 * p[2] - 4 * p[3] <= 30
               and -5 * p[1] + 5 * p[2] >= 25)
    m.params.Cutoff = best - by
    m.optimize()
    assert m.Status == ZTR.OPTIMAL and m.ObjVal == pytest.approx(best)


@needs_nl_engine
@pytest.mark.parametrize("by, expected", [(0.5, ZTR.OPTIMAL), (0.0, ZTR.OPTIMAL), (-0.5, ZTR.CUTOFF)])
def test_a_cutoff_beside_a_quadratic_objective(m, by, expected):
    """An integer quadratic objective (an epigraph column on SCIP), enumerated
    minimum -39: SCIP called the model infeasible under a limit the optimum
    beats by 0.5."""
    lb, ub, kinds = [-2, -2, -2, -2, 0, -2], [3, 3, 3, 3, 1, 3], "IIIIBI"
    c = [2.0, 4.0, -5.0, -6.0, 1.0, -5.0]
    q = [(0, 3, 2.0), (2, 3, 2.0), (2, 4, 1.0), (2, 5, 1.0), (3, 5, 1.0), (4, 5, -3.0)]

    def f(p):
        return float(np.dot(c, p)) + sum(v * p[i] * p[j] for i, j, v in q) - 2.0

    best = min(f(p) for p in itertools.product(*[range(lo, hi + 1) for lo, hi in zip(lb, ub)]) if p[3] + 2 * p[4] == 1)
    x = [m.addVar(lb=lo, ub=hi, vtype=t) for lo, hi, t in zip(lb, ub, kinds)]
    m.addConstr(x[3] + 2 * x[4] == 1)
    m.setObjective(sum(a * v for a, v in zip(c, x)) + sum(v * x[i] * x[j] for i, j, v in q) - 2.0, MIN)
    m.params.Cutoff = best + by
    m.optimize()
    assert m.Status == expected
    if expected == ZTR.OPTIMAL:
        assert m.ObjVal == pytest.approx(best)
    else:
        assert m.SolCount == 0


@pytest.mark.parametrize("params, expected", [({"BestObjStop": 4.9}, ZTR.USER_OBJ_LIMIT), ({"NodeLimit": 1}, ZTR.OPTIMAL),
                                              ({}, ZTR.OPTIMAL)])
def test_limits_beside_min_and_abs_on_the_linear_engine(m, params, expected):
    """max x1 - x2 + 2x3 + 2min(x0, x2, x3) - 5|x0| + 2 over small integers,
    enumerated maximum 7: the engine's log told of a postsolved solution
    that broke a row, and a second search lost the stop's solution and
    took a node past the limit."""
    best = max(x1 - x2 + 2 * x3 + 2 * min(x0, x2, x3) - 5 * abs(x0) + 2
               for x0, x1, x2, x3 in itertools.product(range(-3, 2), range(2), range(-4, 4), range(-4, 4))
               if x2 <= -2 and -2 * x0 + 3 * x1 + 3 * x3 >= 8)
    x0 = m.addVar(lb=-3, ub=1, vtype="I")
    x1 = m.addVar(vtype="B")
    x2 = m.addVar(lb=-4, ub=3, vtype="I")
    x3 = m.addVar(lb=-4, ub=3, vtype="I")
    r4 = m.addVar(lb=-20, ub=20)
    r5 = m.addVar(ub=20)
    m.addGenConstrMin(r4, [x0, x2, x3])
    m.addGenConstrAbs(r5, x0)
    m.addConstr(x2 <= -2)
    m.addConstr(-2 * x0 + 3 * x1 + 3 * x3 >= 8)
    m.setObjective(x1 - x2 + 2 * x3 + 2 * r4 - 5 * r5 + 2, MAX)
    for k, v in params.items():
        setattr(m.params, k, v)
    m.optimize()
    assert m.Status == expected and m.SolCount >= 1
    assert m.NodeCount <= params.get("NodeLimit", 1e100)
    assert (m.ObjVal >= 4.9 - 1e-6) if expected == ZTR.USER_OBJ_LIMIT else m.ObjVal == pytest.approx(best)


# Values close to their weights: the bound nears the optimum slowly.
CUT_VALUES = [749, 615, 879, 278, 223, 366, 876, 897, 442, 552, 642, 941, 582, 517, 671, 679, 846]
CUT_WEIGHTS = [[747, 616, 877, 281, 219, 364, 874, 892, 443, 550, 638, 936, 582, 520, 666, 680, 843],
               [777, 347, 203, 482, 621, 371, 379, 406, 488, 561, 389, 407, 820, 534, 895, 161, 104]]
CUT_CAPS = [9157, 7723]


@pytest.mark.parametrize("engine", ENGINES)
def test_a_cutoff_the_gap_closes_on_ends_cut_off(m, engine):
    """The search's bound comes within the relative gap (1e-4) of a cutoff
    half a unit above the enumerated optimum, with no solution beating the
    cutoff: the model is cut off, not interrupted."""
    pts = np.array(list(itertools.product([0, 1], repeat=len(CUT_VALUES))))
    best = (pts[np.all(pts @ np.array(CUT_WEIGHTS).T <= CUT_CAPS, axis=1)] @ CUT_VALUES).max()
    xs = [m.addVar(vtype="B") for _ in CUT_VALUES]
    for w, cap in zip(CUT_WEIGHTS, CUT_CAPS):
        m.addConstr(sum(int(a) * x for a, x in zip(w, xs)) <= cap)
    m.setObjective(sum(int(v) * x for v, x in zip(CUT_VALUES, xs)), MAX)
    if engine == "nonlinear":
        m.params.NonlinearEngine = 1
    m.params.Threads = 1
    m.params.Cutoff = best + 0.5
    m.optimize()
    assert m.Status == ZTR.CUTOFF and m.SolCount == 0


# ---- a search that runs past its root ---------------------------------------

def knapsack(md, sense, n=50, rows=4, seed=1):
    """A multi-row 0/1 knapsack whose values are close to its weights (many
    near-optimal points); its optimum from SciPy's milp."""
    from scipy.optimize import LinearConstraint, milp

    rng = np.random.default_rng(seed)
    w = rng.integers(100, 1000, size=(rows, n))
    v = w[0] + rng.integers(-5, 6, size=n)
    cap = w.sum(axis=1) // 2
    xs = [md.addVar(vtype="B") for _ in range(n)]
    for r in range(rows):
        md.addConstr(sum(int(w[r, j]) * xs[j] for j in range(n)) <= int(cap[r]))
    s = 1 if sense == MAX else -1
    md.setObjective(sum(s * int(v[j]) * xs[j] for j in range(n)), sense)
    res = milp(-v, integrality=np.ones(n), constraints=LinearConstraint(w, -np.inf, cap), bounds=(0, 1))
    assert res.status == 0
    return s * -res.fun


@pytest.mark.long
@pytest.mark.parametrize("sense", [MAX, MIN])
def test_best_objective_stop_keeps_the_incumbent(m, sense):
    best = knapsack(m, sense)
    s = 1 if sense == MAX else -1
    limit = best - s * 0.05 * abs(best)
    m.params.BestObjStop = limit
    m.optimize()
    assert m.Status == ZTR.USER_OBJ_LIMIT and m.SolCount >= 1
    assert s * limit - 1e-6 <= s * m.ObjVal <= s * best + 1e-6
    x = np.array([v.X for v in m.getVars()])
    assert np.all(np.abs(x - np.round(x)) < 1e-6)


@pytest.mark.long
@pytest.mark.parametrize("sense", [MAX, MIN])
def test_best_bound_stop(m, sense):
    best = knapsack(m, sense)
    s = 1 if sense == MAX else -1
    limit = best + s * 0.002 * abs(best)
    m.params.BestBdStop = limit
    m.optimize()
    assert m.Status == ZTR.USER_OBJ_LIMIT
    assert s * best - 1e-6 <= s * m.ObjBound <= s * limit + 1e-6


# ---- re-solves and multiple objectives ----------------------------------------

@pytest.mark.parametrize("vtype", ["I", "C"])
@pytest.mark.parametrize("sense", [MAX, MIN])
def test_changed_cutoff_between_solves_acts_as_on_a_fresh_model(m, vtype, sense):
    best = small(m, sense, vtype, "linear")
    # A cutoff beyond the engine's infinity is none, in either sense.
    for cut in [1e100, better(sense, best, 0.5), better(sense, best, -0.5), -1e100, better(sense, best, 0.5)]:
        m.params.Cutoff = cut
        m.optimize()
        with Model() as fresh:
            fresh.params.OutputFlag = 0
            small(fresh, sense, vtype, "linear")
            fresh.params.Cutoff = m.params.Cutoff
            fresh.optimize()
            assert m.Status == fresh.Status
            assert m.SolCount == fresh.SolCount
            if fresh.SolCount:
                assert m.ObjVal == pytest.approx(fresh.ObjVal) == pytest.approx(best)
        if vtype == "C" and m.Status == ZTR.OPTIMAL:
            assert len(m.Pi) == 2


@pytest.mark.parametrize("engine", ENGINES)
def test_cutoff_of_each_level(m, engine):
    # x + y <= 5 over integers in [0, 4]: the first level (max x + y) ends
    # at 5, the second (max x) at 4.
    x, y = m.addVar(ub=4, vtype="I"), m.addVar(ub=4, vtype="I")
    m.addConstr(x + y <= 5)
    if engine == "nonlinear":
        t = m.addVar(ub=1)
        m.addQConstr(t * t <= 1)
    m.ModelSense = MAX
    m.setObjectiveN(x + y, 0, priority=2, abstol=0.0)
    m.setObjectiveN(x, 1, priority=1)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    # The second level's cutoff beyond its reach: that level fails and the
    # first level's solution stays.
    env1 = m.getMultiobjEnv(1)
    env1.setParam("OutputFlag", 0)
    env1.setParam("Cutoff", 4.5)
    m.optimize()
    assert m.Status == ZTR.SUBOPTIMAL and m.SolCount == 1
    assert x.X + y.X == pytest.approx(5)
    m.discardMultiobjEnvs()
    # A cutoff the first level cannot beat leaves no solution at all.
    m.params.Cutoff = 5.5
    m.optimize()
    assert m.Status == ZTR.CUTOFF and m.SolCount == 0


def test_cutoff_does_not_reach_the_iis_search(m):
    # The search for an IIS has no objective: a cutoff that the model's
    # objective cannot beat must not make a feasible model look infeasible.
    x, y = m.addVar(ub=5, vtype="I"), m.addVar(ub=5, vtype="I")
    m.addConstr(x + y >= 2)
    m.setObjective(x + y)
    m.params.Cutoff = -1
    with pytest.raises(Exception, match="feasible model"):
        m.computeIIS()


# ---- a cutoff beside BestObjStop ----------------------------------------------

@pytest.mark.parametrize("road", ["linear", pytest.param("nonlinear", marks=needs_nl_engine),
                                  pytest.param("quadratic row", marks=needs_nl_engine)])
@pytest.mark.parametrize("vtype", ["I", "C"])
@pytest.mark.parametrize("stop", [-1.0, 0.0, 0.5])
def test_best_objective_stop_no_better_than_an_unbeaten_cutoff(m, road, vtype, stop):
    """max x + y over x + 2y <= 0, x in [-5, 5], y in [0, 1] (integer or
    binary, or continuous): the maximum is 0 (enumeration; on the
    continuous model y = -x/2 gives -y). A cutoff of 0.5 leaves no solution;
    a BestObjStop no better than it must not stop the nonlinear engine
    before its search with no solution (it answered USER_OBJ_LIMIT)."""
    x = m.addVar(lb=-5, ub=5, vtype=vtype)
    y = m.addVar(ub=1, vtype="B" if vtype == "I" else "C")
    m.addConstr(x + 2 * y <= 0)
    m.setObjective(x + y, MAX)
    if road == "nonlinear":
        m.params.NonlinearEngine = 1
    elif road == "quadratic row":
        t = m.addVar(ub=1)
        m.addQConstr(t * t <= 1)
    pts = itertools.product(range(-5, 6), range(2)) if vtype == "I" else [(0, 0), (-2, 1)]
    best = max(a + b for a, b in pts if a + 2 * b <= 0)
    assert best == 0
    m.params.Cutoff = best + 0.5
    m.params.BestObjStop = stop
    m.optimize()
    assert m.Status == ZTR.CUTOFF and m.SolCount == 0
    # A cutoff the maximum beats: the solution found meets both limits.
    m.params.Cutoff = best - 0.5
    m.params.BestObjStop = best - 1.0
    m.optimize()
    assert m.Status in (ZTR.OPTIMAL, ZTR.USER_OBJ_LIMIT) and m.SolCount >= 1
    assert best - 0.5 - 1e-6 <= m.ObjVal <= best + 1e-6


# ---- random combinations of Cutoff, BestObjStop and SolutionLimit --------------

def limits_model(seed):
    """Integer columns (bounds), rows (A x <= b), cost, sense and the limits
    drawn (None: not set) for a small model whose points are enumerated."""
    rng = np.random.default_rng([7061, seed])
    n = int(rng.integers(2, 4))
    bounds = [(int(rng.integers(-3, 1)), int(rng.integers(0, 4))) for _ in range(n)]
    A = rng.integers(-3, 4, size=(int(rng.integers(1, 3)), n))
    b = rng.integers(-2, 6, size=len(A))
    cost = rng.integers(-4, 5, size=n)
    sense = MAX if rng.random() < 0.5 else MIN
    pick = lambda p, lo, hi: float(rng.integers(lo, hi)) + rng.choice([0.0, 0.5]) if rng.random() < p else None
    return bounds, A, b, cost, sense, pick(0.7, -8, 9), pick(0.6, -8, 9), (int(rng.integers(1, 3))
                                                                           if rng.random() < 0.5 else None)


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("seed", range(60))
def test_objective_limits_combined_against_enumeration(m, engine, seed):
    bounds, A, b, cost, sense, cutoff, obj_stop, sol_limit = limits_model(seed)
    s = 1 if sense == MAX else -1
    pts = [p for p in itertools.product(*[range(lo, hi + 1) for lo, hi in bounds]) if np.all(A @ p <= b)]
    best = max((s * float(cost @ p) for p in pts), default=None)
    xs = [m.addVar(lb=lo, ub=hi, vtype="I") for lo, hi in bounds]
    for row, rhs in zip(A, b):
        m.addConstr(sum(int(a) * x for a, x in zip(row, xs)) <= int(rhs))
    m.setObjective(sum(int(c) * x for c, x in zip(cost, xs)), sense)
    if engine == "nonlinear":
        m.params.NonlinearEngine = 1
    for name, value in (("Cutoff", cutoff), ("BestObjStop", obj_stop), ("SolutionLimit", sol_limit)):
        if value is not None:
            setattr(m.params, name, value)
    m.optimize()
    if best is None:
        assert m.Status == ZTR.INFEASIBLE and m.SolCount == 0
        return
    best *= s
    if cutoff is not None and s * best < s * cutoff:
        assert m.Status == ZTR.CUTOFF and m.SolCount == 0
        return
    assert m.Status in (ZTR.OPTIMAL, ZTR.USER_OBJ_LIMIT, ZTR.SOLUTION_LIMIT) and m.SolCount >= 1
    if m.Status == ZTR.OPTIMAL:
        assert m.ObjVal == pytest.approx(best)
    elif m.Status == ZTR.USER_OBJ_LIMIT:
        assert obj_stop is not None and s * m.ObjVal >= s * obj_stop - 1e-6
    else:
        assert sol_limit is not None and m.SolCount <= sol_limit
    for k in range(m.SolCount):
        m.params.SolutionNumber = k
        p = np.array([round(x.Xn) for x in xs])
        assert np.all(A @ p <= b) and m.PoolObjVal == pytest.approx(float(cost @ p))
        assert s * m.PoolObjVal <= s * best + 1e-9
        if cutoff is not None:
            assert s * m.PoolObjVal >= s * cutoff - 1e-6
