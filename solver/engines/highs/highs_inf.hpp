// Infinite bounds between the library (ZTR_INFINITY and beyond) and HiGHS
// (kHighsInf and beyond), and the costs HiGHS takes, for the code that hands
// a model to HiGHS or reads one back.
#pragma once

#include "lp_data/HConst.h"
#include "ztr_constants.h"

namespace ztr {

inline double to_hinf(double v) {
    if (v >= ZTR_INFINITY) return kHighsInf;
    if (v <= -ZTR_INFINITY) return -kHighsInf;
    return v;
}

inline double from_hinf(double v) {
    if (v >= kHighsInf) return ZTR_INFINITY;
    if (v <= -kHighsInf) return -ZTR_INFINITY;
    return v;
}

// Has the engine object `h` (a Highs) take every cost as it is: by default
// it reads costs from 1e20 on as infinite, and a bounded column costing
// 1e20 then gave an objective of inf. The library's costs are finite.
template <class Engine>
void take_costs_as_given(Engine &h) {
    h.setOptionValue("infinite_cost", kHighsInf);
}

}  // namespace ztr
