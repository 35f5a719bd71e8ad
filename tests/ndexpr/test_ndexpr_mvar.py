"""MVar: construction, representation, indexing and views, attributes of
whole arrays, sums, operators that need no expression class, and stacking of
variable arrays."""

import ctypes
import os

import numpy as np
import pytest

import ruzadeze
from ruzadeze import _basics, _core, _exception, _ndexpr
from ruzadeze._ztr import ZTR

MVar = _ndexpr.MVar
Var = _core.Var
ZoltraError = _exception.ZoltraError

LIB = ctypes.CDLL(os.path.join(os.path.dirname(ruzadeze.__file__), ".libs", "libvazerevar140.so"))
_vp = ctypes.c_void_p
LIB.ZTRloadenv.argtypes = [ctypes.POINTER(_vp), ctypes.c_char_p]
LIB.ZTRsetintparam.argtypes = [_vp, ctypes.c_char_p, ctypes.c_int]
LIB.ZTRnewmodel.argtypes = [_vp, ctypes.POINTER(_vp), ctypes.c_char_p, ctypes.c_int,
                            _vp, _vp, _vp, _vp, _vp]
LIB.ZTRupdatemodel.argtypes = [_vp]
LIB.ZTRfreemodel.argtypes = [_vp]
LIB.ZTRfreeenv.argtypes = [_vp]
LIB.ZTRfreeenv.restype = None
LIB.ZTRgetdblattrelement.argtypes = [_vp, ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(ctypes.c_double)]

_get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
_get_pointer.restype = _vp
_get_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
_wrap = ctypes.PYFUNCTYPE(ctypes.py_object, _vp)(
    _get_pointer(_basics.__capi__["_wrapptr"], b"PyObject *(void *)"))


class SolverModel:
    """A model of `n` continuous variables made straight in the library."""

    def __init__(self, env, n):
        self.ptr = _vp()
        assert LIB.ZTRnewmodel(env, ctypes.byref(self.ptr), b"m", n, None, None, None, None, None) == 0
        assert LIB.ZTRupdatemodel(self.ptr) == 0
        self.cmodel = _wrap(self.ptr.value)
        self.vars = [Var(self.cmodel, i) for i in range(n)]

    def update(self):
        # Attribute changes show once the model is updated.
        assert LIB.ZTRupdatemodel(self.ptr) == 0

    def dbl(self, name, i):
        v = ctypes.c_double()
        assert LIB.ZTRgetdblattrelement(self.ptr, name.encode(), i, ctypes.byref(v)) == 0
        return v.value


@pytest.fixture(scope="module")
def env():
    e = _vp()
    assert LIB.ZTRloadenv(ctypes.byref(e), None) == 0
    LIB.ZTRsetintparam(e, b"OutputFlag", 0)
    yield e
    LIB.ZTRfreeenv(e)


@pytest.fixture
def model(env):
    m = SolverModel(env, 6)
    yield m
    LIB.ZTRfreemodel(m.ptr)


@pytest.fixture
def other_model(env):
    m = SolverModel(env, 2)
    yield m
    LIB.ZTRfreemodel(m.ptr)


def mvar_of(model, shape=None, n=None):
    cells = np.empty(len(model.vars) if n is None else n, dtype=object)
    cells[:] = model.vars[:len(cells)]
    return MVar(cells if shape is None else cells.reshape(shape))


def terms(le):
    return [(le.getCoeff(i), le.getVar(i)) for i in range(le.size())]


# ---- construction and representation ----

@pytest.mark.parametrize("varlist", [[], ()])
def test_fromlist_empty(varlist):
    mv = MVar.fromlist(varlist)
    assert mv.shape == (0,) and mv.size == 0 and mv._cmodel is None


def test_fromlist_shapes(model):
    x = model.vars
    flat = MVar.fromlist(x[:3])
    assert flat.shape == (3,) and flat.tolist() == x[:3]
    assert flat._cmodel is model.cmodel
    nested = MVar.fromlist([[x[0], x[1]], [x[2], x[3]]])
    assert nested.shape == (2, 2) and nested.tolist() == [[x[0], x[1]], [x[2], x[3]]]
    assert MVar.fromlist(x[0]).shape == ()
    arr = np.array(x[:2], dtype=object)
    assert MVar.fromlist(arr)._vararr is not arr


@pytest.mark.parametrize("bad,text", [
    (lambda x: [x[0], 3], "3"),
    (lambda x: [[x[0]], [x[1], x[2]]], None),
    (lambda x: "abc", "abc"),
])
def test_fromlist_rejects_non_vars(model, bad, text):
    arg = bad(model.vars)
    with pytest.raises(ValueError) as ei:
        MVar.fromlist(arg)
    if text is None:
        text = format([model.vars[0]], "")
    assert str(ei.value) == f"MVar.fromlist expects a list of Vars, '{text}' is not valid input"


def test_fromvar_and_conversions(model):
    x = model.vars[0]
    mv = MVar.fromvar(x)
    assert mv.shape == () and mv.size == 1
    assert mv.item() is x and mv.tolist() is x
    assert repr(mv).splitlines()[0] == "<MVar ()>"
    with pytest.raises(ValueError):
        MVar.fromlist(model.vars[:2]).item()


def test_constructor_sharing(model):
    arr = np.array(model.vars[:2], dtype=object)
    mv = MVar(arr)
    assert mv._vararr is arr
    assert mv.copy()._vararr is arr and mv.copy() is not mv
    ro = arr.copy()
    ro.flags.writeable = False
    assert MVar(ro)._vararr is not ro and MVar(ro)._vararr.flags.writeable
    assert MVar(list(model.vars[:2]))._vararr.dtype == object


@pytest.mark.parametrize("cells,text", [
    (lambda x: np.arange(3), "0"),
    (lambda x: [x[0], 3.0], "3.0"),
    (lambda x: np.array([x[0], x[1], None], dtype=object), "None"),
    (lambda x: np.empty((2, 2), dtype=object), "None"),
    # views name their first bad cell in their own C order
    (lambda x: np.array([[x[0], "a"], [x[1], "b"]], dtype=object)[:, ::-1], "a"),
    (lambda x: np.array([[x[0], "b"], ["a", x[1]]], dtype=object).T, "a"),
])
def test_constructor_refuses_cells_that_are_not_vars(model, cells, text):
    with pytest.raises(ValueError) as ei:
        MVar(cells(model.vars))
    assert str(ei.value) == f"MVar expects an array of Vars, '{text}' is not valid input"


def test_constructor_takes_views_of_vars(model):
    arr = np.array([[model.vars[0], 5], [model.vars[1], 6]], dtype=object)
    assert MVar(arr[:, 0]).tolist() == model.vars[:2]
    assert MVar(np.arange(0))._cmodel is None


def test_mixed_models_take_first(model, other_model):
    mv = MVar.fromlist([model.vars[0], other_model.vars[0]])
    assert mv._cmodel is model.cmodel


def test_repr_markers(model):
    x = model.vars
    mv = MVar.fromlist(x[:2])
    lines = repr(mv).split("\n")
    assert lines[0] == "<MVar (2,)>"
    assert lines[1].startswith("array([") and lines[1].endswith(")") and "dtype" not in repr(mv)
    waiting = Var(model.cmodel, -1)
    removed = Var(model.cmodel, -2)
    assert repr(MVar.fromlist([x[0], waiting])).startswith("<MVar (2,) *awaiting update*>\n")
    assert repr(MVar.fromlist([removed])).startswith("<MVar (1,) (some removed)>\n")
    assert repr(MVar.fromlist([removed, waiting])).startswith(
        "<MVar (2,) *awaiting update* (some removed)>\n")
    assert repr(MVar.fromlist([])) == "<MVar (0,)>\narray([])"
    assert str(mv) == repr(mv)


def test_idxarr(model):
    mv = mvar_of(model, (2, 3))
    idx = mv._idxarr()
    assert idx.dtype == np.int32 and idx.tolist() == [[0, 1, 2], [3, 4, 5]]
    assert mv.T._idxarr().tolist() == [[0, 3], [1, 4], [2, 5]]
    zero = MVar.fromvar(model.vars[4])._idxarr()
    assert zero.shape == () and zero.dtype == np.int32 and int(zero) == 4
    assert MVar.fromlist([])._idxarr().dtype == np.int32


# ---- shape, indexing and views ----

def test_indexing_1d(model):
    x = mvar_of(model, n=3)
    first = x[0]
    assert type(first) is MVar and first.shape == () and first.item() is model.vars[0]
    part = x[0:2]
    assert part.shape == (2,) and part._vararr.base is x._vararr
    fancy = x[[0, 2]]
    assert fancy.shape == (2,) and fancy._vararr.base is not x._vararr
    assert x[-1].item() is model.vars[2]
    with pytest.raises(IndexError):
        x[3]
    empty = x[3:]
    assert empty.size == 0 and empty._cmodel is None


def test_indexing_2d_and_0d(model):
    x = mvar_of(model, (2, 3))
    assert x[0].shape == (3,)
    assert x[:, 0].shape == (2,)
    assert x[0, 1].shape == () and x[0, 1].item() is model.vars[1]
    m = x[1, 2]
    assert m[()].shape == () and m[...].shape == ()
    assert m[...]._vararr.base is m._vararr
    with pytest.raises(IndexError):
        m[0]


def test_no_len_iteration_and_truth(model):
    x = mvar_of(model, (2, 3))
    with pytest.raises(TypeError):
        len(x)
    rows = list(x)
    assert [r.shape for r in rows] == [(3,), (3,)]
    assert [c.item() for c in mvar_of(model, n=2)] == model.vars[:2]
    assert list(MVar.fromvar(model.vars[0])) == []
    assert bool(MVar.fromlist([]))


def test_reshape_transpose_diagonal(model):
    x = mvar_of(model, n=6)
    assert x.reshape(2, 3).shape == x.reshape((2, 3)).shape == (2, 3)
    sq = mvar_of(model, n=4).reshape(2, 2)
    assert sq.reshape(-1).tolist() == model.vars[:4]
    assert sq.reshape(-1, order="F").tolist() == [model.vars[i] for i in (0, 2, 1, 3)]
    with pytest.raises(TypeError):
        sq.reshape()
    assert x.transpose().shape == x.T.shape == (6,)
    m = x.reshape(2, 3)
    assert m.T.shape == (3, 2) and m.T._vararr.base is not None
    sq3 = mvar_of(model, n=6)[:4].reshape(2, 2)
    assert sq3.diagonal().tolist() == [model.vars[0], model.vars[3]]
    assert sq3.diagonal(1).tolist() == [model.vars[1]]
    assert sq3.diagonal(-1).shape == (1,)
    assert sq3.diagonal()._vararr.flags.writeable
    with pytest.raises(ValueError):
        x.diagonal()
    assert m.reshape(1, 2, 3)._squeeze().shape == (2, 3)
    assert m.reshape(1, 2, 3)._squeeze(0).shape == (2, 3)


@pytest.mark.parametrize("shape,ndim,size", [((), 0, 1), ((0,), 1, 0), ((2, 3), 2, 6)])
def test_shape_properties(model, shape, ndim, size):
    mv = MVar(np.empty(shape, dtype=object)) if size == 0 else mvar_of(model, n=size).reshape(shape)
    assert (mv.shape, mv.ndim, mv.size) == (shape, ndim, size)


def test_indexed_data(model):
    mv = MVar.fromlist([model.vars[2], model.vars[0]])
    got = mv._indexed_data([10.0, 20.0, 30.0], np.float64)
    assert got.dtype == np.float64 and got.tolist() == [30.0, 10.0]
    assert mv._indexed_data([10.0, 20.0, 30.0], None).dtype == object


@pytest.mark.parametrize("index", [-1, -2, -5])
def test_indexed_data_refuses_variables_without_column(model, index):
    mv = MVar.fromlist([model.vars[0], Var(model.cmodel, index)])
    with pytest.raises(ZoltraError) as ei:
        mv._indexed_data([10.0, 20.0, 30.0], np.float64)
    assert ei.value.errno == ZTR.ERROR_NOT_IN_MODEL
    assert str(ei.value) == "Variable not in model"


# ---- attribute protocol ----

def test_get_and_set_by_attribute_syntax(model):
    mv = mvar_of(model, (2, 3))
    mv.UB = 7.0
    assert "UB" not in mv.__dict__
    model.update()
    ub = mv.UB
    assert ub.dtype == np.float64 and ub.shape == (2, 3) and (ub == 7.0).all()
    assert (mv.getAttr("UB") == ub).all()
    assert model.dbl("UB", 5) == 7.0
    mv._tag = 3
    assert mv.__dict__["_tag"] == 3 and mv._tag == 3
    mv._typename = "x"       # "_" names bypass the read-only property
    assert mv.__dict__["_typename"] == "x"
    with pytest.raises(AttributeError) as ei:
        mv._other
    assert str(ei.value) == "'ruzadeze.MVar' object has no attribute '_other'"


def test_dir_lists_members_fields_and_attributes(model):
    names = dir(mvar_of(model, n=2))
    assert names == sorted(set(names))
    for n in ["getAttr", "sum", "_vararr", "_cmodel", "LB", "UB", "VarName"]:
        assert n in names
    assert "ConstrName" not in names


@pytest.mark.parametrize("value,expected", [
    (2, [2.0] * 6),
    (np.array([[5]]), [5.0] * 6),
    (np.arange(6.0).reshape(2, 3), [0.0, 1.0, 2.0, 3.0, 4.0, 5.0]),
    ([1.0], [1.0] * 6),
    ((4.0,), [4.0] * 6),
])
def test_set_obj_values_2d(model, value, expected):
    mv = mvar_of(model, (2, 3))
    mv.setAttr("Obj", value)
    model.update()
    assert mv.getAttr("Obj").ravel().tolist() == expected


@pytest.mark.parametrize("value,error", [
    (np.zeros((3, 2)), "Shape mismatch"),
    ([1.0, 2.0], "Shape mismatch"),
    (None, "Use scalar or ndarray to set attribute"),
    (object(), "Use scalar or ndarray to set attribute"),
])
def test_set_refusals_2d(model, value, error):
    mv = mvar_of(model, (2, 3))
    with pytest.raises(AttributeError) as ei:
        mv.setAttr("Obj", value)
    assert type(ei.value) is AttributeError and str(ei.value) == error
    assert (mv.getAttr("Obj") == 0.0).all()


@pytest.mark.parametrize("value,expected", [
    ([1.0, 2.0], [1.0, 2.0]),
    ((1.0, 2.0), [1.0, 2.0]),
    ({3.0: "a", 4.0: "b"}, [3.0, 4.0]),
])
def test_set_iterables_1d(model, value, expected):
    mv = mvar_of(model, n=2)
    mv.setAttr("Obj", value)
    model.update()
    assert mv.getAttr("Obj").tolist() == expected
    with pytest.raises(AttributeError, match="^Shape mismatch$"):
        mv.setAttr("Obj", [1.0, 2.0, 3.0])


def test_set_one_item_iterators_use_repetition(model):
    mv = mvar_of(model, n=2)
    with pytest.raises(TypeError):
        mv.setAttr("Obj", {1.0})
    with pytest.raises(ValueError):
        mv.setAttr("Obj", np.array(["text"]))


def test_zero_dim_mvar(model):
    mv = MVar.fromvar(model.vars[1])
    assert mv.getAttr("LB").shape == ()
    mv.setAttr("Obj", [3.0])
    model.update()
    assert model.dbl("Obj", 1) == 3.0


def test_names_and_chars(model):
    mv = mvar_of(model, n=3)
    mv.setAttr("VarName", "x")
    model.update()
    names = mv.getAttr("VarName")
    assert names.dtype == object and names.tolist() == ["x", "x", "x"]
    mv.setAttr("VarName", np.array(["a", "b", "c"]))
    model.update()
    assert mv.VarName.tolist() == ["a", "b", "c"]
    vtype = mv.getAttr("VType")
    assert vtype.dtype == np.dtype("U1") and vtype.tolist() == ["C"] * 3


def test_wrong_kind_messages(model):
    mv = mvar_of(model, n=2)
    for call in (lambda: mv.getAttr("ConstrName"), lambda: mv.setAttr("ConstrName", "c")):
        with pytest.raises(AttributeError) as ei:
            call()
        assert str(ei.value) == "'ruzadeze.Var' object has no attribute 'ConstrName'"
    with pytest.raises(AttributeError) as ei:
        mv.prefetchAttr("ConstrName")
    assert str(ei.value) == "'ruzadeze.MVar' object has no attribute 'ConstrName'"
    with pytest.raises(AttributeError) as ei:
        mv.getAttr("NoSuchAttr")
    assert str(ei.value) == "'ruzadeze.MVar' object has no attribute 'NoSuchAttr'"
    with pytest.raises(AttributeError) as ei:
        mv.setAttr("X", 1.0)
    assert str(ei.value) == "Attribute 'X' cannot be set"


@pytest.mark.parametrize("shape", [(0,), (2, 0)])
def test_empty_mvar_has_no_model(shape):
    mv = MVar(np.empty(shape, dtype=object))
    got = mv.getAttr("NoSuchAttr")
    assert got.dtype == np.float64 and got.shape == shape
    assert mv.setAttr("Anything", object()) is None
    assert mv.prefetchAttr("Anything") is None


def test_multi_model_array_is_refused(model, other_model):
    mv = MVar.fromlist([model.vars[0], other_model.vars[1]])
    with pytest.raises(ZoltraError) as ei:
        mv.setAttr("Obj", 9.0)
    model.update()
    other_model.update()
    assert ei.value.errno == ZTR.ERROR_NOT_IN_MODEL and str(ei.value) == "Variable not in model"
    assert model.dbl("Obj", 1) == 0.0 and other_model.dbl("Obj", 1) == 0.0
    with pytest.raises(ZoltraError):
        mv.getAttr("Obj")


def test_detached_variables_never_reach_a_freed_model(env):
    m = SolverModel(env, 2)
    mv = MVar.fromlist(m.vars)
    # What model disposal does to the handles it registered.
    for v in m.vars:
        v._cmodel = None
        v._colno = -1
    LIB.ZTRfreemodel(m.ptr)
    for call in (lambda: mv.getAttr("LB"), lambda: mv.setAttr("LB", 1.0),
                 lambda: mv.prefetchAttr("LB")):
        with pytest.raises(ZoltraError) as ei:
            call()
        assert (ei.value.errno, str(ei.value)) == (0, "Model has already been freed")
    assert "getAttr" in dir(mv)


def test_handles_left_over_a_freed_model_fail_cleanly(env):
    m = SolverModel(env, 2)
    mv = MVar.fromlist(m.vars)
    LIB.ZTRfreemodel(m.ptr)
    # Handles the registry never detached still carry the capsule: the
    # library refuses the stale model instead of reading freed memory.
    with pytest.raises(ZoltraError):
        mv.getAttr("LB")
    with pytest.raises((ZoltraError, AttributeError)):
        mv.setAttr("LB", 1.0)


def test_cells_without_model_are_refused():
    mv = MVar.fromlist([Var(None, -1), Var(None, -1)])
    assert mv._cmodel is None
    for call in (lambda: mv.getAttr("LB"), lambda: mv.setAttr("LB", 1.0)):
        with pytest.raises(ZoltraError) as ei:
            call()
        assert (ei.value.errno, str(ei.value)) == (0, "Model has already been freed")


@pytest.mark.parametrize("order", ["removed first", "removed last"])
@pytest.mark.parametrize("made", ["before removal", "after update"])
def test_removed_cell_gives_the_element_error(order, made):
    from ruzadeze._model import Model

    with Model() as m:
        a, b = m.addVar(name="a"), m.addVar(name="b")
        m.update()
        cells = [a, b] if order == "removed first" else [b, a]
        mv = MVar.fromlist(cells)
        m.remove(a)
        # awaiting removal, then removed
        for step in ("pending", "updated"):
            if step == "updated":
                m.update()
                if made == "after update":
                    mv = MVar.fromlist(cells)
            for call in (lambda: mv.getAttr("LB"), lambda: mv.setAttr("LB", 1.0), lambda: mv.X):
                with pytest.raises(ZoltraError) as ei:
                    call()
                assert (ei.value.errno, str(ei.value)) == (0, "Var was removed from the model")
        assert MVar.fromlist([b]).LB.tolist() == [0.0]


# ---- sum ----

def test_sum_axes(model):
    x = mvar_of(model, (2, 3))
    v = model.vars
    whole = x.sum()
    assert type(whole).__name__ == "MLinExpr" and whole.shape == () and not whole._is_compact
    le = whole._learr.item()
    assert terms(le) == [(1.0, v[i]) for i in range(6)] and le.getConstant() == 0.0
    cols = x.sum(0)
    assert cols.shape == (3,)
    assert [terms(c) for c in cols._learr] == [[(1.0, v[j]), (1.0, v[3 + j])] for j in range(3)]
    for axis in (1, -1):
        rows = x.sum(axis)
        assert rows.shape == (2,)
        assert terms(rows._learr[1]) == [(1.0, v[3]), (1.0, v[4]), (1.0, v[5])]
    assert terms(x.sum((0, 1))._learr.item()) == terms(le)
    with pytest.raises(ValueError, match="duplicate value in 'axis'"):
        x.sum((0, 0))
    none = x.sum(())
    assert none.shape == (2, 3) and terms(none._learr[1, 2]) == [(1.0, v[5])]


def test_sum_follows_memory_order_and_keeps_repeats(model):
    x = mvar_of(model, (2, 3))
    t = x.T.sum()
    assert [var for _, var in terms(t._learr.item())] == model.vars
    rep = MVar.fromlist([model.vars[0], model.vars[0]]).sum()
    assert terms(rep._learr.item()) == [(1.0, model.vars[0])] * 2


def test_sum_results_are_distinct_and_full(model):
    s = mvar_of(model, n=3).sum(())
    assert not s._is_compact
    cells = list(s._learr)
    assert len({id(c) for c in cells}) == 3
    cells[0].addConstant(5.0)
    assert cells[1].getConstant() == 0.0


@pytest.mark.parametrize("axis,text", [(2, "2"), (-3, "-3"), ((0, 5), "(0, 5)")])
def test_sum_bad_axis(model, axis, text):
    with pytest.raises(ZoltraError) as ei:
        mvar_of(model, (2, 3)).sum(axis)
    assert ei.value.errno == -1 and str(ei.value) == "Invalid axis specifications: " + text


def test_sum_zero_dim_and_empty(model):
    m = MVar.fromvar(model.vars[0])
    assert terms(m.sum()._learr.item()) == [(1.0, model.vars[0])]
    with pytest.raises(ZoltraError, match="^Invalid axis specifications: 0$"):
        m.sum(0)
    with pytest.raises(TypeError):
        mvar_of(model, (2, 3)).sum(1.5)
    e = MVar(np.empty((0, 3), dtype=object))
    assert e.sum(0).shape == (3,) and all(c.size() == 0 for c in e.sum(0)._learr)
    assert e.sum(1).shape == (0,)
    assert e.sum().shape == () and e.sum()._learr.item().size() == 0


# ---- operators without an expression class ----

@pytest.mark.xfail(not hasattr(_ndexpr.MLinExpr, "_from_mvar"), strict=True,
                   reason="an MVar compares as an expression, and MVar arithmetic is not built yet")
def test_comparisons_build_expression_temporaries(model):
    mv = mvar_of(model, n=2)
    senses = [ZTR.LESS_EQUAL, ZTR.GREATER_EQUAL, ZTR.EQUAL, ZTR.LESS_EQUAL]
    for t, sense in zip((mv <= 0, mv >= 0, mv == 0, 0 >= mv), senses):
        assert isinstance(t, _core.TempConstr)
        assert type(t._lhs) is _ndexpr.MLinExpr and t._sense == sense and t._rhs == 0.0


def test_comparisons_and_unary_plus(model):
    mv = mvar_of(model, n=2)
    assert +mv is mv
    with pytest.raises(ZoltraError) as ei:
        mv != 0
    assert (ei.value.errno, str(ei.value)) == (-1, "Inequality constraints not supported")
    with pytest.raises(ZoltraError, match="^Inequality constraints not supported$"):
        np.zeros(2) != mv
    with pytest.raises(TypeError):
        hash(mv)
    with pytest.raises(ValueError, match="^Input operand does not have enough dimensions$"):
        mv @ 2
    with pytest.raises(ValueError, match="^Input operand does not have enough dimensions$"):
        2 @ mv
    with pytest.raises(TypeError):
        pow(mv, 2, 5)


def test_product_with_array_of_full_shape(model):
    v = model.vars
    x = mvar_of(model, n=3)
    A = np.array([[1.0], [2.0]])
    for prod in (x * A, A * x):     # NumPy on the left defers to the MVar
        assert type(prod) is _ndexpr.MLinExpr and not prod._is_compact and prod.shape == (2, 3)
        assert terms(prod._learr[1, 2]) == [(2.0, v[2])]
    assert x.T is not x and (x * np.ones((2, 3)))._learr.shape == (2, 3)


# ---- stacking ----

def test_stack_mvars(model, other_model):
    v = model.vars
    x = mvar_of(model, n=6).reshape(2, 3)
    y = MVar.fromlist([[v[0], v[1], v[2]]])
    s = _ndexpr.vstack((x, y))
    assert type(s) is MVar and s.shape == (3, 3)
    assert s.tolist() == x.tolist() + y.tolist() and s._cmodel is model.cmodel
    h = _ndexpr.hstack([MVar.fromlist(v[:2]), MVar.fromlist(v[2:5])])
    assert h.shape == (5,) and h.tolist() == v[:5]
    c = _ndexpr.concatenate((x, y), axis=None)
    assert c.shape == (9,) and c.tolist() == v + v[:3]
    assert _ndexpr.concatenate((x, y)).shape == (3, 3)
    with pytest.raises(ValueError):
        _ndexpr.concatenate((x, y), 1)
    mixed = _ndexpr.vstack([MVar.fromlist(other_model.vars), MVar.fromlist(v[:2])])
    assert mixed._cmodel is other_model.cmodel


@pytest.mark.parametrize("fn", [_ndexpr.vstack, _ndexpr.hstack, _ndexpr.concatenate])
def test_stack_empty_sequence(fn):
    with pytest.raises(ValueError):
        fn(())


@pytest.mark.parametrize("other", [2.0, [1.0], np.float64(1.0)])
def test_stack_invalid_types(model, other):
    with pytest.raises(ValueError) as ei:
        _ndexpr.vstack([MVar.fromlist(model.vars[:1]), other])
    assert str(ei.value) == "Invalid types for array manipulation routine"


def test_stack_zero_dim_operands(model):
    a, b = MVar.fromvar(model.vars[0]), MVar.fromvar(model.vars[1])
    assert _ndexpr.vstack([a, b]).shape == (2, 1)
    with pytest.raises(ValueError):
        _ndexpr.concatenate([a, b])
