// Solving convex quadratic problems over growing boxes, and bounding their
// integer columns by the objective (engine_boxes.hpp).
#include "engines/checks/engine_boxes.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>

#include "engines/checks/quad_convexity.hpp"
#include "ztr_constants.h"

namespace ztr {

namespace {

constexpr double kInf = kInfiniteBound;  // at or beyond: no bound (as the engines read bounds and sides)
constexpr double kFirstBox = 1e4;  // the smallest box, and its size relative to the data
constexpr double kBoxGrowth = 10.0;  // each box to the next
// A point clear of the box: within this share of M from 0 on every boxed side.
constexpr double kClearShare = 0.5;

// A column's bounds as the engines take them: a binary's within [0, 1]
// whatever the model stores.
double col_lb(const EngineProblem &p, int j) { return p.vtype[j] == 'B' ? std::max(p.lb[j], 0.0) : p.lb[j]; }
double col_ub(const EngineProblem &p, int j) { return p.vtype[j] == 'B' ? std::min(p.ub[j], 1.0) : p.ub[j]; }

bool free_side(const EngineProblem &p, int j) { return col_lb(p, j) <= -kInf || col_ub(p, j) >= kInf; }

// Beyond every finite bound and side of `p`.
double first_box(const EngineProblem &p) { return kFirstBox * std::max(1.0, largest_finite_value(p)); }

// Whether `x` lies clear of every side of the box `box` that `p` does not bound.
bool clear_of_box(const EngineProblem &p, const std::vector<double> &x, double box) {
    if ((int) x.size() < p.ncols) return false;
    for (int j = 0; j < p.ncols; j++) {
        if (p.lb[j] <= -kInf && x[j] < -kClearShare * box) return false;
        if (p.ub[j] >= kInf && x[j] > kClearShare * box) return false;
    }
    return true;
}

// A quadratic objective (of one objective) over linear rows only.
bool quadratic_over_rows(const EngineProblem &p, bool quadratic_rows = false) {
    if (p.qval.empty() || p.multi.size() > 1) return false;
    if (!p.nl) return true;
    const NlParts &nl = *p.nl;
    return (quadratic_rows || nl.qsense.empty()) && nl.trees.empty() && nl.obj.size() == 0 && nl.gencons.empty() &&
           nl.sos.empty() && nl.pwl.empty();
}

}  // namespace

double largest_finite_value(const EngineProblem &p) {
    double big = 0.0;
    auto take = [&big](double v) {
        if (std::fabs(v) < kInf) big = std::max(big, std::fabs(v));
    };
    for (int j = 0; j < p.ncols; j++) {
        take(p.lb[j]);
        take(p.ub[j]);
    }
    for (int i = 0; i < p.nrows; i++) {
        take(p.rlo[i]);
        take(p.rhi[i]);
    }
    return big;
}

bool convex_over_free_columns(const EngineProblem &p, int threads) {
    if (!quadratic_over_rows(p)) return false;
    bool free = false;
    for (int j = 0; j < p.ncols; j++) {
        if (p.vtype[j] != 'C') return false;
        free = free || free_side(p, j);
    }
    return free && engine_quadratic_is_psd(p.ncols, p.qrow, p.qcol, p.qval, p.sense < 0 ? -1.0 : 1.0, threads);
}

bool optimum_inside_a_box(const EngineProblem &p, double max_box, const BoxedRun &run, EngineResult &r) {
    for (double box = first_box(p); box <= max_box; box *= kBoxGrowth) {
        EngineResult b;
        if (run(box, b) != 0 || ends_at_limit(b.status)) return false;
        if (b.status == ZTR_STATUS_OPTIMAL && b.has_solution && clear_of_box(p, b.x, box)) {
            r = std::move(b);
            return true;
        }
    }
    return false;
}

namespace {

constexpr int kMaxDenseCols = 400;  // the largest F factorised densely
// P is definite on F when every pivot of its Cholesky factor exceeds this
// share of its largest diagonal entry.
constexpr double kDefiniteMargin = 1e-9;
// The bounds' margin: a relative widening, an absolute one, and a share of
// the values the radius is made from (their rounding).
constexpr double kWiden = 1.01;
constexpr double kWidenAbs = 1.0;
constexpr double kRoundingShare = 1e-9;
constexpr double kRowTol = 1e-9;  // a row kept by a made point, relative to its side

bool integral(char t) { return t == 'B' || t == 'I'; }

// F: the columns without a bound on a side, closed over the terms of Q.
std::vector<int> linked_free_columns(const EngineProblem &p) {
    std::vector<std::vector<int>> links((size_t) p.ncols);
    for (size_t k = 0; k < p.qval.size(); k++)
        if (p.qrow[k] != p.qcol[k] && p.qval[k] != 0.0) {
            links[p.qrow[k]].push_back(p.qcol[k]);
            links[p.qcol[k]].push_back(p.qrow[k]);
        }
    std::vector<char> in((size_t) p.ncols, 0);
    std::deque<int> todo;
    for (int j = 0; j < p.ncols; j++)
        if (free_side(p, j)) {
            in[j] = 1;
            todo.push_back(j);
        }
    while (!todo.empty()) {
        const int j = todo.front();
        todo.pop_front();
        for (int k : links[j])
            if (!in[k]) {
                in[k] = 1;
                todo.push_back(k);
            }
    }
    std::vector<int> cols;
    for (int j = 0; j < p.ncols; j++)
        if (in[j]) cols.push_back(j);
    return cols;
}

// The dense block P = sQ over `cols` (row-major), x'Qx read from the
// terms `qrow`, `qcol`, `qval` over `ncols` columns.
std::vector<double> dense_terms(int ncols, const std::vector<int> &qrow, const std::vector<int> &qcol,
                                const std::vector<double> &qval, const std::vector<int> &cols, double s) {
    const size_t n = cols.size();
    std::vector<int> at((size_t) ncols, -1);
    for (size_t i = 0; i < n; i++) at[cols[i]] = (int) i;
    std::vector<double> a(n * n, 0.0);
    for (size_t k = 0; k < qval.size(); k++) {
        const int i = at[qrow[k]], j = at[qcol[k]];
        if (i < 0 || j < 0) continue;  // a term of the rest
        const double v = s * qval[k];
        if (i == j) {
            a[(size_t) i * n + i] += v;
        } else {
            a[(size_t) i * n + j] += v / 2;
            a[(size_t) j * n + i] += v / 2;
        }
    }
    return a;
}

// The same over the objective's terms.
std::vector<double> dense_block(const EngineProblem &p, const std::vector<int> &cols, double s) {
    return dense_terms(p.ncols, p.qrow, p.qcol, p.qval, cols, s);
}

// The lower Cholesky factor of the n x n matrix `a` (in place); false when a
// pivot falls below the margin.
bool cholesky(std::vector<double> &a, size_t n) {
    double top = 0.0;
    for (size_t i = 0; i < n; i++) top = std::max(top, a[i * n + i]);
    const double least = kDefiniteMargin * top;
    if (!(top > 0.0)) return false;
    for (size_t k = 0; k < n; k++) {
        double d = a[k * n + k];
        for (size_t m = 0; m < k; m++) d -= a[k * n + m] * a[k * n + m];
        if (!(d > least)) return false;
        const double l = std::sqrt(d);
        a[k * n + k] = l;
        for (size_t i = k + 1; i < n; i++) {
            double v = a[i * n + k];
            for (size_t m = 0; m < k; m++) v -= a[i * n + m] * a[k * n + m];
            a[i * n + k] = v / l;
        }
    }
    return true;
}

// Solves L y = b (forward) in place.
void forward(const std::vector<double> &l, size_t n, std::vector<double> &b) {
    for (size_t i = 0; i < n; i++) {
        double v = b[i];
        for (size_t m = 0; m < i; m++) v -= l[i * n + m] * b[m];
        b[i] = v / l[i * n + i];
    }
}

// Solves L' y = b (backward) in place.
void backward(const std::vector<double> &l, size_t n, std::vector<double> &b) {
    for (size_t i = n; i-- > 0;) {
        double v = b[i];
        for (size_t m = i + 1; m < n; m++) v -= l[m * n + i] * b[m];
        b[i] = v / l[i * n + i];
    }
}

// The diagonal of (LL')^-1: entry j is |L^-1 e_j|^2.
std::vector<double> inverse_diagonal(const std::vector<double> &l, size_t n) {
    std::vector<double> d(n, 0.0), y(n);
    for (size_t j = 0; j < n; j++) {
        std::fill(y.begin(), y.end(), 0.0);
        y[j] = 1.0;
        forward(l, n, y);
        for (size_t i = j; i < n; i++) d[j] += y[i] * y[i];
    }
    return d;
}

// The integers of [lo, hi] as bounds (inward), or the bounds themselves.
double lower_of(const EngineProblem &p, int j) { return integral(p.vtype[j]) ? std::ceil(col_lb(p, j)) : col_lb(p, j); }
double upper_of(const EngineProblem &p, int j) {
    return integral(p.vtype[j]) ? std::floor(col_ub(p, j)) : col_ub(p, j);
}

// Whether `x` keeps every row of `p`.
bool keeps_rows(const EngineProblem &p, const std::vector<double> &x) {
    for (int i = 0; i < p.nrows; i++) {
        double act = 0.0;
        for (int k = p.rbeg[i]; k < p.rbeg[i + 1]; k++) act += p.rval[k] * x[p.rind[k]];
        if (p.rlo[i] > -kInf && act < p.rlo[i] - kRowTol * std::max(1.0, std::fabs(p.rlo[i]))) return false;
        if (p.rhi[i] < kInf && act > p.rhi[i] + kRowTol * std::max(1.0, std::fabs(p.rhi[i]))) return false;
    }
    return true;
}

// The least of the term v * xi * xj over the box of columns i and j (a
// square has its least value at a corner or at zero).
double least_term(const EngineProblem &p, int i, int j, double v) {
    const double li = col_lb(p, i), ui = col_ub(p, i), lj = col_lb(p, j), uj = col_ub(p, j);
    if (i == j) {
        const double top = std::max(li * li, ui * ui),
                     bottom = li <= 0.0 && ui >= 0.0 ? 0.0 : std::min(li * li, ui * ui);
        return v >= 0.0 ? v * bottom : v * top;
    }
    return std::min({v * li * lj, v * li * uj, v * ui * lj, v * ui * uj});
}

// A lower bound of the signed objective's part over the columns outside
// `cols` (all with finite bounds), term by term.
double rest_floor(const EngineProblem &p, const std::vector<double> &cost, const std::vector<int> &cols, double s) {
    std::vector<char> in_f((size_t) p.ncols, 0);
    for (int j : cols) in_f[j] = 1;
    double floor = 0.0;
    for (int j = 0; j < p.ncols; j++)
        if (!in_f[j]) floor += std::min(s * cost[j] * col_lb(p, j), s * cost[j] * col_ub(p, j));
    for (size_t k = 0; k < p.qval.size(); k++)
        if (!in_f[p.qrow[k]]) floor += least_term(p, p.qrow[k], p.qcol[k], s * p.qval[k]);
    return floor;
}

// The columns with a side without a bound.
std::vector<int> free_columns(const EngineProblem &p) {
    std::vector<int> cols;
    for (int j = 0; j < p.ncols; j++)
        if (free_side(p, j)) cols.push_back(j);
    return cols;
}

// The columns outside `in_f` that a term of Q links to one inside it.
std::vector<int> linked_columns(const EngineProblem &p, const std::vector<char> &in_f) {
    std::vector<char> linked((size_t) p.ncols, 0);
    for (size_t k = 0; k < p.qval.size(); k++) {
        const int r = p.qrow[k], c = p.qcol[k];
        if (in_f[r] && !in_f[c]) linked[c] = 1;
        if (in_f[c] && !in_f[r]) linked[r] = 1;
    }
    std::vector<int> cols;
    for (int j = 0; j < p.ncols; j++)
        if (linked[j]) cols.push_back(j);
    return cols;
}

// A lower bound, term by term, of the signed objective's terms with no
// column in `in_f` (all their columns have finite bounds).
double outside_floor(const EngineProblem &p, const std::vector<double> &cost, const std::vector<char> &in_f, double s) {
    double floor = 0.0;
    for (int j = 0; j < p.ncols; j++)
        if (!in_f[j]) floor += std::min(s * cost[j] * col_lb(p, j), s * cost[j] * col_ub(p, j));
    for (size_t k = 0; k < p.qval.size(); k++)
        if (!in_f[p.qrow[k]] && !in_f[p.qcol[k]]) floor += least_term(p, p.qrow[k], p.qcol[k], s * p.qval[k]);
    return floor;
}

// The block P_FL = sQ between F (`cols`, position by `at_f`) and L
// (`linked`), dense |F| x |L| column by column.
std::vector<double> cross_block(const EngineProblem &p, const std::vector<int> &at_f, const std::vector<int> &at_l,
                                size_t nf, size_t nl, double s) {
    std::vector<double> b(nf * nl, 0.0);
    for (size_t k = 0; k < p.qval.size(); k++) {
        const int r = p.qrow[k], c = p.qcol[k];
        if (at_f[r] >= 0 && at_l[c] >= 0) b[(size_t) at_l[c] * nf + at_f[r]] += s * p.qval[k] / 2;
        if (at_f[c] >= 0 && at_l[r] >= 0) b[(size_t) at_l[r] * nf + at_f[c]] += s * p.qval[k] / 2;
    }
    return b;
}

// With F only the free columns and P definite there but not on the
// columns L linked to them: completing the square in xF for fixed xL,
//     gF-part(x) = (xF - xc(xL))' P (xF - xc(xL)) + gF(xc0) - c'F M xL - xL'(P_LF M) xL,
// with M = P^-1 P_FL, xc0 = -P^-1 c'F / 2 and xc(xL) = xc0 - M xL, which
// over L's box lies within `spread` of its value at the box's middle. The
// last two terms are bounded below term by term over that box.
bool ellipsoid_over_free_columns(const EngineProblem &p, const std::vector<double> &cost, ObjectiveEllipsoid &e) {
    const double s = p.sense < 0 ? -1.0 : 1.0;
    e.cols = free_columns(p);
    const size_t nf = e.cols.size();
    std::vector<char> in_f((size_t) p.ncols, 0);
    std::vector<int> at_f((size_t) p.ncols, -1), at_l((size_t) p.ncols, -1);
    for (size_t i = 0; i < nf; i++) in_f[e.cols[i]] = 1, at_f[e.cols[i]] = (int) i;
    const std::vector<int> linked = linked_columns(p, in_f);
    const size_t nl = linked.size();
    if (nf == 0 || nf > (size_t) kMaxDenseCols || nl > (size_t) kMaxDenseCols) return false;
    for (size_t k = 0; k < nl; k++) at_l[linked[k]] = (int) k;
    std::vector<double> l = dense_block(p, e.cols, s);
    const std::vector<double> block = l;
    if (!cholesky(l, nf)) return false;
    std::vector<double> m = cross_block(p, at_f, at_l, nf, nl, s);
    const std::vector<double> cross = m;
    for (size_t k = 0; k < nl; k++) {  // M column by column
        std::vector<double> col(m.begin() + (long) (k * nf), m.begin() + (long) ((k + 1) * nf));
        forward(l, nf, col);
        backward(l, nf, col);
        std::copy(col.begin(), col.end(), m.begin() + (long) (k * nf));
    }
    e.centre.assign(nf, 0.0);
    for (size_t i = 0; i < nf; i++) e.centre[i] = -0.5 * s * cost[e.cols[i]];
    forward(l, nf, e.centre);
    backward(l, nf, e.centre);
    e.centre_value = 0.0;
    for (size_t i = 0; i < nf; i++) {
        double row = 0.0;
        for (size_t q = 0; q < nf; q++) row += block[i * nf + q] * e.centre[q];
        e.centre_value += (row + s * cost[e.cols[i]]) * e.centre[i];
    }
    e.inv_diag = inverse_diagonal(l, nf);
    e.spread.assign(nf, 0.0);
    double floor = outside_floor(p, cost, in_f, s);
    for (size_t k = 0; k < nl; k++) {
        const int j = linked[k];
        const double lo = col_lb(p, j), hi = col_ub(p, j);
        const double mid = 0.5 * (lo + hi), half = 0.5 * (hi - lo);
        double w = 0.0;  // (M' c'F)_k
        for (size_t i = 0; i < nf; i++) {
            e.centre[i] -= m[k * nf + i] * mid;
            e.spread[i] += std::fabs(m[k * nf + i]) * half;
            w += m[k * nf + i] * s * cost[e.cols[i]];
        }
        floor += std::min(-w * lo, -w * hi);
        for (size_t q = 0; q < nl; q++) {  // -(P_LF M)_kq xk xq
            double t = 0.0;
            for (size_t i = 0; i < nf; i++) t += cross[k * nf + i] * m[q * nf + i];
            floor += least_term(p, j, linked[q], -t);
        }
    }
    e.rest_floor = floor;
    return std::isfinite(e.centre_value) && std::isfinite(e.rest_floor);
}

}  // namespace

bool quadratic_with_free_columns(const EngineProblem &p) {
    // The objective's bounds hold whatever rows keep the point: quadratic
    // ones too.
    if (!quadratic_over_rows(p, true)) return false;
    bool free = false;
    for (int j = 0; j < p.ncols; j++) {
        if (p.vtype[j] != 'C' && !integral(p.vtype[j])) return false;
        free = free || free_side(p, j);
    }
    return free;
}

bool fix_idle_columns(const EngineProblem &p, const std::vector<double> &cost, EngineProblem &fixed) {
    std::vector<char> used((size_t) p.ncols, 0);
    for (size_t k = 0; k < p.qval.size(); k++) used[p.qrow[k]] = used[p.qcol[k]] = 1;
    for (int k = 0; k < (int) p.rind.size(); k++)
        if (p.rval[k] != 0.0) used[p.rind[k]] = 1;
    if (p.nl)
        for (size_t i = 0; i < p.nl->qsense.size(); i++) {
            for (int j : p.nl->qlin[i].ind) used[j] = 1;
            for (size_t k = 0; k < p.nl->qquad[i].size(); k++)
                used[p.nl->qquad[i].row[k]] = used[p.nl->qquad[i].col[k]] = 1;
        }
    bool any = false;
    for (int j = 0; j < p.ncols; j++) {
        if (used[j] || cost[j] != 0.0 || !free_side(p, j)) continue;
        const double lo = lower_of(p, j), hi = upper_of(p, j);
        if (lo > hi) continue;  // no value at all: the engine says so
        if (!any) fixed = p;
        any = true;
        fixed.lb[j] = fixed.ub[j] = std::clamp(0.0, lo, hi);
    }
    return any;
}

bool objective_ellipsoid(const EngineProblem &p, const std::vector<double> &cost, ObjectiveEllipsoid &e) {
    const double s = p.sense < 0 ? -1.0 : 1.0;
    e.cols = linked_free_columns(p);
    const size_t n = e.cols.size();
    if (n == 0 || n > (size_t) kMaxDenseCols) return false;
    std::vector<double> l = dense_block(p, e.cols, s);
    const std::vector<double> block = l;
    if (!cholesky(l, n)) return ellipsoid_over_free_columns(p, cost, e);
    e.spread.assign(n, 0.0);
    // 2 P xc = -c'F.
    e.centre.assign(n, 0.0);
    for (size_t i = 0; i < n; i++) e.centre[i] = -0.5 * s * cost[e.cols[i]];
    forward(l, n, e.centre);
    backward(l, n, e.centre);
    e.inv_diag = inverse_diagonal(l, n);
    // gF(xc), evaluated as it stands rather than from the identity.
    e.centre_value = 0.0;
    for (size_t i = 0; i < n; i++) {
        double row = 0.0;
        for (size_t m = 0; m < n; m++) row += block[i * n + m] * e.centre[m];
        e.centre_value += (row + s * cost[e.cols[i]]) * e.centre[i];
    }
    e.rest_floor = rest_floor(p, cost, e.cols, s);
    return std::isfinite(e.centre_value) && std::isfinite(e.rest_floor);
}

double signed_objective(const EngineProblem &p, const std::vector<double> &cost, const std::vector<double> &x) {
    double v = 0.0;
    for (size_t k = 0; k < p.qval.size(); k++) v += p.qval[k] * x[p.qrow[k]] * x[p.qcol[k]];
    for (int j = 0; j < p.ncols; j++) v += cost[j] * x[j];
    return p.sense < 0 ? -v : v;
}

bool rounded_centre(const EngineProblem &p, const std::vector<double> &cost, const ObjectiveEllipsoid &e,
                    std::vector<double> &x) {
    const double s = p.sense < 0 ? -1.0 : 1.0;
    x.assign((size_t) p.ncols, 0.0);
    std::vector<char> in_f((size_t) p.ncols, 0);
    for (size_t i = 0; i < e.cols.size(); i++) {
        in_f[e.cols[i]] = 1;
        x[e.cols[i]] = integral(p.vtype[e.cols[i]]) ? std::round(e.centre[i]) : e.centre[i];
    }
    for (int j = 0; j < p.ncols; j++) {
        const double lo = lower_of(p, j), hi = upper_of(p, j);
        if (lo > hi) return false;
        if (!in_f[j]) x[j] = s * cost[j] >= 0.0 ? lo : hi;
        x[j] = std::clamp(x[j], lo, hi);
    }
    return keeps_rows(p, x);
}

bool bounded_by_objective(const EngineProblem &p, const ObjectiveEllipsoid &e, double u, const std::vector<double> &x,
                          double max_bound, EngineProblem &bounded) {
    const double rounding = kRoundingShare * (std::fabs(u) + std::fabs(e.rest_floor) + std::fabs(e.centre_value));
    const double r = std::max(0.0, u - e.rest_floor - e.centre_value) + rounding;
    if (!std::isfinite(r) || (int) x.size() < p.ncols) return false;
    bounded = p;
    for (size_t i = 0; i < e.cols.size(); i++) {
        const int j = e.cols[i];
        const double c = e.centre[i];
        const double half =
            kWiden * (std::sqrt(r * e.inv_diag[i]) + e.spread[i]) + kWidenAbs + kRoundingShare * std::fabs(c);
        double lo = c - half, hi = c + half;
        if (integral(p.vtype[j])) {
            lo = std::floor(lo);
            hi = std::ceil(hi);
        }
        if (!(std::fabs(lo) <= max_bound && std::fabs(hi) <= max_bound)) return false;
        bounded.lb[j] = std::max(col_lb(p, j), lo);
        bounded.ub[j] = std::min(col_ub(p, j), hi);
        if (!(x[j] >= bounded.lb[j] && x[j] <= bounded.ub[j])) return false;
    }
    return true;
}

namespace {

constexpr double kNullShare = 1e-9;  // an eigenvalue below this share of the largest is taken as zero
constexpr int kJacobiSweeps = 100;  // sweeps of the eigenvalue iteration, at most

// The eigenvalues (`values`) and eigenvectors (columns of `vectors`,
// row-major) of the symmetric n x n matrix `a` (cyclic Jacobi rotations).
void symmetric_eigen(std::vector<double> a, size_t n, std::vector<double> &values, std::vector<double> &vectors) {
    vectors.assign(n * n, 0.0);
    for (size_t i = 0; i < n; i++) vectors[i * n + i] = 1.0;
    for (int sweep = 0; sweep < kJacobiSweeps; sweep++) {
        double off = 0.0, all = 0.0;
        for (size_t i = 0; i < n; i++)
            for (size_t j = 0; j < n; j++) (i == j ? all : off) += a[i * n + j] * a[i * n + j];
        if (off <= 1e-30 * (all + off)) break;
        for (size_t p = 0; p < n; p++)
            for (size_t q = p + 1; q < n; q++) {
                const double apq = a[p * n + q];
                if (apq == 0.0) continue;
                const double theta = (a[q * n + q] - a[p * n + p]) / (2.0 * apq);
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), sn = t * c;
                for (size_t k = 0; k < n; k++) {  // columns p and q
                    const double akp = a[k * n + p], akq = a[k * n + q];
                    a[k * n + p] = c * akp - sn * akq;
                    a[k * n + q] = sn * akp + c * akq;
                }
                for (size_t k = 0; k < n; k++) {  // rows p and q
                    const double apk = a[p * n + k], aqk = a[q * n + k];
                    a[p * n + k] = c * apk - sn * aqk;
                    a[q * n + k] = sn * apk + c * aqk;
                }
                for (size_t k = 0; k < n; k++) {
                    const double vkp = vectors[k * n + p], vkq = vectors[k * n + q];
                    vectors[k * n + p] = c * vkp - sn * vkq;
                    vectors[k * n + q] = sn * vkp + c * vkq;
                }
            }
    }
    values.assign(n, 0.0);
    for (size_t i = 0; i < n; i++) values[i] = a[i * n + i];
}

// y = P x over the dense n x n block.
std::vector<double> times(const std::vector<double> &block, const std::vector<double> &x) {
    const size_t n = x.size();
    std::vector<double> y(n, 0.0);
    for (size_t i = 0; i < n; i++)
        for (size_t k = 0; k < n; k++) y[i] += block[i * n + k] * x[k];
    return y;
}

}  // namespace

bool singular_objective(const EngineProblem &p, const std::vector<double> &cost, int threads, SingularObjective &s) {
    const double sg = p.sense < 0 ? -1.0 : 1.0;
    s.cols = linked_free_columns(p);
    const size_t n = s.cols.size();
    if (n == 0 || n > (size_t) kMaxDenseCols) return false;
    if (!engine_quadratic_is_psd(p.ncols, p.qrow, p.qcol, p.qval, sg, threads)) return false;
    s.block = dense_block(p, s.cols, sg);
    std::vector<double> values, vectors;
    symmetric_eigen(s.block, n, values, vectors);
    double top = 0.0;
    for (double v : values) top = std::max(top, v);
    // xc = -P^+ c'F / 2, over the eigenvectors of the eigenvalues clear of zero.
    s.centre.assign(n, 0.0);
    for (size_t e = 0; e < n; e++) {
        if (!(values[e] > kNullShare * top)) continue;
        double along = 0.0;
        for (size_t i = 0; i < n; i++) along += vectors[i * n + e] * sg * cost[s.cols[i]];
        for (size_t i = 0; i < n; i++) s.centre[i] -= 0.5 * along / values[e] * vectors[i * n + e];
    }
    const std::vector<double> pc = times(s.block, s.centre);
    s.cost.assign(n, 0.0);
    s.centre_value = 0.0;
    for (size_t i = 0; i < n; i++) {
        s.cost[i] = sg * cost[s.cols[i]] + 2.0 * pc[i];
        s.centre_value += s.centre[i] * pc[i];
    }
    s.rest_floor = rest_floor(p, cost, s.cols, sg);
    return std::isfinite(s.centre_value) && std::isfinite(s.rest_floor);
}

double level_bound(const SingularObjective &s, double u) {
    const double r0 = u - s.rest_floor + s.centre_value;
    return r0 + kRoundingShare * (std::fabs(u) + std::fabs(s.rest_floor) + std::fabs(s.centre_value)) +
           kRoundingShare * std::fabs(r0);
}

EngineProblem level_set_relaxation(const EngineProblem &p, const SingularObjective &s, double r0, double least,
                                   bool floor_row) {
    EngineProblem q = p;
    q.name = "level set";
    q.nl = std::make_shared<NlParts>();
    q.qrow.clear();
    q.qcol.clear();
    q.qval.clear();
    q.start.clear();
    q.vbasis.clear();
    q.cbasis.clear();
    q.multi.clear();
    q.objcon = 0.0;
    q.obj.assign((size_t) p.ncols, 0.0);
    for (int j = 0; j < p.ncols; j++) {
        q.lb[j] = col_lb(p, j);
        q.ub[j] = col_ub(p, j);
        q.vtype[j] = 'C';
    }
    const size_t n = s.cols.size();
    const double spread = std::max(0.0, r0 - least);
    const std::vector<double> pc = times(s.block, s.centre);
    for (size_t j = 0; j < n; j++) {
        const std::vector<double> row(s.block.begin() + (long) (j * n), s.block.begin() + (long) ((j + 1) * n));
        const double pjj = row[j];
        if (!(pjj > 0.0)) continue;  // a zero row of P (P being semidefinite)
        const double half = kWiden * std::sqrt(pjj * spread) + kWidenAbs + kRoundingShare * std::fabs(pc[j]);
        append_row(q, s.cols, row, pc[j] - half, pc[j] + half);
    }
    const double widen = kWidenAbs + kRoundingShare * (std::fabs(r0) + std::fabs(least));
    append_row(q, s.cols, s.cost, floor_row ? least - widen : -kInf, r0 + widen);
    return q;
}

namespace {

// The columns that a term of Q refers to, ascending.
std::vector<int> quadratic_columns(const EngineProblem &p) {
    std::vector<char> in((size_t) p.ncols, 0);
    for (size_t k = 0; k < p.qval.size(); k++) in[p.qrow[k]] = in[p.qcol[k]] = 1;
    std::vector<int> cols;
    for (int j = 0; j < p.ncols; j++)
        if (in[j]) cols.push_back(j);
    return cols;
}

// Appends the column y_i = sum_k l[k][i] x[cols[k]] (k >= i) of the factor
// `l` to `out`: its bounds from the box of x, its row y - L'x = 0, its
// term s y^2, and its value at `x`.
void add_square_column(const std::vector<double> &l, const std::vector<int> &cols, size_t i, double s,
                       std::vector<double> &cost, std::vector<double> &x, EngineProblem &out) {
    const size_t n = cols.size();
    const int y = out.ncols++;
    double lo = 0.0, hi = 0.0, at = 0.0;
    out.rind.push_back(y);
    out.rval.push_back(1.0);
    for (size_t k = i; k < n; k++) {
        const double v = l[k * n + i];
        if (v == 0.0) continue;
        const int j = cols[k];
        lo += std::min(v * col_lb(out, j), v * col_ub(out, j));
        hi += std::max(v * col_lb(out, j), v * col_ub(out, j));
        at += v * x[j];
        out.rind.push_back(j);
        out.rval.push_back(-v);
    }
    out.rbeg.push_back((int) out.rind.size());
    out.rlo.push_back(0.0);
    out.rhi.push_back(0.0);
    out.nrows++;
    out.lb.push_back(lo - kWidenAbs);
    out.ub.push_back(hi + kWidenAbs);
    out.obj.push_back(0.0);
    out.vtype.push_back('C');
    if (!out.start.empty()) out.start.push_back(ZTR_UNDEFINED);
    out.qrow.push_back(y);
    out.qcol.push_back(y);
    out.qval.push_back(s);
    cost.push_back(0.0);
    x.push_back(at);
}

}  // namespace

bool separable_objective(const EngineProblem &p, std::vector<double> &cost, std::vector<double> &x,
                         EngineProblem &out) {
    const double s = p.sense < 0 ? -1.0 : 1.0;
    const std::vector<int> cols = quadratic_columns(p);
    const size_t n = cols.size();
    if (n == 0 || n > (size_t) kMaxDenseCols || (int) x.size() < p.ncols) return false;
    for (int j : cols)
        if (!(std::fabs(col_lb(p, j)) < kInf && std::fabs(col_ub(p, j)) < kInf)) return false;
    std::vector<double> l = dense_block(p, cols, s);
    if (!cholesky(l, n)) return false;
    out = p;
    out.qrow.clear();
    out.qcol.clear();
    out.qval.clear();
    out.vbasis.clear();
    out.cbasis.clear();
    x.resize((size_t) p.ncols);
    cost.resize((size_t) p.ncols, 0.0);
    for (size_t i = 0; i < n; i++) add_square_column(l, cols, i, s, cost, x, out);
    return true;
}

namespace {

constexpr size_t kMaxRowCols = 100;  // the largest quadratic row factorised densely
constexpr double kRowWork = 5e7;  // factorisations of all rows together, in multiply-adds, at most
constexpr double kMaxRowBound = 1e9;  // a bound farther out tells the engine nothing at its tolerances
constexpr int kRowRounds = 3;  // passes over the rows: one's bounds may bound another's linear terms
constexpr double kRowTolShare = 10.0;  // the row's tolerance allowed for, in the engine's feasibility tolerances

// The least of a * xj over column j's values (0 among them for a
// semi-continuous or semi-integer column); -kInf when it has none.
double least_linear(const EngineProblem &p, int j, double a) {
    if (a == 0.0) return 0.0;
    double lo = col_lb(p, j), hi = col_ub(p, j);
    if (p.vtype[j] == 'S' || p.vtype[j] == 'N') lo = std::min(lo, 0.0), hi = std::max(hi, 0.0);
    const double end = a > 0.0 ? lo : hi;
    return std::fabs(end) >= kInf ? -kInf : a * end;
}

// Narrows the bounds of `b` by the side s (lin + quad) <= s rhs of its
// quadratic row `i` (see bounded_by_quadratic_rows); `at` is -1 for every
// column on entry and on return. Adds the row's factorisation to `work`.
// True when a side without a bound got one.
bool narrow_by_row(EngineProblem &b, int i, double s, double tol, std::vector<int> &at, double &work) {
    const NlParts &nl = *b.nl;
    const QTerms &q = nl.qquad[(size_t) i];
    std::vector<int> cols;
    for (size_t k = 0; k < q.size(); k++)
        if (q.val[k] != 0.0)
            for (int j : {q.row[k], q.col[k]})
                if (at[j] < 0) {
                    at[j] = 0;
                    cols.push_back(j);
                }
    std::sort(cols.begin(), cols.end());
    const size_t n = cols.size();
    for (size_t k = 0; k < n; k++) at[cols[k]] = (int) k;
    auto reset = [&] {
        for (int j : cols) at[j] = -1;
    };
    const double cubed = (double) n * (double) n * (double) n;
    if (n == 0 || n > kMaxRowCols || work + cubed > kRowWork) return reset(), false;
    work += cubed;
    // The linear terms: sq over the row's columns, the rest bounded below.
    std::vector<double> lin(n, 0.0);
    double floor = 0.0;
    const SparseVec &l = nl.qlin[(size_t) i];
    for (size_t k = 0; k < l.size(); k++) {
        const int j = l.ind[k];
        if (at[j] >= 0) lin[(size_t) at[j]] += s * l.val[k];
        else floor += least_linear(b, j, s * l.val[k]);
    }
    reset();
    if (!(floor > -kInf)) return false;
    std::vector<double> f = dense_terms(b.ncols, q.row, q.col, q.val, cols, s);
    const std::vector<double> block = f;
    if (!cholesky(f, n)) return false;
    // 2 P xc = -lin; then x'Px + lin'x = (x - xc)'P (x - xc) - xc'P xc.
    std::vector<double> centre(n);
    for (size_t k = 0; k < n; k++) centre[k] = -0.5 * lin[k];
    forward(f, n, centre);
    backward(f, n, centre);
    double centre_value = 0.0;
    for (size_t k = 0; k < n; k++)
        for (size_t m = 0; m < n; m++) centre_value += centre[k] * block[k * n + m] * centre[m];
    const double rhs = s * nl.qrhs[(size_t) i];
    const double spread = std::fabs(rhs) + std::fabs(floor) + std::fabs(centre_value);
    const double r =
        std::max(0.0, rhs - floor + centre_value) + kRowTolShare * tol * (1.0 + spread) + kRoundingShare * spread;
    if (!std::isfinite(r)) return false;
    const std::vector<double> inv = inverse_diagonal(f, n);
    bool opened = false;
    for (size_t k = 0; k < n; k++) {
        const int j = cols[k];
        const char t = b.vtype[j];
        if (t != 'C' && !integral(t)) continue;  // a semi-continuous column's bounds mean more
        const double c = centre[k];
        const double half = kWiden * std::sqrt(r * inv[k]) + kWidenAbs + kRoundingShare * std::fabs(c);
        double lo = c - half, hi = c + half;
        if (integral(t)) {
            lo = std::floor(lo);
            hi = std::ceil(hi);
        }
        if (!(std::fabs(lo) <= kMaxRowBound && std::fabs(hi) <= kMaxRowBound)) continue;
        // Bounds that would cross the column's own leave it be: the model
        // has no point there, which the engine shows.
        if (lo > b.ub[j] || hi < b.lb[j]) continue;
        if (lo > b.lb[j]) {
            opened = opened || b.lb[j] <= -kInf;
            b.lb[j] = lo;
        }
        if (hi < b.ub[j]) {
            opened = opened || b.ub[j] >= kInf;
            b.ub[j] = hi;
        }
    }
    return opened;
}

}  // namespace

bool bounded_by_quadratic_rows(const EngineProblem &p, double tol, EngineProblem &bounded) {
    if (!p.nl || p.nl->qsense.empty()) return false;
    const NlParts &nl = *p.nl;
    EngineProblem b = p;
    std::vector<int> at((size_t) p.ncols, -1);
    double work = 0.0;
    for (int round = 0; round < kRowRounds; round++) {
        bool opened = false;
        for (int i = 0; i < (int) nl.qsense.size(); i++) {
            const char sense = nl.qsense[(size_t) i];
            if (sense != '>') opened = narrow_by_row(b, i, 1.0, tol, at, work) || opened;
            if (sense != '<') opened = narrow_by_row(b, i, -1.0, tol, at, work) || opened;
        }
        if (!opened) break;
    }
    if (b.lb == p.lb && b.ub == p.ub) return false;
    bounded = std::move(b);
    return true;
}

namespace {

constexpr double kSameShare = 1e-12;  // a change along a direction within this share of its terms is none
constexpr double kStepHair = 1e-9;  // how far inside a dropped row a moved point lands, relative to its side

// The change along `d` (a unit vector over every column) of the linear
// form over `ind`, `val`, and the size of its terms there.
double along(const int *ind, const double *val, size_t n, const std::vector<double> &d, double &size) {
    double v = 0.0;
    for (size_t k = 0; k < n; k++) {
        v += val[k] * d[(size_t) ind[k]];
        size += std::fabs(val[k] * d[(size_t) ind[k]]) + std::fabs(val[k]) * 1e-3;
    }
    return v;
}

bool none_along(const int *ind, const double *val, size_t n, const std::vector<double> &d) {
    double size = 0.0;
    const double v = along(ind, val, n, d, size);
    return std::fabs(v) <= kSameShare * size;
}

// Whether the quadratic terms `q` have no curvature along `d`: Qd = 0
// within the share of their size. `qd`: room of a value per column, all
// 0 on entry and on return.
bool flat_along(const QTerms &q, const std::vector<double> &d, std::vector<double> &qd) {
    double size = 0.0;
    bool touched = false;
    for (size_t k = 0; k < q.size(); k++) {
        const int r = q.row[k], c = q.col[k];
        size = std::max(size, std::fabs(q.val[k]));
        if (d[(size_t) c] == 0.0 && d[(size_t) r] == 0.0) continue;
        qd[(size_t) r] += q.val[k] * d[(size_t) c];
        qd[(size_t) c] += q.val[k] * d[(size_t) r];
        touched = true;
    }
    if (!touched) return true;
    bool flat = true;
    for (size_t k = 0; k < q.size(); k++)
        for (int j : {q.row[k], q.col[k]}) {
            flat = flat && std::fabs(qd[(size_t) j]) <= kSameShare * 1e3 * size;
            qd[(size_t) j] = 0.0;
        }
    return flat;
}

// Whether nothing of `p` but its quadratic row `skip` changes along `d`:
// its columns there continuous, its linear rows, other quadratic rows and
// objective the same all along (see taken_along_null_directions).
bool nothing_else_along(const EngineProblem &p, const std::vector<double> &cost, int skip,
                        const std::vector<double> &d) {
    const NlParts &nl = *p.nl;
    for (int j = 0; j < p.ncols; j++)
        if (d[(size_t) j] != 0.0 && p.vtype[(size_t) j] != 'C') return false;
    for (int i = 0; i < p.nrows; i++)
        if (!none_along(&p.rind[(size_t) p.rbeg[i]], &p.rval[(size_t) p.rbeg[i]], (size_t) (p.rbeg[i + 1] - p.rbeg[i]),
                        d))
            return false;
    std::vector<int> all((size_t) p.ncols);
    for (int j = 0; j < p.ncols; j++) all[(size_t) j] = j;
    if (!none_along(all.data(), cost.data(), (size_t) p.ncols, d)) return false;
    std::vector<double> qd((size_t) p.ncols, 0.0);
    QTerms obj{p.qrow, p.qcol, p.qval};
    if (!flat_along(obj, d, qd)) return false;
    for (int i = 0; i < (int) nl.qsense.size(); i++) {
        if (i == skip) continue;
        const SparseVec &l = nl.qlin[(size_t) i];
        if (!flat_along(nl.qquad[(size_t) i], d, qd) || !none_along(l.ind.data(), l.val.data(), l.size(), d))
            return false;
    }
    return true;
}

// Whether the bounds of `p` let every point move along `d` without end.
bool free_along(const EngineProblem &p, const std::vector<double> &d) {
    for (int j = 0; j < p.ncols; j++) {
        const double v = d[(size_t) j];
        if ((v > 0.0 && col_ub(p, j) < kInf) || (v < 0.0 && col_lb(p, j) > -kInf)) return false;
    }
    return true;
}

// One side s (lin + x'Qx) <= s rhs of the quadratic row `i` of `b`,
// semidefinite and singular over its columns: its null directions taken
// out as taken_along_null_directions says. True when `b` changed (bounds
// narrowed, or the row dropped: `dropped` then set and `moves` given it).
bool take_null_directions(EngineProblem &b, const std::vector<double> &cost, int i, double s, double tol, double &work,
                          bool &dropped, NullMoves &moves) {
    const NlParts &nl = *b.nl;
    const QTerms &q = nl.qquad[(size_t) i];
    std::vector<int> cols;
    for (size_t k = 0; k < q.size(); k++)
        if (q.val[k] != 0.0) cols.push_back(q.row[k]), cols.push_back(q.col[k]);
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    const size_t n = cols.size();
    // (The eigenvalues take some sweeps of n^3 each.)
    const double cubed = 10.0 * (double) n * (double) n * (double) n;
    if (n == 0 || n > kMaxRowCols || work + cubed > kRowWork) return false;
    work += cubed;
    std::vector<int> at((size_t) b.ncols, -1);
    for (size_t k = 0; k < n; k++) at[(size_t) cols[k]] = (int) k;
    const std::vector<double> block = dense_terms(b.ncols, q.row, q.col, q.val, cols, s);
    std::vector<double> values, vectors;
    symmetric_eigen(block, n, values, vectors);
    double top = 0.0;
    for (double v : values) top = std::max(top, v);
    if (!(top > 0.0)) return false;
    std::vector<size_t> null;
    for (size_t e = 0; e < n; e++) {
        if (values[e] < -kNullShare * top * (double) n) return false;  // not convex on this side
        if (values[e] <= kNullShare * top) null.push_back(e);
    }
    if (null.empty()) return false;
    // The linear terms over the row's columns, the rest bounded below.
    std::vector<double> lin(n, 0.0);
    double floor = 0.0;
    const SparseVec &l = nl.qlin[(size_t) i];
    for (size_t k = 0; k < l.size(); k++) {
        const int j = l.ind[k];
        if (at[(size_t) j] >= 0) lin[(size_t) at[(size_t) j]] += s * l.val[k];
        else floor += least_linear(b, j, s * l.val[k]);
    }
    // The null directions over every column, and the row's change along each.
    std::vector<std::vector<double>> dirs;
    std::vector<double> rates;
    bool level = true;
    double lin_size = 0.0;
    for (double v : lin) lin_size += std::fabs(v);
    for (size_t e : null) {
        std::vector<double> d((size_t) b.ncols, 0.0);
        double rate = 0.0;
        for (size_t k = 0; k < n; k++) {
            d[(size_t) cols[k]] = vectors[k * n + e];
            rate += lin[k] * vectors[k * n + e];
        }
        if (!nothing_else_along(b, cost, i, d)) return false;
        level = level && std::fabs(rate) <= kSameShare * (lin_size + 1e-3);
        dirs.push_back(std::move(d));
        rates.push_back(rate);
    }
    if (!level) {
        // The row loosens along one direction alone, which the bounds must
        // leave open: the row is dropped.
        if (dirs.size() != 1 || nl.qsense[(size_t) i] == '=') return false;
        std::vector<double> d = dirs[0];
        if (rates[0] > 0.0)
            for (double &v : d) v = -v;
        if (!free_along(b, d)) return false;
        moves.moves.push_back({i, s, std::move(d), std::fabs(rates[0])});
        dropped = true;
        return true;
    }
    if (!(floor > -kInf)) return false;
    // Over the rest (the eigenvalues clear of zero): the centre, the row's
    // value there and the diagonal of P^+.
    std::vector<double> centre(n, 0.0), pinv(n, 0.0);
    double centre_value = 0.0;
    for (size_t e = 0; e < n; e++) {
        if (values[e] <= kNullShare * top) continue;
        double a = 0.0;
        for (size_t k = 0; k < n; k++) a += vectors[k * n + e] * lin[k];
        centre_value += a * a / (4.0 * values[e]);
        for (size_t k = 0; k < n; k++) {
            centre[k] -= 0.5 * a / values[e] * vectors[k * n + e];
            pinv[k] += vectors[k * n + e] * vectors[k * n + e] / values[e];
        }
    }
    const double rhs = s * nl.qrhs[(size_t) i];
    const double spread = std::fabs(rhs) + std::fabs(floor) + std::fabs(centre_value);
    const double r =
        std::max(0.0, rhs - floor + centre_value) + kRowTolShare * tol * (1.0 + spread) + kRoundingShare * spread;
    if (!std::isfinite(r)) return false;
    // The box of the part across the directions (z = x less its parts
    // along them), column by column.
    std::vector<double> zlo(n), zhi(n);
    for (size_t k = 0; k < n; k++) {
        const double half = kWiden * std::sqrt(r * pinv[k]) + kWidenAbs + kRoundingShare * std::fabs(centre[k]);
        zlo[k] = centre[k] - half;
        zhi[k] = centre[k] + half;
    }
    // The place along the directions: 0 where their columns are free both
    // ways; for a single direction free one way only (d, turned so), the
    // farthest step along it that every z of the box may take.
    double step = 0.0;
    std::vector<double> d;
    bool both = true;
    for (const std::vector<double> &dir : dirs) {
        std::vector<double> minus(dir);
        for (double &v : minus) v = -v;
        both = both && free_along(b, dir) && free_along(b, minus);
    }
    if (!both) {
        if (dirs.size() != 1) return false;
        d = dirs[0];
        std::vector<double> minus(d);
        for (double &v : minus) v = -v;
        if (free_along(b, d)) d = minus;  // d is now the way bounds meet
        else if (!free_along(b, minus)) return false;
        step = kInf;
        for (size_t k = 0; k < n; k++) {
            const int j = cols[k];
            const double v = d[(size_t) j];
            if (v > 0.0 && col_ub(b, j) < kInf) step = std::min(step, (col_ub(b, j) - zhi[k]) / v);
            if (v < 0.0 && col_lb(b, j) > -kInf) step = std::min(step, (col_lb(b, j) - zlo[k]) / v);
        }
        if (!std::isfinite(step) || std::fabs(step) >= kMaxRowBound) return false;
    }
    bool changed = false;
    for (size_t k = 0; k < n; k++) {
        const int j = cols[k];
        const double shift = d.empty() ? 0.0 : step * d[(size_t) j];
        const double lo = zlo[k] + shift, hi = zhi[k] + shift;
        if (!(std::fabs(lo) <= kMaxRowBound && std::fabs(hi) <= kMaxRowBound)) return false;
        if (lo > b.ub[j] || hi < b.lb[j]) continue;
        if (lo > b.lb[j]) b.lb[j] = lo, changed = true;
        if (hi < b.ub[j]) b.ub[j] = hi, changed = true;
    }
    return changed;
}

}  // namespace

double NullMoves::meet(const EngineProblem &p, const std::vector<double> &cost, std::vector<double> &x) const {
    double gain = 0.0;
    for (const Move &m : moves) {
        const NlParts &nl = *p.nl;
        const QTerms &q = nl.qquad[(size_t) m.row];
        const SparseVec &l = nl.qlin[(size_t) m.row];
        double v = 0.0;
        for (size_t k = 0; k < q.size(); k++) v += q.val[k] * x[(size_t) q.row[k]] * x[(size_t) q.col[k]];
        for (size_t k = 0; k < l.size(); k++) v += l.val[k] * x[(size_t) l.ind[k]];
        const double rhs = nl.qrhs[(size_t) m.row];
        const double over = m.side * (v - rhs) + kStepHair * (1.0 + std::fabs(rhs));
        if (!(over > 0.0)) continue;
        const double t = over / m.rate;
        for (size_t j = 0; j < x.size() && j < m.dir.size(); j++) {
            x[j] += t * m.dir[j];
            gain += t * m.dir[j] * cost[j];
        }
    }
    return gain;
}

bool taken_along_null_directions(const EngineProblem &p, double tol, EngineProblem &out, NullMoves &moves) {
    if (!p.nl || p.nl->qsense.empty() || p.multi.size() > 1) return false;
    const NlParts &nl = *p.nl;
    if (!nl.trees.empty() || nl.obj.size() > 0 || !nl.gencons.empty() || !nl.sos.empty() || !nl.pwl.empty())
        return false;
    std::vector<double> cost;
    double offset = 0.0;
    single_objective(p, cost, offset);
    EngineProblem b = p;
    bool changed = false;
    double work = 0.0;
    for (int i = 0; i < (int) nl.qsense.size(); i++) {
        const char sense = nl.qsense[(size_t) i];
        bool dropped = false;
        for (double s : {1.0, -1.0}) {
            if ((s > 0 && sense == '>') || (s < 0 && sense == '<') || dropped) continue;
            changed = take_null_directions(b, cost, i, s, tol, work, dropped, moves) || changed;
        }
    }
    if (!changed) return false;
    // The dropped rows leave the problem (the moves keep their places in
    // the model's own rows).
    if (!moves.moves.empty()) {
        NlParts kept = nl;
        kept.qlin.clear(), kept.qquad.clear(), kept.qsense.clear(), kept.qrhs.clear();
        for (int i = 0; i < (int) nl.qsense.size(); i++) {
            bool gone = false;
            for (const NullMoves::Move &m : moves.moves) gone = gone || m.row == i;
            if (gone) continue;
            kept.qlin.push_back(nl.qlin[(size_t) i]);
            kept.qquad.push_back(nl.qquad[(size_t) i]);
            kept.qsense.push_back(nl.qsense[(size_t) i]);
            kept.qrhs.push_back(nl.qrhs[(size_t) i]);
        }
        b.nl = std::make_shared<NlParts>(std::move(kept));
    }
    out = std::move(b);
    return true;
}

}  // namespace ztr
