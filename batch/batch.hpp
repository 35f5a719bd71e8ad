// ruzadeze._batch: the Batch class, a handle on one job of the remote batch
// manager.
#pragma once

#include "capi_sigs.hpp"
#include "interop.hpp"

namespace batch {

/// The module's static data: set once at start-up, kept for the process.
struct Statics {
    // Interned attribute names.
    PyObject *cbatch;  // `_cbatch`, the job's capsule: cbatch_of, batch_init, batch_dispose
    PyObject *cenv;  // `_cenv`, the environment capsule of Batch and Env: batch_init, batch_dispose
    PyObject *uenv;  // `_uenv`, the user's Env kept alive: batch_init, batch_dispose
    PyObject *dispose;  // Batch.dispose: batch_init, batch_close, batch_del
    PyObject *close;  // Batch.close: batch_exit
    PyObject *getdefaultenv;  // zoltra._getdefaultenv: batch_init
    // Imported objects.
    PyObject *os;  // the os module: batch_writeJSONSolution
    PyObject *sys;  // the sys module: imported by the start-up, no user yet
    PyObject *zoltra;  // _core.zoltra, the default environment: batch_init
    PyObject *ZoltraError;  // _exception.ZoltraError: imported by the start-up (errors go through raise_zoltra)
    PyObject *ZTR;  // _ztr.ZTR, the error codes: raise_internal
    PyObject *bytestostring;  // _basics._bytestostring: text_of
    PyObject *stringtobytes;  // _basics._stringtobytes: batch_init, library_name
    // Kept objects.
    PyObject *err_freed;  // (0, "Batch has already been freed"): raise_freed (batch_ops)
    // Bound C functions.
    interop::ErrorMsgFn *c_get_env_errormsg_string;  // `_exception`: attribute_flags, batch_getattr
    interop::ErrorMsgFn *c_get_model_errormsg_string;  // `_exception`: bound by the start-up, no user yet
    interop::WrapPtrFn *c_wrapptr;  // `_basics._wrapptr`: batch_init
};
extern Statics statics;

using interop::pointer_of;

/// Creates the class Batch and publishes it in `m`.
void bind_batch_handle(nb::module_ m);

/// Adds the attribute protocol, equality, display, the job actions and the
/// JSON solution to the class Batch.
void bind_batch_ops(nb::handle cls);

}  // namespace batch
