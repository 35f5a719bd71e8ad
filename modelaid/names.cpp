// Element names of bulk adds: one name from a base name and a key, and the
// names of every element of an n-dimensional array in row-major order.
#include <climits>

#include "index_text.hpp"
#include "modelaid.hpp"

namespace modelaid {
namespace {

/// The str of `o`, NULL with the error set when that fails.
PyObject *text_of(PyObject *o) { return PyUnicode_CheckExact(o) ? Py_NewRef(o) : PyObject_Str(o); }

/// The index text of a key: a str whole, else its members joined by ","; the
/// key's own str when it is not iterable or a member's str raises TypeError.
/// Worked through the C API, with errors as return values: this runs once
/// per element of a bulk add.
nb::object index_text(nb::handle index) {
    PyObject *key = index.ptr();
    // A str (the type-flag test of `_isstr`) and the exact numbers, which
    // cannot be iterated, are their own text.
    if (PyUnicode_Check(key) || PyLong_CheckExact(key) || PyFloat_CheckExact(key))
        return interop::own(PyObject_Str(key));
    PyObject *parts = nullptr;
    if (PyTuple_CheckExact(key)) {
        Py_ssize_t n = PyTuple_GET_SIZE(key);
        parts = PyList_New(n);
        for (Py_ssize_t i = 0; parts && i < n; ++i) {
            PyObject *t = text_of(PyTuple_GET_ITEM(key, i));
            if (!t) Py_CLEAR(parts);
            else PyList_SET_ITEM(parts, i, t);
        }
    } else if (PyObject *it = PyObject_GetIter(key)) {
        parts = PyList_New(0);
        while (parts) {
            PyObject *member = PyIter_Next(it);
            if (!member) {
                if (PyErr_Occurred()) Py_CLEAR(parts);
                break;
            }
            PyObject *t = text_of(member);
            Py_DECREF(member);
            if (!t || PyList_Append(parts, t) < 0) Py_CLEAR(parts);
            Py_XDECREF(t);
        }
        Py_DECREF(it);
    }
    if (!parts) {
        // Not iterable, or a member without a text: the key's own str.
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) interop::raise_pending();
        PyErr_Clear();
        return interop::own(PyObject_Str(key));
    }
    nb::object owned = nb::steal(parts);
    nb::object sep = interop::own(PyUnicode_FromString(","));
    return interop::own(PyUnicode_Join(sep.ptr(), parts));
}

nb::object concat(nb::handle a, nb::handle b) { return interop::own(PyUnicode_Concat(a.ptr(), b.ptr())); }

/// base + "[" + text + "]" for two str objects, made in one allocation.
nb::object subscripted(nb::handle base, nb::handle text) {
    PyObject *b = base.ptr(), *t = text.ptr();
    Py_ssize_t nb_ = PyUnicode_GET_LENGTH(b), nt = PyUnicode_GET_LENGTH(t);
    Py_UCS4 maxchar = PyUnicode_MAX_CHAR_VALUE(b) > PyUnicode_MAX_CHAR_VALUE(t) ? PyUnicode_MAX_CHAR_VALUE(b)
                                                                                : PyUnicode_MAX_CHAR_VALUE(t);
    nb::object out = interop::own(PyUnicode_New(nb_ + nt + 2, maxchar < 127 ? 127 : maxchar));
    PyObject *o = out.ptr();
    interop::check(PyUnicode_CopyCharacters(o, 0, b, 0, nb_));
    PyUnicode_WriteChar(o, nb_, '[');
    interop::check(PyUnicode_CopyCharacters(o, nb_ + 1, t, 0, nt));
    PyUnicode_WriteChar(o, nb_ + nt + 1, ']');
    return out;
}

}  // namespace

nb::object indexname(nb::handle name, nb::handle index) {
    if (!interop::truth(name)) return nb::str("");
    nb::object text = index_text(index);
    nb::object base = interop::own(text_of(name.ptr()));
    return subscripted(base, text);
}

nb::object nd_indexed_names(nb::handle prefix, nb::handle shape) {
    nb::object np = interop::numpy();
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
        Py_ssize_t ndim = interop::check(PyObject_Length(shape.ptr()));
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
