// What runs around one search of the nonlinear engine: its parameters from
// the engine options, the event handler that reports progress and
// incumbents and holds the iteration limit and the gap, the watch that
// passes a stop request on, and the instance, freed on a thread of its own
// once a solve has read all it needs.
#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engines/contract/engine.hpp"
#include "engines/scip/run/engine_scip_callbacks.hpp"
#include "engines/scip/run/scip_api.hpp"
#include "engines/scip/run/scip_log.hpp"

namespace ztr::scip {

// Sets the engine options `o` on the instance `s`, with `time_left` seconds
// of the time limit left, for a problem `linear` throughout or not; false
// with `err` when the engine refuses one.
bool set_params(const Api &A, Scip *s, const EngineOptions &o, double time_left, bool linear, std::string &err);

// The library's own watch over one search: asks the engine to stop once
// the run's stop request is set or the `deadline` (the time limit of the
// whole solve) has passed, looking every kStopLook while the engine runs.
// The engine acts on the request at its next look at its limits, and
// forgets it when a search starts and once it has acted on it: the
// request is made again at every look until the search ends.
class StopWatch {
public:
    static constexpr std::chrono::milliseconds kStopLook{5};
    StopWatch(const Api &a, Scip *s, const EngineHooks &h, std::chrono::steady_clock::time_point deadline);
    ~StopWatch();
    StopWatch(const StopWatch &) = delete;
    StopWatch &operator=(const StopWatch &) = delete;
    // Whether the watch stopped the search for its deadline (and not for
    // a stop request).
    bool stopped_for_time() const { return for_time.load(); }

private:
    void loop();
    const Api &A;
    Scip *S;
    const EngineHooks &H;
    const std::chrono::steady_clock::time_point deadline;
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::atomic<bool> for_time{false};
    std::thread th;
};

// Progress points and new incumbents, reported to the hooks from inside the
// engine's search (on the solving thread); a level of a multi-objective
// solve also asks there whether it should end.
// The end of the failure message of a search stopped as stalled (see
// Events), which the checks of an answer recognise.
constexpr const char *kStalledSearch = "times in a row without an iteration or a node";

struct Events {
    const EngineHooks *h = nullptr;
    const std::vector<SVar *> *vars = nullptr;
    // With a quadratic or expression-tree objective, its epigraph column:
    // an incumbent's objective is the value at its point.
    const EngineProblem *prob = nullptr;
    const std::vector<double> *cost = nullptr;
    double offset = 0.0;
    SVar *epi = nullptr;
    // The factor of the engine's objective over the model's (see
    // objective_scale): the engine's values, divided by it, are the model's.
    double obj_scale = 1.0;
    double unscaled(double v) const { return std::fabs(v) >= 1e20 ? v : v / obj_scale; }
    int ncols = 0;
    bool levels = false;  // a level of a multi-objective solve
    bool level_stopped = false;
    bool mute = false;  // solutions of a feasibility check are not the search's
    bool candidates_elsewhere = false;  // the callback plugins report the incumbents
    bool detached = false;  // the solve has returned: the instance is being freed
    int pos_node = -1, pos_lp = -1, pos_sol = -1, pos_count = -1;
    double last_poll = -1.0;
    // IterationLimit: the engine limits single LP solves only, so the total
    // of the search is counted here, after every LP and node and at every
    // step of the engine in between that it reports (a node's first LP,
    // rows its separation adds or drops, a better bound).
    double iter_limit = 1e100;
    // The search was stopped by the library's watch at the time limit.
    bool time_stopped = false;
    // Iterations and nodes of the searches run before this one (a search
    // runs again after a late lazy row): the counts and the limit cover
    // them all.
    double iters_before = 0.0, nodes_before = 0.0;
    bool iter_stopped = false;
    // MIPGap and MIPGapAbs, tested after every node with the gap defined
    // as on the linear engine (the engine's own is never smaller, so its
    // own test alone would search on past it).
    double gap_rel = 0.0, gap_abs = 0.0;
    bool gap_stopped = false;
    // LP solves in a row that took no iteration and solved no node: the
    // engine has been seen to loop so at one node for ever (its SOS
    // constraints over columns without a bound, enforcing on an unbounded
    // relaxation). Past kIdleLps of them the search is stopped as stalled.
    double last_lp_iters = -1.0;
    int idle_lps = 0;
    bool stalled = false;
    // Tests a new incumbent far out: whether the objective improves without
    // end along a ray from it (see runs_along_its_ray). The search of such
    // a model has been seen to find ever farther points and never end: it
    // stops at the first that shows the ray.
    std::function<bool(const std::vector<double> &)> runs_away;
    bool ran_away = false;

    // The progress point `where` of the search on `s`.
    EngineHooks::Progress progress(Scip *s, int where) const;
};

// Includes the event handler of `ev` in `s`; false when the engine refused.
bool include_events(const Api &A, Scip *s, Events &ev);

// What the engine's log and event handler point to: it outlives the
// instance, which still logs and reports while it is freed.
struct Outliving {
    MsgSink sink;
    Events events;
    std::shared_ptr<NlCallbacks> plugins;
};

// Owns one engine instance: freed where it goes out of scope, unless
// handed to the background first. A new instance waits until no instance
// is being freed.
struct Instance {
    const Api &A;
    Scip *s = nullptr;
    explicit Instance(const Api &a);
    ~Instance();
    Instance(const Instance &) = delete;
    Instance &operator=(const Instance &) = delete;
    // Freed on a thread of its own; `keep` lives until then.
    void release_later(std::shared_ptr<Outliving> keep);
};

}  // namespace ztr::scip
