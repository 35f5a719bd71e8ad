"""Small mixed-integer models with a quadratic row whose linear rows are
multiplied by 1e4, on the nonlinear engine: its point, integral within
the integrality tolerance and holding the rows within its own tolerance
(relative to the rows' size), broke a row of the model by 4e-6, and a
second run at a tighter tolerance did no better: the solve ended NUMERIC.
With its integer columns rounded and the continuous ones solved for again,
the point meets every row, and the optimum is the one of the model at
scale 1. Checked against enumeration of the integer columns, the
continuous part of each solved by SciPy (linprog over the disc's box, and
SLSQP where that point leaves the disc)."""

import itertools

import numpy as np
import pytest
from scipy.optimize import linprog, minimize

from ruzadeze._model import Model
from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine

pytestmark = needs_nl_engine

# min c.x over integer x0..x2 and continuous x3, x4 within their bounds,
# rows lo <= A x <= hi, and the disc x[i]^2 + x[j]^2 <= r.
MODELS = {
    # The disc holds x3 at -1 beside x2 = 2: -8.8333 at (1, -2, 2, -1, 5/6).
    "disc-active": dict(c=[1, 1, -2, 3, -1], lb=[-3, -2, -2, -2, 0], ub=[1, 1, 2, 3, 1],
                        A=[[-1, 0, -1, -2, 3], [3, -3, -2, 3, 2]], lo=[-np.inf, 8 / 3], hi=[1.5, np.inf],
                        disc=(2, 3, 5.0)),
    # A vertex of the rows inside the disc: -9.5714 at (0, 3, 1, -13/7, 5/42).
    "disc-inactive": dict(c=[3, -1, -1, 3, 0], lb=[-2, -2, -2, -2, -1], ub=[2, 3, 1, 2, 3],
                          A=[[-1, 3, -3, 1, 3], [2, 1, 0, 3, 2]], lo=[-np.inf, -7 / 3], hi=[4.5, np.inf],
                          disc=(3, 4, 4.0)),
}


def enumerated(md):
    """The optimum over every assignment of the integer columns."""
    c, A = np.array(md["c"], float), np.array(md["A"], float)
    i, j, r = md["disc"]
    best = np.inf
    for z in itertools.product(*(range(int(md["lb"][k]), int(md["ub"][k]) + 1) for k in range(3))):
        lb, ub = list(md["lb"]), list(md["ub"])
        lb[:3] = ub[:3] = z
        # The disc's box: the bounds it sets on its continuous columns
        # (exact where the other column is an integer one).
        held = sum(z[k] ** 2 for k in (i, j) if k < 3)
        if held > r:
            continue
        for k in (i, j):
            if k >= 3:
                w = np.sqrt(r - held)
                lb[k], ub[k] = max(lb[k], -w), min(ub[k], w)
        if any(l > u for l, u in zip(lb, ub)):
            continue
        rows = [(A[k], md["lo"][k], md["hi"][k]) for k in range(len(A))]
        A_ub = [a for a, _, h in rows if h < np.inf] + [-a for a, lo, _ in rows if lo > -np.inf]
        b_ub = [h for _, _, h in rows if h < np.inf] + [-lo for _, lo, _ in rows if lo > -np.inf]
        res = linprog(c, A_ub=A_ub, b_ub=b_ub, bounds=list(zip(lb, ub)))
        if res.status != 0:
            continue
        x = res.x
        if x[i] ** 2 + x[j] ** 2 > r + 1e-9:
            cons = [{"type": "ineq", "fun": lambda y, a=a, b=b: b - a @ y} for a, b in zip(A_ub, b_ub)]
            cons.append({"type": "ineq", "fun": lambda y: r - y[i] ** 2 - y[j] ** 2})
            res = minimize(lambda y: c @ y, x, method="SLSQP", bounds=list(zip(lb, ub)), constraints=cons,
                           options={"ftol": 1e-12, "maxiter": 500})
            if not res.success:
                continue
            x = res.x
        best = min(best, float(c @ x))
    return best


@pytest.mark.parametrize("scale", [1.0, 1e4])
@pytest.mark.parametrize("name", MODELS)
def test_a_point_with_its_integers_rounded_stands(name, scale):
    md = MODELS[name]
    m = Model()
    m.Params.OutputFlag = 0
    m.Params.NodeLimit = 20000   # a guard against a search without end: these take a few nodes
    x = [m.addVar(lb=md["lb"][k], ub=md["ub"][k], vtype="I" if k < 3 else "C") for k in range(5)]
    for a, lo, hi in zip(md["A"], md["lo"], md["hi"]):
        e = sum(scale * a_k * x_k for a_k, x_k in zip(a, x) if a_k)
        m.addConstr(e <= scale * hi if hi < np.inf else e >= scale * lo)
    i, j, r = md["disc"]
    m.addConstr(scale * (x[i] * x[i] + x[j] * x[j]) <= scale * r)
    m.setObjective(sum(c_k * x_k for c_k, x_k in zip(md["c"], x)))
    m.optimize()
    assert m.Status == ZTR.OPTIMAL   # NUMERIC at 1e4 before
    assert m.ObjVal == pytest.approx(enumerated(md), abs=1e-6)
    xv = np.array([v.X for v in x])
    assert np.all(np.abs(xv[:3] - np.round(xv[:3])) <= 1e-9)
    act = scale * np.array(md["A"], float) @ xv
    assert np.all(act >= scale * np.array(md["lo"]) - 2e-6) and np.all(act <= scale * np.array(md["hi"]) + 2e-6)
    m.dispose()
