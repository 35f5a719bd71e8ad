// Raising the package's ZoltraError from native code.
#include "errors.hpp"

#include <cstdarg>

namespace interop {

PyObject *zoltra_error_type() {
    static PyObject *type = nullptr;  // process lifetime, leaked on purpose
    // The class is looked up at the first error, not at start-up. `type` is assigned only once
    // both steps have worked, so a failed import leaves it null and the next call tries again.
    if (!type) {
        nb::object mod = own(PyImport_ImportModule("ruzadeze._exception"));
        type = own(PyObject_GetAttrString(mod.ptr(), "ZoltraError")).release().ptr();
    }
    return type;
}

void raise_zoltra(int code, nb::handle source) {
    PyObject *type = zoltra_error_type();
    // The "iO" format builds a two-item argument tuple, so `source` arrives as one argument even
    // if it is itself a tuple.
    nb::object err = own(PyObject_CallFunction(type, "iO", code, source.ptr()));
    raise_object(type, err);
}

void raise_zoltra(int code, const char *message) {
    nb::object msg = own(PyUnicode_FromString(message));
    raise_zoltra(code, msg);
}

void raise_zoltra_format(int code, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    PyObject *msg = PyUnicode_FromFormatV(fmt, ap);
    // The argument list is closed before own() sees the result, so a failed format cannot leave it
    // open.
    va_end(ap);
    nb::object text = own(msg);
    raise_zoltra(code, text);
}

void raise_not_in_model(int code, const char *what) { raise_zoltra_format(code, "%s not in model", what); }

void raise_not_in_model(int code, nb::handle what) { raise_zoltra_format(code, "%U not in model", what.ptr()); }

void raise_zoltra_args(nb::handle args) {
    PyObject *type = zoltra_error_type();
    nb::object err = own(PyObject_Call(type, args.ptr(), nullptr));
    raise_object(type, err);
}

}  // namespace interop
