// Seams between the parts of ruzadeze._core: the scalar expression types and
// their arithmetic on one side, the element handles, environments and
// callback trampolines on the other.
#pragma once

#include <Python.h>

#include <nanobind/nanobind.h>

#include "capi_sigs.hpp"

namespace nb = nanobind;

namespace core {

// ---- The module's static data ------------------------------------------------

/// The types the module creates and the objects it keeps, each set once (by
/// the start-up, or on first use where noted) and kept for the process.
struct Statics {
    // Types, created by register_handles and register_expressions.
    PyTypeObject *Var = nullptr;  // handles; expressions (operand kinds)
    PyTypeObject *LinExpr = nullptr;  // linexpr; expressions; bound by layout in _model, _modelaid, _ndexpr
    PyTypeObject *QuadExpr = nullptr;  // quadexpr; expressions; bound by layout in the same modules
    PyTypeObject *GenExpr = nullptr;  // nlexpr; expressions
    PyTypeObject *NLExpr = nullptr;  // nlexpr; expressions
    PyTypeObject *ExprTree = nullptr;  // nlexpr (`_ExprTree`)
    PyTypeObject *TempConstr = nullptr;  // tempconstr
    PyTypeObject *TupleDict = nullptr;  // tupledict
    PyTypeObject *Column = nullptr;  // tupledict
    PyTypeObject *TermRun = nullptr;  // linexpr: terms a LinExpr holds outside its lists (not in the module)
    PyTypeObject *QuadTermRun = nullptr;  // quadexpr: terms a QuadExpr holds outside its lists (not in the module)
    PyObject *LogRecord = nullptr;  // `_LogRecord`, the log callback's record: env
    // Kept objects.
    PyObject *one = nullptr;  // the floats 1.0 and -1.0, shared coefficients of summed variables: linexpr
    PyObject *minus_one = nullptr;
    // The array classes of `_ndexpr` by interop::ArrayKind, handed over at its
    // start-up through register_array; NULL before: tempconstr.
    PyObject *array_classes[interop::ARRAY_KINDS] = {};
    // Freed objects kept for reuse by linexpr, as the interpreter keeps its
    // own: LinExprs of the exact type with their two empty lists, and term runs.
    static constexpr int kKeepFreed = 16;
    PyObject *freed_linexprs[kKeepFreed] = {};
    int n_freed_linexprs = 0;
    PyObject *freed_runs[kKeepFreed] = {};
    int n_freed_runs = 0;
};
extern Statics statics;

// ---- Scalar expressions (expressions.cpp, linexpr.cpp, quadexpr.cpp, ...) ----

/// Creates LinExpr, QuadExpr, TempConstr, GenExpr, NLExpr, _ExprTree,
/// Column and tupledict and adds them to the module.
void register_expressions(nb::module_ m);

/// Arithmetic shared by every operand kind (numbers, Var, LinExpr, QuadExpr,
/// NLExpr); new reference, NULL with an error set, or Py_NotImplemented.
PyObject *expr_add(PyObject *a, PyObject *b);
PyObject *expr_sub(PyObject *a, PyObject *b);
PyObject *expr_mul(PyObject *a, PyObject *b);
PyObject *expr_truediv(PyObject *a, PyObject *b);
PyObject *expr_pow(PyObject *a, PyObject *b, PyObject *mod);
PyObject *expr_neg(PyObject *a);
/// Comparisons build a TempConstr (<=, >=, ==); others give NotImplemented.
PyObject *expr_richcompare(PyObject *a, PyObject *b, int op);

/// Published in the private table: keeps an array class of `_ndexpr`.
int register_array(int kind, PyObject *cls) noexcept;

// ---- Handles, environments, callbacks (handles.cpp, env.cpp, callbacks.cpp) ----

/// Creates Var, Constr, SOS, QConstr, GenConstr, NLConstr, Env, ParamClass,
/// CallbackClass, zoltra and the trampolines' table.
void register_handles(nb::module_ m);

}  // namespace core
