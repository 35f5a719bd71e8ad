// Env: the Python side of a solver environment (own or handed out by the
// library), its log record, and the package default environment `zoltra`.
#include <signal.h>

#include <cstring>

#include <nanobind/stl/string.h>

#include "core_internal.hpp"
#include "params.hpp"
#include "ztr.h"

using namespace nb::literals;

// Ctrl-C during a blocking solve. Python's own SIGINT handler only notes the
// signal for the interpreter, which does not look at it before the solve
// returns, and ZTRterminate takes a lock, which a signal handler must not.
// So while a solve runs this handler stands in: it makes the library's
// signal-safe interrupt request and nothing else (no Python, no locks); the
// solve then stops with its best solution and status INTERRUPTED.
extern "C" {
static void interrupt_solves(int) { ZTRinterrupt(); }
}

namespace core {

extern "C" int logcallbackstub(char *msg, void *usrdata);

void *capsule_pointer(nb::handle capsule) {
    if (capsule.is_none()) return nullptr;
    void *p = PyCapsule_GetPointer(capsule.ptr(), nullptr);
    if (!p) interop::raise_pending();
    return p;
}

nb::object wrap_pointer(void *p) {
    if (!p) return nb::none();
    return interop::own(PyCapsule_New(p, nullptr, nullptr));
}

nb::object text_from_library(const char *s) {
    if (!s) return nb::str("");
    return interop::own(PyUnicode_DecodeUTF8(s, static_cast<Py_ssize_t>(strlen(s)), "strict"));
}

namespace {

/// The environment our Env made and must free; envs handed out by the
/// library are only referred to.
struct EnvState {
    ZTRenv *owned = nullptr;
    ~EnvState() {
        if (owned) ZTRfreeenv(owned);
    }
};

/// The log record of an environment: `cmodel` names the model whose solve is
/// being logged. The log trampoline does not read it: lines are printed as
/// they come, so the record never has to outlive anything.
nb::object make_logrecord() { return nb::handle(statics.LogRecord)(); }

void logrecord_sync(nb::handle) {
    // Routing of log lines (log file, console) is decided by the library for
    // every line, so there is nothing cached here to bring up to date.
}

/// Parses Env(logfilename="", empty=False, *, cenv=...).
struct EnvArgs {
    nb::object logfilename = nb::none();
    bool empty = false;
    bool has_cenv = false;
    nb::object cenv = nb::none();
};

EnvArgs parse_env_args(nb::args args, nb::kwargs kwargs) {
    EnvArgs a;
    if (args.size() > 2)
        interop::raise(PyExc_TypeError, "Env() takes at most 2 positional arguments (%zd given)", args.size());
    if (args.size() >= 1) a.logfilename = nb::borrow(args[0]);
    if (args.size() >= 2) a.empty = PyObject_IsTrue(args[1].ptr()) == 1;
    interop::check_pending();
    for (auto [key, value] : kwargs) {
        std::string k = nb::cast<std::string>(key);
        if (k == "logfilename" && args.size() < 1) {
            a.logfilename = nb::borrow(value);
        } else if (k == "empty" && args.size() < 2) {
            int t = PyObject_IsTrue(value.ptr());
            interop::check(t);
            a.empty = t == 1;
        } else if (k == "cenv") {
            a.has_cenv = true;
            a.cenv = nb::borrow(value);
        } else {
            interop::raise(PyExc_TypeError, "Env() got an unexpected keyword argument '%s'", k.c_str());
        }
    }
    return a;
}

void env_init(EnvState *state, nb::args args, nb::kwargs kwargs) {
    new (state) EnvState();
    nb::handle self = nb::find(state);
    nb::object record = make_logrecord();
    nb::setattr(self, "_logcbdata", record);
    nb::setattr(self, "_async_in_progress", nb::bool_(false));
    nb::setattr(self, "_cenv", nb::none());
    EnvArgs a = parse_env_args(args, kwargs);

    if (a.has_cenv) {
        // A library-owned environment (a model's own, concurrent, multi-
        // objective): wrapped, never freed here.
        capsule_pointer(a.cenv);
        nb::setattr(self, "_cenv", a.cenv);
        return;
    }

    std::string logfile;
    if (!a.logfilename.is_none()) logfile = fs_path(a.logfilename);

    ZTRenv *env = nullptr;
    int rc = ZTRemptyenv(&env);
    if (rc == 0) {
        state->owned = env;
        // Log lines of the environment reach Python's sys.stdout.
        rc = ZTRsetlogcallbackfuncenv(env, logcallbackstub, record.ptr());
    }
    if (rc == 0 && !logfile.empty()) rc = ZTRsetstrparam(env, "LogFile", logfile.c_str());
    if (rc == 0 && !a.empty) rc = ZTRstartenv(env);
    if (rc != 0) {
        std::string text = env ? ZTRgeterrormsg(env) : "";
        if (env) ZTRfreeenv(env);
        state->owned = nullptr;
        if (text.empty()) text = "Failed to create environment";
        interop::raise_zoltra(rc, text.c_str());
    }
    nb::setattr(self, "_cenv", wrap_pointer(env));
}

EnvState &state_of(nb::handle self) { return *nb::inst_ptr<EnvState>(self); }

/// Frees an environment of our own; a handed-out one is only forgotten. The
/// log record stays: the library may still hold its address.
void env_dispose(nb::handle self) {
    EnvState &s = state_of(self);
    nb::setattr(self, "_cenv", nb::none());
    if (s.owned) {
        ZTRenv *env = s.owned;
        s.owned = nullptr;
        ZTRfreeenv(env);
    }
}

nb::object env_start(nb::handle self) {
    ZTRenv *env = env_pointer(self);
    int rc = ZTRstartenv(env);
    if (rc != 0) interop::raise_zoltra(rc, self);
    return nb::borrow(self);
}

PyObject *default_env = nullptr;  // the package default Env, or NULL

/// At interpreter exit the default environment is let go without freeing it:
/// models that still live in it are freed later in the shutdown, and the
/// process is ending anyway.
void release_default_env() {
    if (!default_env) return;
    PyObject *env = default_env;
    default_env = nullptr;
    if (EnvState *s = nb::inst_ptr<EnvState>(env)) s->owned = nullptr;
    Py_DECREF(env);
}

/// The package default environment, made on first use; one made again if it
/// was closed.
nb::object zoltra_getdefaultenv() {
    if (!default_env || nb::getattr(nb::handle(default_env), "_cenv", nb::none()).is_none()) {
        nb::object module = nb::module_::import_("ruzadeze._core");
        nb::object env = module.attr("Env")();
        if (!default_env) {
            nb::object atexit = nb::module_::import_("atexit");
            atexit.attr("register")(nb::cpp_function(&release_default_env));
        }
        Py_XSETREF(default_env, env.release().ptr());
    }
    return nb::borrow(default_env);
}

}  // namespace

ZTRenv *env_pointer(nb::handle env) {
    nb::object cenv = env.attr("_cenv");
    if (cenv.is_none()) interop::raise_zoltra_format(-1, "Environment is in invalid or closed state");
    return static_cast<ZTRenv *>(capsule_pointer(cenv));
}

/// Loads a model file into a new solver model of `env`; returns its handle
/// capsule (unnamed, owning nothing: the Model that adopts it frees it).
nb::object core_readmodel(nb::handle env, nb::bytes filename) {
    ZTRenv *e = env_pointer(env);
    interop::refuse_nul(filename.c_str(), filename.size());
    ZTRmodel *model = nullptr;
    int rc = ZTRreadmodel(e, filename.c_str(), &model);
    if (rc != 0) interop::raise_zoltra(rc, env);
    PyObject *cap = PyCapsule_New(model, nullptr, nullptr);
    if (!cap) {
        ZTRfreemodel(model);
        interop::raise_pending();
    }
    return nb::steal(cap);
}

namespace {

// The SIGINT action replaced while solving, and how many solves (a callback
// may solve another model) are inside the bracket. Only the main thread
// touches them, holding the interpreter lock.
struct sigaction saved_sigint;
int sigint_depth = 0;

bool on_main_thread() {
    if (PyInterpreterState_Get() != PyInterpreterState_Main()) return false;
    nb::module_ threading = nb::module_::import_("threading");
    return threading.attr("current_thread")().is(threading.attr("main_thread")());
}

/// Puts our handler in place for a blocking solve; true when it did (the
/// caller must then call `_reset_nosignals`). Only the main thread of the main
/// interpreter owns signal handlers, and only Python's default handler is
/// replaced: a handler the user installed decides for itself.
bool env_setup_nosignals(nb::handle) {
    if (!on_main_thread()) return false;
    if (sigint_depth > 0) {
        sigint_depth++;
        return true;
    }
    nb::module_ signal = nb::module_::import_("signal");
    nb::object current = signal.attr("getsignal")(signal.attr("SIGINT"));
    if (!current.is(signal.attr("default_int_handler"))) return false;
    ZTRclearinterrupt();  // a request left from before is not this solve's
    struct sigaction act{};
    act.sa_handler = interrupt_solves;
    sigemptyset(&act.sa_mask);
    // Restarting keeps the solver's own reads and writes from failing with EINTR.
    act.sa_flags = SA_RESTART | SA_ONSTACK;
    if (sigaction(SIGINT, &act, &saved_sigint) != 0) return false;
    sigint_depth = 1;
    return true;
}

/// Undoes `_setup_nosignals` once the outermost solve is over.
void env_reset_nosignals(nb::handle) {
    if (sigint_depth == 0 || !on_main_thread()) return;
    if (--sigint_depth > 0) return;
    // A handler installed meanwhile (a callback may call signal.signal) is
    // newer than the saved one and stays.
    struct sigaction current{};
    if (sigaction(SIGINT, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
        current.sa_handler == interrupt_solves)
        sigaction(SIGINT, &saved_sigint, nullptr);
    ZTRclearinterrupt();
}

}  // namespace

void register_env(nb::module_ m) {
    // The log record: one writable field, no instance dict.
    nb::dict ns;
    ns["__slots__"] = nb::make_tuple("cmodel");
    ns["__doc__"] = "Log record of an environment: the model whose solve is being logged.";
    nb::object rec = interop::make_plain_class(m, "_LogRecord", ns);
    interop::def_method(rec, "__init__", [](nb::handle self) { nb::setattr(self, "cmodel", nb::none()); });
    interop::def_method(rec, "sync", &logrecord_sync);
    statics.LogRecord = rec.release().ptr();

    nb::class_<EnvState>(m, "Env", nb::dynamic_attr(), nb::is_weak_referenceable(),
                         "A solver environment: parameters, log, and the models made in it.")
        .def("__init__", &env_init, INTEROP_API_DOC("Env.__init__"))
        .def("start", &env_start, INTEROP_API_DOC("Env.start"))
        .def("dispose", &env_dispose, INTEROP_API_DOC("Env.dispose"))
        .def("close", &env_dispose, INTEROP_API_DOC("Env.close"))
        .def(
            "__enter__", [](nb::handle self) { return nb::borrow(self); }, INTEROP_API_DOC("Env.__enter__"))
        .def(
            "__exit__", [](nb::handle self, nb::handle, nb::handle, nb::handle) { env_dispose(self); },
            "exc_type"_a.none(), "exc_value"_a.none(), "traceback"_a.none(), INTEROP_API_DOC("Env.__exit__"))
        .def("setParam", &env_setparam, "paramname"_a, "newval"_a.none(), INTEROP_API_DOC("Env.setParam"))
        .def("getParam", &env_getparam, "paramname"_a, INTEROP_API_DOC("Env.getParam"))
        .def("resetParams", &env_resetparams, INTEROP_API_DOC("Env.resetParams"))
        .def("readParams", &env_readparams, "filename"_a, INTEROP_API_DOC("Env.readParams"))
        .def("writeParams", &env_writeparams, "filename"_a, INTEROP_API_DOC("Env.writeParams"))
        .def("_paramlist", &env_paramlist, "paramname"_a)
        .def("_getParamInfo", &env_getparaminfo, "paramname"_a)
        .def("_setup_nosignals", &env_setup_nosignals)
        .def("_reset_nosignals", &env_reset_nosignals);

    nb::dict zns;
    zns["__doc__"] = "The package's process-wide state: the default environment.";
    nb::object zoltra = interop::make_plain_class(m, "zoltra", zns);
    interop::def_static(zoltra, "_getdefaultenv", &zoltra_getdefaultenv);
    m.attr("zoltra") = zoltra;
    interop::def_function(m, "_readmodel", &core_readmodel, "env"_a, "filename"_a);
}

}  // namespace core
