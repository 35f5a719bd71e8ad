"""NumPy's functions and ufuncs on the expression-like array classes: the
ones that mean an operation of the classes give what the same function gives
on the numbers (checked at fixed variable values against NumPy), any other
is refused with a TypeError instead of working cell by cell."""

import numpy as np
import pytest

from ruzadeze import _ndexpr
from ruzadeze._model import Model

MVar = _ndexpr.MVar
MLinExpr = _ndexpr.MLinExpr
MQuadExpr = _ndexpr.MQuadExpr
MNLExpr = _ndexpr.MNLExpr

VALUES = np.array([1.5, -2.0, 0.5, 3.0])
A = np.array([[1.0, 2.0, 0.0, -1.0], [0.5, 0.0, 3.0, 1.0]])


@pytest.fixture(scope="module")
def fixed():
    """Four variables fixed by their bounds to VALUES, solved once."""
    m = Model()
    m.params.OutputFlag = 0
    x = m.addMVar(4, lb=VALUES, ub=VALUES)
    m.optimize()
    yield m, x
    m.dispose()


def value(e):
    return np.asarray(e.X if isinstance(e, MVar) else e.getValue(), dtype=float)


# (operation on the array objects, the same operation on the numbers)
CASES = {
    "dot(A, x)": (lambda x: np.dot(A, x), lambda v: np.dot(A, v)),
    "dot(x, A.T)": (lambda x: np.dot(x, A.T), lambda v: np.dot(v, A.T)),
    "dot(c, x)": (lambda x: np.dot(A[0], x), lambda v: np.dot(A[0], v)),
    "dot(list, x)": (lambda x: np.dot(A.tolist(), x), lambda v: np.dot(A, v)),
    "dot(2, x)": (lambda x: np.dot(2.0, x), lambda v: np.dot(2.0, v)),
    "dot(A, lin)": (lambda x: np.dot(A, 2 * x + 1), lambda v: np.dot(A, 2 * v + 1)),
    "dot(A, quad)": (lambda x: np.dot(A, x * x), lambda v: np.dot(A, v * v)),
    "inner(c, x)": (lambda x: np.inner(A[1], x), lambda v: np.inner(A[1], v)),
    "inner(A, x)": (lambda x: np.inner(A, x), lambda v: np.inner(A, v)),
    "matmul operator": (lambda x: A @ x, lambda v: A @ v),
    "sum(x)": (lambda x: np.sum(x), lambda v: np.sum(v)),
    "sum(lin, 0)": (lambda x: np.sum(A * x, 0), lambda v: np.sum(A * v, 0)),
    "sum(lin, axis=1)": (lambda x: np.sum(A * x, axis=1), lambda v: np.sum(A * v, axis=1)),
    "sum(quad)": (lambda x: np.sum(x * x), lambda v: np.sum(v * v)),
    "concatenate": (lambda x: np.concatenate([x, 2 * x[:2], np.ones(1)]),
                    lambda v: np.concatenate([v, 2 * v[:2], np.ones(1)])),
    "concatenate axis=1": (lambda x: np.concatenate([A * x, A], axis=1),
                           lambda v: np.concatenate([A * v, A], axis=1)),
    "stack axis=1": (lambda x: np.stack([x, x + 1], axis=1), lambda v: np.stack([v, v + 1], axis=1)),
    "vstack": (lambda x: np.vstack([x, x * x]), lambda v: np.vstack([v, v * v])),
    "hstack": (lambda x: np.hstack((x[:1], x)), lambda v: np.hstack((v[:1], v))),
    # operators with NumPy objects on the left go to the reflected ones
    "ndarray + x": (lambda x: A + x, lambda v: A + v),
    "masked * x": (lambda x: np.ma.array(A) * x, lambda v: A * v),
    "float64 - x": (lambda x: np.float64(2.0) - x, lambda v: 2.0 - v),
}


@pytest.mark.parametrize("name", list(CASES))
def test_numpy_functions_match_the_numbers(fixed, name):
    _, x = fixed
    op, expect = CASES[name]
    got = op(x)
    assert isinstance(got, (MVar, MLinExpr, MQuadExpr)), type(got)
    want = expect(VALUES)
    assert got.shape == want.shape
    np.testing.assert_allclose(value(got), want, rtol=1e-12, atol=1e-12)


def test_one_constraint_from_a_dot_sum(fixed):
    m, x = fixed
    before = m.NumConstrs
    c = m.addConstr(np.dot(A, x).sum() <= 100)
    m.update()
    assert m.NumConstrs == before + 1 and c.shape == ()
    m.remove(c)
    m.update()


def test_dot_beyond_two_dimensions_is_refused(fixed):
    _, x = fixed
    with pytest.raises(TypeError, match=r"numpy\.dot is not supported on MLinExpr operands \(for these numbers"):
        np.dot(np.ones((3, 2, 2)), A * x)


def test_shape_queries(fixed):
    _, x = fixed
    e = A * x
    assert np.shape(e) == (2, 4) and np.ndim(e) == 2 and np.size(e) == 8
    assert np.shape(x.nl) == (4,)


def nl(x):
    return x.nl


REFUSED = [
    ("tensordot", lambda x: np.tensordot(A, x, axes=1)),
    ("where", lambda x: np.where(VALUES > 0, x, 0.0)),
    ("outer", lambda x: np.outer(VALUES, x)),
    ("mean", lambda x: np.mean(x)),
    ("sum", lambda x: np.sum(x, keepdims=True)),
    ("sum", lambda x: np.sum(x, out=np.zeros(()))),
    ("concatenate", lambda x: np.concatenate([x, x], dtype=float)),
]


@pytest.mark.parametrize("make", [lambda x: x, lambda x: 2 * x + 1, lambda x: x * x, nl],
                         ids=["MVar", "MLinExpr", "MQuadExpr", "MNLExpr"])
@pytest.mark.parametrize("name,call", REFUSED, ids=[f"{n}{i}" for i, (n, _) in enumerate(REFUSED)])
def test_other_functions_are_refused_by_name(fixed, make, name, call):
    _, x = fixed
    e = make(x)
    with pytest.raises(TypeError, match=rf"numpy\.{name} is not supported on {type(e).__name__} operands"):
        call(e)


AXIS_FAULTS = [(0, 0), (1, 1), (0, -2), (-1, 1), True, np.True_, [0], (0, True), 1.0]


@pytest.mark.parametrize("make", [lambda x: x, lambda x: 2 * x + 1, lambda x: x * x, nl],
                         ids=["MVar", "MLinExpr", "MQuadExpr", "MNLExpr"])
@pytest.mark.parametrize("axis", AXIS_FAULTS, ids=repr)
def test_sum_refuses_the_axes_numpy_refuses(fixed, make, axis):
    """An axis named twice (also counted from the end), a bool and a list
    are refused with the exception NumPy raises for the same axis."""
    _, x = fixed
    e = make(x.reshape(2, 2))
    with pytest.raises(Exception) as expected:
        np.sum(A[:, :2], axis=axis)
    for call in (lambda: np.sum(e, axis=axis), lambda: e.sum(axis=axis)):
        with pytest.raises(expected.type) as got:
            call()
        if expected.type is ValueError:
            assert str(got.value) == str(expected.value)
        else:
            assert str(got.value).startswith("axis must be an integer or a tuple of integers, not ")


def _iadd(a, e):
    a += e


@pytest.mark.parametrize("call", [
    lambda A, e: np.matmul(A, e),
    lambda A, e: np.add(A, e),
    lambda A, e: np.multiply(e, A),
    lambda A, e: np.add.reduce(e),
    lambda A, e: _iadd(A.copy(), e),
])
@pytest.mark.parametrize("make", [lambda x: x, lambda x: 2 * x + 1, lambda x: x * x, nl],
                         ids=["MVar", "MLinExpr", "MQuadExpr", "MNLExpr"])
def test_ufuncs_called_directly_are_refused(fixed, make, call):
    _, x = fixed
    e = make(x)
    with pytest.raises(TypeError, match="does not support ufuncs"):
        call(A.T @ A, e)
