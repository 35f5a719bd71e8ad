// Runs of pending terms, the deferred-sum machinery that LinExpr (two
// parallel term lists) and QuadExpr (three) share. A run is the first n items
// of K lists that runs share and only ever append to: a sum whose left operand
// ends exactly where its run's lists end appends the right operand's terms to
// them and covers the longer prefix with a run of its own. An expression's
// terms are those of its `pending` run, when it has one, followed by those of
// its own K lists; whatever reads the terms by index merges the run first.
#pragma once

#include <Python.h>

#include <array>

namespace core::expr::runs {

/// Terms held outside an expression's lists: items [0, n) of K lists shared
/// by every run over the same terms. No item below n ever changes while a
/// run covers it; the lists only grow, and only when they are exactly n long
/// for the run that grows them.
template <int K>
struct Run {
    PyObject_HEAD PyObject *lists[K];
    Py_ssize_t n;
};

/// Below this many terms a sum stays in plain lists: short expressions, the
/// most common by far, never carry a run.
inline constexpr Py_ssize_t kRunFrom = 16;

/// The run in a pending field, or NULL when it holds none (None, or an
/// object of another type).
template <int K>
Run<K> *run_in(PyObject *pending, PyTypeObject *run_type) {
    return pending && Py_IS_TYPE(pending, run_type) ? reinterpret_cast<Run<K> *>(pending) : nullptr;
}

/// Whether the run's lists end where the run ends (so that it may grow).
template <int K>
bool at_end(const Run<K> *run) {
    for (PyObject *l : run->lists)
        if (!l || PyList_GET_SIZE(l) != run->n) return false;
    return true;
}

/// Whether the run has all its lists.
template <int K>
bool complete(const Run<K> *run) {
    for (PyObject *l : run->lists)
        if (!l) return false;
    return true;
}

/// A run made without lists (its maker fills them).
template <int K>
void init(Run<K> *run) {
    for (PyObject *&l : run->lists) l = nullptr;
    run->n = 0;
}

template <int K>
int traverse(PyObject *self, visitproc visit, void *arg) {
    Run<K> *run = reinterpret_cast<Run<K> *>(self);
    Py_VISIT(Py_TYPE(self));
    for (PyObject *l : run->lists) Py_VISIT(l);
    return 0;
}

template <int K>
int clear(PyObject *self) {
    Run<K> *run = reinterpret_cast<Run<K> *>(self);
    for (PyObject *&l : run->lists) Py_CLEAR(l);
    run->n = 0;
    return 0;
}

/// The heap type of runs over K lists, named `name` (instances are made by
/// this module only); `dealloc` frees one. NULL with the error set on failure.
template <int K>
PyTypeObject *make_type(PyObject *module, const char *name, destructor dealloc) {
    PyType_Slot slots[] = {{Py_tp_dealloc, reinterpret_cast<void *>(dealloc)},
                           {Py_tp_traverse, reinterpret_cast<void *>(traverse<K>)},
                           {Py_tp_clear, reinterpret_cast<void *>(clear<K>)},
                           {0, nullptr}};
    PyType_Spec spec = {name, static_cast<int>(sizeof(Run<K>)), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_DISALLOW_INSTANTIATION, slots};
    return reinterpret_cast<PyTypeObject *>(PyType_FromModuleAndSpec(module, &spec, nullptr));
}

/// Cuts each of K lists back to `n` items (those that are longer), with the
/// pending error kept: undoes a failed append to lists nothing else holds
/// past n.
template <int K>
void truncate(PyObject *const lists[K], Py_ssize_t n) {
    PyObject *err_type, *err_value, *err_tb;
    PyErr_Fetch(&err_type, &err_value, &err_tb);
    for (int k = 0; k < K; ++k)
        if (lists[k] && PyList_GET_SIZE(lists[k]) > n) PyList_SetSlice(lists[k], n, PyList_GET_SIZE(lists[k]), nullptr);
    PyErr_Restore(err_type, err_value, err_tb);
}

/// Appends items [from, to) of each of K lists to the matching list of
/// `dst` (no code runs).
template <int K>
int append_items(PyObject *const dst[K], PyObject *const src[K], Py_ssize_t from, Py_ssize_t to) {
    for (int k = 0; k < K; ++k)
        for (Py_ssize_t i = from; i < to; ++i)
            if (PyList_Append(dst[k], PyList_GET_ITEM(src[k], i)) < 0) return -1;
    return 0;
}

/// Gives `run` (new, without lists) the terms of an operand followed by
/// those of a right operand: the operand's run grown when its lists end where
/// it ends, else new lists with `prefix`'s terms, the operand's run's, its
/// own lists' and the right ones. `look(ra, own, m)` reads the operand: its
/// run (NULL for none), its own K lists and their length (-1 with an error
/// set); it is read again after the new lists are made, which may run code.
/// `prefix(lists)` and `right(lists)` append terms to K lists (no code runs),
/// -1 with an error set. -1 on failure, `run` left without lists.
template <int K, class Look, class Prefix, class Right>
int fill(Run<K> *run, const Look &look, const Prefix &prefix, const Right &right) {
    // Nothing that can run code happens between looking at the operand's run
    // and appending to its lists.
    Run<K> *ra = nullptr;
    PyObject *own[K] = {};
    Py_ssize_t m = 0;
    look(ra, own, m);
    if (m < 0) return -1;
    if (ra && at_end(ra)) {
        // Grow the operand's run: its own terms, then the right ones.
        Py_ssize_t base = ra->n;
        if (append_items<K>(ra->lists, own, 0, m) < 0 || right(ra->lists) < 0) {
            truncate<K>(ra->lists, base);
            return -1;
        }
        for (int k = 0; k < K; ++k) run->lists[k] = Py_NewRef(ra->lists[k]);
    } else {
        PyObject *lists[K] = {};
        bool made = true;
        for (int k = 0; made && k < K; ++k) made = (lists[k] = PyList_New(0)) != nullptr;
        if (made) look(ra, own, m);  // making the lists may have run code
        if (!made || m < 0 || prefix(lists) < 0 || (ra && append_items<K>(lists, ra->lists, 0, ra->n) < 0) ||
            append_items<K>(lists, own, 0, m) < 0 || right(lists) < 0) {
            for (PyObject *l : lists) Py_XDECREF(l);
            return -1;
        }
        for (int k = 0; k < K; ++k) run->lists[k] = lists[k];
    }
    run->n = PyList_GET_SIZE(run->lists[0]);
    return 0;
}

/// Makes `lists` (stolen) an expression's own K lists, with no pending terms;
/// the references its fields held (lists and run) are released last.
template <int K>
void install(PyObject **const fields[K], PyObject *&pending, PyObject *const lists[K]) {
    PyObject *old[K];
    for (int k = 0; k < K; ++k) {
        old[k] = *fields[k];
        *fields[k] = lists[k];
    }
    PyObject *old_pending = pending;
    pending = Py_NewRef(Py_None);
    for (PyObject *o : old) Py_XDECREF(o);
    Py_XDECREF(old_pending);
}

/// Brings the pending run of an expression into its own lists, ahead of the
/// terms already there; pending becomes None. Value and identity unchanged.
/// `expr` gives: `fields()` (the addresses of its K list fields), `pending()`
/// (its pending field), `own_size()` (the length of its own lists after
/// checking them, -1 with an error set), `run()` (its run or NULL) and
/// `kWrongPending` (the TypeError text for a pending field that is no run).
template <int K, class Expr>
int merge_pending(Expr expr) {
    for (;;) {
        PyObject *p = expr.pending();
        if (!p || p == Py_None) return 0;
        Run<K> *run = expr.run();
        if (!run || !complete(run)) {
            interop::set_error(PyExc_TypeError, "%s", Expr::kWrongPending);
            return -1;
        }
        Py_ssize_t m = expr.own_size();
        if (m < 0) return -1;
        Py_ssize_t n = run->n;
        std::array<PyObject **, K> fields = expr.fields();
        bool sole = Py_REFCNT(run) == 1 && at_end(run);
        for (PyObject *l : run->lists) sole = sole && Py_REFCNT(l) == 1;
        if (sole) {
            // The expression holds the only run over these lists: they
            // become its own lists, followed by the terms it had.
            for (int k = 0; m > 0 && k < K; ++k)
                if (PyList_SetSlice(run->lists[k], n, n, *fields[k]) < 0) {
                    truncate<K>(run->lists, n);
                    return -1;
                }
            PyObject *lists[K];
            for (int k = 0; k < K; ++k) {
                lists[k] = run->lists[k];
                run->lists[k] = nullptr;
            }
            install<K>(fields.data(), expr.pending(), lists);  // releases the run
            return 0;
        }
        // Shared: copy the covered items. Making the lists may run any code
        // (a collection), so the expression is looked at again afterwards.
        Py_INCREF(run);
        PyObject *copies[K] = {};
        bool made = true;
        for (int k = 0; made && k < K; ++k) made = (copies[k] = PyList_GetSlice(run->lists[k], 0, n)) != nullptr;
        bool failed = !made, again = false;
        if (made) {
            if (expr.pending() != reinterpret_cast<PyObject *>(run) || expr.own_size() < 0) {
                failed = PyErr_Occurred() != nullptr;
                again = !failed;
            } else {
                for (int k = 0; !failed && k < K; ++k) failed = PyList_SetSlice(copies[k], n, n, *fields[k]) < 0;
            }
        }
        if (failed || again) {
            for (PyObject *c : copies) Py_XDECREF(c);
            Py_DECREF(run);
            if (failed) return -1;
            continue;  // merged or replaced meanwhile: look again
        }
        install<K>(fields.data(), expr.pending(), copies);  // releases the field's reference
        Py_DECREF(run);  // ours
        return 0;
    }
}

}  // namespace core::expr::runs
