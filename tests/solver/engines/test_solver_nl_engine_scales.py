"""Non-convex quadratic objectives over boxes, scaled from 1e-8 to 1e8, on
the nonlinear engine: the optimum and the bound must not depend on the
scale. Each optimum is the least stationary point over every face of the
box (a global minimum of a quadratic over a box is one)."""

import numpy as np
import pytest

from ruzadeze._ztr import ZTR
from support.boxqp import box_minimum
from support.engines import needs_nl_engine

pytestmark = needs_nl_engine

SCALES = [1e-8, 1e-6, 1e-4, 1.0, 1e4, 1e8]


def objective_tree(Q, c, x, s):
    """s (x'Qx + c'x) as an expression tree's arrays: a sum of products of
    a constant and one or two variables."""
    opcode, data, parent = [ZTR.OPCODE_PLUS], [-1.0], [-1]
    n = len(c)
    terms = [(s * Q[i][j], [x[i], x[j]]) for i in range(n) for j in range(n) if Q[i][j]]
    terms += [(s * c[i], [x[i]]) for i in range(n) if c[i]]
    for coef, vs in terms:
        at = len(opcode)
        opcode += [ZTR.OPCODE_MULTIPLY, ZTR.OPCODE_CONSTANT] + [ZTR.OPCODE_VARIABLE] * len(vs)
        data += [-1.0, coef] + vs
        parent += [0] + [at] * (1 + len(vs))
    return opcode, data, parent


def solve_scaled(m, Q, c, lo, hi, s, form="quadratic"):
    """min s (x'Qx + c'x) over the box, on the nonlinear engine, within the
    relative gap alone (the absolute one, 1e-10, is wide at 1e-8); the
    objective quadratic or an expression tree."""
    n = len(c)
    x = [m.addVar(lb=lo[i], ub=hi[i]) for i in range(n)]
    m.params.NonConvex = 2
    m.params.MIPGapAbs = 0
    if form == "tree":
        m.setObjective(0)
        m.setNLObjAdv(*objective_tree(Q, c, x, s))
    else:
        m.setObjective(sum(s * Q[i][j] * x[i] * x[j] for i in range(n) for j in range(n) if Q[i][j])
                       + sum(s * c[i] * x[i] for i in range(n) if c[i]))
    m.optimize()
    return x


def assert_scaled_optimum(m, ref, s):
    """OPTIMAL at the optimum `ref` * s, the bound below it within the gap."""
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal / s == pytest.approx(ref, rel=2e-4, abs=1e-6)
    assert m.ObjBound / s <= ref + 1e-6 * max(1.0, abs(ref))
    assert m.ObjBound / s >= ref - 2e-4 * max(1e-2, abs(ref))


@pytest.mark.parametrize("form", ["quadratic", "tree"])
@pytest.mark.parametrize("s", SCALES)
def test_a_small_nonconvex_objective_keeps_its_optimum(m, s, form):
    """The engine's epigraph row and its pruning hold absolute tolerances:
    at 1e-6 this was called optimal at -4.55e-7 with its own bound at
    -7.37e-7 (the minimum is -4.80455e-7), at 1e-8 optimal at 0."""
    Q = [[2, -1.5, 0.5], [-1.5, 1, 0.3], [0.5, 0.3, 1.5]]
    c = [0.3, -0.2, 0.1]
    ref = box_minimum(Q, c, [-1] * 3, [1] * 3)
    assert ref == pytest.approx(-0.480455, abs=1e-6)
    solve_scaled(m, Q, c, [-1] * 3, [1] * 3, s, form)
    assert_scaled_optimum(m, ref, s)


def random_nonconvex(seed):
    """(Q, c, lo, hi, s): an indefinite Q over three or four columns, as
    PSD blocks beside a coupling or dense, and a scale."""
    rng = np.random.default_rng([8181, seed])
    n = int(rng.integers(3, 5))
    while True:
        if rng.random() < 0.5:  # PSD blocks, coupled across them
            Q = np.zeros((n, n))
            for blk in (slice(0, 2), slice(2, n)):
                B = rng.normal(size=(n, n))[blk, blk]
                Q[blk, blk] = B @ B.T
            i, j = int(rng.integers(0, 2)), int(rng.integers(2, n))
            Q[i, j] = Q[j, i] = rng.normal() * 2
        else:
            Q = rng.normal(size=(n, n))
            Q = (Q + Q.T) / 2
        if np.linalg.eigvalsh(Q)[0] < -1e-3:
            break
    c = rng.normal(size=n)
    lo = -rng.integers(1, 3, size=n).astype(float)
    hi = rng.integers(0, 3, size=n).astype(float)
    s = float(10.0 ** rng.integers(-8, 9))
    return Q.round(3).tolist(), c.round(3).tolist(), lo.tolist(), hi.tolist(), s


@pytest.mark.parametrize("seed", range(24))
def test_random_nonconvex_objectives_at_every_scale(m, seed):
    Q, c, lo, hi, s = random_nonconvex(seed)
    ref = box_minimum(Q, c, lo, hi)
    solve_scaled(m, Q, c, lo, hi, s)
    assert_scaled_optimum(m, ref, s)


@pytest.mark.parametrize("s", [1e-6, 1e4])
def test_a_callback_sees_the_models_values_at_any_scale(m, s):
    """The engine's objective is scaled for its search: what a callback
    reads of it (incumbents' values, the bounds) is the model's."""
    Q = [[2, -1.5, 0.5], [-1.5, 1, 0.3], [0.5, 0.3, 1.5]]
    c = [0.3, -0.2, 0.1]
    ref = box_minimum(Q, c, [-1] * 3, [1] * 3)
    x = []
    incumbents, bounds = [], []

    def cb(model, where):
        if where == ZTR.Callback.MIPSOL:
            v = np.array(model.cbGetSolution(x))
            incumbents.append((model.cbGet(ZTR.Callback.MIPSOL_OBJ), v @ np.array(Q) @ v + np.array(c) @ v))
            bounds.append(model.cbGet(ZTR.Callback.MIPSOL_OBJBND))

    x += [m.addVar(lb=-1, ub=1) for _ in range(3)]
    m.params.NonConvex = 2
    m.params.MIPGapAbs = 0
    m.setObjective(sum(s * Q[i][j] * x[i] * x[j] for i in range(3) for j in range(3))
                   + sum(s * c[i] * x[i] for i in range(3)))
    m.optimize(cb)
    assert_scaled_optimum(m, ref, s)
    assert incumbents
    for obj, at_point in incumbents:
        assert obj / s == pytest.approx(at_point, abs=1e-6)
    assert all(b / s <= ref + 1e-6 for b in bounds)
