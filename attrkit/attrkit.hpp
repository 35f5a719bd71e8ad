// The attribute engine: module state shared by its files, and the helpers
// that open model handles, convert names, indices and values, and raise the
// engine's errors.
#pragma once

#include "errors.hpp"
#include "interop.hpp"
#include "capi_sigs.hpp"
#include "ztr.h"

namespace attrkit {

// ---- Module state, made once at start-up and kept for the process ----

/// The module's static data. The names it imports (`ZTR`, `_stringtobytes`,
/// `_bytestostring`, `_isscalar`) stay module globals read at each use
/// through `global`, so that a replaced global takes effect; `ZoltraError`
/// is raised through the interop layer, as in every module.
struct Statics {
    // Interned member names.
    PyObject *cmodel;  // `_cmodel`: model_of, checked_element_index (single), geterrormsg (descriptor)
    PyObject *cenv;  // `_cenv`: geterrormsg (descriptor)
    PyObject *typename_;  // `_typename`: checked_element_index (single), raise_no_attribute
    PyObject *typeenum;  // `_typeenum`: check_kind (single), py_prefetchattr (listing)
    PyObject *cindex;  // `__cindex__`: checked_element_index (single)
    // Kept objects.
    PyObject *module_dict;  // the module's namespace (borrowed; the module lives for the process): global
    PyObject *err_freed;  // the argument pair (0, "Model has already been freed"): single
    // Bound C functions.
    interop::ErrorMsgFn *c_env_errormsg;  // `_exception._get_env_errormsg_string`: geterrormsg (descriptor)
    interop::ErrorMsgFn *c_model_errormsg;  // `_exception._get_model_errormsg_string`: geterrormsg (descriptor)
};
extern Statics statics;

// ---- Module globals (imported names), looked up at each use ----

/// The module global `name` (new reference); NameError when it is missing.
nb::object global(const char *name);

/// `ZTR.<name>` (new reference), read at the time of the call.
nb::object ztr_const(const char *name);

// ---- Handles, names, indices ----

/// Opens `obj._cmodel` with `_ptr`; NULL stands for None.
ZTRmodel *model_of(nb::handle obj);

/// Opens a model capsule (or None) with `_ptr`.
ZTRmodel *open_model(nb::handle cmodel);

/// `_stringtobytes(attrname)`: the name as bytes (new reference).
nb::object name_bytes(nb::handle attrname);

/// The text of a bytes object for the solver, refusing embedded NUL bytes
/// with ValueError so nothing is silently cut short. Borrowed from `b`.
const char *c_text(nb::handle b);

/// Like c_text, but returns nullptr for a name that holds a NUL byte (such a
/// name is in no catalogue).
const char *c_name(nb::handle b);

/// An element index: ints and objects with `__index__` as they are, other
/// numbers only when integral (TypeError otherwise, so 2.7 never addresses
/// element 2); values beyond 64 bits are clamped (they fail the 32-bit check
/// anyway).
long long index_value(PyObject *o);

/// index_value checked against the 32-bit range (OverflowError).
int index_to_int32(PyObject *o);

/// The integer conversion of a value (`__index__`, or `__int__`, which
/// truncates a float); TypeError without one, OverflowError outside 32 bits.
int value_to_int32(PyObject *o);

/// An int object as a 32-bit int; OverflowError outside the range.
int long_to_int32(PyObject *o);

/// One character code as the solver's byte; ValueError above 255.
char char_to_byte(Py_UCS4 code, PyObject *ch);

/// The one-character str for a byte read back from the solver (new
/// reference); the byte counts as unsigned.
nb::object byte_to_str(char c);

/// `_bytestostring` of a NUL-terminated library text ("" for NULL).
nb::object text_to_str(nb::handle bytestostring, const char *s);

// ---- Errors ----

/// AttributeError "'ruzadeze.T' object has no attribute 'N'".
[[noreturn]] void raise_no_attribute(nb::handle obj, nb::handle attrname);

/// AttributeError carrying the solver's last error text for `obj`.
[[noreturn]] void raise_solver_text(nb::handle obj);

// ---- The catalogue ----

/// An attribute descriptor: value type, element kind, settable flag.
struct Descriptor {
    int type = -1;
    int kind = -1;
    int settable = 0;
};

/// Looks `attrname` (already converted to bytes as `uattrname`) up in the
/// catalogue of the model of `obj`; AttributeError for an unknown name.
Descriptor lookup_descriptor(nb::handle obj, nb::handle attrname, nb::handle uattrname);

/// The solver's last error text for the model or environment of `obj`.
nb::object geterrormsg(nb::handle obj);

// ---- Module functions ----

nb::object py_geterrormsg(nb::handle obj);
nb::object py_getattrinfo(nb::handle obj, nb::handle attrname);
nb::object py_getattr(nb::handle obj, nb::handle attrname, nb::handle is_model);
nb::object py_setattr(nb::handle obj, nb::handle attrname, nb::handle newval, nb::handle is_model);
nb::object py_gettypedattrlist(nb::handle obj, nb::handle attrname, nb::handle attrtype, nb::handle inputlist);
nb::object py_settypedattrlist(nb::handle obj, nb::handle attrname, nb::handle attrtype, nb::handle indlist,
                               nb::handle newval);
nb::object py_prefetchattr(nb::handle obj, nb::handle attrname, nb::handle is_model);
nb::object py_attrlist(nb::handle cmodel, nb::handle type);

}  // namespace attrkit
