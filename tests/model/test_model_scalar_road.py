"""The one-element-at-a-time road: addVar and addConstr over LinExpr. The
common forms take shorter roads than the general ones; these tests hold both
to the same results."""

import math

import pytest

from support.model import charlist, dbllist, err, intattr, strelem
from ruzadeze import _core, _model
from ruzadeze._exception import ZoltraError
from ruzadeze._ztr import ZTR


@pytest.fixture
def xs(model):
    vs = [model.addVar() for _ in range(6)]
    model.update()
    return vs


def rows(m):
    """Every linear row as (coefficients by column, sense, rhs)."""
    m.update()
    out = []
    for c in m.getConstrs():
        i = c.__cindex__()
        le = m.getRow(c)
        coeffs = {le.getVar(k).__cindex__(): le.getCoeff(k) for k in range(le.size())}
        out.append((coeffs, charlist(m, "Sense", [i]), dbllist(m, "RHS", [i])[0]))
    return out


def terms(le):
    return [(le.getVar(k).__cindex__(), le.getCoeff(k)) for k in range(le.size())], le.getConstant()


@pytest.mark.parametrize("rhs", [10.0, -0.0, 0.0, 1e300, math.inf, -2.5])
@pytest.mark.parametrize("const", [0.0, -0.0, 3.25, -7.0])
def test_number_right_side_matches_general_form(model, xs, rhs, const):
    x, y, z = xs[:3]
    e = _core.LinExpr([1.0, 2.0, -1.0, 4.0], [x, y, x, z]) + const
    before = terms(e)
    model.addConstr(e <= rhs)  # a float on the right
    model.addConstr(e <= _core.LinExpr(rhs))  # the general difference
    got = rows(model)
    assert got[0] == got[1]
    assert got[0][0] == {0: 0.0, 1: 2.0, 2: 4.0} or got[0][0] == {1: 2.0, 2: 4.0}
    assert math.copysign(1, got[0][2]) == math.copysign(1, got[1][2])
    # The expression the caller holds is left as it was.
    assert terms(e) == before


def test_number_right_side_nan_is_refused_alike(model, xs):
    x = xs[0]
    msgs = []
    for rhs in (math.nan, _core.LinExpr(math.nan)):
        with pytest.raises(ZoltraError) as ei:
            model.addConstr(1.0 * x <= rhs)
        msgs.append(err(ei))
    assert msgs[0] == msgs[1]
    assert intattr(model, "NumConstrs") == 0


@pytest.mark.parametrize("n", [3, 16, 17, 60])
def test_rows_merge_repeats_and_drop_zeros(model, xs, n):
    # Terms cycle over the variables, so each repeats; x's terms cancel.
    vs = [xs[k % len(xs)] for k in range(n)]
    cs = [(1.0 if k % 2 else -1.0) if k % len(xs) == 0 else float(k + 1) for k in range(n)]
    model.addConstr(_core.LinExpr(cs, vs) <= 1.0)
    expect = {}
    for v, c in zip(vs, cs):
        expect[v.__cindex__()] = expect.get(v.__cindex__(), 0.0) + c
    expect = {j: c for j, c in expect.items() if c != 0.0}
    assert rows(model) == [(expect, "<", 1.0)]


def test_foreign_and_unnumbered_variables_on_the_short_road(model, other):
    x = model.addVar()
    u = other.addVar()
    model.update()
    other.update()
    with pytest.raises(ZoltraError) as ei:
        model.addConstr(_core.LinExpr([1.0, 1.0], [x, u]) <= 1.0)
    assert err(ei) == (ZoltraError, ZTR.ERROR_NOT_IN_MODEL, "Variable not in model")
    model.remove(x)
    model.update()
    with pytest.raises(ZoltraError) as ei:
        model.addConstr(1.0 * x <= 1.0)
    assert err(ei)[1] == ZTR.ERROR_NOT_IN_MODEL
    assert intattr(model, "NumConstrs") == 0


class Name(str):
    pass


@pytest.mark.parametrize("name, stored", [("r\u00e9sum\u00e9", "r\u00e9sum\u00e9"), (Name("sub"), "sub"),
                                          (b"raw", "raw")])
def test_names_encode_as_utf8(model, xs, name, stored):
    model.addConstr(1.0 * xs[0] <= 1.0, name=name)
    model.addVar(name=name)
    model.update()
    assert strelem(model, "ConstrName", 0) == stored
    assert strelem(model, "VarName", len(xs)) == stored


def test_unencodable_name_adds_nothing(model, xs):
    with pytest.raises(UnicodeEncodeError):
        model.addConstr(1.0 * xs[0] <= 1.0, name="\ud800")
    with pytest.raises(UnicodeEncodeError):
        model.addVar(name="\ud800")
    assert rows(model) == []
    assert intattr(model, "NumVars") == len(xs)


def test_subclassed_model_takes_the_full_road():
    class Sub(_model.Model):
        pass

    m = Sub()
    try:
        x, y = m.addVar(), m.addVar()
        m.update()
        c = m.addConstr(x + 2 * y <= 4.0)
        assert type(c) is _core.Constr
        assert rows(m) == [({0: 1.0, 1: 2.0}, "<", 4.0)]
    finally:
        m.dispose()
