"""The entries of an MPS file in the free form read as written or refused
with their line: data lines of COLUMNS, RHS, RANGES and BOUNDS with a value
missing or no number, a bound on a column COLUMNS does not hold, sections
out of the order the engine's reader takes (RANGES before RHS) or given
twice, a column in two blocks, MARKER lines and bound types that are none.
Set names with blanks in a file of the fixed layout read as other readers
read them. An LP file's SOS set without a name reads."""

import itertools

import pytest

import ruzadeze
from ruzadeze import ZTR
from ruzadeze._exception import ZoltraError
from support.modelfiles import refused


def write(tmp_path, text, name="m.mps"):
    path = tmp_path / name
    path.write_text(text)
    return str(path)


def solved(path):
    """The optimum of the model the file holds, with its columns' values by
    name."""
    m = ruzadeze.read(path)
    try:
        m.Params.OutputFlag = 0
        m.optimize()
        assert m.Status == ZTR.OPTIMAL
        return m.ObjVal, {v.VarName: v.X for v in m.getVars()}
    finally:
        m.dispose()


# ---- Sections in the order the reader takes them ------------------------------

# min x - y  s.t.  c: x + y <= 10 with range 2 (8 <= x + y <= 10),
# e: x + y = 5 with range 3 (5 <= x + y <= 8), x, y <= 100: x + y = 8, and
# the optimum -8 at x = 0, y = 8 (by hand; highspy misreads the file with
# RANGES before RHS as -5, pyscipopt refuses every other order).
ORDER_HEAD = "NAME r\nROWS\n N obj\n L c\n E e\nCOLUMNS\n    x obj 1 c 1\n    x e 1\n    y obj -1 c 1\n    y e 1\n"
ORDER_SECTIONS = {
    "RHS": "RHS\n    RHS c 10 e 5\n",
    "RANGES": "RANGES\n    RNG c 2 e 3\n",
    "BOUNDS": "BOUNDS\n UP BND x 100\n UP BND y 100\n",
}


@pytest.mark.parametrize("order", list(itertools.permutations(ORDER_SECTIONS)))
def test_sections_in_any_order_read_right_or_are_refused_with_their_line(tmp_path, order):
    text = ORDER_HEAD + "".join(ORDER_SECTIONS[s] for s in order) + "ENDATA\n"
    path = write(tmp_path, text)
    if order.index("RANGES") < order.index("RHS"):
        lineno = text.splitlines().index("RHS") + 1
        assert "line %d: an RHS section after the RANGES section" % lineno in refused(path)
    else:
        objval, x = solved(path)
        assert objval == pytest.approx(-8) and x["x"] == pytest.approx(0) and x["y"] == pytest.approx(8)


@pytest.mark.parametrize("again", ["ROWS\n L d", "COLUMNS\n    y d 1", "RHS\n    RHS c 9", "RANGES\n    RNG c 1",
                                   "BOUNDS\n UP BND y 5"])
def test_a_section_given_twice_is_refused_with_its_line(tmp_path, again):
    text = ORDER_HEAD + "".join(ORDER_SECTIONS.values()) + again + "\nENDATA\n"
    word = again.split()[0]
    lineno = len(text.splitlines()) - 2
    assert "line %d: a second %s section" % (lineno, word) in refused(write(tmp_path, text))


# ---- Data lines with a value missing or no number -----------------------------

# min -x - 2y  s.t.  c1: x + y <= 8 (range 4), c2: x + 3y <= 12, x, y <= 10:
# the optimum -10 at x = 6, y = 2.
ENTRIES = """NAME t
ROWS
 N obj
 L c1
 L c2
COLUMNS
    x obj -1 c1 1
    x c2 1
    y obj -2 c1 1
    y c2 3
RHS
    RHS c1 8 c2 12
RANGES
    RNG c1 4
BOUNDS
 UP BND x 10
 UP BND y 10
ENDATA
"""


def entries_with(old, new):
    assert old in ENTRIES
    text = ENTRIES.replace(old, new)
    return text, text.splitlines().index(new.splitlines()[0]) + 1


@pytest.mark.parametrize("old, new, why", [
    # COLUMNS: highspy and pyscipopt drop or misplace such entries
    ("    y c2 3", "    y c1 abc c2", "invalid number 'abc'"),
    ("    y c2 3", "    y c1 5 c2", "row 'c2' without its value"),
    ("    x obj -1 c1 1", "    x obj -1 c2", "row 'c2' without its value"),
    ("    x c2 1", "    x c2", "row 'c2' without its value"),
    ("    x c2 1", "    x", "a line of COLUMNS without a row and its value"),
    ("    x c2 1", "    x c2 1 c1 2 c2", "a line of COLUMNS holds at most two rows"),
    ("    x c2 1", "    x c2 1 c1 nan", "Invalid value: NaN"),
    # RHS and RANGES
    ("    RHS c1 8 c2 12", "    RHS c1 abc c2", "invalid number 'abc'"),
    ("    RHS c1 8 c2 12", "    RHS c2 7 c1", "row 'c1' without its value"),
    ("    RHS c1 8 c2 12", "    RHS c1 8 c2 12 c1", "a line of RHS holds at most two rows"),
    ("    RHS c1 8 c2 12", "    RHS", "a line of RHS without a row and its value"),
    ("    RNG c1 4", "    RNG c1 abc c2", "invalid number 'abc'"),
    ("    RNG c1 4", "    RNG c1 4 c2", "row 'c2' without its value"),
    ("    RNG c1 4", "    c1 4", "a RANGES line without the name of its range set"),
    ("    RNG c1 4", "    c1 4 c2 7", "a RANGES line without the name of its range set"),
    ("    RNG c1 4", "    RNG c3 4", "row 'c3' is not defined in the ROWS section"),
    # BOUNDS
    (" UP BND x 10", " UP BND xx 10", "column 'xx' is not defined in the COLUMNS section"),
    (" UP BND x 10", " UP xx 10", "column 'xx' is not defined in the COLUMNS section"),
    (" UP BND x 10", " FR xx", "column 'xx' is not defined in the COLUMNS section"),
    (" UP BND x 10", " FR BND xx", "column 'xx' is not defined in the COLUMNS section"),
    (" UP BND x 10", " UP BND x", "a bound of type UP on column 'x' without its value"),
    (" UP BND x 10", " UP BND x abc", "invalid number 'abc'"),
    (" UP BND x 10", " UP BND x 10 12", "a BOUNDS line holds a bound type, a bound set name, a column and a value"),
    (" UP BND x 10", " XY BND x 10", "unknown bound type 'XY'"),
    (" UP BND x 10", " UP", "a bound of type UP without its column"),
    # a column in two blocks, MARKER lines
    ("    y c2 3", "    y c2 3\n    x c1 2", "column 'x' has a second block of entries"),
    ("    x obj -1 c1 1", "    M 'MARKER' 'INTBEG'\n    x obj -1 c1 1", "a MARKER line holds a name, 'MARKER'"),
    ("    x obj -1 c1 1", "    M 'MARKER'\n    x obj -1 c1 1", "a MARKER line holds a name, 'MARKER'"),
    ("    x obj -1 c1 1", "    M 'MARKER' 'INTEND'\n    x obj -1 c1 1",
     "an INTEND marker without an INTORG marker before it"),
    ("    y c2 3", "    y c2 3\n    M 'MARKER' 'INTORG'\n    M 'MARKER' 'INTORG'",
     "an INTORG marker inside a block of integer columns"),
    # values given twice (the engine's reader keeps one of them)
    ("    x c2 1", "    x c1 2", "a second entry of column 'x' in row 'c1'"),
    ("    x c2 1", "    x c2 1 c2 1", "a second entry of column 'x' in row 'c2'"),
    ("    y c2 3", "    y c2 3 obj 2", "a second entry of column 'y' in row 'obj'"),
    ("    RHS c1 8 c2 12", "    RHS c1 8\n    RHS c1 9", "a second right-hand side of row 'c1'"),
    ("    RNG c1 4", "    RNG c1 4 c1 4", "a second range of row 'c1'"),
    ("    RNG c1 4", "    RNG obj 4", "a range of row 'obj', which is of type N"),
    (" UP BND x 10", " UP BND x 10\n UP BND x 9", "a second upper bound of column 'x'"),
    (" UP BND y 10", " UP BND y 10\n FR BND y", "a second upper bound of column 'y'"),
    (" UP BND x 10", " LO BND x 1\n MI BND x", "a second lower bound of column 'x'"),
    (" UP BND x 10", " BV BND x\n LI BND x 0", "a second lower bound of column 'x'"),
    # rows
    (" L c2", " L c2\n G c1", "row 'c1' is defined twice in the ROWS section"),
    (" L c2", " X c2", "unknown row type 'X' (N, L, G or E)"),
    (" L c2", " L", "a ROWS line without its row's name"),
    # section headers
    ("RHS\n", "RHS QCMATRIX c1\n", "section header RHS followed by more words"),
    ("BOUNDS\n", "BOUNDS y\n", "section header BOUNDS followed by more words"),
    ("ROWS\n", "ROWS UP\n", "section header ROWS followed by more words"),
    ("BOUNDS\n", "INDICATORS\nBOUNDS\n", "section INDICATORS is not read from MPS files"),
    ("BOUNDS\n", "GENCONS\nBOUNDS\n", "section GENCONS is not read from MPS files"),
    # the objective's quadratic part
    ("ENDATA", "QUADOBJ\n    x x", "a line of QUADOBJ holds two columns and a value"),
    ("ENDATA", "QUADOBJ\n    x z 1", "column 'z' is not defined in the COLUMNS section"),
    ("ENDATA", "QUADOBJ\n    x y 1 y", "a line of QUADOBJ holds two columns and a value"),
])
def test_data_line_with_an_entry_missing_or_no_number_is_refused_with_its_line(tmp_path, old, new, why):
    text, lineno = entries_with(old, new)
    # The line refused is the last one of `new` that differs from `old`.
    lines = new.splitlines()
    while len(lines) > 1 and lines[-1] in ENTRIES.splitlines() and lines[-1] != lines[0]:
        lines.pop()
    lineno += len(lines) - 1
    message = refused(write(tmp_path, text))
    assert "line %d: %s" % (lineno, why) in message, message


@pytest.mark.parametrize("old, new", [
    ("", ""),
    # the same entries in other forms the readers agree on
    ("    RHS c1 8 c2 12", "    c1 8 c2 12"),
    ("    RHS c1 8 c2 12", "    RHS c1 8\n    RHS c2 12"),
    ("    RHS c1 8 c2 12", "    c1 8\n    c2 12"),
    (" UP BND x 10", " UP x 10"),
    (" UP BND x 10", " MI BND x\n UP BND x 10"),
    ("    x obj -1 c1 1\n    x c2 1", "    x obj -1\n    x c1 1 c2 1"),
])
def test_entries_in_every_form_read_as_written(tmp_path, old, new):
    text = ENTRIES.replace(old, new) if old else ENTRIES
    objval, x = solved(write(tmp_path, text))
    assert objval == pytest.approx(-10) and x["x"] == pytest.approx(6) and x["y"] == pytest.approx(2)


# Data lines of 3 to 5 words, one word at a time missing or no number, in
# each section: read as the full line says, or refused naming the line.
FUZZ_LINES = {"    x obj -1 c1 1": "COLUMNS", "    RHS c1 8 c2 12": "RHS", "    RNG c1 4": "RANGES",
              " UP BND x 10": "BOUNDS"}


def fuzz_cases():
    for line in FUZZ_LINES:
        words = line.split()
        for k in range(len(words)):
            yield line, " ".join(words[:k] + words[k + 1:])
            # (another column name is another model)
            if FUZZ_LINES[line] != "COLUMNS" or k > 0:
                for bad in ("abc", "1,5"):
                    yield line, " ".join(words[:k] + [bad] + words[k + 1:])


@pytest.mark.parametrize("line, fuzzed", list(fuzz_cases()))
def test_data_lines_with_a_word_missing_or_wrong_are_refused_or_read_as_written(tmp_path, line, fuzzed):
    lead = " " if FUZZ_LINES[line] == "BOUNDS" else "    "
    text = ENTRIES.replace(line, lead + fuzzed)
    path = write(tmp_path, text)
    try:
        m = ruzadeze.read(path)
    except ZoltraError as e:
        assert "line %d: " % (text.splitlines().index(lead + fuzzed) + 1) in e.message, e.message
        return
    # Read: the line says what the original said (a set name is all it may
    # lose), so the model is the original one.
    m.dispose()
    objval, x = solved(path)
    assert objval == pytest.approx(-10) and x["x"] == pytest.approx(6) and x["y"] == pytest.approx(2), fuzzed


# ---- The fixed layout: set names with blanks ----------------------------------

def fixed(f1="", f2="", f3="", v1="", f5="", v2=""):
    """A data line in the fixed layout (field 1 in columns 2-3, names in
    columns 5-12, 15-22 and 40-47, values in columns 25-36 and 50-61)."""
    s = " %-2s %-8s  %-8s  %12s" % (f1, f2, f3, v1)
    return (s + "   %-8s  %12s" % (f5, v2) if f5 else s).rstrip()


def fixed_sets(rhs="RHS", rng="RNG", bnd="BND"):
    # min x + 2y  s.t.  c1: x + y <= 4 with range 3 (1 <= x + y <= 4),
    # c2: x - y >= -1, x >= 0.25, y <= 3: y as small as it may be, then x as
    # small as c1 lets it: the optimum 1 at x = 1, y = 0 (by hand).
    return "\n".join([
        "NAME          SETS", "ROWS", " N  obj", " L  c1", " G  c2", "COLUMNS",
        fixed("", "x", "obj", "1", "c1", "1"), fixed("", "x", "c2", "1"),
        fixed("", "y", "obj", "2", "c1", "1"), fixed("", "y", "c2", "-1"),
        "RHS", fixed("", rhs, "c1", "4", "c2", "-1"),
        "RANGES", fixed("", rng, "c1", "3"),
        "BOUNDS", fixed("LO", bnd, "x", "0.25"), fixed("UP", bnd, "y", "3"),
        "ENDATA", ""])


@pytest.mark.parametrize("names", [{}, {"rhs": "RHS 1"}, {"rng": "R G"}, {"bnd": "BN D"},
                                   {"rhs": "R 1", "rng": "R 2", "bnd": "B 3"}])
def test_fixed_layout_set_names_with_blanks_read(tmp_path, names):
    objval, x = solved(write(tmp_path, fixed_sets(**names)))
    assert objval == pytest.approx(1) and x["x"] == pytest.approx(1) and x["y"] == pytest.approx(0)


# ---- LP: an SOS set without a name -------------------------------------------

# As pyscipopt 6.3.0 writes it; min 3 x0 + 4 x1 + 5 x2 with x0 + x1 + x2 >= 4
# and at most one of them nonzero: x0 = 4, the optimum 12.
SOS_LP = """\\ an SOS set without its name
Minimize
 Obj: +3 x0 +4 x1 +5 x2
Subject to
 c2: +1 x0 +1 x1 +1 x2 >= +4
Bounds
 0 <= x0 <= 10
 0 <= x1 <= 10
 0 <= x2 <= 10
SOS
{sets}
End
"""


@pytest.mark.parametrize("sets, count", [
    ("  S1:: x0:1 x1:2 x2:3", 1),
    ("  s1 :: x0:1 x1:2 x2:3", 1),
    ("  S1:: x0:1 x1:2\n  S1:: x1:1 x2:2", 2),
    ("  S1:: x0:1 x1:2 S1:: x1:1 x2:2", 2),
    ("  named: S1:: x0:1 x1:2\n  S1:: x1:1 x2:2", 2),
    ("  S1:: x0:1 x1:2\n  s1: S1:: x1:1 x2:2", 2),
])
def test_lp_sos_set_without_a_name_reads(tmp_path, sets, count):
    path = write(tmp_path, SOS_LP.format(sets=sets), "m.lp")
    m = ruzadeze.read(path)
    try:
        m.Params.OutputFlag = 0
        assert m.NumSOS == count
        m.optimize()
        assert m.ObjVal == pytest.approx(12)
    finally:
        m.dispose()


# ---- Mutated files: every refusal names its line, in our words ----------------

MUTATION_WORDS = ["x", "y", "c1", "obj", "RHS", "BND", "1", "-2", "abc", "'MARKER'", "'INTORG'", "UP", "FR", "MI",
                  "RANGES", "BOUNDS", "COLUMNS", "ROWS", "N", "L", "E", "1e30", "x y", "INDICATORS", "QUADOBJ"]
MARKED = ENTRIES.replace("    x obj -1 c1 1", "    M 'MARKER' 'INTORG'\n    x obj -1 c1 1").replace(
    "    y obj -2", "    M 'MARKER' 'INTEND'\n    y obj -2").replace("ENDATA", "QUADOBJ\n    x x 1\n    x y 2\nENDATA")


def section_again(lines, rng):
    """A section of `lines` (its header and data lines) given again after it."""
    heads = [k for k, line in enumerate(lines) if line[:1].isalpha() and line.split()[0] not in ("NAME", "ENDATA")]
    k = rng.choice(heads)
    end = next(j for j in range(k + 1, len(lines)) if lines[j][:1].isalpha())
    lines[end:end] = lines[k:end]


def free_row(lines, rng):
    """A free row (type N) with entries in COLUMNS and RHS."""
    lines.insert(lines.index("ROWS") + 2, " N fr")
    for section, entry in (("COLUMNS", "    x fr 2"), ("RHS", "    RHS fr 7")):
        lines.insert(lines.index(section) + 1, entry)


def long_value(lines, rng):
    """A value of a data line written with 70,000 zeros more."""
    import re

    numbered = [k for k, line in enumerate(lines) if line[:1] == " " and re.search(r" -?\d+$", line)]
    if numbered:
        k = rng.choice(numbered)
        lines[k] += ("" if "." in lines[k].split()[-1] else ".") + "0" * 70000


def header_case(lines, rng):
    k = rng.choice([k for k, line in enumerate(lines) if line[:1].isalpha()])
    lines[k] = rng.choice([str.lower, str.title])(lines[k])


def bound_without_value(lines, rng):
    bounds = [k for k, line in enumerate(lines) if line[:1] == " " and line.split()[0] in ("UP", "LO")]
    if bounds:
        k = rng.choice(bounds)
        lines[k] = " %s %s" % (rng.choice(["UP", "LO", "FX", "LI", "UI", "SI", "SC"]), " ".join(lines[k].split()[1:-1]))


# The families of changes to a whole file: a section given twice, a free
# row with entries, a long value, a header in another case, a bound without
# its value.
FAMILIES = [section_again, free_row, long_value, header_case, bound_without_value]


def mutated(base, rng):
    """`base` with one or two lines changed: a word dropped or added, a line
    repeated, two lines swapped, a word on a line of its own, or a change of
    one of FAMILIES."""
    import re

    lines = base.splitlines()
    for _ in range(rng.randint(1, 2)):
        k = rng.randrange(1, len(lines) - 1)
        lead = re.match(r"\s*", lines[k]).group()
        words = lines[k].split()
        op = rng.randrange(5 + len(FAMILIES))
        if op == 0 and words:
            del words[rng.randrange(len(words))]
            lines[k] = lead + " ".join(words)
        elif op == 1:
            words.insert(rng.randrange(len(words) + 1), rng.choice(MUTATION_WORDS))
            lines[k] = lead + " ".join(words)
        elif op == 2:
            lines.insert(k, lines[rng.randrange(1, len(lines) - 1)])
        elif op == 3:
            j = rng.randrange(1, len(lines) - 1)
            lines[k], lines[j] = lines[j], lines[k]
        elif op == 4:
            lines.insert(k, rng.choice(MUTATION_WORDS))
        elif "ROWS" in lines and "COLUMNS" in lines and "RHS" in lines:
            FAMILIES[op - 5](lines, rng)
    return "\n".join(lines) + "\n"


@pytest.mark.parametrize("base", [ENTRIES, MARKED], ids=["entries", "marked"])
@pytest.mark.parametrize("seed", range(4))
def test_mutated_files_are_read_or_refused_naming_the_line(tmp_path, base, seed):
    """Refusals name their line, in our words; a file read and pyscipopt
    reads is the model it reads (both optima alike)."""
    import random
    import re

    from support.modelfiles import scip_read

    rng = random.Random(seed)
    ours = {}
    for k in range(100):
        text = mutated(base, rng)
        path = write(tmp_path, text, "m%d.mps" % k)
        try:
            m = ruzadeze.read(path)
        except ZoltraError as e:
            assert re.search(r"': line \d+( is longer than \d+ bytes|: )", e.message), (e.message, text)
            assert not re.search("ignored|Parser error|MPS file reader", e.message), (e.message, text)
            continue
        m.Params.OutputFlag = 0
        m.Params.NodeLimit = 10000
        m.optimize()
        ours[path] = (m.Status, m.ObjVal if m.SolCount else None, text)
        m.dispose()
    for path, (status, value) in scip_read(list(ours)).items():
        if status == "optimal" and ours[path][0] == ZTR.OPTIMAL:
            assert value == pytest.approx(ours[path][1], abs=1e-6), ours[path][2]


# ---- A free column's upper bound ----------------------------------------------

def bounds_of_x(tmp_path, bounds, name="x"):
    text = "\n".join(["NAME b", "ROWS", " N  obj", " L  c1", "COLUMNS",
                      fixed("", name, "obj", "1", "c1", "1"), fixed("", "y", "obj", "1", "c1", "1"),
                      "RHS", fixed("", "RHS", "c1", "4"), "BOUNDS", *bounds, "ENDATA", ""])
    m = ruzadeze.read(write(tmp_path, text))
    try:
        v = m.getVarByName(name)
        return v.LB, v.UB
    finally:
        m.dispose()


INF = float("inf")


# FR then an upper bound is x <= the bound, as pyscipopt reads it (the
# engine's reader dropped the upper bound); in the free form and in the
# fixed layout (a name with a blank).
@pytest.mark.parametrize("name", ["x", "my x"])
@pytest.mark.parametrize("types, values, expected", [
    (["FR"], [""], (-INF, INF)),
    (["FR", "UP"], ["", "9"], (-INF, 9.0)),
    (["FR", "UP"], ["", "-3"], (-INF, -3.0)),
    (["FR", "PL"], ["", ""], (-INF, INF)),
    (["MI", "UP"], ["", "9"], (-INF, 9.0)),
    (["UP", "MI"], ["9", ""], (-INF, 9.0)),
])
def test_free_column_then_upper_bound_reads_as_other_readers_read_it(tmp_path, name, types, values, expected):
    bounds = [fixed(t, "BND", name, v) for t, v in zip(types, values)]
    assert bounds_of_x(tmp_path, bounds, name) == expected


@pytest.mark.parametrize("types, values, second", [
    (["UP", "FR"], ["9", ""], "upper"),
    (["FR", "LO"], ["", "1"], "lower"),
    (["FR", "FR"], ["", ""], "lower"),
])
def test_a_free_column_bounded_twice_on_one_side_is_refused(tmp_path, types, values, second):
    with pytest.raises(ZoltraError) as e:
        bounds_of_x(tmp_path, [fixed(t, "BND", "x", v) for t, v in zip(types, values)])
    assert "line 12: a second %s bound of column 'x'" % second in e.value.message


# ---- The fixed layout: quadratic rows and sets naming columns with blanks ----

def fixed_qc_sos(header="QCMATRIX   my row"):
    # min -x - y  s.t.  my row: x + x^2 + y^2 <= 4, x, y <= 10, and at most
    # one of x, y nonzero (SOS1): y = 2 beats x = (sqrt(17) - 1) / 2, so the
    # optimum is -2 (by hand).
    return "\n".join([
        "NAME          QCSOS", "ROWS", " N  obj", " L  my row", "COLUMNS",
        fixed("", "my x", "obj", "-1", "my row", "1"), fixed("", "y", "obj", "-1"),
        "RHS", fixed("", "RHS", "my row", "4"),
        "BOUNDS", fixed("UP", "BND", "my x", "10"), fixed("UP", "BND", "y", "10"),
        header, fixed("", "my x", "my x", "1"), fixed("", "y", "y", "1"),
        "SOS", fixed("S1", "SOS", "s 1", "1"), fixed("", "my x", "1"), fixed("", "y", "", "2"),
        "ENDATA", ""])


def test_fixed_layout_quadratic_row_and_set_name_columns_with_blanks(tmp_path):
    m = ruzadeze.read(write(tmp_path, fixed_qc_sos()))
    try:
        m.Params.OutputFlag = 0
        assert (m.NumQConstrs, m.NumSOS, m.NumConstrs) == (1, 1, 0)
        q = m.getQCRow(m.getQConstrs()[0])
        assert sorted((q.getVar1(k).VarName, q.getVar2(k).VarName, q.getCoeff(k)) for k in range(q.size())) == \
            [("my x", "my x", 1.0), ("y", "y", 1.0)]
        m.optimize()
        assert m.ObjVal == pytest.approx(-2, abs=1e-5)
    finally:
        m.dispose()
