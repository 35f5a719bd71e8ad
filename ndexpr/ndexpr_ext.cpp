// Start-up of ruzadeze._ndexpr: layout binding of the scalar expression
// types, the `_ptr` C function, the module imports in their fixed order, then
// the eight array classes and the stacking functions; last, the array classes
// handed to `_core`.
#include "ndexpr.hpp"
#include "state.hpp"
#include "mlinexpr.hpp"

#include <initializer_list>
#include <utility>

namespace {

/// `from <module> import <names...>` into the module namespace, with the
/// submodule fallback and ImportError of an ordinary from-import.
void from_import(nb::module_ m, const char *module, std::initializer_list<const char *> names) {
    nb::object mod = interop::own(PyImport_ImportModule(module));
    for (const char *name : names) {
        PyObject *v = PyObject_GetAttrString(mod.ptr(), name);
        if (!v) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) interop::raise_pending();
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

/// Hands the array classes to `_core`, whose comparisons tell array operands
/// by them; last, so that only a complete module is known there.
void register_arrays(nb::module_ m) {
    auto *register_array = interop::bind_capi<interop::RegisterArrayFn>(
        "ruzadeze._core", "register_array", interop::SIG_REGISTER_ARRAY, interop::CORE_TABLE);
    static constexpr std::pair<int, const char *> kArrays[] = {{interop::ARRAY_VARS, "MVar"},
                                                               {interop::ARRAY_LINEAR, "MLinExpr"},
                                                               {interop::ARRAY_QUADRATIC, "MQuadExpr"},
                                                               {interop::ARRAY_NONLINEAR, "MNLExpr"}};
    for (const auto &[kind, name] : kArrays) interop::check(register_array(kind, m.attr(name).ptr()));
}

}  // namespace

INTEROP_MODULE(_ndexpr, m) {
    using namespace ndexpr;
    statics.module = m.ptr();
    init_state();

    statics.LinExpr_type = interop::bind_layout("ruzadeze._core", "LinExpr", sizeof(interop::LinExprLayout));
    statics.QuadExpr_type = interop::bind_layout("ruzadeze._core", "QuadExpr", sizeof(interop::QuadExprLayout));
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
    for (const char *name : {"MVar", "MLinExpr", "MQuadExpr", "MNLExpr"}) bind_numpy_protocol(m.attr(name));

    interop::publish_capi(m, "_extract_Axb", &mle::capi_extract_axb, interop::SIG_EXTRACT_AXB, interop::NDEXPR_TABLE);
    register_arrays(m);
}
