// ruzadeze._batch: the Batch class, a handle on one job of the remote batch
// manager.
#pragma once

#include "capi_sigs.hpp"
#include "interop.hpp"

namespace batch {

/// C-level functions bound at start-up.
extern interop::ErrorMsgFn *c_get_env_errormsg_string;
extern interop::ErrorMsgFn *c_get_model_errormsg_string;
extern interop::WrapPtrFn *c_wrapptr;
extern interop::PtrFn *c_ptr;

/// Names imported at start-up (process lifetime, borrowed).
struct Imports {
    PyObject *os, *sys, *zoltra, *ZoltraError, *ZTR, *bytestostring, *stringtobytes;
};
extern Imports imports;

/// The address a handle capsule holds (through `c_ptr`).
void *pointer_of(nb::handle capsule);

/// Creates the class Batch and publishes it in `m`.
void bind_batch_handle(nb::module_ m);

/// Adds the attribute protocol, equality, display, the job actions and the
/// JSON solution to the class Batch.
void bind_batch_ops(nb::handle cls);

}  // namespace batch
