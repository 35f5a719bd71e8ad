// Results derived from the engine's state after an LP solve: the Farkas
// certificate of an infeasible LP, the ranges of the column bounds, and the
// singular vectors of the final basis matrix.
#include <algorithm>
#include <cmath>

#include "Highs.h"
#include "ztr_constants.h"
#include "engines/highs/engine_highs.hpp"
#include "engines/highs/highs_inf.hpp"
#include "engines/highs/highs_state.hpp"

namespace ztr {

namespace {

double norm2(const std::vector<double> &v) {
    double s = 0.0;
    for (double x : v) s += x * x;
    return std::sqrt(s);
}

// The proof value of `y` for the rows and bounds of `lp`, or NaN when `y`
// certifies nothing with this sign.
double farkas_value(const HighsLp &lp, const std::vector<double> &y) {
    const int nr = (int) lp.num_row_, nc = (int) lp.num_col_;
    double ymax = 0.0;
    for (int i = 0; i < nr; i++) ymax = std::max(ymax, std::fabs(y[i]));
    if (ymax == 0.0 || !std::isfinite(ymax)) return NAN;
    const double tiny = 1e-9 * ymax;
    // y'b, each row on the side its multiplier selects.
    double yb = 0.0;
    for (int i = 0; i < nr; i++) {
        if (std::fabs(y[i]) <= tiny) continue;
        double side = y[i] > 0 ? lp.row_lower_[i] : lp.row_upper_[i];
        if (!std::isfinite(side) || std::fabs(side) >= kHighsInf) return NAN;
        yb += y[i] * side;
    }
    // max of (A'y)'x over the column bounds.
    std::vector<double> z(nc, 0.0), zscale(nc, 0.0);
    HighsSparseMatrix a = lp.a_matrix_;
    a.ensureColwise();
    for (int j = 0; j < nc; j++)
        for (HighsInt k = a.start_[j]; k < a.start_[j + 1]; k++) {
            double t = a.value_[k] * y[a.index_[k]];
            z[j] += t;
            zscale[j] = std::max(zscale[j], std::fabs(t));
        }
    double zmax = 0.0;
    for (int j = 0; j < nc; j++) {
        // Cancellation leaves rounding noise, which an infinite bound must
        // not turn into an infinite bound of the combined row.
        if (std::fabs(z[j]) <= 1e-9 * std::max(zscale[j], ymax)) z[j] = 0.0;
        if (z[j] == 0.0) continue;
        double b = z[j] > 0 ? lp.col_upper_[j] : lp.col_lower_[j];
        if (!std::isfinite(b) || std::fabs(b) >= kHighsInf) return NAN;
        zmax += z[j] * b;
    }
    return yb - zmax;
}

}  // namespace

// Convention of the certificate (FarkasDual y, FarkasProof beta), for the
// rows a_i x (sense) b_i of the model:
//   y_i >= 0 on '>' rows, y_i <= 0 on '<' rows, any sign on '=' rows (a
//   range row uses its lower side where y_i > 0 and its upper side where
//   y_i < 0), so every x satisfying the rows has y'Ax >= y'b;
//   beta = y'b - max { y'Ax : lb <= x <= ub } > 0,
// so no x within the bounds satisfies the rows. The engine's ray is
// turned around when only its opposite meets this.
bool highs_farkas_certificate(const HighsLp &lp, std::vector<double> &y, double &proof) {
    if ((int) y.size() < lp.num_row_) return false;
    y.resize(lp.num_row_);
    double beta = farkas_value(lp, y);
    if (!(beta > 0.0)) {
        std::vector<double> neg(y);
        for (double &x : neg) x = -x;
        double b2 = farkas_value(lp, neg);
        if (!(b2 > 0.0)) return false;
        y.swap(neg);
        beta = b2;
    }
    for (double &x : y)
        if (x == 0.0) x = 0.0;  // no negative zeros
    proof = beta;
    return true;
}

// What proves an LP infeasible on its own, where the engine (which needs
// no basis for it) gives no ray: an empty row whose sides exclude zero,
// y = 1 on it when its lower side is above zero (-1 when its upper side is
// below), beta that side's distance from zero; and bounds that cross (a
// column's lower bound above its upper one, or a row's lower side above
// its upper one). In the convention above those are the certificate with
// y = 0 and unit multipliers on both of the crossed bounds (or both sides
// of the crossed row, which cancel in y): beta is the gap between them.
// The largest proof is taken.
bool highs_crossed_certificate(const HighsLp &lp, std::vector<double> &y, double &proof) {
    const int nr = (int) lp.num_row_;
    double best = 0.0;
    int row = -1;  // the empty row taken, or -1 for a crossing
    double sign = 0.0;
    auto take = [&](double lo, double hi) {
        if (std::fabs(lo) < kHighsInf && std::fabs(hi) < kHighsInf && lo - hi > best) {
            best = lo - hi;
            row = -1;
        }
    };
    for (int j = 0; j < (int) lp.num_col_; j++) take(lp.col_lower_[j], lp.col_upper_[j]);
    for (int i = 0; i < nr; i++) take(lp.row_lower_[i], lp.row_upper_[i]);
    std::vector<char> empty((size_t) nr, 1);
    const HighsSparseMatrix &a = lp.a_matrix_;
    for (size_t k = 0; k < a.value_.size() && k < a.index_.size(); k++) {
        if (a.value_[k] == 0.0) continue;
        if (a.format_ == MatrixFormat::kColwise) empty[(size_t) a.index_[k]] = 0;
    }
    if (a.format_ != MatrixFormat::kColwise)
        for (int i = 0; i < nr; i++)
            for (HighsInt k = a.start_[i]; k < a.start_[i + 1]; k++)
                if (a.value_[k] != 0.0) empty[(size_t) i] = 0;
    for (int i = 0; i < nr; i++) {
        if (!empty[(size_t) i]) continue;
        if (lp.row_lower_[i] < kHighsInf && lp.row_lower_[i] > best) {
            best = lp.row_lower_[i];
            row = i;
            sign = 1.0;
        }
        if (lp.row_upper_[i] > -kHighsInf && -lp.row_upper_[i] > best) {
            best = -lp.row_upper_[i];
            row = i;
            sign = -1.0;
        }
    }
    if (!(best > 0.0)) return false;
    y.assign((size_t) nr, 0.0);
    if (row >= 0) y[(size_t) row] = sign;
    proof = best;
    return true;
}

// A ray of an unbounded LP along one column: a column whose cost betters
// the objective as it moves one way, without a bound that way, every row
// it enters keeping the side that way open. The ray is that column's
// direction (+1 or -1), the others 0; the column with the largest cost
// is taken.
bool highs_column_ray(const HighsLp &lp, std::vector<double> &ray) {
    HighsSparseMatrix a = lp.a_matrix_;
    a.ensureColwise();
    const double sgn = lp.sense_ == ObjSense::kMaximize ? -1.0 : 1.0;
    int best = -1;
    double dir = 0.0, size = 0.0;
    for (int j = 0; j < (int) lp.num_col_; j++) {
        const double c = sgn * lp.col_cost_[j];  // as if minimising
        if (c == 0.0 || !(std::fabs(c) > size)) continue;
        const double s = c < 0 ? 1.0 : -1.0;
        if ((s > 0 ? lp.col_upper_[j] : -lp.col_lower_[j]) < kHighsInf) continue;
        bool open = true;
        for (HighsInt k = a.start_[j]; k < a.start_[j + 1] && open; k++) {
            const double v = s * a.value_[k];
            const HighsInt i = a.index_[k];
            if (v > 0) open = lp.row_upper_[i] >= kHighsInf;
            else if (v < 0) open = lp.row_lower_[i] <= -kHighsInf;
        }
        if (!open) continue;
        best = j;
        dir = s;
        size = std::fabs(c);
    }
    if (best < 0) return false;
    ray.assign((size_t) lp.num_col_, 0.0);
    ray[(size_t) best] = dir;
    return true;
}

// For a column nonbasic at a bound, that bound may move within the
// engine's range (dn, up) with the basis staying optimal, short of the
// other bound (beyond it the column has no value), and the other bound
// anywhere on its own side of the value. For a basic column (or one
// nonbasic between its bounds) neither bound is active: the lower bound
// may go from -inf up to the value, the upper bound from the value to inf.
// A fixed column sits at both bounds, whichever the engine names: the
// sign of its reduced cost tells the one that binds (the lower one where
// raising the column worsens the objective, the upper one where it
// betters it); the engine's range is that of the column's value.
void highs_bound_ranges(EngineResult &r, const HighsLp &lp, const HighsScaling &s, const std::vector<double> &dn,
                        const std::vector<double> &up) {
    const size_t n = std::min({dn.size(), up.size(), r.vbasis.size(), r.x.size()});
    r.sa_lb_lo.assign(n, 0.0);
    r.sa_lb_up.assign(n, 0.0);
    r.sa_ub_lo.assign(n, 0.0);
    r.sa_ub_up.assign(n, 0.0);
    const double sgn = lp.sense_ == ObjSense::kMaximize ? -1.0 : 1.0;
    for (size_t j = 0; j < n; j++) {
        const double x = r.x[j];
        const double lb =
            j < lp.col_lower_.size() ? column_value_back(s, (int) j, from_hinf(lp.col_lower_[j])) : -ZTR_INFINITY;
        const double ub =
            j < lp.col_upper_.size() ? column_value_back(s, (int) j, from_hinf(lp.col_upper_[j])) : ZTR_INFINITY;
        int status = r.vbasis[j];
        if (lb == ub && (status == ZTR_NONBASIC_LOWER || status == ZTR_NONBASIC_UPPER) && j < r.rc.size()) {
            const double d = sgn * r.rc[j];  // as if minimising
            if (d > 0.0) status = ZTR_NONBASIC_LOWER;
            else if (d < 0.0) status = ZTR_NONBASIC_UPPER;
        }
        double lblo = -ZTR_INFINITY, lbup = x, ublo = x, ubup = ZTR_INFINITY;
        if (status == ZTR_NONBASIC_LOWER) {
            lblo = dn[j];
            lbup = std::min(up[j], ub);
        } else if (status == ZTR_NONBASIC_UPPER) {
            ublo = std::max(dn[j], lb);
            ubup = up[j];
        }
        auto clip = [](double v) { return v >= 1e100 ? ZTR_INFINITY : v <= -1e100 ? -ZTR_INFINITY : v; };
        r.sa_lb_lo[j] = clip(lblo);
        r.sa_lb_up[j] = clip(lbup);
        r.sa_ub_lo[j] = clip(ublo);
        r.sa_ub_up[j] = clip(ubup);
    }
}

// The ranges of an LP whose rows are empty (or that has none), which the
// engine solves without a basis matrix to range with: each column sits at
// the bound its cost picks (or, without a cost, anywhere in its bounds) on
// its own. A nonbasic column's cost may go to zero from its side (its
// bound then stays optimal), and any way for a fixed one; a basic one's
// stays 0. Its active bound may move anywhere short of the other one. An
// empty row is basic at activity 0.
void rowless_ranges(EngineResult &r, const HighsLp &lp, const HighsScaling &s) {
    const size_t n = std::min({(size_t) lp.num_col_, r.vbasis.size(), r.x.size()});
    const double sgn = lp.sense_ == ObjSense::kMaximize ? -1.0 : 1.0;
    r.sa_obj_lo.assign(n, 0.0);
    r.sa_obj_up.assign(n, 0.0);
    r.sa_rhs_lo.assign((size_t) lp.num_row_, 0.0);
    r.sa_rhs_up.assign((size_t) lp.num_row_, 0.0);
    for (size_t j = 0; j < n; j++) {
        const bool fixed = lp.col_lower_[j] == lp.col_upper_[j];
        const int status = r.vbasis[j];
        double lo = 0.0, hi = 0.0;
        if (fixed && status != ZTR_BASIC) {
            lo = -ZTR_INFINITY;
            hi = ZTR_INFINITY;
        } else if (status == ZTR_NONBASIC_LOWER) {
            // At its lower bound: optimal while the cost (minimising) is >= 0.
            (sgn > 0 ? hi : lo) = sgn * ZTR_INFINITY;
        } else if (status == ZTR_NONBASIC_UPPER) {
            (sgn > 0 ? lo : hi) = -sgn * ZTR_INFINITY;
        }
        r.sa_obj_lo[j] = lo;
        r.sa_obj_up[j] = hi;
    }
    highs_bound_ranges(r, lp, s, std::vector<double>(n, -ZTR_INFINITY), std::vector<double>(n, ZTR_INFINITY));
}

namespace {

// Solves with the basis matrix B of the model whose scaled form (rows by
// R, columns by C, powers of two) the engine object holds. The engine's
// matrix is [R A C | I] = R [A | I] D with D = diag(C, R^-1) (a row's
// logical column stays e_i while its row is scaled), so its basis matrix
// is B' = R B D_B, D_B the factors of the basic variables by basis
// position, and
//   B^-1 b = D_B B'^-1 (R b),    B^-T v = R B'^-T (D_B v)
// exactly; with the identity scaling both are the engine's own solves.
class BasisSolves {
public:
    // `basic`: the engine's basic variables by position (j >= 0 a column,
    // -1 - i the logical of row i).
    BasisSolves(Highs &hs, const HighsScaling &s, const std::vector<HighsInt> &basic) : hs_(hs), s_(s) {
        if (s.identity()) return;
        d_.resize(basic.size());
        for (size_t q = 0; q < basic.size(); q++)
            d_[q] = basic[q] >= 0 ? s.c((int) basic[q]) : 1.0 / s.r((int) (-basic[q] - 1));
        t_.resize(basic.size());
    }
    // z = B^-1 b (by basis position, from `b` by row).
    bool solve(const std::vector<double> &b, std::vector<double> &z) {
        if (d_.empty()) return hs_.getBasisSolve(b.data(), z.data()) == HighsStatus::kOk;
        for (size_t i = 0; i < b.size(); i++) t_[i] = b[i] * s_.r((int) i);
        if (hs_.getBasisSolve(t_.data(), z.data()) != HighsStatus::kOk) return false;
        for (size_t q = 0; q < z.size(); q++) z[q] *= d_[q];
        return true;
    }
    // w = B^-T v (by row, from `v` by basis position).
    bool transpose_solve(const std::vector<double> &v, std::vector<double> &w) {
        if (d_.empty()) return hs_.getBasisTransposeSolve(v.data(), w.data()) == HighsStatus::kOk;
        for (size_t q = 0; q < v.size(); q++) t_[q] = v[q] * d_[q];
        if (hs_.getBasisTransposeSolve(t_.data(), w.data()) != HighsStatus::kOk) return false;
        for (size_t i = 0; i < w.size(); i++) w[i] *= s_.r((int) i);
        return true;
    }

private:
    Highs &hs_;
    const HighsScaling &s_;
    std::vector<double> d_, t_;  // D_B by position (empty: identity); scratch
};

}  // namespace

// Inverse power iteration on B^{-1} B^{-T} = V S^{-2} V' (B = U S V'): its
// dominant eigenvector is the right singular vector v of the smallest
// singular value s. The left one is u = B v / s = B^{-T} v * s, taken from
// the solve with B^{-T}, which is accurate even when B is nearly singular
// (forming B v would cancel). v's largest entry is made positive; u
// follows, so that B v = s u holds with s > 0. B is the model's basis
// matrix, also where the engine holds the model scaled (BasisSolves).
int highs_singular_vectors(EngineResult &r, int nrows, double *left, double *right, std::string &err) {
    if (!r.has_basis || (int) r.bhead.size() != nrows || !r.lp_state || !r.lp_state->highs.hasInvert() ||
        r.lp_state->highs.getLp().num_row_ != nrows) {
        err = "No basis available; solve the model as an LP first";
        return ZTR_ERROR_DATA_NOT_AVAILABLE;
    }
    if (nrows == 0) return 0;
    Highs &hs = r.lp_state->highs;
    const int m = nrows;
    std::vector<HighsInt> bv(m);
    if (hs.getBasicVariables(bv.data()) != HighsStatus::kOk) {
        err = "The engine could not report the basic variables";
        return ZTR_ERROR_DATA_NOT_AVAILABLE;
    }
    BasisSolves bs(hs, r.lp_state->scale, bv);
    std::vector<double> v(m), w(m), z(m);
    // A fixed start with no symmetry that would hide a singular direction.
    for (int i = 0; i < m; i++) v[i] = 1.0 + 0.5 * std::sin(1.0 + i);
    double nv = norm2(v);
    for (double &x : v) x /= nv;
    const int kMaxIter = 1000;
    for (int it = 0; it < kMaxIter; it++) {
        if (!bs.transpose_solve(v, w) || !bs.solve(w, z)) {
            err = "The engine could not solve with the basis matrix";
            return ZTR_ERROR_DATA_NOT_AVAILABLE;
        }
        double nz = norm2(z);
        if (!std::isfinite(nz) || nz == 0.0) {
            err = "The basis matrix is numerically singular";
            return ZTR_ERROR_DATA_NOT_AVAILABLE;
        }
        double dot = 0.0;
        for (int i = 0; i < m; i++) dot += z[i] * v[i];
        const double sg = dot < 0 ? -1.0 : 1.0;
        double change = 0.0;
        for (int i = 0; i < m; i++) {
            double x = sg * z[i] / nz;
            change = std::max(change, std::fabs(x - v[i]));
            v[i] = x;
        }
        if (change <= 1e-14) break;
    }
    int big = 0;
    for (int i = 1; i < m; i++)
        if (std::fabs(v[i]) > std::fabs(v[big])) big = i;
    if (v[big] < 0)
        for (double &x : v) x = -x;
    if (!bs.transpose_solve(v, w)) {
        err = "The engine could not solve with the basis matrix";
        return ZTR_ERROR_DATA_NOT_AVAILABLE;
    }
    double nw = norm2(w);
    if (!std::isfinite(nw) || nw == 0.0) {
        err = "The basis matrix is numerically singular";
        return ZTR_ERROR_DATA_NOT_AVAILABLE;
    }
    // `v` runs over the engine's basis positions; `right` follows the head,
    // which lists the same basic variables in ascending order.
    const int n = (int) r.vbasis.size();
    auto var = [&](int q) { return bv[q] >= 0 ? (int) bv[q] : n + (int) (-bv[q] - 1); };
    std::vector<int> order(m);
    for (int q = 0; q < m; q++) order[q] = q;
    std::sort(order.begin(), order.end(), [&](int a, int b) { return var(a) < var(b); });
    for (int k = 0; k < m; k++)
        if (var(order[k]) != r.bhead[k]) {
            err = "No basis available; solve the model as an LP first";
            return ZTR_ERROR_DATA_NOT_AVAILABLE;
        }
    for (int i = 0; i < m; i++) {
        left[i] = w[i] / nw;
        right[i] = v[order[i]];
    }
    return 0;
}

}  // namespace ztr
