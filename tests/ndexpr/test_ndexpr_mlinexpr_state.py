"""MLinExpr's two states: construction, zeros, the compact-to-full
conversions and the shape properties."""

import numpy as np
import pytest
import scipy.sparse as sp

from ruzadeze import _core, _ndexpr

MLinExpr = _ndexpr.MLinExpr
MVar = _ndexpr.MVar


def Cell(name):
    """A variable handle of no model: the array classes only read its
    `_cmodel` here."""
    return _core.Var(None, int(name[1:] or 0))


def vec(*cells):
    arr = np.empty(len(cells), dtype=object)
    arr[:] = cells
    return MVar(arr)


def terms(le):
    return [(le.getCoeff(i), le.getVar(i)) for i in range(le.size())]


@pytest.fixture
def keep_compact():
    yield
    MLinExpr._keep_compact = 1


def test_zeros_compact_and_full():
    z = MLinExpr.zeros(3)
    assert z._is_compact is True and z._matmulparts == [] and z._learr is None
    assert z._const.dtype == np.float64 and z._const.tolist() == [0.0, 0.0, 0.0]
    f = MLinExpr.zeros((2, 3))
    assert f._is_compact is False and f._learr.shape == (2, 3)
    cells = list(f._learr.flat)
    assert len({id(c) for c in cells}) == 6
    assert all(type(c) is _core.LinExpr and c.size() == 0 and c.getConstant() == 0.0 for c in cells)


@pytest.mark.parametrize("shape,compact,size", [
    ((), True, 1), ((1, 4), True, 4), ((4, 1), True, 4), ((0, 5), True, 0), ((2, 0, 1), False, 0),
])
def test_zeros_shapes(shape, compact, size):
    z = MLinExpr.zeros(shape)
    assert z._is_compact is compact and z.shape == shape and z.size == size
    if compact:
        assert z._matmulparts == []


def test_keep_compact_switch(keep_compact):
    MLinExpr._keep_compact = 0
    assert MLinExpr.zeros(3)._is_compact is False
    MLinExpr._keep_compact = 1
    assert MLinExpr.zeros(3)._is_compact is True


@pytest.mark.parametrize("shape,ok", [
    ((), True), ((5,), True), ((0,), True), ((1, 7), True), ((7, 1), True), ((0, 9), True),
    ((1, 1), True), ((2, 3), False), ((1, 1, 1), False), ((1, 1, 5), False),
])
def test_allows_compact(shape, ok):
    assert MLinExpr._allows_compact(shape) is ok


def test_zeros_full_of_every_shape():
    assert MLinExpr._zeros_full(2).shape == (2,)
    assert MLinExpr._zeros_full(()).shape == ()
    assert MLinExpr._zeros_full((0, 3))._learr.dtype == object
    with pytest.raises(ValueError):
        MLinExpr._zeros_full(-1)


def two_part_expr():
    x0, x1 = Cell("x0"), Cell("x1")
    p1 = (sp.csr_matrix(np.array([[1.0, 0.0], [0.0, 2.0]])), vec(x0, x1))
    p2 = (sp.csr_matrix(np.array([[3.0], [0.0]])), vec(x0))
    return MLinExpr(matmulparts=[p1, p2], b=np.array([5.0, 6.0])), x0, x1


def test_to_full_keeps_terms_in_part_order():
    e, x0, x1 = two_part_expr()
    full = e._to_full()
    assert full._is_compact is False and type(full) is MLinExpr
    c0, c1 = full._learr
    assert c0.getConstant() == 5.0 and terms(c0) == [(1.0, x0), (3.0, x0)]
    assert c1.getConstant() == 6.0 and terms(c1) == [(2.0, x1)]
    assert e._is_compact and len(e._matmulparts) == 1
    A, x = e._matmulparts[0]
    assert A.shape == (2, 3) and x._vararr.tolist() == [x0, x1, x0]


def test_stored_zero_becomes_a_term():
    x0 = Cell("x0")
    A = sp.csr_matrix((np.array([0.0]), np.array([0]), np.array([0, 1])), shape=(1, 1))
    e = MLinExpr(matmulparts=[(A, vec(x0))], b=np.array([0.0]))
    assert terms(e._to_full()._learr[0]) == [(0.0, x0)]


def test_concat_and_extract():
    e = MLinExpr.zeros(2)
    parts = e._matmulparts
    e._concat_matmulparts()
    assert e._matmulparts is parts
    A, x, b = e._extract_Axb()
    assert A is None and x is None and b is e._const
    e2, x0, x1 = two_part_expr()
    A, x, b = e2._extract_Axb()
    assert A.shape == (2, 3) and b is e2._const and x._vararr.tolist() == [x0, x1, x0]


def test_convert_to_full_in_place():
    e, x0, x1 = two_part_expr()
    before = (e.shape, e.ndim, e.size)
    assert e._convert_to_full() is None
    assert e._is_compact is False and e._matmulparts is None and e._const is None
    assert (e.shape, e.ndim, e.size) == before
    learr = e._learr
    e._convert_to_full()
    assert e._learr is learr
    with pytest.raises(AttributeError):
        e._leading_adim
    assert MLinExpr.zeros((1, 4))._leading_adim == 4


def test_wraponly_keeps_the_array():
    arr = np.empty(2, dtype=object)
    arr[:] = [_core.LinExpr(), _core.LinExpr()]
    e = MLinExpr(arr)
    assert e._learr is arr and e._matmulparts is None and e._const is None


@pytest.mark.skipif(not __debug__, reason="the consistency checks are assertions")
@pytest.mark.parametrize("make", [
    lambda: MLinExpr(matmulparts=[(sp.csr_matrix(np.ones((0, 1))), vec(Cell("x")))], b=np.zeros(0)),
    lambda: MLinExpr(np.empty(1, dtype=object), b=np.zeros(1)),
    lambda: MLinExpr(matmulparts=[], b=[0.0]),
    lambda: MLinExpr(matmulparts=[(np.ones((1, 1)), vec(Cell("x")))], b=np.zeros(1)),
    lambda: MLinExpr(matmulparts=[(sp.csc_matrix(np.ones((1, 1))), vec(Cell("x")))], b=np.zeros(1)),
    lambda: MLinExpr(matmulparts=[(sp.csr_matrix(np.ones((1, 1))),
                                   MVar(np.array([[Cell("x")]], dtype=object)))], b=np.zeros(1)),
])
def test_constructor_assertions(make):
    with pytest.raises(AssertionError):
        make()


@pytest.mark.parametrize("part,error", [((1, 2, 3), ValueError), (5, TypeError)])
def test_parts_are_unpacked(part, error):
    with pytest.raises(error):
        MLinExpr(matmulparts=[part], b=np.zeros(1))
