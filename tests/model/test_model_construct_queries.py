"""Coefficient, row and column queries, basis queries, quadratic objective
terms, and small models built through the adders solved to known optima."""

import math

import pytest

from support.model import err, intattr, set_updatemode, solve
from ruzadeze import _core, _model
from ruzadeze._exception import ZoltraError
from ruzadeze._ztr import ZTR

NOT_IN_MODEL = ZTR.ERROR_NOT_IN_MODEL


def terms(le):
    return [(le.getCoeff(k), le.getVar(k)) for k in range(le.size())]


@pytest.fixture
def lp(model):
    x, y, z = (model.addVar(name=n) for n in "xyz")
    model.update()
    c = model.addConstr(x + 2 * y <= 1, name="c")
    e = model.addConstr(_core.LinExpr() <= 3)
    model.update()
    return model, x, y, z, c, e


# ---- getCoeff, chgCoeff, getCol, getRow, getQCRow -------------------------------


def test_row_column_and_coefficient(lp):
    m, x, y, z, c, e = lp
    row = m.getRow(c)
    assert type(row) is _core.LinExpr and row.getConstant() == 0.0
    got = terms(row)
    assert [k for k, _ in got] == [1.0, 2.0]
    assert got[0][1] is x and got[1][1] is y
    assert m.getCoeff(c, y) == 2.0
    assert m.getCoeff(c, z) == 0.0
    col = m.getCol(y)
    assert type(col) is _core.Column and col.size() == 1
    assert col.getCoeff(0) == 2.0 and col.getConstr(0) is c
    assert m.getCol(z).size() == 0
    assert m.getRow(e).size() == 0
    assert m.chgCoeff(c, z, 5) is None
    m.update()
    assert m.getCoeff(c, z) == 5.0
    with pytest.raises(ZoltraError, match="Invalid coefficient inf for Variable 2"):
        m.chgCoeff(c, z, math.inf)  # no engine takes it
    with pytest.raises(TypeError):
        m.chgCoeff(c, z, "1")


def test_qc_row(model):
    x, y = model.addVar(), model.addVar()
    model.update()
    qc = model.addConstr(3 * y + x * x <= 2)
    model.update()
    qe = model.getQCRow(qc)
    assert type(qe) is _core.QuadExpr
    le = qe.getLinExpr()
    assert terms(le) == [(3.0, y)] and le.getConstant() == 0.0
    assert qe.size() == 1
    assert (qe.getCoeff(0), qe.getVar1(0), qe.getVar2(0)) == (1.0, x, x)


def test_query_handle_errors(lp, other):
    m, x, y, z, c, e = lp
    qc = m.addConstr(x * x <= 1)
    m.update()
    with pytest.raises(TypeError) as ei:
        m.getCoeff(qc, x)
    assert str(ei.value).endswith(" is not a constraint")
    with pytest.raises(TypeError) as ei:
        m.getCoeff(qc, c)
    assert str(ei.value).endswith(" is not a variable")
    with pytest.raises(TypeError):
        m.getQCRow(c)
    u = other.addVar()
    other.update()
    for call in (lambda: m.getCoeff(c, u), lambda: m.chgCoeff(c, u, 1.0), lambda: m.getCol(u)):
        with pytest.raises(ZoltraError) as ei:
            call()
        assert err(ei) == (ZoltraError, NOT_IN_MODEL, "Variable not in model")
    with pytest.raises(TypeError):
        m.chgCoeff([c], [x], [1.0])


def test_update_mode_1_pending_elements(lp):
    m, x, y, z, c, e = lp
    set_updatemode(m, 1)
    w = m.addVar()
    d = m.addConstr(x + y >= 0)
    for call in (lambda: m.getCoeff(c, w), lambda: m.getCol(w)):
        with pytest.raises(ZoltraError) as ei:
            call()
        assert err(ei) == (ZoltraError, NOT_IN_MODEL, "Variable not in model")
    with pytest.raises(ZoltraError) as ei:
        m.getCoeff(d, x)
    assert err(ei) == (ZoltraError, NOT_IN_MODEL, "Constraint not in model")
    m.chgCoeff(c, w, 4.0)  # reaches the library with the predicted index
    m.update()
    assert m.getCoeff(c, w) == 4.0


def test_update_mode_0_unnumbered_variable(lp):
    m, x, y, z, c, e = lp
    set_updatemode(m, 0)
    w = m.addVar()
    for call in (lambda: m.getCoeff(c, w), lambda: m.chgCoeff(c, w, 1), lambda: m.getCol(w)):
        with pytest.raises(ZoltraError) as ei:
            call()
        assert err(ei)[1:] == (NOT_IN_MODEL, "Variable not in model")


def test_queries_on_freed_model(lp):
    m, x, y, z, c, e = lp
    m.dispose()
    with pytest.raises(ZoltraError) as ei:
        m.getRow(c)
    assert err(ei)[1:] == (NOT_IN_MODEL, "Constraint not in model")


# ---- Basis queries -------------------------------------------------------------


def test_basis_queries_after_solve(model):
    x, y = model.addVar(obj=-1), model.addVar(obj=-2)
    model.update()
    model.addConstr(x + y <= 4)
    model.addConstr(x + 3 * y <= 6)
    model.addConstr(x <= 3)
    solve(model)
    head = model.basisHead()
    assert type(head) is list and len(head) == 3 and all(type(h) is int for h in head)
    first, second = model.singularVectors()
    assert len(first) == len(second) == 3
    assert all(type(v) is float for v in first + second)
    # Both are unit vectors (the left and the right singular vector).
    assert sum(v * v for v in first) == pytest.approx(1.0)
    assert sum(v * v for v in second) == pytest.approx(1.0)


def test_basis_queries_without_basis(model):
    model.addVar()
    model.addConstr(_core.LinExpr() <= 1)
    model.update()
    for _ in range(2):
        with pytest.raises(ZoltraError) as ei:
            model.basisHead()
        assert ei.value.errno != 0


def test_basis_queries_freed():
    m = _model.Model()
    m.dispose()
    for call in (m.basisHead, m.singularVectors):
        with pytest.raises(ZoltraError) as ei:
            call()
        assert err(ei) == (ZoltraError, 0, "Model has already been freed")


# ---- Quadratic objective terms ---------------------------------------------------


def test_qp_terms_round_trip(model):
    x, y = model.addVar(), model.addVar()
    model.update()
    assert model.getQPTerms().size() == 0
    assert model.addQPTerms(x * x + 2 * x * y) is None
    assert model.addQPTerms(_core.QuadExpr()) is None
    model.update()
    q = model.getQPTerms()
    assert type(q) is _core.QuadExpr and q.getLinExpr().size() == 0
    got = sorted((q.getCoeff(k), q.getVar1(k).__cindex__(), q.getVar2(k).__cindex__()) for k in range(q.size()))
    assert got == [(1.0, 0, 0), (2.0, 0, 1)]
    assert all(q.getVar1(k) in (x, y) and q.getVar2(k) in (x, y) for k in range(q.size()))
    assert q.getVar1(0) is x
    assert model.delQPTerms() is None
    model.update()
    assert model.getQPTerms().size() == 0
    assert model.delQPTerms() is None


@pytest.mark.parametrize(
    "make, exc, text",
    [
        (lambda x: x + 1, TypeError, "Argument must be a QuadExpr, not <class 'ruzadeze._core.LinExpr'>"),
        (lambda x: 3, TypeError, "Argument must be a QuadExpr, not <class 'int'>"),
        (lambda x: x * x + x + 1, ValueError, "Expression cannot contain a constant"),
        (lambda x: x * x + x, ValueError, "Expression cannot contain linear terms"),
    ],
)
def test_addqpterms_refusals(model, make, exc, text):
    x = model.addVar()
    model.update()
    with pytest.raises(exc) as ei:
        model.addQPTerms(make(x))
    assert str(ei.value) == text


def test_addqpterms_foreign_variable(model, other):
    x = model.addVar()
    u = other.addVar()
    model.update()
    other.update()
    with pytest.raises(ZoltraError) as ei:
        model.addQPTerms(x * u)
    assert err(ei)[1:] == (NOT_IN_MODEL, "Variable not in model")
    model.update()
    assert intattr(model, "NumQNZs") == 0


# ---- Small models solved to their known optima ------------------------------------


def test_knapsack(model):
    values, weights = [10, 13, 7, 8], [5, 6, 3, 4]
    take = model.addVars(4, vtype="B", obj=values, name="take")
    model.update()
    model.addConstr(_core.LinExpr(weights, list(take.values())) <= 10, name="capacity")
    assert solve(model, maximize=True) == pytest.approx(21.0)


def test_transportation(model):
    supply, demand = [20, 30], [10, 25, 15]
    cost = {(0, 0): 8, (0, 1): 6, (0, 2): 10, (1, 0): 9, (1, 1): 12, (1, 2): 13}
    ship = model.addVars(2, 3, obj=cost, name="ship")
    model.update()
    model.addConstrs(
        (_core.LinExpr([1.0] * 3, [ship[i, j] for j in range(3)]) <= supply[i] for i in range(2)), name="s"
    )
    model.addConstrs(
        (_core.LinExpr([1.0] * 2, [ship[i, j] for i in range(2)]) >= demand[j] for j in range(3)), name="d"
    )
    assert solve(model) == pytest.approx(465.0)


def test_small_qp(model):
    x, y = model.addVar(obj=-1.0), model.addVar(obj=-1.0)
    model.update()
    model.addQPTerms(x * x + y * y)
    model.addRange(x + y, 3, 10)
    # min x^2 + y^2 - x - y with x + y >= 3: x = y = 1.5
    assert solve(model) == pytest.approx(1.5, abs=1e-6)
