"""Sensitivity ranges and certificates of LPs where the engine has no basis
to read them from, or names a bound that does not bind: fixed columns
(their reduced cost tells which bound binds), LPs without rows or with
empty rows, crossed bounds. Seeded random LPs, every range checked against
re-solves with SciPy's linprog inside it, every ray and certificate
checked with NumPy."""

import numpy as np
import pytest
from scipy.optimize import linprog

from ruzadeze._model import Model
from ruzadeze._ztr import ZTR

INF = float("inf")


class Lp:
    """max/min c.x over rows A x (<, >, =) b and bounds [lb, ub]."""

    def __init__(self, c, lb, ub, A=(), senses="", b=(), sense=ZTR.MINIMIZE):
        self.c, self.lb, self.ub = (np.array(v, float) for v in (c, lb, ub))
        self.A = np.array(A, float).reshape(len(senses), len(self.c))
        self.senses, self.b, self.sense = senses, np.array(b, float), sense

    def with_(self, what, j, v):
        c, lb, ub = self.c.copy(), self.lb.copy(), self.ub.copy()
        {"Obj": c, "LB": lb, "UB": ub}[what][j] = v
        return Lp(c, lb, ub, self.A, self.senses, self.b, self.sense)

    def optimum(self):
        """SciPy's optimal objective, or its status (2 infeasible, 3 unbounded)."""
        if np.any(self.lb > self.ub):
            return 2
        rows = {s: [i for i, t in enumerate(self.senses) if t == s] for s in "<>="}
        a_ub = np.vstack([self.A[rows["<"]], -self.A[rows[">"]]])
        b_ub = np.concatenate([self.b[rows["<"]], -self.b[rows[">"]]])
        res = linprog(self.sense * self.c, A_ub=a_ub if len(a_ub) else None, b_ub=b_ub if len(b_ub) else None,
                      A_eq=self.A[rows["="]] if rows["="] else None, b_eq=self.b[rows["="]] if rows["="] else None,
                      bounds=list(zip(self.lb, self.ub)), method="highs")
        return self.sense * res.fun if res.status == 0 else res.status

    def model(self, **params):
        m = Model()
        m.setParam("OutputFlag", 0)
        for k, v in params.items():
            m.setParam(k, v)
        xs = [m.addVar(lb=l, ub=u, obj=c) for c, l, u in zip(self.c, self.lb, self.ub)]
        for row, s, rhs in zip(self.A, self.senses, self.b):
            m.addLConstr(sum((a * x for a, x in zip(row, xs)), 0.0 * xs[0]), s, rhs)
        m.ModelSense = self.sense
        return m, xs


def inside(lo, up, at):
    """Points strictly inside the range [lo, up] (near and far from `at`
    where an end is infinite)."""
    if lo > -INF and up < INF:
        return [lo + 0.25 * (up - lo), lo + 0.75 * (up - lo)] if up > lo else [lo]
    if lo > -INF:
        return [lo + 0.5, lo + 50.0]
    if up < INF:
        return [up - 0.5, up - 50.0]
    return [at - 50.0, at + 0.5]


def range_faults(lp, m, xs, cols):
    """What the ranges of the columns `cols` claim that re-solves refute:
    a cost inside SAObj keeps X optimal; a bound inside SALB/SAUB moves the
    optimum by the reduced cost times its move if it binds, else not at
    all. The binding bound is the one the column sits at, by VBasis, or
    for a fixed column by the sign of its reduced cost."""
    obj = m.ObjVal
    bad = []
    for j in cols:
        v = xs[j]
        x, rc = v.X, v.RC
        fixed = lp.lb[j] == lp.ub[j]
        worse_up = lp.sense * rc  # > 0: raising x worsens the objective
        if fixed:
            binds = "LB" if worse_up > 0 else "UB" if worse_up < 0 else None
        else:
            binds = {ZTR.NONBASIC_LOWER: "LB", ZTR.NONBASIC_UPPER: "UB"}.get(v.VBasis)
        for what, lo, up in (("Obj", v.SAObjLow, v.SAObjUp), ("LB", v.SALBLow, v.SALBUp),
                             ("UB", v.SAUBLow, v.SAUBUp)):
            now = {"Obj": lp.c, "LB": lp.lb, "UB": lp.ub}[what][j]
            if not lo <= now <= up:
                bad.append((j, what, (lo, up), "excludes the current value", now))
            for t in inside(lo, up, now):
                if what == "Obj":
                    want = obj + (t - lp.c[j]) * x
                elif what == binds:
                    want = obj + rc * (t - x)
                else:
                    want = obj
                got = lp.with_(what, j, t).optimum()
                if not (isinstance(got, float) and abs(got - want) <= 1e-6 * max(1.0, abs(want))):
                    bad.append((j, what, (lo, up), t, got, want))
    return bad


def random_lp(rng, rows, fixed_share):
    n = int(rng.integers(1, 5))
    lb = rng.integers(-3, 2, n).astype(float)
    ub = lb + rng.integers(0, 5, n)
    fixed = rng.random(n) < fixed_share
    ub[fixed] = lb[fixed]
    lb[~fixed & (rng.random(n) < 0.25)] = -INF
    ub[~fixed & (rng.random(n) < 0.25)] = INF
    m = int(rng.integers(1, 4)) if rows else 0
    A = rng.integers(-3, 4, (m, n)).astype(float) * (rng.random((m, n)) < 0.7)
    x0 = np.clip(np.where(np.isinf(lb), np.minimum(ub, 0.0), lb) + rng.uniform(0, 2, n), lb, ub)
    senses = "".join(rng.choice(list("<<>="), m))
    b = A @ x0 + np.where(np.array(list(senses)) == "=", 0.0, np.where(np.array(list(senses)) == "<", 1, -1)
                          * rng.uniform(0, 3, m)) if m else np.zeros(0)
    c = rng.integers(-4, 5, n).astype(float)
    return Lp(c, lb, ub, A, senses, np.round(b, 3), int(rng.choice([ZTR.MINIMIZE, ZTR.MAXIMIZE])))


def test_fixed_column_at_its_binding_bound():
    # max 5x, x + y <= 10, x fixed at 1: raising the upper bound raises the
    # optimum (to 30 at 6), up to 10 where y leaves the basis; lowering the
    # lower bound changes nothing.
    lp = Lp([5, 0], [1, 0], [1, INF], [[1, 1]], "<", [10], ZTR.MAXIMIZE)
    m, xs = lp.model()
    m.optimize()
    x = xs[0]
    assert (x.SALBLow, x.SALBUp, x.SAUBLow, x.SAUBUp) == (-INF, 1.0, 1.0, 10.0)
    assert (x.SAObjLow, x.SAObjUp) == (-INF, INF)
    assert lp.with_("UB", 0, 6.0).optimum() == pytest.approx(30.0)
    assert range_faults(lp, m, xs, [0, 1]) == []
    m.dispose()


@pytest.mark.long
@pytest.mark.parametrize("seed", range(6))
def test_fixed_column_ranges_agree_with_resolves(seed):
    # Every column's ranges, half of the columns fixed.
    rng = np.random.default_rng([6107, seed])
    bad, fixed_seen = [], 0
    for _ in range(40):
        lp = random_lp(rng, rows=True, fixed_share=0.5)
        m, xs = lp.model()
        m.optimize()
        if m.Status == ZTR.OPTIMAL:
            fixed_seen += sum(lp.lb == lp.ub)
            bad += [(seed, f) for f in range_faults(lp, m, xs, range(len(xs)))]
        m.dispose()
    assert not bad, bad[:3]
    assert fixed_seen >= 20


def check_ray(lp, ray):
    """The ray keeps every bound and row and betters the objective."""
    d = np.array(ray)
    assert np.all((d <= 0) | (lp.ub >= INF)) and np.all((d >= 0) | (lp.lb <= -INF))
    for row, s in zip(lp.A, lp.senses):
        assert (s != "<" or row @ d <= 1e-12) and (s != ">" or row @ d >= -1e-12) and (s != "=" or row @ d == 0)
    assert lp.sense * (lp.c @ d) < 0


def check_farkas(lp, y, beta):
    """y'b - max {y'Ax : lb <= x <= ub} = beta > 0, y signed by the senses;
    with y = 0, crossed bounds whose gap is beta."""
    y = np.array(y)
    assert beta > 0
    if not np.any(y):
        assert beta == max(lp.lb - lp.ub)
        return
    for yi, s in zip(y, lp.senses):
        assert (s != ">" or yi >= 0) and (s != "<" or yi <= 0)
    z = lp.A.T @ y
    best = sum(zj * (lp.ub[j] if zj > 0 else lp.lb[j]) for j, zj in enumerate(z) if zj != 0)
    assert y @ lp.b - best == pytest.approx(beta)


@pytest.mark.long
@pytest.mark.parametrize("seed", range(4))
def test_lps_without_rows(seed):
    # Each column alone at the bound its cost picks: statuses, rays, crossed
    # bounds and every range against SciPy.
    rng = np.random.default_rng([6108, seed])
    statuses, bad = set(), []
    for _ in range(50):
        lp = random_lp(rng, rows=False, fixed_share=0.3)
        if rng.random() < 0.15:
            j = int(rng.integers(len(lp.c)))
            lp.lb[j], lp.ub[j] = 2.0, float(rng.integers(-1, 2))  # crossed
        m, xs = lp.model(InfUnbdInfo=1)
        m.optimize()
        want = lp.optimum()
        statuses.add(m.Status)
        if m.Status == ZTR.OPTIMAL:
            assert m.ObjVal == pytest.approx(want)
            bad += range_faults(lp, m, xs, range(len(xs)))
        elif m.Status == ZTR.UNBOUNDED:
            assert want == 3
            check_ray(lp, m.getAttr("UnbdRay", xs))
        else:
            assert (m.Status, want) == (ZTR.INFEASIBLE, 2)
            assert m.getAttr("FarkasDual", m.getConstrs()) == []
            check_farkas(lp, [], m.FarkasProof)
        m.dispose()
    assert not bad, bad[:3]
    assert statuses == {ZTR.OPTIMAL, ZTR.UNBOUNDED, ZTR.INFEASIBLE}


CERTIFICATES = {
    # Empty rows, one of whose sides exclude zero (the engine then solves
    # without a basis).
    "empty row >": Lp([1, 1], [0, 0], [1, 1], [[0, 0], [0, 0]], "<>", [2, 0.5]),
    "empty row =": Lp([1, 0], [-INF, 0], [INF, 1], [[0, 0]], "=", [-3], ZTR.MAXIMIZE),
    "empty row beside others": Lp([1, 1], [0, 0], [1, 1], [[1, 1], [0, 0]], "<>", [2, 0.5]),
    "crossed column": Lp([1, 1], [3, 0], [1, 4], [[1, 1]], "<", [10]),
    "crossed, no cost": Lp([0], [0.5], [0.25]),
}


@pytest.mark.parametrize("case", CERTIFICATES)
def test_certificates_the_engine_does_not_give(case):
    lp = CERTIFICATES[case]
    m, xs = lp.model(InfUnbdInfo=1)
    m.optimize()
    assert m.Status == ZTR.INFEASIBLE and lp.optimum() == 2
    check_farkas(lp, m.getAttr("FarkasDual", m.getConstrs()), m.FarkasProof)
    m.dispose()


@pytest.mark.parametrize("rows", [0, 1])
def test_ray_along_a_column(rows):
    # min -x over x >= 0: without rows, or beside a row x may leave behind.
    lp = Lp([-1, 1], [0, 0], [INF, 2], [[-1, 1]][:rows], "<"[:rows], [1][:rows])
    m, xs = lp.model(InfUnbdInfo=1)
    m.optimize()
    assert m.Status == ZTR.UNBOUNDED and lp.optimum() == 3
    check_ray(lp, m.getAttr("UnbdRay", xs))
    m.dispose()
