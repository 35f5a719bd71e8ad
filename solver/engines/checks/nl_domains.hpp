// Pure computations on expression trees before they reach the nonlinear
// engine: the value of one operation, the constant sub-trees folded to
// their values, and the domain each function asks of its argument (sqrt
// and fractional powers need an argument >= 0, logarithms and negative
// fractional powers one > 0, divisions and negative integer powers one
// that is not zero), per node and per column.
#pragma once

#include <string>
#include <vector>

#include "engines/contract/engine.hpp"

namespace ztr {

// What a function asks of an argument; a later kind asks more than an
// earlier one, except that `kNonzero` and `kNonneg` together ask `kPositive`.
enum DomainKind : char { kAnyValue = 0, kNonneg = 1, kNonzero = 2, kPositive = 3 };

// Both demands at once.
DomainKind domain_join(DomainKind a, DomainKind b);

// Distance from zero at which an argument that must be positive (or not
// zero) is kept, for continuous arguments; integer ones keep 1.
constexpr double kDomainMargin = 1e-7;
// How far below zero an argument that must be >= 0 may fall at a point
// of the engine (its feasibility tolerance) and still count as 0.
constexpr double kDomainSlack = 1e-6;

// The value of operation `opcode` on the operands `args`; `pole` is set
// when a division or a negative power meets an operand within `pole_tol`
// of zero. NaN where the operation has no real value.
double node_value(int opcode, double data, const std::vector<double> &args, double pole_tol, bool &pole);

// Children of each node in order, and the root (-1 when there is none).
int tree_children(const NLTree &t, std::vector<std::vector<int>> &kids);

// Nodes of `t` with every operand before its parent, without recursion (a
// malformed tree's extra roots included, a node reached twice taken once).
std::vector<int> post_order(const NLTree &t, const std::vector<std::vector<int>> &kids);

// The constant sub-trees of `t`: `is_const[i]` for a node whose value
// needs no variable and whose operand count fits its operation, with that
// value in `value[i]`.
void fold_constants(const NLTree &t, const std::vector<std::vector<int>> &kids, std::vector<char> &is_const,
                    std::vector<double> &value);

// Text naming node `i` of a tree whose folded value `v` the engine cannot
// hold (no real value, or a magnitude at or beyond `inf`); empty when it
// can.
std::string constant_refusal(const NLTree &t, int i, double v, double inf);

// The sub-tree at node `top` as sum(coef * column) + constant, when it is
// affine (sums, differences, negations, products and quotients with
// constants of columns and constants); false when it is not.
struct AffineForm {
    std::vector<int> cols;
    std::vector<double> coefs;
    double constant = 0.0;
};
bool affine_form(const NLTree &t, const std::vector<std::vector<int>> &kids, const std::vector<char> &is_const,
                 const std::vector<double> &value, int top, AffineForm &out);

// What node `i` asks of its operand `k` (its `kids[i][k]`), given the
// folded constants of the tree (see fold_constants).
DomainKind operand_domain(const NLTree &t, const std::vector<std::vector<int>> &kids, const std::vector<char> &is_const,
                          const std::vector<double> &value, int i, size_t k);

// Node `c` as a power with a constant exponent above zero (a square
// included) of an operand that is not constant: that operand (-1 when `c`
// is no such power), the exponent in `e`, and in `need` what the demand
// `d` on the power's value asks of the operand (kAnyValue when nothing: an
// even power is never negative).
int power_base(const NLTree &t, const std::vector<std::vector<int>> &kids, const std::vector<char> &is_const,
               const std::vector<double> &value, int c, DomainKind d, double &e, DomainKind &need);

// What the functions of `p` ask of each column they take as a direct
// argument, or as the base of a power that is their argument (the
// objective's tree only when `with_obj`).
std::vector<DomainKind> column_domains(const EngineProblem &p, bool with_obj);

// Bounds [lb, ub] of a column (integer when `integral`) narrowed to the
// domain `d`, strict sides kept `margin` (1 when integral) from zero;
// false when nothing of the range is left.
bool narrow_to_domain(DomainKind d, bool integral, double margin, double &lb, double &ub);

}  // namespace ztr
