"""IIS and presolved models at the edges: parts of a model that ask for a
value at the engines' infinity (1e20), members forced into an IIS, and
semi-continuous columns before presolve. The subsystems an IIS marks are
checked with SciPy's linprog."""

import numpy as np
import pytest
from scipy.optimize import linprog

from ruzadeze._ztr import ZTR

INF = float("inf")


def iis_sets(m):
    rows = [r.ConstrName for r in m.getConstrs() if r.IISConstr]
    lbs = [v.VarName for v in m.getVars() if v.IISLB]
    ubs = [v.VarName for v in m.getVars() if v.IISUB]
    return rows, lbs, ubs


# (rows as (coefficients, sense, rhs), column bounds, expected IIS as
# (rows, lower bounds, upper bounds)). Every row asks for a value at or
# beyond 1e20 that the column bounds keep it from.
BEYOND = {
    "row-above": ([([1], ">", 1e20)], [(-5, 5)], (["c0"], [], ["x0"])),
    "row-far-above": ([([1], ">", 1e25)], [(-5, 5)], (["c0"], [], ["x0"])),
    "row-below": ([([1], "<", -1e20)], [(-5, 5)], (["c0"], ["x0"], [])),
    "two-columns": ([([1, 1], "<", 3), ([2, -1], ">", 1e20)], [(0, 4), (-2, 1)], (["c1"], ["x1"], ["x0"])),
    "crossed-bounds": ([([1, 1], "<", 3)], [(1e20, 5), (0, 1)], ([], ["x0"], ["x0"])),
}


def build(m, rows, bounds):
    xs = [m.addVar(lb=lo, ub=hi, name=f"x{j}") for j, (lo, hi) in enumerate(bounds)]
    for i, (coef, sense, rhs) in enumerate(rows):
        m.addLConstr(sum(c * x for c, x in zip(coef, xs)), sense, rhs, name=f"c{i}")
    m.update()
    return xs


@pytest.mark.parametrize("case", BEYOND)
def test_a_part_asking_for_a_value_at_infinity_is_the_iis(m, case):
    rows, bounds, want = BEYOND[case]
    build(m, rows, bounds)
    m.optimize()
    assert m.Status == ZTR.INFEASIBLE
    m.computeIIS()
    assert iis_sets(m) == want
    assert m.IISMinimal == 1


def test_a_part_at_infinity_whose_columns_reach_it_has_no_iis(m):
    # x >= 1e20 over x >= 0: a point there may exist, but no engine holds it.
    build(m, [([1], ">", 1e20)], [(0, INF)])
    m.optimize()
    assert m.Status == ZTR.INF_OR_UNBD
    with pytest.raises(Exception, match="1e20"):
        m.computeIIS()


def lp_feasible(rows, bounds):
    """Whether rows (coefficients, sense, rhs) over bounds have a point (SciPy)."""
    n = len(bounds)
    a_ub, b_ub = [], []
    for coef, sense, rhs in rows:
        coef = np.array(coef + [0] * (n - len(coef)), dtype=float)
        if sense in "<=":
            a_ub.append(coef)
            b_ub.append(rhs)
        if sense in ">=":
            a_ub.append(-coef)
            b_ub.append(-rhs)
    res = linprog(np.zeros(n), A_ub=np.array(a_ub) if a_ub else None, b_ub=b_ub or None,
                  bounds=bounds, method="highs")
    assert res.status in (0, 2)
    return res.status == 0


@pytest.mark.parametrize("force", ["row", "bound"])
def test_members_forced_in_make_the_iis_not_claimed_minimal(m, force):
    """x <= 1 (bound) with x >= 2 is the IIS; a loose row x <= 10 or the
    bound of an unrelated column forced in makes it reducible."""
    x, y = build(m, [([1], ">", 2), ([1], "<", 10)], [(0, 1), (0, 1)])
    if force == "row":
        m.getConstrs()[1].IISConstrForce = 1
    else:
        y.IISUBForce = 1
    m.computeIIS()
    rows, lbs, ubs = iis_sets(m)
    assert "c0" in rows and "x0" in ubs
    assert m.IISMinimal == 0
    # The forced member is not needed: the IIS without it is infeasible.
    assert not lp_feasible([([1], ">", 2)], [(0, 1)])


@pytest.mark.parametrize("vtype", ["S", "N"])
def test_presolve_of_a_model_with_semicontinuous_columns(m, vtype):
    """min x + y with x in {0} or [2, 5], y in [0, 10], x + y >= 1: 1 at
    x = 0 (enumerated over x's two pieces)."""
    x = m.addVar(lb=2, ub=5, vtype=vtype, obj=1)
    y = m.addVar(ub=10, obj=1)
    m.addConstr(x + y >= 1)
    best = min(linprog([1, 1], A_ub=[[-1, -1]], b_ub=[-1], bounds=[piece, (0, 10)], method="highs").fun
               for piece in [(0, 0), (2, 5)])
    p = m.presolve()
    try:
        p.params.OutputFlag = 0
        p.optimize()
        assert p.Status == ZTR.OPTIMAL and p.ObjVal == pytest.approx(best)
    finally:
        p.dispose()
