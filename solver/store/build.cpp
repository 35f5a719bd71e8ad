// Building models: new models, adds, deletes and changes (pending until the update),
// and queries of the last update's data.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <unordered_map>

#include "store/build.hpp"
#include "store/row_bounds.hpp"
#include "store/store.hpp"

using namespace ztr;

namespace {

// Refuses NaN alone. Infinities pass, since bounds and right-hand sides may be infinite; the
// callers test separately for the infinite values they cannot accept.
bool bad_num(double v) { return std::isnan(v); }

// How a coefficient of a row, a column or a quadratic term fails, as the
// error text names it, or null for a finite one. No engine takes an
// infinite coefficient, so it is refused when given, not at the solve.
const char *bad_coef(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return nullptr;
}

// Applies coefficient changes in order, row by row.
void apply_coef_changes(RowStore &rows, const CoefChanges &b) {
    size_t n = b.row.size();
    std::vector<size_t> order(n);
    // Sorts positions instead of the changes themselves, so the three parallel arrays of the batch
    // stay untouched. Changes to rows 3, 1, 3 give the order 1, 0, 2: row 1 gets change 1, then
    // row 3 gets change 0 followed by change 2.
    for (size_t k = 0; k < n; ++k) order[k] = k;
    // Changes of different rows are independent; within a row they keep their order.
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return b.row[x] < b.row[y]; });
    std::vector<int> mark, cols;
    std::vector<double> vals;
    // Each pass handles one run [s, e) of changes to the same row and hands them to change_row in
    // a single call, so a row is rewritten once however many of its coefficients changed.
    for (size_t s = 0; s < n;) {
        size_t e = s;
        while (e < n && b.row[order[e]] == b.row[order[s]]) ++e;
        size_t i = (size_t) b.row[order[s]];
        cols.clear();
        vals.clear();
        for (size_t k = s; k < e; ++k) {
            cols.push_back(b.col[order[k]]);
            vals.push_back(b.val[order[k]]);
        }
        rows.change_row(i, cols.data(), vals.data(), cols.size(), mark);
        s = e;
    }
}

int check_name(ZTRmodel *m, const char *name, const char *what) {
    // A null name is accepted and means unnamed. The length is counted in bytes, and a name of
    // exactly ZTR_MAX_NAMELEN bytes still passes.
    if (name && std::strlen(name) > ZTR_MAX_NAMELEN)
        return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "%s name is too long (at most %d characters)", what,
                         ZTR_MAX_NAMELEN);
    return 0;
}

// Checks a sparse list of `n` (index, value) pairs against `limit` elements.
int check_sparse(ZTRmodel *m, int n, const int *ind, const double *val, int limit, const char *kind) {
    // With n = 0 both arrays may be null. Repeated indices are not refused here: the callers that
    // accept them sum them when they store the list, and ZTRaddsos makes its own test for them.
    // Callers run this check before they change the model, so a bad entry leaves nothing half
    // added.
    if (n < 0) return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "Negative number of nonzeros (%d)", n);
    if (n > 0 && (!ind || !val))
        return set_error(m, ZTR_ERROR_NULL_ARGUMENT, "Nonzero arrays are NULL with %d nonzeros", n);
    for (int k = 0; k < n; ++k) {
        if (ind[k] < 0 || ind[k] >= limit)
            return set_error(m, ZTR_ERROR_INDEX_OUT_OF_RANGE, "%s index %d out of range", kind, ind[k]);
        if (const char *bad = bad_coef(val[k]))
            return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "Invalid coefficient %s for %s %d", bad, kind, ind[k]);
    }
    return 0;
}

// A sparse vector from (ind, val) with repeated indices summed; `mark` is a
// scratch array of the index space, all -1 on entry and on exit.
SparseVec make_vec(int n, const int *ind, const double *val, std::vector<int> &mark) {
    // While the loop runs, mark[j] holds the position in `v` of the entry for index j, or -1.
    // Indices 4, 2, 4 with values 1, 5, 2 give indices 4, 2 with values 3, 5: the order is that of
    // first appearance. A sum that comes to zero stays as an entry. Indices must be checked
    // beforehand, since a negative one would be used as a huge array position.
    SparseVec v;
    v.ind.reserve((size_t) n);
    v.val.reserve((size_t) n);
    for (int k = 0; k < n; ++k) {
        int j = ind[k];
        if ((size_t) j >= mark.size()) mark.resize((size_t) j + 1, -1);
        if (mark[(size_t) j] >= 0) {
            v.val[(size_t) mark[(size_t) j]] += val[k];
        } else {
            mark[(size_t) j] = (int) v.ind.size();
            v.ind.push_back(j);
            v.val.push_back(val[k]);
        }
    }
    // Resets the touched places alone, so the cost follows the length of the vector and not the
    // size of the index space. Leaving out this step would make the next call add its values to
    // positions of a vector that is gone.
    for (int j : v.ind) mark[(size_t) j] = -1;
    return v;
}

// Scratch for make_vec and add_row_summed, kept between calls so that adding a short row does not
// allocate. It is one per thread, so threads that build different models do not disturb each
// other.
thread_local std::vector<int> g_mark;

// Room for `more` further elements, at least doubling: a bulk add grows an
// array once, and many small adds stay linear.
template <class V>
void make_room(V &v, size_t more) {
    // With 100 elements in a capacity of 100, room for 1 more reserves 200 and room for 500 more
    // reserves 600. A plain reserve of size + more on each small add could copy the array every
    // time.
    if (v.size() + more > v.capacity()) v.reserve(std::max(v.size() + more, 2 * v.capacity()));
}

// The same for every column and the names of a kind of element.
template <class E>
void make_room_elems(E &e, size_t more) {
    // The fold runs make_room on each array that columns() lists. The names are handled apart from
    // them.
    std::apply([&](auto &...col) { (make_room(col, more), ...); }, e.columns());
    make_room(e.name, more);
}

// Keeps the first `n` pending elements of `e` (names and extra values too).
template <class E>
void keep_first(E &e, size_t n) {
    // The min makes this a pure cut: an array shorter than `n` is left at its length and not
    // padded. The extra values need the same test, as they may hold fewer entries than there are
    // elements.
    std::apply([&](auto &...col) { (col.resize(std::min(col.size(), n)), ...); }, e.columns());
    e.name.resize(std::min(e.name.size(), n));
    for (auto &kv : e.extra) {
        if (kv.second.num.size() > n) kv.second.num.resize(n);
        if (kv.second.str.size() > n) kv.second.str.resize(n);
    }
}

int check_q(ZTRmodel *m, int n, const int *qr, const int *qc, const double *qv) {
    if (n < 0) return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "Negative number of quadratic terms (%d)", n);
    if (n > 0 && (!qr || !qc || !qv))
        return set_error(m, ZTR_ERROR_NULL_ARGUMENT, "Quadratic term arrays are NULL with %d terms", n);
    int nv = combined_vars(m);
    // One pass without an early exit first (it vectorizes); the terms are
    // looked at one by one only to name the first fault.
    bool fine = true;
    // A negative index turns into a huge unsigned number, so one comparison covers both ends of
    // the range: -1 becomes 4294967295, which is not below nv. The difference qv - qv is 0 for a
    // finite value and NaN for an infinity or a NaN, so it fails for both. The single & keeps the
    // loop free of branches.
    for (int k = 0; k < n; ++k)
        fine &= ((unsigned) qr[k] < (unsigned) nv) & ((unsigned) qc[k] < (unsigned) nv) & (qv[k] - qv[k] == 0.0);
    if (fine) return 0;
    // Reached only after a fault was seen. The error names the first bad term, and within a term a
    // bad index is reported before a bad coefficient.
    for (int k = 0; k < n; ++k) {
        if (qr[k] < 0 || qr[k] >= nv || qc[k] < 0 || qc[k] >= nv)
            return set_error(m, ZTR_ERROR_INDEX_OUT_OF_RANGE, "Variable index (%d, %d) out of range", qr[k], qc[k]);
        if (const char *bad = bad_coef(qv[k]))
            return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "Invalid quadratic coefficient %s", bad);
    }
    return 0;
}

int prologue(ZTRmodel *m) {
    // The common start of the calls that add, delete or change something: a valid model that no
    // solve is using. The getters test only check_model, because they read the data of the last
    // update and queue nothing.
    if (int rc = check_model(m)) return rc;
    return check_not_busy(m);
}

int check_range(ZTRmodel *m, int start, int len, size_t n, const char *what) {
    // The sum is formed in size_t, so a large start plus a large len cannot overflow int. An empty
    // range at the very end is valid: with n = 5, start 5 and len 0 pass, while start 4 and len 2
    // fail.
    if (len < 0 || start < 0 || (size_t) start + (size_t) len > n)
        return set_error(m, ZTR_ERROR_INDEX_OUT_OF_RANGE, "%s range %d..%d out of range (%zu %s)", what, start,
                         start + len - 1, n, what);
    return 0;
}

void build_names(ZTRmodel *m) {
    // The lock covers both the test and the rebuild, so of several threads that look up names at
    // once one builds the maps and the others find them ready.
    std::lock_guard<std::mutex> g(m->cache_mu);
    if (m->names_valid) return;
    m->varnames.clear();
    m->constrnames.clear();
    const auto &vn = m->data.vars.name;
    // Walking upwards with emplace, which leaves an existing entry alone, makes a name used twice
    // resolve to its lowest index. Empty names are left out, so unnamed elements cannot be found
    // by looking up an empty string.
    for (size_t i = 0; i < vn.size(); ++i)
        if (!vn[i].empty()) m->varnames.emplace(vn[i], (int) i);
    const auto &cn = m->data.constrs.name;
    for (size_t i = 0; i < cn.size(); ++i)
        if (!cn[i].empty()) m->constrnames.emplace(cn[i], (int) i);
    m->names_valid = true;
}

// The rows of the matrix or the columns of its column-wise copy, by index.
struct RowsOf {
    // Holds a reference, so the store must outlive the adapter. size() and at() are all that
    // get_sparse_range asks for, which lets one template serve rows and columns alike.
    const RowStore &s;
    size_t size() const { return s.size(); }
    VecView at(size_t i) const { return s.row(i); }
};
struct ColsOf {
    const ColStore &s;
    size_t size() const { return s.size(); }
    VecView at(size_t j) const { return s.col(j); }
};

template <class SizeT, class Vecs>
int get_sparse_range(ZTRmodel *m, const Vecs &vecs, SizeT *numnzP, SizeT *beg, int *ind, double *val, int start,
                     int len, const char *what) {
    // Serves the usual two-step use: a first call with null arrays learns the number of nonzeros,
    // and a second one fills arrays of that size. The lengths of the caller's arrays are not known
    // here, so they must be large enough for the count.
    if (int rc = check_range(m, start, len, vecs.size(), what)) return rc;
    size_t nz = 0;
    for (int i = start; i < start + len; ++i) nz += vecs.at((size_t) i).size();
    if (numnzP) *numnzP = (SizeT) nz;
    if (!beg && !ind && !val) return 0;
    // Starts are relative to the output and not to the whole matrix, and there is no closing entry
    // after the last: vectors of 2, 0 and 3 entries give beg = 0, 2, 2 with a count of 5, where
    // the last vector ends.
    size_t pos = 0;
    for (int i = start; i < start + len; ++i) {
        VecView v = vecs.at((size_t) i);
        if (beg) beg[i - start] = (SizeT) pos;
        if (ind) std::copy_n(v.ind, v.n, ind + pos);
        if (val) std::copy_n(v.val, v.n, val + pos);
        pos += v.n;
    }
    return 0;
}

}  // namespace

int ztr::add_deletes(ZTRmodel *m, int num, const int *ind, int limit, std::vector<int> &dst, const char *what) {
    // Indices count the committed elements first and the pending ones after them; `limit` is that
    // combined count, taken by the caller. All indices are checked before the first one is stored,
    // so a refused call marks nothing for deletion. An index may be listed more than once, and it
    // is stored as often as it is given.
    if (int rc = prologue(m)) return rc;
    if (num < 0) return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "Negative number of %s", what);
    if (num > 0 && !ind) return set_error(m, ZTR_ERROR_NULL_ARGUMENT, "Index array is NULL");
    for (int k = 0; k < num; ++k)
        if (ind[k] < 0 || ind[k] >= limit)
            return set_error(m, ZTR_ERROR_INDEX_OUT_OF_RANGE, "Index %d out of range for %s", ind[k], what);
    dst.insert(dst.end(), ind, ind + num);
    return 0;
}

extern "C" {

// ---- New models ------------------------------------------------------------------

ZTR_API int ZTRnewmodel(ZTRenv *env, ZTRmodel **modelP, const char *name, int numvars, double *obj, double *lb,
                        double *ub, char *vtype, char **varnames) {
    // Cleared before any test, so that the caller finds a null model after every failure below.
    if (modelP) *modelP = nullptr;
    if (!valid(env)) return ZTR_ERROR_NULL_ARGUMENT;
    if (!modelP) return set_error(env, ZTR_ERROR_NULL_ARGUMENT, "No model pointer given");
    if (!env->started) return set_error(env, ZTR_ERROR_INVALID_ARGUMENT, "Environment not started");
    if (numvars < 0) return set_error(env, ZTR_ERROR_INVALID_ARGUMENT, "Negative number of variables (%d)", numvars);
    if (int rc = check_name(env, name, "Model")) return rc;
    ZTRmodel *m = alloc_model(env, name);
    if (!m) return set_error(env, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory");
    if (numvars > 0) {
        // The first variables take the same path as later ones, with the same checks, and are then
        // committed at once: a new model starts with its columns in place and not pending.
        int rc = ZTRaddvars(m, numvars, 0, nullptr, nullptr, nullptr, obj, lb, ub, vtype, varnames);
        if (!rc) rc = apply_update(m);
        if (rc) {
            // The message is copied to the environment before the model is freed, since the model
            // that holds it is about to go and the caller never receives a handle to ask.
            set_error(env, rc, "%s", ZTRgetmerrormsg(m));
            ZTRfreemodel(m);
            return rc;
        }
    }
    *modelP = m;
    return 0;
}

// ---- Variables -----------------------------------------------------------------

ZTR_API int ZTRaddvars(ZTRmodel *model, int numvars, int numnz, int *vbeg, int *vind, double *vval, double *obj,
                       double *lb, double *ub, char *vtype, char **varnames) {
    if (int rc = prologue(model)) return rc;
    if (numvars < 0) return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Negative number of variables (%d)", numvars);
    if (numnz < 0) return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Negative number of nonzeros (%d)", numnz);
    if (numnz > 0 && (!vbeg || !vind || !vval))
        return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "Column arrays are NULL with %d nonzeros", numnz);
    // Column entries may name constraints that are still pending, hence the combined count.
    int nc = combined_constrs(model);
    // All variables are checked before any is stored: an error for the last one leaves the pending
    // data as it was. The second loop below repeats the defaults used here, cost 0, bounds 0 and
    // infinity, and continuous type, so the two must be changed together.
    for (int i = 0; i < numvars; ++i) {
        double o = obj ? obj[i] : 0.0, l = lb ? lb[i] : 0.0, u = ub ? ub[i] : ZTR_INFINITY;
        if (bad_num(o) || bad_num(l) || bad_num(u))
            return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid value NaN for variable %d", i);
        // A lower bound at +infinity or an upper bound at -infinity leaves
        // the variable no value; an infinite cost no engine takes.
        if (l >= ZTR_INFINITY)
            return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid lower bound inf for variable %d", i);
        if (u <= -ZTR_INFINITY)
            return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid upper bound -inf for variable %d", i);
        if (std::isinf(o))
            return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid objective coefficient %s for variable %d",
                             o > 0 ? "inf" : "-inf", i);
        char t = vtype ? vtype[i] : ZTR_CONTINUOUS;
        if (!valid_vtype(t)) return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid variable type '%c'", t);
        if (varnames && varnames[i])
            if (int rc = check_name(model, varnames[i], "Variable")) return rc;
        if (numnz > 0) {
            // A column ends where the next one starts, and the last one ends at numnz: vbeg = 0, 2
            // with numnz = 5 gives the spans 0..2 and 2..5. So vbeg needs one entry per variable
            // and no closing one.
            int b = vbeg[i], e = i + 1 < numvars ? vbeg[i + 1] : numnz;
            if (b < 0 || e < b || e > numnz)
                return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid column start %d for variable %d", b, i);
            if (int rc = check_sparse(model, e - b, vind + b, vval + b, nc, "Constraint")) return rc;
        }
    }
    Pending &p = model->pending;
    // The combined count includes a slack column for each pending range row, but those join after
    // all added variables, so they are taken off again. With 10 committed variables, 2 pending
    // ones and 1 range row the count is 13, and the first new variable gets index 12.
    int first = combined_vars(model) - (int) p.range_rows.size();
    size_t nvars = (size_t) numvars;
    make_room_elems(p.vars, nvars);
    make_room(p.coefs, (size_t) numnz);
    for (int i = 0; i < numvars; ++i) {
        p.vars.obj.push_back(obj ? obj[i] : 0.0);
        p.vars.lb.push_back(lb ? lb[i] : 0.0);
        p.vars.ub.push_back(ub ? ub[i] : ZTR_INFINITY);
        p.vars.vtype.push_back(vtype ? vtype[i] : ZTR_CONTINUOUS);
        p.vars.name.emplace_back(varnames && varnames[i] ? varnames[i] : "");
        if (numnz > 0) {
            int b = vbeg[i], e = i + 1 < numvars ? vbeg[i + 1] : numnz;
            SparseVec col = make_vec(e - b, vind + b, vval + b, g_mark);
            // Entries are kept as (row, column, value) triples instead of being written into rows,
            // because the model's rows must not change before the update. make_vec has already
            // summed repeated rows of this column.
            for (size_t k = 0; k < col.size(); ++k) p.coefs.push_back({col.ind[k], first + i, col.val[k]});
        }
    }
    return 0;
}

ZTR_API int ZTRaddvar(ZTRmodel *model, int numnz, int *vind, double *vval, double obj, double lb, double ub, char vtype,
                      const char *varname) {
    // One column that starts at 0 and, being the last, ends at numnz. The cast only fits the
    // parameter type: ZTRaddvars reads names and does not write to them.
    int beg = 0;
    char *name = const_cast<char *>(varname);
    return ZTRaddvars(model, 1, numnz, &beg, vind, vval, &obj, &lb, &ub, &vtype, varname ? &name : nullptr);
}

ZTR_API int ZTRdelvars(ZTRmodel *model, int num, int *ind) {
    // The model is tested here although add_deletes tests it again, because combined_vars(model)
    // is evaluated before add_deletes runs.
    if (int rc = check_model(model)) return rc;
    return add_deletes(model, num, ind, combined_vars(model), model->pending.delvars, "variables");
}

// ---- Linear constraints ----------------------------------------------------------

static int add_row(ZTRmodel *m, int n, const int *ind, const double *val, char sense, double rhs, double rlo,
                   double rhi, bool slack, const char *name) {
    // Does no checks: the callers have validated the indices, coefficients, sense and name. One
    // entry goes to each parallel array, so that position i means the same row in all of them; a
    // new per-row array needs its push here too.
    ConstrData &c = m->pending.constrs;
    // Must come before the row is appended: the size at this point is the position of the new row
    // among the pending ones.
    if (slack) m->pending.range_rows.push_back((int) c.size());
    // A range row's slack column joins at the update: room is kept for it.
    c.row.add_row_summed(ind, val, (size_t) n, g_mark, slack ? 1 : 0);
    c.sense.push_back(sense);
    c.rhs.push_back(rhs);
    // -1 means that the row has no slack column. A range row starts with it too, because its
    // column does not exist before the update.
    c.slack.push_back(-1);
    // Both are NaN for a row that was not given as a range.
    c.rlo.push_back(rlo);
    c.rhi.push_back(rhi);
    c.name.emplace_back(name ? name : "");
    return 0;
}

ZTR_API int ZTRaddconstrs(ZTRmodel *model, int numconstrs, int numnz, int *cbeg, int *cind, double *cval, char *sense,
                          double *rhs, char **constrnames) {
    if (int rc = prologue(model)) return rc;
    if (numconstrs < 0)
        return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Negative number of constraints (%d)", numconstrs);
    if (numnz < 0) return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Negative number of nonzeros (%d)", numnz);
    if (numnz > 0 && (!cbeg || !cind || !cval))
        return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "Row arrays are NULL with %d nonzeros", numnz);
    // The sense has no default and must be given, while a null `rhs` means zeros and null names
    // mean unnamed rows.
    if (numconstrs > 0 && !sense) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "Sense array is NULL");
    int nv = combined_vars(model);
    // As with variables, a full pass of checks comes before the first row is stored, so the call
    // adds either all its rows or none.
    for (int i = 0; i < numconstrs; ++i) {
        if (!valid_sense(sense[i]))
            return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid constraint sense '%c'", sense[i]);
        if (rhs && bad_num(rhs[i])) return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid right-hand side NaN");
        if (constrnames && constrnames[i])
            if (int rc = check_name(model, constrnames[i], "Constraint")) return rc;
        if (numnz > 0) {
            int b = cbeg[i], e = i + 1 < numconstrs ? cbeg[i + 1] : numnz;
            if (b < 0 || e < b || e > numnz)
                return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid row start %d for constraint %d", b, i);
            if (int rc = check_sparse(model, e - b, cind + b, cval + b, nv, "Variable")) return rc;
        }
    }
    ConstrData &c = model->pending.constrs;
    size_t nrows = (size_t) numconstrs;
    make_room_elems(c, nrows);
    c.row.reserve(nrows, (size_t) numnz);
    for (int i = 0; i < numconstrs; ++i) {
        // Without nonzeros `cbeg` may be null, so it is not read and each row is added empty.
        // Otherwise row i ends at the start of row i + 1, and the last one at numnz.
        int b = numnz > 0 ? cbeg[i] : 0, e = numnz > 0 ? (i + 1 < numconstrs ? cbeg[i + 1] : numnz) : 0;
        add_row(model, e - b, numnz > 0 ? cind + b : nullptr, numnz > 0 ? cval + b : nullptr, sense[i],
                rhs ? rhs[i] : 0.0, NAN, NAN, false, constrnames ? constrnames[i] : nullptr);
    }
    return 0;
}

ZTR_API int ZTRaddconstr(ZTRmodel *model, int numnz, int *cind, double *cval, char sense, double rhs,
                         const char *constrname) {
    if (int rc = prologue(model)) return rc;
    if (!valid_sense(sense))
        return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid constraint sense '%c'", sense);
    // An infinite right-hand side is let through; only NaN is refused.
    if (bad_num(rhs)) return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid right-hand side NaN");
    if (int rc = check_name(model, constrname, "Constraint")) return rc;
    if (int rc = check_sparse(model, numnz, cind, cval, combined_vars(model), "Variable")) return rc;
    return add_row(model, numnz, cind, cval, sense, rhs, NAN, NAN, false, constrname);
}

ZTR_API int ZTRaddrangeconstr(ZTRmodel *model, int numnz, int *cind, double *cval, double lower, double upper,
                              const char *constrname) {
    if (int rc = prologue(model)) return rc;
    if (bad_num(lower) || bad_num(upper))
        return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid range bound NaN");
    if (int rc = check_name(model, constrname, "Constraint")) return rc;
    if (int rc = check_sparse(model, numnz, cind, cval, combined_vars(model), "Variable")) return rc;
    const bool loinf = lower <= -RANGE_INF, hiinf = upper >= RANGE_INF;
    // Ends beyond RANGE_INF are stored as exactly RANGE_INF, so an infinite end has one form in
    // rlo and rhi whatever the caller passed for it.
    const double lo = std::max(lower, -RANGE_INF), hi = std::min(upper, RANGE_INF);
    // The package counts a slack column where both bounds are finite or
    // both infinite: it is added in update mode 1; in update mode 0 it is
    // implied, and the row reads and changes as it would with it
    // (row_bounds.hpp), its sense '=' and its right-hand side the same.
    if (loinf == hiinf) {
        // Only update mode 1 records the row for a real slack column. A range from 1 to 5 is
        // stored in both modes as an '=' row with rlo = 1 and rhi = 5.
        const bool slack = int_param(model->env, P_UpdateMode) == 1;
        return add_row(model, numnz, cind, cval, ZTR_EQUAL, range_slack_rhs(lo, hi), lo, hi, slack, constrname);
    }
    // Otherwise, in either mode, a range with both ends infinite to the
    // engines is a free row (its implied slack is free), and one such end
    // makes a one-sided row.
    if (lower <= -kInfiniteSide && upper >= kInfiniteSide)
        return add_row(model, numnz, cind, cval, ZTR_EQUAL, range_slack_rhs(lo, hi), lo, hi, false, constrname);
    // An infinite lower end with an upper end of 7 becomes the row <= 7, and a lower end of 1 with
    // an infinite upper end becomes >= 1. Both store NaN in rlo and rhi, so nothing in the row
    // marks it as a former range.
    if (lower <= -kInfiniteSide)
        return add_row(model, numnz, cind, cval, ZTR_LESS_EQUAL, upper, NAN, NAN, false, constrname);
    return add_row(model, numnz, cind, cval, ZTR_GREATER_EQUAL, lower, NAN, NAN, false, constrname);
}

ZTR_API int ZTRdelconstrs(ZTRmodel *model, int num, int *ind) {
    if (int rc = check_model(model)) return rc;
    return add_deletes(model, num, ind, combined_constrs(model), model->pending.delconstrs, "constraints");
}

ZTR_API int ZTRundoadds(ZTRmodel *model, int kind, int first) {
    // Takes back pending additions of one kind from the index `first` on. Committed elements are
    // out of its reach, and the pending ones before `first` keep their indices.
    if (int rc = prologue(model)) return rc;
    Pending &p = model->pending;
    size_t committed = 0, pending = 0;
    const std::vector<int> *dels = nullptr;
    switch (kind) {
        case ZTR_KIND_CONSTR:
            committed = model->data.constrs.size(), pending = p.constrs.size(), dels = &p.delconstrs;
            break;
        case ZTR_KIND_QCONSTR:
            committed = model->data.qconstrs.size(), pending = p.qconstrs.size(), dels = &p.delqconstrs;
            break;
        case ZTR_KIND_GENCONSTR:
            committed = model->data.gencons.size(), pending = p.gencons.size(), dels = &p.delgencons;
            break;
        case ZTR_KIND_NLCONSTR:
            committed = model->data.nlcons.size(), pending = p.nlcons.size(), dels = &p.delnlcons;
            break;
        default: return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid element kind %d", kind);
    }
    // `first` counts the committed elements too. With 10 committed and 4 pending, the values 10 to
    // 14 are valid: 12 keeps two additions and drops two, and 14 drops nothing.
    if (first < 0 || (size_t) first < committed || (size_t) first > committed + pending)
        return set_error(model, ZTR_ERROR_INDEX_OUT_OF_RANGE, "Index %d is no pending addition", first);
    // Deletions are stored by index. If an addition with a queued deletion were dropped, the index
    // would stay in the list and at the update hit nothing, or an element added later under the
    // same number.
    for (int d : *dels)
        if (d >= first) return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Index %d awaits its deletion", d);
    size_t keep = (size_t) first - committed;
    if (keep == pending) return 0;
    switch (kind) {
        case ZTR_KIND_CONSTR: {
            // Rows that take a slack column at the update go with their row.
            std::vector<int> map(pending, -1);
            // Maps each old position to its new one, with -1 for a dropped row. The kept rows are
            // the leading ones, so none of them moves.
            for (size_t i = 0; i < keep; ++i) map[i] = (int) i;
            p.constrs.row.keep_rows(map);
            keep_first(p.constrs, keep);
            auto &rr = p.range_rows;
            // An entry left behind would ask the update for a slack column on a row that is no
            // longer there.
            rr.erase(std::remove_if(rr.begin(), rr.end(), [&](int r) { return (size_t) r >= keep; }), rr.end());
            break;
        }
        case ZTR_KIND_QCONSTR: keep_first(p.qconstrs, keep); break;
        case ZTR_KIND_GENCONSTR: keep_first(p.gencons, keep); break;
        default: keep_first(p.nlcons, keep); break;
    }
    return 0;
}

ZTR_API int ZTRchgcoeffs(ZTRmodel *model, int cnt, int *cind, int *vind, double *val) {
    if (int rc = prologue(model)) return rc;
    if (cnt < 0) return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Negative number of changes");
    if (cnt > 0 && (!cind || !vind || !val)) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "Change arrays are NULL");
    int nc = combined_constrs(model), nv = combined_vars(model);
    // The whole list is checked first, so a bad entry at the end leaves no part of the call
    // queued.
    for (int k = 0; k < cnt; ++k) {
        if (cind[k] < 0 || cind[k] >= nc)
            return set_error(model, ZTR_ERROR_INDEX_OUT_OF_RANGE, "Constraint index %d out of range", cind[k]);
        if (vind[k] < 0 || vind[k] >= nv)
            return set_error(model, ZTR_ERROR_INDEX_OUT_OF_RANGE, "Variable index %d out of range", vind[k]);
        if (const char *bad = bad_coef(val[k]))
            return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid coefficient %s for Variable %d", bad, vind[k]);
    }
    // Coefficient changes made one after another (one call per coefficient
    // is the common way) are applied together, row by row.
    Pending &p = model->pending;
    // The open batch may grow only while its change is still the last in the queue. With coefs_at
    // = 4 and 5 queued changes it is; with 6, something was queued after it, and adding to the old
    // batch would apply the new coefficients ahead of that change. A new batch is then started.
    if (!p.coef_batch || p.coefs_at + 1 != p.changes.size()) {
        auto batch = std::make_shared<CoefChanges>();
        // The queued change and the pending data share ownership of the batch, so coefficients
        // appended below after it was queued are still seen when it runs.
        queue_change(model, [batch](ZTRmodel *m) { apply_coef_changes(m->data.constrs.row, *batch); });
        p.changes.back().coefs = batch;
        p.coef_batch = std::move(batch);
        p.coefs_at = p.changes.size() - 1;
    }
    CoefChanges &b = *p.coef_batch;
    b.row.insert(b.row.end(), cind, cind + cnt);
    b.col.insert(b.col.end(), vind, vind + cnt);
    b.val.insert(b.val.end(), val, val + cnt);
    return 0;
}

ZTR_API int ZTRgetcoeff(ZTRmodel *model, int constr, int var, double *valP) {
    if (int rc = check_model(model)) return rc;
    if (!valP) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "No result pointer given");
    // Compares with the committed rows only: a constraint or coefficient that still waits for the
    // update is not visible here.
    if (constr < 0 || (size_t) constr >= model->data.constrs.size())
        return set_error(model, ZTR_ERROR_INDEX_OUT_OF_RANGE, "Constraint index %d out of range", constr);
    if (var < 0 || (size_t) var >= model->data.vars.size())
        return set_error(model, ZTR_ERROR_INDEX_OUT_OF_RANGE, "Variable index %d out of range", var);
    VecView row = model->data.constrs.row.row((size_t) constr);
    // An absent variable yields 0 and no error. The whole row is scanned, so the cost grows with
    // its length.
    double v = 0.0;
    for (size_t k = 0; k < row.size(); ++k)
        if (row.ind[k] == var) v += row.val[k];
    *valP = v;
    return 0;
}

ZTR_API int ZTRXgetvars(ZTRmodel *model, size_t *numnzP, size_t *vbeg, int *vind, double *vval, int start, int len) {
    if (int rc = check_model(model)) return rc;
    // Counts are size_t throughout, so this form needs no limit on the number of nonzeros, unlike
    // ZTRgetvars.
    return get_sparse_range(model, ColsOf{columns(model)}, numnzP, vbeg, vind, vval, start, len, "variables");
}

ZTR_API int ZTRgetvars(ZTRmodel *model, int *numnzP, int *vbeg, int *vind, double *vval, int start, int len) {
    if (int rc = check_model(model)) return rc;
    // Counts in size_t first, with no output arrays. A total that does not fit an int is thus
    // refused before any of the caller's arrays or counters is written.
    size_t nz = 0;
    int rc = get_sparse_range<size_t>(model, ColsOf{columns(model)}, &nz, nullptr, nullptr, nullptr, start, len,
                                      "variables");
    if (rc) return rc;
    if (nz > (size_t) ZTR_MAXINT) return set_error(model, ZTR_ERROR_EXCEED_2B_NONZEROS, "More than 2 billion nonzeros");
    return get_sparse_range(model, ColsOf{columns(model)}, numnzP, vbeg, vind, vval, start, len, "variables");
}

ZTR_API int ZTRXgetconstrs(ZTRmodel *model, size_t *numnzP, size_t *cbeg, int *cind, double *cval, int start, int len) {
    if (int rc = check_model(model)) return rc;
    return get_sparse_range(model, RowsOf{model->data.constrs.row}, numnzP, cbeg, cind, cval, start, len,
                            "constraints");
}

ZTR_API int ZTRgetconstrs(ZTRmodel *model, int *numnzP, int *cbeg, int *cind, double *cval, int start, int len) {
    if (int rc = check_model(model)) return rc;
    // The same order as in ZTRgetvars: the count is tested against ZTR_MAXINT before the real call
    // narrows it to int.
    size_t nz = 0;
    int rc = get_sparse_range<size_t>(model, RowsOf{model->data.constrs.row}, &nz, nullptr, nullptr, nullptr, start,
                                      len, "constraints");
    if (rc) return rc;
    if (nz > (size_t) ZTR_MAXINT) return set_error(model, ZTR_ERROR_EXCEED_2B_NONZEROS, "More than 2 billion nonzeros");
    return get_sparse_range(model, RowsOf{model->data.constrs.row}, numnzP, cbeg, cind, cval, start, len,
                            "constraints");
}

ZTR_API int ZTRgetvarbyname(ZTRmodel *model, const char *name, int *indexP) {
    if (int rc = check_model(model)) return rc;
    if (!name || !indexP) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "NULL argument");
    // Brings the lookup map up to date if it is stale. Names come from the last update, so a
    // pending variable is not found.
    build_names(model);
    auto it = model->varnames.find(name);
    *indexP = it == model->varnames.end() ? -1 : it->second;
    return 0;
}

ZTR_API int ZTRgetconstrbyname(ZTRmodel *model, const char *name, int *indexP) {
    if (int rc = check_model(model)) return rc;
    if (!name || !indexP) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "NULL argument");
    // One call refreshes the maps of variables and constraints together, so a constraint lookup
    // after a variable lookup finds its map ready. An unknown name gives index -1 and a return
    // code of 0.
    build_names(model);
    auto it = model->constrnames.find(name);
    *indexP = it == model->constrnames.end() ? -1 : it->second;
    return 0;
}

// ---- Quadratic constraints -------------------------------------------------------

ZTR_API int ZTRaddqconstr(ZTRmodel *model, int numlnz, int *lind, double *lval, int numqnz, int *qrow, int *qcol,
                          double *qval, char sense, double rhs, const char *constrname) {
    if (int rc = prologue(model)) return rc;
    if (!valid_sense(sense))
        return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid constraint sense '%c'", sense);
    if (bad_num(rhs)) return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid right-hand side NaN");
    if (int rc = check_name(model, constrname, "Constraint")) return rc;
    if (int rc = check_sparse(model, numlnz, lind, lval, combined_vars(model), "Variable")) return rc;
    if (int rc = check_q(model, numqnz, qrow, qcol, qval)) return rc;
    QConstrData &q = model->pending.qconstrs;
    // Repeated variables in the linear part are summed here, before the update, so what is stored
    // has each variable once.
    q.lin.push_back(make_vec(numlnz, lind, lval, g_mark));
    QTerms t;
    // The arrays are copied, so the caller may reuse them after the call. With no quadratic terms
    // they may be null, and the result is an empty list.
    t.row.assign(qrow, qrow + numqnz);
    t.col.assign(qcol, qcol + numqnz);
    t.val.assign(qval, qval + numqnz);
    normalize_q(t);
    q.quad.push_back(std::move(t));
    q.sense.push_back(sense);
    q.rhs.push_back(rhs);
    q.name.emplace_back(constrname ? constrname : "");
    return 0;
}

ZTR_API int ZTRdelqconstrs(ZTRmodel *model, int num, int *ind) {
    if (int rc = check_model(model)) return rc;
    // Pending quadratic constraints count too, so one can be deleted before it was ever committed.
    int limit = (int) (model->data.qconstrs.size() + model->pending.qconstrs.size());
    return add_deletes(model, num, ind, limit, model->pending.delqconstrs, "quadratic constraints");
}

ZTR_API int ZTRgetqconstr(ZTRmodel *model, int qconstr, int *numlnzP, int *lind, double *lval, int *numqnzP, int *qrow,
                          int *qcol, double *qval) {
    if (int rc = check_model(model)) return rc;
    if (qconstr < 0 || (size_t) qconstr >= model->data.qconstrs.size())
        return set_error(model, ZTR_ERROR_INDEX_OUT_OF_RANGE, "Quadratic constraint index %d out of range", qconstr);
    const auto &l = model->data.qconstrs.lin[(size_t) qconstr];
    const auto &q = model->data.qconstrs.quad[(size_t) qconstr];
    // Both lengths are reported whether or not arrays are given. A caller can ask for them first
    // with null arrays and then allocate; the copy loops below write all entries and know no
    // capacity.
    if (numlnzP) *numlnzP = (int) l.size();
    if (numqnzP) *numqnzP = (int) q.size();
    for (size_t k = 0; k < l.size(); ++k) {
        if (lind) lind[k] = l.ind[k];
        if (lval) lval[k] = l.val[k];
    }
    for (size_t k = 0; k < q.size(); ++k) {
        if (qrow) qrow[k] = q.row[k];
        if (qcol) qcol[k] = q.col[k];
        if (qval) qval[k] = q.val[k];
    }
    return 0;
}

// ---- SOS ---------------------------------------------------------------------

ZTR_API int ZTRaddsos(ZTRmodel *model, int numsos, int nummembers, int *types, int *beg, int *ind, double *weight) {
    if (int rc = prologue(model)) return rc;
    if (numsos < 0 || nummembers < 0) return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Negative count");
    if (numsos > 0 && (!types || !beg)) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "SOS arrays are NULL");
    if (nummembers > 0 && (!ind || !weight))
        return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "SOS member arrays are NULL");
    int nv = combined_vars(model);
    for (int i = 0; i < numsos; ++i) {
        if (types[i] != ZTR_SOS_TYPE1 && types[i] != ZTR_SOS_TYPE2)
            return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid SOS type %d", types[i]);
        int b = beg[i], e = i + 1 < numsos ? beg[i + 1] : nummembers;
        if (b < 0 || e < b || e > nummembers)
            return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid SOS start %d", b);
        if (int rc = check_sparse(model, e - b, ind + b, weight + b, nv, "Variable")) return rc;
        // Unlike in a row, a repeated member is an error and not summed: the weights give the
        // order of the members, and a sum of two would move the variable elsewhere in it. The
        // pairwise test takes time in the square of the size of the set.
        for (int k = b; k < e; ++k)
            for (int k2 = b; k2 < k; ++k2)
                if (ind[k2] == ind[k])
                    return set_error(model, ZTR_ERROR_DUPLICATES, "Variable %d appears twice in an SOS", ind[k]);
    }
    SOSData &s = model->pending.sos;
    for (int i = 0; i < numsos; ++i) {
        int b = beg[i], e = i + 1 < numsos ? beg[i + 1] : nummembers;
        SparseVec v;
        // Members are stored in the order given, with their weights next to them; nothing is
        // sorted here.
        v.ind.assign(ind + b, ind + e);
        v.val.assign(weight + b, weight + e);
        s.type.push_back(types[i]);
        s.members.push_back(std::move(v));
        // An SOS is added without a name, but the entry must exist to keep the name array as long
        // as the others.
        s.name.emplace_back("");
    }
    return 0;
}

ZTR_API int ZTRdelsos(ZTRmodel *model, int num, int *ind) {
    if (int rc = check_model(model)) return rc;
    int limit = (int) (model->data.sos.size() + model->pending.sos.size());
    return add_deletes(model, num, ind, limit, model->pending.delsos, "SOS constraints");
}

ZTR_API int ZTRgetsos(ZTRmodel *model, int *nummembersP, int *sostype, int *beg, int *ind, double *weight, int start,
                      int len) {
    if (int rc = check_model(model)) return rc;
    const SOSData &s = model->data.sos;
    if (int rc = check_range(model, start, len, s.size(), "SOS constraints")) return rc;
    // Runs over all members of the range, so it serves as the start of each set and, at the end,
    // as the total. It advances even when no array is given, which makes a call with null arrays a
    // pure count.
    int pos = 0;
    for (int i = start; i < start + len; ++i) {
        const auto &mbr = s.members[(size_t) i];
        if (sostype) sostype[i - start] = s.type[(size_t) i];
        if (beg) beg[i - start] = pos;
        for (size_t k = 0; k < mbr.size(); ++k, ++pos) {
            if (ind) ind[pos] = mbr.ind[k];
            if (weight) weight[pos] = mbr.val[k];
        }
    }
    if (nummembersP) *nummembersP = pos;
    return 0;
}

// ---- Objective -------------------------------------------------------------------

ZTR_API int ZTRaddqpterms(ZTRmodel *model, int numqnz, const int *qrow, const int *qcol, const double *qval) {
    if (int rc = prologue(model)) return rc;
    if (int rc = check_q(model, numqnz, qrow, qcol, qval)) return rc;
    // Owned copies, because the change runs at the update, when the caller's arrays may be gone.
    QTerms t;
    t.row.assign(qrow, qrow + numqnz);
    t.col.assign(qcol, qcol + numqnz);
    t.val.assign(qval, qval + numqnz);
    queue_keyed_change(model, ChangeKey{}, CHANGE_OBJECTIVE, [t = std::move(t)](ZTRmodel *m) {
        auto &q = m->data.qobj;
        q.row.insert(q.row.end(), t.row.begin(), t.row.end());
        q.col.insert(q.col.end(), t.col.begin(), t.col.end());
        q.val.insert(q.val.end(), t.val.begin(), t.val.end());
        // Appended terms may repeat a pair already present or be out of order. The flag records
        // that the objective's terms are not known to be in their stored form.
        m->qobj_dirty = true;
    });
    return 0;
}

ZTR_API int ZTRdelq(ZTRmodel *model) {
    if (int rc = prologue(model)) return rc;
    queue_keyed_change(model, ChangeKey{}, CHANGE_OBJECTIVE, [](ZTRmodel *m) {
        m->data.qobj = QTerms();
        // An empty objective has no terms to bring into their stored form, so the flag is cleared
        // along with them.
        m->qobj_dirty = false;
    });
    return 0;
}

ZTR_API int ZTRgetq(ZTRmodel *model, int *numqnzP, int *qrow, int *qcol, double *qval) {
    if (int rc = check_model(model)) return rc;
    if (!numqnzP) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "No count pointer given");
    const QTerms &q = model->data.qobj;
    int n = (int) q.size();
    // Without arrays the call only reports the number of terms, and the incoming value of the
    // counter is ignored.
    if (!qrow && !qcol && !qval) {
        *numqnzP = n;
        return 0;
    }
    // With arrays the counter is read as their capacity and then overwritten with the number
    // written. With 5 terms, a capacity of 3 writes and returns 3, and a capacity of 8 returns 5.
    // A short array is no error, so a caller who needs all terms must ask for the count first.
    int cap = *numqnzP;
    if (cap < 0) return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Negative array capacity");
    int w = std::min(cap, n);
    for (int k = 0; k < w; ++k) {
        if (qrow) qrow[k] = q.row[(size_t) k];
        if (qcol) qcol[k] = q.col[(size_t) k];
        if (qval) qval[k] = q.val[(size_t) k];
    }
    *numqnzP = w;
    return 0;
}

ZTR_API int ZTRsetobjective(ZTRmodel *model, int sense, double constant, int lnz, int *lind, double *lval, int qnz,
                            int *qrow, int *qcol, double *qval) {
    if (int rc = prologue(model)) return rc;
    // A sense of 0 means not given: no change of the sense is queued, and the model's own stays.
    if (sense != 0 && sense != ZTR_MINIMIZE && sense != ZTR_MAXIMIZE)
        return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid objective sense %d", sense);
    if (const char *bad = bad_objective_constant(constant))
        return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid objective constant %s", bad);
    if (int rc = check_sparse(model, lnz, lind, lval, combined_vars(model), "Variable")) return rc;
    if (int rc = check_q(model, qnz, qrow, qcol, qval)) return rc;
    // Merged now, since the change below assigns costs instead of adding them: with a repeated
    // variable the last value would otherwise win over the sum.
    SparseVec lin = make_vec(lnz, lind, lval, g_mark);
    // Terms in order by row and column are put in their stored form here,
    // straight from the caller's arrays; the update then finds them so.
    // Others are copied as given and put in that form at the update.
    QTerms t;
    if (normalize_ordered_q((size_t) qnz, qrow, qcol, qval, t) != OrderedQ::done) {
        t.row.assign(qrow, qrow + qnz);
        t.col.assign(qcol, qcol + qnz);
        t.val.assign(qval, qval + qnz);
    }
    // The sense (when given) and the rest of the objective are separate
    // changes: a later objective replaces the rest, a later sense the sense.
    if (sense != 0)
        queue_keyed_change(model, ChangeKey{change_field::modelsense, ZTR_KIND_MODEL, 0}, CHANGE_OTHER,
                           [sense](ZTRmodel *m) { m->data.objsense = sense; });
    // Variables added after this call keep the costs they were added with
    // (range slack columns, which join after all added variables, cost 0).
    const size_t upto = model->data.vars.size() + model->pending.vars.size();
    // The change runs once, at the update: the terms move into the model.
    queue_objective_replacement(model, [=, lin = std::move(lin), t = std::move(t)](ZTRmodel *m) mutable {
        auto &obj = m->data.vars.obj;
        // With 10 committed and 2 pending variables at the call, `upto` is 12. A variable added
        // later with cost 5 has index 12, lies outside the filled part and keeps its 5.
        std::fill(obj.begin(), obj.begin() + (long) std::min(upto, obj.size()), 0.0);
        for (size_t k = 0; k < lin.size(); ++k) obj[(size_t) lin.ind[k]] = lin.val[k];
        m->data.objcon = constant;
        m->data.qobj = std::move(t);
        m->qobj_dirty = true;
    });
    return 0;
}

ZTR_API int ZTRsetobjectiven(ZTRmodel *model, int index, int priority, double weight, double abstol, double reltol,
                             const char *name, double constant, int lnz, int *lind, double *lval) {
    if (int rc = prologue(model)) return rc;
    // The cap bounds memory as well: the update grows the list to index + 1 entries, so one stray
    // large index would allocate everything below it.
    if (index < 0 || index >= 1000000)
        return set_error(model, ZTR_ERROR_INDEX_OUT_OF_RANGE, "Objective index %d out of range", index);
    if (bad_num(weight) || bad_num(abstol) || bad_num(reltol) || bad_num(constant))
        return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid objective setting NaN");
    if (const char *bad = bad_objective_constant(constant))
        return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid objective constant %s", bad);
    if (abstol < 0 || reltol < 0) return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Negative objective tolerance");
    if (int rc = check_name(model, name, "Objective")) return rc;
    if (int rc = check_sparse(model, lnz, lind, lval, combined_vars(model), "Variable")) return rc;
    ObjN o;
    // Marks an objective given by this call, as opposed to the filler entries that the resize at
    // the update creates when indices are skipped.
    o.defined = true;
    o.priority = priority;
    o.weight = weight;
    o.abstol = abstol;
    o.reltol = reltol;
    o.name = name ? name : "";
    o.constant = constant;
    o.terms = make_vec(lnz, lind, lval, g_mark);
    queue_keyed_change(model, ChangeKey{change_field::objn, ZTR_KIND_MODEL, index}, CHANGE_OTHER,
                       [index, o = std::move(o)](ZTRmodel *m) {
                           // Grows the list and never shrinks it. Setting index 3 in an empty list
                           // creates entries 0 to 3, of which only the last is filled here.
                           if (m->data.objn.size() <= (size_t) index) m->data.objn.resize((size_t) index + 1);
                           m->data.objn[(size_t) index] = o;
                       });
    return 0;
}

ZTR_API int ZTRsetpwlobj(ZTRmodel *model, int var, int points, double *x, double *y) {
    if (int rc = prologue(model)) return rc;
    if (var < 0 || var >= combined_vars(model))
        return set_error(model, ZTR_ERROR_INDEX_OUT_OF_RANGE, "Variable index %d out of range", var);
    if (points < 0) return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Negative number of points");
    if (points > 0 && (!x || !y)) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "Point arrays are NULL");
    // Two points may share an x, which makes a jump; a third would leave its middle value without
    // meaning. So x = 0, 1, 1, 2 passes and 0, 1, 1, 1 is refused. As x may not decrease,
    // comparing with the two points before is enough to find three equal ones.
    for (int k = 0; k < points; ++k) {
        if (bad_num(x[k]) || bad_num(y[k]))
            return set_error(model, ZTR_ERROR_INVALID_PIECEWISE_OBJ, "Invalid piecewise-linear point NaN");
        if (k > 0 && x[k] < x[k - 1])
            return set_error(model, ZTR_ERROR_INVALID_PIECEWISE_OBJ,
                             "Piecewise-linear x values must be non-decreasing");
        if (k > 1 && x[k] == x[k - 1] && x[k - 1] == x[k - 2])
            return set_error(model, ZTR_ERROR_INVALID_PIECEWISE_OBJ,
                             "At most two piecewise-linear points may share an x value");
    }
    PWLObj p;
    if (points > 0) {
        p.x.assign(x, x + points);
        p.y.assign(y, y + points);
    }
    queue_change(model, [var, p = std::move(p)](ZTRmodel *m) {
        auto &pwl = m->data.pwl;
        // The list is made only when first needed and is brought to the number of variables at
        // that time. It can therefore be shorter than the variables later on, and readers must
        // test for that, as ZTRgetpwlobj does.
        if (pwl.size() < m->data.vars.size()) pwl.resize(m->data.vars.size());
        pwl[(size_t) var] = p;
        // The points take the place of the linear cost. An empty list of points removes the
        // function and leaves the cost as it is; the cost from before the function does not come
        // back.
        if (!p.x.empty()) m->data.vars.obj[(size_t) var] = 0.0;
    });
    return 0;
}

ZTR_API int ZTRgetpwlobj(ZTRmodel *model, int var, int *pointsP, double *x, double *y) {
    if (int rc = check_model(model)) return rc;
    if (var < 0 || (size_t) var >= model->data.vars.size())
        return set_error(model, ZTR_ERROR_INDEX_OUT_OF_RANGE, "Variable index %d out of range", var);
    if (!pointsP) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "No count pointer given");
    const auto &pwl = model->data.pwl;
    // A variable beyond the end of the list and one with an empty entry both mean no function, and
    // are reported as 0 points.
    if ((size_t) var >= pwl.size() || pwl[(size_t) var].x.empty()) {
        *pointsP = 0;
        return 0;
    }
    const PWLObj &p = pwl[(size_t) var];
    *pointsP = (int) p.x.size();
    for (size_t k = 0; k < p.x.size(); ++k) {
        if (x) x[k] = p.x[k];
        if (y) y[k] = p.y[k];
    }
    return 0;
}

}  // extern "C"

// ---- Shared by the nonlinear calls ------------------------------------------------

namespace ztr {

// Checks an expression tree in array form: known opcodes, exactly one root
// (parent -1), parents in range, no cycles, the arity of each operation,
// variable nodes naming existing columns, no NaN constants.
int check_tree(ZTRmodel *m, int n, const int *opcode, const double *data, const int *parent) {
    if (n < 0) return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "Negative number of nodes");
    if (n > 0 && (!opcode || !parent)) return set_error(m, ZTR_ERROR_NULL_ARGUMENT, "Expression arrays are NULL");
    int nv = combined_vars(m);
    int roots = 0;
    // Operands are not listed by the caller but follow from the parent links; this counts them per
    // node for the arity test. An empty tree (n = 0) passes all the tests below.
    std::vector<int> children((size_t) n, 0);
    for (int k = 0; k < n; ++k) {
        // Tests a range, so it relies on the opcodes being consecutive numbers from CONSTANT to
        // LOGISTIC. An opcode added outside it would be refused.
        if (opcode[k] < ZTR_OPCODE_CONSTANT || opcode[k] > ZTR_OPCODE_LOGISTIC)
            return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "Invalid opcode %d at node %d", opcode[k], k);
        if (parent[k] < -1 || parent[k] >= n || parent[k] == k)
            return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "Invalid parent %d at node %d", parent[k], k);
        if (parent[k] == -1) ++roots;
        else children[(size_t) parent[k]]++;
        double v = data ? data[k] : 0.0;
        if (opcode[k] == ZTR_OPCODE_VARIABLE) {
            // The index of a variable travels in the double array, so it must be a whole number:
            // 2.0 names variable 2 and 2.5 is refused. NaN fails the comparison with its floor and
            // is refused as well.
            if (!data || v != std::floor(v) || v < 0 || v >= nv)
                return set_error(m, ZTR_ERROR_INDEX_OUT_OF_RANGE, "Variable index %g out of range at node %d", v, k);
        } else if (opcode[k] == ZTR_OPCODE_CONSTANT && bad_num(v)) {
            return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "Invalid constant NaN at node %d", k);
        }
    }
    if (n > 0 && roots != 1)
        return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "Expression has %d roots (one expected)", roots);
    for (int k = 0; k < n; ++k) {
        // -1 means that any count is allowed. Operations not named in the switch take one operand,
        // so a new opcode with two needs its own case.
        int c = children[(size_t) k], want = -1;
        switch (opcode[k]) {
            case ZTR_OPCODE_CONSTANT:
            case ZTR_OPCODE_VARIABLE: want = 0; break;
            case ZTR_OPCODE_MINUS:
            case ZTR_OPCODE_DIVIDE:
            case ZTR_OPCODE_POW: want = 2; break;
            case ZTR_OPCODE_PLUS:
            case ZTR_OPCODE_MULTIPLY: break;  // any number of operands
            default: want = 1; break;
        }
        if (want >= 0 && c != want)
            return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "Node %d has %d operands (%d expected)", k, c, want);
    }
    // A constant exponent (the second operand of a power) must be finite.
    std::vector<int> second((size_t) n, -1);
    // Operands are ordered by node number, so the later write wins and leaves the second one: with
    // a power at node 0 and its operands at nodes 1 and 2, second[0] becomes 2. The arity test
    // above has made sure that there are exactly two.
    for (int k = 0; k < n; ++k)
        if (parent[k] >= 0 && opcode[parent[k]] == ZTR_OPCODE_POW) second[(size_t) parent[k]] = k;
    for (int k = 0; k < n; ++k) {
        int e = second[(size_t) k];
        if (e >= 0 && opcode[e] == ZTR_OPCODE_CONSTANT && data && std::isinf(data[e]))
            return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "Invalid exponent %g at node %d", data[e], e);
    }
    // Every node must reach the root: no cycles.
    std::vector<char> state((size_t) n, 0);  // 0 new, 1 on the current path, 2 reaches the root
    std::vector<int> path;
    for (int k = 0; k < n; ++k) {
        // Climbs from k until it passes the root or meets a node already visited. Having exactly
        // one root does not exclude a cycle: beside root 0, nodes 1 and 2 may be each other's
        // parent. The climb from 1 marks 1 and 2 and comes back to 1 in state 1, which gives the
        // cycle away.
        int j = k;
        path.clear();
        while (j >= 0 && state[(size_t) j] == 0) {
            state[(size_t) j] = 1;
            path.push_back(j);
            j = parent[j];
        }
        if (j >= 0 && state[(size_t) j] == 1)
            return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "Expression has a cycle through node %d", j);
        // The whole path is now known to reach the root, so later climbs stop at it. Each node is
        // thus climbed through once, and the test takes linear time even for a long chain.
        for (int q : path) state[(size_t) q] = 2;
    }
    return 0;
}

NLTree make_tree(int n, const int *opcode, const double *data, const int *parent) {
    NLTree t;
    // Copies without any test; check_tree is what establishes that the arrays form a tree.
    t.opcode.assign(opcode, opcode + n);
    t.parent.assign(parent, parent + n);
    // Without data the array is filled with zeros, so the three arrays always have one entry per
    // node and get_tree can read them alike.
    if (data) t.data.assign(data, data + n);
    else t.data.assign((size_t) n, 0.0);
    return t;
}

int get_tree(const NLTree &t, int *nP, int *opcode, double *data, int *parent) {
    // Reports the size even when no array is given, so a first call can ask how much room the
    // arrays need.
    if (nP) *nP = (int) t.size();
    for (size_t k = 0; k < t.size(); ++k) {
        if (opcode) opcode[k] = t.opcode[k];
        if (data) data[k] = t.data[k];
        if (parent) parent[k] = t.parent[k];
    }
    return 0;
}

}  // namespace ztr

extern "C" {

// ---- Sparse row helpers ----------------------------------------------------------

static int clean2(int *numnzP, int *ind, double *val, bool nancheck) {
    if (!numnzP) return ZTR_ERROR_NULL_ARGUMENT;
    // The counter is both input and output, and the arrays are packed in place. A count of 0 or
    // less returns before the arrays are looked at, so they may then be null; a negative count is
    // turned into 0.
    int n = *numnzP;
    if (n <= 0) {
        if (n < 0) *numnzP = 0;
        return 0;
    }
    if (!ind || !val) return ZTR_ERROR_NULL_ARGUMENT;
    // Runs ahead of any merging, so a refused vector is still as the caller passed it.
    if (nancheck)
        for (int k = 0; k < n; ++k)
            if (std::isnan(val[k])) return ZTR_ERROR_INVALID_ARGUMENT;
    // Number of entries kept so far, and the place for the next one. It never exceeds the read
    // position k, so writing in place does not overwrite an entry that is still to be read.
    int w = 0;
    // One walk: whether the indices are strictly increasing (a vector of
    // variables in order has no repeats to merge), and their least and
    // greatest, which choose the merge below.
    bool increasing = true;
    int lo = ind[0], hi = ind[0];
    for (int k = 1; k < n; ++k) {
        const int i = ind[k];
        // Strictly: two equal neighbours clear the flag, because they must be merged.
        increasing &= ind[k - 1] < i;
        lo = i < lo ? i : lo;
        hi = i > hi ? i : hi;
    }
    // Short rows (the common case of one-at-a-time building) merge by a plain
    // scan of the kept entries: same order and sums as the hashed merge below.
    if (increasing) {
        // Nothing to merge, so all entries are kept as they stand; only the removal of zeros below
        // still applies.
        w = n;
    } else if (n > 16 && lo >= 0 && within_counting_range((size_t) hi, (size_t) n)) {
        // Indices within a few times the count: the place of each index's
        // first entry kept in an array rather than hashed (same order and
        // sums).
        std::vector<int> pos((size_t) hi + 1, -1);
        for (int k = 0; k < n; ++k) {
            int &at = pos[(size_t) ind[k]];
            if (at >= 0) {
                val[at] += val[k];
            } else {
                at = w;
                ind[w] = ind[k];
                val[w] = val[k];
                ++w;
            }
        }
    } else if (n <= 16) {
        // Indices 3, 1, 3 with values 2, 4, 5 become 3, 1 with values 7, 4. The scan covers at
        // most 16 kept entries, which bounds its cost.
        for (int k = 0; k < n; ++k) {
            int j = 0;
            while (j < w && ind[j] != ind[k]) ++j;
            if (j < w) {
                val[j] += val[k];
            } else {
                ind[w] = ind[k];
                val[w] = val[k];
                ++w;
            }
        }
    } else {
        // Left for long vectors whose indices are negative or spread too widely for the array
        // above. It maps each index to the place of its first entry, whose value collects the
        // later ones.
        std::unordered_map<int, int> pos;
        for (int k = 0; k < n; ++k) {
            auto it = pos.find(ind[k]);
            if (it != pos.end()) {
                val[it->second] += val[k];
            } else {
                pos.emplace(ind[k], w);
                ind[w] = ind[k];
                val[w] = val[k];
                ++w;
            }
        }
    }
    // Zeros go only after the merge, because sums can cancel: 2 and -2 for the same index leave
    // nothing behind. Entries given as zero are dropped too, and the rest keep their order.
    int z = 0;
    for (int k = 0; k < w; ++k)
        if (val[k] != 0.0) {
            ind[z] = ind[k];
            val[z] = val[k];
            ++z;
        }
    *numnzP = z;
    return 0;
}

static int clean3(int *numnzP, int *ind1, int *ind2, double *val, bool nancheck) {
    if (!numnzP) return ZTR_ERROR_NULL_ARGUMENT;
    int n = *numnzP;
    if (n <= 0) {
        if (n < 0) *numnzP = 0;
        return 0;
    }
    if (!ind1 || !ind2 || !val) return ZTR_ERROR_NULL_ARGUMENT;
    if (nancheck)
        for (int k = 0; k < n; ++k)
            if (std::isnan(val[k])) return ZTR_ERROR_INVALID_ARGUMENT;
    // Merges pairs regardless of their order, as x*y and y*x are the same product: (2, 5) with 1.5
    // and (5, 2) with 2.5 become (2, 5) with 4.
    std::unordered_map<unsigned long long, int> pos;
    int w = 0;
    for (int k = 0; k < n; ++k) {
        int a = ind1[k], b = ind2[k];
        // Swaps local copies for the key alone. The kept entry stays in the orientation in which
        // its pair first appeared.
        if (a > b) std::swap(a, b);
        // Packs both indices into one 64-bit key, 32 bits each. The casts to unsigned matter: a
        // negative int widened directly would fill the upper half with ones and make different
        // pairs collide.
        unsigned long long key = ((unsigned long long) (unsigned) a << 32) | (unsigned) b;
        auto it = pos.find(key);
        if (it != pos.end()) {
            val[it->second] += val[k];
        } else {
            pos.emplace(key, w);
            ind1[w] = ind1[k];
            ind2[w] = ind2[k];
            val[w] = val[k];
            ++w;
        }
    }
    // The same second pass as in clean2: only after all sums are complete is it known which pairs
    // cancelled to zero.
    int z = 0;
    for (int k = 0; k < w; ++k)
        if (val[k] != 0.0) {
            ind1[z] = ind1[k];
            ind2[z] = ind2[k];
            val[z] = val[k];
            ++z;
        }
    *numnzP = z;
    return 0;
}

// Without the NaN test a NaN takes part in the sums and stays in the result, since it compares
// unequal to zero. The forms that pass true refuse the whole vector instead.
ZTR_API int ZTRclean2(int *numnzP, int *ind, double *val) { return clean2(numnzP, ind, val, false); }
ZTR_API int ZTRclean3(int *numnzP, int *ind1, int *ind2, double *val) { return clean3(numnzP, ind1, ind2, val, false); }
ZTR_API int ZTRclean2nan(int *numnzP, int *ind, double *val) { return clean2(numnzP, ind, val, true); }
ZTR_API int ZTRclean3nan(int *numnzP, int *ind1, int *ind2, double *val) {
    return clean3(numnzP, ind1, ind2, val, true);
}

ZTR_API int ZTRclean2checknan(int *numnzP, int *ind, double *val) { return clean2(numnzP, ind, val, true); }
ZTR_API int ZTRclean3checknan(int *numnzP, int *ind1, int *ind2, double *val) {
    return clean3(numnzP, ind1, ind2, val, true);
}

}  // extern "C"
