// The nonlinear engine: SCIP, opened at run time, solves what the linear
// engine cannot solve exactly (quadratic rows, integer or non-convex
// quadratic objectives, expression trees, general constraints, SOS
// constraints over variables without finite bounds), once or once per
// priority level of a multi-objective model. The library is found through
// the `RUZADEZE_SCIP_LIBRARY` environment variable, which the Python
// package sets from the installed `pyscipopt` distribution when it is
// imported (the interpreter's search path is known there, not here).
// Beside this file: the engine's function table (scip_api), its log
// (scip_log), the problem's build (scip_builder, scip_problem), one run
// (scip_run, scip_search, scip_values) and the checks of its answers
// (scip_checks).
#include "engines/scip/engine_scip.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "engines/checks/engine_boxes.hpp"
#include "engines/contract/engine_levels.hpp"
#include "engines/checks/nl_ranges.hpp"
#include "engines/scip/run/engine_scip_callbacks.hpp"
#include "engines/scip/run/scip_api.hpp"
#include "engines/scip/checks/scip_checks.hpp"
#include "engines/scip/run/scip_log.hpp"
#include "engines/scip/run/scip_run.hpp"
#include "engines/scip/run/scip_threads.hpp"
#include "engines/scip/run/scip_values.hpp"
#include "ztr_constants.h"

namespace ztr {

using namespace scip;

namespace {

// The engine's functions, its error lines routed to the solves' logs.
const Api *engine_api(std::string &err) {
    const Api *A = load_api(err);
    if (A) route_error_lines(*A);
    return A;
}

// Bounds and sides from kInfiniteBound on are the engine's infinity, and
// the checks of its answers (columns without a bound, boxes, points at
// infinity) must read them so too: a copy of `p` with them infinite, or
// `p` itself when it has none.
const EngineProblem &with_infinite_bounds(const EngineProblem &p, EngineProblem &copy) {
    auto beyond = [](double v) { return std::fabs(v) >= kInfiniteBound && std::fabs(v) < kInf; };
    bool any = false;
    for (int j = 0; j < p.ncols && !any; j++) any = beyond(p.lb[j]) || beyond(p.ub[j]);
    for (int i = 0; i < p.nrows && !any; i++) any = beyond(p.rlo[i]) || beyond(p.rhi[i]);
    if (!any) return p;
    copy = p;
    for (std::vector<double> *side : {&copy.lb, &copy.ub, &copy.rlo, &copy.rhi})
        for (double &v : *side)
            if (beyond(v)) v = v > 0.0 ? kInf : -kInf;
    return copy;
}

// Text refusing a model with a function whose value can pass the engine's
// infinity where the optimum may lie (see past_infinity_refusal): the
// engine has been seen to call 0 optimal where the optimum was 1e24.
// `lo`, `hi`: the bounds the rows imply.
std::string refusal_past_infinity(const EngineProblem &p, const std::vector<double> &lo,
                                  const std::vector<double> &hi) {
    std::vector<double> cost;
    double offset = 0.0;
    if (p.multi.size() <= 1) single_objective(p, cost, offset);
    return past_infinity_refusal(p, cost, lo, hi);
}

// An engine failure over a function of an operand with a huge bound is
// reported as such a function not supported, naming it and the bound.
int named_failure(const EngineProblem &p, int rc, EngineResult &r) {
    if (rc != ZTR_ERROR_INTERNAL || r.error.rfind("The nonlinear engine failed while solving", 0) != 0) return rc;
    std::string why = huge_operand_function(p);
    if (why.empty()) return rc;
    r.error = std::move(why);
    return ZTR_ERROR_NOT_SUPPORTED;
}

// An end called unbounded, or infeasible or unbounded, shows no point: the
// points the engine found on its way there answer nothing.
void without_points(int sense, EngineResult &r) {
    if (r.status != ZTR_STATUS_UNBOUNDED && r.status != ZTR_STATUS_INF_OR_UNBD) return;
    r.has_solution = false;
    r.solcount = 0;
    r.x.clear();
    r.rowact.clear();
    r.objn_val.clear();
    r.pool_x.clear();
    r.pool_obj.clear();
    r.max_vio = 0.0;
    r.mipgap = ZTR_INFINITY;
    r.objval = sense < 0 ? -ZTR_INFINITY : ZTR_INFINITY;
    r.objbound = -r.objval;
}

// Whether some column's bounds `lo`, `hi` cross by more than rounding.
bool bounds_cross(const std::vector<double> &lo, const std::vector<double> &hi) {
    for (size_t j = 0; j < lo.size() && j < hi.size(); j++)
        if (lo[j] > hi[j] + 1e-6 * std::max({1.0, std::fabs(lo[j]), std::fabs(hi[j])})) return true;
    return false;
}

// The points of `r`, found without the quadratic rows that `moves`
// dropped, moved until they meet them (see NullMoves), with their
// objective values.
void meet_dropped_rows(const EngineProblem &p, const NullMoves &moves, EngineResult &r) {
    std::vector<double> cost;
    double offset = 0.0;
    single_objective(p, cost, offset);
    auto move = [&](std::vector<double> &x, double &value) {
        if ((int) x.size() == p.ncols) value += moves.meet(p, cost, x);
    };
    if (r.has_solution) move(r.x, r.objval);
    for (size_t k = 0; k < r.pool_x.size(); k++) {
        double unused = 0.0;
        move(r.pool_x[k], k < r.pool_obj.size() ? r.pool_obj[k] : unused);
    }
    if (p.multi.size() == 1 && r.has_solution) single_objective_value(p, r);
}

// Costs from 1e20 on are the engine's infinity, and it refuses a column
// with one (HiGHS takes them as they are); an objective constant there
// made it end a bounded model INF_OR_UNBD. The text refusing the first
// such cost or constant of `p`, empty when there is none.
std::string cost_past_infinity(const EngineProblem &p) {
    // `what` of magnitude |v| (of variable `j`, when one) refused.
    auto refusal = [](const char *what, double v, int j) {
        char of[40] = "";
        if (j >= 0) std::snprintf(of, sizeof of, " (variable %d)", j);
        char text[200];
        std::snprintf(text, sizeof text, "%s of magnitude %.3g%s is beyond the nonlinear engine's range (%.0e)", what,
                      std::fabs(v), of, kInfiniteBound);
        return std::string(text);
    };
    double constant = p.objcon;
    for (const EngineObjective &ob : p.multi)
        if (std::fabs(ob.weight * ob.constant) > std::fabs(constant)) constant = ob.weight * ob.constant;
    if (std::fabs(constant) >= kInfiniteBound) return refusal("An objective constant", constant, -1);
    for (int j = 0; j < p.ncols && j < (int) p.obj.size(); j++)
        if (std::fabs(p.obj[(size_t) j]) >= kInfiniteBound) return refusal("A cost", p.obj[(size_t) j], j);
    for (const EngineObjective &ob : p.multi)
        for (int j = 0; j < p.ncols && j < (int) ob.coef.size(); j++)
            if (std::fabs(ob.weight * ob.coef[(size_t) j]) >= kInfiniteBound)
                return refusal("A cost", ob.weight * ob.coef[(size_t) j], j);
    return std::string();
}

// nl_engine_solve on the calling thread.
int solve_here(const EngineProblem &given, const EngineOptions &o, const EngineHooks &given_hooks, EngineResult &r) {
    TellOnce told(given_hooks, o.feas_tol);
    const EngineHooks &h = told.hooks();
    EngineProblem copy, taken, bounded;
    const EngineProblem &read = with_infinite_bounds(given, copy);
    // Directions along which a semidefinite quadratic row and the rest of
    // the model stay the same are taken out first (a callback's lazy rows
    // might not stay the same along them).
    NullMoves moves;
    const bool null_taken =
        !h.incumbent && !h.node && !h.take_user_solution && taken_along_null_directions(read, o.feas_tol, taken, moves);
    const EngineProblem &base = null_taken ? taken : read;
    if (null_taken && o.output && h.log)
        h.log(
            "A quadratic row is flat along directions that change nothing else in the model: they are taken out "
            "(" +
            std::string(moves.moves.empty() ? "the columns held in a box" : "a row met by moving along them") + ")\n");
    // Columns a definite quadratic row bounds get the bounds of its
    // ellipsoid: the engine's search over them, unbounded, never ends.
    const EngineProblem &p = bounded_by_quadratic_rows(base, o.feas_tol, bounded) ? bounded : base;
    r = EngineResult();
    const auto t0 = Clock::now();
    const Api *A = engine_api(r.error);
    if (!A) return ZTR_ERROR_NOT_SUPPORTED;
    if (!(r.error = cost_past_infinity(p)).empty()) return ZTR_ERROR_NOT_SUPPORTED;
    if (p.multi.size() > 1 && (!p.qval.empty() || p.nl->obj.size() > 0 || !p.nl->pwl.empty())) {
        r.error = "Quadratic, nonlinear and piecewise-linear objectives in multi-objective models are not supported";
        return ZTR_ERROR_NOT_SUPPORTED;
    }
    std::vector<double> implied_lo, implied_hi;
    implied_bounds(p, implied_lo, implied_hi);
    // Bounds the rows imply that cross show the model infeasible: the
    // ranges the refusals below read from them mean nothing then, and the
    // engine's search says so.
    const bool crossed = bounds_cross(implied_lo, implied_hi);
    if (!crossed && !(r.error = refusal_past_infinity(p, implied_lo, implied_hi)).empty())
        return ZTR_ERROR_NOT_SUPPORTED;
    // The engine searches on one thread only.
    int threads = o.threads;
    for (const EngineOptions &lo : o.levels) threads = std::max(threads, lo.threads);
    if (threads > 1 && o.output && h.log)
        h.log("Threads " + std::to_string(threads) +
              " asks for more threads than the nonlinear engine uses: it "
              "searches on one thread");
    int rc;
    if (p.multi.size() <= 1) {
        std::vector<double> cost;
        double offset;
        single_objective(p, cost, offset);
        if (o.output && h.log) h.log("Solving with the nonlinear engine (SCIP 10)");
        // The form of a quadratic objective's epigraph row is chosen once,
        // over the model's own bounds: every run, the checks' runs over
        // boxes and bounds of their own included, keeps it.
        EngineOptions so = o;
        so.epigraph_split = !linear_terms_in_epigraph(read, cost, offset);
        // A model shown unbounded along a direction needs no search.
        if (answered_by_direction(*A, p, cost, so, h, t0, r)) rc = 0;
        else if (!crossed && !(r.error = unsplit_pole_refusal(p, implied_lo, implied_hi)).empty())
            return ZTR_ERROR_NOT_SUPPORTED;
        else
            rc = answered_in_boxes(*A, p, cost, offset, so, h, t0, r)
                     ? 0
                     : solve_checked(*A, p, cost, offset, true, false, {}, p.start, so, h, t0, r);
        if (rc == 0 && p.multi.size() == 1 && r.has_solution) {
            double v = p.multi[0].constant;
            for (int j = 0; j < p.ncols; j++) v += p.multi[0].coef[j] * r.x[j];
            r.objn_val = {v};
        }
    } else {
        if (!crossed && !(r.error = unsplit_pole_refusal(p, implied_lo, implied_hi)).empty())
            return ZTR_ERROR_NOT_SUPPORTED;
        // Each level starts from the solution of the level before, which
        // its row keeps feasible.
        std::vector<double> start = p.start;
        rc = solve_levels(
            p, o, h, true,
            [&](int level, const std::vector<double> &cost, double offset, std::vector<EngineRow> &extra,
                const EngineOptions &lo, EngineResult &stage) {
                if (lo.output && h.log)
                    h.log("Solving objective level " + std::to_string(level + 1) +
                          " with the nonlinear engine (SCIP 10)");
                int lrc = solve_checked(*A, p, cost, offset, false, true, extra, start, lo, h, t0, stage);
                extra.insert(extra.end(), stage.rows_given.begin(), stage.rows_given.end());
                if (lrc == 0 && stage.has_solution) start = stage.x;
                return lrc;
            },
            r);
    }
    if (rc) return named_failure(p, rc, r);
    without_points(p.sense, r);
    if (!moves.moves.empty()) meet_dropped_rows(read, moves, r);
    r.runtime = std::chrono::duration<double>(Clock::now() - t0).count();
    r.by_nl_engine = true;
    return 0;
}

}  // namespace

bool nl_engine_available(std::string &err) { return engine_api(err) != nullptr; }

int nl_engine_solve(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, EngineResult &r) {
    int rc = 0;
    on_engine_thread([&] { rc = solve_here(p, o, h, r); });
    return rc;
}

}  // namespace ztr
