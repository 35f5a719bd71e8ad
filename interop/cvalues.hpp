// C values taken from Python objects for one call of the solver library: a
// held buffer export (C ints come from interop::as_cint).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "interop.hpp"

namespace interop {

/// One buffer export of a Python object, released when the holder goes. While
/// it is held the exporter keeps the memory in place (a bytearray or a NumPy
/// array cannot be resized), so the pointer stays good for the C call.
class BufferView {
public:
    BufferView() = default;
    ~BufferView() { release(); }
    BufferView(const BufferView &) = delete;
    BufferView &operator=(const BufferView &) = delete;

    /// Takes the buffer of `obj` with `flags`; false with the Python error
    /// pending when the object refuses.
    bool acquire(nb::handle obj, int flags) {
        release();
        if (PyObject_GetBuffer(obj.ptr(), &view_, flags) < 0) return false;
        held_ = true;
        return true;
    }
    void release() {
        if (held_) PyBuffer_Release(&view_);
        held_ = false;
        copy_.clear();
    }
    bool held() const { return held_; }
    const Py_buffer &view() const { return view_; }
    /// Takes a copy of the data when the exporter's pointer is not a multiple
    /// of `alignment` (a buffer may start anywhere: a slice of bytes cast to
    /// doubles does); data() then points to the copy, so that C reads it as
    /// its type. The copy is made once, after the checks, and is what the
    /// call reads.
    void align_to(size_t alignment) {
        if (!held_ || reinterpret_cast<std::uintptr_t>(view_.buf) % alignment == 0) return;
        const size_t n = static_cast<size_t>(view_.len);
        copy_.resize((n + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
        if (n) std::memcpy(copy_.data(), view_.buf, n);
    }
    /// The data pointer, or NULL when nothing is held.
    template <class T>
    T *data() const {
        if (!held_) return nullptr;
        return static_cast<T *>(copy_.empty() ? view_.buf : const_cast<std::max_align_t *>(copy_.data()));
    }

private:
    Py_buffer view_{};
    bool held_ = false;
    std::vector<std::max_align_t> copy_;  // the aligned copy, if one was needed
};

}  // namespace interop
