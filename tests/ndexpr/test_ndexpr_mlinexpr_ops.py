"""MLinExpr arithmetic: builders' and operators' errors and dispatch, term
order of the compact state, in-place operators that fail or overlap, empty
results, and sums that share part matrices without one changing another."""

import numpy as np
import pytest
import scipy.sparse as sp

from ruzadeze import _ndexpr
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model
from ruzadeze._ztr import ZTR

MVar = _ndexpr.MVar
MLinExpr = _ndexpr.MLinExpr


@pytest.fixture(scope="module")
def xs():
    m = Model()
    vs = [m.addVar(name=f"x{i}") for i in range(8)]
    m.update()
    yield vs
    m.dispose()


def mvar(vs, shape=None):
    arr = np.empty(len(vs), dtype=object)
    arr[:] = vs
    return MVar(arr.reshape(shape) if shape else arr)


def terms(le):
    return le.getConstant(), [(le.getCoeff(i), le.getVar(i)) for i in range(le.size())]


def cells(e):
    full = e._to_full() if e._is_compact else e
    return [terms(le) for le in full._learr.flat]


def msg(excinfo):
    return str(excinfo.value)


# ---- builders ----

@pytest.mark.parametrize("call,text", [
    (lambda x: MLinExpr._from_compact_affine_expr(x_left=x, x_right=x), "Matmul expression has too many variables"),
    (lambda x: MLinExpr._from_compact_affine_expr(A=np.eye(2)), "Matmul expression has no variables"),
    (lambda x: MLinExpr._from_compact_affine_expr(A=np.eye(3), x_right=x), "Mismatching inner dimensions 3 vs. 2"),
    (lambda x: MLinExpr._from_compact_affine_expr(A=np.ones((4, 2)), x_right=MVar(np.array([x._vararr] * 3).T.copy())),
     "Right variable's shape (2, 3) is not compact"),
    (lambda x: MLinExpr._from_compact_affine_expr(x_left=MVar(np.array([x._vararr] * 3).copy()), A=np.ones((2, 4))),
     "Left variable's shape (3, 2) is not compact"),
    (lambda x: MLinExpr._from_compact_affine_expr(A=np.eye(2), x_right=x, b=np.zeros(3)), None),
    (lambda x: MLinExpr._from_compact_affine_expr(A=np.ones(2), x_right=x, b=np.zeros(3)),
     "Constants of shape (3,) do not fit the product of shape ()"),
])
def test_affine_builder_errors(xs, call, text):
    with pytest.raises(ValueError) as ei:
        call(mvar(xs[:2]))
    if text is not None:
        assert msg(ei) == text


def test_affine_builder_shapes(xs):
    x = mvar(xs[:2])
    A = sp.csr_matrix(np.array([[1.0, 2.0], [3.0, 4.0]]))
    e = MLinExpr._from_compact_affine_expr(A=A, x_right=x)
    A.data[:] = 0
    assert cells(e) == [(0.0, [(1.0, xs[0]), (2.0, xs[1])]), (0.0, [(3.0, xs[0]), (4.0, xs[1])])]
    d = MLinExpr._from_compact_affine_expr(A=np.array([[0.0]]), x_right=mvar(xs[:3], (1, 3)))
    assert d.shape == (1, 3) and cells(d) == [(0.0, [(0.0, v)]) for v in xs[:3]]
    left = MLinExpr._from_compact_affine_expr(x_left=mvar(xs[:3]), A=np.arange(6.0).reshape(3, 2))
    A0, _ = left._matmulparts[0]
    assert A0.shape == (2, 3) and A0.has_sorted_indices
    only_b = MLinExpr._from_compact_affine_expr(b=np.ones((2, 3, 4)))
    assert only_b._is_compact and only_b.shape == (2, 3, 4) and only_b._matmulparts == []
    nothing = MLinExpr._from_compact_affine_expr()
    assert nothing.shape == () and nothing._const.dtype == np.float64


def awkward(shape, seed):
    """Entries with zeros, a negative zero and a NaN (kept, as NumPy's
    nonzero keeps it)."""
    A = np.random.default_rng(seed).uniform(-1, 1, shape)
    A[A < -0.3] = 0.0
    A.flat[0], A.flat[-1] = -0.0, np.nan
    return A


@pytest.mark.parametrize("A", [
    awkward((3, 5), 1),
    np.asfortranarray(awkward((3, 5), 2)),
    awkward((6, 10), 3)[::2, 1::2],
    awkward((3, 5), 4).T.copy().T,
    np.zeros((3, 5)),
    awkward((3, 5), 5).astype(np.float32),
    np.random.default_rng(6).integers(-2, 3, (3, 5)),
    awkward((3, 5), 7).astype(">f8"),
], ids=["c-order", "f-order", "strided", "transposed-view", "zeros", "float32", "int64", "big-endian"])
def test_dense_matrix_parts_match_the_sparse_conversion(xs, A):
    # x @ A keeps A's columns as rows (sorted), A @ y its rows: each equal,
    # field for field, to scipy's conversion of the dense matrix.
    for e, want in [(mvar(xs[:3]) @ A, A.T), (A @ mvar(xs[:5]), A)]:
        (M, _), = e._matmulparts
        ref = sp.csr_matrix(want, dtype=np.float64, copy=True)
        if want is not A:
            ref.sort_indices()
        assert type(M) is sp.csr_matrix and M.shape == ref.shape and list(vars(M)) == list(vars(ref))
        for f in ("indptr", "indices", "data"):
            got, exp = getattr(M, f), getattr(ref, f)
            assert got.dtype == exp.dtype
            np.testing.assert_array_equal(got, exp)
        assert np.signbit(M.data).tolist() == np.signbit(ref.data).tolist()


@pytest.mark.parametrize("make", [
    lambda x: np.array([1 + 1j, 2]) @ x,
    lambda x: sp.csr_matrix(np.array([[1j, 0]])) @ x,
    lambda x: MLinExpr._from_compact_affine_expr(b=np.array([1j])),
    lambda x: (x + 0.0) + np.array([1j, 0]),
    lambda x: (x + 0.0) @ np.array([1j, 0]),
])
def test_complex_values_are_refused(xs, make):
    with pytest.raises(TypeError):
        make(mvar(xs[:2]))


@pytest.mark.parametrize("A,x_shape,text", [
    ([[1.0, 2.0]], (2,), "Cannot construct MLinExpr from [[1.0, 2.0]]"),
    (np.ones((2, 3)), (4,), "Mismatching inner dimensions 3 vs. 4"),
    (np.ones((2, 2, 2)), (2,), "Left operand has too many dimensions (3)"),
])
def test_matmul_entry_errors(xs, A, x_shape, text):
    x = mvar(xs[:int(np.prod(x_shape))], x_shape)
    with pytest.raises(ValueError) as ei:
        MLinExpr._from_matmul_right(A=A, x=x)
    assert msg(ei) == text
    if isinstance(A, list):
        assert ei.value.__context__ is not None
    with pytest.raises(ValueError, match="^Right operand has too many dimensions \\(3\\)$"):
        MLinExpr._from_matmul_left(x=mvar(xs[:2]), A=np.ones((2, 2, 2)))
    with pytest.raises(ValueError, match="^Cannot construct MLinExpr from "):
        MLinExpr._from_matmul_right(A=np.eye(1), x=xs[0])


def test_full_builders_keep_storage_order(xs):
    x = mvar(xs[:6], (3, 2))
    A = sp.csr_matrix((np.array([5.0, 0.0, 7.0]), np.array([2, 1, 0]), np.array([0, 3, 3])), shape=(2, 3))
    r = A @ x
    assert r.shape == (2, 2) and not r._is_compact
    assert cells(r)[0] == (0.0, [(5.0, xs[4]), (0.0, xs[2]), (7.0, xs[0])])
    assert cells(r)[2] == (0.0, [])
    y = mvar(xs[:6], (2, 3))
    C = sp.csc_matrix((np.array([1.0, 2.0]), np.array([2, 0]), np.array([0, 2, 2])), shape=(3, 2))
    r = y @ C
    assert cells(r)[0] == (0.0, [(2.0, xs[0]), (1.0, xs[2])]) and cells(r)[1] == (0.0, [])
    D = np.array([[1.0, 0.0, 2.0], [0.0, 3.0, 0.0]])
    r = D @ x
    assert cells(r)[3] == (0.0, [(0.0, xs[1]), (3.0, xs[3]), (0.0, xs[5])])


def test_empty_products(xs):
    x = mvar(xs[:3])
    e = MLinExpr._from_compact_affine_expr(A=np.eye(3), x_right=x)
    for r in (e @ np.ones((3, 0)), np.ones((0, 3)) @ e, e @ sp.csr_matrix((3, 0))):
        assert r._is_compact and r.size == 0 and r._matmulparts == []
    z = np.ones(0) @ mvar([], (0, 3))
    assert z.shape == (3,) and z._is_compact and z._matmulparts == []
    assert (mvar([], (2, 0)) @ np.ones((0, 3))).shape == (2, 3)
    one = 2.0 * mvar(xs[:1])
    r = one * np.ones(0)
    assert r.shape == (0,) and r._matmulparts == []


# ---- sums ----

def test_compact_sum_term_order_and_state(xs):
    x, y = mvar(xs[:3]), mvar(xs[3:6])
    e = 2.0 * x + 3.0 * y + 1.0
    assert e._is_compact
    assert cells(e)[0] == (1.0, [(2.0, xs[0]), (3.0, xs[3])])
    s = (x + 0.0) + (mvar(xs[6:7]) + 5.0)
    assert s._is_compact and cells(s)[2] == (5.0, [(1.0, xs[2]), (1.0, xs[6])])
    row = mvar(xs[:3], (1, 3)) + 0.0
    col = mvar(xs[3:6], (3, 1)) + 0.0
    full = row + col
    assert full.shape == (3, 3) and not full._is_compact
    assert cells(full)[1] == (0.0, [(1.0, xs[1]), (1.0, xs[3])])


def test_chain_of_sums_matches_in_place_sums(xs):
    x = mvar(xs[:4])
    mats = [np.random.default_rng(k).normal(size=(3, 4)) for k in range(6)]
    chained = mats[0] @ x
    for M in mats[1:]:
        chained = chained + M @ x
    accumulated = mats[0] @ x
    for M in mats[1:]:
        accumulated += M @ x
    assert chained._is_compact and cells(chained) == cells(accumulated)
    A, vars_, b = chained._extract_Axb()
    assert A.shape == (3, 24) and list(vars_._vararr) == xs[:4] * 6


def test_sums_share_no_mutable_state(xs):
    x = mvar(xs[:3])
    a = 2.0 * x
    b = a + 1.0
    c = a + b
    before_a, before_b, before_c = cells(a), cells(b), cells(c)
    a *= 3.0
    b *= np.array([1.0, 2.0, 3.0])
    assert cells(c) == before_c
    c *= 5.0
    c += x
    assert cells(b) == [(1.0 * k, [(2.0 * k, v)]) for k, v in zip((1, 2, 3), xs[:3])]
    assert cells(a) == [(0.0, [(6.0, v)]) for v in xs[:3]]
    assert before_a and before_b


def test_refused_operands(xs):
    e = 2.0 * mvar(xs[:2])
    for op in (lambda: e + [1, 2], lambda: e - None, lambda: e * {}, lambda: e @ 2, lambda: [1, 2] @ e,
               lambda: e / "a", lambda: e ** sp.csr_matrix(np.ones((1, 2)))):
        with pytest.raises(TypeError):
            op()


def test_full_switch_converts_before_refusing(xs):
    e = 2.0 * mvar(xs[:2])
    MLinExpr._keep_compact = 0
    try:
        assert e.__add__([1]) is NotImplemented
        assert e._is_compact is False
        f = MLinExpr._from_mvar(mvar(xs[:2]))
        assert f._is_compact is False
    finally:
        MLinExpr._keep_compact = 1


# ---- in-place operators ----

def test_overlapping_views_add_like_numpy(xs):
    e = MLinExpr.zeros(4)
    e += np.array([1.0, 2.0, 3.0, 4.0])
    e._convert_to_full()
    e[1:] += e[:-1]
    assert [c for c, _ in cells(e)] == [1.0, 3.0, 5.0, 7.0]
    f = MLinExpr._from_mvar(mvar(xs[:2]), force_full=True)
    f += f
    assert cells(f) == [(0.0, [(1.0, xs[0]), (1.0, xs[0])]), (0.0, [(1.0, xs[1]), (1.0, xs[1])])]


@pytest.mark.parametrize("multiplier,error", [
    (np.array([1.0, np.inf, 2.0]), ZoltraError),
    (np.array([1.0, 2.0]), ValueError),
    (np.array([[1.0], [2.0], [3.0]]), ValueError),
])
def test_failed_scaling_changes_nothing(xs, multiplier, error):
    e = 2.0 * mvar(xs[:3]) + 1.0
    e += mvar(xs[3:6])
    before = cells(e)
    with pytest.raises(error) as ei:
        e *= multiplier
    assert cells(e) == before
    if error is ZoltraError:
        assert (ei.value.errno, ei.value.message) == (ZTR.ERROR_INVALID_ARGUMENT, "Multiplier is infinite or NaN")


def test_scaling_with_wide_index_arrays(xs):
    A = sp.csr_matrix(np.array([[1.0, 2.0], [0.0, 3.0]]))
    A.indptr = A.indptr.astype(np.int64)
    A.indices = A.indices.astype(np.int64)
    e = MLinExpr(matmulparts=[(A, mvar(xs[:2]))], b=np.array([1.0, 1.0]))
    e *= np.array([2.0, 10.0])
    assert cells(e) == [(2.0, [(2.0, xs[0]), (4.0, xs[1])]), (10.0, [(30.0, xs[1])])]


def test_in_place_keeps_shape_and_identity(xs):
    e = 2.0 * mvar(xs[:3])
    same = e
    e += 1.0
    e *= 2
    e -= mvar(xs[:3])
    e /= 2
    assert e is same and e.shape == (3,) and e._is_compact
    with pytest.raises(ValueError):
        e += np.ones((2, 3))
    f = MLinExpr._from_mvar(mvar(xs[:3]), force_full=True)
    with pytest.raises(TypeError):
        f += "1"
    g = MLinExpr._zeros_full(0)
    g *= np.ones(0)
    assert g.shape == (0,)
    assert e.__imul__(mvar(xs[:3])) is NotImplemented


def test_division_and_powers(xs):
    e = 2.0 * mvar(xs[:2])
    with pytest.raises(ZeroDivisionError, match="^float division by zero$"):
        e / 0
    with pytest.raises(ZeroDivisionError):
        e /= 0.0
    assert cells(e / np.array([2.0, 4.0])) == [(0.0, [(1.0, xs[0])]), (0.0, [(0.5, xs[1])])]
    neg = -e
    assert cells(neg) == [(0.0, [(-2.0, v)]) for v in xs[:2]]
    plus = +e
    assert plus is not e and cells(plus) == cells(e)


def test_in_place_sum_of_a_scalar_expression(xs):
    e = 2.0 * mvar(xs[:2])
    e += 0.0 * xs[2] + 3.0 * xs[3] - xs[2] + 4.0
    assert e._is_compact
    assert cells(e) == [(4.0, [(2.0, v), (3.0, xs[3]), (-1.0, xs[2])]) for v in xs[:2]]
    z = MLinExpr.zeros(0)
    z += 2.0 * xs[0]
    assert z._matmulparts == [] and z.shape == (0,)
