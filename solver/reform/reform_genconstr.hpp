// Exact linear formulations of the model's general constraints for the
// engine (see reform_genconstr.cpp).
#pragma once

#include <string>
#include <vector>

#include "store/store.hpp"
#include "engines/contract/engine.hpp"

namespace ztr {

// Appends to `p` (the model's own columns and rows first) the columns and
// rows that state the general constraints of `d` exactly. Returns 0, or an
// error code with `err` naming the constraint and the reason when one has
// no exact linear form (ZTR_ERROR_NOT_SUPPORTED) or is malformed
// (ZTR_ERROR_INVALID_ARGUMENT). Nonlinear constraints are refused too.
// With `relied`, the model columns whose bounds a formulation depends on
// (big-M values, fixed signs, binaries) are marked there.
int reformulate_genconstrs(EngineProblem &p, const ModelData &d, std::string &err, std::vector<char> *relied = nullptr);

// Checks that the results and operands of AND and OR constraints and the
// binaries of indicator constraints of `d` can only take the values 0 and
// 1 in `p` (as the rewrites above do), for a model the nonlinear engine
// solves; returns 0 or ZTR_ERROR_INVALID_ARGUMENT with `err` naming the
// constraint and the variable.
int check_genconstr_binaries(EngineProblem &p, const ModelData &d, std::string &err);

// Solves the problem again, as a continuous one, with the integer columns
// fixed at their rounded values in the solution of `res` (and in each
// solution of its pool), so that the formulations' rows hold within the
// feasibility tolerance rather than within the integrality tolerance times
// a big-M. A solution whose fixed problem fails stays as it was.
void polish_solution(const EngineProblem &p, const EngineOptions &o, EngineResult &res);

}  // namespace ztr
