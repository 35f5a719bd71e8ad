// Module _attrkit: start-up of the attribute engine and its eight module
// functions.
#include "attrkit.hpp"

using namespace nb::literals;

namespace attrkit {

Statics statics;

namespace {

/// The module dict, interned names and the cached freed-model error.
void init_constants(nb::module_ m) {
    using interop::intern;
    // PyModule_GetDict returns a borrowed reference, so there is nothing to release here.
    statics.module_dict = PyModule_GetDict(m.ptr());
    statics.cmodel = intern("_cmodel");
    statics.cenv = intern("_cenv");
    statics.typename_ = intern("_typename");
    statics.typeenum = intern("_typeenum");
    statics.cindex = intern("__cindex__");
    // `release()` hands the tuple's reference over to the static struct, which does not drop it,
    // so the pointer stays valid for each later freed-model error.
    statics.err_freed = interop::own(Py_BuildValue("(is)", 0, "Model has already been freed")).release().ptr();
}

}  // namespace
}  // namespace attrkit

INTEROP_MODULE(_attrkit, m) {
    using namespace attrkit;
    init_constants(m);

    // Both error functions share one signature; geterrormsg calls the model one when the object
    // has `_cmodel`, and the environment one when it has only `_cenv`.
    statics.c_env_errormsg = interop::bind_capi<interop::ErrorMsgFn>("ruzadeze._exception", "_get_env_errormsg_string",
                                                                     interop::SIG_ERRORMSG);
    statics.c_model_errormsg = interop::bind_capi<interop::ErrorMsgFn>(
        "ruzadeze._exception", "_get_model_errormsg_string", interop::SIG_ERRORMSG);
    interop::bind_ptr();

    nb::module_ exception = nb::module_::import_("ruzadeze._exception");
    nb::module_ ztr = nb::module_::import_("ruzadeze._ztr");
    nb::module_ basics = nb::module_::import_("ruzadeze._basics");
    // Storing the names as module attributes puts them into the dict behind `statics.module_dict`,
    // where `global` finds them. A missing one throws here, so the import itself fails and not
    // some later read or write.
    m.attr("ZoltraError") = exception.attr("ZoltraError");
    m.attr("ZTR") = ztr.attr("ZTR");
    m.attr("_bytestostring") = basics.attr("_bytestostring");
    m.attr("_isscalar") = basics.attr("_isscalar");
    m.attr("_stringtobytes") = basics.attr("_stringtobytes");

    interop::def_function(m, "_geterrormsg", &py_geterrormsg, "obj"_a.none());
    interop::def_function(m, "_getattrinfo", &py_getattrinfo, "obj"_a.none(), "attrname"_a.none());
    // `is_model` defaults to False, so a call with two arguments addresses an element and not the
    // model itself.
    interop::def_function(m, "_getattr", &py_getattr, "obj"_a.none(), "attrname"_a.none(), "is_model"_a.none() = false);
    interop::def_function(m, "_setattr", &py_setattr, "obj"_a.none(), "attrname"_a.none(), "newval"_a.none(),
                          "is_model"_a.none() = false);
    interop::def_function(m, "_gettypedattrlist", &py_gettypedattrlist, "obj"_a.none(), "attrname"_a.none(),
                          "attrtype"_a.none(), "inputlist"_a.none());
    interop::def_function(m, "_settypedattrlist", &py_settypedattrlist, "obj"_a.none(), "attrname"_a.none(),
                          "attrtype"_a.none(), "indlist"_a.none(), "newval"_a.none());
    interop::def_function(m, "_prefetchattr", &py_prefetchattr, "obj"_a.none(), "attrname"_a.none(),
                          "is_model"_a.none() = false);
    // None is a real argument for `cmodel`: open_model turns it into NULL, and the solver is then
    // asked for its catalogue without a model.
    interop::def_function(m, "_attrlist", &py_attrlist, "cmodel"_a.none(), "type"_a.none());
}
