// Feasibility relaxation in place: violation variables for the relaxable
// bounds and linear constraints, the penalty objective of the chosen kind
// (0 linear, 1 quadratic, 2 count of violations), and on request the solve
// for the minimal relaxation followed by the original objective over the
// points of minimal violation.
#include <algorithm>
#include <cmath>

#include "derived/derived.hpp"
#include "solve/solve_state.hpp"

namespace ztr {
namespace {

// The objective parts that the penalty objective replaces.
struct SavedObjective {
    int sense;
    double con;
    std::vector<double> obj;
    QTerms q;
    std::vector<ObjN> objn;
    std::vector<PWLObj> pwl;
    NLTree nl;
};

SavedObjective take_objective(ModelData &d) {
    SavedObjective s{d.objsense, d.objcon, d.vars.obj, d.qobj, d.objn, d.pwl, d.nlobj};
    std::fill(d.vars.obj.begin(), d.vars.obj.end(), 0.0);
    d.objsense = ZTR_MINIMIZE;
    d.objcon = 0.0;
    d.qobj = QTerms();
    d.objn.clear();
    d.pwl.clear();
    d.nlobj = NLTree();
    return s;
}

void restore_objective(ModelData &d, SavedObjective &s) {
    const size_t n = d.vars.size();
    s.obj.resize(n, 0.0);
    d.vars.obj = s.obj;
    d.objsense = s.sense;
    d.objcon = s.con;
    d.qobj = s.q;
    d.objn = s.objn;
    if (!s.pwl.empty()) s.pwl.resize(n);
    d.pwl = s.pwl;
    d.nlobj = s.nl;
}

// A penalty entry: relaxable when finite; NaN and negative values refused.
int read_penalty(ZTRmodel *m, const double *pen, size_t i, const char *what, bool &relax, double &p) {
    relax = false;
    if (!pen) return 0;
    p = pen[i];
    if (std::isnan(p) || p < 0.0)
        return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "Invalid %s penalty %g at index %zu", what, p, i);
    relax = p < DERIVED_INF;
    return 0;
}

struct Violation {
    int var;  // the violation variable
    double penalty;  // its penalty
};

}  // namespace
}  // namespace ztr

using namespace ztr;

extern "C" {

ZTR_API int ZTRfeasrelax(ZTRmodel *model, int relaxobjtype, int minrelax, const double *lbpen, const double *ubpen,
                         const double *rhspen, double *feasobjP) {
    if (feasobjP) *feasobjP = 0.0;
    if (int rc = check_model(model)) return rc;
    if (int rc = check_not_busy(model)) return rc;
    if (relaxobjtype < 0 || relaxobjtype > 2)
        return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid relaxation objective type %d", relaxobjtype);
    if (int rc = apply_update(model)) return rc;
    ModelData &d = model->data;
    const size_t n = d.vars.size(), r = d.constrs.size();

    // Read every penalty before the model changes.
    std::vector<double> plb(n, -1.0), pub(n, -1.0), prhs(r, -1.0);
    for (size_t j = 0; j < n; ++j) {
        bool rl, ru;
        double p = 0.0;
        if (int rc = read_penalty(model, lbpen, j, "lower bound", rl, p)) return rc;
        if (rl && d.vars.lb[j] > -DERIVED_INF && d.vars.vtype[j] != ZTR_SEMICONT && d.vars.vtype[j] != ZTR_SEMIINT)
            plb[j] = p;
        if (int rc = read_penalty(model, ubpen, j, "upper bound", ru, p)) return rc;
        if (ru && d.vars.ub[j] < DERIVED_INF) pub[j] = p;
    }
    for (size_t i = 0; i < r; ++i) {
        bool rr;
        double p = 0.0;
        if (int rc = read_penalty(model, rhspen, i, "constraint", rr, p)) return rc;
        if (rr) prhs[i] = p;
    }

    // Violation variables. A bound is relaxed through a row (x + v >= lb,
    // x - v <= ub) with the bound itself dropped; a constraint takes its
    // violation variables as new columns of its own row.
    std::vector<Violation> vio;
    int next = (int) n;
    auto new_var = [&](int nnz, int *ind, double *val, const std::string &name, double penalty) {
        int rc = ZTRaddvar(model, nnz, ind, val, 0.0, 0.0, ZTR_INFINITY, ZTR_CONTINUOUS, name.c_str());
        if (rc == 0) vio.push_back({next++, penalty});
        return rc;
    };
    struct BoundRow {
        int var, vio;
        char sense;
        double rhs;
    };
    std::vector<BoundRow> bound_rows;
    int rc = 0;
    for (size_t j = 0; j < n && rc == 0; ++j) {
        std::string name = elem_label(d.vars, j, "C");
        if (plb[j] >= 0.0) {
            bound_rows.push_back({(int) j, next, ZTR_GREATER_EQUAL, d.vars.lb[j]});
            rc = new_var(0, nullptr, nullptr, "FeasLB_" + name, plb[j]);
        }
        if (rc == 0 && pub[j] >= 0.0) {
            bound_rows.push_back({(int) j, next, ZTR_LESS_EQUAL, d.vars.ub[j]});
            rc = new_var(0, nullptr, nullptr, "FeasUB_" + name, pub[j]);
        }
    }
    for (size_t i = 0; i < r && rc == 0; ++i) {
        if (prhs[i] < 0.0) continue;
        std::string name = elem_label(d.constrs, i, "R");
        int row = (int) i;
        double lo, hi;
        row_bounds(d, i, lo, hi);
        // Below the lower end: +v; above the upper end: -v.
        if (lo > -DERIVED_INF) {
            double one = 1.0;
            rc = new_var(1, &row, &one, "FeasNeg_" + name, prhs[i]);
        }
        if (rc == 0 && hi < DERIVED_INF) {
            double minus = -1.0;
            rc = new_var(1, &row, &minus, "FeasPos_" + name, prhs[i]);
        }
    }
    for (const BoundRow &b : bound_rows) {
        if (rc) break;
        int ind[2] = {b.var, b.vio};
        double val[2] = {1.0, b.sense == ZTR_GREATER_EQUAL ? 1.0 : -1.0};
        rc = ZTRaddconstr(model, 2, ind, val, b.sense, b.rhs, nullptr);
    }
    // The count of violations: a binary b per violation v with b = 0 -> v <= 0,
    // an indicator constraint. A big-M row v <= M b would let a binary
    // within the integrality tolerance of zero buy M times that violation
    // for (almost) nothing, and would cap the violations at M.
    std::vector<int> counters;
    if (relaxobjtype == 2) {
        for (size_t k = 0; k < vio.size() && rc == 0; ++k) {
            int b = next;
            rc = ZTRaddvar(model, 0, nullptr, nullptr, 0.0, 0.0, 1.0, ZTR_BINARY, nullptr);
            if (rc) break;
            ++next;
            counters.push_back(b);
            int v = vio[k].var;
            double one = 1.0;
            rc = ZTRaddgenconstrIndicator(model, nullptr, b, 0, 1, &v, &one, ZTR_LESS_EQUAL, 0.0);
        }
    }
    if (rc == 0) rc = apply_update(model);
    if (rc) {
        // Nothing of the relaxation is kept when it cannot be built whole.
        model->pending.clear();
        return rc;
    }

    // Relaxed bounds are dropped; binaries keep their integrality as integers.
    for (const BoundRow &b : bound_rows) {
        size_t j = (size_t) b.var;
        if (b.sense == ZTR_GREATER_EQUAL) d.vars.lb[j] = -ZTR_INFINITY;
        else d.vars.ub[j] = ZTR_INFINITY;
        if (d.vars.vtype[j] == ZTR_BINARY) {
            d.vars.lb[j] = std::max(d.vars.lb[j], b.sense == ZTR_GREATER_EQUAL ? -ZTR_INFINITY : 0.0);
            d.vars.ub[j] = std::min(d.vars.ub[j], b.sense == ZTR_LESS_EQUAL ? ZTR_INFINITY : 1.0);
            d.vars.vtype[j] = ZTR_INTEGER;
        }
    }
    // The penalty objective.
    SavedObjective saved = take_objective(d);
    if (relaxobjtype == 0) {
        for (const Violation &v : vio) d.vars.obj[(size_t) v.var] = v.penalty;
    } else if (relaxobjtype == 1) {
        // Quadratic objective terms are q x_i x_j: p v^2 is the term (v, v, p).
        for (const Violation &v : vio) {
            if (v.penalty == 0.0) continue;
            d.qobj.row.push_back(v.var);
            d.qobj.col.push_back(v.var);
            d.qobj.val.push_back(v.penalty);
        }
    } else {
        for (size_t k = 0; k < vio.size(); ++k) d.vars.obj[(size_t) counters[k]] = vio[k].penalty;
    }
    discard_solution(model);
    // The relaxed model is solved afresh, not from the basis of the original.
    forget_warm_start(model);
    model->names_valid = false;
    model->cols_valid = false;
    model->update_count++;
    if (!minrelax) return 0;

    // The minimal relaxation, then the original objective over its points.
    rc = ZTRoptimize(model);
    if (rc) return rc;
    const EngineResult &res = solve_state(model).res;
    if (res.status != ZTR_STATUS_OPTIMAL || !res.has_solution)
        return set_error(model, ZTR_ERROR_DATA_NOT_AVAILABLE,
                         "Unable to find the minimal relaxation: the relaxed model was not solved to "
                         "optimality (status %d)",
                         res.status);
    const double best = res.objval;
    const std::vector<double> x = res.x;
    const double slack = 1e-6 * std::max(1.0, std::fabs(best));
    const bool integral = std::any_of(d.vars.vtype.begin(), d.vars.vtype.end(), [](char t) { return t != 'C'; });
    if (relaxobjtype == 1 && !integral) {
        // Over continuous columns the violations of a strictly convex
        // penalty are unique at the optimum: bound each by its optimal value.
        for (const Violation &v : vio)
            if (v.penalty > 0.0) d.vars.ub[(size_t) v.var] = std::max(x[(size_t) v.var], 0.0) + 1e-9;
        rc = 0;
    } else if (relaxobjtype == 1) {
        // With integer columns several sets of violations may reach the
        // optimum: the penalty itself is held at its optimal value.
        std::vector<int> ind;
        std::vector<double> val;
        for (const Violation &v : vio) {
            if (v.penalty == 0.0) continue;
            ind.push_back(v.var);
            val.push_back(v.penalty);
        }
        rc = ZTRaddqconstr(model, 0, nullptr, nullptr, (int) ind.size(), ind.data(), ind.data(), val.data(),
                           ZTR_LESS_EQUAL, best + slack, "FeasRelaxMin");
        if (rc == 0) rc = apply_update(model);
    } else {
        std::vector<int> ind;
        std::vector<double> val;
        for (size_t k = 0; k < vio.size(); ++k) {
            ind.push_back(relaxobjtype == 0 ? vio[k].var : counters[k]);
            val.push_back(vio[k].penalty);
        }
        rc =
            ZTRaddconstr(model, (int) ind.size(), ind.data(), val.data(), ZTR_LESS_EQUAL, best + slack, "FeasRelaxMin");
        if (rc == 0) rc = apply_update(model);
    }
    if (rc) return rc;
    restore_objective(d, saved);
    discard_solution(model);
    model->update_count++;
    if (feasobjP) *feasobjP = best;
    return 0;
}

}  // extern "C"
