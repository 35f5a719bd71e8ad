"""Names handed to the solver library: every adder refuses a name that the
library would store cut short at an embedded NUL."""

import numpy as np
import pytest

from support.model import intattr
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
