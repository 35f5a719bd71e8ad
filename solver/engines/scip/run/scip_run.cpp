// One run of the nonlinear engine (see scip_run.hpp), in named steps: the
// instance started and set, the problem stated, the search run, and its
// solutions and status read back.
#include "engines/scip/run/scip_run.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "engines/checks/nl_ranges.hpp"
#include "engines/scip/run/engine_scip_callbacks.hpp"
#include "engines/scip/run/scip_builder.hpp"
#include "engines/scip/run/scip_log.hpp"
#include "engines/scip/run/scip_problem.hpp"
#include "engines/scip/run/scip_rays.hpp"
#include "engines/scip/run/scip_search.hpp"
#include "engines/scip/run/scip_values.hpp"
#include "ztr_constants.h"

namespace ztr::scip {

namespace {

int map_status(int st, bool has_sol) {
    switch (st) {
        case kStOptimal: return ZTR_STATUS_OPTIMAL;
        case kStGapLimit: return ZTR_STATUS_OPTIMAL;  // proved within the requested gap
        case kStInfeasible: return ZTR_STATUS_INFEASIBLE;
        case kStUnbounded: return ZTR_STATUS_UNBOUNDED;
        case kStInfOrUnbd: return ZTR_STATUS_INF_OR_UNBD;
        case kStUserInterrupt: return ZTR_STATUS_INTERRUPTED;
        case kStNodeLimit:
        case kStTotalNodeLimit:
        case kStStallNodeLimit: return ZTR_STATUS_NODE_LIMIT;
        case kStTimeLimit: return ZTR_STATUS_TIME_LIMIT;
        case kStMemLimit: return ZTR_STATUS_MEM_LIMIT;
        case kStSolLimit:
        case kStBestSolLimit: return ZTR_STATUS_SOLUTION_LIMIT;
        case kStPrimalLimit:
        case kStDualLimit: return ZTR_STATUS_USER_OBJ_LIMIT;
        default: return has_sol ? ZTR_STATUS_SUBOPTIMAL : ZTR_STATUS_NUMERIC;
    }
}

bool finite(double v) { return v > -kInf && v < kInf; }

// The time limit's seconds left, as the engine takes them.
double time_left(const EngineOptions &o, Clock::time_point t0) {
    const double left = o.time_limit - std::chrono::duration<double>(Clock::now() - t0).count();
    return std::min(std::max(left, 0.0), 1e20);
}

// The factor, a power of two (scaling and unscaling are exact), by which
// the engine's objective is the model's `cost`.x + `offset` (with the
// quadratic terms when `own_obj`) multiplied: their largest coefficient
// brought to about 1, where it is smaller. The engine holds an epigraph
// row within its feasibility tolerance and prunes within its epsilon
// (1e-9), both absolute: an objective of magnitude 1e-6 was called
// optimal at -4.55e-7 where -4.80e-7 is, with its own bound at -7.37e-7,
// and at 1e-8 it was called optimal at 0. An expression-tree objective
// counts with the largest magnitude of its range over the columns' bounds
// (none where that is not finite). Not beside a constant it would carry
// past 1 (the gap relative to the constant covers such terms), nor with
// piecewise-linear objective terms.
double objective_scale(const EngineProblem &p, const std::vector<double> &cost, double offset, bool own_obj) {
    if (own_obj && p.nl && !p.nl->pwl.empty()) return 1.0;
    double big = 0.0;
    for (double c : cost) big = std::max(big, std::fabs(c));
    if (own_obj)
        for (double q : p.qval) big = std::max(big, std::fabs(q));
    if (own_obj && p.nl && p.nl->obj.size() > 0) {
        std::vector<double> rlo, rhi;
        std::vector<char> past;
        tree_ranges(p.nl->obj, p.lb, p.ub, rlo, rhi, past);
        for (size_t i = 0; i < p.nl->obj.size(); i++)
            if (p.nl->obj.parent[i] < 0) {
                const double m = std::max(std::fabs(rlo[i]), std::fabs(rhi[i]));
                if (!(m < kInfiniteBound)) return 1.0;
                big = std::max(big, m);
            }
    }
    if (!(big > 0.0 && big < 0.5)) return 1.0;
    int e = 0;
    std::frexp(big, &e);  // big within [2^(e-1), 2^e)
    double k = std::ldexp(1.0, -e);
    if (offset != 0.0) {
        std::frexp(std::fabs(offset), &e);
        k = std::min(k, std::max(1.0, std::ldexp(1.0, -e)));
    }
    return k;
}

// A solution read back: its point and its objective value there.
struct Found {
    std::vector<double> x;
    double obj;
};

// The solutions of a search, as read_solutions keeps them.
struct Harvest {
    std::vector<Found> kept;  // best first
    bool best_at_inf = false;  // the engine's best point lies at its infinity (see at_infinity)
    bool feasible_seen = false;  // a point not at a huge value was seen
    bool nan_seen = false;  // a point without an objective value was seen
    double best_obj = 0.0;  // the objective at the best point, when at infinity
};

// The state of one run as its steps fill it.
class Run {
public:
    Run(const Api &a, const EngineProblem &p_, const std::vector<double> &cost_, double offset_, double scale_,
        const EngineOptions &o_, const EngineHooks &h_, Clock::time_point t0_, EngineResult &r_)
        : A(a),
          p(p_),
          cost(cost_),
          offset(offset_),
          scale(scale_),
          o(o_),
          h(h_),
          t0(t0_),
          r(r_),
          keep(std::make_shared<Outliving>()),
          sink(keep->sink),
          events(keep->events),
          scope(&sink),
          inst(a) {}

    std::string why;  // the failure of the step that returned false

    int fail(const std::string &why) {
        r.error = why.empty() ? "The nonlinear engine failed" : why;
        return ZTR_ERROR_INTERNAL;
    }
    // Columns without a bound on a side get `box` there.
    void box_bounds(double box);
    // The instance created, its log set and its parameters.
    bool start(bool no_heuristics);
    // The event handler and the callback plugins the hooks need.
    bool attach_reports(bool levels);
    // The empty problem, its sense and the cutoff.
    bool open_problem();
    // The problem stated; 0 or an error code.
    int build(bool own_obj, const std::vector<EngineRow> &extra, double margin);
    // Values of the columns at `start` (empty: none) as a first solution.
    void add_start(const std::vector<double> &start);
    // The value of the epigraph column at the point `x` that keeps its row:
    // the objective's value there (in the engine's terms), past it on the
    // row's side by the rounding of its terms (the engine adds them up in
    // another order).
    double epigraph_at(const std::vector<double> &x) const;
    // The search, again while a callback's late row wants it; 0 or an error code.
    int search();
    // The solutions kept and the result filled from them and the status.
    void read_result();
    // With a cutoff that nothing beat: whether anything is feasible at all;
    // 0 or an error code.
    int check_cut_off();
    // Whether the best point sits at the margin a domain keeps from zero.
    bool best_at_edge();
    // Whether the search was stopped as stalled (see Events).
    bool stalled() const { return events.stalled; }
    // New incumbents are tested for a ray along which the objective improves
    // without end; the search stops at one that shows it, as unbounded.
    void watch_for_rays();
    // All is read: the instance is freed while the caller goes on.
    void release();

private:
    // When the time limit of the whole solve passes (max: none, also for a
    // limit of more than 30 years, which the clock's nanoseconds would not
    // hold).
    Clock::time_point deadline() const {
        if (!(o.time_limit < 1e9)) return Clock::time_point::max();
        return t0 +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(o.time_limit, 0.0)));
    }
    Rc run_once();
    Harvest read_solutions();
    void set_status(int st, Harvest &hv);
    void fill_solution(std::vector<Found> &kept);
    void adjust_status();
    bool gap_met_at_point() const;
    // The engine's objective value `v` in the model's terms (its infinity kept).
    double unscaled(double v) const { return std::fabs(v) >= b->inf ? v : v / scale; }

    const Api &A;
    const EngineProblem &p;
    const std::vector<double> &cost;
    const double offset;
    const double scale;  // of the engine's objective (see objective_scale)
    const EngineOptions &o;
    const EngineHooks &h;
    const Clock::time_point t0;
    EngineResult &r;
    std::shared_ptr<Outliving> keep;  // the log sink and the event record outlive the instance
    MsgSink &sink;
    Events &events;
    std::shared_ptr<NlCallbacks> plugins;  // outlives the instance when it is freed here
    SinkScope scope;
    Instance inst;
    std::unique_ptr<Builder> b;  // gives its columns back before the instance goes
    std::vector<double> lbx, ubx;
    bool cutoff = false;
    bool searches_capped = false;  // the last search still pruned with solutions a late row cut off
    const std::vector<double> no_cost;
    std::vector<double> scaled_cost;  // `cost` times `scale`, the engine's
    const std::vector<double> *epi_cost = &no_cost;
    double epi_offset = 0.0;
    std::vector<int> folded;
    SVar *epi = nullptr;
};

// Searches of one run at most, the first one included, when a callback's
// late rows keep cutting off solutions the engine had accepted.
constexpr int kMaxSearches = 101;

// A priority above those of the engine's heuristics that run before its
// presolve.
constexpr int kCompleteFirst = 1000000;

// How far past the objective's value at a point its epigraph column goes
// (see Run::epigraph_at), relative to the magnitude of the objective's
// terms there.
constexpr double kStartRounding = 64.0 * std::numeric_limits<double>::epsilon();

void Run::box_bounds(double box) {
    lbx = p.lb;
    ubx = p.ub;
    if (box <= 0.0) return;
    for (int j = 0; j < p.ncols; j++) {
        if (p.vtype[j] == 'B' || p.vtype[j] == 'S' || p.vtype[j] == 'N') continue;
        if (lbx[j] <= -kInf) lbx[j] = -box;
        if (ubx[j] >= kInf) ubx[j] = box;
    }
}

bool Run::start(bool no_heuristics) {
    sink.h = &h;
    sink.output = o.output;
    auto refuse = [this](const char *what) {
        why = what;
        return false;
    };
    if (A.create(&inst.s) != 1) return refuse("The nonlinear engine could not be started");
    Scip *s = inst.s;
    SMsg *mh = nullptr;
    if (A.msg_create(&mh, 0, nullptr, 0, sink_message, sink_message, sink_message, nullptr, &sink) != 1)
        return refuse("The nonlinear engine's log could not be set up");
    Rc rc = A.set_msg(s, mh);
    A.msg_release(&mh);
    if (rc != 1) return refuse("The nonlinear engine's log could not be set up");
    if (A.include_default(s) != 1) return refuse("The nonlinear engine's components could not be loaded");
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    // The limits on the objective in the engine's terms.
    EngineOptions so = o;
    so.mip_gap_abs *= scale;
    so.best_obj_stop *= scale;
    so.best_bd_stop *= scale;
    if (!set_params(A, s, so, o.time_limit - elapsed, linear_throughout(p), why)) return false;
    // The careful run: no primal heuristics, and no column replaced by a
    // sum of others in presolve (the engine's SOS2 presolve fails when it
    // must fix such a column).
    if (no_heuristics &&
        (A.set_heuristics(s, kSettingOff, 1) != 1 || A.set_bool(s, "presolving/donotmultaggr", 1) != 1))
        return refuse("The nonlinear engine refused to stop its heuristics");
    return true;
}

void Run::watch_for_rays() {
    const EngineProblem *prob = &p;
    const std::vector<double> *c = &cost;
    const double off = offset, tol = std::max(o.feas_tol, 1e-9);
    events.runs_away = [prob, c, off, tol](const std::vector<double> &x) {
        return runs_along_its_ray(*prob, *c, off, x, tol);
    };
}

bool Run::attach_reports(bool levels) {
    Scip *s = inst.s;
    events.h = &h;
    events.ncols = p.ncols;
    events.levels = levels;
    events.iter_limit = o.iteration_limit;
    events.gap_rel = std::max(o.mip_gap, 0.0);
    events.gap_abs = std::max(o.mip_gap_abs, 0.0);
    if (nl_callbacks_wanted(h)) {
        plugins = nl_callbacks_include(A, s, h, p.ncols, p.sense, o.feas_tol, why);
        if (!plugins) return false;
        nl_callbacks_set_scale(*plugins, scale);
        events.candidates_elsewhere = true;
    }
    if (!include_events(A, s, events)) {
        why = "The nonlinear engine's progress reports could not be set up";
        return false;
    }
    return true;
}

bool Run::open_problem() {
    Scip *s = inst.s;
    // Nothing here looks elements up by name: without the engine's name
    // tables no name is hashed on the way in or in the engine's copy.
    if (A.set_bool(s, "misc/usevartable", 0) != 1 || A.set_bool(s, "misc/useconstable", 0) != 1) {
        why = "The nonlinear engine refused a parameter of its problem tables";
        return false;
    }
    if (A.create_prob(s, p.name.empty() ? "model" : p.name.c_str()) != 1) return false;
    A.set_objsense(s, p.sense < 0 ? kMaximize : kMinimize);
    // Only solutions no worse than the cutoff count. The engine keeps only
    // those better than its limit by a margin (up to 1e-4; by a whole unit,
    // after rounding within its feasibility tolerance, when the objective
    // takes integer values): the limit goes in looser by more than that
    // margin, so that a solution equal to the cutoff stands (the solutions
    // are checked against the cutoff when they are read). With 2e-6 a
    // maximum of 0 was cut off by a cutoff of 0.
    cutoff = finite(o.cutoff) && std::fabs(o.cutoff) < 1e20;
    const double loosen = 1e-3 + 1e-8 * std::max(1.0, std::fabs(o.cutoff)) + 2.0 * std::max(o.feas_tol, 1e-9);
    const double limit = (p.sense < 0 ? o.cutoff - loosen : o.cutoff + loosen) * scale;
    // The engine divides an integer objective by its costs' common factor
    // and rounds its limit there, where the loosening above may vanish
    // within its tolerance: with a cutoff the objective stays unscaled.
    // Over a quadratic or expression-tree objective (an epigraph column)
    // the engine has been seen to call a model infeasible under a limit
    // its optimum beats by 0.5: there the cutoff only filters the
    // solutions read.
    if (cutoff && !objective_in_epigraph(p) &&
        (A.set_objlimit(s, limit) != 1 || A.set_bool(s, "misc/scaleobj", 0) != 1)) {
        why = "The nonlinear engine refused the cutoff";
        return false;
    }
    // The engine takes its objective limit for a solution as good as it: a
    // BestObjStop no better than the cutoff ended the search before it
    // began, without a solution. Only solutions that beat the cutoff count,
    // and each of them meets such a BestObjStop: the search stops at the
    // first one.
    const bool obj_stop = finite(o.best_obj_stop) && std::fabs(o.best_obj_stop) < 1e20;
    if (cutoff && obj_stop && (p.sense < 0 ? o.best_obj_stop < o.cutoff : o.best_obj_stop > o.cutoff) &&
        A.set_real(s, "limits/primal", o.cutoff * scale) != 1) {
        why = "The nonlinear engine refused the parameter limits/primal";
        return false;
    }
    return true;
}

int Run::build(bool own_obj, const std::vector<EngineRow> &extra, double margin) {
    // A quadratic or expression-tree objective goes into an epigraph row,
    // its linear terms and offset with it unless the options split them
    // off (see linear_terms_in_epigraph): the columns then cost nothing.
    const bool whole = own_obj && objective_in_epigraph(p) && !o.epigraph_split;
    if (whole) {
        epi_cost = &cost;
        epi_offset = offset;
    }
    // Range rows go in as ranges when the engine's points are read here
    // only (callbacks see the columns the engine holds).
    folded =
        nl_callbacks_wanted(h) || h.incumbent ? std::vector<int>((size_t) p.nrows, -1) : folded_slacks(p, cost, extra);
    b = std::make_unique<Builder>(A, inst.s);
    ProblemSpec sp;
    sp.lb = &lbx;
    sp.ub = &ubx;
    sp.cost = &cost;
    sp.offset = offset * scale;
    sp.obj_scale = scale;
    if (scale != 1.0) {
        scaled_cost = cost;
        for (double &c : scaled_cost) c *= scale;
        sp.cost = &scaled_cost;
    }
    sp.own_obj = own_obj;
    sp.whole = whole;
    sp.offset_side = o.epigraph_offset_side;
    sp.extra = &extra;
    sp.folded = &folded;
    sp.margin = margin;
    sp.feas_tol = o.feas_tol;
    if (int rc = build_problem(*b, p, sp, epi, r.error)) return rc;
    events.vars = &b->vars;
    events.prob = &p;
    events.cost = epi_cost;
    events.offset = epi_offset;
    events.epi = epi;
    events.obj_scale = scale;
    if (plugins) {
        nl_callbacks_set_vars(*plugins, b->vars);
        if (epi)
            nl_callbacks_set_objective(
                *plugins, epi,
                [this](const std::vector<double> &x) { return epigraph_objective(p, *epi_cost, epi_offset, x); },
                [this](const std::vector<double> &x) { return epigraph_at(x); });
    }
    return 0;
}

double Run::epigraph_at(const std::vector<double> &x) const {
    const double v = epigraph_objective(p, *epi_cost, epi_offset, x);
    const double past = kStartRounding * epigraph_magnitude(p, *epi_cost, epi_offset, x);
    return (p.sense < 0 ? v - past : v + past) * scale;
}

void Run::add_start(const std::vector<double> &start) {
    if (start.empty()) return;
    Scip *s = inst.s;
    std::vector<double> seen((size_t) p.ncols, 0.0);  // a column without a value is 0 to the engine
    auto set_columns = [&](SSol *sol) {
        for (int j = 0; j < p.ncols && j < (int) start.size(); j++)
            if (start[j] < kInf && start[j] > -kInf) A.set_sol_val(s, sol, b->vars[j], seen[(size_t) j] = start[j]);
    };
    SSol *sol = nullptr;
    if (A.create_sol(s, &sol, nullptr) != 1) return;
    set_columns(sol);
    // The epigraph column at the objective's value there: left at 0, it
    // broke the row wherever the start's value lay above 0 (below when
    // maximising), and the engine dropped the start.
    if (epi) {
        const double t = epigraph_at(seen);
        if (std::fabs(t) < kInf) A.set_sol_val(s, sol, epi, t);
    }
    Bool stored = 0;
    A.add_sol_free(s, &sol, &stored);
    if (b->aux.size() <= (epi ? 1u : 0u)) return;
    // The columns the formulations add (an argument's, a linearisation's)
    // have no value in the start and break their rows at 0: the same start
    // again, those columns left for the engine to complete.
    // However many such columns there are, and before the engine's own
    // first guesses (a solution limit would end the search on those).
    A.set_real(s, "heuristics/completesol/maxunknownrate", 1.0);
    A.set_int(s, "heuristics/completesol/priority", kCompleteFirst);
    SSol *part = nullptr;
    if (A.create_partial_sol(s, &part, nullptr) != 1) return;
    set_columns(part);
    stored = 0;
    A.add_sol_free(s, &part, &stored);
}

Rc Run::run_once() {
    Scip *s = inst.s;
    Rc rc;
    {
        StopWatch watch(A, s, h, deadline());
        if (h.interrupt && h.interrupt()) A.interrupt(s);
        rc = A.solve(s);
        if (watch.stopped_for_time()) events.time_stopped = true;
    }
    sink.flush();
    return rc;
}

int Run::search() {
    Scip *s = inst.s;
    Rc rc = run_once();
    // A lazy row given late may cut off solutions the engine had accepted,
    // whose bound then pruned the search: it runs again with the rows.
    int again = 0;
    for (; rc == 1 && plugins && again < kMaxSearches - 1 && nl_callbacks_restart_wanted(*plugins); again++) {
        const double left = time_left(o, t0);
        events.iters_before += (double) A.nlpiters(s);
        events.nodes_before += (double) A.nnodes(s);
        if (A.free_transform(s) != 1 || !nl_callbacks_restate_rows(*plugins) || A.set_real(s, "limits/time", left) != 1)
            return fail("The nonlinear engine could not search again with the callback's rows");
        rc = run_once();
    }
    if (rc != 1) return fail("The nonlinear engine failed while solving (code " + std::to_string(rc) + ")");
    if (events.stalled)
        return fail("The nonlinear engine failed while solving: it solved its LP " + std::to_string(events.idle_lps) +
                    " " + kStalledSearch);
    // Its bound and its best solution rest on solutions the callback's rows
    // cut off: no optimum is claimed.
    if (again == kMaxSearches - 1 && plugins && nl_callbacks_restart_wanted(*plugins)) {
        searches_capped = true;
        if (o.output && h.log)
            h.log("After " + std::to_string(kMaxSearches) +
                  " searches the callback still cut off solutions the engine had accepted: no optimum is claimed");
    }
    return 0;
}

// Solutions found; with a cutoff only those no worse than it. The
// objective of each is its value at the point: the epigraph column of a
// quadratic or expression-tree objective may sit above it. A point at the
// engine's infinity is no solution (see at_infinity).
Harvest Run::read_solutions() {
    Scip *s = inst.s;
    Harvest hv;
    const int nsol = A.nsols(s);
    SSol **sols = A.sols(s);
    std::vector<double> implied_lo, implied_hi;  // see at_infinity, made at the first point
    for (int k = 0; k < nsol; k++) {
        Found f;
        f.x.resize(p.ncols);
        for (int j = 0; j < p.ncols; j++) f.x[j] = A.sol_val(s, sols[k], b->vars[j]);
        unfold(p, folded, lbx, ubx, f.x);
        f.obj = unscaled(A.sol_obj(s, sols[k]));
        if (epi) f.obj += epigraph_objective(p, *epi_cost, epi_offset, f.x) - A.sol_val(s, sols[k], epi) / scale;
        // The objective has no value at a point outside its functions'
        // domains: no solution, whatever the engine's value says.
        if (std::isnan(f.obj)) {
            hv.nan_seen = true;
            continue;
        }
        if (implied_lo.empty()) implied_bounds(p, implied_lo, implied_hi);
        bool huge = false;
        const bool inf_at = at_infinity(p, implied_lo, implied_hi, f.x, f.obj, b->inf, huge);
        if (!huge) hv.feasible_seen = true;
        if (inf_at) {
            if (k == 0) {
                hv.best_at_inf = true;
                hv.best_obj = f.obj;
            }
            continue;
        }
        if ((!cutoff || beats_cutoff(f.obj, o.cutoff, p.sense)) &&
            (!plugins || nl_callbacks_meet_rows(*plugins, sols[k])))
            hv.kept.push_back(std::move(f));
    }
    std::stable_sort(hv.kept.begin(), hv.kept.end(),
                     [&](const Found &a, const Found &c) { return p.sense < 0 ? a.obj > c.obj : a.obj < c.obj; });
    // The engine's store may hold one point more than once: the pool holds
    // each once.
    std::vector<Found> distinct;
    for (Found &f : hv.kept)
        if (std::none_of(distinct.begin(), distinct.end(), [&](const Found &d) { return d.x == f.x; }))
            distinct.push_back(std::move(f));
    hv.kept = std::move(distinct);
    // A finite solution as good as the one at infinity (a flat objective
    // along the direction the engine went) is an optimum all the same.
    const double bo = hv.best_obj;
    if (hv.best_at_inf && !hv.kept.empty() && std::fabs(bo) < kHuge &&
        std::fabs(hv.kept[0].obj - bo) <=
            std::max({o.mip_gap_abs, o.mip_gap * std::fabs(bo), 1e-9 * std::max(1.0, std::fabs(bo))}))
        hv.best_at_inf = false;
    return hv;
}

// The status of the engine's end `st`. When the engine calls a point at
// its infinity optimal, the model is unbounded: proven so when a finite
// point was found, else infeasible or unbounded.
void Run::set_status(int st, Harvest &hv) {
    r.status = map_status(st, !hv.kept.empty());
    if (hv.nan_seen && hv.kept.empty() && !hv.best_at_inf && r.status == ZTR_STATUS_OPTIMAL)
        r.status = ZTR_STATUS_NUMERIC;
    if (hv.best_at_inf && (r.status == ZTR_STATUS_OPTIMAL || r.status == ZTR_STATUS_SUBOPTIMAL)) {
        r.status = hv.feasible_seen ? ZTR_STATUS_UNBOUNDED : ZTR_STATUS_INF_OR_UNBD;
        hv.kept.clear();
    } else if (hv.best_at_inf && (r.status == ZTR_STATUS_UNBOUNDED || r.status == ZTR_STATUS_INF_OR_UNBD)) {
        hv.kept.clear();
    }
}

// The pool, the best point, its row activities and the gap.
void Run::fill_solution(std::vector<Found> &kept) {
    for (Found &f : kept) {
        r.pool_x.push_back(std::move(f.x));
        r.pool_obj.push_back(f.obj);
    }
    r.x = r.pool_x[0];
    r.objval = r.pool_obj[0];
    // The bound never passes the value of the solution.
    if (p.sense < 0 ? r.objbound < r.objval : r.objbound > r.objval) r.objbound = r.objval;
    r.mipgap = relative_gap(r.objval, r.objbound);
    // A search the engine ends for no reason it names, with its bound
    // at the incumbent within the gap tolerances, has proved it optimal.
    if (r.status == ZTR_STATUS_SUBOPTIMAL && std::fabs(r.objbound) < ZTR_INFINITY &&
        within_gap(r.objval, r.objbound, o.mip_gap_abs, o.mip_gap))
        r.status = ZTR_STATUS_OPTIMAL;
    r.rowact.assign(p.nrows, 0.0);
    for (int i = 0; i < p.nrows; i++)
        for (int k = p.rbeg[i]; k < p.rbeg[i + 1]; k++) r.rowact[i] += p.rval[k] * r.x[p.rind[k]];
}

// The stops made here rather than by the engine, and the ends the engine
// names otherwise than the linear engine.
void Run::adjust_status() {
    if (events.iter_stopped && r.status == ZTR_STATUS_INTERRUPTED) r.status = ZTR_STATUS_ITERATION_LIMIT;
    if (events.time_stopped && r.status == ZTR_STATUS_INTERRUPTED) r.status = ZTR_STATUS_TIME_LIMIT;
    // Stopped here with the gap met: the search's end, as the engine's own
    // gap limit ends it.
    // Without a solution the gap was taken to the cutoff: nothing beats it
    // by more than the gap.
    if (events.gap_stopped && r.status == ZTR_STATUS_INTERRUPTED)
        r.status = r.has_solution ? ZTR_STATUS_OPTIMAL : cutoff ? ZTR_STATUS_CUTOFF : r.status;
    // A small search may end before the engine tests its dual limit: an
    // integer model whose final bound meets BestBdStop ends at that limit
    // all the same, as on the linear engine.
    if (r.status == ZTR_STATUS_OPTIMAL && r.has_solution && finite(o.best_bd_stop) &&
        std::fabs(o.best_bd_stop) < 1e20 && std::fabs(r.objbound) < ZTR_INFINITY &&
        std::any_of(p.vtype.begin(), p.vtype.end(), [](char t) { return t != 'C'; }) &&
        (p.sense < 0 ? r.objbound <= o.best_bd_stop : r.objbound >= o.best_bd_stop))
        r.status = ZTR_STATUS_USER_OBJ_LIMIT;
    // The engine's own test of the cutoff may pass a solution a hair
    // worse than it, which is no solution here.
    if (cutoff && !r.has_solution && r.status == ZTR_STATUS_OPTIMAL) r.status = ZTR_STATUS_CUTOFF;
    // An optimum is a point: an end called optimal that left none (every
    // solution dropped above) proves nothing.
    if (!r.has_solution && r.status == ZTR_STATUS_OPTIMAL) r.status = ZTR_STATUS_NUMERIC;
}

void Run::read_result() {
    Scip *s = inst.s;
    const int st = A.status(s);
    r.nodecount = events.nodes_before + (double) A.nnodes(s);
    r.itercount = events.iters_before + (double) A.nlpiters(s);
    r.is_mip = true;
    if (events.ran_away) {
        // The search stopped on a ray: no solution and no bound.
        r.status = ZTR_STATUS_UNBOUNDED;
        r.mipgap = ZTR_INFINITY;
        r.objval = p.sense < 0 ? -ZTR_INFINITY : ZTR_INFINITY;
        r.objbound = p.sense < 0 ? ZTR_INFINITY : -ZTR_INFINITY;
        if (o.output && h.log) h.log("The nonlinear engine's point lies on a ray along which the objective improves");
        return;
    }
    Harvest hv = read_solutions();
    set_status(st, hv);
    if (plugins) r.rows_given = nl_callbacks_rows(*plugins);
    r.has_solution = !hv.kept.empty();
    r.level_stopped = events.level_stopped || (plugins && nl_callbacks_level_stopped(*plugins));
    const double bnd = A.dual_bound(s);
    r.objbound = std::fabs(bnd) >= b->inf ? (bnd > 0 ? ZTR_INFINITY : -ZTR_INFINITY) : bnd / scale;
    if (hv.best_at_inf && !r.has_solution) r.objbound = p.sense < 0 ? ZTR_INFINITY : -ZTR_INFINITY;
    if (r.has_solution) {
        fill_solution(hv.kept);
    } else {
        r.mipgap = ZTR_INFINITY;
        r.objval = p.sense < 0 ? -ZTR_INFINITY : ZTR_INFINITY;
    }
    r.solcount = (int) hv.kept.size();
    if (searches_capped) {
        r.objbound = p.sense < 0 ? ZTR_INFINITY : -ZTR_INFINITY;
        if (r.has_solution) r.mipgap = relative_gap(r.objval, r.objbound);
    }
    adjust_status();
    if (searches_capped && r.status == ZTR_STATUS_OPTIMAL) r.status = ZTR_STATUS_SUBOPTIMAL;
    if (r.status == ZTR_STATUS_OPTIMAL && !gap_met_at_point()) r.status = ZTR_STATUS_SUBOPTIMAL;
}

// Whether the engine's bound meets the point's value within the gap
// tolerances and the engine's feasibility tolerance in its own terms
// (relative to that value): the engine holds the epigraph row of a
// quadratic or expression-tree objective within that tolerance, and its
// epigraph column, whose gap its own gap limit measures, may sit past the
// objective at its point by that much (with the objective's offset as the
// row's side, relative to the offset). An end called optimal whose bound
// lies farther off proves no optimum.
bool Run::gap_met_at_point() const {
    if (!r.has_solution || !(std::fabs(r.objbound) < ZTR_INFINITY)) return true;
    const double held = std::max(o.feas_tol, 1e-9) * std::max(1.0 / scale, std::fabs(r.objval));
    return within_gap(r.objval, r.objbound, o.mip_gap_abs, o.mip_gap) ||
           std::fabs(r.objval - r.objbound) <= std::max(o.mip_gap_abs, o.mip_gap * std::fabs(r.objval)) + held;
}

// Nothing beats the cutoff. Whether anything is feasible at all decides
// between a cutoff and an infeasible model: the search runs again without
// the cutoff until it finds one solution.
int Run::check_cut_off() {
    Scip *s = inst.s;
    if (!cutoff || A.status(s) != kStInfeasible) return 0;
    r.status = ZTR_STATUS_CUTOFF;
    events.mute = true;
    if (plugins) nl_callbacks_mute(*plugins);
    const double left = time_left(o, t0);
    if (A.free_transform(s) != 1 || A.set_objlimit(s, p.sense < 0 ? -b->inf : b->inf) != 1 ||
        A.set_int(s, "limits/solutions", 1) != 1 || A.set_real(s, "limits/time", left) != 1)
        return fail("The nonlinear engine could not check the feasibility of a cut-off model");
    if (Rc rc = run_once(); rc != 1)
        return fail("The nonlinear engine failed while solving (code " + std::to_string(rc) + ")");
    const int st = A.status(s);
    r.nodecount += (double) A.nnodes(s);
    r.itercount += (double) A.nlpiters(s);
    if (st == kStInfeasible) r.status = ZTR_STATUS_INFEASIBLE;
    else if (A.nsols(s) == 0) r.status = map_status(st, false);
    return 0;
}

bool Run::best_at_edge() {
    if (!r.has_solution) return false;
    Scip *s = inst.s;
    SSol *best = A.best_sol(s);
    bool at = false;
    for (auto [v, held] : b->edge)
        if (best && std::fabs(A.sol_val(s, best, v)) <= 10.0 * held) at = true;
    return at;
}

void Run::release() {
    b->drop();
    keep->plugins = plugins;
    inst.release_later(keep);
}

}  // namespace

int solve_once(const Api &A, const EngineProblem &p, const std::vector<double> &cost, double offset, bool own_obj,
               bool levels, const std::vector<EngineRow> &extra, const std::vector<double> &start,
               const EngineOptions &o, const EngineHooks &h, Clock::time_point t0, EngineResult &r, double box,
               bool no_heuristics, double margin, bool *at_edge) {
    r = EngineResult();
    TellOnce::new_run();
    Run run(A, p, cost, offset, objective_scale(p, cost, offset, own_obj), o, h, t0, r);
    run.box_bounds(box);
    // Over the whole range of the columns, a search for the model's own
    // optimum stops at an incumbent that shows a ray (not with callbacks,
    // whose lazy rows may cut it).
    if (box == 0.0 && own_obj && !levels && !h.incumbent && !nl_callbacks_wanted(h)) run.watch_for_rays();
    if (!run.start(no_heuristics) || !run.attach_reports(levels) || !run.open_problem()) return run.fail(run.why);
    if (int rc = run.build(own_obj, extra, margin)) return rc;
    run.add_start(start);
    if (int rc = run.search()) {
        // The points a stalled search found are the model's all the same:
        // they stay beside the failure, for the checks that follow it.
        if (run.stalled()) run.read_result();
        return rc;
    }
    run.read_result();
    if (int rc = run.check_cut_off()) return rc;
    if (at_edge && run.best_at_edge()) *at_edge = true;
    run.release();
    return 0;
}

}  // namespace ztr::scip
