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

// The hold on the minimal penalty: within this share of it (at least 1).
constexpr double kHoldSlack = 1e-6;

struct Violation {
    int var;  // the violation variable
    double penalty;  // its penalty
};

// The penalties of the bounds and constraints that are relaxed; -1 where
// one is not. Every penalty is read before the model changes.
struct Penalties {
    std::vector<double> lb, ub, rhs;
};

int read_penalties(ZTRmodel *m, const double *lbpen, const double *ubpen, const double *rhspen, Penalties &pen) {
    const ModelData &d = m->data;
    const size_t n = d.vars.size(), r = d.constrs.size();
    pen.lb.assign(n, -1.0);
    pen.ub.assign(n, -1.0);
    pen.rhs.assign(r, -1.0);
    // The slack column of a range row belongs to its row: the range is
    // relaxed as the row is, never through the slack's bounds.
    std::vector<char> range_slack(n, 0);
    for (size_t i = 0; i < r; ++i)
        if (i < d.constrs.slack.size() && d.constrs.slack[i] >= 0 && (size_t) d.constrs.slack[i] < n)
            range_slack[(size_t) d.constrs.slack[i]] = 1;
    for (size_t j = 0; j < n; ++j) {
        bool rl, ru;
        double p = 0.0;
        if (int rc = read_penalty(m, lbpen, j, "lower bound", rl, p)) return rc;
        if (rl && !range_slack[j] && d.vars.lb[j] > -DERIVED_INF && d.vars.vtype[j] != ZTR_SEMICONT &&
            d.vars.vtype[j] != ZTR_SEMIINT)
            pen.lb[j] = p;
        if (int rc = read_penalty(m, ubpen, j, "upper bound", ru, p)) return rc;
        if (ru && !range_slack[j] && d.vars.ub[j] < DERIVED_INF) pen.ub[j] = p;
    }
    for (size_t i = 0; i < r; ++i) {
        bool rr;
        double p = 0.0;
        if (int rc = read_penalty(m, rhspen, i, "constraint", rr, p)) return rc;
        if (rr) pen.rhs[i] = p;
    }
    return 0;
}

// A relaxed bound's row: x + v >= lb or x - v <= ub.
struct BoundRow {
    int var, vio;
    char sense;
    double rhs;
};

// A relaxed row's violation column: `below` its lower end (+v in the row)
// or above its upper end (-v).
struct RowViolation {
    int var;
    size_t row;
    bool below;
};

// The columns and rows of a relaxation, added to the model as pending
// changes in this order: violation variables, the rows of relaxed bounds,
// and for the count of violations a binary and an indicator constraint per
// violation. Each step returns 0 or the error of the change that failed.
class Relaxation {
public:
    explicit Relaxation(ZTRmodel *m) : m_(m), next_((int) m->data.vars.size()) {}

    std::vector<Violation> vio;
    std::vector<BoundRow> bound_rows;
    std::vector<RowViolation> row_vio;
    std::vector<int> counters;  // the binary of each violation (the count)

    // A bound is relaxed through a row (x + v >= lb, x - v <= ub) with the
    // bound itself dropped.
    int add_bound_violations(const Penalties &pen) {
        const ModelData &d = m_->data;
        int rc = 0;
        for (size_t j = 0; j < pen.lb.size() && rc == 0; ++j) {
            std::string name = elem_label(d.vars, j, "C");
            if (pen.lb[j] >= 0.0) {
                bound_rows.push_back({(int) j, next_, ZTR_GREATER_EQUAL, d.vars.lb[j]});
                rc = new_var(0, nullptr, nullptr, "FeasLB_" + name, pen.lb[j]);
            }
            if (rc == 0 && pen.ub[j] >= 0.0) {
                bound_rows.push_back({(int) j, next_, ZTR_LESS_EQUAL, d.vars.ub[j]});
                rc = new_var(0, nullptr, nullptr, "FeasUB_" + name, pen.ub[j]);
            }
        }
        return rc;
    }

    // A constraint takes its violation variables as new columns of its own
    // row.
    int add_constraint_violations(const Penalties &pen) {
        const ModelData &d = m_->data;
        int rc = 0;
        for (size_t i = 0; i < pen.rhs.size() && rc == 0; ++i) {
            if (pen.rhs[i] < 0.0) continue;
            std::string name = elem_label(d.constrs, i, "R");
            int row = (int) i;
            double lo, hi;
            row_bounds(d, i, lo, hi);
            // Below the lower end: +v; above the upper end: -v.
            if (lo > -DERIVED_INF) {
                double one = 1.0;
                row_vio.push_back({next_, i, true});
                rc = new_var(1, &row, &one, "FeasNeg_" + name, pen.rhs[i]);
            }
            if (rc == 0 && hi < DERIVED_INF) {
                double minus = -1.0;
                row_vio.push_back({next_, i, false});
                rc = new_var(1, &row, &minus, "FeasPos_" + name, pen.rhs[i]);
            }
        }
        return rc;
    }

    int add_bound_rows() {
        for (const BoundRow &b : bound_rows) {
            int ind[2] = {b.var, b.vio};
            double val[2] = {1.0, b.sense == ZTR_GREATER_EQUAL ? 1.0 : -1.0};
            if (int rc = ZTRaddconstr(m_, 2, ind, val, b.sense, b.rhs, nullptr)) return rc;
        }
        return 0;
    }

    // The count of violations: a binary b per violation v with b = 0 -> v <= 0,
    // an indicator constraint. A big-M row v <= M b would let a binary
    // within the integrality tolerance of zero buy M times that violation
    // for (almost) nothing, and would cap the violations at M.
    int add_counters() {
        for (size_t k = 0; k < vio.size(); ++k) {
            int b = next_;
            if (int rc = ZTRaddvar(m_, 0, nullptr, nullptr, 0.0, 0.0, 1.0, ZTR_BINARY, nullptr)) return rc;
            ++next_;
            counters.push_back(b);
            int v = vio[k].var;
            double one = 1.0;
            if (int rc = ZTRaddgenconstrIndicator(m_, nullptr, b, 0, 1, &v, &one, ZTR_LESS_EQUAL, 0.0)) return rc;
        }
        return 0;
    }

    // A semi-continuous (semi-integer) column x in {0} u [l, u] whose upper
    // bound is relaxed lies in {0} u [l, inf): with l > 0 that is a binary
    // z with x >= l z and z = 0 -> x <= 0 (no finite bound for a big-M
    // row), x itself continuous (integer) in [0, inf); with l <= 0 it is
    // the plain column [l, inf). drop_relaxed_bounds changes the column.
    int add_semicontinuous_switches() {
        const ModelData &d = m_->data;
        for (const BoundRow &b : bound_rows) {
            const size_t j = (size_t) b.var;
            const char t = d.vars.vtype[j];
            if (b.sense != ZTR_LESS_EQUAL || (t != ZTR_SEMICONT && t != ZTR_SEMIINT) || d.vars.lb[j] <= 0.0) continue;
            const int z = next_;
            if (int rc = ZTRaddvar(m_, 0, nullptr, nullptr, 0.0, 0.0, 1.0, ZTR_BINARY, nullptr)) return rc;
            ++next_;
            int ind[2] = {b.var, z};
            double val[2] = {1.0, -d.vars.lb[j]};
            if (int rc = ZTRaddconstr(m_, 2, ind, val, ZTR_GREATER_EQUAL, 0.0, nullptr)) return rc;
            int x = b.var;
            double one = 1.0;
            if (int rc = ZTRaddgenconstrIndicator(m_, nullptr, z, 0, 1, &x, &one, ZTR_LESS_EQUAL, 0.0)) return rc;
        }
        return 0;
    }

private:
    int new_var(int nnz, int *ind, double *val, const std::string &name, double penalty) {
        int rc = ZTRaddvar(m_, nnz, ind, val, 0.0, 0.0, ZTR_INFINITY, ZTR_CONTINUOUS, name.c_str());
        if (rc == 0) vio.push_back({next_++, penalty});
        return rc;
    }

    ZTRmodel *m_;
    int next_;  // the index of the next column added
};

// Adds the relaxation's columns and rows and takes them into the model;
// nothing of the relaxation is kept when it cannot be built whole.
int build_relaxation(ZTRmodel *m, int relaxobjtype, const Penalties &pen, Relaxation &rel) {
    int rc = rel.add_bound_violations(pen);
    if (rc == 0) rc = rel.add_constraint_violations(pen);
    if (rc == 0) rc = rel.add_bound_rows();
    if (rc == 0 && relaxobjtype == 2) rc = rel.add_counters();
    if (rc == 0) rc = rel.add_semicontinuous_switches();
    if (rc == 0) rc = apply_update(m);
    if (rc) m->pending.clear();
    return rc;
}

// Relaxed bounds are dropped; semi-continuous and semi-integer columns
// with a relaxed upper bound become continuous and integer ones (see
// add_semicontinuous_switches). A binary still takes 0 or 1 only: its
// violations are measured from those values, and it keeps [0, 1] (within
// the bounds not relaxed) as a binary.
void drop_relaxed_bounds(ModelData &d, const std::vector<BoundRow> &bound_rows) {
    for (const BoundRow &b : bound_rows) {
        size_t j = (size_t) b.var;
        char &t = d.vars.vtype[j];
        if (b.sense == ZTR_LESS_EQUAL && (t == ZTR_SEMICONT || t == ZTR_SEMIINT)) {
            d.vars.lb[j] = std::min(d.vars.lb[j], 0.0);
            t = t == ZTR_SEMICONT ? ZTR_CONTINUOUS : ZTR_INTEGER;
        }
        if (b.sense == ZTR_GREATER_EQUAL) d.vars.lb[j] = -ZTR_INFINITY;
        else d.vars.ub[j] = ZTR_INFINITY;
        if (t == ZTR_BINARY) {
            d.vars.lb[j] = std::max(d.vars.lb[j], 0.0);
            d.vars.ub[j] = std::min(d.vars.ub[j], 1.0);
        }
    }
}

// The ranges over which the columns of a relaxation need be searched.
struct ColumnRanges {
    std::vector<double> lo, hi;
    size_t ncols;  // the model's columns before the relaxation
};

// Column j's own range: its bounds, with 0 for a semi-continuous
// (semi-integer) column, within [0, 1] for a binary.
void own_range(const ModelData &d, size_t j, double &l, double &u) {
    l = d.vars.lb[j];
    u = d.vars.ub[j];
    if (d.vars.vtype[j] == ZTR_SEMICONT || d.vars.vtype[j] == ZTR_SEMIINT) {
        l = std::min(l, 0.0);
        u = std::max(u, 0.0);
    }
    if (d.vars.vtype[j] == ZTR_BINARY) {
        l = std::max(l, 0.0);
        u = std::min(u, 1.0);
    }
    if (l <= -kInfiniteSide) l = -ZTR_INFINITY;
    if (u >= kInfiniteSide) u = ZTR_INFINITY;
}

// An end no engine takes as finite.
bool open_end(double v) { return !(std::fabs(v) < kInfiniteSide); }

// The least and greatest activity of a row over the ranges: the finite
// part of each, the number of terms without a finite end on either side,
// and the sum of the terms' magnitudes.
struct Activity {
    double lo = 0.0, hi = 0.0, size = 0.0;
    int lo_open = 0, hi_open = 0;
};

// A term a * [l, u] added to (sign 1) or taken from (sign -1) `act`.
void add_term(Activity &act, double a, double l, double u, double sign) {
    const double from = a > 0.0 ? l : u, to = a > 0.0 ? u : l;
    if (open_end(from)) act.lo_open += (int) sign;
    else act.lo += sign * a * from;
    if (open_end(to)) act.hi_open += (int) sign;
    else act.hi += sign * a * to;
    if (sign > 0.0)
        act.size += std::fabs(a) * std::max(open_end(l) ? 0.0 : std::fabs(l), open_end(u) ? 0.0 : std::fabs(u));
}

// The activity of row i over the ranges, of the model's own columns only
// (`own`) or of all columns in it.
Activity activity(const ModelData &d, size_t i, const ColumnRanges &r, bool own) {
    Activity act;
    const VecView row = d.constrs.row.row(i);
    for (size_t k = 0; k < row.size(); ++k) {
        const size_t j = (size_t) row.ind[k];
        if (row.val[k] == 0.0 || j >= r.lo.size() || (own && j >= r.ncols)) continue;
        add_term(act, row.val[k], r.lo[j], r.hi[j], 1.0);
    }
    return act;
}

// An end past the rounding of the sums by far, within any tolerance.
double margin(double v, double size) { return 1e-12 * std::max({1.0, std::fabs(v), size}); }

// The most a violation needs (infinite when unbounded) and its column's
// bound from it.
void set_need(ColumnRanges &r, int var, double need, double size) {
    if (!(std::fabs(need) < kInfiniteSide)) return;
    r.hi[(size_t) var] = std::min(r.hi[(size_t) var], std::max(need, 0.0) + margin(need, size));
}

// A row's violation need not pass what its activity range allows: below
// the lower end at most by lower end - least activity, above the upper
// end at most by greatest activity - upper end; a relaxed bound's at most
// by the bound - the least value of its column, or its greatest value -
// the bound. Any point of the relaxation has one with the same columns and
// violations no larger within these bounds, at no higher penalty (nor
// count), so the relaxation stays exact.
void violation_needs(const ModelData &d, const Relaxation &rel, ColumnRanges &r) {
    for (const RowViolation &v : rel.row_vio) {
        const Activity act = activity(d, v.row, r, true);
        double lo, hi;
        row_bounds(d, v.row, lo, hi);
        if (v.below ? act.lo_open > 0 || lo <= -kInfiniteSide : act.hi_open > 0 || hi >= kInfiniteSide) continue;
        set_need(r, v.var, v.below ? lo - act.lo : act.hi - hi, act.size + std::fabs(v.below ? lo : hi));
    }
    for (const BoundRow &b : rel.bound_rows) {
        const double at = b.sense == ZTR_GREATER_EQUAL ? r.lo[(size_t) b.var] : r.hi[(size_t) b.var];
        if (open_end(at)) continue;
        set_need(r, b.vio, b.sense == ZTR_GREATER_EQUAL ? b.rhs - at : at - b.rhs, std::fabs(at) + std::fabs(b.rhs));
    }
}

// Narrows the model's columns whose own range is open on a side (a
// relaxed bound, or none) to what the model's rows (below `nrows`) imply
// over the others' ranges, the violation columns' included. True when a
// side moved.
bool implied_by_rows(const ModelData &d, size_t nrows, const std::vector<char> &open_lo,
                     const std::vector<char> &open_hi, ColumnRanges &r) {
    bool moved = false;
    auto narrow = [&](size_t j, bool upper, double v, double size) {
        double &end = upper ? r.hi[j] : r.lo[j];
        if (!(std::fabs(v) < kInfiniteSide)) return;
        v += upper ? margin(v, size) : -margin(v, size);
        // A step that moves an end by a share too small to matter is not
        // taken: the rounds end.
        const bool better =
            upper ? v < end - 1e-6 * std::max(1.0, std::fabs(end)) : v > end + 1e-6 * std::max(1.0, std::fabs(end));
        if (open_end(end) || better) {
            end = v;
            moved = true;
        }
    };
    for (size_t i = 0; i < nrows; ++i) {
        double lo, hi;
        row_bounds(d, i, lo, hi);
        const bool has_lo = lo > -kInfiniteSide, has_hi = hi < kInfiniteSide;
        if (!has_lo && !has_hi) continue;
        const Activity act = activity(d, i, r, false);
        const VecView row = d.constrs.row.row(i);
        for (size_t k = 0; k < row.size(); ++k) {
            const size_t j = (size_t) row.ind[k];
            const double a = row.val[k];
            if (a == 0.0 || j >= r.ncols || (!open_lo[j] && !open_hi[j])) continue;
            Activity rest = act;
            add_term(rest, a, r.lo[j], r.hi[j], -1.0);
            const double size = act.size / std::fabs(a);
            // a x <= hi - (least of the rest); a x >= lo - (greatest of the rest).
            if (has_hi && rest.lo_open == 0) {
                const double v = (hi - rest.lo) / a;
                if (a > 0.0 ? open_hi[j] : open_lo[j]) narrow(j, a > 0.0, v, size);
            }
            if (has_lo && rest.hi_open == 0) {
                const double v = (lo - rest.hi) / a;
                if (a > 0.0 ? open_lo[j] : open_hi[j]) narrow(j, a < 0.0, v, size);
            }
        }
    }
    return moved;
}

// The passes over the rows before the ranges are taken as they stand.
constexpr int kRangeRounds = 8;

// Bounds the violation columns of the relaxation by what they can need
// (see violation_needs) over the column ranges: the model's columns'
// bounds, and where a relaxed bound (or none) leaves a side open, what
// the rows imply over the ranges of the rest, violations included (a
// violation bounded narrows what a row allows, which may bound another
// violation: a few rounds). A side that nothing bounds leaves its
// violation unbounded: the relaxation then has points as far along it as
// any, which a bound would cut off. `ncols`, `nrows`: the model's columns
// and rows before the relaxation. The bounds a violation column has are
// only narrowed.
void bound_violations(ModelData &d, const Relaxation &rel, size_t ncols, size_t nrows) {
    ColumnRanges r{std::vector<double>(d.vars.size()), std::vector<double>(d.vars.size()), ncols};
    std::vector<char> open_lo(ncols), open_hi(ncols);
    for (size_t j = 0; j < d.vars.size(); ++j) {
        if (j < ncols) {
            own_range(d, j, r.lo[j], r.hi[j]);
            open_lo[j] = open_end(r.lo[j]);
            open_hi[j] = open_end(r.hi[j]);
        } else {
            r.lo[j] = d.vars.lb[j];
            r.hi[j] = d.vars.ub[j] >= kInfiniteSide ? ZTR_INFINITY : d.vars.ub[j];
        }
    }
    const bool any_open = std::any_of(open_lo.begin(), open_lo.end(), [](char c) { return c != 0; }) ||
                          std::any_of(open_hi.begin(), open_hi.end(), [](char c) { return c != 0; });
    violation_needs(d, rel, r);
    for (int round = 0; any_open && round < kRangeRounds && implied_by_rows(d, nrows, open_lo, open_hi, r); ++round)
        violation_needs(d, rel, r);
    for (const Violation &v : rel.vio)
        if (r.hi[(size_t) v.var] < d.vars.ub[(size_t) v.var]) d.vars.ub[(size_t) v.var] = r.hi[(size_t) v.var];
}

// The penalty objective, in place of the (cleared) objective of the model.
void set_penalty_objective(ModelData &d, int relaxobjtype, const Relaxation &rel) {
    if (relaxobjtype == 0) {
        for (const Violation &v : rel.vio) d.vars.obj[(size_t) v.var] = v.penalty;
    } else if (relaxobjtype == 1) {
        // Quadratic objective terms are q x_i x_j: p v^2 is the term (v, v, p).
        for (const Violation &v : rel.vio) {
            if (v.penalty == 0.0) continue;
            d.qobj.row.push_back(v.var);
            d.qobj.col.push_back(v.var);
            d.qobj.val.push_back(v.penalty);
        }
    } else {
        for (size_t k = 0; k < rel.vio.size(); ++k) d.vars.obj[(size_t) rel.counters[k]] = rel.vio[k].penalty;
    }
}

// Holds the penalty of the relaxation `x` found at its minimum `best`, so
// that the original objective is optimized over the points of minimal
// violation only.
int hold_minimal_penalty(ZTRmodel *m, int relaxobjtype, const Relaxation &rel, const std::vector<double> &x,
                         double best) {
    ModelData &d = m->data;
    const double slack = kHoldSlack * std::max(1.0, std::fabs(best));
    const double feas_tol = dbl_param(m->env, P_FeasibilityTol);
    const bool integral = std::any_of(d.vars.vtype.begin(), d.vars.vtype.end(), [](char t) { return t != 'C'; });
    if (relaxobjtype == 1 && !integral) {
        // Over continuous columns the violations of a strictly convex
        // penalty are unique at the optimum: bound each by its optimal value.
        for (const Violation &v : rel.vio)
            if (v.penalty > 0.0) d.vars.ub[(size_t) v.var] = std::max(x[(size_t) v.var], 0.0) + 1e-9;
        return 0;
    }
    std::vector<int> ind;
    std::vector<double> val;
    int rc;
    if (relaxobjtype == 1) {
        // With integer columns several sets of violations may reach the
        // optimum: the penalty itself is held at its optimal value. A
        // tolerance on that sum of squares would leave each violation free
        // by its square root (1e-3 for 1e-6): where the model allows, the
        // optimality conditions of the sum for fixed integer columns keep
        // the violations at their optimum. Each one is also bounded on its
        // own scale: p v^2 <= best.
        if (squares_conditions_apply(d)) {
            std::vector<double> penalty(d.vars.size(), 0.0);
            for (const Violation &v : rel.vio) penalty[(size_t) v.var] = v.penalty;
            if (int rc = add_squares_conditions(m, penalty)) return rc;
        }
        for (const Violation &v : rel.vio) {
            if (v.penalty == 0.0) continue;
            double &ub = d.vars.ub[(size_t) v.var];
            ub = std::min(ub, std::sqrt(std::max(best + slack, 0.0) / v.penalty) + feas_tol);
            ind.push_back(v.var);
            val.push_back(v.penalty);
        }
        rc = ZTRaddqconstr(m, 0, nullptr, nullptr, (int) ind.size(), ind.data(), ind.data(), val.data(), ZTR_LESS_EQUAL,
                           best + slack, "FeasRelaxMin");
    } else if (best <= 0.0) {
        // Nothing needs relaxing: each violation with a penalty is held at
        // zero. (A row of the penalties at most the hold's slack has been
        // called infeasible by the linear engine's presolve, and left each
        // violation free up to slack / penalty.)
        for (size_t k = 0; k < rel.vio.size(); ++k)
            if (rel.vio[k].penalty > 0.0)
                d.vars.ub[(size_t) (relaxobjtype == 0 ? rel.vio[k].var : rel.counters[k])] = 0.0;
        return 0;
    } else {
        for (size_t k = 0; k < rel.vio.size(); ++k) {
            ind.push_back(relaxobjtype == 0 ? rel.vio[k].var : rel.counters[k]);
            val.push_back(rel.vio[k].penalty);
        }
        rc = ZTRaddconstr(m, (int) ind.size(), ind.data(), val.data(), ZTR_LESS_EQUAL, best + slack, "FeasRelaxMin");
    }
    if (rc == 0) rc = apply_update(m);
    return rc;
}

// The model changed in place: its solution and the engine state of its
// last solve are gone.
void mark_changed(ZTRmodel *m) {
    discard_solution(m);
    // The relaxed model is solved afresh, not from the basis of the original.
    forget_warm_start(m);
    m->names_valid = false;
    m->cols_valid = false;
    m->update_count++;
}

// The smallest count of violations is searched over integer columns
// without a bound (relaxed bounds are dropped), which the engine may split
// without end: with the violations of a row switched off, a row such as
// 2 x - 2 y = 3 has points of its relaxation but no integer ones, at any
// distance. So the count is first found with those columns in a box well
// beyond the data, then in one twice as wide: a count the wider box does
// not lower is the count of the model (the boxes only leave points out).
// Where it does, the model is solved without a box.
constexpr double kCountBoxMin = 5000.0;  // the least half-width of the box
constexpr double kCountBoxData = 4.0;  // the box's half-width over the data's largest value

// The integer columns without a finite bound.
std::vector<size_t> unbounded_integers(const ModelData &d) {
    std::vector<size_t> cols;
    for (size_t j = 0; j < d.vars.size(); ++j)
        if (is_discrete(d.vars.vtype[j]) && (d.vars.lb[j] <= -kInfiniteSide || d.vars.ub[j] >= kInfiniteSide))
            cols.push_back(j);
    return cols;
}

// The half-width of the first box: beyond every finite bound and side.
double count_box(const ModelData &d) {
    double big = 0.0;
    auto beyond = [&big](double v) {
        if (std::fabs(v) < kInfiniteSide) big = std::max(big, std::fabs(v));
    };
    for (size_t j = 0; j < d.vars.size(); ++j) {
        beyond(d.vars.lb[j]);
        beyond(d.vars.ub[j]);
    }
    for (size_t i = 0; i < d.constrs.size(); ++i) {
        double lo, hi;
        row_bounds(d, i, lo, hi);
        beyond(lo);
        beyond(hi);
    }
    return std::max(kCountBoxMin, kCountBoxData * big);
}

// Solves the model with the columns `cols` held in [-box, box] where they
// have no bound (none when box is 0); their bounds are restored after.
// The violations keep their bounds: bounded by the box, the count went to
// the linear engine over big-M rows of the box's size, which took up to
// 45 s where the nonlinear engine's search over the indicator constraints
// took 0.1 s. 0 or the error of the solve.
int solve_in_box(ZTRmodel *m, const std::vector<size_t> &cols, double box) {
    ModelData &d = m->data;
    std::vector<double> lb, ub;
    for (size_t j : cols) {
        lb.push_back(d.vars.lb[j]);
        ub.push_back(d.vars.ub[j]);
        if (box > 0.0 && d.vars.lb[j] <= -kInfiniteSide) d.vars.lb[j] = -box;
        if (box > 0.0 && d.vars.ub[j] >= kInfiniteSide) d.vars.ub[j] = box;
    }
    if (box > 0.0) mark_changed(m);
    const int rc = ZTRoptimize(m);
    for (size_t k = 0; k < cols.size(); ++k) {
        d.vars.lb[cols[k]] = lb[k];
        d.vars.ub[cols[k]] = ub[k];
    }
    // The point found stays (it is one of the model); the engine state of
    // the boxed model does not.
    if (box > 0.0) forget_warm_start(m);
    return rc;
}

// Whether the last solve found an optimum, and below `than` by more than
// the tolerance of the hold on the count (any optimum when `than` is
// infinite).
bool optimal_below(ZTRmodel *m, double than) {
    const EngineResult &res = solve_state(m).res;
    return res.status == ZTR_STATUS_OPTIMAL && res.has_solution &&
           res.objval < than - kHoldSlack * std::max(1.0, std::fabs(than));
}

// Solves for the smallest count (see kCountBoxMin), its result in the
// model's solve state; 0 or the error of a solve.
int solve_count(ZTRmodel *m) {
    const std::vector<size_t> cols = unbounded_integers(m->data);
    if (cols.empty()) return ZTRoptimize(m);
    const double box = count_box(m->data);
    // A box that ends at a limit reports it; one without an optimum (rows
    // that need a point beyond it) leaves the model to be solved as it is.
    if (int rc = solve_in_box(m, cols, box)) return rc;
    if (ends_at_limit(solve_state(m).res.status)) return 0;
    if (optimal_below(m, ZTR_INFINITY)) {
        const double narrow = solve_state(m).res.objval;
        if (int rc = solve_in_box(m, cols, 2.0 * box)) return rc;
        if (ends_at_limit(solve_state(m).res.status) || !optimal_below(m, narrow)) return 0;
    }
    mark_changed(m);
    return ZTRoptimize(m);
}

// A search over integer columns stops within its gap, with the
// continuous columns of its point near their optimum only: the sum of
// squares is solved again with the integer columns held at the point's
// (as continuous columns, a convex problem the engine solves to its
// tolerances), its optimum and point into `best` and `x` where found.
// 0 or the error of the solve.
int squares_at_integers(ZTRmodel *m, std::vector<double> &x, double &best) {
    ModelData &d = m->data;
    std::vector<size_t> cols;
    for (size_t j = 0; j < d.vars.size(); ++j)
        if (is_discrete(d.vars.vtype[j])) cols.push_back(j);
    if (cols.empty()) return 0;
    // The binary of an indicator constraint stays one (held at its value).
    std::vector<char> indicator(d.vars.size(), 0);
    for (const GenConstr &g : d.gencons.gc)
        if (g.type == ZTR_GENCONSTR_INDICATOR && g.binvar >= 0 && (size_t) g.binvar < indicator.size())
            indicator[(size_t) g.binvar] = 1;
    std::vector<double> lb, ub;
    std::vector<char> vtype;
    for (size_t j : cols) {
        lb.push_back(d.vars.lb[j]);
        ub.push_back(d.vars.ub[j]);
        vtype.push_back(d.vars.vtype[j]);
        d.vars.lb[j] = d.vars.ub[j] = std::round(x[j]);
        if (!indicator[j]) d.vars.vtype[j] = ZTR_CONTINUOUS;
    }
    mark_changed(m);
    const int rc = ZTRoptimize(m);
    for (size_t k = 0; k < cols.size(); ++k) {
        d.vars.lb[cols[k]] = lb[k];
        d.vars.ub[cols[k]] = ub[k];
        d.vars.vtype[cols[k]] = vtype[k];
    }
    // The point found stays (it is one of the model); the engine state of
    // the model with fixed columns does not.
    forget_warm_start(m);
    if (rc) return rc;
    const EngineResult &res = solve_state(m).res;
    if (res.status == ZTR_STATUS_OPTIMAL && res.has_solution) {
        best = res.objval;
        x = res.x;
    }
    return 0;
}

// Solves for the minimal relaxation (its penalty into `best`) and holds the
// penalty there.
int solve_minimal(ZTRmodel *m, int relaxobjtype, const Relaxation &rel, double &best) {
    if (int rc = relaxobjtype == 2 ? solve_count(m) : ZTRoptimize(m)) return rc;
    const EngineResult &res = solve_state(m).res;
    if (res.status != ZTR_STATUS_OPTIMAL || !res.has_solution)
        return set_error(m, ZTR_ERROR_DATA_NOT_AVAILABLE,
                         "Unable to find the minimal relaxation: the relaxed model was not solved to "
                         "optimality (status %d)",
                         res.status);
    best = res.objval;
    std::vector<double> x = res.x;
    // Violations all within the feasibility tolerance (the engine's
    // rounding: 1.8e-15 seen) break nothing: the model needs no relaxing.
    const double feas_tol = dbl_param(m->env, P_FeasibilityTol);
    if (relaxobjtype != 1 && best > 0.0 && std::all_of(rel.vio.begin(), rel.vio.end(), [&](const Violation &v) {
            return (size_t) v.var < x.size() && x[(size_t) v.var] <= feas_tol;
        }))
        best = 0.0;
    if (relaxobjtype == 1)
        if (int rc = squares_at_integers(m, x, best)) return rc;
    return hold_minimal_penalty(m, relaxobjtype, rel, x, best);
}

// Relaxes the model in place and, with `minrelax`, finds the minimal
// relaxation (its penalty into `best`) and puts the original objective
// back over its points. 0 or the error that stopped it midway.
int relax_in_place(ZTRmodel *m, int relaxobjtype, bool minrelax, const Penalties &pen, double &best) {
    ModelData &d = m->data;
    const size_t ncols = d.vars.size(), nrows = d.constrs.size();
    Relaxation rel(m);
    if (int rc = build_relaxation(m, relaxobjtype, pen, rel)) return rc;
    drop_relaxed_bounds(d, rel.bound_rows);
    bound_violations(d, rel, ncols, nrows);
    SavedObjective saved = take_objective(d);
    set_penalty_objective(d, relaxobjtype, rel);
    mark_changed(m);
    if (!minrelax) return 0;

    // The minimal relaxation, then the original objective over its points.
    if (int rc = solve_minimal(m, relaxobjtype, rel, best)) return rc;
    restore_objective(d, saved);
    discard_solution(m);
    m->update_count++;
    return 0;
}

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
    Penalties pen;
    if (int rc = read_penalties(model, lbpen, ubpen, rhspen, pen)) return rc;
    // A refused relaxation leaves the model as it was (its solution aside).
    const ModelData before = model->data;
    double best = 0.0;
    const int rc = relax_in_place(model, relaxobjtype, minrelax != 0, pen, best);
    if (rc) {
        model->pending.clear();
        model->data = before;
        mark_changed(model);
        return rc;
    }
    if (feasobjP) *feasobjP = best;
    return 0;
}

}  // extern "C"
