// Direct builders of the compact objects of the array classes: instances
// whose fields are set without their constructors' checks (the objects are
// made here and are well formed by construction), one-dimensional variable
// vectors, and the sparse matrices of parts and triples made from typed
// arrays filled natively. The sparse matrices are assembled field by field
// as scipy.sparse's constructors leave them, once a matrix made by the
// constructor has shown that layout; a library laying them out otherwise
// has every matrix made by its constructor.
#pragma once

#include "arrays.hpp"
#include "ndexpr.hpp"
#include "state.hpp"

#include <cstdint>
#include <type_traits>

namespace ndexpr::build {

/// `cls._keep_compact == 1`: the class switch of the compact form.
bool keep_compact(nb::handle cls);
/// Whether an array of `shape` may take the compact form: at most two
/// dimensions, at most one of them longer than 1.
bool allows_compact(nb::handle shape);

/// A new instance of a plain class of this module, no field set yet.
nb::object bare(PyObject *cls);

/// True when `arr` is a writable object ndarray, which the MVar
/// constructor's `require` hands back unchanged; `first` is then its first
/// cell in row-major order, borrowed (NULL for an empty array).
bool plain_vararr(nb::handle arr, PyObject **first);

/// A new MVar over `arr`, which is taken as it is when it is a writable
/// object ndarray (what the constructor's `require` hands back unchanged);
/// its model is that of its first cell. Any other array goes through the
/// constructor's `require`.
nb::object mvar_over(nb::handle arr);

/// `x.copy()` of an MVar: a new MVar over the same variable array (the
/// method itself for a subclass).
nb::object mvar_copy(nb::handle x);

/// A new one-dimensional MVar over the variables of MVar `x` in row-major
/// order: a reshape of its array to one dimension.
nb::object flat_mvar(nb::handle x);

/// A new compact MLinExpr holding `parts` (a list) and the constants `b`.
nb::object compact_mlinexpr(nb::handle parts, nb::handle b);

/// A new compact MQuadExpr holding `quadparts` (a list) and `ndle`.
nb::object compact_mquadexpr(nb::handle quadparts, nb::handle ndle);

/// A new one-dimensional array of `n` entries of `dtype`, written by
/// `fill(ptr)` with `T` its C type.
template <class T, class F>
nb::object filled(Py_ssize_t n, nb::handle dtype, F &&fill) {
    nb::object arr = statics_with_numpy().empty(n, dtype);
    ArrayView v(arr, true);
    if (n > 0) fill(reinterpret_cast<T *>(v.at(0)));
    return arr;
}

/// Index arrays of new matrices are int32 while every index fits, as the
/// sparse constructors choose; wider ones stay int64.
inline bool wide_index(Py_ssize_t bound) { return bound > INT32_MAX; }

/// A new index array of `n` entries, int64 when `wide` and int32 otherwise,
/// written by `fill(ptr)` (a generic callable: it is called with either
/// pointer type).
template <class F>
nb::object index_filled(Py_ssize_t n, bool wide, F &&fill) {
    Statics &L = statics_with_numpy();
    return wide ? filled<int64_t>(n, L.int64, fill) : filled<int32_t>(n, L.int32, fill);
}

/// What a new CSR matrix stands for: one made from its three arrays, or
/// one converted from another form (a dense or a diagonal matrix), whose
/// fields the constructor sets in another order.
enum class CsrFrom { arrays, conversion };

/// `scipy.sparse.csr_matrix((data, indices, indptr), shape=(rows, cols))`.
/// Arrays the constructor would keep unconverted (float64 data, int32
/// indices within int32 shapes, the pointers from 0 to the length of
/// indices and data) are set as its fields directly, in the order `from`
/// gives, as the constructor would leave them; others go to the
/// constructor.
nb::object csr(nb::handle data, nb::handle indices, nb::handle indptr, Py_ssize_t rows, Py_ssize_t cols,
               CsrFrom from = CsrFrom::arrays);

/// `scipy.sparse.coo_matrix((data, (row, col)), shape=(rows, cols))`, the
/// arrays set as its fields directly where the constructor would keep them
/// unconverted (float64 data, int32 coordinates within the shape, which
/// the caller may vouch for with `inside` rather than have them read).
nb::object coo(nb::handle data, nb::handle row, nb::handle col, Py_ssize_t rows, Py_ssize_t cols, bool inside = false);

/// The n by n identity in CSR form: float64 ones, ascending indices.
nb::object identity_csr(Py_ssize_t n);

/// The n by n identity in COO form, entries in row order.
nb::object identity_coo(Py_ssize_t n);

/// `coo_matrix(Q, copy=True)`: the same matrix over copies of its arrays,
/// its canonical-format flag kept.
nb::object coo_copy(nb::handle Q);

/// `A.copy()` of a plain csr_matrix: the same matrix over copies of its
/// three arrays.
nb::object csr_copy(nb::handle A);

/// The COO form of CSR matrix `A` with arrays of its own, equal to
/// `coo_matrix(A, copy=True)`: entries in stored order. An empty object
/// when `A` is not a plain csr_matrix with float64 data and consistent
/// arrays; the caller then takes the general road.
nb::object coo_copy_of_csr(nb::handle A);

/// `csr_matrix(M.T if transposed else M, dtype=float64, copy=True)` of a
/// two-dimensional float64 ndarray `M` (any strides), made by two typed
/// passes over its entries: zeros not stored (NaN is, as NumPy's nonzero
/// keeps it), column indices ascending in every row. An empty object for
/// any other operand; the caller then converts as usual.
nb::object dense_csr(nb::handle M, bool transposed);

/// The constants-times-variables product `b @ y` of a float64 constant
/// array `b` (one or two dimensions) and an MVar `y`: the compact MLinExpr
/// the product builder makes (one part, the CSR form of `b`'s rows with
/// zeros not stored, over `y` flattened; zero constants). An empty object
/// where that builder would not take the compact road, would build a
/// diagonal or would raise; the caller then multiplies as usual.
nb::object const_times_mvar(nb::handle b, nb::handle y);

}  // namespace ndexpr::build
