"""Convex quadratic objectives over integer columns without bounds, solved by
the nonlinear engine: its search used to run to any time limit with the
trivial incumbent 0. Each optimum is checked against enumeration with NumPy
over a box that provably holds it: every point at least as good as a known
feasible point z lies in the ellipsoid (x - xc)'Q(x - xc) <= f(z) - f(xc)
around the continuous minimiser xc, whose extent along column j is
sqrt((f(z) - f(xc)) (Q^-1)_jj)."""

import itertools

import numpy as np
import pytest

from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine
from support.model import pool_objs

pytestmark = needs_nl_engine


def convex_data(seed, n):
    rng = np.random.default_rng(seed)
    B = rng.normal(size=(n, n))
    return B @ B.T + 0.5 * np.eye(n), rng.normal(size=n) * 20


def f(Q, c, x):
    return x @ Q @ x + c @ x


def ellipsoid_box(Q, c, u):
    """Integer ranges per column that hold every x with f(x) <= u."""
    inv = np.linalg.inv(Q)
    xc = -0.5 * inv @ c
    half = np.sqrt(max(u - f(Q, c, xc), 0.0) * np.diag(inv)) + 1e-6
    return [range(int(np.floor(lo)), int(np.ceil(hi)) + 1) for lo, hi in zip(xc - half, xc + half)]


def enumerate_min(value, ranges, keep=lambda p: np.ones(len(p), bool)):
    """The least of `value` over the integer points of `ranges` that `keep` allows."""
    pts = np.array(list(itertools.product(*ranges)), dtype=float)
    pts = pts[keep(pts)]
    return value(pts).min()


def pure_integer_optimum(Q, c, rows=None):
    """min x'Qx + c'x over integer x (and rows (A, b): A x >= b), with a
    feasible point to start the bound from."""
    xc = np.linalg.solve(2 * Q, -c)
    z = np.round(xc)
    keep = lambda p: np.ones(len(p), bool)  # noqa: E731
    if rows is not None:
        A, b, z = rows
        keep = lambda p: np.all(p @ A.T >= b - 1e-9, axis=1)  # noqa: E731
    value = lambda p: np.einsum("ki,ij,kj->k", p, Q, p) + p @ c  # noqa: E731
    return enumerate_min(value, ellipsoid_box(Q, c, f(Q, c, z)), keep)


def add_quadratic_objective(m, v, Q, c, sense=ZTR.MINIMIZE):
    n = len(c)
    m.setObjective(sum(float(Q[i, j]) * v[i] * v[j] for i in range(n) for j in range(n))
                   + sum(float(c[i]) * v[i] for i in range(n)), sense)


def solve(m):
    m.params.NonlinearEngine = 1
    # The old search ran on without end; a node limit stops such a search
    # whatever the machine's speed (the slowest of these takes about 1000).
    m.params.NodeLimit = 20000
    m.optimize()
    assert m.Status == ZTR.OPTIMAL


@pytest.mark.parametrize("seed", [0, 2, 3, 7])
@pytest.mark.parametrize("sense", [ZTR.MINIMIZE, ZTR.MAXIMIZE], ids=["min-convex", "max-concave"])
def test_free_integers(m, seed, sense):
    Q, c = convex_data(seed, 5)
    want = pure_integer_optimum(Q, c)
    x = m.addMVar(5, lb=-np.inf, vtype="I")
    s = 1.0 if sense == ZTR.MINIMIZE else -1.0
    add_quadratic_objective(m, list(x), s * Q, s * c, sense)
    solve(m)
    assert s * m.ObjVal == pytest.approx(want, abs=1e-6 * max(1.0, abs(want)))
    xv = x.X
    assert np.allclose(xv, np.round(xv)) and f(Q, c, np.round(xv)) == pytest.approx(want, abs=1e-5 * abs(want))


@pytest.mark.parametrize("seed", [1, 5, 9])
def test_free_integers_beside_free_continuous_columns(m, seed):
    """Three integer and two continuous columns, all free: for fixed
    integers the continuous part has its minimum in closed form."""
    Q, c = convex_data(seed, 5)
    ni = 3
    Qyy, Qyx = Q[ni:, ni:], Q[ni:, :ni]

    def value(xs):  # min over y of f(x, y), per row of xs
        ys = np.linalg.solve(2 * Qyy, -(c[ni:, None] + 2 * Qyx @ xs.T)).T
        p = np.hstack([xs, ys])
        return np.einsum("ki,ij,kj->k", p, Q, p) + p @ c

    x0 = np.round(np.linalg.solve(2 * Q, -c)[:ni])
    u = value(x0[None, :])[0]
    want = enumerate_min(value, ellipsoid_box(Q, c, u)[:ni])
    v = list(m.addMVar(ni, lb=-np.inf, vtype="I")) + list(m.addMVar(5 - ni, lb=-np.inf))
    add_quadratic_objective(m, v, Q, c)
    solve(m)
    assert m.ObjVal == pytest.approx(want, abs=1e-6 * max(1.0, abs(want)))


@pytest.mark.parametrize("seed", [0, 3, 5])
def test_free_integers_under_rows(m, seed):
    """Two rows that the rounded continuous minimiser violates: the first
    feasible point comes from the engine."""
    Q, c = convex_data(seed, 5)
    rng = np.random.default_rng(100 + seed)
    xr = np.round(np.linalg.solve(2 * Q, -c))
    A = np.array([[1.0, *rng.integers(-2, 3, size=4)], [0.0, 1.0, *rng.integers(-2, 3, size=3)]])
    b = A @ xr + np.array([2.0, 1.0])
    z = xr + np.array([2.0 + abs(A[0, 1]), 1.0, 0.0, 0.0, 0.0])
    assert np.all(A @ z >= b) and not np.all(A @ xr >= b)
    want = pure_integer_optimum(Q, c, (A, b, z))
    x = m.addMVar(5, lb=-np.inf, vtype="I")
    m.addConstr(A @ x >= b)
    add_quadratic_objective(m, list(x), Q, c)
    solve(m)
    xv = x.X
    assert np.all(A @ xv >= b - 1e-6)
    assert m.ObjVal == pytest.approx(want, abs=1e-6 * max(1.0, abs(want)))


def test_a_binary_tied_to_free_integers(m):
    """A binary column in cross terms with the free integers: for each of
    its values the free part is a pure integer problem."""
    Q, c = convex_data(12, 4)
    want = min(pure_integer_optimum(Q[:3, :3], c[:3] + 2 * b * Q[:3, 3]) + b * (Q[3, 3] + c[3]) for b in (0, 1))
    x = list(m.addMVar(3, lb=-np.inf, vtype="I")) + [m.addVar(vtype="B")]
    add_quadratic_objective(m, x, Q, c)
    solve(m)
    assert m.ObjVal == pytest.approx(want, abs=1e-6 * max(1.0, abs(want)))


@pytest.mark.parametrize("seed", [0, 4, 8])
@pytest.mark.parametrize("sense", [ZTR.MINIMIZE, ZTR.MAXIMIZE], ids=["min-convex", "max-concave"])
def test_singular_objective_definite_on_the_free_integers(m, seed, sense):
    """Q singular (rank 4 of 5), so not definite on the free integers and
    the bounded ones their terms link to, but definite on the free ones:
    for each value of the two bounded integers (in [-2, 2]) the free part
    is a pure integer problem. Before, the search ran to its limit."""
    rng = np.random.default_rng(300 + seed)
    B = rng.normal(size=(4, 5))
    Q, c = B.T @ B, rng.normal(size=5) * 20
    assert min(np.linalg.eigvalsh(Q)) < 1e-9 < min(np.linalg.eigvalsh(Q[:3, :3]))
    want = min(pure_integer_optimum(Q[:3, :3], c[:3] + 2 * Q[:3, 3:] @ r) + r @ Q[3:, 3:] @ r + c[3:] @ r
               for r in map(np.array, itertools.product(range(-2, 3), repeat=2)))
    x = list(m.addMVar(3, lb=-np.inf, vtype="I")) + list(m.addMVar(2, lb=-2, ub=2, vtype="I"))
    s = 1.0 if sense == ZTR.MINIMIZE else -1.0
    add_quadratic_objective(m, x, s * Q, s * c, sense)
    m.params.MIPGap = 0  # the values are large: the default gap would let a near optimum stand
    solve(m)
    assert s * m.ObjVal == pytest.approx(want, abs=1e-6 * max(1.0, abs(want)))
    xv = np.array([v.X for v in x])
    assert np.allclose(xv, np.round(xv)) and f(Q, c, np.round(xv)) == pytest.approx(want, abs=1e-5 * abs(want))


# Concave objectives maximised over free integer (and continuous) columns,
# nearly singular: (P, c, columns (lb, ub, vtype), rows (a, sense, rhs)),
# maximise -x'Px + c'x.
NEARLY_SINGULAR = {
    "no-rows": ([[7, 2, 4, -1.5, 0.5, -3], [2, 6, -0.5, 6.5, -3, -6.5], [4, -0.5, 10.5, -2.5, 3.5, 0.5],
                 [-1.5, 6.5, -2.5, 12, -9, -4], [0.5, -3, 3.5, -9, 11.5, -1], [-3, -6.5, 0.5, -4, -1, 13]],
                [11, 12, -7, 3, -5, 12],
                [(-np.inf, np.inf, "I")] * 3 + [(0, 5, "I")] + [(-np.inf, np.inf, "C")] * 2, []),
    "rows": ([[11.5, 3, 0, 5.5, 1, -8.5], [3, 12.5, -1.5, 0.5, 5, -6], [0, -1.5, 8.5, 5, 3, 0.5],
              [5.5, 0.5, 5, 8.5, 2.5, -3.5], [1, 5, 3, 2.5, 11.5, 0.5], [-8.5, -6, 0.5, -3.5, 0.5, 8.5]],
             [14, -5, -4, -9, 16, -18], [(-np.inf, np.inf, t) for t in "CICCCI"],
             [([-1, 3, 0, 1, -2, -1], ">", 0), ([-2, 1, 3, -1, 2, 0], ">", 4)]),
}


def separable_reference(P, c, cols, rows):
    """pyscipopt directly on max -x'Px + c'x written as -|L'x|^2 + c'x with
    P = LL' (NumPy): one square per new column, which it solves at once."""
    import pyscipopt

    L = np.linalg.cholesky(P)
    assert np.allclose(L @ L.T, P)
    s = pyscipopt.Model()
    s.hideOutput()
    s.setParam("limits/time", 20)
    x = [s.addVar(lb=None if lb == -np.inf else lb, ub=None if ub == np.inf else ub, vtype=t) for lb, ub, t in cols]
    for a, sense, rhs in rows:
        e = pyscipopt.quicksum(ai * xi for ai, xi in zip(a, x))
        s.addCons(e >= rhs if sense == ">" else e <= rhs)
    n = len(x)
    y = [s.addVar(lb=None) for _ in range(n)]
    for i in range(n):
        s.addCons(y[i] == pyscipopt.quicksum(float(L[k, i]) * x[k] for k in range(n)))
    t = s.addVar(lb=None)
    s.addCons(t <= -pyscipopt.quicksum(v * v for v in y) + pyscipopt.quicksum(float(c[j]) * x[j] for j in range(n)))
    s.setObjective(t, "maximize")
    s.optimize()
    assert s.getStatus() == "optimal"
    return s.getObjVal()


@pytest.mark.parametrize("case", sorted(NEARLY_SINGULAR))
def test_nearly_singular_objective_over_free_integers(m, case):
    """The bounds the objective gives are wide along the nearly flat
    direction; over them the engine's search with the objective as one form
    ran to any limit (its bound stayed far off)."""
    P, c, cols, rows = NEARLY_SINGULAR[case]
    P, c = np.array(P, float), np.array(c, float)
    assert 0 < min(np.linalg.eigvalsh(P)) < 0.02
    want = separable_reference(P, c, cols, rows)
    x = [m.addVar(lb=lb, ub=ub, vtype=t) for lb, ub, t in cols]
    for a, sense, rhs in rows:
        m.addLConstr(sum(ai * xi for ai, xi in zip(a, x)), sense, rhs)
    add_quadratic_objective(m, x, -P, c, ZTR.MAXIMIZE)
    m.params.MIPGap = 0
    solve(m)
    assert m.ObjVal == pytest.approx(want, abs=1e-5 * max(1.0, abs(want)))
    xv = np.array([v.X for v in x])
    assert m.ObjVal == pytest.approx(-f(P, -c, xv), abs=1e-5 * max(1.0, abs(want)))
    assert all(abs(v - round(v)) < 1e-6 for v, (_, _, t) in zip(xv, cols) if t == "I")
    assert all(np.dot(a, xv) >= rhs - 1e-6 for a, _, rhs in rows)  # every row is ">"


def random_model(seed):
    """A random convex model over integer columns (some free, some bounded
    below only, binaries) and free continuous ones, with rows that hold at a
    known point z when every column is integral: (Q, c, kinds, A, b, z)."""
    rng = np.random.default_rng(seed)
    n = int(rng.integers(2, 6))
    kinds = rng.choice(["free", "lower", "binary", "cont"], size=n, p=[0.4, 0.2, 0.2, 0.2])
    kinds[0] = "free"
    if "free" not in kinds[1:] and "lower" not in kinds[1:]:
        kinds[1 % n] = "lower" if n > 1 else "free"
    B = rng.normal(size=(n, n))
    Q, c = B @ B.T + 0.3 * np.eye(n), rng.normal(size=n) * 10
    lo = np.where(np.isin(kinds, ["lower", "binary"]), 0.0, -np.inf)
    hi = np.where(kinds == "binary", 1.0, np.inf)
    z = np.clip(np.round(np.linalg.solve(2 * Q, -c)) + rng.integers(-1, 2, size=n), lo, hi)
    A, b = np.zeros((0, n)), np.zeros(0)
    if "cont" not in kinds:
        A = rng.integers(-2, 3, size=(int(rng.integers(0, 3)), n)).astype(float)
        b = A @ z - rng.integers(0, 2, size=len(A))
    return Q, c, kinds, A, b, z


def reference_optimum(Q, c, kinds, A, b, z):
    """Enumeration over the integer columns inside the ellipsoid of f(z);
    the free continuous columns (only without rows) in closed form. None
    when the box is too large to enumerate quickly."""
    ints = np.flatnonzero(kinds != "cont")
    cont = np.flatnonzero(kinds == "cont")

    def full(xs):
        p = np.zeros((len(xs), len(c)))
        p[:, ints] = xs
        if len(cont):
            Qyy, Qyx = Q[np.ix_(cont, cont)], Q[np.ix_(cont, ints)]
            p[:, cont] = np.linalg.solve(2 * Qyy, -(c[cont, None] + 2 * Qyx @ xs.T)).T
        return p

    def value(xs):
        p = full(xs)
        return np.einsum("ki,ij,kj->k", p, Q, p) + p @ c

    box = ellipsoid_box(Q, c, f(Q, c, full(z[ints][None, :])[0]))
    ranges = []
    for j in ints:
        r = box[j]
        low = 0 if kinds[j] in ("lower", "binary") else r.start
        high = 1 if kinds[j] == "binary" else r.stop - 1
        ranges.append(range(max(low, r.start), min(high, r.stop - 1) + 1))
    if np.prod([len(r) for r in ranges], dtype=float) > 2e5:
        return None
    return enumerate_min(value, ranges, lambda p: np.all(p @ A[:, ints].T >= b - 1e-9, axis=1))


@pytest.mark.long
def test_random_free_integer_models(m):
    m.params.NonlinearEngine = 1
    m.params.NodeLimit = 5000  # a guard against a search without end: these take at most about 20 nodes
    run = 0
    for seed in range(16):
        Q, c, kinds, A, b, z = random_model(seed)
        want = reference_optimum(Q, c, kinds, A, b, z)
        if want is None:
            continue
        s = 1.0 if seed % 2 == 0 else -1.0
        v = [m.addVar(lb=0.0 if k in ("lower", "binary") else -np.inf, ub=1.0 if k == "binary" else np.inf,
                      vtype="C" if k == "cont" else "I") for k in kinds]
        for row, rhs in zip(A, b):
            m.addConstr(sum(float(a) * x for a, x in zip(row, v)) >= rhs)
        add_quadratic_objective(m, v, s * Q, s * c, ZTR.MINIMIZE if s > 0 else ZTR.MAXIMIZE)
        m.optimize()
        assert m.Status == ZTR.OPTIMAL, seed
        assert s * m.ObjVal == pytest.approx(want, abs=1e-4 * max(1.0, abs(want))), seed  # MIPGap
        run += 1
        m.remove(m.getVars())
        m.remove(m.getConstrs())
        m.update()
    assert run >= 14


@pytest.mark.parametrize("rows", [False, True], ids=["no-rows", "a-row"])
def test_a_time_limit_is_reported(m, rows):
    """Stopped before the bounded search ends: the limit, never an optimum."""
    Q, c = convex_data(0, 5)
    x = m.addMVar(5, lb=-np.inf, vtype="I")
    if rows:
        m.addConstr(x[0] - x[1] >= 7)
    add_quadratic_objective(m, list(x), Q, c)
    m.params.NonlinearEngine = 1
    m.params.TimeLimit = 0
    m.optimize()
    assert m.Status == ZTR.TIME_LIMIT


def test_products_with_binaries_keep_the_optimum(m):
    """The engine's reformulation of products with a binary factor called
    0 optimal here (at x = 0); enumeration of the box gives -1.033."""
    Q = np.array([[4.574, -2.782, 3.552, 2.439], [-2.782, 4.924, -3.401, -2.66], [3.552, -3.401, 5.11, 2.109],
                  [2.439, -2.66, 2.109, 2.228]])
    c = np.array([-1.073, -0.891, -3.374, 11.588])
    lb, ub = [-8, 0, 0, 0], [16, 7, 1, 1]
    value = lambda p: np.einsum("ki,ij,kj->k", p, Q, p) + p @ c  # noqa: E731
    want = enumerate_min(value, [range(lo, hi + 1) for lo, hi in zip(lb, ub)])
    x = [m.addVar(lb=lo, ub=hi, vtype="I" if hi > 1 else "B") for lo, hi in zip(lb, ub)]
    add_quadratic_objective(m, x, Q, c)
    solve(m)
    assert m.ObjVal == pytest.approx(want, abs=1e-6)


def test_a_nearly_flat_objective_under_rows(m):
    """The engine failed branching on this model's objective (its bound
    stayed unbounded) or found no point by the limit; the first feasible
    point then comes from a run without the objective."""
    Q = np.array([[3.808633, -2.378427, 0.859599], [-2.378427, 4.727027, -0.713927],
                  [0.859599, -0.713927, 0.258689]])
    c = np.array([16.719669, -31.376943, 5.732439])
    A = np.array([[1.0, 2, -1], [0, -1, 1], [-1, 2, -2]])
    b = np.array([11.0, -7, 12])
    z = np.array([2.0, 2, -5])
    assert np.all(A @ z >= b)
    want = pure_integer_optimum(Q, c, (A, b, z))
    x = m.addMVar(3, lb=-np.inf, vtype="I")
    m.addConstr(A @ x >= b)
    add_quadratic_objective(m, list(x), Q, c)
    solve(m)
    assert m.ObjVal == pytest.approx(want, abs=1e-6 * abs(want))


def binaries_and_free_continuous(seed, nb=3, ny=2):
    """Binaries (their upper bound left to the type) beside free continuous
    columns: the objective of each binary assignment, its continuous part in
    closed form, best first."""
    Q, c = convex_data(seed, nb + ny)
    Qyy, Qyb = Q[nb:, nb:], Q[nb:, :nb]
    values = []
    for bits in itertools.product([0.0, 1.0], repeat=nb):
        xb = np.array(bits)
        p = np.concatenate([xb, np.linalg.solve(2 * Qyy, -(c[nb:] + 2 * Qyb @ xb))])
        values.append(f(Q, c, p))
    return Q, c, sorted(values)


@pytest.mark.parametrize("seed", [0, 1, 2])
@pytest.mark.parametrize("mode", [0, 2])
def test_binaries_beside_free_continuous_columns(m, seed, mode):
    # A binary's stored upper bound of infinity counted as a free side: the
    # objective's bounds gave it the range [4, 1], the engine refused them,
    # and the search ran to the time limit. With PoolSearchMode 2 the pool
    # holds the best solutions of distinct binary assignments.
    Q, c, values = binaries_and_free_continuous(seed)
    v = list(m.addMVar(3, vtype="B")) + list(m.addMVar(2, lb=-np.inf))
    add_quadratic_objective(m, v, Q, c)
    m.params.PoolSearchMode = mode
    m.params.PoolSolutions = 4
    solve(m)
    assert m.ObjVal == pytest.approx(values[0], abs=1e-4 * max(1.0, abs(values[0])))  # MIPGap
    if mode == 2:
        assert pool_objs(m) == pytest.approx(values[:4], abs=1e-4 * max(1.0, abs(values[0])))


def test_free_integers_with_pool_search_mode_2(m):
    # The pool search left the objective's bounds out: the engine's search
    # ran to the time limit with the incumbent 0.
    Q, c = convex_data(0, 5)
    want = pure_integer_optimum(Q, c)
    x = m.addMVar(5, lb=-np.inf, vtype="I")
    add_quadratic_objective(m, list(x), Q, c)
    m.params.PoolSearchMode = 2
    m.params.PoolSolutions = 5
    solve(m)
    assert m.ObjVal == pytest.approx(want, abs=1e-6 * max(1.0, abs(want)))


@pytest.mark.parametrize("lazy", [False, True], ids=["watching", "lazy-row"])
def test_free_integers_with_a_callback(m, lazy):
    """A callback that watches the candidates, or adds a lazy row that the
    rounded continuous minimiser breaks (x0 >= its value + 3): the
    objective's bounds hold the optimum only from a point the callback
    accepts. The search used to run to the time limit with a callback."""
    Q, c = convex_data(0, 5)
    xr = np.round(np.linalg.solve(2 * Q, -c))
    floor0 = xr[0] + 3 if lazy else -np.inf
    x = [m.addVar(lb=-np.inf, vtype="I") for _ in range(5)]
    add_quadratic_objective(m, x, Q, c)
    seen = []

    def cb(model, where):
        if where == ZTR.Callback.MIPSOL:
            v = model.cbGetSolution(x)
            seen.append(v)
            if v[0] < floor0 - 0.5:
                model.cbLazy(x[0] >= floor0)

    m.params.NonlinearEngine = 1
    m.params.NodeLimit = 5000  # a guard against a search without end
    m.optimize(cb)
    assert m.Status == ZTR.OPTIMAL
    z = xr + np.array([3.0, 0, 0, 0, 0]) if lazy else xr
    want = enumerate_min(lambda p: np.einsum("ki,ij,kj->k", p, Q, p) + p @ c, ellipsoid_box(Q, c, f(Q, c, z)),
                         lambda p: p[:, 0] >= floor0 - 1e-9)
    assert m.ObjVal == pytest.approx(want, abs=1e-6 * max(1.0, abs(want)))
    assert x[0].X >= floor0 - 1e-6
    assert seen and all(len(v) == 5 for v in seen)


def boxed_scip_optimum(cols, rows, Q, c, sense, box):
    """pyscipopt directly on the model with its missing bounds set to +-box."""
    import pyscipopt

    s = pyscipopt.Model()
    s.hideOutput()
    # Bounded by nodes, not time: these take a few hundred nodes at most,
    # and a loaded machine must not turn the reference into a time limit.
    s.setParam("limits/nodes", 200000)
    xs = [s.addVar(lb=max(lb, -box), ub=min(ub, box), vtype=vt) for lb, ub, vt in cols]
    for a, sn, r in rows:
        e = pyscipopt.quicksum(ai * x for ai, x in zip(a, xs) if ai)
        s.addCons(e <= r if sn == "<" else e >= r if sn == ">" else e == r)
    n = len(xs)
    t = s.addVar(lb=None, ub=None)
    q = pyscipopt.quicksum(float(Q[i][j]) * xs[i] * xs[j] for i in range(n) for j in range(n) if Q[i][j])
    lin = pyscipopt.quicksum(c[j] * xs[j] for j in range(n) if c[j])
    s.addCons(t >= q + lin if sense == ZTR.MINIMIZE else t <= q + lin)
    s.setObjective(t, "minimize" if sense == ZTR.MINIMIZE else "maximize")
    s.optimize()
    assert s.getStatus() == "optimal"
    return s.getObjVal()


INF = float("inf")
# Convex in their sense, with a Hessian singular on the columns without a
# bound themselves (no ellipsoid bounds them): the search ran to its time
# limit. (columns, rows, Q, c, sense)
SINGULAR = {
    # (x + 2y - 0.4)^2 + 0.3x over x + y >= 0: with t = x + y, s = x + 2y it
    # is (s - 0.4)^2 + 0.6t - 0.3s, least at t = 0, s = 1: 0.06
    "one-null-direction": ([(-INF, INF, "I"), (-INF, INF, "I")], [([1, 1], ">", 0)],
                           [[1, 2], [2, 4]], [-0.5, -1.6], ZTR.MINIMIZE),
    "max-one-row": ([(-INF, INF, "I"), (-INF, 3, "I"), (-INF, INF, "I"), (-INF, INF, "I"), (-INF, 3, "C")],
                    [([0, 0, 2, 1, 0], "=", 0)],
                    [[-6.5, 0.5, 3, 1, 4.5], [0.5, -4.5, 0, -2, -1.5], [3, 0, -1.5, -0.5, -2], [1, -2, -0.5, -2.5, -1.5],
                     [4.5, -1.5, -2, -1.5, -3.5]], [1, 0, 0.5, 0.3, -1], ZTR.MAXIMIZE),
    "min-equality": ([(-INF, INF, "I"), (-INF, INF, "I"), (-INF, INF, "I"), (0, INF, "C"), (-INF, INF, "C")],
                     [([2, 2, -1, 1, 1], "=", 3)],
                     [[2, 1, 0, -3, -0.5], [1, 1, 0, -2, 0], [0, 0, 5, 0, 5.5], [-3, -2, 0, 5, 0.5],
                      [-0.5, 0, 5.5, 0.5, 6.5]], [-1, 0, 0.5, 0.5, 0.3], ZTR.MINIMIZE),
    "min-no-rows": ([(0, INF, "C"), (-INF, INF, "I"), (0, INF, "C"), (-INF, INF, "I"), (-INF, 3, "C")], [],
                    [[6, -2, -1, -1, 3], [-2, 2, 0, -1, 1], [-1, 0, 2.5, 2, -1], [-1, -1, 2, 2.5, -2.5],
                     [3, 1, -1, -2.5, 4.5]], [-1, 1, 1, 0.3, 0], ZTR.MINIMIZE),
    # (x - y)^2 - 1.2 (x - y): -0.2 at x - y = 1, nothing changes along (1, 1)
    "unchanged-both-ways": ([(-INF, INF, "I"), (-INF, INF, "I")], [], [[1, -1], [-1, 1]], [-1.2, 1.2],
                            ZTR.MINIMIZE),
    # nothing changes along (0, 2, 1), which z >= 0 stops one way
    "unchanged-one-way": ([(-INF, INF, "I"), (-INF, INF, "I"), (0, INF, "C")], [],
                          [[2, 1, -2], [1, 1, -2], [-2, -2, 4]], [0.3, 0, 0], ZTR.MINIMIZE),
    # -0.5(x0 - x1)^2 - x0 + 0.3x1, at most 0 at x0 = x1 = 0: x2 lets every
    # such point keep the row, and nothing changes along (0, 0, 1)
    "stopped-by-a-row": ([(0, INF, "I"), (-INF, INF, "I"), (-INF, INF, "C")], [([2, 2, -1], "<", -2)],
                         [[-0.5, 0.5, 0], [0.5, -0.5, 0], [0, 0, 0]], [-1, 0.3, 0], ZTR.MAXIMIZE),
    # x3 has no term, no cost and no row: the rest is definite
    "idle-column": ([(-INF, 3, "I"), (-INF, INF, "I"), (-INF, INF, "C"), (-INF, INF, "C"), (0, INF, "I")], [],
                    [[2.5, -0.5, 2, 0, -1], [-0.5, 2.5, -1, 0, 1], [2, -1, 2.5, 0, 1], [0, 0, 0, 0, 0],
                     [-1, 1, 1, 0, 6]], [-1, -2, 0.5, 0, 0.5], ZTR.MINIMIZE),
}


@pytest.mark.parametrize("case", sorted(SINGULAR))
def test_objective_singular_on_the_free_columns(m, case):
    cols, rows, Q, c, sense = SINGULAR[case]
    s = 1.0 if sense == ZTR.MINIMIZE else -1.0
    eig = np.linalg.eigvalsh(s * np.array(Q, float))
    assert eig.min() > -1e-9 and eig.min() < 1e-9  # convex in its sense, singular
    want = boxed_scip_optimum(cols, rows, Q, c, sense, 1e3)
    assert boxed_scip_optimum(cols, rows, Q, c, sense, 1e4) == pytest.approx(want, abs=1e-6)  # not the box's
    xs = [m.addVar(lb=lb, ub=ub, vtype=vt) for lb, ub, vt in cols]
    for a, sn, r in rows:
        m.addLConstr(sum(ai * x for ai, x in zip(a, xs) if ai), sn, r)
    add_quadratic_objective(m, xs, np.array(Q, float), np.array(c, float), sense)
    solve(m)
    assert m.ObjVal == pytest.approx(want, abs=1e-5 * max(1.0, abs(want)))
    x = np.array([v.X for v in xs])
    assert s * (x @ np.array(Q, float) @ x + np.dot(c, x)) == pytest.approx(s * m.ObjVal, abs=1e-5)
    for a, sn, r in rows:
        act = float(np.dot(a, x))
        assert (act <= r + 1e-6) if sn == "<" else (act >= r - 1e-6) if sn == ">" else abs(act - r) <= 1e-6


def test_a_node_limit_counts_every_search(m):
    # Concave, singular, maximised over free columns: the engine's bound
    # stays at infinity, and the search is tried with the objective's
    # linear terms in its epigraph row, then outside it. Both count.
    cols = [(-INF, INF, "C"), (-INF, INF, "I"), (-INF, INF, "I"), (-2, INF, "I"), (-INF, 3, "I")]
    rows = [([0, 1, 2, 1, 0], "<", -1), ([0, -2, 2, 2, -1], "<", 0)]
    Q = [[-4.5, 0.5, 0, 0, 0], [0.5, -1, -1, 2, -0.5], [0, -1, -2.5, 1.5, 0.5], [0, 2, 1.5, -4.5, 1.5],
         [0, -0.5, 0.5, 1.5, -1]]
    xs = [m.addVar(lb=lb, ub=ub, vtype=vt) for lb, ub, vt in cols]
    for a, sn, r in rows:
        m.addLConstr(sum(ai * x for ai, x in zip(a, xs) if ai), sn, r)
    add_quadratic_objective(m, xs, np.array(Q, float), np.array([1.5, 0.5, -0.5, -0.5, 1.5]), ZTR.MAXIMIZE)
    m.params.NodeLimit = 3000
    m.optimize()
    assert m.Status == ZTR.NODE_LIMIT
    assert m.NodeCount <= 3000


# (columns, rows, the row the callback adds lazily, Q, c), minimised.
LAZY = {
    # x0 is in no term, no cost and no row of the model; only the lazy row
    # holds it. Fixed (as the objective's bounds may fix it without a
    # callback), the row would read x1 + x2 >= 0: optimum 5 where 0 is right.
    "column-the-model-leaves-out": ([(-INF, INF, "C"), (-INF, INF, "I"), (-INF, INF, "I")], [([0, -1, 2], ">", 1)],
                                    ([-1, 1, 1], ">", 0), [[0, 0, 0], [0, 3, -1.5], [0, -1.5, 4.5]], [0, 3, 0.5]),
    # the lazy row cuts every point as good as the rounded minimiser: the
    # bounded run had no point, and the search ran to its limit
    "row-cuts-the-start": ([(-INF, INF, "I"), (-INF, INF, "I"), (-INF, INF, "I"), (-INF, INF, "C")], [],
                           ([-1, -1, 0, 1], ">", 2),
                           [[4.5, 3, 2.5, 0], [3, 3.5, 3, -1], [2.5, 3, 4.5, -4], [0, -1, -4, 6]], [-3, -3, 3, -1]),
}


@pytest.mark.parametrize("case", sorted(LAZY))
def test_lazy_rows_over_free_integers(m, case):
    cols, rows, lazy, Q, c = LAZY[case]
    want = boxed_scip_optimum(cols, rows + [lazy], Q, c, ZTR.MINIMIZE, 1e3)
    assert boxed_scip_optimum(cols, rows + [lazy], Q, c, ZTR.MINIMIZE, 1e4) == pytest.approx(want, abs=1e-6)
    x = [m.addVar(lb=lb, ub=ub, vtype=vt) for lb, ub, vt in cols]
    for a, sn, r in rows:
        m.addLConstr(sum(ai * v for ai, v in zip(a, x) if ai), sn, r)
    add_quadratic_objective(m, x, np.array(Q, float), np.array(c, float))
    a, _, r = lazy

    def cb(model, where):
        if where == ZTR.Callback.MIPSOL:
            v = model.cbGetSolution(x)
            if np.dot(a, v) < r - 1e-6:
                model.cbLazy(sum(ai * xv for ai, xv in zip(a, x) if ai) >= r)

    m.params.NonlinearEngine = 1
    m.params.NodeLimit = 5000  # a guard against a search without end
    m.optimize(cb)
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(want, abs=1e-6 * max(1.0, abs(want)))
    assert np.dot(a, [v.X for v in x]) >= r - 1e-6


def test_callback_optimum_along_an_open_direction_is_not_confirmed(m):
    """Along d = (1, 0, 1) Q d = 0 and c.d = -6, and the only row, which the
    callback adds lazily, holds (2 d0 - d1 = 2 >= 0): the model is
    unbounded. The engine claimed OPTIMAL 3e-7 with the callback; the rows
    that a callback gives are not all known, so no optimum is claimed."""
    Q = np.array([[4.0, 1, -4], [1, 3, -1], [-4, -1, 4]])
    c = np.array([-3.0, -1, -3])
    d = np.array([1.0, 0, 1])
    x0 = np.array([1.0, 0, 0])
    assert np.allclose(Q @ d, 0) and c @ d < 0 and 2 * x0[0] - x0[1] >= 2
    x = [m.addVar(lb=-np.inf, vtype="I")] + [m.addVar(lb=-np.inf) for _ in range(2)]
    add_quadratic_objective(m, x, Q, c)

    def cb(model, where):
        if where == ZTR.Callback.MIPSOL:
            v = model.cbGetSolution(x)
            if 2 * v[0] - v[1] < 2 - 1e-6:
                model.cbLazy(2 * x[0] - x[1] >= 2)

    m.params.NonlinearEngine = 1
    m.params.NodeLimit = 5000  # a guard against a search without end
    m.optimize(cb)
    assert m.Status != ZTR.OPTIMAL


def test_callback_beside_an_unbounded_model_the_boxed_check_shows(m):
    """4 (x + y)^2 - 3x + 3y falls without end along (1, -1). With a
    callback that only watches, SCIP claims OPTIMAL 0 at a point far out;
    the boxed check shows the model unbounded, and the doubt about a
    callback's optimum does not stand in its way."""
    x = [m.addVar(lb=-np.inf, vtype="I") for _ in range(2)]
    add_quadratic_objective(m, x, np.array([[4.0, 4.0], [4.0, 4.0]]), np.array([-3.0, 3.0]))
    seen = []

    def cb(model, where):
        if where == ZTR.Callback.MIPSOL:
            seen.append(model.cbGetSolution(x))

    m.params.NonlinearEngine = 1
    m.params.NodeLimit = 5000  # a guard against a search without end
    m.optimize(cb)
    assert m.Status in (ZTR.UNBOUNDED, ZTR.INF_OR_UNBD) and m.SolCount == 0
