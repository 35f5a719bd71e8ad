// The Python-visible functions of ruzadeze._basics and the names they share.
#pragma once

#include "interop.hpp"

namespace basics {

/// Interned attribute names, made once at start-up (process lifetime).
struct Names {
    PyObject *shape, *ndim, *encode, *decode, *utf8, *empty, *broadcast, *nditer, *newaxis,
        *tocsc, *tocsr, *data, *indices, *indptr;
};
extern Names names;
void make_names();

/// NumPy, imported on first use rather than at start-up (new reference).
nb::object import_numpy();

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
nb::object dense_matmul_kernel(nb::handle left_arr, nb::handle right_arr, nb::handle f_multiply,
                               nb::handle f_sum);
nb::object sparse_right_matmul_kernel(nb::handle left_arr, nb::handle right_sparse,
                                      nb::handle f_multiply, nb::handle f_sum);
nb::object sparse_left_matmul_kernel(nb::handle left_sparse, nb::handle right_arr,
                                     nb::handle f_multiply, nb::handle f_sum);

}  // namespace basics
