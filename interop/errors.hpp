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

/// Raises ZoltraError(*args) for a kept (code, message) tuple (borrowed).
[[noreturn]] void raise_zoltra_args(nb::handle args);

/// Raises ZoltraError(code, source) when `rc` is nonzero.
inline void check_solver(int rc, nb::handle source) {
    if (rc != 0) raise_zoltra(rc, source);
}

/// The ZoltraError class (borrowed; kept for the process).
PyObject *zoltra_error_type();

}  // namespace interop
