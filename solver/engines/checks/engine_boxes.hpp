// Convex quadratic problems over columns, some without a bound, that the
// engine bounds slowly or never (its relaxation stays unbounded along the
// free columns) but solves at once over bounded columns:
// - over continuous columns, solved over boxes: a boxed optimum clear of
//   every side of the box is a local optimum of the problem itself, hence
//   (the problem being convex) a global one;
// - with integer columns, that argument fails (an integer optimum may lie
//   anywhere); there the objective itself bounds every point at least as
//   good as a known one (see objective_ellipsoid).
// Pure decisions; the engine's runs are the caller's.
#pragma once

#include <functional>
#include <vector>

#include "engines/contract/engine.hpp"

namespace ztr {

// The largest magnitude among the finite bounds and sides of `p` (0 when
// none is finite): what a box must lie beyond to tell the data's points
// from points at its edge.
double largest_finite_value(const EngineProblem &p);

// Whether `p` is such a problem: a quadratic objective convex in the
// problem's sense, continuous columns, linear rows only, and a column
// without a bound on some side (convexity tested on up to `threads`
// threads, as engine_quadratic_is_psd).
bool convex_over_free_columns(const EngineProblem &p, int threads);

// Solves `p` over boxes +-M on the sides without a bound, M from beyond
// the data up to `max_box` (growing tenfold), each by `run` (returns 0 and
// the result, or an error code). Returns true with the result in `r` when
// a box's optimum lies clear of the box; false when none does within
// `max_box`, or a run fails or stops at a limit (the caller then solves
// the problem as it is).
using BoxedRun = std::function<int(double box, EngineResult &)>;
bool optimum_inside_a_box(const EngineProblem &p, double max_box, const BoxedRun &run, EngineResult &r);

// Whether `p` is a problem for the objective's bounds: a quadratic
// objective, linear and quadratic rows only, continuous, binary and integer columns, and
// a column without a bound on some side. (A convex one over continuous
// columns alone is solved over boxes, see optimum_inside_a_box.)
bool quadratic_with_free_columns(const EngineProblem &p);

// The objective g(x) = s (x'Qx + cost'x) of `p` (s = 1 minimising, -1
// maximising, so that g is minimised) split over the columns F (those
// without a bound on a side, and every column a term of Q links to one of
// them) and the others: g(x) = gF(xF) + gR(xR), the two sharing no term.
// With P = sQ definite on F and c' = s cost, gF has the continuous
// minimiser xc (2 P xc = -c'F), and for every x
//     gF(xF) - gF(xc) = (xF - xc)' P (xF - xc)
// (expand both sides: each is xF'P xF + c'F xF + xc'P xc, as c'F = -2 P xc).
// The rest's columns all have finite bounds: over them each term of gR is
// at least its least value at a corner or a zero of the box, and so gR is
// at least their sum (`rest_floor`). So a point
// x with g(x) <= U lies in the ellipsoid
//     (xF - xc)' P (xF - xc) <= U - rest_floor - gF(xc) = r,
// whose extent along column j is |xj - xcj| <= sqrt(r (P^-1)jj): bounds that
// every point at least as good as U keeps. With U the objective of a
// feasible point, the model with these bounds added holds that point and
// every better one, so its optimum is the model's.
// Where P is not definite on F so closed, F is the free columns alone if P
// is definite there: the centre then moves with the bounded columns L that
// terms link to F (xc = xc0 - P^-1 P_FL xL), within `spread` of its value
// at the middle of L's box, and the terms the square leaves over L are
// bounded below term by term with the rest's.
struct ObjectiveEllipsoid {
    std::vector<int> cols;  // F, ascending
    std::vector<double> centre;  // xc, one per column of `cols`
    std::vector<double> spread;  // how far xc moves over the rest's box, one per column of `cols`
    std::vector<double> inv_diag;  // (P^-1)jj, one per column of `cols`
    double centre_value = 0.0;  // gF(xc)
    double rest_floor = 0.0;  // a lower bound of gR over the rest's bounds
};

// `fixed`: `p` with each column that lacks a bound on a side but has no
// quadratic term, no cost and no entry in a row fixed at a value within
// its bounds (0 where it may; integral for integer columns): no value of
// such a column changes anything, and it would leave the objective's
// bounds nothing to bound. False when `p` has none.
bool fix_idle_columns(const EngineProblem &p, const std::vector<double> &cost, EngineProblem &fixed);

// Fills `e` for `p` and its linear objective `cost`; false when the problem
// is too large for a dense factorisation or P is not definite on F (within
// a margin). Q need not be convex elsewhere: the rest's terms are bounded
// one by one, so a problem that is not convex over its bounded columns
// (products of free columns with binaries, say) is bounded all the same.
bool objective_ellipsoid(const EngineProblem &p, const std::vector<double> &cost, ObjectiveEllipsoid &e);

// g(x): the objective of `p` at `x` without its constant, signed to be minimised.
double signed_objective(const EngineProblem &p, const std::vector<double> &cost, const std::vector<double> &x);

// A point of `p` made without the engine: the centre rounded for integer
// columns and clamped to the bounds, the other columns at the bound their
// cost prefers. True when it keeps every bound and row.
bool rounded_centre(const EngineProblem &p, const std::vector<double> &cost, const ObjectiveEllipsoid &e,
                    std::vector<double> &x);

// `bounded`: `p` with the ellipsoid's bounds for the objective value `u`
// (the value of the feasible point `x`) added, widened by a margin and
// rounded outward for integer columns. False when a bound would lie beyond
// `max_bound` or `x` would not keep them (numerical trouble).
bool bounded_by_objective(const EngineProblem &p, const ObjectiveEllipsoid &e, double u, const std::vector<double> &x,
                          double max_bound, EngineProblem &bounded);

// Where P = sQ is singular on F itself (see ObjectiveEllipsoid), the
// objective has no centre: along P's null space it is linear. With any xc
// (here -P^+ c'F / 2) and w = c'F + 2 P xc (the cost along the null space),
//     gF(xF) = (xF - xc)' P (xF - xc) + w'xF - xc'P xc
// (expand: the cross terms give -2 xc'P xF + w'xF = c'F xF). So a point
// with g(x) <= U has (xF - xc)' P (xF - xc) + w'xF <= r0 = U - rest_floor +
// xc'P xc. The quadratic part being at least 0, w'xF <= r0; with w'xF >= L
// as well, (xF - xc)'P (xF - xc) <= r0 - L, and by Cauchy-Schwarz in P's
// product each |(P (xF - xc))_j| <= sqrt(P_jj (r0 - L)): rows that every
// point at least as good as U keeps, whose bounds on columns linear
// programs find (see level_set_relaxation).
struct SingularObjective {
    std::vector<int> cols;  // F, ascending
    std::vector<double> block;  // P over F, dense row-major
    std::vector<double> centre;  // xc, one per column of `cols`
    std::vector<double> cost;  // w, one per column of `cols`
    double centre_value = 0.0;  // xc'P xc
    double rest_floor = 0.0;  // a lower bound of gR over the rest's bounds
};

// Fills `s` for `p` and its linear objective `cost`; false when the
// problem is too large for a dense decomposition or Q is not positive
// semidefinite in the problem's sense (tested on up to `threads` threads).
bool singular_objective(const EngineProblem &p, const std::vector<double> &cost, int threads, SingularObjective &s);

// r0 for the objective value `u` (see SingularObjective), widened by the
// rounding of the values it is made from.
double level_bound(const SingularObjective &s, double u);

// The continuous relaxation of `p` (no objective) with the rows of the
// level set for r0 and the least value `least` of w'xF: |(P (xF - xc))_j|
// <= sqrt(P_jj (r0 - least)) and w'xF <= r0, widened by a margin; with
// `floor_row`, w'xF >= least too. Over it, the least value of w'xF above
// a guess L shows L a bound (see the caller's search); and the least and
// greatest value of each column bound it among the points at least as good
// as U.
EngineProblem level_set_relaxation(const EngineProblem &p, const SingularObjective &s, double r0, double least,
                                   bool floor_row);

// `p` (its quadratic objective convex in its sense, over linear rows) with
// the objective made separable: with P = sQ = LL' over the columns of Q's
// terms (Cholesky; P definite there), one new column y = L'x per such
// column (its bounds from the box of x, a row y - L'x = 0 each), and
// x'Qx = s sum y^2. The engine bounds a sum of squares of single columns
// far more tightly than one form over many (where the form is nearly
// singular its search was seen to run to any limit). `cost` and `x` (a
// point) grow with the new columns. False when P is not definite there,
// too large, or a column of x has no finite bound.
bool separable_objective(const EngineProblem &p, std::vector<double> &cost, std::vector<double> &x, EngineProblem &out);

// Bounds that a definite quadratic row implies. A side s (lin + x'Qx) <=
// s rhs (s = 1 for '<', -1 for '>', both for '=') with P = sQ definite on
// the columns S of its terms, its centre xc (2 P xc = -s linS) and its
// linear terms over other columns at least `floor` over their bounds, is
//     (xS - xc)' P (xS - xc) <= s rhs - floor + xc'P xc = r,
// so each column of S lies within xc_j +- sqrt(r (P^-1)jj): the box of
// the row's ellipsoid. Without such bounds the engine's relaxation stays
// unbounded along the free columns and its search may never end.
// `bounded`: `p` with these bounds where tighter, r widened by the
// engine's feasibility tolerance `tol` (a point may pass the row by it),
// the box by a margin, rounded outward for integer columns; no point of
// `p` is lost, and no bound is ever active at one. False when no bound
// changes.
bool bounded_by_quadratic_rows(const EngineProblem &p, double tol, EngineProblem &bounded);

// Directions along which a semidefinite quadratic row has no curvature
// (Qd = 0 over its columns, continuous columns only) and along which
// nothing else of the model changes (its linear rows, its other quadratic
// rows and its objective: within 1e-12 of their terms' size), in a model
// of linear and quadratic rows with one objective. Along such a direction
// a model may run on without end where its optimum does not move: the
// engine has called such bounded models unbounded, and ended them at huge
// points or at its limits. Each is taken out:
// - where the row's linear terms do not change along them either (the
//   row is the same all along), every point has an image on them, the
//   same for every row and the objective, inside a box: the row's
//   ellipsoid on the rest, and a fixed place along them where the columns
//   they move have no bounds on either side (a single direction may also
//   meet bounds on one side: its place is then the nearest to them that
//   every point of the ellipsoid can take). The columns get that box.
// - where the row changes along one such direction alone, and its bounds
//   let the model move along it the way that loosens the row, the row is
//   dropped: every point of the model without it meets it once moved far
//   enough that way (see NullMoves::meet).
// `out`: `p` with those bounds and rows; false when nothing changed.
struct NullMoves {
    struct Move {
        int row = 0;  // the dropped quadratic row of the model
        double side = 1.0;  // 1: its '<' side, -1: its '>' side
        std::vector<double> dir;  // loosens the row by `rate` per step, over every column
        double rate = 0.0;
    };
    std::vector<Move> moves;
    // Moves the point `x` of the problem without the dropped rows along
    // their directions until it meets them within a hair; `p` is the
    // model. The change of the objective `cost` is returned.
    double meet(const EngineProblem &p, const std::vector<double> &cost, std::vector<double> &x) const;
};
bool taken_along_null_directions(const EngineProblem &p, double tol, EngineProblem &out, NullMoves &moves);

}  // namespace ztr
