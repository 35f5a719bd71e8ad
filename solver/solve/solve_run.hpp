// What the solving features share while one of them runs: the record of a
// run (SolveRun), the data of one callback invocation (CbData), the
// process-wide interrupt request, the thread-local markers of the run in
// progress, and the steps every run takes (set-up, callback dispatch, the
// tail of a run that a callback stopped).
//
// The features themselves live one per file: solve.cpp (ZTRoptimize and its
// background form), solve_callback.cpp (the callback C interface and the
// engine hooks that call it), solve_iis.cpp, solve_tune.cpp, solve_envs.cpp
// (concurrent and multi-objective environments) and solve_json.cpp.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "store/store.hpp"
#include "engines/contract/engine.hpp"
#include "solve/solve_state.hpp"

namespace ztr {

// Data of one callback invocation; the callback-time calls receive its
// address as `cbdata`.
struct CbData {
    ZTRmodel *model = nullptr;
    int where = 0;
    EngineHooks::Progress pr;
    const std::vector<double> *sol = nullptr;  // MIPSOL: the new incumbent
    double solobj = 0.0;
    const std::vector<double> *rel = nullptr;  // MIPNODE: the node relaxation
    const char *msg = nullptr;  // MESSAGE: the log line
    int solcount = 0;
    const std::vector<double> *mo_sol = nullptr;  // MULTIOBJ: solution of the level
    int mo_cnt = 0;  // MULTIOBJ: levels done
};

// The process-wide interrupt request (ZTRinterrupt). A signal handler sets
// it, so it is a lock-free atomic and nothing else. `g_interrupts` counts
// the requests made: a run also stops for a request made after it began
// and withdrawn before it looked (the request ends with the solve of the
// thread that asked for it, and a run may look only every few steps).
extern std::atomic<int> g_interrupt;
extern std::atomic<unsigned> g_interrupts;
// The program ends (ZTRendsolves): every run stops, those begun later too.
extern std::atomic<bool> g_ending;

// Counts a solve (on its caller's thread or in the background) for the
// life of the object: ZTRendsolves waits until none is counted.
class CountedSolve {
public:
    CountedSolve();
    ~CountedSolve();
    CountedSolve(const CountedSolve &) = delete;
    CountedSolve &operator=(const CountedSolve &) = delete;
};

// Per-run context shared by the engine hooks and the callback-time calls.
struct SolveRun {
    ZTRmodel *m = nullptr;
    SolveState *s = nullptr;
    // A solve on its caller's thread also heeds the process-wide interrupt
    // request; a background solve is stopped only through its own flag.
    bool heed_interrupt = false;
    // The model whose background solve this run is, if any: a callback,
    // on whichever thread the engine calls it, counts as on that solve's
    // thread (it cannot wait for the solve, and a free there leaves the
    // model to the solve).
    const ZTRmodel *background = nullptr;
    unsigned interrupts_at_start = g_interrupts.load(std::memory_order_relaxed);
    bool stop_wanted() const {
        return s->terminate.load() || g_ending.load(std::memory_order_relaxed) ||
               (heed_interrupt && (g_interrupt.load(std::memory_order_relaxed) != 0 ||
                                   g_interrupts.load(std::memory_order_relaxed) != interrupts_at_start));
    }
    int ncols = 0;
    bool cb_failed = false;
    // Cuts and lazy rows of the callback not yet handed to the engine.
    std::vector<EngineRow> new_rows;
    // Lazy rows of the callback the engine holds: a solution offered later
    // must meet them too.
    std::vector<EngineRow> lazy_given;
    // Solutions handed in by the callback, with their objective when known.
    std::vector<std::pair<std::vector<double>, double>> offered;
    bool in_callback = false;
    CbData *current = nullptr;
    int level = 0;  // priority level being solved (multi-objective)
    int stop_level = -1;  // level asked to stop by the callback
    std::string cb_error_text;  // the callback's account of a failure
    const EngineProblem *prob = nullptr;  // the problem being solved
    double feas_tol = 1e-6, int_tol = 1e-5;

    // A run of `m` over `ncols` model columns; the set-up every feature
    // shares.
    SolveRun(ZTRmodel *model, SolveState &state, int columns)
        : m(model), s(&state), heed_interrupt(!t_background), background(t_background), ncols(columns) {}
};

// The run whose callback is in progress on this thread, if any.
extern thread_local SolveRun *t_run;

// Whether the model's callback asked to hear about `where`.
bool wants(ZTRmodel *m, int where);

// Calls the user's callback; a true answer stops the run (the callback
// failed or asked for it, or the model was freed).
bool invoke(SolveRun &run, CbData &cd);

// Installs the engine hooks through which a solve reaches the model's
// callback: progress points, new incumbents, node relaxations, the rows
// and solutions the callback gives back. `engine_cols` is the number of
// columns the engine holds (formulations may add columns after the model's).
void attach_callback_hooks(SolveRun &run, EngineHooks &h, int engine_cols);

// The error of a run that the callback stopped, with the callback's own
// account when it gave one; `stopped` names what was stopped
// ("optimization", "IIS computation", "tuning").
int callback_failure(ZTRmodel *m, const SolveRun &run, const char *stopped);

// Engine options from a parameter set and from an environment.
EngineOptions options_of(const ParamValues &pv);
EngineOptions options_of(ZTRenv *e);

// The model of the last update as an engine problem; refuses what the
// engine cannot solve exactly. With `relied`, marks (one entry per model
// column) the columns whose bounds the formulations of general constraints
// rely on.
// `defer`: the compressed rows (p.rbeg stays empty), the column bounds,
// the costs and the row bounds may be left out when nothing else needs
// them; complete_problem fills them later. Costs are left out only when
// they are the columns' own (`d.vars.obj`).
// `unverified`: a large quadratic objective over continuous columns whose
// convexity is not known yet goes to HiGHS, marked q_unverified.
int build_problem(ZTRmodel *m, EngineProblem &p, std::vector<char> *relied = nullptr, bool defer = false,
                  bool unverified = false);
void problem_rows(const ModelData &d, EngineProblem &p);
// Solutions the callback offered and judged feasible that the engine never
// took (its search ended first): the best of them, where it is better
// than the engine's own or the engine ended without one, becomes the
// run's solution; a solve that ended optimal keeps its own.
void keep_offered_solutions(SolveRun &run, EngineResult &res);
// A row end, column bound or MAX/MIN constant at or beyond the engines'
// infinity (kInfiniteBound) on the side where it binds asks for a point
// there, which no engine holds: the status of such a model, found without
// an engine (INFEASIBLE when that part cannot reach so far within the
// column bounds, else INF_OR_UNBD), or 0 when it has none.
int beyond_infinity_verdict(const ModelData &d);
// A part of such a model that no point meets within the column bounds: a
// row (or a MAX/MIN constraint, or a column's crossed bounds) and the
// bounds that keep it from its end.
struct BeyondPart {
    int row = -1, gencon = -1;
    std::vector<int> lb, ub;  // columns whose lower / upper bound takes part
};
// The first such part that `allowed` accepts; false when there is none.
bool beyond_infinity_part(const ModelData &d, BeyondPart &part, const std::function<bool(const BeyondPart &)> &allowed);
// Fills what build_problem left out with `defer` (nothing when it left
// nothing out); problem_costs fills the costs alone.
void complete_problem(const ModelData &d, EngineProblem &p);
void problem_costs(const ModelData &d, EngineProblem &p);

// Runs the engine on the model and stores the result. Called on the
// caller's thread or on the background thread; holds no library lock while
// the engine (and so the callback) runs.
int run_solve(ZTRmodel *m, const ParamValues *params = nullptr, bool quiet = false);

// Checks that a solve may start and resets the termination request.
int begin_solve(ZTRmodel *m);

// A solve on the caller's thread. The caller may let other threads run
// meanwhile (a binding releases its interpreter lock), and one of them may
// free the model: the free then stops the solve, and the model is destroyed
// here once the solve has returned. The model stays unchangeable while it is
// solved, also from inside a callback.
template <class Run>
int foreground_solve(ZTRmodel *m, Run run) {
    if (!enter_call(m)) return ZTR_ERROR_NULL_ARGUMENT;
    CountedSolve counted;
    int rc = begin_solve(m);
    if (!rc) {
        arm_stop(m, &m->solve->terminate);
        m->busy = true;
        rc = run(m);
        m->busy = false;
    }
    return end_call(m, rc);
}

}  // namespace ztr
