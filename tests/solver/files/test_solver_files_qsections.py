"""Quadratic sections of hand-written MPS files: the objective's part as
QUADOBJ or QSECTION <objective> (one triangle of Q in c'x + x'Qx/2, an entry
off the diagonal standing for both halves) or QMATRIX (all of Q), a row's
part as QCMATRIX <row> (all of Q in x'Qx) or QSECTION <row> (one triangle).
Each file is read by us and by SCIP's reader (pyscipopt, in a child
process; SCIP takes no QSECTION, so it reads the same file with QUADOBJ or
QCMATRIX in its place), and both optima are checked against a closed form
or SciPy. A section the reader would skip or misread is refused, naming its
line."""

import numpy as np
import pytest
from scipy.optimize import minimize

import ruzadeze
from support.modelfiles import scip_read

# min c'x + x'Qx/2 over x, y in [-10, 10], x + y >= 0.2, optionally
# x'Ax <= R (row D).
C = np.array([-1.0, -2.0])
Q = np.array([[2.0, 1.0], [1.0, 4.0]])
A = np.array([[1.0, 0.5], [0.5, 2.0]])
R = 0.1
NAMES = ("x", "y")


def _entries(mat, triangle):
    return [(NAMES[i], NAMES[j], float(mat[i, j])) for i in range(2) for j in range(2) if mat[i, j] and (j >= i or not triangle)]


def _mps(obj, row, names=NAMES, objname="OBJ"):
    """The model's MPS text in the free layout; `obj` and `row` are the
    section headers of the quadratic parts (None: no row D)."""
    x, y = names
    lines = ["NAME          QSEC", "ROWS", " N  %s" % objname, " G  C1"]
    if row:
        lines.append(" L  D")
    lines += ["COLUMNS",
              "    %s  %s  -1  C1  1" % (x, objname),
              "    %s  %s  -2  C1  1" % (y, objname),
              "RHS", "    RHS  C1  0.2"]
    if row:
        lines.append("    RHS  D  %g" % R)
    lines += ["BOUNDS",
              " LO BND  %s  -10" % x, " UP BND  %s  10" % x,
              " LO BND  %s  -10" % y, " UP BND  %s  10" % y]
    for header, mat in ((obj, Q), (row, A)):
        if header:
            lines.append(header)
            full = header.split()[0] in ("QMATRIX", "QCMATRIX")
            lines += ["    %s  %s  %g" % e for e in _entries(mat, not full)]
    return "\n".join(lines + ["ENDATA"]) + "\n"


def _reference(row):
    if not row:
        # The unconstrained minimiser, feasible for C1 and the bounds.
        z = np.linalg.solve(Q, -C)
        assert z.sum() >= 0.2 and np.all(np.abs(z) <= 10)
        return C @ z + z @ Q @ z / 2
    cons = [{"type": "ineq", "fun": lambda z: R - z @ A @ z, "jac": lambda z: -2 * A @ z},
            {"type": "ineq", "fun": lambda z: z.sum() - 0.2, "jac": lambda z: np.ones(2)}]
    res = minimize(lambda z: C @ z + z @ Q @ z / 2, np.zeros(2), jac=lambda z: C + Q @ z, constraints=cons,
                   bounds=[(-10, 10)] * 2, method="SLSQP", options={"ftol": 1e-12, "maxiter": 500})
    assert res.success
    return res.fun


def _optimum(path):
    m = ruzadeze.read(str(path))
    m.Params.OutputFlag = 0
    m.optimize()
    assert m.Status == 2
    return m.ObjVal


@pytest.mark.parametrize("row", [None, "QCMATRIX D", "QSECTION D"])
@pytest.mark.parametrize("obj", ["QUADOBJ", "QMATRIX", "QSECTION OBJ", "qsection OBJ"])
def test_quadratic_sections_reach_the_optimum(tmp_path, obj, row):
    path = tmp_path / "q.mps"
    path.write_text(_mps(obj, row))
    # SCIP reads the same model, QSECTION written as the section of its kind.
    twin = tmp_path / "twin.mps"
    text = _mps("QUADOBJ" if obj.upper().startswith("QSECTION") else obj, row and "QCMATRIX D")
    if row == "QSECTION D":
        # the triangle's twin in full
        assert "    y  x  0.5" in text
    twin.write_text(text)
    want = _reference(row)
    status, scip = scip_read([str(twin)])[str(twin)]
    assert status == "optimal"
    assert scip == pytest.approx(want, abs=1e-5)
    assert _optimum(path) == pytest.approx(want, abs=1e-5)


@pytest.mark.parametrize(
    "edit, why",
    [
        # a QSECTION naming no row of the file (the objective is OBJ)
        (("QSECTION OBJ", "QSECTION obj"), "QSECTION on line 15 of '.*' names no row of the file"),
        (("QSECTION OBJ", "QSECTION COST"), "QSECTION on line 15 .* names no row"),
        (("QSECTION OBJ", "QSECTION"), "Invalid QSECTION section on line 15"),
        # a section name the reader does not know: a lone word, or a line
        # before ROWS, is refused wherever it stands
        (("RHS\n", "FOOSEC\nRHS\n"), "line 8: unknown section 'FOOSEC'"),
        (("BOUNDS\n", "FOOSEC\n    RHS  C1  3\nBOUNDS\n"), "line 10: unknown section 'FOOSEC'"),
        (("ENDATA", "FOOSEC\n    x  y  1\nENDATA"), "line 19: unknown section 'FOOSEC'"),
        (("ROWS\n", "OBJNAME COST\nROWS\n"), "line 2: unknown section 'OBJNAME COST'"),
        (("ROWS\n", "  COST\nROWS\n"), "line 2: a line outside any section"),
    ],
)
def test_sections_that_would_be_skipped_are_refused(tmp_path, edit, why):
    path = tmp_path / "bad.mps"
    text = _mps("QSECTION OBJ", None)
    assert edit[0] in text
    path.write_text(text.replace(edit[0], edit[1], 1))
    with pytest.raises(ruzadeze.ZoltraError, match=why):
        ruzadeze.read(str(path))


def _fixed(obj, order=("RHS", "RANGES", "BOUNDS", "Q"), alien=False):
    """The model in the fixed layout, with blanks in the column names (which
    sends the file to the engine's fixed-layout reader)."""

    def line(f1="", f2="", f3="", v1="", f5="", v2=""):
        s = " %-2s %-8s  %-8s  %12s" % (f1, f2, f3, v1)
        return (s + "   %-8s  %12s" % (f5, v2) if f5 else s).rstrip()

    x, y = "x a", "y a"
    parts = {
        "RHS": ["RHS", line("", "RHS", "C1", "0.2")] + ([line("", "RHS", "NOROW", "1")] if alien else []),
        "RANGES": ["RANGES", line("", "RNG", "C1", "100")],
        "BOUNDS": ["BOUNDS"] + [line(t, "BND", n, v) for n in (x, y) for t, v in (("LO", "-10"), ("UP", "10"))],
        "Q": [obj] + [line("", {"x": x, "y": y}[a], {"x": x, "y": y}[b], "%g" % v)
                      for a, b, v in _entries(Q, obj != "QMATRIX")],
    }
    lines = ["NAME          QSEC", "ROWS", " N  OBJ", " G  C1", "COLUMNS",
             line("", x, "OBJ", "-1", "C1", "1"), line("", y, "OBJ", "-2", "C1", "1")]
    for p in order:
        lines += parts[p]
    return "\n".join(lines + ["ENDATA"]) + "\n"


@pytest.mark.parametrize("obj", ["QUADOBJ", "QSECTION OBJ"])
def test_fixed_layout_quadratic_objective(tmp_path, obj):
    path = tmp_path / "fixed.mps"
    path.write_text(_fixed(obj))
    twin = tmp_path / "twin.mps"
    twin.write_text(_fixed("QUADOBJ"))
    want = _reference(None)
    status, scip = scip_read([str(twin)])[str(twin)]
    assert status == "optimal" and scip == pytest.approx(want, abs=1e-5)
    assert _optimum(path) == pytest.approx(want, abs=1e-5)


@pytest.mark.parametrize(
    "kw, why",
    [
        # sections the fixed-layout reader would pass over
        ({"obj": "QUADOBJ", "order": ("RHS", "Q", "BOUNDS")}, "line 14: section 'BOUNDS' out of place"),
        ({"obj": "QUADOBJ", "order": ("RHS", "BOUNDS", "RANGES", "Q")}, "line 15: section 'RANGES' out of place"),
        ({"obj": "QUADOBJ", "order": ("BOUNDS", "RHS", "Q")}, "line 8: section 'BOUNDS' out of place"),
        # sections it would misread: a full matrix, a row's part
        ({"obj": "QMATRIX"}, "line 17: a QMATRIX section is not read"),
        ({"obj": "QSECTION C1"}, "Invalid QSECTION record on line 18"),
        # an entry naming no row, which it drops
        ({"obj": "QUADOBJ", "alien": True}, "line 10: row 'NOROW' is not defined in the ROWS section"),
    ],
)
def test_fixed_layout_refuses_what_it_would_lose(tmp_path, kw, why):
    path = tmp_path / "fixed.mps"
    path.write_text(_fixed(**kw))
    with pytest.raises(ruzadeze.ZoltraError, match=why):
        ruzadeze.read(str(path))
