// Multi-objective solves, shared by both engines: the objectives of one
// priority are blended by weight, the priorities are solved from the
// highest down, and each solved level is held within its allowed
// degradation by a row before the next one runs.
#pragma once

#include <functional>
#include <vector>

#include "engines/contract/engine.hpp"

namespace ztr {

// Solves level `level` (0 first): minimises or maximises cost.x + offset
// (the problem's sense) with the rows of `extra` appended, under the
// level's options, and fills `stage`. Returns 0 or an error code
// (stage.error holds the text). The engine may append rows to `extra`
// (rows a callback gave), which then bind the later levels as well.
using LevelSolve = std::function<int(int level, const std::vector<double> &cost, double offset,
                                     std::vector<EngineRow> &extra, const EngineOptions &o, EngineResult &stage)>;

// Runs the hierarchy of `p.multi` (two or more objectives) through `solve`
// and fills `r` with the solution of the last level that succeeded, the
// objective values and the status rules: a later level that fails keeps the
// solution of the level before as a suboptimal result, but one that is
// unbounded (or infeasible or unbounded) ends the solve so; a later level that
// stops at a limit or on request (also through EngineHooks::level_done)
// reports that status and keeps its own solution unless the level before's
// is better on its objective; a level stopped through
// EngineHooks::level_stop counts as solved with its best solution. A later
// level that the rows of the levels before leave without a point is solved
// once more with those rows widened by the feasibility tolerance (see
// widen_windows). The
// result's value, bound and gap are those of objective 0. `floor_tol` keeps a small relative
// slack in each level's row (for engines whose solutions hold rows within
// a tolerance only). `r.runtime` is left to the caller.
int solve_levels(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, bool floor_tol,
                 const LevelSolve &solve, EngineResult &r);

// One level of `p` as a problem of its own: `cost`.x + `offset` its only
// objective, and the rows of `extra` (those holding the levels before)
// appended to its rows. For an engine that hands a level it failed on to
// another engine.
EngineProblem level_problem(const EngineProblem &p, const std::vector<double> &cost, double offset,
                            const std::vector<EngineRow> &extra);

}  // namespace ztr
