// Small helpers shared by the source files of ruzadeze._modelaid.
#include "modelaid.hpp"

namespace modelaid {

nb::object ztr(const char *name) { return interop::own(PyObject_GetAttrString(statics.ZTR, name)); }

nb::object fstring_text(nb::handle obj) {
    nb::object no_format = interop::own(PyUnicode_FromString(""));
    return interop::own(PyObject_Format(obj.ptr(), no_format.ptr()));
}

}  // namespace modelaid
