// Solving a model: the solve state and its result record, the model as an
// engine problem, ZTRoptimize and its background form, and termination.
// The other solving features have files of their own (see solve_run.hpp).
#include <algorithm>
#include <cmath>
#include <thread>

#include "engine_scip.hpp"
#include "solve_genconstr.hpp"
#include "solve_reform.hpp"
#include "solve_run.hpp"

using namespace ztr;

namespace ztr {

namespace {

// Called when the model changes and when it is freed: stops a background
// solve and forgets the result. The state itself goes with the model.
void free_state(ZTRmodel *m) {
    SolveState *s = m->solve;
    if (!s) return;
    s->terminate = true;
    join_worker(*s);
    s->clear_result();
}

}  // namespace

void join_worker(SolveState &s) {
    std::lock_guard<std::mutex> g(s.join_mu);
    if (s.worker.joinable()) s.worker.join();
}

void SolveState::clear_result() {
    res = EngineResult();
    slack.clear();
    qcslack.clear();
    iis_valid = false;
    iis_minimal = false;
}

SolveState::~SolveState() {
    terminate = true;
    join_worker(*this);
    for (ZTRenv *e : concurrent_envs) free_child_env(e);
    for (ZTRenv *e : multiobj_envs) free_child_env(e);
}

SolveState &solve_state(ZTRmodel *m) {
    if (!m->solve) {
        m->solve_owner = std::make_shared<SolveState>();
        m->solve = m->solve_owner.get();
        m->free_solve = free_state;
    }
    return *m->solve;
}

void forget_warm_start(ZTRmodel *m) {
    if (m->solve) m->solve->warm.reset();
}

bool has_result(ZTRmodel *m) { return m->solve && m->solve->res.status != ZTR_STATUS_LOADED; }

std::atomic<int> g_interrupt{0};
static_assert(std::atomic<int>::is_always_lock_free, "the interrupt request must be signal-safe");

thread_local const ZTRmodel *t_background = nullptr;

bool on_background_of(const ZTRmodel *m) { return m && t_background == m; }

EngineOptions options_of(const ParamValues &pv) {
    auto I = [&](int id) { return (int) pv.num[id]; };
    auto D = [&](int id) { return pv.num[id]; };
    EngineOptions o;
    o.output = I(P_OutputFlag) != 0;
    o.time_limit = D(P_TimeLimit);
    o.mip_gap = D(P_MIPGap);
    o.mip_gap_abs = D(P_MIPGapAbs);
    o.threads = I(P_Threads);
    o.node_limit = D(P_NodeLimit);
    o.iteration_limit = D(P_IterationLimit);
    o.work_limit = D(P_WorkLimit);
    if (o.work_limit < o.time_limit) {
        o.time_limit = o.work_limit;
        o.time_is_work = true;
    }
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

int num_objectives(const ModelData &d) {
    int n = 1;
    for (size_t k = 0; k < d.objn.size(); k++)
        if (d.objn[k].defined) n = std::max(n, (int) k + 1);
    return n;
}

namespace {

// Objective k as a dense vector (objective 0 is the primary objective
// unless it was given as objective number 0).
EngineObjective objective(const ModelData &d, int k) {
    EngineObjective o;
    int n = (int) d.vars.size();
    o.coef.assign(n, 0.0);
    if (k < (int) d.objn.size() && d.objn[k].defined) {
        const ObjN &x = d.objn[k];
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
        o.weight = 0.0;
    }
    return o;
}

}  // namespace

int build_problem(ZTRmodel *m, EngineProblem &p, std::vector<char> *relied) {
    const ModelData &d = m->data;
    int rc = refuse_removed_vars(m);
    if (rc) return rc;
    // What the linear engine cannot solve exactly goes to the nonlinear
    // one: quadratic rows, integer or non-convex quadratic objectives and
    // expression trees always; general constraints when they have no exact
    // linear form (below). NonlinearEngine 1 sends every model there (its
    // callbacks then reach every node of the search).
    if (nl_engine_needed(d) || int_param(m->env, P_NonlinearEngine) == 1) nl_attach(d, p);
    const int n = (int) d.vars.size();
    const int r = (int) d.constrs.size();
    p.name = d.name;
    p.ncols = n;
    p.nrows = r;
    p.sense = d.objsense == ZTR_MAXIMIZE ? -1 : 1;
    p.lb = d.vars.lb;
    p.ub = d.vars.ub;
    p.vtype = d.vars.vtype;
    {
        auto vb = d.vars.extra.find("vbasis");
        auto cb = d.constrs.extra.find("cbasis");
        if (vb != d.vars.extra.end() && cb != d.constrs.extra.end() && vb->second.num.size() >= (size_t) n &&
            cb->second.num.size() >= (size_t) r) {
            for (int j = 0; j < n; j++) p.vbasis.push_back((int) vb->second.num[j]);
            for (int i = 0; i < r; i++) p.cbasis.push_back((int) cb->second.num[i]);
        }
    }
    {
        auto it = d.vars.extra.find("start");
        if (it != d.vars.extra.end()) {
            p.start = it->second.num;
            p.start.resize(n, ZTR_UNDEFINED);
        }
    }
    p.rbeg.assign(1, 0);
    p.rbeg.reserve(r + 1);
    p.rind.reserve(d.constrs.row.nnz());
    p.rval.reserve(d.constrs.row.nnz());
    p.rlo.reserve(r);
    p.rhi.reserve(r);
    for (int i = 0; i < r; i++) {
        VecView row = d.constrs.row.row((size_t) i);
        for (size_t t = 0; t < row.size(); t++) {
            if (row.val[t] == 0.0) continue;
            p.rind.push_back(row.ind[t]);
            p.rval.push_back(row.val[t]);
        }
        p.rbeg.push_back((int) p.rind.size());
        double rhs = d.constrs.rhs[i];
        // A range row kept without a slack column: lower <= a.x <= upper.
        if (i < (int) d.constrs.slack.size() && d.constrs.slack[i] < 0 && d.constrs.sense[i] == '<' &&
            !std::isnan(d.constrs.rlo[i]) && d.constrs.rhi[i] == rhs) {
            p.rlo.push_back(d.constrs.rlo[i]);
            p.rhi.push_back(rhs);
            continue;
        }
        switch (d.constrs.sense[i]) {
            case '<':
                p.rlo.push_back(-1e100);
                p.rhi.push_back(rhs);
                break;
            case '>':
                p.rlo.push_back(rhs);
                p.rhi.push_back(1e100);
                break;
            default:
                p.rlo.push_back(rhs);
                p.rhi.push_back(rhs);
                break;
        }
    }
    int nobj = num_objectives(d);
    if (nobj >= 2) {
        // Nonlinear rows and general constraints go with the nonlinear
        // engine's hierarchy; the objectives themselves stay linear.
        if (d.qobj.size() > 0 || d.nlobj.size() > 0)
            return set_error(m, ZTR_ERROR_NOT_SUPPORTED,
                             d.qobj.size() > 0 ? "Quadratic objectives in multi-objective models are not supported"
                                               : "Nonlinear objectives in multi-objective models are not supported");
        for (int k = 0; k < nobj; k++) p.multi.push_back(objective(d, k));
    } else {
        EngineObjective o = objective(d, 0);
        p.obj = o.coef;
        p.objcon = o.constant;
    }
    p.qrow = d.qobj.row;
    p.qcol = d.qobj.col;
    p.qval = d.qobj.val;
    // SOS constraints, piecewise-linear objectives and general constraints
    // become extra columns and rows after the model's own. A model whose
    // general or SOS constraints or piecewise-linear objectives have no
    // exact linear form that way goes to the nonlinear engine, which states
    // all three itself (and refuses nonlinear constraints there).
    std::vector<SosSet> sets;
    for (size_t k = 0; k < d.sos.size(); k++) {
        SosSet st;
        st.type = d.sos.type[k];
        st.vars = d.sos.members[k].ind;
        st.weights = d.sos.members[k].val;
        sets.push_back(std::move(st));
    }
    std::vector<PwlTerm> pwl;
    for (size_t j = 0; j < d.pwl.size() && j < (size_t) n; j++) {
        if (d.pwl[j].x.empty()) continue;
        PwlTerm t;
        t.var = (int) j;
        t.x = d.pwl[j].x;
        t.y = d.pwl[j].y;
        pwl.push_back(std::move(t));
    }
    if (!p.multi.empty() && !pwl.empty())
        return set_error(m, ZTR_ERROR_NOT_SUPPORTED,
                         "Piecewise-linear objectives in multi-objective models are not supported");
    // A non-convex piecewise-linear objective over a column without finite
    // bounds sends the whole model to the nonlinear engine, which states its
    // general and SOS constraints too.
    if (!p.nl && !pwl.empty()) {
        std::string err, why;
        bool nl_states = false;
        if ((rc = check_pwl(p, pwl, err, nl_states))) {
            if (!nl_states || !nl_engine_available(why))
                return set_error(m, rc, "%s%s%s", err.c_str(), why.empty() ? "" : "; ", why.c_str());
            nl_attach(d, p);
            rc = 0;
        }
    }
    if (!p.nl && (d.gencons.size() > 0 || !sets.empty())) {
        EngineProblem before = p;
        std::vector<char> relied_before = relied ? *relied : std::vector<char>();
        std::string err;
        rc = 0;
        // The extra columns of SOS formulations would not be in the
        // objectives of a multi-objective model; the nonlinear engine needs none.
        if (!p.multi.empty() && !sets.empty()) {
            rc = ZTR_ERROR_NOT_SUPPORTED;
            err = "SOS constraints in multi-objective models need the nonlinear engine";
        }
        if (!rc && d.gencons.size() > 0) rc = reformulate_genconstrs(p, d, err, relied);
        if (!rc) rc = reformulate_sos(p, sets, err);
        if (rc) {
            std::string why;
            if (rc != ZTR_ERROR_NOT_SUPPORTED || !nl_engine_available(why))
                return set_error(m, rc, "%s%s%s", err.c_str(), why.empty() ? "" : "; ", why.c_str());
            p = std::move(before);
            if (relied) *relied = std::move(relied_before);
            nl_attach(d, p);
        }
    }
    if (!p.nl) {
        std::string err;
        if ((rc = reformulate_pwl(p, pwl, err))) return set_error(m, rc, "%s", err.c_str());
    } else {
        // The nonlinear engine fails on non-binary variables where it needs
        // binaries (and cannot be freed after failing so): the same check as
        // the linear rewrites', before the hand-over.
        std::string err;
        if ((rc = check_genconstr_binaries(p, d, err))) return set_error(m, rc, "%s", err.c_str());
    }
    return 0;
}

int run_solve(ZTRmodel *m, const ParamValues *params, bool quiet) {
    SolveState &s = solve_state(m);
    s.res = EngineResult();
    s.slack.clear();
    s.iis_valid = false;
    // The engine object of the last LP solve is this run's alone from here
    // on; it comes back only when this run may be continued in turn.
    std::shared_ptr<Highs> warm = std::move(s.warm);
    EngineProblem p;
    int rc = build_problem(m, p);
    if (rc) return rc;
    // Re-solves go on from the last basis only for the model's own plain
    // form: tuning runs, runs with other environments' options and
    // formulations of general constraints, SOS and piecewise-linear terms
    // (whose extra columns and rows follow the model's) start afresh.
    const bool plain = !params && !quiet && !p.nl && p.ncols == (int) m->data.vars.size() &&
                       p.nrows == (int) m->data.constrs.size() && m->data.gencons.size() == 0 &&
                       s.concurrent_envs.empty() && s.multiobj_envs.empty() && p.multi.size() <= 1;
    if (!plain) warm.reset();
    EngineOptions o = params ? options_of(*params) : options_of(m->env);
    if (quiet) o.output = false;
    SolveRun run(m, s, (int) m->data.vars.size());  // the engine may hold more columns
    run.prob = &p;
    run.feas_tol = o.feas_tol;
    run.int_tol = o.int_feas_tol;
    const int engine_cols = p.ncols;
    EngineHooks h;
    h.log = [&](const std::string &line) {
        if (quiet) return;
        log_line(m->env, line.c_str());
        if (m->cb && !run.in_callback && wants(m, ZTR_CB_MESSAGE)) {
            CbData cd;
            cd.where = ZTR_CB_MESSAGE;
            cd.msg = line.c_str();
            invoke(run, cd);
        }
    };
    h.interrupt = [&]() { return run.stop_wanted(); };
    if (m->cb && !quiet) attach_callback_hooks(run, h, engine_cols);
    for (ZTRenv *e : s.multiobj_envs) {
        EngineOptions lo = options_of(e);
        if (quiet) lo.output = false;
        o.levels.push_back(lo);
    }
    h.level_stop = [&]() { return run.stop_level >= 0 && run.stop_level == run.level; };
    h.level_done = [&](int done, const std::vector<double> &x, int solcount) {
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
    rc = engine_solve(p, o, h, res, std::move(warm));
    if (rc) return set_error(m, rc, "%s", res.error.c_str());
    if (o.time_is_work && res.status == ZTR_STATUS_TIME_LIMIT) res.status = ZTR_STATUS_WORK_LIMIT;
    if (plain && !run.cb_failed) s.warm = res.lp_state;
    // The rows of general constraints' formulations hold exactly only with
    // exact binaries. Rows a callback added during the search are not in
    // `p`, so such a run keeps the engine's solution.
    if (m->data.gencons.size() > 0 && !p.nl && !m->cb && res.is_mip) polish_solution(p, o, res);
    // Columns and rows of the formulation beyond the model's own stay inside.
    const size_t nv = m->data.vars.size(), nr = m->data.constrs.size();
    if ((size_t) p.ncols != nv || (size_t) p.nrows != nr) {
        auto trim = [](auto &v, size_t k) {
            if (v.size() > k) v.resize(k);
        };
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
        res.bhead.clear();
    }
    // Largest violation of bounds, rows and integrality by the solution.
    std::vector<double> qcslack;
    if (res.has_solution) {
        const ModelData &d = m->data;
        double vio = 0.0;
        for (size_t j = 0; j < nv; j++) {
            double x = res.x[j], lo = d.vars.lb[j], hi = d.vars.ub[j];
            char t = d.vars.vtype[j];
            bool zero_ok = (t == 'S' || t == 'N') && x == 0.0;
            if (!zero_ok) vio = std::max({vio, lo - x, x - hi});
            if (t == 'B' || t == 'I' || t == 'N') vio = std::max(vio, std::fabs(x - std::round(x)));
        }
        for (size_t i = 0; i < nr && i < res.rowact.size(); i++) {
            double a = res.rowact[i], rhs = d.constrs.rhs[i];
            char sn = d.constrs.sense[i];
            if (sn != '>') vio = std::max(vio, a - rhs);
            if (sn != '<') vio = std::max(vio, rhs - a);
        }
        // Quadratic rows: their slack (rhs - activity) and violation.
        const QConstrData &qc = d.qconstrs;
        qcslack.assign(qc.size(), 0.0);
        for (size_t i = 0; i < qc.size(); i++) {
            double a = 0.0;
            for (size_t k = 0; k < qc.lin[i].size(); k++) a += qc.lin[i].val[k] * res.x[qc.lin[i].ind[k]];
            const QTerms &q = qc.quad[i];
            for (size_t k = 0; k < q.size(); k++) a += q.val[k] * res.x[q.row[k]] * res.x[q.col[k]];
            qcslack[i] = qc.rhs[i] - a;
            if (qc.sense[i] != '>') vio = std::max(vio, -qcslack[i]);
            if (qc.sense[i] != '<') vio = std::max(vio, qcslack[i]);
        }
        res.max_vio = vio;
    }
    s.res = std::move(res);
    s.qcslack = std::move(qcslack);
    if (s.res.has_solution) {
        s.slack.resize(nr);
        for (size_t i = 0; i < nr && i < s.res.rowact.size(); i++)
            s.slack[i] = m->data.constrs.rhs[i] - s.res.rowact[i];
    }
    if (run.cb_failed) {
        s.res.status = ZTR_STATUS_INTERRUPTED;
        return callback_failure(m, run, "optimization");
    }
    return 0;
}

int begin_solve(ZTRmodel *m) {
    if (int rc = check_model(m)) return rc;
    if (int rc = check_not_busy(m)) return rc;
    SolveState &s = solve_state(m);
    join_worker(s);
    s.terminate = false;
    return 0;
}

}  // namespace ztr

extern "C" {

ZTR_API int ZTRoptimize(ZTRmodel *model) {
    return foreground_solve(model, [](ZTRmodel *m) { return run_solve(m); });
}

ZTR_API int ZTRgetBasisHead(ZTRmodel *model, int *bhead) {
    if (int rc = check_model(model)) return rc;
    if (model->busy.load())
        return set_error(model, ZTR_ERROR_OPTIMIZATION_IN_PROGRESS, "Invalid operation: optimization is in progress");
    if (!bhead) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "Output array is NULL");
    if (!has_result(model) || !model->solve->res.has_basis ||
        model->solve->res.bhead.size() != model->data.constrs.size())
        return set_error(model, ZTR_ERROR_DATA_NOT_AVAILABLE, "No basis available; solve the model as an LP first");
    const auto &b = model->solve->res.bhead;
    std::copy(b.begin(), b.end(), bhead);
    return 0;
}

ZTR_API int ZTRoptimizeasync(ZTRmodel *model) {
    if (int rc = begin_solve(model)) return rc;
    SolveState &s = solve_state(model);
    model->busy = true;
    s.running = true;
    s.async_rc = 0;
    s.worker_set = false;
    try {
        s.worker = std::thread([model, &s]() {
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
                return;
            }
            s.async_rc = rc;
            s.running = false;
            model->busy = false;
        });
        s.worker_set = true;
    } catch (...) {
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
    if (SolveState *s = model->solve) {
        if (on_background_of(model)) {
            // The solve cannot wait for itself.
            rc = set_error(model, ZTR_ERROR_OPTIMIZATION_IN_PROGRESS, "Invalid operation: optimization is in progress");
        } else {
            arm_stop(model, &s->terminate);
            std::lock_guard<std::mutex> g(s->join_mu);
            if (s->worker.joinable()) {
                s->worker.join();
                rc = s->async_rc;
                s->async_rc = 0;
                model->busy = false;
            }
        }
    }
    return end_call(model, rc);
}

ZTR_API void ZTRterminate(ZTRmodel *model) {
    if (!valid(model)) return;
    // The state exists once a solve has begun; without one there is nothing to stop.
    if (model->solve) model->solve->terminate = true;
}

// Only a store: called from signal handlers, it takes no lock and touches
// no model.
ZTR_API void ZTRinterrupt(void) { g_interrupt.store(1, std::memory_order_relaxed); }

ZTR_API void ZTRclearinterrupt(void) { g_interrupt.store(0, std::memory_order_relaxed); }

}  // extern "C"
