// Powers of two by which a problem goes to HiGHS nearer to scale 1: small
// continuous columns, rows of small coefficients and a small objective are
// brought up, and the engine's answer is brought back. HiGHS holds its
// tolerances in absolute terms, and its QP solver its thresholds too: a
// term s*x^2 with s = 1e-8 ended OPTIMAL at the far end of its box, a row
// multiplied by 1e-7 was met by a point that breaks it at scale 1, and a
// strictly convex objective of 1e-9 * (B'B + I) was called unbounded.
// Scaling by powers of two is exact both ways. Columns and the objective
// are only brought up, so that the engine's tolerances hold them to the
// user's or tighter; rows go either way, and the engine holds each to its
// tolerance at the row's own scale (see highs_claims for the check on the
// model's data). Only the linear engine's own files include it.
#pragma once

#include <vector>

#include "engines/contract/engine.hpp"

namespace ztr {

// The factors: the engine's column j is the model's divided by col[j]
// (x_j = col[j] * y_j), its row i the model's multiplied by row[i], its
// objective the model's multiplied by obj. Empty vectors: all 1.
struct HighsScaling {
    double obj = 1.0;
    std::vector<double> col, row;
    bool identity() const { return obj == 1.0 && col.empty() && row.empty(); }
    double c(int j) const { return col.empty() ? 1.0 : col[(size_t) j]; }
    double r(int i) const { return row.empty() ? 1.0 : row[(size_t) i]; }
};

// The factors for the single objective `cost` of `p` (whole): continuous
// columns within a box below kScaleFloor in magnitude, and free ones under
// a small square term of the objective (only when `columns`); then rows
// whose coefficients lie far from 1 either way; then the objective where
// its costs and quadratic terms all lie below kScaleFloor (a MIP's below
// 0.5). Each by a power of two that brings it near 1.
HighsScaling highs_scaling(const EngineProblem &p, const std::vector<double> &cost, bool columns);

// Magnitudes below this are brought up.
constexpr double kScaleFloor = 0x1p-10;

// `p` with the objective `cost` + `offset` as the engine gets it under `s`
// (the objective in p.obj and p.objcon, p.multi empty).
EngineProblem scaled_problem(const EngineProblem &p, const std::vector<double> &cost, double offset,
                             const HighsScaling &s);

// The options of the scaled problem: the objective limits and the
// absolute gap in the engine's objective.
EngineOptions scaled_options(const EngineOptions &o, const HighsScaling &s);

// Hooks that report to `h` in the model's terms (values of the columns,
// objective values) what the engine reports in its own; rows and
// solutions given through `h` go to the engine in its terms. `h` and `s`
// must outlive them.
EngineHooks scaled_hooks(const EngineHooks &h, const HighsScaling &s);

// Rows a callback gave, as the engine got them through scaled_hooks under
// `s`, in the model's terms again, in place.
void rows_back(const HighsScaling &s, std::vector<EngineRow> &rows);

// The engine's result `r` in the model's terms: points, rays, activities,
// duals, reduced costs, objective values and bounds. The kept engine
// state holds the scaled model; its ranges and basis solves are brought
// back when asked for (ranges_back, and highs_results.cpp).
void unscale_result(const HighsScaling &s, EngineResult &r);

// The engine's sensitivity ranges of the scaled problem in the model's
// terms, in place: the ends of each column's cost range (`cost_dn`,
// `cost_up`), of each row's side range (`side_dn`, `side_up`) and of the
// range of each column's active bound (`bound_dn`, `bound_up`). Infinite
// ends stay.
void ranges_back(const HighsScaling &s, std::vector<double> &cost_dn, std::vector<double> &cost_up,
                 std::vector<double> &side_dn, std::vector<double> &side_up, std::vector<double> &bound_dn,
                 std::vector<double> &bound_up);

// A value (or bound) of the engine's column `j` in the model's terms (an
// infinite one stays).
double column_value_back(const HighsScaling &s, int j, double v);

}  // namespace ztr
