// Solving a model: the result record, ZTRoptimize and its background form,
// termination, callbacks, the JSON solution and the IIS.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "internal.hpp"
#include "solve_reform.hpp"
#include "solve_state.hpp"

using namespace ztr;

namespace ztr {

namespace {

// Called when the model changes and when it is freed: stops a background
// solve and forgets the result. The state itself goes with the model.
void free_state(ZTRmodel *m) {
    SolveState *s = m->solve;
    if (!s) return;
    // The flag has to be set before the join; otherwise the join would wait for the solve to run
    // to its natural end.
    s->terminate = true;
    join_worker(*s);
    s->clear_result();
}

}  // namespace

// The lock makes the test and the join one step: of two waiting threads, the second finds the
// worker no longer joinable and returns. The worker thread must not call this, as it would wait
// for itself.
void join_worker(SolveState &s) {
    std::lock_guard<std::mutex> g(s.join_mu);
    if (s.worker.joinable()) s.worker.join();
}

// The IIS vectors keep their old content; `iis_valid` is what tells whether they count. Tuning
// results and the child environments are not part of the result and stay.
void SolveState::clear_result() {
    res = EngineResult();
    slack.clear();
    qcslack.clear();
    iis_valid = false;
    iis_minimal = false;
}

// The worker uses this object, so it is stopped and joined before any member goes. Destroying a
// std::thread that is still joinable would end the process.
SolveState::~SolveState() {
    terminate = true;
    join_worker(*this);
    for (ZTRenv *e : concurrent_envs) free_child_env(e);
    for (ZTRenv *e : multiobj_envs) free_child_env(e);
}

// Creates the state on first use. `solve_owner` holds the ownership and `solve` is the plain
// pointer that other code tests, so a null `solve` means that no state was ever needed.
SolveState &solve_state(ZTRmodel *m) {
    if (!m->solve) {
        m->solve_owner = std::make_shared<SolveState>();
        m->solve = m->solve_owner.get();
        m->free_solve = free_state;
    }
    return *m->solve;
}

// Infeasible or interrupted solves count as results too. Code that needs a solution must also test
// `has_solution`.
bool has_result(ZTRmodel *m) { return m->solve && m->solve->res.status != ZTR_STATUS_LOADED; }

}  // namespace ztr

namespace {

// Data of one callback invocation; the callback-time calls receive its
// address as `cbdata`.
struct CbData {
    ZTRmodel *model = nullptr;
    int where = 0;
    EngineHooks::Progress pr;
    const std::vector<double> *sol = nullptr;  // MIPSOL: the new incumbent
    // Objective passed along with `sol` at MIPSOL, or with `rel` at MIPNODE.
    double solobj = 0.0;
    const std::vector<double> *rel = nullptr;  // MIPNODE: the node relaxation
    const char *msg = nullptr;                 // MESSAGE: the log line
    int solcount = 0;
    const std::vector<double> *mo_sol = nullptr;  // MULTIOBJ: solution of the level
    int mo_cnt = 0;                               // MULTIOBJ: levels done
};

// The process-wide interrupt request (ZTRinterrupt). A signal handler sets
// it, so it is a lock-free atomic and nothing else.
std::atomic<int> g_interrupt{0};
static_assert(std::atomic<int>::is_always_lock_free, "the interrupt request must be signal-safe");

// Per-solve context shared by the engine hooks.
struct SolveRun {
    ZTRmodel *m = nullptr;
    SolveState *s = nullptr;
    // A solve on its caller's thread also heeds the process-wide interrupt
    // request; a background solve is stopped only through its own flag.
    bool heed_interrupt = false;
    // Combines the model's own flag with the process-wide one. The engine polls it through the
    // interrupt hook, and invoke() returns it after each successful callback.
    bool stop_wanted() const {
        return s->terminate.load() || (heed_interrupt && g_interrupt.load(std::memory_order_relaxed) != 0);
    }
    // Number of columns the callback may see and use. In a solve these are the model's own, while
    // the engine may hold further ones from SOS or piecewise-linear formulations.
    int ncols = 0;
    // Set once the callback returns nonzero. It blocks further callbacks and makes the solve
    // return a callback error even if the engine itself ended normally.
    bool cb_failed = false;
    std::vector<EngineRow> new_rows;         // cuts and lazy rows of the callback
    // Solutions handed in by the callback, with their objective when known.
    std::vector<std::pair<std::vector<double>, double>> offered;
    // Lets the log hook see that a line was written from inside the callback, so that it does not
    // call the callback again.
    bool in_callback = false;
    // Points to the invocation in progress and is null otherwise. cbdata_of() compares the
    // caller's pointer against it.
    CbData *current = nullptr;
    int level = 0;        // priority level being solved (multi-objective)
    int stop_level = -1;  // level asked to stop by the callback
    std::string cb_error_text;  // the callback's account of a failure
    // Points to a local of run_solve. It stays null for IIS and tuning, where judge_solution then
    // gives ZTR_INFINITY.
    const EngineProblem *prob = nullptr;  // the problem being solved
    // Starting values; run_solve replaces them with the tolerances of the options in force.
    double feas_tol = 1e-6, int_tol = 1e-5;
};

// Objective value of a complete solution of the model's own columns that
// satisfies bounds, integrality and rows, or ZTR_INFINITY. Problems with
// columns beyond the model's (formulations) or several objectives are not
// judged here.
double judge_solution(const SolveRun &run, const std::vector<double> &x) {
    const EngineProblem *p = run.prob;
    if (!p || p->ncols != run.ncols || !p->multi.empty()) return ZTR_INFINITY;
    const double ft = run.feas_tol, it = run.int_tol;
    for (int j = 0; j < p->ncols; j++) {
        double v = x[j];
        // An undefined entry means the solution is partial, so no objective can be given for it.
        if (v == ZTR_UNDEFINED) return ZTR_INFINITY;
        char t = p->vtype[j];
        double lo = p->lb[j], hi = p->ub[j];
        // A binary column is held to 0..1 even if its stored bounds are wider.
        if (t == 'B') { lo = std::max(lo, 0.0); hi = std::min(hi, 1.0); }
        // Semi-continuous and semi-integer columns may be zero whatever their lower bound. With
        // bounds 5 and 10, the value 0 passes and 3 fails.
        bool semi = (t == 'S' || t == 'N') && std::fabs(v) <= ft;
        if (!semi && (v < lo - ft || v > hi + ft)) return ZTR_INFINITY;
        if ((t == 'B' || t == 'I' || t == 'N') && std::fabs(v - std::round(v)) > it) return ZTR_INFINITY;
    }
    for (int i = 0; i < p->nrows; i++) {
        double a = 0.0;
        for (int k = p->rbeg[i]; k < p->rbeg[i + 1]; k++) a += p->rval[k] * x[p->rind[k]];
        // The row tolerance grows with the size of the bound: at 1e-6 and a bound of 1000, a
        // violation of 0.001 is still accepted. Below 1 it stays absolute.
        if (a < p->rlo[i] - ft * std::max(1.0, std::fabs(p->rlo[i])) ||
            a > p->rhi[i] + ft * std::max(1.0, std::fabs(p->rhi[i])))
            return ZTR_INFINITY;
    }
    double obj = p->objcon;
    for (int j = 0; j < p->ncols; j++) obj += p->obj[j] * x[j];
    for (size_t k = 0; k < p->qval.size(); k++) obj += p->qval[k] * x[p->qrow[k]] * x[p->qcol[k]];
    return obj;
}

// The run whose callback is executing on this thread. Being thread-local, it makes callback data
// unusable from other threads.
thread_local SolveRun *t_run = nullptr;
// The model whose background solve runs on this thread, if any.
thread_local const ZTRmodel *t_background = nullptr;

}  // namespace

bool ztr::in_callback_of(const ZTRmodel *m) { return t_run && t_run->in_callback && t_run->m == m; }

// Tells whether the calling thread is the one solving `m` in the background. ZTRsync uses this to
// avoid joining its own thread.
bool ztr::on_background_of(const ZTRmodel *m) { return m && t_background == m; }

namespace {

bool wants(ZTRmodel *m, int where) {
    if (!m->cb) return false;
    // A callback set without a mask gets all points. With a mask, bit `where` decides: mask 8
    // admits only point 3.
    if (!m->cbadv) return true;
    // The range test comes first because shifting a 32-bit mask by 32 or more, or by a negative
    // count, is undefined.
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
    // The callback may solve another model on this thread, which sets t_run for its own callbacks.
    // The previous value is therefore saved here and put back afterwards.
    SolveRun *prev = t_run;
    t_run = &run;
    run.current = &cd;
    run.in_callback = true;
    int rc = m->cb(m, &cd, cd.where, m->cbdata);
    run.in_callback = false;
    run.current = nullptr;
    t_run = prev;
    // A nonzero answer both marks the failure and raises the stop flag, so that the engine's next
    // poll ends the solve.
    if (rc) {
        run.cb_failed = true;
        run.s->terminate = true;
        return true;
    }
    // Even after a zero answer the solve may have to stop, for instance because the callback
    // called ZTRterminate.
    return run.stop_wanted();
}

// Parameter values are stored as doubles, so integer ones are cast back here. The result is a
// snapshot: later parameter changes do not reach a solve that has already taken its options.
EngineOptions options_of(const ParamValues &pv) {
    auto I = [&](int id) { return (int)pv.num[id]; };
    auto D = [&](int id) { return pv.num[id]; };
    EngineOptions o;
    o.output = I(P_OutputFlag) != 0;
    o.time_limit = D(P_TimeLimit);
    o.mip_gap = D(P_MIPGap);
    o.mip_gap_abs = D(P_MIPGapAbs);
    o.threads = I(P_Threads);
    o.node_limit = D(P_NodeLimit);
    o.iteration_limit = D(P_IterationLimit);
    o.solution_limit = I(P_SolutionLimit);
    o.seed = I(P_Seed);
    o.presolve = I(P_Presolve);
    o.method = I(P_Method);
    o.feas_tol = D(P_FeasibilityTol);
    o.opt_tol = D(P_OptimalityTol);
    o.int_feas_tol = D(P_IntFeasTol);
    o.cutoff = D(P_Cutoff);
    o.best_obj_stop = D(P_BestObjStop);
    o.best_bd_stop = D(P_BestBdStop);
    o.dual_reductions = I(P_DualReductions);
    o.infunbd_info = I(P_InfUnbdInfo);
    o.heuristics = D(P_Heuristics);
    o.pool_solutions = I(P_PoolSolutions);
    return o;
}

EngineOptions options_of(ZTRenv *e) { return options_of(e->params); }

// Gives the highest defined objective number plus one, and at least 1. With only objective 3
// defined the answer is 4, and objective() fills in the undefined numbers.
int num_objectives(const ModelData &d) {
    int n = 1;
    for (size_t k = 0; k < d.objn.size(); k++)
        if (d.objn[k].defined) n = std::max(n, (int)k + 1);
    return n;
}

// Objective k as a dense vector (objective 0 is the primary objective
// unless it was given as objective number 0).
EngineObjective objective(const ModelData &d, int k) {
    EngineObjective o;
    int n = (int)d.vars.size();
    o.coef.assign(n, 0.0);
    if (k < (int)d.objn.size() && d.objn[k].defined) {
        const ObjN &x = d.objn[k];
        // Repeated indices are summed, and terms whose index lies outside the current variables
        // are skipped.
        for (size_t t = 0; t < x.terms.ind.size(); t++)
            if (x.terms.ind[t] >= 0 && x.terms.ind[t] < n) o.coef[x.terms.ind[t]] += x.terms.val[t];
        o.constant = x.constant;
        o.priority = x.priority;
        o.weight = x.weight;
        o.abstol = x.abstol;
        o.reltol = x.reltol;
    } else if (k == 0) {
        o.coef = d.vars.obj;
        o.constant = d.objcon;
    } else {
        // A gap in the numbering becomes an all-zero objective with weight 0, so later objectives
        // keep their numbers.
        o.weight = 0.0;
    }
    return o;
}

// The model of the last update as an engine problem; refuses what the
// engine cannot solve exactly.
int build_problem(ZTRmodel *m, EngineProblem &p) {
    const ModelData &d = m->data;
    int rc = 0;
    if (d.qconstrs.size() > 0)
        return set_error(m, ZTR_ERROR_NOT_SUPPORTED, "Quadratic constraints are not supported");
    if (d.gencons.size() > 0) {
        static const char *const kNames[] = {"MAX", "MIN", "ABS", "AND", "OR", "NORM", "INDICATOR",
                                             "PWL", "POLY", "EXP", "EXPA", "LOG", "LOGA", "POW",
                                             "SIN", "COS", "TAN", "LOGISTIC", "NL"};
        // Only the first general constraint is named in the message. A type code outside the table
        // is reported as unknown.
        int t = d.gencons.gc[0].type;
        const char *what = t >= 0 && t < (int)(sizeof kNames / sizeof kNames[0]) ? kNames[t] : "unknown";
        return set_error(m, ZTR_ERROR_NOT_SUPPORTED,
                         "General constraints are not supported (the model has %zu, the first of type %s)",
                         d.gencons.size(), what);
    }
    if (d.nlcons.size() > 0)
        return set_error(m, ZTR_ERROR_NOT_SUPPORTED, "Nonlinear constraints are not supported");
    if (d.nlobj.size() > 0)
        return set_error(m, ZTR_ERROR_NOT_SUPPORTED, "Nonlinear objectives are not supported");
    const int n = (int)d.vars.size();
    const int r = (int)d.constrs.size();
    p.name = d.name;
    p.ncols = n;
    p.nrows = r;
    // The sign follows the objective sense, -1 for maximizing and 1 for minimizing. run_solve
    // reads it again to compare offered solutions.
    p.sense = d.objsense == ZTR_MAXIMIZE ? -1 : 1;
    p.lb = d.vars.lb;
    p.ub = d.vars.ub;
    p.vtype = d.vars.vtype;
    {
        auto vb = d.vars.extra.find("vbasis");
        auto cb = d.constrs.extra.find("cbasis");
        // A starting basis is passed on only if it covers all variables and all constraints.
        // Otherwise both lists stay empty.
        if (vb != d.vars.extra.end() && cb != d.constrs.extra.end() && vb->second.num.size() >= (size_t)n &&
            cb->second.num.size() >= (size_t)r) {
            for (int j = 0; j < n; j++) p.vbasis.push_back((int)vb->second.num[j]);
            for (int i = 0; i < r; i++) p.cbasis.push_back((int)cb->second.num[i]);
        }
    }
    {
        auto it = d.vars.extra.find("start");
        if (it != d.vars.extra.end()) {
            p.start = it->second.num;
            // Variables without a stored start value are padded as undefined, which leaves a
            // partial start.
            p.start.resize(n, ZTR_UNDEFINED);
        }
    }
    p.rbeg.assign(1, 0);
    p.rbeg.reserve(r + 1);
    for (int i = 0; i < r; i++) {
        const SparseVec &row = d.constrs.row[i];
        for (size_t t = 0; t < row.ind.size(); t++) {
            // Explicit zeros are left out, so an engine row can be shorter than the model's row.
            if (row.val[t] == 0.0) continue;
            p.rind.push_back(row.ind[t]);
            p.rval.push_back(row.val[t]);
        }
        p.rbeg.push_back((int)p.rind.size());
        double rhs = d.constrs.rhs[i];
        // A range row kept without a slack column: lower <= a.x <= upper.
        if (i < (int)d.constrs.slack.size() && d.constrs.slack[i] < 0 && d.constrs.sense[i] == '<' &&
            !std::isnan(d.constrs.rlo[i]) && d.constrs.rhi[i] == rhs) {
            // With right-hand side 8 and lower limit 3 this becomes 3 <= a.x <= 8. The condition
            // above asks for no slack column, sense '<', a lower limit that is not NaN and an
            // upper limit still equal to the right-hand side.
            p.rlo.push_back(d.constrs.rlo[i]);
            p.rhi.push_back(rhs);
            continue;
        }
        // An open side is written as 1e100 in size instead of a true infinity. A sense that is
        // neither '<' nor '>' is treated as equality.
        switch (d.constrs.sense[i]) {
        case '<': p.rlo.push_back(-1e100); p.rhi.push_back(rhs); break;
        case '>': p.rlo.push_back(rhs); p.rhi.push_back(1e100); break;
        default: p.rlo.push_back(rhs); p.rhi.push_back(rhs); break;
        }
    }
    int nobj = num_objectives(d);
    if (nobj >= 2) {
        if (d.qobj.size() > 0)
            return set_error(m, ZTR_ERROR_NOT_SUPPORTED,
                             "Quadratic objectives in multi-objective models are not supported");
        // With several objectives `p.obj` and `p.objcon` are left alone; a filled `multi` is what
        // marks the problem as multi-objective.
        for (int k = 0; k < nobj; k++) p.multi.push_back(objective(d, k));
    } else {
        EngineObjective o = objective(d, 0);
        p.obj = o.coef;
        p.objcon = o.constant;
    }
    p.qrow = d.qobj.row;
    p.qcol = d.qobj.col;
    p.qval = d.qobj.val;
    // SOS constraints and piecewise-linear objectives become extra columns
    // and rows after the model's own.
    std::vector<SosSet> sets;
    for (size_t k = 0; k < d.sos.size(); k++) {
        SosSet st;
        st.type = d.sos.type[k];
        st.vars = d.sos.members[k].ind;
        st.weights = d.sos.members[k].val;
        sets.push_back(std::move(st));
    }
    std::vector<PwlTerm> pwl;
    for (size_t j = 0; j < d.pwl.size() && j < (size_t)n; j++) {
        // An empty breakpoint list means the variable has no piecewise-linear objective.
        if (d.pwl[j].x.empty()) continue;
        PwlTerm t;
        t.var = (int)j;
        t.x = d.pwl[j].x;
        t.y = d.pwl[j].y;
        pwl.push_back(std::move(t));
    }
    if ((!sets.empty() || !pwl.empty()) && !p.multi.empty())
        return set_error(m, ZTR_ERROR_NOT_SUPPORTED,
                         "SOS constraints and piecewise-linear objectives in multi-objective models are not supported");
    std::string err;
    // Both steps extend `p`, the SOS sets first and the piecewise-linear terms on the result. If
    // the first fails, the second is not run and `rc` keeps the first code.
    if ((rc = reformulate_sos(p, sets, err)) || (rc = reformulate_pwl(p, pwl, err)))
        return set_error(m, rc, "%s", err.c_str());
    return 0;
}

// Runs the engine on the model and stores the result. Called on the
// caller's thread or on the background thread; holds no library lock while
// the engine (and so the callback) runs.
int run_solve(ZTRmodel *m, const ParamValues *params = nullptr, bool quiet = false) {
    SolveState &s = solve_state(m);
    // The old result goes before the model is checked, so a refused model does not go on showing
    // an earlier solution.
    s.res = EngineResult();
    s.slack.clear();
    s.iis_valid = false;
    EngineProblem p;
    int rc = build_problem(m, p);
    if (rc) return rc;
    // The tuner passes its own parameter set; other solves read the environment's.
    EngineOptions o = params ? options_of(*params) : options_of(m->env);
    if (quiet) o.output = false;
    SolveRun run;
    run.m = m;
    run.s = &s;
    // `t_background` is set only on a worker thread, so this is true for solves on the caller's
    // thread.
    run.heed_interrupt = !t_background;
    run.ncols = (int)m->data.vars.size();  // the engine may hold more columns
    // The hooks below capture `run`, `p` and other locals by reference, so they must not outlive
    // this call.
    run.prob = &p;
    run.feas_tol = o.feas_tol;
    run.int_tol = o.int_feas_tol;
    const int engine_cols = p.ncols;
    EngineHooks h;
    h.log = [&](const std::string &line) {
        // Tuning trials run quietly: no log line is passed on and no MESSAGE callback is made.
        if (quiet) return;
        log_line(m->env, line.c_str());
        // A line logged from within this run's callback still reaches the log but does not start a
        // nested callback.
        if (m->cb && !run.in_callback && wants(m, ZTR_CB_MESSAGE)) {
            CbData cd;
            cd.where = ZTR_CB_MESSAGE;
            cd.msg = line.c_str();
            invoke(run, cd);
        }
    };
    h.interrupt = [&]() { return run.stop_wanted(); };
    // Without a callback these hooks stay unset. The interrupt hook above is set in either case,
    // so such a solve can still be stopped.
    if (m->cb && !quiet) {
        h.progress = [&](const EngineHooks::Progress &pr) {
            CbData cd;
            cd.where = pr.where;
            cd.pr = pr;
            return invoke(run, cd);
        };
        h.incumbent = [&](const std::vector<double> &x, double obj, const EngineHooks::Progress &pr) {
            CbData cd;
            cd.where = ZTR_CB_MIPSOL;
            cd.pr = pr;
            cd.sol = &x;
            cd.solobj = obj;
            size_t before = run.new_rows.size();
            if (invoke(run, cd)) return 1;
            // The answer to the engine is 1 to stop, 2 when the callback added rows and 0 to go
            // on. Added rows are recognized by the growth of `new_rows`, and the node hook follows
            // the same scheme.
            return run.new_rows.size() > before ? 2 : 0;
        };
        h.node = [&](const std::vector<double> &x, double obj, const EngineHooks::Progress &pr) {
            CbData cd;
            cd.where = ZTR_CB_MIPNODE;
            cd.pr = pr;
            cd.rel = &x;
            cd.solobj = obj;
            size_t before = run.new_rows.size();
            if (invoke(run, cd)) return 1;
            return run.new_rows.size() > before ? 2 : 0;
        };
        h.take_rows = [&](std::vector<EngineRow> &out) {
            for (auto &r : run.new_rows) out.push_back(r);
            // Clearing the queue makes sure each row is handed over once.
            run.new_rows.clear();
        };
        h.take_user_solution = [&](std::vector<double> &sol) {
            if (run.offered.empty()) return false;
            // The best judged solution first, else the latest.
            size_t pick = run.offered.size() - 1;
            for (size_t k = 0; k < run.offered.size(); k++) {
                double a = run.offered[k].second, b = run.offered[pick].second;
                // Unjudged solutions never replace the current pick. When minimizing with
                // objectives 9, 12 and ZTR_INFINITY, the pick starts at the last, moves to 9 and
                // stays there as 12 is worse.
                if (a >= ZTR_INFINITY) continue;
                if (b >= ZTR_INFINITY || (p.sense < 0 ? a > b : a < b)) pick = k;
            }
            sol = std::move(run.offered[pick].first);
            run.offered.erase(run.offered.begin() + (long)pick);
            // The callback knows only the model's own columns. Those added by a formulation are
            // filled as undefined.
            sol.resize(engine_cols, ZTR_UNDEFINED);
            return true;
        };
    }
    // One set of options per multi-objective environment, in creation order. If the model has
    // none, `levels` stays empty.
    for (ZTRenv *e : s.multiobj_envs) {
        EngineOptions lo = options_of(e);
        if (quiet) lo.output = false;
        o.levels.push_back(lo);
    }
    // True only while the level that the callback named is the one running.
    h.level_stop = [&]() { return run.stop_level >= 0 && run.stop_level == run.level; };
    h.level_done = [&](int done, const std::vector<double> &x, int solcount) {
        // The count of finished levels is also the number of the next one: after the first level
        // `done` is 1. The stop request is reset before the callback below runs, so a request made
        // there for the next level survives.
        run.level = done;
        run.stop_level = -1;
        if (!m->cb || quiet) return run.stop_wanted();
        CbData cd;
        cd.where = ZTR_CB_MULTIOBJ;
        cd.mo_sol = &x;
        cd.mo_cnt = done;
        cd.solcount = solcount;
        return invoke(run, cd);
    };
    EngineResult res;
    rc = engine_solve(p, o, h, res);
    if (rc) return set_error(m, rc, "%s", res.error.c_str());
    // Columns and rows of the formulation beyond the model's own stay inside.
    const size_t nv = m->data.vars.size(), nr = m->data.constrs.size();
    if ((size_t)p.ncols != nv || (size_t)p.nrows != nr) {
        // Only shortens: a vector the engine left empty, such as missing duals, stays empty.
        auto trim = [](auto &v, size_t k) { if (v.size() > k) v.resize(k); };
        trim(res.x, nv);
        trim(res.rc, nv);
        trim(res.vbasis, nv);
        trim(res.unbd_ray, nv);
        trim(res.pi, nr);
        trim(res.cbasis, nr);
        trim(res.rowact, nr);
        // A certificate needs every row and column of the formulation.
        res.has_farkas = false;
        res.farkas_dual.clear();
        for (auto &x : res.pool_x) trim(x, nv);
        // The basis head refers to the enlarged problem and cannot be cut to size, so
        // ZTRgetBasisHead reports that none is available.
        res.bhead.clear();
    }
    // Largest violation of bounds, rows and integrality by the solution.
    if (res.has_solution) {
        const ModelData &d = m->data;
        double vio = 0.0;
        for (size_t j = 0; j < nv; j++) {
            double x = res.x[j], lo = d.vars.lb[j], hi = d.vars.ub[j];
            char t = d.vars.vtype[j];
            // A semi-continuous or semi-integer column at exactly zero is not measured against its
            // bounds.
            bool zero_ok = (t == 'S' || t == 'N') && x == 0.0;
            // Both differences are negative inside the bounds, and `vio` starts at 0, so only real
            // violations count: x = 2.3 with upper bound 2 gives 0.3.
            if (!zero_ok) vio = std::max({vio, lo - x, x - hi});
            if (t == 'B' || t == 'I' || t == 'N') vio = std::max(vio, std::fabs(x - std::round(x)));
        }
        for (size_t i = 0; i < nr && i < res.rowact.size(); i++) {
            double a = res.rowact[i], rhs = d.constrs.rhs[i];
            char sn = d.constrs.sense[i];
            // Equality rows pass both tests, so a deviation to either side is measured.
            if (sn != '>') vio = std::max(vio, a - rhs);
            if (sn != '<') vio = std::max(vio, rhs - a);
        }
        res.max_vio = vio;
    }
    s.res = std::move(res);
    if (s.res.has_solution) {
        // Slack is right-hand side minus activity: 10 and 7 give 3. For a '>' row that holds with
        // room to spare it is therefore negative.
        s.slack.resize(nr);
        for (size_t i = 0; i < nr && i < s.res.rowact.size(); i++)
            s.slack[i] = m->data.constrs.rhs[i] - s.res.rowact[i];
    }
    // The result is already stored at this point, so what the engine had found stays readable
    // under the INTERRUPTED status although the call returns an error.
    if (run.cb_failed) {
        s.res.status = ZTR_STATUS_INTERRUPTED;
        if (!run.cb_error_text.empty()) return set_error(m, ZTR_ERROR_CALLBACK, "%s", run.cb_error_text.c_str());
        return set_error(m, ZTR_ERROR_CALLBACK, "Callback returned an error; optimization stopped");
    }
    return 0;
}

// The deletion filter over rows and bounds; the result goes to the IIS
// attributes.
int run_iis(ZTRmodel *m) {
    SolveState &s = solve_state(m);
    // Cleared first and set again only at the very end, so an error on the way leaves no IIS
    // marked valid.
    s.iis_valid = false;
    const ModelData &d = m->data;
    EngineProblem p;
    // Tested before build_problem, which would turn the sets into additional rows and columns.
    if (d.sos.size() > 0)
        return set_error(m, ZTR_ERROR_NOT_SUPPORTED, "IIS of models with SOS constraints is not supported");
    int rc = build_problem(m, p);
    if (rc) return rc;
    IisRequest req;
    // Reads an optional per-element attribute. Elements without a stored value get -1, also when
    // the stored list is shorter than `n`.
    auto force = [&](ElemCommon &c, const char *name, size_t n) {
        std::vector<int> f(n, -1);
        auto it = c.extra.find(name);
        if (it != c.extra.end())
            for (size_t i = 0; i < n && i < it->second.num.size(); i++) f[i] = (int)it->second.num[i];
        return f;
    };
    req.force_row = force(m->data.constrs, "iisconstrforce", d.constrs.size());
    req.force_lb = force(m->data.vars, "iislbforce", d.vars.size());
    req.force_ub = force(m->data.vars, "iisubforce", d.vars.size());
    EngineOptions o = options_of(m->env);
    SolveRun run;
    run.m = m;
    run.s = &s;
    run.heed_interrupt = !t_background;
    run.ncols = p.ncols;
    EngineHooks h;
    h.interrupt = [&]() { return run.stop_wanted(); };
    if (m->cb) {
        h.progress = [&](const EngineHooks::Progress &pr) {
            CbData cd;
            // Polling keeps its own point, while other progress is reported to the callback as
            // IIS.
            cd.where = pr.where == ZTR_CB_POLLING ? ZTR_CB_POLLING : ZTR_CB_IIS;
            cd.pr = pr;
            return invoke(run, cd);
        };
    }
    IisResult out;
    std::string err;
    rc = engine_iis(p, o, h, req, out, err);
    // Tested before `rc`, since a failing callback also stops the engine and its own message
    // should be the one returned.
    if (run.cb_failed) {
        if (!run.cb_error_text.empty()) return set_error(m, ZTR_ERROR_CALLBACK, "%s", run.cb_error_text.c_str());
        return set_error(m, ZTR_ERROR_CALLBACK, "Callback returned an error; IIS computation stopped");
    }
    if (rc == ZTR_ERROR_CALLBACK) return set_error(m, rc, "IIS computation interrupted");
    if (rc) return set_error(m, rc, "%s", err.c_str());
    // Brings the answers to the model's size, cutting off rows and columns that piecewise-linear
    // formulations added at the end.
    out.row.resize(d.constrs.size());
    out.lb.resize(d.vars.size());
    out.ub.resize(d.vars.size());
    s.iis_constr = out.row;
    s.iis_lb = out.lb;
    s.iis_ub = out.ub;
    // These kinds take no part in the computation; the lists are filled with zeros so that there
    // is one entry per element.
    s.iis_sos.assign(d.sos.size(), 0);
    s.iis_qconstr.assign(d.qconstrs.size(), 0);
    s.iis_genconstr.assign(d.gencons.size(), 0);
    s.iis_minimal = out.minimal;
    s.iis_valid = true;
    int nr = 0, nb = 0;
    for (int v : out.row) nr += v;
    // The lower and the upper flag are added separately, so a variable can contribute two bounds.
    for (size_t j = 0; j < out.lb.size(); j++) nb += out.lb[j] + out.ub[j];
    logf(m->env, "IIS computed: %d constraints, %d bounds", nr, nb);
    return 0;
}

// Tuning: a few parameter sets that the engine reacts to, each solved once
// quietly; the sets are ranked by outcome and time, best first. The tuner
// callback is called between trials on the calling thread.
int run_tune(ZTRmodel *m) {
    SolveState &s = solve_state(m);
    // A copy, so the candidates are built from the same starting values even if the environment's
    // parameters change during tuning.
    const ParamValues base = m->env->params;
    bool mip = false;
    for (char t : m->data.vars.vtype) mip = mip || t != 'C';
    // SOS sets count as discrete even when all variables are continuous.
    mip = mip || m->data.sos.size() > 0;
    std::vector<ParamValues> cands;
    // Each candidate is the base set with the listed changes only; changes do not add up from one
    // candidate to the next. Both kinds of model end up with six candidates, the unchanged base
    // first.
    auto with = [&](std::initializer_list<std::pair<int, double>> changes) {
        ParamValues pv = base;
        for (auto &c : changes) pv.num[c.first] = c.second;
        cands.push_back(pv);
    };
    cands.push_back(base);
    with({{P_Presolve, 0}});
    with({{P_Presolve, 2}});
    if (mip) {
        with({{P_Seed, base.num[P_Seed] + 1}});
        with({{P_Heuristics, 0.2}});
        with({{P_Heuristics, 0.0}});
    } else {
        with({{P_Method, 0}});
        with({{P_Method, 1}});
        with({{P_Method, 2}});
    }
    const double budget = base.num[P_TuneTimeLimit];
    struct Trial { size_t cand; int rank; double time; };
    std::vector<Trial> trials;
    // This run serves the polling callback and the stop test between trials. The trials themselves
    // get their own inside run_solve.
    SolveRun run;
    run.m = m;
    run.s = &s;
    run.heed_interrupt = !t_background;
    run.ncols = (int)m->data.vars.size();
    const auto t0 = std::chrono::steady_clock::now();
    logf(m->env, "Tuning %zu parameter sets", cands.size());
    for (size_t k = 0; k < cands.size(); k++) {
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // A negative budget means no limit. The time is checked between trials, and the trials
        // already done are still ranked after a break.
        if (budget >= 0 && elapsed >= budget) break;
        if (run.stop_wanted()) break;
        if (m->cb) {
            CbData cd;
            cd.where = ZTR_CB_POLLING;
            cd.pr.runtime = elapsed;
            // invoke() also returns true for a plain stop request, which is not an error, so the
            // failure flag is tested as well.
            if (invoke(run, cd) && run.cb_failed) {
                s.clear_result();
                if (!run.cb_error_text.empty())
                    return set_error(m, ZTR_ERROR_CALLBACK, "%s", run.cb_error_text.c_str());
                return set_error(m, ZTR_ERROR_CALLBACK, "Callback returned an error; tuning stopped");
            }
        }
        ParamValues pv = cands[k];
        // A trial may use no more than what is left: with a budget of 60, 50 seconds gone and a
        // limit of 100, it gets 10 seconds.
        if (budget >= 0) pv.num[P_TimeLimit] = std::min(pv.num[P_TimeLimit], std::max(0.0, budget - elapsed));
        int rc = run_solve(m, &pv, true);
        if (rc) {
            s.clear_result();
            return rc;
        }
        int st = s.res.status;
        // Rank 0 means the solve reached a definite answer; limits, interruptions and other
        // endings get rank 1.
        int rank = st == ZTR_STATUS_OPTIMAL || st == ZTR_STATUS_INFEASIBLE || st == ZTR_STATUS_UNBOUNDED ||
                           st == ZTR_STATUS_INF_OR_UNBD
                       ? 0
                       : 1;
        trials.push_back({k, rank, s.res.runtime});
        logf(m->env, "Tuning trial %zu: status %d, %.3f seconds", k, st, s.res.runtime);
    }
    // The last trial's result must not pass for a solution the user asked for.
    s.clear_result();
    // Rank goes before time: an optimal run of 9 seconds beats one that hit a limit after 5. The
    // stable sort keeps ties in candidate order, so the base set wins over an equal variant.
    std::stable_sort(trials.begin(), trials.end(), [](const Trial &a, const Trial &b) {
        return a.rank != b.rank ? a.rank < b.rank : a.time < b.time;
    });
    int keep = (int)base.num[P_TuneResults];
    s.tune_results.clear();
    for (const Trial &t : trials) {
        // A negative `keep` retains all trials.
        if (keep >= 0 && (int)s.tune_results.size() >= keep) break;
        s.tune_results.push_back(cands[t.cand]);
    }
    logf(m->env, "Tuning finished: %zu results", s.tune_results.size());
    return 0;
}

// Common start of foreground and background solves. The checks come first because the steps after
// them would disturb a solve that is still running.
int begin_solve(ZTRmodel *m) {
    if (int rc = check_model(m)) return rc;
    if (int rc = check_not_busy(m)) return rc;
    SolveState &s = solve_state(m);
    // A background solve that has ended but was never waited for still has a joinable thread. It
    // is joined here because assigning a new thread over it would end the process.
    join_worker(s);
    // Drops a stop request left from before. The process-wide interrupt is not reset here; that
    // takes ZTRclearinterrupt.
    s.terminate = false;
    return 0;
}

// A solve on the caller's thread. The caller may let other threads run
// meanwhile (a binding releases its interpreter lock), and one of them may
// free the model: the free then stops the solve, and the model is destroyed
// here once the solve has returned. The model stays unchangeable while it is
// solved, also from inside a callback.
template <class Run>
int foreground_solve(ZTRmodel *m, Run run) {
    // From here on each path has to leave through end_call, also when begin_solve refuses.
    if (!enter_call(m)) return ZTR_ERROR_NULL_ARGUMENT;
    int rc = begin_solve(m);
    if (!rc) {
        // Passes on the address of the stop flag, through which a free from another thread can end
        // this solve. begin_solve has created the state, so `m->solve` is not null.
        arm_stop(m, &m->solve->terminate);
        m->busy = true;
        rc = run(m);
        m->busy = false;
    }
    // The model may be destroyed in here, so `m` must not be used afterwards.
    return end_call(m, rc);
}

// Accepts only the address of the invocation now running on this thread. A pointer kept from an
// earlier callback or used on another thread gives null, and it is compared before it is ever
// read.
CbData *cbdata_of(void *cbdata) {
    if (!cbdata || !t_run || !t_run->current || t_run->current != cbdata) return nullptr;
    return static_cast<CbData *>(cbdata);
}

// Records the text on the model if there is one to record it on, and returns the code either way.
int cb_error(CbData *cd, int code, const char *text) {
    if (cd && valid(cd->model)) return set_error(cd->model, code, "%s", text);
    return code;
}

// Appends `s` to `out` as a JSON string.
void json_string(std::string &out, const std::string &s) {
    out += '"';
    // Read as unsigned so that bytes from 0x80 up, as in UTF-8 names, do not turn negative and
    // fall into the control character branch.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += (char)c;
            }
        }
    }
    out += '"';
}

// NaN is written as plus infinity, because the comparison with 0 is false for it. Seventeen
// significant digits let a double be read back exactly.
void json_number(std::string &out, double v) {
    if (!std::isfinite(v) || std::fabs(v) >= ZTR_INFINITY) {
        // JSON has no infinity; the library's infinity value stands for it.
        v = v < 0 ? -ZTR_INFINITY : ZTR_INFINITY;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    out += buf;
}

}  // namespace

extern "C" {

ZTR_API int ZTRoptimize(ZTRmodel *model) {
    return foreground_solve(model, [](ZTRmodel *m) { return run_solve(m); });
}

ZTR_API int ZTRcomputeIIS(ZTRmodel *model) { return foreground_solve(model, run_iis); }

ZTR_API int ZTRtunemodel(ZTRmodel *model) { return foreground_solve(model, run_tune); }

// Results are sorted best first, so index 0 is the best set. Loading one replaces all parameters
// of the model's environment, including any changed since the tuning.
ZTR_API int ZTRgettuneresult(ZTRmodel *model, int i) {
    if (int rc = check_model(model)) return rc;
    if (int rc = check_not_busy(model)) return rc;
    SolveState &s = solve_state(model);
    if (i < 0 || i >= (int)s.tune_results.size())
        return set_error(model, ZTR_ERROR_INDEX_OUT_OF_RANGE, "Tuning result %d does not exist (%zu results)",
                         i, s.tune_results.size());
    // The whole parameter set is replaced under the environment's lock, so that others taking the
    // lock do not see a half-copied one.
    std::lock_guard<std::mutex> g(model->env->mu);
    model->env->params = s.tune_results[(size_t)i];
    return 0;
}

ZTR_API int ZTRwritetunelog(ZTRmodel *model, int i, const char *filename) {
    if (int rc = check_model(model)) return rc;
    if (!filename) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "No file name given");
    SolveState &s = solve_state(model);
    if (i < 0 || i >= (int)s.tune_results.size())
        return set_error(model, ZTR_ERROR_INDEX_OUT_OF_RANGE, "Tuning result %d does not exist (%zu results)",
                         i, s.tune_results.size());
    // The parameters are written from a temporary child environment, so the model's own settings
    // stay as they are.
    ZTRenv *tmp = new_child_env(model->env);
    if (!tmp) return set_error(model, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory");
    tmp->params = s.tune_results[(size_t)i];
    // The child is cut off from the log callback and log file, so nothing done with it shows up
    // there.
    tmp->logcb = nullptr;
    tmp->logcbdata = nullptr;
    tmp->logfile.reset();
    int rc = ZTRwriteparams(tmp, filename);
    // The message belongs to the temporary environment and has to be passed on before that is
    // freed.
    if (rc) set_error(model, rc, "%s", ZTRgeterrormsg(tmp));
    free_child_env(tmp);
    return rc;
}

// Creates environments up to the number asked for: asking for 3 first creates 0, 1, 2 and 3. The
// model's solve state owns them, so the pointer is valid until they are discarded or the model is
// freed. A failure returns null and keeps those already made.
ZTR_API ZTRenv *ZTRgetconcurrentenv(ZTRmodel *model, int num) {
    if (!valid(model) || num < 0 || num > 1000) return nullptr;
    SolveState &s = solve_state(model);
    while ((int)s.concurrent_envs.size() <= num) {
        ZTRenv *e = new_child_env(model->env);
        if (!e) return nullptr;
        s.concurrent_envs.push_back(e);
    }
    return s.concurrent_envs[(size_t)num];
}

// Pointers handed out by ZTRgetconcurrentenv are invalid after this. A later request creates new
// environments from the model's current one.
ZTR_API void ZTRdiscardconcurrentenvs(ZTRmodel *model) {
    if (!valid(model) || !model->solve) return;
    for (ZTRenv *e : model->solve->concurrent_envs) free_child_env(e);
    model->solve->concurrent_envs.clear();
}

// Environment `num` supplies the options of entry `num` in the level list that run_solve builds.
// Asking for a higher number creates the lower ones too, so they also join that list.
ZTR_API ZTRenv *ZTRgetmultiobjenv(ZTRmodel *model, int num) {
    if (!valid(model) || num < 0 || num > 1000) return nullptr;
    SolveState &s = solve_state(model);
    while ((int)s.multiobj_envs.size() <= num) {
        ZTRenv *e = new_child_env(model->env);
        if (!e) return nullptr;
        s.multiobj_envs.push_back(e);
    }
    return s.multiobj_envs[(size_t)num];
}

// Frees the environments, so pointers to them become invalid and the next solve gets no separate
// level options.
ZTR_API void ZTRdiscardmultiobjenvs(ZTRmodel *model) {
    if (!valid(model) || !model->solve) return;
    for (ZTRenv *e : model->solve->multiobj_envs) free_child_env(e);
    model->solve->multiobj_envs.clear();
}

// `bhead` needs room for one entry per linear constraint. The size test refuses a result whose
// basis head was cleared or does not fit the present rows.
ZTR_API int ZTRgetBasisHead(ZTRmodel *model, int *bhead) {
    if (int rc = check_model(model)) return rc;
    if (model->busy.load())
        return set_error(model, ZTR_ERROR_OPTIMIZATION_IN_PROGRESS,
                         "Invalid operation: optimization is in progress");
    if (!bhead) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "Output array is NULL");
    if (!has_result(model) || !model->solve->res.has_basis ||
        model->solve->res.bhead.size() != model->data.constrs.size())
        return set_error(model, ZTR_ERROR_DATA_NOT_AVAILABLE,
                         "No basis available; solve the model as an LP first");
    const auto &b = model->solve->res.bhead;
    std::copy(b.begin(), b.end(), bhead);
    return 0;
}

ZTR_API int ZTRoptimizeasync(ZTRmodel *model) {
    if (int rc = begin_solve(model)) return rc;
    SolveState &s = solve_state(model);
    // Marked busy before the thread starts, so there is no moment at which the solve runs while
    // the model still looks free to change.
    model->busy = true;
    s.running = true;
    s.async_rc = 0;
    // Tells the worker whether `s.worker` has been assigned yet. The new thread may run before the
    // assignment is done, and it must not detach an empty handle.
    s.worker_set = false;
    try {
        s.worker = std::thread([model, &s]() {
            // Marks this thread for the time of the solve: it turns off the process-wide interrupt
            // for this run and lets ZTRsync recognize a call from inside.
            t_background = model;
            int rc = run_solve(model);
            t_background = nullptr;
            if (model->freed_on_worker) {
                // Freed from inside this solve (its owner was collected in
                // a callback): nobody can join this thread, so it lets
                // itself go and destroys the model.
                while (!s.worker_set.load()) std::this_thread::yield();
                s.worker.detach();
                s.running = false;
                destroy_model(model);
                // After destroy_model neither `model` nor `s` may be touched, so the thread leaves
                // at once.
                return;
            }
            // The return code is stored before `busy` is cleared, because from then on other calls
            // may go ahead and read it.
            s.async_rc = rc;
            s.running = false;
            model->busy = false;
        });
        s.worker_set = true;
    } catch (...) {
        // If the thread could not be started, the marks set above are taken back; otherwise the
        // model would stay busy for good.
        s.running = false;
        model->busy = false;
        return set_error(model, ZTR_ERROR_OUT_OF_MEMORY, "Unable to start the background solve");
    }
    return 0;
}

ZTR_API int ZTRsync(ZTRmodel *model) {
    // The caller may let other threads run while it waits, and one of them
    // may free the model (or wait as well): a free stops the background
    // solve, and the model is destroyed here once it has ended.
    if (!enter_call(model)) return ZTR_ERROR_NULL_ARGUMENT;
    int rc = 0;
    // Without a state no solve was ever started, and waiting returns 0 at once.
    if (SolveState *s = model->solve) {
        if (on_background_of(model)) {
            // The solve cannot wait for itself.
            rc = set_error(model, ZTR_ERROR_OPTIMIZATION_IN_PROGRESS,
                           "Invalid operation: optimization is in progress");
        } else {
            // Done before waiting, so that a free from another thread can stop the solve this call
            // is waiting for.
            arm_stop(model, &s->terminate);
            std::lock_guard<std::mutex> g(s->join_mu);
            if (s->worker.joinable()) {
                s->worker.join();
                // The solve's return code is delivered once. A second waiter finds no joinable
                // thread and gets 0.
                rc = s->async_rc;
                s->async_rc = 0;
                model->busy = false;
            }
        }
    }
    return end_call(model, rc);
}

// Only raises the flag and returns; the solve ends at the engine's next poll. There is no busy
// test, since stopping a running solve is the purpose.
ZTR_API void ZTRterminate(ZTRmodel *model) {
    if (!valid(model)) return;
    // The state exists once a solve has begun; without one there is nothing to stop.
    if (model->solve) model->solve->terminate = true;
}

// Only a store: called from signal handlers, it takes no lock and touches
// no model.
ZTR_API void ZTRinterrupt(void) { g_interrupt.store(1, std::memory_order_relaxed); }

// The request stays up across solves until this is called. While it is up, foreground solves stop
// at their first poll.
ZTR_API void ZTRclearinterrupt(void) { g_interrupt.store(0, std::memory_order_relaxed); }

// A null `cb` removes the callback and its user data. Without a mask, all points are delivered.
ZTR_API int ZTRsetcallbackfunc(ZTRmodel *model, ZTRcallback cb, void *usrdata) {
    if (int rc = check_model(model)) return rc;
    if (int rc = check_not_busy(model)) return rc;
    model->cb = cb;
    model->cbdata = cb ? usrdata : nullptr;
    model->cbadv = false;
    model->cbmask = 0;
    return 0;
}

// Bit `where` of the mask selects a point. A mask of 0 together with a callback silences all
// points, while a null callback removes it.
ZTR_API int ZTRsetcallbackfuncadv(ZTRmodel *model, ZTRcallback cb, void *usrdata,
                                  unsigned int mask) {
    if (int rc = check_model(model)) return rc;
    if (int rc = check_not_busy(model)) return rc;
    model->cb = cb;
    model->cbdata = cb ? usrdata : nullptr;
    model->cbadv = cb != nullptr;
    model->cbmask = cb ? mask : 0;
    return 0;
}

// Tells the caller what buffer ZTRcbget needs: type 1 is int, 2 is double, 3 is a string, and
// `isarrayP` receives 1 for whole solution vectors. Unlike ZTRcbget it does not test whether the
// item is available at the current point. Either output may be null.
ZTR_API int ZTRgetcbwhatinfo(void *cbdata, int what, int *typeP, int *isarrayP) {
    CbData *cd = cbdata_of(cbdata);
    if (!cd) return ZTR_ERROR_INVALID_ARGUMENT;
    int type = 0, arr = 0;
    switch (what) {
    case ZTR_CB_MSG_STRING: type = 3; break;
    case ZTR_CB_MIPSOL_SOL:
    case ZTR_CB_MIPNODE_REL:
    case ZTR_CB_MULTIOBJ_SOL: type = 2; arr = 1; break;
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
    default:
        return cb_error(cd, ZTR_ERROR_INVALID_ARGUMENT, "Unknown callback item");
    }
    if (typeP) *typeP = type;
    if (isarrayP) *isarrayP = arr;
    return 0;
}

// Writes through an untyped pointer, so the caller's buffer must match the type that
// ZTRgetcbwhatinfo gives for the item. Vector items need room for the model's columns. An item
// asked for at the wrong point leaves the buffer untouched.
ZTR_API int ZTRcbget(void *cbdata, int where, int what, void *resultP) {
    CbData *cd = cbdata_of(cbdata);
    if (!cd) return ZTR_ERROR_INVALID_ARGUMENT;
    if (!resultP) return cb_error(cd, ZTR_ERROR_NULL_ARGUMENT, "Result pointer is NULL");
    if (where != cd->where)
        return cb_error(cd, ZTR_ERROR_INVALID_ARGUMENT, "Callback item requested at the wrong point");
    const auto &pr = cd->pr;
    auto dbl = [&](double v) { *static_cast<double *>(resultP) = v; return 0; };
    auto integer = [&](int v) { *static_cast<int *>(resultP) = v; return 0; };
    auto wrong = [&]() {
        return cb_error(cd, ZTR_ERROR_INVALID_ARGUMENT, "Callback item not available at this point");
    };
    switch (what) {
    case ZTR_CB_RUNTIME:
    // Work is reported as the run time; no separate measure is kept.
    case ZTR_CB_WORK: return dbl(pr.runtime);
    case ZTR_CB_MSG_STRING:
        // The text is lent, not copied: it belongs to the log line being delivered and is gone
        // after the callback.
        if (where != ZTR_CB_MESSAGE || !cd->msg) return wrong();
        *static_cast<const char **>(resultP) = cd->msg;
        return 0;
    case ZTR_CB_SPX_ITRCNT: if (where != ZTR_CB_SIMPLEX) return wrong(); return dbl(pr.iterations);
    case ZTR_CB_SPX_OBJVAL: if (where != ZTR_CB_SIMPLEX) return wrong(); return dbl(pr.objval);
    case ZTR_CB_SPX_PRIMINF:
    // The simplex infeasibilities are not tracked, so zero is returned whatever the state of the
    // run.
    case ZTR_CB_SPX_DUALINF: if (where != ZTR_CB_SIMPLEX) return wrong(); return dbl(0.0);
    case ZTR_CB_BARRIER_ITRCNT: if (where != ZTR_CB_BARRIER) return wrong(); return integer((int)pr.iterations);
    case ZTR_CB_BARRIER_PRIMOBJ:
    case ZTR_CB_BARRIER_DUALOBJ: if (where != ZTR_CB_BARRIER) return wrong(); return dbl(pr.objval);
    case ZTR_CB_MIP_OBJBST: if (where != ZTR_CB_MIP) return wrong(); return dbl(pr.primal_bound);
    case ZTR_CB_MIP_OBJBND: if (where != ZTR_CB_MIP) return wrong(); return dbl(pr.dual_bound);
    case ZTR_CB_MIP_NODCNT: if (where != ZTR_CB_MIP) return wrong(); return dbl(pr.nodes);
    case ZTR_CB_MIP_SOLCNT: if (where != ZTR_CB_MIP) return wrong(); return integer(pr.solcount);
    case ZTR_CB_MIP_CUTCNT: if (where != ZTR_CB_MIP) return wrong(); return integer(0);
    case ZTR_CB_MIP_NODLFT: if (where != ZTR_CB_MIP) return wrong(); return dbl(0.0);
    case ZTR_CB_MIP_ITRCNT: if (where != ZTR_CB_MIP) return wrong(); return dbl(pr.iterations);
    case ZTR_CB_MIPSOL_SOL:
        if (where != ZTR_CB_MIPSOL || !cd->sol) return wrong();
        // Copies at most the model's own columns, so those added by a formulation neither show up
        // nor overrun a buffer of that size.
        std::copy(cd->sol->begin(), cd->sol->begin() + std::min<size_t>(cd->sol->size(), t_run->ncols),
                  static_cast<double *>(resultP));
        return 0;
    case ZTR_CB_MIPSOL_OBJ: if (where != ZTR_CB_MIPSOL) return wrong(); return dbl(cd->solobj);
    // The new solution is the incumbent at this point, so the best objective equals its own.
    case ZTR_CB_MIPSOL_OBJBST: if (where != ZTR_CB_MIPSOL) return wrong(); return dbl(cd->solobj);
    case ZTR_CB_MIPSOL_OBJBND: if (where != ZTR_CB_MIPSOL) return wrong(); return dbl(pr.dual_bound);
    case ZTR_CB_MIPSOL_NODCNT: if (where != ZTR_CB_MIPSOL) return wrong(); return dbl(pr.nodes);
    case ZTR_CB_MIPSOL_SOLCNT: if (where != ZTR_CB_MIPSOL) return wrong(); return integer(pr.solcount);
    case ZTR_CB_MIPNODE_STATUS: if (where != ZTR_CB_MIPNODE) return wrong(); return integer(ZTR_STATUS_OPTIMAL);
    case ZTR_CB_MIPNODE_REL:
        if (where != ZTR_CB_MIPNODE || !cd->rel) return wrong();
        std::copy(cd->rel->begin(), cd->rel->begin() + std::min<size_t>(cd->rel->size(), t_run->ncols),
                  static_cast<double *>(resultP));
        return 0;
    case ZTR_CB_MIPNODE_OBJBST: if (where != ZTR_CB_MIPNODE) return wrong(); return dbl(pr.primal_bound);
    case ZTR_CB_MIPNODE_OBJBND: if (where != ZTR_CB_MIPNODE) return wrong(); return dbl(pr.dual_bound);
    case ZTR_CB_MIPNODE_NODCNT: if (where != ZTR_CB_MIPNODE) return wrong(); return dbl(pr.nodes);
    case ZTR_CB_MIPNODE_SOLCNT: if (where != ZTR_CB_MIPNODE) return wrong(); return integer(pr.solcount);
    case ZTR_CB_MULTIOBJ_OBJCNT: if (where != ZTR_CB_MULTIOBJ) return wrong(); return integer(cd->mo_cnt);
    case ZTR_CB_MULTIOBJ_SOLCNT: if (where != ZTR_CB_MULTIOBJ) return wrong(); return integer(cd->solcount);
    case ZTR_CB_MULTIOBJ_SOL:
        if (where != ZTR_CB_MULTIOBJ || !cd->mo_sol) return wrong();
        std::copy(cd->mo_sol->begin(), cd->mo_sol->begin() + std::min<size_t>(cd->mo_sol->size(), t_run->ncols),
                  static_cast<double *>(resultP));
        return 0;
    default:
        return wrong();
    }
}

// Queues a solution for the engine's take_user_solution hook. Entries may be ZTR_UNDEFINED for a
// partial solution, and `solution` must hold one value per column of the model.
ZTR_API int ZTRcbsolution(void *cbdata, const double *solution, double *objvalP) {
    CbData *cd = cbdata_of(cbdata);
    if (!cd) return ZTR_ERROR_INVALID_ARGUMENT;
    // Set before the checks, so a refused or unjudged solution also reports ZTR_INFINITY.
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

// Shared by cuts and lazy constraints. The row is built in a local and queued only after all
// checks pass, so an error leaves the queue unchanged.
static int add_row(CbData *cd, int len, const int *ind, const double *val, char sense, double rhs,
                   bool cut) {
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
    for (int k = 0; k < len; k++) {
        // Only the model's own columns may be used, not those a formulation has added.
        if (ind[k] < 0 || ind[k] >= t_run->ncols)
            return cb_error(cd, ZTR_ERROR_INDEX_OUT_OF_RANGE, "Variable index out of range");
        if (std::isnan(val[k])) return cb_error(cd, ZTR_ERROR_INVALID_ARGUMENT, "Coefficient is NaN");
        r.ind.push_back(ind[k]);
        r.val.push_back(val[k]);
    }
    // '<' sets only the upper side, '>' only the lower, and '=' sets both to the same value. A
    // side not set keeps the default of EngineRow.
    if (sense != '>') r.hi = rhs;
    if (sense != '<') r.lo = rhs;
    // The hook that made this callback compares the queue's size before and after, and so learns
    // that there are new rows.
    t_run->new_rows.push_back(std::move(r));
    return 0;
}

ZTR_API int ZTRcbcut(void *cbdata, int cutlen, const int *cutind, const double *cutval,
                     char cutsense, double cutrhs) {
    return add_row(cbdata_of(cbdata), cutlen, cutind, cutval, cutsense, cutrhs, true);
}

ZTR_API int ZTRcblazy(void *cbdata, int lazylen, const int *lazyind, const double *lazyval,
                      char lazysense, double lazyrhs) {
    return add_row(cbdata_of(cbdata), lazylen, lazyind, lazyval, lazysense, lazyrhs, false);
}

ZTR_API int ZTRcbseterror(void *cbdata, const char *message) {
    CbData *cd = cbdata_of(cbdata);
    if (!cd) return ZTR_ERROR_INVALID_ARGUMENT;
    if (!message) return cb_error(cd, ZTR_ERROR_NULL_ARGUMENT, "Message is NULL");
    // The text is used only if the callback then returns nonzero; by itself it does not stop the
    // solve. A later call replaces it.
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
    // The callback data has to belong to this very model, which matters when one callback solves
    // another model.
    if (!cd || cd->model != model) return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid callback data");
    if (objnum < 0 || objnum >= num_objectives(model->data))
        return set_error(model, ZTR_ERROR_INDEX_OUT_OF_RANGE, "Objective number %d out of range", objnum);
    // Ends the level `objnum` of the hierarchy once it is running (at once
    // when it runs now); its best solution so far becomes its result.
    t_run->stop_level = objnum;
    return 0;
}

// Common path of the three typed setters. The checks run from the callback point over the name and
// the type to the list of permitted limits, and nothing is changed unless all pass.
static int cb_set_param(void *cbdata, const char *name, int type, double num, const char *str) {
    CbData *cd = cbdata_of(cbdata);
    if (!cd) return ZTR_ERROR_INVALID_ARGUMENT;
    if (cd->where == ZTR_CB_POLLING)
        return cb_error(cd, ZTR_ERROR_CALLBACK, "Parameters can not be set from a POLLING callback");
    if (!name) return cb_error(cd, ZTR_ERROR_NULL_ARGUMENT, "Parameter name is NULL");
    int id = find_param(name);
    if (id < 0) return cb_error(cd, ZTR_ERROR_UNKNOWN_PARAMETER, "Unknown parameter");
    int ptype = param_def(id).type;
    // An integer is accepted for a double parameter, but a double is refused for an integer one.
    if (ptype != type && !(ptype == ZTR_PARAM_DOUBLE && type == ZTR_PARAM_INT))
        return cb_error(cd, ZTR_ERROR_INVALID_ARGUMENT, "Parameter value of the wrong type");
    // Only the limits can change while a solve runs; they apply from the
    // next solve the engine starts.
    if (id != P_TimeLimit && id != P_NodeLimit && id != P_IterationLimit &&
        id != P_SolutionLimit && id != P_MIPGap && id != P_MIPGapAbs && id != P_Cutoff &&
        id != P_BestObjStop && id != P_BestBdStop)
        return cb_error(cd, ZTR_ERROR_INVALID_ARGUMENT, "Parameter cannot be changed during a callback");
    (void)str;
    // The value goes into the model's environment, so it stays in force after the callback and the
    // solve have ended.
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

// Builds the text in a string and copies it into a malloc'ed buffer at the end. The output pointer
// is set to null early, so errors after that point leave null behind.
ZTR_API int ZTRgetjsonsolution(ZTRmodel *model, char **bufferP) {
    if (int rc = check_model(model)) return rc;
    if (!bufferP) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "Output argument is NULL");
    *bufferP = nullptr;
    if (model->busy.load())
        return set_error(model, ZTR_ERROR_OPTIMIZATION_IN_PROGRESS,
                         "Invalid operation: optimization is in progress");
    if (!has_result(model))
        return set_error(model, ZTR_ERROR_DATA_NOT_AVAILABLE, "No solution available");
    const EngineResult &r = model->solve->res;
    const bool detail = int_param(model->env, P_JSONSolDetail) > 0;
    std::string out = "{\"SolutionInfo\": {\"Status\": " + std::to_string(r.status);
    out += ", \"Runtime\": ";
    json_number(out, r.runtime);
    out += ", \"SolCount\": " + std::to_string(r.solcount);
    if (r.has_solution) {
        out += ", \"ObjVal\": ";
        json_number(out, r.objval);
        // Bound and gap are written for MIP results only.
        if (r.is_mip) {
            out += ", \"ObjBound\": ";
            json_number(out, r.objbound);
            out += ", \"MIPGap\": ";
            json_number(out, r.mipgap);
        }
    }
    out += "}";
    if (r.has_solution) {
        out += ", \"Vars\": [";
        const auto &names = model->data.vars.name;
        for (size_t j = 0; j < r.x.size(); j++) {
            if (j) out += ", ";
            out += "{\"VarName\": ";
            // Unnamed variables get a name from their position, so index 4 becomes C4. Constraints
            // further down use R in the same way.
            std::string nm = j < names.size() && !names[j].empty() ? names[j] : "C" + std::to_string(j);
            json_string(out, nm);
            out += ", \"X\": ";
            json_number(out, r.x[j]);
            // Reduced costs need both the detail setting and a result with duals; otherwise the
            // key is absent, not zero.
            if (detail && r.has_duals && j < r.rc.size()) {
                out += ", \"RC\": ";
                json_number(out, r.rc[j]);
            }
            out += "}";
        }
        out += "]";
        // With JSONSolDetail the linear constraints come too.
        if (detail) {
            const SolveState &s = *model->solve;
            const auto &cn = model->data.constrs.name;
            out += ", \"Constrs\": [";
            for (size_t i = 0; i < model->data.constrs.size(); i++) {
                if (i) out += ", ";
                out += "{\"ConstrName\": ";
                json_string(out, i < cn.size() && !cn[i].empty() ? cn[i] : "R" + std::to_string(i));
                // Slack and dual value are each left out when their vector is too short, so the
                // object may hold the name alone.
                if (i < s.slack.size()) {
                    out += ", \"Slack\": ";
                    json_number(out, s.slack[i]);
                }
                if (r.has_duals && i < r.pi.size()) {
                    out += ", \"Pi\": ";
                    json_number(out, r.pi[i]);
                }
                out += "}";
            }
            out += "]";
        }
    }
    out += "}";
    // One byte more than the text, for the terminating zero that the copy below includes. On
    // success the buffer passes to the caller.
    char *buf = static_cast<char *>(std::malloc(out.size() + 1));
    if (!buf) return set_error(model, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory");
    std::memcpy(buf, out.c_str(), out.size() + 1);
    *bufferP = buf;
    return 0;
}

}  // extern "C"
