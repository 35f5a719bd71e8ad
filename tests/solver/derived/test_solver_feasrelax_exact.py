"""Feasibility relaxations checked against relaxations written by hand:
the count of violations (relaxation objective 2) gives no violation for
free, and with minrelax the original objective over the points of minimal
relaxation is the one found by enumerating which bounds and rows are
broken (each case solved by SciPy's milp), by SciPy's milp of the
linear relaxation, or (sum of squares) by enumerating the assignments of
the integer columns, each one's continuous penalty problem solved by
pyscipopt; seeded sweeps of small random models run them, each kind with
and without minrelax. The models' cases run with the log on as well (the
`log` fixture), the relaxation's minimum being found with the interpreter
lock held."""

import itertools
import math

import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, milp

from ruzadeze import Env
from ruzadeze import read as read_model
from ruzadeze._model import Model
from ruzadeze._ztr import ZTR
from support.engines import needs_nl_engine
from support.logs import both_logs

pytestmark = needs_nl_engine

INF = float("inf")


# ---- the model description and its references --------------------------------------------
#
# A model: bounds lb, ub and types of x; rows lo <= A x <= hi; cost c
# (minimised); rpen[i] the penalty of row i (None: not relaxed); bpen[j] the
# penalty of both bounds of x_j (None: not relaxed). A binary column ("B")
# takes 0 or 1 within its bounds, relaxed or not.


def integral(t):
    return 1 if t in ("I", "B") else 0


def column_box(md, j, dropped):
    """The range x_j takes: its bounds, infinite where dropped, within
    [0, 1] for a binary."""
    lb, ub = (-INF, INF) if dropped else (md["lb"][j], md["ub"][j])
    if md["vtype"][j] == "B":
        lb, ub = max(lb, 0.0), min(ub, 1.0)
    return lb, ub


def scipy_min(md, dropped_rows=(), dropped_bounds=(), extra=None):
    """('optimal', value), ('infeasible',) or ('unbounded',) of min c.x
    with the rows and bounds named dropped."""
    n = len(md["c"])
    lb = np.array([column_box(md, j, j in dropped_bounds)[0] for j in range(n)])
    ub = np.array([column_box(md, j, j in dropped_bounds)[1] for j in range(n)])
    keep = [i for i in range(len(md["A"])) if i not in dropped_rows]
    cons = []
    if keep:
        cons.append(LinearConstraint(np.array([md["A"][i] for i in keep], dtype=float),
                                     [md["lo"][i] for i in keep], [md["hi"][i] for i in keep]))
    if extra:
        cons.extend(extra)
    integrality = np.array([integral(t) for t in md["vtype"]])
    r = milp(np.array(md["c"], dtype=float), constraints=cons, bounds=Bounds(lb, ub), integrality=integrality)
    if r.status == 0:
        return ("optimal", r.fun)
    if r.status == 3:
        return ("unbounded",)
    if r.status == 2:
        return ("infeasible",)
    # Neither proven: a feasible model without an optimum is unbounded.
    return ("unbounded",) if feasible(md, dropped_rows, dropped_bounds, extra) else ("infeasible",)


def feasible(md, dropped_rows, dropped_bounds, extra):
    zero = dict(md, c=[0.0] * len(md["c"]))
    return scipy_min(zero, dropped_rows, dropped_bounds, extra)[0] == "optimal"


def items(md):
    """The relaxable items: ('row', i, penalty) and ('bound', j, penalty)."""
    out = [("row", i, p) for i, p in enumerate(md["rpen"]) if p is not None]
    out += [("bound", j, p) for j, p in enumerate(md["bpen"]) if p is not None]
    return out


def count_reference(md):
    """Minimal count of broken items (weighted by their penalties) and the
    minimum of c.x over the ways to break that few, by enumeration. A
    broken bound counts once per side it breaks: each side is one item."""
    its = items(md)
    best, phase2 = None, None
    subsets = []
    for k in range(len(its) + 1):
        for sub in itertools.combinations(range(len(its)), k):
            rows = {its[s][1] for s in sub if its[s][0] == "row"}
            bnds = {its[s][1] for s in sub if its[s][0] == "bound"}
            if not feasible(md, rows, bnds, None):
                continue
            subsets.append((sum(its[s][2] for s in sub), rows, bnds))
    if not subsets:
        return None, None
    best = min(w for w, _, _ in subsets)
    for w, rows, bnds in subsets:
        if w > best + 1e-9:
            continue
        got = scipy_min(md, rows, bnds)
        if got[0] == "unbounded":
            return best, ("unbounded",)
        if got[0] == "optimal" and (phase2 is None or got[1] < phase2[1]):
            phase2 = got
    return best, phase2


def relaxation_matrix(md):
    """The relaxation written out (rows and bounds with violation columns
    after the columns of x): matrix, row ends, column bounds, integrality
    and each column's penalty."""
    n, m = len(md["c"]), len(md["A"])
    cols = []   # (kind, index, sign, penalty): violation columns
    for i, p in enumerate(md["rpen"]):
        if p is not None:
            cols += [("row", i, 1.0, p), ("row", i, -1.0, p)]
    for j, p in enumerate(md["bpen"]):
        if p is not None:
            cols += [("lb", j, 1.0, p), ("ub", j, -1.0, p)]
    nv = n + len(cols)
    A = np.zeros((m, nv))
    A[:, :n] = np.array(md["A"], dtype=float)
    rows_lo, rows_hi = list(md["lo"]), list(md["hi"])
    brows = []
    for k, (kind, idx, sg, _) in enumerate(cols):
        if kind == "row":
            A[idx, n + k] = sg
        else:
            r = np.zeros(nv)
            r[idx], r[n + k] = 1.0, sg
            brows.append((r, md["lb"][idx], INF) if kind == "lb" else (r, -INF, md["ub"][idx]))
    M = np.vstack([A] + [r for r, _, _ in brows]) if brows else A
    lo = rows_lo + [a for _, a, _ in brows]
    hi = rows_hi + [b for _, _, b in brows]
    lbs = [column_box(md, j, md["bpen"][j] is not None)[0] for j in range(n)] + [0.0] * len(cols)
    ubs = [column_box(md, j, md["bpen"][j] is not None)[1] for j in range(n)] + [INF] * len(cols)
    integ = [integral(t) for t in md["vtype"]] + [0] * len(cols)
    pen = np.array([0.0] * n + [p for *_, p in cols])
    return M, lo, hi, lbs, ubs, integ, pen


def linear_reference(md):
    """Minimal sum of penalty times violation and the minimum of c.x over
    its points, by milp of the relaxation written out."""
    M, lo, hi, lbs, ubs, integ, pen = relaxation_matrix(md)
    cons = [LinearConstraint(M, lo, hi)]
    r = milp(pen, constraints=cons, bounds=Bounds(lbs, ubs), integrality=integ)
    if r.status != 0:
        return None, None
    best = r.fun
    cost = np.array(list(md["c"]) + [0.0] * (len(pen) - len(md["c"])), dtype=float)
    cons2 = cons + [LinearConstraint(pen[None, :], -INF, best + 1e-6 * max(1.0, abs(best)))]
    r2 = milp(cost, constraints=cons2, bounds=Bounds(lbs, ubs), integrality=integ)
    if r2.status == 0:
        return best, ("optimal", r2.fun)
    return best, ("unbounded",)


def build(md, engine=None, log=False):
    m = Model()
    if not log:
        m.setParam("OutputFlag", 0)
    if engine is not None:
        m.setParam("NonlinearEngine", engine)
    # A solve that runs without end fails the test at the node limit
    # instead of hanging it, on any machine: these take at most about 80.
    m.setParam("NodeLimit", 5000)
    xs = [m.addVar(lb=md["lb"][j], ub=md["ub"][j], vtype=md["vtype"][j]) for j in range(len(md["c"]))]
    cs = []
    for row, lo, hi in zip(md["A"], md["lo"], md["hi"]):
        e = sum(float(a) * x for a, x in zip(row, xs) if a)
        cs.append(m.addConstr(e >= lo) if hi == INF else m.addConstr(e <= hi) if lo == -INF else
                  m.addConstr(e == lo))
    m.setObjective(sum(float(a) * x for a, x in zip(md["c"], xs)))
    return m, xs, cs


def relax(md, kind, minrelax, engine=None, log=False):
    m, xs, cs = build(md, engine, log)
    rv = [j for j, p in enumerate(md["bpen"]) if p is not None]
    rc = [i for i, p in enumerate(md["rpen"]) if p is not None]
    value = m.feasRelax(kind, minrelax, [xs[j] for j in rv] or None, [md["bpen"][j] for j in rv] or None,
                        [md["bpen"][j] for j in rv] or None, [cs[i] for i in rc] or None,
                        [md["rpen"][i] for i in rc] or None)
    return m, value


# ---- the issue's models ------------------------------------------------------------------


# x + y >= 10 with x, y in [0, 4] (integer): breaking the row once or a
# bound once suffices; every relaxable item has penalty 1.
ISSUE = dict(c=[1.0, 1.0], lb=[0, 0], ub=[4, 4], vtype=["I", "I"], A=[[1, 1]], lo=[10], hi=[INF], rpen=[1.0],
             bpen=[1.0, 1.0])
# Two rows that each need breaking: x >= 3 and x <= 1 and y >= 5, y in [0, 2].
TWO = dict(c=[1.0, -1.0], lb=[0, 0], ub=[10, 2], vtype=["C", "C"], A=[[1, 0], [1, 0], [0, 1]], lo=[3, -INF, 5],
           hi=[INF, 1, INF], rpen=[1.0, 1.0, 1.0], bpen=[None, None])
# x >= 3 and x <= 1: breaking the second frees x upwards, where min -x is
# unbounded.
OPEN = dict(c=[-1.0], lb=[0], ub=[INF], vtype=["C"], A=[[1], [1]], lo=[3, -INF], hi=[INF, 1], rpen=[1.0, 1.0],
            bpen=[None])
# Violations below 1: x >= 3.5 against x <= 3, y + x >= 0.25 against y <= 0.
SMALL = dict(c=[1.0, 1.0], lb=[0, -INF], ub=[3, 0], vtype=["C", "C"], A=[[1, 0], [1, 1]], lo=[3.5, 3.25],
             hi=[INF, INF], rpen=[1.0, 1.0], bpen=[1.0, 1.0])


# An integer column whose relaxed bounds are dropped: the count's binaries
# say nothing to the LP relaxation of the second phase, which stays
# unbounded until they are fixed (the integer column was split without end).
OPEN_INTEGER = dict(c=[0.0, 2.0, 0.0], lb=[1, 1, 0], ub=[3, 1, 1], vtype=["I", "C", "C"],
                    A=[[-1, 2, -1], [-1, 1, 2], [-1, -1, 2]], lo=[-3.5, 4.5, -5.75], hi=[-3.5, 4.5, -5.75],
                    rpen=[3.0, 3.0, 2.0], bpen=[2.0, 2.0, 2.0])


def check_phase_two(m, phase2):
    """The relaxed model, solved, against its reference: no optimum where
    the second phase is unbounded, else its optimum."""
    if phase2[0] == "unbounded":
        assert m.Status in (ZTR.UNBOUNDED, ZTR.INF_OR_UNBD)
    else:
        assert m.Status == ZTR.OPTIMAL
        assert m.ObjVal == pytest.approx(phase2[1], abs=1e-5)


@both_logs
@pytest.mark.parametrize("md", [ISSUE, TWO, OPEN, SMALL, OPEN_INTEGER],
                         ids=["one", "two", "open", "small", "open-integer"])
def test_count_is_whole_and_phase_two_is_right(md, log):
    best, phase2 = count_reference(md)
    # Without minrelax the count is the relaxed model's optimum.
    m, _ = relax(md, 2, False, log=log)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(best, abs=1e-6)   # 7.8e-7 for ISSUE before
    m.dispose()
    m, value = relax(md, 2, True, log=log)
    assert value == pytest.approx(best, abs=1e-6)       # 3e-6 for TWO before
    m.optimize()
    check_phase_two(m, phase2)   # 5e6 for OPEN before
    m.dispose()


# Counts over integer columns whose relaxed bounds are dropped. The first two
# were answered UNBOUNDED (the engine took a ray of its relaxation, which
# breaks an indicator, for one of the model; -8 and 3 are the optima); the
# third's first phase ran to its limit (a row 2 x0 - 2 x2 = 3 with its
# violations off has points of its relaxation at any distance but no
# integer ones).
COUNT_OVER_FREE_INTEGERS = [
    dict(c=[-1.0, -2.0, -2.0], lb=[1.0, 1.0, 1.0], ub=[4.0, 1.0, 1.0], vtype=["I", "I", "I"],
         A=[[2.0, 0.0, -2.0], [2.0, -1.0, 0.0]], lo=[2.25, -1.75], hi=[INF, -1.75], rpen=[None, 3.0],
         bpen=[2.0, 1.0, 1.0]),
    dict(c=[-1.0, -1.0, 2.0], lb=[-2.0, 0.0, 0.0], ub=[0.0, 0.0, 3.0], vtype=["I", "I", "I"],
         A=[[0.0, -1.0, 0.0], [-1.0, -1.0, 1.0], [0.0, 1.0, 2.0]], lo=[-4.5, 3.25, -INF], hi=[INF, 3.25, -2.75],
         rpen=[3.0, 3.0, None], bpen=[2.0, 1.0, 2.0]),
    dict(c=[2.0, 1.0, 1.0], lb=[1.0, 1.0, 0.0], ub=[4.0, 1.0, 2.0], vtype=["I", "C", "I"],
         A=[[1.0, 1.0, 2.0], [2.0, -2.0, -2.0], [2.0, 0.0, -1.0]], lo=[-INF, 1.0, -3.5], hi=[-0.5, 1.0, -3.5],
         rpen=[1.0, 3.0, 1.0], bpen=[1.0, None, 1.0]),
]


@both_logs
@pytest.mark.parametrize("md", COUNT_OVER_FREE_INTEGERS, ids=["ray-8", "ray3", "endless-split"])
def test_count_over_free_integer_columns(md, log):
    best, phase2 = count_reference(md)
    m, value = relax(md, 2, True, log=log)
    assert value == pytest.approx(best, abs=1e-6)
    m.optimize()
    check_phase_two(m, phase2)
    m.dispose()


# Rows of integer columns relaxed (bounds kept): a violation needs at most
# what the row's activity range over the bounds allows, and the count's
# violation columns were left without a bound, which sent the relaxation to
# the nonlinear engine's checks of boxed columns (2.3 s at load 10, past
# its 30 s limit at load 60). The last model has a column without a bound in
# its first row: that row's violation below has no finite need.
BOUNDED_ROWS = [
    dict(c=[1.0, 1.0, 1.0], lb=[0, 0, 0], ub=[3, 3, 3], vtype=["I", "I", "I"],
         A=[[1, 2, -1], [1, -1, 1], [2, 0, 1]], lo=[7.5, 0.5, -INF], hi=[INF, 0.5, 1.25], rpen=[1.0, 2.0, 1.0],
         bpen=[None, None, None]),
    dict(c=[-1.0, 2.0, 0.0], lb=[-2, 0, 1], ub=[1, 2, 4], vtype=["I", "I", "C"],
         A=[[3, -1, 0], [1, 1, 1], [0, 2, -1]], lo=[4.5, -INF, -0.5], hi=[INF, 2.25, -0.5], rpen=[2.0, 1.0, 3.0],
         bpen=[None, None, None]),
    dict(c=[1.0, -1.0, -1.0], lb=[0, 0, -INF], ub=[2, 2, 5], vtype=["I", "I", "I"],
         A=[[1, 1, 1], [1, -2, 0], [0, 1, 1]], lo=[9.5, -INF, -INF], hi=[INF, -3.5, 1.5], rpen=[1.0, 1.0, 2.0],
         bpen=[None, None, None]),
]


def row_needs(md, i):
    """The largest violation below and above row i that a point within the
    column bounds can need (inf where the range has no finite end)."""
    lo_act = sum(a * (md["lb"][j] if a > 0 else md["ub"][j]) for j, a in enumerate(md["A"][i]) if a)
    hi_act = sum(a * (md["ub"][j] if a > 0 else md["lb"][j]) for j, a in enumerate(md["A"][i]) if a)
    return md["lo"][i] - lo_act, hi_act - md["hi"][i]


@pytest.mark.parametrize("md", BOUNDED_ROWS, ids=["three-rows", "mixed", "free-column"])
@pytest.mark.parametrize("kind", [0, 2])
def test_row_violations_are_bounded_by_the_rows_ranges(md, kind):
    best, phase2 = (count_reference if kind == 2 else linear_reference)(md)
    m, value = relax(md, kind, True)
    assert value == pytest.approx(best, abs=1e-6)
    added = {v.VarName: v for v in m.getVars()[len(md["c"]):] if v.VarName.startswith("Feas")}
    for i, pen in enumerate(md["rpen"]):
        below, above = row_needs(md, i)
        for name, need, side in ((f"FeasNeg_R{i}", below, md["lo"][i]), (f"FeasPos_R{i}", above, md["hi"][i])):
            if pen is None or not math.isfinite(side):
                assert name not in added
                continue
            ub = added[name].UB
            if math.isfinite(need):
                assert max(need, 0.0) <= ub <= max(need, 0.0) + 1e-9 * max(1.0, abs(need)), (name, ub, need)
            else:
                assert ub == INF, (name, ub)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(phase2[1], abs=1e-5)
    m.dispose()


# Counts whose bounds are relaxed too. The violation columns of relaxed
# bounds had no bound, so every run of the count went to the nonlinear
# engine (19 columns, 8 indicator constraints, then its checks of boxed
# columns). The first model's integer columns are free once their bounds
# are relaxed: nothing bounds their violations, and the second's second
# phase has no optimum (over boxes of 50 and 100, SciPy's milp of it
# gives -56 and -106), which any bound on them would cut off. The third's
# kept rows bound the columns whose bounds are relaxed: x0 - x2 in [-1, 1]
# with x2 in [0, 2] holds x0 in [-1, 3], x1 + x2 <= 6 and x1 - 2 x2 >= -4
# hold x1 in [-4, 6], so each violation has a bound and the linear engine
# solves both phases.
RELAXED_BOUNDS = [
    dict(c=[-2.0, -2.0, 2.0], lb=[0, 0, 0], ub=[3, 3, 3], vtype=["I", "I", "I"],
         A=[[0, 0, 1], [2, 2, -1], [-1, 2, -1]], lo=[7.25, -INF, -INF], hi=[INF, -0.5, 0.5], rpen=[2.0, 2.0, None],
         bpen=[1.0, 2.0, 1.0]),
    dict(c=[0.0, -2.0, 1.0], lb=[0, 0, 0], ub=[3, 3, 3], vtype=["I", "I", "I"],
         A=[[2, 2, -1], [0, -2, -2], [-2, 1, 1]], lo=[-3.5, 0.5, -INF], hi=[-3.5, INF, -1.5], rpen=[2.0, 2.0, None],
         bpen=[1.0, 2.0, 1.0]),
    dict(c=[1.0, 1.0, -1.0], lb=[0, 0, 0], ub=[3, 3, 2], vtype=["I", "I", "C"],
         A=[[1, 0, -1], [0, 1, 1], [0, 1, -2], [1, 1, 0]], lo=[-1, -INF, -4, 7.5], hi=[1, 6, INF, INF],
         rpen=[None, None, None, 3.0], bpen=[1.0, 2.0, None]),
]


def relax_logged(md, kind, log):
    """relax() with the log going to the file `log` alone."""
    m, xs, cs = build(md)
    m.setParam("LogToConsole", 0)
    m.setParam("LogFile", str(log))
    m.setParam("OutputFlag", 1)
    rv = [j for j, p in enumerate(md["bpen"]) if p is not None]
    rc = [i for i, p in enumerate(md["rpen"]) if p is not None]
    value = m.feasRelax(kind, True, [xs[j] for j in rv], [md["bpen"][j] for j in rv],
                        [md["bpen"][j] for j in rv], [cs[i] for i in rc], [md["rpen"][i] for i in rc])
    return m, value


def engines_in(log):
    text = log.read_text()
    log.write_text("")
    return {"nonlinear"} if "nonlinear engine" in text else {"linear"}


@pytest.mark.parametrize("md", RELAXED_BOUNDS, ids=["free-integers", "unbounded-second-phase", "bounded-by-rows"])
def test_count_over_relaxed_bounds(md, tmp_path):
    best, phase2 = count_reference(md)
    log = tmp_path / "relax.log"
    m, value = relax_logged(md, 2, log)
    assert value == pytest.approx(best, abs=1e-6)
    first = engines_in(log)
    m.optimize()
    check_phase_two(m, phase2)
    if md is RELAXED_BOUNDS[2]:
        assert first == engines_in(log) == {"linear"}   # the nonlinear engine in both before
    m.dispose()


def test_relaxed_bounds_violations_are_bounded_by_what_the_rows_imply():
    md = RELAXED_BOUNDS[2]
    for kind in (0, 2):
        m, _ = relax(md, kind, False)
        ub = {v.VarName: v.UB for v in m.getVars() if v.VarName.startswith("FeasLB") or v.VarName.startswith("FeasUB")}
        want = {"FeasLB_C0": 1.0, "FeasUB_C0": 0.0, "FeasLB_C1": 4.0, "FeasUB_C1": 3.0}
        assert ub.keys() == want.keys()
        for name, need in want.items():
            assert need <= ub[name] <= need + 1e-9, (name, ub[name])   # inf before
        m.dispose()


# ---- random sweep --------------------------------------------------------------------------


def random_model(rng):
    n, nrow = 2 + int(rng.integers(2)), 2 + int(rng.integers(2))
    lb = [float(rng.integers(-2, 2)) for _ in range(n)]
    ub = [lb[j] + float(rng.integers(0, 4)) for j in range(n)]
    A = rng.integers(-2, 3, size=(nrow, n)).astype(float)
    A[~A.any(axis=1), 0] = 1.0   # no empty row
    A = A.tolist()
    lo, hi = [], []
    for _ in range(nrow):
        # Fractional sides: violations below 1 were bought for almost
        # nothing through a binary within its tolerance of zero.
        b = float(rng.integers(-6, 7)) + float(rng.choice([0, 0.25, 0.5]))
        s = rng.integers(3)
        lo.append(b if s != 1 else -INF)
        hi.append(b if s != 0 else INF)
    bpen = [None] * n
    if rng.random() < 0.4:
        bpen = [float(rng.integers(1, 3)) if rng.random() < 0.5 else None for _ in range(n)]
    return dict(c=rng.integers(-2, 3, size=n).astype(float).tolist(), lb=lb, ub=ub,
                vtype=["I" if rng.random() < 0.4 else "C" for _ in range(n)], A=A, lo=lo, hi=hi,
                rpen=[float(rng.integers(1, 4)) if rng.random() < 0.7 else None for _ in range(nrow)],
                bpen=bpen)


@pytest.mark.long
def test_random_relaxations_against_references():
    rng = np.random.default_rng(7)
    ran, wrong = 0, []
    while ran < 60:
        md = random_model(rng)
        for kind, ref in ((0, linear_reference), (2, count_reference)):
            best, phase2 = ref(md)
            if best is None:
                continue
            ran += 1
            m, value = relax(md, kind, True)
            m.optimize()
            got = ("optimal", m.ObjVal) if m.Status == ZTR.OPTIMAL else (
                "unbounded",) if m.Status in (ZTR.UNBOUNDED, ZTR.INF_OR_UNBD) else (m.Status,)
            m.dispose()
            if abs(value - best) > 1e-5 * max(1.0, abs(best)) or got[0] != phase2[0] or (
                    got[0] == "optimal" and abs(got[1] - phase2[1]) > 1e-5 * max(1.0, abs(phase2[1]))):
                wrong.append((kind, md, best, value, phase2, got))
    assert wrong == []


@both_logs
@pytest.mark.parametrize("c, want", [(1.0, 2.0), (-1.0, -3.0)])
def test_squares_phase_two_keeps_every_minimal_relaxation(c, want, log):
    # x integer, x = 2.5 relaxed: x = 2 and x = 3 both break it by 0.5
    # (penalty 0.25); the original objective then picks among both (the
    # second phase held the violations of the first point found).
    md = dict(c=[c], lb=[0], ub=[10], vtype=["I"], A=[[1]], lo=[2.5], hi=[2.5], rpen=[1.0], bpen=[None])
    m, value = relax(md, 1, True, log=log)
    assert value == pytest.approx(0.25, abs=1e-6)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(want, abs=1e-6)
    m.dispose()


@pytest.mark.long
def test_random_relaxations_of_each_kind():
    # Each relaxation objective, with and without minrelax: the penalty
    # optimum (the returned value, or the relaxed model's optimum) and the
    # original objective's optimum over its points.
    rng = np.random.default_rng(44)
    ran, wrong = {}, []
    while sum(ran.values()) < 120:
        md = random_model(rng)
        for kind, minrelax in itertools.product((0, 1, 2), (False, True)):
            best, phase2 = REFERENCES[kind](md)
            if best is None or phase2 is None:
                continue
            ran[kind, minrelax] = ran.get((kind, minrelax), 0) + 1
            m, value = relax(md, kind, minrelax)
            m.optimize()
            got = ("optimal", m.ObjVal) if m.Status == ZTR.OPTIMAL else (
                "unbounded",) if m.Status in (ZTR.UNBOUNDED, ZTR.INF_OR_UNBD) else (m.Status,)
            m.dispose()
            want = phase2 if minrelax else ("optimal", best)
            close = lambda a, b: abs(a - b) <= 1e-5 * max(1.0, abs(b))   # noqa: E731
            if (minrelax and not close(value, best)) or (not minrelax and value != 0) or got[0] != want[0] or (
                    got[0] == "optimal" and not close(got[1], want[1])):
                wrong.append((kind, minrelax, md, best, value, want, got))
    assert min(ran.values()) >= 15, ran
    assert wrong == [], f"{len(wrong)} of {sum(ran.values())} wrong, first: {wrong[:2]}"


def squares_by_assignment(md):
    """Minimal sum of penalty times squared violation (pyscipopt on the
    relaxation written out) and the minimum of c.x over its points, found
    without any tolerance on the sum: for each assignment of the integer
    columns the optimal violations are unique (the sum is strictly convex in
    them), so the assignments that reach the minimum are enumerated and the
    original objective solved with the violations held at theirs (see
    phase_two_at)."""
    import math

    import pyscipopt

    n = len(md["c"])

    def phase_one():
        s = pyscipopt.Model()
        s.hideOutput()
        s.setParam("numerics/feastol", 1e-9)
        free = [md["bpen"][j] is not None for j in range(n)]
        box = [column_box(md, j, free[j]) for j in range(n)]
        xs = [s.addVar(lb=None if box[j][0] == -INF else box[j][0], ub=None if box[j][1] == INF else box[j][1],
                       vtype="I" if integral(md["vtype"][j]) else "C") for j in range(n)]
        pen = []

        def vio(p):
            v = s.addVar(lb=0)
            pen.append((p, v))
            return v

        for j in range(n):
            if free[j]:
                s.addCons(xs[j] + vio(md["bpen"][j]) >= md["lb"][j])
                s.addCons(xs[j] - vio(md["bpen"][j]) <= md["ub"][j])
        for i, row in enumerate(md["A"]):
            e = pyscipopt.quicksum(a * x for a, x in zip(row, xs) if a)
            if md["rpen"][i] is not None:
                e = e + vio(md["rpen"][i]) - vio(md["rpen"][i])
            if md["lo"][i] > -INF:
                s.addCons(e >= md["lo"][i])
            if md["hi"][i] < INF:
                s.addCons(e <= md["hi"][i])
        t = s.addVar(lb=None)
        s.addCons(t >= pyscipopt.quicksum(p * v * v for p, v in pen))
        s.setObjective(t)
        s.optimize()
        return s

    s = phase_one()
    if s.getStatus() != "optimal":
        return None, None
    best = s.getObjVal()
    doms = []
    for j in range(n):
        w = 0.0 if md["bpen"][j] is None else math.sqrt(max(best, 0.0) / md["bpen"][j]) + 1e-6
        lo, hi = (0.0, 1.0) if md["vtype"][j] == "B" else (-INF, INF)
        doms.append(range(math.ceil(max(md["lb"][j] - w, lo)), math.floor(min(md["ub"][j] + w, hi)) + 1)
                    if integral(md["vtype"][j]) else [None])
    phase2 = None
    for z in itertools.product(*doms):
        got = phase_two_at(md, z, best)
        if got is not None and (got[0] == "unbounded" or phase2 is None or got[1] < phase2[1]):
            phase2 = got
        if got is not None and got[0] == "unbounded":
            break
    return best, phase2


def phase_two_at(md, z, best):
    """With the integer columns at z: None when the least sum of squares
    there exceeds best (or there is no point), else ('optimal', min c.x)
    or ('unbounded',) with the violations held at their optimum. That
    optimum is found by SciPy's SLSQP from a point of SciPy's milp, to
    1e-12, and held within 1e-9 for milp's min c.x."""
    from scipy.optimize import minimize

    M, lo, hi, lbs, ubs, _, pen = relaxation_matrix(md)
    n = len(md["c"])
    lbs, ubs = list(lbs), list(ubs)
    for j, zj in enumerate(z):
        if zj is not None:
            lbs[j] = ubs[j] = float(zj)
    cons = [LinearConstraint(M, lo, hi)]
    start = milp(np.zeros(len(pen)), constraints=cons, bounds=Bounds(lbs, ubs))
    if start.status != 0:
        return None
    lo, hi = np.array(lo, dtype=float), np.array(hi, dtype=float)
    eq = lo == hi
    split = [LinearConstraint(M[eq], lo[eq], hi[eq])] if eq.any() else []
    if (~eq).any():
        split.append(LinearConstraint(M[~eq], lo[~eq], hi[~eq]))
    r = minimize(lambda y: float(pen @ (y * y)), start.x, jac=lambda y: 2.0 * pen * y, method="SLSQP",
                 bounds=Bounds(lbs, ubs), constraints=split, options={"ftol": 1e-12, "maxiter": 1000})
    # Status 8 (no descent left for the line search) is the method's end at
    # the optimum to rounding on some of these models: its point stands
    # where it keeps every row and bound.
    act = M @ r.x
    off = max(np.max(lo - act, initial=0.0), np.max(act - hi, initial=0.0),
              np.max(np.array(lbs) - r.x, initial=0.0), np.max(r.x - np.array(ubs), initial=0.0))
    assert (r.success or r.status == 8) and off <= 1e-8, (r.message, off)
    if r.fun > best + 1e-7 * max(1.0, best):
        return None
    held_lb = [lbs[j] if j < n else max(0.0, r.x[j] - 1e-9) for j in range(len(pen))]
    held_ub = [ubs[j] if j < n else r.x[j] + 1e-9 for j in range(len(pen))]
    cost = np.array(list(md["c"]) + [0.0] * (len(pen) - n))
    got = milp(cost, constraints=cons, bounds=Bounds(held_lb, held_ub))
    if got.status == 3:
        return ("unbounded",)
    assert got.status == 0, got.message
    return ("optimal", got.fun)


REFERENCES = {0: linear_reference, 1: squares_by_assignment, 2: count_reference}


# Models whose minimal sum of squares is 0: a violation of 1e-3 adds 1e-6 to
# it, which a tolerance on the sum let through (-1.002 with x1 = 0.001 for
# the first, where -1 breaks nothing).
NOTHING_BROKEN = [
    dict(c=[-1.0, -2.0, 0.0], lb=[1, -2, 0], ub=[1, 0, 3], vtype=["C", "C", "I"], A=[[0, -1, 2]], lo=[-INF], hi=[4],
         rpen=[1.0], bpen=[None, 1.0, None]),
    dict(c=[2.0, 1.0], lb=[1.0, -1.0], ub=[3.0, 1.0], vtype=["I", "C"], A=[[1.0, -2.0], [0.0, -2.0]],
         lo=[-INF, -5.75], hi=[-0.5, INF], rpen=[3.0, 1.0], bpen=[None, None]),
    dict(c=[-2.0, 1.0], lb=[-1.0, -1.0], ub=[0.0, 2.0], vtype=["C", "I"], A=[[2.0, 0.0], [2.0, 1.0]],
         lo=[-0.75, 0.25], hi=[-0.75, 0.25], rpen=[1.0, 1.0], bpen=[2.0, 1.0]),
    dict(c=[-1.0, 2.0], lb=[0.0, 0.0], ub=[1.0, 1.0], vtype=["C", "I"], A=[[2.0, -1.0], [2.0, 2.0]],
         lo=[-0.75, -2.75], hi=[INF, INF], rpen=[None, 2.0], bpen=[1.0, 1.0]),
    dict(c=[0.0, -2.0, -1.0], lb=[-2.0, 1.0, 0.0], ub=[0.0, 3.0, 3.0], vtype=["C", "C", "I"],
         A=[[-1.0, -1.0, -1.0], [1.0, 0.0, 1.0], [2.0, -1.0, 2.0]], lo=[-3.0, -5.0, -INF], hi=[-3.0, INF, -1.75],
         rpen=[2.0, None, 2.0], bpen=[2.0, 2.0, None]),
]


@pytest.mark.parametrize("md", NOTHING_BROKEN, ids=[f"m{k}" for k in range(len(NOTHING_BROKEN))])
def test_squares_phase_two_breaks_nothing_when_nothing_must_break(md):
    best, phase2 = squares_by_assignment(md)
    assert best == pytest.approx(0.0, abs=1e-7)
    m, value = relax(md, 1, True)
    assert value == pytest.approx(best, abs=1e-6)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(phase2[1], abs=1e-5)   # -1.002 for m0 before
    m.dispose()


# Models that break nothing as they stand: the second phase of a sum or a
# count of violations is the model itself. The hold of a least sum of 0 was
# a row of the penalties at most 1e-6, over which each engine called one of
# these infeasible.
FEASIBLE_AS_THEY_STAND = [
    dict(c=[-1.0, -1.0, -1.0], lb=[-2, 0, -INF], ub=[INF, 3, 3], vtype=["C", "C", "C"],
         A=[[2, 0, 0], [2, 2, 1], [2, -1, 2]], lo=[4, 0.25, -5], hi=[4, INF, -5], rpen=[1.0, 0.5, 0.5],
         bpen=[None, None, None]),
    dict(c=[-2.0, 2.0, -2.0], lb=[1, 1, 1], ub=[1, 1, 1], vtype=["C", "I", "C"], A=[[0, 2, 1], [-1, -2, 2]],
         lo=[-INF, -INF], hi=[6.5, 6.25], rpen=[2.0, 2.0], bpen=[2.0, 1.0, 0.5]),
    dict(c=[1.0, 1.0], lb=[-1, -INF], ub=[INF, INF], vtype=["C", "I"], A=[[1, 1], [1, 0], [1, -2]],
         lo=[-INF, 3.5, 5.5], hi=[3, 3.5, INF], rpen=[0.5, 0.5, 0.5], bpen=[None, None]),
]


@both_logs
@pytest.mark.parametrize("engine", [0, 1])
@pytest.mark.parametrize("kind", [0, 2])
@pytest.mark.parametrize("md", FEASIBLE_AS_THEY_STAND, ids=["rows", "fixed", "unbounded"])
def test_phase_two_of_a_model_that_breaks_nothing_is_the_model(md, kind, engine, log):
    want = scipy_min(md)
    m, value = relax(md, kind, True, engine=engine, log=log)
    assert value == 0.0
    m.optimize()
    if want[0] == "unbounded":
        assert m.Status in (ZTR.UNBOUNDED, ZTR.INF_OR_UNBD)
    else:
        assert m.Status == ZTR.OPTIMAL
        assert m.ObjVal == pytest.approx(want[1], abs=1e-7)   # 2.000004 over the row's slack
    m.dispose()


# Sums of squares with a positive least penalty over integer columns: the
# hold on the sum within a tolerance let the second phase move violations
# by about its square root (0.99673 where 1 is right for the first; 5.99625
# for 6; 9.9997 for 10), and the first phase, which stops within its gap,
# gave 40.50048 for 40.5 (and 54.08369 for 54.08333).
SQUARES_HELD = [
    dict(c=[0.0, 1.0, 2.0], lb=[-2.0, -2.0, -2.0], ub=[1.0, 1.0, 0.0], vtype=["I", "C", "C"],
         A=[[-2.0, -2.0, -1.0], [0.0, 1.0, 0.0]], lo=[-3.0, 3.0], hi=[-3.0, INF], rpen=[3.0, None],
         bpen=[None, 2.0, None]),
    dict(c=[-2.0, 2.0, 1.0], lb=[-2.0, 1.0, -1.0], ub=[0.0, 3.0, 0.0], vtype=["I", "C", "C"],
         A=[[2.0, -2.0, -1.0], [-1.0, 0.0, 0.0], [-2.0, -2.0, -2.0]], lo=[-6.0, -3.75, -INF], hi=[-6.0, -3.75, -3.0],
         rpen=[3.0, 3.0, None], bpen=[None, None, None]),
    dict(c=[1.0, 2.0, -2.0], lb=[1.0, 0.0, -2.0], ub=[3.0, 3.0, -1.0], vtype=["C", "I", "C"],
         A=[[2.0, 0.0, -1.0], [1.0, -2.0, -2.0], [-1.0, 2.0, 0.0]], lo=[5.25, -INF, -4.0], hi=[INF, -2.5, INF],
         rpen=[2.0, 2.0, 1.0], bpen=[None, None, None]),
    dict(c=[2.0, 0.0], lb=[1.0, -2.0], ub=[1.0, -1.0], vtype=["I", "I"], A=[[0.0, -2.0], [1.0, 0.0], [-2.0, 0.0]],
         lo=[2.0, -INF, 0.0], hi=[2.0, -4.5, 0.0], rpen=[None, 2.0, 2.0], bpen=[2.0, None]),
    dict(c=[-1.0, 1.0, 1.0], lb=[0.0, 1.0, -1.0], ub=[2.0, 3.0, 2.0], vtype=["C", "I", "C"],
         A=[[2.0, 2.0, -2.0], [0.0, -1.0, 1.0], [1.0, -2.0, -2.0]], lo=[-INF, -INF, -3.0], hi=[-5.0, -3.75, INF],
         rpen=[1.0, 2.0, None], bpen=[None, 2.0, None]),
]


@both_logs
@pytest.mark.parametrize("md", SQUARES_HELD, ids=["row-held", "two-rows", "three-rows", "gap", "gap-and-held"])
def test_squares_phase_two_holds_each_violation_at_its_optimum(md, log):
    best, phase2 = squares_by_assignment(md)
    m, value = relax(md, 1, True, log=log)
    assert value == pytest.approx(best, rel=1e-6, abs=1e-7)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(phase2[1], abs=1e-5)
    m.dispose()


# ---- binary columns whose bounds hold neither 0 nor 1 --------------------------------------
#
# A binary takes 0 or 1 within its bounds; with its bounds relaxed, their
# violations are measured from 0 or 1. The relaxation once dropped the
# relaxed bound as for an integer column: the binary reached its bound
# (-6 below) at no violation.

BINARIES = [
    # The binary fixed at -6 beside x + b >= 1: 6 at b = 0, x = 1.
    dict(c=[1.0, 0.0], lb=[-6, 0], ub=[-6, 4], vtype=["B", "C"], A=[[1, 1]], lo=[1], hi=[INF], rpen=[None],
         bpen=[1.0, 1.0]),
    # Bounds [2, 3] above both values; a row that breaks too.
    dict(c=[-1.0, 1.0, 0.0], lb=[2, 0, -1], ub=[3, 3, 2], vtype=["B", "I", "C"], A=[[2, 1, 1], [1, -1, 0]],
         lo=[7.5, -INF], hi=[INF, -2.5], rpen=[2.0, 1.0], bpen=[1.0, None, 2.0]),
    # Bounds [-3, -1] below both, a second binary at [0.25, 0.75] between
    # them, and a relaxed row of both.
    dict(c=[1.0, -1.0, 1.0], lb=[-3, 0.25, 0], ub=[-1, 0.75, 5], vtype=["B", "B", "C"], A=[[1, 1, 1], [1, 2, 0]],
         lo=[2.5, -INF], hi=[INF, 0.5], rpen=[1.0, 3.0], bpen=[2.0, 1.0, None]),
]


@pytest.mark.parametrize("engine", [0, 1])
@pytest.mark.parametrize("kind", [0, 1, 2])
@pytest.mark.parametrize("md", BINARIES, ids=["fixed-at-minus-6", "above-one", "below-zero"])
def test_relaxed_binaries_are_measured_from_zero_or_one(md, kind, engine):
    best, phase2 = REFERENCES[kind](md)
    m, value = relax(md, kind, True, engine=engine)
    assert value == pytest.approx(best, rel=1e-6, abs=1e-6)   # 0 for the first (kind 0) before
    m.optimize()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(phase2[1], abs=1e-5)
    for j, t in enumerate(md["vtype"]):
        if t == "B":
            assert m.getVars()[j].X in (0.0, 1.0)
    m.dispose()


def random_binaries_model(rng):
    """A random model whose binaries have bounds anywhere in [-6, 3], the
    rest as random_model makes them, every bound relaxed."""
    md = random_model(rng)
    n = len(md["c"])
    for j in range(n):
        if rng.random() < 0.5:
            md["vtype"][j] = "B"
            md["lb"][j] = float(rng.integers(-6, 3)) + float(rng.choice([0, 0.5]))
            md["ub"][j] = md["lb"][j] + float(rng.integers(0, 3))
    md["bpen"] = [float(rng.integers(1, 3)) for _ in range(n)]
    return md


@pytest.mark.long
def test_random_relaxed_binaries_in_memory_and_from_files(tmp_path):
    # The same relaxation of the model and of its MPS and LP files (which
    # write a binary's bounds within [0, 1]): 20.74 in memory where the
    # file gave 43.35 before.
    rng = np.random.default_rng(87)
    quiet = Env()
    quiet.setParam("OutputFlag", 0)
    ran, wrong = 0, []
    while ran < 40:
        md = random_binaries_model(rng)
        kind = (0, 2)[ran % 2]
        best, phase2 = REFERENCES[kind](md)
        if best is None or phase2 is None:
            continue
        ran += 1
        for ext in (None, "mps", "lp"):
            m, xs, cs = build(md)
            if ext:
                path = str(tmp_path / f"b.{ext}")
                m.write(path)
                m.dispose()
                m = read_model(path, env=quiet)
                m.setParam("NodeLimit", 5000)
                xs, cs = m.getVars(), m.getConstrs()
            value = m.feasRelax(kind, True, xs, md["bpen"], md["bpen"], [cs[i] for i, p in enumerate(md["rpen"])
                                                                          if p is not None] or None,
                                [p for p in md["rpen"] if p is not None] or None)
            m.optimize()
            got = m.ObjVal if m.Status == ZTR.OPTIMAL else m.Status
            m.dispose()
            if abs(value - best) > 1e-5 * max(1.0, abs(best)) or phase2[0] != "optimal" or not isinstance(
                    got, float) or abs(got - phase2[1]) > 1e-5 * max(1.0, abs(phase2[1])):
                wrong.append((ext, kind, md, best, value, phase2, got))
    assert wrong == [], f"{len(wrong)} wrong, first: {wrong[:2]}"
