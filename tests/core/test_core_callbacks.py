"""The solver-callback trampolines of ruzadeze._core and CallbackClass."""

import ctypes

import pytest

from support import solverlib
from support.core import SolverModel
from ruzadeze import _core
from ruzadeze._core import CallbackClass
from ruzadeze._exception import ZoltraError
from ruzadeze._ztr import ZTR

_api = ctypes.pythonapi
_api.PyCapsule_GetPointer.restype = ctypes.c_void_p
_api.PyCapsule_GetPointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
_api.PyCapsule_GetName.restype = ctypes.c_char_p
_api.PyCapsule_GetName.argtypes = [ctypes.py_object]

LOG = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_char_p, ctypes.c_void_p)
CB = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p)


def stub(name, proto):
    cap = _core.__capi__[name]
    return proto(_api.PyCapsule_GetPointer(cap, _api.PyCapsule_GetName(cap)))


def test_table_order_and_signatures():
    table = _core.__capi__
    assert list(table) == ["logcallbackstub", "callbackstub", "tunercallbackstub"]
    names = [_api.PyCapsule_GetName(table[k]) for k in table]
    assert names == [
        b"int (__stdcall )(char *, void *)",
        b"int (__stdcall )(void *, void *, int, void *)",
        b"int (__stdcall )(void *, void *, int, void *)",
    ]


def test_log_lines_go_to_sys_stdout(capsys):
    log = stub("logcallbackstub", LOG)
    assert log(b"hello solver\n", None) == 0
    assert log(b"bad \xff byte\n", 12345) == 0  # user data is not read
    assert log(None, None) == 0
    assert capsys.readouterr().out == "hello solver\nbad \ufffd byte\n"


class FakeModel:
    """What the trampoline needs of a Model: its callback state."""

    _callback = None


@pytest.fixture
def solve_cb():
    return stub("callbackstub", CB)


def test_callback_sees_the_state_of_its_invocation(smodel, solve_cb):
    model = FakeModel()
    seen = []

    def user(m, where):
        st = m._callback
        seen.append((m is model, where, _api.PyCapsule_GetPointer(st._cbdata, None), st._where, st._n,
                     st._sol, st._noderel, st._setsol))
        st._sol = [1.0]  # cleared at the next invocation

    model._callback = CallbackClass(model, user)
    for where in (ZTR.Callback.MIP, ZTR.Callback.MIPSOL):
        assert solve_cb(smodel.ptr, 4096, where, id(model)) == 0
    assert seen == [(True, ZTR.Callback.MIP, 4096, ZTR.Callback.MIP, 2, None, None, None),
                    (True, ZTR.Callback.MIPSOL, 4096, ZTR.Callback.MIPSOL, 2, None, None, None)]
    assert model._callback._cbdata is None


def test_exception_stops_the_solve_and_is_printed(smodel, solve_cb, capsys):
    model = FakeModel()

    def user(m, where):
        raise ValueError("boom")

    model._callback = CallbackClass(model, user)
    assert solve_cb(smodel.ptr, None, ZTR.Callback.MIP, id(model)) != 0
    err = capsys.readouterr().err
    assert "Traceback" in err and "ValueError: boom" in err
    assert model._callback._cbdata is None


def test_stale_registration_calls_nothing(smodel, solve_cb):
    model = FakeModel()
    assert solve_cb(smodel.ptr, None, ZTR.Callback.MIP, id(model)) == 0
    assert solve_cb(smodel.ptr, None, ZTR.Callback.MIP, None) == 0


def test_solution_buffer_handed_over_after_the_call(smodel, solve_cb, capsys):
    model = FakeModel()

    def good(m, where):
        m._callback._setsol = [1.0, ZTR.UNDEFINED]

    def bad(m, where):
        m._callback._setsol = ["x", 1.0]

    model._callback = CallbackClass(model, good)
    # Without real callback data the library refuses the solution; that is
    # the solver's to judge and does not stop the solve.
    assert solve_cb(smodel.ptr, None, ZTR.Callback.MIPNODE, id(model)) == 0
    model._callback = CallbackClass(model, bad)
    assert solve_cb(smodel.ptr, None, ZTR.Callback.MIPNODE, id(model)) != 0
    assert "TypeError" in capsys.readouterr().err


def test_solnow_without_buffer_or_callback_data():
    state = CallbackClass(FakeModel(), print)
    assert (state._cbdata, state._where, state._n, state._sol, state._noderel, state._setsol) == \
        (None, None, 0, None, None, None)
    assert state._solnow() is None
    state._setsol = [0.0]
    with pytest.raises(ZoltraError) as e:
        state._solnow()
    assert (e.value.errno, e.value.message) == (ZTR.ERROR_CALLBACK, "No callback in progress")


def test_tuner_callback(smodel, capsys):
    tune_cb = stub("tunercallbackstub", CB)
    calls = []

    def ok():
        calls.append(1)

    def fails():
        raise KeyError("k")

    assert tune_cb(smodel.ptr, None, 0, id(ok)) == 0 and calls == [1]
    assert tune_cb(smodel.ptr, None, 0, id(fails)) != 0
    assert "KeyError" in capsys.readouterr().err
    assert tune_cb(smodel.ptr, None, 0, None) == 0


def test_callback_state_does_not_keep_the_model_alive():
    import gc
    import weakref

    model = FakeModel()
    model._callback = CallbackClass(model, print)
    ref = weakref.ref(model)
    del model
    gc.collect()
    assert ref() is None


def test_column_count_is_read_before_the_solve(smodel):
    model = FakeModel()
    model._cmodel = smodel.capsule
    assert CallbackClass(model, print)._n == 2


# ---- Through a real solve --------------------------------------------------


def solve_with(smodel, user):
    """Registers the trampoline with a model-like object as user data and
    solves through the library with the interpreter lock released."""
    lib = solverlib.lib
    lib.ZTRsetcallbackfunc.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
    lib.ZTRoptimize.argtypes = [ctypes.c_void_p]
    model = FakeModel()
    model._cmodel = smodel.capsule
    model._callback = CallbackClass(model, user)
    cap = _core.__capi__["callbackstub"]
    assert lib.ZTRsetcallbackfunc(smodel.ptr, _api.PyCapsule_GetPointer(cap, _api.PyCapsule_GetName(cap)),
                                  id(model)) == 0
    try:
        return lib.ZTRoptimize(smodel.ptr), model
    finally:
        lib.ZTRsetcallbackfunc(smodel.ptr, None, None)


def test_solve_calls_back_on_the_solver_thread(smodel):
    seen = []
    answers = []

    def user(m, where):
        st = m._callback
        seen.append((where, st._n, st._cbdata is not None))
        if where in (ZTR.Callback.MIP, ZTR.Callback.MIPNODE, ZTR.Callback.MIPSOL) and not answers:
            st._setsol = [0.0, 0.0]
            answers.append(st._solnow())

    rc, model = solve_with(smodel, user)
    assert rc == 0, solverlib.merrmsg(smodel.ptr)
    assert seen and all(n == 2 and has for _, n, has in seen)
    assert all(type(a) is float for a in answers)
    assert model._callback._cbdata is None


def test_failing_callback_stops_the_solve(smodel, capsys):
    def user(m, where):
        raise RuntimeError("stop here")

    rc, _ = solve_with(smodel, user)
    assert rc == ZTR.ERROR_CALLBACK
    assert solverlib.merrmsg(smodel.ptr)
    assert "RuntimeError: stop here" in capsys.readouterr().err



@pytest.fixture
def Model():
    from ruzadeze import _model as mod
    return mod.Model


def test_optimize_calls_back_and_reports_a_failing_callback(Model, env):
    m = Model(env=env)
    x = m.addVar(vtype=ZTR.INTEGER, ub=3, obj=-1.0)
    y = m.addVar(vtype=ZTR.INTEGER, ub=3, obj=-1.0)
    m.addConstr(2 * x + 3 * y <= 7.5)
    wheres = []
    m.optimize(lambda model, where: wheres.append(where))
    assert wheres and m._callback._cbdata is None

    def fails(model, where):
        raise RuntimeError("stop here")

    with pytest.raises(ZoltraError) as e:
        m.optimize(fails)
    assert e.value.errno == ZTR.ERROR_CALLBACK
    m.dispose()


def test_model_log_reaches_python_stdout_during_a_solve(smodel, capsys):
    lib = solverlib.lib
    lib.ZTRsetlogcallbackfunc.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
    lib.ZTRoptimize.argtypes = [ctypes.c_void_p]
    lib.ZTRgetenv.restype = ctypes.c_void_p
    lib.ZTRgetenv.argtypes = [ctypes.c_void_p]
    cap = _core.__capi__["logcallbackstub"]
    record = _core.Env(cenv=None)._logcbdata
    assert lib.ZTRsetlogcallbackfunc(smodel.ptr, _api.PyCapsule_GetPointer(cap, _api.PyCapsule_GetName(cap)),
                                     id(record)) == 0
    assert lib.ZTRsetintparam(lib.ZTRgetenv(smodel.ptr), b"OutputFlag", 1) == 0
    capsys.readouterr()
    assert lib.ZTRoptimize(smodel.ptr) == 0  # the lock is released: lines arrive from the solve
    assert capsys.readouterr().out.strip()
