"""Nonlinear expressions of ruzadeze._core: expression trees, their array
form, NLExpr arithmetic, general expressions, constraint temporaries over
array expressions, Column and tupledict."""

import ctypes
import types

import numpy as np
import pytest

from ruzadeze._core import (Column, GenExpr, LinExpr, NLExpr, QuadExpr, TempConstr, Var, _ExprTree,
                            tupledict)
from ruzadeze._ztr import ZTR

from support.capi import capsule_name, capsule_pointer, run_fresh



@pytest.fixture
def xs():
    return [Var(None, i) for i in range(3)]


def const(v):
    return _ExprTree._from_constant(v)


def shape(tree):
    """Nested (opcode, children...) form of a tree, leaves as their value."""
    if tree.opcode in (ZTR.OPCODE_CONSTANT, ZTR.OPCODE_VARIABLE):
        return (tree.opcode, tree.children[0])
    return (tree.opcode, *[shape(c) for c in tree.children])


# ---- trees and their array form ----

def test_leaves_and_nodes(xs):
    x = xs[0]
    v, c = _ExprTree._from_var(x), const(np.float64(3))
    assert (v.opcode, v.children) == (ZTR.OPCODE_VARIABLE, (x,))
    assert (c.opcode, c.children) == (ZTR.OPCODE_CONSTANT, (3.0,)) and type(c.children[0]) is float
    m = _ExprTree._from_minus(v, c)
    assert m.opcode == ZTR.OPCODE_MINUS and m.children == (v, c)   # shared, not copied
    assert _ExprTree._from_plus().children == ()
    assert _ExprTree._from_plus(v, c, m).children == (v, c, m)
    assert _ExprTree._from_square(v).opcode == ZTR.OPCODE_SQUARE
    assert _ExprTree._from_uminus(v).children == (v,)
    for bad in (lambda: _ExprTree._from_minus(v, 1.0), lambda: _ExprTree._from_var(1.0),
                lambda: _ExprTree._from_plus(v, "x"), lambda: _ExprTree._from_constant("a")):
        with pytest.raises((TypeError, ValueError)):
            bad()
    with pytest.raises(TypeError):
        _ExprTree()
    with pytest.raises(AttributeError):
        m.opcode = 1


def test_array_form_round_trip(xs):
    x, y, _ = xs
    v = _ExprTree._from_var(x)
    tree = _ExprTree._from_plus(_ExprTree._from_multiply(const(2.0), v),
                                _ExprTree._from_pow(_ExprTree._from_var(y), const(3.0)), v)
    ops, data, parent = tree._to_array_repr()
    P, M, W, C, V = (ZTR.OPCODE_PLUS, ZTR.OPCODE_MULTIPLY, ZTR.OPCODE_POW, ZTR.OPCODE_CONSTANT,
                     ZTR.OPCODE_VARIABLE)
    assert ops == [P, M, C, V, W, V, C, V]
    assert parent == [-1, 0, 1, 1, 0, 4, 4, 0]
    assert data[2] == 2.0 and data[3] is x and data[5] is y and data[6] == 3.0 and data[7] is x
    back = NLExpr._from_array_repr(ops, data, parent)
    assert type(back) is NLExpr and shape(back._root) == shape(tree)
    assert NLExpr(tree)._to_array_repr() == (ops, data, parent)
    # any order of the nodes describes the same tree, children kept in position order
    back = NLExpr._from_array_repr([C, M, V], [4.0, -1.0, x], [1, -1, 1])
    assert shape(back._root) == (M, (C, 4.0), (V, x))


@pytest.mark.parametrize("ops, data, parent, exc", [
    ([], [], [], ValueError),
    ([0, 0], [1.0], [-1, 0], ValueError),            # lengths differ
    ([2, 0, 0], [0.0, 1.0, 2.0], [-1, -1, 0], ValueError),   # two roots
    ([2, 2, 0], [0.0, 0.0, 1.0], [1, 0, 0], ValueError),     # no root
    ([2, 2, 2, 0], [0.0] * 4, [-1, 2, 1, 0], ValueError),    # cycle beside the root
    ([2, 0], [0.0, 1.0], [-1, 5], ValueError),               # parent out of range
    ([0, 0], [1.0, 2.0], [-1, 0], ValueError),               # constant with a child
    ([1], [2.0], [-1], TypeError),                            # variable without a Var
    ([0], ["a"], [-1], ValueError),
    (["a"], [1.0], [-1], TypeError),
])
def test_array_form_errors(ops, data, parent, exc):
    with pytest.raises(exc):
        NLExpr._from_array_repr(ops, data, parent)


def test_deep_trees_do_not_exhaust_the_stack(xs):
    e = NLExpr._from_var(xs[0])
    for _ in range(200000):
        e = e + 1.0
    ops, data, parent = e._to_array_repr()
    assert len(ops) == 400001 and parent[:3] == [-1, 0, 1]
    back = NLExpr._from_array_repr(ops, data, parent)
    assert back._root.opcode == ZTR.OPCODE_PLUS
    del e, back                              # freeing a deep chain must not crash


def test_linear_and_quadratic_term_trees(xs):
    x, y, _ = xs
    V, C, M, S, P = (ZTR.OPCODE_VARIABLE, ZTR.OPCODE_CONSTANT, ZTR.OPCODE_MULTIPLY, ZTR.OPCODE_SQUARE,
                     ZTR.OPCODE_PLUS)
    le = x + 2 * y + 3
    assert [shape(t) for t in _ExprTree._linexpr_terms(le)] == [(V, x), (M, (C, 2.0), (V, y)), (C, 3.0)]
    q = 2 * x * y + y * y
    assert [shape(t) for t in _ExprTree._quadexpr_terms(q)] == [(M, (C, 2.0), (M, (V, x), (V, y))), (S, (V, y))]
    assert shape(_ExprTree._from_linexpr(LinExpr(x))) == (V, x)
    assert shape(_ExprTree._from_linexpr(LinExpr())) == (C, 0.0)
    assert shape(NLExpr._from_quadexpr(q + x)._root) == (P, (V, x), (M, (C, 2.0), (M, (V, x), (V, y))), (S, (V, y)))


@pytest.mark.parametrize("value, expected", [
    (2, (ZTR.OPCODE_CONSTANT, 2.0)),
    ("2.5", (ZTR.OPCODE_CONSTANT, 2.5)),
    (np.float32(1.5), (ZTR.OPCODE_CONSTANT, 1.5)),
])
def test_coerce_numbers(value, expected):
    assert shape(NLExpr._coerce_to_exprtree(value)) == expected


def test_coerce_expressions(xs):
    x = xs[0]
    nl = NLExpr._from_var(x)
    assert NLExpr._coerce_to_exprtree(nl) is nl._root
    assert shape(NLExpr._coerce_to_exprtree(x)) == (ZTR.OPCODE_VARIABLE, x)
    assert NLExpr._coerce_to_exprtree(x * x).opcode == ZTR.OPCODE_SQUARE
    with pytest.raises((TypeError, ValueError)):
        NLExpr._coerce_to_exprtree([1.0])


# ---- NLExpr ----

def test_nlexpr_root_copy_and_classes(xs):
    x = xs[0]
    nl = NLExpr._from_constant(1.0)
    assert isinstance(nl, GenExpr) and issubclass(NLExpr, GenExpr)
    c = nl.copy()
    c._root = _ExprTree._from_var(x)
    assert nl._root.opcode == ZTR.OPCODE_CONSTANT and c._root.opcode == ZTR.OPCODE_VARIABLE
    with pytest.raises(TypeError):
        nl._root = 1.0
    assert NLExpr._from_plus().__class__ is NLExpr and NLExpr._from_plus()._root.children == ()
    s = NLExpr._from_plus(nl, c)
    assert s._root.children == (nl._root, c._root)

    class Sub(NLExpr):
        pass

    assert type(Sub._from_var(x)) is Sub
    assert np.asarray(nl, dtype=object).shape == ()
    with pytest.raises(TypeError):
        len(nl)
    with pytest.raises(TypeError):
        hash(nl)


def test_nlexpr_arithmetic(xs):
    x, y, _ = xs
    V, C = ZTR.OPCODE_VARIABLE, ZTR.OPCODE_CONSTANT
    f = NLExpr._from_var(x)
    assert shape((f - 3)._root) == (ZTR.OPCODE_MINUS, (V, x), (C, 3.0))
    assert shape((3 - f)._root) == (ZTR.OPCODE_MINUS, (C, 3.0), (V, x))
    assert shape((f + y)._root) == (ZTR.OPCODE_PLUS, (V, x), (V, y))
    assert shape((2 * f)._root) == (ZTR.OPCODE_MULTIPLY, (C, 2.0), (V, x))
    assert shape((f / LinExpr(y))._root) == (ZTR.OPCODE_DIVIDE, (V, x), (V, y))
    assert shape((f ** 2)._root) == (ZTR.OPCODE_SQUARE, (V, x))
    assert shape((f ** 3)._root) == (ZTR.OPCODE_POW, (V, x), (C, 3.0))
    assert shape((2 ** f)._root) == (ZTR.OPCODE_POW, (C, 2.0), (V, x))
    assert shape((-f)._root) == (ZTR.OPCODE_UMINUS, (V, x))
    assert (f - 3)._root.children[0] is f._root
    for name in ("__add__", "__sub__", "__mul__", "__truediv__", "__pow__", "__radd__", "__rsub__"):
        assert getattr(f, name)(np.ones(2)) is NotImplemented
        assert getattr(f, name)("2") is NotImplemented
    t = f <= 1
    assert type(t) is TempConstr and t._lhs is f and t._rhs == 1
    t = x >= f
    assert t._rhs is f and t._sense == ZTR.GREATER_EQUAL


def test_nlexpr_display(smodel):
    x, y = Var(smodel.capsule, 0), Var(smodel.capsule, 1)
    f = (NLExpr._from_var(x) - 3) ** 2 / (-NLExpr._from_linexpr(2 * y + 1))
    assert str(f) == "((x - 3.0) ** 2 / -((2.0 * y) + 1.0))"
    assert repr(f) == f"<ruzadeze.NLExpr: {f}>"
    assert str(NLExpr._from_array_repr([ZTR.OPCODE_SIN, ZTR.OPCODE_VARIABLE], [-1.0, x], [-1, 0])) == "sin(x)"


def test_nlexpr_as_general_constraint(xs):
    calls = []

    class Model:
        def addGenConstrNL(self, var, expr, name=""):
            calls.append((var, expr, name))
            return "handle"

    f = NLExpr._from_var(xs[0])
    assert f._addAsConstr(Model(), xs[1], name="g") == "handle"
    assert calls == [(xs[1], f, "g")]
    with pytest.raises(NotImplementedError):
        GenExpr()._addAsConstr(Model(), xs[1])
    t = xs[1] == GenExpr()
    assert isinstance(t._rhs, GenExpr) and type(t._lhs) is LinExpr


# ---- constraint temporaries over array expressions ----

class FakeArray:
    """Stands in for an array expression class: subtraction is recorded."""

    def __init__(self, tag):
        self.tag = tag

    def __sub__(self, other):
        if other is None:
            return NotImplemented
        if other == "bad shape":
            raise ValueError("operands could not be broadcast together")
        return FakeArray((self.tag, "-", other))


# The private entry through which the array module hands its classes to
# _core: int (int kind, PyObject *cls), the kinds in the order of ARRAY_NAMES.
REGISTER_ARRAY = ctypes.PYFUNCTYPE(ctypes.c_int, ctypes.c_int, ctypes.py_object)
ARRAY_NAMES = ["MVar", "MLinExpr", "MQuadExpr", "MNLExpr"]


@pytest.fixture
def fake_ndexpr():
    """Hands stand-in array classes to _core in place of the real ones, and
    the real ones back afterwards."""
    from ruzadeze import _core, _ndexpr
    register = REGISTER_ARRAY(capsule_pointer(_core._capi["register_array"]))
    mod = types.SimpleNamespace(MVar=FakeVars, MLinExpr=FakeArray, MQuadExpr=FakeArray, MNLExpr=FakeArray)
    try:
        for kind, name in enumerate(ARRAY_NAMES):
            register(kind, getattr(mod, name))
        yield mod
    finally:
        for kind, name in enumerate(ARRAY_NAMES):
            register(kind, getattr(_ndexpr, name))


class FakeVars(FakeArray):
    pass


def test_array_left_side_holds_the_whole_constraint(fake_ndexpr):
    m = FakeArray("m")
    t = TempConstr(m, ZTR.LESS_EQUAL, 5)
    assert t._lhs.tag == ("m", "-", 5) and t._rhs == 0.0 and type(t._rhs) is float
    t = TempConstr(m, ZTR.EQUAL, 0)             # already the whole constraint
    assert t._lhs is m and t._rhs == 0.0 and type(t._rhs) is float
    v = FakeVars("v")
    t = TempConstr(v, ZTR.GREATER_EQUAL, 0)     # variables always become an expression
    assert t._lhs.tag == ("v", "-", 0) and t._rhs == 0.0
    t = TempConstr(m, ZTR.EQUAL, None)           # not subtractable: kept as given
    assert t._lhs is m and t._rhs is None
    with pytest.raises(ValueError, match="broadcast"):
        TempConstr(m, ZTR.EQUAL, "bad shape")
    plain = object()
    t = TempConstr(plain, ZTR.EQUAL, 5)
    assert t._lhs is plain and t._rhs == 5


@pytest.mark.parametrize("kind, cls", [(-1, FakeArray), (4, FakeArray), (0, FakeArray("not a class"))])
def test_array_registration_refuses_unknown_kinds_and_non_classes(kind, cls):
    from ruzadeze import _core
    register = REGISTER_ARRAY(capsule_pointer(_core._capi["register_array"]))
    with pytest.raises(TypeError, match="^an array class is a class of kind 0 to 3$"):
        register(kind, cls)
    assert capsule_name(_core._capi["register_array"]) == b"int (int, PyObject *)"
    assert "register_array" not in _core.__capi__


def test_arrays_are_known_once_the_array_module_is_loaded():
    out = run_fresh("""
        import sys
        import numpy as np
        from ruzadeze._core import TempConstr, Var
        plain = object()
        t = TempConstr(plain, "<", 5)
        print(t._lhs is plain, t._rhs, "ruzadeze._ndexpr" in sys.modules)
        from ruzadeze._ndexpr import MLinExpr, MVar
        mv = MVar(np.array([Var(None, 0), Var(None, 1)], dtype=object))
        t = TempConstr(mv, "<", 5)
        print(type(t._lhs) is MLinExpr, t._rhs, t._lhs.getConstant().tolist())
    """)
    assert out.splitlines() == ["True 5 False", "True 0.0 [-5.0, -5.0]"]


def test_real_array_comparison_folds_the_right_side(xs):
    from ruzadeze import _ndexpr as ndexpr
    mv = ndexpr.MVar(np.array([xs[0], xs[1]], dtype=object))
    try:
        mv - np.array([1.0, 2.0])
    except (AttributeError, NotImplementedError):
        pytest.skip("array arithmetic not available in this build")
    t = mv <= np.array([1.0, 2.0])
    assert isinstance(t._lhs, ndexpr.MLinExpr) and t._rhs == 0.0
    assert list(t._lhs.getConstant()) == [-1.0, -2.0]


# ---- Column and tupledict ----

def test_column(xs):
    c1, c2 = object(), object()
    col = Column([1, 2, 3], [c1, c2, c1])
    assert col.size() == 3 and col._coeffs == [1.0, 2.0, 3.0] and col._constrs == [c1, c2, c1]
    col._normalize()
    assert col._coeffs == [4.0, 2.0] and col._constrs == [c1, c2]
    col.addTerms(0.5, c2)
    assert col.getCoeff(2) == 0.5 and col.getConstr(2) is c2
    col.remove(c2)
    assert col._constrs == [c1]
    assert Column().size() == 0 and Column(2.0, c1)._coeffs == [2.0]
    with pytest.raises(ValueError):
        Column([1.0], [c1, c2])
    with pytest.raises(TypeError):
        Column([1.0])


def test_tupledict():
    td = tupledict([((1, 2), "a"), ((0, 1), "b"), ((1, 2), "c")])
    assert isinstance(td, dict) and len(td) == 2 and td[1, 2] == "c"
    td.setord([(0, 1), (1, 2)])
    assert list(td) == [(0, 1), (1, 2)] and td[0, 1] == "b"
    td.setord([(9, 9)])
    assert list(td) == [(0, 1), (1, 2)]
    assert tupledict() == {} and tupledict({"k": 1}) == {"k": 1}
