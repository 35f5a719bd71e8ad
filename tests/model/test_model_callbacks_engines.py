"""Every callback method on both engines, on the same models: lazy subtour
rows on a small TSP, cover cuts on a knapsack, an offered heuristic
solution, progress items; tangent cuts given lazily on an integer model
with a quadratic objective (only the nonlinear engine solves it). Each
optimum is checked against enumeration."""

import itertools
import math
import random
import re

import numpy as np
import pytest

from ruzadeze import _model
from ruzadeze._ztr import ZTR
from support.engines import ENGINES, needs_nl_engine
from support.tsp import smallest_cycle, tour_length, two_subtours

CB = ZTR.Callback



def new_model(engine):
    m = _model.Model()
    m.setParam("OutputFlag", 0)
    m.setParam("NonlinearEngine", engine)
    return m


# ---- TSP with subtour rows added lazily -------------------------------------------------------


def tsp_points(n, seed):
    rnd = random.Random(seed)
    return [(rnd.random(), rnd.random()) for _ in range(n)]


def shortest_tour(pts):
    """By enumeration of the tours through city 0."""
    n = len(pts)
    best = math.inf
    for perm in itertools.permutations(range(1, n)):
        if perm[0] > perm[-1]:
            continue  # each tour once, not in both directions
        tour = (0,) + perm
        best = min(best, sum(math.dist(pts[tour[k]], pts[tour[k - 1]]) for k in range(n)))
    return best


def solve_tsp(engine, pts, on_candidate=None, log_file=None, offer=None):
    n = len(pts)
    m = new_model(engine)
    if log_file:
        m.setParam("LogToConsole", 0)
        m.setParam("LogFile", str(log_file))
        m.setParam("OutputFlag", 1)
    keys = list(itertools.combinations(range(n), 2))
    xs = [m.addVar(vtype="B", obj=math.dist(pts[i], pts[j])) for i, j in keys]
    x = dict(zip(keys, xs))
    for c in range(n):
        m.addConstr(sum(v for (i, j), v in x.items() if c in (i, j)) == 2)
    stats = {"candidates": 0, "lazy": 0, "offered": []}
    bait = two_subtours(pts, keys) if offer is not None else None

    def cb(model, where):
        if where == offer and not stats["offered"]:
            model.cbSetSolution(xs, bait)
            stats["offered"].append(model.cbUseSolution())
        if where != CB.MIPSOL:
            return
        stats["candidates"] += 1
        vals = model.cbGetSolution(xs)
        assert model.cbGet(CB.MIPSOL_OBJ) == pytest.approx(
            sum(math.dist(pts[i], pts[j]) * v for (i, j), v in zip(keys, vals)), abs=1e-6)
        cycle = smallest_cycle(n, [k for k, v in zip(keys, vals) if v > 0.5])
        if len(cycle) < n:
            stats["lazy"] += 1
            model.cbLazy(sum(x[i, j] for i, j in itertools.combinations(sorted(cycle), 2)) <= len(cycle) - 1)
        if on_candidate:
            on_candidate(model, stats)

    m.optimize(cb)
    tour = [k for k, v in x.items() if v.X > 0.5] if m.SolCount else None
    return m, stats, tour


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("seed", [3, 11])
def test_tsp_lazy_subtour_rows_reach_the_shortest_tour(engine, seed):
    pts = tsp_points(9, seed)
    m, stats, tour = solve_tsp(engine, pts)
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(shortest_tour(pts), rel=1e-6)
    assert len(tour) == 9 and len(smallest_cycle(9, tour)) == 9
    assert stats["lazy"] >= 1 and stats["candidates"] > stats["lazy"] - 1
    m.dispose()


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("where", [CB.MIP, CB.MIPNODE, CB.MIPSOL])
def test_offered_subtours_meet_the_lazy_rows(engine, where):
    # Two subtours (253.4) are cheaper than the shortest tour (281.0). The
    # callback offers them; the engine may keep them only once the callback
    # has seen them as a candidate, and it gives their subtour row then.
    pts = [(100 * a, 100 * b) for a, b in tsp_points(8, 2)]
    m, stats, tour = solve_tsp(engine, pts, offer=where)
    assert stats["offered"]
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(tour_length(pts), rel=1e-9)
    assert len(smallest_cycle(8, tour)) == 8
    m.dispose()


# The engines' own summaries of each search: nodes (both) and LP iterations
# (HiGHS's; SCIP's short summary gives none).
SEARCH_NODES = [re.compile(r"^\s*Nodes\s+(\d+)\s*$"), re.compile(r"^Solving Nodes\s*:\s*(\d+)")]
SEARCH_ITERS = re.compile(r"^\s*LP iterations\s+(\d+)")


def restarted_tsp(log_file):
    # HiGHS searches again after every rejected candidate.
    m, stats, _ = solve_tsp(0, tsp_points(9, 11), log_file=log_file)
    assert stats["lazy"] >= 1
    return m


def restarted_knapsack(log_file):
    # SCIP searches again when a lazy row cuts off solutions it accepted.
    m = new_model(1)
    m.setParam("LogToConsole", 0)
    m.setParam("LogFile", str(log_file))
    m.setParam("OutputFlag", 1)
    solve_with_late_row(m)
    return m


@pytest.mark.parametrize("engine, solve", [pytest.param(0, restarted_tsp, id="highs"),
                                           pytest.param(1, restarted_knapsack, id="scip", marks=needs_nl_engine)])
def test_counts_cover_every_search_of_a_restarted_solve(engine, solve, tmp_path):
    # NodeCount and IterCount are those of all the searches, as the
    # engine's summary of each search in the log gives them.
    log = tmp_path / "run.log"
    m = solve(log)
    assert m.Status == ZTR.OPTIMAL
    text = log.read_text().splitlines()
    nodes = [int(g.group(1)) for line in text if (g := SEARCH_NODES[engine].match(line))]
    assert len(nodes) >= 2, "the search did not run again"
    assert m.NodeCount == sum(nodes)
    if engine == 0:
        iters = [int(g.group(1)) for line in text if (g := SEARCH_ITERS.match(line))]
        assert len(iters) == len(nodes) and m.IterCount == sum(iters)
    m.dispose()


# A 25-item knapsack with four rows after whose root SCIP restarts.
RESTART_VALUES = [33, 22, 17, 44, 10, 17, 37, 23, 28, 38, 25, 34, 36, 40, 45, 39, 23, 18, 12, 12, 25, 28, 22, 28, 47]
RESTART_ROWS = [
    ([15, 28, 36, 26, 36, 39, 29, 29, 9, 9, 21, 23, 25, 26, 13, 11, 13, 10, 11, 31, 5, 38, 31, 24, 36], 191),
    ([15, 30, 5, 15, 19, 22, 25, 18, 27, 32, 37, 29, 13, 32, 8, 23, 18, 16, 12, 25, 23, 23, 7, 5, 12], 163),
    ([17, 8, 34, 9, 34, 10, 23, 27, 8, 24, 11, 34, 21, 32, 6, 31, 20, 12, 29, 22, 39, 23, 12, 21, 19], 175),
    ([39, 34, 14, 11, 21, 32, 27, 14, 23, 28, 19, 29, 10, 39, 17, 34, 8, 9, 18, 23, 35, 36, 24, 18, 39], 200)]


@pytest.mark.parametrize("engine", ENGINES)
def test_node_counts_at_callbacks_cover_the_restarts(engine):
    # SCIP's count of nodes starts again at a restart; NodeCount counts
    # them all, and so do the counts the callback reads.
    m = new_model(engine)
    xs = [m.addVar(vtype="B", obj=v) for v in RESTART_VALUES]
    m.ModelSense = ZTR.MAXIMIZE
    for w, cap in RESTART_ROWS:
        m.addConstr(sum(a * x for a, x in zip(w, xs)) <= cap)
    counts = []
    items = {CB.MIP: CB.MIP_NODCNT, CB.MIPNODE: CB.MIPNODE_NODCNT, CB.MIPSOL: CB.MIPSOL_NODCNT}

    def cb(model, where):
        if where in items:
            counts.append(model.cbGet(items[where]))

    m.optimize(cb)
    from scipy.optimize import LinearConstraint, milp
    res = milp(-np.array(RESTART_VALUES), integrality=np.ones(25), bounds=(0, 1),
               constraints=LinearConstraint([w for w, _ in RESTART_ROWS], -np.inf, [c for _, c in RESTART_ROWS]))
    assert m.Status == ZTR.OPTIMAL and m.ObjVal == pytest.approx(-res.fun)
    assert counts and counts == sorted(counts)
    assert counts[-1] <= m.NodeCount
    if engine == 1:
        assert counts[-1] == m.NodeCount
    m.dispose()


@pytest.mark.parametrize("engine", ENGINES)
def test_terminate_at_a_candidate_stops_the_search(engine):
    def stop(model, stats):
        if stats["candidates"] == 2:
            model.terminate()

    m, stats, _ = solve_tsp(engine, tsp_points(12, 5), stop)
    assert stats["candidates"] == 2
    assert m.Status == ZTR.INTERRUPTED
    m.dispose()


# ---- knapsack with cover cuts at nodes --------------------------------------------------------

VALUES = [23, 31, 29, 44, 53, 38, 63, 85, 89, 82, 17, 26]
WEIGHTS = [92, 57, 49, 68, 60, 43, 67, 84, 87, 72, 33, 41]
CAPACITY = 350


def best_knapsack():
    best = 0
    for mask in range(1 << len(VALUES)):
        items = [i for i in range(len(VALUES)) if mask >> i & 1]
        if sum(WEIGHTS[i] for i in items) <= CAPACITY:
            best = max(best, sum(VALUES[i] for i in items))
    return best


def violated_cover(rel):
    """A cover (items that together exceed the capacity) whose row
    sum x_C <= |C| - 1 the relaxation violates, or None."""
    order = sorted(range(len(rel)), key=lambda i: (1 - rel[i]) / WEIGHTS[i])
    cover, w = [], 0
    for i in order:
        cover.append(i)
        w += WEIGHTS[i]
        if w > CAPACITY:
            break
    else:
        return None
    return cover if sum(rel[i] for i in cover) > len(cover) - 1 + 1e-6 else None


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("method", ["cbCut", "cbLazy"])
def test_knapsack_cover_cuts_and_node_items(engine, method):
    m = new_model(engine)
    xs = [m.addVar(vtype="B", obj=v) for v in VALUES]
    m.ModelSense = ZTR.MAXIMIZE
    m.addConstr(sum(w * x for w, x in zip(WEIGHTS, xs)) <= CAPACITY)
    best = best_knapsack()
    nodes = []

    def cb(model, where):
        if where != CB.MIPNODE:
            return
        rel = model.cbGetNodeRel(xs)
        assert all(-1e-9 <= v <= 1 + 1e-9 for v in rel)
        assert model.cbGet(CB.MIPNODE_STATUS) == ZTR.OPTIMAL
        bound = model.cbGet(CB.MIPNODE_OBJBND)
        incumbent = model.cbGet(CB.MIPNODE_OBJBST)
        count = model.cbGet(CB.MIPNODE_NODCNT)
        assert bound >= best - 1e-6 and incumbent <= best + 1e-6 and count >= 0
        cover = violated_cover(rel)
        nodes.append(cover)
        if cover:
            getattr(model, method)(sum(xs[i] for i in cover) <= len(cover) - 1)

    m.optimize(cb)
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(best)
    assert any(nodes), "no cover cut was violated at any node"
    m.dispose()


def best_knapsack_without(items):
    """Optimum when the items of `items` may not all be taken together."""
    best = 0
    for mask in range(1 << len(VALUES)):
        chosen = [i for i in range(len(VALUES)) if mask >> i & 1]
        if sum(WEIGHTS[i] for i in chosen) <= CAPACITY and not set(items) <= set(chosen):
            best = max(best, sum(VALUES[i] for i in chosen))
    return best


@pytest.mark.parametrize("engine", ENGINES)
def test_lazy_row_given_once_binds_later_candidates(engine):
    # The row forbids the optimal set; the first candidate meets it, and it
    # is given only then.
    best = best_knapsack()
    star = next(s for s in itertools.product((0, 1), repeat=len(VALUES))
                if np.dot(WEIGHTS, s) <= CAPACITY and np.dot(VALUES, s) == best)
    items = [i for i, v in enumerate(star) if v]
    m = new_model(engine)
    xs = [m.addVar(vtype="B", obj=v) for v in VALUES]
    m.ModelSense = ZTR.MAXIMIZE
    m.addConstr(sum(w * x for w, x in zip(WEIGHTS, xs)) <= CAPACITY)
    given = []

    def cb(model, where):
        if where == CB.MIPSOL and not given:
            given.append(model.cbGetSolution(xs))
            model.cbLazy(sum(xs[i] for i in items) <= len(items) - 1)

    m.optimize(cb)
    want = best_knapsack_without(items)
    assert want < best
    assert m.Status == ZTR.OPTIMAL and m.ObjVal == pytest.approx(want)
    assert sum(xs[i].X for i in items) <= len(items) - 1 + 1e-6
    for k in range(m.SolCount):
        m.params.SolutionNumber = k
        assert sum(xs[i].Xn for i in items) <= len(items) - 1 + 1e-6
    m.dispose()


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("presolve", [-1, 0])
def test_lazy_row_bounds_a_model_unbounded_without_it(engine, presolve):
    # max 10x + y, x binary, y >= 0, with x + y <= 5 given only lazily: HiGHS
    # found the model unbounded (presolve on: infeasible or unbounded)
    # before the callback saw a point.
    m = new_model(engine)
    m.setParam("Presolve", presolve)
    x, y = m.addVar(vtype="B", obj=10), m.addVar(obj=1)
    m.ModelSense = ZTR.MAXIMIZE

    def cb(model, where):
        if where == CB.MIPSOL and sum(model.cbGetSolution([x, y])) > 5 + 1e-6:
            model.cbLazy(x + y <= 5)

    m.optimize(cb)
    want = max(10 * vx + (5 - vx) for vx in (0, 1))  # y at 5 - x
    assert m.Status == ZTR.OPTIMAL and m.ObjVal == pytest.approx(want)
    assert x.X + y.X <= 5 + 1e-6
    m.dispose()


def solve_with_late_row(m):
    """The knapsack with at most two items, stated only at the second
    candidate taking more: the start (three items, accepted before) and any
    other solution accepted before that break it are no solutions of the
    model either. The start makes sure such a solution is there whatever
    the engine's heuristics find first."""
    xs = [m.addVar(vtype="B", obj=v) for v in VALUES]
    m.ModelSense = ZTR.MAXIMIZE
    m.addConstr(sum(w * x for w, x in zip(WEIGHTS, xs)) <= CAPACITY)
    for i, x in enumerate(xs):
        x.Start = 1.0 if i < 3 else 0.0
    more = []

    def cb(model, where):
        if where == CB.MIPSOL and sum(model.cbGetSolution(xs)) > 2.5:
            more.append(True)
            if len(more) == 2:
                model.cbLazy(sum(xs) <= 2)

    m.optimize(cb)
    return xs


@pytest.mark.parametrize("engine", ENGINES)
def test_lazy_row_given_late_drops_earlier_solutions(engine):
    m = new_model(engine)
    xs = solve_with_late_row(m)
    want = max(VALUES[i] + VALUES[j] for i, j in itertools.combinations(range(len(VALUES)), 2)
               if WEIGHTS[i] + WEIGHTS[j] <= CAPACITY)
    assert m.Status == ZTR.OPTIMAL and m.ObjVal == pytest.approx(want)
    for k in range(m.SolCount):
        m.params.SolutionNumber = k
        assert sum(x.Xn for x in xs) <= 2 + 1e-6
    m.dispose()


@pytest.mark.long
@needs_nl_engine
def test_rows_that_keep_cutting_stored_solutions_end_suboptimal(tmp_path):
    # Seven binaries and no rows of the model's own. Once in each search
    # (armed when the count of solutions found falls back), the callback
    # rejects the solution the engine stored just before the current call
    # (the count rose by one since then): a late row that cuts off a stored
    # solution, so every search is followed by another until the engine's
    # cap on searches. The answer then claims no optimum, and every
    # solution reported meets every row given.
    m = new_model(1)
    m.setParam("Cuts", 0)  # keeps each of the hundred searches short
    log = tmp_path / "cap.log"
    m.setParam("LogToConsole", 0)
    m.setParam("LogFile", str(log))
    m.setParam("OutputFlag", 1)
    values = [3, 5, 7, 11, 13, 17, 19]
    xs = [m.addVar(vtype="B", obj=v) for v in values]
    m.ModelSense = ZTR.MAXIMIZE
    cut = set()
    state = {"armed": True, "count": 0, "prev": None}

    def cb(model, where):
        if where != CB.MIPSOL:
            return
        point = tuple(round(v) for v in model.cbGetSolution(xs))
        count = model.cbGet(CB.MIPSOL_SOLCNT)
        if count < state["count"]:
            state["armed"] = True
        prev = state["prev"]
        if state["armed"] and count == state["count"] + 1 and prev is not None and prev not in cut:
            cut.add(prev)
            model.cbLazy(sum(x if b else 1 - x for x, b in zip(xs, prev)) <= len(xs) - 1)
            state["armed"] = False
        state["count"], state["prev"] = count, point

    m.optimize(cb)
    assert len(cut) >= 100
    assert m.Status == ZTR.SUBOPTIMAL and m.SolCount >= 1
    assert m.ObjBound >= ZTR.INFINITY  # the last search's bound rests on solutions cut off
    for k in range(m.SolCount):
        m.params.SolutionNumber = k
        assert tuple(round(x.Xn) for x in xs) not in cut
    assert tuple(round(x.X) for x in xs) not in cut
    m.dispose()
    assert "searches the callback still cut off solutions" in log.read_text()


@needs_nl_engine
def test_lazy_row_binds_the_later_levels_of_a_hierarchy():
    # Level 1 maximises the knapsack value; level 2 (value held) takes as
    # many items of level 1's optimal set as it can. The row given at level
    # 1's first candidate forbids that set and still binds level 2, whose
    # callback gives none.
    best = best_knapsack()
    star = next(s for s in itertools.product((0, 1), repeat=len(VALUES))
                if np.dot(WEIGHTS, s) <= CAPACITY and np.dot(VALUES, s) == best)
    items = [i for i, v in enumerate(star) if v]
    m = new_model(1)
    xs = [m.addVar(vtype="B") for _ in VALUES]
    m.ModelSense = ZTR.MAXIMIZE
    m.addConstr(sum(w * x for w, x in zip(WEIGHTS, xs)) <= CAPACITY)
    m.setObjectiveN(sum(v * x for v, x in zip(VALUES, xs)), 0, priority=2, abstol=0.0)
    m.setObjectiveN(sum(xs[i] for i in items), 1, priority=1)
    given = []

    def cb(model, where):
        if where == CB.MIPSOL and not given:
            given.append(True)
            model.cbLazy(sum(xs[i] for i in items) <= len(items) - 1)

    m.optimize(cb)
    assert m.Status == ZTR.OPTIMAL
    assert sum(v * x.X for v, x in zip(VALUES, xs)) == pytest.approx(best_knapsack_without(items))
    assert sum(xs[i].X for i in items) <= len(items) - 1 + 1e-6
    m.dispose()


def multi_knapsack(m):
    """A multi-dimensional knapsack that SCIP does not solve at the root."""
    rnd = random.Random(0)
    n = 25
    xs = [m.addVar(vtype="B", obj=rnd.randint(10, 40)) for _ in range(n)]
    m.ModelSense = ZTR.MAXIMIZE
    for _ in range(4):
        w = [rnd.randint(5, 30) for _ in range(n)]
        m.addConstr(sum(a * x for a, x in zip(w, xs)) <= sum(w) // 3)
    return xs


@needs_nl_engine
def test_node_callback_runs_beyond_the_root_on_scip():
    # HiGHS reports only its root relaxation; SCIP reports the nodes of its
    # search.
    m = new_model(1)
    xs = multi_knapsack(m)
    counts = []

    def cb(model, where):
        if where == CB.MIPNODE:
            counts.append(model.cbGet(CB.MIPNODE_NODCNT))
            model.cbGetNodeRel(xs)

    m.optimize(cb)
    assert m.Status == ZTR.OPTIMAL
    assert counts and max(counts) >= 2
    m.dispose()


# ---- an offered heuristic solution ------------------------------------------------------------


def knapsack_and_its_optimum(m):
    """The knapsack of VALUES and WEIGHTS on `m`: its columns, its optimum
    and an optimal choice, by enumeration."""
    xs = [m.addVar(vtype="B", obj=v) for v in VALUES]
    m.ModelSense = ZTR.MAXIMIZE
    m.addConstr(sum(w * x for w, x in zip(WEIGHTS, xs)) <= CAPACITY)
    best = best_knapsack()
    star = next(s for s in itertools.product((0, 1), repeat=len(VALUES))
                if np.dot(WEIGHTS, s) <= CAPACITY and np.dot(VALUES, s) == best)
    return xs, best, star


def offer_once(where, cols, values):
    """A callback that offers `values` of `cols` at its first call from
    `where`, and the list of its answers."""
    offered = []

    def cb(model, w):
        if w == where and not offered:
            model.cbSetSolution(cols, values)
            offered.append(model.cbUseSolution())

    return cb, offered


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("where", [CB.MIP, CB.MIPNODE, CB.MIPSOL])
def test_offered_solution_is_taken(engine, where):
    # The optimum of the knapsack is offered at the first call, with a mark
    # the engine would not choose itself: a free column z in no row, at
    # 0.5371. On SCIP, offered at a node or a candidate before its search
    # found the optimum, the final solution carries the mark. HiGHS judges
    # the complete solution at once and answers its objective.
    m = new_model(engine)
    xs, best, star = knapsack_and_its_optimum(m)
    z = m.addVar(ub=1.0)
    cb, offered = offer_once(where, xs + [z], [float(v) for v in star] + [0.5371])
    m.optimize(cb)
    assert offered
    assert m.Status == ZTR.OPTIMAL and m.ObjVal == pytest.approx(best)
    assert [round(x.X) for x in xs] == list(star)
    if engine == 0:
        assert offered[0] == pytest.approx(best)
    else:
        # SCIP checks the solution when it takes it: not known in the callback.
        assert offered[0] == ZTR.INFINITY
        if where != CB.MIP:
            assert z.X == pytest.approx(0.5371)
    m.dispose()


@needs_nl_engine
@pytest.mark.parametrize("sense", [ZTR.MAXIMIZE, ZTR.MINIMIZE])
@pytest.mark.parametrize("where", [CB.MIPNODE, CB.MIPSOL])
def test_offered_solution_is_taken_beside_a_quadratic_objective(where, sense):
    # The knapsack's value less the squares of two items of its optimum,
    # maximised, or its negative minimised, over SCIP.
    # The optimum is offered with the mark z = 0.5371. The offer needs the
    # objective's epigraph column at its value there: at 0 it broke the row
    # (the squares' part lies below 0 there, above it when minimising), and
    # only SCIP's own repair of rejected points brought it back.
    m = new_model(1)
    xs = [m.addVar(vtype="B") for _ in VALUES]
    m.addConstr(sum(w * x for w, x in zip(WEIGHTS, xs)) <= CAPACITY)
    squared = (7, 8)
    value = sum(v * x for v, x in zip(VALUES, xs)) - sum(xs[i] * xs[i] for i in squared)
    m.setObjective(value if sense == ZTR.MAXIMIZE else -value, sense)
    z = m.addVar(ub=1.0)

    def worth(s):
        return float(np.dot(VALUES, s)) - sum(s[i] for i in squared)

    fits = [s for s in itertools.product((0, 1), repeat=len(VALUES)) if np.dot(WEIGHTS, s) <= CAPACITY]
    best = max(worth(s) for s in fits)
    star = next(s for s in fits if worth(s) == best)
    assert any(star[i] for i in squared)  # the squares' part of the offer is not 0
    cb, offered = offer_once(where, xs + [z], [float(v) for v in star] + [0.5371])
    m.optimize(cb)
    assert offered
    optimum = best if sense == ZTR.MAXIMIZE else -best
    assert m.Status == ZTR.OPTIMAL and m.ObjVal == pytest.approx(optimum)
    # SCIP may find the optimum first: the offer is among its solutions.
    pool = []
    for k in range(m.SolCount):
        m.setParam("SolutionNumber", k)
        pool.append((m.PoolObjVal, z.Xn, [round(x.Xn) for x in xs]))
    assert any(v == pytest.approx(optimum) and mark == pytest.approx(0.5371) and p == list(star)
               for v, mark, p in pool)
    m.dispose()


@pytest.mark.parametrize("engine", ENGINES)
def test_solutions_offered_again_at_every_candidate(engine):
    # At every candidate the callback offers the optimum and the empty
    # knapsack; each offer is a candidate again. On SCIP the offers fed
    # each other without end, past any time limit.
    m = new_model(engine)
    m.setParam("NodeLimit", 5000)  # a guard against a search without end
    xs, best, star = knapsack_and_its_optimum(m)
    calls = []

    def cb(model, where):
        if where == CB.MIPSOL:
            calls.append(1)
            for point in (star, [0] * len(VALUES)):
                model.cbSetSolution(xs, [float(v) for v in point])
                model.cbUseSolution()

    m.optimize(cb)
    assert m.Status == ZTR.OPTIMAL and m.ObjVal == pytest.approx(best)
    assert len(calls) < 1000
    m.dispose()


def test_an_offered_solution_stands_when_the_search_stops_at_once():
    # max 3y + x2 over x0 + x1 + x2 <= 2, y <= x0: the offer (2, 0, 0, 2)
    # scores 6; terminate() follows it at the root node. HiGHS answered 6
    # for the offer and then ended with no solution. (SCIP's presolve
    # solves this model before any node.)
    engine, where = 0, CB.MIPNODE
    best = max(3 * min(a, 5) + c for a, b, c in itertools.product(range(-2, 3), repeat=3) if a + b + c <= 2)
    m = new_model(engine)
    x = [m.addVar(lb=-2, ub=2, vtype="I") for _ in range(3)]
    y = m.addVar(lb=-5, ub=5)
    m.addConstr(x[0] + x[1] + x[2] <= 2)
    m.addConstr(y <= x[0])
    m.setObjective(3 * y + x[2], ZTR.MAXIMIZE)
    done = []

    def cb(model, w):
        if w == where and not done:
            model.cbSetSolution(x + [y], [2.0, 0.0, 0.0, 2.0])
            done.append(model.cbUseSolution())
            model.terminate()

    m.optimize(cb)
    assert done and m.Status == ZTR.INTERRUPTED
    assert m.SolCount >= 1
    v = [u.X for u in x] + [y.X]
    assert v[0] + v[1] + v[2] <= 2 + 1e-6 and v[3] <= v[0] + 1e-6
    assert m.ObjVal == pytest.approx(3 * v[3] + v[2]) and 6 - 1e-6 <= m.ObjVal <= best + 1e-6
    assert m.ObjBound >= best - 1e-6  # a bound, not below the optimum (it read 0)
    m.dispose()


@pytest.mark.parametrize("engine", ENGINES)
def test_offered_solution_that_a_given_lazy_row_cuts_off_has_no_objective(engine):
    # Items 7 and 8 together meet the capacity; the callback then forbids
    # taking both with a lazy row. Offered before that row, they are a
    # solution (on HiGHS, judged at once: their value); offered after it,
    # they are none, and the engine's answer says so.
    m = new_model(engine)
    xs = [m.addVar(vtype="B", obj=v) for v in VALUES]
    m.ModelSense = ZTR.MAXIMIZE
    m.addConstr(sum(w * x for w, x in zip(WEIGHTS, xs)) <= CAPACITY)
    both = [1.0 if i in (7, 8) else 0.0 for i in range(len(VALUES))]
    answers = []

    def cb(model, where):
        if where != CB.MIPSOL or answers:
            return
        model.cbSetSolution(xs, both)
        answers.append(model.cbUseSolution())
        model.cbLazy(xs[7] + xs[8] <= 1)
        model.cbSetSolution(xs, both)
        answers.append(model.cbUseSolution())

    m.optimize(cb)
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(best_knapsack_without([7, 8]))
    assert round(xs[7].X) + round(xs[8].X) <= 1
    first = VALUES[7] + VALUES[8] if engine == 0 else ZTR.INFINITY
    assert answers == [pytest.approx(first), ZTR.INFINITY]
    m.dispose()


@needs_nl_engine
def test_best_objective_at_candidates_of_a_quadratic_objective():
    # max sum(c_j x_j - q_j / 2 x_j^2) over small integer ranges: SCIP's
    # incumbent value is its epigraph column's, which fell short of
    # candidates already accepted (0 after 21.87). MIPSOL_OBJBST never falls
    # below the best candidate seen, and MIPSOL_OBJ is the objective at the
    # candidate.
    lin = [13.923281848291154, 0.059766744789451987, 11.562951420633976, 5.8978138632702484,
           0.87931051602463128, 2.6507759698187638]
    q = [6, 2, 6, 4, 2, 6]
    lb, ub = [0, 0, 0, -1, -1, 0], [3, 1, 3, 2, 1, 2]
    m = new_model(1)
    xs = [m.addVar(lb=lo, ub=hi, vtype="I") for lo, hi in zip(lb, ub)]
    m.setObjective(sum(c * x - h / 2 * x * x for c, h, x in zip(lin, q, xs)), ZTR.MAXIMIZE)
    seen = []

    def value(point):
        return sum(c * v - h / 2 * v * v for c, h, v in zip(lin, q, point))

    def cb(model, where):
        if where == CB.MIPSOL:
            obj = model.cbGet(CB.MIPSOL_OBJ)
            assert obj == pytest.approx(value(model.cbGetSolution(xs)))
            if seen:
                assert model.cbGet(CB.MIPSOL_OBJBST) >= max(seen) - 1e-6
            seen.append(obj)

    m.optimize(cb)
    best = max(value(p) for p in itertools.product(*[range(lo, hi + 1) for lo, hi in zip(lb, ub)]))
    assert m.Status == ZTR.OPTIMAL and m.ObjVal == pytest.approx(best)
    assert len(seen) > 2
    m.dispose()


# ---- MINLP with tangent cuts given lazily -------------------------------------------------------


@needs_nl_engine
def test_minlp_tangent_cuts_added_lazily():
    # max 3x + 2y - 0.25xy over integers 0..6 with x^2 + y^2 <= 20, that
    # row stated only through tangents x0 x + y0 y <= (20 + x0^2 + y0^2) / 2
    # at the candidates that break it. The integer product in the
    # objective sends the model to SCIP.
    m = _model.Model()
    m.setParam("OutputFlag", 0)
    x = m.addVar(vtype="I", ub=6)
    y = m.addVar(vtype="I", ub=6)
    m.setObjective(3 * x + 2 * y - 0.25 * x * y, ZTR.MAXIMIZE)
    tangents = []

    def cb(model, where):
        if where == CB.MIPSOL:
            a, b = model.cbGetSolution([x, y])
            if a * a + b * b > 20 + 1e-6:
                tangents.append((a, b))
                model.cbLazy(a * x + b * y <= (20 + a * a + b * b) / 2)

    m.optimize(cb)
    grid = [(i, j) for i in range(7) for j in range(7) if i * i + j * j <= 20]
    best = max(3 * i + 2 * j - 0.25 * i * j for i, j in grid)
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(best)
    assert x.X ** 2 + y.X ** 2 <= 20 + 1e-6
    assert tangents
    m.dispose()


# The first three seeds met a wrong optimum before the engine was told that
# a column held by one nonlinear row alone is not free to go to a bound: the
# lazy rows arrive later and hold it too.
DISC_SEEDS = [44, 65, 75] + list(range(12))


@needs_nl_engine
@pytest.mark.parametrize("seed", DISC_SEEDS)
def test_lazy_disc_over_a_quadratic_objective_matches_enumeration(seed):
    # max or min a x + b y + c xy + d x^2 over integers 0..6 in the disc
    # x^2 + y^2 <= R, the disc stated only by tangents at the candidates
    # that leave it.
    r = random.Random(seed)
    a, b, c, d = (r.choice([-3, -2, -1, 0, 1, 2, 3]) for _ in range(4))
    sense = r.choice([ZTR.MAXIMIZE, ZTR.MINIMIZE])
    radius2 = r.choice([10, 20, 30])
    if c == 0 and d == 0:
        c = 1
    m = _model.Model()
    m.setParam("OutputFlag", 0)
    x = m.addVar(vtype="I", ub=6)
    y = m.addVar(vtype="I", ub=6)
    m.setObjective(a * x + b * y + c * x * y + d * x * x, sense)

    def cb(model, where):
        if where == CB.MIPSOL:
            p, q = model.cbGetSolution([x, y])
            if p * p + q * q > radius2 + 1e-6:
                model.cbLazy(p * x + q * y <= (radius2 + p * p + q * q) / 2)

    m.optimize(cb)
    values = [a * i + b * j + c * i * j + d * i * i for i in range(7) for j in range(7) if i * i + j * j <= radius2]
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(max(values) if sense == ZTR.MAXIMIZE else min(values))
    assert x.X ** 2 + y.X ** 2 <= radius2 + 1e-6
    m.dispose()


@needs_nl_engine
@pytest.mark.parametrize("seed", [2, 3, 4])
def test_convex_miqp_with_a_callback_solves_and_reports_the_model_objective(seed):
    # min x'Qx + c'x + 3.5, Q positive definite, three integers in [-10, 10]
    # and two free columns: the engine's bound needs the linear terms in
    # the epigraph row (with x'Qx alone there it stays at minus infinity and
    # the search runs into its node limit). The callback must see the
    # model's objective at its candidates all the same.
    rng = np.random.default_rng(seed)
    n = 5
    B = rng.normal(size=(n, n))
    Q = B @ B.T + 0.5 * np.eye(n)
    c = rng.normal(size=n) * 20
    m = _model.Model()
    m.setParam("OutputFlag", 0)
    xs = list(m.addMVar(3, lb=-10, ub=10, vtype="I")) + list(m.addMVar(2, lb=-np.inf))
    m.setObjective(sum(float(Q[i, j]) * xs[i] * xs[j] for i in range(n) for j in range(n))
                   + sum(float(c[i]) * xs[i] for i in range(n)) + 3.5)
    m.setParam("NodeLimit", 5000)
    seen = []

    def cb(model, where):
        if where == CB.MIPSOL:
            seen.append((model.cbGet(CB.MIPSOL_OBJ), np.array(model.cbGetSolution(xs))))

    m.optimize(cb)

    def f(p):
        return float(p @ Q @ p + c @ p + 3.5)

    # Enumerated over the integers, the free columns at their optimum.
    best = math.inf
    for z in itertools.product(range(-10, 11), repeat=3):
        z = np.array(z, float)
        y = np.linalg.solve(2 * Q[3:, 3:], -(2 * Q[3:, :3] @ z + c[3:]))
        best = min(best, f(np.concatenate([z, y])))
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(best, rel=1e-6)
    assert seen
    for obj, p in seen:
        assert obj == pytest.approx(f(p), rel=1e-9, abs=1e-7)
    m.dispose()


# ---- progress points and their items ----------------------------------------------------------


@pytest.mark.parametrize("engine", ENGINES)
def test_progress_points_and_items(engine):
    m = new_model(engine)
    m.setParam("OutputFlag", 1)
    m.setParam("LogToConsole", 0)
    xs = [m.addVar(vtype="B", obj=v) for v in VALUES]
    m.ModelSense = ZTR.MAXIMIZE
    m.addConstr(sum(w * x for w, x in zip(WEIGHTS, xs)) <= CAPACITY)
    best = best_knapsack()
    seen = {}

    def cb(model, where):
        seen.setdefault(where, 0)
        seen[where] += 1
        assert model.cbGet(CB.RUNTIME) >= 0
        if where == CB.MIP:
            assert model.cbGet(CB.MIP_NODCNT) >= 0
            assert model.cbGet(CB.MIP_OBJBND) >= best - 1e-6
            assert model.cbGet(CB.MIP_OBJBST) <= best + 1e-6
            assert model.cbGet(CB.MIP_SOLCNT) >= 0
        elif where == CB.MESSAGE:
            assert isinstance(model.cbGet(CB.MSG_STRING), str)
        elif where == CB.MIPSOL:
            assert model.cbGet(CB.MIPSOL_OBJBND) >= best - 1e-6
            assert model.cbGet(CB.MIPSOL_OBJ) <= best + 1e-6
            # The best objective known: the candidate's when it improves.
            assert best + 1e-6 >= model.cbGet(CB.MIPSOL_OBJBST) >= model.cbGet(CB.MIPSOL_OBJ) - 1e-6
            assert model.cbGet(CB.MIPSOL_SOLCNT) >= 0

    m.optimize(cb)
    assert m.ObjVal == pytest.approx(best)
    assert {CB.MIP, CB.MESSAGE, CB.POLLING, CB.MIPSOL} <= set(seen)
    m.dispose()


@pytest.mark.parametrize("engine", ENGINES)
def test_best_objective_at_candidates(engine):
    # SCIP also shows candidates no better than its incumbent (for its
    # solution pool): the best objective known stays the incumbent's.
    m = new_model(engine)
    xs = multi_knapsack(m)
    seen = []

    def cb(model, where):
        if where == CB.MIPSOL:
            seen.append((model.cbGet(CB.MIPSOL_OBJ), model.cbGet(CB.MIPSOL_OBJBST)))
            model.cbGetSolution(xs)

    m.optimize(cb)
    assert m.Status == ZTR.OPTIMAL and seen
    best = -math.inf
    for obj, objbst in seen:
        best = max(best, obj)
        assert objbst == pytest.approx(best)
    assert best == pytest.approx(m.ObjVal)
    m.dispose()


@needs_nl_engine
def test_engine_parameter_sends_a_model_to_scip():
    m = new_model(1)
    m.setParam("OutputFlag", 1)
    m.setParam("LogToConsole", 0)
    lines = []
    xs = [m.addVar(vtype="B", obj=v) for v in VALUES]
    m.ModelSense = ZTR.MAXIMIZE
    m.addConstr(sum(w * x for w, x in zip(WEIGHTS, xs)) <= CAPACITY)

    def cb(model, where):
        if where == CB.MESSAGE:
            lines.append(model.cbGet(CB.MSG_STRING))

    m.optimize(cb)
    assert m.ObjVal == pytest.approx(best_knapsack())
    assert any("nonlinear engine" in line for line in lines)
    m.dispose()


# ---- control: proceed, parameters, ending one level -------------------------------------------


@pytest.mark.parametrize("engine", ENGINES)
def test_proceed_set_param_and_stop_one_level(engine):
    # Level 1 maximises the knapsack value and is ended at its first
    # candidate's acceptance; level 2 (that value held) minimises the weight.
    m = new_model(engine)
    xs = [m.addVar(vtype="B") for _ in VALUES]
    m.ModelSense = ZTR.MAXIMIZE
    m.addConstr(sum(w * x for w, x in zip(WEIGHTS, xs)) <= CAPACITY)
    m.setObjectiveN(sum(v * x for v, x in zip(VALUES, xs)), 0, priority=2, abstol=0.0)
    m.setObjectiveN(-sum(w * x for w, x in zip(WEIGHTS, xs)), 1, priority=1)
    levels, stopped = [], []

    def cb(model, where):
        if where == CB.MIPSOL and not stopped:
            assert model.cbProceed() is None
            model.cbSetParam("TimeLimit", 1000.0)
            stopped.append(model.cbGet(CB.MIPSOL_OBJ))
            model.cbStopOneMultiObj(0)
        elif where == CB.MULTIOBJ:
            levels.append(model.cbGetSolution(xs))

    m.optimize(cb)
    assert m.Status == ZTR.OPTIMAL and len(levels) == 2
    assert m.getParamInfo("TimeLimit")[2] == 1000.0
    first = float(np.dot(VALUES, levels[0]))
    # Ended early: never better than the optimum, and level 2 keeps it.
    assert first <= best_knapsack() + 1e-6
    final = [x.X for x in xs]
    assert np.dot(VALUES, final) >= first - 1e-6 and np.dot(WEIGHTS, final) <= CAPACITY + 1e-6
    m.dispose()
