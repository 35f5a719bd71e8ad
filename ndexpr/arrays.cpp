// Buffer views of NumPy arrays for the array classes' native loops.
#include "arrays.hpp"

#include <cstring>

namespace ndexpr {

// Acquires the buffer, read-only unless `writable`, then derives the element count and kind that
// the walks and checks below rely on. An element type outside the three known kinds raises nothing
// here: `kind_` stays '?', and `require` refuses it later.
ArrayView::ArrayView(nb::handle obj, bool writable) {
    int flags = PyBUF_RECORDS_RO | (writable ? PyBUF_WRITABLE : 0);
    interop::check(PyObject_GetBuffer(obj.ptr(), &view_, flags));
    // The product starts at 1, so a zero-dimensional array counts one element; shape (2, 3) gives
    // 6, and any zero extent gives 0.
    for (int d = 0; d < view_.ndim; ++d) size_ *= view_.shape[d];
    // The buffer protocol lets an exporter leave the format NULL, meaning unsigned bytes; "B"
    // matches no kind below.
    const char *f = view_.format ? view_.format : "B";
    while (*f == '<' || *f == '=' || *f == '@' || *f == '!' || *f == '>') ++f;
    if (std::strcmp(f, "O") == 0 && view_.itemsize == sizeof(PyObject *)) kind_ = 'O';
    else if (std::strcmp(f, "d") == 0 && view_.itemsize == 8) kind_ = 'd';
    else if (std::strlen(f) == 1 && std::strchr("bhilq", *f)) kind_ = 'i';
}

ArrayView::~ArrayView() { PyBuffer_Release(&view_); }

void ArrayView::require(char k, const char *what) const {
    if (kind_ != k) interop::raise(PyExc_TypeError, "%s has an unexpected element type", what);
}

nb::object ArrayView::shape() const {
    nb::object t = interop::own(PyTuple_New(view_.ndim));
    // PyTuple_SET_ITEM steals a reference, so each new int is released to the tuple.
    for (int d = 0; d < view_.ndim; ++d)
        PyTuple_SET_ITEM(t.ptr(), d, interop::own(PyLong_FromSsize_t(view_.shape[d])).release().ptr());
    return t;
}

nb::object cells_shape(nb::handle arr) { return ArrayView(arr, false).shape(); }

void cells_mismatch() { interop::raise(PyExc_ValueError, "expression cells do not match the array's shape"); }

void require_cells(const ArrayView &out, size_t cells) {
    if (out.size() != static_cast<Py_ssize_t>(cells)) cells_mismatch();
}

// Each cell gets its own reference, so the result stays valid if the array is later changed or
// freed.
std::vector<nb::object> object_cells(nb::handle arr) {
    ArrayView v(arr, false);
    v.require('O', "object array");
    std::vector<nb::object> out;
    out.reserve(static_cast<size_t>(v.size()));
    v.for_each([&](char *p) {
        PyObject *o = load<PyObject *>(p);
        // A NULL cell, one never set, reads as None.
        out.push_back(nb::borrow(o ? o : Py_None));
    });
    return out;
}

namespace {

[[noreturn]] void refuse_dtype(nb::handle arr, const char *why) {
    // `text` must outlive the raise, because PyUnicode_AsUTF8 points into it.
    nb::object text = interop::own(PyObject_Str(arr.attr("dtype").ptr()));
    interop::raise(PyExc_TypeError, "an array of dtype %s cannot be an operand of an expression: %s",
                   PyUnicode_AsUTF8(text.ptr()), why);
}

}  // namespace

// Tests run from cheapest to dearest: dtype kind, then mask, then a walk over object cells only.
void check_operand_array(nb::handle arr) {
    nb::object kind_obj = arr.attr("dtype").attr("kind");
    // Anything but a one-character string becomes 0, which the test below refuses.
    Py_UCS4 kind = PyUnicode_Check(kind_obj.ptr()) && PyUnicode_GET_LENGTH(kind_obj.ptr()) == 1
                       ? PyUnicode_READ_CHAR(kind_obj.ptr(), 0)
                       : 0;
    // Complex entries keep the refusal of the operation that meets them.
    if (kind != 'O' && kind != 'b' && kind != 'i' && kind != 'u' && kind != 'f' && kind != 'c')
        refuse_dtype(arr, "its entries are not numbers");
    interop::refuse_masked(arr, "a masked array with masked entries cannot be an operand of an expression");
    // Numeric dtypes cannot hold None or text, so their cells need no walk.
    if (kind != 'O') return;
    ArrayView v(arr, false);
    v.require('O', "object array");
    v.for_each([&](char *p) {
        PyObject *o = *reinterpret_cast<PyObject **>(p);
        if (!o || o == Py_None) refuse_dtype(arr, "it holds None");
        if (PyUnicode_Check(o) || PyBytes_Check(o) || PyByteArray_Check(o)) refuse_dtype(arr, "it holds text");
    });
}

}  // namespace ndexpr
