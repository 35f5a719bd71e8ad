// Tests of points of the nonlinear engine's problems against their linear
// and quadratic rows, and of the rays along which such a point runs away
// (see scip_rays.hpp). Pure computation on EngineProblem.
#include "engines/scip/run/scip_rays.hpp"

#include <algorithm>
#include <cmath>

#include "engines/scip/run/scip_api.hpp"

namespace ztr::scip {

// Whether the model's bounds and linear and quadratic rows hold at the
// point `y` (within `tol`, relative to the sides, and the rounding of the
// sums).
bool holds_at(const EngineProblem &p, const std::vector<double> &y, double tol) {
    auto within = [&](double act, double rounding, double lo, double hi) {
        const double slack = tol * std::max(1.0, std::max(std::fabs(lo) < kInfiniteBound ? std::fabs(lo) : 0.0,
                                                          std::fabs(hi) < kInfiniteBound ? std::fabs(hi) : 0.0)) +
                             rounding;
        return !(lo > -kInfiniteBound && act < lo - slack) && !(hi < kInfiniteBound && act > hi + slack);
    };
    for (int j = 0; j < p.ncols; j++)
        if (y[j] < p.lb[j] - tol * std::max(1.0, std::fabs(p.lb[j])) ||
            y[j] > p.ub[j] + tol * std::max(1.0, std::fabs(p.ub[j])))
            return false;
    for (int i = 0; i < p.nrows; i++) {
        double rounding = 0.0;
        const double act = row_sum(p, i, y, rounding);
        if (!within(act, rounding, p.rlo[i], p.rhi[i])) return false;
    }
    const NlParts &nl = *p.nl;
    for (size_t i = 0; i < nl.qsense.size(); i++) {
        const SparseVec &lin = nl.qlin[i];
        const QTerms &q = nl.qquad[i];
        double scale = 0.0;
        double act = linear_sum(lin.ind.data(), lin.val.data(), lin.size(), y, scale);
        for (size_t k = 0; k < q.size(); k++) {
            const double term = q.val[k] * y[q.row[k]] * y[q.col[k]];
            act += term;
            scale += std::fabs(term);
        }
        const double lo = nl.qsense[i] == '<' ? -kInf : nl.qrhs[i], hi = nl.qsense[i] == '>' ? kInf : nl.qrhs[i];
        if (!within(act, sum_rounding(scale, lin.size() + q.size()), lo, hi)) return false;
    }
    return true;
}

namespace {

// Points beyond which an optimum of linear and quadratic rows is tested
// along its own ray (see runs_along_its_ray): SCIP has called unbounded
// cones optimal at 4.5e7.
constexpr double kRayPointAbove = 1e6;

// The least-norm point b that meets, with x's own values, the bounds the
// point `x` sits at (within `tol`) and the linear rows that hold x at a
// side or whose activity at x is negligible beside its terms (x lies
// along the row's level set): every such bound and row holds along x - b
// exactly, where x's own multiples break a row held at a nonzero value.
// Empty when there are too many of them to look at.
std::vector<double> anchor_of(const EngineProblem &p, const std::vector<double> &x, double tol) {
    constexpr double kMaxWork = 1e7;  // products of the projections, in all (a test during the search)
    std::vector<std::vector<double>> basis;  // orthonormal rows so far
    std::vector<double> along;  // b's component along each
    std::vector<double> b((size_t) p.ncols, 0.0);
    double work = 0.0;
    auto add = [&](std::vector<double> a, double value) {
        work += 2.0 * (double) (basis.size() + 1) * (double) p.ncols;
        if (work > kMaxWork) return false;
        double norm0 = 0.0;
        for (double v : a) norm0 += v * v;
        norm0 = std::sqrt(norm0);
        for (size_t k = 0; k < basis.size(); k++) {
            double c = 0.0;
            for (int j = 0; j < p.ncols; j++) c += basis[k][j] * a[j];
            for (int j = 0; j < p.ncols; j++) a[j] -= c * basis[k][j];
            value -= c * along[k];
        }
        double norm = 0.0;
        for (double v : a) norm += v * v;
        norm = std::sqrt(norm);
        if (norm <= 1e-10 * norm0) return true;  // met by the earlier ones, up to rounding
        for (double &v : a) v /= norm;
        basis.push_back(std::move(a));
        along.push_back(value / norm);
        return true;
    };
    auto at = [&](double act, double end) {
        return std::fabs(end) < kInfiniteBound && std::fabs(act - end) <= tol * std::max(1.0, std::fabs(end));
    };
    for (int j = 0; j < p.ncols; j++)
        if (at(x[j], p.lb[j]) || at(x[j], p.ub[j])) {
            std::vector<double> e((size_t) p.ncols, 0.0);
            e[j] = 1.0;
            if (!add(std::move(e), x[j])) return {};
        }
    for (int i = 0; i < p.nrows; i++) {
        double scale = 0.0;
        const double act = row_terms(p, i, x, scale);
        if (!at(act, p.rlo[i]) && !at(act, p.rhi[i]) && !(std::fabs(act) <= 1e-6 * scale)) continue;
        std::vector<double> a((size_t) p.ncols, 0.0);
        for (int k = p.rbeg[i]; k < p.rbeg[i + 1]; k++) a[p.rind[k]] += p.rval[k];
        if (!add(std::move(a), act)) return {};
    }
    for (size_t k = 0; k < basis.size(); k++)
        for (int j = 0; j < p.ncols; j++) b[j] += along[k] * basis[k][j];
    return b;
}

// Relative size below which a product along a direction counts as none.
constexpr double kFlat = 1e-9;

// The curvature d'Qd of the quadratic terms val[k] * x[row[k]] * x[col[k]]
// along `d`, and their slope at `x` along `d`, added to `curve` and
// `slope`; the sizes of the terms go to `curve_scale` and `slope_scale`.
void quadratic_along(const std::vector<int> &row, const std::vector<int> &col, const std::vector<double> &val,
                     const std::vector<double> &x, const std::vector<double> &d, double &curve, double &curve_scale,
                     double &slope, double &slope_scale) {
    for (size_t k = 0; k < val.size(); k++) {
        const int r = row[k], c = col[k];
        const double t = val[k] * d[r] * d[c], g = val[k] * (x[r] * d[c] + x[c] * d[r]);
        curve += t;
        curve_scale += std::fabs(t);
        slope += g;
        slope_scale += std::fabs(g);
    }
}

// Whether a value that moves by `change` per step along a direction, with
// terms of size `scale`, grows (or falls, `up` false) beyond rounding.
bool moves(double change, double scale, bool up) { return up ? change > kFlat * scale : change < -kFlat * scale; }

// Whether the points x + m d for m in 1, 10, 100 and 1000 (1, 10, 100 and
// 1000 times beyond x) keep the rows and bounds and better the objective
// at each step, along a direction d that leads on without end (see
// leads_on_without_end). d must keep integer columns integral.
bool improves_along(const EngineProblem &p, const std::vector<double> &cost, double offset,
                    const std::vector<double> &x, const std::vector<double> &d, double tol) {
    for (int j = 0; j < p.ncols; j++)
        if (p.vtype[j] != 'C' && std::fabs(d[j] - std::nearbyint(d[j])) > 1e-9 * std::max(1.0, std::fabs(d[j])))
            return false;
    if (!leads_on_without_end(p, x, d)) return false;
    auto value = [&](const std::vector<double> &y) {
        double v = offset;
        for (int j = 0; j < p.ncols; j++) v += cost[j] * y[j];
        for (size_t k = 0; k < p.qval.size(); k++) v += p.qval[k] * y[p.qrow[k]] * y[p.qcol[k]];
        return v;
    };
    double last = value(x);
    std::vector<double> y((size_t) p.ncols);
    for (double mult : {1.0, 10.0, 100.0, 1000.0}) {
        for (int j = 0; j < p.ncols; j++) y[j] = x[j] + mult * d[j];
        const double v = value(y);
        if (!holds_at(p, y, tol) || !(p.sense * (v - last) < 0.0) || !std::isfinite(v)) return false;
        last = v;
    }
    return true;
}

}  // namespace

bool rows_alone(const EngineProblem &p) {
    const NlParts &nl = *p.nl;
    return nl.obj.size() == 0 && nl.trees.empty() && nl.gencons.empty() && nl.sos.empty() && nl.pwl.empty();
}

bool keeps_bounds_and_rows(const EngineProblem &p, const std::vector<double> &d) {
    if ((int) d.size() < p.ncols) return false;
    double big = 0.0;
    for (int j = 0; j < p.ncols; j++) big = std::max(big, std::fabs(d[j]));
    for (int j = 0; j < p.ncols; j++)
        if ((d[j] > kFlat * big && p.ub[j] < kInfiniteBound) || (d[j] < -kFlat * big && p.lb[j] > -kInfiniteBound))
            return false;
    for (int i = 0; i < p.nrows; i++) {
        double scale = 0.0;
        const double change = row_terms(p, i, d, scale);
        if ((p.rhi[i] < kInfiniteBound && moves(change, scale, true)) ||
            (p.rlo[i] > -kInfiniteBound && moves(change, scale, false)))
            return false;
    }
    return true;
}

bool leads_on_without_end(const EngineProblem &p, const std::vector<double> &x, const std::vector<double> &d) {
    if (!keeps_bounds_and_rows(p, d)) return false;
    const NlParts &nl = *p.nl;
    for (size_t i = 0; i < nl.qsense.size(); i++) {
        double curve = 0.0, curve_scale = 0.0, slope_scale = 0.0;
        const SparseVec &lin = nl.qlin[i];
        double slope = linear_sum(lin.ind.data(), lin.val.data(), lin.size(), d, slope_scale);
        const QTerms &q = nl.qquad[i];
        quadratic_along(q.row, q.col, q.val, x, d, curve, curve_scale, slope, slope_scale);
        for (bool up : {true, false}) {
            if (nl.qsense[i] == (up ? '>' : '<')) continue;  // the row's side lies the other way
            if (moves(curve, curve_scale, up)) return false;
            if (!moves(curve, curve_scale, !up) && moves(slope, slope_scale, up)) return false;
        }
    }
    double curve = 0.0, curve_scale = 0.0, slope = 0.0, slope_scale = 0.0;
    quadratic_along(p.qrow, p.qcol, p.qval, x, d, curve, curve_scale, slope, slope_scale);
    return !moves(curve, curve_scale, p.sense > 0);
}

// An optimum the engine claims at a point x beyond kRayPointAbove on a
// model of linear and quadratic rows (no functions, general constraints,
// SOS sets or piecewise-linear terms) is tested along two rays: x's own
// direction from x (the multiples 2x, 11x, 101x and 1001x), and x's
// direction from its anchor b (see anchor_of), which keeps the linear rows
// x meets at a nonzero side. Where the points along either keep the rows
// and bounds and better the objective at each step, the model is unbounded
// along it. SCIP called x = t = 1e10 optimal for max x over x^2 - t^2 <= 3,
// and x = 6.6e10 for max x over x^2 + y^2 + z^2 - t^2 <= 3, -2z - t >= -2.
bool runs_along_its_ray(const EngineProblem &p, const std::vector<double> &cost, double offset,
                        const std::vector<double> &x, double tol) {
    if (!rows_alone(p) || (int) x.size() < p.ncols) return false;
    double far = 0.0;
    for (int j = 0; j < p.ncols; j++) far = std::max(far, std::fabs(x[j]));
    if (!(far > kRayPointAbove)) return false;
    if (improves_along(p, cost, offset, x, x, tol)) return true;
    const std::vector<double> b = anchor_of(p, x, tol);
    if (b.empty()) return false;
    // A point held by its rows and bounds is its own anchor: what is left
    // of x - b is rounding, no direction.
    std::vector<double> d((size_t) p.ncols);
    double length = 0.0;
    for (int j = 0; j < p.ncols; j++) {
        d[j] = x[j] - b[j];
        length = std::max(length, std::fabs(d[j]));
    }
    return length >= 1e-3 * far && improves_along(p, cost, offset, x, d, tol);
}

}  // namespace ztr::scip
