"""Random models whose rows reach the engine only as lazy constraints of a
callback, on both engines, against enumeration: tours with subtour rows
(smallest cycle, every cycle, or the cut form), and knapsacks whose capacity
row is stated through covers (the model holds a looser one). Some callbacks also offer solutions that
break the rows they would add, which the engine must not keep unseen. Every
solution reported, the pool included, is checked."""

import itertools
import math
import random

import numpy as np
import pytest

from ruzadeze import _model
from ruzadeze._ztr import ZTR
from support.engines import ENGINES
from support.tsp import tour_length, two_subtours

CB = ZTR.Callback


def new_model(engine):
    m = _model.Model()
    m.setParam("OutputFlag", 0)
    m.setParam("NonlinearEngine", engine)
    m.setParam("PoolSolutions", 5)
    return m


def pool(m, xs):
    """Every solution the model reports, best first."""
    out = []
    for k in range(m.SolCount):
        m.params.SolutionNumber = k
        out.append([x.Xn for x in xs])
    return out


# ---- tours ------------------------------------------------------------------------------------


def cycles(n, edges):
    """The cycles (cities) the chosen edges form."""
    adj = {c: [] for c in range(n)}
    for i, j in edges:
        adj[i].append(j)
        adj[j].append(i)
    seen, out = set(), []
    for s in range(n):
        if s not in seen:
            comp, stack = set(), [s]
            while stack:
                u = stack.pop()
                if u not in comp:
                    comp.add(u)
                    stack.extend(adj[u])
            seen |= comp
            out.append(sorted(comp))
    return out


def solve_tour(engine, pts, form, offer):
    n = len(pts)
    m = new_model(engine)
    keys = list(itertools.combinations(range(n), 2))
    xs = [m.addVar(vtype="B", obj=math.dist(pts[i], pts[j])) for i, j in keys]
    x = dict(zip(keys, xs))
    for c in range(n):
        m.addConstr(sum(v for (i, j), v in x.items() if c in (i, j)) == 2)
    bait = two_subtours(pts, keys) if offer is not None else None
    offered = []

    def cb(model, where):
        if offer is not None and where == offer and not offered:
            model.cbSetSolution(xs, bait)
            offered.append(model.cbUseSolution())
        if where != CB.MIPSOL:
            return
        vals = model.cbGetSolution(xs)
        cyc = cycles(n, [k for k, v in zip(keys, vals) if v > 0.5])
        if len(cyc) == 1:
            return
        if form == "smallest":
            cyc = [min(cyc, key=len)]
        for part in cyc:
            if form == "cut":
                inside = set(part)
                model.cbLazy(sum(v for (i, j), v in x.items() if (i in inside) != (j in inside)) >= 2)
            else:
                model.cbLazy(sum(x[k] for k in itertools.combinations(part, 2)) <= len(part) - 1)

    m.optimize(cb)
    return m, keys, xs


def check_tour(engine, seed, form, offer):
    rnd = random.Random(seed)
    n = rnd.choice([6, 7, 8])
    pts = [(rnd.uniform(0, 100), rnd.uniform(0, 100)) for _ in range(n)]
    m, keys, xs = solve_tour(engine, pts, form, offer)
    try:
        if m.Status != ZTR.OPTIMAL:
            return f"status {m.Status}"
        want = tour_length(pts)
        if abs(m.ObjVal - want) > 1e-6 * max(1.0, want):
            return f"objective {m.ObjVal}, shortest tour {want}"
        for k, sol in enumerate(pool(m, xs)):
            if len(cycles(n, [e for e, v in zip(keys, sol) if v > 0.5])) != 1:
                return f"solution {k} is no tour"
        return None
    finally:
        m.dispose()


OFFERS = [None, CB.MIP, CB.MIPNODE, CB.MIPSOL]


@pytest.mark.parametrize("engine", ENGINES)
def test_random_tours_with_subtour_rows(engine):
    runs = [(seed, form, OFFERS[seed % len(OFFERS)]) for seed in range(12) for form in ("smallest", "every", "cut")]
    bad = [(run, why) for run in runs if (why := check_tour(engine, *run))]
    assert not bad, f"{len(bad)} of {len(runs)} wrong: {bad[:3]}"


# ---- knapsacks with the capacity stated by covers --------------------------------------------


def subsets(n):
    """Every subset of n items, one row of 0/1 each."""
    return (np.arange(1 << n)[:, None] >> np.arange(n)) & 1


def loose(weights, cap):
    """The capacity the model itself holds."""
    return cap + int(max(weights)) // 2


def best_knapsack(values, weights, cap):
    """By enumeration of every subset."""
    sets = subsets(len(values))
    return float((sets @ values)[sets @ weights <= cap].max())


def best_overweight(values, weights, cap):
    """The most valuable set over the capacity that the model's own looser
    row lets through (None if there is none): tempting bait."""
    sets = subsets(len(values))
    w = sets @ weights
    keep = (w > cap) & (w <= loose(weights, cap))
    if not keep.any():
        return None
    pick = sets[keep][np.argmax((sets @ values)[keep])]
    return [float(v) for v in pick]


def solve_covers(engine, values, weights, cap, offer, at_nodes):
    m = new_model(engine)
    xs = [m.addVar(vtype="B", obj=v) for v in values]
    m.ModelSense = ZTR.MAXIMIZE
    bait = best_overweight(values, weights, cap) if offer is not None else None
    # The model holds only a looser capacity; the covers state the rest.
    m.addConstr(sum(int(w) * x for w, x in zip(weights, xs)) <= loose(weights, cap))
    offered = []

    def cover_of(chosen):
        """The row sum over the chosen items <= count - 1 when they do not fit."""
        if sum(weights[i] for i in chosen) > cap:
            return sum(xs[i] for i in chosen) <= len(chosen) - 1
        return None

    def cb(model, where):
        if bait and where == offer and not offered:
            model.cbSetSolution(xs, bait)
            offered.append(model.cbUseSolution())
        if where == CB.MIPSOL:
            vals = model.cbGetSolution(xs)
            row = cover_of([i for i, v in enumerate(vals) if v > 0.5])
            if row is not None:
                model.cbLazy(row)
        elif where == CB.MIPNODE and at_nodes:
            rel = model.cbGetNodeRel(xs)
            # The items taken most, while they fit, and the next one.
            order = sorted(range(len(xs)), key=lambda i: -rel[i])
            chosen, w = [], 0
            for i in order:
                chosen.append(i)
                w += weights[i]
                if w > cap:
                    break
            if w > cap and sum(rel[i] for i in chosen) > len(chosen) - 1 + 1e-6:
                model.cbLazy(cover_of(chosen))

    m.optimize(cb)
    return m, xs


def check_covers(engine, seed, offer, at_nodes):
    rnd = random.Random(1000 + seed)
    n = rnd.randint(6, 11)
    values = np.array([rnd.randint(1, 60) for _ in range(n)])
    weights = np.array([rnd.randint(5, 50) for _ in range(n)])
    cap = int(weights.sum() * rnd.uniform(0.25, 0.6))
    m, xs = solve_covers(engine, values, weights, cap, offer, at_nodes)
    try:
        if m.Status != ZTR.OPTIMAL:
            return f"status {m.Status}"
        want = best_knapsack(values, weights, cap)
        if abs(m.ObjVal - want) > 1e-6:
            return f"objective {m.ObjVal}, enumeration {want}"
        for k, sol in enumerate(pool(m, xs)):
            if np.dot(weights, np.round(sol)) > cap:
                return f"solution {k} is over the capacity"
        return None
    finally:
        m.dispose()


@pytest.mark.long
@pytest.mark.parametrize("engine", ENGINES)
def test_random_knapsacks_with_lazy_covers(engine):
    runs = [(seed, OFFERS[seed % len(OFFERS)], at_nodes) for seed in range(20) for at_nodes in (False, True)]
    bad = [(run, why) for run in runs if (why := check_covers(engine, *run))]
    assert not bad, f"{len(bad)} of {len(runs)} wrong: {bad[:3]}"


def test_a_callback_that_cuts_off_every_candidate_claims_no_optimum():
    # Every candidate x = v meets a lazy row x <= v - 1: with all its rows
    # the model has no point (x is at least 0). The search runs again and
    # again; when HiGHS has run out of searches its last candidate must not
    # stand as an optimum (it did: OPTIMAL 501), and SCIP ends it.
    m = _model.Model()
    m.setParam("OutputFlag", 0)
    x = m.addVar(vtype="I", ub=1500, obj=-1.0)

    def cb(model, where):
        if where == CB.MIPSOL:
            model.cbLazy(x <= model.cbGetSolution([x])[0] - 1)

    m.optimize(cb)
    assert (m.Status, m.SolCount) == (ZTR.INFEASIBLE, 0)
    m.dispose()
