// Builds the direction problems of engine_rays.hpp.
#include "engines/engine_rays.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engines/nl_ranges.hpp"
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

// The rows Q d = 0 of the symmetric matrix of the terms `q`.
void add_zero_product(EngineProblem &d, const QTerms &q, int ncols) {
    std::vector<std::vector<std::pair<int, double>>> rows((size_t) ncols);
    for (size_t k = 0; k < q.size(); k++) {
        rows[(size_t) q.row[k]].emplace_back(q.col[k], q.val[k]);
        rows[(size_t) q.col[k]].emplace_back(q.row[k], q.val[k]);
    }
    std::vector<double> dense((size_t) ncols, 0.0);
    std::vector<int> ind;
    std::vector<double> val;
    for (const auto &row : rows) {
        if (row.empty()) continue;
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

int improving_flat_direction(const EngineProblem &p, const std::vector<double> &cost, const PointFinder &find_point) {
    const std::vector<char> fixed = fixed_columns(p, false);
    size_t singles = 0, pairs = 0;
    for (const Flat &d : flat_candidates(p, fixed)) {
        size_t &tried = d.col.size() == 1 ? singles : pairs;
        if (tried >= kMaxFlatDirections || !within_bounds(p, fixed, d) || !keeps_rows(p, d)) continue;
        const FlatRate f = rate_along(p, cost, d);
        double margin = 0.0;
        const EngineRow row = improving_row(f, margin);
        if (row.ind.empty()) continue;
        tried++;
        std::vector<double> x;
        const int found = find_point(row, x);
        if (found < 0) return -1;
        // The point's rate, recomputed: the engine met the row within its tolerances only.
        if (found > 0 && (int) x.size() >= p.ncols && rate_at(f.h, f.linear, x) <= -0.5 * margin) return 1;
    }
    return 0;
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
    if (kind == RayKind::Linear) {
        add_zero_product(d, q, p.ncols);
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
