// Solving convex quadratic problems over growing boxes (engine_boxes.hpp).
#include "engines/engine_boxes.hpp"

#include <algorithm>
#include <cmath>

#include "ztr_constants.h"

namespace ztr {

namespace {

constexpr double kInf = 1e100;  // at or beyond: no bound
constexpr double kFirstBox = 1e4;  // the smallest box, and its size relative to the data
constexpr double kBoxGrowth = 10.0;  // each box to the next
// A point clear of the box: within this share of M from 0 on every boxed side.
constexpr double kClearShare = 0.5;

bool free_side(const EngineProblem &p, int j) { return p.lb[j] <= -kInf || p.ub[j] >= kInf; }

// Beyond every finite bound and side of `p`.
double first_box(const EngineProblem &p) {
    double big = 1.0;
    auto take = [&big](double v) {
        if (std::fabs(v) < kInf) big = std::max(big, std::fabs(v));
    };
    for (int j = 0; j < p.ncols; j++) {
        take(p.lb[j]);
        take(p.ub[j]);
    }
    for (int i = 0; i < p.nrows; i++) {
        take(p.rlo[i]);
        take(p.rhi[i]);
    }
    return kFirstBox * big;
}

// Whether `x` lies clear of every side of the box `box` that `p` does not bound.
bool clear_of_box(const EngineProblem &p, const std::vector<double> &x, double box) {
    if ((int) x.size() < p.ncols) return false;
    for (int j = 0; j < p.ncols; j++) {
        if (p.lb[j] <= -kInf && x[j] < -kClearShare * box) return false;
        if (p.ub[j] >= kInf && x[j] > kClearShare * box) return false;
    }
    return true;
}

}  // namespace

bool convex_over_free_columns(const EngineProblem &p) {
    if (p.qval.empty() || p.multi.size() > 1) return false;
    if (p.nl) {
        const NlParts &nl = *p.nl;
        if (!nl.qsense.empty() || !nl.trees.empty() || nl.obj.size() > 0 || !nl.gencons.empty() || !nl.sos.empty() ||
            !nl.pwl.empty())
            return false;
    }
    bool free = false;
    for (int j = 0; j < p.ncols; j++) {
        if (p.vtype[j] != 'C') return false;
        free = free || free_side(p, j);
    }
    return free && engine_quadratic_is_psd(p.ncols, p.qrow, p.qcol, p.qval, p.sense < 0 ? -1.0 : 1.0);
}

bool optimum_inside_a_box(const EngineProblem &p, double max_box, const BoxedRun &run, EngineResult &r) {
    for (double box = first_box(p); box <= max_box; box *= kBoxGrowth) {
        EngineResult b;
        if (run(box, b) != 0 || ends_at_limit(b.status)) return false;
        if (b.status == ZTR_STATUS_OPTIMAL && b.has_solution && clear_of_box(p, b.x, box)) {
            r = std::move(b);
            return true;
        }
    }
    return false;
}

}  // namespace ztr
