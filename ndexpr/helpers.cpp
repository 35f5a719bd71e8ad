// The helpers shared by every file of ruzadeze._ndexpr (see helpers.hpp):
// module-namespace lookups, operand conversions, unpacking, axis lists, the
// property error note, and the namespace of plain classes.
#include "helpers.hpp"

#include "arrays.hpp"
#include "state.hpp"

#include <string>
#include <unordered_map>

namespace ndexpr {

nb::object global(const char *name) {
    // Names are string literals: each is interned once, keyed by its address,
    // and looked up as a borrowed reference in the module dict.
    static std::unordered_map<const char *, PyObject *> *keys = new std::unordered_map<const char *, PyObject *>();
    PyObject *&key = (*keys)[name];
    if (!key) {
        key = PyUnicode_InternFromString(name);
        if (!key) interop::raise_pending();
    }
    PyObject *dict = PyModule_GetDict(statics.module);  // borrowed
    PyObject *v = PyDict_GetItemWithError(dict, key);  // borrowed
    if (!v) {
        interop::check_pending();
        interop::raise(PyExc_NameError, "name '%s' is not defined", name);
    }
    return nb::borrow(v);
}

nb::handle sense_object(const char *name) {
    switch (name[0]) {
        case 'L': return statics.sense_le;
        case 'G': return statics.sense_ge;
        default: return statics.sense_eq;
    }
}

nb::object plain_operand(nb::handle obj) {
    // Exact ndarrays, numbers and the package's own objects pass at once.
    if (PyFloat_CheckExact(obj.ptr()) || PyLong_CheckExact(obj.ptr())) return nb::borrow(obj);
    if (interop::exact_ndarray(obj)) {
        check_operand_array(obj);
        return nb::borrow(obj);
    }
    const Statics &L = statics_with_numpy();
    if (is_instance(obj, L.ndarray)) check_operand_array(obj);
    if (!is_instance(obj, L.matrix)) return nb::borrow(obj);
    return numpy().attr("asarray")(obj);
}

nb::object times_minus_one(nb::handle other) {
    // Plain floats and ints skip the `_isscalar` call.
    bool number = PyFloat_CheckExact(other.ptr()) || PyLong_CheckExact(other.ptr()) ||
                  (!is_instance(other, statics_with_numpy().ndarray) && interop::truth(global("_isscalar")(other)));
    if (number) return nb::float_(-interop::float_of(other));
    nb::object minus_one = nb::float_(-1.0);
    return interop::own(PyNumber_Multiply(minus_one.ptr(), other.ptr()));
}

namespace {
std::string property_error_name;  // the property whose getter failed last
PyObject *property_error = nullptr;  // its AttributeError (owned; a raw
// pointer, never released at exit)
}  // namespace

void note_property_error(nb::handle self, const char *name, nb::python_error &e) {
    // Only a class with its own __getattr__ consults the note, right after
    // the getter fails; other classes let the error through unchanged.
    if (Py_TYPE(self.ptr())->tp_getattro == PyObject_GenericGetAttr) return;
    property_error_name = name;
    Py_XSETREF(property_error, Py_NewRef(e.value().ptr()));
}

void reraise_property_error(nb::handle self, nb::handle name) {
    if (!PyUnicode_Check(name.ptr())) return;
    PyObject *descr = _PyType_Lookup(Py_TYPE(self.ptr()), name.ptr());  // borrowed
    if (!descr || !PyObject_TypeCheck(descr, &PyProperty_Type)) return;
    const char *text = PyUnicode_AsUTF8(name.ptr());
    if (!text) interop::raise_pending();
    if (property_error && property_error_name == text) {
        nb::object err = nb::steal(property_error);
        property_error = nullptr;
        property_error_name.clear();
        interop::raise_object(reinterpret_cast<PyObject *>(Py_TYPE(err.ptr())), err);
    }
    interop::raise(PyExc_AttributeError, "property '%U' of '%s' object failed", name.ptr(),
                   Py_TYPE(self.ptr())->tp_name);
}

std::vector<nb::object> unpack(nb::handle obj, int n) {
    PyObject *it_raw = PyObject_GetIter(obj.ptr());
    if (!it_raw) {
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            interop::raise(PyExc_TypeError, "cannot unpack non-iterable %s object", Py_TYPE(obj.ptr())->tp_name);
        }
        interop::raise_pending();
    }
    nb::object it = nb::steal(it_raw);
    std::vector<nb::object> items;
    for (int i = 0; i < n; ++i) {
        PyObject *v = PyIter_Next(it.ptr());
        if (!v) {
            interop::check_pending();
            interop::raise(PyExc_ValueError, "not enough values to unpack (expected %d, got %d)", n, i);
        }
        items.push_back(nb::steal(v));
    }
    if (PyObject *extra = PyIter_Next(it.ptr())) {
        Py_DECREF(extra);
        interop::raise(PyExc_ValueError, "too many values to unpack (expected %d)", n);
    }
    interop::check_pending();
    return items;
}

namespace {

/// Refuses an axis that is not one integer, as NumPy's reductions do: a
/// bool (True is no axis number) and a list (only a tuple names several).
void check_one_axis(nb::handle ax) {
    bool is_bool = PyBool_Check(ax.ptr()) || is_instance(ax, numpy().attr("bool_"));
    if (!is_bool && PyIndex_Check(ax.ptr())) return;
    nb::object type_name = nb::getattr(nb::handle(reinterpret_cast<PyObject *>(Py_TYPE(ax.ptr()))), "__name__");
    interop::raise(PyExc_TypeError, "axis must be an integer or a tuple of integers, not %U", type_name.ptr());
}

/// Refuses an axis named twice in `axes` (a tuple), counting from the end
/// as from the start, with NumPy's error: each entry of `list` that a
/// reduction removes is marked -1 once, however often it is named.
void check_repeats(nb::handle axes, nb::handle list) {
    Py_ssize_t marked = 0, n = PyList_GET_SIZE(list.ptr());
    for (Py_ssize_t j = 0; j < n; ++j)
        if (PyLong_AsLong(PyList_GET_ITEM(list.ptr(), j)) == -1) ++marked;
    interop::check_pending();
    if (marked < PyTuple_GET_SIZE(axes.ptr())) interop::raise(PyExc_ValueError, "duplicate value in 'axis'");
}

}  // namespace

nb::object axes_list(nb::handle axis, nb::handle ndim) {
    if (PyTuple_CheckExact(axis.ptr())) {
        for (Py_ssize_t a = 0; a < PyTuple_GET_SIZE(axis.ptr()); ++a) check_one_axis(PyTuple_GET_ITEM(axis.ptr(), a));
    } else if (!axis.is_none()) {
        check_one_axis(axis);
    }
    PyObject *axes = PyObject_CallFunctionObjArgs(global("_axis_to_axeslist").ptr(), axis.ptr(), ndim.ptr(), nullptr);
    if (axes) {
        nb::object list = nb::steal(axes);
        if (PyTuple_CheckExact(axis.ptr()) && PyList_Check(list.ptr())) check_repeats(axis, list);
        return list;
    }
    if (!PyErr_ExceptionMatches(PyExc_IndexError)) interop::raise_pending();
#if PY_VERSION_HEX >= 0x030C0000
    PyObject *cause = PyErr_GetRaisedException();
#else
    PyObject *type, *cause, *tb;
    PyErr_Fetch(&type, &cause, &tb);
    PyErr_NormalizeException(&type, &cause, &tb);
    if (tb) PyException_SetTraceback(cause, tb);
    Py_XDECREF(type);
    Py_XDECREF(tb);
#endif
    nb::object text = interop::own(PyObject_Format(axis.ptr(), nullptr));
    nb::object msg = interop::own(PyUnicode_FromFormat("Invalid axis specifications: %U", text.ptr()));
    nb::object err = interop::own(PyObject_CallFunction(interop::zoltra_error_type(), "iO", -1, msg.ptr()));
    PyException_SetContext(err.ptr(), cause);
    interop::raise_object(interop::zoltra_error_type(), err);
}

nb::object to_tuple(nb::handle iterable) { return interop::own(PySequence_Tuple(iterable.ptr())); }

nb::dict class_namespace(const char *doc) {
    nb::dict ns;
    if (doc) ns["__doc__"] = doc;
    return ns;
}

}  // namespace ndexpr
