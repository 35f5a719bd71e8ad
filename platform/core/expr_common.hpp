// Scalar expressions of ruzadeze._core: what the expression sources share
// (operand kinds, term-list helpers, tree builders). Raw C API throughout:
// every function returns NULL or -1 with a Python error set on failure.
#pragma once

#include <Python.h>

#include "core_layout.hpp"

namespace core::expr {

using Lin = interop::LinExprLayout;
using Quad = interop::QuadExprLayout;

/// The types created by register_expressions; borrowed, process lifetime.
extern PyTypeObject *GenExpr_Type;
extern PyTypeObject *NLExpr_Type;
extern PyTypeObject *ExprTree_Type;
extern PyTypeObject *TempConstr_Type;
extern PyTypeObject *Column_Type;
extern PyTypeObject *TupleDict_Type;

/// What an arithmetic or comparison operand is. Number covers everything
/// that converts to a float and is not a container (so NumPy arrays, even of
/// size 1, are Other and decide through their own operators).
enum class Kind { Error, Number, Var, Lin, Quad, NL, Gen, Other };

/// Classifies `o`; for Number stores its value in `*value`. Error means the
/// float conversion of a number-like object failed (error set).
Kind classify(PyObject *o, double *value);

bool is_var(PyObject *o);
bool is_linexpr(PyObject *o);
bool is_quadexpr(PyObject *o);

// ---- LinExpr (linexpr.cpp) ----

/// Term index argument: an integer in [0, n); TypeError or IndexError else.
int term_index(PyObject *arg, Py_ssize_t n, Py_ssize_t *out);

/// New empty LinExpr (constant 0.0, two new lists, pending None).
Lin *lin_new();
/// Number of terms after checking that both term fields are lists; -1 with
/// TypeError when another module left something else in them.
Py_ssize_t lin_size(Lin *le);
/// Coefficient i of `list` as a C double; -1 with an error set.
int coeff_at(PyObject *list, Py_ssize_t i, double *out);
int lin_add_term(Lin *le, double coeff, PyObject *var);
/// Adds `mult` times `src` (constant and terms); `src` may be `dst`.
int lin_add_lin(Lin *dst, Lin *src, double mult);
int lin_scale(Lin *le, double mult);
/// New LinExpr equal to `mult` times `src`, with lists of its own.
Lin *lin_copy(Lin *src, double mult);
/// Adds `mult` times a Number, Var or LinExpr operand of kind `k`.
int lin_add_operand(Lin *dst, PyObject *o, Kind k, double value, double mult);
/// New LinExpr holding a Number, Var or LinExpr operand (a copy).
Lin *lin_from_operand(PyObject *o, Kind k, double value);
/// Name shown for a variable: its VarName, else its str(); new reference.
PyObject *var_label(PyObject *var);
/// Display text of the terms, e.g. "x + 2.0 y - 1.0"; new reference.
PyObject *lin_text(Lin *le);

// ---- QuadExpr (quadexpr.cpp) ----

/// New QuadExpr over `lin` (stolen), or over a new empty LinExpr when NULL.
Quad *quad_new(Lin *lin);
Py_ssize_t quad_size(Quad *qe);
int quad_add_term(Quad *qe, double coeff, PyObject *v1, PyObject *v2);
/// Adds `mult` times `src` (linear part and quadratic terms); `src` may be `dst`.
int quad_add_quad(Quad *dst, Quad *src, double mult);
int quad_scale(Quad *qe, double mult);
Quad *quad_copy(Quad *src, double mult);
/// Adds `mult` times a Number, Var, LinExpr or QuadExpr operand.
int quad_add_operand(Quad *dst, PyObject *o, Kind k, double value, double mult);
/// New QuadExpr a * b of two linear expressions.
Quad *lin_times_lin(Lin *a, Lin *b);
/// The linear part, checked to be a LinExpr; borrowed.
Lin *quad_lin(Quad *qe);

// ---- Expression trees (nlexpr.cpp) ----

/// New tree node; `children` (a tuple) is stolen.
PyObject *tree_node(int opcode, PyObject *children);
PyObject *tree_constant(double value);
PyObject *tree_variable(PyObject *var);
PyObject *tree_binary(int opcode, PyObject *left, PyObject *right);
PyObject *tree_unary(int opcode, PyObject *arg);
/// One tree for a Var, LinExpr, QuadExpr, NLExpr or number; TypeError else.
PyObject *coerce_to_tree(PyObject *o);
/// New NLExpr over `tree` (borrowed).
PyObject *nlexpr_new(PyObject *tree);
/// NLExpr of `opcode` over the trees of two operands, or NotImplemented
/// when one of them has no tree.
PyObject *nl_binary(int opcode, PyObject *a, PyObject *b);

// ---- TempConstr (tempconstr.cpp) ----

/// New constraint temporary; `sense` is one of '<', '>', '=', 'I'.
PyObject *tempconstr_new(PyObject *lhs, char sense, PyObject *rhs);

// ---- registration, one per source ----
int register_linexpr(PyObject *module);
int register_quadexpr(PyObject *module);
int register_nlexpr(PyObject *module);
int register_tempconstr(PyObject *module);
int register_tupledict(PyObject *module);

}  // namespace core::expr
