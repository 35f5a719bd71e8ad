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

}  // namespace ztr
