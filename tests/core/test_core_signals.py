"""Ctrl-C during a blocking solve: the solve stops, SIGINT handling comes back.

Each case runs in a fresh interpreter, so that the signals it sends and the
handlers it installs never reach the test runner."""

import os
import subprocess
import sys
import textwrap

import pytest

# Shared by every child: a market-split MIP (equality rows over binaries),
# far too hard to finish in the seconds a test may take, with a time limit
# as the backstop should the interrupt not arrive.
PRELUDE = textwrap.dedent(
    """
    import ctypes, os, random, signal, sys, threading, time
    import ruzadeze
    from ruzadeze import _core, _model
    from ruzadeze._exception import ZoltraError
    from ruzadeze._ztr import ZTR

    # A child of a shell that ignores SIGINT (a background job, nohup) starts
    # with it ignored; these cases start from Python's own handling.
    signal.signal(signal.SIGINT, signal.default_int_handler)

    LIB = ctypes.CDLL(os.path.join(os.path.dirname(ruzadeze.__file__), ".libs", "libvazerevar140.so"))

    def hard_mip(time_limit=60.0):
        rng = random.Random(7)
        m = _model.Model()
        m.setParam("OutputFlag", 0)
        m.setParam("TimeLimit", time_limit)
        xs = [m.addVar(vtype="B", name=f"x{j}") for j in range(30)]
        for i in range(4):
            a = [rng.randrange(100) for _ in xs]
            m.addConstr(sum(c * x for c, x in zip(a, xs)) == sum(a) // 2)
        return m

    def sigint_later(started, delay=0.3):
        # Sends SIGINT once the solve is known to be running.
        def send():
            started.wait()
            time.sleep(delay)
            sent.append(time.monotonic())
            os.kill(os.getpid(), signal.SIGINT)
        sent = []
        threading.Thread(target=send, daemon=True).start()
        return sent

    def started_by_callback():
        started = threading.Event()
        def cb(model, where):
            started.set()
        return started, cb

    def assert_keyboard_interrupt():
        # Python's own handling is back: SIGINT raises KeyboardInterrupt.
        try:
            os.kill(os.getpid(), signal.SIGINT)
            time.sleep(1.0)
        except KeyboardInterrupt:
            return
        raise AssertionError("SIGINT did not raise KeyboardInterrupt")
    """
)


def run_child(body):
    # -P: the source folder in the working directory must not shadow the build.
    code = PRELUDE + textwrap.dedent(body) + "\nprint('ok')\n"
    res = subprocess.run([sys.executable, "-P", "-c", code], capture_output=True, text=True, timeout=120,
                         env=os.environ.copy())
    assert res.returncode == 0, res.stderr
    assert res.stdout.splitlines()[-1:] == ["ok"], res.stdout + res.stderr
    return res.stdout


def test_ctrl_c_stops_optimize_and_restores_python_handling():
    run_child(
        """
        m = hard_mip()
        started, cb = started_by_callback()
        sent = sigint_later(started)
        m.optimize(cb)
        waited = time.monotonic() - sent[0]
        if m.Status != ZTR.INTERRUPTED:
            raise AssertionError(m.Status)
        if waited >= 10.0:
            raise AssertionError(waited)
        if signal.getsignal(signal.SIGINT) is not signal.default_int_handler:
            raise AssertionError()
        assert_keyboard_interrupt()
        # The request does not outlive the solve: the next solve runs on.
        m.setParam("TimeLimit", 0.5)
        m.optimize()
        if m.Status != ZTR.TIME_LIMIT:
            raise AssertionError(m.Status)
        """
    )


def test_ctrl_c_stops_optimize_without_callback():
    # Without a callback nothing tells when the solve has begun: the signal
    # comes after a delay the model's set-up is far below.
    run_child(
        """
        m = hard_mip()
        started = threading.Event()
        sent = sigint_later(started, delay=1.0)
        started.set()
        t0 = time.monotonic()
        m.optimize()
        if m.Status != ZTR.INTERRUPTED:
            raise AssertionError(m.Status)
        if time.monotonic() - t0 >= 10.0:
            raise AssertionError()
        assert_keyboard_interrupt()
        """
    )


def test_ctrl_c_stops_iis_computation():
    run_child(
        """
        m = hard_mip()
        started, cb = started_by_callback()
        sent = sigint_later(started)
        try:
            m.computeIIS(cb)
            raise AssertionError("the IIS computation was not stopped")
        except ZoltraError as e:
            if str(e) != "IIS computation interrupted":
                raise AssertionError(str(e))
        waited = time.monotonic() - sent[0]
        if waited >= 10.0:
            raise AssertionError(waited)
        assert_keyboard_interrupt()
        """
    )


@pytest.mark.parametrize("handler", ["custom", "signal.SIG_IGN", "signal.SIG_DFL"])
def test_user_handler_is_left_alone(handler):
    out = run_child(
        f"""
        calls = []
        custom = lambda signum, frame: calls.append(signum)
        mine = {handler}
        signal.signal(signal.SIGINT, mine)
        env = _core.Env()
        if env._setup_nosignals() is not False:
            raise AssertionError()
        if signal.getsignal(signal.SIGINT) is not mine:
            raise AssertionError()
        env._reset_nosignals()  # without a set-up it changes nothing
        if signal.getsignal(signal.SIGINT) is not mine:
            raise AssertionError()
        if mine is custom:
            os.kill(os.getpid(), signal.SIGINT)
            time.sleep(0.2)
            if calls != [signal.SIGINT]:
                raise AssertionError(calls)
            # A solve runs to its own end; the user's handler sees the signal.
            m = hard_mip(time_limit=1.5)
            started, cb = started_by_callback()
            sigint_later(started)
            m.optimize(cb)
            if m.Status != ZTR.TIME_LIMIT:
                raise AssertionError(m.Status)
            time.sleep(0.1)
            if calls != [signal.SIGINT] * 2:
                raise AssertionError(calls)
            if signal.getsignal(signal.SIGINT) is not mine:
                raise AssertionError()
        """
    )
    assert out.strip() == "ok"


def test_setup_outside_the_main_thread_changes_nothing():
    run_child(
        """
        env = _core.Env()
        got = []
        t = threading.Thread(target=lambda: got.append(env._setup_nosignals()))
        t.start()
        t.join()
        if got != [False]:
            raise AssertionError()
        assert_keyboard_interrupt()
        """
    )


def test_nested_setup_restores_at_the_outermost_reset():
    # A callback may solve another model: the inner bracket keeps ours in place.
    run_child(
        """
        env = _core.Env()
        if env._setup_nosignals() is not True:
            raise AssertionError()
        if env._setup_nosignals() is not True:
            raise AssertionError()
        env._reset_nosignals()
        os.kill(os.getpid(), signal.SIGINT)  # still ours: only a request
        time.sleep(0.2)
        env._reset_nosignals()
        env._reset_nosignals()  # one too many: nothing happens
        if signal.getsignal(signal.SIGINT) is not signal.default_int_handler:
            raise AssertionError()
        assert_keyboard_interrupt()
        """
    )


def test_handler_installed_during_the_solve_stays():
    run_child(
        """
        calls = []
        env = _core.Env()
        if env._setup_nosignals() is not True:
            raise AssertionError()
        signal.signal(signal.SIGINT, lambda signum, frame: calls.append(signum))
        env._reset_nosignals()
        os.kill(os.getpid(), signal.SIGINT)
        time.sleep(0.2)
        if calls != [signal.SIGINT]:
            raise AssertionError(calls)
        """
    )


def test_library_request_reaches_foreground_solves_only():
    run_child(
        """
        LIB.ZTRinterrupt()
        try:
            # A background solve is stopped only through its own model.
            m = hard_mip(time_limit=0.5)
            m.optimizeAsync()
            m.sync()
            if m.Status != ZTR.TIME_LIMIT:
                raise AssertionError(m.Status)
            # A user handler keeps the bracket out, so the request stands.
            signal.signal(signal.SIGINT, lambda signum, frame: None)
            m.optimize()
            if m.Status != ZTR.INTERRUPTED:
                raise AssertionError(m.Status)
            signal.signal(signal.SIGINT, signal.default_int_handler)
            # The bracket starts each solve with no request left from before.
            m.optimize()
            if m.Status != ZTR.TIME_LIMIT:
                raise AssertionError(m.Status)
        finally:
            LIB.ZTRclearinterrupt()
        """
    )


@pytest.mark.long
@pytest.mark.parametrize("engine", [0, 1])
def test_ctrl_c_stops_the_solves_of_other_threads(engine):
    """Ctrl-C while the main thread solves ends the solves running on other
    threads INTERRUPTED too, also those that look for the request only after
    the main thread's solve has returned."""
    run_child(
        f"""
        started = threading.Barrier(4)
        statuses = []
        def other():
            m = hard_mip()
            m.setParam("NonlinearEngine", {engine})
            started.wait()
            m.optimize()  # no callback: the engine looks at the request seldom
            statuses.append(m.Status)
        threads = [threading.Thread(target=other) for _ in range(3)]
        for t in threads:
            t.start()
        m = hard_mip()
        m.setParam("NonlinearEngine", {engine})
        go = threading.Event()
        def cb(model, where):
            if not go.is_set():
                go.set()
                started.wait()
        sigint_later(go, delay=0.5)
        m.optimize(cb)
        for t in threads:
            t.join()
        if m.Status != ZTR.INTERRUPTED or statuses != [ZTR.INTERRUPTED] * 3:
            raise AssertionError((m.Status, statuses))
        """
    )
