"""A portfolio model built from matrix expressions (minimise x @ S @ x
subject to r @ x >= target, sum(x) == 1, x >= 0) solves to the optimum of
the same model built from scalar expressions and of SciPy's SLSQP."""

import os
import subprocess
import sys

import numpy as np
import pytest

from ruzadeze import _core
from ruzadeze._model import Model

N = 200

# SciPy's SLSQP on the same data, in a child process with one BLAS thread:
# on a shared machine threaded BLAS makes its many small solves crawl.
_SLSQP = """
import sys
import numpy as np
import scipy.optimize as so
S, r, target = np.load(sys.argv[1]), np.load(sys.argv[2]), float(sys.argv[3])
n = len(r)
res = so.minimize(lambda z: z @ S @ z, np.full(n, 1.0 / n), jac=lambda z: 2 * S @ z, method="SLSQP",
                  bounds=[(0, None)] * n,
                  constraints=[{"type": "eq", "fun": lambda z: z.sum() - 1, "jac": lambda z: np.ones(n)},
                               {"type": "ineq", "fun": lambda z: r @ z - target, "jac": lambda z: r}],
                  options={"maxiter": 500, "ftol": 1e-12})
if not res.success:
    raise AssertionError(res.message)
np.save(sys.argv[4], np.append(res.x, res.fun))
"""


def slsqp(tmp_path, S, r, target):
    files = [str(tmp_path / name) for name in ("S.npy", "r.npy", "out.npy")]
    np.save(files[0], S)
    np.save(files[1], r)
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    subprocess.run([sys.executable, "-c", _SLSQP, files[0], files[1], repr(target), files[2]], env=env,
                   check=True, timeout=600)
    out = np.load(files[2])
    return out[:-1], out[-1]


@pytest.fixture
def data():
    rng = np.random.default_rng(3)
    A = rng.normal(size=(N, N))
    S = A @ A.T / N + 0.1 * np.eye(N)
    r = rng.uniform(0.01, 0.2, N)
    return S, r, float(np.quantile(r, 0.7))


@pytest.fixture
def models():
    made = []

    def make():
        m = Model()
        m.setParam("OutputFlag", 0)
        made.append(m)
        return m

    yield make
    for m in made:
        m.dispose()


def test_portfolio_three_ways(data, models, tmp_path):
    S, r, target = data
    m = models()
    x = m.addMVar(N, lb=0.0)
    risk = x @ S @ x
    assert risk._is_compact
    m.setObjective(risk)
    if hasattr(m, "_addNDConstr"):
        m.addConstr(r @ x >= target)
        m.addConstr(x.sum() == 1)
    else:
        m.addMConstr(r[None, :], x, ">", np.array([target]))
        m.addMConstr(np.ones((1, N)), x, "=", np.array([1.0]))
    m.optimize()
    xm = x.X
    assert risk.getValue() == pytest.approx(m.ObjVal, rel=1e-9)

    s = models()
    vs = [s.addVar(lb=0.0) for _ in range(N)]
    qe = _core.QuadExpr()
    i, j = np.nonzero(S)
    qe.addTerms(S[i, j].tolist(), [vs[k] for k in i], [vs[k] for k in j])
    s.setObjective(qe)
    s.addConstr(_core.LinExpr(r.tolist(), vs) >= target)
    s.addConstr(_core.LinExpr([1.0] * N, vs) == 1)
    s.optimize()

    ref_x, ref_fun = slsqp(tmp_path, S, r, target)
    assert m.ObjVal == pytest.approx(s.ObjVal, rel=1e-6)
    assert m.ObjVal == pytest.approx(ref_fun, rel=1e-5)
    assert np.allclose(xm, ref_x, atol=1e-4)
    assert xm.sum() == pytest.approx(1.0) and r @ xm >= target - 1e-7


def test_objective_from_full_element(data, models):
    S, r, target = data
    m = models()
    x = m.addMVar(4, lb=0.0, ub=1.0)
    Q = S[:4, :4]
    full = (x * x) * np.diag(Q)
    risk = full.sum()
    assert not risk._is_compact
    m.setObjective(risk - x.sum())
    m.optimize()
    z = x.X
    assert risk.getValue() == pytest.approx(np.diag(Q) @ z ** 2)
    assert z == pytest.approx(np.clip(1 / (2 * np.diag(Q)), 0, 1), abs=1e-5)
