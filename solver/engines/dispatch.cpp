// The one road into the engines: a problem goes to the engine its route
// names, with the single hand-over between them, and each service only one
// engine offers goes to that engine (see dispatch.hpp).
#include "engines/dispatch.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engines/highs/engine_highs.hpp"
#include "engines/scip/engine_scip.hpp"
#include "ztr_constants.h"

namespace ztr {

namespace {

constexpr double INF = 1e100;
using Clock = std::chrono::steady_clock;

// Solves `p` with the nonlinear engine in place of HiGHS (the log says
// `why`), within what is left of the limits after `r`'s counts and the time
// since `t0`. The result is that run's unless it fails (false: `r` stays),
// with the value of a single objective and the time since `t0`.
bool solve_on_nl(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, EngineResult &r,
                 Clock::time_point t0, const char *why) {
    std::string unavailable;
    if (!nl_engine_available(unavailable)) return false;
    if (o.output && h.log) h.log(std::string(why) + "; solving the model with the nonlinear engine instead\n");
    EngineProblem q = p;
    q.nl = std::make_shared<NlParts>();
    EngineOptions no = o;
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    if (no.time_limit < INF) no.time_limit = std::max(0.0, no.time_limit - elapsed);
    if (no.iteration_limit < INF) no.iteration_limit = std::max(0.0, no.iteration_limit - r.itercount);
    EngineResult second;
    if (nl_engine_solve(q, no, h, second) != 0 || second.status == ZTR_STATUS_NUMERIC) return false;
    second.itercount += r.itercount;
    second.baritercount += r.baritercount;
    r = std::move(second);
    if (p.multi.size() == 1 && r.has_solution) single_objective_value(p, r);
    r.runtime = std::chrono::duration<double>(Clock::now() - t0).count();
    return true;
}

// The objective of HiGHS's first search of `p`: its one objective, or the
// blend of the highest priority level of several. A direction that a later
// level's search may branch along without end leaves this one unchanged as
// well (the levels before hold it within their optima).
std::vector<double> first_search_cost(const EngineProblem &p) {
    std::vector<double> cost;
    double offset = 0.0;
    if (p.multi.size() <= 1) {
        single_objective(p, cost, offset);
        return cost;
    }
    int top = p.multi[0].priority;
    for (const EngineObjective &ob : p.multi) top = std::max(top, ob.priority);
    cost.assign((size_t) p.ncols, 0.0);
    for (const EngineObjective &ob : p.multi)
        if (ob.priority == top)
            for (int j = 0; j < p.ncols && j < (int) ob.coef.size(); j++)
                cost[(size_t) j] += ob.weight * ob.coef[(size_t) j];
    return cost;
}

bool problem_is_mip(const EngineProblem &p) {
    return std::any_of(p.vtype.begin(), p.vtype.end(), [](char t) { return t != 'C'; });
}

// The options of a HiGHS run of a linear model after the nonlinear
// engine's run `r`: what is left of the node limit, and of the time limit
// since `t0`, at most `cap` seconds of it.
EngineOptions options_left(const EngineOptions &o, const EngineResult &r, Clock::time_point t0, double cap = INF) {
    EngineOptions lo = o;
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    if (lo.time_limit < INF || cap < INF) lo.time_limit = std::max(0.0, std::min(lo.time_limit - elapsed, cap));
    if (lo.node_limit < INF) lo.node_limit = std::max(0.0, lo.node_limit - r.nodecount);
    return lo;
}

// HiGHS's run of the nonlinear engine's linear problem `p`; 0 or an error
// code.
int highs_solve_linear(const EngineProblem &p, const EngineOptions &lo, const EngineHooks &h, EngineResult &second) {
    EngineProblem q = p;
    q.nl.reset();
    return highs_solve(q, lo, h, second, nullptr, nullptr);
}

// HiGHS's result `second` stands for `r`, with the counts of `r` and the
// time since `t0`.
void take_highs_result(EngineResult &r, EngineResult &&second, Clock::time_point t0) {
    second.nodecount += r.nodecount;
    second.itercount += r.itercount;
    r = std::move(second);
    r.runtime = std::chrono::duration<double>(Clock::now() - t0).count();
}

// A linear model on which the nonlinear engine ended NUMERIC (its point
// broke a row by more than the tolerance even with a tighter one: its
// tolerance grows with a row's sides, and HiGHS's does not) is solved by
// HiGHS within what is left of the time limit; `r` stays unless that run
// ends otherwise than NUMERIC.
void solve_linear_on_highs(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, EngineResult &r,
                           Clock::time_point t0, const char *why) {
    if (o.output && h.log) h.log(std::string(why) + "; solving it with HiGHS\n");
    EngineResult second;
    if (highs_solve_linear(p, options_left(o, r, t0), h, second) != 0 || second.status == ZTR_STATUS_NUMERIC) return;
    take_highs_result(r, std::move(second), t0);
}

// Whether a row of `p` has a side at which the nonlinear engine's
// tolerance, which grows with the sides, passes a whole unit.
bool sides_past_unit_tolerance(const EngineProblem &p, double feas_tol) {
    for (int i = 0; i < p.nrows; i++)
        for (double side : {p.rlo[i], p.rhi[i]})
            if (std::fabs(side) < kInfiniteBound && std::fabs(side) * std::max(feas_tol, 1e-9) >= 1.0) return true;
    return false;
}

// The scale from which a linear model's optimum on the nonlinear engine is
// looked at by HiGHS (see badly_scaled and cross_check_on_highs).
constexpr double kDoubtfulScale = 1e6;

// A linear model that the nonlinear engine called optimal, badly scaled
// (see badly_scaled) or with sides past its tolerance's unit: the engine
// has been seen to end such models far from their optimum (-42.9 where
// -39.3 is, in a maximisation; 3752.9 where 4223.0 is, coefficients over
// [3e-3, 6e3] and sides to 5e4, the engine's presolve at fault; -126418
// where -126505 is, over an integer equality with a side of 6.3e7), which
// HiGHS, with its own check of its presolve, does not. HiGHS looks again
// within max(1 s, twice the first run's time) and what is left of the
// limits; a point of it better by more than the gap tolerances, meeting
// the model, refutes the optimum. HiGHS's answer then stands, from a run
// within what is left of the user's limits where the look ran out.
void cross_check_on_highs(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, EngineResult &r,
                          Clock::time_point t0) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    EngineOptions lo = options_left(o, r, t0, std::max(1.0, 2.0 * elapsed));
    lo.output = false;
    // The look is the package's own: the caller's callbacks do not see it.
    EngineHooks quiet;
    quiet.interrupt = h.interrupt;
    EngineResult second;
    if (highs_solve_linear(p, lo, quiet, second) != 0 || !second.has_solution) return;
    const double gain = p.sense < 0 ? second.objval - r.objval : r.objval - second.objval;
    const double tol =
        std::max(o.mip_gap_abs, o.mip_gap * std::fabs(r.objval)) + 1e-9 * std::max(1.0, std::fabs(r.objval));
    if (!(gain > tol) || !meets_linear_model(p, second.x, o.feas_tol, o.int_feas_tol)) return;
    if (second.status != ZTR_STATUS_OPTIMAL) {
        solve_linear_on_highs(p, o, h, r, t0, "HiGHS found a better point than the nonlinear engine's optimum");
        return;
    }
    if (o.output && h.log) h.log("HiGHS found a better point than the nonlinear engine's optimum: its answer stands\n");
    take_highs_result(r, std::move(second), t0);
}

// The largest magnitude among the coefficients of the rows and of the
// quadratic objective of `p`; of a problem made for a delta, among those
// the delta changes or adds (the engine took the others before).
double largest_coefficient(const EngineProblem &p, const EngineDelta *delta) {
    double big = 0.0;
    auto scan = [&big](const std::vector<double> &v) {
        for (double x : v) big = std::max(big, std::fabs(x));
    };
    if (delta) {
        scan(delta->coef_val);
        scan(delta->add_col_value);
        scan(delta->add_row_value);
    } else {
        scan(p.rval);
    }
    scan(p.qval);
    return big;
}

// A search keeps at most SolutionLimit solutions, the best first. The
// engines' stores also hold points that did not count towards the limit,
// and HiGHS passes the limit where it does not look at it (its trivial
// heuristics keep several points before the root, whose solve may then
// prove the optimum): a proved optimum keeps its status with the best
// points, and a search that a later limit or an interruption ended had
// reached the solution limit first.
void keep_within_solution_limit(const EngineOptions &o, EngineResult &r) {
    if (o.solution_limit <= 0 || r.solcount <= o.solution_limit) return;
    const size_t keep = (size_t) o.solution_limit;
    if (r.pool_x.size() > keep) r.pool_x.resize(keep);
    if (r.pool_obj.size() > keep) r.pool_obj.resize(keep);
    r.solcount = o.solution_limit;
    if (ends_at_limit(r.status) && r.status != ZTR_STATUS_USER_OBJ_LIMIT) r.status = ZTR_STATUS_SOLUTION_LIMIT;
}

// The best value the objective of `p` takes within the columns' bounds
// (a semi-continuous column's 0 among them), and in `margin` what that
// value may be off by at points that break bounds by `feas_tol`, and
// through the rounding of its sum; false where the bounds leave it
// unbounded, or where the objective is not the linear one of the
// problem's costs.
bool objective_box_bound(const EngineProblem &p, double feas_tol, double &bound, double &margin) {
    if (p.multi.size() > 1 || !p.qval.empty()) return false;
    if (p.nl && (p.nl->obj.size() > 0 || !p.nl->pwl.empty())) return false;
    std::vector<double> cost;
    double offset = 0.0;
    single_objective(p, cost, offset);
    // The objective minimised: the problem's sense times its value.
    double least = p.sense * offset, scale = std::fabs(offset), spread = 0.0;
    for (int j = 0; j < p.ncols && j < (int) cost.size(); j++) {
        const double c = p.sense * cost[(size_t) j];
        if (c == 0.0) continue;
        double lo = p.lb[(size_t) j], hi = p.ub[(size_t) j];
        if (lo > hi) return false;
        if (p.vtype[(size_t) j] == 'S' || p.vtype[(size_t) j] == 'N') {
            lo = std::min(lo, 0.0);
            hi = std::max(hi, 0.0);
        }
        const double at = c > 0 ? lo : hi;
        if (!(std::fabs(at) < kInfiniteBound)) return false;
        least += c * at;
        scale += std::fabs(c * at);
        spread += std::fabs(c);
    }
    margin = feas_tol * spread + sum_rounding(scale, (size_t) p.ncols + 1);
    if (!std::isfinite(least) || !std::isfinite(margin)) return false;
    bound = p.sense * least;
    return true;
}

// A search that a limit stopped before anything beat the cutoff (TimeLimit
// or NodeLimit 0 stop it before its root) ends CUTOFF, with that bound,
// where the objective's bound over the columns' bounds shows that nothing
// can, within that bound's margin.
void cutoff_by_bounds(const EngineProblem &p, const EngineOptions &o, EngineResult &r) {
    if (!(std::fabs(o.cutoff) < kInfiniteBound) || r.has_solution) return;
    if (r.status != ZTR_STATUS_TIME_LIMIT && r.status != ZTR_STATUS_NODE_LIMIT &&
        r.status != ZTR_STATUS_ITERATION_LIMIT && r.status != ZTR_STATUS_WORK_LIMIT)
        return;
    double bound = 0.0, margin = 0.0;
    if (!objective_box_bound(p, o.feas_tol, bound, margin)) return;
    if (beats_cutoff(bound - p.sense * margin, o.cutoff, p.sense)) return;
    r.status = ZTR_STATUS_CUTOFF;
    r.objbound = bound;
}

// HiGHS's claim that the MILP `p` is infeasible, which no certificate of
// its relaxation proves on a model far from scale 1 (see
// EngineResult::infeasibility_unproved): the nonlinear engine solves the
// model within what is left of the limits. Its answer stands where it
// finds a point that meets the model, or proves the model infeasible too;
// otherwise HiGHS's claim stands.
void cross_check_infeasibility(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, EngineResult &r,
                               Clock::time_point t0) {
    EngineResult claim = r;
    claim.infeasibility_unproved = false;
    if (!solve_on_nl(p, o, h, r, t0,
                     "HiGHS called the model infeasible, which no certificate of its relaxation proves on a model far "
                     "from scale 1")) {
        r = std::move(claim);
        return;
    }
    if (r.status == ZTR_STATUS_INFEASIBLE || (r.has_solution && meets_linear_model(p, r.x, o.feas_tol, o.int_feas_tol)))
        return;
    if (o.output && h.log) h.log("The nonlinear engine found no point of the model: HiGHS's claim stands\n");
    claim.itercount += r.itercount;
    claim.nodecount += r.nodecount;
    claim.runtime = r.runtime;
    r = std::move(claim);
}

// The problem `p` with its convex quadratic objective as a sum of squares
// of new columns (see engine_quadratic_factor): y_k = v_k.x as rows, the
// objective's quadratic terms on the y_k alone. False when the objective
// is not factorised so. `rank`: the number of new columns; `cols`: of the
// columns the objective's terms name (at most `max_cols`).
bool factored_objective(const EngineProblem &p, int max_cols, EngineProblem &q, size_t &rank, size_t &cols) {
    const double sign = p.sense < 0 ? -1.0 : 1.0;
    const std::optional<QuadFactor> f = engine_quadratic_factor(p.ncols, p.qrow, p.qcol, p.qval, sign, max_cols);
    if (!f || f->v.empty()) return false;
    rank = f->v.size();
    cols = f->cols.size();
    q = p;
    q.qrow.clear();
    q.qcol.clear();
    q.qval.clear();
    q.vbasis.clear();
    q.cbasis.clear();
    q.q_unverified = false;
    const size_t m = f->v.size();
    for (size_t k = 0; k < m; k++) {
        const int y = q.ncols++;
        q.obj.push_back(0.0);
        q.lb.push_back(-INF);
        q.ub.push_back(INF);
        q.vtype.push_back('C');
        if (!q.start.empty()) q.start.push_back(ZTR_UNDEFINED);
        for (EngineObjective &ob : q.multi) ob.coef.push_back(0.0);
        std::vector<int> ind{y};
        std::vector<double> val{1.0};
        for (size_t c = 0; c < f->cols.size(); c++) {
            ind.push_back(f->cols[c]);
            val.push_back(-f->v[k][c]);
        }
        append_row(q, ind, val, 0.0, 0.0);
        q.qrow.push_back(y);
        q.qcol.push_back(y);
        q.qval.push_back(sign);
    }
    return true;
}

// The result `r` of HiGHS's run of the factored problem `q` as that of `p`:
// the added columns and rows dropped (their duals with them), no basis,
// and the objective at the point from `p`'s own terms.
void result_of_factored(const EngineProblem &p, EngineResult &r) {
    auto cut = [](std::vector<double> &v, int n) {
        if ((int) v.size() > n) v.resize((size_t) n);
    };
    for (std::vector<double> *v : {&r.x, &r.rc, &r.unbd_ray}) cut(*v, p.ncols);
    for (std::vector<double> *v : {&r.pi, &r.slack, &r.rowact, &r.farkas_dual}) cut(*v, p.nrows);
    for (std::vector<double> &x : r.pool_x) cut(x, p.ncols);
    r.has_basis = false;
    r.vbasis.clear();
    r.cbasis.clear();
    r.bhead.clear();
    r.lp_state.reset();
    r.has_farkas = false;
    r.has_ray = r.has_ray && (int) r.unbd_ray.size() == p.ncols;
    if (!r.has_solution || (int) r.x.size() != p.ncols) return;
    double v = p.objcon;
    for (int j = 0; j < p.ncols; j++) v += p.obj[(size_t) j] * r.x[(size_t) j];
    for (size_t k = 0; k < p.qval.size(); k++) v += p.qval[k] * r.x[(size_t) p.qrow[k]] * r.x[(size_t) p.qcol[k]];
    r.objval = v;
    if (!r.pool_obj.empty()) r.pool_obj[0] = v;
}

// The most columns of a convex objective factorised before HiGHS's first
// run (see route_and_solve), and after its numerical failure: the
// factorisation costs up to the cube of the columns (a few milliseconds at
// 300, some seconds at 2,000).
constexpr int kFactorFirstColumns = 300;
constexpr int kFactorColumns = 2000;

// A convex QP that HiGHS gave up on numerically is solved again by HiGHS
// in its factored form (see factored_objective) within what is left of the
// limits: its Hessian on the new columns alone is diagonal and definite,
// where the model's own may be singular and badly conditioned (HiGHS's QP
// solver has called a rank-1 objective optimal 0.7% above its optimum, and
// SCIP's search over it then ran to its time limit without a bound). The
// result stands unless that run fails as well (false: `r` stays).
bool solve_factored(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, EngineResult &r,
                    Clock::time_point t0, bool singular_only = false) {
    if (p.qval.empty() || problem_is_mip(p) || p.multi.size() > 1) return false;
    EngineProblem q;
    size_t rank = 0, cols = 0;
    if (!factored_objective(p, singular_only ? kFactorFirstColumns : kFactorColumns, q, rank, cols) ||
        (singular_only && rank == cols))
        return false;
    if (o.output && h.log)
        h.log(std::string(singular_only ? "The convex objective is singular (rank " + std::to_string(rank) + " over " +
                                              std::to_string(cols) + " columns)"
                                        : "HiGHS ended with a numerical failure") +
              "; solving the model with its objective as a sum of " + std::to_string(rank) +
              " squares of new columns\n");
    EngineOptions lo = o;
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    if (lo.time_limit < INF) lo.time_limit = std::max(0.0, lo.time_limit - elapsed);
    if (lo.iteration_limit < INF) lo.iteration_limit = std::max(0.0, lo.iteration_limit - r.itercount);
    EngineResult second;
    if (highs_solve(q, lo, h, second, nullptr, nullptr) != 0 || second.status == ZTR_STATUS_NUMERIC) return false;
    second.itercount += r.itercount;
    second.baritercount += r.baritercount;
    r = std::move(second);
    result_of_factored(p, r);
    if (p.multi.size() == 1 && r.has_solution) single_objective_value(p, r);
    r.runtime = std::chrono::duration<double>(Clock::now() - t0).count();
    return true;
}

int route_and_solve(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, EngineResult &r,
                    std::shared_ptr<WarmState> warm, const EngineDelta *delta) {
    // A problem made for a delta lacks its rows until they are filled: the
    // nonlinear engine, and the hand-over to it, need the whole problem.
    if (p.nl) {
        whole_problem(delta);
        const auto t0 = Clock::now();
        const int rc = nl_engine_solve(p, o, h, r);
        const bool linear_alone = rc == 0 && linear_throughout(p) && !h.incumbent && !h.node && !h.take_user_solution;
        if (linear_alone && r.status == ZTR_STATUS_NUMERIC)
            solve_linear_on_highs(p, o, h, r, t0, "The nonlinear engine proved nothing on this linear model");
        else if (linear_alone && p.multi.size() <= 1 && r.status == ZTR_STATUS_OPTIMAL && r.has_solution &&
                 (badly_scaled(p, kDoubtfulScale) || sides_past_unit_tolerance(p, o.feas_tol)))
            cross_check_on_highs(p, o, h, r, t0);
        return rc;
    }
    const auto t0 = Clock::now();
    // HiGHS refuses coefficients from 1e15 on; the nonlinear engine takes
    // them.
    if (const double big = largest_coefficient(p, delta); big >= kMaxLinearEngineValue) {
        whole_problem(delta);
        char why[200];
        std::snprintf(why, sizeof why, "A coefficient of magnitude %.3g is beyond the linear engine's range (%.0e)",
                      big, kMaxLinearEngineValue);
        if (solve_on_nl(p, o, h, r, t0, why)) return 0;
        std::string unavailable;
        r.error =
            std::string(why) + (nl_engine_available(unavailable)
                                    ? ", and the nonlinear engine failed on the model"
                                    : ", and the nonlinear engine that takes it is not available: " + unavailable);
        return ZTR_ERROR_NOT_SUPPORTED;
    }
    // A MILP whose search HiGHS may never end goes to the nonlinear engine
    // (HiGHS solves it when that one cannot be loaded or fails).
    if (problem_is_mip(p)) {
        whole_problem(delta);
        if (highs_search_may_not_end(p, first_search_cost(p), o) &&
            solve_on_nl(p, o, h, r, t0,
                        "Integer columns without a bound move along a direction that leaves the objective unchanged "
                        "(or only such directions improve it), along which HiGHS's search may never end"))
            return 0;
    }
    // A level of several objectives that HiGHS fails on numerically goes to
    // the nonlinear engine as a single objective does (below), the rows
    // that hold the levels before with it.
    const LevelRescue rescue = [&](const EngineProblem &level, const EngineOptions &lo, EngineResult &stage) {
        return solve_on_nl(level, lo, h, stage, t0, "HiGHS ended with a numerical failure on an objective level");
    };
    // HiGHS's QP solver has called points of convex objectives with a
    // singular Hessian optimal that are not (a rank-1 objective over a box
    // 0.7% above its optimum, its own checks content): such an objective
    // over few columns goes to it in its factored form, whose Hessian is
    // definite.
    if (!problem_is_mip(p) && p.multi.size() <= 1 && !p.qval.empty() &&
        p.qval.size() <= (size_t) kFactorFirstColumns * kFactorFirstColumns &&
        (whole_problem(delta), solve_factored(p, o, h, r, t0, true)))
        return 0;
    int rc = highs_solve(p, o, h, r, std::move(warm), delta, p.multi.size() > 1 ? rescue : LevelRescue());
    if (rc == 0 && r.status == ZTR_STATUS_INFEASIBLE && r.infeasibility_unproved) {
        whole_problem(delta);
        cross_check_infeasibility(p, o, h, r, t0);
        return rc;
    }
    // Unboundedness that HiGHS finds holds for the model without the lazy
    // rows a callback has yet to give (its relaxation, say, before any
    // point): SCIP's search shows the callback points of such a model.
    if (rc == 0 && p.multi.size() <= 1 && h.incumbent && problem_is_mip(p) &&
        (r.status == ZTR_STATUS_UNBOUNDED || r.status == ZTR_STATUS_INF_OR_UNBD)) {
        whole_problem(delta);
        solve_on_nl(p, o, h, r, t0, "HiGHS found the model unbounded, which lazy constraints may bound");
        return rc;
    }
    if (rc != 0 || p.multi.size() > 1 || r.status != ZTR_STATUS_NUMERIC) return rc;
    whole_problem(delta);
    // A convex QP is proved by HiGHS in its factored form first.
    if (solve_factored(p, o, h, r, t0)) return rc;
    // HiGHS may give up on a model for numerical reasons (its QP solver, for
    // one, may end at a point it then finds infeasible on a convex QP with a
    // singular Hessian). SCIP solves the same problem by other means: the run
    // goes on there, and the result is that run's unless it fails as well.
    solve_on_nl(p, o, h, r, t0, "HiGHS ended with a numerical failure");
    return rc;
}

}  // namespace

int engine_solve(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, EngineResult &r,
                 std::shared_ptr<WarmState> warm, const EngineDelta *delta) {
    const int rc = route_and_solve(p, o, h, r, std::move(warm), delta);
    if (rc == 0) {
        keep_within_solution_limit(o, r);
        cutoff_by_bounds(p, o, r);
    }
    return rc;
}

bool engine_nonlinear_available(std::string &err) { return nl_engine_available(err); }

// Only the linear engine works on the elements and the basis of a problem.
int engine_iis(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, const IisRequest &req,
               IisResult &out, std::string &err) {
    return highs_iis(p, o, h, req, out, err);
}

bool engine_ranging(EngineResult &r, int ncols, int nrows) { return highs_ranging(r, ncols, nrows); }

int engine_singular_vectors(EngineResult &r, int nrows, double *left, double *right, std::string &err) {
    return highs_singular_vectors(r, nrows, left, right, err);
}

}  // namespace ztr
