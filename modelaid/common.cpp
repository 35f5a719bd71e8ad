// Small helpers shared by the source files of ruzadeze._modelaid.
#include "modelaid.hpp"

namespace modelaid {

nb::object ztr(const char *name) { return interop::own(PyObject_GetAttrString(g.ZTR, name)); }

void raise_zoltra(nb::handle code, nb::handle message) {
    nb::object err = interop::own(PyObject_CallFunctionObjArgs(g.ZoltraError, code.ptr(), message.ptr(), nullptr));
    PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(err.ptr())), err.ptr());
    throw nb::python_error();
}

void raise_zoltra(nb::handle code, const char *message) {
    nb::object text = interop::own(PyUnicode_FromString(message));
    raise_zoltra(code, text);
}

nb::object fstring_text(nb::handle obj) {
    nb::object no_format = interop::own(PyUnicode_FromString(""));
    return interop::own(PyObject_Format(obj.ptr(), no_format.ptr()));
}

}  // namespace modelaid
