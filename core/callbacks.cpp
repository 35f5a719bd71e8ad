// The solver-callback trampolines (log lines, solve callbacks, tuning
// callbacks) and CallbackClass, the state a solve's callback works on.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <nanobind/stl/string.h>

#include "capi_sigs.hpp"
#include "core_internal.hpp"
#include "ztr.h"

using namespace nb::literals;

namespace core {

namespace {

bool interpreter_finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing();
#else
    return _Py_IsFinalizing();
#endif
}

/// Holds the interpreter lock for the life of the object and keeps an
/// exception that was pending on entry aside until the end.
class CallbackScope {
public:
    CallbackScope() : gil_(PyGILState_Ensure()) { PyErr_Fetch(&type_, &value_, &tb_); }
    ~CallbackScope() {
        PyErr_Restore(type_, value_, tb_);
        PyGILState_Release(gil_);
    }
    CallbackScope(const CallbackScope &) = delete;
    CallbackScope &operator=(const CallbackScope &) = delete;

private:
    PyGILState_STATE gil_;
    PyObject *type_ = nullptr, *value_ = nullptr, *tb_ = nullptr;
};

/// Takes the pending exception, prints its traceback to sys.stderr and
/// returns "TypeName: message" for the solver's error text.
std::string report_exception() {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    if (tb && value) PyException_SetTraceback(value, tb);
    std::string text = "Exception in callback";
    if (type) {
        const char *tname = reinterpret_cast<PyTypeObject *>(type)->tp_name;
        const char *dot = strrchr(tname, '.');
        text += ": ";
        text += dot ? dot + 1 : tname;
        PyObject *s = value ? PyObject_Str(value) : nullptr;
        const char *msg = s ? PyUnicode_AsUTF8(s) : nullptr;
        if (msg && *msg) {
            text += ": ";
            text += msg;
        }
        Py_XDECREF(s);
        PyErr_Clear();
        // Printed, not propagated: the solver is told through the result code.
        PyErr_Display(type, value, tb);
        PyErr_Clear();
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
    return text;
}

/// The solution buffer as doubles; entries are numbers (ZTR.UNDEFINED for
/// "no value"), missing entries count as undefined.
std::vector<double> solution_values(nb::handle setsol, Py_ssize_t n) {
    // A tuple of the values holds them: a value's __float__ may change the
    // user's list while it is read.
    if (!PySequence_Check(setsol.ptr())) interop::raise(PyExc_TypeError, "the solution buffer must be a sequence");
    nb::object seq = interop::own(PySequence_Tuple(setsol.ptr()));
    Py_ssize_t len = PyTuple_GET_SIZE(seq.ptr());
    std::vector<double> values(static_cast<size_t>(n > 0 ? n : 0), ZTR_UNDEFINED);
    for (Py_ssize_t j = 0; j < len && j < n; ++j) {
        double d = interop::check_value(PyFloat_AsDouble(PyTuple_GET_ITEM(seq.ptr(), j)));
        values[static_cast<size_t>(j)] = d;
    }
    return values;
}

nb::bytes as_bytes(const std::vector<double> &v) {
    return nb::bytes(reinterpret_cast<const char *>(v.data()), v.size() * sizeof(double));
}

/// Hands the buffer to the solver unless this very solution went already.
/// Returns the library's code (-1 when skipped) and its objective value.
int hand_over(nb::handle state, void *cbdata, nb::handle setsol, double *objval) {
    Py_ssize_t n = nb::cast<Py_ssize_t>(state.attr("_n"));
    std::vector<double> values = solution_values(setsol, n);
    nb::bytes key = as_bytes(values);
    nb::object sent = state.attr("_solsent");
    if (!sent.is_none() && sent.equal(key)) return -1;
    state.attr("_solsent") = key;
    return ZTRcbsolution(cbdata, values.data(), objval);
}

// ---- CallbackClass -----------------------------------------------------------

/// State of one solve's callback: the model (weakly, so the state does not
/// keep its model alive), the user's function and what the trampoline sets
/// for each invocation.
void callbackclass_init(nb::handle self, nb::handle model, nb::handle callback) {
    PyObject *ref = PyWeakref_NewRef(model.ptr(), nullptr);
    if (!ref) {
        PyErr_Clear();  // not weakly referenceable: keep it strongly
        ref = Py_NewRef(model.ptr());
    }
    nb::object r = nb::steal(ref);
    interop::dict_setattr(self, nb::str("_modelref"), r);
    interop::dict_setattr(self, nb::str("_func"), callback);
    for (const char *name : {"_cbdata", "_where", "_sol", "_noderel", "_setsol", "_solsent"})
        interop::dict_setattr(self, nb::str(name), nb::none());
    // The column count is read now, while the model is updated and idle: the
    // library refuses attribute reads once the solve runs.
    int ncols = -1;
    nb::object cmodel = nb::getattr(model, "_cmodel", nb::none());
    if (PyCapsule_IsValid(cmodel.ptr(), nullptr)) {
        auto *p = static_cast<ZTRmodel *>(PyCapsule_GetPointer(cmodel.ptr(), nullptr));
        if (ZTRgetintattr(p, "NumVars", &ncols) != 0) ncols = -1;
    }
    interop::dict_setattr(self, nb::str("_ncols"), nb::int_(ncols));
    interop::dict_setattr(self, nb::str("_n"), nb::int_(ncols < 0 ? 0 : ncols));
}

/// The model this state belongs to, or None once it is gone.
nb::object callbackclass_model(nb::handle self) {
    nb::object ref = self.attr("_modelref");
    if (PyWeakref_CheckRef(ref.ptr())) {
#if PY_VERSION_HEX >= 0x030D0000
        // A strong reference, or NULL once the model is collected.
        PyObject *obj = nullptr;
        if (PyWeakref_GetRef(ref.ptr(), &obj) < 0) interop::raise_pending();
        return obj ? nb::steal(obj) : nb::none();
#else
        return nb::borrow(PyWeakref_GetObject(ref.ptr()));
#endif
    }
    return ref;
}

/// Hands the heuristic solution buffer to the solver now; returns the
/// objective value the solver found for it, or None without a buffer.
nb::object callbackclass_solnow(nb::handle self) {
    nb::object setsol = self.attr("_setsol");
    if (setsol.is_none()) return nb::none();
    void *cbdata = capsule_pointer(self.attr("_cbdata"));
    if (!cbdata) interop::raise_zoltra_format(ZTR_ERROR_CALLBACK, "No callback in progress");
    // A solution given again counts anew when asked for explicitly.
    self.attr("_solsent") = nb::none();
    double objval = 0.0;
    int rc = hand_over(self, cbdata, setsol, &objval);
    if (rc != 0) {
        nb::object model = callbackclass_model(self);
        if (model.is_none()) interop::raise_zoltra_format(rc, "Failed to use the solution in the callback");
        interop::raise_zoltra(rc, model);
    }
    return nb::float_(objval);
}

// ---- Trampolines ----------------------------------------------------------------

/// One invocation of the user's solve callback; 0 to go on, nonzero to stop.
/// `where` reaches the state's `_where` unchanged (how the library picks it
/// is described in solver/solve/solve_callback.cpp).
int run_solve_callback(PyObject *model_obj, void *model, void *cbdata, int where) {
    nb::handle m(model_obj);
    nb::object state;
    try {
        state = m.attr("_callback");
        if (state.is_none()) return 0;  // registration outlived its state: nothing to call
        state.attr("_cbdata") = wrap_pointer(cbdata);
        state.attr("_where") = nb::int_(where);
        int n = nb::cast<int>(state.attr("_ncols"));
        if (n < 0) {
            // Not known from the start (a state made without a model capsule).
            int rc = ZTRgetintattr(static_cast<ZTRmodel *>(model), "NumVars", &n);
            if (rc != 0) interop::raise_zoltra(rc, m);
        }
        state.attr("_n") = nb::int_(n);
        state.attr("_sol") = nb::none();
        state.attr("_noderel") = nb::none();
        state.attr("_setsol") = nb::none();
        state.attr("_solsent") = nb::none();
        state.attr("_func")(m, where);
        nb::object setsol = state.attr("_setsol");
        if (!setsol.is_none()) {
            double objval = 0.0;
            hand_over(state, cbdata, setsol, &objval);  // an unusable solution is the solver's to drop
        }
        state.attr("_cbdata") = nb::none();
        return 0;
    } catch (nb::python_error &e) {
        e.restore();
    } catch (std::exception &e) {
        interop::set_error(PyExc_RuntimeError, "%s", e.what());
    }
    std::string text = report_exception();
    if (state.is_valid() && PyObject_SetAttrString(state.ptr(), "_cbdata", Py_None) < 0) PyErr_Clear();
    ZTRcbseterror(cbdata, text.c_str());
    ZTRterminate(static_cast<ZTRmodel *>(model));
    return 1;
}

}  // namespace

extern "C" int logcallbackstub(char *msg, void *) {
    if (!msg) return 0;
    if (interpreter_finalizing()) {
        fputs(msg, stdout);
        return 0;
    }
    CallbackScope scope;
    // Lines go through Python's sys.stdout so that redirections and notebooks
    // see them; the record given as user data is not needed for that.
    PyObject *out = PySys_GetObject("stdout");  // borrowed
    if (out && out != Py_None) {
        PyObject *line = PyUnicode_DecodeUTF8(msg, static_cast<Py_ssize_t>(strlen(msg)), "replace");
        PyObject *r = line ? PyObject_CallMethod(out, "write", "O", line) : nullptr;
        if (!r) PyErr_WriteUnraisable(out);
        Py_XDECREF(r);
        Py_XDECREF(line);
    }
    return 0;
}

extern "C" int callbackstub(void *model, void *cbdata, int where, void *usrdata) {
    if (!usrdata || interpreter_finalizing()) return 0;
    CallbackScope scope;
    auto *model_obj = static_cast<PyObject *>(usrdata);
    // A Model being torn down (no references left) is not called into.
    if (Py_REFCNT(model_obj) <= 0) return 0;
    Py_INCREF(model_obj);
    int rc = run_solve_callback(model_obj, model, cbdata, where);
    Py_DECREF(model_obj);
    return rc;
}

/// Tuning callback: the user's callable is called without arguments at every
/// point the tuner reports; an exception stops the tuning.
extern "C" int tunercallbackstub(void *model, void *cbdata, int, void *usrdata) {
    if (!usrdata || interpreter_finalizing()) return 0;
    CallbackScope scope;
    auto *fn = static_cast<PyObject *>(usrdata);
    if (Py_REFCNT(fn) <= 0) return 0;
    Py_INCREF(fn);
    PyObject *r = PyObject_CallNoArgs(fn);
    Py_DECREF(fn);
    if (r) {
        Py_DECREF(r);
        return 0;
    }
    std::string text = report_exception();
    ZTRcbseterror(cbdata, text.c_str());
    ZTRterminate(static_cast<ZTRmodel *>(model));
    return 1;
}

void register_callbacks(nb::module_ m) {
    nb::dict ns;
    ns["__doc__"] =
        "State of a solve's callback: the callback data and where code of the current "
        "invocation and the values fetched or given during it.";
    nb::object cls = interop::make_plain_class(m, "CallbackClass", ns);
    interop::def_method(cls, "__init__", &callbackclass_init, "model"_a, "callback"_a.none());
    interop::def_method(cls, "_solnow", &callbackclass_solnow);
    m.attr("CallbackClass") = cls;

    interop::publish_capi(m, "logcallbackstub", &logcallbackstub, interop::SIG_LOGCALLBACK);
    interop::publish_capi(m, "callbackstub", &callbackstub, interop::SIG_CALLBACK);
    interop::publish_capi(m, "tunercallbackstub", &tunercallbackstub, interop::SIG_CALLBACK);
}

}  // namespace core
