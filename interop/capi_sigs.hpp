// Signature texts of the published C-level functions; a binder compares
// them byte for byte with the capsule names of the publisher's table.
#pragma once

#include <Python.h>

namespace interop {

inline constexpr char SIG_PTR[] = "void *(PyObject *)";
inline constexpr char SIG_WRAPPTR[] = "PyObject *(void *)";
inline constexpr char SIG_ERRORMSG[] = "PyObject *(void *)";
inline constexpr char SIG_LOGCALLBACK[] = "int (__stdcall )(char *, void *)";
inline constexpr char SIG_CALLBACK[] = "int (__stdcall )(void *, void *, int, void *)";

using PtrFn = void *(PyObject *);
using WrapPtrFn = PyObject *(void *);
using ErrorMsgFn = PyObject *(void *);
using LogCallbackFn = int(char *, void *);
using CallbackFn = int(void *, void *, int, void *);

}  // namespace interop
