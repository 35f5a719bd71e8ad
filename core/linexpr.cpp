// LinExpr: the linear expression type (fixed object layout read and written
// directly by the array modules), its term-list helpers and its methods.
//
// Terms not yet merged (term_runs.hpp): a LinExpr's terms are those of its
// `pending` run, when it has one, followed by those of its own two lists, so
// `sum()` over many terms copies each term once instead of copying every
// partial sum. Everything that reads the terms by index first merges the run
// into the expression's own lists (`lin_size`, `_flatten`).
#include <array>
#include <cstring>
#include <vector>

#include "api_docs.hpp"
#include "core_api.hpp"
#include "expr_common.hpp"
#include "expr_merge.hpp"
#include "term_runs.hpp"

namespace core {}

namespace core::expr {

int term_index(PyObject *arg, Py_ssize_t n, Py_ssize_t *out) {
    if (!PyIndex_Check(arg)) {
        interop::set_error(PyExc_TypeError, "term index must be an integer, not %.200s", Py_TYPE(arg)->tp_name);
        return -1;
    }
    Py_ssize_t i = PyNumber_AsSsize_t(arg, PyExc_IndexError);
    if (i == -1 && PyErr_Occurred()) return -1;
    if (i < 0 || i >= n) {
        interop::set_error(PyExc_IndexError, "term index out of range");
        return -1;
    }
    *out = i;
    return 0;
}

namespace {

int check_var(PyObject *v) {
    if (is_var(v)) return 0;
    interop::set_error(PyExc_TypeError, "expected a Var, got %.200s", Py_TYPE(v)->tp_name);
    return -1;
}

Py_ssize_t list_size(Lin *le);

/// Appends coeffs[k] * vars[k] for two parallel sequences (lists, tuples,
/// NumPy vectors). A coefficient that is exactly a float is stored as the
/// object it is (its value is what a new float would hold).
int add_term_sequences(Lin *le, PyObject *coeffs, PyObject *vars) {
    return add_parallel(coeffs, vars, "variables must be a Var or a sequence",
                        "coefficient and variable lists have different lengths",
                        [le](double c, PyObject *v, PyObject *given) {
                            if (check_var(v) < 0) return -1;
                            if (!PyFloat_CheckExact(given)) return lin_add_term(le, c, v);
                            if (list_size(le) < 0 || PyList_Append(le->coeffs, given) < 0) return -1;
                            if (PyList_Append(le->vars, v) < 0) {
                                // keep the lists parallel
                                Py_ssize_t end = PyList_GET_SIZE(le->coeffs);
                                PyList_SetSlice(le->coeffs, end - 1, end, nullptr);
                                return -1;
                            }
                            return 0;
                        });
}

/// The constant of a one-argument LinExpr that the operators do not take
/// for a number: anything `float()` converts (number texts, zero-dimensional
/// NumPy arrays). 1 with `*value` set, 0 when it is no number (no error
/// set), -1 on an error that says nothing about the value (interrupt, memory).
int float_value(PyObject *a, double *value) {
    PyObject *f = PyNumber_Float(a);
    if (f) {
        *value = PyFloat_AS_DOUBLE(f);
        Py_DECREF(f);
        return 1;
    }
    if (!PyErr_ExceptionMatches(PyExc_Exception) || PyErr_ExceptionMatches(PyExc_MemoryError)) return -1;
    PyErr_Clear();
    return 0;
}

/// Appends the terms of a sequence of (coefficient, Var) pairs.
int add_term_pairs(Lin *le, PyObject *pairs) {
    PyObject *seq = PySequence_Fast(pairs,
                                    "LinExpr() argument must be a number, Var, LinExpr, "
                                    "or a list of (coefficient, Var) pairs");
    if (!seq) return -1;
    int rc = 0;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
    for (Py_ssize_t k = 0; rc == 0 && k < n; ++k) {
        PyObject *item = PySequence_Fast_GET_ITEM(seq, k);
        if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 2) {
            interop::set_error(PyExc_TypeError, "LinExpr() terms must be (coefficient, Var) pairs");
            rc = -1;
            break;
        }
        double c = PyFloat_AsDouble(PyTuple_GET_ITEM(item, 0));
        PyObject *v = PyTuple_GET_ITEM(item, 1);
        if ((c == -1.0 && PyErr_Occurred()) || check_var(v) < 0 || lin_add_term(le, c, v) < 0) rc = -1;
    }
    Py_DECREF(seq);
    return rc;
}

}  // namespace

PyObject *var_label(PyObject *var) {
    PyObject *name = PyObject_GetAttrString(var, "VarName");
    if (name && PyUnicode_Check(name)) return name;
    Py_XDECREF(name);
    PyErr_Clear();
    name = PyObject_Str(var);
    if (name) return name;
    PyErr_Clear();
    return PyUnicode_FromString("<Var>");
}

// ---- helpers shared with the other expression sources ----

namespace {

/// The empty state of a new LinExpr: constant 0.0, two new term lists,
/// pending None; -1 when a list cannot be made (the fields stay set).
int lin_init_empty(Lin *le) {
    le->constant = 0.0;
    le->coeffs = PyList_New(0);
    le->vars = PyList_New(0);
    le->pending = Py_NewRef(Py_None);
    return le->coeffs && le->vars ? 0 : -1;
}

/// Number of terms in the expression's own two lists, after checking that
/// both are lists of one length.
Py_ssize_t list_size(Lin *le) {
    PyObject *lists[2] = {le->coeffs, le->vars};
    return parallel_size(lists, "LinExpr term fields must be lists",
                         "LinExpr coefficient and variable lists differ in length");
}

// ---- runs of pending terms ----

/// A LinExpr's run: coefficients (float) and variables.
using TermRun = runs::Run<2>;
using runs::kRunFrom;

TermRun *run_of(Lin *le) { return runs::run_in<2>(le->pending, statics.TermRun); }

/// A new run without lists (filled by its maker).
TermRun *run_new() {
    TermRun *run;
    if (statics.n_freed_runs > 0) {
        run = reinterpret_cast<TermRun *>(statics.freed_runs[--statics.n_freed_runs]);
        PyObject_Init(reinterpret_cast<PyObject *>(run), statics.TermRun);
    } else {
        run = PyObject_GC_New(TermRun, statics.TermRun);
        if (!run) return nullptr;
    }
    runs::init(run);
    PyObject_GC_Track(run);
    return run;
}

void run_dealloc(PyObject *self) {
    PyTypeObject *tp = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    runs::clear<2>(self);
    if (statics.n_freed_runs < statics.kKeepFreed) statics.freed_runs[statics.n_freed_runs++] = self;
    else tp->tp_free(self);
    Py_DECREF(tp);
}

/// A LinExpr as the run machinery sees it.
struct LinTerms {
    static constexpr const char *kWrongPending = "LinExpr pending terms must come from LinExpr arithmetic";
    Lin *le;
    std::array<PyObject **, 2> fields() const { return {&le->coeffs, &le->vars}; }
    PyObject *&pending() const { return le->pending; }
    Py_ssize_t own_size() const { return list_size(le); }
    TermRun *run() const { return run_of(le); }
};

/// Brings the pending run into the expression's own lists, ahead of the
/// terms already there; pending becomes None. Value and identity unchanged.
int merge_pending(Lin *le) { return runs::merge_pending<2>(LinTerms{le}); }

/// Appends items [from, to) of `src` to `dst` (no code runs).
int append_items(PyObject *dst, PyObject *src, Py_ssize_t from, Py_ssize_t to) {
    PyObject *d[1] = {dst}, *s[1] = {src};
    return runs::append_items<1>(d, s, from, to);
}

/// The terms of a LinExpr operand times `mult`, as strong references
/// (coefficient object, variable) released on destruction; the operand's
/// pending terms are merged first.
struct TermBuffer {
    std::vector<PyObject *> coeffs, vars;

    TermBuffer() = default;
    TermBuffer(const TermBuffer &) = delete;
    TermBuffer &operator=(const TermBuffer &) = delete;
    ~TermBuffer() {
        for (PyObject *o : coeffs) Py_DECREF(o);
        for (PyObject *o : vars) Py_DECREF(o);
    }

    int gather(Lin *le, double mult) {
        Py_ssize_t n = lin_size(le);
        if (n < 0) return -1;
        coeffs.reserve(static_cast<size_t>(n));
        vars.reserve(static_cast<size_t>(n));
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject *c = scaled_coeff(le->coeffs, i, mult);
            if (!c) return -1;
            coeffs.push_back(c);
            vars.push_back(Py_NewRef(PyList_GET_ITEM(le->vars, i)));
        }
        return 0;
    }

    /// Appends the terms to two lists (no code runs).
    int append_to(PyObject *c, PyObject *vs) const {
        for (size_t i = 0; i < coeffs.size(); ++i)
            if (PyList_Append(c, coeffs[i]) < 0 || PyList_Append(vs, vars[i]) < 0) return -1;
        return 0;
    }
};

/// The terms of a right operand that is a lone variable (one term) or a
/// number (none); the caller keeps both objects alive.
struct OneTerm {
    PyObject *coeff = nullptr, *var = nullptr;
    int append_to(PyObject *c, PyObject *vs) const {
        if (!var) return 0;
        return PyList_Append(c, coeff) < 0 || PyList_Append(vs, var) < 0 ? -1 : 0;
    }
};

/// Number of terms of a Number, Var or LinExpr operand, pending ones
/// included, without merging; -1 on malformed fields.
Py_ssize_t operand_terms(PyObject *o, Kind k) {
    if (k == Kind::Var) return 1;
    if (k != Kind::Lin) return 0;
    Lin *le = reinterpret_cast<Lin *>(o);
    Py_ssize_t m = list_size(le);
    if (m < 0) return -1;
    TermRun *run = run_of(le);
    return run ? m + run->n : m;
}

/// A number plus a LinExpr that has a run: the result shares the run.
Lin *share_run(Lin *src, double constant) {
    Lin *le = lin_new();
    if (!le) return nullptr;
    TermRun *run = run_of(src);
    Py_ssize_t m = list_size(src);
    if (!run || m < 0) {
        // Merged or broken while the result was made: copy it instead.
        Py_DECREF(le);
        le = lin_copy(src, 1.0);
        if (le) le->constant = constant;
        return le;
    }
    if (m > 0 && (append_items(le->coeffs, src->coeffs, 0, m) < 0 || append_items(le->vars, src->vars, 0, m) < 0)) {
        Py_DECREF(le);
        return nullptr;
    }
    Py_SETREF(le->pending, Py_NewRef(reinterpret_cast<PyObject *>(run)));
    le->constant = constant;
    return le;
}

/// New LinExpr of the terms of operand `a` (a Number, a Var, or the LinExpr
/// `la`) followed by `right`, in a run: a's run grown when its lists end
/// where it ends, else a new run. The constant comes from `constant()`.
template <class Right, class Constant>
Lin *sum_to_run(PyObject *a, Kind ka, Lin *la, const Right &right, const Constant &constant) {
    Lin *le = lin_new();
    TermRun *run = le ? run_new() : nullptr;
    if (!run) {
        Py_XDECREF(le);
        return nullptr;
    }
    auto look = [la](TermRun *&ra, PyObject *(&own)[2], Py_ssize_t &ma) {
        ra = la ? run_of(la) : nullptr;
        ma = la ? list_size(la) : 0;
        own[0] = la ? la->coeffs : nullptr;
        own[1] = la ? la->vars : nullptr;
    };
    // A lone variable on the left comes ahead of everything in new lists.
    auto prefix = [a, ka](PyObject *const(&lists)[2]) {
        if (ka != Kind::Var) return 0;
        return PyList_Append(lists[0], statics.one) < 0 || PyList_Append(lists[1], a) < 0 ? -1 : 0;
    };
    auto append_right = [&right](PyObject *const(&lists)[2]) { return right.append_to(lists[0], lists[1]); };
    if (runs::fill<2>(run, look, prefix, append_right) < 0) {
        Py_DECREF(run);
        Py_DECREF(le);
        return nullptr;
    }
    Py_SETREF(le->pending, reinterpret_cast<PyObject *>(run));
    le->constant = constant();
    return le;
}

}  // namespace

Lin *lin_sum(PyObject *a, Kind ka, double va, PyObject *b, Kind kb, double vb, double sign) {
    Lin *la = ka == Kind::Lin ? reinterpret_cast<Lin *>(a) : nullptr;
    Lin *lb = kb == Kind::Lin ? reinterpret_cast<Lin *>(b) : nullptr;
    // The constant as adding the two operands to an empty expression makes it.
    auto constant = [&]() {
        double c = 0.0;
        c += (ka == Kind::Number ? va : la ? la->constant : 0.0) * 1.0;
        c += (kb == Kind::Number ? vb : lb ? lb->constant : 0.0) * sign;
        return c;
    };
    bool a_run = la && run_of(la), b_run = lb && run_of(lb);
    if (!a_run && !b_run) {
        Py_ssize_t na = operand_terms(a, ka), nb = operand_terms(b, kb);
        if (na < 0 || nb < 0 || na + nb < kRunFrom) {
            Lin *le = lin_new();
            if (le && (lin_add_operand(le, a, ka, va, 1.0) < 0 || lin_add_operand(le, b, kb, vb, sign) < 0))
                Py_CLEAR(le);
            return le;
        }
    }
    // A number added to a run: the result covers the same run.
    if (a_run && kb == Kind::Number) return share_run(la, constant());
    if (b_run && ka == Kind::Number && sign == 1.0) return share_run(lb, constant());
    if (lb) {
        TermBuffer right;
        if (right.gather(lb, sign) < 0) return nullptr;
        return sum_to_run(a, ka, la, right, constant);
    }
    OneTerm right;
    if (kb == Kind::Var) {
        right.coeff = sign == 1.0 ? statics.one : statics.minus_one;
        right.var = b;
    }
    return sum_to_run(a, ka, la, right, constant);
}

Lin *lin_new() {
    if (statics.n_freed_linexprs > 0) {
        // A kept LinExpr comes with its two empty lists.
        Lin *le = reinterpret_cast<Lin *>(statics.freed_linexprs[--statics.n_freed_linexprs]);
        PyObject_Init(reinterpret_cast<PyObject *>(le), statics.LinExpr);
        le->constant = 0.0;
        le->pending = Py_NewRef(Py_None);
        PyObject_GC_Track(le);
        return le;
    }
    Lin *le = PyObject_GC_New(Lin, statics.LinExpr);
    if (!le) return nullptr;
    if (lin_init_empty(le) < 0) {
        Py_XDECREF(le->coeffs);
        Py_XDECREF(le->vars);
        le->coeffs = le->vars = nullptr;
        Py_DECREF(le);
        return nullptr;
    }
    PyObject_GC_Track(le);
    return le;
}

Py_ssize_t lin_size(Lin *le) {
    if (merge_pending(le) < 0) return -1;
    return list_size(le);
}

int coeff_at(PyObject *list, Py_ssize_t i, double *out) {
    PyObject *c = PyList_GET_ITEM(list, i);
    // Only floats and ints: reading a coefficient must run no Python code,
    // so that the lists cannot change under a loop that walks them.
    if (PyFloat_Check(c)) {
        *out = PyFloat_AS_DOUBLE(c);
        return 0;
    }
    if (PyLong_Check(c)) {
        double v = PyLong_AsDouble(c);
        if (v == -1.0 && PyErr_Occurred()) return -1;
        *out = v;
        return 0;
    }
    interop::set_error(PyExc_TypeError, "expression coefficients must be float or int, not %.200s",
                       Py_TYPE(c)->tp_name);
    return -1;
}

PyObject *scaled_coeff(PyObject *list, Py_ssize_t i, double mult) {
    PyObject *c = PyList_GET_ITEM(list, i);
    if (mult == 1.0 && PyFloat_CheckExact(c)) return Py_NewRef(c);
    double v;
    if (coeff_at(list, i, &v) < 0) return nullptr;
    return PyFloat_FromDouble(v * mult);
}

int scale_coeffs(PyObject *list, Py_ssize_t n, double mult) {
    for (Py_ssize_t i = 0; i < n; ++i) {
        double c;
        if (coeff_at(list, i, &c) < 0) return -1;
        PyObject *f = PyFloat_FromDouble(c * mult);
        if (!f || PyList_SetItem(list, i, f) < 0) return -1;
    }
    return 0;
}

int append_scaled(PyObject *list, const std::vector<double> &cs, double mult) {
    for (double c : cs) {
        PyObject *f = PyFloat_FromDouble(c * mult);
        int rc = f ? PyList_Append(list, f) : -1;
        Py_XDECREF(f);
        if (rc < 0) return -1;
    }
    return 0;
}

int lin_add_term(Lin *le, double coeff, PyObject *var) {
    if (list_size(le) < 0) return -1;
    PyObject *c = PyFloat_FromDouble(coeff);
    if (!c) return -1;
    int rc = PyList_Append(le->coeffs, c);
    Py_DECREF(c);
    if (rc < 0) return -1;
    if (PyList_Append(le->vars, var) < 0) {
        // keep the lists parallel
        PyList_SetSlice(le->coeffs, PyList_GET_SIZE(le->coeffs) - 1, PyList_GET_SIZE(le->coeffs), nullptr);
        return -1;
    }
    return 0;
}

int lin_add_lin(Lin *dst, Lin *src, double mult) {
    Py_ssize_t n = lin_size(src);
    if (n < 0 || list_size(dst) < 0) return -1;
    // Snapshot the source terms first: src may be dst.
    std::vector<double> cs;
    if (read_coeffs(src->coeffs, n, cs) < 0) return -1;
    PyObject *vs = PyList_GetSlice(src->vars, 0, n);
    if (!vs) return -1;
    double constant = src->constant;
    Py_ssize_t base = PyList_GET_SIZE(dst->coeffs);
    int rc = append_scaled(dst->coeffs, cs, mult);
    if (rc == 0) rc = PyList_SetSlice(dst->vars, base, base, vs);
    Py_DECREF(vs);
    if (rc < 0) {
        PyList_SetSlice(dst->coeffs, base, PyList_GET_SIZE(dst->coeffs), nullptr);
        PyList_SetSlice(dst->vars, base, PyList_GET_SIZE(dst->vars), nullptr);
        return -1;
    }
    dst->constant += constant * mult;
    return 0;
}

int lin_scale(Lin *le, double mult) {
    Py_ssize_t n = lin_size(le);
    if (n < 0 || scale_coeffs(le->coeffs, n, mult) < 0) return -1;
    le->constant *= mult;
    return 0;
}

Lin *lin_copy(Lin *src, double mult) {
    Lin *le = lin_new();
    if (!le) return nullptr;
    if (lin_add_lin(le, src, mult) < 0) {
        Py_DECREF(le);
        return nullptr;
    }
    return le;
}

int lin_add_operand(Lin *dst, PyObject *o, Kind k, double value, double mult) {
    switch (k) {
        case Kind::Number: dst->constant += value * mult; return 0;
        case Kind::Var: return lin_add_term(dst, mult, o);
        case Kind::Lin: return lin_add_lin(dst, reinterpret_cast<Lin *>(o), mult);
        default: interop::set_error(PyExc_TypeError, "cannot add %.200s to a LinExpr", Py_TYPE(o)->tp_name); return -1;
    }
}

Lin *lin_from_operand(PyObject *o, Kind k, double value) {
    Lin *le = lin_new();
    if (le && lin_add_operand(le, o, k, value, 1.0) < 0) Py_CLEAR(le);
    return le;
}

PyObject *lin_text(Lin *le) {
    Py_ssize_t n = lin_size(le);
    if (n < 0) return nullptr;
    // The names are read through attribute lookups, which may run any code:
    // work on copies of the term lists.
    PyObject *coeffs = PyList_GetSlice(le->coeffs, 0, n);
    PyObject *vars = coeffs ? PyList_GetSlice(le->vars, 0, n) : nullptr;
    PyObject *parts = vars ? PyList_New(0) : nullptr;
    if (!parts) {
        Py_XDECREF(coeffs);
        Py_XDECREF(vars);
        return nullptr;
    }
    double constant = le->constant;
    auto add = [&](PyObject *s) {
        if (!s) return -1;
        int rc = PyList_Append(parts, s);
        Py_DECREF(s);
        return rc;
    };
    auto number = [](double v) -> PyObject * {
        char *txt = PyOS_double_to_string(v, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
        if (!txt) return nullptr;
        PyObject *s = PyUnicode_FromString(txt);
        PyMem_Free(txt);
        return s;
    };
    int rc = 0;
    for (Py_ssize_t i = 0; i < n && rc == 0; ++i) {
        double c;
        if (coeff_at(coeffs, i, &c) < 0) {
            rc = -1;
            break;
        }
        const char *sep = (c < 0) ? (i ? " - " : "-") : (i ? " + " : "");
        double mag = c < 0 ? -c : c;
        if (add(PyUnicode_FromString(sep)) < 0) {
            rc = -1;
            break;
        }
        if (mag != 1.0) {
            if (add(number(mag)) < 0 || add(PyUnicode_FromString(" ")) < 0) {
                rc = -1;
                break;
            }
        }
        rc = add(var_label(PyList_GET_ITEM(vars, i)));
    }
    if (rc == 0 && (constant != 0.0 || n == 0)) {
        double c = constant;
        if (n) rc = add(PyUnicode_FromString(c < 0 ? " - " : " + "));
        if (rc == 0) rc = add(number(n && c < 0 ? -c : c));
    }
    PyObject *out = nullptr;
    if (rc == 0) {
        PyObject *empty = PyUnicode_FromString("");
        if (empty) {
            out = PyUnicode_Join(empty, parts);
            Py_DECREF(empty);
        }
    }
    Py_DECREF(parts);
    Py_DECREF(coeffs);
    Py_DECREF(vars);
    return out;
}

// ---- the type ----

namespace {

int lin_traverse(PyObject *self, visitproc visit, void *arg) {
    Lin *le = reinterpret_cast<Lin *>(self);
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(le->coeffs);
    Py_VISIT(le->vars);
    Py_VISIT(le->pending);
    return 0;
}

int lin_clear_refs(PyObject *self) {
    Lin *le = reinterpret_cast<Lin *>(self);
    Py_CLEAR(le->coeffs);
    Py_CLEAR(le->vars);
    Py_CLEAR(le->pending);
    return 0;
}

/// Keeps a LinExpr of the exact type whose lists are empty and its own for
/// reuse by lin_new; frees any other.
void lin_dealloc(PyObject *self) {
    PyTypeObject *tp = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    Lin *le = reinterpret_cast<Lin *>(self);
    Py_CLEAR(le->pending);
    if (tp == statics.LinExpr && statics.n_freed_linexprs < statics.kKeepFreed && le->coeffs && le->vars &&
        PyList_CheckExact(le->coeffs) && PyList_CheckExact(le->vars) && PyList_GET_SIZE(le->coeffs) == 0 &&
        PyList_GET_SIZE(le->vars) == 0 && Py_REFCNT(le->coeffs) == 1 && Py_REFCNT(le->vars) == 1) {
        statics.freed_linexprs[statics.n_freed_linexprs++] = self;
    } else {
        lin_clear_refs(self);
        tp->tp_free(self);
    }
    Py_DECREF(tp);
}

PyObject *lin_tp_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
    if (kwds && PyDict_GET_SIZE(kwds)) {
        return interop::set_error(PyExc_TypeError, "LinExpr() takes no keyword arguments");
    }
    Py_ssize_t nargs = PyTuple_GET_SIZE(args);
    if (nargs > 2) {
        return interop::set_error(PyExc_TypeError, "LinExpr() takes at most 2 arguments (%zd given)", nargs);
    }
    Lin *le = reinterpret_cast<Lin *>(type->tp_alloc(type, 0));
    if (!le) return nullptr;
    if (lin_init_empty(le) < 0) {
        Py_DECREF(le);
        return nullptr;
    }
    int rc = 0;
    if (nargs == 1) {
        PyObject *a = PyTuple_GET_ITEM(args, 0);
        double value = 0.0;
        Kind k = classify(a, &value);
        if (k == Kind::Error) rc = -1;
        else if (k == Kind::Number || k == Kind::Var || k == Kind::Lin) rc = lin_add_operand(le, a, k, value, 1.0);
        else if (k == Kind::Other && (rc = float_value(a, &value)) != 0)
            rc = rc < 0 ? -1 : lin_add_operand(le, a, Kind::Number, value, 1.0);
        else if (k == Kind::Other && !PyUnicode_Check(a) && PySequence_Check(a)) rc = add_term_pairs(le, a);
        else {
            interop::set_error(PyExc_TypeError,
                               "LinExpr() argument must be a number, Var, LinExpr, or a list of "
                               "(coefficient, Var) pairs, not %.200s",
                               Py_TYPE(a)->tp_name);
            rc = -1;
        }
    } else if (nargs == 2) {
        PyObject *a = PyTuple_GET_ITEM(args, 0), *b = PyTuple_GET_ITEM(args, 1);
        double value = 0.0;
        Kind ka = classify(a, &value);
        if (ka == Kind::Error) rc = -1;
        else if (ka == Kind::Number && is_var(b)) rc = lin_add_term(le, value, b);
        else rc = add_term_sequences(le, a, b);
    }
    if (rc < 0) {
        Py_DECREF(le);
        return nullptr;
    }
    return reinterpret_cast<PyObject *>(le);
}

Lin *self_lin(PyObject *self) { return reinterpret_cast<Lin *>(self); }

PyObject *lin_size_m(PyObject *self, PyObject *) {
    Py_ssize_t n = lin_size(self_lin(self));
    return n < 0 ? nullptr : PyLong_FromSsize_t(n);
}

PyObject *lin_getVar(PyObject *self, PyObject *arg) {
    Lin *le = self_lin(self);
    Py_ssize_t n = lin_size(le), i;
    if (n < 0 || term_index(arg, n, &i) < 0) return nullptr;
    return Py_NewRef(PyList_GET_ITEM(le->vars, i));
}

PyObject *lin_getCoeff(PyObject *self, PyObject *arg) {
    Lin *le = self_lin(self);
    Py_ssize_t n = lin_size(le), i;
    double c;
    if (n < 0 || term_index(arg, n, &i) < 0 || coeff_at(le->coeffs, i, &c) < 0) return nullptr;
    return PyFloat_FromDouble(c);
}

PyObject *lin_getConstant(PyObject *self, PyObject *) { return PyFloat_FromDouble(self_lin(self)->constant); }

PyObject *lin_addConstant(PyObject *self, PyObject *arg) {
    double c = PyFloat_AsDouble(arg);
    if (c == -1.0 && PyErr_Occurred()) return nullptr;
    self_lin(self)->constant += c;
    Py_RETURN_NONE;
}

PyObject *lin_addTerms(PyObject *self, PyObject *args) {
    PyObject *coeffs, *vars;
    if (!PyArg_UnpackTuple(args, "addTerms", 2, 2, &coeffs, &vars)) return nullptr;
    Lin *le = self_lin(self);
    int rc;
    if (is_var(vars)) {
        double c = PyFloat_AsDouble(coeffs);
        rc = (c == -1.0 && PyErr_Occurred()) ? -1 : lin_add_term(le, c, vars);
    } else {
        rc = add_term_sequences(le, coeffs, vars);
    }
    if (rc < 0) return nullptr;
    Py_RETURN_NONE;
}

PyObject *lin_add_m(PyObject *self, PyObject *args, PyObject *kwds) {
    static const char *kwlist[] = {"expr", "mult", nullptr};
    PyObject *expr;
    double mult = 1.0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O|d:add", const_cast<char **>(kwlist), &expr, &mult)) return nullptr;
    double value = 0.0;
    Kind k = classify(expr, &value);
    if (k == Kind::Error) return nullptr;
    if (k != Kind::Number && k != Kind::Var && k != Kind::Lin) {
        return interop::set_error(PyExc_TypeError, "LinExpr.add() needs a number, Var or LinExpr, not %.200s",
                                  Py_TYPE(expr)->tp_name);
    }
    if (lin_add_operand(self_lin(self), expr, k, value, mult) < 0) return nullptr;
    Py_RETURN_NONE;
}

PyObject *lin_remove(PyObject *self, PyObject *arg) {
    Lin *le = self_lin(self);
    Py_ssize_t n = lin_size(le);
    if (n < 0) return nullptr;
    if (is_var(arg)) {
        for (Py_ssize_t i = n - 1; i >= 0; --i) {
            if (i >= PyList_GET_SIZE(le->vars) || PyList_GET_ITEM(le->vars, i) != arg) continue;
            if (PyList_SetSlice(le->coeffs, i, i + 1, nullptr) < 0 || PyList_SetSlice(le->vars, i, i + 1, nullptr) < 0)
                return nullptr;
        }
        Py_RETURN_NONE;
    }
    Py_ssize_t i;
    if (term_index(arg, n, &i) < 0) return nullptr;
    if (PyList_SetSlice(le->coeffs, i, i + 1, nullptr) < 0 || PyList_SetSlice(le->vars, i, i + 1, nullptr) < 0)
        return nullptr;
    Py_RETURN_NONE;
}

PyObject *lin_copy_m(PyObject *self, PyObject *) { return reinterpret_cast<PyObject *>(lin_copy(self_lin(self), 1.0)); }

PyObject *lin_clear_m(PyObject *self, PyObject *) {
    Lin *le = self_lin(self);
    PyObject *c = PyList_New(0), *v = PyList_New(0);
    if (!c || !v) {
        Py_XDECREF(c);
        Py_XDECREF(v);
        return nullptr;
    }
    Py_XSETREF(le->coeffs, c);
    Py_XSETREF(le->vars, v);
    Py_XSETREF(le->pending, Py_NewRef(Py_None));
    le->constant = 0.0;
    Py_RETURN_NONE;
}

PyObject *lin_getValue(PyObject *self, PyObject *) {
    Lin *le = self_lin(self);
    Py_ssize_t n = lin_size(le);
    if (n < 0) return nullptr;
    PyObject *vars = PyList_GetSlice(le->vars, 0, n);  // the X reads may run any code
    if (!vars) return nullptr;
    std::vector<double> cs;
    if (read_coeffs(le->coeffs, n, cs) < 0) {
        Py_DECREF(vars);
        return nullptr;
    }
    double total = le->constant;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *x = PyObject_GetAttrString(PyList_GET_ITEM(vars, i), "X");
        double xv = x ? PyFloat_AsDouble(x) : -1.0;
        Py_XDECREF(x);
        if (!x || (xv == -1.0 && PyErr_Occurred())) {
            Py_DECREF(vars);
            return nullptr;
        }
        total += cs[i] * xv;
    }
    Py_DECREF(vars);
    return PyFloat_FromDouble(total);
}

PyObject *lin_normalize(PyObject *self, PyObject *) {
    Lin *le = self_lin(self);
    Py_ssize_t n = lin_size(le);
    if (n < 0) return nullptr;
    std::vector<const void *> keys(static_cast<size_t>(n));
    std::vector<double> cs(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (coeff_at(le->coeffs, i, &cs[i]) < 0) return nullptr;
        keys[i] = PyList_GET_ITEM(le->vars, i);
    }
    std::vector<size_t> keep;
    merge_terms(keys, cs, keep);
    // The kept variables are held before anything is allocated: making the
    // new lists may run a collection, whose finalizers may change the
    // expression's lists.
    OwnedRefs kept;
    kept.refs.reserve(keep.size());
    for (size_t j : keep) kept.refs.push_back(Py_NewRef(PyList_GET_ITEM(le->vars, j)));
    PyObject *nc = PyList_New(static_cast<Py_ssize_t>(keep.size()));
    PyObject *nv = PyList_New(static_cast<Py_ssize_t>(keep.size()));
    if (!nc || !nv) {
        Py_XDECREF(nc);
        Py_XDECREF(nv);
        return nullptr;
    }
    for (size_t j = 0; j < keep.size(); ++j) {
        PyObject *f = PyFloat_FromDouble(cs[keep[j]]);
        if (!f) {
            Py_DECREF(nc);
            Py_DECREF(nv);
            return nullptr;
        }
        PyList_SET_ITEM(nc, j, f);
        PyList_SET_ITEM(nv, j, Py_NewRef(kept.refs[j]));
    }
    Py_XSETREF(le->coeffs, nc);
    Py_XSETREF(le->vars, nv);
    Py_RETURN_NONE;
}

// Brings the pending terms, if any, into the two lists (lin_size merges).
PyObject *lin_flatten(PyObject *self, PyObject *) {
    if (lin_size(self_lin(self)) < 0) return nullptr;
    Py_RETURN_NONE;
}

PyObject *lin_mul_m(PyObject *self, PyObject *arg) {
    double m = PyFloat_AsDouble(arg);
    if (m == -1.0 && PyErr_Occurred()) return nullptr;
    if (lin_scale(self_lin(self), m) < 0) return nullptr;
    Py_RETURN_NONE;
}

PyObject *lin_str(PyObject *self) { return lin_text(self_lin(self)); }

PyObject *lin_repr(PyObject *self) {
    PyObject *text = lin_text(self_lin(self));
    if (!text) return nullptr;
    PyObject *out = PyUnicode_FromFormat("<ruzadeze.LinExpr: %U>", text);
    Py_DECREF(text);
    return out;
}

// In place: the left operand itself changes whenever the result stays linear.
PyObject *lin_iadd_impl(PyObject *self, PyObject *other, double sign) {
    double value = 0.0;
    Kind k = classify(other, &value);
    if (k == Kind::Error) return nullptr;
    if (k == Kind::Number || k == Kind::Var || k == Kind::Lin) {
        if (lin_add_operand(self_lin(self), other, k, value, sign) < 0) return nullptr;
        return Py_NewRef(self);
    }
    return sign > 0 ? expr_add(self, other) : expr_sub(self, other);
}

PyObject *lin_iadd(PyObject *self, PyObject *other) { return lin_iadd_impl(self, other, 1.0); }
PyObject *lin_isub(PyObject *self, PyObject *other) { return lin_iadd_impl(self, other, -1.0); }

int lin_scale_self(PyObject *self, double mult) { return lin_scale(self_lin(self), mult); }

PyObject *lin_imul(PyObject *self, PyObject *other) { return inplace_mul(self, other, lin_scale_self); }
PyObject *lin_itruediv(PyObject *self, PyObject *other) { return inplace_truediv(self, other, lin_scale_self); }

PyMethodDef lin_methods[] = {{"size", lin_size_m, METH_NOARGS, interop::api::LinExpr_size},
                             {"getVar", lin_getVar, METH_O, interop::api::LinExpr_getVar},
                             {"getCoeff", lin_getCoeff, METH_O, interop::api::LinExpr_getCoeff},
                             {"getConstant", lin_getConstant, METH_NOARGS, interop::api::LinExpr_getConstant},
                             {"addConstant", lin_addConstant, METH_O, interop::api::LinExpr_addConstant},
                             {"addTerms", lin_addTerms, METH_VARARGS, interop::api::LinExpr_addTerms},
                             {"add", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(lin_add_m)),
                              METH_VARARGS | METH_KEYWORDS, interop::api::LinExpr_add},
                             {"remove", lin_remove, METH_O, interop::api::LinExpr_remove},
                             {"copy", lin_copy_m, METH_NOARGS, interop::api::LinExpr_copy},
                             {"clear", lin_clear_m, METH_NOARGS, interop::api::LinExpr_clear},
                             {"getValue", lin_getValue, METH_NOARGS, interop::api::LinExpr_getValue},
                             {"_normalize", lin_normalize, METH_NOARGS, "Merges repeated variables, drops zero terms."},
                             {"_flatten", lin_flatten, METH_NOARGS, "Brings every term into the two lists."},
                             {"_mul", lin_mul_m, METH_O, "Multiplies in place by a number."},
                             {nullptr, nullptr, 0, nullptr}};

PyType_Slot lin_slots[] = {{Py_tp_doc, const_cast<char *>(interop::api::LinExpr_doc)},
                           {Py_tp_new, reinterpret_cast<void *>(lin_tp_new)},
                           {Py_tp_dealloc, reinterpret_cast<void *>(lin_dealloc)},
                           {Py_tp_traverse, reinterpret_cast<void *>(lin_traverse)},
                           {Py_tp_clear, reinterpret_cast<void *>(lin_clear_refs)},
                           {Py_tp_methods, lin_methods},
                           {Py_tp_repr, reinterpret_cast<void *>(lin_repr)},
                           {Py_tp_str, reinterpret_cast<void *>(lin_str)},
                           RUZADEZE_EXPR_ARITHMETIC_SLOTS,
                           {Py_nb_inplace_add, reinterpret_cast<void *>(lin_iadd)},
                           {Py_nb_inplace_subtract, reinterpret_cast<void *>(lin_isub)},
                           {Py_nb_inplace_multiply, reinterpret_cast<void *>(lin_imul)},
                           {Py_nb_inplace_true_divide, reinterpret_cast<void *>(lin_itruediv)},
                           {0, nullptr}};

}  // namespace

int register_linexpr(PyObject *module) {
    statics.TermRun = runs::make_type<2>(module, "ruzadeze._core._TermRun", run_dealloc);
    if (!statics.TermRun) return -1;
    statics.one = PyFloat_FromDouble(1.0);
    statics.minus_one = PyFloat_FromDouble(-1.0);
    if (!statics.one || !statics.minus_one) return -1;
    PyType_Spec spec = {"ruzadeze._core.LinExpr", sizeof(Lin), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC, lin_slots};
    return add_type(module, &spec, nullptr, "LinExpr", &statics.LinExpr);
}

}  // namespace core::expr
