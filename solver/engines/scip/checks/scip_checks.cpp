// Checks of the nonlinear engine's answers (see scip_checks.hpp).
#include "engines/scip/checks/scip_checks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "engines/checks/engine_boxes.hpp"
#include "engines/checks/engine_rays.hpp"
#include "engines/scip/run/engine_scip_callbacks.hpp"
#include "engines/checks/nl_domains.hpp"
#include "engines/checks/nl_ranges.hpp"
#include "engines/checks/quad_convexity.hpp"
#include "engines/scip/run/scip_rays.hpp"
#include "engines/scip/run/scip_search.hpp"
#include "engines/scip/run/scip_values.hpp"
#include "ztr_constants.h"

namespace ztr::scip {

namespace {

// How far two objective values near `v` may differ and count as one: the
// gap's tolerances, and at least the engine's rounding.
double gap_tolerance(const EngineOptions &o, double v) {
    return std::max({o.mip_gap_abs, o.mip_gap * std::fabs(v), 1e-6 * std::max(1.0, std::fabs(v))});
}

// The arguments of solve_once that every run of a check shares.
struct Runs {
    const Api &A;
    const EngineProblem &p;
    const std::vector<double> &cost;
    double offset;
    bool own_obj, levels;
    const std::vector<EngineRow> &extra;
    const std::vector<double> &start;
    const EngineOptions &o;
    const EngineHooks &h;
    Clock::time_point t0;

    int once(EngineResult &r, double box = 0.0, bool no_heuristics = false, double margin = kDomainMargin,
             bool *at_edge = nullptr) const {
        return solve_once(A, p, cost, offset, own_obj, levels, extra, start, o, h, t0, r, box, no_heuristics, margin,
                          at_edge);
    }
    // The same runs over the problem `q`, or with the options `o2` (each
    // must outlive the copy).
    Runs over(const EngineProblem &q) const {
        return Runs{A, q, cost, offset, own_obj, levels, extra, start, o, h, t0};
    }
    Runs with(const EngineOptions &o2) const {
        return Runs{A, p, cost, offset, own_obj, levels, extra, start, o2, h, t0};
    }
    // A better than B by more than the tolerances.
    bool better(double a, double b) const {
        const double tol = gap_tolerance(o, b);
        return p.sense < 0 ? a > b + tol : a < b - tol;
    }
    // Whether the value `a` of a larger box beats what the search of a
    // smaller one, `smaller`, proved: its bound (its value where it has
    // none), beyond the engine's rounding. Not within the gap of its value:
    // a constant of 1e13 beside an objective that fell by 1e5 per unit of
    // the box hid that fall inside the gap.
    bool beats_box(double a, const EngineResult &smaller) const {
        const double at = std::fabs(smaller.objbound) < ZTR_INFINITY ? smaller.objbound : smaller.objval;
        const double tol = std::max(o.mip_gap_abs, 1e-6 * std::max(1.0, std::fabs(at)));
        return p.sense < 0 ? a > at + tol : a < at - tol;
    }
};

// The result of a model shown unbounded: no solution and no bound, the
// search counts given, and what the last run carried on (`last`).
EngineResult unbounded_result(int sense, double nodes, double iters, EngineResult &&last) {
    EngineResult u;
    u.status = ZTR_STATUS_UNBOUNDED;
    u.is_mip = true;
    u.nodecount = nodes;
    u.itercount = iters;
    u.mipgap = ZTR_INFINITY;
    u.objval = sense < 0 ? -ZTR_INFINITY : ZTR_INFINITY;
    u.objbound = sense < 0 ? ZTR_INFINITY : -ZTR_INFINITY;
    u.rows_given = std::move(last.rows_given);
    u.level_stopped = last.level_stopped;
    return u;
}

// Distances from zero at which pole_probe holds a column, far to near;
// the last two only where the column is in rows of functions, which may
// cap the pole (a cap ends the run of optima improving as near a pole, or
// leaves no point so near).
constexpr std::array<double, 5> kProbeSteps = {1e-1, 1e-3, 1e-5, 1e-7, 1e-9};
constexpr int kProbeSides = 4;  // sides of zeros pole_probe tries at most

// Where an argument that must not be zero (or must be positive) reaches
// zero: its column, the column's value there, and the side of it (+1 or
// -1) where the argument is positive; `both` when either side is allowed.
struct PoleSite {
    int col;
    double at, positive_side;
    bool both;
    std::vector<int> results;  // the columns that hold the values of functions with the site in them
};

// The sites of the arguments of the problem's functions that are one
// column (scaled and shifted) with such a domain.
std::vector<PoleSite> pole_sites(const EngineProblem &p) {
    std::vector<PoleSite> sites;
    int result = -1;  // of the function constraint being read
    auto add = [&](int j, double coef, double c, DomainKind d) {
        if (j < 0 || j >= p.ncols || coef == 0.0 || (d != kNonzero && d != kPositive)) return;
        PoleSite site{j, -c / coef, coef > 0 ? 1.0 : -1.0, d == kNonzero, {}};
        if (result >= 0) site.results.push_back(result);
        for (PoleSite &had : sites)
            if (had.col == site.col && had.at == site.at && had.positive_side == site.positive_side) {
                had.both = had.both || site.both;
                if (result >= 0 && std::find(had.results.begin(), had.results.end(), result) == had.results.end())
                    had.results.push_back(result);
                return;
            }
        sites.push_back(site);
    };
    std::vector<std::vector<int>> kids;
    std::vector<char> is_const;
    std::vector<double> value;
    auto walk = [&](const NLTree &t) {
        tree_children(t, kids);
        fold_constants(t, kids, is_const, value);
        for (int i = 0; i < (int) t.size(); i++)
            for (size_t k = 0; k < kids[i].size(); k++) {
                AffineForm af;
                const DomainKind d = operand_domain(t, kids, is_const, value, i, k);
                if (d == kAnyValue || !affine_form(t, kids, is_const, value, kids[i][k], af) || af.cols.size() != 1)
                    continue;
                // A column holding the tree's value may cap a pole anywhere
                // in it (1/x + 2/(x - 1) runs to infinity with 1/x); the
                // checks look at how far it moved.
                add(af.cols[0], af.coefs[0], af.constant, d);
            }
    };
    const NlParts &nl = *p.nl;
    walk(nl.obj);
    for (const NLTree &t : nl.trees) walk(t);
    for (const GenConstr &g : nl.gencons) {
        result = g.type == ZTR_GENCONSTR_NL ? g.resvar : g.y;
        if (g.type == ZTR_GENCONSTR_NL) walk(NLTree{g.opcode, g.data, g.parent});
        if (g.type == ZTR_GENCONSTR_LOG || g.type == ZTR_GENCONSTR_LOGA) add(g.x, 1.0, 0.0, kPositive);
        if (g.type == ZTR_GENCONSTR_POW && g.a < 0.0) add(g.x, 1.0, 0.0, g.a == std::floor(g.a) ? kNonzero : kPositive);
        result = -1;
    }
    return sites;
}

// Whether column j appears in a row of functions.
bool in_function_rows(const EngineProblem &p, int j) {
    for (const NLTree &t : p.nl->trees)
        for (size_t i = 0; i < t.size(); i++)
            if (t.opcode[i] == ZTR_OPCODE_VARIABLE && (int) t.data[i] == j) return true;
    return false;
}

// The bound of the site's column that keeps it short of the zero (in
// `bound`), if one does.
bool kept_from_zero(const EngineProblem &p, const PoleSite &site, double &bound) {
    const int j = site.col;
    bound = p.lb[j] > site.at ? p.lb[j] : p.ub[j];
    return p.lb[j] > site.at || p.ub[j] < site.at;
}

// The columns holding functions' values at the site that moved between
// the points `near` (nearer the pole) and `far` and have a bound (`lo`,
// `hi`: given or implied by the rows) on the side they moved to: each such
// column and its bound, added to `caps`.
void result_caps(const PoleSite &site, const std::vector<double> &lo, const std::vector<double> &hi,
                 const std::vector<double> &near, const std::vector<double> &far,
                 std::vector<std::pair<int, double>> &caps) {
    for (int res : site.results) {
        const size_t k = (size_t) res;
        if (k >= near.size() || k >= far.size() || near[k] == far[k]) continue;
        const double cap = near[k] > far[k] ? hi[k] : lo[k];
        if (std::fabs(cap) < kInfiniteBound) caps.emplace_back(res, cap);
    }
}

// The claim in `r` was not confirmed (see below).
void unconfirmed(EngineResult &r, int limit, int sense);

// Whether a pole the optimum ran towards may end short of infinity: a
// column that holds a function's value, moved between the points `a`
// (nearer the pole) and `b`, has a bound (given or implied by the rows) on
// the side it moved to, or an argument's column has a bound short of its
// zero (`caps`: the column and that bound); or rows of functions whose
// values moved towards their right-hand sides could hold it (`rows`).
struct PoleEnd {
    std::vector<std::pair<int, double>> caps;
    bool rows = false;
    // Whether the point `x` holds some capped column at its cap, or (with
    // no such column) some row of functions at its right-hand side.
    bool at_cap(const EngineProblem &p, const std::vector<double> &x) const {
        auto at = [](double v, double cap) { return std::fabs(v - cap) <= 1e-6 * std::fabs(cap) + 1e-15; };
        for (auto [j, cap] : caps)
            if ((size_t) j < x.size() && at(x[(size_t) j], cap)) return true;
        const NlParts &nl = *p.nl;
        for (size_t i = 0; caps.empty() && i < nl.trees.size(); i++) {
            bool pole = false;
            const double v = tree_value(nl.trees[i], x, pole);
            if (!pole && nl.tsense[i] != ZTR_EQUAL && at(v, nl.trhs[i])) return true;
        }
        return false;
    }
};
PoleEnd pole_end(const EngineProblem &p, const std::vector<double> &a, const std::vector<double> &b) {
    PoleEnd e;
    std::vector<double> lo, hi;
    implied_bounds(p, lo, hi);
    for (const PoleSite &site : pole_sites(p)) {
        double bound;
        if (kept_from_zero(p, site, bound)) e.caps.emplace_back(site.col, bound);
        result_caps(site, lo, hi, a, b, e.caps);
    }
    // Rows of functions whose values moved towards their right-hand sides.
    const NlParts &nl = *p.nl;
    for (size_t i = 0; i < nl.trees.size() && !e.rows && a.size() == b.size(); i++) {
        bool pole = false;
        const double va = tree_value(nl.trees[i], a, pole), vb = tree_value(nl.trees[i], b, pole);
        e.rows = pole || (nl.tsense[i] != ZTR_GREATER_EQUAL && va > vb) || (nl.tsense[i] != ZTR_LESS_EQUAL && va < vb);
    }
    return e;
}

// Runs that narrow the domains' margins beyond the default, ten times
// each: a bound on a function's value holds its argument from zero
// there, at a distance the default margin cut off.
constexpr int kNarrowerMargins = 5;
constexpr double kMarginRunNodes = 2000;  // nodes of each run with another margin

// `run` within kMarginRunNodes (its options in `o`): the engine has been
// seen to branch without end where a row's margin lies far within its
// feasibility tolerance, and where a margin wider than a column's
// positive bound moves that bound.
Runs node_limited(const Runs &run, EngineOptions &o) {
    o = run.o;
    o.node_limit = std::min(o.node_limit, kMarginRunNodes);
    return run.with(o);
}

// The caller's limit that a run with another margin stopped at (not the
// node limit of node_limited), or 0: the check then ends at that limit.
int callers_limit(int rc, const EngineResult &w, const EngineOptions &caller) {
    if (rc != 0 || !ends_at_limit(w.status)) return 0;
    if (w.status == ZTR_STATUS_NODE_LIMIT && caller.node_limit > kMarginRunNodes) return 0;
    return w.status;
}

// A pole whose end may be capped (see pole_end), looked at with ever
// narrower margins from `r`'s (the default; `far` is the improvement
// that reached it from the margin ten times wider). A run that improves
// on the one before by no more than the tolerances, with a capped column
// or a row of functions at its cap, has reached the end: its optimum
// replaces `r`; so does a run stopped by its limit whose bound shows no
// such improvement. Otherwise `r` is left the best point found, unproven
// (SUBOPTIMAL), or at the caller's limit where a run stopped there: the
// engine has been seen to keep a logarithm's argument from zero by its
// own margin, and to call a model infeasible at a margin far below its
// tolerances.
void short_of_pole(const Runs &run, EngineResult &r, double far, const PoleEnd &end) {
    const EngineProblem &p = run.p;
    EngineOptions o;
    const Runs limited = node_limited(run, o);
    double margin = kDomainMargin;
    for (int k = 0; k < kNarrowerMargins; k++) {
        margin *= 0.1;
        EngineResult narrow;
        const int rc = limited.once(narrow, 0.0, false, margin);
        r.nodecount += narrow.nodecount;
        r.itercount += narrow.itercount;
        if (const int limit = callers_limit(rc, narrow, run.o)) {
            if (narrow.has_solution && (p.sense < 0 ? narrow.objval > r.objval : narrow.objval < r.objval)) {
                narrow.nodecount = r.nodecount;
                narrow.itercount = r.itercount;
                r = std::move(narrow);
            }
            unconfirmed(r, limit, p.sense);
            return;
        }
        // A run stopped by its limit still tells how far its bound lies.
        const bool optimal = rc == 0 && narrow.status == ZTR_STATUS_OPTIMAL && narrow.has_solution;
        const double to = optimal ? narrow.objval : narrow.objbound;
        if (rc != 0 || !(std::fabs(to) < ZTR_INFINITY)) break;
        const double near = p.sense < 0 ? to - r.objval : r.objval - to;
        const bool flat = near <= gap_tolerance(run.o, r.objval);
        if (!optimal && !flat) break;
        const bool slower = near < 0.5 * far;  // than near a pole: the edge has a value
        if (optimal && near > 0.0) {
            narrow.nodecount = r.nodecount;
            narrow.itercount = r.itercount;
            r = std::move(narrow);
        }
        if (flat && end.at_cap(p, r.x)) return;
        // A run that stopped at a cap is confirmed by the next one.
        if (flat || (slower && !end.at_cap(p, r.x))) break;
        far = near;
    }
    unconfirmed(r, ZTR_STATUS_SUBOPTIMAL, p.sense);
}

// Whether the optima at three margins, each ten times the one before
// (`v[0]` at the narrowest), improve as near a pole: from each margin to
// the next narrower one by at least half as much as from the one before
// (see pole_check); the nearest improvement in `near`.
bool improves_as_near_a_pole(const Runs &run, const double (&v)[3], double &near) {
    near = run.p.sense < 0 ? v[0] - v[1] : v[1] - v[0];
    const double far = run.p.sense < 0 ? v[1] - v[2] : v[2] - v[1];
    return near > gap_tolerance(run.o, v[1]) && near >= 0.5 * far;
}

// An optimum at the margin a domain keeps an argument from zero (a
// logarithm's or a negative power's): the engine's value may stand for
// the function's pole. Checked against runs with the margin ten and a
// hundred times wider: near a pole the optimum improves at least as much
// from each margin to the next narrower one (by the same amount for a
// logarithm, more for a negative power), where a function with a value
// at the edge improves ten times less. A pole whose end may be capped is
// looked at closer (see short_of_pole). A pole makes the model unbounded
// (`r` then says so and true is returned); else the optimum, or what the
// closer look found, stands: unproven, at the caller's limit, where a run
// stopped there.
bool pole_check(const Runs &run, EngineResult &r, bool &looked) {
    if (!r.has_solution) return false;
    const EngineProblem &p = run.p;
    const EngineOptions &o = run.o;
    double value[3] = {r.objval, 0.0, 0.0};
    EngineResult wide[2];
    EngineOptions limits;
    const Runs limited = node_limited(run, limits);
    for (int k = 1; k < 3; k++) {
        EngineResult &w = wide[k - 1];
        const int rc = limited.once(w, 0.0, false, (k == 1 ? 10.0 : 100.0) * kDomainMargin);
        r.nodecount += w.nodecount;
        r.itercount += w.itercount;
        if (const int limit = callers_limit(rc, w, o)) unconfirmed(r, limit, p.sense);
        if (rc != 0 || w.status != ZTR_STATUS_OPTIMAL || !w.has_solution) return false;
        value[k] = w.objval;
    }
    double near = 0.0;
    if (!improves_as_near_a_pole(run, value, near)) return false;
    const PoleEnd end = pole_end(p, r.x, wide[1].x);
    looked = !end.caps.empty() || end.rows;
    if (looked) {
        short_of_pole(run, r, near, end);
        return false;
    }
    r = unbounded_result(p.sense, r.nodecount, r.itercount, std::move(r));
    return true;
}

// Values the engine reads as zero (its default epsilon).
constexpr double kEngineZero = 1e-9;

// Whether the point in `r` lies within the engine's zero of an argument's
// pole that its column's bound keeps nearer still: the engine cannot tell
// that bound from the pole there (y = 1/x over [1e-10, 0.5] was answered
// 2e9 where 2e10 is right).
bool past_engine_zero(const EngineProblem &p, const EngineResult &r) {
    if (!r.has_solution || !p.nl) return false;
    for (const PoleSite &site : pole_sites(p)) {
        const size_t j = (size_t) site.col;
        double bound;
        if (kept_from_zero(p, site, bound) && std::fabs(bound - site.at) < kEngineZero && j < r.x.size() &&
            std::fabs(r.x[j] - site.at) <= 10.0 * kEngineZero)
            return true;
    }
    return false;
}

// Whether a function at the point in `r` takes a value at the engine's
// infinity `inf`, where its arithmetic ends: the engine's point stops
// there, not at an optimum (log(1 + exp(2x)) >= 0.5 with max x was answered
// 23.03, where exp(2x) reaches 1e20).
bool at_engine_infinity(const EngineProblem &p, const EngineResult &r, double inf) {
    if (!r.has_solution) return false;
    const double edge = inf * (1.0 - 1e-6);
    return any_function_tree(p, [&](const NLTree &t) { return tree_largest(t, r.x) >= edge; });
}

// Whether the point `x` breaks a row of functions beyond the tolerances.
bool breaks_function_rows(const EngineProblem &p, const std::vector<double> &x) {
    const NlParts &nl = *p.nl;
    for (size_t i = 0; i < nl.trees.size(); i++) {
        bool pole = false;
        const double v = tree_value(nl.trees[i], x, pole), rhs = nl.trhs[i];
        const double tol = 1e-5 * std::max(1.0, std::fabs(rhs));
        if (pole || (nl.tsense[i] != ZTR_GREATER_EQUAL && v > rhs + tol) ||
            (nl.tsense[i] != ZTR_LESS_EQUAL && v < rhs - tol))
            return true;
    }
    return false;
}

// The optimum of the model with column j held within at + side [d, 2d],
// in `v` (its point in `x`); false when the run ends without one. Its
// counts go to `tally`.
bool optimum_near(const Runs &run, int j, double at, double side, double d, double &v, std::vector<double> &x,
                  EngineResult &tally) {
    EngineProblem q = run.p;
    q.lb[(size_t) j] = side > 0 ? at + d : at - 2.0 * d;
    q.ub[(size_t) j] = side > 0 ? at + 2.0 * d : at - d;
    if (q.lb[(size_t) j] < run.p.lb[(size_t) j] || q.ub[(size_t) j] > run.p.ub[(size_t) j]) return false;
    const Runs near = run.over(q);
    EngineResult r;
    // The domains' margins well inside the range held.
    const int rc = near.once(r, 0.0, false, 1e-2 * kDomainMargin);
    tally.nodecount += r.nodecount;
    tally.itercount += r.itercount;
    // So near zero the engine has been seen to call a point that breaks a
    // row of functions by far optimal: such a point tells nothing.
    if (rc != 0 || r.status != ZTR_STATUS_OPTIMAL || !r.has_solution || breaks_function_rows(run.p, r.x)) return false;
    v = r.objval;
    x = std::move(r.x);
    return true;
}

// An optimum that the margins of the domains kept away from a pole the
// objective runs into (a negative power or logarithm of an argument that
// reaches zero): the margins hold the argument where the pole's values
// are smaller than the optimum's, so no optimum sits at their edge. Each
// side of zero that an argument of one continuous column reaches is tried
// with the column held at distances 1e-1, 1e-3, 1e-5 from the zero (and
// nearer, see kProbeSteps, where rows may cap the pole): an objective
// that improves at least as much from each distance to the next
// (as near a pole, see pole_check) makes the model unbounded (`r` then
// says so and true is returned).
bool pole_probe(const Runs &run, EngineResult &r) {
    const EngineProblem &p = run.p;
    if (!run.own_obj || run.levels || !r.has_solution || !p.nl) return false;
    std::vector<double> lo, hi;  // implied bounds, made when first needed
    int tried = 0;
    for (const PoleSite &site : pole_sites(p))
        for (double side : {site.positive_side, -site.positive_side}) {
            // An integer column keeps a distance of 1 from the zero; a bound
            // short of the zero on that side keeps the column from it.
            const bool short_of_zero = side > 0 ? p.lb[site.col] > site.at : p.ub[site.col] < site.at;
            if (p.vtype[site.col] != 'C' || (side != site.positive_side && !site.both) || short_of_zero ||
                tried == kProbeSides)
                continue;
            tried++;
            double v[kProbeSteps.size()];
            std::vector<double> xs[kProbeSteps.size()];
            const size_t steps = in_function_rows(p, site.col) ? kProbeSteps.size() : 3;
            bool all = true;
            for (size_t k = 0; k < steps && all; k++)
                all = optimum_near(run, site.col, site.at, side, kProbeSteps[k], v[k], xs[k], r);
            if (!all) continue;
            // A column that holds a function's value at the site and has a
            // bound (given or implied by the rows) on the side its values run
            // to holds the argument from zero: it caps the pole.
            if (!site.results.empty() && lo.empty()) implied_bounds(p, lo, hi);
            std::vector<std::pair<int, double>> caps;
            result_caps(site, lo, hi, xs[2], xs[0], caps);
            if (!caps.empty()) continue;
            bool pole = true;
            for (size_t k = 2; k < steps; k++) {
                const double near = p.sense < 0 ? v[k] - v[k - 1] : v[k - 1] - v[k];
                const double far = p.sense < 0 ? v[k - 1] - v[k - 2] : v[k - 2] - v[k - 1];
                pole = pole && run.better(v[k], v[k - 1]) && run.better(v[k - 1], v[k - 2]) && near >= 0.5 * far;
            }
            if (pole) {
                r = unbounded_result(p.sense, r.nodecount, r.itercount, std::move(r));
                return true;
            }
        }
    return false;
}

// The problem `p` with column j's range cut at `at` to the side `side` of it.
EngineProblem one_side_of(const EngineProblem &p, int j, double at, double side) {
    EngineProblem q = p;
    if (side > 0) q.lb[(size_t) j] = std::max(q.lb[(size_t) j], at);
    else q.ub[(size_t) j] = std::min(q.ub[(size_t) j], at);
    return q;
}

// The optimum of the model with column j's range cut at `at` to the side
// `side` of it, in `side_r`; its code.
int one_side(const Runs &run, int j, double at, double side, EngineResult &side_r) {
    const EngineProblem q = one_side_of(run.p, j, at, side);
    return run.over(q).once(side_r);
}

constexpr int kSplitSites = 2;  // zeros split_at_poles cuts at most

// The first kSplitSites sites whose zero lies inside their column's range,
// with the argument allowed on either side of it.
std::vector<PoleSite> interior_poles(const EngineProblem &p) {
    std::vector<PoleSite> inside;
    for (PoleSite &site : pole_sites(p)) {
        const int j = site.col;
        if (site.both && p.lb[j] < site.at && site.at < p.ub[j] && (int) inside.size() < kSplitSites)
            inside.push_back(std::move(site));
    }
    return inside;
}

// An optimum over a range around a zero that a division or a negative
// integer power of a column's argument must avoid: the engine's relaxation
// over such a range has been seen to miss the optimum (max 0.001x - x^-2
// over [-100, 2]: -0.1001 at x = -100 where -0.0189 is right). The model
// is solved over each side of the zero: the better side's optimum, or its
// unboundedness, replaces `r` when it beats it (true then).
bool split_at_poles(const Runs &run, EngineResult &r) {
    const EngineProblem &p = run.p;
    if (!run.own_obj || run.levels || !r.has_solution || !p.nl) return false;
    for (const PoleSite &site : interior_poles(p)) {
        const int j = site.col;
        for (double side : {1.0, -1.0}) {
            EngineResult half;
            const int rc = one_side(run, j, site.at, side, half);
            r.nodecount += half.nodecount;
            r.itercount += half.itercount;
            if (rc != 0) continue;
            if (half.status == ZTR_STATUS_UNBOUNDED) {
                r = unbounded_result(p.sense, r.nodecount, r.itercount, std::move(half));
                return true;
            }
            if (half.status == ZTR_STATUS_OPTIMAL && half.has_solution && run.better(half.objval, r.objval)) {
                half.nodecount = r.nodecount;
                half.itercount = r.itercount;
                r = std::move(half);
                return true;
            }
        }
    }
    return false;
}

constexpr double kMaxBox = 1e9;  // the largest box that tells anything at the engine's tolerances
// The least box of the check of a function model's improving column: a
// small cost along it overtakes the functions' values only far out.
constexpr double kRayBox = 1e6;
// A row broken by more than this many feasibility tolerances is solved for again.
constexpr double kTighterAbove = 2.0;

// Whether a column other than a binary lacks a bound on a side.
bool has_free_column(const EngineProblem &p) {
    for (int j = 0; j < p.ncols; j++)
        if (p.vtype[j] != 'B' && (p.lb[j] <= -kInfiniteBound || p.ub[j] >= kInfiniteBound)) return true;
    return false;
}

// Whether the problem has expression trees or function constraints.
bool has_functions(const EngineProblem &p) {
    const NlParts &nl = *p.nl;
    if (nl.obj.size() > 0 || !nl.trees.empty()) return true;
    for (const GenConstr &g : nl.gencons)
        if (g.type >= ZTR_GENCONSTR_POLY && g.type <= ZTR_GENCONSTR_NL) return true;
    return false;
}

// Whether the linear objective `cost` improves along a column without a
// bound on that side, given or implied by the data (see implied_bounds).
bool improves_unbounded(const EngineProblem &p, const std::vector<double> &cost) {
    std::vector<double> lo, hi;
    implied_bounds(p, lo, hi);
    for (int j = 0; j < p.ncols && j < (int) cost.size(); j++) {
        const double c = p.sense * cost[j];
        if (p.vtype[j] != 'B' &&
            ((c < 0.0 && hi[(size_t) j] >= kInfiniteBound) || (c > 0.0 && lo[(size_t) j] <= -kInfiniteBound)))
            return true;
    }
    return false;
}

// Whether the quadratic objective is not convex in its sense (beside a
// column without a bound): the engine has been seen to prove a wrong
// optimum there, near the data, both over an integer column without a
// bound (a better point lay close by) and over continuous ones along a
// flat direction of three columns (the objective improved without end),
// where the same model with the columns boxed was solved right.
bool curved_against_sense(const EngineProblem &p, int threads) {
    return !engine_quadratic_is_psd(p.ncols, p.qrow, p.qcol, p.qval, p.sense < 0 ? -1.0 : 1.0, threads);
}

// Whether the engine's word on the model needs checking: a column
// without a bound beside the engine's SOS, indicator or absolute-value
// forms (general constraints other than AND, OR and the function kinds,
// SOS sets, piecewise-linear objective terms). Over such a relaxation the
// engine has been seen to report an unbounded model optimal at a finite
// point or infeasible, and to fail outright.
bool needs_boxed_check(const EngineProblem &p, bool own_obj) {
    const NlParts &nl = *p.nl;
    bool combinatorial = !nl.sos.empty() || (own_obj && !nl.pwl.empty());
    for (const GenConstr &g : nl.gencons) switch (g.type) {
            case ZTR_GENCONSTR_MAX:
            case ZTR_GENCONSTR_MIN:
            case ZTR_GENCONSTR_ABS:
            case ZTR_GENCONSTR_NORM:
            case ZTR_GENCONSTR_PWL:
            case ZTR_GENCONSTR_INDICATOR: combinatorial = true; break;
            default: break;
        }
    return combinatorial && has_free_column(p);
}

// A run of the engine whose answer is checked where needs_boxed_check
// says so, against runs with every column's missing bounds set to a box
// +-M (M beyond the finite bounds and the values found). A point of the
// boxed model is a point of the model. So:
// - OPTIMAL at value v: the box M must find nothing better. If it does,
//   v was no optimum; the box 2M decides between an unbounded model (the
//   optimum moves with the box) and the boxed optimum, which the larger
//   box confirms. A point too far out for the box (a huge value the
//   engine stopped at) stands unless the optimum moves with the box.
// - INFEASIBLE or a failure of the engine: a point in the box M shows the
//   model feasible, and the box 2M tells as above. A boxed model without a
//   point leaves the claim (or the failure) as it was.
// A boxed run that ends at a limit reports that limit, with its points:
// a claim the check could not finish is no claim.

// The claim in `r` was not confirmed: the check stopped at `limit`. The
// points found stay, without a bound.
void unconfirmed(EngineResult &r, int limit, int sense) {
    r.status = limit;
    r.objbound = sense < 0 ? ZTR_INFINITY : -ZTR_INFINITY;
    r.mipgap = ZTR_INFINITY;
}

// The box of the check: beyond every finite bound, right-hand side and
// point of a general constraint.
double data_box(const EngineProblem &p, const std::vector<EngineRow> &extra) {
    double m = std::max(5000.0, 4.0 * largest_finite_value(p));
    auto beyond = [&m](double v) {
        if (std::fabs(v) < kInfiniteBound) m = std::max(m, 4.0 * std::fabs(v));
    };
    for (const EngineRow &row : extra) {
        beyond(row.lo);
        beyond(row.hi);
    }
    for (const GenConstr &g : p.nl->gencons) {
        beyond(g.rhs);
        beyond(g.constant);
        for (double v : g.xpts) beyond(v);
        for (double v : g.ypts) beyond(v);
    }
    return m;
}

// Whether the run `r` (its code `rc`) failed while the engine solved.
bool failed_solving(int rc, const EngineResult &r) {
    return rc == ZTR_ERROR_INTERNAL && r.error.rfind("The nonlinear engine failed while solving", 0) == 0;
}

// Whether a run's end leaves no point on its side: infeasible, or
// nothing beats the cutoff.
bool empty_end(int status) { return status == ZTR_STATUS_INFEASIBLE || status == ZTR_STATUS_CUTOFF; }

// The pools of `a` and `b` (each best first) as one in `to` (either of
// them), best first, within the pool's size.
void merge_pools(int sense, int size, EngineResult &a, EngineResult &b, EngineResult &to) {
    std::vector<std::vector<double>> xs;
    std::vector<double> objs;
    size_t i = 0, k = 0;
    const size_t na = std::min(a.pool_x.size(), a.pool_obj.size()), nb = std::min(b.pool_x.size(), b.pool_obj.size());
    while ((i < na || k < nb) && (int) xs.size() < std::max(1, size)) {
        const bool from_a =
            k >= nb || (i < na && (sense < 0 ? a.pool_obj[i] >= b.pool_obj[k] : a.pool_obj[i] <= b.pool_obj[k]));
        EngineResult &from = from_a ? a : b;
        size_t &at = from_a ? i : k;
        xs.push_back(std::move(from.pool_x[at]));
        objs.push_back(from.pool_obj[at++]);
    }
    to.pool_x = std::move(xs);
    to.pool_obj = std::move(objs);
    to.solcount = (int) to.pool_x.size();
}

// The result of a model shown to have no point, before any search.
EngineResult infeasible_result(int sense) {
    EngineResult r;
    r.is_mip = true;
    r.status = ZTR_STATUS_INFEASIBLE;
    r.objval = r.objbound = sense < 0 ? -ZTR_INFINITY : ZTR_INFINITY;
    r.mipgap = ZTR_INFINITY;
    return r;
}

// The end of the whole range from the ends `a` and `b` of its two sides:
// an unbounded side makes it unbounded, a side with no point leaves the
// other; else the better point, with the weaker bound, and the end of the
// side that did not finish (optimal where both did). A side that may be
// unbounded makes a point found on the other unproven.
EngineResult joined(int sense, int pool, EngineResult &&a, EngineResult &&b) {
    const double nodes = a.nodecount + b.nodecount, iters = a.itercount + b.itercount;
    if (a.status == ZTR_STATUS_UNBOUNDED || b.status == ZTR_STATUS_UNBOUNDED)
        return unbounded_result(sense, nodes, iters, std::move(a.status == ZTR_STATUS_UNBOUNDED ? a : b));
    EngineResult r;
    if (empty_end(a.status) && empty_end(b.status)) {
        r = std::move(a.status == ZTR_STATUS_CUTOFF ? a : b);
    } else if (empty_end(b.status) || empty_end(a.status)) {
        r = std::move(empty_end(b.status) ? a : b);
    } else {
        const bool first =
            !b.has_solution || (a.has_solution && !(sense < 0 ? b.objval > a.objval : b.objval < a.objval));
        EngineResult &best = first ? a : b, &other = first ? b : a;
        int status = best.status == ZTR_STATUS_OPTIMAL ? other.status : best.status;
        if (status == ZTR_STATUS_INF_OR_UNBD) {
            const int rest = (best.status == ZTR_STATUS_INF_OR_UNBD ? other : best).status;
            if (ends_at_limit(rest)) status = rest;
            else if (best.has_solution) status = ZTR_STATUS_SUBOPTIMAL;
        }
        const double bound = sense < 0 ? std::max(a.objbound, b.objbound) : std::min(a.objbound, b.objbound);
        merge_pools(sense, pool, best, other, best);
        r = std::move(best);
        r.status = status;
        r.objbound = bound;
        r.mipgap = r.has_solution ? relative_gap(r.objval, bound) : ZTR_INFINITY;
    }
    r.nodecount = nodes;
    r.itercount = iters;
    return r;
}

// A failure of the engine over a range around a zero that a division or
// a negative integer power must avoid (it has been seen to find no branch
// where a row of 1/x held x near zero): the model is solved over each
// side of the zero. An unbounded side makes the model unbounded; else the
// better optimum stands, or infeasibility where both sides are
// infeasible. The code of the run that stands.
int split_after_failure(const Runs &run, int rc, EngineResult &r) {
    const EngineProblem &p = run.p;
    if (!failed_solving(rc, r) || !run.own_obj || run.levels || !p.nl) return rc;
    for (const PoleSite &site : interior_poles(p)) {
        const int j = site.col;
        EngineResult half[2];
        bool done = true;
        for (int k = 0; k < 2 && done; k++) {
            const int hrc = one_side(run, j, site.at, k == 0 ? 1.0 : -1.0, half[k]);
            const int st = half[k].status;
            done = hrc == 0 && (st == ZTR_STATUS_UNBOUNDED || st == ZTR_STATUS_INFEASIBLE ||
                                (st == ZTR_STATUS_OPTIMAL && half[k].has_solution));
        }
        if (!done) continue;
        r = joined(p.sense, run.o.pool_solutions, std::move(half[0]), std::move(half[1]));
        return 0;
    }
    return rc;
}

// Margins, times the default, of the runs of failed_near_pole.
constexpr std::array<double, 5> kFailureMargins = {1e1, 1e2, 1e3, 1e4, 1e5};

// A failure of the engine on a model whose functions have poles: its LP
// has been seen to fail as the optimum ran towards a pole (1/u + 1/u^2
// with u within 1e-5 of zero). The model is solved with ever wider
// margins (within kMarginRunNodes each) until three in a row are solved:
// where their optima improve as near a pole (see pole_check) and nothing
// may cap it, the model is unbounded; else the point at the narrowest of
// them stands, unproven. At a limit of the caller's, that limit stands.
// The code of the run that stands.
int failed_near_pole(const Runs &run, int rc, EngineResult &r) {
    const EngineProblem &p = run.p;
    if (!failed_solving(rc, r) || !run.own_obj || run.levels || !p.nl || pole_sites(p).empty()) return rc;
    EngineOptions limits;
    const Runs limited = node_limited(run, limits);
    std::vector<EngineResult> solved;  // narrowest margin first
    double nodes = r.nodecount, iters = r.itercount;
    for (size_t k = 0; k < kFailureMargins.size() && solved.size() < 3; k++) {
        EngineResult w;
        const int wrc = limited.once(w, 0.0, false, kFailureMargins[k] * kDomainMargin);
        nodes += w.nodecount;
        iters += w.itercount;
        if (const int limit = callers_limit(wrc, w, run.o)) {
            r = std::move(solved.empty() ? w : solved.front());
            r.nodecount = nodes;
            r.itercount = iters;
            unconfirmed(r, limit, p.sense);
            return 0;
        }
        if (wrc == 0 && w.status == ZTR_STATUS_OPTIMAL && w.has_solution) solved.push_back(std::move(w));
        else if (!solved.empty()) break;
    }
    if (solved.empty()) return rc;
    double near = 0.0;
    if (solved.size() == 3 &&
        improves_as_near_a_pole(run, {solved[0].objval, solved[1].objval, solved[2].objval}, near)) {
        const PoleEnd end = pole_end(p, solved[0].x, solved[2].x);
        if (end.caps.empty() && !end.rows) {
            r = unbounded_result(p.sense, nodes, iters, std::move(solved[0]));
            return 0;
        }
    }
    r = std::move(solved[0]);
    r.nodecount = nodes;
    r.itercount = iters;
    unconfirmed(r, ZTR_STATUS_SUBOPTIMAL, p.sense);
    return 0;
}

// The solution of `from` (its points, values and gap) in `to`.
void take_solution(EngineResult &&from, EngineResult &to) {
    to.has_solution = from.has_solution;
    to.x = std::move(from.x);
    to.rowact = std::move(from.rowact);
    to.pool_x = std::move(from.pool_x);
    to.pool_obj = std::move(from.pool_obj);
    to.solcount = from.solcount;
    to.objval = from.objval;
    to.mipgap = from.mipgap;
}

// A later search of the same model (its code `rc`, result `r`) after the
// search `earlier`, whose points are the model's all the same: where the
// later one failed, the better of them stay beside its failure (for the
// runs after it); where it ended without a point or at a worse one, and
// did not find the model unbounded or infeasible, they stand, at its limit
// or unproven (the whole time limit may have gone to the earlier search;
// the trial of first_run had found 13 points, within 7e-10 of the optimum,
// when the searches after it failed and ran out of time). The code that
// stands.
int keep_earlier_points(const Runs &run, int rc, EngineResult &r, EngineResult &&earlier) {
    if (!earlier.has_solution || (r.has_solution && !run.better(earlier.objval, r.objval))) return rc;
    if (rc != 0) {
        take_solution(std::move(earlier), r);
        return rc;
    }
    // A verdict of no optimum is left to the checks that follow (the boxes
    // decide an infeasible claim where the engine has been seen to make one
    // wrongly, with a point at hand).
    if (r.status == ZTR_STATUS_UNBOUNDED || r.status == ZTR_STATUS_INF_OR_UNBD || r.status == ZTR_STATUS_INFEASIBLE)
        return rc;
    const int limit = ends_at_limit(r.status) ? r.status : ZTR_STATUS_SUBOPTIMAL;
    take_solution(std::move(earlier), r);
    r.error.clear();
    unconfirmed(r, limit, run.p.sense);
    return 0;
}

// The engine's primal heuristics have been seen to fail over such columns
// (invalid data), and its SOS2 presolve over aggregated ones: once more
// without either. Its LP has been seen to fail over an epigraph row whose
// offset is large (6e10 beside an integer optimum of 49: the row's cuts
// held to 1e-6 beside terms near 1e10), in both runs: a third has the
// offset as the row's side, which the engine holds within its tolerance
// relative to the side (see Run::read_result). The code of the run that
// stands.
int again_carefully(const Runs &run, int rc, EngineResult &r) {
    if (!failed_solving(rc, r)) return rc;
    if (run.o.output && run.h.log)
        run.h.log("The nonlinear engine failed: solving again without its primal heuristics and aggregations");
    EngineResult again;
    int arc = run.once(again, 0.0, true);
    if (arc != 0 && failed_solving(arc, again) && run.own_obj && run.offset != 0.0 && objective_in_epigraph(run.p) &&
        !run.o.epigraph_split) {
        if (run.o.output && run.h.log)
            run.h.log("The nonlinear engine failed again: solving with the objective's constant as a side");
        EngineOptions side = run.o;
        side.epigraph_offset_side = true;
        again = EngineResult();
        arc = run.with(side).once(again, 0.0, true);
    }
    if (arc != 0) return rc;
    // A stalled search keeps its points (see solve_once).
    arc = keep_earlier_points(run, 0, again, std::move(r));
    r = std::move(again);
    return arc;
}

// The largest violation of a linear row of the problem (or of `extra`) at
// the point `x`, in the rows' own units, beyond the rounding of the sum.
double row_violation(const EngineProblem &p, const std::vector<EngineRow> &extra, const std::vector<double> &x) {
    double worst = 0.0;
    auto over = [&](double act, double rounding, double lo, double hi) {
        if (lo > -kInfiniteBound) worst = std::max(worst, lo - act - rounding);
        if (hi < kInfiniteBound) worst = std::max(worst, act - hi - rounding);
    };
    for (int i = 0; i < p.nrows; i++) {
        double rounding = 0.0;
        const double act = row_sum(p, i, x, rounding);
        over(act, rounding, p.rlo[i], p.rhi[i]);
    }
    for (const EngineRow &row : extra) {
        double scale = 0.0;
        const double act = linear_sum(row.ind.data(), row.val.data(), row.ind.size(), x, scale);
        over(act, sum_rounding(scale, row.ind.size()), row.lo, row.hi);
    }
    return worst;
}

// The caller's limits `o` less the nodes and iterations a search before
// this one spent.
void spent(EngineOptions &o, double nodes, double iters) {
    o.node_limit -= nodes;
    if (o.iteration_limit < 1e100) o.iteration_limit = std::max(1.0, o.iteration_limit - iters);
}

// A verdict of no point (in `r`) with the tighter tolerance of
// again_tighter, after a point that broke a row, settled by a run at the
// caller's tolerance without the engine's presolve (with what the runs
// before left of the node limit): its verdict of no point stands, as does
// its point where it meets the rows (true then, `r` that run's); else
// nothing is settled. The presolve has been seen to end a small model of a
// max over integers at a point that broke a row by 2 (its log said so),
// which has no point at all.
bool settled_without_presolve(const Runs &run, EngineResult &r) {
    if (run.o.presolve == 0) return false;
    EngineOptions plain = run.o;
    plain.presolve = 0;
    spent(plain, r.nodecount, 0.0);
    if (plain.node_limit < 1.0) return false;
    EngineResult third;
    if (run.with(plain).once(third) != 0) return false;
    const double tol = std::max(run.o.feas_tol, 1e-9);
    const bool settled = third.status == ZTR_STATUS_INFEASIBLE ||
                         (third.has_solution && row_violation(run.p, run.extra, third.x) <= kTighterAbove * tol);
    if (!settled) return false;
    if (run.o.output && run.h.log)
        run.h.log(third.has_solution ? "A run without the engine's presolve found a point that meets the rows"
                                     : "A run without the engine's presolve found no point either: infeasible");
    third.nodecount += r.nodecount;
    third.itercount += r.itercount;
    r = std::move(third);
    return true;
}

// A point whose integer columns lie within the integrality tolerance of
// integers breaks a row by that distance times the row's coefficients
// (x = 1.9999999996666666 for 2 broke a row of coefficients near 1e4 by
// 3.3e-6). Before such a point is given up, its integer columns are
// rounded and held there, and the engine solves for the continuous ones
// (with the options of `run`, what the runs before left of the node
// limit): a point of that run that meets the rows, at a value within the
// gap of the engine's, takes the place of the point of `r`, whose search's
// claim stands (true).
bool rounded_meets_rows(const Runs &run, EngineResult &r) {
    const EngineProblem &p = run.p;
    if (!r.has_solution || (int) r.x.size() < p.ncols ||
        (r.status != ZTR_STATUS_OPTIMAL && r.status != ZTR_STATUS_SUBOPTIMAL))
        return false;
    EngineProblem held = p;
    bool any = false;
    for (int j = 0; j < p.ncols; j++) {
        const char t = p.vtype[(size_t) j];
        if (t != 'B' && t != 'I' && t != 'N') continue;
        const double v = std::round(r.x[(size_t) j]);
        // Not a point the engine took as integral: nothing to round.
        if (!(std::fabs(v - r.x[(size_t) j]) <= std::max(run.o.int_feas_tol, 1e-9))) return false;
        held.lb[(size_t) j] = held.ub[(size_t) j] = v;
        any = true;
    }
    if (!any) return false;
    EngineOptions quiet = run.o;
    quiet.output = false;
    spent(quiet, r.nodecount, 0.0);
    if (quiet.node_limit < 1.0) return false;
    EngineResult fixed;
    if (run.over(held).with(quiet).once(fixed) != 0 || fixed.status != ZTR_STATUS_OPTIMAL || !fixed.has_solution ||
        (int) fixed.x.size() < p.ncols)
        return false;
    const double tol = std::max(run.o.feas_tol, 1e-9);
    if (row_violation(p, run.extra, fixed.x) > kTighterAbove * tol || run.better(r.objval, fixed.objval)) return false;
    if (run.o.output && run.h.log)
        run.h.log("With its integer columns rounded, the nonlinear engine's point meets the rows");
    r.x = std::move(fixed.x);
    r.objval = fixed.objval;
    if (!r.pool_x.empty()) r.pool_x[0] = r.x;
    if (!r.pool_obj.empty()) r.pool_obj[0] = r.objval;
    r.mipgap = relative_gap(r.objval, r.objbound);
    r.nodecount += fixed.nodecount;
    r.itercount += fixed.itercount;
    return true;
}

// The engine holds rows within its tolerance relative to the rows of its
// own presolved problem, which may let a point break a row of the model
// by several times the feasibility tolerance (and so reach an objective
// value the model does not have). Such a point is solved for again once,
// with the tolerance tightened by that factor; the run that stands. A
// point of that run that still breaks a row so proves nothing: the engine
// holds no tighter tolerance (a row's tolerance grows with its sides, and
// an integer row with sides near 1e11 was broken by 8), and the end is
// NUMERIC; so is a verdict of no point after a point so near. Not with a
// callback.
int again_tighter(const Runs &run, int rc, EngineResult &r) {
    // A callback's search is not repeated: the callback would see it twice.
    if (rc != 0 || !r.has_solution || (int) r.x.size() < run.p.ncols || nl_callbacks_wanted(run.h)) return rc;
    const double tol = std::max(run.o.feas_tol, 1e-9);
    const double vio = row_violation(run.p, run.extra, r.x);
    if (!(vio > kTighterAbove * tol)) return rc;
    if (run.o.output && run.h.log)
        run.h.log("The nonlinear engine's point breaks a row by " + std::to_string(vio) +
                  ": solving again with a tighter feasibility tolerance");
    EngineOptions tight = run.o;
    tight.feas_tol = std::max(1e-9, tol * tol / (2.0 * vio));
    // The second run has what the first left of the node limit: none left,
    // and the point stands unproven at that limit.
    spent(tight, r.nodecount, 0.0);
    if (tight.node_limit < 1.0) {
        if (r.status == ZTR_STATUS_OPTIMAL) r.status = ZTR_STATUS_NODE_LIMIT;
        return rc;
    }
    const Runs again = run.with(tight);
    EngineResult second;
    if (again.once(second) != 0) {
        // No second answer: the first point still breaks the row.
        if (rounded_meets_rows(again, r)) return rc;
        if (run.o.output && run.h.log)
            run.h.log("The nonlinear engine failed with the tighter tolerance: no optimum is proven");
        if (r.status == ZTR_STATUS_OPTIMAL || r.status == ZTR_STATUS_SUBOPTIMAL) r.status = ZTR_STATUS_NUMERIC;
        return rc;
    }
    second.nodecount += r.nodecount;
    second.itercount += r.itercount;
    r = std::move(second);
    const double left = r.has_solution ? row_violation(run.p, run.extra, r.x) : 0.0;
    if (left > kTighterAbove * tol && r.status != ZTR_STATUS_NUMERIC && !rounded_meets_rows(again, r)) {
        if (run.o.output && run.h.log)
            run.h.log("The nonlinear engine's point still breaks a row by " + std::to_string(left) +
                      ": no optimum is proven");
        r.status = ZTR_STATUS_NUMERIC;
    } else if ((r.status == ZTR_STATUS_INFEASIBLE || r.status == ZTR_STATUS_INF_OR_UNBD) &&
               !settled_without_presolve(run, r)) {
        // A point near the rows, then none at all: the engine has been seen
        // to call a model infeasible with the tighter tolerance where a
        // point meets every row to 1e-11.
        if (run.o.output && run.h.log)
            run.h.log("The nonlinear engine found no point with the tighter tolerance: its verdict is not proven");
        r.status = ZTR_STATUS_NUMERIC;
    }
    return 0;
}

// The part of a step between two engine points, relative to its largest
// entry, under which an entry counts as rounding.
constexpr double kRoundingMove = 1e-9;

// Whether the optima `a` and `b` of two boxes, on a model of linear and
// quadratic rows alone, lie on no direction that leads on without end
// (see leads_on_without_end).
bool no_ray_between(const EngineProblem &p, const EngineResult &a, const EngineResult &b) {
    if (!rows_alone(p) || (int) a.x.size() < p.ncols || (int) b.x.size() < p.ncols) return false;
    std::vector<double> d((size_t) p.ncols);
    double top = 0.0;
    for (int j = 0; j < p.ncols; j++) top = std::max(top, std::fabs(d[j] = b.x[j] - a.x[j]));
    // What moved by rounding alone did not move: two columns held by an
    // ellipse, 7.6e-13 apart beside a step of 5,000, hid the ray.
    for (double &v : d)
        if (std::fabs(v) <= kRoundingMove * top) v = 0.0;
    return !leads_on_without_end(p, b.x, d);
}

// The claim of `r` (code `rc`, engine point up to `xmax`) checked in the
// boxes `m` and 2m (see the rules above solve_checked).
int boxed_check(const Runs &run, int rc, EngineResult &r, double m, double xmax) {
    const EngineProblem &p = run.p;
    if (run.o.output && run.h.log)
        run.h.log("Checking the nonlinear engine's answer on the model with its free columns boxed");
    // The check runs are the library's own: the line above is all the log
    // says of them, not the engine's whole log again for each box.
    EngineOptions silent = run.o;
    silent.output = false;
    const Runs boxed = run.with(silent);
    EngineResult b1, b2;
    const int rc1 = boxed.once(b1, m);
    const double nodes = r.nodecount, iters = r.itercount;
    auto count = [&](EngineResult &to, const EngineResult &also) {
        to.nodecount += also.nodecount;
        to.itercount += also.itercount;
    };
    // The objective improves with the box: no solution, no bound.
    auto unbounded = [&]() {
        r = unbounded_result(p.sense, nodes + b1.nodecount + b2.nodecount, iters + b1.itercount + b2.itercount,
                             std::move(b2));
        return 0;
    };
    if (rc1 != 0 || !b1.has_solution) {
        if (rc != 0 && rc1 == 0 && ends_at_limit(b1.status)) {
            // The engine failed and the run that could tell stopped at a
            // limit: that limit is the answer, not the failure.
            r = std::move(b1);
            r.nodecount += nodes;
            r.itercount += iters;
            return 0;
        }
        count(r, b1);
        if (rc == 0 && rc1 == 0 && ends_at_limit(b1.status)) unconfirmed(r, b1.status, p.sense);
        return rc;  // no point in the box: the claim stands as it was
    }
    if (rc == 0 && r.status == ZTR_STATUS_OPTIMAL && r.has_solution && !run.better(b1.objval, r.objval)) {
        count(r, b1);
        if (ends_at_limit(b1.status)) {
            unconfirmed(r, b1.status, p.sense);
            return rc;
        }
        if (xmax <= m || b1.status != ZTR_STATUS_OPTIMAL) return rc;  // confirmed
        // The engine's point lies beyond the box: unbounded if the optimum
        // moves with the box, else the point stands. Over linear and
        // quadratic rows alone it moves so only along a direction without
        // end: min x^2 - 2e9 x, whose optimum at 1e9 moved with boxes of
        // 5e3 and 1e4, is no unbounded model.
        const int rc2 = boxed.once(b2, 2.0 * m);
        if (rc2 == 0 && b2.has_solution && run.beats_box(b2.objval, b1) && !no_ray_between(p, b1, b2))
            return unbounded();
        count(r, b2);
        if (rc2 == 0 && ends_at_limit(b2.status)) unconfirmed(r, b2.status, p.sense);
        return rc;
    }
    if (b1.status != ZTR_STATUS_OPTIMAL) {
        r = std::move(b1);
        r.nodecount += nodes;
        r.itercount += iters;
        return 0;
    }
    const int rc2 = boxed.once(b2, 2.0 * m);
    const bool beaten = rc2 == 0 && b2.has_solution && run.beats_box(b2.objval, b1);
    if (rc2 == 0 && b2.status == ZTR_STATUS_OPTIMAL && b2.has_solution && !beaten) {
        count(b1, b2);
        r = std::move(b1);
    } else if (beaten && !no_ray_between(p, b1, b2)) {
        // A point in the larger box beats the optimum of the smaller one.
        return unbounded();
    } else if (beaten) {
        // It does so along no direction without end: the larger box's
        // point stands, unproven (the box's bound is none of the model's).
        count(b2, b1);
        r = std::move(b2);
        unconfirmed(r, ZTR_STATUS_SUBOPTIMAL, p.sense);
    } else {
        // The larger box ended at a limit or failed: the smaller box's
        // point stands, unproven.
        count(b1, b2);
        r = std::move(b1);
        unconfirmed(r, rc2 == 0 && b2.status != ZTR_STATUS_OPTIMAL ? b2.status : ZTR_STATUS_SUBOPTIMAL, p.sense);
    }
    r.nodecount += nodes;
    r.itercount += iters;
    return 0;
}

bool improves_before_callback_rows(const Api &A, const EngineProblem &p, const std::vector<double> &cost,
                                   const EngineOptions &o, const EngineHooks &h, Clock::time_point t0, EngineResult &r);

// The end of a search stopped as stalled whose best point is `stalled`,
// beside the boxes' run on the same model, `boxed` (its counts cover the
// stalled search too; `answered`: it ended without a failure). That point
// is the model's: the boxes' answer stands where it is no worse; else the
// stalled point does, unproven (at the boxes' limit where they stopped at
// one). 0.
int stalled_point_stands(const Runs &run, EngineResult &stalled, EngineResult &&boxed, bool answered) {
    if (answered && boxed.has_solution && !run.better(stalled.objval, boxed.objval)) {
        stalled = std::move(boxed);
        return 0;
    }
    if (run.o.output && run.h.log) run.h.log("The nonlinear engine's search stalled: its best point stands, unproven");
    stalled.error.clear();
    stalled.nodecount = boxed.nodecount;
    stalled.itercount = boxed.itercount;
    unconfirmed(stalled, answered && ends_at_limit(boxed.status) ? boxed.status : ZTR_STATUS_SUBOPTIMAL, run.p.sense);
    return 0;
}

// Nodes of a first search whose bound may stay at infinity (see first_run).
constexpr double kEpigraphTrialNodes = 1000;

// The first run of checked_whole. With a quadratic objective over columns
// without a bound, the engine's bound has been seen to stay at infinity
// with the objective's linear terms in its epigraph row (it branched
// without end on the row's column: max -0.5(x0 - x1)^2 - x0 + 0.3x1 over
// integers x0 >= 0 and free x1), and with them outside it (a convex
// integer quadratic of five columns). Such a search is tried within
// kEpigraphTrialNodes first; at that limit, with the bound still at
// infinity, it runs again with the linear terms outside, else as before.
// Not with a callback, which would see both searches, nor where the
// linear terms are outside the row from the start.
int first_run(const Runs &run, EngineResult &r, bool &at_edge) {
    const EngineProblem &p = run.p;
    const bool may_stall = run.own_obj && !run.levels && !p.qval.empty() && has_free_column(p) &&
                           !nl_callbacks_wanted(run.h) && !run.h.incumbent && run.o.node_limit > kEpigraphTrialNodes &&
                           !run.o.epigraph_split;
    if (!may_stall) return run.once(r, 0.0, false, kDomainMargin, &at_edge);
    EngineOptions trial = run.o, then = run.o;
    trial.node_limit = kEpigraphTrialNodes;
    const Runs tried = run.with(trial);
    int rc = tried.once(r, 0.0, false, kDomainMargin, &at_edge);
    if (rc != 0 || r.status != ZTR_STATUS_NODE_LIMIT) return rc;
    // The engine's bound near its infinity is no bound.
    then.epigraph_split = !(std::fabs(r.objbound) < 0.1 * kInfiniteBound);
    if (then.epigraph_split && run.o.output && run.h.log)
        run.h.log("The nonlinear engine found no bound: searching again with the objective's linear terms apart");
    // The caller's limits count both searches.
    const double nodes = r.nodecount, iters = r.itercount;
    spent(then, nodes, iters);
    const Runs again = run.with(then);
    at_edge = false;
    EngineResult tried_r = std::move(r);
    r = EngineResult();
    rc = keep_earlier_points(run, again.once(r, 0.0, false, kDomainMargin, &at_edge), r, std::move(tried_r));
    r.nodecount += nodes;
    r.itercount += iters;
    return rc;
}

// Nodes of a first search that may find no bound (see first_run_or_boxes).
constexpr double kBoxTrialNodes = 200;

// Nodes of a first search beside quadratic rows (see first_search_ran_on).
constexpr double kBoundTrialNodes = 2000;

// A first search over the engine's SOS, indicator or absolute-value forms
// beside columns without a bound (see needs_boxed_check), in a model
// without functions: the engine has been seen to search such an unbounded
// model without end, finding ever better points and no bound (an SOS2 set
// beside a max over free columns: 3,994 nodes in 10 s; a max beside a
// non-convex quadratic objective, 413 slow nodes in 5 s). The search runs
// within kBoxTrialNodes first; if it stops there without a bound, the boxes
// of boxed_check (beyond the data and the points found) answer where they
// can (`decided`: unbounded, or the boxed optimum the larger box
// confirms). Otherwise the search runs again as first_run has it, the
// caller's limits counting both.
int first_run_or_boxes(const Runs &run, EngineResult &r, bool &at_edge, bool &decided) {
    const EngineProblem &p = run.p;
    decided = false;
    const bool may_run_away = run.own_obj && !run.levels && !has_functions(p) && needs_boxed_check(p, run.own_obj) &&
                              !nl_callbacks_wanted(run.h) && !run.h.incumbent && run.o.node_limit > kBoxTrialNodes;
    if (!may_run_away) return first_run(run, r, at_edge);
    EngineOptions trial = run.o, then = run.o;
    trial.node_limit = kBoxTrialNodes;
    int rc = run.with(trial).once(r, 0.0, false, kDomainMargin, &at_edge);
    if (rc != 0 || r.status != ZTR_STATUS_NODE_LIMIT) return rc;
    const double nodes = r.nodecount, iters = r.itercount;
    if (!(std::fabs(r.objbound) < 0.1 * kInfiniteBound)) {
        if (run.o.output && run.h.log) run.h.log("The nonlinear engine found no bound: solving over boxes");
        double m = data_box(p, run.extra);
        if (r.has_solution)
            for (double v : r.x) m = std::max(m, std::min(4.0 * std::fabs(v), kMaxBox));
        EngineResult boxed = r;
        const int brc = m < kMaxBox ? boxed_check(run, 0, boxed, m, 0.0) : -1;
        if (brc == 0 && (boxed.status == ZTR_STATUS_UNBOUNDED || boxed.status == ZTR_STATUS_OPTIMAL)) {
            r = std::move(boxed);
            decided = true;
            return 0;
        }
    }
    spent(then, nodes, iters);
    at_edge = false;
    EngineResult tried_r = std::move(r);
    r = EngineResult();
    rc = keep_earlier_points(run, first_run(run.with(then), r, at_edge), r, std::move(tried_r));
    r.nodecount += nodes;
    r.itercount += iters;
    return rc;
}

// checked_run over the whole range of every column.
int checked_whole(const Api &A, const EngineProblem &p, const std::vector<double> &cost, double offset, bool own_obj,
                  bool levels, const std::vector<EngineRow> &extra, const std::vector<double> &start,
                  const EngineOptions &o, const EngineHooks &h, Clock::time_point t0, EngineResult &r) {
    const Runs run{A, p, cost, offset, own_obj, levels, extra, start, o, h, t0};
    if (without_domain_points(p)) {
        if (o.output && h.log) h.log("A function has no value anywhere within the variables' bounds: infeasible");
        r = infeasible_result(p.sense);
        return 0;
    }
    bool at_edge = false, looked = false, decided = false;
    int rc = first_run_or_boxes(run, r, at_edge, decided);
    if (decided) return rc;
    if (rc == 0 && at_edge && r.status == ZTR_STATUS_OPTIMAL && pole_check(run, r, looked)) return 0;
    // A pole that the check found capped is no pole beyond the margin.
    if (rc == 0 && !looked && r.status == ZTR_STATUS_OPTIMAL && pole_probe(run, r)) return 0;
    if (rc == 0 && r.status == ZTR_STATUS_OPTIMAL) split_at_poles(run, r);
    rc = again_carefully(run, rc, r);
    rc = split_after_failure(run, rc, r);
    rc = failed_near_pole(run, rc, r);
    rc = again_tighter(run, rc, r);
    if (rc == 0 && r.status == ZTR_STATUS_OPTIMAL && r.has_solution && own_obj &&
        runs_along_its_ray(p, cost, offset, r.x, std::max(o.feas_tol, 1e-9))) {
        if (o.output && h.log) h.log("The nonlinear engine's point lies on a ray along which the objective improves");
        r = unbounded_result(p.sense, r.nodecount, r.itercount, std::move(r));
        return 0;
    }
    if (rc == 0 && r.status == ZTR_STATUS_OPTIMAL &&
        (past_engine_zero(p, r) || at_engine_infinity(p, r, kInfiniteBound)))
        unconfirmed(r, ZTR_STATUS_SUBOPTIMAL, p.sense);
    const bool combinatorial = needs_boxed_check(p, own_obj);
    // Over such forms an unbounded claim is checked too: the engine has
    // been seen to take a ray of its relaxation that breaks an indicator
    // for one of the model (its point at infinity it then found infeasible).
    const bool unbounded_claim =
        combinatorial && rc == 0 && (r.status == ZTR_STATUS_UNBOUNDED || r.status == ZTR_STATUS_INF_OR_UNBD);
    const bool claim =
        unbounded_claim || (rc == 0 && (r.status == ZTR_STATUS_OPTIMAL || r.status == ZTR_STATUS_INFEASIBLE));
    // An optimum of a quadratic objective over free columns far beyond
    // the data (see below), or anywhere where the objective bends against
    // its sense (see curved_against_sense), is checked the same way: the
    // engine has been seen to call a point on the way along an improving
    // direction optimal. So is its failure where the objective bends
    // against its sense: it has been seen to fail on such models, bounded
    // or not.
    const bool quadratic_free = !combinatorial && own_obj && !p.qval.empty() && has_free_column(p);
    const bool far = quadratic_free && rc == 0 && r.status == ZTR_STATUS_OPTIMAL && r.has_solution;
    const bool failed_bending = quadratic_free && failed_solving(rc, r) && curved_against_sense(p, o.threads);
    // So is an optimum of a model with functions whose linear objective
    // improves along a column without a bound: the engine has been seen to
    // call a point optimal where the objective falls without end.
    const bool ray = !combinatorial && !far && own_obj && rc == 0 && r.status == ZTR_STATUS_OPTIMAL && r.has_solution &&
                     has_functions(p) && improves_unbounded(p, cost);
    // And so is its failure there: it has been seen to fail branching on
    // an integer column without a bound (logistic(x) - x over x >= -1).
    const bool failed_ray = !combinatorial && !quadratic_free && own_obj && failed_solving(rc, r) && has_functions(p) &&
                            improves_unbounded(p, cost);
    // And so is a search stopped for its stall (see Events) over columns
    // without a bound: the engine has been seen to loop so on a convex
    // quadratic row over free columns, whose boxed models it solves.
    const bool failed_stall =
        failed_solving(rc, r) && r.error.find(kStalledSearch) != std::string::npos && has_free_column(p);
    if (!(claim || failed_solving(rc, r)) ||
        !(combinatorial || far || failed_bending || ray || failed_ray || failed_stall))
        return rc;
    // The box lies beyond the data and beyond the engine's point where
    // that is not huge itself (a stalled search's best point included).
    const bool stalled_point = failed_stall && r.has_solution && (int) r.x.size() >= p.ncols;
    double m = data_box(p, extra), xmax = 0.0;
    if ((rc == 0 || stalled_point) && r.has_solution && !unbounded_claim)
        for (int j = 0; j < p.ncols; j++) xmax = std::max(xmax, std::fabs(r.x[j]));
    if (!(m < kMaxBox)) return stalled_point ? stalled_point_stands(run, r, EngineResult(r), false) : rc;
    if (far && xmax <= m && !curved_against_sense(p, o.threads)) return rc;  // within the data's box: it stands
    if (4.0 * xmax < kMaxBox) m = std::max(m, 4.0 * xmax);
    if (ray || failed_ray) m = std::max(m, kRayBox);
    if (!stalled_point) return boxed_check(run, rc, r, m, xmax);
    EngineResult boxed = r;
    const int brc = boxed_check(run, rc, boxed, m, xmax);
    if (brc == 0 && boxed.status == ZTR_STATUS_UNBOUNDED) {
        r = std::move(boxed);
        return 0;
    }
    return stalled_point_stands(run, r, std::move(boxed), brc == 0);
}

// Whether the bounds the rows of `q` imply hold column j at `at` (to
// rounding).
bool held_at_zero(const EngineProblem &q, int j, double at) {
    std::vector<double> lo, hi;
    implied_bounds(q, lo, hi);
    const double tiny = 1e-9 * std::max(1.0, std::fabs(at));
    return lo[(size_t) j] >= at - tiny && hi[(size_t) j] <= at + tiny;
}

// checked_run cut at the zeros inside columns' ranges that a division or
// a negative integer power must avoid, `depth` cuts made so far: each
// side is solved and checked on its own, and their ends joined. Over such
// a range the engine has been seen to miss the optimum (see
// split_at_poles), to miss a pole on the optimum's far side, to fail (see
// split_after_failure), and to branch without end near the zero where a
// bound on the function's value holds the argument from it; over one
// side, the argument's domain is a bound. Not with a callback, which
// would see both searches, nor for the levels of several objectives: the
// whole range is solved then, with those two checks.
int checked_split(const Api &A, const EngineProblem &p, const std::vector<double> &cost, double offset, bool own_obj,
                  bool levels, const std::vector<EngineRow> &extra, const std::vector<double> &start,
                  const EngineOptions &o, const EngineHooks &h, Clock::time_point t0, EngineResult &r, int depth) {
    const bool may_split = depth < kSplitSites && own_obj && !levels && p.nl && !nl_callbacks_wanted(h);
    const std::vector<PoleSite> inside = may_split ? interior_poles(p) : std::vector<PoleSite>{};
    if (inside.empty()) return checked_whole(A, p, cost, offset, own_obj, levels, extra, start, o, h, t0, r);
    const PoleSite &site = inside.front();
    EngineResult half[2];
    for (int k = 0; k < 2; k++) {
        const EngineProblem q = one_side_of(p, site.col, site.at, k == 0 ? 1.0 : -1.0);
        // A side the rows hold at the zero itself has no point: within
        // the engine's tolerance its domain margin would let one in (x = |n|
        // for an integer n, held below 0 by 1e-7 where 1/x^2 is 1e14).
        if (held_at_zero(q, site.col, site.at)) {
            half[k] = infeasible_result(p.sense);
            continue;
        }
        const int rc = checked_split(A, q, cost, offset, own_obj, levels, extra, start, o, h, t0, half[k], depth + 1);
        // A side the engine could not solve: the whole range as before.
        if (rc != 0) return checked_whole(A, p, cost, offset, own_obj, levels, extra, start, o, h, t0, r);
        if (half[k].status == ZTR_STATUS_UNBOUNDED) break;
    }
    r = joined(p.sense, o.pool_solutions, std::move(half[0]), std::move(half[1]));
    return 0;
}

// solve_checked without the check of a callback's optimum.
int checked_run(const Api &A, const EngineProblem &p, const std::vector<double> &cost, double offset, bool own_obj,
                bool levels, const std::vector<EngineRow> &extra, const std::vector<double> &start,
                const EngineOptions &o, const EngineHooks &h, Clock::time_point t0, EngineResult &r) {
    return checked_split(A, p, cost, offset, own_obj, levels, extra, start, o, h, t0, r, 0);
}

void infeasible_after_all(const Api &A, const EngineProblem &p, const std::vector<EngineRow> &extra,
                          const EngineOptions &o, const EngineHooks &h, Clock::time_point t0, EngineResult &r);

// Whether the point `x` breaks an SOS set of the problem: two members
// beyond `tol` from zero in a set of type 1; in one of type 2, three, or
// two not adjacent in weight order.
bool breaks_sos_sets(const EngineProblem &p, const std::vector<double> &x, double tol) {
    if (!p.nl) return false;
    for (const SosSet &st : p.nl->sos) {
        std::vector<std::pair<double, int>> nonzero;  // (weight, place in the set's order)
        for (size_t k = 0; k < st.vars.size(); k++) {
            const int j = st.vars[k];
            if (j >= 0 && j < (int) x.size() && std::fabs(x[(size_t) j]) > tol)
                nonzero.push_back({k < st.weights.size() ? st.weights[k] : 0.0, (int) k});
        }
        if (nonzero.size() <= 1) continue;
        if (st.type != 2 || nonzero.size() > 2) return true;
        // Adjacent: no member weighs strictly between the two, or the same
        // as either but stands between them in the engine's (stable) order.
        std::sort(nonzero.begin(), nonzero.end());
        for (size_t k = 0; k < st.vars.size(); k++) {
            const std::pair<double, int> at{k < st.weights.size() ? st.weights[k] : 0.0, (int) k};
            if (nonzero[0] < at && at < nonzero[1]) return true;
        }
    }
    return false;
}

// The engine's presolve has been seen to merge an SOS member with another
// column (x2 = x1, both in one set of type 1), after which its sets no
// longer tell them apart: it called a point optimal that breaks a set
// (its log said the point is not feasible in the original problem). Such
// a point is solved for again once without the presolve, with what the
// first run left of the node limit; a point of that run that still breaks
// a set ends NUMERIC. A callback's search is not repeated (the callback
// would see it twice): its point so ends at once.
void sos_sets_kept(const Api &A, const EngineProblem &p, const std::vector<double> &cost, double offset, bool own_obj,
                   bool levels, const std::vector<EngineRow> &extra, const std::vector<double> &start,
                   const EngineOptions &o, const EngineHooks &h, Clock::time_point t0, EngineResult &r) {
    const double tol = kTighterAbove * std::max(o.feas_tol, 1e-9);
    if (!r.has_solution || (int) r.x.size() < p.ncols || !breaks_sos_sets(p, r.x, tol)) return;
    auto unproven = [&](const char *why) {
        if (o.output && h.log) h.log(why);
        if (r.status == ZTR_STATUS_OPTIMAL || r.status == ZTR_STATUS_SUBOPTIMAL) r.status = ZTR_STATUS_NUMERIC;
    };
    if (nl_callbacks_wanted(h) || o.presolve == 0)
        return unproven("The nonlinear engine's point breaks an SOS constraint: no optimum is proven");
    if (o.output && h.log)
        h.log("The nonlinear engine's point breaks an SOS constraint: solving again without its presolve");
    EngineOptions plain = o;
    plain.presolve = 0;
    spent(plain, r.nodecount, 0.0);
    if (plain.node_limit < 1.0) return unproven("No nodes are left to solve again: no optimum is proven");
    EngineResult second;
    if (checked_run(A, p, cost, offset, own_obj, levels, extra, start, plain, h, t0, second) != 0)
        return unproven("The nonlinear engine failed without its presolve: no optimum is proven");
    second.nodecount += r.nodecount;
    second.itercount += r.itercount;
    r = std::move(second);
    if (r.has_solution && (int) r.x.size() >= p.ncols && breaks_sos_sets(p, r.x, tol))
        unproven("The nonlinear engine's point still breaks an SOS constraint: no optimum is proven");
}

// Whether the engine states parts of `p` with its own SOS sets: SOS
// constraints, piecewise-linear terms, and max, min, abs, norm and
// piecewise-linear constraints.
bool states_sos_forms(const EngineProblem &p) {
    if (!p.nl) return false;
    if (!p.nl->sos.empty() || !p.nl->pwl.empty()) return true;
    return std::any_of(p.nl->gencons.begin(), p.nl->gencons.end(), [](const GenConstr &g) {
        return g.type == ZTR_GENCONSTR_MAX || g.type == ZTR_GENCONSTR_MIN || g.type == ZTR_GENCONSTR_ABS ||
               g.type == ZTR_GENCONSTR_NORM || g.type == ZTR_GENCONSTR_PWL;
    });
}

// The model solved once more without the engine's presolve, with what
// `r`'s run left of the node limit (the log says `why`): that run's result
// in `second`, its counts with `r`'s. False where no nodes are left, or it
// fails or finds no point.
bool again_without_presolve(const Api &A, const EngineProblem &p, const std::vector<double> &cost, double offset,
                            bool own_obj, bool levels, const std::vector<EngineRow> &extra,
                            const std::vector<double> &start, const EngineOptions &o, const EngineHooks &h,
                            Clock::time_point t0, const EngineResult &r, const char *why, EngineResult &second) {
    EngineOptions plain = o;
    plain.presolve = 0;
    spent(plain, r.nodecount, 0.0);
    if (plain.node_limit < 1.0) return false;
    if (o.output && h.log) h.log(why);
    if (checked_run(A, p, cost, offset, own_obj, levels, extra, start, plain, h, t0, second) != 0 ||
        !second.has_solution)
        return false;
    second.nodecount += r.nodecount;
    second.itercount += r.itercount;
    return true;
}

// The engine's presolve has been seen to call a model of a max and a
// piecewise-linear constraint over integers in [-4, 5] infeasible beside a
// row loosened by 1e-6 (its point at -11 meets every row): an infeasible
// answer on a model it states with SOS sets is solved for again once
// without the presolve, whose point, where it finds one, stands.
void infeasible_checked(const Api &A, const EngineProblem &p, const std::vector<double> &cost, double offset,
                        bool own_obj, bool levels, const std::vector<EngineRow> &extra,
                        const std::vector<double> &start, const EngineOptions &o, const EngineHooks &h,
                        Clock::time_point t0, EngineResult &r) {
    if (r.status != ZTR_STATUS_INFEASIBLE || o.presolve == 0 || nl_callbacks_wanted(h) || !states_sos_forms(p)) return;
    EngineResult second;
    if (again_without_presolve(A, p, cost, offset, own_obj, levels, extra, start, o, h, t0, r,
                               "The nonlinear engine called a model of SOS sets infeasible: solving again without "
                               "its presolve",
                               second))
        r = std::move(second);
}

// `p` with the sides of its rows that lie within the feasibility tolerance
// of an integer without being one (a row moved by a hair: 4 - 1e-9; not by
// the rounding of a sum, which the engine reads as the integer) at that
// integer, in `q`; false where it has none.
bool sides_at_integers(const EngineProblem &p, double feas_tol, EngineProblem &q) {
    const double tol = std::max(feas_tol, 1e-9);
    bool any = false;
    for (int i = 0; i < p.nrows; i++)
        for (const std::vector<double> *sides : {&p.rlo, &p.rhi}) {
            const double side = (*sides)[(size_t) i], whole = std::round(side), off = std::fabs(side - whole);
            if (!(std::fabs(side) < 1e9) || off <= 1e-12 * std::max(1.0, std::fabs(side)) || off > tol) continue;
            if (!any) q = p;
            any = true;
            (sides == &p.rlo ? q.rlo : q.rhi)[(size_t) i] = whole;
        }
    return any;
}

// The engine rounds such a side one way in one place and the other in
// another: beside a min of integer columns it called -8 optimal where -17
// is (a row of integer columns <= 4 - 1e-9; -20 with the row at 4, which
// the tolerance allows), and -13 where -16 is beside another, with or
// without its presolve. An optimum on a model it states with SOS sets
// beside such a side is solved for again once with those sides at their
// integers (a point of that model keeps the rows within the tolerance):
// its point stands where it is better and meets the rows so.
void optimum_checked(const Api &A, const EngineProblem &p, const std::vector<double> &cost, double offset, bool own_obj,
                     bool levels, const std::vector<EngineRow> &extra, const std::vector<double> &start,
                     const EngineOptions &o, const EngineHooks &h, Clock::time_point t0, EngineResult &r) {
    EngineProblem q;
    if (r.status != ZTR_STATUS_OPTIMAL || !r.has_solution || nl_callbacks_wanted(h) || !states_sos_forms(p) ||
        !sides_at_integers(p, o.feas_tol, q))
        return;
    if (o.output && h.log)
        h.log("A side of a row lies within the tolerance of an integer beside SOS sets: solving again with it there");
    EngineOptions rest = o;
    spent(rest, r.nodecount, 0.0);
    if (rest.node_limit < 1.0) return;
    EngineResult second;
    const Runs run{A, p, cost, offset, own_obj, levels, extra, start, o, h, t0};
    const int rc = checked_run(A, q, cost, offset, own_obj, levels, extra, start, rest, h, t0, second);
    r.nodecount += second.nodecount;
    r.itercount += second.itercount;
    if (rc != 0 || !second.has_solution || (int) second.x.size() < p.ncols || !run.better(second.objval, r.objval) ||
        row_violation(p, extra, second.x) > kTighterAbove * std::max(o.feas_tol, 1e-9))
        return;
    if (o.output && h.log) h.log("That run found a better point: its answer stands");
    second.nodecount = r.nodecount;
    second.itercount = r.itercount;
    r = std::move(second);
}

}  // namespace

int solve_checked(const Api &A, const EngineProblem &p, const std::vector<double> &cost, double offset, bool own_obj,
                  bool levels, const std::vector<EngineRow> &extra, const std::vector<double> &start,
                  const EngineOptions &o, const EngineHooks &h, Clock::time_point t0, EngineResult &r) {
    const int rc = checked_run(A, p, cost, offset, own_obj, levels, extra, start, o, h, t0, r);
    if (rc == 0) sos_sets_kept(A, p, cost, offset, own_obj, levels, extra, start, o, h, t0, r);
    if (rc == 0) infeasible_checked(A, p, cost, offset, own_obj, levels, extra, start, o, h, t0, r);
    if (rc == 0) optimum_checked(A, p, cost, offset, own_obj, levels, extra, start, o, h, t0, r);
    if (rc == 0 && r.status == ZTR_STATUS_UNBOUNDED && own_obj && !levels && !nl_callbacks_wanted(h))
        infeasible_after_all(A, p, extra, o, h, t0, r);
    if (rc == 0 && r.status == ZTR_STATUS_OPTIMAL && own_obj && !levels && extra.empty() &&
        improves_before_callback_rows(A, p, cost, o, h, t0, r))
        unconfirmed(r, ZTR_STATUS_SUBOPTIMAL, p.sense);
    return rc;
}

namespace {

// Options of the engine's own runs that check a model (directions,
// feasibility): silent, without the caller's cutoff, objective stops and
// solution limit, within the caller's other limits.
EngineOptions check_options(const EngineOptions &o) {
    EngineOptions c = o;
    c.output = false;
    c.solution_limit = EngineOptions().solution_limit;
    c.cutoff = 1e100;
    c.best_obj_stop = -1e100;
    c.best_bd_stop = 1e100;
    c.levels.clear();
    return c;
}

constexpr double kDirectionNodes = 1000;  // nodes of a search for an improving direction

constexpr double kNoRate = 1e-9;  // a direction's best rate, relative to the costs, taken as none
// Nodes of a search over points and flat directions: a bounded model's
// search for one rarely closes, and each model with such columns pays it.
constexpr double kFlatSearchNodes = 200;
// The search's value (the rate along a direction within [-1, 1]) at which
// it stops: an improving direction, to be certified.
constexpr double kFlatSearchStop = 1e-6;

// Whether ray_problem of the given kind has an improving direction: 1 it
// has, 0 it has none (or the engine could not tell), -1 the run stopped at
// a limit (its status in `limit`). `none`: whether the search proved that
// no direction improves at all.
int improving_direction(const Api &A, const EngineProblem &p, const std::vector<double> &cost, RayKind kind,
                        const EngineOptions &o, const EngineHooks &quiet, Clock::time_point t0, EngineResult &run,
                        bool *none = nullptr) {
    const EngineProblem d = ray_problem(p, cost, kind);
    double scale = 1.0;
    if (kind == RayKind::Linear)
        for (int j = 0; j < d.ncols; j++) scale = std::max(scale, std::fabs(d.obj[j]));
    else
        for (double v : d.qval) scale = std::max(scale, std::fabs(v));
    // A search over directions that grows long is given up (its nodes are
    // capped): the model's own search goes on as before.
    EngineOptions co = check_options(o);
    co.node_limit = std::min(o.node_limit, kDirectionNodes);
    if (solve_once(A, d, d.obj, 0.0, true, false, {}, {}, co, quiet, t0, run) != 0) return 0;
    if (none) *none = run.status == ZTR_STATUS_OPTIMAL && run.has_solution && d.sense * run.objval >= -kNoRate * scale;
    if (run.has_solution && d.sense * run.objval < -1e-5 * scale) {
        // The engine's tolerance lets a direction break a row a little per
        // step, which adds up along a ray: rows 3e-7 from parallel, whose
        // wedge ends at 6.7e6, were called unbounded.
        if (!keeps_bounds_and_rows(p, run.x)) return 0;
        return kind == RayKind::Curved || periodic_direction_usable(p, run.x) ? 1 : 0;
    }
    if (run.status == ZTR_STATUS_NODE_LIMIT && o.node_limit > kDirectionNodes) return 0;
    return ends_at_limit(run.status) ? -1 : 0;
}

// With a callback, an optimum the engine claims where the model's rows
// and the rows the callback gave let the objective improve without end
// along a direction (see ray_problem): the engine has been seen to claim
// one there. The points far along it are candidates the callback never
// saw, so the claim is not confirmed (true). The direction run's counts
// go to `r`.
bool improves_before_callback_rows(const Api &A, const EngineProblem &p, const std::vector<double> &cost,
                                   const EngineOptions &o, const EngineHooks &h, Clock::time_point t0,
                                   EngineResult &r) {
    if (!nl_callbacks_wanted(h) || !may_have_ray(p)) return false;
    EngineHooks quiet;
    quiet.interrupt = h.interrupt;
    EngineProblem q = p;
    for (const EngineRow &row : r.rows_given) append_row(q, row.ind, row.val, row.lo, row.hi);
    EngineResult run;
    const int found = improving_direction(A, q, cost, RayKind::Linear, o, quiet, t0, run);
    r.nodecount += run.nodecount;
    r.itercount += run.itercount;
    if (found > 0 && o.output && h.log)
        h.log(
            "The objective improves without end along a direction that the model's rows keep: the callback's "
            "rows may bound it, the optimum is not confirmed");
    return found > 0;
}

// A feasible point of `p` that also meets `extra` (1, in `x`), none (0),
// or the run stopped at a limit of the caller's (-1, its status in `run`).
// A search that grows long is given up, as one for a direction is.
int feasible_point(const Api &A, const EngineProblem &p, const std::vector<EngineRow> &extra, const EngineOptions &o,
                   const EngineHooks &quiet, Clock::time_point t0, EngineResult &run, std::vector<double> &x) {
    EngineOptions fo = check_options(o);
    fo.solution_limit = 1;
    fo.node_limit = std::min(o.node_limit, kDirectionNodes);
    const std::vector<double> none((size_t) p.ncols, 0.0);
    if (solve_checked(A, p, none, 0.0, false, false, extra, p.start, fo, quiet, t0, run) != 0) return 0;
    if (run.has_solution) x = run.x;
    if (run.has_solution) return 1;
    if (run.status == ZTR_STATUS_NODE_LIMIT && o.node_limit > kDirectionNodes) return 0;
    return ends_at_limit(run.status) ? -1 : 0;
}

// An unbounded answer of the engine over a model with no point at all: its
// presolve has been seen to call an integer model unbounded whose rows
// leave none. A search for any point that ends infeasible makes the answer
// infeasible; one that finds a point, or cannot tell, leaves it.
void infeasible_after_all(const Api &A, const EngineProblem &p, const std::vector<EngineRow> &extra,
                          const EngineOptions &o, const EngineHooks &h, Clock::time_point t0, EngineResult &r) {
    EngineHooks quiet;
    quiet.interrupt = h.interrupt;
    EngineResult feas;
    std::vector<double> x;
    const int found = feasible_point(A, p, extra, o, quiet, t0, feas, x);
    r.nodecount += feas.nodecount;
    r.itercount += feas.itercount;
    if (found != 0 || feas.status != ZTR_STATUS_INFEASIBLE) return;
    if (o.output && h.log) h.log("The model the engine called unbounded has no feasible point: it is infeasible");
    r.status = ZTR_STATUS_INFEASIBLE;
    r.objbound = r.objval;
}

// Flat directions of any number of columns (see flat_search_problem; with
// `box` > 0, those that bend nowhere across columns without a bound): a
// run of the engine over points and directions, node-capped as a search
// for a direction is, whose direction is then certified with a point of
// the model. The same returns as improving_flat_direction.
int flat_direction_searched(const Api &A, const EngineProblem &p, const std::vector<double> &cost, double box,
                            const EngineOptions &o, const EngineHooks &quiet, Clock::time_point t0, EngineResult &run) {
    const EngineProblem s = flat_search_problem(p, cost, box);
    EngineOptions so = check_options(o);
    so.node_limit = std::min(o.node_limit, kFlatSearchNodes);
    so.non_convex = -1;  // the search's bilinear objective is the check's, not the model's
    // Any improving direction will do: the search stops at the first.
    so.best_obj_stop = -s.sense * kFlatSearchStop;
    if (solve_once(A, s, s.obj, 0.0, true, false, {}, {}, so, quiet, t0, run) != 0) return 0;
    if (!run.has_solution || !(s.sense * run.objval < 0.0)) {
        if (run.status == ZTR_STATUS_NODE_LIMIT && o.node_limit > kFlatSearchNodes) return 0;
        return ends_at_limit(run.status) ? -1 : 0;
    }
    const std::vector<double> found = run.x;
    return flat_direction_from_search(p, cost, found, [&](const EngineRow &row, std::vector<double> &x) {
        EngineResult more;
        const int rc = feasible_point(A, p, {row}, o, quiet, t0, more, x);
        run.nodecount += more.nodecount;
        run.itercount += more.itercount;
        if (rc < 0) run.status = more.status;
        return rc;
    });
}

}  // namespace

// A model whose search may never end: along a
// direction that keeps every row and bound (see ray_problem) the
// objective improves without end from any feasible point (the engine's
// own search of such a model, a linear one included, has been seen to
// run until any limit when its relaxation is unbounded before it has a
// point, and to call one with integer columns infeasible). Looked for
// before the search; when there is one, the model is unbounded if a
// feasible point exists, which a run without objective decides. Returns
// true when `r` holds the answer (unbounded, infeasible, or the limit
// a check stopped at).
bool answered_by_direction(const Api &A, const EngineProblem &p, const std::vector<double> &cost,
                           const EngineOptions &o, const EngineHooks &h, Clock::time_point t0, EngineResult &r) {
    const bool quadratic = !p.qval.empty();
    const bool growing = !nl_callbacks_wanted(h) && growing_function(p, cost);
    if (nl_callbacks_wanted(h) || (!may_have_ray(p) && !growing)) return false;
    EngineHooks quiet;
    quiet.interrupt = h.interrupt;
    EngineResult run;
    double nodes = 0.0, iters = 0.0;
    auto counted = [&](const EngineResult &e) {
        nodes += e.nodecount;
        iters += e.itercount;
    };
    // A function whose operand runs alone to where it grows without end
    // needs no direction.
    bool none_linear = false;
    int found = growing ? 1 : improving_direction(A, p, cost, RayKind::Linear, o, quiet, t0, run, &none_linear);
    counted(run);
    if (found == 0 && quadratic) {
        found = improving_direction(A, p, cost, RayKind::Curved, o, quiet, t0, run);
        counted(run);
    }
    bool certified = false;  // a point found that improves along its direction
    // Over an objective convex in its sense, d'Qd = 0 only where Q d = 0:
    // along such a direction the objective changes by t * cost.d from any
    // point, and the linear search has found none that improves.
    const bool flat_is_linear = none_linear && !curved_against_sense(p, o.threads);
    if (found == 0 && quadratic && !flat_is_linear) {
        found = improving_flat_direction(p, cost, [&](const EngineRow &row, std::vector<double> &x) {
            return feasible_point(A, p, {row}, o, quiet, t0, run, x);
        });
        counted(run);
        for (const bool bending : {false, true})
            if (found == 0 && has_flat_search(p, bending)) {
                found = flat_direction_searched(A, p, cost, bending ? data_box(p, {}) : 0.0, o, quiet, t0, run);
                counted(run);
            }
        certified = found > 0;
    }
    if (found == 0) return false;
    EngineResult u;
    u.is_mip = true;
    u.mipgap = ZTR_INFINITY;
    u.objval = p.sense < 0 ? -ZTR_INFINITY : ZTR_INFINITY;
    u.objbound = p.sense < 0 ? ZTR_INFINITY : -ZTR_INFINITY;
    if (found < 0) {
        u.status = run.status;
    } else if (certified) {
        u.status = ZTR_STATUS_UNBOUNDED;
    } else {
        if (o.output && h.log)
            h.log("The objective improves without end along a direction: looking for a feasible point");
        EngineOptions fo = check_options(o);
        fo.solution_limit = 1;
        const std::vector<double> none((size_t) p.ncols, 0.0);
        EngineResult feas;
        if (solve_checked(A, p, none, 0.0, false, false, {}, p.start, fo, quiet, t0, feas) != 0) return false;
        counted(feas);
        if (feas.has_solution) u.status = ZTR_STATUS_UNBOUNDED;
        else if (feas.status == ZTR_STATUS_INFEASIBLE) u.status = ZTR_STATUS_INFEASIBLE;
        else if (ends_at_limit(feas.status)) u.status = feas.status;
        else return false;
        if (u.status == ZTR_STATUS_INFEASIBLE) u.objbound = u.objval;
    }
    u.nodecount = nodes;
    u.itercount = iters;
    r = std::move(u);
    return true;
}

namespace {

// A feasible point of `p` from the engine (in `x`): its first point with the
// objective, or, where that run fails (the engine has been seen to fail
// branching on the unbounded objective), one without it. Counts the runs'
// nodes and iterations into `run_counts`.
bool first_point(const Api &A, const EngineProblem &p, const std::vector<double> &cost, double offset,
                 const EngineOptions &o, const EngineHooks &h, Clock::time_point t0, EngineResult &run_counts,
                 std::vector<double> &x) {
    EngineHooks quiet;
    quiet.interrupt = h.interrupt;
    EngineOptions fo = check_options(o);
    fo.solution_limit = 1;
    fo.node_limit = std::min(o.node_limit, kDirectionNodes);
    EngineResult first;
    const int rc = solve_once(A, p, cost, offset, true, false, {}, p.start, fo, quiet, t0, first);
    run_counts.nodecount += first.nodecount;
    run_counts.itercount += first.itercount;
    if (rc == 0 && first.has_solution) {
        x = std::move(first.x);
        return true;
    }
    EngineResult plain;
    const bool found = feasible_point(A, p, {}, o, quiet, t0, plain, x) == 1;
    run_counts.nodecount += plain.nodecount;
    run_counts.itercount += plain.itercount;
    return found;
}

// The objective of `p` (x'Qx + cost.x + offset) at `x`.
double objective_at(const EngineProblem &p, const std::vector<double> &cost, double offset,
                    const std::vector<double> &x) {
    double v = offset;
    for (size_t k = 0; k < p.qval.size(); k++) v += p.qval[k] * x[(size_t) p.qrow[k]] * x[(size_t) p.qcol[k]];
    for (int j = 0; j < p.ncols; j++) v += cost[(size_t) j] * x[(size_t) j];
    return v;
}

// The result `r` of a run on `p` with columns and rows appended (see
// separable_objective) as a result on `p`: the appended entries dropped,
// the objective values those of `p` at the points (the appended columns
// met their rows within the engine's tolerances only), the bound no
// better than the point, the gap theirs.
void back_to_columns(const EngineProblem &p, const std::vector<double> &cost, double offset, EngineResult &r) {
    const size_t n = (size_t) p.ncols, m = (size_t) p.nrows;
    for (std::vector<double> *v : {&r.x, &r.rc}) v->resize(std::min(v->size(), n));
    for (std::vector<double> *v : {&r.pi, &r.slack, &r.rowact}) v->resize(std::min(v->size(), m));
    r.vbasis.resize(std::min(r.vbasis.size(), n));
    r.cbasis.resize(std::min(r.cbasis.size(), m));
    for (size_t k = 0; k < r.pool_x.size(); k++) {
        r.pool_x[k].resize(std::min(r.pool_x[k].size(), n));
        if (k < r.pool_obj.size() && r.pool_x[k].size() == n)
            r.pool_obj[k] = objective_at(p, cost, offset, r.pool_x[k]);
    }
    if (!r.has_solution || r.x.size() != n) return;
    r.objval = objective_at(p, cost, offset, r.x);
    if (p.sense < 0 ? r.objbound < r.objval : r.objbound > r.objval) r.objbound = r.objval;
    r.mipgap = relative_gap(r.objval, r.objbound);
}

// The model `p` with the objective's bounds for the value `u` of the point
// `x` (see bounded_by_objective), solved: with the objective made
// separable where it can be (not with a callback, which sees the model's
// columns alone), and `x` as its start there unless `with_start` is false.
// False when it cannot be bounded or the run fails.
bool solve_bounded(const Api &A, const EngineProblem &p, const std::vector<double> &cost, double offset,
                   const ObjectiveEllipsoid &e, double u, const std::vector<double> &x, const EngineOptions &o,
                   const EngineHooks &h, Clock::time_point t0, EngineResult &b, bool with_start = true) {
    EngineProblem bounded;
    if (!bounded_by_objective(p, e, u, x, kMaxBox, bounded)) return false;
    if (o.output && h.log) h.log("Solving with the columns bounded by the objective at a feasible point");
    EngineProblem handed;
    std::vector<double> handed_cost = cost, handed_start = x;
    if (!nl_callbacks_wanted(h) && separable_objective(bounded, handed_cost, handed_start, handed)) {
        if (solve_once(A, handed, handed_cost, offset, true, false, {},
                       with_start ? handed_start : std::vector<double>(), o, h, t0, b) != 0)
            return false;
        back_to_columns(p, cost, offset, b);
        return true;
    }
    return solve_once(A, bounded, cost, offset, true, false, {}, p.start, o, h, t0, b) == 0;
}

constexpr int kLevelSteps = 60;  // guesses of the least cost along the null space, at most

// The least (or, with `sense` -1, greatest) value of the linear objective
// `obj` over the linear problem `q`, in `v`: 1 found, 0 none (unbounded,
// infeasible, a limit or a failure).
int linear_extreme(const Api &A, EngineProblem q, const std::vector<double> &obj, int sense, const EngineOptions &o,
                   const EngineHooks &quiet, Clock::time_point t0, EngineResult &counts, double &v) {
    q.obj = obj;
    q.sense = sense;
    EngineResult run;
    const int rc = solve_once(A, q, q.obj, 0.0, true, false, {}, {}, o, quiet, t0, run);
    counts.nodecount += run.nodecount;
    counts.itercount += run.itercount;
    if (rc != 0 || run.status != ZTR_STATUS_OPTIMAL || !run.has_solution) return 0;
    v = run.objval;
    return std::isfinite(v) ? 1 : 0;
}

// The bounds of the columns without a bound among the points of `p` at
// least as good as the feasible point `x` (see SingularObjective): the
// least value L of w'xF found by guesses, each farther below w'x than the
// one before, until the level set's relaxation for the guess has none
// below it (its points with w'xF = L would be in it, the level set being
// convex and holding x); then each column's extremes over the relaxation
// with w'xF >= L. False when a program is unbounded or fails, or a guess
// never holds (the caller then solves the model as it is).
// (`stuck`: the column whose programs failed, else -1.)
bool bounds_in_level_set(const Api &A, const EngineProblem &p, const SingularObjective &s, double r0,
                         const std::vector<double> &x, const EngineOptions &o, const EngineHooks &quiet,
                         Clock::time_point t0, EngineResult &counts, EngineProblem &bounded, int &stuck);

bool level_set_bounds_once(const Api &A, const EngineProblem &p, const std::vector<double> &cost,
                           const std::vector<double> &x, const EngineOptions &o, const EngineHooks &quiet,
                           Clock::time_point t0, EngineResult &counts, EngineProblem &bounded, int &stuck) {
    stuck = -1;
    SingularObjective s;
    if (!singular_objective(p, cost, o.threads, s)) return false;
    const double r0 = level_bound(s, signed_objective(p, cost, x));
    return bounds_in_level_set(A, p, s, r0, x, o, quiet, t0, counts, bounded, stuck);
}

// The search of level_set_bounds_once over the level set of `s` for r0, the
// rows of `p` with it, from its point `x` (which holds them and the level
// set); the bounds in `bounded` (`p` with them).
bool bounds_in_level_set(const Api &A, const EngineProblem &p, const SingularObjective &s, double r0,
                         const std::vector<double> &x, const EngineOptions &o, const EngineHooks &quiet,
                         Clock::time_point t0, EngineResult &counts, EngineProblem &bounded, int &stuck) {
    stuck = -1;
    std::vector<double> w((size_t) p.ncols, 0.0);
    double at = 0.0;
    for (size_t i = 0; i < s.cols.size(); i++) {
        w[s.cols[i]] = s.cost[i];
        at += s.cost[i] * x[s.cols[i]];
    }
    double gap = std::max(1.0, std::fabs(at)), least = at - gap, v = 0.0;
    for (int step = 0;; step++, gap *= 2.0, least = at - gap) {
        if (step == kLevelSteps ||
            !linear_extreme(A, level_set_relaxation(p, s, r0, least, false), w, 1, o, quiet, t0, counts, v))
            return false;
        if (v > least + 1e-6 * std::max(1.0, std::fabs(least))) break;
    }
    const EngineProblem q = level_set_relaxation(p, s, r0, least, true);
    bounded = p;
    for (int j = 0; j < p.ncols; j++) {
        if (!(p.lb[j] <= -kInfiniteBound || p.ub[j] >= kInfiniteBound)) continue;
        std::vector<double> e((size_t) p.ncols, 0.0);
        e[(size_t) j] = 1.0;
        double lo = 0.0, hi = 0.0;
        if (!linear_extreme(A, q, e, 1, o, quiet, t0, counts, lo) ||
            !linear_extreme(A, q, e, -1, o, quiet, t0, counts, hi)) {
            stuck = j;
            return false;
        }
        const double widen = 0.01 * (hi - lo) + 1.0 + 1e-9 * std::max(std::fabs(lo), std::fabs(hi));
        lo -= widen;
        hi += widen;
        if (p.vtype[j] != 'C') lo = std::floor(lo), hi = std::ceil(hi);
        if (!(std::fabs(lo) <= kMaxBox && std::fabs(hi) <= kMaxBox)) return false;
        bounded.lb[j] = std::max(p.lb[j], lo);
        bounded.ub[j] = std::min(p.ub[j], hi);
        // The engine's point may pass a bound of its own by its tolerance.
        const double slack = o.feas_tol * std::max(1.0, std::fabs(x[j]));
        if (!(x[j] >= bounded.lb[j] - slack && x[j] <= bounded.ub[j] + slack)) return false;
    }
    return true;
}

// A window that the column `j` of `p` may be held in (see shift_window),
// added to `p`, with `x` moved into it along its direction: the direction
// from a program over those that keep every row with equality and along
// which Q d = 0 and cost.d = 0, moving `j` most either way. False when
// none is found or it gives no window.
bool add_window(const Api &A, EngineProblem &p, const std::vector<double> &cost, int j, std::vector<double> &x,
                const EngineOptions &o, const EngineHooks &quiet, Clock::time_point t0, EngineResult &counts) {
    EngineProblem dp = ray_problem(p, cost, RayKind::Linear);
    for (int i = 0; i < dp.nrows; i++) dp.rlo[i] = dp.rhi[i] = 0.0;
    for (int k = 0; k < p.ncols; k++)
        if (cost[k] != 0.0) {
            dp.rind.push_back(k);
            dp.rval.push_back(cost[k]);
        }
    dp.rbeg.push_back((int) dp.rind.size());
    dp.rlo.push_back(0.0);
    dp.rhi.push_back(0.0);
    dp.nrows++;
    for (const double way : {1.0, -1.0}) {
        std::vector<double> e((size_t) p.ncols, 0.0), d;
        e[(size_t) j] = way;
        EngineResult run;
        dp.obj = e;
        dp.sense = -1;
        const int rc = solve_once(A, dp, dp.obj, 0.0, true, false, {}, {}, o, quiet, t0, run);
        counts.nodecount += run.nodecount;
        counts.itercount += run.itercount;
        int col = -1;
        double lo = 0.0, hi = 0.0;
        if (rc != 0 || !run.has_solution || !(way * run.x[(size_t) j] > 1e-6) || !integer_direction(run.x, d) ||
            !shift_window(p, cost, d, j, col, lo, hi))
            continue;
        // Whole steps into the window, only from outside it (towards the
        // bound that stops the steps, if any).
        const double step = d[(size_t) col], at = x[(size_t) col];
        const double q = at >= lo && at <= hi ? 0.0 : std::floor((at - lo) / std::fabs(step));
        const double t = step > 0.0 ? -q : q;
        for (int k = 0; k < p.ncols; k++) x[(size_t) k] += t * d[(size_t) k];
        p.lb[(size_t) col] = std::max(p.lb[(size_t) col], lo);
        p.ub[(size_t) col] = std::min(p.ub[(size_t) col], hi);
        return true;
    }
    return false;
}

// level_set_bounds_once, where a column's programs fail (its level set is
// unbounded along a direction on which nothing changes) with the column
// held in a window first (see add_window), once per column at most; `x`
// moves into the windows.
bool level_set_bounds(const Api &A, const EngineProblem &p, const std::vector<double> &cost, std::vector<double> &x,
                      const EngineOptions &o, const EngineHooks &quiet, Clock::time_point t0, EngineResult &counts,
                      EngineProblem &bounded) {
    EngineProblem work = p;
    for (int round = 0; round <= p.ncols; round++) {
        int stuck = -1;
        if (level_set_bounds_once(A, work, cost, x, o, quiet, t0, counts, bounded, stuck)) return true;
        if (stuck < 0 || !add_window(A, work, cost, stuck, x, o, quiet, t0, counts)) return false;
    }
    return false;
}

// A convex quadratic objective over integer columns whose Hessian is
// singular on the columns without a bound (so without the ellipsoid's
// bounds): solved with the bounds that linear programs over the level set
// of a feasible point give (see level_set_bounds). Not with a callback:
// its rows may cut the point. True when `r` holds the answer.
bool answered_over_null_space(const Api &A, const EngineProblem &p, const std::vector<double> &cost, double offset,
                              const EngineOptions &o, const EngineHooks &h, Clock::time_point t0, EngineResult &r) {
    if (nl_callbacks_wanted(h) || curved_against_sense(p, o.threads)) return false;
    EngineResult counts;
    std::vector<double> x;
    if (!first_point(A, p, cost, offset, o, h, t0, counts, x)) return false;
    EngineHooks quiet;
    quiet.interrupt = h.interrupt;
    EngineOptions lo = check_options(o);
    lo.node_limit = std::min(o.node_limit, kDirectionNodes);
    EngineProblem bounded;
    if (!level_set_bounds(A, p, cost, x, lo, quiet, t0, counts, bounded)) return false;
    if (o.output && h.log) h.log("Solving with the columns bounded by the objective's level set at a feasible point");
    if (solve_once(A, bounded, cost, offset, true, false, {}, p.start, o, h, t0, r) != 0) return false;
    r.nodecount += counts.nodecount;
    r.itercount += counts.itercount;
    return true;
}

// A point of `p` that the callback accepted (in `b`, status SOLUTION_LIMIT):
// a run of the model with the callback that stops at its first point.
// False when the run finds none.
bool accepted_point(const Api &A, const EngineProblem &p, const std::vector<double> &cost, double offset,
                    const EngineOptions &o, const EngineHooks &h, Clock::time_point t0, EngineResult &b) {
    EngineOptions fo = check_options(o);
    fo.output = o.output;
    fo.solution_limit = 1;
    const double nodes = b.nodecount, iters = b.itercount;
    const int rc = solve_once(A, p, cost, offset, true, false, {}, p.start, fo, h, t0, b);
    b.nodecount += nodes;
    b.itercount += iters;
    if (rc != 0 || !b.has_solution || (int) b.x.size() < p.ncols) return false;
    b.status = ZTR_STATUS_SOLUTION_LIMIT;
    return true;
}

// Beside quadratic rows the engine proves most such models at once, and
// searches inside the objective's bounds slowly when these lie far out;
// the bounds are for a search that does not end. A first search of
// kBoundTrialNodes nodes decides: true where it stopped at that limit
// (its result in `t`, also where it did not). Its counts go to `counts`.
bool first_search_ran_on(const Api &A, const EngineProblem &p, const std::vector<double> &cost, double offset,
                         const EngineOptions &o, const EngineHooks &h, Clock::time_point t0, EngineResult &counts,
                         EngineResult &t) {
    EngineOptions trial = o;
    trial.node_limit = kBoundTrialNodes;
    EngineHooks quiet;
    quiet.interrupt = h.interrupt;
    const int rc = solve_once(A, p, cost, offset, true, false, {}, p.start, trial, quiet, t0, t);
    counts.nodecount += t.nodecount;
    counts.itercount += t.itercount;
    if (rc != 0) t.status = ZTR_STATUS_NUMERIC;  // no answer
    return t.status == ZTR_STATUS_NODE_LIMIT;
}

// The answer where that first search ended (its result `t`, its counts
// `counts`): its optimum where it proved one (the objective, definite on
// the columns without a bound, has its optimum there; the search proper,
// whose first form gives up on a bound after fewer nodes, ran to its limit
// on three such columns beside a disc of integers), unless its point
// breaks a row (see again_tighter); else the search proper, within the
// limits the first one left. False where that fails.
bool answered_by_first_search(const Api &A, const EngineProblem &p, const std::vector<double> &cost, double offset,
                              const EngineOptions &o, const EngineHooks &h, Clock::time_point t0,
                              const EngineResult &counts, EngineResult &&t, EngineResult &r) {
    if (t.status == ZTR_STATUS_OPTIMAL && t.has_solution && (int) t.x.size() >= p.ncols &&
        !(row_violation(p, {}, t.x) > kTighterAbove * std::max(o.feas_tol, 1e-9))) {
        r = std::move(t);
        return true;
    }
    EngineOptions then = o;
    spent(then, counts.nodecount, counts.itercount);
    if (solve_checked(A, p, cost, offset, true, false, {}, p.start, then, h, t0, r) != 0) return false;
    r.nodecount += counts.nodecount;
    r.itercount += counts.itercount;
    return true;
}

// Side `side` (1: lin + quad <= rhs, -1: >=) of the quadratic row `i` of
// `p` as a level set of the kind of a singular objective's (see
// SingularObjective): in `s`, over every column without a bound (and those
// its terms tie to them), with r0 in `r0`: the row reads
// (xF - xc)'P (xF - xc) + w'xF <= r0 with P = side Q. `form` gets `p` with
// the row's terms as its objective's, to be minimised. False when P is not
// positive semidefinite, the row's terms touch no such column, or the rest
// of the row has no floor over the bounds.
bool row_level_set(const EngineProblem &p, int i, double side, int threads, EngineProblem &form, SingularObjective &s,
                   double &r0) {
    const NlParts &nl = *p.nl;
    const QTerms &q = nl.qquad[(size_t) i];
    const SparseVec &l = nl.qlin[(size_t) i];
    form = p;
    form.sense = 1;
    form.qrow = q.row;
    form.qcol = q.col;
    form.qval = q.val;
    for (double &v : form.qval) v *= side;
    std::vector<double> lin((size_t) p.ncols, 0.0);
    for (size_t k = 0; k < l.size(); k++) lin[(size_t) l.ind[k]] += side * l.val[k];
    if (!singular_objective(form, lin, threads, s)) return false;
    bool curved = false;
    for (size_t j = 0; j < s.cols.size(); j++) curved = curved || s.block[j * s.cols.size() + j] > 0.0;
    if (!curved) return false;
    r0 = level_bound(s, side * nl.qrhs[(size_t) i]);
    return std::isfinite(r0);
}

// `p` with the row s cost.x <= s cost.x0 (s = 1 minimising, -1 maximising
// in `sense`; `x0` a feasible point): the points at least as good as x0.
EngineProblem with_objective_cut(const EngineProblem &p, const std::vector<double> &cost, const std::vector<double> &x0,
                                 int sense) {
    EngineProblem q = p;
    const double sg = sense < 0 ? -1.0 : 1.0;
    double at = 0.0;
    if (q.rbeg.empty()) q.rbeg.push_back(0);
    for (int j = 0; j < p.ncols; j++)
        if (cost[(size_t) j] != 0.0) {
            q.rind.push_back(j);
            q.rval.push_back(sg * cost[(size_t) j]);
            at += sg * cost[(size_t) j] * x0[(size_t) j];
        }
    q.rbeg.push_back((int) q.rind.size());
    q.rlo.push_back(-kInfiniteBound);
    q.rhi.push_back(at + 1e-9 * std::max(1.0, std::fabs(at)));
    q.nrows++;
    q.vbasis.clear();
    q.cbasis.clear();
    return q;
}

// The model `p` with the bounds that a convex quadratic row, semidefinite
// over columns without a bound, gives the points at least as good as the
// feasible point `x0` (see row_level_set and bounds_in_level_set; the
// quadratic row stands for the objective's level set there, and the
// objective's cut is a row of the relaxation). False when no row gives
// every such column a bound.
bool bounded_by_row_level_sets(const Api &A, const EngineProblem &p, const std::vector<double> &cost,
                               const std::vector<double> &x0, const EngineOptions &o, const EngineHooks &quiet,
                               Clock::time_point t0, EngineResult &counts, EngineProblem &bounded) {
    const NlParts &nl = *p.nl;
    for (int i = 0; i < (int) nl.qsense.size(); i++)
        for (const double side : {1.0, -1.0}) {
            if ((side > 0 && nl.qsense[(size_t) i] == '>') || (side < 0 && nl.qsense[(size_t) i] == '<')) continue;
            EngineProblem form, within;
            SingularObjective s;
            double r0 = 0.0;
            int stuck = -1;
            if (!row_level_set(p, i, side, o.threads, form, s, r0)) continue;
            // The row holds within the engine's tolerance at its points.
            r0 += kTighterAbove * std::max(o.feas_tol, 1e-9) * (1.0 + std::fabs(nl.qrhs[(size_t) i]));
            if (!bounds_in_level_set(A, with_objective_cut(form, cost, x0, p.sense), s, r0, x0, o, quiet, t0, counts,
                                     within, stuck))
                continue;
            bounded = p;
            bounded.lb.assign(within.lb.begin(), within.lb.begin() + p.ncols);
            bounded.ub.assign(within.ub.begin(), within.ub.begin() + p.ncols);
            return true;
        }
    return false;
}

// A linear objective over columns some of which have no bound, beside a
// convex quadratic row semidefinite on them (no bound from its ellipsoid,
// see bounded_by_quadratic_rows): the engine's relaxation stays unbounded
// along them and its search branched on them until its limit (-11.4 found
// at once, never proved). A first search of kBoundTrialNodes nodes comes
// first (see first_search_ran_on); where it does not end, its best point
// bounds those columns through the row's level set, and the model is
// solved within them. Not with a callback (its rows may cut the point).
// True when `r` holds the answer.
bool answered_by_row_level_sets(const Api &A, const EngineProblem &p, const std::vector<double> &cost, double offset,
                                const EngineOptions &o, const EngineHooks &h, Clock::time_point t0, EngineResult &r) {
    if (!p.nl || p.nl->qsense.empty() || !p.qval.empty() || p.nl->obj.size() > 0 || !p.nl->pwl.empty() ||
        nl_callbacks_wanted(h) || h.incumbent || o.node_limit <= kBoundTrialNodes || !has_free_column(p))
        return false;
    bool candidate = false;
    for (int i = 0; i < (int) p.nl->qsense.size() && !candidate; i++)
        for (const double side : {1.0, -1.0}) {
            const char sense = p.nl->qsense[(size_t) i];
            EngineProblem form;
            SingularObjective s;
            double r0 = 0.0;
            if ((side > 0 && sense == '>') || (side < 0 && sense == '<')) continue;
            if (row_level_set(p, i, side, o.threads, form, s, r0)) candidate = true;
        }
    if (!candidate) return false;
    EngineResult counts, trial;
    // A first search that calls the model unbounded proves nothing here:
    // the engine has called such models unbounded along a ray its point
    // showed (45.5 is the maximum). Bounds found below prove it bounded.
    if (!first_search_ran_on(A, p, cost, offset, o, h, t0, counts, trial) && trial.status != ZTR_STATUS_UNBOUNDED &&
        trial.status != ZTR_STATUS_INF_OR_UNBD)
        return answered_by_first_search(A, p, cost, offset, o, h, t0, counts, std::move(trial), r);
    std::vector<double> x0;
    if (trial.has_solution && (int) trial.x.size() >= p.ncols) x0 = trial.x;
    else if (!first_point(A, p, cost, offset, o, h, t0, counts, x0))
        return answered_by_first_search(A, p, cost, offset, o, h, t0, counts, std::move(trial), r);
    EngineHooks quiet;
    quiet.interrupt = h.interrupt;
    EngineOptions lo = check_options(o);
    lo.node_limit = std::min(o.node_limit, kDirectionNodes);
    EngineProblem bounded;
    EngineOptions left = o;
    if (!bounded_by_row_level_sets(A, p, cost, x0, lo, quiet, t0, counts, bounded))
        return answered_by_first_search(A, p, cost, offset, o, h, t0, counts, std::move(trial), r);
    if (o.output && h.log) h.log("Solving with the columns bounded by a quadratic row's level set at a feasible point");
    spent(left, counts.nodecount, counts.itercount);
    EngineResult b;
    if (solve_once(A, bounded, cost, offset, true, false, {}, p.start, left, h, t0, b) != 0 || !b.has_solution)
        return answered_by_first_search(A, p, cost, offset, o, h, t0, counts, std::move(trial), r);
    r = std::move(b);
    r.nodecount += counts.nodecount;
    r.itercount += counts.itercount;
    return true;
}

// A quadratic objective over columns some of which have no bound, definite
// on those (see objective_ellipsoid; convex or not over the bounded ones),
// and not a convex one over continuous columns alone (solved over boxes):
// solved with the bounds the objective gives every point at least as good
// as a feasible one (see objective_ellipsoid). The point is the rounded
// continuous minimiser where that keeps every row, else the engine's first
// point. The bounds may drop solutions worse than that point from the pool;
// the n best of PoolSearchMode 2 come from runs of their own, each bounded
// anew. True when `r` holds the answer.
// With a callback, the point may break the rows the callback adds: the
// bounds (made for the point's value and the gap's tolerance) hold the
// optimum only if the run finds a point at least that good. Where its
// optimum is worse, that optimum's value bounds the columns anew and the
// model is solved once more (the callback sees both runs); a run without
// a point that good proves no bound; one without a point at all leaves
// the model to be solved as it is.
bool answered_by_objective_bounds(const Api &A, const EngineProblem &p, const std::vector<double> &cost, double offset,
                                  const EngineOptions &o, const EngineHooks &h, Clock::time_point t0, EngineResult &r) {
    if (!quadratic_with_free_columns(p)) return false;
    const bool callbacks = nl_callbacks_wanted(h);
    // A free column that nothing refers to is fixed; with a callback, whose
    // rows may refer to it, it is only left out of the bounds.
    EngineProblem fixed;
    const bool idle = fix_idle_columns(p, cost, fixed);
    if (idle && !callbacks) return answered_by_objective_bounds(A, fixed, cost, offset, o, h, t0, r);
    const EngineProblem &shape = idle ? fixed : p;
    // Beside quadratic rows the bounds need a definite objective, and the
    // point the engine's (the rounded centre keeps linear rows only).
    const bool quadratic_rows = p.nl && !p.nl->qsense.empty();
    if (quadratic_rows && (callbacks || h.incumbent || o.node_limit <= kBoundTrialNodes)) return false;
    ObjectiveEllipsoid e;
    if (!objective_ellipsoid(shape, cost, e))
        return !quadratic_rows && answered_over_null_space(A, p, cost, offset, o, h, t0, r);
    EngineResult counts, trial;
    if (quadratic_rows && !first_search_ran_on(A, p, cost, offset, o, h, t0, counts, trial))
        return answered_by_first_search(A, p, cost, offset, o, h, t0, counts, std::move(trial), r);
    const bool trial_point = trial.has_solution && (int) trial.x.size() >= p.ncols;
    std::vector<double> x;
    if (trial_point) x = trial.x;
    if (x.empty() && (quadratic_rows || !rounded_centre(shape, cost, e, x)) &&
        !first_point(A, p, cost, offset, o, h, t0, counts, x))
        return false;  // the model is solved as it is
    EngineOptions left = o;
    spent(left, counts.nodecount, counts.itercount);
    // With a callback, the value bounded: the point's and the gap's tolerance.
    auto with_tolerance = [&](double v) { return callbacks ? v + gap_tolerance(o, v) : v; };
    double u = with_tolerance(signed_objective(p, cost, x));
    EngineResult b;
    // Not from the first search's point: a start far from the optimum has
    // led the engine's LP into numerical failure there, where the same
    // search without it ended at once.
    if (!solve_bounded(A, p, cost, offset, e, u, x, left, h, t0, b, !quadratic_rows)) return false;
    auto reached = [&](const EngineResult &run) {
        return run.has_solution && (int) run.x.size() >= p.ncols && signed_objective(p, cost, run.x) <= u;
    };
    // Where that search ends short of the first one's point, the point
    // stands, with the bound the search proved (every point as good lies
    // in its bounds).
    if (trial_point && !reached(b) && b.status != ZTR_STATUS_INFEASIBLE && b.status != ZTR_STATUS_UNBOUNDED &&
        b.status != ZTR_STATUS_INF_OR_UNBD) {
        const double bound = b.objbound;
        take_solution(std::move(trial), b);
        if (!ends_at_limit(b.status)) b.status = ZTR_STATUS_SUBOPTIMAL;
        b.objbound = p.sense < 0 ? std::max(bound, b.objval) : std::min(bound, b.objval);
        b.mipgap = relative_gap(b.objval, b.objbound);
    }
    if (callbacks && !reached(b)) {
        counts.nodecount += b.nodecount;
        counts.itercount += b.itercount;
        // The callback's rows cut every point as good as the start: a point
        // it accepts, from a run of the model itself that stops at its first.
        if (!b.has_solution && (b.status != ZTR_STATUS_INFEASIBLE || !accepted_point(A, p, cost, offset, o, h, t0, b)))
            return false;
        if (b.status == ZTR_STATUS_OPTIMAL || b.status == ZTR_STATUS_SOLUTION_LIMIT) {
            u = with_tolerance(signed_objective(p, cost, b.x));
            const std::vector<double> at = b.x;
            if (!solve_bounded(A, p, cost, offset, e, u, at, left, h, t0, b)) return false;
        }
        if (!reached(b)) unconfirmed(b, b.status == ZTR_STATUS_OPTIMAL ? ZTR_STATUS_SUBOPTIMAL : b.status, p.sense);
    }
    r = std::move(b);
    r.nodecount += counts.nodecount;
    r.itercount += counts.itercount;
    return true;
}

}  // namespace

bool answered_in_boxes(const Api &A, const EngineProblem &p, const std::vector<double> &cost, double offset,
                       const EngineOptions &o, const EngineHooks &h, Clock::time_point t0, EngineResult &r) {
    if (!convex_over_free_columns(p, o.threads))
        return answered_by_objective_bounds(A, p, cost, offset, o, h, t0, r) ||
               answered_by_row_level_sets(A, p, cost, offset, o, h, t0, r);
    // Over continuous columns the boxes are searched one after another: a
    // callback would see each search.
    if (nl_callbacks_wanted(h)) return false;
    double nodes = 0.0, iters = 0.0;
    EngineResult stopped;  // a box's search that stopped at the caller's limit
    auto run = [&](double box, EngineResult &b) {
        const int rc = solve_once(A, p, cost, offset, true, false, {}, p.start, o, h, t0, b, box);
        nodes += b.nodecount;
        iters += b.itercount;
        if (rc == 0 && ends_at_limit(b.status)) stopped = b;
        return rc;
    };
    if (!optimum_inside_a_box(p, kMaxBox, run, r)) {
        // The points of a box are the model's: where its search used up
        // the caller's limit, that limit is the answer, with its points
        // (its bound is the box's only). A search after it would have
        // nothing left, and a convex QP came back without the two points
        // the box had found.
        if (!stopped.has_solution) return false;
        r = std::move(stopped);
        unconfirmed(r, r.status, p.sense);
    }
    r.nodecount = nodes;
    r.itercount = iters;
    return true;
}

}  // namespace ztr::scip
