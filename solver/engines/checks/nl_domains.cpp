// Folding of constant sub-trees and the domains functions ask of their
// arguments (see nl_domains.hpp).
#include "engines/checks/nl_domains.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "ztr_constants.h"

namespace ztr {

namespace {

// Whether `n` operands fit operation `op`.
bool arity_fits(int op, size_t n) {
    // Sums and products may be empty; node_value then gives 0 and 1. An opcode outside the list
    // fits no count, so fold_constants leaves such a node and whatever stands above it unfolded.
    switch (op) {
        case ZTR_OPCODE_CONSTANT:
        case ZTR_OPCODE_VARIABLE: return n == 0;
        case ZTR_OPCODE_PLUS:
        case ZTR_OPCODE_MULTIPLY: return true;
        case ZTR_OPCODE_MINUS: return n >= 1;
        case ZTR_OPCODE_DIVIDE:
        case ZTR_OPCODE_POW: return n == 2;
        case ZTR_OPCODE_UMINUS:
        case ZTR_OPCODE_SQUARE:
        case ZTR_OPCODE_SQRT:
        case ZTR_OPCODE_SIN:
        case ZTR_OPCODE_COS:
        case ZTR_OPCODE_TAN:
        case ZTR_OPCODE_EXP:
        case ZTR_OPCODE_LOG:
        case ZTR_OPCODE_LOG2:
        case ZTR_OPCODE_LOG10:
        case ZTR_OPCODE_LOGISTIC: return n == 1;
        default: return false;
    }
}

const char *opcode_name(int op) {
    switch (op) {
// The opcode list expands to one case per opcode, with the opcode's name turned into the returned
// string, so an opcode added to the list gets its text here without an edit.
#define ZTR_OPCODE_NAME(name, value) \
    case value: return #name;
        ZTR_OPCODE_LIST(ZTR_OPCODE_NAME)
#undef ZTR_OPCODE_NAME
        default: return "unknown";
    }
}

// What a power with the constant exponent `e` asks of its base.
DomainKind power_domain(double e) {
    // A whole exponent is defined for negative bases too, so only a negative one asks something:
    // -2 gives kNonzero. A fractional exponent needs a base that is not negative: 0.5 gives
    // kNonneg, and -0.5 gives kPositive since zero would be divided by.
    if (e == std::floor(e)) return e < 0.0 ? kNonzero : kAnyValue;
    return e < 0.0 ? kPositive : kNonneg;
}

// An argument that must be >= 0 and falls short of it by no more than the
// engine's feasibility tolerance counts as 0.
double within_slack(double a) { return a < 0.0 && a >= -kDomainSlack ? 0.0 : a; }

}  // namespace

// The demand that meets both a and b. Nonzero and nonnegative do not imply each other and together
// mean positive, hence the special case; for the other pairs the larger enumerator is taken, which
// relies on the enumerators being ordered from weak to strict.
DomainKind domain_join(DomainKind a, DomainKind b) {
    if ((a == kNonzero && b == kNonneg) || (a == kNonneg && b == kNonzero)) return kPositive;
    return a > b ? a : b;
}

// `pole` is only ever set here, not cleared, so the caller initialises it and may gather it over
// several nodes. A missing operand reads as 0, and a variable falls to the default and gives 0, so
// its value has to come from the caller.
double node_value(int opcode, double data, const std::vector<double> &args, double pole_tol, bool &pole) {
    auto arg = [&](size_t k) { return k < args.size() ? args[k] : 0.0; };
    double v = 0.0;
    switch (opcode) {
        case ZTR_OPCODE_CONSTANT: return data;
        case ZTR_OPCODE_PLUS:
            for (double a : args) v += a;
            return v;
        case ZTR_OPCODE_MINUS:
            if (args.size() == 1) return -arg(0);
            v = arg(0);
            for (size_t k = 1; k < args.size(); k++) v -= args[k];
            return v;
        case ZTR_OPCODE_MULTIPLY:
            v = 1.0;
            for (double a : args) v *= a;
            return v;
        case ZTR_OPCODE_DIVIDE:
            // The division is carried out even at a pole, so the result may be infinite or NaN and
            // the flag is what tells the caller. With a tolerance of 0 only an exact zero divisor
            // sets it.
            if (std::fabs(arg(1)) <= pole_tol) pole = true;
            return arg(0) / arg(1);
        case ZTR_OPCODE_UMINUS: return -arg(0);
        case ZTR_OPCODE_SQUARE: return arg(0) * arg(0);
        case ZTR_OPCODE_SQRT: return std::sqrt(within_slack(arg(0)));
        case ZTR_OPCODE_SIN: return std::sin(arg(0));
        case ZTR_OPCODE_COS: return std::cos(arg(0));
        case ZTR_OPCODE_TAN: return std::tan(arg(0));
        case ZTR_OPCODE_POW:
            if (arg(1) < 0.0 && std::fabs(arg(0)) <= pole_tol) pole = true;
            // A whole exponent keeps a negative base, as (-2)^3 = -8. For a fractional one, a base
            // just below zero is lifted to 0 first, since std::pow would give NaN; a base further
            // below still does.
            return std::pow(arg(1) == std::floor(arg(1)) ? arg(0) : within_slack(arg(0)), arg(1));
        case ZTR_OPCODE_EXP: return std::exp(arg(0));
        case ZTR_OPCODE_LOG: return std::log(arg(0));
        case ZTR_OPCODE_LOG2: return std::log2(arg(0));
        case ZTR_OPCODE_LOG10: return std::log10(arg(0));
        // For a very negative argument the exponential overflows to infinity and the quotient
        // becomes 0, the right limit.
        case ZTR_OPCODE_LOGISTIC: return 1.0 / (1.0 + std::exp(-arg(0)));
        default: return 0.0;
    }
}

// Children are listed by increasing node index, and that is the operand order: it decides which
// side of a minus, division or power a child is on. Returns the first node with a negative parent,
// or -1 if there is none, as in an empty tree.
int tree_children(const NLTree &t, std::vector<std::vector<int>> &kids) {
    const int n = (int) t.size();
    kids.assign(n, {});
    int root = -1;
    for (int i = 0; i < n; i++) {
        const int q = t.parent[i];
        if (q < 0) {
            if (root < 0) root = i;
        } else if (q < n) {
            kids[q].push_back(i);
        }
    }
    return root;
}

// Depth-first walk on an explicit stack, so a deep tree does not use up the call stack. Each node
// is pushed once to be expanded and once more to be emitted after its children. The last child
// comes out first: a root 0 with children 1 and 2 gives 2, 1, 0.
std::vector<int> post_order(const NLTree &t, const std::vector<std::vector<int>> &kids) {
    const int n = (int) t.size();
    std::vector<int> order;
    std::vector<char> seen(n, 0);
    for (int start = 0; start < n; start++) {
        // A node with a parent in range is reached through that parent. Nodes whose parents form a
        // cycle are reached from no start and are left out of the order.
        if (t.parent[start] >= 0 && t.parent[start] < n) continue;
        std::vector<std::pair<int, bool>> stack{{start, false}};
        while (!stack.empty()) {
            auto [i, expanded] = stack.back();
            stack.pop_back();
            if (expanded) {
                order.push_back(i);
            } else if (!seen[i]) {
                seen[i] = 1;
                stack.push_back({i, true});
                for (int k : kids[i]) stack.push_back({k, false});
            }
        }
    }
    return order;
}

void fold_constants(const NLTree &t, const std::vector<std::vector<int>> &kids, std::vector<char> &is_const,
                    std::vector<double> &value) {
    const int n = (int) t.size();
    is_const.assign(n, 0);
    value.assign(n, 0.0);
    std::vector<double> args;
    // The post-order guarantees that the flags and values of the children are final before their
    // parent reads them.
    for (int i : post_order(t, kids)) {
        const int op = t.opcode[i];
        // A variable has no children and would pass the test for all-constant operands, so it must
        // be skipped explicitly.
        if (op == ZTR_OPCODE_VARIABLE || !arity_fits(op, kids[i].size())) continue;
        args.clear();
        bool all = true;
        for (int k : kids[i]) {
            all = all && is_const[k];
            args.push_back(value[k]);
        }
        if (!all) continue;
        bool pole = false;
        // The node counts as constant even when its value is infinite or NaN, as for 1/0; the
        // local pole flag is dropped, and constant_refusal can recognise such a value.
        is_const[i] = 1;
        value[i] = node_value(op, t.data[i], args, 0.0, pole);
    }
}

std::string constant_refusal(const NLTree &t, int i, double v, double inf) {
    // An empty string means the value is accepted. NaN fails this comparison as well, so it goes
    // on to the message about no real value.
    if (std::fabs(v) < inf) return {};
    char buf[200];
    if (std::isnan(v) || std::isinf(v))
        std::snprintf(buf, sizeof buf, "Node %d (%s) of an expression tree has no real value", i,
                      opcode_name(t.opcode[i]));
    else
        std::snprintf(buf, sizeof buf,
                      "Node %d (%s) of an expression tree has the constant value %.6g, beyond the nonlinear "
                      "engine's infinity (%.6g)",
                      i, opcode_name(t.opcode[i]), v, inf);
    return buf;
}

namespace {

// An affine form as a map from column to coefficient.
struct Affine {
    // Repeated columns merge here, but a cancelled one stays with coefficient 0. constant_only
    // therefore looks at structure: x - x does not count as constant, and (x - x) * y is refused
    // as a product of two non-constant factors.
    std::map<int, double> terms;
    double constant = 0.0;
    bool constant_only() const { return terms.empty(); }
    void add(const Affine &o, double k) {
        for (auto [j, c] : o.terms) terms[j] += k * c;
        constant += k * o.constant;
    }
};

// The affine form of node `i` from those of its operands; false when it
// has none.
bool affine_node(const NLTree &t, int i, const std::vector<int> &ch, std::vector<Affine> &form) {
    Affine a;
    const int op = t.opcode[i];
    auto scaled = [&](int keep, double k) {
        a.add(form[keep], k);
        return true;
    };
    switch (op) {
        case ZTR_OPCODE_VARIABLE: a.terms[(int) t.data[i]] = 1.0; break;
        case ZTR_OPCODE_PLUS:
            for (int k : ch) a.add(form[k], 1.0);
            break;
        case ZTR_OPCODE_MINUS:
            if (ch.empty()) return false;
            // A single operand is negated; with more, the first is added and the others
            // subtracted, matching node_value.
            for (size_t k = 0; k < ch.size(); k++) a.add(form[ch[k]], ch.size() == 1 || k > 0 ? -1.0 : 1.0);
            break;
        case ZTR_OPCODE_UMINUS:
            if (ch.size() != 1) return false;
            scaled(ch[0], -1.0);
            break;
        case ZTR_OPCODE_MULTIPLY: {
            double k = 1.0;
            int keep = -1;
            for (int c : ch) {
                // At most one factor may carry columns; the constants gather in k and scale it.
                // For 2 * (x + 1) * 3, k becomes 6 and the form is 6x + 6.
                if (form[c].constant_only()) {
                    k *= form[c].constant;
                } else if (keep < 0) {
                    keep = c;
                } else {
                    return false;
                }
            }
            if (keep < 0) a.constant = k;
            else scaled(keep, k);
            break;
        }
        case ZTR_OPCODE_DIVIDE:
            if (ch.size() != 2 || !form[ch[1]].constant_only() || form[ch[1]].constant == 0.0) return false;
            scaled(ch[0], 1.0 / form[ch[1]].constant);
            break;
        default: return false;
    }
    form[i] = std::move(a);
    return true;
}

}  // namespace

// Needs `kids`, `is_const` and `value` computed for this same tree by tree_children and
// fold_constants. Only the nodes below `top` are visited, operands before their parent; on false,
// `out` is left untouched.
bool affine_form(const NLTree &t, const std::vector<std::vector<int>> &kids, const std::vector<char> &is_const,
                 const std::vector<double> &value, int top, AffineForm &out) {
    std::vector<Affine> form(t.size());
    std::vector<std::pair<int, bool>> stack{{top, false}};
    while (!stack.empty()) {
        auto [i, expanded] = stack.back();
        stack.pop_back();
        // A folded subtree is taken as its value without descending, so functions of constants
        // such as sqrt(4) * x remain affine.
        if (is_const[i]) {
            form[i].constant = value[i];
            continue;
        }
        if (!expanded) {
            stack.push_back({i, true});
            for (int k : kids[i]) stack.push_back({k, false});
            continue;
        }
        if (!affine_node(t, i, kids[i], form)) return false;
    }
    out = AffineForm();
    // Cancelled columns are dropped here, and the map yields the rest in increasing column order.
    for (auto [j, c] : form[top].terms)
        if (c != 0.0) {
            out.cols.push_back(j);
            out.coefs.push_back(c);
        }
    out.constant = form[top].constant;
    return true;
}

DomainKind operand_domain(const NLTree &t, const std::vector<std::vector<int>> &kids, const std::vector<char> &is_const,
                          const std::vector<double> &value, int i, size_t k) {
    switch (t.opcode[i]) {
        case ZTR_OPCODE_SQRT: return kNonneg;
        case ZTR_OPCODE_LOG:
        case ZTR_OPCODE_LOG2:
        case ZTR_OPCODE_LOG10: return kPositive;
        case ZTR_OPCODE_DIVIDE: return k == 1 ? kNonzero : kAnyValue;
        case ZTR_OPCODE_POW: {
            // Only the base of a power is restricted; the exponent may take any value.
            if (k != 0 || kids[i].size() != 2) return kAnyValue;
            const int e = kids[i][1];
            // A variable exponent goes through exp(b log a).
            return is_const[e] ? power_domain(value[e]) : kPositive;
        }
        default: return kAnyValue;
    }
}

// Carries the demand `d` on a power node `c` down to its base: sqrt(x^2) asks nothing of x,
// log(x^2) asks x nonzero, sqrt(x^3) asks x >= 0. Returns the base's node, or -1 when nothing can
// be carried down; `need` is written only when a base is returned.
int power_base(const NLTree &t, const std::vector<std::vector<int>> &kids, const std::vector<char> &is_const,
               const std::vector<double> &value, int c, DomainKind d, double &e, DomainKind &need) {
    const int op = t.opcode[c];
    if (d == kAnyValue) return -1;
    if (op == ZTR_OPCODE_SQUARE && kids[c].size() == 1) e = 2.0;
    else if (op == ZTR_OPCODE_POW && kids[c].size() == 2 && is_const[kids[c][1]]) e = value[kids[c][1]];
    else return -1;
    const int base = kids[c][0];
    // Written as a negation so that a NaN exponent is turned away too.
    if (!(e > 0.0) || !std::isfinite(e) || is_const[base]) return -1;
    if (e != std::floor(e)) need = d == kNonneg ? kNonneg : kPositive;  // b^e > 0 only where b > 0
    else if (std::fmod(e, 2.0) == 0.0) need = d == kNonneg ? kAnyValue : kNonzero;
    else need = d;  // an odd power keeps its base's sign
    return base;
}

// Joins the demands of every place a column is used, so one that is under a square root in one
// tree and a divisor in another ends up kPositive. Demands are followed to a variable directly or
// through one power, not through deeper expressions.
std::vector<DomainKind> column_domains(const EngineProblem &p, bool with_obj) {
    std::vector<DomainKind> dom(p.ncols, kAnyValue);
    auto mark = [&](int j, DomainKind d) {
        if (j >= 0 && j < p.ncols) dom[j] = domain_join(dom[j], d);
    };
    std::vector<std::vector<int>> kids;
    std::vector<char> is_const;
    std::vector<double> value;
    auto walk = [&](const NLTree &t) {
        tree_children(t, kids);
        fold_constants(t, kids, is_const, value);
        for (int i = 0; i < (int) t.size(); i++)
            for (size_t k = 0; k < kids[i].size(); k++) {
                const int c = kids[i][k];
                const DomainKind d = operand_domain(t, kids, is_const, value, i, k);
                double e;
                DomainKind need;
                const int base =
                    t.opcode[c] == ZTR_OPCODE_VARIABLE ? -1 : power_base(t, kids, is_const, value, c, d, e, need);
                // For sqrt(x^3), the power node itself asks nothing of x; the demand comes when
                // the square root is visited and power_base passes it through.
                if (t.opcode[c] == ZTR_OPCODE_VARIABLE) mark((int) t.data[c], d);
                else if (base >= 0 && t.opcode[base] == ZTR_OPCODE_VARIABLE) mark((int) t.data[base], need);
            }
    };
    if (!p.nl) return dom;
    if (with_obj) walk(p.nl->obj);
    for (const NLTree &t : p.nl->trees) walk(t);
    for (const GenConstr &g : p.nl->gencons) switch (g.type) {
            case ZTR_GENCONSTR_LOG:
            case ZTR_GENCONSTR_LOGA: mark(g.x, kPositive); break;
            case ZTR_GENCONSTR_POW: mark(g.x, power_domain(g.a)); break;
            case ZTR_GENCONSTR_NL: walk(NLTree{g.opcode, g.data, g.parent}); break;
            default: break;
        }
    return dom;
}

bool narrow_to_domain(DomainKind d, bool integral, double margin, double &lb, double &ub) {
    // The integer nearest to zero on either side is 1 away, so an integer column in [0, 5] that
    // must be positive becomes [1, 5].
    if (integral) margin = 1.0;
    switch (d) {
        case kNonneg: lb = std::max(lb, 0.0); break;
        // A positive lower bound keeps the strict side already, however small.
        case kPositive:
            if (!(lb > 0.0)) lb = margin;
            break;
        case kNonzero:
            // Only a bound at zero can move: a range around zero keeps both sides.
            if (lb == 0.0) lb = margin;
            if (ub == 0.0) ub = -margin;
            break;
        default: break;
    }
    // False means that no value is left: [0, 0] with kNonzero becomes [margin, -margin], and [-3,
    // 0] with kPositive becomes [margin, 0], both empty for a positive margin.
    return lb <= ub;
}

}  // namespace ztr
