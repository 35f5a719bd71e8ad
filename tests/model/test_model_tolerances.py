"""Feasibility tolerances of MIP solves: a MIP solution meets every row and
bound within FeasibilityTol even when IntFeasTol is looser."""

import pytest


@pytest.mark.parametrize("feastol, inttol, expect", [
    (1e-6, 1e-5, 2.0),   # the defaults: x = 1 would miss the row by 4e-6
    (1e-5, 1e-5, 1.0),   # a row tolerance of 1e-5 accepts x = 1
    (1e-6, 1e-6, 2.0),
])
def test_mip_rows_held_to_feasibility_tolerance(md, feastol, inttol, expect):
    md.setParam("OutputFlag", 0)
    md.setParam("FeasibilityTol", feastol)
    md.setParam("IntFeasTol", inttol)
    x = md.addVar(vtype="I", ub=10, obj=1.0)
    y = md.addVar(lb=0.0, ub=0.0)  # keeps the row a row, not a bound
    md.addConstr(x + y >= 1.000004)
    md.optimize()
    # Minimising an integer x >= 1.000004: only 2 meets the row within 1e-6.
    assert x.X == pytest.approx(expect)
    assert md.ObjVal == pytest.approx(expect)


@pytest.mark.parametrize("feastol, expect", [(1e-6, 2.0), (1e-5, 1.0)])
def test_presolved_mip_keeps_row_tolerance(md, feastol, expect):
    md.setParam("OutputFlag", 0)
    md.setParam("FeasibilityTol", feastol)
    x = md.addVar(vtype="I", ub=10, obj=1.0)
    md.addConstr(2 * x >= 2.000008)
    p = md.presolve()
    try:
        p.setParam("OutputFlag", 0)
        p.optimize()
        assert p.ObjVal == pytest.approx(expect)
    finally:
        p.dispose()
