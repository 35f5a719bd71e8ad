"""Element handles of ruzadeze._core: making and reading many Var handles.

Run with PYTHONPATH=<build>/stage python bench/bench_core_handles.py.
Goal: a million handles in well under a second, 32 bytes each."""

import sys
import time

from ruzadeze._core import Var

N = 1_000_000


def timed(label, fn):
    t = time.perf_counter()
    fn()
    print(f"{label:<28} {time.perf_counter() - t:8.3f} s")


def main():
    cap = object()
    vs = []
    timed(f"{N} Var(cmodel, i)", lambda: vs.extend(Var(cap, i) for i in range(N)))
    timed(f"{N} __cindex__()", lambda: [v.__cindex__() for v in vs])
    timed(f"{N} hash", lambda: {v: 0 for v in vs})
    print(f"{'bytes per handle':<28} {sys.getsizeof(vs[0]):8d}")


if __name__ == "__main__":
    main()
