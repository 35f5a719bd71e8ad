// The callback-time methods of Model: queries, heuristic solutions, cuts and
// lazy constraints, parameter changes and control of the running solve, and
// terminate.
#include <climits>
#include <vector>

#include "model.hpp"

using namespace nb::literals;

namespace model {

namespace {

/// The callback state of the current solve; on None, reading any of its
/// members raises the interpreter's AttributeError.
nb::object callback_state(nb::handle self) { return self.attr("_callback"); }

/// Refuses a where code not among `accepted` with ZoltraError(ERROR_CALLBACK).
/// The state's `_where` is the code the library passed to the trampoline
/// (the road from engine event to code: solver/solve/solve_callback.cpp).
void check_where(nb::handle state, std::initializer_list<int> accepted, const char *message) {
    // Reading `_where` also serves as the test for a running solve, since a state of None fails
    // here before any code is compared.
    nb::object where = state.attr("_where");
    for (int code : accepted)
        if (py_equal(where, nb::int_(code))) return;
    interop::raise_zoltra(ZTR_ERROR_CALLBACK, message);
}

/// The callback data of the invocation in progress. The trampoline clears
/// it when the user's function returns, so data kept past that point is
/// refused here instead of reaching the library.
void *open_cbdata(nb::handle state) {
    void *cbdata = pointer_of(state.attr("_cbdata"));
    if (!cbdata) interop::raise_zoltra(ZTR_ERROR_CALLBACK, "No callback in progress");
    return cbdata;
}

/// The number of variables the per-variable buffers hold.
Py_ssize_t column_count(nb::handle state) {
    // check_value tells a stored -1 from a failed conversion: the first comes back as 0 here, the
    // second throws. Callers can thus hand the result to PyList_New, which refuses a negative
    // size.
    Py_ssize_t n = interop::check_value(PyLong_AsSsize_t(state.attr("_n").ptr()));
    return n < 0 ? 0 : n;
}

// ---- Queries -------------------------------------------------------------------

nb::object model_cbGet(nb::handle self, nb::handle what_arg) {
    nb::object state = callback_state(self);
    // The item's type is asked for before its value, because ZTRcbget writes through an untyped
    // pointer and each case below must offer a variable of the matching C type.
    void *cbdata = open_cbdata(state);
    int what = as_cint(what_arg);
    int type = 0, isarray = 0;
    interop::check_solver(ZTRgetcbwhatinfo(cbdata, what, &type, &isarray), self);
    // The cases below hold room for a single value, so an item the library reports as an array has
    // to stop here.
    if (isarray == 1) interop::raise_zoltra_args(error_tuple(ERR_CBGET_ARRAY));
    int where = as_cint(state.attr("_where"));
    // Each case returns on success and breaks with a nonzero rc on failure, so the raise after the
    // switch is reached only when ZTRcbget failed.
    int rc;
    switch (type) {
        case 1: {
            int value = 0;
            rc = ZTRcbget(cbdata, where, what, &value);
            if (rc != 0) break;
            return nb::int_(value);
        }
        case 2: {
            double value = 0.0;
            rc = ZTRcbget(cbdata, where, what, &value);
            if (rc != 0) break;
            return nb::float_(value);
        }
        case 3: {
            const char *value = nullptr;
            rc = ZTRcbget(cbdata, where, what, &value);
            if (rc != 0) break;
            // The bytes object takes its own copy of the library's text before any Python code
            // runs; a NULL text is delivered as an empty one.
            nb::bytes text(value ? value : "");
            return global("_bytestostring")(text);
        }
        default:
            // The library names no value type it can deliver for this item.
            interop::raise_zoltra(ZTR_ERROR_INTERNAL, "Unexpected internal error");
    }
    interop::raise_zoltra(rc, "Callback error");
}

/// Raises "Variable not in model" (ZTR.ERROR_NOT_IN_MODEL) for a variable
/// or a non-empty variable array of another model, in any of the forms the
/// values are mapped onto: its index would pick another variable's value.
/// Members of other kinds are left to the mapping, which names them.
void check_owned(nb::handle self, nb::handle vars) {
    nb::object owns = self.attr("_owns");
    auto check = [&](nb::handle v) {
        // The class tests come before `owns`, so members that are neither Var nor MVar are never
        // passed to it. An MVar of size 0 returns early, as it has no index that could address a
        // value.
        bool is_var = interop::check(PyObject_IsInstance(v.ptr(), global("Var").ptr()));
        bool is_mvar = !is_var && interop::check(PyObject_IsInstance(v.ptr(), global("MVar").ptr()));
        if (is_mvar && !truth(v.attr("size"))) return;
        if ((is_var || is_mvar) && !truth(owns(v))) interop::raise_not_in_model(ZTR_ERROR_NOT_IN_MODEL, "Variable");
    };
    // A lone Var or MVar is checked as a whole; only other objects go on to the walk over members
    // below.
    if (interop::check(PyObject_IsInstance(vars.ptr(), global("Var").ptr())) ||
        interop::check(PyObject_IsInstance(vars.ptr(), global("MVar").ptr()))) {
        check(vars);
        return;
    }
    // Only dicts and sequences are walked: a one-shot iterator must reach
    // the mapping untouched (which then refuses it for want of a length).
    const bool is_dict = PyDict_Check(vars.ptr());
    if (!is_dict && !PySequence_Check(vars.ptr())) return;
    nb::object members = is_dict ? vars.attr("values")() : nb::borrow(vars);
    nb::object iter = interop::own(PyObject_GetIter(members.ptr()));
    while (PyObject *raw = PyIter_Next(iter.ptr())) check(nb::steal(raw));
    // PyIter_Next returns NULL both at the end and on an error, so the loop ends the same way for
    // either and only this check tells them apart.
    interop::check_pending();
}

/// Fetches the per-variable values of `what` once per invocation into the
/// state's cache `cache`, then maps them onto `vars`.
nb::object cached_values(nb::handle self, nb::handle state, const char *cache, int what, nb::handle vars,
                         const char *failure) {
    // Ownership is checked ahead of the cache lookup, so a variable of another model is refused
    // even when the values are already cached.
    check_owned(self, vars);
    nb::object values = state.attr(cache);
    if (values.is_none()) {
        Py_ssize_t n = column_count(state);
        void *cbdata = open_cbdata(state);
        int where = as_cint(state.attr("_where"));
        // One entry is kept even for n = 0, so that data() gives the library a real address rather
        // than possibly a null pointer.
        std::vector<double> buffer(static_cast<size_t>(n > 0 ? n : 1));
        int rc = ZTRcbget(cbdata, where, what, buffer.data());
        if (rc != 0) interop::raise_zoltra(rc, failure);
        // A new list holds NULL slots until they are filled, so it must not reach Python code
        // before the loop is done. PyList_SET_ITEM takes over the reference it is given, hence the
        // release().
        nb::object list = interop::own(PyList_New(n));
        for (Py_ssize_t j = 0; j < n; ++j)
            PyList_SET_ITEM(list.ptr(), j,
                            interop::own(PyFloat_FromDouble(buffer[static_cast<size_t>(j)])).release().ptr());
        // The cache is set only once the list is complete. A failed fetch leaves it None, and the
        // next query asks the library again.
        nb::setattr(state, cache, list);
        values = list;
    }
    return global("_map_coldata_to_vars")(values, vars, "d");
}

nb::object model_cbGetNodeRel(nb::handle self, nb::handle vars) {
    nb::object state = callback_state(self);
    // The relaxation item is requested only at a MIPNODE callback; the where code passed to
    // ZTRcbget later is read from the same state.
    check_where(state, {ZTR_CB_MIPNODE}, "where != ZTR.Callback.MIPNODE");
    return cached_values(self, state, "_noderel", ZTR_CB_MIPNODE_REL, vars, "Node relaxation not available");
}

nb::object model_cbGetSolution(nb::handle self, nb::handle vars) {
    nb::object state = callback_state(self);
    check_where(state, {ZTR_CB_MIPSOL, ZTR_CB_MULTIOBJ}, "where != ZTR.Callback.MIPSOL");
    // check_where has left just two codes, so anything but MIPSOL is MULTIOBJ here. Each has its
    // own item code, while both share the cache `_sol`.
    int what = py_equal(state.attr("_where"), nb::int_(int(ZTR_CB_MIPSOL))) ? ZTR_CB_MIPSOL_SOL : ZTR_CB_MULTIOBJ_SOL;
    return cached_values(self, state, "_sol", what, vars, "Failed to retrieve solution in callback");
}

// ---- Heuristic solutions -------------------------------------------------------

const char *const kSolutionWhere = "where != ZTR.Callback.MIP, ZTR.Callback.MIPNODE, or ZTR.Callback.MIPSOL";

/// The buffer position of a variable: its solver index, which must belong
/// to this model and lie within the buffer. A pending, removed or foreign
/// variable would otherwise write into another variable's entry.
Py_ssize_t solution_slot(nb::handle self, nb::handle var, Py_ssize_t n) {
    nb::object index = var.attr("__cindex__")();
    Py_ssize_t j = interop::check_value(PyLong_AsSsize_t(index.ptr()));
    // With n = 5 the indices 0 to 4 pass and -1 or 5 is refused. The range is tested first, so
    // `_owns` is asked only about an index that fits the buffer.
    if (j < 0 || j >= n || !truth(self.attr("_owns")(var)))
        interop::raise_not_in_model(ZTR_ERROR_NOT_IN_MODEL, "Variable");
    return j;
}

void store(nb::handle self, nb::handle buffer, nb::handle var, nb::handle value, Py_ssize_t n) {
    Py_ssize_t j = solution_slot(self, var, n);
    // PyList_SetItem takes over a reference even when it fails, so it is given one of its own and
    // the caller's `value` stays untouched. The object is stored as it is, without conversion to
    // float.
    interop::check(PyList_SetItem(buffer.ptr(), j, nb::borrow(value).release().ptr()));
}

void model_cbSetSolution(nb::handle self, nb::handle vars, nb::handle solution) {
    nb::object state = callback_state(self);
    check_where(state, {ZTR_CB_MIP, ZTR_CB_MIPNODE, ZTR_CB_MIPSOL}, kSolutionWhere);
    Py_ssize_t n = column_count(state);
    // The buffer lives on the state, not in this call: while `_setsol` stays set, further calls
    // add to the same list, and a later value for a variable replaces the earlier one. Positions
    // no call has written keep ZTR_UNDEFINED.
    nb::object buffer = state.attr("_setsol");
    if (buffer.is_none()) {
        nb::object undefined = nb::float_(ZTR_UNDEFINED);
        nb::object fresh = interop::own(PyList_New(n));
        // All slots share one float object, but each needs a reference of its own, because
        // PyList_SET_ITEM takes one over per slot.
        for (Py_ssize_t j = 0; j < n; ++j) PyList_SET_ITEM(fresh.ptr(), j, nb::object(undefined).release().ptr());
        nb::setattr(state, "_setsol", fresh);
        buffer = fresh;
    }
    // `_setsol` is a Python attribute and may hold any object, while the size macro below reads
    // the list structure directly without a check.
    if (!PyList_Check(buffer.ptr())) interop::raise(PyExc_TypeError, "the solution buffer must be a list");
    // From here on n is the length of the list actually written to, which is the bound that the
    // index checks have to keep.
    n = PyList_GET_SIZE(buffer.ptr());

    if (interop::check(PyObject_IsInstance(vars.ptr(), global("Var").ptr()))) {
        store(self, buffer, vars, solution, n);
    } else if (PyDict_Check(vars.ptr())) {
        // Variables and values are matched by key, not by position: {'a': x} with {'a': 3.0}
        // writes 3.0 at the index of x. A key that `solution` lacks raises its lookup error.
        nb::object keys = vars.attr("keys")();
        for (nb::handle key : keys) {
            nb::object var = interop::own(PyObject_GetItem(vars.ptr(), key.ptr()));
            nb::object value = interop::own(PyObject_GetItem(solution.ptr(), key.ptr()));
            store(self, buffer, var, value, n);
        }
    } else if (interop::check(PyObject_IsInstance(vars.ptr(), global("MVar").ptr()))) {
        nb::object np = interop::numpy();
        if (!interop::check(PyObject_IsInstance(solution.ptr(), np.attr("ndarray").ptr())))
            interop::raise(PyExc_ValueError, "'vars' is an MVar; 'solution' must be an ndarray");
        // The values are paired by flat position, so equal sizes would not be enough: shapes (2,
        // 3) and (3, 2) both hold six items, but item 2 sits at [0, 2] in one and at [1, 0] in the
        // other.
        nb::object vshape = vars.attr("shape"), sshape = solution.attr("shape");
        if (interop::check(PyObject_RichCompareBool(vshape.ptr(), sshape.ptr(), Py_NE)))
            interop::raise(PyExc_ValueError, "Mismatch between solution shape %S and MVar shape %S", sshape.ptr(),
                           vshape.ptr());
        // An array of another model's variables would write into the wrong
        // entries; an empty one writes nothing.
        if (truth(vars.attr("size")) && !truth(self.attr("_owns")(vars)))
            interop::raise_not_in_model(ZTR_ERROR_NOT_IN_MODEL, "Variable");
        // Both `flat` iterators run in row-major order whatever the memory layout of the arrays,
        // which keeps each index beside its value.
        nb::object indices = vars.attr("_idxarr")().attr("flat");
        nb::object values = solution.attr("flat");
        nb::object it_i = interop::own(PyObject_GetIter(indices.ptr()));
        nb::object it_v = interop::own(PyObject_GetIter(values.ptr()));
        while (true) {
            PyObject *ip = PyIter_Next(it_i.ptr());
            if (!ip) break;
            nb::object index = nb::steal(ip);
            // The equal shapes checked above guarantee a value for every index, so this iterator
            // does not end before the other one.
            nb::object value = interop::own(PyIter_Next(it_v.ptr()));
            // The index array yields numpy integers, which PyLong_AsSsize_t does not accept;
            // PyNumber_Index turns each into a Python int first.
            Py_ssize_t j = interop::check_value(PyLong_AsSsize_t(interop::own(PyNumber_Index(index.ptr())).ptr()));
            if (j < 0 || j >= n) interop::raise_not_in_model(ZTR_ERROR_NOT_IN_MODEL, "Variable");
            interop::check(PyList_SetItem(buffer.ptr(), j, value.release().ptr()));
        }
        interop::check_pending();
    } else {
        // Other containers are paired by position, and the length of `vars` sets the count. A
        // shorter `solution` raises its IndexError at the first missing item.
        Py_ssize_t len = interop::check(PyObject_Length(vars.ptr()));
        for (Py_ssize_t i = 0; i < len; ++i) {
            nb::object var = interop::own(PySequence_GetItem(vars.ptr(), i));
            nb::object value = interop::own(PySequence_GetItem(solution.ptr(), i));
            store(self, buffer, var, value, n);
        }
    }
}

nb::object model_cbUseSolution(nb::handle self) {
    nb::object state = callback_state(self);
    check_where(state, {ZTR_CB_MIP, ZTR_CB_MIPNODE, ZTR_CB_MIPSOL}, kSolutionWhere);
    return state.attr("_solnow")();
}

// ---- Cuts and lazy constraints ---------------------------------------------------

void cut_or_lazy(nb::handle self, nb::handle lhs, nb::handle sense, nb::handle rhs, bool is_cut) {
    // Both call forms are reduced to one row compared with zero: x + y <= 4 becomes the row x + y
    // - 4 with sense <=. The constant returns to the right-hand side in model_cbCutOrLazy.
    nb::object row;
    nb::object row_sense = nb::borrow(sense);
    // A TempConstr brings both of its sides and its sense along, so the `sense` and `rhs`
    // arguments are not read in this case.
    if (interop::check(PyObject_IsInstance(lhs.ptr(), global("TempConstr").ptr()))) {
        row = interop::own(PyNumber_Subtract(lhs.attr("_lhs").ptr(), lhs.attr("_rhs").ptr()));
        row_sense = lhs.attr("_sense");
    } else {
        row = interop::own(PyNumber_Subtract(lhs.ptr(), rhs.ptr()));
    }
    // The call goes through the Python method, which takes a single row as well as a matrix of
    // rows; the subtraction above may produce either.
    self.attr("_cbCutOrLazy")(row, row_sense, nb::bool_(is_cut));
}

void model_cbCut(nb::handle self, nb::handle lhs, nb::handle sense, nb::handle rhs) {
    // The where code is tested before any expression is built, so a call at the wrong time reports
    // that and not an error in its operands.
    check_where(callback_state(self), {ZTR_CB_MIPNODE}, "where != ZTR.Callback.MIPNODE");
    cut_or_lazy(self, lhs, sense, rhs, true);
}

void model_cbLazy(nb::handle self, nb::handle lhs, nb::handle sense, nb::handle rhs) {
    // Lazy constraints are accepted at MIPSOL as well as at MIPNODE, whereas cuts are accepted at
    // MIPNODE only.
    check_where(callback_state(self), {ZTR_CB_MIPNODE, ZTR_CB_MIPSOL},
                "where != ZTR.Callback.MIPNODE or ZTR.Callback.MIPSOL");
    cut_or_lazy(self, lhs, sense, rhs, false);
}

/// The sense character: the first item of `sense`, a one-character text by
/// its character code and anything else by its ordinal, low 8 bits.
char sense_char(nb::handle sense) {
    nb::object zero = nb::int_(0);
    // Only the first item counts: "<=" gives '<', code 60, and so does "<". A bytes object such as
    // b">=" yields the integer 62 directly and takes the ordinal branch.
    nb::object first = interop::own(PyObject_GetItem(sense.ptr(), zero.ptr()));
    long code;
    if (PyUnicode_Check(first.ptr()) && PyUnicode_GET_LENGTH(first.ptr()) == 1) {
        code = static_cast<long>(PyUnicode_READ_CHAR(first.ptr(), 0));
    } else {
        code = PyLong_AsLong(first.ptr());
        interop::check_value(code);
    }
    return static_cast<char>(code & 0xFF);
}

void model_cbCutOrLazy(nb::handle self, nb::handle lhs, nb::handle sense, nb::handle is_cut) {
    // A matrix expression is sent as one row per cell, each by a call back into this method. The
    // rows go to the library one after another, so those before a failing cell have already been
    // passed on.
    if (interop::check(PyObject_IsInstance(lhs.ptr(), global("MLinExpr").ptr()))) {
        lhs.attr("_convert_to_full")();
        nb::object cells = interop::own(PyObject_GetIter(lhs.attr("_learr").attr("flat").ptr()));
        nb::object method = self.attr("_cbCutOrLazy");
        while (PyObject *cell = PyIter_Next(cells.ptr())) method(nb::steal(cell), sense, is_cut);
        interop::check_pending();
        return;
    }
    // The cast to LinExprLayout further down reads fields at fixed offsets, so anything but a
    // LinExpr or a subclass of it must be turned away first.
    if (!PyObject_TypeCheck(lhs.ptr(), statics.LinExpr)) {
        nb::object have = interop::own(PyType_GetName(Py_TYPE(lhs.ptr())));
        nb::object want = interop::own(PyType_GetName(statics.LinExpr));
        interop::raise(PyExc_TypeError, "Cannot convert %.200U to %.200U", have.ptr(), want.ptr());
    }
    nb::object state = callback_state(self);
    // Flattening comes before the size, variables and coefficients are read, so that all three
    // describe the same state of the expression.
    lhs.attr("_flatten")();
    int n = as_cint(lhs.attr("size")());
    auto *le = reinterpret_cast<interop::LinExprLayout *>(lhs.ptr());
    std::vector<int> ind(static_cast<size_t>(n > 0 ? n : 0));
    std::vector<double> val(static_cast<size_t>(n > 0 ? n : 0));
    nb::object owns = self.attr("_owns");
    for (int i = 0; i < n; ++i) {
        nb::object var = interop::own(PySequence_GetItem(le->vars, i));
        // The index is stored before it is judged, but the library sees the arrays only after
        // every variable has passed: it must belong to this model and have an index of 0 or more.
        ind[static_cast<size_t>(i)] = as_cint(var.attr("__cindex__")());
        if (!truth(owns(var)) || ind[static_cast<size_t>(i)] < 0)
            interop::raise_not_in_model(ZTR_ERROR_NOT_IN_MODEL, "Variable");
        nb::object coeff = interop::own(PySequence_GetItem(le->coeffs, i));
        double c = interop::check_value(PyFloat_AsDouble(coeff.ptr()));
        val[static_cast<size_t>(i)] = c;
    }
    (void) ZTRclean2(&n, ind.data(), val.data());
    // The row means terms + constant against zero, so the constant changes sides: x + y - 4 <= 0
    // is passed on as x + y <= 4, with rhs = -(-4) = 4.
    double rhs = -le->constant;
    char csense = sense_char(sense);
    // The callback data is fetched last, after the Python calls above, so the check that a
    // callback is in progress stands directly before its use.
    void *cbdata = open_cbdata(state);
    // ZTRclean2 received n by address, so the count passed here is the one it left, which need not
    // equal the size of the vectors.
    int rc = truth(is_cut) ? ZTRcbcut(cbdata, n, ind.data(), val.data(), csense, rhs)
                           : ZTRcblazy(cbdata, n, ind.data(), val.data(), csense, rhs);
    interop::check_solver(rc, self);
}

// ---- Control --------------------------------------------------------------------

void model_cbProceed(nb::handle self) {
    nb::object state = callback_state(self);
    interop::check_solver(ZTRcbproceed(open_cbdata(state)), self);
}

void model_cbStopOneMultiObj(nb::handle self, nb::handle objnum) {
    nb::object state = callback_state(self);
    // This call needs the model's own pointer besides the callback data; both are obtained before
    // the objective number is converted.
    ZTRmodel *p = model_pointer(self);
    void *cbdata = open_cbdata(state);
    interop::check_solver(ZTRcbstoponemultiobj(p, cbdata, as_cint(objnum)), self);
}

void model_cbSetParam(nb::handle self, nb::handle paramname, nb::handle newval) {
    nb::object state = callback_state(self);
    // Unlike the other checks, this one names the single code that is refused and lets the rest
    // through, so check_where with its accepted list does not fit.
    if (py_equal(state.attr("_where"), nb::int_(int(ZTR_CB_POLLING))))
        interop::raise_zoltra(ZTR_ERROR_CALLBACK, "Parameters can not be set from a POLLING callback");
    nb::object name = global("_stringtobytes")(paramname);
    // `cname` points into the bytes object `name`, which must therefore stay alive until the
    // setter below has returned.
    const char *cname = PyBytes_AsString(name.ptr());
    if (!cname) interop::raise_pending();
    nb::object env = self.attr("_env");
    // The parameter's type is looked up in the model's environment and picks the setter, so the
    // conversion of `newval` follows the parameter and not the Python type of the value given.
    int type = ZTRgetparamtype(static_cast<ZTRenv *>(pointer_of(env.attr("_cenv"))), cname);
    int rc;
    switch (type) {
        case -1:
            // The lookup leaves its text on the model's environment, which names
            // the parameter.
            interop::raise_zoltra(ZTR_ERROR_UNKNOWN_PARAMETER, env);
        case 1: {
            void *cbdata = open_cbdata(state);
            rc = ZTRcbsetintparam(cbdata, cname, as_cint(newval));
            break;
        }
        case 2: {
            void *cbdata = open_cbdata(state);
            // -1.0 is a legitimate parameter value as well as the failure result of
            // PyFloat_AsDouble; check_value throws only if an error is pending too.
            double v = interop::check_value(PyFloat_AsDouble(newval.ptr()));
            rc = ZTRcbsetdblparam(cbdata, cname, v);
            break;
        }
        case 3: {
            // The text is owned by `value`, declared in this block so that it outlives the library
            // call that reads `cvalue`.
            nb::object value = global("_stringtobytes")(newval);
            const char *cvalue = PyBytes_AsString(value.ptr());
            if (!cvalue) interop::raise_pending();
            rc = ZTRcbsetstrparam(open_cbdata(state), cname, cvalue);
            break;
        }
        default:
            // A type the library does not name would otherwise set nothing and
            // report success.
            interop::raise_zoltra(ZTR_ERROR_INTERNAL, "Unexpected internal error");
    }
    // Only the three setter cases arrive here with a status; the unknown name and the unnamed type
    // have thrown inside the switch.
    interop::check_solver(rc, self);
}

// Termination works from the model pointer alone and does not read the callback state, so it does
// not depend on a callback being in progress.
void model_terminate(nb::handle self) { ZTRterminate(model_pointer(self)); }

}  // namespace

void bind_callbacks(nb::handle cls) {
    using interop::def_method;
    // The .none() marks in this list let None through to the functions; without them the binding
    // layer would reject the call with its own TypeError.
    def_method(cls, "terminate", &model_terminate);
    def_method(cls, "cbProceed", &model_cbProceed);
    def_method(cls, "cbStopOneMultiObj", &model_cbStopOneMultiObj, "objnum"_a.none());
    def_method(cls, "cbGet", &model_cbGet, "what"_a.none());
    def_method(cls, "cbSetParam", &model_cbSetParam, "paramname"_a.none(), "newval"_a.none());
    def_method(cls, "cbGetNodeRel", &model_cbGetNodeRel, "vars"_a.none());
    def_method(cls, "cbGetSolution", &model_cbGetSolution, "vars"_a.none());
    def_method(cls, "cbSetSolution", &model_cbSetSolution, "vars"_a.none(), "solution"_a.none());
    def_method(cls, "cbUseSolution", &model_cbUseSolution);
    // The None defaults allow the one-argument form, where `lhs` is a complete comparison that
    // carries its sense and right-hand side.
    def_method(cls, "cbCut", &model_cbCut, "lhs"_a.none(), "sense"_a.none() = nb::none(), "rhs"_a.none() = nb::none());
    def_method(cls, "cbLazy", &model_cbLazy, "lhs"_a.none(), "sense"_a.none() = nb::none(),
               "rhs"_a.none() = nb::none());
    // This name must stay registered: cut_or_lazy and the matrix branch of model_cbCutOrLazy both
    // look it up on the Python object.
    def_method(cls, "_cbCutOrLazy", &model_cbCutOrLazy, "lhs"_a.none(), "sense"_a.none(), "isCut"_a.none());
}

}  // namespace model
