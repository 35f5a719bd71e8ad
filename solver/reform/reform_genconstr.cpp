// Exact mixed-integer linear formulations of the model's general
// constraints for the engine: max, min, abs, and, or, the 1- and
// infinity-norms, indicator and piecewise-linear constraints. The big-M
// values are the tightest that the operands' bounds (and the result's)
// give; a constraint with no exact linear form, or one that would need a
// bound the model does not have, is refused with the reason. New columns
// and rows are appended after the problem's own and never leave the solve.
#include "reform/reform_genconstr.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engines/dispatch.hpp"
#include "reform/reform.hpp"
#include "ztr_constants.h"

namespace ztr {
namespace {

constexpr double INF = 1e100;

bool finite(double v) { return v > -INF && v < INF; }

const char *kind_name(int type) {
    switch (type) {
        case ZTR_GENCONSTR_MAX: return "Max";
        case ZTR_GENCONSTR_MIN: return "Min";
        case ZTR_GENCONSTR_ABS: return "Abs";
        case ZTR_GENCONSTR_AND: return "And";
        case ZTR_GENCONSTR_OR: return "Or";
        case ZTR_GENCONSTR_NORM: return "Norm";
        case ZTR_GENCONSTR_INDICATOR: return "Indicator";
        case ZTR_GENCONSTR_PWL: return "Piecewise-linear";
        case ZTR_GENCONSTR_POLY: return "Polynomial";
        case ZTR_GENCONSTR_EXP: return "Exponential";
        case ZTR_GENCONSTR_EXPA: return "Exponential";
        case ZTR_GENCONSTR_LOG: return "Logarithm";
        case ZTR_GENCONSTR_LOGA: return "Logarithm";
        case ZTR_GENCONSTR_POW: return "Power";
        case ZTR_GENCONSTR_SIN: return "Sine";
        case ZTR_GENCONSTR_COS: return "Cosine";
        case ZTR_GENCONSTR_TAN: return "Tangent";
        case ZTR_GENCONSTR_LOGISTIC: return "Logistic";
        case ZTR_GENCONSTR_NL: return "Nonlinear";
        default: return "General";
    }
}

struct Reform {
    EngineProblem &p;
    const ModelData &d;
    std::string &err;
    const int nuser;  // columns of the model itself
    std::vector<int> origin;  // model column an added column stands for, or -1
    std::vector<char> *relied = nullptr;  // model columns whose bounds were used
    const char *kind = "";
    std::string label;  // name of the constraint being rewritten

    Reform(EngineProblem &prob, const ModelData &data, std::string &e) : p(prob), d(data), err(e), nuser(prob.ncols) {}

    std::string var_name(int j) const {
        if (j >= nuser && origin[(size_t) (j - nuser)] >= 0) j = origin[(size_t) (j - nuser)];
        return j < nuser ? elem_label(d.vars, (size_t) j, "C") : std::string("an auxiliary variable");
    }

    int fail(int code, const std::string &what) {
        err = std::string(kind) + " constraint '" + label + "' " + what;
        return code;
    }
    int needs_bounds(int j) {
        return fail(ZTR_ERROR_NOT_SUPPORTED, "needs finite bounds on " + var_name(j) + " to be solved exactly");
    }
    int nonlinear(const char *what) {
        return fail(ZTR_ERROR_NOT_SUPPORTED,
                    std::string("has no exact linear form") + what + "; it needs a nonlinear engine");
    }

    int col(double lb, double ub, char type, int stands_for = -1) {
        origin.push_back(stands_for);
        return add_col(p, lb, ub, type, 0.0);
    }

    // lo <= sum val*x[ind] <= hi, repeated columns merged.
    void row(std::vector<int> ind, std::vector<double> val, double lo, double hi) {
        std::vector<size_t> order(ind.size());
        for (size_t k = 0; k < order.size(); k++) order[k] = k;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ind[a] < ind[b]; });
        std::vector<int> mi;
        std::vector<double> mv;
        for (size_t k : order) {
            if (!mi.empty() && mi.back() == ind[k]) mv.back() += val[k];
            else {
                mi.push_back(ind[k]);
                mv.push_back(val[k]);
            }
        }
        append_row(p, mi, mv, lo, hi);
    }

    void bounds(int j, double &lo, double &hi) {
        if (relied && j < nuser) (*relied)[(size_t) j] = 1;
        hull(p, j, lo, hi);
    }

    // A variable that can only take the values 0 and 1.
    bool binary(int j) {
        if (relied && j < nuser) (*relied)[(size_t) j] = 1;
        char t = p.vtype[(size_t) j];
        return t == 'B' || (t == 'I' && p.lb[(size_t) j] > -1.0 && p.ub[(size_t) j] < 2.0);
    }
    int need_binary(int j) {
        return fail(ZTR_ERROR_INVALID_ARGUMENT, "needs binary variables, and " + var_name(j) + " is not binary");
    }

    // One operand of a maximum: a column (or -1 for the constant) and its
    // bounds, all in the orientation of a maximum.
    struct Op {
        int col;
        double c, lo, hi;
    };

    // s*r = max over the operands (s = 1 for a maximum, -1 for a minimum,
    // whose operands come negated). Every operand is a lower bound of the
    // result; the result is at most the operand its selector binary picks.
    // Operands whose upper bound does not exceed another's lower bound are
    // never picked. M_i = (largest upper bound among the other operands, or the
    // result's own upper bound when smaller) - lower bound of operand i.
    int maximum(int r, double s, const std::vector<Op> &ops) {
        if (ops.empty()) return fail(ZTR_ERROR_INVALID_ARGUMENT, "has no operands");
        for (const Op &o : ops) {
            if (o.col >= 0) row({r, o.col}, {s, -s}, 0.0, INF);
            else row({r}, {s}, o.c, INF);
        }
        double rlo, rhi;
        bounds(r, rlo, rhi);
        const double rtop = s > 0 ? rhi : -rlo;
        // Operands that never exceed the largest lower bound are never
        // needed as the maximum: the operand with that lower bound is at
        // least as large.
        size_t kb = 0;
        for (size_t k = 1; k < ops.size(); k++)
            if (ops[k].lo > ops[kb].lo) kb = k;
        const double best_lo = ops[kb].lo;
        std::vector<Op> cand;
        for (size_t k = 0; k < ops.size(); k++)
            if (k == kb || ops[k].hi > best_lo) cand.push_back(ops[k]);
        auto at_most = [&](const Op &o, double M, int b) {
            // s*r - o <= M (1 - b)
            std::vector<int> ind{r};
            std::vector<double> val{s};
            double rhs = 0.0;
            if (o.col >= 0) {
                ind.push_back(o.col);
                val.push_back(-s);
            } else rhs = o.c;
            if (b >= 0) {
                ind.push_back(b);
                val.push_back(M);
                rhs += M;
            }
            row(ind, val, -INF, rhs);
        };
        if (cand.size() == 1) {
            at_most(cand[0], 0.0, -1);
            return 0;
        }
        // Largest and second largest upper bound among the candidates.
        size_t top = 0;
        for (size_t k = 1; k < cand.size(); k++)
            if (cand[k].hi > cand[top].hi) top = k;
        double second = -INF;
        for (size_t k = 0; k < cand.size(); k++)
            if (k != top) second = std::max(second, cand[k].hi);
        // An operand whose lower bound reaches the largest value any other
        // (and the result) can take is always the maximum, whatever the
        // bounds of the others: no binary, no big-M.
        auto up_of = [&](size_t k) { return std::min(rtop, k == top ? second : cand[top].hi); };
        for (size_t k = 0; k < cand.size(); k++) {
            if (finite(cand[k].lo) && up_of(k) <= cand[k].lo) {
                at_most(cand[k], 0.0, -1);
                return 0;
            }
        }
        std::vector<double> M(cand.size());
        for (size_t k = 0; k < cand.size(); k++) {
            double up = up_of(k);
            if (!finite(up)) {  // the result and another operand are unbounded above
                int other = r;
                for (size_t t = 0; t < cand.size(); t++)
                    if (t != k && !finite(cand[t].hi)) other = cand[t].col;
                return needs_bounds(other);
            }
            if (!finite(cand[k].lo)) return needs_bounds(cand[k].col);
            M[k] = up - cand[k].lo;
        }
        std::vector<int> sel;
        for (size_t k = 0; k < cand.size(); k++) {
            int b = col(0.0, 1.0, 'B');
            sel.push_back(b);
            at_most(cand[k], M[k], b);
        }
        row(sel, std::vector<double>(sel.size(), 1.0), 1.0, 1.0);
        return 0;
    }

    int maxmin(const GenConstr &g, bool is_max) {
        const double s = is_max ? 1.0 : -1.0;
        std::vector<Op> ops;
        for (int j : g.vars) {
            double lo, hi;
            bounds(j, lo, hi);
            if (is_max) ops.push_back({j, 0.0, lo, hi});
            else ops.push_back({j, 0.0, -hi, -lo});
        }
        // A constant at or beyond the engines' infinity on its idle side
        // (below for MAX, above for MIN) bounds nothing.
        if (is_max ? g.constant > -kInfiniteBound : g.constant < kInfiniteBound)
            ops.push_back({-1, s * g.constant, s * g.constant, s * g.constant});
        return maximum(g.resvar, s, ops);
    }

    // r = |x|: always r >= x and r >= -x, so that r >= |x| (and r >= 0)
    // hold whatever the bounds. Then r <= x or r <= -x: a sign-fixed x needs
    // no binary; otherwise the binary b picks the sign: r <= x - 2L(1 - b)
    // and r <= -x + 2U b, with L, U the bounds of x narrowed by those of r
    // (valid since |x| <= r <= upper bound of r).
    int absolute(int r, int x) {
        double lo, hi, rlo, rhi;
        bounds(x, lo, hi);
        bounds(r, rlo, rhi);
        if (finite(rhi)) {
            lo = std::max(lo, -rhi);
            hi = std::min(hi, rhi);
        }
        row({r, x}, {1.0, -1.0}, 0.0, INF);
        row({r, x}, {1.0, 1.0}, 0.0, INF);
        if (lo >= 0.0) {
            row({r, x}, {1.0, -1.0}, -INF, 0.0);
            return 0;
        }
        if (hi <= 0.0) {
            row({r, x}, {1.0, 1.0}, -INF, 0.0);
            return 0;
        }
        if (!finite(lo) || !finite(hi)) return needs_bounds(x);
        int b = col(0.0, 1.0, 'B');
        row({r, x, b}, {1.0, -1.0, -2.0 * lo}, -INF, -2.0 * lo);
        row({r, x, b}, {1.0, 1.0, -2.0 * hi}, -INF, 0.0);
        return 0;
    }

    // and: r <= x_i, r >= sum x - (n - 1); or: r >= x_i, r <= sum x.
    int andor(const GenConstr &g, bool is_and) {
        if (!binary(g.resvar)) return need_binary(g.resvar);
        for (int j : g.vars)
            if (!binary(j)) return need_binary(j);
        const double n = (double) g.vars.size();
        std::vector<int> ind{g.resvar};
        std::vector<double> val{1.0};
        for (int j : g.vars) {
            if (is_and) row({g.resvar, j}, {1.0, -1.0}, -INF, 0.0);
            else row({g.resvar, j}, {1.0, -1.0}, 0.0, INF);
            ind.push_back(j);
            val.push_back(-1.0);
        }
        if (is_and) row(ind, val, 1.0 - n, INF);
        else row(ind, val, -INF, 0.0);
        return 0;
    }

    // The 1-norm sums and the infinity-norm maximises new columns t_i = |x_i|.
    int norm(const GenConstr &g) {
        const bool one = g.a == 1.0, inf = g.a >= INF;
        if (!one && !inf) return nonlinear(g.a == 0.0 ? " (0-norm)" : " (2-norm)");
        double rlo, rhi;
        bounds(g.resvar, rlo, rhi);
        std::vector<int> ts;
        for (int j : g.vars) {
            double lo, hi;
            bounds(j, lo, hi);
            double top = std::max(std::fabs(lo), std::fabs(hi));
            if (!finite(lo) || !finite(hi)) top = INF;
            if (finite(rhi)) top = std::min(top, std::max(rhi, 0.0));
            int t = col(0.0, top, 'C', j);
            if (int rc = absolute(t, j)) return rc;
            ts.push_back(t);
        }
        if (one) {
            std::vector<int> ind{g.resvar};
            std::vector<double> val{1.0};
            for (int t : ts) {
                ind.push_back(t);
                val.push_back(-1.0);
            }
            row(ind, val, 0.0, 0.0);
            return 0;
        }
        std::vector<Op> ops;
        for (int t : ts) ops.push_back({t, 0.0, 0.0, p.ub[(size_t) t]});
        ops.push_back({-1, 0.0, 0.0, 0.0});  // the norm of nothing is 0
        return maximum(g.resvar, 1.0, ops);
    }

    // When the binary takes the trigger value, the row must hold:
    // a.x <= rhs + M(1 - z) with M = max(a.x) - rhs, and the same for >=,
    // z being the binary or its complement.
    int indicator(const GenConstr &g) {
        const int b = g.binvar;
        if (!binary(b)) return need_binary(b);
        double blo, bhi;
        bounds(b, blo, bhi);
        const double on = g.binval ? 1.0 : 0.0;
        const bool never = g.binval ? bhi < 0.5 : blo > 0.5;
        const bool always = g.binval ? blo > 0.5 : bhi < 0.5;
        if (never) return 0;
        auto side = [&](double sg) {  // sg = 1: a.x <= rhs; -1: a.x >= rhs
            if (always) {
                if (sg > 0) row(g.vars, g.vals, -INF, g.rhs);
                else row(g.vars, g.vals, g.rhs, INF);
                return 0;
            }
            double top = 0.0;  // max of sg * a.x
            for (size_t k = 0; k < g.vars.size(); k++) {
                double a = sg * g.vals[k];
                if (a == 0.0) continue;
                double lo, hi;
                bounds(g.vars[k], lo, hi);
                double v = a > 0 ? a * hi : a * lo;
                if (!finite(v)) return needs_bounds(g.vars[k]);
                top += v;
            }
            double M = top - sg * g.rhs;
            if (M <= 0.0) return 0;  // holds whatever the binary
            std::vector<int> ind = g.vars;
            std::vector<double> val;
            for (double a : g.vals) val.push_back(sg * a);
            // sg*a.x <= sg*rhs + M(1 - z), z = b (trigger 1) or 1 - b.
            ind.push_back(b);
            double rhs = sg * g.rhs;
            if (on > 0.5) {
                val.push_back(M);
                rhs += M;
            } else val.push_back(-M);
            row(ind, val, -INF, rhs);
            return 0;
        };
        if (g.sense != ZTR_GREATER_EQUAL)
            if (int rc = side(1.0)) return rc;
        if (g.sense != ZTR_LESS_EQUAL)
            if (int rc = side(-1.0)) return rc;
        return 0;
    }

    // y = f(x), f through the breakpoints (x non-decreasing; a repeated x is
    // a jump, where f takes the values on both sides) and continued beyond
    // the first and last points along the first and last segments. The graph
    // over the bounds of x is a union of segments; a binary picks one and a
    // continuous weight the point on it.
    int pwl(const GenConstr &g) {
        const std::vector<double> &X = g.xpts, &Y = g.ypts;
        const size_t n = std::min(X.size(), Y.size());
        if (n == 0) return fail(ZTR_ERROR_INVALID_ARGUMENT, "has no points");
        for (size_t k = 0; k < n; k++)
            if (!finite(X[k]) || !finite(Y[k])) return fail(ZTR_ERROR_INVALID_ARGUMENT, "has an infinite point");
        const int x = g.x, y = g.y;
        auto slope = [&](size_t k) { return (Y[k + 1] - Y[k]) / (X[k + 1] - X[k]); };
        const double left = n >= 2 && X[1] > X[0] ? slope(0) : 0.0;
        const double right = n >= 2 && X[n - 1] > X[n - 2] ? slope(n - 2) : 0.0;
        // One straight line over all the points: no binary, no bounds.
        auto same = [&](double a) { return std::fabs(a - left) <= 1e-12 * std::max(1.0, std::fabs(left)); };
        bool line = same(right);
        for (size_t k = 0; k + 1 < n && line; k++) {
            if (X[k + 1] == X[k]) line = Y[k + 1] == Y[k];
            else line = same(slope(k));
        }
        if (line) {
            row({y, x}, {1.0, -left}, Y[0] - left * X[0], Y[0] - left * X[0]);
            return 0;
        }
        double lo, hi;
        bounds(x, lo, hi);
        if (!finite(lo) || !finite(hi)) return needs_bounds(x);
        struct Seg {
            double a, fa, b, fb, k;  // from (a, fa) to (b, fb), slope k
        };
        std::vector<Seg> all;
        all.push_back(Seg{std::min(lo, X[0]), Y[0] + left * (std::min(lo, X[0]) - X[0]), X[0], Y[0], left});
        for (size_t k = 0; k + 1 < n; k++)
            if (X[k + 1] > X[k]) all.push_back(Seg{X[k], Y[k], X[k + 1], Y[k + 1], slope(k)});
        all.push_back(Seg{X[n - 1], Y[n - 1], std::max(hi, X[n - 1]),
                          Y[n - 1] + right * (std::max(hi, X[n - 1]) - X[n - 1]), right});
        // The value at t from the nearer end: a continuation's far end is
        // huge, and a value taken from there loses the digits of f(t).
        auto value = [](const Seg &s, double t) {
            return std::fabs(t - s.a) <= std::fabs(t - s.b) ? s.fa + s.k * (t - s.a) : s.fb + s.k * (t - s.b);
        };
        std::vector<Seg> segs;
        for (const Seg &s : all) {
            if (s.a > hi || s.b < lo) continue;
            Seg c = s;
            if (c.a < lo) {
                c.a = lo;
                c.fa = value(s, lo);
            }
            if (c.b > hi) {
                c.b = hi;
                c.fb = value(s, hi);
            }
            segs.push_back(c);
        }
        if (segs.empty()) return 0;  // empty domain: the bounds of x are infeasible
        // The point on a segment is its end nearer to 0 plus or minus a
        // length u in [0, b - a]: not a weight in [0, 1] times the length,
        // nor a length from a far end (over long segments either is too
        // small or too large for the engine's tolerances).
        struct Anchor {
            double at, f, dir;
        };
        auto anchor = [](const Seg &s) {
            return std::fabs(s.a) <= std::fabs(s.b) ? Anchor{s.a, s.fa, 1.0} : Anchor{s.b, s.fb, -1.0};
        };
        if (segs.size() == 1) {
            const Seg &s = segs[0];
            const Anchor e = anchor(s);
            int u = col(0.0, s.b - s.a, 'C');
            row({x, u}, {1.0, -e.dir}, e.at, e.at);
            row({y, u}, {1.0, -e.dir * s.k}, e.f, e.f);
            return 0;
        }
        // Binaries that pick a segment over such bounds hold its rows only
        // within the engine's tolerances times their size (it has been seen
        // to call the model infeasible).
        if (std::max(std::fabs(lo), std::fabs(hi)) >= kMaxFormulationValue)
            return nonlinear(" over a bound from 1e15 on");
        std::vector<int> xi{x}, yi{y}, zs;
        std::vector<double> xv{1.0}, yv{1.0};
        for (const Seg &s : segs) {
            const Anchor e = anchor(s);
            int z = col(0.0, 1.0, 'B');
            zs.push_back(z);
            xi.push_back(z);
            xv.push_back(-e.at);
            yi.push_back(z);
            yv.push_back(-e.f);
            if (s.b <= s.a) continue;
            int u = col(0.0, s.b - s.a, 'C');
            row({u, z}, {1.0, -(s.b - s.a)}, -INF, 0.0);
            xi.push_back(u);
            xv.push_back(-e.dir);
            yi.push_back(u);
            yv.push_back(-e.dir * s.k);
        }
        row(zs, std::vector<double>(zs.size(), 1.0), 1.0, 1.0);
        row(xi, xv, 0.0, 0.0);
        row(yi, yv, 0.0, 0.0);
        return 0;
    }

    int rewrite(const GenConstr &g) {
        kind = kind_name(g.type);
        switch (g.type) {
            case ZTR_GENCONSTR_MAX: return maxmin(g, true);
            case ZTR_GENCONSTR_MIN: return maxmin(g, false);
            case ZTR_GENCONSTR_ABS: return absolute(g.resvar, g.x);
            case ZTR_GENCONSTR_AND: return andor(g, true);
            case ZTR_GENCONSTR_OR: return andor(g, false);
            case ZTR_GENCONSTR_NORM: return norm(g);
            case ZTR_GENCONSTR_INDICATOR: return indicator(g);
            case ZTR_GENCONSTR_PWL: return pwl(g);
            default: return nonlinear("");
        }
    }
};

}  // namespace

int check_genconstr_binaries(EngineProblem &p, const ModelData &d, std::string &err) {
    Reform R(p, d, err);
    for (size_t k = 0; k < d.gencons.size(); k++) {
        const GenConstr &g = d.gencons.gc[k];
        R.label = elem_label(d.gencons, k, "GC");
        R.kind = kind_name(g.type);
        if (g.type == ZTR_GENCONSTR_AND || g.type == ZTR_GENCONSTR_OR) {
            if (!R.binary(g.resvar)) return R.need_binary(g.resvar);
            for (int j : g.vars)
                if (!R.binary(j)) return R.need_binary(j);
        } else if (g.type == ZTR_GENCONSTR_INDICATOR && !R.binary(g.binvar)) {
            return R.need_binary(g.binvar);
        }
    }
    return 0;
}

int reformulate_genconstrs(EngineProblem &p, const ModelData &d, std::string &err, std::vector<char> *relied) {
    Reform R(p, d, err);
    if (relied) {
        relied->assign((size_t) p.ncols, 0);
        R.relied = relied;
    }
    for (size_t k = 0; k < d.gencons.size(); k++) {
        R.label = elem_label(d.gencons, k, "GC");
        if (int rc = R.rewrite(d.gencons.gc[k])) return rc;
    }
    for (size_t k = 0; k < d.nlcons.size(); k++) {
        R.kind = "Nonlinear";
        R.label = elem_label(d.nlcons, k, "NC");
        if (int rc = R.nonlinear("")) return rc;
    }
    return 0;
}

}  // namespace ztr

namespace ztr {
namespace {

// Solution `x` of `p` again with every integer column fixed at its rounded
// value (and every semi-continuous column on or off as in `x`), so that the
// rows of the formulations hold within the feasibility tolerance and not
// only within the integrality tolerance times their big-M values. False
// (and `x` unchanged) when the fixed problem has no optimal solution.
bool polish_one(const EngineProblem &p, const EngineOptions &o, std::vector<double> &x, double &obj,
                std::vector<double> *rowact) {
    if (x.size() != (size_t) p.ncols) return false;
    EngineProblem q = p;
    q.start.clear();
    q.vbasis.clear();
    q.cbasis.clear();
    for (int j = 0; j < q.ncols; j++) {
        const char t = q.vtype[(size_t) j];
        const double v = x[(size_t) j];
        if (t == 'B' || t == 'I' || t == 'N') {
            q.lb[(size_t) j] = q.ub[(size_t) j] = std::round(v);
        } else if (t == 'S' && (q.lb[(size_t) j] > 0.0 || q.ub[(size_t) j] < 0.0)) {
            // Off (at 0) nearer 0 than the range; a range that holds 0 is
            // a plain one, whatever the point.
            double lo = std::min(std::fabs(q.lb[(size_t) j]), std::fabs(q.ub[(size_t) j]));
            if (std::fabs(v) <= 0.5 * lo) q.lb[(size_t) j] = q.ub[(size_t) j] = 0.0;
        }
        q.vtype[(size_t) j] = 'C';
    }
    EngineOptions lo = o;
    lo.output = false;
    lo.levels.clear();
    EngineHooks h;
    EngineResult r;
    if (engine_solve(q, lo, h, r) || r.status != ZTR_STATUS_OPTIMAL || !r.has_solution || r.x.size() != x.size())
        return false;
    x = r.x;
    obj = r.objval;
    if (rowact) *rowact = r.rowact;
    return true;
}

}  // namespace

void polish_solution(const EngineProblem &p, const EngineOptions &o, EngineResult &res) {
    if (!res.has_solution || !p.multi.empty()) return;
    if (!polish_one(p, o, res.x, res.objval, &res.rowact)) return;
    if (!res.pool_x.empty()) {
        res.pool_x[0] = res.x;
        if (!res.pool_obj.empty()) res.pool_obj[0] = res.objval;
    }
    for (size_t k = 1; k < res.pool_x.size(); k++) {
        double obj = k < res.pool_obj.size() ? res.pool_obj[k] : 0.0;
        if (polish_one(p, o, res.pool_x[k], obj, nullptr) && k < res.pool_obj.size()) res.pool_obj[k] = obj;
    }
}

}  // namespace ztr
