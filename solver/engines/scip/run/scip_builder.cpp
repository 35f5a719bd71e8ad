// The Builder of the nonlinear engine's problem (see scip_builder.hpp).
#include "engines/scip/run/scip_builder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engines/scip/run/scip_values.hpp"
#include "ztr_constants.h"

namespace ztr::scip {

void Builder::drop() {
    for (SVar *&v : vars) A.release_var(S, &v);
    for (SVar *&v : aux) A.release_var(S, &v);
    vars.clear();
    aux.clear();
}

bool Builder::ok(Rc rc, const char *what) {
    if (rc == 1) return true;
    if (err.empty()) err = std::string("The nonlinear engine failed to ") + what + " (code " + std::to_string(rc) + ")";
    return false;
}

SVar *Builder::new_var(double lb, double ub, double obj, int type) {
    SVar *v = nullptr;
    std::string nm = std::string("z").append(std::to_string(aux.size()));
    if (!ok(A.create_var(S, &v, nm.c_str(), bound(lb), bound(ub), obj, type), "create a variable")) return nullptr;
    if (!ok(A.add_var(S, v), "add a variable")) {
        A.release_var(S, &v);
        return nullptr;
    }
    aux.push_back(v);
    return v;
}

bool Builder::add(SCons *c) {
    if (!c) return false;
    bool good = ok(A.add_cons(S, c), "add a constraint");
    A.release_cons(S, &c);
    return good;
}

bool Builder::linear(std::vector<SVar *> &vs, std::vector<double> &vals, double lo, double hi) {
    SCons *c = nullptr;
    if (!ok(A.cons_linear(S, &c, "r", (int) vs.size(), vs.data(), vals.data(), bound(lo), bound(hi)),
            "create a linear row"))
        return false;
    return add(c);
}

bool Builder::sos(int type, std::vector<SVar *> vs) {
    if ((type == 1 && vs.size() <= 1) || (type == 2 && vs.size() <= 2)) return true;
    // A member whose range leaves out zero is nonzero at every point: the
    // members too far from it (of type 1 every other one, of type 2 those
    // not next to it) are held at zero by rows of their own. The engine's
    // SOS handler takes every member's range to hold zero: over x1 in
    // [1, 2] and x3 in [-2, -1] in one set of type 1 it called a point
    // with x1 = 0 optimal.
    const std::ptrdiff_t reach = type == 1 ? 0 : 1;
    for (std::ptrdiff_t k = 0; k < (std::ptrdiff_t) vs.size(); k++) {
        if (!(A.var_lb(vs[(size_t) k]) > 0.0 || A.var_ub(vs[(size_t) k]) < 0.0)) continue;
        for (std::ptrdiff_t i = 0; i < (std::ptrdiff_t) vs.size(); i++) {
            std::vector<SVar *> one{vs[(size_t) i]};
            std::vector<double> unit{1.0};
            if (std::abs(i - k) > reach && !linear(one, unit, 0.0, 0.0)) return false;
        }
    }
    // The engine's SOS1 sets have been seen to cut off optima where a
    // member's range holds zero inside (max 2a - 2b with 3a + b <= 1.6 over
    // a, b >= -2.5: 1.42 where 5 is right). Such a member x enters as the
    // two sides of x = p - n, p, n >= 0, each a member.
    if (type == 1) {
        std::vector<SVar *> sides;
        for (SVar *x : vs) {
            const double lo = A.var_lb(x), hi = A.var_ub(x);
            if (!(lo < 0.0 && hi > 0.0)) {
                sides.push_back(x);
                continue;
            }
            SVar *p = new_var(0.0, hi, 0.0, kContinuous);
            SVar *n = p ? new_var(0.0, -lo, 0.0, kContinuous) : nullptr;
            std::vector<SVar *> xpn{x, p, n};
            std::vector<double> split{1.0, -1.0, 1.0};
            if (!n || !linear(xpn, split, 0.0, 0.0)) return false;
            sides.push_back(p);
            sides.push_back(n);
        }
        vs = std::move(sides);
    }
    // A member the presolve writes as a sum of other columns (as it does
    // with r = p + n of an absolute value) can no longer be fixed at zero:
    // the set's branching then leaves the relaxation as it was, and the
    // search deepens without end (or the engine fails fixing it).
    for (SVar *x : vs)
        if (!ok(A.keep_unaggregated(S, x), "keep an SOS member a column")) return false;
    std::vector<double> w(vs.size());
    for (size_t k = 0; k < w.size(); k++) w[k] = (double) (k + 1);
    SCons *c = nullptr;
    auto fn = type == 1 ? A.cons_sos1 : A.cons_sos2;
    if (!ok(fn(S, &c, "s", (int) vs.size(), vs.data(), w.data()), "create an SOS constraint")) return false;
    // The engine's symmetry detection has been seen to end the process (a
    // division by zero, memory freed twice) in its graph search on models
    // whose SOS sets hold a column beside results of its functions (its
    // copy, its absolute value, a piecewise-linear value). Models with SOS
    // sets are solved without it.
    if (!symmetry_off) {
        if (!ok(A.set_int(S, "misc/usesymmetry", 0), "turn its symmetry handling off")) return false;
        symmetry_off = true;
    }
    return add(c);
}

void Builder::var_range(SVar *v, double &lo, double &hi) const {
    lo = A.var_lb(v);
    hi = A.var_ub(v);
    if (lo <= -inf) lo = -kInf;
    if (hi >= inf) hi = kInf;
}

SVar *Builder::column(int j) {
    if (j < 0 || j >= (int) vars.size()) {
        if (err.empty()) err = "A constraint refers to a variable that is not in the model";
        return nullptr;
    }
    return vars[j];
}

bool Builder::abs_col(SVar *r, int j) {
    SVar *x = column(j);
    if (!x) return false;
    double lo, hi;
    var_range(x, lo, hi);
    return abs_of(r, {x}, {1.0}, 0.0, std::max(hi, 0.0), std::max(-lo, 0.0));
}

SExpr *Builder::var_expr(SVar *v) {
    SExpr *e = nullptr;
    return ok(A.expr_var(S, &e, v, nullptr, nullptr), "create an expression") ? e : nullptr;
}

SExpr *Builder::value(double x) {
    SExpr *e = nullptr;
    return ok(A.expr_value(S, &e, x, nullptr, nullptr), "create an expression") ? e : nullptr;
}

SExpr *Builder::sum(std::vector<SExpr *> ch, std::vector<double> coef, double constant) {
    SExpr *e = nullptr;
    bool good = ok(A.expr_sum(S, &e, (int) ch.size(), ch.data(), coef.data(), constant, nullptr, nullptr),
                   "create an expression");
    release(ch);
    return good ? e : nullptr;
}

SExpr *Builder::product(std::vector<SExpr *> ch, double coef) {
    SExpr *e = nullptr;
    bool good = ok(A.expr_product(S, &e, (int) ch.size(), ch.data(), coef, nullptr, nullptr), "create an expression");
    release(ch);
    return good ? e : nullptr;
}

SExpr *Builder::unary(Unary fn, SExpr *c) {
    if (!c) return nullptr;
    SExpr *e = nullptr;
    bool good = ok(fn(S, &e, c, nullptr, nullptr), "create an expression");
    release(c);
    return good ? e : nullptr;
}

SExpr *Builder::power(SExpr *c, double p) {
    if (!c) return nullptr;
    if (!(std::fabs(p) <= kMaxExponent)) {
        // The engine's own arithmetic breaks down beyond this (it
        // crashes from 2^31 on).
        release(c);
        if (err.empty()) {
            char buf[160];
            std::snprintf(buf, sizeof buf,
                          "Powers with exponents beyond +-%.0f are not supported by the nonlinear engine "
                          "(exponent %.17g)",
                          kMaxExponent, p);
            err = buf;
            code = ZTR_ERROR_NOT_SUPPORTED;
        }
        return nullptr;
    }
    SExpr *e = nullptr;
    bool good = ok(A.expr_pow(S, &e, c, p, nullptr, nullptr), "create an expression");
    release(c);
    return good ? e : nullptr;
}

SExpr *Builder::col(int j) {
    if (j < 0 || j >= (int) vars.size()) {
        if (err.empty()) err = "A nonlinear term refers to a variable that is not in the model";
        return nullptr;
    }
    return var_expr(vars[j]);
}

SExpr *Builder::general_pow(SExpr *a, SExpr *b) {
    SExpr *l = unary(A.expr_log, a);
    if (!l) {
        release(b);
        return nullptr;
    }
    SExpr *p = product({l, b}, 1.0);
    return p ? unary(A.expr_exp, p) : nullptr;
}

SExpr *Builder::logistic(SExpr *x) {
    // 1 / (1 + e^-x)
    SExpr *e = unary(A.expr_exp, scaled(x, -1.0));
    return e ? power(scaled(e, 1.0, 1.0), -1.0) : nullptr;
}

// Where the logistic function's argument is clipped (see logistic_over):
// beyond it the function is 0 or 1 to within 4e-44, and e^-x, which the
// engine's relaxation takes, stays far from its overflow (over wider
// ranges the engine has been seen to call a point far from the optimum
// optimal).
constexpr double kLogisticClip = 100.0;

SVar *Builder::clipped(SVar *w, double c) {
    // w = z + p - n with p, n >= 0; an SOS1 pair keeps p at zero unless z
    // is at c (its distance from c is zero), another n unless z is at -c.
    SVar *z = new_var(-c, c, 0.0, kContinuous);
    SVar *p = z ? new_var(0.0, kInf, 0.0, kContinuous) : nullptr;
    SVar *n = p ? new_var(0.0, kInf, 0.0, kContinuous) : nullptr;
    std::vector<SVar *> parts{w, z, p, n};
    std::vector<double> coefs{1.0, -1.0, -1.0, 1.0};
    if (!n || !linear(parts, coefs, 0.0, 0.0)) return nullptr;
    for (double side : {1.0, -1.0}) {
        SVar *gap = new_var(0.0, 2.0 * c, 0.0, kContinuous);  // c - z, or z + c
        std::vector<SVar *> both{z, gap};
        std::vector<double> at{side, 1.0};
        if (!gap || !linear(both, at, c, c) || !sos(1, {side > 0 ? p : n, gap})) return nullptr;
    }
    return z;
}

SExpr *Builder::logistic_over(SExpr *x, double lo, double hi) {
    if (!x || (lo >= -kLogisticClip && hi <= kLogisticClip)) return logistic(x);
    SVar *w = new_var(-kInf, kInf, 0.0, kContinuous);
    SExpr *we = w ? var_expr(w) : nullptr;
    if (!we || !nonlinear(sum({x, we}, {1.0, -1.0}, 0.0), 0.0, 0.0)) {
        if (!we) release(x);
        return nullptr;
    }
    SVar *z = clipped(w, kLogisticClip);
    return z ? logistic(var_expr(z)) : nullptr;
}

SExpr *Builder::guard(SExpr *c, DomainKind d) {
    if (!c || (d != kNonneg && d != kPositive)) return c;
    SVar *w = new_var(d == kPositive ? row_margin : 0.0, kInf, 0.0, kContinuous);
    SExpr *we = w ? var_expr(w) : nullptr;
    if (!we || !nonlinear(sum({c, we}, {1.0, -1.0}, 0.0), 0.0, 0.0)) {
        if (!we) release(c);
        return nullptr;
    }
    if (d == kPositive) edge.push_back({w, row_margin});
    return var_expr(w);
}

SExpr *Builder::guard_affine(const AffineForm &af, DomainKind d) {
    double lo = -kInf, hi = kInf;
    if (d == kNonzero) {
        affine_range(af, lo, hi);
        if (lo < 0.0 && hi > 0.0) lo = -kInf, hi = kInf;  // held apart from zero below
        else if (lo >= 0.0) lo = row_margin, hi = kInf;
        else lo = -kInf, hi = -row_margin;
    } else {
        lo = d == kPositive ? row_margin : 0.0;
    }
    SVar *w = new_var(lo, hi, 0.0, kContinuous);
    if (!w) return nullptr;
    std::vector<SVar *> vs{w};
    std::vector<double> cs{-1.0};
    for (size_t k = 0; k < af.cols.size(); k++) {
        SVar *x = column(af.cols[k]);
        if (!x) return nullptr;
        vs.push_back(x);
        cs.push_back(af.coefs[k]);
    }
    if (!linear(vs, cs, -af.constant, -af.constant)) return nullptr;
    if (lo <= -kInf && hi >= kInf && !apart_from_zero(w, row_margin)) return nullptr;
    if (d != kNonneg) edge.push_back({w, row_margin});
    return var_expr(w);
}

bool Builder::apart_from_zero(SVar *w, double m) {
    SVar *z = new_var(0.0, 1.0, 0.0, kBinary);
    SVar *nz = nullptr;
    if (!z || !ok(A.negated_var(S, z, &nz), "negate a variable")) return false;
    std::vector<SVar *> vs{w};
    for (int side = 0; side < 2; side++) {
        // z = 1: -w <= -m; z = 0: w <= -m.
        double c = side == 0 ? -1.0 : 1.0;
        SCons *cons = nullptr;
        if (!ok(A.cons_indicator(S, &cons, "d", side == 0 ? z : nz, 1, vs.data(), &c, -m),
                "create an indicator constraint") ||
            !add(cons))
            return false;
    }
    return true;
}

void Builder::affine_range(const AffineForm &af, double &lo, double &hi) const {
    lo = hi = af.constant;
    for (size_t k = 0; k < af.cols.size(); k++) {
        const int j = af.cols[k];
        const double c = af.coefs[k];
        const double l = lbs && j >= 0 && j < (int) lbs->size() ? (*lbs)[j] : -kInf;
        const double u = ubs && j >= 0 && j < (int) ubs->size() ? (*ubs)[j] : kInf;
        lo += c > 0.0 ? (l <= -kInf ? -kInf : c * l) : (u >= kInf ? -kInf : c * u);
        hi += c > 0.0 ? (u >= kInf ? kInf : c * u) : (l <= -kInf ? kInf : c * l);
    }
}

SExpr *Builder::quad(const QTerms &q) {
    std::vector<SExpr *> ch;
    std::vector<double> coef;
    for (size_t k = 0; k < q.size(); k++) {
        SExpr *e = q.row[k] == q.col[k] ? power(col(q.row[k]), 2.0) : product({col(q.row[k]), col(q.col[k])}, 1.0);
        if (!e) {
            release(ch);
            return nullptr;
        }
        ch.push_back(e);
        coef.push_back(q.val[k]);
    }
    return sum(std::move(ch), std::move(coef), 0.0);
}

bool Builder::nonlinear(SExpr *e, double lo, double hi) {
    if (!e) return false;
    SCons *c = nullptr;
    bool good = ok(A.cons_nonlinear(S, &c, "n", e, bound(lo), bound(hi)), "create a nonlinear row");
    release(e);
    return good && add(c);
}

bool Builder::defines(int y, SExpr *f) {
    if (!f) return false;
    SExpr *ye = col(y);
    if (!ye) {
        release(f);
        return false;
    }
    return nonlinear(sum({f, ye}, {1.0, -1.0}, 0.0), 0.0, 0.0);
}

SExpr *Builder::tangent(SExpr *x) {
    if (!x) return nullptr;
    SExpr *s = nullptr, *c = nullptr;
    ok(A.expr_sin(S, &s, x, nullptr, nullptr), "create an expression");
    ok(A.expr_cos(S, &c, x, nullptr, nullptr), "create an expression");
    release(x);
    if (!s || !c) {
        release(s);
        release(c);
        return nullptr;
    }
    SExpr *ic = power(c, -1.0);
    if (ic) return product({s, ic}, 1.0);
    release(s);
    return nullptr;
}

struct Builder::TreeWalk {
    const NLTree &t;
    std::vector<std::vector<int>> kids;
    std::vector<char> is_const;
    std::vector<double> folded;
};

bool Builder::tree_operands(const TreeWalk &w, int i, std::vector<SExpr *> &done, std::vector<SExpr *> &ch) {
    const NLTree &t = w.t;
    for (size_t k = 0; k < w.kids[i].size(); k++) {
        const int c = w.kids[i][k];
        ch.push_back(done[c]);
        done[c] = nullptr;
        // A variable operand has its domain in its bounds already.
        const DomainKind d = operand_domain(t, w.kids, w.is_const, w.folded, i, k);
        const bool inside = w.is_const[c] && (d == kNonneg ? w.folded[c] >= 0.0 : d != kPositive || w.folded[c] > 0.0);
        if (t.opcode[c] == ZTR_OPCODE_VARIABLE || inside || d == kAnyValue) continue;
        AffineForm af;
        // The demand on a power is one on its base, held there: a margin
        // on the power's value would keep the base far from zero (x^2 >= m
        // where |x| >= sqrt(m)). A column base has it in its bounds.
        double e = 0.0;
        DomainKind need = kAnyValue;
        const int base = power_base(t, w.kids, w.is_const, w.folded, c, d, e, need);
        if (base >= 0 && (need == kAnyValue || t.opcode[base] == ZTR_OPCODE_VARIABLE)) continue;
        if (base >= 0 && affine_form(t, w.kids, w.is_const, w.folded, base, af)) {
            release(ch.back());
            ch.back() = power(guard_affine(af, need), e);
            continue;
        }
        if (affine_form(t, w.kids, w.is_const, w.folded, c, af)) {
            release(ch.back());
            ch.back() = guard_affine(af, d);
        } else {
            ch.back() = guard(ch.back(), d);
        }
    }
    if (std::find(ch.begin(), ch.end(), nullptr) == ch.end()) return true;
    release(ch);
    return false;
}

SExpr *Builder::tree_node(const TreeWalk &w, int i, std::vector<SExpr *> &ch) {
    const NLTree &t = w.t;
    const size_t nc = ch.size();
    auto need = [&](size_t lo, size_t hi) {
        if (nc >= lo && nc <= hi) return true;
        if (err.empty()) err = "An expression tree node has the wrong number of operands";
        return false;
    };
    // Each case takes over the operands it uses (`ch` cleared); the caller
    // releases what is left.
    auto one = [&](SExpr *(Builder::*fn)(SExpr *) ) -> SExpr * {
        if (!need(1, 1)) return nullptr;
        SExpr *a = ch[0];
        ch.clear();
        return (this->*fn)(a);
    };
    auto unary_of = [&](Unary fn) -> SExpr * {
        if (!need(1, 1)) return nullptr;
        SExpr *a = ch[0];
        ch.clear();
        return unary(fn, a);
    };
    auto log_base = [&](double base) -> SExpr * {
        if (!need(1, 1)) return nullptr;
        SExpr *a = ch[0];
        ch.clear();
        return scaled(unary(A.expr_log, a), 1.0 / std::log(base));
    };
    auto power_of = [&](double p) -> SExpr * {
        if (!need(1, 1)) return nullptr;
        SExpr *a = ch[0];
        ch.clear();
        return power(a, p);
    };
    switch (t.opcode[i]) {
        case ZTR_OPCODE_CONSTANT: return need(0, 0) ? value(t.data[i]) : nullptr;
        case ZTR_OPCODE_VARIABLE: return need(0, 0) ? col((int) t.data[i]) : nullptr;
        case ZTR_OPCODE_PLUS: {
            if (nc == 0) return value(0.0);
            std::vector<SExpr *> all = std::move(ch);
            ch.clear();
            return sum(std::move(all), std::vector<double>(nc, 1.0), 0.0);
        }
        case ZTR_OPCODE_MINUS: {
            if (!need(1, 1000000000)) return nullptr;
            std::vector<double> c(nc, -1.0);
            if (nc > 1) c[0] = 1.0;
            std::vector<SExpr *> all = std::move(ch);
            ch.clear();
            return sum(std::move(all), std::move(c), 0.0);
        }
        case ZTR_OPCODE_MULTIPLY: {
            if (nc == 0) return value(1.0);
            std::vector<SExpr *> all = std::move(ch);
            ch.clear();
            return product(std::move(all), 1.0);
        }
        case ZTR_OPCODE_DIVIDE: {
            if (!need(2, 2)) return nullptr;
            SExpr *num = ch[0], *inv = power(ch[1], -1.0);
            ch.clear();
            if (inv) return product({num, inv}, 1.0);
            release(num);
            return nullptr;
        }
        case ZTR_OPCODE_UMINUS: {
            if (!need(1, 1)) return nullptr;
            SExpr *a = ch[0];
            ch.clear();
            return scaled(a, -1.0);
        }
        case ZTR_OPCODE_SQUARE: return power_of(2.0);
        case ZTR_OPCODE_SQRT: return power_of(0.5);
        case ZTR_OPCODE_SIN: return unary_of(A.expr_sin);
        case ZTR_OPCODE_COS: return unary_of(A.expr_cos);
        case ZTR_OPCODE_TAN: return one(&Builder::tangent);
        case ZTR_OPCODE_POW: {
            if (!need(2, 2)) return nullptr;
            // A constant exponent is a power of the base; any other goes through exp and log.
            const int k1 = w.kids[i][1];
            SExpr *base = ch[0], *ex = ch[1];
            ch.clear();
            if (!w.is_const[k1]) return general_pow(base, ex);
            release(ex);
            return power(base, w.folded[k1]);
        }
        case ZTR_OPCODE_EXP: return unary_of(A.expr_exp);
        case ZTR_OPCODE_LOG: return unary_of(A.expr_log);
        case ZTR_OPCODE_LOG2: return log_base(2.0);
        case ZTR_OPCODE_LOG10: return log_base(10.0);
        case ZTR_OPCODE_LOGISTIC: {
            if (!need(1, 1)) return nullptr;
            SExpr *a = ch[0];
            ch.clear();
            const int k = w.kids[i][0];
            const int j = t.opcode[k] == ZTR_OPCODE_VARIABLE ? (int) t.data[k] : -1;
            return logistic_over(a, column_lb(j), column_ub(j));
        }
        default:
            if (err.empty()) err = "An expression tree has an unknown operation code " + std::to_string(t.opcode[i]);
            return nullptr;
    }
}

SExpr *Builder::tree(const NLTree &t) {
    const int n = (int) t.size();
    if (n == 0) return value(0.0);
    TreeWalk w{t, {}, {}, {}};
    const int root = tree_children(t, w.kids);
    // Constant sub-trees go in as their values, which must be numbers the
    // engine can hold.
    fold_constants(t, w.kids, w.is_const, w.folded);
    if (root < 0) {
        err = "An expression tree has no root";
        return nullptr;
    }
    std::vector<SExpr *> done(n, nullptr), ch;
    std::vector<std::pair<int, bool>> stack{{root, false}};
    bool failed = false;
    while (!stack.empty() && !failed) {
        auto [i, expanded] = stack.back();
        stack.pop_back();
        if (!expanded && w.is_const[i]) {
            // A constant exponent is no value of the engine's: the power
            // takes it as a number (and checks it there).
            const int q = t.parent[i];
            const bool exponent =
                q >= 0 && q < n && t.opcode[q] == ZTR_OPCODE_POW && w.kids[q].size() == 2 && w.kids[q][1] == i;
            const std::string why = exponent ? std::string() : constant_refusal(t, i, w.folded[i], inf);
            if (!why.empty()) {
                if (err.empty()) err = why;
                code = ZTR_ERROR_INVALID_ARGUMENT;
                failed = true;
                break;
            }
            if (!(done[i] = value(exponent ? 0.0 : w.folded[i]))) failed = true;
            continue;
        }
        if (!expanded) {
            stack.push_back({i, true});
            for (auto it = w.kids[i].rbegin(); it != w.kids[i].rend(); ++it) stack.push_back({*it, false});
            continue;
        }
        ch.clear();
        if (!tree_operands(w, i, done, ch)) {
            failed = true;
            break;
        }
        SExpr *e = tree_node(w, i, ch);
        release(ch);
        if (!e) failed = true;
        done[i] = e;
    }
    if (failed) {
        release(done);
        if (err.empty()) err = "The nonlinear engine failed to build an expression";
        return nullptr;
    }
    return done[root];
}

bool Builder::sos_set(const SosSet &st) {
    if (st.type != 1 && st.type != 2) {
        err = "SOS constraints of type " + std::to_string(st.type) + " are not supported";
        return false;
    }
    std::vector<size_t> order(st.vars.size());
    for (size_t k = 0; k < order.size(); k++) order[k] = k;
    auto weight = [&](size_t k) { return k < st.weights.size() ? st.weights[k] : 0.0; };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return weight(a) < weight(b); });
    std::vector<SVar *> vs;
    for (size_t k : order) {
        SVar *v = column(st.vars[k]);
        if (!v) return false;
        vs.push_back(v);
    }
    return sos(st.type, std::move(vs));
}

// Over a bound of the operand from kHuge on, the weights and lengths of
// the form below go beyond the engine's tolerances: it has been seen to
// call points off the graph optimal, to miss the optimum and to fail.
// True (with the error set) for such an operand.
bool Builder::huge_operand(int xcol, const char *what) {
    double xbig = 0.0;
    for (const std::vector<double> *b : {lbs, ubs})
        if (b && xcol >= 0 && xcol < (int) b->size() && std::fabs((*b)[(size_t) xcol]) < kInf)
            xbig = std::max(xbig, std::fabs((*b)[(size_t) xcol]));
    if (xbig < kHuge) return false;
    char buf[240];
    std::snprintf(buf, sizeof buf,
                  " over a variable with a bound of magnitude %.3g is not supported: from %.0e on (up to the "
                  "infinite %.0e) no engine states it exactly",
                  xbig, kHuge, kInfiniteBound);
    err = std::string(what) + buf;
    code = ZTR_ERROR_NOT_SUPPORTED;
    return true;
}

// y = f(x), f through the points (X non-decreasing; a repeated X is a jump,
// where f takes the values on both sides) and continued beyond the first
// and last points along the first and last segments. Each point k carries
// a weight l_k (the weights sum to 1) and each continuation a length
// m_L, m_R >= 0:
//   x = sum l_k X_k - m_L + m_R,  y = sum l_k Y_k - sL m_L + sR m_R,
// with an SOS2 constraint over the weights, which keeps the point on one
// segment, an SOS1 constraint over the two weights of each jump, which
// keeps it off the vertical, and a binary per continuation that lets its
// length grow only from its end point. No bound is needed, and a branch on
// the binaries ends the search of an unbounded continuation. Over x
// bounded within kBoxedForm (and values within it) the segments are picked
// by binaries instead (see pwl_segments): the engine's SOS sets have been
// seen to cut off optima there (see abs_of).
bool Builder::pwl(SVar *x, SVar *y, const std::vector<double> &X, const std::vector<double> &Y, const char *what,
                  int xcol) {
    const size_t n = std::min(X.size(), Y.size());
    auto invalid = [&](const std::string &why) {
        err = std::string(what) + " " + why;
        code = ZTR_ERROR_INVALID_ARGUMENT;
        return false;
    };
    if (n == 0) return invalid("has no points");
    // The points, with the inner points of a run of equal x dropped (only
    // the two sides of a jump count).
    std::vector<double> px, py;
    for (size_t k = 0; k < n; k++) {
        if (!(std::fabs(X[k]) < kInf) || !(std::fabs(Y[k]) < kInf)) return invalid("has an infinite point");
        if (k > 0 && X[k] < X[k - 1]) return invalid("has decreasing x values");
        if (px.size() >= 2 && X[k] == px.back() && px[px.size() - 2] == px.back()) {
            py.back() = Y[k];
            continue;
        }
        px.push_back(X[k]);
        py.push_back(Y[k]);
    }
    const size_t m = px.size();
    auto slope = [&](size_t k) { return (py[k + 1] - py[k]) / (px[k + 1] - px[k]); };
    const double left = m >= 2 && px[1] > px[0] ? slope(0) : 0.0;
    const double right = m >= 2 && px[m - 1] > px[m - 2] ? slope(m - 2) : 0.0;
    // One straight line through all the points: a row.
    auto same = [&](double a) { return std::fabs(a - left) <= 1e-12 * std::max(1.0, std::fabs(left)); };
    bool line = same(right);
    for (size_t k = 0; k + 1 < m && line; k++) line = px[k + 1] == px[k] ? py[k + 1] == py[k] : same(slope(k));
    if (line) {
        std::vector<SVar *> vs{y, x};
        std::vector<double> vals{1.0, -left};
        const double c = py[0] - left * px[0];
        return linear(vs, vals, c, c);
    }
    if (huge_operand(xcol, what)) return false;
    double lo, hi;
    var_range(x, lo, hi);
    if (boxed(lo) && boxed(hi) && lo <= hi) {
        // The graph over [lo, hi]: the continuations, then the segments
        // between the points (a jump's vertical left out), cut at the
        // bounds. A continuation that lies outside is its end point alone.
        std::vector<Segment> all{
            {std::min(lo, px[0]), py[0] + left * (std::min(lo, px[0]) - px[0]), px[0], py[0], left}};
        for (size_t k = 0; k + 1 < m; k++)
            if (px[k + 1] > px[k]) all.push_back({px[k], py[k], px[k + 1], py[k + 1], slope(k)});
        all.push_back({px[m - 1], py[m - 1], std::max(hi, px[m - 1]),
                       py[m - 1] + right * (std::max(hi, px[m - 1]) - px[m - 1]), right});
        // A value from the nearer end: from a far end it loses its digits.
        auto value = [](const Segment &sg, double t) {
            return std::fabs(t - sg.a) <= std::fabs(t - sg.b) ? sg.fa + sg.k * (t - sg.a) : sg.fb + sg.k * (t - sg.b);
        };
        std::vector<Segment> segs;
        bool small = true;
        for (const Segment &sg : all) {
            if (sg.a > hi || sg.b < lo) continue;
            Segment c = sg;
            if (c.a < lo) c.a = lo, c.fa = value(sg, lo);
            if (c.b > hi) c.b = hi, c.fb = value(sg, hi);
            small = small && boxed(c.fa) && boxed(c.fb);
            segs.push_back(c);
        }
        if (small) return pwl_segments(x, y, segs);
    }
    SVar *ml = new_var(0.0, kInf, 0.0, kContinuous);
    SVar *mr = ml ? new_var(0.0, kInf, 0.0, kContinuous) : nullptr;
    SVar *zl = mr ? new_var(0.0, 1.0, 0.0, kBinary) : nullptr;
    SVar *zr = zl ? new_var(0.0, 1.0, 0.0, kBinary) : nullptr;
    if (!zr) return false;
    std::vector<SVar *> lam;
    for (size_t k = 0; k < m; k++) {
        SVar *l = new_var(0.0, 1.0, 0.0, kContinuous);
        if (!l) return false;
        lam.push_back(l);
    }
    std::vector<double> ones(m, 1.0);
    std::vector<SVar *> xs{x, ml, mr}, ys{y, ml, mr};
    std::vector<double> xv{1.0, 1.0, -1.0}, yv{1.0, left, -right};
    for (size_t k = 0; k < m; k++) {
        xs.push_back(lam[k]);
        xv.push_back(-px[k]);
        ys.push_back(lam[k]);
        yv.push_back(-py[k]);
    }
    if (!linear(lam, ones, 1.0, 1.0) || !linear(xs, xv, 0.0, 0.0) || !linear(ys, yv, 0.0, 0.0)) return false;
    if (!sos(2, lam)) return false;
    for (size_t k = 0; k + 1 < m; k++)
        if (px[k + 1] == px[k] && !sos(1, {lam[k], lam[k + 1]})) return false;
    // A continuation runs only when its binary is on (an indicator row, no
    // bound needed), and then from its end point alone.
    for (int side = 0; side < 2; side++) {
        SVar *z = side == 0 ? zl : zr, *len = side == 0 ? ml : mr, *end = side == 0 ? lam[0] : lam[m - 1];
        SVar *off = nullptr;
        if (!ok(A.negated_var(S, z, &off), "negate a variable")) return false;
        std::vector<SVar *> lv{len}, ze{end, z};
        std::vector<double> one{1.0}, ge{1.0, -1.0};
        SCons *c = nullptr;
        if (!ok(A.cons_indicator(S, &c, "i", off, 1, lv.data(), one.data(), 0.0), "create an indicator constraint") ||
            !add(c) || !linear(ze, ge, 0.0, kInf))
            return false;
    }
    std::vector<SVar *> both{zl, zr};
    std::vector<double> two{1.0, 1.0};
    return linear(both, two, -kInf, 1.0);
}

// y = f(x) over a bounded x, the graph a union of segments: a binary z_s
// per segment (one of them 1) and a length u_s in [0, (b - a) z_s] from the
// end nearer zero (a weight times the length, or a length from the far
// end, would scale the tolerances by the length or the far end):
//   x = sum (e_s z_s + d_s u_s),  y = sum (f(e_s) z_s + d_s k_s u_s),
// e_s that end and d_s = +1 from the segment's start, -1 from its end.
bool Builder::pwl_segments(SVar *x, SVar *y, const std::vector<Segment> &segs) {
    if (segs.empty()) return true;
    std::vector<SVar *> xs{x}, ys{y}, zs;
    std::vector<double> xv{1.0}, yv{1.0};
    double xc = 0.0, yc = 0.0;  // the ends of a single segment, which needs no binary
    for (const Segment &sg : segs) {
        const bool from_a = std::fabs(sg.a) <= std::fabs(sg.b);
        const double at = from_a ? sg.a : sg.b, f = from_a ? sg.fa : sg.fb, dir = from_a ? 1.0 : -1.0;
        SVar *z = nullptr;
        if (segs.size() > 1) {
            if (!(z = new_var(0.0, 1.0, 0.0, kBinary))) return false;
            zs.push_back(z);
            xs.push_back(z);
            xv.push_back(-at);
            ys.push_back(z);
            yv.push_back(-f);
        } else {
            xc = at;
            yc = f;
        }
        if (sg.b <= sg.a) continue;
        SVar *u = new_var(0.0, sg.b - sg.a, 0.0, kContinuous);
        if (!u) return false;
        if (z) {
            std::vector<SVar *> uz{u, z};
            std::vector<double> uc{1.0, -(sg.b - sg.a)};
            if (!linear(uz, uc, -kInf, 0.0)) return false;
        }
        xs.push_back(u);
        xv.push_back(-dir);
        ys.push_back(u);
        yv.push_back(-dir * sg.k);
    }
    if (!zs.empty()) {
        std::vector<double> ones(zs.size(), 1.0);
        if (!linear(zs, ones, 1.0, 1.0)) return false;
    }
    return linear(xs, xv, xc, xc) && linear(ys, yv, yc, yc);
}

bool Builder::pwl_objective(const PwlTerm &t, double &constant) {
    SVar *x = column(t.var);
    if (!x) return false;
    std::vector<double> X, Y;
    for (size_t k = 0; k < t.x.size() && k < t.y.size(); k++) {
        if (!X.empty() && t.x[k] == X.back()) {
            if (t.y[k] != Y.back()) {
                err = "Piecewise-linear objectives with jumps are not supported";
                code = ZTR_ERROR_NOT_SUPPORTED;
                return false;
            }
            continue;
        }
        X.push_back(t.x[k]);
        Y.push_back(t.y[k]);
    }
    if (X.empty()) return true;
    if (X.size() == 1) {
        constant += Y[0];
        return true;
    }
    // A free column y with cost 1 and y = f(x).
    SVar *y = new_var(-kInf, kInf, 1.0, kContinuous);
    return y && pwl(x, y, X, Y, "A piecewise-linear objective", t.var);
}

// resvar = sum b_i with binaries b_i = [x_i != 0]. b_i = 1 keeps x_i at
// least `eps` away from zero on the side a binary up_i or dn_i picks (eps
// is 1 for integer columns, else ten times the feasibility tolerance).
// Over finite, moderate bounds lo <= 0 <= hi (x_i's own, widened to hold 0)
// all of it is linear rows: lo b <= x <= hi b, up + dn = b,
// x >= lo + (eps - lo) up, x <= hi - (hi + eps) dn. Otherwise x_i != 0
// forces b_i = 1 through an SOS1 constraint over x_i and 1 - b_i and the
// sides are indicator constraints. (The engine's own SOS1 and indicator
// constraints have been seen to cut off optima beside an absolute value,
// so they are kept for unbounded members only.)
bool Builder::zero_norm(const GenConstr &g) {
    SVar *r = column(g.resvar);
    if (!r) return false;
    std::vector<SVar *> sum{r};
    std::vector<double> coef{1.0};
    for (int j : g.vars) {
        SVar *x = column(j);
        if (!x) return false;
        const char t = vtype && j < (int) vtype->size() ? (*vtype)[j] : 'C';
        const double eps = t == 'B' || t == 'I' || t == 'N' ? 1.0 : std::max(10.0 * feas_tol, 1e-9);
        const double lo = lbs && j < (int) lbs->size() ? std::min((*lbs)[j], 0.0) : -kInf;
        const double hi = ubs && j < (int) ubs->size() ? std::max((*ubs)[j], 0.0) : kInf;
        // Rows only where b a little off 0, or up or dn a little off 1
        // (within the integrality tolerance), can neither hide a nonzero x
        // nor count an x at 0: bounds times the tolerance well below eps.
        const bool rows = std::max(-lo, hi) <= std::min(1e4, 0.1 * eps / std::max(feas_tol, 1e-9));
        SVar *b = new_var(0.0, 1.0, 0.0, kBinary);
        SVar *up = b ? new_var(0.0, 1.0, 0.0, kBinary) : nullptr;
        SVar *dn = up ? new_var(0.0, 1.0, 0.0, kBinary) : nullptr;
        if (!dn) return false;
        std::vector<SVar *> sides{up, dn, b}, xv{x};
        std::vector<double> split{1.0, 1.0, -1.0}, neg{-1.0}, pos{1.0};
        if (!linear(sides, split, 0.0, 0.0)) return false;
        if (rows) {
            std::vector<SVar *> xb{x, b}, xu{x, up}, xd{x, dn};
            std::vector<double> to_hi{1.0, -hi}, to_lo{1.0, -lo}, above{1.0, -(eps - lo)}, below{1.0, hi + eps};
            if (!linear(xb, to_hi, -kInf, 0.0) || !linear(xb, to_lo, 0.0, kInf) || !linear(xu, above, lo, kInf) ||
                !linear(xd, below, -kInf, hi))
                return false;
        } else {
            SVar *c = new_var(0.0, 1.0, 0.0, kContinuous);
            if (!c) return false;
            std::vector<SVar *> bc{b, c};
            std::vector<double> one{1.0, 1.0};
            if (!linear(bc, one, 1.0, 1.0) || !sos(1, {x, c})) return false;
            SCons *cu = nullptr, *cd = nullptr;
            if (!ok(A.cons_indicator(S, &cu, "i", up, 1, xv.data(), neg.data(), -eps),
                    "create an indicator constraint") ||
                !add(cu) ||
                !ok(A.cons_indicator(S, &cd, "i", dn, 1, xv.data(), pos.data(), -eps),
                    "create an indicator constraint") ||
                !add(cd))
                return false;
        }
        sum.push_back(b);
        coef.push_back(-1.0);
    }
    return linear(sum, coef, 0.0, 0.0);
}

// r = |a| for the linear form a = sum cs*vs + c0: a = p - n with p, n >= 0,
// one of them zero, and r = p + n. Where both parts are bounded within
// kBoxedForm a binary z picks the side: p <= pmax z, n <= nmax (1 - z).
// Otherwise p and n form an SOS1 pair, exact over unbounded columns too
// (the engine's own absolute-value expression has been seen to cut off
// optima, and to report infeasible models unbounded, over unbounded
// integers). Over bounded columns the engine's SOS sets have been seen to
// cut off optima that the binary's form keeps: a max and a piecewise-linear
// constraint over integers in [-4, 5] beside a row raised by 1e-6, which
// leaves a point at -49 within the tolerance, ended optimal at -53.
bool Builder::abs_of(SVar *r, std::vector<SVar *> vs, std::vector<double> cs, double c0, double pmax, double nmax) {
    SVar *pos = new_var(0.0, pmax, 0.0, kContinuous);
    SVar *neg = pos ? new_var(0.0, nmax, 0.0, kContinuous) : nullptr;
    if (!r || !neg) return false;
    vs.insert(vs.end(), {pos, neg});
    cs.insert(cs.end(), {-1.0, 1.0});
    std::vector<SVar *> rv{r, pos, neg};
    std::vector<double> rc{1.0, -1.0, -1.0};
    if (!linear(vs, cs, -c0, -c0) || !linear(rv, rc, 0.0, 0.0)) return false;
    if (!boxed(pmax) || !boxed(nmax)) return sos(1, {pos, neg});
    if (pmax <= 0.0 || nmax <= 0.0) return true;  // one part is held at zero by its bound
    SVar *z = new_var(0.0, 1.0, 0.0, kBinary);
    if (!z) return false;
    std::vector<SVar *> pz{pos, z}, nz{neg, z};
    std::vector<double> pc{1.0, -pmax}, nc{1.0, nmax};
    return linear(pz, pc, -kInf, 0.0) && linear(nz, nc, -kInf, nmax);
}

// max(a, b) = (a + b + |a - b|) / 2, min(a, b) = (a + b - |a - b|) / 2, one
// operand at a time through a new column for the running result.
bool Builder::max_of(int resvar, const std::vector<int> &js, double constant, double s) {
    std::vector<std::pair<SVar *, double>> items;  // a column (c = 0) or a constant (no column)
    for (int j : js) {
        SVar *v = column(j);
        if (!v) return false;
        items.push_back({v, 0.0});
    }
    // A constant at or beyond the engines' infinity bounds nothing.
    if (std::fabs(constant) < kInfiniteBound) items.push_back({nullptr, constant});
    if (items.empty()) {
        err = "A MAX or MIN constraint has no operands";
        return false;
    }
    SVar *r = column(resvar);
    if (!r) return false;
    auto terms = [](std::vector<SVar *> &vs, std::vector<double> &cs, const std::pair<SVar *, double> &it, double c) {
        if (it.first) {
            vs.push_back(it.first);
            cs.push_back(c);
        }
    };
    // The ranges of the operands, and of the running result, bound the
    // parts of each |cur - item|.
    auto range = [&](const std::pair<SVar *, double> &it, double &lo, double &hi) {
        if (it.first) var_range(it.first, lo, hi);
        else lo = hi = it.second;
    };
    std::pair<SVar *, double> cur = items[0];
    double clo, chi;
    range(cur, clo, chi);
    for (size_t k = 1; k < items.size(); k++) {
        SVar *next = k + 1 == items.size() ? r : new_var(-kInf, kInf, 0.0, kContinuous);
        SVar *t = next ? new_var(0.0, kInf, 0.0, kContinuous) : nullptr;
        if (!t) return false;
        double ilo, ihi;
        range(items[k], ilo, ihi);
        std::vector<SVar *> dv;
        std::vector<double> dc;
        terms(dv, dc, cur, 1.0);
        terms(dv, dc, items[k], -1.0);
        const double pmax = std::max(chi - ilo, 0.0), nmax = std::max(ihi - clo, 0.0);
        if (!abs_of(t, dv, dc, cur.second - items[k].second, std::min(pmax, kInf), std::min(nmax, kInf))) return false;
        if (s > 0) {
            clo = std::max(clo, ilo);
            chi = std::max(chi, ihi);
        } else {
            clo = std::min(clo, ilo);
            chi = std::min(chi, ihi);
        }
        // 2 next - cur - item - s t = 0
        std::vector<SVar *> mv{next, t};
        std::vector<double> mc{2.0, -s};
        terms(mv, mc, cur, -1.0);
        terms(mv, mc, items[k], -1.0);
        const double c = cur.second + items[k].second;
        if (!linear(mv, mc, c, c)) return false;
        cur = {next, 0.0};
    }
    if (cur.first == r) return true;
    std::vector<SVar *> ev{r};
    std::vector<double> ec{1.0};
    terms(ev, ec, cur, -1.0);
    return linear(ev, ec, cur.second, cur.second);
}

bool Builder::and_or(const GenConstr &g) {
    if (g.resvar < 0 || g.resvar >= (int) vars.size()) return false;
    std::vector<SVar *> vs;
    for (int v : g.vars) {
        if (v < 0 || v >= (int) vars.size()) return false;
        vs.push_back(vars[v]);
    }
    SCons *c = nullptr;
    auto fn = g.type == ZTR_GENCONSTR_AND ? A.cons_and : A.cons_or;
    if (!ok(fn(S, &c, "g", vars[g.resvar], (int) vs.size(), vs.data()), "create an AND/OR constraint")) return false;
    return add(c);
}

// t_k = |x_k| as new columns, then resvar = sum t_k (1-norm) or max(t_k, 0)
// (infinity-norm).
bool Builder::one_or_inf_norm(const GenConstr &g) {
    SVar *r = column(g.resvar);
    if (!r) return false;
    std::vector<int> ts;
    std::vector<SVar *> sv{r};
    std::vector<double> sc{1.0};
    for (int v : g.vars) {
        SVar *x = column(v);
        if (!x) return false;
        double lo, hi;
        var_range(x, lo, hi);
        SVar *t = new_var(0.0, std::max(-lo, hi), 0.0, kContinuous);  // |x| bounds the max's parts
        if (!t) return false;
        vars.push_back(t);
        aux.pop_back();  // now owned through `vars`
        ts.push_back((int) vars.size() - 1);
        sv.push_back(t);
        sc.push_back(-1.0);
        if (!abs_col(t, v)) return false;
    }
    return g.a == 1.0 ? linear(sv, sc, 0.0, 0.0) : max_of(g.resvar, ts, 0.0, 1.0);
}

bool Builder::norm(const GenConstr &g) {
    if (g.a == 0.0) return zero_norm(g);
    if (g.a == 1.0 || g.a >= kInf) return one_or_inf_norm(g);
    if (g.a != 2.0) {
        err = "Norms other than the 0-, 1-, 2- and infinity-norm are not supported by the nonlinear engine";
        return false;
    }
    std::vector<SExpr *> ch;
    for (int v : g.vars) {
        SExpr *x = col(v);
        if (!x) {
            release(ch);
            return false;
        }
        ch.push_back(power(x, 2.0));
        if (!ch.back()) {
            release(ch);
            return false;
        }
    }
    size_t nc = ch.size();
    return defines(g.resvar, power(sum(ch, std::vector<double>(nc, 1.0), 0.0), 0.5));
}

// An indicator over a column without a finite bound says nothing to the LP
// relaxation: its binary is branched on first. Else an unbounded LP leaves
// only the pseudo solution to branch on, and an integer column with no
// bounds is split without end (a feasibility relaxation of the count of
// violations, whose relaxed bounds of an integer column are dropped).
bool Builder::unbounded_indicator_first(const GenConstr &g) {
    const bool open =
        std::any_of(g.vars.begin(), g.vars.end(), [&](int v) { return column_lb(v) <= -kInf || column_ub(v) >= kInf; });
    return !open || ok(A.branch_priority(S, vars[g.binvar], kIndicatorBranchPriority), "set a branching priority");
}

bool Builder::indicator(const GenConstr &g) {
    if (g.binvar < 0 || g.binvar >= (int) vars.size()) return false;
    SVar *b = vars[g.binvar];
    if (g.binval == 0 && !ok(A.negated_var(S, vars[g.binvar], &b), "negate a variable")) return false;
    std::vector<SVar *> vs;
    for (int v : g.vars) {
        if (v < 0 || v >= (int) vars.size()) return false;
        vs.push_back(vars[v]);
    }
    if (!unbounded_indicator_first(g)) return false;
    double lo, hi;
    range(g.sense, g.rhs, lo, hi);
    // b = 1 implies a.x <= hi and -a.x <= -lo.
    for (int side = 0; side < 2; side++) {
        double r = side == 0 ? hi : -lo;
        if (r >= kInf) continue;
        std::vector<double> vals = g.vals;
        if (side == 1)
            for (double &v : vals) v = -v;
        SCons *c = nullptr;
        if (!ok(A.cons_indicator(S, &c, "i", b, (int) vs.size(), vs.data(), vals.data(), r),
                "create an indicator constraint"))
            return false;
        if (!add(c)) return false;
    }
    return true;
}

// y = sum c_k x^(deg-k) over the coefficients c_k in `xpts`.
bool Builder::polynomial(const GenConstr &g) {
    std::vector<SExpr *> ch;
    std::vector<double> coef;
    const int deg = (int) g.xpts.size() - 1;
    double constant = 0.0;
    for (int k = 0; k <= deg; k++) {
        double c = g.xpts[k];
        int pw = deg - k;
        if (c == 0.0) continue;
        if (pw == 0) {
            constant += c;
            continue;
        }
        SExpr *e = pw == 1 ? col(g.x) : power(col(g.x), pw);
        if (!e) {
            release(ch);
            return false;
        }
        ch.push_back(e);
        coef.push_back(c);
    }
    return defines(g.y, sum(ch, coef, constant));
}

bool Builder::gencon(const GenConstr &g) {
    switch (g.type) {
        case ZTR_GENCONSTR_MAX:
        case ZTR_GENCONSTR_MIN: return max_of(g.resvar, g.vars, g.constant, g.type == ZTR_GENCONSTR_MAX ? 1.0 : -1.0);
        case ZTR_GENCONSTR_ABS: return abs_col(column(g.resvar), g.x);
        case ZTR_GENCONSTR_AND:
        case ZTR_GENCONSTR_OR: return and_or(g);
        case ZTR_GENCONSTR_NORM: return norm(g);
        case ZTR_GENCONSTR_INDICATOR: return indicator(g);
        case ZTR_GENCONSTR_POLY: return polynomial(g);
        case ZTR_GENCONSTR_EXP: return defines(g.y, unary(A.expr_exp, col(g.x)));
        case ZTR_GENCONSTR_EXPA: return defines(g.y, unary(A.expr_exp, scaled(col(g.x), std::log(g.a))));
        case ZTR_GENCONSTR_LOG: return defines(g.y, unary(A.expr_log, col(g.x)));
        case ZTR_GENCONSTR_LOGA: return defines(g.y, scaled(unary(A.expr_log, col(g.x)), 1.0 / std::log(g.a)));
        case ZTR_GENCONSTR_POW: return defines(g.y, power(col(g.x), g.a));
        case ZTR_GENCONSTR_SIN: return defines(g.y, unary(A.expr_sin, col(g.x)));
        case ZTR_GENCONSTR_COS: return defines(g.y, unary(A.expr_cos, col(g.x)));
        case ZTR_GENCONSTR_TAN: {
            NLTree t;
            t.opcode = {ZTR_OPCODE_TAN, ZTR_OPCODE_VARIABLE};
            t.data = {0.0, (double) g.x};
            t.parent = {-1, 0};
            return defines(g.y, tree(t));
        }
        case ZTR_GENCONSTR_LOGISTIC: return defines(g.y, logistic_over(col(g.x), column_lb(g.x), column_ub(g.x)));
        case ZTR_GENCONSTR_NL: return defines(g.resvar, tree(NLTree{g.opcode, g.data, g.parent}));
        case ZTR_GENCONSTR_PWL: {
            SVar *x = column(g.x), *y = column(g.y);
            return x && y && pwl(x, y, g.xpts, g.ypts, "A piecewise-linear constraint", g.x);
        }
        default:
            err =
                "General constraints of type " + std::to_string(g.type) + " are not supported by the nonlinear engine";
            return false;
    }
}

}  // namespace ztr::scip
