"""Seeded random models whose SOS sets hold the operands and results of
absolute values, maxima, minima and piecewise-linear functions of small
integer columns, solved on the nonlinear engine (by NonlinearEngine 1 or
by an unrelated quadratic row) with a node limit, against enumeration of
the integer columns: the optimum, or infeasibility."""
import itertools

import numpy as np
import pytest

from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine
from support.sweeps import share

pytestmark = needs_nl_engine

INF = float("inf")
SEEDS = share(range(400))
NODES = 20000  # the search stops there, whatever the machine's speed
RESULT_BOXES = [(0, INF), (-INF, INF), (-1, 2), (0, 3)]


def sos_model(seed):
    """Integer columns (lo, hi), results (kind, operands, data, box), SOS
    sets (type, members in weight order; columns are numbered integers
    first, then results), costs, sense, and whether a quadratic row (rather
    than the parameter) sends the model to the nonlinear engine."""
    rng = np.random.default_rng([8117, seed])
    ni = int(rng.integers(2, 4))
    ints = [(int(rng.integers(-3, 1)), int(rng.integers(0, 4))) for _ in range(ni)]
    results = []
    for _ in range(int(rng.integers(1, 3))):
        kind = str(rng.choice(["abs", "max", "min", "pwl"]))
        box = RESULT_BOXES[int(rng.integers(len(RESULT_BOXES)))]
        if kind in ("abs", "pwl"):
            ops, data = [int(rng.integers(ni))], None
            if kind == "pwl":  # points over the operand's box and past it
                lo, hi = ints[ops[0]]
                xs = np.unique(np.concatenate([[lo - 1, hi + 1], rng.integers(lo, hi + 1, size=2)]))
                data = (xs.astype(float).tolist(), rng.integers(-3, 4, size=len(xs)).astype(float).tolist())
        else:
            ops = sorted(rng.choice(ni, size=int(rng.integers(1, ni + 1)), replace=False).tolist())
            data = float(rng.integers(-2, 2)) if rng.random() < 0.4 else None
        results.append((kind, ops, data, box))
    ncols = ni + len(results)
    sets = []
    for _ in range(int(rng.integers(1, 3))):
        size = int(rng.integers(2, min(4, ncols) + 1))
        sets.append((int(rng.integers(1, 3)), rng.permutation(ncols)[:size].tolist()))
    if rng.random() < 0.5:  # a result and its first operand in one set, a column between them
        between = [j for j in range(ncols) if j not in (ni, results[0][1][0])]
        members = [results[0][1][0], int(rng.choice(between)), ni]
        sets[0] = (int(rng.integers(1, 3)), members if rng.random() < 0.5 else members[::-1])
    cost = rng.integers(-3, 4, size=ncols).astype(float)
    sense = ZTR.MAXIMIZE if rng.random() < 0.5 else ZTR.MINIMIZE
    return ints, results, sets, cost, sense, bool(rng.random() < 0.5)


def result_value(kind, ops, data, x):
    v = [x[j] for j in ops]
    if kind == "abs":
        return abs(v[0])
    if kind == "pwl":
        return float(np.interp(v[0], *data))
    extra = [] if data is None else [data]
    return max(v + extra) if kind == "max" else min(v + extra)


def sos_holds(kind, values):
    nz = [k for k, v in enumerate(values) if v != 0]
    if kind == 1:
        return len(nz) <= 1
    return len(nz) <= 1 or (len(nz) == 2 and nz[1] == nz[0] + 1)


def enumerated(ints, results, sets, cost, sense):
    """The best objective over every integer point whose results keep their
    boxes and whose values keep every set; None when none does."""
    best = None
    for x in itertools.product(*[range(lo, hi + 1) for lo, hi in ints]):
        vals = list(x)
        for kind, ops, data, (lo, hi) in results:
            r = result_value(kind, ops, data, vals)
            if not lo <= r <= hi:
                break
            vals.append(r)
        else:
            if all(sos_holds(t, [vals[j] for j in members]) for t, members in sets):
                f = float(np.dot(cost, vals))
                best = f if best is None else (min(best, f) if sense == ZTR.MINIMIZE else max(best, f))
    return best


def build(m, ints, results, sets, cost, sense, by_row):
    cols = [m.addVar(lb=lo, ub=hi, vtype=ZTR.INTEGER) for lo, hi in ints]
    for kind, ops, data, (lo, hi) in results:
        r = m.addVar(lb=lo, ub=hi)
        if kind == "abs":
            m.addGenConstrAbs(r, cols[ops[0]])
        elif kind == "pwl":
            m.addGenConstrPWL(cols[ops[0]], r, *data)
        else:
            add = m.addGenConstrMax if kind == "max" else m.addGenConstrMin
            add(r, [cols[j] for j in ops], constant=data)
        cols.append(r)
    for t, members in sets:
        m.addSOS(ZTR.SOS_TYPE1 if t == 1 else ZTR.SOS_TYPE2, [cols[j] for j in members],
                 list(range(1, len(members) + 1)))
    if by_row:
        z = m.addVar(lb=-1, ub=1)
        m.addQConstr(z * z <= 1)
    else:
        m.params.NonlinearEngine = 1
    m.setObjective(sum(c * v for c, v in zip(cost, cols)), sense)
    m.params.NodeLimit = NODES
    return cols


@pytest.mark.parametrize("seed", SEEDS)
def test_results_inside_sos_sets_sweep(m, seed):
    ints, results, sets, cost, sense, by_row = sos_model(seed)
    ref = enumerated(ints, results, sets, cost, sense)
    build(m, ints, results, sets, cost, sense, by_row)
    m.optimize()
    if ref is None:
        assert m.Status == ZTR.INFEASIBLE
        return
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(ref, abs=1e-5)
    assert m.ObjBound == pytest.approx(ref, abs=1e-4 * max(1.0, abs(ref)))


@pytest.mark.parametrize("by_row", [False, True])
@pytest.mark.parametrize("x0, x2, best", [((-2, 2), (0, 1), -2.0), ((-3, 3), (0, 3), -6.0), ((-2, 2), (-3, 0), 0.0)])
def test_abs_inside_an_sos2_set(m, by_row, x0, x2, best):
    """x3 = |x0|, SOS2(x0, x2, x3), min 2 x0 - 2 x2 over integers x0, x2:
    x0 and x3 are zero together or neither, and may not both be nonzero, so
    x0 = 0 and x2 at its upper bound (enumeration: the case of the report
    proves -2, not the relaxation's -6)."""
    ints = [x0, (-1, 1), x2]
    results = [("abs", [0], None, (0, INF))]
    sets = [(2, [0, 2, 3])]
    cost = np.array([2.0, 0.0, -2.0, 0.0])
    assert enumerated(ints, results, sets, cost, ZTR.MINIMIZE) == best
    build(m, ints, results, sets, cost, ZTR.MINIMIZE, by_row)
    m.optimize()
    assert (m.Status, m.ObjVal, m.ObjBound) == (ZTR.OPTIMAL, pytest.approx(best), pytest.approx(best))


@pytest.mark.parametrize("by_row", [False, True])
@pytest.mark.parametrize("copy", ["row", "min"])
def test_copy_of_a_column_beside_it_in_sos1_sets(m, by_row, copy):
    """x2 = x1 (a linear row, or the minimum of x1 alone), x3 = min(x0, x1),
    SOS1(x2, x1, x0), SOS1(x0, x2, x1, x3), max -2 x0 + 3 x2 - x3 over
    integers x0 in [0, 3], x1 in [-2, 3]: x1 and its copy may not both be
    nonzero, so x1 = x2 = 0 and x0 = 0 (enumeration: 0). The engine's
    presolve has been seen to merge the copy with x1 and claim 9 at
    x1 = x2 = 3."""
    ints = [(0, 3), (-2, 3)]
    results = [("min", [1], None, (-INF, INF)), ("min", [0, 1], None, (-INF, INF))]
    sets = [(1, [2, 1, 0]), (1, [0, 2, 1, 3])]
    cost = np.array([-2.0, 0.0, 3.0, -1.0])
    assert enumerated(ints, results, sets, cost, ZTR.MAXIMIZE) == 0.0
    cols = build(m, ints, results, sets, cost, ZTR.MAXIMIZE, by_row)
    if copy == "row":  # x2 = x1 as a row in place of the minimum
        m.update()
        m.remove(m.getGenConstrs()[0])
        m.addConstr(cols[2] == cols[1])
    m.optimize()
    assert m.Status in (ZTR.OPTIMAL, ZTR.SUBOPTIMAL, ZTR.NUMERIC)
    if m.Status == ZTR.OPTIMAL:
        assert (m.ObjVal, m.ObjBound) == (pytest.approx(0.0, abs=1e-6), pytest.approx(0.0, abs=1e-6))
    if m.SolCount:
        x = [v.X for v in cols]
        assert all(sos_holds(t, [round(x[j], 6) for j in members]) for t, members in sets), x
