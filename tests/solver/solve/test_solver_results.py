"""Results the solver library derives from the engine after an LP solve:
singular vectors of the basis matrix, unbounded and Farkas rays, bound
sensitivity ranges, and the Threads parameter across solves."""

import ctypes as C
import threading

import numpy as np
import pytest

from support import solverlib as S
from support.solverlib import lib

INF = 1e100
DATA_NOT_AVAILABLE = 7005
NULL_ARGUMENT = 7002
OPTIMAL, INFEASIBLE, UNBOUNDED = 2, 3, 5
BASIC, NONBASIC_LOWER, NONBASIC_UPPER = 0, -1, -2


@pytest.fixture
def env():
    e = S.new_env(OutputFlag=0)
    yield e
    lib.ZTRfreeenv(e)


def build(env, obj, lb, ub, rows, vtypes=None, maximize=False, **params):
    """A model with one column per entry of `obj` and rows given as
    (coefficients, sense, rhs), updated and with `params` set."""
    m = S.new_model(env)
    for j, c in enumerate(obj):
        t = (vtypes or "C" * len(obj))[j].encode()
        assert lib.ZTRaddvar(m, 0, None, None, c, lb[j], ub[j], t, None) == 0
    for coefs, sense, rhs in rows:
        ind = [j for j, a in enumerate(coefs) if a != 0]
        val = [coefs[j] for j in ind]
        assert lib.ZTRaddconstr(m, len(ind), S.ints(ind), S.dbls(val), sense.encode(), rhs, None) == 0
    if maximize:
        assert lib.ZTRsetintattr(m, b"ModelSense", -1) == 0
    menv = lib.ZTRgetenv(m)
    for k, v in params.items():
        assert S.set_param(menv, k, v) == 0
    assert lib.ZTRupdatemodel(m) == 0
    return m


def solve(m):
    assert lib.ZTRoptimize(m) == 0, S.merrmsg(m)
    return S.get_int(m, "Status")[1]


def dense_rows(m, nvars, nrows):
    """The constraint matrix as read back from the library."""
    nz = C.c_int()
    beg = (C.c_int * (nrows + 1))()
    ind = (C.c_int * 64)()
    val = (C.c_double * 64)()
    assert lib.ZTRgetconstrs(m, C.byref(nz), beg, ind, val, 0, nrows) == 0
    A = np.zeros((nrows, nvars))
    for i in range(nrows):
        end = beg[i + 1] if i + 1 < nrows else nz.value
        for k in range(beg[i], end):
            A[i, ind[k]] = val[k]
    return A


def singular_vectors(m, nrows):
    u = (C.c_double * nrows)()
    v = (C.c_double * nrows)()
    rc = lib.ZTRsingularvectors(m, u, v)
    return rc, np.array(u[:]), np.array(v[:])


def dbl_elem(m, name, j):
    v = C.c_double()
    rc = lib.ZTRgetdblattrelement(m, name.encode(), j, C.byref(v))
    return rc, v.value


# ---- singular vectors of the basis matrix ---------------------------------

# (objective, rows): an optimal basis with a slack column among three
# distinct singular values, and a nearly singular all-structural basis.
SV_CASES = {
    "with_slack": ([1.0, 1.0], [([2, 1], "<", 4.0), ([1, 3], "<", 5.0), ([1, 1], "<", 100.0)]),
    "nearly_singular": ([1.0, 1.0 + 0.5e-4], [([1, 1], "<", 2.0), ([1, 1 + 1e-4], "<", 2.0 + 1e-4)]),
}


@pytest.mark.parametrize("case", SV_CASES)
def test_singular_vectors_match_numpy_svd(env, case):
    obj, rows = SV_CASES[case]
    n, mrows = len(obj), len(rows)
    m = build(env, obj, [0.0] * n, [INF] * n, rows, maximize=True)
    assert solve(m) == OPTIMAL
    head = (C.c_int * mrows)()
    assert lib.ZTRgetBasisHead(m, head) == 0
    full = np.hstack([dense_rows(m, n, mrows), np.eye(mrows)])
    B = full[:, list(head)]
    U, sig, Vt = np.linalg.svd(B)
    rc, u, v = singular_vectors(m, mrows)
    assert rc == 0, S.merrmsg(m)
    assert np.linalg.norm(u) == pytest.approx(1.0) and np.linalg.norm(v) == pytest.approx(1.0)
    # Equal to NumPy's up to sign; the sign puts v's largest entry positive.
    for got, want in ((u, U[:, -1]), (v, Vt[-1])):
        assert min(np.abs(got - want).max(), np.abs(got + want).max()) < 1e-7
    assert v[np.argmax(np.abs(v))] > 0
    # The pair belongs together: B v = s u with the smallest s > 0.
    assert np.allclose(B @ v, sig[-1] * u, atol=1e-9 * sig[0])
    lib.ZTRfreemodel(m)


def test_singular_vectors_without_a_basis(env):
    rows = [([1, 1], "<", 4.0), ([1, -1], ">", -2.0)]
    m = build(env, [1.0, 2.0], [0.0, 0.0], [INF, INF], rows, maximize=True)
    rc, _, _ = singular_vectors(m, 2)
    assert rc == DATA_NOT_AVAILABLE  # never solved
    assert "No basis available" in S.merrmsg(m)
    assert solve(m) == OPTIMAL
    assert lib.ZTRsingularvectors(m, None, None) == NULL_ARGUMENT
    assert singular_vectors(m, 2)[0] == 0
    # A change discards the basis of the solve.
    assert lib.ZTRsetdblattrelement(m, b"Obj", 0, 3.0) == 0
    assert lib.ZTRupdatemodel(m) == 0
    assert singular_vectors(m, 2)[0] == DATA_NOT_AVAILABLE
    lib.ZTRfreemodel(m)
    # A MIP has no basis.
    mip = build(env, [1.0, 2.0], [0.0, 0.0], [INF, INF], rows, vtypes="IC", maximize=True)
    assert solve(mip) == OPTIMAL
    assert singular_vectors(mip, 2)[0] == DATA_NOT_AVAILABLE
    lib.ZTRfreemodel(mip)


def test_singular_vectors_null_model():
    assert lib.ZTRsingularvectors(None, None, None) == NULL_ARGUMENT


# ---- rays ---------------------------------------------------------------------


@pytest.mark.parametrize("maximize", [False, True])
def test_unbounded_ray_improves_without_limit(env, maximize):
    c = [1.0, 1.0] if maximize else [-1.0, -1.0]
    rows = [([1, -1], "<", 1.0), ([1, -2], "<", 3.0)]
    m = build(env, c, [0.0, 0.0], [INF, INF], rows, maximize=maximize, InfUnbdInfo=1)
    assert solve(m) == UNBOUNDED
    rc, d = S.get_dbl_list(m, "UnbdRay", [0, 1])
    assert rc == 0
    d = np.array(d)
    A = np.array([r[0] for r in rows], float)
    assert np.all(A @ d <= 1e-9)  # every '<' row stays satisfied along d
    assert np.all(d >= -1e-12)  # lower bounds of 0
    gain = np.dot(c, d)
    assert (gain > 1e-9) if maximize else (gain < -1e-9)
    lib.ZTRfreemodel(m)


def check_farkas(rows, lb, ub, y, beta):
    """y proves the rows infeasible within the bounds with proof value beta."""
    A = np.array([r[0] for r in rows], float)
    b = np.array([r[2] for r in rows], float)
    for yi, (_, sense, _) in zip(y, rows):
        assert (sense != ">" or yi >= 0) and (sense != "<" or yi <= 0)
    z = A.T @ y
    best = sum(zj * (ub[j] if zj > 0 else lb[j]) for j, zj in enumerate(z) if abs(zj) > 1e-12)
    assert beta > 1e-9
    assert y @ b - best == pytest.approx(beta, rel=1e-9, abs=1e-9)


INFEASIBLE_CASES = {
    "two_rows": ([1.0, 0.0], [0.0, 0.0], [10.0, 10.0], [([1, 1], ">", 4.0), ([1, 1], "<", 2.0)], False),
    "row_against_bound": ([1.0], [0.0], [1.0], [([2], ">", 3.0)], True),
    "with_equality": ([1.0, 1.0], [0.0, 0.0], [1.0, 1.0], [([1, 1], "=", 3.0), ([1, 0], "<", 5.0)], False),
}


@pytest.mark.parametrize("case", INFEASIBLE_CASES)
def test_farkas_certificate_proves_infeasibility(env, case):
    obj, lb, ub, rows, maximize = INFEASIBLE_CASES[case]
    m = build(env, obj, lb, ub, rows, maximize=maximize, InfUnbdInfo=1)
    assert solve(m) == INFEASIBLE
    rc, y = S.get_dbl_list(m, "FarkasDual", range(len(rows)))
    assert rc == 0
    rc, beta = S.get_dbl(m, "FarkasProof")
    assert rc == 0
    check_farkas(rows, lb, ub, np.array(y), beta)
    lib.ZTRfreemodel(m)


def test_rays_need_infunbdinfo(env):
    rows = [([1, 1], ">", 4.0), ([1, 1], "<", 2.0)]
    m = build(env, [1.0, 0.0], [0.0, 0.0], [10.0, 10.0], rows)
    assert solve(m) == INFEASIBLE
    assert S.get_dbl_list(m, "FarkasDual", [0, 1])[0] == DATA_NOT_AVAILABLE
    assert S.get_dbl(m, "FarkasProof")[0] == DATA_NOT_AVAILABLE
    lib.ZTRfreemodel(m)
    m = build(env, [-1.0, -1.0], [0.0, 0.0], [INF, INF], [([1, -1], "<", 1.0)])
    lib.ZTRoptimize(m)
    assert S.get_dbl_list(m, "UnbdRay", [0, 1])[0] == DATA_NOT_AVAILABLE
    lib.ZTRfreemodel(m)


# ---- bound sensitivity ------------------------------------------------------------

# min -3x0 - 2x1 - 4x2 + x3 with x0 + x1 + 2x2 + x3 <= 10, 2x0 + x1 + 3x2 + x3 <= 15,
# x0 in [0, 4]. Optimum x = (4, 4, 1, 0): x1, x2 basic, x0 at its upper
# bound, x3 at its lower bound. With the basis kept, x1 = u0 - l3 and
# x2 = 5 - u0 for an upper bound u0 of x0 and a lower bound l3 of x3, so
# u0 may range over [0, 5] and l3 over (-inf, 4].
SA_OBJ = [-3.0, -2.0, -4.0, 1.0]
SA_UB = [4.0, INF, INF, INF]
SA_ROWS = [([1, 1, 2, 1], "<", 10.0), ([2, 1, 3, 1], "<", 15.0)]
SA_EXPECT = {  # variable: (SALBLow, SALBUp, SAUBLow, SAUBUp)
    0: (-INF, 4.0, 0.0, 5.0),
    1: (-INF, 4.0, 4.0, INF),
    2: (-INF, 1.0, 1.0, INF),
    3: (-INF, 4.0, 0.0, INF),
}


def test_bound_ranges_by_hand(env):
    m = build(env, SA_OBJ, [0.0] * 4, SA_UB, SA_ROWS)
    assert solve(m) == OPTIMAL
    rc, vb = 0, []
    for j in range(4):
        v = C.c_int()
        assert lib.ZTRgetintattrelement(m, b"VBasis", j, C.byref(v)) == 0
        vb.append(v.value)
    assert vb == [NONBASIC_UPPER, BASIC, BASIC, NONBASIC_LOWER]
    for j, want in SA_EXPECT.items():
        got = [dbl_elem(m, name, j) for name in ("SALBLow", "SALBUp", "SAUBLow", "SAUBUp")]
        assert all(rc == 0 for rc, _ in got)
        assert [g for _, g in got] == pytest.approx(list(want), abs=1e-9), j
    lib.ZTRfreemodel(m)


@pytest.mark.parametrize("u0, same", [(0.5, True), (4.9, True), (5.5, False)])
def test_bound_range_agrees_with_resolving(env, u0, same):
    ub = list(SA_UB)
    ub[0] = u0
    m = build(env, SA_OBJ, [0.0] * 4, ub, SA_ROWS)
    assert solve(m) == OPTIMAL
    basis = []
    for j in range(4):
        v = C.c_int()
        lib.ZTRgetintattrelement(m, b"VBasis", j, C.byref(v))
        basis.append(v.value)
    assert (basis == [NONBASIC_UPPER, BASIC, BASIC, NONBASIC_LOWER]) == same
    lib.ZTRfreemodel(m)


def test_bound_ranges_not_for_mip(env):
    m = build(env, SA_OBJ, [0.0] * 4, SA_UB, SA_ROWS, vtypes="ICCC")
    assert solve(m) == OPTIMAL
    assert dbl_elem(m, "SALBLow", 0)[0] == DATA_NOT_AVAILABLE
    assert dbl_elem(m, "SAUBUp", 1)[0] == DATA_NOT_AVAILABLE
    lib.ZTRfreemodel(m)


# ---- Threads ----------------------------------------------------------------------


def knapsack(env, **params):
    w = [12, 7, 11, 8, 9, 6, 14, 5]
    p = [24, 13, 23, 15, 16, 11, 27, 9]
    return build(env, p, [0.0] * 8, [1.0] * 8, [(w, "<", 26.0)], vtypes="B" * 8, maximize=True, **params)


def knapsack_best():
    w = [12, 7, 11, 8, 9, 6, 14, 5]
    p = [24, 13, 23, 15, 16, 11, 27, 9]
    best = 0
    for mask in range(256):
        if sum(w[i] for i in range(8) if mask >> i & 1) <= 26:
            best = max(best, sum(p[i] for i in range(8) if mask >> i & 1))
    return best


def set_threads(m, k):
    assert lib.ZTRsetintparam(lib.ZTRgetenv(m), b"Threads", k) == 0


def test_threads_changes_between_solves(env):
    best = knapsack_best()
    m = knapsack(env)
    for k in (1, 2, 0, 2):
        set_threads(m, k)
        assert lib.ZTRreset(m, 0) == 0
        assert solve(m) == OPTIMAL
        assert S.get_dbl(m, "ObjVal")[1] == pytest.approx(best)
    lib.ZTRfreemodel(m)


def test_threads_change_while_a_background_solve_runs(env):
    best = knapsack_best()
    entered, release = threading.Event(), threading.Event()

    @S.CBFUNC
    def hold(model, cbdata, where, usrdata):
        entered.set()
        release.wait(20)
        return 0

    bg = knapsack(env, Threads=1)
    assert lib.ZTRsetcallbackfunc(bg, hold, None) == 0
    fg = build(env, [1.0, 1.0], [0.0, 0.0], [INF, INF], [([2, 1], "<", 4.0), ([1, 3], "<", 5.0)],
               maximize=True, Threads=1)
    assert solve(fg) == OPTIMAL
    lines = []

    @S.LOGCB
    def log(text, data):
        lines.append(text.decode())
        return 0

    assert lib.ZTRsetintparam(lib.ZTRgetenv(fg), b"OutputFlag", 1) == 0
    assert lib.ZTRsetlogcallbackfunc(fg, log, None) == 0
    try:
        assert lib.ZTRoptimizeasync(bg) == 0
        assert entered.wait(20)
        set_threads(fg, 2)
        lib.ZTRreset(fg, 0)
        assert solve(fg) == OPTIMAL
        assert S.get_dbl(fg, "ObjVal")[1] == pytest.approx(2.6)
        kept = [ln for ln in lines if "Threads 2 takes effect once no other solve runs" in ln]
        assert len(kept) == 1
    finally:
        release.set()
        assert lib.ZTRsync(bg) == 0
    assert S.get_dbl(bg, "ObjVal")[1] == pytest.approx(best)
    # With nothing else running the new value is taken up without a word.
    lines.clear()
    lib.ZTRreset(fg, 0)
    assert solve(fg) == OPTIMAL
    assert not [ln for ln in lines if "takes effect" in ln]
    lib.ZTRfreemodel(fg)
    lib.ZTRfreemodel(bg)
