"""Quadratic expression arrays: x @ Q @ x with a sparse Q of 10**6 nonzeros
is built, combined, scaled and evaluated without one Python object per term;
the full form is timed on a product of two 300 x 300 variable arrays.

    PYTHONPATH=<build>/stage python bench/bench_ndexpr_mquadexpr.py
"""

import time

import numpy as np
import scipy.sparse as sp

from ruzadeze import _ndexpr
from ruzadeze._model import Model

N = 10**5
NNZ = 10**6


def timed(label, fn, repeat=3):
    best = min(_once(fn) for _ in range(repeat))
    print(f"{label:44s} {best * 1e3:9.1f} ms")


def _once(fn):
    t = time.perf_counter()
    fn()
    return time.perf_counter() - t


def main():
    m = Model()
    m.setParam("OutputFlag", 0)
    try:
        rng = np.random.default_rng(1)
        vals = rng.uniform(-1.0, 1.0, N)
        cells = np.empty(N, dtype=object)
        for i in range(N):
            cells[i] = m.addVar(lb=vals[i], ub=vals[i])
        m.update()
        x = _ndexpr.MVar(cells)
        Q = sp.csr_matrix((rng.normal(size=NNZ), (rng.integers(0, N, NNZ), rng.integers(0, N, NNZ))), shape=(N, N))
        timed("x @ Q @ x (compact)", lambda: x @ Q @ x)
        q = x @ Q @ x
        timed("q + 2 * q, then merge", lambda: (q + 2 * q)._extract_xQy())
        timed("q * 3.0", lambda: q * 3.0)
        m.optimize()
        timed("getValue", q.getValue)
        a = _ndexpr.MVar(cells[: 300 * 300].reshape(300, 300))
        timed("a * a (full, 90000 cells)", lambda: a * a)
        f = a * a
        timed("sum of the full form", f.sum)
        timed("full form @ ones(300)", lambda: f @ np.ones(300))
    finally:
        m.dispose()


if __name__ == "__main__":
    main()
