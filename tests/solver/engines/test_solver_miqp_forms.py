"""Quadratic objectives on the nonlinear engine, whose linear terms and
constant go into the epigraph row or stay the columns' costs depending on
the model (bounded or free columns, the size of the terms): the optimum,
its bound, the objective at the point, the incumbents a callback sees and
a start's value are the same either way. Pure integer models are checked
against enumeration with NumPy, mixed ones against pyscipopt stating the
model itself; every search is bounded by nodes."""

import itertools

import numpy as np
import pytest

from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine

pytestmark = needs_nl_engine

INF = float("inf")


def data(seed, n, kind):
    """Q (full symmetric), c, rows (A, b) with A x <= b met by a point of the box."""
    rng = np.random.default_rng(seed)
    B = rng.normal(size=(2, n))
    Q = np.diag(rng.uniform(0.2, 1.0, n)) + B.T @ B
    if kind == "nonconvex":
        Q -= np.diag(rng.uniform(1.0, 4.0, n))
        assert np.linalg.eigvalsh(Q).min() < -0.1
    c = rng.normal(size=n) * 4
    A = rng.integers(-3, 4, (2, n)).astype(float)
    b = A @ rng.integers(-2, 3, n) + rng.uniform(0.0, 2.0, 2)
    return Q, c, A, b


def build(m, lb, ub, vtype, Q, c, A, b, offset, sense):
    n = len(c)
    x = m.addMVar(n, lb=np.array(lb, float), ub=np.array(ub, float), vtype=vtype)
    m.addConstr(A @ x <= b)
    m.setObjective(x @ Q @ x + c @ x + offset, sense)
    m.params.NodeLimit = 200000
    return x


def value(Q, c, offset, x):
    x = np.asarray(x, float)
    return float(x @ Q @ x + c @ x + offset)


def enumerated(Q, c, A, b, offset, ranges, sense):
    pts = np.array(list(itertools.product(*ranges)), float)
    pts = pts[np.all(pts @ A.T <= b + 1e-9, axis=1)]
    vals = np.einsum("ki,ij,kj->k", pts, Q, pts) + pts @ c + offset
    return vals.min() if sense == ZTR.MINIMIZE else vals.max()


def pyscipopt_optimum(lb, ub, vtype, Q, c, A, b, offset, sense):
    """The optimum as pyscipopt finds it, columns without a bound boxed at
    100 (the objective bends towards its sense, and the point found lies
    well inside that box: it is the optimum without the box too)."""
    import pyscipopt

    s = pyscipopt.Model()
    s.hideOutput()
    s.setParam("limits/totalnodes", 200000)
    s.setParam("limits/gap", 1e-7)
    n = len(c)
    xs = [s.addVar(lb=max(lb[j], -100.0), ub=min(ub[j], 100.0), vtype=vtype[j]) for j in range(n)]
    for a, bi in zip(A, b):
        s.addCons(pyscipopt.quicksum(float(a[j]) * xs[j] for j in range(n) if a[j]) <= float(bi))
    f = pyscipopt.quicksum(float(Q[i, j]) * xs[i] * xs[j] for i in range(n) for j in range(n) if Q[i, j])
    f += pyscipopt.quicksum(float(c[j]) * xs[j] for j in range(n)) + offset
    t = s.addVar(lb=None, ub=None)
    s.addCons(t >= f if sense == ZTR.MINIMIZE else t <= f)
    s.setObjective(t, "minimize" if sense == ZTR.MINIMIZE else "maximize")
    s.optimize()
    assert s.getStatus() in ("optimal", "gaplimit")
    assert all(abs(s.getVal(v)) < 90 for v in xs)
    return s.getObjVal()


def check(m, x, Q, c, A, b, offset, want, sense):
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(want, rel=2e-4, abs=1e-5)
    xv = x.X
    assert value(Q, c, offset, xv) == pytest.approx(m.ObjVal, rel=1e-7, abs=1e-6)
    assert np.all(A @ xv <= b + 1e-5)
    gap = 1e-4 * abs(m.ObjVal) + 1e-6
    assert (m.ObjBound <= m.ObjVal + 1e-9 if sense == ZTR.MINIMIZE else m.ObjBound >= m.ObjVal - 1e-9)
    assert abs(m.ObjVal - m.ObjBound) <= gap


PURE = [
    # kind, bounds, offset, sense
    ("convex", (-3, 3), 0.0, ZTR.MINIMIZE),
    ("convex", (-3, 3), 17.5, ZTR.MINIMIZE),
    ("convex", (0, 5), -4.0, ZTR.MINIMIZE),
    ("nonconvex", (-3, 3), 2.5, ZTR.MINIMIZE),
    ("convex", (-3, 3), -6.0, ZTR.MAXIMIZE),  # max of a convex objective: at a vertex of the box
    ("nonconvex", (-2, 4), 0.0, ZTR.MAXIMIZE),
    ("convex", (-3000, 3000), 1e6, ZTR.MINIMIZE),  # terms too large to leave the row
]


@pytest.mark.parametrize("seed", [1, 4])
@pytest.mark.parametrize("kind,box,offset,sense", PURE)
def test_pure_integer_against_enumeration(m, seed, kind, box, offset, sense):
    n = 5
    Q, c, A, b = data(seed, n, kind)
    lo, hi = box
    x = build(m, [lo] * n, [hi] * n, "I", Q, c, A, b, offset, sense)
    m.optimize()
    if hi - lo > 10:
        # The optimum of a convex objective lies near the point of the
        # continuous problem: enumerated around the engine's point, within
        # the ellipsoid of objectives no worse than it (checked below).
        xv = np.round(x.X)
        fx = value(Q, c, offset, xv)
        inv = np.linalg.inv(Q)
        xc = -0.5 * inv @ c
        half = np.sqrt(max(fx - value(Q, c, offset, xc), 0.0) * np.diag(inv)) + 1e-6
        ranges = [range(int(np.floor(a)), int(np.ceil(z)) + 1) for a, z in zip(xc - half, xc + half)]
        assert all(r.start >= lo and r.stop - 1 <= hi for r in ranges)
    else:
        ranges = [range(lo, hi + 1)] * n
    want = enumerated(Q, c, A, b, offset, ranges, sense)
    check(m, x, Q, c, A, b, offset, want, sense)


MIXED = [
    # kind, bounds of the integer and continuous columns, offset, sense
    ("convex", [(-4, 4), (0, 6), (-4, 4), (-5, 5), (0, 3), (-2, 2)], 3.0, ZTR.MINIMIZE),
    ("nonconvex", [(-4, 4), (0, 6), (-4, 4), (-5, 5), (0, 3), (-2, 2)], -1.5, ZTR.MINIMIZE),
    ("convex", [(-INF, INF), (0, 6), (-4, INF), (-5, 5), (0, INF), (-2, 2)], 3.0, ZTR.MINIMIZE),
    ("convex", [(-INF, INF), (0, 6), (-INF, 4), (-INF, INF), (0, 3), (-2, 2)], 0.0, ZTR.MAXIMIZE),
]


@pytest.mark.parametrize("seed", [2, 5])
@pytest.mark.parametrize("kind,bounds,offset,sense", MIXED)
def test_mixed_against_pyscipopt(m, seed, kind, bounds, offset, sense):
    n = len(bounds)
    Q, c, A, b = data(seed, n, kind)
    if sense == ZTR.MAXIMIZE:
        Q = -Q
    lb, ub = [lo for lo, _ in bounds], [hi for _, hi in bounds]
    vtype = ["I", "I", "I", "C", "C", "C"]
    x = build(m, lb, ub, vtype, Q, c, A, b, offset, sense)
    m.optimize()
    want = pyscipopt_optimum(lb, ub, vtype, Q, c, A, b, offset, sense)
    check(m, x, Q, c, A, b, offset, want, sense)


@pytest.mark.parametrize("bounds", [(-3, 3), (-INF, INF)], ids=["bounded", "free"])
def test_incumbents_and_start_carry_the_objective_at_their_point(m, bounds):
    # Each incumbent a callback sees, and the start the engine keeps, has
    # the objective's value at its point, the linear terms and the constant
    # counted wherever they went.
    n = 5
    Q, c, A, b = data(3, n, "convex")
    offset = 7.25
    x = build(m, [bounds[0]] * n, [bounds[1]] * n, "I", Q, c, A, b, offset, ZTR.MINIMIZE)
    start = next(np.array(p, float) for p in itertools.product(range(-2, 3), repeat=n) if np.all(A @ p <= b))
    x.Start = start
    seen = []

    def cb(model, where):
        if where == ZTR.Callback.MIPSOL:
            seen.append((model.cbGetSolution(x), model.cbGet(ZTR.Callback.MIPSOL_OBJ)))

    m.optimize(cb)
    assert m.Status == ZTR.OPTIMAL
    assert seen
    for point, obj in seen:
        assert obj == pytest.approx(value(Q, c, offset, point), rel=1e-9, abs=1e-7)
    assert any(np.allclose(point, start) for point, _ in seen) or seen[0][1] <= value(Q, c, offset, start) + 1e-7
    assert m.ObjVal == pytest.approx(min(obj for _, obj in seen), abs=1e-7)


@pytest.mark.long
def test_bounded_convex_miqp_ends_within_few_nodes(m):
    # Over bounded columns the linear terms stay the columns' costs: the
    # engine proves this optimum in about 20 nodes, where with them inside
    # the epigraph row it took about 570.
    rng = np.random.default_rng(1)
    n = 16
    lb = np.where(rng.random(n) < 0.5, -10.0, 0.0)
    ub = lb + 20.0
    B = rng.standard_normal((3, n))
    Q = np.diag(rng.uniform(0.1, 1.0, n)) + B.T @ B
    c = rng.standard_normal(n) * 10
    A = rng.integers(-3, 4, (3, n)).astype(float)
    b = A @ rng.uniform(lb, ub) + rng.uniform(0, 5, 3)
    vtype = ["I"] * (n // 2) + ["C"] * (n - n // 2)
    x = build(m, lb, ub, vtype, 0.5 * Q, c, A, b, 3.0, ZTR.MINIMIZE)
    m.params.NodeLimit = 200
    m.optimize()
    want = pyscipopt_optimum(lb, ub, vtype, 0.5 * Q, c, A, b, 3.0, ZTR.MINIMIZE)
    check(m, x, 0.5 * Q, c, A, b, 3.0, want, ZTR.MINIMIZE)
