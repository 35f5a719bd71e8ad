// The problem of one run of the nonlinear engine stated in its instance
// through a Builder: columns (with the domains the functions ask of their
// arguments and semi-continuous forms), linear, quadratic and
// expression-tree rows, general and SOS constraints, piecewise-linear
// objective terms and the epigraph row of a quadratic or expression-tree
// objective.
#pragma once

#include <string>
#include <vector>

#include "engines/contract/engine.hpp"
#include "engines/scip/run/scip_builder.hpp"

namespace ztr::scip {

// What the run asks of the problem beside `p` itself.
struct ProblemSpec {
    const std::vector<double> *lb = nullptr, *ub = nullptr;  // column bounds (boxed where the run boxes them)
    const std::vector<double> *cost = nullptr;  // the linear objective (times obj_scale)
    double offset = 0.0;  // times obj_scale
    double obj_scale = 1.0;  // the factor of the quadratic terms in the epigraph row (see objective_scale)
    bool own_obj = true;  // with the quadratic, expression-tree and piecewise-linear terms of `p`
    bool whole = false;  // the linear terms and the offset go into the epigraph row
    bool offset_side = false;  // with `whole`: the offset as the row's side
    const std::vector<EngineRow> *extra = nullptr;  // rows appended
    const std::vector<int> *folded = nullptr;  // per row its folded column, or -1 (see folded_slacks)
    double margin = kDomainMargin;  // how far a strict domain keeps a column from zero
    double feas_tol = 1e-6;
};

// States `p` as `sp` asks in the builder's instance; the epigraph column
// (null without one) in `epi`. 0, or an error code with `err`.
int build_problem(Builder &b, const EngineProblem &p, const ProblemSpec &sp, SVar *&epi, std::string &err);

}  // namespace ztr::scip
