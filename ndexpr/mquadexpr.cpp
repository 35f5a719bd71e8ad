// MQuadExpr: arrays of quadratic expressions, a linear part plus quadratic terms.
#include "ndexpr.hpp"

namespace ndexpr {

void bind_mquadexpr(nb::module_ m) {
    nb::dict ns = class_namespace("An n-dimensional array of quadratic expressions over model variables.");
    ns["__array_priority__"] = 100;
    ns["_keep_compact"] = 1;
    nb::object cls = interop::make_plain_class(m, "MQuadExpr", ns);
    // Equality builds constraints, so the class has no hash.
    nb::setattr(cls, "__hash__", nb::none());
    nb::setattr(m, "MQuadExpr", cls);
}

}  // namespace ndexpr
