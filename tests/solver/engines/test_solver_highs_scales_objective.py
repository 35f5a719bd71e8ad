"""Objectives far from scale 1 on HiGHS's road: LPs and MILPs whose
objective lies at 1e-9 to 1e9, alone and with rows and column values at
scale, its costs at one scale or spanning several decades (the model's
coefficients, sides, bounds and costs spanning under eight decades),
against SciPy's linprog and milp on the data at scale 1."""
import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, linprog, milp

from ruzadeze._ztr import ZTR
from support.scaledlp import lp_data, model_span

# Factors of the columns' costs (the integer columns first): one scale, the
# integer columns' costs three decades below the continuous ones', and
# costs falling by two decades a column.
SPREADS = {"even": [1, 1, 1, 1], "small ints": [1e-3, 1e-3, 1, 1], "falling": [1, 1e-2, 1e-4, 1e-6]}

# (rows, continuous column values, objective, spread): the first is the
# MILP that HiGHS's presolve reduced to a point 35% off its optimum.
CASES = [
    (1e-5, 1e-3, 1e-6, "even"),
    (1e-5, 1e-3, 1e-3, "small ints"),
    (1, 1, 1e-3, "small ints"),
    (1, 1, 1e-7, "even"),
    (1, 1, 1e-3, "even"),
    (1, 1, 1e-1, "even"),
    (1, 1, 1, "small ints"),
    (1, 1, 1, "falling"),
    (1, 1, 1e4, "small ints"),
    (1, 1, 1e6, "falling"),
    (1, 1, 1e7, "even"),
    (1e-3, 1e-3, 1e-9, "even"),
    (1e-3, 1, 1e-7, "even"),
    (1e-3, 1, 1e-4, "small ints"),
    (1e-2, 1, 1e-2, "falling"),
    (1e3, 1, 1e7, "falling"),
    (1e3, 1, 1e6, "small ints"),
    (1e2, 1e3, 1e9, "even"),
    (1e5, 1e4, 1e9, "small ints"),
]


def cases():
    """Each case as an LP and as a MILP of two integer columns (kept at
    scale 1), with the log on and off, where the model spans under eight
    decades."""
    out = []
    for rs, vs, os_, spread in CASES:
        for ints in (0, 2):
            cs = [1.0] * ints + [vs] * (4 - ints)
            if model_span([rs], cs, [os_ * f for f in SPREADS[spread]]) < 8:
                out += [(rs, vs, os_, spread, ints, log) for log in (0, 1)]
    return out


@pytest.mark.parametrize("rs, vs, os_, spread, ints, log", cases())
def test_objective_at_scale_against_scipy(md, rs, vs, os_, spread, ints, log):
    """The optimum and its point are SciPy's on the data at scale 1 (the
    data with a row added, as for the first case's MILP of seed 3)."""
    md.params.OutputFlag = log
    for seed in range(8):
        md.remove(md.getVars())
        md.remove(md.getConstrs())
        A, b, c, lo, hi = lp_data(seed, ints=ints)
        c = c * SPREADS[spread]
        rng = np.random.default_rng([874, seed])
        a = rng.integers(-5, 6, size=4).astype(float)
        A, b = np.vstack([A, a]), np.append(b, a @ ((lo + hi) / 2) + rng.uniform(0.5, 2))
        cs = [1.0] * ints + [vs] * (4 - ints)
        z = [md.addVar(lb=lo[j] * cs[j], ub=hi[j] * cs[j], vtype="I" if j < ints else "C") for j in range(4)]
        for i in range(len(b)):
            md.addConstr(sum(rs * A[i, j] / cs[j] * z[j] for j in range(4)) <= rs * b[i])
        md.setObjective(sum(os_ * c[j] / cs[j] * z[j] for j in range(4)))
        md.optimize()
        # The reference sees its costs over their largest.
        f = np.abs(c).max()
        if ints:
            ref = milp(c / f, constraints=LinearConstraint(A, -np.inf, b), bounds=Bounds(lo, hi),
                       integrality=[1] * ints + [0] * (4 - ints))
        else:
            ref = linprog(c / f, A_ub=A, b_ub=b, bounds=list(zip(lo, hi)), method="highs")
        if ref.status == 2:
            assert md.Status == ZTR.INFEASIBLE, seed
            continue
        assert ref.status == 0 and md.Status == ZTR.OPTIMAL, (seed, md.Status)
        assert md.ObjVal / os_ == pytest.approx(ref.fun * f, rel=1e-6, abs=1e-6 * f), seed
        x = np.array([v.X for v in z]) / cs
        assert np.all(A @ x <= b + 1e-6 * (1 + np.abs(b))), seed
        assert np.all(x >= lo - 1e-6) and np.all(x <= hi + 1e-6), seed
        assert c @ x == pytest.approx(ref.fun * f, rel=1e-6, abs=1e-6 * f), seed
