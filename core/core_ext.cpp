// ruzadeze._core: start-up of the module holding the element handles,
// environments, callback trampolines and the scalar expression types.
#include "core_api.hpp"
#include "capi_sigs.hpp"
#include "interop.hpp"

namespace core {
Statics statics;
}

INTEROP_MODULE(_core, m) {
    // Handles first: the expression types refer to Var.
    core::register_handles(m);
    core::register_expressions(m);
    // `_ndexpr` imports us, so it hands over its array classes at its own start-up.
    interop::publish_capi(m, "register_array", &core::register_array, interop::SIG_REGISTER_ARRAY, interop::CORE_TABLE);
    // Re-exported for the modules that take them from here.
    m.attr("ZoltraError") = interop::own(PyImport_ImportModule("ruzadeze._exception")).attr("ZoltraError");
    // Errors made from an Env read its environment without importing us.
    auto *register_source = interop::bind_capi<interop::RegisterSourceFn>(
        "ruzadeze._exception", "register_source", interop::SIG_REGISTER_SOURCE, interop::EXCEPTION_TABLE);
    interop::check(register_source(interop::SOURCE_ENV, m.attr("Env").ptr()));
    m.attr("_isscalar") = interop::own(PyImport_ImportModule("ruzadeze._basics")).attr("_isscalar");
}
