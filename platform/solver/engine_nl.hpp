// The nonlinear engine: models the linear engine cannot solve exactly
// (quadratic rows, integer or non-convex quadratic objectives, expression
// trees, general constraints) go to SCIP, loaded at run time from the
// `pyscipopt` distribution. The linear part of the problem comes flattened
// as for the linear engine; the parts below ride along with it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal.hpp"
#include "solve_engine.hpp"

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
};

// Whether the model needs the nonlinear engine whatever its general
// constraints (those go there only when they have no exact linear form).
bool nl_engine_needed(const ModelData &d);

// Whether the nonlinear engine can be loaded; `why` says why not.
bool nl_engine_available(std::string &why);

// Copies the nonlinear parts of `d` into `p.nl`.
void nl_attach(const ModelData &d, EngineProblem &p);

// Solves `p` (with p.nl set) with SCIP; same contract as engine_solve.
int nl_engine_solve(const EngineProblem &p, const EngineOptions &o, const EngineHooks &h, EngineResult &r);

}  // namespace ztr
