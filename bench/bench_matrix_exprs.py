"""Matrix linear expressions: building A @ x + B @ y - b stays compact and
linear in the number of nonzeros; a chain of binary + costs what += costs.

Times, for random sparse A and B with 10**5, 10**6 and 4 * 10**6 nonzeros in
all, building the expression and reading its single matrix (`_extract_Axb`),
reported per nonzero (the figure must stay flat as the size grows). Then a sum
of 100 small products written as a chain of binary + against 100 +=, and the
compact-to-full conversion and element reads of a large expression.

    PYTHONPATH=<build>/stage python bench/bench_matrix_exprs.py
"""

import time

import numpy as np
import scipy.sparse as sp

from ruzadeze import _ndexpr
from ruzadeze._model import Model

MLinExpr = _ndexpr.MLinExpr


def best_of(fn, repeat=3):
    best = float("inf")
    for _ in range(repeat):
        t = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t)
    return best


def random_csr(rows, cols, nnz, seed):
    """A random CSR matrix with about `nnz` entries (SciPy's own sampler
    draws without replacement and is slow at these sizes)."""
    rng = np.random.default_rng(seed)
    r = rng.integers(0, rows, nnz)
    c = rng.integers(0, cols, nnz)
    return sp.csr_matrix((rng.normal(size=nnz), (r, c)), shape=(rows, cols))


def main():
    m = Model()
    m.params.OutputFlag = 0
    rows, cols = 20000, 20000
    vs = [m.addVar() for _ in range(2 * cols)]
    m.update()
    arr = np.empty(2 * cols, dtype=object)
    arr[:] = vs
    x, y = _ndexpr.MVar(arr[:cols].copy()), _ndexpr.MVar(arr[cols:].copy())
    rng = np.random.default_rng(0)
    b = rng.normal(size=rows)

    print("A @ x + B @ y - b, then _extract_Axb")
    for nnz in (10**5, 10**6, 4 * 10**6):
        A = random_csr(rows, cols, nnz // 2, 1)
        B = random_csr(rows, cols, nnz // 2, 2)

        def build():
            e = A @ x + B @ y - b
            assert e._is_compact
            e._extract_Axb()

        t = best_of(build)
        print(f"  {nnz:>9,d} nonzeros  {t * 1e3:9.1f} ms  {t / nnz * 1e9:6.1f} ns per nonzero")

    print("sum of 100 products of 2000 x 20000 matrices with 2000 nonzeros each")
    mats = [random_csr(2000, cols, 2000, k) for k in range(100)]

    def chain():
        e = mats[0] @ x
        for M in mats[1:]:
            e = e + M @ x
        e._extract_Axb()

    def inplace():
        e = mats[0] @ x
        for M in mats[1:]:
            e += M @ x
        e._extract_Axb()

    print(f"  chain of binary +   {best_of(chain) * 1e3:9.1f} ms")
    print(f"  +=                  {best_of(inplace) * 1e3:9.1f} ms")

    A = random_csr(10**5, cols, 10**6, 3)
    e = A @ x
    t = best_of(e._to_full)
    print(f"compact to full, 10**5 rows and 10**6 nonzeros: {t * 1e3:.1f} ms")
    big = np.empty(10**5, dtype=object)
    big[:] = [vs[k % len(vs)] for k in range(10**5)]
    xb = _ndexpr.MVar(big)
    t = best_of(lambda: MLinExpr._from_mvar(xb, force_full=True))
    print(f"one expression per element, 10**5 elements: {t * 1e3:.1f} ms")
    full = MLinExpr._from_mvar(xb, force_full=True)
    t = best_of(full.getConstant)
    print(f"constants of 10**5 full elements: {t * 1e3:.2f} ms ({t / 1e5 * 1e9:.0f} ns per element)")
    m.dispose()


if __name__ == "__main__":
    main()
