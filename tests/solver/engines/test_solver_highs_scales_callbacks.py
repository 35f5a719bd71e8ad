"""MILPs with small continuous columns on HiGHS's road, solved with a
callback attached: the columns go to the engine scaled as they do without
one, and what the callback sees (candidate points, their objective, the
search's bounds) and gives (lazy rows, partial solutions) is in the
model's terms. References: SciPy's milp on the model at scale 1."""
import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, linprog, milp

from ruzadeze._ztr import ZTR
from support.scaledlp import lexicographic_reference, lp_data

CB = ZTR.Callback

# (continuous columns' values, rows, objective): integer columns stay at
# scale 1; coefficients and sides span under eight decades. Each ended OPTIMAL off the optimum (by up to 70%, below it too,
# at points that break the rows at scale 1) on 6 to 8 of these 40 MILPs
# with any callback attached, and on none without one.
SCALES = [(1e-7, 1, 1), (1e-7, 1e-2, 1e2), (1e-7, 1e2, 1e-2), (1e-6, 1e-1, 1e3)]

SEEDS = range(40)


def build(md, A, b, c, lo, hi, vs, rs, os_, rows=None):
    """The model at scale: columns 2 and 3 at vs times the data's values,
    rows times rs (those in `rows`, all by default), the objective times
    os_. Returns the columns, their scales and a function giving row i's
    expression."""
    sc = np.array([1, 1, vs, vs])
    z = [md.addVar(lb=lo[j] * sc[j], ub=hi[j] * sc[j], vtype="I" if j < 2 else "C") for j in range(4)]

    def row(i):
        return sum(rs * A[i, j] / sc[j] * z[j] for j in range(4))

    for i in range(len(b)) if rows is None else rows:
        md.addConstr(row(i) <= rs * b[i])
    md.setObjective(sum(os_ * c[j] / sc[j] * z[j] for j in range(4)))
    return z, sc, row


def reference(A, b, c, lo, hi):
    return milp(c, constraints=LinearConstraint(A, -np.inf, b), bounds=Bounds(lo, hi), integrality=[1, 1, 0, 0])


def meets_rows(A, b, x, tol=1e-5):
    """Whether the point at scale 1 meets every row within `tol`."""
    return bool(np.all(A @ x <= b + tol * (1 + np.abs(b))))


@pytest.mark.long
@pytest.mark.parametrize("log", [0, 1])
@pytest.mark.parametrize("kind", ["mipsol", "lazy", "offer"])
@pytest.mark.parametrize("vs, rs, os_", SCALES)
def test_milps_with_small_columns_and_callbacks(md, vs, rs, os_, kind, log, capfd):
    """With a callback that reads each candidate (`mipsol`), that gives the
    last row only lazily when a candidate breaks it (`lazy`), or that
    offers the reference's integer values at the first node (`offer`, the
    engine completing the rest): the optimum is SciPy's, and each candidate
    the callback saw, with its objective, is the model's: a point meeting
    the rows it has, its objective at that point, the search's bound
    below the optimum."""
    md.params.OutputFlag = log
    if kind == "lazy":
        md.params.LazyConstraints = 1
    for seed in SEEDS:
        md.remove(md.getVars())
        md.remove(md.getConstrs())
        A, b, c, lo, hi = lp_data(seed, ints=2)
        ref = reference(A, b, c, lo, hi)
        last = len(b) - 1
        z, sc, row = build(md, A, b, c, lo, hi, vs, rs, os_, range(last) if kind == "lazy" else None)
        seen, offered = [], []

        def cb(model, where):
            if where == CB.MIPNODE and kind == "offer" and not offered and ref.status == 0:
                model.cbSetSolution(z[:2], list(np.round(ref.x[:2])))
                offered.append(True)
            if where != CB.MIPSOL:
                return
            x = np.array(model.cbGetSolution(z)) / sc
            seen.append((x, model.cbGet(CB.MIPSOL_OBJ) / os_, model.cbGet(CB.MIPSOL_OBJBND) / os_))
            if kind == "lazy" and A[last] @ x > b[last] + 1e-6 * (1 + abs(b[last])):
                model.cbLazy(row(last) <= rs * b[last])

        md.optimize(cb)
        capfd.readouterr()
        if ref.status != 0:
            assert md.Status == ZTR.INFEASIBLE, seed
            continue
        assert md.Status == ZTR.OPTIMAL, (seed, md.Status)
        assert md.ObjVal / os_ == pytest.approx(ref.fun, rel=1e-6, abs=1e-6), seed
        x = np.array([v.X for v in z]) / sc
        assert meets_rows(A, b, x, 1e-6), seed
        assert seen, seed
        held = slice(0, last) if kind == "lazy" else slice(None)
        for y, obj, bound in seen:
            assert meets_rows(A[held], b[held], y), seed
            assert np.all(y >= lo - 1e-6) and np.all(y <= hi + 1e-6), seed
            assert obj == pytest.approx(c @ y, rel=1e-6, abs=1e-6), seed
            assert bound <= ref.fun + 1e-6 * (1 + abs(ref.fun)), seed


@pytest.mark.parametrize("log", [0, 1])
@pytest.mark.parametrize("vs, rs, os_", SCALES[:2])
def test_lazy_row_binds_later_levels_at_scale(md, vs, rs, os_, log):
    """Two objectives in a hierarchy over the same MILPs, the last row
    given once only, lazily, when a candidate first breaks it: it binds the
    second level too, as the model's row (SciPy's lexicographic solves
    with every row)."""
    md.params.OutputFlag = log
    md.params.LazyConstraints = 1
    for seed in range(20):
        md.remove(md.getVars())
        md.remove(md.getConstrs())
        A, b, c, lo, hi = lp_data(seed, ints=2)
        c2 = np.random.default_rng([874, seed]).normal(size=4)
        last = len(b) - 1
        z, sc, row = build(md, A, b, c, lo, hi, vs, rs, os_, range(last))
        md.setObjectiveN(sum(os_ * c[j] / sc[j] * z[j] for j in range(4)), 0, priority=2, abstol=os_ * 0.5, reltol=0)
        md.setObjectiveN(sum(os_ * c2[j] / sc[j] * z[j] for j in range(4)), 1, priority=1)
        given = []

        def cb(model, where):
            if where == CB.MIPSOL and not given:
                x = np.array(model.cbGetSolution(z)) / sc
                if A[last] @ x > b[last] + 1e-6 * (1 + abs(b[last])):
                    model.cbLazy(row(last) <= rs * b[last])
                    given.append(True)

        md.optimize(cb)
        ref = lexicographic_reference([(c, 0.5, 0), (c2, 0, 0)], A, b, lo, hi, ints=2)
        if ref is None:
            assert md.Status == ZTR.INFEASIBLE, seed
            continue
        (best1, best2), _ = ref
        assert md.Status == ZTR.OPTIMAL, (seed, md.Status)
        x = np.array([v.X for v in z]) / sc
        assert meets_rows(A, b, x, 1e-6), (seed, bool(given))
        assert best1 - 1e-5 <= c @ x <= best1 + 0.5 + 1e-5, seed
        assert c2 @ x == pytest.approx(best2, rel=1e-5, abs=1e-5), seed


@pytest.mark.parametrize("log", [0, 1])
@pytest.mark.parametrize("rs, vs, os_", [(1e-7, 1e-7, 1e-7), (1e-3, 1e-3, 1e-9), (1, 1e-7, 1)])
def test_lp_at_scale_with_a_callback(md, rs, vs, os_, log):
    """An LP at scale with a callback polling it: the optimum and duals are
    linprog's at scale 1, as without one."""
    md.params.OutputFlag = log
    polls = []
    for seed in range(6):
        md.remove(md.getVars())
        md.remove(md.getConstrs())
        A, b, c, lo, hi = lp_data(seed)
        ref = linprog(c, A_ub=A, b_ub=b, bounds=list(zip(lo, hi)), method="highs")
        z = [md.addVar(lb=lo[j] * vs, ub=hi[j] * vs) for j in range(4)]
        rows = [md.addConstr(sum(rs * A[i, j] / vs * z[j] for j in range(4)) <= rs * b[i]) for i in range(len(b))]
        md.setObjective(sum(os_ * c[j] / vs * z[j] for j in range(4)))
        md.optimize(lambda model, where: polls.append(where))
        assert md.Status == ZTR.OPTIMAL, (seed, md.Status)
        assert md.ObjVal / os_ == pytest.approx(ref.fun, rel=1e-7, abs=1e-7), seed
        x = np.array([v.X for v in z]) / vs
        assert np.all(A @ x <= b + 1e-7 * (1 + np.abs(b))), seed
        pi = np.array([r.Pi for r in rows])
        assert pi * rs / os_ == pytest.approx(ref.ineqlin.marginals, rel=1e-6, abs=1e-7), seed
    assert polls
