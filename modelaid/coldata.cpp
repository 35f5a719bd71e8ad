// Callback data mapping and event masks: per-variable values of a callback
// handed out in the shape the user asked for, and the where mask of the
// advanced callback registration.
#include "modelaid.hpp"

namespace modelaid {
namespace {

/// The entry of `coldata` for one variable. A negative index (the variable
/// awaits the next update, was removed or awaits removal) is refused rather
/// than counted from the end, which would hand out another variable's value.
nb::object value_of(nb::handle coldata, nb::handle var) {
    nb::object cindex = var.attr("__cindex__")();
    nb::object zero = nb::int_(0);
    if (interop::check(PyObject_RichCompareBool(cindex.ptr(), zero.ptr(), Py_LT)) == 1)
        interop::raise_not_in_model(ZTR_ERROR_NOT_IN_MODEL, "Variable");
    return interop::own(PyObject_GetItem(coldata.ptr(), cindex.ptr()));
}

nb::object indexed_data(nb::handle arr, nb::handle coldata, nb::handle dtype) {
    return arr.attr("_indexed_data")(coldata, dtype);
}

}  // namespace

nb::object map_coldata_to_vars(nb::handle coldata, nb::handle v, nb::handle dtype) {
    if (is_instance(v, statics.Var)) return value_of(coldata, v);
    if (is_instance(v, statics.MVar)) return indexed_data(v, coldata, dtype);

    const bool is_dict = PyDict_Check(v.ptr());
    nb::object objlist = is_dict ? interop::own(PySequence_List(v.attr("values")().ptr())) : nb::borrow(v);
    Py_ssize_t n = interop::check(PyObject_Length(objlist.ptr()));

    nb::list retvals;
    if (n > 0) {
        nb::object first = interop::own(PySequence_GetItem(objlist.ptr(), 0));
        // The first member decides the kind of every member.
        const bool vars = is_instance(first, statics.Var);
        nb::object it = interop::own(PyObject_GetIter(objlist.ptr()));
        while (PyObject *raw = PyIter_Next(it.ptr())) {
            nb::object member = nb::steal(raw);
            retvals.append(vars ? value_of(coldata, member) : indexed_data(member, coldata, dtype));
        }
        interop::check_pending();
    }
    if (!is_dict) return retvals;

    nb::list pairs;
    nb::object keys = interop::own(PyObject_GetIter(v.ptr()));
    Py_ssize_t k = 0;
    while (PyObject *raw = PyIter_Next(keys.ptr())) {
        nb::object key = nb::steal(raw);
        if (k >= static_cast<Py_ssize_t>(nb::len(retvals))) break;
        pairs.append(nb::make_tuple(key, retvals[k]));
        ++k;
    }
    interop::check_pending();
    return nb::handle(statics.tupledict)(pairs);
}

nb::object wheres_bitvector(nb::handle wheres) {
    nb::object mask = nb::int_(0);
    nb::object one = nb::int_(1);
    nb::object it = interop::own(PyObject_GetIter(wheres.ptr()));
    while (PyObject *raw = PyIter_Next(it.ptr())) {
        nb::object w = nb::steal(raw);
        nb::object bit = interop::own(PyNumber_Lshift(one.ptr(), w.ptr()));
        mask = interop::own(PyNumber_Or(mask.ptr(), bit.ptr()));
    }
    interop::check_pending();
    return mask;
}

}  // namespace modelaid
