// Attribute engine: announcing an attribute read to the solver, and listing
// the catalogue's attribute names of one element kind.
#include "attrkit.hpp"

namespace attrkit {

nb::object py_prefetchattr(nb::handle obj, nb::handle attrname, nb::handle is_model) {
    nb::object uattrname = name_bytes(attrname);
    Descriptor d = lookup_descriptor(obj, attrname, uattrname);
    if (!interop::truth(is_model)) {
        nb::object kind = interop::own(PyLong_FromLong(d.kind));
        nb::object typeenum = interop::own(PyObject_GetAttr(obj.ptr(), statics.typeenum));
        if (interop::check(PyObject_RichCompareBool(kind.ptr(), typeenum.ptr(), Py_NE)))
            raise_no_attribute(obj, attrname);
    }
    int rc = ZTRprefetchattr(model_of(obj), c_text(uattrname));
    if (rc != 0) raise_solver_text(obj);
    return nb::none();
}

nb::object py_attrlist(nb::handle cmodel, nb::handle type) {
    nb::list result;
    nb::object bytestostring = global("_bytestostring");
    int count = ZTRgetnumattributes(open_model(cmodel));
    for (int i = 0; i < count; ++i) {
        char *name = nullptr;
        // An entry whose name or kind the catalogue cannot give is left out:
        // there is nothing sound to list for it.
        if (ZTRgetattrname(open_model(cmodel), i, &name) != 0 || !name) continue;
        nb::object attrname = text_to_str(bytestostring, name);
        int kind = -1;
        if (ZTRgetattrinfo(open_model(cmodel), name, nullptr, &kind, nullptr) != 0) continue;
        nb::object k = interop::own(PyLong_FromLong(kind));
        if (interop::check(PyObject_RichCompareBool(k.ptr(), type.ptr(), Py_EQ))) result.append(attrname);
    }
    return result;
}

}  // namespace attrkit
