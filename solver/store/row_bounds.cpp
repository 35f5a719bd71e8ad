// Row activity bounds of the linear constraints (see row_bounds.hpp).
#include "store/row_bounds.hpp"

#include <algorithm>
#include <cmath>

namespace ztr {

void row_bounds(const ConstrData &c, size_t i, double &lo, double &hi) {
    const double rhs = c.rhs[i];
    const char sense = c.sense[i];
    lo = sense == ZTR_LESS_EQUAL ? -ZTR_INFINITY : rhs;
    hi = sense == ZTR_GREATER_EQUAL ? ZTR_INFINITY : rhs;
    if (i >= c.rlo.size() || std::isnan(c.rlo[i]) || (i < c.slack.size() && c.slack[i] >= 0)) return;
    if (free_range(c.rlo[i], c.rhi[i])) {
        lo = -ZTR_INFINITY;
        hi = ZTR_INFINITY;
        return;
    }
    // The implied slack column widens the upper end by the range's width
    // (the range's own upper end while the right-hand side is its lower end).
    const double width = c.rhi[i] - c.rlo[i];
    if (sense == ZTR_EQUAL && rhs == c.rlo[i]) hi = c.rhi[i];
    else if (sense != ZTR_GREATER_EQUAL && std::isfinite(width) && width > 0.0) hi = std::min(hi + width, ZTR_INFINITY);
}

bool free_range(double lower, double upper) { return lower <= -kInfiniteSide && upper >= kInfiniteSide; }

double range_slack_rhs(double lower, double upper) {
    if (lower > -kInfiniteSide) return lower;
    return upper < kInfiniteSide ? upper : 0.0;
}

void row_bounds(const ConstrData &c, std::vector<double> &lo, std::vector<double> &hi) {
    const size_t r = c.size();
    lo.resize(r);
    hi.resize(r);
    for (size_t i = 0; i < r; i++) row_bounds(c, i, lo[i], hi[i]);
}

}  // namespace ztr
