// Exact linear formulations of what the engine has no direct form for:
// SOS constraints (binary indicators over finite bounds) and piecewise-linear
// objectives (an epigraph when convex in the direction of optimisation,
// else a lambda formulation with segment binaries over finite bounds).
// New columns are appended after the model's columns, new rows after its
// rows.
#include "reform/reform.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "ztr_constants.h"

namespace ztr {
namespace {

constexpr double INF = 1e100;

}  // namespace

int add_col(EngineProblem &p, double lb, double ub, char type, double obj) {
    p.lb.push_back(lb);
    p.ub.push_back(ub);
    p.vtype.push_back(type);
    // A multi-objective problem keeps its objectives apart (p.obj unused).
    if (p.obj.size() == (size_t) p.ncols) p.obj.push_back(obj);
    if (!p.start.empty()) p.start.push_back(ZTR_UNDEFINED);
    return p.ncols++;
}

EngineProblem formulation_base(const EngineProblem &p) {
    EngineProblem f;
    f.ncols = p.ncols;
    f.sense = p.sense;
    f.lb = p.lb;
    f.ub = p.ub;
    f.vtype = p.vtype;
    f.obj = p.obj;
    f.start = p.start;
    f.rbeg.assign(1, 0);
    return f;
}

void append_formulation(EngineProblem &p, const EngineProblem &f) {
    auto tail = [](std::vector<double> &to, const std::vector<double> &from) {
        if (from.size() > to.size()) to.insert(to.end(), from.begin() + (std::ptrdiff_t) to.size(), from.end());
    };
    tail(p.lb, f.lb);
    tail(p.ub, f.ub);
    tail(p.obj, f.obj);
    tail(p.start, f.start);
    p.vtype.insert(p.vtype.end(), f.vtype.begin() + p.ncols, f.vtype.end());
    p.ncols = f.ncols;
    const int base = (int) p.rind.size();
    p.rind.insert(p.rind.end(), f.rind.begin(), f.rind.end());
    p.rval.insert(p.rval.end(), f.rval.begin(), f.rval.end());
    for (int i = 1; i <= f.nrows; i++) p.rbeg.push_back(base + f.rbeg[(size_t) i]);
    p.rlo.insert(p.rlo.end(), f.rlo.begin(), f.rlo.end());
    p.rhi.insert(p.rhi.end(), f.rhi.begin(), f.rhi.end());
    p.nrows += f.nrows;
}

// Bounds of column j over which it may be nonzero (semi-continuous columns
// may also be zero).
void hull(const EngineProblem &p, int j, double &lo, double &hi) {
    lo = p.lb[j] <= -kInfiniteBound ? -INF : p.lb[j];
    hi = p.ub[j] >= kInfiniteBound ? INF : p.ub[j];
    if (p.vtype[j] == 'B') {
        lo = std::max(lo, 0.0);
        hi = std::min(hi, 1.0);
    }
    if (p.vtype[j] == 'S' || p.vtype[j] == 'N') {
        lo = std::min(lo, 0.0);
        hi = std::max(hi, 0.0);
    }
}

int check_formulation_range(const EngineProblem &f, int base, std::string &err) {
    // A finite value the linear engine would read as infinite.
    auto beyond = [](double v) { return std::fabs(v) >= kInfiniteBound && std::fabs(v) < INF; };
    double worst = 0.0;
    for (double v : f.rval)
        if (std::fabs(v) >= kMaxFormulationValue) worst = std::max(worst, std::fabs(v));
    for (int i = 0; i < f.nrows; i++)
        if (beyond(f.rlo[(size_t) i]) || beyond(f.rhi[(size_t) i]))
            worst = std::max({worst, std::fabs(f.rlo[(size_t) i]), std::fabs(f.rhi[(size_t) i])});
    for (int j = base; j < f.ncols; j++)
        if (beyond(f.lb[(size_t) j]) || beyond(f.ub[(size_t) j]))
            worst = std::max({worst, std::fabs(f.lb[(size_t) j]), std::fabs(f.ub[(size_t) j])});
    if (worst == 0.0) return 0;
    char buf[240];
    std::snprintf(buf, sizeof buf,
                  "The linear form of a general or SOS constraint needs a value of magnitude %.3g, beyond the "
                  "linear engine's range (coefficients below %.0e): it needs a nonlinear engine",
                  worst, kMaxFormulationValue);
    err = buf;
    return ZTR_ERROR_NOT_SUPPORTED;
}

namespace {

// z = 0 forces x_j = 0; z = 1 leaves x_j in [lo, hi]:
// x_j - hi * (sum of zs) <= 0 and x_j - lo * (sum of zs) >= 0.
void link(EngineProblem &p, int j, const std::vector<int> &zs, double lo, double hi) {
    std::vector<int> ind{j};
    std::vector<double> up{1.0}, dn{1.0};
    for (int z : zs) {
        ind.push_back(z);
        up.push_back(-hi);
        dn.push_back(-lo);
    }
    append_row(p, ind, up, -INF, 0.0);
    append_row(p, ind, dn, 0.0, INF);
}

double pwl_value(const std::vector<double> &x, const std::vector<double> &y, double at) {
    size_t k = x.size();
    if (k == 1) return y[0];
    if (at <= x[0]) return y[0] + (y[1] - y[0]) / (x[1] - x[0]) * (at - x[0]);
    if (at >= x[k - 1]) return y[k - 1] + (y[k - 1] - y[k - 2]) / (x[k - 1] - x[k - 2]) * (at - x[k - 1]);
    size_t i = std::upper_bound(x.begin(), x.end(), at) - x.begin();  // x[i-1] <= at < x[i]
    return y[i - 1] + (y[i] - y[i - 1]) / (x[i] - x[i - 1]) * (at - x[i - 1]);
}

}  // namespace

int reformulate_sos(EngineProblem &p, const std::vector<SosSet> &sets, std::string &err) {
    for (const SosSet &s : sets) {
        std::vector<size_t> order(s.vars.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return s.weights[a] < s.weights[b]; });
        int n = (int) s.vars.size();
        if ((s.type == 1 && n <= 1) || (s.type == 2 && n <= 2)) continue;
        std::vector<double> lo(n), hi(n);
        for (int k = 0; k < n; k++) {
            int j = s.vars[order[k]];
            hull(p, j, lo[k], hi[k]);
            if (lo[k] <= -INF || hi[k] >= INF) {
                err = "SOS constraints need finite bounds on their variables";
                return ZTR_ERROR_NOT_SUPPORTED;
            }
        }
        std::vector<int> z;
        int nz = s.type == 1 ? n : n - 1;
        for (int k = 0; k < nz; k++) z.push_back(add_col(p, 0.0, 1.0, 'B', 0.0));
        append_row(p, z, std::vector<double>(z.size(), 1.0), -INF, 1.0);
        for (int k = 0; k < n; k++) {
            int j = s.vars[order[k]];
            std::vector<int> zs;
            if (s.type == 1) zs.push_back(z[k]);
            else {
                if (k > 0) zs.push_back(z[k - 1]);
                if (k < n - 1) zs.push_back(z[k]);
            }
            link(p, j, zs, lo[k], hi[k]);
        }
    }
    return 0;
}

namespace {

// The points of a term with repeated points merged: 0, or
// ZTR_ERROR_NOT_SUPPORTED at a jump, which neither engine states in an
// objective.
int pwl_points(const PwlTerm &t, std::vector<double> &x, std::vector<double> &y, std::string &err) {
    x.clear();
    y.clear();
    for (size_t k = 0; k < t.x.size(); k++) {
        if (!x.empty() && t.x[k] == x.back()) {
            if (t.y[k] != y.back()) {
                err = "Piecewise-linear objectives with jumps are not supported";
                return ZTR_ERROR_NOT_SUPPORTED;
            }
            continue;
        }
        x.push_back(t.x[k]);
        y.push_back(t.y[k]);
    }
    return 0;
}

std::vector<double> pwl_slopes(const std::vector<double> &x, const std::vector<double> &y) {
    std::vector<double> slope;
    for (size_t k = 0; k + 1 < x.size(); k++) slope.push_back((y[k + 1] - y[k]) / (x[k + 1] - x[k]));
    return slope;
}

// Convex in the direction of optimisation (sgn 1 minimising, -1 maximising).
bool pwl_convex(const std::vector<double> &slope, double sgn) {
    for (size_t k = 0; k + 1 < slope.size(); k++)
        if (sgn * slope[k + 1] < sgn * slope[k] - 1e-12 * std::max(1.0, std::fabs(slope[k]))) return false;
    return true;
}

// Why a non-convex term over column j has no lambda formulation here
// (empty: it has one).
std::string pwl_lambda_refusal(const EngineProblem &p, int j) {
    double lo, hi;
    hull(p, j, lo, hi);
    lo = std::max(lo, p.lb[j]);
    hi = std::min(hi, p.ub[j]);
    if (lo <= -INF || hi >= INF) return "Nonconvex piecewise-linear objectives need finite bounds on their variable";
    if (p.vtype[j] == 'S' || p.vtype[j] == 'N')
        return "Nonconvex piecewise-linear objectives on semi-continuous variables are not supported";
    return "";
}

}  // namespace

int check_pwl(const EngineProblem &p, const std::vector<PwlTerm> &terms, std::string &err, bool &nl_states) {
    const double sgn = p.sense < 0 ? -1.0 : 1.0;
    std::string first;
    std::vector<double> x, y;
    for (const PwlTerm &t : terms) {
        if (pwl_points(t, x, y, err)) {
            nl_states = false;
            return ZTR_ERROR_NOT_SUPPORTED;
        }
        if (x.size() < 2 || !first.empty() || pwl_convex(pwl_slopes(x, y), sgn)) continue;
        first = pwl_lambda_refusal(p, t.var);
    }
    if (first.empty()) return 0;
    err = first;
    nl_states = true;
    return ZTR_ERROR_NOT_SUPPORTED;
}

int reformulate_pwl(EngineProblem &p, const std::vector<PwlTerm> &terms, std::string &err) {
    const double sgn = p.sense < 0 ? -1.0 : 1.0;
    for (const PwlTerm &t : terms) {
        std::vector<double> x, y;
        if (int rc = pwl_points(t, x, y, err)) return rc;
        if (x.empty()) continue;
        const int j = t.var;
        if (x.size() == 1) {  // constant
            p.objcon += y[0];
            continue;
        }
        const std::vector<double> slope = pwl_slopes(x, y);
        if (pwl_convex(slope, sgn)) {
            // t >= each segment's line (min), t <= (max); the first and last
            // lines also cover the extension beyond the points.
            int tc = add_col(p, -INF, INF, 'C', 1.0);
            for (size_t k = 0; k < slope.size(); k++) {
                // t - s*x  (>=|<=)  y_k - s*x_k
                double rhs = y[k] - slope[k] * x[k];
                if (sgn > 0) append_row(p, {tc, j}, {1.0, -slope[k]}, rhs, INF);
                else append_row(p, {tc, j}, {1.0, -slope[k]}, -INF, rhs);
            }
            continue;
        }
        err = pwl_lambda_refusal(p, j);
        if (!err.empty()) return ZTR_ERROR_NOT_SUPPORTED;
        double lo, hi;
        hull(p, j, lo, hi);
        lo = std::max(lo, p.lb[j]);
        hi = std::min(hi, p.ub[j]);
        if (lo > hi) continue;  // infeasible bounds; the engine reports it
        std::vector<double> b{lo};
        for (double v : x)
            if (v > lo && v < hi) b.push_back(v);
        if (hi > lo) b.push_back(hi);
        int tc = add_col(p, -INF, INF, 'C', 1.0);
        if (b.size() == 1) {
            append_row(p, {tc}, {1.0}, pwl_value(x, y, lo), pwl_value(x, y, lo));
            continue;
        }
        // lambda_i >= 0, sum lambda = 1, x = sum lambda_i b_i,
        // t = sum lambda_i f(b_i), adjacent pairs only (segment binaries).
        int m = (int) b.size();
        std::vector<int> lam, seg;
        for (int i = 0; i < m; i++) lam.push_back(add_col(p, 0.0, 1.0, 'C', 0.0));
        for (int i = 0; i + 1 < m; i++) seg.push_back(add_col(p, 0.0, 1.0, 'B', 0.0));
        append_row(p, lam, std::vector<double>(m, 1.0), 1.0, 1.0);
        append_row(p, seg, std::vector<double>(m - 1, 1.0), 1.0, 1.0);
        std::vector<int> ix{j}, it{tc};
        std::vector<double> vx{1.0}, vt{1.0};
        for (int i = 0; i < m; i++) {
            ix.push_back(lam[i]);
            vx.push_back(-b[i]);
            it.push_back(lam[i]);
            vt.push_back(-pwl_value(x, y, b[i]));
        }
        append_row(p, ix, vx, 0.0, 0.0);
        append_row(p, it, vt, 0.0, 0.0);
        for (int i = 0; i < m; i++) {
            std::vector<int> ind{lam[i]};
            std::vector<double> val{1.0};
            if (i > 0) {
                ind.push_back(seg[i - 1]);
                val.push_back(-1.0);
            }
            if (i < m - 1) {
                ind.push_back(seg[i]);
                val.push_back(-1.0);
            }
            append_row(p, ind, val, -INF, 0.0);
        }
    }
    return 0;
}

}  // namespace ztr
