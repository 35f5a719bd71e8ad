// ruzadeze._exception: the solver's error texts and the ZoltraError class.
#pragma once

#include "interop.hpp"
#include "capi_sigs.hpp"

namespace exception {

/// Interns the attribute and module names used by the class (process lifetime).
void make_names();

/// `_basics._ptr`, bound at start-up.
extern interop::PtrFn *c_ptr;

/// The last error text of an environment (of a model) as a new str, invalid
/// UTF-8 replaced; NULL with an exception set when memory runs out.
PyObject *get_env_errormsg_string(void *env) noexcept;
PyObject *get_model_errormsg_string(void *model) noexcept;

/// The message text of a ZoltraError made from `argument` (a text or a source).
nb::object errormsg_from_object(nb::handle argument);

/// Creates `_errormsg_from_object` and the class ZoltraError in `m`.
void bind_zoltra_error(nb::module_ m);

}  // namespace exception
