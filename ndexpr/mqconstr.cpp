// MQConstr: arrays of quadratic constraints.
#include "constrarr.hpp"

namespace ndexpr {

namespace {

// Every entry is positional and many are plain strings, so the order must follow the fields of
// ConstrArrayKind exactly: two swapped names would still compile.
const ConstrArrayKind kMQConstr{"MQConstr",
                                "An n-dimensional array of quadratic constraints of a model.",
                                "QConstr",
                                "_qconstrarr",
                                "qconstrarr",
                                "qconstrlist",
                                "QConstrs",
                                "_qconstrno",
                                "_numqconstrs",
                                "NumQConstrs",
                                4,
                                0,
                                false,
                                "MQConstr",
                                "MQConstr",
                                nullptr,
                                nullptr,
                                true};

}  // namespace

// The binding work is shared through bind_constr_array; the descriptor supplies what differs. Its
// static storage keeps it valid after this call returns.
void bind_mqconstr(nb::module_ m) { bind_constr_array(m, kMQConstr); }

}  // namespace ndexpr
