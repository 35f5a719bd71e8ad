"""Random operations over MLinExpr, MQuadExpr and MNLExpr with operands of
every kind a user passes (ndarrays of several dtypes, orders, strides and
writability, np.matrix, every scipy.sparse format and the sparse arrays, 0-d
arrays, empty axes, Python and NumPy scalars, Var, LinExpr, QuadExpr, MVar
and the array expressions themselves), compared with NumPy on the values
the variables are fixed to by their bounds. One solve per batch gives the
values; the linear results of a batch are then also added as equality
constraints and the model must stay feasible."""

import numpy as np
import pytest
import scipy.sparse as sp

from support.nltree import evaluate_array
from ruzadeze import _ndexpr
from ruzadeze._model import Model

MVar = _ndexpr.MVar
MLinExpr = _ndexpr.MLinExpr
MQuadExpr = _ndexpr.MQuadExpr
MNLExpr = _ndexpr.MNLExpr

pytestmark = pytest.mark.filterwarnings("ignore::PendingDeprecationWarning")  # np.matrix operands

NVARS = 30
BATCHES = 16
CASES = 200  # per batch: 3200 cases in all

SHAPES = [(), (0,), (1,), (3,), (1, 3), (3, 1), (2, 3), (0, 3), (2, 0), (2, 1, 3)]
ARRAY_KINDS = ["f8", "f4", "i8", "i4", "u1", "bool", "obj", "F", "strided", "reversed", "readonly", "matrix"]
DENSE_KINDS = ARRAY_KINDS + ["0d", "pyfloat", "pyint", "npscalar"]
# Matrix products take arrays of the exact shape drawn (an np.matrix only
# for two axes).
MATMUL_KINDS = {1: [k for k in ARRAY_KINDS if k != "matrix"], 2: ARRAY_KINDS}
# Products and quotients cast their multiplier safely to float64, which
# refuses object arrays.
FACTOR_KINDS = [k for k in DENSE_KINDS if k != "obj"]
SPARSE_KINDS = [sp.csr_matrix, sp.csc_matrix, sp.coo_matrix, sp.bsr_matrix, sp.dia_matrix, sp.lil_matrix,
                sp.dok_matrix, sp.csr_array, sp.csc_array, sp.coo_array]


class Batch:
    """A model whose variables have lb == ub, and the random source."""

    def __init__(self, seed):
        self.rng = np.random.default_rng(seed)
        # Positive values: quotients and powers of expressions stay real.
        self.values = self.rng.uniform(0.5, 2.0, NVARS).round(3)
        self.model = Model()
        self.model.params.OutputFlag = 0
        self.vars = [self.model.addVar(lb=v, ub=v) for v in self.values]
        self.model.update()

    def mvar(self, shape):
        size = int(np.prod(shape, dtype=int))
        idx = self.rng.integers(0, NVARS, size)
        cells = np.empty(size, dtype=object)
        cells[:] = [self.vars[i] for i in idx]
        return MVar(cells.reshape(shape)), self.values[idx].reshape(shape)


# ---- constant operands ----

def broadcast_shape(rng, shape):
    """A shape that broadcasts to `shape`."""
    r = rng.integers(4)
    if r == 0:
        return shape
    if r == 1:
        return tuple(1 if rng.random() < 0.5 else d for d in shape)
    if r == 2:
        return shape[rng.integers(len(shape) + 1):]
    return ()


def dense(rng, shape, nonzero=False, kinds=DENSE_KINDS):
    """A dense constant of `shape` (or a scalar) and its value as float64
    (np.matrix operands keep two dimensions, as NumPy's do)."""
    vals = rng.integers(-3, 4, size=shape).astype(float)
    if nonzero:
        vals[vals == 0] = 2.0
    kind = kinds[rng.integers(len(kinds))]
    if nonzero and kind == "bool":
        kind = "f8"
    if kind == "matrix" and len(shape) > 2:
        kind = "f8"
    if kind in ("pyfloat", "pyint", "npscalar"):
        v = float(vals.flat[0]) if vals.size else 1.0
        op = {"pyfloat": v, "pyint": int(v), "npscalar": np.float32(v)}[kind]
        return op, np.array(v)
    if kind == "bool":
        vals = (vals > 0).astype(float)
        return vals.astype(bool), vals
    if kind in ("f4", "i8", "i4", "u1"):
        if kind == "u1":
            vals = np.abs(vals)
        return vals.astype(kind), vals
    if kind == "obj":
        op = np.empty(vals.size, dtype=object)
        op[:] = [int(v) if i % 2 else float(v) for i, v in enumerate(vals.flat)]
        return op.reshape(vals.shape), vals
    if kind == "F":
        # asfortranarray would give a 0-d array one axis
        return (np.asfortranarray(vals) if vals.ndim else vals.copy()), vals
    if kind == "strided":
        big = np.zeros(tuple(2 * d for d in shape))
        sl = tuple(slice(None, None, 2) for _ in shape)
        big[sl] = vals
        return big[sl], vals
    if kind == "reversed":
        if vals.ndim == 0:
            return vals, vals
        flipped = np.ascontiguousarray(vals[::-1])
        return flipped[::-1], vals
    if kind == "readonly":
        op = vals.copy()
        op.setflags(write=False)
        return op, vals
    if kind == "0d":
        v = float(vals.flat[0]) if vals.size else 1.0
        return np.array(v), np.array(v)
    if kind == "matrix":
        op = np.matrix(vals)
        return op, np.asarray(op)
    return vals.copy(), vals


def constant(rng, shape, nonzero=False, sparse_ok=True, kinds=DENSE_KINDS):
    """A dense or (for two-dimensional shapes) sparse constant."""
    if sparse_ok and len(shape) == 2 and rng.random() < 0.3:
        vals = rng.integers(-3, 4, size=shape).astype(float)
        if nonzero:
            vals[vals == 0] = 2.0
        fmt = SPARSE_KINDS[rng.integers(len(SPARSE_KINDS))]
        return fmt(vals), vals
    return dense(rng, shape, nonzero, kinds)


# ---- expressions ----

class Expr:
    """An expression, its expected value and its degree (1 linear, 2
    quadratic, 3 nonlinear)."""

    def __init__(self, e, v, deg, text):
        self.e, self.v, self.deg, self.text = e, np.asarray(v, dtype=float), deg, text


def base(b):
    rng = b.rng
    shape = SHAPES[rng.integers(len(SHAPES))]
    x, xv = b.mvar(shape)
    r = rng.integers(8)
    if r == 0:
        return Expr(MLinExpr._from_mvar(x), xv, 1, f"lin{shape}")
    if r == 1:
        return Expr(MLinExpr._from_mvar(x, force_full=True), xv, 1, f"full{shape}")
    if r == 2:
        c, cv = dense(rng, broadcast_shape(rng, shape))
        return Expr(x + c, xv + cv, 1, f"x{shape}+c")
    if r == 3:
        c, cv = dense(rng, broadcast_shape(rng, shape), kinds=FACTOR_KINDS)
        return Expr(c * x, cv * xv, 1, f"c*x{shape}")
    if r == 4:
        y, yv = b.mvar(broadcast_shape(rng, shape))
        return Expr(x * y, xv * yv, 2, f"x{shape}*y")
    if r == 5 and len(shape) in (1, 2):
        k = int(rng.integers(0, 4))
        A, av = constant(rng, (k, shape[0]), kinds=MATMUL_KINDS[2])
        return Expr(A @ x, av @ xv, 1, f"{kind(A)}@x{shape}")
    if r == 6:
        return Expr(x ** 2, xv ** 2, 2, f"x{shape}**2")
    if rng.random() < 0.5:
        return Expr(x.nl, xv, 3, f"x{shape}.nl")
    return Expr(x ** 3, xv ** 3, 3, f"x{shape}**3")


def kind(c):
    """A constant operand's type, dtype and shape, as text."""
    return f"{type(c).__name__}{getattr(c, 'dtype', '')}{getattr(c, 'shape', '')}"


def scalar_operand(b, deg_allowed):
    """A Var, LinExpr or QuadExpr operand and its value and degree."""
    rng = b.rng
    i, j = rng.integers(0, NVARS, 2)
    v, w = b.vars[i], b.vars[j]
    r = rng.integers(3 if deg_allowed >= 2 else 2)
    if r == 0:
        return v, b.values[i], 1
    if r == 1:
        return 2.0 * v + 1.0, 2.0 * b.values[i] + 1.0, 1
    return v * w + v, b.values[i] * b.values[j] + b.values[i], 2


def step(b, x):
    """One random operation on x; None when the drawn operation does not
    apply to x."""
    rng = b.rng
    e, v, deg = x.e, x.v, x.deg
    shape = v.shape
    op = rng.integers(18)
    # Nonlinear arrays take no sparse operands.
    if op == 0:  # + or - a constant, either side
        c, cv = constant(rng, broadcast_shape(rng, shape), sparse_ok=deg < 3)
        which = rng.integers(4)
        if which == 0:
            return Expr(e + c, v + cv, deg, f"({x.text})+{kind(c)}")
        if which == 1:
            return Expr(c + e, cv + v, deg, f"{kind(c)}+({x.text})")
        if which == 2:
            return Expr(e - c, v - cv, deg, f"({x.text})-{kind(c)}")
        return Expr(c - e, cv - v, deg, f"{kind(c)}-({x.text})")
    if op == 1:  # * a constant
        c, cv = constant(rng, broadcast_shape(rng, shape), sparse_ok=deg < 3, kinds=FACTOR_KINDS)
        if rng.random() < 0.5 or sp.issparse(c):
            return Expr(e * c, v * cv, deg, f"({x.text})*{kind(c)}")
        return Expr(c * e, cv * v, deg, f"{kind(c)}*({x.text})")
    if op == 2:  # / a constant
        c, cv = dense(rng, broadcast_shape(rng, shape), nonzero=True, kinds=FACTOR_KINDS)
        return Expr(e / c, v / cv, deg, f"({x.text})/{kind(c)}")
    if op == 3 and len(shape) in (1, 2):  # expr @ constant
        k = int(rng.integers(0, 4))
        ashape = (shape[-1], k) if rng.random() < 0.7 else (shape[-1],)
        A, av = constant(rng, ashape, sparse_ok=deg < 3, kinds=MATMUL_KINDS[len(ashape)])
        return Expr(e @ A, v @ av, deg, f"({x.text})@{kind(A)}")
    if op == 4 and len(shape) in (1, 2):  # constant @ expr
        k = int(rng.integers(0, 4))
        inner = shape[0] if len(shape) == 1 else shape[-2]
        ashape = (k, inner) if rng.random() < 0.7 else (inner,)
        A, av = constant(rng, ashape, sparse_ok=deg < 3, kinds=MATMUL_KINDS[len(ashape)])
        return Expr(A @ e, av @ v, deg, f"{kind(A)}@({x.text})")
    if op == 5:  # + a scalar expression
        s, sv, sdeg = scalar_operand(b, 2)
        if rng.random() < 0.5:
            return Expr(e + s, v + sv, max(deg, sdeg), f"({x.text})+{kind(s)}")
        return Expr(s - e, sv - v, max(deg, sdeg), f"{kind(s)}-({x.text})")
    if op == 6:  # + a variable array or a linear array of a broadcast shape
        y, yv = b.mvar(broadcast_shape(rng, shape))
        if rng.random() < 0.5:
            return Expr(e + y, v + yv, deg, f"({x.text})+MVar")
        return Expr(e - (2.0 * y + 1.0), v - (2.0 * yv + 1.0), deg, f"({x.text})-lin")
    if op == 7 and deg == 1:  # linear times a variable: quadratic
        r = rng.integers(3)
        if r == 0:
            s, sv, _ = scalar_operand(b, 1)
            return Expr(e * s, v * sv, 2, f"({x.text})*{kind(s)}")
        y, yv = b.mvar(broadcast_shape(rng, shape))
        if r == 1:
            return Expr(e * y, v * yv, 2, f"({x.text})*MVar")
        return Expr(y * e, yv * v, 2, f"MVar*({x.text})")
    if op == 8:  # unary minus
        return Expr(-e, -v, deg, f"-({x.text})")
    if op == 9:  # sum over an axis or all
        if rng.random() < 0.3 or not shape:
            return Expr(e.sum(), v.sum(), deg, f"({x.text}).sum()")
        ax = int(rng.integers(-len(shape), len(shape)))
        return Expr(e.sum(axis=ax), v.sum(axis=ax), deg, f"({x.text}).sum({ax})")
    if op == 10 and shape and shape[0] > 0:  # basic indexing
        r = rng.integers(3)
        key = (int(rng.integers(shape[0])),) if r == 0 else (slice(None, None, -1),) if r == 1 else (Ellipsis,)
        return Expr(e[key], v[key], deg, f"({x.text})[{key}]")
    if op == 11 and deg <= 2:  # in place with a constant
        c, cv = dense(rng, broadcast_shape(rng, shape), kinds=FACTOR_KINDS)
        if np.broadcast_shapes(shape, cv.shape) != shape or isinstance(c, np.matrix):
            return None
        e2 = e.copy()
        if rng.random() < 0.5:
            e2 += c
            return Expr(e2, v + cv, deg, f"({x.text})+={kind(c)}")
        e2 *= c
        return Expr(e2, v * cv, deg, f"({x.text})*={kind(c)}")
    if op == 12 and deg == 1:  # square
        return Expr(e ** 2, v ** 2, 2, f"({x.text})**2")
    if op == 13:  # to nonlinear: divide by a variable array, or a cube
        if deg == 3 or rng.random() < 0.5:
            y, yv = b.mvar(broadcast_shape(rng, shape))
            return Expr(e / y, v / yv, 3, f"({x.text})/MVar")
        return Expr(e ** 3, v ** 3, 3, f"({x.text})**3")
    if op == 14:  # a scalar expression on the left
        s, sv, sdeg = scalar_operand(b, 1 if deg == 1 else 2)
        if deg == 1 and rng.random() < 0.5:
            return Expr(s * e, sv * v, 2 if sdeg == 1 else 3, f"{kind(s)}*({x.text})") if sdeg == 1 else None
        return Expr(s + e, sv + v, max(deg, sdeg), f"{kind(s)}+({x.text})")
    if op == 15 and deg <= 2:  # in-place subtraction of a variable array
        y, yv = b.mvar(broadcast_shape(rng, shape))
        if np.broadcast_shapes(shape, yv.shape) != shape:
            return None
        e2 = e.copy()
        e2 -= y
        return Expr(e2, v - yv, deg, f"({x.text})-=MVar")
    if op == 16 and shape and shape[0] > 0:  # advanced indexing
        key = [int(i) for i in rng.integers(0, shape[0], 2)]
        return Expr(e[key], v[key], deg, f"({x.text})[{key}]")
    if op == 17:  # NumPy's own functions
        return numpy_function(b, x)
    return None


def numpy_function(b, x):
    """np.sum, np.dot, np.concatenate or np.stack on x, as on its values."""
    rng = b.rng
    e, v, deg = x.e, x.v, x.deg
    shape = v.shape
    r = rng.integers(5)
    if r == 0:
        if not shape or rng.random() < 0.3:
            return Expr(np.sum(e), np.sum(v), deg, f"np.sum({x.text})")
        ax = int(rng.integers(-len(shape), len(shape)))
        return Expr(np.sum(e, axis=ax), np.sum(v, axis=ax), deg, f"np.sum({x.text}, {ax})")
    if r == 1 and len(shape) in (1, 2):
        k = int(rng.integers(0, 4))
        A, av = dense(rng, (k, shape[0]), kinds=MATMUL_KINDS[2])
        return Expr(np.dot(A, e), np.dot(av, v), deg, f"np.dot({kind(A)}, {x.text})")
    if r == 2 and len(shape) in (1, 2):
        A, av = dense(rng, (shape[-1],), kinds=MATMUL_KINDS[1])
        return Expr(np.dot(e, A), np.dot(v, av), deg, f"np.dot({x.text}, {kind(A)})")
    if r == 3 and shape:
        # Joining converts constants to float64 in place, which refuses
        # object arrays.
        c, cv = dense(rng, shape, kinds=[k for k in ARRAY_KINDS if k not in ("obj", "matrix")])
        ax = int(rng.integers(-len(shape), len(shape)))
        return Expr(np.concatenate([e, c], axis=ax), np.concatenate([v, cv], axis=ax), deg,
                    f"np.concatenate([{x.text}, {kind(c)}], {ax})")
    if r == 4:
        ax = int(rng.integers(-len(shape) - 1, len(shape) + 1))
        return Expr(np.stack([e, e], axis=ax), np.stack([v, v], axis=ax), deg, f"np.stack([{x.text}] * 2, {ax})")
    return None


def describe(b, x):
    """The operation that step() draws next, as text (for failure reports)."""
    rng = b.rng
    op = rng.integers(18)
    return f"operation {op} on {type(x.e).__name__} of shape {x.v.shape}, compact={getattr(x.e, '_is_compact', '-')}"


def value_of(x):
    if x.deg == 3:
        assert isinstance(x.e, MNLExpr), x.text
        return evaluate_array(x.e, lambda var: var.X)
    assert isinstance(x.e, (MLinExpr, MQuadExpr)), (x.text, type(x.e))
    return np.asarray(x.e.getValue(), dtype=float)


@pytest.mark.parametrize("seed", range(BATCHES))
def test_random_operations_match_numpy(seed):
    b = Batch(seed)
    try:
        run_batch(b)
    finally:
        b.model.dispose()


def run_batch(b):
    cases = []
    with np.errstate(all="ignore"):
        while len(cases) < CASES:
            x = base(b)
            for _ in range(int(b.rng.integers(1, 5))):
                state = b.rng.bit_generator.state
                try:
                    y = step(b, x)
                except Exception as exc:
                    b.rng.bit_generator.state = state
                    raise AssertionError(f"an operation on {x.text} failed: {describe(b, x)}") from exc
                if y is not None:
                    x = y
            cases.append(x)
    b.model.optimize()
    for x in cases:
        got = value_of(x)
        assert got.shape == x.v.shape, x.text
        np.testing.assert_allclose(got, x.v, rtol=1e-9, atol=1e-9, err_msg=x.text)
    # The linear results, as equality constraints with their expected
    # values, leave the fixed model feasible.
    added = 0
    for x in cases:
        if x.deg == 1 and x.v.size and np.all(np.abs(x.v) < 1e6):
            b.model.addConstr(x.e == x.v)
            added += 1
    b.model.optimize()
    assert b.model.Status == 2, f"{added} linear results as constraints made the model infeasible"
