"""Element handles of ruzadeze._core: fields, index states and attribute
access by name through the library."""

import ctypes
import math

import pytest

from support import solverlib
from support.core import SolverModel
from ruzadeze._core import Constr, GenConstr, NLConstr, QConstr, SOS, Var
from ruzadeze._exception import ZoltraError

KINDS = [
    (Var, "_colno", 1),
    (Constr, "_rowno", 2),
    (SOS, "_sosno", 3),
    (QConstr, "_qconstrno", 4),
    (GenConstr, "_genconstrno", 5),
    (NLConstr, "_nlconstrno", 6),
]


@pytest.mark.parametrize("cls, field, enum", KINDS)
def test_fields(cls, field, enum):
    cap = object()
    h = cls(cap, 4)
    assert h._cmodel is cap and getattr(h, field) == 4 and h.__cindex__() == 4
    assert (h._typename, h._typeenum) == (cls.__name__, enum)
    assert (cls._typename, cls._typeenum) == (cls.__name__, enum)
    h._cmodel = None
    setattr(h, field, -1)
    assert h._cmodel is None and h.__cindex__() == -1
    with pytest.raises(TypeError):
        setattr(h, field, 1.5)
    with pytest.raises(AttributeError):
        h._typename = "x"
    with pytest.raises(AttributeError):
        h._nosuchfield
    assert cls(cmodel=None, index=2).__cindex__() == 2
    with pytest.raises(TypeError):
        cls(None)


def test_var_hash_and_equality_are_by_identity():
    a, b = Var(None, 0), Var(None, 0)
    assert hash(a) != hash(b) or a is not b
    d = {a: 1, b: 2}
    assert d[a] == 1 and d[b] == 2
    assert a.sameAs(a) and not a.sameAs(b)  # no model: no element to share
    assert Constr(None, 0) != Constr(None, 0)


def test_index_property_and_same_as(smodel):
    cap = smodel.capsule
    assert Var(cap, 1).index == 1 and Var(cap, -1).index == -1
    assert Var(cap, -2).index == -2 and Var(cap, -5).index == -2
    assert Var(cap, 1).sameAs(Var(cap, 1)) and not Var(cap, 1).sameAs(Var(cap, 0))
    assert not Var(cap, 1).sameAs(Constr(cap, 1))


def test_read_attributes(smodel):
    x, y, c = Var(smodel.capsule, 0), Var(smodel.capsule, 1), Constr(smodel.capsule, 0)
    assert (x.VarName, x.varName, y.VarName) == ("x", "x", "y")
    assert x.LB == 0.0 and x.UB == math.inf and x.ub == math.inf
    assert (y.lb, y.UB, y.VType, y.vtype, y.Obj) == (-1.0, 5.0, "I", "I", 2.0)
    assert (c.ConstrName, c.Sense, c.RHS) == ("c0", "<", 4.0)
    assert repr(x) == "<ruzadeze.Var x>" and repr(c) == "<ruzadeze.Constr c0>"


def test_write_attributes(smodel):
    x = Var(smodel.capsule, 0)
    x.LB = -math.inf
    x.UB = 7
    x.VarName = "z"
    x.VType = "Integer"  # first character counts
    x.Obj = True
    assert solverlib.lib.ZTRupdatemodel(smodel.ptr) == 0  # changes apply at the update
    assert (x.LB, x.UB, x.VarName, x.VType, x.Obj) == (-math.inf, 7.0, "z", "I", 1.0)


@pytest.mark.parametrize(
    "name, value, exc, text",
    [
        ("LB", "abc", AttributeError, "Attribute 'LB' takes double value"),
        ("LB", None, AttributeError, "Attribute 'LB' takes double value"),
        ("VarName", 5, AttributeError, "Attribute 'VarName' takes string value"),
        ("VType", 1, AttributeError, "Attribute 'VType' takes character value"),
        ("VType", "", IndexError, "string index out of range"),
        ("X", 1.0, AttributeError, "Attribute 'X' cannot be set"),
        ("RHS", 1.0, AttributeError, "'ruzadeze.Var' object has no attribute 'RHS'"),
        ("NoSuch", 1.0, AttributeError, "'ruzadeze.Var' object has no attribute 'NoSuch'"),
    ],
)
def test_write_refusals(smodel, name, value, exc, text):
    x = Var(smodel.capsule, 0)
    with pytest.raises(exc) as e:
        setattr(x, name, value)
    assert type(e.value) is exc and str(e.value) == text


def test_read_refusals(smodel):
    x = Var(smodel.capsule, 0)
    with pytest.raises(AttributeError) as e:
        x.RHS
    assert str(e.value) == "'ruzadeze.Var' object has no attribute 'RHS'"
    assert not hasattr(x, "Foo")
    with pytest.raises(AttributeError) as e:
        x.X  # no solution yet: the library's text
    assert str(e.value) and type(e.value) is AttributeError
    with pytest.raises(AttributeError):
        Var(smodel.capsule, 99).LB


@pytest.mark.parametrize(
    "index, alive, text",
    [
        (-2, True, "Var was removed from the model"),
        (-7, True, "Var was removed from the model"),
        (-2, False, "Var was removed from the model"),
        (-1, False, "Model has already been freed"),
        (-1, True, "Var has not yet been added to the model"),
    ],
)
def test_element_states(smodel, index, alive, text):
    v = Var(smodel.capsule if alive else None, index)
    for action in (lambda: v.LB, lambda: setattr(v, "LB", 1.0)):
        with pytest.raises(ZoltraError) as e:
            action()
        assert (e.value.errno, e.value.message) == (0, text)


def test_state_texts_name_the_kind():
    with pytest.raises(ZoltraError) as e:
        QConstr(None, -2).QCName
    assert e.value.message == "QConstr was removed from the model"
    assert repr(SOS(None, -1)) == "<ruzadeze.SOS *model freed*>"
    assert repr(GenConstr(object(), -1)) == "<ruzadeze.GenConstr *Awaiting Model Update*>"
    assert repr(NLConstr(None, -3)) == "<ruzadeze.NLConstr *removed*>"


def test_not_a_capsule_is_refused(smodel):
    with pytest.raises(ValueError):
        Var("not a capsule", 0).LB


def test_solution_values_after_a_solve(smodel):
    solverlib.lib.ZTRoptimize.argtypes = [ctypes.c_void_p]
    assert solverlib.lib.ZTRoptimize(smodel.ptr) == 0, solverlib.merrmsg(smodel.ptr)
    x, y, c = Var(smodel.capsule, 0), Var(smodel.capsule, 1), Constr(smodel.capsule, 0)
    assert (x.X, y.X, y.x) == (0.0, -1.0, -1.0)
    assert c.Slack == 5.0
