// Exact linear formulations of SOS constraints and piecewise-linear
// objectives for the engine (see reform.cpp).
#pragma once

#include <string>
#include <vector>

#include "engines/contract/engine.hpp"

namespace ztr {

// Bounds at or beyond kInfiniteBound (engines/engine.hpp) are infinite in
// every formulation.
// The magnitude from which the linear engine refuses a coefficient; a
// formulation that needs one as large (a big-M from huge bounds) has no
// usable linear form.
constexpr double kMaxFormulationValue = kMaxLinearEngineValue;

// A new column (type 'C', 'B', ...) after the others; returns its index.
int add_col(EngineProblem &p, double lb, double ub, char type, double obj);
// A problem to make formulations in beside `p`: its columns (bounds,
// types, costs and start values) and no rows. Formulations made in it add
// their columns after those and their rows from the first on.
EngineProblem formulation_base(const EngineProblem &p);
// Appends the columns and rows that formulations added to `f` (made by
// formulation_base from `p`) to `p`, at the places they had in `f`.
void append_formulation(EngineProblem &p, const EngineProblem &f);
// Bounds of column j over which it may be nonzero (semi-continuous columns
// may also be zero); bounds at or beyond kInfiniteBound are infinite.
void hull(const EngineProblem &p, int j, double &lo, double &hi);
// Whether the rows and new columns (those after the first `base`) of the
// formulation `f` are within the linear engine's ranges: coefficients below
// kMaxFormulationValue, finite bounds and sides below kInfiniteBound.
// ZTR_ERROR_NOT_SUPPORTED with `err` set when not, else 0.
int check_formulation_range(const EngineProblem &f, int base, std::string &err);

// Both return 0, or ZTR_ERROR_NOT_SUPPORTED with `err` set when no exact
// formulation exists (unbounded members, jumps, ...).
int reformulate_sos(EngineProblem &p, const std::vector<SosSet> &sets, std::string &err);
int reformulate_pwl(EngineProblem &p, const std::vector<PwlTerm> &terms, std::string &err);
// What reformulate_pwl would return, with `p` untouched; on a refusal
// `nl_states` says whether the nonlinear engine states the terms instead
// (non-convex terms over unbounded or semi-continuous columns; not jumps).
int check_pwl(const EngineProblem &p, const std::vector<PwlTerm> &terms, std::string &err, bool &nl_states);

}  // namespace ztr
