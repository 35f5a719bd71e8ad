"""Model.optimize with callbacks, the background solve, IIS and tuning."""

import contextlib
import ctypes
import gc
import os
import sys
import threading
import time
import weakref

import pytest

from support import solverlib
from support.capi import run_fresh
from ruzadeze import _core, _model
from ruzadeze._exception import ZoltraError
from ruzadeze._ztr import ZTR

CB = ZTR.Callback
IN_PROGRESS = "Invalid operation: optimization is in progress"


def raw_pointer(capsule):
    get = ctypes.pythonapi.PyCapsule_GetPointer
    get.restype, get.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
    return get(capsule, None)


def unnamed_capsule(address):
    new = ctypes.pythonapi.PyCapsule_New
    new.restype, new.argtypes = ctypes.py_object, [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
    return new(address, None, None)


def knapsack(env=None, n=8):
    """A small MIP whose search reaches node and solution callbacks."""
    m = _model.Model(env=env) if env is not None else _model.Model()
    m.setParam("OutputFlag", 0)
    xs = [m.addVar(vtype="I", ub=10, obj=-(i % 3 + 1), name=f"x{i}") for i in range(n)]
    m.addConstr(sum((i + 2) * x for i, x in enumerate(xs)) <= 37)
    return m, xs


def lp(env=None):
    m = _model.Model(env=env) if env is not None else _model.Model()
    m.setParam("OutputFlag", 0)
    x = m.addVar(obj=-1, name="x")
    m.addConstr(x <= 3)
    return m, x


@pytest.fixture
def env():
    e = _core.Env()
    yield e
    e.close()


def assert_zoltra(excinfo, code, message=None):
    err = excinfo.value
    assert type(err) is ZoltraError
    assert err.errno == code
    if message is not None:
        assert err.message == message


def fire_registration(m):
    """Solves through the library directly, bypassing optimize: the callback
    runs only if a solve registration is still installed."""
    return solverlib.lib.ZTRoptimize(raw_pointer(m._cmodel))


# ---- optimize ------------------------------------------------------------------


def test_callback_state_and_registration_removed():
    m, xs = knapsack()
    calls = []
    m.optimize(lambda model, where: calls.append((model, where)))
    assert calls and all(model is m for model, _ in calls)
    state = m._callback
    assert type(state) is _core.CallbackClass
    assert m.Status == ZTR.OPTIMAL
    # The registration went with the solve: a later solve reaches no callback
    # even though the state is put back by hand.
    before = len(calls)
    m._callback = state
    assert fire_registration(m) == 0
    assert len(calls) == before
    # A solve without callback resets the state.
    m.optimize()
    assert m._callback is None


@pytest.mark.parametrize(
    "wheres, expected",
    [
        ([CB.MIPSOL], {CB.MIPSOL}),
        ((CB.MIPNODE, CB.MIPSOL), {CB.MIPNODE, CB.MIPSOL}),
        ([], set()),  # advanced registration with mask 0
    ],
)
def test_wheres_restrict_the_callback(wheres, expected):
    m, _ = knapsack()
    seen = set()
    m.optimize(lambda model, where: seen.add(where), wheres=wheres)
    assert seen <= expected and (seen or not expected)


def test_wheres_ignored_without_callback():
    m, _ = lp()
    m.optimize(wheres=object())  # neither iterated nor validated
    assert m.ObjVal == -3.0


@pytest.mark.parametrize("bad", [5, "f"])
def test_non_callable_callback(bad):
    m, x = lp()
    m.optimize(lambda model, where: None)
    earlier = m._callback
    m.addVar(name="pending")
    with pytest.raises(ZoltraError) as e:
        m.optimize(bad)
    assert_zoltra(e, -1, "Callback argument must be a callable")
    assert m._callback is earlier
    assert m.NumVars == 2  # update ran first


def test_where_mask_out_of_range():
    m, _ = lp()
    with pytest.raises(OverflowError):
        m.optimize(lambda model, where: None, wheres=[40])
    assert m._callback is not None  # state set before the mask is made
    m.optimize()


def test_failing_callback_reports_solver_code_and_captured_text():
    m, _ = knapsack()

    def cb(model, where):
        raise KeyError("boom")

    with pytest.raises(ZoltraError) as e:
        m.optimize(cb)
    assert e.value.errno != 0
    assert "boom" in e.value.message
    # The model is usable afterwards.
    m.optimize()
    assert m.Status == ZTR.OPTIMAL


def test_failed_bracket_leaves_no_registration():
    m, _ = knapsack()
    calls = []

    def boom():
        raise RuntimeError("signals")

    m._env._setup_nosignals = boom
    with pytest.raises(RuntimeError):
        m.optimize(lambda model, where: calls.append(where))
    del m._env._setup_nosignals
    assert fire_registration(m) == 0 and not calls


def test_optimize_disposed_model():
    m, _ = lp()
    m.dispose()
    with pytest.raises(ZoltraError) as e:
        m.optimize()
    assert_zoltra(e, 0, "Model has already been freed")


def test_log_record_names_the_model_only_during_the_solve():
    m, _ = knapsack()
    named = []
    m.optimize(lambda model, where: named.append(model._env._logcbdata.cmodel is model._cmodel))
    assert named and all(named)
    assert m._env._logcbdata.cmodel is None


@contextlib.contextmanager
def ticking():
    """Runs a thread that appends a tick about every millisecond while the
    block runs; yields the list of ticks."""
    ticks = []
    stop = threading.Event()

    def ticker():
        while not stop.is_set():
            ticks.append(1)
            stop.wait(0.001)

    t = threading.Thread(target=ticker)
    t.start()
    try:
        yield ticks
    finally:
        stop.set()
        t.join()


def test_other_threads_run_during_the_solve():
    m, _ = knapsack(n=10)
    with ticking() as ticks:
        m.optimize(lambda model, where: None)
    assert ticks


# ---- background solve --------------------------------------------------------------


def test_background_solve_and_sync(env):
    m, xs = knapsack(env)
    other, _ = lp(env)
    m.optimizeAsync()
    assert m._internal_state._async_in_progress and env._async_in_progress
    for call in (other.optimize, other.update, other.tune, other.computeIIS, m.optimizeAsync,
                 other.optimizeBatch):
        with pytest.raises(ZoltraError) as e:
            call()
        assert_zoltra(e, ZTR.Error.OPTIMIZATION_IN_PROGRESS, IN_PROGRESS)
    other.sync()  # nothing to wait for on the other model
    assert env._async_in_progress
    m.sync()
    assert not m._internal_state._async_in_progress and not env._async_in_progress
    assert m.Status == ZTR.OPTIMAL
    m.sync()  # second sync: nothing to do
    other.optimize()
    assert other.ObjVal == -3.0


# In a process of its own: the test process may hold threads of earlier
# tests that come and go.
ENGINE_THREADS_CHILD = """
import os
from ruzadeze import _model
from ruzadeze._ztr import ZTR

def threads():
    return len(os.listdir("/proc/self/task"))

base = threads()
for n in range(8, 13):
    m = _model.Model()
    m.Params.OutputFlag = 0
    m.Params.Threads = 4
    xs = [m.addVar(vtype="I", ub=10, obj=-(i % 3 + 1)) for i in range(n)]
    m.addConstr(sum((i + 2) * x for i, x in enumerate(xs)) <= 37)
    m.optimizeAsync()
    m.sync()
    if m.Status != ZTR.OPTIMAL:
        raise AssertionError()
    print(threads() - base)
"""


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="needs /proc")
def test_the_engines_threads_end_with_the_thread_that_solved():
    """A background solve's thread takes the threads the engine started for
    it along when it ends: none is left running once sync returns (left
    behind, they would still be ending while the process exits)."""
    assert [int(v) for v in run_fresh(ENGINE_THREADS_CHILD).split()] == [0] * 5


def test_background_solves_of_two_environments(env):
    a, _ = knapsack(env)
    b, _ = lp()  # default environment
    a.optimizeAsync()
    b.optimizeAsync()
    b.sync()
    a.sync()
    assert a.Status == b.Status == ZTR.OPTIMAL


def test_sync_without_background_solve_makes_no_call():
    m, _ = lp()
    assert m.sync() is None


def test_background_solve_terminated(env):
    m, xs = knapsack(env, n=30)
    m.optimizeAsync(lambda model, where: None)
    m.terminate()
    m.sync()
    assert m.Status in (ZTR.OPTIMAL, ZTR.INTERRUPTED)
    assert not env._async_in_progress
    state = m._callback
    assert type(state) is _core.CallbackClass
    m._callback = state
    calls = []
    state._func = lambda model, where: calls.append(where)
    assert fire_registration(m) == 0 and not calls  # no registration left


def test_failed_background_solve_clears_marks(env):
    m, _ = knapsack(env)

    def cb(model, where):
        raise RuntimeError("stop")

    m.optimizeAsync(cb)
    with pytest.raises(ZoltraError) as e:
        m.sync()
    assert e.value.errno != 0 and "stop" in e.value.message
    assert not m._internal_state._async_in_progress and not env._async_in_progress
    m.optimize()


def test_dropped_model_stays_whole_while_its_background_solve_calls_back(env):
    m, _ = knapsack(env, n=25)
    seen = []

    def cb(model, where):
        # Entered until the finalisation has terminated and waited: the model
        # is still a whole Model then.
        seen.append(model._cmodel is not None and type(model._callback) is _core.CallbackClass)

    gc.disable()
    try:
        m.optimizeAsync(cb)
        ref = weakref.ref(m)
        del m
        # The registration keeps the model: the trampoline may still enter it.
        assert ref() is not None
    finally:
        gc.enable()
    for _ in range(3):
        gc.collect()
    assert ref() is None  # collected through its finalisation
    assert not env._async_in_progress
    assert all(seen)


def test_background_solve_refused_without_user_environment():
    raw_env = solverlib.new_env(OutputFlag=0)
    try:
        raw = solverlib.new_model(raw_env)
        m = _model.Model(cmodel=unnamed_capsule(raw.value))
        assert m._uenv is None
        m.addVar(obj=1.0)
        with pytest.raises(ZoltraError) as e:
            m.optimizeAsync(lambda model, where: None)
        assert e.value.errno == ZTR.ERROR_NOT_SUPPORTED
        assert not m._internal_state._async_in_progress
        assert m._callback is None
        m.optimize()  # still usable, nothing registered or marked
        m.dispose()
    finally:
        solverlib.lib.ZTRfreeenv(raw_env)


def test_mark_assertions(env):
    m, _ = lp(env)
    if not __debug__:
        pytest.skip("assertions off")
    with pytest.raises(AssertionError):
        m._mark_async_done()
    env._async_in_progress = True
    with pytest.raises(AssertionError):
        m._mark_async_running()
    assert not m._internal_state._async_in_progress  # nothing set before both checks passed
    env._async_in_progress = False
    m._mark_async_running()
    m._mark_async_done()


# ---- IIS ---------------------------------------------------------------------------------


def infeasible_lp(keep=("c0", "c1", "c2", "c3", "c4")):
    """x + y >= 4 with x <= 1 and y <= 2 is infeasible; c3 and c4 are not
    needed for that."""
    m = _model.Model()
    m.setParam("OutputFlag", 0)
    x, y, z = (m.addVar(name=n) for n in "xyz")
    rows = {
        "c0": lambda: x + y >= 4,
        "c1": lambda: x <= 1,
        "c2": lambda: y <= 2,
        "c3": lambda: z <= 5,
        "c4": lambda: x + z >= 0,
    }
    added = [m.addConstr(rows[name](), name=name) for name in keep]
    m.update()
    return m, added


def feasible_with(names):
    m, _ = infeasible_lp(sorted(names))
    m.optimize()
    status = m.Status
    m.dispose()
    return status == ZTR.OPTIMAL


def test_iis_is_infeasible_and_irreducible():
    m, rows = infeasible_lp()
    m.computeIIS()
    iis = {r.ConstrName for r in rows if r.IISConstr}
    m.dispose()
    assert iis == {"c0", "c1", "c2"}
    assert not feasible_with(iis)
    for name in iis:
        assert feasible_with(iis - {name})


def test_iis_with_callback_and_wheres_removes_registration():
    m, rows = infeasible_lp()
    seen = []
    m.computeIIS(lambda model, where: seen.append(where), wheres=[CB.IIS])
    assert set(seen) <= {CB.IIS}
    assert type(m._callback) is _core.CallbackClass
    m._callback._func = lambda model, where: seen.append("late")
    fire_registration(m)
    assert "late" not in seen


def test_iis_of_feasible_model_raises():
    m, _ = lp()
    with pytest.raises(ZoltraError) as e:
        m.computeIIS()
    assert e.value.errno != 0


# ---- tuning ---------------------------------------------------------------------------------


@pytest.mark.parametrize("callback", [None, False, 0])
def test_tune_without_callback(callback):
    m, _ = knapsack()
    m.setParam("TuneTimeLimit", 5.0)
    m.optimize(lambda model, where: None)
    state = m._callback
    m.tune(callback)
    assert m._callback is state  # tune leaves the solve state alone
    m.getTuneResult(0)


@pytest.mark.parametrize("engine", [0, 1])
def test_tune_keeps_the_interpreter_lock(engine):
    # Another thread, ready to run from before the call, runs only once the
    # lock is let go: with a switch interval longer than any test, this one
    # lets it go only where a call releases it.
    m, _ = knapsack()
    m.setParam("TuneTimeLimit", 5.0)
    m.setParam("NonlinearEngine", engine)
    m.update()
    go, ran = threading.Event(), []
    other = threading.Thread(target=lambda: (go.wait(), ran.append(1)))
    other.start()
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    try:
        go.set()
        m.tune()
        during = len(ran)
    finally:
        sys.setswitchinterval(interval)
        other.join()
    assert during == 0
    assert m.TuneResultCount >= 1
    m.dispose()


def test_tune_with_callable_and_results(tmp_path):
    m, _ = knapsack()
    m.setParam("TuneTimeLimit", 5.0)
    calls = []
    m.tune(lambda: calls.append(1))
    assert m.TuneResultCount >= 1
    # The tuner registration is gone: a plain solve calls nothing.
    m.optimize()
    m.getTuneResult(0.7)  # truncated to 0
    with pytest.raises(TypeError):
        m.getTuneResult("0")
    with pytest.raises(ZoltraError) as e:
        m.getTuneResult(1000)
    assert e.value.errno != 0
    with pytest.raises(OverflowError):
        m.getTuneResult(2**31)
    path = tmp_path / "tuned.prm"
    m.writeTuneResult(0, str(path))
    assert path.exists()
    m.writeTuneResult(0, os.fsencode(tmp_path / "tuned2.prm"))
    assert (tmp_path / "tuned2.prm").exists()
    with pytest.raises(TypeError):
        m.writeTuneResult(0, 5)
    with pytest.raises(ValueError):
        m.writeTuneResult(0, str(tmp_path / "a.prm\0b"))


def test_tune_callback_raising_stops_and_unregisters():
    m, _ = knapsack()
    m.setParam("TuneTimeLimit", 5.0)

    def cb():
        raise ValueError("enough")

    with pytest.raises(ZoltraError) as e:
        m.tune(cb)
    assert e.value.errno != 0
    m.tune()  # nothing left registered


def test_tune_non_callable():
    m, _ = lp()
    m.addVar(name="pending")
    with pytest.raises(ZoltraError) as e:
        m.tune("yes")
    assert_zoltra(e, -1, "Callback argument must be a callable")
    assert m.NumVars == 2


# ---- handed-out environments and batch submission ----------------------------------------------


@pytest.mark.parametrize("getter, discard, field", [
    ("getConcurrentEnv", "discardConcurrentEnvs", "_concurrent_envs"),
    ("getMultiobjEnv", "discardMultiobjEnvs", "_multiobj_envs"),
])
def test_handed_out_envs(getter, discard, field):
    m, _ = lp()
    other_field = "_multiobj_envs" if field == "_concurrent_envs" else "_concurrent_envs"
    other = getattr(m, "getMultiobjEnv" if getter == "getConcurrentEnv" else "getConcurrentEnv")(0)
    a = getattr(m, getter)(0)
    b = getattr(m, getter)(num=0.9)
    assert type(a) is _core.Env and a is not b
    assert getattr(m, field) == [a, b]
    for bad in (-1, -0.5):
        with pytest.raises(ZoltraError) as e:
            getattr(m, getter)(bad)
        assert_zoltra(e, -1, "Environment number must be non-negative")
    assert getattr(m, getter)(10**6) is None  # the library has none: list untouched
    assert len(getattr(m, field)) == 2
    assert getattr(m, discard)() is None
    assert getattr(m, field) == []
    assert a._cenv is None and b._cenv is None
    assert getattr(m, other_field) == [other] and other._cenv is not None
    assert getattr(m, discard)() is None  # nothing handed out: still fine


def test_optimize_batch_id():
    m, _ = lp()
    bid = m.optimizeBatch()
    assert type(bid) is str and bid and "\0" not in bid


def test_adds_during_background_solve(env):
    """While a background solve runs, the model being solved refuses new
    elements; parameters are set, and another model of the environment takes
    new elements, which the update after sync brings in."""
    m = _model.Model(env=env)
    m.setParam("OutputFlag", 0)
    # Market split: equality rows over binaries, which runs until terminated.
    xs = [m.addVar(vtype="B") for _ in range(40)]
    for i in range(5):
        a = [(7 * i + 13 * j) % 97 for j in range(40)]
        m.addConstr(sum(c * v for c, v in zip(a, xs)) == sum(a) // 2)
    other = _model.Model(env=env)
    other.setParam("OutputFlag", 0)
    m.optimizeAsync()
    try:
        x = xs[0]
        for add in (lambda: m.addVar(), lambda: m.addVars(2), lambda: m.addConstr(x <= 1)):
            with pytest.raises(ZoltraError) as e:
                add()
            assert (e.value.errno, e.value.message) == (ZTR.Error.OPTIMIZATION_IN_PROGRESS, IN_PROGRESS)
        m.setParam("MIPGap", 0.5)
        y = other.addVar(ub=2, obj=-1.0)
    finally:
        m.terminate()
        m.sync()
    other.optimize()
    assert other.NumVars == 1 and y.X == 2.0
    other.dispose()
    m.dispose()
