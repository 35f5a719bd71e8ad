// Shared glue of the package's extension modules: owned references, module
// start-up with the re-initialisation guard, C-function tables, layout binding
// of foreign types, and plain Python classes with native methods.
#pragma once

#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstring>
#include <utility>

#include "docs.hpp"
#include "pyref.hpp"

namespace nb = nanobind;

namespace interop {

/// bool(obj): the object's truth value; its exception propagates.
inline bool truth(nb::handle o) { return check(PyObject_IsTrue(o.ptr())) != 0; }

/// len(obj) as a Py_ssize_t (nb::len gives a size_t); its exception propagates.
inline Py_ssize_t length(nb::handle o) { return check(PyObject_Length(o.ptr())); }

/// seq[i], by the object's own subscription (a list or tuple directly).
inline nb::object item(nb::handle seq, Py_ssize_t i) {
    if (PyList_CheckExact(seq.ptr()) || PyTuple_CheckExact(seq.ptr())) return own(PySequence_GetItem(seq.ptr(), i));
    nb::object key = own(PyLong_FromSsize_t(i));
    return own(PyObject_GetItem(seq.ptr(), key.ptr()));
}

/// isinstance(obj, cls); its exception propagates.
inline bool is_instance(nb::handle obj, nb::handle cls) {
    return check(PyObject_IsInstance(obj.ptr(), cls.ptr())) != 0;
}

/// An int object as a C Py_ssize_t (no index conversion); its exception
/// propagates.
inline Py_ssize_t as_ssize(nb::handle o) {
    Py_ssize_t v = PyLong_AsSsize_t(o.ptr());
    return check_value(v);
}

/// fn(*args, **kwargs) for a tuple and a dict; new reference.
inline nb::object call_kw(nb::handle fn, nb::handle args, nb::handle kwargs) {
    return own(PyObject_Call(fn.ptr(), args.ptr(), kwargs.ptr()));
}

/// True while the interpreter runs assertions (no -O): a native `assert`
/// is skipped exactly where the interpreter skips its own.
bool assertions_enabled();

/// Raises a plain AssertionError when assertions run and `cond` fails.
inline void assert_true(bool cond) {
    if (!cond && assertions_enabled()) raise_object(PyExc_AssertionError);
}

/// True for an exact numpy.ndarray (no subclass), told by its type's name:
/// modules test it before NumPy is imported.
inline bool exact_ndarray(nb::handle obj) { return std::strcmp(Py_TYPE(obj.ptr())->tp_name, "numpy.ndarray") == 0; }

/// Raises ValueError `text` when `arr` is a NumPy masked array with masked
/// entries: neither its data nor a fill value may stand in for them.
void refuse_masked(nb::handle arr, const char *text);

/// The numpy module, imported on first use and kept for the process; a new
/// reference. Modules never import NumPy at start-up.
nb::object numpy();

/// The scipy.sparse module, imported on first use and kept; a new reference.
nb::object scipy_sparse();

/// A C long from an integer (the index protocol): TypeError for anything
/// else, OverflowError outside the long range.
long as_long(nb::handle o);

/// `v` as a C int: OverflowError outside the int range, with the messages of
/// as_cint.
int narrow_cint(long long v);

/// A C int from an integer (the index protocol, like the "i" argument format):
/// TypeError for anything else, OverflowError outside the int range.
int as_cint(nb::handle o);

/// A C int from any number with an integer conversion (int(obj), so a float
/// is truncated toward zero): TypeError for an object without one ("'T'
/// object cannot be interpreted as an integer"), OverflowError outside the
/// int range.
int as_cint_truncating(nb::handle o);

/// The texts a caller gives in place of the interpreter's own for a C int
/// conversion.
struct CintTexts {
    const char *not_integer;  // TypeError: no integer conversion
    const char *out_of_range;  // OverflowError: beyond the int range, either side
};

/// as_cint_truncating with the caller's texts.
int as_cint_truncating(nb::handle o, const CintTexts &texts);

/// A C double through the number protocol (__float__, then __index__):
/// TypeError for anything else.
double as_double(nb::handle o);

/// float(obj) as a C double: numbers and numeric text; ValueError for text
/// that is no number, TypeError for anything else.
double float_of(nb::handle o);

/// The library reads a text up to its first NUL, so a NUL inside would name
/// another file, attribute or element than the one given. c_text returns the
/// text of a bytes object, refusing one with a NUL inside (ValueError
/// "embedded null byte", as the interpreter's path functions refuse it;
/// TypeError for an object that is not bytes); refuse_nul does the same
/// check on `n` bytes at `s`.
const char *c_text(nb::handle bytes);
void refuse_nul(const char *s, size_t n);

/// Runs a module body, restoring its exception unchained; 0 on success.
int run_module_body(PyObject *m, void (*body)(nb::module_));

/// Keeps the first module object of a deliverable; any other fails with the
/// re-initialisation RuntimeError. The same object again is accepted.
int claim_module(PyObject *&first, PyObject *m, const char *name);

/// Adds `fn` under `name` to the module's table attribute `table` (the
/// public `__capi__` unless given; a dict made if absent); `sig` must be a
/// string literal, the capsule keeps the pointer.
void publish_capi_raw(nb::handle module, const char *name, void *fn, const char *sig, const char *table = "__capi__");

template <class Fn>
void publish_capi(nb::handle module, const char *name, Fn *fn, const char *sig, const char *table = "__capi__") {
    publish_capi_raw(module, name, reinterpret_cast<void *>(fn), sig, table);
}

/// Looks `name` up in the table attribute `table` of `module` (imported
/// here) and checks its signature text byte for byte; throws the import
/// errors.
void *bind_capi_raw(const char *module, const char *name, const char *sig, const char *table = "__capi__");

template <class Fn>
Fn *bind_capi(const char *module, const char *name, const char *sig, const char *table = "__capi__") {
    return reinterpret_cast<Fn *>(bind_capi_raw(module, name, sig, table));
}

/// Binds `module.name` as a type of at least `size` bytes; returns a reference
/// kept for the process. Smaller fails, larger warns once and goes on.
PyTypeObject *bind_layout(const char *module, const char *name, Py_ssize_t size);

/// Creates a plain Python class (`type(name, (object,), ns)`) in `module`,
/// with `__module__` set to the module's name; returns a new reference.
nb::object make_plain_class(nb::handle module, const char *name, nb::dict ns);

/// Gives the methods bound on `cls` (nanobind methods in its dictionary)
/// the interpreter's own TypeError texts for calls that do not bind: too
/// many positional arguments, a missing required argument, an unexpected
/// keyword, or one argument given twice. Other errors pass unchanged.
void python_binding_errors(nb::handle cls);

/// Stores straight into the instance dictionary, past class properties.
void dict_setattr(nb::handle obj, nb::handle name, nb::handle value);

/// The base class's attribute assignment.
inline void generic_setattr(nb::handle obj, nb::handle name, nb::handle value) {
    check(PyObject_GenericSetAttr(obj.ptr(), name.ptr(), value.ptr()));
}

/// A nanobind function `name` in `scope`; a public one listed in the table
/// of public callables shows the table's signature and summary.
template <class Func, class... Extra>
nb::object documented_function(nb::handle scope, const char *name, Func &&f, const Extra &...extra) {
    if (const api::Entry *e = api_entry(scope, name))
        return nb::cpp_function(std::forward<Func>(f), nb::scope(scope), nb::name(name), nb::sig(api_sig(e)),
                                api_doc(e), extra...);
    return nb::cpp_function(std::forward<Func>(f), nb::scope(scope), nb::name(name), extra...);
}

/// Adds a method (binds `self`) to a plain class.
template <class Func, class... Extra>
void def_method(nb::handle cls, const char *name, Func &&f, const Extra &...extra) {
    if (const api::Entry *e = api_entry(cls, name))
        nb::cpp_function_def(std::forward<Func>(f), nb::scope(cls), nb::name(name), nb::is_method(),
                             nb::sig(api_sig(e)), api_doc(e), extra...);
    else nb::cpp_function_def(std::forward<Func>(f), nb::scope(cls), nb::name(name), nb::is_method(), extra...);
}

/// Adds a staticmethod to a plain class.
template <class Func, class... Extra>
void def_static(nb::handle cls, const char *name, Func &&f, const Extra &...extra) {
    nb::object fn = documented_function(cls, name, std::forward<Func>(f), extra...);
    nb::setattr(cls, name, own(PyStaticMethod_New(fn.ptr())));
}

/// Adds a classmethod to a plain class; the first argument annotation names
/// the class parameter.
template <class Func, class... Extra>
void def_classmethod(nb::handle cls, const char *name, Func &&f, const Extra &...extra) {
    nb::object fn = documented_function(cls, name, std::forward<Func>(f), extra...);
    nb::setattr(cls, name, own(PyClassMethod_New(fn.ptr())));
}

/// Adds a function to a module.
template <class Func, class... Extra>
void def_function(nb::handle module, const char *name, Func &&f, const Extra &...extra) {
    nb::object fn = documented_function(module, name, std::forward<Func>(f), extra...);
    nb::setattr(module, name, fn);
}

/// Pauses the cyclic garbage collector while alive and restores its former
/// state on every exit; used wherever many Python objects are made at once.
class GcPause {
public:
    GcPause() : was_enabled_(PyGC_Disable() != 0) {}
    ~GcPause() {
        if (was_enabled_) PyGC_Enable();
    }
    GcPause(const GcPause &) = delete;
    GcPause &operator=(const GcPause &) = delete;

private:
    bool was_enabled_;
};

/// Runs `body(step)` on each step of a NumPy iterator inside `with iter:`.
/// The iterator is closed on the way out; an error of the body wins over
/// one of the closing.
template <class Body>
void for_each_step(nb::handle iter, Body &&body) {
    iter.attr("__enter__")();
    try {
        nb::object it = interop::own(PyObject_GetIter(iter.ptr()));
        while (PyObject *raw = PyIter_Next(it.ptr())) {
            nb::object step = nb::steal(raw);
            body(step);
        }
        interop::check_pending();
    } catch (nb::python_error &) {
        try {
            iter.attr("__exit__")(nb::none(), nb::none(), nb::none());
        } catch (nb::python_error &) {}
        throw;
    }
    iter.attr("__exit__")(nb::none(), nb::none(), nb::none());
}

}  // namespace interop

// Module entry point with the re-initialisation guard. Like NB_MODULE, but a
// start-up exception reaches the importer as it was raised, not chained under
// an ImportError. NB_MODULE itself cannot give that (it chains every start-up
// error), so this mirrors its expansion, internal calls included, for exactly
// one nanobind release: a different release fails here. Compare the macro with
// that release's NB_MODULE_IMPL2 (nb_defs.h) before moving the pin in
// pyproject.toml, scripts/setup.sh and this check.
static_assert(NB_VERSION_MAJOR == 3 && NB_VERSION_MINOR == 0 && NB_VERSION_PATCH == 1,
              "INTEROP_MODULE mirrors the module start-up of nanobind 3.0.1: compare it with this "
              "release's NB_MODULE before changing the pinned version");
#define INTEROP_MODULE(name, variable)                                                                  \
    static void interop_##name##_body(nb::module_);                                                     \
    static PyObject *interop_##name##_first = nullptr;                                                  \
    static int interop_##name##_exec(PyObject *m) {                                                     \
        if (interop::claim_module(interop_##name##_first, m, #name) < 0) return -1;                     \
        nb::detail::internals = NB_CALL(nb_module_init)(NB_DOMAIN_STR, m);                              \
        if (nb::detail::internals && interop::run_module_body(m, interop_##name##_body) == 0) return 0; \
        Py_CLEAR(interop_##name##_first);                                                               \
        return -1;                                                                                      \
    }                                                                                                   \
    static PyObject *interop_##name##_def = nullptr;                                                    \
    extern "C" [[maybe_unused]] NB_EXPORT PyObject *PyInit_##name(void);                                \
    extern "C" PyObject *PyInit_##name(void) {                                                          \
        nb::detail::init_singletons();                                                                  \
        if (!nb::detail::nb_backend_init(#name)) return nullptr;                                        \
        if (!interop_##name##_def)                                                                      \
            interop_##name##_def =                                                                      \
                NB_CALL(module_new)(#name, nullptr, (void *) interop_##name##_exec, NB_ABI_MINOR_TAG);  \
        return interop_##name##_def;                                                                    \
    }                                                                                                   \
    void interop_##name##_body(nb::module_ variable)
