// Values computed from the problem and the engine's points (see
// scip_values.hpp).
#include "engines/scip/run/scip_values.hpp"

#include <algorithm>
#include <cmath>

#include "engines/checks/engine_rays.hpp"
#include "engines/checks/nl_domains.hpp"
#include "engines/checks/nl_ranges.hpp"
#include "engines/scip/run/scip_api.hpp"
#include "ztr_constants.h"

namespace ztr::scip {

namespace {

// The values of the nodes of `t` at `x` (in `val`), and its root's, or -1.
int node_values(const NLTree &t, const std::vector<double> &x, bool &pole, std::vector<double> &val) {
    const int n = (int) t.size();
    val.assign((size_t) n, 0.0);
    if (n == 0) return -1;
    std::vector<std::vector<int>> kids;
    const int root = tree_children(t, kids);
    if (root < 0) return -1;
    std::vector<double> args;
    std::vector<std::pair<int, bool>> stack{{root, false}};
    while (!stack.empty()) {
        auto [i, expanded] = stack.back();
        stack.pop_back();
        if (!expanded) {
            stack.push_back({i, true});
            for (int k : kids[i]) stack.push_back({k, false});
            continue;
        }
        if (t.opcode[i] == ZTR_OPCODE_VARIABLE) {
            const int j = (int) t.data[i];
            val[i] = j >= 0 && j < (int) x.size() ? x[j] : 0.0;
            continue;
        }
        args.clear();
        for (int k : kids[i]) args.push_back(val[k]);
        val[i] = node_value(t.opcode[i], t.data[i], args, kPoleTol, pole);
    }
    return root;
}

}  // namespace

double tree_value(const NLTree &t, const std::vector<double> &x, bool &pole) {
    std::vector<double> val;
    const int root = node_values(t, x, pole, val);
    return root < 0 ? 0.0 : val[(size_t) root];
}

double tree_largest(const NLTree &t, const std::vector<double> &x) {
    std::vector<double> val;
    bool pole = false;
    node_values(t, x, pole, val);
    double top = 0.0;
    for (double v : val) top = std::max(top, std::fabs(v));
    return top;
}

double own_objective(const EngineProblem &p, const std::vector<double> &x) {
    double v = 0.0;
    for (size_t k = 0; k < p.qval.size(); k++) v += p.qval[k] * x[p.qrow[k]] * x[p.qcol[k]];
    bool pole = false;
    if (p.nl && p.nl->obj.size() > 0) v += tree_value(p.nl->obj, x, pole);
    return v;
}

bool objective_in_epigraph(const EngineProblem &p) { return !p.qval.empty() || (p.nl && p.nl->obj.size() > 0); }

namespace {

// Beyond this sum of the magnitudes of the objective's terms over the
// columns' bounds, its linear terms and offset stay in the epigraph row
// (see linear_terms_in_epigraph).
constexpr double kSplitMagnitude = 1e7;

}  // namespace

// Over columns without a bound, only the row that holds the whole
// objective bounds the search: the incumbent caps its epigraph column,
// and the engine's propagation through the row keeps the columns within
// the objective's level set (the linear terms outside it, a convex integer
// quadratic of five columns, four of them without a bound, branched
// through a million nodes at a gap of 1%). Over bounded columns the bounds
// do that, and the engine searches faster with the linear terms as costs,
// which its LP and its branching see at once (random convex MIQPs of 30
// columns: 3 to 130 times fewer nodes; the offset goes with them: inside
// the row one of them took 3,300 nodes in place of 370). Expression-tree
// objectives keep them in the row, and so do terms whose size over the
// bounds would leave the epigraph column far from the objective's value:
// the engine's tolerance, relative to that column, would be loose beside
// the objective (a quadratic part near 2e14 beside a constant that cancels
// it left the column 2e8 below the value).
bool linear_terms_in_epigraph(const EngineProblem &p, const std::vector<double> &cost, double offset) {
    if (p.nl && p.nl->obj.size() > 0) return true;
    auto reach = [&](int j, double &m) {
        const double lb = p.lb[(size_t) j], ub = p.ub[(size_t) j];
        if (p.vtype[(size_t) j] == 'B') {
            m = 1.0;
            return true;
        }
        if (!(lb > -kInfiniteBound && ub < kInfiniteBound)) return false;
        m = std::max(std::fabs(lb), std::fabs(ub));
        return true;
    };
    double size = std::fabs(offset), mr = 0.0, mc = 0.0;
    for (size_t k = 0; k < p.qval.size(); k++) {
        if (p.qval[k] == 0.0) continue;
        if (!reach(p.qrow[k], mr) || !reach(p.qcol[k], mc)) return true;
        size += std::fabs(p.qval[k]) * mr * mc;
    }
    for (int j = 0; j < p.ncols && j < (int) cost.size(); j++) {
        if (cost[(size_t) j] == 0.0) continue;
        if (!reach(j, mc)) return true;
        size += std::fabs(cost[(size_t) j]) * mc;
    }
    return !(size <= kSplitMagnitude);
}

double epigraph_objective(const EngineProblem &p, const std::vector<double> &cost, double offset,
                          const std::vector<double> &x) {
    double v = own_objective(p, x) + offset;
    for (size_t j = 0; j < cost.size() && j < x.size(); j++) v += cost[j] * x[j];
    return v;
}

double epigraph_magnitude(const EngineProblem &p, const std::vector<double> &cost, double offset,
                          const std::vector<double> &x) {
    double m = std::fabs(offset);
    for (size_t k = 0; k < p.qval.size(); k++) m += std::fabs(p.qval[k] * x[p.qrow[k]] * x[p.qcol[k]]);
    if (p.nl && p.nl->obj.size() > 0) m += tree_largest(p.nl->obj, x);
    for (size_t j = 0; j < cost.size() && j < x.size(); j++) m += std::fabs(cost[j] * x[j]);
    return m;
}

namespace {

// Interval propagation for implied_bounds: `lo`/`hi` only narrow, and a
// value from kInfiniteBound on counts as none.
struct Implied {
    const EngineProblem &p;
    std::vector<double> &lo, &hi;
    bool changed = false;

    static bool fin(double v) { return std::fabs(v) < kInfiniteBound; }
    void up(int j, double v) {
        if (j >= 0 && j < p.ncols && fin(v) && v < hi[(size_t) j]) {
            hi[(size_t) j] = v;
            changed = true;
        }
    }
    void down(int j, double v) {
        if (j >= 0 && j < p.ncols && fin(v) && v > lo[(size_t) j]) {
            lo[(size_t) j] = v;
            changed = true;
        }
    }
    double L(int j) const { return lo[(size_t) j]; }
    double H(int j) const { return hi[(size_t) j]; }

    // lo_i <= a.x <= hi_i: each column from the others' activity.
    void row(int i) {
        double amin = 0.0, amax = 0.0;
        int nmin = 0, nmax = 0;  // terms without a finite end
        // A term's least and greatest value, and whether each is finite.
        auto term = [&](int k, double &tmin, double &tmax, bool &fmin, bool &fmax) {
            const double a = p.rval[k], l = L(p.rind[k]), h = H(p.rind[k]);
            fmin = a > 0 ? fin(l) : a < 0 ? fin(h) : true;
            fmax = a > 0 ? fin(h) : a < 0 ? fin(l) : true;
            tmin = a == 0.0 ? 0.0 : a > 0 ? a * l : a * h;
            tmax = a == 0.0 ? 0.0 : a > 0 ? a * h : a * l;
        };
        double tmin, tmax;
        bool fmin, fmax;
        for (int k = p.rbeg[i]; k < p.rbeg[i + 1]; k++) {
            term(k, tmin, tmax, fmin, fmax);
            fmin ? (void) (amin += tmin) : (void) nmin++;
            fmax ? (void) (amax += tmax) : (void) nmax++;
        }
        for (int k = p.rbeg[i]; k < p.rbeg[i + 1]; k++) {
            const int j = p.rind[k];
            const double a = p.rval[k];
            if (a == 0.0) continue;
            term(k, tmin, tmax, fmin, fmax);
            // The others' least and greatest activity.
            const bool omin = nmin - !fmin == 0, omax = nmax - !fmax == 0;
            const double rmin = amin - (fmin ? tmin : 0.0), rmax = amax - (fmax ? tmax : 0.0);
            if (omin && fin(p.rhi[i])) (a > 0 ? up(j, (p.rhi[i] - rmin) / a) : down(j, (p.rhi[i] - rmin) / a));
            if (omax && fin(p.rlo[i])) (a > 0 ? down(j, (p.rlo[i] - rmax) / a) : up(j, (p.rlo[i] - rmax) / a));
        }
    }

    // The values of a piecewise-linear function over [L(x), H(x)].
    void pwl(const GenConstr &g) {
        const std::vector<double> &X = g.xpts, &Y = g.ypts;
        const size_t n = std::min(X.size(), Y.size());
        if (n == 0 || !fin(L(g.x)) || !fin(H(g.x))) return;
        auto at = [&](double t) {
            if (n == 1) return Y[0];
            size_t k = 0;
            if (t > X[0]) {
                k = n - 2;
                for (size_t i = 0; i + 1 < n; i++)
                    if (t <= X[i + 1]) {
                        k = i;
                        break;
                    }
            }
            while (k > 0 && X[k + 1] <= X[k]) k--;
            const double w = X[k + 1] > X[k] ? (t - X[k]) / (X[k + 1] - X[k]) : 0.0;
            return Y[k] + w * (Y[k + 1] - Y[k]);
        };
        double ylo = std::min(at(L(g.x)), at(H(g.x))), yhi = std::max(at(L(g.x)), at(H(g.x)));
        for (size_t k = 0; k < n; k++)
            if (X[k] >= L(g.x) && X[k] <= H(g.x)) {
                ylo = std::min(ylo, Y[k]);
                yhi = std::max(yhi, Y[k]);
            }
        down(g.y, ylo);
        up(g.y, yhi);
    }

    // res = max (s = 1) or min (s = -1) of vars and the constant.
    void extreme(const GenConstr &g, double s) {
        auto hi_s = [&](int j) { return s > 0 ? H(j) : -L(j); };
        auto lo_s = [&](int j) { return s > 0 ? L(j) : -H(j); };
        const bool has_c = std::fabs(g.constant) < kInfiniteBound;
        double top = has_c ? s * g.constant : -kInf, bottom = has_c ? s * g.constant : -kInf;
        bool all_top = true;
        for (int j : g.vars) {
            all_top = all_top && fin(hi_s(j));
            top = std::max(top, hi_s(j));
            bottom = std::max(bottom, lo_s(j));
        }
        if (all_top && fin(top)) s > 0 ? up(g.resvar, top) : down(g.resvar, -top);
        if (fin(bottom)) s > 0 ? down(g.resvar, bottom) : up(g.resvar, -bottom);
        const double rtop = s > 0 ? H(g.resvar) : -L(g.resvar);
        for (int j : g.vars)
            if (fin(rtop)) s > 0 ? up(j, rtop) : down(j, -rtop);
    }

    // res = |x| or a norm of vars: at most the sum (or largest) of the
    // magnitudes; each member's magnitude at most res, but for the 0-norm.
    void magnitude(int res, const std::vector<int> &vars, bool largest, bool zero_norm) {
        double sum = 0.0;
        bool all = true;
        for (int j : vars) {
            const double m = std::max(std::fabs(L(j)), std::fabs(H(j)));
            all = all && fin(L(j)) && fin(H(j));
            sum = zero_norm ? sum + 1.0 : largest ? std::max(sum, m) : sum + m;
        }
        if (all || zero_norm) up(res, sum);
        down(res, 0.0);
        if (zero_norm || !fin(H(res))) return;
        for (int j : vars) {
            up(j, H(res));
            down(j, -H(res));
        }
    }

    // y = f(x) of a function constraint whose range over [L(x), H(x)]
    // follows from the values at the ends (and at zero for even powers).
    void function(const GenConstr &g) {
        const double l = L(g.x), h = H(g.x);
        auto span = [&](double a, double b) {
            if (std::isfinite(a) && std::isfinite(b)) {
                down(g.y, std::min(a, b));
                up(g.y, std::max(a, b));
            }
        };
        switch (g.type) {
            case ZTR_GENCONSTR_SIN:
            case ZTR_GENCONSTR_COS: span(-1.0, 1.0); break;
            case ZTR_GENCONSTR_LOGISTIC: span(0.0, 1.0); break;
            case ZTR_GENCONSTR_EXP:
                if (fin(h)) span(0.0, std::exp(h));
                break;
            case ZTR_GENCONSTR_POW: {
                const double a = g.a;
                if (a < 0.0) {
                    // Over a range on one side of the pole (of a negative
                    // integer power, or the positive side of any other).
                    if (!(l > 0.0) && !(a == std::floor(a) && h < 0.0)) break;
                    const bool odd = std::fmod(a, 2.0) != 0.0;
                    auto f = [&](double v) { return std::pow(std::fabs(v), a) * (v < 0.0 && odd ? -1.0 : 1.0); };
                    span(f(l), f(h));
                    break;
                }
                if (!(a > 0.0) || !fin(l) || !fin(h)) break;
                const bool even = a == std::floor(a) && std::fmod(a, 2.0) == 0.0;
                const double lo = a == std::floor(a) ? l : std::max(l, 0.0);
                if (lo > h) break;
                const double fl = std::pow(std::fabs(lo), a) * (lo < 0.0 && !even ? -1.0 : 1.0);
                const double fh = std::pow(std::fabs(h), a) * (h < 0.0 && !even ? -1.0 : 1.0);
                span(even && lo < 0.0 && h > 0.0 ? 0.0 : std::min(fl, fh), std::max(fl, fh));
                break;
            }
            default: break;
        }
    }

    // y = f(x) of any other function constraint or expression tree: the
    // range of its tree over its columns' ranges.
    void tree_function(const GenConstr &g) {
        NLTree t;
        int res = -1;
        if (!function_tree(g, t, res)) return;
        std::vector<std::vector<int>> kids;
        const int root = tree_children(t, kids);
        if (root < 0) return;
        std::vector<double> rlo, rhi;
        std::vector<char> past;
        tree_ranges(t, lo, hi, rlo, rhi, past);
        down(res, rlo[(size_t) root]);
        up(res, rhi[(size_t) root]);
    }

    // x of y = f(k x + d) from y's range, through f's inverse.
    void operand(const GenConstr &g) {
        int x = -1;
        double xlo, xhi;
        if (!operand_from_result(g, lo, hi, x, xlo, xhi)) return;
        down(x, xlo);
        up(x, xhi);
    }

    void gencon(const GenConstr &g) {
        if (g.type >= ZTR_GENCONSTR_POLY && g.type <= ZTR_GENCONSTR_NL) operand(g);
        switch (g.type) {
            case ZTR_GENCONSTR_SIN:
            case ZTR_GENCONSTR_COS:
            case ZTR_GENCONSTR_LOGISTIC:
            case ZTR_GENCONSTR_EXP:
            case ZTR_GENCONSTR_POW: function(g); break;
            case ZTR_GENCONSTR_PWL: pwl(g); break;
            case ZTR_GENCONSTR_MAX: extreme(g, 1.0); break;
            case ZTR_GENCONSTR_MIN: extreme(g, -1.0); break;
            case ZTR_GENCONSTR_ABS: magnitude(g.resvar, {g.x}, true, false); break;
            case ZTR_GENCONSTR_NORM: magnitude(g.resvar, g.vars, g.a >= kInfiniteBound, g.a == 0.0); break;
            case ZTR_GENCONSTR_EXPA:
            case ZTR_GENCONSTR_LOG:
            case ZTR_GENCONSTR_LOGA:
            case ZTR_GENCONSTR_TAN:
            case ZTR_GENCONSTR_POLY:
            case ZTR_GENCONSTR_NL: tree_function(g); break;
            default: break;
        }
    }
};

constexpr int kImpliedRounds = 8;  // rounds of implied_bounds' propagation

}  // namespace

void implied_bounds(const EngineProblem &p, std::vector<double> &lo, std::vector<double> &hi) {
    lo.assign((size_t) p.ncols, -kInf);
    hi.assign((size_t) p.ncols, kInf);
    for (int j = 0; j < p.ncols; j++) {
        if (std::fabs(p.lb[j]) < kInfiniteBound) lo[(size_t) j] = p.lb[j];
        if (std::fabs(p.ub[j]) < kInfiniteBound) hi[(size_t) j] = p.ub[j];
    }
    Implied im{p, lo, hi};
    for (int round = 0; round < kImpliedRounds; round++) {
        im.changed = false;
        for (int i = 0; i < p.nrows; i++) im.row(i);
        if (p.nl)
            for (const GenConstr &g : p.nl->gencons) im.gencon(g);
        if (!im.changed) break;
    }
}

bool at_infinity(const EngineProblem &p, const std::vector<double> &lo, const std::vector<double> &hi,
                 const std::vector<double> &x, double obj, double inf, bool &huge) {
    huge = false;
    for (int j = 0; j < p.ncols; j++)
        if ((x[j] >= kHuge && hi[(size_t) j] >= inf) || (x[j] <= -kHuge && lo[(size_t) j] <= -inf)) huge = true;
    // An objective within rounding of the engine's infinity is there (the
    // engine stops its functions' values at it).
    if (huge || !(std::fabs(obj) < inf * (1.0 - 1e-6))) {
        huge = true;
        return true;
    }
    const NlParts &nl = *p.nl;
    bool pole = false;
    if (nl.obj.size() > 0) tree_value(nl.obj, x, pole);
    for (const NLTree &t : nl.trees)
        if (!pole) tree_value(t, x, pole);
    // A column that holds a function's value within a bound on the side of
    // its value is no infinity, however near the pole its argument lies.
    auto held = [&](int j) {
        if (j < 0 || j >= (int) x.size()) return false;
        return x[(size_t) j] >= 0.0 ? hi[(size_t) j] < inf : lo[(size_t) j] > -inf;
    };
    for (const GenConstr &g : nl.gencons) {
        if (pole) break;
        if (g.type == ZTR_GENCONSTR_NL && !held(g.resvar)) tree_value(NLTree{g.opcode, g.data, g.parent}, x, pole);
        else if (g.type == ZTR_GENCONSTR_POW && g.a < 0.0 && g.x >= 0 && g.x < (int) x.size() && !held(g.y))
            // Near zero, but not where the column's bounds keep it from zero.
            pole = std::fabs(x[g.x]) <= kPoleTol && lo[(size_t) g.x] <= 0.0 && hi[(size_t) g.x] >= 0.0;
    }
    return pole;
}

std::vector<int> folded_slacks(const EngineProblem &p, const std::vector<double> &cost,
                               const std::vector<EngineRow> &extra) {
    std::vector<int> folded((size_t) p.nrows, -1);
    std::vector<char> used = nonlinear_columns(p);
    std::vector<int> count((size_t) p.ncols, 0);
    auto use = [&](int j) {
        if (j >= 0 && j < p.ncols) used[(size_t) j] = 1;
    };
    for (int j = 0; j < p.ncols; j++)
        if (p.vtype[j] != 'C' || (j < (int) cost.size() && cost[j] != 0.0)) use(j);
    for (const EngineObjective &ob : p.multi)
        for (int j = 0; j < p.ncols && j < (int) ob.coef.size(); j++)
            if (ob.coef[j] != 0.0) use(j);
    for (size_t k = 0; k < p.qval.size(); k++) {
        use(p.qrow[k]);
        use(p.qcol[k]);
    }
    for (size_t i = 0; i < p.nl->qsense.size(); i++) {
        for (int j : p.nl->qlin[i].ind) use(j);
        for (size_t k = 0; k < p.nl->qquad[i].size(); k++) {
            use(p.nl->qquad[i].row[k]);
            use(p.nl->qquad[i].col[k]);
        }
    }
    for (const EngineRow &row : extra)
        for (int j : row.ind) use(j);
    for (int k = 0; k < p.rbeg[p.nrows]; k++) count[(size_t) p.rind[k]]++;
    for (int i = 0; i < p.nrows; i++) {
        if (p.rlo[i] != p.rhi[i] || p.rbeg[i + 1] - p.rbeg[i] < 2) continue;
        for (int k = p.rbeg[i]; k < p.rbeg[i + 1]; k++) {
            const int j = p.rind[k];
            if (count[(size_t) j] == 1 && !used[(size_t) j] && p.rval[k] != 0.0) {
                folded[(size_t) i] = j;
                used[(size_t) j] = 1;
                break;
            }
        }
    }
    return folded;
}

void folded_range(double rhs, double c, double lb, double ub, double &lo, double &hi) {
    auto at = [&](double v, double inf_side) { return std::fabs(v) >= kInf ? inf_side : rhs - c * v; };
    lo = c > 0 ? at(ub, -kInf) : at(lb, -kInf);
    hi = c > 0 ? at(lb, kInf) : at(ub, kInf);
}

void unfold(const EngineProblem &p, const std::vector<int> &folded, const std::vector<double> &lb,
            const std::vector<double> &ub, std::vector<double> &x) {
    for (int i = 0; i < p.nrows; i++) {
        const int sc = folded[(size_t) i];
        if (sc < 0) continue;
        double act = 0.0, c = 0.0;
        for (int k = p.rbeg[i]; k < p.rbeg[i + 1]; k++) {
            if (p.rind[k] == sc) c = p.rval[k];
            else act += p.rval[k] * x[p.rind[k]];
        }
        x[sc] = std::clamp((p.rlo[i] - act) / c, lb[sc], ub[sc]);
    }
}

}  // namespace ztr::scip
