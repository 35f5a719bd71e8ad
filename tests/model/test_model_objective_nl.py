"""Nonlinear objective of a model and the array form (opcode, data, parent) of
expression trees."""

import pytest

from ruzadeze._core import NLExpr
from ruzadeze._exception import ZoltraError
from ruzadeze._modelaid import _coerce_into_nlexpr
from ruzadeze._ztr import ZTR

V, C = ZTR.OPCODE_VARIABLE, ZTR.OPCODE_CONSTANT


@pytest.fixture
def xy(md):
    x = md.addVar(name="x")
    y = md.addVar(name="y")
    md.update()
    return x, y


def sin_of_sum(x, y):
    return [ZTR.OPCODE_SIN, ZTR.OPCODE_PLUS, V, V], [-1, -1, x, y], [-1, 0, 1, 1]


def test_arrays_roundtrip(md, xy):
    x, y = xy
    op, data, parent = sin_of_sum(x, y)
    assert md.setNLObjAdv(op, data, parent) is None
    md.update()
    got = md.getNLObjAdv()
    assert got == (op, [-1.0, -1.0, x, y], parent)
    assert got[1][2] is x and got[1][3] is y
    assert [type(v) for v in got[0] + got[2]] == [int] * 8
    # What the getter returns is valid input again.
    md.setNLObjAdv(*got)
    md.update()
    assert md.getNLObjAdv() == got


def test_no_nl_objective(md, xy):
    assert md.getNLObjAdv() == ([], [], [])
    assert md.getNLObj() is None
    assert md.delNLObj() is None


def test_set_get_delete(md, xy):
    x, y = xy
    md.setNLObj(x * y)
    md.update()
    nl = md.getNLObj()
    assert type(nl) is NLExpr
    assert sum(v is x for v in md.getNLObjAdv()[1]) == 1
    md.setNLObj(None)
    md.update()
    assert md.getNLObj() is None


@pytest.mark.parametrize("value", ["var", 2.5, "lin", "quad", "nl"])
def test_set_nl_obj_coerces(md, xy, value):
    x, y = xy
    arg = {"var": x, 2.5: 2.5, "lin": x + 2 * y, "quad": x * y + 1, "nl": _coerce_into_nlexpr(x)}[value]
    md.setNLObj(arg)
    md.update()
    assert md.getNLObj() is not None


def test_set_nl_obj_refuses(md, xy):
    with pytest.raises(ValueError) as e:
        md.setNLObj("abc")
    assert str(e.value) == "Could not convert abc to NLExpr"


@pytest.mark.parametrize("lengths", [(4, 4, 3), (4, 3, 4), (3, 4, 4)])
def test_inconsistent_lengths(md, xy, lengths):
    x, y = xy
    op, data, parent = sin_of_sum(x, y)
    with pytest.raises(ValueError) as e:
        md.setNLObjAdv(op[:lengths[0]], data[:lengths[1]], parent[:lengths[2]])
    assert str(e.value) == "Expression arrays have inconsistent length"


@pytest.mark.parametrize("position, entry, ok", [
    (2, 0, False),          # a column number at a variable node
    (2, "x", False),        # text at a variable node
    (3, 1.5, False),
])
def test_bad_variable_entries(md, xy, position, entry, ok):
    x, y = xy
    op, data, parent = sin_of_sum(x, y)
    data[position] = entry
    with pytest.raises(ValueError) as e:
        md.setNLObjAdv(op, data, parent)
    assert str(e.value) == f"unexpected entry in data[{position}]"


def test_variable_node_takes_one_element_array(md, xy):
    from ruzadeze._ndexpr import MVar
    x, y = xy
    md.setNLObjAdv([ZTR.OPCODE_SIN, V], [0, MVar.fromlist([y])], [-1, 0])
    md.update()
    assert md.getNLObjAdv()[1][1] is y
    with pytest.raises(ValueError):
        md.setNLObjAdv([ZTR.OPCODE_SIN, V], [0, MVar.fromlist([x, y])], [-1, 0])


def test_constant_node_entries(md, xy):
    x, _ = xy
    op, parent = [ZTR.OPCODE_PLUS, V, C], [-1, 0, 0]
    md.setNLObjAdv(op, [-1, x, "2.5"], parent)   # a numeric string is a number
    md.update()
    assert md.getNLObjAdv()[1][2] == 2.5
    for bad in ("two", x):
        with pytest.raises(ValueError) as e:
            md.setNLObjAdv(op, [-1, x, bad], parent)
        assert str(e.value) == "unexpected entry in data[2]"
    md.update()
    assert md.getNLObjAdv()[1][2] == 2.5          # refused arrays change nothing


def test_opcode_and_parent_conversion(md, xy):
    x, _ = xy
    md.setNLObjAdv([float(ZTR.OPCODE_UMINUS) + 0.7, V], [0, x], [-1.9, 0])  # floats truncate
    md.update()
    assert md.getNLObjAdv()[0] == [ZTR.OPCODE_UMINUS, V]
    assert md.getNLObjAdv()[2] == [-1, 0]
    with pytest.raises(TypeError):
        md.setNLObjAdv(["1", V], [0, x], [-1, 0])
    with pytest.raises(OverflowError):
        md.setNLObjAdv([ZTR.OPCODE_UMINUS, V], [0, x], [-1, 2**40])
    with pytest.raises(TypeError):
        md.setNLObjAdv(5, [0], [0])


def test_foreign_and_pending_variables(md, xy, foreign_and_pending):
    x, y = xy
    for bad in foreign_and_pending:
        op, data, parent = sin_of_sum(x, bad)
        with pytest.raises(ZoltraError) as e:
            md.setNLObjAdv(op, data, parent)
        assert (e.value.errno, e.value.message) == (ZTR.ERROR_NOT_IN_MODEL, "Variable not in model")
    md.update()
    assert md.getNLObj() is None


def test_library_refuses_bad_tree(md, xy):
    x, y = xy
    with pytest.raises(ZoltraError) as e:
        md.setNLObjAdv([ZTR.OPCODE_SIN, V], [-1, x], [-1, 5])   # parent out of range
    assert e.value.errno != 0


def test_empty_arrays_reach_library(md, xy):
    x, y = xy
    md.setNLObjAdv(*sin_of_sum(x, y))
    md.update()
    md.setNLObjAdv([], [], [])
    md.update()
    assert md.getNLObj() is None


def test_freed_model(xy, md):
    md.dispose()
    with pytest.raises(ZoltraError) as e:
        md.delNLObj()
    assert e.value.errno != 0
    with pytest.raises(ZoltraError):
        md.getNLObjAdv()
    with pytest.raises(ZoltraError):
        md.getNLObj()
