// Builds the direction problems of engine_rays.hpp.
#include "engines/engine_rays.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "ztr_constants.h"

namespace ztr {

namespace {

constexpr double kInf = kInfiniteSide;  // at or beyond: no bound (as the engines read bounds and sides)
constexpr size_t kMaxFlatDirections = 8;  // single-column directions tried, at most
// The rate asked of a starting point, relative to the size of the row's
// data: well beyond the engine's feasibility tolerance.
constexpr double kFlatMargin = 1e-3;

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

// Columns a direction leaves where they are (see ray_problem).
std::vector<char> fixed_columns(const EngineProblem &p) {
    std::vector<char> fixed = nonlinear_columns(p);
    for (int j = 0; j < p.ncols; j++)
        if (p.vtype[j] == 'S' || p.vtype[j] == 'N' || p.vtype[j] == 'B') fixed[(size_t) j] = 1;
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

// Whether moving column j by `s` (+1 or -1) keeps the linear row
// lo <= sum val*x[ind] <= hi.
bool keeps_row(const std::vector<int> &ind, const std::vector<double> &val, double lo, double hi, int j, double s) {
    double a = 0.0;
    for (size_t k = 0; k < ind.size(); k++)
        if (ind[k] == j) a += val[k];
    return !((lo > -kInf && a * s < 0.0) || (hi < kInf && a * s > 0.0));
}

// Whether moving column j by `s` keeps every row of `p`: its linear rows
// and the linear parts of its quadratic rows as above, and no quadratic
// part of a row refers to j.
bool keeps_rows(const EngineProblem &p, int j, double s) {
    for (int i = 0; i < p.nrows; i++) {
        const std::vector<int> ind(p.rind.begin() + p.rbeg[i], p.rind.begin() + p.rbeg[i + 1]);
        const std::vector<double> val(p.rval.begin() + p.rbeg[i], p.rval.begin() + p.rbeg[i + 1]);
        if (!keeps_row(ind, val, p.rlo[i], p.rhi[i], j, s)) return false;
    }
    if (!p.nl) return true;
    const NlParts &nl = *p.nl;
    for (size_t i = 0; i < nl.qsense.size(); i++) {
        const char q = nl.qsense[i];
        if (!keeps_row(nl.qlin[i].ind, nl.qlin[i].val, q == '<' ? -kInf : 0.0, q == '>' ? kInf : 0.0, j, s))
            return false;
        const QTerms &t = nl.qquad[i];
        for (size_t k = 0; k < t.size(); k++)
            if (t.row[k] == j || t.col[k] == j) return false;
    }
    return true;
}

// The gradient of sense * x'Qx along s e_j, as coefficients per column
// (a linear function of the starting point), and d'Qd.
std::vector<double> rate_coefficients(const EngineProblem &p, int j, double s, double &curvature) {
    std::vector<double> h((size_t) p.ncols, 0.0);
    curvature = 0.0;
    for (size_t k = 0; k < p.qval.size(); k++) {
        const int r = p.qrow[k], c = p.qcol[k];
        const double v = p.sense * p.qval[k] * s;
        if (c == j) h[(size_t) r] += v;
        if (r == j) h[(size_t) c] += v;
        if (r == j && c == j) curvature += p.qval[k];
    }
    return h;
}

// The rate of change of sense * objective at x along s e_j.
double rate_at(const std::vector<double> &h, double linear, const std::vector<double> &x) {
    double v = linear;
    for (size_t k = 0; k < h.size() && k < x.size(); k++) v += h[k] * x[k];
    return v;
}

}  // namespace

int improving_flat_direction(const EngineProblem &p, const std::vector<double> &cost, const PointFinder &find_point) {
    const std::vector<char> fixed = fixed_columns(p);
    std::vector<char> quadratic((size_t) p.ncols, 0);
    for (size_t k = 0; k < p.qval.size(); k++)
        if (p.qval[k] != 0.0) quadratic[(size_t) p.qrow[k]] = quadratic[(size_t) p.qcol[k]] = 1;
    size_t tried = 0;
    for (int j = 0; j < p.ncols && tried < kMaxFlatDirections; j++) {
        if (fixed[(size_t) j] || !quadratic[(size_t) j]) continue;
        for (double s : {1.0, -1.0}) {
            if ((s > 0 ? p.ub[j] < kInf : p.lb[j] > -kInf) || !keeps_rows(p, j, s)) continue;
            double curvature;
            const std::vector<double> h = rate_coefficients(p, j, s, curvature);
            double size = 0.0;
            for (double v : h) size = std::max(size, std::fabs(v));
            if (curvature != 0.0 || size == 0.0 || tried >= kMaxFlatDirections) continue;
            tried++;
            const double linear = j < (int) cost.size() ? p.sense * cost[j] * s : 0.0;
            const double margin = kFlatMargin * std::max({1.0, size, std::fabs(linear)});
            EngineRow row;
            for (int k = 0; k < p.ncols; k++)
                if (h[(size_t) k] != 0.0) {
                    row.ind.push_back(k);
                    row.val.push_back(h[(size_t) k]);
                }
            row.hi = -linear - margin;
            std::vector<double> x;
            const int found = find_point(row, x);
            if (found < 0) return -1;
            if (found > 0 && (int) x.size() >= p.ncols && rate_at(h, linear, x) <= -0.5 * margin) return 1;
        }
    }
    return 0;
}

bool may_have_ray(const EngineProblem &p) {
    const std::vector<char> fixed = fixed_columns(p);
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
    const std::vector<char> fixed = fixed_columns(p);
    d.obj.assign((size_t) p.ncols, 0.0);
    d.vtype.assign((size_t) p.ncols, 'C');
    d.lb.assign((size_t) p.ncols, 0.0);
    d.ub.assign((size_t) p.ncols, 0.0);
    for (int j = 0; j < p.ncols; j++) {
        if (fixed[(size_t) j]) continue;
        if (p.lb[j] <= -kInf) d.lb[j] = -1.0;
        if (p.ub[j] >= kInf) d.ub[j] = 1.0;
    }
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
        for (int j = 0; j < p.ncols && j < (int) cost.size(); j++) d.obj[j] = cost[j];
    } else {
        d.qrow = p.qrow;
        d.qcol = p.qcol;
        d.qval = p.qval;
    }
    return d;
}

}  // namespace ztr
