// The library's parameters, one line each: the one list that the parameter
// identifiers (ParamId, env/env.hpp), the parameter table (env/params.cpp)
// and the options the engines take (EngineOptions, engines/engine.hpp,
// filled from an environment's values by solve's options_of) are made from,
// so that none of them can fall out of step with another.
//
// ZTR_PARAM_LIST(X) calls X(Name, type, default, min, max, string default,
// secret, option) for each parameter, in table order:
// - type: I (integer), D (double) or S (string);
// - secret: never shown in logs, change lists or error texts;
// - option: ENGINE(member) when the engines take the value, as the
//   EngineOptions member of that name (an int for an integer parameter, a
//   double for a double one, with the parameter's default), else LOCAL.
//   A site that expands the list defines ENGINE and LOCAL for itself (as
//   ZTR_PARAM_OPTION_MEMBERS below does).
// It holds data only: the engines include it without the rest of env/.
#pragma once

#include "ztr_constants.h"

// clang-format off
#define ZTR_PARAM_LIST(X) \
    X(OutputFlag,      I, 1,            0,             1,            nullptr, false, ENGINE(output)) \
    X(LogToConsole,    I, 1,            0,             1,            nullptr, false, LOCAL) \
    X(LogFile,         S, 0,            0,             0,            "",      false, LOCAL) \
    X(TimeLimit,       D, ZTR_INFINITY, 0,             ZTR_INFINITY, nullptr, false, ENGINE(time_limit)) \
    X(MIPGap,          D, 1e-4,         0,             ZTR_INFINITY, nullptr, false, ENGINE(mip_gap)) \
    X(MIPGapAbs,       D, 1e-10,        0,             ZTR_INFINITY, nullptr, false, ENGINE(mip_gap_abs)) \
    X(Threads,         I, 0,            0,             1024,         nullptr, false, ENGINE(threads)) \
    X(NodeLimit,       D, ZTR_INFINITY, 0,             ZTR_INFINITY, nullptr, false, ENGINE(node_limit)) \
    X(IterationLimit,  D, ZTR_INFINITY, 0,             ZTR_INFINITY, nullptr, false, ENGINE(iteration_limit)) \
    X(SolutionLimit,   I, ZTR_MAXINT,   1,             ZTR_MAXINT,   nullptr, false, ENGINE(solution_limit)) \
    X(Seed,            I, 0,            0,             ZTR_MAXINT,   nullptr, false, ENGINE(seed)) \
    X(Presolve,        I, -1,           -1,            2,            nullptr, false, ENGINE(presolve)) \
    X(Method,          I, -1,           -1,            5,            nullptr, false, ENGINE(method)) \
    X(FeasibilityTol,  D, 1e-6,         1e-9,          1e-2,         nullptr, false, ENGINE(feas_tol)) \
    X(OptimalityTol,   D, 1e-6,         1e-9,          1e-2,         nullptr, false, ENGINE(opt_tol)) \
    X(IntFeasTol,      D, 1e-5,         1e-9,          1e-1,         nullptr, false, ENGINE(int_feas_tol)) \
    X(UpdateMode,      I, 1,            0,             1,            nullptr, false, LOCAL) \
    X(LazyConstraints, I, 0,            0,             1,            nullptr, false, LOCAL) \
    X(ObjNumber,       I, 0,            0,             ZTR_MAXINT,   nullptr, false, LOCAL) \
    X(ScenarioNumber,  I, 0,            0,             ZTR_MAXINT,   nullptr, false, LOCAL) \
    X(SolutionNumber,  I, 0,            0,             ZTR_MAXINT,   nullptr, false, LOCAL) \
    X(DualReductions,  I, 1,            0,             1,            nullptr, false, ENGINE(dual_reductions)) \
    X(InfUnbdInfo,     I, 0,            0,             1,            nullptr, false, ENGINE(infunbd_info)) \
    X(NonConvex,       I, -1,           -1,            2,            nullptr, false, ENGINE(non_convex)) \
    X(TuneTimeLimit,   D, -1,           -1,            ZTR_INFINITY, nullptr, false, LOCAL) \
    X(TuneResults,     I, -1,           -1,            ZTR_MAXINT,   nullptr, false, LOCAL) \
    X(IISMethod,       I, -1,           -1,            3,            nullptr, false, LOCAL) \
    X(FeasRelaxBigM,   D, 1e6,          0,             ZTR_INFINITY, nullptr, false, LOCAL) \
    X(Cutoff,          D, ZTR_INFINITY, -ZTR_INFINITY, ZTR_INFINITY, nullptr, false, ENGINE(cutoff)) \
    X(BestObjStop,     D, -ZTR_INFINITY, -ZTR_INFINITY, ZTR_INFINITY, nullptr, false, ENGINE(best_obj_stop)) \
    X(BestBdStop,      D, ZTR_INFINITY, -ZTR_INFINITY, ZTR_INFINITY, nullptr, false, ENGINE(best_bd_stop)) \
    X(MIPFocus,        I, 0,            0,             3,            nullptr, false, ENGINE(mip_focus)) \
    X(NumericFocus,    I, 0,            0,             3,            nullptr, false, ENGINE(numeric_focus)) \
    X(Heuristics,      D, 0.05,         0,             1,            nullptr, false, ENGINE(heuristics)) \
    X(Cuts,            I, -1,           -1,            3,            nullptr, false, ENGINE(cuts)) \
    X(ConcurrentMIP,   I, 1,            1,             64,           nullptr, false, LOCAL) \
    X(CSManager,       S, 0,            0,             0,            "",      false, LOCAL) \
    X(CSAuthToken,     S, 0,            0,             0,            "",      true,  LOCAL) \
    X(ServerPassword,  S, 0,            0,             0,            "",      true,  LOCAL) \
    X(JSONSolDetail,   I, 0,            0,             1,            nullptr, false, LOCAL) \
    X(ResultFile,      S, 0,            0,             0,            "",      false, LOCAL) \
    X(WorkLimit,       D, ZTR_INFINITY, 0,             ZTR_INFINITY, nullptr, false, ENGINE(work_limit)) \
    X(PoolSolutions,   I, 10,           1,             2000000000,   nullptr, false, ENGINE(pool_solutions)) \
    X(PoolSearchMode,  I, 0,            0,             2,            nullptr, false, ENGINE(pool_search_mode)) \
    X(PoolGap,         D, ZTR_INFINITY, 0,             ZTR_INFINITY, nullptr, false, ENGINE(pool_gap)) \
    X(StartNumber,     I, 0,            -1,            ZTR_MAXINT,   nullptr, false, LOCAL) \
    X(NonlinearEngine, I, 0,            0,             1,            nullptr, false, LOCAL) \
    X(BatchManager,    S, 0,            0,             0,            "",      true,  LOCAL) \
    X(BatchFolder,     S, 0,            0,             0,            "",      false, LOCAL)
// clang-format on

// The C type of an engine option of an integer (I) or double (D) parameter.
#define ZTR_PARAM_CTYPE_I int
#define ZTR_PARAM_CTYPE_D double

// The EngineOptions members of the parameters the engines take, each with
// its parameter's default: `int threads = 0;` and so on.
#define ZTR_PARAM_OPTION_MEMBER(name, type, dflt, min, max, sdflt, secret, option) \
    ZTR_PARAM_OPTION_FIELD(type, dflt, ZTR_PARAM_OPTION_##option)
#define ZTR_PARAM_OPTION_ENGINE(member) member
#define ZTR_PARAM_OPTION_LOCAL
#define ZTR_PARAM_OPTION_FIELD(type, dflt, ...) ZTR_PARAM_OPTION_FIELD_(type, dflt, __VA_ARGS__)
#define ZTR_PARAM_OPTION_FIELD_(type, dflt, ...) __VA_OPT__(ZTR_PARAM_CTYPE_##type __VA_ARGS__ = dflt;)
#define ZTR_PARAM_OPTION_MEMBERS ZTR_PARAM_LIST(ZTR_PARAM_OPTION_MEMBER)
