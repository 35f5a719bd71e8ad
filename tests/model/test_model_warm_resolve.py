"""Re-solves through the Python API: changes made with attributes, added
rows and columns, coefficient changes and a new objective, several between
two solves; each re-solve gives SciPy's optimum and what a fresh copy gives,
in fewer iterations."""

import numpy as np
import pytest
import scipy.sparse as sp
from scipy.optimize import linprog

from ruzadeze._ztr import ZTR


def scipy_optimum(A, b, c, lb, ub, objcon):
    res = linprog(c, A_ub=A, b_ub=b, bounds=list(zip(lb, ub)), method="highs")
    assert res.status == 0
    return res.fun + objcon, res.x


@pytest.mark.parametrize("seed", [0, 1, 2])
def test_changes_through_the_python_api(md, seed):
    rng = np.random.default_rng(seed)
    n, m = 30, 20
    A = sp.random(m, n, density=0.3, random_state=rng, data_rvs=lambda k: rng.uniform(0.5, 2.0, k)).toarray()
    x0 = np.full(n, 0.5)  # stays feasible: rows are centred on it
    b = A @ x0 + rng.uniform(0.1, 1.0, m)
    c = rng.normal(size=n)
    lb, ub, objcon = np.zeros(n), np.full(n, 2.0), 0.0
    md.Params.OutputFlag = 0
    x = md.addMVar(n, lb=lb, ub=ub, obj=c)
    rows = md.addMConstr(sp.csr_matrix(A), x, "<", b)
    md.optimize()
    xs = list(x.tolist())
    cons = list(rows.tolist())
    warm_iters = cold_iters = 0
    for rnd in range(6):
        j, i = int(rng.integers(n)), int(rng.integers(len(cons)))
        ub[j] = rng.uniform(1.0, 2.0)
        xs[j].UB = ub[j]
        c[j] = rng.normal()
        xs[j].Obj = c[j]
        k = int(rng.integers(n))
        A[i, k] = 0.0 if A[i, k] and rnd % 2 else rng.uniform(0.5, 2.0)
        md.chgCoeff(cons[i], xs[k], A[i, k])
        b[i] = A[i] @ x0 + 0.3
        cons[i].RHS = b[i]
        if rnd == 2:
            md.update()  # changes on both sides of an update
        if rnd % 2:
            # A new column in a few rows, a new row through it.
            col = np.zeros(len(cons))
            col[:3] = 1.0
            v = md.addVar(lb=0.0, ub=1.5, obj=-1.0)
            for r in range(3):
                md.chgCoeff(cons[r], v, 1.0)
            xs.append(v)
            A = np.hstack([A, col[:, None]])
            c, lb, ub, x0 = np.append(c, -1.0), np.append(lb, 0.0), np.append(ub, 1.5), np.append(x0, 0.0)
            row = np.zeros(len(xs))
            row[[0, len(xs) - 1]] = 1.0
            cons.append(md.addLConstr(xs[0] + xs[-1] <= row @ x0 + 0.4))
            A, b = np.vstack([A, row]), np.append(b, row @ x0 + 0.4)
        if rnd == 4:
            # The whole objective replaced, then one cost changed and set back.
            c = rng.normal(size=len(xs))
            objcon = 1.25
            md.setObjective(sum(float(ck) * xk for ck, xk in zip(c, xs)) + objcon, ZTR.MINIMIZE)
            xs[0].Obj = 9.0
            md.update()
            xs[0].Obj = c[0]
        md.optimize()
        cp = md.copy()
        try:
            cp.optimize()
            assert md.Status == cp.Status == ZTR.OPTIMAL
            assert md.ObjVal == pytest.approx(cp.ObjVal, rel=1e-9, abs=1e-9)
            np.testing.assert_allclose(md.getAttr("X", xs), cp.getAttr("X", cp.getVars()), atol=1e-7)
            warm_iters, cold_iters = warm_iters + md.IterCount, cold_iters + cp.IterCount
        finally:
            cp.dispose()
        obj, xref = scipy_optimum(A, b, c, lb, ub, objcon)
        assert md.ObjVal == pytest.approx(obj, rel=1e-7, abs=1e-7)
        np.testing.assert_allclose(md.getAttr("X", xs), xref, atol=1e-6)
    assert warm_iters < cold_iters
