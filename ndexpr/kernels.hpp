// Pure computations over array data shared by the array classes: a checked
// view of a CSR matrix's three arrays (row ranges, column positions and
// values, any index width), with no Python calls of its own beyond the
// buffer views.
#pragma once

#include "arrays.hpp"

namespace ndexpr {

/// The `data`, `indptr` and `indices` arrays of a CSR matrix of `rows` rows
/// over `cols` columns, checked once: pointers ascend within the stored
/// entries, every column position lies below `cols`. Raises ValueError for a
/// malformed matrix, TypeError for unexpected element types.
class CsrView {
public:
    CsrView(nb::handle data, nb::handle indptr, nb::handle indices, Py_ssize_t rows, Py_ssize_t cols,
            bool writable_data);

    Py_ssize_t rows() const { return rows_; }
    Py_ssize_t begin(Py_ssize_t row) const { return static_cast<Py_ssize_t>(indptr_.int_at(row)); }
    Py_ssize_t end(Py_ssize_t row) const { return static_cast<Py_ssize_t>(indptr_.int_at(row + 1)); }
    Py_ssize_t col(Py_ssize_t p) const { return static_cast<Py_ssize_t>(indices_.int_at(p)); }
    double value(Py_ssize_t p) const { return data_.double_at(p); }
    /// Stores `v` as the value of stored entry p (the view is writable).
    void set_value(Py_ssize_t p, double v) const {
        double tmp = v;
        std::memcpy(data_.at(p), &tmp, sizeof tmp);
    }

private:
    ArrayView data_, indptr_, indices_;
    Py_ssize_t rows_;
};

}  // namespace ndexpr
