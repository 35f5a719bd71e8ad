"""Quadratic rows that are flat along a direction (their matrix singular)
along which nothing else of the model changes, over columns without a bound
on a side: the model is bounded where the row bounds the rest, and its
optimum is that of the row's ellipsoid across the direction (closed forms,
SLSQP in growing boxes). The engine called such models unbounded, ended
them at huge points, or ran to its limit."""
import numpy as np
import pytest
from scipy.optimize import minimize

from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine

pytestmark = needs_nl_engine

INF = np.inf
NODES = 20000  # the search stops there, whatever the machine's speed


def build(m, Q, q, rhs, c, sense, lb, ub, negated=False):
    """x'Qx + q'x <= rhs (stated as -(...) >= -rhs when `negated`), the
    objective c'x in `sense`: the columns."""
    Q, q, c = (np.asarray(a, dtype=float) for a in (Q, q, c))
    n = len(c)
    xs = [m.addVar(lb=-ZTR.INFINITY if lb[j] == -INF else lb[j], ub=ZTR.INFINITY if ub[j] == INF else ub[j])
          for j in range(n)]
    expr = sum(Q[i, j] * xs[i] * xs[j] for i in range(n) for j in range(n) if Q[i, j]) + \
        sum(q[j] * xs[j] for j in range(n) if q[j])
    m.addQConstr(-expr >= -rhs if negated else expr <= rhs)
    m.setObjective(sum(c[j] * xs[j] for j in range(n)), sense)
    m.params.NodeLimit = NODES
    m.params.MIPGap = 1e-9
    return xs


def meets(xs, Q, q, rhs, lb, ub):
    x = np.array([v.X for v in xs])
    Q, q = np.asarray(Q, dtype=float), np.asarray(q, dtype=float)
    scale = max(1.0, abs(rhs), float(np.abs(x).max()) ** 2)
    return x @ Q @ x + q @ x <= rhs + 1e-6 * scale and np.all(x >= np.asarray(lb) - 1e-6) and \
        np.all(x <= np.asarray(ub) + 1e-6)


def solves_to(m, Q, q, rhs, c, sense, lb, ub, negated, ref):
    """Builds the model, solves it and checks the optimum `ref`: the value,
    a bound no better than it, and a point that meets the row and bounds."""
    s = 1 if sense == ZTR.MINIMIZE else -1
    xs = build(m, Q, q, rhs, c, sense, lb, ub, negated)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    tol = 1e-5 * max(1.0, abs(ref))
    assert m.ObjVal == pytest.approx(ref, abs=tol)
    assert s * m.ObjBound <= s * ref + tol
    assert meets(xs, Q, q, rhs, lb, ub)


def slsqp_in_box(Q, q, rhs, c, s, lb, ub, box):
    """min s c'x over the row and the bounds clipped to [-box, box] by
    SLSQP from the row's centre and a few points about it: the best
    point that meets the row."""
    Q, q, c = (np.asarray(a, dtype=float) for a in (Q, q, c))
    bounds = [(max(lo, -box), min(hi, box)) for lo, hi in zip(lb, ub)]
    low, high = [b[0] for b in bounds], [b[1] for b in bounds]
    centre = np.clip(-0.5 * np.linalg.pinv(Q) @ q, low, high)
    rng = np.random.default_rng(0)
    best = None
    for k in range(8):
        start = centre if k == 0 else np.clip(centre + rng.normal(size=len(c)) * box * 0.01, low, high)
        res = minimize(lambda x: s * (c @ x), start, jac=lambda x: s * c, method="SLSQP", bounds=bounds,
                       constraints=[dict(type="ineq", fun=lambda x: rhs - x @ Q @ x - q @ x,
                                         jac=lambda x: -(2 * Q @ x + q))],
                       options=dict(maxiter=2000, ftol=1e-12))
        x = res.x
        if x @ Q @ x + q @ x <= rhs + 1e-6 * max(1.0, abs(rhs)):
            best = c @ x if best is None or s * (c @ x) < s * best else best
    return best


def slsqp_reference(Q, q, rhs, c, s, lb, ub):
    """The SLSQP optimum in boxes of 1e3 and 1e5, which must agree (the
    optimum does not move with the box)."""
    small, large = (slsqp_in_box(Q, q, rhs, c, s, lb, ub, box) for box in (1e3, 1e5))
    assert small == pytest.approx(large, rel=1e-6)
    return small


Q2 = 3 * np.array([[6, 0, -2, 4], [0, 5, 0, 0], [-2, 0, 4, 2], [4, 0, 2, 6]])

# (Q, q, rhs, c, sense, lb, ub, the optimum or None for SLSQP's)
CASES = {
    # Called unbounded.
    "free-2": ([[1, -2], [-2, 4]], [-4, 8], 7, [9, -18], ZTR.MAXIMIZE, [-INF, -INF], [INF, INF],
               9 * (2 + np.sqrt(11))),
    # Called optimal at |x| ~ 1e6, where the row's left side was 135.0016.
    "one-sided-4": (Q2, [-4, -3, 5, 1], 135, [-2, 2, -1, -3], ZTR.MAXIMIZE, [-INF, -INF, -INF, -3],
                    [3, INF, 3, INF], None),
    # Ran to its limit with no bound after finding the optimum.
    "one-sided-3": ([[10, 2, 6], [2, 4, -6], [6, -6, 18]], [4, 10, -16], 103, [-4, 2, -8], ZTR.MINIMIZE,
                    [-INF, -3, -INF], [INF, INF, INF], None),
}


@pytest.mark.parametrize("negated", [False, True])
@pytest.mark.parametrize("name", CASES)
def test_flat_quadratic_rows_of_the_report(m, name, negated):
    Q, q, rhs, c, sense, lb, ub, ref = CASES[name]
    s = 1 if sense == ZTR.MINIMIZE else -1
    if ref is None:
        ref = slsqp_reference(Q, q, rhs, c, s, lb, ub)
    solves_to(m, Q, q, rhs, c, sense, lb, ub, negated, ref)


@pytest.mark.parametrize("c1", [0.5, 0.5000000000000002])
def test_unbounded_along_a_curve_claims_no_optimum(m, c1):
    """-((x0 - x1)^2 - x0 + 3 x1) >= -40, max -0.5 x0 + c1 x1: along
    u = x0 - x1 to -inf with x0 + x1 falling as -u^2 the row holds and the
    objective grows without end (to about 1e14 at c1 one rounding above
    0.5). It ended with an internal error, and at an optimum of 4837291 at
    |x| ~ 4.7e13 where points of 5e7 meet the row."""
    build(m, [[1, -1], [-1, 1]], [-1, 3], 40, [-0.5, c1], ZTR.MAXIMIZE, [-INF, -INF], [INF, INF], negated=True)
    m.params.NodeLimit = 2000
    m.optimize()
    assert m.Status in (ZTR.UNBOUNDED, ZTR.INF_OR_UNBD, ZTR.NODE_LIMIT, ZTR.SUBOPTIMAL, ZTR.NUMERIC)
    if m.SolCount:
        u = -1e4  # a point of the curve: x0 - x1 = u, x0 + x1 = 40 - u^2 + 2u less a step
        v = 40 - u * u + 2 * u - 1
        x0, x1 = (v + u) / 2, (v - u) / 2
        assert -((x0 - x1) ** 2 - x0 + 3 * x1) >= -40
        assert m.ObjVal < -0.5 * x0 + c1 * x1


def flat_row_model(seed):
    """x'(B'B)x + (B'w)'x <= rhs, cost B'u, B of full row rank r < n: Q
    and the row's and cost's terms are the same along B's null space. For
    r = n - 1 a bound on one side of some columns, on the side of the null
    direction d that the other way leaves free. The optimum over y = Bx is
    the closed form of a linear function over a ball."""
    rng = np.random.default_rng([8131, seed])
    n = int(rng.integers(2, 6))
    r = int(rng.integers(1, n))
    while True:
        B = rng.integers(-3, 4, size=(r, n)).astype(float)
        if np.linalg.matrix_rank(B) == r:
            break
    w = rng.integers(-4, 5, size=r).astype(float)
    u = rng.integers(-3, 4, size=r).astype(float)
    if not u.any():
        u[0] = 1.0
    rhs = float(rng.integers(1, 60))
    sense = ZTR.MAXIMIZE if rng.random() < 0.5 else ZTR.MINIMIZE
    lb, ub = [-INF] * n, [INF] * n
    if r == n - 1 and rng.random() < 0.5:
        d = np.linalg.svd(B)[2][-1]
        for j in range(n):
            if abs(d[j]) > 1e-9 and rng.random() < 0.6:
                bound = float(rng.integers(-5, 6))
                if d[j] > 0:
                    ub[j] = bound
                else:
                    lb[j] = bound
    return B, w, u, rhs, sense, lb, ub, bool(rng.random() < 0.3)


def ball_optimum(w, u, rhs, s):
    """min s u'y over |y|^2 + w'y <= rhs (times s back)."""
    centre = -w / 2
    radius = np.sqrt(rhs + w @ w / 4)
    return u @ centre - s * np.linalg.norm(u) * radius


@pytest.mark.parametrize("seed", range(40))
def test_flat_quadratic_rows_sweep(m, seed):
    B, w, u, rhs, sense, lb, ub, negated = flat_row_model(seed)
    s = 1 if sense == ZTR.MINIMIZE else -1
    Q, q, c = B.T @ B, B.T @ w, B.T @ u
    ref = ball_optimum(w, u, rhs, s)
    solves_to(m, Q, q, rhs, c, sense, lb, ub, negated, ref)
