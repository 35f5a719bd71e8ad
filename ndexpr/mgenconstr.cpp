// MGenConstr: arrays of general constraints.
#include "ndexpr.hpp"

namespace ndexpr {

void bind_mgenconstr(nb::module_ m) {
    nb::dict ns = class_namespace(nullptr);

    nb::object cls = interop::make_plain_class(m, "MGenConstr", ns);

    nb::setattr(m, "MGenConstr", cls);
}

}  // namespace ndexpr
