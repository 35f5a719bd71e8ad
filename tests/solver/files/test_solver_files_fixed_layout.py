"""MPS files in the fixed-column layout (names with blanks) and entries
naming rows that are not defined. Files that once crashed or hung the reader
are read in child processes under a time limit: each is read, or refused
with its line. A file in the fixed layout reads as the model its columns
say, checked against the model written out here by hand."""

import pytest

from support.modelfiles import read_files


def line(f1="", f2="", f3="", v1="", f5="", v2=""):
    """A data line in the fixed layout: field 1 in columns 2-3, names in
    columns 5-12, 15-22 and 40-47, values in columns 25-36 and 50-61."""
    s = " %-2s %-8s  %-8s  %12s" % (f1, f2, f3, v1)
    return (s + "   %-8s  %12s" % (f5, v2) if f5 else s).rstrip()


def text(*lines):
    return "\n".join(lines) + "\n"


def read(tmp_path, files):
    """{name: (status, facts or message)} of the files (name -> text), each
    read in a child process."""
    paths = {}
    for name, body in files.items():
        path = tmp_path / (name + ".mps")
        path.write_text(body)
        paths[name] = str(path)
    got = read_files(list(paths.values()), str(tmp_path), timeout=30.0, per_file=15.0)
    return {name: got[path] for name, path in paths.items()}


# ---- Files that crashed or hung the reader -----------------------------------

HEAD = ["NAME          T1", "ROWS", " N  COST", " L  MY EQN", "COLUMNS",
        line("", "Z THREE", "COST", "1.0", "MY EQN", "2.0"), "RHS"]


def hang_file(n, rows=()):
    """Names of `n` characters on a line after an entry; `rows` are defined
    besides the objective."""
    return text("NAME", "ROWS", " N OBJ", *[" L %s" % r for r in rows], "COLUMNS", " C0 R0 2",
                " %s OBJ 0.5" % ("n" * n), "ENDATA")


@pytest.mark.parametrize(
    "body, why",
    [
        # an RHS line with a long set name (the reader's log of it crashed)
        (text(*HEAD, "    " + "S" * 92 + "  MY EQN    4.0", "ENDATA"), "line 8: not in the fixed layout"),
        (text(*HEAD, "    " + "S" * 92 + "    4.0", "ENDATA"), "line 8: not in the fixed layout"),
        (text(*HEAD, "    " + "S" * 116 + "    4.0", "ENDATA"), "line 8: not in the fixed layout"),
        (text(*HEAD, line("", "RHS", "NO ROW", "4.0"), "ENDATA"),
         "line 8: row 'NO ROW' is not defined in the ROWS section"),
        (text(*HEAD, line("", "RHS", "MY EQN", "4.0", "NO ROW", "1"), "ENDATA"),
         "line 8: row 'NO ROW' is not defined in the ROWS section"),
        # an entry naming no row, before a long name (the reader hung on
        # some lengths)
        (hang_file(242), "line 5: row 'R0' is not defined in the ROWS section"),
        (hang_file(246), "line 5: row 'R0' is not defined in the ROWS section"),
        (hang_file(10), "line 5: row 'R0' is not defined in the ROWS section"),
        (text(*HEAD, line("", "RHS", "MY EQN", "4.0"), "BOUNDS", line("UP", "BND", "NO COL", "1"), "ENDATA"),
         "line 10: column 'NO COL' is not defined in the COLUMNS section"),
        # a name too long for the fixed layout
        (text(*HEAD[:5], line("", "Z THREE", "COST", "1.0"), "    LONGNAME9 MY EQN    1.0", "ENDATA"),
         "line 7: not in the fixed layout"),
    ],
)
def test_files_that_crashed_or_hung_the_reader_are_refused_with_their_line(tmp_path, body, why):
    status, detail = read(tmp_path, {"f": body})["f"]
    assert status == "error", (status, detail)
    assert why in detail


def fixed_model(*extra):
    """One column with a blank in its name, in a row with one; `extra`
    lines go after COLUMNS."""
    return text("NAME          T2", "ROWS", " N  COST", " L  MY EQN", "COLUMNS",
                line("", "Z THREE", "COST", "1.0", "MY EQN", "2.0"), *extra,
                "RHS", line("", "RHS", "MY EQN", "4.0"), "ENDATA")


# What fixed_model() is, written by hand.
FIXED_MODEL = {"cols": [["Z THREE", "C", 0.0, "inf", 1.0]], "rows": [["MY EQN", "<", 4.0, [[0, 2.0]]]]}


@pytest.mark.parametrize(
    "body",
    [
        # lines of 127 and 254 characters, comments and data (the engine's
        # fixed-layout reader read lines in parts of 127 characters and hung
        # on a line that ended a part)
        fixed_model("*" + "c" * 126),
        fixed_model("*" + "c" * 253),
        text("NAME          T2", "ROWS", " N  COST", " L  MY EQN", "COLUMNS",
             line("", "Z THREE", "COST", "1.0").ljust(127), line("", "Z THREE", "MY EQN", "2.0"),
             "RHS", line("", "RHS", "MY EQN", "4.0"), "ENDATA"),
        text(*fixed_model().splitlines()[:-1], "*" + "c" * 126, "ENDATA"),
    ],
)
def test_fixed_layout_long_lines_read(tmp_path, body):
    status, facts = read(tmp_path, {"f": body})["f"]
    assert status == "ok", (status, facts)
    assert {k: facts[k] for k in FIXED_MODEL} == FIXED_MODEL


@pytest.mark.parametrize("n", [10, 241, 242, 246, 5000])
def test_long_names_read_in_the_free_form(tmp_path, n):
    status, facts = read(tmp_path, {"f": hang_file(n, rows=["R0"])})["f"]
    assert status == "ok", (status, facts)
    assert facts["cols"] == [["C0", "C", 0.0, "inf", 0.0], ["n" * n, "C", 0.0, "inf", 0.5]]
    assert facts["rows"] == [["R0", "<", 0.0, [[0, 2.0]]]]


# ---- Entries naming rows that are not defined ----------------------------------

FREE = """NAME m
ROWS
 N obj
 L c
COLUMNS
    x obj 1
    x c 1
    y obj 2
    y c 1
RHS
    rhs c 4
RANGES
    rng c 2
ENDATA
"""


@pytest.mark.parametrize(
    "old, new, lineno",
    [
        ("    x c 1\n", "    x d 1\n", 7),
        ("    x c 1\n", "    x c 1 d 3\n", 7),
        ("    y c 1\n", "    y d 1\n", 9),
        ("    rhs c 4\n", "    rhs d 4\n", 11),
        ("    rhs c 4\n", "    d 4\n", 11),
        ("    rhs c 4\n", "    rhs c 4 d 1\n", 11),
        ("    rng c 2\n", "    rng d 2\n", 13),
    ],
)
def test_entry_naming_a_row_not_defined_is_refused_with_its_line(tmp_path, old, new, lineno):
    assert old in FREE
    status, detail = read(tmp_path, {"f": FREE.replace(old, new)})["f"]
    assert status == "error", (status, detail)
    assert "line %d: row 'd' is not defined in the ROWS section" % lineno in detail


def test_entries_of_rows_defined_read(tmp_path):
    status, facts = read(tmp_path, {"f": FREE})["f"]
    assert status == "ok", (status, facts)
    # c: x + y in [2, 4], kept as x + y - RgSlack0 = 2 with RgSlack0 in [0, 2]
    assert facts["cols"][:2] == [["x", "C", 0.0, "inf", 1.0], ["y", "C", 0.0, "inf", 2.0]]
    assert facts["rows"] == [["c", "=", 2.0, [[0, 1.0], [1, 1.0], [2, -1.0]]]]


# ---- The fixed layout read right ----------------------------------------------

FIXED_BOUNDS = text(
    "NAME          T4",
    "ROWS",
    " N  COST",
    " L  LIM",
    " G  LOW ROW",
    " E  EQ ROW",
    "COLUMNS",
    line("", "X ONE", "COST", "1.0", "LIM", "1.0"),
    line("", "X ONE", "LOW ROW", "2.5"),
    line("", "Y TWO", "COST", "2.0", "LIM", "1.0"),
    line("", "Z 3", "COST", "-1.0", "LIM", "1.0"),
    line("", "Z 3", "EQ ROW", "3.0"),
    "    MARKER                 'MARKER'                 'INTORG'",
    line("", "W 4", "COST", "1.0", "LIM", "1.0"),
    line("", "V 5%", "EQ ROW", "1.0", "LOW ROW", "-1.0"),
    "    MARKER                 'MARKER'                 'INTEND'",
    line("", "U 6", "COST", "4.0"),
    "RHS",
    line("", "", "LIM", "4.0", "COST", "-7.5"),
    line("", "RHS 1", "LOW ROW", "-2.0", "EQ ROW", "6.0"),
    "RANGES",
    line("", "RNG", "LIM", "3.0"),
    "BOUNDS",
    line("MI", "BND", "X ONE"),
    line("FR", "BND", "Y TWO"),
    line("PL", "BND", "Z 3"),
    line("BV", "BND", "W 4"),
    line("UP", "BND", "V 5%", "8"),
    line("LO", "", "U 6", "-2.5"),
    line("UP", "", "U 6", "2.5"),
    "ENDATA",
)

# What FIXED_BOUNDS is, written by hand: LIM is the range [1, 4] (its slack
# column last), the objective's RHS entry the constant 7.5.
FIXED_BOUNDS_MODEL = {
    "objcon": 7.5,
    "cols": [
        ["X ONE", "C", "-inf", "inf", 1.0],
        ["Y TWO", "C", "-inf", "inf", 2.0],
        ["Z 3", "C", 0.0, "inf", -1.0],
        ["W 4", "B", 0.0, 1.0, 1.0],
        ["V 5%", "I", 0.0, 8.0, 0.0],
        ["U 6", "C", -2.5, 2.5, 4.0],
        ["RgSlack0", "C", 0.0, 3.0, 0.0],
    ],
    "rows": [
        ["LIM", "=", 1.0, [[0, 1.0], [1, 1.0], [2, 1.0], [3, 1.0], [6, -1.0]]],
        ["LOW ROW", ">", -2.0, [[0, 2.5], [4, -1.0]]],
        ["EQ ROW", "=", 6.0, [[2, 3.0], [4, 1.0]]],
    ],
}


def test_fixed_layout_reads_its_bounds_rows_and_names(tmp_path):
    status, facts = read(tmp_path, {"f": FIXED_BOUNDS})["f"]
    assert status == "ok", (status, facts)
    assert {k: facts[k] for k in FIXED_BOUNDS_MODEL} == FIXED_BOUNDS_MODEL
