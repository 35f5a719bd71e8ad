// Row activity bounds of the linear constraints, worked out here only:
// lo <= a.x <= hi from a row's sense and right-hand side, with the lower end
// of a range row kept without a slack column.
#pragma once

#include <cstddef>
#include <vector>

#include "internal.hpp"

namespace ztr {

// When the lower end of a range row kept without a slack column (`rlo` set,
// no slack column) counts. Such a row is added as `row <= upper` (sense
// '<', right-hand side the upper end); its sense and right-hand side may be
// changed afterwards, and the readers of the rows differ in what the range
// is then.
enum class RangeEnd {
    // Whatever the row's sense now is (the models derived from a model and
    // the quality report).
    any_sense,
    // While the row's sense is '<' (the model files).
    le_row,
    // While the row's sense is '<' and its right-hand side is still the
    // range's upper end (the solve): a range whose right-hand side was
    // changed is solved as the plain row it now states.
    le_row_as_added,
};

// Bounds of linear constraint `i` of `c`; a missing side is +-ZTR_INFINITY.
void row_bounds(const ConstrData &c, size_t i, RangeEnd range, double &lo, double &hi);

// Bounds of all linear constraints of `c`, in one pass.
void row_bounds(const ConstrData &c, RangeEnd range, std::vector<double> &lo, std::vector<double> &hi);

}  // namespace ztr
