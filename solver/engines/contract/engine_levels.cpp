// Multi-objective solves level by level, for both engines; see
// engine_levels.hpp.
#include "engines/contract/engine_levels.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "ztr_constants.h"

namespace ztr {

namespace {

double level_value(const std::vector<double> &cost, double offset, const std::vector<double> &x) {
    double v = offset;
    for (size_t j = 0; j < cost.size() && j < x.size(); j++) v += cost[j] * x[j];
    return v;
}

// The magnitude of the terms of a level's objective at `x`: the scale of
// its value, whatever the objective's units (a floor of 1 there was a
// whole unit of an objective at 1e-9).
double level_terms(const std::vector<double> &cost, double offset, const std::vector<double> &x) {
    double m = std::fabs(offset);
    for (size_t j = 0; j < cost.size() && j < x.size(); j++) m += std::fabs(cost[j] * x[j]);
    return m;
}

// A row that holds a solved level within its degradation, and the slack
// it may be widened by (see widen_windows).
struct Window {
    size_t row;  // index in the rows handed to the engine
    double slack;
};

// A level's point may beat the level's true optimum by what the engine's
// feasibility tolerance lets it break a row by (-5.500001 for -5.5): the
// row that holds the level to that value may then leave the next level
// without a point, though the point itself holds every row within the
// tolerance. Such a next level is solved once more with every such row
// widened by the feasibility tolerance, relative to the row's value.
void widen_windows(const std::vector<Window> &windows, std::vector<EngineRow> &extra) {
    for (const Window &w : windows) {
        EngineRow &row = extra[w.row];
        if (row.lo > -ZTR_INFINITY) row.lo -= w.slack;
        if (row.hi < ZTR_INFINITY) row.hi += w.slack;
    }
}

// Whether a later level's end says its rows leave no point.
bool without_point(int rc, const EngineResult &stage) {
    return rc == 0 && (stage.status == ZTR_STATUS_INFEASIBLE || stage.status == ZTR_STATUS_INF_OR_UNBD);
}

// Whether a level's end says it improves without end (INF_OR_UNBD too: the
// point of the levels before meets its rows, so it is not without a point).
bool unbounded_end(int status) { return status == ZTR_STATUS_UNBOUNDED || status == ZTR_STATUS_INF_OR_UNBD; }

}  // namespace

int solve_levels(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, bool floor_tol,
                 const LevelSolve &solve, EngineResult &r) {
    std::vector<int> prios;
    for (auto &ob : p.multi) prios.push_back(ob.priority);
    std::sort(prios.begin(), prios.end(), std::greater<int>());
    prios.erase(std::unique(prios.begin(), prios.end()), prios.end());
    std::vector<EngineRow> extra;
    std::vector<Window> windows;
    EngineResult acc;
    // The bound that the level of objective 0 proved on it, when that level
    // is objective 0 alone with a positive weight (see below).
    const EngineObjective &first = p.multi[0];
    bool first_alone = first.weight > 0.0;
    for (size_t k = 1; k < p.multi.size(); k++)
        if (p.multi[k].priority == first.priority && p.multi[k].weight != 0.0) first_alone = false;
    bool have_bound = false;
    double first_bound = 0.0;
    for (size_t lvl = 0; lvl < prios.size(); lvl++) {
        std::vector<double> cost(p.ncols, 0.0);
        double offset = 0.0, abstol = 0.0, reltol = 0.0;
        for (auto &ob : p.multi) {
            if (ob.priority != prios[lvl]) continue;
            for (int j = 0; j < p.ncols && j < (int) ob.coef.size(); j++) cost[j] += ob.weight * ob.coef[j];
            offset += ob.weight * ob.constant;
            abstol = std::max(abstol, ob.abstol);
            reltol = std::max(reltol, ob.reltol);
        }
        EngineResult stage;
        EngineOptions lo = lvl < o.levels.size() ? o.levels[lvl] : o;
        lo.levels.clear();
        // The model's own time limit bounds the whole solve, levels with
        // options of their own included (their limits count from its start).
        lo.time_limit = std::min(lo.time_limit, o.time_limit);
        int rc = solve((int) lvl, cost, offset, extra, lo, stage);
        if (lvl > 0 && acc.has_solution && !windows.empty() && without_point(rc, stage)) {
            if (lo.output && h.log)
                h.log("Objective level " + std::to_string(lvl + 1) +
                      " has no point within the levels before, whose point holds them within the tolerances: "
                      "solving it again with them widened by the feasibility tolerance");
            widen_windows(windows, extra);
            const double nodes = stage.nodecount, iters = stage.itercount, biters = stage.baritercount;
            stage = EngineResult();
            rc = solve((int) lvl, cost, offset, extra, lo, stage);
            stage.nodecount += nodes;
            stage.itercount += iters;
            stage.baritercount += biters;
        }
        if (rc) {
            r = stage;
            return rc;
        }
        if (first_alone && prios[lvl] == first.priority && (stage.is_mip || stage.status == ZTR_STATUS_OPTIMAL) &&
            std::isfinite(stage.objbound) && std::fabs(stage.objbound) < ZTR_INFINITY) {
            have_bound = true;
            first_bound = stage.objbound / first.weight;
        }
        // A level ended on request counts as solved with its best solution.
        if (stage.level_stopped && stage.has_solution) stage.status = ZTR_STATUS_OPTIMAL;
        if (h.level_done && stage.has_solution && h.level_done((int) lvl + 1, stage.x, stage.solcount)) {
            stage.status = ZTR_STATUS_INTERRUPTED;
        }
        acc.itercount += stage.itercount;
        acc.baritercount += stage.baritercount;
        acc.nodecount += stage.nodecount;
        double itc = acc.itercount, bitc = acc.baritercount, nc = acc.nodecount;
        if (stage.status != ZTR_STATUS_OPTIMAL || lvl + 1 == prios.size()) {
            if (stage.status != ZTR_STATUS_OPTIMAL && lvl > 0 && acc.has_solution) {
                if (ends_at_limit(stage.status)) {
                    // A later level stopped at a limit or on request reports
                    // that status with its own solution, which every earlier
                    // level's row holds, unless the level before's is better
                    // on this level's objective.
                    bool own = stage.has_solution;
                    if (own) {
                        const double before = level_value(cost, offset, acc.x);
                        const double gain = p.sense * (level_value(cost, offset, stage.x) - before);
                        own = gain <= 1e-9 * std::max(1.0, std::fabs(before));
                    }
                    if (own) acc = stage;
                    else acc.status = stage.status;
                } else if (unbounded_end(stage.status)) {
                    // A later level that improves without end, with the
                    // levels before held, leaves the hierarchy no optimum:
                    // the level's own verdict stands, as for a first level.
                    acc = stage;
                } else {
                    // A later level that fails keeps the level before's
                    // solution as a suboptimal result.
                    acc.status = ZTR_STATUS_SUBOPTIMAL;
                }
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
        double tol = std::max(abstol, reltol * std::fabs(best));
        if (floor_tol) tol = std::max(tol, 1e-9 * std::max(level_terms(cost, offset, stage.x), std::fabs(best)));
        EngineRow row;
        for (int j = 0; j < p.ncols; j++)
            if (cost[j] != 0.0) {
                row.ind.push_back(j);
                row.val.push_back(cost[j]);
            }
        if (p.sense < 0) row.lo = best - offset - tol;
        else row.hi = best - offset + tol;
        windows.push_back({extra.size(), lo.feas_tol * std::max(1.0, std::fabs(best - offset))});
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
        r.objval = r.objn_val[0];
        // The bound and the gap speak of the objective the value is of:
        // objective 0, bounded by its own level (later levels only give
        // up some of it); without such a level nothing bounds it.
        const double none = p.sense < 0 ? ZTR_INFINITY : -ZTR_INFINITY;
        r.objbound = have_bound ? first_bound : none;
        r.mipgap = relative_gap(r.objval, r.objbound);
        r.pool_x = {r.x};
        r.pool_obj = {r.objval};
        r.solcount = 1;
    }
    return 0;
}

EngineProblem level_problem(const EngineProblem &p, const std::vector<double> &cost, double offset,
                            const std::vector<EngineRow> &extra) {
    EngineProblem q = p;
    // A start basis speaks of the rows the problem had.
    q.vbasis.clear();
    q.cbasis.clear();
    if (q.rbeg.empty()) q.rbeg.push_back(0);
    for (const EngineRow &row : extra) append_row(q, row.ind, row.val, row.lo, row.hi);
    EngineObjective ob;
    ob.coef = cost;
    ob.coef.resize((size_t) p.ncols, 0.0);
    ob.constant = offset;
    q.multi = {ob};
    q.obj = ob.coef;
    q.objcon = offset;
    return q;
}

}  // namespace ztr
