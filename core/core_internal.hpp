// Shared helpers of the handle, environment, parameter and callback parts of
// ruzadeze._core.
#pragma once

#include "core_api.hpp"
#include "interop.hpp"
#include "errors.hpp"

namespace core {

/// The pointer of a handle capsule: NULL for None, the pointer of an unnamed
/// capsule, else throws the capsule-access ValueError.
void *capsule_pointer(nb::handle capsule);

/// A new unnamed capsule around `p` that owns nothing; None for NULL.
nb::object wrap_pointer(void *p);

/// The library text `s` as str (strict UTF-8); "" for NULL.
nb::object text_from_library(const char *s);

/// Start-up steps of the parts of this module.
void register_env(nb::module_ m);
void register_params(nb::module_ m);
void register_callbacks(nb::module_ m);

}  // namespace core
