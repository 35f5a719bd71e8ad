// Signature texts of the published C-level functions; a binder compares
// them byte for byte with the capsule names of the publisher's table.
#pragma once

#include "interop.hpp"

namespace interop {

inline constexpr char SIG_PTR[] = "void *(PyObject *)";
inline constexpr char SIG_WRAPPTR[] = "PyObject *(void *)";
inline constexpr char SIG_ERRORMSG[] = "PyObject *(void *)";
inline constexpr char SIG_LOGCALLBACK[] = "int (__stdcall )(char *, void *)";
inline constexpr char SIG_CALLBACK[] = "int (__stdcall )(void *, void *, int, void *)";

// The array module's private table (not `__capi__`: the module's public
// namespace holds its classes and functions only), read by `_model`.
inline constexpr char NDEXPR_TABLE[] = "_capi";
inline constexpr char SIG_EXTRACT_AXB[] = "PyObject *(PyObject *)";

// The error module's private table, read by `_core` and `_batch`: each hands
// over the class whose instances carry an environment (`_cenv`) at its own
// start-up, so that building an error never imports them.
inline constexpr char EXCEPTION_TABLE[] = "_capi";
inline constexpr char SIG_REGISTER_SOURCE[] = "int (int, PyObject *)";
enum SourceKind { SOURCE_ENV = 0, SOURCE_BATCH = 1 };

// The core module's private table, read by `_ndexpr`: it hands over its array
// classes at its own start-up (it imports `_core`, so `_core` cannot bind
// them at its own), and a comparison with an array on the left tells them by
// these classes.
inline constexpr char CORE_TABLE[] = "_capi";
inline constexpr char SIG_REGISTER_ARRAY[] = "int (int, PyObject *)";
enum ArrayKind { ARRAY_VARS = 0, ARRAY_LINEAR = 1, ARRAY_QUADRATIC = 2, ARRAY_NONLINEAR = 3, ARRAY_KINDS = 4 };

using PtrFn = void *(PyObject *);
using WrapPtrFn = PyObject *(void *);
using ErrorMsgFn = PyObject *(void *);
using LogCallbackFn = int(char *, void *);
using CallbackFn = int(void *, void *, int, void *);
/// An MLinExpr's (A, x, b) when it is compact, None when it is full; a new
/// reference, NULL with an exception set.
using ExtractAxbFn = PyObject *(PyObject *);
/// Keeps `cls` (a new reference is taken) as the class of the SourceKind
/// `kind`; 0, or -1 with an exception set.
using RegisterSourceFn = int(int, PyObject *);
/// Keeps `cls` (a new reference is taken) as the array class of the ArrayKind
/// `kind`; 0, or -1 with an exception set.
using RegisterArrayFn = int(int, PyObject *);

/// Binds `_basics._ptr`, the handle-capsule reader every module takes, into
/// this module's copy of the shared layer (once, in the module's start-up
/// order); throws the binding's import errors.
void bind_ptr();

/// The raw pointer of a handle capsule: NULL for None; throws the error
/// `_ptr` sets for any other object.
void *pointer_of(nb::handle capsule);

/// The raw pointer in `obj.<field>`, read by ordinary attribute lookup.
void *field_pointer(nb::handle obj, PyObject *field);

}  // namespace interop
