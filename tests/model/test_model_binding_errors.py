"""Calls that do not bind (a missing argument, one too many, an unknown or a
repeated keyword) raise TypeError with the interpreter's own texts, for the
model's methods and the constraint arrays' methods alike; the texts are
checked against a plain Python function of the same signature."""

import numpy as np
import pytest

from ruzadeze._model import Model


@pytest.fixture
def mc():
    m = Model()
    x = m.addMVar(3)
    c = m.addMConstr(np.eye(3), x, "<", np.ones(3))
    m.update()
    yield m, x, c
    m.dispose()


CASES = [
    # (owner, python signature, call)
    ("Model", "addGenConstrNL(self, resvar, nle, name='')", lambda o, v: o.addGenConstrNL()),
    ("Model", "addGenConstrNL(self, resvar, nle, name='')", lambda o, v: o.addGenConstrNL(v, v, "n", 1)),
    ("Model", "addGenConstrNL(self, resvar, nle, name='')", lambda o, v: o.addGenConstrNL(v, nle=v, other=1)),
    ("Model", "addGenConstrNL(self, resvar, nle, name='')", lambda o, v: o.addGenConstrNL(v, resvar=v)),
    ("Model", "addGenConstrExp(self, xvar, yvar, name='', options='')", lambda o, v: o.addGenConstrExp(v)),
    ("Model", "addNLConstr(self, lhs, sense, rhs, name='')", lambda o, v: o.addNLConstr(v, "<")),
    ("MConstr", "getAttr(self, attrname)", lambda o, v: o.getAttr()),
    ("MConstr", "getAttr(self, attrname)", lambda o, v: o.getAttr("RHS", 1)),
    ("MConstr", "setAttr(self, attrname, value)", lambda o, v: o.setAttr("RHS")),
    ("MConstr", "setAttr(self, attrname, value)", lambda o, v: o.setAttr(attrname="RHS", values=1)),
]


@pytest.mark.parametrize("owner, sig, call", CASES)
def test_calls_that_do_not_bind_use_the_interpreters_texts(mc, owner, sig, call):
    m, x, c = mc
    ns = {}
    exec(f"class {owner}:\n    def {sig}: pass\n", ns)
    with pytest.raises(TypeError) as expected:
        call(ns[owner](), 0)
    with pytest.raises(TypeError) as got:
        call(m if owner == "Model" else c, x[0].item())
    assert str(got.value) == str(expected.value)


def test_binding_leaves_other_errors_and_calls_alone(mc):
    m, x, c = mc
    np.testing.assert_array_equal(c.getAttr("RHS"), np.ones(3))
    assert Model.addGenConstrNL.__name__ == "addGenConstrNL" and Model.addGenConstrNL.__doc__
    # an unbound call through the class binds self like any method
    np.testing.assert_array_equal(type(c).getAttr(c, attrname="RHS"), np.ones(3))
