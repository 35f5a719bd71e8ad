"""What help() shows a new user: every public method of Model with its
summary, the element attributes in the texts of the handle classes (checked
against the attribute names the arrays of those elements list), and a
getQCMatrices text that says what it returns."""

import pydoc

import numpy as np
import pytest
import scipy.sparse as sp

import ruzadeze
from ruzadeze._model import Model


def public_methods(cls):
    return [n for n, v in vars(cls).items() if callable(v) and not n.startswith("_")]


def test_every_model_method_has_its_summary():
    names = public_methods(Model)
    assert len(names) > 100
    missing = [n for n in names if not pydoc.getdoc(getattr(Model, n)).strip()]
    assert missing == []
    # The summary first, then the parameters and what the method returns.
    assert "\n\nAdds a variable and returns it.\n\nParameters:\n    lb (float, default 0.0)" in pydoc.getdoc(Model.addVar)
    page = pydoc.render_doc(Model, renderer=pydoc.plaintext)
    assert "Adds a variable and returns it." in page


@pytest.fixture(scope="module")
def arrays():
    m = Model()
    m.params.OutputFlag = 0
    x = m.addMVar(2)
    b = m.addMVar(2, vtype="B")
    c = m.addMConstr(np.eye(2), x, "<", np.ones(2))
    q = m.addConstr(x * x <= 1)
    g = m.addGenConstrIndicator(b, True, x, "<", np.ones(2))
    n = m.addConstr(x.nl ** 3 <= 1)
    m.update()
    yield {"Var": x, "Constr": c, "QConstr": q, "GenConstr": g, "NLConstr": n}
    m.dispose()


@pytest.mark.parametrize("cls", ["Var", "Constr", "QConstr", "GenConstr", "NLConstr"])
def test_handle_texts_list_their_attributes(arrays, cls):
    text = pydoc.getdoc(getattr(ruzadeze, cls))
    listed = {a for a in dir(arrays[cls]) if a[:1].isupper() and a != "T"}
    assert listed
    words = set(text.replace(",", " ").replace(":", " ").replace("(", " ").replace(")", " ").split())
    assert sorted(listed - words) == []


def test_getqcmatrices_returns_what_its_text_says():
    m = Model()
    try:
        x = m.addVars(2)
        qc = m.addQConstr(x[0] * x[1] + 2 * x[0] <= 3)
        m.update()
        got = m.getQCMatrices(qc)
        assert len(got) == 2
        Q, c = got
        assert sp.issparse(Q) and sp.issparse(c) and c.shape == (2, 1)
        assert "pair (Q, c)" in pydoc.getdoc(Model.getQCMatrices)
    finally:
        m.dispose()
