"""Multi-objective models whose rows or general constraints need the
nonlinear engine: equal priorities blend by weight, priorities are solved
from the highest down, and each level stays within its allowed degradation.
Each optimum below is proved by hand or by enumeration."""

import itertools
import math

import pytest

from ruzadeze._exception import ZoltraError
from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine
from support.model import objn_values

pytestmark = needs_nl_engine


@pytest.mark.parametrize("abstol, reltol", [(0.19, 0.0), (0.0, 0.19), (0.19, 0.05)])
def test_hierarchy_over_a_disc(m, abstol, reltol):
    # First max x on the unit disc: 1. Its degradation keeps x >= 0.81
    # (either tolerance gives 0.19 at the optimum 1, the larger one counts),
    # then max y: the disc's edge at x = 0.81.
    x, y = m.addVar(lb=-1, ub=1), m.addVar(lb=-1, ub=1)
    m.addQConstr(x * x + y * y <= 1)
    m.ModelSense = ZTR.MAXIMIZE
    m.setObjectiveN(x, 0, priority=2, abstol=abstol, reltol=reltol)
    m.setObjectiveN(y, 1, priority=1)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert objn_values(m) == pytest.approx([0.81, math.sqrt(1 - 0.81 ** 2)], abs=1e-5)
    assert m.ObjVal == pytest.approx(0.81, abs=1e-5)


def test_blend_of_equal_priorities_on_a_hyperbola(m):
    # 2x + y over x*y >= 1 (non-convex as a row): x = 1/sqrt2, y = sqrt2, 2*sqrt2.
    x, y = m.addVar(lb=0.1, ub=10), m.addVar(lb=0.1, ub=10)
    m.addQConstr(x * y >= 1)
    m.setObjectiveN(x, 0, priority=1, weight=2.0)
    m.setObjectiveN(y + 1, 1, priority=1, weight=1.0)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert (x.X, y.X) == pytest.approx((1 / math.sqrt(2), math.sqrt(2)), abs=1e-4)
    assert objn_values(m) == pytest.approx([1 / math.sqrt(2), math.sqrt(2) + 1], abs=1e-4)


@pytest.mark.parametrize("abstol", [0.0, 1.0, 2.5])
def test_integer_hierarchy_against_enumeration(m, abstol):
    # Integers on a disc, levels: max x + y, then max 2z - y, then max x,
    # with z = max(x, y) through a general constraint.
    x, y = m.addVar(ub=5, vtype="I"), m.addVar(ub=5, vtype="I")
    z = m.addVar(ub=10)
    m.addQConstr(x * x + y * y <= 13)
    m.addGenConstrMax(z, [x, y])
    m.ModelSense = ZTR.MAXIMIZE
    m.setObjectiveN(x + y, 0, priority=3, abstol=abstol)
    m.setObjectiveN(2 * z - y, 1, priority=2, abstol=0.0)
    m.setObjectiveN(x, 2, priority=1)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    pts = [(i, j, max(i, j)) for i, j in itertools.product(range(6), repeat=2) if i * i + j * j <= 13]
    for f, tol in [(lambda p: p[0] + p[1], abstol), (lambda p: 2 * p[2] - p[1], 0.0)]:
        best = max(f(p) for p in pts)
        pts = [p for p in pts if f(p) >= best - tol - 1e-9]
    best_x = max(p[0] for p in pts)
    got = objn_values(m)
    assert got[2] == pytest.approx(best_x)
    assert any(got == pytest.approx([p[0] + p[1], 2 * p[2] - p[1], p[0]]) for p in pts)


def test_an_unbounded_later_level_leaves_no_optimum(m):
    # The second level is unbounded (t >= x grows without end with the
    # first level held at x = y = sqrt(0.5)): the hierarchy has no optimum,
    # as that level alone has none (it ended SUBOPTIMAL at the first
    # level's point).
    x, y = m.addVar(lb=-1, ub=1), m.addVar(lb=-1, ub=1)
    t = m.addVar(lb=-float("inf"))
    m.addQConstr(x * x + y * y <= 1)
    m.addConstr(t >= x)
    m.ModelSense = ZTR.MAXIMIZE
    m.setObjectiveN(x + y, 0, priority=2, abstol=0.0)
    m.setObjectiveN(t, 1, priority=1)
    m.optimize()
    assert m.Status in (ZTR.UNBOUNDED, ZTR.INF_OR_UNBD)
    assert m.SolCount == 0


def test_infeasible_first_level(m):
    x, y = m.addVar(lb=-1, ub=1), m.addVar(lb=-1, ub=1)
    m.addQConstr(x * x + y * y >= 3)
    m.setObjectiveN(x, 0, priority=2)
    m.setObjectiveN(y, 1, priority=1)
    m.optimize()
    assert m.Status == ZTR.INFEASIBLE and m.SolCount == 0


def test_level_environments(m):
    # The second level's own environment asks for a cutoff it cannot beat:
    # that level fails and the first level's solution stays.
    x, y = m.addVar(ub=4, vtype="I"), m.addVar(ub=4, vtype="I")
    m.addQConstr(x * y <= 4)
    m.ModelSense = ZTR.MAXIMIZE
    m.setObjectiveN(x + y, 0, priority=2, abstol=0.0)
    m.setObjectiveN(x, 1, priority=1)
    env0 = m.getMultiobjEnv(0)
    env1 = m.getMultiobjEnv(1)
    env0.setParam("OutputFlag", 0)
    env1.setParam("OutputFlag", 0)
    m.optimize()
    # x + y <= 5 over x*y <= 4 in [0, 4]^2: (4, 1) or (1, 4); then max x: 4.
    assert m.Status == ZTR.OPTIMAL and objn_values(m) == pytest.approx([5, 4])
    env1.setParam("Cutoff", 4.5)
    m.optimize()
    assert m.Status == ZTR.SUBOPTIMAL
    assert objn_values(m)[0] == pytest.approx(5)
    m.discardMultiobjEnvs()


def test_stop_one_level_from_the_callback(m):
    # The first level ends at its first solution, which then holds with
    # zero degradation; the second level still runs to its optimum.
    xs = [m.addVar(ub=4, vtype="I") for _ in range(4)]
    m.addQConstr(xs[0] * xs[0] + 2 * xs[1] * xs[1] + 3 * xs[2] + xs[3] <= 20)
    m.ModelSense = ZTR.MAXIMIZE
    m.setObjectiveN(xs[0] + xs[1], 0, priority=2, abstol=0.0)
    m.setObjectiveN(xs[2] + xs[3], 1, priority=1)
    seen, levels = [], []

    def cb(model, where):
        if where == ZTR.Callback.MIPSOL and not seen:
            seen.append(model.cbGet(ZTR.Callback.MIPSOL_OBJ))
            model.cbStopOneMultiObj(0)
        elif where == ZTR.Callback.MULTIOBJ:
            levels.append((model.cbGet(ZTR.Callback.MULTIOBJ_OBJCNT), model.cbGetSolution(xs)))
    m.optimize(cb)
    assert m.Status == ZTR.OPTIMAL
    first, second = objn_values(m)
    assert first == pytest.approx(seen[0])
    # Each finished level is reported with its solution; the last one is the result.
    assert [cnt for cnt, _ in levels] == [1, 2]
    assert levels[0][1][0] + levels[0][1][1] == pytest.approx(first)
    assert levels[1][1] == pytest.approx([v.X for v in xs])
    pts = [p for p in itertools.product(range(5), repeat=4)
           if p[0] ** 2 + 2 * p[1] ** 2 + 3 * p[2] + p[3] <= 20 and p[0] + p[1] >= first - 1e-9]
    assert second == pytest.approx(max(p[2] + p[3] for p in pts))


def test_stop_one_objective_by_its_number(m):
    # Objective 1 has the higher priority and runs first: stopping objective
    # 1 ends that first level at its first solution (not the level of
    # objective 0, the second in priority order).
    xs = [m.addVar(ub=4, vtype="I") for _ in range(4)]
    m.addQConstr(xs[0] * xs[0] + 2 * xs[1] * xs[1] + 3 * xs[2] + xs[3] <= 20)
    m.ModelSense = ZTR.MAXIMIZE
    m.setObjectiveN(xs[2] + xs[3], 0, priority=1)
    m.setObjectiveN(xs[0] + xs[1], 1, priority=2, abstol=0.0)
    seen = []

    def cb(model, where):
        if where == ZTR.Callback.MIPSOL and not seen:
            seen.append(model.cbGet(ZTR.Callback.MIPSOL_OBJ))
            model.cbStopOneMultiObj(1)
    m.optimize(cb)
    assert m.Status == ZTR.OPTIMAL
    second, first = objn_values(m)
    assert first == pytest.approx(seen[0])
    pts = [p for p in itertools.product(range(5), repeat=4)
           if p[0] ** 2 + 2 * p[1] ** 2 + 3 * p[2] + p[3] <= 20 and p[0] + p[1] >= first - 1e-9]
    assert second == pytest.approx(max(p[2] + p[3] for p in pts))
    assert first < max(p[0] + p[1] for p in itertools.product(range(5), repeat=4)
                       if p[0] ** 2 + 2 * p[1] ** 2 + 3 * p[2] + p[3] <= 20)


@pytest.mark.parametrize("objective", ["quadratic", "nonlinear"])
def test_nonlinear_objective_with_several_objectives_refused(m, objective):
    x, y = m.addVar(ub=1), m.addVar(ub=1)
    if objective == "quadratic":
        m.setObjective(x * x - y * y)
    else:
        m.setObjective(0)
        m.setNLObjAdv([ZTR.OPCODE_EXP, ZTR.OPCODE_VARIABLE], [-1.0, x], [-1, 0])
    m.setObjectiveN(y, 1, priority=0)
    with pytest.raises(ZoltraError) as e:
        m.optimize()
    assert e.value.errno == ZTR.ERROR_NOT_SUPPORTED
    assert "multi-objective" in e.value.message


@pytest.mark.filterwarnings("ignore:Model.addGenConstrExp:DeprecationWarning")
def test_function_constraint_sends_the_hierarchy_to_the_engine(m):
    # y = e^x has no linear form; first max x (2) with a degradation of 1,
    # then min y over x >= 1: e.
    x, y = m.addVar(lb=-2, ub=2), m.addVar(lb=-10, ub=10)
    m.addGenConstrExp(x, y)
    m.setObjectiveN(-x, 0, priority=2, abstol=1.0)
    m.setObjectiveN(y, 1, priority=1)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert (x.X, y.X) == pytest.approx((1.0, math.e), abs=1e-5)
    assert objn_values(m) == pytest.approx([-1.0, math.e], abs=1e-5)
