// The nonlinear engine: SCIP, opened at run time, solves what the linear
// engine cannot solve exactly (quadratic rows, integer or non-convex
// quadratic objectives, expression trees, general constraints, SOS
// constraints over variables without finite bounds), once or once per
// priority level of a multi-objective model. The library is found through
// the `RUZADEZE_SCIP_LIBRARY` environment variable, which the Python
// package sets from the installed `pyscipopt` distribution when it is
// imported (the interpreter's search path is known there, not here).
// The few C functions used are declared below and resolved with dlsym.
#include "engines/engine_scip.hpp"
#include "engines/engine_scip_symbols.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "engines/engine_levels.hpp"
#include "engines/engine_boxes.hpp"
#include "engines/engine_rays.hpp"
#include "engines/engine_scip_callbacks.hpp"
#include "engines/nl_domains.hpp"
#include "ztr_constants.h"

namespace ztr {

namespace {

// ---- The engine's C interface ---------------------------------------------

struct Scip;
struct SVar;
struct SCons;
struct SExpr;
struct SSol;
struct SMsg;
struct SHeur;
struct SEvHdlr;
struct SEvent;
using Rc = int;  // SCIP_RETCODE: 1 is success
using Bool = unsigned int;
using MsgFn = void (*)(SMsg *, FILE *, const char *);
using MsgFree = Rc (*)(SMsg *);
using ErrPrintFn = void (*)(void *, FILE *, const char *);
using OwnerFn = void *;  // expression owner callbacks: always NULL here
using EvType = unsigned long;
using EvExec = Rc (*)(Scip *, SEvHdlr *, SEvent *, void *);
using EvInit = Rc (*)(Scip *, SEvHdlr *);

constexpr int kBinary = 0, kInteger = 1, kContinuous = 3;
constexpr int kMaximize = -1, kMinimize = 1;
// Events (SCIP_EVENTTYPE): a node solved, an LP solved, a new best solution.
constexpr EvType kEvNodeSolved = 0x700000, kEvLpSolved = 0x4000000, kEvBestSol = 0x10000000;
// Solve states (SCIP_STATUS).
constexpr int kStOptimal = 1, kStInfeasible = 2, kStUnbounded = 3, kStInfOrUnbd = 4, kStUserInterrupt = 10,
              kStNodeLimit = 20, kStTotalNodeLimit = 21, kStStallNodeLimit = 22, kStTimeLimit = 23, kStMemLimit = 24,
              kStGapLimit = 25, kStPrimalLimit = 26, kStDualLimit = 27, kStSolLimit = 28, kStBestSolLimit = 29;

struct Api {
    double (*version)();
    Rc (*create)(Scip **);
    Rc (*free_)(Scip **);
    Rc (*include_default)(Scip *);
    Rc (*create_prob)(Scip *, const char *);
    Rc (*set_objsense)(Scip *, int);
    Rc (*add_obj_offset)(Scip *, double);
    double (*infinity)(Scip *);
    Rc (*create_var)(Scip *, SVar **, const char *, double, double, double, int);
    Rc (*add_var)(Scip *, SVar *);
    Rc (*release_var)(Scip *, SVar **);
    Rc (*negated_var)(Scip *, SVar *, SVar **);
    Rc (*cons_linear)(Scip *, SCons **, const char *, int, SVar **, double *, double, double);
    Rc (*cons_quadratic)(Scip *, SCons **, const char *, int, SVar **, double *, int, SVar **, SVar **, double *,
                         double, double);
    Rc (*cons_nonlinear)(Scip *, SCons **, const char *, SExpr *, double, double);
    Rc (*cons_indicator)(Scip *, SCons **, const char *, SVar *, int, SVar **, double *, double);
    Rc (*cons_sos1)(Scip *, SCons **, const char *, int, SVar **, double *);
    Rc (*cons_sos2)(Scip *, SCons **, const char *, int, SVar **, double *);
    Rc (*cons_and)(Scip *, SCons **, const char *, SVar *, int, SVar **);
    Rc (*cons_or)(Scip *, SCons **, const char *, SVar *, int, SVar **);
    Rc (*add_cons)(Scip *, SCons *);
    Rc (*release_cons)(Scip *, SCons **);
    Rc (*expr_var)(Scip *, SExpr **, SVar *, OwnerFn, void *);
    Rc (*expr_value)(Scip *, SExpr **, double, OwnerFn, void *);
    Rc (*expr_sum)(Scip *, SExpr **, int, SExpr **, double *, double, OwnerFn, void *);
    Rc (*expr_product)(Scip *, SExpr **, int, SExpr **, double, OwnerFn, void *);
    Rc (*expr_pow)(Scip *, SExpr **, SExpr *, double, OwnerFn, void *);
    Rc (*expr_exp)(Scip *, SExpr **, SExpr *, OwnerFn, void *);
    Rc (*expr_log)(Scip *, SExpr **, SExpr *, OwnerFn, void *);
    Rc (*expr_sin)(Scip *, SExpr **, SExpr *, OwnerFn, void *);
    Rc (*expr_cos)(Scip *, SExpr **, SExpr *, OwnerFn, void *);
    Rc (*expr_abs)(Scip *, SExpr **, SExpr *, OwnerFn, void *);
    Rc (*release_expr)(Scip *, SExpr **);
    Rc (*set_real)(Scip *, const char *, double);
    Rc (*set_int)(Scip *, const char *, int);
    Rc (*set_longint)(Scip *, const char *, long long);
    Rc (*set_bool)(Scip *, const char *, Bool);
    Rc (*set_heuristics)(Scip *, int, Bool);  // a setting (3: off) for every primal heuristic
    Rc (*set_separating)(Scip *, int, Bool);  // a setting (kSetting*) for every separator
    Rc (*set_emphasis)(Scip *, int, Bool);  // an emphasis (kEmphasis*) over many parameters
    Rc (*msg_create)(SMsg **, Bool, const char *, Bool, MsgFn, MsgFn, MsgFn, MsgFree, void *);
    Rc (*msg_release)(SMsg **);
    Rc (*set_msg)(Scip *, SMsg *);
    void *(*msg_data)(SMsg *);
    Rc (*set_objlimit)(Scip *, double);
    Rc (*free_transform)(Scip *);
    Rc (*solve)(Scip *);
    Rc (*interrupt)(Scip *);
    int (*status)(Scip *);
    SSol *(*best_sol)(Scip *);
    int (*nsols)(Scip *);
    SSol **(*sols)(Scip *);
    double (*sol_val)(Scip *, SSol *, SVar *);
    double (*sol_obj)(Scip *, SSol *);
    double (*dual_bound)(Scip *);
    double (*gap)(Scip *);
    long long (*nnodes)(Scip *);
    long long (*nlpiters)(Scip *);
    Rc (*create_sol)(Scip *, SSol **, SHeur *);
    Rc (*set_sol_val)(Scip *, SSol *, SVar *, double);
    Rc (*add_sol_free)(Scip *, SSol **, Bool *);
    Rc (*include_evhdlr)(Scip *, SEvHdlr **, const char *, const char *, EvExec, void *);
    Rc (*set_ev_init)(Scip *, SEvHdlr *, EvInit);
    Rc (*set_ev_exit)(Scip *, SEvHdlr *, EvInit);
    Rc (*catch_event)(Scip *, EvType, SEvHdlr *, void *, int *);
    Rc (*drop_event)(Scip *, EvType, SEvHdlr *, void *, int);
    void *(*evhdlr_data)(SEvHdlr *);
    EvType (*event_type)(SEvent *);
    long long (*nnodes_now)(Scip *);
    double (*primal_bound)(Scip *);
    double (*solving_time)(Scip *);
    void (*set_error_printing)(ErrPrintFn, void *);
};

std::mutex g_load_mu;
bool g_loaded = false;
Api g_api;
void *g_lib = nullptr;  // the library g_api comes from, once loaded
std::string g_load_error;

// Log lines of the engine, split at line ends and handed to the log hook.
struct MsgSink {
    const EngineHooks *h = nullptr;
    bool output = true;
    std::string buf;
    void put(const char *text) {
        if (!text) return;
        buf += text;
        size_t pos;
        while ((pos = buf.find('\n')) != std::string::npos) {
            std::string line = buf.substr(0, pos);
            buf.erase(0, pos + 1);
            if (output && h->log) h->log(line);
        }
    }
    void flush() {
        if (!buf.empty() && output && h->log) h->log(buf);
        buf.clear();
    }
};

// The log of the engine instance this thread works with, for the engine's
// error lines; none outside a solve.
thread_local MsgSink *t_sink = nullptr;

// Error lines of the engine: into the current solve's log; outside our
// solves (another user of the same library in the process) where the
// engine would print them itself.
void error_print(void *, FILE *file, const char *msg) {
    if (!msg) return;
    if (t_sink) t_sink->put(msg);
    else std::fputs(msg, file ? file : stderr);
}

// Points the engine's error lines at `sink` while it lives.
struct SinkScope {
    MsgSink *prev;
    explicit SinkScope(MsgSink *s) : prev(t_sink) { t_sink = s; }
    ~SinkScope() { t_sink = prev; }
    SinkScope(const SinkScope &) = delete;
    SinkScope &operator=(const SinkScope &) = delete;
};

// Opens the engine once per process; the library stays loaded until exit.
const Api *load_api(std::string &err) {
    std::lock_guard<std::mutex> g(g_load_mu);
    if (g_loaded) return &g_api;
    const char *path = std::getenv("RUZADEZE_SCIP_LIBRARY");
    if (!path || !*path) {
        err =
            "Models with quadratic constraints, integer or non-convex quadratic objectives, nonlinear parts, or "
            "general constraints, SOS constraints or piecewise-linear objectives without an exact linear form "
            "need the package pyscipopt==6.3.0 (pip install pyscipopt==6.3.0), which was not found";
        return nullptr;
    }
    if (!g_load_error.empty()) {
        err = g_load_error;
        return nullptr;
    }
    void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char *why = dlerror();
        g_load_error = std::string("Unable to load the nonlinear engine from the package pyscipopt (") + path +
                       "): " + (why ? why : "unknown error");
        err = g_load_error;
        return nullptr;
    }
    Api a{};
    std::string missing;
    resolve_symbol(lib, "SCIPversion", a.version, missing);
    resolve_symbol(lib, "SCIPcreate", a.create, missing);
    resolve_symbol(lib, "SCIPfree", a.free_, missing);
    resolve_symbol(lib, "SCIPincludeDefaultPlugins", a.include_default, missing);
    resolve_symbol(lib, "SCIPcreateProbBasic", a.create_prob, missing);
    resolve_symbol(lib, "SCIPsetObjsense", a.set_objsense, missing);
    resolve_symbol(lib, "SCIPaddOrigObjoffset", a.add_obj_offset, missing);
    resolve_symbol(lib, "SCIPinfinity", a.infinity, missing);
    resolve_symbol(lib, "SCIPcreateVarBasic", a.create_var, missing);
    resolve_symbol(lib, "SCIPaddVar", a.add_var, missing);
    resolve_symbol(lib, "SCIPreleaseVar", a.release_var, missing);
    resolve_symbol(lib, "SCIPgetNegatedVar", a.negated_var, missing);
    resolve_symbol(lib, "SCIPcreateConsBasicLinear", a.cons_linear, missing);
    resolve_symbol(lib, "SCIPcreateConsBasicQuadraticNonlinear", a.cons_quadratic, missing);
    resolve_symbol(lib, "SCIPcreateConsBasicNonlinear", a.cons_nonlinear, missing);
    resolve_symbol(lib, "SCIPcreateConsBasicIndicator", a.cons_indicator, missing);
    resolve_symbol(lib, "SCIPcreateConsBasicSOS1", a.cons_sos1, missing);
    resolve_symbol(lib, "SCIPcreateConsBasicSOS2", a.cons_sos2, missing);
    resolve_symbol(lib, "SCIPcreateConsBasicAnd", a.cons_and, missing);
    resolve_symbol(lib, "SCIPcreateConsBasicOr", a.cons_or, missing);
    resolve_symbol(lib, "SCIPaddCons", a.add_cons, missing);
    resolve_symbol(lib, "SCIPreleaseCons", a.release_cons, missing);
    resolve_symbol(lib, "SCIPcreateExprVar", a.expr_var, missing);
    resolve_symbol(lib, "SCIPcreateExprValue", a.expr_value, missing);
    resolve_symbol(lib, "SCIPcreateExprSum", a.expr_sum, missing);
    resolve_symbol(lib, "SCIPcreateExprProduct", a.expr_product, missing);
    resolve_symbol(lib, "SCIPcreateExprPow", a.expr_pow, missing);
    resolve_symbol(lib, "SCIPcreateExprExp", a.expr_exp, missing);
    resolve_symbol(lib, "SCIPcreateExprLog", a.expr_log, missing);
    resolve_symbol(lib, "SCIPcreateExprSin", a.expr_sin, missing);
    resolve_symbol(lib, "SCIPcreateExprCos", a.expr_cos, missing);
    resolve_symbol(lib, "SCIPcreateExprAbs", a.expr_abs, missing);
    resolve_symbol(lib, "SCIPreleaseExpr", a.release_expr, missing);
    resolve_symbol(lib, "SCIPsetRealParam", a.set_real, missing);
    resolve_symbol(lib, "SCIPsetIntParam", a.set_int, missing);
    resolve_symbol(lib, "SCIPsetLongintParam", a.set_longint, missing);
    resolve_symbol(lib, "SCIPsetBoolParam", a.set_bool, missing);
    resolve_symbol(lib, "SCIPsetHeuristics", a.set_heuristics, missing);
    resolve_symbol(lib, "SCIPsetSeparating", a.set_separating, missing);
    resolve_symbol(lib, "SCIPsetEmphasis", a.set_emphasis, missing);
    resolve_symbol(lib, "SCIPmessagehdlrCreate", a.msg_create, missing);
    resolve_symbol(lib, "SCIPmessagehdlrRelease", a.msg_release, missing);
    resolve_symbol(lib, "SCIPsetMessagehdlr", a.set_msg, missing);
    resolve_symbol(lib, "SCIPmessagehdlrGetData", a.msg_data, missing);
    resolve_symbol(lib, "SCIPsetObjlimit", a.set_objlimit, missing);
    resolve_symbol(lib, "SCIPfreeTransform", a.free_transform, missing);
    resolve_symbol(lib, "SCIPsolve", a.solve, missing);
    resolve_symbol(lib, "SCIPinterruptSolve", a.interrupt, missing);
    resolve_symbol(lib, "SCIPgetStatus", a.status, missing);
    resolve_symbol(lib, "SCIPgetBestSol", a.best_sol, missing);
    resolve_symbol(lib, "SCIPgetNSols", a.nsols, missing);
    resolve_symbol(lib, "SCIPgetSols", a.sols, missing);
    resolve_symbol(lib, "SCIPgetSolVal", a.sol_val, missing);
    resolve_symbol(lib, "SCIPgetSolOrigObj", a.sol_obj, missing);
    resolve_symbol(lib, "SCIPgetDualbound", a.dual_bound, missing);
    resolve_symbol(lib, "SCIPgetGap", a.gap, missing);
    resolve_symbol(lib, "SCIPgetNTotalNodes", a.nnodes, missing);
    resolve_symbol(lib, "SCIPgetNLPIterations", a.nlpiters, missing);
    resolve_symbol(lib, "SCIPcreateSol", a.create_sol, missing);
    resolve_symbol(lib, "SCIPsetSolVal", a.set_sol_val, missing);
    resolve_symbol(lib, "SCIPaddSolFree", a.add_sol_free, missing);
    resolve_symbol(lib, "SCIPincludeEventhdlrBasic", a.include_evhdlr, missing);
    resolve_symbol(lib, "SCIPsetEventhdlrInit", a.set_ev_init, missing);
    resolve_symbol(lib, "SCIPsetEventhdlrExit", a.set_ev_exit, missing);
    resolve_symbol(lib, "SCIPcatchEvent", a.catch_event, missing);
    resolve_symbol(lib, "SCIPdropEvent", a.drop_event, missing);
    resolve_symbol(lib, "SCIPeventhdlrGetData", a.evhdlr_data, missing);
    resolve_symbol(lib, "SCIPeventGetType", a.event_type, missing);
    resolve_symbol(lib, "SCIPgetNNodes", a.nnodes_now, missing);
    resolve_symbol(lib, "SCIPgetPrimalbound", a.primal_bound, missing);
    resolve_symbol(lib, "SCIPgetSolvingTime", a.solving_time, missing);
    resolve_symbol(lib, "SCIPmessageSetErrorPrinting", a.set_error_printing, missing);
    if (!missing.empty()) {
        g_load_error = "The nonlinear engine in " + std::string(path) + " lacks the function " + missing +
                       "; install pyscipopt==6.3.0";
    } else {
        double v = a.version();
        if (v < 10.0 || v >= 11.0) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%g", v);
            g_load_error = std::string("The nonlinear engine has version ") + buf +
                           "; pyscipopt==6.3.0 (engine version 10) is needed";
        }
    }
    if (!g_load_error.empty()) {
        dlclose(lib);
        err = g_load_error;
        return nullptr;
    }
    g_api = a;
    g_lib = lib;
    g_loaded = true;
    // The engine prints its error lines through one process-wide printer,
    // not through the instance's log: they go to the log of the solve
    // running on the same thread.
    a.set_error_printing(error_print, nullptr);
    return &g_api;
}

// ---- Building the engine's problem ----------------------------------------

constexpr double kInf = 1e100;
// Largest exponent magnitude handed to the engine.
constexpr double kMaxExponent = 2147483647.0;

class Builder {
public:
    Builder(const Api &a, Scip *s) : A(a), S(s), inf(a.infinity(s)) {}
    ~Builder() { drop(); }
    // Gives back the columns held here; the instance keeps what it needs.
    void drop() {
        for (SVar *&v : vars) A.release_var(S, &v);
        for (SVar *&v : aux) A.release_var(S, &v);
        vars.clear();
        aux.clear();
    }
    Builder(const Builder &) = delete;
    Builder &operator=(const Builder &) = delete;

    const Api &A;
    Scip *S;
    double inf;
    std::vector<SVar *> vars;  // one per column of the problem
    std::vector<SVar *> aux;
    std::string err;

    double bound(double v) const { return v >= kInf ? inf : v <= -kInf ? -inf : v; }

    bool ok(Rc rc, const char *what) {
        if (rc == 1) return true;
        if (err.empty())
            err = std::string("The nonlinear engine failed to ") + what + " (code " + std::to_string(rc) + ")";
        return false;
    }

    SVar *new_var(double lb, double ub, double obj, int type) {
        SVar *v = nullptr;
        std::string nm = std::string("z").append(std::to_string(aux.size()));
        if (!ok(A.create_var(S, &v, nm.c_str(), bound(lb), bound(ub), obj, type), "create a variable")) return nullptr;
        if (!ok(A.add_var(S, v), "add a variable")) {
            A.release_var(S, &v);
            return nullptr;
        }
        aux.push_back(v);
        return v;
    }

    bool add(SCons *c) {
        if (!c) return false;
        bool good = ok(A.add_cons(S, c), "add a constraint");
        A.release_cons(S, &c);
        return good;
    }

    bool linear(std::vector<SVar *> &vs, std::vector<double> &vals, double lo, double hi) {
        SCons *c = nullptr;
        if (!ok(A.cons_linear(S, &c, "r", (int) vs.size(), vs.data(), vals.data(), bound(lo), bound(hi)),
                "create a linear row"))
            return false;
        return add(c);
    }

    // An SOS constraint of type 1 or 2 over `vs` in this order.
    bool sos(int type, std::vector<SVar *> vs) {
        if ((type == 1 && vs.size() <= 1) || (type == 2 && vs.size() <= 2)) return true;
        std::vector<double> w(vs.size());
        for (size_t k = 0; k < w.size(); k++) w[k] = (double) (k + 1);
        SCons *c = nullptr;
        auto fn = type == 1 ? A.cons_sos1 : A.cons_sos2;
        if (!ok(fn(S, &c, "s", (int) vs.size(), vs.data(), w.data()), "create an SOS constraint")) return false;
        return add(c);
    }
    SVar *column(int j) {
        if (j < 0 || j >= (int) vars.size()) {
            if (err.empty()) err = "A constraint refers to a variable that is not in the model";
            return nullptr;
        }
        return vars[j];
    }
    // An SOS constraint of the model: members ordered by weight.
    bool sos_set(const SosSet &st);
    // y = f(x) for the piecewise-linear f through the points (see pwl_graph).
    bool pwl(SVar *x, SVar *y, const std::vector<double> &X, const std::vector<double> &Y, const char *what);
    // A piecewise-linear objective term f(x_j).
    bool pwl_objective(const PwlTerm &t, double &constant);
    // resvar = number of nonzero members.
    bool zero_norm(const GenConstr &g);
    // r = |sum cs*vs + c0| (see the definition); `pmax`, `nmax` bound the
    // positive and negative parts when known.
    bool abs_of(SVar *r, std::vector<SVar *> vs, std::vector<double> cs, double c0, double pmax = kInf,
                double nmax = kInf);
    // r = |x_j| for column j, its parts bounded by j's bounds.
    bool abs_col(SVar *r, int j) {
        SVar *x = column(j);
        const double lo = lbs && j < (int) lbs->size() ? (*lbs)[j] : -kInf;
        const double hi = ubs && j < (int) ubs->size() ? (*ubs)[j] : kInf;
        return x && abs_of(r, {x}, {1.0}, 0.0, std::max(hi, 0.0), std::max(-lo, 0.0));
    }
    // resvar = max (s = 1) or min (s = -1) of the columns `js` and `constant`.
    bool max_of(int resvar, const std::vector<int> &js, double constant, double s);
    double feas_tol = 1e-6;
    const std::vector<char> *vtype = nullptr;  // column types, for the 0-norm
    const std::vector<double> *lbs = nullptr, *ubs = nullptr;  // column bounds, for the 0-norm
    int code = 0;  // error code for `err` when not the default

    // Range of `sense rhs`.
    static void range(char sense, double rhs, double &lo, double &hi) {
        lo = sense == '<' ? -kInf : rhs;
        hi = sense == '>' ? kInf : rhs;
    }

    // ---- Expressions; each returns a new reference or NULL ----
    SExpr *var_expr(SVar *v) {
        SExpr *e = nullptr;
        return ok(A.expr_var(S, &e, v, nullptr, nullptr), "create an expression") ? e : nullptr;
    }
    SExpr *value(double x) {
        SExpr *e = nullptr;
        return ok(A.expr_value(S, &e, x, nullptr, nullptr), "create an expression") ? e : nullptr;
    }
    void release(SExpr *e) {
        if (e) A.release_expr(S, &e);
    }
    void release(std::vector<SExpr *> &es) {
        for (SExpr *&e : es) release(e);
        es.clear();
    }
    // Takes over the references in `ch`.
    SExpr *sum(std::vector<SExpr *> ch, std::vector<double> coef, double constant) {
        SExpr *e = nullptr;
        bool good = ok(A.expr_sum(S, &e, (int) ch.size(), ch.data(), coef.data(), constant, nullptr, nullptr),
                       "create an expression");
        release(ch);
        return good ? e : nullptr;
    }
    SExpr *product(std::vector<SExpr *> ch, double coef) {
        SExpr *e = nullptr;
        bool good =
            ok(A.expr_product(S, &e, (int) ch.size(), ch.data(), coef, nullptr, nullptr), "create an expression");
        release(ch);
        return good ? e : nullptr;
    }
    using Unary = Rc (*)(Scip *, SExpr **, SExpr *, OwnerFn, void *);
    SExpr *unary(Unary fn, SExpr *c) {
        if (!c) return nullptr;
        SExpr *e = nullptr;
        bool good = ok(fn(S, &e, c, nullptr, nullptr), "create an expression");
        release(c);
        return good ? e : nullptr;
    }
    SExpr *power(SExpr *c, double p) {
        if (!c) return nullptr;
        if (!(std::fabs(p) <= kMaxExponent)) {
            // The engine's own arithmetic breaks down beyond this (it
            // crashes from 2^31 on).
            release(c);
            if (err.empty()) {
                char buf[160];
                std::snprintf(buf, sizeof buf,
                              "Powers with exponents beyond +-%.0f are not supported by the nonlinear engine "
                              "(exponent %.17g)",
                              kMaxExponent, p);
                err = buf;
                code = ZTR_ERROR_NOT_SUPPORTED;
            }
            return nullptr;
        }
        SExpr *e = nullptr;
        bool good = ok(A.expr_pow(S, &e, c, p, nullptr, nullptr), "create an expression");
        release(c);
        return good ? e : nullptr;
    }
    SExpr *scaled(SExpr *c, double k, double add = 0.0) {
        if (!c) return nullptr;
        return sum({c}, {k}, add);
    }
    SExpr *col(int j) {
        if (j < 0 || j >= (int) vars.size()) {
            if (err.empty()) err = "A nonlinear term refers to a variable that is not in the model";
            return nullptr;
        }
        return var_expr(vars[j]);
    }
    // e^(b*ln a) for a non-constant power.
    SExpr *general_pow(SExpr *a, SExpr *b) {
        SExpr *l = unary(A.expr_log, a);
        if (!l) {
            release(b);
            return nullptr;
        }
        SExpr *p = product({l, b}, 1.0);
        return p ? unary(A.expr_exp, p) : nullptr;
    }
    SExpr *logistic(SExpr *x) {
        // 1 / (1 + e^-x)
        SExpr *e = unary(A.expr_exp, scaled(x, -1.0));
        return e ? power(scaled(e, 1.0, 1.0), -1.0) : nullptr;
    }
    // An expression tree in array form (opcode, data, parent) as an
    // expression; walks the nodes without recursion.
    SExpr *tree(const NLTree &t);

    // The operand `c` held to the domain `d`: an argument that must be
    // >= 0 or > 0 becomes a new column with that bound (`margin` from zero
    // when strict) tied to it by a row; others stay as they are.
    SExpr *guard(SExpr *c, DomainKind d) {
        if (!c || (d != kNonneg && d != kPositive)) return c;
        SVar *w = new_var(d == kPositive ? row_margin : 0.0, kInf, 0.0, kContinuous);
        SExpr *we = w ? var_expr(w) : nullptr;
        if (!we || !nonlinear(sum({c, we}, {1.0, -1.0}, 0.0), 0.0, 0.0)) {
            if (!we) release(c);
            return nullptr;
        }
        if (d == kPositive) edge.push_back({w, row_margin});
        return var_expr(w);
    }
    // The same for an affine operand, tied by a linear row (the engine
    // has been seen to give up on the nonlinear row of a linear
    // expression and a column bounded at zero).
    // An operand that must not be zero is held on the side of zero its
    // range (by the column bounds) lies on; one whose range holds zero
    // inside stays as it is.
    SExpr *guard_affine(const AffineForm &af, DomainKind d) {
        double lo = -kInf, hi = kInf;
        if (d == kNonzero) {
            affine_range(af, lo, hi);
            if (lo < 0.0 && hi > 0.0) lo = -kInf, hi = kInf;  // held apart from zero below
            else if (lo >= 0.0) lo = row_margin, hi = kInf;
            else lo = -kInf, hi = -row_margin;
        } else {
            lo = d == kPositive ? row_margin : 0.0;
        }
        SVar *w = new_var(lo, hi, 0.0, kContinuous);
        if (!w) return nullptr;
        std::vector<SVar *> vs{w};
        std::vector<double> cs{-1.0};
        for (size_t k = 0; k < af.cols.size(); k++) {
            SVar *x = column(af.cols[k]);
            if (!x) return nullptr;
            vs.push_back(x);
            cs.push_back(af.coefs[k]);
        }
        if (!linear(vs, cs, -af.constant, -af.constant)) return nullptr;
        if (lo <= -kInf && hi >= kInf && !apart_from_zero(w, row_margin)) return nullptr;
        if (d != kNonneg) edge.push_back({w, row_margin});
        return var_expr(w);
    }
    // w <= -m or w >= m, through a new binary column and two indicator rows.
    bool apart_from_zero(SVar *w, double m) {
        SVar *z = new_var(0.0, 1.0, 0.0, kBinary);
        SVar *nz = nullptr;
        if (!z || !ok(A.negated_var(S, z, &nz), "negate a variable")) return false;
        std::vector<SVar *> vs{w};
        for (int side = 0; side < 2; side++) {
            // z = 1: -w <= -m; z = 0: w <= -m.
            double c = side == 0 ? -1.0 : 1.0;
            SCons *cons = nullptr;
            if (!ok(A.cons_indicator(S, &cons, "d", side == 0 ? z : nz, 1, vs.data(), &c, -m),
                    "create an indicator constraint") ||
                !add(cons))
                return false;
        }
        return true;
    }
    // Range of an affine form over the column bounds.
    void affine_range(const AffineForm &af, double &lo, double &hi) const {
        lo = hi = af.constant;
        for (size_t k = 0; k < af.cols.size(); k++) {
            const int j = af.cols[k];
            const double c = af.coefs[k];
            const double l = lbs && j >= 0 && j < (int) lbs->size() ? (*lbs)[j] : -kInf;
            const double u = ubs && j >= 0 && j < (int) ubs->size() ? (*ubs)[j] : kInf;
            lo += c > 0.0 ? (l <= -kInf ? -kInf : c * l) : (u >= kInf ? -kInf : c * u);
            hi += c > 0.0 ? (u >= kInf ? kInf : c * u) : (l <= -kInf ? kInf : c * l);
        }
    }
    // An affine form as an expression.
    SExpr *affine_expr(const AffineForm &af) {
        std::vector<SExpr *> ch;
        for (int j : af.cols) {
            ch.push_back(col(j));
            if (!ch.back()) {
                release(ch);
                return nullptr;
            }
        }
        return sum(std::move(ch), af.coefs, af.constant);
    }
    // How far a strict domain keeps a column from zero: by its bound, and
    // through a row, whose tolerance the margin must pass.
    double margin = kDomainMargin, row_margin = kDomainMargin;
    std::vector<std::pair<SVar *, double>> edge;  // columns held from zero by a domain, and by how much

    // Quadratic terms as an expression sum.
    SExpr *quad(const QTerms &q) {
        std::vector<SExpr *> ch;
        std::vector<double> coef;
        for (size_t k = 0; k < q.size(); k++) {
            SExpr *e = q.row[k] == q.col[k] ? power(col(q.row[k]), 2.0) : product({col(q.row[k]), col(q.col[k])}, 1.0);
            if (!e) {
                release(ch);
                return nullptr;
            }
            ch.push_back(e);
            coef.push_back(q.val[k]);
        }
        return sum(std::move(ch), std::move(coef), 0.0);
    }

    bool nonlinear(SExpr *e, double lo, double hi) {
        if (!e) return false;
        SCons *c = nullptr;
        bool good = ok(A.cons_nonlinear(S, &c, "n", e, bound(lo), bound(hi)), "create a nonlinear row");
        release(e);
        return good && add(c);
    }

    // y = f(...): f - y = 0.
    bool defines(int y, SExpr *f) {
        if (!f) return false;
        SExpr *ye = col(y);
        if (!ye) {
            release(f);
            return false;
        }
        return nonlinear(sum({f, ye}, {1.0, -1.0}, 0.0), 0.0, 0.0);
    }

    bool gencon(const GenConstr &g);
};

SExpr *Builder::tree(const NLTree &t) {
    const int n = (int) t.size();
    if (n == 0) return value(0.0);
    std::vector<std::vector<int>> kids;
    const int root = tree_children(t, kids);
    // Constant sub-trees go in as their values, which must be numbers the
    // engine can hold.
    std::vector<char> is_const;
    std::vector<double> folded;
    fold_constants(t, kids, is_const, folded);
    if (root < 0) {
        err = "An expression tree has no root";
        return nullptr;
    }
    std::vector<SExpr *> done(n, nullptr);
    std::vector<std::pair<int, bool>> stack{{root, false}};
    bool failed = false;
    auto fail = [&](const std::string &why) {
        if (err.empty()) err = why;
        failed = true;
    };
    while (!stack.empty() && !failed) {
        auto [i, expanded] = stack.back();
        stack.pop_back();
        if (!expanded && is_const[i]) {
            // A constant exponent is no value of the engine's: the power
            // takes it as a number (and checks it there).
            const int q = t.parent[i];
            const bool exponent =
                q >= 0 && q < n && t.opcode[q] == ZTR_OPCODE_POW && kids[q].size() == 2 && kids[q][1] == i;
            const std::string why = exponent ? std::string() : constant_refusal(t, i, folded[i], inf);
            if (!why.empty()) {
                fail(why);
                code = ZTR_ERROR_INVALID_ARGUMENT;
                break;
            }
            if (!(done[i] = value(exponent ? 0.0 : folded[i]))) failed = true;
            continue;
        }
        if (!expanded) {
            stack.push_back({i, true});
            for (auto it = kids[i].rbegin(); it != kids[i].rend(); ++it) stack.push_back({*it, false});
            continue;
        }
        std::vector<SExpr *> ch;
        for (size_t k = 0; k < kids[i].size(); k++) {
            const int c = kids[i][k];
            ch.push_back(done[c]);
            done[c] = nullptr;
            // A variable operand has its domain in its bounds already.
            const DomainKind d = operand_domain(t, kids, is_const, folded, i, k);
            const bool inside = is_const[c] && (d == kNonneg ? folded[c] >= 0.0 : d != kPositive || folded[c] > 0.0);
            if (t.opcode[c] == ZTR_OPCODE_VARIABLE || inside || d == kAnyValue) continue;
            AffineForm af;
            if (affine_form(t, kids, is_const, folded, c, af)) {
                release(ch.back());
                ch.back() = guard_affine(af, d);
            } else {
                ch.back() = guard(ch.back(), d);
            }
        }
        if (std::find(ch.begin(), ch.end(), nullptr) != ch.end()) {
            release(ch);
            failed = true;
            break;
        }
        const size_t nc = ch.size();
        auto need = [&](size_t lo, size_t hi) {
            if (nc < lo || nc > hi) {
                fail("An expression tree node has the wrong number of operands");
                return false;
            }
            return true;
        };
        SExpr *e = nullptr;
        switch (t.opcode[i]) {
            case ZTR_OPCODE_CONSTANT: e = need(0, 0) ? value(t.data[i]) : nullptr; break;
            case ZTR_OPCODE_VARIABLE: e = need(0, 0) ? col((int) t.data[i]) : nullptr; break;
            case ZTR_OPCODE_PLUS:
                if (nc == 0) e = value(0.0);
                else e = sum(ch, std::vector<double>(nc, 1.0), 0.0), ch.clear();
                break;
            case ZTR_OPCODE_MINUS:
                if (need(1, 1000000000)) {
                    std::vector<double> c(nc, -1.0);
                    if (nc > 1) c[0] = 1.0;
                    e = sum(ch, c, 0.0);
                    ch.clear();
                }
                break;
            case ZTR_OPCODE_MULTIPLY:
                if (nc == 0) e = value(1.0);
                else e = product(ch, 1.0), ch.clear();
                break;
            case ZTR_OPCODE_DIVIDE:
                if (need(2, 2)) {
                    SExpr *inv = power(ch[1], -1.0);
                    ch[1] = nullptr;
                    if (inv) e = product({ch[0], inv}, 1.0);
                    else release(ch[0]);
                    ch.clear();
                }
                break;
            case ZTR_OPCODE_UMINUS:
                if (need(1, 1)) e = scaled(ch[0], -1.0), ch.clear();
                break;
            case ZTR_OPCODE_SQUARE:
                if (need(1, 1)) e = power(ch[0], 2.0), ch.clear();
                break;
            case ZTR_OPCODE_SQRT:
                if (need(1, 1)) e = power(ch[0], 0.5), ch.clear();
                break;
            case ZTR_OPCODE_SIN:
                if (need(1, 1)) e = unary(A.expr_sin, ch[0]), ch.clear();
                break;
            case ZTR_OPCODE_COS:
                if (need(1, 1)) e = unary(A.expr_cos, ch[0]), ch.clear();
                break;
            case ZTR_OPCODE_TAN:
                if (need(1, 1)) {
                    // sin(x) / cos(x): the argument is shared by both.
                    SExpr *a = ch[0];
                    SExpr *s = nullptr, *c = nullptr;
                    ok(A.expr_sin(S, &s, a, nullptr, nullptr), "create an expression");
                    ok(A.expr_cos(S, &c, a, nullptr, nullptr), "create an expression");
                    release(a);
                    ch.clear();
                    if (s && c) {
                        SExpr *ic = power(c, -1.0);
                        if (ic) e = product({s, ic}, 1.0);
                        else release(s);
                    } else {
                        release(s);
                        release(c);
                    }
                }
                break;
            case ZTR_OPCODE_POW:
                if (need(2, 2)) {
                    // A constant exponent is a power of the base; any other goes through exp and log.
                    int k1 = kids[i][1];
                    if (is_const[k1]) {
                        release(ch[1]);
                        e = power(ch[0], folded[k1]);
                    } else {
                        e = general_pow(ch[0], ch[1]);
                    }
                    ch.clear();
                }
                break;
            case ZTR_OPCODE_EXP:
                if (need(1, 1)) e = unary(A.expr_exp, ch[0]), ch.clear();
                break;
            case ZTR_OPCODE_LOG:
                if (need(1, 1)) e = unary(A.expr_log, ch[0]), ch.clear();
                break;
            case ZTR_OPCODE_LOG2:
                if (need(1, 1)) e = scaled(unary(A.expr_log, ch[0]), 1.0 / std::log(2.0)), ch.clear();
                break;
            case ZTR_OPCODE_LOG10:
                if (need(1, 1)) e = scaled(unary(A.expr_log, ch[0]), 1.0 / std::log(10.0)), ch.clear();
                break;
            case ZTR_OPCODE_LOGISTIC:
                if (need(1, 1)) e = logistic(ch[0]), ch.clear();
                break;
            default: fail("An expression tree has an unknown operation code " + std::to_string(t.opcode[i])); break;
        }
        release(ch);
        if (!e) failed = true;
        done[i] = e;
    }
    if (failed) {
        release(done);
        if (err.empty()) err = "The nonlinear engine failed to build an expression";
        return nullptr;
    }
    return done[root];
}

bool Builder::sos_set(const SosSet &st) {
    if (st.type != 1 && st.type != 2) {
        err = "SOS constraints of type " + std::to_string(st.type) + " are not supported";
        return false;
    }
    std::vector<size_t> order(st.vars.size());
    for (size_t k = 0; k < order.size(); k++) order[k] = k;
    auto weight = [&](size_t k) { return k < st.weights.size() ? st.weights[k] : 0.0; };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return weight(a) < weight(b); });
    std::vector<SVar *> vs;
    for (size_t k : order) {
        SVar *v = column(st.vars[k]);
        if (!v) return false;
        vs.push_back(v);
    }
    return sos(st.type, std::move(vs));
}

// y = f(x), f through the points (X non-decreasing; a repeated X is a jump,
// where f takes the values on both sides) and continued beyond the first
// and last points along the first and last segments. Each point k carries
// a weight l_k (the weights sum to 1) and each continuation a length
// m_L, m_R >= 0:
//   x = sum l_k X_k - m_L + m_R,  y = sum l_k Y_k - sL m_L + sR m_R,
// with an SOS2 constraint over the weights, which keeps the point on one
// segment, an SOS1 constraint over the two weights of each jump, which
// keeps it off the vertical, and a binary per continuation that lets its
// length grow only from its end point. No bound is needed, and a branch on
// the binaries ends the search of an unbounded continuation.
bool Builder::pwl(SVar *x, SVar *y, const std::vector<double> &X, const std::vector<double> &Y, const char *what) {
    const size_t n = std::min(X.size(), Y.size());
    auto invalid = [&](const std::string &why) {
        err = std::string(what) + " " + why;
        code = ZTR_ERROR_INVALID_ARGUMENT;
        return false;
    };
    if (n == 0) return invalid("has no points");
    // The points, with the inner points of a run of equal x dropped (only
    // the two sides of a jump count).
    std::vector<double> px, py;
    for (size_t k = 0; k < n; k++) {
        if (!(std::fabs(X[k]) < kInf) || !(std::fabs(Y[k]) < kInf)) return invalid("has an infinite point");
        if (k > 0 && X[k] < X[k - 1]) return invalid("has decreasing x values");
        if (px.size() >= 2 && X[k] == px.back() && px[px.size() - 2] == px.back()) {
            py.back() = Y[k];
            continue;
        }
        px.push_back(X[k]);
        py.push_back(Y[k]);
    }
    const size_t m = px.size();
    auto slope = [&](size_t k) { return (py[k + 1] - py[k]) / (px[k + 1] - px[k]); };
    const double left = m >= 2 && px[1] > px[0] ? slope(0) : 0.0;
    const double right = m >= 2 && px[m - 1] > px[m - 2] ? slope(m - 2) : 0.0;
    // One straight line through all the points: a row.
    auto same = [&](double a) { return std::fabs(a - left) <= 1e-12 * std::max(1.0, std::fabs(left)); };
    bool line = same(right);
    for (size_t k = 0; k + 1 < m && line; k++) line = px[k + 1] == px[k] ? py[k + 1] == py[k] : same(slope(k));
    if (line) {
        std::vector<SVar *> vs{y, x};
        std::vector<double> vals{1.0, -left};
        const double c = py[0] - left * px[0];
        return linear(vs, vals, c, c);
    }
    SVar *ml = new_var(0.0, kInf, 0.0, kContinuous);
    SVar *mr = ml ? new_var(0.0, kInf, 0.0, kContinuous) : nullptr;
    SVar *zl = mr ? new_var(0.0, 1.0, 0.0, kBinary) : nullptr;
    SVar *zr = zl ? new_var(0.0, 1.0, 0.0, kBinary) : nullptr;
    if (!zr) return false;
    std::vector<SVar *> lam;
    for (size_t k = 0; k < m; k++) {
        SVar *l = new_var(0.0, 1.0, 0.0, kContinuous);
        if (!l) return false;
        lam.push_back(l);
    }
    std::vector<double> ones(m, 1.0);
    std::vector<SVar *> xs{x, ml, mr}, ys{y, ml, mr};
    std::vector<double> xv{1.0, 1.0, -1.0}, yv{1.0, left, -right};
    for (size_t k = 0; k < m; k++) {
        xs.push_back(lam[k]);
        xv.push_back(-px[k]);
        ys.push_back(lam[k]);
        yv.push_back(-py[k]);
    }
    if (!linear(lam, ones, 1.0, 1.0) || !linear(xs, xv, 0.0, 0.0) || !linear(ys, yv, 0.0, 0.0)) return false;
    if (!sos(2, lam)) return false;
    for (size_t k = 0; k + 1 < m; k++)
        if (px[k + 1] == px[k] && !sos(1, {lam[k], lam[k + 1]})) return false;
    // A continuation runs only when its binary is on (an indicator row, no
    // bound needed), and then from its end point alone.
    for (int side = 0; side < 2; side++) {
        SVar *z = side == 0 ? zl : zr, *len = side == 0 ? ml : mr, *end = side == 0 ? lam[0] : lam[m - 1];
        SVar *off = nullptr;
        if (!ok(A.negated_var(S, z, &off), "negate a variable")) return false;
        std::vector<SVar *> lv{len}, ze{end, z};
        std::vector<double> one{1.0}, ge{1.0, -1.0};
        SCons *c = nullptr;
        if (!ok(A.cons_indicator(S, &c, "i", off, 1, lv.data(), one.data(), 0.0), "create an indicator constraint") ||
            !add(c) || !linear(ze, ge, 0.0, kInf))
            return false;
    }
    std::vector<SVar *> both{zl, zr};
    std::vector<double> two{1.0, 1.0};
    return linear(both, two, -kInf, 1.0);
}

bool Builder::pwl_objective(const PwlTerm &t, double &constant) {
    SVar *x = column(t.var);
    if (!x) return false;
    std::vector<double> X, Y;
    for (size_t k = 0; k < t.x.size() && k < t.y.size(); k++) {
        if (!X.empty() && t.x[k] == X.back()) {
            if (t.y[k] != Y.back()) {
                err = "Piecewise-linear objectives with jumps are not supported";
                code = ZTR_ERROR_NOT_SUPPORTED;
                return false;
            }
            continue;
        }
        X.push_back(t.x[k]);
        Y.push_back(t.y[k]);
    }
    if (X.empty()) return true;
    if (X.size() == 1) {
        constant += Y[0];
        return true;
    }
    // A free column y with cost 1 and y = f(x).
    SVar *y = new_var(-kInf, kInf, 1.0, kContinuous);
    return y && pwl(x, y, X, Y, "A piecewise-linear objective");
}

// resvar = sum b_i with binaries b_i = [x_i != 0]. b_i = 1 keeps x_i at
// least `eps` away from zero on the side a binary up_i or dn_i picks (eps
// is 1 for integer columns, else ten times the feasibility tolerance).
// Over finite, moderate bounds lo <= 0 <= hi (x_i's own, widened to hold 0)
// all of it is linear rows: lo b <= x <= hi b, up + dn = b,
// x >= lo + (eps - lo) up, x <= hi - (hi + eps) dn. Otherwise x_i != 0
// forces b_i = 1 through an SOS1 constraint over x_i and 1 - b_i and the
// sides are indicator constraints. (The engine's own SOS1 and indicator
// constraints have been seen to cut off optima beside an absolute value,
// so they are kept for unbounded members only.)
bool Builder::zero_norm(const GenConstr &g) {
    SVar *r = column(g.resvar);
    if (!r) return false;
    std::vector<SVar *> sum{r};
    std::vector<double> coef{1.0};
    for (int j : g.vars) {
        SVar *x = column(j);
        if (!x) return false;
        const char t = vtype && j < (int) vtype->size() ? (*vtype)[j] : 'C';
        const double eps = t == 'B' || t == 'I' || t == 'N' ? 1.0 : std::max(10.0 * feas_tol, 1e-9);
        const double lo = lbs && j < (int) lbs->size() ? std::min((*lbs)[j], 0.0) : -kInf;
        const double hi = ubs && j < (int) ubs->size() ? std::max((*ubs)[j], 0.0) : kInf;
        // Rows only where b a little off 0, or up or dn a little off 1
        // (within the integrality tolerance), can neither hide a nonzero x
        // nor count an x at 0: bounds times the tolerance well below eps.
        const bool rows = std::max(-lo, hi) <= std::min(1e4, 0.1 * eps / std::max(feas_tol, 1e-9));
        SVar *b = new_var(0.0, 1.0, 0.0, kBinary);
        SVar *up = b ? new_var(0.0, 1.0, 0.0, kBinary) : nullptr;
        SVar *dn = up ? new_var(0.0, 1.0, 0.0, kBinary) : nullptr;
        if (!dn) return false;
        std::vector<SVar *> sides{up, dn, b}, xv{x};
        std::vector<double> split{1.0, 1.0, -1.0}, neg{-1.0}, pos{1.0};
        if (!linear(sides, split, 0.0, 0.0)) return false;
        if (rows) {
            std::vector<SVar *> xb{x, b}, xu{x, up}, xd{x, dn};
            std::vector<double> to_hi{1.0, -hi}, to_lo{1.0, -lo}, above{1.0, -(eps - lo)}, below{1.0, hi + eps};
            if (!linear(xb, to_hi, -kInf, 0.0) || !linear(xb, to_lo, 0.0, kInf) || !linear(xu, above, lo, kInf) ||
                !linear(xd, below, -kInf, hi))
                return false;
        } else {
            SVar *c = new_var(0.0, 1.0, 0.0, kContinuous);
            if (!c) return false;
            std::vector<SVar *> bc{b, c};
            std::vector<double> one{1.0, 1.0};
            if (!linear(bc, one, 1.0, 1.0) || !sos(1, {x, c})) return false;
            SCons *cu = nullptr, *cd = nullptr;
            if (!ok(A.cons_indicator(S, &cu, "i", up, 1, xv.data(), neg.data(), -eps),
                    "create an indicator constraint") ||
                !add(cu) ||
                !ok(A.cons_indicator(S, &cd, "i", dn, 1, xv.data(), pos.data(), -eps),
                    "create an indicator constraint") ||
                !add(cd))
                return false;
        }
        sum.push_back(b);
        coef.push_back(-1.0);
    }
    return linear(sum, coef, 0.0, 0.0);
}

// r = |a| for the linear form a = sum cs*vs + c0: a = p - n with p, n >= 0
// in an SOS1 pair, and r = p + n. Exact over unbounded columns too; the
// engine's own absolute-value expression has been seen to cut off optima
// (and to report infeasible models unbounded) over unbounded integers.
bool Builder::abs_of(SVar *r, std::vector<SVar *> vs, std::vector<double> cs, double c0, double pmax, double nmax) {
    SVar *pos = new_var(0.0, pmax, 0.0, kContinuous);
    SVar *neg = pos ? new_var(0.0, nmax, 0.0, kContinuous) : nullptr;
    if (!r || !neg) return false;
    vs.insert(vs.end(), {pos, neg});
    cs.insert(cs.end(), {-1.0, 1.0});
    std::vector<SVar *> rv{r, pos, neg};
    std::vector<double> rc{1.0, -1.0, -1.0};
    return linear(vs, cs, -c0, -c0) && linear(rv, rc, 0.0, 0.0) && sos(1, {pos, neg});
}

// max(a, b) = (a + b + |a - b|) / 2, min(a, b) = (a + b - |a - b|) / 2, one
// operand at a time through a new column for the running result.
bool Builder::max_of(int resvar, const std::vector<int> &js, double constant, double s) {
    std::vector<std::pair<SVar *, double>> items;  // a column (c = 0) or a constant (no column)
    for (int j : js) {
        SVar *v = column(j);
        if (!v) return false;
        items.push_back({v, 0.0});
    }
    if (std::fabs(constant) < kInf) items.push_back({nullptr, constant});
    if (items.empty()) {
        err = "A MAX or MIN constraint has no operands";
        return false;
    }
    SVar *r = column(resvar);
    if (!r) return false;
    auto terms = [](std::vector<SVar *> &vs, std::vector<double> &cs, const std::pair<SVar *, double> &it, double c) {
        if (it.first) {
            vs.push_back(it.first);
            cs.push_back(c);
        }
    };
    std::pair<SVar *, double> cur = items[0];
    for (size_t k = 1; k < items.size(); k++) {
        SVar *next = k + 1 == items.size() ? r : new_var(-kInf, kInf, 0.0, kContinuous);
        SVar *t = next ? new_var(0.0, kInf, 0.0, kContinuous) : nullptr;
        if (!t) return false;
        std::vector<SVar *> dv;
        std::vector<double> dc;
        terms(dv, dc, cur, 1.0);
        terms(dv, dc, items[k], -1.0);
        if (!abs_of(t, dv, dc, cur.second - items[k].second)) return false;
        // 2 next - cur - item - s t = 0
        std::vector<SVar *> mv{next, t};
        std::vector<double> mc{2.0, -s};
        terms(mv, mc, cur, -1.0);
        terms(mv, mc, items[k], -1.0);
        const double c = cur.second + items[k].second;
        if (!linear(mv, mc, c, c)) return false;
        cur = {next, 0.0};
    }
    if (cur.first == r) return true;
    std::vector<SVar *> ev{r};
    std::vector<double> ec{1.0};
    terms(ev, ec, cur, -1.0);
    return linear(ev, ec, cur.second, cur.second);
}

bool Builder::gencon(const GenConstr &g) {
    auto rhs_pair = [&](double &lo, double &hi) { range(g.sense, g.rhs, lo, hi); };
    switch (g.type) {
        case ZTR_GENCONSTR_MAX:
        case ZTR_GENCONSTR_MIN: return max_of(g.resvar, g.vars, g.constant, g.type == ZTR_GENCONSTR_MAX ? 1.0 : -1.0);
        case ZTR_GENCONSTR_ABS: return abs_col(column(g.resvar), g.x);
        case ZTR_GENCONSTR_AND:
        case ZTR_GENCONSTR_OR: {
            if (g.resvar < 0 || g.resvar >= (int) vars.size()) return false;
            std::vector<SVar *> vs;
            for (int v : g.vars) {
                if (v < 0 || v >= (int) vars.size()) return false;
                vs.push_back(vars[v]);
            }
            SCons *c = nullptr;
            auto fn = g.type == ZTR_GENCONSTR_AND ? A.cons_and : A.cons_or;
            if (!ok(fn(S, &c, "g", vars[g.resvar], (int) vs.size(), vs.data()), "create an AND/OR constraint"))
                return false;
            return add(c);
        }
        case ZTR_GENCONSTR_NORM: {
            if (g.a == 0.0) return zero_norm(g);
            if (g.a == 2.0) {
                std::vector<SExpr *> ch;
                for (int v : g.vars) {
                    SExpr *x = col(v);
                    if (!x) {
                        release(ch);
                        return false;
                    }
                    ch.push_back(power(x, 2.0));
                    if (!ch.back()) {
                        release(ch);
                        return false;
                    }
                }
                size_t nc = ch.size();
                return defines(g.resvar, power(sum(ch, std::vector<double>(nc, 1.0), 0.0), 0.5));
            }
            if (g.a == 1.0 || g.a >= kInf) {
                // t_k = |x_k| as new columns, then resvar = sum t_k or max(t_k, 0).
                SVar *r = column(g.resvar);
                if (!r) return false;
                std::vector<int> ts;
                std::vector<SVar *> sv{r};
                std::vector<double> sc{1.0};
                for (int v : g.vars) {
                    SVar *x = column(v);
                    SVar *t = x ? new_var(0.0, kInf, 0.0, kContinuous) : nullptr;
                    if (!t) return false;
                    vars.push_back(t);
                    aux.pop_back();  // now owned through `vars`
                    ts.push_back((int) vars.size() - 1);
                    sv.push_back(t);
                    sc.push_back(-1.0);
                    if (!abs_col(t, v)) return false;
                }
                return g.a == 1.0 ? linear(sv, sc, 0.0, 0.0) : max_of(g.resvar, ts, 0.0, 1.0);
            }
            err = "Norms other than the 0-, 1-, 2- and infinity-norm are not supported by the nonlinear engine";
            return false;
        }
        case ZTR_GENCONSTR_INDICATOR: {
            if (g.binvar < 0 || g.binvar >= (int) vars.size()) return false;
            SVar *b = vars[g.binvar];
            if (g.binval == 0 && !ok(A.negated_var(S, vars[g.binvar], &b), "negate a variable")) return false;
            std::vector<SVar *> vs;
            for (int v : g.vars) {
                if (v < 0 || v >= (int) vars.size()) return false;
                vs.push_back(vars[v]);
            }
            double lo, hi;
            rhs_pair(lo, hi);
            // b = 1 implies a.x <= hi and -a.x <= -lo.
            for (int side = 0; side < 2; side++) {
                double r = side == 0 ? hi : -lo;
                if (r >= kInf) continue;
                std::vector<double> vals = g.vals;
                if (side == 1)
                    for (double &v : vals) v = -v;
                SCons *c = nullptr;
                if (!ok(A.cons_indicator(S, &c, "i", b, (int) vs.size(), vs.data(), vals.data(), r),
                        "create an indicator constraint"))
                    return false;
                if (!add(c)) return false;
            }
            return true;
        }
        case ZTR_GENCONSTR_POLY: {
            std::vector<SExpr *> ch;
            std::vector<double> coef;
            const int deg = (int) g.xpts.size() - 1;
            double constant = 0.0;
            for (int k = 0; k <= deg; k++) {
                double c = g.xpts[k];
                int pw = deg - k;
                if (c == 0.0) continue;
                if (pw == 0) {
                    constant += c;
                    continue;
                }
                SExpr *e = pw == 1 ? col(g.x) : power(col(g.x), pw);
                if (!e) {
                    release(ch);
                    return false;
                }
                ch.push_back(e);
                coef.push_back(c);
            }
            return defines(g.y, sum(ch, coef, constant));
        }
        case ZTR_GENCONSTR_EXP: return defines(g.y, unary(A.expr_exp, col(g.x)));
        case ZTR_GENCONSTR_EXPA: return defines(g.y, unary(A.expr_exp, scaled(col(g.x), std::log(g.a))));
        case ZTR_GENCONSTR_LOG: return defines(g.y, unary(A.expr_log, col(g.x)));
        case ZTR_GENCONSTR_LOGA: return defines(g.y, scaled(unary(A.expr_log, col(g.x)), 1.0 / std::log(g.a)));
        case ZTR_GENCONSTR_POW: return defines(g.y, power(col(g.x), g.a));
        case ZTR_GENCONSTR_SIN: return defines(g.y, unary(A.expr_sin, col(g.x)));
        case ZTR_GENCONSTR_COS: return defines(g.y, unary(A.expr_cos, col(g.x)));
        case ZTR_GENCONSTR_TAN: {
            NLTree t;
            t.opcode = {ZTR_OPCODE_TAN, ZTR_OPCODE_VARIABLE};
            t.data = {0.0, (double) g.x};
            t.parent = {-1, 0};
            return defines(g.y, tree(t));
        }
        case ZTR_GENCONSTR_LOGISTIC: return defines(g.y, logistic(col(g.x)));
        case ZTR_GENCONSTR_NL: return defines(g.resvar, tree(NLTree{g.opcode, g.data, g.parent}));
        case ZTR_GENCONSTR_PWL: {
            SVar *x = column(g.x), *y = column(g.y);
            return x && y && pwl(x, y, g.xpts, g.ypts, "A piecewise-linear constraint");
        }
        default:
            err =
                "General constraints of type " + std::to_string(g.type) + " are not supported by the nonlinear engine";
            return false;
    }
}

// MIPGap as on the linear engine: |ObjVal - ObjBound| / |ObjVal|, infinite
// without a finite bound or at a nonzero distance from a zero value.
double relative_gap(double objval, double objbound) {
    if (!(std::fabs(objbound) < ZTR_INFINITY)) return ZTR_INFINITY;
    const double diff = std::fabs(objval - objbound);
    if (diff == 0.0) return 0.0;
    return objval == 0.0 ? ZTR_INFINITY : diff / std::fabs(objval);
}

int map_status(int st, bool has_sol) {
    switch (st) {
        case kStOptimal: return ZTR_STATUS_OPTIMAL;
        case kStGapLimit: return ZTR_STATUS_OPTIMAL;  // proved within the requested gap
        case kStInfeasible: return ZTR_STATUS_INFEASIBLE;
        case kStUnbounded: return ZTR_STATUS_UNBOUNDED;
        case kStInfOrUnbd: return ZTR_STATUS_INF_OR_UNBD;
        case kStUserInterrupt: return ZTR_STATUS_INTERRUPTED;
        case kStNodeLimit:
        case kStTotalNodeLimit:
        case kStStallNodeLimit: return ZTR_STATUS_NODE_LIMIT;
        case kStTimeLimit: return ZTR_STATUS_TIME_LIMIT;
        case kStMemLimit: return ZTR_STATUS_MEM_LIMIT;
        case kStSolLimit:
        case kStBestSolLimit: return ZTR_STATUS_SOLUTION_LIMIT;
        case kStPrimalLimit:
        case kStDualLimit: return ZTR_STATUS_USER_OBJ_LIMIT;
        default: return has_sol ? ZTR_STATUS_SUBOPTIMAL : ZTR_STATUS_NUMERIC;
    }
}

// Asks the engine to stop once the run's stop request is set; the request
// is checked every few milliseconds while the engine runs.
class StopWatch {
public:
    StopWatch(const Api &a, Scip *s, const EngineHooks &h) : A(a), S(s), H(h) {
        if (H.interrupt) th = std::thread([this] { loop(); });
    }
    ~StopWatch() {
        {
            std::lock_guard<std::mutex> g(mu);
            done = true;
        }
        cv.notify_all();
        if (th.joinable()) th.join();
    }

private:
    void loop() {
        std::unique_lock<std::mutex> g(mu);
        while (!done) {
            cv.wait_for(g, std::chrono::milliseconds(5));
            if (!done && H.interrupt()) {
                A.interrupt(S);
                return;
            }
        }
    }
    const Api &A;
    Scip *S;
    const EngineHooks &H;
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::thread th;
};

void msg_cb(SMsg *hdlr, FILE *, const char *text) {
    if (!g_loaded) return;
    auto *sink = static_cast<MsgSink *>(g_api.msg_data(hdlr));
    if (sink) sink->put(text);
}

// Progress points and new incumbents, reported to the hooks from inside the
// engine's search (on the solving thread); a level of a multi-objective
// solve also asks there whether it should end.
double epigraph_objective(const EngineProblem &p, const std::vector<double> &cost, double offset,
                          const std::vector<double> &x);

struct Events {
    const EngineHooks *h = nullptr;
    const std::vector<SVar *> *vars = nullptr;
    // With a quadratic or expression-tree objective, its epigraph column:
    // an incumbent's objective is the value at its point.
    const EngineProblem *prob = nullptr;
    const std::vector<double> *cost = nullptr;
    double offset = 0.0;
    SVar *epi = nullptr;
    int ncols = 0;
    bool levels = false;  // a level of a multi-objective solve
    bool level_stopped = false;
    bool mute = false;  // solutions of a feasibility check are not the search's
    bool candidates_elsewhere = false;  // the callback plugins report the incumbents
    bool detached = false;  // the solve has returned: the instance is being freed
    int pos_node = -1, pos_lp = -1, pos_sol = -1;
    double last_poll = -1.0;
    // IterationLimit: the engine limits single LP solves only, so the total
    // of the search is counted here, after every LP and node.
    double iter_limit = 1e100;
    // Iterations and nodes of the searches run before this one (a search
    // runs again after a late lazy row): the counts and the limit cover
    // them all.
    double iters_before = 0.0, nodes_before = 0.0;
    bool iter_stopped = false;
    // MIPGap and MIPGapAbs, tested after every node with the gap defined
    // as on the linear engine (the engine's own is never smaller, so its
    // own test alone would search on past it).
    double gap_rel = 0.0, gap_abs = 0.0;
    bool gap_stopped = false;

    bool polls() const {
        return h->progress || (levels && h->level_stop) || iter_limit < 1e100 || gap_rel > 0.0 || gap_abs > 0.0;
    }

    EngineHooks::Progress progress(Scip *s, int where) const {
        const Api &A = g_api;
        EngineHooks::Progress pr;
        pr.where = where;
        pr.runtime = A.solving_time(s);
        pr.iterations = iters_before + (double) A.nlpiters(s);
        pr.nodes = nodes_before + (double) A.nnodes_now(s);
        pr.solcount = A.nsols(s);
        pr.primal_bound = A.primal_bound(s);
        pr.dual_bound = A.dual_bound(s);
        pr.objval = pr.primal_bound;
        return pr;
    }
};

bool gap_closed(Scip *s, const Events &ev) {
    if ((ev.gap_rel <= 0.0 && ev.gap_abs <= 0.0) || g_api.nsols(s) <= 0) return false;
    const double pb = g_api.primal_bound(s), db = g_api.dual_bound(s);
    if (!(std::fabs(pb) < 1e20) || !(std::fabs(db) < 1e20)) return false;
    return std::fabs(pb - db) <= ev.gap_abs || relative_gap(pb, db) <= ev.gap_rel;
}

Rc ev_init(Scip *s, SEvHdlr *hd) {
    auto *ev = static_cast<Events *>(g_api.evhdlr_data(hd));
    if (!ev) return 1;
    Rc rc = 1;
    if (ev->polls()) {
        if (rc == 1) rc = g_api.catch_event(s, kEvNodeSolved, hd, nullptr, &ev->pos_node);
        if (rc == 1) rc = g_api.catch_event(s, kEvLpSolved, hd, nullptr, &ev->pos_lp);
    }
    if (ev->h->incumbent && !ev->candidates_elsewhere && rc == 1)
        rc = g_api.catch_event(s, kEvBestSol, hd, nullptr, &ev->pos_sol);
    return rc;
}

Rc ev_exit(Scip *s, SEvHdlr *hd) {
    auto *ev = static_cast<Events *>(g_api.evhdlr_data(hd));
    if (!ev) return 1;
    if (ev->pos_node >= 0) g_api.drop_event(s, kEvNodeSolved, hd, nullptr, ev->pos_node);
    if (ev->pos_lp >= 0) g_api.drop_event(s, kEvLpSolved, hd, nullptr, ev->pos_lp);
    if (ev->pos_sol >= 0) g_api.drop_event(s, kEvBestSol, hd, nullptr, ev->pos_sol);
    ev->pos_node = ev->pos_lp = ev->pos_sol = -1;
    return 1;
}

Rc ev_exec(Scip *s, SEvHdlr *hd, SEvent *e, void *) {
    auto *ev = static_cast<Events *>(g_api.evhdlr_data(hd));
    if (!ev || ev->detached) return 1;
    const EvType t = g_api.event_type(e);
    bool stop = false;
    if ((t & (kEvNodeSolved | kEvLpSolved)) && ev->iter_limit < 1e100) {
        const double used = ev->iters_before + (double) g_api.nlpiters(s);
        if (used >= ev->iter_limit) {
            ev->iter_stopped = true;
            g_api.interrupt(s);
            return 1;
        }
        // The next LP gets only what is left of the limit.
        g_api.set_longint(s, "lp/iterlim", (long long) (ev->iter_limit - used));
    }
    if ((t & kEvBestSol) && ev->h->incumbent && !ev->mute) {
        SSol *sol = g_api.best_sol(s);
        if (sol) {
            std::vector<double> x(ev->ncols);
            for (int j = 0; j < ev->ncols; j++) x[j] = g_api.sol_val(s, sol, (*ev->vars)[j]);
            EngineHooks::Progress pr = ev->progress(s, ZTR_CB_MIPSOL);
            double obj = g_api.sol_obj(s, sol);
            if (ev->epi)
                obj += epigraph_objective(*ev->prob, *ev->cost, ev->offset, x) - g_api.sol_val(s, sol, ev->epi);
            stop = ev->h->incumbent(x, obj, pr) == 1;
        }
    } else if ((t & (kEvNodeSolved | kEvLpSolved)) && ev->h->progress) {
        EngineHooks::Progress pr = ev->progress(s, (t & kEvNodeSolved) ? ZTR_CB_MIP : ZTR_CB_POLLING);
        // Polling points come at most every few milliseconds.
        if (pr.where == ZTR_CB_MIP || pr.runtime - ev->last_poll >= 0.01) {
            if (pr.where == ZTR_CB_POLLING) ev->last_poll = pr.runtime;
            stop = ev->h->progress(pr);
        }
    }
    if (!stop && (t & kEvNodeSolved) && !ev->mute && gap_closed(s, *ev)) {
        ev->gap_stopped = true;
        stop = true;
    }
    if (stop || (ev->h->interrupt && ev->h->interrupt())) {
        g_api.interrupt(s);
    } else if (ev->levels && ev->h->level_stop && ev->h->level_stop()) {
        ev->level_stopped = true;
        g_api.interrupt(s);
    }
    return 1;
}

// What the engine's log and event handler point to: it outlives the
// instance, which still logs and reports while it is freed.
struct Outliving {
    MsgSink sink;
    Events events;
    std::shared_ptr<NlCallbacks> plugins;
};

// Freeing a large instance takes about as long as transforming it. Once a
// solve has read all it needs, the instance is freed on a thread of its
// own and the caller goes on; the next solve, and the process's exit, wait
// until no instance is being freed (the count below), so that a solve
// does not start beside a release and nothing of the engine runs past
// exit. A process forked while an instance is freed does not inherit the
// thread, nor the wait.
std::atomic<int> g_freeing{0};

void wait_for_release() {
    int v;
    while ((v = g_freeing.load()) != 0) g_freeing.wait(v);
}

void forget_release_in_child() { g_freeing.store(0); }

void release_in_background(const Api &A, Scip *s, std::shared_ptr<Outliving> keep) {
    static std::once_flag once;
    std::call_once(once, [] {
        std::atexit(wait_for_release);
        pthread_atfork(nullptr, nullptr, forget_release_in_child);
    });
    wait_for_release();
    // Nothing the engine says while it is freed reaches the caller any more.
    keep->sink.output = false;
    keep->events.detached = true;
    if (keep->plugins) nl_callbacks_mute(*keep->plugins);
    g_freeing.fetch_add(1);
    try {
        // The thread holds its own share of what the engine points to.
        std::thread([&A, s, keep]() mutable {
            t_sink = &keep->sink;
            Scip *x = s;
            A.free_(&x);
            t_sink = nullptr;
            keep.reset();
            g_freeing.fetch_sub(1);
            g_freeing.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        // No thread to be had: freed here.
        Scip *x = s;
        A.free_(&x);
        g_freeing.fetch_sub(1);
        g_freeing.notify_all();
    }
}

// Owns one engine instance: freed where it goes out of scope, unless
// handed to the background first.
struct Instance {
    const Api &A;
    Scip *s = nullptr;
    explicit Instance(const Api &a) : A(a) { wait_for_release(); }
    ~Instance() {
        if (s) A.free_(&s);
    }
    void release_later(std::shared_ptr<Outliving> keep) {
        Scip *x = s;
        s = nullptr;
        release_in_background(A, x, std::move(keep));
    }
};

bool finite(double v) { return v > -kInf && v < kInf; }

// The engine's parameter settings (SCIP_PARAMSETTING) and emphases
// (SCIP_PARAMEMPHASIS) by their values.
constexpr int kSettingAggressive = 1, kSettingFast = 2, kSettingOff = 3;
constexpr int kEmphasisFeasibility = 3, kEmphasisOptimality = 5, kEmphasisNumerics = 10;

// MIPFocus (1 feasibility, 2 optimality, 3 the bound, which the engine's
// optimality emphasis serves), NumericFocus (any: the numerics emphasis)
// and Cuts (0 off, 1 moderate, 2 and 3 aggressive) as the engine's own
// emphases and separation settings; each is applied only when set, first,
// so that the plain parameters set after them hold.
bool set_focus(const Api &A, Scip *s, const EngineOptions &o, std::string &err) {
    auto chk = [&](Rc rc, const char *name) {
        if (rc != 1 && err.empty()) err = std::string("The nonlinear engine refused the setting ") + name;
        return rc == 1;
    };
    bool good = true;
    if (o.mip_focus == 1) good = chk(A.set_emphasis(s, kEmphasisFeasibility, 1), "MIPFocus");
    if (o.mip_focus >= 2) good = chk(A.set_emphasis(s, kEmphasisOptimality, 1), "MIPFocus");
    if (good && o.numeric_focus > 0) good = chk(A.set_emphasis(s, kEmphasisNumerics, 1), "NumericFocus");
    if (good && o.cuts >= 0)
        good = chk(A.set_separating(s,
                                    o.cuts == 0   ? kSettingOff
                                    : o.cuts == 1 ? kSettingFast
                                                  : kSettingAggressive,
                                    1),
                   "Cuts");
    return good;
}

bool set_params(const Api &A, Scip *s, const EngineOptions &o, double time_left, std::string &err) {
    auto chk = [&](Rc rc, const char *name) {
        if (rc != 1 && err.empty()) err = std::string("The nonlinear engine refused the parameter ") + name;
        return rc == 1;
    };
    if (!set_focus(A, s, o, err)) return false;
    bool good = chk(A.set_bool(s, "misc/catchctrlc", 0), "misc/catchctrlc");
    good = good && chk(A.set_real(s, "limits/time", std::min(std::max(time_left, 0.0), 1e20)), "limits/time");
    if (o.node_limit < 1e18)
        // The total over restarts, as NodeCount counts them.
        good = good && chk(A.set_longint(s, "limits/totalnodes", (long long) o.node_limit), "limits/totalnodes");
    // IterationLimit holds each LP as well as the whole search (counted by
    // the event handler).
    if (o.iteration_limit < 1e18)
        good = good && chk(A.set_longint(s, "lp/iterlim", (long long) o.iteration_limit), "lp/iterlim");
    if (o.solution_limit > 0 && o.solution_limit < 2000000000)
        good = good && chk(A.set_int(s, "limits/solutions", o.solution_limit), "limits/solutions");
    good = good && chk(A.set_real(s, "limits/gap", std::max(o.mip_gap, 0.0)), "limits/gap");
    good = good && chk(A.set_real(s, "limits/absgap", std::max(o.mip_gap_abs, 0.0)), "limits/absgap");
    good = good && chk(A.set_real(s, "numerics/feastol", std::max(o.feas_tol, 1e-9)), "numerics/feastol");
    good = good && chk(A.set_real(s, "numerics/dualfeastol", std::max(o.opt_tol, 1e-9)), "numerics/dualfeastol");
    good = good &&
           chk(A.set_int(s, "randomization/randomseedshift", std::max(o.seed, 0)), "randomization/randomseedshift");
    if (o.pool_solutions > 0)
        good = good && chk(A.set_int(s, "limits/maxsol", std::max(o.pool_solutions, 1)), "limits/maxsol");
    // The search stops once the best solution (primal limit) or the best
    // bound (dual limit) is at least as good as the value, in the
    // objective's own sense; values beyond the engine's infinity mean none.
    if (finite(o.best_obj_stop) && std::fabs(o.best_obj_stop) < 1e20)
        good = good && chk(A.set_real(s, "limits/primal", o.best_obj_stop), "limits/primal");
    if (finite(o.best_bd_stop) && std::fabs(o.best_bd_stop) < 1e20)
        good = good && chk(A.set_real(s, "limits/dual", o.best_bd_stop), "limits/dual");
    return good;
}

}  // namespace

bool nl_engine_available(std::string &why) { return load_api(why) != nullptr; }

namespace {

using Clock = std::chrono::steady_clock;

// Magnitude from which the engine's values are no longer numbers it can
// work with (its own threshold for huge values).
constexpr double kHuge = 1e15;
// Operands this close to zero the engine cannot tell from it.
constexpr double kPoleTol = 1e-8;

// Value of the tree `t` at `x`; `pole` is set when a division or a power
// with a negative exponent meets an operand the engine cannot tell from
// zero (its value there stands for an infinite one).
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

// The quadratic and expression-tree terms of the objective of `p` at `x`.
double own_objective(const EngineProblem &p, const std::vector<double> &x) {
    double v = 0.0;
    for (size_t k = 0; k < p.qval.size(); k++) v += p.qval[k] * x[p.qrow[k]] * x[p.qcol[k]];
    bool pole = false;
    if (p.nl && p.nl->obj.size() > 0) v += tree_value(p.nl->obj, x, pole);
    return v;
}

// The part of the objective an epigraph row holds (see solve_once): the
// quadratic and expression-tree terms, cost.x and the offset, at `x`.
double epigraph_objective(const EngineProblem &p, const std::vector<double> &cost, double offset,
                          const std::vector<double> &x) {
    double v = own_objective(p, x) + offset;
    for (size_t j = 0; j < cost.size() && j < x.size(); j++) v += cost[j] * x[j];
    return v;
}

// Whether the point `x` (objective `obj`) of the engine lies at its
// infinity: a column without a bound in that direction at a huge value,
// an objective at the engine's infinity `inf`, or a division or negative
// power at its pole in the objective or a row. `huge` tells the first
// case, where the point says nothing about the model's feasibility.
bool at_infinity(const EngineProblem &p, const std::vector<double> &x, double obj, double inf, bool &huge) {
    huge = false;
    for (int j = 0; j < p.ncols; j++)
        if ((x[j] >= kHuge && p.ub[j] >= inf) || (x[j] <= -kHuge && p.lb[j] <= -inf)) huge = true;
    if (huge || !(std::fabs(obj) < inf)) {
        huge = true;
        return true;
    }
    const NlParts &nl = *p.nl;
    bool pole = false;
    if (nl.obj.size() > 0) tree_value(nl.obj, x, pole);
    for (const NLTree &t : nl.trees)
        if (!pole) tree_value(t, x, pole);
    for (const GenConstr &g : nl.gencons) {
        if (pole) break;
        if (g.type == ZTR_GENCONSTR_NL) tree_value(NLTree{g.opcode, g.data, g.parent}, x, pole);
        else if (g.type == ZTR_GENCONSTR_POW && g.a < 0.0 && g.x >= 0 && g.x < (int) x.size())
            pole = std::fabs(x[g.x]) <= kPoleTol;
    }
    return pole;
}

// Range rows reach the engine as ranged rows. A row a.x + c s = rhs whose
// continuous column s appears nowhere else (no other row, no cost, no
// quadratic or nonlinear part) says rhs - c s over the bounds of s: the
// engine gets that range on a.x, and s follows from a.x afterwards.
// (Given the equality and its column, the engine has been seen to search
// an unbounded model without end.) Per row, its column s, or -1.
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
    for (int k = 0; k < p.rbeg[p.nrows]; k++) count[(size_t) p.rind[k]]++;
    for (int i = 0; i < p.nrows; i++) {
        if (p.rlo[i] != p.rhi[i] || p.rbeg[i + 1] - p.rbeg[i] < 2) continue;
        for (int k = p.rbeg[i]; k < p.rbeg[i + 1]; k++) {
            const int j = p.rind[k];
            if (count[(size_t) j] == 1 && !used[(size_t) j] && p.rval[k] != 0.0) {
                folded[(size_t) i] = j;
                used[(size_t) j] = 1;
                break;
            }
        }
    }
    return folded;
}

// The range on a.x of a folded row a.x + c s = rhs, s in [lb, ub].
void folded_range(double rhs, double c, double lb, double ub, double &lo, double &hi) {
    auto at = [&](double v, double inf_side) { return std::fabs(v) >= kInf ? inf_side : rhs - c * v; };
    lo = c > 0 ? at(ub, -kInf) : at(lb, -kInf);
    hi = c > 0 ? at(lb, kInf) : at(ub, kInf);
}

// The folded columns' values at the point `x`, from their rows.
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
        x[sc] = std::clamp((p.rlo[i] - act) / c, lb[sc], ub[sc]);
    }
}

// One run of the engine: the problem with the objective cost.x + offset
// (plus the quadratic and expression-tree terms of `p` when `own_obj`) and
// the rows of `extra` appended, starting from `start` (one value per
// column, or empty); `levels` marks a level of a multi-objective solve.
// Fills `r`.
int solve_once(const Api &A, const EngineProblem &p, const std::vector<double> &cost, double offset, bool own_obj,
               bool levels, const std::vector<EngineRow> &extra, const std::vector<double> &start,
               const EngineOptions &o, const EngineHooks &h, Clock::time_point t0, EngineResult &r, double box = 0.0,
               bool no_heuristics = false, double margin = kDomainMargin, bool *at_edge = nullptr) {
    r = EngineResult();
    const NlParts &nl = *p.nl;
    // Columns without a bound on a side get `box` there (see solve_checked).
    std::vector<double> lbx = p.lb, ubx = p.ub;
    if (box > 0.0)
        for (int j = 0; j < p.ncols; j++) {
            if (p.vtype[j] == 'B' || p.vtype[j] == 'S' || p.vtype[j] == 'N') continue;
            if (lbx[j] <= -kInf) lbx[j] = -box;
            if (ubx[j] >= kInf) ubx[j] = box;
        }
    // The log sink and the event record outlive the engine instance.
    auto keep = std::make_shared<Outliving>();
    MsgSink &sink = keep->sink;
    Events &events = keep->events;
    std::shared_ptr<NlCallbacks> plugins;
    sink.h = &h;
    sink.output = o.output;
    SinkScope scope(&sink);
    Instance inst(A);
    auto fail = [&](const std::string &why) {
        r.error = why.empty() ? "The nonlinear engine failed" : why;
        return ZTR_ERROR_INTERNAL;
    };
    if (A.create(&inst.s) != 1) return fail("The nonlinear engine could not be started");
    Scip *s = inst.s;
    {
        SMsg *mh = nullptr;
        if (A.msg_create(&mh, 0, nullptr, 0, msg_cb, msg_cb, msg_cb, nullptr, &sink) != 1)
            return fail("The nonlinear engine's log could not be set up");
        Rc rc = A.set_msg(s, mh);
        A.msg_release(&mh);
        if (rc != 1) return fail("The nonlinear engine's log could not be set up");
    }
    if (A.include_default(s) != 1) return fail("The nonlinear engine's components could not be loaded");
    std::string perr;
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!set_params(A, s, o, o.time_limit - elapsed, perr)) return fail(perr);
    // The careful run: no primal heuristics, and no column replaced by a
    // sum of others in presolve (the engine's SOS2 presolve fails when it
    // must fix such a column).
    if (no_heuristics && (A.set_heuristics(s, 3, 1) != 1 || A.set_bool(s, "presolving/donotmultaggr", 1) != 1))
        return fail("The nonlinear engine refused to stop its heuristics");
    events.h = &h;
    events.ncols = p.ncols;
    events.levels = levels;
    events.iter_limit = o.iteration_limit;
    events.gap_rel = std::max(o.mip_gap, 0.0);
    events.gap_abs = std::max(o.mip_gap_abs, 0.0);
    if (nl_callbacks_wanted(h)) {
        plugins = nl_callbacks_include(g_lib, s, h, p.ncols, p.sense, o.feas_tol, perr);
        if (!plugins) return fail(perr);
        events.candidates_elsewhere = true;
    }
    if (events.polls() || (h.incumbent && !plugins)) {
        SEvHdlr *hd = nullptr;
        if (A.include_evhdlr(s, &hd, "ruzadeze_progress", "progress and incumbents for callbacks", ev_exec, &events) !=
                1 ||
            A.set_ev_init(s, hd, ev_init) != 1 || A.set_ev_exit(s, hd, ev_exit) != 1)
            return fail("The nonlinear engine's progress reports could not be set up");
    }
    // Nothing here looks elements up by name: without the engine's name
    // tables no name is hashed on the way in or in the engine's copy.
    if (A.set_bool(s, "misc/usevartable", 0) != 1 || A.set_bool(s, "misc/useconstable", 0) != 1)
        return fail("The nonlinear engine refused a parameter of its problem tables");
    if (A.create_prob(s, p.name.empty() ? "model" : p.name.c_str()) != 1) return fail("");
    A.set_objsense(s, p.sense < 0 ? kMaximize : kMinimize);
    // Only solutions no worse than the cutoff count. The engine keeps only
    // those strictly better than its limit (by a whole unit, after rounding
    // within its feasibility tolerance, when the objective takes integer
    // values): the limit goes in a little looser, so that a solution equal
    // to the cutoff stands (the solutions are checked against the cutoff
    // below).
    const bool cutoff = finite(o.cutoff) && std::fabs(o.cutoff) < 1e20;
    const double loosen = 1e-8 * std::max(1.0, std::fabs(o.cutoff)) + 2.0 * std::max(o.feas_tol, 1e-9);
    const double limit = p.sense < 0 ? o.cutoff - loosen : o.cutoff + loosen;
    if (cutoff && A.set_objlimit(s, limit) != 1) return fail("The nonlinear engine refused the cutoff");

    // A quadratic or expression-tree objective goes into an epigraph row,
    // its linear terms and offset with it unless callbacks judge the
    // engine's candidates (see below): the columns then cost nothing.
    const bool epigraph = own_obj && (!p.qval.empty() || nl.obj.size() > 0);
    const bool whole = epigraph && !nl_callbacks_wanted(h);
    const std::vector<double> no_cost;
    const std::vector<double> &epi_cost = whole ? cost : no_cost;
    const double epi_offset = whole ? offset : 0.0;
    Builder b(A, s);
    b.lbs = &p.lb;
    b.ubs = &p.ub;
    b.margin = margin;
    b.row_margin = margin / kDomainMargin * 10.0 * std::max(o.feas_tol, 1e-9);
    // Columns; semi-continuous ones are x = 0 or lb <= x <= ub through an
    // indicator column. A column that is a function's argument gets the
    // function's domain in its bounds (a row where that leaves nothing).
    const std::vector<DomainKind> dom = column_domains(p, own_obj);
    std::vector<int> off_domain;
    b.vars.reserve((size_t) p.ncols);
    char nm[24] = "x";
    for (int j = 0; j < p.ncols; j++) {
        char t = p.vtype[j];
        double lb = lbx[j], ub = ubx[j];
        bool edge = false;
        if (dom[j] != kAnyValue && t != 'S' && t != 'N') {
            double dlb = lb, dub = ub;
            if (!narrow_to_domain(dom[j], t != 'C', margin, dlb, dub)) {
                off_domain.push_back(j);
            } else {
                edge = t == 'C' && ((dlb == margin && dlb != lb) || (dub == -margin && dub != ub));
                lb = dlb;
                ub = dub;
            }
        }
        int type = t == 'B' ? kBinary : (t == 'I' || t == 'N') ? kInteger : kContinuous;
        if (t == 'B') {
            lb = std::max(lb, 0.0);
            ub = std::min(ub, 1.0);
        }
        bool semi = t == 'S' || t == 'N';
        double vlb = semi ? std::min(lb, 0.0) : lb, vub = semi ? std::max(ub, 0.0) : ub;
        SVar *v = nullptr;
        *std::to_chars(nm + 1, nm + sizeof nm - 1, j).ptr = '\0';
        if (!b.ok(A.create_var(s, &v, nm, b.bound(vlb), b.bound(vub), !whole && j < (int) cost.size() ? cost[j] : 0.0,
                               type),
                  "create a variable"))
            return fail(b.err);
        b.vars.push_back(v);
        if (edge) b.edge.push_back({v, margin});
        if (!b.ok(A.add_var(s, v), "add a variable")) return fail(b.err);
    }
    // An argument that must not be zero but may lie on either side of it
    // is held apart from zero by indicator rows, which hold within the
    // engine's tolerances: by the row margin, or by 1 when integral (the
    // engine takes values within its integrality tolerance of zero for
    // integral).
    for (int j = 0; j < p.ncols; j++) {
        if (dom[j] != kNonzero || p.vtype[j] == 'S' || p.vtype[j] == 'N' || !(lbx[j] < 0.0 && ubx[j] > 0.0)) continue;
        const bool integral = p.vtype[j] != 'C';
        if (!b.apart_from_zero(b.vars[j], integral ? 1.0 : b.row_margin)) return fail(b.err);
        if (!integral) b.edge.push_back({b.vars[j], b.row_margin});
    }
    // A function's argument whose bounds leave no point of its domain:
    // the row the domain asks for makes the model infeasible.
    for (int j : off_domain) {
        std::vector<SVar *> one{b.vars[j]};
        std::vector<double> unit{1.0};
        const double lo = dom[j] == kNonneg ? 0.0 : p.vtype[j] == 'C' ? margin : 1.0;
        if (!b.linear(one, unit, lo, kInf)) return fail(b.err);
    }
    for (int j = 0; j < p.ncols; j++) {
        char t = p.vtype[j];
        if (t != 'S' && t != 'N') continue;
        const double lb = p.lb[j], ub = p.ub[j];
        if (lb <= 0.0 && ub >= 0.0) continue;  // the range holds zero already
        if ((lb > 0.0 && ub >= kInf) || (ub < 0.0 && lb <= -kInf)) {
            r.error = "Semi-continuous and semi-integer variables need a finite upper bound";
            return ZTR_ERROR_NOT_SUPPORTED;
        }
        // z = 0 forces x = 0; z = 1 keeps lb <= x <= ub: lb z <= x <= ub z.
        SVar *z = b.new_var(0.0, 1.0, 0.0, kBinary);
        if (!z) return fail(b.err);
        std::vector<SVar *> vs{b.vars[j], z};
        std::vector<double> hi{1.0, -ub}, lo{1.0, -lb};
        if (!b.linear(vs, hi, -kInf, 0.0) || !b.linear(vs, lo, 0.0, kInf)) return fail(b.err);
    }
    if (offset != 0.0 && !whole) A.add_obj_offset(s, offset);
    // Linear rows, then the rows that hold the levels solved before (the
    // engine copies what it is given: one set of arrays serves every row).
    // Range rows go in as ranges when the engine's points are read here
    // only (callbacks see the columns the engine holds).
    const std::vector<int> folded =
        nl_callbacks_wanted(h) || h.incumbent ? std::vector<int>((size_t) p.nrows, -1) : folded_slacks(p, cost, extra);
    std::vector<SVar *> vs, q1, q2;
    std::vector<double> vals, qc;
    for (int i = 0; i < p.nrows; i++) {
        vs.clear();
        vals.clear();
        double lo = p.rlo[i], hi = p.rhi[i];
        for (int k = p.rbeg[i]; k < p.rbeg[i + 1]; k++) {
            if (p.rind[k] == folded[(size_t) i]) {
                folded_range(p.rlo[i], p.rval[k], lbx[p.rind[k]], ubx[p.rind[k]], lo, hi);
                continue;
            }
            vs.push_back(b.vars[p.rind[k]]);
            vals.push_back(p.rval[k]);
        }
        if (!b.linear(vs, vals, lo, hi)) return fail(b.err);
    }
    for (const EngineRow &row : extra) {
        vs.clear();
        vals.clear();
        for (size_t k = 0; k < row.ind.size(); k++) {
            if (row.ind[k] < 0 || row.ind[k] >= p.ncols) return fail("A row refers to a column that is not there");
            vs.push_back(b.vars[row.ind[k]]);
            vals.push_back(row.val[k]);
        }
        if (!b.linear(vs, vals, row.lo, row.hi)) return fail(b.err);
    }
    // Quadratic rows.
    for (size_t i = 0; i < nl.qsense.size(); i++) {
        std::vector<SVar *> &lv = vs;
        std::vector<double> &lc = vals;
        lv.clear();
        lc.clear();
        q1.clear();
        q2.clear();
        qc.clear();
        for (size_t k = 0; k < nl.qlin[i].size(); k++) {
            lv.push_back(b.vars[nl.qlin[i].ind[k]]);
            lc.push_back(nl.qlin[i].val[k]);
        }
        const QTerms &q = nl.qquad[i];
        for (size_t k = 0; k < q.size(); k++) {
            q1.push_back(b.vars[q.row[k]]);
            q2.push_back(b.vars[q.col[k]]);
            qc.push_back(q.val[k]);
        }
        double lo, hi;
        Builder::range(nl.qsense[i], nl.qrhs[i], lo, hi);
        SCons *c = nullptr;
        if (!b.ok(A.cons_quadratic(s, &c, "q", (int) lv.size(), lv.data(), lc.data(), (int) q1.size(), q1.data(),
                                   q2.data(), qc.data(), b.bound(lo), b.bound(hi)),
                  "create a quadratic row") ||
            !b.add(c))
            return fail(b.err);
    }
    // Expression-tree rows.
    for (size_t i = 0; i < nl.tsense.size(); i++) {
        double lo, hi;
        Builder::range(nl.tsense[i], nl.trhs[i], lo, hi);
        SExpr *e = b.tree(nl.trees[i]);
        if (!e || !b.nonlinear(e, lo, hi)) return b.code ? (r.error = b.err, b.code) : fail(b.err);
    }
    // General constraints, SOS constraints and piecewise-linear objective terms.
    auto refused = [&]() -> int {
        if (b.err.empty()) b.err = "A general constraint refers to a variable that is not in the model";
        r.error = b.err;
        if (b.code) return b.code;
        return b.err.find("not supported") != std::string::npos ? ZTR_ERROR_NOT_SUPPORTED : ZTR_ERROR_INTERNAL;
    };
    b.feas_tol = o.feas_tol;
    b.vtype = &p.vtype;
    b.lbs = &p.lb;
    b.ubs = &p.ub;
    for (const GenConstr &g : nl.gencons)
        if (!b.gencon(g)) return refused();
    for (const SosSet &st : nl.sos)
        if (!b.sos_set(st)) return refused();
    if (own_obj) {
        double constant = 0.0;
        for (const PwlTerm &t : nl.pwl)
            if (!b.pwl_objective(t, constant)) return refused();
        if (constant != 0.0) A.add_obj_offset(s, constant);
    }
    // Quadratic and expression-tree terms of the objective: a free
    // column t with cost 1 and the row q(x) + f(x) + cost.x + offset - t
    // <= 0 (>= 0 when maximising), which the optimum makes tight. With the
    // linear terms left outside the row, the engine's bound on t alone
    // may stay at its infinity and the search without end. (Callbacks that
    // judge candidates keep the linear terms outside: the engine then
    // offers them the candidates it offered before.)
    SVar *epi = nullptr;
    if (epigraph) {
        SVar *t = b.new_var(-kInf, kInf, 1.0, kContinuous);
        if (!t) return fail(b.err);
        epi = t;
        std::vector<SExpr *> parts;
        std::vector<double> coef;
        if (!p.qval.empty()) {
            QTerms q;
            q.row = p.qrow;
            q.col = p.qcol;
            q.val = p.qval;
            parts.push_back(b.quad(q));
            coef.push_back(1.0);
        }
        if (nl.obj.size() > 0) {
            parts.push_back(b.tree(nl.obj));
            coef.push_back(1.0);
        }
        for (int j = 0; j < p.ncols && j < (int) epi_cost.size(); j++)
            if (epi_cost[j] != 0.0) {
                parts.push_back(b.var_expr(b.vars[j]));
                coef.push_back(epi_cost[j]);
            }
        parts.push_back(b.var_expr(t));
        coef.push_back(-1.0);
        for (SExpr *e : parts)
            if (!e) {
                b.release(parts);
                return b.code ? (r.error = b.err, b.code) : fail(b.err);
            }
        SExpr *e = b.sum(parts, coef, epi_offset);
        if (!b.nonlinear(e, p.sense < 0 ? 0.0 : -kInf, p.sense < 0 ? kInf : 0.0)) return fail(b.err);
    }
    events.vars = &b.vars;
    events.prob = &p;
    events.cost = &epi_cost;
    events.offset = epi_offset;
    events.epi = epi;
    if (plugins) {
        nl_callbacks_set_vars(*plugins, std::vector<void *>(b.vars.begin(), b.vars.end()));
        if (epi)
            nl_callbacks_set_objective(*plugins, epi, [&p, &epi_cost, epi_offset](const std::vector<double> &x) {
                return epigraph_objective(p, epi_cost, epi_offset, x);
            });
    }
    // A MIP start.
    if (!start.empty()) {
        SSol *sol = nullptr;
        if (A.create_sol(s, &sol, nullptr) == 1) {
            for (int j = 0; j < p.ncols && j < (int) start.size(); j++)
                if (start[j] < kInf && start[j] > -kInf) A.set_sol_val(s, sol, b.vars[j], start[j]);
            Bool stored = 0;
            A.add_sol_free(s, &sol, &stored);
        }
    }

    auto run = [&]() {
        Rc rc;
        {
            StopWatch watch(A, s, h);
            if (h.interrupt && h.interrupt()) A.interrupt(s);
            rc = A.solve(s);
        }
        sink.flush();
        return rc;
    };
    Rc rc = run();
    // A lazy row given late may cut off solutions the engine had accepted,
    // whose bound then pruned the search: it runs again with the rows.
    for (int again = 0; rc == 1 && plugins && again < 100 && nl_callbacks_restart_wanted(*plugins); again++) {
        const double left = o.time_limit - std::chrono::duration<double>(Clock::now() - t0).count();
        events.iters_before += (double) A.nlpiters(s);
        events.nodes_before += (double) A.nnodes(s);
        if (A.free_transform(s) != 1 || !nl_callbacks_restate_rows(*plugins) ||
            A.set_real(s, "limits/time", std::min(std::max(left, 0.0), 1e20)) != 1)
            return fail("The nonlinear engine could not search again with the callback's rows");
        rc = run();
    }
    if (rc != 1) return fail("The nonlinear engine failed while solving (code " + std::to_string(rc) + ")");
    int st = A.status(s);
    r.nodecount = events.nodes_before + (double) A.nnodes(s);
    r.itercount = events.iters_before + (double) A.nlpiters(s);
    // Solutions found; with a cutoff only those no worse than it. The
    // objective of each is its value at the point: the epigraph column of
    // a quadratic or expression-tree objective may sit above it. A point
    // at the engine's infinity is no solution (see at_infinity); when the
    // engine calls one optimal, the model is unbounded: proven so when a
    // finite point was found, else infeasible or unbounded.
    struct Found {
        std::vector<double> x;
        double obj;
    };
    std::vector<Found> kept;
    bool best_at_inf = false, feasible_seen = false, nan_seen = false;
    double best_obj = 0.0;
    {
        const int nsol = A.nsols(s);
        SSol **sols = A.sols(s);
        for (int k = 0; k < nsol; k++) {
            Found f;
            f.x.resize(p.ncols);
            for (int j = 0; j < p.ncols; j++) f.x[j] = A.sol_val(s, sols[k], b.vars[j]);
            unfold(p, folded, lbx, ubx, f.x);
            f.obj = A.sol_obj(s, sols[k]);
            if (epi) f.obj += epigraph_objective(p, epi_cost, epi_offset, f.x) - A.sol_val(s, sols[k], epi);
            // The objective has no value at a point outside its functions'
            // domains: no solution, whatever the engine's value says.
            if (std::isnan(f.obj)) {
                nan_seen = true;
                continue;
            }
            bool huge = false;
            const bool inf_at = at_infinity(p, f.x, f.obj, b.inf, huge);
            if (!huge) feasible_seen = true;
            if (inf_at) {
                if (k == 0) {
                    best_at_inf = true;
                    best_obj = f.obj;
                }
                continue;
            }
            if ((!cutoff || beats_cutoff(f.obj, o.cutoff, p.sense)) &&
                (!plugins || nl_callbacks_meet_rows(*plugins, sols[k])))
                kept.push_back(std::move(f));
        }
        std::stable_sort(kept.begin(), kept.end(),
                         [&](const Found &a, const Found &c) { return p.sense < 0 ? a.obj > c.obj : a.obj < c.obj; });
    }
    // A finite solution as good as the one at infinity (a flat objective
    // along the direction the engine went) is an optimum all the same.
    if (best_at_inf && !kept.empty() && std::fabs(best_obj) < kHuge &&
        std::fabs(kept[0].obj - best_obj) <=
            std::max({o.mip_gap_abs, o.mip_gap * std::fabs(best_obj), 1e-9 * std::max(1.0, std::fabs(best_obj))}))
        best_at_inf = false;
    r.status = map_status(st, !kept.empty());
    if (nan_seen && kept.empty() && !best_at_inf && r.status == ZTR_STATUS_OPTIMAL) r.status = ZTR_STATUS_NUMERIC;
    if (best_at_inf && (r.status == ZTR_STATUS_OPTIMAL || r.status == ZTR_STATUS_SUBOPTIMAL)) {
        r.status = feasible_seen ? ZTR_STATUS_UNBOUNDED : ZTR_STATUS_INF_OR_UNBD;
        kept.clear();
    } else if (best_at_inf && (r.status == ZTR_STATUS_UNBOUNDED || r.status == ZTR_STATUS_INF_OR_UNBD)) {
        kept.clear();
    }
    if (plugins) r.rows_given = nl_callbacks_rows(*plugins);
    r.is_mip = true;
    r.has_solution = !kept.empty();
    r.level_stopped = events.level_stopped || (plugins && nl_callbacks_level_stopped(*plugins));
    double bnd = A.dual_bound(s);
    r.objbound = std::fabs(bnd) >= b.inf ? (bnd > 0 ? ZTR_INFINITY : -ZTR_INFINITY) : bnd;
    if (best_at_inf && !r.has_solution) r.objbound = p.sense < 0 ? ZTR_INFINITY : -ZTR_INFINITY;
    if (r.has_solution) {
        for (Found &f : kept) {
            r.pool_x.push_back(std::move(f.x));
            r.pool_obj.push_back(f.obj);
        }
        r.x = r.pool_x[0];
        r.objval = r.pool_obj[0];
        // The bound never passes the value of the solution.
        if (p.sense < 0 ? r.objbound < r.objval : r.objbound > r.objval) r.objbound = r.objval;
        r.mipgap = relative_gap(r.objval, r.objbound);
        // A search the engine ends for no reason it names, with its bound
        // at the incumbent within the gap tolerances, has proved it optimal.
        if (r.status == ZTR_STATUS_SUBOPTIMAL && std::fabs(r.objbound) < ZTR_INFINITY &&
            (std::fabs(r.objval - r.objbound) <= o.mip_gap_abs || r.mipgap <= o.mip_gap))
            r.status = ZTR_STATUS_OPTIMAL;
        r.rowact.assign(p.nrows, 0.0);
        for (int i = 0; i < p.nrows; i++)
            for (int k = p.rbeg[i]; k < p.rbeg[i + 1]; k++) r.rowact[i] += p.rval[k] * r.x[p.rind[k]];
    } else {
        r.mipgap = ZTR_INFINITY;
        r.objval = p.sense < 0 ? -ZTR_INFINITY : ZTR_INFINITY;
    }
    r.solcount = (int) kept.size();
    if (events.iter_stopped && r.status == ZTR_STATUS_INTERRUPTED) r.status = ZTR_STATUS_ITERATION_LIMIT;
    // Stopped here with the gap met: the search's end, as the engine's own
    // gap limit ends it.
    if (events.gap_stopped && r.status == ZTR_STATUS_INTERRUPTED && r.has_solution) r.status = ZTR_STATUS_OPTIMAL;
    // A small search may end before the engine tests its dual limit: an
    // integer model whose final bound meets BestBdStop ends at that limit
    // all the same, as on the linear engine.
    if (r.status == ZTR_STATUS_OPTIMAL && r.has_solution && finite(o.best_bd_stop) &&
        std::fabs(o.best_bd_stop) < 1e20 && std::fabs(r.objbound) < ZTR_INFINITY &&
        std::any_of(p.vtype.begin(), p.vtype.end(), [](char t) { return t != 'C'; }) &&
        (p.sense < 0 ? r.objbound <= o.best_bd_stop : r.objbound >= o.best_bd_stop))
        r.status = ZTR_STATUS_USER_OBJ_LIMIT;
    // The engine's own test of the cutoff may pass a solution a hair
    // worse than it, which is no solution here.
    if (cutoff && !r.has_solution && r.status == ZTR_STATUS_OPTIMAL) r.status = ZTR_STATUS_CUTOFF;
    // An optimum is a point: an end called optimal that left none (every
    // solution dropped above) proves nothing.
    if (!r.has_solution && r.status == ZTR_STATUS_OPTIMAL) r.status = ZTR_STATUS_NUMERIC;
    if (cutoff && st == kStInfeasible) {
        // Nothing beats the cutoff. Whether anything is feasible at all
        // decides between a cutoff and an infeasible model: the search
        // runs again without the cutoff until it finds one solution.
        r.status = ZTR_STATUS_CUTOFF;
        events.mute = true;
        if (plugins) nl_callbacks_mute(*plugins);
        const double left = o.time_limit - std::chrono::duration<double>(Clock::now() - t0).count();
        if (A.free_transform(s) != 1 || A.set_objlimit(s, p.sense < 0 ? -b.inf : b.inf) != 1 ||
            A.set_int(s, "limits/solutions", 1) != 1 ||
            A.set_real(s, "limits/time", std::min(std::max(left, 0.0), 1e20)) != 1)
            return fail("The nonlinear engine could not check the feasibility of a cut-off model");
        if ((rc = run()) != 1)
            return fail("The nonlinear engine failed while solving (code " + std::to_string(rc) + ")");
        st = A.status(s);
        r.nodecount += (double) A.nnodes(s);
        r.itercount += (double) A.nlpiters(s);
        if (st == kStInfeasible) r.status = ZTR_STATUS_INFEASIBLE;
        else if (A.nsols(s) == 0) r.status = map_status(st, false);
    }
    // Whether the best point sits at the margin a domain keeps from zero
    // (see solve_checked).
    if (at_edge && r.has_solution) {
        SSol *best = A.best_sol(s);
        for (auto [v, held] : b.edge)
            if (best && std::fabs(A.sol_val(s, best, v)) <= 10.0 * held) *at_edge = true;
    }
    // All is read: the instance is freed while the caller goes on.
    b.drop();
    keep->plugins = plugins;
    inst.release_later(keep);
    return 0;
}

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

// An optimum at the margin a domain keeps an argument from zero (a
// logarithm's or a negative power's): the engine's value may stand for
// the function's pole. Checked against runs with the margin ten and a
// hundred times wider: near a pole the optimum improves at least as much
// from each margin to the next narrower one (by the same amount for a
// logarithm, more for a negative power), where a function with a value
// at the edge improves ten times less. A pole makes the model unbounded
// (`r` then says so and true is returned); else the optimum stands.
bool pole_check(const Api &A, const EngineProblem &p, const std::vector<double> &cost, double offset, bool own_obj,
                bool levels, const std::vector<EngineRow> &extra, const std::vector<double> &start,
                const EngineOptions &o, const EngineHooks &h, Clock::time_point t0, EngineResult &r) {
    if (!r.has_solution) return false;
    double value[3] = {r.objval, 0.0, 0.0};
    for (int k = 1; k < 3; k++) {
        EngineResult wide;
        const int rc = solve_once(A, p, cost, offset, own_obj, levels, extra, start, o, h, t0, wide, 0.0, false,
                                  (k == 1 ? 10.0 : 100.0) * kDomainMargin);
        r.nodecount += wide.nodecount;
        r.itercount += wide.itercount;
        if (rc != 0 || wide.status != ZTR_STATUS_OPTIMAL || !wide.has_solution) return false;
        value[k] = wide.objval;
    }
    // Improvements from each margin to the next narrower one.
    const double near = p.sense < 0 ? value[0] - value[1] : value[1] - value[0];
    const double far = p.sense < 0 ? value[1] - value[2] : value[2] - value[1];
    const double tol =
        std::max({o.mip_gap_abs, o.mip_gap * std::fabs(value[1]), 1e-6 * std::max(1.0, std::fabs(value[1]))});
    if (!(near > tol && near >= 0.5 * far)) return false;
    r = unbounded_result(p.sense, r.nodecount, r.itercount, std::move(r));
    return true;
}

constexpr double kMaxBox = 1e9;  // the largest box that tells anything at the engine's tolerances

// Whether a column other than a binary lacks a bound on a side.
bool has_free_column(const EngineProblem &p) {
    for (int j = 0; j < p.ncols; j++)
        if (p.vtype[j] != 'B' && (p.lb[j] <= -kInf || p.ub[j] >= kInf)) return true;
    return false;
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

int solve_checked(const Api &A, const EngineProblem &p, const std::vector<double> &cost, double offset, bool own_obj,
                  bool levels, const std::vector<EngineRow> &extra, const std::vector<double> &start,
                  const EngineOptions &o, const EngineHooks &h, Clock::time_point t0, EngineResult &r) {
    bool at_edge = false;
    int rc =
        solve_once(A, p, cost, offset, own_obj, levels, extra, start, o, h, t0, r, 0.0, false, kDomainMargin, &at_edge);
    if (rc == 0 && at_edge && r.status == ZTR_STATUS_OPTIMAL &&
        pole_check(A, p, cost, offset, own_obj, levels, extra, start, o, h, t0, r))
        return 0;
    auto failed = [&]() {
        return rc == ZTR_ERROR_INTERNAL && r.error.rfind("The nonlinear engine failed while solving", 0) == 0;
    };
    // The engine's primal heuristics have been seen to fail over such
    // columns (invalid data), and its SOS2 presolve over aggregated ones:
    // once more without either.
    if (failed()) {
        if (o.output && h.log)
            h.log("The nonlinear engine failed: solving again without its primal heuristics and aggregations");
        EngineResult again;
        const int rc_again = solve_once(A, p, cost, offset, own_obj, levels, extra, start, o, h, t0, again, 0.0, true);
        if (rc_again == 0) {
            rc = 0;
            r = std::move(again);
        }
    }
    const bool claim = rc == 0 && (r.status == ZTR_STATUS_OPTIMAL || r.status == ZTR_STATUS_INFEASIBLE);
    // An optimum of a quadratic objective over free columns far beyond
    // the data (see below) is checked the same way: the engine has been
    // seen to call a point on the way along an improving direction optimal.
    const bool combinatorial = needs_boxed_check(p, own_obj);
    const bool far = !combinatorial && own_obj && !p.qval.empty() && rc == 0 && r.status == ZTR_STATUS_OPTIMAL &&
                     r.has_solution && has_free_column(p);
    if (!(claim || failed()) || !(combinatorial || far)) return rc;
    // The box lies beyond every finite bound, right-hand side and point of
    // a general constraint, and beyond the engine's point where that is
    // not huge itself.
    double m = 5000.0, xmax = 0.0;
    auto beyond = [&m](double v) {
        if (std::fabs(v) < kInf) m = std::max(m, 4.0 * std::fabs(v));
    };
    for (int j = 0; j < p.ncols; j++) {
        beyond(p.lb[j]);
        beyond(p.ub[j]);
        if (rc == 0 && r.has_solution) xmax = std::max(xmax, std::fabs(r.x[j]));
    }
    for (int i = 0; i < p.nrows; i++) {
        beyond(p.rlo[i]);
        beyond(p.rhi[i]);
    }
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
    if (!(m < kMaxBox)) return rc;  // beyond what a box can tell at the engine's tolerances
    if (far && xmax <= m) return rc;  // within the data's box: the optimum stands
    if (4.0 * xmax < kMaxBox) m = std::max(m, 4.0 * xmax);
    if (o.output && h.log) h.log("Checking the nonlinear engine's answer on the model with its free columns boxed");
    auto better = [&](double a, double b) {  // a better than b by more than the tolerances
        const double tol = std::max({o.mip_gap_abs, o.mip_gap * std::fabs(b), 1e-6 * std::max(1.0, std::fabs(b))});
        return p.sense < 0 ? a > b + tol : a < b - tol;
    };
    EngineResult b1, b2;
    const int rc1 = solve_once(A, p, cost, offset, own_obj, levels, extra, start, o, h, t0, b1, m);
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
        count(r, b1);
        if (rc == 0 && rc1 == 0 && ends_at_limit(b1.status)) unconfirmed(r, b1.status, p.sense);
        return rc;  // no point in the box: the claim stands as it was
    }
    if (rc == 0 && r.status == ZTR_STATUS_OPTIMAL && r.has_solution && !better(b1.objval, r.objval)) {
        count(r, b1);
        if (ends_at_limit(b1.status)) {
            unconfirmed(r, b1.status, p.sense);
            return rc;
        }
        if (xmax <= m || b1.status != ZTR_STATUS_OPTIMAL) return rc;  // confirmed
        // The engine's point lies beyond the box: unbounded if the optimum
        // moves with the box, else the point stands.
        const int rc2 = solve_once(A, p, cost, offset, own_obj, levels, extra, start, o, h, t0, b2, 2.0 * m);
        if (rc2 == 0 && b2.has_solution && better(b2.objval, b1.objval)) return unbounded();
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
    const int rc2 = solve_once(A, p, cost, offset, own_obj, levels, extra, start, o, h, t0, b2, 2.0 * m);
    if (rc2 == 0 && b2.status == ZTR_STATUS_OPTIMAL && b2.has_solution && !better(b2.objval, b1.objval)) {
        count(b1, b2);
        r = std::move(b1);
    } else if (rc2 == 0 && b2.has_solution && better(b2.objval, b1.objval)) {
        // A point in the larger box beats the optimum of the smaller one.
        return unbounded();
    } else {
        // The larger box ended at a limit or failed: the smaller box's
        // point stands, unproven.
        count(b1, b2);
        r = std::move(b1);
        r.status = rc2 == 0 && b2.status != ZTR_STATUS_OPTIMAL ? b2.status : ZTR_STATUS_SUBOPTIMAL;
    }
    r.nodecount += nodes;
    r.itercount += iters;
    return 0;
}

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

// Whether ray_problem of the given kind has an improving direction: 1 it
// has, 0 it has none (or the engine could not tell), -1 the run stopped at
// a limit (its status in `limit`).
int improving_direction(const Api &A, const EngineProblem &p, const std::vector<double> &cost, RayKind kind,
                        const EngineOptions &o, const EngineHooks &quiet, Clock::time_point t0, EngineResult &run) {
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
    if (run.has_solution && d.sense * run.objval < -1e-5 * scale) return 1;
    if (run.status == ZTR_STATUS_NODE_LIMIT && o.node_limit > kDirectionNodes) return 0;
    return ends_at_limit(run.status) ? -1 : 0;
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

// A model with a quadratic objective whose search may never end: along a
// direction that keeps every row and bound (see ray_problem) the
// objective improves without end from any feasible point. Looked for
// before the search; when there is one, the model is unbounded if a
// feasible point exists, which a run without objective decides. Returns
// true when `r` holds the answer (unbounded, infeasible, or the limit
// a check stopped at).
bool answered_by_direction(const Api &A, const EngineProblem &p, const std::vector<double> &cost,
                           const EngineOptions &o, const EngineHooks &h, Clock::time_point t0, EngineResult &r) {
    if (p.qval.empty() || nl_callbacks_wanted(h) || !may_have_ray(p)) return false;
    EngineHooks quiet;
    quiet.interrupt = h.interrupt;
    EngineResult run;
    double nodes = 0.0, iters = 0.0;
    auto counted = [&](const EngineResult &e) {
        nodes += e.nodecount;
        iters += e.itercount;
    };
    int found = improving_direction(A, p, cost, RayKind::Linear, o, quiet, t0, run);
    counted(run);
    if (found == 0) {
        found = improving_direction(A, p, cost, RayKind::Curved, o, quiet, t0, run);
        counted(run);
    }
    bool certified = false;  // a point found that improves along its direction
    if (found == 0) {
        found = improving_flat_direction(p, cost, [&](const EngineRow &row, std::vector<double> &x) {
            return feasible_point(A, p, {row}, o, quiet, t0, run, x);
        });
        counted(run);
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

// A convex quadratic problem over free columns, which the engine may
// never bound: solved over boxes first (see engine_boxes.hpp).
bool answered_in_boxes(const Api &A, const EngineProblem &p, const std::vector<double> &cost, double offset,
                       const EngineOptions &o, const EngineHooks &h, Clock::time_point t0, EngineResult &r) {
    if (nl_callbacks_wanted(h) || !convex_over_free_columns(p)) return false;
    double nodes = 0.0, iters = 0.0;
    auto run = [&](double box, EngineResult &b) {
        const int rc = solve_once(A, p, cost, offset, true, false, {}, p.start, o, h, t0, b, box);
        nodes += b.nodecount;
        iters += b.itercount;
        return rc;
    };
    if (!optimum_inside_a_box(p, kMaxBox, run, r)) return false;
    r.nodecount = nodes;
    r.itercount = iters;
    return true;
}

}  // namespace

int nl_engine_solve(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, EngineResult &r) {
    r = EngineResult();
    const auto t0 = Clock::now();
    const Api *A = load_api(r.error);
    if (!A) return ZTR_ERROR_NOT_SUPPORTED;
    if (p.multi.size() > 1 && (!p.qval.empty() || p.nl->obj.size() > 0 || !p.nl->pwl.empty())) {
        r.error = "Quadratic, nonlinear and piecewise-linear objectives in multi-objective models are not supported";
        return ZTR_ERROR_NOT_SUPPORTED;
    }
    // The engine searches on one thread only.
    int threads = o.threads;
    for (const EngineOptions &lo : o.levels) threads = std::max(threads, lo.threads);
    if (threads > 1 && o.output && h.log)
        h.log("Threads " + std::to_string(threads) +
              " asks for more threads than the nonlinear engine uses: it "
              "searches on one thread");
    int rc;
    if (p.multi.size() <= 1) {
        std::vector<double> cost;
        double offset;
        single_objective(p, cost, offset);
        if (o.output && h.log) h.log("Solving with the nonlinear engine (SCIP 10)");
        rc = answered_by_direction(*A, p, cost, o, h, t0, r) || answered_in_boxes(*A, p, cost, offset, o, h, t0, r)
                 ? 0
                 : solve_checked(*A, p, cost, offset, true, false, {}, p.start, o, h, t0, r);
        if (rc == 0 && p.multi.size() == 1 && r.has_solution) {
            double v = p.multi[0].constant;
            for (int j = 0; j < p.ncols; j++) v += p.multi[0].coef[j] * r.x[j];
            r.objn_val = {v};
        }
    } else {
        // Each level starts from the solution of the level before, which
        // its row keeps feasible.
        int level = 0;
        std::vector<double> start = p.start;
        rc = solve_levels(
            p, o, h, true,
            [&](const std::vector<double> &cost, double offset, std::vector<EngineRow> &extra, const EngineOptions &lo,
                EngineResult &stage) {
                if (lo.output && h.log)
                    h.log("Solving objective level " + std::to_string(level + 1) +
                          " with the nonlinear engine (SCIP 10)");
                level++;
                int lrc = solve_checked(*A, p, cost, offset, false, true, extra, start, lo, h, t0, stage);
                extra.insert(extra.end(), stage.rows_given.begin(), stage.rows_given.end());
                if (lrc == 0 && stage.has_solution) start = stage.x;
                return lrc;
            },
            r);
    }
    if (rc) return rc;
    r.runtime = std::chrono::duration<double>(Clock::now() - t0).count();
    r.by_nl_engine = true;
    return 0;
}

}  // namespace ztr
