// Owned references and raised errors (see pyref.hpp).
#include "pyref.hpp"

#include <cstdarg>

namespace interop {

void raise(PyObject *type, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    PyObject *msg = PyUnicode_FromFormatV(fmt, ap);
    va_end(ap);
    if (msg) {
        PyErr_SetObject(type, msg);
        Py_DECREF(msg);
    }
    throw nb::python_error();
}

void raise_object(PyObject *type, nb::handle value) {
    PyErr_SetObject(type, value.ptr());
    throw nb::python_error();
}

nb::object import_from(const char *module, const char *name) {
    nb::object mod = own(PyImport_ImportModule(module));
    PyObject *obj = PyObject_GetAttrString(mod.ptr(), name);
    if (!obj) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw nb::python_error();
        PyErr_Clear();
        raise(PyExc_ImportError, "cannot import name '%s' from '%s'", name, module);
    }
    return nb::steal(obj);
}

}  // namespace interop
