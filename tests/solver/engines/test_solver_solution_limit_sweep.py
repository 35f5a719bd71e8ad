"""Seeded random models solved with SolutionLimit (and at times a cutoff)
on every road: integer programs on HiGHS against SciPy's milp, and small
integer models with one general constraint, SOS set or piecewise-linear
objective term (reformulated for HiGHS, or stated to SCIP by NonlinearEngine
1) against enumeration. A search keeps at most the limit's number of
points, each of them feasible and no better than the optimum; OPTIMAL
means the enumerated optimum, and a model without a point beating the
cutoff ends CUTOFF or INFEASIBLE. HiGHS kept three points of its first
heuristics (and SCIP two of a norm's model) under a limit of one."""
import itertools
import math

import numpy as np
import pytest

from ruzadeze._ztr import ZTR
from support.engines import ENGINES

KINDS = ["sos1", "sos2", "norm2", "pwlobj", "max", "min", "or", "indicator"]
SEEDS = range(12)
# Beyond the sweep: models on which SCIP kept three and four points under a
# limit of two.
CASES = [(kind, seed) for kind in KINDS for seed in SEEDS] + [("sos1", 19), ("pwlobj", 59)]
NODES = 20000  # the search stops there, whatever the machine's speed
TOL = 1e-5


def better(a, b, sense):
    """Whether objective value a beats b by more than the tolerance."""
    return a < b - TOL if sense == ZTR.MINIMIZE else a > b + TOL


def gen_model(kind, seed):
    """Integer columns (lo, hi), rows (coefficients, rhs) over them, costs,
    sense, the kind's data, SolutionLimit and cutoff (None or a value)."""
    rng = np.random.default_rng([8191, KINDS.index(kind), seed])
    binary = kind in ("or", "indicator")
    n = 4
    box = [(0, 1) if binary and j < 2 else (int(rng.integers(-2, 1)), int(rng.integers(1, 3))) for j in range(n)]
    rows = [(rng.integers(-3, 4, size=n).astype(float), float(rng.integers(0, 5))) for _ in range(2)]
    cost = rng.integers(-4, 5, size=n + 1).astype(float)
    sense = ZTR.MAXIMIZE if rng.random() < 0.5 else ZTR.MINIMIZE
    data = None
    if kind == "pwlobj":
        lo, hi = box[2]
        data = ([lo - 1.0, (lo + hi) / 2.0, hi + 1.0], rng.integers(-4, 5, size=3).astype(float).tolist())
    elif kind in ("sos1", "sos2"):
        data = rng.permutation(n)[:3].tolist()
    elif kind == "indicator":
        data = (rng.integers(-2, 3, size=n).astype(float), float(rng.integers(-1, 3)))
    limit = int(rng.integers(1, 3))
    cutoff = None
    if rng.random() < 0.4:
        cutoff = float(rng.integers(-6, 7))
    return box, rows, cost, sense, data, limit, cutoff


def points(kind, box, rows, cost, data):
    """(integer point, objective) of every feasible point; the result column
    (for max, min, or, norm2) is the last entry of the objective's terms."""
    out = []
    for x in itertools.product(*[range(lo, hi + 1) for lo, hi in box]):
        x = np.array(x, dtype=float)
        if any(a @ x > b for a, b in rows):
            continue
        r = 0.0
        if kind == "max":
            r = max(x[0], x[1], x[2])
        elif kind == "min":
            r = min(x[0], x[1], x[2])
        elif kind == "or":
            r = float(x[0] > 0.5 or x[1] > 0.5)
        elif kind == "norm2":
            r = math.sqrt(float(x[1] ** 2 + x[2] ** 2 + x[3] ** 2))
        elif kind in ("sos1", "sos2"):
            nz = [k for k, j in enumerate(data) if x[j] != 0]
            if len(nz) > 2 or (len(nz) == 2 and (kind == "sos1" or nz[1] != nz[0] + 1)):
                continue
        elif kind == "indicator":
            a, b = data
            if x[0] > 0.5 and a @ x > b:
                continue
        f = float(cost[:4] @ x) + cost[4] * r
        if kind == "pwlobj":  # the term takes the place of the column's cost
            f += float(np.interp(x[2], *data)) - cost[2] * x[2]
        out.append((x, f))
    return out


def build(m, kind, box, rows, cost, sense, data, engine):
    xs = [m.addVar(lb=lo, ub=hi, vtype=ZTR.BINARY if (lo, hi) == (0, 1) else ZTR.INTEGER) for lo, hi in box]
    for a, b in rows:
        m.addConstr(sum(float(a[j]) * xs[j] for j in range(4)) <= b)
    r = m.addVar(lb=-ZTR.INFINITY) if kind in ("max", "min", "or", "norm2") else None
    if kind == "max":
        m.addGenConstrMax(r, xs[:3])
    elif kind == "min":
        m.addGenConstrMin(r, xs[:3])
    elif kind == "or":
        r.VType = ZTR.BINARY
        m.addGenConstrOr(r, xs[:2])
    elif kind == "norm2":
        r.LB = 0.0
        m.addGenConstrNorm(r, xs[1:], 2.0)
    elif kind in ("sos1", "sos2"):
        m.addSOS(ZTR.SOS_TYPE1 if kind == "sos1" else ZTR.SOS_TYPE2, [xs[j] for j in data], [1, 2, 3])
    elif kind == "indicator":
        a, b = data
        m.addGenConstrIndicator(xs[0], 1, sum(float(a[j]) * xs[j] for j in range(4)) <= b)
    obj = sum(float(cost[j]) * xs[j] for j in range(4))
    if r is not None:
        obj += float(cost[4]) * r
    m.setObjective(obj, sense)
    if kind == "pwlobj":
        m.setPWLObj(xs[2], *data)
    m.params.NonlinearEngine = engine
    m.params.NodeLimit = NODES
    return xs


def check_pool(m, xs, feasible, best, sense, cutoff):
    """Every point kept is one of the feasible points, with its objective,
    no better than the optimum and no worse than the cutoff."""
    by_point = {tuple(x): f for x, f in feasible}
    for k in range(m.SolCount):
        m.params.SolutionNumber = k
        x = tuple(float(round(v.Xn)) for v in xs)
        assert x in by_point, (k, x)
        assert m.PoolObjVal == pytest.approx(by_point[x], abs=1e-4)
        assert not better(by_point[x], best, sense)
        if cutoff is not None:
            assert not better(cutoff, by_point[x], sense)


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("kind, seed", CASES)
def test_solution_limit_sweep(m, engine, kind, seed):
    box, rows, cost, sense, data, limit, cutoff = gen_model(kind, seed)
    feasible = points(kind, box, rows, cost, data)
    xs = build(m, kind, box, rows, cost, sense, data, engine)
    m.params.SolutionLimit = limit
    if cutoff is not None:
        m.params.Cutoff = cutoff
    m.optimize()
    wanted = [f for _, f in feasible if cutoff is None or not better(cutoff, f, sense)]
    assert m.SolCount <= limit
    if not wanted:
        assert m.Status == (ZTR.CUTOFF if feasible else ZTR.INFEASIBLE)
        assert m.SolCount == 0
        return
    best = min(wanted) if sense == ZTR.MINIMIZE else max(wanted)
    assert m.Status in (ZTR.OPTIMAL, ZTR.SOLUTION_LIMIT)
    assert m.SolCount >= 1
    if m.Status == ZTR.OPTIMAL:
        assert m.ObjVal == pytest.approx(best, abs=1e-4)
    check_pool(m, xs, feasible, best, sense, cutoff)


@pytest.mark.parametrize("limit", [1, 2])
@pytest.mark.parametrize("seed", range(10))
def test_solution_limit_on_integer_programs(m, limit, seed):
    """Eleven integer columns in [-2, 3] under three rows: HiGHS's first
    heuristics kept three to five points under a limit of one, and the
    search ended OPTIMAL with all of them."""
    from scipy.optimize import LinearConstraint, milp

    rng = np.random.default_rng([8192, seed])
    n = 11
    cost = rng.integers(-5, 6, size=n).astype(float)
    a = rng.integers(-3, 4, size=(3, n)).astype(float)
    b = rng.integers(0, 10, size=3).astype(float)
    xs = [m.addVar(lb=-2, ub=3, vtype=ZTR.INTEGER, obj=float(cost[j])) for j in range(n)]
    for i in range(3):
        m.addConstr(sum(float(a[i, j]) * xs[j] for j in range(n)) <= b[i])
    m.params.SolutionLimit = limit
    m.optimize()
    res = milp(cost, integrality=np.ones(n), constraints=LinearConstraint(a, -np.inf, b), bounds=(-2, 3))
    assert res.status == 0
    assert m.Status in (ZTR.OPTIMAL, ZTR.SOLUTION_LIMIT)
    assert 1 <= m.SolCount <= limit
    if m.Status == ZTR.OPTIMAL:
        assert m.ObjVal == pytest.approx(res.fun, abs=1e-6)
    for k in range(m.SolCount):
        m.params.SolutionNumber = k
        x = np.array([v.Xn for v in xs])
        assert np.all(np.abs(x - np.round(x)) <= 1e-6) and np.all(a @ np.round(x) <= b + 1e-6)
        assert m.PoolObjVal >= res.fun - 1e-6
