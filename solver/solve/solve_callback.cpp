// The callback interface of the library: registration, the engine hooks
// through which a running solve reaches the model's callback, and the calls
// the callback may make while it runs (queries, solutions, cuts and lazy
// constraints, parameter changes, control).
//
// From engine event to `where` code in Python
// -------------------------------------------
// This block is the one place that states the whole road; the other files
// on it point here.
//
// 1. The engine (engine_highs.cpp, on_highs_event and solve_one) turns its
//    own events into EngineHooks calls:
//      - its simplex, interior-point and MIP interrupt checks call
//        `progress` twice: first with where POLLING, then with SIMPLEX,
//        BARRIER or MIP respectively;
//      - an improving MIP solution calls `incumbent` (MIPSOL);
//      - each round of the root relaxation calls `node` (MIPNODE);
//      - each finished log line calls `log` (MESSAGE);
//      - each finished priority level of a multi-objective solve calls
//        `level_done` (MULTIOBJ).
// 2. The hooks (attach_callback_hooks and run_solve here and in solve.cpp,
//    run_iis in solve_iis.cpp, run_tune in solve_tune.cpp) fill a CbData
//    with the `where` code and call invoke(). The IIS computation reports
//    every non-POLLING progress point as IIS; tuning reports POLLING
//    between its trials. invoke() skips codes that an advanced
//    registration (ZTRsetcallbackfuncadv) left out of its mask (wants()),
//    then calls the registered C callback with the code.
// 3. The Python trampoline (core/callbacks.cpp, callbackstub)
//    stores the code as an int in the callback state's `_where` and calls
//    the user's function with (model, where).
// 4. The callback-time methods of Model (model/callbacks.cpp) compare
//    `_where` with the `ZTR.Callback` codes to accept or refuse a call, and
//    pass it back as the `where` argument of ZTRcbget.
#include <algorithm>
#include <cmath>

#include "solve/solve_run.hpp"

using namespace ztr;

namespace ztr {

thread_local SolveRun *t_run = nullptr;

bool in_callback_of(const ZTRmodel *m) { return t_run && t_run->in_callback && t_run->m == m; }

bool wants(ZTRmodel *m, int where) {
    if (!m->cb) return false;
    if (!m->cbadv) return true;
    return where >= 0 && where < 32 && ((m->cbmask >> where) & 1u);
}

// Calls the user's callback; a nonzero answer stops the solve.
bool invoke(SolveRun &run, CbData &cd) {
    ZTRmodel *m = run.m;
    if (m->abandoned.load()) {
        // The model was freed: its owner is gone and is not called back.
        run.s->terminate = true;
        return true;
    }
    // A callback that failed is not called again while the engine winds down.
    if (run.cb_failed) return true;
    if (!wants(m, cd.where)) return false;
    cd.model = m;
    int rc = 0;
    // A call out, run by the caller that waits for this thread if one does
    // (with the markers of the callback set on the thread that runs it).
    call_out([&] {
        SolveRun *prev = t_run;
        const ZTRmodel *prev_background = t_background;
        t_run = &run;
        t_background = run.background;
        run.current = &cd;
        run.in_callback = true;
        rc = m->cb(m, &cd, cd.where, m->cbdata);
        run.in_callback = false;
        run.current = nullptr;
        t_run = prev;
        t_background = prev_background;
    });
    if (rc) {
        run.cb_failed = true;
        run.s->terminate = true;
        return true;
    }
    return run.stop_wanted();
}

int callback_failure(ZTRmodel *m, const SolveRun &run, const char *stopped) {
    if (!run.cb_error_text.empty()) return set_error(m, ZTR_ERROR_CALLBACK, "%s", run.cb_error_text.c_str());
    return set_error(m, ZTR_ERROR_CALLBACK, "Callback returned an error; %s stopped", stopped);
}

namespace {

// Whether the activity `a` of a row with range [lo, hi] lies outside it by
// more than the feasibility tolerance `ft` (relative beyond magnitude 1).
bool row_violated(double a, double lo, double hi, double ft) {
    return a < lo - ft * std::max(1.0, std::fabs(lo)) || a > hi + ft * std::max(1.0, std::fabs(hi));
}

// Whether the callback's row `r` cuts off the point `x`; a row over
// columns `x` does not hold is not judged here (the engine decides).
bool row_cuts_off(const EngineRow &r, const std::vector<double> &x, double ft) {
    double a = 0.0;
    for (size_t k = 0; k < r.ind.size(); k++) {
        const int j = r.ind[k];
        if (j < 0 || (size_t) j >= x.size()) return true;
        a += r.val[k] * x[(size_t) j];
    }
    return row_violated(a, r.lo, r.hi, ft);
}

// Whether a lazy row the callback gave, held by the engine or not yet,
// cuts off `x`: such a point is no solution of the model.
bool breaks_a_lazy_row(const SolveRun &run, const std::vector<double> &x) {
    for (const std::vector<EngineRow> *rows : {&run.lazy_given, &run.new_rows})
        for (const EngineRow &r : *rows)
            if (!r.cut && row_cuts_off(r, x, run.feas_tol)) return true;
    return false;
}

// Objective value of a complete solution of the model's own columns that
// satisfies bounds, integrality, rows and the lazy rows given so far, or
// ZTR_INFINITY. Problems with
// columns beyond the model's (formulations), several objectives or parts
// only the nonlinear engine states (which checks the solution when it takes
// it) are not judged here.
double judge_solution(const SolveRun &run, const std::vector<double> &x) {
    const EngineProblem *p = run.prob;
    if (!p || p->ncols != run.ncols || !p->multi.empty() || p->nl) return ZTR_INFINITY;
    const double ft = run.feas_tol, it = run.int_tol;
    for (int j = 0; j < p->ncols; j++) {
        double v = x[j];
        if (v == ZTR_UNDEFINED) return ZTR_INFINITY;
        char t = p->vtype[j];
        double lo = p->lb[j], hi = p->ub[j];
        if (t == 'B') {
            lo = std::max(lo, 0.0);
            hi = std::min(hi, 1.0);
        }
        bool semi = (t == 'S' || t == 'N') && std::fabs(v) <= ft;
        if (!semi && (v < lo - ft || v > hi + ft)) return ZTR_INFINITY;
        if ((t == 'B' || t == 'I' || t == 'N') && std::fabs(v - std::round(v)) > it) return ZTR_INFINITY;
    }
    for (int i = 0; i < p->nrows; i++) {
        double a = 0.0;
        for (int k = p->rbeg[i]; k < p->rbeg[i + 1]; k++) a += p->rval[k] * x[p->rind[k]];
        if (row_violated(a, p->rlo[i], p->rhi[i], ft)) return ZTR_INFINITY;
    }
    if (breaks_a_lazy_row(run, x)) return ZTR_INFINITY;
    double obj = p->objcon;
    for (int j = 0; j < p->ncols; j++) obj += p->obj[j] * x[j];
    for (size_t k = 0; k < p->qval.size(); k++) obj += p->qval[k] * x[p->qrow[k]] * x[p->qcol[k]];
    return obj;
}

}  // namespace

void keep_offered_solutions(SolveRun &run, EngineResult &res) {
    if (run.offered.empty() || !run.prob || res.status == ZTR_STATUS_OPTIMAL) return;
    const double sense = run.prob->sense < 0 ? -1.0 : 1.0;
    for (auto &[x, judged] : run.offered) {
        if (judged >= ZTR_INFINITY) continue;
        // Judged again: lazy rows may have come since.
        const double obj = judge_solution(run, x);
        if (obj >= ZTR_INFINITY || (res.has_solution && !(sense * (obj - res.objval) < 0.0))) continue;
        res.pool_x.insert(res.pool_x.begin(), x);
        res.pool_obj.insert(res.pool_obj.begin(), obj);
        res.x = std::move(x);
        res.objval = obj;
        res.has_solution = true;
        res.solcount = (int) res.pool_x.size();
        res.rowact.assign((size_t) run.prob->nrows, 0.0);  // measured from x
        // A bound on the wrong side of the solution (the engine's, of a
        // search stopped before it had one) bounds nothing.
        if (sense * (res.objbound - obj) > 0.0) res.objbound = -sense * ZTR_INFINITY;
        res.mipgap = relative_gap(obj, res.objbound);
    }
    run.offered.clear();
}

namespace {

// Whether a row the callback gave and the engine does not hold yet cuts
// off the point `x` (a candidate solution or a node relaxation). Only such
// a row rejects the point and makes the engine take the rows and search
// again; rows the point meets wait for the next rejection or for the start
// of the search, and every later candidate is checked against them here.
bool cuts_off(const SolveRun &run, const std::vector<double> &x) {
    for (const EngineRow &r : run.new_rows)
        if (row_cuts_off(r, x, run.feas_tol)) return true;
    return false;
}

}  // namespace

void attach_callback_hooks(SolveRun &run, EngineHooks &h, int engine_cols) {
    const int sense = run.prob->sense;
    h.progress = [&run](const EngineHooks::Progress &pr) {
        CbData cd;
        cd.where = pr.where;
        cd.pr = pr;
        return invoke(run, cd);
    };
    // A point of the search (a candidate solution or a node relaxation) shown
    // to the callback at `where` through the field `point` of its data.
    auto point_hook = [&run](int where, const std::vector<double> *CbData::*point) {
        return [&run, where, point](const std::vector<double> &x, double obj, const EngineHooks::Progress &pr) {
            CbData cd;
            cd.where = where;
            cd.pr = pr;
            cd.*point = &x;
            cd.solobj = obj;
            if (invoke(run, cd)) return 1;
            return cuts_off(run, x) ? 2 : 0;
        };
    };
    h.incumbent = point_hook(ZTR_CB_MIPSOL, &CbData::sol);
    h.node = point_hook(ZTR_CB_MIPNODE, &CbData::rel);
    h.take_rows = [&run](std::vector<EngineRow> &out) {
        for (auto &r : run.new_rows) {
            if (!r.cut) run.lazy_given.push_back(r);
            out.push_back(r);
        }
        run.new_rows.clear();
    };
    h.take_user_solution = [&run, sense, engine_cols](std::vector<double> &sol) {
        if (run.offered.empty()) return false;
        // The best judged solution first, else the latest.
        size_t pick = run.offered.size() - 1;
        for (size_t k = 0; k < run.offered.size(); k++) {
            double a = run.offered[k].second, b = run.offered[pick].second;
            if (a >= ZTR_INFINITY) continue;
            if (b >= ZTR_INFINITY || (sense < 0 ? a > b : a < b)) pick = k;
        }
        sol = std::move(run.offered[pick].first);
        run.offered.erase(run.offered.begin() + (long) pick);
        sol.resize(engine_cols, ZTR_UNDEFINED);
        return true;
    };
}

}  // namespace ztr

namespace {

CbData *cbdata_of(void *cbdata) {
    if (!cbdata || !t_run || !t_run->current || t_run->current != cbdata) return nullptr;
    return static_cast<CbData *>(cbdata);
}

// Sets or (cb NULL) removes the model's callback; `adv` and `mask` as the
// advanced form gives them.
int set_callback(ZTRmodel *model, ZTRcallback cb, void *usrdata, bool adv, unsigned int mask) {
    if (int rc = check_model(model)) return rc;
    if (int rc = check_not_busy(model)) return rc;
    model->cb = cb;
    model->cbdata = cb ? usrdata : nullptr;
    model->cbadv = adv;
    model->cbmask = mask;
    return 0;
}

int cb_error(CbData *cd, int code, const char *text) {
    if (cd && valid(cd->model)) return set_error(cd->model, code, "%s", text);
    return code;
}

// Where the value of a callback item goes: the caller's result pointer.
class CbResult {
public:
    CbResult(CbData *cd, void *p) : cd_(cd), p_(p) {}
    int dbl(double v) {
        *static_cast<double *>(p_) = v;
        return 0;
    }
    int integer(int v) {
        *static_cast<int *>(p_) = v;
        return 0;
    }
    int text(const char *v) {
        *static_cast<const char **>(p_) = v;
        return 0;
    }
    // Values by model column: the engine may hold more columns.
    int columns(const std::vector<double> &v) {
        std::copy(v.begin(), v.begin() + std::min<size_t>(v.size(), t_run->ncols), static_cast<double *>(p_));
        return 0;
    }
    int wrong() { return cb_error(cd_, ZTR_ERROR_INVALID_ARGUMENT, "Callback item not available at this point"); }

private:
    CbData *cd_;
    void *p_;
};

// The items of each point; an item of another point is not available.
int simplex_item(int what, const EngineHooks::Progress &pr, CbResult &r) {
    switch (what) {
        case ZTR_CB_SPX_ITRCNT: return r.dbl(pr.iterations);
        case ZTR_CB_SPX_OBJVAL: return r.dbl(pr.objval);
        case ZTR_CB_SPX_PRIMINF:
        case ZTR_CB_SPX_DUALINF: return r.dbl(0.0);
        default: return r.wrong();
    }
}

int barrier_item(int what, const EngineHooks::Progress &pr, CbResult &r) {
    switch (what) {
        case ZTR_CB_BARRIER_ITRCNT: return r.integer((int) pr.iterations);
        case ZTR_CB_BARRIER_PRIMOBJ:
        case ZTR_CB_BARRIER_DUALOBJ: return r.dbl(pr.objval);
        default: return r.wrong();
    }
}

int mip_item(int what, const EngineHooks::Progress &pr, CbResult &r) {
    switch (what) {
        case ZTR_CB_MIP_OBJBST: return r.dbl(pr.primal_bound);
        case ZTR_CB_MIP_OBJBND: return r.dbl(pr.dual_bound);
        case ZTR_CB_MIP_NODCNT: return r.dbl(pr.nodes);
        case ZTR_CB_MIP_SOLCNT: return r.integer(pr.solcount);
        case ZTR_CB_MIP_CUTCNT: return r.integer(0);
        case ZTR_CB_MIP_NODLFT: return r.dbl(0.0);
        case ZTR_CB_MIP_ITRCNT: return r.dbl(pr.iterations);
        default: return r.wrong();
    }
}

int mipsol_item(int what, const CbData &cd, CbResult &r) {
    const auto &pr = cd.pr;
    switch (what) {
        case ZTR_CB_MIPSOL_SOL: return cd.sol ? r.columns(*cd.sol) : r.wrong();
        case ZTR_CB_MIPSOL_OBJ: return r.dbl(cd.solobj);
        case ZTR_CB_MIPSOL_OBJBST: {
            // The nonlinear engine also shows candidates no better than its
            // incumbent (for its solution pool).
            const EngineProblem *p = t_run->prob;
            if (!p || !p->nl) return r.dbl(cd.solobj);
            const bool better = p->sense < 0 ? cd.solobj > pr.primal_bound : cd.solobj < pr.primal_bound;
            return r.dbl(better ? cd.solobj : pr.primal_bound);
        }
        case ZTR_CB_MIPSOL_OBJBND: return r.dbl(pr.dual_bound);
        case ZTR_CB_MIPSOL_NODCNT: return r.dbl(pr.nodes);
        case ZTR_CB_MIPSOL_SOLCNT: return r.integer(pr.solcount);
        default: return r.wrong();
    }
}

int mipnode_item(int what, const CbData &cd, CbResult &r) {
    const auto &pr = cd.pr;
    switch (what) {
        case ZTR_CB_MIPNODE_STATUS: return r.integer(ZTR_STATUS_OPTIMAL);
        case ZTR_CB_MIPNODE_REL: return cd.rel ? r.columns(*cd.rel) : r.wrong();
        case ZTR_CB_MIPNODE_OBJBST: return r.dbl(pr.primal_bound);
        case ZTR_CB_MIPNODE_OBJBND: return r.dbl(pr.dual_bound);
        case ZTR_CB_MIPNODE_NODCNT: return r.dbl(pr.nodes);
        case ZTR_CB_MIPNODE_SOLCNT: return r.integer(pr.solcount);
        default: return r.wrong();
    }
}

int multiobj_item(int what, const CbData &cd, CbResult &r) {
    switch (what) {
        case ZTR_CB_MULTIOBJ_OBJCNT: return r.integer(cd.mo_cnt);
        case ZTR_CB_MULTIOBJ_SOLCNT: return r.integer(cd.solcount);
        case ZTR_CB_MULTIOBJ_SOL: return cd.mo_sol ? r.columns(*cd.mo_sol) : r.wrong();
        default: return r.wrong();
    }
}

}  // namespace

extern "C" {

ZTR_API int ZTRsetcallbackfunc(ZTRmodel *model, ZTRcallback cb, void *usrdata) {
    return set_callback(model, cb, usrdata, false, 0);
}

ZTR_API int ZTRsetcallbackfuncadv(ZTRmodel *model, ZTRcallback cb, void *usrdata, unsigned int mask) {
    return set_callback(model, cb, usrdata, cb != nullptr, cb ? mask : 0);
}

ZTR_API int ZTRgetcbwhatinfo(void *cbdata, int what, int *typeP, int *isarrayP) {
    CbData *cd = cbdata_of(cbdata);
    if (!cd) return ZTR_ERROR_INVALID_ARGUMENT;
    int type = 0, arr = 0;
    switch (what) {
        case ZTR_CB_MSG_STRING: type = 3; break;
        case ZTR_CB_MIPSOL_SOL:
        case ZTR_CB_MIPNODE_REL:
        case ZTR_CB_MULTIOBJ_SOL:
            type = 2;
            arr = 1;
            break;
        case ZTR_CB_PRE_COLDEL:
        case ZTR_CB_PRE_ROWDEL:
        case ZTR_CB_MIP_SOLCNT:
        case ZTR_CB_MIP_CUTCNT:
        case ZTR_CB_MIPSOL_SOLCNT:
        case ZTR_CB_MIPNODE_STATUS:
        case ZTR_CB_MIPNODE_SOLCNT:
        case ZTR_CB_MULTIOBJ_OBJCNT:
        case ZTR_CB_MULTIOBJ_SOLCNT:
        case ZTR_CB_IIS_CONSTRMIN:
        case ZTR_CB_IIS_CONSTRMAX:
        case ZTR_CB_IIS_CONSTRGUESS:
        case ZTR_CB_BARRIER_ITRCNT: type = 1; break;
        case ZTR_CB_RUNTIME:
        case ZTR_CB_WORK:
        case ZTR_CB_SPX_ITRCNT:
        case ZTR_CB_SPX_OBJVAL:
        case ZTR_CB_SPX_PRIMINF:
        case ZTR_CB_SPX_DUALINF:
        case ZTR_CB_BARRIER_PRIMOBJ:
        case ZTR_CB_BARRIER_DUALOBJ:
        case ZTR_CB_MIP_OBJBST:
        case ZTR_CB_MIP_OBJBND:
        case ZTR_CB_MIP_NODCNT:
        case ZTR_CB_MIP_NODLFT:
        case ZTR_CB_MIP_ITRCNT:
        case ZTR_CB_MIPSOL_OBJ:
        case ZTR_CB_MIPSOL_OBJBST:
        case ZTR_CB_MIPSOL_OBJBND:
        case ZTR_CB_MIPSOL_NODCNT:
        case ZTR_CB_MIPNODE_OBJBST:
        case ZTR_CB_MIPNODE_OBJBND:
        case ZTR_CB_MIPNODE_NODCNT: type = 2; break;
        default: return cb_error(cd, ZTR_ERROR_INVALID_ARGUMENT, "Unknown callback item");
    }
    if (typeP) *typeP = type;
    if (isarrayP) *isarrayP = arr;
    return 0;
}

ZTR_API int ZTRcbget(void *cbdata, int where, int what, void *resultP) {
    CbData *cd = cbdata_of(cbdata);
    if (!cd) return ZTR_ERROR_INVALID_ARGUMENT;
    if (!resultP) return cb_error(cd, ZTR_ERROR_NULL_ARGUMENT, "Result pointer is NULL");
    if (where != cd->where)
        return cb_error(cd, ZTR_ERROR_INVALID_ARGUMENT, "Callback item requested at the wrong point");
    CbResult r(cd, resultP);
    if (what == ZTR_CB_RUNTIME || what == ZTR_CB_WORK) return r.dbl(cd->pr.runtime);
    switch (where) {
        case ZTR_CB_MESSAGE: return what == ZTR_CB_MSG_STRING && cd->msg ? r.text(cd->msg) : r.wrong();
        case ZTR_CB_SIMPLEX: return simplex_item(what, cd->pr, r);
        case ZTR_CB_BARRIER: return barrier_item(what, cd->pr, r);
        case ZTR_CB_MIP: return mip_item(what, cd->pr, r);
        case ZTR_CB_MIPSOL: return mipsol_item(what, *cd, r);
        case ZTR_CB_MIPNODE: return mipnode_item(what, *cd, r);
        case ZTR_CB_MULTIOBJ: return multiobj_item(what, *cd, r);
        default: return r.wrong();
    }
}

ZTR_API int ZTRcbsolution(void *cbdata, const double *solution, double *objvalP) {
    CbData *cd = cbdata_of(cbdata);
    if (!cd) return ZTR_ERROR_INVALID_ARGUMENT;
    if (objvalP) *objvalP = ZTR_INFINITY;
    if (cd->where != ZTR_CB_MIP && cd->where != ZTR_CB_MIPNODE && cd->where != ZTR_CB_MIPSOL)
        return cb_error(cd, ZTR_ERROR_CALLBACK, "Solutions can be given at MIP, MIPNODE and MIPSOL points only");
    if (!solution) return cb_error(cd, ZTR_ERROR_NULL_ARGUMENT, "Solution is NULL");
    std::vector<double> x(solution, solution + t_run->ncols);
    for (double v : x)
        if (std::isnan(v)) return cb_error(cd, ZTR_ERROR_INVALID_ARGUMENT, "Solution holds NaN");
    // The engine takes the solution at its next opportunity; a complete
    // feasible solution's objective is known at once.
    double obj = judge_solution(*t_run, x);
    if (objvalP) *objvalP = obj;
    t_run->offered.push_back({std::move(x), obj});
    return 0;
}

static int add_row(CbData *cd, int len, const int *ind, const double *val, char sense, double rhs, bool cut) {
    if (!cd) return ZTR_ERROR_INVALID_ARGUMENT;
    if (cut && cd->where != ZTR_CB_MIPNODE)
        return cb_error(cd, ZTR_ERROR_CALLBACK, "Cuts can be added at MIPNODE points only");
    if (!cut && cd->where != ZTR_CB_MIPNODE && cd->where != ZTR_CB_MIPSOL)
        return cb_error(cd, ZTR_ERROR_CALLBACK, "Lazy constraints can be added at MIPNODE and MIPSOL points only");
    if (len < 0) return cb_error(cd, ZTR_ERROR_INVALID_ARGUMENT, "Negative row length");
    if (len > 0 && (!ind || !val)) return cb_error(cd, ZTR_ERROR_NULL_ARGUMENT, "Row arrays are NULL");
    if (sense != '<' && sense != '>' && sense != '=')
        return cb_error(cd, ZTR_ERROR_INVALID_ARGUMENT, "Invalid constraint sense");
    if (std::isnan(rhs)) return cb_error(cd, ZTR_ERROR_INVALID_ARGUMENT, "Right-hand side is NaN");
    EngineRow r;
    r.cut = cut;
    for (int k = 0; k < len; k++) {
        if (ind[k] < 0 || ind[k] >= t_run->ncols)
            return cb_error(cd, ZTR_ERROR_INDEX_OUT_OF_RANGE, "Variable index out of range");
        if (std::isnan(val[k])) return cb_error(cd, ZTR_ERROR_INVALID_ARGUMENT, "Coefficient is NaN");
        r.ind.push_back(ind[k]);
        r.val.push_back(val[k]);
    }
    if (sense != '>') r.hi = rhs;
    if (sense != '<') r.lo = rhs;
    t_run->new_rows.push_back(std::move(r));
    return 0;
}

ZTR_API int ZTRcbcut(void *cbdata, int cutlen, const int *cutind, const double *cutval, char cutsense, double cutrhs) {
    return add_row(cbdata_of(cbdata), cutlen, cutind, cutval, cutsense, cutrhs, true);
}

ZTR_API int ZTRcblazy(void *cbdata, int lazylen, const int *lazyind, const double *lazyval, char lazysense,
                      double lazyrhs) {
    return add_row(cbdata_of(cbdata), lazylen, lazyind, lazyval, lazysense, lazyrhs, false);
}

ZTR_API int ZTRcbseterror(void *cbdata, const char *message) {
    CbData *cd = cbdata_of(cbdata);
    if (!cd) return ZTR_ERROR_INVALID_ARGUMENT;
    if (!message) return cb_error(cd, ZTR_ERROR_NULL_ARGUMENT, "Message is NULL");
    t_run->cb_error_text = message;
    return 0;
}

ZTR_API int ZTRcbproceed(void *cbdata) {
    CbData *cd = cbdata_of(cbdata);
    if (!cd) return ZTR_ERROR_INVALID_ARGUMENT;
    // The engine has no separate phases to skip; the request is accepted.
    return 0;
}

ZTR_API int ZTRcbstoponemultiobj(ZTRmodel *model, void *cbdata, int objnum) {
    if (int rc = check_model(model)) return rc;
    CbData *cd = cbdata_of(cbdata);
    if (!cd || cd->model != model) return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid callback data");
    if (objnum < 0 || objnum >= num_objectives(model->data))
        return set_error(model, ZTR_ERROR_INDEX_OUT_OF_RANGE, "Objective number %d out of range", objnum);
    // The hierarchy runs by priority, highest first, the objectives of one
    // priority blended into one level: the level holding objective `objnum`
    // ends once it runs (at once when it runs now), its best solution so far
    // becoming its result.
    const ModelData &d = model->data;
    auto priority = [&d](int k) { return k < (int) d.objn.size() && d.objn[k].defined ? d.objn[k].priority : 0; };
    std::vector<int> above;
    for (int k = 0; k < num_objectives(d); k++)
        if (priority(k) > priority(objnum)) above.push_back(priority(k));
    std::sort(above.begin(), above.end());
    t_run->stop_level = (int) (std::unique(above.begin(), above.end()) - above.begin());
    return 0;
}

static int cb_set_param(void *cbdata, const char *name, int type, double num, const char *str) {
    CbData *cd = cbdata_of(cbdata);
    if (!cd) return ZTR_ERROR_INVALID_ARGUMENT;
    if (cd->where == ZTR_CB_POLLING)
        return cb_error(cd, ZTR_ERROR_CALLBACK, "Parameters can not be set from a POLLING callback");
    if (!name) return cb_error(cd, ZTR_ERROR_NULL_ARGUMENT, "Parameter name is NULL");
    int id = find_param(name);
    if (id < 0) return cb_error(cd, ZTR_ERROR_UNKNOWN_PARAMETER, "Unknown parameter");
    int ptype = param_def(id).type;
    if (ptype != type && !(ptype == ZTR_PARAM_DOUBLE && type == ZTR_PARAM_INT))
        return cb_error(cd, ZTR_ERROR_INVALID_ARGUMENT, "Parameter value of the wrong type");
    // Only the limits can change while a solve runs; they apply from the
    // next solve the engine starts.
    if (id != P_TimeLimit && id != P_NodeLimit && id != P_IterationLimit && id != P_SolutionLimit && id != P_MIPGap &&
        id != P_MIPGapAbs && id != P_Cutoff && id != P_BestObjStop && id != P_BestBdStop)
        return cb_error(cd, ZTR_ERROR_INVALID_ARGUMENT, "Parameter cannot be changed during a callback");
    (void) str;
    return set_num_param(cd->model->env, id, num);
}

ZTR_API int ZTRcbsetintparam(void *cbdata, const char *name, int value) {
    return cb_set_param(cbdata, name, ZTR_PARAM_INT, value, nullptr);
}

ZTR_API int ZTRcbsetdblparam(void *cbdata, const char *name, double value) {
    return cb_set_param(cbdata, name, ZTR_PARAM_DOUBLE, value, nullptr);
}

ZTR_API int ZTRcbsetstrparam(void *cbdata, const char *name, const char *value) {
    return cb_set_param(cbdata, name, ZTR_PARAM_STRING, 0.0, value);
}

}  // extern "C"
