// Recession directions of a problem with a quadratic objective: the
// problems whose optimum tells whether a feasible model has an objective
// without bound (see ray_problem). Pure computation on EngineProblem.
#pragma once

#include <functional>
#include <vector>

#include "engines/contract/engine.hpp"

namespace ztr {

// The kinds of direction looked for (see ray_problem).
enum class RayKind {
    Linear,  // Q d = 0: the objective changes along d by t * cost.d
    Curved,  // d'Qd: the objective changes along d by t^2 * d'Qd, whatever the linear terms
    Flat,  // (Q d)_j = 0 for the columns j without a bound on a side only (see flat_search_problem)
    Cone,  // no row of Q: the directions that keep the rows and bounds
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
// sense * cost.d; Curved: minimise sense * d'Qd; Flat: as Linear, but
// (Q d)_j = 0 asked only of the columns j without a bound on a side. A
// negative optimum (beyond `tol`) is a direction along which any point of the model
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

// Flat directions over any number of columns. With B the columns bounded
// on both sides and d moving only columns without a bound on a side, where
// (Q d)_j = 0 for every such column j (ray_problem's Flat kind), d'Qd = 0
// and the rate at x is (grad of x'Qx at x).d + cost.d, which depends on
// x_B alone. Whether `p` is a problem for that search: a quadratic
// objective over linear rows whose terms tie a bounded column to one a
// direction may move (else the rate is constant, and ray_problem's Linear
// kind decides). With `bending`: whether a term of Q ties two columns a
// direction may move (directions along which Q d is not zero at a column
// without a bound, but d'Qd is, may exist).
bool has_flat_search(const EngineProblem &p, bool bending);

// The search: over columns x (the model's, with its rows) and d (the
// directions of ray_problem's Flat kind, columns n .. 2n-1), minimise
// sense * rate of x along d, a bilinear objective over bounded columns.
// With `box` > 0, over the directions of its Cone kind with d'Qd = 0 (a
// quadratic row) instead, the points' columns held within +-box.
EngineProblem flat_search_problem(const EngineProblem &p, const std::vector<double> &cost, double box);

// The direction of a point `found` of flat_search_problem, read as small
// fractions and scaled to integers, tried as improving_flat_direction
// tries its own (the same checks, the same certificate); the same returns.
int flat_direction_from_search(const EngineProblem &p, const std::vector<double> &cost,
                               const std::vector<double> &found, const PointFinder &find_point);

// The values `v` read as small integers: made 1 at their largest
// magnitude, read as fractions with small denominators and scaled by their
// common denominator (as flat_direction_from_search reads a direction);
// false when they do not read so.
bool integer_direction(const std::vector<double> &v, std::vector<double> &d);

// A window for a direction d (integral) along which `p` does not change:
// every row has a.d = 0, Q d = 0 and cost.d = 0 (up to rounding), and d
// moves no column that expression trees or general constraints refer to,
// so every point x + k d (k integral) has the objective of x and keeps the
// rows and the integer columns. Where a shift one way is stopped by the
// bound of one column m alone, every point moves into [lb_m, lb_m + d_m]
// (d_m > 0; the mirror for an upper bound); where no bound stops either
// way, column `j` moves into [0, |d_j|]. True with the window's column
// and bounds in `col`, `lo`, `hi`; false when d is no such direction or
// two bounds stop each way.
bool shift_window(const EngineProblem &p, const std::vector<double> &cost, const std::vector<double> &d, int j,
                  int &col, double &lo, double &hi);

}  // namespace ztr
