// Text conversion for the solver library, and the string and scalar tests.
#include "basics.hpp"

namespace basics {

nb::object stringtobytes(nb::handle string_in) {
    // Bytes go to the library as they are, the very object.
    if (PyBytes_Check(string_in.ptr())) return nb::borrow(string_in);
    return interop::own(PyObject_CallMethodOneArg(string_in.ptr(), statics.encode, statics.utf8));
}

nb::object bytestostring(nb::handle bytes_in) {
    if (PyBytes_Check(bytes_in.ptr())) return interop::own(PyObject_CallMethodNoArgs(bytes_in.ptr(), statics.decode));
    return nb::borrow(bytes_in);
}

bool isstr(nb::handle x) { return PyUnicode_Check(x.ptr()); }

bool isscalar(nb::handle value) {
    // float() semantics: numbers, number texts (str, bytes, bytearray),
    // __float__ and __index__.
    PyObject *f = PyNumber_Float(value.ptr());
    if (f) {
        Py_DECREF(f);
        return true;
    }
    // A failed conversion means "not a scalar"; an interrupt, an exit request
    // or an exhausted memory is no answer about the value and goes on.
    if (!PyErr_ExceptionMatches(PyExc_Exception) || PyErr_ExceptionMatches(PyExc_MemoryError)) interop::raise_pending();
    PyErr_Clear();
    return false;
}

}  // namespace basics
