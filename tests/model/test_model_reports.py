"""Model: the printed reports (attribute table, statistics, solution quality)
and the combined constraint naming."""

import math

import pytest

from support.model import code_and_message as err
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model
from ruzadeze._ztr import ZTR


class Rec(Model):
    """Collects the lines the reports write, and answers attribute reads
    from `_fake` (model attributes) and `_fake_cols` (element attributes)
    where those hold the name."""

    def message(self, msg):
        self.__dict__.setdefault("_lines", []).append(msg)

    def getAttr(self, attrname, objs=None):
        fake = self.__dict__.get("_fake", {})
        cols = self.__dict__.get("_fake_cols", {})
        self.__dict__.setdefault("_reads", []).append(attrname)
        if objs is None and attrname in fake:
            return fake[attrname]
        if objs is not None and attrname in cols:
            return list(cols[attrname])
        return super().getAttr(attrname, objs)


def lines(m):
    out = m.__dict__.get("_lines", [])
    m._lines = []
    return out


@pytest.fixture
def made():
    models = []

    def keep(m):
        models.append(m)
        m.setParam("OutputFlag", 0)
        return m

    yield keep
    for m in models:
        m.dispose()


@pytest.fixture
def lp(made):
    """max x  s.t. 2x <= 3: X = 1.5."""
    m = made(Rec("lp"))
    x = m.addVar(obj=1.0, name="x")
    m.addConstr(2 * x <= 3, name="c0")
    m.ModelSense = -1
    m.optimize()
    lines(m)
    return m


# ---- printAttr -----------------------------------------------------------------


def test_variable_table_lines(lp):
    lp.printAttr(["LB", "X"])
    assert lines(lp) == ["",
                         "    Variable           LB            X ",
                         "-" * 38,
                         "           x            0          1.5 "]
    lp.printAttr("X")
    assert lines(lp) == ["", "    Variable            X ", "-" * 25, "           x          1.5 "]


def test_model_attribute_line_ignores_pattern(lp):
    lp.printAttr(["NumVars", "ModelName"], filter="nomatch")
    assert lines(lp) == ["", "     NumVars    ModelName ", "-" * 25, "           1           lp "]


def test_empty_name_list_writes_four_empty_lines(lp):
    assert lp.printAttr([]) is None
    assert lines(lp) == ["", "", "", ""]


@pytest.fixture
def table(made):
    """Three variables whose Obj column is faked."""
    m = made(Rec())
    for n in ("a1", "a2", "b1", "b2", "c1", "verylongvariablename"):
        m.addVar(name=n)
    m.update()
    m._fake_cols = {"Obj": [0.0, 1e-6, -2e-6, float("nan"), 1000000, -float("inf")]}
    lines(m)
    return m


def test_rows_shown_by_threshold_and_pattern(table):
    table.printAttr("Obj")
    assert lines(table)[3:] == ["          b1       -2e-06 ",
                                "          c1        1e+06 ",
                                "verylongvariablename         -inf "]
    table.printAttr("Obj", "?1")
    assert lines(table)[3:] == ["          b1       -2e-06 ", "          c1        1e+06 "]


def test_text_column_shows_every_matching_row(table):
    table.printAttr(["Obj", "VType"], filter="[ab]*")
    assert lines(table)[1:] == ["    Variable          Obj        VType ",
                                "-" * 38,
                                "          a1            0            C ",
                                "          a2        1e-06            C ",
                                "          b1       -2e-06            C ",
                                "          b2          nan            C "]


@pytest.mark.parametrize("arg,text", [(5, "Invalid argument"), (None, "Invalid argument"),
                                      (["LB", "NumVars"], "Attribute types are not compatible"),
                                      (["NumVars", "LB", "UB"], "Attribute types are not compatible")])
def test_printattr_argument_errors_write_nothing(lp, arg, text):
    with pytest.raises(ZoltraError) as e:
        lp.printAttr(arg)
    assert err(e) == (0, text)
    assert lines(lp) == []


def test_unknown_and_nonlinear_attributes_are_refused_before_writing(lp):
    with pytest.raises(AttributeError) as e:
        lp.printAttr(["LB", "NoSuchAttr"])
    assert str(e.value) == "'ruzadeze.Model' object has no attribute 'NoSuchAttr'"
    with pytest.raises(ZoltraError) as e:
        lp.printAttr("NLConstrName")
    assert e.value.errno == 0
    assert lines(lp) == []


def test_dual_table_of_a_mip_says_why_it_has_none(made):
    m = made(Rec())
    x = m.addVar(vtype="I", ub=3, obj=-1, name="x")
    m.addConstr(x <= 2.5, name="c")
    m.optimize()
    lines(m)
    with pytest.raises(ZoltraError) as e:
        m.printAttr("Pi")
    assert err(e) == (ZTR.ERROR_DATA_NOT_AVAILABLE, "Unable to retrieve attribute 'Pi': the model has integer "
                      "elements (a MIP), whose solution gives no dual values")


def test_constraint_table_with_text_columns(lp):
    lp.printAttr(["RHS", "ConstrName", "Sense"])
    assert lines(lp) == ["",
                         "  Constraint          RHS   ConstrName        Sense ",
                         "-" * 51,
                         "          c0            3           c0            < "]


# ---- _getConstrName --------------------------------------------------------------


def test_combined_constraint_numbering(made):
    m = made(Model())
    x = m.addVar(name="x")
    y = m.addVar(name="y")
    m.addConstr(x <= 1, name="first")
    m.addConstr(y <= 1, name="")
    m.addQConstr(x * x <= 4, name="")
    m.addQConstr(y * y <= 4, name="q1")
    m.update()
    assert [m._getConstrName(i) for i in range(4)] == ["first", "R1", "QC0", "q1"]
    assert m._getConstrName(index=-1) == "R-1"    # the last row, named by the index given
    with pytest.raises(IndexError):
        m._getConstrName(4)


# ---- printStats ------------------------------------------------------------------


def test_statistics_of_a_small_mip(made):
    m = made(Rec("prod"))
    x = m.addVar(ub=4, obj=1, name="x")
    y = m.addVar(vtype="B", obj=0.005, name="y")
    m.addConstr(x + 2 * y <= 9.6)
    m.addConstr(x >= -1)
    lines(m)
    m.printStats()      # brings the pending elements in first
    assert lines(m) == [
        "Statistics for model 'prod':",
        "  Problem type                : MIP",
        "  Linear constraint matrix    : 2 rows, 2 columns, 3 nonzeros",
        "  Variable types              : 1 continuous, 1 integer (1 binary)",
        "  Matrix range                : [1e+00, 2e+00]",
        "  Objective range             : [5e-03, 1e+00]",
        "  Bounds range                : [4e+00, 4e+00]",
        "  RHS range                   : [1e+00, 1e+01]",
    ]


BASE = dict(ModelName="", NumConstrs=3, NumVars=10, NumBinVars=3, NumIntVars=4, NumPWLObjVars=0,
            NumSOS=0, NumQConstrs=0, NumGenConstrs=0, isMIP=0, isQCP=0, isQP=0, isNLP=0,
            DNumNZs=12.0, NumQCNZs=0, NumQNZs=0,
            MinCoeff=0.005, MaxCoeff=1.0, MinQCCoeff=2.5, MaxQCCoeff=9.6, MinObjCoeff=0.0,
            MaxObjCoeff=-0.0, MinQObjCoeff=1e100, MaxQObjCoeff=float("inf"), MinBound=-float("inf"),
            MaxBound=float("nan"), MinRHS=1.0, MaxRHS=2.0, MinQCRHS=3.0, MaxQCRHS=4.0)


def stats(made, **changes):
    m = made(Rec())
    m._fake = dict(BASE, **changes)
    lines(m)
    m._reads = []
    m.printStats()
    return m, lines(m)


def test_statistics_layout_and_number_formats(made):
    m, out = stats(made)
    assert out == [
        "Statistics for unnamed model:",
        "  Problem type                : LP",
        "  Linear constraint matrix    : 3 rows, 10 columns, 12 nonzeros",
        "  Variable types              : 6 continuous, 4 integer (3 binary)",
        "  Matrix range                : [5e-03, 1e+00]",
        "  Objective range             : [0e+00, -0e+00]",
        "  Bounds range                : [-inf, nan]",
        "  RHS range                   : [1e+00, 2e+00]",
    ]
    assert all(len(line.split(": ")[0]) == 30 for line in out[1:])


def test_statistics_optional_lines(made):
    m, out = stats(made, ModelName="a 'b'", NumPWLObjVars=2, NumSOS=1, NumQConstrs=1,
                   NumGenConstrs=5, NumQCNZs=7, NumQNZs=1, DNumNZs=12.9)
    assert out == [
        "Statistics for model 'a 'b'':",
        "  Problem type                : LP",
        "  Linear constraint matrix    : 3 rows, 10 columns, 12 nonzeros",
        "  Variable types              : 6 continuous, 4 integer (3 binary)",
        "  PWL Objective variables     : 2",
        "  SOS constraints             : 1",
        "  Quadratic constraints       : 1 constrs, 7 nonzeros",
        "  General constraints         : 5 constrs",
        "  Matrix range                : [5e-03, 1e+00]",
        "  QMatrix range               : [2e+00, 1e+01]",
        "  Objective range             : [0e+00, -0e+00]",
        "  QObjective range            : [1e+100, inf]",
        "  Bounds range                : [-inf, nan]",
        "  RHS range                   : [1e+00, 2e+00]",
        "  QRHS range                  : [3e+00, 4e+00]",
    ]


@pytest.mark.parametrize("flags,kind,reads", [
    ((1, 1, 1, 1), "MIQCP", ["isMIP", "isQCP"]),
    ((1, 0, 1, 1), "MIQP", ["isMIP", "isQCP", "isQP"]),
    ((1, 0, 0, 1), "MINLP", ["isMIP", "isQCP", "isQP", "isNLP"]),
    ((1, 0, 0, 0), "MIP", ["isMIP", "isQCP", "isQP", "isNLP"]),
    ((0, 1, 1, 0), "QCP", ["isMIP", "isQCP"]),
    ((0, 0, 1, 0), "QP", ["isMIP", "isQCP", "isQP"]),
    ((0, 0, 0, 1), "NLP", ["isMIP", "isQCP", "isQP", "isNLP"]),
])
def test_problem_type_reads_only_what_it_needs(made, flags, kind, reads):
    m, out = stats(made, **dict(zip(["isMIP", "isQCP", "isQP", "isNLP"], flags)))
    assert out[1] == "  Problem type                : " + kind
    read = [r for r in m._reads if r.startswith("is")]
    assert read == reads
    assert m._reads[:9] == ["ModelName", "NumConstrs", "NumVars", "NumBinVars", "NumIntVars",
                            "NumPWLObjVars", "NumSOS", "NumQConstrs", "NumGenConstrs"]


def test_statistics_reads_interleave_with_lines(made):
    m = made(Rec())
    m._fake = dict(BASE)
    del m._fake["NumQNZs"]
    m._fake["MaxObjCoeff"] = 1.0

    def failing_getattr(name, objs=None, _orig=m.getAttr):
        if name == "NumQNZs":
            raise AttributeError("boom")
        return _orig(name, objs)

    m.__dict__["getAttr"] = failing_getattr   # shadows the class's method
    lines(m)
    with pytest.raises(AttributeError, match="boom"):
        m.printStats()
    out = lines(m)
    assert out[-1] == "  Objective range             : [0e+00, 1e+00]" and len(out) == 6


def test_statistics_of_disposed_model_writes_nothing():
    m = Rec()
    m.dispose()
    with pytest.raises(ZoltraError) as e:
        m.printStats()
    assert err(e) == (0, "Model has already been freed")
    assert lines(m) == []


# ---- printQuality -----------------------------------------------------------------


def test_quality_report(made, capfd):
    m = made(Model())
    x = m.addVar(vtype="I", ub=2.5, obj=-1, name="x")
    m.addConstr(x <= 10)
    m.update()
    with pytest.raises(ZoltraError) as e:
        m.printQuality()
    assert err(e) == (ZTR.ERROR_DATA_NOT_AVAILABLE,
                      "Unable to report solution quality: no solution available")
    m.optimize()
    m.setParam("OutputFlag", 1)
    capfd.readouterr()
    assert m.printQuality() is None
    out = capfd.readouterr().out
    assert "Worst bound violation" in out and "Worst integrality violation" in out
    m.dispose()
    with pytest.raises(ZoltraError) as e:
        m.printQuality()
    assert e.value.errno == ZTR.ERROR_NULL_ARGUMENT
