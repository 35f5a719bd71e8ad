// MGenConstr: arrays of general constraints.
#include "constrarr.hpp"

namespace ndexpr {

namespace {

// Reading names the scalar class in its wrong-kind message, writing the
// array class.
const ConstrArrayKind kMGenConstr{"MGenConstr",
                                  "An n-dimensional array of general constraints of a model.",
                                  "GenConstr",
                                  "_constrarr",
                                  "constrarr",
                                  "genconstrlist",
                                  "GenConstrs",
                                  "_genconstrno",
                                  nullptr,
                                  nullptr,
                                  5,
                                  0,
                                  true,
                                  "GenConstr",
                                  "MGenConstr",
                                  "GenConstr has not yet been added to the model",
                                  "GenConstr was removed from the model",
                                  false};

}  // namespace

// Binds the class from the kMGenConstr table alone, so a change of a name or a message belongs in
// the table. The constant has static storage and outlives the bound class. Its "_constrarr" entry
// is also the attribute that apply_routine reads from MGenConstr operands when it joins them, so
// the two have to be changed together.
void bind_mgenconstr(nb::module_ m) { bind_constr_array(m, kMGenConstr); }

}  // namespace ndexpr
