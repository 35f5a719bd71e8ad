// Multi-objective solves level by level, for both engines; see
// engine_levels.hpp.
#include "engine_levels.hpp"

#include <algorithm>
#include <cmath>

#include "ztr_constants.h"

namespace ztr {

// Solves the objectives of `p.multi` as a sequence of single-objective problems, highest priority
// first. Each pass merges the objectives of one priority into one cost vector, calls `solve`, and
// then adds a row to `extra` that keeps this result within tolerance during the later passes.
// `acc` carries the last accepted stage and the summed iteration and node counts. At the end every
// objective is evaluated at the final point. A nonzero code from `solve` ends the run at once,
// with that stage copied to `r`.
int solve_levels(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, bool floor_tol,
                 const LevelSolve &solve, EngineResult &r) {
    std::vector<int> prios;
    for (auto &ob : p.multi) prios.push_back(ob.priority);
    std::sort(prios.begin(), prios.end(), std::greater<int>());
    // One entry per distinct priority: objectives with priorities 2, 5, 2 give the two levels 5
    // and 2.
    prios.erase(std::unique(prios.begin(), prios.end()), prios.end());
    std::vector<EngineRow> extra;
    EngineResult acc;
    for (size_t lvl = 0; lvl < prios.size(); lvl++) {
        std::vector<double> cost(p.ncols, 0.0);
        double offset = 0.0, abstol = 0.0, reltol = 0.0;
        for (auto &ob : p.multi) {
            if (ob.priority != prios[lvl]) continue;
            for (int j = 0; j < p.ncols && j < (int) ob.coef.size(); j++) cost[j] += ob.weight * ob.coef[j];
            offset += ob.weight * ob.constant;
            // Objectives sharing a level share one held row, so the widest of their tolerances
            // applies to all of them.
            abstol = std::max(abstol, ob.abstol);
            reltol = std::max(reltol, ob.reltol);
        }
        EngineResult stage;
        const EngineOptions &lo = lvl < o.levels.size() ? o.levels[lvl] : o;
        if (int rc = solve(cost, offset, extra, lo, stage)) {
            r = stage;
            return rc;
        }
        // A level ended on request counts as solved with its best solution.
        if (stage.level_stopped && stage.has_solution) stage.status = ZTR_STATUS_OPTIMAL;
        if (h.level_done && stage.has_solution && h.level_done((int) lvl + 1, stage.x, stage.solcount)) {
            stage.status = ZTR_STATUS_INTERRUPTED;
        }
        acc.itercount += stage.itercount;
        acc.baritercount += stage.baritercount;
        acc.nodecount += stage.nodecount;
        // Saved before `acc` may be overwritten by `stage`, whose own counts cover one level only.
        double itc = acc.itercount, bitc = acc.baritercount, nc = acc.nodecount;
        if (stage.status != ZTR_STATUS_OPTIMAL || lvl + 1 == prios.size()) {
            // A later level that fails keeps the solution of the level before.
            if (stage.status != ZTR_STATUS_OPTIMAL && lvl > 0 && acc.has_solution) {
                acc.status = stage.status == ZTR_STATUS_INTERRUPTED ? ZTR_STATUS_INTERRUPTED : ZTR_STATUS_SUBOPTIMAL;
            } else {
                acc = stage;
            }
            acc.itercount = itc;
            acc.baritercount = bitc;
            acc.nodecount = nc;
            break;
        }
        acc = stage;
        acc.itercount = itc;
        acc.baritercount = bitc;
        acc.nodecount = nc;
        // Hold this level: cost.x + offset within the degradation.
        double best = stage.objval;
        // Minimizing with best 100, offset 10, abstol 0 and reltol 0.05 gives tol 5. The row
        // bounds cost.x without the offset, so its upper side is 100 - 10 + 5 = 95.
        double tol = std::max(abstol, reltol * std::fabs(best));
        if (floor_tol) tol = std::max(tol, 1e-9 * std::max(1.0, std::fabs(best)));
        EngineRow row;
        for (int j = 0; j < p.ncols; j++)
            if (cost[j] != 0.0) {
                row.ind.push_back(j);
                row.val.push_back(cost[j]);
            }
        if (p.sense < 0) row.lo = best - offset - tol;
        else row.hi = best - offset + tol;
        extra.push_back(row);
    }
    r = acc;
    // Multi-objective solves report neither duals nor basis.
    r.has_duals = false;
    r.has_basis = false;
    r.lp_state.reset();
    if (r.has_solution) {
        r.objn_val.clear();
        for (auto &ob : p.multi) {
            double v = ob.constant;
            for (int j = 0; j < p.ncols && j < (int) ob.coef.size(); j++) v += ob.coef[j] * r.x[j];
            r.objn_val.push_back(v);
        }
        // The reported value is that of the first objective in `p.multi`, unweighted, whatever its
        // priority.
        r.objval = r.objn_val[0];
        r.pool_x = {r.x};
        r.pool_obj = {r.objval};
        r.solcount = 1;
    }
    return 0;
}

}  // namespace ztr
