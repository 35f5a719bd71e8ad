// The linear engine's warm state: the engine object of an LP solve, with
// its model and basis, kept past the solve (EngineResult::lp_state) for the
// next re-solve, the sensitivity ranges and the basis solves. Only the
// linear engine's own files see inside it.
#pragma once

#include "Highs.h"
#include "engines/contract/engine.hpp"

namespace ztr {

struct WarmState {
    Highs highs;
};

}  // namespace ztr
