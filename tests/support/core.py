"""Support for the handle, environment and callback tests of ruzadeze._core:
a small solver model made straight through the library, wrapped in the
capsule that handles carry."""

import ctypes

from . import solverlib
from .solverlib import lib

_api = ctypes.pythonapi
_api.PyCapsule_New.restype = ctypes.py_object
_api.PyCapsule_New.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
_api.PyCapsule_GetPointer.restype = ctypes.c_void_p
_api.PyCapsule_GetPointer.argtypes = [ctypes.py_object, ctypes.c_char_p]


def capsule(address):
    """An unnamed handle capsule around `address`."""
    return _api.PyCapsule_New(address, None, None)


def pointer(capsule_obj):
    """The address held by an unnamed capsule."""
    return _api.PyCapsule_GetPointer(capsule_obj, None)


class SolverModel:
    """A model with variables x (0..inf, continuous) and y (-1..5, integer)
    and one constraint c0: x + y <= 4, updated."""

    def __init__(self, env):
        self.env = env
        self.ptr = solverlib.new_model(pointer(env._cenv))
        inf = 1e100
        assert lib.ZTRaddvar(self.ptr, 0, None, None, 1.0, 0.0, inf, b"C", b"x") == 0
        assert lib.ZTRaddvar(self.ptr, 0, None, None, 2.0, -1.0, 5.0, b"I", b"y") == 0
        assert lib.ZTRaddconstr(self.ptr, 2, solverlib.ints([0, 1]), solverlib.dbls([1.0, 1.0]),
                                b"<", 4.0, b"c0") == 0
        assert lib.ZTRupdatemodel(self.ptr) == 0
        self.capsule = capsule(self.ptr)

    def free(self):
        if self.ptr:
            lib.ZTRfreemodel(self.ptr)
            self.ptr = None

