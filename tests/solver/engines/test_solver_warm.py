"""Re-solving a changed model: a solve after a small change goes on from the
last basis, and must give what a fresh solve of the same model gives (checked
against a fresh copy and against SciPy's solvers on the same data)."""

import ctypes as C

import numpy as np
import pytest

from support.solverlib import CBFUNC, LOGCB, dbls, get_dbl, get_dbl_list, get_int, ints, lib, set_param

OPTIMAL, INFEASIBLE, INF_OR_UNBD, UNBOUNDED, CUTOFF, ITERATION_LIMIT, SOLUTION_LIMIT = 2, 3, 4, 5, 6, 7, 10
CB_POLLING, CB_MESSAGE, CB_SIMPLEX, CB_MSG_STRING = 0, 1, 3, 110


@pytest.fixture
def env(module_env):
    return module_env


# ---- the data, mirrored on the Python side ------------------------------------

class Lp:
    """A random LP (or MIP) kept as plain arrays: min/max c'x, rows
    a_i'x (<=, >=, =) b_i, lb <= x <= ub. Feasible at a known point and
    bounded by its box; random data keeps it non-degenerate."""

    def __init__(self, seed, n=40, m=30, density=0.3):
        rng = np.random.default_rng(seed)
        self.rng = rng
        a = rng.uniform(0.5, 2.0, (m, n)) * (rng.random((m, n)) < density)
        x0 = rng.uniform(0.2, 1.0, n)
        self.sense = np.array([b"<" if k % 3 else b">" for k in range(m)])
        gap = rng.uniform(0.1, 1.0, m)
        self.b = a @ x0 + np.where(self.sense == b"<", gap, -gap)
        self.a = a
        self.c = rng.normal(0.0, 1.0, n)
        self.lb = np.zeros(n)
        self.ub = np.full(n, 2.0)
        self.integer = np.zeros(n, dtype=bool)
        self.maximize = False
        self.objcon = 0.0

    @property
    def n(self):
        return self.a.shape[1]

    @property
    def m(self):
        return self.a.shape[0]

    def model(self, env):
        m = C.c_void_p()
        assert lib.ZTRnewmodel(env, C.byref(m), b"warm", 0, None, None, None, None, None) == 0
        assert lib.ZTRaddvars(m, self.n, 0, None, None, None, dbls(self.c), dbls(self.lb), dbls(self.ub),
                              None, None) == 0
        beg, ind, val = [], [], []
        for i in range(self.m):
            beg.append(len(ind))
            nz = np.flatnonzero(self.a[i])
            ind += nz.tolist()
            val += self.a[i, nz].tolist()
        assert lib.ZTRaddconstrs(m, self.m, len(ind), ints(beg), ints(ind), dbls(val), b"".join(self.sense),
                                 dbls(self.b), None) == 0
        assert lib.ZTRupdatemodel(m) == 0
        return m

    def scipy_solve(self):
        """Optimum, x and row duals (as d objective / d rhs) from SciPy."""
        from scipy.optimize import linprog, milp, LinearConstraint, Bounds

        sign = -1.0 if self.maximize else 1.0
        if self.integer.any():
            lo = np.where(self.sense == b"<", -np.inf, self.b)
            hi = np.where(self.sense == b">", np.inf, self.b)
            res = milp(sign * self.c, integrality=self.integer.astype(int),
                       constraints=LinearConstraint(self.a, lo, hi), bounds=Bounds(self.lb, self.ub))
            assert res.success
            return sign * res.fun + self.objcon, res.x, None
        le, ge, eq = (self.sense == s for s in (b"<", b">", b"="))
        a_ub = np.vstack([self.a[le], -self.a[ge]])
        b_ub = np.concatenate([self.b[le], -self.b[ge]])
        res = linprog(sign * self.c, A_ub=a_ub, b_ub=b_ub, A_eq=self.a[eq] if eq.any() else None,
                      b_eq=self.b[eq] if eq.any() else None, bounds=list(zip(self.lb, self.ub)), method="highs")
        assert res.status == 0
        pi = np.zeros(self.m)
        marg = res.ineqlin.marginals
        pi[le] = marg[: le.sum()]
        pi[ge] = -marg[le.sum():]
        if eq.any():
            pi[eq] = res.eqlin.marginals
        return sign * res.fun + self.objcon, res.x, sign * pi


def solution(m, n, rows):
    """Everything a solve reports about the optimum, by attribute."""
    out = {"Status": get_int(m, "Status")[1], "IterCount": get_dbl(m, "IterCount")[1]}
    if out["Status"] != OPTIMAL:
        return out
    out["ObjVal"] = get_dbl(m, "ObjVal")[1]
    for name, k in (("X", n), ("RC", n), ("Pi", rows), ("Slack", rows)):
        rc, v = get_dbl_list(m, name, range(k))
        out[name] = np.array(v) if rc == 0 else None
    for name, k in (("VBasis", n), ("CBasis", rows)):
        buf = (C.c_int * max(k, 1))()
        rc = lib.ZTRgetintattrlist(m, name.encode(), k, ints(range(k)), buf)
        out[name] = list(buf)[:k] if rc == 0 else None
    return out


def assert_list_as_cold(m, cp, name, k):
    """The first `k` values of the list attribute `name` of `m` are those of
    its copy `cp` solved from scratch."""
    rc, ours = get_dbl_list(m, name, range(k))
    rc_cold, fresh = get_dbl_list(cp, name, range(k))
    assert rc == rc_cold == 0
    np.testing.assert_allclose(ours, fresh, rtol=1e-7, atol=1e-7, err_msg=name)


def cold_copy(m):
    """A fresh copy of the model (no state of earlier solves), solved."""
    cp = C.c_void_p()
    assert lib.ZTRcopymodeltoenv(m, None, C.byref(cp)) == 0
    assert lib.ZTRoptimize(cp) == 0
    return cp


def optimize(m):
    assert lib.ZTRupdatemodel(m) == 0
    assert lib.ZTRoptimize(m) == 0


def assert_same(warm, cold):
    assert warm["Status"] == cold["Status"]
    if cold["Status"] != OPTIMAL:
        return
    assert warm["ObjVal"] == pytest.approx(cold["ObjVal"], rel=1e-9, abs=1e-9)
    for name in ("X", "RC", "Pi", "Slack"):
        if cold[name] is None:
            assert warm[name] is None
        else:
            np.testing.assert_allclose(warm[name], cold[name], atol=1e-7, err_msg=name)
    assert warm["VBasis"] == cold["VBasis"]
    assert warm["CBasis"] == cold["CBasis"]


def assert_matches_scipy(sol, lp):
    obj, x, pi = lp.scipy_solve()
    assert sol["Status"] == OPTIMAL
    assert sol["ObjVal"] == pytest.approx(obj, rel=1e-7, abs=1e-7)
    np.testing.assert_allclose(sol["X"], x, atol=1e-6)
    if pi is not None:
        np.testing.assert_allclose(sol["Pi"], pi, atol=1e-6)
        np.testing.assert_allclose(sol["Slack"], lp.b - lp.a @ x, atol=1e-6)


# ---- one change of each kind ----------------------------------------------------
# Each change is picked from the first optimum so that it moves the optimum
# (a change the re-solve failed to take would show). It is made through the
# library and mirrored on the data.

def change_bound(m, lp, x, slack):
    j = int(np.argmax(np.minimum(x - lp.lb, lp.ub - x)))  # a basic column inside its box
    if x[j] - lp.lb[j] < 1e-6:
        j = int(np.argmax(x))
    lp.ub[j] = x[j] / 2
    assert lib.ZTRsetdblattrelement(m, b"UB", j, lp.ub[j]) == 0


def change_cost(m, lp, x, slack):
    j = int(np.argmax(x))
    lp.c[j] += 3.0
    assert lib.ZTRsetdblattrelement(m, b"Obj", j, lp.c[j]) == 0


def change_constant(m, lp, x, slack):
    lp.objcon += 2.5
    assert lib.ZTRsetdblattr(m, b"ObjCon", lp.objcon) == 0


def change_rhs(m, lp, x, slack):
    i = int(np.argmin(np.abs(slack)))  # a binding row
    lp.b[i] += -0.3 if lp.sense[i] == b"<" else 0.3
    assert lib.ZTRsetdblattrelement(m, b"RHS", i, lp.b[i]) == 0


def change_coefficient(m, lp, x, slack):
    i = int(np.argmin(np.abs(slack)))
    j = int(np.argmax(x * (lp.a[i] != 0)))
    lp.a[i, j] *= 1.5 if lp.sense[i] == b"<" else 0.5
    assert lib.ZTRchgcoeffs(m, 1, ints([i]), ints([j]), dbls([lp.a[i, j]])) == 0


def new_coefficient(m, lp, x, slack):
    # A column enters a binding row it was not in.
    i = int(np.argmin(np.abs(slack)))
    j = int(np.argmax(x * (lp.a[i] == 0)))
    lp.a[i, j] = 1.0 if lp.sense[i] == b"<" else -1.0
    assert lib.ZTRchgcoeffs(m, 1, ints([i]), ints([j]), dbls([lp.a[i, j]])) == 0


def every_coefficient(m, lp, x, slack):
    # Too many changes to apply one by one.
    rows, cols = np.nonzero(lp.a)
    lp.a[rows, cols] *= 1.1
    assert lib.ZTRchgcoeffs(m, len(rows), ints(rows.tolist()), ints(cols.tolist()),
                            dbls(lp.a[rows, cols].tolist())) == 0


def add_row(m, lp, x, slack):
    # A cut through the optimum: the positive columns may not sum up as far.
    j = np.flatnonzero(x > 1e-6)
    row = np.zeros(lp.n)
    row[j] = 1.0
    rhs = 0.9 * x[j].sum()
    lp.a = np.vstack([lp.a, row])
    lp.b = np.append(lp.b, rhs)
    lp.sense = np.append(lp.sense, b"<")
    assert lib.ZTRaddconstr(m, len(j), ints(j.tolist()), dbls([1.0] * len(j)), b"<", rhs, None) == 0


def add_column(m, lp, x, slack):
    # A column cheap enough to enter, with entries in a few rows.
    rows = np.flatnonzero(lp.sense == b"<")[:3]
    col = np.zeros(lp.m)
    col[rows] = 1.0
    lp.a = np.hstack([lp.a, col[:, None]])
    lp.c = np.append(lp.c, -5.0)
    lp.lb = np.append(lp.lb, 0.0)
    lp.ub = np.append(lp.ub, 1.5)
    lp.integer = np.append(lp.integer, False)
    assert lib.ZTRaddvar(m, len(rows), ints(rows.tolist()), dbls([1.0] * len(rows)), -5.0, 0.0, 1.5, b"C",
                         None) == 0


def delete_row(m, lp, x, slack):
    i = int(np.argmin(np.abs(slack)))
    keep = np.arange(lp.m) != i
    lp.a, lp.b, lp.sense = lp.a[keep], lp.b[keep], lp.sense[keep]
    assert lib.ZTRdelconstrs(m, 1, ints([i])) == 0


def make_integer(m, lp, x, slack):
    # LP -> MIP: the columns with fractional values become integers.
    for j in np.flatnonzero(np.abs(x - np.round(x)) > 1e-3)[:4]:
        lp.integer[j] = True
        assert lib.ZTRsetcharattrelement(m, b"VType", int(j), b"I") == 0


def flip_sense(m, lp, x, slack):
    lp.maximize = True
    assert lib.ZTRsetintattr(m, b"ModelSense", -1) == 0


# name, change, whether the re-solve goes on from the last basis
CHANGES = [
    ("bound", change_bound, True),
    ("cost", change_cost, True),
    ("objective constant", change_constant, True),
    ("rhs", change_rhs, True),
    ("coefficient", change_coefficient, True),
    ("new coefficient", new_coefficient, True),
    ("every coefficient", every_coefficient, False),
    ("added row", add_row, True),
    ("added column", add_column, True),
    ("deleted row", delete_row, False),
    # A MIP's search starts afresh.
    ("LP to MIP", make_integer, False),
    # A basis optimal for one sense is a poor start for the other.
    ("objective sense", flip_sense, False),
]


@pytest.mark.parametrize("seed", [1, 2, 3])
@pytest.mark.parametrize("name,change,warm", CHANGES, ids=[c[0] for c in CHANGES])
def test_resolve_after_change_matches_a_fresh_solve(env, seed, name, change, warm):
    lp = Lp(seed)
    m = lp.model(env)
    cp = None
    try:
        assert lib.ZTRoptimize(m) == 0
        first = solution(m, lp.n, lp.m)
        assert_matches_scipy(first, lp)
        change(m, lp, first["X"], first["Slack"])
        optimize(m)
        again = solution(m, lp.n, lp.m)
        cp = cold_copy(m)
        cold = solution(cp, lp.n, lp.m)
        if lp.integer.any():
            # A MIP has neither duals nor a basis; its optimum is compared.
            assert again["Status"] == cold["Status"] == OPTIMAL
            assert again["ObjVal"] == pytest.approx(cold["ObjVal"], abs=1e-6)
            obj, x, _ = lp.scipy_solve()
            assert again["ObjVal"] == pytest.approx(obj, abs=1e-6)
            np.testing.assert_allclose(again["X"], x, atol=1e-6)
            assert again["IterCount"] == cold["IterCount"]
            return
        assert_same(again, cold)
        assert_matches_scipy(again, lp)
        if warm:
            assert again["IterCount"] < cold["IterCount"]
        else:
            assert again["IterCount"] == cold["IterCount"]
    finally:
        lib.ZTRfreemodel(m)
        if cp:
            lib.ZTRfreemodel(cp)


# ---- sequences of changes between solves ------------------------------------------
# Random changes of every kind a re-solve takes in place, several between two
# solves, some made before and some after an update, some undone again.
# The data keep a known point x0 (zero in added columns) feasible, and the
# box keeps the model bounded.

class Changer:
    def __init__(self, m, lp, seed):
        self.m, self.lp = m, lp
        self.rng = np.random.default_rng(seed)
        # A point inside the box on which every row is centred (rows are
        # centred on it again as they change).
        self.x0 = np.full(lp.n, 0.5)
        for i in range(lp.m):
            self.recentre(i)

    def recentre(self, i):
        lp = self.lp
        gap = self.rng.uniform(0.1, 1.0)
        act = lp.a[i] @ self.x0
        lp.b[i] = act + gap if lp.sense[i] == b"<" else act - gap
        return lp.b[i]

    def set_rhs(self, i):
        assert lib.ZTRsetdblattrelement(self.m, b"RHS", int(i), float(self.recentre(i))) == 0

    def set_coef(self, i, j, v):
        self.lp.a[i, j] = v
        assert lib.ZTRchgcoeffs(self.m, 1, ints([int(i)]), ints([int(j)]), dbls([float(v)])) == 0
        self.set_rhs(i)

    # -- the changes
    def bound(self):
        j = int(self.rng.integers(self.lp.n))
        if self.rng.random() < 0.5:
            self.lp.ub[j] = self.rng.uniform(1.0, 2.0)
            assert lib.ZTRsetdblattrelement(self.m, b"UB", j, float(self.lp.ub[j])) == 0
        else:
            self.lp.lb[j] = self.rng.uniform(0.0, 0.4)
            assert lib.ZTRsetdblattrelement(self.m, b"LB", j, float(self.lp.lb[j])) == 0

    def cost(self):
        j = int(self.rng.integers(self.lp.n))
        self.lp.c[j] = self.rng.normal()
        assert lib.ZTRsetdblattrelement(self.m, b"Obj", j, float(self.lp.c[j])) == 0

    def rhs(self):
        self.set_rhs(int(self.rng.integers(self.lp.m)))

    def coefficient(self):
        # An entry changed, added or removed (any column, added ones too).
        lp = self.lp
        i, j = int(self.rng.integers(lp.m)), int(self.rng.integers(lp.n))
        if lp.a[i, j] != 0 and self.rng.random() < 0.4:
            self.set_coef(i, j, 0.0)
        else:
            self.set_coef(i, j, self.rng.uniform(0.5, 2.0))

    def constant(self):
        self.lp.objcon = float(self.rng.normal())
        assert lib.ZTRsetdblattr(self.m, b"ObjCon", self.lp.objcon) == 0

    def objective(self):
        # The whole objective replaced (the sense kept).
        lp = self.lp
        lp.c = self.rng.normal(0.0, 1.0, lp.n)
        lp.objcon = float(self.rng.normal())
        idx = list(range(lp.n))
        assert lib.ZTRsetobjective(self.m, 0, lp.objcon, lp.n, ints(idx), dbls(lp.c.tolist()), 0, None, None,
                                   None) == 0

    def row(self):
        lp = self.lp
        cols = np.sort(self.rng.choice(lp.n, size=min(lp.n, 6), replace=False))
        row = np.zeros(lp.n)
        row[cols] = self.rng.uniform(0.5, 2.0, len(cols))
        sense = b"<" if self.rng.random() < 0.6 else b">"
        gap = self.rng.uniform(0.1, 1.0)
        rhs = row @ self.x0 + (gap if sense == b"<" else -gap)
        lp.a = np.vstack([lp.a, row])
        lp.b = np.append(lp.b, rhs)
        lp.sense = np.append(lp.sense, sense)
        assert lib.ZTRaddconstr(self.m, len(cols), ints(cols.tolist()), dbls(row[cols].tolist()), sense, float(rhs),
                                None) == 0

    def column(self):
        lp = self.lp
        rows = np.sort(self.rng.choice(lp.m, size=3, replace=False))
        col = np.zeros(lp.m)
        col[rows] = self.rng.uniform(0.5, 2.0, 3)
        cost = float(self.rng.normal(-1.0, 1.0))
        lp.a = np.hstack([lp.a, col[:, None]])
        lp.c, lp.lb, lp.ub = np.append(lp.c, cost), np.append(lp.lb, 0.0), np.append(lp.ub, 1.5)
        lp.integer = np.append(lp.integer, False)
        self.x0 = np.append(self.x0, 0.0)
        assert lib.ZTRaddvar(self.m, 3, ints(rows.tolist()), dbls(col[rows].tolist()), cost, 0.0, 1.5, b"C",
                             None) == 0

    def undone(self):
        # A bound, a cost and a right-hand side changed and set back.
        lp, m = self.lp, self.m
        j, i = int(self.rng.integers(lp.n)), int(self.rng.integers(lp.m))
        assert lib.ZTRsetdblattrelement(m, b"UB", j, 0.25) == 0
        assert lib.ZTRsetdblattrelement(m, b"Obj", j, 7.0) == 0
        assert lib.ZTRsetdblattrelement(m, b"RHS", i, float(lp.b[i]) + 1.0) == 0
        if self.rng.random() < 0.5:
            assert lib.ZTRupdatemodel(m) == 0
        assert lib.ZTRsetdblattrelement(m, b"UB", j, float(lp.ub[j])) == 0
        assert lib.ZTRsetdblattrelement(m, b"Obj", j, float(lp.c[j])) == 0
        assert lib.ZTRsetdblattrelement(m, b"RHS", i, float(lp.b[i])) == 0

    KINDS = ["bound", "cost", "rhs", "coefficient", "constant", "objective", "row", "column", "undone"]

    def some(self):
        for _ in range(int(self.rng.integers(1, 5))):
            kind = self.KINDS[int(self.rng.choice(len(self.KINDS), p=[.2, .15, .15, .2, .04, .04, .08, .08, .06]))]
            getattr(self, kind)()
            if self.rng.random() < 0.3:
                assert lib.ZTRupdatemodel(self.m) == 0


def dual_degenerate(sol):
    """Whether a nonbasic column or row has no reduced cost or dual: the
    optimum may then be reached at other points too."""
    return any(v != 0 and abs(d) < 1e-9 for v, d in zip(sol["VBasis"], sol["RC"])) or \
        any(v != 0 and abs(d) < 1e-9 for v, d in zip(sol["CBasis"], sol["Pi"]))


def check_against_fresh(m, lp):
    """The re-solve's result is a fresh copy's and SciPy's (its optimum only
    where it is not unique); returns both iteration counts."""
    again = solution(m, lp.n, lp.m)
    cp = cold_copy(m)
    try:
        cold = solution(cp, lp.n, lp.m)
    finally:
        lib.ZTRfreemodel(cp)
    if dual_degenerate(cold):
        assert again["Status"] == cold["Status"] == OPTIMAL
        assert again["ObjVal"] == pytest.approx(cold["ObjVal"], rel=1e-9, abs=1e-9)
        assert again["ObjVal"] == pytest.approx(lp.scipy_solve()[0], rel=1e-7, abs=1e-7)
    else:
        assert_same(again, cold)
        assert_matches_scipy(again, lp)
    return again["IterCount"], cold["IterCount"]


@pytest.mark.parametrize("seed", range(8))
def test_sequences_of_changes_match_a_fresh_solve(env, seed):
    lp = Lp(seed + 20)
    m = lp.model(env)
    ch = Changer(m, lp, seed)
    try:
        for i in range(lp.m):  # the rows centred on x0
            assert lib.ZTRsetdblattrelement(m, b"RHS", i, float(lp.b[i])) == 0
        optimize(m)
        assert_matches_scipy(solution(m, lp.n, lp.m), lp)
        warm = cold = 0
        for _ in range(10):
            ch.some()
            optimize(m)
            w, c = check_against_fresh(m, lp)
            warm, cold = warm + w, cold + c
        assert warm < cold / 2
    finally:
        lib.ZTRfreemodel(m)


def max_violation(lp, x):
    """Largest violation of the bounds and rows by `x`, worked out here."""
    act = lp.a @ x
    rows = np.where(lp.sense == b"<", act - lp.b, np.where(lp.sense == b">", lp.b - act, np.abs(act - lp.b)))
    return max(0.0, np.max(lp.lb - x), np.max(x - lp.ub), np.max(rows))


@pytest.mark.parametrize("new_entries", [0, 70], ids=["in place", "too many new entries"])
def test_bounds_costs_rows_and_columns_changed_together(env, new_entries):
    """Bounds, costs, right-hand sides, an added row and an added column in
    one update: the re-solve takes them in place, or (with more new matrix
    entries than the engine takes one by one) solves the whole model afresh;
    either way its result is a fresh solve's, and its violation and first
    pool solution are those of its point."""
    lp = Lp(41)
    m = lp.model(env)
    ch = Changer(m, lp, 5)
    try:
        for i in range(lp.m):
            assert lib.ZTRsetdblattrelement(m, b"RHS", i, float(lp.b[i])) == 0
        optimize(m)
        for change in (ch.bound, ch.bound, ch.cost, ch.cost, ch.rhs, ch.row, ch.column):
            change()
        rows, cols = np.nonzero(lp.a == 0)
        for k in ch.rng.choice(len(rows), size=new_entries, replace=False):
            ch.set_coef(rows[k], cols[k], ch.rng.uniform(0.5, 2.0))
        optimize(m)
        warm, cold = check_against_fresh(m, lp)
        assert warm == cold if new_entries else warm < cold
        x = np.array(get_dbl_list(m, "X", range(lp.n))[1])
        assert get_dbl(m, "MaxVio")[1] == pytest.approx(max_violation(lp, x), abs=1e-12)
        menv = lib.ZTRgetenv(m)
        assert set_param(menv, "SolutionNumber", 0) == 0
        assert get_dbl_list(m, "Xn", range(lp.n))[1] == x.tolist()
        assert set_param(menv, "SolutionNumber", 1) == 0
        assert get_dbl_list(m, "Xn", [0])[0] != 0
    finally:
        lib.ZTRfreemodel(m)


def test_changes_pending_over_a_solve_count_for_the_next(env):
    """A change made before a solve but applied after it (no update in
    between) is part of what the next re-solve takes."""
    lp = Lp(31)
    m = lp.model(env)
    try:
        assert lib.ZTRoptimize(m) == 0
        first = solution(m, lp.n, lp.m)
        before = {k: v.copy() for k, v in (("c", lp.c), ("b", lp.b), ("ub", lp.ub))}
        change_cost(m, lp, first["X"], first["Slack"])
        change_rhs(m, lp, first["X"], first["Slack"])
        lp_now = (lp.c, lp.b, lp.ub)
        lp.c, lp.b, lp.ub = before["c"], before["b"], before["ub"]
        assert lib.ZTRoptimize(m) == 0  # the model of the last update
        assert solution(m, lp.n, lp.m)["ObjVal"] == pytest.approx(first["ObjVal"], rel=1e-12)
        lp.c, lp.b, lp.ub = lp_now
        change_bound(m, lp, first["X"], first["Slack"])
        optimize(m)
        w, c = check_against_fresh(m, lp)
        assert w < c
    finally:
        lib.ZTRfreemodel(m)


def test_changes_after_a_copy_and_a_reset(env):
    """A copy of a model with kept engine state starts without it; the
    original goes on from its basis; after a reset the next solve is fresh
    and the one after it goes on from that solve's basis."""
    lp = Lp(32)
    m = lp.model(env)
    cp = C.c_void_p()
    try:
        assert lib.ZTRoptimize(m) == 0
        first = solution(m, lp.n, lp.m)
        assert lib.ZTRcopymodeltoenv(m, None, C.byref(cp)) == 0
        copy_lp = Lp(32)
        change_cost(cp, copy_lp, first["X"], first["Slack"])
        change_rhs(cp, copy_lp, first["X"], first["Slack"])
        optimize(cp)
        w, c = check_against_fresh(cp, copy_lp)
        assert w == c  # nothing kept in the copy
        change_bound(m, lp, first["X"], first["Slack"])
        add_row(m, lp, first["X"], first["Slack"])
        optimize(m)
        w, c = check_against_fresh(m, lp)
        assert w < c
        sol = solution(m, lp.n, lp.m)
        change_cost(m, lp, sol["X"], sol["Slack"])
        assert lib.ZTRupdatemodel(m) == 0
        assert lib.ZTRreset(m, 0) == 0
        sol_changes = solution(m, lp.n, lp.m)  # nothing: the reset dropped the result
        assert sol_changes["Status"] == 1
        change_rhs(m, lp, sol["X"], sol["Slack"])
        optimize(m)
        w, c = check_against_fresh(m, lp)
        assert w == c
        sol = solution(m, lp.n, lp.m)
        new_coefficient(m, lp, sol["X"], sol["Slack"])
        add_column(m, lp, sol["X"], sol["Slack"])
        optimize(m)
        w, c = check_against_fresh(m, lp)
        assert w < c
    finally:
        lib.ZTRfreemodel(m)
        if cp:
            lib.ZTRfreemodel(cp)


@pytest.mark.parametrize("update_mode", [1, 0], ids=["slack column", "no slack column"])
def test_added_range_rows(env, update_mode):
    """A range row through the optimum (with its slack column, or kept as a
    two-sided row in update mode 0) is taken in place, twice over."""
    lp = Lp(33)
    m = lp.model(env)
    try:
        assert set_param(lib.ZTRgetenv(m), "UpdateMode", update_mode) == 0
        assert lib.ZTRoptimize(m) == 0
        for k in range(2):
            x = solution(m, lp.n, lp.m)["X"]
            j = np.flatnonzero(x > 1e-6)
            act = x[j].sum()
            row = np.zeros(lp.n)
            row[j] = 1.0
            lp.a = np.vstack([lp.a, row, row])
            lp.b = np.append(lp.b, [0.9 * act, 0.5 * act])
            lp.sense = np.append(lp.sense, [b"<", b">"])
            assert lib.ZTRaddrangeconstr(m, len(j), ints(j.tolist()), dbls([1.0] * len(j)), 0.5 * act, 0.9 * act,
                                         None) == 0
            optimize(m)
            ncols, nrows = get_int(m, "NumVars")[1], get_int(m, "NumConstrs")[1]
            assert ncols == lp.n + (k + 1) * update_mode
            again = solution(m, ncols, nrows)
            cp = cold_copy(m)
            cold = solution(cp, ncols, nrows)
            lib.ZTRfreemodel(cp)
            assert_same(again, cold)
            assert again["IterCount"] < cold["IterCount"]
            assert again["ObjVal"] == pytest.approx(lp.scipy_solve()[0], rel=1e-7, abs=1e-7)
    finally:
        lib.ZTRfreemodel(m)


def test_cutting_loop_stays_warm(env):
    """Rows added one at a time, each cutting off the last optimum: every
    re-solve is cheaper than a fresh one and ends at SciPy's optimum."""
    lp = Lp(7, n=60, m=45)
    m = lp.model(env)
    try:
        assert lib.ZTRoptimize(m) == 0
        for _ in range(6):
            sol = solution(m, lp.n, lp.m)
            add_row(m, lp, sol["X"], sol["Slack"])
            optimize(m)
            again = solution(m, lp.n, lp.m)
            assert_matches_scipy(again, lp)
            cp = cold_copy(m)
            cold = solution(cp, lp.n, lp.m)
            lib.ZTRfreemodel(cp)
            assert_same(again, cold)
            assert again["IterCount"] < cold["IterCount"]
    finally:
        lib.ZTRfreemodel(m)


def test_reset_makes_the_next_solve_fresh(env):
    lp = Lp(4)
    m = lp.model(env)
    try:
        assert lib.ZTRoptimize(m) == 0
        first = solution(m, lp.n, lp.m)
        change_cost(m, lp, first["X"], first["Slack"])
        assert lib.ZTRupdatemodel(m) == 0
        assert lib.ZTRreset(m, 0) == 0
        assert lib.ZTRoptimize(m) == 0
        again = solution(m, lp.n, lp.m)
        cp = cold_copy(m)
        cold = solution(cp, lp.n, lp.m)
        lib.ZTRfreemodel(cp)
        assert_same(again, cold)
        assert again["IterCount"] == cold["IterCount"]
        assert_matches_scipy(again, lp)
    finally:
        lib.ZTRfreemodel(m)


@pytest.mark.parametrize("sense,ray", [(b"<", False), (b">", False), (b"<", True)])
def test_change_that_makes_the_model_infeasible(env, sense, ray):
    """The verdict on an infeasible model is the one a fresh solve gives
    (from the last basis the engine may only see that the model is
    infeasible or unbounded, when a column with a ray was added too); a
    later change back is solved to the right optimum again."""
    lp = Lp(5)
    m = lp.model(env)
    cp = None
    try:
        assert lib.ZTRoptimize(m) == 0
        i = int(np.flatnonzero(lp.sense == sense)[0])
        old = lp.b[i]
        # Beyond what the box allows: no point meets the row.
        bad = -1.0 if sense == b"<" else lp.a[i] @ lp.ub + 1.0
        assert lib.ZTRsetdblattrelement(m, b"RHS", i, bad) == 0
        if ray:
            assert lib.ZTRaddvar(m, 0, None, None, -1.0, 0.0, 1e100, b"C", None) == 0
        optimize(m)
        status = get_int(m, "Status")[1]
        cp = cold_copy(m)
        assert status == get_int(cp, "Status")[1]
        assert status in (INFEASIBLE, INF_OR_UNBD)
        if ray:
            return
        assert lib.ZTRsetdblattrelement(m, b"RHS", i, old) == 0
        optimize(m)
        assert_matches_scipy(solution(m, lp.n, lp.m), lp)
    finally:
        lib.ZTRfreemodel(m)
        if cp:
            lib.ZTRfreemodel(cp)


def test_options_are_set_afresh_on_every_solve(env):
    """Options of an earlier solve do not stay with the kept engine state:
    each re-solve runs with exactly the options a fresh solve would get."""
    lp = Lp(6)
    m = lp.model(env)
    menv = lib.ZTRgetenv(m)

    def resolve_with_a_new_favourite():
        # A column at zero becomes the cheapest: the optimum must move.
        x = solution(m, lp.n, lp.m)["X"]
        j = int(np.argmin(x))
        lp.c[j] = -10.0
        assert lib.ZTRsetdblattrelement(m, b"Obj", j, lp.c[j]) == 0
        optimize(m)

    try:
        assert lib.ZTRoptimize(m) == 0
        assert set_param(menv, "Method", 2) == 0  # barrier
        resolve_with_a_new_favourite()
        assert get_int(m, "BarIterCount")[1] > 0
        assert_matches_scipy(solution(m, lp.n, lp.m), lp)
        assert set_param(menv, "Method", -1) == 0
        resolve_with_a_new_favourite()
        assert get_int(m, "BarIterCount")[1] == 0
        assert_matches_scipy(solution(m, lp.n, lp.m), lp)
        assert set_param(menv, "IterationLimit", 1.0) == 0
        resolve_with_a_new_favourite()
        assert get_int(m, "Status")[1] == ITERATION_LIMIT
        assert get_dbl(m, "IterCount")[1] <= 1
        assert set_param(menv, "IterationLimit", 1e100) == 0
        assert lib.ZTRoptimize(m) == 0
        assert_matches_scipy(solution(m, lp.n, lp.m), lp)
    finally:
        lib.ZTRfreemodel(m)


def test_background_resolve(env):
    lp = Lp(8)
    m = lp.model(env)
    cp = None
    try:
        assert lib.ZTRoptimize(m) == 0
        first = solution(m, lp.n, lp.m)
        change_rhs(m, lp, first["X"], first["Slack"])
        assert lib.ZTRupdatemodel(m) == 0
        assert lib.ZTRoptimizeasync(m) == 0
        assert lib.ZTRsync(m) == 0
        again = solution(m, lp.n, lp.m)
        cp = cold_copy(m)
        cold = solution(cp, lp.n, lp.m)
        assert_same(again, cold)
        assert again["IterCount"] < cold["IterCount"]
        assert_matches_scipy(again, lp)
    finally:
        lib.ZTRfreemodel(m)
        if cp:
            lib.ZTRfreemodel(cp)


def test_start_basis_gives_a_fresh_solve(env):
    """A start basis set by the user is honoured by a fresh run, not skipped
    in favour of the kept state."""
    lp = Lp(9)
    m = lp.model(env)
    cp = None
    try:
        assert lib.ZTRoptimize(m) == 0
        first = solution(m, lp.n, lp.m)
        # The slack basis: every column at its lower bound, every row basic.
        assert lib.ZTRsetintattrlist(m, b"VBasis", lp.n, ints(range(lp.n)), ints([-1] * lp.n)) == 0
        assert lib.ZTRsetintattrlist(m, b"CBasis", lp.m, ints(range(lp.m)), ints([0] * lp.m)) == 0
        change_cost(m, lp, first["X"], first["Slack"])
        optimize(m)
        again = solution(m, lp.n, lp.m)
        cp = cold_copy(m)
        cold = solution(cp, lp.n, lp.m)
        assert_same(again, cold)
        assert again["IterCount"] == cold["IterCount"]
        assert_matches_scipy(again, lp)
    finally:
        lib.ZTRfreemodel(m)
        if cp:
            lib.ZTRfreemodel(cp)


def test_resolve_log_reads_like_a_fresh_one(env):
    """A re-solve's log opens as a fresh solve's (the engine writes its
    banner once per process, so after a first logged run neither has it)
    and ends with the same summary; only the counts and the presolve
    section (which a start from the last basis skips) differ. A re-solve
    that is redone from scratch logs its own run, one line saying why a
    second run follows, and then exactly the lines of a fresh solve; so
    does a change too large to apply."""
    import re

    lp = Lp(10)
    m = lp.model(env)
    cp = C.c_void_p()
    logs = {}
    keep = []

    def capture(model, key):
        logs[key] = []

        @LOGCB
        def sink(msg, _):
            logs[key].append(re.sub(r"[-+]?\d+(\.\d+)?(e[-+]?\d+)?", "#", msg.decode()))
            return 0

        menv = lib.ZTRgetenv(model)
        # The callback takes the lines that would go to the console.
        assert lib.ZTRsetlogcallbackfunc(model, sink, None) == 0
        assert set_param(menv, "OutputFlag", 1) == 0
        logs[key].clear()
        keep.append(sink)

    def fresh_log():
        if cp:
            lib.ZTRsetlogcallbackfunc(cp, LOGCB(0), None)
            lib.ZTRfreemodel(cp)
        assert lib.ZTRcopymodeltoenv(m, None, C.byref(cp)) == 0
        capture(cp, "cold")
        assert lib.ZTRoptimize(cp) == 0
        return logs["cold"]

    def summary(lines):
        return [ln for ln in lines if ln.split(":")[0].strip() in ("Model status", "Objective value")]

    def banners(lines):
        return sum(ln.startswith("Running") for ln in lines)

    try:
        # The first solve is quiet: the engine has not written its banner.
        assert lib.ZTRoptimize(m) == 0
        first = solution(m, lp.n, lp.m)
        fresh_log()  # the process's first logged run, if no test ran one
        capture(m, "warm")
        change_cost(m, lp, first["X"], first["Slack"])
        add_column(m, lp, first["X"], first["Slack"])
        optimize(m)
        assert "Solving LP with useful basis so presolve not used\n" in logs["warm"]
        warm, cold = logs["warm"], fresh_log()
        assert warm[:2] == cold[:2] and warm[0].startswith("LP warm has")
        assert banners(warm) == banners(cold) == 0
        assert summary(warm) == summary(cold) != []
        # Infeasible after the change: the attempt, the reason, a fresh run.
        logs["warm"].clear()
        assert lib.ZTRaddvar(m, 0, None, None, -1.0, 0.0, 1e100, b"C", None) == 0
        assert lib.ZTRsetdblattrelement(m, b"RHS", int(np.flatnonzero(lp.sense == b"<")[0]), -1.0) == 0
        optimize(m)
        warm, cold = logs["warm"], fresh_log()
        redo = [k for k, ln in enumerate(warm) if "solving again from scratch" in ln]
        assert len(redo) == 1
        assert warm[redo[0]].startswith("Re-solve from the last basis ended ")
        assert warm[redo[0] + 1:] == cold
        assert warm[0].startswith("LP warm has") and len(summary(warm[:redo[0]])) == 2
        assert summary(cold) != [] and summary(warm[redo[0] + 1:]) == summary(cold)
        # Back to feasible, then every coefficient changed: a fresh run.
        assert lib.ZTRsetdblattrelement(m, b"RHS", int(np.flatnonzero(lp.sense == b"<")[0]), lp.b[0]) == 0
        optimize(m)
        logs["warm"].clear()
        every_coefficient(m, lp, None, None)
        optimize(m)
        warm, cold = logs["warm"], fresh_log()
        assert warm == cold and banners(warm) == 0
    finally:
        for model in (m, cp):
            if model:
                lib.ZTRsetlogcallbackfunc(model, LOGCB(0), None)
                lib.ZTRfreemodel(model)


def test_resolve_log_goes_out_while_the_run_goes_on(env):
    """A re-solve's lines reach the log and the MESSAGE callback as they are
    written, not when the run has ended: the callback sees the run's opening
    lines before the simplex reports its last progress."""
    lp = Lp(13, n=120, m=90)
    m = lp.model(env)
    events = []

    @CBFUNC
    def cb(model, cbdata, where, usrdata):
        if where == CB_MESSAGE:
            text = C.c_char_p()
            assert lib.ZTRcbget(cbdata, where, CB_MSG_STRING, C.byref(text)) == 0
            events.append(("line", text.value.decode()))
        elif where == CB_SIMPLEX:
            events.append(("simplex", None))
        return 0

    try:
        assert lib.ZTRoptimize(m) == 0
        assert lib.ZTRsetcallbackfunc(m, cb, None) == 0
        assert set_param(lib.ZTRgetenv(m), "OutputFlag", 1) == 0
        # Every cost turned around: a long way from the last basis.
        assert lib.ZTRsetdblattrlist(m, b"Obj", lp.n, ints(range(lp.n)), dbls((-lp.c).tolist())) == 0
        optimize(m)
        kinds = [k for k, _ in events]
        assert get_dbl(m, "IterCount")[1] > 5 and "simplex" in kinds
        opening = next(k for k, (kind, text) in enumerate(events)
                       if kind == "line" and text.startswith("Solving LP with useful basis"))
        assert opening < len(kinds) - 1 - kinds[::-1].index("simplex")
    finally:
        lib.ZTRsetcallbackfunc(m, CBFUNC(), None)
        lib.ZTRfreemodel(m)


def add_square(m, lp):
    assert lib.ZTRaddqpterms(m, 1, ints([0]), ints([0]), dbls([1.0])) == 0


def add_sos(m, lp):
    assert lib.ZTRaddsos(m, 1, 3, ints([1]), ints([0]), ints([0, 1, 2]), dbls([1.0, 2.0, 3.0])) == 0


def add_objective(m, lp):
    # A second objective of lower priority.
    assert lib.ZTRsetobjectiven(m, 1, 0, 1.0, 0.0, 0.0, None, 0.0, 2, ints([0, 1]), dbls([1.0, 1.0])) == 0


@pytest.mark.parametrize("change", [add_square, add_sos, add_objective], ids=["quadratic", "SOS", "objectives"])
def test_changes_beyond_the_linear_model_give_a_fresh_solve(env, change):
    lp = Lp(11)
    m = lp.model(env)
    cp = None
    try:
        assert lib.ZTRoptimize(m) == 0
        change(m, lp)
        optimize(m)
        cp = cold_copy(m)
        for name in ("Status", "IterCount", "ObjVal"):
            get = get_int if name == "Status" else get_dbl
            assert get(m, name) == get(cp, name), name
        assert get_dbl_list(m, "X", range(lp.n)) == get_dbl_list(cp, "X", range(lp.n))
    finally:
        lib.ZTRfreemodel(m)
        if cp:
            lib.ZTRfreemodel(cp)


def test_ranges_and_basis_solves_between_resolves(env):
    """Sensitivity ranges and basis solves read from the kept engine state
    leave it fit for the next re-solve, and after that re-solve they are
    those of a fresh solve."""
    lp = Lp(12)
    m = lp.model(env)
    cp = None
    left, right = (C.c_double * lp.m)(), (C.c_double * lp.m)()
    ranges = [("SAObjLow", lp.n), ("SAObjUp", lp.n), ("SARHSLow", lp.m), ("SARHSUp", lp.m)]
    try:
        assert lib.ZTRoptimize(m) == 0
        first = solution(m, lp.n, lp.m)
        for name, k in ranges:
            assert get_dbl_list(m, name, range(k))[0] == 0
        assert lib.ZTRsingularvectors(m, left, right) == 0
        change_rhs(m, lp, first["X"], first["Slack"])
        optimize(m)
        again = solution(m, lp.n, lp.m)
        cp = cold_copy(m)
        cold = solution(cp, lp.n, lp.m)
        assert_same(again, cold)
        assert again["IterCount"] < cold["IterCount"]
        assert_matches_scipy(again, lp)
        for name, k in ranges:
            assert_list_as_cold(m, cp, name, k)
    finally:
        lib.ZTRfreemodel(m)
        if cp:
            lib.ZTRfreemodel(cp)


def basis_head(m, rows):
    head = (C.c_int * rows)()
    assert lib.ZTRgetBasisHead(m, head) == 0
    return list(head)


def singular_vectors(m, rows):
    left, right = (C.c_double * rows)(), (C.c_double * rows)()
    assert lib.ZTRsingularvectors(m, left, right) == 0
    return np.array(left), np.array(right)


@pytest.mark.parametrize("seed", [1, 3, 4])
def test_basis_head_after_a_resolve_is_that_of_a_fresh_solve(env, seed):
    """The head and the singular vectors (by head position) depend on the
    basis only, not on the pivots that led to it: after a re-solve they are
    those of a fresh solve, and they belong to the basis matrix NumPy sees."""
    lp = Lp(seed)
    m = lp.model(env)
    cp = None
    try:
        assert lib.ZTRoptimize(m) == 0
        first = solution(m, lp.n, lp.m)
        change_rhs(m, lp, first["X"], first["Slack"])
        optimize(m)
        again = solution(m, lp.n, lp.m)
        cp = cold_copy(m)
        cold = solution(cp, lp.n, lp.m)
        assert_same(again, cold)
        assert again["IterCount"] < cold["IterCount"]
        head = basis_head(m, lp.m)
        assert head == basis_head(cp, lp.m)
        left, right = singular_vectors(m, lp.m)
        cold_left, cold_right = singular_vectors(cp, lp.m)
        np.testing.assert_allclose(left, cold_left, atol=1e-9)
        np.testing.assert_allclose(right, cold_right, atol=1e-9)
        # B v = s u for the smallest singular value s of B.
        full = np.hstack([lp.a, np.eye(lp.m)])
        b = full[:, head]
        s = np.linalg.svd(b, compute_uv=False)[-1]
        np.testing.assert_allclose(b @ right, s * left, atol=1e-9)
    finally:
        lib.ZTRfreemodel(m)
        if cp:
            lib.ZTRfreemodel(cp)


def make_infeasible(m, lp):
    i = int(np.flatnonzero(lp.sense == b"<")[0])
    assert lib.ZTRsetdblattrelement(m, b"RHS", i, -1.0) == 0


def make_unbounded(m, lp):
    # Column 0 leaves every row and loses its upper bound at a negative cost.
    for i in np.flatnonzero(lp.a[:, 0]):
        assert lib.ZTRchgcoeffs(m, 1, ints([int(i)]), ints([0]), dbls([0.0])) == 0
    assert lib.ZTRsetdblattrelement(m, b"UB", 0, 1e100) == 0
    assert lib.ZTRsetdblattrelement(m, b"Obj", 0, -1.0) == 0


def make_integer_with_limit(m, lp):
    x = solution(m, lp.n, lp.m)["X"]
    for j in np.flatnonzero(np.abs(x - np.round(x)) > 1e-3):
        assert lib.ZTRsetcharattrelement(m, b"VType", int(j), b"I") == 0
    assert set_param(lib.ZTRgetenv(m), "SolutionLimit", 1) == 0


# change, InfUnbdInfo, expected status
VERDICTS = [
    (make_infeasible, 0, INFEASIBLE),
    (make_infeasible, 1, INFEASIBLE),
    (make_unbounded, 0, INF_OR_UNBD),
    (make_unbounded, 1, UNBOUNDED),
    (make_integer_with_limit, 0, SOLUTION_LIMIT),
]


@pytest.mark.parametrize("change,info,status", VERDICTS,
                         ids=["infeasible", "infeasible+rays", "unbounded", "unbounded+rays", "MIP limit"])
def test_verdict_counts_and_rays_after_a_resolve_are_those_of_a_fresh_solve(env, change, info, status):
    """A re-solve that cannot end where the last basis leads is redone from
    scratch: its status, counts and rays are exactly a fresh solve's, and
    the discarded attempt leaves no trace in them. A MIP is searched once."""
    lp = Lp(5, n=60, m=45)
    m = lp.model(env)
    cp = None
    try:
        assert set_param(lib.ZTRgetenv(m), "InfUnbdInfo", info) == 0
        assert lib.ZTRoptimize(m) == 0
        change(m, lp)
        optimize(m)
        cp = cold_copy(m)
        assert get_int(m, "Status") == get_int(cp, "Status") == (0, status)
        for name in ("IterCount", "BarIterCount", "NodeCount"):
            assert get_dbl(m, name) == get_dbl(cp, name), name
        farkas = [get_dbl_list(mm, "FarkasDual", range(lp.m)) for mm in (m, cp)]
        rays = [get_dbl_list(mm, "UnbdRay", range(lp.n)) for mm in (m, cp)]
        assert farkas[0][0] == farkas[1][0] and rays[0][0] == rays[1][0]
        if info and status == INFEASIBLE:
            assert farkas[0][0] == 0
            np.testing.assert_allclose(farkas[0][1], farkas[1][1], atol=1e-9)
            assert get_dbl(m, "FarkasProof")[1] == pytest.approx(get_dbl(cp, "FarkasProof")[1])
        if info and status == UNBOUNDED:
            assert rays[0][0] == 0
            d = np.array(rays[0][1])
            np.testing.assert_allclose(d, rays[1][1], atol=1e-9)
            # Every other column is boxed, so only column 0 (cost -1) may move.
            np.testing.assert_allclose(d[1:], 0.0, atol=1e-12)
            assert d[0] > 0
    finally:
        lib.ZTRfreemodel(m)
        if cp:
            lib.ZTRfreemodel(cp)


# ---- the kept engine state across stops, threads and other model operations -------

INTERRUPTED = 11
lib.ZTRinterrupt.argtypes = []
lib.ZTRinterrupt.restype = None
lib.ZTRclearinterrupt.argtypes = []
lib.ZTRclearinterrupt.restype = None


def turn_costs_around(m, lp):
    """Every cost changes sign: the re-solve has a long way to go."""
    lp.c = -lp.c
    assert lib.ZTRsetdblattrlist(m, b"Obj", lp.n, ints(range(lp.n)), dbls(lp.c.tolist())) == 0
    assert lib.ZTRupdatemodel(m) == 0


def assert_fresh_and_right(m, lp):
    cp = cold_copy(m)
    try:
        again = solution(m, lp.n, lp.m)
        assert_same(again, solution(cp, lp.n, lp.m))
        assert_matches_scipy(again, lp)
    finally:
        lib.ZTRfreemodel(cp)


@pytest.mark.parametrize("how", ["terminate", "interrupt flag"])
def test_resolve_stopped_midway_goes_on_later(env, how):
    """A re-solve stopped at its first simplex report (by ZTRterminate, or by
    the flag Ctrl-C sets) ends INTERRUPTED; the next solve, from wherever the
    stopped one left the engine, ends at the optimum a fresh solve finds."""
    lp = Lp(13, n=120, m=90)
    m = lp.model(env)

    @CBFUNC
    def cb(model, cbdata, where, usrdata):
        if where == CB_SIMPLEX:
            if how == "terminate":
                lib.ZTRterminate(model)
            else:
                lib.ZTRinterrupt()
        return 0

    try:
        assert lib.ZTRoptimize(m) == 0
        turn_costs_around(m, lp)
        assert lib.ZTRsetcallbackfunc(m, cb, None) == 0
        assert lib.ZTRoptimize(m) == 0
        assert get_int(m, "Status") == (0, INTERRUPTED)
        lib.ZTRclearinterrupt()
        assert lib.ZTRsetcallbackfunc(m, CBFUNC(), None) == 0
        assert lib.ZTRoptimize(m) == 0
        assert_fresh_and_right(m, lp)
    finally:
        lib.ZTRclearinterrupt()
        lib.ZTRfreemodel(m)


def test_background_resolve_terminated_then_freed(env):
    """A background re-solve stopped from outside leaves the model fit for
    the next solve; a model freed while its background re-solve runs stops
    and waits for it (the sanitized build sees any use of freed state)."""
    import threading

    lp = Lp(13, n=120, m=90)
    m = lp.model(env)
    entered = threading.Event()

    @CBFUNC
    def cb(model, cbdata, where, usrdata):
        if where == CB_SIMPLEX:
            entered.set()
        return 0

    freed = False
    try:
        assert lib.ZTRoptimize(m) == 0
        turn_costs_around(m, lp)
        assert lib.ZTRsetcallbackfunc(m, cb, None) == 0
        assert lib.ZTRoptimizeasync(m) == 0
        assert entered.wait(10)
        lib.ZTRterminate(m)
        assert lib.ZTRsync(m) == 0
        assert get_int(m, "Status")[1] in (INTERRUPTED, OPTIMAL)
        assert lib.ZTRsetcallbackfunc(m, CBFUNC(), None) == 0
        assert lib.ZTRoptimize(m) == 0
        assert_fresh_and_right(m, lp)
        entered.clear()
        assert lib.ZTRsetcallbackfunc(m, cb, None) == 0
        turn_costs_around(m, lp)
        assert lib.ZTRoptimizeasync(m) == 0
        assert entered.wait(10)
        freed = True
        assert lib.ZTRfreemodel(m) == 0
    finally:
        if not freed:
            lib.ZTRfreemodel(m)


def read_numbers(path):
    """The numbers of a solution or basis file, by line, and its words."""
    words, numbers = [], []
    for line in path.read_text().splitlines():
        for w in line.split():
            try:
                numbers.append(float(w))
            except ValueError:
                words.append(w)
    return words, np.array(numbers)


def test_files_copies_and_derived_models_after_a_resolve(env, tmp_path):
    """Whatever is read or made from a model after a re-solve (solution and
    basis files, copies, derived models, tuning, an IIS) is what the same
    operation gives on a fresh copy solved from scratch."""
    from solver.derived.test_solver_derived import DERIVE

    lp = Lp(14)
    m = lp.model(env)
    cp = None
    made = []
    try:
        assert lib.ZTRoptimize(m) == 0
        first = solution(m, lp.n, lp.m)
        change_rhs(m, lp, first["X"], first["Slack"])
        optimize(m)
        cp = cold_copy(m)
        assert get_dbl(m, "IterCount")[1] < get_dbl(cp, "IterCount")[1]
        for ext in ("sol", "bas"):
            ours, fresh = tmp_path / ("warm." + ext), tmp_path / ("cold." + ext)
            assert lib.ZTRwrite(m, str(ours).encode()) == 0
            assert lib.ZTRwrite(cp, str(fresh).encode()) == 0
            (w1, n1), (w2, n2) = read_numbers(ours), read_numbers(fresh)
            assert w1 == w2
            np.testing.assert_allclose(n1, n2, atol=1e-7)
        for name in DERIVE[:3]:  # relaxed, fixed, presolved
            pair = []
            for src in (m, cp):
                d = C.c_void_p()
                assert getattr(lib, name)(src, C.byref(d)) == 0 and d
                made.append(d)
                assert lib.ZTRoptimize(d) == 0
                pair.append((get_int(d, "Status")[1], get_dbl(d, "ObjVal")[1]))
            assert pair[0][0] == pair[1][0] == OPTIMAL
            assert pair[0][1] == pytest.approx(pair[1][1], abs=1e-9), name
        # A copy of the re-solved model is a model of its own.
        twin = C.c_void_p()
        assert lib.ZTRcopymodeltoenv(m, None, C.byref(twin)) == 0
        made.append(twin)
        turn_costs_around(twin, Lp(14))
        assert lib.ZTRoptimize(twin) == 0
        assert lib.ZTRoptimize(m) == 0
        assert_fresh_and_right(m, lp)
        # Tuning between re-solves, then an infeasible change and its IIS.
        assert set_param(lib.ZTRgetenv(m), "TuneResults", 1) == 0
        assert lib.ZTRtunemodel(m) == 0
        i = int(np.flatnonzero(lp.sense == b"<")[0])
        for model in (m, cp):
            assert lib.ZTRsetdblattrelement(model, b"RHS", i, -1.0) == 0
            optimize(model)
            assert get_int(model, "Status")[1] == INFEASIBLE
            assert lib.ZTRcomputeIIS(model) == 0
        iis = [(C.c_int * lp.m)() for _ in range(2)]
        for model, out in zip((m, cp), iis):
            assert lib.ZTRgetintattrlist(model, b"IISConstr", lp.m, ints(range(lp.m)), out) == 0
        assert list(iis[0]) == list(iis[1]) and iis[0][i] == 1
    finally:
        for model in made + [m, cp]:
            if model:
                lib.ZTRfreemodel(model)


@pytest.mark.parametrize("seed", [1, 4, 6])
def test_change_that_makes_the_last_basis_singular(env, seed):
    """Two basic columns made equal: the last basis matrix is singular. The
    re-solve still ends at SciPy's optimum, as a fresh solve does."""
    lp = Lp(seed)
    m = lp.model(env)
    cp = None
    try:
        assert lib.ZTRoptimize(m) == 0
        first = solution(m, lp.n, lp.m)
        j1, j2 = [j for j in range(lp.n) if first["VBasis"][j] == 0][:2]
        rows = np.flatnonzero(lp.a[:, j2] != lp.a[:, j1])
        lp.a[:, j2] = lp.a[:, j1]
        assert lib.ZTRchgcoeffs(m, len(rows), ints(rows.tolist()), ints([j2] * len(rows)),
                                dbls(lp.a[rows, j2].tolist())) == 0
        optimize(m)
        again = solution(m, lp.n, lp.m)
        cp = cold_copy(m)
        cold = solution(cp, lp.n, lp.m)
        assert again["Status"] == cold["Status"] == OPTIMAL
        assert again["IterCount"] < cold["IterCount"]
        obj, _, _ = lp.scipy_solve()
        assert again["ObjVal"] == pytest.approx(obj, abs=1e-7)
        assert cold["ObjVal"] == pytest.approx(obj, abs=1e-7)
        x = again["X"]
        assert np.all(x >= lp.lb - 1e-7) and np.all(x <= lp.ub + 1e-7)
        np.testing.assert_allclose(lp.b - lp.a @ x, again["Slack"], atol=1e-7)
        assert np.all(np.where(lp.sense == b"<", again["Slack"], -again["Slack"]) >= -1e-7)
    finally:
        lib.ZTRfreemodel(m)
        if cp:
            lib.ZTRfreemodel(cp)


# Re-solves from the last basis and (deleted row, flipped sense) fresh ones.
CUTOFF_CHANGES = [c for c in CHANGES if c[0] in ("bound", "cost", "objective constant", "rhs", "added column",
                                                 "deleted row", "objective sense")]


@pytest.mark.parametrize("beaten", [True, False], ids=["beaten", "not beaten"])
@pytest.mark.parametrize("maximize", [False, True], ids=["min", "max"])
@pytest.mark.parametrize("name,change,warm", CUTOFF_CHANGES, ids=[c[0] for c in CUTOFF_CHANGES])
def test_cutoff_after_a_change(env, name, change, warm, maximize, beaten):
    """A cutoff the optimum of the changed model (SciPy's) cannot beat gives
    CUTOFF and no solution, on a re-solve as on a fresh solve; one it beats
    leaves the optimum."""
    lp = Lp(2)
    m = lp.model(env)
    cp = None
    try:
        if maximize:
            lp.maximize = True
            assert lib.ZTRsetintattr(m, b"ModelSense", -1) == 0
            assert lib.ZTRupdatemodel(m) == 0
        assert lib.ZTRoptimize(m) == 0
        first = solution(m, lp.n, lp.m)
        change(m, lp, first["X"], first["Slack"])
        obj, _, _ = lp.scipy_solve()
        better = 1.0 if lp.maximize else -1.0
        assert set_param(lib.ZTRgetenv(m), "Cutoff", obj + better * (-0.5 if beaten else 0.5)) == 0
        optimize(m)
        cp = cold_copy(m)
        for model in (m, cp):
            assert get_int(model, "Status") == (0, OPTIMAL if beaten else CUTOFF)
            assert get_int(model, "SolCount") == (0, 1 if beaten else 0)
        if beaten:
            assert get_dbl(m, "ObjVal")[1] == pytest.approx(obj, abs=1e-7)
    finally:
        lib.ZTRfreemodel(m)
        if cp:
            lib.ZTRfreemodel(cp)


SA_NAMES = ["SAObjLow", "SAObjUp", "SARHSLow", "SARHSUp", "SALBLow", "SALBUp", "SAUBLow", "SAUBUp"]
WARM_CHANGES = [c for c in CHANGES if c[2]]


@pytest.mark.parametrize("name,change,warm", WARM_CHANGES, ids=[c[0] for c in WARM_CHANGES])
def test_every_range_after_each_kind_of_change(env, name, change, warm):
    """All sensitivity ranges read from the engine state that a re-solve
    changed in place (rows and columns added included) are a fresh solve's."""
    lp = Lp(1)
    m = lp.model(env)
    cp = None
    try:
        assert lib.ZTRoptimize(m) == 0
        first = solution(m, lp.n, lp.m)
        change(m, lp, first["X"], first["Slack"])
        optimize(m)
        cp = cold_copy(m)
        assert get_dbl(m, "IterCount")[1] < get_dbl(cp, "IterCount")[1]
        for attr in SA_NAMES:
            k = lp.m if "RHS" in attr else lp.n
            assert_list_as_cold(m, cp, attr, k)
    finally:
        lib.ZTRfreemodel(m)
        if cp:
            lib.ZTRfreemodel(cp)


@pytest.mark.parametrize("minrelax", [0, 1])
def test_feasibility_relaxation_after_a_resolve(env, minrelax):
    """A feasibility relaxation of a model whose engine state is kept (and
    its solve, which with minrelax runs two solves, the second from the
    first's basis) gives what it gives on a fresh copy."""
    lp = Lp(15)
    m = lp.model(env)
    cp = None
    lib.ZTRfeasrelax.argtypes = [C.c_void_p, C.c_int, C.c_int] + [C.POINTER(C.c_double)] * 4
    try:
        assert lib.ZTRoptimize(m) == 0
        i = int(np.flatnonzero(lp.sense == b"<")[0])
        assert lib.ZTRsetdblattrelement(m, b"RHS", i, -1.0) == 0
        optimize(m)
        assert get_int(m, "Status")[1] == INFEASIBLE
        cp = cold_copy(m)
        out = []
        for model in (m, cp):
            feasobj = C.c_double()
            assert lib.ZTRfeasrelax(model, 0, minrelax, None, None, dbls([1.0] * lp.m), C.byref(feasobj)) == 0
            assert lib.ZTRoptimize(model) == 0
            out.append((get_int(model, "Status")[1], feasobj.value, get_dbl(model, "ObjVal")[1]))
        assert out[0][0] == out[1][0] == OPTIMAL
        np.testing.assert_allclose(out[0][1:], out[1][1:], atol=1e-7)
        if minrelax:
            # Row i needs a*x <= -1 with a, x >= 0: the least violation is 1.
            assert out[0][1] == pytest.approx(1.0, abs=1e-7)
    finally:
        lib.ZTRfreemodel(m)
        if cp:
            lib.ZTRfreemodel(cp)
