"""Helpers for the Model tests: direct reads of the solver model through the
library, caught errors, and a solve."""

import ctypes as C

from ruzadeze._ztr import ZTR

from . import solverlib
from .capi import capsule_pointer

lib = solverlib.lib
for _name, _sig in {
    "ZTRgetcharattrlist": (C.c_int, [C.c_void_p, C.c_char_p, C.c_int, C.POINTER(C.c_int), C.c_char_p]),
    "ZTRgetstrattrelement": (C.c_int, [C.c_void_p, C.c_char_p, C.c_int, C.POINTER(C.c_char_p)]),
    "ZTRsetintattr": (C.c_int, [C.c_void_p, C.c_char_p, C.c_int]),
}.items():
    _f = getattr(lib, _name)
    _f.restype, _f.argtypes = _sig


def mptr(m):
    """The raw solver model of a Model."""
    return capsule_pointer(m._cmodel)


def intattr(m, name):
    rc, v = solverlib.get_int(mptr(m), name)
    assert rc == 0, solverlib.merrmsg(mptr(m))
    return v


def dblattr(m, name):
    rc, v = solverlib.get_dbl(mptr(m), name)
    assert rc == 0, solverlib.merrmsg(mptr(m))
    return v


def dbllist(m, name, indices):
    rc, v = solverlib.get_dbl_list(mptr(m), name, indices)
    assert rc == 0, solverlib.merrmsg(mptr(m))
    return v


def charlist(m, name, indices):
    ind = list(indices)
    out = C.create_string_buffer(max(len(ind), 1))
    rc = lib.ZTRgetcharattrlist(mptr(m), name.encode(), len(ind), solverlib.ints(ind), out)
    assert rc == 0, solverlib.merrmsg(mptr(m))
    return out.raw[: len(ind)].decode()


def strelem(m, name, index):
    out = C.c_char_p()
    rc = lib.ZTRgetstrattrelement(mptr(m), name.encode(), index, C.byref(out))
    assert rc == 0, solverlib.merrmsg(mptr(m))
    return (out.value or b"").decode()


def err(excinfo):
    """Type, code and message of a caught ZoltraError."""
    e = excinfo.value
    return type(e), e.errno, e.message


def code_and_message(excinfo):
    """Code and message of a caught ZoltraError."""
    return excinfo.value.errno, excinfo.value.message


def set_updatemode(m, mode):
    """Sets the parameter and clears the cached mode, as an update would."""
    m.params.UpdateMode = mode
    m.update()


def solve(m, maximize=False):
    """Updates, solves and returns the objective value."""
    sense = ZTR.MAXIMIZE if maximize else ZTR.MINIMIZE
    assert lib.ZTRsetintattr(mptr(m), b"ModelSense", sense) == 0
    m.update()
    rc = lib.ZTRoptimize(mptr(m))
    assert rc == 0, solverlib.merrmsg(mptr(m))
    assert intattr(m, "Status") == ZTR.OPTIMAL
    return dblattr(m, "ObjVal")


def pool_objs(m):
    """The objective value of each solution in the pool, best first."""
    out = []
    for k in range(m.SolCount):
        m.params.SolutionNumber = k
        out.append(m.PoolObjVal)
    return out


def objn_values(m):
    """The value of each objective of a multi-objective model, by index."""
    out = []
    for k in range(m.NumObj):
        m.params.ObjNumber = k
        out.append(m.ObjNVal)
    return out
