"""The model's attribute front door: getAttr, setAttr, prefetchAttr and the
index list of all elements of one kind."""

import ctypes
import pytest

from support import solverlib
from support.capi import TO_OBJECT, capi_function, capsule_pointer
from ruzadeze import _basics
from ruzadeze._core import tupledict
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model
from ruzadeze._ztr import ZTR

INF = float("inf")


@pytest.fixture
def xy(md):
    x = md.addVar(lb=0.0, ub=4.0, name="x")
    y = md.addVar(lb=1.0, ub=3.0, name="y")
    md.update()
    return x, y


@pytest.fixture
def other():
    m = Model()
    z = m.addVar(name="z")
    m.update()
    yield m, z
    m.dispose()


class Opaque:
    """Neither a number, text nor iterable."""

    def __format__(self, fmt):
        return "opaque"


def freed_error(e):
    return (e.value.errno, e.value.message) == (0, "Model has already been freed")


# ---- reading ----

def test_model_attributes(md, xy):
    assert md.getAttr("NumVars") == 2
    assert md.NumVars == 2
    assert md.numvars == 2              # the catalogue ignores case
    assert md.getAttr("ModelName") == ""
    assert type(md.getAttr("ObjCon")) is float


def test_fresh_model_counts(md):
    assert md.getAttr("NumVars") == 0
    assert md.getAttr("LB") == []


def test_all_elements_in_column_order(md, xy):
    md.params.updatemode = 0
    md.addVar(lb=7.0)                    # not numbered yet: not in the list
    assert md.getAttr("LB") == [0.0, 1.0]
    assert md.getAttr("UB") == [4.0, 3.0]
    assert md.getAttr("VarName") == ["x", "y"]


def test_infinite_bound_reads_as_inf(md):
    md.addVar(lb=-ZTR.INFINITY, ub=ZTR.INFINITY)
    md.update()
    assert md.getAttr("LB") == [-INF]
    assert md.getAttr("UB") == [INF]


def test_list_dict_and_iterables(md, xy):
    x, y = xy
    assert md.getAttr("LB", [y, x]) == [1.0, 0.0]
    assert md.getAttr("LB", (x,)) == [0.0]
    td = md.getAttr("UB", {"a": x, "b": y})
    assert type(td) is tupledict and list(td.items()) == [("a", 4.0), ("b", 3.0)]
    td = md.getAttr("UB", tupledict({(1, 2): y}))
    assert dict(td) == {(1, 2): 3.0}
    assert md.getAttr("LB", {"a": x}.values()) == [0.0]
    assert md.getAttr("LB", []) == []
    assert md.getAttr("LB", {}) == {} and type(md.getAttr("LB", {})) is tupledict


def test_one_shot_iterator_gives_its_items(md, xy):
    x, y = xy
    assert md.getAttr("UB", (v for v in (x, y))) == [4.0, 3.0]
    assert md.getAttr("UB", iter([y])) == [3.0]


def test_solution_values(md, xy):
    x, y = xy
    md.setObjective(x + y, ZTR.MAXIMIZE)
    md.update()
    assert solverlib.lib.ZTRoptimize(ctypes.c_void_p(capsule_pointer(md._cmodel))) == 0
    assert md.ObjVal == pytest.approx(7.0)
    assert md.getAttr("X") == pytest.approx([4.0, 3.0])
    assert md.getAttr("X", [y]) == pytest.approx([3.0])


def test_unknown_name(md, xy):
    with pytest.raises(AttributeError) as e:
        md.getAttr("NoSuchThing")
    assert str(e.value) == "'ruzadeze.Model' object has no attribute 'NoSuchThing'"


@pytest.mark.parametrize("name, objs", [("RHS", "x"), ("ObjVal", "x"), ("RHS", "dict")])
def test_kind_mismatch_raises_first_objects_error(md, xy, name, objs):
    x, y = xy
    arg = {"k": x} if objs == "dict" else [x, y]
    with pytest.raises(AttributeError) as e:
        md.getAttr(name, arg)
    assert str(e.value) == f"'ruzadeze.Var' object has no attribute '{name}'"


def test_kind_check_comes_before_ownership(md, xy, other):
    _, z = other
    with pytest.raises(AttributeError):
        md.getAttr("RHS", [z])


def test_foreign_element(md, xy, other):
    _, z = other
    for arg in ([xy[0], z], {"z": z}):
        with pytest.raises(ZoltraError) as e:
            md.getAttr("LB", arg)
        assert (e.value.errno, e.value.message) == (ZTR.ERROR_NOT_IN_MODEL, "Var not in model")


def test_pending_and_removed_elements_raise_their_own_error(md, xy):
    x, y = xy
    md.params.updatemode = 0
    z = md.addVar()
    with pytest.raises(ZoltraError) as e:
        md.getAttr("LB", [x, z])
    assert (e.value.errno, e.value.message) == (0, "Var has not yet been added to the model")
    with pytest.raises(ZoltraError) as e:
        md.setAttr("LB", [z], [1.0])
    assert (e.value.errno, e.value.message) == (0, "Var has not yet been added to the model")
    md.remove(y)
    with pytest.raises(ZoltraError) as e:
        md.getAttr("LB", [y])
    assert (e.value.errno, e.value.message) == (0, "Var was removed from the model")
    with pytest.raises(ZoltraError) as e:
        md.setAttr("UB", {"y": y}, 1.0)
    assert e.value.message == "Var was removed from the model"


def test_unrecognized_objs(md, xy):
    with pytest.raises(ZoltraError) as e:
        md.getAttr("LB", 5)
    assert (e.value.errno, e.value.message) == (-1, "Unrecognized argument to getAttr")
    with pytest.raises(AttributeError):
        md.getAttr("LB", "xy")              # text is iterable: its characters are no elements


@pytest.mark.parametrize("call", [
    lambda m: m.getAttr("NumVars"),
    lambda m: m.getAttr("LB", []),
    lambda m: m.setAttr("ModelName", "a"),
    lambda m: m.prefetchAttr("LB"),
    lambda m: m.NumVars,
])
def test_freed_model(call):
    m = Model()
    m.dispose()
    with pytest.raises(ZoltraError) as e:
        call(m)
    assert freed_error(e)


def test_prefetch(md, xy):
    assert md.prefetchAttr("LB") is None
    assert md.prefetchAttr("ObjCon") is None
    with pytest.raises(AttributeError):
        md.prefetchAttr("NoSuchThing")


# ---- index list of all elements ----

def test_index_list_with_registry(md, xy):
    assert md._attribute_index_list(1) == [0, 1]
    assert md._attribute_index_list(2) == []
    for bad in (0, 7, "1"):
        with pytest.raises(RuntimeError) as e:
            md._attribute_index_list(bad)
        assert str(e.value) == f"Internal error attrsize={bad!r}"


def test_index_list_before_registry(md, xy):
    # A model adopted from a raw solver model has no registry until needed:
    # all elements are then listed by position from the solver's counts.
    wrap = capi_function(_basics, "_wrapptr", TO_OBJECT)
    raw = ctypes.c_void_p()
    src = ctypes.c_void_p(capsule_pointer(md._cmodel))
    assert solverlib.lib.ZTRcopymodeltoenv(src, None, ctypes.byref(raw)) == 0
    adopted = Model(cmodel=wrap(raw.value))
    try:
        assert adopted._internal_vars is None
        assert adopted._attribute_index_list(1) == [0, 1]
        assert adopted.getAttr("UB") == [4.0, 3.0]
        adopted.setAttr("UB", [9, 8])
        adopted.update()
        assert adopted.getAttr("UB") == [9.0, 8.0]
        with pytest.raises(RuntimeError) as e:
            adopted._attribute_index_list(9)
        assert str(e.value) == "Internal error attrsize=9"
        assert adopted._internal_vars is None
    finally:
        adopted.dispose()


# ---- writing ----

def test_set_model_attributes(md, xy):
    md.setAttr("ModelSense", -1)
    md.ModelName = "plant"
    md.update()
    assert (md.ModelSense, md.ModelName) == (-1, "plant")
    with pytest.raises(AttributeError) as e:
        md.setAttr("ModelSense", 1.5)
    assert str(e.value) == "Attribute 'ModelSense' takes integer value"
    with pytest.raises(AttributeError) as e:
        md.ModelName = 3
    assert str(e.value) == "Attribute 'ModelName' takes string value"


def test_read_only_refused_before_value(md, xy):
    with pytest.raises(AttributeError) as e:
        md.setAttr("NumVars", object())
    assert str(e.value) == "Attribute 'NumVars' cannot be set"
    with pytest.raises(AttributeError) as e:
        md.setAttr("X", [x for x in xy], object())
    assert str(e.value) == "Attribute 'X' cannot be set"


def test_set_all_elements(md, xy):
    md.setAttr("LB", 0)
    md.update()
    assert md.getAttr("LB") == [0.0, 0.0]
    md.setAttr("UB", (v for v in (5, INF)))
    md.setAttr("VarName", "same")               # text is one value, not characters
    md.update()
    assert md.getAttr("UB") == [5.0, INF]
    assert md.getAttr("VarName") == ["same", "same"]
    md.setAttr("VType", "I")
    md.setAttr("VType", xy[1:], ["B"])
    md.update()
    assert md.getAttr("VType") == ["I", "B"]
    with pytest.raises(ValueError) as e:
        md.setAttr("LB", [1.0])
    assert str(e.value) == "Input argument has incorrect length"
    with pytest.raises(ValueError) as e:
        md.setAttr("LB", None)
    assert str(e.value) == "Unhandled attribute value None"


def test_set_objects_and_values(md, xy):
    x, y = xy
    md.setAttr("LB", [x, y], [1, 2])
    md.update()
    assert md.getAttr("LB") == [1.0, 2.0]
    md.setAttr("LB", [x, y], 3)
    md.setAttr("UB", x, 4.5)                    # one element, not in a list
    md.update()
    assert md.getAttr("LB") == [3.0, 3.0]
    assert md.getAttr("UB", [x]) == [4.5]
    with pytest.raises(AttributeError) as e:
        md.setAttr("LB", [x, y], [1])
    assert str(e.value) == "Attribute 'LB' inconsistent lengths of both arguments"
    with pytest.raises(ValueError) as e:
        md.setAttr("LB", [x, y], Opaque())
    assert str(e.value) == "Unhandled attribute value opaque"


def test_set_dict_values_follow_keys(md, xy):
    x, y = xy
    md.setAttr("LB", {"a": x, "b": y}, {"b": 2, "a": 1})
    md.update()
    assert md.getAttr("LB") == [1.0, 2.0]
    md.setAttr("UB", {0: x, 1: y}, [5, 6])      # a list is subscripted with the keys
    md.update()
    assert md.getAttr("UB") == [5.0, 6.0]
    with pytest.raises(TypeError):
        md.setAttr("LB", {"a": x, "b": y}, [1, 2])
    with pytest.raises(AttributeError) as e:
        md.setAttr("LB", {"a": x}, Opaque())
    assert str(e.value) == "Attribute 'LB' argument types do not match"


@pytest.mark.parametrize("values", [{0: 5.0, 1: 6.0}, {10: 5.0, 20: 6.0}, tupledict({0: 5.0, 1: 6.0})])
def test_set_mapping_of_values_needs_mapping_of_elements(md, xy, values):
    # A mapping's keys are no values: a list of elements with a dict of
    # values is refused, and nothing is written.
    x, y = xy
    with pytest.raises(AttributeError) as e:
        md.setAttr("UB", [x, y], values)
    assert str(e.value) == "Attribute 'UB' argument types do not match: a dict of values needs a dict of elements"
    md.update()
    assert md.getAttr("UB", [x, y]) == [4.0, 3.0]


def test_set_elements_from_a_generator(md, xy):
    x, y = xy
    md.setAttr("UB", (v for v in (x, y)), [7.0, 8.0])
    md.update()
    assert md.getAttr("UB", [x, y]) == [7.0, 8.0]


@pytest.mark.parametrize("call, kind, text", [
    (lambda m, X: m.getAttr("UB", X), ZoltraError,
     "Unrecognized argument to getAttr: an MVar reads its attributes with its own getAttr"),
    (lambda m, X: m.setAttr("UB", X, [1, 2, 3, 4]), AttributeError,
     "Attribute 'UB' argument types do not match: an MVar sets its attributes with its own setAttr"),
    (lambda m, X: m.getAttr("UB", [0, 1]), AttributeError,
     "Attribute 'UB' is read and written for elements of a model (Var, Constr, ...), not for int objects such as 0"),
    (lambda m, X: m.setAttr("UB", [0, 1], [1, 2]), AttributeError,
     "Attribute 'UB' is read and written for elements of a model (Var, Constr, ...), not for int objects such as 0"),
    (lambda m, X: m.setAttr("VarName", [X.tolist()[0][0]], [5]), AttributeError,
     "Attribute 'VarName' takes string value"),
])
def test_list_arguments_refused_with_what_they_are(md, call, kind, text):
    X = md.addMVar((2, 2))
    md.update()
    with pytest.raises(kind) as e:
        call(md, X)
    assert str(e.value) == text or getattr(e.value, "message", None) == text


def test_set_checks_before_writing(md, xy, other):
    x, y = xy
    _, z = other
    with pytest.raises(AttributeError) as e:
        md.setAttr("RHS", [x, y], [1, 2])
    assert str(e.value) == "'ruzadeze.Var' object has no attribute 'RHS'"
    with pytest.raises(ZoltraError) as e:
        md.setAttr("LB", [x, z], [1, 2])
    assert (e.value.errno, e.value.message) == (ZTR.ERROR_NOT_IN_MODEL, "Var not in model")
    with pytest.raises(AttributeError) as e:
        md.setAttr("ModelName", [x], ["a"])         # model attribute with objects
    assert str(e.value) == "'ruzadeze.Var' object has no attribute 'ModelName'"
    with pytest.raises(TypeError):
        md.setAttr("LB", {x, y}, 1)                 # not subscriptable by position
    md.update()
    assert md.getAttr("LB") == [0.0, 1.0]


def test_set_value_conversion_error(md, xy):
    x, _ = xy
    with pytest.raises(Exception):
        md.setAttr("LB", [x], ["low"])
