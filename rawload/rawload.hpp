// ruzadeze._rawload: whole models and quadratic objective terms loaded
// straight from the caller's typed buffers, with strict buffer checks.
#pragma once

#include "capi_sigs.hpp"
#include "cvalues.hpp"
#include "errors.hpp"
#include "interop.hpp"

namespace rawload {

/// What the module binds and imports at start-up, kept for the process.
struct Statics {
    interop::ErrorMsgFn *get_env_errormsg_string = nullptr;
    interop::ErrorMsgFn *get_model_errormsg_string = nullptr;
    interop::WrapPtrFn *wrapptr = nullptr;
    PyObject *Env = nullptr, *ZoltraError = nullptr, *Model = nullptr, *ZTR = nullptr;
    // Interned attribute names.
    PyObject *MAXINT = nullptr, *MINIMIZE = nullptr, *cenv = nullptr, *cmodel = nullptr;
};
extern Statics statics;

/// Element types of numeric buffers, with the C type each is passed as.
enum class Elem { Int32, UInt64, Float64 };

/// Takes the buffer of `obj` for argument `name` as a one-dimensional,
/// contiguous array of `elem`, refusing anything else with the module's
/// messages; when `length` is a valid handle, the item count must equal it
/// (compared with !=). Returns the item count; `out` holds the export.
Py_ssize_t take_view(const char *name, nb::handle obj, Elem elem, nb::handle length, interop::BufferView &out);

/// Takes a bytes or bytearray argument (subclasses included) as a byte
/// buffer; when `length` is a valid handle, its byte count must equal it.
void take_bytes(const char *name, nb::handle obj, nb::handle length, interop::BufferView &out);

/// A count argument as the value everything else sees: an integer (an int
/// subclass or an object with __index__) becomes a plain int, converted once,
/// so that its own comparison methods never decide a check whose value the
/// library then uses; any other object is returned as given.
nb::object count_value(nb::handle count);

/// Raises ValueError("'<name>' cannot be greater than <MAXINT>") when
/// `count > ZTR.MAXINT`.
void check_count(const char *name, nb::handle count);

void bind_checks(nb::module_ m);
void bind_load(nb::module_ m);
void bind_qpterms(nb::module_ m);

}  // namespace rawload
