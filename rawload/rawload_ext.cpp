// ruzadeze._rawload: start-up of the module of low-level loaders.
#include "rawload.hpp"

namespace rawload {

// Constant-initialised: each pointer is null until the module body below fills it.
Statics statics;

namespace {

/// `from <module> import <name>`, kept for the process.
PyObject *import_from(const char *module, const char *name) {
    // release() gives up the owning handle, so the reference is never dropped and the raw pointer
    // stays valid in Statics for the life of the process.
    return interop::import_from(module, name).release().ptr();
}

// Keeps its reference in the same way. Interned names let attribute lookups match by pointer
// first.
PyObject *intern(const char *text) { return interop::own(PyUnicode_InternFromString(text)).release().ptr(); }

}  // namespace
}  // namespace rawload

INTEROP_MODULE(_rawload, m) {
    using namespace rawload;
    statics.get_env_errormsg_string = interop::bind_capi<interop::ErrorMsgFn>(
        "ruzadeze._exception", "_get_env_errormsg_string", interop::SIG_ERRORMSG);
    statics.get_model_errormsg_string = interop::bind_capi<interop::ErrorMsgFn>(
        "ruzadeze._exception", "_get_model_errormsg_string", interop::SIG_ERRORMSG);
    statics.wrapptr = interop::bind_capi<interop::WrapPtrFn>("ruzadeze._basics", "_wrapptr", interop::SIG_WRAPPTR);
    interop::bind_ptr();

    statics.Env = import_from("ruzadeze._core", "Env");
    statics.ZoltraError = import_from("ruzadeze._exception", "ZoltraError");
    statics.Model = import_from("ruzadeze._model", "Model");
    statics.ZTR = import_from("ruzadeze._ztr", "ZTR");

    statics.MAXINT = intern("MAXINT");
    statics.MINIMIZE = intern("MINIMIZE");
    statics.cenv = intern("_cenv");
    statics.cmodel = intern("_cmodel");

    // Functions are registered last, so none of them can be called before the statics are filled.
    bind_checks(m);
    bind_load(m);
    bind_qpterms(m);
}
