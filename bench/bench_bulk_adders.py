"""Bulk adders against the scalar loop that builds the same model and the
same dictionary of handles.

    PYTHONPATH=<build>/stage python bench/bench_bulk_adders.py [n]

Each case runs in a process of its own (median of 3 runs); the time is that
of the adder calls, the memory the growth of the process's peak resident
size over the call. Goal: every bulk adder at or below its loop (ratio
<= 1.0) in time and memory.
"""

import json
import os
import resource
import statistics
import subprocess
import sys
import time

HERE = os.path.abspath(__file__)


def peak_kb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def case_vars(m, n, bulk):
    if bulk:
        return m.addVars(n, lb=0.0, ub=10.0, obj=1.0)
    return {i: m.addVar(lb=0.0, ub=10.0, obj=1.0) for i in range(n)}


def case_vars_named(m, n, bulk):
    if bulk:
        return m.addVars(n, ub=10.0, name="x")
    return {i: m.addVar(ub=10.0, name=f"x[{i}]") for i in range(n)}


def case_vars_2d(m, n, bulk):
    k = int(n ** 0.5)
    if bulk:
        return m.addVars(k, k, name="y")
    return {(i, j): m.addVar(name=f"y[{i},{j}]") for i in range(k) for j in range(k)}


def case_constrs(m, n, bulk):
    x = m.addVars(n)
    m.update()
    t = time.perf_counter()
    if bulk:
        r = m.addConstrs((x[i] + 2.0 * x[(i + 1) % n] <= 10.0 for i in range(n)), name="c")
    else:
        r = {i: m.addConstr(x[i] + 2.0 * x[(i + 1) % n] <= 10.0, name=f"c[{i}]") for i in range(n)}
    return r, time.perf_counter() - t


CASES = {"addVars(n)": case_vars, "addVars(n, name)": case_vars_named,
         "addVars(k, k, name)": case_vars_2d, "addConstrs(gen, name)": case_constrs}


def child(case, n, bulk):
    from ruzadeze import _model

    m = _model.Model()
    m.params.OutputFlag = 0
    m.update()
    before = peak_kb()
    t = time.perf_counter()
    r = CASES[case](m, n, bulk)
    wall = time.perf_counter() - t
    if isinstance(r, tuple):
        r, wall = r
    m.update()
    grown = peak_kb() - before
    del r
    m.dispose()
    print(json.dumps({"wall": wall, "kb": grown}))


def run(case, n, bulk):
    p = subprocess.run([sys.executable, HERE, "--child", case, str(n), str(int(bulk))],
                       capture_output=True, text=True, check=True)
    return json.loads(p.stdout.strip().splitlines()[-1])


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        child(sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1")
        return
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 200_000
    for case in CASES:
        res = {True: [], False: []}
        for _ in range(3):
            for bulk in (False, True):
                res[bulk].append(run(case, n, bulk))
        loop_t = statistics.median(r["wall"] for r in res[False])
        bulk_t = statistics.median(r["wall"] for r in res[True])
        loop_m = statistics.median(r["kb"] for r in res[False])
        bulk_m = statistics.median(r["kb"] for r in res[True])
        print(f"{case:24s} n={n}: loop {loop_t * 1e3:8.1f} ms {loop_m / 1024:7.1f} MB | "
              f"bulk {bulk_t * 1e3:8.1f} ms {bulk_m / 1024:7.1f} MB | "
              f"ratio time {bulk_t / loop_t:4.2f} memory {bulk_m / max(loop_m, 1):4.2f}", flush=True)


if __name__ == "__main__":
    main()
