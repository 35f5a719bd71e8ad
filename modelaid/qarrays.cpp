// Quadratic term packing: the quadratic terms of a scalar expression become
// three parallel typed arrays (row index, column index, coefficient), each
// variable checked against the model on the way.
#include <climits>

#include "modelaid.hpp"

namespace modelaid {
namespace {

/// A buffer view released on scope exit.
struct WritableBuffer {
    Py_buffer view{};
    bool held = false;
    explicit WritableBuffer(nb::handle obj) {
        interop::check(PyObject_GetBuffer(obj.ptr(), &view, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS));
        held = true;
    }
    ~WritableBuffer() {
        if (held) PyBuffer_Release(&view);
    }
    WritableBuffer(const WritableBuffer &) = delete;
    WritableBuffer &operator=(const WritableBuffer &) = delete;
};

/// A new array.array of `typecode` with `cells` zeroed cells, made in one allocation.
nb::object new_typed_array(nb::handle array_mod, const char *typecode, Py_ssize_t cells) {
    nb::object one = array_mod.attr("array")(typecode, nb::make_tuple(0));
    return interop::own(PySequence_Repeat(one.ptr(), cells));
}

/// A solver column index: the handle's __cindex__ as a 32-bit signed integer.
int column_index(nb::handle var) {
    nb::object idx = var.attr("__cindex__")();
    long v = PyLong_AsLong(idx.ptr());
    if (v == -1) interop::check_pending();
    if (v > INT_MAX) interop::raise(PyExc_OverflowError, "signed integer is greater than maximum");
    if (v < INT_MIN) interop::raise(PyExc_OverflowError, "signed integer is less than minimum");
    return static_cast<int>(v);
}

}  // namespace

nb::object quadexpr_to_qarrays(nb::handle cmodel, nb::handle quadexpr) {
    interop::ModelOwner owner(nb::borrow(cmodel), interop::ModelOwner::Compare::identical);
    nb::object n = quadexpr.attr("size")();
    nb::object maxint = interop::own(PyLong_FromLong(ZTR_MAXINT));
    if (interop::check(PyObject_RichCompareBool(n.ptr(), maxint.ptr(), Py_GT)) == 1)
        interop::raise_zoltra(ZTR_ERROR_EXCEED_2B_NONZEROS, "Expression has more than 2 billion quadratic terms");
    Py_ssize_t count = PyNumber_AsSsize_t(n.ptr(), PyExc_OverflowError);
    if (count == -1) interop::check_pending();
    Py_ssize_t cells = count > 1 ? count : 1;

    nb::object array_mod = interop::own(PyImport_ImportModule("array"));
    nb::object qrow = new_typed_array(array_mod, "i", cells);
    nb::object qcol = new_typed_array(array_mod, "i", cells);
    nb::object qval = new_typed_array(array_mod, "d", cells);
    {
        WritableBuffer brow(qrow), bcol(qcol), bval(qval);
        auto *rows = static_cast<int *>(brow.view.buf);
        auto *cols = static_cast<int *>(bcol.view.buf);
        auto *vals = static_cast<double *>(bval.view.buf);

        nb::object terms = quadexpr.attr("quadTerms")();
        nb::object it = interop::own(PyObject_GetIter(terms.ptr()));
        Py_ssize_t k = 0;
        while (PyObject *raw = PyIter_Next(it.ptr())) {
            nb::object term = nb::steal(raw);
            nb::object seq = interop::own(PySequence_Fast(term.ptr(), "cannot unpack non-iterable object"));
            Py_ssize_t len = PySequence_Fast_GET_SIZE(seq.ptr());
            if (len > 3) interop::raise(PyExc_ValueError, "too many values to unpack (expected 3)");
            if (len < 3) interop::raise(PyExc_ValueError, "not enough values to unpack (expected 3, got %zd)", len);
            // The three items are held before any of them is converted: a
            // coefficient's __float__ is Python code and may empty the term
            // (a list) that owns them.
            PyObject **items = PySequence_Fast_ITEMS(seq.ptr());
            nb::object c0 = nb::borrow(items[0]), v1 = nb::borrow(items[1]), v2 = nb::borrow(items[2]);
            double coeff = PyFloat_AsDouble(c0.ptr());
            if (coeff == -1.0) interop::check_pending();
            // The arrays hold exactly max(n, 1) cells: extra terms are refused.
            if (k >= cells) interop::raise(PyExc_IndexError, "array assignment index out of range");
            rows[k] = column_index(v1);
            cols[k] = column_index(v2);
            vals[k] = coeff;
            if (!owner.owns(v1, nullptr, rows[k])) interop::raise_not_in_model(ZTR_ERROR_NOT_IN_MODEL, "Variable");
            if (!owner.owns(v2, nullptr, cols[k])) interop::raise_not_in_model(ZTR_ERROR_NOT_IN_MODEL, "Variable");
            ++k;
        }
        interop::check_pending();
    }
    return nb::make_tuple(n, qrow, qcol, qval);
}

}  // namespace modelaid
