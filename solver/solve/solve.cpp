// Solving a model: the solve state and its result record, ZTRoptimize and
// its background form, termination, and ZTRreset. The model becomes an engine
// problem in problem.cpp.
// The other solving features have files of their own (see solve_run.hpp).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "engines/dispatch.hpp"
#include "store/row_bounds.hpp"
#include "reform/reform_genconstr.hpp"
#include "solve/solve_pool.hpp"
#include "solve/solve_run.hpp"

using namespace ztr;

namespace ztr {

namespace {

// Called when the model changes and when it is freed: stops a background
// solve and forgets the result. The state itself goes with the model.
void free_state(ZTRmodel *m) {
    SolveState *s = m->solve;
    if (!s) return;
    s->terminate = true;
    join_worker(*s);
    s->clear_result();
}

}  // namespace

void join_worker(SolveState &s) {
    std::lock_guard<std::mutex> g(s.join_mu);
    if (s.worker.joinable()) s.worker.join();
}

void SolveState::clear_result() {
    unmeasured = false;
    res = EngineResult();
    slack.clear();
    qcslack.clear();
    iis_valid = false;
    iis_minimal = false;
}

SolveState::~SolveState() {
    terminate = true;
    join_worker(*this);
    for (ZTRenv *e : concurrent_envs) free_child_env(e);
    for (ZTRenv *e : multiobj_envs) free_child_env(e);
}

SolveState &solve_state(ZTRmodel *m) {
    if (!m->solve) {
        m->solve_owner = std::make_shared<SolveState>();
        m->solve = m->solve_owner.get();
        m->free_solve = free_state;
    }
    return *m->solve;
}

void forget_warm_start(ZTRmodel *m) {
    if (m->solve) m->solve->warm.reset();
}

bool has_result(ZTRmodel *m) { return m->solve && m->solve->res.status != ZTR_STATUS_LOADED; }

std::atomic<int> g_interrupt{0};
std::atomic<unsigned> g_interrupts{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free,
              "the interrupt request must be signal-safe");
std::atomic<bool> g_ending{false};

namespace {

// The solves counted by CountedSolve.
std::mutex g_solves_mu;
std::condition_variable g_solves_cv;
int g_solves = 0;

}  // namespace

CountedSolve::CountedSolve() {
    std::lock_guard<std::mutex> g(g_solves_mu);
    g_solves++;
}

CountedSolve::~CountedSolve() {
    std::lock_guard<std::mutex> g(g_solves_mu);
    if (--g_solves == 0) g_solves_cv.notify_all();
}

// Sets the engine option of parameter `name` (when the engines take it)
// from the values `pv`.
#define ZTR_PARAM_OPTION_COPY(name, type, dflt, min, max, sdflt, secret, option) \
    ZTR_PARAM_OPTION_COPY_(name, ZTR_PARAM_OPTION_##option)
#define ZTR_PARAM_OPTION_COPY_(name, ...) ZTR_PARAM_OPTION_COPY__(name, __VA_ARGS__)
#define ZTR_PARAM_OPTION_COPY__(name, ...) \
    __VA_OPT__(o.__VA_ARGS__ = static_cast<decltype(o.__VA_ARGS__)>(pv.num[P_##name]);)

EngineOptions options_of(const ParamValues &pv) {
    EngineOptions o;
    ZTR_PARAM_LIST(ZTR_PARAM_OPTION_COPY)
    if (o.work_limit < o.time_limit) {
        o.time_limit = o.work_limit;
        o.time_is_work = true;
    }
    return o;
}

#undef ZTR_PARAM_OPTION_COPY__
#undef ZTR_PARAM_OPTION_COPY_
#undef ZTR_PARAM_OPTION_COPY

EngineOptions options_of(ZTRenv *e) { return options_of(e->params); }

namespace {

void sort_unique(std::vector<int> &v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

// The values now of the candidate columns and rows and of the added ones;
// false for a candidate the model does not hold.
bool delta_values(const ModelData &d, const ChangeTrack &t, const std::vector<double> &cost, EngineDelta &e) {
    const int oc = (int) t.vars, orow = (int) t.constrs;
    const int nc = (int) d.vars.size(), nr = (int) d.constrs.size();
    auto column = [&](int j) {
        e.col_lb.push_back(d.vars.lb[j]);
        e.col_ub.push_back(d.vars.ub[j]);
        e.col_cost.push_back(cost[j]);
        e.col_type.push_back(d.vars.vtype[j]);
    };
    auto row = [&](int i) {
        double lo, hi;
        row_bounds(d.constrs, (size_t) i, lo, hi);
        e.row_lo.push_back(lo);
        e.row_hi.push_back(hi);
    };
    for (int j : e.cols) {
        if (j < 0 || j >= nc) return false;
        column(j);
    }
    for (int j = oc; j < nc; j++) column(j);
    for (int i : e.rows) {
        if (i < 0 || i >= nr) return false;
        row(i);
    }
    for (int i = orow; i < nr; i++) row(i);
    return true;
}

// Old entries that changed: their values now, found row by row, handed on
// column by column; false for a row that holds a column twice.
bool delta_old_entries(const RowStore &rows, const ChangeTrack &t, EngineDelta &e) {
    std::vector<std::pair<int, int>> rc;  // (row, column)
    rc.reserve(t.coef_row.size());
    for (size_t k = 0; k < t.coef_row.size(); k++) rc.emplace_back(t.coef_row[k], t.coef_col[k]);
    std::sort(rc.begin(), rc.end());
    rc.erase(std::unique(rc.begin(), rc.end()), rc.end());
    std::vector<double> val(rc.size(), 0.0);
    std::vector<char> hit(rc.size(), 0);
    for (size_t s = 0; s < rc.size();) {
        const int i = rc[s].first;
        size_t f = s;
        while (f < rc.size() && rc[f].first == i) f++;
        VecView row = rows.row((size_t) i);
        for (size_t k = 0; k < row.size(); k++) {
            auto it = std::lower_bound(rc.begin() + (long) s, rc.begin() + (long) f, std::make_pair(i, row.ind[k]));
            if (it == rc.begin() + (long) f || it->second != row.ind[k]) continue;
            const size_t at = (size_t) (it - rc.begin());
            if (hit[at]) return false;
            hit[at] = 1;
            val[at] = row.val[k];
        }
        s = f;
    }
    std::vector<size_t> order(rc.size());
    for (size_t k = 0; k < order.size(); k++) order[k] = k;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return rc[a].second != rc[b].second ? rc[a].second < rc[b].second : rc[a].first < rc[b].first;
    });
    for (size_t k : order) {
        e.coef_row.push_back(rc[k].first);
        e.coef_col.push_back(rc[k].second);
        e.coef_val.push_back(val[k]);
    }
    return true;
}

// Entries of the added columns (from `oc` on) in old rows, column-wise: a
// count per column, then the entries in their places; false for a row that
// holds a column twice.
bool delta_added_columns(const RowStore &rows, const ChangeTrack &t, int oc, int nc, EngineDelta &e) {
    e.add_col_start.assign((size_t) (nc - oc) + 1, 0);
    if (nc <= oc) return true;
    std::vector<int> in_rows = t.new_col_rows;
    sort_unique(in_rows);
    std::vector<int> last(nc - oc, -1);
    for (int pass = 0; pass < 2; pass++) {
        std::vector<int> next;
        if (pass == 1) {
            for (int k = 0; k < nc - oc; k++) e.add_col_start[k + 1] += e.add_col_start[k];
            e.add_col_index.resize(e.add_col_start.back());
            e.add_col_value.resize(e.add_col_start.back());
            next.assign(e.add_col_start.begin(), e.add_col_start.end() - 1);
        }
        for (int i : in_rows) {
            VecView row = rows.row((size_t) i);
            for (size_t k = 0; k < row.size(); k++) {
                const int j = row.ind[k];
                if (j < oc || row.val[k] == 0.0) continue;
                if (pass == 0) {
                    if (last[j - oc] == i) return false;
                    last[j - oc] = i;
                    e.add_col_start[j - oc + 1]++;
                } else {
                    const int at = next[j - oc]++;
                    e.add_col_index[at] = i;
                    e.add_col_value[at] = row.val[k];
                }
            }
        }
    }
    return true;
}

// Added rows (from `orow` on), columns ascending; false for a row that
// holds a column twice.
bool delta_added_rows(const RowStore &rows, int orow, int nr, EngineDelta &e) {
    e.add_row_start.assign(1, 0);
    std::vector<std::pair<int, double>> entries;
    for (int i = orow; i < nr; i++) {
        VecView row = rows.row((size_t) i);
        entries.clear();
        for (size_t k = 0; k < row.size(); k++)
            if (row.val[k] != 0.0) entries.emplace_back(row.ind[k], row.val[k]);
        std::sort(entries.begin(), entries.end(),
                  [](const std::pair<int, double> &a, const std::pair<int, double> &b) { return a.first < b.first; });
        for (size_t k = 0; k < entries.size(); k++) {
            if (k > 0 && entries[k].first == entries[k - 1].first) return false;
            e.add_row_index.push_back(entries[k].first);
            e.add_row_value.push_back(entries[k].second);
        }
        e.add_row_start.push_back((int) e.add_row_index.size());
    }
    return true;
}

// What changed since the kept engine state took the model, from the
// model's change track and its data (`cost`: the costs of the problem);
// false when the data does not allow it (a row that holds a column twice).
bool make_delta(const ModelData &d, const ChangeTrack &t, const std::vector<double> &cost, EngineDelta &e) {
    const int oc = (int) t.vars, orow = (int) t.constrs;
    const int nc = (int) d.vars.size(), nr = (int) d.constrs.size();
    const RowStore &rows = d.constrs.row;
    if (cost.size() != (size_t) nc) return false;
    e.cols = t.cols;
    sort_unique(e.cols);
    e.rows = t.rows;
    sort_unique(e.rows);
    e.all_costs = t.all_costs;
    return delta_values(d, t, cost, e) && delta_old_entries(rows, t, e) && delta_added_columns(rows, t, oc, nc, e) &&
           delta_added_rows(rows, orow, nr, e);
}

// The largest of 0 and the values `term(k, v)` folds into `v` for k in
// [0, n), kept in four running maxima: one chain of comparisons would hold
// up a pass over many elements. The order of the terms does not change the
// result: a maximum above 0 is one of the terms (NaN is never taken).
template <class Term>
double max_over(size_t n, Term &&term) {
    double v0 = 0.0, v1 = 0.0, v2 = 0.0, v3 = 0.0;
    size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        term(k, v0);
        term(k + 1, v1);
        term(k + 2, v2);
        term(k + 3, v3);
    }
    for (; k < n; k++) term(k, v0);
    return std::max(std::max(v0, v1), std::max(v2, v3));
}

// Whether the engine may be handed only the changes since the kept engine
// object's solve: while the model's change track is in step with the kept
// object, the changes since its solve are known, and the whole problem
// (matrix, bounds, costs) is built only when the engine must take it.
bool changes_tracked(const ZTRmodel *m, bool warm, const ParamValues *params, bool quiet) {
    const ChangeTrack &track = m->track;
    return warm && !params && !quiet && !m->cb && track.exact && track.at == m->update_count &&
           track.vars <= m->data.vars.size() && track.constrs <= m->data.constrs.size();
}

// Re-solves go on from the last basis only for the model's own plain form:
// tuning runs, runs with other environments' options and formulations of
// general constraints, SOS and piecewise-linear terms (whose extra columns
// and rows follow the model's) start afresh.
bool plain_form(const ZTRmodel *m, const SolveState &s, const EngineProblem &p, const ParamValues *params, bool quiet) {
    return !params && !quiet && !p.nl && p.ncols == (int) m->data.vars.size() &&
           p.nrows == (int) m->data.constrs.size() && m->data.gencons.size() == 0 && s.concurrent_envs.empty() &&
           s.multiobj_envs.empty() && p.multi.size() <= 1;
}

// Completes a problem built from the tracked changes: the engine takes the
// changes in `delta` (true) when it can go on from the kept object, and
// completes the problem itself only if it needs it; otherwise the problem
// is completed here.
bool delta_or_whole(ZTRmodel *m, EngineProblem &p, bool plain, bool warm, EngineDelta &delta) {
    const ModelData &d = m->data;
    bool use_delta = false;
    if (plain && warm && p.multi.empty()) {
        if (m->track.all_costs) problem_costs(d, p);
        use_delta = make_delta(d, m->track, p.obj.size() == d.vars.size() ? p.obj : d.vars.obj, delta);
    }
    if (use_delta) delta.fill = [&p, m]() { complete_problem(m->data, p); };
    else complete_problem(d, p);
    return use_delta;
}

// The hooks through which the engine reaches the log, the stop requests
// and the model's callback during the run.
EngineHooks solve_hooks(ZTRmodel *m, SolveRun &run, bool quiet, int engine_cols) {
    EngineHooks h;
    h.log = [m, quiet, &run](const std::string &line) {
        if (quiet) return;
        log_line(m->env, line.c_str());
        if (m->cb && !run.in_callback && wants(m, ZTR_CB_MESSAGE)) {
            CbData cd;
            cd.where = ZTR_CB_MESSAGE;
            cd.msg = line.c_str();
            invoke(run, cd);
        }
    };
    h.interrupt = [&run]() { return run.stop_wanted(); };
    if (m->cb && !quiet) attach_callback_hooks(run, h, engine_cols);
    return h;
}

// The hooks of a multi-objective run's levels, and each level's options.
void add_levels(ZTRmodel *m, const SolveState &s, SolveRun &run, bool quiet, EngineOptions &o, EngineHooks &h) {
    for (ZTRenv *e : s.multiobj_envs) {
        EngineOptions lo = options_of(e);
        if (quiet) lo.output = false;
        o.levels.push_back(lo);
    }
    h.level_stop = [&run]() { return run.stop_level >= 0 && run.stop_level == run.level; };
    h.level_done = [m, quiet, &run](int done, const std::vector<double> &x, int solcount) {
        run.level = done;
        run.stop_level = -1;
        if (!m->cb || quiet) return run.stop_wanted();
        CbData cd;
        cd.where = ZTR_CB_MULTIOBJ;
        cd.mo_sol = &x;
        cd.mo_cnt = done;
        cd.solcount = solcount;
        return invoke(run, cd);
    };
}

// PoolSearchMode 2: the n best solutions of a MIP.
void search_pool(ZTRmodel *m, const SolveRun &run, const EngineProblem &p, const EngineOptions &o, const EngineHooks &h,
                 EngineResult &res) {
    if (o.pool_search_mode != 2 || !res.is_mip || run.cb_failed) return;
    // The rows a callback gives bind its own run only: the n best of a
    // model solved with one are not searched for.
    std::string note = m->cb ? "PoolSearchMode 2 has no effect on a solve with a callback" : "";
    if (!m->cb) search_best_solutions(p, (int) m->data.vars.size(), o, h, res, note);
    if (!note.empty() && o.output && h.log) h.log(note + "\n");
}

// Columns and rows of the formulation beyond the model's own stay inside.
void trim_to_model(EngineResult &res, size_t nv, size_t nr) {
    auto trim = [](auto &v, size_t k) {
        if (v.size() > k) v.resize(k);
    };
    trim(res.x, nv);
    trim(res.rc, nv);
    trim(res.vbasis, nv);
    trim(res.unbd_ray, nv);
    trim(res.pi, nr);
    trim(res.cbasis, nr);
    trim(res.rowact, nr);
    // A certificate needs every row and column of the formulation.
    res.has_farkas = false;
    res.farkas_dual.clear();
    for (auto &x : res.pool_x) trim(x, nv);
    res.bhead.clear();
}

// A pool point given twice in the model's columns (its copies differed
// only in columns of the formulation, or by rounding: an integer column
// 5e-10 off its value in one) is kept once, where it came first. An empty
// first entry stands for `x` (see EngineResult).
void drop_repeated_pool_points(EngineResult &res) {
    if (res.pool_x.size() < 2) return;
    auto point = [&](size_t k) -> const std::vector<double> & {
        return k == 0 && res.pool_x[0].empty() ? res.x : res.pool_x[k];
    };
    auto same = [](const std::vector<double> &a, const std::vector<double> &b) {
        if (a.size() != b.size()) return false;
        for (size_t j = 0; j < a.size(); j++)
            if (!(std::fabs(a[j] - b[j]) <= 1e-9 * std::max(1.0, std::fabs(a[j])))) return false;
        return true;
    };
    size_t keep = 1;
    for (size_t k = 1; k < res.pool_x.size(); k++) {
        bool seen = false;
        for (size_t e = 0; e < keep && !seen; e++) seen = same(point(e), point(k));
        if (seen) continue;
        if (keep != k) {
            res.pool_x[keep] = std::move(res.pool_x[k]);
            res.pool_obj[keep] = res.pool_obj[k];
        }
        keep++;
    }
    if (keep == res.pool_x.size()) return;
    res.pool_x.resize(keep);
    res.pool_obj.resize(keep);
    if (res.is_mip) res.solcount = (int) keep;
}

// Largest violation of bounds and integrality by the solution `x`.
double column_violation(const VarData &vars, const double *x) {
    const double *lb = vars.lb.data(), *ub = vars.ub.data();
    const char *vtype = vars.vtype.data();
    return max_over(vars.size(), [=](size_t j, double &v) {
        const double xj = x[j], lo = lb[j], hi = ub[j];
        const char t = vtype[j];
        const bool zero_ok = (t == 'S' || t == 'N') && xj == 0.0;
        if (!zero_ok) v = std::max(std::max(v, lo - xj), xj - hi);
        if (t == 'B' || t == 'I' || t == 'N') v = std::max(v, std::fabs(xj - std::round(xj)));
    });
}

// The slacks (rhs - activity) of the first `n` rows, into `sl`, and their
// largest violation.
double row_violation(const ConstrData &c, const double *act, size_t n, double *sl) {
    const double *rhs = c.rhs.data();
    const char *sense = c.sense.data();
    return max_over(n, [=](size_t i, double &v) {
        const double a = act[i], b = rhs[i];
        const char sn = sense[i];
        sl[i] = b - a;
        if (sn != '>') v = std::max(v, a - b);
        if (sn != '<') v = std::max(v, b - a);
    });
}

// Whether one of the first `n` rows is a range row with an implied slack
// column (row_bounds.hpp).
bool has_implied_range(const ConstrData &c, size_t n) {
    bool implied = false;
    for (size_t i = 0; i < n && !implied; i++) implied = !std::isnan(c.rlo[i]) && c.slack[i] < 0;
    return implied;
}

// A range row with an implied slack column is met by the slack's value
// that brings its activity nearest to its right-hand side: its slack and
// violation are those of that activity, as they are with the column. The
// slacks of the first `n` rows, into `sl`, and their largest violation.
double implied_range_violation(const ConstrData &c, const double *act, size_t n, double *sl) {
    const double *rhs = c.rhs.data();
    const char *sense = c.sense.data();
    double rvio = 0.0;
    for (size_t i = 0; i < n; i++) {
        double a = act[i], slo, shi;
        if (implied_slack(c, i, slo, shi)) a -= std::clamp(a - rhs[i], slo, shi);
        sl[i] = rhs[i] - a;
        if (sense[i] != '>') rvio = std::max(rvio, a - rhs[i]);
        if (sense[i] != '<') rvio = std::max(rvio, rhs[i] - a);
    }
    return rvio;
}

// Quadratic rows: their slacks (rhs - activity), into `qcslack`, and the
// largest of `vio` and their violations.
double quadratic_violation(const QConstrData &qc, const std::vector<double> &x, std::vector<double> &qcslack,
                           double vio) {
    qcslack.assign(qc.size(), 0.0);
    for (size_t i = 0; i < qc.size(); i++) {
        double a = 0.0;
        for (size_t k = 0; k < qc.lin[i].size(); k++) a += qc.lin[i].val[k] * x[qc.lin[i].ind[k]];
        const QTerms &q = qc.quad[i];
        for (size_t k = 0; k < q.size(); k++) a += q.val[k] * x[q.row[k]] * x[q.col[k]];
        qcslack[i] = qc.rhs[i] - a;
        if (qc.sense[i] != '>') vio = std::max(vio, -qcslack[i]);
        if (qc.sense[i] != '<') vio = std::max(vio, qcslack[i]);
    }
    return vio;
}

// Largest violation of bounds, rows and integrality by the solution, and
// the rows' slacks (rhs - activity), in one pass over the columns and one
// over the rows. Every entry of `slack` is written.
void measure_solution(const ModelData &d, EngineResult &res, std::vector<double> &slack, std::vector<double> &qcslack) {
    const size_t nr = d.constrs.size(), n = std::min(nr, res.rowact.size());
    // The activities at the point, as anyone reading X finds them: an
    // engine's own may differ from them after its postsolve.
    const double *x = res.x.data();
    for (size_t i = 0; i < n; i++) {
        const VecView row = d.constrs.row.row(i);
        double a = 0.0;
        for (size_t k = 0; k < row.size(); k++) a += row.val[k] * x[row.ind[k]];
        res.rowact[i] = a;
    }
    const double colvio = column_violation(d.vars, res.x.data());
    slack.resize(nr);
    std::fill(slack.begin() + (long) n, slack.end(), 0.0);
    double vio = std::max(colvio, row_violation(d.constrs, res.rowact.data(), n, slack.data()));
    if (has_implied_range(d.constrs, n))
        vio = std::max(colvio, implied_range_violation(d.constrs, res.rowact.data(), n, slack.data()));
    res.max_vio = quadratic_violation(d.qconstrs, res.x, qcslack, vio);
}

// A model that asks for a point at the engines' infinity (see
// beyond_infinity_verdict) is answered without an engine, alike on both:
// its status, no solution, and a line in the log. False when it asks for
// none.
bool answered_beyond_infinity(ZTRmodel *m, SolveState &s, bool quiet) {
    const int verdict = beyond_infinity_verdict(m->data);
    if (!verdict) return false;
    if (!quiet)
        log_line(m->env,
                 "A row, bound or MAX/MIN constant of the model asks for a value at or beyond 1e20, "
                 "the engines' infinity: no point the engines hold meets it\n");
    const bool max = m->data.objsense == ZTR_MAXIMIZE;
    s.res.status = verdict;
    s.res.objval = max ? -ZTR_INFINITY : ZTR_INFINITY;
    s.res.objbound = verdict == ZTR_STATUS_INFEASIBLE ? s.res.objval : -s.res.objval;
    s.res.mipgap = ZTR_INFINITY;
    m->track.lose();
    return true;
}

// The convexity test of a quadratic objective sent to HiGHS before its
// verdict was known (q_unverified), run beside the engine on a thread of
// its own (or at once when no thread is to spare; a verdict kept since
// is found at once either way): meanwhile the run's log
// lines are held, and a verdict against convexity stops the run, whose
// lines and result are then dropped.
class ConvexityBeside {
public:
    ConvexityBeside(const EngineProblem &p, int threads) {
        const double sign = p.sense < 0 ? -1.0 : 1.0;
        // The engine's run takes one of the threads allowed, and its pool
        // may wake: the test takes half of them.
        const int spare = (threads > 0 ? threads : engine_processors()) / 2;
        auto test = [this, &p, sign](int threads) {
            verdict_ = engine_quadratic_is_psd(p.ncols, p.qrow, p.qcol, p.qval, sign, threads);
        };
        if (spare >= 1) {
            try {
                thread_ = std::thread(test, spare);
                return;
            } catch (const std::system_error &) {  // no thread to be had: the test runs here
            }
        }
        test(threads);
    }
    ~ConvexityBeside() { wait(); }
    ConvexityBeside(const ConvexityBeside &) = delete;
    ConvexityBeside &operator=(const ConvexityBeside &) = delete;
    // 1 convex, 0 not, -1 not known yet.
    int verdict() const { return verdict_.load(); }
    bool wait() {
        if (thread_.joinable()) thread_.join();
        return verdict_.load() == 1;
    }
    // The hooks of the run beside the test: held and stopped as above.
    void attach(EngineHooks &h) {
        auto log = h.log;
        auto interrupt = h.interrupt;
        h.log = [this, log](const std::string &line) {
            if (verdict() < 0) return held_.push_back(line);
            release(log);
            if (verdict() == 1 && log) log(line);
        };
        h.interrupt = [this, interrupt] { return verdict() == 0 || (interrupt && interrupt()); };
        log_ = log;
    }
    // After the run: the held lines go to the log when the objective is
    // convex, else they are dropped.
    void release() { release(log_); }

private:
    void release(const std::function<void(const std::string &)> &log) {
        if (verdict() == 1 && log)
            for (const std::string &line : held_) log(line);
        held_.clear();
    }
    std::atomic<int> verdict_{-1};
    std::thread thread_;
    std::vector<std::string> held_;
    std::function<void(const std::string &)> log_;
};

int run_solve_once(ZTRmodel *m, const ParamValues *params, bool quiet, bool &rerouted);

}  // namespace

// A model whose quadratic objective went to HiGHS unverified and proved
// not convex is built again (the verdict now known sends it to the
// nonlinear engine) and solved there. The run time is the whole solve's:
// building the engine's model, the convexity tests and every run.
int run_solve(ZTRmodel *m, const ParamValues *params, bool quiet) {
    if (m->data.num_scenarios > 0)
        return set_error(m, ZTR_ERROR_NOT_SUPPORTED,
                         "Models with scenarios are not solved as a whole: solve the model of each scenario "
                         "(singleScenarioModel, with ScenarioNumber naming it)");
    const auto t0 = std::chrono::steady_clock::now();
    bool rerouted = false;
    int rc = run_solve_once(m, params, quiet, rerouted);
    if (rerouted) rc = run_solve_once(m, params, quiet, rerouted);
    solve_state(m).res.runtime = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return rc;
}

namespace {

int run_solve_once(ZTRmodel *m, const ParamValues *params, bool quiet, bool &rerouted) {
    SolveState &s = solve_state(m);
    s.unmeasured = false;
    s.res = EngineResult();
    // The slacks of the last solve lend their buffer to this one's.
    s.slack.clear();
    s.qcslack.clear();
    s.iis_valid = false;
    // The engine object of the last LP solve is this run's alone from here
    // on; it comes back only when this run may be continued in turn.
    std::shared_ptr<WarmState> warm = std::move(s.warm);
    const bool tracked = changes_tracked(m, warm != nullptr, params, quiet);
    if (answered_beyond_infinity(m, s, quiet)) return 0;
    EngineProblem p;
    // Without a callback (which would see the run), a large quadratic
    // objective may go to HiGHS while its convexity is tested beside it.
    int rc = build_problem(m, p, nullptr, tracked, !m->cb && !rerouted);
    if (rc) return rc;
    const bool plain = plain_form(m, s, p, params, quiet);
    if (!plain) warm.reset();
    EngineDelta delta;
    const bool use_delta = tracked && delta_or_whole(m, p, plain, warm != nullptr, delta);
    EngineOptions o = params ? options_of(*params) : options_of(m->env);
    if (quiet) o.output = false;
    SolveRun run(m, s, (int) m->data.vars.size());  // the engine may hold more columns
    run.prob = &p;
    run.feas_tol = o.feas_tol;
    run.int_tol = o.int_feas_tol;
    EngineHooks h = solve_hooks(m, run, quiet, p.ncols);
    add_levels(m, s, run, quiet, o, h);
    if (o.non_convex == 0 || o.non_convex == 1) {
        std::string why;
        if (int bad = refuse_nonconvex(m->data, o.threads, why)) return set_error(m, bad, "%s", why.c_str());
        p.q_unverified = false;  // the objective was just found convex
    }
    EngineResult res;
    std::optional<ConvexityBeside> beside;
    bool dropped = false;
    if (p.q_unverified) {
        beside.emplace(p, o.threads);
        if (beside->verdict() == 0) dropped = true;
        else beside->attach(h);
    }
    if (!dropped) rc = engine_solve(p, o, h, res, std::move(warm), use_delta ? &delta : nullptr);
    if (beside) {
        dropped = !beside->wait();
        beside->release();
        if (dropped) {
            rerouted = true;
            return 0;
        }
    }
    if (rc) return set_error(m, rc, "%s", res.error.c_str());
    keep_offered_solutions(run, res);
    search_pool(m, run, p, o, h, res);
    limit_pool_gap(res, o.pool_gap);
    if (o.time_is_work && res.status == ZTR_STATUS_TIME_LIMIT) res.status = ZTR_STATUS_WORK_LIMIT;
    if (plain && !run.cb_failed) s.warm = res.lp_state;
    // The kept object holds the model as it is now: changes count from here.
    if (s.warm) m->track.start(m->update_count, m->data.vars.size(), m->data.constrs.size());
    else m->track.lose();
    // The rows of general constraints' formulations hold exactly only with
    // exact binaries. Rows a callback added during the search are not in
    // `p`, so such a run keeps the engine's solution.
    if (m->data.gencons.size() > 0 && !p.nl && !m->cb && res.is_mip) polish_solution(p, o, res);
    const size_t nv = m->data.vars.size(), nr = m->data.constrs.size();
    if ((size_t) p.ncols != nv || (size_t) p.nrows != nr) trim_to_model(res, nv, nr);
    drop_repeated_pool_points(res);
    s.res = std::move(res);
    // The point is measured against the model when its slacks or
    // violations are first read (the model does not change before: an
    // update forgets the result).
    s.unmeasured = s.res.has_solution;
    if (run.cb_failed) {
        s.res.status = ZTR_STATUS_INTERRUPTED;
        return callback_failure(m, run, "optimization");
    }
    return 0;
}

}  // namespace

void measure_result(ZTRmodel *m) {
    SolveState *s = m->solve;
    if (!s || !s->unmeasured.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> g(s->measure_mu);
    if (!s->unmeasured.load(std::memory_order_relaxed)) return;
    measure_solution(m->data, s->res, s->slack, s->qcslack);
    s->unmeasured.store(false, std::memory_order_release);
}

int begin_solve(ZTRmodel *m) {
    if (int rc = check_model(m)) return rc;
    if (int rc = check_not_busy(m)) return rc;
    SolveState &s = solve_state(m);
    join_worker(s);
    s.terminate = false;
    return 0;
}

}  // namespace ztr

extern "C" {

ZTR_API int ZTRoptimize(ZTRmodel *model) {
    return foreground_solve(model, [](ZTRmodel *m) { return run_solve(m); });
}

ZTR_API int ZTRgetBasisHead(ZTRmodel *model, int *bhead) {
    if (int rc = check_model(model)) return rc;
    if (int rc = check_not_busy(model)) return rc;
    if (!bhead) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "Output array is NULL");
    if (!has_result(model) || !model->solve->res.has_basis ||
        model->solve->res.bhead.size() != model->data.constrs.size())
        return set_error(model, ZTR_ERROR_DATA_NOT_AVAILABLE, "No basis available; solve the model as an LP first");
    const auto &b = model->solve->res.bhead;
    std::copy(b.begin(), b.end(), bhead);
    return 0;
}

ZTR_API int ZTRoptimizeasync(ZTRmodel *model) {
    if (int rc = begin_solve(model)) return rc;
    SolveState &s = solve_state(model);
    model->busy = true;
    s.async_rc = 0;
    s.worker_set = false;
    try {
        s.worker = std::thread([model, &s]() {
            int rc;
            {
                CountedSolve counted;
                t_background = model;
                rc = run_solve(model);
                t_background = nullptr;
            }
            if (model->freed_on_worker) {
                // Freed from inside this solve (its owner was collected in
                // a callback): nobody can join this thread, so it lets
                // itself go and destroys the model.
                while (!s.worker_set.load()) std::this_thread::yield();
                s.worker.detach();
                destroy_model(model);
                return;
            }
            s.async_rc = rc;
            model->busy = false;
        });
        s.worker_set = true;
    } catch (...) {
        model->busy = false;
        return set_error(model, ZTR_ERROR_OUT_OF_MEMORY, "Unable to start the background solve");
    }
    return 0;
}

ZTR_API int ZTRsync(ZTRmodel *model) {
    // The caller may let other threads run while it waits, and one of them
    // may free the model (or wait as well): a free stops the background
    // solve, and the model is destroyed here once it has ended.
    if (!enter_call(model)) return ZTR_ERROR_NULL_ARGUMENT;
    int rc = 0;
    if (SolveState *s = model->solve) {
        if (on_background_of(model)) {
            // The solve cannot wait for itself.
            rc = set_error(model, ZTR_ERROR_OPTIMIZATION_IN_PROGRESS, "Invalid operation: optimization is in progress");
        } else {
            arm_stop(model, &s->terminate);
            std::lock_guard<std::mutex> g(s->join_mu);
            if (s->worker.joinable()) {
                s->worker.join();
                rc = s->async_rc;
                s->async_rc = 0;
                model->busy = false;
            }
        }
    }
    return end_call(model, rc);
}

ZTR_API void ZTRterminate(ZTRmodel *model) {
    if (!valid(model)) return;
    // The state exists once a solve has begun; without one there is nothing to stop.
    if (model->solve) model->solve->terminate = true;
}

// Only a store: called from signal handlers, it takes no lock and touches
// no model.
ZTR_API void ZTRinterrupt(void) {
    g_interrupts.fetch_add(1, std::memory_order_relaxed);
    g_interrupt.store(1, std::memory_order_relaxed);
}

ZTR_API void ZTRclearinterrupt(void) { g_interrupt.store(0, std::memory_order_relaxed); }

ZTR_API void ZTRendsolves(void) {
    g_ending.store(true);
    end_calls_out();
    std::unique_lock<std::mutex> lk(g_solves_mu);
    g_solves_cv.wait(lk, [] { return g_solves == 0; });
}

ZTR_API int ZTRreset(ZTRmodel *model, int clearall) {
    if (int rc = check_model(model)) return rc;
    if (int rc = check_not_busy(model)) return rc;
    discard_solution(model);
    forget_warm_start(model);
    if (clearall) {
        static const char *const kStarts[] = {extra_key::start,     extra_key::pstart, extra_key::dstart,
                                              extra_key::vbasis,    extra_key::cbasis, extra_key::varhintval,
                                              extra_key::varhintpri};
        for (const char *s : kStarts) {
            model->data.vars.extra.erase(s);
            model->data.constrs.extra.erase(s);
        }
    }
    return 0;
}

}  // extern "C"
