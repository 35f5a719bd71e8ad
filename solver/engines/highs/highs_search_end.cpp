// Whether HiGHS's branch and bound over a MILP may go on without end (see
// highs_search_may_not_end in engine_highs.hpp): an LP over the directions
// of the model's rows and bounds that leave an objective unchanged.
#include <algorithm>
#include <cmath>

#include "Highs.h"
#include "engines/highs/engine_highs.hpp"
#include "engines/highs/highs_inf.hpp"
#include "engines/checks/engine_rays.hpp"
#include "engines/highs/highs_threads.hpp"

namespace ztr {

namespace {

constexpr double kInf = 1e100;  // the library's "no limit" for options
// A direction's move of the integer columns (weighted, in a box of side 1)
// beyond this is one; below it, the direction LP's rounding.
constexpr double kMoveTol = 1e-7;

// Integer columns without a bound on some side: the columns along which
// the search may branch without end.
std::vector<int> unbounded_integer_columns(const EngineProblem &p) {
    std::vector<int> cols;
    for (int j = 0; j < p.ncols; j++)
        if (p.vtype[j] == 'I' && (p.lb[j] <= -kInfiniteBound || p.ub[j] >= kInfiniteBound)) cols.push_back(j);
    return cols;
}

// The direction problem `d` (see ray_problem) as an engine LP, with one
// more row: cost.d = 0.
HighsLp direction_lp(const EngineProblem &d, const std::vector<double> &cost) {
    HighsLp lp;
    lp.num_col_ = d.ncols;
    lp.col_cost_.assign((size_t) d.ncols, 0.0);
    lp.col_lower_ = d.lb;
    lp.col_upper_ = d.ub;
    HighsSparseMatrix &a = lp.a_matrix_;
    a.format_ = MatrixFormat::kRowwise;
    a.num_col_ = d.ncols;
    a.start_.assign(d.rbeg.begin(), d.rbeg.end());
    if (a.start_.empty()) a.start_.push_back(0);
    a.index_.assign(d.rind.begin(), d.rind.end());
    a.value_.assign(d.rval.begin(), d.rval.end());
    for (int i = 0; i < d.nrows; i++) {
        lp.row_lower_.push_back(d.rlo[(size_t) i] > -kInfiniteSide ? 0.0 : -kHighsInf);
        lp.row_upper_.push_back(d.rhi[(size_t) i] < kInfiniteSide ? 0.0 : kHighsInf);
    }
    for (int j = 0; j < d.ncols && j < (int) cost.size(); j++)
        if (cost[(size_t) j] != 0.0) {
            a.index_.push_back(j);
            a.value_.push_back(cost[(size_t) j]);
        }
    a.start_.push_back((HighsInt) a.index_.size());
    lp.row_lower_.push_back(0.0);
    lp.row_upper_.push_back(0.0);
    lp.num_row_ = a.num_row_ = (HighsInt) lp.row_lower_.size();
    a.ensureColwise();
    return lp;
}

// Weights for n columns with no rational combination that vanishes: 1 plus
// the fractional part of the square root of a prime, a prime per column
// (1 and the square roots of distinct primes are linearly independent over
// the rationals). A rational direction that moves some of these columns
// (the data are rational, and so are the edges of the cone of directions)
// moves their weighted sum.
std::vector<double> independent_weights(size_t n) {
    std::vector<long long> primes;
    for (long long c = 2; primes.size() < n; c++) {
        bool prime = true;
        for (long long q : primes) {
            if (q * q > c) break;
            if (c % q == 0) {
                prime = false;
                break;
            }
        }
        if (prime) primes.push_back(c);
    }
    std::vector<double> w(n);
    for (size_t k = 0; k < n; k++) {
        const double r = std::sqrt((double) primes[k]);
        w[k] = 1.0 + (r - std::floor(r));
    }
    return w;
}

// Whether the LP over directions held by `h` (its last row cost.d = 0)
// has a direction that improves the objective `cost` in the sense `sense`
// (the last row let go). The model's relaxation is then unbounded, if
// feasible, and HiGHS ends its search at once where such a direction
// moves continuous columns only; the last row binds again on return.
bool improves(Highs &h, const std::vector<double> &cost, int sense) {
    const HighsInt last = h.getNumRow() - 1;
    double size = 1.0;
    for (size_t j = 0; j < cost.size(); j++) {
        h.changeColCost((HighsInt) j, sense < 0 ? -cost[j] : cost[j]);
        size = std::max(size, std::fabs(cost[j]));
    }
    h.changeRowBounds(last, -kHighsInf, kHighsInf);
    h.changeObjectiveSense(ObjSense::kMinimize);
    h.run();
    const bool better =
        h.getModelStatus() == HighsModelStatus::kOptimal && h.getInfo().objective_function_value < -kMoveTol * size;
    h.changeRowBounds(last, 0.0, 0.0);
    return better;
}

}  // namespace

bool highs_search_may_not_end(const EngineProblem &p, const std::vector<double> &cost, const EngineOptions &o) {
    // A search for any solution (a constant objective) ends at the first.
    const std::vector<int> cols = unbounded_integer_columns(p);
    if (cols.empty() || !may_have_ray(p) || std::all_of(cost.begin(), cost.end(), [](double v) { return v == 0.0; }))
        return false;
    const EngineProblem d = ray_problem(p, std::vector<double>(), RayKind::Linear);
    const HighsRunLease lease(o.threads, nullptr);
    Highs h;
    h.setOptionValue("output_flag", false);
    take_costs_as_given(h);
    lease.apply(h);
    if (o.time_limit < kInf) h.setOptionValue("time_limit", std::max(0.0, o.time_limit));
    if (h.passModel(direction_lp(d, cost)) == HighsStatus::kError) return false;
    if (improves(h, cost, p.sense)) {
        // Improving directions that all move integer columns: HiGHS has
        // been seen to find ever better points along one without end.
        for (int j : cols) h.changeColBounds(j, 0.0, 0.0);
        return !improves(h, cost, p.sense);
    }
    const std::vector<double> w = independent_weights(cols.size());
    for (int j = 0; j < p.ncols; j++) h.changeColCost(j, 0.0);
    for (size_t k = 0; k < cols.size(); k++) h.changeColCost((HighsInt) cols[k], w[k]);
    // The weighted move of the integer columns, its largest and its least:
    // either is nonzero when some direction moves them.
    for (ObjSense sense : {ObjSense::kMaximize, ObjSense::kMinimize}) {
        h.changeObjectiveSense(sense);
        h.run();
        if (h.getModelStatus() != HighsModelStatus::kOptimal) return false;
        if (std::fabs(h.getInfo().objective_function_value) > kMoveTol) return true;
    }
    return false;
}

}  // namespace ztr
