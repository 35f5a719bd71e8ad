"""Attribute engine: reading and writing one attribute of a model or of one
element."""

import threading
import types

import numpy as np
import pytest

from support.attrkit import CALLBACK, LIB, Handle, ModelObj
from ruzadeze import _attrkit
from ruzadeze._exception import ZoltraError
from ruzadeze._ztr import ZTR

INF = float("inf")


# ---- element checks, in their fixed order ----

@pytest.mark.parametrize("index, freed, message", [
    (-2, False, "Var was removed from the model"),
    (-2, True, "Var was removed from the model"),     # removed beats freed
    (-7, False, "Var was removed from the model"),    # removal pending (-3-i)
    (-1, True, "Model has already been freed"),       # freed beats not yet added
    (-1, False, "Var has not yet been added to the model"),
    (0, True, "Model has already been freed"),
])
@pytest.mark.parametrize("op", [
    lambda h: _attrkit._getattr(h, "LB"),
    lambda h: _attrkit._setattr(h, "LB", 1.0),
    lambda h: _attrkit._getattr(h, "NoSuchAttr"),  # checks come before the name lookup
])
def test_element_checks(solver, index, freed, message, op):
    h = Handle(None if freed else solver.cmodel, index)
    with pytest.raises(ZoltraError) as e:
        op(h)
    assert e.value.errno == 0
    assert e.value.message == message
    assert solver.raw_dbl("LB", 0) == 0.0


@pytest.mark.parametrize("name, op", [
    ("RHS", lambda h: _attrkit._getattr(h, "RHS")),
    ("RHS", lambda h: _attrkit._setattr(h, "RHS", 1.0)),
    ("NumVars", lambda h: _attrkit._getattr(h, "NumVars")),
])
def test_element_kind_mismatch(solver, name, op):
    with pytest.raises(AttributeError) as e:
        op(solver.var(1))
    assert type(e.value) is AttributeError
    assert str(e.value) == f"'ruzadeze.Var' object has no attribute '{name}'"
    assert solver.raw_dbl("RHS", 1) == 1.0


def test_element_kind_mismatch_text(solver):
    with pytest.raises(AttributeError, match=r"^'ruzadeze.Constr' object has no attribute 'LB'$"):
        _attrkit._getattr(solver.constr(0), "LB")


def test_float_cindex_must_be_integral(solver):
    assert _attrkit._getattr(Handle(solver.cmodel, 2.0), "VarName") == "x2"
    with pytest.raises(TypeError):
        _attrkit._getattr(Handle(solver.cmodel, 1.5), "VarName")


# ---- reads ----

def test_element_reads(solver):
    assert _attrkit._getattr(solver.var(1), "VarName") == "x1"
    assert _attrkit._getattr(solver.var(1), "VType") == "C"
    assert _attrkit._getattr(solver.var(1), "UB") == 10.0
    assert _attrkit._getattr(solver.constr(1), "Sense") == ">"
    assert _attrkit._getattr(solver.constr(0), "ConstrName") == "c0"
    assert _attrkit._getattr(solver.constr(0), "RHS") == 4.0


def test_model_reads(solver):
    assert _attrkit._getattr(solver.model, "NumVars", True) == 3
    assert _attrkit._getattr(solver.model, "NumConstrs", is_model=True) == 2
    assert _attrkit._getattr(solver.model, "ModelName", True) == "m"
    assert type(_attrkit._getattr(solver.model, "ObjCon", True)) is float


@pytest.mark.parametrize("stored, read", [
    (1e100, INF),
    (5e100, INF),
    (-1e100, -INF),
    (-1e300, -INF),
    (1e101, 1e101),      # the undefined value stays as it is, though beyond infinity
    (9.99e99, 9.99e99),
    (-0.5, -0.5),
])
def test_double_read_mapping(solver, stored, read):
    _attrkit._settypedattrlist(solver.model, "Start", 2, [2], [stored])
    assert solver.raw_dbl("Start", 2) == stored  # applies the write
    assert _attrkit._getattr(solver.var(2), "Start") == read


def test_read_failure_has_solver_text(solver):
    # The model getter answers for any name; the solver decides.
    with pytest.raises(AttributeError) as e:
        _attrkit._getattr(Handle(solver.cmodel, 7), "LB")
    assert type(e.value) is AttributeError
    assert str(e.value) == _attrkit._geterrormsg(solver.model) != ""


def test_read_during_optimization_has_own_text(solver, monkeypatch):
    # The code the solver gives for an index out of range stands in for the
    # running-optimization code: the text comes from the engine, not the solver.
    with pytest.raises(AttributeError):
        _attrkit._getattr(Handle(solver.cmodel, 7), "LB")
    code = ZTR.Error.INDEX_OUT_OF_RANGE if hasattr(ZTR.Error, "INDEX_OUT_OF_RANGE") else 7006
    fake = types.SimpleNamespace(INFINITY=ZTR.INFINITY, UNDEFINED=ZTR.UNDEFINED,
                                 Error=types.SimpleNamespace(OPTIMIZATION_IN_PROGRESS=code))
    monkeypatch.setattr(_attrkit, "ZTR", fake)
    for h, name, kw in [(Handle(solver.cmodel, 7), "LB", {}),
                        (Handle(solver.cmodel, 7), "VarName", {})]:
        with pytest.raises(AttributeError) as e:
            _attrkit._getattr(h, name, **kw)
        assert str(e.value) == f"Attribute '{name}' cannot be queried while optimization is in progress"
    # Writes report the same code with the solver's text.
    with pytest.raises(AttributeError) as e:
        _attrkit._setattr(Handle(solver.cmodel, 7), "LB", 1.0)
    assert str(e.value) == _attrkit._geterrormsg(solver.model)


def test_model_form_refuses_character_read(solver):
    # The model has no character getter: no value exists to return.
    with pytest.raises(AttributeError, match=r"^Attribute 'VType' has value type 0, which cannot be read$"):
        _attrkit._getattr(solver.model, "VType", True)


# ---- writes ----

@pytest.mark.parametrize("name, newval, raw", [
    ("UB", INF, 1e100),
    ("LB", -INF, -1e100),
    ("UB", np.float64("inf"), 1e100),
    ("UB", 1e300, 1e300),      # finite values beyond infinity are written as they are
    ("Obj", 5, 5.0),
    ("Obj", True, 1.0),
    ("Obj", np.float32(2.5), 2.5),
    ("Obj", "  2.5", None),     # _isscalar accepts it, the conversion refuses it
])
def test_double_writes(solver, name, newval, raw):
    if raw is None:
        with pytest.raises(TypeError):
            _attrkit._setattr(solver.var(0), name, newval)
        assert solver.raw_dbl(name, 0) == 1.0
        return
    assert _attrkit._setattr(solver.var(0), name, newval) is None
    assert solver.raw_dbl(name, 0) == raw


def test_model_form_writes(solver):
    _attrkit._setattr(solver.model, "ObjCon", 2.5, True)
    solver.update()
    assert _attrkit._getattr(solver.model, "ObjCon", True) == 2.5
    # an infinite constant is refused (no finite objective value is left)
    with pytest.raises(AttributeError, match="^Invalid objective constant -inf$"):
        _attrkit._setattr(solver.model, "ObjCon", -INF, is_model=True)
    _attrkit._setattr(solver.model, "ObjNAbsTol", INF, is_model=True)
    solver.update()
    assert _attrkit._getattr(solver.model, "ObjNAbsTol", True) == INF
    assert _attrkit._getattr(solver.model, "ObjCon", True) == 2.5
    _attrkit._setattr(solver.model, "ModelName", "größe", True)
    solver.update()
    assert _attrkit._getattr(solver.model, "ModelName", True) == "größe"


def test_character_writes(solver):
    _attrkit._setattr(solver.var(0), "VType", "BX")  # first character only
    assert solver.raw_char("VType", 0) == b"B"
    _attrkit._setattr(solver.constr(0), "Sense", "=")
    solver.update()
    assert _attrkit._getattr(solver.constr(0), "Sense") == "="
    with pytest.raises(IndexError):
        _attrkit._setattr(solver.var(0), "VType", "")

    class Odd(str):
        def __getitem__(self, i):
            return 5

    _attrkit._setattr(solver.var(1), "VType", Odd("I"))  # the text itself counts
    assert solver.raw_char("VType", 1) == b"I"
    # A character beyond one byte would lose its high bits and write another.
    with pytest.raises(ValueError):
        _attrkit._setattr(solver.var(0), "VType", chr(0x100 + ord("I")))
    assert solver.raw_char("VType", 0) == b"B"


def test_string_writes(solver):
    _attrkit._setattr(solver.var(2), "VarName", "z€")
    solver.update()
    assert _attrkit._getattr(solver.var(2), "VarName") == "z€"
    with pytest.raises(ValueError):
        _attrkit._setattr(solver.var(2), "VarName", "a\0b")
    solver.update()
    assert _attrkit._getattr(solver.var(2), "VarName") == "z€"


@pytest.mark.parametrize("name, newval, what", [
    ("VType", 5, "character"),
    ("VType", b"B", "character"),
    ("Obj", "abc", "double"),
    ("Obj", None, "double"),
    ("Obj", [1.0, 2.0], "double"),
    ("VarName", 5, "string"),
    ("VarName", b"x", "string"),
    ("BranchPriority", 2.0, "integer"),
    ("BranchPriority", np.int64(2), "integer"),
    ("BranchPriority", None, "integer"),
])
def test_wrong_value_kind(solver, name, newval, what):
    with pytest.raises(AttributeError) as e:
        _attrkit._setattr(solver.var(0), name, newval)
    assert type(e.value) is AttributeError
    assert str(e.value) == f"Attribute '{name}' takes {what} value"


def test_integer_writes(solver):
    _attrkit._setattr(solver.var(1), "BranchPriority", True)
    solver.update()
    assert _attrkit._getattr(solver.var(1), "BranchPriority") == 1
    _attrkit._setattr(solver.var(1), "BranchPriority", -(2**31))
    solver.update()
    assert _attrkit._getattr(solver.var(1), "BranchPriority") == -(2**31)
    for big in (2**31, -(2**31) - 1, 10**30):
        with pytest.raises(OverflowError):
            _attrkit._setattr(solver.var(1), "BranchPriority", big)
    solver.update()
    assert _attrkit._getattr(solver.var(1), "BranchPriority") == -(2**31)


def test_model_form_integer_text(solver):
    with pytest.raises(AttributeError, match=r"^Attribute 'NumVars' takes integer value$"):
        _attrkit._setattr(solver.model, "NumVars", 3.0, True)


def test_read_only_element_write(solver):
    with pytest.raises(AttributeError, match=r"^Attribute 'X' cannot be set$"):
        _attrkit._setattr(solver.var(0), "X", 1.0)


def test_model_form_write_goes_to_solver(solver):
    # Neither kind nor settable flag is checked: the solver refuses.
    with pytest.raises(AttributeError) as e:
        _attrkit._setattr(solver.model, "NumVars", 7, True)
    assert str(e.value) == _attrkit._geterrormsg(solver.model)
    assert _attrkit._getattr(solver.model, "NumVars", True) == 3


def test_model_form_character_write_is_refused(solver):
    # There is no model-level character setter: reporting success would
    # claim a write that never happened.
    with pytest.raises(AttributeError, match=r"^Attribute 'VType' has value type 0, which cannot be written$"):
        _attrkit._setattr(solver.model, "VType", "B", True)
    assert solver.raw_char("VType", 0) == b"C"


def test_unknown_name_on_write(solver):
    with pytest.raises(AttributeError, match=r"^'ruzadeze.Model' object has no attribute 'Nope'$"):
        _attrkit._setattr(solver.model, "Nope", 1, True)


@pytest.mark.parametrize("op", [
    lambda m: _attrkit._getattr(m, "NumVars", True),
    lambda m: _attrkit._setattr(m, "ObjCon", 1.0, True),
    lambda m: _attrkit._prefetchattr(m, "ObjCon", True),
])
def test_freed_model_form_reaches_solver(op):
    # The model form has no freed check of its own: the null handle goes to
    # the library, whose code and text decide.
    freed = ModelObj(None)
    with pytest.raises(AttributeError) as e:
        op(freed)
    assert type(e.value) is AttributeError
    assert str(e.value) == _attrkit._geterrormsg(freed) != ""


def test_reads_during_background_solve(solver):
    # A callback holds the background solve until the reads are done.
    entered, release = threading.Event(), threading.Event()

    def hold(model, cbdata, where, usrdata):
        entered.set()
        release.wait(10)
        return 0

    callback = CALLBACK(hold)
    menv = LIB.ZTRgetenv(solver.ptr)
    LIB.ZTRsetintparam(menv, b"LogToConsole", 0)
    LIB.ZTRsetintparam(menv, b"OutputFlag", 1)  # log lines reach the callback
    LIB.ZTRsetcallbackfunc(solver.ptr, callback, None)
    assert LIB.ZTRoptimizeasync(solver.ptr) == 0
    try:
        if not entered.wait(10):
            pytest.skip("the solve made no callback")
        with pytest.raises(AttributeError) as e:
            _attrkit._getattr(solver.model, "NumVars", True)
        assert str(e.value) == "Attribute 'NumVars' cannot be queried while optimization is in progress"
        with pytest.raises(AttributeError) as e:
            _attrkit._getattr(solver.var(0), "LB")
        assert str(e.value) == "Attribute 'LB' cannot be queried while optimization is in progress"
        # Writes have no text of their own for it; list reads carry the code.
        with pytest.raises(AttributeError) as e:
            _attrkit._setattr(solver.var(0), "LB", 1.0)
        assert str(e.value) == _attrkit._geterrormsg(solver.model)
        with pytest.raises(ZoltraError) as e:
            _attrkit._gettypedattrlist(solver.model, "LB", 2, [0])
        assert e.value.errno == ZTR.Error.OPTIMIZATION_IN_PROGRESS
    finally:
        release.set()
        LIB.ZTRsync(solver.ptr)
        LIB.ZTRsetcallbackfunc(solver.ptr, CALLBACK(), None)  # NULL: removes the callback


def test_core_handles(solver):
    from ruzadeze import _core as core
    v, c = core.Var(solver.cmodel, 1), core.Constr(solver.cmodel, 0)
    assert _attrkit._getattr(v, "VarName") == "x1"
    _attrkit._setattr(c, "RHS", INF)
    _attrkit._setattr(v, "VType", "I")
    solver.update()
    assert _attrkit._getattr(c, "RHS") == INF
    assert _attrkit._getattr(v, "VType") == "I"
    with pytest.raises(AttributeError, match=r"^'ruzadeze.Constr' object has no attribute 'VType'$"):
        _attrkit._getattr(c, "VType")
    v._colno = -3 - 1  # removal pending
    with pytest.raises(ZoltraError, match=r"^Var was removed from the model$"):
        _attrkit._getattr(v, "VarName")
    c._rowno, c._cmodel = -1, None  # detached when its model was freed
    with pytest.raises(ZoltraError, match=r"^Model has already been freed$"):
        _attrkit._setattr(c, "RHS", 1.0)
