// Shape helpers of the array classes: reduction axes, matrix-product shapes,
// broadcasting and cell identity.
#include "basics.hpp"
#include "shapes.hpp"

#include <initializer_list>
#include <vector>

namespace basics {

// Works out result shapes and axis positions for array operations, and tests whether two arrays
// hold the very same objects. Most rules are left to Python and NumPy: list assignment checks the
// axes, numpy.broadcast merges shapes, and numpy.nditer walks the cells. The plain C++ helpers
// number the kept axes and word the matrix-product errors. The NumPy-based functions fetch
// attributes through the shared statics, so make_names must have run before them.
nb::list axis_to_axeslist(nb::handle axis, nb::handle ndim) {
    nb::object minus_one = interop::own(PyLong_FromLong(REDUCED_AXIS));
    if (axis.is_none()) {
        nb::object one = interop::own(PyList_New(1));
        // PyList_SET_ITEM steals a reference, so one is added for the list and minus_one keeps its
        // own.
        PyList_SET_ITEM(one.ptr(), 0, minus_one.inc_ref().ptr());
        // With ndim 3 this gives [-1, -1, -1], every axis reduced.
        return nb::steal<nb::list>(interop::own(PyNumber_Multiply(one.ptr(), ndim.ptr())).release());
    }
    // Only an exact tuple lists several axes; anything else is one axis, so
    // a list of axes fails as a single invalid index.
    nb::object axes = PyTuple_CheckExact(axis.ptr()) ? nb::borrow(axis) : interop::own(PyTuple_Pack(1, axis.ptr()));
    nb::object one = interop::own(PyList_New(1));
    PyList_SET_ITEM(one.ptr(), 0, PyLong_FromLong(1));
    nb::object marks = interop::own(PyNumber_Multiply(one.ptr(), ndim.ptr()));
    // List assignment gives the rules for each axis: negative counts from
    // the end, out of range is IndexError, a non-integer is TypeError.
    Py_ssize_t n_axes = PyTuple_GET_SIZE(axes.ptr());
    // For ndim 3 and axis (0, -1), marks goes from [1, 1, 1] to [-1, 1, -1], and numbering then
    // gives [-1, 0, -1]. Naming an axis twice just writes the same mark again.
    for (Py_ssize_t a = 0; a < n_axes; ++a)
        interop::check(PyObject_SetItem(marks.ptr(), PyTuple_GET_ITEM(axes.ptr(), a), minus_one.ptr()));

    Py_ssize_t n = PyList_GET_SIZE(marks.ptr());
    std::vector<long long> entries(static_cast<size_t>(n));
    for (Py_ssize_t j = 0; j < n; ++j) entries[j] = PyLong_AsLongLong(PyList_GET_ITEM(marks.ptr(), j));
    number_kept_axes(entries);
    nb::list result;
    for (long long e : entries) result.append(interop::own(PyLong_FromLongLong(e)));
    return result;
}

namespace {

/// format(value, "d") as a std::string.
std::string format_d(nb::handle value) {
    nb::object spec = interop::own(PyUnicode_FromString("d"));
    nb::object text = interop::own(PyObject_Format(value.ptr(), spec.ptr()));
    Py_ssize_t size = 0;
    // The UTF-8 buffer belongs to text, so it is copied into the returned string before text is
    // released.
    const char *utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (!utf8) interop::raise_pending();
    return std::string(utf8, static_cast<size_t>(size));
}

nb::list list_of(std::initializer_list<nb::handle> items) {
    nb::list result;
    for (nb::handle item : items) result.append(item);
    return result;
}

nb::list list_of(std::initializer_list<const char *> items) {
    nb::list result;
    for (const char *item : items) result.append(nb::str(item));
    return result;
}

nb::object slice_of(nb::handle seq, long start, bool from_start) {
    nb::object bound = interop::own(PyLong_FromLong(start));
    nb::object sl = interop::own(from_start ? PySlice_New(bound.ptr(), Py_None, Py_None)
                                            : PySlice_New(Py_None, bound.ptr(), Py_None));
    return interop::own(PyObject_GetItem(seq.ptr(), sl.ptr()));
}

}  // namespace

nb::object matmul_shape(nb::handle shape_left, nb::handle shape_right, nb::handle do_raise) {
    Py_ssize_t ndim_left = interop::check(PyObject_Length(shape_left.ptr()));
    Py_ssize_t ndim_right = interop::check(PyObject_Length(shape_right.ptr()));

    std::optional<std::string> message =
        matmul_rank_error(static_cast<size_t>(ndim_left), static_cast<size_t>(ndim_right));
    // The inner dimensions are read only once the ranks fit, since a 0-d shape has no item to
    // read.
    if (!message) {
        nb::object inner_left = interop::item(shape_left, -1);
        nb::object inner_right = interop::item(shape_right, 0);
        int differ = interop::check(PyObject_RichCompareBool(inner_left.ptr(), inner_right.ptr(), Py_NE));
        if (differ) message = matmul_mismatch_message(format_d(inner_left), format_d(inner_right));
    }
    if (!message) {
        // Dropping the two inner dimensions and joining the rest turns (2, 3) and (3, 4) into (2,
        // 4), and (3,) with (3,) into the empty shape of a scalar.
        nb::object head = slice_of(shape_left, -1, false);
        nb::object tail = slice_of(shape_right, 1, true);
        return interop::own(PyNumber_Add(head.ptr(), tail.ptr()));
    }
    if (interop::truth(do_raise)) interop::raise(PyExc_ValueError, "%s", message->c_str());
    return nb::none();
}

nb::object broadcast_shapes(nb::args args) {
    nb::object np = interop::numpy();
    nb::object empty = interop::own(PyObject_GetAttr(np.ptr(), statics.empty));
    // Arrays of a field-less structured type have 0-byte cells: no storage
    // is allocated however large the shape.
    nb::dict kwargs;
    kwargs["dtype"] = nb::list();
    nb::list arrays;
    for (nb::handle shape : args) arrays.append(empty(shape, **kwargs));
    nb::object broadcast = interop::own(PyObject_GetAttr(np.ptr(), statics.broadcast));
    // Shapes (3, 1) and (1, 4) give (3, 4); incompatible ones raise NumPy's ValueError.
    nb::object b = interop::own(PyObject_Call(broadcast.ptr(), nb::tuple(arrays).ptr(), nullptr));
    return interop::own(PyObject_GetAttr(b.ptr(), statics.shape));
}

bool all_refs_match(nb::handle left, nb::handle right) {
    nb::object np = interop::numpy();
    nb::object shape_left = interop::own(PyObject_GetAttr(left.ptr(), statics.shape));
    nb::object shape_right = interop::own(PyObject_GetAttr(right.ptr(), statics.shape));
    // Must come before the iterator, which would broadcast differing shapes against each other and
    // compare repeated cells.
    if (interop::check(PyObject_RichCompareBool(shape_left.ptr(), shape_right.ptr(), Py_NE))) return false;

    nb::object nditer = interop::own(PyObject_GetAttr(np.ptr(), statics.nditer));
    nb::dict kwargs;
    kwargs["flags"] = list_of({"refs_ok", "external_loop", "buffered"});
    kwargs["op_flags"] = list_of({list_of({"readonly"}), list_of({"readonly"})});
    // Both operands are read as object arrays; one of another type is converted in the iterator's
    // buffers, which is why "buffered" is among the flags.
    kwargs["op_dtypes"] = list_of({"object", "object"});
    nb::object it = nditer(list_of({left, right}), **kwargs);

    // Used as a context manager: the iterator is closed on every way out.
    it.attr("__enter__")();
    bool match = true;
    try {
        nb::object iter = interop::own(PyObject_GetIter(it.ptr()));
        while (match) {
            PyObject *pair = PyIter_Next(iter.ptr());
            if (!pair) {
                // PyIter_Next returns NULL both at the end and on failure; only a pending
                // exception tells them apart.
                interop::check_pending();
                break;
            }
            nb::object chunks = nb::steal(pair);
            nb::object lhs = interop::own(PySequence_GetItem(chunks.ptr(), 0));
            nb::object rhs = interop::own(PySequence_GetItem(chunks.ptr(), 1));
            Py_ssize_t n = interop::check(PyObject_Length(lhs.ptr()));
            for (Py_ssize_t i = 0; i < n; ++i) {
                nb::object a = interop::own(PySequence_GetItem(lhs.ptr(), i));
                nb::object b = interop::own(PySequence_GetItem(rhs.ptr(), i));
                // Identity, not equality: two separate float objects holding 1.0 do not match,
                // while one shared NaN object does. The first difference ends both loops.
                if (a.ptr() != b.ptr()) {
                    match = false;
                    break;
                }
            }
        }
    } catch (nb::python_error &e) {
        // Close the iterator; the error that ended the walk is the one raised.
        nb::object tb = e.traceback();
        // The caught exception is held by e, so Python code can run here. The return value is
        // ignored and an error raised by the closing call is cleared, so neither can replace the
        // original.
        PyObject *r =
            PyObject_CallMethod(it.ptr(), "__exit__", "OOO", e.type().ptr(), e.value().ptr(), tb ? tb.ptr() : Py_None);
        Py_XDECREF(r);
        PyErr_Clear();
        throw;
    }
    // Reached after a full walk and after an early mismatch alike.
    it.attr("__exit__")(nb::none(), nb::none(), nb::none());
    return match;
}

}  // namespace basics
