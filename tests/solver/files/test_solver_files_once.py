"""MPS and LP text that was read as something else, or refused in the
engine's words, in both layouts of MPS (the free form, and the fixed
columns of a file with blanks in names): a free row's right-hand side taken
for the objective's constant; a section given twice (summed, merged, or the
last objective sense kept); an infinite objective constant; data lines
longer than 64 KiB; section headers in lower case; a bound without its
value; an LP bound line holding two columns; a file cut before its end
line. Each file reads as the model worked out by hand (and as pyscipopt
reads it, where it reads the file), or is refused naming its line."""

import pytest

import ruzadeze
from ruzadeze import ZTR
from support.modelfiles import refused, scip_read


def write(tmp_path, text, name="m.mps"):
    path = tmp_path / name
    path.write_text(text)
    return str(path)


def optimum(path):
    m = ruzadeze.read(path)
    try:
        m.Params.OutputFlag = 0
        m.optimize()
        assert m.Status == ZTR.OPTIMAL
        return m.ObjVal
    finally:
        m.dispose()


def fixed(f1="", f2="", f3="", v1="", f5="", v2=""):
    """A data line in the fixed layout (field 1 in columns 2-3, names in
    columns 5-12, 15-22 and 40-47, values in columns 25-36 and 50-61)."""
    s = " %-2s %-8s  %-8s  %12s" % (f1, f2, f3, v1)
    return (s + "   %-8s  %12s" % (f5, v2) if f5 else s).rstrip()


def free(f1="", f2="", f3="", v1="", f5="", v2=""):
    """The same data line in the free form."""
    return (" " + f1 if f1 else "   ") + "".join(" " + w for w in (f2, f3, v1, f5, v2) if w)


LAYOUTS = {"free": free, "fixed": fixed}


# ---- The model of most cases -----------------------------------------------

# min -2x - y/2 + x^2/2  s.t.  c: x + y + x^2 <= 4, d: 1 <= x + y <= 3 (a
# range), x <= 1.5, y <= 3, at most one of x, y nonzero (SOS1), and
# r = max(y) (a general constraint of the library). With y = 0: x = 1.5,
# -3 + 1.125 = -1.875; with x = 0: y = 3, -1.5. The optimum is -1.875 (by
# hand; pyscipopt reads the free form alike). Without the SOS it would be
# -2 (x = 1.5, y = 0.25), with the quadratic objective taken twice -1.5.
OPTIMUM = -1.875
# The names of the columns and rows in each layout (the fixed one has blanks).
NAMES = {"free": {"x": "x", "c": "c"}, "fixed": {"x": "my x", "c": "my c"}}


def sections(layout):
    """The model's sections: (header, data lines as fields) in file order."""
    x, c = NAMES[layout]["x"], NAMES[layout]["c"]
    return [
        ("NAME          T", []),
        ("OBJSENSE", [("", "MIN")]),
        ("ROWS", [("N", "obj"), ("L", c), ("G", "d")]),
        ("COLUMNS", [("", x, "obj", "-2", c, "1"), ("", x, "d", "1"), ("", "y", "obj", "-0.5", c, "1"),
                     ("", "y", "d", "1"), ("", "r", "obj", "0")]),
        ("RHS", [("", "rhs", c, "4", "d", "1")]),
        ("RANGES", [("", "rng", "d", "2")]),
        ("BOUNDS", [("UP", "bnd", x, "1.5"), ("UP", "bnd", "y", "3")]),
        ("QUADOBJ", [("", x, x, "1")]),
        ("QCMATRIX " + c, [("", x, x, "1")]),
        ("SOS", [("S1", "SOS", "s1", "1"), ("", x, "", "1"), ("", "y", "", "2")]),
        ("ZTRGENERAL", [("", "g MAX r -1e+100 1 y")]),
    ]


def render(layout, secs):
    line = LAYOUTS[layout]
    out = []
    for header, rows in secs:
        out.append(header)
        out += [line(*fields) for fields in rows]
    return "\n".join(out + ["ENDATA", ""])


@pytest.mark.parametrize("layout", LAYOUTS)
def test_the_model_reads_to_its_optimum(tmp_path, layout):
    path = write(tmp_path, render(layout, sections(layout)))
    assert optimum(path) == pytest.approx(OPTIMUM)
    if layout == "free":
        # pyscipopt takes neither our section nor SOS after a quadratic one.
        text = render(layout, [s for s in sections(layout) if s[0] not in ("ZTRGENERAL", "SOS")])
        sos = "SOS\n S1 SOS s1 1\n    x 1\n    y 2\n"
        twin = write(tmp_path, text.replace("QUADOBJ", sos + "QUADOBJ"), "twin.mps")
        status, value = scip_read([twin])[twin]
        assert status == "optimal" and value == pytest.approx(OPTIMUM)


# ---- Sections given twice --------------------------------------------------

def with_second(layout, after, header, rows):
    """The model's text with a section (header, rows) put after the section
    whose header starts with `after`, and the number of its header's line."""
    secs = sections(layout)
    k = next(i for i, s in enumerate(secs) if s[0].startswith(after))
    secs.insert(k + 1, (header, rows))
    return render(layout, secs), sum(1 + len(s[1]) for s in secs[: k + 1]) + 1


def seconds(layout):
    """(after, header, rows, why) for each section given twice."""
    x, c = NAMES[layout]["x"], NAMES[layout]["c"]
    out = [
        ("NAME", "NAME          U", [], "a second NAME section"),
        ("OBJSENSE", "OBJSENSE", [("", "MAX")], "a second OBJSENSE section"),
        ("ROWS", "ROWS", [("L", "e")], "a second ROWS section"),
        ("COLUMNS", "COLUMNS", [("", "z", "obj", "1")], "a second COLUMNS section"),
        ("RHS", "RHS", [("", "rhs", "d", "2")], "a second RHS section"),
        ("RANGES", "RANGES", [("", "rng", c, "2")], "a second RANGES section"),
        ("BOUNDS", "BOUNDS", [("LO", "bnd", "y", "1")], "a second BOUNDS section"),
        ("QUADOBJ", "QUADOBJ", [("", x, x, "1")], "a second QUADOBJ section"),
        ("QUADOBJ", "QSECTION obj", [("", x, x, "1")],
         "a second section of the objective's quadratic part (QSECTION after QUADOBJ)"),
        ("QCMATRIX", "QCMATRIX " + c, [("", "y", "y", "1")], "a second quadratic section of row '%s'" % c),
        ("SOS", "SOS", [("S1", "SOS", "s2", "1"), ("", x, "1"), ("", "y", "2")], "a second SOS section"),
        ("SOS", "sos", [("S1", "SOS", "s2", "1"), ("", x, "1"), ("", "y", "2")], "a second SOS section"),
        ("ZTRGENERAL", "ZTRGENERAL", [("", "h MAX r -1e+100 1 y")], "a second ZTRGENERAL section"),
    ]
    if layout == "free":
        # (The fixed layout takes neither QMATRIX nor a row's QSECTION.)
        out += [
            ("QUADOBJ", "QMATRIX", [("", x, x, "1")],
             "a second section of the objective's quadratic part (QMATRIX after QUADOBJ)"),
            ("QCMATRIX", "QSECTION " + c, [("", "y", "y", "1")], "a second quadratic section of row '%s'" % c),
        ]
    return out


@pytest.mark.parametrize("layout", LAYOUTS)
def test_a_section_given_twice_is_refused_naming_its_line(tmp_path, layout):
    for k, (after, header, rows, why) in enumerate(seconds(layout)):
        text, lineno = with_second(layout, after, header, rows)
        path = write(tmp_path, text, "twice%d.mps" % k)
        assert refused(path) == "Unable to read model file '%s': line %d: %s" % (path, lineno, why), text


@pytest.mark.parametrize("first, second, why", [
    ("QMATRIX", "QUADOBJ", "a second section of the objective's quadratic part (QUADOBJ after QMATRIX)"),
    ("QMATRIX", "QMATRIX", "a second QMATRIX section"),
    ("QSECTION obj", "QSECTION obj", "a second QSECTION section"),
    ("QSECTION obj", "quadobj", "a second section of the objective's quadratic part (QUADOBJ after QSECTION)"),
])
def test_the_objective_quadratic_part_given_in_other_sections_twice(tmp_path, first, second, why):
    # Summed, the optimum would be -1.5.
    text = render("free", sections("free")).replace("QUADOBJ", first, 1)
    text = text.replace("QCMATRIX", second + "\n    x x 1\nQCMATRIX", 1)
    lineno = len(text[: text.index(second + "\n    x x 1\nQCMATRIX")].splitlines()) + 1
    path = write(tmp_path, text)
    assert refused(path) == "Unable to read model file '%s': line %d: %s" % (path, lineno, why)


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("sense, second, why", [
    # MAX, then MIN: the engine's reader kept the last
    ("OBJSENSE\n    MAX\n    MIN", "    MIN", "a second objective sense"),
    ("OBJSENSE MAX\n    MIN", "    MIN", "a second objective sense"),
    ("OBJSENSE MAX\nOBJSENSE\n    MIN", "OBJSENSE", "a second OBJSENSE section"),
    ("OBJSENSE\n    MAX\nOBJSENSE MIN", "OBJSENSE MIN", "a second OBJSENSE section"),
    ("OBJSENSE\n    MAX\nMIN", "MIN", "a second objective sense"),
])
def test_an_objective_sense_given_twice_is_refused(tmp_path, layout, sense, second, why):
    text = render(layout, sections(layout)).replace("OBJSENSE\n    MIN", sense)
    path = write(tmp_path, text)
    lineno = text.splitlines().index(second) + 1
    assert refused(path) == "Unable to read model file '%s': line %d: %s" % (path, lineno, why)


# max x + 2 m  s.t.  x + m <= 4, x, m <= 3: m = 3, x = 1, the optimum 7 (by
# hand). The column m is named MAXCOL and its entries are written from
# column 1: a word starting with MAX or MIN is an objective sense only alone.
MAXCOL = """NAME t
OBJSENSE
    MAX
ROWS
 N obj
 L c
COLUMNS
    x obj 1 c 1
MAXCOL obj 2 c 1
RHS
    rhs c 4
BOUNDS
 UP bnd x 3
 UP bnd MAXCOL 3
ENDATA
"""


def test_a_data_line_from_column_1_starting_like_a_sense_is_data(tmp_path):
    assert optimum(write(tmp_path, MAXCOL)) == pytest.approx(7.0)
    path = write(tmp_path, MAXCOL.replace("MAXCOL obj 2 c 1\n", "MAXCOL obj 2 c 1\nMAXCOL c 1\n"), "again.mps")
    assert refused(path) == "Unable to read model file '%s': line 10: a second entry of column 'MAXCOL' in row 'c'" % path


# ---- Headers in either case ------------------------------------------------

@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("case", [str.lower, str.title])
def test_every_header_reads_in_either_case(tmp_path, layout, case):
    secs = [(case(h.split()[0]) + h[len(h.split()[0]):], rows) for h, rows in sections(layout)]
    text = render(layout, secs).replace("ENDATA", case("ENDATA"))
    assert optimum(write(tmp_path, text)) == pytest.approx(OPTIMUM), text


# ---- Data lines longer than 64 KiB -----------------------------------------

def longer(value):
    """`value` written with 70,000 zeros more (a line of over 64 KiB)."""
    return value + ("" if "." in value else ".") + "0" * 70000


# The value made long in each section: (its line, its field), the last
# value of the line (a value may run past its field in the fixed layout
# only at the end of the line).
LONG_AT = {"COLUMNS": (0, 5), "RHS": (0, 5), "RANGES": (0, 3), "BOUNDS": (0, 3), "QUADOBJ": (0, 3),
           "QCMATRIX": (0, 3), "SOS": (1, 3)}


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("section", LONG_AT)
def test_data_lines_longer_than_64_kib_read_in_every_section(tmp_path, layout, section):
    secs = sections(layout)
    k = next(i for i, s in enumerate(secs) if s[0].split()[0] == section)
    at, v = LONG_AT[section]
    fields = list(secs[k][1][at])
    fields[v] = longer(fields[v])
    secs[k][1][at] = tuple(fields)
    assert optimum(write(tmp_path, render(layout, secs))) == pytest.approx(OPTIMUM)


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("section, extra, why", [
    ("RHS", ("", "rhs", "d", "1"), "a second right-hand side of row 'd'"),
    ("BOUNDS", ("UP", "bnd", "y", "3"), "a second upper bound of column 'y'"),
    ("BOUNDS", ("XU", "bnd", "y", "3"), "unknown bound type 'XU'"),
    ("COLUMNS", ("", "r", "obj", "1"), "a second entry of column 'r' in row 'obj'"),
    ("QUADOBJ", ("", "y", "w", "1"), "column 'w' is not defined in the COLUMNS section"),
])
def test_a_long_data_line_gets_the_line_checks(tmp_path, layout, section, extra, why):
    # The entry after a long line, or the long line itself, is refused as a
    # short one is.
    secs = sections(layout)
    k = next(i for i, s in enumerate(secs) if s[0] == section)
    fields = list(extra)
    fields[3] = longer(fields[3])
    secs[k] = (section, secs[k][1] + [tuple(fields)])
    text = render(layout, secs)
    lineno = text.splitlines().index(LAYOUTS[layout](*fields)) + 1
    path = write(tmp_path, text)
    assert refused(path) == "Unable to read model file '%s': line %d: %s" % (path, lineno, why)


@pytest.mark.parametrize("layout", LAYOUTS)
def test_a_column_of_one_long_line_is_known_to_later_sections(tmp_path, layout):
    # A column w whose one entry (its cost 1) is written with 70,000 zeros,
    # then bounded (w >= 2) and given a quadratic term (w^2 / 2): the
    # optimum grows by 2 + 2.
    secs = sections(layout)
    for header, rows in secs:
        extra = {"COLUMNS": ("", "w", "obj", longer("1")), "BOUNDS": ("LO", "bnd", "w", "2"),
                 "QUADOBJ": ("", "w", "w", "1")}.get(header)
        if extra:
            rows.append(extra)
    assert optimum(write(tmp_path, render(layout, secs))) == pytest.approx(OPTIMUM + 4)


def test_a_data_line_beyond_16_mib_is_refused_by_its_number(tmp_path):
    text = render("free", sections("free")).replace("    y d 1\n", "    y d 1." + "0" * (17 << 20) + "\n")
    path = write(tmp_path, text)
    lineno = [l.startswith("    y d 1.000") for l in text.splitlines()].index(True) + 1
    assert refused(path) == "Unable to read model file '%s': line %d is longer than 16777216 bytes" % (path, lineno)


# ---- Bounds without their value ----------------------------------------------

@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("kind", ["UP", "LO", "FX", "LI", "UI", "SI", "SC", "sc"])
@pytest.mark.parametrize("named_set", [True, False])
def test_a_bound_without_its_value_is_refused_naming_its_line(tmp_path, layout, kind, named_set):
    # (The engine's reader refused SC without its line and in its words;
    # pyscipopt reads it as a semi-continuous column without an upper
    # bound, which no solve takes.)
    bound = (kind, "bnd" if named_set else "", "y")
    secs = sections(layout)
    k = next(i for i, s in enumerate(secs) if s[0] == "BOUNDS")
    secs[k] = ("BOUNDS", [secs[k][1][0], bound])
    text = render(layout, secs)
    lineno = text.splitlines().index(LAYOUTS[layout](*bound)) + 1
    path = write(tmp_path, text)
    assert refused(path) == "Unable to read model file '%s': line %d: a bound of type %s on column 'y' without its value" % (
        path, lineno, kind.upper())


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("kind", ["MI", "PL", "FR", "BV"])
def test_bounds_that_take_no_value_read(tmp_path, layout, kind):
    secs = sections(layout)
    k = next(i for i, s in enumerate(secs) if s[0] == "BOUNDS")
    secs[k] = ("BOUNDS", [secs[k][1][0], (kind, "bnd", "y")])
    m = ruzadeze.read(write(tmp_path, render(layout, secs)))
    try:
        y = m.getVarByName("y")
        inf = float("inf")
        expected = {"MI": (-inf, inf), "PL": (0, inf), "FR": (-inf, inf), "BV": (0, 1)}[kind]
        assert (y.LB, y.UB) == expected
    finally:
        m.dispose()


# ---- Free rows --------------------------------------------------------------

# min x  s.t.  c1: -x <= -2, with a second N row "free" (and a third, "fr2")
# holding entries in COLUMNS and RHS: only the first N row is the objective,
# and a free row's right-hand side is no constant. The optimum is 2 at x = 2
# (by hand; pyscipopt alike); a right-hand side of 3 on the objective row is
# the constant -3.
def free_rows(layout, rhs):
    line = LAYOUTS[layout]
    c1 = "c1" if layout == "free" else "c 1"
    return "\n".join(["NAME t", "ROWS", line("N", "obj"), line("N", "free"), line("L", c1), line("N", "fr2"), "COLUMNS",
                      line("", "x", "obj", "1", "free", "5"), line("", "x", c1, "-1", "fr2", "3"),
                      line("", "y", "free", "1"), "RHS", *[line(*f) for f in rhs(c1)],
                      "BOUNDS", line("UP", "bnd", "y", "0"), "ENDATA", ""])


FREE_RHS = {
    "pair": (lambda c1: [("", "rhs", c1, "-2", "free", "9")], 2.0),
    "free first": (lambda c1: [("", "rhs", "free", "9", c1, "-2")], 2.0),
    "alone": (lambda c1: [("", "rhs", "free", "9"), ("", "rhs", c1, "-2")], 2.0),
    "both free": (lambda c1: [("", "rhs", "free", "9", "fr2", "4"), ("", "rhs", c1, "-2")], 2.0),
    "with the objective": (lambda c1: [("", "rhs", "obj", "3", "free", "9"), ("", "rhs", c1, "-2", "fr2", "4")], -1.0),
    "objective after": (lambda c1: [("", "rhs", "free", "9", "obj", "3"), ("", "rhs", c1, "-2")], -1.0),
}


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("case", FREE_RHS)
def test_only_the_first_n_row_is_the_objective(tmp_path, layout, case):
    rhs, expected = FREE_RHS[case]
    path = write(tmp_path, free_rows(layout, rhs))
    assert optimum(path) == pytest.approx(expected)
    if layout == "free":
        status, value = scip_read([path])[path]
        assert status == "optimal" and value == pytest.approx(expected)


def test_free_rows_without_a_set_name_and_with_a_quadratic_section(tmp_path):
    # RHS lines without the set's name; a QSECTION of a free row goes with
    # the row.
    text = free_rows("free", lambda c1: []).replace("RHS\n", "RHS\n    free 9 c1 -2\n    fr2 1\n")
    text = text.replace("ENDATA", "QSECTION free\n    x x 4\nENDATA")
    assert optimum(write(tmp_path, text)) == pytest.approx(2.0)


# ---- An infinite objective constant -------------------------------------------

@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("value", ["1e400", "-1e400", "inf"])
@pytest.mark.parametrize("pair", [True, False])
def test_an_infinite_objective_constant_is_refused_naming_its_line(tmp_path, layout, value, pair):
    entry = ("", "rhs", "obj", value, "d", "1") if pair else ("", "rhs", "obj", value)
    secs = sections(layout)
    k = next(i for i, s in enumerate(secs) if s[0] == "RHS")
    secs[k] = ("RHS", [("", "rhs", NAMES[layout]["c"], "4"), entry])
    text = render(layout, secs)
    path = write(tmp_path, text)
    lineno = text.splitlines().index(LAYOUTS[layout](*entry)) + 1
    assert refused(path) == ("Unable to read model file '%s': line %d: the objective constant (the right-hand side "
                             "of row 'obj') is not finite" % (path, lineno))


def test_a_finite_objective_constant_reads(tmp_path):
    text = render("free", sections("free")).replace("    rhs c 4 d 1", "    rhs c 4 d 1\n    rhs obj -1e30")
    m = ruzadeze.read(write(tmp_path, text))
    try:
        assert m.ObjCon == 1e30
    finally:
        m.dispose()


# ---- LP bound lines ---------------------------------------------------------

LP = """max
 obj: x + 2 y
st
 c: x + y <= 4
bounds
 {bounds}
end
"""


@pytest.mark.parametrize("bounds", ["-7 <= x y <= -4", "x <= 3 y <= 3", "x free y <= 3", "x <= 3 4",
                                    "-7 <= x <= 3 y free", "x >= -inf y"])
def test_an_lp_bound_line_of_two_bounds_is_refused(tmp_path, bounds):
    path = write(tmp_path, LP.format(bounds=bounds), "m.lp")
    assert refused(path) == "Unable to read model file '%s': line 6: two operands without an operator between them" % path


@pytest.mark.parametrize("bounds, expected", [
    # max x + 2y with x + y <= 4: y as large as it may be (by hand)
    ("-7 <= x <= 3\n y <= 3", 7.0),
    ("-7 <= x\n <= 3\n y <= 1", 5.0),
    ("x free\n y <= 3", 7.0),
])
def test_lp_bounds_one_to_a_line_read(tmp_path, bounds, expected):
    path = write(tmp_path, LP.format(bounds=bounds), "m.lp")
    assert optimum(path) == pytest.approx(expected)
    status, value = scip_read([path])[path]
    assert status == "optimal" and value == pytest.approx(expected)


# ---- A file cut before its end line ------------------------------------------

@pytest.mark.parametrize("layout", LAYOUTS)
def test_a_cut_mps_file_is_refused_naming_the_line_where_it_ends(tmp_path, layout):
    lines = render(layout, sections(layout)).splitlines(keepends=True)
    for k in range(len(lines) - 1):
        path = write(tmp_path, "".join(lines[:k]), "cut%d.mps" % k)
        assert refused(path) == "Unable to read model file '%s': line %d: the file ends before its ENDATA line" % (
            path, max(k, 1))


def test_a_cut_lp_file_is_refused_naming_the_line_where_it_ends(tmp_path):
    text = LP.format(bounds="x <= 3")
    path = write(tmp_path, text.replace("end\n", ""), "m.lp")
    assert refused(path) == "Unable to read model file '%s': line 6: the file ends before its End line" % path
    path = write(tmp_path, text.replace("\nend\n", ""), "n.lp")
    assert refused(path) == "Unable to read model file '%s': line 6: the file ends before its End line" % path
