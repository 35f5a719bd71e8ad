"""The LP file parser: the forms of the format that writers use, each read
to the optimum SCIP's own reader (from pyscipopt) finds in the same text
(or, for forms that reader refuses, the optimum worked out by hand), and
malformed text refused with its line rather than read as something else."""

import pytest

import ruzadeze
from ruzadeze import ZTR
from ruzadeze._exception import ZoltraError

pyscipopt = pytest.importorskip("pyscipopt")

# Each text is a small model whose optimum both readers must agree on.
FORMS = {
    "long-words": """\\ comment line
Maximize
 profit: 3 x + 2 y
Subject To
 c1: x + y <= 4
 c2: x + 3 y <= 6
Bounds
 x <= 3
End
""",
    "short-words-and-spellings": """min
 obj: - x - y
st
 a: x + y =< 1.5
 b: x - y => -1
bounds
 -1 <= x <= 1
 y >= -inf
 y <= 10
end
""",
    "rows-over-lines-and-constants": """minimize
 obj: 2 x
   + 3 y + 4
subject to
 r1: x
 + y
 >= 2
 -3 <= x - y
end
""",
    "range-and-flipped-rows": """max
 obj: x + y
s.t.
 rg: -2 <= x - y <= 1
 3 >= x + 2 y
 4 >= x
end
""",
    "numeric-labels-and-free": """min
 obj: x + y + z
such that
 1: x + y >= -5
 2: y + z >= -2
 3: x + z >= -1
bounds
 x free
 y free
 -10 <= z <= 10
end
""",
    "integers-binaries-semi": """max
 obj: x + 2 y + 3 b + s
st
 c: x + y + b + s <= 5.5
 d: s - 4 b <= 0
bounds
 x <= 2.5
 s <= 3
 2 <= s
general
 y
binary
 b
semi-continuous
 s
end
""",
    "quadratic-objective-and-row": """min
 obj: x + y + [ 2 x ^2 + 2 x * y + 4 y^2 ] / 2
st
 q: x + y + [ x^2 + y ^2 ] <= 8
 l: x + y >= 1
end
""",
    "sos": """max
 obj: x + 2 y + 3 z
st
 c: x + y + z <= 2
bounds
 x <= 1
 y <= 1
 z <= 1
sos
 s1: S1 :: x:1 y:2 z:3
end
""",
}


def _ours(path):
    m = ruzadeze.read(str(path))
    m.Params.OutputFlag = 0
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    try:
        return m.ObjVal
    finally:
        m.dispose()


def _scip(path):
    s = pyscipopt.Model()
    s.hideOutput()
    s.readProblem(str(path))
    s.optimize()
    assert s.getStatus() == "optimal"
    return s.getObjVal()


# SCIP's reader takes no row whose value comes first; worked out by hand:
# max x + y with x - y <= 1 and x + 2y <= 3 meet at (5/3, 2/3); min 2x + 3y + 4
# with x + y >= 2 is 8 at (2, 0).
BY_HAND = {"range-and-flipped-rows": 7 / 3, "rows-over-lines-and-constants": 8.0}


@pytest.mark.parametrize("name", sorted(FORMS))
def test_forms_read_to_the_optimum_of_an_independent_reader(tmp_path, name):
    path = tmp_path / (name + ".lp")
    path.write_text(FORMS[name])
    expected = BY_HAND[name] if name in BY_HAND else _scip(path)
    assert _ours(path) == pytest.approx(expected, abs=1e-6)


def test_a_byte_order_mark_is_not_text(tmp_path):
    path = tmp_path / "bom.lp"
    path.write_bytes(b"\xef\xbb\xbf" + FORMS["long-words"].encode())
    plain = tmp_path / "plain.lp"
    plain.write_text(FORMS["long-words"])
    m = ruzadeze.read(str(path))
    assert (m.ModelSense, m.getAttr("Obj", m.getVars())) == (ZTR.MAXIMIZE, [3.0, 2.0])
    m.dispose()
    assert _ours(path) == _ours(plain)


def test_nothing_after_the_end_line_counts(tmp_path):
    path = tmp_path / "after.lp"
    path.write_text(FORMS["long-words"] + "st\n c3: x >= 5\nbounds\n y <= 0\nmin\n")
    m = ruzadeze.read(str(path))
    assert (m.NumConstrs, m.ModelSense) == (2, ZTR.MAXIMIZE)
    m.dispose()


@pytest.mark.parametrize(
    "text, line, reason",
    [
        ("min\n obj: x 2 y\nend\n", 2, "a term without its sign"),
        ("min\n obj: 2 x . y\nend\n", 2, "a term without its sign"),
        ("min\n obj: x + .y\nend\n", 2, "a column name may not start with '.'"),
        ("min\n obj: x\nst\n c: x + nan y >= 1\nend\n", 4, "Invalid value: NaN"),
        ("min\n obj: x\nst\n c: x >= nan\nend\n", 4, "Invalid value: NaN"),
        ("min\n obj: 1e999 x\nend\n", 2, "the value 1e999 is not finite"),
        ("min\n obj: x\nst\n c: x + y\nend\n", 4, "a row without its sense"),
        ("min\n obj: x\nst\n c: x >= y\nend\n", 4, "a number was expected"),
        ("min\n obj: [ x ^ 3 ] / 2\nend\n", 2, "only squares are quadratic terms"),
        ("min\n obj: [ x ^ 2 + y ] / 2\nend\n", 2, "a linear term inside a quadratic bracket"),
        ("min\n obj: [ x ^ 2\nend\n", 2, "a quadratic bracket is not closed"),
        ("x + y\nmin\n obj: x\nend\n", 1, "text outside any section"),
        ("min\n obj: x\nbounds\n x >= \nend\n", 4, "a number was expected"),
        ("min\n obj: x\nsos\n s: S3 :: x:1\nend\n", 4, "an SOS set of unknown type"),
    ],
    ids=lambda v: v if isinstance(v, str) and " " in v and "\n" not in v else None,
)
def test_malformed_text_is_refused_with_its_line(tmp_path, text, line, reason):
    path = tmp_path / "bad.lp"
    path.write_text(text)
    with pytest.raises(ZoltraError) as e:
        ruzadeze.read(str(path))
    assert e.value.errno == ZTR.Error.FILE_READ
    assert e.value.message == f"Unable to read model file '{path}': line {line}: {reason}"
