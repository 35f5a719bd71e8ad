"""MQuadExpr element access: indexing (views share elements, advanced
indexing copies), item assignment, copies, clearing, sums over axes and
values at a solution, checked against NumPy on the solution values."""

import numpy as np
import pytest
import scipy.sparse as sp

from support.mquadexpr import MQuadExpr, fixed, keep_compact, linear  # noqa: F401
from ruzadeze import _core
from ruzadeze._exception import ZoltraError


def build(f, shape, offset=0.0):
    """A full expression of `shape`: x * y + offset + k (k the C index)."""
    n = int(np.prod(shape))
    left = f.mvar(np.arange(n).reshape(shape))
    right = f.mvar((np.arange(n) + n).reshape(shape))
    q = MQuadExpr._from_mvar_times_mvar(left, right, force_full=True)
    q += np.arange(n, dtype=float).reshape(shape) + offset
    X = f.values
    expected = X[np.arange(n).reshape(shape)] * X[(np.arange(n) + n).reshape(shape)] + \
        np.arange(n).reshape(shape) + offset
    return q, expected


def compact_one(f, i=0, j=1, const=0.0):
    q = MQuadExpr._from_mvar_times_mvar(f.mvar([i]), f.mvar([j]))
    q += const
    return q


def lists(cell):
    return [(cell.getCoeff(k), cell.getVar1(k), cell.getVar2(k)) for k in range(cell.size())]


# ---------------------------------------------------------------- indexing

@pytest.mark.parametrize("key", [0, -1, slice(1, 3), (slice(None), 1), [0, 2], np.array([True, False, True, True])])
def test_getitem_follows_numpy(linear, fixed, key):
    f = fixed(24)
    q, _ = build(f, (4, 3))
    f.solve()
    _, expected = build(f, (4, 3))
    assert np.allclose(q[key].getValue(), expected[key])
    assert q[key].shape == expected[key].shape


def test_getitem_views_share_and_advanced_copies(linear, fixed):
    f = fixed(8)
    q, _ = build(f, (4,))
    one = q[0]
    assert one.shape == () and one._qearr.item() is q._qearr[0]
    view = q[1:3]
    assert view._qearr[0] is q._qearr[1]
    for copied in (q[[0, 0]], q[np.array([True, False, True, False])]):
        assert all(c is not d for c in copied._qearr.flat for d in q._qearr.flat)
        copied.clear()
    assert q._qearr[0].size() == 1
    one[()] = 1.0
    view[0] = 2.0
    f.solve()
    v = q.getValue()
    assert v[0] == 1.0 and v[1] == 2.0 and q._qearr[0].size() == 0 and q._qearr[1].size() == 0


def test_getitem_of_compact_converts(linear, fixed):
    f = fixed(2)
    q = compact_one(f, const=1.5)
    r = q[0]
    assert not q._is_compact and r.shape == ()
    f.solve()
    assert r.getValue() == pytest.approx(f.values[0] * f.values[1] + 1.5)
    with pytest.raises(IndexError):
        q[3]


# ---------------------------------------------------------------- assignment

def test_setitem_linear_values(linear, fixed):
    f = fixed(10)
    q, _ = build(f, (4,))
    q[[0, 2]] = 3.0
    q[1] = f.vars[8]
    q[3:4] = [7.0]
    assert q._qearr[0].size() == 0 and q._qearr[2].size() == 0 and q._qearr[1].size() == 0
    f.solve()
    assert q.getValue().tolist() == pytest.approx([3.0, f.values[8], 3.0, 7.0])
    with pytest.raises(ValueError, match=r"^Cannot assign <class 'dict'> to MQuadExpr$"):
        q[0] = {}


def test_setitem_quadratic_values(linear, fixed):
    f = fixed(10)
    q, _ = build(f, (3,))
    cells = list(q._qearr)
    qe = 2.0 * f.vars[6] * f.vars[7] + 1.0
    q[0:2] = qe
    assert q._qearr[0].getCoeff(0) == 2.0 and q._qearr[0].getLinExpr().size() == 0
    assert all(a is b for a, b in zip(q._qearr, cells))
    c = compact_one(f, 8, 9, const=0.5)
    q[2:3] = c
    assert c._is_compact
    f.solve()
    X = f.values
    quad = 2.0 * X[6] * X[7] + 1.0
    assert q.getValue() == pytest.approx([quad, quad, X[8] * X[9] + 0.5])
    # each element got its own term lists
    q._qearr[0].clear()
    assert q._qearr[1].size() == 1


def test_setitem_same_objects_and_overlap(linear, fixed):
    f = fixed(10)
    q, _ = build(f, (5,))
    before = [(c, lists(c)) for c in q._qearr]
    q[...] = q
    q[1:3] = q[1:3]
    assert [(c, lists(c)) for c in q._qearr] == before
    q[1:] = q[:-1]
    f.solve()
    _, expected = build(f, (5,))
    shifted = np.concatenate([expected[:1], expected[:-1]])
    assert np.allclose(q.getValue(), shifted)


def test_failed_assignments_keep_quadratic_terms(linear, fixed):
    f = fixed(10)
    q, _ = build(f, (3,))
    with pytest.raises(ValueError):
        q[0:2] = MQuadExpr._from_mvar_times_mvar(f.mvar([0, 1, 2]), f.mvar([3, 4, 5]))
    assert all(c.size() == 1 for c in q._qearr)
    # an object array of quadratic cells is no linear value: nothing is lost
    qarr = np.empty(2, dtype=object)
    qarr[:] = [f.vars[0] * f.vars[1], f.vars[1] * f.vars[2]]
    with pytest.raises(Exception):
        q[0:2] = qarr
    assert all(c.size() == 1 for c in q._qearr)


# ---------------------------------------------------------------- copies and clearing

def test_copy_compact(linear, fixed, keep_compact):
    f = fixed(6)
    q = MQuadExpr.zeros(())
    for i in range(3):
        q._add_quadpart(f.mvar([i]), np.array([[float(i + 1)]]), f.mvar([i + 3]))
    c = q.copy()
    assert c._is_compact and len(c._quadparts) == 1 and len(q._quadparts) == 1
    assert c._quadparts[0][1] is not q._quadparts[0][1]
    assert c._quadparts[0][0].shape == (3,)
    c._quadparts[0][1].data *= 10.0
    f.solve()
    X = f.values
    assert q.getValue() == pytest.approx(X[0] * X[3] + 2 * X[1] * X[4] + 3 * X[2] * X[5])
    one = compact_one(f)
    MQuadExpr._keep_compact = 0
    assert one.copy()._is_compact and len(one.copy()._quadparts) == 1


def test_copy_full(linear, fixed):
    f = fixed(8)
    q, _ = build(f, (2, 2))
    c = q.copy()
    assert all(a is not b and lists(a) == lists(b) for a, b in zip(q._qearr.flat, c._qearr.flat))
    c.clear()
    assert all(a.size() == 1 for a in q._qearr.flat)
    e = MQuadExpr._zeros_full((2, 0)).copy()
    assert e.shape == (2, 0) and not e._is_compact


def test_clear_and_flatten(linear, fixed):
    f = fixed(8)
    c = compact_one(f, const=2.0)
    old = c._quadparts
    c.clear()
    assert c._is_compact and c._quadparts == [] and len(old) == 1
    q, _ = build(f, (4,))
    q[1:3].clear()
    assert [cell.size() for cell in q._qearr] == [1, 0, 0, 1]
    MQuadExpr._zeros_full((0, 3))._flatten()
    MQuadExpr._zeros_full((0, 3)).clear()
    f.solve()
    assert c.getValue() == pytest.approx([0.0])
    _, expected = build(f, (4,))
    v = q.getValue()
    assert v[1] == 0.0 and v[2] == 0.0 and v[0] == pytest.approx(expected[0])


def test_normalize_merges_terms(linear, fixed):
    f = fixed(4)
    q, _ = build(f, (2,))
    q._qearr[0].add(q._qearr[0].copy())
    q._normalize()
    assert q._qearr[0].size() == 1 and q._qearr[0].getCoeff(0) == 2.0


# ---------------------------------------------------------------- sums and values

@pytest.mark.parametrize("axis", [None, 0, 1, -1, (0, 1), (-1, 0), ()])
def test_sum_follows_numpy(linear, fixed, axis):
    f = fixed(12)
    q, _ = build(f, (2, 3))
    s = q.sum(axis)
    assert not s._is_compact
    f.solve()
    _, expected = build(f, (2, 3))
    ax = tuple(sorted({a % 2 for a in axis})) if isinstance(axis, tuple) else axis
    assert np.allclose(s.getValue(), expected.sum(axis=ax))
    assert s.shape == expected.sum(axis=ax).shape


def test_sum_terms_in_row_major_order(linear, fixed):
    f = fixed(12)
    q, _ = build(f, (2, 3))
    total = q.sum()._qearr.item()
    assert [total.getVar1(k) for k in range(6)] == f.vars[:6]
    q._qearr[0, 0].clear()
    assert total.size() == 6


def test_sum_errors_and_edges(linear, fixed):
    f = fixed(12)
    q, _ = build(f, (2, 3))
    with pytest.raises(ZoltraError) as ei:
        q.sum(2)
    assert (ei.value.errno, ei.value.message) == (-1, "Invalid axis specifications: 2")
    with pytest.raises(TypeError):
        q.sum(1.5)
    z = MQuadExpr.zeros(())
    with pytest.raises(ZoltraError, match="0$"):
        z.sum(0)
    assert not z._is_compact
    e = MQuadExpr._zeros_full((0, 3))
    assert e.sum(0).shape == (3,) and e.sum().shape == ()
    c = compact_one(f, const=1.0)
    s = c.sum()
    assert not c._is_compact and not s._is_compact
    f.solve()
    assert s.getValue() == pytest.approx(f.values[0] * f.values[1] + 1.0)
    assert e.getValue().shape == (0, 3)


def test_get_value_compact(linear, fixed):
    f = fixed(4)
    q = MQuadExpr.zeros((1, 1))
    q._add_quadpart(f.mvar([0, 1]), sp.coo_matrix(np.array([[1.0, 2.0], [0.0, 3.0]])), f.mvar([2, 3]))
    q += 0.25
    z = MQuadExpr.zeros((1, 1))
    z += 4.0
    f.solve()
    X = f.values
    assert np.allclose(q.getValue(), [[X[0] * X[2] + 2 * X[0] * X[3] + 3 * X[1] * X[3] + 0.25]])
    assert z.getValue().tolist() == [[4.0]]
    assert q._getConstant().tolist() == [[0.25]]
