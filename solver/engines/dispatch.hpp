// The one road into the engines, for the code that solves a model: the
// engine the problem's route names solves it, and the services only one
// engine offers (the IIS, sensitivity ranges and basis solves of an LP)
// go to that engine. The only place that knows both engines; the folders
// above include this header, never an engine's own (it brings the test of
// convexity, quad_convexity.hpp, along for them).
#pragma once

#include <memory>
#include <string>

#include "engines/contract/engine.hpp"
#include "engines/checks/quad_convexity.hpp"

namespace ztr {

// Solves `p` on the engine its route names; returns 0 or an error code
// (result.error then holds the text). `warm` is an engine object kept from
// an earlier LP solve of the same model (its result's `lp_state`). A
// problem HiGHS gives up on for numerical reasons is solved again by the
// nonlinear engine where that one can be loaded.
// `delta`, when given, says what changed since `warm` took its model.
int engine_solve(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, EngineResult &r,
                 std::shared_ptr<WarmState> warm = nullptr, const EngineDelta *delta = nullptr);

// Whether the engine for what the linear one cannot solve exactly can be
// loaded; `err` says why not.
bool engine_nonlinear_available(std::string &err);

// Finds an irreducible infeasible subset of the rows and bounds of `p`.
// Returns 0, ZTR_ERROR_IIS_NOT_INFEASIBLE for a feasible problem, or
// another error code (`err` then holds the text).
int engine_iis(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, const IisRequest &req,
               IisResult &out, std::string &err);

// Works out the sensitivity ranges of an optimal LP result (objective
// coefficients, right-hand sides and column bounds) once; false when not
// available.
bool engine_ranging(EngineResult &r, int ncols, int nrows);

// The singular vectors of the basis matrix of an LP result for its
// smallest singular value: `left` by row, `right` by basis position.
// 0, or ZTR_ERROR_DATA_NOT_AVAILABLE (with `err`) when the result holds no
// usable basis.
int engine_singular_vectors(EngineResult &r, int nrows, double *left, double *right, std::string &err);

}  // namespace ztr
