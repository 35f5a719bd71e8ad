// Attribute engine: catalogue lookup of an attribute descriptor, and the
// solver's error text for an object's model or environment.
#include "attrkit.hpp"

namespace attrkit {

namespace {
/// 1 and the member (new reference) if `obj` has it, 0 if it has not (an
/// AttributeError while looking counts as absence), throws otherwise.
int lookup_member(nb::handle obj, PyObject *name, nb::object &out) {
    PyObject *v = nullptr;
#if PY_VERSION_HEX >= 0x030D0000
    int rc = PyObject_GetOptionalAttr(obj.ptr(), name, &v);
#else
    int rc = _PyObject_LookupAttr(obj.ptr(), name, &v);
#endif
    interop::check(rc);
    if (rc > 0) out = nb::steal(v);
    return rc;
}
}  // namespace

Descriptor lookup_descriptor(nb::handle obj, nb::handle attrname, nb::handle uattrname) {
    const char *name = c_name(uattrname);
    ZTRmodel *model = model_of(obj);
    Descriptor d;
    int rc = name ? ZTRgetattrinfo(model, name, &d.type, &d.kind, &d.settable) : 1;
    if (rc != 0) raise_no_attribute(obj, attrname);
    return d;
}

nb::object geterrormsg(nb::handle obj) {
    nb::object member;
    if (lookup_member(obj, statics.cmodel, member)) {
        return interop::own(statics.c_model_errormsg(interop::pointer_of(member)));
    }
    if (lookup_member(obj, statics.cenv, member)) {
        return interop::own(statics.c_env_errormsg(interop::pointer_of(member)));
    }
    return interop::own(PyUnicode_FromStringAndSize("", 0));
}

nb::object py_geterrormsg(nb::handle obj) { return geterrormsg(obj); }

nb::object py_getattrinfo(nb::handle obj, nb::handle attrname) {
    nb::object uattrname = name_bytes(attrname);
    Descriptor d = lookup_descriptor(obj, attrname, uattrname);
    return interop::own(Py_BuildValue("(iii)", d.type, d.kind, d.settable));
}

}  // namespace attrkit
