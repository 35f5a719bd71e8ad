// Shared declarations of the _model module: the bound C functions and types
// of sibling modules, the module's imported names, cached error values,
// helpers to reach a model's solver pointer, and the per-file binders.
#pragma once

#include <optional>

#include "capi_sigs.hpp"
#include "core_layout.hpp"
#include "errors.hpp"
#include "interop.hpp"
#include "owner.hpp"
#include "ztr.h"

namespace model {

/// A module-level name of `_model` (its imports: `Var`, `ZTR`, `weakref`,
/// `_stringtobytes`, ...); borrowed. NameError if absent.
nb::handle global(const char *name);

// ---- Python tests that throw when the call fails -------------------------

// bool(o), and C numbers from Python objects: the package's shared helpers.
using interop::as_cint;
using interop::as_double;
using interop::float_of;
using interop::length;
using interop::truth;

/// a == b as Python compares them.
inline bool py_equal(nb::handle a, nb::handle b) {
    return interop::check(PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ)) == 1;
}

/// isinstance(obj, cls): the shared layer's test under a short name.
inline constexpr bool (&isinst)(nb::handle, nb::handle) = interop::is_instance;

/// A module attribute as a reference kept for the process.
inline PyObject *keep(nb::handle module, const char *name) { return nb::getattr(module, name).release().ptr(); }

// ---- Fields of a Model (its instance dictionary) -------------------------

/// Reads a field by ordinary lookup without the fallback to `getAttr`;
/// AttributeError when absent. New reference.
nb::object field(nb::handle self, const char *name);

/// Reads a field, or `fallback` when absent. New reference.
nb::object field_or(nb::handle self, const char *name, nb::handle fallback);

/// Stores a field with the base class's attribute assignment.
void set_field(nb::handle self, const char *name, nb::handle value);

// ---- Cached (code, message) errors --------------------------------------

enum Err {
    ERR_FREED,  // 0, "Model has already been freed"
    ERR_ENVNUM,  // -1, "Environment number must be non-negative"
    ERR_CALLBACK_ARG,  // -1, "Callback argument must be a callable"
    ERR_REMOVE_KIND,  // -1, "Item to be removed not a Var, Constr, ..."
    ERR_REMOVE_NOT_IN_MODEL,
    ERR_REMOVE_VAR,
    ERR_REMOVE_CONSTR,
    ERR_REMOVE_SOS,
    ERR_REMOVE_QCONSTR,
    ERR_REMOVE_NLCONSTR,
    ERR_REMOVE_GENCONSTR,
    ERR_ENV_CLOSED,  // -1, "Environment is in invalid or closed state"
    ERR_CBGET_ARRAY,  // 0, "Array data requested from cbGet()"
    ERR_OBJ_GENEXPR,
    ERR_OBJN_LINEAR,
    ERR_PWLOBJ_LENGTH,
    ERR_GETATTR_ARG,
    ERR_RELAX,
    ERR_FIXED,
    ERR_PRESOLVE,
    ERR_DUALIZE,
    ERR_FEASIBILITY,
    ERR_LINEARIZE,
    ERR_SCENARIO,
    ERR_RELAXOBJTYPE,
    ERR_PENALTY_VARS,
    ERR_PENALTY_CONSTRS,
    ERR_PRINTATTR_ARG,
    ERR_PRINTATTR_TYPES,
    ERR_ADDLCONSTR_SENSE,
    ERR_ADDLCONSTR_ARG,
    ERR_ADDCONSTR_ARG,
    ERR_A_COLUMNS,
    ERR_SENSE_LENGTH,
    ERR_RHS_LENGTH,
    ERR_C_1D,
    ERR_C_LENGTH,
    ERR_QX_DIMS,
    ERR_SOS_WEIGHTS,
    ERR_PWL_XY,
    ERR_POLY_EMPTY,
    ERR_COUNT
};

// ---- The module's static data --------------------------------------------

/// Everything `_model` keeps for the process, in one place: filled once by the
/// start-up (model_ext), never released. Each field names the files that use it. The names
/// the Model methods look up by name at the time of the call stay module
/// globals, read through `global`.
struct Statics {
    // C functions bound at start-up.
    interop::LogCallbackFn *c_logcallbackstub = nullptr;  // `_core`: lifecycle
    interop::CallbackFn *c_callbackstub = nullptr;  // `_core`: solve
    interop::CallbackFn *c_tunercallbackstub = nullptr;  // `_core`: solve
    interop::ErrorMsgFn *c_get_model_errormsg_string = nullptr;  // `_exception`: solve
    interop::WrapPtrFn *c_wrapptr = nullptr;  // `_basics`: derived, files, lifecycle, solve
    interop::ExtractAxbFn *c_extract_axb = nullptr;  // `_ndexpr`'s private table: matrix
    // The class attributes of MLinExpr that the array constraint adder calls,
    // as the class defines them: while they are unchanged the adder calls
    // `c_extract_axb` in their place (matrix).
    PyObject *MLinExpr_is_compact = nullptr;
    PyObject *MLinExpr_extract_Axb = nullptr;
    // Whether the array classes take their isinstance from `type` itself: construct
    bool plain_check_MLinExpr = false;
    bool plain_check_MQuadExpr = false;
    bool plain_check_MNLExpr = false;
    // The module's own objects.
    PyObject *module_dict = nullptr;  // the module's namespace: global (model_ext)
    // The final Model class, NULL while it is built (the bind_<part> functions get a staging class
    // whose members move into it in their fixed order): construct, files.
    PyObject *Model_type = nullptr;
    PyObject *error_tuples[ERR_COUNT] = {};  // the fixed (code, message) pairs: error_tuple (model_ext)
    // ruzadeze._core (LinExpr and QuadExpr bound with their layouts).
    PyTypeObject *Var = nullptr;  // construct, genconstr, objective
    PyTypeObject *Constr = nullptr;  // construct
    PyTypeObject *QConstr = nullptr;  // construct
    PyTypeObject *LinExpr = nullptr;  // callbacks, construct, construct_queries, objective
    PyTypeObject *QuadExpr = nullptr;  // construct, construct_queries, objective
    PyTypeObject *TempConstr = nullptr;  // construct, genconstr
    PyTypeObject *NLExpr = nullptr;  // construct, genconstr, objective
    PyTypeObject *GenExpr = nullptr;  // construct, objective
    PyObject *Column = nullptr;  // construct, construct_queries
    PyObject *LinExpr_flatten = nullptr;  // the methods `LinExpr._flatten` and `LinExpr.size`: construct
    PyObject *LinExpr_size = nullptr;
    PyObject *Model_addConstr = nullptr;  // the function `Model.addConstr`: construct (addConstrs calls it directly)
    PyObject *Model_addMConstr = nullptr;  // the function `Model.addMConstr`: matrix (_addNDConstr calls it directly)
    PyObject *neg_infinity = nullptr;  // the floats -ZTR.INFINITY and 0.0, the bounds of a one-sided row: construct
    PyObject *zero = nullptr;
    PyObject *tupledict = nullptr;  // attributes, construct, genconstr
    PyObject *SOS = nullptr;  // the handle classes of general elements: genconstr
    PyObject *GenConstr = nullptr;
    PyObject *NLConstr = nullptr;
    // ruzadeze._ndexpr
    PyObject *MVar = nullptr;  // genconstr, objective
    PyObject *MLinExpr = nullptr;  // construct, genconstr, objective
    PyObject *MQuadExpr = nullptr;  // construct, objective
    PyObject *MNLExpr = nullptr;  // construct, genconstr, objective
    PyObject *MGenConstr = nullptr;  // genconstr
    PyObject *MNLConstr = nullptr;  // genconstr
    // ruzadeze._modelaid
    PyObject *listify = nullptr;  // construct
    PyObject *indexname = nullptr;  // construct
    PyObject *genexpr_key = nullptr;  // construct
    PyObject *extract_var = nullptr;  // _extract_varlike_cindex: construct, construct_queries, genconstr, objective
    PyObject *extract_constr = nullptr;  // construct, construct_queries
    PyObject *extract_qconstr = nullptr;  // construct, construct_queries
    PyObject *quadexpr_to_qarrays = nullptr;  // construct, construct_queries
    PyObject *convert_mle = nullptr;  // _convert_mle_to_predvar_predval: construct
    PyObject *simpleexpr = nullptr;  // objective
    PyObject *coerce_into_nlexpr = nullptr;  // genconstr, objective
    PyObject *extract_sos = nullptr;  // _extract_soslike_cindex: genconstr
    PyObject *extract_genconstr = nullptr;  // _extract_genconstrlike_cindex: genconstr
    PyObject *nd_indexed_names = nullptr;  // genconstr
    PyObject *unpack_minus = nullptr;  // genconstr
    // ruzadeze._attrkit
    PyObject *getattrinfo = nullptr;  // attributes
    PyObject *getattr_ = nullptr;  // attributes
    PyObject *gettypedattrlist = nullptr;  // attributes
    PyObject *settypedattrlist = nullptr;  // attributes
    PyObject *prefetchattr = nullptr;  // attributes
    PyObject *setattr_ = nullptr;  // attributes
    // ruzadeze._basics, ruzadeze._ztr and the standard library.
    PyObject *isscalar = nullptr;  // attributes, construct, genconstr, objective
    PyObject *stringtobytes = nullptr;  // genconstr, objective
    PyObject *broadcast_shapes = nullptr;  // genconstr
    PyObject *ZTR = nullptr;  // its constants, read at each use: genconstr, objective
    PyObject *numbers_Real = nullptr;  // construct
    PyObject *Iterable = nullptr;  // attributes
    PyObject *fsencode = nullptr;  // attributes
    PyObject *sys = nullptr;  // objective
    PyObject *warnings = nullptr;  // the module, its `warn` read at each use: genconstr
    // Interned attribute names.
    PyObject *s_setup = nullptr;  // construct
    PyObject *s_internal_vars = nullptr;  // construct, registry
    PyObject *s_constrs = nullptr;  // construct
    PyObject *s_qconstrs = nullptr;  // construct
    PyObject *s_cmodel = nullptr;  // construct, lifecycle (open_model), objective, registry
    PyObject *s_updatemode_field = nullptr;  // construct
    PyObject *s_params = nullptr;  // construct
    PyObject *s_updatemode = nullptr;  // construct
    PyObject *s_flatten = nullptr;  // construct
    PyObject *s_size = nullptr;  // construct
    PyObject *s_getLinExpr = nullptr;  // construct
    PyObject *s_newranges = nullptr;  // construct
    PyObject *s_livevars = nullptr;  // construct, construct_queries
    PyObject *s_liveconstrs = nullptr;  // construct, construct_queries
    PyObject *s_cindex = nullptr;  // construct, objective
    PyObject *s_lhs = nullptr;  // construct
    PyObject *s_sense = nullptr;  // construct
    PyObject *s_rhs = nullptr;  // construct
    PyObject *s_getConstant = nullptr;  // construct
    PyObject *s_getVar = nullptr;  // construct
    PyObject *s_getCoeff = nullptr;  // construct
    PyObject *s_name = nullptr;  // construct (the keyword of addConstrs' calls)
    PyObject *s_func = nullptr;  // construct: "__func__" and "__self__" of a bound method
    PyObject *s_self = nullptr;
    PyObject *s_addMConstr = nullptr;  // matrix
    PyObject *s_is_compact = nullptr;  // matrix
    PyObject *s_extract_Axb = nullptr;  // matrix
    PyObject *s_vararr = nullptr;  // matrix: the variables of an MVar, read natively
    // scipy.sparse's matrix classes, kept on first use (scipy is not
    // imported at start-up): matrix, to read plain matrices natively.
    PyObject *coo_matrix = nullptr;
    PyObject *csr_matrix = nullptr;
    PyObject *s_index[6] = {};  // the index fields of the six element kinds: registry
};
extern Statics statics;

/// The cached (code, message) tuple of `e` (borrowed).
PyObject *error_tuple(Err e);

// ---- The model's solver pointer -------------------------------------------

using interop::pointer_of;

/// The solver pointer of a model's `_cmodel`; NULL when freed (the library
/// answers a NULL model with an error code).
ZTRmodel *model_pointer(nb::handle self);

/// An attribute of the model. The class only adds `__getattr__`, which runs
/// after the ordinary lookup fails: for an exact Model the ordinary lookup
/// is made directly, which skips the hook's own lookups on every element
/// added, and a miss still takes the full road. New reference.
nb::object model_attr(nb::handle self, PyObject *name);

/// The solver pointer of `self._cmodel` by ordinary attribute lookup, read
/// right before a call; NULL for a freed model (the library answers a NULL
/// model with an error code). Throws the pending error of an unusable capsule.
ZTRmodel *open_model(nb::handle self);

/// The solver pointer of a live model; raises "Model has already been
/// freed" (code 0) when `_cmodel` is None.
ZTRmodel *live_model_pointer(nb::handle self);

/// Objective setters: an infinite constant or coefficient has no finite
/// optimum to report, and the engine would take it as an instruction to fix the
/// variable instead of refusing it. It is refused like a NaN coefficient,
/// with the library's code and wording; the first bad value in the
/// library's order (constant, linear, quadratic) decides, so a NaN met
/// first is left to the library to report.
void refuse_infinite_objective(double constant, size_t n, const int *ind, const double *val, size_t q,
                               const double *qval);

/// The background-solve guard: raises the optimization-in-progress error
/// while the model's user environment runs a background solve.
void raise_if_async_running(nb::handle self);

/// The two marks of a background solve, always set and cleared together:
/// `_async_in_progress` of the model's state record (read by `sync` and the
/// model's finalisation), then that of the user environment (read by the
/// guard above, for every model of that environment).
void set_async_marks(nb::handle model_state, nb::handle user_env, bool running);

/// A blocking library call made without the interpreter lock, which is
/// taken back after it: `unlocked(call)` returns what `call` returns. Once
/// the program has begun to end (see solve.cpp, "The program's end"), the
/// lock stays held: a thread that asked for it back while the interpreter
/// finalizes would be ended there, its native frames unwound.
PyThreadState *release_lock();  // null when the lock stays held
void retake_lock(PyThreadState *saved);
template <class Call>
auto unlocked(Call &&call) {
    PyThreadState *saved = release_lock();
    auto result = call();
    retake_lock(saved);
    return result;
}

/// Tells a sync waiting on another thread that a finalisation has ended
/// the marks of a background solve (solve.cpp).
void async_marks_ended();

/// The names of an array add of `shape`, one per cell, by one rule for
/// every kind of element: a false `name` gives none (`cells` empty); an
/// array or a list of names must have the shape and hold a str (or bytes)
/// in every cell; any other value (a str, bytes, a number) is a prefix
/// subscripted by each cell's index. `cells` is an object array of the shape.
struct CellNames {
    nb::object cells;
    bool given() const { return cells.is_valid(); }
};
CellNames cell_names(nb::handle name, nb::handle shape);

/// Builds the element registry if it is absent (`self._setup()`).
void ensure_setup(nb::handle self);

/// The number of handles in the registry list `list_name` (after building
/// the registry if it is absent): the index the next element of its kind
/// gets in the model including pending additions.
Py_ssize_t registered_count(nb::handle self, const char *list_name);

/// Takes back the elements of `kind` that an add registered in `list_name`
/// from position `first` on: the library's pending additions and their
/// handles. Keeps the pending Python error as it is; when the library
/// cannot take them back, the elements and their handles stay.
void take_back_adds(nb::handle self, int kind, const char *list_name, Py_ssize_t first);

/// Runs `body`, an add of many elements of one kind, all or nothing: when
/// it fails part way, what it added is taken back before the error
/// propagates.
template <class Body>
nb::object all_or_nothing(nb::handle self, int kind, const char *list_name, Body &&body) {
    Py_ssize_t first = registered_count(self, list_name);
    try {
        return body();
    } catch (nb::python_error &) {
        take_back_adds(self, kind, list_name, first);
        throw;
    } catch (nb::builtin_exception &) {
        take_back_adds(self, kind, list_name, first);
        throw;
    }
}

/// Makes a new finalisation record on the model over the current registry
/// lists, retiring the previous one.
void remake_object_finalizer(nb::handle self);

// ---- Binders, one per source file ---------------------------------------

void bind_lifecycle(nb::handle cls);
void bind_routing(nb::handle cls);
void bind_registry(nb::handle cls);
void bind_text(nb::handle cls);
void bind_files(nb::handle cls);
void bind_construct(nb::handle cls);
void bind_objective(nb::handle cls);
void bind_attributes(nb::handle cls);
void bind_solve(nb::handle cls);
/// Registers the exit hook that ends the program's solves (solve.cpp).
void register_program_end();
void bind_callbacks(nb::handle cls);
void bind_matrix(nb::handle cls);
void bind_genconstr(nb::handle cls);
void bind_derived(nb::handle cls);
void bind_reports(nb::handle cls);

/// Module-level parts made by lifecycle.cpp: `_ModelState` and the three
/// finalisation functions.
void bind_module_functions(nb::module_ m);

}  // namespace model
