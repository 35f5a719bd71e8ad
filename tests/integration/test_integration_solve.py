"""Solves that do not end in a plain optimum, and callbacks that misbehave:
what the user reads afterwards."""

import gc

import pytest

from ruzadeze import ZTR
from ruzadeze._core import Env
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model

CB = ZTR.Callback


def knapsack(env=None):
    """A binary knapsack that finds several incumbents on its way."""
    m = Model(env=env) if env is not None else Model()
    m.Params.OutputFlag = 0
    y = m.addVars(40, vtype=ZTR.BINARY, obj=[-(i * 7 % 11 + 1) for i in range(40)], name="y")
    m.addConstr(sum((i * 5 % 13 + 1) * y[i] for i in range(40)) <= 60, name="cap")
    return m, y


@pytest.fixture
def ks():
    m, y = knapsack()
    yield m, y
    m.dispose()


def test_callback_sees_progress_and_stops_the_solve(ks):
    m, y = ks
    seen = []

    def cb(model, where):
        seen.append(where)
        if where == CB.MIP:
            assert model.cbGet(CB.MIP_NODCNT) >= 0
        elif where == CB.MIPSOL:
            assert model.cbGet(CB.MIPSOL_OBJ) == pytest.approx(-sum(
                (i * 7 % 11 + 1) * v for i, v in enumerate(model.cbGetSolution(list(y.values())))))
            model.terminate()

    m.optimize(cb)
    assert m.Status == ZTR.INTERRUPTED
    assert CB.MIPSOL in seen
    assert m.SolCount >= 1 and m.ObjVal <= 0
    # The same model solves to the end once the callback is gone.
    m.optimize()
    assert m.Status == ZTR.OPTIMAL and m.ObjVal <= min(-1.0, m.ObjBound + 1e-6)


def test_raising_callback_fails_the_solve_with_its_text(ks, capsys):
    m, _ = ks

    def cb(model, where):
        if where == CB.MIPSOL:
            raise ValueError("boom")

    with pytest.raises(ZoltraError) as e:
        m.optimize(cb)
    assert (e.value.errno, e.value.message) == (ZTR.Error.CALLBACK, "Exception in callback: ValueError: boom")
    assert "ValueError: boom" in capsys.readouterr().err
    m.optimize()  # a later solve is not disturbed
    assert m.Status == ZTR.OPTIMAL


def test_failed_callback_is_not_called_again(ks):
    m, _ = ks
    calls = []

    def cb(model, where):
        calls.append(where)
        if where == CB.MIPSOL:
            raise ValueError("boom")

    with pytest.raises(ZoltraError):
        m.optimize(cb)
    assert calls.index(CB.MIPSOL) == len(calls) - 1, calls


@pytest.mark.parametrize("action", ["optimize", "update", "dispose"])
def test_model_changes_inside_the_callback(action):
    m, y = knapsack()

    def cb(model, where):
        if where == CB.MIPSOL:
            if action == "update":
                model.addVar()
            getattr(model, action)()

    with pytest.raises(ZoltraError) as e:
        m.optimize(cb)
    if action == "dispose":
        assert e.value.errno == ZTR.Error.NULL_ARGUMENT
        assert m._cmodel is None
    else:
        assert e.value.message == "Exception in callback: ZoltraError: Invalid operation: optimization is in progress"
        m.optimize()
        assert m.Status == ZTR.OPTIMAL
        m.dispose()


def test_callback_of_another_model_is_refused():
    m, _ = knapsack()
    other, _ = knapsack()

    def cb(model, where):
        if where == CB.MIPSOL:
            other.cbGet(CB.MIPSOL_OBJ)

    with pytest.raises(ZoltraError) as e:
        m.optimize(cb)
    assert e.value.errno == ZTR.Error.CALLBACK
    m.dispose()
    other.dispose()


def test_background_solve_with_lazy_constraints():
    env = Env()
    m, y = knapsack(env)
    incumbents = []

    def cb(model, where):
        if where == CB.MIPSOL:
            incumbents.append(model.cbGet(CB.MIPSOL_OBJ))
            if model.cbGetSolution(y[0]) > 0.5:
                model.cbLazy(y[0] <= 0)

    m.optimizeAsync(cb)
    m.sync()
    assert m.Status == ZTR.OPTIMAL and incumbents
    assert y[0].X == pytest.approx(0.0)
    lazy_obj = m.ObjVal
    # The same bound set by hand gives the same optimum.
    y[0].UB = 0
    m.optimize()
    assert m.ObjVal == pytest.approx(lazy_obj)
    m.dispose()
    env.dispose()


def test_model_dropped_without_dispose_frees_and_detaches():
    m, y = knapsack()
    m.optimize()
    v = y[3]
    del m
    gc.collect()
    with pytest.raises(ZoltraError) as e:
        v.X
    assert (e.value.errno, e.value.message) == (0, "Model has already been freed")


def test_callback_holding_its_model_is_collected():
    m, _ = knapsack()
    m.optimize(lambda model, where: m.NumVars)  # a cycle through the callback
    del m
    gc.collect()  # the session's handle count finds a leak


# ---- infeasible and unbounded -----------------------------------------------------------


def test_infeasible_model_has_no_solution_but_a_farkas_proof():
    m = Model()
    m.Params.OutputFlag = 0
    m.Params.InfUnbdInfo = 1
    x = m.addVar(name="x")
    m.addConstr(x <= 4, name="hi")
    m.addConstr(x >= 5, name="lo")
    m.optimize()
    assert (m.Status, m.SolCount) == (ZTR.INFEASIBLE, 0)
    for read in (lambda: m.ObjVal, lambda: x.X):
        with pytest.raises(AttributeError):
            read()
    dual = m.getAttr("FarkasDual", m.getConstrs())
    # A certificate: the combination of the rows proves 0 <= -1.
    assert dual[0] * 1 + dual[1] * 1 == pytest.approx(0.0)
    assert dual[0] * 4 + dual[1] * 5 != 0
    m.dispose()


@pytest.mark.parametrize("with_row", [
    pytest.param(True, id="one-row"),
    pytest.param(False, id="no-rows"),
])
def test_unbounded_model_reports_no_objective(with_row):
    m = Model()
    m.Params.OutputFlag = 0
    x = m.addVar(lb=-ZTR.INFINITY, name="x")
    y = m.addVar(name="y")
    if with_row:
        m.addConstr(x - y <= 3)
    m.setObjective(-x - y + 1)
    m.optimize()
    assert m.Status in (ZTR.UNBOUNDED, ZTR.INF_OR_UNBD)
    try:
        assert m.SolCount == 0
        with pytest.raises(AttributeError):
            m.ObjVal
    finally:
        m.dispose()
