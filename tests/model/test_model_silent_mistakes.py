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


# ---- infinite coefficients and bounds -----------------------------------------

INF = float("inf")

INFINITE = {
    "scalar": (lambda m, x, y, X: m.addConstr(INF * x + y <= 1), "Invalid coefficient inf for Variable 0"),
    "scalar range": (lambda m, x, y, X: m.addRange(x - INF * y, 0, 1), "Invalid coefficient -inf for Variable 1"),
    "addLConstr": (lambda m, x, y, X: m.addLConstr(INF * x, "<", 1), "Invalid coefficient inf for Variable 0"),
    "scalar quadratic, linear part": (lambda m, x, y, X: m.addConstr(x * x + INF * y <= 1),
                                      "Invalid coefficient inf for Variable 1"),
    "scalar quadratic term": (lambda m, x, y, X: m.addConstr(quad_term(-INF, x, y) <= 1),
                              "Invalid quadratic coefficient -inf"),
    "compact": (lambda m, x, y, X: m.addConstr(np.array([[1.0, INF, 1.0]]) @ X <= 1),
                "Invalid coefficient inf for Variable 3"),
    "full": (lambda m, x, y, X: m.addConstr(MLinExpr._from_mvar(X, force_full=True) + INF * x <= 1),
             "Invalid coefficient inf for Variable 0"),
    "addMConstr": (lambda m, x, y, X: m.addMConstr(sp.csr_matrix([[1.0, 0, 0], [0, -INF, 0]]), X, "<", [1, 1]),
                   "Invalid coefficient -inf for Variable 3"),
    "addMQConstr": (lambda m, x, y, X: m.addMQConstr(np.diag([1.0, INF, 1.0]), None, "<", 1.0, X, X),
                    "Invalid quadratic coefficient inf"),
    "x @ Q @ x": (lambda m, x, y, X: m.addConstr(X @ np.diag([1.0, 1.0, INF]) @ X <= 1),
                  "Invalid quadratic coefficient inf"),
    "addMVar lb": (lambda m, x, y, X: m.addMVar(2, lb=INF), "Invalid lower bound inf for variable 0"),
    "addMVar ub": (lambda m, x, y, X: m.addMVar(2, ub=[0.0, -INF]), "Invalid upper bound -inf for variable 1"),
    "addVar lb": (lambda m, x, y, X: m.addVar(lb=INF), "Invalid lower bound inf for variable 0"),
    "addVar obj": (lambda m, x, y, X: m.addVar(obj=-INF), "Invalid objective coefficient -inf for variable 0"),
}


@pytest.mark.parametrize("name", list(INFINITE))
def test_infinite_coefficients_are_refused_when_added(vx, name):
    m, x, y, X = vx
    add, message = INFINITE[name]
    before = counts(m)
    with pytest.raises(ZoltraError) as ei:
        add(m, x, y, X)
    expected = message
    if name == "addLConstr":
        # This adder answers every failure with its one fixed text; the
        # solver's text stays attached as the cause.
        expected = "Invalid argument to Model.addLConstr"
        assert ei.value.__context__.message == message
    assert ei.value.message == expected
    assert counts(m) == before


def set_obj_n(m, x):
    m.setObjectiveN(2.0 * x, 0)
    m.setObjectiveN(1.0 * x, 1)
    m.update()
    m.params.ObjNumber = 1
    x.ObjN = INF


# Setters reach the model past the adders' checks: each refuses the value
# when set, with the adders' text (an attribute's as an AttributeError),
# and leaves the model as it was.
INFINITE_SET = {
    "Var.Obj": (lambda m, x, c: setattr(x, "Obj", INF), "Invalid objective coefficient inf for variable 0"),
    "setAttr Obj": (lambda m, x, c: m.setAttr("Obj", [x], [-INF]), "Invalid objective coefficient -inf for variable 0"),
    "setAttr Obj, all": (lambda m, x, c: m.setAttr("Obj", [1.0, INF]), "Invalid objective coefficient inf for variable 1"),
    "ObjN": (lambda m, x, c: set_obj_n(m, x), "Invalid objective coefficient inf for variable 0"),
    "chgCoeff": (lambda m, x, c: m.chgCoeff(c, x, -INF), "Invalid coefficient -inf for Variable 0"),
}


@pytest.mark.parametrize("name", list(INFINITE_SET))
def test_infinite_values_are_refused_when_set(model, name):
    x, y = model.addVar(name="x", obj=2.0), model.addVar(name="y")
    c = model.addConstr(x + 3 * y <= 4)
    model.update()
    with pytest.raises((ZoltraError, AttributeError)) as ei:
        INFINITE_SET[name][0](model, x, c)
    assert getattr(ei.value, "message", str(ei.value)) == INFINITE_SET[name][1]
    if isinstance(ei.value, ZoltraError):
        assert ei.value.errno == INVALID
    model.update()
    assert [v.Obj for v in (x, y)] == [2.0, 0.0]
    assert model.getCoeff(c, x) == 1.0
    model.optimize()
    assert model.Status == ZTR.OPTIMAL and model.ObjVal == 0.0


def test_infinite_bounds_that_state_no_bound_still_pass(vx):
    m, *_ = vx
    v = m.addMVar(2, lb=-INF, ub=INF)
    m.update()
    assert np.all(v.LB <= -ZTR.INFINITY) and np.all(v.UB >= ZTR.INFINITY)


# ---- a variable of another model ------------------------------------------------

FOREIGN_ROADS = {
    "scalar": lambda m, x, X, z, Z: m.addConstr(x + z <= 1),
    "scalar quadratic": lambda m, x, X, z, Z: m.addConstr(x * z <= 1),
    "compact": lambda m, x, X, z, Z: m.addConstr(X + Z <= 1),
    "full": lambda m, x, X, z, Z: m.addConstr(MLinExpr._from_mvar(Z, force_full=True) <= 1),
    "full, foreign in a later element": lambda m, x, X, z, Z: m.addConstr(
        MLinExpr._from_mvar(X, force_full=True) + np.array([0, 0, 1]) * z <= 1),
    "x @ Q @ y": lambda m, x, X, z, Z: m.addConstr(X @ np.eye(3) @ Z <= 1),
    "addMConstr": lambda m, x, X, z, Z: m.addMConstr(np.eye(3), Z, "<", np.ones(3)),
}


@pytest.mark.parametrize("mode", [0, 1])
@pytest.mark.parametrize("road", list(FOREIGN_ROADS))
def test_foreign_variable_has_one_text_on_every_road(model, other, road, mode):
    set_updatemode(model, mode)
    x, X = model.addVar(), model.addMVar(3)
    z, Z = other.addVar(), other.addMVar(3)
    model.update()
    other.update()
    before = counts(model)
    with pytest.raises(ZoltraError) as ei:
        FOREIGN_ROADS[road](model, x, X, z, Z)
    assert (ei.value.errno, ei.value.message) == (NOT_IN_MODEL, "Variable not in model")
    assert counts(model) == before


# ---- addMVar converts its shape once --------------------------------------------


class TwoFaced:
    """A dimension that reads 2 as an index and 3 as an int."""

    def __index__(self):
        return 2

    def __int__(self):
        return 3


class Drifting:
    """A dimension that grows by one at each conversion."""

    def __init__(self):
        self.n = 1

    def __index__(self):
        self.n += 1
        return self.n


@pytest.mark.parametrize("make", [TwoFaced, Drifting], ids=["index and int differ", "changes per call"])
def test_addmvar_shape_is_converted_once(model, make):
    v = model.addMVar((make(), 2), name="v")
    after = model.addVar(name="after")
    model.update()
    assert v.shape == (2, 2)
    assert intattr(model, "NumVars") == 5
    assert after.VarName == "after" and after.index == 4
    assert [h.index for h in v.tolist()[1]] == [2, 3]


@pytest.mark.parametrize("shape, exc", [((2.0,), TypeError), ((2, -1), ValueError), ("3", TypeError)])
def test_addmvar_refused_shape_adds_nothing(model, shape, exc):
    with pytest.raises(exc):
        model.addMVar(shape)
    x = model.addVar(name="x")
    model.update()
    assert intattr(model, "NumVars") == 1 and x.index == 0


# ---- constraint arrays of a freed model ------------------------------------------


@pytest.mark.parametrize("free", ["dispose", "collect"])
def test_mconstr_repr_after_model_freed(free):
    m = Model()
    c = m.addConstr(m.addMVar(3) <= 1)
    assert repr(c) == "<MConstr (3,) *awaiting model update*>"
    m.update()
    assert repr(c) == "<MConstr (3,)>"
    if free == "dispose":
        m.dispose()
    else:
        del m
        import gc

        gc.collect()
    assert repr(c) == "<MConstr (3,)>"
