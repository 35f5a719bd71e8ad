"""Model files from elsewhere and writes that fail: a reader always comes
back (no loop on odd lines, no second opening of a pipe), a compressed file
is read as a stream, a cut LP file is refused, and a failed write leaves the
file that was there as it was."""

import gzip
import os
import shutil
import stat
import subprocess
import sys
import textwrap

import pytest

import ruzadeze
from ruzadeze import ZTR
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model
from support.modelfiles import read_files

TESTS = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

def small_model():
    m = Model()
    m.Params.OutputFlag = 0
    x = m.addVar(name="x")
    y = m.addVar(vtype="I", ub=5, name="y")
    z = m.addVar(lb=-1, ub=1, name="z")
    m.addConstr(x + y >= 1, name="c1")
    m.addConstr(y - z <= 3, name="c2")
    m.setObjective(x + 2 * y + z)
    m.update()
    return m


# ---- Readers always come back ------------------------------------------------

# Each odd line follows an empty line inside a section: the engine's
# fixed-format reader, which the free-format reader hands such files to,
# used to loop forever there.
ODD_MPS = {
    "columns": "COLUMNS\n\nXYZ\nENDATA\n",
    "rows": "NAME t\nROWS\n N obj\n\n L c 1 2\nCOLUMNS\n x obj 1\nENDATA\n",
    "blank-names": "NAME t\nROWS\n N obj\n L c d\n\nCOLUMNS\n    x obj 1 c 1\nRHS\n\n    rhs c 1\nENDATA\n",
}


def test_odd_mps_lines_never_hang(tmp_path, small_mps):
    paths = []
    crlf = small_mps.replace("\n", "\r\n").replace("COLUMNS\r\n", "COLUMNS\r\n\r\n  \r\nABC\r\n")
    for name, text in [*ODD_MPS.items(), ("crlf", crlf)]:
        p = tmp_path / (name + ".mps")
        p.write_text(text)
        paths.append(str(p))
    got = read_files(paths, str(tmp_path), per_file=20)
    assert all(got[p][0] in ("ok", "error") for p in paths), got


def test_blank_lines_anywhere_leave_the_model_as_it_was(tmp_path, small_mps):
    plain = tmp_path / "plain.mps"
    plain.write_text(small_mps)
    blank = tmp_path / "blank.mps"
    blank.write_text(small_mps.replace("\n", "\n\n   \n"))
    got = read_files([str(plain), str(blank)], str(tmp_path), per_file=20)
    assert got[str(plain)][0] == "ok"
    assert got[str(blank)] == got[str(plain)]


def test_nul_byte_is_refused_with_its_line(tmp_path, small_mps):
    p = tmp_path / "nul.mps"
    p.write_bytes(small_mps.replace("    z obj 1", "    z o\0bj 1").encode())
    with pytest.raises(ZoltraError, match="line 12 holds a NUL byte"):
        ruzadeze.read(str(p))


# ---- Compressed files ----------------------------------------------------------


def _child(code, *, fsize=None, timeout=60):
    """Runs `code` in a child process, with the file size limit `fsize`
    (writes beyond it fail instead of stopping the process)."""
    pre = "import resource, signal\nsignal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
    if fsize is not None:
        pre += "resource.setrlimit(resource.RLIMIT_FSIZE, (%d, %d))\n" % (fsize, fsize)
    env = dict(os.environ)
    paths = [os.path.abspath(p) for p in env.get("PYTHONPATH", "").split(os.pathsep) if p]
    env["PYTHONPATH"] = os.pathsep.join([TESTS] + paths)
    return subprocess.run(
        [sys.executable, "-c", pre + textwrap.dedent(code)],
        capture_output=True,
        text=True,
        timeout=timeout,
        env=env,
        cwd=TESTS,
    )


def test_compressed_file_is_read_without_a_scratch_copy(tmp_path, small_mps):
    # 32 MiB of blank lines before ENDATA: a scratch copy of the inflated
    # file no longer fits under a 1 MiB file size limit; the stream does.
    p = tmp_path / "blanks.mps.gz"
    head, tail = small_mps.split("ENDATA")
    with gzip.open(p, "wb", compresslevel=9) as f:
        f.write(head.encode())
        line = b" " * 1023 + b"\n"
        f.write(line * (32 * 1024))
        f.write(b"ENDATA\n")
    assert p.stat().st_size < 1 << 20
    r = _child(
        f"""
        import ruzadeze
        m = ruzadeze.read({str(p)!r})
        print(m.NumVars, m.NumConstrs, m.NumIntVars)
        """,
        fsize=1 << 20,
    )
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["3", "2", "1"]


@pytest.mark.parametrize("keep", [0.1, 0.5, 0.9, 0.99])
def test_cut_compressed_file_is_refused(tmp_path, small_mps, keep):
    data = gzip.compress(small_mps.encode())
    p = tmp_path / "cut.mps.gz"
    p.write_bytes(data[: int(len(data) * keep)])
    with pytest.raises(ZoltraError) as e:
        ruzadeze.read(str(p))
    assert e.value.errno == ZTR.Error.FILE_READ
    assert str(p) in str(e.value)


# ---- Named pipes ---------------------------------------------------------------


@pytest.mark.parametrize("suffix", [".mps", ".lp", ".mps.gz"])
def test_named_pipe_is_read_once(tmp_path, suffix):
    src = tmp_path / ("model" + suffix)
    small_model().write(str(src))
    fifo = tmp_path / ("pipe" + suffix)
    os.mkfifo(fifo)
    # A writer that writes the file once into the pipe and goes.
    writer = subprocess.Popen(["sh", "-c", f"cat '{src}' > '{fifo}'"])
    try:
        r = _child(
            f"""
            import ruzadeze
            m = ruzadeze.read({str(fifo)!r})
            m.Params.OutputFlag = 0
            m.optimize()
            print(m.NumVars, m.NumConstrs, m.ObjVal)
            """,
            timeout=30,
        )
    finally:
        writer.kill()
        writer.wait()
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["3", "2", "0.0"]


@pytest.mark.skipif(shutil.which("strace") is None, reason="needs strace")
@pytest.mark.parametrize("suffix,pad", [(".mps", 0), (".lp", 0), (".mps.gz", 0), (".mps", 1 << 20)])
def test_read_never_sleeps(tmp_path, suffix, pad):
    # A file is checked through and then read by the engine, small or
    # large (`pad` bytes of comment lines in front), plain or compressed:
    # nothing waits in sleeps of a set length.
    src = tmp_path / ("model" + suffix)
    small_model().write(str(src))
    if pad:
        src.write_text(("* padding line\n" * (pad // 15)) + src.read_text())
    code = textwrap.dedent(f"""
        import ruzadeze
        for _ in range(3):
            m = ruzadeze.read({str(src)!r})
            print(m.NumVars, m.NumConstrs)
            m.dispose()
    """)
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    # The leak check cannot run in a traced process (the sanitized run's
    # runtime stops there with an error of its own); the rest of the
    # sanitizers' checks still run.
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    trace = tmp_path / "trace"
    r = subprocess.run(["strace", "-f", "-qq", "-e", "trace=nanosleep,clock_nanosleep", "-o", str(trace),
                        sys.executable, "-c", code], capture_output=True, text=True, timeout=120, env=env,
                       cwd=str(tmp_path))
    if r.returncode != 0 and "ptrace" in r.stderr:
        pytest.skip("tracing is not permitted here")
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["3", "2"] * 3
    assert "sleep" not in trace.read_text()


# ---- Cut LP files --------------------------------------------------------------


def test_every_cut_of_an_lp_file_is_refused(tmp_path):
    src = tmp_path / "whole.lp"
    small_model().write(str(src))
    text = src.read_bytes()
    end = text.rstrip().lower().rfind(b"end")
    assert end > 0
    cut = tmp_path / "cut.lp"
    loaded = []
    for n in range(len(text) + 1):
        cut.write_bytes(text[:n])
        try:
            ruzadeze.read(str(cut)).dispose()
        except ZoltraError as e:
            assert e.errno == ZTR.Error.FILE_READ
        else:
            loaded.append(n)
    # Only the file with its whole End line loads.
    assert loaded == list(range(end + 3, len(text) + 1))


# ---- Failed writes -------------------------------------------------------------

WRITE_SUFFIXES = [".lp", ".mps", ".lp.gz", ".mps.gz", ".mst", ".sol", ".json", ".prm"]


@pytest.mark.parametrize("suffix", WRITE_SUFFIXES)
def test_failed_write_leaves_the_old_file(tmp_path, suffix):
    target = tmp_path / ("m" + suffix)
    old = b"the file that was there\n"
    target.write_bytes(old)
    os.chmod(target, 0o640)
    # Under a 4 KiB file size limit, a model of 3,000 columns cannot be
    # written (nor parameters under 8 bytes): the error must come back, and
    # the old file stay as it was.
    r = _child(
        f"""
        import ruzadeze
        from ruzadeze._model import Model
        from ruzadeze._exception import ZoltraError
        m = Model()
        m.Params.OutputFlag = 0
        x = list(m.addVars(3000, name="a_long_column_name").values())
        e = x[0] + x[1]
        for v in x[2:]:
            e += v
        m.addConstr(e >= 1, name="c")
        m.setObjective(e)
        for v in x:
            v.Start = 1.0
        m.optimize()
        try:
            m.write({str(target)!r})
        except ZoltraError as e:
            print("refused", e.errno)
        else:
            print("written")
        """,
        fsize=8 if suffix == ".prm" else 4096,
    )
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["refused", str(ZTR.Error.FILE_WRITE)]
    assert target.read_bytes() == old
    assert stat.S_IMODE(target.stat().st_mode) == 0o640
    assert sorted(os.listdir(tmp_path)) == [target.name]


@pytest.mark.parametrize("suffix", [".lp", ".mps.gz", ".mst", ".prm"])
def test_write_replaces_the_file_and_keeps_its_mode(tmp_path, suffix):
    m = small_model()
    m.optimize()
    target = tmp_path / ("m" + suffix)
    target.write_bytes(b"old\n" * 10000)
    os.chmod(target, 0o604)
    m.write(str(target))
    assert stat.S_IMODE(target.stat().st_mode) == 0o604
    assert b"old" not in (gzip.decompress(target.read_bytes()) if suffix.endswith(".gz") else target.read_bytes())
    # A new file gets the mode the umask gives.
    mask = os.umask(0o022)
    os.umask(mask)
    fresh = tmp_path / ("fresh" + suffix)
    m.write(str(fresh))
    assert stat.S_IMODE(fresh.stat().st_mode) == 0o666 & ~mask
    assert sorted(os.listdir(tmp_path)) == sorted([target.name, fresh.name])


def test_write_through_a_link_replaces_the_linked_file(tmp_path):
    real = tmp_path / "real.lp"
    real.write_text("old\n")
    link = tmp_path / "link.lp"
    link.symlink_to(real)
    small_model().write(str(link))
    assert link.is_symlink()
    assert "c1:" in real.read_text()
