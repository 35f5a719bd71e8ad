"""Adding variables one at a time and in bulk, and the update mode."""

import math

import pytest

from support.model import charlist, dbllist, err, intattr, set_updatemode, strelem
from ruzadeze import _core
from ruzadeze._exception import ZoltraError
from ruzadeze._ztr import ZTR


# ---- addVar ------------------------------------------------------------------


def test_addvar_defaults(model):
    v = model.addVar()
    assert type(v) is _core.Var
    model.update()
    assert v.__cindex__() == 0
    assert dbllist(model, "LB", [0]) == [0.0]
    assert dbllist(model, "UB", [0])[0] >= 1e100
    assert dbllist(model, "Obj", [0]) == [0.0]
    assert charlist(model, "VType", [0]) == "C"
    assert strelem(model, "VarName", 0) == ""


def test_addvar_values_by_position_and_keyword(model):
    model.addVar(-1, 4, 2.5, "INTEGER", "x")
    model.addVar(name=b"y", vtype=["B"], lb=-math.inf)
    model.update()
    assert dbllist(model, "LB", [0, 1]) == [-1.0, -math.inf]
    assert dbllist(model, "Obj", [0]) == [2.5]
    assert charlist(model, "VType", [0, 1]) == "IB"
    assert [strelem(model, "VarName", j) for j in (0, 1)] == ["x", "y"]


@pytest.mark.parametrize(
    "kwargs, exc",
    [
        ({"vtype": ""}, IndexError),
        ({"vtype": b"C"}, TypeError),
        ({"vtype": 5}, TypeError),
        ({"vtype": None}, TypeError),
        ({"name": None}, AttributeError),
        ({"lb": "1"}, TypeError),
        ({"obj": None}, TypeError),
    ],
)
def test_addvar_bad_arguments_add_nothing(model, kwargs, exc):
    with pytest.raises(exc):
        model.addVar(**kwargs)
    model.update()
    assert intattr(model, "NumVars") == 0
    assert model._internal_vars == []


def test_addvar_too_many_arguments(model):
    with pytest.raises(TypeError):
        model.addVar(0, 1, 0, "C", "", None, 7)
    with pytest.raises(TypeError):
        model.addVar(lbound=0)


@pytest.mark.parametrize("mode", [1, 0])
def test_update_mode_numbers_handles(model, mode):
    set_updatemode(model, mode)
    model.addVar()
    model.update()
    a, b = model.addVar(), model.addVar()
    expect = [1, 2] if mode == 1 else [-1, -1]
    assert [a.__cindex__(), b.__cindex__()] == expect
    model.update()
    assert [a.__cindex__(), b.__cindex__()] == [1, 2]


def test_update_mode_is_cached_until_update(model):
    set_updatemode(model, 1)
    a = model.addVar()
    model.params.UpdateMode = 0
    b = model.addVar()
    assert (a.__cindex__(), b.__cindex__()) == (0, 1)
    assert model._getupdatemode() == 1
    model.update()
    assert model._getupdatemode() == 0
    assert model.addVar().__cindex__() == -1


def test_addvar_column(model):
    set_updatemode(model, 0)
    x = model.addVar()
    model.update()
    c = model.addConstr(x <= 4)
    col = _core.Column([3.0], [c])
    with pytest.raises(ZoltraError) as ei:
        model.addVar(column=col)
    assert err(ei) == (ZoltraError, ZTR.ERROR_NOT_IN_MODEL, "Constraint not in model")
    model.update()
    y = model.addVar(obj=1.0, column=col)
    model.update()
    assert model.getCoeff(c, y) == 3.0
    z = model.addVar(column=_core.Column())
    model.update()
    assert model.getCol(z).size() == 0


def test_addvar_column_of_other_model_refused(model, other):
    x = other.addVar()
    c = other.addConstr(x <= 1)
    other.update()
    model.addConstr(model.addVar() >= 0)
    model.update()
    with pytest.raises(ZoltraError) as ei:
        model.addVar(column=_core.Column([1.0], [c]))
    assert err(ei) == (ZoltraError, ZTR.ERROR_NOT_IN_MODEL, "Constraint not in model")
    model.update()
    assert intattr(model, "NumVars") == 1


def test_addvar_on_freed_model():
    from ruzadeze import _model

    m = _model.Model()
    m.dispose()
    with pytest.raises(ZoltraError) as ei:
        m.addVar()
    assert err(ei) == (ZoltraError, 0, "Model has already been freed")


# ---- addVars -----------------------------------------------------------------


@pytest.mark.parametrize(
    "sets, keys",
    [
        ((3,), [0, 1, 2]),
        ((2, 3), [(0, 0), (0, 1), (0, 2), (1, 0), (1, 1), (1, 2)]),
        (([(1, 2), (3, 4)], [5]), [(1, 2, 5), (3, 4, 5)]),
        (([(1, 2), (3, 4)],), [(1, 2), (3, 4)]),
        ((["a", "b"],), ["a", "b"]),
    ],
)
def test_addvars_keys(model, sets, keys):
    td = model.addVars(*sets)
    assert list(td.keys()) == keys
    model.update()
    assert [td[k].__cindex__() for k in keys] == list(range(len(keys)))
    assert intattr(model, "NumVars") == len(keys)


@pytest.mark.parametrize(
    "sets, name, names",
    [
        ((2,), "x", ["x[0]", "x[1]"]),
        (([(1, 5)],), "x", ["x[1,5]"]),
        ((3,), ["a", "b", "a"], ["a[0]", "a[1]", "a[2]"]),
        ((3,), ["a", "b", "c"], ["a", "b", "c"]),
        ((1,), ["p"], ["p[0]"]),
        ((2,), None, ["", ""]),
        ((2,), {1: "q"}, ["", "q"]),
    ],
)
def test_addvars_names(model, sets, name, names):
    model.addVars(*sets, name=name)
    model.update()
    assert [strelem(model, "VarName", j) for j in range(len(names))] == names


def test_addvars_values(model):
    td = model.addVars(3, lb={0: -1.0, 2: -3}, ub=[1, 2, 3], obj=2.0, vtype=["B", "I", "C"])
    model.update()
    assert dbllist(model, "LB", [0, 1, 2]) == [-1.0, 0.0, -3.0]
    assert dbllist(model, "UB", [0, 1, 2]) == [1.0, 2.0, 3.0]
    assert dbllist(model, "Obj", [0, 1, 2]) == [2.0] * 3
    assert charlist(model, "VType", [0, 1, 2]) == "BIC"
    assert dbllist(model, "UB", [0])[0] == 1.0 and len(td) == 3
    model.addVars(2, vtype="I")
    model.update()
    assert charlist(model, "VType", [3, 4]) == "II"
    assert dbllist(model, "UB", [3])[0] >= 1e100


@pytest.mark.parametrize(
    "kwargs, exc",
    [
        ({"vtype": "INTEGER"}, ValueError),
        ({"vtype": [1, 2]}, TypeError),
        ({"lb": ["a", "b"]}, TypeError),
        ({"name": [5, 6]}, TypeError),
    ],
)
def test_addvars_bad_values_add_nothing(model, kwargs, exc):
    with pytest.raises(exc):
        model.addVars(2, **kwargs)
    model.update()
    assert intattr(model, "NumVars") == 0
    assert model._internal_vars == []


def test_addvars_unknown_keyword(model):
    with pytest.raises(TypeError) as ei:
        model.addVars(2, lbound=1)
    assert str(ei.value) == "addVars() got unexpected keyword argument(s) ['lbound']"
    with pytest.raises(TypeError, match=r"\['column'\]"):
        model.addVars(2, column=None)


def test_addvars_non_ascii_name(model):
    with pytest.raises(OverflowError) as ei:
        model.addVars(2, name="é")
    assert ei.value.args == (("Cannot convert ", "é[0]", "to ASCII characters"),)
    model.update()
    assert intattr(model, "NumVars") == 0


def test_addvars_duplicate_keys_registers_all(model):
    with pytest.raises(KeyError) as ei:
        model.addVars([1, 1, 2])
    assert ei.value.args == ("Duplicate keys in Model.addVars()",)
    assert len(model._internal_vars) == 3
    model.update()
    assert intattr(model, "NumVars") == 3


def test_addvars_deeply_nested_values(model):
    deep = 2.5
    for _ in range(20000):
        deep = [(deep,)]
    td = model.addVars(1, lb=deep)
    model.update()
    assert dbllist(model, "LB", [td[0].__cindex__()]) == [2.5]


@pytest.mark.parametrize(
    "sets",
    [
        # three texts of 300 characters: 2.7e7 combinations, found at once
        ["".join(chr(33 + (7 * i) % 90) for i in range(300))] * 3,
        [2, [1, 1]],
        [[(1, 2), 3, (1, 2)], [4]],
        [[(1,), 1], 2],  # a one-tuple is spliced to the same key part as its member
    ],
)
def test_addvars_duplicate_key_parts_refused_before_the_product(model, sets):
    with pytest.raises(KeyError) as ei:
        model.addVars(*sets)
    assert ei.value.args == ("Duplicate keys in Model.addVars()",)
    model.update()
    assert intattr(model, "NumVars") == 0 and model._internal_vars == []


def test_addvars_product_without_repeated_parts(model):
    # an empty set makes no keys, whatever the others repeat
    assert len(model.addVars([1, 1], [])) == 0
    assert len(model.addVars([1, 1], 0)) == 0
    # unhashable or generator sets, and parts that only collide once spliced
    td = model.addVars((i for i in "ab"), 2)
    assert list(td.keys()) == [("a", 0), ("a", 1), ("b", 0), ("b", 1)]
    with pytest.raises(KeyError):
        model.addVars([(1, 2), 1], [3, (2, 3)])
    assert len(model._internal_vars) == 8
    with pytest.raises(TypeError):
        model.addVars([[1], [1]], 2)


def test_addvars_empty_and_missing_sets(model):
    td = model.addVars([])
    assert type(td) is _core.tupledict and len(td) == 0
    with pytest.raises(IndexError):
        model.addVars()
    with pytest.raises(TypeError):
        model.addVars(2.5)


def test_addvars_update_mode_1(model):
    set_updatemode(model, 1)
    model.addVar()
    td = model.addVars(3)
    assert [v.__cindex__() for v in td.values()] == [1, 2, 3]


def test_addvars_freed_model():
    from ruzadeze import _model

    m = _model.Model()
    m.dispose()
    with pytest.raises(ZoltraError) as ei:
        m.addVars(2)
    assert err(ei) == (ZoltraError, 0, "Model has already been freed")
