// Object layouts of the scalar expression types of ruzadeze._core, which the
// array modules read and write directly.
#pragma once

#include <Python.h>

namespace interop {

/// A linear expression: constant + sum(coeffs[i] * vars[i]). `pending` is
/// None when the two lists hold every term; otherwise it holds terms that
/// come before those of the lists, which `_flatten` (and every `_core`
/// method that reads terms by index) moves into the lists.
struct LinExprLayout {
    PyObject_HEAD double constant;
    PyObject *coeffs;  // list of float
    PyObject *vars;  // list of Var, parallel to coeffs
    PyObject *pending;  // None, or terms not yet merged into the lists
};
static_assert(sizeof(LinExprLayout) == 48);

/// A quadratic expression: linear part + sum(coeffs[i] * vars1[i] * vars2[i]).
/// `pending` is None when the three lists hold every quadratic term;
/// otherwise it holds terms that come before those of the lists, which
/// `_flatten` and `size` (and every `_core` method that reads terms by
/// index) move into the lists. Other modules never write it.
struct QuadExprLayout {
    PyObject_HEAD PyObject *linexpr;  // LinExpr
    PyObject *coeffs;
    PyObject *vars1;
    PyObject *vars2;
    PyObject *pending;  // None, or quadratic terms not yet merged into the lists
};
static_assert(sizeof(QuadExprLayout) == 56);

/// An element handle (Var, Constr, ...): the model capsule (or None, NULL
/// when never set) and the element index.
struct HandleLayout {
    PyObject_HEAD PyObject *cmodel;
    long long index;
};
static_assert(sizeof(HandleLayout) == 32);

}  // namespace interop
