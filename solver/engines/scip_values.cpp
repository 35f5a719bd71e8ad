// Values computed from the problem and the engine's points (see
// scip_values.hpp).
#include "engines/scip_values.hpp"

#include <algorithm>
#include <cmath>

#include "engines/engine_rays.hpp"
#include "engines/nl_domains.hpp"
#include "engines/scip_api.hpp"
#include "ztr_constants.h"

namespace ztr::scip {

// An infinite or NaN bound gives ZTR_INFINITY, because the negated comparison is also true for
// NaN. Equal values are tested before the division, so 0 against 0 gives 0 while 0 against 1 gives
// ZTR_INFINITY. Otherwise the difference is scaled by the objective value: 10 against 9 gives 0.1.
double relative_gap(double objval, double objbound) {
    if (!(std::fabs(objbound) < ZTR_INFINITY)) return ZTR_INFINITY;
    const double diff = std::fabs(objval - objbound);
    if (diff == 0.0) return 0.0;
    return objval == 0.0 ? ZTR_INFINITY : diff / std::fabs(objval);
}

// Walks the tree in post-order with an explicit stack, so deep trees do not use up the call stack.
// An empty tree or one without a root counts as 0. `pole` is not reset here: callers start it at
// false.
double tree_value(const NLTree &t, const std::vector<double> &x, bool &pole) {
    const int n = (int) t.size();
    if (n == 0) return 0.0;
    std::vector<std::vector<int>> kids;
    const int root = tree_children(t, kids);
    if (root < 0) return 0.0;
    std::vector<double> val(n, 0.0), args;
    std::vector<std::pair<int, bool>> stack{{root, false}};
    while (!stack.empty()) {
        auto [i, expanded] = stack.back();
        stack.pop_back();
        if (!expanded) {
            // The node goes back below its children, so it is popped again only once their values
            // are in `val`.
            stack.push_back({i, true});
            for (int k : kids[i]) stack.push_back({k, false});
            continue;
        }
        if (t.opcode[i] == ZTR_OPCODE_VARIABLE) {
            const int j = (int) t.data[i];
            val[i] = j >= 0 && j < (int) x.size() ? x[j] : 0.0;
            continue;
        }
        args.clear();
        for (int k : kids[i]) args.push_back(val[k]);
        val[i] = node_value(t.opcode[i], t.data[i], args, kPoleTol, pole);
    }
    return val[root];
}

double own_objective(const EngineProblem &p, const std::vector<double> &x) {
    double v = 0.0;
    // Each stored entry counts once, with no mirroring or halving: an entry 3 on columns 0 and 1
    // adds 30 at x = (2, 5).
    for (size_t k = 0; k < p.qval.size(); k++) v += p.qval[k] * x[p.qrow[k]] * x[p.qcol[k]];
    bool pole = false;
    if (p.nl && p.nl->obj.size() > 0) v += tree_value(p.nl->obj, x, pole);
    return v;
}

double epigraph_objective(const EngineProblem &p, const std::vector<double> &cost, double offset,
                          const std::vector<double> &x) {
    double v = own_objective(p, x) + offset;
    for (size_t j = 0; j < cost.size() && j < x.size(); j++) v += cost[j] * x[j];
    return v;
}

bool at_infinity(const EngineProblem &p, const std::vector<double> &x, double obj, double inf, bool &huge) {
    huge = false;
    // A huge value counts only on a side without a bound; a column whose upper bound is below
    // `inf` may sit at 2e15 without setting `huge`.
    for (int j = 0; j < p.ncols; j++)
        if ((x[j] >= kHuge && p.ub[j] >= inf) || (x[j] <= -kHuge && p.lb[j] <= -inf)) huge = true;
    // Written as a negation so that a NaN objective counts as infinite too.
    if (huge || !(std::fabs(obj) < inf)) {
        huge = true;
        return true;
    }
    const NlParts &nl = *p.nl;
    bool pole = false;
    // The trees are evaluated for `pole` alone; their values are dropped.
    if (nl.obj.size() > 0) tree_value(nl.obj, x, pole);
    for (const NLTree &t : nl.trees)
        if (!pole) tree_value(t, x, pole);
    for (const GenConstr &g : nl.gencons) {
        if (pole) break;
        // For a power constraint with exponent -1, a base of 1e-9 is a pole and one of 1e-7 is
        // not.
        if (g.type == ZTR_GENCONSTR_NL) tree_value(NLTree{g.opcode, g.data, g.parent}, x, pole);
        else if (g.type == ZTR_GENCONSTR_POW && g.a < 0.0 && g.x >= 0 && g.x < (int) x.size())
            pole = std::fabs(x[g.x]) <= kPoleTol;
    }
    return pole;
}

// First marks the columns that anything besides the linear rows uses, then takes for each equality
// row its first unmarked continuous column that has a single entry in the matrix.
std::vector<int> folded_slacks(const EngineProblem &p, const std::vector<double> &cost,
                               const std::vector<EngineRow> &extra) {
    std::vector<int> folded((size_t) p.nrows, -1);
    std::vector<char> used = nonlinear_columns(p);
    std::vector<int> count((size_t) p.ncols, 0);
    auto use = [&](int j) {
        if (j >= 0 && j < p.ncols) used[(size_t) j] = 1;
    };
    for (int j = 0; j < p.ncols; j++)
        if (p.vtype[j] != 'C' || (j < (int) cost.size() && cost[j] != 0.0)) use(j);
    for (const EngineObjective &ob : p.multi)
        for (int j = 0; j < p.ncols && j < (int) ob.coef.size(); j++)
            if (ob.coef[j] != 0.0) use(j);
    for (size_t k = 0; k < p.qval.size(); k++) {
        use(p.qrow[k]);
        use(p.qcol[k]);
    }
    for (size_t i = 0; i < p.nl->qsense.size(); i++) {
        for (int j : p.nl->qlin[i].ind) use(j);
        for (size_t k = 0; k < p.nl->qquad[i].size(); k++) {
            use(p.nl->qquad[i].row[k]);
            use(p.nl->qquad[i].col[k]);
        }
    }
    for (const EngineRow &row : extra)
        for (int j : row.ind) use(j);
    // Counts entries rather than rows, so a column listed twice in one row does not qualify
    // either.
    for (int k = 0; k < p.rbeg[p.nrows]; k++) count[(size_t) p.rind[k]]++;
    for (int i = 0; i < p.nrows; i++) {
        // A row needs a second entry, or nothing would be left to carry the range.
        if (p.rlo[i] != p.rhi[i] || p.rbeg[i + 1] - p.rbeg[i] < 2) continue;
        for (int k = p.rbeg[i]; k < p.rbeg[i + 1]; k++) {
            const int j = p.rind[k];
            // The coefficient must be nonzero because unfold divides by it.
            if (count[(size_t) j] == 1 && !used[(size_t) j] && p.rval[k] != 0.0) {
                folded[(size_t) i] = j;
                used[(size_t) j] = 1;
                break;
            }
        }
    }
    return folded;
}

// With rhs 10 and s in [0, 3], c = 2 gives [4, 10] and c = -2 gives [10, 16]: the sign of c
// decides which bound of s yields which end. An infinite bound makes its end infinite instead of
// entering the arithmetic.
void folded_range(double rhs, double c, double lb, double ub, double &lo, double &hi) {
    auto at = [&](double v, double inf_side) { return std::fabs(v) >= kInf ? inf_side : rhs - c * v; };
    lo = c > 0 ? at(ub, -kInf) : at(lb, -kInf);
    hi = c > 0 ? at(lb, kInf) : at(ub, kInf);
}

void unfold(const EngineProblem &p, const std::vector<int> &folded, const std::vector<double> &lb,
            const std::vector<double> &ub, std::vector<double> &x) {
    for (int i = 0; i < p.nrows; i++) {
        const int sc = folded[(size_t) i];
        if (sc < 0) continue;
        double act = 0.0, c = 0.0;
        for (int k = p.rbeg[i]; k < p.rbeg[i + 1]; k++) {
            if (p.rind[k] == sc) c = p.rval[k];
            else act += p.rval[k] * x[p.rind[k]];
        }
        // With rhs 10, c = 2 and the other terms at 6, s becomes 2. The clamp absorbs a small
        // overshoot of the range: at 3.9, s would be 3.05 and is set to its bound 3. No folded
        // column occurs in another row, so the order of the rows does not matter.
        x[sc] = std::clamp((p.rlo[i] - act) / c, lb[sc], ub[sc]);
    }
}

}  // namespace ztr::scip
