// Owned references and raised errors (see pyref.hpp).
#include "pyref.hpp"

#include <cstdarg>

namespace interop {

void raise(PyObject *type, const char *fmt, ...) {
    // A NULL message means the formatting itself failed and left its own error pending, so
    // raise_pending throws that error in place of `type`.
    va_list ap;
    va_start(ap, fmt);
    PyObject *msg = PyUnicode_FromFormatV(fmt, ap);
    va_end(ap);
    if (msg) {
        PyErr_SetObject(type, msg);
        Py_DECREF(msg);
    }
    raise_pending();
}

void raise_object(PyObject *type, nb::handle value) {
    PyErr_SetObject(type, value.ptr());
    raise_pending();
}

void raise_instance(nb::object exc) {
    // PyErr_Restore takes over one reference to the type and one to the value, hence the new
    // reference here and the release() below.
    PyObject *type = Py_NewRef(reinterpret_cast<PyObject *>(Py_TYPE(exc.ptr())));
    PyErr_Restore(type, exc.release().ptr(), nullptr);
    raise_pending();
}

PyObject *set_error(PyObject *type, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    PyErr_FormatV(type, fmt, ap);
    va_end(ap);
    return nullptr;
}

nb::object import_from(const char *module, const char *name) {
    nb::object mod = own(PyImport_ImportModule(module));
    PyObject *obj = PyObject_GetAttrString(mod.ptr(), name);
    if (!obj) {
        // Only a missing name is reworded as an ImportError; an error of another type, raised by a
        // module's own __getattr__ say, passes through unchanged.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) raise_pending();
        PyErr_Clear();
        raise(PyExc_ImportError, "cannot import name '%s' from '%s'", name, module);
    }
    return nb::steal(obj);
}

}  // namespace interop
