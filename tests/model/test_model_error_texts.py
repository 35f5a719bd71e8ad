"""Errors that say what went wrong: per-key lists of the wrong length in
addVars (also under -O), a generator addConstrs cannot key, an array given
to addQConstr, and solution values read when there is no solution (before a
solve, after a change, after an infeasible or interrupted one)."""

import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model
from ruzadeze._ztr import ZTR


@pytest.fixture
def m():
    model = Model()
    model.params.OutputFlag = 0
    yield model
    model.dispose()


@pytest.mark.parametrize("kw,text", [
    ({"lb": [0, 1]}, "addVars: 'lb' has 2 values for 3 variables"),
    ({"ub": [1, 2, 3, 4]}, "addVars: 'ub' has 4 values for 3 variables"),
    ({"obj": np.ones(2)}, "addVars: 'obj' has 2 values for 3 variables"),
    ({"vtype": ["B", "C"]}, "addVars: 'vtype' has 2 values for 3 variables"),
    ({"name": ["a", "b"]}, "addVars: 'name' has 2 values for 3 variables"),
])
def test_addvars_values_not_one_per_variable(m, kw, text):
    with pytest.raises(ValueError) as e:
        m.addVars(3, **kw)
    assert str(e.value) == text
    m.update()
    assert m.NumVars == 0


def test_addvars_length_check_holds_without_assertions(tmp_path):
    # Under -O a shorter list failed at its first missing value and the
    # surplus of a longer one was dropped without a word.
    code = textwrap.dedent("""
        from ruzadeze._model import Model
        m = Model()
        for kw in ({"lb": [0, 1]}, {"ub": [1, 2, 3, 4]}):
            try:
                m.addVars(3, **kw)
            except ValueError as e:
                print(e)
        m.update()
        print(m.NumVars)
    """)
    # Run outside the source tree, whose unbuilt package would shadow the built one.
    out = subprocess.run([sys.executable, "-O", "-c", code], capture_output=True, text=True, cwd=tmp_path,
                         env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)), check=True).stdout
    assert out.splitlines()[-3:] == ["addVars: 'lb' has 2 values for 3 variables",
                                     "addVars: 'ub' has 4 values for 3 variables", "0"]


class Mine(Exception):
    pass


def test_addconstrs_generator_without_loop_variable(m):
    x = m.addVars(3)
    m.update()

    def keyless():
        for i in range(3):
            yield x[i] <= 1

    with pytest.raises(KeyError, match="Missing constraint index: the generator has no loop variable"):
        m.addConstrs(keyless())

    def failing(n):
        for i in range(n):
            if i == 1:
                raise Mine("the user's own")
            yield x[i] <= 1

    # A generator whose keys can be read: its own exception comes through.
    with pytest.raises(Mine, match="the user's own"):
        m.addConstrs(failing(3))
    with pytest.raises(Mine, match="the user's own"):
        m.addConstrs(x[i] <= 1 if i != 2 else (_ for _ in ()).throw(Mine("the user's own")) for i in range(3))


@pytest.mark.parametrize("make,head", [
    (lambda x: x @ np.eye(2) @ x <= 1, "an MQuadExpr of shape ()"),
    (lambda x: x.sum() <= 1, "an MLinExpr of shape ()"),
    (lambda x: x * x <= 1, "an MQuadExpr of shape (2,)"),
])
def test_addqconstr_with_an_array(m, make, head):
    x = m.addMVar(2)
    m.update()
    with pytest.raises(ZoltraError) as e:
        m.addQConstr(make(x))
    assert e.value.errno == 0
    assert e.value.message == (f"Invalid argument to Model.addQConstr: {head} is an array of constraints; "
                               "add it with Model.addConstr")


NOT_SOLVED = "no solution available (the model has not been solved since it was made or last changed)"


def test_solution_values_without_a_solution(m):
    x = m.addVar(name="x")
    c = m.addConstr(x >= 1)
    m.update()
    for read, name in ((lambda: x.X, "X"), (lambda: m.ObjVal, "ObjVal"), (lambda: c.Slack, "Slack")):
        with pytest.raises(AttributeError) as e:
            read()
        assert str(e.value) == f"Unable to retrieve attribute '{name}': {NOT_SOLVED}"
    m.optimize()
    assert x.X == 1.0
    # Infeasible: the status is named.
    m.addConstr(x <= 0)
    m.optimize()
    assert m.Status == ZTR.INFEASIBLE
    for read, name in ((lambda: x.X, "X"), (lambda: m.ObjVal, "ObjVal")):
        with pytest.raises(AttributeError) as e:
            read()
        assert str(e.value) == (f"Unable to retrieve attribute '{name}': no solution available (the last solve "
                                "ended with status INFEASIBLE without one)")
    # A change drops the solve's result.
    m.reset()
    with pytest.raises(AttributeError, match=NOT_SOLVED.replace("(", r"\(").replace(")", r"\)")):
        x.X
