"""Calling the C-level functions of a module's __capi__ table from tests, and
running code in a fresh interpreter that sees the same built package."""

import ctypes
import os
import subprocess
import sys
import textwrap

import ruzadeze

_api = ctypes.pythonapi
_api.PyCapsule_GetName.restype = ctypes.c_char_p
_api.PyCapsule_GetName.argtypes = [ctypes.py_object]
_api.PyCapsule_GetPointer.restype = ctypes.c_void_p
_api.PyCapsule_GetPointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
_api.PyCapsule_New.restype = ctypes.py_object
_api.PyCapsule_New.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]

# Capsule names are kept by pointer: the texts must outlive the capsules.
_NAMES = {}

# PYFUNCTYPE holds the interpreter lock and raises a pending exception.
TO_OBJECT = ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.c_void_p)  # PyObject *(void *)
TO_POINTER = ctypes.PYFUNCTYPE(ctypes.c_void_p, ctypes.py_object)  # void *(PyObject *)


def capsule_name(capsule):
    """The capsule's name as bytes, None for an unnamed capsule."""
    return _api.PyCapsule_GetName(capsule)


def capsule_pointer(capsule):
    """The pointer of a capsule (named or not) as an int."""
    return _api.PyCapsule_GetPointer(capsule, _api.PyCapsule_GetName(capsule))


def named_capsule(address, name):
    """A capsule around `address` with the given name (bytes)."""
    kept = _NAMES.setdefault(name, ctypes.create_string_buffer(name))
    return _api.PyCapsule_New(address, ctypes.cast(kept, ctypes.c_char_p), None)


def capi_function(module, name, prototype):
    """The table entry `name` of `module`, callable through `prototype`."""
    return prototype(capsule_pointer(module.__capi__[name]))


def run_fresh(code):
    """Runs `code` in a new interpreter on the same built package; its output."""
    stage = os.path.dirname(os.path.dirname(ruzadeze.__file__))
    env = dict(os.environ, PYTHONPATH=stage)
    res = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], cwd=stage, env=env,
        capture_output=True, text=True, timeout=60,
    )
    assert res.returncode == 0, res.stderr
    return res.stdout.strip()
