// Raising the package's ZoltraError from native code.
#pragma once

#include "interop.hpp"

namespace interop {

/// Raises ZoltraError(code, source): `source` is a message str or an object
/// whose solver error text becomes the message (model, environment, batch).
[[noreturn]] void raise_zoltra(int code, nb::handle source);

/// Raises ZoltraError(code, message).
[[noreturn]] void raise_zoltra(int code, const char *message);

/// Raises ZoltraError(code, message) with a PyUnicode_FromFormat message.
[[noreturn]] void raise_zoltra_format(int code, const char *fmt, ...);

/// Raises ZoltraError(code, "<what> not in model"): the refusal of a handle
/// that is not an element of the model at hand (`what`: "Variable",
/// "Constraint", "General constraint", "SOS", or the handle's type name).
/// `code` is the solver's not-in-model code, which the modules name.
[[noreturn]] void raise_not_in_model(int code, const char *what);

/// raise_not_in_model with `what` a str (a type's __name__, say).
[[noreturn]] void raise_not_in_model(int code, nb::handle what);

/// Raises ZoltraError(*args) for a kept (code, message) tuple (borrowed).
[[noreturn]] void raise_zoltra_args(nb::handle args);

/// Raises ZoltraError(code, source) when `rc` is nonzero.
inline void check_solver(int rc, nb::handle source) {
    if (rc != 0) raise_zoltra(rc, source);
}

/// The ZoltraError class (borrowed; kept for the process).
PyObject *zoltra_error_type();

}  // namespace interop
