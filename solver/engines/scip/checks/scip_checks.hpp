// Checks of the nonlinear engine's answers: a run whose optimum sits at the
// pole of a function, whose optimum or infeasibility over free columns
// beside the engine's combinatorial forms may be wrong, or whose quadratic
// objective improves without end along a direction, is checked with more
// runs of the engine before its answer stands.
#pragma once

#include <vector>

#include "engines/contract/engine.hpp"
#include "engines/scip/run/scip_run.hpp"

namespace ztr::scip {

// A run of the engine (the arguments of solve_once) whose answer is
// checked where the model needs it; 0 or an error code.
int solve_checked(const Api &A, const EngineProblem &p, const std::vector<double> &cost, double offset, bool own_obj,
                  bool levels, const std::vector<EngineRow> &extra, const std::vector<double> &start,
                  const EngineOptions &o, const EngineHooks &h, Clock::time_point t0, EngineResult &r);

// A model over columns without a bound whose search may never end: along a
// direction that keeps every row and bound (see ray_problem) the
// objective improves without end from any feasible point. Looked for
// before the search; when there is one, the model is unbounded if a
// feasible point exists, which a run without objective decides. So is a
// function whose operand runs alone to where the objective improves
// without end (see growing_function). Returns true when `r` holds the
// answer (unbounded, infeasible, or the limit a check stopped at).
bool answered_by_direction(const Api &A, const EngineProblem &p, const std::vector<double> &cost,
                           const EngineOptions &o, const EngineHooks &h, Clock::time_point t0, EngineResult &r);

// A convex quadratic problem over free columns, which the engine may
// never bound: solved over boxes first, or with integer columns, with the
// bounds its objective implies (see engine_boxes.hpp; with a callback
// too, the integer case alone). Returns true when `r` holds the answer.
bool answered_in_boxes(const Api &A, const EngineProblem &p, const std::vector<double> &cost, double offset,
                       const EngineOptions &o, const EngineHooks &h, Clock::time_point t0, EngineResult &r);

}  // namespace ztr::scip
