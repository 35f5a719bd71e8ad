// Recession directions of a problem with a quadratic objective: the
// problems whose optimum tells whether a feasible model has an objective
// without bound (see ray_problem). Pure computation on EngineProblem.
#pragma once

#include <vector>

#include "engines/engine.hpp"

namespace ztr {

// The kinds of direction looked for (see ray_problem).
enum class RayKind {
    Linear,  // Q d = 0: the objective changes along d by t * cost.d
    Curved,  // d'Qd: the objective changes along d by t^2 * d'Qd, whatever the linear terms
};

// The problem over directions d (one per column of `p`, in [-1, 1] where
// the column has no bound on that side, else 0 on that side) that keep
// every linear row (a.d >= 0 where the row has a lower side, <= 0 where it
// has an upper one) and every quadratic row (its quadratic part unchanged,
// Q_i d = 0, its linear part as a linear row). Columns of expression
// trees, general constraints, SOS sets, piecewise-linear terms and
// semi-continuous columns stay fixed (d = 0), so those constraints hold
// along d as they hold at the starting point. Linear: Q d = 0, minimise
// sense * cost.d; Curved: minimise sense * d'Qd. A negative optimum
// (beyond `tol`) is a direction along which any point of the model
// improves without end: the model is unbounded if it is feasible.
// Integer columns may move: the data are rational, so a multiple of the
// direction keeps them integral.
EngineProblem ray_problem(const EngineProblem &p, const std::vector<double> &cost, RayKind kind);

// Columns (1) that expression trees, general constraints, SOS sets or
// piecewise-linear terms of `p` refer to.
std::vector<char> nonlinear_columns(const EngineProblem &p);

// Whether a direction can exist at all: some column without a bound on a
// side that ray_problem lets move.
bool may_have_ray(const EngineProblem &p);

}  // namespace ztr
