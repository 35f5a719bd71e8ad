"""The typical road from an empty model to read results: variables, one
constraint, the objective, a solve, attribute reads, dispose."""

import ctypes

import pytest

from support import solverlib
from support.capi import capsule_pointer
from ruzadeze._model import Model
from ruzadeze._ztr import ZTR


def solve(m):
    if hasattr(type(m), "optimize"):
        m.optimize()
    else:
        assert solverlib.lib.ZTRoptimize(ctypes.c_void_p(capsule_pointer(m._cmodel))) == 0


def test_typical_road():
    m = Model()
    x = m.addVar(name="x")
    y = m.addVar(name="y", ub=0.25)
    m.addConstr(x + 2 * y <= 1)
    m.setObjective(x + y, ZTR.MAXIMIZE)
    m.update()
    solve(m)
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(1.0)
    assert m.getAttr("X") == pytest.approx([1.0, 0.0])
    assert m.getAttr("X", {"y": y})["y"] == pytest.approx(0.0)
    assert m.getObjective().size() == 2
    m.dispose()
    assert x._cmodel is None and x.__cindex__() == -1
