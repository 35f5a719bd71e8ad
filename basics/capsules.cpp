// Handle capsules: raw solver handles carried between the package's modules.
#include "capsules.hpp"

namespace basics {

PyObject *wrapptr(void *p) noexcept {
    if (!p) Py_RETURN_NONE;
    // No destructor: the capsule never owns the handle it carries.
    return PyCapsule_New(p, nullptr, nullptr);
}

void *ptr(PyObject *obj) noexcept {
    if (obj == Py_None) return nullptr;
    // Refuses non-capsules and named capsules with the interpreter's ValueError.
    return PyCapsule_GetPointer(obj, nullptr);
}

}  // namespace basics
