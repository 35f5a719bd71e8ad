// The linear engine's warm state: the engine object of an LP solve, with
// its model and basis, kept past the solve (EngineResult::lp_state) for the
// next re-solve, the sensitivity ranges and the basis solves, and the
// powers of two by which the model it holds is scaled. Only the linear
// engine's own files see inside it.
#pragma once

#include "Highs.h"
#include "engines/contract/engine.hpp"
#include "engines/highs/highs_scaling.hpp"

namespace ztr {

struct WarmState {
    Highs highs;
    // The object's model is the problem's scaled by these (identity: as
    // it is): its ranges and basis solves are brought back by them, and a
    // re-solve must give it the whole problem, scaled anew, rather than
    // the problem's changes.
    HighsScaling scale;
};

}  // namespace ztr
