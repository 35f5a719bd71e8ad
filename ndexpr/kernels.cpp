// Checked CSR views for the array classes' native walks.
#include "kernels.hpp"

#include <algorithm>

namespace ndexpr {

// Element types and shapes are checked first, then row pointers, then columns, since each pass
// reads by what the earlier one established.
CsrView::CsrView(nb::handle data, nb::handle indptr, nb::handle indices, Py_ssize_t rows, Py_ssize_t cols,
                 bool writable_data)
    : data_(data, writable_data), indptr_(indptr, false), indices_(indices, false), rows_(rows) {
    data_.require('d', "CSR data");
    indptr_.require('i', "CSR indptr");
    indices_.require('i', "CSR indices");
    if (data_.ndim() != 1 || indptr_.ndim() != 1 || indices_.ndim() != 1)
        interop::raise(PyExc_ValueError, "CSR arrays must be one-dimensional");
    if (indptr_.size() != rows + 1) interop::raise(PyExc_ValueError, "CSR row pointers do not match the row count");
    // Data and indices may differ in length; a pointer may reach only entries present in both.
    Py_ssize_t nnz = std::min(data_.size(), indices_.size());
    int64_t prev = 0;
    for (Py_ssize_t r = 0; r <= rows; ++r) {
        int64_t p = indptr_.int_at(r);
        // Equal pointers mean an empty row: 0, 2, 2, 5 passes with five entries, while 0, 3, 2
        // raises at the 2.
        if (p < prev || p > nnz || (r == 0 && p != 0))
            interop::raise(PyExc_ValueError, "CSR row pointers are out of order");
        prev = p;
    }
    // `prev` now holds the last row pointer; entries past it belong to no row and stay unchecked.
    for (Py_ssize_t p = 0; p < prev; ++p) {
        int64_t c = indices_.int_at(p);
        if (c < 0 || c >= cols) interop::raise(PyExc_ValueError, "CSR column index out of range");
    }
}

}  // namespace ndexpr
