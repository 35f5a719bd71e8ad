// Tests of points of the nonlinear engine's problems against their linear
// and quadratic rows, within rounding: whether a point holds, and whether
// an optimum the engine claims far out lies on a ray along which the
// objective improves without end. Pure computation on EngineProblem.
#pragma once

#include <vector>

#include "engines/contract/engine.hpp"

namespace ztr::scip {

// Whether the model's bounds and linear and quadratic rows hold at the
// point `y` (within `tol`, relative to the sides, and the rounding of the
// sums).
bool holds_at(const EngineProblem &p, const std::vector<double> &y, double tol);

// Whether the problem `p` of the nonlinear engine has linear and quadratic
// rows alone (no expression trees, general constraints, SOS sets or
// piecewise-linear terms): the problems whose rays are tested here.
bool rows_alone(const EngineProblem &p);

// Whether along the direction `d` no column moves towards a bound and no
// linear row towards a side, beyond rounding.
bool keeps_bounds_and_rows(const EngineProblem &p, const std::vector<double> &d);

// Whether the direction `d` leads from `x` without end: no column moves
// towards a bound, no linear row towards a side, no quadratic row curves
// (or, flat along d, slopes at x) towards one, and the objective's
// quadratic terms do not curve against its sense, all beyond rounding.
// Points along d show no more than that they hold: a box of 5e9 held 1001
// times a point at 2e6.
bool leads_on_without_end(const EngineProblem &p, const std::vector<double> &x, const std::vector<double> &d);

// Whether the optimum the engine claims at `x` (objective `cost`, `offset`
// and the problem's quadratic terms) lies far out on a ray along which the
// rows and bounds hold and the objective improves without end: the model
// is then unbounded. Only models of linear and quadratic rows are tested.
bool runs_along_its_ray(const EngineProblem &p, const std::vector<double> &cost, double offset,
                        const std::vector<double> &x, double tol);

}  // namespace ztr::scip
