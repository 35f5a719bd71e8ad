"""A model disposed or collected from another thread while it is solved."""

import ctypes
import gc
import io
import random
import sys
import threading
import time

import pytest

from support import solverlib
from support.engines import ENGINES
from ruzadeze import _core, _model
from ruzadeze._exception import ZoltraError
from ruzadeze._ztr import ZTR

MODELS = 1
FREED_DURING = "Model was freed during optimization"
WAIT = 20  # seconds; only reached when something is wrong


@pytest.fixture(autouse=True)
def _no_garbage():
    """Models left to the collector by earlier tests are freed first: the
    tests count the frees of their own models."""
    gc.collect()


@pytest.fixture
def env():
    e = _core.Env()
    yield e
    e.close()


def knapsack(env, n=60, seed=1):
    """A MIP whose search calls back many times."""
    r = random.Random(seed)
    m = _model.Model(env=env)
    m.setParam("OutputFlag", 0)
    xs = [m.addVar(vtype="B", obj=-r.randint(10, 100)) for _ in range(n)]
    for _ in range(5):
        m.addConstr(sum(r.randint(10, 100) * x for x in xs) <= 25 * n)
    return m


def infeasible_lp(env):
    """An LP whose IIS search runs the simplex many times."""
    r = random.Random(3)
    m = _model.Model(env=env)
    m.setParam("OutputFlag", 0)
    m.setParam("Presolve", 0)
    xs = [m.addVar(ub=10) for _ in range(40)]
    for _ in range(30):
        m.addConstr(sum(r.randint(1, 9) * x for x in xs) >= 100)
    m.addConstr(sum(xs) <= 5)
    return m


def model_counts():
    created, freed, _ = solverlib.handle_counts(MODELS)
    return created, freed


def wait_for_frees(before, timeout=WAIT, step=None):
    """Waits until every model made since `before` was freed (calling `step`
    while waiting); the counts."""
    deadline = time.monotonic() + timeout
    while True:
        if step:
            step()
        created, freed = model_counts()
        if created - before[0] == freed - before[1] or time.monotonic() > deadline:
            return created - before[0], freed - before[1]
        time.sleep(0.01)


class SolveThread(threading.Thread):
    """Runs `call()` and keeps what it returned or raised."""

    def __init__(self, call):
        super().__init__(daemon=True)
        self.call = call
        self.error = None

    def run(self):
        try:
            self.call()
        except BaseException as e:  # noqa: BLE001 - handed to the test
            self.error = e


# ---- Foreground solves ---------------------------------------------------------


SOLVES = {
    "optimize": (knapsack, lambda m, cb: m.optimize(cb)),
    "computeIIS": (infeasible_lp, lambda m, cb: m.computeIIS(cb)),
    "tune": (knapsack, lambda m, cb: m.tune(lambda: cb(m, ZTR.Callback.POLLING))),
}


@pytest.mark.parametrize("kind", sorted(SOLVES))
def test_dispose_while_inside_callback(env, kind):
    make, solve = SOLVES[kind]
    before = model_counts()
    m = make(env)
    entered, disposed = threading.Event(), threading.Event()
    calls_after = []

    def cb(model, where):
        if disposed.is_set():
            calls_after.append(where)
        entered.set()
        # Lets the main thread run (the wait releases the interpreter lock)
        # while the library is inside this callback.
        disposed.wait(WAIT)

    t = SolveThread(lambda: solve(m, cb))
    t.start()
    assert entered.wait(WAIT)
    m.dispose()
    disposed.set()
    t.join(WAIT)
    assert not t.is_alive()
    assert type(t.error) is ZoltraError
    assert t.error.errno == ZTR.Error.NULL_ARGUMENT
    assert t.error.message == FREED_DURING
    # The freed model's owner is not called back again.
    assert calls_after == []
    assert wait_for_frees(before) == (1, 1)
    # The Model stays usable as a disposed one.
    with pytest.raises(ZoltraError, match="Model has already been freed"):
        m.optimize()


def test_dispose_at_any_moment_of_a_solve(env):
    """Disposal at varied moments: outside callbacks too, where the solver is
    busy; the solve either ended first or fails with the freed text."""
    outcomes = set()
    for k in range(6):
        before = model_counts()
        m = knapsack(env, n=50 + k, seed=k)
        entered = threading.Event()

        def cb(model, where, entered=entered):
            entered.set()
            time.sleep(0.0005)

        t = SolveThread(lambda m=m, cb=cb: m.optimize(cb))
        t.start()
        assert entered.wait(WAIT)
        time.sleep(0.001 * k)
        m.dispose()
        t.join(WAIT)
        assert not t.is_alive()
        if t.error is None:
            outcomes.add("finished")
        else:
            assert type(t.error) is ZoltraError, t.error
            assert (t.error.errno, t.error.message) == (ZTR.Error.NULL_ARGUMENT, FREED_DURING)
            outcomes.add("freed")
        assert wait_for_frees(before) == (1, 1)
    assert "freed" in outcomes


def test_dispose_in_callback_of_own_solve(env):
    """A callback disposing its own model: the solve stops and reports it."""
    before = model_counts()
    m = knapsack(env)
    seen = []

    def cb(model, where):
        seen.append(where)
        model.dispose()

    with pytest.raises(ZoltraError) as ei:
        m.optimize(cb)
    assert (ei.value.errno, ei.value.message) == (ZTR.Error.NULL_ARGUMENT, FREED_DURING)
    assert len(seen) == 1
    assert wait_for_frees(before) == (1, 1)


# ---- Background solves -----------------------------------------------------------


def test_dispose_during_background_solve(env):
    before = model_counts()
    m = knapsack(env)
    entered = threading.Event()

    def cb(model, where):
        entered.set()
        time.sleep(0.001)

    m.optimizeAsync(cb)
    assert entered.wait(WAIT)
    m.dispose()  # no sync first
    assert wait_for_frees(before) == (1, 1)
    assert not env._async_in_progress
    # The environment takes new solves.
    other = knapsack(env, n=5)
    other.optimize()
    assert other.Status == ZTR.Status.OPTIMAL


def test_dispose_while_another_thread_syncs(env):
    before = model_counts()
    m = knapsack(env)
    entered = threading.Event()

    def cb(model, where):
        entered.set()
        time.sleep(0.002)

    m.optimizeAsync(cb)
    assert entered.wait(WAIT)
    t = SolveThread(m.sync)
    t.start()
    time.sleep(0.05)  # the other thread waits in sync by now
    m.dispose()
    t.join(WAIT)
    assert not t.is_alive()
    if t.error is not None:
        assert type(t.error) is ZoltraError, t.error
        assert (t.error.errno, t.error.message) == (ZTR.Error.NULL_ARGUMENT, FREED_DURING)
    assert wait_for_frees(before) == (1, 1)
    assert not env._async_in_progress


@pytest.mark.parametrize("callback", [False, True])
def test_environment_takes_models_once_sync_ends_after_a_dispose(env, callback):
    """A model disposed on another thread during its background solve: once
    `sync` has returned or raised, whichever of the two came first, the
    environment takes new models at once."""
    before = model_counts()
    for trial in range(8):
        m = knapsack(env, seed=trial)
        entered = threading.Event()

        def cb(model, where):
            entered.set()
            time.sleep(0.001)

        if callback:
            m.optimizeAsync(cb)
            assert entered.wait(WAIT)
        else:
            m.optimizeAsync()
        t = SolveThread(m.dispose)
        t.start()
        try:
            m.sync()
        except ZoltraError as e:
            assert (e.errno, e.message) == (ZTR.Error.NULL_ARGUMENT, FREED_DURING)
        assert not env._async_in_progress
        _model.Model(env=env).dispose()
        t.join(WAIT)
        assert not t.is_alive() and t.error is None
    assert wait_for_frees(before) == (16, 16)


def wait_quiet(out, quiet=0.3, timeout=WAIT):
    """Waits until nothing was written to `out` for `quiet` seconds."""
    deadline = time.monotonic() + timeout
    size, since = -1, time.monotonic()
    while time.monotonic() < deadline:
        now = len(out.getvalue())
        if now != size:
            size, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return
        time.sleep(0.02)


class CollectingOut(io.StringIO):
    """A stdout whose writes run the collector (in whichever thread logs)."""

    def __init__(self):
        super().__init__()
        self.collect_from = set()

    def write(self, s):
        if threading.get_ident() in self.collect_from:
            gc.collect()
        return super().write(s)


@pytest.mark.long
@pytest.mark.parametrize("where", ["main thread", "solve thread"])
def test_collected_during_background_solve(env, monkeypatch, where):
    """A model whose program dropped it during a background solve with a
    callback is collected (the callback keeps it in a cycle): in the main
    thread, or in the solve's own thread through a log line."""
    before = model_counts()
    out = CollectingOut()
    monkeypatch.setattr(sys, "stdout", out)
    m = knapsack(env, n=70)
    m.setParam("OutputFlag", 1)
    entered = threading.Event()
    workers = set()

    def cb(model, where):
        workers.add(threading.get_ident())
        entered.set()
        time.sleep(0.001)

    m.optimizeAsync(cb)
    assert entered.wait(WAIT)
    del m, cb
    if where == "main thread":
        # Not while the callback holds the model: collected at a later try.
        assert wait_for_frees(before, step=gc.collect) == (1, 1)
    else:
        out.collect_from |= workers
        assert wait_for_frees(before) == (1, 1)
        # The handle went at once; the solve winds down on its own thread and
        # logs its last lines before it destroys the model.
        wait_quiet(out)
    out.collect_from.clear()
    assert not env._async_in_progress


# ---- Through the library -------------------------------------------------------------

ERR_NULL = 7002
ERR_BUSY = 7016
FREED_HANDLE = "Model is NULL or has already been freed"


def library_knapsack(env, n=40):
    r = random.Random(7)
    m = solverlib.new_model(env)
    obj = solverlib.dbls([-r.randint(10, 100) for _ in range(n)])
    assert solverlib.lib.ZTRaddvars(m, n, 0, None, None, None, obj, None, None, b"B" * n, None) == 0
    for _ in range(4):
        w = [r.randint(10, 100) for _ in range(n)]
        assert solverlib.lib.ZTRaddconstr(m, n, solverlib.ints(list(range(n))), solverlib.dbls(w),
                                          b"<", 20.0 * n, None) == 0
    assert solverlib.lib.ZTRupdatemodel(m) == 0
    assert solverlib.set_param(solverlib.lib.ZTRgetenv(m), "Presolve", 0) == 0
    return m


@pytest.fixture
def lib_env():
    e = solverlib.new_env(OutputFlag=0)
    yield e
    solverlib.lib.ZTRfreeenv(e)


@pytest.mark.bad_frees
def test_library_free_during_solve_in_another_thread(lib_env):
    lib = solverlib.lib
    m = library_knapsack(lib_env)
    entered, freed = threading.Event(), threading.Event()
    after = []

    @solverlib.CBFUNC
    def cb(model, cbdata, where, usrdata):
        if freed.is_set():
            after.append(where)
        entered.set()
        freed.wait(WAIT)
        return 0

    assert lib.ZTRsetcallbackfunc(m, cb, None) == 0
    result = []
    # ctypes lets go of the interpreter lock during the call, as a binding does.
    t = threading.Thread(target=lambda: result.append(lib.ZTRoptimize(m)), daemon=True)
    t.start()
    assert entered.wait(WAIT)
    before = model_counts()
    bad_before = solverlib.handle_counts(MODELS)[2]
    assert lib.ZTRfreemodel(m) == 0
    assert model_counts() == (before[0], before[1] + 1)
    # The handle is gone at once, for every later call from any thread.
    n = ctypes.c_int()
    assert lib.ZTRgetintattr(m, b"NumVars", n) == ERR_NULL
    assert solverlib.merrmsg(m) == FREED_HANDLE
    assert lib.ZTRsetcallbackfunc(m, solverlib.CBFUNC(), None) == ERR_NULL
    assert lib.ZTRfreemodel(m) == ERR_NULL
    assert solverlib.handle_counts(MODELS)[2] == bad_before + 1
    freed.set()
    t.join(WAIT)
    assert not t.is_alive()
    assert result == [ERR_NULL]
    assert solverlib.errmsg(lib_env) == FREED_DURING
    assert after == []
    assert model_counts() == (before[0], before[1] + 1)


@pytest.mark.parametrize("engine", ENGINES)
def test_library_background_solve_frees_its_own_model(lib_env, engine):
    """A background solve's callback that frees its model (as a collector
    running there would): it cannot wait for itself, so the solve ends and
    then destroys the model. (The nonlinear engine calls back from a thread
    of its own.)"""
    lib = solverlib.lib
    before = model_counts()
    m = library_knapsack(lib_env)
    assert solverlib.set_param(lib.ZTRgetenv(m), "NonlinearEngine", engine) == 0
    answers = []

    @solverlib.CBFUNC
    def cb(model, cbdata, where, usrdata):
        if not answers:
            answers.append(lib.ZTRsync(model))
            answers.append(lib.ZTRfreemodel(model))
        else:
            answers.append("called after the free")
        return 0

    assert lib.ZTRsetcallbackfunc(m, cb, None) == 0
    assert lib.ZTRoptimizeasync(m) == 0
    deadline = time.monotonic() + WAIT
    while not answers and time.monotonic() < deadline:
        time.sleep(0.01)
    assert answers[:2] == [ERR_BUSY, 0]
    assert wait_for_frees(before) == (1, 1)
    assert lib.ZTRsync(m) == ERR_NULL
    # Lets the solve wind down; it calls back no more.
    time.sleep(0.3)
    assert answers == [ERR_BUSY, 0]
