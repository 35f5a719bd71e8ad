// MConstr: arrays of linear constraints.
#include "constrarr.hpp"

namespace ndexpr {

namespace {

// Reading an attribute of another element kind names the scalar class.
const ConstrArrayKind kMConstr{"MConstr",   "An n-dimensional array of linear constraints of a model.",
                               "Constr",    "_constrarr",
                               "constrarr", "constrlist",
                               "Constrs",   "_rowno",
                               "_numrows",  "NumConstrs",
                               2,           0,
                               false,       "Constr",
                               "Constr",    nullptr,
                               nullptr,     true};

}  // namespace

void bind_mconstr(nb::module_ m) { bind_constr_array(m, kMConstr); }

}  // namespace ndexpr
