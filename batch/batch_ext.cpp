// ruzadeze._batch: start-up of the module holding Batch.
#include "batch.hpp"

namespace batch {

// Start-up fills this one table, which the Batch methods read on each call: C functions bound from
// sibling modules, interned attribute names and kept Python objects. The class is built after
// that, and is registered as an error source last, once the module holds it.
Statics statics;

}  // namespace batch

INTEROP_MODULE(_batch, m) {
    using namespace batch;
    statics.c_get_env_errormsg_string = interop::bind_capi<interop::ErrorMsgFn>(
        "ruzadeze._exception", "_get_env_errormsg_string", interop::SIG_ERRORMSG);
    statics.c_get_model_errormsg_string = interop::bind_capi<interop::ErrorMsgFn>(
        "ruzadeze._exception", "_get_model_errormsg_string", interop::SIG_ERRORMSG);
    statics.c_wrapptr = interop::bind_capi<interop::WrapPtrFn>("ruzadeze._basics", "_wrapptr", interop::SIG_WRAPPTR);
    interop::bind_ptr();

    using interop::intern;
    // batch_ops.cpp reads these fields by the literals "_cbatch" and "_cenv", so a rename must
    // change both.
    statics.cbatch = intern("_cbatch");
    statics.cenv = intern("_cenv");
    statics.uenv = intern("_uenv");
    // Looked up on the instance by close(), __del__ and a repeated __init__, so a subclass's
    // dispose() takes effect there.
    statics.dispose = intern("dispose");
    statics.close = intern("close");
    statics.getdefaultenv = intern("_getdefaultenv");
    statics.os = interop::keep_module("os");
    statics.sys = interop::keep_module("sys");
    statics.zoltra = interop::keep_name("ruzadeze._core", "zoltra");
    statics.ZoltraError = interop::keep_name("ruzadeze._exception", "ZoltraError");
    statics.ZTR = interop::keep_name("ruzadeze._ztr", "ZTR");
    statics.bytestostring = interop::keep_name("ruzadeze._basics", "_bytestostring");
    statics.stringtobytes = interop::keep_name("ruzadeze._basics", "_stringtobytes");

    // Also sets statics.err_freed, through bind_batch_ops, and adds the Batch attribute read
    // below.
    bind_batch_handle(m);
    // Errors made from a Batch read its environment without importing us.
    auto *register_source = interop::bind_capi<interop::RegisterSourceFn>(
        "ruzadeze._exception", "register_source", interop::SIG_REGISTER_SOURCE, interop::EXCEPTION_TABLE);
    interop::check(register_source(interop::SOURCE_BATCH, m.attr("Batch").ptr()));
}
