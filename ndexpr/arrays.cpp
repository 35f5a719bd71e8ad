// Buffer views of NumPy arrays for the array classes' native loops.
#include "arrays.hpp"

#include <cstring>

namespace ndexpr {

ArrayView::ArrayView(nb::handle obj, bool writable) {
    int flags = PyBUF_RECORDS_RO | (writable ? PyBUF_WRITABLE : 0);
    interop::check(PyObject_GetBuffer(obj.ptr(), &view_, flags));
    for (int d = 0; d < view_.ndim; ++d) size_ *= view_.shape[d];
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
    for (int d = 0; d < view_.ndim; ++d)
        PyTuple_SET_ITEM(t.ptr(), d, interop::own(PyLong_FromSsize_t(view_.shape[d])).release().ptr());
    return t;
}

nb::object cells_shape(nb::handle arr) { return ArrayView(arr, false).shape(); }

void cells_mismatch() { interop::raise(PyExc_ValueError, "expression cells do not match the array's shape"); }

void require_cells(const ArrayView &out, size_t cells) {
    if (out.size() != static_cast<Py_ssize_t>(cells)) cells_mismatch();
}

std::vector<nb::object> object_cells(nb::handle arr) {
    ArrayView v(arr, false);
    v.require('O', "object array");
    std::vector<nb::object> out;
    out.reserve(static_cast<size_t>(v.size()));
    v.for_each([&](char *p) {
        PyObject *o = load<PyObject *>(p);
        out.push_back(nb::borrow(o ? o : Py_None));
    });
    return out;
}

}  // namespace ndexpr
