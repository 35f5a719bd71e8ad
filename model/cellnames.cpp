// The names of the array adds: one rule for every kind of element (linear,
// quadratic, nonlinear and general constraints), so that a name list means
// the same on every road.
#include <nanobind/nanobind.h>

#include "model.hpp"

namespace model {
namespace {

nb::object objects_of(nb::handle np, nb::handle value) {
    nb::dict kw;
    kw["dtype"] = "O";
    return interop::own(PyObject_Call(np.attr("array").ptr(), nb::make_tuple(value).ptr(), kw.ptr()));
}

[[noreturn]] void shape_mismatch(nb::handle name_shape, nb::handle shape) {
    nb::object a = interop::own(PyObject_Str(name_shape.ptr()));
    nb::object b = interop::own(PyObject_Str(shape.ptr()));
    interop::raise(PyExc_ValueError, "Mismatch between name array shape %U and constraint shape %U", a.ptr(), b.ptr());
}

/// Refuses a cell that holds no text: the library takes a name as the text
/// of a str (or bytes), and another object there is a mistake in the list.
void check_texts(nb::handle cells) {
    nb::object it = interop::own(PyObject_GetIter(cells.attr("flat").ptr()));
    Py_ssize_t pos = 0;
    while (PyObject *raw = PyIter_Next(it.ptr())) {
        nb::object cell = nb::steal(raw);
        if (!PyUnicode_Check(raw) && !PyBytes_Check(raw)) {
            if (raw == Py_None)
                interop::raise(PyExc_TypeError, "name: the name at position %zd of the list is None, not a str", pos);
            interop::raise(PyExc_TypeError, "name: the name at position %zd of the list is of type %.200s, not a str",
                           pos, Py_TYPE(raw)->tp_name);
        }
        ++pos;
    }
    interop::check_pending();
}

/// The names of the prefix `name` subscripted by each cell's index (the
/// prefix alone for the shape ()): the text of a str, the UTF-8 text of
/// bytes, the str form of any other value.
nb::object prefixed(nb::handle np, nb::handle name, nb::handle shape) {
    nb::object prefix = PyBytes_Check(name.ptr())
                            ? interop::own(PyUnicode_FromEncodedObject(name.ptr(), "utf-8", nullptr))
                            : interop::own(PyObject_Str(name.ptr()));
    nb::object list = nb::handle(statics.nd_indexed_names)(prefix, shape);
    return objects_of(np, list).attr("reshape")(shape);
}

}  // namespace

CellNames cell_names(nb::handle name, nb::handle shape) {
    nb::object np = interop::numpy();
    nb::object cells;
    if (isinst(name, np.attr("ndarray"))) {
        cells = name.attr("astype")("O");
    } else if (!truth(name)) {
        return {};
    } else {
        // A list (or any sequence NumPy takes as an array) holds one name
        // per cell; a single value is a prefix.
        cells = PyUnicode_Check(name.ptr()) || PyBytes_Check(name.ptr()) ? nb::object() : objects_of(np, name);
        if (!cells.is_valid() || nb::cast<int>(cells.attr("ndim")) == 0) return {prefixed(np, name, shape)};
    }
    nb::object nshape = cells.attr("shape");
    if (!py_equal(nshape, shape)) shape_mismatch(nshape, shape);
    check_texts(cells);
    return {cells};
}

}  // namespace model
