// The engine contract of the library: a plain description of one problem
// (already flattened from the model store, with the parts only the
// nonlinear engine solves riding along), the options that steer the solve,
// the hooks through which an engine reports progress, the result record
// that the attribute catalogue reads, and the IIS request and answer. The
// two engines implement it (engine_highs.cpp, engine_scip.cpp) without
// knowing each other; dispatch.hpp hands a problem to the one it names.
// Nothing here knows about environments, models or the C interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "env/param_list.hpp"
#include "store/elements.hpp"

namespace ztr {

// Bounds and sides at or beyond this magnitude are infinite to both
// engines (each reads them so), and to every check of their answers.
constexpr double kInfiniteBound = kInfiniteSide;

// The magnitude from which the linear engine refuses a coefficient of a
// row or of a quadratic objective.
constexpr double kMaxLinearEngineValue = 1e15;

// What an engine keeps of a solve for later use (a re-solve from its basis,
// sensitivity ranges, basis solves). Only the engine that made it knows
// what it holds; everyone else keeps it, hands it back or drops it.
struct WarmState;

// An SOS constraint over columns of the problem.
struct SosSet {
    int type = 1;  // 1 or 2
    std::vector<int> vars;
    std::vector<double> weights;
};

// A piecewise-linear objective term of column `var`.
struct PwlTerm {
    int var = 0;
    std::vector<double> x, y;  // x non-decreasing
};

// The parts of a problem only the nonlinear engine solves; they ride along
// with the flattened linear part.
struct NlParts {
    // Quadratic rows: lin + quad <sense> rhs.
    std::vector<SparseVec> qlin;
    std::vector<QTerms> qquad;
    std::vector<char> qsense;
    std::vector<double> qrhs;
    // Expression-tree rows: tree <sense> rhs.
    std::vector<NLTree> trees;
    std::vector<char> tsense;
    std::vector<double> trhs;
    // Expression-tree term of the objective (empty: none).
    NLTree obj;
    std::vector<GenConstr> gencons;
    // SOS constraints and piecewise-linear objective terms, which the
    // engine states with its own SOS constraints (no bounds needed).
    std::vector<SosSet> sos;
    std::vector<PwlTerm> pwl;
};

// One linear objective of a multi-objective model.
struct EngineObjective {
    std::vector<double> coef;  // dense, one per column
    double constant = 0.0;
    int priority = 0;
    double weight = 1.0;
    double abstol = 1e-6;
    double reltol = 0.0;
};

// A problem in flattened form: columns, rows as ranges lo <= a.x <= hi,
// an optional quadratic objective given as terms q*x_i*x_j, and either one
// objective (obj/objcon) or several linear ones (multi).
struct EngineProblem {
    int ncols = 0;
    int nrows = 0;
    int sense = 1;  // 1 minimise, -1 maximise
    double objcon = 0.0;
    std::vector<double> obj, lb, ub;
    std::vector<char> vtype;  // 'C', 'B', 'I', 'S', 'N'
    std::vector<double> start;  // MIP start per column (ZTR_UNDEFINED: none); may be empty
    std::vector<int> vbasis, cbasis;  // LP start basis (ZTR_BASIC ...); both or neither
    std::vector<int> rbeg, rind;  // compressed rows, rbeg has nrows+1 entries
    std::vector<double> rval, rlo, rhi;
    std::vector<int> qrow, qcol;
    std::vector<double> qval;
    std::vector<EngineObjective> multi;  // used when it holds two or more
    std::string name;
    // The route, decided when the problem is built: set, the problem goes
    // to the nonlinear engine with these parts; null, to HiGHS.
    std::shared_ptr<const NlParts> nl;
    // Set when the quadratic objective was sent to HiGHS before its
    // convexity was known: the caller tests it beside the run and drops
    // the run when it is not convex (see run_solve).
    bool q_unverified = false;
    // Set when the problem holds the library's own linear forms of general,
    // SOS or piecewise-linear parts: the engine's presolve of such a MIP is
    // checked (see engine_highs.cpp).
    bool formulated = false;
};

// Options taken from the model's parameters.
struct EngineOptions {
    // One member for each parameter the engines take, named in
    // env/param_list.hpp, each with its parameter's default. Their values:
    // presolve -1 auto, 0 off, 1/2 on; method -1 auto, 0 primal, 1 dual,
    // 2 barrier, ...; cutoff 1e100 for none; best_obj_stop stops once an
    // incumbent this good exists; pool_solutions solutions are kept, best
    // first (pool_search_mode 2: the n best ones), within the relative gap
    // pool_gap of the best (1e100: any); non_convex 0 and 1 refuse
    // non-convex quadratic parts; mip_focus, numeric_focus and cuts (search
    // emphasis and cut separation) only the nonlinear engine takes (0 0 -1:
    // its defaults).
    ZTR_PARAM_OPTION_MEMBERS
    // WorkLimit (work_limit): work is counted as seconds of solve time (the
    // Work attribute equals Runtime), so it is a second time limit;
    // options_of folds it into `time_limit` and sets `time_is_work` when it
    // is the tighter of the two, and a run ended by time then reports
    // WORK_LIMIT.
    bool time_is_work = false;
    // The nonlinear engine's epigraph row of a quadratic or expression-tree
    // objective without its linear terms and offset, which the columns
    // then cost (see scip_values.cpp, linear_terms_in_epigraph, and
    // scip_checks.cpp, first_run).
    bool epigraph_split = false;
    // The offset of that row as its side rather than a constant of its
    // sum: the engine then holds the row within its tolerance relative to
    // the offset (see scip_checks.cpp, again_carefully).
    bool epigraph_offset_side = false;
    // Options of each priority level of a hierarchical multi-objective
    // solve (level 0 is the highest priority); missing levels use these.
    std::vector<EngineOptions> levels;
};

// A row added during a solve (a cut or a lazy constraint): lo <= a.x <= hi.
struct EngineRow {
    std::vector<int> ind;
    std::vector<double> val;
    double lo = -1e100, hi = 1e100;
    bool cut = false;  // a cut (valid for the problem), not a lazy row
};

// Progress and events the engine reports while it runs. Every member may be
// empty. `interrupt` is asked often; a true answer stops the solve.
struct EngineHooks {
    std::function<void(const std::string &)> log;
    std::function<bool()> interrupt;
    // where: 0 polling, 3 simplex, 4 barrier, 5 MIP progress (the road to
    // the callback's `where` code is described in solve_callback.cpp). The
    // record gives progress values; a true answer stops the solve.
    struct Progress {
        int where = 0;
        double runtime = 0.0;
        double iterations = 0.0;
        double objval = 0.0;
        double primal_bound = 0.0;
        double dual_bound = 0.0;
        double nodes = 0.0;
        int solcount = 0;
    };
    std::function<bool(const Progress &)> progress;
    // A new incumbent: values in column order and its objective. Answer 0
    // to go on (the incumbent stands), 1 to stop, 2 to reject it: the rows
    // given so far are then fetched with take_rows and the search starts
    // again with them.
    std::function<int(const std::vector<double> &, double, const Progress &)> incumbent;
    // The relaxation of the root node (values in column order and its
    // objective), offered in rounds; same answers as `incumbent`, and after
    // 2 the rows are added and the relaxation solved again.
    std::function<int(const std::vector<double> &, double, const Progress &)> node;
    // Hands over the rows given so far (cuts and lazy rows) and forgets
    // them. Rows still held when the search starts join the problem; rows
    // given during the search that no incumbent violated are fetched at
    // its end (they bind the solution pool and later priority levels).
    std::function<void(std::vector<EngineRow> &)> take_rows;
    // Multi-objective solves: `level_stop` asks whether the running level
    // should end now (its best solution then counts as its result);
    // `level_done` reports each finished level (levels done so far, the
    // solution, solutions found) and answers true to stop the whole solve.
    std::function<bool()> level_stop;
    std::function<bool(int, const std::vector<double> &, int)> level_done;
    // Solutions offered by the caller (full column vectors, ZTR_UNDEFINED
    // entries allowed); the engine takes them when the search allows.
    std::function<bool(std::vector<double> &)> take_user_solution;
};

// Result of one solve; the attribute catalogue reads it.
struct EngineResult {
    int status = 1;  // ZTR_STATUS_*
    bool is_mip = false;
    bool has_solution = false;
    bool has_duals = false;
    bool has_basis = false;
    double objval = 0.0;
    double objbound = 0.0;
    double mipgap = 0.0;
    double runtime = 0.0;
    double itercount = 0.0;
    double baritercount = 0.0;
    double nodecount = 0.0;
    int solcount = 0;
    std::vector<double> x, pi, rc, slack, rowact;
    std::vector<int> vbasis, cbasis;
    std::vector<int> bhead;  // basic variable of each row; slack of row i is ncols + i
    // Farkas certificate of an infeasible LP (see highs_results.cpp).
    bool has_farkas = false;
    std::vector<double> farkas_dual;
    double farkas_proof = 0.0;
    // Ray of an unbounded LP: a direction d along which every row and bound
    // stays satisfied from any feasible point while the objective improves
    // without limit (c'd < 0 when minimising, c'd > 0 when maximising).
    bool has_ray = false;
    std::vector<double> unbd_ray;
    std::vector<double> objn_val;  // objective values of a multi-objective solve
    // Solutions found, best first (the first is `x`, and may be left empty
    // in its place), with their objectives.
    std::vector<std::vector<double>> pool_x;
    std::vector<double> pool_obj;
    double max_vio = 0.0;
    bool level_stopped = false;  // the run ended through EngineHooks::level_stop
    bool by_nl_engine = false;  // solved by the nonlinear engine, which gives no duals or basis
    // A MIP's INFEASIBLE from HiGHS on a model far from scale 1 that no
    // certificate proves: the other engine looks for a point (see dispatch).
    bool infeasibility_unproved = false;
    // Lazy rows a callback gave during a run of the nonlinear engine; they
    // bind the later levels of a multi-objective solve.
    std::vector<EngineRow> rows_given;
    // The engine's state after an LP with a basis, kept for sensitivity
    // ranges and basis solves; the ranges are worked out on first use.
    std::shared_ptr<WarmState> lp_state;
    bool sa_done = false;
    std::vector<double> sa_obj_lo, sa_obj_up, sa_rhs_lo, sa_rhs_up;
    std::vector<double> sa_lb_lo, sa_lb_up, sa_ub_lo, sa_ub_up;  // column bounds
    std::string error;  // text when the engine refused the problem
    int error_code = 0;
};

// The bounds of an integer column as both engines get them: rounded inward
// (a bound within 1e-6 of an integer counts as that integer), as the
// engines may mishandle fractional ones (one searched without end on an
// integer column fixed at 0.999999).
void integer_bounds_inward(double &lower, double &upper);

// MIPGap: |ObjVal - ObjBound| / |ObjVal|, infinite without a finite bound
// or at a nonzero distance from a zero value.
double relative_gap(double objval, double objbound);

// Whether the value `objval` and the bound `objbound` are within the
// absolute gap `gap_abs` or the relative gap `gap_rel` (see relative_gap).
bool within_gap(double objval, double objbound, double gap_abs, double gap_rel);

// The value at `x` of the sum of val[k] * x[ind[k]] over its `n` terms;
// the magnitudes of the terms are added to `scale`.
double linear_sum(const int *ind, const double *val, size_t n, const std::vector<double> &x, double &scale);

// Row `i` of `p` at `x` (linear_sum over its terms).
double row_terms(const EngineProblem &p, int i, const std::vector<double> &x, double &scale);

// A bound on the rounding error of a sum of `n` terms whose magnitudes add
// up to `scale`.
double sum_rounding(double scale, size_t n);

// Row `i` of `p` at `x`: its value, and the bound on its rounding.
double row_sum(const EngineProblem &p, int i, const std::vector<double> &x, double &rounding);

// Whether the problem `p` of the nonlinear engine (p.nl set) is linear
// throughout: a linear or integer model sent there by NonlinearEngine 1,
// say.
bool linear_throughout(const EngineProblem &p);

// Whether the linear rows of `p` are badly scaled: the largest coefficient
// or finite side is `ratio` times the smallest coefficient or more. Both
// engines' presolves have been seen to end such MIPs far from their
// optimum (HiGHS's from 1e8, SCIP's from 1e6).
bool badly_scaled(const EngineProblem &p, double ratio);

// Whether the point `x` meets the bounds, integrality and linear rows of
// `p` within `feas_tol` (absolute, with rounding in the sums allowed for)
// and `int_tol`.
bool meets_linear_model(const EngineProblem &p, const std::vector<double> &x, double feas_tol, double int_tol);

// Whether the objective value `obj` beats the cutoff: no worse than it in
// the model's sense (`sense` < 0: maximise), within a relative hair.
bool beats_cutoff(double obj, double cutoff, int sense);

// The one objective of a problem with at most one entry in `multi`: its costs
// and constant, weighted (the problem's own obj/objcon when `multi` is empty).
void single_objective(const EngineProblem &p, std::vector<double> &cost, double &offset);

// What changed in a problem since an engine object kept from an earlier
// solve took it, as the caller tracked it ("old": the elements that object
// holds). Candidates may include elements that did not change after all
// (each is compared with the object's copy); every element that changed is
// among them. Entries of added columns and rows come whole, and so do the
// values now of the candidate and added columns and rows: a problem made
// for a delta may leave out its rows, column bounds, costs and row bounds
// until `fill` is called (its costs are there when `all_costs` is set).
struct EngineDelta {
    std::vector<int> cols;  // old columns whose cost, bounds or type may differ (ascending, unique)
    bool all_costs = false;  // every cost may differ
    std::vector<int> rows;  // old rows whose bounds may differ (ascending, unique)
    // Bounds, cost and type (as in EngineProblem) of the columns in `cols`,
    // then of the added columns.
    std::vector<double> col_lb, col_ub, col_cost;
    std::vector<char> col_type;
    // Bounds (as in EngineProblem) of the rows in `rows`, then of the added rows.
    std::vector<double> row_lo, row_hi;
    // Old entries that may differ, by column then row (unique), with their
    // values now (0: none).
    std::vector<int> coef_row, coef_col;
    std::vector<double> coef_val;
    // Entries of the added columns in old rows, column-wise (rows ascending).
    std::vector<int> add_col_start, add_col_index;
    std::vector<double> add_col_value;
    // Entries of the added rows, row-wise (columns ascending).
    std::vector<int> add_row_start, add_row_index;
    std::vector<double> add_row_value;
    // Fills what the problem left out when the delta was made, before the
    // engine is given the whole problem.
    std::function<void()> fill;
};

// Makes the problem of `d` (none: a whole problem already) whole.
inline void whole_problem(const EngineDelta *d) {
    if (d && d->fill) d->fill();
}

// Appends the row lo <= sum val*x[ind] <= hi to `p` (zeros dropped).
inline void append_row(EngineProblem &p, const std::vector<int> &ind, const std::vector<double> &val, double lo,
                       double hi) {
    for (size_t k = 0; k < ind.size(); k++) {
        if (val[k] == 0.0) continue;
        p.rind.push_back(ind[k]);
        p.rval.push_back(val[k]);
    }
    p.rbeg.push_back((int) p.rind.size());
    p.rlo.push_back(lo);
    p.rhi.push_back(hi);
    p.nrows++;
}

// Elements that an IIS computation may drop, and its answer. `force_*`
// hold -1 (the search decides), 0 (never part of the IIS) or 1 (always).
struct IisRequest {
    std::vector<int> force_row, force_lb, force_ub;
};
struct IisResult {
    std::vector<int> row, lb, ub;  // 1 when the element is in the IIS
    bool minimal = false;
};

// For a problem with one entry in `multi`: the value of that objective at
// the result's solution, as the result's only multi-objective value.
void single_objective_value(const EngineProblem &p, EngineResult &r);

// Whether a run with status `status` stopped early, at a limit or on a
// request (time, nodes, iterations, solutions, an objective stop, work,
// memory, an interruption), rather than ending with a claim about the model.
bool ends_at_limit(int status);

}  // namespace ztr
