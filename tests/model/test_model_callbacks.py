"""The callback-time methods of Model, in real solves and over a fake state."""

import types

import numpy as np
import pytest

from ruzadeze import _core, _model, _ndexpr
from ruzadeze._exception import ZoltraError
from ruzadeze._ztr import ZTR

CB = ZTR.Callback
SOLUTION_WHERE = "where != ZTR.Callback.MIP, ZTR.Callback.MIPNODE, or ZTR.Callback.MIPSOL"


def mip(n=6, cap=17):
    """max sum of x_i with sum (i+2) x_i <= cap, x integer in [0, 10]."""
    m = _model.Model()
    m.setParam("OutputFlag", 0)
    xs = [m.addVar(vtype="I", ub=10, obj=-1.0, name=f"x{i}") for i in range(n)]
    m.addConstr(sum((i + 2) * x for i, x in enumerate(xs)) <= cap)
    return m, xs


def at_first(m, where, probe, wheres=None):
    """Runs `probe(model)` inside the callback at the first invocation at
    `where`; returns what it returned or raised."""
    out = {}

    def cb(model, w):
        if w == where and "done" not in out:
            out["done"] = True
            try:
                out["value"] = probe(model)
            except Exception as e:  # handed back to the test
                out["error"] = e

    m.optimize(cb, wheres=wheres)
    assert "done" in out, f"no callback at where {where}"
    if "error" in out:
        raise out["error"]
    return out.get("value")


def fake_state(where, **fields):
    base = dict(_where=where, _cbdata=None, _n=3, _sol=None, _noderel=None, _setsol=None)
    base.update(fields)
    return types.SimpleNamespace(**base)


needs_mvar = pytest.mark.skipif(
    not (hasattr(_model.Model, "_addNDConstr") and hasattr(_ndexpr.MLinExpr, "_from_mvar")),
    reason="matrix-form adders or array arithmetic not built")


def int_mvar(m, shape, ub):
    """An MVar of new integer variables with objective -1, in C order."""
    xs = [m.addVar(vtype="I", ub=ub, obj=-1.0) for _ in range(int(np.prod(shape)))]
    return _ndexpr.MVar.fromlist(xs).reshape(*shape), xs


def zoltra(excinfo, code, message=None):
    assert type(excinfo.value) is ZoltraError
    assert excinfo.value.errno == code
    if message is not None:
        assert excinfo.value.message == message


# ---- the whole road ------------------------------------------------------------------


def test_lazy_constraints_user_solution_and_queries_reach_the_optimum():
    m, xs = mip()
    log = {"rel": [], "sol": [], "lazy": 0, "used": []}

    def cb(model, where):
        if where == CB.MIPNODE:
            rel = model.cbGetNodeRel(xs)
            assert len(rel) == len(xs) and all(isinstance(v, float) for v in rel)
            log["rel"].append(rel)
            if not log["used"]:
                model.cbSetSolution(xs, [1.0, 0, 0, 0, 0, 0])
                log["used"].append(model.cbUseSolution())
        elif where == CB.MIPSOL:
            sol = model.cbGetSolution(xs)
            log["sol"].append(sol)
            assert model.cbGet(CB.MIPSOL_OBJ) == pytest.approx(-sum(sol))
            # Lazy: at most 3 units in total, and x0 <= 1.
            if sum(sol) > 3 + 1e-6:
                model.cbLazy(sum(xs), ZTR.LESS_EQUAL, 3)
                log["lazy"] += 1
            if sol[0] > 1 + 1e-6:
                model.cbLazy(xs[0] <= 1)
                log["lazy"] += 1

    m.optimize(cb)
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(-3.0)
    x = [v.X for v in xs]
    assert sum(x) == pytest.approx(3.0) and x[0] <= 1 + 1e-6
    assert log["lazy"] >= 1 and log["sol"]
    assert type(m._callback) is _core.CallbackClass


# ---- queries ------------------------------------------------------------------------------


def test_cbget_value_kinds_and_errors():
    m, xs = mip()

    def probe(model):
        count = model.cbGet(CB.MIPNODE_SOLCNT)
        runtime = model.cbGet(CB.RUNTIME)
        with pytest.raises(ZoltraError) as e:
            model.cbGet(CB.MIPSOL_SOL)
        zoltra(e, 0, "Array data requested from cbGet()")
        with pytest.raises(ZoltraError) as e:
            model.cbGet(CB.MIP_OBJBST)  # known item, wrong point
        zoltra(e, e.value.errno, "Callback error")
        assert e.value.errno != 0
        with pytest.raises(ZoltraError) as e:
            model.cbGet(99999)  # unknown item: the solver's text
        assert e.value.errno != 0 and e.value.message
        with pytest.raises(TypeError):
            model.cbGet("x")
        for what, text in [(2**40, "greater than maximum"), (-2**40, "less than minimum")]:
            with pytest.raises(OverflowError, match=text):
                model.cbGet(what)
        return count, runtime

    count, runtime = at_first(m, CB.MIPNODE, probe)
    assert type(count) is int and type(runtime) is float


def test_cbget_text_item():
    m, _ = mip()
    m.setParam("OutputFlag", 1)
    m.setParam("LogToConsole", 0)
    text = at_first(m, CB.MESSAGE, lambda model: model.cbGet(CB.MSG_STRING), wheres=[CB.MESSAGE])
    assert type(text) is str and text


def test_values_take_the_shape_of_vars():
    m, xs = mip()

    def probe(model):
        a = model.cbGetSolution(xs[0])
        b = model.cbGetSolution([xs[1], xs[2]])
        cached = model._callback._sol
        c = model.cbGetSolution({"k": xs[3]})
        d = model.cbGetSolution([])
        with pytest.raises(TypeError):
            model.cbGetSolution(v for v in xs)  # no length
        assert model._callback._sol is cached  # fetched once per invocation
        return a, b, c, d, cached

    a, b, c, d, cached = at_first(m, CB.MIPSOL, probe)
    assert type(a) is float and a == cached[0]
    assert b == cached[1:3]
    assert type(c) is _core.tupledict and dict(c) == {"k": cached[3]}
    assert d == []


def test_caches_start_empty_at_every_invocation():
    m, xs = mip()
    seen = []

    def cb(model, where):
        if where == CB.MIPSOL:
            seen.append(model._callback._sol)
            model.cbGetSolution(xs)

    m.optimize(cb)
    assert seen and all(s is None for s in seen)


def test_node_relaxation_in_mvar_shape():
    m = _model.Model()
    m.setParam("OutputFlag", 0)
    x, xs = int_mvar(m, (2, 3), 5)
    m.addConstr(sum(v * (k + 2) for k, v in enumerate(xs)) <= 11.5)
    rel = at_first(m, CB.MIPNODE, lambda model: model.cbGetNodeRel(x))
    assert isinstance(rel, np.ndarray) and rel.shape == (2, 3) and rel.dtype == np.float64


# ---- where checks (fake state: no solver call is reached) ------------------------------------


WHERE_TABLE = [
    ("cbGetNodeRel", ([],), [CB.MIPSOL, CB.MIP, CB.POLLING], "where != ZTR.Callback.MIPNODE"),
    ("cbGetSolution", ([],), [CB.MIPNODE, CB.MIP], "where != ZTR.Callback.MIPSOL"),
    ("cbSetSolution", ([], []), [CB.POLLING, CB.MULTIOBJ], SOLUTION_WHERE),
    ("cbUseSolution", (), [CB.POLLING, CB.MULTIOBJ], SOLUTION_WHERE),
    ("cbCut", (None,), [CB.MIPSOL, CB.MIP], "where != ZTR.Callback.MIPNODE"),
    ("cbLazy", (None,), [CB.MIP, CB.POLLING], "where != ZTR.Callback.MIPNODE or ZTR.Callback.MIPSOL"),
    ("cbSetParam", ("TimeLimit", 1.0), [CB.POLLING], "Parameters can not be set from a POLLING callback"),
]


@pytest.mark.parametrize("method, args, refused, message", WHERE_TABLE)
def test_where_refusals(method, args, refused, message):
    m, _ = mip()
    for where in refused:
        m._callback = fake_state(where)
        with pytest.raises(ZoltraError) as e:
            getattr(m, method)(*args)
        zoltra(e, ZTR.ERROR_CALLBACK, message)


@pytest.mark.parametrize(
    "method, args",
    [("cbGet", (CB.RUNTIME,)), ("cbGetNodeRel", ([],)), ("cbGetSolution", ([],)), ("cbSetSolution", ([], [])),
     ("cbUseSolution", ()), ("cbCut", (None,)), ("cbLazy", (None,)), ("cbProceed", ()),
     ("cbStopOneMultiObj", (0,)), ("cbSetParam", ("TimeLimit", 1.0))],
)
def test_no_callback_state_is_attribute_error(method, args):
    m, _ = mip()
    assert m._callback is None
    with pytest.raises(AttributeError):
        getattr(m, method)(*args)


@pytest.mark.parametrize(
    "method, args, where",
    [("cbGet", (CB.RUNTIME,), CB.MIP), ("cbGetNodeRel", ([],), CB.MIPNODE), ("cbProceed", (), CB.MIP),
     ("cbStopOneMultiObj", (0,), CB.MIP), ("cbSetParam", ("TimeLimit", 1.0), CB.MIPNODE),
     ("cbCut", (None, "<", 0), CB.MIPNODE)],
)
def test_callback_data_kept_past_the_callback_is_refused(method, args, where):
    m, xs = mip()
    m.optimize(lambda model, w: None)
    state = m._callback
    state._where = where
    if method == "cbCut":
        args = (xs[0] + xs[1], "<", 1)
    with pytest.raises(ZoltraError) as e:
        getattr(m, method)(*args)
    zoltra(e, ZTR.ERROR_CALLBACK, "No callback in progress")


# ---- heuristic solutions -----------------------------------------------------------------------


def test_set_solution_buffer_forms():
    m, xs = mip(n=4)
    state_holder = {}

    def probe(model):
        model.cbSetSolution(xs[1], 1.0)
        buf = model._callback._setsol
        assert buf == [ZTR.UNDEFINED, 1.0, ZTR.UNDEFINED, ZTR.UNDEFINED]
        model.cbSetSolution({"a": xs[0], "b": xs[3]}, {"a": 2, "b": 3})
        model.cbSetSolution((xs[2],), [np.float64(4.0)])
        model.cbSetSolution(xs[1], 5.0)  # later value wins
        state_holder["buf"] = list(model._callback._setsol)
        with pytest.raises(KeyError):
            model.cbSetSolution({"z": xs[0]}, {})
        with pytest.raises(IndexError):
            model.cbSetSolution([xs[0], xs[1]], [7.0])
        return list(model._callback._setsol)

    after = at_first(m, CB.MIPNODE, probe)
    assert state_holder["buf"] == [2, 5.0, 4.0, 3]
    assert after[0] == 7.0  # entries stored before a failure stay


def test_set_solution_refuses_foreign_and_pending_variables():
    m, xs = mip(n=3)
    other, oxs = mip(n=3)
    other.update()
    # A handle detached from the model: its index is -1.
    pending = _core.Var(m._cmodel, -1)

    def probe(model):
        for bad in (oxs[0], pending):
            with pytest.raises(ZoltraError) as e:
                model.cbSetSolution(bad, 1.0)
            zoltra(e, ZTR.ERROR_NOT_IN_MODEL, "Variable not in model")
        return list(model._callback._setsol)

    buf = at_first(m, CB.MIPNODE, probe)
    assert all(v == ZTR.UNDEFINED for v in buf)  # buffer made, nothing written


def test_set_solution_mvar():
    m = _model.Model()
    m.setParam("OutputFlag", 0)
    x, xs = int_mvar(m, (2, 2), 3)
    m.addConstr(xs[0] + 2 * xs[1] + 3 * xs[2] + 4 * xs[3] <= 7.5)
    other = _model.Model()
    foreign, _ = int_mvar(other, (2, 2), 1)
    other.update()

    def probe(model):
        model.cbSetSolution(x, np.array([[1.0, 0.0], [0.0, 1.0]]))
        buf = list(model._callback._setsol)
        with pytest.raises(ValueError) as e:
            model.cbSetSolution(x, np.zeros(4))
        assert str(e.value) == "Mismatch between solution shape (4,) and MVar shape (2, 2)"
        with pytest.raises(ValueError) as e:
            model.cbSetSolution(x, [[1, 0], [0, 1]])
        assert str(e.value) == "'vars' is an MVar; 'solution' must be an ndarray"
        with pytest.raises(ZoltraError) as e:
            model.cbSetSolution(foreign, np.zeros((2, 2)))
        zoltra(e, ZTR.ERROR_NOT_IN_MODEL, "Variable not in model")
        model.cbSetSolution(_ndexpr.MVar.fromlist([]), np.zeros(0))
        assert list(model._callback._setsol) == buf
        return buf

    buf = at_first(m, CB.MIPNODE, probe)
    assert buf == [1.0, 0.0, 0.0, 1.0]


def test_use_solution_returns_solnow():
    m, _ = mip()
    m._callback = fake_state(CB.MIP, _solnow=lambda: "answer")
    assert m.cbUseSolution() == "answer"


# ---- cuts and lazy constraints ------------------------------------------------------------------


def test_cut_forms_and_errors():
    m, xs = mip(n=3)
    other, oxs = mip(n=3)

    def probe(model):
        model.cbCut(xs[0] + xs[1] <= 20)
        model.cbCut(xs[0] + xs[1], ZTR.LESS_EQUAL, 20)
        model.cbCut(2 * xs[0] + 3 >= 0)
        model.cbCut(_core.LinExpr(5.0), "<=", 10)  # no terms: one call with count 0
        with pytest.raises(TypeError) as e:
            model.cbCut(xs[0] * xs[1] <= 1)
        assert str(e.value) == "Cannot convert QuadExpr to LinExpr"
        with pytest.raises(TypeError) as e:
            model._cbCutOrLazy(None, "<", True)
        assert str(e.value) == "Cannot convert NoneType to LinExpr"
        with pytest.raises(ZoltraError) as e:
            model.cbCut(xs[0] + oxs[0] <= 1)
        zoltra(e, ZTR.ERROR_NOT_IN_MODEL, "Variable not in model")
        with pytest.raises(TypeError):
            model.cbCut(xs[0], None, 1)
        with pytest.raises(IndexError):
            model.cbCut(xs[0], "", 1)
        with pytest.raises(ZoltraError) as e:
            model.cbCut(xs[0], "!", 1)  # the solver refuses the sense
        assert e.value.errno != 0
        return True

    assert at_first(m, CB.MIPNODE, probe)
    assert m.Status == ZTR.OPTIMAL


@needs_mvar
def test_lazy_from_mlinexpr_rows():
    m = _model.Model()
    m.setParam("OutputFlag", 0)
    x = m.addMVar(3, vtype="I", ub=5, obj=-1.0)
    m.addConstr(x[0] + x[1] + x[2] <= 12)

    def cb(model, where):
        if where == CB.MIPSOL:
            sol = model.cbGetSolution(x)
            if sol.max() > 2 + 1e-6:
                model.cbLazy(x <= 2)  # three rows, one per element

    m.optimize(cb)
    assert m.ObjVal == pytest.approx(-6.0)


# ---- control ---------------------------------------------------------------------------------


def test_set_param_kinds():
    m, xs = mip()

    def probe(model):
        model.cbSetParam("TimeLimit", 100)  # double parameter from an int
        model.cbSetParam("SolutionLimit", 1000)  # int parameter
        with pytest.raises(ZoltraError) as e:
            model.cbSetParam("NoSuchParameter", 1)
        assert e.value.errno == ZTR.Error.UNKNOWN_PARAMETER
        assert "NoSuchParameter" in e.value.message
        with pytest.raises(ZoltraError) as e:
            model.cbSetParam("LogFile", "x.log")  # text parameter: the solver refuses it now
        assert e.value.errno != 0
        with pytest.raises(TypeError):
            model.cbSetParam("SolutionLimit", "many")
        model.cbProceed()
        return True

    assert at_first(m, CB.MIPNODE, probe)


def test_stop_one_multiobj_and_multiobj_solution():
    m = _model.Model()
    m.setParam("OutputFlag", 0)
    xs = [m.addVar(vtype="I", ub=4, name=f"x{i}") for i in range(4)]
    m.addConstr(xs[0] + 2 * xs[1] + 3 * xs[2] + xs[3] <= 9)
    m.setObjectiveN(-(xs[0] + xs[1]), 0, priority=2)
    m.setObjectiveN(-(xs[2] + xs[3]), 1, priority=1)

    def probe(model):
        sol = model.cbGetSolution(xs)
        model.cbStopOneMultiObj(0)
        with pytest.raises(ZoltraError) as e:
            model.cbStopOneMultiObj(99)
        assert e.value.errno != 0
        return sol

    sol = at_first(m, CB.MULTIOBJ, probe)
    assert len(sol) == 4


def test_terminate_inside_and_outside_callbacks():
    m, xs = mip(n=12, cap=91)
    m.terminate()  # no solve: nothing to stop, no error
    calls = []

    def cb(model, where):
        calls.append(where)
        model.terminate()

    m.optimize(cb)
    assert m.Status in (ZTR.INTERRUPTED, ZTR.OPTIMAL)
    m.dispose()
    assert m.terminate() is None  # a freed model hands the library NULL


# ---- lazy rows and cuts against an independent optimum -------------------------------------------

VALUES = [12, 7, 9, 14, 5, 11, 8, 6, 13, 4, 10, 3, 9, 7, 12]
WEIGHTS = [5, 3, 4, 7, 2, 6, 4, 3, 6, 2, 5, 1, 4, 3, 6]
CAPACITY = 30


def knapsack():
    """A 15-item 0/1 knapsack, maximised."""
    m = _model.Model()
    m.setParam("OutputFlag", 0)
    xs = [m.addVar(vtype="B", obj=v, name=f"x{i}") for i, v in enumerate(VALUES)]
    m.ModelSense = ZTR.MAXIMIZE
    m.addConstr(sum(w * x for w, x in zip(WEIGHTS, xs)) <= CAPACITY)
    return m, xs


def milp_optimum(extra_rows=()):
    """Optimum of the knapsack with extra rows (coefficients, upper bound),
    by SciPy's MILP solver."""
    from scipy.optimize import Bounds, LinearConstraint, milp

    rows = [(WEIGHTS, CAPACITY)] + list(extra_rows)
    a = np.array([r for r, _ in rows], dtype=float)
    ub = np.array([b for _, b in rows], dtype=float)
    res = milp(-np.array(VALUES, float), constraints=LinearConstraint(a, -np.inf, ub),
               integrality=np.ones(len(VALUES)), bounds=Bounds(0, 1))
    assert res.success
    return -res.fun, np.round(res.x)


def test_knapsack_optimum_by_enumeration_matches_milp():
    best = 0
    for mask in range(1 << len(VALUES)):
        w = v = 0
        for i in range(len(VALUES)):
            if mask >> i & 1:
                w += WEIGHTS[i]
                v += VALUES[i]
        if w <= CAPACITY:
            best = max(best, v)
    assert milp_optimum()[0] == best


def test_satisfied_lazy_rows_do_not_restart_the_search():
    m, xs = knapsack()
    calls = []

    def cb(model, where):
        if where == CB.MIPSOL:
            calls.append(model.cbGetSolution(xs))
            # The capacity row again: every candidate meets it.
            model.cbLazy(sum(w * x for w, x in zip(WEIGHTS, xs)) <= CAPACITY)

    m.optimize(cb)
    best, _ = milp_optimum()
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(best)
    assert 1 <= len(calls) < 100


def test_lazy_row_met_now_binds_later_candidates():
    best, xstar = milp_optimum()
    chosen = [i for i in range(len(VALUES)) if xstar[i] > 0.5]
    # Not the whole optimal set: met by any other candidate, so usually by
    # the first one, and given only once.
    row = [1.0 if i in chosen else 0.0 for i in range(len(VALUES))]
    m, xs = knapsack()
    given = []

    def cb(model, where):
        if where == CB.MIPSOL and not given:
            given.append(model.cbGetSolution(xs))
            model.cbLazy(sum(xs[i] for i in chosen) <= len(chosen) - 1)

    m.optimize(cb)
    want, _ = milp_optimum([(row, len(chosen) - 1)])
    assert want < best
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(want)
    assert sum(xs[i].X for i in chosen) <= len(chosen) - 1 + 1e-6


def test_cut_reaches_the_engine():
    # At most 4 items: a cut the knapsack optimum violates.
    m, xs = knapsack()
    sent = []

    def cb(model, where):
        if where == CB.MIPNODE:
            sent.append(model.cbGetNodeRel(xs))
            model.cbCut(sum(xs) <= 4)

    m.optimize(cb)
    best, xstar = milp_optimum()
    assert xstar.sum() > 4
    want, _ = milp_optimum([([1.0] * len(VALUES), 4)])
    assert sent
    assert m.Status == ZTR.OPTIMAL
    assert m.ObjVal == pytest.approx(want) and want < best
    assert sum(x.X for x in xs) <= 4 + 1e-6


def test_candidate_solution_is_what_the_engine_reports():
    m, xs = knapsack()
    seen = []

    def cb(model, where):
        if where == CB.MIPSOL:
            seen.append((model.cbGet(CB.MIPSOL_OBJ), model.cbGetSolution(xs)))

    m.optimize(cb)
    assert seen
    for obj, sol in seen:
        assert obj == pytest.approx(np.dot(VALUES, sol))
        assert np.dot(WEIGHTS, sol) <= CAPACITY + 1e-6
    # The last candidate is the engine's final solution.
    obj, sol = max(seen, key=lambda t: t[0])
    assert obj == pytest.approx(m.ObjVal)
    assert sol == pytest.approx([x.X for x in xs])


# ---- variables of another model -----------------------------------------------------------------


@pytest.mark.parametrize("where, method", [(CB.MIPSOL, "cbGetSolution"), (CB.MIPNODE, "cbGetNodeRel")])
@pytest.mark.parametrize("form", ["var", "list", "dict", "mvar"])
def test_values_of_another_models_variables_are_refused(where, method, form):
    m, xs = mip(n=3)
    other, oxs = mip(n=3)
    other.update()
    bad = {"var": oxs[0], "list": [xs[0], oxs[1]], "dict": {"a": xs[1], "b": oxs[2]},
           "mvar": _ndexpr.MVar.fromlist(oxs)}[form]

    def probe(model):
        with pytest.raises(ZoltraError) as e:
            getattr(model, method)(bad)
        zoltra(e, ZTR.ERROR_NOT_IN_MODEL, "Variable not in model")
        return getattr(model, method)(xs)  # the model's own still answer

    assert len(at_first(m, where, probe)) == 3
