"""End-to-end flows as an optimization engineer writes them: build, solve,
read results, change the model and solve again. Every flow checks known
optima and values worked out by hand."""

import itertools
import math

import numpy as np
import pytest

from ruzadeze import ZTR
from ruzadeze._core import Env, LinExpr, QuadExpr, tupledict
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model
from ruzadeze._ndexpr import MVar, hstack, vstack
from support.model import objn_values


@pytest.fixture
def quiet():
    """Returns a factory of quiet models; every model made is disposed."""
    made = []

    def make(**kw):
        m = Model(**kw)
        m.Params.OutputFlag = 0
        made.append(m)
        return m

    yield make
    for m in made:
        m.dispose()


def zoltra(excinfo, code, message):
    assert type(excinfo.value) is ZoltraError
    assert (excinfo.value.errno, excinfo.value.message) == (code, message)


# ---- production planning: index sets, tupledicts, names, duals ----------------------------

PRODUCTS = ["chairs", "tables"]
RESOURCES = ["wood", "labor"]
USE = {("wood", "chairs"): 2, ("wood", "tables"): 4, ("labor", "chairs"): 3, ("labor", "tables"): 2}
CAPACITY = {"wood": 40, "labor": 30}
PROFIT = {"chairs": 5, "tables": 8}


def production(make_model):
    m = make_model()
    m.ModelName = "plan"
    make = m.addVars(PRODUCTS, name="make")
    cap = m.addConstrs(
        (sum(USE[r, p] * make[p] for p in PRODUCTS) <= CAPACITY[r] for r in RESOURCES), name="cap")
    m.setObjective(sum(PROFIT[p] * make[p] for p in PRODUCTS), ZTR.MAXIMIZE)
    return m, make, cap


def test_production_plan_results_by_key_and_by_name(quiet):
    m, make, cap = production(quiet)
    assert type(make) is tupledict and type(cap) is tupledict
    assert list(make) == PRODUCTS and list(cap) == RESOURCES
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(85.0)
    x = m.getAttr("X", make)
    assert type(x) is tupledict
    assert dict(x) == pytest.approx({"chairs": 5.0, "tables": 7.5})
    # Both resources are used up; their shadow prices solve 2a + 3b = 5, 4a + 2b = 8.
    assert dict(m.getAttr("Pi", cap)) == pytest.approx({"wood": 1.75, "labor": 0.5})
    assert m.getAttr("Slack", list(cap.values())) == pytest.approx([0.0, 0.0])
    # Names follow the index sets, and name lookups find the very handles.
    assert [v.VarName for v in m.getVars()] == ["make[chairs]", "make[tables]"]
    assert m.getAttr("ConstrName", m.getConstrs()) == ["cap[wood]", "cap[labor]"]
    assert m.getVarByName("make[tables]").sameAs(make["tables"])
    assert m.getConstrByName("cap[labor]").sameAs(cap["labor"])
    assert m.getVarByName("make[sofas]") is None
    row = m.getRow(cap["wood"])
    assert [row.getCoeff(i) for i in range(row.size())] == [2.0, 4.0]
    assert [row.getVar(i).VarName for i in range(row.size())] == ["make[chairs]", "make[tables]"]
    col = m.getCol(make["chairs"])
    assert [col.getCoeff(i) for i in range(col.size())] == [2.0, 3.0]


def test_production_plan_changed_and_solved_again(quiet):
    m, make, cap = production(quiet)
    m.optimize()
    # More labour: wood alone binds, and chairs earn more per unit of wood (2.5 against 2).
    cap["labor"].RHS = 100
    m.optimize()
    assert m.ObjVal == pytest.approx(5 * 20)
    assert dict(m.getAttr("X", make)) == pytest.approx({"chairs": 20.0, "tables": 0.0})
    # A new product and a new constraint over two index sets.
    sofa = m.addVar(ub=3, obj=9, name="make[sofas]")
    m.addConstr(2 * sofa <= 40 - sum(USE["wood", p] * make[p] for p in PRODUCTS), name="wood2")
    m.optimize()
    assert m.getVarByName("make[sofas]").sameAs(sofa)
    assert m.NumVars == 3 and m.NumConstrs == 3
    # Sofas earn 4.5 per unit of wood: all 3 are made, chairs take the remaining 34.
    assert (sofa.X, make["chairs"].X) == pytest.approx((3.0, 17.0))
    assert m.ObjVal == pytest.approx(27 + 85)


def test_addvars_and_addconstrs_over_two_index_sets(quiet):
    m = quiet()
    plants, months = ["p1", "p2"], [1, 2, 3]
    demand = {1: 5, 2: 9, 3: 4}
    cost = {("p1", t): 2 + t for t in months} | {("p2", t): 4.5 for t in months}
    x = m.addVars(plants, months, ub=6, obj=cost, name="prod")
    assert len(x) == 6 and list(x)[:2] == [("p1", 1), ("p1", 2)]
    meet = m.addConstrs((x["p1", t] + x["p2", t] >= demand[t] for t in months), name="meet")
    both = m.addConstrs((x[p, t] <= 5 + i for i, p in enumerate(plants) for t in months if t > 1),
                        name="lim")
    assert list(both) == [(0, "p1", 2), (0, "p1", 3), (1, "p2", 2), (1, "p2", 3)]
    m.optimize()
    # p1 is cheaper in months 1 and 2 (3, 4 against 4.5) up to its limit, p2 in month 3.
    assert m.ObjVal == pytest.approx(5 * 3 + (5 * 4 + 4 * 4.5) + 4 * 4.5)
    assert m.getVarByName("prod[p2,3]").X == pytest.approx(4.0)
    assert x["p1", 2].X == pytest.approx(5.0) and x["p2", 2].X == pytest.approx(4.0)
    assert m.getConstrByName("meet[2]").sameAs(meet[2])
    assert m.getConstrByName("lim[1,p2,3]").sameAs(both[1, "p2", 3])


# ---- knapsack MIP -------------------------------------------------------------------------

WEIGHTS = [12, 2, 1, 1, 4]
VALUES = [4, 2, 1, 2, 10]


def test_knapsack(quiet):
    m = quiet()
    x = m.addVars(len(WEIGHTS), vtype=ZTR.BINARY, name="take")
    m.addConstr(sum(w * x[i] for i, w in enumerate(WEIGHTS)) <= 15, name="cap")
    m.setObjective(sum(v * x[i] for i, v in enumerate(VALUES)), ZTR.MAXIMIZE)
    m.optimize()
    assert (m.Status, m.IsMIP, m.NumBinVars, m.NumIntVars) == (ZTR.OPTIMAL, 1, 5, 5)
    assert m.ObjVal == pytest.approx(15.0) and m.ObjBound == pytest.approx(15.0, abs=1e-6)
    assert m.MIPGap <= 1e-4
    assert [round(v) for v in m.getAttr("X", x).values()] == [0, 1, 1, 1, 1]
    chosen = MVar.fromlist(list(x.values()))
    assert np.array_equal(np.round(chosen.X), [0, 1, 1, 1, 1])
    # Force the heavy item in: it leaves room for 3 units of weight, items 1 and 3.
    x[0].LB = 1
    m.optimize()
    assert m.ObjVal == pytest.approx(4 + 2 + 2)
    assert [round(v) for v in m.getAttr("X", x).values()] == [1, 1, 0, 1, 0]


# ---- transportation LP: duals and reduced costs by hand -----------------------------------

SUPPLY = {"s1": 20, "s2": 40}
DEMAND = {"d1": 10, "d2": 25, "d3": 15}
COST = {("s1", "d1"): 2, ("s1", "d2"): 4, ("s1", "d3"): 5,
        ("s2", "d1"): 3, ("s2", "d2"): 1, ("s2", "d3"): 7}


def test_transportation_duals_and_reduced_costs(quiet):
    m = quiet()
    ship = m.addVars(SUPPLY, DEMAND, obj=COST, name="ship")
    sup = m.addConstrs((sum(ship[s, d] for d in DEMAND) <= SUPPLY[s] for s in SUPPLY), name="sup")
    dem = m.addConstrs((sum(ship[s, d] for s in SUPPLY) >= DEMAND[d] for d in DEMAND), name="dem")
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    # s1 is full and serves d3 first (it saves 2 there, 1 at d1); s2 serves d2 and the rest of d1.
    assert m.ObjVal == pytest.approx(15 * 5 + 5 * 2 + 5 * 3 + 25 * 1)
    flows = m.getAttr("X", ship)
    assert dict(flows) == pytest.approx({("s1", "d1"): 5, ("s1", "d2"): 0, ("s1", "d3"): 15,
                                         ("s2", "d1"): 5, ("s2", "d2"): 25, ("s2", "d3"): 0})
    # u2 = 0 (s2 has spare stock); v1 = 3, v2 = 1 from the basic x21, x22; u1 = 2 - 3; v3 = 5 - u1.
    assert dict(m.getAttr("Pi", sup)) == pytest.approx({"s1": -1.0, "s2": 0.0})
    assert dict(m.getAttr("Pi", dem)) == pytest.approx({"d1": 3.0, "d2": 1.0, "d3": 6.0})
    rc = m.getAttr("RC", ship)
    assert dict(rc) == pytest.approx({("s1", "d1"): 0, ("s1", "d2"): 4, ("s1", "d3"): 0,
                                      ("s2", "d1"): 0, ("s2", "d2"): 0, ("s2", "d3"): 1}, abs=1e-9)
    assert sup["s2"].Slack == pytest.approx(10.0)
    # Strong duality: the objective equals the priced right-hand sides.
    priced = sum(c.Pi * c.RHS for c in m.getConstrs())
    assert priced == pytest.approx(m.ObjVal)
    assert [c.CBasis for c in sup.values()] == [ZTR.NONBASIC_LOWER, ZTR.BASIC]


# ---- convex QP: minimum-variance portfolio ------------------------------------------------

RET = np.array([0.10, 0.20, 0.15])
COV = np.array([[0.04, 0.006, 0.0], [0.006, 0.09, 0.0], [0.0, 0.0, 0.0225]])


def kkt_portfolio(target):
    """Weights of the minimum-variance portfolio with both the budget and the
    return target binding, from the KKT system."""
    a = np.vstack([np.ones(3), RET])
    k = np.block([[2 * COV, a.T], [a, np.zeros((2, 2))]])
    sol = np.linalg.solve(k, np.concatenate([np.zeros(3), [1.0, target]]))
    return sol[:3]


def test_portfolio_qp(quiet):
    m = quiet()
    w = [m.addVar(name=f"w{i}") for i in range(3)]
    m.addConstr(sum(w) == 1, name="budget")
    target = m.addConstr(sum(float(r) * v for r, v in zip(RET, w)) >= 0.15, name="target")
    risk = sum(float(COV[i, j]) * w[i] * w[j] for i in range(3) for j in range(3))
    assert type(risk) is QuadExpr
    m.setObjective(risk)
    m.optimize()
    assert (m.Status, m.IsQP) == (ZTR.OPTIMAL, 1)
    expected = kkt_portfolio(0.15)
    assert np.all(expected > 0)
    got = np.array(m.getAttr("X", w))
    assert got == pytest.approx(expected, abs=1e-5)
    assert m.ObjVal == pytest.approx(float(expected @ COV @ expected), rel=1e-5)
    assert risk.getValue() == pytest.approx(m.ObjVal)
    # A higher target costs more risk.
    before = m.ObjVal
    target.RHS = 0.16
    m.optimize()
    assert np.all(kkt_portfolio(0.16) > 0)
    assert np.array(m.getAttr("X", w)) == pytest.approx(kkt_portfolio(0.16), abs=1e-5)
    assert m.ObjVal > before


# ---- two objectives ------------------------------------------------------------------------


def two_objective_model(make_model):
    m = make_model()
    x = m.addVar(ub=4, name="x")
    y = m.addVar(ub=4, name="y")
    m.addConstr(x + y <= 6, name="share")
    m.ModelSense = ZTR.MAXIMIZE
    return m, x, y


def test_hierarchical_objectives(quiet):
    m, x, y = two_objective_model(quiet)
    m.setObjectiveN(x, 0, priority=2, abstol=0.0, name="first")
    m.setObjectiveN(y, 1, priority=1, name="second")
    m.optimize()
    assert (m.Status, m.NumObj, m.IsMultiObj) == (ZTR.OPTIMAL, 2, 1)
    # x is held at its best first; y takes what is left.
    assert (x.X, y.X) == pytest.approx((4.0, 2.0))
    assert objn_values(m) == pytest.approx([4.0, 2.0])
    m.Params.ObjNumber = 1
    assert m.ObjNName == "second" and m.ObjNPriority == 1
    # Swapping the priorities swaps the winner.
    m.setObjectiveN(x, 0, priority=1, abstol=0.0)
    m.setObjectiveN(y, 1, priority=2, abstol=0.0)
    m.optimize()
    assert (x.X, y.X) == pytest.approx((2.0, 4.0))
    assert str(m.getObjective(1)) == str(LinExpr(y))


def test_blended_objectives(quiet):
    m, x, y = two_objective_model(quiet)
    m.setObjectiveN(x, 0, weight=1.0)
    m.setObjectiveN(y, 1, weight=3.0)
    m.optimize()
    # One level: maximize x + 3y.
    assert (x.X, y.X) == pytest.approx((2.0, 4.0))
    assert objn_values(m) == pytest.approx([2.0, 4.0])
    m.Params.ObjNumber = 1
    m.ObjNWeight = 0.5
    m.optimize()
    assert (x.X, y.X) == pytest.approx((4.0, 2.0))


# ---- lazy constraints: subtour elimination ------------------------------------------------

# Two far-apart triangles: the degree constraints alone are met by two subtours.
POINTS = [(0, 0), (1, 0), (0, 1), (10, 0), (11, 0), (10, 1)]


def components(edges, n):
    adj = {i: [] for i in range(n)}
    for i, j in edges:
        adj[i].append(j)
        adj[j].append(i)
    seen, out = set(), []
    for s in range(n):
        if s in seen:
            continue
        comp, stack = [], [s]
        seen.add(s)
        while stack:
            u = stack.pop()
            comp.append(u)
            for w in adj[u]:
                if w not in seen:
                    seen.add(w)
                    stack.append(w)
        out.append(sorted(comp))
    return out


def test_tsp_with_lazy_subtour_cuts(quiet):
    n = len(POINTS)
    dist = {(i, j): math.dist(POINTS[i], POINTS[j]) for i, j in itertools.combinations(range(n), 2)}
    m = quiet()
    m.Params.LazyConstraints = 1
    e = m.addVars(dist.keys(), obj=dist, vtype=ZTR.BINARY, name="e")
    for i in range(n):
        m.addConstr(sum(e[min(i, j), max(i, j)] for j in range(n) if j != i) == 2, name=f"deg{i}")
    seen = {"cuts": [], "incumbents": []}

    def cb(model, where):
        if where != ZTR.Callback.MIPSOL:
            return
        vals = model.cbGetSolution(e)
        assert type(vals) is tupledict and list(vals) == list(e)
        seen["incumbents"].append(model.cbGet(ZTR.Callback.MIPSOL_OBJ))
        comps = components([k for k, v in vals.items() if v > 0.5], n)
        if len(comps) > 1:
            small = min(comps, key=len)
            seen["cuts"].append(small)
            model.cbLazy(sum(e[k] for k in itertools.combinations(small, 2)) <= len(small) - 1)

    m.optimize(cb)
    assert m.Status == ZTR.OPTIMAL
    tour = [k for k in e if e[k].X > 0.5]
    assert len(tour) == n and components(tour, n) == [list(range(n))]
    # Cheapest pair of crossings: 1-3 (9) and 2-5 (10), the rest triangle edges.
    assert m.ObjVal == pytest.approx(19 + 3 + math.sqrt(2))
    assert seen["cuts"], "the two triangles were never cut off"
    assert min(seen["incumbents"]) < m.ObjVal  # the subtour solution was cheaper


# ---- background solve -----------------------------------------------------------------------


def bounded_knapsack(values, weights, count, cap):
    """Best value of at most `count` copies of each item within `cap`, by
    dynamic programming over the capacity."""
    best = [0] * (cap + 1)
    for v, w in zip(values, weights):
        for _ in range(count):
            for c in range(cap, w - 1, -1):
                best[c] = max(best[c], best[c - w] + v)
    return best[cap]


def test_optimize_async_then_sync():
    env = Env()
    m = Model(env=env)
    m.Params.OutputFlag = 0
    x = m.addVars(30, vtype=ZTR.INTEGER, ub=10, obj=[-(i % 7 + 1) for i in range(30)], name="x")
    m.addConstr(sum((i % 5 + 2) * x[i] for i in range(30)) <= 97)
    m.optimizeAsync()
    with pytest.raises(ZoltraError) as e:
        m.addVar()
        m.update()
    assert e.value.errno == ZTR.Error.OPTIMIZATION_IN_PROGRESS
    m.sync()
    assert m.Status == ZTR.OPTIMAL
    sync_obj = m.ObjVal
    m.optimize()  # the same model solved in the foreground agrees
    assert m.ObjVal == pytest.approx(sync_obj)
    assert sync_obj == pytest.approx(-bounded_knapsack(
        [i % 7 + 1 for i in range(30)], [i % 5 + 2 for i in range(30)], 10, 97))
    m.dispose()
    env.dispose()


# ---- IIS and feasibility relaxation -------------------------------------------------------


def infeasible(make_model):
    m = make_model()
    p = m.addVar(ub=3, name="p")
    q = m.addVar(ub=4, name="q")
    r = m.addVar(name="r")
    need = m.addConstr(p + q >= 10, name="need")
    loose = m.addConstr(r <= 1, name="loose")
    return m, (p, q, r), (need, loose)


def test_iis_of_an_infeasible_model(quiet):
    m, (p, q, r), (need, loose) = infeasible(quiet)
    m.optimize()
    assert m.Status == ZTR.INFEASIBLE
    m.computeIIS()
    assert m.IISMinimal == 1
    assert m.getAttr("IISConstr", [need, loose]) == [1, 0]
    assert m.getAttr("IISUB", [p, q, r]) == [1, 1, 0]
    assert m.getAttr("IISLB", [p, q, r]) == [0, 0, 0]


@pytest.mark.parametrize("relaxobjtype, minrelax, expected", [
    (0, True, 3.0),    # total violation
    (1, True, 4.5),    # squares: 1.5 on each upper bound
    (2, True, 1.0),    # count: moving the upper bound of p alone is enough
])
def test_feasrelax_bounds(quiet, relaxobjtype, minrelax, expected):
    m, (p, q, r), _ = infeasible(quiet)
    got = m.feasRelaxS(relaxobjtype, minrelax, True, False)
    assert got == pytest.approx(expected, abs=1e-6)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert p.X + q.X == pytest.approx(10.0, abs=1e-6)
    assert r.X <= 1 + 1e-6  # constraints were not relaxed
    assert m.NumVars > 3 and len(m.getVars()) == m.NumVars


def test_feasrelax_constraints_without_minrelax(quiet):
    m, (p, q, r), (need, _) = infeasible(quiet)
    assert m.feasRelaxS(0, False, False, True) == 0
    m.optimize()
    # The penalty objective is the violation of "need": 10 - 3 - 4.
    assert m.ObjVal == pytest.approx(3.0)
    assert (p.X, q.X) == pytest.approx((3.0, 4.0))
    names = [v.VarName for v in m.getVars()]
    assert names[:3] == ["p", "q", "r"] and len(names) > 3


# ---- removing and solving again ---------------------------------------------------------------


def test_remove_variables_and_constraints_then_resolve(quiet):
    m = quiet()
    x = m.addVar(ub=5, name="x")
    y = m.addVar(ub=5, name="y")
    both = m.addConstr(x + y <= 8, name="both")
    diff = m.addConstr(x - y <= 1, name="diff")
    m.setObjective(x + 2 * y, ZTR.MAXIMIZE)
    m.optimize()
    assert m.ObjVal == pytest.approx(13.0)
    assert (x.RC, y.RC) == pytest.approx((0.0, 1.0), abs=1e-9)
    assert (both.Pi, diff.Pi) == pytest.approx((1.0, 0.0), abs=1e-9)
    m.remove(y)
    m.optimize()
    assert m.ObjVal == pytest.approx(1.0)  # x <= 1 from diff
    assert [v.VarName for v in m.getVars()] == ["x"]
    assert m.getVarByName("y") is None
    with pytest.raises(ZoltraError) as e:
        y.X
    zoltra(e, 0, "Var was removed from the model")
    m.remove(diff)
    m.optimize()
    assert m.ObjVal == pytest.approx(5.0)
    assert [c.ConstrName for c in m.getConstrs()] == ["both"]
    assert m.getRow(both).size() == 1
    m.remove(m.getConstrs())
    m.remove(m.getVars())
    m.optimize()
    assert (m.NumVars, m.NumConstrs, m.ObjVal) == (0, 0, 0.0)
    # The emptied model takes new elements and solves again.
    z = m.addVar(ub=2, obj=3, name="z")
    m.optimize()
    assert m.ObjVal == pytest.approx(6.0) and z.index == 0


def test_remove_a_dict_of_variables_and_their_rows(quiet):
    m = quiet()
    x = m.addVars(4, ub=1, obj=[1, 2, 3, 4], name="x")
    rows = m.addConstrs((x[i] + x[i + 1] <= 1 for i in range(3)), name="pair")
    m.ModelSense = ZTR.MAXIMIZE
    m.optimize()
    assert m.ObjVal == pytest.approx(2 + 4)
    m.remove({k: x[k] for k in (1, 3)})
    m.remove(rows)
    m.optimize()
    assert (m.NumVars, m.NumConstrs) == (2, 0)
    assert m.ObjVal == pytest.approx(1 + 3)
    assert [v.VarName for v in m.getVars()] == ["x[0]", "x[2]"]


# ---- attribute list forms and matrix variables -------------------------------------------


def test_getattr_list_forms_and_matrix_views(quiet):
    m = quiet()
    rows = [[m.addVar(ub=i + j, obj=-1, name=f"x{i}{j}") for j in range(3)] for i in range(2)]
    flat = [v for row in rows for v in row]
    m.optimize()
    grid = MVar.fromlist(rows)
    assert grid.shape == (2, 3)
    assert np.array_equal(grid.X, [[0, 1, 2], [1, 2, 3]])
    assert m.getAttr("X", flat) == [0, 1, 2, 1, 2, 3]
    assert m.getAttr("X", tuple(flat[:2])) == [0, 1]
    assert dict(m.getAttr("UB", {"a": flat[5]})) == {"a": 3.0}
    assert m.getAttr("X", []) == []
    assert m.getAttr("VarName", flat[:2]) == ["x00", "x01"]
    assert np.array_equal(vstack([grid, grid[0:1]]).X, [[0, 1, 2], [1, 2, 3], [0, 1, 2]])
    assert hstack([grid, grid]).X.shape == (2, 6)
    assert np.array_equal(grid.T.X, [[0, 1], [1, 2], [2, 3]])
    # Writing through the array and through the list form.
    grid.UB = np.ones((2, 3))
    m.setAttr("UB", flat[:2], [5, 5])
    m.optimize()
    assert m.ObjVal == pytest.approx(-(5 + 5 + 4 * 1))
    assert np.array_equal(grid[0].X, [5, 5, 1])


def test_setattr_list_forms(quiet):
    m = quiet()
    x = m.addVars(["a", "b", "c"], name="x")
    m.setAttr("Obj", x, {"a": -1, "b": -2, "c": -3})
    m.setAttr("UB", list(x.values()), 2.0)
    m.optimize()
    assert m.ObjVal == pytest.approx(-12.0)
    assert m.getAttr("Obj", list(x.values())) == [-1, -2, -3]


# ---- derived models --------------------------------------------------------------------------


def test_fixed_model_gives_mip_duals_and_relaxation_bounds_it(quiet):
    m = quiet()
    n = m.addVar(vtype=ZTR.INTEGER, ub=10, name="n")
    y = m.addVar(name="y")
    cap = m.addConstr(2 * n + y <= 7.5, name="cap")
    m.setObjective(3 * n + y, ZTR.MAXIMIZE)
    m.optimize()
    assert m.ObjVal == pytest.approx(3 * 3 + 1.5)
    with pytest.raises(AttributeError):
        cap.Pi  # a MIP has no duals
    fixed = m.fixed()
    relaxed = m.relax()
    try:
        fixed.Params.OutputFlag = 0
        relaxed.Params.OutputFlag = 0
        fixed.optimize()
        relaxed.optimize()
        assert fixed.NumIntVars == 0 and relaxed.NumIntVars == 0
        assert fixed.ObjVal == pytest.approx(m.ObjVal)
        assert fixed.getConstrByName("cap").Pi == pytest.approx(1.0)
        assert relaxed.ObjVal == pytest.approx(3 * 3.75) and relaxed.ObjVal >= m.ObjVal
    finally:
        fixed.dispose()
        relaxed.dispose()
    assert m.ObjVal == pytest.approx(10.5)  # the source is untouched


def test_dual_of_an_lp_and_a_copy(quiet):
    m = quiet()
    a = m.addVar(name="a")
    b = m.addVar(name="b")
    m.addConstr(a + 2 * b >= 4, name="r1")
    m.addConstr(3 * a + b >= 6, name="r2")
    m.setObjective(3 * a + 2 * b)
    m.optimize()
    assert m.ObjVal == pytest.approx(7.2)
    assert m.getAttr("Pi", m.getConstrs()) == pytest.approx([0.6, 0.8])
    dual = m.dualize()
    twin = m.copy()
    m.dispose()  # derived models live on their own
    try:
        dual.Params.OutputFlag = 0
        dual.optimize()
        assert dual.ModelSense == ZTR.MAXIMIZE and dual.ObjVal == pytest.approx(7.2)
        # The dual's variables are the primal rows' prices.
        assert dual.getVarByName("r1").X == pytest.approx(0.6)
        assert dual.getVarByName("r2").X == pytest.approx(0.8)
        twin.optimize()
        assert twin.ObjVal == pytest.approx(7.2)
        assert twin.getVarByName("b").X == pytest.approx(1.2)
    finally:
        dual.dispose()
        twin.dispose()


def test_piecewise_linear_objective(quiet):
    m = quiet()
    s = m.addVar(ub=4, name="s")
    t = m.addVar(ub=4, name="t")
    m.setPWLObj(s, [0, 1, 2, 4], [0, 1, 4, 10])
    m.addConstr(s + t >= 3.5)
    m.setObjective(2 * t)
    m.optimize()
    # Slope of s is 1 up to 1, then 3, so s = 1 and t takes the rest at 2.
    assert m.ObjVal == pytest.approx(1 + 2 * 2.5)
    assert (s.X, t.X) == pytest.approx((1.0, 2.5))
