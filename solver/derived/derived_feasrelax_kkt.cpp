// The optimality conditions of a sum of squares of violations for fixed
// integer columns, written into a feasibility relaxation: with them, the
// second phase of a minimal relaxation keeps the violations of each
// assignment of the integer columns at their optimum exactly (as linear
// rows), where a hold on the sum within a tolerance leaves each violation
// free by about the square root of that tolerance.
//
// For fixed integer columns the penalty sum p_k v_k^2 is minimised over the
// continuous columns subject to the linear rows and the bounds: a convex
// problem whose points of minimum are those with multipliers such that
//   grad_j = sum_i a_ij (ylo_i - yhi_i) + mulo_j - muhi_j
// for every continuous column j that is not fixed, with each multiplier
// >= 0 and zero unless its row end or bound is met (a binary per pair: at 0
// the multiplier is 0, at 1 the end is met). The multiplier of a row whose
// ends are equal is free.
#include <cmath>

#include "derived/derived.hpp"

namespace ztr {
namespace {

// The conditions as pending additions to the model: multiplier columns,
// their binaries and indicator constraints, then one stationarity row per
// continuous column.
class Conditions {
public:
    Conditions(ZTRmodel *m, const std::vector<double> &penalty)
        : m_(m), penalty_(penalty), next_((int) m->data.vars.size()), terms_(m->data.vars.size()) {}

    // A multiplier per finite end of each row over a continuous column.
    int add_rows() {
        const ModelData &d = m_->data;
        std::vector<double> lo, hi;
        row_bounds(d.constrs, lo, hi);
        for (size_t i = 0; i < d.constrs.size(); ++i) {
            const VecView row = d.constrs.row.row(i);
            if (!touches_continuous(row)) continue;
            const std::vector<int> ind(row.ind, row.ind + row.n);
            const std::vector<double> val(row.val, row.val + row.n);
            int rc = 0;
            if (lo[i] > -kInfiniteSide && lo[i] == hi[i]) {
                rc = multiplier(ind, val, 1.0, ZTR_EQUAL, lo[i]);
            } else {
                if (lo[i] > -kInfiniteSide) rc = multiplier(ind, val, 1.0, ZTR_LESS_EQUAL, lo[i]);
                if (rc == 0 && hi[i] < kInfiniteSide) rc = multiplier(ind, val, -1.0, ZTR_GREATER_EQUAL, hi[i]);
            }
            if (rc) return rc;
        }
        return 0;
    }

    // A multiplier per finite bound of each continuous column that is not
    // fixed.
    int add_bounds() {
        const VarData &v = m_->data.vars;
        for (size_t j = 0; j < v.size(); ++j) {
            if (!moves(j)) continue;
            const std::vector<int> ind{(int) j};
            const std::vector<double> one{1.0};
            int rc = 0;
            if (v.lb[j] > -kInfiniteSide) rc = multiplier(ind, one, 1.0, ZTR_LESS_EQUAL, v.lb[j]);
            if (rc == 0 && v.ub[j] < kInfiniteSide) rc = multiplier(ind, one, -1.0, ZTR_GREATER_EQUAL, v.ub[j]);
            if (rc) return rc;
        }
        return 0;
    }

    // grad_j - (the multipliers' terms) = 0 for each continuous column j
    // that is not fixed; the penalty's gradient is 2 p_j x_j.
    int add_stationarity() {
        for (size_t j = 0; j < terms_.size(); ++j) {
            if (!moves(j)) continue;
            SparseVec &t = terms_[j];
            for (double &a : t.val) a = -a;
            if (j < penalty_.size() && penalty_[j] > 0.0) {
                t.ind.push_back((int) j);
                t.val.push_back(2.0 * penalty_[j]);
            }
            if (t.ind.empty()) continue;
            if (int rc = ZTRaddconstr(m_, (int) t.size(), t.ind.data(), t.val.data(), ZTR_EQUAL, 0.0, nullptr))
                return rc;
        }
        return 0;
    }

private:
    bool continuous(size_t j) const { return m_->data.vars.vtype[j] == ZTR_CONTINUOUS; }

    bool moves(size_t j) const {
        return j < (size_t) m_->data.vars.size() && continuous(j) && m_->data.vars.lb[j] < m_->data.vars.ub[j];
    }

    bool touches_continuous(const VecView &row) const {
        for (size_t k = 0; k < row.n; ++k)
            if (moves((size_t) row.ind[k])) return true;
        return false;
    }

    // The multiplier of the end `sense rhs` of the expression (ind, val):
    // a column entering the stationarity rows as sign * val; for an
    // equality a free column, else one >= 0 with a binary that makes it
    // 0 or the end met (val.x `sense` rhs).
    int multiplier(const std::vector<int> &ind, const std::vector<double> &val, double sign, char sense, double rhs) {
        const bool free = sense == ZTR_EQUAL;
        const int y = next_;
        if (int rc = ZTRaddvar(m_, 0, nullptr, nullptr, 0.0, free ? -ZTR_INFINITY : 0.0, ZTR_INFINITY, ZTR_CONTINUOUS,
                               nullptr))
            return rc;
        ++next_;
        for (size_t k = 0; k < ind.size(); ++k) {
            if (!moves((size_t) ind[k])) continue;
            terms_[(size_t) ind[k]].ind.push_back(y);
            terms_[(size_t) ind[k]].val.push_back(sign * val[k]);
        }
        if (free) return 0;
        const int b = next_;
        if (int rc = ZTRaddvar(m_, 0, nullptr, nullptr, 0.0, 0.0, 1.0, ZTR_BINARY, nullptr)) return rc;
        ++next_;
        double one = 1.0;
        if (int rc = ZTRaddgenconstrIndicator(m_, nullptr, b, 0, 1, &y, &one, ZTR_LESS_EQUAL, 0.0)) return rc;
        return ZTRaddgenconstrIndicator(m_, nullptr, b, 1, (int) ind.size(), ind.data(), val.data(), sense, rhs);
    }

    ZTRmodel *m_;
    const std::vector<double> &penalty_;
    int next_;  // the index of the next column added
    std::vector<SparseVec> terms_;  // by column: the multipliers' terms of its stationarity row
};

}  // namespace

bool squares_conditions_apply(const ModelData &d) {
    for (char t : d.vars.vtype)
        if (t == ZTR_SEMICONT || t == ZTR_SEMIINT) return false;
    return d.qconstrs.size() == 0 && d.sos.size() == 0 && d.gencons.size() == 0 && d.nlcons.size() == 0;
}

int add_squares_conditions(ZTRmodel *m, const std::vector<double> &penalty) {
    Conditions c(m, penalty);
    int rc = c.add_rows();
    if (rc == 0) rc = c.add_bounds();
    if (rc == 0) rc = c.add_stationarity();
    if (rc == 0) rc = apply_update(m);
    if (rc) m->pending.clear();
    return rc;
}

}  // namespace ztr
