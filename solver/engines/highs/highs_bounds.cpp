// The bounds and types columns and rows have in HiGHS's model: how the
// columns and rows of an engine problem read there, for the model built
// for a solve and for the changes handed to a kept engine object.
#include <algorithm>
#include <cmath>

#include "Highs.h"
#include "engines/highs/engine_highs.hpp"
#include "engines/highs/highs_inf.hpp"

namespace ztr {

void highs_column(const EngineProblem &p, int j, bool relax, double &lower, double &upper, HighsVarType &type) {
    highs_column(p.lb[j], p.ub[j], p.vtype[j], relax, lower, upper, type);
}

void highs_column(double lo, double hi, char t, bool relax, double &lower, double &upper, HighsVarType &type) {
    if (t == 'B') {
        lo = std::max(lo, 0.0);
        hi = std::min(hi, 1.0);
    }
    lower = to_hinf(lo);
    upper = to_hinf(hi);
    type = HighsVarType::kContinuous;
    if (relax) {
        // Semi-continuous columns relax to the hull of 0 and [lo, hi].
        if (t == 'S' || t == 'N') {
            lower = std::min(0.0, lower);
            upper = std::max(0.0, upper);
        }
        return;
    }
    // A semi-continuous range that holds zero anyway is a plain range.
    if ((t == 'S' || t == 'N') && lo <= 0.0 && hi >= 0.0) t = t == 'S' ? 'C' : 'I';
    switch (t) {
        case 'B':
        case 'I':
            type = HighsVarType::kInteger;
            integer_bounds_inward(lower, upper);
            break;
        case 'S': type = HighsVarType::kSemiContinuous; break;
        case 'N': type = HighsVarType::kSemiInteger; break;
        default: break;
    }
}

void highs_row(const EngineProblem &p, int i, double &lo, double &hi) { highs_row(p.rlo[i], p.rhi[i], lo, hi); }

void highs_row(double rlo, double rhi, double &lo, double &hi) {
    lo = to_hinf(rlo);
    hi = to_hinf(rhi);
}

}  // namespace ztr
