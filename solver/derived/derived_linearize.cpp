// The linearized model: general constraints of the kinds that have an exact
// mixed-integer linear form (max, min, abs, and, or, indicator) rewritten
// with binary variables and linear rows; big-M values come from the finite
// bounds of the variables involved (with zero for semi-continuous ones).
#include <algorithm>
#include <cmath>

#include "derived/derived.hpp"

namespace ztr {
namespace {

const char *const kGenConstrTypeNames[] = {"MAX", "MIN",  "ABS", "AND",      "OR",  "NORM", "INDICATOR",
                                           "PWL", "POLY", "EXP", "EXPA",     "LOG", "LOGA", "POW",
                                           "SIN", "COS",  "TAN", "LOGISTIC", "NL"};

struct Linearizer {
    ZTRmodel *m;  // the new model; additions go through its adders
    const ModelData &d;  // its data as copied (read only while adding)
    int next_var;
    std::string gname;  // label of the general constraint being rewritten

    // The range a variable's values span: a binary within [0, 1], a
    // semi-continuous or semi-integer variable may also be zero.
    double lb(int j) const {
        double v = d.vars.lb[(size_t) j];
        const char t = d.vars.vtype[(size_t) j];
        if (t == ZTR_BINARY) return std::max(v, 0.0);
        return t == ZTR_SEMICONT || t == ZTR_SEMIINT ? std::min(v, 0.0) : v;
    }
    double ub(int j) const {
        double v = d.vars.ub[(size_t) j];
        const char t = d.vars.vtype[(size_t) j];
        if (t == ZTR_BINARY) return std::min(v, 1.0);
        return t == ZTR_SEMICONT || t == ZTR_SEMIINT ? std::max(v, 0.0) : v;
    }
    bool finite(double v) const { return v > -DERIVED_INF && v < DERIVED_INF; }

    int unbounded(int j) {
        return set_error(m, ZTR_ERROR_NOT_SUPPORTED,
                         "Unable to linearize general constraint %s: variable %s needs finite bounds", gname.c_str(),
                         elem_label(d.vars, (size_t) j, "C").c_str());
    }

    int binary(int &index) {
        index = next_var;
        int rc = ZTRaddvar(m, 0, nullptr, nullptr, 0.0, 0.0, 1.0, ZTR_BINARY, nullptr);
        if (!rc) ++next_var;
        return rc;
    }

    int row(std::vector<int> ind, std::vector<double> val, char sense, double rhs) {
        return ZTRaddconstr(m, (int) ind.size(), ind.data(), val.data(), sense, rhs, nullptr);
    }

    // r = max(x_1..x_n, c): r >= every argument, and r <= the argument whose
    // binary is set (exactly one is), with M_i = max upper bound - lower bound_i.
    int maxmin(const GenConstr &g, bool is_max) {
        const double sgn = is_max ? 1.0 : -1.0;  // min is max of the negated arguments
        std::vector<int> args = g.vars;
        bool has_const = is_max ? g.constant > -DERIVED_INF : g.constant < DERIVED_INF;
        if (args.empty() && !has_const)
            return set_error(m, ZTR_ERROR_NOT_SUPPORTED, "Unable to linearize general constraint %s: no arguments",
                             gname.c_str());
        // Bounds of the negated arguments for min: [-ub, -lb].
        auto lo = [&](int j) { return is_max ? lb(j) : -ub(j); };
        auto hi = [&](int j) { return is_max ? ub(j) : -lb(j); };
        double top = has_const ? sgn * g.constant : -DERIVED_INF;
        for (int j : args) {
            if (!finite(lb(j)) || !finite(ub(j))) return unbounded(j);
            top = std::max(top, hi(j));
        }
        std::vector<int> bins, sum_ind;
        std::vector<double> sum_val;
        for (size_t k = 0; k < args.size() + (has_const ? 1 : 0); ++k) {
            int b;
            if (int rc = binary(b)) return rc;
            bins.push_back(b);
            sum_ind.push_back(b);
            sum_val.push_back(1.0);
        }
        if (int rc = row(sum_ind, sum_val, ZTR_EQUAL, 1.0)) return rc;
        const char ge = is_max ? ZTR_GREATER_EQUAL : ZTR_LESS_EQUAL;
        const char le = is_max ? ZTR_LESS_EQUAL : ZTR_GREATER_EQUAL;
        for (size_t k = 0; k < args.size(); ++k) {
            int j = args[k];
            if (int rc = row({g.resvar, j}, {1.0, -1.0}, ge, 0.0)) return rc;
            // sgn*r <= sgn*x_j + M (1 - b), written in the original orientation.
            double M = top - lo(j);
            if (int rc = row({g.resvar, j, bins[k]}, {1.0, -1.0, sgn * M}, le, sgn * M)) return rc;
        }
        if (has_const) {
            if (int rc = row({g.resvar}, {1.0}, ge, g.constant)) return rc;
            double M = top - sgn * g.constant;
            if (int rc = row({g.resvar, bins.back()}, {1.0, sgn * M}, le, g.constant + sgn * M)) return rc;
        }
        return 0;
    }

    // r = |x| with L <= x <= U: r = x when L >= 0, r = -x when U <= 0, else
    // r >= x, r >= -x, r <= x + 2M(1 - b), r <= -x + 2M b, M = max(|L|, |U|).
    int abs(const GenConstr &g) {
        int x = g.x;
        if (!finite(lb(x)) || !finite(ub(x))) return unbounded(x);
        if (lb(x) >= 0.0) return row({g.resvar, x}, {1.0, -1.0}, ZTR_EQUAL, 0.0);
        if (ub(x) <= 0.0) return row({g.resvar, x}, {1.0, 1.0}, ZTR_EQUAL, 0.0);
        double M2 = 2.0 * std::max(std::fabs(lb(x)), std::fabs(ub(x)));
        int b;
        if (int rc = binary(b)) return rc;
        if (int rc = row({g.resvar, x}, {1.0, -1.0}, ZTR_GREATER_EQUAL, 0.0)) return rc;
        if (int rc = row({g.resvar, x}, {1.0, 1.0}, ZTR_GREATER_EQUAL, 0.0)) return rc;
        if (int rc = row({g.resvar, x, b}, {1.0, -1.0, M2}, ZTR_LESS_EQUAL, M2)) return rc;
        return row({g.resvar, x, b}, {1.0, 1.0, -M2}, ZTR_LESS_EQUAL, 0.0);
    }

    // r = and(x) / or(x) over binaries.
    int andor(const GenConstr &g, bool is_and) {
        const double n = (double) g.vars.size();
        std::vector<int> ind{g.resvar};
        std::vector<double> val{1.0};
        for (int j : g.vars) {
            if (int rc = row({g.resvar, j}, {1.0, -1.0}, is_and ? ZTR_LESS_EQUAL : ZTR_GREATER_EQUAL, 0.0)) return rc;
            ind.push_back(j);
            val.push_back(-1.0);
        }
        // and: r >= sum x - (n - 1);  or: r <= sum x.
        if (is_and) return row(ind, val, ZTR_GREATER_EQUAL, 1.0 - n);
        return row(ind, val, ZTR_LESS_EQUAL, 0.0);
    }

    // z = 1 (z the binary, or 1 - binary for binval 0) implies a.x <sense> rhs:
    // a.x <= rhs + M(1 - z) with M = max(a.x) - rhs, and the same for >=.
    int indicator(const GenConstr &g) {
        double amin = 0.0, amax = 0.0;
        for (size_t k = 0; k < g.vars.size(); ++k) {
            int j = g.vars[k];
            double a = g.vals[k];
            if (a == 0.0) continue;
            if (!finite(lb(j)) || !finite(ub(j))) return unbounded(j);
            amin += a > 0 ? a * lb(j) : a * ub(j);
            amax += a > 0 ? a * ub(j) : a * lb(j);
        }
        const int z = g.binvar;
        auto side = [&](char sense, double M) {
            std::vector<int> ind = g.vars;
            std::vector<double> val = g.vals;
            ind.push_back(z);
            // sense '<': a.x <= rhs + M(1-z); '>': a.x >= rhs - M(1-z), M >= 0.
            double sg = sense == ZTR_LESS_EQUAL ? 1.0 : -1.0;
            if (g.binval == 1) {
                val.push_back(sg * M);
                return row(ind, val, sense, g.rhs + sg * M);
            }
            val.push_back(-sg * M);
            return row(ind, val, sense, g.rhs);
        };
        if (g.sense != ZTR_GREATER_EQUAL)
            if (int rc = side(ZTR_LESS_EQUAL, std::max(amax - g.rhs, 0.0))) return rc;
        if (g.sense != ZTR_LESS_EQUAL)
            if (int rc = side(ZTR_GREATER_EQUAL, std::max(g.rhs - amin, 0.0))) return rc;
        return 0;
    }

    int rewrite(const GenConstr &g) {
        switch (g.type) {
            case ZTR_GENCONSTR_MAX: return maxmin(g, true);
            case ZTR_GENCONSTR_MIN: return maxmin(g, false);
            case ZTR_GENCONSTR_ABS: return abs(g);
            case ZTR_GENCONSTR_AND: return andor(g, true);
            case ZTR_GENCONSTR_OR: return andor(g, false);
            case ZTR_GENCONSTR_INDICATOR: return indicator(g);
            default: {
                const char *tn = g.type >= 0 && g.type <= ZTR_GENCONSTR_NL ? kGenConstrTypeNames[g.type] : "?";
                return set_error(m, ZTR_ERROR_NOT_SUPPORTED,
                                 "Unable to linearize general constraint %s: type %s has no exact linear form",
                                 gname.c_str(), tn);
            }
        }
    }
};

}  // namespace
}  // namespace ztr

using namespace ztr;

extern "C" {

ZTR_API int ZTRlinearizemodel(ZTRmodel *model, ZTRmodel **linearP) {
    if (int rc = begin_derive(model, linearP)) return rc;
    if (int rc = refuse_removed_vars(model)) return rc;
    if (model->data.nlcons.size() > 0 || model->data.nlobj.size() > 0)
        return set_error(
            model, ZTR_ERROR_NOT_SUPPORTED,
            "Unable to create linearized model: nonlinear constraints and objectives have no exact linear form");
    ZTRmodel *lin = derive_copy(model);
    if (!lin) return set_error(model, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory");
    // The rewrite reads the general constraints from a copy, since adding
    // to the new model must not disturb what is being read.
    const GenConstrData gens = lin->data.gencons;
    Linearizer L{lin, lin->data, (int) lin->data.vars.size(), std::string()};
    int rc = 0;
    for (size_t k = 0; k < gens.size() && rc == 0; ++k) {
        L.gname = elem_label(gens, k, "GC");
        rc = L.rewrite(gens.gc[k]);
    }
    if (rc == 0 && gens.size() > 0) {
        std::vector<int> all(gens.size());
        for (size_t k = 0; k < all.size(); ++k) all[k] = (int) k;
        rc = ZTRdelgenconstrs(lin, (int) all.size(), all.data());
    }
    if (rc == 0) rc = apply_update(lin);
    if (rc) {
        set_error(model, rc, "%s", ZTRgetmerrormsg(lin));
        return abandon_derived(lin, rc);
    }
    *linearP = lin;
    return 0;
}

}  // extern "C"
