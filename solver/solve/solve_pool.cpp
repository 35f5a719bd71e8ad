// Settings of a solve that act around the engine run rather than inside it:
// the search for the n best solutions (PoolSearchMode 2), the pool's gap
// (PoolGap), and the refusal of non-convex quadratic parts (NonConvex 0
// and 1). See solve_pool.hpp.
#include "solve/solve_pool.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "engines/dispatch.hpp"

namespace ztr {
namespace {

constexpr double INF = 1e100;
using Clock = std::chrono::steady_clock;

// Whether every integer column among the first `ncols` of `p` is binary
// (continuous columns may sit beside them); false without any.
bool binary_columns(const EngineProblem &p, int ncols) {
    bool any = false;
    for (int j = 0; j < ncols; j++) {
        const char t = p.vtype[j];
        if (t == 'C') continue;
        if (t == 'B' || (t == 'I' && p.lb[j] >= 0.0 && p.ub[j] <= 1.0)) any = true;
        else return false;
    }
    return any;
}

// Appends to `p` the row that cuts off the binary assignment of `x` (its
// first `ncols` columns) and nothing else: the sum over the columns at 1
// minus the sum over those at 0 is at most (columns at 1) - 1.
void add_no_good(EngineProblem &p, int ncols, const std::vector<double> &x) {
    double ones = 0.0;
    for (int j = 0; j < ncols; j++) {
        if (p.vtype[j] == 'C') continue;
        const bool one = x[j] > 0.5;
        p.rind.push_back(j);
        p.rval.push_back(one ? 1.0 : -1.0);
        ones += one ? 1.0 : 0.0;
    }
    if (p.rbeg.empty()) p.rbeg.push_back(0);
    p.rbeg.push_back((int) p.rind.size());
    p.rlo.push_back(-INF);
    p.rhi.push_back(ones - 1.0);
    p.nrows++;
}

// Whether objective `obj` lies within the relative gap `gap` of `best`,
// up to the engines' tolerances: a tie whose point sits 1e-9 off integral
// (objective -1.0000000017 beside -1) is within a gap of 0.
bool within_gap(double obj, double best, double gap) {
    if (gap >= INF) return true;
    return std::fabs(obj - best) <= gap * std::max(std::fabs(best), 1e-10) + 1e-6 * std::max(1.0, std::fabs(best));
}

}  // namespace

void limit_pool_gap(EngineResult &r, double gap) {
    if (gap >= INF || r.pool_obj.empty()) return;
    const double best = r.pool_obj[0];
    size_t keep = 1;
    for (size_t k = 1; k < r.pool_obj.size(); k++) {
        if (!within_gap(r.pool_obj[k], best, gap)) continue;
        if (keep != k) {
            r.pool_obj[keep] = r.pool_obj[k];
            r.pool_x[keep] = std::move(r.pool_x[k]);
        }
        keep++;
    }
    r.pool_obj.resize(keep);
    r.pool_x.resize(keep);
    if (r.is_mip) r.solcount = (int) keep;
}

void search_best_solutions(const EngineProblem &p, int ncols, const EngineOptions &o, const EngineHooks &h,
                           EngineResult &r, std::string &note) {
    if (!r.is_mip || !r.has_solution || r.status != ZTR_STATUS_OPTIMAL || o.pool_solutions <= 1) return;
    if (p.multi.size() > 1) {
        note = "PoolSearchMode 2 has no effect on a model with several objectives";
        return;
    }
    if (!binary_columns(p, ncols)) {
        note = "PoolSearchMode 2 has no effect on a model with integer columns that are not binary";
        return;
    }
    const auto t0 = Clock::now();
    // Each run finds the best solution that differs from all found so far
    // in its binary columns: the next best of the model.
    EngineProblem q = p;
    EngineOptions qo = o;
    qo.output = false;
    qo.pool_solutions = 1;
    EngineHooks quiet;
    quiet.interrupt = h.interrupt;
    std::vector<std::vector<double>> xs = {r.x};
    std::vector<double> objs = {r.objval};
    while ((int) xs.size() < o.pool_solutions) {
        add_no_good(q, ncols, xs.back());
        const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        if (o.time_limit < INF) qo.time_limit = std::max(0.0, o.time_limit - r.runtime - elapsed);
        EngineResult next;
        if (engine_solve(q, qo, quiet, next) != 0 || !next.has_solution || next.status != ZTR_STATUS_OPTIMAL) break;
        if (!within_gap(next.objval, objs[0], o.pool_gap)) break;
        next.x.resize((size_t) p.ncols);
        xs.push_back(std::move(next.x));
        objs.push_back(next.objval);
    }
    r.pool_x.assign(1, std::vector<double>());  // the first is `x` (see EngineResult)
    r.pool_obj.assign(1, objs[0]);
    for (size_t k = 1; k < xs.size(); k++) {
        r.pool_x.push_back(std::move(xs[k]));
        r.pool_obj.push_back(objs[k]);
    }
    r.solcount = (int) r.pool_x.size();
}

int refuse_nonconvex(const ModelData &d, int threads, std::string &err) {
    const int n = (int) d.vars.size();
    const double sign = d.objsense == ZTR_MAXIMIZE ? -1.0 : 1.0;
    if (d.qobj.size() > 0 && !engine_quadratic_is_psd(n, d.qobj.row, d.qobj.col, d.qobj.val, sign, threads)) {
        err = "Quadratic objective is not convex (NonConvex is 0 or 1; set it to 2 to solve it)";
        return ZTR_ERROR_Q_NOT_PSD;
    }
    const QConstrData &qc = d.qconstrs;
    for (size_t k = 0; k < qc.size(); k++) {
        const QTerms &q = qc.quad[k];
        bool any = false;
        for (size_t t = 0; t < q.size() && !any; t++) any = q.val[t] != 0.0;
        if (!any) continue;
        const bool convex =
            qc.sense[k] == ZTR_LESS_EQUAL      ? engine_quadratic_is_psd(n, q.row, q.col, q.val, 1.0, threads)
            : qc.sense[k] == ZTR_GREATER_EQUAL ? engine_quadratic_is_psd(n, q.row, q.col, q.val, -1.0, threads)
                                               : false;
        if (!convex) {
            err = "Quadratic constraint " + (qc.name[k].empty() ? "QC" + std::to_string(k) : qc.name[k]) +
                  " is not convex (NonConvex is 0 or 1; set it to 2 to solve it)";
            return ZTR_ERROR_Q_NOT_PSD;
        }
    }
    return 0;
}

}  // namespace ztr
