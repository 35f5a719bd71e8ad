// MNLConstr: arrays of nonlinear constraints.
#include "constrarr.hpp"

namespace ndexpr {

namespace {

// The element kind is the class attribute `_attrtype`, read on every call.
const ConstrArrayKind kMNLConstr{"MNLConstr",
                                 "An n-dimensional array of nonlinear constraints of a model.",
                                 "NLConstr",
                                 "_constrarr",
                                 "constrarr",
                                 "nlconstrlist",
                                 "NLConstrs",
                                 "_nlconstrno",
                                 nullptr,
                                 nullptr,
                                 0,
                                 6,
                                 true,
                                 "NLConstr",
                                 "MNLConstr",
                                 "NLConstr has not yet been added to the model",
                                 "NLConstr was removed from the model",
                                 false};

}  // namespace

// Hands the whole definition of the class to the shared constraint-array binder; nothing here adds
// behaviour beyond the `kMNLConstr` table. That table is a constant with static storage, so a
// reference to it stays valid while the process runs. Texts and attribute names of the class are
// changed in the table, whereas a change in the binder reaches whatever else is built through it.
void bind_mnlconstr(nb::module_ m) { bind_constr_array(m, kMNLConstr); }

}  // namespace ndexpr
