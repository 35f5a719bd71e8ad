// Scalar expressions of ruzadeze._core: what the expression sources share
// (operand kinds, term-list helpers, tree builders). Raw C API throughout:
// every function returns NULL or -1 with a Python error set on failure.
#pragma once

#include <Python.h>

#include <vector>

#include "core_layout.hpp"

namespace core::expr {

using Lin = interop::LinExprLayout;
using Quad = interop::QuadExprLayout;

/// The types created by register_expressions; borrowed, process lifetime.

/// What an arithmetic or comparison operand is. Number covers everything
/// that converts to a float and is not a container (so NumPy arrays, even of
/// size 1, are Other and decide through their own operators).
enum class Kind { Error, Number, Var, Lin, Quad, NL, Gen, Other };

/// Classifies `o`; for Number stores its value in `*value`. Error means the
/// float conversion of a number-like object failed (error set).
Kind classify(PyObject *o, double *value);

/// Strong references, released on destruction.
struct OwnedRefs {
    std::vector<PyObject *> refs;

    OwnedRefs() = default;
    OwnedRefs(const OwnedRefs &) = delete;
    OwnedRefs &operator=(const OwnedRefs &) = delete;
    ~OwnedRefs() {
        for (PyObject *o : refs) Py_DECREF(o);
    }
    /// Holds the first `n` items of a list (that has them). Allocates no
    /// Python object, so no collection runs while the list is read.
    void hold_items(PyObject *list, Py_ssize_t n) {
        refs.reserve(refs.size() + static_cast<size_t>(n));
        for (Py_ssize_t i = 0; i < n; ++i) refs.push_back(Py_NewRef(PyList_GET_ITEM(list, i)));
    }
};

bool is_var(PyObject *o);
bool is_linexpr(PyObject *o);
bool is_quadexpr(PyObject *o);

// ---- LinExpr (linexpr.cpp) ----

/// Term index argument: an integer in [0, n); TypeError or IndexError else.
int term_index(PyObject *arg, Py_ssize_t n, Py_ssize_t *out);

/// New empty LinExpr (constant 0.0, two new lists, pending None).
Lin *lin_new();
/// Number of terms, with every term brought into the two lists first (the
/// pending terms merged, pending None after it), so that the lists can be
/// read by index; -1 with TypeError when another module left something
/// other than lists in the term fields.
Py_ssize_t lin_size(Lin *le);
/// Coefficient i of `list` as a C double; -1 with an error set.
int coeff_at(PyObject *list, Py_ssize_t i, double *out);
/// Coefficient i of `list` times `mult` as a float: the item itself when it
/// is an exact float and `mult` is 1. New reference; NULL with an error set.
PyObject *scaled_coeff(PyObject *list, Py_ssize_t i, double mult);
/// Replaces coefficients [0, n) of `list` by themselves times `mult`.
int scale_coeffs(PyObject *list, Py_ssize_t n, double mult);
/// Appends `c * mult` for each c of `cs` to `list`, as floats; -1 with an
/// error set (what was appended stays).
int append_scaled(PyObject *list, const std::vector<double> &cs, double mult);

/// The common length of K parallel term lists (an expression's or a
/// column's fields): -1 with TypeError `not_lists` when one is missing or no
/// list, with ValueError `differ` when their lengths differ.
template <int K>
Py_ssize_t parallel_size(PyObject *const (&lists)[K], const char *not_lists, const char *differ) {
    for (PyObject *l : lists)
        if (!l || !PyList_Check(l)) {
            interop::set_error(PyExc_TypeError, "%s", not_lists);
            return -1;
        }
    Py_ssize_t n = PyList_GET_SIZE(lists[0]);
    for (PyObject *l : lists)
        if (PyList_GET_SIZE(l) != n) {
            interop::set_error(PyExc_ValueError, "%s", differ);
            return -1;
        }
    return n;
}

/// Coefficients [0, n) of `list` as C doubles (`out` resized to n).
inline int read_coeffs(PyObject *list, Py_ssize_t n, std::vector<double> &out) {
    out.resize(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i)
        if (coeff_at(list, i, &out[static_cast<size_t>(i)]) < 0) return -1;
    return 0;
}

/// The first `n` terms of an expression's lists, copied out before anything
/// is allocated: making Python objects may run a collection, whose
/// finalizers may change the expression. `vars2` stays empty for a linear
/// expression (no second variable list given).
struct TermCopy {
    std::vector<double> coeffs;
    OwnedRefs vars, vars2;
    /// -1 with an error set when a coefficient does not convert.
    int take(PyObject *coeff_list, PyObject *var_list, PyObject *var2_list, Py_ssize_t n) {
        if (read_coeffs(coeff_list, n, coeffs) < 0) return -1;
        vars.hold_items(var_list, n);
        if (var2_list) vars2.hold_items(var2_list, n);
        return 0;
    }
};
/// Appends one term after every term of `le` (pending terms stay pending).
int lin_add_term(Lin *le, double coeff, PyObject *var);
/// Adds `mult` times `src` (constant and terms); `src` may be `dst`.
int lin_add_lin(Lin *dst, Lin *src, double mult);
/// New LinExpr a + sign * b of two Number, Var or LinExpr operands (not two
/// numbers): a's terms, then b's. Long results keep their terms pending, in
/// a run that later sums extend, so that a chain of sums costs the size of
/// the added operands and not that of the partial sums.
Lin *lin_sum(PyObject *a, Kind ka, double va, PyObject *b, Kind kb, double vb, double sign);
int lin_scale(Lin *le, double mult);
/// New LinExpr equal to `mult` times `src`, with lists of its own.
Lin *lin_copy(Lin *src, double mult);
/// Adds `mult` times a Number, Var or LinExpr operand of kind `k`.
int lin_add_operand(Lin *dst, PyObject *o, Kind k, double value, double mult);
/// New LinExpr holding a Number, Var or LinExpr operand (a copy).
Lin *lin_from_operand(PyObject *o, Kind k, double value);
/// Name shown for a variable: its VarName, else its str(); new reference.
PyObject *var_label(PyObject *var);
/// Display text of the terms, e.g. "x + 2.0 y - 1.0"; new reference.
PyObject *lin_text(Lin *le);

// ---- QuadExpr (quadexpr.cpp) ----

/// New QuadExpr over `lin` (stolen), or over a new empty LinExpr when NULL.
Quad *quad_new(Lin *lin);
/// Number of quadratic terms, with every term brought into the three lists
/// first (the pending terms merged), so that the lists can be read by index.
Py_ssize_t quad_size(Quad *qe);
/// New QuadExpr a + sign * b of two Number, Var, LinExpr or QuadExpr
/// operands, one of them a QuadExpr: a's terms, then b's, in the linear part
/// and in the quadratic terms. Long results keep their quadratic terms
/// pending, in a run that later sums extend, as `lin_sum` does.
Quad *quad_sum(PyObject *a, Kind ka, double va, PyObject *b, Kind kb, double vb, double sign);
int quad_add_term(Quad *qe, double coeff, PyObject *v1, PyObject *v2);
/// Adds `mult` times `src` (linear part and quadratic terms); `src` may be `dst`.
int quad_add_quad(Quad *dst, Quad *src, double mult);
int quad_scale(Quad *qe, double mult);
Quad *quad_copy(Quad *src, double mult);
/// Adds `mult` times a Number, Var, LinExpr or QuadExpr operand.
int quad_add_operand(Quad *dst, PyObject *o, Kind k, double value, double mult);
/// New QuadExpr a * b of two linear expressions.
Quad *lin_times_lin(Lin *a, Lin *b);
/// The linear part, checked to be a LinExpr; borrowed.
Lin *quad_lin(Quad *qe);

// ---- Expression trees (nlexpr.cpp) ----

/// New tree node; `children` (a tuple) is stolen.
PyObject *tree_node(int opcode, PyObject *children);
PyObject *tree_constant(double value);
PyObject *tree_variable(PyObject *var);
PyObject *tree_binary(int opcode, PyObject *left, PyObject *right);
PyObject *tree_unary(int opcode, PyObject *arg);
/// One tree for a Var, LinExpr, QuadExpr, NLExpr or number; TypeError else.
PyObject *coerce_to_tree(PyObject *o);
/// New NLExpr over `tree` (borrowed).
PyObject *nlexpr_new(PyObject *tree);
/// NLExpr of `opcode` over the trees of two operands, or NotImplemented
/// when one of them has no tree.
PyObject *nl_binary(int opcode, PyObject *a, PyObject *b);

// ---- TempConstr (tempconstr.cpp) ----

/// New constraint temporary; `sense` is one of '<', '>', '=', 'I'.
PyObject *tempconstr_new(PyObject *lhs, char sense, PyObject *rhs);

// ---- shared by the expression types (expressions.cpp) ----

/// Scales an expression object in place by `mult`; -1 with an error set.
using ScaleInPlace = int (*)(PyObject *self, double mult);
/// `self *= other`: a number scales self in place (self comes back), any
/// other operand falls back to self * other.
PyObject *inplace_mul(PyObject *self, PyObject *other, ScaleInPlace scale);
/// `self /= other`: likewise by 1 / number; ZeroDivisionError at zero.
PyObject *inplace_truediv(PyObject *self, PyObject *other, ScaleInPlace scale);

/// The items of a sequence for reading by index while code may run: an
/// exact list as a tuple snapshot (code run by a conversion may change the
/// list), a tuple as it is, anything else as a new list (PySequence_Fast).
inline PyObject *sequence_snapshot(PyObject *seq, const char *error) {
    return PyList_CheckExact(seq) ? PyList_AsTuple(seq) : PySequence_Fast(seq, error);
}

/// Whether reading every item of a PySequence_Fast result as a double runs
/// no code (floats and ints only).
inline bool plain_numbers(PyObject *fast) {
    Py_ssize_t n = PySequence_Fast_GET_SIZE(fast);
    PyObject **items = PySequence_Fast_ITEMS(fast);
    for (Py_ssize_t i = 0; i < n; ++i)
        if (!PyFloat_CheckExact(items[i]) && !PyLong_CheckExact(items[i])) return false;
    return true;
}

/// Replaces `*fast` by a tuple copy when it is the caller's own list.
inline int own_copy(PyObject **fast) {
    if (!PyList_CheckExact(*fast)) return 0;
    PyObject *t = PyList_AsTuple(*fast);
    if (!t) return -1;
    Py_SETREF(*fast, t);
    return 0;
}

/// Calls `add(c, item, coeff)` (0 or -1) for each pair of two parallel
/// sequences (lists, tuples, NumPy vectors), with the coefficient c as a
/// double and `coeff` the object it was read from; stops at the first
/// failure. `items_error` is the TypeError when `items` is no sequence,
/// `length_error` the ValueError when the lengths differ. When converting a
/// coefficient may run code (anything but a float or an int), which could
/// change a list being read, the lists are read from copies.
template <class Add>
int add_parallel(PyObject *coeffs, PyObject *items, const char *items_error, const char *length_error, Add &&add) {
    PyObject *cs = PySequence_Fast(coeffs, "coefficients must be a number or a sequence");
    if (!cs) return -1;
    PyObject *is = PySequence_Fast(items, items_error);
    if (!is) {
        Py_DECREF(cs);
        return -1;
    }
    int rc = 0;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(cs);
    if (PySequence_Fast_GET_SIZE(is) != n) {
        interop::set_error(PyExc_ValueError, "%s", length_error);
        rc = -1;
    }
    if (rc == 0 && !plain_numbers(cs) && (own_copy(&cs) < 0 || own_copy(&is) < 0)) rc = -1;
    for (Py_ssize_t k = 0; rc == 0 && k < n; ++k) {
        PyObject *cobj = PySequence_Fast_GET_ITEM(cs, k);
        double c = PyFloat_AsDouble(cobj);
        rc = (c == -1.0 && PyErr_Occurred()) ? -1 : add(c, PySequence_Fast_GET_ITEM(is, k), cobj);
    }
    Py_DECREF(cs);
    Py_DECREF(is);
    return rc;
}

/// tp_dealloc of a garbage-collected type whose references `Clear` drops:
/// untracks the object, clears it, frees it and releases its heap type.
template <inquiry Clear>
void gc_dealloc(PyObject *self) {
    PyTypeObject *tp = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    Clear(self);
    tp->tp_free(self);
    Py_DECREF(tp);
}

/// Creates the type of `spec` (derived from `base` when not NULL), stores it
/// in `*out` and adds it to the module as `name`. The module keeps one
/// reference; the other stays with `*out` for the process.
int add_type(PyObject *module, PyType_Spec *spec, PyObject *base, const char *name, PyTypeObject **out);

/// Slots every scalar expression type shares: unhashable, comparisons build
/// a TempConstr, and the binary arithmetic of the degree ladder.
#define RUZADEZE_EXPR_ARITHMETIC_SLOTS                                                                         \
    {Py_tp_hash, reinterpret_cast<void *>(PyObject_HashNotImplemented)},                                       \
        {Py_tp_richcompare, reinterpret_cast<void *>(expr_richcompare)},                                       \
        {Py_nb_add, reinterpret_cast<void *>(expr_add)}, {Py_nb_subtract, reinterpret_cast<void *>(expr_sub)}, \
        {Py_nb_multiply, reinterpret_cast<void *>(expr_mul)},                                                  \
        {Py_nb_true_divide, reinterpret_cast<void *>(expr_truediv)},                                           \
        {Py_nb_power, reinterpret_cast<void *>(expr_pow)}, {                                                   \
        Py_nb_negative, reinterpret_cast<void *>(expr_neg)                                                     \
    }

// ---- registration, one per source ----
int register_linexpr(PyObject *module);
int register_quadexpr(PyObject *module);
int register_nlexpr(PyObject *module);
int register_tempconstr(PyObject *module);
int register_tupledict(PyObject *module);

}  // namespace core::expr
