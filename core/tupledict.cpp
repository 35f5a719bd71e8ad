// Containers of ruzadeze._core: tupledict (a dict whose key order can be
// fixed with setord) and Column (a variable's coefficients in constraints).
#include <vector>

#include "api_docs.hpp"
#include "core_api.hpp"
#include "expr_common.hpp"
#include "expr_merge.hpp"

namespace core::expr {

namespace {

// ---- tupledict ----

/// setord(keys): lists the keys in the given order; keys not listed follow
/// in their present order, listed keys not in the dict are ignored.
PyObject *td_setord(PyObject *self, PyObject *keys) {
    // A list or tuple is used as it is and anything else iterable is collected into a list, so a
    // generator of keys works too; a non-iterable argument raises TypeError with this text.
    PyObject *seq = PySequence_Fast(keys, "setord() needs a sequence of keys");
    if (!seq) return nullptr;
    // Both working dicts are plain dicts: keys move from `rest` to `ordered` one by one. With {a:
    // 1, b: 2, c: 3} and keys [c, x, c], `ordered` gets c, x is skipped, the second c is no longer
    // in `rest` and is skipped too, and the result is c, a, b.
    PyObject *rest = PyDict_Copy(self);
    PyObject *ordered = rest ? PyDict_New() : nullptr;
    int rc = ordered ? 0 : -1;
    // The size is read on every pass because hashing or comparing a key can run Python code that
    // changes the list.
    for (Py_ssize_t i = 0; rc == 0 && i < PySequence_Fast_GET_SIZE(seq); ++i) {
        PyObject *k = PySequence_Fast_GET_ITEM(seq, i);
        PyObject *v = PyDict_GetItemWithError(rest, k);
        if (!v) {
            // A lookup that fails (an unhashable key, say) ends the loop through rc; a key that is
            // merely absent does not.
            if (PyErr_Occurred()) rc = -1;
            continue;
        }
        // `v` is borrowed from `rest`, so it is held while the insertion may run key comparisons.
        Py_INCREF(v);
        rc = PyDict_SetItem(ordered, k, v);
        Py_DECREF(v);
        if (rc == 0) rc = PyDict_DelItem(rest, k);
    }
    if (rc == 0) rc = PyDict_Update(ordered, rest);
    // Replace the content only once the new order is complete.
    if (rc == 0) {
        // These calls work on the dict storage directly, so item methods overridden in a Python
        // subclass are not called.
        PyDict_Clear(self);
        rc = PyDict_Update(self, ordered);
    }
    Py_DECREF(seq);
    Py_XDECREF(rest);
    Py_XDECREF(ordered);
    if (rc < 0) return nullptr;
    Py_RETURN_NONE;
}

PyMethodDef td_methods[] = {{"setord", td_setord, METH_O, interop::api::tupledict_setord},
                            {nullptr, nullptr, 0, nullptr}};

// No tp_new here: construction is inherited from dict.
PyType_Slot td_slots[] = {
    {Py_tp_doc, const_cast<char *>(interop::api::tupledict_doc)}, {Py_tp_methods, td_methods}, {0, nullptr}};

// ---- Column ----

struct Col {
    PyObject_HEAD PyObject *coeffs;  // list of float
    PyObject *constrs;  // list of constraint handles, parallel
};

Col *as_col(PyObject *o) { return reinterpret_cast<Col *>(o); }

// Common length of the two lists, or negative with an error set. Methods that index the lists call
// this first, since `_coeffs` and `_constrs` hand the lists themselves to Python code, which may
// have changed them.
Py_ssize_t col_size(Col *c) {
    PyObject *lists[2] = {c->coeffs, c->constrs};
    return parallel_size(lists, "Column term fields must be lists",
                         "Column coefficient and constraint lists differ in length");
}

// Appends one term to both lists or to neither, which keeps them parallel.
int col_append(Col *c, double coeff, PyObject *constr) {
    PyObject *f = PyFloat_FromDouble(coeff);
    if (!f) return -1;
    int rc = PyList_Append(c->coeffs, f);
    Py_DECREF(f);
    if (rc < 0) return -1;
    if (PyList_Append(c->constrs, constr) < 0) {
        // Takes back the coefficient just appended, as its constraint could not follow.
        PyList_SetSlice(c->coeffs, PyList_GET_SIZE(c->coeffs) - 1, PyList_GET_SIZE(c->coeffs), nullptr);
        return -1;
    }
    return 0;
}

/// Adds terms: a number and one constraint, or two parallel sequences.
int col_add_terms(Col *c, PyObject *coeffs, PyObject *constrs) {
    if (col_size(c) < 0) return -1;
    // A NumPy array passes the number check as well, so the sequence check is what sends it to the
    // pairwise branch.
    if (PyNumber_Check(coeffs) && !PySequence_Check(coeffs)) {
        double v = PyFloat_AsDouble(coeffs);
        // -1.0 is also a valid coefficient; only a set error tells failure apart.
        if (v == -1.0 && PyErr_Occurred()) return -1;
        return col_append(c, v, constrs);
    }
    return add_parallel(coeffs, constrs, "constraints must be a constraint or a sequence",
                        "coefficient and constraint lists have different lengths",
                        [c](double v, PyObject *k, PyObject *) { return col_append(c, v, k); });
}

int col_traverse(PyObject *self, visitproc visit, void *arg) {
    // An instance of a heap type owns a reference to its type, so the collector has to be shown
    // it.
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(as_col(self)->coeffs);
    Py_VISIT(as_col(self)->constrs);
    return 0;
}

// Serves both as tp_clear and as the releasing step given to gc_dealloc; Py_CLEAR empties each
// field before dropping its reference.
int col_clear_refs(PyObject *self) {
    Py_CLEAR(as_col(self)->coeffs);
    Py_CLEAR(as_col(self)->constrs);
    return 0;
}

PyObject *col_tp_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
    static const char *kwlist[] = {"coeffs", "constrs", nullptr};
    PyObject *coeffs = Py_None, *constrs = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|OO:Column", const_cast<char **>(kwlist), &coeffs, &constrs))
        return nullptr;
    PyObject *self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    Col *c = as_col(self);
    c->coeffs = PyList_New(0);
    c->constrs = PyList_New(0);
    // tp_alloc zero-fills the object, so a field whose list was not made is NULL and the
    // half-built column can be released normally.
    if (!c->coeffs || !c->constrs) {
        Py_DECREF(self);
        return nullptr;
    }
    if (coeffs == Py_None && constrs == Py_None) return self;
    // None counts as omitted: both omitted give an empty column, just one is an error.
    if (coeffs == Py_None || constrs == Py_None) {
        interop::set_error(PyExc_TypeError, "Column() needs both coefficients and constraints");
        Py_DECREF(self);
        return nullptr;
    }
    if (col_add_terms(c, coeffs, constrs) < 0) {
        Py_DECREF(self);
        return nullptr;
    }
    return self;
}

PyObject *col_size_m(PyObject *self, PyObject *) {
    Py_ssize_t n = col_size(as_col(self));
    return n < 0 ? nullptr : PyLong_FromSsize_t(n);
}

PyObject *col_getCoeff(PyObject *self, PyObject *arg) {
    Col *c = as_col(self);
    Py_ssize_t n = col_size(c), i;
    double v;
    // The order matters: the index is checked against a length known to fit both lists before the
    // coefficient is read.
    if (n < 0 || term_index(arg, n, &i) < 0 || coeff_at(c->coeffs, i, &v) < 0) return nullptr;
    return PyFloat_FromDouble(v);
}

PyObject *col_getConstr(PyObject *self, PyObject *arg) {
    Col *c = as_col(self);
    Py_ssize_t n = col_size(c), i;
    if (n < 0 || term_index(arg, n, &i) < 0) return nullptr;
    return Py_NewRef(PyList_GET_ITEM(c->constrs, i));
}

PyObject *col_addTerms(PyObject *self, PyObject *args) {
    PyObject *coeffs, *constrs;
    if (!PyArg_UnpackTuple(args, "addTerms", 2, 2, &coeffs, &constrs)) return nullptr;
    if (col_add_terms(as_col(self), coeffs, constrs) < 0) return nullptr;
    Py_RETURN_NONE;
}

PyObject *col_remove(PyObject *self, PyObject *arg) {
    Col *c = as_col(self);
    Py_ssize_t n = col_size(c);
    if (n < 0) return nullptr;
    // An integer-like argument is a position; anything else is taken as a constraint, and its
    // terms are removed wherever they occur.
    if (PyIndex_Check(arg)) {
        Py_ssize_t i;
        if (term_index(arg, n, &i) < 0) return nullptr;
        if (PyList_SetSlice(c->coeffs, i, i + 1, nullptr) < 0 || PyList_SetSlice(c->constrs, i, i + 1, nullptr) < 0)
            return nullptr;
        Py_RETURN_NONE;
    }
    // Going backwards, a deletion shifts only positions already visited. Removing a from [a, b, a]
    // deletes index 2, passes b, then deletes index 0. Matching is by identity, and finding no
    // match is not an error.
    for (Py_ssize_t i = n - 1; i >= 0; --i) {
        // The bound is tested again because releasing a removed item can run code that shortens
        // the lists.
        if (i >= PyList_GET_SIZE(c->constrs) || PyList_GET_ITEM(c->constrs, i) != arg) continue;
        if (PyList_SetSlice(c->coeffs, i, i + 1, nullptr) < 0 || PyList_SetSlice(c->constrs, i, i + 1, nullptr) < 0)
            return nullptr;
    }
    Py_RETURN_NONE;
}

PyObject *col_clear_m(PyObject *self, PyObject *) {
    Col *c = as_col(self);
    // Both new lists exist before either field changes, so a failure leaves the column as it was.
    // Lists obtained earlier through `_coeffs` or `_constrs` keep their items.
    PyObject *a = PyList_New(0), *b = PyList_New(0);
    if (!a || !b) {
        Py_XDECREF(a);
        Py_XDECREF(b);
        return nullptr;
    }
    Py_XSETREF(c->coeffs, a);
    Py_XSETREF(c->constrs, b);
    Py_RETURN_NONE;
}

PyObject *col_copy(PyObject *self, PyObject *) {
    Col *c = as_col(self);
    if (col_size(c) < 0) return nullptr;
    // The copy is a plain Column even when self is of a subclass. Its lists are new, but the items
    // in them are shared.
    PyObject *out = PyType_GenericAlloc(statics.Column, 0);
    if (!out) return nullptr;
    as_col(out)->coeffs = PyList_GetSlice(c->coeffs, 0, PyList_GET_SIZE(c->coeffs));
    as_col(out)->constrs = PyList_GetSlice(c->constrs, 0, PyList_GET_SIZE(c->constrs));
    // Releases the partial copy and sets `out` to NULL, which is then returned as the failure.
    if (!as_col(out)->coeffs || !as_col(out)->constrs) Py_CLEAR(out);
    return out;
}

/// Merges repeated constraints and drops zero coefficients.
PyObject *col_normalize(PyObject *self, PyObject *) {
    Col *c = as_col(self);
    Py_ssize_t n = col_size(c);
    if (n < 0) return nullptr;
    std::vector<const void *> keys(static_cast<size_t>(n));
    std::vector<double> cs(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (coeff_at(c->coeffs, i, &cs[i]) < 0) return nullptr;
        // The key is the object's address, so repeats are found by identity without calling Python
        // comparison.
        keys[i] = PyList_GET_ITEM(c->constrs, i);
    }
    std::vector<size_t> keep;
    merge_terms(keys, cs, keep);
    Py_ssize_t m = static_cast<Py_ssize_t>(keep.size());
    PyObject *nc = PyList_New(m), *nk = PyList_New(m);
    if (!nc || !nk) {
        Py_XDECREF(nc);
        Py_XDECREF(nk);
        return nullptr;
    }
    for (Py_ssize_t j = 0; j < m; ++j) {
        // `keep` holds positions in the old lists, and the coefficient is read from `cs` after the
        // merge. If keep is {0, 2}, the new lists have two items, taken from positions 0 and 2.
        PyObject *f = PyFloat_FromDouble(cs[keep[j]]);
        if (!f) {
            Py_DECREF(nc);
            Py_DECREF(nk);
            return nullptr;
        }
        // PyList_SET_ITEM takes over the reference: `f` is handed on, while the constraint needs a
        // new one as the old list still holds its own.
        PyList_SET_ITEM(nc, j, f);
        PyList_SET_ITEM(nk, j, Py_NewRef(PyList_GET_ITEM(c->constrs, keep[j])));
    }
    // The fields change only once both lists are full, so an earlier failure leaves the terms
    // untouched.
    Py_XSETREF(c->coeffs, nc);
    Py_XSETREF(c->constrs, nk);
    Py_RETURN_NONE;
}

// Returns the live list, not a copy: changes made to it change the column, until clear or
// _normalize puts a new list in its place.
PyObject *col_get_coeffs(PyObject *self, void *) { return Py_NewRef(as_col(self)->coeffs); }
PyObject *col_get_constrs(PyObject *self, void *) { return Py_NewRef(as_col(self)->constrs); }

PyObject *col_repr(PyObject *self) {
    Col *c = as_col(self);
    return PyUnicode_FromFormat("<ruzadeze.Column: %R %R>", c->coeffs, c->constrs);
}

PyMethodDef col_methods[] = {
    {"size", col_size_m, METH_NOARGS, interop::api::Column_size},
    {"getCoeff", col_getCoeff, METH_O, interop::api::Column_getCoeff},
    {"getConstr", col_getConstr, METH_O, interop::api::Column_getConstr},
    {"addTerms", col_addTerms, METH_VARARGS, interop::api::Column_addTerms},
    {"remove", col_remove, METH_O, interop::api::Column_remove},
    {"clear", col_clear_m, METH_NOARGS, interop::api::Column_clear},
    {"copy", col_copy, METH_NOARGS, interop::api::Column_copy},
    {"_normalize", col_normalize, METH_NOARGS, "Merges repeated constraints, drops zero terms."},
    {nullptr, nullptr, 0, nullptr}};

PyGetSetDef col_getset[] = {{"_coeffs", col_get_coeffs, nullptr, "Coefficient list.", nullptr},
                            {"_constrs", col_get_constrs, nullptr, "Constraint list, parallel to _coeffs.", nullptr},
                            {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyType_Slot col_slots[] = {{Py_tp_doc, const_cast<char *>(interop::api::Column_doc)},
                           {Py_tp_new, reinterpret_cast<void *>(col_tp_new)},
                           {Py_tp_dealloc, reinterpret_cast<void *>(gc_dealloc<col_clear_refs>)},
                           {Py_tp_traverse, reinterpret_cast<void *>(col_traverse)},
                           {Py_tp_clear, reinterpret_cast<void *>(col_clear_refs)},
                           {Py_tp_methods, col_methods},
                           {Py_tp_getset, col_getset},
                           {Py_tp_repr, reinterpret_cast<void *>(col_repr)},
                           {0, nullptr}};

}  // namespace

int register_tupledict(PyObject *module) {
    // Basic size 0 takes the instance size from dict, and garbage collection support is inherited
    // from it as well.
    PyType_Spec td_spec = {"ruzadeze._core.tupledict", 0, 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, td_slots};
    PyObject *base = reinterpret_cast<PyObject *>(&PyDict_Type);
    if (add_type(module, &td_spec, base, "tupledict", &statics.TupleDict) < 0) return -1;

    PyType_Spec col_spec = {"ruzadeze._core.Column", sizeof(Col), 0,
                            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC, col_slots};
    return add_type(module, &col_spec, nullptr, "Column", &statics.Column);
}

}  // namespace core::expr
