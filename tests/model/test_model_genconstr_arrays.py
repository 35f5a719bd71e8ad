"""Element-wise adders over arrays: indicator constraints over MVar and
MLinExpr, nonlinear general constraints, and nonlinear constraints from
arrays of expressions compared with zero."""

import warnings

import numpy as np
import pytest

from support.model import code_and_message as err
from ruzadeze._core import GenConstr, NLConstr
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model
from ruzadeze._modelaid import _coerce_into_nlexpr
from ruzadeze._ndexpr import MGenConstr, MLinExpr, MNLConstr, MNLExpr, MVar
from ruzadeze._ztr import ZTR

LE = ZTR.LESS_EQUAL


@pytest.fixture
def vs(md):
    x = [md.addVar(name=f"x{i}") for i in range(6)]
    b = [md.addVar(vtype="B", name=f"b{i}") for i in range(3)]
    md.update()
    return MVar.fromlist(x).reshape(2, 3), MVar.fromlist(b), x, b


def rows(md, arr):
    md.update()
    out = []
    for g in np.asarray(arr.tolist(), dtype=object).ravel():
        b, v, le, s, r = md.getGenConstrIndicator(g)
        out.append((b.VarName, v, [(le.getVar(i).VarName, le.getCoeff(i)) for i in range(le.size())], s, r))
    return out


def nl_array(cells, shape):
    """An MNLExpr over given NLExpr cells (only its cell array is used)."""
    a = np.empty(len(cells), dtype=object)
    for i, c in enumerate(cells):
        a[i] = c
    return MNLExpr(a.reshape(shape))


# ---- Indicator constraints over arrays --------------------------------------------


def test_mvar_binvar_broadcast_over_rows(md, vs):
    X, B, x, b = vs
    r = md.addGenConstrIndicator(B, 1, X, LE, 3.0, name="c")
    assert type(r) is MGenConstr and r.shape == (2, 3)
    assert all(type(g) is GenConstr for g in np.ravel(r.tolist()))
    assert rows(md, r) == [(f"b{k % 3}", 1, [(f"x{k}", 1.0)], "<", 3.0) for k in range(6)]
    names = md.getAttr("GenConstrName", list(np.ravel(r.tolist())))
    assert names == ["c[0,0]", "c[0,1]", "c[0,2]", "c[1,0]", "c[1,1]", "c[1,2]"]
    assert md._genconstrs == list(np.ravel(r.tolist()))   # added in C order


def test_tempconstr_of_mlinexpr(md, vs):
    X, B, x, b = vs
    r = md.addGenConstrIndicator(B, np.array([1, 0, 1]), 2 * X + 1 <= 4)
    assert rows(md, r) == [(f"b{k % 3}", [1, 0, 1][k % 3], [(f"x{k}", 2.0)], "<", 3.0) for k in range(6)]


def test_single_var_governs_all(md, vs):
    X, B, x, b = vs
    r = md.addGenConstrIndicator(b[0], 1, X, ZTR.GREATER_EQUAL, np.arange(6.0).reshape(2, 3))
    assert rows(md, r) == [("b0", 1, [(f"x{k}", 1.0)], ">", float(k)) for k in range(6)]


def test_linexpr_shared_over_rhs_array(md, vs):
    X, B, x, b = vs
    lhs = x[0] + 2 * x[1] + 1
    r = md._addNDGenConstrIndicator(b[1], 0, lhs, LE, np.array([1.0, 2.0, 3.0]), "")
    assert r.shape == (3,)
    # The front door takes a scalar row with a Var as a single constraint.
    with pytest.raises(ZoltraError) as e:
        md.addGenConstrIndicator(b[1], 0, lhs, LE, np.array([1.0, 2.0, 3.0]))
    assert err(e)[1] == "Invalid rhs argument for general constraint of indicator type"
    assert lhs.size() == 2 and lhs.getConstant() == 1.0   # the caller's row is not changed
    assert rows(md, r) == [("b1", 0, [("x0", 1.0), ("x1", 2.0)], "<", v - 1) for v in (1.0, 2.0, 3.0)]


def test_numeric_lhs_array(md, vs):
    X, B, x, b = vs
    r = md.addGenConstrIndicator(B, 1, np.array([1.0, 2.0, 3.0]), LE, 5)
    assert rows(md, r) == [(f"b{k}", 1, [], "<", 5.0 - (k + 1)) for k in range(3)]


def test_bool_array_with_mvar(md, vs):
    X, B, x, b = vs
    r = md.addGenConstrIndicator(B, 1, np.array([True, False, True]), name=7)
    assert rows(md, r) == [(f"b{k}", 1, [], "<", [0.0, -1.0, 0.0][k]) for k in range(3)]
    assert md.getAttr("GenConstrName", r.tolist()) == ["7[0]", "7[1]", "7[2]"]


def test_python_bool_with_zero_dim_mvar(md, vs):
    X, B, x, b = vs
    r = md.addGenConstrIndicator(MVar.fromlist([b[2]]).reshape(()), 1, False, name="z")
    assert r.shape == () and rows(md, r) == [("b2", 1, [], "<", -1.0)]
    with pytest.raises(ValueError) as e:
        md.addGenConstrIndicator(B, 1, True)
    assert str(e.value) == "broadcasting not allowed for constraint shape () across predicate shape (3,)"


@pytest.mark.parametrize("case, text", [
    ("binval", "broadcasting not allowed for binvar shape (3,) across binval shape (2, 3)"),
    ("lhs0d", "broadcasting not allowed for constraint shape () across predicate shape (3,)"),
])
def test_broadcasting_refusals(md, vs, case, text):
    X, B, x, b = vs
    with pytest.raises(ValueError) as e:
        if case == "binval":
            md.addGenConstrIndicator(B, np.ones((2, 3)), X, LE, 1)
        else:
            md.addGenConstrIndicator(B, 1, x[0] + 1, LE, np.ones(3))
    assert str(e.value) == text
    assert md._genconstrs == []


@pytest.mark.parametrize("args, text", [
    (("q", 1, "X", LE, 1), "'binvar' must be a Var or MVar"),
    (("B", "one", "X", LE, 1), "'binval' must be a scalar or ndarray"),
    (("B", 1, "word", LE, 1), "Invalid lhs argument for general constraint of indicator type"),
    (("B", 1, "X", LE, "word"), "Invalid rhs argument for general constraint of indicator type"),
])
def test_nd_argument_errors(md, vs, args, text):
    X, B, x, b = vs
    subst = {"q": x[0] + 1, "B": B, "X": X}
    args = [subst.get(a, a) if isinstance(a, str) and a in subst else a for a in args]
    with pytest.raises(ZoltraError) as e:
        md._addNDGenConstrIndicator(*args, name="")
    assert err(e) == (ZTR.ERROR_INVALID_ARGUMENT, text)


def test_front_door_checks_sense_for_arrays(md, vs):
    X, B, x, b = vs
    with pytest.raises(ZoltraError) as e:
        md.addGenConstrIndicator(B, 1, X, "!", 1)
    assert err(e) == (ZTR.ERROR_INVALID_ARGUMENT, "Invalid sense argument for general constraint of indicator type")


def test_empty_shape_adds_nothing(md, vs):
    X, B, x, b = vs
    empty = MVar.fromlist([x[0]])[0:0]
    r = md.addGenConstrIndicator(empty, 1, MLinExpr._from_mvar(empty), LE, 0)
    assert type(r) is MGenConstr and r.shape == (0,)
    assert md._genconstrs == []


def test_failing_element_takes_back_earlier_ones(md, vs):
    X, B, x, b = vs
    other = Model()
    try:
        u = other.addVar()
        other.update()
        lhs = MVar.fromlist([x[0], x[1], u])
        with pytest.raises(ZoltraError) as e:
            md.addGenConstrIndicator(B, 1, lhs, LE, 1)
        assert err(e) == (ZTR.ERROR_NOT_IN_MODEL, "Variable not in model")
        # All or nothing: the first two went with the failure.
        assert len(md._genconstrs) == 0
        md.update()
        assert md.NumGenConstrs == 0 and md.getGenConstrs() == []
    finally:
        other.dispose()


def test_addconstr_forwards_array_indicator(md, vs):
    X, B, x, b = vs
    r = md.addConstr((b[0] == 1) >> (X <= 2), name="f")
    assert type(r) is MGenConstr and r.shape == (2, 3)
    assert rows(md, r)[5] == ("b0", 1, [("x5", 1.0)], "<", 2.0)


# ---- Nonlinear general constraints over arrays --------------------------------------


@pytest.fixture(autouse=True)
def _quiet():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        yield


def test_genconstr_nl_arrays(md, vs):
    X, B, x, b = vs
    cells = [_coerce_into_nlexpr(v) * v for v in x]
    r = md.addGenConstrNL(X, nl_array(cells, (2, 3)), name="c")
    assert type(r) is MGenConstr and r.shape == (2, 3)
    md.update()
    flat = list(np.ravel(r.tolist()))
    assert md.getAttr("GenConstrName", flat) == ["c[0,0]", "c[0,1]", "c[0,2]", "c[1,0]", "c[1,1]", "c[1,2]"]
    for k, g in enumerate(flat):
        res, op, data, parent = md.getGenConstrNLAdv(g)
        assert res is x[k] and data[1] is x[k]
    r2 = md.addGenConstrNL(X, nl_array(cells, (2, 3)), name=None)
    md.update()
    assert md.getAttr("GenConstrName", list(np.ravel(r2.tolist()))) == [""] * 6


def test_genconstr_nl_zero_dim_and_empty(md, vs):
    X, B, x, b = vs
    nl = _coerce_into_nlexpr(x[0]) * x[1]
    r = md.addGenConstrNL(X[0, 0].reshape(()) if hasattr(X[0, 0], "reshape") else X[0, 0], nl, name="one")
    assert r.shape == ()
    md.update()
    assert md.getAttr("GenConstrName", [r.item()]) == ["one"]
    empty = md.addGenConstrNL(X, nl_array([], (0, 2)))
    assert type(empty) is MGenConstr and empty.shape == (0, 2)
    assert len(md._genconstrs) == 1


def test_genconstr_nl_shapes_must_match(md, vs):
    X, B, x, b = vs
    nl = _coerce_into_nlexpr(x[0]) * x[1]
    with pytest.raises(ValueError):
        md.addGenConstrNL(X, nl)
    with pytest.raises(ValueError):
        md.addGenConstrNL(x[0], nl_array([nl, nl, nl], (3,)))
    assert md._genconstrs == []


# ---- Nonlinear constraints from an array compared with zero -----------------------------


def test_mnlconstr_zerorhs(md, vs, tmp_path):
    X, B, x, b = vs
    f = [_coerce_into_nlexpr(v) * v for v in x]
    cells = [f[0] - 3.0, f[1] + 2.0, f[2] - x[3], f[3], f[4] - 1.5, f[5]]
    r = md._add_mnlconstr_zerorhs(nl_array(cells, (2, 3)), LE, "c")
    assert type(r) is MNLConstr and r.shape == (2, 3)
    flat = list(np.ravel(r.tolist()))
    assert all(type(h) is NLConstr and h.__cindex__() == -1 for h in flat)
    assert md._nlconstrs == flat
    md.update()
    assert md.getAttr("NLConstrName", flat) == ["c[0,0]", "c[0,1]", "c[0,2]", "c[1,0]", "c[1,1]", "c[1,2]"]
    # f - 3.0 loses its trailing constant to the right-hand side.
    assert md.getNLConstrLHSAdv(flat[0]) == f[0]._to_array_repr()
    assert md.getNLConstrLHSAdv(flat[1]) == cells[1]._to_array_repr()
    assert md.getNLConstrLHSAdv(flat[2]) == cells[2]._to_array_repr()
    # The right-hand sides, as the model file holds them.
    md.write(str(tmp_path / "n.mps"))
    lines = (tmp_path / "n.mps").read_text().split("ZTRNONLINEAR\n")[1].splitlines()[:6]
    assert [float(line.split()[2]) for line in lines] == [3.0, 0.0, 0.0, 0.0, 1.5, 0.0]


@pytest.mark.parametrize("shape", [(0,), (2, 0)])
def test_mnlconstr_empty(md, shape):
    r = md._add_mnlconstr_zerorhs(nl_array([], shape), LE, "c")
    assert type(r) is MNLConstr and r.shape == shape and md._nlconstrs == []


def test_mnlconstr_zero_dim_and_unnamed(md, vs):
    X, B, x, b = vs
    nl = _coerce_into_nlexpr(x[0]) * x[1]
    r = md._add_mnlconstr_zerorhs(nl_array([nl], ()), LE, "c")
    s = md._add_mnlconstr_zerorhs(nl_array([nl, nl], (2,)), LE, None)
    md.update()
    assert md.getAttr("NLConstrName", [r.item()] + s.tolist()) == ["c", "", ""]


def test_mnlconstr_failure_takes_back_earlier(md, vs):
    X, B, x, b = vs
    other = Model()
    try:
        u = other.addVar()
        other.update()
        cells = [_coerce_into_nlexpr(x[0]) * x[0], _coerce_into_nlexpr(u) * u, _coerce_into_nlexpr(x[1])]
        with pytest.raises(ZoltraError):
            md._add_mnlconstr_zerorhs(nl_array(cells, (3,)), LE, "c")
        assert len(md._nlconstrs) == 0
        with pytest.raises(TypeError) as e:
            md._add_mnlconstr_zerorhs(nl_array(cells[:1], (1,)), b"<", "c")
        assert str(e.value) == "Sense must be a string"
    finally:
        other.dispose()
    assert len(md._nlconstrs) == 0
    md.update()
    assert md.NumNLConstrs == 0


def test_mnlconstr_needs_an_array(md):
    import sys
    with pytest.raises(AssertionError if sys.flags.optimize == 0 else AttributeError):
        md._add_mnlconstr_zerorhs(5, LE, "c")
