"""MLinExpr values: every builder and linear operator, checked after a solve
against NumPy on the variables' known values, in the compact and the full
state, on shapes with 0- and 1-length axes."""

import numpy as np
import pytest
import scipy.sparse as sp

from ruzadeze import _ndexpr
from ruzadeze._model import Model

MVar = _ndexpr.MVar
MLinExpr = _ndexpr.MLinExpr

N = 40
RNG = np.random.default_rng(7)
VALUES = RNG.uniform(-4.0, 4.0, N).round(3)


@pytest.fixture(scope="module")
def solved():
    """A model whose variables are fixed (lb == ub) to VALUES, solved once."""
    m = Model()
    m.params.OutputFlag = 0
    vs = [m.addVar(lb=v, ub=v) for v in VALUES]
    m.optimize()
    yield vs
    m.dispose()


class Vars:
    """Variable arrays of given shapes over the fixed variables, and their
    known values."""

    def __init__(self, vs):
        self.vs = vs
        self.next = 0

    def __call__(self, shape):
        size = int(np.prod(shape, dtype=int))
        idx = (np.arange(size) + self.next) % N
        self.next += 7
        cells = np.empty(size, dtype=object)
        cells[:] = [self.vs[i] for i in idx]
        return MVar(cells.reshape(shape)), VALUES[idx].reshape(shape)


@pytest.fixture
def var(solved):
    return Vars(solved)


def check(e, expected):
    """The expression's value matches, and so does its full form."""
    assert type(e) is MLinExpr
    expected = np.asarray(expected, dtype=float)
    assert e.shape == expected.shape
    np.testing.assert_allclose(e.getValue(), expected, rtol=1e-12, atol=1e-12)
    if e._is_compact:
        np.testing.assert_allclose(e._to_full().getValue(), expected, rtol=1e-12, atol=1e-12)


VEC_SHAPES = [(0,), (1,), (5,), (1, 1), (1, 4), (4, 1), (0, 3), (3, 0), (), (2, 3), (2, 1, 3)]


@pytest.mark.parametrize("shape", VEC_SHAPES)
@pytest.mark.parametrize("force_full", [False, True])
def test_from_mvar(var, shape, force_full):
    x, xv = var(shape)
    e = MLinExpr._from_mvar(x, force_full=force_full)
    assert e._is_compact is (not force_full and MLinExpr._allows_compact(shape))
    check(e, xv)
    assert x.shape == shape


DENSE_CASES = [
    ((3, 5), (5,)), ((5,), (5,)), ((5,), (5, 1)), ((1, 5), (5, 1)), ((4, 1), (1, 3)),
    ((0, 3), (3,)), ((3, 0), (0,)), ((2, 0), (0, 3)), ((0,), (0, 3)), ((1, 0), (0, 3)), ((1, 1), (1, 4)),
    ((2, 3), (3, 4)), ((3,), (3, 4)), ((1,), (1, 1)),
]


# SciPy's sparse matrices have two dimensions: 1-D operands are dense only.
@pytest.mark.parametrize("kind,ashape,xshape", [
    (kind, a, x) for kind in ("dense", "csr", "csc", "coo") for a, x in DENSE_CASES
    if kind == "dense" or len(a) == 2
])
def test_matrix_times_variables(var, ashape, xshape, kind):
    x, xv = var(xshape)
    A = RNG.normal(size=ashape).round(2)
    if kind != "dense":
        A = getattr(sp, kind + "_matrix")(A)
    dense = A.toarray() if kind != "dense" else A
    check(A @ x, dense @ xv)
    # the mirrored product with the transposed operands
    check(x.T @ A.T if xv.ndim == 2 else x @ A.T, (xv.T if xv.ndim == 2 else xv) @ dense.T)


@pytest.mark.parametrize("ashape,xshape", [((2, 3), (3, 4)), ((3,), (3,)), ((4, 3), (3,)), ((0, 2), (2,))])
def test_full_builders(var, ashape, xshape, keep_full):
    x, xv = var(xshape)
    A = RNG.normal(size=ashape)
    check(A @ x, A @ xv)
    check(x.T @ A.T, xv.T @ A.T)
    if A.ndim == 2:
        check(sp.csr_matrix(A) @ x, A @ xv)
        check(x.T @ sp.csc_matrix(A.T), xv.T @ A.T)


@pytest.fixture
def keep_full():
    MLinExpr._keep_compact = 0
    yield
    MLinExpr._keep_compact = 1


def states(e):
    """The expression itself and a full copy of it."""
    return [e, e.copy()._to_full() if e._is_compact else e.copy()]


@pytest.mark.parametrize("shape", [(5,), (1, 4), (4, 1), (), (0,), (2, 3)])
def test_sums_and_scalings(var, shape):
    x, xv = var(shape)
    y, yv = var(shape)
    b = RNG.normal(size=shape)
    for e in states(2.0 * x + 1.0):
        ev = 2.0 * xv + 1.0
        check(e + y, ev + yv)
        check(y + e, ev + yv)
        check(e - y, ev - yv)
        check(y - e, yv - ev)
        check(e + b, ev + b)
        check(b + e, ev + b)
        check(e - b, ev - b)
        check(b - e, b - ev)
        check(e * b, ev * b)
        check(b * e, ev * b)
        check(e * 3, ev * 3)
        check(3 * e, ev * 3)
        check(e / 4, ev / 4)
        check(-e, -ev)
        check(+e, ev)
        check(e + e, 2 * ev)


@pytest.mark.parametrize("lshape,rshape", [
    ((5,), ()), ((), (5,)), ((1, 4), (4,)), ((4, 1), (1,)), ((4, 1), (1, 3)), ((1,), (0,)), ((3,), (1,)),
])
def test_broadcast_sums(var, lshape, rshape):
    x, xv = var(lshape)
    y, yv = var(rshape)
    e, f = 2.0 * x - 1.0, y + 0.5
    check(e + f, (2 * xv - 1) + (yv + 0.5))
    check(e - f, (2 * xv - 1) - (yv + 0.5))
    check(e.copy()._to_full() + f, (2 * xv - 1) + (yv + 0.5))
    b = RNG.normal(size=rshape)
    check(e * b, (2 * xv - 1) * b)


def test_scalar_operands(solved, var):
    x, xv = var((4,))
    v = solved[3]
    for e in states(x + 1.0):
        check(e + v, xv + 1 + VALUES[3])
        check(v + e, xv + 1 + VALUES[3])
        check(e - v, xv + 1 - VALUES[3])
        le = 2 * v + 1
        check(e + le, xv + 2 + 2 * VALUES[3])
        check(e - le, xv - 2 * VALUES[3])
        check(le - e, 2 * VALUES[3] - xv)


@pytest.mark.parametrize("shape", [(4,), (1, 3), (3, 1), (2, 3), ()])
def test_in_place_operators(solved, var, shape):
    x, xv = var(shape)
    y, yv = var(shape)
    b = RNG.normal(size=shape)
    for full in (False, True):
        e = 2.0 * x
        if full:
            e._convert_to_full()
        ev = 2.0 * xv
        e += y
        e += b
        e += 1.5
        e += solved[0]
        e += 3 * solved[1] - 2
        e -= y
        ev = ev + b + 1.5 + VALUES[0] + 3 * VALUES[1] - 2
        check(e, ev)
        e *= 2
        e *= b
        e /= 4
        check(e, ev * 2 * b / 4)
        assert e._is_compact is (not full and MLinExpr._allows_compact(shape))


@pytest.mark.parametrize("eshape,ashape", [
    ((4,), (4, 3)), ((4,), (4,)), ((1, 4), (4, 2)), ((4, 1), (1, 3)), ((4,), (4, 0)), ((2, 3), (3, 2)),
    ((4, 1), (1,)), ((0,), (0, 2)),
])
@pytest.mark.parametrize("kind", ["dense", "csr"])
def test_expression_matrix_products(var, eshape, ashape, kind):
    x, xv = var(eshape)
    A = RNG.normal(size=ashape)
    M = sp.csr_matrix(A) if kind == "csr" and A.ndim == 2 else A
    for e in states(3.0 * x - 2.0):
        ev = 3.0 * xv - 2.0
        check(e @ M, ev @ A)
    B = RNG.normal(size=ashape[::-1])
    Bm = sp.csr_matrix(B) if kind == "csr" and B.ndim == 2 else B
    y, yv = var(eshape[::-1])
    for f in states(3.0 * y - 2.0):
        fv = 3.0 * yv - 2.0
        check(Bm @ f, B @ fv)


def test_large_full_product_warns(var):
    x, xv = var((2, 30))
    e = MLinExpr._from_mvar(x)
    A = np.ones((30, 2))
    with pytest.warns(RuntimeWarning, match="^Chained matrix multiplications of MVars is inefficient"):
        r = e @ A
    check(r, xv @ A)


@pytest.mark.parametrize("axis", [None, 0, 1, -1, (0, 1), ()])
def test_sum(var, axis):
    x, xv = var((3, 4))
    e = MLinExpr._from_mvar(x) * 2.0 + 1.0
    check(e.sum(axis) if axis is not None else e.sum(), (2 * xv + 1).sum(axis=axis))
    assert e._is_compact is False


def test_sum_of_compact_and_empty(var):
    x, xv = var((5,))
    e = 2.0 * x + 1.0
    s = e.sum()
    assert s.shape == () and s._is_compact is False and e._is_compact is False
    le = s._learr.item()
    assert le.getConstant() == 5.0 and [le.getCoeff(i) for i in range(le.size())] == [2.0] * 5
    check(s, (2 * xv + 1).sum())
    z = MLinExpr.zeros(0).sum()
    assert z.shape == () and z._learr.item().size() == 0 and z.getValue() == 0.0


def test_values_after_indexing(var):
    x, xv = var((6,))
    e = 2.0 * x - np.arange(6)
    ev = 2.0 * xv - np.arange(6)
    for key in (1, slice(1, 4), [0, 5, 5], np.array([True, False] * 3), Ellipsis, (slice(None, None, -2),)):
        check(e[key], ev[key])
    y, yv = var((3, 4))
    f = MLinExpr._from_mvar(y) + 1.0
    for key in ((1, 2), (slice(None), [0, 2]), (Ellipsis, [1]), (None, 1), ([0, 2], slice(1, 3))):
        check(f[key], (yv + 1.0)[key])


def test_comparisons_reach_addconstr_shape(var):
    x, xv = var((3,))
    A = RNG.normal(size=(2, 3))
    b = np.array([1.0, 2.0])
    t = A @ x <= b
    assert type(t._lhs) is MLinExpr and t._rhs == 0.0
    check(t._lhs, A @ xv - b)
    t = sp.csr_matrix(A) @ x >= b
    check(t._lhs, A @ xv - b)
    t = b == A @ x
    check(t._lhs, A @ xv - b)


def check_quad(q, expected):
    assert type(q) is _ndexpr.MQuadExpr
    np.testing.assert_allclose(q.getValue(), np.asarray(expected, dtype=float), rtol=1e-12, atol=1e-12)


@pytest.mark.parametrize("shape", [(3,), (1, 3), (3, 1), (2, 3), ()])
def test_products_giving_quadratic_arrays(solved, var, shape):
    x, xv = var(shape)
    y, yv = var(shape)
    for e in states(2.0 * x + 1.0):
        ev = 2.0 * xv + 1.0
        check_quad(e * y, ev * yv)
        check_quad(e * e, ev * ev)
        check_quad(e * solved[0], ev * VALUES[0])
        check_quad(e * (2 * solved[1] - 1), ev * (2 * VALUES[1] - 1))
        check_quad(e ** 2, ev ** 2)
        check_quad(e + solved[2] * solved[3], ev + VALUES[2] * VALUES[3])
        check_quad(e - solved[2] * solved[3], ev - VALUES[2] * VALUES[3])


@pytest.mark.parametrize("lshape,rshape", [((3,), (3,)), ((2, 3), (3,)), ((3,), (3, 2)), ((1, 3), (3, 1)),
                                           ((3,), (3, 0)), ((0,), (0,))])
def test_matrix_products_giving_quadratic_arrays(var, lshape, rshape):
    x, xv = var(lshape)
    y, yv = var(rshape)
    for e in states(2.0 * x + 1.0):
        ev = 2.0 * xv + 1.0
        check_quad(e @ y, ev @ yv)
        for f in states(y - 0.5):
            check_quad(e @ f, ev @ (yv - 0.5))
    w, wv = var(lshape[::-1])
    for e in states(2.0 * x + 1.0):
        check_quad(w @ e, wv @ (2.0 * xv + 1.0))


@pytest.mark.skipif(not hasattr(Model, "_addNDConstr"), reason="matrix-form adders not built")
def test_comparison_temporaries_become_constraints():
    m = Model()
    try:
        m.params.OutputFlag = 0
        x = m.addMVar(3, lb=-10, ub=10)
        y = m.addMVar((2, 3), lb=-10, ub=10)
        A = np.array([[2.0, 1.0, 0.0], [0.0, 1.0, 1.0], [1.0, 0.0, 3.0]])
        b = np.array([1.0, 2.0, 3.0])
        m.addConstr(A @ x - 1.0 == b)
        m.addConstr(sp.csr_matrix(A) @ x <= b + 5.0)
        m.addConstr(b == y + 2.0 * x)  # an array on the left, a full expression on the right
        m.optimize()
        np.testing.assert_allclose(x.X, np.linalg.solve(A, b + 1.0), atol=1e-7)
        np.testing.assert_allclose(y.X, np.broadcast_to(b - 2.0 * x.X, (2, 3)), atol=1e-7)
    finally:
        m.dispose()
