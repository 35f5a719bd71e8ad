// QuadExpr: the quadratic expression type (fixed object layout: a LinExpr
// linear part and three parallel term lists), its helpers and its methods.
//
// Terms not yet merged (term_runs.hpp, as for LinExpr): a QuadExpr's
// quadratic terms are those of its `pending` run, when it has one, followed
// by those of its own three lists, so `sum()` over many quadratic expressions
// copies each term once instead of copying every partial sum. The linear
// part of a sum is the LinExpr sum of the two linear parts, which defers in
// its own way. Everything that reads the terms by index first merges the run
// into the expression's own lists (`quad_size`, `_flatten`).
#include <array>
#include <vector>

#include "api_docs.hpp"
#include "core_api.hpp"
#include "expr_common.hpp"
#include "expr_merge.hpp"
#include "term_runs.hpp"

namespace core {}

namespace core::expr {

namespace {

// The cast is unchecked: Python calls a type's methods and slots with an instance of that type or
// of a subclass, whose layout begins with Quad.
Quad *self_quad(PyObject *self) { return reinterpret_cast<Quad *>(self); }

// Takes over the caller's reference to `lin`; null means a new, empty linear part. All five fields
// are assigned even when an allocation fails, so on -1 the caller can release whatever was made
// without meeting an uninitialised pointer.
int init_fields(Quad *qe, Lin *lin) {
    qe->linexpr = lin ? reinterpret_cast<PyObject *>(lin) : reinterpret_cast<PyObject *>(lin_new());
    qe->coeffs = PyList_New(0);
    qe->vars1 = PyList_New(0);
    qe->vars2 = PyList_New(0);
    qe->pending = Py_NewRef(Py_None);
    return (qe->linexpr && qe->coeffs && qe->vars1 && qe->vars2) ? 0 : -1;
}

/// Truncates the three term lists back to `n` entries after a failed append.
void truncate_terms(Quad *qe, Py_ssize_t n) {
    // The order coefficients, first variables, second variables is used wherever the three lists
    // are handled as an array; entry i of each list belongs to term i.
    PyObject *lists[3] = {qe->coeffs, qe->vars1, qe->vars2};
    runs::truncate<3>(lists, n);
}

/// Number of terms in the expression's own three lists, after checking that
/// they are lists of one length.
Py_ssize_t list_size(Quad *qe) {
    PyObject *lists[3] = {qe->coeffs, qe->vars1, qe->vars2};
    return parallel_size(lists, "QuadExpr term fields must be lists", "QuadExpr term lists differ in length");
}

// ---- runs of pending terms ----

/// A QuadExpr's run: coefficients (float), first and second variables.
using QuadRun = runs::Run<3>;
using runs::kRunFrom;

// Null means that no terms are pending, and callers then read the three lists alone.
QuadRun *run_of(Quad *qe) { return runs::run_in<3>(qe->pending, statics.QuadTermRun); }

/// A new run without lists (filled by its maker).
QuadRun *run_new() {
    QuadRun *run = PyObject_GC_New(QuadRun, statics.QuadTermRun);
    if (!run) return nullptr;
    // The run's fields are set before the run is tracked, because the collector may visit a
    // tracked object at any later allocation.
    runs::init(run);
    PyObject_GC_Track(run);
    return run;
}

/// Appends items [from, to) of each of three lists to the matching list of
/// `dst` (no code runs).
int append_items(PyObject *const dst[3], PyObject *const src[3], Py_ssize_t from, Py_ssize_t to) {
    return runs::append_items<3>(dst, src, from, to);
}

/// The expression's own three lists (borrowed).
struct OwnLists {
    PyObject *l[3];
    // The pointers are copied out of the expression, so they go stale once a field gets another
    // list, as in `quad_normalize` or `quad_clear_m`. Build one just before use.
    explicit OwnLists(Quad *qe) : l{qe->coeffs, qe->vars1, qe->vars2} {}
};

/// A QuadExpr as the run machinery sees it.
struct QuadTerms {
    static constexpr const char *kWrongPending = "QuadExpr pending terms must come from QuadExpr arithmetic";
    Quad *qe;
    // Addresses of the fields, not the lists themselves, so that the run machinery can put another
    // list in a field.
    std::array<PyObject **, 3> fields() const { return {&qe->coeffs, &qe->vars1, &qe->vars2}; }
    PyObject *&pending() const { return qe->pending; }
    // Counts the expression's own lists without the pending run; `quad_size` gives the full number
    // of terms.
    Py_ssize_t own_size() const { return list_size(qe); }
    QuadRun *run() const { return run_of(qe); }
};

/// Brings the pending run into the expression's own lists, ahead of the
/// terms already there; pending becomes None. Value and identity unchanged.
int merge_pending(Quad *qe) { return runs::merge_pending<3>(QuadTerms{qe}); }

/// The quadratic terms of a QuadExpr operand times `mult`, as strong
/// references released on destruction; the operand's pending terms are
/// merged first.
struct TermBuffer {
    // One vector each for coefficients, first variables and second variables, filled in step by
    // `gather`.
    std::vector<PyObject *> items[3];

    TermBuffer() = default;
    // The destructor releases each stored reference, so a copied buffer would release them twice.
    TermBuffer(const TermBuffer &) = delete;
    TermBuffer &operator=(const TermBuffer &) = delete;
    ~TermBuffer() {
        for (auto &v : items)
            for (PyObject *o : v) Py_DECREF(o);
    }

    Py_ssize_t size() const { return static_cast<Py_ssize_t>(items[0].size()); }

    // `quad_size` merges the operand's pending run first, so indexes 0 to n-1 cover all its terms.
    // A failure part of the way leaves the references collected so far to the destructor.
    int gather(Quad *qe, double mult) {
        Py_ssize_t n = quad_size(qe);
        if (n < 0) return -1;
        // With the room reserved, `push_back` cannot reallocate and throw while a new reference is
        // still unowned.
        for (auto &v : items) v.reserve(static_cast<size_t>(n));
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject *c = scaled_coeff(qe->coeffs, i, mult);
            if (!c) return -1;
            items[0].push_back(c);
            items[1].push_back(Py_NewRef(PyList_GET_ITEM(qe->vars1, i)));
            items[2].push_back(Py_NewRef(PyList_GET_ITEM(qe->vars2, i)));
        }
        return 0;
    }

    /// Appends the terms to three lists (no code runs).
    int append_to(PyObject *const dst[3]) const {
        // Goes list by list, so a failure can leave the lists with different lengths. The callers
        // here then discard the whole target, a new expression or a new run.
        for (int k = 0; k < 3; ++k)
            for (PyObject *o : items[k])
                if (PyList_Append(dst[k], o) < 0) return -1;
        return 0;
    }
};

/// A new run over the terms of `qa` followed by those of `right` (when
/// given): qa's run grown when its lists end where it ends, else new lists.
QuadRun *run_over(Quad *qa, const TermBuffer *right) {
    QuadRun *run = run_new();
    if (!run) return nullptr;
    // `look` reads qa when it is called, which is after `run_new` has allocated, rather than
    // working from values taken earlier. A list error reaches `fill` as ma = -1.
    auto look = [qa](QuadRun *&ra, PyObject *(&own)[3], Py_ssize_t &ma) {
        ra = run_of(qa);
        ma = list_size(qa);
        OwnLists lists(qa);
        for (int k = 0; k < 3; ++k) own[k] = lists.l[k];
    };
    auto no_prefix = [](PyObject *const(&)[3]) { return 0; };
    // A null `right` adds nothing and counts as success; this is how `take_terms` turns one
    // expression's long lists into a run.
    auto append_right = [right](PyObject *const(&lists)[3]) { return right ? right->append_to(lists) : 0; };
    if (runs::fill<3>(run, look, no_prefix, append_right) < 0) {
        Py_DECREF(run);
        return nullptr;
    }
    return run;
}

/// Gives `qe` (new, no terms) the quadratic terms of `src`: a share of its
/// run, a copy of short lists, or a new run over long ones.
int take_terms(Quad *qe, Quad *src) {
    // Reads src without merging its run, so the cost depends on the terms outside the run. If src
    // has a run of 100 terms and 2 terms in its lists, qe copies the 2 and shares the 100.
    QuadRun *run = run_of(src);
    Py_ssize_t m = list_size(src);
    if (m < 0) return -1;
    OwnLists dst(qe), own(src);
    // Below kRunFrom terms a plain copy is made and no run object is created. An empty src also
    // ends here without adding anything.
    if (!run && m < kRunFrom) return append_items(dst.l, own.l, 0, m);
    if (!run) {
        // The new run goes to qe alone; src->pending is not set here.
        QuadRun *made = run_over(src, nullptr);
        if (!made) return -1;
        Py_SETREF(qe->pending, reinterpret_cast<PyObject *>(made));
        return 0;
    }
    // A run's terms come before those in the lists, so sharing the run and copying the list
    // entries keeps src's term order. The copy, which can fail, is done before the run is
    // attached.
    if (append_items(dst.l, own.l, 0, m) < 0) return -1;
    Py_SETREF(qe->pending, Py_NewRef(reinterpret_cast<PyObject *>(run)));
    return 0;
}

}  // namespace

// Returns a borrowed pointer, or null with TypeError set. The field can be null after
// `quad_clear_refs`, hence the check on each use. A caller that runs other code while using the
// result must hold its own reference.
Lin *quad_lin(Quad *qe) {
    if (!qe->linexpr || !is_linexpr(qe->linexpr)) {
        interop::set_error(PyExc_TypeError, "QuadExpr linear part must be a LinExpr");
        return nullptr;
    }
    return reinterpret_cast<Lin *>(qe->linexpr);
}

// Takes over the reference to `lin` in every case, also on failure, so callers must not release it
// afterwards. Null gives an empty linear part. The result is a plain QuadExpr even when the
// operands are instances of a subclass.
Quad *quad_new(Lin *lin) {
    Quad *qe = PyObject_GC_New(Quad, statics.QuadExpr);
    if (!qe) {
        Py_XDECREF(lin);
        return nullptr;
    }
    if (init_fields(qe, lin) < 0) {
        Py_XDECREF(qe->linexpr);
        Py_XDECREF(qe->coeffs);
        Py_XDECREF(qe->vars1);
        Py_XDECREF(qe->vars2);
        Py_XDECREF(qe->pending);
        // The fields are nulled before the object is released, because its deallocator runs
        // `quad_clear_refs`, which would otherwise release the same references again.
        qe->linexpr = qe->coeffs = qe->vars1 = qe->vars2 = qe->pending = nullptr;
        Py_DECREF(qe);
        return nullptr;
    }
    // Tracked last: PyObject_GC_New does not promise zeroed fields, and `quad_traverse` reads all
    // five.
    PyObject_GC_Track(qe);
    return qe;
}

// Has a side effect that callers rely on: the pending run is merged first, so after a result n >=
// 0 indexes 0 to n-1 are valid in the three lists. Fetch list pointers after this call, not
// before.
Py_ssize_t quad_size(Quad *qe) {
    if (merge_pending(qe) < 0) return -1;
    return list_size(qe);
}

// Computes a + sign * b as a new expression, where `va` and `vb` go with the operands' kinds. For
// (x*y + 2) - (3 z + 1), `lin_sum` gets the linear parts 2 and 3 z + 1 and gives 1 - 3 z, and x*y
// is then taken from a. An operand that is not a QuadExpr takes part in the linear sum alone.
Quad *quad_sum(PyObject *a, Kind ka, double va, PyObject *b, Kind kb, double vb, double sign) {
    Quad *qa = ka == Kind::Quad ? reinterpret_cast<Quad *>(a) : nullptr;
    Quad *qb = kb == Kind::Quad ? reinterpret_cast<Quad *>(b) : nullptr;
    // The linear part: the sum of the operands' linear parts, held while the
    // sum runs (it may run code that replaces an operand's linear part).
    PyObject *la = a, *lb = b;
    if (qa && !(la = reinterpret_cast<PyObject *>(quad_lin(qa)))) return nullptr;
    if (qb && !(lb = reinterpret_cast<PyObject *>(quad_lin(qb)))) return nullptr;
    PyObject *hold_a = Py_NewRef(la), *hold_b = Py_NewRef(lb);
    Lin *lin = lin_sum(la, qa ? Kind::Lin : ka, va, lb, qb ? Kind::Lin : kb, vb, sign);
    Py_DECREF(hold_a);
    Py_DECREF(hold_b);
    // `quad_new` owns `lin` from here on, whether it succeeds or not, so there is nothing to
    // release on the null path.
    Quad *qe = lin ? quad_new(lin) : nullptr;
    if (!qe) return nullptr;
    // The quadratic terms: a's, then sign times b's.
    int rc = 0;
    if (!qb) {
        if (qa) rc = take_terms(qe, qa);
    } else if (!qa && sign == 1.0 && run_of(qb)) {
        // With no quadratic terms on the left and sign 1, b's run can be shared as it stands. With
        // sign -1 the coefficients change, so the terms go through `gather` below.
        rc = take_terms(qe, qb);
    } else {
        TermBuffer right;
        // Must come before qa is measured: a and b may be the same object, and `gather` merges its
        // run. For q - q with a run of 100 terms and 2 in the lists, q has 102 list terms and no
        // run afterwards, and `ma` has to be 102.
        rc = right.gather(qb, sign);
        if (rc == 0 && !qa) {
            // The left side has no quadratic terms, so b's scaled terms go straight into the new,
            // empty lists.
            rc = right.append_to(OwnLists(qe).l);
        } else if (rc == 0) {
            Py_ssize_t ma = list_size(qa);
            if (ma < 0) {
                rc = -1;
            } else if (!run_of(qa) && ma + right.size() < kRunFrom) {
                OwnLists dst(qe), own(qa);
                // Short sums without a run on the left are copied term by term, a's terms first.
                rc = append_items(dst.l, own.l, 0, ma) < 0 || right.append_to(dst.l) < 0 ? -1 : 0;
            } else {
                // A long sum, or one whose left side already has a run, becomes a run. In repeated
                // s = s + q the left terms can then stay where they are while q's terms are added
                // behind them.
                QuadRun *run = run_over(qa, &right);
                if (!run) rc = -1;
                else Py_SETREF(qe->pending, reinterpret_cast<PyObject *>(run));
            }
        }
    }
    if (rc < 0) Py_CLEAR(qe);
    return qe;
}

// Appends without looking for an equal pair, so adding x*y twice gives two entries until
// `_normalize` merges them. The variables are not checked here; `quad_addTerms` checks its
// arguments before calling.
int quad_add_term(Quad *qe, double coeff, PyObject *v1, PyObject *v2) {
    Py_ssize_t n = quad_size(qe);
    if (n < 0) return -1;
    PyObject *c = PyFloat_FromDouble(coeff);
    if (!c) return -1;
    int rc = PyList_Append(qe->coeffs, c);
    Py_DECREF(c);
    if (rc == 0) rc = PyList_Append(qe->vars1, v1);
    if (rc == 0) rc = PyList_Append(qe->vars2, v2);
    // The appends are separate steps, so a failure in the second or third would leave the lists
    // with unequal lengths; cutting all three back to n restores them.
    if (rc < 0) truncate_terms(qe, n);
    return rc;
}

// Adds mult * src in place. For q = 3 x*y added to itself with mult -1, the snapshot holds [3],
// base is 1, and the coefficients become [3, -3]; both entries stay until `_normalize`.
int quad_add_quad(Quad *dst, Quad *src, double mult) {
    Py_ssize_t n = quad_size(src), base = quad_size(dst);
    Lin *dl = quad_lin(dst), *sl = quad_lin(src);
    // Tested together once both sizes and both linear parts are known, before anything in dst is
    // extended.
    if (n < 0 || base < 0 || !dl || !sl) return -1;
    // Snapshot first: src may be dst.
    std::vector<double> cs;
    if (read_coeffs(src->coeffs, n, cs) < 0) return -1;
    PyObject *v1 = PyList_GetSlice(src->vars1, 0, n);
    PyObject *v2 = v1 ? PyList_GetSlice(src->vars2, 0, n) : nullptr;
    int rc = v2 ? append_scaled(dst->coeffs, cs, mult) : -1;
    // Assigning to the empty slice base:base inserts the whole list at the end, in one step that
    // can be checked for failure.
    if (rc == 0) rc = PyList_SetSlice(dst->vars1, base, base, v1);
    if (rc == 0) rc = PyList_SetSlice(dst->vars2, base, base, v2);
    Py_XDECREF(v1);
    Py_XDECREF(v2);
    // The linear part is added after the quadratic terms, so if it fails the line below can still
    // take the new quadratic terms out again.
    if (rc == 0) rc = lin_add_lin(dl, sl, mult);
    if (rc < 0) truncate_terms(dst, base);
    return rc;
}

// Works in place, on the linear part as well, so a LinExpr obtained earlier from getLinExpr()
// shows the scaling too.
int quad_scale(Quad *qe, double mult) {
    Py_ssize_t n = quad_size(qe);
    Lin *lin = quad_lin(qe);
    if (n < 0 || !lin || scale_coeffs(qe->coeffs, n, mult) < 0) return -1;
    return lin_scale(lin, mult);
}

// Builds on an empty expression, so the copy has its own lists and its own linear part and shares
// no run with src. Reading src merges its pending run, which changes how src stores its terms but
// not its value.
Quad *quad_copy(Quad *src, double mult) {
    Quad *qe = quad_new(nullptr);
    if (qe && quad_add_quad(qe, src, mult) < 0) Py_CLEAR(qe);
    return qe;
}

// `k` and `value` must come from `classify(o)`, since Kind::Quad decides an unchecked cast. The
// other kinds change the linear part alone and leave the quadratic lists untouched.
int quad_add_operand(Quad *dst, PyObject *o, Kind k, double value, double mult) {
    if (k == Kind::Quad) return quad_add_quad(dst, reinterpret_cast<Quad *>(o), mult);
    Lin *lin = quad_lin(dst);
    return lin ? lin_add_operand(lin, o, k, value, mult) : -1;
}

// Expands the product term by term: (2 x + 3) * (4 y + 5) gives the quadratic term 8 x*y, the
// linear terms 12 y and 10 x, and the constant 15. Equal pairs are not merged, so (x + y) * (x +
// y) has four quadratic entries.
Quad *lin_times_lin(Lin *a, Lin *b) {
    Py_ssize_t na = lin_size(a), nb = lin_size(b);
    if (na < 0 || nb < 0) return nullptr;
    TermCopy ta, tb;
    // Coefficients and variables are copied out first, which also covers a and b being the same
    // object, and the loops below no longer depend on the operands' lists.
    if (ta.take(a->coeffs, a->vars, nullptr, na) < 0 || tb.take(b->coeffs, b->vars, nullptr, nb) < 0) return nullptr;
    const std::vector<double> &ca = ta.coeffs, &cb = tb.coeffs;
    const OwnedRefs &va = ta.vars, &vb = tb.vars;
    double const_a = a->constant, const_b = b->constant;
    Quad *qe = quad_new(nullptr);
    if (!qe) return nullptr;
    // Read without the check in `quad_lin`, because `quad_new` has just made this linear part.
    Lin *lin = reinterpret_cast<Lin *>(qe->linexpr);
    int rc = 0;
    for (Py_ssize_t i = 0; i < na && rc == 0; ++i)
        for (Py_ssize_t j = 0; j < nb && rc == 0; ++j)
            rc = quad_add_term(qe, ca[i] * cb[j], va.refs[static_cast<size_t>(i)], vb.refs[static_cast<size_t>(j)]);
    // constant_a * terms_b + constant_b * terms_a + constant_a * constant_b
    if (rc == 0 && const_a != 0.0)
        for (Py_ssize_t j = 0; j < nb && rc == 0; ++j)
            rc = lin_add_term(lin, const_a * cb[j], vb.refs[static_cast<size_t>(j)]);
    // A zero constant would add terms with coefficient 0, so the loop is skipped, as it is for
    // const_a above.
    if (rc == 0 && const_b != 0.0)
        for (Py_ssize_t i = 0; i < na && rc == 0; ++i)
            rc = lin_add_term(lin, const_b * ca[i], va.refs[static_cast<size_t>(i)]);
    // Assigned rather than added, as the linear part is new and belongs to this result.
    lin->constant = const_a * const_b;
    if (rc < 0) Py_CLEAR(qe);
    return qe;
}

// ---- the type ----

namespace {

// Instances of a heap type own a reference to their type, so the type is visited along with the
// fields. `pending` counts as well: a run holds variables and can be part of a cycle.
int quad_traverse(PyObject *self, visitproc visit, void *arg) {
    Quad *qe = self_quad(self);
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(qe->linexpr);
    Py_VISIT(qe->coeffs);
    Py_VISIT(qe->vars1);
    Py_VISIT(qe->vars2);
    Py_VISIT(qe->pending);
    return 0;
}

// Serves both the collector and deallocation. Py_CLEAR nulls each field before releasing it, so
// code run by a release does not find a dangling pointer.
int quad_clear_refs(PyObject *self) {
    Quad *qe = self_quad(self);
    Py_CLEAR(qe->linexpr);
    Py_CLEAR(qe->coeffs);
    Py_CLEAR(qe->vars1);
    Py_CLEAR(qe->vars2);
    Py_CLEAR(qe->pending);
    return 0;
}

// All construction happens here and there is no init slot. An argument is added to an empty
// expression with factor 1, so QuadExpr(q) is an independent copy of q.
PyObject *quad_tp_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
    if (kwds && PyDict_GET_SIZE(kwds)) {
        return interop::set_error(PyExc_TypeError, "QuadExpr() takes no keyword arguments");
    }
    PyObject *arg = nullptr;
    if (!PyArg_UnpackTuple(args, "QuadExpr", 0, 1, &arg)) return nullptr;
    // tp_alloc returns zeroed memory, so dropping the object after a failed `init_fields` meets
    // either valid or null fields.
    Quad *qe = reinterpret_cast<Quad *>(type->tp_alloc(type, 0));
    if (!qe) return nullptr;
    if (init_fields(qe, nullptr) < 0) {
        Py_DECREF(qe);
        return nullptr;
    }
    if (arg) {
        double value = 0.0;
        Kind k = classify(arg, &value);
        int rc;
        if (k == Kind::Error) rc = -1;
        else if (k == Kind::Number || k == Kind::Var || k == Kind::Lin || k == Kind::Quad)
            rc = quad_add_operand(qe, arg, k, value, 1.0);
        else {
            interop::set_error(PyExc_TypeError,
                               "QuadExpr() argument must be a number, Var, LinExpr or QuadExpr, not %.200s",
                               Py_TYPE(arg)->tp_name);
            rc = -1;
        }
        if (rc < 0) {
            Py_DECREF(qe);
            return nullptr;
        }
    }
    return reinterpret_cast<PyObject *>(qe);
}

// Counts quadratic terms, with those of a pending run included; linear terms and the constant are
// not part of it.
PyObject *quad_size_m(PyObject *self, PyObject *) {
    Py_ssize_t n = quad_size(self_quad(self));
    return n < 0 ? nullptr : PyLong_FromSsize_t(n);
}

// Shared by the three getters: `which` 0 is the coefficient, 1 the first variable and 2 the
// second. The index is checked against the size after merging, so a term of a pending run is
// reachable too.
PyObject *quad_item(PyObject *self, PyObject *arg, int which) {
    Quad *qe = self_quad(self);
    Py_ssize_t n = quad_size(qe), i;
    if (n < 0 || term_index(arg, n, &i) < 0) return nullptr;
    if (which == 0) {
        double c;
        if (coeff_at(qe->coeffs, i, &c) < 0) return nullptr;
        return PyFloat_FromDouble(c);
    }
    return Py_NewRef(PyList_GET_ITEM(which == 1 ? qe->vars1 : qe->vars2, i));
}

PyObject *quad_getCoeff(PyObject *self, PyObject *arg) { return quad_item(self, arg, 0); }
PyObject *quad_getVar1(PyObject *self, PyObject *arg) { return quad_item(self, arg, 1); }
PyObject *quad_getVar2(PyObject *self, PyObject *arg) { return quad_item(self, arg, 2); }

// Hands out the expression's own LinExpr, not a copy: changes made through it change this
// expression, until clear() gives the expression a new one.
PyObject *quad_getLinExpr(PyObject *self, PyObject *) {
    Lin *lin = quad_lin(self_quad(self));
    return lin ? Py_NewRef(reinterpret_cast<PyObject *>(lin)) : nullptr;
}

PyObject *quad_getConstant(PyObject *self, PyObject *) {
    Lin *lin = quad_lin(self_quad(self));
    return lin ? PyFloat_FromDouble(lin->constant) : nullptr;
}

PyObject *quad_addConstant(PyObject *self, PyObject *arg) {
    Lin *lin = quad_lin(self_quad(self));
    if (!lin) return nullptr;
    double c = PyFloat_AsDouble(arg);
    // -1.0 is both a valid constant and PyFloat_AsDouble's error value, so the pending exception
    // has to decide. The same test recurs below.
    if (c == -1.0 && PyErr_Occurred()) return nullptr;
    lin->constant += c;
    Py_RETURN_NONE;
}

/// addTerms(coeffs, vars): linear terms; addTerms(coeffs, vars1, vars2):
/// quadratic terms. Scalars or parallel sequences.
PyObject *quad_addTerms(PyObject *self, PyObject *args) {
    PyObject *c, *v1, *v2 = nullptr;
    if (!PyArg_UnpackTuple(args, "addTerms", 2, 3, &c, &v1, &v2)) return nullptr;
    Quad *qe = self_quad(self);
    // With two arguments v2 stays null and the call is passed to the linear part's own addTerms,
    // whose result or exception is returned.
    if (!v2) {
        PyObject *lin = reinterpret_cast<PyObject *>(quad_lin(qe));
        if (!lin) return nullptr;
        return PyObject_CallMethod(lin, "addTerms", "OO", c, v1);
    }
    if (is_var(v1) && is_var(v2)) {
        double cv = PyFloat_AsDouble(c);
        if ((cv == -1.0 && PyErr_Occurred()) || quad_add_term(qe, cv, v1, v2) < 0) return nullptr;
        Py_RETURN_NONE;
    }
    // Each snapshot is taken if the one before succeeded, so a null `b` stands for a failure
    // anywhere in the chain, and the Py_XDECREF calls at the end accept the nulls.
    PyObject *cs = sequence_snapshot(c, "coefficients must be a number or a sequence");
    PyObject *a = cs ? sequence_snapshot(v1, "variables must be a Var or a sequence") : nullptr;
    PyObject *b = a ? sequence_snapshot(v2, "variables must be a Var or a sequence") : nullptr;
    int rc = b ? 0 : -1;
    if (rc == 0) {
        Py_ssize_t n = PySequence_Fast_GET_SIZE(cs);
        // Checked before the loop, so lists of different lengths add nothing.
        if (PySequence_Fast_GET_SIZE(a) != n || PySequence_Fast_GET_SIZE(b) != n) {
            interop::set_error(PyExc_ValueError, "coefficient and variable lists have different lengths");
            rc = -1;
        }
        // Each term is checked and then added, so terms before a bad entry stay: if the third of
        // five is not a Var, the first two remain in the expression.
        for (Py_ssize_t k = 0; rc == 0 && k < n; ++k) {
            double cv = PyFloat_AsDouble(PySequence_Fast_GET_ITEM(cs, k));
            PyObject *x = PySequence_Fast_GET_ITEM(a, k), *y = PySequence_Fast_GET_ITEM(b, k);
            if (cv == -1.0 && PyErr_Occurred()) rc = -1;
            else if (!is_var(x) || !is_var(y)) {
                interop::set_error(PyExc_TypeError, "quadratic terms need Var objects");
                rc = -1;
            } else rc = quad_add_term(qe, cv, x, y);
        }
    }
    Py_XDECREF(cs);
    Py_XDECREF(a);
    Py_XDECREF(b);
    if (rc < 0) return nullptr;
    Py_RETURN_NONE;
}

// Adds mult * expr in place. Kind::Error means that `classify` has already set an exception, while
// a kind that is merely unsuitable gets its TypeError here.
PyObject *quad_add_m(PyObject *self, PyObject *args, PyObject *kwds) {
    static const char *kwlist[] = {"expr", "mult", nullptr};
    PyObject *expr;
    double mult = 1.0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O|d:add", const_cast<char **>(kwlist), &expr, &mult)) return nullptr;
    double value = 0.0;
    Kind k = classify(expr, &value);
    if (k == Kind::Error) return nullptr;
    if (k != Kind::Number && k != Kind::Var && k != Kind::Lin && k != Kind::Quad) {
        return interop::set_error(PyExc_TypeError,
                                  "QuadExpr.add() needs a number, Var, LinExpr or QuadExpr, not %.200s",
                                  Py_TYPE(expr)->tp_name);
    }
    if (quad_add_operand(self_quad(self), expr, k, value, mult) < 0) return nullptr;
    Py_RETURN_NONE;
}

PyObject *quad_remove(PyObject *self, PyObject *arg) {
    Quad *qe = self_quad(self);
    Py_ssize_t n = quad_size(qe);
    if (n < 0) return nullptr;
    // Fetched after `quad_size`, because merging a run may change which lists the fields hold.
    PyObject *lists[] = {qe->coeffs, qe->vars1, qe->vars2};
    if (is_var(arg)) {
        // every quadratic term of the variable, and its linear terms
        for (Py_ssize_t i = n - 1; i >= 0; --i) {
            // Deleting entries releases references, which can run code that shortens the lists, so
            // the index is checked again. Going backwards keeps the remaining indexes right:
            // removing x from x*y, y*z, x*x deletes entry 2, keeps 1 and deletes 0.
            if (i >= PyList_GET_SIZE(qe->vars2)) continue;
            if (PyList_GET_ITEM(qe->vars1, i) != arg && PyList_GET_ITEM(qe->vars2, i) != arg) continue;
            for (PyObject *l : lists)
                if (PyList_SetSlice(l, i, i + 1, nullptr) < 0) return nullptr;
        }
        // The linear part's own remove() handles the variable's linear terms, and its result
        // becomes the result of this call.
        PyObject *lin = reinterpret_cast<PyObject *>(quad_lin(qe));
        return lin ? PyObject_CallMethod(lin, "remove", "O", arg) : nullptr;
    }
    Py_ssize_t i;
    // An index refers to the quadratic terms; the linear part is left as it is.
    if (term_index(arg, n, &i) < 0) return nullptr;
    for (PyObject *l : lists)
        if (PyList_SetSlice(l, i, i + 1, nullptr) < 0) return nullptr;
    Py_RETURN_NONE;
}

PyObject *quad_copy_m(PyObject *self, PyObject *) {
    return reinterpret_cast<PyObject *>(quad_copy(self_quad(self), 1.0));
}

PyObject *quad_clear_m(PyObject *self, PyObject *) {
    Quad *qe = self_quad(self);
    Lin *lin = lin_new();
    PyObject *c = PyList_New(0), *a = PyList_New(0), *b = PyList_New(0);
    // All four new objects must exist before a field is replaced, so a failed allocation leaves
    // the expression unchanged.
    if (!lin || !c || !a || !b) {
        Py_XDECREF(lin);
        Py_XDECREF(c);
        Py_XDECREF(a);
        Py_XDECREF(b);
        return nullptr;
    }
    // A fresh linear part: the old one may be shared with other holders.
    Py_XSETREF(qe->linexpr, reinterpret_cast<PyObject *>(lin));
    Py_XSETREF(qe->coeffs, c);
    Py_XSETREF(qe->vars1, a);
    Py_XSETREF(qe->vars2, b);
    // The run has to go too, or the next `quad_size` would bring its terms back into the emptied
    // lists.
    Py_XSETREF(qe->pending, Py_NewRef(Py_None));
    Py_RETURN_NONE;
}

// Evaluates at the variables' X attributes, starting from the linear part's value. For 2 x*y + 3
// with X of 4 and 5 the total starts at 3, gains 2 * 4 * 5 and ends at 43.
PyObject *quad_getValue(PyObject *self, PyObject *) {
    Quad *qe = self_quad(self);
    Lin *lin = quad_lin(qe);
    if (!lin) return nullptr;
    PyObject *linval = PyObject_CallMethod(reinterpret_cast<PyObject *>(lin), "getValue", nullptr);
    if (!linval) return nullptr;
    double total = PyFloat_AsDouble(linval);
    Py_DECREF(linval);
    if (total == -1.0 && PyErr_Occurred()) return nullptr;
    // sized only now: reading the linear part's values ran Python code
    Py_ssize_t n = quad_size(qe);
    if (n < 0) return nullptr;
    std::vector<double> cs;
    if (read_coeffs(qe->coeffs, n, cs) < 0) return nullptr;
    // The loop reads attributes, which may run Python code that edits the expression; it therefore
    // works on slices taken beforehand and on coefficients already converted to doubles.
    PyObject *v1 = PyList_GetSlice(qe->vars1, 0, n);
    PyObject *v2 = v1 ? PyList_GetSlice(qe->vars2, 0, n) : nullptr;
    if (!v2) {
        Py_XDECREF(v1);
        return nullptr;
    }
    auto xval = [](PyObject *var, double *out) {
        PyObject *x = PyObject_GetAttrString(var, "X");
        if (!x) return -1;
        *out = PyFloat_AsDouble(x);
        Py_DECREF(x);
        return (*out == -1.0 && PyErr_Occurred()) ? -1 : 0;
    };
    int rc = 0;
    for (Py_ssize_t i = 0; i < n && rc == 0; ++i) {
        double a, b;
        rc = xval(PyList_GET_ITEM(v1, i), &a);
        if (rc == 0) rc = xval(PyList_GET_ITEM(v2, i), &b);
        if (rc == 0) total += cs[i] * a * b;
    }
    Py_DECREF(v1);
    Py_DECREF(v2);
    return rc < 0 ? nullptr : PyFloat_FromDouble(total);
}

// Rebuilds the lists from merged terms: 2 x*y and 3 x*y have the same key, so one entry with
// coefficient 5 remains. The old lists stay in place until the new ones are complete, so a failure
// while building leaves the terms as they were.
PyObject *quad_normalize(PyObject *self, PyObject *) {
    Quad *qe = self_quad(self);
    Py_ssize_t n = quad_size(qe);
    Lin *lin = quad_lin(qe);
    if (n < 0 || !lin) return nullptr;
    std::vector<PairKey> keys(static_cast<size_t>(n));
    std::vector<double> cs(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (coeff_at(qe->coeffs, i, &cs[i]) < 0) return nullptr;
        keys[i] = PairKey::of(PyList_GET_ITEM(qe->vars1, i), PyList_GET_ITEM(qe->vars2, i));
    }
    std::vector<size_t> keep;
    // Works on C++ data alone. `keep` receives the indexes of the terms that stay, and the summed
    // coefficients are read back from `cs` at those indexes.
    merge_terms<PairKey, PairKeyHash>(keys, cs, keep);
    // The kept variables and the linear part are held before anything is
    // allocated: making the new lists may run a collection, whose finalizers
    // may change the expression.
    OwnedRefs kept1, kept2;
    kept1.refs.reserve(keep.size());
    kept2.refs.reserve(keep.size());
    for (size_t j : keep) {
        kept1.refs.push_back(Py_NewRef(PyList_GET_ITEM(qe->vars1, j)));
        kept2.refs.push_back(Py_NewRef(PyList_GET_ITEM(qe->vars2, j)));
    }
    OwnedRefs lin_ref;
    lin_ref.refs.push_back(Py_NewRef(reinterpret_cast<PyObject *>(lin)));
    Py_ssize_t m = static_cast<Py_ssize_t>(keep.size());
    PyObject *nc = PyList_New(m), *na = PyList_New(m), *nb = PyList_New(m);
    if (!nc || !na || !nb) {
        Py_XDECREF(nc);
        Py_XDECREF(na);
        Py_XDECREF(nb);
        return nullptr;
    }
    for (Py_ssize_t j = 0; j < m; ++j) {
        PyObject *f = PyFloat_FromDouble(cs[keep[j]]);
        if (!f) {
            Py_DECREF(nc);
            Py_DECREF(na);
            Py_DECREF(nb);
            return nullptr;
        }
        PyList_SET_ITEM(nc, j, f);
        // PyList_SET_ITEM takes over a reference, so each variable gets an extra one; `kept1` and
        // `kept2` release their own on return.
        PyList_SET_ITEM(na, j, Py_NewRef(kept1.refs[static_cast<size_t>(j)]));
        PyList_SET_ITEM(nb, j, Py_NewRef(kept2.refs[static_cast<size_t>(j)]));
    }
    // `quad_size` has already emptied `pending`, so these three lists are all the quadratic terms
    // there are to replace.
    Py_XSETREF(qe->coeffs, nc);
    Py_XSETREF(qe->vars1, na);
    Py_XSETREF(qe->vars2, nb);
    // Called through the held reference, since releasing the old lists may have run code that gave
    // the expression another linear part.
    return PyObject_CallMethod(lin_ref.refs[0], "_normalize", nullptr);
}

PyObject *quad_flatten(PyObject *self, PyObject *) {
    Quad *qe = self_quad(self);
    Lin *lin = quad_lin(qe);
    // `quad_size` is called for its merge here; the count itself is not needed.
    if (quad_size(qe) < 0 || !lin) return nullptr;
    return PyObject_CallMethod(reinterpret_cast<PyObject *>(lin), "_flatten", nullptr);
}

PyObject *quad_mul_m(PyObject *self, PyObject *arg) {
    double m = PyFloat_AsDouble(arg);
    if (m == -1.0 && PyErr_Occurred()) return nullptr;
    if (quad_scale(self_quad(self), m) < 0) return nullptr;
    Py_RETURN_NONE;
}

/// The quadratic terms as a new list of (coefficient, var1, var2) triples.
PyObject *quad_quadTerms(PyObject *self, PyObject *) {
    Quad *qe = self_quad(self);
    Py_ssize_t n = quad_size(qe);
    if (n < 0) return nullptr;
    TermCopy tc;
    // The terms are copied and held before the result list is allocated, so building the tuples
    // does not read the expression again.
    if (tc.take(qe->coeffs, qe->vars1, qe->vars2, n) < 0) return nullptr;
    PyObject *triples = PyList_New(n);
    if (!triples) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        size_t k = static_cast<size_t>(i);
        PyObject *t = Py_BuildValue("(dOO)", tc.coeffs[k], tc.vars.refs[k], tc.vars2.refs[k]);
        if (!t) {
            Py_DECREF(triples);
            return nullptr;
        }
        PyList_SET_ITEM(triples, i, t);
    }
    return triples;
}

/// Display text: linear part, then the quadratic terms ("x * y", "x ^ 2").
PyObject *quad_text(PyObject *self) {
    Quad *qe = self_quad(self);
    Py_ssize_t n = quad_size(qe);
    Lin *lin = quad_lin(qe);
    if (n < 0 || !lin) return nullptr;
    // Names are read through attribute lookups, which may run any code:
    // work on copies of the term lists and hold the linear part.
    PyObject *cs = PyList_GetSlice(qe->coeffs, 0, n);
    PyObject *v1 = cs ? PyList_GetSlice(qe->vars1, 0, n) : nullptr;
    PyObject *v2 = v1 ? PyList_GetSlice(qe->vars2, 0, n) : nullptr;
    PyObject *linobj = Py_NewRef(reinterpret_cast<PyObject *>(lin));
    PyObject *parts = v2 ? PyList_New(0) : nullptr;
    int rc = parts ? 0 : -1;
    Py_ssize_t nlin = rc == 0 ? lin_size(lin) : -1;
    if (nlin < 0) rc = -1;
    // The linear part is left out when it has no terms and a zero constant, unless there are no
    // quadratic terms either; an empty expression still gets the text of its linear part.
    if (rc == 0 && (nlin > 0 || lin->constant != 0.0 || n == 0)) {
        PyObject *t = lin_text(lin);
        rc = t ? PyList_Append(parts, t) : -1;
        Py_XDECREF(t);
    }
    for (Py_ssize_t i = 0; i < n && rc == 0; ++i) {
        double c;
        if (coeff_at(cs, i, &c) < 0) {
            rc = -1;
            break;
        }
        PyObject *x = PyList_GET_ITEM(v1, i), *y = PyList_GET_ITEM(v2, i);
        PyObject *a = var_label(x);
        PyObject *b = a ? var_label(y) : nullptr;
        // The magnitude is formatted and the sign goes into the separator, which avoids "+ -2.0".
        // The 'r' format gives the shortest digits that read back as the same double, and the flag
        // keeps ".0" on whole numbers.
        char *num = PyOS_double_to_string(c < 0 ? -c : c, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
        PyObject *t = nullptr;
        if (a && b && num) {
            bool first = PyList_GET_SIZE(parts) == 0;
            const char *sep = c < 0 ? (first ? "-" : " - ") : (first ? "" : " + ");
            bool one = (c == 1.0 || c == -1.0);
            // A square is recognised by object identity, not by equal labels, so two different
            // variables with the same name still print as a product. A coefficient of 1 or -1
            // shows no number.
            t = x == y ? PyUnicode_FromFormat("%s%s%s%U ^ 2", sep, one ? "" : num, one ? "" : " ", a)
                       : PyUnicode_FromFormat("%s%s%s%U * %U", sep, one ? "" : num, one ? "" : " ", a, b);
        }
        if (num) PyMem_Free(num);
        Py_XDECREF(a);
        Py_XDECREF(b);
        rc = t ? PyList_Append(parts, t) : -1;
        Py_XDECREF(t);
    }
    PyObject *out = nullptr;
    if (rc == 0) {
        // every part after the first carries its own " + " or " - "
        PyObject *bare = PyUnicode_FromString("");
        PyObject *body = bare ? PyUnicode_Join(bare, parts) : nullptr;
        out = body;
        Py_XDECREF(bare);
    }
    Py_XDECREF(parts);
    Py_XDECREF(cs);
    Py_XDECREF(v1);
    Py_XDECREF(v2);
    Py_DECREF(linobj);
    return out;
}

PyObject *quad_repr(PyObject *self) {
    PyObject *text = quad_text(self);
    if (!text) return nullptr;
    PyObject *out = PyUnicode_FromFormat("<ruzadeze.QuadExpr: %U>", text);
    Py_DECREF(text);
    return out;
}

// Changes self and returns a new reference to it, as an in-place slot must. Operands of other
// kinds are passed to the ordinary addition or subtraction, whose result Python then binds to the
// name in place of self.
PyObject *quad_iadd_impl(PyObject *self, PyObject *other, double sign) {
    double value = 0.0;
    Kind k = classify(other, &value);
    if (k == Kind::Error) return nullptr;
    if (k == Kind::Number || k == Kind::Var || k == Kind::Lin || k == Kind::Quad) {
        if (quad_add_operand(self_quad(self), other, k, value, sign) < 0) return nullptr;
        return Py_NewRef(self);
    }
    return sign > 0 ? expr_add(self, other) : expr_sub(self, other);
}

PyObject *quad_iadd(PyObject *self, PyObject *other) { return quad_iadd_impl(self, other, 1.0); }
PyObject *quad_isub(PyObject *self, PyObject *other) { return quad_iadd_impl(self, other, -1.0); }

// Gives `quad_scale` the signature on a plain object that `inplace_mul` and `inplace_truediv` take
// as their callback.
int quad_scale_self(PyObject *self, double mult) { return quad_scale(self_quad(self), mult); }

PyObject *quad_imul(PyObject *self, PyObject *other) { return inplace_mul(self, other, quad_scale_self); }
PyObject *quad_itruediv(PyObject *self, PyObject *other) { return inplace_truediv(self, other, quad_scale_self); }

// The flags must match the C signatures: "add" takes a third argument for keywords, so it needs
// METH_KEYWORDS and a cast to the common function type. The null entry ends the table.
PyMethodDef quad_methods[] = {{"size", quad_size_m, METH_NOARGS, interop::api::QuadExpr_size},
                              {"getCoeff", quad_getCoeff, METH_O, interop::api::QuadExpr_getCoeff},
                              {"getVar1", quad_getVar1, METH_O, interop::api::QuadExpr_getVar1},
                              {"getVar2", quad_getVar2, METH_O, interop::api::QuadExpr_getVar2},
                              {"getLinExpr", quad_getLinExpr, METH_NOARGS, interop::api::QuadExpr_getLinExpr},
                              {"getConstant", quad_getConstant, METH_NOARGS, interop::api::QuadExpr_getConstant},
                              {"addConstant", quad_addConstant, METH_O, interop::api::QuadExpr_addConstant},
                              {"addTerms", quad_addTerms, METH_VARARGS, interop::api::QuadExpr_addTerms},
                              {"add", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(quad_add_m)),
                               METH_VARARGS | METH_KEYWORDS, interop::api::QuadExpr_add},
                              {"remove", quad_remove, METH_O, interop::api::QuadExpr_remove},
                              {"copy", quad_copy_m, METH_NOARGS, interop::api::QuadExpr_copy},
                              {"clear", quad_clear_m, METH_NOARGS, interop::api::QuadExpr_clear},
                              {"getValue", quad_getValue, METH_NOARGS, interop::api::QuadExpr_getValue},
                              {"quadTerms", quad_quadTerms, METH_NOARGS, interop::api::QuadExpr_quadTerms},
                              {"_normalize", quad_normalize, METH_NOARGS, "Merges repeated terms, drops zero terms."},
                              {"_flatten", quad_flatten, METH_NOARGS, "Brings every term into the term lists."},
                              {"_mul", quad_mul_m, METH_O, "Multiplies in place by a number."},
                              {nullptr, nullptr, 0, nullptr}};

// The in-place slots are what make += and *= change the same object; without them Python would
// fall back to the binary operators and build a new expression. The zero entry ends the table.
PyType_Slot quad_slots[] = {{Py_tp_doc, const_cast<char *>(interop::api::QuadExpr_doc)},
                            {Py_tp_new, reinterpret_cast<void *>(quad_tp_new)},
                            {Py_tp_dealloc, reinterpret_cast<void *>(gc_dealloc<quad_clear_refs>)},
                            {Py_tp_traverse, reinterpret_cast<void *>(quad_traverse)},
                            {Py_tp_clear, reinterpret_cast<void *>(quad_clear_refs)},
                            {Py_tp_methods, quad_methods},
                            {Py_tp_repr, reinterpret_cast<void *>(quad_repr)},
                            {Py_tp_str, reinterpret_cast<void *>(quad_text)},
                            RUZADEZE_EXPR_ARITHMETIC_SLOTS,
                            {Py_nb_inplace_add, reinterpret_cast<void *>(quad_iadd)},
                            {Py_nb_inplace_subtract, reinterpret_cast<void *>(quad_isub)},
                            {Py_nb_inplace_multiply, reinterpret_cast<void *>(quad_imul)},
                            {Py_nb_inplace_true_divide, reinterpret_cast<void *>(quad_itruediv)},
                            {0, nullptr}};

}  // namespace

// Fills the two type pointers that `run_new` and `quad_new` allocate from, so it must succeed
// before any QuadExpr is made. Returns -1 when either type cannot be created.
int register_quadexpr(PyObject *module) {
    statics.QuadTermRun = runs::make_type<3>(module, "ruzadeze._core._QuadTermRun", gc_dealloc<runs::clear<3>>);
    if (!statics.QuadTermRun) return -1;
    // The basic size is that of Quad, matching the casts in this file. Subclasses are allowed, and
    // the GC flag goes with the traverse and clear slots.
    PyType_Spec spec = {"ruzadeze._core.QuadExpr", sizeof(Quad), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC, quad_slots};
    return add_type(module, &spec, nullptr, "QuadExpr", &statics.QuadExpr);
}

}  // namespace core::expr
