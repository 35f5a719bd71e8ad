"""Coefficient changes of the solver library's model store: a row filled by
one change per column (one call each, the way Model.chgCoeff is used in a
loop), then every other entry set to zero in one call.

Run with PYTHONPATH=<build>/stage python bench/bench_solver_coeff_changes.py
(needs tests/ on the path for the ctypes binding: run from the repository
root). Goal: the update that applies the changes stays linear in the row's
length plus the number of changes, so 10 times the columns take about 10
times as long, not 100 times."""

import ctypes as C
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))
from support.solverlib import ints, lib, new_env, new_model  # noqa: E402


def run(n):
    env = new_env(OutputFlag=0)
    m = new_model(env)
    lib.ZTRaddvars(m, n, 0, None, None, None, None, None, None, None, None)
    lib.ZTRaddconstrs(m, 1, 0, ints([0]), None, None, b"<", None, None)
    lib.ZTRupdatemodel(m)
    row, col, val = C.c_int(0), C.c_int(0), C.c_double(1.0)
    for j in range(n):
        col.value = j
        lib.ZTRchgcoeffs(m, 1, C.byref(row), C.byref(col), C.byref(val))
    t = time.perf_counter()
    lib.ZTRupdatemodel(m)
    fill = time.perf_counter() - t
    half = n // 2
    rows = (C.c_int * half)()
    cols = (C.c_int * half)(*range(0, n, 2))
    zeros = (C.c_double * half)()
    lib.ZTRchgcoeffs(m, half, rows, cols, zeros)
    t = time.perf_counter()
    lib.ZTRupdatemodel(m)
    clear = time.perf_counter() - t
    lib.ZTRfreemodel(m)
    lib.ZTRfreeenv(env)
    return fill, clear


def main():
    for n in (20_000, 200_000):
        fill, clear = run(n)
        print(f"{n:>8} columns: update after one change per call {fill:7.3f} s, "
              f"after zeroing half in one call {clear:7.3f} s")


if __name__ == "__main__":
    main()
