// Seams between the parts of ruzadeze._core: the scalar expression types and
// their arithmetic on one side, the element handles, environments and
// callback trampolines on the other.
#pragma once

#include <Python.h>

#include <nanobind/nanobind.h>

namespace nb = nanobind;

namespace core {

// ---- Scalar expressions (expressions.cpp, linexpr.cpp, quadexpr.cpp, ...) ----

/// The types, created by register_expressions; borrowed, process lifetime.
extern PyTypeObject *LinExpr_Type;
extern PyTypeObject *QuadExpr_Type;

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

// ---- Handles, environments, callbacks (handles.cpp, env.cpp, callbacks.cpp) ----

/// The Var type, created by register_handles; borrowed, process lifetime.
extern PyTypeObject *Var_Type;

/// Creates Var, Constr, SOS, QConstr, GenConstr, NLConstr, Env, ParamClass,
/// CallbackClass, zoltra and the trampolines' table.
void register_handles(nb::module_ m);

}  // namespace core
