"""Handle capsules, the C-function table of _basics and module start-up."""

import importlib
import importlib.util
import sys

import pytest

from ruzadeze import _basics

from support.capi import (
    TO_OBJECT, TO_POINTER, capi_function, capsule_name, capsule_pointer, named_capsule, run_fresh,
)

wrapptr = capi_function(_basics, "_wrapptr", TO_OBJECT)
ptr = capi_function(_basics, "_ptr", TO_POINTER)


def test_table_order_and_signature_texts():
    assert list(_basics.__capi__) == ["_wrapptr", "_ptr"]
    assert capsule_name(_basics.__capi__["_wrapptr"]) == b"PyObject *(void *)"
    assert capsule_name(_basics.__capi__["_ptr"]) == b"void *(PyObject *)"


def test_wrapptr_null_is_none_and_pointer_round_trips():
    assert wrapptr(None) is None
    a, b = wrapptr(0x1234560), wrapptr(0x1234560)
    assert a is not b
    assert capsule_name(a) is None
    assert capsule_pointer(a) == capsule_pointer(b) == 0x1234560
    assert ptr(a) == 0x1234560
    assert ptr(None) is None  # the null pointer, and no exception pending


def test_ptr_takes_no_reference():
    cap = wrapptr(0x10)
    before = sys.getrefcount(cap)
    for _ in range(100):
        ptr(cap)
    assert sys.getrefcount(cap) == before


@pytest.mark.parametrize(
    "obj, text",
    [
        (5, "PyCapsule_GetPointer called with invalid PyCapsule object"),
        ("capsule", "PyCapsule_GetPointer called with invalid PyCapsule object"),
        (named_capsule(0x20, b"model"), "PyCapsule_GetPointer called with incorrect name"),
    ],
)
def test_ptr_refuses_non_capsules_and_named_capsules(obj, text):
    with pytest.raises(ValueError) as info:
        ptr(obj)
    assert str(info.value) == text


def test_no_numpy_at_start_up():
    out = run_fresh("import sys; from ruzadeze import _basics; print('numpy' in sys.modules)")
    assert out == "False"


def test_functions_in_start_up_order():
    names = [n for n in vars(_basics) if n.startswith("_") and not n.startswith("__")]
    assert names == [
        "_stringtobytes", "_bytestostring", "_isstr", "_isscalar", "_axis_to_axeslist",
        "_matmul_shape", "_broadcast_shapes", "_all_refs_match", "_dense_matmul_kernel",
        "_sparse_right_matmul_kernel", "_sparse_left_matmul_kernel",
    ]


def test_second_initialisation_is_refused():
    out = run_fresh(
        """
        import importlib.util
        from ruzadeze import _basics
        spec = importlib.util.find_spec("ruzadeze._basics")
        spec.loader.exec_module(_basics)  # the same module object: nothing happens
        try:
            spec.loader.exec_module(importlib.util.module_from_spec(spec))
        except RuntimeError as e:
            print(e)
        """
    )
    assert out == "Module '_basics' has already been imported. Re-initialisation is not supported."


@pytest.mark.parametrize(
    "module, exc_type, text",
    [
        ("_test_capi_missing", ImportError,
         "ruzadeze._basics does not export expected C function _nothere"),
        ("_test_capi_badsig", TypeError,
         "C function ruzadeze._basics._ptr has wrong signature "
         "(expected void *(PyObject*), got void *(PyObject *))"),
        ("_test_capi_notable", AttributeError, "module 'ruzadeze' has no attribute '__capi__'"),
    ],
)
def test_binding_failure_fails_the_import(module, exc_type, text):
    name = "ruzadeze." + module
    if importlib.util.find_spec(name) is None:
        pytest.skip("test modules not built")
    for _ in range(2):  # not registered, and a retry fails the same way
        with pytest.raises(exc_type) as info:
            importlib.import_module(name)
        assert type(info.value) is exc_type
        assert str(info.value) == text
        assert info.value.__cause__ is None
        assert name not in sys.modules
