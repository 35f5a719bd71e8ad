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
from support.sweeps import share

pytestmark = needs_nl_engine

SEEDS = share(range(120))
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


# ---- semidefinite rows --------------------------------------------------------
# A row x'Qx + a'x <= r with Q = B'B of rank n - 1 bounds no column: along
# Q's null vector v it is linear (a.v != 0), and only the objective, its
# cost along v against the row's, keeps the optimum finite. The engine's
# relaxation stayed unbounded and its search ran to its limit.

def semidefinite_model(seed):
    """Q (rank n - 1), a, r, the cost (bounded in the sense drawn), the
    sense and whether the row is stated negated as a '>' row."""
    rng = np.random.default_rng([9090, seed])
    n = int(rng.integers(2, 5))
    while True:
        b = rng.integers(-3, 4, size=(n - 1, n)).astype(float)
        q = b.T @ b
        values, vectors = np.linalg.eigh(q)
        if np.sum(values > 1e-9 * max(1.0, values.max())) != n - 1:
            continue
        v = vectors[:, 0]
        a = rng.integers(-4, 5, size=n).astype(float)
        cost = rng.integers(-4, 5, size=n).astype(float)
        if abs(a @ v) > 1e-3 and abs(cost @ v) > 1e-3:
            break
    if (cost @ v) * (a @ v) > 0:  # min cost'x is bounded where they disagree along v
        cost = -cost
    sense = ZTR.MAXIMIZE if rng.random() < 0.5 else ZTR.MINIMIZE
    if sense == ZTR.MAXIMIZE:
        cost = -cost
    return q, a, float(rng.integers(1, 30)), cost, sense, bool(rng.random() < 0.5)


def slsqp_optimum(q, a, r, cost, s):
    """The optimum of s cost'x over x'Qx + a'x <= r by SciPy's SLSQP, best of
    a few starts (the problem is convex: each finds the optimum)."""
    from scipy.optimize import minimize

    best = None
    for k in range(4):
        x0 = np.random.default_rng(k).normal(size=len(a))
        res = minimize(lambda z: s * (cost @ z), x0, jac=lambda z: s * cost, method="SLSQP",
                       constraints=[{"type": "ineq", "fun": lambda z: r - z @ q @ z - a @ z,
                                     "jac": lambda z: -2 * q @ z - a}], options=dict(maxiter=1000, ftol=1e-12))
        if res.success and r - res.x @ q @ res.x - a @ res.x > -1e-6:
            if best is None or s * (cost @ res.x) < s * best:
                best = float(cost @ res.x)
    assert best is not None
    return best


def solve_semidefinite(m, q, a, r, cost, sense, negated):
    x = m.addMVar(len(a), lb=-np.inf)
    if negated:
        m.addConstr(x @ (-q) @ x - a @ x >= -r)
    else:
        m.addConstr(x @ q @ x + a @ x <= r)
    m.setObjective(cost @ x, sense)
    m.params.NodeLimit = NODES
    m.optimize()
    return x


CASES_SEMIDEFINITE = {
    # min 3x0 - 3x1 - 3x2 (eigenvalues 0, 4.49, 22.5): ran to its limit at -11.4.
    "report": (np.array([[4.0, -6.0, -6.0], [-6.0, 13.0, 7.0], [-6.0, 7.0, 10.0]]), np.array([-1.0, 3.0, -3.0]),
               17.0, np.array([3.0, -3.0, -3.0]), ZTR.MINIMIZE, False),
    # max 2x0 - 4x1 over 4(x0 + x1)^2 - x0 - 3x1 <= 15: called unbounded (45.52 is the maximum).
    "called unbounded": (np.array([[4.0, 4.0], [4.0, 4.0]]), np.array([-1.0, -3.0]), 15.0, np.array([2.0, -4.0]),
                         ZTR.MAXIMIZE, True),
}


@pytest.mark.long
@pytest.mark.parametrize("case", [*CASES_SEMIDEFINITE, *(f"seed{k}" for k in range(40))])
def test_semidefinite_row_over_free_columns(m, case):
    data = CASES_SEMIDEFINITE[case] if case in CASES_SEMIDEFINITE else semidefinite_model(int(case[4:]))
    q, a, r, cost, sense, negated = data
    s = 1 if sense == ZTR.MINIMIZE else -1
    ref = slsqp_optimum(q, a, r, cost, s)
    x = solve_semidefinite(m, *data)
    assert m.Status == ZTR.OPTIMAL
    tol = 1e-4 * max(1.0, abs(ref))
    assert m.ObjVal == pytest.approx(ref, abs=tol)
    assert s * m.ObjBound <= s * ref + tol
    xv = x.X
    assert xv @ q @ xv + a @ xv <= r + 1e-5 * max(1.0, abs(r))
    assert [(v.LB, v.UB) for v in x.tolist()] == [(-np.inf, np.inf)] * len(a)
