// ruzadeze._rawload: start-up of the module of low-level loaders.
#include "rawload.hpp"

namespace rawload {

State state;

namespace {

/// `from <module> import <name>`, kept for the process.
PyObject *import_from(const char *module, const char *name) {
    return interop::import_from(module, name).release().ptr();
}

PyObject *intern(const char *text) { return interop::own(PyUnicode_InternFromString(text)).release().ptr(); }

}  // namespace
}  // namespace rawload

INTEROP_MODULE(_rawload, m) {
    using namespace rawload;
    state.get_env_errormsg_string = interop::bind_capi<interop::ErrorMsgFn>(
        "ruzadeze._exception", "_get_env_errormsg_string", interop::SIG_ERRORMSG);
    state.get_model_errormsg_string = interop::bind_capi<interop::ErrorMsgFn>(
        "ruzadeze._exception", "_get_model_errormsg_string", interop::SIG_ERRORMSG);
    state.wrapptr = interop::bind_capi<interop::WrapPtrFn>("ruzadeze._basics", "_wrapptr", interop::SIG_WRAPPTR);
    state.ptr = interop::bind_capi<interop::PtrFn>("ruzadeze._basics", "_ptr", interop::SIG_PTR);

    state.Env = import_from("ruzadeze._core", "Env");
    state.ZoltraError = import_from("ruzadeze._exception", "ZoltraError");
    state.Model = import_from("ruzadeze._model", "Model");
    state.ZTR = import_from("ruzadeze._ztr", "ZTR");

    state.MAXINT = intern("MAXINT");
    state.MINIMIZE = intern("MINIMIZE");
    state.cenv = intern("_cenv");
    state.cmodel = intern("_cmodel");

    bind_checks(m);
    bind_load(m);
    bind_qpterms(m);
}
