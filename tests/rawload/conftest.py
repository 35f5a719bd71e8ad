"""Fixtures of the low-level loader tests: a quiet environment, a small
model held as column-wise buffers and a model of three boxed variables."""

import numpy as np
import pytest

from ruzadeze._core import Env
from ruzadeze._model import Model
from support.rawload import csc_args


@pytest.fixture(scope="module")
def env():
    e = Env()
    e.setParam("OutputFlag", 0)
    yield e
    e.dispose()


@pytest.fixture
def small():
    """max 3x + 2y s.t. x + y <= 4, x + 3y <= 6, x <= 3: the loader's
    arguments, objective, bounds and types included."""
    return csc_args(
        np.array([[1.0, 1.0], [1.0, 3.0], [1.0, 0.0]]),
        [4.0, 6.0, 3.0],
        b"<<<",
        obj=np.array([3.0, 2.0]),
        lb=np.zeros(2),
        ub=np.full(2, 1e100),
        vtype=b"CC",
    )


@pytest.fixture
def md(env):
    """A model of three variables in [-10, 10], updated, disposed after."""
    m = Model(env=env)
    m.addVars(3, lb=-10.0, ub=10.0)
    m.update()
    yield m
    m.dispose()
