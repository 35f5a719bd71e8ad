// Index-set expansion: the class `_listify` turns the index sets of a bulk
// variable add into its list of keys, and each keyword argument into one
// value per key.
#include "modelaid.hpp"

namespace modelaid {
namespace {

/// `__init__(self, *indexes, **kwargs)`: sets `index`, `kwargs`, `len`.
void listify_init(nb::handle self, nb::args indexes, nb::kwargs kwargs) {
    Py_ssize_t count = PyTuple_GET_SIZE(indexes.ptr());
    if (count == 0) interop::raise(PyExc_IndexError, "tuple index out of range");

    // An exact int n stands for range(n); bool and int subclasses do not.
    nb::object sets = interop::own(PyList_New(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject *arg = PyTuple_GET_ITEM(indexes.ptr(), i);
        nb::object set = PyLong_CheckExact(arg) ? interop::own(PyObject_CallOneArg((PyObject *) &PyRange_Type, arg))
                                                : nb::borrow(arg);
        PyList_SET_ITEM(sets.ptr(), i, set.release().ptr());
    }

    nb::object index;
    if (count == 1) {
        index = interop::own(PySequence_List(PyList_GET_ITEM(sets.ptr(), 0)));
    } else {
        nb::object args = interop::own(PyList_AsTuple(sets.ptr()));
        nb::object product =
            interop::own(PyObject_Call(nb::handle(statics.itertools).attr("product").ptr(), args.ptr(), nullptr));
        nb::object it = interop::own(PyObject_GetIter(product.ptr()));
        index = interop::own(PyList_New(0));
        while (PyObject *raw = PyIter_Next(it.ptr())) {
            nb::object combo = nb::steal(raw);
            // Members that are exact tuples are spliced in, one level deep.
            nb::object key = interop::own(PyList_New(0));
            for (Py_ssize_t j = 0; j < PyTuple_GET_SIZE(combo.ptr()); ++j) {
                PyObject *member = PyTuple_GET_ITEM(combo.ptr(), j);
                if (PyTuple_CheckExact(member)) {
                    for (Py_ssize_t t = 0; t < PyTuple_GET_SIZE(member); ++t)
                        interop::check(PyList_Append(key.ptr(), PyTuple_GET_ITEM(member, t)));
                } else {
                    interop::check(PyList_Append(key.ptr(), member));
                }
            }
            interop::check(PyList_Append(index.ptr(), interop::own(PyList_AsTuple(key.ptr())).ptr()));
        }
        interop::check_pending();
    }
    nb::setattr(self, "index", index);
    nb::setattr(self, "kwargs", kwargs);
    nb::setattr(self, "len", nb::int_(PyList_GET_SIZE(index.ptr())));
}

nb::object repeated(nb::handle val, nb::handle self) {
    Py_ssize_t n = PyNumber_AsSsize_t(self.attr("len").ptr(), PyExc_OverflowError);
    if (n == -1) interop::check_pending();
    nb::object one = interop::own(PyList_New(1));
    PyList_SET_ITEM(one.ptr(), 0, nb::borrow(val).release().ptr());
    return interop::own(PySequence_Repeat(one.ptr(), n < 0 ? 0 : n));
}

nb::object listify_flatten(nb::handle self, nb::handle x);

nb::object listify_listify(nb::handle self, nb::handle arg, nb::handle dflt) {
    nb::object kwargs = self.attr("kwargs");
    nb::object val = kwargs.attr("get")(arg, dflt);
    if (PyDict_Check(val.ptr())) {
        nb::object get = val.attr("get");
        nb::object out = interop::own(PyList_New(0));
        nb::object it = interop::own(PyObject_GetIter(self.attr("index").ptr()));
        while (PyObject *raw = PyIter_Next(it.ptr())) {
            nb::object key = nb::steal(raw);
            interop::check(PyList_Append(out.ptr(), get(key, dflt).ptr()));
        }
        interop::check_pending();
        return out;
    }
    if (PyUnicode_Check(val.ptr())) return repeated(val, self);
    if (is_instance(val, statics.Iterable)) {
        nb::object members = interop::own(PySequence_List(val.ptr()));
        return listify_flatten(self, members);
    }
    return repeated(val, self);
}

/// Flattens nested lists level by level until a level holds a str or a
/// member that cannot be iterated, or flattening changes nothing. The levels
/// are walked in a loop, so that nesting of any depth costs no stack: a
/// deeper level never raises TypeError (its own step catches it), so the
/// first level that stops is the answer.
nb::object listify_flatten(nb::handle, nb::handle x) {
    nb::object level = nb::borrow(x);
    for (;;) {
        {
            nb::object it = interop::own(PyObject_GetIter(level.ptr()));
            while (PyObject *raw = PyIter_Next(it.ptr())) {
                nb::object member = nb::steal(raw);
                if (PyUnicode_Check(member.ptr())) return level;
            }
            interop::check_pending();
        }
        nb::object flat;
        try {
            nb::object members = interop::own(PySequence_Tuple(level.ptr()));
            nb::object chained =
                interop::own(PyObject_Call(nb::handle(statics.itertools).attr("chain").ptr(), members.ptr(), nullptr));
            flat = interop::own(PySequence_List(chained.ptr()));
            if (interop::check(PyObject_RichCompareBool(flat.ptr(), level.ptr(), Py_EQ)) == 1) return level;
        } catch (nb::python_error &e) {
            if (!e.matches(PyExc_TypeError)) throw;
            return level;
        }
        level = std::move(flat);
    }
}

}  // namespace

void bind_listify(nb::module_ m) {
    using namespace nb::literals;
    nb::dict ns;
    nb::object cls = interop::make_plain_class(m, "_listify", ns);
    interop::def_method(cls, "__init__", &listify_init);
    interop::def_method(cls, "listify", &listify_listify, "arg"_a.none(), "default"_a.none());
    interop::def_method(cls, "flatten", &listify_flatten, "x"_a.none());
    nb::setattr(m, "_listify", cls);
}

}  // namespace modelaid
