"""Element registry, update, removal, reset, copy, write and parameter info."""

import ctypes as C
import gc
import pathlib
import random
from math import inf

import pytest

from support import solverlib as sl
from support.model import code_and_message as err
from ruzadeze import _core
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model

_capsule_pointer = C.pythonapi.PyCapsule_GetPointer
_capsule_pointer.restype = C.c_void_p
_capsule_pointer.argtypes = [C.py_object, C.c_char_p]
_new_capsule = C.pythonapi.PyCapsule_New
_new_capsule.restype = C.py_object
_new_capsule.argtypes = [C.c_void_p, C.c_char_p, C.c_void_p]


def pointer(m):
    return _capsule_pointer(m._cmodel, None)


def lib_count(m, attr):
    rc, v = sl.get_int(pointer(m), attr)
    assert rc == 0
    return v


def lib_name(m, attr, i):
    out = C.c_char_p()
    assert sl.lib.ZTRgetstrattrelement(pointer(m), attr.encode(), i, C.byref(out)) == 0
    return out.value.decode()


class LogModel(Model):
    def message(self, msg):
        self.__dict__.setdefault("_lines", []).append(msg)


@pytest.fixture(params=[0, 1], ids=["mode0", "mode1"])
def model(request):
    m = LogModel()
    m.params.UpdateMode = request.param
    yield m
    m.dispose()


def check_in_step(m, names):
    """After an update: handles numbered by position and in step with the
    solver's own element names."""
    for getter, attr, count, nameattr, live in (
            (m.getVars, "_colno", "NumVars", "VarName", "_livevars"),
            (m.getConstrs, "_rowno", "NumConstrs", "ConstrName", "_liveconstrs")):
        hs = getter()
        assert len(hs) == lib_count(m, count) == getattr(m, live)
        for k, h in enumerate(hs):
            assert getattr(h, attr) == k
            assert h._cmodel is m._cmodel
            # a range's slack column gets its handle from update, unnamed here
            expected = names.get(id(h))
            if expected is None:
                assert attr == "_colno" and lib_name(m, nameattr, k).startswith("RgSlack")
            else:
                assert lib_name(m, nameattr, k) == expected


# ---- update and removal in every order ---------------------------------------------


@pytest.mark.parametrize("seed", range(6))
def test_random_adds_removes_and_updates_stay_in_step(model, seed):
    rnd = random.Random(seed)
    m = model
    names, removed, serial = {}, [], 0
    held = []  # every named handle stays alive, so that no id is reused

    def named(h, text):
        names[id(h)] = text
        held.append(h)

    for step in range(120):
        op = rnd.random()
        live_vars = [v for v in m._internal_vars if v._colno >= 0]
        if op < 0.35:
            serial += 1
            v = m.addVar(name=f"v{serial}")
            named(v, f"v{serial}")
        elif op < 0.55 and live_vars:
            serial += 1
            x = rnd.choice(live_vars)
            c = m.addConstr(x <= serial, name=f"c{serial}")
            named(c, f"c{serial}")
        elif op < 0.65 and live_vars:
            # ranges through the public adder and the internal builder, with
            # bounds that do and do not bring a slack column
            serial += 1
            x = rnd.choice(live_vars)
            lo, hi = rnd.choice([(0.0, 5.0), (-inf, inf), (-inf, 5.0), (0.0, inf)])
            if rnd.random() < 0.5:
                c = m.addRange(x, lo, hi, name=f"c{serial}")
            else:
                c = m._addConstr(x + 0, "<", max(lo, -1e25), min(hi, 1e25), f"c{serial}")
            named(c, f"c{serial}")
        elif op < 0.8:
            pool = m._internal_vars + m._constrs
            if pool:
                h = rnd.choice(pool)
                if h.__cindex__() == -1:
                    with pytest.raises(ZoltraError) as e:
                        m.remove(h)
                    assert e.value.errno == -1
                else:
                    m.remove(h)
                    if h.__cindex__() <= -3:
                        removed.append(h)
        else:
            m.update()
            check_in_step(m, names)
            assert len(m._internal_vars) == lib_count(m, "NumVars")
            assert len(m._constrs) == lib_count(m, "NumConstrs")
            for h in removed:
                assert h.__cindex__() == -2 and h._cmodel is None
            removed.clear()
    m.update()
    check_in_step(m, names)


def test_update_example_and_registry_invariants():
    m = Model()
    m.params.UpdateMode = 0
    a, b = m.addVar(name="a"), m.addVar(name="b")
    m.update()
    c = m.addVar(name="c")
    assert c._colno == -1
    m.remove(a)
    assert a._colno == -3 and m._delvars is True
    assert m.getVars() == [a, b]
    m.update()
    assert (a._colno, a._cmodel, b._colno, c._colno) == (-2, None, 0, 1)
    assert m._internal_vars == [b, c] and m._livevars == 2 and m._delvars is False
    assert (m._newranges, m._updatemode) == (0, -1)
    rec = m._object_finalizer
    m.update()
    assert m._object_finalizer is not rec and not rec.alive
    assert m._object_finalizer.peek()[2][0] is m._internal_vars
    m.dispose()


def test_update_mode1_predicted_removed_before_update():
    m = Model()
    m.params.UpdateMode = 1
    xs = [m.addVar(name=f"x{i}") for i in range(3)]
    assert [x._colno for x in xs] == [0, 1, 2]
    assert m.getVars() == []
    m.remove(xs[2])
    assert xs[2]._colno == -5 and m._delvars
    m.update()
    assert m.getVars() == xs[:2]
    assert xs[2]._colno == -2 and lib_count(m, "NumVars") == 2
    m.dispose()


def library_model(env_model, nsos):
    env = C.c_void_p(sl.lib.ZTRgetenv(pointer(env_model)))
    p = sl.new_model(env)
    for j in range(3):
        assert sl.lib.ZTRaddvar(p, 0, None, None, 0.0, 0.0, 1.0, b"C", f"x{j}".encode()) == 0
    for _ in range(nsos):
        assert sl.lib.ZTRaddsos(p, 1, 2, sl.ints([1]), sl.ints([0, 2]), sl.ints([0, 1]),
                                sl.dbls([1.0, 2.0])) == 0
    assert sl.lib.ZTRupdatemodel(p) == 0
    return Model(cmodel=_new_capsule(p, None, None))


def test_sos_marked_middle_is_deleted():
    host = Model()
    m = library_model(host, 3)
    s = m.getSOSs()
    assert [h._sosno for h in s] == [0, 1, 2]
    m.remove(s[1])
    assert s[1]._sosno == -4
    assert m.getSOSs() == [s[0], s[2]]
    m.update()
    assert [h._sosno for h in m._sos] == [0, 1] and m._sos == [s[0], s[2]]
    assert (s[1]._sosno, s[1]._cmodel) == (-2, None)
    assert lib_count(m, "NumSOS") == 2
    # A removed handle inside a list being rebuilt is dropped quietly.
    s[0]._sosno = -2
    m.update()
    assert m._sos == [s[2]] and s[2]._sosno == 0
    assert lib_count(m, "NumSOS") == 2
    m.dispose()
    host.dispose()


def test_adopted_update_before_setup():
    host = Model()
    m = library_model(host, 0)
    m.update()
    assert m._internal_vars is None
    assert m._object_finalizer.peek()[2] == (None,) * 6
    m.dispose()
    host.dispose()


def test_range_slacks_numbered_after_new_columns():
    m = Model()
    m.params.UpdateMode = 1
    x = m.addVar(name="x")
    m.addRange(x, 0.0, 1.0, name="r")
    assert m._newranges == 1
    y = m.addVar(name="y")
    m.update()
    vs = m.getVars()
    assert vs[:2] == [x, y] and len(vs) == 3 == lib_count(m, "NumVars")
    assert [v._colno for v in vs] == [0, 1, 2]
    m.dispose()


# ---- failures inside update ----------------------------------------------------------


def test_failed_delete_keeps_handles_in_step_and_records_current():
    m = Model()
    m.params.UpdateMode = 1
    a, b, c = (m.addVar(name=n) for n in "abc")
    r0 = m.addConstr(a <= 1, name="r0")
    r1 = m.addConstr(b <= 1, name="r1")
    m.update()
    m.addRange(c, 0.0, 2.0, name="rng")
    m.remove(a)
    m.remove(r0)
    r1._rowno = -3 - 50  # a marker the solver refuses
    with pytest.raises(ZoltraError):
        m.update()
    # The variables' rebuild stands, the range slack was appended once.
    assert (a._colno, b._colno, c._colno) == (-2, 0, 1)
    assert m._newranges == 0
    newvar = m.addVar(name="late")
    assert m._object_finalizer.peek()[2][0] is m._internal_vars
    r1._rowno = -3 - 1
    m.update()
    assert len(m.getVars()) == lib_count(m, "NumVars") == 4
    assert m.getConstrs() == [] or all(h._rowno >= 0 for h in m.getConstrs())
    assert lib_count(m, "NumConstrs") == len(m.getConstrs())
    m.dispose()
    assert newvar._cmodel is None and newvar._colno == -1


def test_interrupted_setup_is_undone():
    host = Model()
    e = _core.Env()
    m0 = library_model(host, 1)
    cm = m0._cmodel
    m0._finalizer.detach()
    m0._object_finalizer.detach()
    m = Model(cmodel=cm, env=e)
    threshold = gc.get_threshold()
    e._async_in_progress = True
    with pytest.raises(ZoltraError) as ex:
        m.getVars()
    assert ex.value.message == "Invalid operation: optimization is in progress"
    assert gc.get_threshold() == threshold
    assert all(getattr(m, n) is None for n in ("_internal_vars", "_constrs", "_sos"))
    e._async_in_progress = False
    assert [v._colno for v in m.getVars()] == [0, 1, 2]
    assert [s._sosno for s in m.getSOSs()] == [0]
    m.dispose()
    e.dispose()
    host.dispose()


def test_setup_keeps_threshold_and_nosetup():
    m = Model()
    threshold = gc.get_threshold()
    m._internal_vars = None
    m._setup()
    assert gc.get_threshold() == threshold and m._internal_vars == []
    m._internal_vars = None
    m._nosetup = True
    with pytest.raises(RuntimeError) as e:
        m._setup()
    assert str(e.value) == "Attempted an operation requiring object handles"
    m._nosetup = False
    m._internal_vars = []
    m.dispose()


def test_update_while_busy():
    e = _core.Env()
    m = Model(env=e)
    x = m.addVar()
    e._async_in_progress = True
    with pytest.raises(ZoltraError) as ex:
        m.update()
    assert err(ex)[1] == "Invalid operation: optimization is in progress"
    m.remove(x) if x._colno >= 0 else None
    e._async_in_progress = False
    m.dispose()
    e.dispose()


# ---- remove ------------------------------------------------------------------------


def test_remove_containers(model):
    m = model
    xs = [m.addVar() for _ in range(4)]
    m.update()
    assert m.remove([]) is None and m.remove(()) is None and m.remove({}) is None
    m.remove([(xs[0],), {"k": xs[1]}])
    m.remove(m.getVars()[2])
    m.remove(xs[2])  # twice: nothing more
    assert [x._colno for x in xs] == [-3, -4, -5, 3]
    mv = m.addMVar(2) if hasattr(m, "addMVar") else None
    if mv is not None:
        m.update()
        m.remove({"arr": mv})
        assert all(v._colno <= -3 for v in mv._vararr.flat)


@pytest.mark.parametrize("items", [lambda xs: set(xs), lambda xs: (x for x in xs), lambda xs: 5,
                                   lambda xs: __import__("numpy").array(xs, dtype=object)])
def test_remove_refuses_other_iterables(model, items):
    xs = [model.addVar()]
    model.update()
    with pytest.raises(ZoltraError) as e:
        model.remove(items(xs))
    assert err(e) == (-1, "Item to be removed not a Var, Constr, SOS, QConstr, NLConstr, or GenConstr")


def test_remove_errors():
    m = Model()
    m.params.UpdateMode = 0
    other = Model()
    y = other.addVar()
    other.update()
    with pytest.raises(ZoltraError) as e:
        m.remove(y)
    assert err(e) == (-1, "Item to be removed is not in model")
    x = m.addVar()
    with pytest.raises(ZoltraError) as e:
        m.remove(x)
    assert err(e) == (-1, "Tried to remove a variable that does not exist")
    m.update()
    c = m.addConstr(x <= 1)
    with pytest.raises(ZoltraError) as e:
        m.remove(c)
    assert err(e) == (-1, "Tried to remove a constraint that does not exist")
    m.update()
    m.remove(x)
    m.update()
    with pytest.raises(ZoltraError) as e:
        m.remove(x)  # removed: -2 and no model
    assert err(e) == (-1, "Item to be removed is not in model")
    other.dispose()
    with pytest.raises(ZoltraError) as e:
        other.remove(y)
    assert err(e) == (-1, "Tried to remove a variable that does not exist")
    m.dispose()


@pytest.mark.parametrize("cls, attr, text", [
    ("SOS", "_sosno", "Tried to remove an SOS that does not exist"),
    ("QConstr", "_qconstrno", "Tried to remove a quadratic constraint that does not exist"),
    ("NLConstr", "_nlconstrno", "Tried to remove a nonlinear constraint that does not exist"),
    ("GenConstr", "_genconstrno", "Tried to remove a general constraint that does not exist"),
])
def test_remove_kinds(cls, attr, text):
    m = Model()
    h = getattr(_core, cls)(m._cmodel, -1)
    with pytest.raises(ZoltraError) as e:
        m.remove(h)
    assert err(e) == (-1, text)
    setattr(h, attr, 2)
    m.remove(h)
    assert getattr(h, attr) == -5 and not m._delvars and not m._delconstrs
    h._cmodel = None
    m.dispose()


# ---- lookups and queries -------------------------------------------------------------


def test_getters_and_name_lookup():
    m = Model()
    xs = [m.addVar(name=f"x{i}") for i in range(5)]
    c = m.addConstr(xs[0] <= 1, name="cap")
    m.update()
    assert m.getVarByName("x4") is m.getVars()[4] is xs[4]
    assert m.getVarByName(b"x4") is xs[4]
    assert m.getVarByName("nobody") is None
    assert m.getConstrByName("cap") is c and m.getConstrByName("nope") is None
    with pytest.raises(ValueError):
        m.getVarByName(b"x4\0junk")
    with pytest.raises(AttributeError):
        m.getVarByName(None)
    assert m._getVar(1) is xs[1] and m._getConstr(0) is c
    with pytest.raises(IndexError):
        m._getVar(9)
    other = Model()
    assert m._owns(xs[0]) is True and other._owns(xs[0]) is False
    assert (m.getSOSs(), m.getQConstrs(), m.getGenConstrs(), m.getNLConstrs()) == ([], [], [], [])
    other.dispose()
    m.dispose()
    assert m._owns(xs[0]) is True  # both detached: None == None


def test_getjsonsolution():
    m = Model()
    x = m.addVar(obj=1.0)
    with pytest.raises(ZoltraError):
        m.getJSONSolution()
    if hasattr(m, "optimize"):
        m.optimize()
        text = m.getJSONSolution()
        assert isinstance(text, str) and text
    m.dispose()
    with pytest.raises(ZoltraError):
        m.getJSONSolution()


# ---- reset, copy, write, parameter info ----------------------------------------------


@pytest.mark.parametrize("clearall, line", [
    (0, "Discarded solution information"),
    (1, "Discarded solution information including additional information"),
    (True, "Discarded solution information including additional information"),
])
def test_reset(clearall, line):
    m = LogModel()
    m.reset(clearall)
    assert m._lines == [line]
    m.dispose()


def test_reset_bad_clearall_logs_first():
    m = LogModel()
    with pytest.raises(TypeError):
        m.reset("x")
    with pytest.raises(OverflowError):
        m.reset(2 ** 40)
    assert len(m._lines) == 2
    m.dispose()
    with pytest.raises(ZoltraError):
        m.reset()


def lib_bounds(m):
    rc, ub = sl.get_dbl_list(pointer(m), "UB", range(lib_count(m, "NumVars")))
    assert rc == 0
    return [inf if u >= 1e100 else u for u in ub]


def test_copy_is_independent_and_keeps_pending_removals_out():
    e = _core.Env()
    m = Model(env=e)
    xs = [m.addVar(name=f"x{i}") for i in range(3)]
    m.update()
    m.remove(xs[1])
    cp = m.copy()
    assert cp._uenv is e and cp._internal_vars is None
    # The copy is the model as of its last update: the removal is the
    # source's own pending change.
    assert [lib_name(cp, "VarName", k) for k in range(lib_count(cp, "NumVars"))] == ["x0", "x1", "x2"]
    assert not any(cp._owns(v) for v in xs) and len(cp.getVars()) == 3
    assert xs[1].__cindex__() <= -3 and m._delvars
    m.update()
    assert lib_count(m, "NumVars") == 2 and lib_count(cp, "NumVars") == 3
    m.dispose()
    assert len(cp.getVars()) == 3
    cp2 = cp.copy(_core.Env())
    cp.dispose()
    assert lib_count(cp2, "NumVars") == 3
    cp2._uenv.dispose()
    cp2.dispose()
    e.dispose()


@pytest.mark.parametrize("mode", [0, 1], ids=["mode0", "mode1"])
@pytest.mark.parametrize("removal", [False, True], ids=["alone", "beside-a-removal"])
def test_copy_neither_takes_nor_makes_pending_changes(mode, removal):
    """Whatever is pending (a bound, a new variable, a removal), the copy is
    the model as of its last update and the source is left as it was."""
    m = Model()
    m.params.UpdateMode = mode
    x = m.addVar(ub=5, name="x")
    w = m.addVar(name="w")
    m.update()
    x.UB = 7
    y = m.addVar(name="y")
    if removal:
        m.remove(w)
    before = (y.__cindex__(), w.__cindex__(), m._delvars)
    cp = m.copy()
    assert lib_bounds(cp) == [5, inf]
    assert [lib_name(cp, "VarName", k) for k in range(2)] == ["x", "w"]
    # Nothing of the source was updated or numbered.
    assert (y.__cindex__(), w.__cindex__(), m._delvars) == before
    assert lib_bounds(m) == [5, inf]
    m.update()
    assert lib_bounds(m) == ([7, inf] if removal else [7, inf, inf])
    assert lib_bounds(cp) == [5, inf]
    cp.dispose()
    m.dispose()


def test_copy_errors():
    m = Model()
    closed = _core.Env()
    closed.dispose()
    with pytest.raises(ZoltraError) as e:
        m.copy(closed)
    assert err(e) == (-1, "Environment is in invalid or closed state")
    with pytest.raises(AttributeError):
        m.copy(object())
    m.dispose()
    with pytest.raises(ZoltraError):
        m.copy()


def test_copy_of_adopted_has_no_env():
    host = Model()
    m = library_model(host, 0)
    cp = m.copy()
    assert cp._uenv is None
    cp.dispose()
    m.dispose()
    host.dispose()


def build(m, mip):
    x = m.addVar(name="x", vtype="I" if mip else "C")
    y = m.addVar(name="y")
    m.addConstr(x + 2 * y <= 4.5, name="c0")
    m.addConstr(x - y >= -1, name="c1")
    m.setObjective(x + y, -1)
    return x, y


@pytest.mark.parametrize("mip", [False, True], ids=["lp", "mip"])
@pytest.mark.parametrize("kind", [str, bytes, pathlib.Path])
def test_write_then_read_round_trips(tmp_path, mip, kind):
    m = Model()
    build(m, mip)
    m.params.UpdateMode = 0
    m.update()
    z = m.addVar(ub=3.0, obj=1.0, name="z")
    assert z._colno == -1
    path = tmp_path / "model.lp"
    m.write(kind(str(path)) if kind is not bytes else str(path).encode())
    assert z._colno == 2  # a model file updates first
    env = C.c_void_p(sl.lib.ZTRgetenv(pointer(m)))
    out = C.c_void_p()
    assert sl.lib.ZTRreadmodel(env, str(path).encode(), C.byref(out)) == 0
    back = Model(cmodel=_new_capsule(out, None, None))
    assert (back.NumVars, back.NumConstrs, back.IsMIP) == (3, 2, int(mip))
    if hasattr(m, "optimize"):
        m.optimize()
        back.optimize()
        assert back.ObjVal == pytest.approx(m.ObjVal)
    back.dispose()
    m.dispose()


def test_write_other_files_do_not_update(tmp_path):
    m = Model()
    m.params.UpdateMode = 0
    x = m.addVar(name="x")
    m.write(str(tmp_path / "settings.prm"))
    assert x._colno == -1
    m.dispose()
    with pytest.raises(ZoltraError) as e:
        m.write(str(tmp_path / "again.lp"))
    assert err(e) == (0, "Model has already been freed")
    with pytest.raises(TypeError):
        Model().write(5)


def test_getparaminfo():
    m = LogModel()
    info = m.getParamInfo("UpdateMode")
    assert len(info) == 6 and info[0] == "UpdateMode"
    assert m.getParamInfo("*Mode*") is None
    assert m._lines[-1].startswith("Matching parameters:[")
    assert m.getParamInfo("NoSuchParam") is None
    assert m._lines[-1] == "No parameters matching 'NoSuchParam' found"
    m.dispose()
