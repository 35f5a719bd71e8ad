"""Derived models, conversion to fixed, feasibility relaxation and the quality
report of the solver library, through ctypes."""

import ctypes as C

import pytest

from support import solverlib
from support.solverlib import LOGCB, P, dbls, errmsg, handle_counts, ints, lib, merrmsg, new_model


@pytest.fixture(scope="module")
def env(module_env):
    """One environment shared by all tests of this module."""
    return module_env


ERR_NULL = 7002
ERR_INVALID = 7003
ERR_NOT_AVAILABLE = 7005
ERR_NOT_FOR_MIP = 7015
ERR_NOT_SUPPORTED = 7019
OPTIMAL = 2
INF = 1e100

DERIVE = ["ZTRrelaxmodel", "ZTRfixmodel", "ZTRpresolvemodel", "ZTRdualmodel", "ZTRfeasibility",
          "ZTRlinearizemodel", "ZTRsinglescenariomodel"]
for _n in DERIVE:
    getattr(lib, _n).argtypes = [P, C.POINTER(P)]
    getattr(lib, _n).restype = C.c_int
lib.ZTRconverttofixed.argtypes = [P]
lib.ZTRprintquality.argtypes = [P]
lib.ZTRfeasrelax.argtypes = [P, C.c_int, C.c_int, C.POINTER(C.c_double), C.POINTER(C.c_double),
                             C.POINTER(C.c_double), C.POINTER(C.c_double)]
lib.ZTRoptimize.argtypes = [P]
lib.ZTRaddgenconstrMax.argtypes = [P, C.c_char_p, C.c_int, C.c_int, C.POINTER(C.c_int), C.c_double]
lib.ZTRaddgenconstrMin.argtypes = [P, C.c_char_p, C.c_int, C.c_int, C.POINTER(C.c_int), C.c_double]
lib.ZTRaddgenconstrAbs.argtypes = [P, C.c_char_p, C.c_int, C.c_int]
lib.ZTRaddgenconstrAnd.argtypes = [P, C.c_char_p, C.c_int, C.c_int, C.POINTER(C.c_int)]
lib.ZTRaddgenconstrOr.argtypes = [P, C.c_char_p, C.c_int, C.c_int, C.POINTER(C.c_int)]
lib.ZTRaddgenconstrIndicator.argtypes = [P, C.c_char_p, C.c_int, C.c_int, C.c_int,
                                         C.POINTER(C.c_int), C.POINTER(C.c_double), C.c_char,
                                         C.c_double]
lib.ZTRaddgenconstrExp.argtypes = [P, C.c_char_p, C.c_int, C.c_int, C.c_char_p]


@pytest.fixture
def track():
    """Frees every model handed to it at the end of the test."""
    made = []

    def keep(m):
        made.append(m)
        return m

    yield keep
    for m in made:
        lib.ZTRfreemodel(m)


def get_int(m, name):
    rc, v = solverlib.get_int(m, name)
    assert rc == 0, merrmsg(m)
    return v


def get_dbl(m, name):
    rc, v = solverlib.get_dbl(m, name)
    assert rc == 0, merrmsg(m)
    return v


def add_vars(m, n, obj=None, lb=None, ub=None, vtype=None, names=None):
    arr = (C.c_char_p * n)(*[s.encode() for s in names]) if names else None
    assert lib.ZTRaddvars(m, n, 0, None, None, None, dbls(obj) if obj else None,
                          dbls(lb) if lb else None, dbls(ub) if ub else None, vtype, arr) == 0


def row(m, ind, val, sense, rhs, name=None):
    assert lib.ZTRaddconstr(m, len(ind), ints(ind), dbls(val), sense, rhs, name) == 0


def solve(m):
    assert lib.ZTRupdatemodel(m) == 0
    assert lib.ZTRoptimize(m) == 0, merrmsg(m)
    assert get_int(m, "Status") == OPTIMAL
    return get_dbl(m, "ObjVal")


def derive(fn, m, track):
    out = P()
    rc = getattr(lib, fn)(m, C.byref(out))
    if rc == 0:
        assert out.value
        track(out)
    else:
        assert not out.value
    return rc, out


def xs(m):
    n = get_int(m, "NumVars")
    vals = (C.c_double * n)()
    assert lib.ZTRgetdblattrlist(m, b"X", n, ints(range(n)), vals) == 0
    return list(vals)


@pytest.fixture
def mip(env, track):
    """max 5x + 4y  s.t. 6x + 4y <= 24, x + 2y <= 6, x, y >= 0 integer:
    LP bound 21 at (3, 1.5), integer optimum 20 at (4, 0)."""
    m = track(new_model(env))
    add_vars(m, 2, obj=[5, 4], vtype=b"II", names=["x", "y"])
    assert lib.ZTRsetintattr(m, b"ModelSense", -1) == 0
    row(m, [0, 1], [6, 4], b"<", 24, b"c0")
    row(m, [0, 1], [1, 2], b"<", 6, b"c1")
    assert lib.ZTRupdatemodel(m) == 0
    return m


def test_relaxation_gives_lp_bound_and_leaves_source(mip, track):
    rc, r = derive("ZTRrelaxmodel", mip, track)
    assert rc == 0
    assert get_int(r, "NumIntVars") == 0
    assert solve(r) == pytest.approx(21.0)
    assert get_int(mip, "NumIntVars") == 2
    assert solve(mip) == pytest.approx(20.0)


def test_relaxation_of_binary_and_semicontinuous_keeps_hull(env, track):
    m = track(new_model(env))
    add_vars(m, 2, obj=[-1, -1], lb=[-3, 2], ub=[5, 4], vtype=b"BS")
    lib.ZTRupdatemodel(m)
    rc, r = derive("ZTRrelaxmodel", m, track)
    assert rc == 0
    lb, ub = (C.c_double * 2)(), (C.c_double * 2)()
    lib.ZTRgetdblattrlist(r, b"LB", 2, ints([0, 1]), lb)
    lib.ZTRgetdblattrlist(r, b"UB", 2, ints([0, 1]), ub)
    assert list(lb) == [0.0, 0.0] and list(ub) == [1.0, 4.0]


def test_fixed_model_needs_solution_and_gives_incumbent(env, mip, track):
    rc, _ = derive("ZTRfixmodel", mip, track)
    assert rc == ERR_NOT_AVAILABLE
    assert "no solution" in errmsg(env)
    solve(mip)
    rc, f = derive("ZTRfixmodel", mip, track)
    assert rc == 0
    assert get_int(f, "NumIntVars") == 0
    assert solve(f) == pytest.approx(20.0)
    assert xs(f) == pytest.approx([4.0, 0.0])


def test_fixed_model_turns_active_indicator_into_row(env, track):
    # min -x - 10 z, z binary, z = 1 -> x <= 2, x <= 5: the indicator holds.
    m = track(new_model(env))
    add_vars(m, 2, obj=[-1, -10], ub=[5, 1], vtype=b"CB")
    lib.ZTRupdatemodel(m)
    assert lib.ZTRaddgenconstrIndicator(m, b"ind", 1, 1, 1, ints([0]), dbls([1.0]), b"<", 2.0) == 0
    lib.ZTRupdatemodel(m)
    rc, lin = derive("ZTRlinearizemodel", m, track)
    assert rc == 0, errmsg(env)
    assert solve(lin) == pytest.approx(-12.0)
    # Fix the linearized model's own solution: no general constraints remain.
    rc, f = derive("ZTRfixmodel", lin, track)
    assert rc == 0
    assert solve(f) == pytest.approx(-12.0)


def test_feasibility_model_drops_objective(mip, track):
    rc, f = derive("ZTRfeasibility", mip, track)
    assert rc == 0
    assert solve(f) == 0.0
    assert get_int(f, "NumConstrs") == 2


def lp_with_everything(env, track, sense):
    """An LP with free, bounded and fixed columns, <=, >= and = rows and a range."""
    m = track(new_model(env))
    add_vars(m, 4, obj=[1, 2, -1, 3], lb=[0, -INF, -2, 1], ub=[INF, INF, 4, 1])
    assert lib.ZTRsetintattr(m, b"ModelSense", sense) == 0
    row(m, [0, 1, 2], [1, 1, 1], b">", 2)
    row(m, [0, 1], [1, -1], b"<", 3)
    row(m, [1, 2, 3], [1, 2, 1], b"=", 1)
    assert lib.ZTRaddrangeconstr(m, 2, ints([0, 2]), dbls([1, 1]), -1.0, 5.0, None) == 0
    assert lib.ZTRupdatemodel(m) == 0
    return m


@pytest.mark.parametrize("sense", [1, -1])
def test_dual_and_presolved_models_keep_optimal_value(env, track, sense):
    m = lp_with_everything(env, track, sense)
    primal = solve(m)
    rc, d = derive("ZTRdualmodel", m, track)
    assert rc == 0, errmsg(env)
    assert get_int(d, "ModelSense") == -sense
    assert solve(d) == pytest.approx(primal)
    rc, p = derive("ZTRpresolvemodel", m, track)
    assert rc == 0, errmsg(env)
    assert get_int(p, "ModelSense") == sense
    # Presolve may solve the model outright, leaving only the constant.
    value = solve(p) if get_int(p, "NumVars") else get_dbl(p, "ObjCon")
    assert value == pytest.approx(primal)


def test_dual_refuses_mip(env, mip, track):
    rc, _ = derive("ZTRdualmodel", mip, track)
    assert rc == ERR_NOT_FOR_MIP
    assert "integer" in errmsg(env)


def test_presolve_of_mip_keeps_optimum(mip, track):
    rc, p = derive("ZTRpresolvemodel", mip, track)
    assert rc == 0
    assert solve(p) == pytest.approx(20.0)


def genmodel(env, track, lb, ub):
    m = track(new_model(env))
    add_vars(m, len(lb), lb=lb, ub=ub)
    lib.ZTRupdatemodel(m)
    return m


@pytest.mark.parametrize("kind,args,expected", [
    ("max", (-3.0, 2.0, 1.5), 2.0),
    ("max", (-3.0, -4.0, 1.5), 1.5),     # the constant wins
    ("min", (-3.0, 2.0, -1e100 * -1), -3.0),
    ("min", (5.0, 2.0, 0.5), 0.5),
    ("abs", (-3.0,), 3.0),
    ("abs", (2.5,), 2.5),
])
def test_linearized_general_constraints_are_exact(env, track, kind, args, expected):
    n = len(args) if kind == "abs" else 2
    m = genmodel(env, track, [-10.0] * 3, [10.0] * 3)
    # Arguments fixed by bounds; the result r is free within [-10, 10].
    vals = args[:n] if kind != "abs" else args
    for j, v in enumerate(vals):
        lib.ZTRsetdblattrelement(m, b"LB", 1 + j, v)
        lib.ZTRsetdblattrelement(m, b"UB", 1 + j, v)
    lib.ZTRupdatemodel(m)
    if kind == "max":
        assert lib.ZTRaddgenconstrMax(m, None, 0, 2, ints([1, 2]), args[2]) == 0
    elif kind == "min":
        assert lib.ZTRaddgenconstrMin(m, None, 0, 2, ints([1, 2]), args[2]) == 0
    else:
        assert lib.ZTRaddgenconstrAbs(m, None, 0, 1) == 0
    lib.ZTRupdatemodel(m)
    for sense in (1, -1):
        rc, lin = derive("ZTRlinearizemodel", m, track)
        assert rc == 0, errmsg(env)
        assert get_int(lin, "NumGenConstrs") == 0
        lib.ZTRsetdblattrelement(lin, b"Obj", 0, 1.0)
        lib.ZTRsetintattr(lin, b"ModelSense", sense)
        assert solve(lin) == pytest.approx(expected)


@pytest.mark.parametrize("is_and,inputs,expected", [
    (True, (1, 1, 1), 1), (True, (1, 0, 1), 0), (False, (0, 0, 0), 0), (False, (0, 1, 0), 1)])
def test_linearized_and_or(env, track, is_and, inputs, expected):
    m = track(new_model(env))
    add_vars(m, 4, lb=[0] + list(inputs), ub=[1] + list(inputs), vtype=b"BBBB")
    lib.ZTRupdatemodel(m)
    fn = lib.ZTRaddgenconstrAnd if is_and else lib.ZTRaddgenconstrOr
    assert fn(m, None, 0, 3, ints([1, 2, 3])) == 0
    lib.ZTRupdatemodel(m)
    for sense in (1, -1):
        rc, lin = derive("ZTRlinearizemodel", m, track)
        assert rc == 0
        lib.ZTRsetdblattrelement(lin, b"Obj", 0, 1.0)
        lib.ZTRsetintattr(lin, b"ModelSense", sense)
        assert solve(lin) == pytest.approx(expected)


def test_linearize_refuses_what_has_no_exact_form(env, track):
    m = genmodel(env, track, [0.0, -INF], [1.0, INF])
    assert lib.ZTRaddgenconstrAbs(m, b"a", 0, 1) == 0
    lib.ZTRupdatemodel(m)
    before = handle_counts(1)
    rc, _ = derive("ZTRlinearizemodel", m, track)
    assert rc == ERR_NOT_SUPPORTED
    assert errmsg(env) == "Unable to linearize general constraint a: variable C1 needs finite bounds"
    after = handle_counts(1)
    assert after[0] - before[0] == after[1] - before[1]  # the half-built model was freed
    m2 = genmodel(env, track, [0.0, 0.0], [1.0, 1.0])
    assert lib.ZTRaddgenconstrExp(m2, None, 0, 1, None) == 0
    lib.ZTRupdatemodel(m2)
    rc, _ = derive("ZTRlinearizemodel", m2, track)
    assert rc == ERR_NOT_SUPPORTED
    assert "type EXP has no exact linear form" in errmsg(env)


def test_single_scenario_needs_scenarios(env, mip, track):
    rc, _ = derive("ZTRsinglescenariomodel", mip, track)
    assert rc == ERR_NOT_AVAILABLE
    assert errmsg(env) == "Unable to create single scenario model: the model has no scenarios"


@pytest.mark.parametrize("fn", DERIVE)
def test_derivations_refuse_null_handles(fn):
    out = P(1234)
    assert getattr(lib, fn)(None, C.byref(out)) == ERR_NULL
    assert not out.value


def test_convert_to_fixed_in_place(env, mip):
    assert lib.ZTRconverttofixed(mip) == ERR_NOT_AVAILABLE
    solve(mip)
    assert lib.ZTRsetdblattrelement(mip, b"Obj", 0, 1.0) == 0   # a pending change
    assert lib.ZTRconverttofixed(mip) == ERR_NOT_SUPPORTED
    assert merrmsg(mip) == "Error: model has pending changes, not supported for ZTRconverttofixed()"
    lib.ZTRupdatemodel(mip)
    lib.ZTRsetdblattrelement(mip, b"Obj", 0, 5.0)
    solve(mip)
    assert lib.ZTRconverttofixed(mip) == 0
    # The counts show the conversion at once.
    assert get_int(mip, "NumIntVars") == 0
    assert get_int(mip, "NumConstrs") == 2
    assert solve(mip) == pytest.approx(20.0)


@pytest.fixture
def infeasible(env, track):
    """x + y >= 10 with x <= 3, y <= 4: short by 3."""
    m = track(new_model(env))
    add_vars(m, 2, obj=[1, 1], ub=[3, 4], names=["x", "y"])
    row(m, [0, 1], [1, 1], b">", 10, b"need")
    lib.ZTRupdatemodel(m)
    return m


def feasrelax(m, kind, minrelax, lb=None, ub=None, rhs=None):
    out = C.c_double(-1.0)
    rc = lib.ZTRfeasrelax(m, kind, minrelax, dbls(lb) if lb else None, dbls(ub) if ub else None,
                          dbls(rhs) if rhs else None, C.byref(out))
    return rc, out.value


@pytest.mark.parametrize("kind,lb,ub,rhs,expected,final", [
    (0, None, None, [1.0], 3.0, 7.0),            # the row short by 3; x + y stays 7
    (0, None, [1.0, 2.0], None, 3.0, 10.0),      # move x's bound, the cheaper one
    (0, None, [INF, 2.0], None, 6.0, 10.0),      # only y may move: 3 at price 2
    (1, None, [1.0, 1.0], None, 4.5, 10.0),      # 1.5^2 + 1.5^2
    (1, None, [1.0, 2.0], None, 6.0, 10.0),      # a = 2, b = 1: 4 + 2
    (2, None, [1.0, 1.0], None, 1.0, 10.0),      # one bound violated
])
def test_minimal_relaxation_matches_hand_calculation(infeasible, kind, lb, ub, rhs, expected,
                                                     final):
    rc, best = feasrelax(infeasible, kind, 1, lb, ub, rhs)
    assert rc == 0, merrmsg(infeasible)
    assert best == pytest.approx(expected, abs=1e-5)
    # The model keeps its original objective (min x + y) over the points of
    # minimal violation.
    assert solve(infeasible) == pytest.approx(final, abs=1e-4)


def test_relaxation_without_solve_has_penalty_objective(infeasible):
    rc, best = feasrelax(infeasible, 0, 0, None, None, [2.5])
    assert rc == 0 and best == 0.0
    assert get_int(infeasible, "NumVars") == 3
    assert solve(infeasible) == pytest.approx(7.5)


@pytest.mark.parametrize("kind,pen,code", [(3, [1.0], ERR_INVALID), (-1, [1.0], ERR_INVALID),
                                           (0, [float("nan")], ERR_INVALID),
                                           (0, [-1.0], ERR_INVALID)])
def test_feasrelax_refuses_bad_arguments_and_leaves_model(infeasible, kind, pen, code):
    rc, _ = feasrelax(infeasible, kind, 1, None, None, pen)
    assert rc == code
    assert get_int(infeasible, "NumVars") == 2
    assert get_int(infeasible, "NumConstrs") == 1
    assert feasrelax(None, 0, 1, None, None, [1.0])[0] == ERR_NULL


def test_quality_report_needs_solution_and_names_worst(env, mip):
    lines = []

    @LOGCB
    def sink(msg, _):
        lines.append(msg.decode())
        return 0

    assert lib.ZTRprintquality(mip) == ERR_NOT_AVAILABLE
    assert lib.ZTRprintquality(None) == ERR_NULL
    solve(mip)
    lib.ZTRsetintparam(lib.ZTRgetenv(mip), b"OutputFlag", 1)
    lib.ZTRsetintparam(lib.ZTRgetenv(mip), b"LogToConsole", 1)
    assert lib.ZTRsetlogcallbackfunc(mip, sink, None) == 0
    assert lib.ZTRprintquality(mip) == 0
    lib.ZTRsetlogcallbackfunc(mip, LOGCB(0), None)
    text = "".join(lines)
    assert "Worst bound violation" in text
    assert "Worst constraint violation" in text
    assert "Worst integrality violation" in text
