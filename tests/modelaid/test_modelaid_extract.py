"""Handle-to-index extraction with ownership checks, and callback data mapping."""
import numpy as np
import pytest

from ruzadeze import _modelaid
from ruzadeze._core import SOS, Constr, GenConstr, QConstr, Var, ZoltraError
from ruzadeze._ndexpr import MConstr, MGenConstr, MQConstr, MVar
from ruzadeze._ztr import ZTR


class StandInModel:
    """What the helpers need of a Model: its capsule and the ownership test."""

    def __init__(self):
        self._cmodel = object()

    def _owns(self, obj):
        return obj._cmodel == self._cmodel


@pytest.fixture
def models():
    return StandInModel(), StandInModel()


MEMBERS = [
    # function, handle class, array class, type-error text, not-in-model text
    ("_extract_varlike_cindex", Var, MVar, " is not a variable", "Variable not in model"),
    ("_extract_constrlike_cindex", Constr, MConstr, " is not a constraint", "Constraint not in model"),
    ("_extract_qconstrlike_cindex", QConstr, MQConstr, " is not a quadratic constraint",
     "Constraint not in model"),
    ("_extract_genconstrlike_cindex", GenConstr, MGenConstr, " is not a general constraint",
     "General constraint not in model"),
    ("_extract_soslike_cindex", SOS, None, " is not an SOS", "SOS not in model"),
]
IDS = [m[0] for m in MEMBERS]


def array_of(arraycls, arr):
    """An array object of `arraycls` over the object array `arr`; only its
    class and `item()` matter to the extraction."""

    class Cells(arraycls):
        def __init__(self, cells):
            self._cells = cells

        def item(self):
            return self._cells.item()

    return Cells(arr)


def one_element_array(arraycls, handle, shape):
    arr = np.empty(shape, dtype=object)
    arr[...] = handle
    return array_of(arraycls, arr)


@pytest.mark.parametrize("fname, hcls, acls, typetext, modeltext", MEMBERS, ids=IDS)
def test_extract_accepts_own_handle(models, fname, hcls, acls, typetext, modeltext):
    fn = getattr(_modelaid, fname)
    m1, _ = models
    h = hcls(m1._cmodel, 4)
    assert fn(h) == 4
    assert fn(source=h, model=m1) == 4
    assert fn(hcls(m1._cmodel, 0), m1) == 0


@pytest.mark.parametrize("fname, hcls, acls, typetext, modeltext", MEMBERS, ids=IDS)
@pytest.mark.parametrize("index, other", [(3, True), (-1, False), (-2, False), (-7, False)])
def test_extract_refuses_foreign_or_unnumbered(models, fname, hcls, acls, typetext, modeltext, index, other):
    fn = getattr(_modelaid, fname)
    m1, m2 = models
    h = hcls(m1._cmodel, index)
    with pytest.raises(ZoltraError) as info:
        fn(h, m2 if other else None)
    assert info.value.errno == ZTR.ERROR_NOT_IN_MODEL
    assert str(info.value) == modeltext


@pytest.mark.parametrize("fname, hcls, acls, typetext, modeltext", MEMBERS, ids=IDS)
def test_extract_type_errors(models, fname, hcls, acls, typetext, modeltext):
    fn = getattr(_modelaid, fname)
    m1, _ = models
    for source in (5, "abc", None, 2.5):
        with pytest.raises(TypeError) as info:
            fn(source)
        assert str(info.value) == f"{source}" + typetext
    # A handle or array of another kind is refused the same way.
    for other_name, other_cls, other_arr, _, _ in MEMBERS:
        if other_cls is hcls:
            continue
        other = other_cls(m1._cmodel, 0)
        with pytest.raises(TypeError) as info:
            fn(other, m1)
        assert str(info.value) == f"{other}" + typetext


@pytest.mark.parametrize("fname, hcls, acls, typetext, modeltext", MEMBERS[:4], ids=IDS[:4])
@pytest.mark.parametrize("shape", [(1,), (1, 1), ()])
def test_extract_one_element_array(models, fname, hcls, acls, typetext, modeltext, shape):
    fn = getattr(_modelaid, fname)
    m1, m2 = models
    arr = one_element_array(acls, hcls(m1._cmodel, 6), shape)
    assert fn(arr, m1) == 6
    with pytest.raises(ZoltraError) as info:
        fn(arr, m2)
    assert str(info.value) == modeltext


@pytest.mark.parametrize("fname, hcls, acls, typetext, modeltext", MEMBERS[:4], ids=IDS[:4])
def test_extract_larger_array_raises_items_error(models, fname, hcls, acls, typetext, modeltext):
    fn = getattr(_modelaid, fname)
    m1, _ = models
    arr = np.empty(2, dtype=object)
    arr[0], arr[1] = hcls(m1._cmodel, 0), hcls(m1._cmodel, 1)
    with pytest.raises(ValueError):
        fn(array_of(acls, arr), m1)


@pytest.mark.parametrize("shape", [(1,), (1, 1), ()])
def test_extract_real_one_element_mvar(models, shape):
    m1, _ = models
    arr = np.empty(shape, dtype=object)
    arr[...] = Var(m1._cmodel, 5)
    assert _modelaid._extract_varlike_cindex(MVar(arr), m1) == 5
    with pytest.raises(ValueError):
        _modelaid._extract_varlike_cindex(MVar.fromlist([Var(m1._cmodel, 0), Var(m1._cmodel, 1)]), m1)


def test_extract_owns_receives_the_handle_not_the_array(models):
    m1, _ = models
    seen = []

    class Recorder(StandInModel):
        def _owns(self, obj):
            seen.append(obj)
            return True

    x = Var(m1._cmodel, 2)
    assert _modelaid._extract_varlike_cindex(MVar.fromlist([x]), Recorder()) == 2
    assert len(seen) == 1 and seen[0] is x


def test_extract_errors_of_owns_pass_through(models):
    class Broken(StandInModel):
        def _owns(self, obj):
            raise RuntimeError("owns failed")

    with pytest.raises(RuntimeError, match="owns failed"):
        _modelaid._extract_varlike_cindex(Var(None, 1), Broken())


def test_extract_array_of_other_kind_is_refused(models):
    m1, _ = models
    arr = MVar.fromlist([Var(m1._cmodel, 0)])
    with pytest.raises(TypeError) as info:
        _modelaid._extract_constrlike_cindex(arr)
    assert str(info.value).endswith(" is not a constraint")
    with pytest.raises(TypeError) as info:
        _modelaid._extract_soslike_cindex(arr)
    assert str(info.value).endswith(" is not an SOS")


# ---- callback data mapping ------------------------------------------------------


@pytest.fixture
def cols():
    cm = object()
    xs = [Var(cm, i) for i in range(4)]
    coldata = [10.0, 11.0, 12.0, 13.0]
    return xs, coldata


def test_map_single_var_and_lists(cols):
    xs, coldata = cols
    assert _modelaid._map_coldata_to_vars(coldata, xs[2]) == 12.0
    assert _modelaid._map_coldata_to_vars(coldata, [xs[2]]) == [12.0]
    out = _modelaid._map_coldata_to_vars(coldata=coldata, v=(xs[3], xs[0]), dtype="d")
    assert type(out) is list and out == [13.0, 10.0]
    empty = []
    out = _modelaid._map_coldata_to_vars(coldata, empty)
    assert out == [] and out is not empty


def test_map_dict_gives_tupledict(cols):
    from ruzadeze._core import tupledict

    xs, coldata = cols
    out = _modelaid._map_coldata_to_vars(coldata, {"a": xs[0], "b": xs[1]})
    assert isinstance(out, tupledict)
    assert list(out.keys()) == ["a", "b"] and list(out.values()) == [10.0, 11.0]
    out = _modelaid._map_coldata_to_vars(coldata, {})
    assert isinstance(out, tupledict) and len(out) == 0


def test_map_mvar_forms(cols):
    xs, coldata = cols
    mv = MVar(np.array(xs, dtype=object).reshape(2, 2))
    out = _modelaid._map_coldata_to_vars(coldata, mv, "d")
    assert isinstance(out, np.ndarray) and out.shape == (2, 2)
    assert out.tolist() == [[10.0, 11.0], [12.0, 13.0]]
    outs = _modelaid._map_coldata_to_vars(coldata, [mv, MVar.fromlist(xs[1:3])], "d")
    assert type(outs) is list
    assert outs[0].shape == (2, 2) and outs[1].tolist() == [11.0, 12.0]


@pytest.mark.parametrize("index", [-1, -2, -3, -4])
def test_map_refuses_negative_index(cols, index):
    # A pending or removed variable must never pick another variable's value.
    xs, coldata = cols
    stale = Var(xs[0]._cmodel, index)
    for v in (stale, [xs[0], stale], {"k": stale}):
        with pytest.raises(ZoltraError) as info:
            _modelaid._map_coldata_to_vars(coldata, v, "d")
        assert info.value.errno == ZTR.ERROR_NOT_IN_MODEL
        assert str(info.value) == "Variable not in model"


def test_map_errors(cols):
    xs, coldata = cols
    with pytest.raises(IndexError):
        _modelaid._map_coldata_to_vars(coldata, Var(None, 4))
    with pytest.raises(TypeError):
        _modelaid._map_coldata_to_vars(coldata, (x for x in xs))
    with pytest.raises(AttributeError):
        _modelaid._map_coldata_to_vars(coldata, [xs[0], 5])
