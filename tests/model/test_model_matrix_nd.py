"""Constraints from n-dimensional linear and quadratic expressions, as
Model.addConstr hands them on: the compact road (one matrix call), the full
road (one element at a time), names and results shaped like the expression."""

import numpy as np
import pytest
import scipy.sparse as sp

from ruzadeze import _ndexpr
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model
from ruzadeze._ztr import ZTR
from support.model import charlist, dbllist, intattr, strelem

MConstr, MQConstr, MLinExpr, MQuadExpr = _ndexpr.MConstr, _ndexpr.MQConstr, _ndexpr.MLinExpr, _ndexpr.MQuadExpr


def full_of(e):
    """The full form of an expression (a copy when it is compact)."""
    return e._to_full() if e._is_compact else e


def constr_names(m, count):
    m.update()
    return [strelem(m, "ConstrName", i) for i in range(count)]


def test_matmul_lp_matches_linprog_and_reads_back(m):
    from scipy.optimize import linprog

    rng = np.random.default_rng(3)
    nrows = ncols = 2000
    A = sp.random(nrows, ncols, density=0.005, format="csr", random_state=rng)
    A.data[::7] *= -1.0
    b = rng.uniform(1.0, 5.0, nrows)
    cost = -rng.uniform(0.5, 1.5, ncols)
    x = m.addMVar(ncols, ub=1.0, obj=cost)
    c = m.addConstr(A @ x <= b, name="r")
    assert type(c) is MConstr and c.shape == (nrows,)
    m.optimize()
    ref = linprog(cost, A_ub=A, b_ub=b, bounds=(0, 1), method="highs")
    assert m.ObjVal == pytest.approx(ref.fun, rel=1e-9, abs=1e-7)
    got = m.getA()
    A.sum_duplicates()
    assert got.shape == A.shape and (got != A).nnz == 0
    np.testing.assert_array_equal(c.RHS, b)
    assert c[5].item().ConstrName == "r[5]"


def test_compact_road_shapes_and_names(m):
    x = m.addMVar(3)
    e = x.reshape(1, 3).sum(axis=1)  # compact, shape (1,)
    one = m.addConstr(e <= 2.0, name="s")
    zero_d = m.addConstr(x.sum() >= 1.0, name="t")
    from_array = m.addConstr(x.sum() >= 0.0, name=np.array("u"))
    from_bytes = m.addConstr(x.sum() >= 0.0, name=b"v")
    rows = m.addConstr(np.eye(3) @ x == np.arange(3.0), name=np.array(["a", "b", "c"]))
    assert one.shape == (1,) and zero_d.shape == () and from_array.shape == () and rows.shape == (3,)
    assert constr_names(m, 7) == ["s[0]", "t", "u", "v", "a", "b", "c"]
    assert charlist(m, "Sense", range(7)) == "<>>>==="
    assert dbllist(m, "RHS", range(7)) == [2.0, 1.0, 0.0, 0.0, 0.0, 1.0, 2.0]
    assert [h.ConstrName for h in rows.tolist()] == ["a", "b", "c"]


@pytest.mark.parametrize("name, text", [
    (np.array(["a", "b"]), "Mismatch between name array shape (2,) and constraint shape (3,)"),
    (np.array("a"), "Mismatch between name array shape () and constraint shape (3,)"),
    (["a", "b"], "Mismatch between name array shape (2,) and constraint shape (3,)"),
])
@pytest.mark.parametrize("full", [False, True])
def test_name_shape_mismatch_adds_nothing(m, name, text, full):
    x = m.addMVar(3)
    e = x + 1.0
    if full:
        e = full_of(e)
    with pytest.raises(ValueError) as err:
        m.addConstr(e <= 0.0, name=name)
    assert str(err.value) == text
    m.update()
    assert intattr(m, "NumConstrs") == 0 and m.getConstrs() == []


@pytest.mark.parametrize("name", [None, "", []])
def test_no_names_on_both_roads(m, name):
    x = m.addMVar(2)
    m.addConstr(x + 0.0 <= 1.0, name=name)
    m.addConstr(full_of(x + 0.0) <= 1.0, name=name)
    assert constr_names(m, 4) == [""] * 4


def test_constants_only_take_the_full_road_on_a_copy(m):
    e = MLinExpr.zeros((2,)) + np.array([1.0, -1.0])
    assert e._is_compact
    c = m.addConstr(e <= 0.0, name="k")
    assert e._is_compact and c.shape == (2,)
    m.update()
    A = m.getA()
    assert A.shape == (2, 0) and A.nnz == 0
    assert dbllist(m, "RHS", [0, 1]) == [-1.0, 1.0]
    assert constr_names(m, 2) == ["k[0]", "k[1]"]


def test_full_road_names_and_positions(m):
    x = m.addMVar((2, 3))
    e = full_of(x * np.arange(1.0, 7.0).reshape(2, 3))
    c = m.addConstr(e <= 1.0, name="r")
    assert c.shape == (2, 3)
    m.update()
    assert [h.ConstrName for h in c.tolist()[1]] == ["r[1,0]", "r[1,1]", "r[1,2]"]
    A = m.getA().toarray()
    for i, h in enumerate(np.ravel(c.tolist())):
        row = A[h.__cindex__()]
        assert row[i] == i + 1.0 and np.count_nonzero(row) == 1
    # A Fortran-ordered expression is walked in memory order, each handle at
    # its own element.
    f = MLinExpr(np.asfortranarray(e._learr))
    cf = m.addConstr(f >= 0.0)
    m.update()
    for idx in np.ndindex(2, 3):
        h = cf[idx].item()
        assert m.getRow(h).getCoeff(0) == e._learr[idx].getCoeff(0)


def test_full_road_failure_takes_back_earlier_rows(m):
    x = m.addMVar(3)
    m.update()
    cells = full_of(x + 0.0)._learr.copy()
    cells[1] = cells[1] + float("nan") * x[0].item()  # a row the solver refuses
    with pytest.raises(ZoltraError) as err:
        m.addConstr(MLinExpr(cells) <= 1.0)
    assert (err.value.errno, err.value.message) == (0, "Invalid argument to Model.addLConstr")
    m.update()
    assert intattr(m, "NumConstrs") == 0 and len(m.getConstrs()) == 0


def test_zero_size_expressions(m):
    x = m.addMVar((0, 2))
    c = m.addConstr(x + 0.0 <= 1.0)
    # The quadratic adder does not look at the name of an empty expression.
    q = m._addNDQConstr(MQuadExpr.zeros((2, 0)), ZTR.LESS_EQUAL, object())
    assert (c.shape, q.shape) == ((0, 2), (2, 0))
    m.update()
    assert intattr(m, "NumConstrs") == 0 and intattr(m, "NumQConstrs") == 0


# ---- quadratic ----------------------------------------------------------------------------

def qc_names(m, count):
    m.update()
    return [strelem(m, "QCName", i) for i in range(count)]


def test_compact_quadratic_names_and_terms(m):
    x = m.addMVar(2)
    q0 = m.addConstr(x @ x + 2 * x[0] <= 3.0, name="q")
    q1 = m.addConstr(x[:1] * x[:1] <= 1.0, name="q")
    q2 = m.addConstr(x[:1].reshape(1, 1) * x[1:] - x[1] >= -1.0, name=[["a"]])
    assert (q0.shape, q1.shape, q2.shape) == ((), (1,), (1, 1))
    assert qc_names(m, 3) == ["q", "q[0]", "a"]
    Q, c = m.getQCMatrices(q0)
    np.testing.assert_array_equal(Q.toarray() + Q.toarray().T - np.diag(Q.diagonal()), np.eye(2))
    np.testing.assert_array_equal(c.toarray().ravel(), [2.0, 0.0])
    assert q0.item().QCRHS == 3.0 and q2.item().QCRHS == -1.0
    assert q2.item().QCSense == ">"


def test_full_quadratic_road(m):
    x = m.addMVar((2, 2))
    qe = x * x + x
    full = full_of(qe)
    q = m.addConstr(full <= 4.0)
    assert q.shape == (2, 2) and not full._ndle._is_compact
    assert qc_names(m, 4) == [""] * 4
    for h in np.ravel(q.tolist()):
        Q, c = m.getQCMatrices(h)
        assert Q.nnz == 1 and c.nnz == 1 and h.QCRHS == 4.0


def test_overrides_of_the_matrix_road_are_called(m):
    """A subclass's addMConstr and _extract_Axb are honoured on the road
    from addConstr, and the result is the same as on the model's own road."""
    calls = []

    class Counting(MLinExpr):
        def _extract_Axb(self):
            calls.append("extract")
            return super()._extract_Axb()

    class Logged(Model):
        def addMConstr(self, A, x, sense, b, name=""):
            calls.append("addMConstr")
            return super().addMConstr(A, x, sense, b, name)

    A = sp.csr_matrix(np.array([[1.0, 2.0, 0.0], [0.0, 1.0, 3.0]]))
    x = m.addMVar(3)
    plain = m.addConstr(A @ x <= np.array([4.0, 5.0]), name="p")
    assert calls == [] and type(plain) is MConstr and plain.shape == (2,)

    e = A @ x - np.array([4.0, 5.0])
    e.__class__ = Counting
    c = m.addConstr(e <= 0, name="q")
    assert calls == ["extract", "extract"] and type(c) is MConstr and c.shape == (2,)

    with Logged() as lm:
        y = lm.addMVar(3)
        d = lm.addConstr(A @ y >= 1.0, name="r")
        assert calls[2:] == ["addMConstr"] and type(d) is MConstr and d.shape == (2,)
        lm.update()
        assert lm.NumConstrs == 2
    m.update()
    assert m.NumConstrs == 4
    np.testing.assert_array_equal(m.getA().toarray(), np.vstack([A.toarray(), A.toarray()]))
