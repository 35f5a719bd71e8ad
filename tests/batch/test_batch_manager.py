"""The batch manager behind Batch: jobs stored locally or on Redis, solved by
worker processes, surviving their submitter, killed workers and a restarted
server."""

import json
import os
import signal
import stat
import subprocess
import sys

import pytest

from ruzadeze import _batch, _core, _model
from ruzadeze._exception import ZoltraError
from ruzadeze._ztr import ZTR
from support import batchwork
from support.batchwork import small_lp, small_lp_optimum, slow_mip, wait_until_done

Batch = _batch.Batch


def target(manager):
    return manager.where if manager.kind == "local" else manager.where.url


def solution(batch):
    return json.loads(batch.getJSONSolution())


def collect(proc, timeout=120):
    out, _ = proc.communicate(timeout=timeout)
    assert proc.returncode == 0
    return [(int(k), bid) for k, bid in (line.split() for line in out.splitlines())]


def test_job_outlives_its_submitter(manager, submitters):
    proc = submitters(manager.kind, target(manager), 7, 1)
    [(k, bid)] = collect(proc)  # the submitter has exited
    assert len(bid) == 16 and all(c in "0123456789abcdef" for c in bid)
    manager.ensure_worker()
    with Batch(bid, manager.env) as b:
        assert wait_until_done(b) == ZTR.BATCH_COMPLETED
        assert (b.BatchErrorCode, b.BatchErrorMessage) == (0, "")
        assert solution(b)["SolutionInfo"]["ObjVal"] == pytest.approx(small_lp_optimum(k))


def test_every_element_kind_reaches_the_worker(manager):
    manager.ensure_worker()
    m = _model.Model(env=manager.env)
    x = m.addVar(lb=-4, ub=4, name="x")
    y = m.addVar(lb=-4, ub=4, name="y")
    z = m.addVar(vtype="B", name="z")
    a = m.addVar(lb=0, ub=10, name="a")
    mx = m.addVar(lb=-10, ub=10, name="mx")
    w = m.addVar(lb=-100, ub=100, name="w")
    m.addConstr(x + y >= 1)
    m.addSOS(ZTR.SOS_TYPE1, [x, y], [1, 2])
    m.addGenConstrAbs(a, x)
    m.addGenConstrMax(mx, [x, y], constant=-1)
    m.addGenConstrIndicator(z, True, x - y <= 0.5)
    m.addQConstr(x * x + y * y <= 9)
    with pytest.warns(DeprecationWarning):
        m.addGenConstrNL(w, x * x + y)
    m.setObjective(a + mx + w + 3 * z)
    bid = m.optimizeBatch()
    m.optimize()
    direct = json.loads(m.getJSONSolution())["SolutionInfo"]["ObjVal"]
    with Batch(bid, manager.env) as b:
        assert wait_until_done(b) == ZTR.BATCH_COMPLETED, b.BatchErrorMessage
        assert solution(b)["SolutionInfo"]["ObjVal"] == pytest.approx(direct, abs=1e-6)
    m.dispose()


def test_abort_queued_and_running_jobs_then_retry_and_discard(manager):
    worker = manager.start_worker(jobs=1)
    if manager.kind == "local":  # announced, so that the submissions start no other
        batchwork.wait_until_announced(manager.where, worker.pid)
    # A solve that only a stop ends within the test's patience.
    slow = slow_mip(manager.env, 3600)
    running = slow.optimizeBatch()
    batchwork.wait_until_running_on(manager.kind, manager.where, running, worker.pid)  # the only job slot
    lp = small_lp(manager.env, 1)
    queued = lp.optimizeBatch()
    with Batch(running, manager.env) as r, Batch(queued, manager.env) as q:
        q.abort()  # a queued job: at once
        q.update()
        assert q.BatchStatus == ZTR.BATCH_ABORTED
        r.abort()  # a running job: its solve is stopped, which frees the slot
        q.retry()
        q.update()
        assert q.BatchStatus == ZTR.BATCH_SUBMITTED
        # The slot is free long before the slow solve's limit.
        assert wait_until_done(q, timeout=300) == ZTR.BATCH_COMPLETED
        r.update()
        assert r.BatchStatus == ZTR.BATCH_ABORTED
        with pytest.raises(ZoltraError) as e:
            r.getJSONSolution()
        assert e.value.errno == ZTR.ERROR_BATCH_NOT_READY
        assert solution(q)["SolutionInfo"]["ObjVal"] == pytest.approx(small_lp_optimum(1))
        q.discard()
        with pytest.raises(ZoltraError) as e:
            q.update()
        assert e.value.errno == ZTR.ERROR_DATA_NOT_AVAILABLE
    with pytest.raises(ZoltraError) as e:
        Batch(queued, manager.env)
    assert e.value.errno == ZTR.ERROR_DATA_NOT_AVAILABLE
    slow.dispose()
    lp.dispose()


def test_handle_of_a_job_that_vanished_reads_as_failed(manager):
    m = small_lp(manager.env, 1)
    bid = m.optimizeBatch()
    with Batch(bid, manager.env) as b:
        batchwork.delete_job(manager.kind, manager.where, bid)
        with pytest.raises(ZoltraError) as e:
            b.update()
        assert e.value.errno == ZTR.ERROR_INVALID_BATCH_ID and "not found" in e.value.message
        # Ended, with the error that update() gave.
        assert (b.BatchStatus, b.BatchErrorCode, b.BatchErrorMessage) == (
            ZTR.BATCH_FAILED, ZTR.ERROR_INVALID_BATCH_ID, e.value.message)
        assert b.BatchID == bid
    m.dispose()


def test_failed_solve_is_reported_and_retried(manager):
    manager.ensure_worker()
    m = _model.Model(env=manager.env)
    m.addVar(lb=1, vtype="S", obj=1)  # semi-continuous without upper bound: the engine refuses it
    with pytest.raises(ZoltraError) as direct:
        m.optimize()
    bid = m.optimizeBatch()
    with Batch(bid, manager.env) as b:
        assert wait_until_done(b) == ZTR.BATCH_FAILED
        assert (b.BatchErrorCode, b.BatchErrorMessage) == (direct.value.errno, direct.value.message)
        with pytest.raises(ZoltraError):
            b.getJSONSolution()
        b.retry()
        b.update()
        # Queued again with its error cleared, unless a worker was quicker.
        assert (b.BatchStatus, b.BatchErrorCode, b.BatchErrorMessage) in [
            (ZTR.BATCH_SUBMITTED, 0, ""), (ZTR.BATCH_FAILED, direct.value.errno, direct.value.message)]
        assert wait_until_done(b) == ZTR.BATCH_FAILED
    m.dispose()


@pytest.mark.long
def test_job_of_a_killed_worker_is_solved_by_another(manager):
    first = manager.start_worker()
    if manager.kind == "local":  # announced, so that the submission starts no other
        batchwork.wait_until_announced(manager.where, first.pid)
    m = slow_mip(manager.env, 1.5)  # ends at its time limit: a complete result
    bid = m.optimizeBatch()
    batchwork.wait_until_running_on(manager.kind, manager.where, bid, first.pid)
    first.send_signal(signal.SIGKILL)
    first.wait()
    manager.start_worker()
    with Batch(bid, manager.env) as b:
        assert wait_until_done(b, timeout=60) == ZTR.BATCH_COMPLETED
        assert solution(b)["SolutionInfo"]["Status"] == ZTR.TIME_LIMIT
    m.dispose()


def test_jobs_from_several_processes_on_several_workers(manager, submitters):
    for _ in range(3):
        manager.start_worker(jobs=2)
    procs = [submitters(manager.kind, target(manager), 40 * i, 40) for i in range(4)]
    jobs = [job for p in procs for job in collect(p)]
    assert len(jobs) == 160 and len({bid for _, bid in jobs}) == 160
    for k, bid in jobs:
        with Batch(bid, manager.env) as b:
            assert wait_until_done(b) == ZTR.BATCH_COMPLETED
            assert solution(b)["SolutionInfo"]["ObjVal"] == pytest.approx(small_lp_optimum(k))


def test_redis_restart_loses_no_job(redis_server, workers):
    env = _core.Env()
    env.setParam("OutputFlag", 0)
    env.setParam("BatchManager", redis_server.url)
    models = [small_lp(env, k) for k in range(20)]
    ids = [m.optimizeBatch() for m in models]
    redis_server.stop()
    with pytest.raises(ZoltraError) as e:
        models[0].optimizeBatch()
    assert e.value.errno == ZTR.ERROR_NETWORK
    redis_server.start()
    ids.append(models[0].optimizeBatch())  # this process's connection is made anew
    workers(manager=redis_server.url, jobs=2)
    for k, bid in enumerate(ids):
        with Batch(bid, env) as b:
            assert wait_until_done(b) == ZTR.BATCH_COMPLETED
            assert solution(b)["SolutionInfo"]["ObjVal"] == pytest.approx(small_lp_optimum(k % 20))
    for m in models:
        m.dispose()
    env.dispose()


def test_redis_password_is_never_shown(tmp_path, workers):
    if batchwork.REDIS is None:
        pytest.skip("redis-server is not installed (scripts/setup.sh installs it)")
    (tmp_path / "redis").mkdir()
    server = batchwork.RedisServer(tmp_path / "redis", password="pw-s3cret-42").start()
    try:
        log = tmp_path / "submit.log"
        env = _core.Env()
        env.setParam("LogToConsole", 0)
        env.setParam("LogFile", str(log))
        env.setParam("BatchManager", server.url)
        m = small_lp(env, 3)
        bid = m.optimizeBatch()
        with open(tmp_path / "worker.err", "w") as err:
            # The worker takes the URL from its environment: nothing on the process list shows it.
            worker = workers(manager=server.url, stderr=err, manager_in_env=True)
            with open(f"/proc/{worker.pid}/cmdline", "rb") as f:
                cmdline = f.read().decode("latin-1")
            with Batch(bid, env) as b:
                assert wait_until_done(b) == ZTR.BATCH_COMPLETED
        stored = server.command("HGETALL", f"ztrbatch:job:{bid}")
        texts = [log.read_text(), (tmp_path / "worker.err").read_text(), stored.decode("latin-1"), repr(env),
                 cmdline]
        assert f"redis://127.0.0.1:{server.port}/0" in texts[0]
        assert all("pw-s3cret-42" not in t for t in texts)
        bad = _core.Env()
        bad.setParam("OutputFlag", 0)
        bad.setParam("BatchManager", server.url.replace("pw-s3cret-42", "wrong-pw-77"))
        with pytest.raises(ZoltraError) as e:
            small_lp(bad, 1).optimizeBatch()
        assert "wrong-pw-77" not in e.value.message and str(server.port) in e.value.message
        assert "WRONGPASS" in e.value.message  # the manager's own reason
        m.dispose()
        env.dispose()
        bad.dispose()
    finally:
        server.stop()


@pytest.mark.parametrize("login", ["alice:@", "alice@", "bob:p%2Fw%25%3Fx@"])
def test_acl_users_log_in(redis_server, workers, login):
    for user in (["alice", "on", "nopass", "~*", "&*", "+@all"], ["bob", "on", ">p/w%?x", "~*", "&*", "+@all"]):
        assert redis_server.command("ACL", "SETUSER", *user).startswith(b"+OK")
    # Without a login, nothing is let in.
    assert redis_server.command("ACL", "SETUSER", "default", "off").startswith(b"+OK")
    url = f"redis://{login}127.0.0.1:{redis_server.port}/0"
    workers(manager=url)
    env = _core.Env()
    env.setParam("OutputFlag", 0)
    env.setParam("BatchManager", url)
    m = small_lp(env, 2)
    with Batch(m.optimizeBatch(), env) as b:
        assert wait_until_done(b) == ZTR.BATCH_COMPLETED, b.BatchErrorMessage
        assert solution(b)["SolutionInfo"]["ObjVal"] == pytest.approx(small_lp_optimum(2))
    m.dispose()
    env.dispose()


def test_relative_batch_folder_is_resolved_when_set(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "elsewhere").mkdir()
    env = _core.Env()
    env.setParam("OutputFlag", 0)
    env.setParam("BatchFolder", "jobs")
    assert env.getParam("BatchFolder") == str(tmp_path / "jobs")
    m = small_lp(env, 5)
    try:
        bid = m.optimizeBatch()
        monkeypatch.chdir(tmp_path / "elsewhere")  # the program's own job is still found
        with Batch(bid, env) as b:
            assert wait_until_done(b) == ZTR.BATCH_COMPLETED, b.BatchErrorMessage
            assert solution(b)["SolutionInfo"]["ObjVal"] == pytest.approx(small_lp_optimum(5))
        assert not (tmp_path / "elsewhere" / "jobs").exists()
    finally:
        batchwork.stop_local_workers(tmp_path / "jobs")
        m.dispose()
        env.dispose()


def test_default_folder_is_private(tmp_path, monkeypatch):
    monkeypatch.setenv("XDG_DATA_HOME", str(tmp_path / "data"))
    folder = tmp_path / "data" / "vazerevar140" / "batch"
    try:
        env = _core.Env()
        env.setParam("OutputFlag", 0)
        m = small_lp(env, 2)
        bid = m.optimizeBatch()
        assert stat.S_IMODE(os.stat(folder).st_mode) == 0o700
        with Batch(bid, env) as b:
            assert wait_until_done(b) == ZTR.BATCH_COMPLETED
        m.dispose()
        env.dispose()
    finally:
        batchwork.stop_local_workers(folder)


@pytest.mark.parametrize("bad", ["../../etc/passwd", "0123456789ABCDEF", "0123456789abcde", "x" * 600])
def test_ids_not_of_the_managers_form_are_refused(batch_folder, bad):
    env = _core.Env()
    env.setParam("OutputFlag", 0)
    env.setParam("BatchFolder", batch_folder)
    with pytest.raises(ZoltraError) as e:
        Batch(bad, env)
    assert e.value.errno == ZTR.ERROR_INVALID_BATCH_ID
    assert not os.path.exists(batch_folder)  # nothing was opened or made for it
    with pytest.raises(ZoltraError) as e:
        Batch("0123456789abcdef", env)  # of the form, but no such job
    assert e.value.errno == ZTR.ERROR_INVALID_BATCH_ID and "not found" in e.value.message
    env.dispose()


@pytest.mark.parametrize("args, manager_env", [
    (["--jobs", "0"], None),
    (["--manager", "redis://h:1/0", "--folder", "/tmp"], None),
    (["--folder", "/tmp"], "redis://h:1/0"),  # the manager from the environment
])
def test_worker_refuses_bad_arguments(args, manager_env):
    env = batchwork.child_env()
    if manager_env:
        env["RUZADEZE_BATCH_MANAGER"] = manager_env
    r = subprocess.run([sys.executable, "-m", "ruzadeze.worker", *args],
                       capture_output=True, text=True, timeout=60, cwd=batchwork.TESTS, env=env)
    assert r.returncode == 2 and "error" in r.stderr


def _several_objectives(m, x, y):
    m.setObjectiveN(x + y, 0, priority=2)
    m.setObjectiveN(x - y, 1, priority=1)


@pytest.mark.parametrize("extra", [
    _several_objectives,  # the job would solve another objective than the model's
    lambda m, x, y: m.setPWLObj(x, [0, 1, 3], [0, 2, 3]),
], ids=["objectives", "pwlobj"])
def test_models_the_job_cannot_hold_are_refused(batch_folder, extra):
    env = _core.Env()
    env.setParam("OutputFlag", 0)
    env.setParam("BatchFolder", batch_folder)
    m = _model.Model(env=env)
    x = m.addVar(ub=3)
    y = m.addVar(ub=3)
    extra(m, x, y)
    with pytest.raises(ZoltraError) as e:
        m.optimizeBatch()
    assert e.value.errno == ZTR.ERROR_NOT_SUPPORTED
    m.dispose()
    env.dispose()


def test_started_worker_leaves_when_idle(batch_folder):
    import ruzadeze

    program = os.path.join(os.path.dirname(ruzadeze.__file__), ".libs", "vazerevar140-worker")
    proc = subprocess.Popen([program, "--folder", batch_folder, "--idle", "1"])
    try:
        batchwork.wait_until_announced(batch_folder, proc.pid)
        assert proc.wait(timeout=30) == 0
        assert batchwork.local_worker_pids(batch_folder) == []  # withdrawn on the way out
    finally:
        batchwork.stop_process(proc)
