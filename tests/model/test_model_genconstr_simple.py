"""SOS constraints and the max, min, abs, and, or and norm general
constraints: adders, the folding of numbers, operand rules, and the getters
that read each kind back."""

import math
import warnings

import pytest

from support.model import code_and_message as err
from ruzadeze._core import GenConstr, SOS, tupledict
from ruzadeze._exception import ZoltraError
from ruzadeze._ndexpr import MVar
from ruzadeze._ztr import ZTR

INF = ZTR.INFINITY


@pytest.fixture
def xyz(md):
    v = [md.addVar(name=n) for n in "xyz"]
    md.update()
    return v


def names(md, handles):
    md.update()
    return md.getAttr("GenConstrName", list(handles))


# ---- SOS -----------------------------------------------------------------------


@pytest.mark.parametrize("wts, sent", [
    (None, [1.0, 2.0, 3.0]),
    ([3, 1, 2], [3.0, 1.0, 2.0]),
    ((0.5, 1.5, 2.5), [0.5, 1.5, 2.5]),
])
def test_sos_roundtrip(md, xyz, wts, sent):
    s = md.addSOS(2, xyz, wts)
    assert type(s) is SOS and s.__cindex__() == -1
    assert md._sos[-1] is s
    md.update()
    t, vs, ws = md.getSOS(s)
    assert (t, ws) == (2, sent)
    assert all(a is b for a, b in zip(vs, xyz))
    assert [type(w) for w in ws] == [float] * 3


class IntText(str):
    """Text that also has an integer conversion."""

    def __int__(self):
        return 1


class Index:
    def __index__(self):
        return 2


@pytest.mark.parametrize("value, outcome", [
    (True, 1),
    (1.9, 1),  # truncated toward zero
    (2.0, 2),
    (Index(), 2),
    (IntText("1"), (TypeError, "an integer is required")),
    (b"1", (TypeError, "an integer is required")),
    (bytearray(b"1"), (TypeError, "an integer is required")),
    (None, (TypeError, "an integer is required")),
    (object(), (TypeError, "an integer is required")),
    (2**31, (OverflowError, "value too large to convert to int")),
    (-(2**31) - 1, (OverflowError, "value too large to convert to int")),
    (2**64, (OverflowError, "value too large to convert to int")),
    (-(2**64), (OverflowError, "value too large to convert to int")),
    (2.0**40, (OverflowError, "value too large to convert to int")),
])
def test_sos_type_converts_as_a_32_bit_integer(md, xyz, value, outcome):
    if isinstance(outcome, tuple):
        with pytest.raises(outcome[0]) as e:
            md.addSOS(value, xyz)
        assert str(e.value) == outcome[1]
        md.update()
        assert md.NumSOS == 0
    else:
        md.addSOS(value, xyz)
        md.update()
        assert md.getSOS(md.getSOSs()[0])[0] == outcome


def test_sos_checks_in_order(md, xyz):
    x, y, z = xyz
    # The length test comes before any member is looked at.
    with pytest.raises(ZoltraError) as e:
        md.addSOS(1, ["no", "vars"], [1])
    assert err(e) == (0, "Length of weight list differs from length of variable list")
    with pytest.raises(TypeError):
        md.addSOS(1, 5)
    with pytest.raises(TypeError) as e:
        md.addSOS("1", [x, y])
    assert str(e.value) == "an integer is required"
    with pytest.raises(OverflowError) as e:
        md.addSOS(2**31, [x, y])
    assert str(e.value) == "value too large to convert to int"
    with pytest.raises(TypeError) as e:
        md.addSOS(1, [x, "y"])
    assert str(e.value) == "y is not a variable"
    with pytest.raises(TypeError):
        md.addSOS(1, [x, y], [1, "2"])  # text is not a weight
    assert md._sos == []


def test_sos_member_forms_and_refusals(md, xyz, foreign_and_pending):
    x, y, z = xyz
    for bad in foreign_and_pending:
        with pytest.raises(ZoltraError) as e:
            md.addSOS(1, [x, bad])
        assert err(e) == (ZTR.ERROR_NOT_IN_MODEL, "Variable not in model")
    s = md.addSOS(1.9, [MVar.fromlist([x]), y])  # a float type truncates
    md.update()
    assert md.getSOS(s)[0] == 1 and md.getSOS(s)[1] == [x, y]
    with pytest.raises(ZoltraError) as e:
        md.addSOS(7, [x, y])  # the library judges the type
    assert e.value.errno != 0
    assert len(md._sos) == 1


def test_getsos_refuses(md, xyz):
    s = md.addSOS(1, xyz[:2])
    with pytest.raises(ZoltraError) as e:
        md.getSOS(s)  # not numbered yet
    assert err(e) == (ZTR.ERROR_NOT_IN_MODEL, "SOS not in model")
    with pytest.raises(TypeError):
        md.getSOS(xyz[0])


# ---- Max and min ------------------------------------------------------------------


@pytest.mark.parametrize("method, items, constant, n, sent", [
    ("Max", ["x", 3, "y", 7.5], None, 2, 7.5),
    ("Min", ["x", 3, "y", 7.5], None, 2, 3.0),
    ("Max", [1, 4, 2], None, 0, 4.0),
    ("Max", [], None, 0, -INF),
    ("Min", [], None, 0, INF),
    ("Max", ["x", 2], 5, 1, 5.0),
    ("Min", ["x", 2], 5, 1, 2.0),
    ("Max", ["x", float("nan"), 1], None, 1, 1.0),
    ("Max", ["x", "2.5", True], None, 1, 2.5),   # numeric text and truth values are numbers
    ("Min", ["x", "2.5", True], None, 1, 1.0),
])
def test_maxmin_folding(md, xyz, method, items, constant, n, sent):
    x, y, z = xyz
    vs = [{"x": x, "y": y}.get(i, i) if isinstance(i, str) and i in "xy" else i for i in items]
    g = getattr(md, "addGenConstr" + method)(z, vs, constant)
    assert type(g) is GenConstr and md._genconstrs[-1] is g and g.__cindex__() == -1
    md.update()
    res, got, c = getattr(md, "getGenConstr" + method)(g)
    assert res is z and len(got) == n and c == sent
    assert all(a is b for a, b in zip(got, [v for v in vs if v is x or v is y]))


def test_maxmin_nan_constant_is_kept_and_refused_by_library(md, xyz):
    x, y, z = xyz
    with pytest.raises(ZoltraError):
        md.addGenConstrMax(z, [x, 5], float("nan"))
    assert md._genconstrs == []


def test_maxmin_check_order(md, xyz, foreign_and_pending):
    x, y, z = xyz
    pending = foreign_and_pending[1]
    # The result variable is tested before every other argument.
    with pytest.raises(ZoltraError) as e:
        md.addGenConstrMax(pending, ["junk"], "junk")
    assert err(e) == (ZTR.ERROR_NOT_IN_MODEL, "Variable not in model")
    with pytest.raises(TypeError):
        md.addGenConstrMax(z, [x], "2.5")   # text is no constant
    with pytest.raises(ZoltraError) as e:
        md.addGenConstrMin(z, [x, None])
    assert err(e) == (ZTR.ERROR_INVALID_ARGUMENT, "Invalid data in vars array")
    with pytest.raises(TypeError):
        md.addGenConstrMax(z, iter([x]))    # no length
    with pytest.raises(AttributeError):
        md.addGenConstrMax(z, [x], name=5)
    assert md._genconstrs == []


def test_tupledict_is_deprecated(md, xyz):
    x, y, z = xyz
    td = tupledict({(1,): y, (0,): x})
    for method in ("Max", "Min", "And", "Or", "Norm"):
        args = (z, td) + ((2,) if method == "Norm" else ())
        with pytest.warns(DeprecationWarning) as w:
            g = getattr(md, "addGenConstr" + method)(*args)
        assert [str(i.message) for i in w] == [f"Passing a tupledict to addGenConstr{method} is deprecated"]
        md.update()
        assert getattr(md, "getGenConstr" + method)(g)[1] == [y, x]   # the dict's order
    # A refusing element still ends the call after the warning.
    with pytest.warns(DeprecationWarning), pytest.raises(ZoltraError):
        md.addGenConstrAnd(z, tupledict({1: x, 2: "bad"}))


class LongLength(list):
    """A list whose length query reports fewer items than it yields."""

    def __len__(self):
        return 1


def test_iteration_beyond_length_is_refused(md, xyz):
    x, y, z = xyz
    with pytest.raises(ValueError):
        md.addGenConstrAnd(z, LongLength([x, y, x]))
    assert md._genconstrs == []


# ---- Abs, and, or, norm ---------------------------------------------------------------


def test_abs_and_or_roundtrip(md, xyz):
    x, y, z = xyz
    a = md.addGenConstrAbs(z, MVar.fromlist([x]), name="a")
    b = md.addGenConstrAnd(z, (x, y), name=b"b")
    o = md.addGenConstrOr(z, [MVar.fromlist([y]), x], name=None)
    md.update()
    assert md.getGenConstrAbs(a) == (z, x) and type(md.getGenConstrAbs(a)) is tuple
    assert md.getGenConstrAnd(b) == (z, [x, y])
    assert md.getGenConstrOr(o) == (z, [y, x])
    assert names(md, [a, b, o]) == ["a", "b", ""]


@pytest.mark.parametrize("method", ["And", "Or", "Norm"])
@pytest.mark.parametrize("bad", [1.0, True, "2.5"])
def test_numbers_refused_without_folding(md, xyz, method, bad):
    x, y, z = xyz
    args = (z, [x, bad]) + ((2,) if method == "Norm" else ())
    with pytest.raises(ZoltraError) as e:
        getattr(md, "addGenConstr" + method)(*args)
    assert err(e) == (ZTR.ERROR_INVALID_ARGUMENT, "Invalid data in vars array")


@pytest.mark.parametrize("which, back", [(0, 0.0), (1, 1.0), (2, 2.0), (INF, math.inf), (1e101, math.inf)])
def test_norm_which(md, xyz, which, back):
    x, y, z = xyz
    g = md.addGenConstrNorm(z, [x, y], which)
    md.update()
    res, vs, w = md.getGenConstrNorm(g)
    assert res is z and vs == [x, y] and w == back and type(w) is float


def test_norm_mvar_and_refusals(md, xyz):
    x, y, z = xyz
    g = md.addGenConstrNorm(z, MVar.fromlist([y, x]), 1)
    md.update()
    assert md.getGenConstrNorm(g)[1] == [y, x]
    for bad in (MVar.fromlist([[x, y]]), MVar.fromlist([x]).reshape(())):
        with pytest.raises(TypeError) as e:
            md.addGenConstrNorm(z, bad, 2)
        assert str(e.value) == "Applicable only to 1-dim MVar"
    with pytest.raises(TypeError):
        md.addGenConstrNorm(z, [x], "2")     # only after vars were accepted
    with pytest.raises(ZoltraError) as e:
        md.addGenConstrNorm(z, [x], 3)       # the library judges `which`
    assert e.value.errno != 0 and e.value.message
    assert len(md._genconstrs) == 1


def test_mvar_element_of_several_variables(md, xyz):
    x, y, z = xyz
    with pytest.raises(ValueError):
        md.addGenConstrAnd(z, [MVar.fromlist([x, y])])


def test_names_reach_the_library(md, xyz):
    x, y, z = xyz
    gs = [md.addGenConstrAbs(z, x, name=n) for n in ("", None, "é", b"raw")]
    assert names(md, gs) == ["", "", "é", "raw"]
    with pytest.raises(ValueError) as e:
        md.addGenConstrAbs(z, x, name="a\0b")
    assert str(e.value) == "embedded null byte"


# ---- Getters -------------------------------------------------------------------------


def test_getters_refuse_pending_foreign_and_wrong_kind(md, xyz):
    x, y, z = xyz
    g = md.addGenConstrAnd(z, [x, y])
    with pytest.raises(ZoltraError) as e:
        md.getGenConstrAnd(g)
    assert err(e) == (ZTR.ERROR_NOT_IN_MODEL, "General constraint not in model")
    md.update()
    with pytest.raises(ZoltraError) as e:
        md.getGenConstrMax(g)           # the library refuses another kind
    assert e.value.errno != 0
    with pytest.raises(TypeError) as e:
        md.getGenConstrOr(x)
    assert str(e.value).endswith(" is not a general constraint")


def test_empty_operand_list(md, xyz):
    x, y, z = xyz
    g = md.addGenConstrOr(z, [])
    md.update()
    assert md.getGenConstrOr(g) == (z, [])


def test_getters_take_one_element_array(md, xyz):
    from ruzadeze._ndexpr import MGenConstr
    import numpy as np
    x, y, z = xyz
    g = md.addGenConstrMax(z, [x, y], 1)
    md.update()
    arr = np.empty((1,), dtype=object)
    arr[0] = g
    one = MGenConstr(arr)
    assert md.getGenConstrMax(one) == (z, [x, y], 1.0)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        e = md.addGenConstrExp(x, y)
        md.update()
        arr[0] = e
        assert md.getGenConstrExp(MGenConstr(arr)) == (x, y)


def test_failures_leave_the_registry_alone(md, xyz):
    x, y, z = xyz
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(DeprecationWarning):
            md.addGenConstrMax(z, tupledict({1: x}))
    assert md._genconstrs == []
    md.update()
    assert md.NumGenConstrs == 0


def test_removed_result_variable_is_not_read_as_another(md, xyz):
    # The library keeps the constraint once its result variable is removed
    # and refuses to read it; the getter must not hand back the last variable.
    x, y, z = xyz
    g = md.addGenConstrAbs(z, x)
    h = md.addGenConstrMax(z, [x, y])
    md.update()
    md.remove(z)
    md.update()
    for getter, handle in ((md.getGenConstrAbs, g), (md.getGenConstrMax, h)):
        with pytest.raises(ZoltraError, match="uses a variable that was removed"):
            getter(handle)
