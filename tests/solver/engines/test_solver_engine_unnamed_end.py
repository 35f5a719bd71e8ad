"""A search the nonlinear engine ends without naming why: its bound at the
incumbent within the gap tolerances makes the answer optimal, an open gap
leaves it suboptimal.

The engine names such an end only for stops this package never asks of it,
so the tests put a stand-in library in its place (tests/native/
engine_unnamed_end.cpp, built here against the installed engine): it is the
engine itself, except that its proved optima and node-limit ends read as
ends without a reason."""

import itertools
import json
import os
import shlex
import shutil
import subprocess

import numpy as np
import pytest

from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine, run_without_engine_hint

pytestmark = needs_nl_engine

SHIM_SOURCE = os.path.join(os.path.dirname(__file__), "..", "..", "native", "engine_unnamed_end.cpp")


@pytest.fixture(scope="module")
def unnamed_end_engine(tmp_path_factory):
    """The stand-in engine library's path."""
    compiler = shlex.split(os.environ.get("CXX", "")) or [shutil.which("c++") or shutil.which("g++")]
    if not compiler[0]:
        pytest.skip("no C++ compiler to build the stand-in engine")
    engine = os.path.realpath(os.environ["RUZADEZE_SCIP_LIBRARY"])
    out = str(tmp_path_factory.mktemp("engine") / "libunnamed_end.so")
    # The engine's library is linked in, so that every other function is found through the stand-in. The
    # compiler runs without any runtime preloaded into the tests' processes (a sanitizer's, say).
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    cmd = [*compiler, "-shared", "-fPIC", "-O1", "-o", out, SHIM_SOURCE, "-Wl,--no-as-needed", engine,
           "-Wl,-rpath," + os.path.dirname(engine), "-ldl"]
    subprocess.run(cmd, check=True, capture_output=True, timeout=120, env=env)
    return out


# The model's data reach the child as JSON; it prints the log, then one line of results.
SOLVE = r"""
import json, sys
from ruzadeze._model import Model
d = json.loads(sys.argv[1])
m = Model()
m.params.NonlinearEngine = 1
m.params.NodeLimit = 5000  # a guard against a search without end: the closed model takes 3 nodes
for k, v in d["params"].items():
    setattr(m.params, k, v)
n = len(d["Q"])
xs = [m.addVar(lb=d["lb"], ub=d["ub"], vtype="I") for _ in range(n)]
if d["row"]:
    m.addConstr(sum(xs) <= d["row"])
obj = sum(d["Q"][i][j] * xs[i] * xs[j] for i in range(n) for j in range(n) if d["Q"][i][j])
obj += sum(c * x for c, x in zip(d["c"], xs))
m.setObjective(obj, d["sense"])
m.optimize()
print(json.dumps([m.Status, m.ObjVal, m.ObjBound, [x.X for x in xs]]))
m.dispose()
"""


def solve_on(engine, d):
    code = "import sys; sys.argv = ['-', %r]\n" % json.dumps(d) + SOLVE
    out = run_without_engine_hint(code, RUZADEZE_SCIP_LIBRARY=engine)
    lines = out.stdout.strip().splitlines()
    return "\n".join(lines[:-1]), json.loads(lines[-1])


def objective(d, x):
    x = np.asarray(x)
    return float(x @ np.asarray(d["Q"]) @ x + np.asarray(d["c"]) @ x)


# max xy - 3x + yz - 2z - 0.5xz over integers in [0, 6] with x + y + z <= 10: the engine proves it.
CLOSED = dict(Q=[[0, 1, -0.5], [0, 0, 1], [0, 0, 0]], c=[-3, 0, -2], lb=0, ub=6, row=10, sense=-1, params={})


def open_at_one_node():
    """A non-convex integer quadratic the engine leaves far from proved at
    its first node."""
    q = np.random.default_rng(3).normal(size=(12, 12))
    return dict(Q=q.tolist(), c=[0.0] * 12, lb=-5, ub=5, row=None, sense=1, params={"NodeLimit": 1})


def test_an_end_without_a_reason_with_the_gap_closed_is_optimal(unnamed_end_engine):
    log, (status, objval, objbound, x) = solve_on(unnamed_end_engine, CLOSED)
    assert "[unknown]" in log  # the engine named no reason
    best = max(objective(CLOSED, p) for p in itertools.product(range(7), repeat=3) if sum(p) <= 10)
    assert status == ZTR.OPTIMAL
    assert objval == pytest.approx(best, abs=1e-9) and objective(CLOSED, x) == pytest.approx(best, abs=1e-9)
    assert objbound == pytest.approx(best, abs=1e-6)


def test_an_end_without_a_reason_with_the_gap_open_is_suboptimal(unnamed_end_engine):
    d = open_at_one_node()
    log, (status, objval, objbound, x) = solve_on(unnamed_end_engine, d)
    assert "[unknown]" in log
    assert status == ZTR.SUBOPTIMAL
    assert objval == pytest.approx(objective(d, x), rel=1e-9)
    assert objbound < objval - 1.0
