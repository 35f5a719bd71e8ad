// Handle capsules: raw solver handles carried between the package's modules.
#pragma once

#include <Python.h>

namespace basics {

/// New reference: None for NULL, else an unnamed capsule without destructor
/// around `p`; NULL with an exception set when the capsule cannot be made.
PyObject *wrapptr(void *p) noexcept;

/// The pointer of an unnamed capsule, NULL for None. Anything else gives NULL
/// with ValueError set; callers test for a pending exception after each call.
/// Takes no reference and allocates nothing.
void *ptr(PyObject *obj) noexcept;

}  // namespace basics
