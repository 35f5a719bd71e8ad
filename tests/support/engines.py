"""Which engines this installation has, as marks for tests that need one.

The package points the solver library at the nonlinear engine through
RUZADEZE_SCIP_LIBRARY when it finds `pyscipopt`, so the variable tells
whether models that only that engine solves can be solved here."""

import os
import subprocess
import sys

import pytest

import ruzadeze  # noqa: F401  (sets RUZADEZE_SCIP_LIBRARY when the engine is there)

HAVE_NL_ENGINE = bool(os.environ.get("RUZADEZE_SCIP_LIBRARY"))

needs_nl_engine = pytest.mark.skipif(not HAVE_NL_ENGINE, reason="the nonlinear engine (pyscipopt) is not installed")
without_nl_engine = pytest.mark.skipif(HAVE_NL_ENGINE, reason="the nonlinear engine solves these")

# The NonlinearEngine settings a test runs on: 0 lets HiGHS solve what it
# can, 1 sends the model to SCIP.
ENGINES = [pytest.param(0, id="highs"), pytest.param(1, id="scip", marks=needs_nl_engine)]


def run_without_engine_hint(code, **env):
    """Runs `code` in a new interpreter on the same built package, the
    nonlinear engine's location left for the package to find (or given in
    `env`); the finished process, which must have exited 0."""
    stage = os.path.dirname(os.path.dirname(ruzadeze.__file__))
    e = dict(os.environ, PYTHONPATH=stage)
    e.pop("RUZADEZE_SCIP_LIBRARY", None)
    e.update(env)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=e, cwd=stage,
                         timeout=120)
    assert out.returncode == 0, out.stderr
    return out
