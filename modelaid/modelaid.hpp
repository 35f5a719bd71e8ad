// ruzadeze._modelaid: helpers through which Model methods turn user arguments
// into element indices, normalized expressions, index and name lists, and
// coefficient arrays. Declarations shared by the module's source files.
#pragma once

#include "interop.hpp"

namespace modelaid {

/// Objects taken from other modules at start-up; borrowed references kept
/// for the process (written once by the module body, never released).
struct Imports {
    PyObject *dis = nullptr, *functools = nullptr, *itertools = nullptr, *operator_ = nullptr;
    PyObject *Iterable = nullptr;
    // ruzadeze._core
    PyObject *Constr = nullptr, *ZoltraError = nullptr, *QConstr = nullptr, *Var = nullptr;
    PyObject *SOS = nullptr, *GenConstr = nullptr, *NLExpr = nullptr, *isscalar = nullptr;
    PyObject *tupledict = nullptr;
    PyTypeObject *LinExpr = nullptr, *QuadExpr = nullptr;
    // ruzadeze._ztr
    PyObject *ZTR = nullptr;
    // ruzadeze._ndexpr
    PyObject *MConstr = nullptr, *MLinExpr = nullptr, *MQConstr = nullptr, *MQuadExpr = nullptr;
    PyObject *MVar = nullptr, *MGenConstr = nullptr, *MNLExpr = nullptr;
    // ruzadeze._basics
    PyObject *isstr = nullptr;
    // module constants
    PyObject *err_convert = nullptr;  // (-1, "Unable to convert argument to an expression")
    PyObject *none_pair = nullptr;    // (None, None)
    bool debug = true;                // the interpreter's __debug__
};

extern Imports g;

/// isinstance(obj, cls); throws on a failing test.
bool is_instance(nb::handle obj, PyObject *cls);

/// A ZTR constant, read from the namespace at the time of the call.
nb::object ztr(const char *name);

/// Raises ZoltraError(code, message) with the class taken from ruzadeze._core.
[[noreturn]] void raise_zoltra(nb::handle code, nb::handle message);
[[noreturn]] void raise_zoltra(nb::handle code, const char *message);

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
