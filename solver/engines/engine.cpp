// The engine contract's one road in: a problem goes to the engine its route
// names (engine_solve), with the single hand-over between them, and the
// helpers both engines share.
#include "engine.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include "engine_highs.hpp"
#include "engine_scip.hpp"
#include "ztr_constants.h"

namespace ztr {
namespace {

constexpr double INF = 1e100;
using Clock = std::chrono::steady_clock;

// HiGHS may give up on a model for numerical reasons (its QP solver, for
// one, may end at a point it then finds infeasible on a convex QP with a
// singular Hessian). SCIP solves the same problem by other means: the run
// goes on there, and the result is that run's unless it fails as well.
bool numeric_fallback(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, EngineResult &r,
                      Clock::time_point t0) {
    std::string why;
    if (!nl_engine_available(why)) return false;
    if (o.output && h.log)
        h.log("HiGHS ended with a numerical failure; solving the model with the nonlinear engine instead\n");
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
    return true;
}

}  // namespace

int engine_solve(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, EngineResult &r,
                 std::shared_ptr<Highs> warm) {
    if (p.nl) return nl_engine_solve(p, o, h, r);
    const auto t0 = Clock::now();
    int rc = highs_solve(p, o, h, r, std::move(warm));
    if (rc == 0 && p.multi.size() <= 1 && r.status == ZTR_STATUS_NUMERIC && numeric_fallback(p, o, h, r, t0)) {
        if (p.multi.size() == 1 && r.has_solution) single_objective_value(p, r);
        r.runtime = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    return rc;
}

bool beats_cutoff(double obj, double cutoff, int sense) {
    const double slack = 1e-9 * std::max(1.0, std::fabs(cutoff));
    return sense < 0 ? obj >= cutoff - slack : obj <= cutoff + slack;
}

void single_objective_value(const EngineProblem &p, EngineResult &r) {
    double v = p.multi[0].constant;
    for (int j = 0; j < p.ncols; j++) v += p.multi[0].coef[j] * r.x[j];
    r.objn_val = {v};
}

void single_objective(const EngineProblem &p, std::vector<double> &cost, double &offset) {
    cost = p.obj;
    offset = p.objcon;
    if (p.multi.size() == 1) {
        const EngineObjective &ob = p.multi[0];
        cost.assign(p.ncols, 0.0);
        for (int j = 0; j < p.ncols && j < (int) ob.coef.size(); j++) cost[j] = ob.weight * ob.coef[j];
        offset = ob.weight * ob.constant;
    }
}

bool engine_quadratic_is_psd(int dim, const std::vector<int> &qrow, const std::vector<int> &qcol,
                             const std::vector<double> &qval, double sign) {
    // Dense matrix of the columns that appear in a term.
    std::map<int, int> pos;
    for (size_t k = 0; k < qval.size(); k++) {
        pos.emplace(qrow[k], 0);
        pos.emplace(qcol[k], 0);
    }
    int n = 0;
    for (auto &e : pos) e.second = n++;
    (void) dim;
    if (n == 0) return true;
    if (n > 3000) return true;  // too large to check here; the engine decides
    std::vector<double> a((size_t) n * n, 0.0);
    double scale = 0.0;
    for (size_t k = 0; k < qval.size(); k++) {
        int i = pos[qrow[k]], j = pos[qcol[k]];
        double v = sign * qval[k];
        if (i == j) a[(size_t) i * n + i] += v;
        else {
            a[(size_t) i * n + j] += v / 2;
            a[(size_t) j * n + i] += v / 2;
        }
        scale = std::max(scale, std::fabs(qval[k]));
    }
    const double tol = 1e-9 * std::max(1.0, scale) * n;
    // Cholesky with diagonal pivoting: a semidefinite matrix has no
    // negative pivot, and once the pivots vanish the rest must vanish too.
    std::vector<int> perm(n);
    for (int i = 0; i < n; i++) perm[i] = i;
    auto at = [&](int i, int j) -> double & { return a[(size_t) perm[i] * n + perm[j]]; };
    for (int k = 0; k < n; k++) {
        int best = k;
        for (int i = k + 1; i < n; i++)
            if (at(i, i) > at(best, best)) best = i;
        std::swap(perm[k], perm[best]);
        double d = at(k, k);
        if (d < -tol) return false;
        if (d <= tol) {
            for (int i = k; i < n; i++) {
                if (at(i, i) < -tol) return false;
                for (int j = k; j < n; j++)
                    if (std::fabs(at(i, j)) > std::sqrt(tol) * std::max(1.0, scale)) return false;
            }
            return true;
        }
        double s = std::sqrt(d);
        for (int i = k + 1; i < n; i++) at(i, k) /= s;
        for (int i = k + 1; i < n; i++)
            for (int j = k + 1; j < n; j++) at(i, j) -= at(i, k) * at(j, k) * 1.0;
        // at(i,k) now holds L(i,k); the update above used L(i,k)*L(j,k).
    }
    return true;
}

}  // namespace ztr
