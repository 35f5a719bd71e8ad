// Handle-to-index extraction: an element handle, or a one-element array of
// handles, becomes the element's current solver index, checked against the
// model it must belong to.
#include "modelaid.hpp"

namespace modelaid {
namespace {

struct ExtractKind {
    PyObject *Statics::*handle_cls;
    PyObject *Statics::*array_cls;  // nullptr: no array form
    const char *type_error;
    const char *what;  // the element, as the not-in-model error names it
};

nb::object extract_cindex(const ExtractKind &kind, nb::handle source, nb::handle model) {
    nb::object handle = nb::borrow(source);
    if (!is_instance(handle, statics.*kind.handle_cls)) {
        if (kind.array_cls && is_instance(handle, statics.*kind.array_cls)) {
            // The one handle of a one-element array; item() refuses any other size.
            handle = handle.attr("item")();
        } else {
            nb::object text = fstring_text(source);
            nb::object suffix = interop::own(PyUnicode_FromString(kind.type_error));
            interop::raise_object(PyExc_TypeError, interop::own(PyUnicode_Concat(text.ptr(), suffix.ptr())));
        }
    }
    nb::object cindex = handle.attr("__cindex__")();
    // Pending, removed and foreign elements have no index the solver may use.
    nb::object zero = nb::int_(0);
    bool accepted = interop::check(PyObject_RichCompareBool(cindex.ptr(), zero.ptr(), Py_LT)) == 0;
    if (accepted && !model.is_none()) {
        nb::object owns = model.attr("_owns")(handle);
        accepted = interop::truth(owns);
    }
    if (!accepted) interop::raise_not_in_model(ZTR_ERROR_NOT_IN_MODEL, kind.what);
    return cindex;
}

const ExtractKind var_kind{&Statics::Var, &Statics::MVar, " is not a variable", "Variable"};
const ExtractKind constr_kind{&Statics::Constr, &Statics::MConstr, " is not a constraint", "Constraint"};
const ExtractKind qconstr_kind{&Statics::QConstr, &Statics::MQConstr, " is not a quadratic constraint", "Constraint"};
const ExtractKind genconstr_kind{&Statics::GenConstr, &Statics::MGenConstr, " is not a general constraint",
                                 "General constraint"};
const ExtractKind sos_kind{&Statics::SOS, nullptr, " is not an SOS", "SOS"};

}  // namespace

nb::object extract_varlike_cindex(nb::handle source, nb::handle model) {
    return extract_cindex(var_kind, source, model);
}
nb::object extract_constrlike_cindex(nb::handle source, nb::handle model) {
    return extract_cindex(constr_kind, source, model);
}
nb::object extract_qconstrlike_cindex(nb::handle source, nb::handle model) {
    return extract_cindex(qconstr_kind, source, model);
}
nb::object extract_genconstrlike_cindex(nb::handle source, nb::handle model) {
    return extract_cindex(genconstr_kind, source, model);
}
nb::object extract_soslike_cindex(nb::handle source, nb::handle model) {
    return extract_cindex(sos_kind, source, model);
}

}  // namespace modelaid
