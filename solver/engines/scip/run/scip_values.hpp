// Values the nonlinear engine's runs compute from the problem and the
// engine's points, without calling the engine: the objective's own terms at
// a point, whether a point lies at the engine's infinity, the gap, and the
// range rows handed over as ranges (folded) and their columns' values.
#pragma once

#include <vector>

#include "engines/contract/engine.hpp"

namespace ztr::scip {

// Magnitude from which the engine's values are no longer numbers it can
// work with (its own threshold for huge values).
constexpr double kHuge = 1e15;
// Operands this close to zero the engine cannot tell from it.
constexpr double kPoleTol = 1e-8;

// Value of the tree `t` at `x`; `pole` is set when a division or a power
// with a negative exponent meets an operand the engine cannot tell from
// zero (its value there stands for an infinite one).
double tree_value(const NLTree &t, const std::vector<double> &x, bool &pole);

// The largest magnitude a node of `t` takes at the point `x`.
double tree_largest(const NLTree &t, const std::vector<double> &x);

// The quadratic and expression-tree terms of the objective of `p` at `x`.
double own_objective(const EngineProblem &p, const std::vector<double> &x);

// Whether the objective of `p` has quadratic or expression-tree terms: an
// epigraph row holds them in the engine's problem.
bool objective_in_epigraph(const EngineProblem &p);

// Whether the linear terms of the objective of `p` (costs `cost`) and its
// offset go into its epigraph row beside the quadratic part, rather than
// stay the columns' costs and the engine's offset (see scip_problem.cpp,
// epigraph).
bool linear_terms_in_epigraph(const EngineProblem &p, const std::vector<double> &cost, double offset);

// The part of the objective an epigraph row holds: the quadratic and
// expression-tree terms, cost.x and the offset, at `x`.
double epigraph_objective(const EngineProblem &p, const std::vector<double> &cost, double offset,
                          const std::vector<double> &x);

// The sum of the magnitudes of the terms epigraph_objective adds up at `x`
// (a tree's largest node for the tree): what its rounding scales with.
double epigraph_magnitude(const EngineProblem &p, const std::vector<double> &cost, double offset,
                          const std::vector<double> &x);

// Bounds of each column that follow from the finite bounds of the others
// through the linear rows, the max, min, abs, norm and piecewise-linear
// constraints and the function constraints and expression trees that
// define a column (their range over their operands' ranges; a few rounds
// of propagation), at least as wide as its own; infinite (+-kInf) where none follows or it would reach kInfiniteBound.
// A column whose value the data bound may take a huge value at an optimum.
void implied_bounds(const EngineProblem &p, std::vector<double> &lo, std::vector<double> &hi);

// Whether the point `x` (objective `obj`) of the engine lies at its
// infinity: a column without a bound in that direction (`lo`, `hi` from
// implied_bounds) at a huge value, an objective at the engine's infinity
// `inf`, or a division or negative power at its pole in the objective or
// a row (or in a function constraint whose column has no bound on the
// side of its value). `huge` tells the first case, where the point says nothing about
// the model's feasibility.
bool at_infinity(const EngineProblem &p, const std::vector<double> &lo, const std::vector<double> &hi,
                 const std::vector<double> &x, double obj, double inf, bool &huge);

// Range rows reach the engine as ranged rows. A row a.x + c s = rhs whose
// continuous column s appears nowhere else (no other row, no cost, no
// quadratic or nonlinear part) says rhs - c s over the bounds of s: the
// engine gets that range on a.x, and s follows from a.x afterwards.
// (Given the equality and its column, the engine has been seen to search
// an unbounded model without end.) Per row, its column s, or -1.
std::vector<int> folded_slacks(const EngineProblem &p, const std::vector<double> &cost,
                               const std::vector<EngineRow> &extra);

// The range on a.x of a folded row a.x + c s = rhs, s in [lb, ub].
void folded_range(double rhs, double c, double lb, double ub, double &lo, double &hi);

// The folded columns' values at the point `x`, from their rows.
void unfold(const EngineProblem &p, const std::vector<int> &folded, const std::vector<double> &lb,
            const std::vector<double> &ub, std::vector<double> &x);

}  // namespace ztr::scip
