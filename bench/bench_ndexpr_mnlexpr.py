"""Nonlinear expression arrays: sin(x) * exp(y) + x @ A over arrays of 10**4
elements (dense and sparse A), sums and in-place updates; the times should
grow linearly with the number of tree nodes made.

    PYTHONPATH=<build>/stage python bench/bench_ndexpr_mnlexpr.py
"""

import time

import numpy as np
import scipy.sparse as sp

from ruzadeze import _core, _ndexpr
from ruzadeze._model import Model
from ruzadeze._ztr import ZTR


def timed(label, fn, repeat=3):
    best = min(_once(fn) for _ in range(repeat))
    print(f"{label:44s} {best * 1e3:9.1f} ms")


def _once(fn):
    t = time.perf_counter()
    fn()
    return time.perf_counter() - t


def func(opcode, m):
    """opcode applied to every cell of m, through the array form."""
    out = np.empty(m.shape, dtype=object)
    for idx in np.ndindex(m.shape):
        ops, data, par = m._nlearr[idx]._to_array_repr()
        out[idx] = _core.NLExpr._from_array_repr(
            [opcode] + list(ops), [-1.0] + list(data), [-1] + [p + 1 if p >= 0 else 0 for p in par])
    return _ndexpr.MNLExpr(out)


def main():
    m = Model()
    m.setParam("OutputFlag", 0)
    try:
        for n in (50, 100):
            x = m.addMVar((n, n))
            y = m.addMVar((n, n))
            m.update()
            A = np.linspace(-1.0, 1.0, n * n).reshape(n, n)
            S = sp.random(n, n, density=0.05, format="csr", random_state=1)
            sx, ey = func(ZTR.OPCODE_SIN, x.nl), func(ZTR.OPCODE_EXP, y.nl)
            timed(f"sin(x) * exp(y) + x @ A   ({n}x{n})", lambda: sx * ey + x @ A)
            timed(f"sin(x) * exp(y) + x @ S   ({n}x{n})", lambda: sx * ey + x.nl @ S)
            e = sx * ey + x.nl @ A
            timed(f"sum over all                ({n}x{n})", e.sum)
            timed(f"sum over axis 0             ({n}x{n})", lambda: e.sum(axis=0))
            timed(f"e += y                      ({n}x{n})", lambda: e.__iadd__(y))
    finally:
        m.dispose()


if __name__ == "__main__":
    main()
