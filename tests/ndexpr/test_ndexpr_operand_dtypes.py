"""Constant array operands whose entries are not numbers: masked entries,
text, dates and times, object cells holding None or text. Each is refused by
every operator of every array class with a text naming the dtype, never read
as a parsed number, a count of time units, NaN or a fill value; arrays of
numbers in the same containers still compute as NumPy does."""

import numpy as np
import pytest

from ruzadeze import _ndexpr
from ruzadeze._model import Model
from support.model import intattr

MLinExpr = _ndexpr.MLinExpr


@pytest.fixture
def mx():
    m = Model()
    X = m.addMVar(3, name="X")
    m.update()
    yield m, X
    m.dispose()


MASKED = np.ma.array([5.0, 6.0, 7.0], mask=[0, 1, 0])

REFUSED = {
    "masked entry": (MASKED, ValueError, "a masked array with masked entries cannot be an operand of an expression"),
    "masked constant": (np.ma.masked, ValueError, "masked entries"),
    "text": (np.array(["1", "2e3", "3"]), TypeError, "dtype <U3 cannot be an operand of an expression"),
    "bytes": (np.array([b"1", b"2", b"3"]), TypeError, "dtype |S1"),
    "datetime": (np.array(["2020-01-01"] * 3, dtype="datetime64[D]"), TypeError, "dtype datetime64[D]"),
    "timedelta": (np.array([1, 2, 3], dtype="timedelta64[s]"), TypeError, "dtype timedelta64[s]"),
    "object with None": (np.array([1.0, None, 3.0], dtype=object), TypeError, "dtype object"),
    "object with text": (np.array([1.0, "2", 3.0], dtype=object), TypeError, "it holds text"),
}

# Each array class on the left and on the right of the operators that take
# constant arrays, and the constraint road, whose subtraction meets the
# right side.
OPERATIONS = {
    "MVar + c": lambda X, c: X + c,
    "c + MVar": lambda X, c: c + X,
    "MVar - c": lambda X, c: X - c,
    "MVar * c": lambda X, c: X * c,
    "MVar / c": lambda X, c: X / c,
    "compact + c": lambda X, c: (X + 1.0) + c,
    "c - compact": lambda X, c: c - (X + 1.0),
    "compact *= c": lambda X, c: _imul(X + 1.0, c),
    "full + c": lambda X, c: MLinExpr._from_mvar(X, force_full=True) + c,
    "quadratic - c": lambda X, c: X * X - c,
    "c * quadratic": lambda X, c: c * (X * X),
    "nonlinear + c": lambda X, c: X ** 3 + c,
}


def _imul(e, c):
    e *= c
    return e


@pytest.mark.parametrize("op", list(OPERATIONS))
@pytest.mark.parametrize("name", list(REFUSED))
def test_non_numeric_operands_are_refused(mx, name, op):
    _, X = mx
    c, exc, text = REFUSED[name]
    with pytest.raises(exc, match=text.replace("|", r"\|").replace("[", r"\[").replace("]", r"\]")):
        OPERATIONS[op](X, c)


@pytest.mark.parametrize("name", ["masked entry", "text", "object with None"])
@pytest.mark.parametrize("sense", ["<=", "=="])
def test_constraint_with_refused_right_side_adds_nothing(mx, name, sense):
    m, X = mx
    c, exc, _ = REFUSED[name]
    with pytest.raises(exc):
        m.addConstr(X <= c if sense == "<=" else X == c)
    m.update()
    assert intattr(m, "NumConstrs") == 0


@pytest.mark.parametrize("c", [
    np.ma.array([5.0, 6.0, 7.0], mask=[0, 0, 0]),
    np.ma.array([5.0, 6.0, 7.0]),
    np.array([5, 6, 7], dtype=object),
    np.array([5, 6, 7], dtype=np.uint16),
    np.array([True, False, True]),
], ids=["masked, nothing masked", "masked, no mask", "object numbers", "uint16", "bool"])
def test_numeric_operands_in_any_container_compute(mx, c):
    m, X = mx
    values = np.asarray(c, dtype=float)
    x = np.array([10.0, 20.0, 30.0])
    m.addConstr(X == x)
    rows = m.addConstr(X + 0.0 >= c)
    m.optimize()
    np.testing.assert_allclose((X + c).getValue(), x + values)
    np.testing.assert_allclose((c * X - c).getValue(), values * x - values)
    np.testing.assert_allclose(rows.RHS, values)
