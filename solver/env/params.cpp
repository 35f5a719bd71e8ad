// Parameter table and the per-environment parameter values.
#include <cmath>
#include <cstring>

#include "env/env.hpp"

namespace ztr {
namespace {

constexpr double INF = ZTR_INFINITY;
constexpr double MAXI = ZTR_MAXINT;

#define I ZTR_PARAM_INT
#define D ZTR_PARAM_DOUBLE
#define S ZTR_PARAM_STRING

// In ParamId order.
const ParamDef kParams[P_COUNT] = {
    {"OutputFlag", I, 1, 0, 1, nullptr, false},
    {"LogToConsole", I, 1, 0, 1, nullptr, false},
    {"LogFile", S, 0, 0, 0, "", false},
    {"TimeLimit", D, INF, 0, INF, nullptr, false},
    {"MIPGap", D, 1e-4, 0, INF, nullptr, false},
    {"MIPGapAbs", D, 1e-10, 0, INF, nullptr, false},
    {"Threads", I, 0, 0, 1024, nullptr, false},
    {"NodeLimit", D, INF, 0, INF, nullptr, false},
    {"IterationLimit", D, INF, 0, INF, nullptr, false},
    {"SolutionLimit", I, MAXI, 1, MAXI, nullptr, false},
    {"Seed", I, 0, 0, MAXI, nullptr, false},
    {"Presolve", I, -1, -1, 2, nullptr, false},
    {"Method", I, -1, -1, 5, nullptr, false},
    {"FeasibilityTol", D, 1e-6, 1e-9, 1e-2, nullptr, false},
    {"OptimalityTol", D, 1e-6, 1e-9, 1e-2, nullptr, false},
    {"IntFeasTol", D, 1e-5, 1e-9, 1e-1, nullptr, false},
    {"UpdateMode", I, 1, 0, 1, nullptr, false},
    {"LazyConstraints", I, 0, 0, 1, nullptr, false},
    {"ObjNumber", I, 0, 0, MAXI, nullptr, false},
    {"ScenarioNumber", I, 0, 0, MAXI, nullptr, false},
    {"SolutionNumber", I, 0, 0, MAXI, nullptr, false},
    {"DualReductions", I, 1, 0, 1, nullptr, false},
    {"InfUnbdInfo", I, 0, 0, 1, nullptr, false},
    {"NonConvex", I, -1, -1, 2, nullptr, false},
    {"TuneTimeLimit", D, -1, -1, INF, nullptr, false},
    {"TuneResults", I, -1, -1, MAXI, nullptr, false},
    {"IISMethod", I, -1, -1, 3, nullptr, false},
    {"FeasRelaxBigM", D, 1e6, 0, INF, nullptr, false},
    {"Cutoff", D, INF, -INF, INF, nullptr, false},
    {"BestObjStop", D, -INF, -INF, INF, nullptr, false},
    {"BestBdStop", D, INF, -INF, INF, nullptr, false},
    {"MIPFocus", I, 0, 0, 3, nullptr, false},
    {"NumericFocus", I, 0, 0, 3, nullptr, false},
    {"Heuristics", D, 0.05, 0, 1, nullptr, false},
    {"Cuts", I, -1, -1, 3, nullptr, false},
    {"ConcurrentMIP", I, 1, 1, 64, nullptr, false},
    {"CSManager", S, 0, 0, 0, "", false},
    {"CSAuthToken", S, 0, 0, 0, "", true},
    {"ServerPassword", S, 0, 0, 0, "", true},
    {"JSONSolDetail", I, 0, 0, 1, nullptr, false},
    {"ResultFile", S, 0, 0, 0, "", false},
    {"WorkLimit", D, INF, 0, INF, nullptr, false},
    {"PoolSolutions", I, 10, 1, 2000000000, nullptr, false},
    {"PoolSearchMode", I, 0, 0, 2, nullptr, false},
    {"PoolGap", D, INF, 0, INF, nullptr, false},
    {"StartNumber", I, 0, -1, MAXI, nullptr, false},
    {"NonlinearEngine", I, 0, 0, 1, nullptr, false},
    {"BatchManager", S, 0, 0, 0, "", true},
    {"BatchFolder", S, 0, 0, 0, "", false},
};

#undef I
#undef D
#undef S

}  // namespace

const ParamDef &param_def(int id) { return kParams[id]; }

const char *param_effect_note(int id, double value) {
    if (value == kParams[id].dflt) return nullptr;
    switch (id) {
        case P_ConcurrentMIP: return "ConcurrentMIP has no effect with this engine (one search runs)";
        case P_LazyConstraints:
            return "LazyConstraints has no effect with this engine (it takes lazy constraints without it)";
        case P_StartNumber: return "StartNumber has no effect with this engine (a model has one start)";
        case P_IISMethod: return "IISMethod has no effect with this engine (it has one IIS method)";
        case P_FeasRelaxBigM:
            return "FeasRelaxBigM has no effect with this engine (feasibility relaxations count violations without a "
                   "big-M)";
        case P_MIPFocus:
            return "MIPFocus has no effect when HiGHS solves the model (SCIP takes it as its search emphasis)";
        case P_NumericFocus:
            return "NumericFocus has no effect when HiGHS solves the model (SCIP takes it as its numerics emphasis)";
        case P_Cuts: return "Cuts has no effect when HiGHS solves the model (SCIP takes it as its separation setting)";
        case P_PoolSearchMode:
            return value == 1 ? "PoolSearchMode 1 has no effect with this engine (2 searches for the n best solutions)"
                              : nullptr;
        default: return nullptr;
    }
}

int find_param(const char *name) {
    if (!name) return -1;
    for (int i = 0; i < P_COUNT; ++i)
        if (ieq(kParams[i].name, name)) return i;
    return -1;
}

ParamValues::ParamValues() : num(P_COUNT, 0.0), str(P_COUNT) {
    for (int i = 0; i < P_COUNT; ++i) {
        if (kParams[i].type == ZTR_PARAM_STRING) str[i] = kParams[i].sdflt;
        else num[i] = kParams[i].dflt;
    }
}

}  // namespace ztr
