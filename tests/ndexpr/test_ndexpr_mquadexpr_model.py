"""MQuadExpr's two states: construction, triples and their merge, the
conversion to full, display, and the builders (zeros, products of variable
arrays, scalar conversion, x @ Q @ y + c @ z + d)."""

import numpy as np
import pytest
import scipy.sparse as sp

from support.mquadexpr import MQuadExpr, MVar, fixed, keep_compact, linear  # noqa: F401
from ruzadeze import _core


@pytest.mark.parametrize("shape,ok", [
    ((), True), ((1,), True), ((0,), True), ((1, 1), True), ((1, 0), True), ((0, 1), True), ((0, 0), True),
    ((2,), False), ((1, 2), False), ((1, 1, 1), False), ((0, 0, 0), False),
])
def test_allows_compact(shape, ok):
    assert MQuadExpr._allows_compact(shape) is ok


@pytest.mark.skipif(not __debug__, reason="the consistency checks are assertions")
def test_constructor_assertions(linear, fixed):
    f = fixed(2)
    x = f.mvar([0])
    Q = sp.coo_matrix(np.ones((1, 1)))
    with pytest.raises(AssertionError):
        MQuadExpr(quadparts=[(x, Q, x)], ndle=linear.zeros((0,)))
    with pytest.raises(AssertionError):
        MQuadExpr(qearr=np.empty((), dtype=object), quadparts=[], ndle=linear.zeros(()))
    with pytest.raises(AssertionError):
        MQuadExpr(quadparts=[(x, Q.tocsr(), x)], ndle=linear.zeros(()))
    with pytest.raises(ValueError, match="not enough values to unpack"):
        MQuadExpr(quadparts=[(x, Q)], ndle=linear.zeros(()))
    with pytest.raises(AssertionError):
        MQuadExpr()


@pytest.mark.skipif(__debug__, reason="the consistency checks are assertions")
def test_constructor_without_assertions(linear, fixed):
    f = fixed(2)
    x = f.mvar([0])
    full = MQuadExpr(qearr=np.empty((), dtype=object), quadparts=[(x,)], ndle=linear.zeros(()))
    assert full._quadparts is None
    with pytest.raises(ValueError, match="not enough values to unpack"):
        MQuadExpr(quadparts=[(x, sp.coo_matrix(np.ones((1, 1))))], ndle=linear.zeros(()))
    with pytest.raises(TypeError):
        MQuadExpr(ndle=linear.zeros(()))


def test_triples_merge_and_expand(linear, fixed):
    f = fixed(5)
    q = MQuadExpr.zeros(())
    parts = q._quadparts
    q._add_quadpart(f.mvar([0, 1]), np.array([[1.0, 2.0, 0.0], [0.0, 3.0, 4.0]]), f.mvar([2, 3, 4]))
    q._add_quadpart(f.mvar([4]), np.array([[5.0, 6.0]]), f.mvar([0, 1]))
    assert q._quadparts is parts and len(parts) == 2
    assert isinstance(parts[0][1], sp.coo_matrix) and parts[0][1].dtype == np.float64
    assert repr(q).startswith("<MQuadExpr ()   >\n")
    x, Q, y = q._extract_xQy()
    assert q._quadparts is not parts and len(parts) == 2 and len(q._quadparts) == 1
    assert x.shape == (3,) and Q.shape == (3, 5) and y.shape == (5,)
    dense = Q.toarray()
    assert dense[2, 3:].tolist() == [5.0, 6.0] and dense[:2, 3:].tolist() == [[0.0, 0.0], [0.0, 0.0]]
    assert repr(q).startswith("<MQuadExpr ()  >\n")
    assert q._extract_xQy()[1] is Q
    f.solve()
    X = f.values
    expected = X[[0, 1]] @ parts[0][1].toarray() @ X[[2, 3, 4]] + X[4] * (5 * X[0] + 6 * X[1])
    assert q.getValue() == pytest.approx(expected)
    qe = q._extract_quadexpr()
    assert type(qe) is _core.QuadExpr and qe.getValue() == pytest.approx(expected)
    assert qe.getLinExpr().size() == 0
    full = q._to_full()
    assert q._is_compact and not full._is_compact and full._qearr.shape == ()
    assert full.getValue() == pytest.approx(expected)


def test_extract_keeps_stored_zeros_and_repeats(linear, fixed):
    f = fixed(2)
    q = MQuadExpr.zeros((1, 1))
    Q = sp.coo_matrix(([0.0, 1.0, 2.0], ([0, 0, 0], [0, 1, 1])), shape=(1, 2))
    q._add_quadpart(f.mvar([0]), Q, f.mvar([0, 1]))
    qe = q._extract_quadexpr()
    assert qe.size() == 3
    assert [qe.getCoeff(i) for i in range(3)] == [0.0, 1.0, 2.0]
    assert MQuadExpr.zeros(())._extract_xQy() == (None, None, None)
    assert MQuadExpr.zeros(())._extract_quadexpr().size() == 0


def test_convert_to_full(linear, fixed):
    f = fixed(2)
    q = MQuadExpr._from_mvar_times_mvar(f.mvar([0]), f.mvar([1]))
    q += 2.5
    ndle = q._ndle
    q._convert_to_full()
    assert not q._is_compact and q._quadparts is None and q._ndle is not ndle
    qearr = q._qearr
    q._convert_to_full()
    assert q._qearr is qearr
    f.solve()
    assert q.getValue() == pytest.approx([f.values[0] * f.values[1] + 2.5])
    empty = MQuadExpr.zeros((0,))._to_full()
    assert empty._qearr.shape == (0,)


def test_item_and_repr(linear, fixed):
    f = fixed(2)
    q = MQuadExpr._from_mvar_times_mvar(f.mvar(0), f.mvar(1))
    q += 4.0
    item = q.item()
    assert type(item) is _core.QuadExpr and item.size() == 1 and item.getLinExpr().getConstant() == 4.0
    full = q._to_full()
    it = full.item()
    it.clear()
    assert full._qearr.item().size() == 1
    for bad in (MQuadExpr.zeros((0,)), MQuadExpr.zeros((0,))._to_full(), MQuadExpr.zeros(2)):
        with pytest.raises(ValueError):
            bad.item()
    assert repr(full).startswith("<MQuadExpr ()>\n")
    assert repr(MQuadExpr.zeros(())).startswith("<MQuadExpr () >\n")
    text = repr(MQuadExpr.zeros((0, 3)))
    assert text.startswith("<MQuadExpr (0, 3)>\n") and text.endswith(")") and "dtype" not in text


@pytest.mark.parametrize("shape,compact,ndle_compact", [
    (3, False, None), ((3,), False, None), ((2, 3), False, None), ((), True, None), (1, True, None),
    ((1, 1), True, None), ((0,), True, None), ((0, 5), False, None),
])
def test_zeros(linear, shape, compact, ndle_compact):
    z = MQuadExpr.zeros(shape)
    norm = (shape,) if isinstance(shape, int) else shape
    assert z.shape == norm and z._is_compact is compact
    if compact:
        assert z._quadparts == []
    else:
        cells = list(z._qearr.flat)
        assert len({id(c) for c in cells}) == len(cells)
        assert all(type(c) is _core.QuadExpr and c.size() == 0 for c in cells)


def test_keep_compact_off(linear, fixed, keep_compact):
    f = fixed(2)
    MQuadExpr._keep_compact = 0
    assert not MQuadExpr.zeros(())._is_compact
    assert not MQuadExpr._from_mvar_times_mvar(f.mvar(0), f.mvar(1))._is_compact
    MQuadExpr._keep_compact = 1.0
    assert MQuadExpr.zeros(())._is_compact


@pytest.mark.parametrize("lshape,rshape,out,compact", [
    ((1,), (), (1,), True), ((3, 1), (1, 4), (3, 4), False), ((0,), (1,), (0,), True),
    ((0, 3), (3,), (0, 3), False), ((3,), (3,), (3,), False), ((), (), (), True),
])
def test_product_of_variable_arrays(linear, fixed, lshape, rshape, out, compact):
    f = fixed(30, seed=3)
    n_l, n_r = int(np.prod(lshape)), int(np.prod(rshape))
    left = f.mvar(np.arange(n_l).reshape(lshape))
    right = f.mvar((np.arange(n_r) + 12).reshape(rshape))
    q = MQuadExpr._from_mvar_times_mvar(left, right)
    assert q.shape == out and q._is_compact is compact
    if compact and q.size:
        x, Q, y = q._quadparts[0]
        assert Q.toarray().tolist() == [[1.0]] and x.shape == y.shape == (1,)
    f.solve()
    X = f.values
    expected = X[np.arange(n_l).reshape(lshape)] * X[(np.arange(n_r) + 12).reshape(rshape)]
    assert np.allclose(q.getValue(), expected) and q.getValue().shape == out


def test_product_force_full_and_squares(linear, fixed):
    f = fixed(3)
    v = f.mvar([0])
    q = MQuadExpr._from_mvar_times_mvar(v, f.mvar(1), force_full=True)
    assert not q._is_compact
    cell = q._qearr.item()
    assert cell.size() == 1 and cell.getCoeff(0) == 1.0
    assert cell.getVar1(0) is f.vars[0] and cell.getVar2(0) is f.vars[1] and cell.getLinExpr().size() == 0
    x = f.mvar([0, 1, 2])
    sq = MQuadExpr._from_mvar_times_mvar(x, x)
    assert all(c.getVar1(0) is c.getVar2(0) for c in sq._qearr.flat)
    with pytest.raises(ValueError):
        MQuadExpr._from_mvar_times_mvar(f.mvar([0, 1]), x)


def test_from_quad_expr(linear, fixed):
    f = fixed(2)
    a, b = f.vars
    qe = 2.0 * a * b + 3.0 * a + 1.5
    q = MQuadExpr._from_quad_expr(qe)
    assert q.shape == () and not q._is_compact
    cell = q._qearr.item()
    assert cell.size() == 1 and cell.getLinExpr().size() == 0 and cell.getLinExpr().getConstant() == 0.0
    assert qe.getLinExpr().size() == 1 and qe.getLinExpr().getConstant() == 1.5
    f.solve()
    X = f.values
    assert q.getValue() == pytest.approx(2 * X[0] * X[1] + 3 * X[0] + 1.5)


@pytest.mark.parametrize("dense", [True, False])
def test_quadfun_matches_numpy(linear, fixed, dense):
    rng = np.random.default_rng(7)
    f = fixed(20, seed=5)
    Q = rng.normal(size=(4, 3)) * (rng.random((4, 3)) < 0.6)
    Qarg = Q if dense else sp.csr_matrix(Q)
    x, y = f.mvar([0, 1, 2, 3]), f.mvar([4, 5, 6])
    c, z, d = rng.normal(size=(2, 5)), f.mvar([7, 8, 9, 10, 11]), rng.normal(size=2)
    q0 = MQuadExpr._from_quadfun(x, Qarg, y)
    assert q0._is_compact and q0.shape == ()
    xf, Qc, yf = q0._quadparts[0]
    assert isinstance(Qc, sp.coo_matrix) and Qc is not Qarg and xf.shape == (4,)
    q1 = MQuadExpr._from_quadfun(x, Qarg, y, c, z, d)
    assert not q1._is_compact and q1.shape == (2,)
    X2 = f.mvar(np.arange(8).reshape(2, 4))
    Y2 = f.mvar(np.arange(12, 18).reshape(3, 2))
    q2 = MQuadExpr._from_quadfun(X2, Qarg, Y2)
    assert q2.shape == (2, 2) and not q2._is_compact
    q3 = MQuadExpr._from_quadfun(f.mvar([[0, 1, 2, 3]]), Qarg, f.mvar([[4], [5], [6]]))
    assert q3.shape == (1, 1) and q3._is_compact and q3._quadparts[0][0].shape == (4,)
    f.solve()
    X = f.values
    base = X[:4] @ Q @ X[4:7]
    assert q0.getValue() == pytest.approx(base)
    assert np.allclose(q1.getValue(), base + c @ X[7:12] + d)
    assert np.allclose(q2.getValue(), X[np.arange(8).reshape(2, 4)] @ Q @ X[np.arange(12, 18).reshape(3, 2)])
    assert np.allclose(q3.getValue(), [[base]])


def test_quadfun_errors_and_edges(linear, fixed, keep_compact):
    f = fixed(8)
    x = f.mvar([0, 1, 2])
    with pytest.raises(ValueError, match=r"^Left operand has not enough dimensions \(0\)$"):
        MQuadExpr._from_quadfun(x, np.ones(3), x)
    with pytest.raises(ValueError, match=r"^Mismatching inner dimensions 3 vs\. 4$"):
        MQuadExpr._from_quadfun(x, np.ones((4, 2)), f.mvar([0, 1]))
    # a one-axis Q in the compact form is refused plainly
    with pytest.raises((ValueError, AssertionError)):
        MQuadExpr._from_quadfun(f.mvar([[0, 1, 2]]), np.ones(3), f.mvar([3]))
    # an empty inner dimension gives empty expressions, not numbers
    e = MQuadExpr._from_quadfun(f.mvar(np.zeros((2, 0), dtype=int)), np.ones((0, 2)), f.mvar([[0, 1], [2, 3]]))
    assert e.shape == (2, 2) and all(type(c) is _core.QuadExpr and c.size() == 0 for c in e._qearr.flat)
    MQuadExpr._keep_compact = 2
    assert MQuadExpr._from_quadfun(x, np.eye(3), x)._is_compact
    assert not MQuadExpr.zeros(())._is_compact


def test_large_sparse_form_stays_vectorised(linear, fixed):
    n = 2000
    f = fixed(n, seed=11)
    Q = sp.random(n, n, density=0.05, random_state=1, format="csr")
    x = f.mvar(np.arange(n))
    q = MQuadExpr._from_quadfun(x, Q, x)
    assert q._is_compact and len(q._quadparts) == 1
    f.solve()
    assert q.getValue() == pytest.approx(f.values @ (Q @ f.values))
