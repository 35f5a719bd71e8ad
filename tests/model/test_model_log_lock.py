"""Calls that keep the interpreter lock while the library may solve or log on
threads of its own return with the log on: the feasibility relaxation's
minimum (on both engines, also over a MIP that HiGHS searches in parallel),
the derived models, tuning and IIS with a callback, and each of these inside
the callback of a solve (foreground or background), also nested deeper than
the nonlinear engine has threads.

Each call runs in a child interpreter under a time limit, so that a call
that waits for ever fails its case rather than stopping the suite. The child
runs it once per sink of the log: the console through Python's sys.stdout, a
file beside it, the file alone (LogToConsole 0), and a slow writer in
Python in place of sys.stdout."""

import json
import os
import subprocess
import sys
import textwrap

import pytest

# Each relaxation is of x + y >= 3 over x, y in [0, 1]: the least total
# violation is 1 (linear), 1/3 (sum of squares: 1/3 on the row and on each
# bound; 1 over integer columns, whose bounds move by whole units or not at
# all) and 1 (one violated bound or row, counted), on either engine.
PRELUDE = textwrap.dedent(
    """
    import io, json, os, random, sys, threading, time
    import ruzadeze
    from ruzadeze import Model, ZTR

    FOLDER = sys.argv[1]

    class Slow(io.StringIO):
        def write(self, s):
            time.sleep(0.0005)
            return super().write(s)

    SINK = None

    def new_env():
        if SINK == "console" or SINK == "slow writer":
            return ruzadeze.Env()
        env = ruzadeze.Env(os.path.join(FOLDER, "run.log"))
        if SINK == "file only":
            env.setParam("LogToConsole", 0)
        return env

    def two_columns(env, engine, vtype="C", nonlinear=False):
        m = Model(env=env)
        x = m.addVar(ub=1, vtype=vtype, name="x")
        y = m.addVar(ub=1, vtype=vtype, name="y")
        m.addConstr(x + y >= 3, name="c")
        if nonlinear:
            # A quadratic row that only bounds: the model goes to SCIP.
            m.addQConstr(x * x + y * y <= 8)
        m.Params.NonlinearEngine = engine
        return m

    def pick(env, engine):
        # min u + 2v over u + v >= 1, u, v binary: 1 at u = 1.
        m = Model(env=env)
        u = m.addVar(ub=1, vtype="I", name="u")
        v = m.addVar(ub=1, vtype="I", name="v")
        m.addConstr(u + v >= 1, name="r")
        m.setObjective(u + 2 * v)
        m.Params.NonlinearEngine = engine
        return m

    def halves(env, engine):
        # Two rows a.x = k + 1/2 over 16 binaries: each is broken by 1/2 at
        # least, and the search to find that takes some hundred nodes.
        rng = random.Random(1)
        m = Model(env=env)
        x = [m.addVar(vtype="B") for _ in range(16)]
        for _ in range(2):
            a = [rng.randint(0, 99) for _ in range(16)]
            m.addConstr(sum(c * v for c, v in zip(a, x)) == sum(a) // 2 + 0.5)
        m.Params.NonlinearEngine = engine
        return m

    def in_callback(env, outer_engine, inner, where=ZTR.Callback.MIPSOL, background=False):
        # `inner()` once, inside the callback of a solve of pick(); returns
        # the solve's status and what `inner` returned.
        outer = pick(env, outer_engine)
        got = []
        def cb(model, w):
            if not got and w == where:
                got.append(inner())
        if background:
            outer.optimizeAsync(cb)
            outer.sync()
        else:
            outer.optimize(cb)
        status = outer.Status
        outer.dispose()
        return [status] + got

    def relaxed(env, engine, kind=2):
        m = two_columns(env, engine)
        value = m.feasRelaxS(kind, True, True, True)
        m.dispose()
        return value
    """
)

# Each call: the body of `call()`, which returns a list of numbers, and the
# numbers it must return.
CALLS = {
    "relaxation's minimum": (
        """
        out = []
        for engine in (0, 1):
            for kind, vtype, nonlinear in ((0, "C", False), (1, "C", False), (1, "I", False), (2, "C", False),
                                           (0, "C", True), (2, "C", True)):
                m = two_columns(env, engine, vtype, nonlinear)
                out.append(m.feasRelaxS(kind, True, True, True))
                m.dispose()
        return out
        """,
        [1.0, 1.0 / 3.0, 1.0, 1.0, 1.0, 1.0] * 2,
    ),
    "relaxation's minimum by elements": (
        """
        out = []
        for engine, nonlinear in ((0, False), (1, False), (0, True)):
            for kind in (0, 1, 2):
                m = two_columns(env, engine, nonlinear=nonlinear)
                m.update()
                xs = m.getVars()
                out.append(m.feasRelax(kind, True, xs, [1, 1], [1, 1], [m.getConstrByName("c")], [1]))
                m.dispose()
        return out
        """,
        [1.0, 1.0 / 3.0, 1.0] * 3,
    ),
    "relaxation's minimum over a MIP searched in parallel": (
        """
        out = []
        for engine in (0, 1):
            m = halves(env, engine)
            out.append(m.feasRelaxS(0, True, False, True))
            m.dispose()
        return out
        """,
        [1.0, 1.0],
    ),
    "derived models": (
        """
        out = []
        for engine in (0, 1):
            m = pick(env, engine)
            m.optimize()
            for make in ("relax", "fixed", "presolve", "feasibility", "linearize", "copy"):
                d = getattr(m, make)()
                d.optimize()
                out.append(d.ObjVal)
                d.dispose()
            m.NumScenarios = 1
            m.update()
            d = m.singleScenarioModel()
            d.optimize()
            out.append(d.ObjVal)
            d.dispose()
            m.NumScenarios = 0
            path = os.path.join(FOLDER, "pick.mps")
            m.write(path)
            r = ruzadeze.read(path, env)
            r.Params.NonlinearEngine = engine
            r.optimize()
            out.append(r.ObjVal)
            r.dispose()
            m.optimize()
            m.convertToFixed()
            m.optimize()
            out.append(m.ObjVal)
            out.append(m.feasRelaxS(0, False, True, True))
            m.dispose()
        return out
        """,
        [1.0, 1.0, 1.0, 0.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.0] * 2,
    ),
    "tune and IIS with a callback": (
        """
        out = []
        for engine, nonlinear in ((0, False), (1, False), (0, True)):
            m = two_columns(env, engine, nonlinear=nonlinear)
            calls = []
            m.tune(lambda: calls.append(1))
            out += [m.TuneResultCount > 0, len(calls) > 0]
            m.dispose()
        for engine in (0, 1):
            m = two_columns(env, engine, vtype="I")
            m.computeIIS(lambda model, where: None)
            out += [c.IISConstr for c in m.getConstrs()] + [v.IISUB for v in m.getVars()]
            m.dispose()
        return out
        """,
        [1] * 6 + [1, 1, 1] * 2,
    ),
    "relaxation's minimum inside a callback": (
        """
        out = []
        for outer in (0, 1):
            for inner in (0, 1):
                out += in_callback(env, outer, lambda: relaxed(env, inner))
            out += in_callback(env, outer, lambda: relaxed(env, 1), where=ZTR.Callback.MESSAGE)
        return out
        """,
        [2, 1.0] * 6,
    ),
    "relaxation's minimum inside a background solve's callback": (
        """
        out = []
        other = new_env()  # a background solve keeps its environment busy
        for outer in (0, 1):
            out += in_callback(env, outer, lambda: relaxed(other, 1), background=True)
        return out
        """,
        [2, 1.0] * 2,
    ),
    "tune, IIS and solves inside a callback": (
        """
        def inner():
            got = []
            m = pick(env, 1)
            calls = []
            m.tune(lambda: calls.append(1))
            got.append(len(calls) > 0)
            m.optimize(lambda model, where: None)
            got.append(m.ObjVal)
            m.dispose()
            m = two_columns(env, 1, vtype="I")
            m.computeIIS()
            got.append(m.IISMinimal)
            m.dispose()
            return got
        return [v for outer in (0, 1) for part in in_callback(env, outer, inner) for v in
                (part if isinstance(part, list) else [part])]
        """,
        [2, 1, 1.0, 1] * 2,
    ),
    "relaxation's minimum while every engine thread is busy logging": (
        """
        # Other threads keep SCIP's road busy with the log on (each solve is
        # stopped only by its callback once this thread is done), while this
        # thread holds the lock through the relaxation's minimum: the busy
        # threads' log lines wait for the lock. Around the engine's 16
        # threads.
        def busy(count):
            stop, on = threading.Event(), [threading.Event() for _ in range(count)]
            stopped = []
            def solve(k):
                m = Model(env=new_env())
                x = [m.addVar(vtype="B") for _ in range(40)]
                rng = random.Random(k)
                for _ in range(3):
                    a = [rng.randint(1, 99) for _ in range(40)]
                    m.addConstr(sum(c * v for c, v in zip(a, x)) == sum(a) // 2)
                m.Params.NonlinearEngine = 1
                def cb(model, where):
                    on[k].set()
                    if stop.is_set():
                        model.terminate()
                m.optimize(cb)
                stopped.append(m.Status == ZTR.INTERRUPTED)
                m.dispose()
            threads = [threading.Thread(target=solve, args=(k,)) for k in range(count)]
            for t in threads:
                t.start()
            for e in on:
                e.wait()
            return stop, threads, stopped
        out = []
        for count in (15, 16, 17, 32):
            stop, threads, stopped = busy(count)
            try:
                out += [relaxed(env, engine) for engine in (0, 1)]
            finally:
                stop.set()
                for t in threads:
                    t.join()
            # As many as the engine has threads were busy all the while.
            out.append(stopped.count(True) >= min(count, 16))
        return out
        """,
        [1.0, 1.0, 1] * 4,
    ),
    "solves nested deeper than the engine has threads": (
        """
        # Each solve's callback solves the next model on SCIP's road, 20
        # deep: every one of the engine's threads may wait for a callback.
        def chain(level):
            m = pick(env, 1)
            inner = []
            def cb(model, where):
                if not inner and where == ZTR.Callback.MIPSOL and level < 20:
                    inner.append(chain(level + 1))
            m.optimize(cb)
            got = [m.ObjVal] + (inner[0] if inner else [])
            m.dispose()
            return got
        return chain(1)
        """,
        [1.0] * 20,
    ),
}

RUNNER = textwrap.dedent(
    """
    report = {}
    real = sys.stdout
    log = os.path.join(FOLDER, "run.log")
    for SINK in ("console", "file and console", "file only", "slow writer"):
        print("== " + SINK, flush=True)
        if SINK == "slow writer":
            sys.stdout = Slow()
        before = os.path.getsize(log) if os.path.exists(log) else 0
        env = new_env()
        value = [float(v) for v in call()]
        written = os.path.getsize(log) - before if os.path.exists(log) else 0
        slow = len(sys.stdout.getvalue()) if SINK == "slow writer" else 0
        sys.stdout = real
        report[SINK] = {"value": value, "file": written, "slow": slow}
    print(json.dumps(report))
    """
)


def child_program(body):
    return PRELUDE + "def call():\n" + textwrap.indent(textwrap.dedent(body), "    ") + RUNNER


@pytest.mark.long
@pytest.mark.parametrize("name", list(CALLS))
def test_call_returns_with_the_log_on(tmp_path, name):
    body, expected = CALLS[name]
    try:
        # -P: the source folder in the working directory must not shadow the build.
        res = subprocess.run([sys.executable, "-P", "-c", child_program(body), str(tmp_path)],
                             capture_output=True, text=True, timeout=240, env=os.environ.copy())
    except subprocess.TimeoutExpired as e:
        out = e.stdout.decode() if isinstance(e.stdout, bytes) else (e.stdout or "")
        sinks = [line for line in out.splitlines() if line.startswith("== ")]
        pytest.fail(f"{name}: the call did not return (log to {sinks[-1][3:] if sinks else '?'})")
    assert res.returncode == 0, res.stderr
    report = json.loads(res.stdout.splitlines()[-1])
    # The console's part of the output, per sink.
    shown, current = {}, None
    for line in res.stdout.splitlines()[:-1]:
        if line.startswith("== "):
            current = line[3:]
            shown[current] = 0
        elif current and not line.startswith("Set parameter "):  # the sink's own set-up
            shown[current] += 1
    for sink, got in report.items():
        assert got["value"] == pytest.approx([float(v) for v in expected], abs=1e-6), sink
        # The log got there: to the sinks asked for, and nowhere else.
        assert (shown[sink] > 0) == (sink in ("console", "file and console")), sink
        assert (got["file"] > 0) == (sink in ("file and console", "file only")), sink
        assert (got["slow"] > 0) == (sink == "slow writer"), sink
