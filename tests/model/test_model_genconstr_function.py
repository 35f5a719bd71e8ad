"""Function constraints (Exp ... Tan), piecewise-linear and polynomial
constraints: adders, getters, their deprecation texts and their checks."""

import warnings

import numpy as np
import pytest

from support.model import code_and_message as err, intattr
from ruzadeze._core import GenConstr
from ruzadeze._exception import ZoltraError
from ruzadeze._ndexpr import MVar
from ruzadeze._ztr import ZTR

PLAIN = ["Exp", "Logistic", "Log", "Sin", "Cos", "Tan"]
WITH_A = ["ExpA", "LogA", "Pow"]
TYPES = {"Exp": ZTR.GENCONSTR_EXP, "Logistic": ZTR.GENCONSTR_LOGISTIC, "Log": ZTR.GENCONSTR_LOG,
         "Sin": ZTR.GENCONSTR_SIN, "Cos": ZTR.GENCONSTR_COS, "Tan": ZTR.GENCONSTR_TAN,
         "ExpA": ZTR.GENCONSTR_EXPA, "LogA": ZTR.GENCONSTR_LOGA, "Pow": ZTR.GENCONSTR_POW}


@pytest.fixture
def xy(md):
    v = [md.addVar(name=n) for n in "xy"]
    md.update()
    return v


def add_text(kind):
    return f"Model.addGenConstr{kind}() is deprecated. Please use Model.addNLConstr() instead."


def get_text(kind):
    return f"Model.getGenConstr{kind}() is deprecated. Please use Model.getNLConstrLHS() instead."


@pytest.mark.parametrize("kind", PLAIN + WITH_A)
def test_function_roundtrip(md, xy, kind):
    x, y = xy
    extra = (2,) if kind in WITH_A else ()
    with pytest.warns(DeprecationWarning) as w:
        g = getattr(md, "addGenConstr" + kind)(x, y, *extra, name="f", options="FuncPieces=3")
    assert [str(i.message) for i in w] == [add_text(kind)]
    assert type(g) is GenConstr and g.__cindex__() == -1 and md._genconstrs[-1] is g
    md.update()
    assert g.__cindex__() == 0
    with pytest.warns(DeprecationWarning) as w:
        got = getattr(md, "getGenConstr" + kind)(g)
    assert [str(i.message) for i in w] == [get_text(kind)]
    assert got[0] is x and got[1] is y
    if kind in WITH_A:
        assert got[2] == 2.0 and type(got[2]) is float
    else:
        assert len(got) == 2
    assert md.getAttr("GenConstrType", [g]) == [TYPES[kind]]
    assert md.getAttr("GenConstrName", [g]) == ["f"]


def test_function_argument_order(md, xy, foreign_and_pending):
    x, y = xy
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        # The warning comes before any argument is examined.
        with pytest.raises(DeprecationWarning):
            md.addGenConstrExp("junk", y)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with pytest.raises(TypeError) as e:
            md.addGenConstrExp("junk", y)
        assert str(e.value) == "junk is not a variable"
        for bad in foreign_and_pending:
            with pytest.raises(ZoltraError) as e:
                md.addGenConstrSin(x, bad)
            assert err(e) == (ZTR.ERROR_NOT_IN_MODEL, "Variable not in model")
        with pytest.raises(TypeError):
            md.addGenConstrExpA(x, y, "2")      # after both variables
        with pytest.raises(TypeError):
            md.addGenConstrExpA(x, "junk", "2")
        with pytest.raises(AttributeError):
            md.addGenConstrLog(x, y, options=5)
        with pytest.raises(TypeError):
            md.addGenConstrPow(x, y)            # `a` is required
        g = md.addGenConstrCos(MVar.fromlist([x]), y, name=None, options=None)
        for a in (float("nan"),):
            with pytest.raises(ZoltraError):    # unchecked here; the library refuses
                md.addGenConstrLogA(x, y, a)
    assert md._genconstrs == [g]


def test_function_getters(md, xy):
    x, y = xy
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        g = md.addGenConstrExp(x, y)
        with pytest.raises(ZoltraError) as e:
            md.getGenConstrExp(g)
        assert err(e) == (ZTR.ERROR_NOT_IN_MODEL, "General constraint not in model")
        md.update()
        with pytest.raises(ZoltraError) as e:
            md.getGenConstrLog(g)               # another kind: the library's code
        assert e.value.errno != 0
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(TypeError) as e:     # refused before the warning
            md.getGenConstrExp(x)
        assert str(e.value).endswith(" is not a general constraint")


def test_two_adds_number_consecutively(md, xy):
    x, y = xy
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        a = md.addGenConstrTan(x, y)
        b = md.addGenConstrLogistic(y, x)
    md.update()
    assert (a.__cindex__(), b.__cindex__()) == (0, 1)


# ---- Piecewise-linear ----------------------------------------------------------------


@pytest.mark.parametrize("xpts, ypts", [
    ([0, 1, 2], [1.5, 0, 3]),
    (np.array([0.0, 1.0, 2.0]), (1.5, 0.0, 3.0)),
    (range(3), np.array([1.5, 0, 3], dtype=np.float32)),
])
def test_pwl_roundtrip(md, xy, xpts, ypts):
    x, y = xy
    g = md.addGenConstrPWL(x, y, xpts, ypts, name="p")
    assert md._genconstrs[-1] is g
    md.update()
    got = md.getGenConstrPWL(g)
    assert got == (x, y, [0.0, 1.0, 2.0], [1.5, 0.0, 3.0])
    assert got[0] is x and got[1] is y


@pytest.mark.parametrize("xpts, ypts, code, text", [
    (None, None, ZTR.ERROR_INVALID_ARGUMENT, "xpts is None"),
    ([0, 1], None, ZTR.ERROR_INVALID_ARGUMENT, "ypts is None"),
    ([0, 1, 2], [0, 1], -1, "Arguments xpts and ypts must have the same length"),
    ([0], [1], ZTR.ERROR_INVALID_ARGUMENT, "Less than 2 points for PWL constraint"),
    ([], [], ZTR.ERROR_INVALID_ARGUMENT, "Less than 2 points for PWL constraint"),
])
def test_pwl_errors(md, xy, xpts, ypts, code, text):
    x, y = xy
    with pytest.raises(ZoltraError) as e:
        md.addGenConstrPWL(x, y, xpts, ypts)
    assert err(e) == (code, text)
    assert md._genconstrs == []


def test_pwl_entry_errors(md, xy):
    x, y = xy
    with pytest.raises(TypeError):
        md.addGenConstrPWL(x, y, [0, "1.0"], [0, 1])
    with pytest.raises(TypeError):
        md.addGenConstrPWL(x, y, 5, [0, 1])
    with pytest.raises(ZoltraError) as e:
        md.addGenConstrPWL(x, y, [2, 1], [0, 1])   # the library judges the order
    assert e.value.errno != 0
    assert md._genconstrs == []


INF = float("inf")


@pytest.mark.parametrize("add, text", [
    (lambda md, x, y: md.addGenConstrPWL(x, y, [0, 1, INF], [0, 1, 2]), "Invalid x value inf at point 2"),
    (lambda md, x, y: md.addGenConstrPWL(x, y, [-INF, 1, 2], [0, 1, 2]), "Invalid x value -inf at point 0"),
    (lambda md, x, y: md.addGenConstrPWL(x, y, [0, 1, 2], [0, INF, 2]), "Invalid y value inf at point 1"),
    (lambda md, x, y: md.addGenConstrPoly(x, y, [1, INF, 2]), "Invalid coefficient inf at position 1"),
    (lambda md, x, y: md.addGenConstrPoly(x, y, [-INF]), "Invalid coefficient -inf at position 0"),
], ids=["pwl x", "pwl -x", "pwl y", "poly", "poly constant"])
def test_infinite_points_and_coefficients_are_refused_when_added(md, xy, add, text):
    x, y = xy
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        with pytest.raises(ZoltraError) as e:
            add(md, x, y)
    assert err(e) == (ZTR.ERROR_INVALID_ARGUMENT, text)
    md.update()
    assert md._genconstrs == [] and intattr(md, "NumGenConstrs") == 0


def test_pwl_length_beyond_int_is_refused(md, xy):
    x, y = xy
    with pytest.raises(OverflowError):
        md.addGenConstrPWL(x, y, range(2**32 + 5), range(2**32 + 5))
    assert md._genconstrs == []


# ---- Polynomial ----------------------------------------------------------------------


def test_poly_roundtrip(md, xy):
    x, y = xy
    with pytest.warns(DeprecationWarning) as w:
        g = md.addGenConstrPoly(x, y, [2, 1.5, 0, 1], options=None)
    assert [str(i.message) for i in w] == [
        "Model.addGenConstrPoly() is deprecated. Please use Model.addNLConstr() instead."]
    md.update()
    with pytest.warns(DeprecationWarning) as w:
        got = md.getGenConstrPoly(g)
    assert [str(i.message) for i in w] == [
        "Model.getGenConstrPoly() is deprecated. Please use Model.getNLConstrLHS() instead."]
    assert got == (x, y, [2.0, 1.5, 0.0, 1.0])


def test_poly_errors(md, xy):
    x, y = xy
    with pytest.warns(DeprecationWarning), pytest.raises(ZoltraError) as e:
        md.addGenConstrPoly(x, y, [])
    assert err(e) == (-1, "Error: empty polynomial function")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(DeprecationWarning):
            md.addGenConstrPoly("junk", y, [1])
        with pytest.raises(TypeError):              # before the getter's warning
            md.getGenConstrPoly(None)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        g = md.addGenConstrPWL(x, y, [0, 1], [0, 1])
        md.update()
        with pytest.raises(ZoltraError):
            md.getGenConstrPoly(g)
        poly = md.addGenConstrPoly(x, y, [1])
        md.update()
        with pytest.raises(ZoltraError):
            md.getGenConstrPWL(poly)
    assert len(md._genconstrs) == 2


@pytest.mark.parametrize("call", [
    lambda md, x, y: md.addGenConstrExp(x, y, name="a\0b"),
    lambda md, x, y: md.addGenConstrPow(x, y, 2, options="FuncPieces=1\0x"),
    lambda md, x, y: md.addGenConstrPoly(x, y, [1, 2], options=b"a\0"),
    lambda md, x, y: md.addGenConstrPWL(x, y, [0, 1], [0, 1], name=b"p\0q"),
])
def test_embedded_nul_is_refused(md, xy, call):
    x, y = xy
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        with pytest.raises(ValueError) as e:
            call(md, x, y)
    assert str(e.value) == "embedded null byte"
    assert md._genconstrs == []
