// Engine plugins that serve the callback of a model solved by the nonlinear
// engine (see engine_scip_callbacks.hpp). The engine's C functions used here
// are declared below and resolved with dlsym from the library that
// engine_scip.cpp opened.
#include "engines/engine_scip_callbacks.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>

#include "engines/engine_scip_symbols.hpp"
#include "ztr_constants.h"

namespace ztr {

namespace {

// ---- The engine's plugin interface ------------------------------------------

struct Scip;
struct SVar;
struct SCons;
struct SSol;
struct SRow;
struct SConshdlr;
struct SSepa;
struct SHeur;
using Rc = int;  // SCIP_RETCODE: 1 is success
using Bool = unsigned int;
using Result = int;  // SCIP_RESULT

constexpr Rc kOkay = 1, kError = 0;
constexpr Result kDidNotRun = 1, kDidNotFind = 3, kFeasible = 4, kInfeasible = 5, kCutoff = 7, kSeparated = 8,
                 kConsAdded = 11, kFoundSol = 15;
// Stages (SCIP_STAGE): candidate solutions belong to the search from the
// problem's transformation to the end of the search; bounds are known once
// it is transformed, node and LP counts once the search starts.
constexpr int kStageTransforming = 2, kStageTransformed = 3, kStageSolving = 9, kStageSolved = 10;
constexpr int kLpOptimal = 1;  // SCIP_LPSOLSTAT_OPTIMAL
// Heuristic timing (SCIP_HEURTIMING): before a node, in its LP rounds,
// after its LP or its pseudo solution.
constexpr unsigned int kHeurTiming = 1u | 2u | 8u | 16u;

using EnfoLp = Rc (*)(Scip *, SConshdlr *, SCons **, int, int, Bool, Result *);
using EnfoPs = Rc (*)(Scip *, SConshdlr *, SCons **, int, int, Bool, Bool, Result *);
using EnfoRelax = Rc (*)(Scip *, SSol *, SConshdlr *, SCons **, int, int, Bool, Result *);
using Check = Rc (*)(Scip *, SConshdlr *, SCons **, int, SSol *, Bool, Bool, Bool, Bool, Result *);
using Lock = Rc (*)(Scip *, SConshdlr *, SCons *, int, int, int);
using SepaLp = Rc (*)(Scip *, SSepa *, Result *, Bool, int);
using SepaSol = Rc (*)(Scip *, SSepa *, SSol *, Result *, Bool, int);
using HeurExec = Rc (*)(Scip *, SHeur *, unsigned int, Bool, Result *);

struct PlugApi {
    Rc (*include_conshdlr)(Scip *, SConshdlr **, const char *, const char *, int, int, int, Bool, EnfoLp, EnfoPs, Check,
                           Lock, void *);
    Rc (*set_enforelax)(Scip *, SConshdlr *, EnfoRelax);
    void *(*conshdlr_data)(SConshdlr *);
    Rc (*include_sepa)(Scip *, SSepa **, const char *, const char *, int, int, double, Bool, Bool, SepaLp, SepaSol,
                       void *);
    void *(*sepa_data)(SSepa *);
    Rc (*include_heur)(Scip *, SHeur **, const char *, const char *, char, int, int, int, int, unsigned int, Bool,
                       HeurExec, void *);
    void *(*heur_data)(SHeur *);
    int (*stage)(Scip *);
    double (*sol_val)(Scip *, SSol *, SVar *);
    double (*sol_obj)(Scip *, SSol *);
    int (*lp_solstat)(Scip *);
    Rc (*transformed_var)(Scip *, SVar *, SVar **);
    Rc (*cons_linear)(Scip *, SCons **, const char *, int, SVar **, double *, double, double);
    Rc (*add_cons)(Scip *, SCons *);
    Rc (*release_cons)(Scip *, SCons **);
    Rc (*row_sepa)(Scip *, SRow **, SSepa *, const char *, double, double, Bool, Bool, Bool);
    Rc (*row_add_vars)(Scip *, SRow *, int, SVar **, double *);
    Rc (*add_row)(Scip *, SRow *, Bool, Bool *);
    Rc (*add_pool_cut)(Scip *, SRow *);
    Rc (*release_row)(Scip *, SRow **);
    Bool (*cut_efficacious)(Scip *, SSol *, SRow *);
    Rc (*create_orig_sol)(Scip *, SSol **, SHeur *);
    Rc (*set_sol_val)(Scip *, SSol *, SVar *, double);
    Rc (*try_sol_free)(Scip *, SSol **, Bool, Bool, Bool, Bool, Bool, Bool *);
    Rc (*interrupt)(Scip *);
    double (*infinity)(Scip *);
    double (*solving_time)(Scip *);
    long long (*nlpiters)(Scip *);
    long long (*nnodes)(Scip *);
    int (*nsols)(Scip *);
    SSol **(*sols)(Scip *);
    double (*primal_bound)(Scip *);
    double (*dual_bound)(Scip *);
    Rc (*set_bool)(Scip *, const char *, Bool);
    Rc (*set_int)(Scip *, const char *, int);
};

std::once_flag g_once;
PlugApi g_p;
bool g_ok = false;
std::string g_err;

// The plugin functions of `lib`, the library engine_scip.cpp opened (it
// stays loaded until exit).
const PlugApi *plug_api(void *lib, std::string &err) {
    std::call_once(g_once, [lib] {
        if (!lib) {
            g_err = "The nonlinear engine's plugin interface could not be loaded";
            return;
        }
        PlugApi a{};
        std::string missing;
        resolve_symbol(lib, "SCIPincludeConshdlrBasic", a.include_conshdlr, missing);
        resolve_symbol(lib, "SCIPsetConshdlrEnforelax", a.set_enforelax, missing);
        resolve_symbol(lib, "SCIPconshdlrGetData", a.conshdlr_data, missing);
        resolve_symbol(lib, "SCIPincludeSepaBasic", a.include_sepa, missing);
        resolve_symbol(lib, "SCIPsepaGetData", a.sepa_data, missing);
        resolve_symbol(lib, "SCIPincludeHeurBasic", a.include_heur, missing);
        resolve_symbol(lib, "SCIPheurGetData", a.heur_data, missing);
        resolve_symbol(lib, "SCIPgetStage", a.stage, missing);
        resolve_symbol(lib, "SCIPgetSolVal", a.sol_val, missing);
        resolve_symbol(lib, "SCIPgetSolOrigObj", a.sol_obj, missing);
        resolve_symbol(lib, "SCIPgetLPSolstat", a.lp_solstat, missing);
        resolve_symbol(lib, "SCIPgetTransformedVar", a.transformed_var, missing);
        resolve_symbol(lib, "SCIPcreateConsBasicLinear", a.cons_linear, missing);
        resolve_symbol(lib, "SCIPaddCons", a.add_cons, missing);
        resolve_symbol(lib, "SCIPreleaseCons", a.release_cons, missing);
        resolve_symbol(lib, "SCIPcreateEmptyRowSepa", a.row_sepa, missing);
        resolve_symbol(lib, "SCIPaddVarsToRow", a.row_add_vars, missing);
        resolve_symbol(lib, "SCIPaddRow", a.add_row, missing);
        resolve_symbol(lib, "SCIPaddPoolCut", a.add_pool_cut, missing);
        resolve_symbol(lib, "SCIPreleaseRow", a.release_row, missing);
        resolve_symbol(lib, "SCIPisCutEfficacious", a.cut_efficacious, missing);
        resolve_symbol(lib, "SCIPcreateOrigSol", a.create_orig_sol, missing);
        resolve_symbol(lib, "SCIPsetSolVal", a.set_sol_val, missing);
        resolve_symbol(lib, "SCIPtrySolFree", a.try_sol_free, missing);
        resolve_symbol(lib, "SCIPinterruptSolve", a.interrupt, missing);
        resolve_symbol(lib, "SCIPinfinity", a.infinity, missing);
        resolve_symbol(lib, "SCIPgetSolvingTime", a.solving_time, missing);
        resolve_symbol(lib, "SCIPgetNLPIterations", a.nlpiters, missing);
        resolve_symbol(lib, "SCIPgetNNodes", a.nnodes, missing);
        resolve_symbol(lib, "SCIPgetNSols", a.nsols, missing);
        resolve_symbol(lib, "SCIPgetSols", a.sols, missing);
        resolve_symbol(lib, "SCIPgetPrimalbound", a.primal_bound, missing);
        resolve_symbol(lib, "SCIPgetDualbound", a.dual_bound, missing);
        resolve_symbol(lib, "SCIPsetBoolParam", a.set_bool, missing);
        resolve_symbol(lib, "SCIPsetIntParam", a.set_int, missing);
        if (!missing.empty()) {
            g_err = "The nonlinear engine lacks the function " + missing + " that callbacks need";
            return;
        }
        g_p = a;
        g_ok = true;
    });
    if (!g_ok) {
        err = g_err;
        return nullptr;
    }
    return &g_p;
}

}  // namespace

// The state the plugins share during one run of the engine.
class NlCallbacks {
public:
    const PlugApi *A = nullptr;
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
    std::function<double(const std::vector<double> &)> own_terms;
    // Lazy rows of the callback: all of them (every candidate is checked
    // against them) and those the engine does not hold yet.
    std::vector<EngineRow> held, pending;
    std::vector<EngineRow> cuts;  // cuts not yet handed to the engine
    // The last candidate the callback judged: the engine checks a candidate
    // more than once (enforcement, then acceptance).
    std::vector<double> last_x;
    bool last_ok = true, have_last = false;
    bool muted = false;
    bool stopped = false;
    bool level_stopped = false;
    bool late = false;  // a lazy row came after the engine had accepted a solution
    size_t restated = 0;  // rows of `held` stated in the original problem
    double sense = 1.0;  // -1 when maximising

    double bound(double v) const { return v >= 1e100 ? inf : v <= -1e100 ? -inf : v; }
    static double ztr_value(double v, double inf) { return v >= inf ? ZTR_INFINITY : v <= -inf ? -ZTR_INFINITY : v; }

    EngineHooks::Progress progress(int where) const {
        EngineHooks::Progress pr;
        pr.where = where;
        pr.runtime = A->solving_time(S);
        pr.solcount = A->nsols(S);
        const int st = A->stage(S);
        if (st >= kStageSolving && st <= kStageSolved) {
            pr.iterations = (double) A->nlpiters(S);
            pr.nodes = (double) A->nnodes(S);
        }
        if (st >= kStageTransformed && st <= kStageSolved) {
            pr.primal_bound = ztr_value(A->primal_bound(S), inf);
            pr.dual_bound = ztr_value(A->dual_bound(S), inf);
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
        if (have_last && x == last_x) return last_ok;
        if (!call || stopped || !h->incumbent) return true;
        double obj = A->sol_obj(S, sol);
        if (epi) obj += own_terms(x) - A->sol_val(S, sol, epi);
        const int a = h->incumbent(x, obj, progress(ZTR_CB_MIPSOL));
        after_call(a);
        last_x = x;
        last_ok = a != 2;
        have_last = true;
        return last_ok;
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
    return of(g_p.conshdlr_data(hd))->enforce(nullptr, solinfeasible, result);
}

Rc cons_enfops(Scip *, SConshdlr *hd, SCons **, int, int, Bool solinfeasible, Bool, Result *result) {
    return of(g_p.conshdlr_data(hd))->enforce(nullptr, solinfeasible, result);
}

Rc cons_enforelax(Scip *, SSol *sol, SConshdlr *hd, SCons **, int, int, Bool solinfeasible, Result *result) {
    return of(g_p.conshdlr_data(hd))->enforce(sol, solinfeasible, result);
}

Rc cons_check(Scip *s, SConshdlr *hd, SCons **, int, SSol *sol, Bool, Bool, Bool, Bool, Result *result) {
    NlCallbacks &cb = *of(g_p.conshdlr_data(hd));
    *result = kFeasible;
    if (cb.muted) return kOkay;
    // Checks outside the search (of the final solutions in the original
    // problem) only test the rows given so far.
    const int st = g_p.stage(s);
    const bool call = st >= kStageTransforming && st <= kStageSolving;
    if (!cb.judge(cb.values(sol), sol, call, false)) *result = kInfeasible;
    return kOkay;
}

Rc cons_lock(Scip *, SConshdlr *, SCons *, int, int, int) { return kOkay; }

Rc sepa_exec(Scip *s, SSepa *sp, Result *result, Bool, int) {
    NlCallbacks &cb = *of(g_p.sepa_data(sp));
    *result = kDidNotRun;
    if (cb.muted || cb.stopped || !cb.h->node || g_p.lp_solstat(s) != kLpOptimal) return kOkay;
    *result = kDidNotFind;
    const int a = cb.h->node(cb.values(nullptr), g_p.sol_obj(s, nullptr), cb.progress(ZTR_CB_MIPNODE));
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
    NlCallbacks &cb = *of(g_p.heur_data(hr));
    *result = kDidNotRun;
    if (cb.muted || !cb.h->take_user_solution) return kOkay;
    std::vector<double> x;
    while (cb.h->take_user_solution(x)) {
        if (*result == kDidNotRun) *result = kDidNotFind;
        // In the original problem's space: the engine maps it onto its
        // presolved problem and checks it there, this handler included.
        // Columns without a value stay at zero.
        SSol *sol = nullptr;
        if (g_p.create_orig_sol(s, &sol, hr) != kOkay) return kError;
        for (size_t j = 0; j < x.size() && j < cb.vars.size(); j++)
            if (x[j] != ZTR_UNDEFINED && std::isfinite(x[j]) && g_p.set_sol_val(s, sol, cb.vars[j], x[j]) != kOkay)
                return kError;
        Bool stored = 0;
        if (g_p.try_sol_free(s, &sol, 0, 0, 1, 1, 1, &stored) != kOkay) return kError;
        if (stored) *result = kFoundSol;
    }
    return kOkay;
}

}  // namespace

bool nl_callbacks_wanted(const EngineHooks &h) {
    return (bool) h.incumbent || (bool) h.node || (bool) h.take_user_solution;
}

std::shared_ptr<NlCallbacks> nl_callbacks_include(void *lib, void *scip, const EngineHooks &h, int ncols, int sense,
                                                  double feas_tol, std::string &err) {
    const PlugApi *A = plug_api(lib, err);
    if (!A) return nullptr;
    auto cb = std::make_shared<NlCallbacks>();
    Scip *s = static_cast<Scip *>(scip);
    cb->A = A;
    cb->S = s;
    cb->h = &h;
    cb->ncols = ncols;
    cb->feas_tol = feas_tol;
    cb->sense = sense < 0 ? -1.0 : 1.0;
    cb->inf = A->infinity(s);
    // Reductions that rely on every row being known (fixing a column at the
    // bound its cost prefers, symmetry) may remove the only solutions that
    // meet the rows the callback adds later.
    if (A->set_bool(s, "misc/allowstrongdualreds", 0) != kOkay ||
        A->set_bool(s, "misc/allowweakdualreds", 0) != kOkay || A->set_int(s, "misc/usesymmetry", 0) != kOkay) {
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

void nl_callbacks_set_vars(NlCallbacks &cb, const std::vector<void *> &vars) {
    cb.vars.clear();
    for (size_t j = 0; j < vars.size() && (int) j < cb.ncols; j++) cb.vars.push_back(static_cast<SVar *>(vars[j]));
}

void nl_callbacks_set_objective(NlCallbacks &cb, void *epi,
                                std::function<double(const std::vector<double> &)> own_terms) {
    cb.epi = static_cast<SVar *>(epi);
    cb.own_terms = std::move(own_terms);
}

void nl_callbacks_mute(NlCallbacks &cb) { cb.muted = true; }

bool nl_callbacks_level_stopped(const NlCallbacks &cb) { return cb.level_stopped; }

bool nl_callbacks_meet_rows(const NlCallbacks &cb, void *sol) {
    if (cb.held.empty()) return true;
    const std::vector<double> x = cb.values(static_cast<SSol *>(sol));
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
    cb.have_last = false;
    cb.late = false;
    return true;
}

}  // namespace ztr
