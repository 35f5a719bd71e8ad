// The callback of a model solved by the nonlinear engine, inside the
// engine's search: engine plugins that turn candidate solutions, solved node
// relaxations and the search's heuristic rounds into EngineHooks calls, and
// that hand the rows and solutions the callback gives back to the engine.
//
// - A constraint handler without constraints sees every candidate solution
//   that the engine's other constraints accept, before the engine accepts it
//   (`incumbent`, MIPSOL). A candidate that the rows of the callback cut off
//   is rejected; those rows join the problem as global linear constraints
//   at the next enforcement or separation round.
// - A separator runs at every node whose LP relaxation is solved (`node`,
//   MIPNODE); cuts go in as rows of the cut pool, lazy rows as constraints.
// - A primal heuristic tries the solutions the callback offered through the
//   engine's own solution check.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engines/contract/engine.hpp"
#include "engines/scip/run/scip_api.hpp"

namespace ztr {

class NlCallbacks;

// Whether the hooks carry a callback that the plugins serve.
bool nl_callbacks_wanted(const EngineHooks &h);

// Includes the plugins in the engine instance `s` (before its problem is
// created), calling the engine through `A`; `h` must outlive the instance. `sense` is the objective's (-1
// maximise), `feas_tol` the tolerance of the engine's row test. Null with `err` on failure. The
// rows the plugins add make the engine's dual reductions and symmetry
// handling unsound, so both are switched off here.
std::shared_ptr<NlCallbacks> nl_callbacks_include(const scip::Api &A, scip::Scip *s, const EngineHooks &h, int ncols,
                                                  int sense, double feas_tol, std::string &err);

// The engine's variables of the problem's columns, in column order; set
// once the problem is built.
void nl_callbacks_set_vars(NlCallbacks &cb, const std::vector<scip::SVar *> &vars);

// A quadratic or expression-tree objective stated through the epigraph
// column `epi`: candidates report `own_terms(x)` (the value of those terms at
// the candidate) in place of the epigraph's value, and a solution the
// callback offers gets `epi_value(x)` for that column.
void nl_callbacks_set_objective(NlCallbacks &cb, scip::SVar *epi,
                                std::function<double(const std::vector<double> &)> own_terms,
                                std::function<double(const std::vector<double> &)> epi_value);

// The factor by which the engine's objective is the model's multiplied:
// the values the hooks see are divided by it.
void nl_callbacks_set_scale(NlCallbacks &cb, double scale);

// From now on the plugins neither call the hooks nor add rows (a check run
// whose solutions are not the search's).
void nl_callbacks_mute(NlCallbacks &cb);

// Whether the solution `sol` of the engine meets every lazy row the
// callback gave (a row given late may cut off a solution found before).
bool nl_callbacks_meet_rows(const NlCallbacks &cb, scip::SSol *sol);

// The lazy rows the callback gave during the run.
const std::vector<EngineRow> &nl_callbacks_rows(const NlCallbacks &cb);

// Whether a lazy row given during the run cuts off a solution the engine
// had accepted before the row came: that solution's bound pruned the
// search, which must run again with the rows.
bool nl_callbacks_restart_wanted(const NlCallbacks &cb);

// States the lazy rows given so far as constraints of the problem, once
// the engine dropped its transformed problem; false on failure.
bool nl_callbacks_restate_rows(NlCallbacks &cb);

// Whether the plugins ended the run because the callback asked to end its
// level of a multi-objective solve.
bool nl_callbacks_level_stopped(const NlCallbacks &cb);

// The hooks of one solve with each candidate told to the callback once
// over the runs of the engine it makes: the checks of an answer run the
// engine again, and their searches find the same points. A candidate the
// callback accepted in an earlier run (that meets the lazy rows given
// since) stands there without asking it again. Within a run, a search
// started again after a late lazy row tells its candidates anew. While it
// lives, the runs on this thread count as this solve's (nested solves
// keep their own).
class TellOnce {
public:
    TellOnce(const EngineHooks &h, double feas_tol);
    ~TellOnce();
    TellOnce(const TellOnce &) = delete;
    TellOnce &operator=(const TellOnce &) = delete;
    const EngineHooks &hooks() const { return hooks_; }
    // A run of the engine starts (solve_once calls it).
    static void new_run();

private:
    bool told(const std::vector<double> &x) const;
    const EngineHooks &given_;
    EngineHooks hooks_;
    double feas_tol_;
    std::vector<std::vector<double>> earlier_, current_;  // accepted in earlier runs, in this one
    std::vector<EngineRow> lazy_;
    TellOnce *outer_;
};

}  // namespace ztr
