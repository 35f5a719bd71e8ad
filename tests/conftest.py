import gc
import os

# The suite runs one worker process per core: NumPy's BLAS keeps to one
# thread in each (unless the caller asks otherwise), where a thread per
# core in every worker would crowd the machine many times over.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import pytest  # noqa: E402

# The shared helpers call the library inside assert statements; rewriting
# them like the tests keeps those calls under -O.
pytest.register_assert_rewrite("support")

import ruzadeze  # noqa: E402

_KINDS = {0: "environments", 1: "models", 2: "batches"}


def pytest_report_header(config):
    return f"ruzadeze from {os.path.dirname(ruzadeze.__file__)}"


def pytest_configure(config):
    pkg = os.path.dirname(ruzadeze.__file__)
    if not os.path.isdir(os.path.join(pkg, ".libs")):
        raise RuntimeError(
            f"ruzadeze imported from {pkg}, which is not a built package; "
            "install it (pip install .) or put a build's stage directory on PYTHONPATH"
        )
    config.addinivalue_line(
        "markers", "bad_frees: the test frees handles the solver library does not know, on purpose"
    )
    config.addinivalue_line(
        "markers", "long: the test takes seconds (minutes under the sanitizers): it runs first"
    )
    config.addinivalue_line(
        "markers",
        "static_types: the test runs type checkers over the stubs and typed programs, not the "
        "package's native code: the sanitized run leaves it out",
    )


def pytest_collection_modifyitems(config, items):
    """The long tests first, the order otherwise kept: handed out a few at a
    time (scripts/test.sh), they start on every worker at once, and the run
    does not end waiting for one that started late. A run that tries a
    share of the sweeps (RUZADEZE_SWEEP_SHARE) tries that share of each
    long test's cases too (support/sweeps.py)."""
    from support import sweeps

    dropped = sweeps.long_cases(items)
    if dropped:
        gone = set(map(id, dropped))
        items[:] = [item for item in items if id(item) not in gone]
        config.hook.pytest_deselected(items=dropped)
    items.sort(key=lambda item: item.get_closest_marker("long") is None)


def _counts():
    from support import solverlib

    return {kind: solverlib.handle_counts(kind) for kind in _KINDS}


@pytest.fixture(scope="session", autouse=True)
def _private_batch_jobs(tmp_path_factory):
    """Batch jobs of the tests go to a data folder of their own (never the
    user's), and the workers the library starts there are stopped at the end."""
    from support import batchwork

    data = tmp_path_factory.mktemp("data")
    before = os.environ.get("XDG_DATA_HOME")
    os.environ["XDG_DATA_HOME"] = str(data)
    yield
    batchwork.stop_local_workers(os.path.join(str(data), "vazerevar140", "batch"))
    if before is None:
        os.environ.pop("XDG_DATA_HOME", None)
    else:
        os.environ["XDG_DATA_HOME"] = before


@pytest.fixture(autouse=True)
def _frees_exactly_once(request):
    """Fails a test during which the library saw a free of a handle it did
    not know (a second free, or a free of something never made)."""
    before = _counts()
    yield
    if request.node.get_closest_marker("bad_frees"):
        return
    after = _counts()
    bad = [f"{_KINDS[k]}: {after[k][2] - before[k][2]}" for k in _KINDS if after[k][2] != before[k][2]]
    if bad:
        pytest.fail("frees of unknown or already freed handles: " + ", ".join(bad), pytrace=False)


def pytest_sessionstart(session):
    session.config._ruzadeze_counts = _counts()


def pytest_sessionfinish(session, exitstatus):
    start = getattr(session.config, "_ruzadeze_counts", None)
    if start is None:
        return
    gc.collect()
    end = _counts()
    leaked = []
    for kind in (1, 2):  # every model and batch made by the tests is freed by now
        made = end[kind][0] - start[kind][0]
        freed = end[kind][1] - start[kind][1]
        if made != freed:
            leaked.append(f"{_KINDS[kind]}: {made} made, {freed} freed")
    if leaked:
        # Shown in the closing summary, where the failures are.
        session.config._ruzadeze_leaked = (
            "solver handles not freed by the end of the tests: " + "; ".join(leaked))
        if session.exitstatus == 0:
            session.exitstatus = 1


def pytest_terminal_summary(terminalreporter, exitstatus, config):
    text = getattr(config, "_ruzadeze_leaked", None)
    if text:
        terminalreporter.write_sep("=", "solver handles", red=True)
        terminalreporter.write_line(text, red=True)


@pytest.fixture
def m():
    """A Model that writes no log, disposed after the test."""
    from ruzadeze._model import Model

    md = Model()
    md.params.OutputFlag = 0
    yield md
    md.dispose()


# A test with the log on waits at most this long: a call that waits for ever
# while it holds the interpreter lock (a log line or callback of a library
# thread waiting for the lock) cannot be stopped from Python.
WATCHDOG_SECONDS = 600


@pytest.fixture
def log(request, capfd):
    """Whether the test's models keep the log on (OutputFlag at its default):
    off unless the test is parametrized indirectly (`log=True`). With the log
    on the engines' output is captured, and a watchdog ends the test's
    process, every thread's stack written to the real stderr, should the
    test outlast WATCHDOG_SECONDS: the test fails (pytest-xdist reports its
    worker lost while running it) rather than stopping the run."""
    on = getattr(request, "param", False)
    if not on:
        yield False
        return
    import faulthandler

    with capfd.disabled():
        err = os.fdopen(os.dup(2), "w")
    faulthandler.dump_traceback_later(WATCHDOG_SECONDS, exit=True, file=err)
    try:
        yield True
    finally:
        faulthandler.cancel_dump_traceback_later()
        err.close()
    out, _ = capfd.readouterr()
    assert out, "the log was on, yet nothing was written"
