// The linear engine: turns a flattened problem into HiGHS models, runs
// HiGHS (once, or once per priority level of a hierarchical multi-objective
// model) and fills the result record (see engine_highs.hpp).
#include "engines/highs/engine_highs.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "Highs.h"
#include "engines/contract/engine_levels.hpp"
#include "engines/highs/highs_threads.hpp"
#include "engines/highs/highs_inf.hpp"
#include "engines/highs/highs_claims.hpp"
#include "engines/highs/highs_scaling.hpp"
#include "engines/highs/highs_state.hpp"
#include "engines/checks/quad_convexity.hpp"
#include "ztr_constants.h"

namespace ztr {
namespace {

constexpr double INF = 1e100;

// Log text from HiGHS arrives in pieces; whole lines go to the sink.
struct LineBuffer {
    std::string pending;
    void feed(const std::string &text, const std::function<void(const std::string &)> &sink) {
        pending += text;
        size_t pos;
        while ((pos = pending.find('\n')) != std::string::npos) {
            if (sink) sink(pending.substr(0, pos + 1));
            pending.erase(0, pos + 1);
        }
    }
    void flush(const std::function<void(const std::string &)> &sink) {
        if (!pending.empty() && sink) sink(pending + "\n");
        pending.clear();
    }
};

int map_status(HighsModelStatus s, const EngineOptions &o, const HighsInfo &info, bool has_solution) {
    switch (s) {
        case HighsModelStatus::kOptimal:
        case HighsModelStatus::kModelEmpty: return ZTR_STATUS_OPTIMAL;
        case HighsModelStatus::kInfeasible: return ZTR_STATUS_INFEASIBLE;
        case HighsModelStatus::kUnboundedOrInfeasible: return ZTR_STATUS_INF_OR_UNBD;
        case HighsModelStatus::kUnbounded: return ZTR_STATUS_UNBOUNDED;
        case HighsModelStatus::kObjectiveBound: return ZTR_STATUS_CUTOFF;
        case HighsModelStatus::kObjectiveTarget: return ZTR_STATUS_USER_OBJ_LIMIT;
        case HighsModelStatus::kTimeLimit: return ZTR_STATUS_TIME_LIMIT;
        case HighsModelStatus::kIterationLimit: return ZTR_STATUS_ITERATION_LIMIT;
        case HighsModelStatus::kSolutionLimit:
            if (o.node_limit < INF && (double) info.mip_node_count >= o.node_limit) return ZTR_STATUS_NODE_LIMIT;
            return ZTR_STATUS_SOLUTION_LIMIT;
        case HighsModelStatus::kInterrupt: return ZTR_STATUS_INTERRUPTED;
        case HighsModelStatus::kMemoryLimit: return ZTR_STATUS_MEM_LIMIT;
        default: return has_solution ? ZTR_STATUS_SUBOPTIMAL : ZTR_STATUS_NUMERIC;
    }
}

// The active-set QP solver needs a number of iterations that grows with
// the model; far more means it cycles. The stall limit is that many.
double qp_stall_limit(const EngineProblem &p) {
    constexpr double kMinIterations = 1e5, kPerElement = 100.0;
    return std::max(kMinIterations, kPerElement * (double) (p.ncols + p.nrows));
}

void limit_qp_iterations(Highs &h, const EngineOptions &o, const EngineProblem &p) {
    const double lim = std::min(o.iteration_limit, qp_stall_limit(p));
    h.setOptionValue("qp_iteration_limit", (HighsInt) std::min(lim, (double) kHighsIInf));
}

bool qp_stalled(const Highs &h, const EngineOptions &o, bool mip, const EngineProblem &p) {
    if (mip || p.qval.empty() || h.getModelStatus() != HighsModelStatus::kIterationLimit) return false;
    const double lim = qp_stall_limit(p);
    return o.iteration_limit > lim && (double) h.getInfo().qp_iteration_count >= lim;
}

// Objective limits, all in the model's own sense (`sense` < 0: maximise).
// Solutions worse than the cutoff are not wanted; a MIP search stops once
// a solution at least as good as `best_obj_stop` is found, or once its
// bound is at least as tight as `best_bd_stop`. Values at or beyond the
// engine's infinity mean none.
bool finite_limit(double v) { return v > -INF && v < INF && std::fabs(v) < kHighsInf; }

bool meets_obj_stop(double obj, const EngineOptions &o, int sense) {
    if (!finite_limit(o.best_obj_stop) || !std::isfinite(obj) || std::fabs(obj) >= kHighsInf) return false;
    return sense < 0 ? obj >= o.best_obj_stop : obj <= o.best_obj_stop;
}

bool meets_bd_stop(double bound, const EngineOptions &o, int sense) {
    if (!finite_limit(o.best_bd_stop) || !std::isfinite(bound) || std::fabs(bound) >= kHighsInf) return false;
    return sense < 0 ? bound <= o.best_bd_stop : bound >= o.best_bd_stop;
}

void apply_options(Highs &h, const EngineOptions &o, bool mip) {
    // A MIP run always logs: its log is where the engine tells that its
    // presolve's reductions broke a solution (see presolve_broke); lines
    // reach the caller only with output.
    h.setOptionValue("output_flag", o.output || mip);
    h.setOptionValue("log_to_console", false);
    take_costs_as_given(h);
    if (o.time_limit < INF) h.setOptionValue("time_limit", std::max(0.0, o.time_limit));
    h.setOptionValue("mip_rel_gap", o.mip_gap);
    h.setOptionValue("mip_abs_gap", o.mip_gap_abs);
    if (o.node_limit < INF) h.setOptionValue("mip_max_nodes", (HighsInt) std::min(o.node_limit, (double) kHighsIInf));
    if (o.iteration_limit < INF) {
        HighsInt lim = (HighsInt) std::min(o.iteration_limit, (double) kHighsIInf);
        h.setOptionValue("simplex_iteration_limit", lim);
        h.setOptionValue("ipm_iteration_limit", lim);
        h.setOptionValue("qp_iteration_limit", lim);
    }
    if (o.solution_limit < 2000000000)
        h.setOptionValue("mip_max_improving_sols", (HighsInt) std::max(1, o.solution_limit));
    h.setOptionValue("random_seed", (HighsInt) std::max(0, o.seed));
    h.setOptionValue("mip_heuristic_effort", std::min(1.0, std::max(0.0, o.heuristics)));
    // Rays of infeasible or unbounded LPs come from the simplex, not presolve.
    if (o.presolve == 0 || (o.infunbd_info && !mip)) h.setOptionValue("presolve", std::string("off"));
    else if (o.presolve > 0) h.setOptionValue("presolve", std::string("on"));
    if (!mip) {
        switch (o.method) {
            case 0:
                h.setOptionValue("solver", std::string("simplex"));
                h.setOptionValue("simplex_strategy", (HighsInt) 4);
                break;
            case 1:
                h.setOptionValue("solver", std::string("simplex"));
                h.setOptionValue("simplex_strategy", (HighsInt) 1);
                break;
            case 2: h.setOptionValue("solver", std::string("ipm")); break;
            default: break;
        }
    }
    h.setOptionValue("primal_feasibility_tolerance", o.feas_tol);
    h.setOptionValue("dual_feasibility_tolerance", o.opt_tol);
    // The engine's MIP tolerance bounds row and bound violations of a MIP
    // solution as well as its integrality: the tighter of the two keeps
    // both promises (with the defaults it is the engine's own 1e-6).
    h.setOptionValue("mip_feasibility_tolerance", std::min(o.int_feas_tol, o.feas_tol));
    // The cutoff and the objective limits are not options of every run:
    // solve_one hands the cutoff to a MIP search in the engine's own sense
    // and applies the rest itself (see the objective limits below).
    h.setOptionValue("allow_unbounded_or_infeasible", o.dual_reductions != 0 && !o.infunbd_info);
}

}  // namespace

namespace {

// The lower triangle of the Hessian of `p` in `hs` (its start_ zeroed, of
// p.ncols + 1 entries), when the terms need neither sorting nor summing:
// ordered by (smaller index, larger index) without repeats or zeros, as the
// model keeps its objective. Otherwise leaves `hs` as it was and returns
// false.
bool hessian_in_order(const EngineProblem &p, HighsHessian &hs) {
    const size_t nt = p.qval.size();
    hs.index_.resize(nt);
    hs.value_.resize(nt);
    int pi = -1, pj = -1;
    for (size_t k = 0; k < nt; k++) {
        const int i = std::min(p.qrow[k], p.qcol[k]), j = std::max(p.qrow[k], p.qcol[k]);
        const double v = p.qval[k];
        if (v == 0.0 || i < pi || (i == pi && j <= pj)) {
            hs.index_.clear();
            hs.value_.clear();
            std::fill(hs.start_.begin(), hs.start_.end(), 0);
            return false;
        }
        hs.start_[(size_t) i + 1]++;
        hs.index_[k] = j;
        hs.value_[k] = i == j ? 2.0 * v : v;
        pi = i;
        pj = j;
    }
    for (int c = 0; c < p.ncols; c++) hs.start_[(size_t) c + 1] += hs.start_[(size_t) c];
    return true;
}

// The HiGHS model of `p` with the objective `cost`/`offset` and the extra
// rows appended; integrality dropped when `relax` is set.
HighsModel build_model(const EngineProblem &p, const std::vector<double> &cost, double offset,
                       const std::vector<EngineRow> &extra, bool relax) {
    HighsModel model;
    HighsLp &lp = model.lp_;
    lp.num_col_ = p.ncols;
    lp.num_row_ = p.nrows + (int) extra.size();
    lp.sense_ = p.sense < 0 ? ObjSense::kMaximize : ObjSense::kMinimize;
    lp.offset_ = offset;
    lp.model_name_ = p.name;
    lp.col_cost_ = cost;
    lp.col_lower_.resize(p.ncols);
    lp.col_upper_.resize(p.ncols);
    bool any_int = false;
    std::vector<HighsVarType> integ(p.ncols, HighsVarType::kContinuous);
    for (int j = 0; j < p.ncols; j++) {
        highs_column(p, j, relax, lp.col_lower_[j], lp.col_upper_[j], integ[j]);
        if (integ[j] != HighsVarType::kContinuous) any_int = true;
    }
    if (any_int) lp.integrality_ = integ;
    lp.row_lower_.resize(lp.num_row_);
    lp.row_upper_.resize(lp.num_row_);
    HighsSparseMatrix &a = lp.a_matrix_;
    a.format_ = MatrixFormat::kRowwise;
    a.num_col_ = p.ncols;
    a.num_row_ = lp.num_row_;
    a.start_.assign(p.rbeg.begin(), p.rbeg.end());
    if (a.start_.empty()) a.start_.push_back(0);
    a.index_.assign(p.rind.begin(), p.rind.end());
    a.value_.assign(p.rval.begin(), p.rval.end());
    for (int i = 0; i < p.nrows; i++) highs_row(p, i, lp.row_lower_[i], lp.row_upper_[i]);
    for (size_t k = 0; k < extra.size(); k++) {
        const EngineRow &r = extra[k];
        for (size_t t = 0; t < r.ind.size(); t++) {
            a.index_.push_back(r.ind[t]);
            a.value_.push_back(r.val[t]);
        }
        a.start_.push_back((HighsInt) a.index_.size());
        lp.row_lower_[p.nrows + k] = to_hinf(r.lo);
        lp.row_upper_[p.nrows + k] = to_hinf(r.hi);
    }
    if (!p.qval.empty() && lp.num_row_ == 0) {
        // HiGHS's QP solver often ends at an infeasible point ("Solve
        // error") on a model without rows; one free row without entries
        // (its results lie past the model's rows and are not read) avoids it.
        lp.num_row_ = a.num_row_ = 1;
        lp.row_lower_.assign(1, -kHighsInf);
        lp.row_upper_.assign(1, kHighsInf);
        a.start_.assign(2, 0);
    }
    a.ensureColwise();
    if (!p.qval.empty()) {
        // x'Qx as terms q*x_i*x_j; HiGHS wants (1/2) x'Hx with the lower
        // triangle of H stored by columns.
        // Terms sorted into columns (the smaller index) by counting, each
        // column sorted by row and its repeats summed.
        HighsHessian &hs = model.hessian_;
        hs.dim_ = p.ncols;
        hs.format_ = HessianFormat::kTriangular;
        hs.start_.assign(p.ncols + 1, 0);
        const size_t nt = p.qval.size();
        if (hessian_in_order(p, hs)) {
            if (hs.index_.empty()) hs = HighsHessian();
            return model;
        }
        std::vector<HighsInt> next(p.ncols + 1, 0);
        for (size_t k = 0; k < nt; k++) next[std::min(p.qrow[k], p.qcol[k]) + 1]++;
        for (int c = 0; c < p.ncols; c++) next[c + 1] += next[c];
        std::vector<std::pair<int, double>> e(nt);
        std::vector<HighsInt> beg(next);
        for (size_t k = 0; k < nt; k++) {
            const int i = p.qrow[k], j = p.qcol[k];
            e[(size_t) next[std::min(i, j)]++] = {std::max(i, j), i == j ? 2.0 * p.qval[k] : p.qval[k]};
        }
        hs.index_.reserve(nt);
        hs.value_.reserve(nt);
        for (int c = 0; c < p.ncols; c++) {
            auto first = e.begin() + beg[c], last = e.begin() + beg[c + 1];
            // the diagonal entry first, as HiGHS expects for the triangular format
            if (!std::is_sorted(first, last, [](const auto &x, const auto &y) { return x.first < y.first; }))
                std::stable_sort(first, last, [](const auto &x, const auto &y) { return x.first < y.first; });
            for (auto it = first; it != last;) {
                const int row = it->first;
                double v = 0.0;
                for (; it != last && it->first == row; ++it) v += it->second;
                if (v == 0.0) continue;
                hs.index_.push_back(row);
                hs.value_.push_back(v);
            }
            hs.start_[c + 1] = (HighsInt) hs.index_.size();
        }
        if (hs.index_.empty()) hs = HighsHessian();
    }
    return model;
}

using Clock = std::chrono::steady_clock;

// One HiGHS run with the hooks attached. Returns the HiGHS run status;
// `restart` is set when a hook added rows and asked for a new search.
struct RunContext {
    RunContext(const EngineOptions &opts, const EngineHooks &hooks, EngineResult *result, Clock::time_point start,
               bool is_mip = false, int obj_sense = 1)
        : o(&opts), h(&hooks), r(result), t0(start), sense(obj_sense), mip(is_mip) {}
    const EngineOptions *o;
    const EngineHooks *h;
    EngineResult *r;
    Clock::time_point t0;
    LineBuffer lines;
    bool restart = false;
    bool stopped = false;
    bool level_stopped = false;
    bool obj_limit = false;  // a MIP search stopped by BestObjStop or BestBdStop
    bool iter_limit = false;  // a MIP search stopped by IterationLimit
    // A MIP solution of the presolved problem broke the model's rows once
    // postsolved: the presolve's reductions do not hold for this model.
    bool presolve_broke = false;
    // LP iterations and nodes of the searches before this one (a search
    // starts again with the rows a rejected candidate brought): the counts
    // and the iteration limit cover them all.
    double iters_before = 0.0, nodes_before = 0.0;
    int sense = 1;
    int incumbents = 0;
    std::vector<std::vector<double>> *pool = nullptr;
    std::vector<double> *pool_obj = nullptr;
    bool mip = false;
};

// The engine's periodic calls during a simplex, barrier, QP or MIP run:
// the interrupt, the search's iteration limit, the level stop, the
// progress hook (polling, then the run's own `where`, which a QP run has
// none of) and the objective limits. True to stop the run.
bool on_interrupt(RunContext &c, int type, const HighsCallbackOutput *out, EngineHooks::Progress &pr) {
    const EngineHooks &h = *c.h;
    if (h.interrupt && h.interrupt()) return true;
    // The engine's iteration limits bound each LP solve of a MIP search;
    // the search's total is bounded here.
    if (c.mip && type == kCallbackMipInterrupt && out && c.o->iteration_limit < INF &&
        c.iters_before + (double) out->mip_total_lp_iterations >= c.o->iteration_limit) {
        c.iter_limit = true;
        return true;
    }
    if (h.level_stop && h.level_stop()) {
        c.level_stopped = true;
        return true;
    }
    if (h.progress) {
        pr.where = ZTR_CB_POLLING;
        if (h.progress(pr)) return true;
        if (type == kCallbackQpInterrupt) return false;
        pr.where = type == kCallbackSimplexInterrupt ? ZTR_CB_SIMPLEX
                   : type == kCallbackIpmInterrupt   ? ZTR_CB_BARRIER
                                                     : ZTR_CB_MIP;
        if (type == kCallbackIpmInterrupt && out) pr.iterations = out->ipm_iteration_count;
        if (h.progress(pr)) return true;
    }
    // The search's best solution and bound against the objective limits;
    // an LP solve runs to its end (its optimum is its bound).
    if (c.mip && type == kCallbackMipInterrupt && out &&
        ((c.incumbents > 0 && meets_obj_stop(out->mip_primal_bound, *c.o, c.sense)) ||
         meets_bd_stop(out->mip_dual_bound, *c.o, c.sense))) {
        c.obj_limit = true;
        return true;
    }
    return false;
}

// A new incumbent of the search: kept for the pool and shown to the
// incumbent hook, then checked against the objective stop. True to stop
// the run (a rejected incumbent sets `restart` as well).
bool on_improving_solution(RunContext &c, const HighsCallbackOutput *out, EngineHooks::Progress &pr) {
    const EngineHooks &h = *c.h;
    c.incumbents++;
    pr.solcount = c.incumbents;
    if (out && c.pool) {
        c.pool->push_back(out->mip_solution);
        c.pool_obj->push_back(out->objective_function_value);
    }
    if (h.incumbent && out) {
        int a = h.incumbent(out->mip_solution, out->objective_function_value, pr);
        if (a == 1) return true;
        if (a == 2) {
            c.restart = true;
            return true;
        }
    }
    if (out && meets_obj_stop(out->objective_function_value, *c.o, c.sense)) {
        c.obj_limit = true;
        return true;
    }
    return false;
}

// Hands the search a solution the caller offered: a partial one (with
// ZTR_UNDEFINED entries) for the engine to complete, a full one as it is.
void give_user_solution(const EngineHooks &h, HighsCallbackInput *in) {
    std::vector<double> sol;
    if (!h.take_user_solution(sol) || sol.empty()) return;
    std::vector<HighsInt> idx;
    std::vector<double> val;
    bool partial = false;
    for (size_t j = 0; j < sol.size(); j++) {
        if (sol[j] == ZTR_UNDEFINED) {
            partial = true;
            continue;
        }
        idx.push_back((HighsInt) j);
        val.push_back(sol[j]);
    }
    if (partial) {
        in->setSolution((HighsInt) idx.size(), idx.data(), val.data());
        in->repairSolution();
    } else {
        in->setSolution((HighsInt) val.size(), val.data());
    }
    in->user_has_solution = true;
}

// The progress values of the engine's report `out` (none: only the time).
EngineHooks::Progress event_progress(const RunContext &c, const HighsCallbackOutput *out) {
    EngineHooks::Progress pr;
    pr.runtime = std::chrono::duration<double>(Clock::now() - c.t0).count();
    if (out) {
        pr.iterations = out->simplex_iteration_count;
        pr.objval = out->objective_function_value;
        pr.primal_bound = out->mip_primal_bound;
        pr.dual_bound = out->mip_dual_bound;
        pr.nodes = (double) out->mip_node_count;
        if (c.mip) pr.iterations = (double) out->mip_total_lp_iterations;
        pr.iterations += c.iters_before;
        pr.nodes += c.nodes_before;
    }
    pr.solcount = c.incumbents;
    return pr;
}

// Turns the engine's events into EngineHooks calls: the first step of the
// road from engine event to `where` code, described in solve_callback.cpp.
void on_highs_event(int type, const std::string &message, const HighsCallbackOutput *out, HighsCallbackInput *in,
                    void *data) {
    RunContext &c = *static_cast<RunContext *>(data);
    const EngineHooks &h = *c.h;
    if (type == kCallbackLogging) {
        if (c.mip && message.find("untransformed violations") != std::string::npos) c.presolve_broke = true;
        if (c.o->output) c.lines.feed(message, h.log);
        return;
    }
    EngineHooks::Progress pr = event_progress(c, out);
    bool stop = false;
    switch (type) {
        case kCallbackSimplexInterrupt:
        case kCallbackIpmInterrupt:
        case kCallbackQpInterrupt:
        case kCallbackMipInterrupt: stop = on_interrupt(c, type, out, pr); break;
        case kCallbackMipImprovingSolution: stop = on_improving_solution(c, out, pr); break;
        case kCallbackMipUserSolution:
            if (h.take_user_solution && in) give_user_solution(h, in);
            break;
        default: break;
    }
    if (stop && in) {
        in->user_interrupt = true;
        if (!c.restart) c.stopped = true;
    }
}

// The QP solver's check between iterations first computes the objective
// for its report, a product with the whole Hessian: on a dense one that
// costs as much as the iteration itself. The check runs on every iteration
// only for the callback's polling; otherwise a stop asked during the run
// switches it on (see run_heeding_stops).
void start_callbacks(Highs &hs, RunContext &c) {
    hs.setCallback(on_highs_event, &c);
    hs.startCallback(kCallbackLogging);
    hs.startCallback(kCallbackSimplexInterrupt);
    hs.startCallback(kCallbackIpmInterrupt);
    if (c.h->progress) hs.startCallback(kCallbackQpInterrupt);
    hs.startCallback(kCallbackMipInterrupt);
    hs.startCallback(kCallbackMipImprovingSolution);
    if (c.h->take_user_solution) hs.startCallback(kCallbackMipUserSolution);
}

// Hessians of fewer terms than this have the QP check on throughout: the
// product costs less than the thread that would stand in for it.
constexpr HighsInt kWatchedHessian = 4096;

// A QP run whose check between iterations is off, with a thread beside it
// that looks at the interrupt hook every kStopLook, asleep in between;
// once the hook answers it switches the check on, whose next call (the
// hook again) stops the run. The switch is a byte the solver reads before
// each iteration.
class QpStopWatch {
public:
    static constexpr std::chrono::milliseconds kStopLook{10};
    QpStopWatch(Highs &hs, const std::function<bool()> &stop) {
        try {
            thread_ = std::thread([this, &hs, &stop] { watch(hs, stop); });
        } catch (const std::system_error &) {  // no thread to be had: the check runs throughout
            hs.startCallback(kCallbackQpInterrupt);
        }
    }
    ~QpStopWatch() {
        {
            std::lock_guard<std::mutex> g(mu_);
            done_ = true;
        }
        cv_.notify_one();
        if (thread_.joinable()) thread_.join();
    }
    QpStopWatch(const QpStopWatch &) = delete;
    QpStopWatch &operator=(const QpStopWatch &) = delete;

private:
    void watch(Highs &hs, const std::function<bool()> &stop) {
        std::unique_lock<std::mutex> lock(mu_);
        while (!cv_.wait_for(lock, kStopLook, [this] { return done_; }))
            if (stop()) {
                hs.startCallback(kCallbackQpInterrupt);
                return;
            }
    }
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// Runs `hs` (its callbacks started by start_callbacks for `c`): a QP run
// without the callback's polling is watched for a stop (see QpStopWatch),
// or has the check on throughout when its Hessian is small.
void run_heeding_stops(Highs &hs, const RunContext &c) {
    const HighsHessian &q = hs.getModel().hessian_;
    if (q.dim_ == 0 || c.h->progress || !c.h->interrupt) {
        hs.run();
        return;
    }
    if (q.numNz() < kWatchedHessian) {
        hs.startCallback(kCallbackQpInterrupt);
        hs.run();
        return;
    }
    const QpStopWatch watch(hs, c.h->interrupt);
    hs.run();
    hs.stopCallback(kCallbackQpInterrupt);
}

bool problem_is_mip(const EngineProblem &p) {
    for (char t : p.vtype)
        if (t != 'C') return true;
    return false;
}

// Whether the convex QP `p` (objective `cost` and p's Hessian) has a
// direction of unbounded improvement: d in the recession cone of its rows
// and bounds with Q d = 0 and cost'd < 0 (> 0 when maximising), found as an
// LP. With a feasible point, such a direction makes the model unbounded.
bool qp_improving_ray(const EngineProblem &p, const std::vector<double> &cost, const EngineOptions &o) {
    const int n = p.ncols;
    HighsLp lp;
    lp.num_col_ = n;
    lp.col_cost_.assign(n, 0.0);
    lp.col_lower_.assign(n, -kHighsInf);
    lp.col_upper_.assign(n, kHighsInf);
    for (int j = 0; j < n; j++) {
        if (p.lb[j] > -INF) lp.col_lower_[j] = 0.0;
        if (p.ub[j] < INF) lp.col_upper_[j] = 0.0;
    }
    std::vector<std::vector<std::pair<int, double>>> rows;
    for (int i = 0; i < p.nrows; i++) {
        rows.emplace_back();
        for (int k = p.rbeg[i]; k < p.rbeg[i + 1]; k++) rows.back().push_back({p.rind[k], p.rval[k]});
        lp.row_lower_.push_back(p.rlo[i] > -INF ? 0.0 : -kHighsInf);
        lp.row_upper_.push_back(p.rhi[i] < INF ? 0.0 : kHighsInf);
    }
    // (Q + Q')d = 0: the same null space as the symmetric Hessian's.
    std::vector<std::map<int, double>> qrows(n);
    for (size_t t = 0; t < p.qval.size(); t++) {
        qrows[p.qrow[t]][p.qcol[t]] += p.qval[t];
        qrows[p.qcol[t]][p.qrow[t]] += p.qval[t];
    }
    for (int j = 0; j < n; j++)
        if (!qrows[j].empty()) {
            rows.emplace_back(qrows[j].begin(), qrows[j].end());
            lp.row_lower_.push_back(0.0);
            lp.row_upper_.push_back(0.0);
        }
    // The objective improves by at least 1 along d (d may be scaled).
    rows.emplace_back();
    for (int j = 0; j < n; j++)
        if (cost[j] != 0.0) rows.back().push_back({j, p.sense < 0 ? -cost[j] : cost[j]});
    lp.row_lower_.push_back(-kHighsInf);
    lp.row_upper_.push_back(-1.0);
    lp.num_row_ = (HighsInt) rows.size();
    HighsSparseMatrix &a = lp.a_matrix_;
    a.format_ = MatrixFormat::kRowwise;
    a.num_col_ = n;
    a.num_row_ = lp.num_row_;
    a.start_.assign(1, 0);
    for (const auto &r : rows) {
        for (const auto &e : r) {
            a.index_.push_back(e.first);
            a.value_.push_back(e.second);
        }
        a.start_.push_back((HighsInt) a.index_.size());
    }
    a.ensureColwise();
    Highs h;
    h.setOptionValue("output_flag", false);
    h.setOptionValue("primal_feasibility_tolerance", o.feas_tol);
    if (o.time_limit < INF) h.setOptionValue("time_limit", std::max(0.0, o.time_limit));
    if (h.passModel(std::move(lp)) == HighsStatus::kError) return false;
    h.run();
    return h.getModelStatus() == HighsModelStatus::kOptimal;
}

// The verdict on a MIP whose search found nothing that beats the cutoff:
// the search runs again without the cutoff until it finds one solution.
// CUTOFF when one exists, INFEASIBLE when none does, or the limit or
// interruption that ended the check. Its solutions are not the search's:
// the incumbent hook does not see them and none is kept. Counts go to `r`.
int cutoff_verdict(const EngineProblem &p, const std::vector<double> &cost, double offset,
                   const std::vector<EngineRow> &extra, const EngineOptions &o, const EngineHooks &h,
                   const HighsRunLease &lease, Clock::time_point t0, EngineResult &r) {
    EngineOptions co = o;
    co.cutoff = INF;
    co.best_obj_stop = -INF;
    co.best_bd_stop = INF;
    co.solution_limit = 1;
    EngineHooks quiet;
    quiet.log = h.log;
    quiet.interrupt = h.interrupt;
    quiet.progress = h.progress;
    RunContext ctx(co, quiet, &r, t0, true, p.sense);
    Highs hs;
    apply_options(hs, co, true);
    lease.apply(hs);
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    if (o.time_limit < INF) hs.setOptionValue("time_limit", std::max(0.0, o.time_limit - elapsed));
    // The first search proved that nothing beats the cutoff; a check that
    // cannot run leaves that verdict.
    if (hs.passModel(build_model(p, cost, offset, extra, false)) == HighsStatus::kError) return ZTR_STATUS_CUTOFF;
    start_callbacks(hs, ctx);
    hs.run();
    ctx.lines.flush(h.log);
    for (int t = kCallbackMin; t <= kCallbackMax; t++) hs.stopCallback(t);
    const HighsInfo &info = hs.getInfo();
    r.itercount += std::max<HighsInt>(0, info.simplex_iteration_count);
    r.nodecount += (double) std::max<int64_t>(0, info.mip_node_count);
    if (info.primal_solution_status == kSolutionStatusFeasible) return ZTR_STATUS_CUTOFF;
    if (ctx.iter_limit) return ZTR_STATUS_ITERATION_LIMIT;
    if (ctx.stopped) return ZTR_STATUS_INTERRUPTED;
    return map_status(hs.getModelStatus(), co, info, false);
}

// Whether the run of `hs` ended with a solution the hooks did not see
// among the incumbents `found` from index `from` on (none: nothing to show).
bool shown_in_pass(const Highs &hs, const std::vector<std::vector<double>> &found, size_t from) {
    const HighsSolution &sol = hs.getSolution();
    if (!sol.value_valid || hs.getInfo().primal_solution_status != kSolutionStatusFeasible) return true;
    return std::find(found.begin() + (long) from, found.end(), sol.col_value) != found.end();
}

// The progress record of a search that has ended, for its final solution.
EngineHooks::Progress final_progress(const Highs &hs, const RunContext &c, Clock::time_point t0) {
    const HighsInfo &info = hs.getInfo();
    EngineHooks::Progress pr;
    pr.where = ZTR_CB_MIPSOL;
    pr.runtime = std::chrono::duration<double>(Clock::now() - t0).count();
    pr.objval = info.objective_function_value;
    pr.primal_bound = info.objective_function_value;
    pr.dual_bound = info.mip_dual_bound;
    pr.nodes = c.nodes_before + (double) std::max<int64_t>(0, info.mip_node_count);
    pr.iterations = c.iters_before + (double) std::max<HighsInt>(0, info.simplex_iteration_count);
    pr.solcount = c.incumbents;
    return pr;
}

// Whether a pass that went on from the last basis must be done again from
// scratch: it ended anywhere but at an optimum or a limit of time or
// iterations (which a second run would overstep), so the verdict on an
// infeasible or unbounded model, its rays and its counts are those a fresh
// solve gives. Its lines have gone out as they came; one line tells why a
// second run follows.
bool redo_from_scratch(const Highs &hs, const RunContext &ctx, const EngineOptions &o, const EngineHooks &h) {
    const HighsModelStatus ms = hs.getModelStatus();
    if (ctx.stopped || ms == HighsModelStatus::kOptimal || ms == HighsModelStatus::kInterrupt ||
        ms == HighsModelStatus::kTimeLimit || ms == HighsModelStatus::kIterationLimit)
        return false;
    if (o.output && h.log)
        h.log("Re-solve from the last basis ended " + hs.modelStatusToString(ms) + "; solving again from scratch\n");
    return true;
}

// Hands the problem's start basis to the engine (an LP without added rows
// whose start basis covers every column and row). One the engine finds
// unusable is only a missed hint.
void give_start_basis(Highs &hs, const EngineProblem &p) {
    HighsBasis b;
    int basic = 0;
    b.col_status.resize(p.ncols);
    b.row_status.resize(p.nrows);
    for (int j = 0; j < p.ncols; j++) {
        bool lo = p.lb[j] > -INF, hi = p.ub[j] < INF;
        switch (p.vbasis[j]) {
            case ZTR_BASIC:
                b.col_status[j] = HighsBasisStatus::kBasic;
                basic++;
                break;
            case ZTR_NONBASIC_UPPER:
                b.col_status[j] = hi   ? HighsBasisStatus::kUpper
                                  : lo ? HighsBasisStatus::kLower
                                       : HighsBasisStatus::kZero;
                break;
            case ZTR_SUPERBASIC: b.col_status[j] = HighsBasisStatus::kZero; break;
            default:
                b.col_status[j] = lo   ? HighsBasisStatus::kLower
                                  : hi ? HighsBasisStatus::kUpper
                                       : HighsBasisStatus::kZero;
        }
    }
    for (int i = 0; i < p.nrows; i++) {
        if (p.cbasis[i] == ZTR_BASIC) {
            b.row_status[i] = HighsBasisStatus::kBasic;
            basic++;
        } else b.row_status[i] = p.rlo[i] > -INF ? HighsBasisStatus::kLower : HighsBasisStatus::kUpper;
    }
    if (basic == p.nrows) {
        b.valid = true;
        b.alien = true;
        hs.setBasis(b, "start basis");
    }
}

// Hands the problem's MIP start to the engine (true when it has values);
// a start the engine cannot use is only a missed hint.
bool give_mip_start(Highs &hs, const EngineProblem &p) {
    std::vector<HighsInt> idx;
    std::vector<double> val;
    for (int j = 0; j < p.ncols && j < (int) p.start.size(); j++)
        if (p.start[j] != ZTR_UNDEFINED && !std::isnan(p.start[j])) {
            idx.push_back(j);
            val.push_back(p.start[j]);
        }
    if (!idx.empty()) hs.setSolution((HighsInt) idx.size(), idx.data(), val.data());
    return !idx.empty();
}

// Whether the engine's point, where it has one, gives the objective value
// it reports (within its rounding of the costs times the point).
bool point_meets_objective(const Highs &hs) {
    const HighsSolution &sol = hs.getSolution();
    const HighsLp &lp = hs.getLp();
    if (!sol.value_valid || sol.col_value.size() != (size_t) lp.num_col_ || lp.col_cost_.size() != sol.col_value.size())
        return true;
    double v = lp.offset_, scale = std::fabs(lp.offset_);
    for (size_t j = 0; j < sol.col_value.size(); j++) {
        v += lp.col_cost_[j] * sol.col_value[j];
        scale += std::fabs(lp.col_cost_[j] * sol.col_value[j]);
    }
    const double want = hs.getInfo().objective_function_value;
    return std::fabs(v - want) <= 1e-9 * std::max(1.0, scale) + 1e-6 * std::max(1.0, std::fabs(want));
}

// Whether `x` breaks the bounds or rows of `lp` by more than `tol`
// (absolute, as the engine's own check), with the rows' activities taken
// from `x` itself and rounding in the sums allowed for; false where it
// cannot tell.
bool breaks_lp(const HighsLp &lp, const std::vector<double> &x, double tol) {
    const HighsSparseMatrix &A = lp.a_matrix_;
    if (x.size() != (size_t) lp.num_col_ || !A.isColwise()) return false;
    std::vector<double> act(lp.num_row_, 0.0), scale(lp.num_row_, 0.0);
    std::vector<int> len(lp.num_row_, 0);
    for (HighsInt j = 0; j < lp.num_col_; j++) {
        if (x[j] < lp.col_lower_[j] - 2.0 * tol || x[j] > lp.col_upper_[j] + 2.0 * tol) return true;
        for (HighsInt t = A.start_[j]; t < A.start_[j + 1]; t++) {
            act[A.index_[t]] += A.value_[t] * x[j];
            scale[A.index_[t]] += std::fabs(A.value_[t] * x[j]);
            len[A.index_[t]]++;
        }
    }
    for (HighsInt i = 0; i < lp.num_row_; i++) {
        const double slack = std::max(2.0 * tol, 1e-14 * (len[i] + 1) * scale[i]);
        if (act[i] < lp.row_lower_[i] - slack || act[i] > lp.row_upper_[i] + slack) return true;
    }
    return false;
}

// Whether the engine's point, after a run that presolved, breaks its
// bounds or rows by more than the tolerance `tol` (see breaks_lp): after a
// presolve the engine's point has been seen to break an equality row by 45
// times the tolerance while its own activities met it. A run that went on
// from a basis (a re-solve) does not presolve: its point is the simplex's
// own, and the pass over the matrix is spared.
bool point_breaks_model(const Highs &hs, double tol) {
    if (hs.getModelPresolveStatus() == HighsPresolveStatus::kNotPresolved) return false;
    const HighsSolution &sol = hs.getSolution();
    return sol.value_valid && breaks_lp(hs.getLp(), sol.col_value, tol);
}

// `probe` set up with the model and options of `hs`, quietly and without
// presolve, to search within `time_cap` seconds, `nodes` nodes and
// `solutions` improving solutions; false when it refuses the model.
bool probe_without_presolve(Highs &probe, const Highs &hs, double time_cap, HighsInt nodes, HighsInt solutions) {
    probe.passOptions(hs.getOptions());
    probe.setOptionValue("output_flag", false);
    probe.setOptionValue("presolve", std::string("off"));
    probe.setOptionValue("time_limit", std::max(0.0, time_cap));
    probe.setOptionValue("mip_max_nodes", nodes);
    probe.setOptionValue("mip_max_improving_sols", solutions);
    return probe.passModel(hs.getModel()) != HighsStatus::kError;
}

// Whether the infeasibility the engine's presolve found in the MIP of `hs`
// (with no node searched, or in a model that holds the library's linear
// forms) is refuted: the same model searched without presolve, within
// `time_cap` seconds and 1,000 nodes, has a point. The presolve has been
// seen to call a model of one range row infeasible whose every column at 0
// meets it.
bool presolve_verdict_refuted(const Highs &hs, double time_cap) {
    Highs probe;
    if (!probe_without_presolve(probe, hs, time_cap, 1000, 1)) return false;
    probe.run();
    return probe.getInfo().primal_solution_status == kSolutionStatusFeasible;
}

// The scale from which HiGHS's presolve of a MIP is checked (see
// badly_scaled and presolved_optimum_refuted).
constexpr double kBadScale = 1e8;

// Whether the optimum of the badly scaled MIP of `hs` (see badly_scaled),
// or of one that holds the library's linear forms of max and
// piecewise-linear constraints, found after presolve is refuted: the same
// model searched without presolve from that optimum, within `time_cap`
// seconds and 1,000 nodes, finds a point better by more than the gap
// tolerances allow. `better` receives that point. The presolve has been
// seen to end such MIPs at -3193.4 where -4255.4 is optimal (a matrix over
// [1e-4, 9e4]) and at -1309.0 where -1342.0 is (an integer equality with a
// side of 7.9e8), and a model of a max and a piecewise-linear constraint
// over six columns in [-4, 5] at -44.294 where -44.217 is, with nothing in
// its log.
bool presolved_optimum_refuted(const Highs &hs, const EngineOptions &o, double time_cap, std::vector<double> &better) {
    const HighsSolution &sol = hs.getSolution();
    const HighsLp &lp = hs.getLp();
    if (!sol.value_valid || sol.col_value.size() != (size_t) lp.num_col_) return false;
    HighsInt nodes = kHighsIInf;
    hs.getOptionValue("mip_max_nodes", nodes);
    Highs probe;
    if (!probe_without_presolve(probe, hs, time_cap, std::min<HighsInt>(nodes, 1000), kHighsIInf)) return false;
    probe.setSolution(sol);
    probe.run();
    if (probe.getInfo().primal_solution_status != kSolutionStatusFeasible) return false;
    // The point stands only with its integer columns at integers and its
    // rows met to a tenth of the tolerance: a search without presolve has
    // been seen to take a binary at 1e-9 times a length of 1e14 as 0, and
    // an integer at 4e-7 as meeting a row 2.5x >= 1e-6, where the presolved
    // one was right.
    better = probe.getSolution().col_value;
    double found = lp.offset_;
    for (HighsInt j = 0; j < lp.num_col_; j++) {
        if (j < (HighsInt) lp.integrality_.size() && lp.integrality_[j] == HighsVarType::kInteger)
            better[j] = std::nearbyint(better[j]);
        found += lp.col_cost_[j] * better[j];
    }
    if (breaks_lp(lp, better, 0.1 * o.feas_tol)) return false;
    const double first = hs.getInfo().objective_function_value;
    const double gain = lp.sense_ == ObjSense::kMinimize ? first - found : found - first;
    return gain > std::max(o.mip_gap_abs, o.mip_gap * std::fabs(first)) + 1e-9 * std::max(1.0, std::fabs(first));
}

// Whether the point `x` satisfies, within the tolerance, the engine's rows
// (`lp`, column-wise) and the rows given from `extra[from]` on; `act` is
// room for the row activities.
bool meets_rows(const HighsLp &lp, const std::vector<EngineRow> &extra, size_t from, const std::vector<double> &x,
                int ncols, double feas_tol, std::vector<double> &act) {
    // Row activities from the column-wise matrix.
    act.assign(lp.num_row_, 0.0);
    const HighsSparseMatrix &A = lp.a_matrix_;
    for (int j = 0; j < ncols && A.isColwise(); j++)
        for (HighsInt t = A.start_[j]; t < A.start_[j + 1]; t++) act[A.index_[t]] += A.value_[t] * x[j];
    for (int i = 0; i < lp.num_row_; i++) {
        double tol = feas_tol * std::max(1.0, std::fabs(act[i]));
        if (act[i] < lp.row_lower_[i] - tol || act[i] > lp.row_upper_[i] + tol) return false;
    }
    for (size_t e = from; e < extra.size(); e++) {
        const EngineRow &row = extra[e];
        double a = 0.0;
        for (size_t t = 0; t < row.ind.size(); t++)
            if (row.ind[t] >= 0 && row.ind[t] < ncols) a += row.val[t] * x[row.ind[t]];
        double tol = feas_tol * std::max(1.0, std::fabs(a));
        if (a < row.lo - tol || a > row.hi + tol) return false;
    }
    return true;
}

// The basis of an LP result in the library's codes, and its head.
void take_basis(EngineResult &r, const Highs &hs, const EngineProblem &p, bool rows_added) {
    const HighsBasis &b = hs.getBasis();
    // The statuses of a large basis follow no pattern a branch predicts:
    // they are mapped by table, and the head is written without tests.
    static_assert((int) HighsBasisStatus::kLower == 0 && (int) HighsBasisStatus::kBasic == 1 &&
                      (int) HighsBasisStatus::kUpper == 2 && (int) HighsBasisStatus::kZero == 3 &&
                      (int) HighsBasisStatus::kNonbasic == 4,
                  "the engine's basis statuses as the tables below read them");
    static constexpr int kColCode[5] = {ZTR_NONBASIC_LOWER, ZTR_BASIC, ZTR_NONBASIC_UPPER, ZTR_SUPERBASIC,
                                        ZTR_NONBASIC_LOWER};
    static constexpr int kRowCode[5] = {ZTR_NONBASIC_LOWER, ZTR_BASIC, ZTR_NONBASIC_LOWER, ZTR_NONBASIC_LOWER,
                                        ZTR_NONBASIC_LOWER};
    auto code = [](const int (&table)[5], HighsBasisStatus st) {
        const unsigned k = (unsigned) st;
        return k < 5 ? table[k] : ZTR_NONBASIC_LOWER;
    };
    int basic = 0;
    r.vbasis.resize(p.ncols);
    for (int j = 0; j < p.ncols; j++) {
        r.vbasis[j] = code(kColCode, b.col_status[j]);
        basic += r.vbasis[j] == ZTR_BASIC;
    }
    r.cbasis.resize(p.nrows);
    for (int i = 0; i < p.nrows; i++) {
        r.cbasis[i] = code(kRowCode, b.row_status[i]);
        basic += r.cbasis[i] == ZTR_BASIC;
    }
    r.bhead.clear();
    // The engine orders the basic variables by the history of its pivots;
    // the head lists them in ascending order, so that a basis reads the
    // same however it was reached: the basic columns, then the slacks of
    // the basic rows (the variables of the engine's basis matrix are those
    // its basis marks basic). Each variable is written at the next place
    // and kept when basic.
    if (rows_added || !hs.hasInvert() || basic != p.nrows) return;
    r.bhead.resize((size_t) p.nrows + 1);
    size_t k = 0;
    for (int j = 0; j < p.ncols; j++) {
        r.bhead[k] = j;
        k += r.vbasis[j] == ZTR_BASIC;
    }
    for (int i = 0; i < p.nrows; i++) {
        r.bhead[k] = p.ncols + i;
        k += r.cbasis[i] == ZTR_BASIC;
    }
    r.bhead.resize(k);
}

// The solve of one objective (see solve_one), in steps that share its
// problem, hooks, run context and engine object.
// What the engine's refusal of `model` says: with the reason where it is
// a coefficient beyond the engine's range (its log has the others).
std::string refusal_text(const HighsModel &model) {
    double big = 0.0;
    for (double v : model.lp_.a_matrix_.value_) big = std::max(big, std::fabs(v));
    for (double v : model.hessian_.value_) big = std::max(big, std::fabs(v));
    if (big < kMaxLinearEngineValue) return "The engine refused the model";
    char text[160];
    std::snprintf(text, sizeof text,
                  "The engine refused the model: a coefficient of magnitude %.3g is beyond its range (%.0e)", big,
                  kMaxLinearEngineValue);
    return text;
}

struct ObjectiveSolve {
    ObjectiveSolve(const EngineProblem &prob, const std::vector<double> &costs, double off,
                   std::vector<EngineRow> &rows, const EngineOptions &opts, const EngineHooks &hooks,
                   EngineResult &result, Clock::time_point start)
        : p(prob),
          cost(costs),
          offset(off),
          extra(rows),
          o(opts),
          h(hooks),
          r(result),
          t0(start),
          mip(problem_is_mip(prob)),
          ctx(opts, hooks, &result, start, mip, prob.sense),
          lease(opts.threads, hooks.log, !mip && !prob.qval.empty()) {
        ctx.pool = &found;
        ctx.pool_obj = &found_obj;
    }

    const EngineProblem &p;
    const std::vector<double> &cost;
    const double offset;
    std::vector<EngineRow> &extra;
    const EngineOptions &o;
    const EngineHooks &h;
    EngineResult &r;
    const Clock::time_point t0;
    const bool mip;
    RunContext ctx;
    std::vector<std::vector<double>> found;
    std::vector<double> found_obj;
    const HighsRunLease lease;
    // The engine object of the current pass (kept past the solve when its
    // result is an LP with a basis).
    std::shared_ptr<WarmState> hsp;
    // The last search ended on a candidate the callback cut off, and no
    // search was left to run with its rows.
    bool searches_exhausted = false;

    // Searches run again with the callback's rows at most this often; past
    // that the model goes to SCIP, whose search takes the rows as it goes
    // (see the NUMERIC end in settle_status).
    static constexpr int kMaxSearches = 200;

    void root_rounds();
    int run_searches(bool can_warm, const EngineDelta *delta);
    void prepare_pass(Highs &hs);
    bool after_pass(int pass, size_t shown_from);
    // The iterations and nodes of a finished run, counted before the next.
    void count_done(const HighsInfo &done) {
        ctx.iters_before += (double) std::max<HighsInt>(0, done.simplex_iteration_count) +
                            (double) std::max<HighsInt>(0, done.qp_iteration_count);
        ctx.nodes_before += (double) std::max<int64_t>(0, done.mip_node_count);
    }
    // The incumbents of a run whose search starts over.
    void forget_incumbents() {
        ctx.incumbents = 0;
        found.clear();
        found_obj.clear();
    }
    void tighten_lp_optimum();
    // The run done again from scratch after a doubt about its answer (`why`
    // goes to the log), without presolve when `no_presolve`.
    // A `start`, when given, is handed to the new run.
    void run_again(Highs &hs, const std::string &why, bool no_presolve, const std::vector<double> *start = nullptr) {
        if (h.log) h.log(why + "\n");
        count_done(hs.getInfo());
        forget_incumbents();
        hs.clearSolver();
        if (start) {
            HighsSolution given;
            given.col_value = *start;
            given.value_valid = true;
            hs.setSolution(given);
        }
        std::string presolve;
        hs.getOptionValue("presolve", presolve);
        if (no_presolve) hs.setOptionValue("presolve", std::string("off"));
        // The node limit covers both runs.
        HighsInt nodes = kHighsIInf;
        hs.getOptionValue("mip_max_nodes", nodes);
        if (o.node_limit < INF)
            hs.setOptionValue("mip_max_nodes",
                              (HighsInt) std::max(0.0, std::min(o.node_limit - ctx.nodes_before, (double) kHighsIInf)));
        run_heeding_stops(hs, ctx);
        ctx.lines.flush(h.log);
        hs.setOptionValue("presolve", presolve);
        hs.setOptionValue("mip_max_nodes", nodes);
    }
    bool settle_status(const Highs &hs);
    bool check_qp_end(const Highs &hs);
    void take_solution(const Highs &hs, bool has_x);
    void take_pool(const Highs &hs, bool has_x, size_t held_rows);
    void take_duals_and_basis(Highs &hs, bool has_x);
    void take_rays(Highs &hs);
};

// Root relaxation rounds: the caller sees the relaxation and may add cuts,
// which join the rows before the search starts.
void ObjectiveSolve::root_rounds() {
    constexpr int kMaxRounds = 50;
    for (int round = 0; round < kMaxRounds; round++) {
        Highs rel;
        apply_options(rel, o, false);
        lease.apply(rel);
        rel.setOptionValue("output_flag", false);
        ctx.mip = false;
        start_callbacks(rel, ctx);
        rel.passModel(build_model(p, cost, offset, extra, true));
        rel.run();
        ctx.mip = true;
        if (ctx.stopped || rel.getModelStatus() != HighsModelStatus::kOptimal) return;
        EngineHooks::Progress pr;
        pr.where = ZTR_CB_MIPNODE;
        pr.runtime = std::chrono::duration<double>(Clock::now() - t0).count();
        pr.objval = rel.getInfo().objective_function_value;
        pr.dual_bound = pr.objval;
        pr.primal_bound = p.sense < 0 ? -1e100 : 1e100;
        const int a = h.node(rel.getSolution().col_value, pr.objval, pr);
        if (a == 1) {
            ctx.stopped = true;
            return;
        }
        if (a != 2 || !h.take_rows) return;
        const size_t before = extra.size();
        h.take_rows(extra);
        if (extra.size() <= before) return;
    }
}

// The options, limits and hooks of a pass on `hs`.
void ObjectiveSolve::prepare_pass(Highs &hs) {
    apply_options(hs, o, mip);
    if (!mip && !p.qval.empty()) limit_qp_iterations(hs, o, p);
    // A MIP search prunes with the cutoff. The engine minimises: a
    // maximised objective goes in negated, and a hair of slack keeps a
    // solution equal to the cutoff. An LP is solved whole and its optimum
    // checked against the cutoff afterwards (the engine's own test stops
    // only some of its LP runs).
    if (mip && finite_limit(o.cutoff)) {
        const double c = p.sense < 0 ? -o.cutoff : o.cutoff;
        hs.setOptionValue("objective_bound", c + 1e-9 * std::max(1.0, std::fabs(c)));
    }
    lease.apply(hs);
    double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    if (o.time_limit < INF) hs.setOptionValue("time_limit", std::max(0.0, o.time_limit - elapsed));
    start_callbacks(hs, ctx);
}

// After the pass `pass` (whose incumbents start at `shown_from`): shows the
// callback a final solution it has not seen, and takes the rows of a
// rejected candidate. True when a new search runs with them.
bool ObjectiveSolve::after_pass(int pass, size_t shown_from) {
    const Highs &hs = hsp->highs;
    // A solution the engine kept without reporting it as an improving one
    // (a solution the callback offered, a gain too small for the engine to
    // count) is shown to the callback now, before it stands.
    if (!ctx.restart && !ctx.stopped && mip && h.incumbent && !shown_in_pass(hs, found, shown_from)) {
        const HighsSolution &last = hs.getSolution();
        EngineHooks::Progress pr = final_progress(hs, ctx, t0);
        const int a = h.incumbent(last.col_value, hs.getInfo().objective_function_value, pr);
        if (a == 1) ctx.stopped = true;
        if (a == 2) ctx.restart = true;
    }
    if (!ctx.restart || !h.take_rows) return false;
    const size_t before = extra.size();
    h.take_rows(extra);
    if (extra.size() <= before) return false;
    count_done(hs.getInfo());
    searches_exhausted = pass + 1 == kMaxSearches;
    return true;
}

// The searches, each on the problem with the rows given so far: the first
// may go on from the kept object (`can_warm`, changed by `delta` when
// given). Returns 0 or an error code; `hsp` holds the last pass's object.
int ObjectiveSolve::run_searches(bool can_warm, const EngineDelta *delta) {
    for (int pass = 0; pass < kMaxSearches; pass++) {
        if (ctx.stopped) break;
        const size_t shown_from = found.size();  // incumbents shown during this pass
        HighsModel model;
        bool built = false;
        auto build = [&]() {
            whole_problem(delta);
            model = build_model(p, cost, offset, extra, false);
            built = true;
        };
        bool warm_run = false;
        if (can_warm && pass == 0) {
            // Options start from the defaults on a kept object, exactly as
            // on a new one. The changes go in quietly: the engine may write
            // its banner on the way, and the run's log gives it once.
            hsp->highs.resetOptions();
            hsp->highs.setOptionValue("output_flag", false);
            if (delta) {
                warm_run = highs_apply_delta(hsp->highs, p, cost, offset, *delta);
            } else {
                build();
                warm_run = highs_apply_changes(hsp->highs, model);
            }
            // A full pass runs on a new object: nothing of the kept one
            // (half-applied changes, ranging, its log state) carries over.
            if (!warm_run) hsp = std::make_shared<WarmState>();
        }
        Highs &hs = hsp->highs;
        prepare_pass(hs);
        if (!warm_run) {
            if (!built) build();
            hs.clearModel();
            if (hs.passModel(std::move(model)) == HighsStatus::kError) {
                // The model went to the engine: the same one again gives the reason.
                r.error = refusal_text(build_model(p, cost, offset, extra, false));
                return ZTR_ERROR_INVALID_ARGUMENT;
            }
        }
        if (!mip && extra.empty() && (int) p.vbasis.size() == p.ncols && (int) p.cbasis.size() == p.nrows)
            give_start_basis(hs, p);
        const bool started = mip && !p.start.empty() && give_mip_start(hs, p);
        ctx.restart = false;
        ctx.presolve_broke = false;
        // The engine writes its banner once per process, when a run first
        // logs: a re-solve (whose changes went in quietly) asks for it as a
        // fresh run does, so its log starts as a fresh solve's.
        if (warm_run) hs.logHeader();
        run_heeding_stops(hs, ctx);
        ctx.lines.flush(h.log);
        if (started && !h.incumbent && !point_meets_objective(hs))
            // Beside a MIP start the engine has been seen to report the
            // optimum's value with the start's values in columns its
            // presolve removed: the search runs again without the start.
            run_again(hs, "The engine's point does not give its objective value: solving again without the start",
                      false);
        std::string presolve;
        hs.getOptionValue("presolve", presolve);
        // The engine's presolve has been seen to make a feasible binary
        // model with nine columns infeasible (its log told of a solution
        // that broke a row once postsolved): such a search that ends
        // infeasible runs again without it.
        const bool presolved_infeasible_mip =
            mip && !h.incumbent && presolve != "off" && hs.getModelStatus() == HighsModelStatus::kInfeasible;
        const double left = o.time_limit - std::chrono::duration<double>(Clock::now() - ctx.t0).count();
        std::vector<double> better;
        if (presolved_infeasible_mip && ctx.presolve_broke)
            run_again(hs, "The engine's presolve broke a solution of the model: solving again without it", true);
        else if (presolved_infeasible_mip && (hs.getInfo().mip_node_count <= 0 || p.formulated) &&
                 presolve_verdict_refuted(hs, std::min(left, std::max(1.0, 10.0 * hs.getRunTime()))))
            run_again(hs, "The engine's presolve called a feasible model infeasible: solving again without it", true);
        else if (mip && !h.incumbent && presolve != "off" && hs.getModelStatus() == HighsModelStatus::kOptimal &&
                 (badly_scaled(p, kBadScale) || p.formulated) &&
                 presolved_optimum_refuted(hs, o, std::min(left, std::max(1.0, hs.getRunTime())), better))
            run_again(hs, "The engine's presolve ended the model off its optimum: solving again without it", true,
                      &better);
        if (!mip && !h.incumbent && presolve != "off" && hs.getModelStatus() == HighsModelStatus::kOptimal &&
            point_breaks_model(hs, o.feas_tol))
            run_again(hs, "The engine's point breaks a row or bound after its presolve: solving again without it",
                      true);
        if (!mip && !h.incumbent) tighten_lp_optimum();
        // The check may have put its own engine object in `hsp`.
        if (warm_run && redo_from_scratch(hsp->highs, ctx, o, h)) {
            hsp = std::make_shared<WarmState>();
            forget_incumbents();
            continue;
        }
        if (!after_pass(pass, shown_from)) break;
    }
    return 0;
}

// An LP optimum may keep dual infeasibilities below the tolerance whose
// worth over a badly scaled row's range is far above it (an LP with row
// ends near 1e9 ended 30.44 where 34.05 is optimal, with a largest dual
// infeasibility of 3e-8 against a tolerance of 1e-6): such an optimum is
// taken on from its basis with a tolerance of kTightDualTol, on a second
// engine object, which replaces the first only when it ends optimal. The
// check costs at most kCheckRunsFactor times the first run's iterations
// and time (at least kCheckIterationsFloor iterations and
// kCheckSecondsFloor seconds), within the user's limits of a run: the QP
// solver has been seen to cycle at that tolerance for 100,000 iterations
// after a first run of 55, and to run into a time limit of 60 s after one
// of 0.01 s. Where the check ends otherwise, the first optimum stands.
void ObjectiveSolve::tighten_lp_optimum() {
    constexpr double kTightDualTol = 1e-9, kCheckRunsFactor = 10.0, kCheckIterationsFloor = 1000.0,
                     kCheckSecondsFloor = 1.0;
    const Highs &hs = hsp->highs;
    if (hs.getModelStatus() != HighsModelStatus::kOptimal || !(hs.getInfo().max_dual_infeasibility > kTightDualTol) ||
        !(o.opt_tol > kTightDualTol))
        return;
    const HighsInfo &first = hs.getInfo();
    const double first_iters = (double) std::max<HighsInt>(0, first.simplex_iteration_count) +
                               (double) std::max<HighsInt>(0, first.qp_iteration_count);
    // The user's iteration limit bounds the check as it bounds each run.
    const double iters = std::min(o.iteration_limit, std::max(kCheckIterationsFloor, kCheckRunsFactor * first_iters));
    if (h.log) h.log("Taking the optimum on with a dual feasibility tolerance of 1e-9\n");
    auto check = std::make_shared<WarmState>();
    Highs &c = check->highs;
    prepare_pass(c);
    c.setOptionValue("presolve", std::string("off"));
    c.setOptionValue("dual_feasibility_tolerance", kTightDualTol);
    const HighsInt lim = (HighsInt) std::min(iters, (double) kHighsIInf);
    c.setOptionValue("simplex_iteration_limit", lim);
    c.setOptionValue("qp_iteration_limit", lim);
    double time_cap = kHighsInf;
    c.getOptionValue("time_limit", time_cap);
    c.setOptionValue("time_limit",
                     std::min(time_cap, std::max(kCheckSecondsFloor, kCheckRunsFactor * hs.getRunTime())));
    if (c.passModel(hs.getModel()) == HighsStatus::kError) return;
    if (hs.getBasis().valid) c.setBasis(hs.getBasis(), "the first optimum's basis");
    run_heeding_stops(c, ctx);
    ctx.lines.flush(h.log);
    if (c.getModelStatus() == HighsModelStatus::kOptimal &&
        c.getInfo().primal_solution_status == kSolutionStatusFeasible) {
        count_done(first);
        hsp = std::move(check);
        return;
    }
    count_done(c.getInfo());
    if (h.log) h.log("The check ended " + c.modelStatusToString(c.getModelStatus()) + ": the first optimum stands\n");
}

// The status of the run's end, and whether its point stands as the
// solution.
bool ObjectiveSolve::settle_status(const Highs &hs) {
    const HighsInfo &info = hs.getInfo();
    const HighsSolution &sol = hs.getSolution();
    bool has_x = sol.value_valid && (int) sol.col_value.size() == p.ncols &&
                 info.primal_solution_status == kSolutionStatusFeasible;
    r.status = ctx.stopped ? ZTR_STATUS_INTERRUPTED : map_status(hs.getModelStatus(), o, info, has_x);
    // The last search ended on a candidate the callback cut off, and no
    // search was left to run with its rows: nothing is proven.
    if (searches_exhausted && !ctx.stopped) {
        r.status = ZTR_STATUS_NUMERIC;
        has_x = false;
        if (h.log)
            h.log("The search ran " + std::to_string(kMaxSearches) +
                  " times with new lazy rows and its last candidate was cut off: no optimum is proven\n");
    }
    // The engine may call a model optimal and then find its point breaks a
    // row or integrality (its log says so): without a feasible point there
    // is no optimum, and the run counts as a numerical failure.
    if (r.status == ZTR_STATUS_OPTIMAL && !has_x && p.ncols > 0) r.status = ZTR_STATUS_NUMERIC;
    // HiGHS's QP solver may cycle without making progress: a run that ends
    // at the stall limit (below any limit of the user's) is no answer.
    if (qp_stalled(hs, o, mip, p)) r.status = ZTR_STATUS_NUMERIC;
    if (!mip && !p.qval.empty() && check_qp_end(hs)) has_x = false;
    // An unbounded (or possibly unbounded) continuous model has no optimal
    // point to report, whatever point the engine stopped at.
    if (!mip && (r.status == ZTR_STATUS_UNBOUNDED || r.status == ZTR_STATUS_INF_OR_UNBD)) has_x = false;
    if (p.ncols == 0 && !ctx.stopped) {
        // Without columns every row's activity is 0: the model is solved by
        // checking the rows, and its objective is the constant.
        bool feasible = true;
        for (int i = 0; i < p.nrows; i++)
            if (p.rlo[i] > o.feas_tol || p.rhi[i] < -o.feas_tol) feasible = false;
        r.status = feasible ? ZTR_STATUS_OPTIMAL : ZTR_STATUS_INFEASIBLE;
        has_x = feasible;
    }
    if (ctx.stopped && hs.getModelStatus() == HighsModelStatus::kOptimal) r.status = ZTR_STATUS_INTERRUPTED;
    // A search stopped by an objective limit keeps its incumbent.
    if (ctx.obj_limit) r.status = ZTR_STATUS_USER_OBJ_LIMIT;
    if (ctx.iter_limit) r.status = ZTR_STATUS_ITERATION_LIMIT;
    // Only solutions that beat the cutoff count: an LP's optimum (or a
    // model without columns) worse than it leaves no solution, and a MIP
    // search that found nothing under it tells a cut-off model from an
    // infeasible one by a second look.
    const bool cutoff = finite_limit(o.cutoff);
    if (r.status == ZTR_STATUS_CUTOFF) has_x = false;
    if (cutoff && has_x && !beats_cutoff(p.ncols == 0 ? p.objcon : info.objective_function_value, o.cutoff, p.sense)) {
        has_x = false;
        if (r.status == ZTR_STATUS_OPTIMAL) r.status = ZTR_STATUS_CUTOFF;
    }
    if (cutoff && mip && !ctx.stopped && r.status == ZTR_STATUS_INFEASIBLE)
        r.status = cutoff_verdict(p, cost, offset, extra, o, h, lease, t0, r);
    // The engine may close a small search before the hooks see its bound
    // (or a presolved one before they see its solution): a MIP that ends
    // with its solution or bound past an objective limit ends there, as
    // when the hooks stop it.
    if (mip && has_x && r.status == ZTR_STATUS_OPTIMAL &&
        (meets_obj_stop(info.objective_function_value, o, p.sense) || meets_bd_stop(info.mip_dual_bound, o, p.sense)))
        r.status = ZTR_STATUS_USER_OBJ_LIMIT;
    return has_x;
}

// The end of a convex QP run: HiGHS's QP solver may call a point optimal
// whose primal and dual objectives disagree (seen on convex QPs with
// singular Hessians); that point is no proven optimum, and the run counts
// as a numerical failure (true: the point is dropped). A convex QP that
// failed with an improving ray is unbounded (HiGHS may call such a model
// optimal at a huge point; SCIP would search on without end): the verdict
// comes from the ray and the rows. One called unbounded without such a ray
// counts as a failure.
bool ObjectiveSolve::check_qp_end(const Highs &hs) {
    const HighsInfo &info = hs.getInfo();
    bool drop = false;
    const double pd_error = info.primal_dual_objective_error;
    if (r.status == ZTR_STATUS_OPTIMAL && !ctx.stopped &&
        (!std::isfinite(info.objective_function_value) ||
         (std::isfinite(pd_error) && pd_error < kHighsInf && pd_error > std::max(1e-3, 10.0 * o.opt_tol)))) {
        r.status = ZTR_STATUS_NUMERIC;
        drop = true;
    }
    // A convex QP without an improving ray is bounded wherever it is
    // feasible: HiGHS's QP solver has called one unbounded (min v^2 over a
    // row with free columns). No verdict, then.
    if (r.status == ZTR_STATUS_UNBOUNDED && !ctx.stopped && extra.empty() && !qp_improving_ray(p, cost, o)) {
        r.status = ZTR_STATUS_NUMERIC;
        return true;
    }
    if (r.status != ZTR_STATUS_NUMERIC || ctx.stopped || !extra.empty() || !qp_improving_ray(p, cost, o)) return drop;
    HighsModel rows_only = build_model(p, std::vector<double>(p.ncols, 0.0), 0.0, extra, true);
    rows_only.hessian_.clear();
    Highs f;
    f.setOptionValue("output_flag", false);
    f.setOptionValue("primal_feasibility_tolerance", o.feas_tol);
    if (f.passModel(std::move(rows_only)) != HighsStatus::kError) {
        f.run();
        const HighsModelStatus fs = f.getModelStatus();
        r.status = fs == HighsModelStatus::kOptimal      ? ZTR_STATUS_UNBOUNDED
                   : fs == HighsModelStatus::kInfeasible ? ZTR_STATUS_INFEASIBLE
                                                         : ZTR_STATUS_INF_OR_UNBD;
    }
    return drop;
}

// The counts of the run and its solution (`has_x`: the point stands).
void ObjectiveSolve::take_solution(const Highs &hs, bool has_x) {
    const HighsInfo &info = hs.getInfo();
    const HighsSolution &sol = hs.getSolution();
    r.itercount += ctx.iters_before + std::max<HighsInt>(0, info.simplex_iteration_count) +
                   std::max<HighsInt>(0, info.qp_iteration_count);
    r.baritercount += std::max<HighsInt>(0, info.ipm_iteration_count);
    r.nodecount += ctx.nodes_before + (double) std::max<int64_t>(0, info.mip_node_count);
    if (has_x) {
        r.x = sol.col_value;
        // The engine may leave a column at -0 (an integer one rounded from
        // just below 0): it is reported as 0.
        for (double &v : r.x) v += 0.0;
        r.rowact.assign(sol.row_value.begin(), sol.row_value.begin() + std::min<size_t>(sol.row_value.size(), p.nrows));
        r.objval = p.ncols == 0 ? p.objcon : info.objective_function_value;
        r.solcount = std::max(1, ctx.incumbents);
        if (!mip) r.solcount = 1;
    } else {
        r.x.clear();
        r.rowact.clear();
        r.solcount = 0;
    }
}

// The pool: the final solution first, then earlier incumbents that satisfy
// every row (rows told later, from `held_rows` on, may cut some off), best
// first.
void ObjectiveSolve::take_pool(const Highs &hs, bool has_x, size_t held_rows) {
    r.pool_x.clear();
    r.pool_obj.clear();
    if (!has_x) return;
    r.pool_x.emplace_back();  // the final solution is `x` (see EngineResult)
    r.pool_obj.push_back(r.objval);
    std::vector<size_t> order;
    for (size_t k = 0; k < found.size(); k++) order.push_back(k);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return p.sense < 0 ? found_obj[a] > found_obj[b] : found_obj[a] < found_obj[b];
    });
    const bool cutoff = finite_limit(o.cutoff);
    std::vector<double> act;
    for (size_t k : order) {
        if ((int) r.pool_x.size() >= std::max(1, o.pool_solutions)) break;
        const std::vector<double> &x = found[k];
        if ((int) x.size() != p.ncols || x == r.x) continue;
        if (cutoff && !beats_cutoff(found_obj[k], o.cutoff, p.sense)) continue;
        if (!meets_rows(hs.getLp(), extra, held_rows, x, p.ncols, o.feas_tol, act) ||
            std::find(r.pool_x.begin() + 1, r.pool_x.end(), x) != r.pool_x.end())
            continue;
        r.pool_x.push_back(x);
        r.pool_obj.push_back(found_obj[k]);
    }
    if (mip) r.solcount = (int) r.pool_x.size();
}

// Bound, gap, duals and basis of the result; an LP's engine object with a
// basis is kept (see EngineResult::lp_state).
void ObjectiveSolve::take_duals_and_basis(Highs &hs, bool has_x) {
    const HighsInfo &info = hs.getInfo();
    const HighsSolution &sol = hs.getSolution();
    if (mip) {
        r.objbound = info.mip_dual_bound;
        r.mipgap = has_x ? info.mip_gap : 1e100;
        if (r.status == ZTR_STATUS_OPTIMAL && has_x && !std::isfinite(r.mipgap)) r.mipgap = 0.0;
    } else {
        r.objbound = has_x && r.status == ZTR_STATUS_OPTIMAL ? r.objval : 0.0;
        r.mipgap = 0.0;
    }
    r.has_duals =
        !mip && has_x && sol.dual_valid && r.status == ZTR_STATUS_OPTIMAL && (int) sol.col_dual.size() == p.ncols;
    if (r.has_duals) {
        r.rc = sol.col_dual;
        r.pi.assign(sol.row_dual.begin(), sol.row_dual.begin() + p.nrows);
    } else {
        r.rc.clear();
        r.pi.clear();
    }
    const HighsBasis &b = hs.getBasis();
    r.has_basis = !mip && b.valid && (int) b.col_status.size() == p.ncols && p.qval.empty();
    if (r.has_basis) {
        take_basis(r, hs, p, !extra.empty());
    } else {
        r.vbasis.clear();
        r.cbasis.clear();
        r.bhead.clear();
    }
    r.lp_state.reset();
    r.sa_done = false;
    if (r.has_basis && extra.empty() && (r.has_duals || hs.hasInvert())) {
        // Kept for sensitivity ranges and basis solves, without the
        // callbacks of this run, whose context ends here.
        for (int t = kCallbackMin; t <= kCallbackMax; t++) hs.stopCallback(t);
        hs.setCallback(static_cast<HighsCallbackFunctionType>(nullptr), nullptr);
        hs.setOptionValue("output_flag", false);
        r.lp_state = hsp;
    }
}

// The Farkas certificate of an infeasible LP or the ray of an unbounded one,
// when asked for.
void ObjectiveSolve::take_rays(Highs &hs) {
    r.has_farkas = false;
    r.has_ray = false;
    if (mip || !o.infunbd_info) return;
    if (r.status == ZTR_STATUS_INFEASIBLE) {
        bool has = false;
        std::vector<double> ray(p.nrows + extra.size());
        // Rows added during the solve would belong to the certificate.
        if (extra.empty() && hs.getDualRay(has, ray.data()) == HighsStatus::kOk && has &&
            highs_farkas_certificate(hs.getLp(), ray, r.farkas_proof)) {
            r.has_farkas = true;
            r.farkas_dual = ray;
        } else if (extra.empty() && highs_crossed_certificate(hs.getLp(), ray, r.farkas_proof)) {
            // The engine gives no ray for bounds that cross or empty rows.
            r.has_farkas = true;
            r.farkas_dual = ray;
        }
    } else if (r.status == ZTR_STATUS_UNBOUNDED) {
        bool has = false;
        std::vector<double> ray(p.ncols);
        if (hs.getPrimalRay(has, ray.data()) == HighsStatus::kOk && has) {
            r.has_ray = true;
            r.unbd_ray = ray;
        } else if (highs_column_ray(hs.getLp(), ray)) {
            // The engine gives none where it needed no basis (no rows).
            ray.resize((size_t) p.ncols);
            r.has_ray = true;
            r.unbd_ray = ray;
        }
    }
}

// Solves one objective (the rows in `extra` appended) and fills `r`.
// `warm`: see highs_solve.
int solve_one(const EngineProblem &p, const std::vector<double> &cost, double offset, std::vector<EngineRow> &extra,
              const EngineOptions &o, const EngineHooks &h, EngineResult &r, Clock::time_point t0,
              std::shared_ptr<WarmState> warm = nullptr, const EngineDelta *delta = nullptr) {
    ObjectiveSolve s(p, cost, offset, extra, o, h, r, t0);
    // The delta serves a re-solve on the kept object only; every other
    // road gives the engine the whole problem.
    if (delta && (s.mip || !warm || h.node || h.take_rows || !p.qval.empty())) {
        whole_problem(delta);
        delta = nullptr;
    }
    if (s.mip && h.node) s.root_rounds();
    // Rows given at the root that its relaxation already met join the
    // search all the same.
    if (h.take_rows) h.take_rows(extra);
    // The engine object of the last LP solve goes on from its basis when
    // the problem is again a plain LP and nothing asks for a fresh search
    // (no start basis, no rows from the callback). A MIP always starts
    // afresh: its search makes no use of the last basis, and a search
    // ended by a limit would be run a second time.
    const bool start_basis = (int) p.vbasis.size() == p.ncols && (int) p.cbasis.size() == p.nrows;
    const bool can_warm = warm && !s.mip && extra.empty() && p.qval.empty() && !start_basis;
    s.hsp = can_warm ? warm : std::make_shared<WarmState>();
    if (int rc = s.run_searches(can_warm, delta)) return rc;
    s.ctx.lines.flush(h.log);
    Highs &hs = s.hsp->highs;
    // Rows given during the search that every incumbent met: the final
    // solution satisfies them, and they bind the pool and later levels.
    const size_t held_rows = extra.size();
    if (h.take_rows) h.take_rows(extra);
    r.is_mip = s.mip;
    const bool has_x = s.settle_status(hs);
    r.level_stopped = s.ctx.level_stopped;
    r.has_solution = has_x;
    s.take_solution(hs, has_x);
    s.take_pool(hs, has_x, held_rows);
    s.take_duals_and_basis(hs, has_x);
    s.take_rays(hs);
    return 0;
}

}  // namespace

namespace {

// How a run of the IIS filter ended.
enum class IisRun { infeasible, feasible, undecided, stopped };

// Runs the engine on its model as the IIS filter has it now.
IisRun iis_run(Highs &hs, const RunContext &ctx) {
    hs.clearSolver();
    hs.run();
    const HighsModelStatus st = hs.getModelStatus();
    if (ctx.stopped || st == HighsModelStatus::kInterrupt) return IisRun::stopped;
    if (st == HighsModelStatus::kInfeasible) return IisRun::infeasible;
    if (st == HighsModelStatus::kOptimal || st == HighsModelStatus::kModelEmpty || st == HighsModelStatus::kUnbounded)
        return IisRun::feasible;
    return IisRun::undecided;  // limits: treated as feasible, so the element stays
}

// The force of element `i` in `f` (-1: the search decides).
int forced(const std::vector<int> &f, int i) { return i < (int) f.size() ? f[i] : -1; }

// The deletion filter: the rows and bounds of the model held by `hs`
// (`base` as it was given), each dropped in turn and kept when the model
// turns feasible without it.
class IisFilter {
public:
    IisFilter(Highs &hs, const HighsLp &base, const RunContext &ctx, const IisRequest &req, IisResult &out)
        : hs_(hs), base_(base), ctx_(ctx), req_(req), out_(out) {}

    // Starts with every row and finite bound in the IIS, then drops those
    // forced out.
    void drop_forced(int nrows, int ncols) {
        out_.row.assign(nrows, 1);
        out_.lb.assign(ncols, 0);
        out_.ub.assign(ncols, 0);
        for (int i = 0; i < nrows; i++)
            if (forced(req_.force_row, i) == 0) {
                hs_.changeRowBounds(i, -kHighsInf, kHighsInf);
                out_.row[i] = 0;
            }
        for (int j = 0; j < ncols; j++) {
            if (std::isfinite(base_.col_lower_[j])) out_.lb[j] = 1;
            if (std::isfinite(base_.col_upper_[j])) out_.ub[j] = 1;
            double lo = forced(req_.force_lb, j) == 0 ? -kHighsInf : base_.col_lower_[j];
            double hi = forced(req_.force_ub, j) == 0 ? kHighsInf : base_.col_upper_[j];
            if (forced(req_.force_lb, j) == 0) out_.lb[j] = 0;
            if (forced(req_.force_ub, j) == 0) out_.ub[j] = 0;
            hs_.changeColBounds(j, lo, hi);
        }
    }

    // Tries each row left; false when stopped.
    bool filter_rows(int nrows) {
        for (int i = 0; i < nrows; i++) {
            if (!out_.row[i] || forced(req_.force_row, i) == 1) continue;
            hs_.changeRowBounds(i, -kHighsInf, kHighsInf);
            const IisRun run = iis_run(hs_, ctx_);
            if (run == IisRun::infeasible) {
                out_.row[i] = 0;
                continue;
            }
            if (run == IisRun::stopped) return false;
            if (run == IisRun::undecided) minimal_ = false;
            hs_.changeRowBounds(i, base_.row_lower_[i], base_.row_upper_[i]);
        }
        return true;
    }

    // Tries each bound left, lower before upper; false when stopped.
    bool filter_bounds(int ncols) {
        for (int j = 0; j < ncols; j++)
            for (int side = 0; side < 2; side++) {
                std::vector<int> &in = side == 0 ? out_.lb : out_.ub;
                const std::vector<int> &f = side == 0 ? req_.force_lb : req_.force_ub;
                if (!in[j] || forced(f, j) == 1) continue;
                double lo = out_.lb[j] ? base_.col_lower_[j] : -kHighsInf;
                double hi = out_.ub[j] ? base_.col_upper_[j] : kHighsInf;
                if (side == 0) hs_.changeColBounds(j, -kHighsInf, hi);
                else hs_.changeColBounds(j, lo, kHighsInf);
                const IisRun run = iis_run(hs_, ctx_);
                if (run == IisRun::infeasible) {
                    in[j] = 0;
                    continue;
                }
                if (run == IisRun::stopped) return false;
                if (run == IisRun::undecided) minimal_ = false;
                hs_.changeColBounds(j, lo, hi);
            }
        return true;
    }

    // Whether no run was left undecided.
    bool minimal() const { return minimal_; }

private:
    Highs &hs_;
    const HighsLp &base_;
    const RunContext &ctx_;
    const IisRequest &req_;
    IisResult &out_;
    bool minimal_ = true;
};

}  // namespace

int highs_iis(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, const IisRequest &req,
              IisResult &out, std::string &err) {
    out = IisResult();
    std::vector<double> zero(p.ncols, 0.0);
    std::vector<EngineRow> extra;
    EngineProblem q = p;
    q.qrow.clear();
    q.qcol.clear();
    q.qval.clear();
    // Each run goes to the engine scaled as a solve's does (the members
    // are the same either way): the engine then holds a small row or
    // column to the tolerance at its own scale, and tells the feasible
    // subsystems from the infeasible ones as a solve would. A coefficient
    // beyond the engine's range stays, for the engine to refuse by name.
    const HighsScaling s = highs_scaling(q, zero, true);
    const bool in_range =
        std::all_of(p.rval.begin(), p.rval.end(), [](double v) { return std::fabs(v) < kMaxLinearEngineValue; });
    if (!s.identity() && in_range) q = scaled_problem(q, zero, 0.0, s);
    HighsModel model = build_model(q, zero, 0.0, extra, false);
    HighsLp base = model.lp_;
    Highs hs;
    apply_options(hs, o, problem_is_mip(p));
    const HighsRunLease lease(o.threads, h.log);
    lease.apply(hs);
    hs.setOptionValue("output_flag", false);
    hs.setOptionValue("allow_unbounded_or_infeasible", false);
    RunContext ctx(o, h, nullptr, Clock::now());
    start_callbacks(hs, ctx);
    hs.stopCallback(kCallbackLogging);
    const std::string refused = refusal_text(model);
    if (hs.passModel(std::move(model)) == HighsStatus::kError) {
        err = refused;
        return ZTR_ERROR_INVALID_ARGUMENT;
    }
    const IisRun first = iis_run(hs, ctx);
    if (first == IisRun::stopped) {
        err = "IIS computation interrupted";
        return ZTR_ERROR_CALLBACK;
    }
    if (first != IisRun::infeasible) {
        err = "Cannot compute IIS on a feasible model";
        return ZTR_ERROR_IIS_NOT_INFEASIBLE;
    }
    IisFilter filter(hs, base, ctx, req, out);
    // Elements forced out are dropped first; forced-in ones are never tested.
    filter.drop_forced(p.nrows, p.ncols);
    if (iis_run(hs, ctx) != IisRun::infeasible) {
        err = "Cannot compute IIS: the model is feasible without the elements forced out of it";
        return ZTR_ERROR_IIS_NOT_INFEASIBLE;
    }
    if (!filter.filter_rows(p.nrows) || !filter.filter_bounds(p.ncols)) return ZTR_ERROR_CALLBACK;
    out.minimal = filter.minimal();
    return 0;
}

bool highs_ranging(EngineResult &r, int ncols, int nrows) {
    if (r.sa_done) return !r.sa_obj_lo.empty() || (ncols == 0 && nrows == 0);
    r.sa_done = true;
    if (!r.lp_state) return false;
    Highs &hs = r.lp_state->highs;
    const HighsScaling &s = r.lp_state->scale;
    if (hs.getLp().a_matrix_.numNz() == 0) {
        rowless_ranges(r, hs.getLp(), s);
        return (int) r.sa_obj_lo.size() == ncols && (int) r.sa_rhs_lo.size() == nrows;
    }
    HighsRanging rg;
    if (hs.getRanging(rg) != HighsStatus::kOk || !rg.valid) return false;
    auto val = [](const HighsRangingRecord &rec, int n) {
        std::vector<double> v(rec.value_.begin(), rec.value_.begin() + std::min<size_t>(n, rec.value_.size()));
        for (double &x : v) x = from_hinf(x);
        return v;
    };
    r.sa_obj_lo = val(rg.col_cost_dn, ncols);
    r.sa_obj_up = val(rg.col_cost_up, ncols);
    r.sa_rhs_lo = val(rg.row_bound_dn, nrows);
    r.sa_rhs_up = val(rg.row_bound_up, nrows);
    std::vector<double> bound_dn = val(rg.col_bound_dn, ncols), bound_up = val(rg.col_bound_up, ncols);
    if (!s.identity()) ranges_back(s, r.sa_obj_lo, r.sa_obj_up, r.sa_rhs_lo, r.sa_rhs_up, bound_dn, bound_up);
    highs_bound_ranges(r, hs.getLp(), s, bound_dn, bound_up);
    return (int) r.sa_obj_lo.size() == ncols && (int) r.sa_rhs_lo.size() == nrows;
}

namespace {

int solve_checked(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, EngineResult &r,
                  std::shared_ptr<WarmState> warm, const EngineDelta *delta, Clock::time_point t0,
                  std::vector<EngineRow> *given);

// highs_solve on the problem as it is given, its run counted from `t0`.
// The rows a callback gives during a run of one objective are appended to
// `given` (when there is one).
int solve_as_given(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, EngineResult &r,
                   std::shared_ptr<WarmState> warm, const EngineDelta *delta, const LevelRescue &rescue,
                   Clock::time_point t0 = Clock::now(), std::vector<EngineRow> *given = nullptr) {
    r = EngineResult();
    const bool mip = problem_is_mip(p);
    // Only an LP with one objective uses the delta (the checks below read
    // the bounds of a MIP's columns).
    if (p.multi.size() > 1 || mip) whole_problem(delta);
    for (int j = 0; j < p.ncols; j++) {
        if ((p.vtype[j] == 'S' || p.vtype[j] == 'N') && p.ub[j] >= INF && p.lb[j] > 0.0) {
            r.error = "Semi-continuous and semi-integer variables need a finite upper bound";
            return ZTR_ERROR_NOT_SUPPORTED;
        }
    }
    if (!p.qval.empty()) {
        if (mip) {
            r.error = "Quadratic objectives with integer variables are not supported";
            return ZTR_ERROR_NOT_SUPPORTED;
        }
        if (p.multi.size() > 1) {
            r.error = "Quadratic objectives in multi-objective models are not supported";
            return ZTR_ERROR_NOT_SUPPORTED;
        }
        if (!p.q_unverified &&
            !engine_quadratic_is_psd(p.ncols, p.qrow, p.qcol, p.qval, p.sense < 0 ? -1.0 : 1.0, o.threads)) {
            r.error = p.sense < 0
                          ? "Objective Q not negative semidefinite: nonconvex quadratic objectives are not supported"
                          : "Objective Q not positive semidefinite: nonconvex quadratic objectives are not supported";
            return ZTR_ERROR_NOT_SUPPORTED;
        }
    }
    int rc = 0;
    if (p.multi.size() <= 1) {
        std::vector<EngineRow> extra;
        // The problem's own costs are read in place (a problem made for a
        // delta has them once it is whole).
        std::vector<double> weighted;
        double offset = p.objcon;
        if (p.multi.size() == 1) single_objective(p, weighted, offset);
        const std::vector<double> &cost = p.multi.empty() ? p.obj : weighted;
        rc = solve_one(p, cost, offset, extra, o, h, r, t0, std::move(warm), delta);
        if (rc == 0 && p.multi.size() == 1 && r.has_solution) single_objective_value(p, r);
        if (given) given->insert(given->end(), extra.begin(), extra.end());
    } else {
        rc = solve_levels(
            p, o, h, !mip,
            [&](int, const std::vector<double> &cost, double offset, std::vector<EngineRow> &extra,
                const EngineOptions &lo, EngineResult &stage) {
                // Each level is a problem of one objective, with the rows
                // that hold the levels before: scaled and checked as such.
                std::vector<EngineRow> more;
                const int lrc =
                    solve_checked(level_problem(p, cost, offset, extra), lo, h, stage, nullptr, nullptr, t0, &more);
                extra.insert(extra.end(), more.begin(), more.end());
                // A level HiGHS failed on numerically goes where a single
                // objective it failed on goes; its rows are the model's.
                if (lrc == 0 && stage.status == ZTR_STATUS_NUMERIC && rescue)
                    rescue(level_problem(p, cost, offset, extra), lo, stage);
                if (stage.rowact.size() > (size_t) p.nrows) stage.rowact.resize((size_t) p.nrows);
                return lrc;
            },
            r);
    }
    r.runtime = std::chrono::duration<double>(Clock::now() - t0).count();
    return rc;
}

}  // namespace

namespace {

// The options of a check run after the engine's run `r` (see claim_run):
// quiet, within kCheckRunsFactor times the run's iterations and time.
EngineOptions check_run_options(const EngineOptions &so, const EngineResult &r) {
    constexpr double kCheckRunsFactor = 10.0;
    EngineOptions co = so;
    co.output = false;
    co.iteration_limit = std::min(so.iteration_limit, std::max(1000.0, kCheckRunsFactor * r.itercount));
    co.time_limit = std::min(so.time_limit, std::max(1.0, kCheckRunsFactor * r.runtime));
    return co;
}

// A run of the engine's problem `q` (scaled by `s` from the model's) for
// what a claim of `r` needs: a Farkas certificate (`ray` false) or a ray
// of unboundedness, asked of a run without presolve. It costs at most
// kCheckRunsFactor times the first run's iterations and time (at least
// 1,000 iterations and 1 s), within the user's limits; it ends early on
// an interruption. It is the package's own look: the result's counts
// leave it out. The multipliers or direction come back in the model's
// terms; false when the run gives none.
bool claim_run(const EngineProblem &q, const EngineOptions &so, const EngineHooks &h, const HighsScaling &s, bool ray,
               EngineResult &r, std::vector<double> &out) {
    EngineProblem fq = q;
    if (!ray) {
        // Infeasibility is the rows' and bounds': the run needs no objective.
        std::fill(fq.obj.begin(), fq.obj.end(), 0.0);
        fq.objcon = 0.0;
        fq.qrow.clear();
        fq.qcol.clear();
        fq.qval.clear();
    }
    fq.vbasis.clear();
    fq.cbasis.clear();
    EngineOptions co = check_run_options(so, r);
    co.infunbd_info = true;
    EngineHooks quiet;
    quiet.interrupt = h.interrupt;
    EngineResult c;
    if (solve_as_given(fq, co, quiet, c, nullptr, nullptr, LevelRescue()) != 0) return false;
    if (!ray && c.status == ZTR_STATUS_INFEASIBLE && c.has_farkas) {
        out = c.farkas_dual;
        for (size_t i = 0; i < out.size(); i++) out[i] *= s.r((int) i);
        return true;
    }
    if (ray && c.status == ZTR_STATUS_UNBOUNDED && c.has_ray) {
        out = c.unbd_ray;
        for (size_t j = 0; j < out.size(); j++) out[j] *= s.c((int) j);
        return true;
    }
    return false;
}

// The continuous relaxation of `q`: its columns continuous within the
// bounds the engine relaxes them to (a semi-continuous one to the hull of
// 0 and its range), its rows as they are.
EngineProblem continuous_relaxation(const EngineProblem &q) {
    EngineProblem c = q;
    for (int j = 0; j < q.ncols; j++) {
        double lo = 0.0, hi = 0.0;
        HighsVarType t;
        highs_column(q, j, true, lo, hi, t);
        c.lb[(size_t) j] = from_hinf(lo);
        c.ub[(size_t) j] = from_hinf(hi);
        c.vtype[(size_t) j] = 'C';
    }
    c.start.clear();
    return c;
}

// Coefficients and sides spanning this ratio or more make a model far
// from scale 1 (see check_mip_infeasibility).
constexpr double kDoubtfulSpan = 1e6;

// HiGHS's claim that the MIP `p` is infeasible, where `p` is far from
// scale 1: the engine got it scaled (`s`), or its coefficients and sides
// span kDoubtfulSpan or more. HiGHS has called such models infeasible
// where an optimum exists (columns near 1e-7 beside integer ones, given at
// that scale: its search broke each point it found when mapping it back).
// A Farkas certificate of the relaxation (solved scaled as the search
// was), checked on the model's rows, proves the claim; without one the
// result says the claim is unproved, and the other engine looks for a
// point (see route_and_solve).
void check_mip_infeasibility(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h,
                             const HighsScaling &s, EngineResult &r) {
    if (s.identity() && !badly_scaled(p, kDoubtfulSpan)) return;
    const EngineProblem q = continuous_relaxation(scaled_problem(p, p.obj, p.objcon, s));
    std::vector<double> y;
    if (claim_run(q, scaled_options(o, s), h, s, false, r, y) && certificate_holds(p, y)) return;
    r.infeasibility_unproved = true;
}

// How a search of a MIP for any point ended (see feasibility_run).
enum class PointRun { found, infeasible, undecided };

// A search of the MIP `p` for any point that meets its rows, bounds and
// integrality: `p` with a zero objective, scaled as the engine gets it,
// within the check runs' limits after the run `r` (see claim_run), without
// the objective limits (which speak of the model's objective). A point
// counts when it holds on `p`'s own data.
PointRun feasibility_run(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, const EngineResult &r) {
    const std::vector<double> zero((size_t) p.ncols, 0.0);
    const HighsScaling s = highs_scaling(p, zero, true);
    EngineProblem q = scaled_problem(p, zero, 0.0, s);
    q.vbasis.clear();
    q.cbasis.clear();
    EngineOptions co = check_run_options(scaled_options(o, s), r);
    co.cutoff = INF;
    co.best_obj_stop = -INF;
    co.best_bd_stop = INF;
    co.solution_limit = 1;
    co.infunbd_info = false;
    EngineHooks quiet;
    quiet.interrupt = h.interrupt;
    EngineResult c;
    if (solve_as_given(q, co, quiet, c, nullptr, nullptr, LevelRescue()) != 0) return PointRun::undecided;
    if (c.status == ZTR_STATUS_INFEASIBLE) return PointRun::infeasible;
    if (!c.has_solution) return PointRun::undecided;
    unscale_result(s, c);
    std::string why;
    return claimed_point_holds(p, s, o, c.x, why) ? PointRun::found : PointRun::undecided;
}

// Whether the continuous relaxation of the MIP `p` (of the objective
// `cost`) has a ray that holds on `p` and moves its integer columns by
// whole steps: asked of a run of the relaxation scaled by `s`, as the
// engine got the MIP (see claim_run).
bool mip_ray_holds(const EngineProblem &p, const std::vector<double> &cost, const EngineOptions &o,
                   const EngineHooks &h, const HighsScaling &s, EngineResult &r) {
    const EngineProblem q = continuous_relaxation(scaled_problem(p, cost, 0.0, s));
    std::vector<double> d;
    return claim_run(q, scaled_options(o, s), h, s, true, r, d) && integral_ray(p, d) && ray_holds(p, cost, d);
}

// HiGHS's claim that the MIP `p` (of the objective `cost`; the engine's
// point, if any, scaled by `s`) is unbounded, or infeasible or unbounded,
// where `p` is far from scale 1 as check_mip_infeasibility says.
// A MIP is unbounded when it has a point and its relaxation an improving
// ray whose integer moves are whole: the point is the engine's if it holds
// on `p`, else one a search for any point finds. A search that finds the
// MIP infeasible proves a claim of infeasible or unbounded; a claim of
// unboundedness turns INFEASIBLE, checked as HiGHS's own would be (see
// check_mip_infeasibility). Returns whether the claim (as it ends) holds;
// `why` says what failed.
bool check_mip_unboundedness(const EngineProblem &p, const std::vector<double> &cost, const EngineOptions &o,
                             const EngineHooks &h, const HighsScaling &s, EngineResult &r, std::string &why) {
    const bool ray = mip_ray_holds(p, cost, o, h, s, r);
    std::string unused;
    const bool own_point = r.has_solution && claimed_point_holds(p, s, o, r.x, unused);
    if (ray && own_point) return true;
    const PointRun point = feasibility_run(p, o, h, r);
    if (point == PointRun::found && ray) return true;
    if (point == PointRun::infeasible) {
        if (r.status == ZTR_STATUS_INF_OR_UNBD) return true;
        r.status = ZTR_STATUS_INFEASIBLE;
        r.has_solution = false;
        r.x.clear();
        r.rowact.clear();
        r.pool_x.clear();
        r.pool_obj.clear();
        r.solcount = 0;
        check_mip_infeasibility(p, o, h, s, r);
        return true;
    }
    why = !ray ? "HiGHS's claim of unboundedness comes with no improving ray of the relaxation that holds on the "
                 "model with whole moves of its integer columns"
               : "HiGHS's claim of unboundedness comes with no point that holds on the model";
    return false;
}

// The answer `r` of the engine on `q` (the problem `p`, of the objective
// `cost`, scaled by `s`), checked on `p` before it stands (see
// highs_claims.hpp): an optimal point against the model, an LP's or QP's
// duals against its optimality, an LP's infeasibility by a certificate and
// its unboundedness by a ray (from a run that gives one where the first did
// not). A claim that does not hold ends the run NUMERIC, without a point:
// the road on (the factored form of a QP, the nonlinear engine) solves it
// again. A MIP's infeasibility is checked as check_mip_infeasibility
// says, its unboundedness (far from scale 1) as check_mip_unboundedness
// does. Duals, certificates and rays are the engine's problem's: where a
// callback gave rows (`rows_given`), that problem is no longer `p`, and
// only the point is checked. Returns whether the claim holds.
bool check_claims(const EngineProblem &p, const EngineProblem &q, const std::vector<double> &cost,
                  const EngineOptions &o, const EngineOptions &so, const EngineHooks &h, const HighsScaling &s,
                  bool rows_given, EngineResult &r) {
    const bool mip = problem_is_mip(p);
    std::string why;
    bool holds = true;
    if (r.status == ZTR_STATUS_OPTIMAL && r.has_solution) {
        holds = claimed_point_holds(p, s, o, r.x, why);
        if (holds && !mip && !rows_given && r.has_duals) holds = claimed_duals_hold(p, cost, s, o, r, why);
        if (!holds) why = "HiGHS's optimum " + why;
    } else if (!mip && !rows_given && p.ncols > 0 &&
               (r.status == ZTR_STATUS_INFEASIBLE || (r.status == ZTR_STATUS_UNBOUNDED && p.qval.empty()))) {
        const bool ray = r.status == ZTR_STATUS_UNBOUNDED;
        std::vector<double> v = ray ? r.unbd_ray : r.farkas_dual;
        bool have = ray ? r.has_ray : r.has_farkas;
        if (!have) have = claim_run(q, so, h, s, ray, r, v);
        holds = have && (ray ? ray_holds(p, cost, v) : certificate_holds(p, v));
        if (!holds)
            why = ray ? "HiGHS's claim of unboundedness comes with no ray that holds on the model"
                      : "HiGHS's claim of infeasibility comes with no certificate that holds on the model";
    } else if (mip && r.status == ZTR_STATUS_INFEASIBLE && p.ncols > 0) {
        check_mip_infeasibility(p, o, h, s, r);
    } else if (mip && !rows_given && (r.status == ZTR_STATUS_UNBOUNDED || r.status == ZTR_STATUS_INF_OR_UNBD) &&
               p.ncols > 0 && (!s.identity() || badly_scaled(p, kDoubtfulSpan))) {
        holds = check_mip_unboundedness(p, cost, o, h, s, r, why);
    }
    if (holds) return true;
    if (o.output && h.log) h.log(why + "\n");
    r.status = ZTR_STATUS_NUMERIC;
    r.has_solution = r.has_duals = r.has_farkas = r.has_ray = false;
    r.x.clear();
    r.rowact.clear();
    r.pi.clear();
    r.rc.clear();
    r.pool_x.clear();
    r.pool_obj.clear();
    r.solcount = 0;
    r.lp_state.reset();
    return false;
}

// A problem of one objective (a level of several too) goes to the engine
// scaled (see highs_scaling.hpp) where it is far from scale 1, with a
// callback too (its hooks see and give the model's values). Every claim is
// checked on the model's data before it stands. A re-solve goes on from a
// kept engine object, scaled or not as the changed problem needs: by a
// delta where neither the object's problem nor the new one is scaled (the
// delta's values are the model's), else by the whole problem, whose
// differences from the object's model the engine takes in place. An
// unscaled re-solve whose claim fails is solved afresh. The kept state
// records the scaling of the problem its object holds. The rows a callback
// gives are appended to `given`, in the model's terms.
int solve_checked(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, EngineResult &r,
                  std::shared_ptr<WarmState> warm, const EngineDelta *delta, Clock::time_point t0,
                  std::vector<EngineRow> *given) {
    whole_problem(delta);
    std::vector<double> cost;
    double offset = 0.0;
    single_objective(p, cost, offset);
    const HighsScaling s = highs_scaling(p, cost, true);
    std::vector<EngineRow> taken;  // the callback's rows, as the engine got them
    auto hand_over = [&](int rc) {
        rows_back(s, taken);
        if (given) given->insert(given->end(), taken.begin(), taken.end());
        return rc;
    };
    if (s.identity()) {
        const bool warm_run = warm != nullptr;
        if (warm && !warm->scale.identity()) delta = nullptr;
        int rc = solve_as_given(p, o, h, r, std::move(warm), delta, LevelRescue(), t0, &taken);
        if (r.lp_state) r.lp_state->scale = s;
        if (rc != 0 || check_claims(p, p, cost, o, o, h, s, !taken.empty(), r) || !warm_run) return hand_over(rc);
        if (o.output && h.log) h.log("Solving the changed model afresh, without the last basis\n");
        const double iters = r.itercount;
        rc = solve_as_given(p, o, h, r, nullptr, nullptr, LevelRescue(), t0, &taken);
        if (r.lp_state) r.lp_state->scale = s;
        if (rc == 0) {
            check_claims(p, p, cost, o, o, h, s, !taken.empty(), r);
            r.itercount += iters;
        }
        return hand_over(rc);
    }
    if (o.output && h.log) {
        size_t cols = 0, rows = 0;
        for (double f : s.col) cols += f != 1.0;
        for (double f : s.row) rows += f != 1.0;
        char line[200];
        std::snprintf(line, sizeof line, "Scaling by powers of two: %zu columns, %zu rows, the objective by %g\n", cols,
                      rows, s.obj);
        h.log(line);
    }
    const EngineProblem q = scaled_problem(p, cost, offset, s);
    const EngineOptions so = scaled_options(o, s);
    const EngineHooks sh = scaled_hooks(h, s);
    const int rc = solve_as_given(q, so, sh, r, std::move(warm), nullptr, LevelRescue(), t0, &taken);
    if (r.lp_state) r.lp_state->scale = s;
    if (rc == 0) {
        unscale_result(s, r);
        if (p.multi.size() == 1 && r.has_solution) single_objective_value(p, r);
        check_claims(p, q, cost, o, so, h, s, !taken.empty(), r);
    }
    return hand_over(rc);
}

}  // namespace

// Several objectives are solved level by level, each level through
// solve_checked; one objective goes there at once.
int highs_solve(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, EngineResult &r,
                std::shared_ptr<WarmState> warm, const EngineDelta *delta, const LevelRescue &rescue) {
    if (p.multi.size() > 1) return solve_as_given(p, o, h, r, std::move(warm), delta, rescue);
    return solve_checked(p, o, h, r, std::move(warm), delta, Clock::now(), nullptr);
}

}  // namespace ztr
