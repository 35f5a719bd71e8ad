"""Batch managers for tests: a Redis server on a loopback port in a
temporary folder, worker processes, the local workers the library started in
a job folder, and waiting for jobs. Everything started here is stopped by the
caller's finaliser (see tests/batch/conftest.py)."""

import os
import shutil
import signal
import socket
import subprocess
import sys
import time
from contextlib import closing

from ruzadeze._ztr import ZTR

REDIS = shutil.which("redis-server")
# Programs run from the tests' folder, where the package imports as the tests
# import it (from PYTHONPATH, not from a source tree in the current folder).
TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def child_env():
    import ruzadeze

    env = dict(os.environ)
    pkg_parent = os.path.dirname(os.path.dirname(os.path.abspath(ruzadeze.__file__)))
    env["PYTHONPATH"] = os.pathsep.join([pkg_parent] + [p for p in [env.get("PYTHONPATH")] if p])
    # A worker's manager comes from the test, never from the outer environment.
    env.pop("RUZADEZE_BATCH_MANAGER", None)
    return env


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def local_worker_pids(folder):
    """Pids of the local workers announced in a job folder."""
    try:
        names = os.listdir(os.path.join(folder, "workers"))
    except FileNotFoundError:
        return []
    return [int(n.split("-")[0]) for n in names if n.split("-")[0].isdigit()]


def wait_until_announced(folder, pid, timeout=30.0):
    deadline = time.monotonic() + timeout
    while pid not in local_worker_pids(folder):
        assert time.monotonic() < deadline, f"worker {pid} did not announce itself"
        time.sleep(0.01)


def stop_local_workers(folder):
    for pid in local_worker_pids(folder):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def stop_process(proc):
    if proc.poll() is None:
        proc.kill()
    proc.wait(timeout=10)
    if proc.stdout:
        proc.stdout.close()


class RedisServer:
    """redis-server on 127.0.0.1 with its data (append-only file on) in `folder`."""

    def __init__(self, folder, password=None):
        self.folder = str(folder)
        self.port = free_port()
        self.password = password
        self.proc = None

    @property
    def url(self):
        auth = f":{self.password}@" if self.password else ""
        return f"redis://{auth}127.0.0.1:{self.port}/0"

    def start(self):
        args = [REDIS, "--port", str(self.port), "--bind", "127.0.0.1", "--dir", self.folder,
                "--appendonly", "yes", "--save", "", "--daemonize", "no", "--logfile", "redis.log"]
        if self.password:
            args += ["--requirepass", self.password]
        self.proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Ready once it answers PING: it takes connections while it still
        # loads its data, and refuses commands until then.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                if self.command("PING").startswith(b"+PONG"):
                    return self
            except OSError:
                pass
            if self.proc.poll() is not None:
                raise RuntimeError("redis-server exited at start")
            time.sleep(0.02)
        raise RuntimeError("redis-server did not start")

    def stop(self):
        """A clean shutdown (the append-only file is flushed)."""
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def command(self, *args):
        """One command over a plain socket; returns the raw reply bytes."""
        parts = [f"*{len(args)}\r\n".encode()]
        for a in args:
            a = a if isinstance(a, bytes) else str(a).encode()
            parts.append(b"$%d\r\n%s\r\n" % (len(a), a))
        with socket.create_connection(("127.0.0.1", self.port), timeout=5) as s:
            if self.password:
                s.sendall(b"*2\r\n$4\r\nAUTH\r\n$%d\r\n%s\r\n" % (len(self.password), self.password.encode()))
                s.recv(100)
            s.sendall(b"".join(parts))
            time.sleep(0.05)
            return s.recv(1 << 20)


def _memory_limit(mb):
    import resource

    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (mb << 20, mb << 20))

    return limit


def start_worker(manager=None, folder=None, jobs=1, stderr=None, manager_in_env=False, memory_mb=None, tmpdir=None,
                 environ=None):
    """`python -m ruzadeze.worker` as a process of its own; the manager's URL
    on its command line, or with `manager_in_env` in its environment;
    `memory_mb` limits its address space; `tmpdir` is its TMPDIR; `environ`
    more variables of its environment."""
    args = [sys.executable, "-m", "ruzadeze.worker", "--jobs", str(jobs)]
    env = child_env()
    if tmpdir:
        env["TMPDIR"] = str(tmpdir)
    env.update(environ or {})
    if manager and manager_in_env:
        env["RUZADEZE_BATCH_MANAGER"] = manager
    elif manager:
        args += ["--manager", manager]
    if folder:
        args += ["--folder", str(folder)]
    return subprocess.Popen(args, stdout=subprocess.DEVNULL, cwd=TESTS, env=env,
                            stderr=stderr if stderr is not None else subprocess.DEVNULL,
                            preexec_fn=_memory_limit(memory_mb) if memory_mb else None)


def _job_field(kind, where, bid, field, running=False):
    """A field of a stored job as stored (on Redis, its bytes), or None: no
    such job (with `running`, no such running job on the local store)."""
    if kind == "local":
        import sqlite3

        when = " AND state = 1" if running else ""
        with closing(sqlite3.connect(os.path.join(where, "jobs.db"), timeout=10)) as db, db:
            row = db.execute(f"SELECT {field} FROM jobs WHERE id = ?{when}", (bid,)).fetchone()
        return row[0] if row else None
    reply = where.command("HGET", f"ztrbatch:job:{bid}", field)
    return None if reply.startswith(b"$-1") else reply.split(b"\r\n")[1]


def job_worker(manager_kind, where, bid):
    """The worker ("host:pid") that the store has the job running on, or None."""
    worker = _job_field(manager_kind, where, bid, "worker", running=True)
    return worker.decode() if isinstance(worker, bytes) else worker


def wait_until_running_on(manager_kind, where, bid, pid, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        w = job_worker(manager_kind, where, bid)
        if w is not None and w.endswith(f":{pid}"):
            return
        time.sleep(0.02)
    raise AssertionError(f"job {bid} did not start on worker {pid}")


def wait_until_done(batch, timeout=60.0):
    """Refreshes the batch until it leaves BATCH_SUBMITTED; returns its status."""
    deadline = time.monotonic() + timeout
    while True:
        batch.update()
        status = batch.BatchStatus
        if status != ZTR.BATCH_SUBMITTED or time.monotonic() > deadline:
            return status
        time.sleep(0.01)


# ---- models ------------------------------------------------------------------

def _lp_data(k):
    import numpy as np

    rng = np.random.default_rng(1000 + k)
    c = rng.integers(1, 10, size=3).astype(float)
    A = rng.integers(1, 6, size=(2, 3)).astype(float)
    b = rng.integers(10, 30, size=2).astype(float)
    return c, A, b


def make_env(**params):
    """A quiet environment with the given parameters set."""
    from ruzadeze import _core

    env = _core.Env()
    env.setParam("OutputFlag", 0)
    for k, v in params.items():
        env.setParam(k, v)
    return env


def small_lp(env, k):
    """max c x s.t. A x <= b, 0 <= x <= 10, data drawn from k."""
    from ruzadeze import _model

    c, A, b = _lp_data(k)
    m = _model.Model(env=env)
    x = [m.addVar(ub=10.0, obj=float(c[j]), name=f"x{j}") for j in range(3)]
    for i in range(2):
        m.addConstr(sum(float(A[i, j]) * x[j] for j in range(3)) <= float(b[i]))
    m.ModelSense = -1
    return m


def small_lp_optimum(k):
    """The optimum of small_lp(k) from SciPy's solver."""
    from scipy.optimize import linprog

    c, A, b = _lp_data(k)
    r = linprog(-c, A_ub=A, b_ub=b, bounds=[(0, 10)] * 3, method="highs")
    assert r.status == 0
    return -r.fun


def slow_mip(env, time_limit):
    """A market-split instance that takes the engine far longer than any
    test waits, cut off by `time_limit` seconds."""
    import numpy as np
    from ruzadeze import _model

    # Even coefficients and odd right-hand sides: no row is met exactly, so
    # the optimum is at least 4 while the relaxation's bound stays near 0.
    rng = np.random.default_rng(1)
    A = 2 * rng.integers(0, 50, size=(4, 30))
    b = A.sum(axis=1) // 2 | 1
    m = _model.Model(env=env)
    x = [m.addVar(vtype="B") for _ in range(30)]
    s = [m.addVar() for _ in range(4)]
    t = [m.addVar() for _ in range(4)]
    for i in range(4):
        m.addConstr(sum(int(A[i, j]) * x[j] for j in range(30)) + s[i] - t[i] == int(b[i]))
    m.setObjective(sum(s) + sum(t))
    m.setParam("TimeLimit", time_limit)
    return m


# A program that submits small_lp(first .. first + count - 1) and prints
# "k id" per job, then exits at once.
SUBMITTER = """
import sys
sys.path.insert(0, sys.argv[1])
from ruzadeze import _core
from support.batchwork import small_lp
kind, where, first, count = sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
env = _core.Env()
env.setParam("OutputFlag", 0)
env.setParam("BatchFolder" if kind == "local" else "BatchManager", where)
for k in range(first, first + count):
    m = small_lp(env, k)
    print(k, m.optimizeBatch(), flush=True)
    m.dispose()
"""


def submit_from_process(kind, where, first, count):
    """Starts a submitting program (see SUBMITTER); returns the process."""
    return subprocess.Popen([sys.executable, "-c", SUBMITTER, TESTS, kind, where, str(first), str(count)],
                            stdout=subprocess.PIPE, text=True, cwd=TESTS, env=child_env())


# ---- jobs written into a store directly (as damaged data or another program would) ----

def open_store(env):
    """Makes the library create the store `env` names (a look-up of an id it does not hold)."""
    from ruzadeze import _batch
    from ruzadeze._exception import ZoltraError

    try:
        _batch.Batch("0123456789abcdef", env)
    except ZoltraError as e:
        assert e.errno == ZTR.ERROR_INVALID_BATCH_ID, e.message


def model_text(model, folder):
    """The MPS text of a model, as a job holds it."""
    path = os.path.join(str(folder), "job-model.mps")
    model.write(path)
    with open(path, "rb") as f:
        return f.read()


# The fields of a job that the local store keeps apart from its row.
TEXTS = ("model", "params", "solution")


def _put_texts(db, bid, fields):
    for part in TEXTS:
        if part in fields:
            db.execute("INSERT OR REPLACE INTO job_texts(id, part, body) VALUES(?, ?, ?)", (bid, part, fields[part]))


def put_job(kind, where, bid, fields, queue=True):
    """Writes job `bid` with `fields` (column or hash field -> value) into the
    store; `queue` also hands it to the workers (a queue entry on Redis; a
    local job is queued by its state)."""
    if kind == "local":
        import sqlite3

        row = {k: v for k, v in fields.items() if k not in TEXTS}
        names = ["id"] + list(row)
        with closing(sqlite3.connect(os.path.join(where, "jobs.db"), timeout=10)) as db, db:
            db.execute(f"INSERT INTO jobs({', '.join(names)}) VALUES({', '.join('?' * len(names))})",
                       [bid] + list(row.values()))
            _put_texts(db, bid, fields)
        return
    args = ["HSET", f"ztrbatch:job:{bid}"]
    for k, v in fields.items():
        args += [k, v]
    assert where.command(*args).startswith(b":")
    if queue:
        gen = fields.get("gen", 0)
        assert where.command("XADD", "ztrbatch:queue", "*", "id", bid, "gen", gen).startswith(b"$")


def set_job_fields(kind, where, bid, fields):
    """Changes fields of a stored job."""
    if kind == "local":
        import sqlite3

        row = {k: v for k, v in fields.items() if k not in TEXTS}
        with closing(sqlite3.connect(os.path.join(where, "jobs.db"), timeout=10)) as db, db:
            if row:
                db.execute(f"UPDATE jobs SET {', '.join(f'{k} = ?' for k in row)} WHERE id = ?",
                           list(row.values()) + [bid])
            _put_texts(db, bid, fields)
        return
    args = ["HSET", f"ztrbatch:job:{bid}"]
    for k, v in fields.items():
        args += [k, v]
    assert where.command(*args).startswith(b":")


def delete_job(kind, where, bid):
    """Removes every trace of a stored job, as an operator's hand or an
    evicting server would."""
    if kind == "local":
        import sqlite3

        with closing(sqlite3.connect(os.path.join(where, "jobs.db"), timeout=10)) as db, db:
            db.execute("DELETE FROM job_texts WHERE id = ?", (bid,))
            db.execute("DELETE FROM jobs WHERE id = ?", (bid,))
        return
    assert where.command("DEL", f"ztrbatch:job:{bid}").startswith(b":1")


def job_state(kind, where, bid):
    """The raw state of a stored job (an int), or None."""
    state = _job_field(kind, where, bid, "state")
    return int(state) if isinstance(state, bytes) else state


def empty_log(folder):
    """Copies the local store's log into its database and cuts the log to
    nothing, as the last program to close the store does. A copy that
    another program (a worker) makes meanwhile holds the log for a moment,
    and none waits for it: tried again, up to 100 times."""
    import sqlite3

    with closing(sqlite3.connect(os.path.join(folder, "jobs.db"), timeout=10)) as db:
        for _ in range(100):
            if db.execute("PRAGMA wal_checkpoint(TRUNCATE)").fetchone()[0] == 0:
                return
            time.sleep(0.1)
    raise AssertionError("the store's log was never copied whole")


def damage_database(folder):
    """Writes over every page of the local store's database but the first
    (the schema), its log copied in first. Then copies the (empty) log in
    once more: that starts the log over, which every program holding the
    store open sees at its next read and drops the pages it read before.
    A program that read the database between the first copy and the
    damage would otherwise go on from those pages and never meet the
    damage."""
    import sqlite3

    path = os.path.join(folder, "jobs.db")
    with closing(sqlite3.connect(path, timeout=10)) as db:
        page = db.execute("PRAGMA page_size").fetchone()[0]
    empty_log(folder)
    with open(path, "r+b") as f:
        size = f.seek(0, 2)
        f.seek(page)
        f.write(b"\xa5" * (size - page))
    empty_log(folder)


def wide_mps(columns):
    """An MPS model of `columns` columns in two rows: quick to make, long to read."""
    lines = ["NAME wide", "ROWS", " N obj", " L r0", " L r1", "COLUMNS"]
    lines += [f" x{j} obj 1 r{j % 2} 1" for j in range(columns)]
    lines += ["RHS", " rhs r0 1 r1 1", "ENDATA", ""]
    return "\n".join(lines).encode()
