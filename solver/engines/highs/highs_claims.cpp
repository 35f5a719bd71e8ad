// Checks of HiGHS's claims on the model's own data (see highs_claims.hpp).
#include "engines/highs/highs_claims.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Highs.h"
#include "engines/highs/engine_highs.hpp"
#include "engines/highs/highs_inf.hpp"

namespace ztr {

namespace {

// Tests an engine's answer against the unscaled model: a point, its duals, an infeasibility
// certificate or an unbounded ray. The point and dual checks stop at the first violation and put
// its text in `why`; the other checks give only a verdict. Engine tolerances are carried back
// through the column, row and objective factors, with an allowance for rounding in sums. A ray
// meant for a MIP goes through integral_ray first, which alters it, and then through ray_holds. No
// state is kept between calls.
bool finite(double v) { return std::fabs(v) < kInfiniteBound; }

// Builds a fragment that reads on from a subject the caller supplies. snprintf cuts an overlong
// text at the buffer's end.
std::string element_text(const char *what, int k, double by) {
    char text[120];
    std::snprintf(text, sizeof text, "%s %d by %.3g", what, k, by);
    return text;
}

}  // namespace

bool claimed_point_holds(const EngineProblem &p, const HighsScaling &s, const EngineOptions &o,
                         const std::vector<double> &x, std::string &why) {
    if ((int) x.size() < p.ncols) {
        why = "a point without a value for every column";
        return false;
    }
    const double ftol = kClaimSlack * o.feas_tol;
    for (int j = 0; j < p.ncols; j++) {
        const char t = p.vtype[(size_t) j];
        // A model value is the scaled one times s.c(j), so the tolerance grows with the factor: at
        // a factor of 4, four times the engine's slack is allowed.
        const double tol = ftol * s.c(j) + sum_rounding(std::fabs(x[(size_t) j]), 1);
        // Types S and N may sit at zero even when their bounds exclude it, so a value near zero
        // skips the bound test.
        if ((t == 'S' || t == 'N') && std::fabs(x[(size_t) j]) <= tol) continue;
        double lo = p.lb[(size_t) j], hi = p.ub[(size_t) j];
        if (t != 'C' && t != 'S') integer_bounds_inward(lo, hi);
        // An absent bound contributes 0, and a point strictly between two finite bounds gives a
        // negative `off`, which passes.
        const double off = std::max(finite(lo) ? lo - x[(size_t) j] : 0.0, finite(hi) ? x[(size_t) j] - hi : 0.0);
        if (off > tol) {
            why = element_text("breaks the bounds of column", j, off);
            return false;
        }
        const double frac = std::fabs(x[(size_t) j] - std::nearbyint(x[(size_t) j]));
        if (t != 'C' && t != 'S' && frac > kClaimSlack * o.int_feas_tol) {
            why = element_text("leaves integer column", j, frac);
            return false;
        }
    }
    for (int i = 0; i < p.nrows; i++) {
        double rounding = 0.0;
        const double act = row_sum(p, i, x, rounding);
        // Rows are multiplied by s.r(i) in the scaled problem, so the tolerance is divided by it
        // here, the reverse of the columns.
        const double tol = ftol / s.r(i) + rounding;
        const double off = std::max(finite(p.rlo[(size_t) i]) ? p.rlo[(size_t) i] - act : 0.0,
                                    finite(p.rhi[(size_t) i]) ? act - p.rhi[(size_t) i] : 0.0);
        if (off > tol) {
            why = element_text("breaks row", i, off);
            return false;
        }
    }
    return true;
}

bool claimed_duals_hold(const EngineProblem &p, const std::vector<double> &cost, const HighsScaling &s,
                        const EngineOptions &o, const EngineResult &r, std::string &why) {
    const std::vector<double> &x = r.x;
    // An answer lacking values for some column or row has nothing to test here and is not
    // rejected.
    if ((int) x.size() < p.ncols || (int) r.rc.size() < p.ncols || (int) r.pi.size() < p.nrows) return true;
    // The gradient, and the magnitudes its terms add up to (for rounding).
    std::vector<double> d((size_t) p.ncols, 0.0), mag((size_t) p.ncols, 0.0);
    for (int j = 0; j < p.ncols && j < (int) cost.size(); j++) {
        d[(size_t) j] = cost[(size_t) j];
        mag[(size_t) j] = std::fabs(cost[(size_t) j]);
    }
    // Each entry stands for the term q * x_a * x_b and adds to both partial derivatives. On the
    // diagonal both additions land on one column: q = 3 at x = 2 adds 6 twice, giving 12, the
    // slope of 3x^2 there.
    for (size_t t = 0; t < p.qval.size(); t++) {
        const int a = p.qrow[t], b = p.qcol[t];
        const double ga = p.qval[t] * x[(size_t) b], gb = p.qval[t] * x[(size_t) a];
        d[(size_t) a] += ga;
        d[(size_t) b] += gb;
        mag[(size_t) a] += std::fabs(ga);
        mag[(size_t) b] += std::fabs(gb);
    }
    // Subtracting A'pi leaves in `d` what the reduced costs should equal.
    for (int i = 0; i < p.nrows; i++)
        for (int k = p.rbeg[(size_t) i]; k < p.rbeg[(size_t) i + 1]; k++) {
            const double t = p.rval[(size_t) k] * r.pi[(size_t) i];
            d[(size_t) p.rind[(size_t) k]] -= t;
            mag[(size_t) p.rind[(size_t) k]] += std::fabs(t);
        }
    // The engine holds its reduced costs and duals to its tolerance at its
    // scale; the model's are those over the factors (see unscale_result).
    const double dtol = kClaimSlack * std::max(o.opt_tol, 1e-9) / s.obj, ftol = o.feas_tol;
    const double sense = p.sense < 0 ? -1.0 : 1.0;
    // The engine's point is exact to a relative hair only: the gradient it
    // gives is off by that much of its terms' magnitudes (seen at 4e-8 on
    // a QP whose optimum lies at 2.5e9).
    constexpr double kGradientHair = 1e-6;
    for (int j = 0; j < p.ncols; j++) {
        // Reduced costs scale inversely to their column, so the tolerance is divided by s.c(j).
        // The second term grows with the magnitudes summed, since large terms that cancel leave an
        // error far above the small result.
        const double tol = dtol / s.c(j) + kGradientHair * mag[(size_t) j];
        const double rc = r.rc[(size_t) j];
        if (std::fabs(d[(size_t) j] - rc) > tol) {
            why = element_text("has a reduced cost off the gradient less the duals at column", j, d[(size_t) j] - rc);
            return false;
        }
        const double v = x[(size_t) j], lo = p.lb[(size_t) j], hi = p.ub[(size_t) j], ptol = ftol * s.c(j);
        // Minimising, a column above its lower bound may not gain from
        // going down (rc <= 0 there), one below its upper bound not from
        // going up (rc >= 0).
        if ((!finite(lo) || v > lo + ptol) && sense * rc > tol) {
            why = element_text("has a reduced cost of the wrong sign at column", j, rc);
            return false;
        }
        if ((!finite(hi) || v < hi - ptol) && sense * rc < -tol) {
            why = element_text("has a reduced cost of the wrong sign at column", j, rc);
            return false;
        }
    }
    for (int i = 0; i < p.nrows; i++) {
        double rounding = 0.0;
        const double act = row_sum(p, i, x, rounding);
        // Duals scale with their row, so their tolerance is multiplied by s.r(i), while the
        // activity tolerance is divided by it.
        const double tol = dtol * s.r(i), ptol = ftol / s.r(i) + rounding;
        const double y = r.pi[(size_t) i], lo = p.rlo[(size_t) i], hi = p.rhi[(size_t) i];
        // The column rule again, for row sides. Minimising with sides 2 and 5 and activity 5, the
        // lower side is slack, so a clearly positive dual fails. On an equality row met within
        // `ptol` neither test applies and either sign passes.
        if (((!finite(lo) || act > lo + ptol) && sense * y > tol) ||
            ((!finite(hi) || act < hi - ptol) && sense * y < -tol)) {
            why = element_text("has a dual of the wrong sign at row", i, y);
            return false;
        }
    }
    return true;
}

// Poses the model as a pure feasibility LP with zero costs. `y` is taken by value because the
// certificate helpers may negate or overwrite it.
bool certificate_holds(const EngineProblem &p, std::vector<double> y) {
    HighsLp lp;
    lp.num_col_ = p.ncols;
    lp.num_row_ = p.nrows;
    lp.col_cost_.assign((size_t) p.ncols, 0.0);
    lp.col_lower_.resize((size_t) p.ncols);
    lp.col_upper_.resize((size_t) p.ncols);
    for (int j = 0; j < p.ncols; j++) {
        HighsVarType t;
        highs_column(p, j, true, lp.col_lower_[(size_t) j], lp.col_upper_[(size_t) j], t);
    }
    lp.row_lower_.resize((size_t) p.nrows);
    lp.row_upper_.resize((size_t) p.nrows);
    for (int i = 0; i < p.nrows; i++) highs_row(p, i, lp.row_lower_[(size_t) i], lp.row_upper_[(size_t) i]);
    HighsSparseMatrix &a = lp.a_matrix_;
    a.format_ = MatrixFormat::kRowwise;
    a.num_col_ = p.ncols;
    a.num_row_ = p.nrows;
    a.start_.assign(p.rbeg.begin(), p.rbeg.end());
    // A model without row starts still needs nrows + 1 of them, all zero, to describe empty rows.
    if (a.start_.empty()) a.start_.assign((size_t) p.nrows + 1, 0);
    a.index_.assign(p.rind.begin(), p.rind.end());
    a.value_.assign(p.rval.begin(), p.rval.end());
    a.ensureColwise();
    double proof = 0.0;
    if (highs_farkas_certificate(lp, y, proof)) return true;
    // Reached when neither sign of `y` proves anything. This looks only at crossed bounds or sides
    // and at empty rows that exclude zero, so the result can be true whatever `y` held: a column
    // with bounds 3 and 1 proves infeasibility by 2.
    return highs_crossed_certificate(lp, y, proof);
}

bool ray_holds(const EngineProblem &p, const std::vector<double> &cost, const std::vector<double> &d) {
    if ((int) d.size() < p.ncols) return false;
    double dmax = 0.0;
    for (int j = 0; j < p.ncols; j++) dmax = std::max(dmax, std::fabs(d[(size_t) j]));
    // A zero direction proves nothing, and an infinite one cannot be normalised.
    if (!(dmax > 0.0) || !std::isfinite(dmax)) return false;
    constexpr double kRayTol = 1e-9;
    for (int j = 0; j < p.ncols; j++) {
        const double v = d[(size_t) j] / dmax;
        // A finite bound blocks any lasting move towards it: with a lower bound of 0 and no upper
        // one, -0.5 fails and 0.5 passes.
        if ((finite(p.lb[(size_t) j]) && v < -kRayTol) || (finite(p.ub[(size_t) j]) && v > kRayTol)) return false;
    }
    // With the largest move set to 1, the tolerances below do not depend on the ray's length.
    std::vector<double> u((size_t) p.ncols);
    for (int j = 0; j < p.ncols; j++) u[(size_t) j] = d[(size_t) j] / dmax;
    for (int i = 0; i < p.nrows; i++) {
        double scale = 0.0;
        const double ad = row_terms(p, i, u, scale);
        const double tol = kRayTol * scale + sum_rounding(scale, (size_t) (p.rbeg[i + 1] - p.rbeg[i]));
        if ((finite(p.rlo[(size_t) i]) && ad < -tol) || (finite(p.rhi[(size_t) i]) && ad > tol)) return false;
    }
    double gain = 0.0, scale = 0.0;
    for (int j = 0; j < p.ncols && j < (int) cost.size(); j++) {
        gain += cost[(size_t) j] * u[(size_t) j];
        scale += std::fabs(cost[(size_t) j] * u[(size_t) j]);
    }
    // The improvement must exceed the noise strictly, so a ray that leaves the objective level
    // fails. Minimising costs (1, -2) along (1, 1) gives gain -1 and scale 3, which passes.
    return (p.sense < 0 ? gain : -gain) > kRayTol * scale + sum_rounding(scale, (size_t) p.ncols);
}

bool integral_ray(const EngineProblem &p, std::vector<double> &d) {
    if ((int) d.size() < p.ncols) return false;
    // The ray's integer moves are whole up to this share of themselves;
    // below kNoMove of its largest move, a column does not move. The
    // multiples tried: those of the least integer move up to this many.
    constexpr double kWholeTol = 1e-6, kNoMove = 1e-9;
    constexpr int kRayDenominators = 1000;
    double dmax = 0.0;
    for (int j = 0; j < p.ncols; j++) dmax = std::max(dmax, std::fabs(d[(size_t) j]));
    auto integer = [&](int j) { return p.vtype[(size_t) j] != 'C' && p.vtype[(size_t) j] != 'S'; };
    double least = 0.0;
    for (int j = 0; j < p.ncols; j++) {
        if (!integer(j)) continue;
        // Negligible integer moves become exact zeros, or they would set `least` and blow up every
        // multiple. This edit stays in `d` even when the function returns false.
        if (std::fabs(d[(size_t) j]) <= kNoMove * dmax) d[(size_t) j] = 0.0;
        else if (least == 0.0 || std::fabs(d[(size_t) j]) < least) least = std::fabs(d[(size_t) j]);
    }
    if (least == 0.0) return true;
    for (int k = 1; k <= kRayDenominators; k++) {
        // The smallest integer move becomes exactly k. For moves 0.4 and 0.6, k = 1 gives 1 and
        // 1.5, which fails; k = 2 gives 2 and 3, which is accepted.
        const double t = k / least;
        bool whole = true;
        for (int j = 0; j < p.ncols && whole; j++) {
            const double v = t * d[(size_t) j];
            // The allowance is absolute up to 1 and relative beyond: at 5000 a deviation of 0.005
            // still counts as whole.
            whole = !integer(j) || std::fabs(v - std::nearbyint(v)) <= kWholeTol * std::max(1.0, std::fabs(v));
        }
        if (!whole) continue;
        // Continuous moves take the same multiple to keep the direction, but only integer ones are
        // rounded, which can shift row activities slightly.
        for (int j = 0; j < p.ncols; j++) {
            d[(size_t) j] *= t;
            if (integer(j)) d[(size_t) j] = std::nearbyint(d[(size_t) j]);
        }
        return true;
    }
    return false;
}

}  // namespace ztr
