// The nonlinear engine's C interface: the one list of the SCIP functions
// this library calls, from which the table of function pointers and its
// loader are both made, and the handle types those functions take. The
// engine (engine_scip.cpp and the files beside it) and the callback plugins
// (engine_scip_callbacks.cpp) call SCIP through this one table, loaded once
// per process from the library of the `pyscipopt` distribution.
#pragma once

#include <cstdio>
#include <string>

namespace ztr::scip {

// Handles of the engine, opaque here.
struct Scip;
// Declared and never defined here, so code can hold and pass pointers but cannot read fields or
// take a size. Having a separate struct for each handle lets the compiler reject a row passed
// where a column is due, which void pointers would let through. A column from `create_var` carries
// a reference that the caller gives back with `release_var`, which takes the pointer's address and
// sets it to null; the problem keeps its own reference after `add_var`.
struct SVar;
// One handle serves every kind of constraint: linear, quadratic, nonlinear, indicator, SOS, and,
// or. The `cons_*` calls only build it; it has no effect on the problem until `add_cons`. The
// usual order is create, add, release: the release drops the caller's reference while the problem
// holds its own, and skipping it leaves memory behind when the instance is freed.
struct SCons;
// A node of an expression tree, built from the leaves up, because a sum, product or power takes
// children that already exist. For x^2 + 3, make x with `expr_var`, pass it to `expr_pow` with
// exponent 2, then call `expr_sum` with that one child, coefficient 1 and constant 3. A parent
// takes its own reference to each child, so the caller still releases every node it created,
// including the root once `cons_nonlinear` has used it.
struct SExpr;
// Ownership depends on where the pointer came from. One made by `create_sol`, `create_orig_sol` or
// `create_partial_sol` is the caller's until `add_sol_free` or `try_sol_free` takes it; both free
// it whether or not the engine stores it, so it must not be read afterwards. Those from `best_sol`
// and `sols` stay the engine's and are not freed by the caller. `best_sol` gives null while no
// solution exists, and a null solution passed to `sol_val` means the current LP or pseudo
// solution.
struct SSol;
// Message handler of the log. It is created without an instance, since `msg_create` takes no `Scip
// *`, and is then attached with `set_msg`, which takes a reference of its own; the creator still
// calls `msg_release` for the first one. The last argument of `msg_create` is what `msg_data`
// hands back inside the three output functions, which is how they reach their state without
// globals.
struct SMsg;
// Names a primal heuristic in two roles: `heur_data` returns the pointer given to `include_heur`,
// and the solution constructors take the handle to record which heuristic found the point. Null
// there means that the solution comes from no heuristic.
struct SHeur;
// The engine calls an event handler only for event types it has subscribed to with `catch_event`,
// so including it is not enough. The init and exit functions share the type `EvInit` and are set
// by separate calls; subscriptions made in one are dropped in the other, with the same type mask
// and data pointer.
struct SEvHdlr;
// Belongs to the engine and is valid only during the `EvExec` call that receives it, so a handler
// reads what it needs there and keeps no pointer. `event_type` tells which of the subscribed
// events occurred.
struct SEvent;
// A row of the LP relaxation, built in steps: `row_sepa` makes it empty with its two sides,
// `row_add_vars` fills in the terms, `add_row` or `add_pool_cut` hands it over, and `release_row`
// drops the caller's reference. Unlike a constraint, a row only tightens the relaxation and is not
// tested against candidate solutions, so a condition that solutions must meet has to be stated as
// an `SCons` as well.
struct SRow;
// A constraint handler takes part in deciding whether a point is feasible. The `Bool` in
// `include_conshdlr` says whether the handler needs constraints of its own: it must be 0 for a
// handler that owns none, or the engine skips its callbacks. Enforcement for relaxation solutions
// is not among the arguments there and is attached afterwards with `set_enforelax`.
struct SConshdlr;
// A separator has two entry points: `SepaLp` for the current LP solution and `SepaSol` for a point
// passed in explicitly. The second `int` of `include_sepa` is the frequency by tree depth: 1 runs
// it at every depth, 0 only at the root and -1 not at all.
struct SSepa;

using Rc = int;  // SCIP_RETCODE
using Bool = unsigned int;
using Result = int;  // SCIP_RESULT
using EvType = unsigned long;  // SCIP_EVENTTYPE
using OwnerFn = void *;  // expression owner callbacks: always NULL here

// Success is 1 and the general error is 0, with the engine's more specific errors negative. The
// habit of treating nonzero as failure therefore gives the wrong answer, and a plain truth test
// takes -1 for success; compare with `kOkay`. Callbacks return the same codes: anything but
// `kOkay` makes the engine abandon the solve with an error.
constexpr Rc kOkay = 1, kError = 0;

// Infinity of the problem's data; a bound at or beyond it goes to the
// engine as the engine's own infinity.
constexpr double kInf = 1e100;

// Values of the engine's enumerations that the calls take and give.
// Column types (SCIP_VARTYPE) and objective senses (SCIP_OBJSENSE).
constexpr int kBinary = 0, kInteger = 1, kContinuous = 3;
// The values double as signs: multiplying an objective by its sense turns either direction into
// minimisation. When maximising, 7 beats 5 because -7 < -5; when minimising, 5 beats 7 because 5 <
// 7.
constexpr int kMaximize = -1, kMinimize = 1;
// Events (SCIP_EVENTTYPE): a node solved, an LP solved, a new best solution;
// a node's first LP solved, a node focused, the dual bound improved, rows
// added to or deleted from the separation store or the LP.
constexpr EvType kEvNodeSolved = 0x700000, kEvLpSolved = 0x4000000, kEvBestSol = 0x10000000;
// Each value here is a single bit, so types can be joined with | into one subscription and an
// event is tested with &. The four row events together give 0x1E0000000. `kEvNodeSolved` above is
// itself a union of three bits (0x100000, 0x200000, 0x400000), so an equality test against it
// would match no single event. The last value is bit 32: it needs the 64 bits that `unsigned long`
// has on 64-bit Linux and macOS, and storing it in a 32-bit integer would leave 0.
constexpr EvType kEvFirstLpSolved = 0x2000000, kEvNodeFocused = 0x80000, kEvDualBoundImproved = 0x1000000,
                 kEvRowAddedSepa = 0x20000000, kEvRowDeletedSepa = 0x40000000, kEvRowAddedLp = 0x80000000,
                 kEvRowDeletedLp = 0x100000000;
// Solve states (SCIP_STATUS).
constexpr int kStOptimal = 1, kStInfeasible = 2, kStUnbounded = 3, kStInfOrUnbd = 4, kStUserInterrupt = 10,
              kStNodeLimit = 20, kStTotalNodeLimit = 21, kStStallNodeLimit = 22, kStTimeLimit = 23, kStMemLimit = 24,
              kStGapLimit = 25, kStPrimalLimit = 26, kStDualLimit = 27, kStSolLimit = 28, kStBestSolLimit = 29;
// Stages (SCIP_STAGE): candidate solutions belong to the search from the
// problem's transformation to the end of the search; bounds are known once
// it is transformed, node and LP counts once the search starts.
constexpr int kStageProblem = 1, kStageTransforming = 2, kStageTransformed = 3, kStagePresolving = 5,
              kStagePresolved = 7, kStageSolving = 9, kStageSolved = 10;
// Plugin results (SCIP_RESULT).
constexpr Result kDidNotRun = 1, kDidNotFind = 3, kFeasible = 4, kInfeasible = 5, kCutoff = 7, kSeparated = 8,
                 kConsAdded = 11, kFoundSol = 15;
// Compared with `lp_solstat`, not with `status`: this describes the LP of the current node,
// `kStOptimal` the whole solve. Both are plain ints equal to 1, so the compiler does not notice a
// mix-up. Only at this status are the LP's values an optimal point of the relaxation; after an
// infeasible LP or one stopped by a limit they are not.
constexpr int kLpOptimal = 1;  // SCIP_LPSOLSTAT_OPTIMAL
// Heuristic timing (SCIP_HEURTIMING): before a node, in its LP rounds,
// after its LP or its pseudo solution.
constexpr unsigned int kHeurTiming = 1u | 2u | 8u | 16u;
// Parameter settings (SCIP_PARAMSETTING) and emphases (SCIP_PARAMEMPHASIS).
constexpr int kSettingAggressive = 1, kSettingFast = 2, kSettingOff = 3;
// These go to `set_emphasis`, whereas the `kSetting` values go to `set_heuristics`,
// `set_separating` and `set_presolving`. All are ints, so a swap compiles: `kSettingOff` and
// `kEmphasisFeasibility` are both 3. An emphasis changes many parameters at once, so individual
// `set_int`, `set_real` or `set_bool` choices belong after it, or it may overwrite them.
constexpr int kEmphasisFeasibility = 3, kEmphasisOptimality = 5, kEmphasisNumerics = 10;

// Callbacks the engine calls.
using MsgFn = void (*)(SMsg *, FILE *, const char *);
using MsgFree = Rc (*)(SMsg *);
using ErrPrintFn = void (*)(void *, FILE *, const char *);
using EvExec = Rc (*)(Scip *, SEvHdlr *, SEvent *, void *);
using EvInit = Rc (*)(Scip *, SEvHdlr *);
using EnfoLp = Rc (*)(Scip *, SConshdlr *, SCons **, int, int, Bool, Result *);
using EnfoPs = Rc (*)(Scip *, SConshdlr *, SCons **, int, int, Bool, Bool, Result *);
using EnfoRelax = Rc (*)(Scip *, SSol *, SConshdlr *, SCons **, int, int, Bool, Result *);
using Check = Rc (*)(Scip *, SConshdlr *, SCons **, int, SSol *, Bool, Bool, Bool, Bool, Result *);
using Lock = Rc (*)(Scip *, SConshdlr *, SCons *, int, int, int);
using SepaLp = Rc (*)(Scip *, SSepa *, Result *, Bool, int);
using SepaSol = Rc (*)(Scip *, SSepa *, SSol *, Result *, Bool, int);
using HeurExec = Rc (*)(Scip *, SHeur *, unsigned int, Bool, Result *);

// X(member, return type, parameters, C name), one line per function.
// clang-format off
#define ZTR_SCIP_FUNCTIONS(X)                                                                                          \
    /* the instance and its problem */                                                                                 \
    X(version, double, (), SCIPversion)                                                                                \
    X(create, Rc, (Scip **), SCIPcreate)                                                                               \
    X(free_, Rc, (Scip **), SCIPfree)                                                                                  \
    X(include_default, Rc, (Scip *), SCIPincludeDefaultPlugins)                                                        \
    X(create_prob, Rc, (Scip *, const char *), SCIPcreateProbBasic)                                                    \
    X(set_objsense, Rc, (Scip *, int), SCIPsetObjsense)                                                                \
    X(add_obj_offset, Rc, (Scip *, double), SCIPaddOrigObjoffset)                                                      \
    X(infinity, double, (Scip *), SCIPinfinity)                                                                        \
    X(stage, int, (Scip *), SCIPgetStage)                                                                              \
    /* columns */                                                                                                      \
    X(create_var, Rc, (Scip *, SVar **, const char *, double, double, double, int), SCIPcreateVarBasic)                \
    X(add_var, Rc, (Scip *, SVar *), SCIPaddVar)                                                                       \
    X(release_var, Rc, (Scip *, SVar **), SCIPreleaseVar)                                                              \
    X(negated_var, Rc, (Scip *, SVar *, SVar **), SCIPgetNegatedVar)                                                   \
    X(transformed_var, Rc, (Scip *, SVar *, SVar **), SCIPgetTransformedVar)                                           \
    X(branch_priority, Rc, (Scip *, SVar *, int), SCIPchgVarBranchPriority)                                            \
    X(var_lb, double, (SVar *), SCIPvarGetLbOriginal)                                                                  \
    X(var_ub, double, (SVar *), SCIPvarGetUbOriginal)                                                                  \
    X(keep_unaggregated, Rc, (Scip *, SVar *), SCIPmarkDoNotMultaggrVar)                                               \
    /* constraints */                                                                                                  \
    X(cons_linear, Rc, (Scip *, SCons **, const char *, int, SVar **, double *, double, double),                       \
      SCIPcreateConsBasicLinear)                                                                                       \
    X(cons_quadratic, Rc,                                                                                              \
      (Scip *, SCons **, const char *, int, SVar **, double *, int, SVar **, SVar **, double *, double, double),       \
      SCIPcreateConsBasicQuadraticNonlinear)                                                                           \
    X(cons_nonlinear, Rc, (Scip *, SCons **, const char *, SExpr *, double, double), SCIPcreateConsBasicNonlinear)     \
    X(cons_indicator, Rc, (Scip *, SCons **, const char *, SVar *, int, SVar **, double *, double),                    \
      SCIPcreateConsBasicIndicator)                                                                                    \
    X(cons_sos1, Rc, (Scip *, SCons **, const char *, int, SVar **, double *), SCIPcreateConsBasicSOS1)                \
    X(cons_sos2, Rc, (Scip *, SCons **, const char *, int, SVar **, double *), SCIPcreateConsBasicSOS2)                \
    X(cons_and, Rc, (Scip *, SCons **, const char *, SVar *, int, SVar **), SCIPcreateConsBasicAnd)                    \
    X(cons_or, Rc, (Scip *, SCons **, const char *, SVar *, int, SVar **), SCIPcreateConsBasicOr)                      \
    X(add_cons, Rc, (Scip *, SCons *), SCIPaddCons)                                                                    \
    X(release_cons, Rc, (Scip *, SCons **), SCIPreleaseCons)                                                           \
    X(conss, SCons **, (Scip *), SCIPgetConss)                                                                         \
    X(nconss, int, (Scip *), SCIPgetNConss)                                                                            \
    X(del_cons, Rc, (Scip *, SCons *), SCIPdelCons)                                                                    \
    /* expressions */                                                                                                  \
    X(expr_var, Rc, (Scip *, SExpr **, SVar *, OwnerFn, void *), SCIPcreateExprVar)                                    \
    X(expr_value, Rc, (Scip *, SExpr **, double, OwnerFn, void *), SCIPcreateExprValue)                                \
    X(expr_sum, Rc, (Scip *, SExpr **, int, SExpr **, double *, double, OwnerFn, void *), SCIPcreateExprSum)           \
    X(expr_product, Rc, (Scip *, SExpr **, int, SExpr **, double, OwnerFn, void *), SCIPcreateExprProduct)             \
    X(expr_pow, Rc, (Scip *, SExpr **, SExpr *, double, OwnerFn, void *), SCIPcreateExprPow)                           \
    X(expr_exp, Rc, (Scip *, SExpr **, SExpr *, OwnerFn, void *), SCIPcreateExprExp)                                   \
    X(expr_log, Rc, (Scip *, SExpr **, SExpr *, OwnerFn, void *), SCIPcreateExprLog)                                   \
    X(expr_sin, Rc, (Scip *, SExpr **, SExpr *, OwnerFn, void *), SCIPcreateExprSin)                                   \
    X(expr_cos, Rc, (Scip *, SExpr **, SExpr *, OwnerFn, void *), SCIPcreateExprCos)                                   \
    X(expr_abs, Rc, (Scip *, SExpr **, SExpr *, OwnerFn, void *), SCIPcreateExprAbs)                                   \
    X(release_expr, Rc, (Scip *, SExpr **), SCIPreleaseExpr)                                                           \
    /* parameters */                                                                                                   \
    X(set_real, Rc, (Scip *, const char *, double), SCIPsetRealParam)                                                  \
    X(set_int, Rc, (Scip *, const char *, int), SCIPsetIntParam)                                                       \
    X(set_longint, Rc, (Scip *, const char *, long long), SCIPsetLongintParam)                                         \
    X(set_bool, Rc, (Scip *, const char *, Bool), SCIPsetBoolParam)                                                    \
    X(set_char, Rc, (Scip *, const char *, char), SCIPsetCharParam)                                                    \
    X(set_heuristics, Rc, (Scip *, int, Bool), SCIPsetHeuristics)                                                      \
    X(set_separating, Rc, (Scip *, int, Bool), SCIPsetSeparating)                                                      \
    X(set_presolving, Rc, (Scip *, int, Bool), SCIPsetPresolving)                                                      \
    X(set_emphasis, Rc, (Scip *, int, Bool), SCIPsetEmphasis)                                                          \
    X(set_objlimit, Rc, (Scip *, double), SCIPsetObjlimit)                                                             \
    /* the log */                                                                                                      \
    X(msg_create, Rc, (SMsg **, Bool, const char *, Bool, MsgFn, MsgFn, MsgFn, MsgFree, void *),                       \
      SCIPmessagehdlrCreate)                                                                                           \
    X(msg_release, Rc, (SMsg **), SCIPmessagehdlrRelease)                                                              \
    X(set_msg, Rc, (Scip *, SMsg *), SCIPsetMessagehdlr)                                                               \
    X(msg_data, void *, (SMsg *), SCIPmessagehdlrGetData)                                                              \
    X(set_error_printing, void, (ErrPrintFn, void *), SCIPmessageSetErrorPrinting)                                     \
    /* the search and its results */                                                                                   \
    X(free_transform, Rc, (Scip *), SCIPfreeTransform)                                                                 \
    X(solve, Rc, (Scip *), SCIPsolve)                                                                                  \
    X(interrupt, Rc, (Scip *), SCIPinterruptSolve)                                                                     \
    X(status, int, (Scip *), SCIPgetStatus)                                                                            \
    X(best_sol, SSol *, (Scip *), SCIPgetBestSol)                                                                      \
    X(nsols, int, (Scip *), SCIPgetNSols)                                                                              \
    X(sols, SSol **, (Scip *), SCIPgetSols)                                                                            \
    X(sol_val, double, (Scip *, SSol *, SVar *), SCIPgetSolVal)                                                        \
    X(sol_obj, double, (Scip *, SSol *), SCIPgetSolOrigObj)                                                            \
    X(dual_bound, double, (Scip *), SCIPgetDualbound)                                                                  \
    X(primal_bound, double, (Scip *), SCIPgetPrimalbound)                                                              \
    X(gap, double, (Scip *), SCIPgetGap)                                                                               \
    X(nnodes, long long, (Scip *), SCIPgetNTotalNodes)                                                                 \
    X(nlpiters, long long, (Scip *), SCIPgetNLPIterations)                                                             \
    X(solving_time, double, (Scip *), SCIPgetSolvingTime)                                                              \
    X(lp_solstat, int, (Scip *), SCIPgetLPSolstat)                                                                     \
    /* solutions handed to the engine */                                                                               \
    X(create_sol, Rc, (Scip *, SSol **, SHeur *), SCIPcreateSol)                                                       \
    X(create_orig_sol, Rc, (Scip *, SSol **, SHeur *), SCIPcreateOrigSol)                                              \
    X(create_partial_sol, Rc, (Scip *, SSol **, SHeur *), SCIPcreatePartialSol)                                        \
    X(set_sol_val, Rc, (Scip *, SSol *, SVar *, double), SCIPsetSolVal)                                                \
    X(add_sol_free, Rc, (Scip *, SSol **, Bool *), SCIPaddSolFree)                                                     \
    X(try_sol_free, Rc, (Scip *, SSol **, Bool, Bool, Bool, Bool, Bool, Bool *), SCIPtrySolFree)                       \
    /* event handlers */                                                                                               \
    X(include_evhdlr, Rc, (Scip *, SEvHdlr **, const char *, const char *, EvExec, void *), SCIPincludeEventhdlrBasic) \
    X(set_ev_init, Rc, (Scip *, SEvHdlr *, EvInit), SCIPsetEventhdlrInit)                                              \
    X(set_ev_exit, Rc, (Scip *, SEvHdlr *, EvInit), SCIPsetEventhdlrExit)                                              \
    X(catch_event, Rc, (Scip *, EvType, SEvHdlr *, void *, int *), SCIPcatchEvent)                                     \
    X(drop_event, Rc, (Scip *, EvType, SEvHdlr *, void *, int), SCIPdropEvent)                                         \
    X(evhdlr_data, void *, (SEvHdlr *), SCIPeventhdlrGetData)                                                          \
    X(event_type, EvType, (SEvent *), SCIPeventGetType)                                                                \
    /* the callback plugins: a constraint handler, a separator, a heuristic */                                         \
    X(include_conshdlr, Rc,                                                                                            \
      (Scip *, SConshdlr **, const char *, const char *, int, int, int, Bool, EnfoLp, EnfoPs, Check, Lock, void *),    \
      SCIPincludeConshdlrBasic)                                                                                        \
    X(set_enforelax, Rc, (Scip *, SConshdlr *, EnfoRelax), SCIPsetConshdlrEnforelax)                                   \
    X(conshdlr_data, void *, (SConshdlr *), SCIPconshdlrGetData)                                                       \
    X(include_sepa, Rc,                                                                                                \
      (Scip *, SSepa **, const char *, const char *, int, int, double, Bool, Bool, SepaLp, SepaSol, void *),           \
      SCIPincludeSepaBasic)                                                                                            \
    X(sepa_data, void *, (SSepa *), SCIPsepaGetData)                                                                   \
    X(include_heur, Rc,                                                                                                \
      (Scip *, SHeur **, const char *, const char *, char, int, int, int, int, unsigned int, Bool, HeurExec, void *),  \
      SCIPincludeHeurBasic)                                                                                            \
    X(heur_data, void *, (SHeur *), SCIPheurGetData)                                                                   \
    X(row_sepa, Rc, (Scip *, SRow **, SSepa *, const char *, double, double, Bool, Bool, Bool),                        \
      SCIPcreateEmptyRowSepa)                                                                                          \
    X(row_add_vars, Rc, (Scip *, SRow *, int, SVar **, double *), SCIPaddVarsToRow)                                    \
    X(add_row, Rc, (Scip *, SRow *, Bool, Bool *), SCIPaddRow)                                                         \
    X(add_pool_cut, Rc, (Scip *, SRow *), SCIPaddPoolCut)                                                              \
    X(release_row, Rc, (Scip *, SRow **), SCIPreleaseRow)                                                              \
    X(cut_efficacious, Bool, (Scip *, SSol *, SRow *), SCIPisCutEfficacious)
// clang-format on

// The functions of the list, as pointers into the loaded library.
struct Api {
// Turns each line of the list into one function pointer: `X(version, double, (), SCIPversion)`
// becomes `double(*version)();`. The C name is unused here; `resolve_all` expands the same list to
// look it up, so a function added to the list gets its member and its lookup together. The lookup
// casts the symbol to the member's type, so neither compiler nor loader compares the parameters
// with the library's: a line must match the engine's own declaration exactly. Every entry is
// mandatory, as one name not found makes `load_api` refuse the library.
#define ZTR_SCIP_MEMBER(member, ret, params, name) ret(*member) params;
    ZTR_SCIP_FUNCTIONS(ZTR_SCIP_MEMBER)
#undef ZTR_SCIP_MEMBER
};

// Opens the engine's library (named by the `RUZADEZE_SCIP_LIBRARY`
// environment variable) once per process and resolves every function of
// the list; the library stays loaded until exit. Null with `err` when it
// is missing, lacks a function or has another major version.
const Api *load_api(std::string &err);

namespace detail {
// One object for the whole program, declared `extern` because the inline `api()` below is compiled
// into many source files. Having static storage, it starts with all pointers null. `load_api`
// fills a local copy and assigns it here only after the name and version checks pass, so a failed
// load leaves the nulls in place and a call through them is undefined. The assignment happens
// once, under the loader's mutex, but `api()` takes no lock: a thread must have called `load_api`
// itself or been started or signalled after it succeeded.
extern Api g_api;  // filled by load_api
}  // namespace detail

// The table once load_api has succeeded; for the engine's callbacks,
// which run only inside a solve.
inline const Api &api() { return detail::g_api; }

}  // namespace ztr::scip
