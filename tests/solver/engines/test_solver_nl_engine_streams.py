"""What the nonlinear engine's LP solver writes to the standard streams by
itself: during our solves it belongs to the solve's log (or nowhere with
OutputFlag 0), never on the process's stdout or stderr; outside our solves it
goes where it always went."""

import os
import subprocess
import sys

import pytest

import ruzadeze
from support.engines import needs_nl_engine

pytestmark = needs_nl_engine

# A convex quadratic objective over three binaries and two free columns, solved with a callback that does
# nothing: the engine's sub-searches ask its LP solver for a feasibility tolerance of 1e-12, which it
# refuses with a warning written straight to std::cerr (hundreds of lines within ten nodes).
TIGHT_TOLERANCE = r"""
import sys
import numpy as np
from ruzadeze import _model
from ruzadeze._ztr import ZTR

output, log = int(sys.argv[1]), sys.argv[2]
rng = np.random.default_rng(0)
n = 5
B = rng.normal(size=(n, n))
Q = B @ B.T + 0.5 * np.eye(n)
c = rng.normal(size=n) * 20
m = _model.Model()
m.setParam("OutputFlag", output)
if output:
    m.setParam("LogToConsole", 0)
    m.setParam("LogFile", log)
m.setParam("NonlinearEngine", 1)
m.setParam("NodeLimit", 10)
m.setParam("TimeLimit", 5)
v = [m.addVar(vtype="B") for _ in range(3)] + [m.addVar(lb=-ZTR.INFINITY) for _ in range(2)]
m.setObjective(sum(float(Q[i, j]) * v[i] * v[j] for i in range(n) for j in range(n))
               + sum(float(c[i]) * v[i] for i in range(n)))
m.optimize(lambda model, where: None)
m.dispose()
print("done")
"""


def run_child(code, *args):
    stage = os.path.dirname(os.path.dirname(ruzadeze.__file__))
    out = subprocess.run([sys.executable, "-W", "ignore", "-c", code, *args], capture_output=True, text=True,
                         cwd=stage, timeout=120, env=dict(os.environ, PYTHONPATH=stage))
    assert out.returncode == 0, out.stderr
    return out


@pytest.mark.parametrize("output", [0, 1], ids=["silent", "logfile"])
def test_lp_solver_warnings_never_reach_the_streams(output, tmp_path):
    log = tmp_path / "solve.log"
    out = run_child(TIGHT_TOLERANCE, str(output), str(log))
    assert out.stdout == "done\n"
    assert out.stderr == ""
    if not output:
        assert not log.exists()


# Outside our solves (another user of the same engine library in the process), the LP solver's own
# warning still reaches stderr as it did: an LP interface made with a quiet message handler prints it
# when asked for a feasibility tolerance below what it holds.
OUTSIDE = r"""
import ctypes, os, sys
import ruzadeze

m = ruzadeze.Model()
m.Params.OutputFlag = 0
m.Params.NonlinearEngine = 1
x = m.addVar(ub=2.0)
m.setObjective(x * x - x)
m.optimize()
if m.Status != 2:
    raise AssertionError(m.Status)
m.dispose()

lib = ctypes.CDLL(os.environ["RUZADEZE_SCIP_LIBRARY"])
hdlr, lpi = ctypes.c_void_p(), ctypes.c_void_p()
if lib.SCIPmessagehdlrCreate(ctypes.byref(hdlr), 0, None, 1, None, None, None, None, None) != 1:
    raise AssertionError()
if lib.SCIPlpiCreate(ctypes.byref(lpi), hdlr, b"outside", 1) != 1:
    raise AssertionError()
lib.SCIPlpiSetRealpar.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_double]
feastol = 6  # SCIP_LPPAR_FEASTOL
if lib.SCIPlpiSetRealpar(lpi, feastol, 1e-12) != 1:
    raise AssertionError()
if lib.SCIPlpiFree(ctypes.byref(lpi)) != 1:
    raise AssertionError()
if lib.SCIPmessagehdlrRelease(ctypes.byref(hdlr)) != 1:
    raise AssertionError()
print("done")
"""


def test_lp_solver_warnings_outside_our_solves_pass_through():
    out = run_child(OUTSIDE)
    assert out.stdout == "done\n"
    assert "Cannot set feasibility tolerance" in out.stderr
