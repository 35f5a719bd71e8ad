"""Adds over arrays are all or nothing: a bad element anywhere (a NaN right
side or coefficient, a bad sense, a name the library refuses, a name list of
the wrong length) leaves the model as it was, on the linear, quadratic,
nonlinear and indicator roads, whatever the update mode; the next add then
numbers its elements as if the failed one had never been tried."""

import warnings

import numpy as np
import pytest

from ruzadeze import _ndexpr
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model

nan = np.nan
B = np.ones((3, 4))


@pytest.fixture(params=[1, 0], ids=["updatemode1", "updatemode0"])
def mxb(request):
    m = Model()
    m.params.OutputFlag = 0
    m.params.UpdateMode = request.param
    x = m.addMVar(4, name="x")
    b = m.addMVar(4, vtype="B", name="b")
    y = m.addMVar(4, name="y")
    m.update()
    yield m, x, b, y
    m.dispose()


def _gennl(m, x, b, y):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        return m.addGenConstrNL(y, x.nl ** 3 * np.array([1, nan, 1, 1]))


# (the failing add, the error it raises, its text)
FAILING = {
    "linear: NaN right side": (lambda m, x, b, y: m.addConstr(B @ x <= np.array([1, nan, 2])),
                               ZoltraError, "Invalid right-hand side NaN"),
    "addMConstr: NaN coefficient": (
        lambda m, x, b, y: m.addMConstr(np.array([[1, 1, 1, 1], [1, nan, 1, 1], [1, 1, 1, 1.0]]), x, "<",
                                        np.ones(3)),
        ZoltraError, "Invalid coefficient NaN"),
    "addMConstr: bad sense": (lambda m, x, b, y: m.addMConstr(B, x, np.array(["<", "?", "<"]), np.ones(3)),
                              ZoltraError, "Invalid constraint sense '?'"),
    "addMConstr: name too long": (lambda m, x, b, y: m.addMConstr(B, x, "<", np.ones(3), name=["a", "b" * 300, "c"]),
                                  ZoltraError, "Constraint name is too long"),
    "addMConstr: name list too short": (lambda m, x, b, y: m.addMConstr(B, x, "<", np.ones(3), name=["a", "b"]),
                                        ValueError, "addMConstr: 2 names given for 3 constraints"),
    "linear, full: NaN constant": (
        lambda m, x, b, y: m.addConstr(_ndexpr.MLinExpr._from_mvar(x, force_full=True)
                                       + np.array([0, nan, 0, 0]) <= 0),
        ZoltraError, "Invalid argument"),
    "quadratic: NaN constant": (lambda m, x, b, y: m.addConstr(x * x + np.array([0, 0, nan, 0]) <= 1),
                                ZoltraError, "Invalid right-hand side NaN"),
    "nonlinear: NaN constant": (lambda m, x, b, y: m.addConstr(x.nl ** 3 + np.array([0, nan, 0, 0]) <= 1),
                                ZoltraError, "Invalid constant NaN"),
    "indicator: NaN right side": (
        lambda m, x, b, y: m.addGenConstrIndicator(b, True, x, "<", np.array([1, nan, 1, 1])),
        ZoltraError, "Invalid right-hand side NaN"),
    "general nonlinear: NaN constant": (_gennl, ZoltraError, "Invalid constant NaN"),
}


def counts(m):
    return (m.NumConstrs, m.NumQConstrs, m.NumGenConstrs, m.NumNLConstrs,
            len(m.getConstrs()), len(m.getQConstrs()), len(m.getGenConstrs()), len(m.getNLConstrs()))


@pytest.mark.parametrize("name", list(FAILING))
def test_failed_array_add_leaves_nothing(mxb, name):
    m, x, b, y = mxb
    add, exc, text = FAILING[name]
    with pytest.raises(exc, match=text):
        add(m, x, b, y)
    m.update()
    assert counts(m) == (0,) * 8
    # The next adds number their elements from 0, and every handle finds
    # its own element.
    c = m.addMConstr(B, x, "<", np.arange(3.0), name="c")
    q = m.addConstr(x[0].item() * x[1].item() <= 5.0, name="q")
    m.update()
    assert counts(m) == (3, 1, 0, 0, 3, 1, 0, 0)
    assert [k.index for k in c.tolist()] == [0, 1, 2] and c.ConstrName.tolist() == ["c[0]", "c[1]", "c[2]"]
    assert c.RHS.tolist() == [0.0, 1.0, 2.0] and q.QCName == "q"


def test_successful_array_adds_after_earlier_elements(mxb):
    # The elements added before the failed call stay, with their handles.
    m, x, b, y = mxb
    first = m.addConstr(B @ x <= 1, name="keep")
    with pytest.raises(ZoltraError):
        m.addConstr(B @ x <= np.array([1, 2, nan]))
    m.update()
    assert m.NumConstrs == 3 and [k.index for k in first.tolist()] == [0, 1, 2]
    assert [k.ConstrName for k in m.getConstrs()] == ["keep[0]", "keep[1]", "keep[2]"]
