// ruzadeze._exception: the solver's error texts and the ZoltraError class.
#pragma once

#include "interop.hpp"
#include "capi_sigs.hpp"

namespace exception {

/// The module's static data: set once at start-up, kept for the process.
struct Statics {
    // Interned attribute names.
    PyObject *cenv;  // the environment capsule field: env_text
    PyObject *cmodel;  // the model capsule field: errormsg_from_object
    PyObject *message;  // ZoltraError.message: zoltra_init, zoltra_str
    PyObject *errno_;  // ZoltraError.errno: zoltra_init
    PyObject *message_store;  // `_message`, storage of the message property: zoltra_get_message/_set_message
    PyObject *resolver;  // `_errormsg_from_object`, looked up on each construction: zoltra_init
    // Kept objects.
    PyObject *module_dict;  // the module's dict (borrowed; the module lives for the process): zoltra_init
    // The classes whose instances name an environment, handed over by
    // `_core` (Env) and `_batch` (Batch) at their start-up; NULL before.
    PyObject *env_class;  // errormsg_from_object
    PyObject *batch_class;
};
extern Statics statics;

/// The last error text of an environment (of a model) as a new str, invalid
/// UTF-8 replaced; NULL with an exception set when memory runs out.
PyObject *get_env_errormsg_string(void *env) noexcept;
PyObject *get_model_errormsg_string(void *model) noexcept;

/// Published in the private table: keeps the Env or Batch class.
int register_source(int kind, PyObject *cls) noexcept;

/// The message text of a ZoltraError made from `argument` (a text or a source).
nb::object errormsg_from_object(nb::handle argument);

/// Creates `_errormsg_from_object` and the class ZoltraError in `m`.
void bind_zoltra_error(nb::module_ m);

}  // namespace exception
