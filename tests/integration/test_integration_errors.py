"""The mistakes users make while building and solving, and the errors they
get: wrong types, elements of another model, reads before a solve, work on a
disposed model."""

import pytest

from ruzadeze import ZTR
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model
from ruzadeze._ndexpr import MVar

FREED = (0, "Model has already been freed")


def err(excinfo):
    assert type(excinfo.value) is ZoltraError
    return excinfo.value.errno, excinfo.value.message


@pytest.fixture
def pair():
    """Two quiet models, each with two variables and one constraint."""
    models = []
    for _ in range(2):
        m = Model()
        m.Params.OutputFlag = 0
        x = m.addVar(ub=3, name="x")
        y = m.addVar(ub=3, name="y")
        m.addConstr(x + y <= 4, name="c")
        m.setObjective(x + 2 * y, ZTR.MAXIMIZE)
        models.append((m, x, y))
    yield models
    for m, _, _ in models:
        m.dispose()


def foreign_calls(m, z, c):
    """What a user does with a variable `z` (and row `c`) of another model."""
    return {
        "addConstr": lambda: m.addConstr(z + 1 <= 1),
        "addLConstr": lambda: m.addLConstr(z, ZTR.LESS_EQUAL, 1),
        "setObjective": lambda: m.setObjective(2 * z),
        "getAttr": lambda: m.getAttr("X", [z]),
        "setAttr": lambda: m.setAttr("UB", [z], [1.0]),
        "remove": lambda: m.remove(z),
        "getCol": lambda: m.getCol(z),
        "getRow": lambda: m.getRow(c),
        "chgCoeff": lambda: m.chgCoeff(c, m.getVars()[0], 2.0),
    }


@pytest.mark.parametrize("call, expected", [
    ("addConstr", (ZTR.Error.NOT_IN_MODEL, "Variable not in model")),
    ("addLConstr", (0, "Invalid argument to Model.addLConstr")),  # the cause is its context
    ("setObjective", (ZTR.Error.NOT_IN_MODEL, "Variable not in model")),
    ("getAttr", (ZTR.Error.NOT_IN_MODEL, "Var not in model")),
    ("setAttr", (ZTR.Error.NOT_IN_MODEL, "Var not in model")),
    ("remove", (-1, "Item to be removed is not in model")),
])
def test_element_of_another_model(pair, call, expected):
    (m, x, y), (other, z, _) = pair
    other.update()
    c = other.getConstrs()[0]
    with pytest.raises(ZoltraError) as e:
        foreign_calls(m, z, c)[call]()
    assert err(e) == expected
    if call == "addLConstr":
        assert e.value.__context__.errno == ZTR.Error.NOT_IN_MODEL
    # Nothing changed: the model still solves to its own optimum.
    m.optimize()
    assert (m.NumVars, m.NumConstrs, m.ObjVal) == (2, 1, pytest.approx(7.0))


@pytest.mark.parametrize("call", ["getCol", "getRow", "chgCoeff"])
def test_element_of_another_model_in_queries(pair, call):
    (m, x, y), (other, z, _) = pair
    m.update()
    other.update()
    c = other.getConstrs()[0]
    with pytest.raises(ZoltraError) as e:
        foreign_calls(m, z, c)[call]()
    assert e.value.errno == ZTR.Error.NOT_IN_MODEL
    m.optimize()
    assert m.ObjVal == pytest.approx(7.0)


@pytest.mark.parametrize("make, exc, message", [
    (lambda m, x: m.addConstr(5), ZoltraError, "Invalid value for Model.addConstr"),
    (lambda m, x: m.addConstr("x <= 1"), ZoltraError, "Invalid value for Model.addConstr"),
    (lambda m, x: m.addConstr(x == (1, 2)), ZoltraError, "Range constraint requires a list [lb,ub]"),
    (lambda m, x: m.addConstr(x == [1, 2, 3]), ZoltraError, "Range constraint requires two values"),
    (lambda m, x: m.addConstr(x == [1, "2"]), ZoltraError, "Range constraint requires numeric values"),
    (lambda m, x: m.setObjectiveN(x * x, 0), ZoltraError, "Objective must be linear for multi-objective model"),
    (lambda m, x: m.getAttr("X", 5), ZoltraError, "Unrecognized argument to getAttr"),
    (lambda m, x: m.getAttr("Nope"), AttributeError, "'ruzadeze.Model' object has no attribute 'Nope'"),
    (lambda m, x: m.write("x.ilp"), ZoltraError, "Unknown file type for file 'x.ilp' (written: .mps, .lp, .sol, "
     ".json, .mst, .hnt, .ord, .bas, .prm; .mps and .lp also compressed as .gz)"),
    (lambda m, x: m.read("x.ilp"), ZoltraError, "Unknown file type for file 'x.ilp' (read into a model: .sol, .mst, "
     ".hnt, .ord, .bas, .prm)"),
    (lambda m, x: m.addConstr(x + 1), ZoltraError, "Invalid value for Model.addConstr: a LinExpr is no constraint; "
     "compare it with <=, >= or == (for example x + y <= 1)"),
    (lambda m, x: m.getAttr("RHS", [x]), AttributeError, "'ruzadeze.Var' object has no attribute 'RHS'"),
    (lambda m, x: setattr(m, "NumVars", 3), AttributeError, "Attribute 'NumVars' cannot be set"),
    (lambda m, x: setattr(m, "ModelSense", "max"), AttributeError, "Attribute 'ModelSense' takes integer value"),
    (lambda m, x: m.setAttr("UB", [x], [1, 2]), AttributeError, "Attribute 'UB' inconsistent lengths of both arguments"),
    (lambda m, x: m.getAttr("X", [x]), ZoltraError, "Unable to retrieve attribute 'X': no solution available "
     "(the model has not been solved since it was made or last changed)"),
    (lambda m, x: m.ObjVal, AttributeError, "Unable to retrieve attribute 'ObjVal': no solution available "
     "(the model has not been solved since it was made or last changed)"),
])
def test_building_mistakes(pair, make, exc, message):
    m, x, _ = pair[0]
    m.update()
    with pytest.raises(exc) as e:
        make(m, x)
    assert type(e.value) is exc
    text = e.value.message if exc is ZoltraError else str(e.value)
    assert text == message


def test_wrong_argument_types(pair):
    m, x, _ = pair[0]
    with pytest.raises(TypeError):
        m.addVar(lb="a")
    with pytest.raises(TypeError):
        x + "a"
    with pytest.raises(TypeError):
        m.read(5)
    with pytest.raises(ZoltraError) as e:
        m.addVar(vtype="Q")
    assert e.value.errno == ZTR.Error.INVALID_ARGUMENT
    m.optimize()
    assert m.NumVars == 2


@pytest.mark.parametrize("setting, expected", [
    (("Nope", 3), (ZTR.Error.UNKNOWN_PARAMETER, "Unknown parameter 'Nope'")),
    (("TimeLimit", -1), (ZTR.Error.VALUE_OUT_OF_RANGE,
                         "Unable to set parameter TimeLimit to value -1 (minimum is 0)")),
])
def test_parameter_mistakes(pair, setting, expected):
    m = pair[0][0]
    with pytest.raises(ZoltraError) as e:
        m.setParam(*setting)
    assert err(e) == expected
    with pytest.raises(ZoltraError) as e:
        setattr(m.Params, *setting)
    assert err(e) == expected


def test_unsupported_problem_is_refused_at_solve(pair):
    m, x, y = pair[0]
    # Several objectives beside a quadratic objective have no engine.
    m.setObjective(x + 2 * y - x * x, ZTR.MAXIMIZE)
    m.setObjectiveN(x, 1, priority=0)
    with pytest.raises(ZoltraError) as e:
        m.optimize()
    assert e.value.errno == ZTR.Error.NOT_SUPPORTED
    m.setObjective(x + 2 * y, ZTR.MAXIMIZE)
    m.setObjectiveN(0 * x, 1, weight=0.0)
    m.optimize()
    assert m.ObjVal == pytest.approx(7.0)


# ---- after dispose -------------------------------------------------------------------------


def disposed_model_calls(m, x):
    return [
        lambda: m.optimize(),
        lambda: m.update(),
        lambda: m.addVar(),
        lambda: m.addConstr(x <= 1),
        lambda: m.setObjective(x),
        lambda: m.NumVars,
        lambda: m.getAttr("X", [x]),
        lambda: m.setAttr("ModelSense", -1),
        lambda: m.getVars(),
        lambda: m.computeIIS(),
        lambda: m.relax(),
        lambda: m.write("never.lp"),
    ]


@pytest.mark.parametrize("index", range(len(disposed_model_calls(None, None))))
def test_disposed_model_refuses_everything(index, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    m = Model()
    m.Params.OutputFlag = 0
    x = m.addVar(name="x")
    m.optimize()
    m.dispose()
    with pytest.raises(ZoltraError) as e:
        disposed_model_calls(m, x)[index]()
    assert err(e) == FREED
    assert not list(tmp_path.iterdir())


def test_disposed_model_copy_and_remove():
    m = Model()
    x = m.addVar(name="x")
    m.dispose()
    with pytest.raises(ZoltraError) as e:
        m.copy()
    assert e.value.errno == ZTR.Error.NULL_ARGUMENT
    # The detached handle is no element of any model any more.
    with pytest.raises(ZoltraError) as e:
        m.remove(x)
    assert err(e) == (-1, "Tried to remove a variable that does not exist")


def test_handles_outlive_their_model():
    with Model() as m:
        m.Params.OutputFlag = 0
        x = m.addVar(ub=2, obj=-1, name="x")
        grid = MVar.fromlist([x])
        m.optimize()
        assert x.X == 2.0
    for read in (lambda: x.X, lambda: x.VarName, lambda: grid.X):
        with pytest.raises(ZoltraError) as e:
            read()
        assert err(e) == FREED
    m.dispose()  # a second dispose does nothing


def test_model_disposed_inside_a_failing_with_block():
    with pytest.raises(RuntimeError):
        with Model() as m:
            m.addVar()
            raise RuntimeError("user code failed")
    assert m._cmodel is None
    with pytest.raises(ZoltraError) as e:
        m.optimize()
    assert err(e) == FREED


def test_removed_variable_in_new_work(pair):
    m, x, y = pair[0]
    m.remove(y)
    m.update()
    with pytest.raises(ZoltraError) as e:
        m.addConstr(x + y <= 1)
    assert err(e) == (ZTR.Error.NOT_IN_MODEL, "Variable not in model")
    with pytest.raises(ZoltraError) as e:
        y.UB = 1
    assert err(e) == (0, "Var was removed from the model")
    m.optimize()
    assert m.ObjVal == pytest.approx(3.0)


def test_matrix_variable_over_two_models(pair):
    (m, x, _), (other, z, _) = pair
    m.update()
    other.update()
    grid = MVar.fromlist([x, z])
    for call in (lambda: grid.UB, lambda: setattr(grid, "UB", [5.0, 5.0])):
        with pytest.raises(ZoltraError) as e:
            call()
        assert err(e) == (ZTR.Error.NOT_IN_MODEL, "Variable not in model")
    assert (x.UB, z.UB) == (3.0, 3.0)  # nothing written to either model
