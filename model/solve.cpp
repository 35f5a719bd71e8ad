// Model solving: optimize with a user callback, the background solve and its
// state marks, IIS, tuning, the handed-out environments and batch submission.
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>

#include "model.hpp"

using namespace nb::literals;

namespace model {

namespace {

bool truthy(nb::handle o) { return interop::check(PyObject_IsTrue(o.ptr())) == 1; }

/// The where mask of `wheres` as an unsigned 32-bit integer.
unsigned int where_mask(nb::handle wheres) {
    nb::object bits = global("_wheres_bitvector")(wheres);
    int overflow = 0;
    long long x = PyLong_AsLongLongAndOverflow(bits.ptr(), &overflow);
    interop::check_value(x);
    if (overflow != 0 || x < 0 || x > 0xFFFFFFFFLL)
        interop::raise(PyExc_OverflowError, "where mask out of range for an unsigned 32-bit integer");
    return static_cast<unsigned int>(x);
}

// The solver registration holds the Model as a plain pointer. While it
// exists, the model's callback state holds the model too: the trampoline may
// still be entered after the program dropped its last reference (a
// background solve), and the reference cycle this makes is broken by the
// collector only after the model's finalisation has terminated and waited
// for the solve.
const char *const kKeepAlive = "_registered_model";

void hold_model(nb::handle state, nb::handle self) { interop::dict_setattr(state, nb::str(kKeepAlive), self); }

void release_model(nb::handle state) {
    if (!state.is_none()) interop::dict_setattr(state, nb::str(kKeepAlive), nb::none());
}

/// Callback state: `_callback` becomes a new CallbackClass for a callable,
/// None for None; a non-callable raises before anything changes.
void make_callback_state(nb::handle self, nb::handle callback) {
    if (callback.is_none()) {
        interop::generic_setattr(self, nb::str("_callback"), nb::none());
        return;
    }
    if (!PyCallable_Check(callback.ptr())) interop::raise_zoltra_args(error_tuple(ERR_CALLBACK_ARG));
    nb::object state = global("CallbackClass")(self, callback);
    interop::generic_setattr(self, nb::str("_callback"), state);
}

/// Registers `callbackstub` with the model as user data when `_callback` is
/// set: plain when `wheres` is None, else with the where mask.
void register_callback(nb::handle self, nb::handle wheres) {
    nb::object state = self.attr("_callback");
    if (state.is_none()) return;
    ZTRmodel *p = model_pointer(self);
    int rc;
    if (wheres.is_none()) {
        rc = ZTRsetcallbackfunc(p, statics.c_callbackstub, self.ptr());
    } else {
        unsigned int mask = where_mask(wheres);
        p = model_pointer(self);
        rc = ZTRsetcallbackfuncadv(p, statics.c_callbackstub, self.ptr(), mask);
    }
    interop::check_solver(rc, self);
    hold_model(state, self);
}

/// Whether the model was disposed (by another thread while the solve ran
/// without the interpreter lock): its solver model is gone, and the pointer
/// taken before the solve must not be used again.
bool disposed(nb::handle self) { return field_or(self, "_cmodel", nb::none()).is_none(); }

/// The error of a solve whose model was disposed meanwhile: the library
/// refused the model it freed during the solve; any other failure has no
/// model text left to read but the library's text for a freed model.
[[noreturn]] void raise_disposed(nb::handle self, int code) {
    if (code == ZTR_ERROR_NULL_ARGUMENT) interop::raise_zoltra(code, "Model was freed during optimization");
    interop::raise_zoltra(code, self);
}

/// Removes the registration of a solve with a callback; the model's error
/// text is read before the removal. Returns the message for a failed solve.
nb::object unregister_callback(nb::handle self, nb::handle state, int code) {
    ZTRmodel *p = model_pointer(self);
    nb::object message = nb::str("");
    if (code != 0) message = interop::own(statics.c_get_model_errormsg_string(p));
    int rc = ZTRsetcallbackfunc(p, nullptr, nullptr);
    release_model(state);
    if (interop::assertions_enabled() && rc != 0) interop::raise_object(PyExc_AssertionError, nb::none());
    return message;
}

/// The end of every solve: removal of the callback registration and the
/// error of a failed solve, with the captured text or the model as source.
void finish_solve(nb::handle self, int code) {
    nb::object state = self.attr("_callback");
    if (disposed(self)) {
        // The registration went with the solver model.
        release_model(state);
        if (code != 0) raise_disposed(self, code);
        return;
    }
    if (!state.is_none()) {
        nb::object message = unregister_callback(self, state, code);
        if (code != 0) interop::raise_zoltra(code, message);
    } else if (code != 0) {
        interop::raise_zoltra(code, self);
    }
}

/// optimize and computeIIS: a blocking solve with the interpreter lock
/// released, bracketed by the log record and the signal handling.
void blocking_solve(nb::handle self, nb::handle callback, nb::handle wheres, int (*run)(ZTRmodel *)) {
    raise_if_async_running(self);
    self.attr("update")();
    make_callback_state(self, callback);
    register_callback(self, wheres);

    int code;
    try {
        ZTRmodel *p = model_pointer(self);
        nb::object env = self.attr("_env");
        nb::object logrecord = env.attr("_logcbdata");
        logrecord.attr("cmodel") = self.attr("_cmodel");
        nb::object nosignals = env.attr("_setup_nosignals")();
        code = unlocked([run, p] { return run(p); });
        if (truthy(nosignals)) env.attr("_reset_nosignals")();
        logrecord.attr("cmodel") = nb::none();
    } catch (nb::python_error &) {
        // The bracket failed: the registration must not outlive this call,
        // or a later solve would call back into a stale state.
        nb::object state = self.attr("_callback");
        if (!state.is_none()) {
            if (!disposed(self)) (void) ZTRsetcallbackfunc(model_pointer(self), nullptr, nullptr);
            release_model(state);
        }
        throw;
    }
    finish_solve(self, code);
}

void model_optimize(nb::handle self, nb::handle callback, nb::handle wheres) {
    blocking_solve(self, callback, wheres, &ZTRoptimize);
}

void model_computeIIS(nb::handle self, nb::handle callback, nb::handle wheres) {
    blocking_solve(self, callback, wheres, &ZTRcomputeIIS);
}

// ---- Background solve ------------------------------------------------------

void model_mark_async_running(nb::handle self) {
    nb::object state = self.attr("_internal_state");
    nb::object uenv = self.attr("_uenv");
    if (interop::assertions_enabled()) {
        if (truthy(state.attr("_async_in_progress"))) interop::raise_object(PyExc_AssertionError, nb::none());
        if (truthy(uenv.attr("_async_in_progress"))) interop::raise_object(PyExc_AssertionError, nb::none());
    }
    set_async_marks(state, uenv, true);
}

void model_mark_async_done(nb::handle self) {
    nb::object state = self.attr("_internal_state");
    nb::object uenv = self.attr("_uenv");
    if (interop::assertions_enabled()) {
        if (!truthy(state.attr("_async_in_progress"))) interop::raise_object(PyExc_AssertionError, nb::none());
        if (!truthy(uenv.attr("_async_in_progress"))) interop::raise_object(PyExc_AssertionError, nb::none());
    }
    set_async_marks(state, uenv, false);
}

void model_optimizeAsync(nb::handle self, nb::handle callback, nb::handle wheres) {
    raise_if_async_running(self);
    // The busy marks live on the user environment: a model without one
    // could not be marked, and sync would never wait for its solve.
    if (!self.attr("_cmodel").is_none() && self.attr("_uenv").is_none())
        interop::raise_zoltra(ZTR_ERROR_NOT_SUPPORTED, "Background solve requires a model created in an environment");
    self.attr("update")();
    make_callback_state(self, callback);
    register_callback(self, wheres);
    ZTRmodel *p = model_pointer(self);
    int code = ZTRoptimizeasync(p);
    if (code != 0) {
        // A start that failed leaves no registration behind.
        nb::object state = self.attr("_callback");
        nb::object message = interop::own(statics.c_get_model_errormsg_string(p));
        if (!state.is_none()) {
            (void) ZTRsetcallbackfunc(p, nullptr, nullptr);
            release_model(state);
        }
        interop::raise_zoltra(code, message);
    }
    self.attr("_mark_async_running")();
}

// Background solves whose marks a finalisation ended, counted: a sync of a
// model disposed on another thread waits for the next one.
std::mutex g_ended_mu;  // guards g_ended
std::condition_variable g_ended_cv;
unsigned g_ended = 0;

/// Waits, without the interpreter lock, until the marks of `state` are
/// ended by the model's finalisation on another thread.
void wait_for_async_end(nb::handle state) {
    while (truthy(state.attr("_async_in_progress"))) {
        // Read with the lock held, as the finalisation ends the marks.
        unsigned seen;
        {
            std::lock_guard<std::mutex> g(g_ended_mu);
            seen = g_ended;
        }
        unlocked([seen] {
            std::unique_lock<std::mutex> lk(g_ended_mu);
            g_ended_cv.wait(lk, [seen] { return g_ended != seen; });
            return 0;
        });
    }
}

void model_sync(nb::handle self) {
    nb::object state = self.attr("_internal_state");
    if (!truthy(state.attr("_async_in_progress"))) return;
    if (disposed(self)) {
        // Disposed on another thread, whose finalisation waits for the solve
        // and then ends the marks: this call returns once it has.
        wait_for_async_end(state);
        finish_solve(self, ZTR_ERROR_NULL_ARGUMENT);
        return;
    }
    // Taken now: a disposal from another thread meanwhile forgets it.
    nb::object uenv = self.attr("_uenv");
    ZTRmodel *p = model_pointer(self);
    int code = unlocked([p] { return ZTRsync(p); });
    if (!disposed(self)) {
        self.attr("_mark_async_done")();
    } else if (truthy(state.attr("_async_in_progress"))) {
        // Disposed meanwhile, and its finalisation has not ended the marks
        // yet (it may still wait for the solve): the solve is over, so the
        // environment takes new models once this call returns.
        set_async_marks(state, uenv, false);
    }
    finish_solve(self, code);
}

// ---- Tuning ------------------------------------------------------------------

void model_tune(nb::handle self, nb::handle callback) {
    raise_if_async_running(self);
    self.attr("update")();
    bool with_callback = truthy(callback);
    if (with_callback) {
        if (!PyCallable_Check(callback.ptr())) interop::raise_zoltra_args(error_tuple(ERR_CALLBACK_ARG));
        // The caller's argument keeps the callable alive for the whole call.
        interop::check_solver(ZTRsetcallbackfunc(model_pointer(self), statics.c_tunercallbackstub, callback.ptr()),
                              self);
    }
    nb::object env = self.attr("_env");
    nb::object nosignals = env.attr("_setup_nosignals")();
    // Tuning keeps the interpreter lock: log lines and tuner callbacks of
    // the library's own threads are run by this thread while it waits for
    // them (the library's relay), so none waits for the lock.
    int code = ZTRtunemodel(model_pointer(self));
    std::optional<nb::python_error> failure;
    if (code != 0) {
        try {
            if (disposed(self)) raise_disposed(self, code);
            interop::raise_zoltra(code, self);
        } catch (nb::python_error &e) {
            failure.emplace(std::move(e));
        }
    }
    if (truthy(nosignals)) env.attr("_reset_nosignals")();
    if (truthy(callback) && !disposed(self)) {
        int rc = ZTRsetcallbackfunc(model_pointer(self), nullptr, nullptr);
        if (interop::assertions_enabled() && rc != 0) interop::raise_object(PyExc_AssertionError, nb::none());
    }
    if (failure) throw std::move(*failure);
}

void model_getTuneResult(nb::handle self, nb::handle i) {
    ZTRmodel *p = model_pointer(self);
    int index = interop::as_cint_truncating(i);
    interop::check_solver(ZTRgettuneresult(p, index), self);
}

void model_writeTuneResult(nb::handle self, nb::handle result, nb::handle filename) {
    nb::object name = global("os").attr("fsencode")(filename);
    ZTRmodel *p = model_pointer(self);
    int index = interop::as_cint_truncating(result);
    interop::check_solver(ZTRwritetunelog(p, index, interop::c_text(name)), self);
}

// ---- Handed-out environments ----------------------------------------------------

nb::object hand_out_env(nb::handle self, nb::handle num, ZTRenv *(*get)(ZTRmodel *, int), const char *list) {
    nb::object zero = nb::int_(0);
    if (interop::check(PyObject_RichCompareBool(num.ptr(), zero.ptr(), Py_LT)) == 1)
        interop::raise_zoltra_args(error_tuple(ERR_ENVNUM));
    ZTRmodel *p = model_pointer(self);
    int n = interop::as_cint_truncating(num);
    ZTRenv *env = get(p, n);
    if (!env) return nb::none();
    nb::object capsule = interop::own(statics.c_wrapptr(env));
    nb::dict kwargs;
    kwargs["cenv"] = capsule;
    nb::object wrapper = interop::own(PyObject_Call(global("Env").ptr(), nb::tuple().ptr(), kwargs.ptr()));
    self.attr(list).attr("append")(wrapper);
    return wrapper;
}

void discard_envs(nb::handle self, void (*discard)(ZTRmodel *), const char *list) {
    global("_clear_env_list")(self.attr(list));
    discard(model_pointer(self));
}

nb::object model_getConcurrentEnv(nb::handle self, nb::handle num) {
    return hand_out_env(self, num, &ZTRgetconcurrentenv, "_concurrent_envs");
}

void model_discardConcurrentEnvs(nb::handle self) { discard_envs(self, &ZTRdiscardconcurrentenvs, "_concurrent_envs"); }

nb::object model_getMultiobjEnv(nb::handle self, nb::handle num) {
    return hand_out_env(self, num, &ZTRgetmultiobjenv, "_multiobj_envs");
}

void model_discardMultiobjEnvs(nb::handle self) { discard_envs(self, &ZTRdiscardmultiobjenvs, "_multiobj_envs"); }

// ---- Batch submission ---------------------------------------------------------------

constexpr size_t kBatchIdSize = 512;

nb::object model_optimizeBatch(nb::handle self) {
    self.attr("update")();
    ZTRmodel *p = model_pointer(self);
    // Zeroed, and read only up to its end: an identifier the library left
    // unterminated cannot make the read run past the buffer.
    char buffer[kBatchIdSize] = {};
    int code = unlocked([p, &buffer] { return ZTRoptimizebatch(p, buffer); });
    if (code != 0 && disposed(self)) raise_disposed(self, code);
    interop::check_solver(code, self);
    size_t len = strnlen(buffer, kBatchIdSize - 1);
    nb::bytes id(buffer, len);
    return global("_bytestostring")(id);
}

// ---- The program's end ------------------------------------------------------
//
// A thread that comes back from a library call while the interpreter
// finalizes cannot take the interpreter lock back: the interpreter ends the
// thread there, unwinding its native frames (an abort where one of them may
// not be unwound). So an exit hook, which the interpreter runs before it
// finalizes and after its non-daemon threads ended, stops every solve of
// the program (foreground and background) and waits, with the lock
// released, until each thread that was inside a library call without the
// lock has it back. From then on library calls run with the lock held,
// and the library makes no call out (log lines to the console, callbacks)
// that would ask for it.

std::mutex g_out_mu;  // guards g_out
std::condition_variable g_out_cv;
int g_out = 0;  // threads inside a library call without the lock
bool g_ending = false;  // read and written with the lock held

void end_solves() {
    g_ending = true;
    PyThreadState *saved = PyEval_SaveThread();
    ZTRendsolves();
    {
        std::unique_lock<std::mutex> lk(g_out_mu);
        g_out_cv.wait(lk, [] { return g_out == 0; });
    }
    PyEval_RestoreThread(saved);
}

}  // namespace

void async_marks_ended() {
    std::lock_guard<std::mutex> g(g_ended_mu);
    g_ended++;
    g_ended_cv.notify_all();
}

PyThreadState *release_lock() {
    if (g_ending) return nullptr;
    {
        std::lock_guard<std::mutex> g(g_out_mu);
        g_out++;
    }
    return PyEval_SaveThread();
}

void retake_lock(PyThreadState *saved) {
    if (!saved) return;
    PyEval_RestoreThread(saved);
    std::lock_guard<std::mutex> g(g_out_mu);
    if (--g_out == 0) g_out_cv.notify_all();
}

void register_program_end() { nb::module_::import_("atexit").attr("register")(nb::cpp_function(&end_solves)); }

void bind_solve(nb::handle cls) {
    using interop::def_method;
    def_method(cls, "_mark_async_running", &model_mark_async_running);
    def_method(cls, "_mark_async_done", &model_mark_async_done);
    def_method(cls, "getConcurrentEnv", &model_getConcurrentEnv, "num"_a.none());
    def_method(cls, "discardConcurrentEnvs", &model_discardConcurrentEnvs);
    def_method(cls, "getMultiobjEnv", &model_getMultiobjEnv, "num"_a.none());
    def_method(cls, "discardMultiobjEnvs", &model_discardMultiobjEnvs);
    def_method(cls, "optimize", &model_optimize, "callback"_a.none() = nb::none(), "wheres"_a.none() = nb::none());
    def_method(cls, "optimizeAsync", &model_optimizeAsync, "callback"_a.none() = nb::none(),
               "wheres"_a.none() = nb::none());
    def_method(cls, "sync", &model_sync);
    def_method(cls, "optimizeBatch", &model_optimizeBatch);
    def_method(cls, "computeIIS", &model_computeIIS, "callback"_a.none() = nb::none(), "wheres"_a.none() = nb::none());
    def_method(cls, "tune", &model_tune, "callback"_a.none() = nb::none());
    def_method(cls, "getTuneResult", &model_getTuneResult, "i"_a.none());
    def_method(cls, "writeTuneResult", &model_writeTuneResult, "result"_a.none(), "filename"_a.none());
}

}  // namespace model
