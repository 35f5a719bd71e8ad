// The Python-visible functions of ruzadeze._basics and the names they share.
#pragma once

#include "interop.hpp"

namespace basics {

/// The module's static data: interned names, made once at start-up and kept
/// for the process. NumPy itself is imported by the functions that need it.
struct Statics {
    PyObject *shape;  // arrays' shape: the matmul kernels (kernels_py), broadcast_shapes, all_refs_match
    PyObject *ndim;  // arrays' ndim: is_1d (kernels_py)
    PyObject *encode;  // str.encode: stringtobytes
    PyObject *decode;  // bytes.decode: bytestostring
    PyObject *utf8;  // "UTF-8", the encoding of stringtobytes
    PyObject *empty;  // numpy.empty: new_output (kernels_py), broadcast_shapes
    PyObject *broadcast;  // numpy.broadcast: broadcast_shapes
    PyObject *nditer;  // numpy.nditer: all_refs_match
    PyObject *newaxis;  // numpy.newaxis: with_new_axis (kernels_py)
    PyObject *tocsc;  // sparse .tocsc(): sparse_right_matmul_kernel
    PyObject *tocsr;  // sparse .tocsr(): sparse_left_matmul_kernel
    PyObject *data;  // compressed sparse data: StoredSlice (kernels_py)
    PyObject *indices;  // compressed sparse indices: StoredSlice (kernels_py)
    PyObject *indptr;  // compressed sparse index pointers: StoredSlice (kernels_py)
};
extern Statics statics;
void make_names();

// Text and scalar tests.
nb::object stringtobytes(nb::handle string_in);
nb::object bytestostring(nb::handle bytes_in);
bool isstr(nb::handle x);
bool isscalar(nb::handle value);

// Shape helpers.
nb::list axis_to_axeslist(nb::handle axis, nb::handle ndim);
nb::object matmul_shape(nb::handle shape_left, nb::handle shape_right, nb::handle do_raise);
nb::object broadcast_shapes(nb::args args);
bool all_refs_match(nb::handle left, nb::handle right);

// Matrix-product kernels.
nb::object dense_matmul_kernel(nb::handle left_arr, nb::handle right_arr, nb::handle f_multiply, nb::handle f_sum);
nb::object sparse_right_matmul_kernel(nb::handle left_arr, nb::handle right_sparse, nb::handle f_multiply,
                                      nb::handle f_sum);
nb::object sparse_left_matmul_kernel(nb::handle left_sparse, nb::handle right_arr, nb::handle f_multiply,
                                     nb::handle f_sum);

}  // namespace basics
