// C values taken from Python objects for one call of the solver library: a
// held buffer export (C ints come from interop::as_cint).
#pragma once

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
    }
    bool held() const { return held_; }
    const Py_buffer &view() const { return view_; }
    /// The data pointer, or NULL when nothing is held.
    template <class T>
    T *data() const {
        return held_ ? static_cast<T *>(view_.buf) : nullptr;
    }

private:
    Py_buffer view_{};
    bool held_ = false;
};

}  // namespace interop
