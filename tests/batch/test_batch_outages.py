"""Jobs on a Redis server that goes away for a moment, stalls, or loses its
queue: no result is thrown away, no job is kept that its program never
heard of, and no job waits for a queue entry that is gone."""

import json
import os
import re
import signal
import time

import pytest

from ruzadeze import _batch
from ruzadeze._exception import ZoltraError
from ruzadeze._ztr import ZTR
from support import batchwork
from support.batchwork import make_env, small_lp, small_lp_optimum, slow_mip, wait_until_done

Batch = _batch.Batch


def stored_ids(server):
    """The ids of the jobs the server holds."""
    reply = server.command("KEYS", "ztrbatch:job:*").decode()
    return set(re.findall(r"ztrbatch:job:([0-9a-f]{16})", reply))


def job_field(server, bid, field):
    return batchwork._job_field("redis", server, bid, field)


def assert_solved_and_dispose(env, models, ids):
    """Each job of `ids` (made from `models`, small_lp's k-th the k-th) ends
    COMPLETED with small_lp's optimum; the models and `env` are then freed."""
    for k, bid in enumerate(ids):
        with Batch(bid, env) as b:
            assert wait_until_done(b, timeout=30) == ZTR.BATCH_COMPLETED, b.BatchErrorMessage
            assert json.loads(b.getJSONSolution())["SolutionInfo"]["ObjVal"] == pytest.approx(small_lp_optimum(k))
    for m in models:
        m.dispose()
    env.dispose()


@pytest.mark.long
@pytest.mark.parametrize("outages", [1, 2])
def test_result_is_stored_once_the_server_is_back(redis_server, workers, outages):
    env = make_env(BatchManager=redis_server.url)
    worker = workers(manager=redis_server.url)
    m = slow_mip(env, 2.0)  # ends at its time limit, a result to store
    bid = m.optimizeBatch()
    batchwork.wait_until_running_on("redis", redis_server, bid, worker.pid)
    # The worker's connections break while it solves, and again while it
    # stores the result; the job's data stays (the server keeps it in its
    # append-only file).
    for _ in range(outages):
        redis_server.stop()
        time.sleep(1.0)
        redis_server.start()
    with Batch(bid, env) as b:
        # Not solved again after the result was given up: delivered once.
        assert wait_until_done(b, timeout=30) == ZTR.BATCH_COMPLETED, b.BatchErrorMessage
        info = json.loads(b.getJSONSolution())["SolutionInfo"]
        assert info["Status"] == ZTR.TIME_LIMIT
    assert job_field(redis_server, bid, "deliveries") == b"1"
    assert worker.poll() is None
    m.dispose()
    env.dispose()


def test_submit_that_times_out_names_the_job_it_may_have_stored(redis_server):
    env = make_env(BatchManager=redis_server.url + "?timeout=0.3")
    m = small_lp(env, 1)
    known = {m.optimizeBatch()}  # connected, scripts loaded
    os.kill(redis_server.proc.pid, signal.SIGSTOP)
    try:
        # The request reaches the stalled server, which runs it once it goes on.
        with pytest.raises(ZoltraError) as e:
            m.optimizeBatch()
    finally:
        time.sleep(0.5)
        os.kill(redis_server.proc.pid, signal.SIGCONT)
    assert e.value.errno == ZTR.ERROR_NETWORK and "timed out" in e.value.message
    named = set(re.findall(r"batch ([0-9a-f]{16})", e.value.message))
    assert len(named) == 1, e.value.message
    # Every job the server holds reached the program, as an id or in the error.
    deadline = time.monotonic() + 10
    while stored_ids(redis_server) == known and time.monotonic() < deadline:
        time.sleep(0.05)
    assert stored_ids(redis_server) <= known | named
    assert stored_ids(redis_server) == known | named  # it was stored: the text was right to name it
    known.add(m.optimizeBatch())  # the next submit goes through
    m.dispose()
    env.dispose()


LOSSES = {
    "deleted": [("DEL", "ztrbatch:queue")],
    "trimmed": [("XTRIM", "ztrbatch:queue", "MAXLEN", "0")],
    "group gone": [("XGROUP", "DESTROY", "ztrbatch:queue", "workers"), ("XTRIM", "ztrbatch:queue", "MAXLEN", "0")],
    "set deleted too": [("DEL", "ztrbatch:queue", "ztrbatch:open")],
}


@pytest.mark.parametrize("loss", list(LOSSES))
def test_queued_jobs_whose_entries_vanish_are_queued_again(redis_server, workers, loss):
    env = make_env(BatchManager=redis_server.url)
    models = [small_lp(env, k) for k in range(3)]
    ids = [m.optimizeBatch() for m in models]
    for command in LOSSES[loss]:
        assert not redis_server.command(*command).startswith(b"-"), command
    workers(manager=redis_server.url)
    assert_solved_and_dispose(env, models, ids)


@pytest.mark.long
@pytest.mark.parametrize("keys", [["ztrbatch:queue"], ["ztrbatch:queue", "ztrbatch:open"]], ids=["queue", "both"])
def test_running_job_of_a_dead_worker_whose_entry_vanished_is_solved(redis_server, workers, keys):
    env = make_env(BatchManager=redis_server.url)
    first = workers(manager=redis_server.url)
    m = slow_mip(env, 1.0)
    bid = m.optimizeBatch()
    batchwork.wait_until_running_on("redis", redis_server, bid, first.pid)
    first.kill()
    first.wait()
    redis_server.command("DEL", *keys)  # no entry left to claim once its lease runs out
    workers(manager=redis_server.url)
    with Batch(bid, env) as b:
        assert wait_until_done(b, timeout=40) == ZTR.BATCH_COMPLETED, b.BatchErrorMessage
    m.dispose()
    env.dispose()


def server_calls(server):
    """The commands the server ran since its statistics were reset (those of
    scripts included), but for the test's own INFO and CONFIG."""
    text = server.command("INFO", "commandstats").decode()
    calls = re.findall(r"cmdstat_([^:]+):calls=(\d+)", text)
    return sum(int(n) for name, n in calls if not name.startswith(("info", "config")))


def open_set(server):
    reply = server.command("SMEMBERS", "ztrbatch:open").decode()
    return set(reply.split("\r\n")[2::2])


@pytest.mark.long
def test_idle_workers_leave_the_stored_results_alone(redis_server, workers):
    """Idle workers with no job open cost the server a few commands a second,
    however many finished jobs it keeps."""
    finished = 3000
    put = ("for i = 1, tonumber(ARGV[1]) do redis.call('HSET', string.format('ztrbatch:job:%016x', i), "
           "'state', 2, 'gen', 0, 'errorcode', 0, 'errormsg', '', 'solution', '{}') end return 1")
    assert redis_server.command("EVAL", put, 0, finished).startswith(b":1")
    procs = [workers(manager=redis_server.url) for _ in range(2)]
    # Their first look over the records, which tells that no job is lost,
    # ends with the set of open jobs marked whole ("*"); the count below
    # decides, whether the mark came or not.
    deadline = time.monotonic() + 60
    while open_set(redis_server) != {"*"} and time.monotonic() < deadline:
        assert all(p.poll() is None for p in procs)
        time.sleep(0.1)
    assert redis_server.command("CONFIG", "RESETSTAT").startswith(b"+OK")
    start = time.monotonic()
    time.sleep(4.0)
    calls = server_calls(redis_server)
    idle = time.monotonic() - start
    # About six a second each (a blocking read of the queue four times a
    # second, a look for entries of dead workers, at the open set and its
    # mark); reading the records would take thousands.
    assert calls <= 15 * len(procs) * idle + 20, calls
    assert all(p.poll() is None for p in procs)


def test_jobs_lost_with_the_set_after_it_was_marked_whole_are_found(redis_server, workers):
    """The set of open jobs goes with the queue after the workers marked it
    whole: its jobs are found by their records again."""
    env = make_env(BatchManager=redis_server.url)
    worker = workers(manager=redis_server.url)
    deadline = time.monotonic() + 60
    while "*" not in open_set(redis_server):
        assert time.monotonic() < deadline and worker.poll() is None
        time.sleep(0.1)
    models = [small_lp(env, k) for k in range(3)]
    # The worker takes nothing before the queue and the set are gone.
    os.kill(worker.pid, signal.SIGSTOP)
    try:
        ids = [m.optimizeBatch() for m in models]
        for command in LOSSES["set deleted too"]:
            assert not redis_server.command(*command).startswith(b"-"), command
    finally:
        os.kill(worker.pid, signal.SIGCONT)
    assert_solved_and_dispose(env, models, ids)


def test_worker_says_at_start_that_the_server_may_evict_jobs(redis_server, workers, tmp_path):
    assert redis_server.command("CONFIG", "SET", "maxmemory-policy", "allkeys-lru").startswith(b"+OK")
    log = tmp_path / "worker.err"
    with open(log, "w") as err:
        worker = workers(manager=redis_server.url, stderr=err)
    # The caution follows the line that says the worker serves the server,
    # once the server told its policy.
    deadline = time.monotonic() + 30
    while "serving" not in (text := log.read_text()) or "maxmemory-policy" not in text:
        assert time.monotonic() < deadline and worker.poll() is None, text
        time.sleep(0.05)
    assert "maxmemory-policy allkeys-lru" in text and "noeviction" in text, text


def server_down(server):
    server.stop()
    return lambda: server.start()


def server_full(server):
    # No write is taken while the memory limit is below what the server uses.
    assert server.command("CONFIG", "SET", "maxmemory-policy", "noeviction").startswith(b"+OK")
    assert server.command("CONFIG", "SET", "maxmemory", "1").startswith(b"+OK")
    return lambda: server.command("CONFIG", "SET", "maxmemory", "0")


@pytest.mark.parametrize("outage", [server_down, server_full], ids=["down", "full"])
def test_worker_started_during_an_outage_waits_for_the_server(redis_server, workers, tmp_path, outage):
    env = make_env(BatchManager=redis_server.url)
    models = [small_lp(env, k) for k in range(3)]
    ids = [m.optimizeBatch() for m in models]
    end = outage(redis_server)
    log = tmp_path / "worker.err"
    with open(log, "w") as err:
        worker = workers(manager=redis_server.url, stderr=err)
    # It tries again, and again after a pause, and lives on.
    deadline = time.monotonic() + 30
    while log.read_text().count("trying again") < 2:
        assert time.monotonic() < deadline and worker.poll() is None, log.read_text()
        time.sleep(0.05)
    assert worker.poll() is None, log.read_text()
    end()
    assert_solved_and_dispose(env, models, ids)
