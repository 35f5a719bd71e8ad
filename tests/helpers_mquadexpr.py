"""Shared fixtures of the MQuadExpr tests: models whose variables have fixed
values (so a solve gives known values for NumPy to check against), and a
plain full-state linear array that stands in for MLinExpr while the real
class still lacks the members MQuadExpr reads."""

import numpy as np
import pytest
import scipy.sparse as sp

from ruzadeze import _core, _ndexpr
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model

MQuadExpr = _ndexpr.MQuadExpr
MVar = _ndexpr.MVar

_NEEDED = ("copy", "item", "__getitem__", "__setitem__", "__iadd__", "__imul__", "__add__", "__mul__",
           "__rmul__", "__matmul__", "__rmatmul__", "sum", "getValue", "getConstant", "clear", "_normalize",
           "_from_linexpr", "_from_mvar")


def _objarr(value, shape=None):
    """An object array of the linear cells of a value."""
    if isinstance(value, StandInLinExpr):
        arr = value._learr
    elif isinstance(value, MVar):
        arr = value._vararr
    elif sp.issparse(value):
        arr = np.asarray(value.toarray(), dtype=object)
    elif isinstance(value, np.ndarray):
        arr = value.astype(object)
    else:
        arr = np.empty((), dtype=object)
        arr[()] = value
    return arr if shape is None else np.broadcast_to(arr, shape)


def _wrap(res):
    if isinstance(res, np.ndarray) and res.dtype == object:
        out = np.empty(res.shape, dtype=object)
        for i in np.ndindex(res.shape):
            out[i] = _core.LinExpr() + res[i]
        return StandInLinExpr(out)
    return StandInLinExpr(_objarr(_core.LinExpr() + res))


class StandInLinExpr:
    """Full-state linear array: one LinExpr per cell, NumPy object rules."""

    __array_priority__ = 100
    _keep_compact = 1

    def __init__(self, wraponly):
        self._learr = wraponly
        self._matmulparts = None
        self._const = None

    _is_compact = property(lambda self: False)
    shape = property(lambda self: self._learr.shape)
    ndim = property(lambda self: self._learr.ndim)
    size = property(lambda self: self._learr.size)

    @classmethod
    def zeros(cls, shape):
        shape = (shape,) if isinstance(shape, int) else tuple(shape)
        arr = np.empty(shape, dtype=object)
        for i in np.ndindex(shape):
            arr[i] = _core.LinExpr()
        return cls(arr)

    _zeros_full = zeros

    @classmethod
    def _from_linexpr(cls, le):
        if not isinstance(le, _core.LinExpr):
            raise Exception("Wrong type")
        return cls(_objarr(le.copy()))

    @classmethod
    def _from_mvar(cls, mv):
        return _wrap(mv._vararr * 1.0)

    @classmethod
    def _from_matmul_right(cls, A, x):
        dense = A.toarray() if sp.issparse(A) else A
        return _wrap(dense @ x._vararr)

    @classmethod
    def _from_matmul_left(cls, x, A):
        dense = A.toarray() if sp.issparse(A) else A
        return _wrap(x._vararr @ dense)

    def _to_full(self):
        return self.copy()

    def copy(self):
        out = np.empty(self.shape, dtype=object)
        for i in np.ndindex(self.shape):
            out[i] = self._learr[i].copy()
        return StandInLinExpr(out)

    def item(self):
        return self._learr.item().copy()

    def __getitem__(self, key):
        r = self._learr[key]
        if isinstance(r, _core.LinExpr):
            return StandInLinExpr(_objarr(r))
        res = StandInLinExpr(r)
        return res.copy() if r.base is None else res

    def __setitem__(self, key, value):
        region = np.asarray(self._learr[key])
        src = _objarr(value, region.shape)
        if isinstance(value, StandInLinExpr):
            src = np.vectorize(lambda e: e.copy(), otypes=[object])(src)
        for i in np.ndindex(region.shape):
            region[i].clear()
            region[i].add(src[i])

    def _normalize(self):
        for e in self._learr.flat:
            e._normalize()

    def clear(self):
        for e in self._learr.flat:
            e.clear()

    def sum(self, axis=None):
        if isinstance(axis, tuple) and all(-self.ndim <= a < self.ndim for a in axis):
            axis = tuple(sorted({a % self.ndim for a in axis}))
        try:
            res = self._learr.sum(axis=axis) if self.size else np.zeros(
                np.empty(self.shape).sum(axis=axis).shape)
        except np.exceptions.AxisError:
            raise ZoltraError(-1, "Invalid axis specifications: " + str(axis))
        return _wrap(res)

    def getValue(self):
        return np.vectorize(lambda e: e.getValue(), otypes=[float])(self._learr)

    def getConstant(self):
        return np.vectorize(lambda e: e.getConstant(), otypes=[float])(self._learr)

    def __iadd__(self, other):
        src = _objarr(other, self.shape)
        for i in np.ndindex(self.shape):
            self._learr[i].add(src[i])
        return self

    def __imul__(self, other):
        f = np.broadcast_to(np.asarray(other, dtype=float), self.shape)
        for i in np.ndindex(self.shape):
            self._learr[i]._mul(float(f[i]))
        return self

    def __add__(self, other):
        return _wrap(self._learr + _objarr(other))

    __radd__ = __add__

    def __mul__(self, other):
        return _wrap(self._learr * _objarr(other))

    __rmul__ = __mul__

    def __matmul__(self, other):
        dense = other.toarray() if sp.issparse(other) else other
        return _wrap(self._learr @ dense)

    def __rmatmul__(self, other):
        dense = other.toarray() if sp.issparse(other) else other
        return _wrap(dense @ self._learr)


@pytest.fixture
def linear(monkeypatch):
    """The linear array class MQuadExpr works with: the real MLinExpr once it
    has every member read here, else the stand-in."""
    real = _ndexpr.MLinExpr
    if all(hasattr(real, name) for name in _NEEDED):
        return real
    monkeypatch.setattr(_ndexpr, "MLinExpr", StandInLinExpr)
    return StandInLinExpr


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
