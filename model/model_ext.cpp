// ruzadeze._model start-up: constants and cached errors, the _core expression
// types, the C functions of the sibling modules, the imported names, the
// state record and finalisation functions, then the Model class.
#include <cstring>
#include <string>
#include <vector>

#include "model.hpp"
#include "ztr_constants.h"

namespace model {

// Each member has a constant default, so before the start-up runs a pointer here reads as null and
// a flag as false. The module body fills the object once, and later calls read it without a check
// that it has been filled.
Statics statics;

namespace {

// One row of the table below. The start-up stores each row's tuple at the slot its `id` names, so
// rows may stand in any order and need not follow the enum.
struct ErrorText {
    // The slot in `statics.error_tuples`. Each id must appear exactly once: a repeated id would
    // overwrite its own slot and leave another one null, and the count check below would still
    // pass.
    Err id;
    // Becomes the first item of the Python tuple, as an int.
    int code;
    // Becomes a Python str when the start-up builds the tuple. The message is fixed, with no
    // placeholders to fill in at the time of the raise.
    const char *text;
};

// The fixed (code, message) pairs raised by the methods of Model.
const ErrorText kErrors[] = {
    {ERR_FREED, 0, "Model has already been freed"},
    {ERR_ENVNUM, -1, "Environment number must be non-negative"},
    {ERR_CALLBACK_ARG, -1, "Callback argument must be a callable"},
    {ERR_REMOVE_KIND, -1, "Item to be removed not a Var, Constr, SOS, QConstr, NLConstr, or GenConstr"},
    {ERR_REMOVE_NOT_IN_MODEL, -1, "Item to be removed is not in model"},
    {ERR_REMOVE_VAR, -1, "Tried to remove a variable that does not exist"},
    {ERR_REMOVE_CONSTR, -1, "Tried to remove a constraint that does not exist"},
    {ERR_REMOVE_SOS, -1, "Tried to remove an SOS that does not exist"},
    {ERR_REMOVE_QCONSTR, -1, "Tried to remove a quadratic constraint that does not exist"},
    {ERR_REMOVE_NLCONSTR, -1, "Tried to remove a nonlinear constraint that does not exist"},
    {ERR_REMOVE_GENCONSTR, -1, "Tried to remove a general constraint that does not exist"},
    {ERR_ENV_CLOSED, -1, "Environment is in invalid or closed state"},
    {ERR_CBGET_ARRAY, 0, "Array data requested from cbGet()"},
    {ERR_OBJ_GENEXPR, -1, "Objective cannot be a general expression"},
    {ERR_OBJN_LINEAR, -1, "Objective must be linear for multi-objective model"},
    {ERR_PWLOBJ_LENGTH, -1, "Arguments x and y must have the same length"},
    {ERR_GETATTR_ARG, -1, "Unrecognized argument to getAttr"},
    {ERR_RELAX, -1, "Failed to create relaxation"},
    {ERR_FIXED, -1, "Failed to create fixed model"},
    {ERR_PRESOLVE, -1, "Unable to create presolved model"},
    {ERR_DUALIZE, -1, "Unable to create dual model"},
    {ERR_FEASIBILITY, -1, "Failed to create feasibility model"},
    {ERR_LINEARIZE, -1, "Failed to create linearized model"},
    {ERR_SCENARIO, -1, "Failed to create single scenario model"},
    {ERR_RELAXOBJTYPE, 0, "Invalid argument of relaxobjtype"},
    {ERR_PENALTY_VARS, 0, "Length of penalty list differs from length of variable list"},
    {ERR_PENALTY_CONSTRS, 0, "Length of penalty list differs from length of constraint list"},
    {ERR_PRINTATTR_ARG, 0, "Invalid argument"},
    {ERR_PRINTATTR_TYPES, 0, "Attribute types are not compatible"},
    {ERR_ADDLCONSTR_SENSE, 0, "Invalid sense or name to Model.addLConstr"},
    {ERR_ADDLCONSTR_ARG, 0, "Invalid argument to Model.addLConstr"},
    {ERR_ADDCONSTR_ARG, 0, "Invalid argument to Model.addConstr"},
    {ERR_A_COLUMNS, -1, "Incompatible no. columns in argument 'A'"},
    {ERR_SENSE_LENGTH, -1, "Incompatible 'sense' argument length"},
    {ERR_RHS_LENGTH, -1, "Incompatible 'rhs' argument length"},
    {ERR_C_1D, -1, "'c' argument must be a 1-D array"},
    {ERR_C_LENGTH, -1, "Incompatible 'c' argument length"},
    {ERR_QX_DIMS, -1, "Q and x dimensions do not match"},
    {ERR_SOS_WEIGHTS, 0, "Length of weight list differs from length of variable list"},
    {ERR_PWL_XY, -1, "Arguments xpts and ypts must have the same length"},
    {ERR_POLY_EMPTY, -1, "Error: empty polynomial function"},
};
// ERR_COUNT stands last in the enum and so equals the number of ids before it. An id added without
// a row, or a row without an id, stops the build here instead of leaving a null tuple to be found
// at run time.
static_assert(sizeof(kErrors) / sizeof(kErrors[0]) == ERR_COUNT);

/// `import module` as a module global.
void import_module(nb::module_ m, const char *module) {
    // The string serves both as the import path and as the global's name. That suits plain names
    // such as "gc"; a dotted path would import the submodule but store it under a global with a
    // dot in its name, which Python code could not write as an identifier.
    nb::setattr(m, module, interop::own(PyImport_ImportModule(module)));
}

/// `from module import name` as a module global; a missing name fails the
/// start-up with the interpreter's ImportError text.
void import_name(nb::module_ m, const char *module, const char *name) {
    // The global gets the name it has in the source module; there is no counterpart of `import ...
    // as`.
    nb::setattr(m, name, interop::import_from(module, name));
}

// Sets the globals one by one in list order. When one import throws, the names before it are
// already set, and the exception leaves the module body and fails the import of the whole module.
void import_names(nb::module_ m, const char *module, std::initializer_list<const char *> names) {
    for (const char *n : names) import_name(m, module, n);
}

// The members of Model in the order the class defines them, by subsystem.
const char *const kMemberOrder[] = {
    // model core
    "__new__",
    "__init__",
    "__dir__",
    "_mark_async_running",
    "_mark_async_done",
    "_raise_if_async_running",
    "dispose",
    "_typename",
    "_typeenum",
    "close",
    "__enter__",
    "__exit__",
    "__repr__",
    "_splitlongmessage",
    "display",
    "__getattr__",
    "__setattr__",
    "_setup",
    "_getVar",
    "_getConstr",
    "_owns",
    "getVars",
    "getConstrs",
    "getJSONSolution",
    "getSOSs",
    "getQConstrs",
    "getGenConstrs",
    "getNLConstrs",
    "getVarByName",
    "getConstrByName",
    "getConcurrentEnv",
    "discardConcurrentEnvs",
    "getMultiobjEnv",
    "discardMultiobjEnvs",
    "optimize",
    "optimizeAsync",
    "sync",
    "optimizeBatch",
    "computeIIS",
    "tune",
    "getTuneResult",
    "writeTuneResult",
    "remove",
    "_removeone",
    "reset",
    "update",
    "copy",
    "write",
    "getParamInfo",
    "terminate",
    "cbProceed",
    "cbStopOneMultiObj",
    "cbGet",
    "cbSetParam",
    "cbGetNodeRel",
    "cbGetSolution",
    "cbSetSolution",
    "cbUseSolution",
    "cbCut",
    "cbLazy",
    "_cbCutOrLazy",
    // model construction
    "addVar",
    "addVars",
    "addLConstr",
    "_addConstr",
    "addConstr",
    "addQConstr",
    "addRange",
    "addConstrs",
    "getCoeff",
    "chgCoeff",
    "getCol",
    "getRow",
    "getQCRow",
    "singularVectors",
    "basisHead",
    "_getupdatemode",
    "addQPTerms",
    "getQPTerms",
    "delQPTerms",
    // objectives, parameters, attributes, derived models, reports
    "setObjective",
    "setObjectiveN",
    "getObjective",
    "setPWLObj",
    "getPWLObj",
    "setNLObj",
    "setNLObjAdv",
    "getNLObj",
    "getNLObjAdv",
    "delNLObj",
    "setParam",
    "resetParams",
    "read",
    "_attribute_index_list",
    "getAttr",
    "setAttr",
    "prefetchAttr",
    "message",
    "relax",
    "fixed",
    "_has_pending_deletions",
    "convertToFixed",
    "presolve",
    "dualize",
    "feasibility",
    "linearize",
    "singleScenarioModel",
    "_feasrelax",
    "feasRelaxS",
    "feasRelax",
    "printAttr",
    "_getConstrName",
    "printQuality",
    "printStats",
    // matrix-form building
    "addMVar",
    "_addNDConstr",
    "_addNDQConstr",
    "_createX",
    "addMConstr",
    "addMQConstr",
    "getA",
    "getQ",
    "getQCMatrices",
    "setMObjective",
    // general, indicator and nonlinear constraints
    "addSOS",
    "addGenConstrMax",
    "addGenConstrMin",
    "addGenConstrAbs",
    "addGenConstrAnd",
    "addGenConstrOr",
    "addGenConstrNorm",
    "addGenConstrNL",
    "addGenConstrNLAdv",
    "_add_one_genconstrnl_adv",
    "_add_one_nlconstr",
    "_add_mnlconstr_zerorhs",
    "addNLConstr",
    "addNLConstrAdv",
    "getNLConstrLHS",
    "getNLConstrLHSAdv",
    "addGenConstrIndicator",
    "_addSingleGenConstrIndicator",
    "_addNDGenConstrIndicator",
    "addGenConstrPWL",
    "addGenConstrPoly",
    "addGenConstrExp",
    "addGenConstrLogistic",
    "addGenConstrExpA",
    "addGenConstrLog",
    "addGenConstrLogA",
    "addGenConstrPow",
    "addGenConstrSin",
    "addGenConstrCos",
    "addGenConstrTan",
    "getSOS",
    "getGenConstrMax",
    "getGenConstrMin",
    "getGenConstrAbs",
    "getGenConstrAnd",
    "getGenConstrOr",
    "getGenConstrNorm",
    "getGenConstrNL",
    "getGenConstrNLAdv",
    "_get_one_genconstrnl_adv",
    "getGenConstrIndicator",
    "getGenConstrPWL",
    "getGenConstrPoly",
    "getGenConstrExp",
    "getGenConstrExpA",
    "getGenConstrLog",
    "getGenConstrLogA",
    "getGenConstrPow",
    "getGenConstrLogistic",
    "getGenConstrSin",
    "getGenConstrCos",
    "getGenConstrTan",
};
// Adding or dropping a name in the list means changing this number too. Only the count is checked:
// a misspelt name still compiles, and finish_model_class then finds no member for it and puts the
// real member after the listed ones.
static_assert(sizeof(kMemberOrder) / sizeof(kMemberOrder[0]) == 176);

/// Creates the final class from the staging class's members, in the fixed
/// member order; members not in the list (none expected) follow in the
/// order they were defined.
nb::object finish_model_class(nb::handle staging, nb::handle doc) {
    // `tp_dict` holds what the staging class itself defines, without anything inherited from its
    // base. Working on a copy gives the second loop a dictionary that does not change while it is
    // walked. The release and steal pair only changes the wrapper type from object to dict; the
    // reference count stays as it is.
    nb::dict members =
        nb::steal<nb::dict>(interop::own(PyDict_Copy(((PyTypeObject *) staging.ptr())->tp_dict)).release());
    // Python dictionaries keep insertion order and `type` copies the namespace as given, so the
    // order of the insertions below becomes the order of members in the finished class.
    nb::dict ns;
    // Set explicitly because `type` would otherwise take the module name from the Python frame
    // that happens to be running, which during an import is the importer's.
    ns["__module__"] = staging.attr("__module__");
    // Placed before the members are gone through, so a `__doc__` entry of the staging class counts
    // as already present in the second loop and cannot replace this text.
    ns["__doc__"] = doc;
    for (const char *name : kMemberOrder) {
        // Gives a borrowed reference, or null without an error when the name is missing, so a
        // listed name that no binder defined is skipped silently.
        PyObject *v = PyDict_GetItemString(members.ptr(), name);
        // The namespace takes its own reference to the same object. With members defined as close,
        // dispose, helper, this loop places dispose and then close, as the list has them; helper
        // is not listed and waits for the next loop.
        if (v) ns[name] = nb::handle(v);
    }
    // Walks all members again in the order they were defined, to pick up those the list does not
    // name.
    for (auto [key, value] : members) {
        // Leaves listed members, `__module__` and `__doc__` with the position and value they
        // already have.
        if (PyDict_Contains(ns.ptr(), key.ptr()) == 1) continue;
        // The staging class's own slot entries stay behind.
        if (PyUnicode_CompareWithASCIIString(key.ptr(), "__dict__") == 0 ||
            PyUnicode_CompareWithASCIIString(key.ptr(), "__weakref__") == 0)
            continue;
        // Only unlisted members get here. The `__dict__` and `__weakref__` descriptors were passed
        // over because they belong to the staging type and would reject instances of the new
        // class, for which `type` makes its own.
        ns[key] = value;
    }
    // The same as calling type("Model", (object,), ns) in Python. The new class copies the
    // namespace, so later changes to `ns` or to the staging class do not reach it, while the
    // member objects themselves are shared by both classes.
    return nb::handle((PyObject *) &PyType_Type)("Model", nb::make_tuple(nb::handle((PyObject *) &PyBaseObject_Type)),
                                                 ns);
}

/// A type whose metaclass takes `__instancecheck__` from `type` itself.
bool default_instance_check(PyObject *cls) {
    // Something that is not a class gets false, which simply means that the plain type test must
    // not stand in for its isinstance.
    if (!PyType_Check(cls)) return false;
    // Read from `type` as a class attribute, this is the unbound method descriptor, the same
    // object at each lookup, which is what makes the identity comparison below meaningful.
    nb::object base =
        interop::own(PyObject_GetAttrString(reinterpret_cast<PyObject *>(&PyType_Type), "__instancecheck__"));
    // Asks the metaclass and not `cls`: reading the attribute from `cls` would bind the method to
    // it and give a fresh object each time. A metaclass without its own `__instancecheck__`
    // inherits the descriptor of `type`.
    nb::object mine =
        interop::own(PyObject_GetAttrString(reinterpret_cast<PyObject *>(Py_TYPE(cls)), "__instancecheck__"));
    // For a class whose metaclass is `type`, both lookups give one object and the answer is true.
    // For one whose metaclass is ABCMeta, which defines its own `__instancecheck__`, the objects
    // differ and the answer is false.
    return base.ptr() == mine.ptr();
}

// Like `keep`, but for attributes that native code goes on to use as type objects. The returned
// pointer carries a reference that is held for the process.
PyTypeObject *type_attr(nb::handle mod, const char *name) {
    PyObject *t = keep(mod, name);
    // Checked before the cast, since the cast itself verifies nothing and a later read of type
    // fields from another kind of object would read unrelated memory.
    if (!PyType_Check(t)) interop::raise(PyExc_TypeError, "%s is not a type object", name);
    return reinterpret_cast<PyTypeObject *>(t);
}

/// Fills the kept classes and functions of the sibling modules and the
/// interned names, once their modules are imported; the Model members read
/// them at call time.
void load_statics() {
    using interop::intern;
    // These five handles are local and let go of the modules when the function returns. What
    // `keep` takes out of them has its own reference and does not depend on the handles.
    nb::module_ core = nb::module_::import_("ruzadeze._core");
    nb::module_ nd = nb::module_::import_("ruzadeze._ndexpr");
    nb::module_ aid = nb::module_::import_("ruzadeze._modelaid");
    nb::module_ basics = nb::module_::import_("ruzadeze._basics");
    nb::module_ attrkit = nb::module_::import_("ruzadeze._attrkit");

    // Adding variables and constraints.
    statics.Var = type_attr(core, "Var");
    // LinExpr and QuadExpr are absent from this group because the module body has already bound
    // them with their layouts.
    statics.Constr = type_attr(core, "Constr");
    statics.QConstr = type_attr(core, "QConstr");
    statics.TempConstr = type_attr(core, "TempConstr");
    statics.NLExpr = type_attr(core, "NLExpr");
    statics.GenExpr = type_attr(core, "GenExpr");
    // Kept as a plain object, with no check that it is a type, unlike the neighbours that go
    // through type_attr.
    statics.Column = keep(core, "Column");
    statics.tupledict = keep(core, "tupledict");
    statics.MLinExpr = keep(nd, "MLinExpr");
    statics.MQuadExpr = keep(nd, "MQuadExpr");
    statics.MNLExpr = keep(nd, "MNLExpr");
    // These three flags need the classes stored just above. They are worked out once, so a later
    // change to a metaclass is not noticed.
    statics.plain_check_MLinExpr = default_instance_check(statics.MLinExpr);
    statics.plain_check_MQuadExpr = default_instance_check(statics.MQuadExpr);
    statics.plain_check_MNLExpr = default_instance_check(statics.MNLExpr);
    statics.listify = keep(aid, "_listify");
    statics.indexname = keep(aid, "_indexname");
    statics.genexpr_key = keep(aid, "_genexpr_key");
    statics.extract_var = keep(aid, "_extract_varlike_cindex");
    statics.extract_constr = keep(aid, "_extract_constrlike_cindex");
    statics.extract_qconstr = keep(aid, "_extract_qconstrlike_cindex");
    statics.quadexpr_to_qarrays = keep(aid, "_quadexpr_to_qarrays");
    statics.convert_mle = keep(aid, "_convert_mle_to_predvar_predval");
    statics.isscalar = keep(basics, "_isscalar");
    // Only the class is kept; the temporary module handle goes away at the end of the statement.
    statics.numbers_Real = keep(nb::module_::import_("numbers"), "Real");

    statics.s_setup = intern("_setup");
    statics.s_internal_vars = intern("_internal_vars");
    statics.s_constrs = intern("_constrs");
    statics.s_qconstrs = intern("_qconstrs");
    statics.s_cmodel = intern("_cmodel");
    // Easily confused with `s_updatemode` two lines below: this one is "_updatemode", with the
    // underscore, and that one is "updatemode". Swapping them would look up a different attribute.
    statics.s_updatemode_field = intern("_updatemode");
    statics.s_params = intern("params");
    statics.s_updatemode = intern("updatemode");
    statics.s_flatten = intern("_flatten");
    statics.s_size = intern("size");
    statics.s_getLinExpr = intern("getLinExpr");
    statics.s_newranges = intern("_newranges");
    statics.s_livevars = intern("_livevars");
    statics.s_liveconstrs = intern("_liveconstrs");
    statics.s_cindex = intern("__cindex__");
    statics.s_lhs = intern("_lhs");
    statics.s_sense = intern("_sense");
    statics.s_rhs = intern("_rhs");
    statics.s_getConstant = intern("getConstant");
    statics.s_getVar = intern("getVar");
    statics.s_getCoeff = intern("getCoeff");
    statics.s_name = intern("name");
    statics.s_func = intern("__func__");
    statics.s_self = intern("__self__");
    // Made from the C constant of the included header, not read from the Python ZTR object, so a
    // value changed on that object does not alter this bound.
    statics.neg_infinity = PyFloat_FromDouble(-ZTR_INFINITY);
    statics.zero = PyFloat_FromDouble(0.0);
    // One test serves both floats: PyFloat_FromDouble returns null with a Python error set when it
    // cannot allocate, and that pending error is what gets raised.
    if (!statics.neg_infinity || !statics.zero) interop::raise_pending();
    // Needs `statics.LinExpr`, so bind_layout must have run before this function. Reading from the
    // class, with no instance, gives the methods unbound; a call has to pass the expression as its
    // first argument.
    statics.LinExpr_flatten = keep(nb::handle(reinterpret_cast<PyObject *>(statics.LinExpr)), "_flatten");
    statics.LinExpr_size = keep(nb::handle(reinterpret_cast<PyObject *>(statics.LinExpr)), "size");

    // The objective.
    statics.MVar = keep(nd, "MVar");
    statics.simpleexpr = keep(aid, "_simpleexpr");
    statics.coerce_into_nlexpr = keep(aid, "_coerce_into_nlexpr");
    statics.stringtobytes = keep(basics, "_stringtobytes");
    // The module itself is kept and not one of its attributes, so an attribute replaced later is
    // seen by whoever reads it through this pointer.
    statics.sys = nb::module_::import_("sys").release().ptr();

    // Parameters and attributes.
    statics.getattrinfo = keep(attrkit, "_getattrinfo");
    // The trailing underscore of the field only sets it apart from the usual name: it holds
    // `_getattr` of _attrkit, not Python's built-in getattr. The same goes for `setattr_` below.
    statics.getattr_ = keep(attrkit, "_getattr");
    statics.gettypedattrlist = keep(attrkit, "_gettypedattrlist");
    statics.settypedattrlist = keep(attrkit, "_settypedattrlist");
    statics.prefetchattr = keep(attrkit, "_prefetchattr");
    statics.setattr_ = keep(attrkit, "_setattr");
    // Importing a dotted name here gives the submodule collections.abc itself, so the attribute is
    // looked up in the right place.
    statics.Iterable = keep(nb::module_::import_("collections.abc"), "Iterable");
    statics.fsencode = keep(nb::module_::import_("os"), "fsencode");
    statics.ZTR = keep(nb::module_::import_("ruzadeze._ztr"), "ZTR");

    // General constraints.
    statics.SOS = keep(core, "SOS");
    statics.GenConstr = keep(core, "GenConstr");
    statics.NLConstr = keep(core, "NLConstr");
    statics.MGenConstr = keep(nd, "MGenConstr");
    statics.MNLConstr = keep(nd, "MNLConstr");
    statics.extract_sos = keep(aid, "_extract_soslike_cindex");
    statics.extract_genconstr = keep(aid, "_extract_genconstrlike_cindex");
    statics.nd_indexed_names = keep(aid, "_nd_indexed_names");
    statics.unpack_minus = keep(aid, "_unpack_minus");
    statics.broadcast_shapes = keep(basics, "_broadcast_shapes");
    statics.warnings = nb::module_::import_("warnings").release().ptr();

    // The array constraint adder's road through the array module.
    statics.c_extract_axb = interop::bind_capi<interop::ExtractAxbFn>("ruzadeze._ndexpr", "_extract_Axb",
                                                                      interop::SIG_EXTRACT_AXB, interop::NDEXPR_TABLE);
    // Reading the class dictionary directly gives each entry exactly as stored, without descriptor
    // binding, and does not find attributes that are merely inherited. It needs
    // `statics.MLinExpr`, set earlier in this function.
    PyObject *mle_dict = reinterpret_cast<PyTypeObject *>(statics.MLinExpr)->tp_dict;  // borrowed
    // The lookup lends its result, so a reference is added to hold it for the process. If the
    // class has no such entry the field stays null and no error is raised; the next line works the
    // same way.
    statics.MLinExpr_is_compact = Py_XNewRef(PyDict_GetItemString(mle_dict, "_is_compact"));
    statics.MLinExpr_extract_Axb = Py_XNewRef(PyDict_GetItemString(mle_dict, "_extract_Axb"));
    statics.s_is_compact = intern("_is_compact");
    statics.s_addMConstr = intern("addMConstr");
    statics.s_extract_Axb = intern("_extract_Axb");
    statics.s_vararr = intern("_vararr");
}
}  // namespace

// Looks the name up anew at each call, so a global rebound on the module is picked up by the next
// call. The result is borrowed from the dictionary: a caller that may run code which rebinds the
// name has to take its own reference first.
nb::handle global(const char *name) {
    PyObject *v = PyDict_GetItemString(statics.module_dict, name);
    // Only the module's namespace is searched. Unlike a name in Python code there is no second
    // look in builtins, so asking for "len" raises unless the module has a global of that name.
    if (!v) interop::raise(PyExc_NameError, "name '%s' is not defined", name);
    return v;
}

// Plain indexing without a range check: `e` must be a real id, and ERR_COUNT is one past the end.
// The tuple is owned by `statics`, so a caller that hands it on as an owned reference must add
// one.
PyObject *error_tuple(Err e) { return statics.error_tuples[e]; }

}  // namespace model

// Runs on import, and its order matters: layouts are bound before load_statics reads LinExpr, the
// kept objects are filled before the binders run, and the final class is made only when all
// binders have added their members. An exception at any step makes the import fail.
INTEROP_MODULE(_model, m) {
    using namespace model;
    // The dictionary is borrowed and lives as long as the module does. Set first, so that `global`
    // can be used by everything that follows.
    statics.module_dict = PyModule_GetDict(m.ptr());

    // Constants: the cached error tuples.
    for (const ErrorText &e : kErrors) statics.error_tuples[e.id] = nb::make_tuple(e.code, e.text).release().ptr();

    // The expression types, bound by layout.
    statics.LinExpr = interop::bind_layout("ruzadeze._core", "LinExpr", sizeof(interop::LinExprLayout));
    statics.QuadExpr = interop::bind_layout("ruzadeze._core", "QuadExpr", sizeof(interop::QuadExprLayout));

    // C functions, publisher by publisher.
    statics.c_logcallbackstub =
        interop::bind_capi<interop::LogCallbackFn>("ruzadeze._core", "logcallbackstub", interop::SIG_LOGCALLBACK);
    statics.c_callbackstub =
        interop::bind_capi<interop::CallbackFn>("ruzadeze._core", "callbackstub", interop::SIG_CALLBACK);
    // Both callback stubs have the same C type and the same signature constant, so neither would
    // reveal a swap of the two names; only the strings tell the solve callback from the tuner's.
    statics.c_tunercallbackstub =
        interop::bind_capi<interop::CallbackFn>("ruzadeze._core", "tunercallbackstub", interop::SIG_CALLBACK);
    statics.c_get_model_errormsg_string = interop::bind_capi<interop::ErrorMsgFn>(
        "ruzadeze._exception", "_get_model_errormsg_string", interop::SIG_ERRORMSG);
    statics.c_wrapptr = interop::bind_capi<interop::WrapPtrFn>("ruzadeze._basics", "_wrapptr", interop::SIG_WRAPPTR);
    interop::bind_ptr();

    // Imported names.
    for (const char *mod : {"fnmatch", "gc", "numbers", "os", "warnings", "weakref"}) import_module(m, mod);
    import_name(m, "collections.abc", "Iterable");
    // These globals and the fields of `statics` are separate references to the same objects.
    // Rebinding `_getattr` on this module changes what `global` returns, but not
    // `statics.getattr_`, which load_statics takes from _attrkit directly.
    import_names(m, "ruzadeze._attrkit",
                 {"_attrlist", "_getattr", "_getattrinfo", "_gettypedattrlist", "_prefetchattr", "_setattr",
                  "_settypedattrlist"});
    // LinExpr and QuadExpr are not among these names; native code reaches them through `statics`.
    import_names(m, "ruzadeze._core",
                 {"SOS", "CallbackClass", "Column", "Constr", "Env", "GenConstr", "GenExpr", "ParamClass", "QConstr",
                  "NLConstr", "Var", "NLExpr", "TempConstr", "zoltra", "tupledict"});
    import_name(m, "ruzadeze._exception", "ZoltraError");
    import_name(m, "ruzadeze._ztr", "ZTR");
    // MConstr and MQConstr have no field in `statics`, so native code that wants them from here
    // goes through `global`.
    import_names(m, "ruzadeze._ndexpr",
                 {"MConstr", "MGenConstr", "MLinExpr", "MQConstr", "MQuadExpr", "MVar", "MNLExpr", "MNLConstr"});
    import_names(m, "ruzadeze._modelaid",
                 {"_convert_mle_to_predvar_predval", "_extract_constrlike_cindex", "_extract_qconstrlike_cindex",
                  "_extract_genconstrlike_cindex", "_extract_varlike_cindex", "_extract_soslike_cindex", "_genexpr_key",
                  "_indexname", "_listify", "_map_coldata_to_vars", "_nd_indexed_names", "_simpleexpr",
                  "_wheres_bitvector", "_coerce_into_nlexpr", "_unpack_minus", "_quadexpr_to_qarrays"});
    import_names(m, "ruzadeze._basics",
                 {"_broadcast_shapes", "_bytestostring", "_isscalar", "_isstr", "_stringtobytes"});

    // What the Model members keep of the imported modules.
    load_statics();

    // _ModelState and the finalisation functions.
    bind_module_functions(m);

    // Model: members are gathered on a staging class and moved into the
    // final class in their fixed order.
    const char *doc =
        "Model: an optimization model of the solver library. Holds variables, "
        "constraints and an objective; solve it with optimize().";
    // finish_model_class copies this `__module__` to the final class, so both classes report the
    // module they are made in.
    nb::dict ns;
    ns["__module__"] = m.attr("__name__");
    // From here until the final class is stored, `statics.Model_type` is null, so a binder may
    // refer to the class it is given but not to that field.
    nb::object staging = interop::make_plain_class(m, "Model", ns);
    // The order of the binder calls does not decide where listed members end up, as kMemberOrder
    // does that. It only affects members missing from the list, which follow in the order of
    // definition.
    bind_lifecycle(staging);
    bind_routing(staging);
    bind_registry(staging);
    bind_text(staging);
    bind_files(staging);
    // Has to come before the next statement, which reads `addConstr` from the staging class and
    // would raise AttributeError if it were not yet defined.
    bind_construct(staging);
    // addConstrs calls the model's own addConstr directly while it is in place.
    statics.Model_addConstr = nb::object(staging.attr("addConstr")).release().ptr();
    bind_objective(staging);
    bind_attributes(staging);
    bind_solve(staging);
    bind_callbacks(staging);
    // Likewise comes before `addMConstr` is read from the staging class.
    bind_matrix(staging);
    // _addNDConstr calls the model's own addMConstr directly while it is in place.
    statics.Model_addMConstr = nb::object(staging.attr("addMConstr")).release().ptr();
    bind_genconstr(staging);
    bind_derived(staging);
    bind_reports(staging);
    // The members are shared with the staging class and not duplicated, so the two functions kept
    // above are the very ones the final class holds. Anything bound to the staging class after
    // this point would not appear in Model.
    nb::object cls = finish_model_class(staging, nb::str(doc));
    // Calls that do not bind get the interpreter's own texts.
    interop::python_binding_errors(cls);
    // The staging class stays alive: native methods name it as their scope.
    staging.release();
    // Stores the bare pointer without adding a reference. It is the release of `cls` further down
    // that leaves one reference behind for this field.
    statics.Model_type = cls.ptr();
    // The module takes a reference of its own, so deleting or replacing `_model.Model` later does
    // not free the class that `statics` points to.
    nb::setattr(m, "Model", cls);
    // Gives up ownership without lowering the count. Without this, leaving the function would drop
    // the reference that `Model_type` relies on.
    cls.release();
    // Comes last, so a start-up that failed at an earlier step has registered no exit hook.
    register_program_end();
}
