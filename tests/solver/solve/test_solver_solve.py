"""Solving through the solver library (HiGHS underneath), through ctypes."""

import ctypes as C
import json
import threading
import time

import pytest

from support.engines import needs_nl_engine, without_nl_engine
from support.solverlib import (CBFUNC, LOGCB, dbls, errmsg, get_dbl, get_dbl_list, get_int, ints, lib, merrmsg,
                               new_env, new_model, set_param)


@pytest.fixture(scope="module")
def env(module_env):
    """One environment shared by all tests of this module."""
    return module_env


OPTIMAL, INFEASIBLE, INF_OR_UNBD, UNBOUNDED, INTERRUPTED = 2, 3, 4, 5, 11
LOADED = 1
ERR_NOT_AVAILABLE = 7005
ERR_CALLBACK = 7010
ERR_BUSY = 7016
ERR_NOT_SUPPORTED = 7019
CB_POLLING, CB_MESSAGE, CB_MIP, CB_MIPNODE, CB_MIPSOL = 0, 1, 5, 6, 7
CB_MSG_STRING, CB_MIPSOL_SOL, CB_MIPSOL_OBJ, CB_MIPNODE_REL = 110, 160, 161, 171


@pytest.fixture
def models(env):
    made = []

    def make(nvars=0, obj=None, lb=None, ub=None, vtype=None, sense=1):
        m = new_model(env)
        made.append(m)
        if nvars:
            assert lib.ZTRaddvars(m, nvars, 0, None, None, None,
                                  dbls(obj) if obj else None, dbls(lb) if lb else None,
                                  dbls(ub) if ub else None, vtype, None) == 0
        if sense != 1:
            assert lib.ZTRsetintattr(m, b"ModelSense", sense) == 0
        return m

    yield make
    for m in made:
        lib.ZTRfreemodel(m)


def row(m, ind, val, sense, rhs):
    assert lib.ZTRaddconstr(m, len(ind), ints(ind), dbls(val), sense, rhs, None) == 0


def solve(m):
    assert lib.ZTRupdatemodel(m) == 0
    return lib.ZTRoptimize(m)


def knapsack(make, presolve=True):
    w = [12, 7, 11, 8, 9, 6, 14, 5, 10, 13, 4, 15]
    v = [24, 13, 23, 15, 16, 11, 27, 9, 19, 26, 7, 29]
    m = make(len(w), obj=v, vtype=b"B" * len(w), sense=-1)
    row(m, list(range(len(w))), w, b"<", 40.0)
    if not presolve:
        assert set_param(lib.ZTRgetenv(m), "Presolve", 0) == 0
    return m, w, v


def best_knapsack(w, v, cap):
    best = [0] * (cap + 1)
    for wi, vi in zip(w, v):
        for c in range(cap, wi - 1, -1):
            best[c] = max(best[c], best[c - wi] + vi)
    return best[cap]


# ---- optima -------------------------------------------------------------------

def test_transportation_lp(models):
    cost = [8, 6, 10, 9, 12, 13]
    m = models(6, obj=cost)
    row(m, [0, 1, 2], [1, 1, 1], b"<", 20.0)
    row(m, [3, 4, 5], [1, 1, 1], b"<", 30.0)
    row(m, [0, 3], [1, 1], b"=", 10.0)
    row(m, [1, 4], [1, 1], b"=", 25.0)
    row(m, [2, 5], [1, 1], b"=", 15.0)
    assert solve(m) == 0
    assert get_int(m, "Status") == (0, OPTIMAL)
    assert get_dbl(m, "ObjVal") == (0, pytest.approx(465.0))
    rc, x = get_dbl_list(m, "X", range(6))
    assert rc == 0 and sum(c * xi for c, xi in zip(cost, x)) == pytest.approx(465.0)
    rc, pi = get_dbl_list(m, "Pi", range(5))
    assert rc == 0
    # Strong duality with zero lower bounds: b'pi equals the optimum.
    assert sum(b * p for b, p in zip([20, 30, 10, 25, 15], pi)) == pytest.approx(465.0)
    assert pi[0] <= 1e-9 and pi[1] <= 1e-9  # <= rows of a minimisation
    rc, slack = get_dbl_list(m, "Slack", range(5))
    assert rc == 0 and slack[2:] == pytest.approx([0, 0, 0])
    assert slack[0] + slack[1] == pytest.approx(0.0)  # all 50 units are shipped
    rc, rcost = get_dbl_list(m, "RC", range(6))
    assert rc == 0 and min(rcost) >= -1e-9
    out = (C.c_int * 6)()
    assert lib.ZTRgetintattrlist(m, b"VBasis", 6, ints(range(6)), out) == 0
    assert set(out) <= {0, -1, -2, -3}
    assert get_dbl(m, "IterCount")[0] == 0
    assert get_dbl(m, "Runtime")[1] >= 0.0


def test_maximisation_lp_duals(models):
    # max 3x + 2y : x + y <= 4, x + 3y <= 7, x <= 3  ->  x=3, y=1, obj 11
    m = models(2, obj=[3, 2], ub=[3, 1e100], sense=-1)
    row(m, [0, 1], [1, 1], b"<", 4.0)
    row(m, [0, 1], [1, 3], b"<", 7.0)
    assert solve(m) == 0
    assert get_dbl(m, "ObjVal")[1] == pytest.approx(11.0)
    assert get_dbl_list(m, "X", [0, 1])[1] == pytest.approx([3.0, 1.0])
    # Raising the first right-hand side by one gains 2 (y grows).
    assert get_dbl_list(m, "Pi", [0, 1])[1] == pytest.approx([2.0, 0.0])
    assert get_dbl_list(m, "RC", [0, 1])[1] == pytest.approx([1.0, 0.0])


def test_knapsack_mip(models):
    m, w, v = knapsack(models)
    assert solve(m) == 0
    assert get_int(m, "Status") == (0, OPTIMAL)
    best = best_knapsack(w, v, 40)
    assert get_dbl(m, "ObjVal")[1] == pytest.approx(best)
    rc, x = get_dbl_list(m, "X", range(len(w)))
    assert all(abs(xi - round(xi)) < 1e-6 for xi in x)
    assert sum(wi * round(xi) for wi, xi in zip(w, x)) <= 40
    assert get_dbl(m, "ObjBound")[1] >= best - 1e-6
    assert get_dbl(m, "MIPGap")[1] <= 1e-4
    assert get_int(m, "SolCount")[1] >= 1
    assert get_dbl(m, "NodeCount")[0] == 0
    # No duals for a MIP.
    assert get_dbl_list(m, "Pi", [0])[0] == ERR_NOT_AVAILABLE


def test_convex_qp(models):
    # min x^2 + xy + y^2 - 3x : x + y >= 1  ->  x = 2, y = -1 is unconstrained
    # optimum; with y >= 0: x = 1.5, y = 0, obj -2.25
    m = models(2, obj=[-3, 0])
    row(m, [0, 1], [1, 1], b">", 1.0)
    assert lib.ZTRaddqpterms(m, 3, ints([0, 0, 1]), ints([0, 1, 1]), dbls([1, 1, 1])) == 0
    assert solve(m) == 0
    assert get_int(m, "Status") == (0, OPTIMAL)
    assert get_dbl(m, "ObjVal")[1] == pytest.approx(-2.25, abs=1e-6)
    assert get_dbl_list(m, "X", [0, 1])[1] == pytest.approx([1.5, 0.0], abs=1e-5)


def test_concave_maximisation_qp(models):
    # max -x^2 + 4x  ->  x = 2, obj 4
    m = models(1, obj=[4], ub=[10], sense=-1)
    assert lib.ZTRaddqpterms(m, 1, ints([0]), ints([0]), dbls([-1])) == 0
    assert solve(m) == 0
    assert get_dbl(m, "ObjVal")[1] == pytest.approx(4.0, abs=1e-6)


def test_semicontinuous(models):
    # min x with x semi-continuous in [2, 5] and x >= 0.5 forces x = 2
    m = models(1, obj=[1], lb=[2], ub=[5], vtype=b"S")
    row(m, [0], [1], b">", 0.5)
    assert solve(m) == 0
    assert get_dbl_list(m, "X", [0])[1] == pytest.approx([2.0])
    m2 = models(1, obj=[1], lb=[2], ub=[5], vtype=b"S")
    assert solve(m2) == 0
    assert get_dbl_list(m2, "X", [0])[1] == pytest.approx([0.0])


def test_objective_constant_and_empty_model(models):
    m = models(1, obj=[1], lb=[1])
    assert lib.ZTRsetdblattr(m, b"ObjCon", 10.0) == 0
    assert solve(m) == 0
    assert get_dbl(m, "ObjVal")[1] == pytest.approx(11.0)
    empty = models()
    assert solve(empty) == 0
    assert get_int(empty, "Status") == (0, OPTIMAL)


# ---- statuses -------------------------------------------------------------------

def test_infeasible(models):
    m = models(2)
    row(m, [0, 1], [1, 1], b"<", -1.0)
    assert solve(m) == 0
    assert get_int(m, "Status")[1] in (INFEASIBLE, INF_OR_UNBD)
    assert get_dbl(m, "ObjVal")[0] == ERR_NOT_AVAILABLE
    assert get_dbl_list(m, "X", [0])[0] == ERR_NOT_AVAILABLE


def test_unbounded(models):
    m = models(2, obj=[-1, 0])
    row(m, [0, 1], [1, -1], b"<", 1.0)
    assert solve(m) == 0
    assert get_int(m, "Status")[1] in (UNBOUNDED, INF_OR_UNBD)


def test_infeasible_mip(models):
    m = models(2, vtype=b"II", ub=[10, 10])
    row(m, [0, 1], [2, 2], b"=", 3.0)
    assert solve(m) == 0
    assert get_int(m, "Status")[1] in (INFEASIBLE, INF_OR_UNBD)


def test_change_after_solve_resets_result(models):
    m = models(1, obj=[1], lb=[1])
    assert solve(m) == 0
    assert get_int(m, "Status") == (0, OPTIMAL)
    assert lib.ZTRsetdblattrelement(m, b"LB", 0, 2.0) == 0
    assert lib.ZTRupdatemodel(m) == 0
    assert get_int(m, "Status") == (0, LOADED)
    assert get_dbl(m, "ObjVal")[0] == ERR_NOT_AVAILABLE
    assert lib.ZTRoptimize(m) == 0
    assert get_dbl(m, "ObjVal")[1] == pytest.approx(2.0)


def test_limits(models):
    m, w, v = knapsack(models, presolve=False)
    menv = lib.ZTRgetenv(m)
    assert set_param(menv, "NodeLimit", 0.0) == 0
    assert set_param(menv, "Heuristics", 0.0) in (0, 7007, 7003)
    assert solve(m) == 0
    status = get_int(m, "Status")[1]
    assert status in (OPTIMAL, 8)  # NODE_LIMIT unless the root closes the gap


# ---- refusals ---------------------------------------------------------------------

# Models the linear engine cannot solve exactly go to the nonlinear engine.


@needs_nl_engine
def test_quadratic_constraint_goes_to_the_nonlinear_engine(models):
    m = models(1, obj=[1], sense=-1)
    assert lib.ZTRaddqconstr(m, 0, None, None, 1, ints([0]), ints([0]), dbls([1]), b"<", 2.0,
                             None) == 0
    assert solve(m) == 0
    assert get_int(m, "Status") == (0, OPTIMAL)
    assert get_dbl(m, "ObjVal")[1] == pytest.approx(2 ** 0.5, abs=1e-5)


@needs_nl_engine
@pytest.mark.parametrize("sense,q,vtype,best", [
    (1, [(0, 1, 1.0)], b"CC", 0.0),
    (1, [(0, 0, -1.0)], b"CC", -1.0),
    (-1, [(0, 0, 1.0)], b"CC", 1.0),
    (1, [(0, 0, 1.0), (1, 1, -1.0)], b"IC", -1.0),
])
def test_quadratic_objectives_for_the_nonlinear_engine(models, sense, q, vtype, best):
    m = models(2, ub=[1, 1], vtype=vtype, sense=sense)
    rows, cols, vals = zip(*q)
    assert lib.ZTRaddqpterms(m, len(q), ints(rows), ints(cols), dbls(vals)) == 0
    assert solve(m) == 0
    assert get_dbl(m, "ObjVal")[1] == pytest.approx(best, abs=1e-6)


def test_psd_with_cross_terms_is_accepted(models):
    # (x - y)^2 = x^2 - 2xy + y^2 is semidefinite though singular.
    m = models(2, obj=[0, 0], lb=[1, 0], ub=[2, 3])
    assert lib.ZTRaddqpterms(m, 3, ints([0, 0, 1]), ints([0, 1, 1]), dbls([1, -2, 1])) == 0
    assert solve(m) == 0
    assert get_dbl(m, "ObjVal")[1] == pytest.approx(0.0, abs=1e-6)


def test_unbounded_semicontinuous_not_supported(models):
    m = models(1, lb=[1], vtype=b"S")
    assert solve(m) == ERR_NOT_SUPPORTED


def test_null_model():
    assert lib.ZTRoptimize(None) != 0
    assert lib.ZTRoptimizeasync(None) != 0
    assert lib.ZTRsync(None) != 0
    lib.ZTRterminate(None)


# ---- logging -----------------------------------------------------------------------

def test_engine_lines_reach_the_log_callback(env):
    lines = []

    @LOGCB
    def sink(msg, usrdata):
        lines.append(msg.decode())
        return 0

    e = new_env(OutputFlag=1)
    m = new_model(e)
    assert lib.ZTRsetlogcallbackfunc(m, sink, None) == 0
    assert lib.ZTRaddvar(m, 0, None, None, 1.0, 1.0, 2.0, b"C", b"x") == 0
    assert solve(m) == 0
    assert any("Optimal" in ln for ln in lines)
    assert all(ln.endswith("\n") for ln in lines)
    lines.clear()
    assert set_param(lib.ZTRgetenv(m), "OutputFlag", 0) == 0
    assert lib.ZTRoptimize(m) == 0
    assert lines == []
    lib.ZTRfreemodel(m)
    lib.ZTRfreeenv(e)


# ---- multiple objectives -------------------------------------------------------------

def test_hierarchical_objectives(models):
    # Priority 2: max x + y (value 4 on x + y <= 4); then priority 1: max x
    # with x <= 3 -> x = 3, y = 1.
    m = models(2, ub=[3, 10], sense=-1)
    row(m, [0, 1], [1, 1], b"<", 4.0)
    assert lib.ZTRsetobjectiven(m, 0, 2, 1.0, 0.0, 0.0, b"total", 0.0, 2, ints([0, 1]),
                                dbls([1, 1])) == 0
    assert lib.ZTRsetobjectiven(m, 1, 1, 1.0, 0.0, 0.0, b"x", 0.0, 1, ints([0]), dbls([1])) == 0
    assert solve(m) == 0
    assert get_int(m, "Status") == (0, OPTIMAL)
    assert get_dbl_list(m, "X", [0, 1])[1] == pytest.approx([3.0, 1.0])
    menv = lib.ZTRgetenv(m)
    assert set_param(menv, "ObjNumber", 1) == 0
    assert get_dbl(m, "ObjNVal")[1] == pytest.approx(3.0)
    assert set_param(menv, "ObjNumber", 0) == 0
    assert get_dbl(m, "ObjNVal")[1] == pytest.approx(4.0)


def test_lower_priority_respects_tolerance(models):
    # min x + y >= 2 (first), then min -x: degradation 1 lets x + y reach 3.
    m = models(2, ub=[10, 10])
    row(m, [0, 1], [1, 1], b">", 2.0)
    assert lib.ZTRsetobjectiven(m, 0, 5, 1.0, 1.0, 0.0, None, 0.0, 2, ints([0, 1]),
                                dbls([1, 1])) == 0
    assert lib.ZTRsetobjectiven(m, 1, 0, 1.0, 0.0, 0.0, None, 0.0, 1, ints([0]), dbls([-1])) == 0
    assert solve(m) == 0
    x = get_dbl_list(m, "X", [0, 1])[1]
    assert x[0] == pytest.approx(3.0) and sum(x) == pytest.approx(3.0)


def test_blended_objectives_of_one_priority(models):
    # Same priority: weights blend 2*(x) + 1*(-3y) -> min over box [0,1]^2: y = 1.
    m = models(2, ub=[1, 1])
    assert lib.ZTRsetobjectiven(m, 0, 0, 2.0, 0.0, 0.0, None, 0.0, 1, ints([0]), dbls([1])) == 0
    assert lib.ZTRsetobjectiven(m, 1, 0, 1.0, 0.0, 0.0, None, 0.0, 1, ints([1]), dbls([-3])) == 0
    assert solve(m) == 0
    assert get_dbl_list(m, "X", [0, 1])[1] == pytest.approx([0.0, 1.0])


# ---- callbacks -------------------------------------------------------------------------

def test_callback_sees_mip_points_and_incumbents(models):
    m, w, v = knapsack(models, presolve=False)
    seen = []
    incumbents = []

    @CBFUNC
    def cb(model, cbdata, where, usrdata):
        seen.append(where)
        # the model can be read, not changed, from inside its callback
        assert get_int(model, "NumVars") == (0, len(w))
        assert lib.ZTRsetdblattrelement(model, b"UB", 0, 0.0) == ERR_BUSY
        if where == CB_MIPSOL:
            x = (C.c_double * len(w))()
            assert lib.ZTRcbget(cbdata, where, CB_MIPSOL_SOL, x) == 0
            obj = C.c_double()
            assert lib.ZTRcbget(cbdata, where, CB_MIPSOL_OBJ, C.byref(obj)) == 0
            incumbents.append((list(x), obj.value))
            # an array item through the scalar door is refused at other points
            assert lib.ZTRcbget(cbdata, CB_MIP, CB_MIPSOL_OBJ, C.byref(obj)) != 0
        return 0

    assert lib.ZTRsetcallbackfunc(m, cb, None) == 0
    assert solve(m) == 0
    assert CB_MIPSOL in seen and CB_POLLING in seen
    assert incumbents
    for x, obj in incumbents:
        assert sum(vi * xi for vi, xi in zip(v, x)) == pytest.approx(obj)
    assert incumbents[-1][1] == pytest.approx(best_knapsack(w, v, 40))


def test_callback_mask_limits_points(models):
    m, w, v = knapsack(models, presolve=False)
    seen = set()

    @CBFUNC
    def cb(model, cbdata, where, usrdata):
        seen.add(where)
        return 0

    assert lib.ZTRsetcallbackfuncadv(m, cb, None, 1 << CB_MIPSOL) == 0
    assert solve(m) == 0
    assert seen == {CB_MIPSOL}
    seen.clear()
    assert lib.ZTRsetcallbackfuncadv(m, cb, None, 0) == 0
    assert lib.ZTRoptimize(m) == 0
    assert seen == set()


def test_callback_error_stops_the_solve(models):
    m, w, v = knapsack(models, presolve=False)

    @CBFUNC
    def cb(model, cbdata, where, usrdata):
        return 1

    assert lib.ZTRsetcallbackfunc(m, cb, None) == 0
    assert solve(m) == ERR_CALLBACK
    assert merrmsg(m)

    @CBFUNC
    def explained(model, cbdata, where, usrdata):
        assert lib.ZTRcbseterror(cbdata, None) != 0
        assert lib.ZTRcbseterror(cbdata, b"ValueError: bad cut") == 0
        return 1

    assert lib.ZTRsetcallbackfunc(m, explained, None) == 0
    assert lib.ZTRoptimize(m) == ERR_CALLBACK
    assert merrmsg(m) == "ValueError: bad cut"
    assert lib.ZTRcbseterror(None, b"x") != 0
    assert lib.ZTRsetcallbackfunc(m, CBFUNC(), None) == 0
    assert lib.ZTRoptimize(m) == 0
    assert get_int(m, "Status") == (0, OPTIMAL)


def test_terminate_from_callback(models):
    m, w, v = knapsack(models, presolve=False)

    @CBFUNC
    def cb(model, cbdata, where, usrdata):
        lib.ZTRterminate(model)
        return 0

    assert lib.ZTRsetcallbackfunc(m, cb, None) == 0
    assert solve(m) == 0
    assert get_int(m, "Status") == (0, INTERRUPTED)


def test_lazy_constraints_hold_in_the_result(models):
    # max x + y, integers in [0, 10]; the lazy row x + y <= 7 is only told
    # when an incumbent violates it.
    m = models(2, obj=[1, 1], ub=[10, 10], vtype=b"II", sense=-1)
    told = []

    @CBFUNC
    def cb(model, cbdata, where, usrdata):
        if where == CB_MIPSOL:
            x = (C.c_double * 2)()
            assert lib.ZTRcbget(cbdata, where, CB_MIPSOL_SOL, x) == 0
            if x[0] + x[1] > 7.5:
                assert lib.ZTRcblazy(cbdata, 2, ints([0, 1]), dbls([1, 1]), b"<", 7.0) == 0
                told.append(list(x))
            # a cut is refused at a MIPSOL point
            assert lib.ZTRcbcut(cbdata, 1, ints([0]), dbls([1]), b"<", 5.0) == ERR_CALLBACK
        return 0

    assert lib.ZTRsetcallbackfunc(m, cb, None) == 0
    assert solve(m) == 0
    assert told
    assert get_dbl(m, "ObjVal")[1] == pytest.approx(7.0)
    x = get_dbl_list(m, "X", [0, 1])[1]
    assert sum(x) <= 7.0 + 1e-6


def test_root_relaxation_and_cuts(models):
    # max x : 2x <= 3, x integer -> relaxation 1.5; a cut x <= 1 is accepted.
    m = models(1, obj=[1], ub=[10], vtype=b"I", sense=-1)
    row(m, [0], [2], b"<", 3.0)
    rels = []

    @CBFUNC
    def cb(model, cbdata, where, usrdata):
        if where == CB_MIPNODE:
            x = (C.c_double * 1)()
            assert lib.ZTRcbget(cbdata, where, CB_MIPNODE_REL, x) == 0
            rels.append(x[0])
            if x[0] > 1.0 + 1e-9:
                assert lib.ZTRcbcut(cbdata, 1, ints([0]), dbls([1]), b"<", 1.0) == 0
            assert lib.ZTRcbcut(cbdata, 1, ints([5]), dbls([1]), b"<", 1.0) != 0
        return 0

    assert lib.ZTRsetcallbackfunc(m, cb, None) == 0
    assert solve(m) == 0
    assert rels[0] == pytest.approx(1.5)
    assert rels[1] == pytest.approx(1.0)
    assert get_dbl(m, "ObjVal")[1] == pytest.approx(1.0)


def test_message_callback_and_what_info(env):
    e = new_env(OutputFlag=1, LogToConsole=0)
    m = new_model(e)
    assert lib.ZTRaddvar(m, 0, None, None, 1.0, 1.0, 2.0, b"C", b"x") == 0
    msgs = []

    @CBFUNC
    def cb(model, cbdata, where, usrdata):
        if where == CB_MESSAGE:
            t, a = C.c_int(), C.c_int()
            assert lib.ZTRgetcbwhatinfo(cbdata, CB_MSG_STRING, C.byref(t), C.byref(a)) == 0
            assert (t.value, a.value) == (3, 0)
            p = C.c_char_p()
            assert lib.ZTRcbget(cbdata, where, CB_MSG_STRING, C.byref(p)) == 0
            msgs.append(p.value.decode())
            assert lib.ZTRgetcbwhatinfo(cbdata, 99999, C.byref(t), C.byref(a)) != 0
        return 0

    assert lib.ZTRsetcallbackfunc(m, cb, None) == 0
    assert solve(m) == 0
    assert any("Optimal" in s for s in msgs)
    lib.ZTRfreemodel(m)
    lib.ZTRfreeenv(e)


def test_callback_data_outside_a_callback_is_refused():
    assert lib.ZTRcbget(None, 0, 100, None) != 0
    bogus = C.c_double()
    assert lib.ZTRcbcut(C.byref(bogus), 0, None, None, b"<", 0.0) != 0
    assert lib.ZTRcbproceed(C.byref(bogus)) != 0


# ---- background solve ----------------------------------------------------------------

def test_background_solve_refuses_reads_until_done(models):
    m, w, v = knapsack(models, presolve=False)
    entered = threading.Event()
    release = threading.Event()

    @CBFUNC
    def cb(model, cbdata, where, usrdata):
        if not entered.is_set():
            entered.set()
            release.wait(10)
        return 0

    assert lib.ZTRsetcallbackfunc(m, cb, None) == 0
    assert lib.ZTRupdatemodel(m) == 0
    assert lib.ZTRoptimizeasync(m) == 0
    assert entered.wait(10)
    assert get_int(m, "Status")[0] == ERR_BUSY
    assert "in progress" in merrmsg(m)
    assert lib.ZTRoptimize(m) == ERR_BUSY
    assert lib.ZTRupdatemodel(m) == ERR_BUSY
    release.set()
    assert lib.ZTRsync(m) == 0
    assert get_int(m, "Status") == (0, OPTIMAL)
    assert get_dbl(m, "ObjVal")[1] == pytest.approx(best_knapsack(w, v, 40))
    assert lib.ZTRsync(m) == 0  # nothing left to wait for


def test_background_solve_terminate_and_free(models, env):
    m, w, v = knapsack(models, presolve=False)
    entered = threading.Event()

    @CBFUNC
    def cb(model, cbdata, where, usrdata):
        entered.set()
        return 0

    assert lib.ZTRsetcallbackfunc(m, cb, None) == 0
    assert lib.ZTRupdatemodel(m) == 0
    assert lib.ZTRoptimizeasync(m) == 0
    assert entered.wait(10)
    lib.ZTRterminate(m)
    assert lib.ZTRsync(m) == 0
    assert get_int(m, "Status")[1] in (INTERRUPTED, OPTIMAL)
    # Freeing a model with a running background solve stops and waits for it.
    m2, _, _ = knapsack(models, presolve=False)
    assert lib.ZTRupdatemodel(m2) == 0
    assert lib.ZTRoptimizeasync(m2) == 0


# ---- JSON solution ---------------------------------------------------------------------

def json_of(m):
    p = C.c_void_p()
    rc = lib.ZTRgetjsonsolution(m, C.byref(p))
    if rc:
        return rc, None
    text = C.cast(p, C.c_char_p).value.decode()
    lib.ZTRfree(p)
    return 0, json.loads(text)


def test_json_solution(models):
    m = models(2, obj=[1, 1], lb=[1, 2])
    assert lib.ZTRsetstrattrelement(m, b"VarName", 0, 'q"uote\\'.encode()) == 0
    assert json_of(m)[0] == ERR_NOT_AVAILABLE
    assert solve(m) == 0
    rc, doc = json_of(m)
    assert rc == 0
    assert doc["SolutionInfo"]["Status"] == OPTIMAL
    assert doc["SolutionInfo"]["ObjVal"] == pytest.approx(3.0)
    assert [v["VarName"] for v in doc["Vars"]] == ['q"uote\\', "C1"]
    assert [v["X"] for v in doc["Vars"]] == pytest.approx([1.0, 2.0])
    assert lib.ZTRgetjsonsolution(m, None) != 0


# ---- IIS and basis ----------------------------------------------------------------------

ERR_IIS_FEASIBLE = 7014


def int_list(m, name, n):
    out = (C.c_int * max(n, 1))()
    rc = lib.ZTRgetintattrlist(m, name.encode(), n, ints(range(n)), out)
    return rc, list(out)[:n]


def conflicting_rows(models):
    """Infeasible: x + y >= 5 and x <= 1, y <= 2 (rows) conflict; the row
    x - y <= 10 and the bounds (0 to 10) do not matter."""
    m = models(2, ub=[10, 10])
    row(m, [0, 1], [1, 1], b">", 5.0)
    row(m, [0], [1], b"<", 1.0)
    row(m, [1], [1], b"<", 2.0)
    row(m, [0, 1], [1, -1], b"<", 10.0)
    return m


def test_iis_of_conflicting_rows(models):
    m = conflicting_rows(models)
    assert lib.ZTRupdatemodel(m) == 0
    assert get_int(m, "IISMinimal")[0] == ERR_NOT_AVAILABLE
    assert lib.ZTRcomputeIIS(m) == 0
    assert int_list(m, "IISConstr", 4) == (0, [1, 1, 1, 0])
    assert int_list(m, "IISLB", 2) == (0, [0, 0])
    assert int_list(m, "IISUB", 2) == (0, [0, 0])
    assert get_int(m, "IISMinimal") == (0, 1)


def test_iis_with_bounds_and_force(models):
    # x + y >= 5 with x <= 1 and y <= 2 as bounds.
    m = models(2, ub=[1, 2])
    row(m, [0, 1], [1, 1], b">", 5.0)
    assert lib.ZTRupdatemodel(m) == 0
    assert lib.ZTRcomputeIIS(m) == 0
    assert int_list(m, "IISConstr", 1) == (0, [1])
    assert int_list(m, "IISUB", 2) == (0, [1, 1])
    assert int_list(m, "IISLB", 2) == (0, [0, 0])
    # Forcing the row out leaves a feasible model.
    assert lib.ZTRsetintattrelement(m, b"IISConstrForce", 0, 0) == 0
    assert lib.ZTRupdatemodel(m) == 0
    assert lib.ZTRcomputeIIS(m) == ERR_IIS_FEASIBLE


def test_iis_of_feasible_model(models):
    m = models(1, ub=[1])
    assert lib.ZTRupdatemodel(m) == 0
    assert lib.ZTRcomputeIIS(m) == ERR_IIS_FEASIBLE
    assert "feasible" in merrmsg(m)


def test_basis_head(models):
    # min -x - y : x + 2y <= 4, 3x + y <= 6 -> both rows tight, x and y basic
    m = models(2, obj=[-1, -1])
    row(m, [0, 1], [1, 2], b"<", 4.0)
    row(m, [0, 1], [3, 1], b"<", 6.0)
    out = (C.c_int * 2)()
    assert lib.ZTRgetBasisHead(m, out) == ERR_NOT_AVAILABLE
    assert solve(m) == 0
    assert lib.ZTRgetBasisHead(m, out) == 0
    assert sorted(out) == [0, 1]
    assert lib.ZTRgetBasisHead(m, None) != 0
    assert lib.ZTRsingularvectors(m, None, None) != 0  # NULL output arrays


# ---- solution and attribute files -------------------------------------------------------

def test_solution_files(models, tmp_path):
    m = models(2, obj=[1, 1], lb=[1, 2])
    assert lib.ZTRsetstrattrelement(m, b"VarName", 0, b"a") == 0
    sol = str(tmp_path / "s.sol").encode()
    assert lib.ZTRupdatemodel(m) == 0
    assert lib.ZTRwrite(m, sol) == ERR_NOT_AVAILABLE
    assert solve(m) == 0
    assert lib.ZTRwrite(m, sol) == 0
    text = (tmp_path / "s.sol").read_text().splitlines()
    assert text[1] == "# Objective value = 3"
    assert text[2:] == ["a 1", "C1 2"]
    js = str(tmp_path / "s.json").encode()
    assert lib.ZTRwrite(m, js) == 0
    doc = json.loads((tmp_path / "s.json").read_text())
    assert doc["SolutionInfo"]["ObjVal"] == pytest.approx(3.0)
    assert lib.ZTRwrite(m, str(tmp_path / "no" / "dir.sol").encode()) == 7012
    # Reading a solution file sets start values.
    (tmp_path / "in.sol").write_text("# comment\na 4.5\nC1 -1 # trailing\nunknown 3\n")
    assert lib.ZTRread(m, str(tmp_path / "in.sol").encode()) == 0
    assert lib.ZTRupdatemodel(m) == 0
    assert get_dbl_list(m, "Start", [0, 1]) == (0, [4.5, -1.0])
    (tmp_path / "bad.sol").write_text("a x\n")
    assert lib.ZTRread(m, str(tmp_path / "bad.sol").encode()) == 7011
    assert "line 1" in merrmsg(m)


def test_attribute_files_round_trip(models, tmp_path):
    m = models(3, obj=[-1, -1, 0], ub=[1, 1, 1], vtype=b"BBC")
    row(m, [0, 1, 2], [1, 1, 1], b"<", 2.0)
    assert lib.ZTRsetintattrlist(m, b"BranchPriority", 2, ints([0, 2]), ints([5, -3])) == 0
    assert lib.ZTRsetdblattrlist(m, b"VarHintVal", 1, ints([1]), dbls([1.0])) == 0
    assert lib.ZTRsetintattrlist(m, b"VarHintPri", 1, ints([1]), ints([7])) == 0
    assert lib.ZTRupdatemodel(m) == 0
    for suffix in ("ord", "hnt"):
        assert lib.ZTRwrite(m, str(tmp_path / f"a.{suffix}").encode()) == 0
    assert lib.ZTRwrite(m, str(tmp_path / "a.bas").encode()) == ERR_NOT_AVAILABLE
    m2 = models(3)
    assert lib.ZTRupdatemodel(m2) == 0
    for suffix in ("ord", "hnt"):
        assert lib.ZTRread(m2, str(tmp_path / f"a.{suffix}").encode()) == 0
    assert lib.ZTRupdatemodel(m2) == 0
    assert int_list(m2, "BranchPriority", 3) == (0, [5, 0, -3])
    assert int_list(m2, "VarHintPri", 3) == (0, [0, 7, 0])
    assert get_dbl_list(m2, "VarHintVal", [1]) == (0, [1.0])


def test_basis_file_round_trip(models, tmp_path):
    m = models(2, obj=[-1, -2], ub=[1, 10])
    row(m, [0, 1], [1, 1], b"<", 3.0)
    assert solve(m) == 0
    vb = int_list(m, "VBasis", 2)[1]
    cb = int_list(m, "CBasis", 1)[1]
    path = str(tmp_path / "b.bas").encode()
    assert lib.ZTRwrite(m, path) == 0
    m2 = models(2, obj=[-1, -2], ub=[1, 10])
    row(m2, [0, 1], [1, 1], b"<", 3.0)
    assert lib.ZTRupdatemodel(m2) == 0
    assert lib.ZTRread(m2, path) == 0
    assert lib.ZTRupdatemodel(m2) == 0
    assert int_list(m2, "VBasis", 2) == (0, vb)
    assert int_list(m2, "CBasis", 1) == (0, cb)
    # the basis read is the start of the next solve: no iterations needed
    assert set_param(lib.ZTRgetenv(m2), "Presolve", 0) == 0
    assert lib.ZTRoptimize(m2) == 0
    assert get_dbl(m2, "ObjVal")[1] == pytest.approx(get_dbl(m, "ObjVal")[1])
    assert get_dbl(m2, "IterCount")[1] == 0


def test_mip_start_is_used(models):
    m, w, v = knapsack(models)
    assert lib.ZTRupdatemodel(m) == 0
    # a feasible start: the first two items
    assert lib.ZTRsetdblattrlist(m, b"Start", len(w), ints(range(len(w))),
                                 dbls([1, 1] + [0] * (len(w) - 2))) == 0
    assert solve(m) == 0
    assert get_dbl(m, "ObjVal")[1] == pytest.approx(best_knapsack(w, v, 40))


# ---- SOS constraints and piecewise-linear objectives ----------------------------------

def add_sos(m, sostype, members, weights):
    assert lib.ZTRaddsos(m, 1, len(members), ints([sostype]), ints([0]), ints(members),
                         dbls(weights)) == 0


def test_sos1(models):
    # max x0 + 2 x1 + 3 x2 in [0, 1]^3 with at most one nonzero -> x2 = 1
    m = models(3, obj=[1, 2, 3], ub=[1, 1, 1], sense=-1)
    add_sos(m, 1, [0, 1, 2], [1, 2, 3])
    assert solve(m) == 0
    assert get_dbl(m, "ObjVal")[1] == pytest.approx(3.0)
    assert get_dbl_list(m, "X", range(3))[1] == pytest.approx([0, 0, 1])
    assert get_int(m, "IsMIP") == (0, 1)


def test_sos2_adjacent_pair(models):
    # max 3 x0 + x1 + 3 x2 (bounds [0,1]); SOS2 in order 0,1,2 forbids x0 and
    # x2 together -> best is one end plus the middle: 4.
    m = models(3, obj=[3, 1, 3], ub=[1, 1, 1], sense=-1)
    add_sos(m, 2, [0, 1, 2], [1, 2, 3])
    assert solve(m) == 0
    assert get_dbl(m, "ObjVal")[1] == pytest.approx(4.0)
    x = get_dbl_list(m, "X", range(3))[1]
    assert x[0] * x[2] == pytest.approx(0.0)


@without_nl_engine
def test_sos_needs_finite_bounds(models):
    m = models(2, obj=[1, 1], sense=-1)  # upper bounds infinite
    add_sos(m, 1, [0, 1], [1, 2])
    assert solve(m) == ERR_NOT_SUPPORTED
    assert "finite bounds" in merrmsg(m)


def set_pwl(m, var, xs, ys):
    assert lib.ZTRsetpwlobj(m, var, len(xs), dbls(xs), dbls(ys)) == 0


def test_convex_pwl_objective_needs_no_bounds(models):
    # min |x - 2| + y with x + y >= 5, y >= 0 -> x = 5, y = 0? cost 3; or
    # x = 2, y = 3: cost 3 -> optimum 3; x free.
    m = models(2, obj=[0, 1], lb=[-1e100, 0], ub=[1e100, 1e100])
    row(m, [0, 1], [1, 1], b">", 5.0)
    set_pwl(m, 0, [1, 2, 3], [1, 0, 1])
    assert solve(m) == 0
    assert get_dbl(m, "ObjVal")[1] == pytest.approx(3.0)
    x = get_dbl_list(m, "X", [0, 1])[1]
    assert abs(x[0] - 2) + x[1] == pytest.approx(3.0)
    assert get_int(m, "NumVars") == (0, 2)


def test_nonconvex_pwl_objective(models):
    # min f(x) on [0, 4] with f through (0,0),(1,2),(2,0.5),(4,3): the minimum
    # is at x = 0 (0) -- and with x >= 1 it is at x = 2 (0.5).
    m = models(1, ub=[4])
    set_pwl(m, 0, [0, 1, 2, 4], [0, 2, 0.5, 3])
    assert solve(m) == 0
    assert get_dbl(m, "ObjVal")[1] == pytest.approx(0.0, abs=1e-9)
    assert lib.ZTRsetdblattrelement(m, b"LB", 0, 1.0) == 0
    assert solve(m) == 0
    assert get_dbl(m, "ObjVal")[1] == pytest.approx(0.5)
    assert get_dbl_list(m, "X", [0])[1] == pytest.approx([2.0])


def test_pwl_extrapolates_beyond_points(models):
    # max of a concave f (slopes 1 then -1) beyond its points: peak at x = 1
    m = models(1, lb=[-10], ub=[10], sense=-1)
    set_pwl(m, 0, [0, 1, 2], [0, 1, 0])
    assert solve(m) == 0
    assert get_dbl(m, "ObjVal")[1] == pytest.approx(1.0)
    # min of the same (nonconvex for minimisation) goes to x = -10: f = -10
    m2 = models(1, lb=[-10], ub=[10])
    set_pwl(m2, 0, [0, 1, 2], [0, 1, 0])
    assert solve(m2) == 0
    assert get_dbl(m2, "ObjVal")[1] == pytest.approx(-10.0)


@without_nl_engine
def test_nonconvex_pwl_without_bounds_not_supported(models):
    m = models(1, lb=[-1e100])
    set_pwl(m, 0, [0, 1, 2], [0, 1, 0])
    assert solve(m) == ERR_NOT_SUPPORTED
    assert "finite bounds" in merrmsg(m)


def test_pwl_with_jump_not_supported(models):
    m = models(1, ub=[4])
    set_pwl(m, 0, [0, 1, 1, 2], [0, 1, 2, 3])
    assert solve(m) == ERR_NOT_SUPPORTED


# ---- batch submission -------------------------------------------------------------------

BATCH_SUBMITTED, BATCH_FAILED, BATCH_COMPLETED = 2, 4, 5


def batch_final(env, batchid, timeout=60.0):
    """The status of a job once a worker is done with it, and its error code."""
    b = C.c_void_p()
    assert lib.ZTRgetbatch(env, batchid, C.byref(b)) == 0
    st, code = C.c_int(), C.c_int()
    deadline = time.monotonic() + timeout
    try:
        while True:
            assert lib.ZTRupdatebatch(b) == 0
            assert lib.ZTRgetbatchintattr(b, b"BatchStatus", C.byref(st)) == 0
            if st.value != BATCH_SUBMITTED or time.monotonic() > deadline:
                break
            time.sleep(0.01)
        assert lib.ZTRgetbatchintattr(b, b"BatchErrorCode", C.byref(code)) == 0
    finally:
        lib.ZTRfreebatch(b)
    return st.value, code.value


# A semi-continuous column without upper bound: the engine refuses the solve.
@pytest.mark.parametrize("vtype,final,code", [(None, BATCH_COMPLETED, 0), (b"S", BATCH_FAILED, ERR_NOT_SUPPORTED)])
def test_batch_job_is_solved_by_a_worker(models, env, vtype, final, code):
    m = models(1, obj=[1], lb=[2], vtype=vtype)
    assert lib.ZTRupdatemodel(m) == 0
    buf = C.create_string_buffer(512)
    assert lib.ZTRoptimizebatch(m, buf) == 0
    batchid = buf.value
    assert len(batchid) == 16
    # The submitted model no longer follows the model.
    assert lib.ZTRsetdblattrelement(m, b"LB", 0, 5.0) == 0
    assert lib.ZTRupdatemodel(m) == 0
    assert batch_final(env, batchid) == (final, code)
    assert lib.ZTRoptimizebatch(m, None) != 0
    assert lib.ZTRoptimizebatch(None, buf) != 0


def test_batch_attribute_readers_refuse_bad_requests(models, env):
    m = models(1, obj=[1])
    assert lib.ZTRupdatemodel(m) == 0
    buf = C.create_string_buffer(512)
    assert lib.ZTRoptimizebatch(m, buf) == 0
    b = C.c_void_p()
    assert lib.ZTRgetbatch(env, buf.value, C.byref(b)) == 0
    try:
        flags, v, s = C.c_int(), C.c_int(), C.c_char_p()
        assert lib.ZTRgetbatchattrflags(b, b"batchid", C.byref(flags)) == 0 and flags.value == 0x13
        cases = [
            (lambda: lib.ZTRgetbatchattrflags(b, None, C.byref(flags)), 7002, "NULL argument"),
            (lambda: lib.ZTRgetbatchintattr(b, b"BatchStatus", None), 7002, "NULL argument"),
            (lambda: lib.ZTRgetbatchstrattr(b, b"Nope", C.byref(s)), 7004, "Unknown batch attribute 'Nope'"),
            (lambda: lib.ZTRgetbatchintattr(b, b"BatchID", C.byref(v)), 7003,
             "Batch attribute BatchID is not an integer"),
            (lambda: lib.ZTRgetbatchstrattr(b, b"batchstatus", C.byref(s)), 7003,
             "Batch attribute BatchStatus is not a string"),
        ]
        for call, code, text in cases:
            assert (call(), errmsg(lib.ZTRgetbatchenv(b))) == (code, text)
    finally:
        lib.ZTRfreebatch(b)


# ---- tuning and handed-out environments --------------------------------------------------

def test_tuning_results(models, tmp_path):
    m, w, v = knapsack(models)
    assert lib.ZTRupdatemodel(m) == 0
    calls = []

    @CBFUNC
    def cb(model, cbdata, where, usrdata):
        calls.append(where)
        return 0

    assert lib.ZTRsetcallbackfunc(m, cb, None) == 0
    assert lib.ZTRtunemodel(m) == 0
    assert lib.ZTRsetcallbackfunc(m, CBFUNC(), None) == 0
    assert calls and set(calls) == {CB_POLLING}
    count = get_int(m, "TuneResultCount")[1]
    assert count >= 1
    assert lib.ZTRgettuneresult(m, 0) == 0
    assert lib.ZTRgettuneresult(m, count) == 7006
    assert lib.ZTRgettuneresult(m, -1) == 7006
    path = tmp_path / "tune.prm"
    assert lib.ZTRwritetunelog(m, 0, str(path).encode()) == 0
    assert path.exists()
    assert lib.ZTRwritetunelog(m, count, str(path).encode()) == 7006
    # tuning leaves no solution behind
    assert get_int(m, "Status") == (0, LOADED)


def test_tuning_limited_results_and_callback_error(models):
    m, w, v = knapsack(models)
    assert set_param(lib.ZTRgetenv(m), "TuneResults", 1) == 0
    assert lib.ZTRupdatemodel(m) == 0
    assert lib.ZTRtunemodel(m) == 0
    assert get_int(m, "TuneResultCount") == (0, 1)

    @CBFUNC
    def cb(model, cbdata, where, usrdata):
        return 3

    assert lib.ZTRsetcallbackfunc(m, cb, None) == 0
    assert lib.ZTRtunemodel(m) == ERR_CALLBACK
    assert lib.ZTRtunemodel(None) != 0


def test_handed_out_environments(models):
    m = models(1)
    e0 = lib.ZTRgetconcurrentenv(m, 0)
    e1 = lib.ZTRgetconcurrentenv(m, 1)
    assert e0 and e1 and e0 != e1
    assert lib.ZTRgetconcurrentenv(m, 0) == e0
    assert lib.ZTRgetconcurrentenv(m, -1) is None
    assert lib.ZTRgetconcurrentenv(None, 0) is None
    # they survive model changes
    assert lib.ZTRaddvar(m, 0, None, None, 0.0, 0.0, 1.0, b"C", None) == 0
    assert lib.ZTRupdatemodel(m) == 0
    assert set_param(e1, "TimeLimit", 5.0) == 0
    lib.ZTRdiscardconcurrentenvs(m)
    lib.ZTRdiscardconcurrentenvs(None)
    mo = lib.ZTRgetmultiobjenv(m, 2)
    assert mo
    lib.ZTRdiscardmultiobjenvs(m)
    lib.ZTRdiscardmultiobjenvs(None)


def test_multiobjective_callback_points(models):
    m = models(2, ub=[3, 10], sense=-1)
    row(m, [0, 1], [1, 1], b"<", 4.0)
    assert lib.ZTRsetobjectiven(m, 0, 2, 1.0, 0.0, 0.0, None, 0.0, 2, ints([0, 1]),
                                dbls([1, 1])) == 0
    assert lib.ZTRsetobjectiven(m, 1, 1, 1.0, 0.0, 0.0, None, 0.0, 1, ints([0]), dbls([1])) == 0
    seen = []

    @CBFUNC
    def cb(model, cbdata, where, usrdata):
        cnt = C.c_int()
        assert lib.ZTRcbget(cbdata, where, 180, C.byref(cnt)) == 0  # MULTIOBJ_OBJCNT
        x = (C.c_double * 2)()
        assert lib.ZTRcbget(cbdata, where, 182, x) == 0  # MULTIOBJ_SOL
        seen.append((cnt.value, list(x)))
        assert lib.ZTRcbstoponemultiobj(model, cbdata, 5) == 7006
        assert lib.ZTRcbstoponemultiobj(None, cbdata, 0) != 0
        return 0

    assert lib.ZTRsetcallbackfuncadv(m, cb, None, 1 << 8) == 0
    assert solve(m) == 0
    assert [c for c, _ in seen] == [1, 2]
    assert sum(seen[0][1]) == pytest.approx(4.0)
    assert seen[1][1] == pytest.approx([3.0, 1.0])


def test_solution_handed_in_at_the_root_is_used(models):
    # With one improving solution allowed, the search stops at its first
    # incumbent; an optimal solution handed in at the root ends it optimal.
    m, w, v = knapsack(models, presolve=False)
    assert set_param(lib.ZTRgetenv(m), "SolutionLimit", 1) == 0
    best = [1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0]
    assert sum(vi * b for vi, b in zip(v, best)) == best_knapsack(w, v, 40)
    answers = []

    @CBFUNC
    def cb(model, cbdata, where, usrdata):
        if where == CB_MIPNODE:
            obj = C.c_double()
            answers.append(lib.ZTRcbsolution(cbdata, dbls(best), C.byref(obj)))
            answers.append(obj.value)
            # an infeasible one is taken too, but has no objective value
            assert lib.ZTRcbsolution(cbdata, dbls([1] * len(w)), C.byref(obj)) == 0
            assert obj.value == 1e100
        if where == CB_POLLING:
            # solutions are refused where the search cannot take them
            assert lib.ZTRcbsolution(cbdata, dbls(best), None) == ERR_CALLBACK
        return 0

    assert lib.ZTRsetcallbackfunc(m, cb, None) == 0
    assert solve(m) == 0
    assert answers == [0, best_knapsack(w, v, 40)]
    assert get_dbl(m, "ObjVal")[1] == pytest.approx(best_knapsack(w, v, 40))


def test_farkas_dual_and_unbounded_ray(models):
    m = conflicting_rows(models)
    assert solve(m) == 0
    assert get_dbl_list(m, "FarkasDual", range(4))[0] == ERR_NOT_AVAILABLE  # not asked for
    assert set_param(lib.ZTRgetenv(m), "InfUnbdInfo", 1) == 0
    assert lib.ZTRoptimize(m) == 0
    assert get_int(m, "Status") == (0, INFEASIBLE)
    rc, y = get_dbl_list(m, "FarkasDual", range(4))
    assert rc == 0
    # y'A vanishes on both columns and the implied bound is violated.
    assert y[0] + y[1] + y[3] == pytest.approx(0.0)
    assert y[0] + y[2] - y[3] == pytest.approx(0.0)
    assert y[3] == pytest.approx(0.0)
    assert abs(5 * y[0] + 1 * y[1] + 2 * y[2]) > 1e-6

    u = models(2, obj=[-1, 0])
    row(u, [0, 1], [1, -1], b"<", 1.0)
    assert set_param(lib.ZTRgetenv(u), "InfUnbdInfo", 1) == 0
    assert solve(u) == 0
    assert get_int(u, "Status") == (0, UNBOUNDED)
    rc, ray = get_dbl_list(u, "UnbdRay", [0, 1])
    assert rc == 0
    assert ray[0] > 0 and ray[0] - ray[1] <= 1e-9  # improves the objective, keeps the row


def test_solution_pool_and_violation(models):
    m, w, v = knapsack(models, presolve=False)
    assert solve(m) == 0
    count = get_int(m, "SolCount")[1]
    assert count >= 1
    menv = lib.ZTRgetenv(m)
    objs = []
    for k in range(count):
        assert set_param(menv, "SolutionNumber", k) == 0
        rc, x = get_dbl_list(m, "Xn", range(len(w)))
        assert rc == 0
        assert sum(wi * xi for wi, xi in zip(w, x)) <= 40 + 1e-6
        obj = get_dbl(m, "PoolObjVal")[1]
        assert sum(vi * xi for vi, xi in zip(v, x)) == pytest.approx(obj)
        objs.append(obj)
    assert objs[0] == pytest.approx(get_dbl(m, "ObjVal")[1])
    assert objs == sorted(objs, reverse=True)  # best first (maximisation)
    assert set_param(menv, "SolutionNumber", count) == 0
    assert get_dbl(m, "PoolObjVal")[0] == ERR_NOT_AVAILABLE
    assert 0.0 <= get_dbl(m, "MaxVio")[1] <= 1e-6


@pytest.mark.parametrize("updatemode", [0, 1])
def test_range_constraints(models, updatemode):
    # min x with 2 <= x + y <= 5, y <= 1 -> x = 1; max x -> x = 5
    m = models(2, obj=[1, 0], ub=[10, 1])
    assert set_param(lib.ZTRgetenv(m), "UpdateMode", updatemode) == 0
    assert lib.ZTRaddrangeconstr(m, 2, ints([0, 1]), dbls([1, 1]), 2.0, 5.0, b"r") == 0
    assert solve(m) == 0
    assert get_dbl(m, "ObjVal")[1] == pytest.approx(1.0)
    assert lib.ZTRsetintattr(m, b"ModelSense", -1) == 0
    assert solve(m) == 0
    assert get_dbl(m, "ObjVal")[1] == pytest.approx(5.0)


@needs_nl_engine
def test_nonlinear_general_constraint_solved_but_no_iis(models):
    m = models(2, lb=[-5, 0], ub=[5, 5])
    assert lib.ZTRaddgenconstrSin(m, b"wave", 0, 1, None) == 0
    assert lib.ZTRupdatemodel(m) == 0
    v = C.c_int()
    assert lib.ZTRgetintattrelement(m, b"GenConstrType", 0, C.byref(v)) == 0 and v.value == 14
    assert lib.ZTRoptimize(m) == 0
    assert get_int(m, "Status") == (0, OPTIMAL)
    assert lib.ZTRcomputeIIS(m) == ERR_NOT_SUPPORTED
    assert "general" in merrmsg(m)


def test_sensitivity_ranges(models):
    # min x + 2y : x + y >= 2, x <= 10, 0 <= x, y <= 3  ->  x = 2, y = 0
    m = models(2, obj=[1, 2], ub=[3, 3])
    row(m, [0, 1], [1, 1], b">", 2.0)
    row(m, [0], [1], b"<", 10.0)
    assert lib.ZTRupdatemodel(m) == 0
    assert get_dbl_list(m, "SAObjLow", [0])[0] == ERR_NOT_AVAILABLE
    assert solve(m) == 0
    assert get_dbl_list(m, "SAObjLow", [0, 1])[1] == pytest.approx([0.0, 1.0])
    assert get_dbl_list(m, "SAObjUp", [0, 1])[1] == pytest.approx([2.0, 1e100])
    # the tight row keeps its basis for right-hand sides in [0, 3]; the
    # slack row for any right-hand side from its activity up
    assert get_dbl_list(m, "SARHSLow", [0, 1])[1] == pytest.approx([0.0, 2.0])
    assert get_dbl_list(m, "SARHSUp", [0, 1])[1] == pytest.approx([3.0, 1e100])
    # not for a MIP
    mip = models(1, obj=[1], ub=[3], vtype=b"I")
    assert solve(mip) == 0
    assert get_dbl_list(mip, "SAObjLow", [0])[0] == ERR_NOT_AVAILABLE


def test_json_solution_detail(models):
    m = models(2, obj=[1, 1], lb=[1, 0])
    row(m, [0, 1], [1, 1], b">", 3.0)
    assert lib.ZTRsetstrattrelement(m, b"ConstrName", 0, b"need") == 0
    assert solve(m) == 0
    assert "Constrs" not in json_of(m)[1]
    assert set_param(lib.ZTRgetenv(m), "JSONSolDetail", 1) == 0
    rc, doc = json_of(m)
    assert rc == 0
    assert doc["Constrs"] == [{"ConstrName": "need", "Slack": pytest.approx(0.0),
                               "Pi": pytest.approx(1.0)}]
    assert [v["RC"] for v in doc["Vars"]] == pytest.approx([0.0, 0.0])


# ---- lazy rows the candidate meets ----------------------------------------------


def knapsack_optimum(w, v, cap, extra=None):
    """Best value and its item set by enumeration; `extra(items)` may
    forbid sets."""
    best, pick = -1, None
    for mask in range(1 << len(w)):
        items = [i for i in range(len(w)) if mask >> i & 1]
        if sum(w[i] for i in items) <= cap and (extra is None or extra(items)):
            val = sum(v[i] for i in items)
            if val > best:
                best, pick = val, items
    return best, pick


def test_met_lazy_rows_neither_restart_nor_leave_the_pool(models):
    m, w, v = knapsack(models, presolve=False)
    best, chosen = knapsack_optimum(w, v, 40)
    sols = []
    late = []

    def at_most_all_but_one(cbdata, items):
        assert lib.ZTRcblazy(cbdata, len(items), ints(items), dbls([1] * len(items)), b"<",
                             len(items) - 1.0) == 0

    @CBFUNC
    def cb(model, cbdata, where, usrdata):
        if where == CB_MIPSOL:
            x = (C.c_double * len(w))()
            assert lib.ZTRcbget(cbdata, where, CB_MIPSOL_SOL, x) == 0
            sols.append([i for i in range(len(w)) if x[i] > 0.5])
            # The capacity row again, met by every candidate.
            assert lib.ZTRcblazy(cbdata, len(w), ints(list(range(len(w)))), dbls(w), b"<", 40.0) == 0
            if len(sols) == 1:
                # Not exactly the unconstrained optimum: met by any other
                # candidate, binding every later one.
                at_most_all_but_one(cbdata, chosen)
            elif not late:
                # Cuts off an earlier candidate (a pool member) that the
                # current one does not contain.
                earlier = [s for s in sols[1:-1] if s and not set(s) <= set(sols[-1])]
                if earlier:
                    late.append(earlier[0])
                    at_most_all_but_one(cbdata, earlier[0])
        return 0

    assert lib.ZTRsetcallbackfunc(m, cb, None) == 0
    assert solve(m) == 0
    cut_off = [chosen] + late

    def allowed(items):
        return all(not set(c) <= set(items) for c in cut_off)

    want, _ = knapsack_optimum(w, v, 40, allowed)
    assert get_int(m, "Status") == (0, OPTIMAL)
    assert get_dbl(m, "ObjVal")[1] == pytest.approx(want)
    assert late and len(sols) < 100
    env = lib.ZTRgetenv(m)
    count = get_int(m, "SolCount")[1]
    assert count >= 1
    for k in range(count):
        assert set_param(env, "SolutionNumber", k) == 0
        x = get_dbl_list(m, "Xn", list(range(len(w))))[1]
        assert allowed([i for i in range(len(w)) if x[i] > 0.5])
        assert sum(wi * xi for wi, xi in zip(w, x)) <= 40 + 1e-6
