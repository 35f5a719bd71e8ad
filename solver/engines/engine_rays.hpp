// Recession directions of a problem with a quadratic objective: the
// problems whose optimum tells whether a feasible model has an objective
// without bound (see ray_problem). Pure computation on EngineProblem.
#pragma once

#include <functional>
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
// along d as they hold at the starting point; but for periodic operands
// (see periodic_operands), whose functions come back to their values at
// every period along d, and, for Linear, operands of increasing functions
// whose results only the objective takes, moved the way that betters
// them (see monotone_operands in nl_ranges.hpp). Linear: Q d = 0, minimise
// sense * cost.d; Curved: minimise sense * d'Qd. A negative optimum
// (beyond `tol`) is a direction along which any point of the model
// improves without end: the model is unbounded if it is feasible.
// Integer columns may move: the data are rational, so a multiple of the
// direction keeps them integral.
EngineProblem ray_problem(const EngineProblem &p, const std::vector<double> &cost, RayKind kind);

// Columns (1) that expression trees, general constraints, SOS sets or
// piecewise-linear terms of `p` refer to.
std::vector<char> nonlinear_columns(const EngineProblem &p);

// Continuous columns taken by nothing nonlinear but as the operand of
// sine, cosine and tangent constraints (1): a direction may move them,
// since a step of a whole number of periods leaves those functions'
// values where they are.
std::vector<char> periodic_operands(const EngineProblem &p);

// Whether the direction `d` (a solution of ray_problem) shows the model
// unbounded from a feasible point: it moves at most one periodic operand,
// and then no integer column (the steps by whole periods of that operand
// are irrational multiples of d).
bool periodic_direction_usable(const EngineProblem &p, const std::vector<double> &d);

// Whether a direction can exist at all: some column without a bound on a
// side that ray_problem lets move.
bool may_have_ray(const EngineProblem &p);

// Directions d along which the objective changes linearly at a rate that
// depends on the starting point x0: d'Qd = 0 but Qd != 0, so that
// f(x0 + t d) = f(x0) + t (cost + grad of x'Qx at x0).d. Tried: single
// columns d = +-e_j; then pairs of columns (among a bounded number) with
// d'Qd = 0 over the pair: the rational roots of Q's form over the two
// columns, or, where that form is zero, the directions of the plane that
// keep a row with equality (the edges of the pair's cone of directions).
// The columns must be free to move (see ray_problem) and d must keep
// every row. For each, `find_point` is asked for a feasible point of the
// model that also meets a row on which that rate is negative (returns 1
// and the point, 0 none, -1 it stopped at a limit). Returns 1 when a
// point's rate is checked negative (the model is unbounded: the point
// moves along d without end; integer columns stay integral at multiples
// of d, the data being rational), -1 when a search stopped at a limit,
// else 0.
using PointFinder = std::function<int(const EngineRow &, std::vector<double> &)>;
int improving_flat_direction(const EngineProblem &p, const std::vector<double> &cost, const PointFinder &find_point);

}  // namespace ztr
