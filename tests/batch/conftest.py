"""Batch managers for the batch tests: a local job folder, a Redis server,
and worker processes; each is stopped when its test ends, failed or not."""

import pytest

from support import batchwork
from support.batchwork import make_env


@pytest.fixture
def batch_folder(tmp_path):
    folder = tmp_path / "jobs"
    yield str(folder)
    batchwork.stop_local_workers(folder)


@pytest.fixture
def redis_server(tmp_path):
    if batchwork.REDIS is None:
        pytest.skip("redis-server is not installed (scripts/setup.sh installs it)")
    folder = tmp_path / "redis"
    folder.mkdir()
    server = batchwork.RedisServer(folder)
    try:
        yield server.start()
    finally:
        server.stop()


@pytest.fixture
def workers():
    """start(**kw) starts a `python -m ruzadeze.worker` process."""
    procs = []

    def start(**kw):
        proc = batchwork.start_worker(**kw)
        procs.append(proc)
        return proc

    yield start
    for proc in procs:
        batchwork.stop_process(proc)


@pytest.fixture
def submitters():
    """start(kind, where, first, count) starts a submitting program (see
    batchwork.SUBMITTER)."""
    procs = []

    def start(*args):
        proc = batchwork.submit_from_process(*args)
        procs.append(proc)
        return proc

    yield start
    for proc in procs:
        batchwork.stop_process(proc)


class Manager:
    """One batch manager as the tests see it: an Env that submits to it, and
    a way to start workers on it."""

    def __init__(self, kind, env, start_worker, where):
        self.kind, self.env, self.where = kind, env, where
        self._start = start_worker

    def start_worker(self, jobs=1, **kw):
        return self._start(jobs=jobs, **kw)

    def ensure_worker(self):
        """The local store starts its own worker; Redis needs one started."""
        if self.kind == "redis":
            self.start_worker()


@pytest.fixture(params=["local", "redis"])
def manager(request, batch_folder, workers):
    if request.param == "local":
        env = make_env(BatchFolder=batch_folder)
        mgr = Manager("local", env, lambda **kw: workers(folder=batch_folder, **kw), batch_folder)
    else:
        server = request.getfixturevalue("redis_server")
        env = make_env(BatchManager=server.url)
        mgr = Manager("redis", env, lambda **kw: workers(manager=server.url, **kw), server)
    yield mgr
    env.dispose()
