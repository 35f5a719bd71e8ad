// Row activity bounds of the linear constraints, worked out here only:
// lo <= a.x <= hi from a row's sense and right-hand side, with the range of
// a range row kept without a slack column.
#pragma once

#include <cstddef>
#include <vector>

#include "store/store.hpp"

namespace ztr {

// Bounds of linear constraint `i` of `c`; a missing side is +-ZTR_INFINITY.
//
// A range row that the package counts a slack column for is stored as
// row - slack = rhs with the slack in [lower - rhs, upper - rhs], its sense
// '=' and its right-hand side range_slack_rhs (the lower end when finite),
// whatever the update mode. Without a slack column (update mode 0) the
// slack is implied and the row means what it would mean with one, also
// after its sense or right-hand side changed: with the slack in
// [slo, shi] (implied_slack),
//   '='  rhs + slo <= row <= rhs + shi
//   '<'  row <= rhs + shi
//   '>'  row >= rhs + slo
// An end infinite to the engines (kInfiniteSide) leaves the slack without
// a bound that way: a range whose ends are both such (free_range) has a
// free row, whatever its sense and right-hand side.
// The solve, every writer and every derived model read a row through here.
void row_bounds(const ConstrData &c, size_t i, double &lo, double &hi);

// The bounds [slo, shi] of the implied slack of linear constraint `i` of
// `c` (see row_bounds), +-ZTR_INFINITY at an end infinite to the engines;
// false when the row has none (not a range, or its slack is a column).
bool implied_slack(const ConstrData &c, size_t i, double &slo, double &shi);

// Whether the range lower <= row <= upper has both ends infinite to the
// engines (kInfiniteSide).
bool free_range(double lower, double upper);

// The right-hand side of a range lower <= row <= upper kept with a slack
// column as row - slack = rhs, the slack in [lower - rhs, upper - rhs]:
// the lower end, or the upper end when the lower one is infinite to the
// engines (kInfiniteSide), or 0 when both are. No engine can take an
// infinite right-hand side, nor an end recovered from one by arithmetic
// on huge numbers.
double range_slack_rhs(double lower, double upper);

// Bounds of all linear constraints of `c`, in one pass.
void row_bounds(const ConstrData &c, std::vector<double> &lo, std::vector<double> &hi);

}  // namespace ztr
