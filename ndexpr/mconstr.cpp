// MConstr: arrays of linear constraints.
#include "ndexpr.hpp"

namespace ndexpr {

void bind_mconstr(nb::module_ m) {
    nb::dict ns = class_namespace("An n-dimensional array of linear constraints of a model.");

    nb::object cls = interop::make_plain_class(m, "MConstr", ns);

    nb::setattr(m, "MConstr", cls);
}

}  // namespace ndexpr
