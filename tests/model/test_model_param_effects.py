"""Parameters that steer a solve take effect or say that they do not: the n
best solutions of a binary model (PoolSearchMode 2) and the pool's gap
against enumeration, non-convex quadratic parts refused with NonConvex 0,
SCIP's emphases and separation settings, and a log line for every setting
that an engine does not take."""

import itertools
import random

import numpy as np
import pytest

from ruzadeze import _model
from ruzadeze._exception import ZoltraError
from ruzadeze._ztr import ZTR
from support.engines import ENGINES, needs_nl_engine
from support.model import pool_objs



def new_model(engine=0, **params):
    m = _model.Model()
    m.setParam("OutputFlag", 0)
    m.setParam("NonlinearEngine", engine)
    for k, v in params.items():
        m.setParam(k, v)
    return m


# ---- the pool ---------------------------------------------------------------------------------

def knapsack_data(seed, n=14):
    rnd = random.Random(seed)
    values = [rnd.randint(10, 60) for _ in range(n)]
    weights = [rnd.randint(5, 40) for _ in range(n)]
    return values, weights, sum(weights) // 3


def knapsack_values(values, weights, cap):
    """The value of every subset that fits, best first, by enumeration."""
    n = len(values)
    sets = (np.arange(1 << n)[:, None] >> np.arange(n)) & 1
    return sorted((sets @ values)[sets @ weights <= cap].tolist(), reverse=True)


def knapsack(m, values, weights, cap, vtype="B"):
    xs = [m.addVar(vtype=vtype, ub=1, obj=v) for v in values]
    m.ModelSense = ZTR.MAXIMIZE
    m.addConstr(sum(w * x for w, x in zip(weights, xs)) <= cap)
    return xs


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("seed, count, gap", [(4, 8, None), (7, 5, None), (4, 10, 0.06), (9, 3, 0.0)])
def test_pool_search_mode_2_holds_the_n_best(engine, seed, count, gap):
    values, weights, cap = knapsack_data(seed)
    m = new_model(engine, PoolSearchMode=2, PoolSolutions=count)
    if gap is not None:
        m.Params.PoolGap = gap
    xs = knapsack(m, values, weights, cap)
    m.optimize()
    every = knapsack_values(values, weights, cap)
    want = [v for v in every[:count] if gap is None or v >= every[0] * (1 - gap) - 1e-9]
    assert m.Status == ZTR.OPTIMAL
    assert pool_objs(m) == pytest.approx(want)
    seen = set()
    for k in range(m.SolCount):
        m.params.SolutionNumber = k
        sol = tuple(round(x.Xn) for x in xs)
        assert np.dot(weights, sol) <= cap and np.dot(values, sol) == pytest.approx(want[k])
        seen.add(sol)
    assert len(seen) == m.SolCount
    m.dispose()


# Three one-of-three rows and three packing rows over nine binaries: nine
# solutions. The engine's presolve made the model with the no-good rows of
# the first three infeasible, and the search for the n best stopped there.
ASSIGN_ROWS = [([0, 1, 2], [1, 1, 1], "=", 1), ([3, 4, 5], [1, 1, 1], "=", 1), ([6, 7, 8], [1, 1, 1], "=", 1),
               ([0, 4, 7], [1, 1, 1], "<", 1), ([1, 8], [1, 1], "<", 1), ([2, 3, 4, 6, 7], [1, 1, 2, 2, 1], "<", 2)]
ASSIGN_COST = [0, 0, 0, 0, 0, 2, 3, 3, 2]


def assignment_values():
    """The value of every solution, best first, by enumeration."""
    vals = []
    for b in itertools.product((0, 1), repeat=9):
        sums = [sum(a * b[i] for i, a in zip(idx, coef)) for idx, coef, _, _ in ASSIGN_ROWS]
        if all(v == rhs if sense == "=" else v <= rhs for v, (_, _, sense, rhs) in zip(sums, ASSIGN_ROWS)):
            vals.append(float(np.dot(ASSIGN_COST, b)))
    return sorted(vals)


@pytest.mark.parametrize("engine", ENGINES)
def test_pool_search_mode_2_finds_every_solution_of_an_assignment(engine):
    m = new_model(engine, PoolSearchMode=2, PoolSolutions=10)
    xs = [m.addVar(vtype="B") for _ in range(9)]
    for idx, coef, sense, rhs in ASSIGN_ROWS:
        m.addLConstr(sum(a * xs[i] for i, a in zip(idx, coef)), sense, rhs)
    m.setObjective(sum(c * x for c, x in zip(ASSIGN_COST, xs)), ZTR.MINIMIZE)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert pool_objs(m) == pytest.approx(assignment_values())
    m.dispose()


def max_model(m, packing):
    """min 2x2 + 3x3 - 2r over binaries x with r = max(x0 - 1, -2x1 + x2 + x3
    + 1, 0.5) (through two free columns); with `packing`, 3x1 + 4x2 <= 4.
    Returns the binaries and the value of each assignment, by enumeration."""
    x = [m.addVar(vtype="B") for _ in range(4)]
    d4 = m.addVar(lb=-4, ub=3)
    d5 = m.addVar(lb=-1, ub=3)
    r = m.addVar(lb=-20, ub=20)
    m.addConstr(x[0] - d4 == 1)
    m.addConstr(-2 * x[1] + x[2] + x[3] - d5 == -1)
    if packing:
        m.addConstr(3 * x[1] + 4 * x[2] <= 4)
    m.addGenConstrMax(r, [d4, d5], constant=0.5)
    m.setObjective(2 * x[2] + 3 * x[3] - 2 * r, ZTR.MINIMIZE)
    vals = {b: 2 * b[2] + 3 * b[3] - 2 * max(b[0] - 1, -2 * b[1] + b[2] + b[3] + 1, 0.5)
            for b in itertools.product((0, 1), repeat=4) if not packing or 3 * b[1] + 4 * b[2] <= 4}
    return x, vals


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("gap", [None, 0.0, 1e-9])
def test_a_pool_gap_of_zero_keeps_the_ties(engine, gap):
    # Four assignments tie for the best value, -2.
    m = new_model(engine, PoolSearchMode=2, PoolSolutions=4)
    if gap is not None:
        m.Params.PoolGap = gap
    _, vals = max_model(m, packing=False)
    m.optimize()
    assert pool_objs(m) == pytest.approx(sorted(vals.values())[:4])
    m.dispose()


@pytest.mark.parametrize("engine", ENGINES)
def test_the_pool_holds_each_point_once(engine):
    # The formulation of the max brings binaries of its own: two solutions
    # of the engine that differ only there are one point of the model.
    m = new_model(engine, PoolSolutions=3)
    x, vals = max_model(m, packing=True)
    m.optimize()
    points = []
    for k in range(m.SolCount):
        m.params.SolutionNumber = k
        points.append(tuple(v.Xn for v in m.getVars()))
        assert m.PoolObjVal == pytest.approx(vals[tuple(round(v.Xn) for v in x)])
    assert len(set(points)) == len(points)
    assert pool_objs(m)[0] == pytest.approx(min(vals.values()))
    m.dispose()


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("mode", [0, 2])
def test_a_point_found_again_off_by_rounding_is_kept_once(engine, mode):
    # min -3x + 2xy + x^2 over integers: the unique optimum -6 at (2, -1)
    # came back twice within a zero gap, once 5e-10 off its values.
    m = new_model(engine, PoolSearchMode=mode, PoolSolutions=10, PoolGap=0.0)
    x = m.addVar(ub=5, vtype="I")
    y = m.addVar(lb=-1, ub=2, vtype="I")
    m.addConstr(x + 3 * y >= -1)
    m.addConstr(x + y <= 1)
    m.setObjective(-3 * x + 2 * y * x + x * x, ZTR.MINIMIZE)
    m.optimize()
    vals = sorted(-3 * a + 2 * b * a + a * a for a, b in itertools.product(range(6), range(-1, 3))
                  if a + 3 * b >= -1 and a + b <= 1)
    assert pool_objs(m) == pytest.approx([v for v in vals if v == vals[0]])
    m.dispose()


@pytest.mark.parametrize("engine", ENGINES)
def test_pool_gap_drops_the_solutions_beyond_it(engine):
    values, weights, cap = knapsack_data(4)
    m = new_model(engine, PoolGap=0.05)
    knapsack(m, values, weights, cap)
    m.optimize()
    objs = pool_objs(m)
    assert objs[0] == knapsack_values(values, weights, cap)[0]
    assert all(v >= objs[0] * 0.95 - 1e-9 for v in objs)
    m.dispose()


def test_pool_search_mode_2_on_general_integers_says_it_has_no_effect(tmp_path):
    log = tmp_path / "run.log"
    values, weights, cap = knapsack_data(4)
    m = new_model(0, LogToConsole=0, LogFile=str(log), OutputFlag=1, PoolSearchMode=2, PoolSolutions=4)
    knapsack(m, values, weights, cap, vtype="I")[0].UB = 2
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert "PoolSearchMode 2 has no effect on a model with integer columns that are not binary" in log.read_text()
    m.dispose()


def _second_objective(m, xs):
    m.setObjectiveN(sum(xs), 1)


@pytest.mark.parametrize("change, callback, note", [
    (None, None, None),
    (_second_objective, None, "PoolSearchMode 2 has no effect on a model with several objectives"),
    (None, lambda model, where: None, "PoolSearchMode 2 has no effect on a solve with a callback"),
])
def test_pool_search_mode_2_notes_why_it_does_not_search(tmp_path, change, callback, note):
    log = tmp_path / "run.log"
    values, weights, cap = knapsack_data(4)
    m = new_model(0, LogToConsole=0, LogFile=str(log), OutputFlag=1, PoolSearchMode=2, PoolSolutions=4)
    xs = knapsack(m, values, weights, cap)
    if change:
        change(m, xs)
    m.optimize(callback)
    assert m.Status == ZTR.OPTIMAL
    text = log.read_text()
    assert "PoolSearchMode 2 has no effect" not in text if note is None else note in text
    if note is None:
        # Searched: the four best of the enumeration.
        assert pool_objs(m) == pytest.approx(knapsack_values(values, weights, cap)[:4])
    m.dispose()


# ---- non-convex quadratic parts ---------------------------------------------------------------

def nonconvex_objective(m, x, y):
    m.setObjective(x * x - 2 * x * y, ZTR.MINIMIZE)


def nonconvex_row(m, x, y):
    m.addConstr(x * y >= 1, name="hyper")
    m.setObjective(x + y, ZTR.MINIMIZE)


def quadratic_equality(m, x, y):
    m.addConstr(x * x + y * y == 1, name="circle")
    m.setObjective(x + y, ZTR.MINIMIZE)


def concave_maximised(m, x, y):
    m.setObjective(-x * x - y * y + x, ZTR.MAXIMIZE)
    m.addConstr(x * x + y * y <= 4, name="disc")


@pytest.mark.parametrize("build, message", [
    (nonconvex_objective, "Quadratic objective is not convex"),
    (nonconvex_row, "Quadratic constraint hyper is not convex"),
    (quadratic_equality, "Quadratic constraint circle is not convex"),
    (concave_maximised, None),
])
@pytest.mark.parametrize("value", [0, 1])
def test_nonconvex_0_refuses_nonconvex_models(build, message, value):
    m = new_model(0, NonConvex=value)
    x, y = m.addVar(lb=0.5, ub=2), m.addVar(lb=0.5, ub=2)
    build(m, x, y)
    if message is None:
        m.optimize()
        assert m.Status == ZTR.OPTIMAL and x.X == pytest.approx(0.5, abs=1e-4)
    else:
        with pytest.raises(ZoltraError) as ei:
            m.optimize()
        assert ei.value.errno == 7018 and ei.value.message.startswith(message)
    m.dispose()


@needs_nl_engine
def test_nonconvex_2_solves_what_0_refuses():
    m = new_model(0, NonConvex=2)
    x, y = m.addVar(lb=0.5, ub=2), m.addVar(lb=0.5, ub=2)
    nonconvex_row(m, x, y)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL and m.ObjVal == pytest.approx(2.0, abs=1e-5)
    m.dispose()


# ---- search settings and the log -----------------------------------------------------------

def multi_knapsack(m):
    rnd = random.Random(0)
    n = 30
    xs = [m.addVar(vtype="B", obj=rnd.randint(10, 40)) for _ in range(n)]
    m.ModelSense = ZTR.MAXIMIZE
    for _ in range(5):
        w = [rnd.randint(5, 30) for _ in range(n)]
        m.addConstr(sum(a * x for a, x in zip(w, xs)) <= sum(w) // 3)
    return xs


def search(**params):
    m = new_model(1, **params)
    multi_knapsack(m)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    out = (m.ObjVal, m.NodeCount, m.IterCount)
    m.dispose()
    return out


@needs_nl_engine
@pytest.mark.parametrize("params", [{"Cuts": 0}, {"Cuts": 3}, {"MIPFocus": 1}, {"MIPFocus": 2},
                                    {"NumericFocus": 1}, {"Presolve": 0}, {"Presolve": 1},
                                    {"Heuristics": 0.0}, {"Heuristics": 0.01}])
def test_scip_takes_search_settings(params):
    # The same optimum by another search: the setting reached the engine.
    default = search()
    got = search(**params)
    assert got[0] == pytest.approx(default[0])
    assert got[1:] != default[1:]


@pytest.mark.parametrize("name, value, note", [
    ("ConcurrentMIP", 2, "ConcurrentMIP has no effect with this engine"),
    ("LazyConstraints", 1, "LazyConstraints has no effect with this engine"),
    ("StartNumber", 1, "StartNumber has no effect with this engine"),
    ("ScenarioNumber", 1, None),  # it names the scenario a model of one is made of
    ("IISMethod", 1, "IISMethod has no effect with this engine"),
    ("FeasRelaxBigM", 10000, "FeasRelaxBigM has no effect with this engine"),
    ("PoolSearchMode", 1, "PoolSearchMode 1 has no effect with this engine"),
    ("MIPFocus", 1, "MIPFocus has no effect when HiGHS solves the model"),
    ("NumericFocus", 2, "NumericFocus has no effect when HiGHS solves the model"),
    ("Cuts", 0, "Cuts has no effect when HiGHS solves the model"),
    ("PoolSearchMode", 2, None),
    ("PoolGap", 0.1, None),
    ("NonConvex", 0, None),
    ("ConcurrentMIP", 1, None),  # the default: nothing changed
])
def test_a_setting_without_effect_says_so(tmp_path, name, value, note):
    log = tmp_path / "set.log"
    m = new_model(0, LogToConsole=0, LogFile=str(log), OutputFlag=1)
    m.setParam(name, value)
    lines = log.read_text().splitlines()
    m.dispose()
    notes = [line for line in lines if "has no effect" in line]
    if note is None:
        assert notes == []
    else:
        assert any(f"Set parameter {name} to value {value}" in line for line in lines)
        assert len(notes) == 1 and notes[0].startswith(note)
