// ruzadeze._rawload: the checks of buffer arguments and of counts, and
// _check_platform. A check reads a buffer's description (format, item size,
// dimensions, contiguity, item count), never its elements.
#include <cstddef>
#include <cstring>

#include "rawload.hpp"

namespace rawload {

namespace {

struct ElemInfo {
    const char *formats;  // the buffer's whole format must occur in these letters
    Py_ssize_t itemsize;
    const char *name;
};

const ElemInfo &info(Elem elem) {
    static const ElemInfo table[] = {
        {"il", 4, "int32"},
        {"ILQ", 8, "uint64"},
        {"fd", 8, "float64"},
    };
    return table[static_cast<int>(elem)];
}

/// `format(value, "")`, the text a formatted string literal shows.
nb::object formatted(nb::handle value) {
    nb::object spec = interop::own(PyUnicode_FromString(""));
    return interop::own(PyObject_Format(value.ptr(), spec.ptr()));
}

bool differs(Py_ssize_t count, nb::handle length) {
    nb::object n = interop::own(PyLong_FromSsize_t(count));
    return interop::check(PyObject_RichCompareBool(n.ptr(), length.ptr(), Py_NE)) == 1;
}

void check_platform() {
    // The loaders pass buffers as these C types; the sizes are fixed when the
    // module is built, so on the 64-bit targets nothing happens here.
    if (sizeof(double) != 8) interop::raise(PyExc_RuntimeError, "Platform issue: sizeof(double) = %zu", sizeof(double));
    if (sizeof(int) != 4) interop::raise(PyExc_RuntimeError, "Platform issue: sizeof(int) = %zu", sizeof(int));
    if (sizeof(std::ptrdiff_t) != 8)
        interop::raise(PyExc_RuntimeError, "Platform issue: sizeof(ptrdiff_t) = %zu", sizeof(std::ptrdiff_t));
    if (sizeof(std::size_t) != 8)
        interop::raise(PyExc_RuntimeError, "Platform issue: sizeof(size_t) = %zu", sizeof(std::size_t));
}

}  // namespace

Py_ssize_t take_view(const char *name, nb::handle obj, Elem elem, nb::handle length, interop::BufferView &out) {
    // The export taken here is the one the solver library later reads, so
    // the buffer checked is the buffer used.
    if (!out.acquire(obj, PyBUF_FULL_RO)) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) interop::raise_pending();
        nb::chain_error(PyExc_TypeError, "'%s' (type %S) cannot be cast to a view", name,
                        reinterpret_cast<PyObject *>(Py_TYPE(obj.ptr())));
        interop::raise_pending();
    }
    try {
        const Py_buffer &v = out.view();
        const ElemInfo &want = info(elem);
        // A buffer without a format holds unsigned bytes, as memoryview says.
        const char *format = v.format ? v.format : "B";
        if (!std::strstr(want.formats, format) || v.itemsize != want.itemsize)
            interop::raise(PyExc_ValueError, "'%s' array must be %s data type", name, want.name);
        if (v.ndim != 1) interop::raise(PyExc_ValueError, "'%s' array must be 1 dimensional", name);
        if (!PyBuffer_IsContiguous(&v, 'A')) interop::raise(PyExc_ValueError, "'%s' array must be C-contiguous", name);
        Py_ssize_t count = v.shape[0];
        if (length.is_valid() && !length.is_none() && differs(count, length))
            interop::raise(PyExc_ValueError, "'%s' array must have length %U", name, formatted(length).ptr());
        out.align_to(static_cast<size_t>(want.itemsize));
        return count;
    } catch (...) {
        out.release();
        throw;
    }
}

void take_bytes(const char *name, nb::handle obj, nb::handle length, interop::BufferView &out) {
    PyObject *o = obj.ptr();
    if (!PyBytes_Check(o) && !PyByteArray_Check(o))
        interop::raise(PyExc_TypeError, "'%s' (type %S) must have type 'bytes'", name,
                       reinterpret_cast<PyObject *>(Py_TYPE(o)));
    if (!out.acquire(obj, PyBUF_SIMPLE)) interop::raise_pending();
    // The count of bytes held, not a subclass's own len(): the library reads
    // exactly that many.
    if (length.is_valid() && !length.is_none() && differs(out.view().len, length)) {
        out.release();
        interop::raise(PyExc_ValueError, "'%s' must have length %U", name, formatted(length).ptr());
    }
}

nb::object count_value(nb::handle count) {
    if (!count.is_valid() || !PyIndex_Check(count.ptr())) return nb::borrow(count);
    // For an int subclass this reads the stored value and calls no Python code.
    PyObject *value = PyNumber_Index(count.ptr());
    if (!value) {
        // Not an integer after all (an array, say): the checks report it as
        // given, as they do for any other object.
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) interop::raise_pending();
        PyErr_Clear();
        return nb::borrow(count);
    }
    return nb::steal(value);
}

void check_count(const char *name, nb::handle count) {
    nb::object maxint = interop::own(PyObject_GetAttr(statics.ZTR, statics.MAXINT));
    if (interop::check(PyObject_RichCompareBool(count.ptr(), maxint.ptr(), Py_GT)) == 1)
        interop::raise(PyExc_ValueError, "'%s' cannot be greater than %S", name, maxint.ptr());
}

void bind_checks(nb::module_ m) {
    interop::def_function(m, "_check_platform", &check_platform,
                          "Reports a platform whose C type sizes differ from those the loaders pass buffers as.");
}

}  // namespace rawload
