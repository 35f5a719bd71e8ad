"""Indicator constraints: the three forms of the front door, the scalar adder
and the getter; the array forms are exercised where the array classes
allow."""

import re

import numpy as np
import pytest

from support.model import code_and_message as err, intattr
from ruzadeze._core import GenConstr, LinExpr
from ruzadeze._exception import ZoltraError
from ruzadeze._ztr import ZTR

LE, GE, EQ = ZTR.LESS_EQUAL, ZTR.GREATER_EQUAL, ZTR.EQUAL


@pytest.fixture
def xyz(md):
    v = [md.addVar(name=n) for n in "xyz"]
    v[2].VType = "B"
    md.update()
    return v


def row(le):
    """The terms of a LinExpr as (variable, coefficient) pairs, and its constant."""
    return [(le.getVar(i), le.getCoeff(i)) for i in range(le.size())], le.getConstant()


def read(md, g):
    md.update()
    b, v, le, s, r = md.getGenConstrIndicator(g)
    return b, v, row(le), s, r


def test_forms_send_the_same_row(md, xyz):
    x, y, z = xyz
    a = md.addGenConstrIndicator(z, 1, x + 2 <= 5)
    b = md.addGenConstrIndicator(z, 1, x + 2, LE, 5)
    c = md.addGenConstrIndicator(z, True, LinExpr(x) + 2, sense=LE, rhs=5.0)
    for g in (a, b, c):
        assert type(g) is GenConstr and g in md._genconstrs
        assert read(md, g) == (z, 1, ([(x, 1.0)], 0.0), "<", 3.0)
    got = md.getGenConstrIndicator(a)
    assert got[0] is z and got[2].getVar(0) is x
    assert [type(t) for t in got] == [type(z), int, LinExpr, str, float]


def test_tempconstr_with_both_sides(md, xyz):
    x, y, z = xyz
    g = md.addGenConstrIndicator(z, 0, 2 * x + 1 >= y - 3)
    assert read(md, g) == (z, 0, ([(x, 2.0), (y, -1.0)], 0.0), ">", -4.0)
    g = md.addGenConstrIndicator(z, 1, x + y == 2 * y, name="e")
    assert read(md, g) == (z, 1, ([(x, 1.0), (y, -1.0)], 0.0), "=", 0.0)
    assert md.getAttr("GenConstrName", [g]) == ["e"]


@pytest.mark.parametrize("truth, rhs", [(True, 0.0), (False, -1.0)])
def test_truth_value(md, xyz, truth, rhs):
    x, y, z = xyz
    g = md.addGenConstrIndicator(z, 1, truth)
    assert read(md, g) == (z, 1, ([], 0.0), "<", rhs)


def test_number_and_var_as_lhs(md, xyz):
    x, y, z = xyz
    g = md.addGenConstrIndicator(z, 1, 4, GE, 7)
    assert read(md, g) == (z, 1, ([], 0.0), ">", 3.0)
    g = md.addGenConstrIndicator(z, 1, y, EQ, 2)
    assert read(md, g) == (z, 1, ([(y, 1.0)], 0.0), "=", 2.0)


def test_row_is_compacted(md, xyz):
    x, y, z = xyz
    g = md.addGenConstrIndicator(z, 1, x + y + x - y, LE, 1)
    assert read(md, g)[2] == ([(x, 2.0)], 0.0)


@pytest.mark.parametrize("args, kwargs, text", [
    ((1, "T"), {"sense": LE}, "Additional sense argument provided for general constraint of indicator type"),
    ((1, "T"), {"sense": LE, "rhs": 1}, "Additional sense argument provided for general constraint of indicator type"),
    ((1, "T"), {"rhs": 1}, "Additional rhs argument provided for general constraint of indicator type"),
    ((1, np.True_), {}, "Invalid arguments for general constraint of indicator type"),
    ((1, np.array([True, False])), {}, "Invalid arguments for general constraint of indicator type"),
    ((1, "x"), {}, "Invalid arguments for general constraint of indicator type"),
    ((1, "x", LE), {}, "Invalid rhs argument for general constraint of indicator type"),
    ((1, "x"), {"rhs": 1}, "Invalid sense argument for general constraint of indicator type"),
    ((1, "x", "!", 1), {}, "Invalid sense argument for general constraint of indicator type"),
    ((1, "x", LE, "y"), {}, "Invalid rhs argument for general constraint of indicator type"),
    ((1, "q", LE, 1), {}, "Invalid lhs argument for general constraint of indicator type"),
    ((1, "x", np.array([LE]), 1), {}, "Invalid sense argument for general constraint of indicator type: one sense "
     "(ZTR.LESS_EQUAL, ZTR.GREATER_EQUAL or ZTR.EQUAL) for every element, not an array of senses"),
    ((1, "x", [LE, GE], 1), {}, "Invalid sense argument for general constraint of indicator type: one sense "
     "(ZTR.LESS_EQUAL, ZTR.GREATER_EQUAL or ZTR.EQUAL) for every element, not an array of senses"),
    ((1, "word", LE, 1), {}, "Invalid lhs argument for general constraint of indicator type"),
])
def test_front_door_errors(md, xyz, args, kwargs, text):
    x, y, z = xyz
    subst = {"T": x <= 1, "x": x, "y": y, "q": x * y}
    args = tuple(subst.get(a, a) if isinstance(a, str) and a in subst else a for a in args)
    with pytest.raises(ZoltraError) as e:
        md.addGenConstrIndicator(z, *args, **kwargs)
    assert err(e) == (ZTR.ERROR_INVALID_ARGUMENT, text)
    assert md._genconstrs == []


def test_binval_conversion(md, xyz):
    x, y, z = xyz
    assert read(md, md.addGenConstrIndicator(z, 1.0, x <= 1))[1] == 1
    assert read(md, md.addGenConstrIndicator(z, True, x <= 1))[1] == 1
    with pytest.raises(TypeError):
        md.addGenConstrIndicator(z, "1", x <= 1)
    with pytest.raises(OverflowError):
        md.addGenConstrIndicator(z, 2**40, x <= 1)
    with pytest.raises(ZoltraError) as e:
        md.addGenConstrIndicator(z, 2, x <= 1)   # the library judges the value
    assert e.value.errno != 0


@pytest.mark.parametrize("value, shown", [(0.5, "0.5"), (0.9, "0.9"), (np.float64(0.5), "0.5"),
                                          (-0.0001, "-0.0001"), (float("nan"), "nan"), (float("inf"), "inf")])
def test_binval_other_than_0_and_1_is_refused(md, xyz, value, shown):
    x, y, z = xyz
    b = md.addMVar(4, vtype="B")
    md.update()
    calls = [lambda: md.addGenConstrIndicator(z, value, x <= 1),
             lambda: md.addGenConstrIndicator(z, value, x, LE, 1.0),
             lambda: md.addGenConstrIndicator(b, np.array([1, 1, value, 0]), b <= 1)]
    for call in calls:
        with pytest.raises(ZoltraError) as e:
            call()
        assert err(e) == (ZTR.ERROR_INVALID_ARGUMENT, f"Indicator value must be 0 or 1, not {shown}")
    md.update()
    assert intattr(md, "NumGenConstrs") == 0
    # 0.0 and 1.0 are the values 0 and 1
    g = md.addGenConstrIndicator(b, np.array([1.0, 0.0, 1, 0]), b <= 1)
    assert [read(md, h)[1] for h in g.tolist()] == [1, 0, 1, 0]


INF = float("inf")


@pytest.mark.parametrize("add", [
    lambda md, x, y, z, b: md.addGenConstrIndicator(z, 1, x + INF * y <= 1),
    lambda md, x, y, z, b: md.addGenConstrIndicator(z, 1, -INF * y, GE, 1.0),
    lambda md, x, y, z, b: md.addGenConstrIndicator(b, 1, INF * b <= 1),
    lambda md, x, y, z, b: md.addGenConstrIndicator(b, 1, -INF * b + x, LE, 1.0),
], ids=["scalar", "scalar with sense", "array", "array with sense"])
def test_infinite_coefficient_is_refused_when_added(md, xyz, add):
    x, y, z = xyz
    b = md.addMVar(4, vtype="B")
    md.update()
    with pytest.raises(ZoltraError) as e, np.errstate(invalid="ignore"):
        add(md, x, y, z, b)
    code, text = err(e)
    assert code == ZTR.ERROR_INVALID_ARGUMENT and re.fullmatch(r"Invalid coefficient -?inf for Variable \d+", text)
    md.update()
    assert intattr(md, "NumGenConstrs") == 0


def test_variables_not_in_model(md, xyz, foreign_and_pending):
    x, y, z = xyz
    for bad in foreign_and_pending:
        for call in (lambda: md.addGenConstrIndicator(bad, 1, x <= 1),
                     lambda: md.addGenConstrIndicator(z, 1, x + bad <= 1)):
            with pytest.raises(ZoltraError) as e:
                call()
            assert err(e) == (ZTR.ERROR_NOT_IN_MODEL, "Variable not in model")
    assert md._genconstrs == []


def test_quadratic_row_passes_linexpr_error(md, xyz):
    x, y, z = xyz
    with pytest.raises(Exception) as e:
        md.addGenConstrIndicator(z, 1, x * y <= 1)
    assert not isinstance(e.value, ZoltraError) or e.value.errno != ZTR.ERROR_INVALID_ARGUMENT


def test_names(md, xyz):
    x, y, z = xyz
    gs = [md.addGenConstrIndicator(z, 1, x <= 1, name=n) for n in (None, "", "ä", b"b")]
    md.update()
    assert md.getAttr("GenConstrName", gs) == ["", "", "ä", "b"]
    with pytest.raises(ValueError):
        md.addGenConstrIndicator(z, 1, x <= 1, name="a\0")


def test_scalar_adder_directly(md, xyz):
    x, y, z = xyz
    g = md._addSingleGenConstrIndicator(z, 1, [x, y], [1, "2.5"], ">=x", "4", "s")
    assert read(md, g) == (z, 1, ([(x, 1.0), (y, 2.5)], 0.0), ">", 4.0)
    with pytest.raises(IndexError):
        md._addSingleGenConstrIndicator(z, 1, [x], [1], "", 4, "s")
    with pytest.raises(IndexError):
        md._addSingleGenConstrIndicator(z, 1, [x, y], [1], LE, 4, "s")
    with pytest.raises(AttributeError):
        md._addSingleGenConstrIndicator(z, 1, [], [], LE, 4, None)
    assert len(md._genconstrs) == 1


def test_addconstr_forwards_indicator(md, xyz):
    x, y, z = xyz
    g = md.addConstr((z == 1) >> (x + y <= 2), name="ind")
    assert type(g) is GenConstr
    assert read(md, g) == (z, 1, ([(x, 1.0), (y, 1.0)], 0.0), "<", 2.0)
    assert md.getAttr("GenConstrName", [g]) == ["ind"]


def test_getter_refusals(md, xyz):
    x, y, z = xyz
    g = md.addGenConstrIndicator(z, 1, x <= 1)
    with pytest.raises(ZoltraError) as e:
        md.getGenConstrIndicator(g)
    assert err(e) == (ZTR.ERROR_NOT_IN_MODEL, "General constraint not in model")
    a = md.addGenConstrAbs(y, x)
    md.update()
    with pytest.raises(ZoltraError):
        md.getGenConstrIndicator(a)
