"""Reads that meet other work: threads making their first read together,
files rewritten while they are read, and the kinds of file the unknown-kind
errors offer, each of which is written and read as offered."""

import os
import re
import subprocess
import sys
import textwrap

import pytest

import ruzadeze
from ruzadeze import ZTR
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model

SMALL = "NAME s\nROWS\n N obj\n G c\nCOLUMNS\n    x obj 1 c 1\n    y obj 2 c 1\nRHS\n    rhs c 1\nENDATA\n"


def child_env():
    """The environment of a child Python that imports the package under
    test."""
    env = dict(os.environ)
    here = os.path.dirname(os.path.dirname(os.path.abspath(ruzadeze.__file__)))
    env["PYTHONPATH"] = os.pathsep.join([here] + [p for p in env.get("PYTHONPATH", "").split(os.pathsep) if p])
    return env


FIRST_READS = textwrap.dedent("""
    import sys, threading
    import ruzadeze
    path, n = sys.argv[1], int(sys.argv[2])
    start = threading.Barrier(n)
    errors = []
    def first_read():
        start.wait()
        try:
            ruzadeze.read(path).dispose()
        except Exception as e:
            errors.append(repr(e))
    threads = [threading.Thread(target=first_read) for _ in range(n)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    later = []
    for _ in range(3):
        try:
            m = ruzadeze.read(path)
            later.append(m.NumVars)
            m.dispose()
        except Exception as e:
            later.append(repr(e))
    print("RESULT", errors, later)
""")


@pytest.mark.parametrize("threads", [8, 16])
def test_first_reads_from_many_threads_at_once(tmp_path, threads):
    """Threads whose first read starts together, in a fresh process: every
    read, and every later one, reads the model."""
    path = tmp_path / "s.mps"
    path.write_text(SMALL)
    r = subprocess.run([sys.executable, "-c", FIRST_READS, str(path), str(threads)], env=child_env(),
                       cwd=str(tmp_path), capture_output=True, text=True, timeout=600)
    assert r.returncode == 0, r.stderr
    result = [line for line in r.stdout.splitlines() if line.startswith("RESULT")]
    assert result == ["RESULT [] [2, 2, 2]"], r.stdout + r.stderr


def big_model_text(n, cost):
    """An MPS file of `n` columns in 10 rows whose column x2 costs `cost`."""
    lines = ["NAME big", "ROWS", " N obj"] + [" L c%d" % i for i in range(10)] + ["COLUMNS"]
    for j in range(n):
        lines.append("    x%d obj %s c%d 1" % (j, cost if j == 2 else "1", j % 10))
    lines += ["RHS", "    rhs c0 1", "ENDATA", ""]
    return "\n".join(lines)


# Rewrites the file, once per line it is given ("<delay> <offset> <hex
# bytes>"), that long after the line came; answers "done" after each.
REWRITER = textwrap.dedent("""
    import os, sys, time
    path = sys.argv[1]
    for line in sys.stdin:
        delay, at, data = line.split()
        time.sleep(float(delay))
        fd = os.open(path, os.O_WRONLY)
        os.pwrite(fd, bytes.fromhex(data), int(at))
        os.close(fd)
        print("done", flush=True)
""")


@pytest.mark.long
@pytest.mark.parametrize("columns", [30000, 200000])
@pytest.mark.parametrize("suffix", [".mps", ".mps.gz"])
def test_file_rewritten_while_it_is_read_is_read_as_written_or_refused(tmp_path, suffix, columns):
    """Each read meets one rewrite by another process, early in the read
    (while the file is checked), of x2's cost -11 as the text "-1," (of the
    same size, which the check refuses): every read gives -11 or is
    refused; none gives -1 (which the engine, reading the file again after
    the check, once read). The larger file (over 4 MiB) is checked while the
    engine reads it, also just after it was written."""
    import gzip
    import time

    path = tmp_path / ("big" + suffix)
    good = big_model_text(columns, "-11").encode()
    bad = big_model_text(columns, "-1,").encode()
    if suffix.endswith(".gz"):
        # The same size both ways: stored, not compressed.
        good, bad = (gzip.compress(t, compresslevel=0, mtime=0) for t in (good, bad))
    assert len(good) == len(bad)
    at = next(k for k in range(len(good)) if good[k] != bad[k])
    path.write_bytes(good)
    began = time.monotonic()
    ruzadeze.read(str(path)).dispose()
    took = time.monotonic() - began
    writer = subprocess.Popen([sys.executable, "-c", REWRITER, str(path)], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    got = []
    try:
        for k in range(16):
            path.write_bytes(good)
            if k % 2:
                # A file changed a while ago is read in its place, from the
                # file checked; one just changed through a pipe.
                time.sleep(0.2)
            writer.stdin.write("%r %d %s\n" % (took * k / 40, at, bad[at:at + 8].hex()))
            writer.stdin.flush()
            try:
                m = ruzadeze.read(str(path))
            except ZoltraError as e:
                got.append("refused")
                assert e.errno == ZTR.Error.FILE_READ
            else:
                got.append(m.getVarByName("x2").Obj)
                m.dispose()
            assert writer.stdout.readline() == "done\n"
    finally:
        writer.stdin.close()
        writer.kill()
        writer.wait()
    assert set(got) <= {-11.0, "refused"}, got


def test_file_of_long_ago_is_read_as_written(tmp_path):
    """A file last changed long ago is read from its place, and as written."""
    path = tmp_path / "old.mps"
    path.write_text(big_model_text(1000, "-11"))
    os.utime(path, (1_000_000_000, 1_000_000_000))
    m = ruzadeze.read(str(path))
    try:
        assert m.getVarByName("x2").Obj == -11 and m.NumVars == 1000
    finally:
        m.dispose()


def offered_kinds(message):
    return re.findall(r"\.(\w+)", message.split("(", 1)[1].split(";")[0])


def test_kinds_the_unknown_kind_errors_offer_are_written_and_read(tmp_path):
    with Model() as m:
        m.Params.OutputFlag = 0
        x = m.addVar(name="x", ub=4)
        m.addConstr(x >= 1.5, name="c")
        m.setObjective(x)
        m.optimize()
        with pytest.raises(ZoltraError) as e:
            m.write(str(tmp_path / "x.attr"))
        assert e.value.errno == ZTR.Error.INVALID_ARGUMENT
        written = offered_kinds(e.value.message)
        assert "attr" not in written
        for kind in written:
            m.write(str(tmp_path / ("m." + kind)))
        with pytest.raises(ZoltraError) as e:
            m.read(str(tmp_path / "x.attr"))
        read = offered_kinds(e.value.message)
        assert "attr" not in read
        for kind in read:
            m.read(str(tmp_path / ("m." + kind)))
