// ZoltraError: the package's exception class, with its message resolved
// from a text or from the solver object the error concerns.
#include "exception.hpp"

using namespace nb::literals;

namespace exception {
namespace {

/// isinstance(obj, cls), false while `cls` has not been handed over (its
/// module is not imported, so no instance of it exists).
bool is_instance(nb::handle obj, PyObject *cls) { return cls && interop::is_instance(obj, cls); }

/// The error text of an environment held in `obj._cenv`, or `missing` when
/// that field is None.
nb::object env_text(nb::handle obj, const char *missing) {
    if (nb::getattr(obj, statics.cenv).is_none()) return nb::str(missing);
    return interop::own(get_env_errormsg_string(interop::field_pointer(obj, statics.cenv)));
}

nb::object zoltra_get_message(nb::handle self) { return nb::getattr(self, statics.message_store); }

void zoltra_set_message(nb::handle self, nb::handle message) {
    interop::check(PyObject_SetAttr(self.ptr(), statics.message_store, message.ptr()));
}

void zoltra_init(nb::handle self, nb::handle code, nb::handle argument) {
    PyObject *resolver = PyDict_GetItemWithError(statics.module_dict, statics.resolver);  // borrowed
    if (!resolver) {
        interop::check_pending();
        interop::raise(PyExc_NameError, "name '%U' is not defined", statics.resolver);
    }
    nb::object message = interop::own(PyObject_CallOneArg(resolver, argument.ptr()));
    nb::object args = interop::own(PyTuple_Pack(2, code.ptr(), message.ptr()));
    interop::check(reinterpret_cast<PyTypeObject *>(PyExc_Exception)->tp_init(self.ptr(), args.ptr(), nullptr));
    interop::check(PyObject_SetAttr(self.ptr(), statics.errno_, code.ptr()));
    interop::check(PyObject_SetAttr(self.ptr(), statics.message, message.ptr()));
}

nb::object zoltra_str(nb::handle self) { return nb::getattr(self, statics.message); }

}  // namespace

int register_source(int kind, PyObject *cls) noexcept {
    PyObject **slot = kind == interop::SOURCE_ENV     ? &statics.env_class
                      : kind == interop::SOURCE_BATCH ? &statics.batch_class
                                                      : nullptr;
    if (!slot || !PyType_Check(cls)) {
        interop::set_error(PyExc_TypeError, "an environment source is a class of kind 0 or 1");
        return -1;
    }
    Py_XSETREF(*slot, Py_NewRef(cls));
    return 0;
}

nb::object errormsg_from_object(nb::handle argument) {
    if (PyUnicode_Check(argument.ptr())) return nb::borrow(argument);
    if (is_instance(argument, statics.env_class)) return env_text(argument, "Failed to create environment");
    if (is_instance(argument, statics.batch_class)) return env_text(argument, "Failed to create batch request");

    PyObject *cmodel = PyObject_GetAttr(argument.ptr(), statics.cmodel);
    if (!cmodel) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) interop::raise_pending();
        PyErr_Clear();
        return nb::str("");
    }
    Py_DECREF(cmodel);
    // A freed model (None) passes the null pointer; the library has a text for it.
    return interop::own(get_model_errormsg_string(interop::field_pointer(argument, statics.cmodel)));
}

void bind_zoltra_error(nb::module_ m) {
    interop::def_function(m, "_errormsg_from_object", &errormsg_from_object, "argument"_a.none());

    nb::dict ns;
    ns["__module__"] = "ruzadeze._exception";
    ns["__doc__"] = "Zoltra exception class";
    nb::object bases = nb::make_tuple(nb::handle(PyExc_Exception));
    nb::object cls = nb::handle(reinterpret_cast<PyObject *>(&PyType_Type))("ZoltraError", bases, ns);

    interop::def_method(cls, "_get_message", &zoltra_get_message);
    interop::def_method(cls, "_set_message", &zoltra_set_message, "message"_a.none());
    // The property's getter shows the table's type and summary.
    const interop::api::Entry *doc = interop::api_required("ZoltraError.message");
    nb::object getter = nb::cpp_function(&zoltra_get_message, nb::scope(cls), nb::name("message"), nb::is_method(),
                                         nb::sig(interop::api_sig(doc)), interop::api_doc(doc));
    nb::object setter = cls.attr("_set_message");
    nb::setattr(cls, "message",
                interop::own(PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject *>(&PyProperty_Type), getter.ptr(),
                                                          setter.ptr(), nullptr)));
    interop::def_method(cls, "__init__", &zoltra_init, "errno"_a.none(), "argument"_a.none());
    interop::def_method(cls, "__str__", &zoltra_str);
    m.attr("ZoltraError") = cls;
}

}  // namespace exception
