// Value mappings between the solver's doubles and Python's infinities; plain
// C++, no Python objects.
#pragma once

#include <limits>

namespace attrkit {

/// A double read from the solver: the undefined value stays as it is (tested
/// first, whatever its size); values at or beyond +-infinity become the
/// IEEE infinities; everything else, NaN included, stays as it is.
inline double map_read(double v, double infinity, double undefined) {
    if (v == undefined) return v;
    if (v >= infinity) return std::numeric_limits<double>::infinity();
    if (v <= -infinity) return -std::numeric_limits<double>::infinity();
    return v;
}

}  // namespace attrkit
