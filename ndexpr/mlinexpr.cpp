// MLinExpr: arrays of linear expressions in their compact state (sparse
// matrices times variable vectors plus constants) or their full state (one
// LinExpr per cell); construction, state, zeros and conversion to full.
#include "ndexpr.hpp"

namespace ndexpr {

using namespace nb::literals;

namespace {

nb::object new_linexpr() {
    return interop::own(PyObject_CallNoArgs(reinterpret_cast<PyObject *>(LinExpr_type)));
}

interop::LinExprLayout *linexpr_layout(nb::handle obj) {
    if (!PyObject_TypeCheck(obj.ptr(), LinExpr_type)) interop::raise(PyExc_TypeError, "expected a LinExpr");
    return reinterpret_cast<interop::LinExprLayout *>(obj.ptr());
}

/// Unpacks exactly two items, with the interpreter's unpacking errors.
std::pair<nb::object, nb::object> unpack2(nb::handle obj) {
    PyObject *it_raw = PyObject_GetIter(obj.ptr());
    if (!it_raw) {
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            interop::raise(PyExc_TypeError, "cannot unpack non-iterable %s object", Py_TYPE(obj.ptr())->tp_name);
        }
        throw nb::python_error();
    }
    nb::object it = nb::steal(it_raw);
    nb::object items[2];
    for (int i = 0; i < 2; ++i) {
        PyObject *v = PyIter_Next(it.ptr());
        if (!v) {
            interop::check_pending();
            interop::raise(PyExc_ValueError, "not enough values to unpack (expected 2, got %d)", i);
        }
        items[i] = nb::steal(v);
    }
    if (PyObject *extra = PyIter_Next(it.ptr())) {
        Py_DECREF(extra);
        interop::raise(PyExc_ValueError, "too many values to unpack (expected 2)");
    }
    interop::check_pending();
    return {items[0], items[1]};
}

bool is_compact(nb::handle self) { return !self.attr("_matmulparts").is_none(); }

void mlinexpr_init(nb::handle self, nb::handle wraponly, nb::handle matmulparts, nb::handle b) {
    nb::object np = numpy();
    nb::object sp = interop::own(PyImport_ImportModule("scipy.sparse"));
    bool checks = assertions_enabled();
    if (!wraponly.is_none()) {
        if (checks) {
            assert_true(matmulparts.is_none());
            assert_true(b.is_none());
            assert_true(is_instance(wraponly, np.attr("ndarray")));
        }
        nb::setattr(self, "_learr", wraponly);
        nb::setattr(self, "_matmulparts", nb::none());
        nb::setattr(self, "_const", nb::none());
        return;
    }
    if (checks) {
        assert_true(!matmulparts.is_none());
        assert_true(!b.is_none());
        assert_true(is_instance(b, np.attr("ndarray")));
        assert_true(as_ssize(b.attr("size")) > 0 || PyObject_Length(matmulparts.ptr()) == 0);
        interop::check_pending();
    }
    // The parts are walked (and unpacked) also without assertions.
    nb::object it = interop::own(PyObject_GetIter(matmulparts.ptr()));
    nb::object mvar_cls = global("MVar");
    while (PyObject *raw = PyIter_Next(it.ptr())) {
        nb::object part = nb::steal(raw);
        auto [A, x] = unpack2(part);
        if (checks) {
            assert_true(is_instance(A, sp.attr("csr_matrix")));
            assert_true(truthy(interop::own(PyObject_RichCompare(
                A.attr("data").attr("dtype").ptr(), np.attr("dtype")(np.attr("float64")).ptr(), Py_EQ))));
            assert_true(truthy(np.attr("issubdtype")(A.attr("indptr").attr("dtype"), np.attr("integer"))));
        }
        auto [rows, cols] = unpack2(A.attr("shape"));
        if (checks) {
            assert_true(is_instance(x, mvar_cls));
            nb::object expected = nb::make_tuple(cols);
            assert_true(truthy(interop::own(PyObject_RichCompare(x.attr("shape").ptr(), expected.ptr(), Py_EQ))));
        }
    }
    interop::check_pending();
    nb::setattr(self, "_learr", nb::none());
    nb::setattr(self, "_matmulparts", matmulparts);
    nb::setattr(self, "_const", b);
}

nb::object mlinexpr_is_compact(nb::handle self) {
    bool compact = is_compact(self);
    if (assertions_enabled()) {
        assert_true(self.attr("_const").is_none() != compact);
        assert_true(self.attr("_learr").is_none() == compact);
    }
    return nb::bool_(compact);
}

nb::object mlinexpr_allows_compact(nb::handle shape) {
    nb::object one = interop::own(PyLong_FromLong(1));
    Py_ssize_t len = PyObject_Length(shape.ptr());
    if (len < 0) throw nb::python_error();
    int longer = 0;
    nb::object it = interop::own(PyObject_GetIter(shape.ptr()));
    while (PyObject *raw = PyIter_Next(it.ptr())) {
        nb::object entry = nb::steal(raw);
        if (interop::check(PyObject_RichCompareBool(entry.ptr(), one.ptr(), Py_GT))) ++longer;
    }
    interop::check_pending();
    return nb::bool_(len < 3 && longer < 2);
}

nb::object mlinexpr_zeros(nb::handle cls, nb::handle shape) {
    nb::object np = numpy();
    nb::object normal = global("_broadcast_shapes")(shape);
    nb::object one = interop::own(PyLong_FromLong(1));
    bool keep = interop::check(PyObject_RichCompareBool(cls.attr("_keep_compact").ptr(), one.ptr(), Py_EQ)) != 0;
    if (keep && truthy(cls.attr("_allows_compact")(normal))) {
        nb::dict kw;
        kw["matmulparts"] = nb::list();
        kw["b"] = np.attr("zeros")(normal);
        return call_kw(cls, nb::tuple(), kw);
    }
    return cls.attr("_zeros_full")(normal);
}

nb::object mlinexpr_zeros_full(nb::handle cls, nb::handle shape) {
    nb::object np = numpy();
    nb::object normal = global("_broadcast_shapes")(shape);
    nb::dict kw;
    kw["dtype"] = np.attr("dtype")("object");
    nb::object arr = call_kw(np.attr("empty"), nb::make_tuple(normal), kw);

    nb::dict it_kw;
    it_kw["flags"] = nb::make_tuple("refs_ok", "external_loop", "zerosize_ok");
    it_kw["op_flags"] = nb::make_tuple("writeonly");
    nb::object iter = call_kw(np.attr("nditer"), nb::make_tuple(arr), it_kw);
    for_each_step(iter, [](nb::handle chunk) {
        Py_ssize_t len = PyObject_Length(chunk.ptr());
        if (len < 0) throw nb::python_error();
        for (Py_ssize_t i = 0; i < len; ++i) {
            nb::object key = interop::own(PyLong_FromSsize_t(i));
            interop::check(PyObject_SetItem(chunk.ptr(), key.ptr(), new_linexpr().ptr()));
        }
    });
    return cls(arr);
}

void mlinexpr_concat_matmulparts(nb::handle self) {
    nb::object parts = self.attr("_matmulparts");
    Py_ssize_t n = PyObject_Length(parts.ptr());
    if (n < 0) throw nb::python_error();
    if (n <= 1) return;
    nb::object np = numpy();
    nb::object sp = interop::own(PyImport_ImportModule("scipy.sparse"));
    nb::list mats, vars;
    nb::object it = interop::own(PyObject_GetIter(parts.ptr()));
    while (PyObject *raw = PyIter_Next(it.ptr())) {
        nb::object part = nb::steal(raw);
        auto [A, x] = unpack2(part);
        mats.append(A);
        vars.append(x.attr("_vararr"));
    }
    interop::check_pending();
    nb::dict kw;
    kw["format"] = "csr";
    nb::object A = call_kw(sp.attr("hstack"), nb::make_tuple(mats), kw);
    nb::object x = global("MVar")(np.attr("concatenate")(vars));
    nb::list merged;
    merged.append(nb::make_tuple(A, x));
    nb::setattr(self, "_matmulparts", merged);
}

nb::object mlinexpr_extract_Axb(nb::handle self) {
    if (assertions_enabled()) assert_true(truthy(self.attr("_is_compact")));
    nb::object parts = self.attr("_matmulparts");
    Py_ssize_t n = PyObject_Length(parts.ptr());
    if (n < 0) throw nb::python_error();
    if (n >= 1) {
        self.attr("_concat_matmulparts")();
        nb::object merged = self.attr("_matmulparts");
        nb::object part = interop::own(PySequence_GetItem(merged.ptr(), 0));
        auto [A, x] = unpack2(part);
        return nb::make_tuple(A, x, self.attr("_const"));
    }
    return nb::make_tuple(nb::none(), nb::none(), self.attr("_const"));
}

nb::object mlinexpr_to_full(nb::handle self) {
    nb::object res = global("MLinExpr").attr("_zeros_full")(self.attr("shape"));
    nb::object learr = res.attr("_learr");
    nb::object cells = interop::own(PySequence_List(learr.attr("flat").ptr()));
    nb::object consts = interop::own(PySequence_List(self.attr("_const").attr("flat").ptr()));
    Py_ssize_t count = PyList_GET_SIZE(cells.ptr());
    for (Py_ssize_t k = 0; k < count && k < PyList_GET_SIZE(consts.ptr()); ++k) {
        double c = PyFloat_AsDouble(PyList_GET_ITEM(consts.ptr(), k));
        if (c == -1.0) interop::check_pending();
        linexpr_layout(PyList_GET_ITEM(cells.ptr(), k))->constant += c;
    }

    nb::object parts = self.attr("_matmulparts");
    Py_ssize_t n = PyObject_Length(parts.ptr());
    if (n < 0) throw nb::python_error();
    if (n < 1) return res;
    self.attr("_concat_matmulparts")();
    nb::object part = interop::own(PySequence_GetItem(self.attr("_matmulparts").ptr(), 0));
    auto [A, x] = unpack2(part);
    unpack2(A.attr("shape"));
    nb::object vars = x.attr("_vararr");
    nb::object data = A.attr("data");
    nb::object indptr = interop::own(PySequence_List(A.attr("indptr").attr("tolist")().ptr()));
    nb::object indices = A.attr("indices");
    for (Py_ssize_t k = 0; k < count; ++k) {
        if (k + 1 >= PyList_GET_SIZE(indptr.ptr())) interop::raise(PyExc_IndexError, "index out of range");
        Py_ssize_t s = as_ssize(PyList_GET_ITEM(indptr.ptr(), k));
        Py_ssize_t e = as_ssize(PyList_GET_ITEM(indptr.ptr(), k + 1));
        nb::object coeffs = interop::own(PySequence_GetSlice(data.ptr(), s, e)).attr("tolist")();
        nb::object cols = interop::own(PySequence_GetSlice(indices.ptr(), s, e));
        nb::object terms = interop::own(PyObject_GetItem(vars.ptr(), cols.ptr())).attr("tolist")();
        if (!PyList_Check(coeffs.ptr()) || !PyList_Check(terms.ptr()))
            interop::raise(PyExc_TypeError, "term lists must be lists");
        auto *layout = linexpr_layout(PyList_GET_ITEM(cells.ptr(), k));
        Py_SETREF(layout->coeffs, coeffs.release().ptr());
        Py_SETREF(layout->vars, terms.release().ptr());
    }
    return res;
}

void mlinexpr_convert_to_full(nb::handle self) {
    if (!truthy(self.attr("_is_compact"))) return;
    nb::object full = self.attr("_to_full")();
    nb::setattr(self, "_learr", full.attr("_learr"));
    nb::setattr(self, "_matmulparts", nb::none());
    nb::setattr(self, "_const", nb::none());
}

nb::object state_array(nb::handle self) {
    return truthy(self.attr("_is_compact")) ? self.attr("_const") : self.attr("_learr");
}

nb::object mlinexpr_ndim(nb::handle self) { return state_array(self).attr("ndim"); }

nb::object mlinexpr_shape(nb::handle self) {
    if (truthy(self.attr("_is_compact"))) {
        nb::object c = self.attr("_const");
        if (assertions_enabled()) assert_true(!is_instance(c, numpy().attr("matrix")));
        return c.attr("shape");
    }
    return self.attr("_learr").attr("shape");
}

nb::object mlinexpr_size(nb::handle self) { return state_array(self).attr("size"); }

nb::object mlinexpr_leading_adim(nb::handle self) { return self.attr("_const").attr("size"); }

}  // namespace

void bind_mlinexpr(nb::module_ m) {
    using interop::def_method;
    nb::dict ns = class_namespace(
        "An n-dimensional array of linear expressions over model variables.\n\n"
        "Shapes and broadcasting follow NumPy; arithmetic with numbers, arrays,\n"
        "variables and expressions gives new matrix expressions, and comparisons\n"
        "give constraints.");
    ns["__array_priority__"] = 100;
    ns["_keep_compact"] = 1;
    nb::object cls = interop::make_plain_class(m, "MLinExpr", ns);

    def_method(cls, "__init__", &mlinexpr_init, "wraponly"_a.none() = nb::none(),
               "matmulparts"_a.none() = nb::none(), "b"_a.none() = nb::none());
    def_property(cls, "_is_compact", &mlinexpr_is_compact);
    interop::def_static(cls, "_allows_compact", &mlinexpr_allows_compact, "shape"_a.none());
    interop::def_classmethod(cls, "zeros", &mlinexpr_zeros, "cls"_a, "shape"_a.none());
    interop::def_classmethod(cls, "_zeros_full", &mlinexpr_zeros_full, "cls"_a, "shape"_a.none());
    def_method(cls, "_concat_matmulparts", &mlinexpr_concat_matmulparts);
    def_method(cls, "_extract_Axb", &mlinexpr_extract_Axb);
    def_method(cls, "_convert_to_full", &mlinexpr_convert_to_full);
    def_method(cls, "_to_full", &mlinexpr_to_full);
    def_property(cls, "ndim", &mlinexpr_ndim);
    def_property(cls, "shape", &mlinexpr_shape);
    def_property(cls, "size", &mlinexpr_size);
    def_property(cls, "_leading_adim", &mlinexpr_leading_adim);
    // Equality builds constraints, so the class has no hash.
    nb::setattr(cls, "__hash__", nb::none());

    nb::setattr(m, "MLinExpr", cls);
}

}  // namespace ndexpr
