// Owned references and raised errors: the ground the rest of interop/
// stands on (interop.hpp and docs.cpp include it).
//
// The one way a module raises. Code under a nanobind binding throws:
// raise/raise_object for a Python exception of its own, raise_zoltra* for a
// ZoltraError (errors.hpp), and own/borrow/check/check_value/check_pending
// (or raise_pending) to pass on the error a failed C-API call has set. Code
// that must report failure by its return value (type slots, functions of a
// capsule table, module start-up) cannot throw: it uses set_error.
#pragma once

#include <nanobind/nanobind.h>

#include <type_traits>

namespace nb = nanobind;

namespace interop {

/// Throws the pending Python error, which a failed C-API call has set.
[[noreturn]] inline void raise_pending() { throw nb::python_error(); }

/// Takes ownership of a new reference; NULL means a Python error is pending.
inline nb::object own(PyObject *p) {
    if (!p) raise_pending();
    return nb::steal(p);
}

/// Borrows a reference (NULL means a Python error is pending).
inline nb::object borrow(PyObject *p) {
    if (!p) raise_pending();
    return nb::borrow(p);
}

/// An interned str kept for the process (a module's static data).
inline PyObject *intern(const char *s) { return own(PyUnicode_InternFromString(s)).release().ptr(); }

/// Throws the pending Python error when a C-API call reported failure (< 0:
/// an int status, or a Py_ssize_t length or size); returns `rc`.
template <class T>
inline T check(T rc) {
    static_assert(std::is_signed_v<T>, "a C-API failure is a negative result");
    if (rc < 0) raise_pending();
    return rc;
}

/// Throws the pending Python error when a C-API call whose failure value is
/// also an answer (-1 from PyLong_AsLong, -1.0 from PyFloat_AsDouble, ...)
/// reported failure; returns `v`.
template <class T>
inline T check_value(T v) {
    if (v == static_cast<T>(-1) && PyErr_Occurred()) raise_pending();
    return v;
}

/// Throws the pending Python error if there is one.
inline void check_pending() {
    if (PyErr_Occurred()) raise_pending();
}

/// Sets `type` with a PyUnicode_FromFormat message and throws it.
[[noreturn]] void raise(PyObject *type, const char *fmt, ...);

/// Sets `type` with the object `value` (a message str, or an instance of
/// `type` as it stands; none: the exception without arguments) and throws it.
[[noreturn]] void raise_object(PyObject *type, nb::handle value = nb::handle());

/// Raises the exception instance `exc` as it is: its context and cause are
/// kept, and no exception being handled is chained onto it.
[[noreturn]] void raise_instance(nb::object exc);

/// For C-level code that reports failure by its return value and may not
/// throw: sets `type` with a PyUnicode_FromFormat message (as PyErr_Format
/// does) and returns NULL, so that a slot may `return set_error(...)`.
PyObject *set_error(PyObject *type, const char *fmt, ...);

/// `from module import name`: a new reference; a missing name fails with the
/// ImportError text of an ordinary from-import.
nb::object import_from(const char *module, const char *name);

/// `import module`, kept for the process (a module's static data).
inline PyObject *keep_module(const char *module) { return own(PyImport_ImportModule(module)).release().ptr(); }

/// `from module import name`, kept for the process (a module's static data).
inline PyObject *keep_name(const char *module, const char *name) { return import_from(module, name).release().ptr(); }

}  // namespace interop
