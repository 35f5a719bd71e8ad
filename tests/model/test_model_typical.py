"""The typical road from an empty model to a read result, end to end."""

import os
import subprocess
import sys

import pytest

import ruzadeze
from ruzadeze import ZTR

EXAMPLE = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "typical.py")


def test_typical_road_with_engine_log(capsys):
    m = ruzadeze.Model()
    x = m.addVar(name="x")
    y = m.addVar(name="y")
    m.addConstr(x + y <= 1)
    m.setObjective(x + y, ZTR.MAXIMIZE)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(1.0)
    assert x.X + y.X == pytest.approx(1.0)
    m.dispose()
    assert "Optimal" in capsys.readouterr().out  # the engine's log reaches Python


@pytest.mark.parametrize("rows, status, objval", [
    ([], ZTR.OPTIMAL, 3.5),
    ([(0.0, ">", -1.0)], ZTR.OPTIMAL, 3.5),
    ([(0.0, ">", 1.0)], ZTR.INFEASIBLE, None),
])
def test_model_without_variables(rows, status, objval):
    with ruzadeze.Model() as m:
        m.Params.OutputFlag = 0
        m.setObjective(ruzadeze.LinExpr(3.5))
        for lhs, sense, rhs in rows:
            m.addLConstr(ruzadeze.LinExpr(lhs), sense, rhs)
        m.optimize()
        assert m.Status == status
        if objval is not None:
            assert m.ObjVal == objval


def test_example_prints_the_optimum():
    out = subprocess.run([sys.executable, EXAMPLE], capture_output=True, text=True, check=True).stdout
    assert "ObjVal: 2\n" in out and "x = 0\n" in out and "y = 1\n" in out


def test_reading_an_element_before_the_update_says_so():
    with ruzadeze.Model() as m:
        x = m.addVar(name="x")
        with pytest.raises(AttributeError) as e:
            x.LB
        assert str(e.value) == "Attribute 'LB' of element 0 is not available until the next model update"
        m.update()
        assert x.LB == 0.0
