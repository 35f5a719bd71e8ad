// Start-up of ruzadeze._ndexpr: layout binding of the scalar expression
// types, the `_ptr` C function, the module imports in their fixed order, then
// the eight array classes and the stacking functions.
#include "ndexpr.hpp"
#include "state.hpp"
#include "mlinexpr.hpp"

#include "ztr_constants.h"
#include <initializer_list>
#include <string>
#include <unordered_map>

namespace ndexpr {

PyTypeObject *LinExpr_type = nullptr;
PyTypeObject *QuadExpr_type = nullptr;

namespace {
PyObject *module_obj = nullptr;  // borrowed; kept alive by the start-up guard
}

void set_module(PyObject *m) { module_obj = m; }

nb::object global(const char *name) {
    // Names are string literals: each is interned once, keyed by its address,
    // and looked up as a borrowed reference in the module dict.
    static std::unordered_map<const char *, PyObject *> *keys = new std::unordered_map<const char *, PyObject *>();
    PyObject *&key = (*keys)[name];
    if (!key) {
        key = PyUnicode_InternFromString(name);
        if (!key) throw nb::python_error();
    }
    PyObject *dict = PyModule_GetDict(module_obj);  // borrowed
    PyObject *v = PyDict_GetItemWithError(dict, key);  // borrowed
    if (!v) {
        interop::check_pending();
        interop::raise(PyExc_NameError, "name '%s' is not defined", name);
    }
    return nb::borrow(v);
}

nb::handle sense_object(const char *name) {
    switch (name[0]) {
        case 'L': return st().sense_le;
        case 'G': return st().sense_ge;
        default: return st().sense_eq;
    }
}

nb::object plain_operand(nb::handle obj) {
    // Exact ndarrays, numbers and the package's own objects pass at once.
    if (PyFloat_CheckExact(obj.ptr()) || PyLong_CheckExact(obj.ptr())) return nb::borrow(obj);
    if (interop::exact_ndarray(obj)) {
        check_operand_array(obj);
        return nb::borrow(obj);
    }
    static PyObject *matrix = nullptr;
    if (!matrix) matrix = nb::getattr(numpy(), "matrix").release().ptr();  // kept for the process
    if (is_instance(obj, np_lazy().ndarray)) check_operand_array(obj);
    if (!is_instance(obj, matrix)) return nb::borrow(obj);
    return numpy().attr("asarray")(obj);
}

Statics &st() {
    static Statics *s = new Statics();  // process lifetime, like the module
    return *s;
}

void init_state() {
    Statics &s = st();
    auto intern = [](const char *text) {
        PyObject *o = PyUnicode_InternFromString(text);
        if (!o) throw nb::python_error();
        return o;
    };
    s.s_matmulparts = intern("_matmulparts");
    s.s_const = intern("_const");
    s.s_learr = intern("_learr");
    s.s_vararr = intern("_vararr");
    s.s_shape = intern("shape");
    s.s_size = intern("size");
    s.s_root = intern("_root");
    s.s_nlearr = intern("_nlearr");
    s.s_ndim = intern("ndim");
    s.s_data = intern("data");
    s.s_indptr = intern("indptr");
    s.s_indices = intern("indices");
    s.s_copy = intern("copy");
    s.s_toarray = intern("toarray");
    s.s_keep_compact = intern("_keep_compact");
    s.s_X = intern("X");
    s.s_quadparts = intern("_quadparts");
    s.s_qearr = intern("_qearr");
    s.s_ndle = intern("_ndle");
    s.s_cmodel = intern("_cmodel");
    s.s_reshape = intern("reshape");
    s.s_shape_field = intern("_shape");
    s.s_maxprint = intern("maxprint");
    s.s_coords = intern("coords");
    s.s_canonical = intern("has_canonical_format");
    s.s_base = intern("base");
    s.s_dtype = intern("dtype");
    s.minus_one = interop::own(PyLong_FromLong(-1)).release().ptr();
    const char senses[] = {ZTR_LESS_EQUAL, ZTR_GREATER_EQUAL, ZTR_EQUAL};
    s.sense_le = interop::own(PyUnicode_FromStringAndSize(&senses[0], 1)).release().ptr();
    s.sense_ge = interop::own(PyUnicode_FromStringAndSize(&senses[1], 1)).release().ptr();
    s.sense_eq = interop::own(PyUnicode_FromStringAndSize(&senses[2], 1)).release().ptr();
}

namespace {
Lazy *lazy = nullptr;  // process lifetime once made
bool have_sparse = false;
}  // namespace

Lazy &np_lazy() {
    if (!lazy) {
        auto *l = new Lazy();
        l->np = interop::numpy();
        l->ndarray = l->np.attr("ndarray");
        l->float64 = l->np.attr("dtype")("float64");
        l->zeros = l->np.attr("zeros");
        l->empty = l->np.attr("empty");
        l->int32 = l->np.attr("dtype")("int32");
        l->int64 = l->np.attr("dtype")("int64");
        lazy = l;
    }
    return *lazy;
}

Lazy &sp_lazy() {
    Lazy &l = np_lazy();
    if (!have_sparse) {
        nb::object sp = interop::scipy_sparse();
        l.csr_matrix = sp.attr("csr_matrix");
        l.coo_matrix = sp.attr("coo_matrix");
        l.issparse = sp.attr("issparse");
        l.sp_hstack = sp.attr("hstack");
        l.sp_kron = sp.attr("kron");
        l.sp = sp;
        have_sparse = true;
    }
    return l;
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
    if (!text) throw nb::python_error();
    if (property_error && property_error_name == text) {
        nb::object err = nb::steal(property_error);
        property_error = nullptr;
        property_error_name.clear();
        PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(err.ptr())), err.ptr());
        throw nb::python_error();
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
        throw nb::python_error();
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

nb::object axes_list(nb::handle axis, nb::handle ndim) {
    PyObject *axes = PyObject_CallFunctionObjArgs(global("_axis_to_axeslist").ptr(), axis.ptr(), ndim.ptr(), nullptr);
    if (axes) return nb::steal(axes);
    if (!PyErr_ExceptionMatches(PyExc_IndexError)) throw nb::python_error();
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
    PyErr_SetObject(interop::zoltra_error_type(), err.ptr());
    throw nb::python_error();
}

nb::object to_tuple(nb::handle iterable) { return interop::own(PySequence_Tuple(iterable.ptr())); }

nb::dict class_namespace(const char *doc) {
    nb::dict ns;
    if (doc) ns["__doc__"] = doc;
    return ns;
}

}  // namespace ndexpr

namespace {

/// `from <module> import <names...>` into the module namespace, with the
/// submodule fallback and ImportError of an ordinary from-import.
void from_import(nb::module_ m, const char *module, std::initializer_list<const char *> names) {
    nb::object mod = interop::own(PyImport_ImportModule(module));
    for (const char *name : names) {
        PyObject *v = PyObject_GetAttrString(mod.ptr(), name);
        if (!v) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw nb::python_error();
            PyErr_Clear();
            nb::object full = interop::own(PyUnicode_FromFormat("%s.%s", module, name));
            PyObject *sub = PyImport_GetModule(full.ptr());  // new reference or NULL
            if (!sub) {
                interop::check_pending();
                interop::raise(PyExc_ImportError, "cannot import name '%s' from '%s'", name, module);
            }
            v = sub;
        }
        nb::object value = nb::steal(v);
        interop::check(PyObject_SetAttrString(m.ptr(), name, value.ptr()));
    }
}

}  // namespace

INTEROP_MODULE(_ndexpr, m) {
    using namespace ndexpr;
    set_module(m.ptr());
    init_state();

    LinExpr_type = interop::bind_layout("ruzadeze._core", "LinExpr", sizeof(interop::LinExprLayout));
    QuadExpr_type = interop::bind_layout("ruzadeze._core", "QuadExpr", sizeof(interop::QuadExprLayout));
    interop::bind_ptr();

    interop::check(
        PyObject_SetAttrString(m.ptr(), "itertools", interop::own(PyImport_ImportModule("itertools")).ptr()));
    from_import(m, "collections.abc", {"Iterable"});
    from_import(m, "ruzadeze._attrkit",
                {"_attrlist", "_getattrinfo", "_gettypedattrlist", "_prefetchattr", "_settypedattrlist"});
    from_import(m, "ruzadeze._core",
                {"Constr", "GenConstr", "QConstr", "TempConstr", "Var", "GenExpr", "NLExpr", "NLConstr", "_ExprTree",
                 "TempConstr"});
    from_import(m, "ruzadeze._exception", {"ZoltraError"});
    from_import(m, "ruzadeze._ztr", {"ZTR"});
    from_import(m, "ruzadeze._basics",
                {"_all_refs_match", "_axis_to_axeslist", "_broadcast_shapes", "_isscalar", "_isstr", "_matmul_shape",
                 "_dense_matmul_kernel", "_sparse_right_matmul_kernel", "_sparse_left_matmul_kernel"});

    bind_mvar(m);
    bind_mlinexpr(m);
    bind_mquadexpr(m);
    bind_mconstr(m);
    bind_mqconstr(m);
    bind_mgenconstr(m);
    bind_mfunctions(m);
    bind_mnlexpr(m);
    bind_mnlconstr(m);

    interop::publish_capi(m, "_extract_Axb", &mle::capi_extract_axb, interop::SIG_EXTRACT_AXB, interop::NDEXPR_TABLE);
}
