// The solving engine of the library: a plain description of one problem
// (already flattened from the model store), the options that steer the
// solve, the hooks through which the engine reports progress, and the
// result record that the attribute catalogue reads. Nothing here knows
// about environments, models or the C interface.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <memory>
#include <vector>

class Highs;
class HighsLp;
class HighsModel;

namespace ztr {

struct NlParts;  // see engine_scip.hpp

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
    // Parts only the nonlinear engine solves; set: the problem goes to it.
    std::shared_ptr<const NlParts> nl;
};

// Options taken from the model's parameters.
struct EngineOptions {
    bool output = true;
    double time_limit = 1e100;
    double mip_gap = 1e-4;
    double mip_gap_abs = 1e-10;
    int threads = 0;
    double node_limit = 1e100;
    double iteration_limit = 1e100;
    // WorkLimit: work is counted as seconds of solve time (the Work
    // attribute equals Runtime), so it is a second time limit; options_of
    // folds it into `time_limit` and sets `time_is_work` when it is the
    // tighter of the two, and a run ended by time then reports WORK_LIMIT.
    double work_limit = 1e100;
    bool time_is_work = false;
    int solution_limit = 2000000000;
    int seed = 0;
    int presolve = -1;  // -1 auto, 0 off, 1/2 on
    int method = -1;  // -1 auto, 0 primal, 1 dual, 2 barrier, ...
    double feas_tol = 1e-6;
    double opt_tol = 1e-6;
    double int_feas_tol = 1e-5;
    double cutoff = 1e100;  // 1e100: none
    double best_obj_stop = -1e100;  // stop once an incumbent this good exists
    double best_bd_stop = 1e100;
    int dual_reductions = 1;
    int infunbd_info = 0;
    double heuristics = 0.05;
    int pool_solutions = 10;  // solutions kept (best first)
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
    // Farkas certificate of an infeasible LP (see farkas_certificate).
    bool has_farkas = false;
    std::vector<double> farkas_dual;
    double farkas_proof = 0.0;
    // Ray of an unbounded LP: a direction d along which every row and bound
    // stays satisfied from any feasible point while the objective improves
    // without limit (c'd < 0 when minimising, c'd > 0 when maximising).
    bool has_ray = false;
    std::vector<double> unbd_ray;
    std::vector<double> objn_val;  // objective values of a multi-objective solve
    // Solutions found, best first (the first is `x`), with their objectives.
    std::vector<std::vector<double>> pool_x;
    std::vector<double> pool_obj;
    double max_vio = 0.0;
    bool level_stopped = false;  // the run ended through EngineHooks::level_stop
    bool by_nl_engine = false;  // solved by the nonlinear engine, which gives no duals or basis
    // Lazy rows a callback gave during a run of the nonlinear engine; they
    // bind the later levels of a multi-objective solve.
    std::vector<EngineRow> rows_given;
    // The engine's state after an LP with a basis, kept for sensitivity
    // ranges and basis solves; the ranges are worked out on first use.
    std::shared_ptr<Highs> lp_state;
    bool sa_done = false;
    std::vector<double> sa_obj_lo, sa_obj_up, sa_rhs_lo, sa_rhs_up;
    std::vector<double> sa_lb_lo, sa_lb_up, sa_ub_lo, sa_ub_up;  // column bounds
    std::string error;  // text when the engine refused the problem
    int error_code = 0;
};

// Whether the objective value `obj` beats the cutoff: no worse than it in
// the model's sense (`sense` < 0: maximise), within a relative hair.
bool beats_cutoff(double obj, double cutoff, int sense);

// The one objective of a problem with at most one entry in `multi`: its costs
// and constant, weighted (the problem's own obj/objcon when `multi` is empty).
void single_objective(const EngineProblem &p, std::vector<double> &cost, double &offset);

// Solves `p`; returns 0 or an error code (result.error then holds the text).
// `warm` is an engine object kept from an earlier LP solve of the same
// model (its result's `lp_state`), or null. When the problem is an LP with
// a single objective and without quadratic part, start basis or callback
// rows, and differs from the object's model only by changes the engine can
// take in place, the run goes on from that object's basis; otherwise, and
// when that run ends neither optimal nor at a limit, it starts afresh on a
// new object. Either way the result's `lp_state` is the object to keep for
// the next solve. The caller must own `warm` alone: the run changes it.
int engine_solve(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, EngineResult &r,
                 std::shared_ptr<Highs> warm = nullptr);

// Turns the model held by `hs` (an engine object kept from an earlier LP
// solve, with its basis) into `next` through the engine's modification
// calls: changed costs, bounds, row bounds, types and objective offset, a
// few changed coefficients, and columns and rows added after the existing
// ones. False when `next` differs in any other way (fewer rows or columns,
// a quadratic part, many coefficients changed, the other objective sense:
// the old basis would be a poor start); `hs` may then be
// partly changed, and the caller solves on a new object instead.
bool engine_apply_changes(Highs &hs, const HighsModel &next);

// Elements that an IIS computation may drop, and its answer. `force_*`
// hold -1 (the search decides), 0 (never part of the IIS) or 1 (always).
struct IisRequest {
    std::vector<int> force_row, force_lb, force_ub;
};
struct IisResult {
    std::vector<int> row, lb, ub;  // 1 when the element is in the IIS
    bool minimal = false;
};

// Finds an irreducible infeasible subset of the rows and bounds of `p` by a
// deletion filter. Returns 0, ZTR_ERROR_IIS_NOT_INFEASIBLE for a feasible
// problem, or another error code (r_error then holds the text).
int engine_iis(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, const IisRequest &req,
               IisResult &out, std::string &r_error);

// Works out the sensitivity ranges of an optimal LP result (objective
// coefficients, right-hand sides and column bounds) once; false when not
// available.
bool engine_ranging(EngineResult &r, int ncols, int nrows);

// Checks the engine's dual ray `y` of an infeasible LP as a Farkas
// certificate of the rows of `lp`, turning its sign when needed, and sets
// `proof`; false when it proves nothing. See solve_results.cpp for the
// convention.
bool farkas_certificate(const HighsLp &lp, std::vector<double> &y, double &proof);

// Ranges of the column bounds from the engine's ranging of the active
// bounds (`dn`/`up`, one per column) and the basis of the result.
void bound_ranges(EngineResult &r, const std::vector<double> &dn, const std::vector<double> &up);

// The singular vectors of the basis matrix of an LP result for its
// smallest singular value: `left` by row, `right` by basis position.
// Returns false (with `why`) when the result holds no usable basis.
bool engine_singular_vectors(EngineResult &r, int nrows, double *left, double *right, std::string &why);

// Whether the symmetric matrix of the quadratic terms (x'Qx) is positive
// semidefinite within a tolerance; `dim` is the number of columns.
bool engine_quadratic_is_psd(int dim, const std::vector<int> &qrow, const std::vector<int> &qcol,
                             const std::vector<double> &qval, double sign);

}  // namespace ztr
