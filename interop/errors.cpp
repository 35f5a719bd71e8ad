// Raising the package's ZoltraError from native code.
#include "errors.hpp"

namespace interop {

PyObject *zoltra_error_type() {
    static PyObject *type = nullptr;  // process lifetime, leaked on purpose
    if (!type) {
        nb::object mod = own(PyImport_ImportModule("ruzadeze._exception"));
        type = own(PyObject_GetAttrString(mod.ptr(), "ZoltraError")).release().ptr();
    }
    return type;
}

void raise_zoltra(int code, nb::handle source) {
    PyObject *type = zoltra_error_type();
    nb::object err = own(PyObject_CallFunction(type, "iO", code, source.ptr()));
    PyErr_SetObject(type, err.ptr());
    throw nb::python_error();
}

void raise_zoltra(int code, const char *message) {
    nb::object msg = own(PyUnicode_FromString(message));
    raise_zoltra(code, msg);
}

}  // namespace interop
