"""Lines of the library's own MPS sections (general and nonlinear
constraints, SOS, quadratic rows, type comments) are kept until the model is
read: a small compressed file that inflates into huge comment lines or one
huge line there must not take much memory. Each file is read in a child
process, which reports the growth of its peak resident size."""

import gzip
import os
import subprocess
import sys
import textwrap

import pytest

from ruzadeze import ZTR
from ruzadeze._model import Model

TESTS = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MIB = 1 << 20
BULK = 48 * MIB
# The sanitizers keep freed memory in quarantine: peak sizes say nothing there.
SANITIZED = "asan" in os.environ.get("LD_PRELOAD", "")


@pytest.fixture(scope="module")
def base_text(tmp_path_factory):
    """An MPS text with a MAX constraint in a section of our own."""
    m = Model("g")
    m.Params.OutputFlag = 0
    x = m.addVar(ub=3, name="x")
    y = m.addVar(ub=5, name="y")
    r = m.addVar(ub=9, name="r")
    m.addGenConstrMax(r, [x, y], name="g")
    m.setObjective(r, ZTR.MAXIMIZE)
    path = tmp_path_factory.mktemp("base") / "g.mps"
    m.write(str(path))
    m.dispose()
    text = path.read_text()
    assert "ZTRGENERAL\n" in text
    return text


def _read_in_child(path):
    code = f"""
        from ruzadeze._model import Model
        from ruzadeze._exception import ZoltraError
        import ruzadeze
        Model().dispose()

        def status(key):  # KiB
            with open("/proc/self/status") as f:
                return next(int(ln.split()[1]) for ln in f if ln.startswith(key + ":"))

        # The peak is reset to the resident size of now.
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        before = status("VmRSS")
        try:
            with ruzadeze.read({str(path)!r}) as m:
                m.Params.OutputFlag = 0
                m.optimize()
                out = f"read {{m.NumGenConstrs}} {{m.ObjVal}}"
        except ZoltraError as e:
            out = e.message
        grown = status("VmHWM") - before
        print(grown // 1024)
        print(out)
        """
    env = dict(os.environ)
    paths = [os.path.abspath(p) for p in env.get("PYTHONPATH", "").split(os.pathsep) if p]
    env["PYTHONPATH"] = os.pathsep.join([TESTS] + paths)
    r = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=120, env=env, cwd=TESTS
    )
    assert r.returncode == 0, r.stderr
    grown, out = r.stdout.strip().split("\n", 1)
    return int(grown), out


def _comment_lines(n):
    line = "* " + "c" * 1022 + "\n"
    return line * (n // len(line))


@pytest.mark.parametrize(
    "inject, expect",
    [
        (lambda: _comment_lines(BULK), "read 1 5.0"),
        (lambda: "* " + "c" * BULK + "\n", "read 1 5.0"),
        (lambda: "   h MAX r 0 2" + " x" * (7 * MIB) + "\n", "Invalid ZTRGENERAL record on line {line}"),
        (lambda: "   h MAX r 0 2 x" + "y" * BULK + "\n", "line {line} is longer than 16777216 bytes"),
        (lambda: "*ZTRTYPES x" + "y" * BULK + "\n", "line {line} is longer than 16777216 bytes"),
    ],
    ids=["comment-lines", "one-comment-line", "many-words", "one-long-word", "long-type-comment"],
)
def test_huge_lines_in_our_sections_take_little_memory(tmp_path, base_text, inject, expect):
    head, tail = base_text.split("ZTRGENERAL\n")
    text = head + "ZTRGENERAL\n" + inject() + tail
    line = head.count("\n") + 2
    path = tmp_path / "big.mps.gz"
    path.write_bytes(gzip.compress(text.encode(), compresslevel=1))
    assert path.stat().st_size < 2 * MIB
    grown, out = _read_in_child(path)
    assert expect.format(line=line) in out
    if not SANITIZED:
        # At most a few times the longest line kept (16 MiB), not the text.
        assert grown < 48, f"peak grew by {grown} MiB"
