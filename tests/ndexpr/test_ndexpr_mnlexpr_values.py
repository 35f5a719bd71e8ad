"""Values of nonlinear array expressions: random expressions over variable
arrays (functions, powers, quotients, products with dense and sparse
constants, sums over axes, in-place updates) evaluated cell by cell from the
trees' array form, with the variables' values read from a solve of the
linear model whose bounds fix them, against NumPy on the same values; and
nonlinear constraints over arrays read back from the model."""

import numpy as np
import pytest
import scipy.sparse as sp

from support.mquadexpr import MQuadExpr, fixed  # noqa: F401
from support.nltree import apply, evaluate, evaluate_array
from ruzadeze import _core, _ndexpr
from ruzadeze._ztr import ZTR

MNLExpr = _ndexpr.MNLExpr
MLinExpr = _ndexpr.MLinExpr


def X(v):
    return v.X


@pytest.fixture
def pos(fixed):
    """Six fixed variables with positive values (logs and fractional powers
    stay real); returns (f, x2x3, values2x3)."""
    f = fixed(24, seed=7)
    f.values = np.abs(f.values) + 0.5
    for v, val in zip(f.vars, f.values):
        v.lb = v.ub = val
    f.model.update()
    idx = np.arange(6).reshape(2, 3)
    return f, f.mvar(idx), f.values[idx]


def check(m, expected, f):
    assert isinstance(m, MNLExpr)
    f.solve()
    got = evaluate_array(m, X)
    assert got.shape == np.shape(expected)
    assert np.allclose(got, expected, rtol=1e-10, atol=1e-12)


EXPRS = {
    "sin*exp+x@A": (lambda x, A: apply(ZTR.OPCODE_SIN, x.nl) * apply(ZTR.OPCODE_EXP, x.nl) + (x @ A) @ A.T,
                    lambda v, A: np.sin(v) * np.exp(v) + v @ A @ A.T),
    "log/x": (lambda x, A: apply(ZTR.OPCODE_LOG, x.nl) / x, lambda v, A: np.log(v) / v),
    "x**2.5-3": (lambda x, A: x.nl ** 2.5 - 3, lambda v, A: v ** 2.5 - 3),
    "x**2": (lambda x, A: x.nl ** 2, lambda v, A: v ** 2),
    "2**x": (lambda x, A: 2.0 ** x.nl, lambda v, A: 2.0 ** v),
    "x**x": (lambda x, A: x.nl ** x, lambda v, A: v ** v),
    "1/x": (lambda x, A: 1.0 / x.nl, lambda v, A: 1.0 / v),
    "-x*row": (lambda x, A: -x.nl * np.array([1.0, -2.0, 0.5]), lambda v, A: -v * np.array([1.0, -2.0, 0.5])),
    "col-x": (lambda x, A: np.array([[2.0], [3.0]]) - apply(ZTR.OPCODE_COS, x.nl),
              lambda v, A: np.array([[2.0], [3.0]]) - np.cos(v)),
    "A.T@sum": (lambda x, A: A.T @ apply(ZTR.OPCODE_EXP, x.nl).sum(axis=0),
                lambda v, A: A.T @ np.exp(v).sum(axis=0)),
    "sparse right": (lambda x, A: apply(ZTR.OPCODE_SIN, x.nl) @ sp.csr_matrix(A),
                     lambda v, A: np.sin(v) @ A),
    "sparse left": (lambda x, A: sp.csr_matrix(A.T) @ apply(ZTR.OPCODE_LOG, x.nl)[0],
                    lambda v, A: A.T @ np.log(v)[0]),
    "sparse left 2-d": (lambda x, A: sp.csc_matrix(A[:2, :2]) @ (x.nl * x), lambda v, A: A[:2, :2] @ (v * v)),
    "x@x.T": (lambda x, A: x.nl @ MNLExpr._from_mvar(x)[0], lambda v, A: v @ v[0]),
    "sum": (lambda x, A: (x.nl * x).sum(), lambda v, A: (v * v).sum()),
    "sum0": (lambda x, A: apply(ZTR.OPCODE_LOGISTIC, x.nl).sum(axis=0), lambda v, A: (1 / (1 + np.exp(-v))).sum(0)),
    "sum-1": (lambda x, A: (x.nl / 2).sum(axis=-1), lambda v, A: (v / 2).sum(-1)),
    "x@m": (lambda x, A: x[0] @ (A[:, :3] @ x.nl[0]) + (2.0 * x[1]) @ x.nl.sum(axis=0),
            lambda v, A: v[0] @ (A[:, :3] @ v[0]) + (2.0 * v[1]) @ v.sum(axis=0)),
    "m@x": (lambda x, A: apply(ZTR.OPCODE_TAN, x.nl / 4) @ x[0],
            lambda v, A: np.tan(v / 4) @ v[0]),
    "m**lin": (lambda x, A: x.nl ** (x / 3.0 + 0.5), lambda v, A: v ** (v / 3.0 + 0.5)),
    "m-quad": (lambda x, A: apply(ZTR.OPCODE_LOG10, x.nl) - x * x, lambda v, A: np.log10(v) - v * v),
    "mixed": (lambda x, A: (x * 2.0 + 1.0) * x.nl - (x * x) / apply(ZTR.OPCODE_SQRT, x.nl),
              lambda v, A: (v * 2 + 1) * v - v * v / np.sqrt(v)),
}


@pytest.mark.parametrize("name", list(EXPRS))
def test_expression_values(pos, name):
    f, x, v = pos
    A = np.array([[1.0, 0.0, -2.0, 0.5], [1.0, 3.0, 0.0, 0.0], [0.0, 1.0, 1.0, -1.0]])
    build, ref = EXPRS[name]
    check(build(x, A), ref(v, A), f)


def test_inplace_values(pos):
    f, x, v = pos
    m = apply(ZTR.OPCODE_EXP, x.nl)
    view = m[1]
    m += x
    m -= np.array([1.0, 2.0, 3.0])
    m *= x[0]
    m /= 4
    m **= 2
    m **= np.array([0.5])
    expected = np.abs((np.exp(v) + v - [1, 2, 3]) * v[0] / 4)
    check(m, expected, f)
    assert np.allclose(evaluate_array(view, X), expected[1])


@pytest.mark.parametrize("seed", range(6))
def test_random_expressions(fixed, seed):
    """Random chains of operations on a (3, 4) array, both operand sides."""
    rng = np.random.default_rng(seed)
    f = fixed(12, seed=seed)
    idx = np.arange(12).reshape(3, 4)
    x, v = f.mvar(idx), f.values[idx]
    m, e = apply(ZTR.OPCODE_SIN, x.nl), np.sin(v)
    for _ in range(8):
        c = rng.uniform(0.5, 1.5, (3, 4) if rng.random() < 0.5 else (4,))
        step = rng.integers(9)
        if step == 0:
            m, e = m + c, e + c
        elif step == 1:
            m, e = c - m, c - e
        elif step == 2:
            m, e = m * x, e * v
        elif step == 3:
            m, e = m / (x * x + 1), e / (v * v + 1)
        elif step == 4:
            m, e = apply(ZTR.OPCODE_EXP, m / 4), np.exp(e / 4)
        elif step == 5:
            m, e = apply(ZTR.OPCODE_LOG, m * m + 1), np.log(e * e + 1)
        elif step == 6:
            C = rng.uniform(-1.0, 1.0, (4, 4))
            m, e = m @ C, e @ C
        elif step == 7:
            m, e = m ** 2, e ** 2
        else:
            m, e = m.sum(axis=0) * x, e.sum(axis=0) * v
    check(m, e, f)


# ---------------------------------------------------------------- rows of the lower classes

def test_lower_classes_to_nonlinear(pos):
    f, x, v = pos
    lin = 2.0 * x + 1.0
    q = MQuadExpr._from_mvar_times_mvar(x, x, force_full=True) + x
    nle = _core.NLExpr._from_var(f.vars[10])
    xv = f.values[10]
    y = f.mvar(np.arange(6, 12).reshape(3, 2))
    yv = f.values[np.arange(6, 12).reshape(3, 2)]
    cases = [
        (lin + nle, 2 * v + 1 + xv), (nle + lin, xv + 2 * v + 1),
        (lin - nle, 2 * v + 1 - xv), (nle - lin, xv - 2 * v - 1),
        (lin * nle, (2 * v + 1) * xv), (nle * lin, xv * (2 * v + 1)),
        (lin * (f.vars[10] * f.vars[10]), (2 * v + 1) * xv * xv),
        (lin / x, (2 * v + 1) / v), (3.0 / lin, 3.0 / (2 * v + 1)),
        (lin ** 3, (2 * v + 1) ** 3), (2.0 ** lin, 2.0 ** (2 * v + 1)),
        (q + nle, v * v + v + xv), (nle - q, xv - v * v - v),
        (q * nle, (v * v + v) * xv), (q / x, (v * v + v) / v), (1.0 / q, 1.0 / (v * v + v)),
        (q ** 3, (v * v + v) ** 3), (2.0 ** q, 2.0 ** (v * v + v)),
        (q @ y, (v * v + v) @ yv), (q @ (2.0 * y), (v * v + v) @ (2 * yv)),
        (q @ MQuadExpr._from_mvar_times_mvar(y, y, force_full=True), (v * v + v) @ (yv * yv)),
        (y @ q, yv @ (v * v + v)),
    ]
    f.solve()
    for m, expected in cases:
        assert isinstance(m, MNLExpr)
        assert np.allclose(evaluate_array(m, X), expected)


def test_compact_operands_convert_without_change(fixed):
    f = fixed(6)
    x = f.mvar(np.arange(3))
    A = np.array([[1.0, 2.0, 0.0], [0.0, 1.0, -1.0]])
    lin = A @ x + 1.0
    assert lin._is_compact
    q = x @ np.eye(3) @ x + x[0]
    assert q._is_compact
    m1, m2 = MNLExpr._from_mlinexpr(lin), MNLExpr._from_mquadexpr(q)
    assert lin._is_compact and q._is_compact
    f.solve()
    v = f.values[:3]
    assert np.allclose(evaluate_array(m1, X), A @ v + 1.0)
    assert np.allclose(evaluate_array(m2, X), v @ v + v[0])
    assert np.allclose(q.getValue(), v @ v + v[0])


# ---------------------------------------------------------------- constraints

def test_constraints_per_element(pos):
    f, x, v = pos
    m = apply(ZTR.OPCODE_SIN, x.nl) * x - 0.25
    # the engine refuses nonlinear models: read the values first
    f.solve()
    values = [w.X for w in f.vars]
    constrs = f.model.addConstr(m <= 1.5, name="c")
    f.model.update()
    assert isinstance(constrs, _ndexpr.MNLConstr) and constrs.shape == (2, 3)
    assert f.model.NumNLConstrs == 6
    for i in range(2):
        for j in range(3):
            lhs = f.model.getNLConstrLHS(constrs[i, j].item())
            # the trailing constant of m - 1.5 moves to the right-hand side
            assert evaluate(lhs, lambda w: values[w.index]) == pytest.approx(np.sin(v[i, j]) * v[i, j] - 0.25)


def test_stacking_and_assignment_values(pos):
    f, x, v = pos
    e = apply(ZTR.OPCODE_EXP, x.nl)
    s = _ndexpr.vstack((e, x, np.ones((1, 3)), 2.0 * x[0]))
    c = _ndexpr.concatenate((e, x.nl * x), axis=1)
    e[0, 1:] = x[1, :2] + 1.0
    e[1] = "0.5"
    f.solve()
    assert np.allclose(evaluate_array(s, X), np.vstack((np.exp(v), v, np.ones((1, 3)), 2 * v[0])))
    assert np.allclose(evaluate_array(c, X), np.concatenate((np.exp(v), v * v), axis=1))
    assert np.allclose(evaluate_array(e, X), [[np.exp(v[0, 0]), v[1, 0] + 1, v[1, 1] + 1], [0.5] * 3])
