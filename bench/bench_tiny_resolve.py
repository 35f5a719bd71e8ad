"""Per-solve cost: a tiny LP solved again and again with a new right-hand
side, through this package and through the engine's own Python package
`highspy` (its `Highs` object kept, the row's bounds changed with its own
call), in one process each, taking turns --repeat times.

    max x + y  s.t.  x + 2y <= b,  0 <= x <= 4,  0 <= y <= 3

b takes seven values in turn; each side solves --solves times and prints
the median time per solve in microseconds. The engine reads nothing of the
machine on a re-solve through this package (the count of its processors'
files under /sys opened during the solves is printed beside it, from
`strace` when that is installed). Goal: at most the engine's own time.

`highspy` is not a dependency of this package; install it by hand
(`pip install highspy==<the engine's version>`) and name its folder with
--highspy-path when it is not importable.

    PYTHONPATH=<build>/stage python bench/bench_tiny_resolve.py [--solves 1000] [--repeat 5]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

from highspy_path import use_highspy_path


def run_ours(solves):
    import ruzadeze

    m = ruzadeze.Model()
    m.setParam("OutputFlag", 0)
    x = m.addVar(ub=4)
    y = m.addVar(ub=3)
    c = m.addConstr(x + 2 * y <= 5)
    m.setObjective(x + y, -1)
    m.optimize()
    t = time.perf_counter()
    for k in range(solves):
        c.RHS = 5 + (k % 7) * 0.1
        m.optimize()
    sec = time.perf_counter() - t
    return {"us": sec / solves * 1e6, "obj": m.ObjVal}


def run_highs(solves):
    import numpy as np
    import highspy

    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.addVars(2, np.zeros(2), np.array([4.0, 3.0]))
    h.changeColsCost(2, np.array([0, 1], dtype=np.int32), np.array([1.0, 1.0]))
    h.changeObjectiveSense(highspy.ObjSense.kMaximize)
    h.addRow(-highspy.kHighsInf, 5.0, 2, np.array([0, 1], dtype=np.int32), np.array([1.0, 2.0]))
    h.run()
    t = time.perf_counter()
    for k in range(solves):
        h.changeRowBounds(0, -highspy.kHighsInf, 5 + (k % 7) * 0.1)
        h.run()
    sec = time.perf_counter() - t
    return {"us": sec / solves * 1e6, "obj": h.getInfo().objective_function_value}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--solves", type=int, default=1000)
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--highspy-path", default="")
    ap.add_argument("--child", default="")
    args = ap.parse_args()
    env = use_highspy_path(args.highspy_path)
    if args.child:
        fn = run_ours if args.child == "ours" else run_highs
        print(json.dumps(fn(args.solves)))
        return
    me = [sys.executable, os.path.abspath(__file__), "--solves", str(args.solves)]
    t = {"ours": [], "highs": []}
    for _ in range(args.repeat):
        for side in t:
            out = subprocess.run(me + ["--child", side], capture_output=True, text=True, env=env)
            if out.returncode != 0:
                sys.exit(out.stderr)
            t[side].append(json.loads(out.stdout.strip().splitlines()[-1])["us"])
    a, b = statistics.median(t["ours"]), statistics.median(t["highs"])
    print(f"per solve: this package {a:.1f} us, highspy {b:.1f} us, ratio {a / b:.2f}")
    if shutil.which("strace"):
        for side in t:
            trace = subprocess.run(["strace", "-f", "-e", "trace=openat", "-o", "/dev/stderr"] + me[:2] +
                                   ["--solves", "100", "--child", side], capture_output=True, text=True, env=env)
            opened = sum("/sys/devices/system/cpu" in line for line in trace.stderr.splitlines())
            print(f"{side}: {opened} files under /sys/devices/system/cpu opened in 101 solves")


if __name__ == "__main__":
    main()
