// Builds the direction problems of engine_rays.hpp.
#include "engines/checks/engine_rays.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

#include "engines/checks/nl_ranges.hpp"
#include "ztr_constants.h"

namespace ztr {

namespace {

constexpr double kInf = kInfiniteBound;  // at or beyond: no bound (as the engines read bounds and sides)
constexpr size_t kMaxFlatDirections = 8;  // directions tried, at most, of one column and of two
constexpr size_t kMaxPairColumns = 16;  // columns whose pairs make directions, at most
// A sum along a direction within this share of the size of its terms is
// rounding: zero along an exact direction.
constexpr double kFlatRounding = 1e-12;
// The rate asked of a starting point, relative to the size of the row's
// data: well beyond the engine's feasibility tolerance.
constexpr double kFlatMargin = 1e-3;
// A direction of the flat-direction search is read as fractions with
// denominators up to this, each within the tolerance of the engine's value.
constexpr long kMaxDenominator = 10000;
constexpr double kFractionTol = 1e-7;
// The weight of a step of an exponential's operand in the search for a
// direction, beyond every linear cost.
constexpr double kOutrun = 1e3;
// A direction's entry this small leaves its column where it is.
constexpr double kPeriodicStill = 1e-9;

void mark_tree(const std::vector<int> &opcode, const std::vector<double> &data, std::vector<char> &fixed) {
    for (size_t i = 0; i < opcode.size(); i++)
        if (opcode[i] == ZTR_OPCODE_VARIABLE && i < data.size()) {
            const double c = data[i];
            if (c >= 0.0 && c < (double) fixed.size()) fixed[(size_t) c] = 1;
        }
}

void mark(int j, std::vector<char> &fixed) {
    if (j >= 0 && j < (int) fixed.size()) fixed[(size_t) j] = 1;
}

bool periodic(const GenConstr &g) {
    return g.type == ZTR_GENCONSTR_SIN || g.type == ZTR_GENCONSTR_COS || g.type == ZTR_GENCONSTR_TAN;
}

}  // namespace

std::vector<char> periodic_operands(const EngineProblem &p) {
    std::vector<char> op((size_t) p.ncols, 0);
    if (!p.nl) return op;
    for (const GenConstr &g : p.nl->gencons)
        if (periodic(g) && g.x >= 0 && g.x < p.ncols && p.vtype[(size_t) g.x] == 'C') op[(size_t) g.x] = 1;
    // Only where nothing else nonlinear takes the column.
    std::vector<GenConstr> others;
    for (const GenConstr &g : p.nl->gencons)
        if (!periodic(g)) others.push_back(g);
        else if (g.y >= 0 && g.y < p.ncols) op[(size_t) g.y] = 0;
    NlParts rest = *p.nl;
    rest.gencons = std::move(others);
    EngineProblem q;
    q.ncols = p.ncols;
    q.nl = std::make_shared<NlParts>(std::move(rest));
    const std::vector<char> taken = nonlinear_columns(q);
    for (const GenConstr &g : p.nl->gencons)
        if (periodic(g) && g.y >= 0 && g.y < p.ncols) op[(size_t) g.y] = 0;
    for (int j = 0; j < p.ncols; j++)
        if (taken[(size_t) j]) op[(size_t) j] = 0;
    return op;
}

bool periodic_direction_usable(const EngineProblem &p, const std::vector<double> &d) {
    const std::vector<char> op = periodic_operands(p);
    int moving = 0;
    bool integer_moves = false;
    for (int j = 0; j < p.ncols && j < (int) d.size(); j++) {
        if (!(std::fabs(d[(size_t) j]) > kPeriodicStill)) continue;
        moving += op[(size_t) j];
        integer_moves = integer_moves || p.vtype[(size_t) j] != 'C';
    }
    return moving == 0 || (moving == 1 && !integer_moves);
}

namespace {

// Columns a direction leaves where they are (see ray_problem); periodic
// operands move only with `periodic`.
std::vector<char> fixed_columns(const EngineProblem &p, bool periodic) {
    std::vector<char> fixed = nonlinear_columns(p);
    const std::vector<char> op = periodic ? periodic_operands(p) : std::vector<char>((size_t) p.ncols, 0);
    for (int j = 0; j < p.ncols; j++) {
        if (op[(size_t) j]) fixed[(size_t) j] = 0;
        if (p.vtype[j] == 'S' || p.vtype[j] == 'N' || p.vtype[j] == 'B') fixed[(size_t) j] = 1;
    }
    return fixed;
}

}  // namespace

std::vector<char> nonlinear_columns(const EngineProblem &p) {
    std::vector<char> fixed((size_t) p.ncols, 0);
    if (!p.nl) return fixed;
    const NlParts &nl = *p.nl;
    mark_tree(nl.obj.opcode, nl.obj.data, fixed);
    for (const NLTree &t : nl.trees) mark_tree(t.opcode, t.data, fixed);
    for (const GenConstr &g : nl.gencons) {
        for (int j : {g.resvar, g.x, g.y, g.binvar}) mark(j, fixed);
        for (int j : g.vars) mark(j, fixed);
        mark_tree(g.opcode, g.data, fixed);
    }
    for (const SosSet &s : nl.sos)
        for (int j : s.vars) mark(j, fixed);
    for (const PwlTerm &t : nl.pwl) mark(t.var, fixed);
    return fixed;
}

namespace {

// A row a.d kept on the sides where lo <= a.x <= hi has a bound.
void add_row(EngineProblem &d, const std::vector<int> &ind, const std::vector<double> &val, double lo, double hi) {
    for (size_t k = 0; k < ind.size(); k++) {
        d.rind.push_back(ind[k]);
        d.rval.push_back(val[k]);
    }
    d.rbeg.push_back((int) d.rind.size());
    d.rlo.push_back(lo > -kInf ? 0.0 : -kInf);
    d.rhi.push_back(hi < kInf ? 0.0 : kInf);
    d.nrows++;
}

// The rows (Q d)_j = 0 of the symmetric matrix of the terms `q`, for every
// column j, or for those that `keep` marks.
void add_zero_product(EngineProblem &d, const QTerms &q, int ncols, const std::vector<char> *keep = nullptr) {
    std::vector<std::vector<std::pair<int, double>>> rows((size_t) ncols);
    for (size_t k = 0; k < q.size(); k++) {
        rows[(size_t) q.row[k]].emplace_back(q.col[k], q.val[k]);
        rows[(size_t) q.col[k]].emplace_back(q.row[k], q.val[k]);
    }
    std::vector<double> dense((size_t) ncols, 0.0);
    std::vector<int> ind;
    std::vector<double> val;
    for (size_t r = 0; r < rows.size(); r++) {
        const auto &row = rows[r];
        if (row.empty() || (keep && !(*keep)[r])) continue;
        ind.clear();
        val.clear();
        for (const auto &[j, v] : row) dense[(size_t) j] += v;
        for (const auto &[j, v] : row)
            if (dense[(size_t) j] != 0.0) {
                ind.push_back(j);
                val.push_back(dense[(size_t) j]);
                dense[(size_t) j] = 0.0;
            }
        if (!ind.empty()) add_row(d, ind, val, 0.0, 0.0);
    }
}

// A direction over one or two columns: d = sum val[k] e_col[k], made from
// the data by products, sums and exact square roots alone, so that a row
// or a curvature that is zero along it computes as zero up to rounding.
struct Flat {
    std::vector<int> col;
    std::vector<double> val;
};

// Whether d keeps the row lo <= sum val*x[ind] <= hi: a.d >= 0 where the row
// has a lower side, <= 0 where it has an upper one.
bool keeps_row(const std::vector<int> &ind, const std::vector<double> &val, double lo, double hi, const Flat &d) {
    double sum = 0.0, size = 0.0;
    for (size_t k = 0; k < ind.size(); k++)
        for (size_t m = 0; m < d.col.size(); m++)
            if (ind[k] == d.col[m]) {
                sum += val[k] * d.val[m];
                size += std::fabs(val[k] * d.val[m]);
            }
    if (size == 0.0) return true;  // the row does not see d
    if (std::fabs(sum) <= kFlatRounding * size) sum = 0.0;
    return !((lo > -kInf && sum < 0.0) || (hi < kInf && sum > 0.0));
}

// Whether d keeps every row of `p`: its linear rows and the linear parts of
// its quadratic rows as above, and no quadratic part of a row refers to a
// column of d.
bool keeps_rows(const EngineProblem &p, const Flat &d) {
    for (int i = 0; i < p.nrows; i++) {
        const std::vector<int> ind(p.rind.begin() + p.rbeg[i], p.rind.begin() + p.rbeg[i + 1]);
        const std::vector<double> val(p.rval.begin() + p.rbeg[i], p.rval.begin() + p.rbeg[i + 1]);
        if (!keeps_row(ind, val, p.rlo[i], p.rhi[i], d)) return false;
    }
    if (!p.nl) return true;
    const NlParts &nl = *p.nl;
    for (size_t i = 0; i < nl.qsense.size(); i++) {
        const char q = nl.qsense[i];
        if (!keeps_row(nl.qlin[i].ind, nl.qlin[i].val, q == '<' ? -kInf : 0.0, q == '>' ? kInf : 0.0, d)) return false;
        const QTerms &t = nl.qquad[i];
        for (size_t k = 0; k < t.size(); k++)
            for (int j : d.col)
                if (t.row[k] == j || t.col[k] == j) return false;
    }
    return true;
}

// Whether every column of d may move its way: movable (not `fixed`) and
// without a bound on the side d moves it to.
bool within_bounds(const EngineProblem &p, const std::vector<char> &fixed, const Flat &d) {
    for (size_t m = 0; m < d.col.size(); m++) {
        const int j = d.col[m];
        if (fixed[(size_t) j] || (d.val[m] > 0.0 && p.ub[j] < kInf) || (d.val[m] < 0.0 && p.lb[j] > -kInf))
            return false;
    }
    return true;
}

// The objective sense * (x'Qx + cost'x) along d from x0: its rate
// h.x0 + linear (h per column) and its curvature d'Qd, with the size of
// the curvature's terms (what a zero is measured against).
struct FlatRate {
    std::vector<double> h;
    double linear = 0.0, curvature = 0.0, curvature_size = 0.0;
};

FlatRate rate_along(const EngineProblem &p, const std::vector<double> &cost, const Flat &d) {
    FlatRate f;
    f.h.assign((size_t) p.ncols, 0.0);
    std::vector<double> dense((size_t) p.ncols, 0.0);
    for (size_t m = 0; m < d.col.size(); m++) dense[(size_t) d.col[m]] += d.val[m];
    for (size_t k = 0; k < p.qval.size(); k++) {
        const int r = p.qrow[k], c = p.qcol[k];
        const double v = p.sense * p.qval[k];
        f.h[(size_t) r] += v * dense[(size_t) c];
        f.h[(size_t) c] += v * dense[(size_t) r];
        const double term = v * dense[(size_t) r] * dense[(size_t) c];
        f.curvature += term;
        f.curvature_size += std::fabs(term);
    }
    for (size_t m = 0; m < d.col.size(); m++)
        if (d.col[m] < (int) cost.size()) f.linear += p.sense * cost[(size_t) d.col[m]] * d.val[m];
    return f;
}

// The rate of change of sense * objective at x along a direction.
double rate_at(const std::vector<double> &h, double linear, const std::vector<double> &x) {
    double v = linear;
    for (size_t k = 0; k < h.size() && k < x.size(); k++) v += h[k] * x[k];
    return v;
}

// The quadratic form of Q over columns i and j: a xi^2 + b xi xj + c xj^2.
void pair_form(const EngineProblem &p, int i, int j, double &a, double &b, double &c) {
    a = b = c = 0.0;
    for (size_t k = 0; k < p.qval.size(); k++) {
        const int r = p.qrow[k], s = p.qcol[k];
        if (r == i && s == i) a += p.qval[k];
        else if (r == j && s == j) c += p.qval[k];
        else if ((r == i && s == j) || (r == j && s == i)) b += p.qval[k];
    }
}

// Adds d = (u, v) over columns i and j and its opposite.
void add_both_ways(int i, int j, double u, double v, std::vector<Flat> &out) {
    if (u == 0.0 || v == 0.0 || !std::isfinite(u) || !std::isfinite(v)) return;  // one column: tried alone
    out.push_back(Flat{{i, j}, {u, v}});
    out.push_back(Flat{{i, j}, {-u, -v}});
}

// The directions over columns i and j along which Q has no curvature:
// where a xi^2 + b xi xj + c xj^2 vanishes, the roots of the form;
// where the form is zero, every direction of the plane, and among them
// those that keep a row with equality, the edges of the cone of
// directions that keep the rows (the rate being linear in d, an edge of
// the cone improves where any direction of it does).
void pair_directions(const EngineProblem &p, int i, int j, std::vector<Flat> &out) {
    double a, b, c;
    pair_form(p, i, j, a, b, c);
    if (a == 0.0 && b == 0.0 && c == 0.0) {
        auto edge = [&](const std::vector<int> &ind, const std::vector<double> &val) {
            double ai = 0.0, aj = 0.0;
            for (size_t k = 0; k < ind.size(); k++) {
                if (ind[k] == i) ai += val[k];
                if (ind[k] == j) aj += val[k];
            }
            add_both_ways(i, j, aj, -ai, out);
        };
        for (int r = 0; r < p.nrows; r++)
            edge(std::vector<int>(p.rind.begin() + p.rbeg[r], p.rind.begin() + p.rbeg[r + 1]),
                 std::vector<double>(p.rval.begin() + p.rbeg[r], p.rval.begin() + p.rbeg[r + 1]));
        if (p.nl)
            for (const SparseVec &l : p.nl->qlin) edge(l.ind, l.val);
        return;
    }
    if (c == 0.0) {  // xi (a xi + b xj) = 0
        if (b != 0.0) add_both_ways(i, j, b, -a, out);
        return;
    }
    // Irrational roots are left out: a direction of the cone along such a
    // root has bending neighbours in the cone, which the curved directions'
    // search finds; and no multiple of it would keep integer columns integral.
    const double disc = b * b - 4.0 * a * c;
    const double root = std::sqrt(std::max(disc, 0.0));
    if (disc < 0.0 || root * root != disc) return;
    // d = (2c, -b +- root): a (2c)^2 + b (2c)(-b +- root) + c (-b +- root)^2 = 0
    add_both_ways(i, j, 2.0 * c, root - b, out);
    if (root != 0.0) add_both_ways(i, j, 2.0 * c, -root - b, out);
}

// Columns a flat direction may use: movable, with a side without a bound,
// those with quadratic terms first; at most kMaxPairColumns.
std::vector<int> pair_columns(const EngineProblem &p, const std::vector<char> &fixed,
                              const std::vector<char> &quadratic) {
    std::vector<int> cols;
    for (int pass = 0; pass < 2; pass++)
        for (int j = 0; j < p.ncols && cols.size() < kMaxPairColumns; j++)
            if (!fixed[(size_t) j] && (quadratic[(size_t) j] != 0) == (pass == 0) &&
                (p.lb[j] <= -kInf || p.ub[j] >= kInf))
                cols.push_back(j);
    return cols;
}

// The directions tried: single columns with quadratic terms, then pairs.
std::vector<Flat> flat_candidates(const EngineProblem &p, const std::vector<char> &fixed) {
    std::vector<char> quadratic((size_t) p.ncols, 0);
    for (size_t k = 0; k < p.qval.size(); k++)
        if (p.qval[k] != 0.0) quadratic[(size_t) p.qrow[k]] = quadratic[(size_t) p.qcol[k]] = 1;
    std::vector<Flat> out;
    for (int j = 0; j < p.ncols; j++)
        if (!fixed[(size_t) j] && quadratic[(size_t) j])
            for (double s : {1.0, -1.0}) out.push_back(Flat{{j}, {s}});
    const std::vector<int> cols = pair_columns(p, fixed, quadratic);
    for (size_t a = 0; a < cols.size(); a++)
        for (size_t b = a + 1; b < cols.size(); b++)
            if (quadratic[(size_t) cols[a]]) pair_directions(p, cols[a], cols[b], out);
    return out;
}

// The row on a starting point x that makes the rate along d improving by
// the margin; empty `ind` when d is not a flat direction (it bends, or its
// rate does not depend on x).
EngineRow improving_row(const FlatRate &f, double &margin) {
    EngineRow row;
    double size = 0.0;
    for (double v : f.h) size = std::max(size, std::fabs(v));
    if (std::fabs(f.curvature) > kFlatRounding * f.curvature_size || size == 0.0) return row;
    margin = kFlatMargin * std::max({1.0, size, std::fabs(f.linear)});
    for (size_t k = 0; k < f.h.size(); k++)
        if (f.h[k] != 0.0) {
            row.ind.push_back((int) k);
            row.val.push_back(f.h[k]);
        }
    row.hi = -f.linear - margin;
    return row;
}

}  // namespace

namespace {

// Tries the direction d: -1 a search stopped at a limit, 1 a point whose
// rate along d is checked negative, 0 none, 2 d is no flat direction
// (it leaves the bounds or a row, bends, or its rate is constant).
int try_direction(const EngineProblem &p, const std::vector<double> &cost, const std::vector<char> &fixed,
                  const Flat &d, const PointFinder &find_point) {
    if (!within_bounds(p, fixed, d) || !keeps_rows(p, d)) return 2;
    const FlatRate f = rate_along(p, cost, d);
    double margin = 0.0;
    const EngineRow row = improving_row(f, margin);
    if (row.ind.empty()) return 2;
    std::vector<double> x;
    const int found = find_point(row, x);
    if (found < 0) return -1;
    // The point's rate, recomputed: the engine met the row within its tolerances only.
    return found > 0 && (int) x.size() >= p.ncols && rate_at(f.h, f.linear, x) <= -0.5 * margin ? 1 : 0;
}

}  // namespace

int improving_flat_direction(const EngineProblem &p, const std::vector<double> &cost, const PointFinder &find_point) {
    const std::vector<char> fixed = fixed_columns(p, false);
    size_t singles = 0, pairs = 0;
    for (const Flat &d : flat_candidates(p, fixed)) {
        size_t &tried = d.col.size() == 1 ? singles : pairs;
        if (tried >= kMaxFlatDirections) continue;
        const int found = try_direction(p, cost, fixed, d, find_point);
        if (found == 2) continue;
        tried++;
        if (found != 0) return found;
    }
    return 0;
}

namespace {

// Whether column j lacks a bound on a side.
bool open_side(const EngineProblem &p, int j) { return p.lb[j] <= -kInf || p.ub[j] >= kInf; }

// Whether the problem's constraints are linear rows alone.
bool linear_rows_only(const EngineProblem &p) {
    if (!p.nl) return true;
    const NlParts &nl = *p.nl;
    return nl.qsense.empty() && nl.trees.empty() && nl.obj.size() == 0 && nl.gencons.empty() && nl.sos.empty() &&
           nl.pwl.empty();
}

// The fraction nearest `v` (|v| <= 1) with a denominator up to
// kMaxDenominator, within kFractionTol of it (continued fractions): its
// numerator and denominator, false when none is that near.
bool near_fraction(double v, long &num, long &den) {
    long h0 = 0, h1 = 1, k0 = 1, k1 = 0;
    double rest = v;
    for (int step = 0; step < 64; step++) {
        const double a = std::floor(rest);
        if (std::fabs(a) > (double) kMaxDenominator) break;  // the next denominator would be too large
        const long h2 = (long) a * h1 + h0, k2 = (long) a * k1 + k0;
        if (k2 > kMaxDenominator) break;
        h0 = h1, h1 = h2, k0 = k1, k1 = k2;
        if (std::fabs(v - (double) h1 / (double) k1) <= kFractionTol) {
            num = h1;
            den = k1;
            return true;
        }
        if (rest - a <= 0.0) break;
        rest = 1.0 / (rest - a);
    }
    return false;
}

// The search's part for directions that Q bends nowhere though Q d is not
// zero at a column without a bound: the row d'Qd = 0 over the directions'
// columns, and the points' columns within +-box (points of the model all
// the same), as the rate's terms of such columns are bilinear too.
void add_no_bending(const EngineProblem &p, double box, EngineProblem &s) {
    const int n = p.ncols;
    auto nl = std::make_shared<NlParts>();
    QTerms q;
    for (size_t m = 0; m < p.qval.size(); m++) {
        q.row.push_back(p.qrow[m] + n);
        q.col.push_back(p.qcol[m] + n);
        q.val.push_back(p.qval[m]);
    }
    nl->qlin.emplace_back();
    nl->qquad.push_back(std::move(q));
    nl->qsense.push_back('=');
    nl->qrhs.push_back(0.0);
    s.nl = std::move(nl);
    for (int j = 0; j < n; j++) {
        s.lb[j] = std::max(s.lb[j], -box);
        s.ub[j] = std::min(s.ub[j], box);
    }
}

}  // namespace

bool has_flat_search(const EngineProblem &p, bool bending) {
    if (p.qval.empty() || p.multi.size() > 1 || !linear_rows_only(p)) return false;
    const std::vector<char> fixed = fixed_columns(p, false);
    auto moves = [&](int j) { return open_side(p, j) && !fixed[(size_t) j]; };
    for (size_t k = 0; k < p.qval.size(); k++) {
        const int r = p.qrow[k], c = p.qcol[k];
        if (p.qval[k] == 0.0) continue;
        // Bending: a term of two columns a direction may move; else a term
        // of a bounded column with one a direction may move.
        if (bending ? moves(r) && moves(c) : (!open_side(p, r) && moves(c)) || (!open_side(p, c) && moves(r)))
            return true;
    }
    return false;
}

EngineProblem flat_search_problem(const EngineProblem &p, const std::vector<double> &cost, double box) {
    const size_t n = (size_t) p.ncols;
    const bool bending = box > 0.0;
    const EngineProblem k = ray_problem(p, cost, bending ? RayKind::Cone : RayKind::Flat);
    EngineProblem s = p;
    s.name = "flat directions";
    s.nl = std::make_shared<NlParts>();
    s.start.clear();
    s.vbasis.clear();
    s.cbasis.clear();
    s.multi.clear();
    s.objcon = 0.0;
    s.obj.assign(n, 0.0);
    s.obj.insert(s.obj.end(), k.obj.begin(), k.obj.end());
    s.lb.insert(s.lb.end(), k.lb.begin(), k.lb.end());
    s.ub.insert(s.ub.end(), k.ub.begin(), k.ub.end());
    s.vtype.insert(s.vtype.end(), k.vtype.begin(), k.vtype.end());
    s.ncols = (int) (2 * n);
    for (int i = 0; i < k.nrows; i++) {
        for (int m = k.rbeg[i]; m < k.rbeg[i + 1]; m++) {
            s.rind.push_back(k.rind[m] + (int) n);
            s.rval.push_back(k.rval[m]);
        }
        s.rbeg.push_back((int) s.rind.size());
        s.rlo.push_back(k.rlo[i]);
        s.rhi.push_back(k.rhi[i]);
        s.nrows++;
    }
    // The rate (grad of x'Qx at x).d: v (x_r d_c + x_c d_r) per term; the
    // parts of columns without a bound vanish, as (Q d)_j = 0 there.
    s.qrow.clear();
    s.qcol.clear();
    s.qval.clear();
    for (size_t m = 0; m < p.qval.size(); m++) {
        const int r = p.qrow[m], c = p.qcol[m];
        for (const auto &[at, along] : {std::pair<int, int>{r, c}, std::pair<int, int>{c, r}})
            if (bending || !open_side(p, at)) {
                s.qrow.push_back(at);
                s.qcol.push_back(along + (int) n);
                s.qval.push_back(p.qval[m]);
            }
    }
    if (bending) add_no_bending(p, box, s);
    return s;
}

bool integer_direction(const std::vector<double> &v, std::vector<double> &d) {
    const size_t n = v.size();
    double top = 0.0;
    for (double x : v) top = std::max(top, std::fabs(x));
    if (!(top > kFractionTol)) return false;
    // Rounded to small fractions and scaled to integers: the vertices of a
    // cone over such data are, and sums along an integer direction compute
    // exactly.
    std::vector<long> num(n, 0), den(n, 1);
    long lcm = 1;
    for (size_t j = 0; j < n; j++) {
        if (!near_fraction(v[j] / top, num[j], den[j])) return false;
        lcm = std::lcm(lcm, den[j]);
        if (lcm > kMaxDenominator) return false;
    }
    d.assign(n, 0.0);
    for (size_t j = 0; j < n; j++) d[j] = (double) (num[j] * (lcm / den[j]));
    return true;
}

int flat_direction_from_search(const EngineProblem &p, const std::vector<double> &cost,
                               const std::vector<double> &found, const PointFinder &find_point) {
    const size_t n = (size_t) p.ncols;
    std::vector<double> whole;
    if (found.size() < 2 * n ||
        !integer_direction(std::vector<double>(found.begin() + (long) n, found.begin() + (long) (2 * n)), whole))
        return 0;
    Flat d;
    for (size_t j = 0; j < n; j++)
        if (whole[j] != 0.0) {
            d.col.push_back((int) j);
            d.val.push_back(whole[j]);
        }
    if (d.col.empty()) return 0;
    const int tried = try_direction(p, cost, fixed_columns(p, false), d, find_point);
    return tried == 2 ? 0 : tried;
}

namespace {

// Whether the sum of the terms `terms` is zero up to rounding.
bool zero_sum(const std::vector<double> &terms) {
    double sum = 0.0, size = 0.0;
    for (double t : terms) {
        sum += t;
        size += std::fabs(t);
    }
    return std::fabs(sum) <= kFlatRounding * size;
}

// Whether p's rows, Q d and cost.d are all zero along d.
bool leaves_unchanged(const EngineProblem &p, const std::vector<double> &cost, const std::vector<double> &d) {
    for (int i = 0; i < p.nrows; i++) {
        std::vector<double> terms;
        for (int k = p.rbeg[i]; k < p.rbeg[i + 1]; k++) terms.push_back(p.rval[k] * d[p.rind[k]]);
        if (!zero_sum(terms)) return false;
    }
    std::vector<std::vector<double>> qd((size_t) p.ncols);
    for (size_t k = 0; k < p.qval.size(); k++) {
        qd[p.qrow[k]].push_back(p.qval[k] * d[p.qcol[k]]);
        qd[p.qcol[k]].push_back(p.qval[k] * d[p.qrow[k]]);
    }
    for (const std::vector<double> &terms : qd)
        if (!zero_sum(terms)) return false;
    std::vector<double> terms;
    for (int j = 0; j < p.ncols; j++) terms.push_back(cost[j] * d[j]);
    return zero_sum(terms);
}

// The columns whose bound stops a shift by -k d (k > 0).
std::vector<int> stopping_columns(const EngineProblem &p, const std::vector<double> &d) {
    std::vector<int> cols;
    for (int j = 0; j < p.ncols; j++)
        if ((d[j] > 0.0 && p.lb[j] > -kInf) || (d[j] < 0.0 && p.ub[j] < kInf)) cols.push_back(j);
    return cols;
}

}  // namespace

bool shift_window(const EngineProblem &p, const std::vector<double> &cost, const std::vector<double> &d, int j,
                  int &col, double &lo, double &hi) {
    if ((int) d.size() < p.ncols || !linear_rows_only(p) || !leaves_unchanged(p, cost, d)) return false;
    const std::vector<char> fixed = fixed_columns(p, false);
    for (int k = 0; k < p.ncols; k++)
        if (d[k] != 0.0 && fixed[(size_t) k]) return false;
    std::vector<double> back(d);
    for (double &v : back) v = -v;
    const std::vector<double> *ways[2] = {&d, &back};
    for (const std::vector<double> *way : ways) {
        const std::vector<int> stop = stopping_columns(p, *way);
        if (stop.size() != 1) continue;
        col = stop[0];
        const double step = std::fabs((*way)[col]);
        lo = (*way)[col] > 0.0 ? p.lb[col] : p.ub[col] - step;
        hi = lo + step;
        return true;
    }
    if (!stopping_columns(p, d).empty() || !stopping_columns(p, back).empty() || d[j] == 0.0) return false;
    col = j;
    lo = 0.0;
    hi = std::fabs(d[j]);
    return true;
}

bool may_have_ray(const EngineProblem &p) {
    const std::vector<char> fixed = fixed_columns(p, true);
    for (int j = 0; j < p.ncols; j++)
        if (!fixed[(size_t) j] && (p.lb[j] <= -kInf || p.ub[j] >= kInf)) return true;
    return false;
}

EngineProblem ray_problem(const EngineProblem &p, const std::vector<double> &cost, RayKind kind) {
    EngineProblem d;
    d.ncols = p.ncols;
    d.sense = p.sense;
    d.name = "directions";
    d.nl = std::make_shared<NlParts>();
    const std::vector<char> fixed = fixed_columns(p, kind == RayKind::Linear);
    d.obj.assign((size_t) p.ncols, 0.0);
    d.vtype.assign((size_t) p.ncols, 'C');
    d.lb.assign((size_t) p.ncols, 0.0);
    d.ub.assign((size_t) p.ncols, 0.0);
    for (int j = 0; j < p.ncols; j++) {
        if (fixed[(size_t) j]) continue;
        if (p.lb[j] <= -kInf) d.lb[j] = -1.0;
        if (p.ub[j] >= kInf) d.ub[j] = 1.0;
    }
    // Operands of increasing functions move only the way that betters
    // their results (see monotone_operands).
    const std::vector<int> toward = kind == RayKind::Linear ? monotone_operands(p, cost) : std::vector<int>();
    for (size_t j = 0; j < toward.size(); j++) {
        if (toward[j] > 0 && p.ub[j] >= kInf) d.ub[j] = 1.0;
        if (toward[j] < 0 && p.lb[j] <= -kInf) d.lb[j] = -1.0;
    }
    double top = 1.0;
    for (double c : cost) top = std::max(top, std::fabs(c));
    // An exponential outruns any linear cost: any step of its operand up
    // improves the objective without end.
    for (size_t j = 0; j < toward.size() && j < cost.size(); j++)
        if (toward[j] == 2 && d.ub[j] > 0.0) d.obj[j] = cost[j] - p.sense * kOutrun * top;
    d.rbeg.push_back(0);
    for (int i = 0; i < p.nrows; i++) {
        const std::vector<int> ind(p.rind.begin() + p.rbeg[i], p.rind.begin() + p.rbeg[i + 1]);
        const std::vector<double> val(p.rval.begin() + p.rbeg[i], p.rval.begin() + p.rbeg[i + 1]);
        add_row(d, ind, val, p.rlo[i], p.rhi[i]);
    }
    if (p.nl) {
        const NlParts &nl = *p.nl;
        for (size_t i = 0; i < nl.qsense.size(); i++) {
            const char s = nl.qsense[i];
            add_row(d, nl.qlin[i].ind, nl.qlin[i].val, s == '<' ? -kInf : 0.0, s == '>' ? kInf : 0.0);
            add_zero_product(d, nl.qquad[i], p.ncols);
        }
    }
    QTerms q;
    q.row = p.qrow;
    q.col = p.qcol;
    q.val = p.qval;
    if (kind == RayKind::Cone) {
        for (int j = 0; j < p.ncols && j < (int) cost.size(); j++) d.obj[j] = cost[j];
    } else if (kind == RayKind::Linear || kind == RayKind::Flat) {
        std::vector<char> open((size_t) p.ncols, 1);
        if (kind == RayKind::Flat)
            for (int j = 0; j < p.ncols; j++) open[(size_t) j] = p.lb[j] <= -kInf || p.ub[j] >= kInf;
        add_zero_product(d, q, p.ncols, &open);
        // The operands moved toward their functions' growth keep their weight.
        for (int j = 0; j < p.ncols && j < (int) cost.size(); j++)
            if (d.obj[j] == 0.0) d.obj[j] = cost[j];

    } else {
        d.qrow = p.qrow;
        d.qcol = p.qcol;
        d.qval = p.qval;
    }
    return d;
}

}  // namespace ztr
