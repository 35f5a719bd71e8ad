"""MQuadExpr arithmetic: in-place addition and scaling, sums, differences,
products, quotients, comparisons, unary operators, powers and matrix
products, in the compact and the full form, checked against NumPy on the
solution values; the dispatch to the nonlinear array class is checked with a
recording stand-in."""

import decimal
import fractions

import numpy as np
import pytest
import scipy.sparse as sp

from support.mquadexpr import MQuadExpr, fixed, keep_compact, linear  # noqa: F401
from ruzadeze import _core, _ndexpr
from ruzadeze._exception import ZoltraError

FORMS = [((), False), ((), True), ((1,), False), ((1, 1), False), ((3,), True), ((2, 3), True)]


def build(f, shape, full, seed=0):
    """x * y + c * z + d over fixed variables; returns (q, expected value)."""
    rng = np.random.default_rng(seed)
    n = int(np.prod(shape))
    base = (seed * 3 * n) % max(1, len(f.vars) - 3 * n)
    idx = [(np.arange(n) + base + k * n).reshape(shape) for k in range(3)]
    c = rng.uniform(-1, 1, shape)
    d = rng.uniform(-1, 1, shape)
    q = MQuadExpr._from_mvar_times_mvar(f.mvar(idx[0]), f.mvar(idx[1]), force_full=full)
    q += c * f.mvar(idx[2])
    q += d
    X = f.values
    return q, X[idx[0]] * X[idx[1]] + c * X[idx[2]] + d


def check(result, expected, f):
    assert isinstance(result, MQuadExpr)
    f.solve()
    got = result.getValue()
    assert got.shape == np.shape(expected)
    assert np.allclose(got, expected)


# ---------------------------------------------------------------- operator tables

OPS = {
    "q+A": (lambda q, A, n: q + A, lambda E, A, n: E + A),
    "A+q": (lambda q, A, n: A + q, lambda E, A, n: A + E),
    "q-A": (lambda q, A, n: q - A, lambda E, A, n: E - A),
    "A-q": (lambda q, A, n: A - q, lambda E, A, n: A - E),
    "q*A": (lambda q, A, n: q * A, lambda E, A, n: E * A),
    "A*q": (lambda q, A, n: A * q, lambda E, A, n: A * E),
    "q/A": (lambda q, A, n: q / A, lambda E, A, n: E / A),
    "q+n": (lambda q, A, n: q + n, lambda E, A, n: E + n),
    "n+q": (lambda q, A, n: n + q, lambda E, A, n: n + E),
    "q-n": (lambda q, A, n: q - n, lambda E, A, n: E - n),
    "n-q": (lambda q, A, n: n - q, lambda E, A, n: n - E),
    "q*n": (lambda q, A, n: q * n, lambda E, A, n: E * n),
    "n*q": (lambda q, A, n: n * q, lambda E, A, n: n * E),
    "q/n": (lambda q, A, n: q / n, lambda E, A, n: E / n),
    "-q": (lambda q, A, n: -q, lambda E, A, n: -E),
    "+q": (lambda q, A, n: +q, lambda E, A, n: E),
    "q*str": (lambda q, A, n: q * "2.5", lambda E, A, n: E * 2.5),
}


@pytest.mark.parametrize("shape,full", FORMS)
@pytest.mark.parametrize("op", sorted(OPS))
def test_operator_table(fixed, shape, full, op):
    f = fixed(40, seed=1)
    q, E = build(f, shape, full)
    A = np.random.default_rng(2).uniform(0.5, 2.0, shape)
    n = 1.75
    res = OPS[op][0](q, A, n)
    assert res is not q
    check(res, OPS[op][1](E, A, n), f)
    check(q, E, f)


@pytest.mark.parametrize("shape,full", FORMS)
def test_sums_of_two_expressions(fixed, shape, full):
    f = fixed(60, seed=4)
    q, E = build(f, shape, full, seed=0)
    r, F = build(f, shape, not full, seed=1)
    check(q + r, E + F, f)
    check(q - r, E - F, f)
    check(r - q, F - E, f)
    check(q + q, 2 * E, f)
    check(q, E, f)
    check(r, F, f)


@pytest.mark.parametrize("shape,other", [((), (2, 3)), ((1,), (3,)), ((1, 1), (1,)), ((3,), (2, 3))])
def test_broadcast_sums_and_products(fixed, shape, other):
    f = fixed(40, seed=5)
    q, E = build(f, shape, False)
    A = np.random.default_rng(3).uniform(1, 2, other)
    res = q + A
    assert res.shape == np.broadcast_shapes(shape, other)
    assert res._is_compact is MQuadExpr._allows_compact(res.shape)
    check(res, E + A, f)
    check(A * q, A * E, f)
    cells = list(res._qearr.flat) if not res._is_compact else []
    assert len({id(c) for c in cells}) == len(cells)


def test_linear_operands(fixed):
    f = fixed(30, seed=6)
    q, E = build(f, (3,), True)
    x = f.mvar([20, 21, 22])
    X = f.values
    check(q + x, E + X[20:23], f)
    check(q - x, E - X[20:23], f)
    check(x - q, X[20:23] - E, f)
    check(q + f.vars[25], E + X[25], f)
    check(q - 2.0 * f.vars[25], E - 2 * X[25], f)
    check(q + (3.0 * x + 1.0), E + 3 * X[20:23] + 1, f)
    check(q + f.vars[0] * f.vars[1], E + X[0] * X[1], f)
    check(q - f.vars[0] * f.vars[1], E - X[0] * X[1], f)
    # scalar expressions on the left reach the reflected operators
    v = f.vars
    check(v[25] + q, X[25] + E, f)
    check(v[25] - q, X[25] - E, f)
    check((2 * v[25] + 1) - q, 2 * X[25] + 1 - E, f)
    check(v[0] * v[1] + q, X[0] * X[1] + E, f)
    check(v[0] * v[1] - q, X[0] * X[1] - E, f)


def test_sparse_operands(fixed):
    f = fixed(40, seed=7)
    q, E = build(f, (2, 3), True)
    S = sp.csr_matrix(np.array([[1.0, 0.0, 2.0], [0.0, 3.0, 0.0]]))
    D = S.toarray()
    check(q + S, E + D, f)
    check(q - S, E - D, f)
    check(q * S, E * D, f)
    c, Ec = build(f, (1, 1), False)
    check(c * sp.csr_matrix([[2.0]]), Ec * 2.0, f)
    assert (c * sp.csr_matrix([[2.0]]))._is_compact


# ---------------------------------------------------------------- in place

@pytest.mark.parametrize("shape,full", FORMS)
def test_in_place_operators(fixed, shape, full):
    f = fixed(40, seed=8)
    q, E = build(f, shape, full)
    A = np.random.default_rng(4).uniform(0.5, 2.0, shape)
    ident = id(q)
    q += A
    q -= 0.5
    q *= A
    q /= 2.0
    q /= A
    q *= 3
    assert id(q) == ident
    check(q, ((E + A - 0.5) * A / 2.0 / A) * 3, f)


def test_in_place_addition_of_expressions(fixed):
    f = fixed(40, seed=9)
    q, E = build(f, (), False)
    r, F = build(f, (), False, seed=1)
    parts = len(q._quadparts)
    q += r
    assert q._is_compact and len(q._quadparts) == parts + 1 and len(r._quadparts) == 1
    q += q
    check(q, 2 * (E + F), f)
    g, G = build(f, (3,), True, seed=2)
    g += g
    check(g, 2 * G, f)
    h, H = build(f, (), False, seed=3)
    h += f.vars[0] * f.vars[1]
    assert not h._is_compact
    check(h, H + f.values[0] * f.values[1], f)
    k, K = build(f, (), False, seed=4)
    x = f.mvar(5)
    old = k
    k += x
    assert k is not old
    check(k, K + f.values[5], f)
    m, M = build(f, (), False, seed=5)
    old = m
    m -= x
    assert m is old
    check(m, M - f.values[5], f)


def test_overlapping_in_place_addition(fixed):
    f = fixed(40, seed=10)
    q, E = build(f, (5,), True)
    q[1:] += q[:-1]
    expected = E.copy()
    expected[1:] += E[:-1]
    check(q, expected, f)


def test_in_place_refusals_leave_self_unchanged(fixed):
    f = fixed(40, seed=11)
    q, E = build(f, (2,), True)
    with pytest.raises(TypeError):
        q *= np.array([2.0, 3.0], dtype=object)
    with pytest.raises(TypeError):
        q *= np.array([1 + 1j, 2.0])
    with pytest.raises(ValueError):
        q *= np.ones((2, 2, 1))
    with pytest.raises(ValueError):
        q += np.ones(3)
    with pytest.raises(TypeError):
        q *= "abc"
    c, Ec = build(f, (), False, seed=1)
    with pytest.raises(ZoltraError, match="Multiplier is infinite or NaN"):
        c *= np.array(np.inf)
    check(q, E, f)
    check(c, Ec, f)


def test_compact_scaling_merges(fixed):
    f = fixed(10, seed=12)
    q = MQuadExpr.zeros(())
    for i in range(3):
        q._add_quadpart(f.mvar([i]), np.array([[float(i + 1)]]), f.mvar([i + 3]))
    q *= 2
    assert len(q._quadparts) == 1 and q._quadparts[0][1].data.tolist() == [2.0, 4.0, 6.0]
    q *= np.array(0.5)
    X = f.values
    check(q, X[0] * X[3] + 2 * X[1] * X[4] + 3 * X[2] * X[5], f)


def test_keep_compact_off_converts_first(fixed, keep_compact):
    f = fixed(10, seed=13)
    q, E = build(f, (), False)
    r, F = build(f, (), False, seed=1)
    MQuadExpr._keep_compact = 0
    with pytest.raises(TypeError):
        q + None
    assert not q._is_compact
    MQuadExpr._keep_compact = 1
    rr = r * 1.0
    assert rr._is_compact
    MQuadExpr._keep_compact = 0
    assert not (r * 2)._is_compact and not r._is_compact
    check(r, F, f)


# ---------------------------------------------------------------- quotients, comparisons, unary

def test_division_by_zero(fixed):
    f = fixed(10)
    q, E = build(f, (2,), True)
    for bad in (0, 0.0, "0"):
        with pytest.raises(ZeroDivisionError, match="^float division by zero$"):
            q / bad
        with pytest.raises(ZeroDivisionError, match="^float division by zero$"):
            q /= bad
    check(q, E, f)


def test_comparisons(fixed):
    f = fixed(10)
    q, E = build(f, (2,), True)
    for t, sense in ((q <= 1.0, "<"), (q >= 1.0, ">"), (q == 1.0, "="), (1.0 >= q, "<"), (1.0 <= q, ">"),
                     (np.ones(2) <= q, ">")):
        assert isinstance(t, _core.TempConstr) and t._sense == sense and t._rhs == 0.0
        check(t._lhs, E - 1.0, f)
    assert (q <= 0)._lhs is q
    assert isinstance(q == q, _core.TempConstr)
    for rhs in (0, q):
        with pytest.raises(ZoltraError) as ei:
            q != rhs
        assert (ei.value.errno, ei.value.message) == (0, "Inequality constraints not supported")
    with pytest.raises(TypeError):
        q < 1
    with pytest.raises(TypeError):
        {q}


def test_unary_keeps_form(fixed):
    f = fixed(10)
    c, Ec = build(f, (), False)
    n = -c
    assert n._is_compact and (+c)._is_compact and +c is not c
    check(n, -Ec, f)
    q, E = build(f, (3,), True)
    assert not (-q)._is_compact
    check(-q, -E, f)


# ---------------------------------------------------------------- matrix products

@pytest.mark.parametrize("qshape,mshape,left", [
    ((3,), (3,), False), ((3,), (3, 2), False), ((2, 3), (3,), False), ((2, 3), (3, 4), False),
    ((3,), (4, 3), True), ((2, 3), (4, 2), True), ((1,), (1,), False), ((1,), (1, 3), False),
    ((1,), (3, 1), True), ((1, 1), (1, 1), False), ((1, 1), (1, 1), True),
])
@pytest.mark.parametrize("sparse", [False, True])
def test_matmul_matches_numpy(fixed, qshape, mshape, left, sparse):
    f = fixed(40, seed=14)
    q, E = build(f, qshape, int(np.prod(qshape)) > 1)
    M = np.random.default_rng(5).uniform(-1, 1, mshape)
    if sparse and len(mshape) == 2:
        Marg = sp.csr_matrix(M)
    else:
        Marg = M
    res = Marg @ q if left else q @ Marg
    expected = M @ E if left else E @ M
    assert res._is_compact is (q._is_compact and MQuadExpr._allows_compact(np.shape(expected)))
    check(res, expected, f)
    check(q, E, f)


def test_matmul_compact_scales_copy(fixed):
    f = fixed(4)
    q = MQuadExpr.zeros((1,))
    q._add_quadpart(f.mvar([0]), np.array([[2.0]]), f.mvar([1]))
    r = q @ np.array([3.0])
    assert r._is_compact and r.shape == () and r._quadparts[0][1].data.tolist() == [6.0]
    assert q._quadparts[0][1].data.tolist() == [2.0]
    z = q @ sp.csr_matrix((1, 1))
    assert z._is_compact and z._quadparts[0][1].data.tolist() == [0.0]


@pytest.mark.parametrize("qshape,mshape,out", [((2, 0), (0, 3), (2, 3)), ((1, 0), (0, 1), (1, 1)), ((0,), (0,), ())])
def test_matmul_empty_products_are_zeros(fixed, qshape, mshape, out):
    q = MQuadExpr._zeros_full(qshape) if len(qshape) == 2 and qshape[0] > 1 else MQuadExpr.zeros(qshape)
    r = q @ np.ones(mshape)
    assert r.shape == out
    f = fixed(1)
    check(r, np.zeros(out), f)


def test_matmul_errors(fixed, keep_compact):
    f = fixed(20)
    q0, _ = build(f, (), False)
    with pytest.raises(ValueError, match=r"^Left operand has not enough dimensions \(0\)$"):
        q0 @ np.ones(3)
    with pytest.raises(ValueError, match=r"^Right operand has not enough dimensions \(0\)$"):
        np.ones(3) @ q0
    q, _ = build(f, (2, 3), True)
    with pytest.raises(ValueError, match=r"^Mismatching inner dimensions 3 vs\. 4$"):
        q @ np.ones(4)
    with pytest.raises(ValueError, match=r"^Right operand has too many dimensions \(3\)$"):
        q @ np.ones((3, 2, 2))
    for bad in (2.0, [1.0, 2.0, 3.0]):
        with pytest.raises(TypeError):
            q @ bad
    c, _ = build(f, (1,), False)
    MQuadExpr._keep_compact = 0
    with pytest.raises(TypeError):
        c @ 2.0
    assert not c._is_compact


# ---------------------------------------------------------------- slots and dispatch

def test_slot_details(fixed):
    f = fixed(10)
    q, E = build(f, (2,), True)
    with pytest.raises(TypeError):
        pow(q, 2, 3)
    check(q.__add__(other=2.0), E + 2.0, f)
    check(q.__mul__(other=2.0), E * 2.0, f)
    check(q.__rsub__(other=1.0), 1.0 - E, f)
    assert q.__getitem__(obj=0).shape == ()
    q.__setitem__(obj=0, value=4.0)
    assert q.__le__(rhs=0)._lhs is q
    with pytest.raises(TypeError):
        q.__radd__(None)
    assert q.__add__(None) is NotImplemented and q.__matmul__(2.0) is NotImplemented
    with pytest.raises(TypeError):
        q - "x"


class Recorder:
    """Stands in for the nonlinear array class: records the operations."""

    __array_priority__ = 100
    log = []

    def __init__(self, src):
        self.src = src

    @classmethod
    def _from_mquadexpr(cls, q):
        cls.log.append(("from", q))
        return cls(q)

    def _op(name):
        def fn(self, other, *rest):
            Recorder.log.append((name, other))
            return ("nl", name)
        return fn

    for _n in ("add", "radd", "sub", "rsub", "mul", "rmul", "truediv", "rtruediv", "pow", "rpow", "matmul",
               "rmatmul"):
        locals()["__%s__" % _n] = _op(_n)


@pytest.fixture
def recorder(monkeypatch):
    Recorder.log = []
    monkeypatch.setattr(_ndexpr, "MNLExpr", Recorder)
    return Recorder


def test_expression_operands_go_to_nonlinear(fixed, recorder):
    f = fixed(10)
    q, _ = build(f, (2,), True)
    x = f.mvar([0, 1])
    v = f.vars[0]
    nl = _core.NLExpr._from_var(v)
    cases = [
        (lambda: q * x, "mul"), (lambda: q * v, "mul"), (lambda: q * q, "mul"), (lambda: x * q, None),
        (lambda: v * q, "rmul"), (lambda: q / v, "truediv"), (lambda: 2 / q, "rtruediv"),
        (lambda: np.ones(2) / q, "rtruediv"), (lambda: q ** 2, "pow"), (lambda: q ** 0, "pow"),
        (lambda: 2 ** q, "rpow"), (lambda: q + nl, "add"), (lambda: q - nl, "sub"), (lambda: nl + q, "radd"),
        (lambda: nl - q, "rsub"), (lambda: q @ x, "matmul"), (lambda: x @ q, "rmatmul"),
        (lambda: q @ q, "matmul"),
    ]
    for fn, op in cases:
        Recorder.log = []
        res = fn()
        if op is not None:
            assert res == ("nl", op) and Recorder.log[0] == ("from", q)
    # a nonlinear operand is left to its own reflected operators
    assert q * Recorder(None) == ("nl", "rmul") and q + Recorder(None) == ("nl", "radd")
    assert q.__rtruediv__(x) is NotImplemented and q.__rpow__(x) is NotImplemented
    assert q.__rpow__(sp.csr_matrix(np.ones((2, 2)))) is NotImplemented


# ---------------------------------------------------------------- result forms

def _compact(f, shape=()):
    return MQuadExpr._from_mvar_times_mvar(f.mvar(np.zeros(shape, int)), f.mvar(np.ones(shape, int)))


def _iadd_quadexpr(f):
    q = _compact(f, (0,))
    q += f.vars[0] * f.vars[1]
    return q


def _imul(f, shape, operand):
    q = _compact(f, shape) if shape is not None else MQuadExpr._zeros_full((0,))
    q *= operand
    return q


FORM_CASES = {
    "(0,) += QuadExpr": (_iadd_quadexpr, (0,), False),
    "() + ones((3, 0))": (lambda f: _compact(f) + np.ones((3, 0)), (3, 0), False),
    "() + ones(0)": (lambda f: _compact(f) + np.ones(0), (0,), True),
    "() * ones((1, 1))": (lambda f: _compact(f) * np.ones((1, 1)), (1, 1), True),
    "() * ones((1, 1, 1))": (lambda f: _compact(f) * np.ones((1, 1, 1)), (1, 1, 1), False),
    "() * ones(0)": (lambda f: _compact(f) * np.ones(0), (0,), True),
    "(1, 1) *= sparse": (lambda f: _imul(f, (1, 1), sp.csr_matrix([[3.0]])), (1, 1), True),
    "(0,) *= ones(0)": (lambda f: _imul(f, (0,), np.ones(0)), (0,), True),
    "full (0,) *= ones(1)": (lambda f: _imul(f, None, np.ones(1)), (0,), False),
    "(1,) @ ones((1, 3))": (lambda f: _compact(f, (1,)) @ np.ones((1, 3)), (3,), False),
    "ones((3, 1)) @ (1,)": (lambda f: np.ones((3, 1)) @ _compact(f, (1,)), (3,), False),
    "from linear ()": (lambda f: MQuadExpr._from_mlinexpr(linear_zeros(())), (), True),
    "from linear () forced": (lambda f: MQuadExpr._from_mlinexpr(linear_zeros(()), force_full=True), (), False),
    "from linear (3,)": (lambda f: MQuadExpr._from_mlinexpr(linear_zeros(3)), (3,), False),
}


def linear_zeros(shape):
    return _ndexpr.MLinExpr.zeros(shape)


@pytest.mark.parametrize("case", sorted(FORM_CASES))
def test_result_forms(fixed, case):
    f = fixed(4)
    fn, shape, compact = FORM_CASES[case]
    res = fn(f)
    assert res.shape == shape and res._is_compact is compact
    if res._is_compact and res.size == 0:
        assert res._quadparts == []


@pytest.mark.parametrize("operand", [np.ones(1), sp.csr_matrix([[3.0]])])
def test_compact_scaling_refuses_larger_shapes(fixed, operand):
    f = fixed(4)
    q = _compact(f)
    with pytest.raises(ValueError):
        q *= operand
    assert q._is_compact and len(q._quadparts) == 1 and q._quadparts[0][1].data.tolist() == [1.0]


def test_compact_plus_full_leaves_left_compact(fixed):
    f = fixed(10)
    q = _compact(f)
    r = q + MQuadExpr._from_mvar_times_mvar(f.mvar([0, 1, 2, 3]), f.mvar([4, 5, 6, 7]))
    assert r.shape == (4,) and not r._is_compact and q._is_compact
    d = q - q
    assert d._is_compact and d._quadparts[0][1].toarray().tolist() == [[1.0, 0.0], [0.0, -1.0]]


@pytest.mark.parametrize("number", ["2", fractions.Fraction(1, 2), decimal.Decimal("2"), np.float32(2.0), True])
def test_compact_scaling_by_other_numbers(fixed, number):
    f = fixed(4)
    q = _compact(f)
    q += 1.0
    q *= number
    assert q._is_compact
    X = f.values
    check(q, (X[0] * X[1] + 1.0) * float(number), f)
