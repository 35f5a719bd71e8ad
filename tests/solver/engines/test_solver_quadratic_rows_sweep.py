"""Seeded random models over free columns bounded only by a definite
quadratic row (x'Qx + q'x <= r, or its negation as a '>' row, 3-4
columns, one of them integer in some), a random linear objective, on the
nonlinear engine with a node limit: the answer must be OPTIMAL with the
closed-form optimum of a linear function over the ellipsoid (for an
integer column, over each of its slices, enumerated), and must not depend
on the row's side or on bounds beyond its box."""
import numpy as np
import pytest

from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine

pytestmark = needs_nl_engine

SEEDS = range(120)
NODES = 20000  # the search stops there, whatever the machine's speed


def ellipsoid_model(seed):
    """Q (definite), centre, radius r' (the row is (x - c)'Q(x - c) <= r'),
    the row's side, the integer column (or None), the cost and the sense."""
    rng = np.random.default_rng([6031, seed])
    n = int(rng.integers(3, 5))
    a = rng.normal(size=(n, n)) * 10 ** rng.uniform(-1, 1, size=n)
    q = a @ a.T + 10 ** rng.uniform(-2, 0) * np.eye(n)
    centre = rng.normal(size=n) * rng.choice([0.0, 1.0, 5.0])
    radius = 10 ** rng.uniform(-1, 1)
    side = rng.choice(["<", ">"])
    integer = int(rng.integers(n)) if rng.random() < 0.3 else None
    cost = rng.normal(size=n)
    sense = ZTR.MAXIMIZE if rng.random() < 0.5 else ZTR.MINIMIZE
    return q, centre, radius, side, integer, cost, sense


def least_over_ellipsoid(q, centre, radius, cost):
    """min cost'x over (x - centre)'Q(x - centre) <= radius: the closed form
    cost'centre - sqrt(radius cost'Q^-1 cost)."""
    return float(cost @ centre - np.sqrt(radius * cost @ np.linalg.solve(q, cost)))


def reference(q, centre, radius, integer, cost, s):
    """The optimum of s cost'x (minimised) over the ellipsoid, with the
    column `integer` integral: over each integer v of its extent, the slice
    x_k = v is the ellipsoid of Q without row and column k, centred at
    c_r - Q_rr^-1 Q_rk (v - c_k), of radius r' - (v - c_k)^2 / (Q^-1)_kk."""
    c = s * cost
    if integer is None:
        return s * least_over_ellipsoid(q, centre, radius, c)
    k, n = integer, len(cost)
    rest = [j for j in range(n) if j != k]
    ikk = np.linalg.inv(q)[k, k]
    half = np.sqrt(radius * ikk)
    best = None
    for v in range(int(np.ceil(centre[k] - half)), int(np.floor(centre[k] + half)) + 1):
        left = radius - (v - centre[k]) ** 2 / ikk
        if left < 0:
            continue
        qrr = q[np.ix_(rest, rest)]
        sc = centre[rest] - np.linalg.solve(qrr, q[rest, k]) * (v - centre[k])
        val = c[k] * v + least_over_ellipsoid(qrr, sc, left, c[rest])
        best = val if best is None else min(best, val)
    return None if best is None else s * best


def build(m, q, centre, radius, side, integer, cost, sense, box=None):
    n = len(cost)
    lo, hi = (-box, box) if box else (-ZTR.INFINITY, ZTR.INFINITY)
    xs = [m.addVar(lb=lo, ub=hi, vtype=ZTR.INTEGER if j == integer else ZTR.CONTINUOUS) for j in range(n)]
    # (x - c)'Q(x - c) <= r'  as  x'Qx - 2 (Qc)'x <= r' - c'Qc.
    lin = -2 * q @ centre
    rhs = radius - centre @ q @ centre
    quad = sum(q[i, j] * xs[i] * xs[j] for i in range(n) for j in range(n))
    expr = quad + sum(lin[j] * xs[j] for j in range(n))
    if side == "<":
        m.addQConstr(expr <= rhs)
    else:
        m.addQConstr(-expr >= -rhs)
    m.setObjective(sum(cost[j] * xs[j] for j in range(n)), sense)
    m.params.NonlinearEngine = 1
    m.params.NodeLimit = NODES
    m.params.MIPGap = 1e-8
    return xs


@pytest.mark.parametrize("seed", SEEDS)
def test_quadratic_row_over_free_columns_sweep(m, seed):
    q, centre, radius, side, integer, cost, sense = ellipsoid_model(seed)
    s = 1 if sense == ZTR.MINIMIZE else -1
    ref = reference(q, centre, radius, integer, cost, s)
    xs = build(m, q, centre, radius, side, integer, cost, sense)
    m.optimize()
    if ref is None:  # no integer in the column's extent
        assert m.Status == ZTR.INFEASIBLE
        return
    assert m.Status == ZTR.OPTIMAL
    tol = 1e-5 * max(1.0, abs(ref))
    assert m.ObjVal == pytest.approx(ref, abs=tol)
    assert s * m.ObjBound <= s * ref + tol
    x = np.array([v.X for v in xs])
    d = x - centre
    assert d @ q @ d <= radius + 1e-5 * max(1.0, radius + centre @ q @ centre)
    if integer is not None:
        assert x[integer] == round(x[integer])


def test_ellipsoid_box_keeps_the_answer(m):
    """min x0 over x'Qx <= 1 (Q definite, the model of the report): the
    closed form -sqrt((Q^-1)_00), with free columns as with columns boxed
    in [-10, 10]; the bounds the row implies are not the model's."""
    q = np.array([[30.0, 9.0, -4.0], [9.0, 28.0, 6.0], [-4.0, 6.0, 21.0]])
    ref = -np.sqrt(np.linalg.inv(q)[0, 0])
    xs = build(m, q, np.zeros(3), 1.0, "<", None, np.array([1.0, 0.0, 0.0]), ZTR.MINIMIZE)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(ref, abs=1e-6)
    assert m.ObjBound <= ref + 1e-6
    assert [(v.LB, v.UB) for v in xs] == [(-np.inf, np.inf)] * 3
    m.reset()
    for v in xs:
        v.LB, v.UB = -10, 10
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(ref, abs=1e-6)
