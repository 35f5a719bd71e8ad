"""Fixtures of the handle, environment and callback tests of ruzadeze._core."""

import pytest

from support.core import SolverModel


@pytest.fixture
def env():
    from ruzadeze._core import Env

    e = Env()
    e.setParam("OutputFlag", 0)
    yield e
    e.close()


@pytest.fixture
def smodel(env):
    m = SolverModel(env)
    yield m
    m.free()
