// Re-solving a changed LP from the engine's last basis: the difference
// between the model a kept engine object holds and the next model, handed
// to the engine through its modification calls (the engine keeps its basis
// across them, so the next run starts where the last one ended).
#include <algorithm>
#include <vector>

#include "Highs.h"
#include "engines/engine_highs.hpp"

namespace ztr {
namespace {

// Changed coefficients are applied one by one: a new value in place costs
// a walk down its column and a reset of the engine's solution record, an
// entry that appears or disappears a shift of the whole matrix. Beyond
// these many (changes in all, or a thousandth of the nonzeros when larger;
// entries appearing or disappearing) a fresh pass is cheaper.
constexpr size_t kMaxCoefChanges = 256;
constexpr size_t kMaxCoefMoves = 64;

// An empty type vector means a model with no integer columns, so it is tested before any entry is
// read.
bool is_integer_type(const HighsLp &lp, HighsInt j) {
    return !lp.integrality_.empty() && lp.integrality_[j] != HighsVarType::kContinuous;
}

// Gives both models a type per column even when one keeps no type vector, so an empty vector and
// one filled with kContinuous compare as equal.
HighsVarType type_of(const HighsLp &lp, HighsInt j) {
    return lp.integrality_.empty() ? HighsVarType::kContinuous : lp.integrality_[j];
}

// Indices `k` in [0, n) where `a[k] != b[k]` (the first n entries of each).
template <class T>
void changed(const std::vector<T> &a, const std::vector<T> &b, HighsInt n, std::vector<HighsInt> &out) {
    // The caller's list is reused between comparisons, so what it held before is dropped first.
    out.clear();
    for (HighsInt k = 0; k < n; k++)
        if (a[k] != b[k]) out.push_back(k);
}

// One pending matrix change in engine coordinates. `val` is the new value, not a difference, and
// 0.0 stands for an entry that goes away.
struct Coef {
    HighsInt row, col;
    double val;
};

}  // namespace

// Returns false when the engine cannot be carried over to `next`. The checks and the collecting of
// differences come first and leave the engine as it was; once the modification calls start, a
// false return can leave it holding part of the changes.
bool highs_apply_changes(Highs &hs, const HighsModel &next) {
    // A reference to the engine's own model, which the calls further down modify. Each comparison
    // with `old` therefore has to run before the call that applies its result.
    const HighsLp &old = hs.getLp();
    const HighsLp &lp = next.lp_;
    const HighsBasis &basis = hs.getBasis();
    // Copied by value: the old sizes must stay fixed while addCols and addRows enlarge the model
    // behind `old`.
    const HighsInt oc = old.num_col_, orow = old.num_row_;
    const HighsInt nc = lp.num_col_, nr = lp.num_row_;
    // The basis needs one status per column and row of the held model, otherwise there is nothing
    // to start from.
    if (!basis.valid || (HighsInt) basis.col_status.size() != oc || (HighsInt) basis.row_status.size() != orow)
        return false;
    if (hs.getModel().hessian_.dim_ > 0 || next.hessian_.dim_ > 0) return false;
    // Only growth at the end is handled: the first oc columns and orow rows are matched by
    // position, so a model that lost any is refused.
    if (oc == 0 || orow == 0 || nc < oc || nr < orow) return false;
    // A basis that is optimal for one sense is about the worst start for the
    // other: a fresh pass (with presolve) does better.
    if (lp.sense_ != old.sense_) return false;
    const HighsSparseMatrix &A = old.a_matrix_, &B = lp.a_matrix_;
    // The loops below read start_ as column starts, which holds only for column-wise storage.
    if (!A.isColwise() || !B.isColwise()) return false;
    if ((HighsInt) B.start_.size() < nc + 1 || (HighsInt) A.start_.size() < oc + 1) return false;

    // Coefficients of the old block that changed, entries of the added
    // columns in the old rows, and entries of the added rows.
    const size_t limit = std::max(kMaxCoefChanges, (size_t) A.numNz() / 1000);
    size_t moves = 0;
    std::vector<Coef> coefs;
    std::vector<double> work(orow, 0.0);
    std::vector<char> seen(orow, 0);
    // Counts entries per added row, from old and added columns alike; the row starts are built
    // from it.
    std::vector<HighsInt> new_row_count(nr - orow, 0);
    for (HighsInt j = 0; j < oc; j++) {
        for (HighsInt t = A.start_[j]; t < A.start_[j + 1]; t++) {
            work[A.index_[t]] = A.value_[t];
            // An entry found only in the next model leaves its mark set after its column, since
            // the closing loop walks just the engine's entries. Without this reset such a mark
            // from an earlier column would hide an entry that is gone from this one.
            seen[A.index_[t]] = 0;
        }
        for (HighsInt t = B.start_[j]; t < B.start_[j + 1]; t++) {
            const HighsInt i = B.index_[t];
            if (i >= orow) {
                new_row_count[i - orow]++;
                continue;
            }
            // Where the engine has no entry, work[i] is 0.0, so a new nonzero shows up as a change
            // and also counts as a move, while an explicit zero there is no change.
            if (work[i] != B.value_[t]) {
                coefs.push_back({i, j, B.value_[t]});
                if (work[i] == 0.0) moves++;
            }
            seen[i] = 1;
        }
        // Finds stored nonzeros that the next model no longer lists, and returns `work` to all
        // zeros for the next column.
        for (HighsInt t = A.start_[j]; t < A.start_[j + 1]; t++) {
            const HighsInt i = A.index_[t];
            if (!seen[i] && work[i] != 0.0) {
                coefs.push_back({i, j, 0.0});
                moves++;
            }
            work[i] = 0.0;
            seen[i] = 0;
        }
        // Tested once per column, so a hopeless comparison stops early, before the engine has been
        // touched. The 64th move still passes and the 65th refuses.
        if (coefs.size() > limit || moves > kMaxCoefMoves) return false;
    }
    // Added columns, column-wise over the old rows.
    std::vector<HighsInt> col_start(1, 0), col_index;
    std::vector<double> col_value;
    for (HighsInt j = oc; j < nc; j++) {
        for (HighsInt t = B.start_[j]; t < B.start_[j + 1]; t++) {
            const HighsInt i = B.index_[t];
            // The added rows do not exist yet when the columns are added, so their entries are
            // only counted here and travel with addRows.
            if (i >= orow) {
                new_row_count[i - orow]++;
                continue;
            }
            col_index.push_back(i);
            col_value.push_back(B.value_[t]);
        }
        col_start.push_back((HighsInt) col_index.size());
    }
    // Added rows, row-wise over all columns.
    std::vector<HighsInt> row_start(nr - orow + 1, 0);
    // Running sums turn counts into starts: counts 2, 0, 3 give 0, 2, 2, 5, the last being the
    // total number of entries.
    for (HighsInt k = 0; k < nr - orow; k++) row_start[k + 1] = row_start[k] + new_row_count[k];
    // `fill` begins as a copy of the row starts and holds the next free slot of each added row.
    std::vector<HighsInt> row_index(row_start.back()), fill(row_start.begin(), row_start.end() - 1);
    std::vector<double> row_value(row_start.back());
    if (nr > orow)
        for (HighsInt j = 0; j < nc; j++)
            for (HighsInt t = B.start_[j]; t < B.start_[j + 1]; t++) {
                const HighsInt i = B.index_[t];
                if (i < orow) continue;
                // Columns are visited in ascending order, so each added row gets its column
                // indices ascending.
                const HighsInt at = fill[i - orow]++;
                row_index[at] = j;
                row_value[at] = B.value_[t];
            }

    // A warning counts as success; only kError gives up.
    auto ok = [](HighsStatus s) { return s != HighsStatus::kError; };
    for (const Coef &c : coefs)
        if (!ok(hs.changeCoeff(c.row, c.col, c.val))) return false;
    std::vector<HighsInt> set;
    std::vector<double> lo, hi;
    changed(lp.col_cost_, old.col_cost_, oc, set);
    if (!set.empty()) {
        lo.clear();
        for (HighsInt j : set) lo.push_back(lp.col_cost_[j]);
        if (!ok(hs.changeColsCost((HighsInt) set.size(), set.data(), lo.data()))) return false;
    }
    // A column is listed when either bound differs, because the call sets both bounds together.
    set.clear();
    for (HighsInt j = 0; j < oc; j++)
        if (lp.col_lower_[j] != old.col_lower_[j] || lp.col_upper_[j] != old.col_upper_[j]) set.push_back(j);
    if (!set.empty()) {
        lo.clear();
        hi.clear();
        for (HighsInt j : set) {
            lo.push_back(lp.col_lower_[j]);
            hi.push_back(lp.col_upper_[j]);
        }
        if (!ok(hs.changeColsBounds((HighsInt) set.size(), set.data(), lo.data(), hi.data()))) return false;
    }
    set.clear();
    for (HighsInt j = 0; j < oc; j++)
        if (type_of(lp, j) != type_of(old, j)) set.push_back(j);
    if (!set.empty()) {
        std::vector<HighsVarType> types;
        for (HighsInt j : set) types.push_back(type_of(lp, j));
        if (!ok(hs.changeColsIntegrality((HighsInt) set.size(), set.data(), types.data()))) return false;
    }
    set.clear();
    for (HighsInt i = 0; i < orow; i++)
        if (lp.row_lower_[i] != old.row_lower_[i] || lp.row_upper_[i] != old.row_upper_[i]) set.push_back(i);
    if (!set.empty()) {
        lo.clear();
        hi.clear();
        for (HighsInt i : set) {
            lo.push_back(lp.row_lower_[i]);
            hi.push_back(lp.row_upper_[i]);
        }
        if (!ok(hs.changeRowsBounds((HighsInt) set.size(), set.data(), lo.data(), hi.data()))) return false;
    }
    if (lp.offset_ != old.offset_ && !ok(hs.changeObjectiveOffset(lp.offset_))) return false;
    if (lp.model_name_ != old.model_name_ && !ok(hs.passModelName(lp.model_name_))) return false;
    // Columns go in before rows, since the added rows may refer to them. Growing from 10 columns
    // and 5 rows to 12 and 6, an entry at row 5, column 11 needs column 11 to exist first.
    if (nc > oc) {
        const HighsInt k = nc - oc;
        if (!ok(hs.addCols(k, lp.col_cost_.data() + oc, lp.col_lower_.data() + oc, lp.col_upper_.data() + oc,
                           (HighsInt) col_index.size(), col_start.data(), col_index.data(), col_value.data())))
            return false;
        // addCols takes no types, so the integer ones are set afterwards, under the indices from
        // oc on that the appended columns received.
        set.clear();
        std::vector<HighsVarType> types;
        for (HighsInt j = oc; j < nc; j++)
            if (is_integer_type(lp, j)) {
                set.push_back(j);
                types.push_back(lp.integrality_[j]);
            }
        if (!set.empty() && !ok(hs.changeColsIntegrality((HighsInt) set.size(), set.data(), types.data())))
            return false;
    }
    if (nr > orow) {
        if (!ok(hs.addRows(nr - orow, lp.row_lower_.data() + orow, lp.row_upper_.data() + orow,
                           (HighsInt) row_index.size(), row_start.data(), row_index.data(), row_value.data())))
            return false;
    }
    return true;
}

// Does the work of highs_apply_changes from a list of candidates instead of a whole model.
// Candidates may turn out unchanged: each is compared with the engine's value and only real
// differences are passed on. As there, a false return after the first modification call can leave
// the engine partly changed.
bool highs_apply_delta(Highs &hs, const EngineProblem &p, const std::vector<double> &cost, double offset,
                       const EngineDelta &d) {
    const HighsLp &old = hs.getLp();
    const HighsBasis &basis = hs.getBasis();
    const HighsInt oc = old.num_col_, orow = old.num_row_;
    const HighsInt nc = p.ncols, nr = p.nrows;
    if (!basis.valid || (HighsInt) basis.col_status.size() != oc || (HighsInt) basis.row_status.size() != orow)
        return false;
    if (hs.getModel().hessian_.dim_ > 0 || !p.qval.empty()) return false;
    if (oc == 0 || orow == 0 || nc < oc || nr < orow) return false;
    // A negative sense means maximise; zero and positive values mean minimise.
    if ((p.sense < 0 ? ObjSense::kMaximize : ObjSense::kMinimize) != old.sense_) return false;
    const HighsSparseMatrix &A = old.a_matrix_;
    // `cost` is read only when all_costs is set, so its length matters only then.
    if (!A.isColwise() || (d.all_costs && (HighsInt) cost.size() < nc)) return false;
    if (d.coef_row.size() != d.coef_col.size() || d.coef_val.size() != d.coef_col.size() ||
        (HighsInt) d.add_col_start.size() != nc - oc + 1 || (HighsInt) d.add_row_start.size() != nr - orow + 1)
        return false;
    // The values of the candidate columns and rows, then of the added ones.
    const size_t ncol_values = d.cols.size() + (size_t) (nc - oc), nrow_values = d.rows.size() + (size_t) (nr - orow);
    if (d.col_lb.size() != ncol_values || d.col_ub.size() != ncol_values || d.col_cost.size() != ncol_values ||
        d.col_type.size() != ncol_values || d.row_lo.size() != nrow_values || d.row_hi.size() != nrow_values)
        return false;

    // Changed coefficients, in the order of the full comparison: column by
    // column, first the entries now present (rows ascending), then those
    // gone (in the engine's order).
    const size_t limit = std::max(kMaxCoefChanges, (size_t) A.numNz() / 1000);
    size_t moves = 0;
    std::vector<Coef> coefs;
    std::vector<double> before;
    const size_t nd = d.coef_col.size();
    // Each pass handles one run [s, e) of entries with the same column, so the entries of a column
    // must stand together.
    for (size_t s = 0; s < nd;) {
        const HighsInt j = d.coef_col[s];
        size_t e = s;
        while (e < nd && d.coef_col[e] == j) e++;
        if (j < 0 || j >= oc) return false;
        // Position of row i within the run, or nd when it is no candidate. The binary search
        // relies on the rows of a run ascending.
        auto cand = [&](HighsInt i) -> size_t {
            auto it = std::lower_bound(d.coef_row.begin() + (long) s, d.coef_row.begin() + (long) e, i);
            return it != d.coef_row.begin() + (long) e && *it == i ? (size_t) (it - d.coef_row.begin()) : nd;
        };
        // Engine values of the run's entries, 0.0 where the engine stores none.
        before.assign(e - s, 0.0);
        for (HighsInt t = A.start_[j]; t < A.start_[j + 1]; t++) {
            const size_t k = cand(A.index_[t]);
            if (k < nd) before[k - s] = A.value_[t];
        }
        // With values before of 2, 0, 5 and wanted values 3, 4, 0, this loop records the 3 and the
        // 4, the latter as a move; the next loop records the 0 as a second move.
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

    auto ok = [](HighsStatus s) { return s != HighsStatus::kError; };
    for (const Coef &c : coefs)
        if (!ok(hs.changeCoeff(c.row, c.col, c.val))) return false;
    std::vector<HighsInt> set;
    std::vector<double> lo, hi;
    if (d.all_costs) {
        for (HighsInt j = 0; j < oc; j++)
            if (cost[j] != old.col_cost_[j]) {
                set.push_back(j);
                lo.push_back(cost[j]);
            }
    } else {
        for (size_t k = 0; k < d.cols.size(); k++) {
            const int j = d.cols[k];
            // Indices from oc on are skipped here, as added columns bring their costs with
            // addCols.
            if (j >= 0 && j < oc && d.col_cost[k] != old.col_cost_[j]) {
                set.push_back(j);
                lo.push_back(d.col_cost[k]);
            }
        }
    }
    if (!set.empty() && !ok(hs.changeColsCost((HighsInt) set.size(), set.data(), lo.data()))) return false;
    // Bounds and types of the columns that may have changed.
    std::vector<HighsInt> bset, tset;
    std::vector<double> blo, bhi;
    std::vector<HighsVarType> types;
    for (size_t k = 0; k < d.cols.size(); k++) {
        const int j = d.cols[k];
        if (j < 0 || j >= oc) continue;
        double l, u;
        HighsVarType t;
        // The comparison uses the bounds and type that highs_column returns, not the delta's own
        // values; the added columns below pass through the same conversion.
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
    if (!tset.empty() && !ok(hs.changeColsIntegrality((HighsInt) tset.size(), tset.data(), types.data()))) return false;
    // `lo` may still hold costs and `set` their columns, so all three lists are emptied before the
    // rows use them.
    set.clear();
    lo.clear();
    hi.clear();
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
    if (!set.empty() && !ok(hs.changeRowsBounds((HighsInt) set.size(), set.data(), lo.data(), hi.data()))) return false;
    if (offset != old.offset_ && !ok(hs.changeObjectiveOffset(offset))) return false;
    if (p.name != old.model_name_ && !ok(hs.passModelName(p.name))) return false;
    if (nc > oc) {
        const HighsInt k = nc - oc;
        // Sized in advance because highs_column writes straight into the slots.
        lo.assign(k, 0.0);
        hi.assign(k, 0.0);
        set.clear();
        types.clear();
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
        // The costs of added columns come from the delta even when all_costs is set, starting just
        // past the candidates' values.
        if (!ok(hs.addCols(k, d.col_cost.data() + at, lo.data(), hi.data(), (HighsInt) d.add_col_index.size(),
                           d.add_col_start.data(), d.add_col_index.data(), d.add_col_value.data())))
            return false;
        if (!set.empty() && !ok(hs.changeColsIntegrality((HighsInt) set.size(), set.data(), types.data())))
            return false;
    }
    if (nr > orow) {
        const HighsInt k = nr - orow;
        lo.assign(k, 0.0);
        hi.assign(k, 0.0);
        for (HighsInt i = orow; i < nr; i++) {
            // Added rows follow the candidate rows in the value arrays, in the same layout as the
            // columns.
            const size_t v = d.rows.size() + (size_t) (i - orow);
            highs_row(d.row_lo[v], d.row_hi[v], lo[i - orow], hi[i - orow]);
        }
        if (!ok(hs.addRows(k, lo.data(), hi.data(), (HighsInt) d.add_row_index.size(), d.add_row_start.data(),
                           d.add_row_index.data(), d.add_row_value.data())))
            return false;
    }
    return true;
}

}  // namespace ztr
