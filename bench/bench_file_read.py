"""Reading small model files: this package's `read` against `highspy`'s
`readModel` of the same file.

A model named plainly (`afiro`, `exmip1`, `pack1`, `nw460`) is the public
sample of that name, `<name>.mps` in the folder --samples names (skipped,
with a note, when it is not there). The others are made here with fixed
seeds, in free MPS: `lp-<m>x<n>` a sparse LP of m rows and n columns,
`mip-<m>x<n>` the same with half of the columns integer. The smallest are
the size of the small public samples (a few dozen rows and columns).

Every measurement runs in a process of its own, the two sides taking turns
--repeat times. In each process the import is timed first (this package:
`ruzadeze` and the compiled module of its models, which `read` would
otherwise load at its first call; `highspy`), then the first read (for this
package a new environment, output off, and `ruzadeze.read` with it; for
`highspy` a new `Highs` object and its `readModel`), then --reads more
reads of the same file (this package: `read` and `dispose`; `highspy`:
`readModel` on the same object), whose median is the steady cost of a read.
The table shows the medians over the processes and the ratios: "cold" is
the import and the first read together, what a fresh process pays to read
one file. Goal: a small file's first and steady reads within 1.2x of
highspy's, a large file's (`lp-300000x300000`, 52 MB) within 1.25x, also
with --fresh: each process then writes the first bytes of the file again,
as they are, just before its first read (outside the time), which reads a
file just written.

`highspy` is not a dependency of this package; install it by hand
(`pip install highspy==<the engine's version>`, or with --target into a
folder named by --highspy-path).

With --callgrind each side instead runs once per model under valgrind's
callgrind, which counts the instructions of the first read (for this
package with its environment, as above) and of each of --reads steady reads
(this package's `dispose` left out), apart from the import: counts the load
of the machine does not move. The table gives the first read's count and
the median steady read's, in thousands of instructions.

    PYTHONPATH=<build>/stage python bench/bench_file_read.py [--repeat 5] [--reads 30] \
        [--highspy-path /path/to/highspy] [--models afiro,exmip1,lp-30x30] [--fresh] [--callgrind]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

from highspy_path import use_highspy_path

CHILD = r"""
import json, os, statistics, sys, time
side, path, reads, fresh = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1"
def rewrite():
    # The file's first bytes written again as they are: a file just written.
    fd = os.open(path, os.O_RDWR)
    os.pwrite(fd, os.pread(fd, 4096, 0), 0)
    os.close(fd)
t = time.perf_counter()
if side == "ours":
    import ruzadeze
    import ruzadeze._model
    loaded = time.perf_counter() - t
    t = time.perf_counter()
    env = ruzadeze.Env(empty=True)
    env.setParam("OutputFlag", 0)
    env.start()
    if fresh:
        paused = time.perf_counter()
        rewrite()
        t += time.perf_counter() - paused
    m = ruzadeze.read(path, env=env)
    first = time.perf_counter() - t
    shape = [m.NumConstrs, m.NumVars]
    m.dispose()
    steady = []
    for _ in range(reads):
        t = time.perf_counter()
        m = ruzadeze.read(path, env=env)
        steady.append(time.perf_counter() - t)
        m.dispose()
else:
    import highspy
    loaded = time.perf_counter() - t
    t = time.perf_counter()
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    if fresh:
        paused = time.perf_counter()
        rewrite()
        t += time.perf_counter() - paused
    h.readModel(path)
    first = time.perf_counter() - t
    shape = [h.getNumRow(), h.getNumCol()]
    steady = []
    for _ in range(reads):
        t = time.perf_counter()
        h.readModel(path)
        steady.append(time.perf_counter() - t)
print(json.dumps({"cold": loaded + first, "first": first, "steady": statistics.median(steady), "shape": shape}))
"""


# The same reads, each counted by callgrind into a dump of its own: the
# first read, then as many empty steps (what switching the count on and off
# costs, taken off the reads' counts), then every steady read.
CALLGRIND_CHILD = r"""
import os, subprocess, sys
side, path, reads = sys.argv[1], sys.argv[2], int(sys.argv[3])
def callgrind(*cmd):
    subprocess.run(["callgrind_control", *cmd, str(os.getpid())], stdout=subprocess.DEVNULL, check=True)
def counted(step):
    callgrind("--instr=on")
    out = step()
    callgrind("--instr=off")
    callgrind("--dump")
    return out
if side == "ours":
    import ruzadeze
    import ruzadeze._model
    def first():
        env = ruzadeze.Env(empty=True)
        env.setParam("OutputFlag", 0)
        env.start()
        return env, ruzadeze.read(path, env=env)
    env, m = counted(first)
    m.dispose()
    for _ in range(reads):
        counted(lambda: None)
    for _ in range(reads):
        counted(lambda: ruzadeze.read(path, env=env)).dispose()
else:
    import highspy
    def first():
        h = highspy.Highs()
        h.setOptionValue("output_flag", False)
        h.readModel(path)
        return h
    h = counted(first)
    for _ in range(reads):
        counted(lambda: None)
    for _ in range(reads):
        counted(lambda: h.readModel(path))
"""


def count_child(side, path, reads, env):
    """Instructions of the first read and the median steady read of `side`."""
    out = os.path.join(os.path.dirname(path), "callgrind.%s" % side)
    cmd = ["valgrind", "--tool=callgrind", "--instr-atstart=no", "--callgrind-out-file=" + out, sys.executable, "-c",
           CALLGRIND_CHILD, side, path, str(reads)]
    run = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=1800, cwd=os.path.dirname(path))
    if run.returncode != 0:
        raise SystemExit("%s failed under callgrind on %s:\n%s" % (side, path, run.stderr))
    counts = []
    for k in range(1, 2 * reads + 2):
        with open("%s.%d" % (out, k)) as f:
            counts.append(next(int(line.split()[1]) for line in f if line.startswith("totals:")))
        os.unlink("%s.%d" % (out, k))
    empty = statistics.median(counts[1:reads + 1])
    return counts[0] - empty, statistics.median(counts[reads + 1:]) - empty


def write_mps(path, m, n, integer, seed):
    import numpy as np

    rng = np.random.default_rng(seed)
    per = max(2, min(m, 3))
    lines = ["NAME          small", "ROWS", " N  obj"]
    lines += [" L  r%d" % i for i in range(m)]
    lines.append("COLUMNS")
    marker = False
    for j in range(n):
        is_int = integer and j % 2 == 1
        if is_int != marker:
            lines.append("    M%d  'MARKER'  '%s'" % (j, "INTORG" if is_int else "INTEND"))
            marker = is_int
        lines.append("    x%d  obj  %.6g" % (j, -rng.uniform(0.5, 2.0)))
        for i in sorted(rng.choice(m, per, replace=False)):
            lines.append("    x%d  r%d  %.6g" % (j, i, rng.uniform(0.1, 1.0)))
    if marker:
        lines.append("    M%d  'MARKER'  'INTEND'" % n)
    lines.append("RHS")
    lines += ["    rhs  r%d  %.6g" % (i, rng.uniform(1.0, 10.0)) for i in range(m)]
    lines.append("BOUNDS")
    lines += [" UP bnd  x%d  %d" % (j, 4) for j in range(n)]
    lines.append("ENDATA")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def run_child(side, path, reads, env, fresh=False):
    # Run beside the file, not in the source tree (whose package folder
    # would shadow the built one).
    out = subprocess.run([sys.executable, "-c", CHILD, side, path, str(reads), "1" if fresh else "0"],
                         capture_output=True, text=True,
                         env=env, timeout=600, cwd=os.path.dirname(path))
    if out.returncode != 0:
        raise SystemExit("%s failed on %s:\n%s" % (side, path, out.stderr))
    return json.loads(out.stdout.strip().splitlines()[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--reads", type=int, default=30)
    ap.add_argument("--models", default="afiro,exmip1,pack1,nw460,lp-30x30,mip-30x40,lp-300x300,mip-1000x1000")
    ap.add_argument("--samples", default="/usr/share/coin/Data/Sample", help="folder of the public sample models")
    ap.add_argument("--highspy-path", default="", help="folder to import highspy from (pip install --target)")
    ap.add_argument("--fresh", action="store_true",
                    help="each process writes the file's first bytes again just before its first read (a file "
                         "just written)")
    ap.add_argument("--callgrind", action="store_true",
                    help="count instructions under callgrind (one process per side and model) instead of timing")
    args = ap.parse_args()
    env = use_highspy_path(args.highspy_path)
    # The children run in another folder: the paths they import from are
    # made absolute.
    env["PYTHONPATH"] = os.pathsep.join(os.path.abspath(p) for p in env.get("PYTHONPATH", "").split(os.pathsep) if p)
    with open("/proc/loadavg") as f:
        print("load:", " ".join(f.read().split()[:3]))
    if args.callgrind:
        print("thousands of instructions (callgrind)")
        print("%-14s %8s | %9s %9s %6s | %9s %9s %6s" % (
            "model", "size", "ours 1st", "highs", "ratio", "ours", "highs", "ratio"))
    else:
        print("%-14s %8s | %9s %9s %6s | %9s %9s %6s | %9s %9s %6s" % (
            "model", "size", "ours cold", "highs", "ratio", "ours 1st", "highs", "ratio", "ours", "highs", "ratio"))
    with tempfile.TemporaryDirectory() as tmp:
        for k, name in enumerate(args.models.split(",")):
            path = os.path.join(tmp, name + ".mps")
            if "-" in name:
                kind, dims = name.split("-")
                m, n = (int(v) for v in dims.split("x"))
                write_mps(path, m, n, kind == "mip", seed=k)
            else:
                sample = os.path.join(args.samples, name + ".mps")
                if not os.path.isfile(sample):
                    print("%-14s (no sample %s)" % (name, sample))
                    continue
                shutil.copyfile(sample, path)
            if args.callgrind:
                counts = {side: count_child(side, path, args.reads, env) for side in ("ours", "highs")}
                cells = ["%9.1f %9.1f %6.2f" % (counts["ours"][k] / 1e3, counts["highs"][k] / 1e3,
                                                 counts["ours"][k] / counts["highs"][k]) for k in (0, 1)]
                print("%-14s %7.1fk | %s" % (name, os.path.getsize(path) / 1024, " | ".join(cells)))
                continue
            res = {"ours": [], "highs": []}
            for _ in range(args.repeat):
                for side in ("ours", "highs"):
                    res[side].append(run_child(side, path, args.reads, env, args.fresh))
            # Rows alike (a ranged row adds a column of ours, its slack).
            assert res["ours"][0]["shape"][0] == res["highs"][0]["shape"][0], (res["ours"][0], res["highs"][0])
            keys = ("cold", "first", "steady")
            med = {s: {key: statistics.median(r[key] for r in res[s]) for key in keys} for s in res}
            cells = []
            for key in keys:
                ours, highs = med["ours"][key] * 1e3, med["highs"][key] * 1e3
                cells.append("%7.*fms %7.*fms %6.2f" % (1 if key == "cold" else 3, ours, 1 if key == "cold" else 3,
                                                         highs, ours / highs))
            print("%-14s %7.1fk | %s" % (name, os.path.getsize(path) / 1024, " | ".join(cells)))


if __name__ == "__main__":
    main()
