// The handle-capsule reader every module binds from `_basics` (see
// capi_sigs.hpp).
#include "capi_sigs.hpp"

namespace interop {

namespace {
PtrFn *c_ptr = nullptr;  // `_basics._ptr`, bound by the module's start-up
}  // namespace

void bind_ptr() { c_ptr = bind_capi<PtrFn>("ruzadeze._basics", "_ptr", SIG_PTR); }

void *pointer_of(nb::handle capsule) {
    void *p = c_ptr(capsule.ptr());
    check_pending();  // NULL alone is None, passed on
    return p;
}

void *field_pointer(nb::handle obj, PyObject *field) {
    nb::object capsule = own(PyObject_GetAttr(obj.ptr(), field));
    return pointer_of(capsule);
}

}  // namespace interop
