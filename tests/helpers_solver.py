"""Fixtures shared by the tests that drive the solver library through ctypes.

Import `env` for an environment of its own in every test, or `module_env`
for one environment (the same `env` fixture name) shared by a module's tests."""

import pytest

from solverlib import lib, new_env


def _quiet_env():
    e = new_env(OutputFlag=0)
    yield e
    lib.ZTRfreeenv(e)


env = pytest.fixture(_quiet_env, name="env")
module_env = pytest.fixture(_quiet_env, scope="module", name="env")
