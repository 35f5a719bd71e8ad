// Parameter table and the per-environment parameter values.
#include <cmath>
#include <cstring>

#include "env/env.hpp"

namespace ztr {
namespace {

// Expands the parameter list into a constant table indexed by ParamId and answers lookups from it.
// find_param turns a name into an index, param_def returns that row, and a new ParamValues copies
// the defaults out of the same rows. The table is never written after initialisation, so these
// reads need no lock.
#define ZTR_PARAM_TYPE_I ZTR_PARAM_INT
#define ZTR_PARAM_TYPE_D ZTR_PARAM_DOUBLE
#define ZTR_PARAM_TYPE_S ZTR_PARAM_STRING
// The option argument is dropped from the expansion, so ENGINE and LOCAL need no definition here.
#define ZTR_PARAM_DEF(name, type, dflt, min, max, sdflt, secret, option) \
    {#name, ZTR_PARAM_TYPE_##type, dflt, min, max, sdflt, secret},

// Made from the list, so in ParamId order.
const ParamDef kParams[P_COUNT] = {ZTR_PARAM_LIST(ZTR_PARAM_DEF)};

#undef ZTR_PARAM_DEF

}  // namespace

// The id is not range checked; a -1 from find_param must be caught before it gets here.
const ParamDef &param_def(int id) { return kParams[id]; }

const char *param_effect_note(int id, double value) {
    // A default value never draws a note: MIPFocus 0 returns null here, while 2 goes on to its
    // case.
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

// Both vectors have a slot for every id, so an id indexes either one directly; the slot of the
// other type stays 0.0 or empty.
ParamValues::ParamValues() : num(P_COUNT, 0.0), str(P_COUNT) {
    for (int i = 0; i < P_COUNT; ++i) {
        if (kParams[i].type == ZTR_PARAM_STRING) str[i] = kParams[i].sdflt;
        else num[i] = kParams[i].dflt;
    }
}

}  // namespace ztr
