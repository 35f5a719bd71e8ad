// The model's attribute front door (getAttr, setAttr, prefetchAttr and the
// index list of all elements of one kind), parameters, and reading files
// into a model.
#include <cstring>

#include <nanobind/nanobind.h>

#include "capi_sigs.hpp"
#include "errors.hpp"
#include "model.hpp"
#include "ztr.h"

using namespace nb::literals;

namespace model {
namespace {

void require_live(nb::handle self) {
    if (nb::getattr(self, "_cmodel").is_none()) interop::raise_zoltra_args(error_tuple(ERR_FREED));
}

/// A single value for an attribute write: anything float() accepts, or text.
bool is_single_value(nb::handle v) { return truth(nb::handle(statics.isscalar)(v)) || PyUnicode_Check(v.ptr()); }

/// "Unhandled attribute value " followed by the value as format(v, "") shows it.
[[noreturn]] void raise_unhandled_value(nb::handle v) {
    nb::object text = interop::own(PyObject_Format(v.ptr(), nullptr));
    interop::raise(PyExc_ValueError, "Unhandled attribute value %U", text.ptr());
}

/// The class name of an array of elements (`MVar`, `MConstr`, ...), which
/// reads and writes its attributes with its own getAttr and setAttr; NULL
/// for anything else.
const char *element_array_name(nb::handle o) {
    for (const char *cls : {"MVar", "MConstr", "MQConstr", "MGenConstr", "MNLConstr"})
        if (isinst(o, global(cls))) return cls;
    return nullptr;
}

/// An item of an element list that is no element (a number, say) is
/// refused with what it is, not with the attribute it lacks.
void require_element(nb::handle o, nb::handle attrname) {
    if (nb::hasattr(o, "_typeenum")) return;
    nb::object tname = nb::getattr(nb::handle((PyObject *) Py_TYPE(o.ptr())), "__name__");
    nb::object text = interop::own(PyObject_Repr(o.ptr()));
    interop::raise(PyExc_AttributeError,
                   "Attribute '%S' is read and written for elements of a model (Var, Constr, ...), not for %U "
                   "objects such as %U",
                   attrname.ptr(), tname.ptr(), text.ptr());
}

/// Checks the element objects of a list read or write, in this order: the
/// first object of another kind raises its own error, an object of another
/// model (or of none) is refused, and an element that is not numbered in the
/// solver model (pending or removed) raises its own error rather than
/// reaching the library with a negative index. Returns the index list.
nb::list checked_indices(nb::handle self, nb::handle attrname, nb::handle attrsize, nb::handle objects) {
    for (nb::handle o : objects) {
        require_element(o, attrname);
        if (!py_equal(nb::getattr(o, "_typeenum"), attrsize)) {
            nb::handle(statics.getattr_)(o, attrname);
            break;
        }
    }
    interop::ModelOwner owner(nb::getattr(self, "_cmodel"));
    for (nb::handle o : objects) {
        if (!owner.holds(o, nullptr)) {
            nb::object tname = nb::getattr(nb::handle((PyObject *) Py_TYPE(o.ptr())), "__name__");
            interop::raise_not_in_model(ZTR_ERROR_NOT_IN_MODEL, tname);
        }
    }
    nb::list idx;
    for (nb::handle o : objects) {
        nb::object k = o.attr("__cindex__")();
        int neg = interop::check(PyObject_RichCompareBool(k.ptr(), nb::int_(0).ptr(), Py_LT));
        if (neg) nb::handle(statics.getattr_)(o, attrname);
        idx.append(k);
    }
    return idx;
}

// ---- Reading --------------------------------------------------------------

nb::object model_getAttr(nb::handle self, nb::handle attrname, nb::handle objs) {
    require_live(self);
    nb::object info = nb::handle(statics.getattrinfo)(self, attrname);
    nb::object attrtype = info[0], attrsize = info[1];
    if (objs.is_none()) {
        if (!py_equal(attrsize, nb::int_(0))) {
            self.attr("prefetchAttr")(attrname);
            nb::object idx = self.attr("_attribute_index_list")(attrsize);
            return nb::handle(statics.gettypedattrlist)(self, attrname, attrtype, idx);
        }
        return nb::handle(statics.getattr_)(self, attrname, true);
    }
    if (PyDict_Check(objs.ptr())) {
        nb::list values = nb::list(objs.attr("values")());
        nb::list keys = nb::list(objs.attr("keys")());
        nb::list idx = checked_indices(self, attrname, attrsize, values);
        nb::object vals = nb::handle(statics.gettypedattrlist)(self, attrname, attrtype, idx);
        nb::list pairs;
        Py_ssize_t n = nb::len(keys);
        for (Py_ssize_t i = 0; i < n; ++i) pairs.append(nb::make_tuple(keys[i], vals[i]));
        return nb::handle(statics.tupledict)(pairs);
    }
    if (const char *array = element_array_name(objs))
        interop::raise_zoltra_format(-1,
                                     "Unrecognized argument to getAttr: an %s reads its attributes with its own "
                                     "getAttr",
                                     array);
    if (isinst(objs, statics.Iterable)) {
        // Taken once, so that a one-shot iterator gives its items to every pass.
        nb::list items = nb::list(objs);
        nb::list idx = checked_indices(self, attrname, attrsize, items);
        return nb::handle(statics.gettypedattrlist)(self, attrname, attrtype, idx);
    }
    interop::raise_zoltra_args(error_tuple(ERR_GETATTR_ARG));
}

/// The count attribute of an element kind; NULL for a kind outside 1 to 6.
const char *count_name(nb::handle attrsize) {
    static const char *names[] = {"NumVars", "NumConstrs", "NumSOS", "NumQConstrs", "NumGenConstrs", "NumNLConstrs"};
    for (int k = 1; k <= 6; ++k)
        if (py_equal(attrsize, nb::int_(k))) return names[k - 1];
    return nullptr;
}

/// The registry getter of an element kind; NULL for a kind outside 1 to 6.
const char *getter_name(nb::handle attrsize) {
    static const char *names[] = {"getVars", "getConstrs", "getSOSs", "getQConstrs", "getGenConstrs", "getNLConstrs"};
    for (int k = 1; k <= 6; ++k)
        if (py_equal(attrsize, nb::int_(k))) return names[k - 1];
    return nullptr;
}

[[noreturn]] void raise_internal_attrsize(nb::handle attrsize) {
    nb::object r = interop::own(PyObject_Repr(attrsize.ptr()));
    interop::raise(PyExc_RuntimeError, "Internal error attrsize=%U", r.ptr());
}

nb::object model_attribute_index_list(nb::handle self, nb::handle attrsize) {
    if (nb::getattr(self, "_internal_vars").is_none()) {
        // No registry yet: list every element the solver counts, by position.
        nb::object prefetch = self.attr("prefetchAttr");
        for (const char *n : {"NumVars", "NumConstrs", "NumSOS", "NumQConstrs", "NumGenConstrs", "NumNLConstrs"})
            prefetch(n);
        const char *name = count_name(attrsize);
        if (!name) raise_internal_attrsize(attrsize);
        nb::object count = nb::getattr(self, name);
        nb::object range = nb::handle((PyObject *) &PyRange_Type)(count);
        return nb::list(range);
    }
    const char *getter = getter_name(attrsize);
    if (!getter) raise_internal_attrsize(attrsize);
    nb::object handles = self.attr(getter)();
    nb::list out;
    for (nb::handle h : handles) out.append(h.attr("__cindex__")());
    return out;
}

nb::object model_prefetchAttr(nb::handle self, nb::handle attrname) {
    require_live(self);
    nb::handle(statics.prefetchattr)(self, attrname, true);
    return nb::none();
}

// ---- Writing --------------------------------------------------------------

/// The value list for `n` elements: a single value repeated, a list as it
/// is, any other iterable as a new list; else the "Unhandled" error.
nb::object value_list(nb::handle values, Py_ssize_t n) {
    if (is_single_value(values)) {
        nb::list out;
        for (Py_ssize_t i = 0; i < n; ++i) out.append(values);
        return out;
    }
    if (PyList_Check(values.ptr())) return nb::borrow(values);
    if (isinst(values, statics.Iterable)) return nb::list(values);
    raise_unhandled_value(values);
}

nb::object model_setAttr(nb::handle self, nb::handle attrname, nb::handle arg1, nb::handle arg2) {
    require_live(self);
    nb::object info = nb::handle(statics.getattrinfo)(self, attrname);
    nb::object attrtype = info[0], attrsize = info[1], settable = info[2];
    int below = interop::check(PyObject_RichCompareBool(attrtype.ptr(), nb::int_(0).ptr(), Py_LT));
    if (below) interop::raise(PyExc_AttributeError, "No attribute named '%S'", attrname.ptr());
    if (!truth(settable)) interop::raise(PyExc_AttributeError, "Attribute '%S' cannot be set", attrname.ptr());

    bool model_attr = py_equal(attrsize, nb::int_(0));
    if (arg2.is_none() && model_attr) {
        nb::handle(statics.setattr_)(self, attrname, arg1, true);
        return nb::none();
    }
    if (arg2.is_none()) {
        nb::object idx = self.attr("_attribute_index_list")(attrsize);
        nb::object vals = value_list(arg1, nb::len(idx));
        if (nb::len(vals) != nb::len(idx)) interop::raise(PyExc_ValueError, "Input argument has incorrect length");
        nb::handle(statics.settypedattrlist)(self, attrname, attrtype, idx, vals);
        return nb::none();
    }

    nb::list objects;
    nb::object vals;
    if (PyDict_Check(arg1.ptr())) {
        nb::list keys = nb::list(arg1.attr("keys")());
        for (nb::handle k : keys) objects.append(arg1[k]);
        Py_ssize_t n = nb::len(keys);
        if (is_single_value(arg2)) {
            nb::list out;
            for (Py_ssize_t i = 0; i < n; ++i) out.append(arg2);
            vals = out;
        } else if (isinst(arg2, statics.Iterable)) {
            // Values follow the keys of the objects, whatever the container.
            nb::list out;
            for (nb::handle k : keys) out.append(arg2[k]);
            vals = out;
        } else {
            interop::raise(PyExc_AttributeError, "Attribute '%S' argument types do not match", attrname.ptr());
        }
    } else {
        if (const char *array = element_array_name(arg1))
            interop::raise(PyExc_AttributeError,
                           "Attribute '%S' argument types do not match: an %s sets its attributes with its own setAttr",
                           attrname.ptr(), array);
        // Values for a sequence of elements come in a sequence too: a
        // mapping would give its keys.
        if (PyDict_Check(arg2.ptr()) || isinst(arg2, nb::module_::import_("collections.abc").attr("Mapping")))
            interop::raise(PyExc_AttributeError,
                           "Attribute '%S' argument types do not match: a dict of values needs a dict of elements",
                           attrname.ptr());
        Py_ssize_t n = PyObject_Length(arg1.ptr());
        nb::object seq;
        if (n < 0) {
            if (!PyErr_ExceptionMatches(PyExc_TypeError)) interop::raise_pending();
            PyErr_Clear();
            nb::list one;
            if (isinst(arg1, statics.Iterable) && !nb::hasattr(arg1, "_typeenum")) {
                // An iterator of elements (a generator, say), taken once.
                one = nb::list(arg1);
            } else {
                one.append(arg1);
            }
            n = (Py_ssize_t) nb::len(one);
            seq = one;
        } else {
            seq = nb::borrow(arg1);
        }
        vals = value_list(arg2, n);
        if ((Py_ssize_t) nb::len(vals) != n)
            interop::raise(PyExc_AttributeError, "Attribute '%S' inconsistent lengths of both arguments",
                           attrname.ptr());
        // Objects are taken by position; a collection that cannot be
        // subscripted fails here with the interpreter's TypeError.
        for (Py_ssize_t i = 0; i < n; ++i) objects.append(seq[i]);
    }
    nb::list idx = checked_indices(self, attrname, attrsize, objects);
    nb::handle(statics.settypedattrlist)(self, attrname, attrtype, idx, vals);
    return nb::none();
}

// ---- Parameters and files ---------------------------------------------------

nb::object model_setParam(nb::handle self, nb::handle paramname, nb::handle newval) {
    nb::getattr(self, "_env").attr("setParam")(paramname, newval);
    return nb::none();
}

nb::object model_resetParams(nb::handle self) {
    nb::getattr(self, "_env").attr("resetParams")();
    return nb::none();
}

nb::object model_read(nb::handle self, nb::handle filename) {
    nb::object fname = nb::handle(statics.fsencode)(filename);
    if (!PyBytes_Check(fname.ptr())) interop::raise(PyExc_TypeError, "file name must be a path");
    // Ctrl-C stops a read that does not end (a device, a pipe).
    nb::object env = nb::getattr(self, "_env");
    bool signals = nb::cast<bool>(env.attr("_setup_nosignals")());
    int rc = ZTRread(open_model(self), interop::c_text(fname));
    if (signals) env.attr("_reset_nosignals")();
    interop::check_solver(rc, self);
    nb::getattr(self, "_env").attr("_logcbdata").attr("sync")();
    return nb::none();
}

}  // namespace

void bind_attributes(nb::handle cls) {
    interop::def_method(cls, "setParam", &model_setParam, "paramname"_a.none(), "newval"_a.none());
    interop::def_method(cls, "resetParams", &model_resetParams);
    interop::def_method(cls, "read", &model_read, "filename"_a.none());
    interop::def_method(cls, "_attribute_index_list", &model_attribute_index_list, "attrsize"_a.none());
    interop::def_method(cls, "getAttr", &model_getAttr, "attrname"_a.none(), "objs"_a.none() = nb::none());
    interop::def_method(cls, "setAttr", &model_setAttr, "attrname"_a.none(), "arg1"_a.none(),
                        "arg2"_a.none() = nb::none());
    interop::def_method(cls, "prefetchAttr", &model_prefetchAttr, "attrname"_a.none());
}

}  // namespace model
