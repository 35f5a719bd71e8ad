// Exact linear formulations of SOS constraints and piecewise-linear
// objectives for the engine (see solve_reform.cpp).
#pragma once

#include <string>
#include <vector>

#include "solve_engine.hpp"

namespace ztr {

struct SosSet {
    int type = 1;  // 1 or 2
    std::vector<int> vars;
    std::vector<double> weights;
};

struct PwlTerm {
    int var = 0;
    std::vector<double> x, y;  // x non-decreasing
};

// Both return 0, or ZTR_ERROR_NOT_SUPPORTED with `err` set when no exact
// formulation exists (unbounded members, jumps, ...).
int reformulate_sos(EngineProblem &p, const std::vector<SosSet> &sets, std::string &err);
int reformulate_pwl(EngineProblem &p, const std::vector<PwlTerm> &terms, std::string &err);

}  // namespace ztr
