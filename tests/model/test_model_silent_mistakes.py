"""Mistakes a new user makes that once built a wrong model without a word,
each now refused with a clear error and the model left as it was: `!=`
between expressions, a bool given as a constraint, infinite coefficients and
bounds, a variable of another model on any road, and a shape that converts
to two sizes. Also the text form of a constraint array after its model is
freed."""

import numpy as np
import pytest
import scipy.sparse as sp

from ruzadeze import _core, _ndexpr
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model
from ruzadeze._ztr import ZTR
from support.model import intattr, set_updatemode

MLinExpr = _ndexpr.MLinExpr
INVALID = ZTR.ERROR_INVALID_ARGUMENT
NOT_IN_MODEL = ZTR.ERROR_NOT_IN_MODEL


def quad_term(c, x, y):
    q = _core.QuadExpr()
    q.addTerms(c, x, y)
    return q


def counts(m):
    m.update()
    return tuple(intattr(m, a) for a in ("NumVars", "NumConstrs", "NumQConstrs"))


@pytest.fixture
def vx(model):
    """(model, x, y, X): two variables and a vector of three, numbered."""
    x, y = model.addVar(name="x"), model.addVar(name="y")
    X = model.addMVar(3, name="X")
    model.update()
    return model, x, y, X


# ---- != between expressions ---------------------------------------------------

NOT_EQUAL = {
    "Var != number": lambda x, y: x != 3,
    "number != Var": lambda x, y: 3 != x,
    "Var != Var": lambda x, y: x != y,
    "LinExpr != number": lambda x, y: x + 2 * y != 3,
    "QuadExpr != LinExpr": lambda x, y: x * y != x + 1,
    "NLExpr != number": lambda x, y: _core.NLExpr(_core._ExprTree._from_var(x)) != 1,
}


@pytest.mark.parametrize("name", list(NOT_EQUAL))
def test_not_equal_between_expressions_is_refused(vx, name):
    m, x, y, _ = vx
    before = counts(m)
    with pytest.raises(ZoltraError) as ei:
        m.addConstr(NOT_EQUAL[name](x, y))
    assert (ei.value.errno, ei.value.message) == (0, "Inequality constraints not supported")
    assert counts(m) == before


def test_not_equal_with_other_objects_compares_identity(vx):
    _, x, y, _ = vx
    assert (x != None) is True  # noqa: E711
    assert (x != "x") is True
    assert x in [y, x] and y not in [x]


@pytest.mark.parametrize("value", [5 <= 3, 3 <= 5, np.inf <= 1])
def test_a_decided_comparison_is_no_constraint(vx, value):
    m, *_ = vx
    before = counts(m)
    with pytest.raises(ZoltraError) as ei:
        m.addConstr(value)
    assert ei.value.errno == INVALID and "bool" in ei.value.message
    assert counts(m) == before
