"""The bulk adders against the scalar loop that builds the same model: the
same variables and rows, names, key order and registry, the same errors in
the same order, and the collector left as it was found."""

import gc

import numpy as np
import pytest

from ruzadeze._model import Model


class S(str):
    pass


def subscript(name, key):
    text = ",".join(str(k) for k in key) if isinstance(key, tuple) else str(key)
    return f"{name}[{text}]"


def names_of(m, handles, attr="VarName"):
    m.update()
    return m.getAttr(attr, list(handles))


# ---- addVars -----------------------------------------------------------------

@pytest.mark.parametrize("sets, name", [
    ((5,), "x"),
    ((3, 4), "y"),
    ((["a", "b"], [1, 2]), "z"),
    (([(1, "p"), (2, "q")],), "w"),
    (([1.5, True, "s t"],), "f"),
    ((range(3), [(7, 8)]), S("s")),
    (([-1, np.int64(4), np.float64(2.5), False, np.str_("u")],), "n"),
    (([("a", (1, -2)), (np.int32(3), 0.25)],), "t"),
])
def test_addvars_names_and_order_match_the_scalar_loop(model, other, sets, name):
    td = model.addVars(*sets, name=name, ub=2.0)
    keys = list(td.keys())
    want = [subscript(name, k) for k in keys]
    loop = [other.addVar(ub=2.0, name=n) for n in want]
    assert names_of(model, td.values()) == want == names_of(other, loop)
    assert [v.index for v in td.values()] == list(range(len(keys)))
    assert model._internal_vars == list(td.values())
    assert model.getAttr("UB", model.getVars()) == other.getAttr("UB", other.getVars())


@pytest.mark.parametrize("names, exc", [
    (["é", "a\0"], OverflowError),
    (["a\0", "é"], ValueError),
    (["é", 5], TypeError),  # every length is taken before any character is read
    (["ok", S("é")], OverflowError),
    (["ab", [b"c", "é"]], OverflowError),
])
def test_addvars_name_errors_come_in_position_order(model, names, exc):
    with pytest.raises(exc):
        model.addVars(2, name={0: names[0], 1: names[1]})
    model.update()
    assert model.NumVars == 0 and model._internal_vars == []


def test_addvars_names_from_characters(model):
    td = model.addVars(3, name={0: "ab", 1: [b"c", "d"], 2: S("e")})
    assert names_of(model, td.values()) == ["ab", "cd", "e"]


def test_addvars_unhashable_keys_keep_the_registry_in_step(model):
    with pytest.raises(TypeError):
        model.addVars([[1], [2]], name="x")
    # the variables reached the solver: their handles are registered
    assert len(model._internal_vars) == 2
    y = model.addVar(name="y")
    model.update()
    assert model.NumVars == 3 and y.index == 2 and y.VarName == "y"
    assert [v.VarName for v in model.getVars()] == ["x[1]", "x[2]", "y"]


# ---- addConstrs --------------------------------------------------------------

@pytest.mark.parametrize("name", ["c", "", {(0, 1): "first", (1, 2): "last"}])
def test_addconstrs_matches_the_scalar_loop(model, other, name):
    xs = model.addVars(3)
    ys = other.addVars(3)
    pairs = [(0, 1), (1, 2), (0, 2)]
    cs = model.addConstrs(((i + 1) * xs[i] - xs[j] <= i + j for i, j in pairs), name=name)
    loop = []
    for i, j in pairs:
        n = name.get((i, j), "") if isinstance(name, dict) else subscript(name, (i, j)) if name else ""
        loop.append(other.addConstr((i + 1) * ys[i] - ys[j] <= i + j, name=n))
    assert list(cs.keys()) == pairs
    assert names_of(model, cs.values(), "ConstrName") == names_of(other, loop, "ConstrName")
    assert np.array_equal(model.getA().toarray(), other.getA().toarray())
    assert model.getAttr("RHS", model.getConstrs()) == other.getAttr("RHS", other.getConstrs())


def test_addconstrs_underscore_names_by_key(model):
    x = model.addVars(["a", "b"])
    cs = model.addConstrs((x[k] <= 1 for k in ["a", "b"]), name="_")
    assert names_of(model, cs.values(), "ConstrName") == ["a", "b"]


def test_addconstrs_calls_an_override_of_addconstr():
    calls = []

    class Counting(Model):
        def addConstr(self, lhs, name=""):
            calls.append(name)
            return super().addConstr(lhs, name=name)

    with Counting() as m:
        x = m.addVars(2)
        cs = m.addConstrs((x[i] >= i for i in range(2)), name="c")
        assert calls == ["c[0]", "c[1]"] and len(cs) == 2


def test_addconstrs_error_midway_keeps_the_earlier_rows(model):
    x = model.addVars(3)
    with pytest.raises(ZeroDivisionError):
        model.addConstrs((x[i] <= 1 / (1 - i) for i in range(3)), name="c")
    model.update()
    assert model.NumConstrs == 1 and model.getConstrs()[0].ConstrName == "c[0]"


# ---- the collector -----------------------------------------------------------

def _bad_generator(x):
    return (x[i] <= 1 / (1 - i) for i in range(3))


@pytest.mark.parametrize("call, exc", [
    (lambda m: m.addVars(50, 2, name="v"), None),
    (lambda m: m.addVars([[1]]), TypeError),
    (lambda m: m.addVars(2, name="é"), OverflowError),
    (lambda m: m.addConstrs((v <= 1 for v in m.addVars(40).values()), name="c"), None),
    (lambda m: m.addConstrs(_bad_generator(m.addVars(3))), ZeroDivisionError),
])
@pytest.mark.parametrize("enabled", [True, False])
def test_bulk_adders_leave_the_collector_as_found(model, call, exc, enabled):
    was = gc.isenabled()
    (gc.enable if enabled else gc.disable)()
    try:
        if exc:
            with pytest.raises(exc):
                call(model)
        else:
            call(model)
        assert gc.isenabled() == enabled
    finally:
        (gc.enable if was else gc.disable)()
