"""Attribute lists: one solver call per list, whatever its length.

Times reading and writing a double attribute of 10**6 variables, with the
indices and values given as Python lists and as NumPy arrays.

    PYTHONPATH=<build>/stage python bench/bench_attrkit_lists.py
"""

import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))
from support.attrkit import Solver  # noqa: E402
from ruzadeze import _attrkit  # noqa: E402

N = 10**6


def timed(label, fn, repeat=3):
    best = min(_once(fn) for _ in range(repeat))
    print(f"{label:40s} {best * 1e3:8.1f} ms  ({best / N * 1e9:6.1f} ns per element)")


def _once(fn):
    t = time.perf_counter()
    fn()
    return time.perf_counter() - t


def main():
    s = Solver()
    try:
        for label, idx in [("list", [0, 1, 2] * (N // 3)), ("int64 array", np.tile(np.arange(3), N // 3))]:
            values = _attrkit._gettypedattrlist(s.model, "UB", 2, idx)
            timed(f"read UB, {label} indices", lambda: _attrkit._gettypedattrlist(s.model, "UB", 2, idx))
            timed(f"write UB, {label} values",
                  lambda: _attrkit._settypedattrlist(s.model, "UB", 2, idx,
                                                     values if label == "list" else np.asarray(values)))
    finally:
        s.close()


if __name__ == "__main__":
    main()
