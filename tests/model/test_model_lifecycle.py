"""Model creation, adoption of a solver model, finalisation and disposal."""

import ctypes as C
import gc
import os
import subprocess
import sys
import textwrap

import pytest

from support import solverlib as sl
from support.model import code_and_message as err
from ruzadeze import _core, _model
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model
from ruzadeze._ztr import ZTR

_new_capsule = C.pythonapi.PyCapsule_New
_new_capsule.restype = C.py_object
_new_capsule.argtypes = [C.c_void_p, C.c_char_p, C.c_void_p]
_capsule_pointer = C.pythonapi.PyCapsule_GetPointer
_capsule_pointer.restype = C.c_void_p
_capsule_pointer.argtypes = [C.py_object, C.c_char_p]

BUSY = (ZTR.Error.OPTIMIZATION_IN_PROGRESS, "Invalid operation: optimization is in progress")
FREED = (0, "Model has already been freed")


def models_made_and_freed():
    made, freed, _ = sl.handle_counts(1)
    return made, freed


def capsule(p):
    return _new_capsule(p, None, None)


def pointer(m):
    return _capsule_pointer(m._cmodel, None)


def library_model(nvars=3, nconstrs=2, nsos=1):
    """A solver model made through the library: variables x0.., rows over
    x0 and x1, SOS over x0 and x1. Returns its raw pointer."""
    env = C.c_void_p(sl.lib.ZTRgetenv(pointer(_anchor())))
    p = sl.new_model(env)
    for j in range(nvars):
        assert sl.lib.ZTRaddvar(p, 0, None, None, 1.0, 0.0, 10.0, b"C", f"x{j}".encode()) == 0
    for i in range(nconstrs):
        assert sl.lib.ZTRaddconstr(p, 2, sl.ints([0, 1]), sl.dbls([1.0, 1.0]), b"<", 5.0 + i,
                                   f"r{i}".encode()) == 0
    for _ in range(nsos):
        assert sl.lib.ZTRaddsos(p, 1, 2, sl.ints([1]), sl.ints([0, 2]), sl.ints([0, 1]),
                                sl.dbls([1.0, 2.0])) == 0
    assert sl.lib.ZTRupdatemodel(p) == 0
    return p


_ANCHOR = []


def _anchor():
    """A model kept for the session whose environment hosts library-made models."""
    if not _ANCHOR:
        _ANCHOR.append(Model())
    return _ANCHOR[0]


@pytest.fixture(autouse=True, scope="module")
def _dispose_anchor():
    yield
    while _ANCHOR:
        _ANCHOR.pop().dispose()


# ---- creation ------------------------------------------------------------------


def test_new_model_fields():
    m = Model()
    try:
        assert m._uenv is _core.zoltra._getdefaultenv()
        for name in ("_internal_vars", "_constrs", "_sos", "_qconstrs", "_nlconstrs", "_genconstrs"):
            assert getattr(m, name) == []
        assert (m._updatemode, m._newranges, m._callback, m._nosetup) == (-1, 0, None, False)
        assert m._internal_state._async_in_progress is False
        assert m.Params is m.params
        assert (m._livevars, m._liveconstrs) == (0, 0)
        assert m._concurrent_envs == [] and m._multiobj_envs == []
        assert isinstance(m._env, _core.Env) and m._env is not m._uenv
        assert m.ModelName == ""
    finally:
        m.dispose()


def test_named_model_in_env_keeps_env_open():
    e = _core.Env()
    m = Model("m", e)
    assert m._uenv is e
    assert m.ModelName == "m"
    m.dispose()
    assert e._cenv is not None
    m2 = Model(name=b"bytes", env=e)
    assert m2.ModelName == "bytes"
    m2.dispose()
    e.dispose()


@pytest.mark.parametrize("name, etype", [(None, AttributeError), (3, AttributeError),
                                         ("a\ud800", UnicodeEncodeError)])
def test_bad_name_fails_before_any_solver_call(name, etype):
    gc.collect()
    before = models_made_and_freed()
    with pytest.raises(etype):
        Model(name)
    assert models_made_and_freed() == before


def test_bad_env():
    with pytest.raises(AttributeError):
        Model(env=object())
    e = _core.Env()
    e.dispose()
    with pytest.raises(ZoltraError):
        Model(env=e)


def test_adopt_builds_registry_on_first_use():
    _anchor()
    gc.collect()
    before = models_made_and_freed()
    p = library_model()
    m = Model(cmodel=capsule(p))
    assert m._uenv is None
    assert m._internal_vars is None and m._sos is None
    vs = m.getVars()
    assert [v._colno for v in vs] == [0, 1, 2]
    assert [c._rowno for c in m.getConstrs()] == [0, 1]
    assert [s._sosno for s in m.getSOSs()] == [0]
    assert all(v._cmodel is m._cmodel for v in vs)
    again = m.getVars()
    assert again == vs and again is not vs and all(a is b for a, b in zip(again, vs))
    assert m.getVarByName("x2") is vs[2]
    m.dispose()
    assert models_made_and_freed() == (before[0] + 1, before[1] + 1)


def test_adopt_with_name_and_env():
    e = _core.Env()
    p = library_model(1, 0, 0)
    m = Model("ignored", e, capsule(p))
    assert m._uenv is e
    assert m.ModelName == "m"
    m.dispose()
    e.dispose()


def test_adopt_not_a_capsule():
    with pytest.raises(ValueError):
        Model(cmodel=5)


# ---- freeing exactly once ----------------------------------------------------------


def _by_dispose(m):
    m.dispose()
    m.dispose()
    m.close()


def _by_close(m):
    m.close()


def _by_with(m):
    with m as target:
        assert target is m


def _by_collection(m):
    m._self = m  # a cycle: only the collector can free it
    del m
    gc.collect()


@pytest.mark.parametrize("end", [_by_dispose, _by_close, _by_with, _by_collection])
def test_freed_exactly_once(end):
    # Models that earlier tests left to the collector are freed first, so
    # that only this test's model moves the counts.
    gc.collect()
    made, freed = models_made_and_freed()
    m = Model()
    x = m.addVar()
    c = m.addConstr(x <= 1)
    m.update()
    end(m)
    del m
    gc.collect()
    assert models_made_and_freed() == (made + 1, freed + 1)
    for h, attr in ((x, "_colno"), (c, "_rowno")):
        assert h._cmodel is None and getattr(h, attr) == -1


def test_with_block_exception_propagates_after_free():
    gc.collect()
    made, freed = models_made_and_freed()
    with pytest.raises(KeyError):
        with Model() as m:
            raise KeyError("inside")
    assert m._cmodel is None
    assert models_made_and_freed() == (made + 1, freed + 1)


def test_freed_at_interpreter_exit():
    code = textwrap.dedent("""
        import atexit, ctypes as C, sys
        sys.path.insert(0, %r)
        from support import solverlib as sl
        # Registered before any model exists, so it runs after the models'
        # records at exit.
        atexit.register(lambda: print("counts", *sl.handle_counts(1)))
        from ruzadeze._model import Model
        keep = [Model(), Model()]
        keep[0].addVar()
        keep.append(keep)
    """) % os.path.dirname(os.path.dirname(__file__))
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, cwd="/")
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines()[-1] == "counts 2 2 0"


def test_use_after_dispose():
    m = Model()
    m.dispose()
    with pytest.raises(ZoltraError) as e:
        m.update()
    assert err(e) == FREED
    with pytest.raises(ZoltraError) as e:
        m.getVars()
    assert err(e) == FREED
    assert (m._cmodel, m._uenv, m._internal_vars) == (None, None, None)


def test_handles_of_every_kind_detached():
    p = library_model()
    m = Model(cmodel=capsule(p))
    hs = m.getVars() + m.getConstrs() + m.getSOSs()
    m.dispose()
    for h in hs:
        assert h._cmodel is None and h.__cindex__() == -1
    with pytest.raises(ZoltraError) as e:
        hs[0].X
    assert err(e) == FREED


# ---- creation that fails part-way -----------------------------------------------


def test_creation_in_busy_env_frees_the_new_model():
    e = _core.Env()
    e._async_in_progress = True
    gc.collect()
    made, freed = models_made_and_freed()
    with pytest.raises(ZoltraError) as ex:
        Model(env=e)
    assert err(ex) == BUSY
    assert models_made_and_freed() == (made + 1, freed + 1)
    e._async_in_progress = False
    e.dispose()


def test_adoption_in_busy_env_frees_the_adopted_model():
    e = _core.Env()
    p = library_model(1, 0, 0)
    made, freed = models_made_and_freed()
    e._async_in_progress = True
    m = Model.__new__(Model)
    with pytest.raises(ZoltraError) as ex:
        m.__init__(cmodel=capsule(p), env=e)
    assert err(ex) == BUSY
    assert models_made_and_freed() == (made, freed + 1)
    # The half-made model disposes quietly.
    assert m._cmodel is None
    m.dispose()
    e._async_in_progress = False
    e.dispose()


def test_copy_into_busy_env_frees_the_copy():
    src = Model()
    src.addVar()
    src.update()
    busy = _core.Env()
    made, freed = models_made_and_freed()
    busy._async_in_progress = True
    with pytest.raises(ZoltraError) as ex:
        src.copy(busy)
    assert err(ex) == BUSY
    assert models_made_and_freed() == (made + 1, freed + 1)
    busy._async_in_progress = False
    busy.dispose()
    src.dispose()


# ---- the finalisation functions ------------------------------------------------------


class Wrapper:
    def __init__(self, log, name, fail=False):
        self.log, self.name, self.fail = log, name, fail

    def close(self):
        self.log.append(self.name)
        if self.fail:
            raise RuntimeError(f"close {self.name}")


@pytest.mark.filterwarnings("ignore::pytest.PytestUnraisableExceptionWarning")
def test_finalize_model_frees_despite_failing_steps():
    p = library_model(1, 0, 0)
    made, freed = models_made_and_freed()
    log = []
    state = _model._ModelState()
    state._async_in_progress = True  # with no user environment to clear
    conc = [Wrapper(log, "c1"), Wrapper(log, "c2", fail=True), Wrapper(log, "c3")]
    multi = [Wrapper(log, "m1")]
    with pytest.raises(RuntimeError) as e:
        _model._finalize_model(capsule(p), state, None, Wrapper(log, "env", fail=True), conc, multi)
    assert str(e.value) == "close env"
    assert log == ["env", "c3", "c2", "c1", "m1"]
    assert conc == [] and multi == []
    assert state._async_in_progress is False
    assert models_made_and_freed() == (made, freed + 1)


def test_finalize_model_background_flags():
    p = library_model(1, 0, 0)
    state = _model._ModelState()
    state._async_in_progress = True
    uenv = _core.Env()
    uenv._async_in_progress = True
    log = []
    _model._finalize_model(cmodel=capsule(p), model_state=state, user_env=uenv,
                           model_env=Wrapper(log, "env"), concurrent_envs=[], multiobj_envs=[])
    assert (state._async_in_progress, uenv._async_in_progress) == (False, False)
    assert uenv._cenv is not None
    uenv.dispose()


def test_finalize_objects_and_clear_env_list():
    a, b, s = _core.Var(None, 0), _core.Constr(None, 1), _core.SOS(None, 4)
    _model._finalize_objects([a], (b,), iter([s]), None, None, genconstrs=[])
    assert [a._colno, b._rowno, s._sosno] == [-1, -1, -1]
    assert (a._cmodel, b._cmodel, s._cmodel) == (None, None, None)
    log = []
    envs = [Wrapper(log, 1), Wrapper(log, 2)]
    assert _model._clear_env_list(envs) is None
    assert log == [2, 1] and envs == []


def test_records_never_hold_the_model():
    import weakref
    m = Model()
    r = weakref.ref(m)
    for rec in (m._finalizer, m._object_finalizer):
        assert all(arg is not m for arg in rec.peek()[2])
    del m
    gc.collect()
    assert r() is None
