"""Fixtures of the low-level loader tests: a quiet environment and a small
model held as column-wise buffers."""

import numpy as np
import pytest

from ruzadeze._core import Env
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
