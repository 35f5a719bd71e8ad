// The one road into the engines, for the code that solves a model: the
// engine the problem's route names solves it. The only place that knows
// both engines.
#pragma once

#include <memory>

#include "engines/engine.hpp"

namespace ztr {

// Solves `p` on the engine its route names; returns 0 or an error code
// (result.error then holds the text). `warm` is an engine object kept from
// an earlier LP solve of the same model, for HiGHS (see highs_solve). A
// problem HiGHS gives up on for numerical reasons is solved again by the
// nonlinear engine where that one can be loaded.
// `delta`, when given, says what changed since `warm` took its model.
int engine_solve(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, EngineResult &r,
                 std::shared_ptr<Highs> warm = nullptr, const EngineDelta *delta = nullptr);

}  // namespace ztr
