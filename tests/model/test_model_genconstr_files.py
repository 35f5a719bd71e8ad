"""A model holding SOS, general and nonlinear constraints of every kind is
written to an MPS file and read back with the same constraints."""

import gzip
import json
import math
import os
import subprocess
import sys
import textwrap
import warnings

import pytest

import ruzadeze
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model
from ruzadeze._ztr import ZTR

V, C = ZTR.OPCODE_VARIABLE, ZTR.OPCODE_CONSTANT


def build(m):
    """Adds one constraint of each kind; names and values that need care in
    a text file (blanks, non-ASCII, exact doubles, infinity)."""
    x, y, z, b = [m.addVar(lb=-5, ub=5, name=n) for n in ("x", "y", "z", "b in")]
    b.VType = "B"
    k = m.addVar(lb=-2, ub=9, vtype="I", name="k")   # integer columns sit between markers
    m.addConstr(x + y + k <= 3, name="lin")
    m.update()
    m.addGenConstrMin(k, [x, k, 4])
    m.addSOS(1, [x, y, z], [1, 2.5, 0.1])
    m.addSOS(2, [z, x])
    m.addGenConstrMax(z, [x, y, 0.1], name="max 1")
    m.addGenConstrMin(z, [x, y])
    m.addGenConstrAbs(z, x, name="åbs")
    m.addGenConstrAnd(b, [b])
    m.addGenConstrOr(b, [b], name="%or")
    m.addGenConstrNorm(z, [x, y], ZTR.INFINITY)
    m.addGenConstrNorm(z, [x, y], 1)
    m.addGenConstrIndicator(b, 0, x + 1 / 3 * y >= -1e-7, name="ind")
    m.addGenConstrPWL(x, y, [-1, 0, 1e300], [1 / 7, 0, -2])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        m.addGenConstrPoly(x, y, [2, 1.5, 0, 1], options="FuncPieces=2 x")
        for kind in ("Exp", "Logistic", "Log", "Sin", "Cos", "Tan"):
            getattr(m, "addGenConstr" + kind)(x, y, name=kind, options="")
        for kind, a in (("ExpA", 2.0), ("LogA", math.pi), ("Pow", -0.5)):
            getattr(m, "addGenConstr" + kind)(x, y, a)
        m.addGenConstrNLAdv(z, [ZTR.OPCODE_SIN, ZTR.OPCODE_PLUS, V, C], [-1, -1, x, 0.1], [-1, 0, 1, 1],
                            name="nl")
    m.addNLConstrAdv([ZTR.OPCODE_MULTIPLY, V, V], [-1.5, x, y], [-1, 0, 0], ZTR.LESS_EQUAL, 2 / 3, name="q")
    m.addNLConstrAdv([ZTR.OPCODE_EXP, V], [0, z], [-1, 0], ZTR.GREATER_EQUAL, -ZTR.INFINITY)
    m.update()


def snapshot(m):
    """Everything the getters report, with variables by column (the file
    may spell a variable name differently)."""
    def name(v):
        return v.__cindex__()

    def plain(value):
        if isinstance(value, (list, tuple)):
            return type(value)(plain(v) for v in value)
        if type(value).__name__ == "Var":
            return ("var", name(value))
        if type(value).__name__ == "LinExpr":
            return [(name(value.getVar(i)), value.getCoeff(i)) for i in range(value.size())]
        return value

    out = [("sos", plain(m.getSOS(s))) for s in m.getSOSs()]
    getters = {
        ZTR.GENCONSTR_MAX: "Max", ZTR.GENCONSTR_MIN: "Min", ZTR.GENCONSTR_ABS: "Abs", ZTR.GENCONSTR_AND: "And",
        ZTR.GENCONSTR_OR: "Or", ZTR.GENCONSTR_NORM: "Norm", ZTR.GENCONSTR_INDICATOR: "Indicator",
        ZTR.GENCONSTR_PWL: "PWL", ZTR.GENCONSTR_POLY: "Poly", ZTR.GENCONSTR_EXP: "Exp",
        ZTR.GENCONSTR_EXPA: "ExpA", ZTR.GENCONSTR_LOG: "Log", ZTR.GENCONSTR_LOGA: "LogA",
        ZTR.GENCONSTR_POW: "Pow", ZTR.GENCONSTR_SIN: "Sin", ZTR.GENCONSTR_COS: "Cos",
        ZTR.GENCONSTR_TAN: "Tan", ZTR.GENCONSTR_LOGISTIC: "Logistic", ZTR.GENCONSTR_NL: "NLAdv",
    }
    gcs = m.getGenConstrs()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        for g, t, n in zip(gcs, m.getAttr("GenConstrType", gcs), m.getAttr("GenConstrName", gcs)):
            out.append((n, plain(getattr(m, "getGenConstr" + getters[t])(g))))
    ncs = m.getNLConstrs()
    for c, n in zip(ncs, m.getAttr("NLConstrName", ncs)):
        out.append((n, plain(m.getNLConstrLHSAdv(c))))
    out.append(("counts", m.NumVars, m.NumConstrs, m.NumSOS, m.NumGenConstrs, m.NumNLConstrs))
    out.append(("nlrhs", m.getAttr("NLConstrName", ncs)))
    return out


@pytest.mark.parametrize("suffix", ["mps", "mps.gz"])
def test_round_trip_keeps_every_constraint(tmp_path, suffix):
    path = str(tmp_path / f"model.{suffix}")
    with Model() as m:
        build(m)
        before = snapshot(m)
        m.write(path)
    with ruzadeze.read(path) as back:
        assert snapshot(back) == before


def test_written_again_reads_the_same(tmp_path):
    with Model() as m:
        build(m)
        m.write(str(tmp_path / "a.mps"))
    with ruzadeze.read(str(tmp_path / "a.mps")) as back:
        back.write(str(tmp_path / "b.mps"))
    assert (tmp_path / "a.mps").read_bytes().split(b"\n")[1:] == (tmp_path / "b.mps").read_bytes().split(b"\n")[1:]


def test_plain_model_file_is_unchanged(tmp_path):
    with Model() as m:
        x = m.addVar(name="x")
        m.addConstr(x <= 1)
        m.write(str(tmp_path / "p.mps"))
    assert b"ZTR" not in (tmp_path / "p.mps").read_bytes()


@pytest.mark.parametrize("add", [
    lambda m, x, y: m.addGenConstrNorm(y, [x], 2.0),
    lambda m, x, y: m.addGenConstrPWL(x, y, [0, 1], [0, 2]),
])
def test_lp_files_still_refuse(tmp_path, add):
    # Kinds without a form in LP files.
    with Model() as m:
        x, y = m.addVar(), m.addVar()
        add(m, x, y)
        m.update()
        with pytest.raises(ZoltraError) as e:
            m.write(str(tmp_path / "g.lp"))
        assert e.value.errno == ZTR.ERROR_NOT_SUPPORTED


@pytest.mark.parametrize("edit", [
    lambda t: t.replace(b" ABS ", b" ABX "),
    lambda t: t.replace(b" ABS z x", b" ABS z nosuchvar"),
    lambda t: t.replace(b" ABS z x", b" ABS z"),
    lambda t: t.replace(b" ABS z x", b" ABS z x x"),
    lambda t: t.replace(b"MAX z", b"MAX z 1e"),
])
def test_damaged_sections_are_errors(tmp_path, edit):
    path = tmp_path / "d.mps"
    with Model() as m:
        x, z = m.addVar(name="x"), m.addVar(name="z")
        m.update()
        m.addGenConstrAbs(z, x, name="a")
        m.addGenConstrMax(z, [x], 2.0)
        m.update()
        m.write(str(path))
    text = path.read_bytes()
    assert b" ABS z x" in text
    path.write_bytes(edit(text))
    with pytest.raises(ZoltraError) as e:
        ruzadeze.read(str(path))
    assert e.value.errno != 0 and "d.mps" in e.value.message


def test_section_values_are_checked_by_the_library(tmp_path):
    path = tmp_path / "v.mps"
    with Model() as m:
        x, z = m.addVar(name="x"), m.addVar(name="z")
        m.update()
        m.addGenConstrNorm(z, [x], 2)
        m.update()
        m.write(str(path))
    path.write_bytes(path.read_bytes().replace(b" NORM z 2 ", b" NORM z 3 "))
    with pytest.raises(ZoltraError):
        ruzadeze.read(str(path))


def test_gzip_file_with_sections(tmp_path):
    with Model() as m:
        build(m)
        m.write(str(tmp_path / "c.mps.gz"))
    assert b"ZTRGENERAL" in gzip.decompress((tmp_path / "c.mps.gz").read_bytes())


def test_constraint_of_removed_variable_is_not_written_silently(tmp_path):
    with Model() as m:
        x, z = m.addVar(name="x"), m.addVar(name="z")
        m.update()
        m.addGenConstrAbs(z, x)
        m.update()
        m.remove(z)
        m.update()
        with pytest.raises(ZoltraError) as e:
            m.write(str(tmp_path / "r.mps"))
        assert e.value.errno == ZTR.ERROR_FILE_WRITE


# ---- The scratch copy the reader hands to the engine ---------------------------

def sections_file(path, columns=1):
    """An MPS file with a general-constraint section; `columns` pads it."""
    with Model() as m:
        xs = [m.addVar(name=f"column_with_a_long_name_{j}") for j in range(columns)]
        z = m.addVar(name="z")
        m.update()
        m.addGenConstrAbs(z, xs[0], name="a")
        m.update()
        m.write(str(path))
    return path


def test_scratch_copy_is_removed_after_the_read(tmp_path, monkeypatch):
    scratch = tmp_path / "scratch"
    scratch.mkdir()
    path = sections_file(tmp_path / "s.mps")
    monkeypatch.setenv("TMPDIR", str(scratch))
    with ruzadeze.read(str(path)) as back:
        back.update()
        assert back.NumGenConstrs == 1
    assert list(scratch.iterdir()) == []


def test_missing_temporary_folder_is_passed_over(tmp_path, monkeypatch):
    # The reader's private pipe goes to /tmp when TMPDIR cannot hold it.
    path = sections_file(tmp_path / "s.mps")
    monkeypatch.setenv("TMPDIR", str(tmp_path / "missing"))
    with ruzadeze.read(str(path)) as back:
        back.update()
        assert back.NumGenConstrs == 1
    assert not (tmp_path / "missing").exists()


@pytest.mark.skipif(not hasattr(os, "fork") or sys.platform != "linux", reason="needs a file size limit")
def test_sections_are_read_without_a_scratch_copy(tmp_path):
    # Under a file size limit smaller than the file, the file still loads:
    # its sections are taken out on the way, with no copy written.
    path = sections_file(tmp_path / "big.mps", columns=800)
    assert path.stat().st_size > 16384
    scratch = tmp_path / "scratch"
    scratch.mkdir()
    code = textwrap.dedent("""
        import json, resource, sys
        import ruzadeze
        from ruzadeze._exception import ZoltraError
        resource.setrlimit(resource.RLIMIT_FSIZE, (8192, resource.RLIM_INFINITY))
        try:
            ruzadeze.read(sys.argv[1]).dispose()
            print(json.dumps(None))
        except ZoltraError as e:
            print(json.dumps([e.errno, e.message]))
    """)
    env = dict(os.environ, TMPDIR=str(scratch), PYTHONDONTWRITEBYTECODE="1")
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    proc = subprocess.run([sys.executable, "-c", code, str(path)], capture_output=True, text=True, timeout=120,
                          env=env, cwd=str(tmp_path))
    assert proc.returncode == 0, proc.stderr
    assert json.loads(proc.stdout.strip().splitlines()[-1]) is None
    assert list(scratch.iterdir()) == []
