"""Quadratic objective terms added from coordinate buffers: the terms reach
the solver model, the argument check and its order, and the refusals."""

import numpy as np
import pytest

from ruzadeze import _rawload
from ruzadeze._exception import ZoltraError
from ruzadeze._model import Model
from ruzadeze._ztr import ZTR
from support import solverlib
from support.model import mptr
from support.rawload import misaligned

add = _rawload._add_qp_terms_memoryview


def i32(values):
    return np.array(values, dtype=np.int32)


# Buffers as given, and one byte off their type's alignment (the library
# read those in place, which C does not allow for its types).
@pytest.mark.parametrize("wrap", [lambda a: a, misaligned], ids=["aligned", "misaligned"])
def test_terms_reach_the_model(md, wrap):
    # min x'Qx - sum(x) over a box wide enough for the unconstrained optimum,
    # with Q given as scattered, repeated terms in both triangles.
    rows, cols = i32([0, 1, 2, 0, 1, 0]), i32([0, 1, 2, 1, 0, 0])
    vals = np.array([1.0, 2.0, 3.0, 0.25, 0.25, 1.0])
    add(model=md, numqnz=6, qrow=wrap(rows), qcol=wrap(cols), qval=wrap(vals))
    md.setAttr("Obj", md.getVars(), [-1.0, -1.0, -1.0])
    md.optimize()
    Q = np.zeros((3, 3))
    np.add.at(Q, (rows, cols), vals)
    H = Q + Q.T  # gradient of x'Qx
    x = np.linalg.solve(H, np.ones(3))
    assert [v.X for v in md.getVars()] == pytest.approx(x, abs=1e-6)
    assert md.ObjVal == pytest.approx(x @ Q @ x - x.sum(), abs=1e-8)


def test_terms_wait_for_the_update_and_leave_the_model_alone(md):
    before = dict(vars(md))
    add(model=md, numqnz=2, qrow=i32([0, 1]), qcol=i32([0, 2]), qval=np.array([1.0, -2.0]))
    assert dict(vars(md)) == before
    assert solverlib.get_int(mptr(md), "NumQNZs") == (0, 0)
    md.update()
    assert md.NumQNZs == 2


def test_no_terms(md):
    e = np.empty(0, np.int32)
    add(model=md, numqnz=0, qrow=e, qcol=e, qval=np.empty(0))
    add(model=md, numqnz=0, qrow=None, qcol=None, qval=None, check=False)
    md.update()
    assert md.NumQNZs == 0


@pytest.mark.parametrize(
    "changes,exc,text",
    [
        (dict(numqnz=ZTR.MAXINT + 1, qcol=None), ValueError, f"'numqnz' cannot be greater than {ZTR.MAXINT}"),
        (dict(numqnz=ZTR.MAXINT), ValueError, f"'qcol' array must have length {ZTR.MAXINT}"),
        (dict(qrow=i32([0]).astype(np.int64), qcol=np.ones(2)), ValueError, "'qcol' array must be int32 data type"),
        (dict(qrow=np.array([0, 1], dtype=np.int64)), ValueError, "'qrow' array must be int32 data type"),
        (dict(qrow=None), TypeError, "'qrow' (type <class 'NoneType'>) cannot be cast to a view"),
        (dict(qval=np.ones(3)), ValueError, "'qval' array must have length 2"),
        (dict(qval=np.ones(2, np.float32)), ValueError, "'qval' array must be float64 data type"),
    ],
)
@pytest.mark.parametrize("road", ["check_args", "adder"])
def test_check_table(md, road, changes, exc, text):
    args = dict(numqnz=2, qrow=i32([0, 1]), qcol=i32([1, 2]), qval=np.ones(2))
    args.update(changes)
    with pytest.raises(exc) as info:
        if road == "check_args":
            _rawload._add_qp_terms_check_args(args["numqnz"], args["qrow"], args["qcol"], args["qval"])
        else:
            add(model=md, **args)
    assert str(info.value) == text


@pytest.mark.parametrize("check", [True, False])
def test_adder_refusals(md, check):
    good = dict(numqnz=1, qrow=i32([0]), qcol=i32([0]), qval=np.ones(1))
    with pytest.raises(TypeError, match="^'model' must be an Model object$"):
        add(model=object(), check=check, **dict(good, qrow="junk"))
    with pytest.raises(OverflowError):
        add(model=md, check=False, **dict(good, numqnz=2**31))
    with pytest.raises(TypeError):
        add(md, **good)
    # Without the check, the element type and layout are still required.
    with pytest.raises(ValueError, match="'qval' array must be float64 data type"):
        add(model=md, check=False, **dict(good, qval=np.ones(1, np.float32)))
    with pytest.raises(ValueError, match="'qrow' array must be C-contiguous"):
        add(model=md, check=False, **dict(good, qrow=np.zeros(4, np.int32)[::2]))


@pytest.mark.parametrize("check", [True, False])
@pytest.mark.parametrize(
    "changes,code,text",
    [
        (dict(qrow=i32([3])), "ERROR_INDEX_OUT_OF_RANGE", "Variable index (3, 0) out of range"),
        (dict(qcol=i32([-1])), "ERROR_INDEX_OUT_OF_RANGE", "out of range"),
        (dict(qval=np.array([np.nan])), "ERROR_INVALID_ARGUMENT", "NaN"),
    ],
)
def test_library_refusals(md, check, changes, code, text):
    args = dict(numqnz=1, qrow=i32([0]), qcol=i32([0]), qval=np.ones(1))
    args.update(changes)
    with pytest.raises(ZoltraError) as info:
        add(model=md, check=check, **args)
    assert info.value.errno == getattr(ZTR, code)
    assert text in info.value.message


def test_null_buffers_and_disposed_model(env):
    m = Model(env=env)
    m.addVar()
    m.update()
    with pytest.raises(ZoltraError) as info:
        add(model=m, numqnz=1, qrow=None, qcol=i32([0]), qval=np.ones(1), check=False)
    assert info.value.errno == ZTR.ERROR_NULL_ARGUMENT
    m.dispose()
    with pytest.raises(ZoltraError) as info:
        add(model=m, numqnz=1, qrow=i32([0]), qcol=i32([0]), qval=np.ones(1))
    assert info.value.errno == ZTR.ERROR_NULL_ARGUMENT
    assert "freed" in info.value.message
