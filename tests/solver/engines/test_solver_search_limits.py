"""IterationLimit and WorkLimit bound whole integer searches on both
engines: the search stops with the limit's status, its counts near the
limit, and any solution it keeps is feasible."""

import numpy as np
import pytest

from ruzadeze._model import Model
from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine

ENGINES = ["linear", pytest.param("nonlinear", marks=needs_nl_engine)]


def knapsack(m, engine, n=50, rows=4, seed=1):
    """A multi-row 0/1 knapsack whose search takes thousands of LP
    iterations on either engine (about 6,000 and 4,000); a quadratic row
    that every point meets sends it to the nonlinear engine. Returns the
    weights, capacities and variables for a feasibility check."""
    rng = np.random.default_rng(seed)
    w = rng.integers(100, 1000, size=(rows, n))
    cap = w.sum(axis=1) // 2
    v = w[0] + rng.integers(-5, 6, size=n)
    xs = [m.addVar(vtype="B") for _ in range(n)]
    for r in range(rows):
        m.addConstr(sum(int(w[r, j]) * xs[j] for j in range(n)) <= int(cap[r]))
    obj = sum(int(v[j]) * xs[j] for j in range(n))
    if engine == "nonlinear":
        t = m.addVar(lb=-1, ub=1)
        m.addQConstr(t * t >= 0.25)
        obj = obj + t
    m.setObjective(obj, ZTR.MAXIMIZE)
    return w, cap, xs


def check_kept_solution(m, w, cap, xs):
    if m.SolCount:
        x = np.array([v.X for v in xs])
        assert np.all(np.abs(x - np.round(x)) <= 1e-6)
        assert np.all(w @ np.round(x) <= cap)


@pytest.mark.parametrize("engine", ENGINES)
def test_iteration_limit_bounds_an_integer_search(m, engine):
    w, cap, xs = knapsack(m, engine)
    m.params.IterationLimit = 300
    m.optimize()
    assert m.Status == ZTR.ITERATION_LIMIT
    # The count is checked where the engine reports progress: after each
    # LP (nonlinear engine) or search step (linear engine, whose root cut
    # rounds run as one step, each LP of it held to the limit).
    assert 300 <= m.IterCount <= 1500
    check_kept_solution(m, w, cap, xs)


@pytest.mark.parametrize("engine", ENGINES)
def test_work_limit_stops_a_search(m, engine):
    w, cap, xs = knapsack(m, engine)
    m.params.WorkLimit = 0.05
    m.optimize()
    assert m.Status == ZTR.WORK_LIMIT
    # Work is counted in seconds of solve time, as Runtime.
    assert m.Work == pytest.approx(m.Runtime)
    # The engine stops on its own clock, which starts a little before the
    # one Runtime reads: the two may differ by a fraction of a millisecond.
    assert 0.05 - 1e-3 <= m.Work <= 1.0
    check_kept_solution(m, w, cap, xs)


@pytest.mark.parametrize("engine", ENGINES)
def test_the_tighter_of_time_and_work_limit_names_the_status(m, engine):
    knapsack(m, engine)
    m.params.TimeLimit = 0.05
    m.params.WorkLimit = 100.0
    m.optimize()
    assert m.Status == ZTR.TIME_LIMIT


@needs_nl_engine
def test_iteration_limit_bounds_a_continuous_search_on_the_nonlinear_engine(m):
    x = nonconvex_qp(m)
    m.params.IterationLimit = 20
    m.optimize()
    assert m.Status == ZTR.ITERATION_LIMIT
    assert 20 <= m.IterCount <= 200
    if m.SolCount:
        assert np.all(np.abs(x.X) <= 1 + 1e-6)


def nonconvex_qp(m):
    """A non-convex QP: a spatial search of about 5,000 LP iterations."""
    rng = np.random.default_rng(3)
    n = 12
    x = m.addMVar(n, lb=-1, ub=1)
    Q = rng.normal(size=(n, n))
    m.setObjective(x @ (Q + Q.T) @ x)
    m.addConstr(rng.normal(size=(6, n)) @ x <= 1)
    return x


NL_MODELS = {"knapsack": lambda m: knapsack(m, "nonlinear"), "nonconvex_qp": nonconvex_qp}


@needs_nl_engine
@pytest.mark.parametrize(
    "model, param, limit",
    [
        # The root's first LP has a limit of its own; LPs stopped at the
        # limit and the rows of separation rounds come between the LPs
        # the engine reports solved.
        ("knapsack", "IterationLimit", 1),
        ("knapsack", "IterationLimit", 20),
        ("knapsack", "IterationLimit", 50),
        ("nonconvex_qp", "IterationLimit", 1),
        ("nonconvex_qp", "IterationLimit", 20),
        ("knapsack", "NodeLimit", 1),
        ("knapsack", "NodeLimit", 5),
        ("nonconvex_qp", "NodeLimit", 5),
    ],
)
def test_limits_of_the_nonlinear_engine_hold_exactly(m, model, param, limit):
    NL_MODELS[model](m)
    setattr(m.params, param, limit)
    m.optimize()
    if param == "IterationLimit":
        assert m.Status == ZTR.ITERATION_LIMIT
        assert m.IterCount <= limit
    else:
        assert m.Status == ZTR.NODE_LIMIT
        assert m.NodeCount <= limit


@needs_nl_engine
def test_iteration_limit_overrun_of_the_nonlinear_engine_stays_within_its_bound(m):
    # The LPs the engine solves while it probes bounds come with no report
    # of their own: the search may pass the limit by those of one probing
    # round (about 100 iterations here, 3,400 before they were counted at
    # the rows and bounds the root's rounds report).
    nonconvex_qp(m)
    m.params.IterationLimit = 300
    m.optimize()
    assert m.Status == ZTR.ITERATION_LIMIT
    assert 300 <= m.IterCount <= 450


@needs_nl_engine
def test_a_node_limit_holds_over_the_tighter_second_run(m):
    """SCIP's one node gave a point that broke an equality row by 1.7e-5; the
    run again with a tighter tolerance took a second node past NodeLimit 1.
    Now the limit holds: OPTIMAL only at a point that meets the rows (SciPy's
    milp gives the optimum), else NODE_LIMIT."""
    from scipy.optimize import LinearConstraint, milp

    a = np.array([[0, -1, 4, 4, 5], [-2, -5, 2, -4, 2]], dtype=float)
    b = np.array([-20.965, -24.698])
    lb, ub = [-4, 0, 0, -1, -5], [6, 10, 1, 7, 5]
    kinds = "ICBIC"
    xs = [m.addVar(lb=lo, ub=hi, vtype=t) for lo, hi, t in zip(lb, ub, kinds)]
    for row, rhs in zip(a, b):
        m.addConstr(sum(c * x for c, x in zip(row, xs)) == rhs)
    cost = [0, 0, -9, -5, 0]
    m.setObjective(sum(c * x for c, x in zip(cost, xs)), ZTR.MINIMIZE)
    m.params.NonlinearEngine = 1
    m.params.NodeLimit = 1
    m.optimize()
    assert m.NodeCount <= 1
    assert m.Status in (ZTR.OPTIMAL, ZTR.NODE_LIMIT)
    if m.Status == ZTR.OPTIMAL:
        x = np.array([v.X for v in xs])
        assert np.abs(a @ x - b).max() <= 1e-6
        ref = milp(cost, integrality=[k != "C" for k in kinds], bounds=(lb, ub), constraints=LinearConstraint(a, b, b))
        assert m.ObjVal == pytest.approx(ref.fun)


@pytest.mark.long
@pytest.mark.parametrize("engine", ENGINES + [pytest.param("parameter", marks=needs_nl_engine)])
@pytest.mark.parametrize("limit", [1, 2])
@pytest.mark.parametrize("seed", range(4))
def test_a_search_the_solution_limit_ends_keeps_at_most_that_many(m, engine, limit, seed):
    """SolutionLimit on 60-binary knapsacks beside an idle column (on the
    nonlinear engine by a quadratic row or by NonlinearEngine 1): both engines' stores held two or
    three points once the limit of one ended the search. The points kept
    are feasible and no better than SciPy's optimum."""
    from scipy.optimize import LinearConstraint, milp

    w, cap, xs = knapsack(m, "linear" if engine == "parameter" else engine, n=60, seed=seed)
    if engine == "parameter":
        m.params.NonlinearEngine = 1
    # A column that nothing uses: SCIP kept a second point that differed
    # from the first in it alone.
    m.addVar(ub=10)
    m.params.SolutionLimit = limit
    m.optimize()
    assert m.Status in (ZTR.SOLUTION_LIMIT, ZTR.OPTIMAL)
    if m.Status == ZTR.SOLUTION_LIMIT:
        assert 1 <= m.SolCount <= limit
    v = np.array([xv.Obj for xv in xs])
    res = milp(-v, integrality=np.ones(len(xs)), constraints=LinearConstraint(w, -np.inf, cap), bounds=(0, 1))
    assert res.status == 0
    slack = 1.0 if engine == "nonlinear" else 1e-6  # the quadratic row's column adds at most 1
    for k in range(m.SolCount):
        m.params.SolutionNumber = k
        x = np.array([xv.Xn for xv in xs])
        assert np.all(np.abs(x - np.round(x)) <= 1e-6) and np.all(w @ np.round(x) <= cap)
        assert m.PoolObjVal <= -res.fun + slack


@pytest.mark.parametrize("nle", [0, pytest.param(1, marks=needs_nl_engine)])
@pytest.mark.parametrize("limit", ["TimeLimit", "NodeLimit"])
@pytest.mark.parametrize("sense", [ZTR.MINIMIZE, ZTR.MAXIMIZE])
@pytest.mark.parametrize("seed", range(4))
def test_a_cutoff_the_bounds_prove_ends_cutoff_at_a_zero_limit(m, nle, limit, sense, seed):
    """Five integer columns under two rows, the cutoff 1 beyond the
    objective's best over the columns' bounds: with TimeLimit or NodeLimit
    0 the search stops before it looks at anything, and ended TIME_LIMIT or
    NODE_LIMIT with ObjBound -inf. The bounds alone show that nothing beats
    the cutoff (enumeration agrees): CUTOFF, with that bound when nothing
    ran. A cutoff that a point beats is no CUTOFF."""
    import itertools

    rng = np.random.default_rng([7919, seed])
    lo, hi = rng.integers(-3, 1, size=5), rng.integers(1, 4, size=5)
    c = rng.integers(-4, 5, size=5).astype(float)
    a, b = rng.integers(-3, 4, size=(2, 5)).astype(float), rng.integers(2, 8, size=2).astype(float)
    s = 1.0 if sense == ZTR.MINIMIZE else -1.0
    box = float(np.sum(np.where(s * c > 0, c * lo, c * hi)))  # the best over the bounds
    pts = [np.array(p) for p in itertools.product(*[range(int(l), int(h) + 1) for l, h in zip(lo, hi)])]
    best = [float(c @ p) for p in pts if np.all(a @ p <= b)]
    assert best  # (0 is a point of every such model)
    assert all(s * v >= s * box for v in best)
    xs = [m.addVar(lb=float(l), ub=float(h), vtype=ZTR.INTEGER, obj=float(cj)) for l, h, cj in zip(lo, hi, c)]
    for i in range(2):
        m.addConstr(sum(float(a[i, j]) * xs[j] for j in range(5)) <= b[i])
    m.ModelSense = sense
    m.params.NonlinearEngine = nle
    m.params.Cutoff = box - s
    setattr(m.params, limit, 0)
    m.optimize()
    assert (m.Status, m.SolCount) == (ZTR.CUTOFF, 0)
    if limit == "TimeLimit":  # (with NodeLimit 0 the engines may end CUTOFF at their root)
        assert m.ObjBound == pytest.approx(box, abs=1e-9)
    # The cutoff at the best point's value leaves that point in.
    m.params.Cutoff = min(best) if sense == ZTR.MINIMIZE else max(best)
    m.reset()
    m.optimize()
    assert m.Status != ZTR.CUTOFF
