"""Model store of the solver library: one-by-one adds, updates and queries.

Run with PYTHONPATH=<build>/stage python bench/bench_solver_build.py
(needs tests/ on the path for the ctypes binding: run from the repository
root). Goal: adds stay linear in the nonzeros, so 200 000 single adds with
an update after each 1 000 take about as long per add as 20 000 do."""

import ctypes as C
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))
from support.solverlib import dbls, ints, lib, new_env, new_model  # noqa: E402


def run(n):
    env = new_env(OutputFlag=0)
    m = new_model(env)
    one = dbls([1.0, 1.0])
    t = time.perf_counter()
    for i in range(n):
        lib.ZTRaddvar(m, 0, None, None, 1.0, 0.0, 1e100, b"C", None)
        if i:
            lib.ZTRaddconstr(m, 2, ints([i - 1, i]), one, b"<", 1.0, None)
        if i % 1000 == 999:
            lib.ZTRupdatemodel(m)
    lib.ZTRupdatemodel(m)
    build = time.perf_counter() - t
    t = time.perf_counter()
    nz = C.c_size_t()
    lib.ZTRXgetvars(m, C.byref(nz), None, None, None, 0, n)
    query = time.perf_counter() - t
    lib.ZTRfreemodel(m)
    lib.ZTRfreeenv(env)
    return build, query


def main():
    for n in (20_000, 200_000):
        build, query = run(n)
        print(f"{n:>8} vars+rows: build {build:7.3f} s ({1e6 * build / n:6.2f} us/add)  "
              f"column query {query:7.3f} s")


if __name__ == "__main__":
    main()
