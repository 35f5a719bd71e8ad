// The solver library's last error texts of environments and models.
#include "exception.hpp"
#include "ztr.h"

namespace exception {
namespace {

/// Copies the library's text at once, then decodes it so that reading a
/// message never fails on its content.
PyObject *copy_and_decode(const char *text) noexcept {
    if (!text) text = "";
    PyObject *copy = PyBytes_FromString(text);
    if (!copy) return nullptr;
    PyObject *result = PyUnicode_DecodeUTF8(PyBytes_AS_STRING(copy), PyBytes_GET_SIZE(copy), "replace");
    Py_DECREF(copy);
    return result;
}

}  // namespace

PyObject *get_env_errormsg_string(void *env) noexcept {
    return copy_and_decode(ZTRgeterrormsg(static_cast<ZTRenv *>(env)));
}

PyObject *get_model_errormsg_string(void *model) noexcept {
    return copy_and_decode(ZTRgetmerrormsg(static_cast<ZTRmodel *>(model)));
}

}  // namespace exception
