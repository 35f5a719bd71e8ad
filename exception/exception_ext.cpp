// ruzadeze._exception: start-up of the module holding ZoltraError and the
// lookup of the solver library's last error texts.
#include "exception.hpp"

namespace exception {

Statics statics;

namespace {

/// The module's dict and interned names (the C functions are bound by the
/// start-up; the environment source classes are handed over later).
void init_statics(nb::module_ m) {
    using interop::intern;
    statics.cenv = intern("_cenv");
    statics.cmodel = intern("_cmodel");
    statics.message = intern("message");
    statics.errno_ = intern("errno");
    statics.message_store = intern("_message");
    statics.resolver = intern("_errormsg_from_object");
    statics.module_dict = PyModule_GetDict(m.ptr());
}

}  // namespace
}  // namespace exception

INTEROP_MODULE(_exception, m) {
    exception::init_statics(m);
    interop::publish_capi(m, "_get_env_errormsg_string", &exception::get_env_errormsg_string, interop::SIG_ERRORMSG);
    interop::publish_capi(m, "_get_model_errormsg_string", &exception::get_model_errormsg_string,
                          interop::SIG_ERRORMSG);
    interop::publish_capi(m, "register_source", &exception::register_source, interop::SIG_REGISTER_SOURCE,
                          interop::EXCEPTION_TABLE);
    interop::bind_ptr();
    exception::bind_zoltra_error(m);
}
