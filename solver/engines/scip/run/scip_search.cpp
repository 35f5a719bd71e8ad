// Parameters, events, stop requests and the release of one search of the
// nonlinear engine (see scip_search.hpp).
#include "engines/scip/run/scip_search.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "engines/scip/run/scip_values.hpp"
#include "ztr_constants.h"

namespace ztr::scip {

namespace {

bool finite(double v) { return v > -kInf && v < kInf; }

// Holds the next LP of the search to `n` iterations: the root's LPs have a
// limit of their own.
Rc hold_lp_iterations(const Api &A, Scip *s, long long n) {
    const Rc rc = A.set_longint(s, "lp/iterlim", n);
    return rc == 1 ? A.set_longint(s, "lp/rootiterlim", n) : rc;
}

// The engine's setting for a group of its plugins: off, fast, else aggressive.
int plugin_setting(bool off, bool fast) { return off ? kSettingOff : fast ? kSettingFast : kSettingAggressive; }

// MIPFocus (1 feasibility, 2 optimality, 3 the bound, which the engine's
// optimality emphasis serves), NumericFocus (any: the numerics emphasis),
// Presolve (0 off, 1 conservative, 2 aggressive), Heuristics (0 off, below
// its default the engine's fast setting, above it the aggressive one) and
// Cuts (0 off, 1 moderate, 2 and 3 aggressive) as the engine's own
// emphases and plugin settings; each is applied only when set, first, so
// that the plain parameters set after them hold.
bool set_focus(const Api &A, Scip *s, const EngineOptions &o, std::string &err) {
    auto chk = [&](Rc rc, const char *name) {
        if (rc != 1 && err.empty()) err = std::string("The nonlinear engine refused the setting ") + name;
        return rc == 1;
    };
    // The engine's own default heuristics serve the default effort.
    const double kDefaultHeuristics = EngineOptions{}.heuristics;
    bool good = true;
    if (o.mip_focus == 1) good = chk(A.set_emphasis(s, kEmphasisFeasibility, 1), "MIPFocus");
    if (o.mip_focus >= 2) good = chk(A.set_emphasis(s, kEmphasisOptimality, 1), "MIPFocus");
    if (good && o.numeric_focus > 0) good = chk(A.set_emphasis(s, kEmphasisNumerics, 1), "NumericFocus");
    if (good && o.presolve >= 0)
        good = chk(A.set_presolving(s, plugin_setting(o.presolve == 0, o.presolve == 1), 1), "Presolve");
    if (good && o.heuristics != kDefaultHeuristics)
        good = chk(A.set_heuristics(s, plugin_setting(o.heuristics <= 0.0, o.heuristics < kDefaultHeuristics), 1),
                   "Heuristics");
    if (good && o.cuts >= 0) good = chk(A.set_separating(s, plugin_setting(o.cuts == 0, o.cuts == 1), 1), "Cuts");
    return good;
}

}  // namespace

bool set_params(const Api &A, Scip *s, const EngineOptions &o, double time_left, bool linear, std::string &err) {
    auto chk = [&](Rc rc, const char *name) {
        if (rc != 1 && err.empty()) err = std::string("The nonlinear engine refused the parameter ") + name;
        return rc == 1;
    };
    if (!set_focus(A, s, o, err)) return false;
    bool good = chk(A.set_bool(s, "misc/catchctrlc", 0), "misc/catchctrlc");
    // The engine's reformulation of products with a binary factor has been
    // seen to cut off the optimum of a convex quadratic objective over
    // integer columns (0 reported optimal where -1.03 is): products are
    // kept as they are.
    good =
        good && chk(A.set_bool(s, "constraints/nonlinear/reformbinprods", 0), "constraints/nonlinear/reformbinprods");
    // Its presolve's replacement of an integer column of two values by a
    // binary, with probing, has been seen to call a model with a 2-norm of
    // that column infeasible (-2 is optimal): integer columns stay as they
    // are beside nonlinear parts. Not in a linear model: there its dual
    // presolve, with the column kept integer, has been seen to fix it at
    // -17 where -16 is optimal (a row of coefficients 1e-4 and 9e4).
    if (!linear)
        good = good && chk(A.set_int(s, "presolving/inttobinary/maxrounds", 0), "presolving/inttobinary/maxrounds");
    good = good && chk(A.set_real(s, "limits/time", std::min(std::max(time_left, 0.0), 1e20)), "limits/time");
    if (o.node_limit < 1e18)
        // The total over restarts, as NodeCount counts them.
        good = good && chk(A.set_longint(s, "limits/totalnodes", (long long) o.node_limit), "limits/totalnodes");
    // IterationLimit holds each LP as well as the whole search (counted by
    // the event handler).
    if (o.iteration_limit < 1e18)
        good = good && chk(hold_lp_iterations(A, s, (long long) o.iteration_limit), "lp/iterlim");
    if (o.solution_limit > 0 && o.solution_limit < 2000000000)
        good = good && chk(A.set_int(s, "limits/solutions", o.solution_limit), "limits/solutions");
    good = good && chk(A.set_real(s, "limits/gap", std::max(o.mip_gap, 0.0)), "limits/gap");
    good = good && chk(A.set_real(s, "limits/absgap", std::max(o.mip_gap_abs, 0.0)), "limits/absgap");
    good = good && chk(A.set_real(s, "numerics/feastol", std::max(o.feas_tol, 1e-9)), "numerics/feastol");
    // The engine's own dual tolerance (1e-7) is never loosened: at the
    // default OptimalityTol of 1e-6 it called x = 500436 optimal for max x
    // over x^2 <= uv, u - v = 5, u <= 1e6, where 999997.5 is.
    constexpr double kScipDualTol = 1e-7;
    good = good && chk(A.set_real(s, "numerics/dualfeastol", std::clamp(o.opt_tol, 1e-9, kScipDualTol)),
                       "numerics/dualfeastol");
    good = good &&
           chk(A.set_int(s, "randomization/randomseedshift", std::max(o.seed, 0)), "randomization/randomseedshift");
    if (o.pool_solutions > 0)
        good = good && chk(A.set_int(s, "limits/maxsol", std::max(o.pool_solutions, 1)), "limits/maxsol");
    // The search stops once the best solution (primal limit) or the best
    // bound (dual limit) is at least as good as the value, in the
    // objective's own sense; values beyond the engine's infinity mean none.
    if (finite(o.best_obj_stop) && std::fabs(o.best_obj_stop) < 1e20)
        good = good && chk(A.set_real(s, "limits/primal", o.best_obj_stop), "limits/primal");
    if (finite(o.best_bd_stop) && std::fabs(o.best_bd_stop) < 1e20)
        good = good && chk(A.set_real(s, "limits/dual", o.best_bd_stop), "limits/dual");
    return good;
}

StopWatch::StopWatch(const Api &a, Scip *s, const EngineHooks &h, std::chrono::steady_clock::time_point deadline_)
    : A(a), S(s), H(h), deadline(deadline_) {
    if (!H.interrupt && deadline == std::chrono::steady_clock::time_point::max()) return;
    try {
        th = std::thread([this] { loop(); });
    } catch (const std::system_error &) {
        // No thread to be had: the engine's own limits and the hooks it
        // calls stop the search.
    }
}

StopWatch::~StopWatch() {
    {
        std::lock_guard<std::mutex> g(mu);
        done = true;
    }
    cv.notify_all();
    if (th.joinable()) th.join();
}

namespace {

// Whether the engine takes a stop request in stage `st`: not while it sets
// up or ends its search (it refuses the call there, with an error line).
bool stop_taken_in(int st) {
    return (st >= kStageProblem && st <= kStagePresolved) || st == kStageSolving || st == kStageSolved;
}

}  // namespace

void StopWatch::loop() {
    // An error line of the engine on this thread (a request refused as its
    // stage changed under it) goes nowhere.
    MsgSink quiet;
    quiet.output = false;
    SinkScope scope(&quiet);
    std::unique_lock<std::mutex> g(mu);
    bool asked = false;  // for the stop request (else for the time)
    while (!cv.wait_for(g, kStopLook, [this] { return done; })) {
        if (!asked && H.interrupt && H.interrupt()) {
            asked = true;
            for_time = false;
        }
        if (!asked && !for_time && std::chrono::steady_clock::now() >= deadline) for_time = true;
        if ((asked || for_time) && stop_taken_in(A.stage(S))) A.interrupt(S);
    }
}

EngineHooks::Progress Events::progress(Scip *s, int where) const {
    const Api &A = api();
    EngineHooks::Progress pr;
    pr.where = where;
    pr.runtime = A.solving_time(s);
    pr.iterations = iters_before + (double) A.nlpiters(s);
    pr.nodes = nodes_before + (double) A.nnodes(s);  // over the engine's restarts, as NodeCount
    pr.solcount = A.nsols(s);
    pr.primal_bound = unscaled(A.primal_bound(s));
    pr.dual_bound = unscaled(A.dual_bound(s));
    pr.objval = pr.primal_bound;
    return pr;
}

namespace {

// Steps between LPs and nodes at which the iteration count is checked.
constexpr EvType kEvCounting = kEvFirstLpSolved | kEvNodeFocused | kEvDualBoundImproved | kEvRowAddedSepa |
                               kEvRowDeletedSepa | kEvRowAddedLp | kEvRowDeletedLp;

// The values of the model's columns at the solution `sol`.
std::vector<double> point_of(Scip *s, SSol *sol, const Events &ev) {
    std::vector<double> x((size_t) ev.ncols);
    for (size_t j = 0; j < x.size(); j++) x[j] = api().sol_val(s, sol, (*ev.vars)[j]);
    return x;
}

// The objective at the solution `sol`, whose columns are `x`. With the
// objective in an epigraph row, the engine's value is its epigraph column,
// which may sit above the objective at the point by more than the gap (a
// convex quadratic near 5e13 held 7e5 above it, and the search stalled
// short of a gap it had closed): the point's own value counts.
double value_at(Scip *s, SSol *sol, const Events &ev, const std::vector<double> &x) {
    const double obj = ev.unscaled(api().sol_obj(s, sol));
    return ev.epi ? obj + epigraph_objective(*ev.prob, *ev.cost, ev.offset, x) -
                        api().sol_val(s, sol, ev.epi) / ev.obj_scale
                  : obj;
}

// The objective at the engine's best solution (see value_at).
double best_value(Scip *s, const Events &ev) {
    SSol *sol = api().best_sol(s);
    if (!ev.epi || !sol || !ev.vars || !ev.prob || !ev.cost) return ev.unscaled(api().primal_bound(s));
    return value_at(s, sol, ev, point_of(s, sol, ev));
}

bool gap_closed(Scip *s, const Events &ev) {
    if ((ev.gap_rel <= 0.0 && ev.gap_abs <= 0.0) || api().nsols(s) <= 0) return false;
    const double pb = best_value(s, ev), db = ev.unscaled(api().dual_bound(s));
    if (!(std::fabs(pb) < 1e20) || !(std::fabs(db) < 1e20)) return false;
    return within_gap(pb, db, ev.gap_abs, ev.gap_rel);
}

Rc ev_init(Scip *s, SEvHdlr *hd) {
    auto *ev = static_cast<Events *>(api().evhdlr_data(hd));
    if (!ev) return 1;
    // Nodes and LP solves are watched for a stall in every search.
    Rc rc = api().catch_event(s, kEvNodeSolved, hd, nullptr, &ev->pos_node);
    if (rc == 1) rc = api().catch_event(s, kEvLpSolved, hd, nullptr, &ev->pos_lp);
    if (ev->iter_limit < 1e100 && rc == 1) rc = api().catch_event(s, kEvCounting, hd, nullptr, &ev->pos_count);
    if (((ev->h->incumbent && !ev->candidates_elsewhere) || ev->runs_away) && rc == 1)
        rc = api().catch_event(s, kEvBestSol, hd, nullptr, &ev->pos_sol);
    return rc;
}

Rc ev_exit(Scip *s, SEvHdlr *hd) {
    auto *ev = static_cast<Events *>(api().evhdlr_data(hd));
    if (!ev) return 1;
    if (ev->pos_node >= 0) api().drop_event(s, kEvNodeSolved, hd, nullptr, ev->pos_node);
    if (ev->pos_lp >= 0) api().drop_event(s, kEvLpSolved, hd, nullptr, ev->pos_lp);
    if (ev->pos_count >= 0) api().drop_event(s, kEvCounting, hd, nullptr, ev->pos_count);
    if (ev->pos_sol >= 0) api().drop_event(s, kEvBestSol, hd, nullptr, ev->pos_sol);
    ev->pos_node = ev->pos_lp = ev->pos_sol = ev->pos_count = -1;
    return 1;
}

constexpr int kIdleLps = 2000;  // LP solves in a row without an iteration or a node (see Events)

// Whether the search on `s` has stalled (see Events), at the event `t`.
bool idle_search(Scip *s, Events &ev, EvType t) {
    if (t & kEvNodeSolved) {
        ev.idle_lps = 0;
        return false;
    }
    const double iters = (double) api().nlpiters(s);
    ev.idle_lps = iters == ev.last_lp_iters ? ev.idle_lps + 1 : 0;
    ev.last_lp_iters = iters;
    return ev.idle_lps >= kIdleLps;
}

Rc ev_exec(Scip *s, SEvHdlr *hd, SEvent *e, void *) {
    auto *ev = static_cast<Events *>(api().evhdlr_data(hd));
    if (!ev || ev->detached) return 1;
    const EvType t = api().event_type(e);
    bool stop = false;
    if ((t & (kEvNodeSolved | kEvLpSolved)) && api().stage(s) == kStageSolving && idle_search(s, *ev, t)) {
        ev->stalled = true;
        api().interrupt(s);
        return 1;
    }
    if ((t & (kEvNodeSolved | kEvLpSolved | kEvCounting)) && ev->iter_limit < 1e100 &&
        api().stage(s) == kStageSolving) {
        const double used = ev->iters_before + (double) api().nlpiters(s);
        if (used >= ev->iter_limit) {
            ev->iter_stopped = true;
            api().interrupt(s);
            return 1;
        }
        // The next LP gets only what is left of the limit.
        hold_lp_iterations(api(), s, (long long) (ev->iter_limit - used));
    }
    if ((t & kEvBestSol) && !ev->mute) {
        SSol *sol = api().best_sol(s);
        const std::vector<double> x = sol ? point_of(s, sol, *ev) : std::vector<double>();
        if (sol && ev->runs_away && ev->runs_away(x)) {
            ev->ran_away = true;
            stop = true;
        } else if (sol && ev->h->incumbent && !ev->candidates_elsewhere) {
            EngineHooks::Progress pr = ev->progress(s, ZTR_CB_MIPSOL);
            stop = ev->h->incumbent(x, value_at(s, sol, *ev, x), pr) == 1;
        }
    } else if ((t & (kEvNodeSolved | kEvLpSolved)) && ev->h->progress) {
        EngineHooks::Progress pr = ev->progress(s, (t & kEvNodeSolved) ? ZTR_CB_MIP : ZTR_CB_POLLING);
        // Polling points come at most every few milliseconds.
        if (pr.where == ZTR_CB_MIP || pr.runtime - ev->last_poll >= 0.01) {
            if (pr.where == ZTR_CB_POLLING) ev->last_poll = pr.runtime;
            stop = ev->h->progress(pr);
        }
    }
    if (!stop && (t & kEvNodeSolved) && !ev->mute && gap_closed(s, *ev)) {
        ev->gap_stopped = true;
        stop = true;
    }
    if (stop || (ev->h->interrupt && ev->h->interrupt())) {
        api().interrupt(s);
    } else if (ev->levels && ev->h->level_stop && ev->h->level_stop()) {
        ev->level_stopped = true;
        api().interrupt(s);
    }
    return 1;
}

}  // namespace

bool include_events(const Api &A, Scip *s, Events &ev) {
    SEvHdlr *hd = nullptr;
    return A.include_evhdlr(s, &hd, "ruzadeze_progress", "progress and incumbents for callbacks", ev_exec, &ev) == 1 &&
           A.set_ev_init(s, hd, ev_init) == 1 && A.set_ev_exit(s, hd, ev_exit) == 1;
}

namespace {

// Freeing a large instance takes about as long as transforming it. Once a
// solve has read all it needs, the instance is freed on a thread of its
// own and the caller goes on; the next solve, and the process's exit, wait
// until that thread has ended (it is joined, not only done with its work:
// a thread still ending while the process is torn down is read half-ended
// by a leak check at exit), so that a solve does not start beside a
// release and nothing of the engine runs past exit. A fork waits for the
// release too: the engine's own locks (its interior-point solver's, for
// one) taken by the freeing thread would stay locked in the child, whose
// next solve then waits on them for ever.
struct Releaser {
    std::mutex mu;  // guards the two below; held while a release starts
    pthread_t thread{};
    bool running = false;
};
Releaser g_releaser;

// Joins the thread of the last release; the caller holds the lock.
void join_releaser() {
    if (g_releaser.running) pthread_join(g_releaser.thread, nullptr);
    g_releaser.running = false;
}

void wait_for_release() {
    std::lock_guard<std::mutex> g(g_releaser.mu);
    join_releaser();
}

// Around a fork: the release joined and none started until the fork is
// done (the lock held through it).
void hold_releases_for_fork() {
    g_releaser.mu.lock();
    join_releaser();
}

void resume_releases_after_fork() { g_releaser.mu.unlock(); }

void forget_release_in_child() {
    // The lock was held through the fork by a thread the child may not have.
    new (&g_releaser.mu) std::mutex();
    g_releaser.running = false;
}

// What a release's thread frees, and keeps alive until then.
struct Release {
    const Api &A;
    Scip *s;
    // The thread holds its own share of what the engine points to.
    std::shared_ptr<Outliving> keep;
};

// A search stopped in its presolve leaves it on freeing, and the engine's
// end of presolve simplifies every nonlinear constraint once more first:
// over an objective of 79,350 terms that took longer than the search's
// whole time limit. The constraints are deleted first: nothing of the
// instance is read any more.
void drop_constraints_in_presolve(const Api &A, Scip *s) {
    if (A.stage(s) != kStagePresolving) return;
    SCons **all = A.conss(s);
    const int n = A.nconss(s);
    if (!all || n <= 0) return;
    const std::vector<SCons *> conss(all, all + n);  // deleting changes the engine's array
    for (SCons *c : conss)
        if (A.del_cons(s, c) != 1) return;
}

void free_instance(const Api &A, Scip *s, Outliving *keep) {
    SinkScope scope(keep ? &keep->sink : nullptr);
    drop_constraints_in_presolve(A, s);
    Scip *x = s;
    A.free_(&x);
}

void *release_main(void *arg) {
    std::unique_ptr<Release> r(static_cast<Release *>(arg));
    free_instance(r->A, r->s, r->keep.get());
    return nullptr;
}

void release_in_background(const Api &A, Scip *s, std::shared_ptr<Outliving> keep) {
    static std::once_flag once;
    std::call_once(once, [] {
        std::atexit(wait_for_release);
        pthread_atfork(hold_releases_for_fork, resume_releases_after_fork, forget_release_in_child);
    });
    std::lock_guard<std::mutex> g(g_releaser.mu);
    join_releaser();
    // Nothing the engine says while it is freed reaches the caller any more.
    keep->sink.output = false;
    keep->events.detached = true;
    if (keep->plugins) nl_callbacks_mute(*keep->plugins);
    Release *r = new (std::nothrow) Release{A, s, keep};
    if (r && pthread_create(&g_releaser.thread, nullptr, release_main, r) == 0) {
        g_releaser.running = true;
        return;
    }
    // No thread to be had: freed here.
    delete r;
    free_instance(A, s, keep.get());
}

}  // namespace

Instance::Instance(const Api &a) : A(a) { wait_for_release(); }

Instance::~Instance() {
    if (!s) return;
    drop_constraints_in_presolve(A, s);
    A.free_(&s);
}

void Instance::release_later(std::shared_ptr<Outliving> keep) {
    Scip *x = s;
    s = nullptr;
    release_in_background(A, x, std::move(keep));
}

}  // namespace ztr::scip
