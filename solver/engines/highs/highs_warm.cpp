// Re-solving a changed LP from the engine's last basis: the difference
// between the model a kept engine object holds and the next model, handed
// to the engine through its modification calls (the engine keeps its basis
// across them, so the next run starts where the last one ended).
#include <algorithm>
#include <vector>

#include "Highs.h"
#include "engines/highs/engine_highs.hpp"

namespace ztr {
namespace {

// Changed coefficients are applied one by one: a new value in place costs
// a walk down its column and a reset of the engine's solution record, an
// entry that appears or disappears a shift of the whole matrix. Beyond
// these many (changes in all, or a thousandth of the nonzeros when larger;
// entries appearing or disappearing) a fresh pass is cheaper.
constexpr size_t kMaxCoefChanges = 256;
constexpr size_t kMaxCoefMoves = 64;

bool is_integer_type(const HighsLp &lp, HighsInt j) {
    return !lp.integrality_.empty() && lp.integrality_[j] != HighsVarType::kContinuous;
}

HighsVarType type_of(const HighsLp &lp, HighsInt j) {
    return lp.integrality_.empty() ? HighsVarType::kContinuous : lp.integrality_[j];
}

// Indices `k` in [0, n) where `a[k] != b[k]` (the first n entries of each).
template <class T>
void changed(const std::vector<T> &a, const std::vector<T> &b, HighsInt n, std::vector<HighsInt> &out) {
    out.clear();
    for (HighsInt k = 0; k < n; k++)
        if (a[k] != b[k]) out.push_back(k);
}

struct Coef {
    HighsInt row, col;
    double val;
};

// Entries of added columns (column-wise) or added rows (row-wise).
struct Entries {
    std::vector<HighsInt> start, index;
    std::vector<double> value;
};

bool ok(HighsStatus s) { return s != HighsStatus::kError; }

// Whether the kept object holds a basis of its whole model and no
// quadratic part: the start a re-solve goes on from.
bool has_linear_basis(const Highs &hs) {
    const HighsLp &old = hs.getLp();
    const HighsBasis &basis = hs.getBasis();
    return basis.valid && (HighsInt) basis.col_status.size() == old.num_col_ &&
           (HighsInt) basis.row_status.size() == old.num_row_ && hs.getModel().hessian_.dim_ == 0;
}

// Whether a problem of `nc` columns and `nr` rows may follow the kept
// model `old` by modification calls: nothing removed, and the same sense
// (a basis that is optimal for one sense is about the worst start for the
// other: a fresh pass, with presolve, does better).
bool may_follow(const HighsLp &old, HighsInt nc, HighsInt nr, ObjSense sense) {
    return old.num_col_ > 0 && old.num_row_ > 0 && nc >= old.num_col_ && nr >= old.num_row_ && sense == old.sense_;
}

// Beyond this many changed coefficients a fresh pass is cheaper.
size_t coef_limit(const HighsSparseMatrix &A) { return std::max(kMaxCoefChanges, (size_t) A.numNz() / 1000); }

bool apply_coefs(Highs &hs, const std::vector<Coef> &coefs) {
    for (const Coef &c : coefs)
        if (!ok(hs.changeCoeff(c.row, c.col, c.val))) return false;
    return true;
}

// ---- The whole next model against the kept one -----------------------------

bool can_change_into(const Highs &hs, const HighsModel &next) {
    const HighsLp &old = hs.getLp(), &lp = next.lp_;
    if (!has_linear_basis(hs) || next.hessian_.dim_ > 0) return false;
    if (!may_follow(old, lp.num_col_, lp.num_row_, lp.sense_)) return false;
    const HighsSparseMatrix &A = old.a_matrix_, &B = lp.a_matrix_;
    if (!A.isColwise() || !B.isColwise()) return false;
    return (HighsInt) B.start_.size() >= lp.num_col_ + 1 && (HighsInt) A.start_.size() >= old.num_col_ + 1;
}

// Coefficients of the old block (the first `oc` columns and `orow` rows)
// that differ between `A` and `B`, column by column: first the entries of
// `B` (in its order), then those gone (in the order of `A`). Entries of
// `B` in added rows are counted by row in `new_row_count`. False when
// there are too many for a re-solve.
bool old_block_changes(const HighsSparseMatrix &A, const HighsSparseMatrix &B, HighsInt oc, HighsInt orow,
                       std::vector<Coef> &coefs, std::vector<HighsInt> &new_row_count) {
    const size_t limit = coef_limit(A);
    size_t moves = 0;
    std::vector<double> work(orow, 0.0);
    std::vector<char> seen(orow, 0);
    for (HighsInt j = 0; j < oc; j++) {
        for (HighsInt t = A.start_[j]; t < A.start_[j + 1]; t++) {
            work[A.index_[t]] = A.value_[t];
            seen[A.index_[t]] = 0;
        }
        for (HighsInt t = B.start_[j]; t < B.start_[j + 1]; t++) {
            const HighsInt i = B.index_[t];
            if (i >= orow) {
                new_row_count[i - orow]++;
                continue;
            }
            if (work[i] != B.value_[t]) {
                coefs.push_back({i, j, B.value_[t]});
                if (work[i] == 0.0) moves++;
            }
            seen[i] = 1;
        }
        for (HighsInt t = A.start_[j]; t < A.start_[j + 1]; t++) {
            const HighsInt i = A.index_[t];
            if (!seen[i] && work[i] != 0.0) {
                coefs.push_back({i, j, 0.0});
                moves++;
            }
            work[i] = 0.0;
            seen[i] = 0;
        }
        if (coefs.size() > limit || moves > kMaxCoefMoves) return false;
    }
    return true;
}

// Entries of the added columns of `B` (from `oc` to `nc`) in the old rows,
// column-wise; their entries in added rows are counted in `new_row_count`.
Entries added_columns(const HighsSparseMatrix &B, HighsInt oc, HighsInt nc, HighsInt orow,
                      std::vector<HighsInt> &new_row_count) {
    Entries e;
    e.start.assign(1, 0);
    for (HighsInt j = oc; j < nc; j++) {
        for (HighsInt t = B.start_[j]; t < B.start_[j + 1]; t++) {
            const HighsInt i = B.index_[t];
            if (i >= orow) {
                new_row_count[i - orow]++;
                continue;
            }
            e.index.push_back(i);
            e.value.push_back(B.value_[t]);
        }
        e.start.push_back((HighsInt) e.index.size());
    }
    return e;
}

// Entries of the added rows of `B` (from `orow` to `nr`, `new_row_count`
// entries each) over all `nc` columns, row-wise.
Entries added_rows(const HighsSparseMatrix &B, HighsInt nc, HighsInt orow, HighsInt nr,
                   const std::vector<HighsInt> &new_row_count) {
    Entries e;
    e.start.assign(nr - orow + 1, 0);
    for (HighsInt k = 0; k < nr - orow; k++) e.start[k + 1] = e.start[k] + new_row_count[k];
    std::vector<HighsInt> fill(e.start.begin(), e.start.end() - 1);
    e.index.resize(e.start.back());
    e.value.resize(e.start.back());
    if (nr > orow)
        for (HighsInt j = 0; j < nc; j++)
            for (HighsInt t = B.start_[j]; t < B.start_[j + 1]; t++) {
                const HighsInt i = B.index_[t];
                if (i < orow) continue;
                const HighsInt at = fill[i - orow]++;
                e.index[at] = j;
                e.value[at] = B.value_[t];
            }
    return e;
}

// Costs, bounds and types of the old columns, and bounds of the old rows,
// that differ between the kept model `old` and `lp`.
bool change_old_costs(Highs &hs, const HighsLp &old, const HighsLp &lp) {
    std::vector<HighsInt> set;
    changed(lp.col_cost_, old.col_cost_, old.num_col_, set);
    if (set.empty()) return true;
    std::vector<double> cost;
    for (HighsInt j : set) cost.push_back(lp.col_cost_[j]);
    return ok(hs.changeColsCost((HighsInt) set.size(), set.data(), cost.data()));
}

bool change_old_bounds(Highs &hs, const HighsLp &old, const HighsLp &lp) {
    std::vector<HighsInt> set;
    for (HighsInt j = 0; j < old.num_col_; j++)
        if (lp.col_lower_[j] != old.col_lower_[j] || lp.col_upper_[j] != old.col_upper_[j]) set.push_back(j);
    if (set.empty()) return true;
    std::vector<double> lo, hi;
    for (HighsInt j : set) {
        lo.push_back(lp.col_lower_[j]);
        hi.push_back(lp.col_upper_[j]);
    }
    return ok(hs.changeColsBounds((HighsInt) set.size(), set.data(), lo.data(), hi.data()));
}

bool change_old_types(Highs &hs, const HighsLp &old, const HighsLp &lp) {
    std::vector<HighsInt> set;
    for (HighsInt j = 0; j < old.num_col_; j++)
        if (type_of(lp, j) != type_of(old, j)) set.push_back(j);
    if (set.empty()) return true;
    std::vector<HighsVarType> types;
    for (HighsInt j : set) types.push_back(type_of(lp, j));
    return ok(hs.changeColsIntegrality((HighsInt) set.size(), set.data(), types.data()));
}

bool change_old_row_bounds(Highs &hs, const HighsLp &old, const HighsLp &lp) {
    std::vector<HighsInt> set;
    for (HighsInt i = 0; i < old.num_row_; i++)
        if (lp.row_lower_[i] != old.row_lower_[i] || lp.row_upper_[i] != old.row_upper_[i]) set.push_back(i);
    if (set.empty()) return true;
    std::vector<double> lo, hi;
    for (HighsInt i : set) {
        lo.push_back(lp.row_lower_[i]);
        hi.push_back(lp.row_upper_[i]);
    }
    return ok(hs.changeRowsBounds((HighsInt) set.size(), set.data(), lo.data(), hi.data()));
}

// Adds the columns of `lp` from `oc` on (their entries in the old rows in
// `cols`), then marks the integer ones.
bool add_columns(Highs &hs, const HighsLp &lp, HighsInt oc, const Entries &cols) {
    const HighsInt nc = lp.num_col_;
    if (!ok(hs.addCols(nc - oc, lp.col_cost_.data() + oc, lp.col_lower_.data() + oc, lp.col_upper_.data() + oc,
                       (HighsInt) cols.index.size(), cols.start.data(), cols.index.data(), cols.value.data())))
        return false;
    std::vector<HighsInt> set;
    std::vector<HighsVarType> types;
    for (HighsInt j = oc; j < nc; j++)
        if (is_integer_type(lp, j)) {
            set.push_back(j);
            types.push_back(lp.integrality_[j]);
        }
    return set.empty() || ok(hs.changeColsIntegrality((HighsInt) set.size(), set.data(), types.data()));
}

// Adds the rows of `lp` from `orow` on, their entries in `rows`.
bool add_rows(Highs &hs, const HighsLp &lp, HighsInt orow, const Entries &rows) {
    return ok(hs.addRows(lp.num_row_ - orow, lp.row_lower_.data() + orow, lp.row_upper_.data() + orow,
                         (HighsInt) rows.index.size(), rows.start.data(), rows.index.data(), rows.value.data()));
}

// ---- A delta against the kept model ------------------------------------------

// Whether the delta `d` to the problem `p` may be applied to the kept
// object, and is whole: the values of its candidate columns and rows, then
// of the added ones, and its entries.
bool delta_fits(const Highs &hs, const EngineProblem &p, const std::vector<double> &cost, const EngineDelta &d) {
    const HighsLp &old = hs.getLp();
    const HighsInt oc = old.num_col_, orow = old.num_row_;
    const HighsInt nc = p.ncols, nr = p.nrows;
    if (!has_linear_basis(hs) || !p.qval.empty()) return false;
    if (!may_follow(old, nc, nr, p.sense < 0 ? ObjSense::kMaximize : ObjSense::kMinimize)) return false;
    if (!old.a_matrix_.isColwise() || (d.all_costs && (HighsInt) cost.size() < nc)) return false;
    if (d.coef_row.size() != d.coef_col.size() || d.coef_val.size() != d.coef_col.size() ||
        (HighsInt) d.add_col_start.size() != nc - oc + 1 || (HighsInt) d.add_row_start.size() != nr - orow + 1)
        return false;
    const size_t ncol_values = d.cols.size() + (size_t) (nc - oc), nrow_values = d.rows.size() + (size_t) (nr - orow);
    return d.col_lb.size() == ncol_values && d.col_ub.size() == ncol_values && d.col_cost.size() == ncol_values &&
           d.col_type.size() == ncol_values && d.row_lo.size() == nrow_values && d.row_hi.size() == nrow_values;
}

// Changed coefficients of the old columns (`oc` of them, matrix `A`) among
// the delta's candidates, in the order of the full comparison: column by
// column, first the entries now present (rows ascending), then those gone
// (in the engine's order). False when there are too many for a re-solve
// or a candidate lies outside the old columns.
bool delta_coef_changes(const HighsSparseMatrix &A, const EngineDelta &d, HighsInt oc, std::vector<Coef> &coefs) {
    const size_t limit = coef_limit(A);
    size_t moves = 0;
    std::vector<double> before;
    const size_t nd = d.coef_col.size();
    for (size_t s = 0; s < nd;) {
        const HighsInt j = d.coef_col[s];
        size_t e = s;
        while (e < nd && d.coef_col[e] == j) e++;
        if (j < 0 || j >= oc) return false;
        auto cand = [&](HighsInt i) -> size_t {
            auto it = std::lower_bound(d.coef_row.begin() + (long) s, d.coef_row.begin() + (long) e, i);
            return it != d.coef_row.begin() + (long) e && *it == i ? (size_t) (it - d.coef_row.begin()) : nd;
        };
        before.assign(e - s, 0.0);
        for (HighsInt t = A.start_[j]; t < A.start_[j + 1]; t++) {
            const size_t k = cand(A.index_[t]);
            if (k < nd) before[k - s] = A.value_[t];
        }
        for (size_t k = s; k < e; k++)
            if (d.coef_val[k] != 0.0 && d.coef_val[k] != before[k - s]) {
                coefs.push_back({d.coef_row[k], j, d.coef_val[k]});
                if (before[k - s] == 0.0) moves++;
            }
        for (HighsInt t = A.start_[j]; t < A.start_[j + 1]; t++) {
            const size_t k = cand(A.index_[t]);
            if (k < nd && d.coef_val[k] == 0.0 && before[k - s] != 0.0) {
                coefs.push_back({d.coef_row[k], j, 0.0});
                moves++;
            }
        }
        if (coefs.size() > limit || moves > kMaxCoefMoves) return false;
        s = e;
    }
    return true;
}

// Costs of the old columns that differ from the kept model `old`: all of
// them (`cost`) when the delta says every cost may differ, else the
// delta's candidates.
bool delta_costs(Highs &hs, const HighsLp &old, const std::vector<double> &cost, const EngineDelta &d) {
    const HighsInt oc = old.num_col_;
    std::vector<HighsInt> set;
    std::vector<double> val;
    if (d.all_costs) {
        for (HighsInt j = 0; j < oc; j++)
            if (cost[j] != old.col_cost_[j]) {
                set.push_back(j);
                val.push_back(cost[j]);
            }
    } else {
        for (size_t k = 0; k < d.cols.size(); k++) {
            const int j = d.cols[k];
            if (j >= 0 && j < oc && d.col_cost[k] != old.col_cost_[j]) {
                set.push_back(j);
                val.push_back(d.col_cost[k]);
            }
        }
    }
    return set.empty() || ok(hs.changeColsCost((HighsInt) set.size(), set.data(), val.data()));
}

// Bounds, then types, of the delta's candidate columns that differ from
// the kept model `old`.
bool delta_columns(Highs &hs, const HighsLp &old, const EngineDelta &d) {
    const HighsInt oc = old.num_col_;
    std::vector<HighsInt> bset, tset;
    std::vector<double> blo, bhi;
    std::vector<HighsVarType> types;
    for (size_t k = 0; k < d.cols.size(); k++) {
        const int j = d.cols[k];
        if (j < 0 || j >= oc) continue;
        double l, u;
        HighsVarType t;
        highs_column(d.col_lb[k], d.col_ub[k], d.col_type[k], false, l, u, t);
        if (l != old.col_lower_[j] || u != old.col_upper_[j]) {
            bset.push_back(j);
            blo.push_back(l);
            bhi.push_back(u);
        }
        if (t != type_of(old, j)) {
            tset.push_back(j);
            types.push_back(t);
        }
    }
    if (!bset.empty() && !ok(hs.changeColsBounds((HighsInt) bset.size(), bset.data(), blo.data(), bhi.data())))
        return false;
    return tset.empty() || ok(hs.changeColsIntegrality((HighsInt) tset.size(), tset.data(), types.data()));
}

// Bounds of the delta's candidate rows that differ from the kept model `old`.
bool delta_rows(Highs &hs, const HighsLp &old, const EngineDelta &d) {
    const HighsInt orow = old.num_row_;
    std::vector<HighsInt> set;
    std::vector<double> lo, hi;
    for (size_t k = 0; k < d.rows.size(); k++) {
        const int i = d.rows[k];
        if (i < 0 || i >= orow) continue;
        double l, u;
        highs_row(d.row_lo[k], d.row_hi[k], l, u);
        if (l != old.row_lower_[i] || u != old.row_upper_[i]) {
            set.push_back(i);
            lo.push_back(l);
            hi.push_back(u);
        }
    }
    return set.empty() || ok(hs.changeRowsBounds((HighsInt) set.size(), set.data(), lo.data(), hi.data()));
}

// Adds the delta's columns `oc` to `nc`, then marks the integer ones.
bool delta_add_columns(Highs &hs, const EngineDelta &d, HighsInt oc, HighsInt nc) {
    const HighsInt k = nc - oc;
    std::vector<double> lo(k, 0.0), hi(k, 0.0);
    std::vector<HighsInt> set;
    std::vector<HighsVarType> types;
    const size_t at = d.cols.size();
    for (HighsInt j = oc; j < nc; j++) {
        HighsVarType t;
        const size_t v = at + (size_t) (j - oc);
        highs_column(d.col_lb[v], d.col_ub[v], d.col_type[v], false, lo[j - oc], hi[j - oc], t);
        if (t != HighsVarType::kContinuous) {
            set.push_back(j);
            types.push_back(t);
        }
    }
    if (!ok(hs.addCols(k, d.col_cost.data() + at, lo.data(), hi.data(), (HighsInt) d.add_col_index.size(),
                       d.add_col_start.data(), d.add_col_index.data(), d.add_col_value.data())))
        return false;
    return set.empty() || ok(hs.changeColsIntegrality((HighsInt) set.size(), set.data(), types.data()));
}

// Adds the delta's rows `orow` to `nr`.
bool delta_add_rows(Highs &hs, const EngineDelta &d, HighsInt orow, HighsInt nr) {
    const HighsInt k = nr - orow;
    std::vector<double> lo(k, 0.0), hi(k, 0.0);
    for (HighsInt i = orow; i < nr; i++) {
        const size_t v = d.rows.size() + (size_t) (i - orow);
        highs_row(d.row_lo[v], d.row_hi[v], lo[i - orow], hi[i - orow]);
    }
    return ok(hs.addRows(k, lo.data(), hi.data(), (HighsInt) d.add_row_index.size(), d.add_row_start.data(),
                         d.add_row_index.data(), d.add_row_value.data()));
}

}  // namespace

bool highs_apply_changes(Highs &hs, const HighsModel &next) {
    if (!can_change_into(hs, next)) return false;
    const HighsLp &old = hs.getLp(), &lp = next.lp_;
    const HighsInt oc = old.num_col_, orow = old.num_row_;
    const HighsInt nc = lp.num_col_, nr = lp.num_row_;
    // Coefficients of the old block that changed, entries of the added
    // columns in the old rows, and entries of the added rows.
    std::vector<Coef> coefs;
    std::vector<HighsInt> new_row_count(nr - orow, 0);
    if (!old_block_changes(old.a_matrix_, lp.a_matrix_, oc, orow, coefs, new_row_count)) return false;
    const Entries cols = added_columns(lp.a_matrix_, oc, nc, orow, new_row_count);
    const Entries rows = added_rows(lp.a_matrix_, nc, orow, nr, new_row_count);
    if (!apply_coefs(hs, coefs) || !change_old_costs(hs, old, lp) || !change_old_bounds(hs, old, lp) ||
        !change_old_types(hs, old, lp) || !change_old_row_bounds(hs, old, lp))
        return false;
    if (lp.offset_ != old.offset_ && !ok(hs.changeObjectiveOffset(lp.offset_))) return false;
    if (lp.model_name_ != old.model_name_ && !ok(hs.passModelName(lp.model_name_))) return false;
    if (nc > oc && !add_columns(hs, lp, oc, cols)) return false;
    return nr <= orow || add_rows(hs, lp, orow, rows);
}

bool highs_apply_delta(Highs &hs, const EngineProblem &p, const std::vector<double> &cost, double offset,
                       const EngineDelta &d) {
    if (!delta_fits(hs, p, cost, d)) return false;
    const HighsLp &old = hs.getLp();
    const HighsInt oc = old.num_col_, orow = old.num_row_;
    std::vector<Coef> coefs;
    if (!delta_coef_changes(old.a_matrix_, d, oc, coefs)) return false;
    if (!apply_coefs(hs, coefs) || !delta_costs(hs, old, cost, d) || !delta_columns(hs, old, d) ||
        !delta_rows(hs, old, d))
        return false;
    if (offset != old.offset_ && !ok(hs.changeObjectiveOffset(offset))) return false;
    if (p.name != old.model_name_ && !ok(hs.passModelName(p.name))) return false;
    if (p.ncols > oc && !delta_add_columns(hs, d, oc, p.ncols)) return false;
    return p.nrows <= orow || delta_add_rows(hs, d, orow, p.nrows);
}

}  // namespace ztr
