"""Loading a whole model from column-wise buffers: the model equals the one
built element by element, the argument check and its order, the loader's own
refusals, and the solver library's refusals when the check is off."""

import array
import gc

import numpy as np
import pytest

from ruzadeze import _rawload
from ruzadeze._core import Env
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model
from ruzadeze._ztr import ZTR
from support.rawload import check_args, csc_args, misaligned

load = _rawload._load_model_memoryview


def loaded(env, args, **kw):
    return load(env=env, **args, **kw)


# ---- the loaded model ----------------------------------------------------------


def random_model(seed, m=6, n=8):
    rng = np.random.default_rng(seed)
    A = rng.integers(-3, 4, size=(m, n)).astype(float) * (rng.random((m, n)) < 0.5)
    sense = bytes(rng.choice([ord("<"), ord(">"), ord("=")], size=m).astype(np.uint8))
    rhs = rng.integers(-5, 10, size=m).astype(float)
    lb = rng.integers(-3, 1, size=n).astype(float)
    ub = lb + rng.integers(1, 6, size=n)
    obj = rng.integers(-4, 5, size=n).astype(float)
    vtype = bytes(rng.choice([ord("C"), ord("I"), ord("B")], size=n).astype(np.uint8))
    lb[[i for i, t in enumerate(vtype) if t == ord("B")]] = 0.0
    ub[[i for i, t in enumerate(vtype) if t == ord("B")]] = 1.0
    return A, sense, rhs, lb, ub, obj, vtype


def built(env, A, sense, rhs, lb, ub, obj, vtype, objsense, objcon):
    """The same model made with addVar and addConstr."""
    md = Model(env=env)
    xs = [md.addVar(lb=lb[j], ub=ub[j], obj=obj[j], vtype=chr(vtype[j])) for j in range(A.shape[1])]
    for i in range(A.shape[0]):
        expr = sum((A[i, j] * xs[j] for j in range(A.shape[1]) if A[i, j] != 0), start=0.0 * xs[0])
        md.addLConstr(expr, chr(sense[i]), rhs[i])
    md.ModelSense = objsense
    md.ObjCon = objcon
    md.update()
    return md


def snapshot(md):
    vs, cs = md.getVars(), md.getConstrs()
    return dict(
        A=md.getA().toarray(),
        attrs={a: md.getAttr(a, vs) for a in ("LB", "UB", "Obj", "VType")},
        rows={a: md.getAttr(a, cs) for a in ("RHS", "Sense")},
        model=(md.NumVars, md.NumConstrs, md.NumNZs, md.ModelSense, md.ObjCon),
    )


@pytest.mark.parametrize("seed", range(4))
def test_loaded_equals_built(env, seed):
    A, sense, rhs, lb, ub, obj, vtype = random_model(seed)
    objsense, objcon = (ZTR.MAXIMIZE, 2.5) if seed % 2 else (ZTR.MINIMIZE, -1.0)
    args = csc_args(A, rhs, sense, lb=lb, ub=ub, obj=obj, vtype=vtype)
    with loaded(env, args, objsense=objsense, objcon=objcon, modelname=b"raw") as a, \
            built(env, A, sense, rhs, lb, ub, obj, vtype, objsense, objcon) as b:
        sa, sb = snapshot(a), snapshot(b)
        np.testing.assert_array_equal(sa.pop("A"), A)
        np.testing.assert_array_equal(sb.pop("A"), A)
        assert sa == sb
        assert a.ModelName == "raw"
        a.optimize()
        b.optimize()
        assert a.Status == b.Status
        if b.Status == ZTR.OPTIMAL:
            assert a.ObjVal == pytest.approx(b.ObjVal)


def test_buffers_that_start_anywhere(env):
    # Numeric buffers one byte off their type's alignment (the library read
    # them in place, which C does not allow for its types) load the same model.
    A, sense, rhs, lb, ub, obj, vtype = random_model(5)
    args = csc_args(A, rhs, sense, lb=lb, ub=ub, obj=obj, vtype=vtype)
    shifted = {k: misaligned(v) if isinstance(v, np.ndarray) else v for k, v in args.items()}
    with loaded(env, args) as a, loaded(env, shifted) as b:
        sa, sb = snapshot(a), snapshot(b)
        np.testing.assert_array_equal(sa.pop("A"), sb.pop("A"))
        assert sa == sb


def test_optimum_matches_linprog(env, small):
    from scipy.optimize import linprog

    ref = linprog(-small["obj"], A_ub=np.array([[1, 1], [1, 3], [1, 0]]), b_ub=small["rhs"], method="highs")
    with loaded(env, small, objsense=ZTR.MAXIMIZE, objcon=1.5) as md:
        md.optimize()
        assert md.ObjVal == pytest.approx(-ref.fun + 1.5)
        assert [v.X for v in md.getVars()] == pytest.approx(ref.x)


def test_defaults_and_plain_buffers(env):
    # array.array buffers, a bytearray of senses, and no optional arguments:
    # bounds 0 and infinity, objective 0, continuous, minimised, unnamed.
    args = dict(
        numvars=2, numconstrs=1, sense=bytearray(b">"), rhs=array.array("d", [1.0]),
        vbeg=array.array("Q", [0, 1]), vlen=array.array("i", [1, 1]),
        vind=array.array("i", [0, 0]), vval=array.array("d", [1.0, 2.0]),
    )
    with loaded(env, args) as md:
        vs = md.getVars()
        assert md.getAttr("LB", vs) == [0.0, 0.0]
        assert md.getAttr("UB", vs) == [float("inf")] * 2
        assert md.getAttr("Obj", vs) == [0.0, 0.0]
        assert md.getAttr("VType", vs) == ["C", "C"]
        assert (md.ModelSense, md.ObjCon, md.ModelName) == (ZTR.MINIMIZE, 0.0, "")
        np.testing.assert_array_equal(md.getA().toarray(), [[1.0, 2.0]])


def test_repeated_row_in_a_column_is_summed(env):
    args = dict(numvars=2, numconstrs=2, sense=b"<<", rhs=np.ones(2),
                vbeg=np.array([0, 3], dtype=np.uint64), vlen=np.array([3, 1], dtype=np.int32),
                vind=np.array([1, 0, 1, 1], dtype=np.int32), vval=np.array([1.0, 2.0, 4.0, 8.0]))
    with loaded(env, args) as md:
        np.testing.assert_array_equal(md.getA().toarray(), [[2.0, 0.0], [5.0, 8.0]])


def test_columns_may_overlap_and_skip_entries(env):
    # Columns read any window of vind/vval: shared and unused entries alike.
    args = dict(numvars=3, numconstrs=2, sense=b"<<", rhs=np.ones(2),
                vbeg=np.array([1, 1, 4], dtype=np.uint64), vlen=np.array([2, 1, 0], dtype=np.int32),
                vind=np.array([9, 0, 1, 7], dtype=np.int32), vval=np.array([9.0, 2.0, 3.0, 9.0]))
    with loaded(env, args) as md:
        np.testing.assert_array_equal(md.getA().toarray(), [[2.0, 2.0, 0.0], [3.0, 0.0, 0.0]])


def test_empty_model(env):
    args = dict(numvars=0, numconstrs=0, sense=b"", rhs=np.empty(0), vbeg=np.empty(0, np.uint64),
                vlen=np.empty(0, np.int32), vind=np.empty(0, np.int32), vval=np.empty(0))
    _rawload._load_model_check_args(**check_args(args))
    with loaded(env, args) as md:
        assert (md.NumVars, md.NumConstrs) == (0, 0)


def test_model_owns_the_solver_model(env, small):
    from support import solverlib

    made0, freed0, _ = solverlib.handle_counts(1)
    md = loaded(env, small)
    assert md._internal_vars is None  # handles are made when first needed
    assert len(md.getVars()) == 2
    assert md._uenv is env
    del md
    gc.collect()
    made, freed, _ = solverlib.handle_counts(1)
    assert made - made0 == 1 and freed - freed0 == 1


# ---- the argument check --------------------------------------------------------


def bad(**changes):
    return changes


CHECK_TABLE = [
    # (changes to the small model's arguments, exception, message)
    (bad(numvars=ZTR.MAXINT + 1, vbeg=None), ValueError, f"'numvars' cannot be greater than {ZTR.MAXINT}"),
    (bad(numvars=ZTR.MAXINT), ValueError, f"'obj' array must have length {ZTR.MAXINT}"),
    (bad(numconstrs=ZTR.MAXINT + 1, rhs=None), ValueError, f"'numconstrs' cannot be greater than {ZTR.MAXINT}"),
    (bad(obj=np.ones(3), lb=np.ones(3, np.float32)), ValueError, "'obj' array must have length 2"),
    (bad(lb=np.ones(3), ub=[1, 2]), ValueError, "'lb' array must have length 2"),
    (bad(ub=np.ones(2, np.int64)), ValueError, "'ub' array must be float64 data type"),
    (bad(vtype="CC", rhs=None), TypeError, "'vtype' (type <class 'str'>) must have type 'bytes'"),
    (bad(vtype=b"C", rhs=None), ValueError, "'vtype' must have length 2"),
    (bad(rhs=None, vbeg=None), TypeError, "'rhs' (type <class 'NoneType'>) cannot be cast to a view"),
    (bad(rhs=np.ones(2)), ValueError, "'rhs' array must have length 3"),
    (bad(vbeg=np.array([0, 2], dtype=np.int64), vlen=None), ValueError, "'vbeg' array must be uint64 data type"),
    (bad(vlen=np.array([2, 1], dtype=np.int64), sense=None), ValueError, "'vlen' array must be int32 data type"),
    (bad(sense=b"<<", vind=None), ValueError, "'sense' must have length 3"),
    (bad(vind=None, vval=None), TypeError, "'vind' (type <class 'NoneType'>) cannot be cast to a view"),
    (bad(vind=np.zeros((2, 2), np.int32)), ValueError, "'vind' array must be 1 dimensional"),
    (bad(vval=np.ones(8)[::2]), ValueError, "'vval' array must be C-contiguous"),
    (bad(vval=np.ones(3)), ValueError, "'vind' and 'vval' must be the same length"),
]


@pytest.mark.parametrize("changes,exc,text", CHECK_TABLE)
@pytest.mark.parametrize("road", ["check_args", "loader"])
def test_check_table(env, small, road, changes, exc, text):
    small.update(changes)
    with pytest.raises(exc) as info:
        if road == "check_args":
            _rawload._load_model_check_args(**check_args(small))
        else:
            loaded(env, small)
    assert str(info.value) == text


OUT_OF_BOUNDS = "Out of bounds access on 'vind' and/or 'vval'"


@pytest.mark.parametrize(
    "vbeg,vlen,nind,ok",
    [
        ([0, 2], [2, 1], 3, True),
        ([0, 2], [2, 1], 2, False),
        ([0, 3], [3, 0], 3, True),  # an empty column may start at the end
        ([0, 4], [3, 0], 3, False),  # but not beyond it
        ([2**63, 0], [1, 1], 3, False),  # a start read as negative
        ([2**64 - 1, 0], [1, 1], 3, False),
        ([0, 2**63 - 1], [1, 2**31 - 1], 3, False),  # start + length past 2**63
        ([10, 0], [-8, 1], 3, False),  # a negative length would hide a start out of range
        ([0, 1], [-1, 1], 3, False),
        ([0, 0], [0, 0], 0, True),
    ],
)
def test_column_extent(env, vbeg, vlen, nind, ok):
    args = dict(numvars=2, numconstrs=1, sense=b"<", rhs=np.ones(1), vbeg=np.array(vbeg, dtype=np.uint64),
                vlen=np.array(vlen, dtype=np.int32), vind=np.zeros(nind, np.int32), vval=np.ones(nind))
    if ok:
        _rawload._load_model_check_args(**check_args(args))
        loaded(env, args).dispose()
    else:
        with pytest.raises(ValueError) as info:
            _rawload._load_model_check_args(**check_args(args))
        assert str(info.value) == OUT_OF_BOUNDS
        with pytest.raises(ValueError, match="Out of bounds"):
            loaded(env, args)


def test_checked_extent_holds_until_the_call(env, small):
    # Code run by the conversions after the check cannot move a column out.
    class Constant:
        def __float__(self):
            small["vbeg"][1] = 100
            return 0.0

    with pytest.raises(ValueError, match="Out of bounds"):
        loaded(env, small, objcon=Constant())


def test_check_args_signature():
    with pytest.raises(TypeError):
        _rawload._load_model_check_args(2)
    args = check_args(csc_args(np.eye(2), [1, 1], b"<<"))
    del args["modelname"]
    with pytest.raises(TypeError):
        _rawload._load_model_check_args(**args)
    # modelname, objsense and objcon are taken without a look.
    args.update(modelname="not bytes", objsense="x", objcon=None)
    assert _rawload._load_model_check_args(**args) is None


# ---- the loader's own refusals ---------------------------------------------------


@pytest.mark.parametrize("check", [True, False])
def test_loader_refusals(env, small, check):
    with pytest.raises(TypeError, match="^'env' must be an Env object$"):
        load(**dict(small, env=None, numvars="junk", check=check))
    with pytest.raises(TypeError):
        loaded(env, small, modelname="named", check=check)
    with pytest.raises(ValueError, match="embedded null byte"):
        loaded(env, small, modelname=b"a\0b", check=check)
    with pytest.raises(OverflowError):
        loaded(env, small, objsense=2**31, check=check)
    with pytest.raises(TypeError):
        loaded(env, small, objcon="x", check=check)
    with pytest.raises(TypeError):
        load(env, **small)


@pytest.mark.parametrize(
    "changes,exc,text",
    [
        # Without the check the layout and element type are still required.
        (bad(vval=np.ones(5, np.float32)), ValueError, "'vval' array must be float64 data type"),
        (bad(vbeg=np.array([0, 2], dtype=np.int64)), ValueError, "'vbeg' array must be uint64 data type"),
        (bad(rhs=np.ones(6)[::2]), ValueError, "'rhs' array must be C-contiguous"),
        (bad(obj=np.ones((1, 2))), ValueError, "'obj' array must be 1 dimensional"),
        (bad(vind=[0, 1, 2, 0, 1]), TypeError, "'vind' (type <class 'list'>) cannot be cast to a view"),
        (bad(sense=None), TypeError, "'sense' (type <class 'NoneType'>) must have type 'bytes'"),
        (bad(vtype="CC"), TypeError, "'vtype' (type <class 'str'>) must have type 'bytes'"),
        (bad(numvars=2**31), OverflowError, None),
        (bad(numconstrs=-(2**31) - 1), OverflowError, None),
        (bad(numvars=2.0), TypeError, None),
    ],
)
def test_unchecked_refusals(env, small, changes, exc, text):
    small.update(changes)
    with pytest.raises(exc) as info:
        loaded(env, small, check=False)
    if text is not None:
        assert str(info.value) == text


# ---- the solver library's refusals --------------------------------------------------


@pytest.mark.parametrize(
    "changes,code,text",
    [
        (bad(vind=np.array([0, 1, 3, 0, 1], dtype=np.int32)), "ERROR_INDEX_OUT_OF_RANGE",
         "Constraint index 3 out of range in column 0"),
        (bad(vind=np.array([0, 1, 2, 0, -1], dtype=np.int32)), "ERROR_INDEX_OUT_OF_RANGE", "out of range"),
        (bad(vlen=np.array([-1, 1], dtype=np.int32)), "ERROR_INVALID_ARGUMENT", "Negative column length"),
        (bad(vbeg=np.array([0, 2**64 - 1], dtype=np.uint64)), "ERROR_INVALID_ARGUMENT", "Column start"),
        (bad(vind=None), "ERROR_NULL_ARGUMENT", "Incomplete column arrays"),
        (bad(sense=b"<x<"), "ERROR_INVALID_ARGUMENT", "Invalid constraint sense 'x' for constraint 1"),
        (bad(vtype=b"CQ"), "ERROR_INVALID_ARGUMENT", "Invalid variable type 'Q' for variable 1"),
        (bad(rhs=np.array([1.0, np.nan, 1.0])), "ERROR_INVALID_ARGUMENT", "NaN"),
        (bad(vval=np.array([1.0, 1.0, 1.0, np.nan, 3.0])), "ERROR_INVALID_ARGUMENT", "NaN coefficient"),
        (bad(vval=np.array([1.0, 1.0, 1.0, np.inf, 3.0])), "ERROR_INVALID_ARGUMENT",
         "Invalid coefficient inf for Constraint 0 in column 1"),
        (bad(obj=np.array([0.0, -np.inf])), "ERROR_INVALID_ARGUMENT", "Invalid objective coefficient -inf for variable 1"),
        (bad(lb=np.array([0.0, np.nan])), "ERROR_INVALID_ARGUMENT", "NaN"),
        (bad(numvars=-1), "ERROR_INVALID_ARGUMENT", "Negative number of variables"),
        (bad(numconstrs=-1), "ERROR_INVALID_ARGUMENT", "Negative number of constraints"),
        (bad(modelname=b"n" * 300), "ERROR_INVALID_ARGUMENT", "name is too long"),
        (bad(objsense=0), "ERROR_INVALID_ARGUMENT", "Invalid objective sense 0"),
        (bad(objcon=float("nan")), "ERROR_INVALID_ARGUMENT", "Invalid objective constant NaN"),
        (bad(objcon=float("inf")), "ERROR_INVALID_ARGUMENT", "Invalid objective constant inf"),
        (bad(objcon=-1e100), "ERROR_INVALID_ARGUMENT", "Invalid objective constant -inf"),
    ],
)
def test_library_refusals(env, small, changes, code, text):
    small.update(changes)
    with pytest.raises(ZoltraError) as info:
        loaded(env, small, check=False)
    assert info.value.errno == getattr(ZTR, code)
    assert text in info.value.message


def test_library_refusal_passes_the_check_first(env, small):
    # The module never looks at values: a row index out of range passes the
    # check and is refused by the library.
    small["vind"] = np.array([0, 1, 5, 0, 1], dtype=np.int32)
    _rawload._load_model_check_args(**check_args(small))
    with pytest.raises(ZoltraError, match="Constraint index 5 out of range"):
        loaded(env, small)


def test_null_buffers_without_check(env):
    # No coefficients at all and no right-hand sides: an empty matrix and
    # zero right-hand sides.
    args = dict(numvars=2, numconstrs=1, sense=b"=", rhs=None, vbeg=None, vlen=None, vind=None, vval=None)
    with loaded(env, args, check=False) as md:
        assert md.NumNZs == 0
        assert md.getAttr("RHS", md.getConstrs()) == [0.0]


def test_environment_errors(small):
    empty = Env(empty=True)
    with pytest.raises(ZoltraError) as info:
        loaded(empty, small)
    assert info.value.message == "Environment not started"
    empty.dispose()
    with pytest.raises(ZoltraError) as info:
        loaded(empty, small)
    assert info.value.errno == ZTR.ERROR_NULL_ARGUMENT
