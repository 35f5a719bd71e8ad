// Typed access to array data for the array classes' native loops: buffer
// views of NumPy arrays (object, float64 and integer element types, any
// strides), a row-major walk over them, access to a variable handle's index,
// and a guard that pauses the cyclic garbage collector during bulk creation
// of Python objects.
#pragma once

#include "interop.hpp"

#include "core_layout.hpp"

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace ndexpr {

/// The element of type `T` stored at `p`. A caller's buffer need not be
/// aligned (a byte buffer at an odd offset, a field of a packed record), so
/// elements are copied out rather than loaded through a typed pointer.
template <class T>
inline T load(const char *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

/// A buffer view of an array-like object; released on destruction.
/// `kind` is 'O' (object), 'd' (float64) or 'i' (signed integer of
/// `itemsize` bytes).
class ArrayView {
public:
    ArrayView(nb::handle obj, bool writable);
    ~ArrayView();
    ArrayView(const ArrayView &) = delete;
    ArrayView &operator=(const ArrayView &) = delete;

    char kind() const { return kind_; }
    Py_ssize_t itemsize() const { return view_.itemsize; }
    int ndim() const { return view_.ndim; }
    Py_ssize_t size() const { return size_; }
    /// Raises TypeError unless the element kind is `k`.
    void require(char k, const char *what) const;

    /// Calls `f(ptr)` for every element in row-major order.
    template <class F>
    void for_each(F &&f) const {
        if (size_ == 0) return;
        int nd = view_.ndim;
        char *base = static_cast<char *>(view_.buf);
        if (nd == 0) {
            f(base);
            return;
        }
        std::vector<Py_ssize_t> idx(nd, 0);
        Py_ssize_t inner = view_.shape[nd - 1], step = view_.strides[nd - 1];
        char *row = base;
        for (;;) {
            char *p = row;
            for (Py_ssize_t j = 0; j < inner; ++j, p += step) f(p);
            int d = nd - 2;
            for (; d >= 0; --d) {
                row += view_.strides[d];
                if (++idx[d] < view_.shape[d]) break;
                row -= view_.strides[d] * view_.shape[d];
                idx[d] = 0;
            }
            if (d < 0) return;
        }
    }

    /// The element at position k of a one-dimensional view. Raises
    /// IndexError for a view of another number of dimensions (an
    /// `np.matrix` stays two-dimensional through `reshape(-1)`) and for a
    /// position outside it, so that no walk reads past the caller's buffer.
    char *at(Py_ssize_t k) const {
        if (view_.ndim != 1)
            interop::raise(PyExc_IndexError, "expected a one-dimensional array, got %d dimensions", view_.ndim);
        if (k < 0 || k >= size_) interop::raise(PyExc_IndexError, "Out of bounds on buffer access (axis 0)");
        return static_cast<char *>(view_.buf) + k * view_.strides[0];
    }
    /// An integer element (any width) at flat position k of a 1-D view.
    int64_t int_at(Py_ssize_t k) const {
        char *p = at(k);
        switch (view_.itemsize) {
            case 1: return load<int8_t>(p);
            case 2: return load<int16_t>(p);
            case 4: return load<int32_t>(p);
            default: return load<int64_t>(p);
        }
    }
    /// The extent and the byte stride of axis `d`, and the first byte.
    Py_ssize_t extent(int d) const { return view_.shape[d]; }
    Py_ssize_t stride(int d) const { return view_.strides[d]; }
    char *data() const { return static_cast<char *>(view_.buf); }
    /// The elements of a one-dimensional view as a typed pointer, for loops
    /// that read every entry: NULL unless the entries are of `T` (float64,
    /// or a signed integer of that width), packed and aligned for `T` (the
    /// caller then reads them one by one).
    template <class T>
    const T *packed() const {
        if (kind_ != (std::is_floating_point_v<T> ? 'd' : 'i')) return nullptr;
        if (view_.ndim != 1 || view_.itemsize != (Py_ssize_t) sizeof(T)) return nullptr;
        if (size_ > 1 && view_.strides[0] != (Py_ssize_t) sizeof(T)) return nullptr;
        if (reinterpret_cast<uintptr_t>(view_.buf) % alignof(T) != 0) return nullptr;
        return static_cast<const T *>(view_.buf);
    }
    /// The float64 element at flat position k of a 1-D view.
    double double_at(Py_ssize_t k) const { return load<double>(at(k)); }
    /// The view's shape as a new tuple.
    nb::object shape() const;

private:
    Py_buffer view_{};
    Py_ssize_t size_ = 1;
    char kind_ = '?';
};

/// Every element of an object array in row-major order, as new references.
std::vector<nb::object> object_cells(nb::handle arr);

/// Refuses an ndarray operand whose entries are not numbers to compute
/// with: masked entries of a masked array (their data or a fill value would
/// stand in for them), a dtype of text, dates, times or raw bytes (NumPy's
/// conversion would parse or count them), and object cells that are None
/// or text. Object cells of any other kind (numbers, expressions) pass.
void check_operand_array(nb::handle arr);

/// The shape of array `arr` as its buffer has it (a new tuple). Walks over
/// an array's cells are sized by it: an ndarray subclass's `shape`
/// attribute may say anything.
nb::object cells_shape(nb::handle arr);

/// Raises the ValueError of a walk whose source and target cell counts
/// differ.
[[noreturn]] void cells_mismatch();

/// Raises that ValueError unless `out` has exactly `cells` elements: a walk
/// fills `out` from that many source cells.
void require_cells(const ArrayView &out, size_t cells);

using interop::GcPause;

}  // namespace ndexpr
