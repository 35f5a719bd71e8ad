// The attribute catalogue: one table of every attribute the library knows,
// with its value type, element kind, settable flag and accessors, and the
// C entry points that read and write attributes by name.
//
// Reads show the model as of the last update (and the result of the last
// solve); writes are queued and take effect at the next update, in the
// index space of the last update followed by pending additions.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "store/store.hpp"
#include "engines/dispatch.hpp"
#include "solve/solve_state.hpp"

using namespace ztr;

namespace {

// One value as the accessors pass it.
struct Val {
    // One field per attribute type: c for char, i for int, d for double and s for string. An
    // accessor fills or reads just the field that matches its catalogue entry's type; the others
    // keep these defaults.
    char c = 0;
    int i = 0;
    double d = 0.0;
    // Borrowed text. A getter points it at a string the model owns or at a constant, so it lasts
    // only while that string stays unchanged. Setters copy it into a std::string before they queue
    // a change, because the caller's buffer may be gone by the next update.
    const char *s = nullptr;
};

// elem is -1 for model attributes. A setter with apply=false only checks
// the value (so a list write can refuse before changing anything).
using Getter = int (*)(ZTRmodel *, int elem, Val &);
using Setter = int (*)(ZTRmodel *, int elem, const Val &, bool apply);

// One row of the catalogue. lookup() compares type and kind with what the caller asked for before
// get or set runs. An accessor may therefore rely on the matching Val field being the one in use,
// and on elem being an index for element kinds and -1 for model attributes.
struct AttrDef {
    const char *name;
    int type;
    int kind;
    Getter get;
    Setter set;  // NULL: read-only
};

// ---- helpers -------------------------------------------------------------

int not_available(ZTRmodel *m, const char *what) {
    // The plain refusal, for cases where no more exact reason is known. It hands back the error
    // code so that a getter can return it directly.
    return set_error(m, ZTR_ERROR_DATA_NOT_AVAILABLE, "Unable to retrieve attribute '%s'", what);
}

// The last solve's result, or null when has_result() says there is none. The pointer aims into the
// model's solve state, so callers read from it at once and do not own it. A result need not
// contain a solution; use solution() where a point is required.
const EngineResult *result(ZTRmodel *m) {
    if (!has_result(m)) return nullptr;
    return &solve_state(m).res;
}

// Declared ahead because not_produced() calls it, while its definition needs status_name() further
// down.
int no_solution(ZTRmodel *m, const char *what);

// Whether the model has integer elements (IsMIP).
bool is_mip(const ModelData &d) {
    // SOS and general constraints make the model a MIP even when all its variables are continuous:
    // types "CCC" with one SOS give true. Any type other than 'C' counts, including 'S', so a
    // model whose only special variable has type 'S' is a MIP while NumIntVars is 0.
    bool mip = d.sos.size() > 0 || d.gencons.size() > 0;
    for (char t : d.vars.vtype) mip = mip || t != 'C';
    return mip;
}

// A dual value or basis status the last solve did not produce; says why
// (`what`: "dual values" or "basis") after a solve: no solution, integer
// elements, or the nonlinear engine.
int not_produced(ZTRmodel *m, const char *name, const char *what) {
    // Reasons are tried from the most basic on, and the first that holds gives the message: no
    // result, no solution, integer elements, then the nonlinear engine. The order matters, since a
    // MIP that found no point should report the missing point and not its integer elements. The
    // last return covers a continuous model whose solve simply gave no such values.
    const EngineResult *r = result(m);
    if (!r) return not_available(m, name);
    if (!r->has_solution) return no_solution(m, name);
    if (is_mip(m->data))
        return set_error(m, ZTR_ERROR_DATA_NOT_AVAILABLE,
                         "Unable to retrieve attribute '%s': the model has integer elements (a MIP), whose solution "
                         "gives no %s",
                         name, what);
    if (r->by_nl_engine)
        return set_error(m, ZTR_ERROR_DATA_NOT_AVAILABLE,
                         "Unable to retrieve attribute '%s': the model was solved by the nonlinear engine (SCIP), "
                         "which gives no %s",
                         name, what);
    return not_available(m, name);
}

// Narrows result() to solves that ended with a point. A solve that stopped without one still has a
// result, with a status and a run time, but yields null here.
const EngineResult *solution(ZTRmodel *m) {
    const EngineResult *r = result(m);
    return r && r->has_solution ? r : nullptr;
}

// Turns a status code into its name for error messages; a code outside the list becomes "unknown".
const char *status_name(int status) {
    switch (status) {
// The status list is expanded with this macro into one case per status, and #name makes the text
// from the identifier. A status added to the list is therefore named here without further change.
#define ZTR_STATUS_NAME(name, value) \
    case value: return #name;
        ZTR_STATUS_LIST(ZTR_STATUS_NAME)
#undef ZTR_STATUS_NAME
        default: return "unknown";
    }
}

// A value of the solution that the model does not have: says why.
int no_solution(ZTRmodel *m, const char *what) {
    // Tells a model that was never solved, or was changed since, from one whose last solve ended
    // without a point; the second message names the status.
    const EngineResult *r = result(m);
    if (!r)
        return set_error(m, ZTR_ERROR_DATA_NOT_AVAILABLE,
                         "Unable to retrieve attribute '%s': no solution available (the model has not been solved "
                         "since it was made or last changed)",
                         what);
    // A fallback: callers come here after finding no solution, so has_solution is normally false
    // at this point.
    if (r->has_solution) return not_available(m, what);
    return set_error(m, ZTR_ERROR_DATA_NOT_AVAILABLE,
                     "Unable to retrieve attribute '%s': no solution available (the last solve ended with status %s "
                     "without one)",
                     what, status_name(r->status));
}

// The number of elements as of the last update, which is the index space for reads. A model
// attribute's kind gives 0, so no element index could pass against it.
int committed(ZTRmodel *m, int kind) {
    const ModelData &d = m->data;
    switch (kind) {
        case ZTR_KIND_VAR: return (int) d.vars.size();
        case ZTR_KIND_CONSTR: return (int) d.constrs.size();
        case ZTR_KIND_SOS: return (int) d.sos.size();
        case ZTR_KIND_QCONSTR: return (int) d.qconstrs.size();
        case ZTR_KIND_GENCONSTR: return (int) d.gencons.size();
        case ZTR_KIND_NLCONSTR: return (int) d.nlcons.size();
        default: return 0;
    }
}

// Committed elements plus pending additions, which is the index space for writes. With 3 quadratic
// constraints committed and 2 pending the result is 5: indices 0 to 4 can be written while only 0
// to 2 can be read.
int combined(ZTRmodel *m, int kind) {
    const Pending &p = m->pending;
    switch (kind) {
        case ZTR_KIND_VAR: return combined_vars(m);
        case ZTR_KIND_CONSTR: return combined_constrs(m);
        case ZTR_KIND_SOS: return committed(m, kind) + (int) p.sos.size();
        case ZTR_KIND_QCONSTR: return committed(m, kind) + (int) p.qconstrs.size();
        case ZTR_KIND_GENCONSTR: return committed(m, kind) + (int) p.gencons.size();
        case ZTR_KIND_NLCONSTR: return committed(m, kind) + (int) p.nlcons.size();
        default: return 0;
    }
}

// Gives the part that all element stores share, the names and the extra columns, so that one set
// of helpers serves every kind. The result is null for a kind that has no elements; the helpers
// below are called with element kinds only and use the pointer untested.
ElemCommon *elem_common(ModelData &d, int kind) {
    switch (kind) {
        case ZTR_KIND_VAR: return &d.vars;
        case ZTR_KIND_CONSTR: return &d.constrs;
        case ZTR_KIND_SOS: return &d.sos;
        case ZTR_KIND_QCONSTR: return &d.qconstrs;
        case ZTR_KIND_GENCONSTR: return &d.gencons;
        case ZTR_KIND_NLCONSTR: return &d.nlcons;
        default: return nullptr;
    }
}

// Counts like committed(), but on the data itself. Queued changes call it while they are being
// applied, so they see the size at that moment and not the size when the write was made.
size_t elem_size(const ModelData &d, int kind) {
    switch (kind) {
        case ZTR_KIND_VAR: return d.vars.size();
        case ZTR_KIND_CONSTR: return d.constrs.size();
        case ZTR_KIND_SOS: return d.sos.size();
        case ZTR_KIND_QCONSTR: return d.qconstrs.size();
        case ZTR_KIND_GENCONSTR: return d.gencons.size();
        case ZTR_KIND_NLCONSTR: return d.nlcons.size();
        default: return 0;
    }
}

// Stored per-element values beyond the built-in arrays.
double extra_num(ZTRmodel *m, int kind, const char *lname, double dflt, int elem) {
    ElemCommon *c = elem_common(m->data, kind);
    auto it = c->extra.find(lname);
    // A column exists only once some element was written, and it may be shorter than the element
    // count if elements were added later. Both cases read as the default: with 3 stored values,
    // element 4 gives dflt. Values of all types are stored as doubles.
    if (it == c->extra.end() || elem >= (int) it->second.num.size()) return dflt;
    return it->second.num[elem];
}

// Queues one value of an extra column. The queued function holds lname as a pointer, so the text
// must outlive the update; the callers pass constants or literals. A name built at run time needs
// its own copy, as in set_scenario().
void set_extra_num(ZTRmodel *m, int kind, const char *lname, int type, double dflt, int elem, double v) {
    // Keyed by the column's name text: one text per column name and kind.
    queue_keyed_change(m, ChangeKey{lname, kind, elem}, CHANGE_OTHER, [=](ZTRmodel *mm) {
        ElemCommon *c = elem_common(mm->data, kind);
        size_t n = elem_size(mm->data, kind);
        // Checked again on applying, because the index was accepted against the sizes at the time
        // of the write.
        if (elem < 0 || (size_t) elem >= n) return;
        ExtraCol &col = c->extra_col(lname, type, dflt, "", n);
        // An existing column may date from a time with fewer elements. If it holds 3 values and
        // there are now 5 elements, entries 3 and 4 are filled with the default before elem is
        // stored.
        if (col.num.size() < n) col.num.resize(n, dflt);
        col.num[elem] = v;
    });
}

// Returns a reference, so that getters can hand out c_str() after this call has ended. An element
// without a stored name yields the static empty string, never a temporary. The name array may be
// shorter than the element count.
const std::string &elem_name(ZTRmodel *m, int kind, int elem) {
    static const std::string empty;
    ElemCommon *c = elem_common(m->data, kind);
    if (elem < 0 || elem >= (int) c->name.size()) return empty;
    return c->name[elem];
}

// Refuses a null name and one longer than ZTR_MAX_NAMELEN; a name of exactly that length passes,
// and so does an empty one. The length is counted in bytes by strlen.
int check_name(ZTRmodel *m, const char *s) {
    if (!s) return set_error(m, ZTR_ERROR_NULL_ARGUMENT, "Name is NULL");
    if (std::strlen(s) > ZTR_MAX_NAMELEN)
        return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "Name too long (maximum name length is %d characters)",
                         ZTR_MAX_NAMELEN);
    return 0;
}

void set_elem_name(ZTRmodel *m, int kind, int elem, const char *s) {
    // Copied now, since the queued function runs at the next update, when the caller's buffer may
    // no longer exist.
    std::string v(s);
    queue_keyed_change(m, ChangeKey{change_field::name, kind, elem}, CHANGE_OTHER, [=](ZTRmodel *mm) {
        ElemCommon *c = elem_common(mm->data, kind);
        size_t n = elem_size(mm->data, kind);
        if (elem < 0 || (size_t) elem >= n) return;
        // The name array can lag behind the element count; the gap is filled with empty names,
        // which read the same as missing ones.
        if (c->name.size() < n) c->name.resize(n);
        c->name[elem] = v;
        // Clears the flag so that nothing that depends on it goes on using the old name.
        mm->names_valid = false;
    });
}

// Refuses NaN and nothing else. Infinite values pass, which bounds need; check_cost() and
// check_objective_constant() add the stricter rule for objective data.
int check_number(ZTRmodel *m, double v) {
    if (std::isnan(v)) return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "Invalid value: NaN");
    return 0;
}

// The objective constant: a number, and finite (see bad_objective_constant).
int check_objective_constant(ZTRmodel *m, double v) {
    if (int rc = check_number(m, v)) return rc;
    // A null return means the constant is acceptable; otherwise the text describes the value and
    // goes into the message.
    if (const char *bad = bad_objective_constant(v))
        return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "Invalid objective constant %s", bad);
    return 0;
}

// A cost of variable `e`: a number, and finite, since no engine takes an
// infinite one (refused when set, as when the variable is added). The
// package hands an infinite value over as ZTR_INFINITY.
int check_cost(ZTRmodel *m, double v, int e) {
    // NaN is tested first because the comparison with ZTR_INFINITY below is false for it and would
    // let it through. The absolute value catches both signs, and a true floating-point infinity as
    // well as ZTR_INFINITY.
    if (int rc = check_number(m, v)) return rc;
    if (std::fabs(v) >= ZTR_INFINITY)
        return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "Invalid objective coefficient %s for variable %d",
                         v > 0 ? "inf" : "-inf", e);
    return 0;
}

// ---- model statistics ----------------------------------------------------

struct Range {
    // Running smallest and largest absolute value. lo and hi mean nothing until any becomes true.
    double lo = 0.0, hi = 0.0;
    bool any = false;
    void add(double v) {
        v = std::fabs(v);
        // Zeros, infinite values and NaN are left out, so they cannot distort the range. Adding 0,
        // -3, 5 and ZTR_INFINITY leaves lo at 3 and hi at 5.
        if (v == 0.0 || v >= ZTR_INFINITY || std::isnan(v)) return;
        if (!any) {
            // The first counted value sets both ends; starting from the initial 0.0 would pin lo
            // at zero.
            lo = hi = v;
            any = true;
        } else {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
};

// Selects the data that model_range() scans. The values serve as template arguments of
// get_range(), which gives each catalogue entry its own function.
enum RangeWhat { R_COEFF, R_BOUND, R_OBJ, R_RHS, R_QCCOEFF, R_QCLCOEFF, R_QCRHS, R_QOBJ };

// Scans the committed data afresh on each read and caches nothing, so the cost grows with the size
// of the model, and the Max and Min attributes of a pair each make their own pass. An empty range
// comes back when no value counted.
Range model_range(ZTRmodel *m, int what) {
    const ModelData &d = m->data;
    Range r;
    switch (what) {
        case R_COEFF:
            for (size_t i = 0; i < d.constrs.row.size(); i++) {
                VecView row = d.constrs.row.row(i);
                for (size_t k = 0; k < row.n; k++) r.add(row.val[k]);
            }
            break;
        case R_BOUND:
            for (size_t j = 0; j < d.vars.size(); j++) {
                // Lower and upper bounds share one range. Bounds 0 and 10 on one variable with -2
                // and ZTR_INFINITY on another give lo 2 and hi 10.
                r.add(d.vars.lb[j]);
                r.add(d.vars.ub[j]);
            }
            break;
        case R_OBJ:
            for (double v : d.vars.obj) r.add(v);
            break;
        case R_RHS:
            for (double v : d.constrs.rhs) r.add(v);
            break;
        case R_QCCOEFF:
            for (auto &q : d.qconstrs.quad)
                for (double v : q.val) r.add(v);
            break;
        case R_QCLCOEFF:
            for (auto &l : d.qconstrs.lin)
                for (double v : l.val) r.add(v);
            break;
        case R_QCRHS:
            for (double v : d.qconstrs.rhs) r.add(v);
            break;
        case R_QOBJ:
            for (double v : d.qobj.val) r.add(v);
            break;
    }
    return r;
}

// The highest defined objective number plus one, and at least 1 because the primary objective
// always exists. Gaps count: if only record 2 is defined, the result is 3 and objective 1 is a
// valid number without a record.
int num_objectives(ZTRmodel *m) {
    int n = 1;
    const auto &o = m->data.objn;
    for (size_t k = 0; k < o.size(); k++)
        if (o[k].defined) n = std::max(n, (int) k + 1);
    return n;
}

// Fetches the objective that the ObjNumber parameter selects, for all the ObjN attributes. It is
// checked against the objectives of the last update, for writes as well as reads, so a pending
// objective cannot be addressed before the update. k is set even when the call fails; callers must
// return on a nonzero code.
int obj_number(ZTRmodel *m, const char *attr, int &k) {
    k = int_param(m->env, P_ObjNumber);
    if (k < 0 || k >= num_objectives(m))
        return set_error(m, ZTR_ERROR_INDEX_OUT_OF_RANGE,
                         "Unable to retrieve attribute '%s': ObjNumber %d is out of range", attr, k);
    return 0;
}

// The record of objective k, or null when it was never defined. For objective 0 null means that
// its data is still in the ordinary cost array and objcon; for a gap between defined objectives it
// means defaults. Each caller handles the null itself.
const ObjN *objn(ZTRmodel *m, int k) {
    const auto &o = m->data.objn;
    return k >= 0 && k < (int) o.size() && o[k].defined ? &o[k] : nullptr;
}

// Coefficient of variable j in objective k (objective 0 is the primary one).
double objn_coef(ZTRmodel *m, int k, int j) {
    const ObjN *o = objn(m, k);
    // Without a record of its own, the primary objective is the ordinary cost array.
    if (k == 0 && !o) return m->data.vars.obj[j];
    if (!o) return 0.0;
    // A variable may occur in several terms, so they are added up: terms (3, 2.0) and (3, 1.5)
    // give 3.5 for variable 3. The ObjN setter relies on this sum when it zeroes old terms and
    // appends a new one. Each call scans the whole term list.
    double v = 0.0;
    for (size_t t = 0; t < o->terms.ind.size(); t++)
        if (o->terms.ind[t] == j) v += o->terms.val[t];
    return v;
}

// Queues a change of objective k's settings, creating its record.
void change_objn(ZTRmodel *m, int k, std::function<void(ObjN &)> f) {
    // f is copied into the queue and runs at the next update, so it must capture its data by value
    // and not by reference.
    queue_change(m, [=](ZTRmodel *mm) {
        auto &o = mm->data.objn;
        // Growing the list may create undefined records below k; objn() treats those as absent.
        // The reference to o[k] is taken only after the resize, which can move the records.
        if ((int) o.size() <= k) o.resize(k + 1);
        if (!o[k].defined) {
            o[k].defined = true;
        }
        f(o[k]);
    });
}

// Hashes the model data byte by byte into 64 bits. Each byte is mixed in before the
// multiplication, so the result depends on order: changing the sequence of the calls below, or the
// width of a stored type, changes the fingerprint of the same model. Names are not mixed in, so
// renaming leaves it unchanged.
std::uint32_t fingerprint(ZTRmodel *m) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&](const void *p, size_t n) {
        const unsigned char *b = static_cast<const unsigned char *>(p);
        for (size_t i = 0; i < n; i++) {
            h ^= b[i];
            h *= 1099511628211ull;
        }
    };
    const ModelData &d = m->data;
    mix(&d.objsense, sizeof d.objsense);
    mix(&d.objcon, sizeof d.objcon);
    // Works on the raw bytes of any contiguous array, so values count by their bit pattern: 0.0
    // and -0.0 hash differently though they compare equal.
    auto vec = [&](const auto &v) {
        if (!v.empty()) mix(v.data(), v.size() * sizeof(v[0]));
    };
    vec(d.vars.obj);
    vec(d.vars.lb);
    vec(d.vars.ub);
    vec(d.vars.vtype);
    for (size_t i = 0; i < d.constrs.row.size(); i++) {
        VecView r = d.constrs.row.row(i);
        // Entries are hashed in their stored order, so two rows with the same coefficients in a
        // different order give different results.
        if (r.n) {
            mix(r.ind, r.n * sizeof(int));
            mix(r.val, r.n * sizeof(double));
        }
    }
    vec(d.constrs.sense);
    vec(d.constrs.rhs);
    vec(d.qobj.row);
    vec(d.qobj.col);
    vec(d.qobj.val);
    for (size_t i = 0; i < d.qconstrs.size(); i++) {
        vec(d.qconstrs.lin[i].ind);
        vec(d.qconstrs.lin[i].val);
        vec(d.qconstrs.quad[i].row);
        vec(d.qconstrs.quad[i].col);
        vec(d.qconstrs.quad[i].val);
    }
    vec(d.qconstrs.sense);
    vec(d.qconstrs.rhs);
    for (size_t i = 0; i < d.sos.size(); i++) {
        vec(d.sos.members[i].ind);
        vec(d.sos.members[i].val);
    }
    vec(d.sos.type);
    // Folds the upper half into the lower, so that all 64 bits influence the 32 that are returned.
    return (std::uint32_t) (h ^ (h >> 32));
}

// ---- accessors -------------------------------------------------------------

// Setters are written in place in the catalogue; getters are the named
// functions below (shared ones as templates over what tells them apart).
#define SET(body)                                             \
    [](ZTRmodel *m, int e, const Val &v, bool apply) -> int { \
        (void) m;                                             \
        (void) e;                                             \
        (void) v;                                             \
        (void) apply;                                         \
        body;                                                 \
        return 0;                                             \
    }

// A name as a template argument, for the getters that several entries
// share and that name their attribute or the model's store.
template <std::size_t N>
struct Name {
    // Public, because a class type can be a template argument only if its members are public. The
    // characters themselves are part of the argument, so equal texts name the same instantiation.
    char text[N];
    // Not explicit, so a string literal converts by itself in a template argument list. N counts
    // the terminating zero, which is copied too, so text can be passed on as a C string.
    constexpr Name(const char (&s)[N]) { std::copy_n(s, N, text); }
};

// Largest (Hi) or smallest absolute value of one kind of model data.
template <int What, bool Hi>
int get_range(ZTRmodel *m, int, Val &v) {
    // A model without any counted value reports 0.0 instead of an error, for instance a
    // MaxQObjCoeff read on a purely linear model.
    Range r = model_range(m, What);
    v.d = r.any ? (Hi ? r.hi : r.lo) : 0.0;
    return 0;
}

// Expands to two catalogue entries and builds their names by joining literals: RANGE("RHS", R_RHS)
// gives MaxRHS and MinRHS. The odd braces close the first entry and open the second; the catalogue
// supplies the comma after the last.
#define RANGE(name, what)                                                            \
    {"Max" name, ZTR_TYPE_DOUBLE, ZTR_KIND_MODEL, get_range<what, true>, nullptr}, { \
        "Min" name, ZTR_TYPE_DOUBLE, ZTR_KIND_MODEL, get_range<what, false>, nullptr \
    }

// A result value of the last solve, refused when there is none.
template <Name Attr, double EngineResult::*Field>
int get_result_dbl(ZTRmodel *m, int, Val &v) {
    // Needs a result but not a solution, so these values can be read after a solve that found no
    // point. The field is a pointer to member fixed at compile time, because a catalogue entry
    // holds a plain function pointer with no room for extra data.
    const EngineResult *r = result(m);
    if (!r) return not_available(m, Attr.text);
    v.d = r->*Field;
    return 0;
}

// The name goes in twice, once as the entry's text and once as the template argument used in the
// refusal, so the two cannot differ.
#define RESULT_DBL(name, field) \
    {name, ZTR_TYPE_DOUBLE, ZTR_KIND_MODEL, get_result_dbl<name, &EngineResult::field>, nullptr}

// Per-element extra attribute stored by the model under `Key`.
template <Name Key, int Type, int Kind, double Dflt>
int get_extra(ZTRmodel *m, int e, Val &v) {
    // The column holds doubles whatever the attribute's type, and the value is cast back into the
    // Val field of that type. A 32-bit int survives the trip through double exactly.
    double x = extra_num(m, Kind, Key.text, Dflt, e);
    if constexpr (Type == ZTR_TYPE_DOUBLE) v.d = x;
    else if constexpr (Type == ZTR_TYPE_CHAR) v.c = (char) x;
    else v.i = (int) x;
    return 0;
}

// Defines a readable and settable attribute stored in an extra column. Getter and setter take key,
// type, kind and default from the same macro arguments, which keeps them consistent. The NaN check
// applies to double attributes only, and it runs in both passes, before the change is queued. An
// element that was never written reads as dflt: Start gives ZTR_UNDEFINED, for example.
#define EXTRA(name, lname, type, kind, dflt)                                  \
    {                                                                         \
        name, type, kind, get_extra<lname, type, kind, double(dflt)>,         \
            SET(double x = type == ZTR_TYPE_DOUBLE ? v.d                      \
                           : type == ZTR_TYPE_CHAR ? (double) v.c             \
                                                   : (double) v.i;            \
                if (type == ZTR_TYPE_DOUBLE) {                                \
                    int rc = check_number(m, x);                              \
                    if (rc) return rc;                                        \
                } if (apply) set_extra_num(m, kind, lname, type, dflt, e, x)) \
    }

// Common reader of the IIS attributes, which depend on iis_valid and not on an ordinary solve
// result. An element beyond the end of the stored vector reads 0 instead of failing.
int iis_get(ZTRmodel *m, const std::vector<int> SolveState::*field, const char *name, int e, Val &v) {
    SolveState &s = solve_state(m);
    if (!s.iis_valid) return not_available(m, name);
    const std::vector<int> &f = s.*field;
    v.i = e < (int) f.size() ? f[e] : 0;
    return 0;
}

// Binds the attribute name and the vector at compile time, so that the shared reader fits the
// plain Getter pointer.
template <Name Attr, std::vector<int> SolveState::*Field>
int get_iis(ZTRmodel *m, int e, Val &v) {
    return iis_get(m, Field, Attr.text, e, v);
}

#define IIS(name, kind, field) {name, ZTR_TYPE_INT, kind, get_iis<name, &SolveState::field>, nullptr}

// Sensitivity ranges of an optimal LP, worked out on first use.
int sa_get(ZTRmodel *m, const char *name, std::vector<double> EngineResult::*field, int e, Val &v) {
    // The steps build on each other: a result must exist, its row activities are measured, and the
    // ranging is computed from the duals before any sa_ vector is read. If a step is not possible,
    // the attribute is refused as unavailable.
    if (!has_result(m)) return not_available(m, name);
    measure_result(m);  // the activities of the basic rows
    // Not const, unlike in the other getters, because engine_ranging() takes the result to work
    // on.
    EngineResult &r = solve_state(m).res;
    if (!r.has_duals || !engine_ranging(r, (int) m->data.vars.size(), (int) m->data.constrs.size()))
        return not_available(m, name);
    const std::vector<double> &f = r.*field;
    if (e < 0 || e >= (int) f.size()) return not_available(m, name);
    v.d = f[e];
    // A row that is not tight keeps the basis for every right-hand side
    // on its slack side of the activity.
    bool rhs = field == &EngineResult::sa_rhs_lo || field == &EngineResult::sa_rhs_up;
    // Replaces the computed range of a basic row. A '<' row with activity 7 and right-hand side 10
    // keeps its basis from 7 up to ZTR_INFINITY; a '>' row with activity 5 and right-hand side 2
    // keeps it from -ZTR_INFINITY up to 5. An '=' row keeps the engine's values.
    if (rhs && e < (int) r.cbasis.size() && r.cbasis[e] == ZTR_BASIC && e < (int) r.rowact.size()) {
        char sn = m->data.constrs.sense[e];
        bool lo = field == &EngineResult::sa_rhs_lo;
        if (sn == '<') v.d = lo ? r.rowact[e] : ZTR_INFINITY;
        else if (sn == '>') v.d = lo ? -ZTR_INFINITY : r.rowact[e];
    }
    return 0;
}

// Binds name and vector for sa_get(), in the same way as get_iis() does for its reader.
template <Name Attr, std::vector<double> EngineResult::*Field>
int get_sa(ZTRmodel *m, int e, Val &v) {
    return sa_get(m, Attr.text, Field, e, v);
}

#define SA(name, kind, field) {name, ZTR_TYPE_DOUBLE, kind, get_sa<name, &EngineResult::field>, nullptr}

// The getters of the catalogue's single entries, in catalogue order.

int get_num_vars(ZTRmodel *m, int, Val &v) {
    // This and the counts that follow read the committed data, so elements added since the last
    // update are not included.
    v.i = (int) m->data.vars.size();
    return 0;
}

int get_num_constrs(ZTRmodel *m, int, Val &v) {
    v.i = (int) m->data.constrs.size();
    return 0;
}

int get_num_sos(ZTRmodel *m, int, Val &v) {
    v.i = (int) m->data.sos.size();
    return 0;
}

int get_num_q_constrs(ZTRmodel *m, int, Val &v) {
    v.i = (int) m->data.qconstrs.size();
    return 0;
}

int get_num_gen_constrs(ZTRmodel *m, int, Val &v) {
    v.i = (int) m->data.gencons.size();
    return 0;
}

int get_num_nl_constrs(ZTRmodel *m, int, Val &v) {
    v.i = (int) m->data.nlcons.size();
    return 0;
}

int get_num_nzs(ZTRmodel *m, int, Val &v) {
    size_t n = m->data.numnz();
    // The count is kept as size_t and refused when it does not fit an int, instead of wrapping to
    // a wrong number. DNumNZs has no such limit because it returns a double.
    if (n > (size_t) std::numeric_limits<int>::max())
        return set_error(m, ZTR_ERROR_EXCEED_2B_NONZEROS, "Number of nonzeros exceeds 2 billion; use DNumNZs");
    v.i = (int) n;
    return 0;
}

int get_dnum_nzs(ZTRmodel *m, int, Val &v) {
    v.d = (double) m->data.numnz();
    return 0;
}

int get_num_qnzs(ZTRmodel *m, int, Val &v) {
    // Counts the stored quadratic terms of the objective, one for each triple of row, column and
    // value.
    v.i = (int) m->data.qobj.size();
    return 0;
}

int get_num_qcnzs(ZTRmodel *m, int, Val &v) {
    size_t n = 0;
    // Adds up the quadratic terms of all the quadratic constraints; their linear parts are not
    // counted.
    for (auto &q : m->data.qconstrs.quad) n += q.size();
    v.i = (int) n;
    return 0;
}

int get_num_int_vars(ZTRmodel *m, int, Val &v) {
    int n = 0;
    // Each match adds 1. Types "CIBNS" give 3: 'B' and 'N' count along with 'I', while 'S' does
    // not. A binary variable therefore appears both here and in NumBinVars.
    for (char t : m->data.vars.vtype) n += (t == 'I' || t == 'B' || t == 'N');
    v.i = n;
    return 0;
}

int get_num_bin_vars(ZTRmodel *m, int, Val &v) {
    int n = 0;
    for (char t : m->data.vars.vtype) n += (t == 'B');
    v.i = n;
    return 0;
}

int get_num_pwl_obj_vars(ZTRmodel *m, int, Val &v) {
    int n = 0;
    // A variable counts when its piecewise-linear entry has at least one breakpoint; an entry with
    // an empty x list means it has none.
    for (auto &p : m->data.pwl) n += !p.x.empty();
    v.i = n;
    return 0;
}

int get_num_obj(ZTRmodel *m, int, Val &v) {
    v.i = num_objectives(m);
    return 0;
}

int get_model_name(ZTRmodel *m, int, Val &v) {
    v.s = m->data.name.c_str();
    return 0;
}

int get_model_sense(ZTRmodel *m, int, Val &v) {
    v.i = m->data.objsense;
    return 0;
}

int get_obj_con(ZTRmodel *m, int, Val &v) {
    v.d = m->data.objcon;
    return 0;
}

int get_is_mip(ZTRmodel *m, int, Val &v) {
    v.i = is_mip(m->data);
    return 0;
}

int get_is_qp(ZTRmodel *m, int, Val &v) {
    v.i = m->data.qobj.size() > 0;
    return 0;
}

int get_is_qcp(ZTRmodel *m, int, Val &v) {
    v.i = m->data.qconstrs.size() > 0;
    return 0;
}

int get_is_nlp(ZTRmodel *m, int, Val &v) {
    // Nonlinear terms in the objective are enough, even without a nonlinear constraint.
    v.i = m->data.nlcons.size() > 0 || m->data.nlobj.size() > 0;
    return 0;
}

int get_is_multi_obj(ZTRmodel *m, int, Val &v) {
    v.i = num_objectives(m) > 1;
    return 0;
}

int get_fingerprint(ZTRmodel *m, int, Val &v) {
    // The unsigned 32-bit hash is passed as an int, so about half of all fingerprints show up
    // negative.
    v.i = (int) fingerprint(m);
    return 0;
}

int get_status(ZTRmodel *m, int, Val &v) {
    const EngineResult *r = result(m);
    // Never refused: a model without a result reports ZTR_STATUS_LOADED, so callers can ask for
    // the status at any time.
    v.i = r ? r->status : ZTR_STATUS_LOADED;
    return 0;
}

int get_obj_val(ZTRmodel *m, int, Val &v) {
    const EngineResult *r = solution(m);
    // no_solution() gives the reason, so a model not yet solved and a solve that ended without a
    // point produce different messages.
    if (!r) return no_solution(m, "ObjVal");
    v.d = r->objval;
    return 0;
}

int get_obj_bound(ZTRmodel *m, int, Val &v) {
    const EngineResult *r = result(m);
    // A MIP has a bound as soon as there is a result, even with no solution found. For a
    // continuous model the bound is reported only with an optimal solution.
    if (!r || (!r->is_mip && (!r->has_solution || r->status != ZTR_STATUS_OPTIMAL)))
        return not_available(m, "ObjBound");
    v.d = r->objbound;
    return 0;
}

int get_obj_bound_c(ZTRmodel *m, int, Val &v) {
    const EngineResult *r = result(m);
    // The same condition and the same value as ObjBound; only the name in the refusal differs.
    if (!r || (!r->is_mip && (!r->has_solution || r->status != ZTR_STATUS_OPTIMAL)))
        return not_available(m, "ObjBoundC");
    v.d = r->objbound;
    return 0;
}

int get_mip_gap(ZTRmodel *m, int, Val &v) {
    const EngineResult *r = result(m);
    if (!r || !r->is_mip) return not_available(m, "MIPGap");
    // A MIP without a solution has nothing to compare with its bound, so the gap is infinite and
    // not an error. Continuous models are refused above.
    v.d = r->has_solution ? r->mipgap : ZTR_INFINITY;
    return 0;
}

int get_bar_iter_count(ZTRmodel *m, int, Val &v) {
    const EngineResult *r = result(m);
    if (!r) return not_available(m, "BarIterCount");
    v.i = (int) r->baritercount;
    return 0;
}

int get_sol_count(ZTRmodel *m, int, Val &v) {
    const EngineResult *r = result(m);
    // Reads 0 before any solve instead of failing, so it can be used to test whether solution
    // values may be asked for.
    v.i = r ? r->solcount : 0;
    return 0;
}

int get_max_vio(ZTRmodel *m, int, Val &v) {
    const EngineResult *r = solution(m);
    if (!r) return not_available(m, "MaxVio");
    // Must come before max_vio is read, since the measuring is done on demand. r aims at the
    // result inside the solve state, so it shows what the call stored.
    measure_result(m);
    v.d = r->max_vio;
    return 0;
}

int get_farkas_proof(ZTRmodel *m, int, Val &v) {
    const EngineResult *r = result(m);
    // Depends on has_farkas alone and not on a solution, because such a proof belongs to a model
    // that has no feasible point.
    if (!r || !r->has_farkas) return not_available(m, "FarkasProof");
    v.d = r->farkas_proof;
    return 0;
}

int get_concurrent_win_method(ZTRmodel *m, int, Val &v) {
    const EngineResult *r = result(m);
    // The result only decides whether the attribute is available; the value is -1 after any solve.
    if (!r) return not_available(m, "ConcurrentWinMethod");
    v.i = -1;
    return 0;
}

int get_iis_minimal(ZTRmodel *m, int, Val &v) {
    SolveState &s = solve_state(m);
    if (!s.iis_valid) return not_available(m, "IISMinimal");
    v.i = s.iis_minimal;
    return 0;
}

int get_tune_result_count(ZTRmodel *m, int, Val &v) {
    // m->solve is null while the model has no solve state, which reads as zero tuning results.
    v.i = m->solve ? (int) m->solve->tune_results.size() : 0;
    return 0;
}

int get_num_start(ZTRmodel *, int, Val &v) {
    v.i = 1;
    return 0;
}

// ---- scenarios ---------------------------------------------------------------

constexpr char kNumScenariosField[] = "numscenarios";  // the key of its pending change
// The columns that hold scenario values, for variables and constraints together.
// set_num_scenarios() uses this list to drop values, so a new scenario attribute must be added
// here or its values would outlive their scenario.
constexpr const char *kScenarioColumns[] = {extra_key::scennlb, extra_key::scennub, extra_key::scennobj,
                                            extra_key::scennrhs};

int get_num_scenarios(ZTRmodel *m, int, Val &v) {
    v.i = m->data.num_scenarios;
    return 0;
}

// A smaller count drops the scenarios beyond it with their values.
int set_num_scenarios(ZTRmodel *m, int, const Val &v, bool apply) {
    // Tested in both passes, so a negative count is refused before anything is queued.
    if (v.i < 0) return set_error(m, ZTR_ERROR_VALUE_OUT_OF_RANGE, "NumScenarios must be 0 or more (not %d)", v.i);
    if (!apply) return 0;
    const int n = v.i;
    queue_keyed_change(m, ChangeKey{kNumScenariosField, ZTR_KIND_MODEL, 0}, CHANGE_OTHER, [n](ZTRmodel *mm) {
        ModelData &d = mm->data;
        // Going from 5 scenarios to 3 removes the columns of scenarios 3 and 4. When the count
        // grows, the loop does not run and the new scenarios have no columns, so their values read
        // as ZTR_UNDEFINED.
        for (int k = n; k < d.num_scenarios; ++k)
            for (const char *col : kScenarioColumns) {
                // Each key is erased from both stores without asking which one has it; erasing an
                // absent key does nothing.
                d.vars.extra.erase(scenario_key(col, k));
                d.constrs.extra.erase(scenario_key(col, k));
            }
        d.num_scenarios = n;
    });
    return 0;
}

// The scenario that ScenarioNumber names, refused beyond NumScenarios
// (`verb`: "retrieve" or "set").
int scenario_number(ZTRmodel *m, const char *attr, const char *verb, int &k) {
    k = int_param(m->env, P_ScenarioNumber);
    // The count of the last update. With NumScenarios at 0 even scenario 0 is refused, so a larger
    // count must be set and updated before scenario values can be read or written.
    const int n = m->data.num_scenarios;
    if (k >= n)
        return set_error(m, ZTR_ERROR_INDEX_OUT_OF_RANGE,
                         "Unable to %s attribute '%s': ScenarioNumber %d is out of range (the model has %d "
                         "scenario%s)",
                         verb, attr, k, n, n == 1 ? "" : "s");
    return 0;
}

// A scenario's value of an element (ZTR_UNDEFINED: the model's own).
template <Name Attr, Name Key, int Kind>
int get_scenario(ZTRmodel *m, int e, Val &v) {
    int k = 0;
    if (int rc = scenario_number(m, Attr.text, "retrieve", k)) return rc;
    // Each scenario has a column of its own, named from the attribute's key and the scenario
    // number. The temporary string lives until extra_num() returns, which is as long as the lookup
    // needs it.
    v.d = extra_num(m, Kind, scenario_key(Key.text, k).c_str(), ZTR_UNDEFINED, e);
    return 0;
}

// Writes a scenario's value of an element; ZTR_UNDEFINED gives the model's
// own back. Costs are finite, as the model's own are.
template <Name Attr, Name Key, int Kind, bool Cost>
int set_scenario(ZTRmodel *m, int e, const Val &v, bool apply) {
    int k = 0;
    if (int rc = scenario_number(m, Attr.text, "set", k)) return rc;
    // ZTR_UNDEFINED marks "no value of its own", so it skips the number and cost checks. Other
    // values go through one of them, depending on Cost.
    if (v.d != ZTR_UNDEFINED)
        if (int rc = Cost ? check_cost(m, v.d, e) : check_number(m, v.d)) return rc;
    if (!apply) return 0;
    // Built at run time, so the queued function captures the string itself and not a pointer. k is
    // captured too: the scenario is the one selected now, even if ScenarioNumber changes before
    // the update.
    const std::string key = scenario_key(Key.text, k);
    const double x = v.d;
    queue_change(m, [=](ZTRmodel *mm) {
        // A scenario dropped by a smaller count meanwhile takes nothing.
        if (k >= mm->data.num_scenarios) return;
        ElemCommon *c = elem_common(mm->data, Kind);
        const size_t n = elem_size(mm->data, Kind);
        if (e < 0 || (size_t) e >= n) return;
        ExtraCol &col = c->extra_col(key, ZTR_TYPE_DOUBLE, ZTR_UNDEFINED, "", n);
        // A column made when there were fewer elements is extended, and the new entries mean that
        // the scenario uses the model's own values.
        if (col.num.size() < n) col.num.resize(n, ZTR_UNDEFINED);
        col.num[(size_t) e] = x;
    });
    return 0;
}

// The last argument selects the cost check, which refuses infinite values; bounds and right-hand
// sides may be infinite.
#define SCENARIO(name, lname, kind, cost) \
    {name, ZTR_TYPE_DOUBLE, kind, get_scenario<name, lname, kind>, set_scenario<name, lname, kind, cost>}

int get_pool_obj_val(ZTRmodel *m, int, Val &v) {
    const EngineResult *r = solution(m);
    int k = int_param(m->env, P_SolutionNumber);
    // Covers both a missing solution and a SolutionNumber outside the pool, with one message for
    // the two.
    if (!r || k < 0 || k >= (int) r->pool_obj.size()) return not_available(m, "PoolObjVal");
    v.d = r->pool_obj[k];
    return 0;
}

int get_obj_n_con(ZTRmodel *m, int, Val &v) {
    int k;
    int rc = obj_number(m, "ObjNCon", k);
    if (rc) return rc;
    const ObjN *o = objn(m, k);
    // Without a record, objective 0 takes the model's ordinary constant and any other number reads
    // 0.0. The latter happens for a gap, such as objective 1 when only objective 2 was defined.
    v.d = o ? o->constant : (k == 0 ? m->data.objcon : 0.0);
    return 0;
}

int get_obj_n_priority(ZTRmodel *m, int, Val &v) {
    int k;
    int rc = obj_number(m, "ObjNPriority", k);
    if (rc) return rc;
    const ObjN *o = objn(m, k);
    // Objectives without a record read fixed defaults: priority 0 here, and below weight 1,
    // relative tolerance 0 and absolute tolerance 1e-6.
    v.i = o ? o->priority : 0;
    return 0;
}

int get_obj_n_weight(ZTRmodel *m, int, Val &v) {
    int k;
    int rc = obj_number(m, "ObjNWeight", k);
    if (rc) return rc;
    const ObjN *o = objn(m, k);
    v.d = o ? o->weight : 1.0;
    return 0;
}

int get_obj_n_rel_tol(ZTRmodel *m, int, Val &v) {
    int k;
    int rc = obj_number(m, "ObjNRelTol", k);
    if (rc) return rc;
    const ObjN *o = objn(m, k);
    v.d = o ? o->reltol : 0.0;
    return 0;
}

int get_obj_n_abs_tol(ZTRmodel *m, int, Val &v) {
    int k;
    int rc = obj_number(m, "ObjNAbsTol", k);
    if (rc) return rc;
    const ObjN *o = objn(m, k);
    v.d = o ? o->abstol : 1e-6;
    return 0;
}

int get_obj_n_name(ZTRmodel *m, int, Val &v) {
    int k;
    int rc = obj_number(m, "ObjNName", k);
    if (rc) return rc;
    const ObjN *o = objn(m, k);
    // Points either at the record's own string or at a literal, so no copy is made and the caller
    // frees nothing.
    v.s = o ? o->name.c_str() : "";
    return 0;
}

int get_obj_n_val(ZTRmodel *m, int, Val &v) {
    int k;
    int rc = obj_number(m, "ObjNVal", k);
    if (rc) return rc;
    const EngineResult *r = solution(m);
    if (!r) return no_solution(m, "ObjNVal");
    // The list of values per objective is preferred. A result that holds none can still answer for
    // objective 0, whose value is the ordinary objective value; other numbers are refused.
    if (k < (int) r->objn_val.size()) v.d = r->objn_val[k];
    else if (k == 0) v.d = r->objval;
    else return not_available(m, "ObjNVal");
    return 0;
}

int get_lb(ZTRmodel *m, int e, Val &v) {
    // No range test here or in the similar getters below: check_index() has already compared e
    // with the committed count. A new caller of a getter must do the same first.
    v.d = m->data.vars.lb[e];
    return 0;
}

int get_ub(ZTRmodel *m, int e, Val &v) {
    v.d = m->data.vars.ub[e];
    return 0;
}

int get_obj(ZTRmodel *m, int e, Val &v) {
    v.d = m->data.vars.obj[e];
    return 0;
}

int get_vtype(ZTRmodel *m, int e, Val &v) {
    v.c = m->data.vars.vtype[e];
    return 0;
}

int get_var_name(ZTRmodel *m, int e, Val &v) {
    // c_str() stays valid after the return because elem_name() gives a reference to a stored or
    // static string.
    v.s = elem_name(m, ZTR_KIND_VAR, e).c_str();
    return 0;
}

int get_x(ZTRmodel *m, int e, Val &v) {
    const EngineResult *r = solution(m);
    if (!r) return no_solution(m, "X");
    v.d = r->x[e];
    return 0;
}

int get_xn(ZTRmodel *m, int e, Val &v) {
    const EngineResult *r = solution(m);
    int k = int_param(m->env, P_SolutionNumber);
    // Tested before the pool index, so that a model without a solution gets the message that
    // explains why.
    if (!r) return no_solution(m, "Xn");
    if (k < 0 || k >= (int) r->pool_x.size()) return not_available(m, "Xn");
    // The first solution of the pool may be left empty: it is `x`.
    const std::vector<double> &x = k == 0 && r->pool_x[0].empty() ? r->x : r->pool_x[(size_t) k];
    if (e >= (int) x.size()) return not_available(m, "Xn");
    v.d = x[(size_t) e];
    return 0;
}

int get_rc(ZTRmodel *m, int e, Val &v) {
    const EngineResult *r = result(m);
    // Goes by has_duals, because a solution alone does not bring dual values; not_produced() then
    // picks the reason.
    if (!r || !r->has_duals) return not_produced(m, "RC", "dual values");
    v.d = r->rc[e];
    return 0;
}

int get_vbasis(ZTRmodel *m, int e, Val &v) {
    const EngineResult *r = result(m);
    // The last solve's basis comes first. Without one, the statuses written by the user are shown.
    if (r && r->has_basis) {
        v.i = r->vbasis[e];
        return 0;
    }
    // The column exists once a status was set for some variable; from then on variables that were
    // not set read 0. While there is no column at all, the attribute is refused.
    if (!m->data.vars.extra.count(extra_key::vbasis)) return not_produced(m, "VBasis", "basis");
    v.i = (int) extra_num(m, ZTR_KIND_VAR, extra_key::vbasis, 0, e);
    return 0;
}

int get_unbd_ray(ZTRmodel *m, int e, Val &v) {
    const EngineResult *r = result(m);
    // Goes by its own flag and not by a solution, since a ray describes an unbounded direction.
    if (!r || !r->has_ray) return not_available(m, "UnbdRay");
    v.d = r->unbd_ray[e];
    return 0;
}

int get_obj_n(ZTRmodel *m, int e, Val &v) {
    int k;
    int rc = obj_number(m, "ObjN", k);
    if (rc) return rc;
    // The value is the sum over all terms of the selected objective, so reading it for a list of
    // variables scans the terms once for each of them.
    v.d = objn_coef(m, k, e);
    return 0;
}

int get_sense(ZTRmodel *m, int e, Val &v) {
    v.c = m->data.constrs.sense[e];
    return 0;
}

int get_rhs(ZTRmodel *m, int e, Val &v) {
    v.d = m->data.constrs.rhs[e];
    return 0;
}

int get_constr_name(ZTRmodel *m, int e, Val &v) {
    v.s = elem_name(m, ZTR_KIND_CONSTR, e).c_str();
    return 0;
}

int get_pi(ZTRmodel *m, int e, Val &v) {
    const EngineResult *r = result(m);
    if (!r || !r->has_duals) return not_produced(m, "Pi", "dual values");
    v.d = r->pi[e];
    return 0;
}

int get_slack(ZTRmodel *m, int e, Val &v) {
    const EngineResult *r = solution(m);
    SolveState &s = solve_state(m);
    if (!r) return no_solution(m, "Slack");
    // The slacks are kept in the solve state and not in the result. They are measured on demand,
    // so this must run before their size is tested.
    measure_result(m);
    if (e >= (int) s.slack.size()) return not_available(m, "Slack");
    v.d = s.slack[e];
    return 0;
}

int get_cbasis(ZTRmodel *m, int e, Val &v) {
    const EngineResult *r = result(m);
    // Works like VBasis, for rows: the solve's basis first, then the statuses stored by the user,
    // otherwise a refusal.
    if (r && r->has_basis) {
        v.i = r->cbasis[e];
        return 0;
    }
    if (!m->data.constrs.extra.count(extra_key::cbasis)) return not_produced(m, "CBasis", "basis");
    v.i = (int) extra_num(m, ZTR_KIND_CONSTR, extra_key::cbasis, 0, e);
    return 0;
}

int get_farkas_dual(ZTRmodel *m, int e, Val &v) {
    const EngineResult *r = result(m);
    if (!r || !r->has_farkas) return not_available(m, "FarkasDual");
    v.d = r->farkas_dual[e];
    return 0;
}

int get_qc_sense(ZTRmodel *m, int e, Val &v) {
    v.c = m->data.qconstrs.sense[e];
    return 0;
}

int get_qc_rhs(ZTRmodel *m, int e, Val &v) {
    v.d = m->data.qconstrs.rhs[e];
    return 0;
}

int get_qc_name(ZTRmodel *m, int e, Val &v) {
    v.s = elem_name(m, ZTR_KIND_QCONSTR, e).c_str();
    return 0;
}

// Never has a value. It goes through not_produced() so that the caller learns why, for example
// that there is no solution yet.
int get_qc_pi(ZTRmodel *m, int, Val &) { return not_produced(m, "QCPi", "dual values"); }

int get_qc_slack(ZTRmodel *m, int e, Val &v) {
    const EngineResult *r = solution(m);
    SolveState &s = solve_state(m);
    if (!r) return no_solution(m, "QCSlack");
    measure_result(m);
    // Guards the vector access in case no slack was measured for this constraint.
    if (e >= (int) s.qcslack.size()) return not_available(m, "QCSlack");
    v.d = s.qcslack[e];
    return 0;
}

int get_gen_constr_type(ZTRmodel *m, int e, Val &v) {
    v.i = m->data.gencons.gc[e].type;
    return 0;
}

int get_gen_constr_name(ZTRmodel *m, int e, Val &v) {
    v.s = elem_name(m, ZTR_KIND_GENCONSTR, e).c_str();
    return 0;
}

int get_nl_constr_name(ZTRmodel *m, int e, Val &v) {
    v.s = elem_name(m, ZTR_KIND_NLCONSTR, e).c_str();
    return 0;
}
// The order is visible outside: ZTRgetattrname() takes a position in this table, so inserting or
// moving an entry renumbers those after it. Names must be unique, since the search returns the
// first match. The type in a row must agree with the Val field that its accessors use, because no
// later step checks that.
const AttrDef CATALOGUE[] = {
    // ---- model: sizes and kinds
    {"NumVars", ZTR_TYPE_INT, ZTR_KIND_MODEL, get_num_vars, nullptr},
    {"NumConstrs", ZTR_TYPE_INT, ZTR_KIND_MODEL, get_num_constrs, nullptr},
    {"NumSOS", ZTR_TYPE_INT, ZTR_KIND_MODEL, get_num_sos, nullptr},
    {"NumQConstrs", ZTR_TYPE_INT, ZTR_KIND_MODEL, get_num_q_constrs, nullptr},
    {"NumGenConstrs", ZTR_TYPE_INT, ZTR_KIND_MODEL, get_num_gen_constrs, nullptr},
    {"NumNLConstrs", ZTR_TYPE_INT, ZTR_KIND_MODEL, get_num_nl_constrs, nullptr},
    {"NumNZs", ZTR_TYPE_INT, ZTR_KIND_MODEL, get_num_nzs, nullptr},
    {"DNumNZs", ZTR_TYPE_DOUBLE, ZTR_KIND_MODEL, get_dnum_nzs, nullptr},
    {"NumQNZs", ZTR_TYPE_INT, ZTR_KIND_MODEL, get_num_qnzs, nullptr},
    {"NumQCNZs", ZTR_TYPE_INT, ZTR_KIND_MODEL, get_num_qcnzs, nullptr},
    {"NumIntVars", ZTR_TYPE_INT, ZTR_KIND_MODEL, get_num_int_vars, nullptr},
    {"NumBinVars", ZTR_TYPE_INT, ZTR_KIND_MODEL, get_num_bin_vars, nullptr},
    {"NumPWLObjVars", ZTR_TYPE_INT, ZTR_KIND_MODEL, get_num_pwl_obj_vars, nullptr},
    {"NumObj", ZTR_TYPE_INT, ZTR_KIND_MODEL, get_num_obj, nullptr},
    {"ModelName", ZTR_TYPE_STRING, ZTR_KIND_MODEL, get_model_name,
     SET(int rc = check_name(m, v.s); if (rc) return rc; if (apply) {
         // Owned copy for the queued function; v.s belongs to the caller.
         std::string s(v.s);
         queue_keyed_change(m, ChangeKey{change_field::modelname, ZTR_KIND_MODEL, 0}, CHANGE_OTHER,
                            [s](ZTRmodel *mm) { mm->data.name = s; });
     })},
    {"ModelSense", ZTR_TYPE_INT, ZTR_KIND_MODEL, get_model_sense,
     SET(if (v.i != ZTR_MINIMIZE && v.i != ZTR_MAXIMIZE) return set_error(
             m, ZTR_ERROR_VALUE_OUT_OF_RANGE, "ModelSense must be 1 (minimize) or -1 (maximize)");
         if (apply) {
             // The value is copied into a local because v is a reference that is gone when the
             // queued function runs.
             int s = v.i;
             queue_keyed_change(m, ChangeKey{change_field::modelsense, ZTR_KIND_MODEL, 0}, CHANGE_OTHER,
                                [s](ZTRmodel *mm) { mm->data.objsense = s; });
         })},
    {"ObjCon", ZTR_TYPE_DOUBLE, ZTR_KIND_MODEL, get_obj_con,
     SET(int rc = check_objective_constant(m, v.d); if (rc) return rc; if (apply) {
         // The constant has been checked as finite before this point, so the queued function can
         // store it without a way to fail.
         double c = v.d;
         queue_keyed_change(m, ChangeKey{change_field::objcon, ZTR_KIND_MODEL, 0}, CHANGE_OBJECTIVE,
                            [c](ZTRmodel *mm) { mm->data.objcon = c; });
     })},
    {"IsMIP", ZTR_TYPE_INT, ZTR_KIND_MODEL, get_is_mip, nullptr},
    {"IsQP", ZTR_TYPE_INT, ZTR_KIND_MODEL, get_is_qp, nullptr},
    {"IsQCP", ZTR_TYPE_INT, ZTR_KIND_MODEL, get_is_qcp, nullptr},
    {"IsNLP", ZTR_TYPE_INT, ZTR_KIND_MODEL, get_is_nlp, nullptr},
    {"IsMultiObj", ZTR_TYPE_INT, ZTR_KIND_MODEL, get_is_multi_obj, nullptr},
    {"Fingerprint", ZTR_TYPE_INT, ZTR_KIND_MODEL, get_fingerprint, nullptr},
    RANGE("Coeff", R_COEFF),
    RANGE("Bound", R_BOUND),
    RANGE("ObjCoeff", R_OBJ),
    RANGE("RHS", R_RHS),
    RANGE("QCCoeff", R_QCCOEFF),
    RANGE("QCLCoeff", R_QCLCOEFF),
    RANGE("QCRHS", R_QCRHS),
    RANGE("QObjCoeff", R_QOBJ),
    // ---- model: results of the last solve
    {"Status", ZTR_TYPE_INT, ZTR_KIND_MODEL, get_status, nullptr},
    {"ObjVal", ZTR_TYPE_DOUBLE, ZTR_KIND_MODEL, get_obj_val, nullptr},
    {"ObjBound", ZTR_TYPE_DOUBLE, ZTR_KIND_MODEL, get_obj_bound, nullptr},
    {"ObjBoundC", ZTR_TYPE_DOUBLE, ZTR_KIND_MODEL, get_obj_bound_c, nullptr},
    {"MIPGap", ZTR_TYPE_DOUBLE, ZTR_KIND_MODEL, get_mip_gap, nullptr},
    RESULT_DBL("Runtime", runtime),
    RESULT_DBL("Work", runtime),
    RESULT_DBL("IterCount", itercount),
    {"BarIterCount", ZTR_TYPE_INT, ZTR_KIND_MODEL, get_bar_iter_count, nullptr},
    RESULT_DBL("NodeCount", nodecount),
    {"SolCount", ZTR_TYPE_INT, ZTR_KIND_MODEL, get_sol_count, nullptr},
    {"MaxVio", ZTR_TYPE_DOUBLE, ZTR_KIND_MODEL, get_max_vio, nullptr},
    {"FarkasProof", ZTR_TYPE_DOUBLE, ZTR_KIND_MODEL, get_farkas_proof, nullptr},
    {"ConcurrentWinMethod", ZTR_TYPE_INT, ZTR_KIND_MODEL, get_concurrent_win_method, nullptr},
    {"IISMinimal", ZTR_TYPE_INT, ZTR_KIND_MODEL, get_iis_minimal, nullptr},
    {"TuneResultCount", ZTR_TYPE_INT, ZTR_KIND_MODEL, get_tune_result_count, nullptr},
    {"NumStart", ZTR_TYPE_INT, ZTR_KIND_MODEL, get_num_start, nullptr},
    {"NumScenarios", ZTR_TYPE_INT, ZTR_KIND_MODEL, get_num_scenarios, set_num_scenarios},
    {"PoolObjVal", ZTR_TYPE_DOUBLE, ZTR_KIND_MODEL, get_pool_obj_val, nullptr},
    // ---- model: the objective selected by ObjNumber
    {"ObjNCon", ZTR_TYPE_DOUBLE, ZTR_KIND_MODEL, get_obj_n_con,
     SET(int k; int rc = obj_number(m, "ObjNCon", k); if (rc) return rc; rc = check_objective_constant(m, v.d);
         if (rc) return rc; if (apply) {
             double c = v.d;
             // Writes go where get_obj_n_con() reads: objective 0 without a record keeps its
             // constant in objcon, any other objective in its record.
             if (k == 0 && !objn(m, 0)) queue_change(m, [c](ZTRmodel *mm) { mm->data.objcon = c; });
             else change_objn(m, k, [c](ObjN &o) { o.constant = c; });
         })},
    {"ObjNPriority", ZTR_TYPE_INT, ZTR_KIND_MODEL, get_obj_n_priority,
     SET(int k; int rc = obj_number(m, "ObjNPriority", k); if (rc) return rc; if (apply) {
         // Any int is accepted as a priority; only the objective number can be refused.
         int p = v.i;
         change_objn(m, k, [p](ObjN &o) { o.priority = p; });
     })},
    {"ObjNWeight", ZTR_TYPE_DOUBLE, ZTR_KIND_MODEL, get_obj_n_weight,
     SET(int k; int rc = obj_number(m, "ObjNWeight", k); if (rc) return rc; rc = check_number(m, v.d);
         if (rc) return rc; if (apply) {
             // The check refuses NaN only, so negative and zero weights are accepted.
             double w = v.d;
             change_objn(m, k, [w](ObjN &o) { o.weight = w; });
         })},
    {"ObjNRelTol", ZTR_TYPE_DOUBLE, ZTR_KIND_MODEL, get_obj_n_rel_tol,
     SET(int k; int rc = obj_number(m, "ObjNRelTol", k); if (rc) return rc;
         if (std::isnan(v.d) || v.d < 0) return set_error(m, ZTR_ERROR_VALUE_OUT_OF_RANGE,
                                                          "ObjNRelTol must be non-negative");
         if (apply) {
             // NaN needed its own test above, since v.d < 0 is false for it.
             double t = v.d;
             change_objn(m, k, [t](ObjN &o) { o.reltol = t; });
         })},
    {"ObjNAbsTol", ZTR_TYPE_DOUBLE, ZTR_KIND_MODEL, get_obj_n_abs_tol,
     SET(int k; int rc = obj_number(m, "ObjNAbsTol", k); if (rc) return rc;
         if (std::isnan(v.d) || v.d < 0) return set_error(m, ZTR_ERROR_VALUE_OUT_OF_RANGE,
                                                          "ObjNAbsTol must be non-negative");
         if (apply) {
             // Same rule as for the relative tolerance: zero is accepted, negative values and NaN
             // are not.
             double t = v.d;
             change_objn(m, k, [t](ObjN &o) { o.abstol = t; });
         })},
    {"ObjNName", ZTR_TYPE_STRING, ZTR_KIND_MODEL, get_obj_n_name,
     SET(int k; int rc = obj_number(m, "ObjNName", k); if (rc) return rc; rc = check_name(m, v.s); if (rc) return rc;
         if (apply) {
             std::string s(v.s);
             change_objn(m, k, [s](ObjN &o) { o.name = s; });
         })},
    {"ObjNVal", ZTR_TYPE_DOUBLE, ZTR_KIND_MODEL, get_obj_n_val, nullptr},

    // ---- variables
    {"LB", ZTR_TYPE_DOUBLE, ZTR_KIND_VAR, get_lb, SET(int rc = check_number(m, v.d); if (rc) return rc; if (apply) {
         double x = v.d;
         queue_keyed_change(m, ChangeKey{change_field::lb, ZTR_KIND_VAR, e}, CHANGE_OTHER, [e, x](ZTRmodel *mm) {
             // The size is tested again on applying, and a write whose variable is not there then
             // has no effect. The other queued element writes in this table follow the same rule.
             if (e < (int) mm->data.vars.size()) mm->data.vars.lb[e] = x;
         });
     })},
    {"UB", ZTR_TYPE_DOUBLE, ZTR_KIND_VAR, get_ub, SET(int rc = check_number(m, v.d); if (rc) return rc; if (apply) {
         double x = v.d;
         queue_keyed_change(m, ChangeKey{change_field::ub, ZTR_KIND_VAR, e}, CHANGE_OTHER, [e, x](ZTRmodel *mm) {
             // The bound is stored without being compared with the lower one, so LB and UB can be
             // written in either order.
             if (e < (int) mm->data.vars.size()) mm->data.vars.ub[e] = x;
         });
     })},
    {"Obj", ZTR_TYPE_DOUBLE, ZTR_KIND_VAR, get_obj, SET(int rc = check_cost(m, v.d, e); if (rc) return rc; if (apply) {
         double x = v.d;
         queue_keyed_change(m, ChangeKey{change_field::obj, ZTR_KIND_VAR, e}, CHANGE_OBJECTIVE, [e, x](ZTRmodel *mm) {
             // Sets the ordinary cost array, which serves the primary objective as long as that
             // has no record of its own.
             if (e < (int) mm->data.vars.size()) mm->data.vars.obj[e] = x;
         });
     })},
    {"VType", ZTR_TYPE_CHAR, ZTR_KIND_VAR, get_vtype,
     SET(char t = (char) std::toupper((unsigned char) v.c); if (!std::strchr("CBISN", t) || t == 0) return set_error(
             m, ZTR_ERROR_INVALID_ARGUMENT, "Invalid variable type '%c'", v.c ? v.c : '?');
         if (apply) queue_keyed_change(m, ChangeKey{change_field::vtype, ZTR_KIND_VAR, e}, CHANGE_OTHER,
                                       [e, t](ZTRmodel *mm) {
                                           // t is already in upper case, so 'b' is stored as 'B'
                                           // and the rest of the code can compare with capitals.
                                           // The test t == 0 above is needed because strchr() also
                                           // finds the terminating zero of its string.
                                           if (e < (int) mm->data.vars.size()) mm->data.vars.vtype[e] = t;
                                       }))},
    {"VarName", ZTR_TYPE_STRING, ZTR_KIND_VAR, get_var_name,
     SET(int rc = check_name(m, v.s); if (rc) return rc; if (apply) set_elem_name(m, ZTR_KIND_VAR, e, v.s))},
    {"X", ZTR_TYPE_DOUBLE, ZTR_KIND_VAR, get_x, nullptr},
    {"Xn", ZTR_TYPE_DOUBLE, ZTR_KIND_VAR, get_xn, nullptr},
    {"RC", ZTR_TYPE_DOUBLE, ZTR_KIND_VAR, get_rc, nullptr},
    {"VBasis", ZTR_TYPE_INT, ZTR_KIND_VAR, get_vbasis,
     SET(if (v.i > 0 || v.i < -3) return set_error(m, ZTR_ERROR_VALUE_OUT_OF_RANGE, "Invalid basis status %d", v.i);
         if (apply) set_extra_num(m, ZTR_KIND_VAR, extra_key::vbasis, ZTR_TYPE_INT, 0, e, v.i))},
    {"UnbdRay", ZTR_TYPE_DOUBLE, ZTR_KIND_VAR, get_unbd_ray, nullptr},
    EXTRA("Start", extra_key::start, ZTR_TYPE_DOUBLE, ZTR_KIND_VAR, ZTR_UNDEFINED),
    EXTRA("VarHintVal", extra_key::varhintval, ZTR_TYPE_DOUBLE, ZTR_KIND_VAR, ZTR_UNDEFINED),
    EXTRA("VarHintPri", extra_key::varhintpri, ZTR_TYPE_INT, ZTR_KIND_VAR, 0),
    EXTRA("BranchPriority", extra_key::branchpriority, ZTR_TYPE_INT, ZTR_KIND_VAR, 0),
    EXTRA("Partition", extra_key::partition, ZTR_TYPE_INT, ZTR_KIND_VAR, 0),
    EXTRA("PWLObjCvx", extra_key::pwlobjcvx, ZTR_TYPE_INT, ZTR_KIND_VAR, 0),
    EXTRA("IISLBForce", extra_key::iislbforce, ZTR_TYPE_INT, ZTR_KIND_VAR, -1),
    EXTRA("IISUBForce", extra_key::iisubforce, ZTR_TYPE_INT, ZTR_KIND_VAR, -1),
    SCENARIO("ScenNLB", extra_key::scennlb, ZTR_KIND_VAR, false),
    SCENARIO("ScenNUB", extra_key::scennub, ZTR_KIND_VAR, false),
    SCENARIO("ScenNObj", extra_key::scennobj, ZTR_KIND_VAR, true),
    IIS("IISLB", ZTR_KIND_VAR, iis_lb),
    IIS("IISUB", ZTR_KIND_VAR, iis_ub),
    {"ObjN", ZTR_TYPE_DOUBLE, ZTR_KIND_VAR, get_obj_n,
     SET(int k; int rc = obj_number(m, "ObjN", k); if (rc) return rc; rc = check_cost(m, v.d, e); if (rc) return rc;
         if (apply) {
             double x = v.d;
             // The same split as in objn_coef(): without a record, objective 0 is written to the
             // ordinary cost array, exactly as the Obj attribute would do.
             if (k == 0 && !objn(m, 0))
                 queue_keyed_change(m, ChangeKey{change_field::obj, ZTR_KIND_VAR, e}, CHANGE_OBJECTIVE,
                                    [e, x](ZTRmodel *mm) {
                                        if (e < (int) mm->data.vars.size()) mm->data.vars.obj[e] = x;
                                    });
             else
                 change_objn(m, k, [e, x](ObjN &o) {
                     // Old terms of the variable are set to zero and a new one is appended, so
                     // that the sum in objn_coef() equals x. With the term (4, 2.0), writing 5 for
                     // variable 4 leaves (4, 0.0) and (4, 5.0), which read as 5. Each write adds
                     // one term to the list.
                     for (size_t t = 0; t < o.terms.ind.size(); t++)
                         if (o.terms.ind[t] == e) o.terms.val[t] = 0.0;
                     o.terms.ind.push_back(e);
                     o.terms.val.push_back(x);
                 });
         })},
    SA("SAObjLow", ZTR_KIND_VAR, sa_obj_lo),
    SA("SAObjUp", ZTR_KIND_VAR, sa_obj_up),
    SA("SALBLow", ZTR_KIND_VAR, sa_lb_lo),
    SA("SALBUp", ZTR_KIND_VAR, sa_lb_up),
    SA("SAUBLow", ZTR_KIND_VAR, sa_ub_lo),
    SA("SAUBUp", ZTR_KIND_VAR, sa_ub_up),

    // ---- linear constraints
    {"Sense", ZTR_TYPE_CHAR, ZTR_KIND_CONSTR, get_sense,
     SET(char s = v.c; if (s != '<' && s != '>' && s != '=') return set_error(
             m, ZTR_ERROR_INVALID_ARGUMENT, "Invalid constraint sense '%c'", s ? s : '?');
         if (apply) queue_keyed_change(m, ChangeKey{change_field::sense, ZTR_KIND_CONSTR, e}, CHANGE_OTHER,
                                       [e, s](ZTRmodel *mm) {
                                           // Only the three characters '<', '>' and '=' reach this
                                           // point, which sa_get() relies on when it tells the
                                           // senses apart.
                                           if (e < (int) mm->data.constrs.size()) mm->data.constrs.sense[e] = s;
                                       }))},
    {"RHS", ZTR_TYPE_DOUBLE, ZTR_KIND_CONSTR, get_rhs,
     SET(int rc = check_number(m, v.d); if (rc) return rc; if (apply) {
         double x = v.d;
         queue_keyed_change(m, ChangeKey{change_field::rhs, ZTR_KIND_CONSTR, e}, CHANGE_OTHER, [e, x](ZTRmodel *mm) {
             // Infinite right-hand sides are accepted; NaN was refused before queueing.
             if (e < (int) mm->data.constrs.size()) mm->data.constrs.rhs[e] = x;
         });
     })},
    {"ConstrName", ZTR_TYPE_STRING, ZTR_KIND_CONSTR, get_constr_name,
     SET(int rc = check_name(m, v.s); if (rc) return rc; if (apply) set_elem_name(m, ZTR_KIND_CONSTR, e, v.s))},
    {"Pi", ZTR_TYPE_DOUBLE, ZTR_KIND_CONSTR, get_pi, nullptr},
    {"Slack", ZTR_TYPE_DOUBLE, ZTR_KIND_CONSTR, get_slack, nullptr},
    {"CBasis", ZTR_TYPE_INT, ZTR_KIND_CONSTR, get_cbasis,
     SET(if (v.i > 0 || v.i < -3) return set_error(m, ZTR_ERROR_VALUE_OUT_OF_RANGE, "Invalid basis status %d", v.i);
         if (apply) set_extra_num(m, ZTR_KIND_CONSTR, extra_key::cbasis, ZTR_TYPE_INT, 0, e, v.i))},
    {"FarkasDual", ZTR_TYPE_DOUBLE, ZTR_KIND_CONSTR, get_farkas_dual, nullptr},
    EXTRA("DStart", extra_key::dstart, ZTR_TYPE_DOUBLE, ZTR_KIND_CONSTR, ZTR_UNDEFINED),
    EXTRA("Lazy", extra_key::lazy, ZTR_TYPE_INT, ZTR_KIND_CONSTR, 0),
    EXTRA("IISConstrForce", extra_key::iisconstrforce, ZTR_TYPE_INT, ZTR_KIND_CONSTR, -1),
    SCENARIO("ScenNRHS", extra_key::scennrhs, ZTR_KIND_CONSTR, false),
    IIS("IISConstr", ZTR_KIND_CONSTR, iis_constr),
    SA("SARHSLow", ZTR_KIND_CONSTR, sa_rhs_lo),
    SA("SARHSUp", ZTR_KIND_CONSTR, sa_rhs_up),

    // ---- SOS constraints
    IIS("IISSOS", ZTR_KIND_SOS, iis_sos),
    EXTRA("IISSOSForce", extra_key::iissosforce, ZTR_TYPE_INT, ZTR_KIND_SOS, -1),

    // ---- quadratic constraints
    {"QCSense", ZTR_TYPE_CHAR, ZTR_KIND_QCONSTR, get_qc_sense,
     SET(char s = v.c; if (s != '<' && s != '>' && s != '=') return set_error(
             m, ZTR_ERROR_INVALID_ARGUMENT, "Invalid constraint sense '%c'", s ? s : '?');
         if (apply) queue_keyed_change(m, ChangeKey{change_field::qcsense, ZTR_KIND_QCONSTR, e}, CHANGE_OTHER,
                                       [e, s](ZTRmodel *mm) {
                                           // Indexes the quadratic constraints, which are numbered
                                           // separately from the linear ones.
                                           if (e < (int) mm->data.qconstrs.size()) mm->data.qconstrs.sense[e] = s;
                                       }))},
    {"QCRHS", ZTR_TYPE_DOUBLE, ZTR_KIND_QCONSTR, get_qc_rhs,
     SET(int rc = check_number(m, v.d); if (rc) return rc; if (apply) {
         double x = v.d;
         queue_keyed_change(m, ChangeKey{change_field::qcrhs, ZTR_KIND_QCONSTR, e}, CHANGE_OTHER, [e, x](ZTRmodel *mm) {
             // Same guard as for linear rows, against the count of quadratic constraints.
             if (e < (int) mm->data.qconstrs.size()) mm->data.qconstrs.rhs[e] = x;
         });
     })},
    {"QCName", ZTR_TYPE_STRING, ZTR_KIND_QCONSTR, get_qc_name,
     SET(int rc = check_name(m, v.s); if (rc) return rc; if (apply) set_elem_name(m, ZTR_KIND_QCONSTR, e, v.s))},
    {"QCPi", ZTR_TYPE_DOUBLE, ZTR_KIND_QCONSTR, get_qc_pi, nullptr},
    {"QCSlack", ZTR_TYPE_DOUBLE, ZTR_KIND_QCONSTR, get_qc_slack, nullptr},
    IIS("IISQConstr", ZTR_KIND_QCONSTR, iis_qconstr),
    EXTRA("IISQConstrForce", extra_key::iisqconstrforce, ZTR_TYPE_INT, ZTR_KIND_QCONSTR, -1),

    // ---- general constraints
    {"GenConstrType", ZTR_TYPE_INT, ZTR_KIND_GENCONSTR, get_gen_constr_type, nullptr},
    {"GenConstrName", ZTR_TYPE_STRING, ZTR_KIND_GENCONSTR, get_gen_constr_name,
     SET(int rc = check_name(m, v.s); if (rc) return rc; if (apply) set_elem_name(m, ZTR_KIND_GENCONSTR, e, v.s))},
    IIS("IISGenConstr", ZTR_KIND_GENCONSTR, iis_genconstr),
    EXTRA("IISGenConstrForce", extra_key::iisgenconstrforce, ZTR_TYPE_INT, ZTR_KIND_GENCONSTR, -1),
    EXTRA("FuncPieces", "funcpieces", ZTR_TYPE_INT, ZTR_KIND_GENCONSTR, 0),
    EXTRA("FuncPieceError", "funcpieceerror", ZTR_TYPE_DOUBLE, ZTR_KIND_GENCONSTR, 0.01),
    EXTRA("FuncPieceLength", "funcpiecelength", ZTR_TYPE_DOUBLE, ZTR_KIND_GENCONSTR, 0.01),
    EXTRA("FuncPieceRatio", "funcpieceratio", ZTR_TYPE_DOUBLE, ZTR_KIND_GENCONSTR, -1.0),
    EXTRA("FuncNonlinear", "funcnonlinear", ZTR_TYPE_INT, ZTR_KIND_GENCONSTR, 0),

    // ---- nonlinear constraints
    {"NLConstrName", ZTR_TYPE_STRING, ZTR_KIND_NLCONSTR, get_nl_constr_name,
     SET(int rc = check_name(m, v.s); if (rc) return rc; if (apply) set_elem_name(m, ZTR_KIND_NLCONSTR, e, v.s))},
};

// Taken from the table itself, so it follows when entries are added or removed.
constexpr int NUM_ATTRS = (int) (sizeof(CATALOGUE) / sizeof(CATALOGUE[0]));

// Linear search in table order. Both a null name and an unknown one give null, so callers that
// report them differently test the name first.
const AttrDef *find_attr(const char *name) {
    if (!name) return nullptr;
    for (const AttrDef &a : CATALOGUE)
        if (ieq(a.name, name)) return &a;
    return nullptr;
}

// Wording for the type mismatch message; whatever is not char, int or double is called a string.
const char *type_name(int t) {
    switch (t) {
        case ZTR_TYPE_CHAR: return "char";
        case ZTR_TYPE_INT: return "int";
        case ZTR_TYPE_DOUBLE: return "double";
        default: return "string";
    }
}

// Common checks of every attribute access; on success `out` is the entry.
int lookup(ZTRmodel *m, const char *name, int type, bool element, bool write, const AttrDef *&out) {
    // Must come first: everything below reads the model or records an error in it.
    int rc = check_model(m);
    if (rc) return rc;
    if (!name) return set_error(m, ZTR_ERROR_NULL_ARGUMENT, "Attribute name is NULL");
    const AttrDef *a = find_attr(name);
    if (!a) return set_error(m, ZTR_ERROR_UNKNOWN_ATTRIBUTE, "Unknown attribute '%s'", name);
    // During a solve only reads from within a callback of this same model are let through. Writes
    // are refused even there.
    if (m->busy.load() && (write || !in_callback_of(m))) {
        return set_error(m, ZTR_ERROR_OPTIMIZATION_IN_PROGRESS,
                         write ? "Attribute '%s' cannot be set while optimization is in progress"
                               : "Attribute '%s' cannot be queried while optimization is in progress",
                         a->name);
    }
    // Keeps the two families of entry points apart. Without it a model entry point would pass
    // element -1 to a getter that uses it as an array index.
    if (element != (a->kind != ZTR_KIND_MODEL))
        return set_error(m, ZTR_ERROR_INVALID_ARGUMENT,
                         element ? "Attribute '%s' is a model attribute, not an element attribute"
                                 : "Attribute '%s' is an element attribute, not a model attribute",
                         a->name);
    // The type must match exactly and nothing is converted: reading NumVars through the double
    // entry point is an error, not 3.0.
    if (a->type != type)
        return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "Attribute '%s' is of type %s, not %s", a->name,
                         type_name(a->type), type_name(type));
    if (write && !a->set) return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "Attribute '%s' cannot be set", a->name);
    // Set on success only; on a nonzero code the caller's pointer stays uninitialised and must not
    // be used.
    out = a;
    return 0;
}

int check_index(ZTRmodel *m, const AttrDef *a, int elem, bool write) {
    // Writes may address pending additions, reads may not. With 3 elements committed and 2
    // pending, writing element 4 is accepted, reading element 3 asks for an update, and reading
    // element 5 is out of range.
    int n = write ? combined(m, a->kind) : committed(m, a->kind);
    if (!write && elem >= n && elem < combined(m, a->kind))
        // An element added since the last update has no values to show yet.
        return set_error(m, ZTR_ERROR_INDEX_OUT_OF_RANGE,
                         "Attribute '%s' of element %d is not available until the next model update", a->name, elem);
    // Also catches negative indices, which the test above lets pass.
    if (elem < 0 || elem >= n)
        return set_error(m, ZTR_ERROR_INDEX_OUT_OF_RANGE, "Index %d out of range for attribute '%s' (%d elements)",
                         elem, a->name, n);
    return 0;
}

int get_scalar(ZTRmodel *m, const char *name, int type, Val &v) {
    const AttrDef *a;
    int rc = lookup(m, name, type, false, false, a);
    if (rc) return rc;
    // Model attributes have no element; -1 stands in for the index.
    return a->get(m, -1, v);
}

int set_scalar(ZTRmodel *m, const char *name, int type, const Val &v) {
    const AttrDef *a;
    int rc = lookup(m, name, type, false, true, a);
    if (rc) return rc;
    // The first call only checks and the second queues the change. Setters repeat their checks in
    // the second call, so both calls must be given the same value.
    rc = a->set(m, -1, v, false);
    if (rc) return rc;
    return a->set(m, -1, v, true);
}

int get_element(ZTRmodel *m, const char *name, int type, int elem, Val &v) {
    const AttrDef *a;
    int rc = lookup(m, name, type, true, false, a);
    if (rc) return rc;
    // Comes after lookup(), because the count to compare with depends on the attribute's kind.
    rc = check_index(m, a, elem, false);
    if (rc) return rc;
    return a->get(m, elem, v);
}

int set_element(ZTRmodel *m, const char *name, int type, int elem, const Val &v) {
    const AttrDef *a;
    int rc = lookup(m, name, type, true, true, a);
    if (rc) return rc;
    // Checked against the write index space, so an element added since the last update can already
    // be given values.
    rc = check_index(m, a, elem, true);
    if (rc) return rc;
    rc = a->set(m, elem, v, false);
    if (rc) return rc;
    return a->set(m, elem, v, true);
}

// Reads n elements; `store` writes value k into the caller's array.
template <class Store>
int get_list(ZTRmodel *m, const char *name, int type, int len, const int *ind, Store store) {
    const AttrDef *a;
    int rc = lookup(m, name, type, true, false, a);
    if (rc) return rc;
    // A length of 0 is valid, needs no index array and reads nothing, though the attribute name
    // and type have been checked by then.
    if (len < 0) return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "Negative length %d", len);
    if (len > 0 && !ind) return set_error(m, ZTR_ERROR_NULL_ARGUMENT, "Index array is NULL");
    // All indices are checked before the first value is stored, so a bad index leaves the caller's
    // array untouched.
    for (int k = 0; k < len; k++) {
        rc = check_index(m, a, ind[k], false);
        if (rc) return rc;
    }
    for (int k = 0; k < len; k++) {
        Val v;
        rc = a->get(m, ind[k], v);
        // If a getter refuses element k, the values before k have already been stored, so the
        // caller should not use the array after an error.
        if (rc) return rc;
        store(k, v);
    }
    return 0;
}

// Writes n elements: every index and value is checked before anything changes.
template <class Load>
int set_list(ZTRmodel *m, const char *name, int type, int len, const int *ind, Load load) {
    const AttrDef *a;
    int rc = lookup(m, name, type, true, true, a);
    if (rc) return rc;
    if (len < 0) return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "Negative length %d", len);
    if (len > 0 && !ind) return set_error(m, ZTR_ERROR_NULL_ARGUMENT, "Index array is NULL");
    // The checking pass covers index, loaded value and setter rules for each k. If the third of
    // five values is NaN, the call fails here and the first two are not queued either.
    for (int k = 0; k < len; k++) {
        rc = check_index(m, a, ind[k], true);
        if (rc) return rc;
        Val v;
        // load fetches value k from the caller's array and may refuse it; the string version does
        // so for a null entry.
        rc = load(k, v);
        if (rc) return rc;
        rc = a->set(m, ind[k], v, false);
        if (rc) return rc;
    }
    for (int k = 0; k < len; k++) {
        Val v;
        // The return code is not looked at again, since the same load succeeded in the first pass.
        // The array must therefore not change during the call.
        load(k, v);
        rc = a->set(m, ind[k], v, true);
        if (rc) return rc;
    }
    return 0;
}

// Records its error in the model, so the entry points call it only after check_model() has passed.
int null_out(ZTRmodel *m, const void *p) {
    if (!p) return set_error(m, ZTR_ERROR_NULL_ARGUMENT, "Output argument is NULL");
    return 0;
}

}  // namespace

// ---- C interface -----------------------------------------------------------

extern "C" {

ZTR_API int ZTRgetattrinfo(ZTRmodel *model, const char *name, int *datatypeP, int *attrtypeP, int *settableP) {
    // The catalogue is the same for every model, so it also answers for a
    // NULL model (listings of a model that is gone still work).
    bool ok = valid(model);
    // An error text can be stored only in a valid model; otherwise the bare code is returned. The
    // same pattern follows for an unknown name.
    if (!name)
        return ok ? set_error(model, ZTR_ERROR_NULL_ARGUMENT, "Attribute name is NULL") : ZTR_ERROR_NULL_ARGUMENT;
    const AttrDef *a = find_attr(name);
    if (!a)
        return ok ? set_error(model, ZTR_ERROR_UNKNOWN_ATTRIBUTE, "Unknown attribute '%s'", name)
                  : ZTR_ERROR_UNKNOWN_ATTRIBUTE;
    // Each output is optional: a null pointer means the caller does not want that value.
    if (datatypeP) *datatypeP = a->type;
    if (attrtypeP) *attrtypeP = a->kind;
    if (settableP) *settableP = a->set != nullptr;
    return 0;
}

ZTR_API int ZTRgetnumattributes(ZTRmodel *model) {
    (void) model;
    // The same number for every model, and an upper limit for the index of ZTRgetattrname().
    return NUM_ATTRS;
}

// Lists the catalogue by position, from 0 to one less than ZTRgetnumattributes(). The returned
// text is the table's own constant, so the caller must neither change nor free it. On a bad index
// the output is null.
ZTR_API int ZTRgetattrname(ZTRmodel *model, int i, char **nameP) {
    bool ok = valid(model);
    if (!nameP)
        return ok ? set_error(model, ZTR_ERROR_NULL_ARGUMENT, "Output argument is NULL") : ZTR_ERROR_NULL_ARGUMENT;
    *nameP = nullptr;
    if (i < 0 || i >= NUM_ATTRS)
        return ok ? set_error(model, ZTR_ERROR_INDEX_OUT_OF_RANGE, "Attribute index %d out of range", i)
                  : ZTR_ERROR_INDEX_OUT_OF_RANGE;
    *nameP = const_cast<char *>(CATALOGUE[i].name);
    return 0;
}

ZTR_API int ZTRprefetchattr(ZTRmodel *model, const char *name) {
    // Does no work beyond the checks, so a call with an unknown attribute name is still reported.
    int rc = check_model(model);
    if (rc) return rc;
    if (!name) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "Attribute name is NULL");
    if (!find_attr(name)) return set_error(model, ZTR_ERROR_UNKNOWN_ATTRIBUTE, "Unknown attribute '%s'", name);
    // Every value is kept in memory; there is nothing to fetch ahead.
    return 0;
}

ZTR_API int ZTRgetintattr(ZTRmodel *model, const char *name, int *valueP) {
    // The model is checked before the output pointer because null_out() needs a valid model to
    // record its error. All the getters below keep this order.
    if (int rc = check_model(model)) return rc;
    if (int rc = null_out(model, valueP)) return rc;
    Val v;
    int rc = get_scalar(model, name, ZTR_TYPE_INT, v);
    // Written on success only, so after an error the caller's variable still holds its old value.
    if (!rc) *valueP = v.i;
    return rc;
}

ZTR_API int ZTRgetdblattr(ZTRmodel *model, const char *name, double *valueP) {
    if (int rc = check_model(model)) return rc;
    if (int rc = null_out(model, valueP)) return rc;
    Val v;
    int rc = get_scalar(model, name, ZTR_TYPE_DOUBLE, v);
    if (!rc) *valueP = v.d;
    return rc;
}

// The returned text belongs to the model or is a constant. The caller must not free it, and should
// copy it if it is needed after the model changes. On an error past the first two checks the
// output is null.
ZTR_API int ZTRgetstrattr(ZTRmodel *model, const char *name, char **valueP) {
    if (int rc = check_model(model)) return rc;
    if (int rc = null_out(model, valueP)) return rc;
    *valueP = nullptr;
    Val v;
    int rc = get_scalar(model, name, ZTR_TYPE_STRING, v);
    if (!rc) *valueP = const_cast<char *>(v.s);
    return rc;
}

ZTR_API int ZTRsetintattr(ZTRmodel *model, const char *name, int value) {
    Val v;
    v.i = value;
    // No model check is needed here: lookup() does it before the model is used. String setters
    // differ, as they must be able to report a null value first.
    return set_scalar(model, name, ZTR_TYPE_INT, v);
}

ZTR_API int ZTRsetdblattr(ZTRmodel *model, const char *name, double value) {
    Val v;
    v.d = value;
    return set_scalar(model, name, ZTR_TYPE_DOUBLE, v);
}

ZTR_API int ZTRsetstrattr(ZTRmodel *model, const char *name, const char *value) {
    // Checked here because the error for a null value is recorded in the model. An empty string is
    // not null and is passed on.
    if (int rc = check_model(model)) return rc;
    if (!value) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "Value is NULL");
    Val v;
    v.s = value;
    return set_scalar(model, name, ZTR_TYPE_STRING, v);
}

// Reads one element's char value, such as VType or Sense. Like the other element getters it sees
// the committed model only and leaves the output alone on an error.
ZTR_API int ZTRgetcharattrelement(ZTRmodel *model, const char *name, int element, char *valueP) {
    if (int rc = check_model(model)) return rc;
    if (int rc = null_out(model, valueP)) return rc;
    Val v;
    int rc = get_element(model, name, ZTR_TYPE_CHAR, element, v);
    if (!rc) *valueP = v.c;
    return rc;
}

ZTR_API int ZTRgetintattrelement(ZTRmodel *model, const char *name, int element, int *valueP) {
    if (int rc = check_model(model)) return rc;
    if (int rc = null_out(model, valueP)) return rc;
    Val v;
    // The type constant must agree with the Val field read below it, since lookup() compares that
    // constant with the catalogue.
    int rc = get_element(model, name, ZTR_TYPE_INT, element, v);
    if (!rc) *valueP = v.i;
    return rc;
}

ZTR_API int ZTRgetdblattrelement(ZTRmodel *model, const char *name, int element, double *valueP) {
    if (int rc = check_model(model)) return rc;
    if (int rc = null_out(model, valueP)) return rc;
    Val v;
    int rc = get_element(model, name, ZTR_TYPE_DOUBLE, element, v);
    if (!rc) *valueP = v.d;
    return rc;
}

ZTR_API int ZTRgetstrattrelement(ZTRmodel *model, const char *name, int element, char **valueP) {
    if (int rc = check_model(model)) return rc;
    if (int rc = null_out(model, valueP)) return rc;
    *valueP = nullptr;
    // The output was cleared just above, so a failed read cannot leave an old pointer behind.
    Val v;
    int rc = get_element(model, name, ZTR_TYPE_STRING, element, v);
    if (!rc) *valueP = const_cast<char *>(v.s);
    return rc;
}

ZTR_API int ZTRsetcharattrelement(ZTRmodel *model, const char *name, int element, char value) {
    // The value travels in the field for its type; the setter reads the same one because lookup()
    // has matched the types.
    Val v;
    v.c = value;
    return set_element(model, name, ZTR_TYPE_CHAR, element, v);
}

ZTR_API int ZTRsetintattrelement(ZTRmodel *model, const char *name, int element, int value) {
    Val v;
    v.i = value;
    return set_element(model, name, ZTR_TYPE_INT, element, v);
}

ZTR_API int ZTRsetdblattrelement(ZTRmodel *model, const char *name, int element, double value) {
    // The value is queued and not visible to ZTRgetdblattrelement() until the next update.
    Val v;
    v.d = value;
    return set_element(model, name, ZTR_TYPE_DOUBLE, element, v);
}

ZTR_API int ZTRsetstrattrelement(ZTRmodel *model, const char *name, int element, const char *value) {
    if (int rc = check_model(model)) return rc;
    // Stops a null string before it reaches set_element(), so names cannot be removed this way; an
    // empty string clears one.
    if (!value) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "Value is NULL");
    Val v;
    v.s = value;
    return set_element(model, name, ZTR_TYPE_STRING, element, v);
}

ZTR_API int ZTRgetcharattrlist(ZTRmodel *model, const char *name, int len, int *ind, char *values) {
    if (int rc = check_model(model)) return rc;
    // A null array is accepted only when there is nothing to read. A negative length passes this
    // test and is refused in get_list().
    if (len > 0 && !values) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "Value array is NULL");
    return get_list(model, name, ZTR_TYPE_CHAR, len, ind, [&](int k, const Val &v) { values[k] = v.c; });
}

ZTR_API int ZTRgetintattrlist(ZTRmodel *model, const char *name, int len, int *ind, int *values) {
    if (int rc = check_model(model)) return rc;
    if (len > 0 && !values) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "Value array is NULL");
    return get_list(model, name, ZTR_TYPE_INT, len, ind, [&](int k, const Val &v) { values[k] = v.i; });
}

ZTR_API int ZTRgetdblattrlist(ZTRmodel *model, const char *name, int len, int *ind, double *values) {
    if (int rc = check_model(model)) return rc;
    if (len > 0 && !values) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "Value array is NULL");
    return get_list(model, name, ZTR_TYPE_DOUBLE, len, ind, [&](int k, const Val &v) { values[k] = v.d; });
}

// Fills the array with borrowed pointers, one for each index. They have the same lifetime as the
// text from ZTRgetstrattrelement() and are not to be freed.
ZTR_API int ZTRgetstrattrlist(ZTRmodel *model, const char *name, int len, int *ind, char **values) {
    if (int rc = check_model(model)) return rc;
    if (len > 0 && !values) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "Value array is NULL");
    return get_list(model, name, ZTR_TYPE_STRING, len, ind,
                    [&](int k, const Val &v) { values[k] = const_cast<char *>(v.s); });
}

ZTR_API int ZTRsetcharattrlist(ZTRmodel *model, const char *name, int len, int *ind, char *values) {
    if (int rc = check_model(model)) return rc;
    if (len > 0 && !values) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "Value array is NULL");
    // The values are read twice, once for checking and once for queueing; this load cannot fail by
    // itself.
    return set_list(model, name, ZTR_TYPE_CHAR, len, ind, [&](int k, Val &v) {
        v.c = values[k];
        return 0;
    });
}

ZTR_API int ZTRsetintattrlist(ZTRmodel *model, const char *name, int len, int *ind, int *values) {
    if (int rc = check_model(model)) return rc;
    if (len > 0 && !values) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "Value array is NULL");
    return set_list(model, name, ZTR_TYPE_INT, len, ind, [&](int k, Val &v) {
        v.i = values[k];
        return 0;
    });
}

ZTR_API int ZTRsetdblattrlist(ZTRmodel *model, const char *name, int len, int *ind, double *values) {
    if (int rc = check_model(model)) return rc;
    if (len > 0 && !values) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "Value array is NULL");
    // The loaded value is judged by the attribute's own setter, so a NaN or an infinite cost
    // anywhere in the array rejects the whole list.
    return set_list(model, name, ZTR_TYPE_DOUBLE, len, ind, [&](int k, Val &v) {
        v.d = values[k];
        return 0;
    });
}

ZTR_API int ZTRsetstrattrlist(ZTRmodel *model, const char *name, int len, int *ind, char **values) {
    if (int rc = check_model(model)) return rc;
    if (len > 0 && !values) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "Value array is NULL");
    return set_list(model, name, ZTR_TYPE_STRING, len, ind, [&](int k, Val &v) {
        v.s = values[k];
        // Runs during the checking pass, before any name is queued. The message gives the position
        // in the array and not the element index.
        if (!v.s) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "Value %d is NULL", k);
        return 0;
    });
}

}  // extern "C"
