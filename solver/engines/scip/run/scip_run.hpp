// One run of the nonlinear engine: a fresh instance with the problem stated
// in it, its search (again after a late lazy row of a callback), and the
// solutions and status read back into an EngineResult.
#pragma once

#include <chrono>
#include <vector>

#include "engines/contract/engine.hpp"
#include "engines/checks/nl_domains.hpp"
#include "engines/scip/run/scip_api.hpp"

namespace ztr::scip {

using Clock = std::chrono::steady_clock;

// One run of the engine: the problem with the objective cost.x + offset
// (plus the quadratic and expression-tree terms of `p` when `own_obj`) and
// the rows of `extra` appended, starting from `start` (one value per
// column, or empty); `levels` marks a level of a multi-objective solve.
// Columns without a bound on a side get `box` there when it is positive;
// `no_heuristics` runs without primal heuristics and aggregations;
// `margin` is how far a strict domain keeps an argument from zero, and
// `at_edge` (when given) is set when the best point sits at that margin.
// Fills `r`; 0 or an error code.
int solve_once(const Api &A, const EngineProblem &p, const std::vector<double> &cost, double offset, bool own_obj,
               bool levels, const std::vector<EngineRow> &extra, const std::vector<double> &start,
               const EngineOptions &o, const EngineHooks &h, Clock::time_point t0, EngineResult &r, double box = 0.0,
               bool no_heuristics = false, double margin = kDomainMargin, bool *at_edge = nullptr);

}  // namespace ztr::scip
