// MNLConstr: arrays of nonlinear constraints.
#include "ndexpr.hpp"

namespace ndexpr {

void bind_mnlconstr(nb::module_ m) {
    nb::dict ns = class_namespace(nullptr);
    ns["_attrtype"] = 6;
    nb::object cls = interop::make_plain_class(m, "MNLConstr", ns);

    nb::setattr(m, "MNLConstr", cls);
}

}  // namespace ndexpr
