// What the solving code keeps per model: the result of the last solve (read
// by the attribute catalogue), the IIS record, the background solve and
// the termination flag.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/store.hpp"
#include "engines/contract/engine.hpp"

namespace ztr {

struct SolveState {
    // Result of the last solve; status LOADED when there is none.
    EngineResult res;
    // Values derived from the result in model terms, measured from its
    // point on first use (see measure_result): the row activities in
    // `res.rowact`, `res.max_vio` and the slacks.
    std::vector<double> slack;  // per linear constraint
    std::vector<double> qcslack;
    std::atomic<bool> unmeasured{false};
    std::mutex measure_mu;
    // IIS of the last ZTRcomputeIIS.
    bool iis_valid = false;
    bool iis_minimal = false;
    std::vector<int> iis_lb, iis_ub, iis_constr, iis_sos, iis_qconstr, iis_genconstr;
    // Background solve.
    std::thread worker;
    std::atomic<bool> worker_set{false};  // `worker` holds the running thread
    std::mutex join_mu;  // one thread at a time joins `worker`
    int async_rc = 0;
    // Termination request, checked by the engine through its interrupt hook.
    std::atomic<bool> terminate{false};
    // Scratch text handed out by getters whose text is computed.
    std::string text;
    // Library-owned environments handed out for concurrent and
    // multi-objective solves; they live until discarded or the model goes.
    std::vector<ZTRenv *> concurrent_envs, multiobj_envs;
    // Parameter sets found by tuning, best first.
    std::vector<ParamValues> tune_results;
    // The engine's state of the last plain LP solve, holding that LP and its
    // basis: the next solve applies the model's changes to it and goes on
    // from there. It outlives the result (an update forgets the result but
    // not this); a reset and the model's end drop it. A solve takes it out
    // while it runs, so no two solves ever share it.
    std::shared_ptr<WarmState> warm;

    SolveState() = default;
    SolveState(const SolveState &) = delete;
    SolveState &operator=(const SolveState &) = delete;
    ~SolveState();
    // Forgets the result of the last solve and the IIS (after a change).
    void clear_result();
};

// Waits for the background solve, if one was started; several threads may
// ask at once.
void join_worker(SolveState &s);
// The model's solve state, created on first use (never NULL for a valid model).
SolveState &solve_state(ZTRmodel *m);
// Drop the engine state kept for re-solves too: the next solve starts afresh.
void forget_warm_start(ZTRmodel *m);
// Whether the model holds a result of a solve (status other than LOADED).
bool has_result(ZTRmodel *m);
// Measures the point of the last solve against the model, once: its row
// activities, slacks and largest violation. Readers of those call it first.
void measure_result(ZTRmodel *m);
// Whether the calling thread is inside a solve callback of this model (its
// reads of the model are then allowed although the model is busy).
bool in_callback_of(const ZTRmodel *m);

}  // namespace ztr
