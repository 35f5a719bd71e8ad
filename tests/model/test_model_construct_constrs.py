"""Adding linear, range and quadratic constraints: the dispatch, the scalar
builder, the lean linear adder and the bulk adder."""

import numpy as np
import pytest

from support.model import charlist, dbllist, err, intattr, set_updatemode, solve, strelem
from ruzadeze import _core
from ruzadeze._exception import ZoltraError
from ruzadeze._ndexpr import MVar
from ruzadeze._ztr import ZTR

INVALID = ZTR.ERROR_INVALID_ARGUMENT
NOT_IN_MODEL = ZTR.ERROR_NOT_IN_MODEL


@pytest.fixture
def xyz(model):
    xs = [model.addVar(name=n) for n in "xyz"]
    model.update()
    return model, xs


def row(m, c):
    """(coefficients by column, sense, rhs) of a linear constraint."""
    m.update()
    i = c.__cindex__()
    le = m.getRow(c)
    coeffs = {le.getVar(k).__cindex__(): le.getCoeff(k) for k in range(le.size())}
    return coeffs, charlist(m, "Sense", [i]), dbllist(m, "RHS", [i])[0]


# ---- addConstr dispatch ------------------------------------------------------


def test_addconstr_scalar_linear(xyz):
    m, (x, y, z) = xyz
    c = m.addConstr(x + 2 * y + 2 <= 5 - z, name="c0")
    assert type(c) is _core.Constr
    assert row(m, c) == ({0: 1.0, 1: 2.0, 2: 1.0}, "<", 3.0)
    assert strelem(m, "ConstrName", 0) == "c0"


@pytest.mark.parametrize("value", [True, False])
def test_addconstr_truth_values_refused(xyz, value):
    # A bool is a comparison Python already decided: no row states it.
    m, _ = xyz
    with pytest.raises(ZoltraError) as ei:
        m.addConstr(value)
    assert err(ei) == (ZoltraError, INVALID, f"Invalid value for Model.addConstr: the bool {value} is no constraint")
    m.update()
    assert intattr(m, "NumConstrs") == 0


@pytest.mark.parametrize("make, kind", [
    (lambda x, y: x + y, "LinExpr"),
    (lambda x, y: x, "Var"),
    (lambda x, y: x * y + 1, "QuadExpr"),
    (lambda x, y: MVar.fromlist([x, y]), "MVar"),
    (lambda x, y: 2 * MVar.fromlist([x, y]), "MLinExpr"),
])
def test_addconstr_of_an_expression_asks_for_a_comparison(xyz, make, kind):
    m, (x, y, _) = xyz
    with pytest.raises(ZoltraError) as ei:
        m.addConstr(make(x, y))
    assert err(ei) == (ZoltraError, INVALID, f"Invalid value for Model.addConstr: a {kind} is no constraint; "
                       "compare it with <=, >= or == (for example x + y <= 1)")
    m.update()
    assert intattr(m, "NumConstrs") == 0


@pytest.mark.parametrize("value", [1, 0, None, [1], 2.5])
def test_addconstr_invalid_value(xyz, value):
    m, _ = xyz
    with pytest.raises(ZoltraError) as ei:
        m.addConstr(value)
    assert err(ei) == (ZoltraError, INVALID, "Invalid value for Model.addConstr")


@pytest.mark.parametrize(
    "rhs, message",
    [
        ((1, 2), "Range constraint requires a list [lb,ub]"),
        ([1, 2, 3], "Range constraint requires two values"),
        ([1, "2"], "Range constraint requires numeric values"),
    ],
)
def test_addconstr_bad_ranges(xyz, rhs, message):
    m, (x, y, _) = xyz
    with pytest.raises(ZoltraError) as ei:
        m.addConstr(x + y == rhs)
    assert err(ei) == (ZoltraError, INVALID, message)
    m.update()
    assert intattr(m, "NumConstrs") == 0


def test_addconstr_list_range_and_non_equality(model):
    a, b = model.addVar(obj=1), model.addVar(obj=1)
    model.update()
    c = model.addConstr(a + b == [1, 2])
    assert type(c) is _core.Constr
    with pytest.raises(TypeError):
        model.addConstr(a + b <= [1, 2])
    assert solve(model, maximize=True) == pytest.approx(2.0)
    assert solve(model) == pytest.approx(1.0)
    assert intattr(model, "NumConstrs") == 1


class RecordingGenExpr(_core.GenExpr):
    def _addAsConstr(self, model, var, name=""):
        return ("gen", var, name)


@pytest.fixture
def recorder(xyz):
    """The model with the adders of array, nonlinear and indicator forms
    replaced by recorders."""
    m, xs = xyz
    for name in ("_addNDConstr", "_addNDQConstr", "_add_one_nlconstr", "_add_mnlconstr_zerorhs",
                 "addGenConstrIndicator"):
        m.__dict__[name] = lambda *a, _n=name, **k: (_n,) + a + tuple(sorted(k.items()))
    return m, xs


def test_addconstr_dispatch(recorder):
    from ruzadeze import _ndexpr

    m, (x, y, z) = recorder
    T = _core.TempConstr
    mle = _ndexpr.MLinExpr.__new__(_ndexpr.MLinExpr)
    mqe = _ndexpr.MQuadExpr.__new__(_ndexpr.MQuadExpr)
    mnl = _ndexpr.MNLExpr(np.empty((0,), dtype=object))
    nl = _core.NLExpr._from_var(x)
    g = RecordingGenExpr()
    assert m.addConstr(T(mle, ">", 0.0), "a") == ("_addNDConstr", mle, ">", "a")
    # a zero right side keeps the array itself as the left side
    assert m.addConstr(T(mqe, "=", 0), "b") == ("_addNDQConstr", mqe, "=", "b")
    lhs = x + 0
    assert m.addConstr(T(lhs, "<", nl), "c") == ("_add_one_nlconstr", lhs, "<", nl, "c")
    assert m.addConstr(T(nl, "=", g))[0] == "_add_one_nlconstr"
    assert m.addConstr(T(mnl, "<", 0.0), "d") == ("_add_mnlconstr_zerorhs", mnl, "<", "d")
    # a right side moves into the left one; one the array cannot take stays
    # in the temporary, and adding it raises the subtraction's error (it is
    # never dropped)
    r = m.addConstr(T(mnl, "<", 1.0))
    assert r[0] == "_add_mnlconstr_zerorhs" and isinstance(r[1], _ndexpr.MNLExpr) and r[1] is not mnl
    for bad in ([1.0], None, "ignored"):
        with pytest.raises(TypeError, match="unsupported operand"):
            m.addConstr(T(mnl, "<", bad))
        with pytest.raises(TypeError):
            m.addConstr(T(mle, ">", bad))
    assert m.addConstr(x == g, name="e") == ("gen", x, "e")
    assert m.addConstr(1.0000001 * x == g)[0] == "gen"
    with pytest.raises(ZoltraError) as ei:
        m.addConstr(T(g, "=", x + 0))
    assert err(ei) == (ZoltraError, INVALID, "General expressions can only appear on the right hand side of a constraint")
    for bad in (2 * x == g, x + y == g, T(x + 0, ">", g), x + 3 == g):
        with pytest.raises(ZoltraError) as ei:
            m.addConstr(bad)
        assert err(ei) == (ZoltraError, INVALID, "General expressions can only be equal to a single var")
    inner = y <= 2
    assert m.addConstr(T(x == 1, "I", inner), "f") == ("addGenConstrIndicator", x, 1, inner, ("name", "f"))
    # the constant of the predicate moves to the triggering value
    assert m.addConstr(T(x + 1 == 1, "I", inner))[2] == 0


def test_addconstr_indicator_predicate_rules(xyz):
    m, (x, y, z) = xyz
    with pytest.raises(ZoltraError) as ei:
        m.addConstr((x + y == 1) >> (z <= 2))
    assert err(ei)[1:] == (INVALID, "Indicator constraints can only be triggered by a single binary variable at a given value")
    with pytest.raises(ZoltraError):
        m.addConstr((2 * x == 1) >> (z <= 2))


def test_addconstr_quadratic(xyz):
    m, (x, y, _) = xyz
    qc = m.addConstr(x * x + y * y <= 1)
    assert type(qc) is _core.QConstr and qc.__cindex__() == -1
    m.update()
    assert qc.__cindex__() == 0
    assert intattr(m, "NumQConstrs") == 1


# ---- _addConstr ------------------------------------------------------------------


def test_addconstr_builder_forms(xyz):
    m, (x, y, _) = xyz
    inf = ZTR.INFINITY
    assert row(m, m._addConstr(4, "<", -inf, 10.0, "")) == ({}, "<", 6.0)
    assert row(m, m._addConstr(y, ">=", -inf, 1, "")) == ({1: 1.0}, ">", 1.0)


def test_addconstr_builder_range(model):
    a, b = model.addVar(lb=-10, obj=1), model.addVar(lb=-10, obj=1)
    model.update()
    # 1 <= a + b + 2 <= 5, that is -1 <= a + b <= 3
    c = model._addConstr(a + b + 2, "<", 1.0, 5.0, "r")
    assert type(c) is _core.Constr
    assert solve(model, maximize=True) == pytest.approx(3.0)
    assert solve(model) == pytest.approx(-1.0)


@pytest.mark.parametrize("expr", [None, [1], "x", object()])
def test_addconstr_builder_invalid(xyz, expr):
    m, _ = xyz
    with pytest.raises(ZoltraError) as ei:
        m._addConstr(expr, "<", -ZTR.INFINITY, 0.0, "")
    assert err(ei) == (ZoltraError, 0, "Invalid argument to Model.addConstr")


def test_variable_of_other_model_or_unnumbered(xyz, other):
    m, (x, y, _) = xyz
    u = other.addVar()
    other.update()
    for bad in (x + u <= 1, u * u + x <= 1, x * u <= 1):
        with pytest.raises(ZoltraError) as ei:
            m.addConstr(bad)
        assert err(ei) == (ZoltraError, NOT_IN_MODEL, "Variable not in model")
    set_updatemode(m, 0)
    w = m.addVar()
    with pytest.raises(ZoltraError):
        m.addConstr(w + x <= 1)
    m.update()
    m.addConstr(w + x <= 1)
    m.update()
    assert intattr(m, "NumConstrs") == 1


@pytest.mark.parametrize("sense, exc", [("", IndexError), (5, TypeError), ([1], TypeError)])
def test_addconstr_builder_bad_sense(xyz, sense, exc):
    m, (x, _, _) = xyz
    with pytest.raises(exc):
        m._addConstr(x + 0, sense, -ZTR.INFINITY, 0.0, "")
    assert m._constrs == []


def test_long_sense_uses_first_character(xyz):
    m, (x, _, _) = xyz
    assert row(m, m._addConstr(x + 0, "<=", -ZTR.INFINITY, 2.0, ""))[1] == "<"


def test_quadratic_range_is_refused(xyz):
    m, (x, y, _) = xyz
    with pytest.raises(ZoltraError) as ei:
        m.addRange(x * x + y, 1.0, 2.0)
    assert err(ei)[1] == INVALID
    m.update()
    assert intattr(m, "NumQConstrs") == 0
    assert m._newranges == 0


# ---- addLConstr --------------------------------------------------------------------


def test_addlconstr_worked_rows(xyz):
    m, (x, y, z) = xyz
    assert row(m, m.addLConstr(x + y <= 1)) == ({0: 1.0, 1: 1.0}, "<", 1.0)
    assert row(m, m.addLConstr(x + 2 * y + 3, "<=", 3 * z + 4)) == ({0: 1.0, 1: 2.0, 2: -3.0}, "<", 1.0)
    c = m.addLConstr(x, ">", y, "c1")
    assert row(m, c) == ({0: 1.0, 1: -1.0}, ">", 0.0)
    assert strelem(m, "ConstrName", c.__cindex__()) == "c1"
    assert row(m, m.addLConstr(5, "=", 7)) == ({}, "=", 2.0)
    assert row(m, m.addLConstr(True)) == ({}, "<", 0.0)
    assert row(m, m.addLConstr(False)) == ({}, "<", -1.0)
    assert row(m, m.addLConstr(True, "<", 1)) == ({}, "<", 0.0)
    assert row(m, m.addLConstr(_core.LinExpr(2.0), "<", 5)) == ({}, "<", 3.0)
    assert row(m, m.addLConstr(x, "<", "2.5")) == ({0: 1.0}, "<", 2.5)
    c = m.addLConstr(x + y <= 1, "c0")
    m.update()
    assert strelem(m, "ConstrName", c.__cindex__()) == "c0"
    assert row(m, m.addLConstr(x + x <= 1))[0] == {0: 2.0}


@pytest.mark.parametrize(
    "args, kwargs",
    [
        (("T", "c0"), {"name": "n"}),
        (("T",), {"rhs": 1}),
        (("x",), {}),
        (("x", None, "y"), {}),
        (("x", "<"), {}),
        ((3,), {}),
        ((True, None, 1), {}),
        (("L0",), {}),
        (("L0", "<"), {}),
        (("Q", "<", 1), {}),
        (("x", [], 1), {}),
        (("x", "X", 1), {}),
    ],
)
def test_addlconstr_fixed_error(xyz, args, kwargs):
    m, (x, y, _) = xyz
    subst = {"x": x, "y": y, "T": x + y <= 1, "L0": _core.LinExpr(), "Q": x * y}
    args = tuple(subst.get(a, a) if isinstance(a, str) and a in subst else a for a in args)
    with pytest.raises(ZoltraError) as ei:
        m.addLConstr(*args, **kwargs)
    assert err(ei) == (ZoltraError, 0, "Invalid argument to Model.addLConstr")
    m.update()
    assert intattr(m, "NumConstrs") == 0


def test_addlconstr_error_keeps_context(xyz):
    m, (x, _, _) = xyz
    with pytest.raises(ZoltraError) as ei:
        m.addLConstr(x + 1 <= 2, "c0", name="n")
    ctx = ei.value.__context__
    assert type(ctx) is ZoltraError and ctx.message == "Invalid sense or name to Model.addLConstr"


def test_addlconstr_refuses_foreign_and_unnumbered(xyz, other):
    m, (x, _, _) = xyz
    u = other.addVar()
    other.update()
    with pytest.raises(ZoltraError) as ei:
        m.addLConstr(x + u, "<", 1)
    assert err(ei) == (ZoltraError, 0, "Invalid argument to Model.addLConstr")
    assert ei.value.__context__.errno == NOT_IN_MODEL
    set_updatemode(m, 0)
    w = m.addVar()
    with pytest.raises(ZoltraError):
        m.addLConstr(w, "<", 1)
    m.update()
    assert intattr(m, "NumConstrs") == 0


@pytest.mark.parametrize("mode", [0, 1])
def test_addlconstr_index_by_mode(xyz, mode):
    m, (x, _, _) = xyz
    set_updatemode(m, mode)
    m.addLConstr(x, "<", 1)
    c = m.addLConstr(x, "<", 2)
    assert c.__cindex__() == (1 if mode == 1 else -1)


# ---- addQConstr, addRange --------------------------------------------------------


def test_addqconstr_forms(xyz):
    m, (x, y, _) = xyz
    qc = m.addQConstr(x * x + y * y, "<", 1.0)
    assert type(qc) is _core.QConstr and qc.__cindex__() == -1
    c = m.addQConstr(x + y, "<", 1.0)
    assert type(c) is _core.Constr
    named = m.addQConstr(x * x <= 4, "q1", name="other")
    flat = m.addQConstr(_core.QuadExpr(x + 1), "<", 2.0)
    assert type(flat) is _core.QConstr and flat.__cindex__() == -1
    assert row(m, m.addQConstr(True, ">", 5)) == ({}, "<", 0.0)
    assert row(m, m.addQConstr(False)) == ({}, "<", -1.0)
    m.update()
    assert named.__cindex__() == 1
    assert intattr(m, "NumQConstrs") == 3
    with pytest.raises(ZoltraError) as ei:
        m.addQConstr(None)
    assert err(ei) == (ZoltraError, INVALID, "Invalid None value for lhs when calling Model.addQConstr")
    with pytest.raises(TypeError):
        m.addQConstr(x * x, "<")


@pytest.mark.parametrize(
    "lo, hi, counted",
    [(-float("inf"), float("inf"), 1), (0, float("inf"), 0), (1, 2, 1), (-float("inf"), 2, 0)],
)
def test_addrange_counts_slack_columns(xyz, lo, hi, counted):
    m, (x, y, _) = xyz
    set_updatemode(m, 1)
    m.addRange(x + y, lo, hi)
    assert m._newranges == counted
    nvars = len(m._internal_vars)
    m.update()
    assert intattr(m, "NumVars") == nvars + counted == len(m._internal_vars)
    assert [v.__cindex__() for v in m._internal_vars] == list(range(nvars + counted))


def test_addrange_mode_0_and_failures_do_not_count(xyz, other):
    m, (x, y, _) = xyz
    u = other.addVar()
    other.update()
    with pytest.raises(ZoltraError):
        m.addRange(x + u, 1, 2)
    assert m._newranges == 0
    set_updatemode(m, 0)
    m.addRange(x + y, 1, 2)
    assert m._newranges == 0
    # a mode changed after it was cached: the count follows the solver
    set_updatemode(m, 1)
    m.addVar()
    m.params.UpdateMode = 0
    m.addRange(x + y, 1, 2)
    assert m._newranges == 0
    n = len(m._internal_vars)
    m.update()
    assert intattr(m, "NumVars") == n == len(m._internal_vars)
    with pytest.raises(TypeError):
        m.addRange(x, "a", 2)


def test_internal_builder_range_gets_its_slack_handle(xyz):
    m, (x, y, _) = xyz
    set_updatemode(m, 1)
    r = m._addConstr(x + y, "<", 1.0, 5.0, "r")
    m.update()
    w = m.addVar(ub=7, name="w")
    m.update()
    assert intattr(m, "NumVars") == len(m._internal_vars) == 5
    assert (w.VarName, w.UB) == ("w", 7.0)
    slack = m._internal_vars[3]
    assert slack.VarName.startswith("RgSlack")
    le = m.getRow(r)
    assert {le.getVar(k).VarName: le.getCoeff(k) for k in range(le.size())} == {
        "x": 1.0, "y": 1.0, slack.VarName: -1.0}


NAN = float("nan")


@pytest.mark.parametrize("expr", ["lin", "quad"])
@pytest.mark.parametrize("lo, hi", [(NAN, 1), (0, NAN), (NAN, NAN)])
def test_addrange_refuses_nan_bounds(xyz, expr, lo, hi):
    m, (x, y, _) = xyz
    e = x + y if expr == "lin" else x * x + y
    with pytest.raises(ZoltraError) as ei:
        m.addRange(e, lo, hi)
    assert err(ei)[1] == INVALID
    if expr == "lin" or lo != lo:
        assert err(ei)[2] == "Invalid range bound NaN"
    with pytest.raises(ZoltraError) as ei:
        m._addConstr(e, "<", lo, hi, "")
    assert err(ei)[1] == INVALID
    m.update()
    assert intattr(m, "NumConstrs") == intattr(m, "NumQConstrs") == 0
    assert m._constrs == [] and m._qconstrs == [] and m._newranges == 0


def test_addrange_bounds_move_constant(model):
    a, b = model.addVar(obj=1), model.addVar(obj=1)
    model.update()
    model.addRange(a + b + 1, 2, 5)
    assert solve(model, maximize=True) == pytest.approx(4.0)
    assert solve(model) == pytest.approx(1.0)


# ---- addConstrs --------------------------------------------------------------------


def test_addconstrs_names_and_keys(xyz):
    m, (x, y, z) = xyz
    vs = [x, y, z]
    td = m.addConstrs((vs[i] <= i for i in range(3)), name="c")
    assert list(td.keys()) == [0, 1, 2]
    m.update()
    assert [strelem(m, "ConstrName", i) for i in range(3)] == ["c[0]", "c[1]", "c[2]"]
    td = m.addConstrs((vs[i] + vs[j] <= 1 for i in range(2) for j in range(2) if i != j), name="p")
    assert list(td.keys()) == [(0, 1), (1, 0)]
    m.update()
    assert strelem(m, "ConstrName", 3) == "p[0,1]"
    m.addConstrs((vs[i] >= 0 for i in range(2)))
    m.addConstrs((vs[i] >= 0 for i in range(2)), name=None)
    m.addConstrs((vs[i] >= 0 for i in range(2)), name={1: "d1"})
    m.addConstrs((x >= 0 for k in ["a", "b"]), name="_")
    m.update()
    assert [strelem(m, "ConstrName", i) for i in range(5, 13)] == ["", "", "", "", "", "d1", "a", "b"]


def test_addconstrs_missing_index_and_duplicates(xyz):
    m, (x, y, _) = xyz
    with pytest.raises(KeyError) as ei:
        m.addConstrs([x <= 1])
    assert ei.value.args == ("Missing constraint index",)
    g = (x <= i for i in range(2))
    list(g)
    with pytest.raises(KeyError):
        m.addConstrs(g)
    td = m.addConstrs((x <= i for i in [1, 1]))
    assert len(td) == 1
    assert len(m.addConstrs((x <= i for i in []))) == 0
    m.update()
    assert intattr(m, "NumConstrs") == 2


def test_addrange_of_an_array_expression(xyz):
    # addRange takes one scalar expression; a 0-d array expression is refused
    # with the builder's text and leaves nothing behind, its item is taken.
    m, (x, y, _) = xyz
    set_updatemode(m, 1)
    e = m.addMVar(2).sum()
    assert e.shape == ()
    rows = intattr(m, "NumConstrs")
    with pytest.raises(ZoltraError) as ei:
        m.addRange(e, 0.0, 1.0)
    assert err(ei) == (ZoltraError, 0, "Invalid argument to Model.addConstr")
    assert m._newranges == 0
    m.update()
    assert intattr(m, "NumConstrs") == rows
    c = m.addRange(e.item(), 0.0, 1.0)
    m.update()
    assert intattr(m, "NumConstrs") == rows + 1 and c.__cindex__() == rows
