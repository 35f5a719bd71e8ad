// ruzadeze._modelaid: helpers through which Model methods turn user arguments
// into element indices, normalized expressions, index and name lists, and
// coefficient arrays. Declarations shared by the module's source files.
#pragma once

#include "errors.hpp"
#include "interop.hpp"
#include "owner.hpp"
#include "ztr_constants.h"

namespace modelaid {

/// The module's static data: objects taken from other modules, constants and
/// the module's own helper class, written once by the start-up and kept for
/// the process (never released). The imported names are module globals too.
struct Statics {
    // Standard modules and types.
    PyObject *dis = nullptr;  // get_instructions: the generator-expression helpers (genexpr)
    PyObject *functools = nullptr;  // a module global only, no user here
    PyObject *itertools = nullptr;  // listify
    PyObject *operator_ = nullptr;  // a module global only, no user here
    PyObject *Iterable = nullptr;  // collections.abc.Iterable: listify
    // ruzadeze._core
    PyObject *Constr = nullptr;  // extract (constr_kind)
    PyObject *QConstr = nullptr;  // extract (qconstr_kind)
    PyObject *Var = nullptr;  // extract (var_kind), coerce, coldata
    PyObject *SOS = nullptr;  // extract (sos_kind)
    PyObject *GenConstr = nullptr;  // extract (genconstr_kind)
    PyObject *NLExpr = nullptr;  // coerce
    PyObject *isscalar = nullptr;  // _isscalar: coerce
    PyObject *tupledict = nullptr;  // coldata
    PyTypeObject *LinExpr = nullptr;  // bound with its layout: coerce
    PyTypeObject *QuadExpr = nullptr;  // bound with its layout: coerce
    // ruzadeze._ztr
    PyObject *ZTR = nullptr;  // its constants, read at each use: ztr (common)
    // ruzadeze._ndexpr
    PyObject *MConstr = nullptr;  // extract (constr_kind)
    PyObject *MLinExpr = nullptr;  // coerce
    PyObject *MQConstr = nullptr;  // extract (qconstr_kind)
    PyObject *MQuadExpr = nullptr;  // coerce
    PyObject *MVar = nullptr;  // extract (var_kind), coerce, coldata
    PyObject *MGenConstr = nullptr;  // extract (genconstr_kind)
    PyObject *MNLExpr = nullptr;  // coerce
    // ruzadeze._basics
    PyObject *isstr = nullptr;  // _isstr, imported at start-up; names applies its type-flag test directly
    // Constants.
    PyObject *err_convert = nullptr;  // (-1, "Unable to convert argument to an expression"): coerce
    PyObject *none_pair = nullptr;  // (None, None): coerce
    // The module's own class.
    PyObject *argvals_class = nullptr;  // _instruction_argvals: the generator-expression helpers (genexpr)
};

extern Statics statics;

using interop::is_instance;

/// A ZTR constant, read from the namespace at the time of the call.
nb::object ztr(const char *name);

/// What an f-string gives for `obj`: format(obj, "").
nb::object fstring_text(nb::handle obj);

// Handle-to-index extraction.
nb::object extract_varlike_cindex(nb::handle source, nb::handle model);
nb::object extract_constrlike_cindex(nb::handle source, nb::handle model);
nb::object extract_qconstrlike_cindex(nb::handle source, nb::handle model);
nb::object extract_genconstrlike_cindex(nb::handle source, nb::handle model);
nb::object extract_soslike_cindex(nb::handle source, nb::handle model);

// Expression coercion.
nb::object simpleexpr(nb::handle arg);
nb::object convert_mle_to_predvar_predval(nb::handle mle);
nb::object coerce_into_nlexpr(nb::handle nle);
nb::object unpack_minus(nb::handle nle);

// Quadratic term packing.
nb::object quadexpr_to_qarrays(nb::handle cmodel, nb::handle quadexpr);

// Element names.
nb::object indexname(nb::handle name, nb::handle index);
nb::object nd_indexed_names(nb::handle prefix, nb::handle shape);

// Keys of generator expressions.
nb::object simplify_tuple(nb::handle tup);
nb::object instruction_argvals(nb::handle c);
nb::object genexpr_key(nb::handle x);
/// Creates the iterator class behind `_instruction_argvals` (not exported).
void make_argvals_class(nb::module_ m);

// Index-set expansion: creates the class `_listify` in `m`.
void bind_listify(nb::module_ m);

// Callback data mapping and event masks.
nb::object map_coldata_to_vars(nb::handle coldata, nb::handle v, nb::handle dtype);
nb::object wheres_bitvector(nb::handle wheres);

}  // namespace modelaid
