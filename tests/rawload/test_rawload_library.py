"""The solver library's whole-model load called directly: what the Python
loader cannot reach (names, NULL arguments), and that a refused load leaves
no model behind."""

import ctypes as C

import pytest

from support import solverlib
from support.solverlib import dbls, ints, lib, names
from ruzadeze._ztr import ZTR

MODELS = 1


@pytest.fixture
def env():
    e = solverlib.new_env(OutputFlag=0)
    yield e
    lib.ZTRfreeenv(e)


def xload(env, out, n=2, m=1, sense=b"<", vbeg=(0, 1), vlen=(1, 1), vind=(0, 0), vval=(1.0, 2.0),
          varnames=None, constrnames=None, name=b"x", vtype=None, columns=True):
    cols = ((C.c_size_t * n)(*vbeg), ints(vlen), ints(vind), dbls(vval)) if columns else (None,) * 4
    return lib.ZTRXloadmodel(env, out, name, n, m, 1, 0.0, None, sense, None, *cols, None, None, vtype,
                             varnames, constrnames)


def test_names(env):
    out = C.c_void_p()
    assert xload(env, C.byref(out), varnames=names(["x", "y"]), constrnames=names(["c"])) == 0
    try:
        assert solverlib.get_int(out, "NumNZs") == (0, 2)
        v = C.c_int()
        assert lib.ZTRgetvarbyname(out, b"y", C.byref(v)) == 0 and v.value == 1
        assert lib.ZTRgetconstrbyname(out, b"c", C.byref(v)) == 0 and v.value == 0
    finally:
        lib.ZTRfreemodel(out)


@pytest.mark.parametrize(
    "kw,code",
    [
        (dict(varnames=names(["x", "y" * 300])), ZTR.ERROR_INVALID_ARGUMENT),
        (dict(constrnames=names(["c" * 300])), ZTR.ERROR_INVALID_ARGUMENT),
        (dict(sense=None), ZTR.ERROR_NULL_ARGUMENT),
        (dict(vind=(0, 1)), ZTR.ERROR_INDEX_OUT_OF_RANGE),
        (dict(vlen=(1, -1)), ZTR.ERROR_INVALID_ARGUMENT),
        (dict(vtype=b"CX"), ZTR.ERROR_INVALID_ARGUMENT),
        (dict(n=-1, columns=False), ZTR.ERROR_INVALID_ARGUMENT),
    ],
)
def test_refused_load_leaves_nothing(env, kw, code):
    made0, freed0, _ = solverlib.handle_counts(MODELS)
    out = C.c_void_p(12345)
    assert xload(env, C.byref(out), **kw) == code
    assert out.value is None
    assert solverlib.errmsg(env)
    made, freed, _ = solverlib.handle_counts(MODELS)
    assert made - made0 == freed - freed0


def test_null_handles(env):
    out = C.c_void_p()
    assert xload(None, C.byref(out)) == ZTR.ERROR_NULL_ARGUMENT
    assert xload(env, None) == ZTR.ERROR_NULL_ARGUMENT


def test_no_columns(env):
    out = C.c_void_p()
    assert xload(env, C.byref(out), columns=False) == 0
    try:
        assert solverlib.get_int(out, "NumNZs") == (0, 0)
        assert solverlib.get_int(out, "NumVars") == (0, 2)
    finally:
        lib.ZTRfreemodel(out)
