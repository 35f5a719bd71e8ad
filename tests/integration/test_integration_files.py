"""Models and their results through files: a model written as LP or MPS and
loaded again solves to the same optimum; start values, solutions and
parameter settings travel from one model to another."""

import pathlib

import pytest

import ruzadeze
from ruzadeze import ZTR
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model


def load_model_file(path, like):
    """A new Model read from a model file, in the environment of `like`."""
    m = ruzadeze.read(path, env=like._uenv)
    m.Params.OutputFlag = 0
    return m


@pytest.mark.parametrize("name, error", [
    ("missing.mps", (ZoltraError, ZTR.ERROR_FILE_READ)),
    ("bad\0name.mps", (ValueError, None)),
])
def test_package_read_errors(tmp_path, name, error):
    with pytest.raises(error[0]) as e:
        ruzadeze.read(str(tmp_path) + "/" + name)
    if error[1] is not None:
        assert e.value.errno == error[1]


@pytest.fixture
def plan():
    """A small MIP with every feature the two formats carry: free and bounded
    variables, a binary and a general integer, the three senses, a range,
    an objective constant and maximization."""
    m = Model()
    m.Params.OutputFlag = 0
    x = m.addVars(["a", "c"], [1, 2], lb=-float("inf"), ub=[5, 6, 7, 8], name="x")
    flag = m.addVar(vtype=ZTR.BINARY, name="flag")
    n = m.addVar(vtype=ZTR.INTEGER, lb=-3, ub=4, name="n")
    m.addConstr(sum(x.values()) <= 20, name="total")
    m.addConstr(sum(x.values()) >= -5, name="low")
    m.addConstr(x["a", 1] - 3 * flag + n == 1.25, name="link")
    m.addRange(x["c", 2] + n, -2, 3, name="band")
    m.setObjective(sum((i + 1) * v for i, v in enumerate(x.values())) + flag - n + 7.5, ZTR.MAXIMIZE)
    m.optimize()
    yield m
    m.dispose()


def test_plan_optimum(plan):
    # x[a,1] = 1.25 + 3 flag - n is worth 1 per unit, n is worth -1 - 1; so n = -3, flag = 0,
    # x[a,1] = 4.25; the rest fills "total" from the most valuable variable down.
    assert plan.ObjVal == pytest.approx(65.25)
    assert plan.getVarByName("x[a,1]").X == pytest.approx(4.25)
    assert plan.getVarByName("n").X == pytest.approx(-3.0)


@pytest.mark.parametrize("suffix", [".lp", ".mps"])
@pytest.mark.parametrize("kind", [str, pathlib.Path])
def test_model_file_round_trip(plan, tmp_path, suffix, kind):
    path = tmp_path / ("plan" + suffix)
    plan.write(kind(path))
    back = load_model_file(path, plan)
    try:
        assert (back.NumVars, back.NumConstrs, back.NumIntVars, back.NumBinVars) == (7, 4, 2, 1)
        assert back.ModelSense == ZTR.MAXIMIZE and back.ObjCon == 7.5
        assert back.ModelName == "plan"
        assert [c.ConstrName for c in back.getConstrs()] == ["total", "low", "link", "band"]
        back.optimize()
        assert back.Status == ZTR.OPTIMAL
        assert back.ObjVal == pytest.approx(plan.ObjVal)
        assert back.getAttr("X", back.getVars()) == pytest.approx(plan.getAttr("X", plan.getVars()))
        assert back.getAttr("LB", back.getVars())[:4] == [-float("inf")] * 4
    finally:
        back.dispose()


def test_mps_and_lp_keep_the_same_variable_names(plan, tmp_path):
    # Both formats name the columns by one rule: brackets, which the LP
    # format refuses, are written as parentheses in either.
    legal = [v.VarName.replace("[", "(").replace("]", ")") for v in plan.getVars()][:6]
    for suffix in (".mps", ".lp"):
        plan.write(str(tmp_path / ("plan" + suffix)))
        back = load_model_file(tmp_path / ("plan" + suffix), plan)
        try:
            assert [v.VarName for v in back.getVars()][:6] == legal
        finally:
            back.dispose()


def test_lp_keeps_subscripted_variable_names(plan, tmp_path):
    # The LP format refuses brackets in names: they are written as parentheses,
    # and every other name stays as it is.
    plan.write(str(tmp_path / "plan.lp"))
    text = (tmp_path / "plan.lp").read_text()
    assert "flag" in text and " n " in text
    back = load_model_file(tmp_path / "plan.lp", plan)
    try:
        assert back.getVarByName("flag") is not None
        assert back.getVarByName("x(a,1)") is not None
    finally:
        back.dispose()


def test_model_file_cannot_be_read_into_an_existing_model(plan, tmp_path):
    plan.write(str(tmp_path / "plan.mps"))
    with pytest.raises(ZoltraError) as e:
        plan.read(str(tmp_path / "plan.mps"))
    assert e.value.errno == ZTR.Error.INVALID_ARGUMENT
    assert e.value.message == "Model files are read into a new model, not into an existing one"
    assert plan.NumVars == 6 + 1  # unchanged


@pytest.mark.parametrize("suffix", [".mst", ".sol"])
def test_solution_becomes_the_start_of_a_second_model(plan, tmp_path, suffix):
    path = tmp_path / ("best" + suffix)
    plan.write(str(path))
    twin = plan.copy()
    try:
        twin.reset()
        twin.update()
        assert all(s == ZTR.UNDEFINED for s in twin.getAttr("Start", twin.getVars()))
        twin.read(path)
        twin.update()
        assert twin.getAttr("Start", twin.getVars()) == pytest.approx(plan.getAttr("X", plan.getVars()))
        twin.optimize()
        assert twin.ObjVal == pytest.approx(plan.ObjVal)
    finally:
        twin.dispose()


def test_parameter_file_carries_settings(plan, tmp_path):
    plan.Params.MIPGap = 0.0123
    plan.Params.TimeLimit = 50
    plan.write(str(tmp_path / "settings.prm"))
    other = Model()
    try:
        assert other.Params.MIPGap != 0.0123
        other.read(str(tmp_path / "settings.prm"))
        assert (other.Params.MIPGap, other.Params.TimeLimit, other.Params.OutputFlag) == (0.0123, 50.0, 0)
    finally:
        other.dispose()


@pytest.mark.parametrize("name, exc, code", [
    ("missing.mst", ZoltraError, ZTR.Error.FILE_READ),
    ("notes.xyz", ZoltraError, ZTR.Error.INVALID_ARGUMENT),
    (5, TypeError, None),
])
def test_read_errors(plan, tmp_path, name, exc, code):
    arg = str(tmp_path / name) if isinstance(name, str) else name
    with pytest.raises(exc) as e:
        plan.read(arg)
    if code is not None:
        assert e.value.errno == code


def test_lp_names_made_legal_stay_distinct(tmp_path):
    with Model() as m:
        m.Params.OutputFlag = 0
        names = ["x[1]", "x(1)", "a b", "é"]
        vs = [m.addVar(name=n) for n in names]
        m.addConstr(sum(vs[1:], vs[0]) <= 1, name="c[0]")
        m.update()
        m.write(str(tmp_path / "m.lp"))
        text = (tmp_path / "m.lp").read_text()
    assert " c(0): " in text
    assert [n in text.split() for n in ("x(1)_1", "x(1)", "a_b", "__")] == [True] * 4
