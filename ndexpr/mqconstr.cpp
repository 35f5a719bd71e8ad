// MQConstr: arrays of quadratic constraints.
#include "ndexpr.hpp"

namespace ndexpr {

void bind_mqconstr(nb::module_ m) {
    nb::dict ns = class_namespace("An n-dimensional array of quadratic constraints of a model.");

    nb::object cls = interop::make_plain_class(m, "MQConstr", ns);

    nb::setattr(m, "MQConstr", cls);
}

}  // namespace ndexpr
