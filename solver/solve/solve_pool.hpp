// Settings of a solve that act around the engine run: the n best solutions
// of a model whose integer columns are binary (PoolSearchMode 2), the
// relative gap of the solutions kept in the pool (PoolGap) and the refusal
// of non-convex quadratic objectives and rows (NonConvex 0 and 1).
#pragma once

#include <string>

#include "engines/contract/engine.hpp"
#include "store/store.hpp"

namespace ztr {

// Drops from the pool of `r` the solutions whose objective is worse than
// the best by more than `gap` relative to it.
void limit_pool_gap(EngineResult &r, double gap);

// Fills the pool of the optimal MIP result `r` of `p` with the
// `o.pool_solutions` best solutions, best first, that differ in their
// binary columns among the first `ncols` (the model's own), by solving
// again with a row that cuts off each solution found. A model it cannot
// search so is no failure: `note` then says why (for the log) and `r` is
// unchanged.
void search_best_solutions(const EngineProblem &p, int ncols, const EngineOptions &o, const EngineHooks &h,
                           EngineResult &r, std::string &note);

// 0, or ZTR_ERROR_Q_NOT_PSD with `err` when the model has a quadratic
// objective or a quadratic row that is not convex (tested on up to
// `threads` threads, as engine_quadratic_is_psd).
int refuse_nonconvex(const ModelData &d, int threads, std::string &err);

}  // namespace ztr
