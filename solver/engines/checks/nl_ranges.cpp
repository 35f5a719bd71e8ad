// Ranges of function values over their operands' ranges, and the texts
// that refuse or name functions the nonlinear engine cannot hold (see
// nl_ranges.hpp).
#include "engines/checks/nl_ranges.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engines/checks/nl_domains.hpp"
#include "ztr_constants.h"

namespace ztr {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Relative widening of an operand's range computed through an inverse.
constexpr double kInverseSlack = 1e-9;

// A range of values; `pole` where an end is infinite because the operation
// meets a pole (a division or negative power at zero, a logarithm at zero,
// a tangent across an odd multiple of pi/2) or is not known (no real
// value, an operation this file does not follow), not because the value
// grows that far.
struct Iv {
    double lo = -HUGE_VAL, hi = HUGE_VAL;
    bool pole = false;
};

bool finite_end(double v) { return std::fabs(v) < kInfiniteBound; }

Iv pole_range() {
    Iv r;
    r.pole = true;
    return r;
}

// The range between two values (not known when one has no real value).
Iv hull(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return pole_range();
    return {std::min(a, b), std::max(a, b)};
}

// A product in which zero times an infinite end is zero.
double times(double a, double b) { return a == 0.0 || b == 0.0 ? 0.0 : a * b; }

Iv mul(const Iv &a, const Iv &b) {
    const double v[4] = {times(a.lo, b.lo), times(a.lo, b.hi), times(a.hi, b.lo), times(a.hi, b.hi)};
    return {*std::min_element(v, v + 4), *std::max_element(v, v + 4)};
}

// Where a range b reaches zero at one end only, the values that a
// negative power (or a reciprocal) f, falling on each side of zero, takes
// over the rest of it: from f at the other end to infinity, on the side
// of zero b lies (`up` when f grows to +infinity on b's negative side, as
// an even power does); a range that does not is left to the caller.
bool one_sided_pole(const Iv &b, double (*f)(double, double), double e, bool up, Iv &r) {
    if (b.lo == 0.0 && b.hi > 0.0) r = {f(b.hi, e), HUGE_VAL, true};
    else if (b.hi == 0.0 && b.lo < 0.0) r = up ? Iv{f(b.lo, e), HUGE_VAL, true} : Iv{-HUGE_VAL, f(b.lo, e), true};
    else return false;
    return !std::isnan(r.lo) && !std::isnan(r.hi);
}

double inverse(double v, double) { return 1.0 / v; }
double raised(double v, double e) { return std::pow(v, e); }

// 1/x over the range b.
Iv reciprocal_range(const Iv &b, bool one_sided) {
    Iv r;
    if (one_sided && one_sided_pole(b, inverse, -1.0, false, r)) return r;
    if (b.lo <= 0.0 && b.hi >= 0.0) return pole_range();
    return hull(1.0 / b.lo, 1.0 / b.hi);
}

// x^e over the range b.
Iv power_range(const Iv &b, double e, bool one_sided = false) {
    auto f = [e](double v) { return std::pow(v, e); };
    if (e == std::floor(e)) {
        if (e == 0.0) return {1.0, 1.0};
        const bool even = std::fmod(e, 2.0) == 0.0;
        const bool across = b.lo <= 0.0 && b.hi >= 0.0;
        Iv r;
        if (e < 0.0 && one_sided && one_sided_pole(b, raised, e, even, r)) return r;
        if (e < 0.0 && across) return pole_range();
        r = hull(f(b.lo), f(b.hi));
        if (even && across) r.lo = 0.0;
        if (even && across) r.hi = std::max(f(b.lo), f(b.hi));
        return r;
    }
    if (b.hi < 0.0) return pole_range();
    const double lo = std::max(b.lo, 0.0);
    if (e < 0.0 && lo <= 0.0) return {f(b.hi), HUGE_VAL, true};
    return hull(f(lo), f(b.hi));
}

Iv tan_range(const Iv &a) {
    if (!std::isfinite(a.lo) || !std::isfinite(a.hi)) return pole_range();
    if (std::floor((a.lo + kPi / 2) / kPi) != std::floor((a.hi + kPi / 2) / kPi)) return pole_range();
    return hull(std::tan(a.lo), std::tan(a.hi));
}

// sin over a range shifted by `shift` (pi/2 for cos): the values at its
// ends, and 1 or -1 where a peak or trough lies inside.
Iv sine_range(const Iv &a, double shift) {
    if (!std::isfinite(a.lo) || !std::isfinite(a.hi) || a.hi - a.lo >= 2 * kPi) return {-1.0, 1.0};
    const double lo = a.lo + shift, hi = a.hi + shift;
    Iv r = hull(std::sin(lo), std::sin(hi));
    auto holds = [&](double at) { return std::ceil((lo - at) / (2 * kPi)) * 2 * kPi + at <= hi; };
    if (holds(kPi / 2)) r.hi = 1.0;
    if (holds(-kPi / 2)) r.lo = -1.0;
    return r;
}

Iv log_range(const Iv &a, double scale) {
    if (a.hi <= 0.0) return pole_range();
    Iv r{a.lo > 0.0 ? std::log(a.lo) * scale : -HUGE_VAL, std::log(a.hi) * scale, a.lo <= 0.0};
    return r;
}

double logistic(double u) { return 1.0 / (1.0 + std::exp(-u)); }

// b^e over ranges of both, through exp(e log b), monotone in each where
// b > 0.
Iv variable_power(const Iv &b, const Iv &e) {
    if (!(b.lo > 0.0)) return pole_range();
    const double v[4] = {std::pow(b.lo, e.lo), std::pow(b.lo, e.hi), std::pow(b.hi, e.lo), std::pow(b.hi, e.hi)};
    for (double x : v)
        if (std::isnan(x)) return pole_range();
    return {*std::min_element(v, v + 4), *std::max_element(v, v + 4)};
}

// The range of node `i` (operation `op`, data `data`) from its operands'.
Iv node_range(int op, double data, const std::vector<Iv> &a, bool one_sided) {
    auto arg = [&](size_t k) { return k < a.size() ? a[k] : pole_range(); };
    Iv r{0.0, 0.0};
    switch (op) {
        case ZTR_OPCODE_CONSTANT: return {data, data};
        case ZTR_OPCODE_PLUS:
            for (const Iv &x : a) r = {r.lo + x.lo, r.hi + x.hi};
            return r;
        case ZTR_OPCODE_MINUS:
            if (a.size() == 1) return {-arg(0).hi, -arg(0).lo};
            r = arg(0);
            for (size_t k = 1; k < a.size(); k++) r = {r.lo - a[k].hi, r.hi - a[k].lo};
            return r;
        case ZTR_OPCODE_MULTIPLY:
            r = {1.0, 1.0};
            for (const Iv &x : a) r = mul(r, x);
            return r;
        case ZTR_OPCODE_DIVIDE: {
            const Iv inv = reciprocal_range(arg(1), one_sided);
            if (inv.pole && !one_sided) return inv;
            r = mul(arg(0), inv);
            r.pole = inv.pole;
            return r;
        }
        case ZTR_OPCODE_UMINUS: return {-arg(0).hi, -arg(0).lo};
        case ZTR_OPCODE_SQUARE: return power_range(arg(0), 2.0);
        case ZTR_OPCODE_SQRT: return power_range(arg(0), 0.5);
        case ZTR_OPCODE_SIN: return sine_range(arg(0), 0.0);
        case ZTR_OPCODE_COS: return sine_range(arg(0), kPi / 2);
        case ZTR_OPCODE_TAN: return tan_range(arg(0));
        case ZTR_OPCODE_POW:
            if (arg(1).lo != arg(1).hi) return variable_power(arg(0), arg(1));
            return power_range(arg(0), arg(1).lo, one_sided);
        case ZTR_OPCODE_EXP: return {std::exp(arg(0).lo), std::exp(arg(0).hi)};
        case ZTR_OPCODE_LOG: return log_range(arg(0), 1.0);
        case ZTR_OPCODE_LOG2: return log_range(arg(0), 1.0 / std::log(2.0));
        case ZTR_OPCODE_LOG10: return log_range(arg(0), 1.0 / std::log(10.0));
        case ZTR_OPCODE_LOGISTIC: return {logistic(arg(0).lo), logistic(arg(0).hi)};
        default: return pole_range();
    }
}

}  // namespace

void tree_ranges(const NLTree &t, const std::vector<double> &lo, const std::vector<double> &hi,
                 std::vector<double> &rlo, std::vector<double> &rhi, std::vector<char> &past, bool one_sided) {
    const int n = (int) t.size();
    std::vector<std::vector<int>> kids;
    tree_children(t, kids);
    std::vector<Iv> iv((size_t) n);
    std::vector<char> with_var((size_t) n, 0);  // a column in the sub-tree
    past.assign((size_t) n, 0);
    std::vector<Iv> args;
    for (int i : post_order(t, kids)) {
        const int op = t.opcode[i];
        if (op == ZTR_OPCODE_VARIABLE) {
            const int j = (int) t.data[i];
            if (j >= 0 && j < (int) lo.size() && j < (int) hi.size())
                iv[i] = {finite_end(lo[j]) ? lo[j] : -HUGE_VAL, finite_end(hi[j]) ? hi[j] : HUGE_VAL};
            with_var[i] = 1;
            continue;
        }
        args.clear();
        bool bounded = true;
        for (int k : kids[i]) {
            args.push_back(iv[k]);
            with_var[i] = with_var[i] || with_var[k];
            bounded = bounded && finite_end(iv[k].lo) && finite_end(iv[k].hi);
        }
        iv[i] = node_range(op, t.data[i], args, one_sided);
        const bool beyond = !(finite_end(iv[i].lo) && finite_end(iv[i].hi));
        past[i] = with_var[i] && bounded && !iv[i].pole && beyond;
    }
    rlo.resize((size_t) n);
    rhi.resize((size_t) n);
    for (int i = 0; i < n; i++) {
        rlo[i] = iv[i].lo;
        rhi[i] = iv[i].hi;
    }
}

bool function_tree(const GenConstr &g, NLTree &t, int &res) {
    const double x = (double) g.x;
    auto unary = [&](int op) {
        t.opcode = {op, ZTR_OPCODE_VARIABLE};
        t.data = {0.0, x};
        t.parent = {-1, 0};
    };
    res = g.y;
    switch (g.type) {
        case ZTR_GENCONSTR_EXP: unary(ZTR_OPCODE_EXP); return true;
        case ZTR_GENCONSTR_LOG: unary(ZTR_OPCODE_LOG); return true;
        case ZTR_GENCONSTR_SIN: unary(ZTR_OPCODE_SIN); return true;
        case ZTR_GENCONSTR_COS: unary(ZTR_OPCODE_COS); return true;
        case ZTR_GENCONSTR_TAN: unary(ZTR_OPCODE_TAN); return true;
        case ZTR_GENCONSTR_LOGISTIC: unary(ZTR_OPCODE_LOGISTIC); return true;
        case ZTR_GENCONSTR_EXPA:
            t = {{ZTR_OPCODE_POW, ZTR_OPCODE_CONSTANT, ZTR_OPCODE_VARIABLE}, {0.0, g.a, x}, {-1, 0, 0}};
            return true;
        case ZTR_GENCONSTR_LOGA:
            t = {{ZTR_OPCODE_DIVIDE, ZTR_OPCODE_LOG, ZTR_OPCODE_VARIABLE, ZTR_OPCODE_CONSTANT},
                 {0.0, 0.0, x, std::log(g.a)},
                 {-1, 0, 1, 0}};
            return true;
        case ZTR_GENCONSTR_POW:
            t = {{ZTR_OPCODE_POW, ZTR_OPCODE_VARIABLE, ZTR_OPCODE_CONSTANT}, {0.0, x, g.a}, {-1, 0, 0}};
            return true;
        case ZTR_GENCONSTR_POLY: {
            // sum_k xpts[k] x^(deg - k)
            t = {{ZTR_OPCODE_PLUS}, {0.0}, {-1}};
            const int deg = (int) g.xpts.size() - 1;
            for (int k = 0; k <= deg; k++) {
                const int at = (int) t.size();
                t.opcode.insert(t.opcode.end(), {ZTR_OPCODE_MULTIPLY, ZTR_OPCODE_CONSTANT, ZTR_OPCODE_POW,
                                                 ZTR_OPCODE_VARIABLE, ZTR_OPCODE_CONSTANT});
                t.data.insert(t.data.end(), {0.0, g.xpts[k], 0.0, x, (double) (deg - k)});
                t.parent.insert(t.parent.end(), {0, at, at, at + 2, at + 2});
            }
            return true;
        }
        case ZTR_GENCONSTR_NL:
            t = {g.opcode, g.data, g.parent};
            res = g.resvar;
            return true;
        default: return false;
    }
}

namespace {

// How many times each column appears in the problem (rows, quadratic
// parts, trees, general constraints, SOS sets, piecewise-linear terms;
// without rows and quadratic parts unless `all`).
std::vector<int> column_uses(const EngineProblem &p, bool all = true) {
    std::vector<int> n((size_t) p.ncols, 0);
    auto use = [&](int j) {
        if (j >= 0 && j < p.ncols) n[(size_t) j]++;
    };
    auto tree = [&](const std::vector<int> &op, const std::vector<double> &data) {
        for (size_t i = 0; i < op.size() && i < data.size(); i++)
            if (op[i] == ZTR_OPCODE_VARIABLE) use((int) data[i]);
    };
    const NlParts &nl = *p.nl;
    if (all) {
        for (int k = 0; k < (int) p.rind.size(); k++) use(p.rind[k]);
        for (size_t k = 0; k < p.qrow.size(); k++) use(p.qrow[k]), use(p.qcol[k]);
        for (const SparseVec &v : nl.qlin)
            for (int j : v.ind) use(j);
        for (const QTerms &q : nl.qquad)
            for (size_t k = 0; k < q.size(); k++) use(q.row[k]), use(q.col[k]);
    }
    for (const NLTree &t : nl.trees) tree(t.opcode, t.data);
    tree(nl.obj.opcode, nl.obj.data);
    for (const GenConstr &g : nl.gencons) {
        for (int j : {g.resvar, g.x, g.y, g.binvar}) use(j);
        for (int j : g.vars) use(j);
        tree(g.opcode, g.data);
    }
    for (const SosSet &s : nl.sos)
        for (int j : s.vars) use(j);
    for (const PwlTerm &t : nl.pwl) use(t.var);
    return n;
}

// The largest finite bound magnitude (in `lo`, `hi`) of the columns of `t`.
double largest_bound(const NLTree &t, const std::vector<double> &lo, const std::vector<double> &hi) {
    double big = 0.0;
    for (size_t i = 0; i < t.size(); i++) {
        const int j = (int) t.data[i];
        if (t.opcode[i] != ZTR_OPCODE_VARIABLE || j < 0 || j >= (int) lo.size() || j >= (int) hi.size()) continue;
        for (double b : {lo[(size_t) j], hi[(size_t) j]})
            if (finite_end(b)) big = std::max(big, std::fabs(b));
    }
    return big;
}

// "a" or "an" before a function's name.
const char *article(const char *name) { return name[0] == 'e' ? "an" : "a"; }

const char *function_name(int op) {
    switch (op) {
        case ZTR_OPCODE_EXP: return "exp";
        case ZTR_OPCODE_POW: return "power";
        case ZTR_OPCODE_SQUARE: return "square";
        case ZTR_OPCODE_SQRT: return "sqrt";
        case ZTR_OPCODE_DIVIDE: return "division";
        case ZTR_OPCODE_MULTIPLY: return "product";
        case ZTR_OPCODE_TAN: return "tan";
        case ZTR_OPCODE_SIN: return "sin";
        case ZTR_OPCODE_COS: return "cos";
        case ZTR_OPCODE_LOG:
        case ZTR_OPCODE_LOG2:
        case ZTR_OPCODE_LOG10: return "log";
        case ZTR_OPCODE_LOGISTIC: return "logistic";
        default: return "sum";
    }
}

// Where a tree's value goes: the column it defines (`res` >= 0), or the
// objective (`objective`); else a row, whose columns hold their own values.
struct Holder {
    int res = -1;
    bool objective = false;
};

// Whether the value of `h` may run to the end `side` (+1 up, -1 down)
// at an optimum.
bool may_run(const EngineProblem &p, const std::vector<double> &cost, const std::vector<double> &lo,
             const std::vector<double> &hi, const std::vector<int> &uses, const Holder &h, int side) {
    if (h.objective) return side * p.sense < 0;
    if (h.res < 0) return false;
    const size_t y = (size_t) h.res;
    if (y >= lo.size() || finite_end(side > 0 ? hi[y] : lo[y])) return false;
    const double pull = y < cost.size() ? -p.sense * cost[y] * side : 0.0;
    return uses[y] > 1 || pull > 0.0;
}

// The refusal of one tree (empty when it stands).
std::string tree_refusal(const EngineProblem &p, const std::vector<double> &cost, const std::vector<double> &lo,
                         const std::vector<double> &hi, const std::vector<int> &uses, const NLTree &t,
                         const Holder &h) {
    std::vector<double> rlo, rhi;
    std::vector<char> past;
    tree_ranges(t, lo, hi, rlo, rhi, past);
    const auto at = std::find(past.begin(), past.end(), 1);
    if (at == past.end()) return {};
    std::vector<std::vector<int>> kids;
    const int root = tree_children(t, kids);
    if (root < 0) return {};
    const bool up = !finite_end(rhi[root]) && may_run(p, cost, lo, hi, uses, h, 1);
    const bool down = !finite_end(rlo[root]) && may_run(p, cost, lo, hi, uses, h, -1);
    if (!up && !down) return {};
    const int i = (int) (at - past.begin());
    char buf[320];
    std::snprintf(buf, sizeof buf,
                  "%s %s over a variable with a bound of magnitude %.3g can take values beyond the nonlinear "
                  "engine's infinity (%.0e) where the optimum may lie: not supported (bound the variable or the "
                  "function's value)",
                  article(function_name(t.opcode[i])) == std::string("an") ? "An" : "A", function_name(t.opcode[i]),
                  largest_bound(t, lo, hi), kInfiniteBound);
    return buf;
}

}  // namespace

std::string past_infinity_refusal(const EngineProblem &p, const std::vector<double> &cost,
                                  const std::vector<double> &lo, const std::vector<double> &hi) {
    if (!p.nl) return {};
    const NlParts &nl = *p.nl;
    const std::vector<int> uses = column_uses(p);
    std::string why;
    for (const GenConstr &g : nl.gencons) {
        NLTree t;
        Holder h;
        if (function_tree(g, t, h.res) && (why = tree_refusal(p, cost, lo, hi, uses, t, h)).size()) return why;
    }
    Holder h;
    h.objective = true;
    return nl.obj.size() > 0 ? tree_refusal(p, cost, lo, hi, uses, nl.obj, h) : std::string();
}

namespace {

// Whether every column of the sub-tree at `k` has both bounds: the ends of
// its range are then values the sub-tree takes, not limits it nears.
bool bounded_subtree(const NLTree &t, const std::vector<std::vector<int>> &kids, int k, const std::vector<double> &lo,
                     const std::vector<double> &hi) {
    if (t.opcode[k] == ZTR_OPCODE_VARIABLE) {
        const size_t j = (size_t) t.data[k];
        return j < lo.size() && j < hi.size() && finite_end(lo[j]) && finite_end(hi[j]);
    }
    for (int c : kids[k])
        if (!bounded_subtree(t, kids, c, lo, hi)) return false;
    return true;
}

// The operand of node `i` whose zero is a pole of it (a divisor, the base
// of a negative power), else -1.
int pole_operand(const NLTree &t, const std::vector<std::vector<int>> &kids, const std::vector<char> &is_const,
                 const std::vector<double> &value, int i) {
    if (kids[i].size() != 2) return -1;
    if (t.opcode[i] == ZTR_OPCODE_DIVIDE) return kids[i][1];
    if (t.opcode[i] == ZTR_OPCODE_POW && is_const[kids[i][1]] && value[kids[i][1]] < 0.0) return kids[i][0];
    return -1;
}

int only_column(const NLTree &t, const std::vector<std::vector<int>> &kids, int k);
double subtree_at(const NLTree &t, const std::vector<std::vector<int>> &kids, int k, double v, bool &pole);

// Whether the sub-tree at `k`, a function of one column, is within `zero`
// of zero (or has no value) at a finite bound of that column: an end of
// its range the sub-tree takes though another bound is infinite
// (1/((2x + 1)^2 - 1) over x >= 0 was answered 50000 where the infimum of x
// is 0).
bool zero_at_a_bound(const NLTree &t, const std::vector<std::vector<int>> &kids, int k, const std::vector<double> &lo,
                     const std::vector<double> &hi, double zero) {
    const int j = only_column(t, kids, k);
    if (j < 0 || (size_t) j >= lo.size() || (size_t) j >= hi.size()) return false;
    for (double b : {lo[(size_t) j], hi[(size_t) j]}) {
        if (!finite_end(b)) continue;
        bool pole = false;
        const double v = subtree_at(t, kids, k, b, pole);
        if (pole || !(std::fabs(v) > zero)) return true;
    }
    return false;
}

// Whether the range of the operand `k` holds a pole of node `i` (zero for
// a divisor or a negative power's base, an odd multiple of pi/2 for a
// tangent's operand): inside it, or at an end it takes.
bool range_holds_pole(const NLTree &t, const std::vector<std::vector<int>> &kids, const std::vector<double> &rlo,
                      const std::vector<double> &rhi, const std::vector<double> &lo, const std::vector<double> &hi,
                      int i, int k) {
    if (t.opcode[i] == ZTR_OPCODE_TAN) {
        if (!finite_end(rlo[k]) || !finite_end(rhi[k])) return true;
        return std::floor((rlo[k] + kPi / 2) / kPi) != std::floor((rhi[k] + kPi / 2) / kPi);
    }
    if (rlo[k] < 0.0 && rhi[k] > 0.0) return true;
    // An end at zero up to the rounding of the range's arithmetic.
    double size = 1.0;
    for (double e : {rlo[k], rhi[k]})
        if (finite_end(e)) size = std::max(size, std::fabs(e));
    const double zero = 1e-12 * size;
    return (std::fabs(rlo[k]) <= zero || std::fabs(rhi[k]) <= zero) &&
           (bounded_subtree(t, kids, k, lo, hi) || zero_at_a_bound(t, kids, k, lo, hi, zero));
}

// Whether node `k` has no value over the whole range of its operand.
bool node_without_values(const NLTree &t, const std::vector<std::vector<int>> &kids, const std::vector<char> &is_const,
                         const std::vector<double> &value, const std::vector<double> &rhi, int k) {
    const int op = t.opcode[k];
    if (kids[k].empty()) return false;
    const double top = rhi[kids[k][0]];
    if ((op == ZTR_OPCODE_LOG || op == ZTR_OPCODE_LOG2 || op == ZTR_OPCODE_LOG10) && top <= 0.0) return true;
    if (op == ZTR_OPCODE_SQRT && top < 0.0) return true;
    if (op == ZTR_OPCODE_POW && kids[k].size() == 2 && is_const[kids[k][1]]) {
        const double a = value[kids[k][1]];
        if (a != std::floor(a) && (a < 0.0 ? top <= 0.0 : top < 0.0)) return true;
    }
    return false;
}

// Whether some node of the sub-tree at `k` has no value over the whole
// range of its operand (a logarithm of values <= 0, a square root or a
// fractional power of negative ones): the sub-tree has none, and the
// model's domain rows leave it no point.
bool without_values(const NLTree &t, const std::vector<std::vector<int>> &kids, const std::vector<char> &is_const,
                    const std::vector<double> &value, const std::vector<double> &rhi, int k) {
    if (node_without_values(t, kids, is_const, value, rhi, k)) return true;
    for (int c : kids[k])
        if (without_values(t, kids, is_const, value, rhi, c)) return true;
    return false;
}

// The one column of the sub-tree at `k`, or -1 (none, or several).
int only_column(const NLTree &t, const std::vector<std::vector<int>> &kids, int k) {
    if (t.opcode[k] == ZTR_OPCODE_VARIABLE) return (int) t.data[k];
    int col = -1;
    for (int c : kids[k]) {
        const int j = only_column(t, kids, c);
        if (j == -2 || (j >= 0 && col >= 0 && j != col)) return -2;
        if (j >= 0) col = j;
    }
    return col;
}

// The value of the sub-tree at `k` with its column at `v` (`pole` set
// where it has none).
double subtree_at(const NLTree &t, const std::vector<std::vector<int>> &kids, int k, double v, bool &pole) {
    if (t.opcode[k] == ZTR_OPCODE_VARIABLE) return v;
    std::vector<double> args;
    for (int c : kids[k]) args.push_back(subtree_at(t, kids, c, v, pole));
    return node_value(t.opcode[k], t.data[k], args, 0.0, pole);
}

constexpr double kMaxIntegerPoints = 10000;  // integer values of a column tried for a pole at most

// Whether the operand `k` of node `i`, a function of one integer column
// with at most kMaxIntegerPoints values, meets no pole of node `i` at
// those values: each evaluated, clear of zero (of odd multiples of pi/2 for
// a tangent) by more than rounding.
bool clear_at_integers(const NLTree &t, const std::vector<std::vector<int>> &kids, const std::vector<char> &vtype,
                       const std::vector<double> &lo, const std::vector<double> &hi, int i, int k) {
    const int j = only_column(t, kids, k);
    if (j < 0 || (size_t) j >= vtype.size() || (vtype[(size_t) j] != 'I' && vtype[(size_t) j] != 'B')) return false;
    const double a = std::ceil(lo[(size_t) j] - 1e-9), b = std::floor(hi[(size_t) j] + 1e-9);
    if (!finite_end(a) || !finite_end(b) || b - a >= kMaxIntegerPoints) return false;
    for (double v = a; v <= b; v += 1.0) {
        bool pole = false;
        double u = subtree_at(t, kids, k, v, pole);
        if (pole || !std::isfinite(u)) continue;  // no value: the domain rows take the point out
        if (t.opcode[i] == ZTR_OPCODE_TAN) u = std::cos(u);
        if (std::fabs(u) <= 1e-9) return false;
    }
    return true;
}

// Whether node `i` of `t` meets a pole that the checks before the search
// do not split the model at: a divisor or a negative power's base that is
// not affine in the columns, whose range holds zero, or a tangent whose
// operand's range holds an odd multiple of pi/2; not where that operand
// has no value anywhere, nor where it is a function of one integer column
// clear of the pole at each of its values.
bool unsplit_pole(const NLTree &t, const std::vector<std::vector<int>> &kids, const std::vector<char> &is_const,
                  const std::vector<double> &value, const std::vector<double> &rlo, const std::vector<double> &rhi,
                  const std::vector<double> &lo, const std::vector<double> &hi, const std::vector<char> &vtype, int i) {
    const bool tangent = t.opcode[i] == ZTR_OPCODE_TAN && kids[i].size() == 1;
    const int k = tangent ? kids[i][0] : pole_operand(t, kids, is_const, value, i);
    if (k < 0 || is_const[k]) return false;
    AffineForm af;
    if (!tangent && affine_form(t, kids, is_const, value, k, af)) return false;
    return range_holds_pole(t, kids, rlo, rhi, lo, hi, i, k) && !without_values(t, kids, is_const, value, rhi, k) &&
           !clear_at_integers(t, kids, vtype, lo, hi, i, k);
}

// The text for unsplit_pole_refusal, naming the function at `i`, or empty.
std::string tree_pole_refusal(const NLTree &t, const std::vector<double> &lo, const std::vector<double> &hi,
                              const std::vector<char> &vtype) {
    std::vector<double> rlo, rhi, value;
    std::vector<char> past, is_const;
    std::vector<std::vector<int>> kids;
    tree_ranges(t, lo, hi, rlo, rhi, past);
    tree_children(t, kids);
    fold_constants(t, kids, is_const, value);
    for (int i = 0; i < (int) t.size(); i++) {
        if (!unsplit_pole(t, kids, is_const, value, rlo, rhi, lo, hi, vtype, i)) continue;
        const bool tangent = t.opcode[i] == ZTR_OPCODE_TAN;
        const char *what = tangent                            ? "A tangent of"
                           : t.opcode[i] == ZTR_OPCODE_DIVIDE ? "A division by"
                                                              : "A negative power of";
        return std::string(what) + " an expression that can " +
               (tangent ? "reach an odd multiple of pi/2" : "be zero") +
               " within the variables' bounds is not supported by the nonlinear engine, which cannot tell the pole "
               "there from an optimum (bound the expression away from it)";
    }
    return {};
}

}  // namespace

bool any_function_tree(const EngineProblem &p, const std::function<bool(const NLTree &)> &test) {
    if (!p.nl) return false;
    const NlParts &nl = *p.nl;
    for (const GenConstr &g : nl.gencons) {
        NLTree t;
        int res = -1;
        if (function_tree(g, t, res) && test(t)) return true;
    }
    for (const NLTree &t : nl.trees)
        if (test(t)) return true;
    return nl.obj.size() > 0 && test(nl.obj);
}

std::string unsplit_pole_refusal(const EngineProblem &p, const std::vector<double> &lo, const std::vector<double> &hi) {
    std::string why;
    any_function_tree(p, [&](const NLTree &t) { return !(why = tree_pole_refusal(t, lo, hi, p.vtype)).empty(); });
    return why;
}

namespace {

// A function constraint y = f(u) of one column x, u = k x + d: f's kind
// (a function constraint type) and parameter, and the range of u.
struct OneColumn {
    int type = -1;
    double a = 0.0;
    int x = -1, y = -1;
    double k = 1.0, d = 0.0;
    double lo = 0.0, hi = 0.0;
};

// The function constraint types of the tree operations a OneColumn takes.
int function_type(int op, double &a) {
    switch (op) {
        case ZTR_OPCODE_EXP: return ZTR_GENCONSTR_EXP;
        case ZTR_OPCODE_TAN: return ZTR_GENCONSTR_TAN;
        case ZTR_OPCODE_LOG: return ZTR_GENCONSTR_LOG;
        case ZTR_OPCODE_LOG2: a = 2.0; return ZTR_GENCONSTR_LOGA;
        case ZTR_OPCODE_LOG10: a = 10.0; return ZTR_GENCONSTR_LOGA;
        case ZTR_OPCODE_SQUARE: a = 2.0; return ZTR_GENCONSTR_POW;
        case ZTR_OPCODE_SQRT: a = 0.5; return ZTR_GENCONSTR_POW;
        default: return -1;
    }
}

// `g` as a OneColumn: a function constraint, or an expression tree whose
// root is such a function (or a power with a constant exponent) of an
// affine form of one column.
bool one_column(const std::vector<double> &lb, const std::vector<double> &ub, const GenConstr &g, OneColumn &f) {
    const int n = (int) std::min(lb.size(), ub.size());
    auto range = [&](int j, double k, double d) {
        const double l = lb[(size_t) j] <= -kInfiniteBound ? -HUGE_VAL : lb[(size_t) j];
        const double h = ub[(size_t) j] >= kInfiniteBound ? HUGE_VAL : ub[(size_t) j];
        f.k = k;
        f.d = d;
        f.lo = k > 0 ? k * l + d : k * h + d;
        f.hi = k > 0 ? k * h + d : k * l + d;
    };
    if (g.type != ZTR_GENCONSTR_NL) {
        f = {g.type, g.a, g.x, g.y};
        if (g.x < 0 || g.x >= n) return false;
        range(g.x, 1.0, 0.0);
        return true;
    }
    const NLTree t{g.opcode, g.data, g.parent};
    std::vector<std::vector<int>> kids;
    std::vector<char> is_const;
    std::vector<double> value;
    const int root = tree_children(t, kids);
    if (root < 0 || kids[root].empty()) return false;
    fold_constants(t, kids, is_const, value);
    f.y = g.resvar;
    f.type = function_type(t.opcode[root], f.a);
    if (t.opcode[root] == ZTR_OPCODE_POW && kids[root].size() == 2 && is_const[kids[root][1]]) {
        f.type = ZTR_GENCONSTR_POW;
        f.a = value[kids[root][1]];
    }
    AffineForm af;
    if (f.type < 0 || !affine_form(t, kids, is_const, value, kids[root][0], af) || af.cols.size() != 1 ||
        af.cols[0] < 0 || af.cols[0] >= n)
        return false;
    f.x = af.cols[0];
    range(f.x, af.coefs[0], af.constant);
    return true;
}

// The ends (+1 up, -1 down) to which f(u) runs over u's range; bit 1 up,
// bit 2 down.
int function_runs(const EngineProblem &p, const OneColumn &f) {
    const bool up = f.hi >= kInfiniteBound, down = f.lo <= -kInfiniteBound;
    const double a = f.a;
    switch (f.type) {
        case ZTR_GENCONSTR_EXP: return up ? 1 : 0;
        case ZTR_GENCONSTR_EXPA: return (a > 1.0 && up) || (a > 0.0 && a < 1.0 && down) ? 1 : 0;
        case ZTR_GENCONSTR_LOG: return up ? 1 : 0;
        case ZTR_GENCONSTR_LOGA: return !up ? 0 : a > 1.0 ? 1 : a > 0.0 && a < 1.0 ? 2 : 0;
        case ZTR_GENCONSTR_POW: {
            if (!(a > 0.0)) return 0;
            const bool whole = a == std::floor(a), even = whole && std::fmod(a, 2.0) == 0.0;
            return (up || (even && down) ? 1 : 0) | (whole && !even && down ? 2 : 0);
        }
        case ZTR_GENCONSTR_TAN: {
            if (p.vtype[(size_t) f.x] != 'C') return 0;
            return up || down || tan_range({f.lo, f.hi}).pole ? 3 : 0;
        }
        default: return 0;
    }
}

// The range of u = f^-1(y) over y in [yl, yh] for a monotone f (empty
// ends infinite); false when f has no such inverse here.
bool inverse_range(const OneColumn &f, double yl, double yh, double &ul, double &uh) {
    ul = -HUGE_VAL;
    uh = HUGE_VAL;
    const double a = f.a;
    auto finite = [](double v) { return std::isfinite(v); };
    switch (f.type) {
        case ZTR_GENCONSTR_EXP:
        case ZTR_GENCONSTR_EXPA: {
            const double base = f.type == ZTR_GENCONSTR_EXP ? std::exp(1.0) : a;
            if (!(base > 1.0)) return false;
            if (finite(yh) && yh > 0.0) uh = std::log(yh) / std::log(base);
            if (finite(yl) && yl > 0.0) ul = std::log(yl) / std::log(base);
            return true;
        }
        case ZTR_GENCONSTR_LOG:
        case ZTR_GENCONSTR_LOGA: {
            const double base = f.type == ZTR_GENCONSTR_LOG ? std::exp(1.0) : a;
            if (!(base > 1.0)) return false;
            if (finite(yh)) uh = std::pow(base, yh);
            if (finite(yl)) ul = std::pow(base, yl);
            return true;
        }
        case ZTR_GENCONSTR_POW: {
            if (!(a > 0.0) || !finite(yh) || yh < 0.0) return false;
            const bool whole = a == std::floor(a), odd = whole && std::fmod(a, 2.0) != 0.0;
            uh = std::pow(yh, 1.0 / a);
            if (odd) ul = finite(yl) ? -std::pow(std::max(-yl, 0.0), 1.0 / a) : -HUGE_VAL;
            else ul = whole ? -uh : 0.0;
            if (odd && finite(yl) && yl > 0.0) ul = std::pow(yl, 1.0 / a);
            return true;
        }
        case ZTR_GENCONSTR_LOGISTIC:
            if (finite(yh) && yh > 0.0 && yh < 1.0) uh = std::log(yh / (1.0 - yh));
            if (finite(yl) && yl > 0.0 && yl < 1.0) ul = std::log(yl / (1.0 - yl));
            return true;
        default: return false;
    }
}

}  // namespace

bool operand_from_result(const GenConstr &g, const std::vector<double> &lo, const std::vector<double> &hi, int &x,
                         double &xlo, double &xhi) {
    OneColumn f;
    if (!one_column(lo, hi, g, f) || f.y < 0 || f.y >= (int) std::min(lo.size(), hi.size())) return false;
    auto inf = [](double v) { return v <= -kInfiniteBound ? -HUGE_VAL : v >= kInfiniteBound ? HUGE_VAL : v; };
    double ul, uh;
    if (!inverse_range(f, inf(lo[(size_t) f.y]), inf(hi[(size_t) f.y]), ul, uh) || f.k == 0.0) return false;
    // Kept a little wide: the inverse is rounded.
    ul -= kInverseSlack * std::max(1.0, std::fabs(ul));
    uh += kInverseSlack * std::max(1.0, std::fabs(uh));
    const double a = (ul - f.d) / f.k, b = (uh - f.d) / f.k;
    x = f.x;
    xlo = std::min(a, b);
    xhi = std::max(a, b);
    return true;
}

bool growing_function(const EngineProblem &p, const std::vector<double> &cost) {
    if (!p.nl || p.multi.size() > 1) return false;
    const std::vector<int> uses = column_uses(p);
    auto alone = [&](int j) { return j >= 0 && j < p.ncols && uses[(size_t) j] == 1; };
    for (const GenConstr &g : p.nl->gencons) {
        OneColumn f;
        // A result of integer type takes only some of f's values.
        if (!one_column(p.lb, p.ub, g, f) || !alone(f.x) || !alone(f.y) || f.x == f.y || p.vtype[(size_t) f.x] == 'B' ||
            p.vtype[(size_t) f.y] != 'C')
            continue;
        const size_t y = (size_t) f.y;
        const double pull = -p.sense * (y < cost.size() ? cost[y] : 0.0);
        // A cost on x itself must not outrun f: exp, powers above 1 and
        // a tangent's pole outrun a linear term; logarithms and powers up
        // to 1 do not.
        const double cx = (size_t) f.x < cost.size() ? cost[(size_t) f.x] : 0.0;
        const bool outruns = f.type == ZTR_GENCONSTR_EXP || f.type == ZTR_GENCONSTR_EXPA ||
                             f.type == ZTR_GENCONSTR_TAN || (f.type == ZTR_GENCONSTR_POW && f.a > 1.0);
        if (cx != 0.0 && !outruns) continue;
        const int runs = function_runs(p, f);
        if ((pull > 0.0 && (runs & 1) && p.ub[y] >= kInfiniteBound) ||
            (pull < 0.0 && (runs & 2) && p.lb[y] <= -kInfiniteBound))
            return true;
    }
    return false;
}

std::vector<int> monotone_operands(const EngineProblem &p, const std::vector<double> &cost) {
    std::vector<int> sign((size_t) p.ncols, 0);
    if (!p.nl || p.multi.size() > 1) return sign;
    const std::vector<int> uses = column_uses(p), nonlinear = column_uses(p, false);
    for (const GenConstr &g : p.nl->gencons) {
        const bool increasing = g.type == ZTR_GENCONSTR_EXP || g.type == ZTR_GENCONSTR_LOGISTIC ||
                                (g.type == ZTR_GENCONSTR_EXPA && g.a > 1.0);
        const int x = g.x, y = g.y;
        if (!increasing || x < 0 || y < 0 || x >= p.ncols || y >= p.ncols || x == y) continue;
        if (nonlinear[(size_t) x] != 1 || uses[(size_t) y] != 1 || p.vtype[(size_t) y] != 'C' ||
            p.vtype[(size_t) x] == 'B')
            continue;
        const double pull = -p.sense * ((size_t) y < cost.size() ? cost[(size_t) y] : 0.0);
        if ((pull > 0.0 && p.ub[(size_t) y] >= kInfiniteBound) || (pull < 0.0 && p.lb[(size_t) y] <= -kInfiniteBound))
            sign[(size_t) x] = pull < 0.0 ? -1 : g.type == ZTR_GENCONSTR_LOGISTIC ? 1 : 2;
    }
    return sign;
}

std::string huge_operand_function(const EngineProblem &p) {
    if (!p.nl) return {};
    auto named = [&](const NLTree &t) -> std::string {
        const double big = largest_bound(t, p.lb, p.ub);
        if (big < kHugeOperandBound) return {};
        // The first function of the tree; a tree of sums and products is named by its root.
        std::vector<std::vector<int>> kids;
        const int root = tree_children(t, kids);
        int op = root >= 0 ? t.opcode[root] : ZTR_OPCODE_PLUS;
        for (size_t i = t.size(); i-- > 0;)
            if (std::string(function_name(t.opcode[i])) != "sum" && t.opcode[i] != ZTR_OPCODE_MULTIPLY)
                op = t.opcode[i];
        char buf[320];
        std::snprintf(buf, sizeof buf,
                      "The nonlinear engine failed on %s %s over a variable with a bound of magnitude %.3g: "
                      "functions over bounds from %.0e on are not supported where it fails (tighten the bound)",
                      article(function_name(op)), function_name(op), big, kHugeOperandBound);
        return buf;
    };
    std::string why;
    for (const GenConstr &g : p.nl->gencons) {
        NLTree t;
        int res;
        if (function_tree(g, t, res) && (why = named(t)).size()) return why;
    }
    for (const NLTree &t : p.nl->trees)
        if ((why = named(t)).size()) return why;
    return named(p.nl->obj);
}

bool without_domain_points(const EngineProblem &p) {
    // The largest value the engine still reads as finite: an end a range
    // nears only at infinity is then an end it does not take.
    const double far = std::nextafter(kInfiniteBound, 0.0);
    // The columns' own domains apply: a bound at a zero they exclude
    // is kept the margin from it.
    const std::vector<DomainKind> dom = column_domains(p, true);
    std::vector<double> lo(p.lb), hi(p.ub);
    for (int j = 0; j < p.ncols; j++) {
        const char t = p.vtype[(size_t) j];
        double &l = lo[(size_t) j], &h = hi[(size_t) j];
        l = std::max(l, -far);
        h = std::min(h, far);
        if (t == 'S' || t == 'N') continue;
        const DomainKind d = dom[(size_t) j];
        // No point of the domain at all (a continuous range short of the
        // margin may still hold one).
        const bool none = t != 'C' || (d == kNonneg ? h < 0.0 : d == kPositive ? h <= 0.0 : l == 0.0 && h == 0.0);
        double nl = l, nh = h;
        if (narrow_to_domain(d, t != 'C', kDomainMargin, nl, nh)) l = nl, h = nh;
        else if (none) return true;
    }
    return any_function_tree(p, [&](const NLTree &t) {
        std::vector<double> rlo, rhi, value;
        std::vector<char> past, is_const;
        std::vector<std::vector<int>> kids;
        tree_ranges(t, lo, hi, rlo, rhi, past, true);
        tree_children(t, kids);
        fold_constants(t, kids, is_const, value);
        for (int i = 0; i < (int) t.size(); i++)
            if (!is_const[i] && node_without_values(t, kids, is_const, value, rhi, i) && !is_const[kids[i][0]])
                return true;
        return false;
    });
}

}  // namespace ztr
