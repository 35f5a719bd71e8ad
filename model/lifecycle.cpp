// Model lifecycle: allocation, creation over an environment or adoption of a
// solver model, the two finalisation records, disposal and the with protocol.
#include <cstdint>
#include <cstring>
#include <optional>

#include <nanobind/stl/string.h>

#include "model.hpp"

using namespace nb::literals;

namespace model {

namespace {

/// The interned string of a field's name. The names are the constants of
/// this module: their strings are kept by the address of the text (checked
/// against the text, so that text at a reused address is looked up anew),
/// for the life of the process. A string a slot gives up keeps its
/// reference: a caller may still be using it. The interpreter lock guards
/// the table.
PyObject *field_key(const char *name) {
    struct Entry {
        const char *text = nullptr;
        PyObject *key = nullptr;
    };
    static Entry table[64];
    Entry &e = table[(reinterpret_cast<uintptr_t>(name) >> 3) % 64];
    if (e.text == name && std::strcmp(PyUnicode_AsUTF8(e.key), name) == 0) return e.key;
    PyObject *key = PyUnicode_InternFromString(name);
    if (!key) interop::raise_pending();
    e.text = name;
    e.key = key;
    return key;
}

}  // namespace

nb::object field(nb::handle self, const char *name) {
    return interop::own(PyObject_GenericGetAttr(self.ptr(), field_key(name)));
}

nb::object field_or(nb::handle self, const char *name, nb::handle fallback) {
    PyObject *v = PyObject_GenericGetAttr(self.ptr(), field_key(name));
    if (v) return nb::steal(v);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) interop::raise_pending();
    PyErr_Clear();
    return nb::borrow(fallback);
}

void set_field(nb::handle self, const char *name, nb::handle value) {
    interop::generic_setattr(self, nb::handle(field_key(name)), value);
}

ZTRmodel *model_pointer(nb::handle self) { return static_cast<ZTRmodel *>(pointer_of(field(self, "_cmodel"))); }

nb::object model_attr(nb::handle self, PyObject *name) {
    if (Py_TYPE(self.ptr()) == reinterpret_cast<PyTypeObject *>(statics.Model_type)) {
        PyObject *v = PyObject_GenericGetAttr(self.ptr(), name);
        if (v) return nb::steal(v);
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) interop::raise_pending();
        PyErr_Clear();
    }
    return nb::getattr(self, name);
}

ZTRmodel *open_model(nb::handle self) {
    // Read on every element added: the name is the interned one.
    return static_cast<ZTRmodel *>(pointer_of(model_attr(self, statics.s_cmodel)));
}

ZTRmodel *live_model_pointer(nb::handle self) {
    nb::object cmodel = field_or(self, "_cmodel", nb::none());
    if (cmodel.is_none()) interop::raise_zoltra_args(error_tuple(ERR_FREED));
    return static_cast<ZTRmodel *>(pointer_of(cmodel));
}

void raise_if_async_running(nb::handle self) {
    nb::object uenv = field_or(self, "_uenv", nb::none());
    if (uenv.is_none()) return;
    if (interop::check(PyObject_IsTrue(uenv.attr("_async_in_progress").ptr()))) {
        interop::raise_zoltra(ZTR_ERROR_OPTIMIZATION_IN_PROGRESS, "Invalid operation: optimization is in progress");
    }
}

void set_async_marks(nb::handle model_state, nb::handle user_env, bool running) {
    nb::setattr(model_state, "_async_in_progress", nb::bool_(running));
    nb::setattr(user_env, "_async_in_progress", nb::bool_(running));
}

namespace {

const char *const kRegistryLists[] = {"_internal_vars", "_constrs", "_sos", "_qconstrs", "_nlconstrs", "_genconstrs"};
const char *const kIndexAttrs[] = {"_colno", "_rowno", "_sosno", "_qconstrno", "_nlconstrno", "_genconstrno"};

/// Keeps the first exception of a sequence of clean-up steps, so that later
/// steps still run; `rethrow` raises it at the end.
struct FirstError {
    std::optional<nb::python_error> first;
    template <class F>
    void run(F &&step) {
        try {
            step();
        } catch (nb::python_error &e) {
            if (!first) first.emplace(std::move(e));
            else e.discard_as_unraisable("while freeing a model");
        }
    }
    void rethrow() {
        if (first) {
            first->restore();
            interop::raise_pending();
        }
    }
};

// ---- _ModelState and the module functions -------------------------------

void modelstate_init(nb::handle self) {
    interop::generic_setattr(self, nb::str("_async_in_progress"), nb::bool_(false));
}

/// Detaches one handle: no model, not numbered.
void detach_handle(nb::handle h, nb::handle index_attr) {
    interop::check(PyObject_SetAttrString(h.ptr(), "_cmodel", Py_None));
    nb::object minus_one = nb::int_(-1);
    interop::check(PyObject_SetAttr(h.ptr(), index_attr.ptr(), minus_one.ptr()));
}

void finalize_objects(nb::handle internal_vars, nb::handle constrs, nb::handle sos, nb::handle qconstrs,
                      nb::handle nlconstrs, nb::handle genconstrs) {
    nb::handle lists[] = {internal_vars, constrs, sos, qconstrs, nlconstrs, genconstrs};
    for (int k = 0; k < 6; ++k) {
        nb::handle seq = lists[k];
        if (seq.is_none()) continue;
        nb::str attr(kIndexAttrs[k]);
        if (PyList_Check(seq.ptr()) || PyTuple_Check(seq.ptr())) {
            // The length is read at each step: the list is the model's own
            // and may still change while its handles are detached.
            for (Py_ssize_t i = 0; i < PySequence_Size(seq.ptr()); ++i) {
                nb::object h = interop::own(PySequence_GetItem(seq.ptr(), i));
                detach_handle(h, attr);
            }
        } else {
            for (nb::handle h : seq) detach_handle(h, attr);
        }
    }
}

void clear_env_list(nb::handle envs) {
    while (interop::check(PyObject_IsTrue(envs.ptr()))) {
        nb::object env = envs.attr("pop")();
        env.attr("close")();
    }
}

/// Frees one solver model. Every step runs even when an earlier one raised
/// (a wrapper whose close fails, a user environment that is gone), so that
/// the solver model is always freed; the first error is raised afterwards.
void finalize_model(nb::handle cmodel, nb::handle model_state, nb::handle user_env, nb::handle model_env,
                    nb::handle concurrent_envs, nb::handle multiobj_envs) {
    ZTRmodel *p = static_cast<ZTRmodel *>(pointer_of(cmodel));
    FirstError err;
    err.run([&] {
        if (interop::check(PyObject_IsTrue(model_state.attr("_async_in_progress").ptr()))) {
            ZTRterminate(p);
            (void) unlocked([p] { return ZTRsync(p); });
            // A sync of the model on another thread may have ended the marks
            // meanwhile; the environment may be busy with another model's
            // solve since, whose mark is not this one's to clear.
            if (interop::check(PyObject_IsTrue(model_state.attr("_async_in_progress").ptr()))) {
                // A model adopted without an environment has only its own mark.
                if (user_env.is_none()) nb::setattr(model_state, "_async_in_progress", nb::bool_(false));
                else set_async_marks(model_state, user_env, false);
            }
        }
    });
    // Also when ending them failed: a sync that waits looks again.
    async_marks_ended();
    // The model environment's wrapper keeps its log record alive: the record
    // held by this call's arguments outlives the free below.
    err.run([&] { model_env.attr("close")(); });
    for (nb::handle envs : {concurrent_envs, multiobj_envs}) {
        // Wrappers are closed last handed out first; a failing close does
        // not keep the others open.
        while (true) {
            nb::object env;
            err.run([&] {
                if (interop::check(PyObject_IsTrue(envs.ptr()))) env = envs.attr("pop")();
            });
            if (!env.is_valid()) break;
            err.run([&] { env.attr("close")(); });
        }
    }
    (void) ZTRfreemodel(p);
    err.rethrow();
}

// ---- Model members -----------------------------------------------------

nb::object model_new(nb::handle cls, nb::args, nb::kwargs) {
    nb::object self = interop::own(PyBaseObject_Type.tp_new((PyTypeObject *) cls.ptr(), nb::tuple().ptr(), nullptr));
    set_field(self, "_cmodel", nb::none());
    set_field(self, "_internal_state", global("_ModelState")());
    return self;
}

nb::object new_finalizer(nb::handle self, nb::handle fn, nb::tuple args) {
    nb::object finalize = global("weakref").attr("finalize");
    // The record's arguments: the model, the function and `args`, passed as
    // they are (no list built on the way).
    const Py_ssize_t n = PyTuple_GET_SIZE(args.ptr());
    PyObject *call[8];
    if (n + 2 > (Py_ssize_t) (sizeof call / sizeof call[0])) interop::raise(PyExc_ValueError, "too many arguments");
    call[0] = self.ptr();
    call[1] = fn.ptr();
    for (Py_ssize_t k = 0; k < n; ++k) call[k + 2] = PyTuple_GET_ITEM(args.ptr(), k);
    return interop::own(PyObject_Vectorcall(finalize.ptr(), call, (size_t) (n + 2), nullptr));
}

/// Undoes a creation that failed after the solver model existed: detaches,
/// closes the model environment wrapper and frees the solver model, which
/// this Model owns from the moment its pointer was taken. Errors raised here
/// are reported as unraisable; the creation error is the one that counts.
void abandon_creation(nb::handle self, ZTRmodel *p) {
    try {
        nb::object rec = field_or(self, "_object_finalizer", nb::none());
        if (!rec.is_none()) rec();
        set_field(self, "_cmodel", nb::none());
        for (const char *name : kRegistryLists) set_field(self, name, nb::none());
        nb::object env = field_or(self, "_env", nb::none());
        if (!env.is_none()) env.attr("close")();
    } catch (nb::python_error &e) {
        e.discard_as_unraisable("while undoing a failed model creation");
    }
    (void) ZTRfreemodel(p);
}

void model_init(nb::handle self, nb::handle name, nb::handle env, nb::handle cmodel) {
    set_field(self, "_cmodel", nb::none());
    set_field(self, "_callback", nb::none());
    set_field(self, "_updatemode", nb::int_(-1));
    set_field(self, "_newranges", nb::int_(0));
    set_field(self, "_nosetup", nb::bool_(false));

    const bool create = cmodel.is_none();
    nb::object uenv = nb::borrow(env);
    ZTRmodel *p = nullptr;
    if (create) {
        if (uenv.is_none()) uenv = global("zoltra").attr("_getdefaultenv")();
        ZTRenv *envp = static_cast<ZTRenv *>(pointer_of(uenv.attr("_cenv")));
        nb::object bname = global("_stringtobytes")(name);
        const char *text = interop::c_text(bname);
        int rc = ZTRnewmodel(envp, &p, text, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (rc != 0) interop::raise_zoltra(rc, uenv);
        try {
            set_field(self, "_cmodel", interop::own(statics.c_wrapptr(p)));
        } catch (...) {
            (void) ZTRfreemodel(p);
            throw;
        }
    } else {
        set_field(self, "_cmodel", cmodel);
        // Not a capsule: the ValueError of _ptr, with nothing to free.
        p = static_cast<ZTRmodel *>(pointer_of(cmodel));
    }

    // From here on this Model owns p: a failure frees it again.
    try {
        ZTRenv *menv = ZTRgetenv(p);
        set_field(self, "_uenv", uenv);
        nb::object wrapped = interop::own(statics.c_wrapptr(menv));
        set_field(self, "_env", global("Env")("cenv"_a = wrapped));
        for (const char *list : kRegistryLists) set_field(self, list, nb::none());
        nb::handle none = nb::none();
        set_field(self, "_object_finalizer",
                  new_finalizer(self, global("_finalize_objects"), nb::make_tuple(none, none, none, none, none, none)));
        if (create) self.attr("_setup")("empty"_a = true);

        nb::object menv_obj = field(self, "_env");
        nb::object params = global("ParamClass")(menv_obj);
        nb::object dict = interop::own(PyObject_GenericGetDict(self.ptr(), nullptr));
        interop::check(PyDict_SetItemString(dict.ptr(), "Params", params.ptr()));
        interop::check(PyDict_SetItemString(dict.ptr(), "params", PyDict_GetItemString(dict.ptr(), "Params")));

        // The log record's address is the user data; the model environment
        // wrapper keeps the record alive for as long as the solver model.
        nb::object logrec = menv_obj.attr("_logcbdata");
        interop::check_solver(ZTRsetlogcallbackfunc(p, statics.c_logcallbackstub, logrec.ptr()), self);

        self.attr("update")();
        set_field(self, "_concurrent_envs", nb::list());
        set_field(self, "_multiobj_envs", nb::list());
        set_field(
            self, "_finalizer",
            new_finalizer(self, global("_finalize_model"),
                          nb::make_tuple(field(self, "_cmodel"), field(self, "_internal_state"), field(self, "_uenv"),
                                         menv_obj, field(self, "_concurrent_envs"), field(self, "_multiobj_envs"))));
    } catch (...) {
        abandon_creation(self, p);
        throw;
    }
}

void model_dispose(nb::handle self) {
    set_field(self, "_cmodel", nb::none());
    set_field(self, "_uenv", nb::none());
    for (const char *list : kRegistryLists) set_field(self, list, nb::none());
    // A Model whose creation failed has no records, or only the first one.
    nb::object objrec = field_or(self, "_object_finalizer", nb::none());
    if (!objrec.is_none()) objrec();
    nb::object modelrec = field_or(self, "_finalizer", nb::none());
    if (!modelrec.is_none()) modelrec();
}

nb::object model_close(nb::handle self) { return self.attr("dispose")(); }

nb::object model_enter(nb::handle self) { return nb::borrow(self); }

// Returns None: an exception raised in the with block goes on.
void model_exit(nb::handle self, nb::handle, nb::handle, nb::handle) { self.attr("close")(); }

}  // namespace

void bind_module_functions(nb::module_ m) {
    nb::dict ns;
    ns["__doc__"] = "Background-solve state of a Model, shared with its finalisation record.";
    nb::object state = interop::make_plain_class(m, "_ModelState", ns);
    interop::def_method(state, "__init__", &modelstate_init);
    nb::setattr(m, "_ModelState", state);

    interop::def_function(m, "_clear_env_list", &clear_env_list, "envs"_a.none());
    interop::def_function(m, "_finalize_model", &finalize_model, "cmodel"_a.none(), "model_state"_a.none(),
                          "user_env"_a.none(), "model_env"_a.none(), "concurrent_envs"_a.none(),
                          "multiobj_envs"_a.none());
    interop::def_function(m, "_finalize_objects", &finalize_objects, "internal_vars"_a.none(), "constrs"_a.none(),
                          "sos"_a.none(), "qconstrs"_a.none(), "nlconstrs"_a.none(), "genconstrs"_a.none());
}

void bind_lifecycle(nb::handle cls) {
    interop::def_static(cls, "__new__", &model_new);
    interop::def_method(cls, "__init__", &model_init, "name"_a.none() = "", "env"_a.none() = nb::none(),
                        "cmodel"_a.none() = nb::none());
    interop::def_method(cls, "_raise_if_async_running", &raise_if_async_running);
    interop::def_method(cls, "dispose", &model_dispose);
    interop::def_method(cls, "close", &model_close);
    interop::def_method(cls, "__enter__", &model_enter);
    interop::def_method(cls, "__exit__", &model_exit, "exc_type"_a.none(), "exc_value"_a.none(), "traceback"_a.none());
}

}  // namespace model
