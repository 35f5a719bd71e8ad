// Internals of MLinExpr shared between its data-model file and its
// arithmetic file: state tests and the builders the operators call directly.
#pragma once

#include "arrays.hpp"
#include "builders.hpp"
#include "ndexpr.hpp"
#include "state.hpp"

namespace ndexpr::mle {

using build::allows_compact;
using build::keep_compact;
using interop::LinExprLayout;

/// `_matmulparts` is not None.
bool is_compact(nb::handle self);
/// Compact, and the class switch of MLinExpr equals 1.
bool compact_road(nb::handle self);
bool is_mlinexpr(nb::handle o);
bool is_mvar(nb::handle o);
bool is_ndarray(nb::handle o);
bool is_sparse(nb::handle o);
bool is_linexpr(nb::handle o);
bool is_quadexpr(nb::handle o);
bool is_var(nb::handle o);
bool is_nlexpr(nb::handle o);
bool is_scalar(nb::handle o);

LinExprLayout *as_linexpr(PyObject *o);
/// A new empty LinExpr.
nb::object new_linexpr();
/// A new LinExpr owning the two lists given (stolen) and the constant.
nb::object linexpr_with(nb::object coeffs, nb::object vars, double constant);

/// A new list with the items of list `src`.
nb::object list_copy(PyObject *src);
/// Brings pending terms of a LinExpr element into its lists.
void flatten_element(PyObject *le);
Py_ssize_t parts_count(nb::handle self);
nb::object parts_of(nb::handle self);
/// Unpacks exactly two items, with the interpreter's unpacking errors.
std::pair<nb::object, nb::object> unpack2(nb::handle obj);
/// Merges the parts and returns the single (A, x); the expression has parts.
std::pair<nb::object, nb::object> single_part(nb::handle self);

/// MLinExpr(wraponly=arr).
nb::object wrap_full(nb::handle arr);
/// MLinExpr(matmulparts=parts, b=b).
nb::object make_compact(nb::handle parts, nb::handle b);
/// Stores `o` (a new reference, stolen) into an object-array cell, which
/// may be unaligned (a field of a packed record).
inline void put_cell(char *p, nb::object o) {
    PyObject *old = load<PyObject *>(p);
    PyObject *now = o.release().ptr();
    std::memcpy(p, &now, sizeof now);
    Py_XDECREF(old);
}

/// A new object array of `shape` holding `make(k)` at flat position k, made
/// with the cyclic collector paused. `cells`, when not negative, is the
/// number of source cells `make` reads: a shape of another size raises
/// ValueError before any is read.
template <class F>
nb::object full_array(nb::handle shape, F &&make, Py_ssize_t cells = -1) {
    nb::object arr = numpy().attr("empty")(shape, nb::arg("dtype") = "O");
    GcPause pause;
    ArrayView v(arr, true);
    if (cells >= 0) require_cells(v, static_cast<size_t>(cells));
    Py_ssize_t k = 0;
    v.for_each([&](char *p) { put_cell(p, make(k++)); });
    return arr;
}
nb::object zeros(nb::handle shape);
nb::object zeros_full(nb::handle shape);
nb::object to_full(nb::handle self);

/// `_extract_Axb` of a compact MLinExpr, None for a full one, for the
/// model's constraint adder; published in the module's private table. A new
/// reference, NULL with an exception set.
PyObject *capi_extract_axb(PyObject *self) noexcept;
void convert_to_full(nb::handle self);
void concat_parts(nb::handle self);
nb::object copy(nb::handle self);
nb::object from_mvar(nb::handle x, bool force_full);
nb::object from_var(nb::handle v);
nb::object from_linexpr(nb::handle le);
nb::object from_affine(nb::handle x_left, nb::handle A, nb::handle x_right, nb::handle b);
void add_matmul_part(nb::handle self, nb::handle A, nb::handle x);
nb::object shape_of(nb::handle self);
Py_ssize_t size_of(nb::handle self);
/// Raises TypeError for a complex operand, which float64 would truncate.
void reject_complex(nb::handle obj);
/// np.array(obj, dtype=float64, copy=True), complex refused.
nb::object float_array(nb::handle obj);

/// `x @ y` of two MVars where the conversion of x takes the compact road
/// and the product has one element: the compact MQuadExpr, built directly.
/// An empty object otherwise; the caller then converts and multiplies.
nb::object mvar_matmul_mvar(nb::handle x, nb::handle y);

/// Operators (second file).
void bind_arith(nb::handle cls);
nb::object iadd(nb::handle self, nb::handle other);

/// 1.0 / arr element-wise for a constant divisor array (float64 for real
/// numbers).
nb::object reciprocal_array(nb::handle arr);

}  // namespace ndexpr::mle
