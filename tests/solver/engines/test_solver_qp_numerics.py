"""Convex box-constrained QPs with singular Hessians, on which HiGHS's QP
solver fails (a "solve error", or an "optimal" point whose primal and dual
objectives disagree): the library ends OPTIMAL at the true optimum, checked
against SciPy and the optimality conditions of the box."""

import numpy as np
import pytest
from scipy.optimize import linprog, minimize

from ruzadeze._model import Model
from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine


def rank_one(b):
    b = np.array(b, dtype=float)
    return np.outer(b, b)


# (Q, c, lb, ub) of min 0.5 x'Qx + c'x over lb <= x <= ub.
CASES = {
    "rank2-n5": (
        [[2, -5, 6, 4, -1], [-5, 13, -15, -10, 5], [6, -15, 18, 12, -3], [4, -10, 12, 8, -2], [-1, 5, -3, -2, 13]],
        [-5, 6, -4, -8, 0],
        [-2, -4, -4, -3, -4],
        [2, -3, -1, 1, -2],
    ),
    "n7": (
        [[25, -4, -12, -2, 9, 21, 9], [-4, 20, 4, -12, 11, -20, 2], [-12, 4, 31, 8, -5, -15, 4],
         [-2, -12, 8, 29, -8, 17, -8], [9, 11, -5, -8, 24, 0, 4], [21, -20, -15, 17, 0, 39, -3],
         [9, 2, 4, -8, 4, -3, 17]],
        [-6, 2, 5, 1, -8, 5, -8],
        [-3, -1, -4, 0, 0, -5, -4],
        [-2, 3, -1, 1, 5, 0, 1],
    ),
    # HiGHS called a point 12.5 worse than the optimum optimal here.
    "rank1-n33": (
        rank_one([3, 2, 0, 1, -1, 1, -2, 2, -2, 1, 1, 0, -2, 2, 0, -3, 1, 0, 3, 0, 1, -2, -3, -3, 1, -2, -3, 0, 0,
                  -2, -1, 3, 2]),
        [-8, 1, -2, -3, -4, -5, 6, -2, 6, 8, 9, -10, 4, -9, 8, -1, 6, -10, -5, -5, -1, -10, -2, 0, 4, -3, 6, -4, 6,
         2, 8, -4, 1],
        [-4, -3, -5, -4, -5, -3, -3, -2, -3, -1, -3, -5, -2, -3, -4, -1, -3, -2, 0, -2, -4, -1, -4, -5, -5, -2, -4,
         -5, -2, -2, 0, -1, -5],
        [-2, -1, -4, -3, -2, 0, -2, -1, 1, 1, 0, -3, 3, 2, 1, 4, 2, 2, 4, 1, 0, 3, 1, -2, 0, 2, -1, -2, 0, 2, 3, 1,
         -4],
    ),
}


def random_box_qp(seed):
    """Integer data, Q = B'B with B of random rank: mostly singular."""
    rng = np.random.default_rng(seed)
    n = int(rng.integers(2, 41))
    k = int(rng.integers(1, n + 1))
    B = rng.integers(-3, 4, size=(k, n)).astype(float)
    c = rng.integers(-10, 11, size=n).astype(float)
    lb = rng.integers(-5, 1, size=n).astype(float)
    ub = lb + rng.integers(1, 6, size=n)
    return B.T @ B, c, lb, ub


def solve(m, Q, c, lb, ub):
    Q, c, lb, ub = (np.asarray(a, dtype=float) for a in (Q, c, lb, ub))
    x = m.addMVar(len(c), lb=lb, ub=ub)
    m.setObjective(0.5 * x @ Q @ x + c @ x)
    m.optimize()
    return x


def check_optimal(m, x, Q, c, lb, ub, scipy_reference=True):
    """Optimality of a convex QP on a box: the point is feasible and a
    projected gradient step leaves it in place (which makes it a global
    optimum); optionally also no worse than SciPy's L-BFGS-B."""
    Q, c, lb, ub = (np.asarray(a, dtype=float) for a in (Q, c, lb, ub))
    assert m.Status == ZTR.OPTIMAL
    xv = x.X
    assert np.all(xv >= lb - 1e-6) and np.all(xv <= ub + 1e-6)
    f = lambda z: 0.5 * z @ Q @ z + c @ z  # noqa: E731
    assert m.ObjVal == pytest.approx(f(xv), abs=1e-6 * max(1.0, abs(f(xv))))
    if scipy_reference:
        ref = minimize(f, (lb + ub) / 2, jac=lambda z: Q @ z + c, bounds=list(zip(lb, ub)), method="L-BFGS-B",
                       options=dict(ftol=1e-15, gtol=1e-12, maxiter=10000))
        assert m.ObjVal <= ref.fun + 1e-6 * max(1.0, abs(ref.fun))
    step = np.clip(xv - (Q @ xv + c), lb, ub) - xv
    assert np.abs(step).max() <= 1e-5


@pytest.mark.parametrize("name", CASES)
def test_singular_box_qps_are_solved(m, name):
    data = CASES[name]
    x = solve(m, *data)
    check_optimal(m, x, *data)


def test_random_singular_box_qps(m):
    # Three of four of these ended NUMERIC on HiGHS before.
    for seed in range(40):
        data = random_box_qp(seed)
        x = solve(m, *data)
        check_optimal(m, x, *data, scipy_reference=False)
        m.remove(m.getVars())
        m.update()


@needs_nl_engine
def test_a_numerical_failure_goes_to_the_nonlinear_engine_and_says_so(m):
    lines = []

    def cb(model, where):
        if where == ZTR.Callback.MESSAGE:
            lines.append(model.cbGet(ZTR.Callback.MSG_STRING))

    Q, c, lb, ub = (np.asarray(a, dtype=float) for a in CASES["rank1-n33"])
    x = m.addMVar(len(c), lb=lb, ub=ub)
    m.setObjective(0.5 * x @ Q @ x + c @ x)
    m.params.OutputFlag = 1
    m.params.LogToConsole = 0
    m.optimize(cb)
    check_optimal(m, x, Q, c, lb, ub)
    # The singular objective over few columns goes to HiGHS factored first.
    if not [ln for ln in lines if "numerical failure" in ln and "nonlinear engine" in ln or
            "singular" in ln and "squares of new columns" in ln]:
        pytest.skip("HiGHS now solves this case itself (no numerical failure to hand on)")


def unbounded_convex_qp(seed):
    """min 0.5 x'(B'B)x + c'x, 0 <= x <= ub, over rows that hold at an
    integer point: a random convex QP, unbounded when the rows and bounds
    leave a direction d with B d = 0 and c'd < 0."""
    rng = np.random.default_rng(seed)
    n = int(rng.integers(3, 30))
    k = int(rng.integers(1, n + 1))
    r = int(rng.integers(1, 2 * n))
    B = rng.integers(-2, 3, size=(k, n)).astype(float)
    c = rng.integers(-5, 6, size=n).astype(float)
    A = rng.integers(-1, 2, size=(r, n)).astype(float)
    b = A @ rng.integers(0, 3, size=n).astype(float)
    ub = rng.integers(2, 6, size=n).astype(float) if rng.random() < 0.5 else np.full(n, np.inf)
    kinds = rng.integers(0, 3, size=r)
    lo = np.where(kinds == 1, -np.inf, b)
    hi = np.where(kinds == 2, np.inf, b)
    return B.T @ B, c, A, lo, hi, ub


def has_improving_ray(Q, c, A, lo, hi, ub):
    """SciPy's verdict on a direction d >= 0 (0 where ub is finite) with
    Q d = 0, c'd <= -1 and A d within the recession cone of the rows."""
    from scipy.optimize import linprog

    n = len(c)
    Aub = [c[None, :]] + [A[i][None, :] for i in range(len(A)) if lo[i] == -np.inf] + \
        [-A[i][None, :] for i in range(len(A)) if hi[i] == np.inf]
    bub = np.concatenate([[-1.0], np.zeros(len(Aub) - 1)])
    Aeq = np.vstack([Q] + [A[i][None, :] for i in range(len(A)) if lo[i] == hi[i]])
    res = linprog(np.zeros(n), A_ub=np.vstack(Aub), b_ub=bub, A_eq=Aeq, b_eq=np.zeros(len(Aeq)),
                  bounds=[(0, None if u == np.inf else 0) for u in ub])
    return res.status == 0


@pytest.mark.parametrize("seed", [2, 34])
def test_an_unbounded_convex_qp_is_unbounded(m, seed):
    """HiGHS called this unbounded QP optimal at a point of objective
    -1.7e8 whose primal and dual objectives disagreed; the nonlinear engine
    then searched without end. The improving ray decides it at once."""
    Q, c, A, lo, hi, ub = unbounded_convex_qp(seed)
    assert has_improving_ray(Q, c, A, lo, hi, ub)
    x = m.addMVar(len(c), ub=np.where(np.isinf(ub), 1e100, ub))
    for i in range(len(A)):
        if lo[i] == hi[i]:
            m.addConstr(A[i] @ x == lo[i])
        elif lo[i] == -np.inf:
            m.addConstr(A[i] @ x <= hi[i])
        else:
            m.addConstr(A[i] @ x >= lo[i])
    m.setObjective(0.5 * x @ Q @ x + c @ x)
    m.params.NodeLimit = 5000  # a guard against a search without end
    m.optimize()
    assert m.Status in (ZTR.UNBOUNDED, ZTR.INF_OR_UNBD)
    assert m.SolCount == 0


def convex_qp_model(m, Q, c, A, lo, hi, ub, vtype="C"):
    """min 0.5 x'Qx + c'x over the rows of unbounded_convex_qp, in `m`: x."""
    x = m.addMVar(len(c), ub=np.where(np.isinf(ub), 1e100, ub), vtype=vtype)
    for i in range(len(A)):
        m.addConstr(A[i] @ x == lo[i]) if lo[i] == hi[i] else m.addConstr(
            A[i] @ x <= hi[i]) if lo[i] == -np.inf else m.addConstr(A[i] @ x >= lo[i])
    m.setObjective(0.5 * x @ Q @ x + c @ x)
    return x


def boxed_scip_optimum(Q, c, A, lo, hi, ub, box=1e6, integer=()):
    """min 0.5 x'Qx + c'x by pyscipopt directly with every free column
    boxed at `box`, the columns `integer` integer: (objective, largest entry
    of the point)."""
    import pyscipopt

    s = pyscipopt.Model()
    s.hideOutput()
    n = len(c)
    xs = [s.addVar(lb=0, ub=box if np.isinf(ub[j]) else ub[j], vtype="I" if j in integer else "C") for j in range(n)]
    for i in range(len(A)):
        e = pyscipopt.quicksum(A[i][j] * xs[j] for j in range(n) if A[i][j])
        if lo[i] > -np.inf:
            s.addCons(e >= lo[i])
        if hi[i] < np.inf:
            s.addCons(e <= hi[i])
    t = s.addVar(lb=None)
    s.addCons(t >= pyscipopt.quicksum(0.5 * Q[i][j] * xs[i] * xs[j] for i in range(n) for j in range(n) if Q[i][j])
              + pyscipopt.quicksum(c[j] * xs[j] for j in range(n) if c[j]))
    s.setObjective(t)
    s.optimize()
    assert s.getStatus() == "optimal"
    return s.getObjVal(), max(s.getVal(x) for x in xs)


@needs_nl_engine
def test_a_convex_qp_with_its_optimum_far_out_is_solved(m):
    """HiGHS's QP solver fails on this bounded convex QP (optimum near
    x = 12089), and the nonlinear engine's bound stayed at -inf over the
    free columns: it searched to any limit. Checked against pyscipopt over
    a box far larger than the optimum's point."""
    Q, c, A, lo, hi, ub = unbounded_convex_qp(313)
    assert not has_improving_ray(Q, c, A, lo, hi, ub)
    want, reach = boxed_scip_optimum(Q, c, A, lo, hi, ub)
    assert 1e4 < reach < 1e5
    x = convex_qp_model(m, Q, c, A, lo, hi, ub)
    m.params.NodeLimit = 5000  # a guard against a search without end
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(want, rel=1e-6)
    xv = x.X
    assert np.all(xv >= -1e-6) and np.all(A @ xv >= lo - 1e-5) and np.all(A @ xv <= hi + 1e-5)
    assert 0.5 * xv @ Q @ xv + c @ xv == pytest.approx(m.ObjVal, rel=1e-6)


@pytest.mark.long
@needs_nl_engine
@pytest.mark.parametrize("seed, integer", [(5, [0, 5, 6, 9, 10, 11, 12, 14, 18, 20]),
                                           (18, [0, 1, 2, 4, 5, 6, 7, 12, 15, 16, 21, 23, 25, 26])])
def test_a_convex_miqp_over_columns_without_bounds_is_solved(m, seed, integer):
    """Integer columns among columns without an upper bound: the engine's
    first point lay 1e-8 below a bound of 0, outside the box drawn around the
    objective's level set there, and the search ran to any limit. Checked
    against pyscipopt over boxes of 1e5 and 1e6, which agree."""
    Q, c, A, lo, hi, ub = unbounded_convex_qp(seed)
    assert not has_improving_ray(Q, c, A, lo, hi, ub)
    want, _ = boxed_scip_optimum(Q, c, A, lo, hi, ub, box=1e5, integer=integer)
    assert boxed_scip_optimum(Q, c, A, lo, hi, ub, integer=integer)[0] == pytest.approx(want, rel=1e-6)
    x = convex_qp_model(m, Q, c, A, lo, hi, ub, ["I" if j in integer else "C" for j in range(len(c))])
    # A few hundred nodes solve either; a search that runs on ends at the
    # node limit, on any machine (a time limit was reached on a loaded one).
    m.params.NodeLimit = 20000
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(want, rel=1e-4, abs=1e-6)
    xv = x.X
    assert np.all(xv >= -1e-6) and np.all(A @ xv >= lo - 1e-5) and np.all(A @ xv <= hi + 1e-5)


def test_a_convex_qp_without_an_improving_ray_is_not_unbounded(m):
    """min v^2 over x + 2y - v <= -5 with x free, y <= 3, v >= 0: HiGHS's QP
    solver called it unbounded; v^2 >= 0 and (x, y, v) = (-5, 0, 0) gives
    the optimum 0."""
    x, y, v = m.addVar(lb=-np.inf), m.addVar(lb=-np.inf, ub=3), m.addVar()
    m.addConstr(x + 2 * y - v <= -5)
    m.setObjective(v * v)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(0.0, abs=1e-6)
    assert x.X + 2 * y.X - v.X <= -5 + 1e-6 and y.X <= 3 + 1e-6


def scip_qp_optimum(Q, c, A, b, lb, ub):
    """min 0.5 x'Qx + c'x over A x <= b and the bounds, by pyscipopt
    directly (the objective as an epigraph row)."""
    import pyscipopt

    s = pyscipopt.Model()
    s.hideOutput()
    n = len(c)
    xs = [s.addVar(lb=None if np.isinf(lb[j]) else lb[j], ub=None if np.isinf(ub[j]) else ub[j]) for j in range(n)]
    for i in range(len(A)):
        s.addCons(pyscipopt.quicksum(A[i][j] * xs[j] for j in range(n) if A[i][j]) <= b[i])
    t = s.addVar(lb=None)
    s.addCons(t >= pyscipopt.quicksum(0.5 * Q[i][j] * xs[i] * xs[j] for i in range(n) for j in range(n) if Q[i][j])
              + pyscipopt.quicksum(c[j] * xs[j] for j in range(n)))
    s.setObjective(t)
    s.optimize()
    assert s.getStatus() == "optimal"
    return s.getObjVal()


inf = np.inf
# Convex QPs (rank-one Hessians, degenerate rows; min 0.5 x'Qx + c'x over
# A x <= b and bounds) that HiGHS's QP solver runs to its stall limit of
# 100000 iterations without an answer: one bounded, one unbounded.
STALLING_QPS = {
    "bounded": (
        [3, 3, 2, -2, 3, 1, -2],
        [33, 34, 23, -22, 32, 10, -22],
        [[1, 3, -2, -1, -1, 1, -1], [1, 1, 0, 1, 0, -2, -2], [-3, 2, -1, 0, 1, 1, 3], [2, 1, -2, 3, -1, -1, 2],
         [-3, 1, 2, 2, 3, -1, -2], [-2, -3, 3, 3, -3, 3, 3], [-3, 2, 2, 0, 0, -2, -3], [1, 3, 1, 1, -1, -1, -2],
         [-1, 2, 0, -1, 1, -1, 0]],
        [-6, 3, -2, -3, 9, 11, 11, 2, -1],
        [-10, -inf, -10, -10, -10, -inf, -inf],
        [10, 10, inf, 10, inf, inf, inf],
    ),
    "unbounded": (
        [3, 1, -1, 2, -3, 0, -2, 0],
        [17, 7, -7, 13, -18, -1, -11, -1],
        [[2, 3, 3, -1, 3, 2, 1, 0], [1, 3, 2, -1, 3, 2, 2, 0], [1, -2, 2, 2, -1, 0, 2, 3], [3, 3, -2, 3, -2, 3, -1, 1],
         [1, 2, -3, -1, -2, 0, 0, -1], [2, 1, 3, -1, 0, -1, -1, 0], [1, -1, 3, 2, 1, -2, 0, 1],
         [0, 3, -3, 0, 0, -3, 1, -2], [-1, -1, -2, -2, 1, -3, -2, 3], [-3, 0, -3, 2, -2, 2, 2, 2],
         [-3, -1, 1, -1, 1, 3, 0, 1], [-2, -1, 0, 2, 0, -1, 3, 2]],
        [8, 5, -8, -10, -2, 6, -1, -1, 2, -12, 4, -9],
        [-10, -inf, -inf, -10, -10, -10, -10, -inf],
        [inf, 10, inf, inf, inf, inf, inf, inf],
    ),
}


@pytest.mark.long
@needs_nl_engine
@pytest.mark.parametrize("name", STALLING_QPS)
def test_a_qp_on_which_the_qp_solver_stalls_is_answered(m, name):
    """The stalled run goes to the nonlinear engine: the bounded QP's
    optimum is pyscipopt's, the unbounded one has an improving direction
    along which the Hessian vanishes (SciPy)."""
    B, c, A, b, lb, ub = (np.asarray(a, dtype=float) for a in STALLING_QPS[name])
    Q = np.outer(B, B)
    x = m.addMVar(len(c), lb=lb, ub=ub)
    m.addConstr(A @ x <= b)
    m.setObjective(0.5 * x @ Q @ x + c @ x)
    # Both runs end on counts (the QP solver's stall limit, then a node or
    # so): a time limit was reached first in a sanitized build.
    m.params.NodeLimit = 10000
    m.optimize()
    if name == "unbounded":
        cone = [(0 if np.isfinite(lb[j]) else None, 0 if np.isfinite(ub[j]) else None) for j in range(len(c))]
        ray = linprog(c, A_ub=A, b_ub=np.zeros(len(A)), A_eq=Q, b_eq=np.zeros(len(c)),
                      bounds=[(-1 if lo is None else lo, 1 if hi is None else hi) for lo, hi in cone])
        assert ray.status == 0 and ray.fun < -1e-6
        assert linprog(np.zeros(len(c)), A_ub=A, b_ub=b, bounds=list(zip(lb, ub))).status == 0
        assert m.Status == ZTR.UNBOUNDED and m.SolCount == 0
    else:
        assert m.Status == ZTR.OPTIMAL
        assert m.ObjVal == pytest.approx(scip_qp_optimum(Q, c, A, b, lb, ub), rel=1e-7)
        xv = x.X
        assert np.all(A @ xv <= b + 1e-6) and np.all(xv >= lb - 1e-6) and np.all(xv <= ub + 1e-6)
        assert 0.5 * xv @ Q @ xv + c @ xv == pytest.approx(m.ObjVal, rel=1e-9)
    if m.IterCount < 1e5:
        pytest.skip("HiGHS's QP solver now answers this case itself (no stall to hand on)")


# ---- rank-deficient objectives over a box -------------------------------------
# HiGHS's QP solver called points of such objectives optimal up to 0.7% above
# the optimum (its own checks content), or failed on them, after which the
# nonlinear engine's search over the box could not close its bound. Such
# an objective is solved in its factored form, whose Hessian is definite.

def rank_one_box_minimum(a, c):
    """min (a'x)^2 + c'x over [-1, 1]^n, a > 0: with t = a'x, the least of
    c'x over a'x = t is convex and piecewise linear in t (the units
    u_j = a_j x_j filled by ascending c_j / a_j), so the optimum lies at a
    breakpoint or where 2t meets minus a segment's slope."""
    ratio = c / a
    order = np.argsort(ratio)
    ts, gs = [-a.sum()], [-c.sum()]
    for j in order:
        ts.append(ts[-1] + 2 * a[j])
        gs.append(gs[-1] + 2 * c[j])
    ts, gs = np.array(ts), np.array(gs)
    best = float(np.min(ts ** 2 + gs))
    for k, j in enumerate(order):
        t = -ratio[j] / 2
        if ts[k] <= t <= ts[k + 1]:
            best = min(best, t * t + gs[k] + ratio[j] * (t - ts[k]))
    return best


@pytest.mark.parametrize("seed", [None] + list(range(8)))
def test_a_rank_one_objective_over_a_box_is_proved(m, seed):
    """min (a'x)^2 + c'x over [-1, 1]^100, a = 3 (1..100), c ~ N(0, 1) (seed
    1 of the report, then others): HiGHS called -65.2228 optimal where the
    optimum is -65.6684810, and the nonlinear engine's bound stayed at
    -2.2e8; other c ended optimal at worse points."""
    n = 100
    a = 3.0 * np.arange(1, n + 1)
    c = np.random.default_rng(1 if seed is None else [8101, seed]).normal(size=n)
    ref = rank_one_box_minimum(a, c)
    x = m.addMVar(n, lb=-1, ub=1)
    m.setObjective((a @ x) * (a @ x) + c @ x)
    m.params.NodeLimit = 2000
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    tol = 1e-7 * abs(ref)
    assert m.ObjVal == pytest.approx(ref, abs=tol)
    assert m.ObjBound <= ref + tol
    xv = x.X
    assert (a @ xv) ** 2 + c @ xv == pytest.approx(m.ObjVal, abs=tol)


def rank_deficient_objective(seed):
    """Q of rank below n (integer B'B, a covariance of few samples, a
    rank-1 aa' at a large scale), c, and the sense (a maximisation of
    minus the form)."""
    rng = np.random.default_rng([8111, seed])
    n = int(rng.integers(20, 61))
    kind = seed % 3
    if kind == 0:
        B = rng.integers(-9, 10, size=(int(rng.integers(1, 4)), n)).astype(float) * 10 ** rng.integers(0, 3)
        Q = B.T @ B
    elif kind == 1:
        S = rng.normal(size=(int(rng.integers(2, 5)), n)) * rng.uniform(1, 100)
        S -= S.mean(axis=0)
        Q = S.T @ S / (len(S) - 1)
    else:
        a = rng.uniform(1, 100, size=n) * rng.choice([-1, 1], size=n)
        Q = np.outer(a, a)
    return Q, rng.normal(size=n) * rng.uniform(1, 10), ZTR.MAXIMIZE if rng.random() < 0.3 else ZTR.MINIMIZE


@pytest.mark.parametrize("seed", range(24))
def test_rank_deficient_objectives_over_a_box_sweep(m, seed):
    """Checked by the box's optimality conditions at the point (a projected
    gradient step stays) and the lower bound that convexity gives there:
    f(x) + the least of g'(y - x) over the box."""
    Q, c, sense = rank_deficient_objective(seed)
    n = len(c)
    s = -1.0 if sense == ZTR.MAXIMIZE else 1.0
    x = m.addMVar(n, lb=-1, ub=1)
    m.setObjective(s * (x @ Q @ x + c @ x), sense)
    m.params.NodeLimit = 2000
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    xv = x.X
    f = xv @ Q @ xv + c @ xv
    g = 2 * Q @ xv + c
    low = f + np.minimum(g * (-1 - xv), g * (1 - xv)).sum()
    tol = 1e-7 * max(1.0, abs(f), float(np.abs(Q).max()))
    assert s * m.ObjVal == pytest.approx(f, abs=tol)
    assert f - low <= tol
    assert s * m.ObjBound <= f + tol
