// Element names of bulk adds: one name from a base name and a key, and the
// names of every element of an n-dimensional array in row-major order.
#include <climits>

#include "index_text.hpp"
#include "modelaid.hpp"

namespace modelaid {
namespace {

/// The index text of a key: a str whole, else its members joined by ","; the
/// key's own str when it is not iterable or a member's str raises TypeError.
nb::object index_text(nb::handle index) {
    nb::object isstr = interop::own(PyObject_CallOneArg(g.isstr, index.ptr()));
    if (interop::truth(isstr)) return interop::own(PyObject_Str(index.ptr()));
    try {
        nb::object it = interop::own(PyObject_GetIter(index.ptr()));
        nb::object parts = interop::own(PyList_New(0));
        while (PyObject *raw = PyIter_Next(it.ptr())) {
            nb::object member = nb::steal(raw);
            interop::check(PyList_Append(parts.ptr(), interop::own(PyObject_Str(member.ptr())).ptr()));
        }
        interop::check_pending();
        nb::object sep = interop::own(PyUnicode_FromString(","));
        return interop::own(PyUnicode_Join(sep.ptr(), parts.ptr()));
    } catch (nb::python_error &e) {
        if (!e.matches(PyExc_TypeError)) throw;
    }
    return interop::own(PyObject_Str(index.ptr()));
}

nb::object concat(nb::handle a, nb::handle b) { return interop::own(PyUnicode_Concat(a.ptr(), b.ptr())); }

}  // namespace

nb::object indexname(nb::handle name, nb::handle index) {
    if (!interop::truth(name)) return nb::str("");
    nb::object text = index_text(index);
    nb::object base = interop::own(PyObject_Str(name.ptr()));
    return interop::own(PyUnicode_FromFormat("%U[%U]", base.ptr(), text.ptr()));
}

nb::object nd_indexed_names(nb::handle prefix, nb::handle shape) {
    nb::object np = interop::own(PyImport_ImportModule("numpy"));
    nb::object empty = interop::own(PyTuple_New(0));
    if (interop::check(PyObject_RichCompareBool(shape.ptr(), empty.ptr(), Py_EQ)) == 1) {
        nb::list one;
        one.append(prefix);
        return one;
    }
    nb::object builtins = interop::own(PyImport_ImportModule("builtins"));
    nb::object longest = builtins.attr("max")(shape);
    const int32_t n = interop::as_cint(longest);

    nb::object base = interop::own(PyObject_Str(prefix.ptr()));
    nb::list names;
    auto emit = [&](const std::string &text) {
        nb::object suffix = interop::own(PyUnicode_FromStringAndSize(text.data(), text.size()));
        names.append(concat(base, suffix));
    };

    nb::object size = np.attr("prod")(shape);
    nb::object n_obj = nb::int_(n);
    nb::object same = interop::own(PyObject_RichCompare(size.ptr(), n_obj.ptr(), Py_EQ));
    if (interop::truth(same)) {
        // Every axis but one has length 1: count along that axis.
        nb::object npos_obj = np.attr("argmax")(shape);
        Py_ssize_t npos = PyNumber_AsSsize_t(npos_obj.ptr(), PyExc_OverflowError);
        if (npos == -1) interop::check_pending();
        Py_ssize_t ndim = PyObject_Length(shape.ptr());
        if (ndim < 0) throw nb::python_error();
        for_each_vector_index_text(static_cast<std::size_t>(ndim), static_cast<std::size_t>(npos), n, emit);
        return names;
    }

    std::vector<int64_t> dims;
    nb::object it = interop::own(PyObject_GetIter(shape.ptr()));
    while (PyObject *raw = PyIter_Next(it.ptr())) {
        nb::object d = nb::steal(raw);
        long long v = PyLong_AsLongLong(interop::own(PyNumber_Index(d.ptr())).ptr());
        if (v == -1) interop::check_pending();
        dims.push_back(v);
    }
    interop::check_pending();
    for_each_index_text(dims, emit);
    return names;
}

}  // namespace modelaid
