"""Structure of nonlinear array expressions: conversion of every array class
into trees, sharing and copying of cells by indexing, assignment, display,
the node each operator builds and the operands it refuses, in-place
updates, matrix products through the kernels, sums, and large arrays."""

import sys

import numpy as np
import pytest
import scipy.sparse as sp

from support.mquadexpr import MQuadExpr, fixed  # noqa: F401
from ruzadeze import _core, _ndexpr
from ruzadeze._exception import ZoltraError
from ruzadeze._ztr import ZTR

MNLExpr = _ndexpr.MNLExpr
NLExpr = _core.NLExpr
T = _core._ExprTree
OP = {"+": ZTR.OPCODE_PLUS, "-": ZTR.OPCODE_MINUS, "*": ZTR.OPCODE_MULTIPLY, "/": ZTR.OPCODE_DIVIDE,
      "neg": ZTR.OPCODE_UMINUS, "sq": ZTR.OPCODE_SQUARE, "**": ZTR.OPCODE_POW,
      "c": ZTR.OPCODE_CONSTANT, "v": ZTR.OPCODE_VARIABLE}


@pytest.fixture
def xs(fixed):
    f = fixed(12)
    return f, f.mvar(np.arange(6).reshape(2, 3))


def const(t):
    assert t.opcode == OP["c"]
    return t.children[0]


def roots(m):
    return np.vectorize(lambda e: e._root, otypes=[object])(m._nlearr)


# ---------------------------------------------------------------- conversion

def test_coerce_every_kind(xs):
    f, x = xs
    m = x.nl
    r = roots(m)
    again = MNLExpr._coerce_to_exprtree_array(m)
    assert all(a is b for a, b in zip(again.flat, r.flat))
    vt = MNLExpr._coerce_to_exprtree_array(x)
    assert vt.shape == (2, 3) and all(t.opcode == OP["v"] for t in vt.flat)
    ct = MNLExpr._coerce_to_exprtree_array(np.array([[3, 4]]))
    assert ct.shape == (1, 2) and [const(t) for t in ct.flat] == [3.0, 4.0]
    assert type(const(ct[0, 0])) is float
    assert MNLExpr._coerce_to_exprtree_array(np.array(["1.5"], dtype=object))[0].children == (1.5,)
    with pytest.raises(ValueError):
        MNLExpr._coerce_to_exprtree_array(np.array(["a"]))
    for bad, text in [([1, 2], "[1, 2]"), (2.0, "2.0")]:
        with pytest.raises(TypeError, match=r"^Unsupported operand '" + text.replace("[", r"\[").replace("]", r"\]")):
            MNLExpr._coerce_to_exprtree_array(bad)
    with pytest.raises(TypeError, match="Unsupported operand"):
        MNLExpr._coerce_to_exprtree_array(f.vars[0])


def test_coerce_quadratic_single_term_and_sizes(xs):
    f, x = xs
    q = MQuadExpr._from_mvar_times_mvar(x, f.mvar(np.arange(6, 12).reshape(2, 3)), force_full=True)
    t = MNLExpr._coerce_to_exprtree_array(q)
    # one quadratic term per cell: that term's tree, no plus node
    assert all(c.opcode == OP["*"] for c in t.flat)
    t2 = MNLExpr._coerce_to_exprtree_array(q + 1.0)
    assert all(c.opcode == OP["+"] for c in t2.flat)
    for shape in [(0,), (2, 0), ()]:
        for obj in [np.zeros(shape), f.mvar(np.zeros(shape, dtype=int)), _ndexpr.MLinExpr.zeros(shape)]:
            assert MNLExpr._coerce_to_exprtree_array(obj).shape == shape
        m = MNLExpr._from_mlinexpr(np.zeros(shape))
        assert m.shape == shape and m.size == int(np.prod(shape)) and m.ndim == len(shape)


def test_builders_give_subclass_and_agree(xs):
    f, x = xs

    class Sub(MNLExpr):
        pass

    for obj in [x, 2.0 * x, np.ones((2, 3))]:
        a, b = Sub._from_mlinexpr(obj), Sub._from_mquadexpr(obj)
        assert type(a) is Sub and type(b) is Sub
        assert [str(e) for e in a._nlearr.flat] == [str(e) for e in b._nlearr.flat]
    assert type(Sub._from_mvar(x)) is Sub and type(Sub._from_ndarray(np.ones(2))) is Sub
    m = x.nl
    n = MNLExpr._from_mlinexpr(m)
    assert all(a is not b and a._root is b._root for a, b in zip(n._nlearr.flat, m._nlearr.flat))
    with pytest.raises(AttributeError):
        MNLExpr._from_mvar(np.ones(2))
    odd = MNLExpr("anything")
    assert odd._nlearr == "anything"
    with pytest.raises(TypeError):
        hash(m)


# ---------------------------------------------------------------- indexing

def test_views_share_and_copies_do_not(xs):
    f, x = xs
    m = x.nl
    one = m[0, 1]
    assert isinstance(one, MNLExpr) and one.shape == ()
    assert one._nlearr[()] is m._nlearr[0, 1]
    one[()] = 5.0
    assert const(m._nlearr[0, 1]._root) == 5.0
    for view in [m[0], m[:, 1], m[..., None]]:
        assert np.shares_memory(view._nlearr, m._nlearr)
    mask = np.array([[True, False, True], [False, False, True]])
    for copy in [m[[0, 1]], m[mask], m[:, [0, 1]], m[..., [0, 2]]]:
        before = [e._root for e in m._nlearr.flat]
        copy += 1.0
        assert [e._root for e in m._nlearr.flat] == before


def test_setitem(xs):
    f, x = xs
    m = x.nl
    m[[0, 1], 0] = f.vars[7]
    assert all(m._nlearr[i, 0]._root.children[0] is f.vars[7] for i in range(2))
    m[:] = 2.0
    assert len({id(e._root) for e in m._nlearr.flat}) == 1
    m[0] = np.array([1.0, 2.0, 3.0])
    assert [const(e._root) for e in m._nlearr[0]] == [1.0, 2.0, 3.0]
    m2 = x.nl
    m[1] = m2[0]
    assert m._nlearr[1, 2]._root is m2._nlearr[0, 2]._root
    m2[0, 2] = 9.0
    assert m._nlearr[1, 2]._root.opcode == OP["v"]
    # overlapping source and target use the old trees
    m3 = x.nl
    old = roots(m3)
    m3[:, 1:] = m3[:, :-1]
    assert m3._nlearr[0, 2]._root is old[0, 1] and m3._nlearr[0, 1]._root is old[0, 0]
    m[:0] = 1.0
    m[:0] = np.zeros((0, 3))
    with pytest.raises(ValueError, match=r"^Cannot assign <class 'list'> to MNLExpr$"):
        m[0] = [1, 2]
    with pytest.raises(ValueError):
        m[0, 0] = np.ones(1)
    with pytest.raises(ValueError):
        m[0] = np.ones(2)
    with pytest.raises(IndexError):
        m[5] = [1, 2]


def test_item_and_repr(xs):
    f, x = xs
    m = x.nl
    e = m[1, 2].item()
    assert isinstance(e, NLExpr) and e is not m._nlearr[1, 2]
    e._root = T._from_constant(1.0)
    assert m._nlearr[1, 2]._root.opcode == OP["v"]
    with pytest.raises(ValueError):
        m.item()
    r = repr(m[0, :2])
    head, body = r.split("\n", 1)
    assert head == "<MNLExpr (2,)>"
    assert body.startswith("array([") and body.endswith(")") and "dtype" not in body
    assert str(m._nlearr[0, 0]) in body
    assert repr(m[0, 0]).startswith("<MNLExpr ()>\n")


# ---------------------------------------------------------------- element-wise operators

def test_binary_nodes_and_sharing(xs):
    f, x = xs
    m = x.nl
    r = roots(m)
    s = m + 1.0
    assert s.shape == (2, 3)
    assert all(e._root.opcode == OP["+"] and e._root.children[0] is t for e, t in zip(s._nlearr.flat, r.flat))
    assert len({id(e._root.children[1]) for e in s._nlearr.flat}) == 1
    d = 1.0 - m
    assert all(const(e._root.children[0]) == 1.0 and e._root.children[1] is t
               for e, t in zip(d._nlearr.flat, r.flat))
    assert (m[0] + np.array([[1.0]])).shape == (1, 3)
    p = m[:, :1] * f.mvar(np.arange(6, 9))
    assert p.shape == (2, 3) and p._nlearr[0, 2]._root.children[0] is r[0, 0]
    rn = np.ones(3) + m[0]
    assert all(e._root.opcode == OP["+"] and e._root.children[0].opcode == OP["c"] for e in rn._nlearr.flat)
    with pytest.raises(ValueError):
        m[0, :2] + m[0]
    with pytest.raises(TypeError):
        m + [1.0, 2.0]
    assert m.__radd__(m) is NotImplemented
    neg = -m[0, 0]
    assert neg.shape == () and neg._nlearr[()]._root.opcode == OP["neg"]
    for bad in [lambda: +m, lambda: m < 0, lambda: m // 2, lambda: abs(m), lambda: pow(m, 2, 3)]:
        with pytest.raises(TypeError):
            bad()
    # sizes 0 give empty results
    assert (m[:0] * 2.0).shape == (0, 3) and (m[:0] + np.ones(3)).shape == (0, 3)


@pytest.mark.parametrize("exp,square,shape", [
    (2, True, (3,)), (2.0, True, (3,)), (np.float64(2.0), True, (3,)), (np.array([[2.0]]), True, (1, 3)),
    (np.array([2]), True, (3,)), (np.array([np.int64(2)], dtype=object), True, (3,)),
    (np.array([2.0, 2.0, 2.0]), False, (3,)), (3, False, (3,)),
    (np.array([3.0]), False, (3,)),
])
def test_power_square_detection(xs, exp, square, shape):
    f, x = xs
    p = x.nl[0] ** exp
    assert p.shape == shape
    ops = {e._root.opcode for e in p._nlearr.flat}
    assert ops == ({OP["sq"]} if square else {OP["**"]})


def test_power_by_expression_array_is_never_square(xs):
    f, x = xs
    m = x.nl[0]
    # a one-cell array holding an expression: its comparison with 2.0 builds
    # a constraint, which must not pass for the number 2; the cell then is
    # no constant and the conversion refuses it
    holder = np.empty(1, dtype=object)
    holder[0] = f.vars[9]
    with pytest.raises(TypeError):
        m ** holder
    holder[0] = _core.NLExpr._from_constant(2.0)
    with pytest.raises(TypeError):
        m ** holder
    r = 2.0 ** m
    assert all(e._root.opcode == OP["**"] and const(e._root.children[0]) == 2.0 for e in r._nlearr.flat)


def test_comparisons(xs):
    f, x = xs
    m = x.nl
    for tc, sense in [(m <= 0, ZTR.LESS_EQUAL), (0 <= m, ZTR.GREATER_EQUAL), (m == 0, ZTR.EQUAL)]:
        assert isinstance(tc, _core.TempConstr) and tc._sense == sense
        assert tc._lhs is m and tc._rhs == 0.0
    for bad in [lambda: m != 0, lambda: 0 != m, lambda: m != m]:
        with pytest.raises(ZoltraError) as ei:
            bad()
        assert ei.value.errno == ZTR.ERROR_INVALID_ARGUMENT
        assert str(ei.value) == "Inequality constraints not supported"


# ---------------------------------------------------------------- in-place operators

def test_inplace_updates(xs):
    f, x = xs
    m = x.nl
    arr, cells, old = m._nlearr, list(m._nlearr.flat), roots(m)
    a = m[0, 0]
    adv = m[[0]]
    same = m
    m += 1.0
    assert m is same and m._nlearr is arr and list(m._nlearr.flat) == cells
    assert all(e._root.children[0] is t for e, t in zip(m._nlearr.flat, old.flat))
    assert len({id(e._root.children[1]) for e in m._nlearr.flat}) == 1
    assert a._nlearr[()]._root.opcode == OP["+"] and adv._nlearr[0, 0]._root.opcode == OP["v"]
    m *= np.array([1.0, 2.0, 3.0])
    assert [const(e._root.children[1]) for e in m._nlearr[1]] == [1.0, 2.0, 3.0]
    with pytest.raises(ValueError):
        m[0] += np.ones((2, 3))
    row = m[0]
    before = roots(row)
    row -= row[0]
    assert all(e._root.children[1] is before[0] for e in row._nlearr.flat)
    for exp in [2, 2.0, np.float64(2.0), np.array([[2.0]])]:
        r = x.nl[0]
        r **= exp
        assert r.shape == (3,) and {e._root.opcode for e in r._nlearr.flat} == {OP["sq"]}
    for exp in [3, np.array([2.0, 2.0, 2.0])]:
        r = x.nl[0]
        r **= exp
        assert {e._root.opcode for e in r._nlearr.flat} == {OP["**"]}
    with pytest.raises(TypeError):
        r += [1.0, 2.0]
    twice = np.empty(2, dtype=object)
    twice[:] = [x.nl._nlearr[0, 0]] * 2
    t = MNLExpr(twice)
    t += 1.0
    assert t._nlearr[0]._root.children[0].opcode == OP["+"]
    empty = x.nl[:0]
    empty += np.ones(3)
    assert empty.shape == (0, 3)


# ---------------------------------------------------------------- matrix products

def test_dense_products(xs):
    f, x = xs
    m = x.nl
    t = roots(m)
    A = np.arange(12.0).reshape(3, 4)
    p = m @ A
    assert p.shape == (2, 4)
    node = p._nlearr[1, 2]._root
    assert node.opcode == OP["+"] and len(node.children) == 3
    for k, c in enumerate(node.children):
        assert c.opcode == OP["*"] and c.children[0] is t[1, k] and const(c.children[1]) == A[k, 2]
    assert (m[0] @ m[1]).shape == ()
    one = m[:, :1] @ np.ones((1, 3))
    assert all(e._root.opcode == OP["*"] for e in one._nlearr.flat)
    r = np.ones((2, 3)) @ m[0]
    assert r.shape == (2,) and r._nlearr[0]._root.children[0].children[0].opcode == OP["c"]
    with pytest.raises(ValueError, match="Mismatching inner dimensions 3 vs. 2"):
        m @ np.ones((2, 3))
    with pytest.raises(ValueError, match=r"Left operand has not enough dimensions \(0\)"):
        m[0, 0] @ np.ones(3)
    for bad in [lambda: m @ 2.0, lambda: 2.0 @ m, lambda: m @ [1.0, 2.0]]:
        with pytest.raises(TypeError):
            bad()
    assert m.__rmatmul__(m) is NotImplemented


def test_sparse_products(xs):
    f, x = xs
    m = x.nl
    t = roots(m)
    S = sp.csr_matrix(np.array([[1.0, 0.0], [0.0, 0.0], [-2.0, 0.0]]))
    p = m @ S
    node = p._nlearr[1, 0]._root
    assert node.opcode == OP["+"] and node.children[0] is t[1, 0]
    assert node.children[1].opcode == OP["*"] and const(node.children[1].children[0]) == -2.0
    assert node.children[1].children[1] is t[1, 2]
    assert p._nlearr[0, 1]._root.opcode == OP["+"] and p._nlearr[0, 1]._root.children == ()
    only = m @ sp.csr_matrix(np.array([[0.0], [1.0], [0.0]]))
    assert only._nlearr[0, 0]._root is t[0, 1]
    L = sp.csr_matrix(np.array([[0.0, 3.0, 1.0], [1.0, 0.0, 0.0]]))
    r = m[0].__rmatmul__(L)
    assert r.shape == (2,) and r._nlearr[1]._root is t[0, 0]
    c = r._nlearr[0]._root.children
    assert const(c[0].children[0]) == 3.0 and c[0].children[1] is t[0, 1] and c[1] is t[0, 2]
    s = MNLExpr._sum_terms([t[0, 0]])
    assert isinstance(s, NLExpr) and s._root is t[0, 0]
    assert MNLExpr._sum_terms([t[0, 0], t[0, 1]])._root.children == (t[0, 0], t[0, 1])
    assert MNLExpr._multiply_term_sparse_right(t[0, 0], np.float64(1.0)) is t[0, 0]
    assert MNLExpr._multiply_term_sparse_left(0.9999999, t[0, 0]).opcode == OP["*"]


# ---------------------------------------------------------------- sums

def test_sum_axes(xs):
    f, x = xs
    m = x.nl
    e = m._nlearr
    s = m.sum()
    assert s.shape == () and s._nlearr[()]._root.children == tuple(c._root for c in e.flat)
    assert [c._root.children for c in m.sum(axis=0)._nlearr] == [(e[0, j]._root, e[1, j]._root) for j in range(3)]
    for ax in [1, -1]:
        assert [c._root.children for c in m.sum(axis=ax)._nlearr] == [tuple(c._root for c in e[i]) for i in range(2)]
    assert m.sum(axis=(0, 1)).shape == ()
    with pytest.raises(ValueError, match="duplicate value in 'axis'"):
        m.sum(axis=(0, -2))
    a = m.sum(axis=())
    assert a.shape == (2, 3) and a._nlearr[1, 1]._root.children == (e[1, 1]._root,)
    for ax in [2, -3, (0, 5)]:
        with pytest.raises(ZoltraError) as ei:
            m.sum(axis=ax)
        assert ei.value.errno == -1 and str(ei.value) == f"Invalid axis specifications: {ax}"
        assert isinstance(ei.value.__context__, IndexError)
    with pytest.raises(ZoltraError, match="Invalid axis specifications: 0"):
        m[0, 0].sum(axis=0)
    for ax in [[0], 1.0]:
        with pytest.raises(TypeError):
            m.sum(axis=ax)
    z = m[:0]
    assert z.sum(axis=0).shape == (3,) and z.sum(axis=0)._nlearr[0]._root.children == ()
    assert z.sum(axis=1).shape == (0,) and z.sum()._nlearr[()]._root.children == ()


# ---------------------------------------------------------------- large arrays

def test_large_and_deep_trees(fixed):
    f = fixed(10_000)
    x = f.mvar(np.arange(10_000).reshape(100, 100))
    S = sp.random(100, 100, density=0.02, format="csr", random_state=3)
    m = x.nl * x + x.nl @ S + x.nl[:, :2] @ x.nl[:2]
    assert m.shape == (100, 100)
    total = m.sum()
    assert len(total._nlearr[()]._root.children) == 10_000
    # a long chain of in-place updates makes one deep tree per cell
    d = x.nl[0, :2]
    for _ in range(sys.getrecursionlimit() * 20):
        d += 1.0
    ops, data, parent = d._nlearr[0]._to_array_repr()
    assert len(ops) == 2 * sys.getrecursionlimit() * 20 + 1
    del d, ops, data, parent
