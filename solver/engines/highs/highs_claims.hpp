// Checks of HiGHS's claims on the model's own data, after the answer has
// been brought back from the scaled problem the engine solved (see
// highs_scaling.hpp): an optimal point against the bounds, rows and
// integrality, its duals against the signs an optimum needs, a Farkas
// certificate of infeasibility and a ray of unboundedness against the
// rows, with whole moves of a MIP's integer columns. Tolerances are the engine's, mapped back to the model's terms
// through the factors, with room for the rounding of the sums. Only the
// linear engine's own files include it.
#pragma once

#include <string>
#include <vector>

#include "engines/contract/engine.hpp"
#include "engines/highs/highs_scaling.hpp"

namespace ztr {

// Whether the point `x` meets the bounds, rows and integrality of `p`
// within kClaimSlack times the engine's tolerances (`o`) mapped back by
// `s`; `why` names the first element it breaks.
bool claimed_point_holds(const EngineProblem &p, const HighsScaling &s, const EngineOptions &o,
                         const std::vector<double> &x, std::string &why);

// Whether the duals `pi` and reduced costs `rc` of the point `x` of the
// continuous problem `p` (objective `cost` and p's quadratic terms) make
// it optimal: the reduced costs are the gradient less the rows' duals,
// and they and the duals have the signs the active bounds and sides
// allow, within kClaimSlack times the engine's optimality tolerance
// mapped back by `s`.
bool claimed_duals_hold(const EngineProblem &p, const std::vector<double> &cost, const HighsScaling &s,
                        const EngineOptions &o, const EngineResult &r, std::string &why);

// Whether `y` (one multiplier per row, in the model's terms) certifies
// that no point within the bounds of `p` meets its rows (see
// highs_farkas_certificate); `y` may come with either sign.
bool certificate_holds(const EngineProblem &p, std::vector<double> y);

// Whether the direction `d` keeps every bound and row of the linear
// problem `p` from any point that meets them, and improves the objective
// `cost` (in p's sense), beyond the rounding of its sums.
bool ray_holds(const EngineProblem &p, const std::vector<double> &cost, const std::vector<double> &d);

// Scales the ray `d` of the relaxation of `p` so that its moves of
// integer columns are whole numbers (rounded to them); a ray that moves
// none stays. False when no multiple within kRayDenominators makes them
// whole: the ray then proves nothing of the MIP. The rounded ray still
// needs ray_holds.
bool integral_ray(const EngineProblem &p, std::vector<double> &d);

// The slack given to the engine's tolerances in the checks: a claim off by
// more is no rounding of the engine's.
constexpr double kClaimSlack = 10.0;

}  // namespace ztr
