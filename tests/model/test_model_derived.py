"""Model: the log line, derived models, conversion to fixed and feasibility
relaxation. The derived models and relaxations that solve run with the log
on as well (the `log` fixture)."""

import ctypes as C

import pytest

from support import solverlib
from support.capi import capsule_pointer
from support.logs import both_logs
from support.model import code_and_message as err
from ruzadeze import _core, _model
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model
from ruzadeze._ztr import ZTR

lib = solverlib.lib
PENDING = "Error: model has pending changes, not supported for ZTRconverttofixed()"


def handle(m):
    return C.c_void_p(capsule_pointer(m._cmodel))


_new_capsule = C.pythonapi.PyCapsule_New
_new_capsule.restype = C.py_object
_new_capsule.argtypes = [C.c_void_p, C.c_char_p, C.c_void_p]


def unnamed_capsule(address):
    return _new_capsule(address, None, None)


@pytest.fixture
def made():
    """Disposes every model handed to it at the end of the test."""
    models = []

    def keep(m):
        models.append(m)
        return m

    yield keep
    for m in models:
        m.dispose()


@pytest.fixture
def mip(made, log):
    """max 5x + 4y  s.t. 6x + 4y <= 24, x + 2y <= 6, x, y integer:
    LP bound 21, integer optimum 20 at (4, 0)."""
    m = made(Model())
    if not log:
        m.setParam("OutputFlag", 0)
    x = m.addVar(vtype="I", obj=5, name="x")
    y = m.addVar(vtype="I", obj=4, name="y")
    m.addConstr(6 * x + 4 * y <= 24, name="c0")
    m.addConstr(x + 2 * y <= 6, name="c1")
    m.ModelSense = -1
    m.update()
    return m


# ---- message ---------------------------------------------------------------------


@pytest.mark.parametrize("text,logged", [("", "\n"), ("a\n", "a\n\n"), ("héllo ✓", "héllo ✓\n"),
                                         ("cut\0here", "cut")])
def test_message_writes_one_line(made, capfd, text, logged):
    m = made(Model())
    capfd.readouterr()
    assert m.message(text) is None
    assert capfd.readouterr().out == logged


@pytest.mark.parametrize("bad,exc", [(b"x", TypeError), (5, TypeError), (None, TypeError),
                                     ("\udc80", UnicodeEncodeError)])
def test_message_refuses_what_is_not_text(made, capfd, bad, exc):
    m = made(Model())
    capfd.readouterr()
    with pytest.raises(exc):
        m.message(bad)
    assert capfd.readouterr().out == ""


def test_message_on_disposed_model_is_silent(capfd):
    m = Model()
    m.dispose()
    capfd.readouterr()
    m.message(msg="gone")
    assert capfd.readouterr().out == ""


# ---- derived models -------------------------------------------------------------


@both_logs
def test_relax_gives_lp_bound_and_fixed_gives_incumbent(mip, made):
    r = made(mip.relax())
    assert type(r) is Model and r is not mip
    assert r._uenv is mip._uenv
    assert r.NumIntVars == 0 and mip.NumIntVars == 2
    r.optimize()
    assert r.ObjVal == pytest.approx(21.0)
    mip.optimize()
    f = made(mip.fixed())
    f.optimize()
    assert f.ObjVal == pytest.approx(20.0)
    assert [v.X for v in f.getVars()] == pytest.approx([4.0, 0.0])


@pytest.mark.parametrize("lb, ub", [(1.999999, 3.999999), (3.999999, 3.999999), (4.0000001, 6.5)])
def test_fixed_model_fixes_an_integer_at_an_integer_beside_near_integral_bounds(made, lb, ub):
    """An integer column whose bounds lie within 1e-6 of integers takes an
    integral value; the fixed model keeps it there (it once fixed it at
    the bound 3.999999, where 3x = 12 breaks: infeasible)."""
    m = made(Model())
    m.params.OutputFlag = 0
    x = m.addVar(lb=lb, ub=ub, vtype="I")
    y = m.addVar(ub=10)
    m.addConstr(3 * x + y == 12)
    m.setObjective(x, ZTR.MAXIMIZE)
    m.optimize()
    assert m.Status == ZTR.OPTIMAL and x.X == 4.0
    f = made(m.fixed())
    f.optimize()
    assert f.Status == ZTR.OPTIMAL and f.ObjVal == pytest.approx(4.0)
    assert [v.X for v in f.getVars()] == pytest.approx([4.0, 0.0])


def test_fixed_without_solution_takes_user_env_text(mip):
    with pytest.raises(ZoltraError) as e:
        mip.fixed()
    assert err(e) == (ZTR.ERROR_DATA_NOT_AVAILABLE,
                      "Unable to create fixed model: no solution available")


class Sub(Model):
    pass


def test_subclass_gets_plain_model_and_derived_lives_on(made):
    m = Sub()
    m.setParam("OutputFlag", 0)
    m.addVar(lb=1.0, obj=1.0)
    m.update()
    f = made(m.feasibility())
    assert type(f) is Model
    m.dispose()
    f.optimize()
    assert f.ObjVal == 0.0 and f.NumVars == 1


def test_only_presolve_and_dualize_update_first(mip, made):
    mip.addVar(obj=1.0, ub=2.0, name="z")   # pending
    assert made(mip.relax()).NumVars == 2
    assert made(mip.feasibility()).NumVars == 2
    assert mip.NumVars == 2
    with pytest.raises(ZoltraError) as e:
        mip.dualize()                       # updates, then refuses the MIP
    assert e.value.errno == ZTR.ERROR_NOT_FOR_MIP
    assert mip.NumVars == 3


@both_logs
def test_dualize_and_presolve_keep_optimal_value(made, log):
    m = made(Model())
    if not log:
        m.setParam("OutputFlag", 0)
    x = m.addVar(lb=-2, ub=4, obj=-1)
    y = m.addVar(lb=-float("inf"), obj=2)
    z = m.addVar(obj=1)
    m.addConstr(x + y + z >= 2)
    m.addConstr(y - z <= 3)
    m.addConstr(y + 2 * x == 1)
    m.optimize()
    primal = m.ObjVal
    d = made(m.dualize())
    assert d.ModelSense == -1
    d.optimize()
    assert d.ObjVal == pytest.approx(primal)
    p = made(m.presolve())
    value = p.ObjCon
    if p.NumVars:
        p.optimize()
        value = p.ObjVal
    assert value == pytest.approx(primal)


@pytest.mark.parametrize("method", ["relax", "fixed", "feasibility", "linearize",
                                    "singleScenarioModel", "presolve", "dualize"])
def test_derivation_of_disposed_model(method):
    m = Model()
    m.dispose()
    with pytest.raises(ZoltraError) as e:
        getattr(m, method)()
    assert err(e) == (0, "Model has already been freed")


def test_single_scenario_error_text_comes_from_user_env(mip, made):
    with pytest.raises(ZoltraError) as e:
        mip.singleScenarioModel()
    assert err(e) == (ZTR.ERROR_DATA_NOT_AVAILABLE,
                      "Unable to create single scenario model: the model has no scenarios")
    # A model adopted without an environment has no text to give.
    env, raw = C.c_void_p(), C.c_void_p()
    rc = lib.ZTRemptyenv(C.byref(env)) or lib.ZTRstartenv(env)
    rc = rc or lib.ZTRnewmodel(env, C.byref(raw), b"m", 0, None, None, None, None, None)
    assert rc == 0
    try:
        lone = Model(cmodel=unnamed_capsule(raw.value))
        assert lone._uenv is None
        with pytest.raises(ZoltraError) as e:
            lone.singleScenarioModel()
        assert err(e) == (ZTR.ERROR_DATA_NOT_AVAILABLE, "")
        lone.dispose()
    finally:
        lib.ZTRfreeenv(env)


def test_failed_adoption_frees_the_derived_model(mip, monkeypatch):
    made_before, freed_before, bad_before = solverlib.handle_counts(1)

    def refuse(**kwargs):
        raise RuntimeError("no")

    monkeypatch.setattr(_model, "Model", refuse)
    with pytest.raises(RuntimeError, match="no"):
        mip.relax()
    made_after, freed_after, bad_after = solverlib.handle_counts(1)
    assert made_after - made_before == 1
    assert freed_after - freed_before == 1
    assert bad_after == bad_before


@both_logs
def test_linearize_rewrites_general_constraints(made, log):
    m = made(Model())
    if not log:
        m.setParam("OutputFlag", 0)
    r = m.addVar(lb=-10, ub=10, obj=1.0)
    m.addVar(lb=-3, ub=-3)
    m.addVar(lb=2, ub=2)
    m.update()
    lib.ZTRaddgenconstrMax.argtypes = [C.c_void_p, C.c_char_p, C.c_int, C.c_int,
                                       C.POINTER(C.c_int), C.c_double]
    assert lib.ZTRaddgenconstrMax(handle(m), None, 0, 2, solverlib.ints([1, 2]), -1e100) == 0
    m.update()
    lin = made(m.linearize())
    assert lin.NumGenConstrs == 0 and m.NumGenConstrs == 1
    lin.optimize()
    assert lin.ObjVal == pytest.approx(2.0)


# ---- convertToFixed --------------------------------------------------------------


@pytest.fixture
def sos_model(made):
    """max x + 2y with x, y in [0, 5] and SOS1 {x, y}: optimum 10 at (0, 5)."""
    m = made(Model())
    m.setParam("OutputFlag", 0)
    x = m.addVar(ub=5, obj=1, name="x")
    y = m.addVar(ub=5, obj=2, name="y")
    m.addConstr(x + y <= 8, name="c")
    m.ModelSense = -1
    m.update()
    assert lib.ZTRaddsos(handle(m), 1, 2, solverlib.ints([1]), solverlib.ints([0]),
                         solverlib.ints([0, 1]), solverlib.dbls([1, 2])) == 0
    sos = _core.SOS(m._cmodel, -1)
    m._sos.append(sos)      # the handle an SOS adder would make
    m.update()
    assert sos._sosno == 0
    return m, sos


def test_convert_to_fixed_in_place(sos_model):
    m, sos = sos_model
    m.optimize()
    assert m.ObjVal == pytest.approx(10.0)
    constrs, old_sos = m._constrs, m._sos
    first = constrs[0]
    assert m.convertToFixed() is None
    assert m._constrs is constrs and constrs == [first] and m._liveconstrs == 1
    assert sos._sosno == -2 and sos._cmodel is m._cmodel
    assert old_sos == [sos] and m._sos == [] and m._sos is not old_sos
    assert m.NumSOS == 0 and m.NumIntVars == 0
    assert m.getVars()[0].UB == 0.0
    m.optimize()
    assert m.ObjVal == pytest.approx(10.0)


def test_convert_to_fixed_needs_solution(sos_model):
    m, sos = sos_model
    with pytest.raises(ZoltraError) as e:
        m.convertToFixed()
    assert err(e) == (ZTR.ERROR_DATA_NOT_AVAILABLE,
                      "Unable to convert to fixed model: no solution available")
    assert sos._sosno == 0 and m.NumSOS == 1


@pytest.mark.parametrize("change", ["remove_var", "remove_constr", "remove_sos", "mark_sos",
                                    "add_constr"])
def test_convert_to_fixed_refuses_pending_changes(sos_model, change):
    m, sos = sos_model
    m.optimize()
    x, y = m.getVars()
    constrs = list(m._constrs)
    if change == "remove_var":
        m.remove(x)
    elif change == "remove_constr":
        m.remove(m.getConstrs()[0])
    elif change == "remove_sos":
        m.remove(sos)
    elif change == "mark_sos":
        sos._sosno = -2         # removed, still standing in the list
    else:
        m.addConstr(x <= 4)     # waits to be numbered behind the live rows
    with pytest.raises(ZoltraError) as e:
        m.convertToFixed()
    assert err(e) == (ZTR.ERROR_NOT_SUPPORTED, PENDING)
    assert m.NumSOS == 1 and m.NumIntVars == 0 and m.getAttr("UB", [y]) == [5.0]
    assert m._constrs[:len(constrs)] == constrs


# ---- feasibility relaxation ----------------------------------------------------------


@pytest.fixture
def infeasible(made, log):
    """min x + y  s.t. x + y >= 10, x <= 3, y <= 4: short by 3."""
    m = made(Model())
    if not log:
        m.setParam("OutputFlag", 0)
    x = m.addVar(ub=3, obj=1, name="x")
    y = m.addVar(ub=4, obj=1, name="y")
    m.addConstr(x + y >= 10, name="need")
    m.update()
    return m, x, y


@both_logs
def test_feasrelaxs_finds_minimal_violation(infeasible):
    m, x, y = infeasible
    old = m.getVars()
    result = m.feasRelaxS(0, True, False, True)
    assert type(result) is float and result == pytest.approx(3.0)
    # The registry was rebuilt from the relaxed model.
    assert len(m.getVars()) == m.NumVars > 2
    assert all(a is not b for a, b in zip(m.getVars(), old))
    m.optimize()
    assert m.ObjVal == pytest.approx(7.0)


@both_logs
@pytest.mark.parametrize("engine", [0, 1])
@pytest.mark.parametrize("kind,expected", [(0, 3.0), (1, 4.5), (2, 1.0)])
def test_feasrelax_bounds_by_kind(infeasible, kind, expected, engine):
    m, x, y = infeasible
    m.Params.NonlinearEngine = engine
    assert m.feasRelax(kind, True, [x, y], None, [1.0, 1.0], None, None) == pytest.approx(expected, abs=1e-5)


def test_feasrelax_last_duplicate_wins(infeasible):
    m, x, y = infeasible
    assert m.feasRelax(0, True, [x, x], [9.0, 9.0], [2.0, 5.0], None, None) == pytest.approx(15.0)


def test_feasrelax_without_solve_returns_float_zero(infeasible):
    m, x, y = infeasible
    result = m.feasRelax(relaxobjtype=0, minrelax=False, vars=None, lbpen=None, ubpen=None,
                         constrs=m.getConstrs(), rhspen=[2.5])
    assert type(result) is float and result == 0.0
    m.optimize()
    assert m.ObjVal == pytest.approx(7.5)


@pytest.mark.parametrize("call", [
    lambda m: m.feasRelaxS(1, True, False, False),
    lambda m: m.feasRelax(2, True, [], None, None, None, None),
    lambda m: m.feasRelax(0, True, None, None, None, [], []),
])
def test_nothing_to_relax_returns_int_zero(infeasible, call):
    m, x, y = infeasible
    lists = m._internal_vars
    m.addVar()                  # pending: brought in by the update
    result = call(m)
    assert type(result) is int and result == 0
    assert m._internal_vars is lists and m.NumVars == 3


@pytest.mark.parametrize("call,text", [
    (lambda m, x: m.feasRelaxS(-1, True, False, False), "Invalid argument of relaxobjtype"),
    (lambda m, x: m.feasRelaxS(3, True, True, True), "Invalid argument of relaxobjtype"),
    (lambda m, x: m.feasRelax(0, True, [x, x], [1.0], None, None, None),
     "Length of penalty list differs from length of variable list"),
    (lambda m, x: m.feasRelax(0, True, [x], None, [1.0, 2.0], None, [1.0]),
     "Length of penalty list differs from length of variable list"),
    (lambda m, x: m.feasRelax(0, True, None, None, None, None, [1.0]),
     "Length of penalty list differs from length of constraint list"),
])
def test_feasrelax_argument_errors(infeasible, call, text):
    m, x, y = infeasible
    with pytest.raises(ZoltraError) as e:
        call(m, x)
    assert err(e) == (0, text)
    assert m.NumVars == 2


def test_feasrelax_refuses_elements_it_cannot_place(infeasible, made):
    m, x, y = infeasible
    other = made(Model())
    far = [other.addVar() for _ in range(5)][-1]
    other.update()
    qc = m.addQConstr(x * x <= 4)
    gone = m.addVar()
    m.update()
    m.remove(gone)
    m.update()
    cases = [
        (lambda: m.feasRelax(0, True, [far], None, [1.0], None, None), "Variable not in model"),
        (lambda: m.feasRelax(0, True, [gone], None, [1.0], None, None), "Variable not in model"),
        (lambda: m.feasRelax(0, True, [m.getConstrs()[0]], None, [1.0], None, None),
         "Variable not in model"),
        (lambda: m.feasRelax(0, True, None, None, None, [qc], [1.0]), "Constraint not in model"),
    ]
    for call, text in cases:
        with pytest.raises(ZoltraError) as e:
            call()
        assert err(e) == (ZTR.ERROR_NOT_IN_MODEL, text)
    assert m.NumVars == 2
    assert m._env._logcbdata.cmodel is None


def test_failed_relaxation_drops_registry_and_raises_model_text(made):
    # x = 1 and x = 2 cannot both hold; only another variable may move.
    m = made(Model())
    m.setParam("OutputFlag", 0)
    x = m.addVar(name="x")
    z = m.addVar(ub=1, name="z")
    m.addConstr(x == 1)
    m.addConstr(x == 2)
    m.update()
    with pytest.raises(ZoltraError) as e:
        m.feasRelax(0, True, [z], None, [1.0], None, None)
    assert e.value.errno == ZTR.ERROR_DATA_NOT_AVAILABLE
    assert e.value.message.startswith("Unable to find the minimal relaxation")
    assert m._internal_vars is None and m._constrs is None
    assert len(m.getVars()) == m.NumVars
    assert m._env._logcbdata.cmodel is None


def test_feasrelax_on_disposed_model():
    m = Model()
    m.dispose()
    with pytest.raises(ZoltraError) as e:
        m.feasRelaxS(0, True, True, True)
    assert err(e) == (0, "Model has already been freed")


class _Record:
    cmodel = None


class StubEnv:
    """Stands in for the model environment wrapper around the solver call."""

    def __init__(self, setup_result=True, fail_setup=False):
        self._logcbdata = _Record()
        self.setup_result, self.fail_setup = setup_result, fail_setup
        self.bound_during_setup = None
        self.resets = 0

    def _setup_nosignals(self):
        self.bound_during_setup = self._logcbdata.cmodel
        if self.fail_setup:
            raise KeyboardInterrupt
        return self.setup_result

    def _reset_nosignals(self):
        self.resets += 1


@pytest.mark.parametrize("setup_result,resets", [(True, 1), (0, 0)])
def test_feasrelax_brackets_the_call(infeasible, setup_result, resets):
    m, x, y = infeasible
    real, stub = m._env, StubEnv(setup_result)
    m._env = stub
    try:
        assert m.feasRelaxS(0, True, True, False) == pytest.approx(3.0)
    finally:
        m._env = real
    assert stub.bound_during_setup is m._cmodel
    assert stub._logcbdata.cmodel is None and stub.resets == resets


def test_failed_signal_setup_unbinds_and_keeps_registry(infeasible):
    m, x, y = infeasible
    lists = m._internal_vars
    real, stub = m._env, StubEnv(fail_setup=True)
    m._env = stub
    try:
        with pytest.raises(KeyboardInterrupt):
            m.feasRelaxS(0, True, True, True)
    finally:
        m._env = real
    assert stub._logcbdata.cmodel is None
    assert m._internal_vars is lists and m.NumVars == 2


def test_pending_nonlinear_removal_counts_as_pending(infeasible):
    m, x, y = infeasible

    class Pending:
        _nlconstrno = -3

    assert m._has_pending_deletions() is False
    m._nlconstrs.append(Pending())
    try:
        assert m._has_pending_deletions() is True
        with pytest.raises(ZoltraError) as e:
            m.convertToFixed()
        assert err(e) == (ZTR.ERROR_NOT_SUPPORTED, PENDING)
    finally:
        m._nlconstrs.pop()


@both_logs
def test_presolved_mip_keeps_names_and_optimum(made, log):
    m = made(Model())
    if not log:
        m.setParam("OutputFlag", 0)
    xs = [m.addVar(vtype="I", ub=10, obj=-(i + 1), name=f"x{i}") for i in range(4)]
    m.addConstr(xs[0] + 2 * xs[1] + 3 * xs[2] + 4 * xs[3] <= 17, name="cap")
    m.addConstr(xs[0] - xs[1] <= 3, name="d")
    m.addConstr(xs[3] == 1, name="fix")
    m.optimize()
    p = made(m.presolve())
    assert [v.VarName for v in p.getVars()] == ["x0", "x1", "x2"]
    assert [c.ConstrName for c in p.getConstrs()] == ["cap", "d"]
    p.optimize()
    assert p.ObjVal == pytest.approx(m.ObjVal)


# ---- scenarios ---------------------------------------------------------------------------
#
# min c.x over lb <= x <= ub, A x <= b (three columns, two rows), with two
# scenarios of changes; each scenario's model is checked against the data
# with its changes made by hand, solved by SciPy's linprog.

BASE = dict(c=[-1.0, -2.0, -1.5], lb=[0.0, 0.0, 0.0], ub=[4.0, 3.0, 5.0],
            A=[[1.0, 1.0, 1.0], [1.0, 3.0, 0.0]], b=[6.0, 9.0])
# scenario: {attribute: {position: value}}
SCENARIOS = [
    {"ScenNUB": {0: 1.0}, "ScenNRHS": {0: 4.5}},
    {"ScenNLB": {1: 1.0}, "ScenNObj": {2: 3.0, 0: -4.0}, "ScenNRHS": {1: 20.0}},
]
FIELD = {"ScenNLB": "lb", "ScenNUB": "ub", "ScenNObj": "c", "ScenNRHS": "b"}


def scenario_data(k):
    data = {key: list(v) if key != "A" else v for key, v in BASE.items()}
    for attr, values in SCENARIOS[k].items():
        for pos, value in values.items():
            data[FIELD[attr]][pos] = value
    return data


def linprog_min(data):
    from scipy.optimize import linprog
    r = linprog(data["c"], A_ub=data["A"], b_ub=data["b"], bounds=list(zip(data["lb"], data["ub"])),
                method="highs")
    assert r.status == 0
    return r.fun


@pytest.fixture
def scenarios(made, log):
    m = made(Model())
    if not log:
        m.setParam("OutputFlag", 0)
    xs = [m.addVar(lb=lo, ub=hi, obj=c, name=f"x{j}")
          for j, (lo, hi, c) in enumerate(zip(BASE["lb"], BASE["ub"], BASE["c"]))]
    cs = [m.addConstr(sum(a * x for a, x in zip(row, xs)) <= rhs, name=f"c{i}")
          for i, (row, rhs) in enumerate(zip(BASE["A"], BASE["b"]))]
    m.NumScenarios = len(SCENARIOS)
    m.update()
    for k, changes in enumerate(SCENARIOS):
        m.Params.ScenarioNumber = k
        for attr, values in changes.items():
            elems = cs if attr == "ScenNRHS" else xs
            for pos, value in values.items():
                setattr(elems[pos], attr, value)
    m.update()
    return m, xs, cs


@both_logs
@pytest.mark.parametrize("k", range(len(SCENARIOS)))
def test_single_scenario_model_is_the_scenario_alone(scenarios, made, k):
    m, xs, cs = scenarios
    want = scenario_data(k)
    m.Params.ScenarioNumber = k
    for attr, field, elems in [("ScenNLB", "lb", xs), ("ScenNUB", "ub", xs), ("ScenNObj", "c", xs),
                               ("ScenNRHS", "b", cs)]:
        got = m.getAttr(attr, elems)
        assert got == [SCENARIOS[k].get(attr, {}).get(j, ZTR.UNDEFINED) for j in range(len(elems))]
    s = made(m.singleScenarioModel())
    assert s.NumScenarios == 0
    assert s.getAttr("LB") == want["lb"] and s.getAttr("UB") == want["ub"]
    assert s.getAttr("Obj") == want["c"] and s.getAttr("RHS") == want["b"]
    s.optimize()
    assert s.Status == ZTR.OPTIMAL
    assert s.ObjVal == pytest.approx(linprog_min(want), abs=1e-7)
    # The base model keeps its own data.
    assert m.getAttr("UB") == BASE["ub"] and m.getAttr("RHS") == BASE["b"]


def test_model_with_scenarios_is_not_solved_as_a_whole(scenarios):
    m, xs, cs = scenarios
    with pytest.raises(ZoltraError) as e:
        m.optimize()
    assert e.value.errno == ZTR.ERROR_NOT_SUPPORTED
    assert "Models with scenarios are not solved as a whole" in e.value.message
    # Nor as a batch job, whose model file holds no scenarios.
    with pytest.raises(ZoltraError) as e:
        m.optimizeBatch()
    assert e.value.errno == ZTR.ERROR_NOT_SUPPORTED
    assert "Models with scenarios cannot be submitted as batch jobs" in e.value.message
    m.NumScenarios = 0
    m.update()
    m.optimize()
    assert m.ObjVal == pytest.approx(linprog_min(BASE), abs=1e-7)


def test_scenario_number_beyond_the_count_is_refused(scenarios):
    m, xs, cs = scenarios
    m.Params.ScenarioNumber = 2
    with pytest.raises(AttributeError) as e:
        xs[0].ScenNUB
    assert str(e.value) == ("Unable to retrieve attribute 'ScenNUB': ScenarioNumber 2 is out of range "
                            "(the model has 2 scenarios)")
    with pytest.raises(AttributeError, match="Unable to set attribute 'ScenNRHS': ScenarioNumber 2"):
        cs[0].ScenNRHS = 1.0
    with pytest.raises(ZoltraError) as e:
        m.singleScenarioModel()
    assert err(e) == (ZTR.ERROR_INDEX_OUT_OF_RANGE, "Unable to create single scenario model: ScenarioNumber 2 "
                      "is out of range (the model has 2 scenarios)")
    with pytest.raises(AttributeError, match="NumScenarios must be 0 or more"):
        m.NumScenarios = -1


def test_scenario_values_follow_their_elements(scenarios, made):
    m, xs, cs = scenarios
    # Removing a column keeps the values of the others with them; a new
    # column has none.
    m.remove(xs[0])
    z = m.addVar(name="z")
    m.update()
    m.Params.ScenarioNumber = 1
    assert m.getAttr("ScenNLB", m.getVars()) == [1.0, ZTR.UNDEFINED, ZTR.UNDEFINED]
    assert m.getAttr("ScenNObj", m.getVars()) == [ZTR.UNDEFINED, 3.0, ZTR.UNDEFINED]
    m.Params.ScenarioNumber = 0
    assert m.getAttr("ScenNUB", m.getVars()) == [ZTR.UNDEFINED] * 3
    assert cs[0].ScenNRHS == 4.5
    s = made(m.singleScenarioModel())
    assert s.getAttr("RHS") == [4.5, 9.0]
    assert [v.VarName for v in s.getVars()] == ["x1", "x2", "z"]
    # A smaller count drops the scenarios beyond it; counted again, they
    # come back empty.
    m.NumScenarios = 1
    m.update()
    m.NumScenarios = 2
    m.update()
    m.Params.ScenarioNumber = 1
    assert m.getAttr("ScenNObj", [z]) == [ZTR.UNDEFINED]
    assert m.getAttr("ScenNLB", m.getVars()) == [ZTR.UNDEFINED] * 3
