// Row activity bounds of the linear constraints (see row_bounds.hpp).
#include "store/row_bounds.hpp"

#include <algorithm>
#include <cmath>

namespace ztr {

bool implied_slack(const ConstrData &c, size_t i, double &slo, double &shi) {
    if (i >= c.rlo.size() || std::isnan(c.rlo[i]) || (i < c.slack.size() && c.slack[i] >= 0)) return false;
    const double lower = c.rlo[i], upper = c.rhi[i], r0 = range_slack_rhs(lower, upper);
    // A range whose ends cross keeps its slack at 0 once its row changes.
    slo = lower <= -kInfiniteSide ? -ZTR_INFINITY : std::min(lower - r0, 0.0);
    shi = upper >= kInfiniteSide ? ZTR_INFINITY : std::max(upper - r0, 0.0);
    return true;
}

void row_bounds(const ConstrData &c, size_t i, double &lo, double &hi) {
    const double rhs = c.rhs[i];
    const char sense = c.sense[i];
    lo = sense == ZTR_LESS_EQUAL ? -ZTR_INFINITY : rhs;
    hi = sense == ZTR_GREATER_EQUAL ? ZTR_INFINITY : rhs;
    double slo, shi;
    if (!implied_slack(c, i, slo, shi)) return;
    if (sense == ZTR_EQUAL && rhs == range_slack_rhs(c.rlo[i], c.rhi[i])) {
        // As added: the range's own ends.
        lo = c.rlo[i] <= -kInfiniteSide ? -ZTR_INFINITY : c.rlo[i];
        hi = c.rhi[i] >= kInfiniteSide ? ZTR_INFINITY : c.rhi[i];
        return;
    }
    // row - slack (sense) rhs, the slack in [slo, shi].
    auto shift = [&](double by) { return std::isinf(by) || std::fabs(by) >= ZTR_INFINITY ? by : rhs + by; };
    if (sense != ZTR_LESS_EQUAL) lo = std::max(shift(slo), -ZTR_INFINITY);
    if (sense != ZTR_GREATER_EQUAL) hi = std::min(shift(shi), ZTR_INFINITY);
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
