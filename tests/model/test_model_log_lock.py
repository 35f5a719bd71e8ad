"""Calls that keep the interpreter lock while the library solves on threads of
its own (the feasibility relaxation's minimum, a feasibility relaxation
inside a callback) return with the log on: to the console through Python's
sys.stdout, to a file beside it, and to a slow writer in Python.

Each case runs in a child interpreter under a time limit, so that a call
that waits for ever fails its case rather than stopping the suite."""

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
    import io, json, os, sys, threading, time
    import ruzadeze
    from ruzadeze import Model, ZTR

    SINK = sys.argv[1]
    if SINK == "slow writer":
        class Slow(io.StringIO):
            def write(self, s):
                time.sleep(0.0005)
                return super().write(s)
        sys.stdout = Slow()

    def new_env():
        if SINK == "file and console":
            return ruzadeze.Env(os.path.join(sys.argv[2], "run.log"))
        return ruzadeze.Env()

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

    results = []
    env = new_env()
    """
)

CASES = textwrap.dedent(
    """
    for engine in (0, 1):
        for kind, vtype, nonlinear in ((0, "C", False), (1, "C", False), (1, "I", False), (2, "C", False),
                                       (0, "C", True)):
            m = two_columns(env, engine, vtype, nonlinear)
            results.append([engine, kind, vtype, nonlinear, m.feasRelaxS(kind, True, True, True)])
            m.dispose()

    # A relaxation's minimum inside the callback of a solve, which holds the
    # lock as the solve's own log lines and callbacks come in.
    outer = Model(env=env)
    u = outer.addVar(ub=1, vtype="I")
    v = outer.addVar(ub=1, vtype="I")
    outer.addConstr(u + v >= 1)
    outer.setObjective(u + 2 * v)
    outer.Params.NonlinearEngine = 1
    inner = []
    def cb(model, where):
        if not inner and where == ZTR.Callback.MIPSOL:
            m = two_columns(env, 1)
            inner.append(m.feasRelaxS(2, True, True, True))
            m.dispose()
    outer.optimize(cb)
    results.append(["inside a callback", outer.Status, inner])
    outer.dispose()
    out = sys.stdout.getvalue() if SINK == "slow writer" else ""
    sys.stdout = sys.__stdout__
    print(json.dumps({"results": results, "logged": len(out)}))
    """
)


@pytest.mark.long
@pytest.mark.parametrize("sink", ["console", "file and console", "slow writer"])
def test_relaxation_minimum_returns_with_the_log_on(tmp_path, sink):
    code = PRELUDE + CASES
    try:
        # -P: the source folder in the working directory must not shadow the build.
        res = subprocess.run([sys.executable, "-P", "-c", code, sink, str(tmp_path)], capture_output=True,
                             text=True, timeout=240, env=os.environ.copy())
    except subprocess.TimeoutExpired as e:
        pytest.fail(f"the calls did not return (log to {sink}): {(e.stdout or b'')[-2000:]!r}")
    assert res.returncode == 0, res.stderr
    report = json.loads(res.stdout.splitlines()[-1])
    expected = {(0, "C"): 1.0, (1, "C"): 1.0 / 3.0, (1, "I"): 1.0, (2, "C"): 1.0}
    relaxed = [r for r in report["results"] if r[0] != "inside a callback"]
    assert len(relaxed) == 10
    for engine, kind, vtype, nonlinear, value in relaxed:
        assert value == pytest.approx(expected[kind, vtype], abs=1e-6), (engine, kind, vtype, nonlinear)
    (_, status, inner), = [r for r in report["results"] if r[0] == "inside a callback"]
    assert status == 2 and inner == [pytest.approx(1.0, abs=1e-6)]
    # The log got there: the relaxations' lines went to the sink asked for.
    if sink == "slow writer":
        assert report["logged"] > 0
    else:
        assert "Optimal" in res.stdout or "optimal" in res.stdout
    if sink == "file and console":
        assert (tmp_path / "run.log").stat().st_size > 0
