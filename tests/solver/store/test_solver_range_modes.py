"""A range row means the same in both update modes, whatever its ends (finite,
at the engines' infinity 1e20 or between it and 1e25, beyond, infinite)
and whatever its sense and right-hand side become: in update mode 1 it
has a slack column, in update mode 0 the column is implied. The mode-1
model, with its column, is solved by SciPy's linprog as the reference; the
mode-0 model and its MPS file must agree."""

import numpy as np
import pytest
from scipy.optimize import linprog

import ruzadeze
from ruzadeze._model import Model
from ruzadeze._ztr import ZTR

INF = float("inf")
ENDS = [(-1e20, 5.0), (-5e22, 5.0), (-1e25, 5.0), (-INF, 5.0), (2.0, 1e20), (2.0, 3e24), (2.0, INF),
        (-1e20, 1e20), (-1e20, INF), (-1e25, 1e21), (-INF, INF), (2.0, 5.0)]
CHANGES = [(), (("Sense", "="), ("RHS", 1.0)), (("Sense", "<"), ("RHS", 1.0)), (("Sense", ">"), ("RHS", -1.0)),
           (("RHS", 4.0),), (("Sense", ">"),)]


def ranged(mode, lo, hi, changes, sense):
    m = Model()
    m.setParam("OutputFlag", 0)
    m.setParam("UpdateMode", mode)
    x = m.addVar(lb=-10, ub=10, name="x")
    y = m.addVar(lb=-10, ub=10, name="y")
    m.update()
    c = m.addRange(x + y, lo, hi, name="r")
    m.update()
    for attr, value in changes:
        setattr(c, attr, value)
    m.setObjective(x + y, sense)
    m.update()
    return m


def linprog_answer(m, free):
    """The optimum of the model as its data read (bounds and sides from 1e20
    on infinite; with `free`, without its rows), by SciPy: the value, or
    'infeasible'."""
    inf = lambda v: None if abs(v) >= 1e20 else v  # noqa: E731
    A = m.getA().toarray()
    vs, cs = m.getVars(), [] if free else m.getConstrs()
    cost = np.array(m.getAttr("Obj", vs)) * m.ModelSense
    rows = {s: [i for i, c in enumerate(cs) if c.Sense == s] for s in "<>="}
    rhs = np.array(m.getAttr("RHS", cs))
    keep = lambda s: [i for i in rows[s] if abs(rhs[i]) < 1e20]  # noqa: E731
    a_ub = np.vstack([A[keep("<")], -A[keep(">")]])
    b_ub = np.concatenate([rhs[keep("<")], -rhs[keep(">")]])
    eq = keep("=")
    res = linprog(cost, A_ub=a_ub if len(b_ub) else None, b_ub=b_ub if len(b_ub) else None,
                  A_eq=A[eq] if eq else None, b_eq=rhs[eq] if eq else None,
                  bounds=[(inf(v.LB), inf(v.UB)) for v in vs], method="highs")
    assert res.status in (0, 2), res
    return m.ModelSense * res.fun if res.status == 0 else "infeasible"


def answer(m):
    m.optimize()
    if m.Status == ZTR.OPTIMAL:
        return m.ObjVal
    assert m.Status in (ZTR.INFEASIBLE, ZTR.INF_OR_UNBD)
    return "infeasible"


@pytest.mark.parametrize("lo, hi", ENDS)
def test_range_means_the_same_in_both_update_modes(tmp_path, lo, hi):
    for changes in CHANGES:
        for sense in (ZTR.MINIMIZE, ZTR.MAXIMIZE):
            with ranged(1, lo, hi, changes, sense) as m1, ranged(0, lo, hi, changes, sense) as m0:
                # Without a slack column (one end beyond 1e25), ends both
                # infinite to the engines make a row free for good.
                free = m1.NumVars == 2 and lo <= -1e20 and hi >= 1e20
                want = linprog_answer(m1, free)
                case = (lo, hi, changes, sense)
                assert answer(m1) == pytest.approx(want), case
                assert answer(m0) == pytest.approx(want), case
                # What mode 0 reads (its sense and right-hand side) is what mode 1 reads.
                c0, c1 = m0.getConstrs()[0], m1.getConstrs()[0]
                assert (c0.Sense, c0.RHS) == (c1.Sense, c1.RHS), case
                path = str(tmp_path / "m0.mps")
                m0.write(path)
                with ruzadeze.read(path) as back:
                    back.setParam("OutputFlag", 0)
                    assert answer(back) == pytest.approx(want), case


def test_issue_example_in_both_modes():
    # x + y in [-1e20, 5], then made an equality at 1: the slack (at most 0,
    # without a lower bound) leaves x + y <= 1, so the minimum is -20.
    for mode in (0, 1):
        with ranged(mode, -1e20, 5.0, (("Sense", "="), ("RHS", 1.0)), ZTR.MINIMIZE) as m:
            assert answer(m) == -20.0
