// The helpers of the engine contract that both engines share.
#include "engines/contract/engine.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ztr_constants.h"

namespace ztr {

namespace {

// How far from an integer a bound of an integer column may lie and still
// count as that integer.
constexpr double kIntBoundTol = 1e-6;

}  // namespace

void integer_bounds_inward(double &lower, double &upper) {
    // The tolerance is applied before rounding, so a lower bound of 2.0000005 becomes 2 while 2.3
    // becomes 3. Bounds with no integer between them cross: 2.3 and 2.7 come out as 3 and 2.
    // Infinite bounds stay as they are.
    if (std::isfinite(lower)) lower = std::ceil(lower - kIntBoundTol);
    if (std::isfinite(upper)) upper = std::floor(upper + kIntBoundTol);
}

double relative_gap(double objval, double objbound) {
    // Negated so that a NaN bound also counts as no bound.
    if (!(std::fabs(objbound) < ZTR_INFINITY)) return ZTR_INFINITY;
    const double diff = std::fabs(objval - objbound);
    // Tested before the division, so a zero value with a zero bound has gap 0 rather than an
    // infinite one.
    if (diff == 0.0) return 0.0;
    return objval == 0.0 ? ZTR_INFINITY : diff / std::fabs(objval);
}

bool within_gap(double objval, double objbound, double gap_abs, double gap_rel) {
    return std::fabs(objval - objbound) <= gap_abs || relative_gap(objval, objbound) <= gap_rel;
}

double linear_sum(const int *ind, const double *val, size_t n, const std::vector<double> &x, double &scale) {
    double sum = 0.0;
    for (size_t k = 0; k < n; k++) {
        const double term = val[k] * x[(size_t) ind[k]];
        sum += term;
        // Added to what `scale` already holds: the caller sets it to zero first, or carries it on
        // over several sums.
        scale += std::fabs(term);
    }
    return sum;
}

double row_terms(const EngineProblem &p, int i, const std::vector<double> &x, double &scale) {
    const size_t n = (size_t) (p.rbeg[i + 1] - p.rbeg[i]);
    return linear_sum(p.rind.data() + p.rbeg[i], p.rval.data() + p.rbeg[i], n, x, scale);
}

// Nine terms with magnitudes adding up to 1000 give 4e-16 * 10 * 1000 = 4e-12.
double sum_rounding(double scale, size_t n) { return 4e-16 * (double) (n + 1) * scale; }

double row_sum(const EngineProblem &p, int i, const std::vector<double> &x, double &rounding) {
    double scale = 0.0;
    const double sum = row_terms(p, i, x, scale);
    rounding = sum_rounding(scale, (size_t) (p.rbeg[i + 1] - p.rbeg[i]));
    return sum;
}

bool linear_throughout(const EngineProblem &p) {
    const NlParts &nl = *p.nl;
    return p.qval.empty() && nl.qsense.empty() && nl.trees.empty() && nl.obj.size() == 0 && nl.gencons.empty() &&
           nl.sos.empty() && nl.pwl.empty();
}

bool badly_scaled(const EngineProblem &p, double ratio) {
    double small = std::numeric_limits<double>::infinity(), large = 0.0;
    for (double v : p.rval)
        if (v != 0.0) {
            small = std::min(small, std::fabs(v));
            large = std::max(large, std::fabs(v));
        }
    // Sides can only raise `large`: a tiny side does not make a row badly scaled. Coefficients
    // 0.01 and 5 with a side of 1e6 give a ratio of 1e8.
    for (int i = 0; i < p.nrows; i++)
        for (double side : {p.rlo[i], p.rhi[i]})
            if (std::fabs(side) < kInfiniteBound) large = std::max(large, std::fabs(side));
    // `small` is still infinite when the rows have no nonzero coefficient, and the answer is then
    // false.
    return std::isfinite(small) && large >= ratio * small;
}

bool meets_linear_model(const EngineProblem &p, const std::vector<double> &x, double feas_tol, double int_tol) {
    if ((int) x.size() < p.ncols) return false;
    for (int j = 0; j < p.ncols; j++) {
        const char t = p.vtype[j];
        // Semi-continuous and semi-integer columns may be zero even when their bounds exclude it;
        // otherwise the bounds below apply, and 'N' must be integral too.
        if ((t == 'S' || t == 'N') && std::fabs(x[j]) <= feas_tol) continue;
        if (x[j] < p.lb[j] - feas_tol || x[j] > p.ub[j] + feas_tol) return false;
        if (t != 'C' && t != 'S' && std::fabs(x[j] - std::nearbyint(x[j])) > int_tol) return false;
    }
    for (int i = 0; i < p.nrows; i++) {
        double scale = 0.0;
        const double act = row_terms(p, i, x, scale);
        // The rounding allowance grows with the terms, not with their sum, which may cancel: three
        // terms with magnitudes totalling 1e9 add 4e-5 to `feas_tol`.
        const double slack = feas_tol + 1e-14 * (p.rbeg[i + 1] - p.rbeg[i] + 1) * scale;
        if ((p.rlo[i] > -kInfiniteBound && act < p.rlo[i] - slack) ||
            (p.rhi[i] < kInfiniteBound && act > p.rhi[i] + slack))
            return false;
    }
    return true;
}

bool beats_cutoff(double obj, double cutoff, int sense) {
    // Relative above magnitude 1 and absolute below it: a cutoff of 2000 allows 2e-6, one of 0
    // allows 1e-9.
    const double slack = 1e-9 * std::max(1.0, std::fabs(cutoff));
    return sense < 0 ? obj >= cutoff - slack : obj <= cutoff + slack;
}

void single_objective_value(const EngineProblem &p, EngineResult &r) {
    // Unweighted, unlike the costs of single_objective; `multi` must not be empty, and `r.x` needs
    // a value for each column.
    double v = p.multi[0].constant;
    for (int j = 0; j < p.ncols; j++) v += p.multi[0].coef[j] * r.x[j];
    r.objn_val = {v};
}

void single_objective(const EngineProblem &p, std::vector<double> &cost, double &offset) {
    cost = p.obj;
    offset = p.objcon;
    if (p.multi.size() == 1) {
        const EngineObjective &ob = p.multi[0];
        cost.assign(p.ncols, 0.0);
        // Columns beyond the end of `coef` keep cost 0.
        for (int j = 0; j < p.ncols && j < (int) ob.coef.size(); j++) cost[j] = ob.weight * ob.coef[j];
        offset = ob.weight * ob.constant;
    }
}

bool ends_at_limit(int status) {
    switch (status) {
        case ZTR_STATUS_ITERATION_LIMIT:
        case ZTR_STATUS_NODE_LIMIT:
        case ZTR_STATUS_TIME_LIMIT:
        case ZTR_STATUS_SOLUTION_LIMIT:
        case ZTR_STATUS_INTERRUPTED:
        case ZTR_STATUS_USER_OBJ_LIMIT:
        case ZTR_STATUS_WORK_LIMIT:
        case ZTR_STATUS_MEM_LIMIT: return true;
        default: return false;
    }
}

}  // namespace ztr
