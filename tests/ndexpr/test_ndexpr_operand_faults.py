"""Operands users meet daily that the array expressions once mishandled:
np.matrix multipliers (read past their buffer), mismatched shapes given to
the full product builders, empty broadcasts, missing attributes, Ellipsis
keys, object arrays of numbers, ints beyond 64 bits in comparisons, and
right sides the arrays cannot subtract. Values are checked against NumPy
on the values the variables are fixed to."""

import numpy as np
import pytest
import scipy.sparse as sp

from support.mquadexpr import fixed  # noqa: F401
from support.nltree import evaluate_array
from ruzadeze import _core, _ndexpr
from ruzadeze._model import Model

MVar = _ndexpr.MVar
MLinExpr = _ndexpr.MLinExpr
MQuadExpr = _ndexpr.MQuadExpr
MNLExpr = _ndexpr.MNLExpr

pytestmark = pytest.mark.filterwarnings("ignore::PendingDeprecationWarning")


@pytest.fixture
def solved(fixed):
    """(f, x) with x a 1-D MVar over 6 fixed variables, model solved."""
    f = fixed(6, seed=3)
    f.solve()
    return f, f.mvar(np.arange(6))


def matrix_row(n):
    """What scipy.sparse's todense() hands out: an np.matrix of shape (1, n)."""
    return sp.csr_matrix(np.arange(1.0, n + 1).reshape(1, n)).todense()


# ---- np.matrix multipliers ----

MATRIX_OPS = {
    "compact * matrix": (lambda x, w: (x + 0.0) * w, lambda v, w: v * w),
    "compact / matrix": (lambda x, w: (x + 0.0) / w, lambda v, w: v / w),
    "matrix * compact": (lambda x, w: w * (x + 0.0), lambda v, w: w * v),
    "MVar * matrix": (lambda x, w: x * w, lambda v, w: v * w),
    "matrix * MVar": (lambda x, w: w * x, lambda v, w: w * v),
    "compact *= matrix row": (lambda x, w: _imul(MLinExpr._from_mvar(x).__mul__(np.ones((1, 1))), w),
                              lambda v, w: v * w),
    "full * matrix": (lambda x, w: MLinExpr._from_mvar(x, force_full=True) * w, lambda v, w: v * w),
    "quadratic * matrix": (lambda x, w: (x * x) * w, lambda v, w: v * v * w),
    "matrix @ quadratic": (lambda x, w: w @ (x * x), lambda v, w: w @ (v * v)),
    "nonlinear * matrix": (lambda x, w: (x ** 3) * w, lambda v, w: v ** 3 * w),
}


def _imul(e, w):
    e *= w
    return e


def value(e):
    if isinstance(e, MNLExpr):
        return evaluate_array(e, lambda var: var.X)
    return e.getValue()


@pytest.mark.parametrize("name", list(MATRIX_OPS))
def test_matrix_multipliers_act_element_wise(solved, name):
    f, x = solved
    build, ref = MATRIX_OPS[name]
    w = matrix_row(6)
    e = build(x, w)
    expected = ref(f.values, np.asarray(w))
    got = value(e)
    assert got.shape == expected.shape
    np.testing.assert_allclose(got, expected, rtol=1e-12)


def test_matrix_row_scaling_stays_in_the_buffer(fixed):
    # Large enough that a walk along the matrix's first stride leaves the
    # buffer (it crashed here).
    n = 5000
    f = fixed(1)
    f.solve()
    x = f.mvar(np.zeros(n, dtype=int))
    w = matrix_row(n)
    v, wv = f.values[0], np.asarray(w).ravel()
    for e, expected in (((x + 0.0) * w, v * wv), ((x + 0.0) / w, v / wv), (w * (x + 0.0), v * wv)):
        np.testing.assert_allclose(e.getValue().ravel(), expected, rtol=1e-12)


# ---- full product builders ----

@pytest.fixture
def mx():
    """A model with three variables, and their MVar."""
    m = Model()
    x = m.addMVar(3)
    m.update()
    yield m, x
    m.dispose()


@pytest.fixture
def x3(mx):
    return mx[1]


BUILDERS = [
    ("_from_matmul_right_spmatrix", lambda x: (sp.csr_matrix(np.ones((2, 5))), x)),
    ("_from_matmul_right_ndarray", lambda x: (np.ones((2, 5)), x)),
    ("_from_matmul_left_spmatrix", lambda x: (x, sp.csr_matrix(np.ones((5, 2))))),
    ("_from_matmul_left_ndarray", lambda x: (x, np.ones((5, 2)))),
    ("_from_matmul_right_ndarray", lambda x: (np.ones((2, 2, 3)), x)),
    ("_from_matmul_left_ndarray", lambda x: (x, np.ones(5))),
]


@pytest.mark.parametrize("name, args", BUILDERS)
def test_full_builders_refuse_mismatched_shapes(x3, name, args):
    with pytest.raises(ValueError):
        getattr(MLinExpr, name)(*args(x3))


@pytest.mark.parametrize("name", ["_from_matmul_right_ndarray", "_from_matmul_left_ndarray"])
def test_full_builders_refuse_other_variable_kinds(name):
    A = np.ones((3, 3))
    with pytest.raises(ValueError, match="Cannot construct MLinExpr"):
        getattr(MLinExpr, name)(*((A, object()) if "right" in name else (object(), A)))


@pytest.mark.parametrize("dtype", [object, np.float32, np.int8])
@pytest.mark.parametrize("right", [True, False])
def test_dense_full_builder_takes_numbers_of_any_type(solved, dtype, right):
    f, x = solved
    vals = np.arange(12).reshape(2, 6) - 5
    A = np.empty(vals.shape, dtype=object) if dtype is object else vals.astype(dtype)
    if dtype is object:
        A[...] = [[int(a) if a % 2 else float(a) for a in row] for row in vals]
    if right:
        e, expected = MLinExpr._from_matmul_right_ndarray(A, x), vals @ f.values
    else:
        e, expected = MLinExpr._from_matmul_left_ndarray(x, A.T), f.values @ vals.T
    assert not e._is_compact
    np.testing.assert_allclose(e.getValue(), expected, rtol=1e-12)


def test_compact_products_take_object_arrays_of_numbers(solved):
    f, x = solved
    A = np.empty(6, dtype=object)
    A[:] = [1, 2.5, -3, 0, 4, 1.5]
    assert np.isclose(((x + 0.0) @ A).getValue(), f.values @ A.astype(float))
    e = (x + 0.0)
    e *= A
    np.testing.assert_allclose(e.getValue(), f.values * A.astype(float))


# ---- MQuadExpr.sum with parts of different shapes ----

def test_quadratic_sum_refuses_parts_of_different_shapes():
    cells = np.empty(4, dtype=object)
    cells[:] = [_core.QuadExpr() for _ in range(4)]
    if __debug__:
        with pytest.raises(AssertionError):
            MQuadExpr(qearr=cells, ndle=MLinExpr.zeros(2))
        return
    # Without assertions the constructor keeps what it is given; the sum
    # must refuse rather than index the result past its cells.
    q = MQuadExpr(qearr=cells, ndle=MLinExpr.zeros(2))
    for axis in ((), None, 0):
        with pytest.raises(ValueError):
            q.sum(axis)


# ---- empty broadcasts ----

EMPTY = {
    "zeros + empty": lambda x, y: MLinExpr.zeros(3) + np.ones((0, 3)),
    "quadratic + empty": lambda x, y: x * y + np.ones((0, 3)),
    "empty + quadratic": lambda x, y: np.ones((0, 3)) + x * y,
    "linear + empty": lambda x, y: (x + 1.0) + np.ones((0, 3)),
    "quadratic + empty linear": lambda x, y: x * y + MLinExpr.zeros((0, 3)),
    "MVar * empty": lambda x, y: x * np.ones((0, 3)),
    "empty MVar * row": lambda x, y: MVar(np.empty((0, 3), dtype=object)) * np.ones(3),
    "linear * empty": lambda x, y: (x + 0.0) * np.ones((0, 3)),
    "quadratic * empty": lambda x, y: (x * y) * np.ones((0, 3)),
    "quadratic - empty": lambda x, y: (x * y) - np.ones((0, 3)),
    "nonlinear + empty": lambda x, y: x ** 3 + np.ones((0, 3)),
}


@pytest.mark.parametrize("name", list(EMPTY))
def test_empty_broadcasts_give_empty_results(name):
    m = Model()
    x, y = m.addMVar(3), m.addMVar(3)
    m.update()
    r = EMPTY[name](x, y)
    assert r.shape == (0, 3)
    m.dispose()


# ---- missing attributes ----

@pytest.mark.parametrize("call", [
    lambda x: MQuadExpr._from_mvar_times_mvar(object(), x),
    lambda x: MQuadExpr._from_mvar_times_mvar(x, object()),
    lambda x: MQuadExpr._from_quadfun(object(), np.eye(3), x, None, None, None),
    lambda x: MQuadExpr._from_quadfun(x, object(), x, None, None, None),
    lambda x: MQuadExpr._from_quadfun(x, np.eye(3), object(), None, None, None),
])
def test_builders_raise_the_missing_attribute(x3, call):
    with pytest.raises(AttributeError, match="shape"):
        call(x3)


# ---- assignment through an Ellipsis ----

ELLIPSIS = [
    (Ellipsis, 5.0, [5.0, 5.0, 5.0]),
    (Ellipsis, np.array([1.0, 2.0, 3.0]), [1.0, 2.0, 3.0]),
    ((Ellipsis,), 2.0, [2.0, 2.0, 2.0]),
    ((0, Ellipsis), 4.0, [4.0, 0.0, 0.0]),
    ((Ellipsis, 1), 4.0, [0.0, 4.0, 0.0]),
]


@pytest.mark.parametrize("key, val, expected", ELLIPSIS)
@pytest.mark.parametrize("kind", ["linear", "quadratic", "nonlinear"])
def test_ellipsis_keys_assign(solved, key, val, expected, kind):
    f, x = solved
    x = x[:3]
    e = {"linear": lambda: x + 0.0, "quadratic": lambda: x * x, "nonlinear": lambda: x ** 3}[kind]()
    e[key] = val
    want = {"linear": f.values[:3], "quadratic": f.values[:3] ** 2, "nonlinear": f.values[:3] ** 3}[kind].copy()
    want[np.arange(3)[key]] = np.broadcast_to(val, want[np.arange(3)[key]].shape)
    np.testing.assert_allclose(value(e), want)


def test_ellipsis_assigns_variables_and_rows(solved):
    f, x = solved
    e = x[:3] + 0.0
    e[...] = x[3:]
    np.testing.assert_allclose(e.getValue(), f.values[3:])
    X = f.mvar(np.arange(6).reshape(2, 3))
    e = X + 1.0
    e[0, ...] = x[:3]
    np.testing.assert_allclose(e.getValue(), [f.values[:3], f.values[3:] + 1.0])


# ---- ints beyond 64 bits, right sides that cannot be subtracted ----

@pytest.mark.parametrize("big", [2 ** 63, 2 ** 64, -(2 ** 63) - 1])
@pytest.mark.parametrize("build, const", [
    (lambda x, big: (2 * x + 1) == big, lambda big: 1.0 - big),
    (lambda x, big: (x * x) >= big, lambda big: -float(big)),
    (lambda x, big: big >= 2 * x, lambda big: -float(big)),
    (lambda x, big: x <= big, lambda big: -float(big)),
])
def test_comparisons_with_large_ints(x3, big, build, const):
    t = build(x3, big)
    # The array side holds the whole constraint, as with any other number.
    assert t._rhs == 0.0
    lin = t._lhs._ndle if isinstance(t._lhs, MQuadExpr) else t._lhs
    np.testing.assert_allclose(lin.getConstant(), np.full(3, const(big)))


@pytest.mark.parametrize("rhs", [[0.4, 0.4, 0.4], None, "a"])
@pytest.mark.parametrize("lhs", [lambda x: x ** 3, lambda x: x + 1.0, lambda x: x * x, lambda x: x])
def test_constraints_refuse_right_sides_the_array_cannot_subtract(mx, lhs, rhs):
    # Such a right side was dropped (x + 1 >= [0.4, ...] added x + 1 >= 0)
    # or met a bare AssertionError.
    m, x = mx
    with pytest.raises(TypeError, match="unsupported operand"):
        m.addConstr(lhs(x) >= rhs)
    m.update()
    assert (m.NumConstrs, m.NumQConstrs) == (0, 0)


# ---- error texts and keywords ----

def test_from_mvar_compact_takes_fromobj(x3):
    e = MLinExpr._from_mvar_compact(fromobj=x3)
    assert e._is_compact and e.shape == (3,)


def test_compact_builder_returns_the_class_called_through():
    class Sub(MLinExpr):
        pass

    e = Sub._from_compact_affine_expr(b=np.ones(2))
    assert type(e) is Sub and e._is_compact
    np.testing.assert_array_equal(e.getConstant(), [1.0, 1.0])


def test_tuple_of_parts_refuses_appending(x3):
    e = MLinExpr(matmulparts=(), b=np.zeros(3))
    with pytest.raises(AttributeError, match="append"):
        e += x3


@pytest.mark.parametrize("call", [
    lambda m, x: m.addMVar(2 ** 70),
    lambda m, x: m.addMVar((2 ** 70,)),
    lambda m, x: m.addMVar((2 ** 16, 2 ** 16)),
    lambda m, x: m.setMObjective(None, np.ones(3), 0.0, None, None, x, sense=2 ** 40),
])
def test_int_overflow_text(call):
    m = Model()
    x = m.addMVar(3)
    m.update()
    with pytest.raises(OverflowError, match="^value too large to convert to int$"):
        call(m, x)
    m.dispose()
