// Ranges of the values functions take over the ranges of their operands,
// before a model reaches the nonlinear engine: a function of bounded
// operands whose value can pass the engines' infinity (kInfiniteBound)
// where an optimum may lie is refused, and the functions over operand
// bounds of huge magnitude are named when the engine fails on them. Pure
// computation on EngineProblem.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engines/contract/engine.hpp"

namespace ztr {

// Operand bounds from this magnitude on are huge to the nonlinear engine:
// its arithmetic over functions of such operands has been seen to fail.
constexpr double kHugeOperandBound = 1e14;

// The range [rlo[i], rhi[i]] of each node of `t` over columns in
// [lo[j], hi[j]] (ends from kInfiniteBound on are none; an end that does
// not follow is infinite). `past[i]` is set where a function's value
// reaches kInfiniteBound in magnitude though its operands' ranges are
// finite and hold no pole of it. With `one_sided`, a division or negative
// power whose operand reaches zero at one end of its range only takes the
// values on that side (the range up to the pole, infinite there), where
// it is otherwise not known.
void tree_ranges(const NLTree &t, const std::vector<double> &lo, const std::vector<double> &hi,
                 std::vector<double> &rlo, std::vector<double> &rhi, std::vector<char> &past, bool one_sided = false);

// A function constraint (exp, exp with a base, log, log with a base,
// pow, sin, cos, tan, logistic, polynomial, expression tree) as the tree
// of its result, whose column goes into `res`; false for other kinds.
bool function_tree(const GenConstr &g, NLTree &t, int &res);

// Whether `test` holds for some function of `p`: the tree of a function
// constraint (see function_tree), a row of functions or the objective's
// tree.
bool any_function_tree(const EngineProblem &p, const std::function<bool(const NLTree &)> &test);

// Text refusing a model in which a function of bounded operands can take
// a value past kInfiniteBound where the optimum may lie: the value is
// not held by the bounds `lo`, `hi` (as implied_bounds gives them) of the
// column it defines or by the objective's sense (`cost`, linear
// objective: a column that appears nowhere else and whose cost does not
// pull it towards that value holds it). Rows hold their trees' values
// (their columns are bounded). Empty when there is none.
std::string past_infinity_refusal(const EngineProblem &p, const std::vector<double> &cost,
                                  const std::vector<double> &lo, const std::vector<double> &hi);

// Text refusing a model in which a function meets a pole that the checks
// before the search do not split the model at: a divisor or a negative
// power's base that is not affine in the columns, whose range over the
// bounds `lo`, `hi` holds zero, or a tangent whose operand's range holds
// an odd multiple of pi/2. Over
// such poles the engine has been seen to call a bounded model unbounded, a
// feasible one infeasible, and a point short of the optimum optimal.
// Empty when there is none.
std::string unsplit_pole_refusal(const EngineProblem &p, const std::vector<double> &lo, const std::vector<double> &hi);

// Whether a function of `p` has no value at any point of its columns'
// bounds short of the engine's infinity (a logarithm of values <= 0, a
// square root or a fractional power of negative ones): the model then has
// no point, however near the engine's tolerances let the domain rows come
// (sqrt(1/x) over x < 0, where 1/x nears 0 only at infinity). Functions of
// constants are left to their own refusal.
bool without_domain_points(const EngineProblem &p);

// Whether a function constraint y = f(x) (or an expression tree's
// constraint y = f(k x + d)) lets the objective improve without end from
// any feasible point: x appears nowhere else and has no bound on a side
// along which f runs to the infinity its column y is
// pulled to (exp, exp with a base, log, log with a base and positive
// powers growing with |x|, a continuous tangent across a pole or
// without a bound), and y appears nowhere else than in the linear
// objective `cost`, without a bound on that side; a cost on x itself only
// where f outruns it (exp, powers above 1, a tangent's pole). Moving x
// alone then keeps every constraint. Such a model is unbounded when it is
// feasible.
bool growing_function(const EngineProblem &p, const std::vector<double> &cost);

// The range [xlo, xhi] of the column x that a function constraint
// y = f(k x + d) of one column (or such an expression tree's constraint)
// allows through f's inverse over y in [lo[y], hi[y]], f monotone on its
// pieces (exp, log, powers, logistic); ends without a bound infinite.
// False when nothing follows.
bool operand_from_result(const GenConstr &g, const std::vector<double> &lo, const std::vector<double> &hi, int &x,
                         double &xlo, double &xhi);

// Per column, the sign (+1 up, -1 down, 0 none; 2 up, where the result
// then grows without end) in which a recession direction may move it as the operand x of an increasing function
// constraint y = f(x) (exp, exp with a base above 1, logistic) whose
// result y is continuous, appears nowhere else than in the linear
// objective `cost`, which pulls it to a side without a bound: x moving
// that way moves y only to better values. Such an x is taken by nothing
// else nonlinear.
std::vector<int> monotone_operands(const EngineProblem &p, const std::vector<double> &cost);

// Text naming the first function whose operand columns have a finite
// bound of magnitude kHugeOperandBound or more, for an engine that
// failed on the model; empty when there is none.
std::string huge_operand_function(const EngineProblem &p);

}  // namespace ztr
