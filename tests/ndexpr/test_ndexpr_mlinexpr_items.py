"""MLinExpr display, item, indexing, item assignment, clear, constants and
copies: sharing of element objects, NumPy's assignment rules, and nothing
lost when an assignment fails."""

import numpy as np
import pytest
import scipy.sparse as sp

from ruzadeze import _core, _ndexpr
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model
from ruzadeze._ztr import ZTR

MVar = _ndexpr.MVar
MLinExpr = _ndexpr.MLinExpr
LinExpr = _core.LinExpr


@pytest.fixture(scope="module")
def xs():
    m = Model()
    vs = [m.addVar(name=f"x{i}") for i in range(6)]
    m.update()
    yield vs
    m.dispose()


def mvar(vs):
    arr = np.empty(len(vs), dtype=object)
    arr[:] = vs
    return MVar(arr)


def terms(le):
    return le.getConstant(), [(le.getCoeff(i), le.getVar(i)) for i in range(le.size())]


def cells(e):
    full = e._to_full() if e._is_compact else e
    return [terms(le) for le in full._learr.flat]


def consts(*values):
    e = MLinExpr.zeros((len(values),))
    e += np.array(values, dtype=float)
    e._convert_to_full()
    return e


def test_repr_tags(xs):
    x = mvar(xs[:2])
    assert repr(MLinExpr.zeros(2)).startswith("<MLinExpr (2,) >\n")
    e = 2.0 * x
    assert repr(e).startswith("<MLinExpr (2,)  >\narray([")
    e += x
    e += x
    assert repr(e).startswith("<MLinExpr (2,)   >")
    assert repr(e).startswith("<MLinExpr (2,)  >")  # merged by the first display
    assert e._is_compact and repr(e).endswith("])") and "dtype" not in repr(e)
    f = MLinExpr.zeros(())
    f._convert_to_full()
    assert repr(f).startswith("<MLinExpr ()>\n")


def test_item(xs):
    e = 2.0 * mvar(xs[:1]) + 1.0
    le = e.item()
    assert type(le) is LinExpr and terms(le) == (1.0, [(2.0, xs[0])]) and e._is_compact
    le += 5
    assert cells(e) == [(1.0, [(2.0, xs[0])])]
    with pytest.raises(ValueError):
        (2.0 * mvar(xs[:2])).item()


def test_indexing_shares_views_and_copies_fancy_results(xs):
    e = MLinExpr._from_mvar(mvar(xs[:3]), force_full=True)
    one = e[1]
    assert one.shape == () and one._learr.item() is e._learr[1]
    view = e[0:2]
    view[0] = 7.0
    assert cells(e)[0] == (7.0, [])
    fancy = e[[0, 2]]
    fancy[1] = 9.0
    assert cells(e)[2] == (0.0, [(1.0, xs[2])])


def test_advanced_indexing_with_a_base_does_not_alias(xs):
    x = MVar(np.array(xs, dtype=object).reshape(2, 3))
    e = MLinExpr._from_mvar(x)
    before = cells(e)
    for sub in (e[:, [0, 2]], e[..., [1]]):
        sub += 1.0
        sub *= 3.0
        sub.clear()
    assert cells(e) == before


def test_indexing_converts(xs):
    e = 2.0 * mvar(xs[:3])
    with pytest.raises(IndexError):
        e[5]
    assert e._is_compact is False


@pytest.mark.parametrize("value,expected", [
    (5.0, [(5.0, []), (5.0, []), (0.0, "x2")]),
    ("5", [(5.0, []), (5.0, []), (0.0, "x2")]),
    (np.array([1, 2]), [(1.0, []), (2.0, []), (0.0, "x2")]),
    ([1.5, 2.5], [(1.5, []), (2.5, []), (0.0, "x2")]),
])
def test_assign_numbers_to_a_slice(xs, value, expected):
    e = MLinExpr._from_mvar(mvar(xs[:3]))
    if isinstance(value, str):
        with pytest.raises(TypeError):
            e[0:2] = value
        return
    e[0:2] = value
    got = cells(e)
    for (c, t), (ec, et) in zip(got, expected):
        assert c == ec
        assert (t == [(1.0, xs[2])]) if et == "x2" else t == et
    assert e._is_compact is False


def test_assign_variable_linexpr_and_mvar(xs):
    e = MLinExpr._from_mvar(mvar(xs[:3]), force_full=True)
    mid = e[1]
    old = e._learr[1]
    e[1] = xs[5]
    assert e._learr[1] is old and terms(mid._learr.item()) == (0.0, [(1.0, xs[5])])
    le = 2 * xs[4] + 3
    e[...] = le
    le += 1
    assert cells(e) == [(3.0, [(2.0, xs[4])])] * 3
    assert len({id(c.getVar(0)) for c in e._learr}) == 1
    f = MLinExpr.zeros((2, 3))
    f[:] = mvar(xs[:3])
    assert cells(f) == [(0.0, [(1.0, v)]) for v in xs[:3]] * 2
    e[(Ellipsis, 0)] = le
    # a key holding an Ellipsis already assigns as NumPy does
    e[(Ellipsis, 0)] = 5.0
    assert cells(e)[0] == (5.0, [])


def test_assign_expression_slices(xs):
    e = MLinExpr._from_mvar(mvar(xs[:3]), force_full=True)
    e[0:2] = e[1:3]
    assert cells(e) == [(0.0, [(1.0, xs[1])]), (0.0, [(1.0, xs[2])]), (0.0, [(1.0, xs[2])])]
    objs = list(e._learr)
    e[0:2] = e[0:2]
    assert list(e._learr) == objs
    c = 2.0 * mvar(xs[3:5])
    e[1:] = c
    assert cells(e)[1:] == [(0.0, [(2.0, xs[3])]), (0.0, [(2.0, xs[4])])] and c._is_compact


def test_repeated_indices_assign_like_numpy(xs):
    e = consts(1.0, 2.0, 3.0)
    e[[0, 0]] = 5.0
    assert [c for c, _ in cells(e)] == [5.0, 2.0, 3.0]
    e[[0, 0, 2]] = np.array([7.0, 8.0, 9.0])
    assert [c for c, _ in cells(e)] == [8.0, 2.0, 9.0]
    f = consts(0.0, 0.0)
    f[[1, 1]] = consts(4.0, 6.0)
    assert [c for c, _ in cells(f)] == [0.0, 6.0]


@pytest.mark.parametrize("value,error", [
    (np.array([1.0, 2.0, 3.0]), ValueError),
    (np.array([1 + 2j, 3j]), TypeError),
    ("1x", ValueError),
    ({"a": 1}, ValueError),
])
def test_failed_assignment_loses_nothing(xs, value, error):
    e = MLinExpr._from_mvar(mvar(xs[:3]), force_full=True)
    before = cells(e)
    with pytest.raises(error):
        e[0:2] = value
    assert cells(e) == before


def test_assignment_errors(xs):
    e = MLinExpr._from_mvar(mvar(xs[:3]))
    with pytest.raises(ValueError, match=r"^Cannot assign <class 'dict'> to MLinExpr$") as ei:
        e[0] = {}
    assert ei.value.__context__ is not None
    with pytest.raises(ValueError):
        e[0:2] = consts(1.0, 2.0, 3.0)
    with pytest.raises(ValueError):
        e[0:0] = 1.0


def test_clear_and_constants(xs):
    x = mvar(xs[:3])
    e = 2 * x + 1
    const = e._const
    e.clear()
    assert e._is_compact and e._matmulparts == [] and e._const is const and const.tolist() == [0.0] * 3
    f = MLinExpr._from_mvar(MVar(np.array(xs, dtype=object).reshape(2, 3))) + 4.0
    f[0].clear()
    assert f.getConstant().tolist() == [[0.0] * 3, [4.0] * 3]
    g = 2 * x + 1
    c = g.getConstant()
    c[:] = 9
    assert g.getConstant().tolist() == [1.0] * 3
    assert MLinExpr.zeros(()).getConstant().shape == ()


def test_copies_share_nothing(xs):
    x = mvar(xs[:3])
    e = 2.0 * x
    e += x
    c = e.copy()
    assert len(c._matmulparts) == 1 and len(e._matmulparts) == 1
    c += 2.0
    c *= 3.0
    assert e.getConstant().tolist() == [0.0] * 3 and cells(e)[0] == (0.0, [(2.0, xs[0]), (1.0, xs[0])])
    full = MLinExpr._from_mvar(x, force_full=True)
    fc = full.copy()
    fc._learr[0].addConstant(1.0)
    assert cells(full)[0] == (0.0, [(1.0, xs[0])])
    assert MLinExpr._zeros_full((0, 2)).copy().shape == (0, 2)


def test_copy_under_full_switch(xs):
    e = 2.0 * mvar(xs[:2])
    MLinExpr._keep_compact = 0
    try:
        c = e.copy()
    finally:
        MLinExpr._keep_compact = 1
    assert c._is_compact is False and e._is_compact is False


def test_comparisons(xs):
    e = 2.0 * mvar(xs[:3]) + 1.0
    A = np.array([1.0, 2.0, 3.0])
    for t, sense in ((e <= 3, ZTR.LESS_EQUAL), (e >= A, ZTR.GREATER_EQUAL), (e == A, ZTR.EQUAL),
                     (3 <= e, ZTR.GREATER_EQUAL), (A <= e, ZTR.GREATER_EQUAL)):
        assert isinstance(t, _core.TempConstr) and t._sense == sense
        assert type(t._lhs) is MLinExpr and t._rhs == 0.0
    assert (e == 0)._lhs is e
    assert cells((e <= A)._lhs) == [(0.0, [(2.0, xs[0])]), (-1.0, [(2.0, xs[1])]), (-2.0, [(2.0, xs[2])])]
    with pytest.raises(ZoltraError, match="^Inequality constraints not supported$") as ei:
        e != 0
    assert ei.value.errno == 0
    for op in (lambda: e < 3, lambda: e > 3, lambda: hash(e)):
        with pytest.raises(TypeError):
            op()
    assert not hasattr(MLinExpr, "__len__") and not hasattr(MLinExpr, "__iter__")
    assert np.asanyarray(e).shape == () and MLinExpr.__dict__["__array_priority__"] == 100


def test_sparse_on_the_left_reaches_the_expression(xs):
    x = mvar(xs[:3])
    A = sp.csr_matrix(np.eye(3))
    t = A @ x <= np.ones(3)
    assert type(t._lhs) is MLinExpr
    t = A @ (x + 1.0) <= 2.0
    assert type(t._lhs) is MLinExpr and t._lhs._is_compact


def test_flatten_and_normalize_leave_compact_alone(xs):
    e = 2.0 * mvar(xs[:2]) + 1.0
    parts = e._matmulparts
    assert e._flatten() is None and e._normalize() is None
    assert e._matmulparts is parts
    with pytest.raises(ValueError):
        MLinExpr._zeros_full(0)._normalize()
    MLinExpr._zeros_full(0)._flatten()


def test_sum_axis_errors(xs):
    e = 2.0 * mvar(xs[:3])
    with pytest.raises(ZoltraError, match=r"^Invalid axis specifications: 2$") as ei:
        e.sum(2)
    assert ei.value.errno == -1 and e._is_compact is False
    f = MLinExpr._from_mvar(MVar(np.array(xs, dtype=object).reshape(2, 3)))
    with pytest.raises(ZoltraError, match=r"^Invalid axis specifications: \(0, 5\)$"):
        f.sum((0, 5))
    with pytest.raises(TypeError):
        f.sum(1.5)


def test_from_linexprs_and_wrong_types(xs):
    e = MLinExpr._from_linexprs([[xs[0], 2 * xs[1]], [3.0, MLinExpr._from_var(xs[2])]])
    assert e.shape == (2, 2) and cells(e)[1] == (0.0, [(2.0, xs[1])]) and cells(e)[2] == (3.0, [])
    for fn, arg in ((MLinExpr._from_var, 2 * xs[0]), (MLinExpr._from_linexpr, xs[0])):
        with pytest.raises(Exception, match="^Wrong type$"):
            fn(arg)
    le = 2 * xs[0]
    e = MLinExpr._from_linexpr(le)
    le += 1
    assert cells(e) == [(0.0, [(2.0, xs[0])])]


def test_property_errors_are_their_own():
    # A property whose getter fails raises its own error; the class's
    # __getattr__ does not take the name for a solver attribute.
    v = MVar(np.empty(0, dtype=object))
    del v.__dict__["_vararr"]
    for name in ("shape", "ndim", "size", "T"):
        with pytest.raises(AttributeError, match="_vararr"):
            getattr(v, name)


def test_failing_nl_property_is_not_a_solver_attribute(monkeypatch):
    monkeypatch.delattr(_ndexpr.MNLExpr, "_from_mvar")
    with pytest.raises(AttributeError, match="_from_mvar"):
        MVar(np.empty(0, dtype=object)).nl


def test_cells_that_are_not_expressions():
    nones = MLinExpr(np.empty(2, dtype=object))
    for fn in (nones.clear, nones.copy, nones.getConstant, nones._flatten, nones._normalize, nones.getValue):
        with pytest.raises(AttributeError):
            fn()
    numbers = MLinExpr(np.array([1, 2], dtype=object))
    for fn in (numbers.clear, numbers.copy, numbers.sum, lambda: numbers + 1.0, lambda: numbers.__setitem__(0, 1.0)):
        with pytest.raises(TypeError):
            fn()


def test_collector_state_is_restored(xs):
    import gc

    x = mvar(xs[:3])
    for enabled in (True, False):
        (gc.enable if enabled else gc.disable)()
        try:
            MLinExpr._from_mvar(x, force_full=True)
            with pytest.raises(TypeError):
                MLinExpr._from_linexprs([{}])
            with pytest.raises(TypeError):
                MLinExpr(np.array([None], dtype=object)) + np.array([1.0])
            assert gc.isenabled() is enabled
        finally:
            gc.enable()
