"""Fixtures shared by the tests that drive the solver library through ctypes.

`env` is an environment of its own in every test; a module whose tests can
share one overrides `env` with `module_env`. `md` is a quiet Model of the
package, for the tests that build their models through it."""

import pytest

from ruzadeze._model import Model
from support.solverlib import lib, new_env


def _quiet_env():
    e = new_env(OutputFlag=0)
    yield e
    lib.ZTRfreeenv(e)


env = pytest.fixture(_quiet_env, name="env")
module_env = pytest.fixture(_quiet_env, scope="module", name="module_env")


@pytest.fixture
def md():
    m = Model()
    m.setParam("OutputFlag", 0)
    yield m
    m.dispose()
