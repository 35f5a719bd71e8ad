"""Every batch job comes to an end: jobs that kill or outlive their workers,
damaged store data, stopped workers, hung or mistyped Redis servers, and job
folders that are removed, shared, read-only or full."""

import fcntl
import json
import os
import re
import signal
import socket
import stat
import subprocess
import sys
import time
from contextlib import closing

import pytest

from ruzadeze import _batch, _core
from ruzadeze._exception import ZoltraError
from ruzadeze._ztr import ZTR
from support import batchwork
from support.batchwork import small_lp, small_lp_optimum, slow_mip, wait_until_done

Batch = _batch.Batch


def queued_job(manager, bid, tmp_path, k=1, **fields):
    """Job `bid` (small_lp(k)) written into the store as queued, with `fields` on top."""
    batchwork.open_store(manager.env)
    m = small_lp(manager.env, k)
    text = batchwork.model_text(m, tmp_path)
    m.dispose()
    batchwork.put_job(manager.kind, manager.where, bid, {"state": 0, "gen": 0, "model": text, "params": b"",
                                                         **fields})


def announced_worker(manager, **kw):
    """A worker the store sees before anything is submitted."""
    proc = manager.start_worker(**kw)
    if manager.kind == "local":
        batchwork.wait_until_announced(manager.where, proc.pid)
    return proc


# ---- jobs that kill their workers ---------------------------------------------

# Jobs that a worker limited to 150 MB cannot take: a stored text longer than
# its whole address space (a comment line before a one-column model), and a
# text that fits but whose columns, some 110 bytes each once read, do not. A
# Redis worker holds the reply's text besides its own copy: its model is
# smaller, and a text it cannot hold fails its deliveries until the delivery
# limit ends the job.
# Runs against the sanitized build (its runtime preloaded).
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")

TOO_LARGE = {
    "text": {"local": lambda: b"*" + b"x" * (150 << 20) + b"\n" + batchwork.wide_mps(1)},
    "model": {"local": lambda: batchwork.wide_mps(2_000_000), "redis": lambda: batchwork.wide_mps(1_000_000)},
}


@pytest.mark.long
@pytest.mark.skipif(SANITIZED, reason="the sanitizers' shadow memory does not fit in a small address space")
@pytest.mark.parametrize("size", list(TOO_LARGE))
def test_job_too_large_for_the_worker_fails_and_the_worker_lives_on(manager, tmp_path, size):
    if manager.kind not in TOO_LARGE[size]:
        pytest.skip("the delivery limit ends it (test_job_handed_out_too_often_ends_failed)")
    worker = announced_worker(manager, memory_mb=150)
    batchwork.open_store(manager.env)
    batchwork.put_job(manager.kind, manager.where, "00000000000000b1",
                      {"state": 0, "gen": 0, "model": TOO_LARGE[size][manager.kind](), "params": b""})
    with Batch("00000000000000b1", manager.env) as b:
        assert wait_until_done(b, timeout=30) == ZTR.BATCH_FAILED
        assert (b.BatchErrorCode, b.BatchErrorMessage) == (ZTR.ERROR_OUT_OF_MEMORY, "Out of memory")
    m = small_lp(manager.env, 4)
    with Batch(m.optimizeBatch(), manager.env) as b:
        assert wait_until_done(b, timeout=30) == ZTR.BATCH_COMPLETED
        assert json.loads(b.getJSONSolution())["SolutionInfo"]["ObjVal"] == pytest.approx(small_lp_optimum(4))
    assert worker.poll() is None  # the same worker, alive
    m.dispose()


@pytest.mark.skipif(SANITIZED, reason="the sanitizers' shadow memory does not fit in a small address space")
def test_job_that_fits_the_worker_limit_is_solved(manager):
    # Reading and solving 200,000 columns takes some 250 MB of address space
    # at the peak. The threads of a worker limited to 300 MB once reserved
    # allocation arenas of their own, 64 MB each, until the solve ran out of
    # memory.
    worker = announced_worker(manager, memory_mb=300)
    batchwork.open_store(manager.env)
    batchwork.put_job(manager.kind, manager.where, "00000000000000b4",
                      {"state": 0, "gen": 0, "model": batchwork.wide_mps(200_000), "params": b""})
    with Batch("00000000000000b4", manager.env) as b:
        assert wait_until_done(b, timeout=60) == ZTR.BATCH_COMPLETED, b.BatchErrorMessage
        info = json.loads(b.getJSONSolution())["SolutionInfo"]
        assert (info["Status"], info.get("ObjVal")) == (ZTR.OPTIMAL, 0)  # every column at its lower bound 0
    assert worker.poll() is None


@pytest.mark.parametrize("deliveries", [3, "x"], ids=["limit", "damaged"])
def test_job_handed_out_too_often_ends_failed(manager, tmp_path, deliveries):
    # The count of a job whose last three workers died on it.
    queued_job(manager, "00000000000000b2", tmp_path, deliveries=deliveries)
    manager.ensure_worker()
    with Batch("00000000000000b2", manager.env) as b:
        assert wait_until_done(b, timeout=30) == ZTR.BATCH_FAILED
        assert "handed to a worker 3 times" in b.BatchErrorMessage
        b.retry()  # counted afresh
        assert wait_until_done(b, timeout=30) == ZTR.BATCH_COMPLETED


def bytes_written(pid):
    """What process `pid` has passed to write() so far, by the kernel's count."""
    with open(f"/proc/{pid}/io") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("wchar:"))


@pytest.mark.long
def test_abort_stops_a_job_while_its_model_is_read(manager):
    # A large model reaches the reader through a pipe that the worker feeds:
    # an abort must stop the feed, not wait for the model to be read whole.
    # What the worker wrote tells, whatever the machine's load: a read
    # carried to its end writes the whole model into the pipe.
    worker = announced_worker(manager)
    batchwork.open_store(manager.env)
    model = batchwork.wide_mps(2_000_000)
    batchwork.put_job(manager.kind, manager.where, "00000000000000b3",
                      {"state": 0, "gen": 0, "model": model, "params": b""})
    batchwork.wait_until_running_on(manager.kind, manager.where, "00000000000000b3", worker.pid)
    m = small_lp(manager.env, 2)
    with Batch("00000000000000b3", manager.env) as big, Batch(m.optimizeBatch(), manager.env) as small:
        big.abort()
        # The worker solves one job at a time: the small one ends after the
        # large one has left its slot.
        assert wait_until_done(small, timeout=300) == ZTR.BATCH_COMPLETED
        big.update()
        assert big.BatchStatus == ZTR.BATCH_ABORTED
    # The abort is seen within a lease renewal of the read's start, a small
    # part of the model's read.
    assert bytes_written(worker.pid) < len(model) // 2
    m.dispose()


# ---- workers that die or stop -------------------------------------------------

def test_waiting_on_a_queued_job_starts_a_local_worker(batch_folder, tmp_path):
    # Queued (as a worker started by hand and killed leaves it), and no
    # submission comes to start a worker.
    env = _core.Env()
    env.setParam("OutputFlag", 0)
    env.setParam("BatchFolder", batch_folder)
    mgr = type("M", (), {"kind": "local", "where": batch_folder, "env": env})
    queued_job(mgr, "00000000000000c1", tmp_path, k=5)
    assert batchwork.local_worker_pids(batch_folder) == []
    with Batch("00000000000000c1", env) as b:
        assert wait_until_done(b, timeout=30) == ZTR.BATCH_COMPLETED
        assert json.loads(b.getJSONSolution())["SolutionInfo"]["ObjVal"] == pytest.approx(small_lp_optimum(5))
    env.dispose()


def test_sigterm_hands_the_running_job_back_at_once(manager):
    first = announced_worker(manager)
    m = slow_mip(manager.env, 1.0)
    bid = m.optimizeBatch()
    batchwork.wait_until_running_on(manager.kind, manager.where, bid, first.pid)
    first.send_signal(signal.SIGTERM)
    assert first.wait(timeout=10) == 0
    assert batchwork.job_state(manager.kind, manager.where, bid) == 0  # queued again, no lease to wait out
    second = manager.start_worker()
    batchwork.wait_until_running_on(manager.kind, manager.where, bid, second.pid)
    with Batch(bid, manager.env) as b:
        assert wait_until_done(b, timeout=30) == ZTR.BATCH_COMPLETED
    m.dispose()


# ---- damaged or hostile store data --------------------------------------------

DAMAGED = [
    # (fields, a worker needed, the status, a word of the text)
    ({"state": 9}, False, ZTR.BATCH_FAILED, "unknown state"),
    ({"state": "x"}, False, ZTR.BATCH_FAILED, "not a number"),
    ({"gen": "x"}, True, ZTR.BATCH_FAILED, "run number"),
    ({"gen": "99999999999999999999999"}, True, ZTR.BATCH_FAILED, "run number"),
    ({"gen": "007"}, True, ZTR.BATCH_FAILED, "run number"),
    ({"state": 3, "errorcode": 10001, "errormsg": b"bad \xff\xfe text"}, False, ZTR.BATCH_FAILED, "UTF-8"),
]


@pytest.mark.parametrize("fields, worker, status, word", DAMAGED)
def test_damaged_job_ends_failed_with_a_clear_text(manager, tmp_path, fields, worker, status, word):
    if manager.kind == "local" and fields.get("gen") == "007":
        fields = {"gen": 1e30}  # a run number beyond 64 bits, as SQLite keeps one
    queued_job(manager, "00000000000000d1", tmp_path, **fields)
    if worker:
        manager.ensure_worker()
    with Batch("00000000000000d1", manager.env) as b:
        assert wait_until_done(b, timeout=30) == status
        assert b.BatchErrorCode == ZTR.ERROR_FILE_READ and word in b.BatchErrorMessage
        if worker:
            b.retry()  # the run number starts over
            assert wait_until_done(b, timeout=30) == ZTR.BATCH_COMPLETED


def test_solution_that_is_not_utf8_raises(manager, tmp_path):
    queued_job(manager, "00000000000000d2", tmp_path, state=2, solution=b'{"x": "\xff"}')
    with Batch("00000000000000d2", manager.env) as b:
        assert b.BatchStatus == ZTR.BATCH_COMPLETED
        with pytest.raises(ZoltraError) as e:
            b.getJSONSolution()
        assert e.value.errno == ZTR.ERROR_FILE_READ and "UTF-8" in e.value.message
        with pytest.raises(ZoltraError):
            b.writeJSONSolution(str(tmp_path / "x.json"))


def test_lease_far_ahead_does_not_keep_a_job(batch_folder, tmp_path):
    env = _core.Env()
    env.setParam("OutputFlag", 0)
    env.setParam("BatchFolder", batch_folder)
    mgr = type("M", (), {"kind": "local", "where": batch_folder, "env": env})
    # Running for a worker that is gone, with a lease thousands of years ahead.
    queued_job(mgr, "00000000000000d3", tmp_path, state=1, worker="gone:1", lease=10 ** 14)
    with Batch("00000000000000d3", env) as b:
        assert wait_until_done(b, timeout=30) == ZTR.BATCH_COMPLETED
    env.dispose()


# ---- the Redis server ---------------------------------------------------------

@pytest.fixture
def silent_server():
    """A port that takes connections and never answers."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        s.listen(16)
        yield s.getsockname()[1]


def test_a_server_that_never_answers_times_out(silent_server):
    env = _core.Env()
    env.setParam("OutputFlag", 0)
    env.setParam("BatchManager", f"redis://:pw@127.0.0.1:{silent_server}/0?timeout=0.3")
    m = small_lp(env, 1)
    for call in (m.optimizeBatch, lambda: Batch("0123456789abcdef", env)):
        with pytest.raises(ZoltraError) as e:
            call()
        # The URL's timeout, not the default of 3 s.
        assert e.value.errno == ZTR.ERROR_NETWORK and "timed out (no answer within 0.3 s)" in e.value.message
    m.dispose()
    env.dispose()


@pytest.mark.parametrize("url", [
    "redis://default:Sup3rSecret127.0.0.1:6379/0",  # the '@' missing
    "redis://default:Sup3rSecret@",
    "redis://:Sup3rSecret@127.0.0.1:6379/0?timeout=0",
    "redis://:Sup3rSecret@127.0.0.1:6379/0?timeout=x",
    "redis://:Sup3rSecret@127.0.0.1:6379/0?other=1",
    "redis://Sup3rSecret 127.0.0.1:6379/0",
])
def test_a_url_that_does_not_parse_is_refused_without_its_password(url):
    env = _core.Env()
    env.setParam("OutputFlag", 0)
    env.setParam("BatchManager", url)
    m = small_lp(env, 1)
    with pytest.raises(ZoltraError) as e:
        m.optimizeBatch()
    assert e.value.errno == ZTR.ERROR_INVALID_ARGUMENT and "Sup3rSecret" not in e.value.message
    m.dispose()
    env.dispose()


@pytest.mark.parametrize("url, says", [
    ("rediss://:Sup3rSecret@127.0.0.1:6379/0", "TLS connections (rediss://) are not supported"),
    ("unix://:Sup3rSecret@/run/redis.sock", "Unix sockets are not supported"),
    ("redis+unix:///run/redis.sock?password=Sup3rSecret", "Unix sockets are not supported"),
    ("redis://:Sup3r/Secret@127.0.0.1:6379/0", "percent-encoded (%2F, %25, %3F)"),
    ("redis://:Sup3r%Secret@127.0.0.1:6379/0", "percent-encoded (%2F, %25, %3F)"),
    ("redis://:Sup3r?Secret@127.0.0.1:6379/0", "percent-encoded (%2F, %25, %3F)"),
    # A login that parses: the part that failed is named, not the login.
    ("redis://:Sup3rSecret@127.0.0.1:99999/0", "the port must be a number from 1 to 65535"),
    ("redis://:Sup3rSecret@127.0.0.1:0/0", "the port must be a number from 1 to 65535"),
    ("redis://:Sup3rSecret@127.0.0.1:6379/abc", "the database after '/' must be a number"),
    ("redis://:Sup3rSecret@127.0.0.1:6379/0?timeout=-1", "the part after '?' must be timeout=SECONDS"),
    ("redis://:Sup3rSecret@127.0.0.1:6379/0?foo=1", "the part after '?' must be timeout=SECONDS"),
    ("redis://127.0.0.1:99999", "the port must be a number from 1 to 65535"),
    ("redis://127.0.0.1/abc", "the database after '/' must be a number"),
    ("redis://127.0.0.1?foo=1", "the part after '?' must be timeout=SECONDS"),
    ("redis://:Sup3rSecret@ho$t:6379/0", "the host must be a name or an address"),
    ("redis://default:Sup3rSecret127.0.0.1:6379/0", "a login before the host ends with '@'"),
])
def test_a_refused_url_says_what_to_change(url, says):
    env = _core.Env()
    env.setParam("OutputFlag", 0)
    env.setParam("BatchManager", url)
    m = small_lp(env, 1)
    with pytest.raises(ZoltraError) as e:
        m.optimizeBatch()
    assert e.value.errno == ZTR.ERROR_INVALID_ARGUMENT and says in e.value.message, e.value.message
    assert "Secret" not in e.value.message
    assert ("percent-encoded" in e.value.message) == ("percent" in says), e.value.message
    m.dispose()
    env.dispose()


def test_timeout_in_the_url_is_taken(redis_server):
    env = _core.Env()
    env.setParam("OutputFlag", 0)
    env.setParam("BatchManager", redis_server.url + "?timeout=2.5")
    m = small_lp(env, 1)
    bid = m.optimizeBatch()
    with Batch(bid, env) as b:
        assert b.BatchStatus == ZTR.BATCH_SUBMITTED
    m.dispose()
    env.dispose()


# ---- the local job folder -----------------------------------------------------

def test_removed_job_folder_is_made_anew(batch_folder):
    import shutil

    env = _core.Env()
    env.setParam("OutputFlag", 0)
    env.setParam("BatchFolder", batch_folder)
    first = small_lp(env, 1)
    with Batch(first.optimizeBatch(), env) as b:
        assert wait_until_done(b) == ZTR.BATCH_COMPLETED
    batchwork.stop_local_workers(batch_folder)
    shutil.rmtree(batch_folder)
    second = small_lp(env, 2)
    bid = second.optimizeBatch()
    # In the folder that other programs see, and solved.
    assert batchwork.job_state("local", batch_folder, bid) is not None
    with Batch(bid, env) as b:
        assert wait_until_done(b) == ZTR.BATCH_COMPLETED
        assert json.loads(b.getJSONSolution())["SolutionInfo"]["ObjVal"] == pytest.approx(small_lp_optimum(2))
    first.dispose()
    second.dispose()
    env.dispose()


def test_job_files_are_private_in_an_open_folder(batch_folder):
    os.makedirs(batch_folder, mode=0o755)
    os.chmod(batch_folder, 0o755)
    env = _core.Env()
    env.setParam("OutputFlag", 0)
    env.setParam("BatchFolder", batch_folder)
    m = small_lp(env, 1)
    with Batch(m.optimizeBatch(), env) as b:
        assert wait_until_done(b) == ZTR.BATCH_COMPLETED
    names = [n for n in os.listdir(batch_folder) if n.startswith("jobs.db")]
    assert "jobs.db" in names and "jobs.db-wal" in names  # the store is open here
    for n in names:
        assert stat.S_IMODE(os.stat(os.path.join(batch_folder, n)).st_mode) == 0o600, n
    m.dispose()
    env.dispose()


# The job table of stores made by earlier versions, texts and all.
OLD_LAYOUT = """
CREATE TABLE jobs(seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL UNIQUE, state INTEGER NOT NULL,
  gen INTEGER NOT NULL DEFAULT 0, worker TEXT, lease INTEGER NOT NULL DEFAULT 0,
  errorcode INTEGER NOT NULL DEFAULT 0, errormsg TEXT NOT NULL DEFAULT '',
  model BLOB, params BLOB, solution BLOB{deliveries});
CREATE INDEX jobs_by_state ON jobs(state, seq);
"""

# Opens the job store of a folder and prints a job's status and solution.
READ_JOB = """
import sys
sys.path.insert(0, sys.argv[1])
from ruzadeze import _core, _batch
env = _core.Env()
env.setParam("OutputFlag", 0)
env.setParam("BatchFolder", sys.argv[2])
with _batch.Batch(sys.argv[3], env) as b:
    print(b.BatchStatus, b.getJSONSolution())
"""


def old_layout_store(folder, tmp_path, deliveries):
    """A job folder as earlier versions left it: a queued job (small_lp(3)),
    a completed one with its solution and a discarded one."""
    import sqlite3

    os.makedirs(folder, mode=0o700)
    env = _core.Env()
    env.setParam("OutputFlag", 0)
    m = small_lp(env, 3)
    model = batchwork.model_text(m, tmp_path)
    m.dispose()
    env.dispose()
    db = sqlite3.connect(os.path.join(folder, "jobs.db"))
    db.execute("PRAGMA journal_mode=WAL")
    db.executescript(OLD_LAYOUT.format(deliveries=", deliveries INTEGER NOT NULL DEFAULT 0" if deliveries else ""))
    db.execute("INSERT INTO jobs(id, state, model, params) VALUES('00000000000000f1', 0, ?, ?)",
               (model, b"Threads 1\n"))
    db.execute("INSERT INTO jobs(id, state, errorcode, model, params, solution) VALUES('00000000000000f2', 2, 0, ?, ?, ?)",
               (model, b"", b'{"SolutionInfo": {"Status": 2}}'))
    db.execute("INSERT INTO jobs(id, state) VALUES('00000000000000f3', 5)")
    db.commit()
    db.close()


@pytest.mark.parametrize("deliveries", [True, False], ids=["counted", "uncounted"])
def test_store_of_the_older_layout_is_brought_up_to_date(batch_folder, tmp_path, deliveries):
    import sqlite3

    old_layout_store(batch_folder, tmp_path, deliveries)
    # Programs that open it at the same time: one moves the texts, the others
    # find them moved.
    readers = [subprocess.Popen([sys.executable, "-c", READ_JOB, batchwork.TESTS, batch_folder, "00000000000000f2"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=batchwork.TESTS,
                                env=batchwork.child_env()) for _ in range(4)]
    try:
        for r in readers:
            out, err = r.communicate(timeout=60)
            assert r.returncode == 0, err
            assert out.split(" ", 1) == [str(ZTR.BATCH_COMPLETED), '{"SolutionInfo": {"Status": 2}}\n']
    finally:
        for r in readers:
            batchwork.stop_process(r)
    db = sqlite3.connect(os.path.join(batch_folder, "jobs.db"), timeout=10)
    try:
        version = db.execute("PRAGMA user_version").fetchall()
        columns = {row[1] for row in db.execute("PRAGMA table_info(jobs)")}
        texts = db.execute("SELECT id, part FROM job_texts ORDER BY id, part").fetchall()
    finally:
        db.close()
    assert version == [(1,)]
    assert {"model", "params", "solution"}.isdisjoint(columns) and "deliveries" in columns
    assert texts == [("00000000000000f1", "model"), ("00000000000000f1", "params"), ("00000000000000f2", "model"),
                     ("00000000000000f2", "params"), ("00000000000000f2", "solution")]
    env = _core.Env()
    env.setParam("OutputFlag", 0)
    env.setParam("BatchFolder", batch_folder)
    with Batch("00000000000000f1", env) as b:  # the queued job, solved from its moved model
        assert wait_until_done(b, timeout=30) == ZTR.BATCH_COMPLETED
        assert json.loads(b.getJSONSolution())["SolutionInfo"]["ObjVal"] == pytest.approx(small_lp_optimum(3))
    with pytest.raises(ZoltraError) as e:
        Batch("00000000000000f3", env)
    assert e.value.errno == ZTR.ERROR_DATA_NOT_AVAILABLE
    env.dispose()


def files_open_on(pid, path, removed=False):
    """How many descriptors process `pid` holds on the file `path` (with
    `removed`, on the file that was `path` and was removed since)."""
    fds = f"/proc/{pid}/fd"
    links = []
    for fd in os.listdir(fds):
        try:
            links.append(os.readlink(os.path.join(fds, fd)))
        except FileNotFoundError:  # closed meanwhile
            pass
    return links.count(path + " (deleted)" if removed else path)


@pytest.mark.long
def test_store_whose_log_file_was_removed_works_again(batch_folder, workers):
    env = batchwork.make_env(BatchFolder=batch_folder)
    worker = workers(folder=batch_folder)
    batchwork.wait_until_announced(batch_folder, worker.pid)
    models = [small_lp(env, k) for k in range(3)]
    for m in models:
        with Batch(m.optimizeBatch(), env) as b:
            assert wait_until_done(b, timeout=30) == ZTR.BATCH_COMPLETED
    # A job that runs until the worker's lease renewals have opened a
    # connection of their own (beside its job slot's), kept once the worker
    # is idle again: idle once the next job (the worker has one slot) ended.
    log = os.path.join(batch_folder, "jobs.db-wal")
    slow = slow_mip(env, 600.0)
    with Batch(slow.optimizeBatch(), env) as b:
        deadline = time.monotonic() + 60
        while files_open_on(worker.pid, log) < 2:
            assert time.monotonic() < deadline, "the worker's renewals never reached the store"
            time.sleep(0.05)
        b.abort()
    with Batch(models[1].optimizeBatch(), env) as b:
        assert wait_until_done(b, timeout=60) == ZTR.BATCH_COMPLETED
    assert files_open_on(worker.pid, log) == 2
    os.unlink(log)  # by hand, while in use
    # Programs that hold the old file let it go at their next request: this
    # one now, the idle worker within a quarter second of its own (its slot
    # looks for work, and its renewals look at the store, that often).
    # Until then no program can use the store; the guard of a minute is
    # reached only if the worker never lets go.
    with pytest.raises(ZoltraError):
        Batch("0123456789abcdef", env)
    assert files_open_on(os.getpid(), log, removed=True) == 0
    deadline = time.monotonic() + 60
    while files_open_on(worker.pid, log, removed=True):
        assert time.monotonic() < deadline, "the worker kept the removed log"
        time.sleep(0.05)
    # Once no program holds it, the store works for every program at once.
    proc = batchwork.submit_from_process("local", batch_folder, 7, 2)
    out, _ = proc.communicate(timeout=120)
    assert proc.returncode == 0
    for line in out.split("\n")[:2]:
        k, bid = line.split()
        with Batch(bid, env) as b:
            assert wait_until_done(b, timeout=30) == ZTR.BATCH_COMPLETED, b.BatchErrorMessage
            assert json.loads(b.getJSONSolution())["SolutionInfo"]["ObjVal"] == pytest.approx(small_lp_optimum(int(k)))
    with Batch(models[0].optimizeBatch(), env) as b:
        assert wait_until_done(b, timeout=30) == ZTR.BATCH_COMPLETED, b.BatchErrorMessage
    assert worker.poll() is None
    for m in models + [slow]:
        m.dispose()
    env.dispose()


def test_store_opened_just_before_its_log_was_removed_lets_it_go(batch_folder, tmp_path):
    # A connection opened (its log opened with it) but not yet asked about
    # its log when the log is removed, and another program has made a new
    # one: it must take the new one for what it is, not for its own.
    def read_job():  # as another program does
        return subprocess.run([sys.executable, "-c", READ_JOB, batchwork.TESTS, batch_folder, "00000000000000e2"],
                              capture_output=True, text=True, timeout=120, cwd=batchwork.TESTS,
                              env=batchwork.child_env())

    def lets_go(folder):  # a request of this program's store of `folder`, which lets an old log go
        env = batchwork.make_env(BatchFolder=folder)
        with pytest.raises(ZoltraError):
            Batch("0123456789abcdef", env)
        env.dispose()

    setup = batchwork.make_env(BatchFolder=batch_folder)
    mgr = type("M", (), {"kind": "local", "where": batch_folder, "env": setup})
    queued_job(mgr, "00000000000000e2", tmp_path, state=2, solution=b'{"SolutionInfo": {"Status": 2}}')
    batchwork.empty_log(batch_folder)  # the job in the database itself
    setup.dispose()
    env = batchwork.make_env(BatchFolder=batch_folder + "/.")  # a connection of its own in this program
    with Batch("00000000000000e2", env) as b:
        assert b.BatchStatus == ZTR.BATCH_COMPLETED
    os.unlink(os.path.join(batch_folder, "jobs.db-wal"))
    lets_go(batch_folder)
    # The log was empty: another program reads the job from the database
    # while this program's other connection still holds the old log, and
    # after it let go.
    for _ in range(2):
        r = read_job()
        assert r.returncode == 0, r.stderr
        assert r.stdout == f'{ZTR.BATCH_COMPLETED} {{"SolutionInfo": {{"Status": 2}}}}\n'
        lets_go(batch_folder + "/.")
    env.dispose()


@pytest.mark.long
def test_result_of_a_job_whose_log_was_removed_while_it_ran_is_stored(batch_folder, workers):
    env = batchwork.make_env(BatchFolder=batch_folder)
    worker = workers(folder=batch_folder)
    batchwork.wait_until_announced(batch_folder, worker.pid)
    m = slow_mip(env, 2.0)  # ends at its time limit, a result to store
    bid = m.optimizeBatch()
    batchwork.wait_until_running_on("local", batch_folder, bid, worker.pid)
    batchwork.empty_log(batch_folder)  # the job in the database itself: the log's loss spares it
    os.unlink(os.path.join(batch_folder, "jobs.db-wal"))  # by hand, while the job runs
    with pytest.raises(ZoltraError):  # this program lets its old connection go
        Batch("0123456789abcdef", env)
    with Batch(bid, env) as b:
        assert wait_until_done(b, timeout=60) == ZTR.BATCH_COMPLETED, b.BatchErrorMessage
        assert json.loads(b.getJSONSolution())["SolutionInfo"]["Status"] == ZTR.TIME_LIMIT
    # Stored by the run that made it, not run again once its lease ran out.
    assert batchwork._job_field("local", batch_folder, bid, "deliveries") == 1
    m.dispose()
    env.dispose()


def test_store_opened_twice_in_a_program_keeps_its_log(batch_folder):
    """A program with two connections to the store (as a worker's job slots
    have) still holds it: another program that opens and closes the database
    leaves the log alone, and no job submitted afterwards is lost."""
    import sqlite3

    def stored():  # as another program sees the store
        code = "import sqlite3, sys; print(*sqlite3.connect(sys.argv[1]).execute('SELECT id FROM jobs'))"
        out = subprocess.run([sys.executable, "-c", code, os.path.join(batch_folder, "jobs.db")],
                             capture_output=True, text=True, check=True).stdout
        return set(re.findall(r"[0-9a-f]{16}", out))

    os.makedirs(os.path.join(batch_folder, "workers"), mode=0o700)
    standin = os.path.join(batch_folder, "workers", "standin")  # a live worker to submitters: none starts
    envs = [batchwork.make_env(BatchFolder=f) for f in (batch_folder, batch_folder + "/")]
    try:
        with open(standin, "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            ids = [small_lp(env, k).optimizeBatch() for k, env in enumerate(envs)]
            assert stored() == set(ids)
            ids += [small_lp(envs[0], k).optimizeBatch() for k in (2, 3)]
            assert stored() == set(ids)
            assert sqlite3.connect(os.path.join(batch_folder, "jobs.db")).execute(
                "PRAGMA integrity_check").fetchone() == ("ok",)
    finally:
        os.unlink(standin)
        for env in envs:
            env.dispose()


@pytest.mark.long
def test_worker_on_a_damaged_store_backs_off(batch_folder, tmp_path, workers):
    env = _core.Env()
    env.setParam("OutputFlag", 0)
    env.setParam("BatchFolder", batch_folder)
    batchwork.open_store(env)
    log = tmp_path / "worker.err"
    with open(log, "w") as err:
        worker = workers(folder=batch_folder, stderr=err)
    batchwork.wait_until_announced(batch_folder, worker.pid)
    batchwork.damage_database(batch_folder)
    # Each look for work fails: the worker says so, each time after a longer
    # pause (0.2 s doubled up to 2 s): past the fourth line, the pauses are
    # 1.6 s or more, however slow the machine.
    def lines_once(count):
        deadline = time.monotonic() + 60
        while len(lines := log.read_text().splitlines()) < count:
            assert time.monotonic() < deadline, lines
            time.sleep(0.05)
        return lines

    before = len(lines_once(4))
    started = time.monotonic()
    time.sleep(4.0)
    lines = lines_once(before + 1)[before:]
    window = time.monotonic() - started
    assert all("malformed" in line for line in lines), lines
    assert len(lines) <= 1 + window / 1.5, (window, lines)
    env.dispose()


def test_damaged_database_fails_reads_as_reads(batch_folder, tmp_path):
    env = _core.Env()
    env.setParam("OutputFlag", 0)
    env.setParam("BatchFolder", batch_folder)
    mgr = type("M", (), {"kind": "local", "where": batch_folder, "env": env})
    queued_job(mgr, "00000000000000e1", tmp_path, state=2, solution=b"{}")
    batchwork.damage_database(batch_folder)
    # A program that opens the damaged store (another path to the same folder).
    fresh = _core.Env()
    fresh.setParam("OutputFlag", 0)
    fresh.setParam("BatchFolder", batch_folder + "/.")
    with pytest.raises(ZoltraError) as e:
        Batch("00000000000000e1", fresh)
    assert e.value.errno == ZTR.ERROR_FILE_READ and "malformed" in e.value.message
    fresh.dispose()
    env.dispose()


PRINT_FOLDER = """
import sys
sys.path.insert(0, sys.argv[1])
from ruzadeze import _core
from support.batchwork import small_lp
env = _core.Env()
env.setParam("OutputFlag", 0)
print(small_lp(env, 1).optimizeBatch())
"""


@pytest.mark.parametrize("runtime", [False, True], ids=["tmpdir", "runtime"])
def test_default_folder_without_home_is_the_users_own(tmp_path, runtime):
    env = batchwork.child_env()
    for name in ("HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"):
        env.pop(name, None)
    env["TMPDIR"] = str(tmp_path)
    if runtime:
        env["XDG_RUNTIME_DIR"] = str(tmp_path / "run")
        os.mkdir(tmp_path / "run", 0o700)
        folder = tmp_path / "run" / "vazerevar140" / "batch"
    else:
        folder = tmp_path / f"vazerevar140-{os.geteuid()}" / "batch"
    try:
        r = subprocess.run([sys.executable, "-c", PRINT_FOLDER, batchwork.TESTS], capture_output=True, text=True,
                           timeout=60, cwd=batchwork.TESTS, env=env)
        assert r.returncode == 0, r.stderr
        assert stat.S_IMODE(os.stat(folder).st_mode) == 0o700
        assert batchwork.job_state("local", str(folder), r.stdout.strip()) is not None
    finally:
        batchwork.stop_local_workers(folder)


SUBMIT_OR_SAY_WHY = """
import sys
sys.path.insert(0, sys.argv[1])
from ruzadeze import _core
from ruzadeze._exception import ZoltraError
from support.batchwork import small_lp
env = _core.Env()
env.setParam("OutputFlag", 0)
try:
    print(0, small_lp(env, 1).optimizeBatch())
except ZoltraError as e:
    print(e.errno, e.message)
"""


def taken_by_another_user(base, elsewhere):
    base.mkdir(mode=0o777)
    os.chmod(base, 0o777)
    os.chown(base, 65534, 65534)


def writable_by_all(base, elsewhere):
    base.mkdir(mode=0o777)
    os.chmod(base, 0o777)


def base_is_a_link(base, elsewhere):
    base.symlink_to(elsewhere)


def batch_is_a_link(base, elsewhere):
    base.mkdir(mode=0o700)
    (base / "batch").symlink_to(elsewhere)


def batch_of_another_user(base, elsewhere):
    base.mkdir(mode=0o700)
    (base / "batch").mkdir(mode=0o700)
    os.chown(base / "batch", 65534, 65534)


@pytest.mark.parametrize("place", ["tmpdir", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"])
@pytest.mark.parametrize("prepare", [taken_by_another_user, writable_by_all, base_is_a_link, batch_is_a_link,
                                     batch_of_another_user])
def test_default_folder_that_is_not_the_users_own_is_refused(tmp_path, prepare, place):
    env = batchwork.child_env()
    for name in ("HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"):
        env.pop(name, None)
    env["TMPDIR"] = str(tmp_path)
    if place == "tmpdir":
        base = tmp_path / f"vazerevar140-{os.geteuid()}"
    else:
        # A folder that all users share, where another one may have made
        # the folder of our jobs first.
        shared = tmp_path / "shared"
        shared.mkdir()
        os.chmod(shared, 0o1777)
        env[place] = str(shared)
        base = shared / "vazerevar140"
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir(mode=0o700)  # a folder of this user's that another one points to
    prepare(base, elsewhere)
    try:
        r = subprocess.run([sys.executable, "-c", SUBMIT_OR_SAY_WHY, batchwork.TESTS], capture_output=True,
                           text=True, timeout=60, cwd=batchwork.TESTS, env=env)
        assert r.returncode == 0, r.stderr
        code, text = r.stdout.split(" ", 1)
        assert int(code) == ZTR.ERROR_FILE_WRITE, text
        assert "BatchFolder" in text and str(base) in text, text
        assert os.listdir(elsewhere) == []  # nothing made where the links point
        if not base.is_symlink():
            assert not (base / "batch" / "jobs.db").exists()
    finally:
        batchwork.stop_local_workers(base / "batch")


READ_STATUS = """
import sys
sys.path.insert(0, sys.argv[1])
from ruzadeze import _core, _batch
env = _core.Env()
env.setParam("OutputFlag", 0)
env.setParam("BatchFolder", sys.argv[2])
with _batch.Batch(sys.argv[3], env) as b:
    b.update()
    print(b.BatchStatus, len(b.getJSONSolution()) > 0)
"""


@pytest.fixture
def mounts():
    """mount(*args) runs mount; each mount is undone at the end."""
    done = []

    def mount(*args):
        r = subprocess.run(["mount", *args], capture_output=True, text=True)
        if r.returncode != 0:
            pytest.skip(f"mount is not permitted here: {r.stderr.strip()}")
        done.append(args[-1])

    yield mount
    for target in reversed(done):
        subprocess.run(["umount", "-l", target], capture_output=True)


def test_read_only_job_folder_serves_reads(batch_folder, tmp_path, mounts):
    env = _core.Env()
    env.setParam("OutputFlag", 0)
    env.setParam("BatchFolder", batch_folder)
    m = small_lp(env, 1)
    bid = m.optimizeBatch()
    with Batch(bid, env) as b:
        assert wait_until_done(b) == ZTR.BATCH_COMPLETED
    batchwork.stop_local_workers(batch_folder)
    ro = tmp_path / "ro"
    ro.mkdir()
    mounts("--bind", batch_folder, str(ro))
    mounts("-o", "remount,ro,bind", str(ro))
    r = subprocess.run([sys.executable, "-c", READ_STATUS, batchwork.TESTS, str(ro), bid], capture_output=True,
                       text=True, timeout=60, cwd=batchwork.TESTS, env=batchwork.child_env())
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == [str(ZTR.BATCH_COMPLETED), "True"]
    m.dispose()
    env.dispose()


def test_read_only_store_of_the_older_layout_serves_reads(batch_folder, tmp_path, mounts):
    import sqlite3

    old_layout_store(batch_folder, tmp_path, True)
    ro = tmp_path / "ro"
    ro.mkdir()
    mounts("--bind", batch_folder, str(ro))
    mounts("-o", "remount,ro,bind", str(ro))
    # Open elsewhere, as a store in use is: its log files are there.
    db = sqlite3.connect(os.path.join(batch_folder, "jobs.db"))
    try:
        db.execute("SELECT count(*) FROM jobs").fetchall()
        r = subprocess.run([sys.executable, "-c", READ_JOB, batchwork.TESTS, str(ro), "00000000000000f2"],
                           capture_output=True, text=True, timeout=60, cwd=batchwork.TESTS, env=batchwork.child_env())
    finally:
        db.close()
    assert r.returncode == 0, r.stderr
    assert r.stdout == f'{ZTR.BATCH_COMPLETED} {{"SolutionInfo": {{"Status": 2}}}}\n'


def wide_slow_job(env, columns):
    """slow_mip (cut off after a second) with `columns` more columns: a
    large solution, ready after a second."""
    m = slow_mip(env, 1.0)
    m.addMVar(columns, ub=1.0, obj=1.0)
    m.update()
    return m


def fill(path):
    """Writes a file until the disk is full."""
    chunk = b"\0" * (1 << 16)
    with open(path, "wb", buffering=0) as f:
        try:
            while True:
                f.write(chunk)
        except OSError:
            pass


def disk_of(tmp_path, mounts, size):
    """A file system of `size` (in mount's words) of its own under
    `tmp_path`, and the job folder on it: (disk, folder)."""
    disk = tmp_path / "disk"
    disk.mkdir()
    mounts("-t", "tmpfs", "-o", f"size={size}", "tmpfs", str(disk))
    return disk, str(disk / "jobs")


def logged_worker(workers, folder, log):
    """A worker of the job folder, announced, its messages in the file `log`."""
    with open(log, "w") as err:
        worker = workers(folder=folder, stderr=err)
    batchwork.wait_until_announced(folder, worker.pid)
    return worker


def test_full_disk_fails_the_unstored_result_and_discard_still_works(tmp_path, mounts, workers):
    disk, folder = disk_of(tmp_path, mounts, "24m")
    env = batchwork.make_env(BatchFolder=folder)
    log = tmp_path / "worker.err"
    worker = logged_worker(workers, folder, log)
    try:
        m = wide_slow_job(env, 20_000)  # its solution needs new space in the store
        bid = m.optimizeBatch()
        batchwork.wait_until_running_on("local", folder, bid, worker.pid)
        batchwork.empty_log(folder)
        fill(disk / "filler")
        deadline = time.monotonic() + 30
        while "not stored" not in log.read_text():
            assert time.monotonic() < deadline, log.read_text()
            time.sleep(0.05)
        with Batch(bid, env) as b:  # reads work on the full disk, and the job ends on it
            assert wait_until_done(b, timeout=30) == ZTR.BATCH_FAILED
            assert b.BatchErrorCode == ZTR.ERROR_FILE_WRITE and "could not be stored" in b.BatchErrorMessage
            b.discard()  # still full: discard frees the job's data
            with pytest.raises(ZoltraError) as e:
                b.update()
            assert e.value.errno == ZTR.ERROR_DATA_NOT_AVAILABLE
        m.dispose()
    finally:
        batchwork.stop_local_workers(folder)
        env.dispose()


@pytest.fixture
def small_disk(tmp_path, mounts):
    """A job folder on a 3 MiB file system of its own; stops its workers at the end."""
    disk, folder = disk_of(tmp_path, mounts, "3m")
    yield disk, folder
    batchwork.stop_local_workers(folder)


def submit_until_full(env, columns, most=None):
    """Submits small_lp(1) with `columns` more columns until the store is
    full (or `most` jobs are in); the ids."""
    m = small_lp(env, 1)
    m.addMVar(columns, ub=1.0, obj=1.0)
    m.update()
    ids = []
    for _ in range(most or 200):
        try:
            ids.append(m.optimizeBatch())
        except ZoltraError as e:
            assert e.errno == ZTR.ERROR_FILE_WRITE and "full" in e.message, e.message
            break
    else:
        assert most, "the store never filled"
    m.dispose()
    return ids


@pytest.mark.parametrize("before", ["as left", "log emptied", "copy held back"])
def test_discard_frees_a_full_job_folder(small_disk, before):
    # Whatever the store's log held when another program filled the disk:
    # as the store left it; copied into the database and cut to nothing
    # (no room of its own for the next change; cut while the disk has room
    # for the copy); or holding every model, their copy into the database
    # held back by a program that read the store meanwhile (the database
    # has yet to grow by their pages before the log can start over).
    import sqlite3

    disk, folder = small_disk
    env = batchwork.make_env(BatchFolder=folder)
    batchwork.open_store(env)
    with closing(sqlite3.connect(os.path.join(folder, "jobs.db"), isolation_level=None)) as reader:
        if before == "copy held back":
            reader.execute("BEGIN")
            reader.execute("SELECT count(*) FROM jobs").fetchall()
        ids = submit_until_full(env, 3000, most=4 if before == "log emptied" else None)
    batchwork.stop_local_workers(folder)
    if before == "log emptied":
        batchwork.empty_log(folder)
        assert os.path.getsize(os.path.join(folder, "jobs.db-wal")) == 0
    # How many jobs fit depends on how many the workers answered meanwhile
    # (their answers and the store's log take room too): 11-16 on a quiet
    # machine, 7 seen under load (four where the log is emptied: its copy
    # needs the room). The store refuses a model while it still has some
    # room (what the model takes twice): another program takes the rest.
    fill(disk / "filler")
    assert len(ids) >= 3 and os.statvfs(disk).f_bavail == 0
    for bid in ids:  # each one, the full disk notwithstanding
        with Batch(bid, env) as b:
            b.discard()
    # The room is the file system's again: the store takes jobs, and keeps
    # its reserve for the next full disk.
    assert os.path.getsize(os.path.join(folder, "reserve")) >= 1 << 20
    m = small_lp(env, 3)
    with Batch(m.optimizeBatch(), env) as b:
        assert wait_until_done(b, timeout=30) == ZTR.BATCH_COMPLETED
        assert json.loads(b.getJSONSolution())["SolutionInfo"]["ObjVal"] == pytest.approx(small_lp_optimum(3))
    m.dispose()
    env.dispose()


def jobs_queued_while_the_disk_fills_end(tmp_path, disk, folder, workers, first_columns, sizes):
    """Queues small_lp(k) with sizes[k] more columns behind a wide slow job
    of `first_columns` (it runs for a second), fills the disk, and checks
    that each job ends: with its result where the store takes it, else
    FAILED with the reason (a worker keeps a job whose failure the store
    cannot take either for up to a minute, trying again)."""
    env = batchwork.make_env(BatchFolder=folder)
    log = tmp_path / "worker.err"
    worker = logged_worker(workers, folder, log)
    first = wide_slow_job(env, first_columns)
    ids = [first.optimizeBatch()]
    batchwork.wait_until_running_on("local", folder, ids[0], worker.pid)
    for k, n in enumerate(sizes):
        m = small_lp(env, k)
        m.addMVar(n, ub=1.0, obj=1.0)
        ids.append(m.optimizeBatch())
        m.dispose()
    fill(disk / "filler")
    for k, bid in enumerate(ids):
        with Batch(bid, env) as b:
            status = wait_until_done(b, timeout=300)
            if status == ZTR.BATCH_COMPLETED and k > 0:
                objval = json.loads(b.getJSONSolution())["SolutionInfo"]["ObjVal"]
                assert objval == pytest.approx(small_lp_optimum(k - 1) + sizes[k - 1])  # every added column at 1
            elif status != ZTR.BATCH_COMPLETED:
                assert status == ZTR.BATCH_FAILED, (k, status, worker.poll(), log.read_text())
                assert b.BatchErrorCode == ZTR.ERROR_FILE_WRITE and "could not be stored" in b.BatchErrorMessage
    first.dispose()
    env.dispose()


def test_jobs_taken_on_a_full_disk_end(small_disk, workers, tmp_path):
    # Jobs whose solutions take more room than is left.
    disk, folder = small_disk
    jobs_queued_while_the_disk_fills_end(tmp_path, disk, folder, workers, 5_000, [5_000] * 3)


@pytest.mark.long
def test_every_job_ends_on_a_disk_that_stays_full(tmp_path, mounts, workers):
    # Results of every size queued behind a slow job while the disk fills:
    # each job ends, with its result where the store takes it, else FAILED.
    # A result that fitted in the room left (the room the first failure
    # took from the reserve) but whose pages the database could not then
    # grow by left the store's log unable to start over: the store took no
    # change after it, and the next job never ended (its worker tried for
    # a minute, left it, and could not take it again).
    disk, folder = disk_of(tmp_path, mounts, "24m")
    sizes = [100 * 2 ** k for k in range(10, -1, -1)] + [30_000, 30_000]
    jobs_queued_while_the_disk_fills_end(tmp_path, disk, folder, workers, 30_000, sizes)


def test_discard_works_on_a_full_disk_after_the_reserve_was_spent(small_disk, workers):
    disk, folder = small_disk
    env = batchwork.make_env(BatchFolder=folder)
    worker = workers(folder=folder)
    batchwork.wait_until_announced(folder, worker.pid)
    done = []
    for k in range(12):
        m = small_lp(env, k)
        m.addMVar(300, ub=1.0, obj=1.0)
        done.append(m.optimizeBatch())
        m.dispose()
    for bid in done:
        with Batch(bid, env) as b:
            assert wait_until_done(b, timeout=30) == ZTR.BATCH_COMPLETED
    # A result the full disk refuses: the job ends FAILED on the reserve's room.
    first = wide_slow_job(env, 20_000)
    failed = first.optimizeBatch()
    batchwork.wait_until_running_on("local", folder, failed, worker.pid)
    batchwork.empty_log(folder)
    fill(disk / "filler")
    with Batch(failed, env) as b:
        assert wait_until_done(b, timeout=60) == ZTR.BATCH_FAILED
        assert "could not be stored" in b.BatchErrorMessage
    # Another program takes the room the reserve gave back.
    fill(disk / "filler2")
    assert os.statvfs(disk).f_bavail == 0
    for bid in done + [failed]:
        with Batch(bid, env) as b:
            b.discard()
            with pytest.raises(ZoltraError) as e:
                b.update()
            assert e.value.errno == ZTR.ERROR_DATA_NOT_AVAILABLE
    first.dispose()
    env.dispose()


# A program at work beside discards on a full disk (argv: what, the job
# folder, then its own), from the moment it reads a line: "workers" starts
# workers of the folder (argv: the worker program) one after another, each
# killed a moment after it opened the store and so made the store's reserve
# anew; "discards" discards the job of each line it reads and answers "ok"
# or why it could not.
BESIDE = """
import random, subprocess, sys, time
from ruzadeze import _batch, _core
from ruzadeze._exception import ZoltraError
what, folder, rest = sys.argv[1], sys.argv[2], sys.argv[3:]
env = _core.Env()
env.setParam("OutputFlag", 0)
env.setParam("BatchFolder", folder)
print("ready", flush=True)
line = sys.stdin.readline()
while what == "workers":
    p = subprocess.Popen([rest[0], "--folder", folder, "--idle", "60"], stderr=subprocess.DEVNULL)
    time.sleep(random.uniform(0.002, 0.03))
    p.kill()
    p.wait()
while line.strip():
    try:
        with _batch.Batch(line.strip(), env) as b:
            b.discard()
        print("ok", flush=True)
    except ZoltraError as e:
        print(e.message, flush=True)
    line = sys.stdin.readline()
"""


@pytest.mark.parametrize("beside", ["workers", "discards"])
def test_discards_on_a_full_disk_beside_other_programs(small_disk, beside):
    # Programs that use the store while a discard gives up its reserve to
    # the full disk: workers that start and open the store (each making the
    # reserve anew, in the room the discard freed for its change), and
    # other discards (one that finds the reserve spent by another).
    import ruzadeze

    disk, folder = small_disk
    env = batchwork.make_env(BatchFolder=folder)
    batchwork.open_store(env)
    ids = submit_until_full(env, 500, most=30)  # room left to abort them
    for bid in ids:  # all ended: no program starts a worker for them
        with Batch(bid, env) as b:
            try:
                b.abort()
            except ZoltraError as e:
                assert e.errno == ZTR.ERROR_INVALID_ARGUMENT, e.message  # ended already
    batchwork.stop_local_workers(folder)
    program = os.path.join(os.path.dirname(ruzadeze.__file__), ".libs", "vazerevar140-worker")
    others = []
    try:
        for _ in range(4 if beside == "workers" else 3):
            # In a session of its own: stopped with the workers it started.
            others.append(subprocess.Popen([sys.executable, "-c", BESIDE, beside, folder, program],
                                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                           cwd=batchwork.TESTS, env=batchwork.child_env(), start_new_session=True))
        for p in others:
            assert p.stdout.readline() == "ready\n"
        # Full again for each discard here, or for each round of four
        # discards at once (one here, three beside).
        step = 1 if beside == "workers" else 4
        for k in range(0, len(ids), step):
            fill(disk / f"filler{k}")
            theirs = ids[k + 1:k + step] if beside == "discards" else ["go"] * (k == 0) * len(others)
            for p, bid in zip(others, theirs):
                p.stdin.write(bid + "\n")
                p.stdin.flush()
            with Batch(ids[k], env) as b:
                b.discard()
            if beside == "discards":
                assert [others[i].stdout.readline() for i in range(len(theirs))] == ["ok\n"] * len(theirs)
    finally:
        for p in others:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
            p.stdin.close()
            p.stdout.close()
    for bid in ids:
        with pytest.raises(ZoltraError) as e:
            Batch(bid, env)
        assert e.value.errno == ZTR.ERROR_DATA_NOT_AVAILABLE
    env.dispose()


# ---- workers whose own set-up is at fault ---------------------------------------

def disc_job(env, k):
    """max x + y over the disc of radius k: needs the nonlinear engine; its
    optimum is k * sqrt(2)."""
    from ruzadeze import _model

    m = _model.Model(env=env)
    x = m.addVar(lb=-10, ub=10)
    y = m.addVar(lb=-10, ub=10)
    m.addQConstr(x * x + y * y <= k * k)
    m.setObjective(x + y)
    m.ModelSense = -1
    return m


def missing_tmpdir(tmp_path, mounts):
    return {}, tmp_path / "no-such-folder", small_lp, small_lp_optimum


def full_tmpdir(tmp_path, mounts):
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    mounts("-t", "tmpfs", "-o", "size=1m", "tmpfs", str(tmp))
    fill(tmp / "filler")
    return {}, tmp, small_lp, small_lp_optimum


def no_engine(tmp_path, mounts):
    return ({"RUZADEZE_SCIP_LIBRARY": str(tmp_path / "no-such-library.so")}, None, disc_job,
            lambda k: k * 2 ** 0.5)


@pytest.mark.parametrize("broken", [missing_tmpdir, full_tmpdir, no_engine])
def test_a_worker_set_up_badly_hands_its_jobs_to_a_healthy_one(manager, tmp_path, mounts, broken):
    environ, tmpdir, make, optimum = broken(tmp_path, mounts)
    log = tmp_path / "broken.err"
    with open(log, "w") as err:
        bad = announced_worker(manager, stderr=err, environ=environ, tmpdir=tmpdir)
    models = [make(manager.env, k) for k in range(1, 7)]
    ids = [m.optimizeBatch() for m in models]
    # The broken worker alone meets the jobs first.
    deadline = time.monotonic() + 30
    while "cannot solve" not in log.read_text() and all(
            batchwork.job_state(manager.kind, manager.where, bid) in (0, 1) for bid in ids):
        assert time.monotonic() < deadline, log.read_text()
        time.sleep(0.05)
    manager.start_worker()
    for k, bid in enumerate(ids, start=1):
        with Batch(bid, manager.env) as b:
            assert wait_until_done(b, timeout=60) == ZTR.BATCH_COMPLETED, b.BatchErrorMessage
            objval = json.loads(b.getJSONSolution())["SolutionInfo"]["ObjVal"]
            assert objval == pytest.approx(optimum(k), rel=1e-6)
    text = log.read_text()
    assert "handed back for another worker" in text and "takes no jobs for" in text, text
    assert bad.poll() is None
    for m in models:
        m.dispose()


SUBMIT_DISC = """
import sys
from ruzadeze import _core, _model
env = _core.Env()
env.setParam("OutputFlag", 0)
env.setParam("BatchFolder", sys.argv[1])
m = _model.Model(env=env)
x = m.addVar(lb=-10, ub=10)
y = m.addVar(lb=-10, ub=10)
m.addQConstr(x * x + y * y <= 1)
m.setObjective(x + y)
print(m.optimizeBatch())
"""


def test_a_worker_started_for_a_program_without_the_engine_fails_its_job(batch_folder, tmp_path):
    # The worker the library starts has the submitter's environment: a job
    # that the submitter's own solve could not take fails, as that solve
    # would, rather than wait for a worker that has the engine.
    env = batchwork.child_env()
    env["RUZADEZE_SCIP_LIBRARY"] = str(tmp_path / "no-such-library.so")
    r = subprocess.run([sys.executable, "-c", SUBMIT_DISC, batch_folder], capture_output=True, text=True, timeout=60,
                       cwd=batchwork.TESTS, env=env)
    assert r.returncode == 0, r.stderr
    bid = r.stdout.strip()
    deadline = time.monotonic() + 30
    while batchwork.job_state("local", batch_folder, bid) in (0, 1):  # read as stored: no worker of ours started
        assert time.monotonic() < deadline
        time.sleep(0.05)
    e = _core.Env()
    e.setParam("OutputFlag", 0)
    e.setParam("BatchFolder", batch_folder)
    with Batch(bid, e) as b:
        assert b.BatchStatus == ZTR.BATCH_FAILED
        assert b.BatchErrorCode == ZTR.ERROR_NOT_SUPPORTED and "pyscipopt" in b.BatchErrorMessage
    e.dispose()


# ---- files in the temporary folder --------------------------------------------

SUBMIT_ONE = """
import sys
sys.path.insert(0, sys.argv[1])
from ruzadeze import _core
from support.batchwork import small_lp
env = _core.Env()
env.setParam("OutputFlag", 0)
env.setParam("BatchManager", sys.argv[2])
print(small_lp(env, 4).optimizeBatch())
"""


def test_submitter_writes_no_file_a_kill_could_leave(redis_server, workers, tmp_path):
    # A temporary folder that cannot hold a file: the model's text is made in memory.
    env = batchwork.child_env()
    env["TMPDIR"] = str(tmp_path / "no-such-folder")
    r = subprocess.run([sys.executable, "-c", SUBMIT_ONE, batchwork.TESTS, redis_server.url], capture_output=True,
                       text=True, timeout=60, cwd=batchwork.TESTS, env=env)
    assert r.returncode == 0, r.stderr
    workers(manager=redis_server.url)
    e = _core.Env()
    e.setParam("OutputFlag", 0)
    e.setParam("BatchManager", redis_server.url)
    with Batch(r.stdout.strip(), e) as b:
        assert wait_until_done(b, timeout=30) == ZTR.BATCH_COMPLETED
        assert json.loads(b.getJSONSolution())["SolutionInfo"]["ObjVal"] == pytest.approx(small_lp_optimum(4))
    e.dispose()


@pytest.mark.long
def test_files_of_a_worker_killed_while_reading_are_cleared_by_the_next(batch_folder, tmp_path, workers):
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    env = _core.Env()
    env.setParam("OutputFlag", 0)
    env.setParam("BatchFolder", batch_folder)
    first = workers(folder=batch_folder, tmpdir=tmp)
    batchwork.wait_until_announced(batch_folder, first.pid)
    batchwork.open_store(env)
    batchwork.put_job("local", batch_folder, "00000000000000a7",
                      {"state": 0, "gen": 0, "model": batchwork.wide_mps(2_000_000), "params": b""})
    batchwork.wait_until_running_on("local", batch_folder, "00000000000000a7", first.pid)
    # Reading the model, through its pipe.
    deadline = time.monotonic() + 60
    while not any("model.mps" in files for _, _, files in os.walk(tmp)):
        assert time.monotonic() < deadline, "the worker made no pipe for the model"
        time.sleep(0.02)
    first.kill()
    first.wait()
    left = [os.path.join(d, n) for d, dirs, files in os.walk(tmp) for n in dirs + files]
    assert left  # what the kill stranded
    second = workers(folder=batch_folder, tmpdir=tmp)
    batchwork.wait_until_announced(batch_folder, second.pid)
    # Only the live worker's own folder is left, and nothing of the dead one's.
    names = os.listdir(tmp)
    assert len(names) == 1 and names[0].startswith("ztrworker-"), names
    assert not any(os.path.lexists(p) for p in left)
    second.kill()
    second.wait()
    env.dispose()
