// Attribute routing of Model: solver attribute names read and written with
// attribute syntax, the dir listing, and the attribute-protocol properties.
#include <cstring>

#include "model.hpp"

using namespace nb::literals;

namespace model {
namespace {

/// Reads that ordinary lookup misses go to getAttr.
nb::object model_getattr(nb::handle self, nb::str name) {
    const char *n = name.c_str();
    // getAttr itself, and the capsule it reads, must never route back here:
    // that would recurse without end on a Model missing either of them.
    if (std::strcmp(n, "getAttr") == 0 || std::strcmp(n, "_cmodel") == 0)
        interop::raise(PyExc_AttributeError, "'%.50s' object has no attribute '%U'", Py_TYPE(self.ptr())->tp_name,
                       name.ptr());
    return self.attr("getAttr")(name);
}

/// "_" names are the Model's own fields; every other name is a solver
/// attribute and goes to setAttr.
void model_setattr(nb::handle self, nb::str name, nb::handle value) {
    if (PyUnicode_GET_LENGTH(name.ptr()) == 0) interop::raise(PyExc_IndexError, "string index out of range");
    if (PyUnicode_READ_CHAR(name.ptr(), 0) == '_') {
        interop::generic_setattr(self, name, value);
        return;
    }
    self.attr("setAttr")(name, value);
}

nb::object model_dir(nb::handle self) {
    nb::object catalogue = global("_attrlist")(field_or(self, "_cmodel", nb::none()), 0);
    nb::object names = interop::own(PyObject_Dir((PyObject *) Py_TYPE(self.ptr())));
    nb::object dict = interop::own(PyObject_GenericGetDict(self.ptr(), nullptr));
    nb::object all = interop::own(PySequence_List(names.ptr()));
    nb::object keys = interop::own(PySequence_List(dict.ptr()));
    interop::own(PySequence_InPlaceConcat(all.ptr(), keys.ptr()));
    nb::object cat = interop::own(PySequence_List(catalogue.ptr()));
    interop::own(PySequence_InPlaceConcat(all.ptr(), cat.ptr()));
    nb::object unique = interop::own(PySet_New(all.ptr()));
    nb::object result = interop::own(PySequence_List(unique.ptr()));
    interop::check(PyList_Sort(result.ptr()));
    return result;
}

nb::object property_of(nb::handle cls, const char *name, nb::object (*getter)(nb::handle)) {
    nb::object fget = nb::cpp_function(getter, nb::scope(cls), nb::name(name), nb::is_method());
    return nb::handle((PyObject *) &PyProperty_Type)(fget);
}

}  // namespace

void bind_routing(nb::handle cls) {
    interop::def_method(cls, "__dir__", &model_dir);
    nb::setattr(cls, "_typename",
                property_of(cls, "_typename", [](nb::handle) -> nb::object { return nb::str("Model"); }));
    nb::setattr(cls, "_typeenum", property_of(cls, "_typeenum", [](nb::handle) -> nb::object { return nb::int_(0); }));
    interop::def_method(cls, "__getattr__", &model_getattr, "name"_a);
    interop::def_method(cls, "__setattr__", &model_setattr, "name"_a, "value"_a.none());
}

}  // namespace model
