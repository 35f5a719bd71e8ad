// Start-up of ruzadeze._ndexpr: layout binding of the scalar expression
// types, the `_ptr` C function, the module imports in their fixed order, then
// the eight array classes and the stacking functions.
#include "ndexpr.hpp"

#include <initializer_list>

namespace ndexpr {

PyTypeObject *LinExpr_type = nullptr;
PyTypeObject *QuadExpr_type = nullptr;
interop::PtrFn *c_ptr = nullptr;

namespace {
PyObject *module_obj = nullptr;  // borrowed; kept alive by the start-up guard
}

void set_module(PyObject *m) { module_obj = m; }

nb::object global(const char *name) {
    PyObject *dict = PyModule_GetDict(module_obj);  // borrowed
    PyObject *v = PyDict_GetItemString(dict, name);  // borrowed
    if (!v) {
        interop::check_pending();
        interop::raise(PyExc_NameError, "name '%s' is not defined", name);
    }
    return nb::borrow(v);
}

nb::object numpy() { return interop::own(PyImport_ImportModule("numpy")); }

bool assertions_enabled() {
    // Follows Python's -O switch, read at each call as the interpreter sees it.
    PyObject *flags = PySys_GetObject("flags");  // borrowed
    if (!flags) return true;
    nb::object opt = interop::own(PyObject_GetAttrString(flags, "optimize"));
    return PyLong_AsLong(opt.ptr()) == 0;
}

void assert_true(bool cond) {
    if (!cond && assertions_enabled()) {
        PyErr_SetNone(PyExc_AssertionError);
        throw nb::python_error();
    }
}

bool truthy(nb::handle obj) { return interop::check(PyObject_IsTrue(obj.ptr())) != 0; }

bool is_instance(nb::handle obj, nb::handle cls) {
    return interop::check(PyObject_IsInstance(obj.ptr(), cls.ptr())) != 0;
}

Py_ssize_t as_ssize(nb::handle obj) {
    Py_ssize_t v = PyLong_AsSsize_t(obj.ptr());
    if (v == -1) interop::check_pending();
    return v;
}

long as_long(nb::handle obj) {
    long v = PyLong_AsLong(obj.ptr());
    if (v == -1) interop::check_pending();
    return v;
}

nb::object call_kw(nb::handle fn, nb::handle args, nb::handle kwargs) {
    return interop::own(PyObject_Call(fn.ptr(), args.ptr(), kwargs.ptr()));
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

    LinExpr_type = interop::bind_layout("ruzadeze._core", "LinExpr", sizeof(interop::LinExprLayout));
    QuadExpr_type = interop::bind_layout("ruzadeze._core", "QuadExpr", sizeof(interop::QuadExprLayout));
    c_ptr = interop::bind_capi<interop::PtrFn>("ruzadeze._basics", "_ptr", interop::SIG_PTR);

    interop::check(PyObject_SetAttrString(m.ptr(), "itertools",
                                          interop::own(PyImport_ImportModule("itertools")).ptr()));
    from_import(m, "collections.abc", {"Iterable"});
    from_import(m, "ruzadeze._attrkit",
                {"_attrlist", "_getattrinfo", "_gettypedattrlist", "_prefetchattr", "_settypedattrlist"});
    from_import(m, "ruzadeze._core",
                {"Constr", "GenConstr", "QConstr", "TempConstr", "Var", "GenExpr", "NLExpr", "NLConstr",
                 "_ExprTree", "TempConstr"});
    from_import(m, "ruzadeze._exception", {"ZoltraError"});
    from_import(m, "ruzadeze._ztr", {"ZTR"});
    from_import(m, "ruzadeze._basics",
                {"_all_refs_match", "_axis_to_axeslist", "_broadcast_shapes", "_isscalar", "_isstr",
                 "_matmul_shape", "_dense_matmul_kernel", "_sparse_right_matmul_kernel",
                 "_sparse_left_matmul_kernel"});

    bind_mvar(m);
    bind_mlinexpr(m);
    bind_mquadexpr(m);
    bind_mconstr(m);
    bind_mqconstr(m);
    bind_mgenconstr(m);
    bind_mfunctions(m);
    bind_mnlexpr(m);
    bind_mnlconstr(m);
}
