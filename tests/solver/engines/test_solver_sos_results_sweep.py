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

pytestmark = needs_nl_engine

INF = float("inf")
SEEDS = range(400)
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
