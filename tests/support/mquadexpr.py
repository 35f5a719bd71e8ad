"""Shared fixtures of the MQuadExpr tests: models whose variables have fixed
values, so that a solve gives known values for NumPy to check against."""

import numpy as np
import pytest

from ruzadeze import _ndexpr
from ruzadeze._model import Model

MQuadExpr = _ndexpr.MQuadExpr
MVar = _ndexpr.MVar


@pytest.fixture
def linear():
    """The linear array class of the expressions' linear parts."""
    return _ndexpr.MLinExpr


@pytest.fixture
def keep_compact():
    """Restores MQuadExpr._keep_compact after a test changes it."""
    yield
    MQuadExpr._keep_compact = 1


class Fixed:
    """A model whose variables have lb == ub, solved: `X` is known."""

    def __init__(self, n, seed=0):
        rng = np.random.default_rng(seed)
        self.values = rng.uniform(-2.0, 2.0, n).round(3)
        self.model = Model()
        self.model.setParam("OutputFlag", 0)
        self.vars = [self.model.addVar(lb=v, ub=v) for v in self.values]
        self.model.update()

    def mvar(self, idx):
        idx = np.asarray(idx)
        arr = np.empty(idx.shape, dtype=object)
        for i in np.ndindex(idx.shape):
            arr[i] = self.vars[idx[i]]
        return MVar(arr)

    def solve(self):
        self.model.optimize()


@pytest.fixture
def fixed():
    made = []

    def make(n, seed=0):
        f = Fixed(n, seed)
        made.append(f)
        return f

    yield make
    for f in made:
        f.model.dispose()
