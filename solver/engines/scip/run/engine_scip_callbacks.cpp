// Engine plugins that serve the callback of a model solved by the nonlinear
// engine (see engine_scip_callbacks.hpp), through the engine's one table of
// functions (scip_api.hpp).
#include "engines/scip/run/engine_scip_callbacks.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>

#include "ztr_constants.h"

namespace ztr {

using namespace scip;

// The state the plugins share during one run of the engine.
class NlCallbacks {
public:
    const Api *A = nullptr;
    Scip *S = nullptr;
    const EngineHooks *h = nullptr;
    int ncols = 0;
    double feas_tol = 1e-6;
    double inf = 1e20;
    std::vector<SVar *> vars;
    // With a quadratic or expression-tree objective: its epigraph column and
    // the value of those terms at a point, so that a candidate's objective is
    // its value at the candidate, not the epigraph's.
    SVar *epi = nullptr;
    std::function<double(const std::vector<double> &)> own_terms, epi_value;
    // The factor of the engine's objective over the model's: the engine's
    // values, divided by it, are the model's (its infinity kept).
    double scale = 1.0;
    double unscaled(double v) const { return std::fabs(v) >= inf ? v : v / scale; }
    // Lazy rows of the callback: all of them (every candidate is checked
    // against them) and those the engine does not hold yet.
    std::vector<EngineRow> held, pending;
    std::vector<EngineRow> cuts;  // cuts not yet handed to the engine
    // The latest candidates the callback judged, newest last, with its
    // verdicts: the engine checks a candidate more than once (enforcement,
    // then acceptance), and a solution the callback offers again is one it
    // has judged already (offering it anew at each sight would never end).
    static constexpr size_t kJudgedKept = 16;
    std::deque<std::pair<std::vector<double>, bool>> judged;
    bool muted = false;
    bool stopped = false;
    bool level_stopped = false;
    bool late = false;  // a lazy row came after the engine had accepted a solution
    size_t restated = 0;  // rows of `held` stated in the original problem
    double sense = 1.0;  // -1 when maximising
    // The best candidate the callback accepted, and its objective at the
    // point (NaN: none). With an epigraph objective the engine's own
    // incumbent value is its epigraph column's, which may lie short of the
    // objective at the point.
    std::vector<double> best_x;
    double best_obj = std::numeric_limits<double>::quiet_NaN();

    double bound(double v) const { return v >= 1e100 ? inf : v <= -1e100 ? -inf : v; }
    static double ztr_value(double v, double inf) { return v >= inf ? ZTR_INFINITY : v <= -inf ? -ZTR_INFINITY : v; }

    EngineHooks::Progress progress(int where) const {
        EngineHooks::Progress pr;
        pr.where = where;
        pr.runtime = A->solving_time(S);
        pr.solcount = A->nsols(S);
        const int st = A->stage(S);
        if (st >= kStageSolving && st <= kStageSolved) pr.iterations = (double) A->nlpiters(S);
        if (st >= kStageTransformed && st <= kStageSolved) {
            // Over the engine's restarts (whose presolve comes after nodes).
            pr.nodes = (double) A->nnodes(S);
            pr.primal_bound = ztr_value(unscaled(A->primal_bound(S)), inf);
            pr.dual_bound = ztr_value(unscaled(A->dual_bound(S)), inf);
            if (sense * best_obj < sense * pr.primal_bound) pr.primal_bound = best_obj;
        } else {
            pr.primal_bound = sense * ZTR_INFINITY;
            pr.dual_bound = -sense * ZTR_INFINITY;
        }
        pr.objval = pr.primal_bound;
        return pr;
    }

    // Values of the problem's columns in `sol` (null: the current LP or
    // pseudo solution).
    std::vector<double> values(SSol *sol) const {
        std::vector<double> x(vars.size());
        for (size_t j = 0; j < vars.size(); j++) x[j] = A->sol_val(S, sol, vars[j]);
        return x;
    }

    bool violates(const EngineRow &r, const std::vector<double> &x) const {
        double a = 0.0;
        for (size_t k = 0; k < r.ind.size(); k++) {
            const int j = r.ind[k];
            if (j < 0 || (size_t) j >= x.size()) return false;
            a += r.val[k] * x[(size_t) j];
        }
        // Laxer than the engine's own test of its linear rows: a point the
        // engine's rows accept is never rejected here (which would make
        // the enforcement add the same rows again and again).
        auto tol = [&](double side) { return 2.0 * feas_tol * std::max({1.0, std::fabs(side), std::fabs(a)}); };
        return a < r.lo - tol(r.lo) || a > r.hi + tol(r.hi);
    }

    // Moves the rows the callback gave into the plugins' lists.
    void take() {
        if (!h->take_rows) return;
        std::vector<EngineRow> rows;
        h->take_rows(rows);
        const int st = A->stage(S);
        for (EngineRow &r : rows) {
            if (!r.cut && st >= kStageTransformed && st <= kStageSolved && A->nsols(S) > 0) late = true;
            if (r.cut) {
                cuts.push_back(std::move(r));
            } else {
                if (!best_x.empty() && violates(r, best_x)) {
                    best_x.clear();
                    best_obj = std::numeric_limits<double>::quiet_NaN();
                }
                held.push_back(r);
                pending.push_back(std::move(r));
            }
        }
    }

    void stop() {
        stopped = true;
        A->interrupt(S);
    }

    // After each call of the callback: its answer 1 stops the search, and a
    // level of a multi-objective solve ends when the callback asked so.
    void after_call(int answer) {
        take();
        if (answer == 1) {
            stop();
        } else if (h->level_stop && h->level_stop()) {
            level_stopped = true;
            stop();
        }
    }

    // Whether the candidate `x` stands. The callback sees it when `call`
    // (the search is running) unless a lazy row given before rejects it;
    // with `reenforce`, rejecting rows the engine already holds go in
    // again so that the engine acts on the rejection.
    bool judge(const std::vector<double> &x, SSol *sol, bool call, bool reenforce) {
        if (muted) return true;
        bool cut_off = false;
        for (const EngineRow &r : held)
            if (violates(r, x)) {
                cut_off = true;
                if (!reenforce) break;
                pending.push_back(r);
            }
        if (cut_off) return false;
        for (const auto &[seen, ok] : judged)
            if (seen == x) return ok;
        if (!call || stopped || !h->incumbent) return true;
        double obj = unscaled(A->sol_obj(S, sol));
        if (epi) obj += own_terms(x) - A->sol_val(S, sol, epi) / scale;
        const int a = h->incumbent(x, obj, progress(ZTR_CB_MIPSOL));
        after_call(a);
        if (judged.size() == kJudgedKept) judged.pop_front();
        judged.emplace_back(x, a != 2);
        if (a != 2 && !(sense * best_obj <= sense * obj)) {
            best_x = x;
            best_obj = obj;
        }
        return a != 2;
    }

    bool engine_vars(const EngineRow &r, std::vector<SVar *> &vs) const {
        vs.clear();
        for (int j : r.ind) {
            if (j < 0 || (size_t) j >= vars.size()) return false;
            SVar *t = nullptr;
            if (A->transformed_var(S, vars[(size_t) j], &t) != kOkay || !t) return false;
            vs.push_back(t);
        }
        return true;
    }

    // Lazy rows not yet held by the engine go in as global linear
    // constraints; the number added, or -1 on failure.
    int flush_lazy() {
        int added = 0;
        std::vector<SVar *> vs;
        for (EngineRow &r : pending) {
            if (!engine_vars(r, vs)) return -1;
            SCons *c = nullptr;
            if (A->cons_linear(S, &c, "lazy", (int) vs.size(), vs.data(), r.val.data(), bound(r.lo), bound(r.hi)) !=
                kOkay)
                return -1;
            Rc rc = A->add_cons(S, c);
            A->release_cons(S, &c);
            if (rc != kOkay) return -1;
            added++;
        }
        pending.clear();
        return added;
    }

    // Cuts go to the cut pool, and into the LP at once when they cut off its
    // solution; the number added to the LP, or -1 on failure.
    int flush_cuts(SSepa *sepa, bool &infeasible) {
        int added = 0;
        std::vector<SVar *> vs;
        for (EngineRow &r : cuts) {
            if (!engine_vars(r, vs)) return -1;
            SRow *row = nullptr;
            if (A->row_sepa(S, &row, sepa, "cut", bound(r.lo), bound(r.hi), 0, 0, 1) != kOkay) return -1;
            bool good = A->row_add_vars(S, row, (int) vs.size(), vs.data(), r.val.data()) == kOkay;
            if (good && A->cut_efficacious(S, nullptr, row)) {
                Bool inf_row = 0;
                good = A->add_row(S, row, 0, &inf_row) == kOkay;
                if (inf_row) infeasible = true;
                added++;
            }
            good = good && A->add_pool_cut(S, row) == kOkay;
            A->release_row(S, &row);
            if (!good) return -1;
        }
        cuts.clear();
        return added;
    }

    Rc enforce(SSol *sol, Bool solinfeasible, Result *result) {
        *result = kFeasible;
        if (muted) return kOkay;
        if (!solinfeasible && !judge(values(sol), sol, true, true)) *result = kInfeasible;
        const int added = flush_lazy();
        if (added < 0) return kError;
        if (*result == kInfeasible) *result = added > 0 ? kConsAdded : kFeasible;
        return kOkay;
    }
};

namespace {

NlCallbacks *of(void *data) { return static_cast<NlCallbacks *>(data); }

Rc cons_enfolp(Scip *, SConshdlr *hd, SCons **, int, int, Bool solinfeasible, Result *result) {
    return of(api().conshdlr_data(hd))->enforce(nullptr, solinfeasible, result);
}

Rc cons_enfops(Scip *, SConshdlr *hd, SCons **, int, int, Bool solinfeasible, Bool, Result *result) {
    return of(api().conshdlr_data(hd))->enforce(nullptr, solinfeasible, result);
}

Rc cons_enforelax(Scip *, SSol *sol, SConshdlr *hd, SCons **, int, int, Bool solinfeasible, Result *result) {
    return of(api().conshdlr_data(hd))->enforce(sol, solinfeasible, result);
}

Rc cons_check(Scip *s, SConshdlr *hd, SCons **, int, SSol *sol, Bool, Bool, Bool, Bool, Result *result) {
    NlCallbacks &cb = *of(api().conshdlr_data(hd));
    *result = kFeasible;
    if (cb.muted) return kOkay;
    // Checks outside the search (of the final solutions in the original
    // problem) only test the rows given so far.
    const int st = api().stage(s);
    const bool call = st >= kStageTransforming && st <= kStageSolving;
    if (!cb.judge(cb.values(sol), sol, call, false)) *result = kInfeasible;
    return kOkay;
}

Rc cons_lock(Scip *, SConshdlr *, SCons *, int, int, int) { return kOkay; }

Rc sepa_exec(Scip *s, SSepa *sp, Result *result, Bool, int) {
    NlCallbacks &cb = *of(api().sepa_data(sp));
    *result = kDidNotRun;
    if (cb.muted || cb.stopped || !cb.h->node || api().lp_solstat(s) != kLpOptimal) return kOkay;
    *result = kDidNotFind;
    const int a = cb.h->node(cb.values(nullptr), cb.unscaled(api().sol_obj(s, nullptr)), cb.progress(ZTR_CB_MIPNODE));
    cb.after_call(a);
    bool infeasible = false;
    const int ncuts = cb.flush_cuts(sp, infeasible);
    const int ncons = cb.flush_lazy();
    if (ncuts < 0 || ncons < 0) return kError;
    if (infeasible) *result = kCutoff;
    else if (ncons > 0) *result = kConsAdded;
    else if (ncuts > 0) *result = kSeparated;
    return kOkay;
}

Rc heur_exec(Scip *s, SHeur *hr, unsigned int, Bool, Result *result) {
    NlCallbacks &cb = *of(api().heur_data(hr));
    *result = kDidNotRun;
    if (cb.muted || !cb.h->take_user_solution) return kOkay;
    // At most kOffersPerCall solutions per call: the callback may offer
    // more while they are checked, which wait for the next call, so that
    // the engine's limits are tested in between.
    constexpr int kOffersPerCall = 100;
    std::vector<double> x;
    for (int taken = 0; taken < kOffersPerCall && cb.h->take_user_solution(x); taken++) {
        if (*result == kDidNotRun) *result = kDidNotFind;
        // In the original problem's space: the engine maps it onto its
        // presolved problem and checks it there, this handler included.
        // Columns without a value stay at zero.
        SSol *sol = nullptr;
        if (api().create_orig_sol(s, &sol, hr) != kOkay) return kError;
        std::vector<double> seen(cb.vars.size(), 0.0);
        for (size_t j = 0; j < x.size() && j < cb.vars.size(); j++)
            if (x[j] != ZTR_UNDEFINED && std::isfinite(x[j]) &&
                api().set_sol_val(s, sol, cb.vars[j], seen[j] = x[j]) != kOkay)
                return kError;
        // The epigraph column at the objective's value there: left at 0 it
        // broke the row, and the engine dropped the solution.
        const double t = cb.epi ? cb.epi_value(seen) : 0.0;
        if (cb.epi && std::fabs(t) < cb.inf && api().set_sol_val(s, sol, cb.epi, t) != kOkay) return kError;
        Bool stored = 0;
        if (api().try_sol_free(s, &sol, 0, 0, 1, 1, 1, &stored) != kOkay) return kError;
        if (stored) *result = kFoundSol;
    }
    return kOkay;
}

}  // namespace

bool nl_callbacks_wanted(const EngineHooks &h) {
    return (bool) h.incumbent || (bool) h.node || (bool) h.take_user_solution;
}

std::shared_ptr<NlCallbacks> nl_callbacks_include(const Api &api, Scip *s, const EngineHooks &h, int ncols, int sense,
                                                  double feas_tol, std::string &err) {
    const Api *A = &api;
    auto cb = std::make_shared<NlCallbacks>();
    cb->A = A;
    cb->S = s;
    cb->h = &h;
    cb->ncols = ncols;
    cb->feas_tol = feas_tol;
    cb->sense = sense < 0 ? -1.0 : 1.0;
    cb->inf = A->infinity(s);
    // Reductions that rely on every row being known (fixing a column at the
    // bound its cost prefers, symmetry, sending a column that only one
    // nonlinear row holds to one of its bounds) may remove the only
    // solutions that meet the rows the callback adds later.
    if (A->set_bool(s, "misc/allowstrongdualreds", 0) != kOkay ||
        A->set_bool(s, "misc/allowweakdualreds", 0) != kOkay || A->set_int(s, "misc/usesymmetry", 0) != kOkay ||
        A->set_char(s, "constraints/nonlinear/checkvarlocks", 'd') != kOkay) {
        err = "The nonlinear engine refused the settings that callbacks need";
        return nullptr;
    }
    SConshdlr *hd = nullptr;
    SSepa *sp = nullptr;
    SHeur *hr = nullptr;
    // Checked and enforced after every other constraint: the callback sees
    // only candidates that meet the rest of the problem.
    if (A->include_conshdlr(s, &hd, "ruzadeze_candidates", "candidate solutions for the callback", -9999999, -9999999,
                            -1, 0, cons_enfolp, cons_enfops, cons_check, cons_lock, cb.get()) != kOkay ||
        A->set_enforelax(s, hd, cons_enforelax) != kOkay ||
        (h.node && A->include_sepa(s, &sp, "ruzadeze_nodes", "node relaxations for the callback", 1000, 1, 1.0, 0, 0,
                                   sepa_exec, nullptr, cb.get()) != kOkay) ||
        (h.take_user_solution && A->include_heur(s, &hr, "ruzadeze_offered", "solutions offered by the callback", 'u',
                                                 1000000, 1, 0, -1, kHeurTiming, 0, heur_exec, cb.get()) != kOkay)) {
        err = "The nonlinear engine's callback plugins could not be set up";
        return nullptr;
    }
    return cb;
}

void nl_callbacks_set_vars(NlCallbacks &cb, const std::vector<SVar *> &vars) {
    cb.vars.assign(vars.begin(), vars.begin() + (ptrdiff_t) std::min(vars.size(), (size_t) std::max(cb.ncols, 0)));
}

void nl_callbacks_set_objective(NlCallbacks &cb, SVar *epi,
                                std::function<double(const std::vector<double> &)> own_terms,
                                std::function<double(const std::vector<double> &)> epi_value) {
    cb.epi = epi;
    cb.own_terms = std::move(own_terms);
    cb.epi_value = std::move(epi_value);
}

void nl_callbacks_set_scale(NlCallbacks &cb, double scale) { cb.scale = scale; }

void nl_callbacks_mute(NlCallbacks &cb) { cb.muted = true; }

bool nl_callbacks_level_stopped(const NlCallbacks &cb) { return cb.level_stopped; }

bool nl_callbacks_meet_rows(const NlCallbacks &cb, SSol *sol) {
    if (cb.held.empty()) return true;
    const std::vector<double> x = cb.values(sol);
    for (const EngineRow &r : cb.held)
        if (cb.violates(r, x)) return false;
    return true;
}

const std::vector<EngineRow> &nl_callbacks_rows(const NlCallbacks &cb) { return cb.held; }

bool nl_callbacks_restart_wanted(const NlCallbacks &cb) {
    if (!cb.late || cb.muted || cb.stopped) return false;
    const int n = cb.A->nsols(cb.S);
    SSol **sols = cb.A->sols(cb.S);
    for (int k = 0; k < n; k++)
        if (!nl_callbacks_meet_rows(cb, sols[k])) return true;
    return false;
}

bool nl_callbacks_restate_rows(NlCallbacks &cb) {
    for (; cb.restated < cb.held.size(); cb.restated++) {
        EngineRow &r = cb.held[cb.restated];
        std::vector<SVar *> vs;
        for (int j : r.ind) {
            if (j < 0 || (size_t) j >= cb.vars.size()) return false;
            vs.push_back(cb.vars[(size_t) j]);
        }
        SCons *c = nullptr;
        if (cb.A->cons_linear(cb.S, &c, "lazy", (int) vs.size(), vs.data(), r.val.data(), cb.bound(r.lo),
                              cb.bound(r.hi)) != kOkay)
            return false;
        Rc rc = cb.A->add_cons(cb.S, c);
        cb.A->release_cons(cb.S, &c);
        if (rc != kOkay) return false;
    }
    cb.pending.clear();
    cb.judged.clear();
    cb.late = false;
    return true;
}

namespace {

thread_local TellOnce *t_tell = nullptr;

bool same_point(const std::vector<double> &a, const std::vector<double> &b) {
    if (a.size() != b.size()) return false;
    for (size_t j = 0; j < a.size(); j++)
        if (!(std::fabs(a[j] - b[j]) <= 1e-9 * std::max({1.0, std::fabs(a[j]), std::fabs(b[j])}))) return false;
    return true;
}

}  // namespace

TellOnce::TellOnce(const EngineHooks &h, double feas_tol) : given_(h), hooks_(h), feas_tol_(feas_tol), outer_(t_tell) {
    t_tell = this;
    if (h.incumbent)
        hooks_.incumbent = [this](const std::vector<double> &x, double obj, const EngineHooks::Progress &pr) {
            if (told(x)) return 0;
            const int a = given_.incumbent(x, obj, pr);
            if (a == 0) current_.push_back(x);
            return a;
        };
    if (h.take_rows)
        hooks_.take_rows = [this](std::vector<EngineRow> &out) {
            const size_t had = out.size();
            given_.take_rows(out);
            for (size_t k = had; k < out.size(); k++)
                if (!out[k].cut) lazy_.push_back(out[k]);
        };
}

TellOnce::~TellOnce() { t_tell = outer_; }

void TellOnce::new_run() {
    TellOnce *t = t_tell;
    if (!t) return;
    for (auto &x : t->current_) t->earlier_.push_back(std::move(x));
    t->current_.clear();
}

// Accepted in an earlier run, and meeting every lazy row given so far as
// laxly as the plugins test them.
bool TellOnce::told(const std::vector<double> &x) const {
    if (std::none_of(earlier_.begin(), earlier_.end(), [&](const std::vector<double> &y) { return same_point(x, y); }))
        return false;
    for (const EngineRow &r : lazy_) {
        double a = 0.0;
        for (size_t k = 0; k < r.ind.size(); k++)
            if (r.ind[k] >= 0 && (size_t) r.ind[k] < x.size()) a += r.val[k] * x[(size_t) r.ind[k]];
        auto tol = [&](double side) { return 2.0 * feas_tol_ * std::max({1.0, std::fabs(side), std::fabs(a)}); };
        if (a < r.lo - tol(r.lo) || a > r.hi + tol(r.hi)) return false;
    }
    return true;
}

}  // namespace ztr
