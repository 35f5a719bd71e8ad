// ruzadeze._modelaid start-up: constants, the expression types of _core, the
// names taken from the other modules, then the helpers in their fixed order.
#include "core_layout.hpp"
#include "modelaid.hpp"

namespace modelaid {

// The one definition behind the extern in modelaid.hpp. The fields start null and are filled by
// the module start-up below; helpers such as map_coldata_to_vars read them without a null check,
// so a field must be set before a helper that uses it can run.
Statics statics;

namespace {

/// Statics `module` and keeps it for the process; also a module global.
PyObject *keep_module(nb::module_ m, const char *module, const char *as) {
    // The module global set next is a second handle on the same object: rebinding it from Python
    // does not change the pointer kept in statics.
    PyObject *mod = interop::keep_module(module);
    nb::setattr(m, as, mod);
    return mod;
}

/// `from module import name`, kept for the process and as a module global.
PyObject *keep_name(nb::module_ m, const char *module, const char *name) {
    // The global keeps the source name unchanged, leading underscore included, as with _isscalar.
    PyObject *obj = interop::keep_name(module, name);
    nb::setattr(m, name, obj);
    return obj;
}

}  // namespace
}  // namespace modelaid

using namespace nb::literals;
namespace ma = modelaid;

INTEROP_MODULE(_modelaid, m) {
    // Constants.
    ma::statics.err_convert = nb::make_tuple(-1, "Unable to convert argument to an expression").release().ptr();
    // release() hands the reference over to statics; without it the temporary would drop the tuple
    // at the end of the statement and leave a dangling pointer.
    ma::statics.none_pair = nb::make_tuple(nb::none(), nb::none()).release().ptr();

    // The scalar expression types, bound with their layouts.
    ma::statics.LinExpr = interop::bind_layout("ruzadeze._core", "LinExpr", sizeof(interop::LinExprLayout));
    ma::statics.QuadExpr = interop::bind_layout("ruzadeze._core", "QuadExpr", sizeof(interop::QuadExprLayout));

    // Statics, in order.
    ma::statics.dis = ma::keep_module(m, "dis", "dis");
    ma::statics.functools = ma::keep_module(m, "functools", "functools");
    ma::statics.itertools = ma::keep_module(m, "itertools", "itertools");
    // The field ends in an underscore because operator is a C++ keyword.
    ma::statics.operator_ = ma::keep_module(m, "operator", "operator");
    ma::statics.Iterable = ma::keep_name(m, "collections.abc", "Iterable");

    const char *core = "ruzadeze._core";
    ma::statics.Constr = ma::keep_name(m, core, "Constr");
    // The result is dropped on purpose: this name becomes a module global and has no field in
    // Statics.
    ma::keep_name(m, core, "ZoltraError");
    ma::statics.QConstr = ma::keep_name(m, core, "QConstr");
    ma::statics.Var = ma::keep_name(m, core, "Var");
    ma::statics.SOS = ma::keep_name(m, core, "SOS");
    ma::statics.GenConstr = ma::keep_name(m, core, "GenConstr");
    ma::statics.NLExpr = ma::keep_name(m, core, "NLExpr");
    ma::statics.isscalar = ma::keep_name(m, core, "_isscalar");
    ma::statics.tupledict = ma::keep_name(m, core, "tupledict");

    ma::statics.ZTR = ma::keep_name(m, "ruzadeze._ztr", "ZTR");

    const char *ndexpr = "ruzadeze._ndexpr";
    // While these imports run, m has none of its helper functions yet, so the imported modules
    // cannot take one from it at their own import time.
    ma::statics.MConstr = ma::keep_name(m, ndexpr, "MConstr");
    ma::statics.MLinExpr = ma::keep_name(m, ndexpr, "MLinExpr");
    ma::statics.MQConstr = ma::keep_name(m, ndexpr, "MQConstr");
    ma::statics.MQuadExpr = ma::keep_name(m, ndexpr, "MQuadExpr");
    ma::statics.MVar = ma::keep_name(m, ndexpr, "MVar");
    ma::statics.MGenConstr = ma::keep_name(m, ndexpr, "MGenConstr");
    ma::statics.MNLExpr = ma::keep_name(m, ndexpr, "MNLExpr");

    ma::statics.isstr = ma::keep_name(m, "ruzadeze._basics", "_isstr");

    // Definitions, in order.
    interop::def_function(m, "_simpleexpr", &ma::simpleexpr, "arg"_a.none());
    // With model None the ownership test is skipped and just a negative index is refused. A None
    // source gets through the binding and ends in the TypeError "None is not a variable".
    interop::def_function(m, "_extract_varlike_cindex", &ma::extract_varlike_cindex, "source"_a.none(),
                          "model"_a.none() = nb::none());
    interop::def_function(m, "_extract_constrlike_cindex", &ma::extract_constrlike_cindex, "source"_a.none(),
                          "model"_a.none() = nb::none());
    interop::def_function(m, "_extract_qconstrlike_cindex", &ma::extract_qconstrlike_cindex, "source"_a.none(),
                          "model"_a.none() = nb::none());
    interop::def_function(m, "_extract_genconstrlike_cindex", &ma::extract_genconstrlike_cindex, "source"_a.none(),
                          "model"_a.none() = nb::none());
    // sos_kind has no array class, so a one-element array raises TypeError here instead of being
    // unwrapped.
    interop::def_function(m, "_extract_soslike_cindex", &ma::extract_soslike_cindex, "source"_a.none(),
                          "model"_a.none() = nb::none());
    interop::def_function(m, "_convert_mle_to_predvar_predval", &ma::convert_mle_to_predvar_predval, "mle"_a.none());
    // Name "x" with key (1, 2) gives "x[1,2]"; an empty name gives an empty string whatever the
    // key.
    interop::def_function(m, "_indexname", &ma::indexname, "name"_a.none(), "index"_a.none());
    interop::def_function(m, "simplify_tuple", &ma::simplify_tuple, "tup"_a.none());
    // Must run before _instruction_argvals or _genexpr_key is called, since instruction_argvals
    // instantiates statics.argvals_class.
    ma::make_argvals_class(m);
    interop::def_function(m, "_instruction_argvals", &ma::instruction_argvals, "c"_a.none());
    // Needs a generator that has not finished: gi_frame is None afterwards and the f_code lookup
    // fails.
    interop::def_function(m, "_genexpr_key", &ma::genexpr_key, "x"_a.none());
    // Shape (1, 4) has product 4 equal to its longest axis, so it takes the single-axis path and
    // yields [0,0] to [0,3]; shape (2, 3) goes through the general counter.
    interop::def_function(m, "_nd_indexed_names", &ma::nd_indexed_names, "prefix"_a.none(), "shape"_a.none());
    interop::def_function(m, "_map_coldata_to_vars", &ma::map_coldata_to_vars, "coldata"_a.none(), "v"_a.none(),
                          "dtype"_a.none() = nb::none());
    ma::bind_listify(m);
    // Wheres 1 and 3 give 2 | 8 = 10; duplicates change nothing and an empty iterable gives 0.
    interop::def_function(m, "_wheres_bitvector", &ma::wheres_bitvector, "wheres"_a.none());
    interop::def_function(m, "_coerce_into_nlexpr", &ma::coerce_into_nlexpr, "nle"_a.none());
    interop::def_function(m, "_unpack_minus", &ma::unpack_minus, "nle"_a.none());
    interop::def_function(m, "_quadexpr_to_qarrays", &ma::quadexpr_to_qarrays, "cmodel"_a.none(), "quadexpr"_a.none());
}
