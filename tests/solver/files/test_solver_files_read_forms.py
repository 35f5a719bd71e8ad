"""One model in each form a model file comes in: plain or gzip-compressed
(one member or several), with line ends, blank lines, a byte-order mark or
text after its end line, small or large, MPS or LP. Each reads as the same
model; files that cannot be read give the errors they always gave; and a
read makes no folder, pipe or node, and at most one thread (a large file is
checked beside the engine's read)."""

import gzip
import math
import os
import re
import shutil
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

import ruzadeze
from ruzadeze import ZTR
from ruzadeze._exception import ZoltraError

# The small MPS file's model (the small_mps fixture) as an LP file.
LP = """Minimize
 obj: x + 2 y + z
Subject To
 c1: x + y >= 1
 c2: y - z <= 3
Bounds
 y <= 5
 -1 <= z <= 1
General
 y
End
"""

# About 1.5 MiB of comment lines: more than a pipe holds.
PAD = "* a comment line in front of the model, padding it out\n" * 30000


def members(data, cuts):
    """`data` gzip-compressed in one member per piece between `cuts`, with
    an empty member among them."""
    bounds = [0, *cuts, len(data)]
    parts = [gzip.compress(data[a:b]) for a, b in zip(bounds, bounds[1:])]
    return b"".join(parts[:1] + [gzip.compress(b"")] + parts[1:])


# Each form's suffix and the function making its bytes from the small MPS
# file's text (the small_mps fixture); the LP forms hold the model above.
FORMS = {
    "plain": ("mps", lambda mps: mps.encode()),
    "gzip": ("mps.gz", lambda mps: gzip.compress(mps.encode())),
    # The members split lines, the first inside "COLUMNS".
    "gzip-members": ("mps.gz", lambda mps: members(mps.encode(), [mps.index("COLUMNS") + 3, mps.index("RHS") + 1])),
    "crlf-blank-lines": ("mps", lambda mps: mps.replace("\n", "\r\n\r\n  \t \r\n").encode()),
    "byte-order-mark": ("mps", lambda mps: b"\xef\xbb\xbf" + mps.encode()),
    "byte-order-mark-gzip": ("mps.gz", lambda mps: gzip.compress(b"\xef\xbb\xbf" + mps.encode())),
    "text-after-end": ("mps", lambda mps: (mps + "COLUMNS\n    w obj 1\n").encode()),
    "text-after-end-gzip": ("mps.gz", lambda mps: gzip.compress((mps + "not a line of the model\n").encode())),
    "large": ("mps", lambda mps: (PAD + mps).encode()),
    "large-gzip": ("mps.gz", lambda mps: gzip.compress((PAD + mps).encode())),
    "large-byte-order-mark": ("mps", lambda mps: b"\xef\xbb\xbf" + (PAD + mps).encode()),
    "large-text-after-end": ("mps", lambda mps: (PAD + mps + "COLUMNS\n    w obj 1\n").encode()),
    "lp": ("lp", lambda mps: LP.encode()),
    "lp-gzip": ("lp.gz", lambda mps: gzip.compress(LP.encode())),
    "lp-text-after-end": ("lp", lambda mps: (LP + "Subject To\n c3: x >= 7\n").encode()),
    "lp-large": ("lp", lambda mps: (PAD.replace("*", "\\") + LP).encode()),
}


def age(path):
    """Waits until the file's last change is older than the step of the
    clock that stamps it, so that a large file is read in its place (and
    checked beside the engine's read) rather than passed on."""
    while time.time() - os.stat(path).st_ctime < 0.1:
        time.sleep(0.05)


# Every form as just written, and the large ones also as written a while ago.
@pytest.mark.parametrize("form,aged", [(f, False) for f in FORMS] + [(f, True) for f in FORMS if "large" in f])
def test_every_form_reads_as_the_same_model(tmp_path, small_mps, form, aged):
    suffix, make = FORMS[form]
    path = tmp_path / ("model." + suffix)
    path.write_bytes(make(small_mps))
    if aged:
        age(path)
    with ruzadeze.read(str(path)) as m:
        m.update()
        xs = m.getVars()
        assert [v.VarName for v in xs] == ["x", "y", "z"]
        assert [c.ConstrName for c in m.getConstrs()] == ["c1", "c2"]
        np.testing.assert_array_equal(m.getA().toarray(), [[1, 1, 0], [0, 1, -1]])
        assert m.getAttr("Sense", m.getConstrs()) == [">", "<"]
        assert m.getAttr("RHS", m.getConstrs()) == [1, 3]
        assert m.getAttr("Obj", xs) == [1, 2, 1]
        assert m.getAttr("LB", xs) == [0, 0, -1]
        assert m.getAttr("UB", xs) == [math.inf, 5, 1]
        assert m.getAttr("VType", xs) == ["C", "I", "C"]
        assert m.ModelSense == ZTR.MINIMIZE


def _cut(data):
    return data[: len(data) * 2 // 3]


# Each file's bytes made from the small MPS file's text (None: no file) and
# the error it gives.
BAD = {
    "missing": (None, "Unable to open file '{p}' for reading: No such file or directory"),
    "folder": ("folder", "Unable to open file '{p}' for reading: Is a directory"),
    "cut-gzip": (lambda mps: _cut(gzip.compress(mps.encode())), "Error reading file '{p}': the compressed data ends early"),
    "cut-large-gzip": (
        lambda mps: _cut(gzip.compress((PAD + mps).encode())),
        "Error reading file '{p}': the compressed data ends early",
    ),
    "bytes-after-gzip": (lambda mps: gzip.compress(mps.encode()) + b"more", "Error reading file '{p}': bytes follow the compressed data"),
    "damaged-gzip": (
        lambda mps: gzip.compress(mps.encode())[:20] + b"\xff" * 40 + gzip.compress(mps.encode())[60:],
        "Error reading file '{p}': ",
    ),
    "empty-gzip": (lambda mps: gzip.compress(b""),
                   "Unable to read model file '{p}': line 1: the file ends before its ENDATA line"),
    "no-end-line": (lambda mps: mps.replace("ENDATA\n", "").encode(),
                    "Unable to read model file '{p}': line 18: the file ends before its ENDATA line"),
    "nul-in-gzip": (
        lambda mps: gzip.compress(mps.replace("RHS\n", "R\0HS\n").encode()),
        "Unable to read model file '{p}': line 13 holds a NUL byte",
    ),
    "bad-line-in-large-file": (
        lambda mps: (PAD + mps.replace("    z obj 1", "    z obj one")).encode(),
        "Unable to read model file '{p}': line 30012: ",
    ),
    # The engine's reader fails at the line too (a bound type it does not
    # know): the line check names it all the same.
    "bad-bound-in-large-file": (
        lambda mps: (PAD + mps.replace("BOUNDS\n", "BOUNDS\n XX BND z 1\n")).encode(),
        "Unable to read model file '{p}': line 30016: ",
    ),
}


@pytest.mark.parametrize("case,aged", [(c, False) for c in BAD] + [(c, True) for c in BAD if "large" in c])
def test_unreadable_files_give_their_errors(tmp_path, small_mps, case, aged):
    data, text = BAD[case]
    if callable(data):
        data = data(small_mps)
    path = tmp_path / "model.mps.gz" if case.endswith("gzip") else tmp_path / "model.mps"
    if data == "folder":
        path.mkdir()
    elif data is not None:
        path.write_bytes(data)
        if aged:
            age(path)
    with pytest.raises(ZoltraError) as e:
        ruzadeze.read(str(path))
    assert e.value.errno == ZTR.Error.FILE_READ
    assert e.value.message.startswith(text.format(p=path)), e.value.message


FORMS_TRACED = ["plain", "gzip", "gzip-members", "large", "large-gzip", "lp"]


@pytest.mark.skipif(shutil.which("strace") is None, reason="needs strace")
def test_a_read_makes_no_folder_pipe_or_node(tmp_path, small_mps):
    paths = []
    for form in FORMS_TRACED:
        suffix, make = FORMS[form]
        data = make(small_mps)
        paths.append(str(tmp_path / (form + "." + suffix)))
        with open(paths[-1], "wb") as f:
            f.write(data)
    code = textwrap.dedent(f"""
        import os
        import ruzadeze
        ruzadeze.read({paths[0]!r}).dispose()  # the package's modules loaded
        os.write(1, b"reads begin\\n")
        for path in {paths!r}:
            m = ruzadeze.read(path)
            os.write(1, b"%d %d\\n" % (m.NumVars, m.NumConstrs))
            m.dispose()
        os.write(1, b"reads end\\n")
    """)
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    trace = tmp_path / "trace"
    calls = "mkdir,mkdirat,mknod,mknodat,pipe,pipe2,clone,clone3,fork,vfork,write"
    r = subprocess.run(["strace", "-f", "-qq", "-e", "trace=" + calls, "-o", str(trace), sys.executable, "-c", code],
                       capture_output=True, text=True, timeout=120, env=env, cwd=str(tmp_path))
    if r.returncode != 0 and "ptrace" in r.stderr:
        pytest.skip("tracing is not permitted here")
    assert r.returncode == 0, r.stderr
    assert r.stdout.split("\n")[1:-2] == ["3 2"] * len(paths)
    lines = trace.read_text().splitlines()
    begin = next(k for k, ln in enumerate(lines) if "reads begin" in ln)
    end = next(k for k, ln in enumerate(lines) if "reads end" in ln)
    # What each read made, told apart by the line written to standard output
    # after it. The sanitizer runtime probes whether memory is readable by
    # writing it (16 bytes) into a pipe of its own (its type checks do so on
    # every dynamic cast, in any thread): such a pipe and its write are its.
    made = [[]]
    for ln in lines[begin + 1:end]:
        pid, call = ln.split(None, 1)
        pipe = re.match(r"(?:pipe2?\(|<\.\.\. pipe2? resumed>)\[\d+, (\d+)\]", call)
        probe = re.match(r"write\((\d+), .*, 16[) ]", call)
        if call.startswith("write(1, "):
            made.append([])
        elif pipe:
            made[-1].append(("pipe", pid, pipe[1]))
        elif probe and "ASAN_OPTIONS" in os.environ:
            made = [[c for c in calls if c != ("pipe", pid, probe[1])] for calls in made]
        elif not call.startswith(("write(", "pipe(", "pipe2(", "<...")):
            made[-1].append(call.split("(", 1)[0])
    assert len(made) == len(paths) + 1 and made[-1] == []
    for form, calls in zip(FORMS_TRACED, made):
        # A large file may be checked by a thread beside the engine's read.
        assert calls in ([], ["clone3"], ["clone"]) if form.startswith("large") else calls == [], (form, calls)
