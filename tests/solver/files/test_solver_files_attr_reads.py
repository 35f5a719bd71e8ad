"""Attribute and parameter files read from odd places: a device that never
ends, a folder, a line without end; and parameter texts that hold what the
reader would otherwise cut (a comment sign, blanks at either end)."""

import os
import subprocess
import sys
import textwrap

import pytest

from ruzadeze import ZTR
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model

TESTS = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
KINDS = ["mst", "prm", "sol", "hnt", "ord", "bas"]


def _read_in_child(path):
    """Reads `path` into a small model in a child process, which a reader
    that never ends cannot take the test run down with."""
    code = f"""
        from ruzadeze._model import Model
        from ruzadeze._exception import ZoltraError
        m = Model()
        m.Params.OutputFlag = 0
        m.addVar(name="x")
        m.update()
        try:
            m.read({str(path)!r})
        except ZoltraError as e:
            print(e.errno, e.message)
        else:
            print("read")
        """
    env = dict(os.environ)
    paths = [os.path.abspath(p) for p in env.get("PYTHONPATH", "").split(os.pathsep) if p]
    env["PYTHONPATH"] = os.pathsep.join([TESTS] + paths)
    r = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=30, env=env, cwd=TESTS
    )
    assert r.returncode == 0, r.stderr
    return r.stdout.strip()


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize(
    "make, reason",
    [
        (lambda p: p.symlink_to("/dev/zero"), "Line 1 of '{p}' holds a NUL byte"),
        (lambda p: p.mkdir(), "Unable to open file '{p}' for reading: Is a directory"),
        (
            lambda p: p.write_bytes(b"x " + b"1" * (2 << 20) + b"\n"),
            "Line 1 of '{p}' is longer than 1048576 bytes",
        ),
    ],
    ids=["dev-zero", "folder", "long-line"],
)
def test_odd_attribute_files_are_refused_at_once(tmp_path, kind, make, reason):
    p = tmp_path / ("x." + kind)
    make(p)
    assert _read_in_child(p) == f"{ZTR.Error.FILE_READ} {reason.format(p=p)}"


@pytest.mark.parametrize(
    "value",
    ["run#1.log", "  padded  ", '"quoted"', 'a "b" \\c', "#", " "],
    ids=["hash", "blanks", "quotes", "escapes", "only-hash", "one-blank"],
)
def test_parameter_texts_come_back_whole(tmp_path, value):
    m = Model()
    m.Params.OutputFlag = 0
    m.Params.ResultFile = value
    p = tmp_path / "p.prm"
    m.write(str(p))
    m.Params.ResultFile = ""
    m.read(str(p))
    assert m.Params.ResultFile == value
    m.dispose()


def test_plain_parameter_texts_stay_unquoted(tmp_path):
    m = Model()
    m.Params.OutputFlag = 0
    m.Params.ResultFile = "run.sol"
    p = tmp_path / "p.prm"
    m.write(str(p))
    assert "ResultFile run.sol\n" in p.read_text()
    # Older files: a comment after a value, a name glued to its comment.
    p.write_text("ResultFile plain.sol  # a comment\nMIPGap 0.5#half\n")
    m.read(str(p))
    assert (m.Params.ResultFile, m.Params.MIPGap) == ("plain.sol", 0.5)
    p.write_text('ResultFile "open\n')
    with pytest.raises(ZoltraError, match="Invalid quoted value for parameter ResultFile on line 1"):
        m.read(str(p))
    m.dispose()


@pytest.mark.parametrize("kind, attr", [("mst", "Start"), ("sol", "Start"), ("hnt", "VarHintVal")])
@pytest.mark.parametrize("line", ["y 2junk", "y 3,5", "y 2 1 7", "y", "y nan", "y 0x"])
def test_start_solution_and_hint_lines_read_alike(tmp_path, kind, attr, line):
    # One rule for every file of values: a name and a number that is the
    # whole word (a hint may add its priority); anything else is refused
    # with its line, and nothing of the file is applied.
    path = tmp_path / ("v." + kind)
    with Model() as m:
        x = m.addVar(name="x")
        m.addVar(name="y")
        m.update()
        path.write_text("# values\nx 1.5  # a comment\n")
        m.read(str(path))
        m.update()
        assert getattr(x, attr) == 1.5
        path.write_text("x 2.5\n" + line + "\n")
        with pytest.raises(ZoltraError) as e:
            m.read(str(path))
        assert e.value.errno == ZTR.Error.FILE_READ and f"line 2 of '{path}'" in e.value.message
        m.update()
        assert getattr(x, attr) == 1.5


@pytest.mark.parametrize("updated", [False, True], ids=["never-updated", "added-since-update"])
def test_values_read_before_the_update_land_on_the_columns_added(tmp_path, updated):
    # Columns and rows added since the last update (or in a model never
    # updated) are found by the names they will have after it: their own,
    # C<j> for one without a name, RgSlack<i> for a range's slack column.
    files = {
        "mst": "x 1.5\ny 2.5\nC2 3.5\nRgSlack0 0.5\n",
        "hnt": "y 4 2\nC2 -1\n",
        "ord": "y 7\n",
        "bas": "NAME\n UL y\n XU x r\nENDATA\n",
    }
    with Model() as m:
        m.Params.OutputFlag = 0
        x = m.addVar(name="x")
        if updated:
            m.update()
        y = m.addVar(ub=5, name="y")
        z = m.addVar(lb=-9)
        r = m.addRange(x + y, 1, 3, name="r")
        for kind, body in files.items():
            path = tmp_path / ("v." + kind)
            path.write_text(body)
            m.read(str(path))
        m.update()
        slack = m.getVarByName("RgSlack0")
        assert [v.Start for v in (x, y, z, slack)] == [1.5, 2.5, 3.5, 0.5]
        assert [(v.VarHintVal, v.VarHintPri) for v in (y, z)] == [(4.0, 2), (-1.0, 0)]
        assert [v.BranchPriority for v in (x, y, z)] == [0, 7, 0]
        assert [v.VBasis for v in (x, y, z)] == [ZTR.BASIC, ZTR.NONBASIC_UPPER, ZTR.NONBASIC_LOWER]
        assert r.CBasis == ZTR.NONBASIC_LOWER
