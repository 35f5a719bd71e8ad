// Powers of two that bring a problem nearer to scale 1 before HiGHS, and
// the engine's answer back (see highs_scaling.hpp).
#include "engines/highs/highs_scaling.hpp"

#include <algorithm>
#include <cmath>

namespace ztr {

namespace {

// The power of two that brings `big` (> 0, below `floor`) into [0.5, 1);
// 1 for any other magnitude.
double factor_up(double big, double floor = kScaleFloor) {
    if (!(big > 0.0 && big < floor)) return 1.0;
    int e = 0;
    std::frexp(big, &e);  // big within [2^(e-1), 2^e)
    return std::ldexp(1.0, -e);
}

bool finite(double v) { return std::fabs(v) < kInfiniteBound; }

// A bound or side under the factor `f` (an infinite one stays).
double times(double v, double f) { return finite(v) ? v * f : v; }

// An objective value of the engine's in the model's terms.
double objective_back(double v, double k) { return std::isfinite(v) && std::fabs(v) < kInfiniteBound ? v / k : v; }

// Rows larger than this are brought down to it (see row_factors).
constexpr double kRowCeiling = 0x1p20;

// Sides beyond this stay where they are: brought up, they would reach
// the engines' infinity.
constexpr double kLargestScaledSide = 1e12;

// Continuous columns held within a small box are brought up to it; free
// ones whose square the objective weighs by a small term are scaled so
// that the term comes near 1 (the engine's column is then larger, the
// model's smaller: a free column has no bound whose tolerance that
// loosens). A column bounded on one side only stays.
void column_factors(const EngineProblem &p, HighsScaling &s) {
    std::vector<double> diag;
    for (size_t t = 0; t < p.qval.size(); t++)
        if (p.qrow[t] == p.qcol[t]) {
            if (diag.empty()) diag.assign((size_t) p.ncols, 0.0);
            diag[(size_t) p.qrow[t]] += p.qval[t];
        }
    for (int j = 0; j < p.ncols; j++) {
        if (p.vtype[(size_t) j] != 'C') continue;
        const double lo = p.lb[(size_t) j], hi = p.ub[(size_t) j];
        double f = 1.0;
        if (finite(lo) && finite(hi)) {
            f = factor_up(std::max(std::fabs(lo), std::fabs(hi)));
        } else if (!finite(lo) && !finite(hi) && !diag.empty()) {
            // x = 2^e y with 4^e * |q| within [0.5, 2)
            const double up = factor_up(std::fabs(diag[(size_t) j]));
            if (up != 1.0) f = 1.0 / std::ldexp(1.0, (std::ilogb(up) + 1) / 2);
        }
        if (f == 1.0) continue;
        if (s.col.empty()) s.col.assign((size_t) p.ncols, 1.0);
        s.col[(size_t) j] = 1.0 / f;
    }
}

// Rows whose coefficients lie, by their geometric mean, below kScaleFloor
// are brought near 1, and those above kRowCeiling down to it: the engine
// then holds a small row to its tolerance at the row's own scale (a row
// near 1e-7 was met by points that break it at scale 1), and a large one
// to a tolerance the row's sums can resolve (a row near 1e9 was called
// optimal 2x off its optimum). Rows in between stay: the engine holds
// them to the user's tolerance (an equality row of coefficients near 1e3
// brought to 1 was then met to 4.5e-5 only).
void row_factors(const EngineProblem &p, HighsScaling &s) {
    for (int i = 0; i < p.nrows; i++) {
        double least = INFINITY, big = 0.0;
        for (int k = p.rbeg[(size_t) i]; k < p.rbeg[(size_t) i + 1]; k++) {
            const double a = std::fabs(p.rval[(size_t) k] * s.c(p.rind[(size_t) k]));
            if (a == 0.0) continue;
            least = std::min(least, a);
            big = std::max(big, a);
        }
        if (!(big > 0.0)) continue;
        const double mean = std::sqrt(least) * std::sqrt(big);
        if (mean >= kScaleFloor && mean <= kRowCeiling) continue;
        const int e = (int) std::lround(std::log2(mean));
        const double f = std::ldexp(1.0, mean < kScaleFloor ? -e : std::ilogb(kRowCeiling) - e);
        const double lo = p.rlo[(size_t) i], hi = p.rhi[(size_t) i];
        if (f > 1.0 && ((finite(lo) && std::fabs(lo) * f > kLargestScaledSide) ||
                        (finite(hi) && std::fabs(hi) * f > kLargestScaledSide)))
            continue;
        if (s.row.empty()) s.row.assign((size_t) p.nrows, 1.0);
        s.row[(size_t) i] = f;
    }
}

// The largest a term of the MIP's objective `cost` reaches in the box:
// a column's cost times its largest finite bound in magnitude (times 1
// where it has no finite bound off zero).
double largest_mip_term(const EngineProblem &p, const std::vector<double> &cost) {
    double big = 0.0;
    for (int j = 0; j < p.ncols && j < (int) cost.size(); j++) {
        double reach = 0.0;
        for (double v : {p.lb[(size_t) j], p.ub[(size_t) j]})
            if (finite(v)) reach = std::max(reach, std::fabs(v));
        big = std::max(big, std::fabs(cost[(size_t) j]) * (reach > 0.0 ? reach : 1.0));
    }
    return big;
}

// A MIP's objective whose terms all stay below this within the box is
// brought up (see objective_factor).
constexpr double kMipTermFloor = 0.5;

// The objective is brought near 1 where its costs and quadratic terms all
// lie below kScaleFloor. A MIP's is brought up where its terms all stay
// below kMipTermFloor within the box, so that the largest comes into
// [0.5, 1), as long as no cost goes beyond kRowCeiling: HiGHS's MIP search
// holds objective values to an absolute tolerance (it drops a point that
// improves on the incumbent by less than its feasibility tolerance), and
// its presolve takes a cost below its optimality tolerance for none;
// integer columns of costs near 1e-6 beside continuous ones near 1e-3
// were fixed at the wrong end, the MIP ending OPTIMAL 35% off its
// optimum. A MIP's optimality is not checked on its data, as an LP's is
// by its duals, and its search keeps no basis or ranges that a scaled
// objective would lose.
double objective_factor(const EngineProblem &p, const std::vector<double> &cost, const HighsScaling &s) {
    double big = 0.0;
    for (int j = 0; j < p.ncols && j < (int) cost.size(); j++)
        big = std::max(big, std::fabs(cost[(size_t) j] * s.c(j)));
    for (size_t t = 0; t < p.qval.size(); t++)
        big = std::max(big, std::fabs(p.qval[t] * s.c(p.qrow[t]) * s.c(p.qcol[t])));
    const double f = factor_up(big);
    const bool mip = std::any_of(p.vtype.begin(), p.vtype.end(), [](char t) { return t != 'C'; });
    if (!mip || f != 1.0) return f;
    // A term is the same in the model's terms as in the engine's.
    double g = factor_up(largest_mip_term(p, cost), kMipTermFloor);
    while (g > 1.0 && big * g > kRowCeiling) g /= 2.0;
    return g;
}

}  // namespace

HighsScaling highs_scaling(const EngineProblem &p, const std::vector<double> &cost, bool columns) {
    HighsScaling s;
    if (columns) column_factors(p, s);
    row_factors(p, s);
    s.obj = objective_factor(p, cost, s);
    return s;
}

EngineProblem scaled_problem(const EngineProblem &p, const std::vector<double> &cost, double offset,
                             const HighsScaling &s) {
    EngineProblem q = p;
    q.multi.clear();
    q.obj.assign((size_t) p.ncols, 0.0);
    for (int j = 0; j < p.ncols && j < (int) cost.size(); j++) q.obj[(size_t) j] = cost[(size_t) j] * s.c(j) * s.obj;
    q.objcon = offset * s.obj;
    for (size_t t = 0; t < q.qval.size(); t++) q.qval[t] *= s.c(q.qrow[t]) * s.c(q.qcol[t]) * s.obj;
    if (!s.col.empty())
        for (int j = 0; j < p.ncols; j++) {
            const double f = 1.0 / s.col[(size_t) j];
            q.lb[(size_t) j] = times(q.lb[(size_t) j], f);
            q.ub[(size_t) j] = times(q.ub[(size_t) j], f);
            if (j < (int) q.start.size() && q.start[(size_t) j] != ZTR_UNDEFINED)
                q.start[(size_t) j] = q.start[(size_t) j] * f;
        }
    for (int i = 0; i < p.nrows; i++) {
        const double f = s.r(i);
        for (int k = p.rbeg[(size_t) i]; k < p.rbeg[(size_t) i + 1]; k++)
            q.rval[(size_t) k] *= f * s.c(p.rind[(size_t) k]);
        q.rlo[(size_t) i] = times(q.rlo[(size_t) i], f);
        q.rhi[(size_t) i] = times(q.rhi[(size_t) i], f);
    }
    return q;
}

EngineOptions scaled_options(const EngineOptions &o, const HighsScaling &s) {
    EngineOptions so = o;
    auto limit = [&s](double v) { return finite(v) ? v * s.obj : v; };
    so.cutoff = limit(o.cutoff);
    so.best_obj_stop = limit(o.best_obj_stop);
    so.best_bd_stop = limit(o.best_bd_stop);
    so.mip_gap_abs = o.mip_gap_abs * s.obj;
    return so;
}

namespace {

void point_back(const HighsScaling &s, std::vector<double> &x) {
    if (s.col.empty()) return;
    for (size_t j = 0; j < x.size() && j < s.col.size(); j++) x[j] *= s.col[j];
}

// The coefficients of a row over the model's columns under `s`, in the
// engine's terms (each times its column's factor), or `back` again.
void row_columns_times(const HighsScaling &s, EngineRow &row, bool back) {
    for (size_t k = 0; k < row.ind.size(); k++) {
        const int j = row.ind[k];
        if (j < 0 || j >= (int) s.col.size()) continue;
        row.val[k] = back ? row.val[k] / s.col[(size_t) j] : row.val[k] * s.col[(size_t) j];
    }
}

EngineHooks::Progress progress_back(EngineHooks::Progress pr, double k) {
    pr.objval = objective_back(pr.objval, k);
    pr.primal_bound = objective_back(pr.primal_bound, k);
    pr.dual_bound = objective_back(pr.dual_bound, k);
    return pr;
}

}  // namespace

EngineHooks scaled_hooks(const EngineHooks &h, const HighsScaling &s) {
    EngineHooks e = h;
    const double k = s.obj;
    if (h.progress) e.progress = [&h, k](const EngineHooks::Progress &pr) { return h.progress(progress_back(pr, k)); };
    auto point_hook =
        [&s, k](const std::function<int(const std::vector<double> &, double, const EngineHooks::Progress &)> &user) {
            return [&s, k, &user](const std::vector<double> &y, double obj, const EngineHooks::Progress &pr) {
                if (s.col.empty()) return user(y, objective_back(obj, k), progress_back(pr, k));
                std::vector<double> x(y);
                point_back(s, x);
                return user(x, objective_back(obj, k), progress_back(pr, k));
            };
        };
    if (h.incumbent) e.incumbent = point_hook(h.incumbent);
    if (h.node) e.node = point_hook(h.node);
    if (h.take_rows && !s.col.empty())
        e.take_rows = [&h, &s](std::vector<EngineRow> &rows) {
            const size_t from = rows.size();
            h.take_rows(rows);
            for (size_t t = from; t < rows.size(); t++) row_columns_times(s, rows[t], false);
        };
    if (h.take_user_solution && !s.col.empty())
        e.take_user_solution = [&h, &s](std::vector<double> &x) {
            if (!h.take_user_solution(x)) return false;
            for (size_t j = 0; j < x.size() && j < s.col.size(); j++)
                if (x[j] != ZTR_UNDEFINED) x[j] /= s.col[j];
            return true;
        };
    return e;
}

void rows_back(const HighsScaling &s, std::vector<EngineRow> &rows) {
    if (s.col.empty()) return;
    for (EngineRow &row : rows) row_columns_times(s, row, true);
}

void unscale_result(const HighsScaling &s, EngineResult &r) {
    const double k = s.obj;
    point_back(s, r.x);
    point_back(s, r.unbd_ray);
    for (std::vector<double> &x : r.pool_x) point_back(s, x);
    r.objval = objective_back(r.objval, k);
    r.objbound = objective_back(r.objbound, k);
    for (double &v : r.pool_obj) v = objective_back(v, k);
    for (double &v : r.objn_val) v = objective_back(v, k);
    for (size_t i = 0; i < r.rowact.size(); i++) r.rowact[i] /= s.r((int) i);
    // y'(R A C) = (R y)'A C: a row's dual is the engine's times its factor,
    // a column's reduced cost the engine's over its own; both over the
    // objective's.
    for (size_t i = 0; i < r.pi.size(); i++) r.pi[i] = r.pi[i] * s.r((int) i) / k;
    for (size_t j = 0; j < r.rc.size(); j++) r.rc[j] = r.rc[j] / (s.c((int) j) * k);
    for (size_t i = 0; i < r.farkas_dual.size(); i++) r.farkas_dual[i] *= s.r((int) i);
    r.sa_done = false;  // worked out from the kept state when first asked for
}

// The engine's problem is the model's with column j's values divided by
// c_j, row i multiplied by r_i and the objective by k (all powers of two
// and positive, so that each range keeps its ends in order and maps
// exactly):
// - cost: the engine's cost of column j is k * c_j * cost_j, so a range
//   [dn', up'] of its cost is [dn' / (k c_j), up' / (k c_j)] of the model's;
// - side: the engine's side of row i is r_i * side_i, so its range is
//   the engine's over r_i;
// - bound: the engine's bound of column j is bound_j / c_j, so its range
//   is the engine's times c_j.
void ranges_back(const HighsScaling &s, std::vector<double> &cost_dn, std::vector<double> &cost_up,
                 std::vector<double> &side_dn, std::vector<double> &side_up, std::vector<double> &bound_dn,
                 std::vector<double> &bound_up) {
    for (std::vector<double> *v : {&cost_dn, &cost_up})
        for (size_t j = 0; j < v->size(); j++) (*v)[j] = times((*v)[j], 1.0 / (s.obj * s.c((int) j)));
    for (std::vector<double> *v : {&side_dn, &side_up})
        for (size_t i = 0; i < v->size(); i++) (*v)[i] = times((*v)[i], 1.0 / s.r((int) i));
    for (std::vector<double> *v : {&bound_dn, &bound_up})
        for (size_t j = 0; j < v->size(); j++) (*v)[j] = column_value_back(s, (int) j, (*v)[j]);
}

double column_value_back(const HighsScaling &s, int j, double v) { return times(v, s.c(j)); }

}  // namespace ztr
