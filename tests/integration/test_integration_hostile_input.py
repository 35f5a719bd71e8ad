"""Hostile input to the modelling layer: arrays whose `shape` attribute
disagrees with their buffer, callbacks that rewrite or free what a native
call is reading (a name's encode, a handle owner's __eq__, a coefficient's
__float__), float64 and integer buffers that are not aligned, and masked
arrays. Each case ends in a clear error or a right answer, never in a read
or write outside a buffer (the sanitized run reports those)."""

import numpy as np
import pytest
import scipy.sparse as sp

from support.nltree import evaluate
from ruzadeze import _core, _modelaid, _ndexpr
from ruzadeze._model import Model
from ruzadeze._ztr import ZTR

MVar = _ndexpr.MVar
MLinExpr = _ndexpr.MLinExpr
MNLExpr = _ndexpr.MNLExpr
MConstr = _ndexpr.MConstr

pytestmark = pytest.mark.filterwarnings("ignore::PendingDeprecationWarning")


@pytest.fixture
def md():
    m = Model()
    m.params.OutputFlag = 0
    yield m
    m.dispose()


@pytest.fixture
def x3(md):
    """Three variables fixed to 1, 2 and 3, the model solved."""
    x = md.addMVar(3, lb=[1.0, 2.0, 3.0], ub=[1.0, 2.0, 3.0])
    md.optimize()
    return x


def lying(arr, shape):
    """A view of `arr` whose `shape` attribute says `shape`."""

    class Liar(np.ndarray):
        @property
        def shape(self):
            return shape

    return arr.view(Liar)


BIG, SMALL = (64,), (1,)


def full(x):
    return MLinExpr._from_mvar(x, force_full=True)


def with_learr(e, shape):
    e._learr = lying(e._learr, shape)
    return e


def nl_cells(x, shape):
    return MNLExpr(lying(MNLExpr._from_mvar(x)._nlearr, shape))


def nl_setitem(x, shape):
    e = nl_cells(x, shape)
    e[:] = x[:1] + 1.0
    return e


def quad_full(x):
    q = x * x
    q._convert_to_full()
    return q


def quad_lying(x, shape):
    """A full MQuadExpr whose two cell arrays both lie (so that the shape
    checks between them pass)."""
    q = quad_full(x)
    ndle = q._ndle
    if ndle._is_compact:
        ndle = ndle._to_full()
    q._ndle = with_learr(ndle, shape)
    q._qearr = lying(q._qearr, shape)
    return q


def quad_setitem(x, shape):
    q = quad_lying(x, shape)
    q[:] = quad_full(x[:1])
    return q


def compact_const(x, shape, parts=True):
    e = x + 1.0 if parts else MLinExpr.zeros(3) + np.arange(3.0)
    e._const = lying(e._const, shape)
    return e._to_full()


def nl_iadd(x, shape):
    e = nl_cells(x, shape)
    e += np.ones(1)
    return e


# Each builds from the fixed, solved variables `x` (shape (3,)) an operation
# one of whose arrays lies about its shape.
LYING = {
    "MVar._idxarr": lambda md, x: MVar(lying(x._vararr, SMALL))._idxarr(),
    "MConstr._idxarr": lambda md, x: MConstr(lying(md.addMConstr(np.eye(3), x, "<", np.ones(3))._constrarr,
                                                   SMALL))._idxarr(),
    "from_mvar_full": lambda md, x: MLinExpr._from_mvar_full(MVar(lying(x._vararr, BIG))),
    "getValue": lambda md, x: with_learr(full(x), BIG).getValue(),
    "getConstant": lambda md, x: with_learr(full(x), BIG).getConstant(),
    "copy": lambda md, x: with_learr(full(x), BIG).copy(),
    "_to_full": lambda md, x: compact_const(x, BIG),
    "_to_full constants": lambda md, x: compact_const(x, BIG, parts=False),
    "MVar.nl": lambda md, x: MVar(lying(x._vararr, BIG)).nl,
    "MNLExpr operand": lambda md, x: x.nl + lying(np.arange(3.0), BIG),
    "x ** L": lambda md, x: x ** lying(np.arange(3.0), BIG),
    "L / x": lambda md, x: lying(np.arange(1.0, 4.0), BIG) / x,
    "MNLExpr map": lambda md, x: -nl_cells(x, BIG),
    "MNLExpr setitem": lambda md, x: nl_setitem(x, SMALL),
    "MNLExpr +=": lambda md, x: nl_iadd(x, SMALL),
    "MNLExpr sum": lambda md, x: nl_cells(x, BIG).sum(),
    "MQuadExpr copy": lambda md, x: quad_lying(x, BIG).copy(),
    "MQuadExpr setitem": lambda md, x: quad_setitem(x, SMALL),
    "full addConstr": lambda md, x: md.addConstr(with_learr(full(x), BIG) <= 5.0),
}


@pytest.mark.parametrize("name", list(LYING))
def test_walks_are_sized_by_the_buffer_not_the_shape_attribute(md, x3, name):
    # The buffer holds three cells: the answer is over those three (one
    # for a sum).
    res = LYING[name](md, x3)
    for attr in ("_vararr", "_learr", "_nlearr", "_qearr", "_constrarr"):
        if hasattr(res, attr):
            res = getattr(res, attr)
    assert np.asarray(res).size == (1 if name.endswith("sum") else 3)


def test_lying_shapes_give_right_values(md, x3):
    assert MVar(lying(x3._vararr, SMALL))._idxarr().tolist() == [0, 1, 2]
    e = with_learr(full(x3), BIG)
    assert e.getValue().tolist() == [1.0, 2.0, 3.0]
    assert compact_const(x3, BIG).getValue().tolist() == [2.0, 3.0, 4.0]
    assert compact_const(x3, BIG, parts=False).getConstant().tolist() == [0.0, 1.0, 2.0]
    # Every real cell of the target gets the one value.
    cells = np.asarray(nl_setitem(x3, SMALL)._nlearr)
    assert [evaluate(c, lambda v: v.X) for c in cells] == [2.0, 2.0, 2.0]


# ---- callbacks that rewrite or free what a call is reading ----


@pytest.mark.parametrize("field, value", [("indptr", 10 ** 6), ("indices", 10 ** 6), ("indices", -(10 ** 6))])
def test_addmconstr_names_that_rewrite_the_matrix(md, field, value):
    x = md.addMVar(3)
    md.update()
    A = sp.csr_matrix(np.ones((2, 3)))

    class Name:
        def encode(self, encoding):
            arr = getattr(A, field)
            arr[1:] = value
            return b"r"

    with pytest.raises(IndexError, match="Out of bounds on buffer access"):
        md.addMConstr(A, x, "<", np.ones(2), [Name(), Name()])
    md.update()
    assert md.NumConstrs == 0


@pytest.mark.parametrize("call", ["setMObjective", "addMQConstr"])
def test_an_owner_whose_eq_drops_the_cell(md, call):
    x = md.addMVar(2)
    md.update()
    cells = np.empty(2, dtype=object)

    class Owner:
        def __eq__(self, other):
            cells[0] = None  # the only reference to the handle holding us
            return True

        __hash__ = object.__hash__

    cells[0] = _core.Var(Owner(), 0)
    cells[1] = x.tolist()[1]
    xc = MVar(cells)
    if call == "setMObjective":
        md.setMObjective(None, np.array([2.0, 3.0]), 0.0, xc=xc)
        md.update()
        assert [v.Obj for v in x.tolist()] == [2.0, 3.0]
    else:
        md.addMQConstr(None, np.array([2.0, 3.0]), "<", 1.0, xc=xc)
        md.update()
        assert md.NumQConstrs == 1


class Coeff:
    """A coefficient whose conversion to float clears the term holding it."""

    def __init__(self, term):
        self.term = term

    def __float__(self):
        self.term.clear()
        return 2.0


def test_quadratic_terms_whose_coefficient_frees_the_term(md):
    x, y = md.addVar(), md.addVar()
    md.update()
    term = []
    term.extend([Coeff(term), _core.Var(md._cmodel, 0), _core.Var(md._cmodel, 1)])

    class Expr:
        def size(self):
            return 1

        def quadTerms(self):
            return [term]

    n, rows, cols, vals = _modelaid._quadexpr_to_qarrays(md._cmodel, Expr())
    assert (list(rows), list(cols), list(vals)) == ([0], [1], [2.0])


# ---- unaligned and odd buffers ----


def unaligned(values, dtype=np.float64):
    """A copy of `values` at an odd address (inside a byte buffer)."""
    values = np.asarray(values, dtype=dtype)
    raw = np.zeros(values.nbytes + 1, dtype=np.uint8)
    out = np.frombuffer(raw.data, dtype=dtype, count=values.size, offset=1).reshape(values.shape)
    raw[1:] = np.frombuffer(values.tobytes(), dtype=np.uint8)
    assert not out.flags.aligned
    return out


def packed(values):
    """The float64 field of a packed record array."""
    rec = np.zeros(len(values), dtype=np.dtype([("flag", "u1"), ("v", "<f8")], align=False))
    rec["v"] = values
    assert not rec["v"].flags.aligned
    return rec["v"]


@pytest.mark.parametrize("make", [unaligned, packed])
def test_addmconstr_takes_unaligned_arrays(md, make):
    x = md.addMVar(3, lb=-10, ub=10)
    A = sp.csr_matrix(np.array([[1.0, 2.0, 0.0], [0.0, 1.0, 1.0]]))
    A.data = make(A.data)
    A.indices = unaligned(A.indices, np.int32)
    A.indptr = unaligned(A.indptr, np.int32)
    md.addMConstr(A, x, "=", make([5.0, 7.0]))
    md.update()
    got = md.getA().toarray()
    np.testing.assert_array_equal(got, [[1.0, 2.0, 0.0], [0.0, 1.0, 1.0]])
    assert [c.RHS for c in md.getConstrs()] == [5.0, 7.0]


@pytest.mark.parametrize("make", [unaligned, packed])
def test_quadratic_matrices_take_unaligned_arrays(md, make):
    x = md.addMVar(2, lb=-10, ub=10)
    Q = sp.coo_matrix(np.array([[1.0, 0.0], [0.0, 2.0]]))
    Q.data = make(Q.data)
    md.setMObjective(Q, make([1.0, -1.0]), 0.0, x, x, x)
    md.addMQConstr(Q, make([1.0, 0.0]), "<", 4.0, x, x, x)
    md.update()
    np.testing.assert_array_equal(md.getQ().toarray(), [[1.0, 0.0], [0.0, 2.0]])
    assert md.NumQConstrs == 1


@pytest.mark.parametrize("make", [unaligned, packed])
def test_array_expressions_take_unaligned_arrays(x3, make):
    w = make([2.0, 3.0, 4.0])
    np.testing.assert_array_equal(((x3 + 0.0) * w).getValue(), [2.0, 6.0, 12.0])
    np.testing.assert_array_equal((w @ x3).getValue(), 20.0)
    np.testing.assert_array_equal((x3 + w).getValue(), [3.0, 5.0, 7.0])
    e = x3 + 0.0
    e *= w
    np.testing.assert_array_equal(e.getValue(), [2.0, 6.0, 12.0])
    A = sp.csr_matrix(np.eye(3))
    A.data = make(A.data)
    np.testing.assert_array_equal((A @ x3)._to_full().getValue(), [1.0, 2.0, 3.0])


def test_masked_entries_are_refused_on_every_road(md, x3):
    w = np.ma.masked_array([2.0, 3.0, 4.0], mask=[False, True, False])
    with pytest.raises(ValueError, match="masked entries"):
        (x3 + 0.0) * w
    for A, b in [
        (np.eye(3), np.ma.masked_array([5.0, 6.0, 7.0], mask=[True, False, False])),
        (np.ma.masked_array(np.eye(3), mask=np.eye(3) == 0), np.ones(3)),
    ]:
        with pytest.raises(ValueError, match="masked entries"):
            md.addMConstr(A, x3, "<", b)
    # Nothing masked: the data are the values.
    md.addMConstr(np.eye(3), x3, "<", np.ma.masked_array([5.0, 6.0, 7.0]))
    md.update()
    assert [c.RHS for c in md.getConstrs()] == [5.0, 6.0, 7.0]


def test_non_numeric_buffers_are_refused(md, x3):
    with pytest.raises((TypeError, ValueError)):
        md.addMConstr(np.eye(3), x3, "<", np.array(["a", "b", "c"]))
    with pytest.raises((TypeError, ValueError)):
        (x3 + 0.0) * np.array(["a", "b", "c"])


def test_unaligned_object_cells(md, x3):
    rec = np.zeros(3, dtype=np.dtype([("flag", "u1"), ("cell", "O")], align=False))
    for i, v in enumerate(x3.tolist()):
        rec["cell"][i] = v
    X = MVar(rec["cell"])
    assert not X._vararr.flags.aligned
    np.testing.assert_array_equal(MLinExpr._from_mvar_full(X).getValue(), [1.0, 2.0, 3.0])
    np.testing.assert_array_equal(X._idxarr(), [0, 1, 2])
    md.setMObjective(None, np.array([4.0, 5.0, 6.0]), 0.0, xc=X)
    md.update()
    assert [v.Obj for v in x3.tolist()] == [4.0, 5.0, 6.0]


def test_a_solution_value_whose_float_empties_the_buffer():
    # The values cbSetSolution keeps are read when the solution is handed
    # over; one value's __float__ empties the list they are kept in.
    m = Model()
    m.params.OutputFlag = 0
    xs = [m.addVar(vtype="I", ub=10, obj=-1.0) for _ in range(6)]
    m.addConstr(sum((i + 2) * x for i, x in enumerate(xs)) <= 17)
    used = []

    class Emptying:
        def __float__(self):
            m._callback._setsol.clear()
            return 1.0

    def cb(model, where):
        if where == ZTR.Callback.MIPSOL and not used:
            model.cbSetSolution(xs[0], Emptying())
            model.cbSetSolution(xs[1], 1.0)
            used.append(model.cbUseSolution())

    m.optimize(cb)
    assert used and m.ObjVal == pytest.approx(-8.0)
    m.dispose()
