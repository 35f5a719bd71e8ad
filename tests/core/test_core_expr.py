"""Scalar linear and quadratic expressions of ruzadeze._core: layout,
construction, arithmetic, in-place updates, comparisons and values."""

import ctypes
import math
import re

import numpy as np
import pytest

from ruzadeze._core import Column, LinExpr, QuadExpr, TempConstr, Var
from ruzadeze._ztr import ZTR

from support.solverlib import lib


@pytest.fixture
def xs():
    """Three detached variable handles; arithmetic needs no model."""
    return [Var(None, i) for i in range(3)]


def terms(le):
    return [(le.getCoeff(i), le.getVar(i)) for i in range(le.size())]


def qterms(qe):
    return [(qe.getCoeff(i), qe.getVar1(i), qe.getVar2(i)) for i in range(qe.size())]


# ---- layout ----

@pytest.mark.parametrize("cls, size", [(LinExpr, 48), (QuadExpr, 56)])
def test_layout_sizes_and_no_dict(cls, size):
    assert cls.__basicsize__ == size
    assert cls.__dictoffset__ == 0 and cls.__weakrefoffset__ == 0
    with pytest.raises(AttributeError):
        cls().extra = 1


@pytest.mark.parametrize("obj", [LinExpr(), QuadExpr()])
def test_expressions_are_single_objects_to_numpy(obj):
    assert np.asarray(obj, dtype=object).shape == ()
    with pytest.raises(TypeError):
        hash(obj)


# ---- construction ----

def test_linexpr_constructors(xs):
    x, y, _ = xs
    assert terms(LinExpr()) == [] and LinExpr().getConstant() == 0.0
    assert LinExpr(3).getConstant() == 3.0 and LinExpr(np.float64(2.5)).getConstant() == 2.5
    assert terms(LinExpr(x)) == [(1.0, x)]
    assert terms(LinExpr(2, x)) == [(2.0, x)]
    assert terms(LinExpr([1, 2], [x, y])) == [(1.0, x), (2.0, y)]
    assert terms(LinExpr(np.array([3.0, 4.0]), np.array([x, y], dtype=object))) == [(3.0, x), (4.0, y)]
    assert terms(LinExpr([(5, y), (6, x)])) == [(5.0, y), (6.0, x)]


@pytest.mark.parametrize("number, value", [
    ("2.5", 2.5), (" 7 ", 7.0), (b"1", 1.0), (bytearray(b"-3"), -3.0), ("inf", math.inf),
    (np.array(2.5), 2.5), (np.array(4), 4.0), (np.int32(3), 3.0),
])
def test_linexpr_takes_every_number_float_takes(number, value, xs):
    le = LinExpr(number)
    assert le.size() == 0 and le.getConstant() == value == float(number)
    # the operators keep refusing number texts
    with pytest.raises(TypeError):
        xs[0] + "2.5"


def test_linexpr_copies_own_their_lists(xs):
    x, y, _ = xs
    coeffs = [1.0, 2.0]
    a, b = LinExpr(coeffs, [x, y]), LinExpr(coeffs, [x, y])
    a.addTerms(3.0, x)
    assert b.size() == 2 and coeffs == [1.0, 2.0]
    c = LinExpr(a)
    c.addConstant(1.0)
    c.addTerms(1.0, y)
    assert a.size() == 3 and a.getConstant() == 0.0
    d = a.copy()
    d._mul(2.0)
    assert a.getCoeff(0) == 1.0 and d.getCoeff(0) == 2.0


@pytest.mark.parametrize("args, exc", [
    (("a",), TypeError),
    ((None,), TypeError),
    (([1.0], [1.0]), TypeError),            # a number where a Var belongs
    (([1.0, 2.0], []), ValueError),          # lengths differ
    (([(1.0,)],), TypeError),                # not a pair
    ((1, 2, 3), TypeError),
])
def test_linexpr_constructor_errors(args, exc, xs):
    with pytest.raises(exc):
        LinExpr(*args)


def test_quadexpr_constructors(xs):
    x, y, _ = xs
    q = QuadExpr(x * y + 2 * x + 1)
    assert qterms(q) == [(1.0, x, y)]
    assert terms(q.getLinExpr()) == [(2.0, x)] and q.getConstant() == 1.0
    copy = QuadExpr(q)
    copy.addTerms(1.0, x, x)
    copy.getLinExpr().addConstant(5)
    assert q.size() == 1 and q.getConstant() == 1.0
    assert QuadExpr(2).getConstant() == 2.0 and terms(QuadExpr(x).getLinExpr()) == [(1.0, x)]
    with pytest.raises(TypeError):
        QuadExpr("x")


# ---- arithmetic ----

def test_linear_arithmetic_reads_back(xs):
    x, y, z = xs
    e = x + 2 * y - z / 4 + 3
    assert type(e) is LinExpr
    assert terms(e) == [(1.0, x), (2.0, y), (-0.25, z)] and e.getConstant() == 3.0
    f = 2 * (e - 1) / 2 - x
    assert terms(f) == [(1.0, x), (2.0, y), (-0.25, z), (-1.0, x)] and f.getConstant() == 2.0
    assert terms(e) == [(1.0, x), (2.0, y), (-0.25, z)]  # operands unchanged
    n = -e
    assert terms(n)[1] == (-2.0, y) and n.getConstant() == -3.0
    assert terms(1 - x) == [(-1.0, x)] and (1 - x).getConstant() == 1.0
    assert terms(np.float64(-1.0) * x) == [(-1.0, x)]


def test_products_give_quadratic_expressions(xs):
    x, y, _ = xs
    q = (x + 1) * (2 * y - 3)
    assert type(q) is QuadExpr
    assert qterms(q) == [(2.0, x, y)]
    assert terms(q.getLinExpr()) == [(2.0, y), (-3.0, x)] and q.getConstant() == -3.0
    assert qterms(x ** 2) == [(1.0, x, x)] and qterms(x * y) == [(1.0, x, y)]
    assert qterms(LinExpr(x) * y) == [(1.0, x, y)] and qterms(y * LinExpr(x)) == [(1.0, y, x)]
    s = q + x * x - 1
    assert type(s) is QuadExpr and s.size() == 2 and s.getConstant() == -4.0
    assert qterms(-2 * (x * y)) == [(-2.0, x, y)] and qterms((x * y) / 2) == [(0.5, x, y)]
    assert q.size() == 1  # operands unchanged


@pytest.mark.parametrize("op", [
    lambda x, y: x * y * x,
    lambda x, y: (x * y) * (x * y),
    lambda x, y: x ** 3,
    lambda x, y: x / y,
    lambda x, y: 1 / x,
    lambda x, y: x + "a",
    lambda x, y: LinExpr(x) * [1],
    lambda x, y: pow(x, 2, 3),
])
def test_unsupported_operations_raise_type_error(op, xs):
    with pytest.raises(TypeError):
        op(xs[0], xs[1])


@pytest.mark.parametrize("left", [LinExpr(), QuadExpr()])
@pytest.mark.parametrize("other", ["a", [1.0], np.arange(2.0), object()])
def test_foreign_operands_give_not_implemented(left, other):
    for name in ("__add__", "__sub__", "__mul__", "__truediv__", "__radd__", "__rmul__"):
        assert getattr(left, name)(other) is NotImplemented


def test_numpy_arrays_decide_mixed_arithmetic(xs):
    x = xs[0]
    out = np.array([1.0, 2.0]) * x
    assert out.dtype == object and out.shape == (2,)
    assert terms(out[1]) == [(2.0, x)]
    assert (x + np.arange(3.0)).shape == (3,)


def test_division_by_zero(xs):
    with pytest.raises(ZeroDivisionError, match="float division by zero"):
        xs[0] / 0
    le = LinExpr(xs[0])
    with pytest.raises(ZeroDivisionError):
        le /= 0.0
    assert terms(le) == [(1.0, xs[0])]


# ---- in place ----

def test_in_place_updates_keep_identity(xs):
    x, y, _ = xs
    le = LinExpr(x)
    alias = le
    le += 2 * y
    le -= 1
    le *= 3
    le /= 3
    assert le is alias
    assert terms(le) == [(1.0, x), (2.0, y)] and le.getConstant() == -1.0
    le += le
    assert terms(le) == [(1.0, x), (2.0, y), (1.0, x), (2.0, y)] and le.getConstant() == -2.0
    le.add(x, -1.0)
    le.add(LinExpr(5), mult=2)
    assert le.size() == 5 and le.getConstant() == 8.0


def test_in_place_that_leaves_the_degree_gives_a_new_object(xs):
    x, y, _ = xs
    le = LinExpr(x)
    out = le
    out *= y
    assert type(out) is QuadExpr and out is not le and terms(le) == [(1.0, x)]
    q = QuadExpr()
    alias = q
    q += x * y
    q += x
    q *= 2
    q += q
    assert q is alias and qterms(q) == [(2.0, x, y), (2.0, x, y)]
    assert terms(q.getLinExpr()) == [(2.0, x), (2.0, x)]


# ---- methods ----

def test_linexpr_methods(xs):
    x, y, z = xs
    le = LinExpr([1.0, 2.0, 3.0], [x, y, x])
    le.addTerms([4.0], [z])
    le.addConstant(0.5)
    assert le.size() == 4 and le.getVar(3) is z and le.getCoeff(2) == 3.0
    le.remove(x)
    assert terms(le) == [(2.0, y), (4.0, z)]
    le.remove(0)
    assert terms(le) == [(4.0, z)]
    for bad in (1, -1):
        with pytest.raises(IndexError):
            le.getVar(bad)
    with pytest.raises(TypeError):
        le.getCoeff(0.0)
    le.clear()
    assert le.size() == 0 and le.getConstant() == 0.0


def test_normalize_merges_repeats_and_drops_zeros(xs):
    x, y, z = xs
    le = LinExpr([1.0, 2.0, 3.0, -2.0, 0.0], [x, y, x, y, z])
    le._normalize()
    assert terms(le) == [(4.0, x)]
    q = QuadExpr()
    q.addTerms([1.0, 2.0, 3.0, 1.0], [x, y, x, x], [y, x, x, z])
    q.getLinExpr().addTerms([1.0, 1.0], [y, y])
    q._normalize()
    assert qterms(q) == [(3.0, x, y), (3.0, x, x), (1.0, x, z)]
    assert terms(q.getLinExpr()) == [(2.0, y)]


def test_quadexpr_methods(xs):
    x, y, _ = xs
    q = QuadExpr()
    q.addTerms(2.0, x, y)
    q.addTerms([1.0], [y], [y])
    q.addTerms(3.0, x)                      # two arguments: a linear term
    q.add(LinExpr(4), 2.0)
    assert q.quadTerms() == [(2.0, x, y), (1.0, y, y)]
    lin = q.getLinExpr()
    assert lin is q.getLinExpr() and terms(lin) == [(3.0, x)] and q.getConstant() == 8.0
    q._mul(0.5)
    assert qterms(q) == [(1.0, x, y), (0.5, y, y)] and q.getConstant() == 4.0
    q.remove(0)
    assert qterms(q) == [(0.5, y, y)]
    c = q.copy()
    q.clear()
    assert q.size() == 0 and q.getConstant() == 0.0 and c.size() == 1 and lin.size() == 1


def test_term_lists_edited_from_outside(xs):
    """The array modules write the term lists directly: the methods must read
    them afresh and refuse a broken state instead of crashing."""
    x, y, _ = xs
    le = LinExpr(x)

    class Layout(ctypes.Structure):
        _fields_ = [("ob_refcnt", ctypes.c_ssize_t), ("ob_type", ctypes.c_void_p),
                    ("constant", ctypes.c_double), ("coeffs", ctypes.py_object),
                    ("vars", ctypes.py_object), ("pending", ctypes.py_object)]

    view = Layout.from_address(id(le))
    assert view.constant == 0.0 and view.coeffs == [1.0] and view.vars == [x] and view.pending is None
    view.coeffs.append(2)       # an int coefficient, parallel variable added below
    view.vars.append(y)
    view.constant = 4.0
    assert terms(le) == [(1.0, x), (2.0, y)] and le.getConstant() == 4.0
    view.coeffs.append(3.0)     # lists out of step
    with pytest.raises(ValueError):
        le.size()
    with pytest.raises(ValueError):
        le + 1
    view.coeffs.pop()
    assert (le + x).size() == 3
    view.coeffs[0] = np.float32(1.0)        # only float and int coefficients are read
    with pytest.raises(TypeError, match="float or int"):
        le.getCoeff(0)
    view.coeffs = [1.0, 2.0]
    view.vars = (x, y)                      # not a list
    with pytest.raises(TypeError):
        le._normalize()
    view.vars = [x, y]
    assert terms(le) == [(1.0, x), (2.0, y)]


# ---- comparisons ----

def test_comparison_builds_temporary(xs):
    x, y, _ = xs
    t = x + 2 * y <= 1
    assert type(t) is TempConstr and t._sense == ZTR.LESS_EQUAL and t._rhs == 1
    assert terms(t._lhs) == [(1.0, x), (2.0, y)]
    t = 1 <= x          # reflected: the expression stays on the left
    assert t._sense == ZTR.GREATER_EQUAL and type(t._lhs) is LinExpr and terms(t._lhs) == [(1.0, x)]
    t = x == y
    assert t._sense == ZTR.EQUAL and terms(t._lhs) == [(1.0, x)] and t._rhs is y
    q = x * y
    t = q >= x
    assert t._lhs is q and t._rhs is x and t._sense == ZTR.GREATER_EQUAL
    t = x + y == [1, 2]                  # bounds of a range
    assert t._rhs == [1, 2] and t._sense == ZTR.EQUAL
    assert (x + y <= [1, 2])._rhs == [1, 2]


@pytest.mark.parametrize("op", [
    lambda a: a < 1, lambda a: a > 1, lambda a: a <= "1", lambda a: a >= object(),
])
def test_other_comparisons_refused(op, xs):
    with pytest.raises(TypeError):
        op(LinExpr(xs[0]))


def test_implication_temporary(xs):
    x, y, _ = xs
    t = (x == 1) >> (x + y <= 2)
    assert t._sense == "I" and t._lhs._sense == ZTR.EQUAL and t._rhs._sense == ZTR.LESS_EQUAL


def test_tempconstr_constructor_keeps_scalar_sides(xs):
    le = LinExpr(xs[0])
    t = TempConstr(le, ZTR.EQUAL, 3)
    assert t._lhs is le and t._sense == "=" and t._rhs == 3
    with pytest.raises(AttributeError):
        t._lhs = None


# ---- values and display, on a real model ----

def test_values_and_display(smodel):
    x, y = Var(smodel.capsule, 0), Var(smodel.capsule, 1)
    le = x + 2 * y - 1
    q = 3 * x * y + le
    assert str(le) == "x + 2.0 y - 1.0" and repr(le) == "<ruzadeze.LinExpr: x + 2.0 y - 1.0>"
    assert (str(-x), str(LinExpr()), str(LinExpr(-2)), str(0.5 * x + 0)) == ("-x", "0.0", "-2.0", "0.5 x")
    assert str(q) == "x + 2.0 y - 1.0 + 3.0 x * y" and repr(q) == f"<ruzadeze.QuadExpr: {q}>"
    assert str(x ** 2 - y * x) == "x ^ 2 - y * x" and str(QuadExpr()) == "0.0"
    with pytest.raises(Exception) as expected:
        x.X                                 # no solution yet
    with pytest.raises(type(expected.value), match=re.escape(str(expected.value))):
        le.getValue()                       # the handle's error passes through
    assert LinExpr(2.5).getValue() == 2.5
    assert lib.ZTRoptimize(smodel.ptr) == 0
    xv, yv = x.X, y.X
    assert le.getValue() == pytest.approx(xv + 2 * yv - 1)
    assert q.getValue() == pytest.approx(3 * xv * yv + xv + 2 * yv - 1)


def test_variable_equality_is_identity_in_containers(xs):
    x, y, z = xs[:3]
    v = [x, y, z]
    assert v.index(z) == 2 and y in v and v.count(y) == 1
    v.remove(y)
    assert v[0] is x and v[1] is z
    assert bool(x == x) and not bool(x == y)


@pytest.mark.parametrize("make", [
    lambda x, y: 0 <= x + y,       # the first half of lb <= expr <= ub
    lambda x, y: x == 1,
    lambda x, y: 2 * x == y,
    lambda x, y: x + 0.0 * y == y,
    lambda x, y: x <= y,
])
def test_other_constraints_have_no_truth_value(make, xs):
    with pytest.raises(TypeError, match=r"^A constraint has no truth value \(for lb <= expr <= ub, use Model.addRange\)$"):
        bool(make(xs[0], xs[1]))


# ---- parallel coefficient and element lists --------------------------------


def quad_terms_of(cs, vs):
    q = QuadExpr()
    q.addTerms(cs, vs, list(vs))
    return q


@pytest.mark.parametrize("build, read", [
    (lambda cs, vs: LinExpr(cs, vs), lambda e, i: (e.getCoeff(i), e.getVar(i))),
    (lambda cs, vs: (lambda e: (e.addTerms(cs, vs), e)[1])(LinExpr()), lambda e, i: (e.getCoeff(i), e.getVar(i))),
    (lambda cs, vs: (lambda q: (q.addTerms(cs, vs), q.getLinExpr())[1])(QuadExpr()),
     lambda e, i: (e.getCoeff(i), e.getVar(i))),
    (quad_terms_of, lambda q, i: (q.getCoeff(i), q.getVar1(i))),
    (lambda cs, vs: Column(cs, vs), lambda c, i: (c.getCoeff(i), c.getConstr(i))),
], ids=["LinExpr", "LinExpr.addTerms", "QuadExpr.addTerms-linear", "QuadExpr.addTerms", "Column"])
def test_term_lists_changed_by_a_coefficient_are_read_as_given(build, read):
    xs = [Var(None, i) for i in range(3)]
    vs = list(xs)

    class Emptying:
        def __float__(self):
            vs.clear()
            cs.clear()
            return 4.0

    cs = [1.5, Emptying(), np.float64(2.5)]
    e = build(cs, vs)
    assert [read(e, i) for i in range(e.size())] == [(1.5, xs[0]), (4.0, xs[1]), (2.5, xs[2])]
