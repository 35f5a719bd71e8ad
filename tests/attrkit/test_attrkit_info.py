"""Attribute engine: start-up, descriptor lookup, error texts, prefetch and
name listing."""

import subprocess
import sys

import pytest

from support.attrkit import ArrayObj, Handle, ModelObj
from ruzadeze import _attrkit, _basics, _exception
from ruzadeze._ztr import ZTR

FUNCTIONS = ["_geterrormsg", "_getattrinfo", "_getattr", "_setattr", "_gettypedattrlist",
             "_settypedattrlist", "_prefetchattr", "_attrlist"]


def test_module_globals():
    assert _attrkit.ZoltraError is _exception.ZoltraError
    assert _attrkit.ZTR is ZTR
    assert _attrkit._stringtobytes is _basics._stringtobytes
    assert _attrkit._bytestostring is _basics._bytestostring
    assert _attrkit._isscalar is _basics._isscalar
    for name in FUNCTIONS:
        assert callable(getattr(_attrkit, name))


def test_reinitialisation_is_refused(tmp_path):
    code = (
        "import importlib.util\n"
        "from ruzadeze import _attrkit\n"
        "spec = importlib.util.find_spec('ruzadeze._attrkit')\n"
        "mod = importlib.util.module_from_spec(spec)\n"
        "try:\n"
        "    spec.loader.exec_module(mod)\n"
        "except RuntimeError as e:\n"
        "    print(type(e).__name__, e)\n"
    )
    # Run away from the source tree, whose unbuilt package would shadow the built one.
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True,
                         cwd=tmp_path)
    assert out.stdout.strip() == (
        "RuntimeError Module '_attrkit' has already been imported. Re-initialisation is not supported.")


def test_keyword_arguments(solver):
    assert _attrkit._getattrinfo(obj=solver.model, attrname="NumVars") == (1, 0, 0)
    assert _attrkit._getattr(obj=solver.model, attrname="NumVars", is_model=True) == 3
    assert _attrkit._gettypedattrlist(obj=solver.model, attrname="LB", attrtype=2, inputlist=[0]) == [0.0]
    _attrkit._settypedattrlist(obj=solver.model, attrname="LB", attrtype=2, indlist=[0], newval=[1.0])
    _attrkit._setattr(obj=solver.var(0), attrname="UB", newval=5.0, is_model=False)
    _attrkit._prefetchattr(obj=solver.model, attrname="NumVars", is_model=True)
    assert "NumVars" in _attrkit._attrlist(cmodel=solver.cmodel, type=0)
    assert isinstance(_attrkit._geterrormsg(obj=solver.model), str)


@pytest.mark.parametrize("name, descriptor", [
    ("NumVars", (1, 0, 0)),
    ("ModelName", (3, 0, 1)),
    ("LB", (2, 1, 1)),
    ("VType", (0, 1, 1)),
    ("VarName", (3, 1, 1)),
    ("X", (2, 1, 0)),
    ("RHS", (2, 2, 1)),
    ("Sense", (0, 2, 1)),
])
def test_getattrinfo_descriptor(solver, name, descriptor):
    assert _attrkit._getattrinfo(solver.model, name) == descriptor
    # No kind comparison here: an array of variables gets every descriptor.
    assert _attrkit._getattrinfo(ArrayObj(solver.cmodel), name) == descriptor


@pytest.mark.parametrize("obj_maker, prefix", [
    (lambda s: s.model, "Model"),
    (lambda s: ArrayObj(s.cmodel), "MVar"),
    (lambda s: Handle(s.cmodel, 0, "Constr", 2), "Constr"),
])
@pytest.mark.parametrize("name", ["NoSuchAttr", "Num\0Vars", ""])
def test_getattrinfo_unknown_name(solver, obj_maker, prefix, name):
    with pytest.raises(AttributeError) as e:
        _attrkit._getattrinfo(obj_maker(solver), name)
    assert type(e.value) is AttributeError
    assert str(e.value) == f"'ruzadeze.{prefix}' object has no attribute '{name}'"


def test_getattrinfo_freed_and_bad_handles(solver):
    # No test of its own for a freed model: the library's answer decides.
    assert _attrkit._getattrinfo(ModelObj(None), "NumVars") == (1, 0, 0)
    with pytest.raises(AttributeError, match=r"^'ruzadeze.Model' object has no attribute 'Nope'$"):
        _attrkit._getattrinfo(ModelObj(None), "Nope")
    with pytest.raises(ValueError):
        _attrkit._getattrinfo(ModelObj(5), "NumVars")
    with pytest.raises(AttributeError):
        _attrkit._getattrinfo(ModelObj(solver.cmodel), 5)  # no encode method


def test_geterrormsg(solver):
    class Both:
        _cmodel = None
        _cenv = solver.cmodel  # never reached: _cmodel wins even when None

    class EnvOnly:
        _cenv = None

    null_model_text = _attrkit._geterrormsg(ModelObj(None))
    assert isinstance(null_model_text, str)
    assert _attrkit._geterrormsg(Both()) == null_model_text
    assert isinstance(_attrkit._geterrormsg(EnvOnly()), str)
    assert _attrkit._geterrormsg(object()) == ""
    assert _attrkit._geterrormsg(None) == ""
    with pytest.raises(ValueError):
        _attrkit._geterrormsg(ModelObj("not a capsule"))


def test_geterrormsg_reports_last_failure(solver):
    with pytest.raises(AttributeError) as e:
        _attrkit._settypedattrlist(solver.model, "LB", 2, [99], [1.0])
    assert type(e.value) is AttributeError
    assert str(e.value) == _attrkit._geterrormsg(solver.model) != ""


# ---- prefetch ----

def test_prefetch_model_form_passes_any_kind(solver):
    assert _attrkit._prefetchattr(solver.model, "NumVars", True) is None
    assert _attrkit._prefetchattr(solver.model, "X", is_model=1) is None


@pytest.mark.parametrize("obj_maker, name, prefix", [
    (lambda s: ArrayObj(s.cmodel), "NumVars", "MVar"),
    (lambda s: ArrayObj(s.cmodel, "MConstr", 2), "X", "MConstr"),
    (lambda s: ArrayObj(s.cmodel), "NoSuchAttr", "MVar"),
])
def test_prefetch_element_form_refuses(solver, obj_maker, name, prefix):
    with pytest.raises(AttributeError) as e:
        _attrkit._prefetchattr(obj_maker(solver), name)
    assert str(e.value) == f"'ruzadeze.{prefix}' object has no attribute '{name}'"


def test_prefetch_element_form(solver):
    assert _attrkit._prefetchattr(ArrayObj(solver.cmodel), "X") is None
    assert _attrkit._prefetchattr(ArrayObj(solver.cmodel, "MConstr", 2), "RHS", False) is None


def test_prefetch_unknown_name_model_form(solver):
    with pytest.raises(AttributeError, match=r"^'ruzadeze.Model' object has no attribute 'Nope'$"):
        _attrkit._prefetchattr(solver.model, "Nope", True)


# ---- attribute-name listing ----

def test_attrlist_by_kind(solver):
    listed = {}
    for kind in range(7):
        names = _attrkit._attrlist(solver.cmodel, kind)
        assert all(type(n) is str for n in names)
        for n in names:
            assert _attrkit._getattrinfo(solver.model, n)[1] == kind
        listed[kind] = names
    assert {"NumVars", "ModelName"} <= set(listed[0])
    assert {"LB", "UB", "VType", "X"} <= set(listed[1])
    assert {"RHS", "Sense"} <= set(listed[2])
    assert set(listed[0]).isdisjoint(listed[1])


def test_attrlist_equality_and_unknown_kinds(solver):
    assert _attrkit._attrlist(solver.cmodel, 1.0) == _attrkit._attrlist(solver.cmodel, 1)
    assert _attrkit._attrlist(solver.cmodel, 99) == []
    assert _attrkit._attrlist(solver.cmodel, "1") == []


def test_attrlist_null_and_bad_handles(solver):
    # The library's count for the null handle decides.
    assert _attrkit._attrlist(None, 0) == _attrkit._attrlist(solver.cmodel, 0)
    with pytest.raises(ValueError):
        _attrkit._attrlist(5, 0)
