"""_model start-up, the Model class shell, attribute routing and text output."""

import os
import subprocess
import sys
import textwrap

import pytest

from ruzadeze import _core, _model
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model

# The members of Model of the model core, in the order the class defines them.
CORE_MEMBERS = [
    "__new__", "__init__", "__dir__", "_mark_async_running", "_mark_async_done",
    "_raise_if_async_running", "dispose", "_typename", "_typeenum", "close", "__enter__",
    "__exit__", "__repr__", "_splitlongmessage", "display", "__getattr__", "__setattr__",
    "_setup", "_getVar", "_getConstr", "_owns", "getVars", "getConstrs", "getJSONSolution",
    "getSOSs", "getQConstrs", "getGenConstrs", "getNLConstrs", "getVarByName",
    "getConstrByName", "getConcurrentEnv", "discardConcurrentEnvs", "getMultiobjEnv",
    "discardMultiobjEnvs", "optimize", "optimizeAsync", "sync", "optimizeBatch", "computeIIS",
    "tune", "getTuneResult", "writeTuneResult", "remove", "_removeone", "reset", "update",
    "copy", "write", "getParamInfo", "terminate", "cbProceed", "cbStopOneMultiObj", "cbGet",
    "cbSetParam", "cbGetNodeRel", "cbGetSolution", "cbSetSolution", "cbUseSolution", "cbCut",
    "cbLazy", "_cbCutOrLazy",
]
MINE = ["__new__", "__init__", "__dir__", "_raise_if_async_running", "dispose", "_typename",
        "_typeenum", "close", "__enter__", "__exit__", "__repr__", "_splitlongmessage", "display",
        "__getattr__", "__setattr__", "_setup", "_getVar", "_getConstr", "_owns", "getVars",
        "getConstrs", "getJSONSolution", "getSOSs", "getQConstrs", "getGenConstrs",
        "getNLConstrs", "getVarByName", "getConstrByName", "remove", "_removeone", "reset",
        "update", "copy", "write", "getParamInfo"]


class LogModel(Model):
    """A Model whose log lines are collected instead of written."""

    def message(self, msg):
        self.__dict__.setdefault("_lines", []).append(msg)


def run_python(code):
    env = dict(os.environ)
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, cwd="/", env=env)


# ---- start-up and class shell -------------------------------------------------


def test_module_names_and_class_shell():
    for name in ["fnmatch", "gc", "numbers", "os", "warnings", "weakref", "Iterable", "_attrlist",
                 "Var", "zoltra", "ZoltraError", "ZTR", "MVar", "MNLConstr", "_listify",
                 "_stringtobytes", "_ModelState", "_clear_env_list", "_finalize_model",
                 "_finalize_objects", "Model"]:
        assert hasattr(_model, name), name
    assert type(Model) is type and Model.__bases__ == (object,)
    assert Model.__module__ == "ruzadeze._model"
    assert isinstance(Model.__dict__["__new__"], staticmethod)
    assert isinstance(Model.__dict__["_typename"], property)
    for name in MINE:
        assert name in Model.__dict__, name
    # Members come in their fixed order, whichever subset is built.
    present = [k for k in Model.__dict__ if k in CORE_MEMBERS]
    assert present == [k for k in CORE_MEMBERS if k in present]
    extras = set(Model.__dict__) - {"__module__", "__doc__", "__dict__", "__weakref__"}
    assert len(extras) <= 176


def test_modelstate():
    s = _model._ModelState()
    assert s._async_in_progress is False


def test_reinitialisation_is_refused():
    r = run_python("""
        import importlib.util, sys
        import ruzadeze._model as first
        spec = importlib.util.find_spec("ruzadeze._model")
        mod = importlib.util.module_from_spec(spec)
        try:
            spec.loader.exec_module(mod)
        except RuntimeError as e:
            print("E", e)
        import ruzadeze._model as again
        print(again is first)
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == [
        "E Module '_model' has already been imported. Re-initialisation is not supported.", "True"]


@pytest.mark.parametrize("tamper, etype, text", [
    ('del _core.__capi__["tunercallbackstub"]', "ImportError",
     "ruzadeze._core does not export expected C function tunercallbackstub"),
    ('_core.__capi__["tunercallbackstub"] = capsule(b"int (__stdcall)(void *, void *, int, void *)")',
     "TypeError",
     "C function ruzadeze._core.tunercallbackstub has wrong signature (expected int (__stdcall )"
     "(void *, void *, int, void *), got int (__stdcall)(void *, void *, int, void *))"),
    ("_core.LinExpr = 5", "TypeError", "ruzadeze._core.LinExpr is not a type object"),
    ("_core.QuadExpr = _core.Var", "ValueError", None),
])
def test_startup_failures(tamper, etype, text):
    r = run_python(f"""
        import ctypes
        from ruzadeze import _core
        ctypes.pythonapi.PyCapsule_New.restype = ctypes.py_object
        ctypes.pythonapi.PyCapsule_New.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
        NAME = []
        def capsule(name):
            NAME.append(name)
            return ctypes.pythonapi.PyCapsule_New(1, name, None)
        {tamper}
        import sys
        try:
            import ruzadeze._model
        except Exception as e:
            print(type(e).__name__)
            print(e)
        print("ruzadeze._model" in sys.modules)
    """)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert lines[0] == etype
    if text is not None:
        assert lines[1] == text
    else:
        assert "size changed, may indicate binary incompatibility. Expected 56" in lines[1]
    assert lines[-1] == "False"


def test_default_values():
    m = LogModel()
    try:
        m._splitlongmessage("a " * 60)  # sep " " and width 90
        assert m._lines == [("a " * 45).strip(), " " + "a " * 15]
        m.reset()
        assert m._lines[-1] == "Discarded solution information"
        assert m._setup() is None
    finally:
        m.dispose()


# ---- attribute routing ------------------------------------------------------------


def test_routing_reads_and_writes(model):
    x = model.addVar()
    model.update()
    assert model.NumVars == 1
    assert model.getVars() == [x]
    assert not hasattr(model, "NoSuchAttributeAnywhere")
    model.ModelName = "routed"
    assert "ModelName" not in model.__dict__
    model.update()
    assert model.ModelName == "routed"
    model._private = 7
    assert model.__dict__["_private"] == 7
    with pytest.raises(IndexError) as e:
        setattr(model, "", 1)
    assert str(e.value) == "string index out of range"


def test_protocol_properties(model):
    assert model._typename == "Model" and model._typeenum == 0
    for name in ("_typename", "_typeenum"):
        with pytest.raises(AttributeError):
            setattr(model, name, "x")


def test_dir(model):
    d = dir(model)
    assert d == sorted(set(d))
    for name in ("getVars", "_cmodel", "Params", "params", "NumVars", "ModelName"):
        assert name in d


def test_disposed_model_routing():
    m = Model()
    m.dispose()
    with pytest.raises(ZoltraError) as e:
        hasattr(m, "misspelt")
    assert (e.value.errno, e.value.message) == (0, "Model has already been freed")
    assert m._cmodel is None


def test_getattr_never_recurses_without_getattr():
    class Bare(Model):
        pass
    m = Bare()
    try:
        del m.__dict__["_cmodel"]
        with pytest.raises((AttributeError, ZoltraError)):
            m.NumVars
    finally:
        m._cmodel = None
        m._finalizer()


# ---- text output ------------------------------------------------------------------


def test_repr():
    m = Model()
    x, y, z = (m.addVar() for _ in range(3))
    m.addConstr(x + y <= 1)
    m.addConstr(y + z >= 1)
    m.update()
    r = repr(m)
    assert r.startswith("<zoltra.Model Continuous instance Unnamed: 2 constrs, 3 vars, ")
    assert r.endswith(">")
    x.vtype = "B"
    m.update()
    assert repr(m).startswith("<zoltra.Model MIP instance Unnamed: ")
    m.ModelName = "named"
    m.update()
    assert "instance named: " in repr(m)
    m.dispose()
    assert repr(m) == "<zoltra.Model empty model>"


WORDS = [f"w{i:04d}" for i in range(40)]  # 5 letters each


@pytest.mark.parametrize("text, sep, length, lines", [
    ("   short line kept as is ", " ", 90, ["   short line kept as is "]),
    (" ".join(WORDS), " ", 90, [" ".join(WORDS[:15]), " ".join(WORDS[15:29]), " " + " ".join(WORDS[29:])]),
    (" ".join(WORDS[:30]), " ", 90, [" ".join(WORDS[:15]), " " + " ".join(WORDS[15:30])]),
    ("a+b-c+d", "+-", 3, ["a", "+b", "-c", "+d"]),
])
def test_splitlongmessage(text, sep, length, lines):
    m = LogModel()
    try:
        m._splitlongmessage(text, sep, length)
        assert m._lines == lines
        if len(text) == 239:
            assert len(m._lines[0]) == 89
    finally:
        m.dispose()


@pytest.mark.parametrize("text", ["x" * 250, "short " + "y" * 200 + " tail", "z" * 91])
def test_splitlongmessage_ends_on_long_words(text):
    m = LogModel()
    try:
        m._splitlongmessage(text)
        joined = "".join(m._lines).replace(" ", "")
        assert joined == text.replace(" ", "")
        assert all(len(line) <= 91 for line in m._lines)
    finally:
        m.dispose()


def test_splitlongmessage_empty_sep():
    m = LogModel()
    try:
        with pytest.raises(ValueError):
            m._splitlongmessage("q" * 100, "")
        m._splitlongmessage("short", "")
        assert m._lines == ["short"]
    finally:
        m.dispose()


def test_display_sections():
    m = LogModel()
    try:
        c = m.addVar(name="c")
        f = m.addVar(lb=-1e100, ub=1e100, name="f")
        b = m.addVar(ub=1, vtype="B", name="b")
        i = m.addVar(ub=5, vtype="I", name="i")
        con = m.addConstr(c + f <= 3, name="r0")
        m.update()
        with pytest.warns(DeprecationWarning, match=r"Model\.display\(\) is deprecated"):
            m.display()
        lines = m._lines
        assert lines[0] == "Minimize"
        assert lines[2] == "Subject To"
        assert lines[3].startswith("  r0: ") and lines[3].endswith(" <= 3")
        k = lines.index("Bounds")
        assert lines[k + 1:k + 3] == ["  f free", "  0 <= i <= 5"]
        assert lines[k + 3:] == ["Binaries", "  ['b']", "General Integers", "  ['i']"]
        m._lines.clear()
        with pytest.warns(DeprecationWarning):
            assert m.display(c) is None
        assert m._lines == []
        with pytest.warns(DeprecationWarning):
            m.display(con)
        assert len(m._lines) == 1
    finally:
        m.dispose()


def test_display_disposed():
    m = LogModel()
    m.dispose()
    with pytest.warns(DeprecationWarning):
        with pytest.raises(ZoltraError) as e:
            m.display()
    assert e.value.message == "Model has already been freed"


def test_repr_does_not_show_secrets():
    m = Model()
    try:
        m.setParam("ServerPassword", "hunter2-secret")
        r = repr(m)
        assert "ServerPassword" in r and "hunter2-secret" not in r
    finally:
        m.dispose()
