// Owned references and raised errors: the ground the rest of interop/
// stands on (interop.hpp and docs.cpp include it).
#pragma once

#include <nanobind/nanobind.h>

namespace nb = nanobind;

namespace interop {

/// Takes ownership of a new reference; NULL means a Python error is pending.
inline nb::object own(PyObject *p) {
    if (!p) throw nb::python_error();
    return nb::steal(p);
}

/// Borrows a reference (NULL means a Python error is pending).
inline nb::object borrow(PyObject *p) {
    if (!p) throw nb::python_error();
    return nb::borrow(p);
}

/// An interned str kept for the process (a module's static data).
inline PyObject *intern(const char *s) { return own(PyUnicode_InternFromString(s)).release().ptr(); }

/// Throws the pending Python error when a C-API call reported failure (< 0).
inline int check(int rc) {
    if (rc < 0) throw nb::python_error();
    return rc;
}

/// Throws the pending Python error if there is one.
inline void check_pending() {
    if (PyErr_Occurred()) throw nb::python_error();
}

/// Sets `type` with a PyUnicode_FromFormat message and throws it.
[[noreturn]] void raise(PyObject *type, const char *fmt, ...);

/// Sets `type` with the object `value` (e.g. a message str) and throws it.
[[noreturn]] void raise_object(PyObject *type, nb::handle value);

/// `from module import name`: a new reference; a missing name fails with the
/// ImportError text of an ordinary from-import.
nb::object import_from(const char *module, const char *name);

/// `import module`, kept for the process (a module's static data).
inline PyObject *keep_module(const char *module) { return own(PyImport_ImportModule(module)).release().ptr(); }

/// `from module import name`, kept for the process (a module's static data).
inline PyObject *keep_name(const char *module, const char *name) { return import_from(module, name).release().ptr(); }

}  // namespace interop
