// Infinite bounds between the library (ZTR_INFINITY and beyond) and HiGHS
// (kHighsInf and beyond), for the code that hands a model to HiGHS or reads
// one back.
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

}  // namespace ztr
