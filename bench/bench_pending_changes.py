"""Memory held by pending model changes: many calls that replace an earlier
pending change of the same element, made without an update in between.

Run with PYTHONPATH=<build>/stage python bench/bench_pending_changes.py.
Goal: the memory the pending changes hold stays proportional to the model,
not to the number of calls: 10 times the calls add about nothing, where
each call used to keep its own copy (20,000 quadratic objectives ~400 MiB,
20,000 writes of a 100-row attribute ~60 MiB)."""

import subprocess
import sys

import numpy as np

import ruzadeze as rz


def rss_mib():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def objectives(calls, n=40):
    m = rz.Model()
    m.params.OutputFlag = 0
    x = m.addMVar(n)
    m.update()
    Q = np.ones((n, n))
    c = np.arange(n, dtype=float)
    m.setMObjective(Q, c, 0.0, x, x, x)  # imports and caches come first
    before = rss_mib()
    for k in range(calls):
        m.setMObjective(Q, c, float(k), x, x, x)
    grown = rss_mib() - before
    m.update()
    m.dispose()
    return grown


def constr_attrs(calls, rows=100):
    m = rz.Model()
    m.params.OutputFlag = 0
    x = m.addMVar(rows)
    c = m.addConstr(x >= 0.0)
    m.update()
    c.setAttr("RHS", 0.0)
    before = rss_mib()
    for k in range(calls):
        c.setAttr("RHS", float(k))
    grown = rss_mib() - before
    m.update()
    m.dispose()
    return grown


CASES = {"setMObjective, 40x40 Q": objectives, "MConstr.setAttr, 100 rows": constr_attrs}


def main():
    # One process per measurement: memory freed by one case would otherwise
    # be reused by the next without showing in the resident size.
    if len(sys.argv) == 3:
        print(CASES[sys.argv[1]](int(sys.argv[2])))
        return
    for name in CASES:
        for calls in (2_000, 20_000):
            out = subprocess.run([sys.executable, __file__, name, str(calls)], capture_output=True, text=True,
                                 check=True).stdout
            print(f"{name:28} {calls:>7} calls without update: {float(out):8.1f} MiB more")


if __name__ == "__main__":
    main()
