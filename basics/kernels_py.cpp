// Matrix-product kernels over object arrays: the caller's f_multiply and
// f_sum build each output cell; dense, sparse-right and sparse-left forms.
#include "basics.hpp"
#include "kernels.hpp"

#include <algorithm>

namespace basics {
namespace {

Py_ssize_t as_size(nb::handle value) {
    Py_ssize_t n = PyNumber_AsSsize_t(value.ptr(), PyExc_OverflowError);
    if (n == -1) interop::check_pending();
    return n;
}

Py_ssize_t item_size(nb::handle seq, Py_ssize_t index) {
    nb::object key = interop::own(PyLong_FromSsize_t(index));
    return as_size(interop::own(PyObject_GetItem(seq.ptr(), key.ptr())));
}

bool is_1d(nb::handle arr) {
    nb::object ndim = nb::getattr(arr, statics.ndim);
    nb::object one = interop::own(PyLong_FromLong(1));
    return interop::check(PyObject_RichCompareBool(ndim.ptr(), one.ptr(), Py_EQ));
}

/// arr[newaxis, ...] (leading) or arr[..., newaxis] (trailing): a 2-d view.
nb::object with_new_axis(nb::handle np, nb::handle arr, bool leading) {
    nb::object newaxis = nb::getattr(np, statics.newaxis);
    nb::object key = leading ? interop::own(PyTuple_Pack(2, newaxis.ptr(), Py_Ellipsis))
                             : interop::own(PyTuple_Pack(2, Py_Ellipsis, newaxis.ptr()));
    return interop::own(PyObject_GetItem(arr.ptr(), key.ptr()));
}

nb::object index_pair(std::size_t i, std::size_t j) {
    nb::object a = interop::own(PyLong_FromSize_t(i));
    nb::object b = interop::own(PyLong_FromSize_t(j));
    return interop::own(PyTuple_Pack(2, a.ptr(), b.ptr()));
}

nb::object cell(nb::handle arr, nb::handle key) { return interop::own(PyObject_GetItem(arr.ptr(), key.ptr())); }

nb::object cell(nb::handle arr, std::size_t i, std::size_t j) { return cell(arr, index_pair(i, j)); }

/// cell (i, k) or (k, j) with a stored index k as the matrix holds it.
nb::object cell(nb::handle arr, std::size_t fixed, nb::handle k, bool k_first) {
    nb::object a = interop::own(PyLong_FromSize_t(fixed));
    nb::object key =
        k_first ? interop::own(PyTuple_Pack(2, k.ptr(), a.ptr())) : interop::own(PyTuple_Pack(2, a.ptr(), k.ptr()));
    return cell(arr, key);
}

nb::object new_output(nb::handle np, nb::handle shape) {
    nb::object empty = nb::getattr(np, statics.empty);
    nb::dict kwargs;
    kwargs["dtype"] = "O";
    return empty(shape, **kwargs);
}

/// The terms of the output cell being built; each cell gets a fresh list,
/// which the kernel drops once f_sum has returned.
struct CellSum {
    nb::handle f_sum, out_view;
    nb::object terms = interop::own(PyList_New(0));

    void add(nb::object product) { interop::check(PyList_Append(terms.ptr(), product.ptr())); }

    void finish(std::size_t i, std::size_t j) {
        nb::object value = interop::own(PyObject_CallOneArg(f_sum.ptr(), terms.ptr()));
        terms = interop::own(PyList_New(0));
        nb::object key = index_pair(i, j);
        interop::check(PyObject_SetItem(out_view.ptr(), key.ptr(), value.ptr()));
    }
};

/// The stored entries of one column (row) of a compressed matrix, cut once:
/// indices as the matrix holds them, values as NumPy scalars of its type.
struct StoredSlice {
    nb::object indices, data, indptr;
    nb::object ind, val;

    explicit StoredSlice(nb::handle compressed)
        : indices(nb::getattr(compressed, statics.indices)),
          data(nb::getattr(compressed, statics.data)),
          indptr(nb::getattr(compressed, statics.indptr)) {}

    std::size_t take(std::size_t line) {
        nb::object start = interop::own(PyLong_FromSsize_t(item_size(indptr, (Py_ssize_t) line)));
        nb::object stop = interop::own(PyLong_FromSsize_t(item_size(indptr, (Py_ssize_t) line + 1)));
        nb::object range = interop::own(PySlice_New(start.ptr(), stop.ptr(), Py_None));
        ind = interop::own(PySequence_List(cell(indices, range).ptr()));
        val = interop::own(PySequence_List(cell(data, range).ptr()));
        // Pairs are taken side by side; a malformed matrix with more indices
        // than values (or the reverse) stops at the shorter one.
        return static_cast<std::size_t>(std::min(PyList_GET_SIZE(ind.ptr()), PyList_GET_SIZE(val.ptr())));
    }

    nb::handle index(std::size_t t) const { return PyList_GET_ITEM(ind.ptr(), (Py_ssize_t) t); }
    nb::handle value(std::size_t t) const { return PyList_GET_ITEM(val.ptr(), (Py_ssize_t) t); }
};

std::pair<std::size_t, std::size_t> rows_cols(nb::handle view) {
    nb::object shape = nb::getattr(view, statics.shape);
    return {static_cast<std::size_t>(item_size(shape, 0)), static_cast<std::size_t>(item_size(shape, 1))};
}

nb::object multiply(nb::handle f_multiply, nb::handle a, nb::handle b) {
    return interop::own(PyObject_CallFunctionObjArgs(f_multiply.ptr(), a.ptr(), b.ptr(), nullptr));
}

/// A product of a dense array and a sparse matrix: the output array, and
/// 2-D views of the dense side and of the output. A 1-D dense side gains an
/// axis on its outer side (in front on the left, behind on the right), and
/// the output's view the same one.
struct SparseProduct {
    nb::object out_arr, dense, out_view;
};

SparseProduct sparse_product(nb::handle np, nb::handle left, nb::handle right, bool dense_left) {
    nb::object shape_left = nb::getattr(left, statics.shape);
    nb::object shape_right = nb::getattr(right, statics.shape);
    SparseProduct p;
    p.out_arr = new_output(np, matmul_shape(shape_left, shape_right, Py_True));
    p.dense = nb::borrow(dense_left ? left : right);
    p.out_view = p.out_arr;
    if (is_1d(p.dense)) {
        p.dense = with_new_axis(np, p.dense, dense_left);
        p.out_view = with_new_axis(np, p.out_arr, dense_left);
    }
    return p;
}

}  // namespace

nb::object dense_matmul_kernel(nb::handle left_arr, nb::handle right_arr, nb::handle f_multiply, nb::handle f_sum) {
    nb::object np = interop::numpy();
    nb::object shape_left = nb::getattr(left_arr, statics.shape);
    nb::object shape_right = nb::getattr(right_arr, statics.shape);
    nb::object out_shape = matmul_shape(shape_left, shape_right, Py_True);
    Py_ssize_t inner_dim = item_size(shape_left, -1);
    nb::object out_arr = new_output(np, out_shape);

    nb::object left = nb::borrow(left_arr), right = nb::borrow(right_arr), out_view = out_arr;
    if (is_1d(left)) {
        left = with_new_axis(np, left, true);
        out_view = with_new_axis(np, out_arr, true);
    }
    if (is_1d(right)) {
        right = with_new_axis(np, right, false);
        out_view = with_new_axis(np, out_view, false);
    }

    auto [rows, cols] = rows_cols(out_view);
    CellSum sum{f_sum, out_view};
    dense_matmul_loop(
        rows, cols, static_cast<std::size_t>(inner_dim),
        [&](std::size_t i, std::size_t k, std::size_t j) {
            sum.add(multiply(f_multiply, cell(left, i, k), cell(right, k, j)));
        },
        [&](std::size_t i, std::size_t j) { sum.finish(i, j); });
    return out_arr;
}

nb::object sparse_right_matmul_kernel(nb::handle left_arr, nb::handle right_sparse, nb::handle f_multiply,
                                      nb::handle f_sum) {
    nb::object np = interop::numpy();
    auto [out_arr, left, out_view] = sparse_product(np, left_arr, right_sparse, true);
    nb::object csc = interop::own(PyObject_CallMethodNoArgs(right_sparse.ptr(), statics.tocsc));
    StoredSlice column(csc);

    auto [rows, cols] = rows_cols(out_view);
    CellSum sum{f_sum, out_view};
    sparse_right_matmul_loop(
        rows, cols, [&](std::size_t j) { return column.take(j); },
        [&](std::size_t i, std::size_t t) {
            sum.add(multiply(f_multiply, cell(left, i, column.index(t), false), column.value(t)));
        },
        [&](std::size_t i, std::size_t j) { sum.finish(i, j); });
    return out_arr;
}

nb::object sparse_left_matmul_kernel(nb::handle left_sparse, nb::handle right_arr, nb::handle f_multiply,
                                     nb::handle f_sum) {
    nb::object np = interop::numpy();
    auto [out_arr, right, out_view] = sparse_product(np, left_sparse, right_arr, false);
    nb::object csr = interop::own(PyObject_CallMethodNoArgs(left_sparse.ptr(), statics.tocsr));
    StoredSlice row(csr);

    auto [rows, cols] = rows_cols(out_view);
    CellSum sum{f_sum, out_view};
    sparse_left_matmul_loop(
        rows, cols, [&](std::size_t i) { return row.take(i); },
        [&](std::size_t t, std::size_t j) {
            sum.add(multiply(f_multiply, row.value(t), cell(right, j, row.index(t), true)));
        },
        [&](std::size_t i, std::size_t j) { sum.finish(i, j); });
    return out_arr;
}

}  // namespace basics
