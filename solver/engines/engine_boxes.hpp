// Convex quadratic problems over continuous columns, some without a bound,
// solved over boxes: the engine bounds such a problem slowly or never
// (its relaxation stays unbounded along the free columns), but solves it
// at once inside a box. A boxed optimum clear of every side of the box is
// a local optimum of the problem itself, hence (the problem being convex)
// a global one. Pure decisions; the engine's runs are the caller's.
#pragma once

#include <functional>

#include "engines/engine.hpp"

namespace ztr {

// Whether `p` is such a problem: a quadratic objective convex in the
// problem's sense, continuous columns, linear rows only, and a column
// without a bound on some side.
bool convex_over_free_columns(const EngineProblem &p);

// Solves `p` over boxes +-M on the sides without a bound, M from beyond
// the data up to `max_box` (growing tenfold), each by `run` (returns 0 and
// the result, or an error code). Returns true with the result in `r` when
// a box's optimum lies clear of the box; false when none does within
// `max_box`, or a run fails or stops at a limit (the caller then solves
// the problem as it is).
using BoxedRun = std::function<int(double box, EngineResult &)>;
bool optimum_inside_a_box(const EngineProblem &p, double max_box, const BoxedRun &run, EngineResult &r);

}  // namespace ztr
