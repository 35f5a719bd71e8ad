"""Model file text read strictly: a value that is no number (NaN, a
numeric prefix with more after it), an objective sense that is none, and
LP text the engine would read as something else are refused with their
line; nothing after the end line counts; a byte-order mark is skipped;
bytes after the compressed data are refused; a standard MPS SOS section
is read; an LP column named like a word of the general constraint lines
reads back."""

import gzip

import pytest

import ruzadeze
from ruzadeze import ZTR
from support.modelfiles import refused
from ruzadeze._model import Model

# max 2 x + 3 y + [x^2 - ...] s.t. x + y <= 4, x <= 3 (one NaN slot each).
MPS = """NAME m
OBJSENSE
    MAX
ROWS
 N  obj
 L  c
COLUMNS
    x obj {cost}
    x c {coef}
    y obj 3
    y c 1
RHS
    rhs c {rhs}
BOUNDS
 UP bnd x {ub}
 UP bnd y 10
QUADOBJ
    x x {q}
ENDATA
"""
LP = """\\ a model
maximize
 obj: {cost} x + 3 y + [ {q} x ^2 ] / 2
subject to
 c: {coef} x + y <= {rhs}
bounds
 x <= {ub}
 y <= 10
end
"""
GOOD = {"cost": "2", "coef": "1", "rhs": "4", "ub": "3", "q": "-1"}
# The line of each slot in MPS and LP.
LINES = {"mps": {"cost": 8, "coef": 9, "rhs": 13, "ub": 15, "q": 18},
         "lp": {"cost": 3, "coef": 5, "rhs": 5, "ub": 7, "q": 3}}
# The model's optimum: max 2x + 3y - x^2/2, x + y <= 4 -> x = 0, y = 4.
OPTIMUM = 12.0


def write(tmp_path, kind, text, name="m"):
    path = tmp_path / ("%s.%s" % (name, kind))
    path.write_bytes(text if isinstance(text, bytes) else text.encode())
    return str(path)


def model_text(kind, **slots):
    return (MPS if kind == "mps" else LP).format(**{**GOOD, **slots})


def optimum(path):
    m = ruzadeze.read(path)
    try:
        m.Params.OutputFlag = 0
        m.optimize()
        return m.ModelSense, m.ObjVal
    finally:
        m.dispose()


@pytest.mark.parametrize("kind", ["mps", "lp"])
def test_good_model_reads(tmp_path, kind):
    assert optimum(write(tmp_path, kind, model_text(kind))) == (ZTR.MAXIMIZE, pytest.approx(OPTIMUM))


@pytest.mark.parametrize("kind", ["mps", "lp"])
@pytest.mark.parametrize("slot", list(GOOD))
@pytest.mark.parametrize("nan", ["nan", "NaN", "-nan"])
def test_nan_is_refused_with_its_line(tmp_path, kind, slot, nan):
    path = write(tmp_path, kind, model_text(kind, **{slot: nan}))
    msg = refused(path)
    assert msg == "Unable to read model file '%s': line %d: Invalid value: NaN" % (path, LINES[kind][slot])


@pytest.mark.parametrize("slot", list(GOOD))
@pytest.mark.parametrize("value", ["2,5", "2junk", "2d3", "0x", "1e"])
def test_mps_value_with_a_numeric_prefix_is_refused(tmp_path, slot, value):
    path = write(tmp_path, "mps", model_text("mps", **{slot: value}))
    assert refused(path) == "Unable to read model file '%s': line %d: invalid number '%s'" % (
        path, LINES["mps"][slot], value)


@pytest.mark.parametrize("slot", ["cost", "coef", "rhs", "ub", "q"])
@pytest.mark.parametrize("value", ["+1.5", "2.", ".5", "-.25e+1", "1E1", "0012", "3e-0"])
def test_mps_values_in_every_decimal_form_read_as_written(tmp_path, slot, value):
    path = write(tmp_path, "mps", model_text("mps", **{slot: value}))
    with ruzadeze.read(path) as m:
        x, c = m.getVarByName("x"), m.getConstrByName("c")
        got = {"cost": x.Obj, "coef": m.getCoeff(c, x), "rhs": c.RHS, "ub": x.UB}
        if slot == "q":
            got["q"] = 2 * m.getObjective().getCoeff(0)
    assert got[slot] == float(value)


@pytest.mark.parametrize("text, line", [
    (MPS.replace("OBJSENSE\n    MAX", "OBJSENSE\n    SIDEWAYS"), 3),
    (MPS.replace("OBJSENSE\n    MAX", "OBJSENSE SIDEWAYS\n*"), 2),
    (MPS.replace("OBJSENSE\n    MAX", "OBJSENSE\n    MAX MIN"), 3),
])
def test_mps_objective_sense_that_is_none_is_refused(tmp_path, text, line):
    path = write(tmp_path, "mps", text.format(**GOOD))
    assert refused(path).startswith("Unable to read model file '%s': line %d: invalid objective sense" % (path, line))


@pytest.mark.parametrize("sense", ["OBJSENSE\n    MAX", "OBJSENSE MAX\n*", "OBJSENSE\n  maximize"])
def test_mps_objective_senses_read(tmp_path, sense):
    path = write(tmp_path, "mps", MPS.replace("OBJSENSE\n    MAX", sense).format(**GOOD))
    assert optimum(path) == (ZTR.MAXIMIZE, pytest.approx(OPTIMUM))


@pytest.mark.parametrize("row, bad", [
    (" d: x 2 y >= 1", "a term without its sign"),
    (" d: 2 x . y >= 1", "a term without its sign"),
    (" d: x y >= 1", "a term without its sign"),
    (" d: 2 3 x >= 1", "a term without its sign"),
    (" d: x + y\n 2 x >= 1", "a term without its sign"),
    (" d: .x + y >= 1", "a column name may not start with '.'"),
])
def test_lp_operands_without_operator_are_refused(tmp_path, row, bad):
    path = write(tmp_path, "lp", model_text("lp").replace("bounds", row + "\nbounds"))
    line = 6 + row.count("\n")
    assert refused(path).startswith("Unable to read model file '%s': line %d: %s" % (path, line, bad))


@pytest.mark.parametrize("rows, n", [
    (" d: 2 x + 3 y >= 1\n e: x - y <= -2", 2),
    (" d: - x\n + y >= -1\n -2 x <= 7", 2),
    (" 12: 2x + 1e1 y >= 1", 1),
    (" nan: x >= -1", 1),
    (" d: [ x * y ] >= -100", 1),
])
def test_lp_rows_that_read(tmp_path, rows, n):
    path = write(tmp_path, "lp", model_text("lp").replace("bounds", rows + "\nbounds"))
    m = ruzadeze.read(path)
    assert m.NumConstrs + m.NumQConstrs == 1 + n
    m.dispose()


def test_lp_quadratic_row_with_two_bounds_is_refused(tmp_path):
    path = write(tmp_path, "lp", model_text("lp").replace("bounds", " d: -100 <= [ x * y ] <= 100\nbounds"))
    assert refused(path) == "Unable to read model file '%s': the quadratic row d has two bounds" % path


MPS_TAILS = ["ZTRTYPES\n x B\n", "ZTRSOS\n 1 2 x 1 y 2\n", "SOS\n S1 s9\n    x 1\n    y 2\n",
             "ZTRGENERAL\n g MAX x 1 y -inf\n", "*ZTRTYPES x B\n", "COLUMNS\n    x obj 99\n", "garbage"]
LP_TAILS = ["General Constraints\n g: x = MAX ( y , 1 )\n", " d: b = 1 -> x <= -1\n", "bounds\n x <= -1\n",
            "subject to\n d: x + y >= 99\n", "garbage"]


@pytest.mark.parametrize("kind, tail", [("mps", t) for t in MPS_TAILS] + [("lp", t) for t in LP_TAILS])
def test_text_after_the_end_line_counts_for_nothing(tmp_path, kind, tail):
    text = model_text(kind)
    path = write(tmp_path, kind, text + tail)
    m = ruzadeze.read(path)
    try:
        assert (m.NumSOS, m.NumGenConstrs, m.NumConstrs, m.NumVars) == (0, 0, 1, 2)
        assert [v.VType for v in m.getVars()] == ["C", "C"]
    finally:
        m.dispose()
    assert optimum(path) == (ZTR.MAXIMIZE, pytest.approx(OPTIMUM))


@pytest.mark.parametrize("kind", ["mps", "lp"])
@pytest.mark.parametrize("gz", [False, True])
def test_byte_order_mark_is_skipped(tmp_path, kind, gz):
    # The mark stands right before the first word of the file.
    data = b"\xef\xbb\xbf" + model_text(kind).replace("\\ a model\n", "").encode()
    path = write(tmp_path, kind + (".gz" if gz else ""), gzip.compress(data) if gz else data)
    assert optimum(path) == (ZTR.MAXIMIZE, pytest.approx(OPTIMUM))


@pytest.mark.parametrize("extra", [b"x", b"\0", b"\n", b"\x1f", b"\x1f\x8b\x08"])
def test_bytes_after_the_compressed_data_are_refused(tmp_path, extra):
    path = write(tmp_path, "mps.gz", gzip.compress(model_text("mps").encode()) + extra)
    msg = refused(path)
    assert msg.startswith("Error reading file '%s': " % path)


def test_compressed_members_in_a_row_read_as_one_text(tmp_path):
    text = model_text("lp").encode()
    cut = text.index(b"bounds")
    path = write(tmp_path, "lp.gz", gzip.compress(text[:cut]) + gzip.compress(text[cut:]))
    assert optimum(path) == (ZTR.MAXIMIZE, pytest.approx(OPTIMUM))


# max sum of p's with a set of each type; SOS2 lets two neighbours be
# nonzero (p1 + p2 = 8), SOS1 one member (q2 = 5).
SOS_MPS = """NAME sos
OBJSENSE
  MAX
ROWS
 N  Obj
COLUMNS
    p0        Obj       1
    p1        Obj       1
    p2        Obj       1
    q0        Obj       1
    q1        Obj       1
    q2        Obj       1
RHS
BOUNDS
 UP Bound     p0        4
 UP Bound     p1        4
 UP Bound     p2        4
 UP Bound     q0        3
 UP Bound     q1        2
 UP Bound     q2        5
SOS
 {s2}
    p0        1
    p1        2
    p2        3
 {s1}
    q0        1
    q1        2
    q2        3
ENDATA
"""


@pytest.mark.parametrize("s1, s2", [("S1 s0", "S2 s1"), ("S1 SOS s0 1", "S2 SOS s1 2"), ("S1 s0 5", "S2 s1 2")])
def test_standard_sos_section_is_read(tmp_path, s1, s2):
    path = write(tmp_path, "mps", SOS_MPS.format(s1=s1, s2=s2))
    m = ruzadeze.read(path)
    try:
        m.Params.OutputFlag = 0
        assert m.NumSOS == 2
        m.optimize()
        assert m.ObjVal == pytest.approx(13)
    finally:
        m.dispose()


@pytest.mark.parametrize("bad, line", [
    (SOS_MPS.replace(" {s2}\n", ""), 22),                        # a member before any set
    (SOS_MPS.replace("p1        2", "nope      2"), 24),          # no such column
    (SOS_MPS.replace("p1        2", "p1        nan"), 24),
    (SOS_MPS.replace("p1        2", "p1        2 3"), 24),
])
def test_malformed_sos_section_is_refused(tmp_path, bad, line):
    path = write(tmp_path, "mps", bad.format(s1="S1 s0", s2="S2 s1"))
    assert refused(path).startswith("Invalid SOS record on line %d of '%s'" % (line, path))


@pytest.mark.parametrize("name", [")", "(", ",", "]", "["])
@pytest.mark.parametrize("kind", ["MAX", "MIN", "ABS", "AND", "OR"])
def test_lp_column_named_like_a_general_constraint_word_reads_back(tmp_path, name, kind):
    binary = kind in ("AND", "OR")
    with Model() as m:
        m.Params.OutputFlag = 0
        a = m.addVar(vtype="B" if binary else "C", lb=0 if binary else -3, ub=1 if binary else 2, name=name)
        b = m.addVar(vtype="B" if binary else "C", ub=1 if binary else 4, name="x")
        r = m.addVar(vtype="B" if binary else "C", lb=-10, ub=10, name="r")
        add = {"MAX": lambda: m.addGenConstrMax(r, [a, b]), "MIN": lambda: m.addGenConstrMin(r, [a, b]),
               "ABS": lambda: m.addGenConstrAbs(r, a), "AND": lambda: m.addGenConstrAnd(r, [a, b]),
               "OR": lambda: m.addGenConstrOr(r, [a, b])}[kind]
        add()
        m.setObjective(r - 0.1 * a + 0.01 * b, ZTR.MAXIMIZE)
        m.optimize()
        path = str(tmp_path / "g.lp")
        m.write(path)
        back = ruzadeze.read(path)
        try:
            back.Params.OutputFlag = 0
            back.optimize()
            assert (back.NumVars, back.NumGenConstrs) == (3, 1)
            assert back.ObjVal == pytest.approx(m.ObjVal)
        finally:
            back.dispose()


def test_files_of_the_former_layout_still_read(tmp_path):
    # Four-blank data lines, a ZTRTYPES section and a ZTRSOS section.
    text = """NAME old
ROWS
    N  OBJ
    L  c
COLUMNS
    MARKER0 'MARKER' 'INTORG'
    i OBJ -1
    i c 1
    b OBJ -1
    b c 1
    MARKER1 'MARKER' 'INTEND'
    x OBJ -1
    y OBJ -1
RHS
    RHS c 1.5
BOUNDS
    BV BND i
    FX BND b 1
    UP BND x 3
    UP BND y 2
ZTRTYPES
    i I
    b B
ZTRSOS
    1 2 x 1 y 2
ENDATA
"""
    m = ruzadeze.read(write(tmp_path, "mps", text))
    try:
        m.Params.OutputFlag = 0
        assert [v.VType for v in m.getVars()] == ["I", "B", "C", "C"] and m.NumSOS == 1
        m.optimize()
        assert m.ObjVal == pytest.approx(-4)
    finally:
        m.dispose()


@pytest.mark.parametrize("bound, refuse", [("UP x nan", True), ("LO x NaN", True), ("MI bnd nan", False)])
def test_mps_bound_without_a_set_name(tmp_path, bound, refuse):
    # A bound that takes a value reads its value from the third field when
    # the set name is left out; a column may still be named nan.
    text = model_text("mps").replace(" UP bnd x 3", " " + bound).replace("    y c 1", "    y c 1\n    nan c 1")
    path = write(tmp_path, "mps", text)
    if refuse:
        assert refused(path) == "Unable to read model file '%s': line 16: Invalid value: NaN" % path
    else:
        m = ruzadeze.read(path)
        assert m.getVarByName("nan").LB <= -ZTR.INFINITY
        m.dispose()


def test_lp_line_too_long_to_hold_reads(tmp_path):
    # A row over three lines, the middle one longer than a line is held
    # whole (it passes unchecked; what follows it is read afresh).
    long_line = " + 0 x" * 12000 + " + 3"
    rows = " d: x + y\n" + long_line + "\n y >= 1"
    path = write(tmp_path, "lp", model_text("lp").replace("bounds", rows + "\nbounds"))
    m = ruzadeze.read(path)
    try:
        assert m.NumConstrs == 2
        assert m.getRow(m.getConstrs()[1]).size() == 2
    finally:
        m.dispose()
