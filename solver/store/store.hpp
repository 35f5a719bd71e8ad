// The model store: models, their elements and the changes that wait for
// the next update, and the calls in a model (the guard against a free from
// another thread, a model's error texts and checks). Nothing here is part of
// the C interface; ztr.h is.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "env/env.hpp"
#include "store/elements.hpp"
#include "store/rowstore.hpp"
#include "ztr.h"

namespace ztr {

// ---- Model data ----------------------------------------------------------

// Attribute values the catalogue stores per element beyond the built-in
// arrays (start values, hints, lazy flags, ...), keyed by lower-case
// attribute name. Kept in step with adds and deletes by the update.
struct ExtraCol {
    int type = ZTR_TYPE_DOUBLE;  // ZTR_TYPE_*
    double dflt = 0.0;
    std::string sdflt;
    std::vector<double> num;  // char and int values are stored as doubles
    std::vector<std::string> str;
};

struct ElemCommon {
    std::vector<std::string> name;
    std::map<std::string, ExtraCol> extra;
    // Returns the column of an extra attribute, created with the default and
    // sized to `count` elements when missing.
    ExtraCol &extra_col(const std::string &lname, int type, double dflt, const std::string &sdflt, size_t count);
};

// Element name for messages: the stored name, else the given prefix and index.
inline std::string elem_label(const ElemCommon &e, size_t i, const char *prefix) {
    if (i < e.name.size() && !e.name[i].empty()) return e.name[i];
    std::string label(prefix);
    label += std::to_string(i);
    return label;
}

// Each kind of element lists its per-element columns (vectors of size()
// beside the name and the extra attributes) once in `columns()`: what works
// on every column (compacting after deletions, appending pending elements,
// making room for a bulk add) goes through it.
struct VarData : ElemCommon {
    std::vector<double> obj, lb, ub;
    std::vector<char> vtype;
    size_t size() const { return obj.size(); }
    auto columns() { return std::tie(obj, lb, ub, vtype); }
};

struct ConstrData : ElemCommon {
    RowStore row;  // the rows' coefficients
    std::vector<char> sense;
    std::vector<double> rhs;
    // Range constraints: `rlo` is NaN for a plain row, else the range
    // [rlo, rhi] as given. A range row is stored as row - slack = rlo
    // (sense '=', slack in [0, rhi - rlo]); the slack is a column of the
    // model (`slack` >= 0) or, for a range added in update mode 0, implied
    // (row_bounds.hpp tells what the row then means).
    std::vector<int> slack;
    std::vector<double> rlo, rhi;
    size_t size() const { return sense.size(); }
    auto columns() { return std::tie(sense, rhs, slack, rlo, rhi); }  // `row` apart
};

struct QConstrData : ElemCommon {
    std::vector<SparseVec> lin;
    std::vector<QTerms> quad;
    std::vector<char> sense;
    std::vector<double> rhs;
    size_t size() const { return sense.size(); }
    auto columns() { return std::tie(lin, quad, sense, rhs); }
};

struct SOSData : ElemCommon {
    std::vector<int> type;
    std::vector<SparseVec> members;  // ind = variables, val = weights
    size_t size() const { return type.size(); }
    auto columns() { return std::tie(type, members); }
};

struct GenConstrData : ElemCommon {
    std::vector<GenConstr> gc;
    size_t size() const { return gc.size(); }
    auto columns() { return std::tie(gc); }
};

// Nonlinear constraints: tree(x) <sense> rhs. `resvar` stays -1 (kept
// for code that sizes by it).
struct NLConstrData : ElemCommon {
    std::vector<int> resvar;
    std::vector<NLTree> tree;
    std::vector<char> sense;
    std::vector<double> rhs;
    size_t size() const { return resvar.size(); }
    auto columns() { return std::tie(resvar, tree, sense, rhs); }
};

struct ObjN {
    bool defined = false;
    int priority = 0;
    double weight = 1.0, abstol = 1e-6, reltol = 0.0;
    std::string name;
    double constant = 0.0;
    SparseVec terms;
};

struct PWLObj {
    std::vector<double> x, y;
};

// The data of the model as of the last update.
struct ModelData {
    std::string name;
    int objsense = ZTR_MINIMIZE;
    double objcon = 0.0;
    VarData vars;
    ConstrData constrs;
    QTerms qobj;  // objective quadratic terms, row <= col, no repeats
    QConstrData qconstrs;
    SOSData sos;
    GenConstrData gencons;
    NLConstrData nlcons;
    NLTree nlobj;  // empty: none
    std::vector<ObjN> objn;
    std::vector<PWLObj> pwl;  // by variable; empty x: none
    // Scenarios 0 .. num_scenarios - 1: changes to the bounds, costs and
    // right-hand sides, held as extra columns (scenario_key), undefined
    // where a scenario keeps the model's value.
    int num_scenarios = 0;
    size_t numnz() const;
};

// The extra column of a scenario attribute (`lname` "scennlb", "scennub",
// "scennobj" or "scennrhs") in scenario `k`.
inline std::string scenario_key(const char *lname, int k) { return std::string(lname) + "." + std::to_string(k); }

// Number of objectives of the model (1 unless several were given).
int num_objectives(const ModelData &d);

// Coefficient changes (row, column, new value), in the order they were made.
struct CoefChanges {
    std::vector<int> row, col;
    std::vector<double> val;
};

// The one field a pending change overwrites, whatever it held: a later
// change with the same key makes the earlier one pointless. `field` is one
// of the texts in `change_field` (compared by address); elements are
// numbered in the combined space, which stays fixed until the update.
struct ChangeKey {
    const char *field = nullptr;  // nullptr: the change has no key
    int kind = 0;
    int elem = 0;
    bool operator==(const ChangeKey &o) const { return field == o.field && kind == o.kind && elem == o.elem; }
};

struct ChangeKeyHash {
    size_t operator()(const ChangeKey &k) const {
        size_t h = std::hash<const void *>()(k.field);
        h ^= std::hash<long long>()(((long long) k.kind << 32) ^ (unsigned) k.elem) + 0x9e3779b97f4a7c15ull + (h << 6);
        return h;
    }
};

// The keys of the extra attribute columns (ModelData's `extra` maps: the
// catalogue's names in lower case) that the library reads or writes by
// name, each written once so that a misspelt key fails the build.
namespace extra_key {
inline constexpr char start[] = "start", pstart[] = "pstart", dstart[] = "dstart", vbasis[] = "vbasis",
                      cbasis[] = "cbasis", varhintval[] = "varhintval", varhintpri[] = "varhintpri",
                      branchpriority[] = "branchpriority", partition[] = "partition", pwlobjcvx[] = "pwlobjcvx",
                      lazy[] = "lazy", iislbforce[] = "iislbforce", iisubforce[] = "iisubforce",
                      iisconstrforce[] = "iisconstrforce", iissosforce[] = "iissosforce",
                      iisqconstrforce[] = "iisqconstrforce", iisgenconstrforce[] = "iisgenconstrforce",
                      scennlb[] = "scennlb", scennub[] = "scennub", scennobj[] = "scennobj", scennrhs[] = "scennrhs";
}  // namespace extra_key

namespace change_field {
inline constexpr char lb[] = "lb", ub[] = "ub", obj[] = "obj", vtype[] = "vtype", sense[] = "sense", rhs[] = "rhs",
                      qcsense[] = "qcsense", qcrhs[] = "qcrhs", name[] = "name", modelname[] = "modelname",
                      modelsense[] = "modelsense", objcon[] = "objcon", nlobj[] = "nlobj", objn[] = "objn";
}  // namespace change_field

// Changes that only write the primary objective's coefficients, constant
// or quadratic terms: a later replacement of the whole objective makes
// them pointless.
enum ChangeGroup : unsigned char { CHANGE_OTHER = 0, CHANGE_OBJECTIVE = 1 };

struct Change {
    std::function<void(ZTRmodel *)> f;  // empty: superseded by a later change
    ChangeKey key;
    unsigned char group = CHANGE_OTHER;
    std::shared_ptr<const CoefChanges> coefs;  // set: `f` applies these coefficient changes
};

// Changes made since the last update, in the index space the callers see
// before the update: committed elements first, then pending additions in
// add order (then range slack columns for variables).
struct Pending {
    VarData vars;  // added variables (their columns are in `coefs`)
    struct Coef {
        int row, col;
        double val;
    };
    std::vector<Coef> coefs;  // column entries of added variables
    ConstrData constrs;  // added rows (indices in the combined space)
    std::vector<int> range_rows;  // pending rows (offset) that need a slack column
    QConstrData qconstrs;
    SOSData sos;
    GenConstrData gencons;
    NLConstrData nlcons;
    // Other changes (coefficients, objective, attributes), applied in order
    // after the additions and before the deletions. A change made pointless
    // by a later one is emptied, and the emptied ones are dropped from time
    // to time, so the log stays proportional to the model rather than to
    // the number of calls.
    std::vector<Change> changes;
    std::unordered_map<ChangeKey, size_t, ChangeKeyHash> keyed;  // latest change per key (checked on use)
    std::vector<size_t> objective_changes;  // positions of CHANGE_OBJECTIVE changes since the last replacement
    size_t superseded = 0;  // emptied entries in `changes`
    // The coefficient changes that `changes[coefs_at]` applies, while it is
    // the last change: later coefficient changes join it.
    std::shared_ptr<CoefChanges> coef_batch;
    size_t coefs_at = 0;
    std::vector<int> delvars, delconstrs, delqconstrs, delsos, delgencons, delnlcons;
    bool empty() const;
    void clear();
};

struct SolveState;  // owned by the solving code

// What the updates since the last solve whose engine state is kept changed
// in the data the linear engine reads, so that the next solve hands the
// engine those elements only. Elements are those of that solve ("old"):
// later additions are read whole. Lists may repeat and may hold elements
// that were set back to their old value. When anything else changed (or
// the lists grew too long), `exact` is false and the next solve compares
// the whole model.
struct ChangeTrack {
    bool exact = false;
    std::uint64_t at = 0;  // the model's update_count the lists are in step with
    size_t vars = 0, constrs = 0;  // old sizes
    std::vector<int> cols;  // old columns whose cost, bounds or type may differ
    std::vector<int> rows;  // old rows whose sense or right-hand side may differ
    bool all_costs = false;  // the whole objective may differ
    std::vector<int> coef_row, coef_col;  // old entries (old row, old column) that may differ
    std::vector<int> new_col_rows;  // old rows that may hold entries of added columns
    void start(std::uint64_t count, size_t nv, size_t nc);
    void lose();
};

}  // namespace ztr

struct ZTRmodel {
    std::uint32_t magic = 0;
    ZTRenv *env = nullptr;  // the model's own environment (library-owned)
    ZTRenv *userenv = nullptr;  // the env the model was made in (not owned)
    ztr::ModelData data;
    ztr::Pending pending;
    std::uint64_t update_count = 0;  // bumped by every update that changed something
    ztr::ChangeTrack track;  // changes since the kept engine state (see ChangeTrack)
    // Name lookup caches of the last update (built on demand).
    std::unordered_map<std::string, int> varnames, constrnames;
    bool names_valid = false;
    // Column-wise copy of the constraint matrix (built on demand).
    ztr::ColStore cols;
    bool cols_valid = false;
    bool qobj_dirty = false;  // quadratic objective terms need merging at update
    std::mutex cache_mu;  // guards building the two caches above
    // Solve state, owned by the solving code, freed through the hook; the
    // hook must first stop and join a background solve of the model.
    ztr::SolveState *solve = nullptr;
    void (*free_solve)(ZTRmodel *) = nullptr;
    // ---- solve state: owner of `solve` (kept across updates for the
    // handed-out environments and tuning results; released with the model).
    std::shared_ptr<ztr::SolveState> solve_owner;
    // A solve runs: ZTRoptimize and its kin for their length, a background
    // solve from ZTRoptimizeasync until it returns (SolveState::worker is
    // its thread). The one flag the library's checks read (check_not_busy).
    std::atomic<bool> busy{false};
    // Solve callback.
    ZTRcallback cb = nullptr;
    void *cbdata = nullptr;
    unsigned int cbmask = 0;
    bool cbadv = false;
    std::string errmsg;
    std::mutex mu;  // guards errmsg
    // Calls that run on the caller's thread while other threads may go on
    // (ZTRoptimize and its kin, whose callers may release their own locks):
    // a free during one unregisters the handle at once, raises `stop` and
    // leaves the destruction to the last of them. Guarded by the handle
    // registry's mutex; `abandoned` may be read without it.
    int calls = 0;
    std::atomic<bool> *stop = nullptr;
    std::atomic<bool> abandoned{false};  // the handle was freed
    // Freed on the thread of its own background solve (set and read there
    // only), which then destroys it when the solve returns.
    bool freed_on_worker = false;
};

namespace ztr {

// ---- Calls in a model ------------------------------------------------------

inline bool valid(const ZTRmodel *m) { return m && is_live(H_MODEL, m); }

// A call during which the model may be freed from another thread. Returns
// false (nothing entered) when the model is not live.
bool enter_call(ZTRmodel *m);
// Makes a free during the call raise `flag` (also at once when the free
// came first).
void arm_stop(ZTRmodel *m, std::atomic<bool> *flag);
enum CallEnd { CALL_LIVE = 0, CALL_FREED = 1, CALL_DESTROY = 2 };
// Ends a call: CALL_DESTROY when the model was freed meanwhile and this was
// the last call in it (the caller then destroys it with destroy_model).
CallEnd leave_call(ZTRmodel *m);
// The registry side of ZTRfreemodel: -1 not live (a bad free, counted),
// 0 unregistered and to be destroyed now, 1 unregistered and left to the
// calls in it (or, with `on_worker`, to the model's background solve).
int release_model_handle(ZTRmodel *m, bool on_worker);
// Frees an unregistered model and everything it owns.
void destroy_model(ZTRmodel *m);
// Ends a call entered with enter_call that returned `rc`: a model freed
// during it is destroyed by the last call to leave, and the call then fails
// with the freed-handle code.
int end_call(ZTRmodel *m, int rc);
// The model whose background solve the calling thread runs (the solving
// code sets it), or NULL.
extern thread_local const ZTRmodel *t_background;
// Whether the calling thread runs the background solve of `m`.
bool on_background_of(const ZTRmodel *m);

// ---- Errors ----------------------------------------------------------------

// Store the text as the last error and return `code`. A model's error is
// also stored on its env and on the user env it came from.
int set_error(ZTRmodel *model, int code, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// How an objective constant fails, as the error texts name it ("Invalid
// objective constant %s"), or null for a usable one: NaN, or infinite (at
// or beyond ZTR_INFINITY, the form the package hands infinity over in),
// which leaves the objective no finite value.
inline const char *bad_objective_constant(double c) {
    if (std::isnan(c)) return "NaN";
    if (c >= ZTR_INFINITY) return "inf";
    if (c <= -ZTR_INFINITY) return "-inf";
    return nullptr;
}

// Validation helpers: 0 when fine, else the error code with the text set.
int check_model(ZTRmodel *model);  // NULL/freed (no text can be stored)
int check_not_busy(ZTRmodel *model);

// ---- Models ------------------------------------------------------------

// Range bounds at or beyond this size count as infinite: such a range is a
// one-sided row (or, with both bounds infinite, a free range). Whether a
// range gets a slack column is told by this size, as the package counts
// them; how its row reads to the engines, by kInfiniteSide.
constexpr double RANGE_INF = 1e25;

// Apply all pending changes (the work of ZTRupdatemodel).
int apply_update(ZTRmodel *model);
// ZTR_ERROR_NOT_IN_MODEL, naming the first general or nonlinear constraint
// (or the nonlinear objective) that uses a removed variable; 0 when none does.
int refuse_removed_vars(ZTRmodel *model);
// Number of elements of a kind in the combined space (last update plus
// pending additions), as accepted by deletes and changes.
int combined_vars(const ZTRmodel *m);
int combined_constrs(const ZTRmodel *m);
// Column view of the constraint matrix of the last update.
const ColStore &columns(ZTRmodel *m);
// Whether indices from 0 to `top` are few enough beside `n` entries for an
// array with a place per index (counts, first places) in place of a sort or
// a hash: the sorts and merges of terms and sparse vectors all ask this.
inline bool within_counting_range(size_t top, size_t n) { return top <= 2 * n + 1024; }
// Sort, orient (row <= col) and merge quadratic terms.
void normalize_q(QTerms &q);
// What normalize_q makes of the n terms given, into `out`, for terms given
// in order by row, then column (`done`); `normal` when they are in that form
// already and `unordered` for any other order (`out` untouched for both).
enum class OrderedQ { unordered, normal, done };
OrderedQ normalize_ordered_q(size_t n, const int *row, const int *col, const double *val, QTerms &out);
// Drop any solution held by the solving code.
void discard_solution(ZTRmodel *m);
// Queue a change applied at the next update.
inline void queue_change(ZTRmodel *m, std::function<void(ZTRmodel *)> f) {
    m->pending.changes.push_back(Change{std::move(f), ChangeKey{}, CHANGE_OTHER, nullptr});
}
// Queue a change that overwrites the one field named by `key` (and nothing
// else): an earlier pending change with the same key is dropped.
void queue_keyed_change(ZTRmodel *m, ChangeKey key, ChangeGroup group, std::function<void(ZTRmodel *)> f);
// Queue a change that replaces the primary objective's coefficients,
// constant and quadratic terms: every earlier pending change of the
// CHANGE_OBJECTIVE group is dropped.
void queue_objective_replacement(ZTRmodel *m, std::function<void(ZTRmodel *)> f);
// Expression trees in array form (nonlinear objective and constraints).
int check_tree(ZTRmodel *m, int n, const int *opcode, const double *data, const int *parent);
NLTree make_tree(int n, const int *opcode, const double *data, const int *parent);
int get_tree(const NLTree &t, int *nP, int *opcode, double *data, int *parent);
// Deep copy of a model into `env` (a user env), updated state only.
ZTRmodel *clone_model(ZTRmodel *src, ZTRenv *env);

// Allocate a model in `env` (a started user env) with an empty store.
ZTRmodel *alloc_model(ZTRenv *env, const char *name);

}  // namespace ztr
