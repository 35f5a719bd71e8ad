"""Models of several objectives, and re-solves after changes, far from
scale 1 on HiGHS's road: rows, column values and objectives multiplied by
powers of ten from 1e-9 to 1e9 (one at a time and mixed, spans under eight
decades), against references taken at scale 1 with SciPy's milp: a
lexicographic sequence of solves for the levels of several objectives, a
solve of the changed model for a re-solve."""
import numpy as np
import pytest

from ruzadeze._ztr import ZTR
from support.scaledlp import lexicographic_reference, lp_data, milp_reference, model_span


def build_columns_and_rows(md, A, b, lo, hi, rs, vs, ints=0):
    """Columns at values vs[j] times the data's, rows times rs."""
    n = A.shape[1]
    z = [md.addVar(lb=lo[j] * vs[j], ub=hi[j] * vs[j], vtype="I" if j < ints else "C") for j in range(n)]
    rows = [md.addConstr(sum(rs * A[i, j] / vs[j] * z[j] for j in range(n)) <= rs * b[i]) for i in range(len(b))]
    return z, rows


def column_scales(vs, n, ints):
    """Integer columns stay at scale 1."""
    return [1.0] * ints + [vs] * (n - ints)


# Objectives (priority, weight) by layout: a hierarchy of three levels,
# two objectives blended above a third, and a blend of three in one level.
LAYOUTS = {
    "hierarchy": [(3, 1.0), (2, 1.0), (1, 1.0)],
    "blend over one": [(2, 1.0), (2, 0.5), (1, 1.0)],
    "blend": [(1, 1.0), (1, 0.5), (1, 2.0)],
}

# (rows, column values, objective scale of each priority from the highest,
# log): the first ended INFEASIBLE on HiGHS for most seeds when its
# objective had one level.
MULTI_SCALES = [
    (1e-7, 1e-6, (1e5, 1e5), 0),
    (1e-7, 1e-6, (1e5, 1e5), 1),
    (1e-7, 1, (1, 1), 0),
    (1, 1e-6, (1, 1), 0),
    (1, 1, (1e-7, 1e-7), 1),
    (1, 1, (1e-7, 1e-2), 0),
    (1e-8, 1e-1, (1e-6, 1e-5), 0),
    (1e7, 1, (1, 1e3), 0),
    (1e9, 1e4, (1e9, 1e7), 0),
    (1e-3, 1e-3, (1e-9, 1e-8), 0),
    (1e-5, 1e-3, (1e-6, 1e-2), 0),
    (1e6, 1e3, (1e7, 1e5), 0),
    # Levels of a MILP ended off their best: integer columns' costs at 1e-6
    # beside continuous ones' at 1e-3.
    (1e-5, 1e-3, (1e-6, 1e-6), 0),
]

# (abstol, reltol) at scale 1, each objective's at its scale.
WINDOWS = {"absolute": (0.5, 0.0), "relative": (1e-3, 0.1)}


def within_span(cases, scales):
    """The cases with `ints` integer columns (at scale 1) appended, where
    the model spans under eight decades (`scales`: the case's rows'
    and objectives')."""
    return [(*case, ints) for case in cases for ints in (0, 2)
            if model_span(scales(case)[0], column_scales(case[1], 4, ints), scales(case)[1]) < 8]


@pytest.mark.parametrize("window", WINDOWS)
@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("rs, vs, oscales, log, ints", within_span(MULTI_SCALES, lambda case: ([case[0]], case[2])))
def test_levels_at_scale_against_lexicographic_reference(md, rs, vs, oscales, log, layout, window, ints, capfd):
    """Each level's value at the final point lies within its window above
    the reference's best of that level (below, maximising), the last
    level's at its best, the point within the rows and bounds."""
    md.params.OutputFlag = log
    objectives = LAYOUTS[layout]
    prios = sorted({p for p, _ in objectives}, reverse=True)
    abstol, reltol = WINDOWS[window]
    for seed in range(4):
        md.remove(md.getVars())
        md.remove(md.getConstrs())
        A, b, c0, lo, hi = lp_data(seed, ints=ints)
        rng = np.random.default_rng([873, seed])
        costs = [c0] + [rng.normal(size=len(c0)) for _ in objectives[1:]]
        sense = 1 if seed % 2 == 0 else -1
        cs = column_scales(vs, len(c0), ints)
        z, _ = build_columns_and_rows(md, A, b, lo, hi, rs, cs, ints)
        md.ModelSense = ZTR.MINIMIZE if sense == 1 else ZTR.MAXIMIZE
        levels = []
        for p in prios:
            os_ = oscales[min(prios.index(p), len(oscales) - 1)]
            level = sum(w * c for (q, w), c in zip(objectives, costs) if q == p)
            levels.append((os_ * level, os_ * abstol, reltol))
        for k, ((p, w), c) in enumerate(zip(objectives, costs)):
            os_ = oscales[min(prios.index(p), len(oscales) - 1)]
            md.setObjectiveN(sum(os_ * c[j] / cs[j] * z[j] for j in range(len(c))), k, priority=p, weight=w,
                             abstol=os_ * abstol, reltol=reltol)
        md.optimize()
        ref = lexicographic_reference(levels, A, b, lo, hi, sense, ints)
        if ref is None:
            assert md.Status == ZTR.INFEASIBLE, seed
            continue
        bests, _ = ref
        assert md.Status == ZTR.OPTIMAL, (seed, md.Status)
        x = np.array([v.X for v in z]) / cs
        assert np.all(A @ x <= b + 1e-6 * (1 + np.abs(b))), seed
        assert np.all(x >= lo - 1e-6) and np.all(x <= hi + 1e-6), seed
        assert np.all(np.abs(x[:ints] - np.round(x[:ints])) <= 1e-6), seed
        for k, ((cost, atol, rtol), best) in enumerate(zip(levels, bests)):
            f = np.abs(cost).max()
            slack = 1e-5 * max(f, abs(best))
            gain = sense * (cost @ x - best)
            assert gain >= -slack, (seed, k)
            if k + 1 < len(levels):
                assert gain <= max(atol, rtol * abs(best)) + slack, (seed, k)
            else:
                assert gain <= slack, (seed, k)
        if log:
            assert "Scaling by powers of two" in capfd.readouterr().out


# (rows, column values, objective, change, scale of the change's data
# against the model's): the last three bring the scale with the change to
# a model at scale 1 solved before.
WARM_CASES = [
    (1e-7, 1e-6, 1e5, "bound", 1),
    (1e-7, 1e-6, 1e5, "rhs", 1),
    (1e-7, 1e-6, 1e5, "cost", 1),
    (1e-7, 1e-6, 1e5, "row", 1),
    (1, 1, 1e7, "row", 1),
    (1e7, 1, 1, "cost", 1),
    (1, 1e-6, 1, "bound", 1),
    (1e9, 1e4, 1e9, "rhs", 1),
    (1, 1, 1, "row", 1e-7),
    (1, 1, 1, "cost", 1e-7),
    (1, 1, 1, "row", 1e7),
    (1e-5, 1e-3, 1e-3, "row", 1),
    # A MILP of seed 3 ended 35% off its optimum: integer columns' costs at
    # 1e-6 beside continuous ones' at 1e-3.
    (1e-5, 1e-3, 1e-6, "row", 1),
    (1e6, 1e3, 1e7, "cost", 1),
]


def change(kind, k, md, z, rows, data, scales, rng):
    """Changes the model and `data` (A, b, c, lo, hi at scale 1) alike; the
    new data of a row or costs at k times the model's scale. Returns the
    factor of the objective now."""
    A, b, c, lo, hi = data
    rs, cs, os_ = scales
    n = len(c)
    if kind == "bound":
        hi[0] = lo[0] + 0.3 * (hi[0] - lo[0])
        z[0].UB = hi[0] * cs[0]
    elif kind == "rhs":
        b[0] -= 2.0
        rows[0].RHS = rs * b[0]
    elif kind == "cost":
        c[:] = rng.normal(size=n)
        md.setObjective(sum(k * os_ * c[j] / cs[j] * z[j] for j in range(n)))
        return k * os_
    else:
        a = rng.integers(-5, 6, size=n).astype(float)
        mid = (lo + hi) / 2
        side = a @ mid + rng.uniform(0.5, 2)
        md.addConstr(sum(k * rs * a[j] / cs[j] * z[j] for j in range(n)) <= k * rs * side)
        data[0], data[1] = np.vstack([A, a]), np.append(b, side)
    return os_


def warm_scales(case):
    """The rows' and objective's scales of a case before and after its change."""
    rs, _, os_, kind, k = case
    return [rs, rs * k] if kind == "row" else [rs], [os_, os_ * k] if kind == "cost" else [os_]


@pytest.mark.parametrize("log", [0, 1])
@pytest.mark.parametrize("rs, vs, os_, kind, k, ints", within_span(WARM_CASES, warm_scales))
def test_resolve_after_change_at_scale(md, rs, vs, os_, kind, k, ints, log):
    """Solve, change a bound, a right-hand side, the costs or add a row,
    solve again: the second answer is that of SciPy on the changed model
    at scale 1."""
    md.params.OutputFlag = log
    for seed in range(6):
        md.remove(md.getVars())
        md.remove(md.getConstrs())
        data = list(lp_data(seed, ints=ints))
        A, b, c, lo, hi = data
        cs = column_scales(vs, len(c), ints)
        z, rows = build_columns_and_rows(md, A, b, lo, hi, rs, cs, ints)
        md.setObjective(sum(os_ * c[j] / cs[j] * z[j] for j in range(len(c))))
        md.optimize()
        first = milp_reference(c, A, b, lo, hi, ints)
        assert md.Status == ZTR.OPTIMAL, (seed, md.Status)
        assert md.ObjVal / os_ == pytest.approx(first.fun, rel=1e-6, abs=1e-6), seed
        factor = change(kind, k, md, z, rows, data, (rs, cs, os_), np.random.default_rng([874, seed]))
        md.optimize()
        A, b, c, lo, hi = data
        ref = milp_reference(c, A, b, lo, hi, ints)
        if ref.status == 2:
            assert md.Status == ZTR.INFEASIBLE, seed
            continue
        assert md.Status == ZTR.OPTIMAL, (seed, md.Status)
        assert md.ObjVal / factor == pytest.approx(ref.fun, rel=1e-6, abs=1e-6), seed
        x = np.array([v.X for v in z]) / cs
        assert np.all(A @ x <= b + 1e-6 * (1 + np.abs(b))), seed
        assert np.all(x >= lo - 1e-6) and np.all(x <= hi + 1e-6), seed
