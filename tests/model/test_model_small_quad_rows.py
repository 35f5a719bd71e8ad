"""Small quadratic rows from variable arrays: `xi @ xi <= r` and its kin.

Two checks of the road MVar @ MVar (or compact MLinExpr @ MVar), comparison
with a number, `Model.addConstr`:
- random expressions over slices, fresh arrays and one-row or one-column
  2-D arrays, compared as rows of the model with NumPy evaluating
  x'Ax + bx + c at random points;
- the objects built, compared field by field with the objects that the
  documented construction steps give, written out below with SciPy (the
  conversion of the variable array, its product with y, and the copy with
  the number added), for a table of shapes.
"""

import numpy as np
import pytest
import scipy.sparse as sp

from ruzadeze import _ndexpr

MVar = _ndexpr.MVar
MLinExpr = _ndexpr.MLinExpr
MQuadExpr = _ndexpr.MQuadExpr

SENSES = {"<=": "<", ">=": ">", "==": "="}


def compare(expr, sense, rhs, reflected=False):
    if reflected:  # rhs OP expr, answered by the reflected comparison
        return {"<=": lambda: rhs >= expr, ">=": lambda: rhs <= expr, "==": lambda: rhs == expr}[sense]()
    return {"<=": lambda: expr <= rhs, ">=": lambda: expr >= rhs, "==": lambda: expr == rhs}[sense]()


def matmul_shape(a, b):
    return np.matmul(np.zeros(a), np.zeros(b)).shape


# ---- rows of the model against NumPy --------------------------------------------------

# Each road is a function of two operands applied alike to MVars (giving the
# expression) and to NumPy arrays of the variables' values (giving its value).
ROADS = [
    ("x@y", lambda X, Y, a, b: X @ Y),
    ("x@x", lambda X, Y, a, b: X @ X),
    ("(ax+b)@y", lambda X, Y, a, b: (a * X + b) @ Y),
    ("(x-y)@y", lambda X, Y, a, b: (X - Y) @ Y),
    ("(x+b)@y+c", lambda X, Y, a, b: (X + b) @ Y + a),
    ("x@y-c", lambda X, Y, a, b: X @ Y - a),
    ("y@(ax+b)", lambda X, Y, a, b: Y @ (a * X + b)),
]


def draw_operands(rng, model, xall, idx_all, fresh):
    """Two operands of matching inner length: slices (plain or strided) of
    one array, fresh arrays, or one-row / one-column 2-D arrays, and the
    variable indices of each in the operand's shape."""
    n = int(rng.integers(1, 7))
    kind = rng.choice(["slice", "strided", "fresh", "row", "col", "row-row", "full"])
    if kind == "fresh":
        X, Y = model.addMVar(n, lb=-2.0, ub=2.0), model.addMVar(n, lb=-2.0, ub=2.0)
        model.update()
        fresh.extend([X, Y])
        return X, Y, idx_of(X), idx_of(Y)
    if kind == "full":  # two rows by n: a full result of four elements
        X2 = xall[:2 * n].reshape(2, n)
        Y2 = xall[10:10 + 2 * n].reshape(n, 2)
        return X2, Y2, idx_all[:2 * n].reshape(2, n), idx_all[10:10 + 2 * n].reshape(n, 2)
    s, t = int(rng.integers(0, 20)), int(rng.integers(0, 20))
    step = 2 if kind == "strided" else 1
    ix, iy = idx_all[s:s + n * step:step], idx_all[t:t + n * step:step]
    X, Y = xall[s:s + n * step:step], xall[t:t + n * step:step]
    if kind == "row":
        return X.reshape(1, n), Y, ix.reshape(1, n), iy
    if kind == "col":
        return X, Y.reshape(n, 1), ix, iy.reshape(n, 1)
    if kind == "row-row":
        return X.reshape(1, n), Y.reshape(1, n).T, ix.reshape(1, n), iy.reshape(1, n).T
    return X, Y, ix, iy


def idx_of(v):
    return np.vectorize(lambda var: var.index, otypes=[np.int64])(v._vararr)


def test_random_rows_match_numpy(model):
    rng = np.random.default_rng(7)
    xall = model.addMVar(40, lb=-2.0, ub=2.0)
    model.update()
    idx_all = np.arange(40)
    cases, fresh = [], []
    probe = rng.uniform(-2.0, 2.0, 40)
    rhs_values = [1.0, 0.0, -2.0, 3, np.float64(2.5)]
    while len(cases) < 400:
        X, Y, ix, iy = draw_operands(rng, model, xall, idx_all, fresh)
        name, road = ROADS[rng.integers(len(ROADS))]
        a = float(rng.choice([2.0, -0.5, 3.0]))
        b = float(rng.choice([1.5, 0.0, -2.0])) if rng.random() < 0.5 else rng.uniform(-1, 1, X.shape[-1]).round(2)
        rhs = rhs_values[rng.integers(len(rhs_values))]
        sense = str(rng.choice(list(SENSES)))
        reflected = type(rhs) in (int, float) and bool(rng.random() < 0.25)
        try:  # shapes NumPy refuses are refused alike
            road(probe[ix % 40], probe[iy % 40], a, b)
        except ValueError:
            with pytest.raises(ValueError):
                road(X, Y, a, b)
            continue
        expr = road(X, Y, a, b)
        handles = model.addConstr(compare(expr, sense, rhs, reflected))
        cases.append((name, handles, lambda p, road=road, ix=ix, iy=iy, a=a, b=b: road(p[ix], p[iy], a, b),
                      float(rhs), sense))
    model.update()
    nvars = model.NumVars
    points = rng.uniform(-2.0, 2.0, (3, nvars))
    checked = 0
    for name, handles, value, rhs, sense in cases:
        want = [np.asarray(value(p), dtype=float) for p in points]
        cells = np.asarray(handles.tolist(), dtype=object)
        assert cells.shape == want[0].shape, name
        for pos in np.ndindex(cells.shape):
            h = cells[pos]
            Q, c = model.getQCMatrices(h)
            assert h.QCSense == SENSES[sense], name
            Qd, cd = Q.toarray(), c.toarray().ravel()
            for p, w in zip(points, want):
                got = p @ Qd @ p + cd @ p - h.QCRHS
                assert got == pytest.approx(w[pos] - rhs, rel=1e-9, abs=1e-9), name
            checked += 1
    assert checked >= 400


# ---- the objects against the documented construction steps --------------------------

def ref_affine(A, xv, right):
    """The compact product of a constant matrix with a variable array, no
    constants given: zeros of the product's shape, the variables flattened,
    A as a float64 CSR copy (transposed and sorted on the left), a diagonal
    for a row or column of several variables."""
    shape = matmul_shape(A.shape, xv.shape) if right else matmul_shape(xv.shape, A.shape)
    consts = np.zeros(shape, dtype=np.float64)
    x = MVar(xv._vararr.reshape(-1))
    M = A
    if M.ndim == 1:
        M = M.reshape((1, -1) if right else (-1, 1))
    if right:
        M = sp.csr_matrix(M, dtype=np.float64, copy=True)
    else:
        M = sp.csr_matrix(M.T, dtype=np.float64, copy=True)
        M.sort_indices()
    if xv.ndim == 2:
        q = xv.shape[1] if right else xv.shape[0]
        if q > 1:
            assert M.shape == (1, 1)
            M = sp.spdiags(np.full(q, M.toarray().item(0)), 0, q, q, format="csr")
    return MLinExpr(matmulparts=[(M, x)], b=consts)


def ref_from_mvar(x):
    """The compact conversion of a variable array (identity map)."""
    shape = x.shape
    if 0 in shape:
        return MLinExpr.zeros(shape)
    if len(shape) == 0:
        xc = x.copy()
        xc._vararr = x._vararr.reshape((1,))
        return ref_affine(np.array([1.0]), xc, True)
    if len(shape) == 1:
        return ref_affine(sp.eye(shape[0]), x, True)
    if shape[0] <= 1:
        return ref_affine(sp.eye(shape[1]), x, False)
    return ref_affine(sp.eye(shape[0]), x, True)


def ref_const_times_mvar(b, y):
    """b @ y for constants b: zeros for an empty inner length or result,
    else the compact product."""
    shape = matmul_shape(b.shape, y.shape)
    if y.shape[0] == 0 or 0 in shape:
        return MLinExpr.zeros(shape)
    return ref_affine(b, y, True)


def ref_matmul_mvar(e, y):
    """A compact linear expression times an MVar, one-element result."""
    shape = matmul_shape(e.shape, y.shape)
    assert MQuadExpr._allows_compact(shape)
    if 0 in shape:
        return MQuadExpr.zeros(shape)
    parts, b = e._matmulparts, e._const
    assert len(parts) <= 1
    lin = ref_const_times_mvar(b, y)
    quad = []
    if parts:
        A, x = parts[0]
        quad.append((MVar(y._vararr.reshape(-1)), sp.coo_matrix(A, copy=True), x.copy()))
    return MQuadExpr(quadparts=quad, ndle=lin)


def ref_plus_number(q, v):
    """A compact MQuadExpr plus a number: the copy (triple and linear part
    copied) with the number added into the copy's constants in place."""
    quad = []
    if q._quadparts:
        (x, Q, y), = q._quadparts
        quad.append((x.copy(), sp.coo_matrix(Q, copy=True), y.copy()))
    nd = q._ndle
    parts = [(A.copy(), x.copy()) for A, x in nd._matmulparts]
    lin = MLinExpr(matmulparts=parts, b=nd._const.copy())
    lin._const += v
    return MQuadExpr(quadparts=quad, ndle=lin)


def same_array(a, b):
    assert type(a) is type(b) is np.ndarray
    assert a.dtype == b.dtype and a.shape == b.shape
    np.testing.assert_array_equal(a, b)


def same_mvar(a, b):
    assert type(a) is type(b) is MVar
    assert list(vars(a)) == list(vars(b))
    assert a._vararr.shape == b._vararr.shape and a._vararr.dtype == b._vararr.dtype == object
    assert all(u is v for u, v in zip(a._vararr.flat, b._vararr.flat))
    assert a._vararr.flags.writeable and a._cmodel is b._cmodel


def same_sparse(a, b, sources):
    assert type(a) is type(b)
    # Fields as the constructor leaves them: names in order, the print
    # limit, views where it keeps views (read before any property caches a
    # flag among them).
    assert list(vars(a)) == list(vars(b))
    assert a.maxprint == b.maxprint and type(a._shape[0]) is type(b._shape[0]) is int
    assert a.shape == b.shape and a.dtype == b.dtype
    names = ("row", "col", "data") if a.format == "coo" else ("indices", "indptr", "data")
    for name in names:
        same_array(getattr(a, name), getattr(b, name))
        assert (getattr(a, name).base is None) == (getattr(b, name).base is None)
        for s in sources:  # own arrays, never those of an operand
            for other in ("data", "indices", "indptr", "row", "col"):
                if hasattr(s, other):
                    assert not np.shares_memory(getattr(a, name), getattr(s, other))
    if a.format == "coo":
        assert a.has_canonical_format == b.has_canonical_format
        assert not np.shares_memory(a.row, a.col)
    else:
        assert a.has_sorted_indices == b.has_sorted_indices
        assert a.has_canonical_format == b.has_canonical_format


def same_mlinexpr(a, b, sources=()):
    assert type(a) is type(b) is MLinExpr
    assert list(vars(a)) == list(vars(b))
    assert a._learr is None and b._learr is None
    same_array(a._const, b._const)
    assert type(a._matmulparts) is list and len(a._matmulparts) == len(b._matmulparts)
    for (A, x), (B, y) in zip(a._matmulparts, b._matmulparts):
        same_sparse(A, B, sources)
        same_mvar(x, y)


def same_mquadexpr(a, b, sources=()):
    assert type(a) is type(b) is MQuadExpr
    assert list(vars(a)) == list(vars(b))
    assert a._qearr is None and b._qearr is None
    assert type(a._quadparts) is list and len(a._quadparts) == len(b._quadparts)
    for (x1, Q1, y1), (x2, Q2, y2) in zip(a._quadparts, b._quadparts):
        same_mvar(x1, x2)
        same_sparse(Q1, Q2, sources)
        same_mvar(y1, y2)
    same_mlinexpr(a._ndle, b._ndle, sources)


# (shape of x, shape of y): products with a result of at most one element.
PRODUCT_SHAPES = [
    ((1,), (1,)), ((7,), (7,)), ((7,), (7, 1)), ((1, 7), (7,)), ((1, 7), (7, 1)),
    ((1, 1), (1,)), ((1, 1), (1, 1)), ((1,), (1, 1)),
    ((0,), (0,)), ((1, 0), (0,)), ((0,), (0, 1)), ((7,), (7, 0)), ((1, 7), (7, 0)),
]


@pytest.mark.parametrize("xs,ys", PRODUCT_SHAPES)
@pytest.mark.parametrize("source", ["fresh", "slice"])
def test_mvar_products_match_the_steps(model, xs, ys, source):
    if source == "fresh":
        x, y = model.addMVar(xs), model.addMVar(ys)
    else:  # views of one array, strided
        big = model.addMVar(60)
        x = big[0:2 * int(np.prod(xs)):2].reshape(xs)
        y = big[1:1 + 2 * int(np.prod(ys)):2].reshape(ys)
    model.update()
    got = x @ y
    want = ref_matmul_mvar(ref_from_mvar(x), y)
    same_mquadexpr(got, want)
    # Each product owns its matrices: scaling one leaves the next as made.
    again = x @ y
    for (_, Q1, _), (_, Q2, _) in zip(got._quadparts, again._quadparts):
        Q1.data *= 3.0
        Q1.row[:] = 0
        same_sparse(Q2, want._quadparts[0][1], [Q1])
    for (gx, _, gy), (wx, _, wy) in zip(got._quadparts, want._quadparts):  # views where the steps have views
        assert np.shares_memory(gx._vararr, y._vararr) == np.shares_memory(wx._vararr, y._vararr)
        assert np.shares_memory(gy._vararr, x._vararr) == np.shares_memory(wy._vararr, x._vararr)


@pytest.mark.parametrize("shape", [(), (1,), (6,), (1, 6), (6, 1), (1, 1), (0,), (1, 0), (0, 6)])
def test_variable_array_conversion_matches_the_steps(model, shape):
    x = model.addMVar(shape)
    model.update()
    got, want = MLinExpr._from_mvar(x), ref_from_mvar(x)
    same_mlinexpr(got, want)
    assert x.shape == shape


@pytest.mark.parametrize("build", [
    lambda x, y: 2.0 * x,
    lambda x, y: x + np.arange(7.0),
    lambda x, y: x - y + 1.5,
    lambda x, y: sp.csr_matrix(np.triu(np.ones((7, 7)))) @ x,
    lambda x, y: np.array([[0.0] * 6 + [4.0]]) @ x.reshape(7, 1) + x[:1].reshape(1, 1) * 0.0,
    lambda x, y: MLinExpr.zeros((7,)) + np.array([1.0, 0.0, -0.0, np.nan, 2.0, 0.0, 3.0]),
], ids=["scaled", "shifted", "difference", "sparse-product", "row", "constants"])
def test_linear_times_mvar_matches_the_steps(model, build):
    x, y = model.addMVar(7), model.addMVar(7)
    model.update()
    e = build(x, y)
    yy = y if e.ndim == 1 else y.reshape(7, 1) if e.shape[-1] == 7 else y[:1]
    e._concat_matmulparts()
    sources = [A for A, _ in e._matmulparts]
    want = ref_matmul_mvar(e, yy)
    got = e @ yy
    same_mquadexpr(got, want, sources)
    assert e._is_compact  # the left operand keeps its state


@pytest.mark.parametrize("xs,ys", [((), (3,)), ((3,), (4,)), ((2, 3), (3,)), ((3,), ()), ((1, 2, 3), (3,))])
def test_mvar_product_errors_and_full_results(model, xs, ys):
    """Shapes outside the one-element products give what the conversion
    followed by the product gives: the same error, or a full result."""
    x, y = model.addMVar(xs), model.addMVar(ys)
    model.update()
    try:
        want = MLinExpr._from_mvar(x) @ y
    except Exception as e:
        with pytest.raises(type(e)) as info:
            x @ y
        assert str(info.value) == str(e)
        return
    got = x @ y
    assert type(got) is MQuadExpr and not got._is_compact and got.shape == want.shape
    assert [str(q) for q in got._qearr.flat] == [str(q) for q in want._qearr.flat]


@pytest.mark.parametrize("rhs", [1.0, -2, np.float64(2.5), 0.0, 0])
@pytest.mark.parametrize("sense", list(SENSES))
@pytest.mark.parametrize("shape", [(), (1,), (1, 1)])
def test_comparisons_match_the_steps(model, rhs, sense, shape):
    x = model.addMVar(5)
    model.update()
    if shape == ():
        e = x @ x + (2.0 * x + 1.0) @ x
    elif shape == (1,):
        e = x.reshape(1, 5) @ x
    else:
        e = x.reshape(1, 5) @ x.reshape(5, 1)
    e._concat_quadparts()
    Q = e._quadparts[0][1]
    tc = compare(e, sense, rhs)
    assert tc._sense == SENSES[sense]
    if rhs == 0:
        assert tc._lhs is e and tc._rhs == 0.0
        return
    assert tc._rhs == 0.0 and type(tc._rhs) is float
    same_mquadexpr(tc._lhs, ref_plus_number(e, -1.0 * rhs), [Q] + [A for A, _ in e._ndle._matmulparts])
    same_mquadexpr(e + rhs, ref_plus_number(e, rhs))
    same_mquadexpr(e - rhs, ref_plus_number(e, -1.0 * rhs))


def test_keep_compact_switch_is_honoured(model):
    x = model.addMVar(4)
    model.update()
    try:
        MLinExpr._keep_compact = 0
        q = x @ x
        assert not q._is_compact and not q._ndle._is_compact
    finally:
        MLinExpr._keep_compact = 1
    try:
        MQuadExpr._keep_compact = 0
        e = x @ x
        assert e._is_compact
        lhs = (e <= 1.0)._lhs
        assert not lhs._is_compact and e._is_compact is False  # converted before the copy
    finally:
        MQuadExpr._keep_compact = 1


def test_unusual_operands_take_the_general_road(model):
    """A linear part whose own switch asks for the full state, and variable
    arrays of a subclass, still give what the steps give."""
    x = model.addMVar(4)
    model.update()
    e = x @ x
    e._ndle._keep_compact = 0  # its copy is made full
    lhs = (e <= 1.0)._lhs
    assert lhs._is_compact and not lhs._ndle._is_compact
    assert [c.getConstant() for c in lhs._ndle._learr.flat] == [-1.0]

    class Sub(MVar):
        pass

    y = Sub(x._vararr)
    same_mquadexpr(y @ y, ref_matmul_mvar(ref_from_mvar(y), y))
    same_mquadexpr(x @ y, ref_matmul_mvar(ref_from_mvar(x), y))
