"""Start-up of ruzadeze._ndexpr: what the namespace holds, how the array
classes are put together, and how start-up fails on foreign modules that do not
fit."""

import inspect
import os
import subprocess
import sys
import textwrap

import pytest

import ruzadeze
from ruzadeze import _core, _ndexpr

STAGE = os.path.dirname(os.path.dirname(ruzadeze.__file__))

CLASSES = ["MVar", "MLinExpr", "MQuadExpr", "MConstr", "MQConstr", "MGenConstr", "MNLExpr", "MNLConstr"]
FUNCTIONS = ["_copy_learr", "_copy_learr_qearr", "_apply_array_manipulation_routine",
             "vstack", "hstack", "concatenate"]

MVAR_MEMBERS = [
    ("__init__", "method"), ("__dir__", "method"), ("__repr__", "method"), ("copy", "method"),
    ("tolist", "method"), ("fromlist", "static"), ("fromvar", "static"), ("nl", "property"),
    ("transpose", "method"), ("T", "property"), ("reshape", "method"), ("__getitem__", "method"),
    ("item", "method"), ("_typename", "property"), ("_typeenum", "property"),
    ("__getattr__", "method"), ("__setattr__", "method"), ("__mul__", "method"),
    ("__pow__", "method"), ("__rpow__", "method"), ("__matmul__", "method"), ("__add__", "method"),
    ("__radd__", "method"), ("__sub__", "method"), ("__rsub__", "method"), ("__rmul__", "method"),
    ("__rmatmul__", "method"), ("__neg__", "method"), ("__pos__", "method"),
    ("__truediv__", "method"), ("__rtruediv__", "method"), ("_squeeze", "method"),
    ("_toexpr", "method"), ("_idxarr", "method"), ("sum", "method"), ("diagonal", "method"),
    ("_indexed_data", "method"), ("getAttr", "method"), ("setAttr", "method"),
    ("prefetchAttr", "method"), ("shape", "property"), ("ndim", "property"), ("size", "property"),
    ("__le__", "method"), ("__ge__", "method"), ("__eq__", "method"), ("__ne__", "method"),
    ("__array_function__", "method"),
]


def run_python(code):
    env = dict(os.environ, PYTHONPATH=STAGE)
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env, cwd=STAGE,
                          capture_output=True, text=True, timeout=120)


def kind_of(cls, name):
    raw = cls.__dict__[name]
    if isinstance(raw, staticmethod):
        return "static"
    if isinstance(raw, classmethod):
        return "class"
    if isinstance(raw, property):
        return "property"
    return "method"


def test_import_loads_siblings_but_not_numpy():
    r = run_python("""
        import sys
        import ruzadeze._ndexpr
        for name in ["_core", "_basics", "_attrkit", "_exception", "_ztr"]:
            if "ruzadeze." + name not in sys.modules:
                raise AssertionError(name)
        print("numpy" in sys.modules, "scipy" in sys.modules)
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["False", "False"]


def test_public_names_and_order():
    public = [n for n in vars(_ndexpr) if not n.startswith("_")]
    expected = ["MVar", "MLinExpr", "MQuadExpr", "MConstr", "MQConstr", "MGenConstr",
                "vstack", "hstack", "concatenate", "MNLExpr", "MNLConstr"]
    assert [n for n in public if n in expected] == expected
    ns = list(vars(_ndexpr))
    created = [n for n in ns if n in CLASSES or n in FUNCTIONS]
    assert created == ["MVar", "MLinExpr", "MQuadExpr", "MConstr", "MQConstr", "MGenConstr",
                       *FUNCTIONS, "MNLExpr", "MNLConstr"]
    for n in FUNCTIONS:
        assert getattr(_ndexpr, n).__module__ == "ruzadeze._ndexpr"
    assert not hasattr(_ndexpr, "LinExpr") and not hasattr(_ndexpr, "QuadExpr")


def test_bound_names():
    import collections.abc
    import itertools

    from ruzadeze import _basics, _core, _exception, _ztr
    assert _ndexpr.itertools is itertools
    assert _ndexpr.Iterable is collections.abc.Iterable
    assert _ndexpr.ZoltraError is _exception.ZoltraError
    assert _ndexpr.ZTR is _ztr.ZTR
    for n in ["Constr", "GenConstr", "QConstr", "TempConstr", "Var", "GenExpr", "NLExpr",
              "NLConstr", "_ExprTree"]:
        assert getattr(_ndexpr, n) is getattr(_core, n)
    for n in ["_axis_to_axeslist", "_broadcast_shapes", "_isscalar", "_isstr", "_matmul_shape",
              "_all_refs_match", "_dense_matmul_kernel"]:
        assert getattr(_ndexpr, n) is getattr(_basics, n)


@pytest.mark.parametrize("name", CLASSES)
def test_plain_classes(name):
    cls = getattr(_ndexpr, name)
    assert type(cls) is type
    assert cls.__bases__ == (object,)
    assert cls.__module__ == "ruzadeze._ndexpr"
    assert cls.__qualname__ == name
    assert "__slots__" not in cls.__dict__
    assert cls.__doc__


@pytest.mark.parametrize("name,attrs", [
    ("MVar", {"__array_priority__": 100}),
    ("MLinExpr", {"__array_priority__": 100, "_keep_compact": 1}),
    ("MQuadExpr", {"__array_priority__": 100, "_keep_compact": 1}),
    ("MNLExpr", {"__array_priority__": 100}),
    ("MNLConstr", {"_attrtype": 6}),
])
def test_class_attributes(name, attrs):
    cls = getattr(_ndexpr, name)
    for k, v in attrs.items():
        assert type(cls.__dict__[k]) is int and cls.__dict__[k] == v
    assert _ndexpr.MLinExpr.__dict__["_keep_compact"] is not None
    assert "_keep_compact" in _ndexpr.MQuadExpr.__dict__


def test_hashing():
    for name in ["MVar", "MLinExpr", "MQuadExpr", "MNLExpr"]:
        cls = getattr(_ndexpr, name)
        assert cls.__hash__ is None
    for name in ["MConstr", "MQConstr", "MGenConstr", "MNLConstr"]:
        obj = object.__new__(getattr(_ndexpr, name))
        assert hash(obj) == object.__hash__(obj)
        assert {obj: 1}[obj] == 1


def test_mvar_members_in_order():
    cls = _ndexpr.MVar
    names = [n for n in cls.__dict__ if n not in ("__module__", "__doc__", "__array_priority__", "__array_ufunc__",
                                                   "__dict__", "__weakref__", "__hash__",
                                                   "__qualname__")]
    assert names == [n for n, _ in MVAR_MEMBERS]
    for n, kind in MVAR_MEMBERS:
        assert kind_of(cls, n) == kind, n
        raw = cls.__dict__[n]
        fn = raw.fget if kind == "property" else raw.__func__ if kind == "static" else raw
        assert fn.__module__ == "ruzadeze._ndexpr", n
        assert fn.__qualname__ == "MVar." + n, n
    assert "__hash__" in cls.__dict__ and cls.__hash__ is None


def test_mvar_static_methods_receive_no_instance():
    mv = _ndexpr.MVar([])
    # Called on an instance the static methods still see only their argument.
    assert mv.fromlist([]).shape == (0,)
    assert _ndexpr.MVar.fromlist(varlist=[]).shape == (0,)


@pytest.mark.parametrize("cls,name,kind", [
    ("MLinExpr", "_is_compact", "property"), ("MLinExpr", "_allows_compact", "static"),
    ("MLinExpr", "zeros", "class"), ("MLinExpr", "_zeros_full", "class"),
    ("MLinExpr", "shape", "property"), ("MLinExpr", "ndim", "property"),
    ("MLinExpr", "size", "property"), ("MLinExpr", "_leading_adim", "property"),
])
def test_mlinexpr_member_kinds(cls, name, kind):
    c = getattr(_ndexpr, cls)
    assert kind_of(c, name) == kind
    raw = c.__dict__[name]
    fn = raw.fget if kind == "property" else raw.__func__ if kind in ("static", "class") else raw
    assert fn.__qualname__ == cls + "." + name


def test_keyword_names_and_defaults():
    np = pytest.importorskip("numpy")

    cells = np.empty((2, 2), dtype=object)
    cells[...] = [[_core.Var(None, i), _core.Var(None, i + 2)] for i in range(2)]
    mv = _ndexpr.MVar(cells)
    assert mv.reshape(4).shape == (4,)
    assert mv.reshape(1, 4, order="F").shape == (1, 4)
    with pytest.raises(TypeError):
        mv.reshape(4, "F", order="C")   # every positional is part of the shape
    assert mv.diagonal().shape == (2,)
    assert mv.diagonal(offset=1, axis1=0, axis2=1).shape == (1,)
    assert mv._squeeze().shape == (2, 2)
    assert mv.__getitem__(obj=0).shape == (2,)
    assert _ndexpr.MLinExpr._allows_compact(shape=(2, 3)) is False
    assert _ndexpr.MLinExpr._zeros_full(shape=2).shape == (2,)


STUB_CORE = """
    import sys, types, warnings
    import ruzadeze, ruzadeze._core as real
    stub = types.ModuleType("ruzadeze._core")
    stub.__dict__.update({k: v for k, v in vars(real).items() if not k.startswith("__")})
    {patch}
    sys.modules["ruzadeze._core"] = stub
    ruzadeze._core = stub
    warnings.simplefilter("error" if {strict} else "always")
    try:
        import ruzadeze._ndexpr as nd
    except BaseException as e:
        print(type(e).__name__ + ": " + str(e))
        print("cause", e.__cause__)
        print("loaded", "ruzadeze._ndexpr" in sys.modules)
    else:
        print("OK", nd.MVar.__name__)
"""


SMALL = "stub.LinExpr = type('LinExpr', (), {'__slots__': ('a', 'b')})"
LARGE = "stub.LinExpr = type('LinExpr', (), {'__slots__': ('a', 'b', 'c', 'd', 'e')})"


@pytest.mark.parametrize("patch,strict,expected", [
    (SMALL, False,
     "ValueError: ruzadeze._core.LinExpr size changed, may indicate binary incompatibility. "
     "Expected 48 from C header, got 32 from PyObject"),
    ("stub.QuadExpr = 5", False, "TypeError: ruzadeze._core.QuadExpr is not a type object"),
    (LARGE, True,
     "RuntimeWarning: ruzadeze._core.LinExpr size changed, may indicate binary incompatibility. "
     "Expected 48 from C header, got 56 from PyObject"),
    ("del stub.LinExpr", False, "AttributeError"),
    ("del stub.NLConstr", False, "ImportError: cannot import name 'NLConstr' from 'ruzadeze._core'"),
])
def test_startup_fails_on_unfit_core(patch, strict, expected):
    r = run_python(STUB_CORE.replace("{patch}", patch).replace("{strict}", str(strict)))
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert lines[0].startswith(expected), lines
    assert lines[1] == "cause None"
    assert lines[2] == "loaded False"


def test_larger_layout_warns_and_loads():
    r = run_python(STUB_CORE.replace("{patch}", LARGE).replace("{strict}", "False"))
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == ["OK MVar"]
    assert "RuntimeWarning" in r.stderr and "got 56 from PyObject" in r.stderr


def test_startup_fails_without_the_core_array_entry():
    r = run_python(STUB_CORE.replace("{patch}", "stub._capi = {}").replace("{strict}", "False"))
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == [
        "ImportError: ruzadeze._core does not export expected C function register_array",
        "cause None", "loaded False"]


STUB_BASICS = """
    import sys, types
    import ruzadeze, ruzadeze._basics as real
    stub = types.ModuleType("ruzadeze._basics")
    stub.__dict__.update({k: v for k, v in vars(real).items() if not k.startswith("__")})
    stub.__capi__ = dict(real.__capi__)
    {patch}
    sys.modules["ruzadeze._basics"] = stub
    ruzadeze._basics = stub
    try:
        import ruzadeze._ndexpr
    except BaseException as e:
        print(type(e).__name__ + ": " + str(e))
"""


@pytest.mark.parametrize("patch,expected", [
    ("del stub.__capi__['_ptr']",
     "ImportError: ruzadeze._basics does not export expected C function _ptr"),
    ("stub.__capi__['_ptr'] = stub.__capi__['_wrapptr']",
     "TypeError: C function ruzadeze._basics._ptr has wrong signature "
     "(expected void *(PyObject *), got PyObject *(void *))"),
    ("del stub.__capi__", "AttributeError"),
    ("del stub._isstr", "ImportError: cannot import name '_isstr' from 'ruzadeze._basics'"),
])
def test_startup_fails_on_unfit_basics(patch, expected):
    r = run_python(STUB_BASICS.replace("{patch}", patch))
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith(expected), r.stdout


def test_second_initialisation_is_refused():
    r = run_python("""
        import importlib.util, ruzadeze._ndexpr as nd
        spec = importlib.util.find_spec("ruzadeze._ndexpr")
        try:
            spec.loader.exec_module(importlib.util.module_from_spec(spec))
        except RuntimeError as e:
            print(e)
    """)
    assert r.stdout.strip() == ("Module '_ndexpr' has already been imported. "
                                "Re-initialisation is not supported.")
