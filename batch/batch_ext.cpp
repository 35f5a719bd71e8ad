// ruzadeze._batch: start-up of the module holding Batch.
#include "batch.hpp"

namespace batch {

interop::ErrorMsgFn *c_get_env_errormsg_string = nullptr;
interop::ErrorMsgFn *c_get_model_errormsg_string = nullptr;
interop::WrapPtrFn *c_wrapptr = nullptr;
interop::PtrFn *c_ptr = nullptr;
Imports imports;

namespace {

PyObject *import_module(const char *name) { return interop::own(PyImport_ImportModule(name)).release().ptr(); }

/// `from <module> import <name>`, kept for the process.
PyObject *import_from(const char *module, const char *name) {
    return interop::import_from(module, name).release().ptr();
}

}  // namespace
}  // namespace batch

INTEROP_MODULE(_batch, m) {
    using namespace batch;
    c_get_env_errormsg_string = interop::bind_capi<interop::ErrorMsgFn>(
        "ruzadeze._exception", "_get_env_errormsg_string", interop::SIG_ERRORMSG);
    c_get_model_errormsg_string = interop::bind_capi<interop::ErrorMsgFn>(
        "ruzadeze._exception", "_get_model_errormsg_string", interop::SIG_ERRORMSG);
    c_wrapptr = interop::bind_capi<interop::WrapPtrFn>("ruzadeze._basics", "_wrapptr", interop::SIG_WRAPPTR);
    c_ptr = interop::bind_capi<interop::PtrFn>("ruzadeze._basics", "_ptr", interop::SIG_PTR);

    imports.os = import_module("os");
    imports.sys = import_module("sys");
    imports.zoltra = import_from("ruzadeze._core", "zoltra");
    imports.ZoltraError = import_from("ruzadeze._exception", "ZoltraError");
    imports.ZTR = import_from("ruzadeze._ztr", "ZTR");
    imports.bytestostring = import_from("ruzadeze._basics", "_bytestostring");
    imports.stringtobytes = import_from("ruzadeze._basics", "_stringtobytes");

    bind_batch_handle(m);
}
