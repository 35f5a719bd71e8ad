// Exact linear formulations of the model's general constraints for the
// engine (see solve_genconstr.cpp).
#pragma once

#include <string>
#include <vector>

#include "internal.hpp"
#include "solve_engine.hpp"

namespace ztr {

// Appends to `p` (the model's own columns and rows first) the columns and
// rows that state the general constraints of `d` exactly. Returns 0, or an
// error code with `err` naming the constraint and the reason when one has
// no exact linear form (ZTR_ERROR_NOT_SUPPORTED) or is malformed
// (ZTR_ERROR_INVALID_ARGUMENT). Nonlinear constraints are refused too.
// With `relied`, the model columns whose bounds a formulation depends on
// (big-M values, fixed signs, binaries) are marked there.
int reformulate_genconstrs(EngineProblem &p, const ModelData &d, std::string &err,
                           std::vector<char> *relied = nullptr);

}  // namespace ztr
