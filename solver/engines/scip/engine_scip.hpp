// The nonlinear engine, SCIP: one implementation of the engine contract
// (engine.hpp) for what the linear engine cannot solve exactly (quadratic
// rows, integer or non-convex quadratic objectives, expression trees,
// general and SOS constraints without an exact linear form). It is loaded
// at run time from the `pyscipopt` distribution and takes the problem's
// linear part flattened as for the linear engine, with `p.nl` beside it.
// It knows nothing of the other engine.
#pragma once

#include <string>

#include "engines/contract/engine.hpp"

namespace ztr {

// Whether the nonlinear engine can be loaded; `err` says why not.
bool nl_engine_available(std::string &err);

// Solves `p` (with p.nl set) with SCIP; same contract as engine_solve.
int nl_engine_solve(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, EngineResult &r);

}  // namespace ztr
