// Row activity bounds of the linear constraints (see row_bounds.hpp).
#include "row_bounds.hpp"

#include <algorithm>
#include <cmath>

namespace ztr {

void row_bounds(const ConstrData &c, size_t i, RangeEnd range, double &lo, double &hi) {
    const double rhs = c.rhs[i];
    const char sense = c.sense[i];
    lo = sense == ZTR_LESS_EQUAL ? -ZTR_INFINITY : rhs;
    hi = sense == ZTR_GREATER_EQUAL ? ZTR_INFINITY : rhs;
    if (i >= c.rlo.size() || std::isnan(c.rlo[i]) || (i < c.slack.size() && c.slack[i] >= 0)) return;
    if (range != RangeEnd::any_sense && sense != ZTR_LESS_EQUAL) return;
    if (range == RangeEnd::le_row_as_added && !(i < c.rhi.size() && c.rhi[i] == rhs)) return;
    lo = std::max(c.rlo[i], -ZTR_INFINITY);
}

void row_bounds(const ConstrData &c, RangeEnd range, std::vector<double> &lo, std::vector<double> &hi) {
    const size_t r = c.size();
    lo.resize(r);
    hi.resize(r);
    for (size_t i = 0; i < r; i++) row_bounds(c, i, range, lo[i], hi[i]);
}

}  // namespace ztr
