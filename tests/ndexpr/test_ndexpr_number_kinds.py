"""Numbers of every kind as operands of the array classes: Python and NumPy
numbers, 0-d arrays, Fraction, Decimal and text that float() reads as a
number. Each operator, its reversed and in-place forms and the comparisons
treat them all as the float they stand for; values are checked against
NumPy on variables fixed by their bounds."""

import decimal
import fractions
import operator

import numpy as np
import pytest

from ruzadeze import _ndexpr
from ruzadeze._model import Model

X0 = np.array([1.5, -2.0, 4.0])

NUMBERS = {
    "int": 3,
    "float": 2.5,
    "bool": True,
    "np.float32": np.float32(2.5),
    "np.int64": np.int64(-3),
    "0-d array": np.array(2.5),
    "Fraction": fractions.Fraction(5, 2),
    "Decimal": decimal.Decimal("-1.25"),
    "str": "3",
    "bytes": b"-1.5",
    "blank-padded str": " 2.5 ",
}
TEXTS = ("str", "bytes", "blank-padded str")

# Each array class built from the fixed 3-vector x, its value on X0, and its
# constant (what a comparison moves to the right side).
EXPRS = {
    "MVar": (lambda x: x, lambda X: X, 0.0),
    "MLinExpr": (lambda x: 2.0 * x + 1.0, lambda X: 2.0 * X + 1.0, 1.0),
    "MLinExpr full": (lambda x: _ndexpr.MLinExpr._from_mvar(x, force_full=True) + 1.0, lambda X: X + 1.0, 1.0),
    "MQuadExpr": (lambda x: x * x - 2.0 * x + 0.5, lambda X: X * X - 2.0 * X + 0.5, 0.5),
}

# The operation on an expression e and a number n, and the same on the
# NumPy value of e and float(n).
OPS = {
    "e + n": operator.add,
    "n + e": lambda e, n: n + e,
    "e - n": operator.sub,
    "n - e": lambda e, n: n - e,
    "e * n": operator.mul,
    "n * e": lambda e, n: n * e,
    "e += n": operator.iadd,
    "e -= n": operator.isub,
    "e *= n": operator.imul,
}

# The full form of MLinExpr, and MQuadExpr's in-place product, read a number
# with the number protocol, which refuses text (TypeError); subtracting text
# from an expression, or comparing with it, negates it as a float first.
TEXT_REFUSED = {("MLinExpr full", op) for op in ("e + n", "n + e", "n - e", "e += n", "e *= n")}
TEXT_REFUSED.add(("MQuadExpr", "e *= n"))


@pytest.fixture(scope="module")
def fixed_x():
    m = Model()
    m.setParam("OutputFlag", 0)
    x = m.addMVar(3, lb=X0, ub=X0, name="x")
    m.update()
    yield m, x
    m.dispose()


@pytest.mark.parametrize("op", list(OPS))
@pytest.mark.parametrize("number", list(NUMBERS))
def test_operators_take_numbers_of_every_kind(fixed_x, number, op):
    m, x = fixed_x
    n, c = NUMBERS[number], float(NUMBERS[number])
    names = [name for name in EXPRS if number not in TEXTS or (name, op) not in TEXT_REFUSED]
    results = {name: OPS[op](EXPRS[name][0](x), n) for name in names}
    m.optimize()
    for name in names:
        want = OPS[op](EXPRS[name][1](X0.copy()), c)
        np.testing.assert_allclose(results[name].getValue(), want, err_msg=name)


@pytest.mark.parametrize("number", [k for k in NUMBERS if k not in TEXTS])
def test_item_assignment_takes_numbers_of_every_kind(fixed_x, number):
    m, x = fixed_x
    n = NUMBERS[number]
    exprs = {name: build(x) for name, (build, _, _) in EXPRS.items() if name != "MVar"}
    for e in exprs.values():
        e[1] = n
    m.optimize()
    for name, e in exprs.items():
        want = EXPRS[name][1](X0.copy())
        want[1] = float(n)
        np.testing.assert_allclose(e.getValue(), want, err_msg=name)


# The comparison and the sense of the constraint it makes (c - constant on the right).
COMPARISONS = {
    "e <= n": (operator.le, "<"),
    "e >= n": (operator.ge, ">"),
    "e == n": (operator.eq, "="),
    "n <= e": (lambda e, n: n <= e, ">"),
    "n >= e": (lambda e, n: n >= e, "<"),
    "n == e": (lambda e, n: n == e, "="),
}


@pytest.mark.parametrize("comparison", list(COMPARISONS))
@pytest.mark.parametrize("number", list(NUMBERS))
@pytest.mark.parametrize("expr", list(EXPRS))
def test_comparisons_with_numbers_of_every_kind(expr, number, comparison):
    build, _, const = EXPRS[expr]
    compare, sense = COMPARISONS[comparison]
    n = NUMBERS[number]
    m = Model()
    try:
        m.setParam("OutputFlag", 0)
        x = m.addMVar(3, lb=X0, ub=X0, name="x")
        rows = m.addConstr(compare(build(x), n))
        m.update()
        quad = expr == "MQuadExpr"
        rhs, senses = (rows.QCRHS, rows.QCSense) if quad else (rows.RHS, rows.Sense)
        np.testing.assert_allclose(rhs, np.full(3, float(n) - const))
        assert senses.tolist() == [sense] * 3
    finally:
        m.dispose()
