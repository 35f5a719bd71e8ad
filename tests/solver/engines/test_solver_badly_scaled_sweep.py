"""Seeded random mixed-integer models whose rows mix coefficients from 1e-4
to 1e5, on both engines, against SciPy's milp: the optimum claimed must be
a point that meets every row (checked exactly, within twice the
feasibility tolerance that SCIP's points may use) and no worse than
SciPy's point where that point, checked exactly, meets them too."""
from fractions import Fraction as F

import numpy as np
import pytest
from scipy.optimize import LinearConstraint, milp

from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine
from support.sweeps import share

INF = float("inf")
# Seeds 192 and 333 ended off their optimum on HiGHS before its presolve
# was checked, 454 on SCIP before HiGHS looked at its optimum.
SEEDS = share(range(500))


def wide_model(seed):
    """Columns (lb, ub, type), rows (columns, coefficients, lo, hi) around
    a random point, costs and sense."""
    rng = np.random.default_rng([7103, seed])
    n, m = int(rng.integers(3, 9)), int(rng.integers(2, 7))
    cols = []
    for _ in range(n):
        lo = 0.0 if rng.random() < 0.8 else float(rng.integers(-20, 0))
        cols.append((lo, lo + float(rng.integers(1, 100)), "I" if rng.random() < 0.35 else "C"))
    x0 = np.array([rng.integers(lo, hi + 1) if t == "I" else rng.uniform(lo, hi) for lo, hi, t in cols])
    rows = []
    for i in range(m):
        idx = np.sort(rng.choice(n, int(rng.integers(2, n + 1)), replace=False))
        if i == 0 or rng.random() < 0.5:
            mag = 10 ** rng.uniform(-4, 5, size=len(idx))
        else:
            mag = rng.uniform(0.5, 10, size=len(idx))
        coef = mag * rng.choice([-1, 1], size=len(idx))
        act, slack = float(coef @ x0[idx]), abs(rng.normal()) * float(np.abs(coef).max()) * 0.1
        kind = rng.choice(["<", ">", "R"], p=[0.45, 0.35, 0.2])
        lo = -INF if kind == "<" else act - slack
        hi = INF if kind == ">" else act + slack + (abs(rng.normal()) if kind == "R" else 0.0)
        rows.append((idx.tolist(), coef.tolist(), lo, hi))
    cost = (rng.normal(size=n) * 10 ** rng.uniform(-1, 2, size=n)).tolist()
    return cols, rows, cost, ZTR.MAXIMIZE if rng.random() < 0.5 else ZTR.MINIMIZE


def exact_violation(cols, rows, x):
    worst = max(max(F(lo) - F(v), F(v) - F(hi), F(0)) for (lo, hi, _), v in zip(cols, x))
    for j, (_, _, t) in enumerate(cols):
        if t == "I":
            worst = max(worst, abs(F(x[j]) - round(F(x[j]))))
    for idx, coef, lo, hi in rows:
        act = sum(F(a) * F(x[j]) for j, a in zip(idx, coef))
        worst = max(worst, F(lo) - act if lo > -INF else F(0), act - F(hi) if hi < INF else F(0))
    return float(worst)


@pytest.mark.parametrize("engine", [0, pytest.param(1, marks=needs_nl_engine)])
@pytest.mark.parametrize("seed", SEEDS)
def test_wide_rows_sweep(m, seed, engine):
    cols, rows, cost, sense = wide_model(seed)
    s = -1 if sense == ZTR.MAXIMIZE else 1
    dense = np.zeros((len(rows), len(cols)))
    for i, (idx, coef, _, _) in enumerate(rows):
        dense[i, idx] = coef
    ref = milp(s * np.array(cost), integrality=[t == "I" for _, _, t in cols],
               bounds=([c[0] for c in cols], [c[1] for c in cols]),
               constraints=LinearConstraint(dense, [r[2] for r in rows], [r[3] for r in rows]),
               options={"mip_rel_gap": 1e-9})
    m.params.MIPGap = 1e-9
    m.params.NonlinearEngine = engine
    xs = [m.addVar(lb=lo, ub=hi, vtype=t) for lo, hi, t in cols]
    for idx, coef, lo, hi in rows:
        expr = sum(a * xs[j] for j, a in zip(idx, coef))
        if lo == -INF:
            m.addConstr(expr <= hi)
        elif hi == INF:
            m.addConstr(expr >= lo)
        else:
            m.addRange(expr, lo, hi)
    m.setObjective(sum(c * x for c, x in zip(cost, xs)), sense)
    m.optimize()
    assert ref.status == 0  # feasible by construction
    assert m.Status == ZTR.OPTIMAL
    x = [v.X for v in xs]
    assert exact_violation(cols, rows, x) <= 2e-6  # SCIP's points within twice FeasibilityTol stand
    if exact_violation(cols, rows, ref.x) <= 1e-6:  # SciPy's point stands as a bound
        assert s * m.ObjVal <= s * (s * ref.fun) + 1e-7 * max(1.0, abs(ref.fun))
