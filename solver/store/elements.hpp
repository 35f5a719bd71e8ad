// The plain data of model elements that travel beyond the model store:
// sparse vectors, quadratic terms, general constraints and expression
// trees. The engines take them as they are; nothing here knows about
// models, environments or the C interface.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ztr {

// Bounds and sides at or beyond this magnitude are infinite to both
// engines, and so to every formulation handed to them.
constexpr double kInfiniteSide = 1e20;

// One sparse vector (a row, a column or a term list).
struct SparseVec {
    std::vector<int> ind;
    std::vector<double> val;
    size_t size() const { return ind.size(); }
};

struct QTerms {
    std::vector<int> row, col;
    std::vector<double> val;
    size_t size() const { return row.size(); }
};

// One general constraint, stored generically. Which fields are used
// depends on `type` (ZTR_GENCONSTR_*):
//  MAX/MIN: resvar, vars, constant;  ABS: resvar, x;  AND/OR: resvar, vars;
//  NORM: resvar, vars, a (= which);  INDICATOR: binvar, binval, vars+vals,
//  sense, rhs;  PWL: x, y, xpts, ypts;  POLY: x, y, coefs (in xpts);
//  EXP..LOGISTIC: x, y, a, options;  NL: resvar, opcode, data, parent.
struct GenConstr {
    int type = 0;
    int resvar = -1, x = -1, y = -1, binvar = -1, binval = 0;
    char sense = '<';
    double rhs = 0.0, a = 0.0, constant = 0.0;
    std::vector<int> vars;
    std::vector<double> vals;
    std::vector<double> xpts, ypts;
    std::vector<int> opcode, parent;
    std::vector<double> data;
    std::string options;
    // A variable the constraint names was removed: it stays in the model
    // (and in the counts) but is refused by solves and getters until it is
    // removed too.
    bool lost_var = false;
};

// Nonlinear expression tree in array form; variable nodes hold their
// column as a double in `data`.
struct NLTree {
    std::vector<int> opcode;
    std::vector<double> data;
    std::vector<int> parent;
    // A variable node's variable was removed (see GenConstr::lost_var).
    bool lost_var = false;
    size_t size() const { return opcode.size(); }
};

}  // namespace ztr
