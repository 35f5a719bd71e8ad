// Building the nonlinear engine's problem: the Builder states columns, rows,
// expressions, SOS sets, piecewise-linear functions and general constraints
// in an engine instance, with the auxiliary columns and rows their exact
// forms need, and keeps the engine's error of the first step that failed.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engines/contract/engine.hpp"
#include "engines/checks/nl_domains.hpp"
#include "engines/scip/run/scip_api.hpp"

namespace ztr::scip {

// Largest exponent magnitude handed to the engine.
constexpr double kMaxExponent = 2147483647.0;
// Up to this bound magnitude (and value of a piecewise-linear function at a
// segment's end) the max, min, abs, norm and piecewise-linear forms pick
// their side or segment by binaries and linear rows, where a binary within
// its integrality tolerance of 0 or 1 moves a value by at most this times
// that tolerance. Beyond it, and without bounds, they use SOS sets.
constexpr double kBoxedForm = 1e4;
// Branching priority of the binary of an indicator over an unbounded column
// (the engine's default is 0).
constexpr int kIndicatorBranchPriority = 1;

class Builder {
public:
    Builder(const Api &a, Scip *s) : A(a), S(s), inf(a.infinity(s)) {}
    ~Builder() { drop(); }
    Builder(const Builder &) = delete;
    Builder &operator=(const Builder &) = delete;
    // Gives back the columns held here; the instance keeps what it needs.
    void drop();

    const Api &A;
    Scip *S;
    double inf;
    std::vector<SVar *> vars;  // one per column of the problem
    std::vector<SVar *> aux;
    std::string err;
    double feas_tol = 1e-6;
    const std::vector<char> *vtype = nullptr;  // column types, for the 0-norm
    const std::vector<double> *lbs = nullptr, *ubs = nullptr;  // column bounds, for the 0-norm
    int code = 0;  // error code for `err` when not the default
    // How far a strict domain keeps a column from zero: by its bound, and
    // through a row, whose tolerance the margin must pass.
    double margin = kDomainMargin, row_margin = kDomainMargin;
    std::vector<std::pair<SVar *, double>> edge;  // columns held from zero by a domain, and by how much
    bool symmetry_off = false;  // the engine's symmetry handling turned off (see sos)

    double bound(double v) const { return v >= kInf ? inf : v <= -kInf ? -inf : v; }
    // Range of `sense rhs`.
    static void range(char sense, double rhs, double &lo, double &hi) {
        lo = sense == '<' ? -kInf : rhs;
        hi = sense == '>' ? kInf : rhs;
    }
    // Whether `rc` is success; else keeps the first failure in `err`.
    bool ok(Rc rc, const char *what);

    // ---- Columns and rows ----
    SVar *new_var(double lb, double ub, double obj, int type);
    // Adds and releases `c`.
    bool add(SCons *c);
    bool linear(std::vector<SVar *> &vs, std::vector<double> &vals, double lo, double hi);
    // An SOS constraint of type 1 or 2 over `vs` in this order.
    bool sos(int type, std::vector<SVar *> vs);
    // The bounds the engine holds `v` to (+-kInf where it has none).
    void var_range(SVar *v, double &lo, double &hi) const;
    static bool boxed(double v) { return std::fabs(v) <= kBoxedForm; }
    SVar *column(int j);
    // Bounds of column j (infinite for a column not in the model).
    double column_lb(int j) const { return lbs && j >= 0 && j < (int) lbs->size() ? (*lbs)[(size_t) j] : -kInf; }
    double column_ub(int j) const { return ubs && j >= 0 && j < (int) ubs->size() ? (*ubs)[(size_t) j] : kInf; }
    // An SOS constraint of the model: members ordered by weight.
    bool sos_set(const SosSet &st);
    // y = f(x) for the piecewise-linear f through the points (see the definition).
    bool pwl(SVar *x, SVar *y, const std::vector<double> &X, const std::vector<double> &Y, const char *what, int xcol);
    // A piece of the graph of a piecewise-linear function: from (a, fa) to
    // (b, fb), slope k.
    struct Segment {
        double a, fa, b, fb, k;
    };
    // y on one of the segments, a binary picking it (see the definition).
    bool pwl_segments(SVar *x, SVar *y, const std::vector<Segment> &segs);
    // Whether column `xcol` has a bound too large for pwl's form (error set).
    bool huge_operand(int xcol, const char *what);
    // A piecewise-linear objective term f(x_j).
    bool pwl_objective(const PwlTerm &t, double &constant);
    // resvar = number of nonzero members.
    bool zero_norm(const GenConstr &g);
    // r = |sum cs*vs + c0| (see the definition); `pmax`, `nmax` bound the
    // positive and negative parts when known.
    bool abs_of(SVar *r, std::vector<SVar *> vs, std::vector<double> cs, double c0, double pmax = kInf,
                double nmax = kInf);
    // r = |x_j| for column j, its parts bounded by j's bounds.
    bool abs_col(SVar *r, int j);
    // resvar = max (s = 1) or min (s = -1) of the columns `js` and `constant`.
    bool max_of(int resvar, const std::vector<int> &js, double constant, double s);
    // w <= -m or w >= m, through a new binary column and two indicator rows.
    bool apart_from_zero(SVar *w, double m);
    // e (its reference taken over) between lo and hi.
    bool nonlinear(SExpr *e, double lo, double hi);
    // y = f(...): f - y = 0.
    bool defines(int y, SExpr *f);
    // A general constraint of the model.
    bool gencon(const GenConstr &g);
    // The branching priority of an indicator's binary (see the definition).
    bool unbounded_indicator_first(const GenConstr &g);

    // ---- Expressions; each returns a new reference or NULL ----
    SExpr *var_expr(SVar *v);
    SExpr *value(double x);
    void release(SExpr *e) {
        if (e) A.release_expr(S, &e);
    }
    void release(std::vector<SExpr *> &es) {
        for (SExpr *&e : es) release(e);
        es.clear();
    }
    // Takes over the references in `ch`.
    SExpr *sum(std::vector<SExpr *> ch, std::vector<double> coef, double constant);
    SExpr *product(std::vector<SExpr *> ch, double coef);
    using Unary = Rc (*)(Scip *, SExpr **, SExpr *, OwnerFn, void *);
    SExpr *unary(Unary fn, SExpr *c);
    SExpr *power(SExpr *c, double p);
    SExpr *scaled(SExpr *c, double k, double add = 0.0) {
        if (!c) return nullptr;
        return sum({c}, {k}, add);
    }
    SExpr *col(int j);
    // e^(b*ln a) for a non-constant power.
    SExpr *general_pow(SExpr *a, SExpr *b);
    // 1 / (1 + e^-x)
    SExpr *logistic(SExpr *x);
    // The same of an argument within [lo, hi], clipped to +-kLogisticClip
    // when it may leave that range.
    SExpr *logistic_over(SExpr *x, double lo, double hi);
    // Column z = median(-c, w, c) of a new column w, through SOS1 pairs.
    SVar *clipped(SVar *w, double c);
    // sin(x) / cos(x), the argument shared by both.
    SExpr *tangent(SExpr *x);
    // An expression tree in array form (opcode, data, parent) as an
    // expression; walks the nodes without recursion.
    SExpr *tree(const NLTree &t);
    // Quadratic terms as an expression sum.
    SExpr *quad(const QTerms &q);
    // The operand `c` held to the domain `d`: an argument that must be
    // >= 0 or > 0 becomes a new column with that bound (`margin` from zero
    // when strict) tied to it by a row; others stay as they are.
    SExpr *guard(SExpr *c, DomainKind d);
    // The same for an affine operand, tied by a linear row (the engine
    // has been seen to give up on the nonlinear row of a linear
    // expression and a column bounded at zero).
    // An operand that must not be zero is held on the side of zero its
    // range (by the column bounds) lies on; one whose range holds zero
    // inside stays as it is.
    SExpr *guard_affine(const AffineForm &af, DomainKind d);
    // Range of an affine form over the column bounds.
    void affine_range(const AffineForm &af, double &lo, double &hi) const;
    // An affine form as an expression.
    SExpr *affine_expr(const AffineForm &af);

private:
    // Steps of tree(): the shape of one tree as it is walked.
    struct TreeWalk;
    // The operands of node `i` (references taken from `done`), each held
    // to the domain its node asks of it; false when one failed.
    bool tree_operands(const TreeWalk &w, int i, std::vector<SExpr *> &done, std::vector<SExpr *> &ch);
    // The expression of node `i` over its operands `ch` (taken over).
    SExpr *tree_node(const TreeWalk &w, int i, std::vector<SExpr *> &ch);
    // Steps of gencon() by kind.
    bool and_or(const GenConstr &g);
    bool norm(const GenConstr &g);
    bool one_or_inf_norm(const GenConstr &g);
    bool indicator(const GenConstr &g);
    bool polynomial(const GenConstr &g);
};

}  // namespace ztr::scip
