"""Removing a variable that a general or nonlinear constraint uses: the
constraint stays in the model (and in its counts) but is refused by name
wherever it would be read (solve, IIS, getters, copies, files, the
linearized model) until it is removed too. SOS sets and quadratic terms shed the
variable, as rows do."""

import warnings

import numpy as np
import pytest

from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model
from ruzadeze._ztr import ZTR

REMOVED = "uses a variable that was removed"


@pytest.fixture
def mx():
    """A quiet model with variables x0..x3 in [-3, 3] and binaries b0, b1."""
    m = Model()
    m.Params.OutputFlag = 0
    xs = [m.addVar(lb=-3, ub=3, name=f"x{i}") for i in range(4)]
    bs = [m.addVar(vtype="B", name=f"b{i}") for i in range(2)]
    m.update()
    yield m, xs, bs
    m.dispose()


def sin_tree(v):
    """sin(v) in array form."""
    return [ZTR.OPCODE_SIN, ZTR.OPCODE_VARIABLE], [-1.0, v], [-1, 0]


def deprecated(fn, *args):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        return fn(*args)


# (kind, adder(m, xs, bs) -> constraint, getter(m, c), index of the variable removed)
GENCONSTRS = [
    ("max result", lambda m, x, b: m.addGenConstrMax(x[0], [x[1], x[2]], name="g"), "getGenConstrMax", 0),
    ("max operand", lambda m, x, b: m.addGenConstrMax(x[0], [x[1], x[2]], name="g"), "getGenConstrMax", 2),
    ("min operand", lambda m, x, b: m.addGenConstrMin(x[0], [x[1], x[2]], name="g"), "getGenConstrMin", 1),
    ("abs result", lambda m, x, b: m.addGenConstrAbs(x[0], x[1], name="g"), "getGenConstrAbs", 0),
    ("abs argument", lambda m, x, b: m.addGenConstrAbs(x[0], x[1], name="g"), "getGenConstrAbs", 1),
    ("and result", lambda m, x, b: m.addGenConstrAnd(b[0], [b[1]], name="g"), "getGenConstrAnd", 4),
    ("or operand", lambda m, x, b: m.addGenConstrOr(b[0], [b[1]], name="g"), "getGenConstrOr", 5),
    ("norm operand", lambda m, x, b: m.addGenConstrNorm(x[0], [x[1], x[2]], 1.0, name="g"), "getGenConstrNorm", 1),
    ("indicator binary", lambda m, x, b: m.addGenConstrIndicator(b[0], 1, x[0] + x[1] <= 1, name="g"),
     "getGenConstrIndicator", 4),
    ("indicator row", lambda m, x, b: m.addGenConstrIndicator(b[0], 1, x[0] + x[1] <= 1, name="g"),
     "getGenConstrIndicator", 1),
    ("pwl x", lambda m, x, b: m.addGenConstrPWL(x[0], x[1], [-3, 0, 3], [1, 0, 1], name="g"), "getGenConstrPWL", 0),
    ("pwl y", lambda m, x, b: m.addGenConstrPWL(x[0], x[1], [-3, 0, 3], [1, 0, 1], name="g"), "getGenConstrPWL", 1),
    ("poly", lambda m, x, b: deprecated(m.addGenConstrPoly, x[0], x[1], [1.0, 0.0], "g"), "getGenConstrPoly", 0),
    ("exp", lambda m, x, b: deprecated(m.addGenConstrExp, x[0], x[1], "g"), "getGenConstrExp", 1),
    ("pow", lambda m, x, b: deprecated(m.addGenConstrPow, x[0], x[1], 2.0, "g"), "getGenConstrPow", 0),
    ("nl result", lambda m, x, b: deprecated(m.addGenConstrNLAdv, x[0], *sin_tree(x[1]), "g"), "getGenConstrNLAdv", 0),
    ("nl node", lambda m, x, b: deprecated(m.addGenConstrNLAdv, x[0], *sin_tree(x[1]), "g"), "getGenConstrNLAdv", 1),
]


def refused(call, name):
    with pytest.raises(ZoltraError) as info:
        call()
    assert info.value.errno == ZTR.ERROR_NOT_IN_MODEL
    assert f"'{name}' {REMOVED}" in str(info.value)


@pytest.mark.parametrize("kind,add,getter,gone", GENCONSTRS, ids=[g[0] for g in GENCONSTRS])
def test_general_constraint_using_a_removed_variable_is_refused(mx, tmp_path, kind, add, getter, gone):
    m, xs, bs = mx
    c = add(m, xs, bs)
    m.update()
    m.remove((xs + bs)[gone])
    m.update()
    assert m.NumGenConstrs == 1 and m.getGenConstrs() == [c]
    refused(m.optimize, "g")
    refused(m.computeIIS, "g")
    refused(lambda: deprecated(getattr(m, getter), c), "g")
    copy = m.copy()
    try:
        refused(copy.optimize, "g")
    finally:
        copy.dispose()
    with pytest.raises(ZoltraError, match="removed variable"):
        m.write(str(tmp_path / "m.mps"))
    # Removing the constraint as well gives a model that solves.
    m.remove(c)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL and m.NumGenConstrs == 0


def test_other_constraints_keep_their_variables(mx):
    """Only the constraint that names the removed variable is refused; the
    rest keeps working after the renumbering."""
    m, xs, bs = mx
    bad = m.addGenConstrAbs(xs[0], xs[1], name="bad")
    good = m.addGenConstrAbs(xs[3], xs[2], name="good")
    m.update()
    m.remove(xs[1])
    m.update()
    assert m.getGenConstrAbs(good) == (xs[3], xs[2])
    refused(lambda: m.getGenConstrAbs(bad), "bad")
    m.remove(bad)
    m.addConstr(xs[2] == -2)
    m.setObjective(xs[3] + 0.0)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL and xs[3].X == pytest.approx(2.0)


def test_nonlinear_constraint_and_objective_using_a_removed_variable(mx):
    m, xs, bs = mx
    c = m.addNLConstrAdv(*sin_tree(xs[1]), "<", 0.5, name="nc")
    m.update()
    m.remove(xs[1])
    m.update()
    assert m.NumNLConstrs == 1
    refused(m.optimize, "nc")
    refused(lambda: m.getNLConstrLHSAdv(c), "nc")
    m.remove(c)
    m.setNLObjAdv(*sin_tree(xs[2]))
    m.update()
    m.remove(xs[2])
    m.update()
    with pytest.raises(ZoltraError, match=f"nonlinear objective {REMOVED}"):
        m.optimize()
    with pytest.raises(ZoltraError, match=f"nonlinear objective {REMOVED}"):
        m.getNLObjAdv()
    # A new objective replaces the broken one.
    m.setObjective(xs[0] + 0.0)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL and m.ObjVal == pytest.approx(-3.0)


def test_sos_and_quadratic_terms_shed_a_removed_variable(mx):
    """As rows do: the set keeps its other members, the quadratic terms of
    the variable go; the optimum is that of the model without it."""
    m, xs, bs = mx
    s = m.addSOS(ZTR.SOS_TYPE1, [xs[0], xs[1], xs[2]], [1, 2, 3])
    m.addQConstr(xs[0] * xs[0] + xs[1] * xs[1] + xs[3] <= 4)
    m.setObjective(-(xs[0] + xs[2] + xs[3]))
    m.update()
    m.remove(xs[1])
    m.optimize()
    assert m.getSOS(s)[1] == [xs[0], xs[2]]
    # max x0 + x2 + x3 with at most one of x0, x2 nonzero and x0^2 + x3 <= 4:
    # x2 = 3, x3 = 3 (or x0 = 1, x3 = 3 gives less).
    assert m.Status == ZTR.OPTIMAL and m.ObjVal == pytest.approx(-6.0, abs=1e-5)
    x = np.array([xs[0].X, xs[2].X, xs[3].X])
    assert min(abs(x[0]), abs(x[1])) <= 1e-6 and x[0] ** 2 + x[2] <= 4 + 1e-6


def test_linearized_model_refuses_too(mx):
    m, xs, bs = mx
    m.addGenConstrMax(xs[0], [xs[1], xs[2]], name="g")
    m.update()
    m.remove(xs[2])
    m.update()
    with pytest.raises(ZoltraError, match=f"'g' {REMOVED}"):
        m.linearize()
