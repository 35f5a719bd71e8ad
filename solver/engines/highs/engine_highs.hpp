// The linear engine, HiGHS: one implementation of the engine contract
// (engine.hpp) for LPs, MILPs and convex QPs, and what only it offers: the
// warm re-solve of a kept engine object, the IIS by deletion filter, and
// the results read from the basis of an LP (sensitivity ranges, Farkas
// certificate, singular vectors). It knows nothing of the other engine.
// Only the engines' own files include it: the folders above reach the
// engine through dispatch.hpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engines/contract/engine.hpp"

class Highs;
class HighsLp;
class HighsModel;
enum class HighsVarType : uint8_t;

namespace ztr {

struct HighsScaling;

// Solves `p` (its route HiGHS) with HiGHS; same contract as engine_solve.
// `warm` is the state kept from an earlier LP solve of the same model (its
// result's `lp_state`, an engine object with its model and basis), or
// null. When the problem is an LP with a single objective and without
// quadratic part, start basis or callback rows, and differs from the
// object's model only by changes the engine can take in place, the run
// goes on from that object's basis; otherwise, and when that run ends
// neither optimal nor at a limit, it starts afresh on a new object. Either
// way the result's `lp_state` is the state to keep for the next solve.
// The caller must own `warm` alone: the run changes it. `delta`, when
// given, says what changed since `warm` took its model; the differences
// are then looked for among its elements only.
// `rescue`, when given, is asked to solve an objective level of several
// that HiGHS ended with a numerical failure, as a problem of its own (see
// level_problem); true: `stage` holds its answer, which stands for the
// level's.
// A problem of one objective far from scale 1 goes to the engine scaled
// by powers of two (see highs_scaling.hpp; the warm state kept then holds
// it scaled, and the next re-solve gets the whole problem, not `delta`),
// and the engine's claims are checked on the problem's own data before
// they stand (highs_claims.hpp): one that does not hold ends NUMERIC,
// which the dispatch takes on to the factored form or the other engine.
using LevelRescue = std::function<bool(const EngineProblem &level, const EngineOptions &o, EngineResult &stage)>;
int highs_solve(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, EngineResult &r,
                std::shared_ptr<WarmState> warm = nullptr, const EngineDelta *delta = nullptr,
                const LevelRescue &rescue = nullptr);

// Whether HiGHS's branch and bound over the MILP `p` with the objective
// `cost` may go on without end: some integer column without a bound on a
// side moves along a direction of the rows and bounds that leaves the
// objective unchanged, and no direction improves it (LPs over directions);
// or directions improve it, but only those that move such columns. The
// search may then branch along that direction for ever, each node's
// relaxation as good as the last (seen on models of four columns), or
// find ever better points along an improving one. False at once when every
// integer column has both bounds or the objective is constant (the search
// ends at its first solution).
bool highs_search_may_not_end(const EngineProblem &p, const std::vector<double> &cost, const EngineOptions &o);

// The bounds and type column `j` of `p` has in the engine's model (`relax`:
// in its continuous relaxation).
void highs_column(const EngineProblem &p, int j, bool relax, double &lo, double &hi, HighsVarType &type);
// The same for a column with bounds `lb`, `ub` and type `t` (as in EngineProblem).
void highs_column(double lb, double ub, char t, bool relax, double &lo, double &hi, HighsVarType &type);
// The bounds row `i` of `p` has in the engine's model.
void highs_row(const EngineProblem &p, int i, double &lo, double &hi);
// The same for a row with bounds `rlo`, `rhi` (as in EngineProblem).
void highs_row(double rlo, double rhi, double &lo, double &hi);

// Turns the model held by `hs` (an engine object kept from an earlier LP
// solve, with its basis) into `next` through the engine's modification
// calls: changed costs, bounds, row bounds, types and objective offset, a
// few changed coefficients, and columns and rows added after the existing
// ones. False when `next` differs in any other way (fewer rows or columns,
// a quadratic part, many coefficients changed, the other objective sense:
// the old basis would be a poor start); `hs` may then be
// partly changed, and the caller solves on a new object instead.
bool highs_apply_changes(Highs &hs, const HighsModel &next);
// The same for the problem `p` with the costs `cost` and objective
// constant `offset` (the model highs_apply_changes would be given), when
// `d` tells which of its elements may differ: the same calls in the same
// order, without building or comparing the whole model. The values of the
// changed elements come from `d`; `cost` is read only when `d.all_costs`
// is set, and the problem's rows, bounds and costs may be left out.
bool highs_apply_delta(Highs &hs, const EngineProblem &p, const std::vector<double> &cost, double offset,
                       const EngineDelta &d);

// Finds an irreducible infeasible subset of the rows and bounds of `p` by a
// deletion filter. Returns 0, ZTR_ERROR_IIS_NOT_INFEASIBLE for a feasible
// problem, or another error code (r_error then holds the text).
int highs_iis(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, const IisRequest &req,
              IisResult &out, std::string &err);

// Works out the sensitivity ranges of an optimal LP result (objective
// coefficients, right-hand sides and column bounds) once; false when not
// available.
bool highs_ranging(EngineResult &r, int ncols, int nrows);

// Checks the engine's dual ray `y` of an infeasible LP as a Farkas
// certificate of the rows of `lp`, turning its sign when needed, and sets
// `proof`; false when it proves nothing. See highs_results.cpp for the
// convention.
bool highs_farkas_certificate(const HighsLp &lp, std::vector<double> &y, double &proof);
// The certificate of crossed bounds or row sides, or of an empty row
// whose sides exclude zero, in `lp` (see highs_results.cpp); false when
// there is none.
bool highs_crossed_certificate(const HighsLp &lp, std::vector<double> &y, double &proof);
// A ray of an unbounded `lp` along one column, when there is one (see
// highs_results.cpp).
bool highs_column_ray(const HighsLp &lp, std::vector<double> &ray);

// Ranges of the column bounds of the model that `lp` holds scaled by `s`
// from the engine's ranging of the active bounds (`dn`/`up`, one per
// column, in the model's terms) and the basis of the result.
void highs_bound_ranges(EngineResult &r, const HighsLp &lp, const HighsScaling &s, const std::vector<double> &dn,
                        const std::vector<double> &up);
// All ranges of an LP result when `lp` (the model scaled by `s`) has no
// coefficients (the engine has no basis matrix to range with).
void rowless_ranges(EngineResult &r, const HighsLp &lp, const HighsScaling &s);

// The singular vectors of the basis matrix of an LP result for its
// smallest singular value: `left` by row, `right` by basis position.
// 0, or ZTR_ERROR_DATA_NOT_AVAILABLE (with `err`) when the result holds no
// usable basis.
int highs_singular_vectors(EngineResult &r, int nrows, double *left, double *right, std::string &err);

}  // namespace ztr
