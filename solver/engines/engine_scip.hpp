// The nonlinear engine: models the linear engine cannot solve exactly
// (quadratic rows, integer or non-convex quadratic objectives, expression
// trees, general and SOS constraints without an exact linear form) go to
// SCIP, loaded at run time from the `pyscipopt` distribution. The linear
// part of the problem comes flattened as for the linear engine; the parts
// below ride along with it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal.hpp"
#include "engine.hpp"
#include "solve_reform.hpp"

namespace ztr {

struct NlParts {
    // Quadratic rows: lin + quad <sense> rhs.
    std::vector<SparseVec> qlin;
    std::vector<QTerms> qquad;
    std::vector<char> qsense;
    std::vector<double> qrhs;
    // Expression-tree rows: tree <sense> rhs.
    std::vector<NLTree> trees;
    std::vector<char> tsense;
    std::vector<double> trhs;
    // Expression-tree term of the objective (empty: none).
    NLTree obj;
    std::vector<GenConstr> gencons;
    // SOS constraints and piecewise-linear objective terms, which the
    // engine states with its own SOS constraints (no bounds needed).
    std::vector<SosSet> sos;
    std::vector<PwlTerm> pwl;
};

// Whether the model needs the nonlinear engine whatever its general
// constraints (those go there only when they have no exact linear form).
bool nl_engine_needed(const ModelData &d);

// Whether the nonlinear engine can be loaded; `why` says why not.
bool nl_engine_available(std::string &why);

// Copies the nonlinear parts of `d` (with its SOS constraints and
// piecewise-linear objective terms) into `p.nl`.
void nl_attach(const ModelData &d, EngineProblem &p);

// Solves `p` (with p.nl set) with SCIP; same contract as engine_solve.
int nl_engine_solve(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, EngineResult &r);

}  // namespace ztr
