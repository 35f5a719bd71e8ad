"""Reading a compressed model file that inflates to much more than it holds:
a small MPS model with 256 MiB of blanks (blank runs and blank lines) in
the middle, about 0.25 MiB compressed.

Run from the repository root with PYTHONPATH=<build>/stage
    python bench/bench_files_compressed.py [--mib 256]

The file is read in a process of its own; the table shows the wall time,
and the peak resident memory of that process over its size after start-up;
the read runs under a 1 MiB file size limit, so a copy of the inflated file
in the temporary folder fails it. Goal: the read succeeds and its memory
stays under 64 MiB whatever the inflated size, where a reader that inflates
the file first needs about five times the inflated size.
"""

import argparse
import gzip
import os
import subprocess
import sys
import tempfile
import time

MODEL_HEAD = b"NAME bomb\nROWS\n N obj\n G c\nCOLUMNS\n    x obj 1 c 1\n    y obj 2 c 1\nRHS\n    rhs c 1\n"
MODEL_TAIL = b"ENDATA\n"

CHILD = r"""
import os, resource, sys, time
import ruzadeze
base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.perf_counter()
m = ruzadeze.read(sys.argv[1])
wall = time.perf_counter() - start
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(m.NumVars, m.NumConstrs, wall, (peak - base) / 1024.0)
"""


def make(path, mib):
    with gzip.open(path, "wb", compresslevel=9) as f:
        f.write(MODEL_HEAD)
        chunk = (b" " * 4095 + b"\n") * 256  # 1 MiB of blank lines
        for _ in range(mib):
            f.write(chunk)
        f.write(MODEL_TAIL)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mib", type=int, default=256)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "bomb.mps.gz")
        make(path, args.mib)
        limit = "import resource\nresource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))\n"
        env = dict(os.environ)
        paths = env.get("PYTHONPATH", "").split(os.pathsep)
        env["PYTHONPATH"] = os.pathsep.join(os.path.abspath(p) for p in paths if p)
        r = subprocess.run(
            [sys.executable, "-c", limit + CHILD, path], capture_output=True, text=True, cwd=work, env=env
        )
        if r.returncode:
            sys.exit(r.stderr)
        nv, nc, wall, mem = r.stdout.split()
        print("compressed %.2f MiB, inflated %d MiB" % (os.path.getsize(path) / 1048576.0, args.mib))
        print("%-22s %10s %14s" % ("model", "wall s", "memory MiB"))
        print("%-22s %10.2f %14.1f" % ("%s vars, %s rows" % (nv, nc), float(wall), float(mem)))
        ok = float(mem) < 64
        print("goal met" if ok else "goal missed")


if __name__ == "__main__":
    main()
