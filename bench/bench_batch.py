"""Batch jobs: submission latency, end-to-end latency of a tiny job, and
throughput with 1, 2, 4 and 8 workers, on the local store and on Redis.

    submit      optimizeBatch of a tiny LP (3 columns, 2 rows) with a worker
                alive: median and 95th percentile over --submits calls.
                Goal: <= 5 ms.
    end to end  optimizeBatch, then Batch.update until COMPLETED, on an idle
                worker (one job at a time, a pause between): median and 95th
                percentile over 30 jobs. Goal: <= 50 ms.
    throughput  --jobs tiny jobs queued while W worker processes (python -m
                ruzadeze.worker) are held (SIGSTOP), then solved by them all
                at once (SIGCONT); the jobs come from 8 submitting programs,
                and every job is checked afterwards: COMPLETED, with the
                optimum of a direct optimize of its model; jobs per
                second between the first and the last completion, and the
                ratio to W times the rate of one worker. Goal: >= 0.8 up to
                the machine's cores.

The local store lives in a temporary folder; Redis runs as redis-server on a
loopback port in a temporary folder (append-only file on), skipped when
redis-server is not installed. Nothing else may run on the machine for the
figures to mean much.

    PYTHONPATH=<build>/stage python bench/bench_batch.py [--jobs 1000] [--submits 300]
"""

import argparse
import fcntl
import os
import shutil
import signal
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CURRENT_URL = [""]  # BatchManager of the Redis run (the parameter is secret, so not read back)


def tiny_lp(env, k):
    from ruzadeze import _model

    m = _model.Model(env=env)
    x = [m.addVar(ub=10.0, obj=1.0 + (k + j) % 5) for j in range(3)]
    m.addConstr(x[0] + 2 * x[1] + x[2] <= 10 + k % 7)
    m.addConstr(2 * x[0] + x[1] + 3 * x[2] <= 15 + k % 3)
    m.ModelSense = -1
    return m


def pkg_env():
    import ruzadeze

    env = dict(os.environ)
    parent = os.path.dirname(os.path.dirname(os.path.abspath(ruzadeze.__file__)))
    env["PYTHONPATH"] = os.pathsep.join([parent] + [p for p in [env.get("PYTHONPATH")] if p])
    return env


def start_worker(manager=None, folder=None):
    args = [sys.executable, "-m", "ruzadeze.worker"]
    args += ["--manager", manager] if manager else ["--folder", folder]
    return subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=pkg_env(),
                            cwd=tempfile.gettempdir())


def stop(procs):
    for p in procs:
        p.kill()
        p.wait()


class Redis:
    def __init__(self, folder):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        self.proc = subprocess.Popen(
            ["redis-server", "--port", str(self.port), "--bind", "127.0.0.1", "--dir", folder,
             "--appendonly", "yes", "--save", ""], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(500):
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.1).close()
                break
            except OSError:
                time.sleep(0.01)
        self.url = f"redis://127.0.0.1:{self.port}/0"

    def command(self, *args):
        msg = b"*%d\r\n" % len(args) + b"".join(b"$%d\r\n%s\r\n" % (len(a), a) for a in
                                               (str(x).encode() for x in args))
        with socket.create_connection(("127.0.0.1", self.port)) as s:
            s.sendall(msg)
            return s.recv(1 << 16)

    def flush(self):
        self.command("FLUSHALL")

    def completed(self, total):
        # Settled entries are deleted from the stream; what is left is open.
        reply = self.command("XLEN", "ztrbatch:queue")
        return total - int(reply[1:].split(b"\r\n")[0])

    def close(self):
        self.proc.terminate()
        self.proc.wait()


class Local:
    def __init__(self, folder):
        self.folder = folder
        self.hold = None

    def hold_workers_off(self):
        """Makes submitters believe a worker is alive (no worker is started)."""
        os.makedirs(os.path.join(self.folder, "workers"), mode=0o700, exist_ok=True)
        self.hold = open(os.path.join(self.folder, "workers", "bench-hold"), "w")
        fcntl.flock(self.hold, fcntl.LOCK_EX)

    def release(self):
        if self.hold:
            os.unlink(self.hold.name)
            self.hold.close()
            self.hold = None

    def completed(self, total):
        with sqlite3.connect(os.path.join(self.folder, "jobs.db"), timeout=30) as db:
            return db.execute("SELECT count(*) FROM jobs WHERE state IN (2, 3, 4)").fetchone()[0] - self.base

    def mark(self):
        with sqlite3.connect(os.path.join(self.folder, "jobs.db"), timeout=30) as db:
            self.base = db.execute("SELECT count(*) FROM jobs WHERE state IN (2, 3, 4)").fetchone()[0]

    def kill_spawned(self):
        d = os.path.join(self.folder, "workers")
        for n in os.listdir(d) if os.path.isdir(d) else []:
            if n.split("-")[0].isdigit():
                try:
                    os.kill(int(n.split("-")[0]), 9)
                except ProcessLookupError:
                    pass


def pct(xs, q):
    xs = sorted(xs)
    return xs[min(len(xs) - 1, int(q * len(xs)))]


def latencies(env, submits):
    from ruzadeze import _batch
    from ruzadeze._ztr import ZTR

    models = [tiny_lp(env, k) for k in range(submits)]
    sub = []
    for m in models:
        t = time.perf_counter()
        m.optimizeBatch()
        sub.append(time.perf_counter() - t)
    time.sleep(1.0)  # the worker works off the queue
    e2e = []
    for k in range(30):
        time.sleep(0.05)
        t = time.perf_counter()
        bid = models[k].optimizeBatch()
        with _batch.Batch(bid, env) as b:
            while True:
                b.update()
                if b.BatchStatus != ZTR.BATCH_SUBMITTED:
                    break
                time.sleep(0.0005)
            assert b.BatchStatus == ZTR.BATCH_COMPLETED
        e2e.append(time.perf_counter() - t)
    for m in models:
        m.dispose()
    return sub, e2e


def throughput(env, store, start, njobs, workers):
    # The workers start and settle, are stopped while the jobs are queued,
    # and go on together.
    procs = [start() for _ in range(workers)]
    time.sleep(1.5)
    for p in procs:
        p.send_signal(signal.SIGSTOP)
    if isinstance(store, Local):
        store.release()
    jobs = submit_from_processes(env, njobs, 8)
    for p in procs:
        p.send_signal(signal.SIGCONT)
    first = last = None
    deadline = time.monotonic() + 600
    while time.monotonic() < deadline:
        done = store.completed(njobs)
        now = time.perf_counter()
        if first is None and done >= 1:
            first, first_done = now, done
        if done >= njobs:
            last = now
            break
        time.sleep(0.005)
    stop(procs)
    check_results(env, jobs)
    if last is None or last <= first:
        return float("nan")
    return (njobs - first_done) / (last - first)


SUBMITTER = """
import sys
sys.path.insert(0, sys.argv[1])
from ruzadeze import _core
from bench_batch import tiny_lp
env = _core.Env()
env.setParam("OutputFlag", 0)
env.setParam(sys.argv[2], sys.argv[3])
for k in range(int(sys.argv[4]), int(sys.argv[5])):
    m = tiny_lp(env, k)
    print(k, m.optimizeBatch(), flush=True)
    m.dispose()
"""


def submit_from_processes(env, njobs, nprocs):
    """Submits tiny_lp(0 .. njobs - 1) from `nprocs` programs; [(k, id)]."""
    name = "BatchFolder" if env.getParam("BatchFolder") else "BatchManager"
    value = env.getParam(name) if name == "BatchFolder" else CURRENT_URL[0]
    step = (njobs + nprocs - 1) // nprocs
    procs = [subprocess.Popen([sys.executable, "-c", SUBMITTER, HERE, name, value, str(a),
                               str(min(njobs, a + step))], stdout=subprocess.PIPE, text=True, env=pkg_env(),
                              cwd=tempfile.gettempdir())
             for a in range(0, njobs, step)]
    jobs = []
    for p in procs:
        out, _ = p.communicate()
        assert p.returncode == 0
        jobs += [(int(k), bid) for k, bid in (line.split() for line in out.splitlines())]
    assert len(jobs) == njobs and len({bid for _, bid in jobs}) == njobs
    return jobs


def check_results(env, jobs):
    """Each job COMPLETED once, with the optimum of a direct solve."""
    import json

    from ruzadeze import _batch
    from ruzadeze._ztr import ZTR

    direct = {}
    for k, bid in jobs:
        if k not in direct:
            m = tiny_lp(env, k)
            m.optimize()
            direct[k] = m.ObjVal
            m.dispose()
        with _batch.Batch(bid, env) as b:
            assert b.BatchStatus == ZTR.BATCH_COMPLETED, (bid, b.BatchStatus, b.BatchErrorMessage)
            got = json.loads(b.getJSONSolution())["SolutionInfo"]["ObjVal"]
            assert abs(got - direct[k]) <= 1e-9 * max(1.0, abs(direct[k])), (bid, got, direct[k])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--jobs", type=int, default=1000)
    ap.add_argument("--submits", type=int, default=300)
    ap.add_argument("--workers", default="1,2,4,8")
    args = ap.parse_args()
    from ruzadeze import _core

    counts = [int(w) for w in args.workers.split(",")]
    print(f"machine: {os.cpu_count()} cores; {args.jobs} jobs per throughput run")
    kinds = ["local"] + (["redis"] if shutil.which("redis-server") else [])
    for kind in kinds:
        tmp = tempfile.mkdtemp(prefix="bench_batch_")
        env = _core.Env()
        env.setParam("OutputFlag", 0)
        if kind == "local":
            store = Local(os.path.join(tmp, "jobs"))
            env.setParam("BatchFolder", store.folder)
            start = lambda: start_worker(folder=store.folder)  # noqa: E731
            sub, e2e = latencies(env, args.submits)  # with the worker the library starts
            store.kill_spawned()
        else:
            os.makedirs(os.path.join(tmp, "redis"))
            store = Redis(os.path.join(tmp, "redis"))
            env.setParam("BatchManager", store.url)
            CURRENT_URL[0] = store.url
            start = lambda: start_worker(manager=store.url)  # noqa: E731
            w = start()
            time.sleep(0.5)
            sub, e2e = latencies(env, args.submits)
            stop([w])
        print(f"\n[{kind}]")
        print(f"  submit       median {statistics.median(sub) * 1e3:6.2f} ms   p95 {pct(sub, 0.95) * 1e3:6.2f} ms"
              f"   (goal <= 5 ms)")
        print(f"  end to end   median {statistics.median(e2e) * 1e3:6.2f} ms   p95 {pct(e2e, 0.95) * 1e3:6.2f} ms"
              f"   (goal <= 50 ms)")
        one = None
        for w in counts:
            if kind == "local":
                store.kill_spawned()
                store.hold_workers_off()
                store.mark()
            else:
                store.flush()
            rate = throughput(env, store, start, args.jobs, w)
            one = one or rate / w
            print(f"  {w} worker{'s' if w > 1 else ' '}    {rate:8.1f} jobs/s   {rate / (w * one):5.2f} x linear")
        if kind == "redis":
            store.close()
        env.dispose()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
