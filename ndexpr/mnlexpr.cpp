// MNLExpr: arrays of nonlinear expressions.
#include "ndexpr.hpp"

namespace ndexpr {

void bind_mnlexpr(nb::module_ m) {
    nb::dict ns = class_namespace("An n-dimensional array of nonlinear expressions (expression trees).");
    ns["__array_priority__"] = 100;
    nb::object cls = interop::make_plain_class(m, "MNLExpr", ns);
    // Equality builds constraints, so the class has no hash.
    nb::setattr(cls, "__hash__", nb::none());
    nb::setattr(m, "MNLExpr", cls);
}

}  // namespace ndexpr
