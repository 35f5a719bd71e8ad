// Visiting order of the matrix-product kernels, free of any Python type.
// The callers supply what happens at each step; these templates fix only
// which factors meet, in which order, and when a cell's sum is taken.
#pragma once

#include <cstddef>

namespace basics {

/// Dense product, output cells in row-major order. For cell (i, j):
/// product(i, k, j) for k = 0 .. inner-1, then sum(i, j).
template <class Product, class Sum>
void dense_matmul_loop(std::size_t rows, std::size_t cols, std::size_t inner, Product &&product, Sum &&sum) {
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < cols; ++j) {
            for (std::size_t k = 0; k < inner; ++k) product(i, k, j);
            sum(i, j);
        }
}

/// Array times compressed-column matrix, output cells in column-major order.
/// column(j) takes column j's stored entries once and gives their count;
/// for cell (i, j): product(i, t) for each stored entry t of column j in
/// storage order, then sum(i, j).
template <class Column, class Product, class Sum>
void sparse_right_matmul_loop(std::size_t rows, std::size_t cols, Column &&column, Product &&product, Sum &&sum) {
    for (std::size_t j = 0; j < cols; ++j) {
        const std::size_t stored = column(j);
        for (std::size_t i = 0; i < rows; ++i) {
            for (std::size_t t = 0; t < stored; ++t) product(i, t);
            sum(i, j);
        }
    }
}

/// Compressed-row matrix times array, output cells in row-major order.
/// row(i) takes row i's stored entries once and gives their count; for cell
/// (i, j): product(t, j) for each stored entry t of row i in storage order,
/// then sum(i, j).
template <class Row, class Product, class Sum>
void sparse_left_matmul_loop(std::size_t rows, std::size_t cols, Row &&row, Product &&product, Sum &&sum) {
    for (std::size_t i = 0; i < rows; ++i) {
        const std::size_t stored = row(i);
        for (std::size_t j = 0; j < cols; ++j) {
            for (std::size_t t = 0; t < stored; ++t) product(t, j);
            sum(i, j);
        }
    }
}

}  // namespace basics
