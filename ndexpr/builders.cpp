// Direct builders of compact objects (see builders.hpp).
#include "builders.hpp"

#include "kernels.hpp"

#include <cstring>
#include <initializer_list>
#include <vector>

namespace ndexpr::build {

using namespace nb::literals;
using interop::exact_ndarray;

bool keep_compact(nb::handle cls) {
    nb::object v = getf(cls, statics.s_keep_compact);
    nb::object one = nb::int_(1);
    return interop::check(PyObject_RichCompareBool(v.ptr(), one.ptr(), Py_EQ)) != 0;
}

bool allows_compact(nb::handle shape) {
    Py_ssize_t len = interop::check(PyObject_Length(shape.ptr()));
    nb::object one = nb::int_(1);
    int longer = 0;
    nb::object it = interop::own(PyObject_GetIter(shape.ptr()));
    while (PyObject *raw = PyIter_Next(it.ptr())) {
        nb::object entry = nb::steal(raw);
        if (interop::check(PyObject_RichCompareBool(entry.ptr(), one.ptr(), Py_GT))) ++longer;
    }
    interop::check_pending();
    return len < 3 && longer < 2;
}

namespace {

/// Stores `value` under `name` in the instance dict, in call order (the
/// field order the constructors give).
void put(nb::handle obj, PyObject *name, nb::handle value) { interop::dict_setattr(obj, nb::handle(name), value); }

/// The dimensions of a shape tuple; false for anything else.
bool dims_of(nb::handle shape, std::vector<Py_ssize_t> &out) {
    if (!PyTuple_Check(shape.ptr())) return false;
    out.clear();
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(shape.ptr()); ++i) {
        PyObject *d = PyTuple_GET_ITEM(shape.ptr(), i);
        if (!PyLong_Check(d)) return false;
        Py_ssize_t v = PyLong_AsSsize_t(d);
        if (v == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            return false;
        }
        out.push_back(v);
    }
    return true;
}

nb::object int_tuple(const std::vector<Py_ssize_t> &dims) {
    nb::object t = interop::own(PyTuple_New(static_cast<Py_ssize_t>(dims.size())));
    for (size_t i = 0; i < dims.size(); ++i)
        PyTuple_SET_ITEM(t.ptr(), static_cast<Py_ssize_t>(i),
                         interop::own(PyLong_FromSsize_t(dims[i])).release().ptr());
    return t;
}

nb::object arange_index(Py_ssize_t n, Py_ssize_t bound) {
    return index_filled(n, wide_index(bound), [&](auto *p) {
        for (Py_ssize_t i = 0; i < n; ++i) p[i] = static_cast<std::remove_reference_t<decltype(*p)>>(i);
    });
}

nb::object ones(Py_ssize_t n) {
    return filled<double>(n, statics_with_numpy().float64, [&](double *p) {
        for (Py_ssize_t i = 0; i < n; ++i) p[i] = 1.0;
    });
}

}  // namespace

nb::object bare(PyObject *cls) {
    auto *t = reinterpret_cast<PyTypeObject *>(cls);
    nb::object args = interop::own(PyTuple_New(0));
    return interop::own(t->tp_new(t, args.ptr(), nullptr));
}

bool plain_vararr(nb::handle arr, PyObject **first) {
    if (!exact_ndarray(arr)) return false;
    Py_buffer view;
    if (PyObject_GetBuffer(arr.ptr(), &view, PyBUF_RECORDS_RO | PyBUF_WRITABLE) != 0) {
        PyErr_Clear();
        return false;
    }
    bool objects = view.format && std::strcmp(view.format, "O") == 0 && view.itemsize == sizeof(PyObject *);
    Py_ssize_t size = 1;
    for (int d = 0; d < view.ndim; ++d) size *= view.shape[d];
    // A cell never set reads as None, as through `flat`.
    PyObject *cell = objects && size > 0 ? load<PyObject *>(static_cast<const char *>(view.buf)) : nullptr;
    PyBuffer_Release(&view);
    *first = size > 0 ? (cell ? cell : Py_None) : nullptr;
    return objects;
}

nb::object mvar_over(nb::handle arr) {
    nb::object mv = bare(statics.MVar);
    mvar_init(mv, arr);
    return mv;
}

nb::object mvar_copy(nb::handle x) {
    if (Py_TYPE(x.ptr()) != reinterpret_cast<PyTypeObject *>(statics.MVar)) return x.attr("copy")();
    return mvar_over(interop::own(PyObject_GetAttr(x.ptr(), statics.s_vararr)));
}

nb::object flat_mvar(nb::handle x) {
    nb::object arr = interop::own(PyObject_GetAttr(x.ptr(), statics.s_vararr));
    nb::object flat = interop::own(PyObject_CallMethodOneArg(arr.ptr(), statics.s_reshape, statics.minus_one));
    return mvar_over(flat);
}

nb::object compact_mlinexpr(nb::handle parts, nb::handle b) {
    nb::object e = bare(statics.MLinExpr);
    put(e, statics.s_learr, nb::none());
    put(e, statics.s_matmulparts, parts);
    put(e, statics.s_const, b);
    return e;
}

nb::object compact_mquadexpr(nb::handle quadparts, nb::handle ndle) {
    nb::object e = bare(statics.MQuadExpr);
    put(e, statics.s_qearr, nb::none());
    put(e, statics.s_quadparts, quadparts);
    put(e, statics.s_ndle, ndle);
    return e;
}

namespace {

/// A one-dimensional ndarray of exactly `dtype` (the native type object
/// NumPy shares) whose length goes to `n`; with `owner`, one that owns its
/// memory too. Such arrays pass the sparse constructors unconverted.
bool plain_vector(nb::handle arr, nb::handle dtype, bool owner, Py_ssize_t &n) {
    if (!exact_ndarray(arr)) return false;
    if (!getf(arr, statics.s_dtype).is(dtype)) return false;
    if (owner && !getf(arr, statics.s_base).is_none()) return false;
    ArrayView v(arr, false);
    n = v.size();
    return v.ndim() == 1;
}

/// The instance dict of `obj` (a new reference).
nb::object dict_of(nb::handle obj) { return interop::own(PyObject_GenericGetDict(obj.ptr(), nullptr)); }

/// The field `name` of dict `d`, borrowed (NULL when missing).
PyObject *field(nb::handle d, PyObject *name) { return PyDict_GetItemWithError(d.ptr(), name); }

/// True when the fields of `obj`, in order, are exactly `names`.
bool fields_are(nb::handle obj, std::initializer_list<PyObject *> names) {
    nb::object d = dict_of(obj);
    if (PyDict_GET_SIZE(d.ptr()) != static_cast<Py_ssize_t>(names.size())) return false;
    Py_ssize_t pos = 0;
    PyObject *key = nullptr, *value = nullptr;
    for (PyObject *name : names) {
        if (!PyDict_Next(d.ptr(), &pos, &key, &value)) return false;
        int eq = interop::check(PyObject_RichCompareBool(key, name, Py_EQ));
        if (!eq) return false;
    }
    return true;
}

/// The first `n` entries of a one-dimensional array: a view.
nb::object head(nb::handle arr, Py_ssize_t n) { return interop::own(PySequence_GetSlice(arr.ptr(), 0, n)); }

/// Keeps `limit`, the print limit a constructor set, for the matrices
/// assembled here; false when the other class's constructor set another.
bool keep_print_limit(Statics &L, nb::handle limit) {
    if (L.maxprint.is_valid() && !limit.equal(L.maxprint)) return false;
    nb::handle old = L.maxprint;
    L.maxprint = limit.inc_ref();  // kept for the process, like the other fields
    old.dec_ref();
    return true;
}

/// Whether the CSR constructor, given arrays it keeps as they are, leaves
/// the fields this module assembles: the shape, the print limit, views of
/// the indices and data over the whole arrays, the pointers as given; and
/// whether a matrix converted from a dense one has the same fields with
/// the pointers first.
bool learn_csr(Statics &L) {
    nb::object d = ones(1), i = arange_index(1, 1), p = arange_index(2, 1);
    nb::object A = L.csr_matrix(nb::make_tuple(d, i, p), "shape"_a = int_tuple({1, 1}));
    if (Py_TYPE(A.ptr()) != reinterpret_cast<PyTypeObject *>(L.csr_matrix.ptr())) return false;
    const Statics &s = statics;
    if (!fields_are(A, {s.s_shape_field, s.s_maxprint, s.s_indices, s.s_indptr, s.s_data})) return false;
    nb::object f = dict_of(A);
    if (field(f, s.s_indptr) != p.ptr()) return false;
    if (!getf(nb::handle(field(f, s.s_indices)), s.s_base).is(i)) return false;
    if (!getf(nb::handle(field(f, s.s_data)), s.s_base).is(d)) return false;
    nb::object B = L.csr_matrix(numpy().attr("ones")(int_tuple({1, 1})), "dtype"_a = L.float64, "copy"_a = true);
    if (!fields_are(B, {s.s_shape_field, s.s_maxprint, s.s_indptr, s.s_indices, s.s_data})) return false;
    nb::handle limit = field(f, s.s_maxprint);
    return limit.equal(B.attr("maxprint")) && keep_print_limit(L, limit);
}

/// Whether the COO constructor, given arrays it keeps as they are, leaves
/// the fields this module assembles: the shape, the print limit, the
/// coordinate arrays and data as given, the canonical-format flag unset.
bool learn_coo(Statics &L) {
    nb::object d = ones(1), r = arange_index(1, 1), c = arange_index(1, 1);
    nb::object A = L.coo_matrix(nb::make_tuple(d, nb::make_tuple(r, c)), "shape"_a = int_tuple({1, 1}));
    if (Py_TYPE(A.ptr()) != reinterpret_cast<PyTypeObject *>(L.coo_matrix.ptr())) return false;
    const Statics &s = statics;
    const std::initializer_list<PyObject *> names = {s.s_shape_field, s.s_maxprint, s.s_coords, s.s_data,
                                                     s.s_canonical};
    if (!fields_are(A, names)) return false;
    nb::object f = dict_of(A);
    PyObject *coords = field(f, s.s_coords);
    if (!PyTuple_Check(coords) || PyTuple_GET_SIZE(coords) != 2 || PyTuple_GET_ITEM(coords, 0) != r.ptr() ||
        PyTuple_GET_ITEM(coords, 1) != c.ptr() || field(f, s.s_data) != d.ptr() || field(f, s.s_canonical) != Py_False)
        return false;
    // A copy keeps the same fields in the same order.
    if (!fields_are(L.coo_matrix(A, "copy"_a = true), names)) return false;
    return keep_print_limit(L, field(f, s.s_maxprint));
}

bool csr_assembled(Statics &L) {
    if (L.csr_assembled < 0) L.csr_assembled = learn_csr(L) ? 1 : 0;
    return L.csr_assembled == 1;
}

bool coo_assembled(Statics &L) {
    if (L.coo_assembled < 0) L.coo_assembled = learn_coo(L) ? 1 : 0;
    return L.coo_assembled == 1;
}

/// The least and the greatest of the `n` > 0 entries at `p`, in a loop
/// that vectorizes (four lanes, so that no lane waits on the one before);
/// with `Copy`, the entries are copied to `q` on the way.
template <bool Copy>
void int32_range(const int32_t *p, Py_ssize_t n, int32_t *q, int32_t &least, int32_t &greatest) {
    int32_t lo[4] = {p[0], p[0], p[0], p[0]}, hi[4] = {p[0], p[0], p[0], p[0]};
    Py_ssize_t k = 0;
    for (; k + 4 <= n; k += 4)
        for (int j = 0; j < 4; ++j) {
            const int32_t i = p[k + j];
            if constexpr (Copy) q[k + j] = i;
            lo[j] = i < lo[j] ? i : lo[j];
            hi[j] = i > hi[j] ? i : hi[j];
        }
    for (; k < n; ++k) {
        if constexpr (Copy) q[k] = p[k];
        lo[0] = p[k] < lo[0] ? p[k] : lo[0];
        hi[0] = p[k] > hi[0] ? p[k] : hi[0];
    }
    for (int j = 1; j < 4; ++j) {
        lo[0] = lo[j] < lo[0] ? lo[j] : lo[0];
        hi[0] = hi[j] > hi[0] ? hi[j] : hi[0];
    }
    least = lo[0];
    greatest = hi[0];
}

/// True when every index of the int32 array `idx` lies in [0, bound).
bool indices_below(nb::handle idx, Py_ssize_t bound) {
    ArrayView v(idx, false);
    if (const int32_t *p = v.packed<int32_t>()) {
        if (v.size() == 0) return true;
        int32_t lo = 0, hi = 0;
        int32_range<false>(p, v.size(), nullptr, lo, hi);
        return lo >= 0 && hi < bound;
    }
    for (Py_ssize_t k = 0; k < v.size(); ++k) {
        int32_t i = load<int32_t>(v.at(k));
        if (i < 0 || i >= bound) return false;
    }
    return true;
}

/// `idx.copy()` of a packed int32 array whose every index lies in [0,
/// `bound`), read once: the copy is written while the least and the
/// greatest index are taken. An empty object for any other array (one
/// not packed included: the caller then copies and checks as usual) or an
/// index outside.
nb::object copy_below(nb::handle idx, Py_ssize_t bound) {
    ArrayView v(idx, false);
    const int32_t *p = v.packed<int32_t>();
    if (!p) return nb::object();
    const Py_ssize_t n = v.size();
    int32_t lo = 0, hi = 0;
    nb::object out = filled<int32_t>(n, statics_with_numpy().int32, [&](int32_t *q) {
        if (n > 0) int32_range<true>(p, n, q, lo, hi);
    });
    if (n > 0 && (lo < 0 || hi >= bound)) return nb::object();
    return out;
}

/// A new coo_matrix with the given fields, set in the constructor's order.
nb::object coo_of(Statics &L, nb::handle data, nb::handle row, nb::handle col, Py_ssize_t rows, Py_ssize_t cols,
                  bool canonical) {
    const Statics &s = statics;
    nb::object A = bare(L.coo_matrix.ptr());
    put(A, s.s_shape_field, int_tuple({rows, cols}));
    put(A, s.s_maxprint, L.maxprint);
    put(A, s.s_coords, nb::make_tuple(row, col));
    put(A, s.s_data, data);
    put(A, s.s_canonical, nb::bool_(canonical));
    return A;
}

/// `coo(...)` assembled without the constructor: an empty object unless
/// the arrays are what the constructor keeps unconverted and unchecked
/// (float64 data, int32 coordinates of one length within the shape;
/// `inside` when the caller knows the coordinates to lie within it).
nb::object assembled_coo(nb::handle data, nb::handle row, nb::handle col, Py_ssize_t rows, Py_ssize_t cols,
                         bool inside) {
    Statics &L = statics_with_scipy();
    if (!coo_assembled(L) || wide_index(rows) || wide_index(cols)) return nb::object();
    Py_ssize_t nd = 0, nr = 0, nc = 0;
    if (!plain_vector(data, L.float64, false, nd) || !plain_vector(row, L.int32, false, nr) ||
        !plain_vector(col, L.int32, false, nc) || nr != nd || nc != nd)
        return nb::object();
    if (!inside && (!indices_below(row, rows) || !indices_below(col, cols))) return nb::object();
    return coo_of(L, data, row, col, rows, cols, false);
}

/// `csr(...)` assembled without the constructor: an empty object unless
/// the arrays are what the constructor keeps unconverted and unpruned
/// (float64 data, int32 indices and pointers owning their memory, the
/// pointers from 0 to the length of the indices).
nb::object assembled_csr(nb::handle data, nb::handle indices, nb::handle indptr, Py_ssize_t rows, Py_ssize_t cols,
                         CsrFrom from) {
    Statics &L = statics_with_scipy();
    if (!csr_assembled(L) || wide_index(rows) || wide_index(cols)) return nb::object();
    Py_ssize_t nd = 0, ni = 0, nptr = 0;
    if (!plain_vector(data, L.float64, true, nd) || !plain_vector(indices, L.int32, true, ni) ||
        !plain_vector(indptr, L.int32, false, nptr) || nd != ni || nptr != rows + 1)
        return nb::object();
    ArrayView pv(indptr, false);
    if (pv.int_at(0) != 0 || pv.int_at(rows) != ni) return nb::object();
    const Statics &s = statics;
    nb::object A = bare(L.csr_matrix.ptr());
    put(A, s.s_shape_field, int_tuple({rows, cols}));
    put(A, s.s_maxprint, L.maxprint);
    if (from == CsrFrom::conversion) put(A, s.s_indptr, indptr);
    put(A, s.s_indices, head(indices, ni));
    if (from == CsrFrom::arrays) put(A, s.s_indptr, indptr);
    put(A, s.s_data, head(data, nd));
    return A;
}

}  // namespace

nb::object csr(nb::handle data, nb::handle indices, nb::handle indptr, Py_ssize_t rows, Py_ssize_t cols, CsrFrom from) {
    if (nb::object A = assembled_csr(data, indices, indptr, rows, cols, from); A.is_valid()) return A;
    nb::object shape = int_tuple({rows, cols});
    return statics_with_scipy().csr_matrix(nb::make_tuple(data, indices, indptr), "shape"_a = shape);
}

nb::object coo(nb::handle data, nb::handle row, nb::handle col, Py_ssize_t rows, Py_ssize_t cols, bool inside) {
    if (nb::object A = assembled_coo(data, row, col, rows, cols, inside); A.is_valid()) return A;
    nb::object shape = int_tuple({rows, cols});
    return statics_with_scipy().coo_matrix(nb::make_tuple(data, nb::make_tuple(row, col)), "shape"_a = shape);
}

nb::object identity_csr(Py_ssize_t n) {
    return csr(ones(n), arange_index(n, n), arange_index(n + 1, n), n, n, CsrFrom::conversion);
}

nb::object identity_coo(Py_ssize_t n) { return coo(ones(n), arange_index(n, n), arange_index(n, n), n, n); }

nb::object coo_copy(nb::handle Q) {
    Statics &L = statics_with_scipy();
    if (Py_TYPE(Q.ptr()) == reinterpret_cast<PyTypeObject *>(L.coo_matrix.ptr()) && coo_assembled(L)) {
        const Statics &s = statics;
        nb::object f = dict_of(Q);
        PyObject *shape = field(f, s.s_shape_field), *coords = field(f, s.s_coords), *data = field(f, s.s_data),
                 *canonical = field(f, s.s_canonical);
        interop::check_pending();
        std::vector<Py_ssize_t> dims;
        Py_ssize_t nd = 0, nr = 0, nc = 0;
        if (shape && coords && data && canonical && PyBool_Check(canonical) && dims_of(shape, dims) &&
            dims.size() == 2 && !wide_index(dims[0]) && !wide_index(dims[1]) && PyTuple_Check(coords) &&
            PyTuple_GET_SIZE(coords) == 2 && plain_vector(data, L.float64, false, nd) &&
            plain_vector(PyTuple_GET_ITEM(coords, 0), L.int32, false, nr) &&
            plain_vector(PyTuple_GET_ITEM(coords, 1), L.int32, false, nc) && nr == nd && nc == nd) {
            auto copy_of = [](PyObject *arr) { return interop::own(PyObject_CallMethodNoArgs(arr, statics.s_copy)); };
            nb::object row = copy_below(PyTuple_GET_ITEM(coords, 0), dims[0]);
            nb::object col = row.is_valid() ? copy_below(PyTuple_GET_ITEM(coords, 1), dims[1]) : nb::object();
            if (col.is_valid()) return coo_of(L, copy_of(data), row, col, dims[0], dims[1], canonical == Py_True);
        }
    }
    return L.coo_matrix(Q, "copy"_a = true);
}

nb::object csr_copy(nb::handle A) {
    std::vector<Py_ssize_t> dims;
    if (!dims_of(getf(A, statics.s_shape), dims) || dims.size() != 2) return A.attr("copy")();
    auto copy_of = [](nb::handle arr) { return interop::own(PyObject_CallMethodNoArgs(arr.ptr(), statics.s_copy)); };
    return csr(copy_of(getf(A, statics.s_data)), copy_of(getf(A, statics.s_indices)),
               copy_of(getf(A, statics.s_indptr)), dims[0], dims[1]);
}

nb::object coo_copy_of_csr(nb::handle A) {
    Statics &L = statics_with_scipy();
    if (Py_TYPE(A.ptr()) != reinterpret_cast<PyTypeObject *>(L.csr_matrix.ptr())) return nb::object();
    std::vector<Py_ssize_t> dims;
    if (!dims_of(getf(A, statics.s_shape), dims) || dims.size() != 2) return nb::object();
    Py_ssize_t rows = dims[0], cols = dims[1];
    nb::object data = getf(A, statics.s_data), indptr = getf(A, statics.s_indptr), indices = getf(A, statics.s_indices);
    ArrayView dv(data, false), pv(indptr, false), iv(indices, false);
    if (dv.kind() != 'd' || pv.kind() != 'i' || iv.kind() != 'i' || dv.ndim() != 1 || pv.ndim() != 1 ||
        iv.ndim() != 1 || pv.size() != rows + 1)
        return nb::object();
    Py_ssize_t nnz = static_cast<Py_ssize_t>(pv.int_at(rows));
    if (pv.int_at(0) != 0 || dv.size() != nnz || iv.size() != nnz) return nb::object();
    for (Py_ssize_t r = 0; r < rows; ++r)
        if (pv.int_at(r) > pv.int_at(r + 1)) return nb::object();
    bool wide = wide_index(rows > cols ? rows : cols);
    // Row of every entry from the pointers, column and value copied, all in
    // stored order; packed int32 arrays and float64 values (what the sparse
    // constructors make) are read through typed pointers.
    const int32_t *ptr32 = pv.packed<int32_t>(), *ind32 = iv.packed<int32_t>();
    const double *dp = dv.packed<double>();
    auto fill_rows = [&](auto *p) {
        using T = std::remove_reference_t<decltype(*p)>;
        if (ptr32) {
            for (Py_ssize_t r = 0; r < rows; ++r)
                for (int32_t k = ptr32[r]; k < ptr32[r + 1]; ++k) p[k] = static_cast<T>(r);
            return;
        }
        for (Py_ssize_t r = 0; r < rows; ++r)
            for (Py_ssize_t k = pv.int_at(r); k < pv.int_at(r + 1); ++k) p[k] = static_cast<T>(r);
    };
    // The columns' range, taken while they are copied: the rows made from
    // the pointers lie within the shape by construction.
    int64_t lo = 0, hi = -1;
    auto fill_cols = [&](auto *p) {
        using T = std::remove_reference_t<decltype(*p)>;
        if (nnz > 0) lo = hi = ind32 ? ind32[0] : iv.int_at(0);
        if (ind32) {
            int32_t l = (int32_t) lo, h = (int32_t) hi;
            for (Py_ssize_t k = 0; k < nnz; ++k) {
                const int32_t c = ind32[k];
                p[k] = static_cast<T>(c);
                l = c < l ? c : l;
                h = c > h ? c : h;
            }
            lo = l;
            hi = h;
            return;
        }
        for (Py_ssize_t k = 0; k < nnz; ++k) {
            const int64_t c = iv.int_at(k);
            p[k] = static_cast<T>(c);
            lo = c < lo ? c : lo;
            hi = c > hi ? c : hi;
        }
    };
    nb::object row = index_filled(nnz, wide, fill_rows);
    nb::object col = index_filled(nnz, wide, fill_cols);
    nb::object vals = filled<double>(nnz, L.float64, [&](double *p) {
        if (dp) std::memcpy(p, dp, static_cast<size_t>(nnz) * sizeof(double));
        else
            for (Py_ssize_t k = 0; k < nnz; ++k) p[k] = dv.double_at(k);
    });
    return coo(vals, row, col, rows, cols, lo >= 0 && hi < cols);
}

nb::object dense_csr(nb::handle M, bool transposed) {
    Statics &L = statics_with_scipy();
    // Native float64 only: the buffer's format does not tell the byte order
    // apart once its prefix is read past.
    if (!exact_ndarray(M) || !getf(M, statics.s_dtype).is(L.float64)) return nb::object();
    ArrayView v(M, false);
    if (v.kind() != 'd' || v.ndim() != 2) return nb::object();
    // Entry (i, j) of the result is M[j, i] when transposed.
    const Py_ssize_t rows = v.extent(transposed ? 1 : 0), cols = v.extent(transposed ? 0 : 1);
    const Py_ssize_t rstride = v.stride(transposed ? 1 : 0), cstride = v.stride(transposed ? 0 : 1);
    const char *base = v.data();
    auto at = [&](Py_ssize_t i, Py_ssize_t j) { return load<double>(base + i * rstride + j * cstride); };
    // Stored entries per row, read in M's own order (row-major).
    const Py_ssize_t mrows = v.extent(0), mcols = v.extent(1);
    const Py_ssize_t s0 = v.stride(0), s1 = v.stride(1);
    std::vector<Py_ssize_t> ptr(static_cast<size_t>(rows) + 1, 0);
    for (Py_ssize_t a = 0; a < mrows; ++a) {
        const char *line = base + a * s0;
        for (Py_ssize_t b = 0; b < mcols; ++b)
            if (load<double>(line + b * s1) != 0.0) ++ptr[static_cast<size_t>(transposed ? b : a) + 1];
    }
    for (size_t r = 1; r < ptr.size(); ++r) ptr[r] += ptr[r - 1];
    const Py_ssize_t nnz = ptr.back();
    const bool wide = wide_index(rows > cols ? rows : cols) || wide_index(nnz);
    nb::object data = L.empty(nnz, L.float64);
    nb::object indices = L.empty(nnz, wide ? L.int64 : L.int32);
    nb::object indptr = index_filled(rows + 1, wide, [&](auto *p) {
        for (Py_ssize_t r = 0; r <= rows; ++r)
            p[r] = static_cast<std::remove_reference_t<decltype(*p)>>(ptr[static_cast<size_t>(r)]);
    });
    if (nnz > 0) {
        ArrayView dv(data, true), iv(indices, true);
        double *d = reinterpret_cast<double *>(dv.at(0));
        auto fill = [&](auto *idx) {
            using T = std::remove_reference_t<decltype(*idx)>;
            if (!transposed) {
                Py_ssize_t k = 0;
                for (Py_ssize_t i = 0; i < rows; ++i)
                    for (Py_ssize_t j = 0; j < cols; ++j)
                        if (double x = at(i, j); x != 0.0) {
                            d[k] = x;
                            idx[k++] = static_cast<T>(j);
                        }
                return;
            }
            // A row of the result is a column of M: M is read row by row
            // over a band of its columns at a time, each entry written at
            // its row's next free place, so that both the reads and the
            // writes stay within a cache-sized window.
            std::vector<Py_ssize_t> next(ptr.begin(), ptr.end() - 1);
            constexpr Py_ssize_t band = 256;
            for (Py_ssize_t b0 = 0; b0 < mcols; b0 += band) {
                const Py_ssize_t b1 = b0 + band < mcols ? b0 + band : mcols;
                for (Py_ssize_t a = 0; a < mrows; ++a) {
                    const char *line = base + a * s0;
                    for (Py_ssize_t b = b0; b < b1; ++b)
                        if (double x = load<double>(line + b * s1); x != 0.0) {
                            Py_ssize_t k = next[static_cast<size_t>(b)]++;
                            d[k] = x;
                            idx[k] = static_cast<T>(a);
                        }
                }
            }
        };
        if (wide) fill(reinterpret_cast<int64_t *>(iv.at(0)));
        else fill(reinterpret_cast<int32_t *>(iv.at(0)));
    }
    return csr(data, indices, indptr, rows, cols, CsrFrom::conversion);
}

nb::object const_times_mvar(nb::handle b, nb::handle y) {
    Statics &L = statics_with_scipy();
    // The product is MVar's reflected one: a subclass may answer otherwise.
    if (!exact_ndarray(b) || Py_TYPE(y.ptr()) != reinterpret_cast<PyTypeObject *>(statics.MVar)) return nb::object();
    std::vector<Py_ssize_t> bd, yd;
    if (!dims_of(getf(b, statics.s_shape), bd) || !dims_of(getf(y, statics.s_shape), yd)) return nb::object();
    if (bd.empty() || bd.size() > 2 || yd.empty() || yd.size() > 2) return nb::object();
    // Inner lengths that differ, an empty inner length or result, and a row
    // of several variables (a diagonal) are left to the general builder.
    if (bd.back() != yd.front() || yd.front() == 0 || (yd.size() == 2 && yd[1] != 1)) return nb::object();
    if (bd.size() == 2 && bd[0] == 0) return nb::object();
    std::vector<Py_ssize_t> rd(bd.begin(), bd.end() - 1);
    rd.insert(rd.end(), yd.begin() + 1, yd.end());
    nb::object shape = int_tuple(rd), yshape = int_tuple(yd);
    if (!keep_compact(statics.MLinExpr) || !allows_compact(shape) || !allows_compact(yshape)) return nb::object();
    ArrayView bv(b, false);
    if (bv.kind() != 'd') return nb::object();
    Py_ssize_t rows = bd.size() == 1 ? 1 : bd[0], cols = bd.back();
    // The rows of b with their zeros dropped, in row-major order (a dense
    // matrix's CSR form).
    std::vector<double> vals;
    std::vector<Py_ssize_t> idx, ptr(1, 0);
    Py_ssize_t k = 0;
    bv.for_each([&](char *p) {
        double v = load<double>(p);
        if (v != 0.0) {  // NaN is stored, as NumPy's nonzero keeps it
            vals.push_back(v);
            idx.push_back(k % cols);
        }
        if (++k % cols == 0) ptr.push_back(static_cast<Py_ssize_t>(vals.size()));
    });
    Py_ssize_t nnz = static_cast<Py_ssize_t>(vals.size());
    bool wide = wide_index(rows > cols ? rows : cols) || wide_index(nnz);
    auto fill_from = [](const std::vector<Py_ssize_t> &src) {
        return [&src](auto *p) {
            for (size_t i = 0; i < src.size(); ++i) p[i] = static_cast<std::remove_reference_t<decltype(*p)>>(src[i]);
        };
    };
    nb::object data = filled<double>(nnz, L.float64, [&](double *p) {
        for (Py_ssize_t i = 0; i < nnz; ++i) p[i] = vals[static_cast<size_t>(i)];
    });
    nb::object indices = index_filled(nnz, wide, fill_from(idx));
    nb::object indptr = index_filled(rows + 1, wide, fill_from(ptr));
    nb::object x = flat_mvar(y);
    nb::object A = csr(data, indices, indptr, rows, cols, CsrFrom::conversion);
    nb::list parts;
    parts.append(nb::make_tuple(A, x));
    return compact_mlinexpr(parts, L.zeros(shape, "dtype"_a = L.float64));
}

}  // namespace ndexpr::build
