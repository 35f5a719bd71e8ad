"""Support for the attribute-engine tests: a small model made straight
through the solver library with ctypes, and duck-typed objects that carry the
attribute protocol (``_cmodel``, ``_typename``, ``_typeenum``,
``__cindex__``)."""

import ctypes

from ruzadeze import _basics

from . import solverlib

LIB = solverlib.lib
_vp = ctypes.c_void_p
_cp = ctypes.c_char_p

# `_basics._wrapptr`, reached through the module's C-function table.
_capsule_pointer = ctypes.PYFUNCTYPE(_vp, ctypes.py_object, _cp)(("PyCapsule_GetPointer", ctypes.pythonapi))
_wrap = ctypes.PYFUNCTYPE(ctypes.py_object, _vp)(
    _capsule_pointer(_basics.__capi__["_wrapptr"], b"PyObject *(void *)"))


def wrapptr(address):
    """A handle capsule around a raw pointer, made by `_basics._wrapptr`."""
    return _wrap(address)


class ModelObj:
    """A model as the attribute engine sees it."""

    _typename = "Model"
    _typeenum = 0

    def __init__(self, cmodel):
        self._cmodel = cmodel


class Handle:
    """One element handle (a variable by default)."""

    def __init__(self, cmodel, index, typename="Var", typeenum=1):
        self._cmodel = cmodel
        self._index = index
        self._typename = typename
        self._typeenum = typeenum

    def __cindex__(self):
        return self._index


class ArrayObj:
    """An array of elements (MVar-like): no index of its own."""

    def __init__(self, cmodel, typename="MVar", typeenum=1):
        self._cmodel = cmodel
        self._typename = typename
        self._typeenum = typeenum


class Solver:
    """Three variables x0..x2 and two constraints c0, c1 in a fresh model."""

    def __init__(self):
        self.env = solverlib.new_env(OutputFlag=0)
        self.ptr = solverlib.new_model(self.env)
        for j in range(3):
            assert LIB.ZTRaddvar(self.ptr, 0, None, None, 1.0, 0.0, 10.0, b"C", f"x{j}".encode()) == 0
        ind = (ctypes.c_int * 2)(0, 1)
        val = (ctypes.c_double * 2)(1.0, 1.0)
        assert LIB.ZTRaddconstr(self.ptr, 2, ind, val, b"<", 4.0, b"c0") == 0
        assert LIB.ZTRaddconstr(self.ptr, 2, ind, val, b">", 1.0, b"c1") == 0
        assert LIB.ZTRupdatemodel(self.ptr) == 0
        self.cmodel = wrapptr(self.ptr.value)
        self.model = ModelObj(self.cmodel)

    def var(self, j):
        return Handle(self.cmodel, j)

    def constr(self, i):
        return Handle(self.cmodel, i, "Constr", 2)

    def update(self):
        """Applies pending attribute writes (the library keeps them until then)."""
        assert LIB.ZTRupdatemodel(self.ptr) == 0

    def raw_dbl(self, name, j):
        """A double element attribute as the library holds it after an update
        (no mapping)."""
        self.update()
        out = ctypes.c_double()
        assert LIB.ZTRgetdblattrelement(self.ptr, name.encode(), j, ctypes.byref(out)) == 0
        return out.value

    def raw_char(self, name, j):
        self.update()
        out = ctypes.c_char()
        assert LIB.ZTRgetcharattrelement(self.ptr, name.encode(), j, ctypes.byref(out)) == 0
        return out.value

    def close(self):
        LIB.ZTRfreemodel(self.ptr)
        LIB.ZTRfreeenv(self.env)


CALLBACK = solverlib.CBFUNC
