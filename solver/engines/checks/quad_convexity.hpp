// Whether a quadratic form is convex: the test the engines and the solve
// make of a quadratic objective or row before it is handed on (see
// quad_convexity.cpp for how it is made and what it costs).
#pragma once

#include <optional>
#include <vector>

namespace ztr {

// Whether the symmetric matrix of the quadratic terms (x'Qx) is positive
// semidefinite within a tolerance; `dim` is the number of columns. A large
// matrix is factorised on up to `threads` threads (0: one per processor);
// the verdict is the same for any count.
bool engine_quadratic_is_psd(int dim, const std::vector<int> &qrow, const std::vector<int> &qcol,
                             const std::vector<double> &qval, double sign, int threads);

// The processors this process may run on.
int engine_processors();

// The verdict of engine_quadratic_is_psd when it is known without a
// factorisation (kept from an earlier test, or the terms are few enough to
// test at once); empty otherwise.
std::optional<bool> engine_quadratic_psd_known(int dim, const std::vector<int> &qrow, const std::vector<int> &qcol,
                                               const std::vector<double> &qval, double sign);

// A convex quadratic form x'Qx as a sum of squares: x'Qx = sum_k (v_k.x)^2
// within the convexity test's tolerance, each v_k over `cols` (the
// columns the terms name, ascending), so that a solve may take y_k = v_k.x
// as columns with the form on them alone (see engine_quadratic_factor).
struct QuadFactor {
    std::vector<int> cols;
    std::vector<std::vector<double>> v;  // one entry per column of `cols`
};

// The factor of sign * x'Qx by a dense LDL' with the largest diagonal left
// as each pivot (v_k = sqrt(d_k) times the column of L), stopped once every
// diagonal left is within the convexity test's tolerance; as many v_k as
// the rank. Empty when the form is not convex within that tolerance or
// names more than `max_cols` columns (its cost grows with their square
// times the rank).
std::optional<QuadFactor> engine_quadratic_factor(int dim, const std::vector<int> &qrow, const std::vector<int> &qcol,
                                                  const std::vector<double> &qval, double sign, int max_cols);

}  // namespace ztr
