"""Constraint arrays (linear, quadratic, general, nonlinear): construction,
indexing, the one-line text form, the index array, whole-array attributes,
and arrays that outlive their model."""

import ctypes as C
import gc

import numpy as np
import pytest

from support import solverlib
from support.capi import capsule_pointer
from ruzadeze import _core, _ndexpr
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model
from ruzadeze._ztr import ZTR

MConstr, MQConstr, MGenConstr, MNLConstr = (_ndexpr.MConstr, _ndexpr.MQConstr, _ndexpr.MGenConstr,
                                            _ndexpr.MNLConstr)
NOT_IN_MODEL = ZTR.Error.NOT_IN_MODEL

lib = solverlib.lib
lib.ZTRaddgenconstrMax.restype = C.c_int
lib.ZTRaddgenconstrMax.argtypes = [C.c_void_p, C.c_char_p, C.c_int, C.c_int, C.POINTER(C.c_int), C.c_double]
lib.ZTRaddnlconstr.restype = C.c_int
lib.ZTRaddnlconstr.argtypes = [C.c_void_p, C.c_int, C.POINTER(C.c_int), C.POINTER(C.c_double),
                               C.POINTER(C.c_int), C.c_char, C.c_double, C.c_char_p]


def quiet_model():
    m = Model()
    m.params.OutputFlag = 0
    return m


@pytest.fixture
def lp():
    """max x + 2y + z s.t. four rows in a 2 x 2 array, solved."""
    m = quiet_model()
    x = [m.addVar(ub=4.0, obj=-c, name=f"x{i}") for i, c in enumerate((1.0, 2.0, 1.0))]
    rows = [
        m.addLConstr(x[0] + x[1], "<", 3.0, name="r0"),
        m.addLConstr(x[1] + x[2], "<", 2.0, name="r1"),
        m.addLConstr(x[0] + x[2], ">", 0.5, name="r2"),
        m.addLConstr(x[0] - x[1] + x[2], "<", 6.0, name="r3"),
    ]
    m.optimize()
    yield m, x, rows
    m.dispose()


def test_solved_lp_reads_in_one_array(lp):
    from scipy.optimize import linprog

    m, x, rows = lp
    mc = MConstr(np.array(rows, dtype=object).reshape(2, 2))
    A = np.array([[1, 1, 0], [0, 1, 1], [1, 0, 1], [1, -1, 1]], dtype=float)
    A_ub = A * np.array([[1], [1], [-1], [1]])
    b_ub = np.array([3.0, 2.0, -0.5, 6.0])
    ref = linprog([-1.0, -2.0, -1.0], A_ub=A_ub, b_ub=b_ub, bounds=[(0, 4)] * 3, method="highs")
    xs = np.array([v.X for v in x])
    np.testing.assert_allclose(xs, ref.x, atol=1e-9)

    rhs = mc.RHS
    assert rhs.dtype == np.float64 and rhs.shape == (2, 2)
    np.testing.assert_array_equal(rhs, [[3.0, 2.0], [0.5, 6.0]])
    np.testing.assert_allclose(mc.Slack.ravel(), [3.0, 2.0, 0.5, 6.0] - A @ xs, atol=1e-9)
    pis = mc.getAttr("Pi").ravel() * np.array([1, 1, -1, 1])
    np.testing.assert_allclose(pis, ref.ineqlin.marginals, atol=1e-9)
    names = mc.ConstrName
    assert names.dtype == object and names.tolist() == [["r0", "r1"], ["r2", "r3"]]
    assert mc.Sense.dtype == np.dtype("U1") and mc.Sense.tolist() == [["<", "<"], [">", "<"]]


def test_write_rhs_and_names(lp):
    m, _, rows = lp
    mc = MConstr.fromlist(rows)
    mc.RHS = np.array([1.0, 2.0, 3.0, 4.0])
    mc.setAttr("ConstrName", ["a", "b", "c", "d"])
    mc[1:3].ConstrName = "mid"
    m.update()
    np.testing.assert_array_equal(mc.RHS, [1.0, 2.0, 3.0, 4.0])
    assert mc.ConstrName.tolist() == ["a", "mid", "mid", "d"]
    mc.RHS = 7
    m.update()
    np.testing.assert_array_equal(mc.RHS, [7.0] * 4)


# ---- values of every form -----------------------------------------------------------------

def _gen3():
    yield from (1.0, 2.0, 3.0)


@pytest.mark.parametrize("shape, value, expect", [
    ((2, 2), 5, [5.0] * 4),
    ((2, 2), np.array([[2.5]]), [2.5] * 4),
    ((2, 2), np.array([[1, 2], [3, 4]]), [1, 2, 3, 4]),
    ((2, 2), [9.0], [9.0] * 4),
    ((2, 2), (x for x in [8.0]), [8.0] * 4),
    ((2, 2), {6.0}, [6.0] * 4),
    ((4,), (1, 2, 3, 4), [1, 2, 3, 4]),
    ((3,), _gen3(), [1, 2, 3]),
    ((2, 2), [1, 2, 3, 4], "Shape mismatch"),
    ((4,), [1, 2], "Shape mismatch"),
    ((4,), [], "Shape mismatch"),
    ((4,), np.zeros((4, 1)), "Shape mismatch"),
    ((4,), None, "Use scalar or ndarray to set attribute"),
    ((4,), 1j, "Use scalar or ndarray to set attribute"),
])
def test_set_value_forms(lp, shape, value, expect):
    m, _, rows = lp
    cells = np.array(rows[:int(np.prod(shape))], dtype=object).reshape(shape)
    mc = MConstr(cells)
    before = mc.RHS
    if isinstance(expect, str):
        with pytest.raises(AttributeError) as e:
            mc.RHS = value
        assert str(e.value) == expect
        m.update()
        np.testing.assert_array_equal(mc.RHS, before)
    else:
        mc.RHS = value
        m.update()
        np.testing.assert_array_equal(mc.RHS.ravel(), np.array(expect, dtype=float))


def test_string_attribute_from_text_and_from_one_element_array(lp):
    m, _, rows = lp
    mc = MConstr.fromlist(rows[:2])
    mc.ConstrName = "same"
    m.update()
    assert mc.ConstrName.tolist() == ["same", "same"]
    with pytest.raises(ValueError):
        mc.ConstrName = np.array(["abc"])


def test_set_checks_come_before_the_write(lp):
    m, _, rows = lp
    mc = MConstr.fromlist(rows[:2])
    with pytest.raises(AttributeError) as e:
        mc.Slack = "x"
    assert str(e.value) == "Attribute 'Slack' cannot be set"
    with pytest.raises(AttributeError) as e:
        mc.NoSuchThing = 1
    assert str(e.value) == "'ruzadeze.MConstr' object has no attribute 'NoSuchThing'"
    with pytest.raises(AttributeError) as e:
        mc.shape = 3
    assert str(e.value) == "'ruzadeze.MConstr' object has no attribute 'shape'"
    assert mc.shape == (2,)


# ---- routing, listing, fields ----------------------------------------------------------------

def test_routing_and_dir(lp):
    _, _, rows = lp
    mc = MConstr.fromlist(rows)
    np.testing.assert_array_equal(mc.RHS, mc.getAttr("RHS"))
    with pytest.raises(AttributeError) as e:
        mc._nothing
    assert str(e.value) == "'ruzadeze.MConstr' object has no attribute '_nothing'"
    mc._mine = 42
    assert mc._mine == 42 and mc.__dict__["_mine"] == 42
    mc._typename = "changed"  # straight into the instance dict
    assert mc.__dict__["_typename"] == "changed"
    with pytest.raises(IndexError):
        setattr(mc, "", 1)
    names = dir(mc)
    assert names == sorted(set(names))
    assert {"RHS", "Pi", "ConstrName", "getAttr", "_mine", "_constrarr"} <= set(names)
    assert "X" not in names and "QCRHS" not in names


# ---- construction and indexing -------------------------------------------------------------

@pytest.mark.parametrize("cls, handle, field, typeenum, count", [
    (MConstr, _core.Constr, "_constrarr", 2, "_numrows"),
    (MQConstr, _core.QConstr, "_qconstrarr", 4, "_numqconstrs"),
    (MGenConstr, _core.GenConstr, "_constrarr", 5, None),
    (MNLConstr, _core.NLConstr, "_constrarr", 6, None),
])
def test_shape_members_and_indexing(cls, handle, field, typeenum, count):
    cells = np.array([handle(None, i) for i in range(6)], dtype=object).reshape(2, 3)
    arr = cls(cells)
    assert getattr(arr, field) is cells and arr._cmodel is None
    assert (arr.shape, arr.size, arr.ndim) == ((2, 3), 6, 2)
    assert arr._typename == cls.__name__ and arr._typeenum == typeenum
    one = arr[1, 2]
    assert type(one) is cls and one.shape == () and one.item() is cells[1, 2]
    assert one.tolist() is cells[1, 2]
    idx = one._idxarr()
    assert idx.dtype == np.int32 and idx.shape == () and int(idx) == 5
    sl = arr[:, 1:]
    assert getattr(sl, field)[0, 0] is cells[0, 1]
    np.testing.assert_array_equal(sl._idxarr(), [[1, 2], [4, 5]])
    rows = list(arr)
    assert len(rows) == 2 and all(type(r) is cls and r.shape == (3,) for r in rows)
    assert list(one) == []
    assert arr.tolist() == cells.tolist()
    with pytest.raises(ValueError):
        arr.item()
    with pytest.raises(IndexError):
        arr[2]
    if count:
        assert getattr(arr, count)() is None
    assert repr(arr) == f"<{cls.__name__} (2, 3)>"


@pytest.mark.parametrize("cls, handle, head", [
    (MConstr, _core.Constr, "MConstr.fromlist expects a list of Constrs, '"),
    (MQConstr, _core.QConstr, "MQConstr.fromlist expects a list of QConstrs, '"),
    (MGenConstr, _core.GenConstr, "MGenConstr.fromlist expects a list of GenConstrs, '"),
    (MNLConstr, _core.NLConstr, "MNLConstr.fromlist expects a list of NLConstrs, '"),
])
def test_fromlist(cls, handle, head):
    h = [handle(None, 0), handle(None, 1)]
    arr = cls.fromlist([h, h])
    assert arr.shape == (2, 2) and arr.tolist()[1][0] is h[0]
    src = np.array(h, dtype=object)
    assert getattr(cls.fromlist(src), "_qconstrarr" if cls is MQConstr else "_constrarr") is not src
    assert cls.fromlist([]).shape == (0,)

    class Sub(cls):
        pass

    sub = Sub.fromlist(h)
    assert type(sub) is Sub and type(sub[0]) is cls
    for bad, text in [(None, "None"), (2.5, "2.5"), (_core.Var(None, 3), format(_core.Var(None, 3)))]:
        with pytest.raises(ValueError) as e:
            cls.fromlist([h[0], bad])
        assert str(e.value) == head + text + "' is not valid input"


def test_empty_array():
    arr = MConstr.fromlist([])
    assert arr._cmodel is None and arr.size == 0 and arr.tolist() == []
    assert arr._idxarr().dtype == np.int32 and arr._idxarr().shape == (0,)
    assert arr._numrows() is None and repr(arr) == "<MConstr (0,)>"
    got = arr.getAttr("Anything")
    assert got.dtype == np.float64 and got.shape == (0,)
    arr.RHS = 3  # nothing to write
    assert arr.prefetchAttr("RHS") is None
    assert "getAttr" in dir(arr)


# ---- the text form ---------------------------------------------------------------------------

def test_repr_markers_follow_update_and_removal():
    with quiet_model() as m:
        m.params.UpdateMode = 0
        x = m.addVar()
        m.update()
        rows = [m.addLConstr(x, "<", float(i)) for i in range(3)]
        mc = MConstr.fromlist(rows)
        assert repr(mc) == "<MConstr (3,) *awaiting model update*>"
        m.update()
        assert repr(mc) == "<MConstr (3,)>"
        m.remove(rows[1])
        assert repr(mc) == "<MConstr (3,) (some removed)>"
        extra = m.addLConstr(x, "<", 9.0)
        both = MConstr.fromlist([rows[0], rows[1], extra])
        assert repr(both) == "<MConstr (3,) *awaiting model update* (some removed)>"
        m.update()
        assert repr(mc) == "<MConstr (3,) (some removed)>"
        # The first handle decides the model: a removed one leaves none.
        assert MConstr.fromlist([rows[1], rows[0]])._cmodel is None


def test_repr_predicted_index_awaits_update():
    with quiet_model() as m:
        m.params.UpdateMode = 1
        x = m.addVar()
        m.update()
        c = m.addLConstr(x, "<", 1.0)
        mc = MConstr.fromlist([c])
        assert mc._idxarr().tolist() == [0] and mc._numrows() == 0
        assert repr(mc) == "<MConstr (1,) *awaiting model update*>"
        m.update()
        assert mc._numrows() == 1 and repr(mc) == "<MConstr (1,)>"


# ---- quadratic, general and nonlinear arrays --------------------------------------------------

def test_quadratic_array_attributes():
    with quiet_model() as m:
        x = m.addVar(name="x")
        y = m.addVar(name="y")
        qs = [m.addQConstr(x * x + y * y <= 4.0, name="q0"), m.addQConstr(x * y >= -1.0, name="q1")]
        arr = MQConstr.fromlist(qs)
        assert repr(arr) == "<MQConstr (2,) *awaiting model update*>"
        m.update()
        assert arr._numqconstrs() == 2 and repr(arr) == "<MQConstr (2,)>"
        np.testing.assert_array_equal(arr.QCRHS, [4.0, -1.0])
        assert arr.QCName.tolist() == ["q0", "q1"] and arr.QCSense.tolist() == ["<", ">"]
        arr.QCRHS = [5.0, -2.0]
        arr.QCName = "qq"
        m.update()
        np.testing.assert_array_equal(arr.QCRHS, [5.0, -2.0])
        assert arr.QCName.tolist() == ["qq", "qq"]
        assert "QCRHS" in dir(arr) and "RHS" not in dir(arr)


def _add_general_and_nonlinear(m):
    """Two max constraints and two nonlinear constraints, added straight in
    the library, with handles made the way the registry makes them."""
    x = [m.addVar(name=f"x{i}") for i in range(3)]
    m.update()
    p = capsule_pointer(m._cmodel)
    for k in range(2):
        vars_ = (C.c_int * 2)(1, 2)
        assert lib.ZTRaddgenconstrMax(p, f"g{k}".encode(), 0, 2, vars_, -1e100) == 0
        opcode = (C.c_int * 1)(ZTR.OPCODE_VARIABLE)
        data = (C.c_double * 1)(1.0)
        parent = (C.c_int * 1)(-1)
        assert lib.ZTRaddnlconstr(p, 1, opcode, data, parent, b"<", 3.0, f"n{k}".encode()) == 0
    gens = [_core.GenConstr(m._cmodel, -1) for i in range(2)]
    nls = [_core.NLConstr(m._cmodel, -1) for i in range(2)]
    m._genconstrs.extend(gens)
    m._nlconstrs.extend(nls)
    m.update()
    return MGenConstr.fromlist(gens), MNLConstr.fromlist(nls)


def test_general_and_nonlinear_arrays_read_and_write_names():
    with quiet_model() as m:
        g, n = _add_general_and_nonlinear(m)
        assert g.GenConstrName.tolist() == ["g0", "g1"]
        assert n.NLConstrName.tolist() == ["n0", "n1"]
        g.GenConstrName = ["a", "b"]
        n.setAttr("NLConstrName", np.array(["c", "d"], dtype=object))
        m.update()
        assert g.getAttr("GenConstrName").tolist() == ["a", "b"]
        assert n.getAttr("NLConstrName").tolist() == ["c", "d"]
        assert g.GenConstrType.dtype == np.int32
        assert "GenConstrName" in dir(g) and "NLConstrName" in dir(n)
        assert not hasattr(MGenConstr, "prefetchAttr") and not hasattr(MNLConstr, "prefetchAttr")
        # prefetchAttr is a solver attribute name on these arrays.
        with pytest.raises(AttributeError) as e:
            g.prefetchAttr
        assert str(e.value) == "'ruzadeze.MGenConstr' object has no attribute 'prefetchAttr'"


@pytest.mark.parametrize("cls, handle, attr, get_head, set_head", [
    (MConstr, _core.Constr, "X", "Constr", "Constr"),
    (MQConstr, _core.QConstr, "RHS", "MQConstr", "MQConstr"),
    (MGenConstr, _core.GenConstr, "RHS", "GenConstr", "MGenConstr"),
    (MNLConstr, _core.NLConstr, "RHS", "NLConstr", "MNLConstr"),
])
def test_wrong_kind_message_heads(cls, handle, attr, get_head, set_head):
    with quiet_model() as m:
        m.addVar()
        m.update()
        arr = cls.fromlist([handle(m._cmodel, 0)])
        with pytest.raises(AttributeError) as e:
            arr.getAttr(attr)
        assert str(e.value) == f"'ruzadeze.{get_head}' object has no attribute '{attr}'"
        with pytest.raises(AttributeError) as e:
            arr.setAttr(attr, 1.0)
        assert str(e.value) == f"'ruzadeze.{set_head}' object has no attribute '{attr}'"


@pytest.mark.parametrize("cls, handle, what, attr", [
    (MGenConstr, _core.GenConstr, "GenConstr", "GenConstrName"),
    (MNLConstr, _core.NLConstr, "NLConstr", "NLConstrName"),
])
def test_general_variant_refusals(cls, handle, what, attr):
    with quiet_model() as m:
        _add_general_and_nonlinear(m)
        pending, removed, fine = handle(m._cmodel, -1), handle(m._cmodel, -2), handle(m._cmodel, 0)
        both = cls.fromlist([fine, pending, removed])
        only_removed = cls.fromlist([fine, removed])
        assert repr(both) == f"<{cls.__name__} (3,) *awaiting model update* (some removed)>"
        for arr, text in [(both, f"{what} has not yet been added to the model"),
                          (only_removed, f"{what} was removed from the model")]:
            for call in (lambda: arr.getAttr(attr), lambda: arr.setAttr(attr, "z")):
                with pytest.raises(ZoltraError) as e:
                    call()
                assert (e.value.errno, e.value.message) == (NOT_IN_MODEL, text)
        # The value and the settable flag are judged first.
        with pytest.raises(AttributeError, match="^Shape mismatch$"):
            both.setAttr(attr, ["a", "b"])
        if cls is MGenConstr:
            with pytest.raises(AttributeError, match="^Attribute 'GenConstrType' cannot be set$"):
                cls.fromlist([fine, removed]).setAttr("GenConstrType", 1)


def test_nonlinear_kind_is_read_from_the_object():
    arr = MNLConstr.fromlist([_core.NLConstr(None, 0)])
    assert MNLConstr._attrtype == 6 and arr._typeenum == 6
    arr._attrtype = 5
    assert arr._typeenum == 5


# ---- arrays that outlive their model -----------------------------------------------------------

def _freed_by_dispose(holder):
    holder.pop().dispose()


def _freed_by_collection(holder):
    holder.pop()
    gc.collect()


@pytest.mark.parametrize("free", [_freed_by_dispose, _freed_by_collection])
@pytest.mark.parametrize("kind", ["linear", "quadratic", "general", "nonlinear"])
def test_array_refuses_a_freed_model(free, kind):
    m = quiet_model()
    x = m.addVar()
    if kind == "linear":
        arr, attr = MConstr.fromlist([m.addLConstr(x, "<", 1.0)]), "RHS"
    elif kind == "quadratic":
        arr, attr = MQConstr.fromlist([m.addQConstr(x * x <= 1.0)]), "QCRHS"
    else:
        g, n = _add_general_and_nonlinear(m)
        arr, attr = (g, "GenConstrName") if kind == "general" else (n, "NLConstrName")
    m.update()
    holder = [m]
    del m
    free(holder)
    assert arr._cmodel is not None  # the stale capsule stays
    if kind in ("linear", "quadratic"):
        counter = "_numrows" if kind == "linear" else "_numqconstrs"
        assert getattr(arr, counter)() is None
    calls = [lambda: arr.getAttr(attr), lambda: arr.setAttr(attr, 1.0)]
    if kind in ("linear", "quadratic"):
        calls.append(lambda: arr.prefetchAttr(attr))
    for call in calls:
        with pytest.raises(ZoltraError) as e:
            call()
        assert (e.value.errno, e.value.message) == (0, "Model has already been freed")
    assert attr in dir(arr)  # the catalogue answers without a model
    # Detached handles carry -1, but no update will number them: no marker.
    assert repr(arr) == f"<{type(arr).__name__} (1,)>" or arr.size == 2


def test_linear_variant_hands_negative_indices_to_the_library():
    with quiet_model() as m:
        m.params.UpdateMode = 0
        x = m.addVar()
        m.update()
        done = m.addLConstr(x, "<", 1.0)
        m.update()
        pending = m.addLConstr(x, "<", 2.0)
        arr = MConstr.fromlist([done, pending])
        assert arr._idxarr().tolist() == [0, -1]
        with pytest.raises(ZoltraError) as e:
            arr.RHS
        # The library's own refusal, not an array-side text.
        assert e.value.errno != 0 and "not yet been added" not in e.value.message
        with pytest.raises(AttributeError):
            arr.RHS = 3.0
        m.update()
        np.testing.assert_array_equal(arr.RHS, [1.0, 2.0])


# ---- arrays whose first element was removed ------------------------------------------------

def _linear_rows(m):
    x = m.addMVar(3)
    return m.addConstr(x >= 1.0), "RHS", "Constr", 0


def _quadratic_rows(m):
    x = m.addMVar(3)
    return MQConstr.fromlist([m.addQConstr(x[i].item() * x[i].item() <= 1.0) for i in range(3)]), "QCRHS", \
        "QConstr", 0


def _general_rows(m):
    g, _ = _add_general_and_nonlinear(m)
    return g, "GenConstrName", "GenConstr", NOT_IN_MODEL


def _nonlinear_rows(m):
    _, n = _add_general_and_nonlinear(m)
    return n, "NLConstrName", "NLConstr", NOT_IN_MODEL


@pytest.mark.parametrize("make", [_linear_rows, _quadratic_rows, _general_rows, _nonlinear_rows])
def test_array_led_by_a_removed_element_refuses(make):
    # The array takes its model from its first cell: with that cell removed it
    # has none, and a write used to return as if done, a read to fail in NumPy.
    with quiet_model() as m:
        arr, attr, typename, code = make(m)
        m.update()
        before = arr[1:].getAttr(attr).tolist()
        m.remove(arr[0].item())
        m.update()
        whole, gone = arr[0:], arr[0]
        assert whole._cmodel is None and gone._cmodel is None
        value = "z" if attr.endswith("Name") else 5.0
        for call in (lambda: whole.setAttr(attr, value), lambda: setattr(whole, attr, value),
                     lambda: gone.setAttr(attr, value), lambda: whole.getAttr(attr), lambda: getattr(gone, attr)):
            with pytest.raises(ZoltraError) as e:
                call()
            assert (e.value.errno, e.value.message) == (code, f"{typename} was removed from the model")
        m.update()
        assert arr[1:].getAttr(attr).tolist() == before  # nothing was written
        # An array without cells still has nothing to read or write.
        assert arr[:0].getAttr(attr).shape == (0,) and arr[:0].setAttr(attr, value) is None


def test_array_with_a_removed_element_behind_a_live_one_refuses():
    with quiet_model() as m:
        x = m.addMVar(3)
        c = m.addConstr(x >= 1.0)
        m.update()
        m.remove(c[1].item())
        m.update()
        with pytest.raises(AttributeError):   # the library refuses the negative index
            c.setAttr("RHS", 5.0)
        m.update()
        assert c[0].RHS.item() == 1.0 and c[2].RHS.item() == 1.0


@pytest.mark.parametrize("make, text", [(_linear_rows, "Constraint not in model"),
                                        (_quadratic_rows, "Constraint not in model"),
                                        (_general_rows, "General constraint not in model"),
                                        (_nonlinear_rows, "Constraint not in model")])
def test_array_mixing_two_models_refuses(make, text):
    # Each index would name the first model's element of the same number.
    with quiet_model() as m, quiet_model() as other:
        mine, attr, _, _ = make(m)
        theirs, _, _, _ = make(other)
        m.update()
        other.update()
        before = (mine.getAttr(attr).tolist(), theirs.getAttr(attr).tolist())
        cls = type(mine)
        mixed = cls.fromlist([mine[0].item(), theirs[1].item()])
        value = "z" if attr.endswith("Name") else 5.0
        for call in (lambda: mixed.setAttr(attr, value), lambda: mixed.getAttr(attr)):
            with pytest.raises(ZoltraError) as e:
                call()
            assert (e.value.errno, e.value.message) == (NOT_IN_MODEL, text)
        m.update()
        other.update()
        assert (mine.getAttr(attr).tolist(), theirs.getAttr(attr).tolist()) == before
