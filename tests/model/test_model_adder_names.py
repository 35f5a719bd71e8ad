"""Names handed to the solver library: every adder refuses a name that the
library would store cut short at an embedded NUL, and the array adds take a
list of names by one rule, one name per element."""

import warnings

import numpy as np
import pytest

from support.model import intattr, strelem
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model
from ruzadeze._ndexpr import MVar


@pytest.fixture
def xy(model):
    x, y = model.addVar(name="x"), model.addVar(name="y")
    model.update()
    return model, x, y


ADDERS = {
    "addVar": lambda m, x, y, nm: m.addVar(name=nm),
    "addVars": lambda m, x, y, nm: m.addVars(2, name=nm),
    "addVars list": lambda m, x, y, nm: m.addVars(2, name=["a", nm]),
    "addConstr": lambda m, x, y, nm: m.addConstr(x + y <= 1, name=nm),
    "addQConstr": lambda m, x, y, nm: m.addQConstr(x * x <= 1, name=nm),
    "addRange": lambda m, x, y, nm: m.addRange(x + y, 0, 1, name=nm),
    "addConstrs": lambda m, x, y, nm: m.addConstrs((x <= i for i in range(2)), name=nm),
    "_addConstr": lambda m, x, y, nm: m._addConstr(x, "<", -1e100, 1.0, nm),
}


# Subscripted names (addVars, addConstrs) are made from the text form of a
# bytes name, which holds no NUL: those pairs are not cases.
@pytest.mark.parametrize("adder, name", [
    (adder, name) for adder in ADDERS for name in ["p\0q", b"p\0q", "\0"]
    if not (adder.startswith(("addVars", "addConstrs")) and isinstance(name, bytes))
])
def test_adders_refuse_embedded_nul(xy, adder, name):
    m, x, y = xy
    with pytest.raises(ValueError, match="embedded null byte"):
        ADDERS[adder](m, x, y, name)
    # the same error as a lookup of that name
    with pytest.raises(ValueError, match="embedded null byte"):
        m.getVarByName(name)
    m.update()
    assert (intattr(m, "NumVars"), intattr(m, "NumConstrs"), intattr(m, "NumQConstrs")) == (2, 0, 0)
    assert len(m._internal_vars) == 2 and m._constrs == [] and m._qconstrs == []


def _vec(x, y):
    return MVar.fromlist([x, y])


EYE = np.eye(2)
MATRIX_ADDERS = {
    "addMVar": lambda m, x, y: m.addMVar(2, name="p\0q"),
    "addMVar list": lambda m, x, y: m.addMVar(2, name=["a", "p\0q"]),
    "addMConstr": lambda m, x, y: m.addMConstr(EYE, _vec(x, y), "<", [1.0, 1.0], name="p\0q"),
    "addMConstr list": lambda m, x, y: m.addMConstr(EYE, _vec(x, y), "<", [1.0, 1.0], name=["p\0q", "a"]),
    "addMQConstr": lambda m, x, y: m.addMQConstr(EYE, None, "<", 1.0, _vec(x, y), _vec(x, y), name="p\0q"),
}


@pytest.mark.parametrize("adder", list(MATRIX_ADDERS))
def test_matrix_adders_refuse_embedded_nul(xy, adder):
    m, x, y = xy
    with pytest.raises(ValueError, match="embedded null byte"):
        MATRIX_ADDERS[adder](m, x, y)
    m.update()
    assert (intattr(m, "NumVars"), intattr(m, "NumConstrs"), intattr(m, "NumQConstrs")) == (2, 0, 0)
    assert len(m._internal_vars) == 2 and m._constrs == [] and m._qconstrs == []


def test_addlconstr_and_objectiven_refuse_embedded_nul(xy):
    m, x, y = xy
    # addLConstr reports every failure as its own invalid argument, with the
    # cause attached
    with pytest.raises(ZoltraError) as ei:
        m.addLConstr(x + y, "<", 1, name="p\0q")
    assert isinstance(ei.value.__context__, ValueError)
    with pytest.raises(ValueError, match="embedded null byte"):
        m.setObjectiveN(x + y, 0, name="o\0bj")
    m.update()
    assert intattr(m, "NumConstrs") == 0 and m.getObjective(0).size() == 0


def test_names_without_nul_still_pass(xy):
    m, x, y = xy
    v = m.addVar(name="plain")
    td = m.addVars(2, name="w")
    c = m.addConstr(x <= 1, name=b"c1")
    m.update()
    assert (v.VarName, td[1].VarName, c.ConstrName) == ("plain", "w[1]", "c1")


# Each writes the name "p\0q" through one setter; the library would keep "p".
SETTERS = {
    "Model.ModelName": lambda m, h: setattr(m, "ModelName", "p\0q"),
    "setAttr ModelName": lambda m, h: m.setAttr("ModelName", "p\0q"),
    "Var.VarName": lambda m, h: setattr(h["var"], "VarName", "p\0q"),
    "Constr.ConstrName": lambda m, h: setattr(h["constr"], "ConstrName", "p\0q"),
    "QConstr.QCName": lambda m, h: setattr(h["qconstr"], "QCName", "p\0q"),
    "GenConstr.GenConstrName": lambda m, h: setattr(h["genconstr"], "GenConstrName", "p\0q"),
    "Var.VarName only NUL": lambda m, h: setattr(h["var"], "VarName", "\0"),
    "setAttr VarName list": lambda m, h: m.setAttr("VarName", [h["var"]], ["p\0q"]),
    "MVar.VarName": lambda m, h: setattr(MVar.fromlist([h["var"]]), "VarName", ["p\0q"]),
}


@pytest.mark.parametrize("setter", list(SETTERS))
def test_string_attribute_setters_refuse_embedded_nul(model, setter):
    x, y = model.addVar(name="x"), model.addVar(name="y")
    handles = {
        "var": x,
        "constr": model.addConstr(x + y <= 1, name="c"),
        "qconstr": model.addQConstr(x * x <= 1, name="q"),
        "genconstr": model.addGenConstrAbs(y, x, name="g"),
    }
    model.ModelName = "m"
    model.update()
    with pytest.raises(ValueError, match="embedded null byte"):
        SETTERS[setter](model, handles)
    model.update()
    names = (model.ModelName, x.VarName, handles["constr"].ConstrName, handles["qconstr"].QCName,
             handles["genconstr"].GenConstrName)
    assert names == ("m", "x", "c", "q", "g")


@pytest.mark.parametrize("name", ["p\0q", b"p\0q", "\0"])
def test_model_name_with_nul_is_refused(name):
    with pytest.raises(ValueError, match="embedded null byte"):
        Model(name=name)


@pytest.mark.parametrize("name", ["", "p q", b"bytes", "åbc"])
def test_model_names_without_nul_are_kept(name):
    with Model(name=name) as m:
        assert m.ModelName == (name.decode() if isinstance(name, bytes) else name)


# ---- name lists on the array adds -----------------------------------------------------------

# Each adds four elements over the (4,) arrays x (continuous), y (continuous) and
# b (binary), with the given name: (adder, name attribute, count attribute).
ARRAY_ROADS = {
    "linear compact": (lambda m, x, y, b, nm: m.addConstr(x <= 1, name=nm), "ConstrName", "NumConstrs"),
    "linear full": (lambda m, x, y, b, nm: m.addConstr((x + 1.0)._to_full() <= 2, name=nm),
                    "ConstrName", "NumConstrs"),
    "quadratic": (lambda m, x, y, b, nm: m.addConstr(x * x <= 1, name=nm), "QCName", "NumQConstrs"),
    "nonlinear": (lambda m, x, y, b, nm: m.addConstr(x.nl * x <= 1, name=nm), "NLConstrName", "NumNLConstrs"),
    "general nonlinear": (lambda m, x, y, b, nm: m.addGenConstrNL(y, x.nl * x, name=nm),
                          "GenConstrName", "NumGenConstrs"),
    "indicator": (lambda m, x, y, b, nm: m.addGenConstrIndicator(b, 1, x <= 1, name=nm),
                  "GenConstrName", "NumGenConstrs"),
}


@pytest.fixture
def arrays(model):
    x, y = model.addMVar(4, name="x"), model.addMVar(4, name="y")
    b = model.addMVar(4, vtype="B", name="b")
    model.update()
    return model, x, y, b


def add_on(road, arrays, name):
    m, x, y, b = arrays
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        return ARRAY_ROADS[road][0](m, x, y, b, name)


@pytest.mark.parametrize("road", list(ARRAY_ROADS))
@pytest.mark.parametrize("names", [list("abcd"), tuple("abcd"), np.array(list("abcd")), [b"a", "b", "c", "d"]],
                         ids=["list", "tuple", "ndarray", "bytes"])
def test_array_adds_name_each_cell_from_a_list(arrays, road, names):
    m = arrays[0]
    add_on(road, arrays, names)
    m.update()
    _, attr, count = ARRAY_ROADS[road]
    assert intattr(m, count) == 4
    assert [strelem(m, attr, i) for i in range(4)] == ["a", "b", "c", "d"]


@pytest.mark.parametrize("road", list(ARRAY_ROADS))
@pytest.mark.parametrize("name, error, text", [
    (list("abc"), ValueError, "Mismatch between name array shape (3,) and constraint shape (4,)"),
    (list("abcde"), ValueError, "Mismatch between name array shape (5,) and constraint shape (4,)"),
    (np.array(list("abc")), ValueError, "Mismatch between name array shape (3,) and constraint shape (4,)"),
    (["a", 1, "c", "d"], TypeError, "name: the name at position 1 of the list is of type int, not a str"),
    (["a", "b", "c", None], TypeError, "name: the name at position 3 of the list is None, not a str"),
], ids=["3 names", "5 names", "3 in an array", "an int", "None"])
def test_array_adds_refuse_a_wrong_name_list_before_adding(arrays, road, name, error, text):
    m = arrays[0]
    with pytest.raises(error) as ei:
        add_on(road, arrays, name)
    assert str(ei.value) == text
    m.update()
    assert intattr(m, ARRAY_ROADS[road][2]) == 0


@pytest.mark.parametrize("road", list(ARRAY_ROADS))
def test_array_adds_subscript_a_prefix(arrays, road):
    m = arrays[0]
    add_on(road, arrays, b"r")
    add_on(road, arrays, 7)
    m.update()
    attr = ARRAY_ROADS[road][1]
    assert [strelem(m, attr, i) for i in (0, 3, 4, 7)] == ["r[0]", "r[3]", "7[0]", "7[3]"]
