"""Model files read and written with every step checked: ranges keep both
sides, LP names come back as written, writers report files they cannot open
or fill, and a damaged, truncated or unreadable file is an error that says
why."""

import ctypes as C
import gzip
import os

import pytest

import ruzadeze
from ruzadeze import ZTR
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model
from support.solverlib import errmsg, lib, new_env

# min x + y  s.t.  250 <= x + y <= 300, written as a range of each row kind:
# L rows reach down by |R|, G rows up by |R|, E rows up (R > 0) or down (R < 0).
RANGE_MPS = """NAME r
ROWS
 N obj
 {kind} c
COLUMNS
    x obj 1 c 1
    y obj 1 c 1
RHS
    rhs c {rhs}
RANGES
    rng c {r}
ENDATA
"""
RANGE_CASES = [("L", 300, 50), ("G", 250, 50), ("E", 250, 50), ("E", 300, -50), ("L", 300, -50)]


def quiet_read(path):
    m = ruzadeze.read(str(path))
    m.Params.OutputFlag = 0
    return m


def range_file(tmp_path, kind, rhs, r):
    path = tmp_path / "range.mps"
    path.write_text(RANGE_MPS.format(kind=kind, rhs=rhs, r=r))
    return path


def facts(m):
    """What a user sees of the range model: its columns, the row, the optimum
    and dual, and the optimum after the right-hand side moves to 400."""
    m.optimize()
    c = m.getConstrs()[0]
    seen = ([v.VarName for v in m.getVars()], [(v.LB, v.UB) for v in m.getVars()],
            c.Sense, c.RHS, m.ObjVal, c.Pi)
    c.RHS = 400
    m.optimize()
    return seen + (m.ObjVal,)


@pytest.fixture
def added_range():
    with Model() as m:
        m.Params.OutputFlag = 0
        x, y = m.addVar(name="x"), m.addVar(name="y")
        m.addRange(x + y, 250, 300, name="c")
        m.setObjective(x + y)
        m.update()
        yield m


@pytest.mark.parametrize("kind, rhs, r", RANGE_CASES)
def test_range_from_mps_is_the_range_of_add_range(tmp_path, added_range, kind, rhs, r):
    m = quiet_read(range_file(tmp_path, kind, rhs, r))
    try:
        got = facts(m)
    finally:
        m.dispose()
    want = facts(added_range)
    assert got == want
    # Moving the right-hand side moves the whole band: 400 <= x + y <= 450.
    assert got[-1] == pytest.approx(400.0) and got[4] == pytest.approx(250.0)


@pytest.mark.parametrize("suffix", [".mps", ".lp", ".mps.gz", ".lp.gz"])
def test_range_survives_write_and_read(tmp_path, added_range, suffix):
    path = tmp_path / ("again" + suffix)
    added_range.write(str(path))
    back = quiet_read(path)
    try:
        assert (back.NumVars, back.NumConstrs) == (3, 1)
        assert facts(back)[2:] == facts(added_range)[2:]
    finally:
        back.dispose()


def test_range_without_slack_in_update_mode_0(tmp_path):
    # With update mode 0 addRange keeps a range as one row with both bounds
    # and no column; a range read from a file does the same.
    env = new_env(OutputFlag=0, UpdateMode=0)
    m = C.c_void_p()
    try:
        path = range_file(tmp_path, "L", 300, 50)
        assert lib.ZTRreadmodel(env, str(path).encode(), C.byref(m)) == 0, errmsg(env)
        n, obj = C.c_int(), C.c_double()
        assert lib.ZTRgetintattr(m, b"NumVars", C.byref(n)) == 0 and n.value == 2
        assert lib.ZTRoptimize(m) == 0
        assert lib.ZTRgetdblattr(m, b"ObjVal", C.byref(obj)) == 0 and obj.value == pytest.approx(250)
    finally:
        lib.ZTRfreemodel(m)
        lib.ZTRfreeenv(env)


@pytest.mark.parametrize("suffix", [".lp", ".mps"])
def test_range_of_update_mode_0_reads_back_as_added_range(tmp_path, added_range, suffix):
    # A range without a slack column reads back (in update mode 1) as
    # addRange adds one there; the LP format, which has no two-sided row,
    # writes it so.
    with Model() as m:
        m.Params.OutputFlag = 0
        m.Params.UpdateMode = 0
        x, y = m.addVar(name="x"), m.addVar(name="y")
        m.update()
        m.addRange(x + y, 250, 300, name="1")
        m.setObjective(x + y)
        m.update()
        assert (m.NumVars, m.NumConstrs) == (2, 1)
        m.write(str(tmp_path / ("zero" + suffix)))
    back = quiet_read(tmp_path / ("zero" + suffix))
    try:
        got = facts(back)
    finally:
        back.dispose()
    want = facts(added_range)
    assert got == want


# A range 2 <= x <= 5 (x in [-100, 100]) whose sense or right-hand side
# changes afterwards means in both update modes what it means with its slack
# column, x - s = rhs with s in [0, 3], read through every road.
RANGE_CHANGES = [None, ("RHS", 1.0), ("RHS", -3.0), ("Sense", "<"), ("Sense", ">")]


def range_reference(change, direction):
    """Optimum of direction * 10x over x - s (sense) rhs, by SciPy."""
    from scipy.optimize import linprog
    sense, rhs = "=", 2.0
    if change and change[0] == "RHS":
        rhs = change[1]
    elif change:
        sense = change[1]
    row = {"=": {"A_eq": [[1, -1]], "b_eq": [rhs]}, "<": {"A_ub": [[1, -1]], "b_ub": [rhs]},
           ">": {"A_ub": [[-1, 1]], "b_ub": [-rhs]}}[sense]
    res = linprog([10 * direction, 0], bounds=[(-100, 100), (0, 3)], **row)
    assert res.status == 0
    return res.fun


def range_roads(m, tmp_path):
    """The optimum of the model as solved, written and read back, and derived."""
    def solved(model):
        model.Params.OutputFlag = 0
        model.optimize()
        assert model.Status == ZTR.OPTIMAL
        assert model.MaxVio <= 1e-9
        return model.ObjVal

    got = {"solve": solved(m)}
    for suffix in (".lp", ".mps"):
        path = tmp_path / ("range" + suffix)
        m.write(str(path))
        back = quiet_read(path)
        got[suffix] = solved(back)
        back.dispose()
    for derive in ("presolve", "relax", "copy"):
        other = getattr(m, derive)()
        got[derive] = solved(other)
        other.dispose()
    return got


@pytest.mark.parametrize("mode", [0, 1])
@pytest.mark.parametrize("change", RANGE_CHANGES)
@pytest.mark.parametrize("direction", [1, -1], ids=["min", "max"])
def test_changed_range_has_one_meaning(tmp_path, mode, change, direction):
    with Model() as m:
        m.Params.OutputFlag = 0
        m.Params.UpdateMode = mode
        x = m.addVar(lb=-100, ub=100, name="x")
        m.update()
        c = m.addRange(x, 2, 5, name="r")
        m.setObjective(10 * direction * x)
        m.update()
        assert (c.Sense, c.RHS) == ("=", 2.0)
        if change:
            setattr(c, *change)
        m.update()
        want = range_reference(change, direction)
        assert range_roads(m, tmp_path) == pytest.approx(dict.fromkeys(
            ["solve", ".lp", ".mps", "presolve", "relax", "copy"], want))
        if c.Sense == "=":
            # Met with its slack column, the row has no slack of its own.
            assert c.Slack == pytest.approx(0.0, abs=1e-9)


# ---- LP names ------------------------------------------------------------------

# Names the LP format would read as something else: numbers and names that
# start like one, words of the format in any case, characters it splits at.
HOSTILE = ["010106", "1E22CAP", "1e5", ".5x", "inf", "Infinity", "info", "nan", "NaNa",
           "bounds", "End", "ST", "s.t.", "subject", "such", "free", "MIN", "semi", "Bin",
           "generals", "sos", "x;y", "a\\b", "p:q"]
# Names it takes back as they are (a repeated one once).
PLAIN = ["x", "e10", "E", "S1", "to", "that", "_7", "x.y", "a!b", "dup"]


@pytest.mark.parametrize("suffix", [".lp", ".lp.gz"])
def test_lp_round_trip_keeps_every_column(tmp_path, suffix):
    names = HOSTILE + PLAIN + ["dup"]
    with Model() as m:
        m.Params.OutputFlag = 0
        vs = [m.addVar(lb=-1 - i, ub=20 + i, name=n) for i, n in enumerate(names)]
        # Each variable gets its own weight so a merged or renumbered column shows.
        for i, v in enumerate(vs):
            m.addConstr(v + 0.5 * vs[(i + 1) % len(vs)] >= i % 3, name=names[-1 - i])
        m.setObjective(sum((i + 1) * v for i, v in enumerate(vs)))
        m.optimize()
        path = tmp_path / ("names" + suffix)
        m.write(str(path))
        back = quiet_read(path)
        try:
            back.optimize()
            assert (back.NumVars, back.NumConstrs) == (m.NumVars, m.NumConstrs)
            assert back.ObjVal == pytest.approx(m.ObjVal, rel=1e-12)
            got = [v.VarName for v in back.getVars()]
            assert len(set(got)) == len(got)
            # Same columns in the same order: the bounds tell them apart.
            assert [(v.LB, v.UB) for v in back.getVars()] == [(v.LB, v.UB) for v in vs]
            assert [back.getVarByName(n) is not None for n in PLAIN] == [True] * len(PLAIN)
            assert not any(back.getVarByName(n) for n in HOSTILE)
            assert back.getAttr("X", back.getVars()) == pytest.approx(m.getAttr("X", vs))
        finally:
            back.dispose()


def test_lp_keeps_row_labels_the_reader_takes(tmp_path):
    rows = ["1", "010106", "inf", "end", "free", "subject", "END", "12ab", "st"]
    with Model() as m:
        x = m.addVar(name="x")
        for i, n in enumerate(rows):
            m.addConstr(x >= i, name=n)
        m.update()
        m.write(str(tmp_path / "rows.lp"))
    back = quiet_read(tmp_path / "rows.lp")
    try:
        got = [c.ConstrName for c in back.getConstrs()]
        assert got[:6] == rows[:6] and got[6:] == ["_END", "_12ab", "st"]
        assert [c.RHS for c in back.getConstrs()] == list(range(len(rows)))
    finally:
        back.dispose()


def every_kind(m):
    """Unused, fixed, free, negative, semicontinuous, semi-integer, integer and
    binary columns, a row without bounds and an objective constant."""
    unused = m.addVar(name="unused")
    fixed = m.addVar(lb=2, ub=2, name="fixed")
    free = m.addVar(lb=-float("inf"), name="free_")
    neg = m.addVar(lb=-5, ub=-1, name="neg")
    sc = m.addVar(lb=1, ub=4, vtype=ZTR.SEMICONT, name="sc")
    si = m.addVar(lb=2, ub=6, vtype=ZTR.SEMIINT, name="si")
    n = m.addVar(lb=-3, ub=7, vtype=ZTR.INTEGER, name="n")
    b = m.addVar(ub=1, vtype=ZTR.BINARY, name="b")
    m.addConstr(free + n >= -2.5, name="link")
    m.addConstr(sc + si + b <= 3.5, name="cap")
    m.addConstr(fixed + neg + free <= float("inf"), name="loose")
    m.setObjective(free + 3 * fixed - neg - sc - si - 2 * b + 0.25 + 0 * unused)


def quadratic(m):
    """A quadratic objective with square and cross terms over free, fixed and
    bounded columns."""
    x = m.addVar(lb=-float("inf"), name="x")
    y = m.addVar(lb=-2, ub=3, name="y")
    z = m.addVar(lb=1.5, ub=1.5, name="z")
    m.addConstr(x + y + z >= 1, name="c")
    m.setObjective(x * x + 0.5 * x * y + 2 * y * y - 3 * x + z * z + 0.25)


@pytest.mark.parametrize("suffix", [".lp", ".mps"])
@pytest.mark.parametrize("build", [every_kind, quadratic])
def test_round_trip_keeps_every_kind_of_column(tmp_path, suffix, build):
    with Model() as m:
        m.Params.OutputFlag = 0
        build(m)
        m.optimize()
        path = tmp_path / ("kinds" + suffix)
        m.write(str(path))
        back = quiet_read(path)
        try:
            assert [v.VarName for v in back.getVars()] == [v.VarName for v in m.getVars()]
            for attr in ("VType", "LB", "UB", "Obj"):
                assert back.getAttr(attr, back.getVars()) == m.getAttr(attr, m.getVars())
            assert (back.NumConstrs, back.NumQNZs, back.ObjCon) == (m.NumConstrs, m.NumQNZs, m.ObjCon)
            back.optimize()
            assert back.ObjVal == pytest.approx(m.ObjVal, rel=1e-9)
        finally:
            back.dispose()


# ---- Writers -----------------------------------------------------------------


@pytest.fixture
def small():
    with Model() as m:
        m.Params.OutputFlag = 0
        x = [m.addVar(ub=5, name=f"x{i}") for i in range(3)]
        m.addConstr(x[0] + x[1] + x[2] >= 1, name="c")
        m.setObjective(x[0] - 2 * x[1] + x[2])
        m.optimize()
        yield m


WRITABLE = ["m.lp", "m.mps", "m.lp.gz", "m.mps.gz", "m.sol", "m.json", "m.mst", "m.prm", "m.bas"]


@pytest.mark.parametrize("name", WRITABLE)
def test_write_into_a_missing_folder_raises(small, tmp_path, name):
    path = tmp_path / "no" / "such" / name
    with pytest.raises(ZoltraError) as e:
        small.write(str(path))
    assert e.value.errno == ZTR.Error.FILE_WRITE
    assert str(path) in e.value.message and not path.exists()


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="no /dev/full")
@pytest.mark.parametrize("name", WRITABLE)
def test_write_to_a_full_disk_raises(small, tmp_path, name):
    path = tmp_path / name
    os.symlink("/dev/full", path)
    with pytest.raises(ZoltraError) as e:
        small.write(str(path))
    assert e.value.errno == ZTR.Error.FILE_WRITE
    assert e.value.message == f"Error writing file '{path}': No space left on device"


# ---- Readers -----------------------------------------------------------------


@pytest.fixture
def written(small, tmp_path):
    """The small model as .mps, .mps.gz and .lp.gz files."""
    for suffix in (".mps", ".mps.gz", ".lp.gz"):
        small.write(str(tmp_path / ("small" + suffix)))
    return tmp_path


def flip(data, at):
    data = bytearray(data)
    data[at] ^= 0x01
    return bytes(data)


DAMAGE = {
    "wrong checksum": lambda d: d[:-8] + bytes(b ^ 0xFF for b in d[-8:-4]) + d[-4:],
    "one byte flipped": lambda d: flip(d, len(d) // 2),
    "half of it": lambda d: d[: len(d) // 2],
    "cut before the trailer": lambda d: d[:-3],
}


@pytest.mark.parametrize("suffix", [".lp.gz", ".mps.gz"])
@pytest.mark.parametrize("damage", list(DAMAGE))
def test_damaged_compressed_file_is_an_error(written, suffix, damage):
    data = (written / ("small" + suffix)).read_bytes()
    bad = written / ("bad" + suffix)
    bad.write_bytes(DAMAGE[damage](data))
    with pytest.raises(ZoltraError) as e:
        ruzadeze.read(str(bad))
    assert e.value.errno == ZTR.Error.FILE_READ
    assert e.value.message.startswith(f"Error reading file '{bad}': ")


def test_compressed_file_not_named_so_is_checked_too(written):
    # The engine recognises compressed data by its content.
    data = (written / "small.mps.gz").read_bytes()
    (written / "plainname.mps").write_bytes(DAMAGE["half of it"](data))
    with pytest.raises(ZoltraError, match="ends early"):
        ruzadeze.read(str(written / "plainname.mps"))
    (written / "whole.mps").write_bytes(data)
    m = ruzadeze.read(str(written / "whole.mps"))
    assert m.NumVars == 3
    m.dispose()


@pytest.mark.parametrize("cut", ["after a column name", "inside RHS", "before ENDATA", "empty"])
def test_truncated_mps_is_an_error(written, cut):
    text = (written / "small.mps").read_text()
    cols = text.index("COLUMNS")
    at = {"after a column name": text.index("x2", cols) + 2,
          "inside RHS": text.index("RHS") + 8,
          "before ENDATA": text.index("ENDATA"),
          "empty": 0}[cut]
    bad = written / "cut.mps"
    bad.write_text(text[:at])
    with pytest.raises(ZoltraError) as e:
        ruzadeze.read(str(bad))
    assert e.value.errno == ZTR.Error.FILE_READ
    # The refusal names the line where the file ended (its last, or the first of an empty file).
    last = max(len(text[:at].splitlines()), 1)
    assert e.value.message == f"Unable to read model file '{bad}': line {last}: the file ends before its ENDATA line"


def test_mps_with_endata_but_no_newline_reads(written):
    text = (written / "small.mps").read_text().rstrip("\n") + "  \r"
    (written / "end.mps").write_text(text)
    m = quiet_read(written / "end.mps")
    m.optimize()
    assert (m.NumVars, m.ObjVal) == (3, pytest.approx(-10.0 + 0.0))
    m.dispose()


@pytest.mark.parametrize("name, text, reason", [
    ("bounds.mps", "NAME b\nROWS\n N obj\nCOLUMNS\n x obj 1\nBOUNDS\n XX BND x 3\nENDATA\n",
     "line 7: unknown bound type 'XX'"),
    ("cube.lp", "min\n obj: [ x ^ 3 ] / 2\nst\n c: x >= 1\nend\n", "line 2: only squares are quadratic terms"),
])
def test_unreadable_file_says_why(tmp_path, name, text, reason):
    path = tmp_path / name
    path.write_text(text)
    with pytest.raises(ZoltraError) as e:
        ruzadeze.read(str(path))
    assert e.value.errno == ZTR.Error.FILE_READ
    assert e.value.message.startswith(f"Unable to read model file '{path}': ")
    assert reason in e.value.message


def test_reason_names_the_users_file_not_a_copy(tmp_path):
    path = tmp_path / "cube.lp.gz"
    path.write_bytes(gzip.compress(b"min\n obj: [ x ^ 3 ] / 2\nst\n c: x >= 1\nend\n"))
    with pytest.raises(ZoltraError) as e:
        ruzadeze.read(str(path))
    assert e.value.message.startswith(f"Unable to read model file '{path}': line 2: ") and "ztrfile" not in e.value.message


@pytest.mark.parametrize("name, code", [
    ("folder.lp", ZTR.Error.FILE_READ),
    ("model.mps.bz2", ZTR.Error.NOT_SUPPORTED),
])
def test_unreadable_kinds(tmp_path, name, code):
    (tmp_path / "folder.lp").mkdir()
    (tmp_path / "model.mps.bz2").write_bytes(b"BZh9")
    with pytest.raises(ZoltraError) as e:
        ruzadeze.read(str(tmp_path / name))
    assert e.value.errno == code
