"""Objective limits on the nonlinear engine (Cutoff, BestObjStop,
BestBdStop) and its one-thread search. Optima are found by enumeration."""

import itertools

import numpy as np
import pytest

from ruzadeze._model import Model
from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine

pytestmark = needs_nl_engine


def disc(md, sense, infeasible=False):
    """2x + 3y + xy over the integer points of an ellipse; its optimum."""
    x = md.addVar(lb=-5, ub=5, vtype="I")
    y = md.addVar(lb=-5, ub=5, vtype="I")
    md.addQConstr(x * x + 2 * y * y <= 11)
    if infeasible:
        md.addConstr(x + y >= 7)
    md.setObjective(2 * x + 3 * y + x * y, sense)
    vals = [2 * i + 3 * j + i * j for i, j in itertools.product(range(-5, 6), repeat=2) if i * i + 2 * j * j <= 11]
    return max(vals) if sense == ZTR.MAXIMIZE else min(vals)


@pytest.mark.parametrize("sense", [ZTR.MAXIMIZE, ZTR.MINIMIZE])
def test_cutoff(m, sense):
    best = disc(m, sense)
    s = 1 if sense == ZTR.MAXIMIZE else -1
    # A cutoff the optimum beats leaves the optimum.
    m.params.Cutoff = best - s * 0.5
    m.optimize()
    assert m.Status == ZTR.OPTIMAL and m.ObjVal == pytest.approx(best)
    # One the optimum cannot beat: no solution counts.
    m.params.Cutoff = best + s * 0.5
    m.optimize()
    assert m.Status == ZTR.CUTOFF and m.SolCount == 0


def test_cutoff_on_an_infeasible_model(m):
    best = disc(m, ZTR.MAXIMIZE, infeasible=True)
    m.params.Cutoff = best + 100
    m.optimize()
    assert m.Status == ZTR.INFEASIBLE and m.SolCount == 0


def test_cutoff_keeps_only_solutions_that_beat_it(m):
    best = disc(m, ZTR.MAXIMIZE)
    m.params.Cutoff = best - 3
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    for k in range(m.SolCount):
        m.params.SolutionNumber = k
        assert m.PoolObjVal >= best - 3 - 1e-9


def knapsack(md, n=50, rows=4, seed=1):
    """A multi-row 0/1 knapsack (values close to weights: many near-optimal
    points) with a quadratic row that sends it to the nonlinear engine."""
    rng = np.random.default_rng(seed)
    w = rng.integers(100, 1000, size=(rows, n))
    v = w[0] + rng.integers(-5, 6, size=n)
    xs = [md.addVar(vtype="B") for _ in range(n)]
    for r in range(rows):
        md.addConstr(sum(int(w[r, j]) * xs[j] for j in range(n)) <= int(w[r].sum()) // 2)
    t = md.addVar(lb=-1, ub=1)
    md.addQConstr(t * t >= 0.25)
    md.setObjective(sum(int(v[j]) * xs[j] for j in range(n)) + t, ZTR.MAXIMIZE)


@pytest.fixture(scope="module")
def knapsack_best():
    md = Model()
    md.params.OutputFlag = 0
    knapsack(md)
    md.optimize()
    assert md.Status == ZTR.OPTIMAL
    best = md.ObjVal
    md.dispose()
    return best


def test_best_objective_stop(m, knapsack_best):
    knapsack(m)
    m.params.BestObjStop = 0.95 * knapsack_best
    m.optimize()
    assert m.Status == ZTR.USER_OBJ_LIMIT
    assert 0.95 * knapsack_best <= m.ObjVal <= knapsack_best + 1e-6


def test_best_bound_stop(m, knapsack_best):
    knapsack(m)
    m.params.BestBdStop = 1.002 * knapsack_best
    m.optimize()
    assert m.Status == ZTR.USER_OBJ_LIMIT
    assert knapsack_best - 1e-6 <= m.ObjBound <= 1.002 * knapsack_best


def test_threads_beyond_one_are_logged_once(m):
    disc(m, ZTR.MAXIMIZE)
    lines = []

    def cb(model, where):
        if where == ZTR.Callback.MESSAGE:
            lines.append(model.cbGet(ZTR.Callback.MSG_STRING))
    m.params.OutputFlag = 1
    m.params.Threads = 4
    m.optimize(cb)
    assert m.Status == ZTR.OPTIMAL
    assert len([ln for ln in lines if "one thread" in ln]) == 1
    lines.clear()
    m.params.Threads = 1
    m.optimize(cb)
    assert not [ln for ln in lines if "one thread" in ln]
