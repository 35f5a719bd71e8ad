"""Models far from scale 1 on HiGHS's road: rows, column values and
objectives multiplied by powers of ten from 1e-9 to 1e9, one at a time and
mixed (the scales of a model's coefficients, sides, bounds and costs
spanning under eight decades), against exact references taken at scale 1:
SciPy's linprog and milp, closed forms, and the least stationary point
over the faces of a box. HiGHS sees such a model scaled by powers of two;
its answers, duals and certificates must be the model's."""
import math

import highspy
import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, linprog, milp

from ruzadeze._model import Model
from ruzadeze._ztr import ZTR
from support.boxqp import box_minimum
from support.scaledlp import lp_data, span

# (rows, column values, objective): row i is multiplied by the first,
# column j's values by the second (its coefficients and costs divided by
# it), the objective by the third. Each of the first four ended off its
# optimum on HiGHS for some of the seeds (INFEASIBLE, or OPTIMAL at a worse
# or an infeasible point) before the model was scaled for it.
SCALES = [
    (1e-7, 1, 1),
    (1e-9, 1e-4, 1e-9),
    (1e-8, 1e-1, 1e-6),
    (1e-7, 1e-7, 1e-7),
    (1, 1, 1e-7),
    (1e-3, 1e-3, 1e-9),
    (1e-7, 1e-1, 1e-5),
    (1e9, 1e4, 1e9),
    (1e7, 1, 1),
    (1e7, 1e7, 1e7),
    (1, 1, 1e7),
    (1e5, 1e-1, 1),
]


def build_scaled(md, A, b, c, lo, hi, rs, vs, os_, ints=0):
    """The model at scale: row i times rs, column j's values times vs[j],
    the objective times os_. Returns its columns and rows."""
    n = len(c)
    z = [md.addVar(lb=lo[j] * vs[j], ub=hi[j] * vs[j], vtype="I" if j < ints else "C") for j in range(n)]
    rows = [md.addConstr(sum(rs * A[i, j] / vs[j] * z[j] for j in range(n)) <= rs * b[i]) for i in range(len(b))]
    md.setObjective(sum(os_ * c[j] / vs[j] * z[j] for j in range(n)))
    md.optimize()
    return z, rows


@pytest.mark.parametrize("rs, vs, os_", SCALES)
def test_scaled_lp_optimum_and_duals(md, rs, vs, os_):
    assert span(rs, vs, os_) < 8
    for seed in range(6):
        md.remove(md.getVars())
        md.remove(md.getConstrs())
        A, b, c, lo, hi = lp_data(seed)
        ref = linprog(c, A_ub=A, b_ub=b, bounds=list(zip(lo, hi)), method="highs")
        z, rows = build_scaled(md, A, b, c, lo, hi, rs, [vs] * 4, os_)
        assert md.Status == ZTR.OPTIMAL, (seed, md.Status)
        assert md.ObjVal / os_ == pytest.approx(ref.fun, rel=1e-7, abs=1e-7), seed
        x = np.array([v.X for v in z]) / vs
        assert np.all(A @ x <= b + 1e-7 * (1 + np.abs(b))), seed
        assert np.all(x >= lo - 1e-7) and np.all(x <= hi + 1e-7), seed
        # The model's duals: a row's at scale is the reference's over
        # the row's factor (times the objective's), a reduced cost the
        # costs less the rows' duals.
        pi = np.array([r.Pi for r in rows])
        assert pi * rs / os_ == pytest.approx(ref.ineqlin.marginals, rel=1e-6, abs=1e-7), seed
        rc = np.array([v.RC for v in z])
        assert rc * vs / os_ == pytest.approx(c - A.T @ (pi * rs / os_), rel=1e-6, abs=1e-7), seed


def highspy_ranges(A, b, c, lo, hi):
    """HiGHS's own cost and side ranges of min c.x, A x <= b, lo <= x <= hi
    (the model at scale 1, given to highspy as it is); a row that is not
    tight keeps the basis for every side from its activity up."""
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    m, n = A.shape
    h.addVars(n, lo, hi)
    h.changeColsCost(n, np.arange(n, dtype=np.int32), c)
    h.addRows(m, np.full(m, -highspy.kHighsInf), b, m * n, np.arange(0, m * n, n, dtype=np.int32),
              np.tile(np.arange(n, dtype=np.int32), m), A.ravel())
    h.run()
    assert h.getModelStatus() == highspy.HighsModelStatus.kOptimal
    status, rg = h.getRanging()
    assert status == highspy.HighsStatus.kOk and rg.valid
    out = [np.array(r.value_[:k]) for r, k in
           ((rg.col_cost_dn, n), (rg.col_cost_up, n), (rg.row_bound_dn, m), (rg.row_bound_up, m))]
    loose = np.array([st == highspy.HighsBasisStatus.kBasic for st in h.getBasis().row_status])
    out[2][loose] = np.array(h.getSolution().row_value)[loose]
    out[3][loose] = np.inf
    return out


def ranges(md, z, rows):
    """The SA* ranges: costs, sides, lower and upper bounds."""
    return [np.array(md.getAttr(a, els)) for a, els in
            (("SAObjLow", z), ("SAObjUp", z), ("SARHSLow", rows), ("SARHSUp", rows),
             ("SALBLow", z), ("SALBUp", z), ("SAUBLow", z), ("SAUBUp", z))]


def same(got, want):
    """Equal ends to 1e-7 relative; infinite ones alike."""
    got, want = np.asarray(got, float), np.asarray(want, float)
    big = np.abs(want) >= 1e30
    return bool(np.all(big == (np.abs(got) >= 1e30)) and np.all(np.sign(got[big]) == np.sign(want[big]))
                and np.allclose(got[~big], want[~big], rtol=1e-7, atol=1e-9 * np.max(np.abs(want[~big]), initial=1)))


def basis_matrix(A, head):
    """The basis matrix of the model at scale by its head: column j of the
    rows' coefficients, or the logical column e_i of row i (n + i)."""
    m, n = A.shape
    full = np.hstack([A, np.eye(m)])
    return full[:, head]


@pytest.mark.parametrize("rs, vs, os_", SCALES)
def test_scaled_lp_ranges_basis_and_basis_solves(md, rs, vs, os_):
    """The sensitivity ranges and basis solves of a model at scale: the
    ranges are HiGHS's of the model at scale 1 (highspy) carried to scale
    (a cost's over the column's scale, times the objective's; a side's
    times its row's; a bound's times its column's), and equal the package's
    at scale 1 likewise; the basis is the one at scale 1; the singular
    vectors are NumPy's of the model's basis matrix at scale."""
    for seed in range(4):
        md.remove(md.getVars())
        md.remove(md.getConstrs())
        A, b, c, lo, hi = lp_data(seed)
        z, rows = build_scaled(md, A, b, c, lo, hi, rs, [vs] * 4, os_)
        assert md.Status == ZTR.OPTIMAL, (seed, md.Status)
        got = ranges(md, z, rows)
        cdn, cup, sdn, sup = highspy_ranges(A, b, c, lo, hi)
        for k, want in enumerate((cdn * os_ / vs, cup * os_ / vs, sdn * rs, sup * rs)):
            assert same(got[k], want), (seed, k, got[k], want)
        one = Model()
        one.setParam("OutputFlag", 0)
        z1, rows1 = build_scaled(one, A, b, c, lo, hi, 1, [1] * 4, 1)
        want = ranges(one, z1, rows1)
        for k, f in enumerate([os_ / vs] * 2 + [rs] * 2 + [vs] * 4):
            assert same(got[k], want[k] * f), (seed, k, got[k], want[k] * f)
        assert md.getAttr("VBasis", z) == one.getAttr("VBasis", z1), seed
        assert md.getAttr("CBasis", rows) == one.getAttr("CBasis", rows1), seed
        head = md.basisHead()
        assert head == one.basisHead(), seed
        one.dispose()
        B = basis_matrix(rs * A / vs, head)
        sv = np.linalg.svd(B, compute_uv=False)
        left, right = (np.array(v) for v in md.singularVectors())
        # B v = s u and B'u = s v for the smallest singular value s.
        assert np.linalg.norm(left) == pytest.approx(1) and np.linalg.norm(right) == pytest.approx(1)
        tol = 1e-6 * sv[-1] + 1e-13 * sv[0]
        assert np.linalg.norm(B @ right - sv[-1] * left) <= tol, seed
        assert np.linalg.norm(B.T @ left - sv[-1] * right) <= tol, seed


@pytest.mark.parametrize("vs", [1e-7, 1e-4])
@pytest.mark.parametrize("sense", [ZTR.MINIMIZE, ZTR.MAXIMIZE])
def test_ranges_of_small_columns_without_rows(md, vs, sense):
    """Columns in boxes near `vs` and no rows, which HiGHS ranges without a
    basis matrix: each column sits at the bound its cost picks, its cost
    may go to 0 from its side, its lower bound anywhere up to its upper
    one, its upper one anywhere down from its lower one (by hand)."""
    lo, hi, c = np.array([-1.0, -3.0]) * vs, np.array([2.0, 0.5]) * vs, np.array([1.5, -2.0])
    z = [md.addVar(lb=lo[j], ub=hi[j], obj=c[j]) for j in range(2)]
    md.ModelSense = sense
    md.optimize()
    assert md.Status == ZTR.OPTIMAL
    up = sense * c < 0  # the column sits at its upper bound
    assert [v.X for v in z] == pytest.approx(np.where(up, hi, lo), rel=1e-12)
    cost_lo, cost_hi = np.where(c > 0, 0.0, -np.inf), np.where(c > 0, np.inf, 0.0)
    want = [cost_lo, cost_hi, np.full(2, -np.inf), hi, lo, np.full(2, np.inf)]
    got = ranges(md, z, [])
    for k in range(6):
        assert same(got[k if k < 2 else k + 2], want[k]), (k, got, want)


@pytest.mark.parametrize("rs, vs, os_", [(1e-7, 1, 1), (1e-7, 1e-7, 1e-7), (1, 1, 1e-7), (1e7, 1, 1)])
def test_resolves_from_a_scaled_models_state(md, rs, vs, os_):
    """A model solved scaled keeps its engine state: solved again as it is,
    it takes no iterations; changed (a side, a bound, a cost), it goes on
    from that state to the optimum linprog finds at scale 1, with its
    ranges those of the changed model."""
    A, b, c, lo, hi = lp_data(2)
    z, rows = build_scaled(md, A, b, c, lo, hi, rs, [vs] * 4, os_)
    assert md.Status == ZTR.OPTIMAL
    md.optimize()
    assert md.Status == ZTR.OPTIMAL and md.IterCount == 0
    for step in range(3):
        if step == 0:
            b[1] -= 0.5
            rows[1].RHS = rs * b[1]
        elif step == 1:
            hi[0] = lo[0] + 0.25 * (hi[0] - lo[0])
            z[0].UB = hi[0] * vs
        else:
            c[3] = -c[3] + 0.5
            z[3].Obj = os_ * c[3] / vs
        md.optimize()
        ref = linprog(c, A_ub=A, b_ub=b, bounds=list(zip(lo, hi)), method="highs")
        assert md.Status == ZTR.OPTIMAL, step
        assert md.ObjVal / os_ == pytest.approx(ref.fun, rel=1e-7, abs=1e-7), step
        assert np.array([v.X for v in z]) / vs == pytest.approx(ref.x, rel=1e-6, abs=1e-6), step
        cdn, cup, sdn, sup = highspy_ranges(A, b, c, lo, hi)
        got = ranges(md, z, rows)
        for k, want in enumerate((cdn * os_ / vs, cup * os_ / vs, sdn * rs, sup * rs)):
            assert same(got[k], want), (step, k, got[k], want)


@pytest.mark.parametrize("vs", [1e-7, 1e-6, 1e-3])
def test_milp_with_continuous_columns_at_scale(md, vs):
    """Two integer and two continuous columns, the continuous ones' values
    scaled (their coefficients over the scale): 7.6 decades at 1e-7."""
    for seed in range(12):
        md.remove(md.getVars())
        md.remove(md.getConstrs())
        A, b, c, lo, hi = lp_data(seed, ints=2)
        ref = milp(c, constraints=LinearConstraint(A, -np.inf, b), bounds=Bounds(lo, hi), integrality=[1, 1, 0, 0])
        z, _ = build_scaled(md, A, b, c, lo, hi, 1, [1, 1, vs, vs], 1, ints=2)
        if ref.status != 0:
            assert md.Status == ZTR.INFEASIBLE, seed
            continue
        assert md.Status == ZTR.OPTIMAL, (seed, md.Status)
        assert md.ObjVal == pytest.approx(ref.fun, rel=1e-6, abs=1e-6), seed


def no_op(model, where):
    pass


@pytest.mark.parametrize("log", [0, 1])
def test_milp_with_small_columns_and_a_callback(md, log, capfd):
    """With a callback the continuous columns (1e-7 here) go to HiGHS scaled
    as they do without one: each of these 40 MILPs ends at SciPy's optimum
    (kept at their scale, the search called 2 of them infeasible and ended
    others off the optimum: -4.069 where -4.971 is, seed 6), with no other
    engine called in. An infeasible one stays so."""
    md.params.OutputFlag = log
    for seed in range(40):
        md.remove(md.getVars())
        md.remove(md.getConstrs())
        A, b, c, lo, hi = lp_data(seed, ints=2)
        ref = milp(c, constraints=LinearConstraint(A, -np.inf, b), bounds=Bounds(lo, hi), integrality=[1, 1, 0, 0])
        capfd.readouterr()
        md.setObjective(0)
        z = [md.addVar(lb=lo[j] * v, ub=hi[j] * v, vtype="I" if j < 2 else "C")
             for j, v in enumerate([1, 1, 1e-7, 1e-7])]
        for i in range(len(b)):
            md.addConstr(sum(A[i, j] * z[j] for j in range(2)) + sum(A[i, j] / 1e-7 * z[j] for j in (2, 3)) <= b[i])
        md.setObjective(sum(c[j] * z[j] for j in range(2)) + sum(c[j] / 1e-7 * z[j] for j in (2, 3)))
        md.optimize(no_op)
        out = capfd.readouterr().out
        assert "HiGHS called the model infeasible" not in out, seed
        assert ("Scaling by powers of two: 2 columns" in out) == bool(log), seed
        if ref.status != 0:
            assert md.Status == ZTR.INFEASIBLE, seed
            continue
        assert md.Status == ZTR.OPTIMAL, (seed, md.Status)
        x = np.array([v.X for v in z]) / [1, 1, 1e-7, 1e-7]
        assert np.all(x >= lo - 1e-6) and np.all(x <= hi + 1e-6), seed
        assert x[:2] == pytest.approx(np.round(x[:2]), abs=1e-6), seed
        assert np.all(A @ x <= b + 1e-6), seed
        assert md.ObjVal == pytest.approx(ref.fun, rel=1e-6, abs=1e-6), seed


@pytest.mark.parametrize("log", [0, 1])
@pytest.mark.parametrize("callback", [None, no_op])
@pytest.mark.parametrize("relaxed_too", [True, False])
def test_infeasible_milps_at_scale(md, log, callback, relaxed_too, capfd):
    """MILPs with continuous columns at 1e-7 that are infeasible: through
    their relaxation (a certificate proves it, no other engine runs) or
    through integrality alone (2 (x0 - x1) = 1; the other engine proves
    it too)."""
    md.params.OutputFlag = log
    A, b, c, lo, hi = lp_data(3, ints=2)
    z = [md.addVar(lb=lo[j] * v, ub=hi[j] * v, vtype="I" if j < 2 else "C")
         for j, v in enumerate([1, 1, 1e-7, 1e-7])]
    for i in range(len(b)):
        md.addConstr(sum(A[i, j] * z[j] for j in range(2)) + sum(A[i, j] / 1e-7 * z[j] for j in (2, 3)) <= b[i])
    if relaxed_too:
        md.addConstr((z[2] + z[3]) / 1e-7 >= hi[2] + hi[3] + 0.5)
    else:
        md.addConstr(2 * z[0] - 2 * z[1] == 1)
    md.setObjective(sum(c[j] * z[j] for j in range(2)) + sum(c[j] / 1e-7 * z[j] for j in (2, 3)))
    md.optimize(callback)
    assert md.Status == ZTR.INFEASIBLE
    out = capfd.readouterr().out
    assert ("HiGHS called the model infeasible" in out) == bool(log and not relaxed_too)


@pytest.mark.parametrize("s", [9.4e-9, 1e-7, 1e-6, 1e7])
@pytest.mark.parametrize("opt_tol, log", [(1e-6, 0), (1e-9, 0), (1e-6, 1)])
def test_square_over_negative_box(md, s, opt_tol, log, capfd):
    """min s x^2 over [-4.913, -3.836]: x = -3.836 at every scale (HiGHS
    ended at -4.913 for s = 9.4e-9 and 1e-7), with the log on too, which
    tells of the scaling."""
    md.params.OutputFlag = log
    md.params.OptimalityTol = opt_tol
    x = md.addVar(lb=-4.913, ub=-3.836)
    md.setObjective(s * x * x)
    md.optimize()
    assert md.Status == ZTR.OPTIMAL
    assert x.X == pytest.approx(-3.836, abs=1e-6)
    assert md.ObjVal / s == pytest.approx(3.836**2, rel=1e-7)
    if log:
        assert ("Scaling by powers of two" in capfd.readouterr().out) == (s < 1e-3)


@pytest.mark.parametrize("s", [1e-9, 1e-8, 1e-7, 1e-6, 1e6, 1e9])
def test_random_convex_box_qps_at_scale(md, s):
    """s (x'Qx + c'x) over a box, Q = B'B positive definite (3 columns):
    HiGHS was wrong on 35 of 40 such models at 1e-8."""
    for seed in range(10):
        md.remove(md.getVars())
        rng = np.random.default_rng([871, seed])
        B = rng.normal(size=(3, 3))
        Q, c = B.T @ B, rng.normal(size=3) * 3
        lo, hi = -rng.uniform(0.5, 3, 3), rng.uniform(0.5, 3, 3)
        ref = box_minimum(Q, c, lo, hi)
        x = [md.addVar(lb=lo[i], ub=hi[i]) for i in range(3)]
        md.setObjective(sum(s * Q[i, j] * x[i] * x[j] for i in range(3) for j in range(3))
                        + sum(s * c[i] * x[i] for i in range(3)))
        md.optimize()
        assert md.Status == ZTR.OPTIMAL, (seed, md.Status)
        assert md.ObjVal / s == pytest.approx(ref, rel=1e-5, abs=1e-6), seed


@pytest.mark.parametrize("seed", range(4))
def test_strictly_convex_free_qp_with_tiny_hessian(md, seed):
    """x'Hx + c'x with H = 1e-9 (B'B + I) over two free columns has its
    optimum -c'H^-1 c / 4 at x = -H^-1 c / 2 (HiGHS called it unbounded)."""
    rng = np.random.default_rng([872, seed])
    B = rng.normal(size=(2, 2))
    H, c = 1e-9 * (B.T @ B + np.eye(2)), rng.normal(size=2) * 3
    x = [md.addVar(lb=-ZTR.INFINITY) for _ in range(2)]
    md.setObjective(sum(H[i, j] * x[i] * x[j] for i in range(2) for j in range(2)) + c[0] * x[0] + c[1] * x[1])
    md.optimize()
    best = np.linalg.solve(2 * H, -c)
    assert md.Status == ZTR.OPTIMAL
    assert md.ObjVal == pytest.approx(best @ H @ best + c @ best, rel=1e-6)
    assert [v.X for v in x] == pytest.approx(best, rel=1e-5)


@pytest.mark.parametrize("rs", [1e-7, 1, 1e7])
def test_infeasible_and_unbounded_claims_at_scale(md, rs):
    """An infeasible LP whose rows are at `rs` ends INFEASIBLE with a Farkas
    certificate that holds on the model's rows; an unbounded one ends
    UNBOUNDED with a ray that keeps them."""
    md.params.InfUnbdInfo = 1
    x = md.addVar(lb=0, ub=10)
    y = md.addVar(lb=0, ub=10)
    r1 = md.addConstr(rs * (x + y) >= rs * 3)
    r2 = md.addConstr(rs * (x - y) >= rs * 2.5)
    r3 = md.addConstr(rs * (x + 2 * y) <= rs * 1.5)
    md.setObjective(x + y)
    md.optimize()
    assert md.Status == ZTR.INFEASIBLE
    A = rs * np.array([[1, 1], [1, -1], [1, 2]])
    lo, hi = rs * np.array([3, 2.5, -np.inf]), rs * np.array([np.inf, np.inf, 1.5])
    y_ = np.array([r.FarkasDual for r in (r1, r2, r3)])
    # y'A x >= y'b for every x meeting the rows; beta = y'b - max y'A x > 0.
    side = np.where(y_ > 0, lo, np.where(y_ < 0, hi, 0.0))
    z = y_ @ A
    top = sum(zj * (10 if zj > 0 else 0) for zj in z)
    assert y_ @ side - top > 0
    md.remove([r1, r2, r3])
    u = md.addVar(lb=-ZTR.INFINITY)
    md.addConstr(rs * (x + u) <= rs * 4)
    md.setObjective(x - u, ZTR.MAXIMIZE)
    md.optimize()
    assert md.Status == ZTR.UNBOUNDED
    d = np.array([x.UnbdRay, y.UnbdRay, u.UnbdRay])
    assert d[0] == pytest.approx(0, abs=1e-9) and d[1] == pytest.approx(0, abs=1e-9)
    assert d[2] < 0


def test_tight_check_of_an_optimum_runs_within_each_runs_iteration_limit(md):
    """An LP over rows with ends near 1e9 whose first optimum (30.437, in
    2 iterations) keeps dual infeasibilities worth far more than their
    tolerance: its check at a dual tolerance of 1e-9 runs within the
    iteration limit of a run, and reaches the optimum 34.045855 (exact
    vertex enumeration) with IterationLimit 2."""
    xs = [md.addVar(ub=u) for u in (34.0, 37.0, 37.0)]
    md.addConstr(-6943.683928172873 * xs[0] + 5606138.106364583 * xs[1] + 63722256.00706759 * xs[2]
                 >= 618610699.2648119)
    md.addConstr(2724.8850613218856 * xs[0] - 2841.613785213882 * xs[1] >= 5394.277433591171)
    md.addConstr(-0.10541784170248258 * xs[0] + 4073.827259686178 * xs[1] + 82903295.05611557 * xs[2]
                 <= 790905012.8876256)
    md.setObjective(-0.37265352013609854 * xs[0] + 1.8473286460959815 * xs[1] - 1.4273620576838564 * xs[2],
                    ZTR.MAXIMIZE)
    md.params.IterationLimit = 2
    md.optimize()
    assert md.Status == ZTR.OPTIMAL
    assert md.ObjVal == pytest.approx(34.045854869942175, rel=1e-9)


def iis_lp_data(seed, n=4, m=5):
    """Rows lo <= A x <= hi (each one-sided or ranged) around a point in a
    box, one of them then pushed 10 to 13 past the point's activity: an LP
    whose rows and bounds lie near 1, mostly infeasible."""
    rng = np.random.default_rng([873, seed])
    A = rng.integers(-5, 6, size=(m, n)).astype(float)
    x0 = rng.uniform(-3, 3, n)
    act = A @ x0
    lo = np.where(rng.random(m) < 0.5, act - rng.uniform(0, 3, m), -np.inf)
    hi = np.where(np.isfinite(lo) & (rng.random(m) < 0.5), np.inf, act + rng.uniform(0, 3, m))
    k = seed % m
    lo[k], hi[k] = act[k] + rng.uniform(10, 13), np.inf
    return A, lo, hi, x0 - rng.uniform(0.5, 3, n), x0 + rng.uniform(0.5, 3, n)


def lp_feasible(A, lo, hi, rows, lbs, ubs):
    """Whether the rows `rows` and the bounds `lbs`, `ubs` (of the columns
    listed; the others free) have a point, by SciPy's linprog."""
    n = A.shape[1]
    top = [(A[i], hi[i]) for i in rows if np.isfinite(hi[i])] + [(-A[i], -lo[i]) for i in rows if np.isfinite(lo[i])]
    ref = linprog(np.zeros(n), A_ub=np.array([t[0] for t in top]) if top else None,
                  b_ub=np.array([t[1] for t in top]) if top else None,
                  bounds=[(lbs.get(j), ubs.get(j)) for j in range(n)], method="highs")
    assert ref.status in (0, 2)
    return ref.status == 0


@pytest.mark.parametrize("rs, vs", [(1e-7, 1), (1e-6, 1e-5), (1e-4, 1e-7), (1e-7, 1e-7), (1e7, 1), (1, 1e7)])
def test_iis_at_scale(md, rs, vs):
    """The IIS of infeasible LPs whose rows are at `rs` and column values at
    `vs` is that of the model at scale 1: its members have no point, and
    each one dropped leaves a point (SciPy's linprog on the unscaled rows).
    At (1e-7, 1) and (1e-4, 1e-7) the search called such models feasible,
    and gave IIS it said were minimal that were not."""
    tried = 0
    for seed in range(30):
        md.remove(md.getVars())
        md.remove(md.getConstrs())
        A, lo, hi, lb, ub = iis_lp_data(seed)
        if lp_feasible(A, lo, hi, range(len(lo)), dict(enumerate(lb)), dict(enumerate(ub))):
            continue
        tried += 1
        z = [md.addVar(lb=lb[j] * vs, ub=ub[j] * vs) for j in range(len(lb))]
        rows = []
        for i in range(len(lo)):
            e = sum(rs * A[i, j] / vs * z[j] for j in range(len(z)))
            rows.append(md.addConstr(e >= rs * lo[i]) if np.isinf(hi[i]) else md.addConstr(e <= rs * hi[i])
                        if np.isinf(lo[i]) else md.addRange(e, rs * lo[i], rs * hi[i]))
        md.computeIIS()
        assert md.IISMinimal == 1, seed
        iis_rows = [i for i, r in enumerate(rows) if r.IISConstr]
        lbs = {j: lb[j] for j, v in enumerate(z) if v.IISLB}
        ubs = {j: ub[j] for j, v in enumerate(z) if v.IISUB}
        assert not lp_feasible(A, lo, hi, iis_rows, lbs, ubs), seed
        for i in iis_rows:
            assert lp_feasible(A, lo, hi, [k for k in iis_rows if k != i], lbs, ubs), (seed, "row", i)
        for side in (lbs, ubs):
            for j in list(side):
                rest = {k: v for k, v in side.items() if k != j}
                assert lp_feasible(A, lo, hi, iis_rows, *((rest, ubs) if side is lbs else (lbs, rest))), (seed, j)
    assert tried >= 10
