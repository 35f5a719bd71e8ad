// Shared glue of the package's extension modules (see interop.hpp).
#include "interop.hpp"

#include <climits>
#include <cstdarg>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#if PY_VERSION_HEX < 0x030C0000
#include <structmember.h>
// Python 3.12 made these names part of Python.h; older headers have them in structmember.h without
// the prefix.
#define Py_T_PYSSIZET T_PYSSIZET
#define Py_READONLY READONLY
#endif

namespace interop {

long as_long(nb::handle o) { return check_value(PyLong_AsLong(o.ptr())); }

// Both bounds are tested before the cast, so the cast cannot change the value: 2147483648 raises,
// 2147483647 passes.
int narrow_cint(long long v) {
    // The interpreter's own messages for the "i" argument format.
    if (v > INT_MAX) raise(PyExc_OverflowError, "signed integer is greater than maximum");
    if (v < INT_MIN) raise(PyExc_OverflowError, "signed integer is less than minimum");
    return static_cast<int>(v);
}

namespace {

// The range check of a C int on a Python int; `out_of_range` replaces the
// interpreter's texts when given.
int int_in_range(nb::handle integer, const char *out_of_range = nullptr) {
    // An int too big for long long comes back as -1 with only `overflow` set and no exception. For
    // 2**70 the value is -1 and the flag 1, so without the flag it would pass as a valid -1.
    int overflow = 0;
    long long v = check_value(PyLong_AsLongLongAndOverflow(integer.ptr(), &overflow));
    if (out_of_range && (overflow || v > INT_MAX || v < INT_MIN)) raise(PyExc_OverflowError, "%s", out_of_range);
    // An overflow becomes the long long limit on its side, which narrow_cint then refuses with the
    // text for that direction: 2**70 turns into LLONG_MAX and reads "greater than maximum".
    return narrow_cint(overflow > 0 ? LLONG_MAX : overflow < 0 ? LLONG_MIN : v);
}

// An int of any number with an integer conversion (int(obj)), or NULL when
// it has none.
nb::object int_conversion(nb::handle o) {
    // The slots are tested first because PyNumber_Long also parses text: the str "12" would become
    // 12. A str has neither slot, so it yields the invalid object and the caller words the
    // refusal.
    PyNumberMethods *nm = Py_TYPE(o.ptr())->tp_as_number;
    if (!nm || (!nm->nb_int && !nm->nb_index)) return nb::object();
    return own(PyNumber_Long(o.ptr()));
}

}  // namespace

// Only objects with `__index__` are taken besides ints, so a float is refused with TypeError even
// when it is whole, like 2.0. A bool is an int subclass and takes the first path.
int as_cint(nb::handle o) {
    if (PyLong_Check(o.ptr())) return int_in_range(o);
    return int_in_range(own(PyNumber_Index(o.ptr())));
}

int as_cint_truncating(nb::handle o) {
    if (PyLong_Check(o.ptr())) return int_in_range(o);
    nb::object v = int_conversion(o);
    if (!v.is_valid())
        raise(PyExc_TypeError, "'%.200s' object cannot be interpreted as an integer", Py_TYPE(o.ptr())->tp_name);
    return int_in_range(v);
}

// Same conversion as above, but the caller's texts replace the messages for "no integer
// conversion" and "out of range". An error raised by the conversion itself, such as int(nan), is
// not reworded here.
int as_cint_truncating(nb::handle o, const CintTexts &texts) {
    if (PyLong_Check(o.ptr())) return int_in_range(o, texts.out_of_range);
    nb::object v = int_conversion(o);
    if (!v.is_valid()) raise(PyExc_TypeError, "%s", texts.not_integer);
    return int_in_range(v, texts.out_of_range);
}

// PyFloat_AsDouble returns -1.0 both as a value and on failure, so the result has to go through
// check_value. Text is refused here, while float_of parses it: the str "1.5" gives 1.5 there.
double as_double(nb::handle o) { return check_value(PyFloat_AsDouble(o.ptr())); }

double float_of(nb::handle o) {
    // The shortcut is for exact floats only; a subclass may define its own `__float__`, which
    // PyNumber_Float honours.
    if (PyFloat_CheckExact(o.ptr())) return PyFloat_AS_DOUBLE(o.ptr());
    nb::object f = own(PyNumber_Float(o.ptr()));
    return PyFloat_AS_DOUBLE(f.ptr());
}

// The text lies inside the bytes object and is good only while the caller keeps that object.
// Passing no length pointer makes Python refuse bytes with an embedded NUL, which C would read as
// the end of the text.
const char *c_text(nb::handle bytes) {
    char *text = nullptr;
    check(PyBytes_AsStringAndSize(bytes.ptr(), &text, nullptr));
    return text;
}

void refuse_nul(const char *s, size_t n) {
    // The test of `n` comes first so that memchr is not called for an empty range, where `s` may
    // be null.
    if (n && std::memchr(s, 0, n)) raise(PyExc_ValueError, "embedded null byte");
}

// Runs a module's start-up and turns C++ exceptions into a pending Python error with -1, since
// none may cross into the interpreter's C code. Signatures are exposed before `body` makes its
// first binding. The special handlers must stay ahead of std::exception, their common base, or the
// Python type of the error would be lost.
int run_module_body(PyObject *m, void (*body)(nb::module_)) {
    try {
        expose_signatures();
        body(nb::borrow<nb::module_>(m));
        return 0;
    } catch (nb::python_error &e) {
        e.restore();
    } catch (nb::builtin_exception &e) {
        // nanobind's own exception kinds keep their Python type.
        PyObject *type = PyExc_RuntimeError;
        switch (e.type()) {
            case nb::exception_type::stop_iteration: type = PyExc_StopIteration; break;
            case nb::exception_type::index_error: type = PyExc_IndexError; break;
            case nb::exception_type::key_error: type = PyExc_KeyError; break;
            case nb::exception_type::value_error: type = PyExc_ValueError; break;
            case nb::exception_type::type_error: type = PyExc_TypeError; break;
            case nb::exception_type::attribute_error: type = PyExc_AttributeError; break;
            default: break;
        }
        set_error(type, "%s", e.what());
    } catch (std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (std::exception &e) {
        set_error(PyExc_RuntimeError, "%s", e.what());
    }
    return -1;
}

// Lets one module object per process run its start-up: the same object may claim again, a second
// one gets an ImportError-free RuntimeError and -1. The reference taken here keeps the first
// module alive, so its address cannot be reused by another module and the pointer comparison stays
// meaningful.
int claim_module(PyObject *&first, PyObject *m, const char *name) {
    if (first == m) return 0;
    if (first) {
        set_error(PyExc_RuntimeError, "Module '%s' has already been imported. Re-initialisation is not supported.",
                  name);
        return -1;
    }
    Py_INCREF(m);
    first = m;
    return 0;
}

// The table is created by the first publication and shared by later ones under the same
// `table_attr`. The capsule keeps the pointer `sig` as its name without copying the text, so `sig`
// must outlive the capsule, as the constants of capi_sigs.hpp do.
void publish_capi_raw(nb::handle module, const char *name, void *fn, const char *sig, const char *table_attr) {
    nb::object table;
    if (PyObject_HasAttrString(module.ptr(), table_attr)) {
        table = own(PyObject_GetAttrString(module.ptr(), table_attr));
    } else {
        table = own(PyDict_New());
        check(PyObject_SetAttrString(module.ptr(), table_attr, table.ptr()));
    }
    nb::object cap = own(PyCapsule_New(fn, sig, nullptr));
    check(PyDict_SetItemString(table.ptr(), name, cap.ptr()));
}

void *bind_capi_raw(const char *module, const char *name, const char *sig, const char *table_attr) {
    nb::object mod = own(PyImport_ImportModule(module));
    nb::object table = own(PyObject_GetAttrString(mod.ptr(), table_attr));
    PyObject *cap = PyDict_GetItemString(table.ptr(), name);  // borrowed
    if (!cap) {
        check_pending();
        raise(PyExc_ImportError, "%.200s does not export expected C %.8s %.200s", module, "function", name);
    }
    // This name comparison is the one check between the publisher's function type and the type the
    // caller casts to. Changing a signature therefore means changing its text on both sides.
    if (!PyCapsule_IsValid(cap, sig)) {
        const char *got = PyCapsule_GetName(cap);
        // For an object that is no capsule, PyCapsule_GetName returns NULL and sets an error. That
        // error is cleared so that the message below can replace it.
        if (!got) {
            PyErr_Clear();
            got = "(null)";
        }
        raise(PyExc_TypeError, "C %.8s %.200s.%.200s has wrong signature (expected %.500s, got %.500s)", "function",
              module, name, sig, got);
    }
    void *fn = PyCapsule_GetPointer(cap, sig);
    if (!fn) raise_pending();
    return fn;
}

// Checks that a class is at least as large as the struct used to read its instances. With the 48
// bytes of LinExprLayout, a 40-byte class raises, since reads would run past the object, and a
// 56-byte one only warns, since the extra fields lie beyond the struct. Equal sizes do not show
// that the fields are in the same order.
PyTypeObject *bind_layout(const char *module, const char *name, Py_ssize_t size) {
    nb::object mod = own(PyImport_ImportModule(module));
    nb::object obj = own(PyObject_GetAttrString(mod.ptr(), name));
    if (!PyType_Check(obj.ptr())) raise(PyExc_TypeError, "%.200s.%.200s is not a type object", module, name);
    auto *type = reinterpret_cast<PyTypeObject *>(obj.ptr());
    Py_ssize_t basic = type->tp_basicsize;
    if (basic < size)
        raise(PyExc_ValueError,
              "%.200s.%.200s size changed, may indicate binary incompatibility. "
              "Expected %zd from C header, got %zd from PyObject",
              module, name, size, basic);
    // The warning call returns -1 when a warnings filter turns the warning into an exception,
    // which then has to be passed on.
    if (basic > size && PyErr_WarnFormat(PyExc_RuntimeWarning, 0,
                                         "%.200s.%.200s size changed, may indicate binary incompatibility. "
                                         "Expected %zd from C header, got %zd from PyObject",
                                         module, name, size, basic) < 0)
        raise_pending();
    // The reference goes to the caller, which must hold it as long as it uses the type.
    return reinterpret_cast<PyTypeObject *>(obj.release().ptr());
}

nb::object make_plain_class(nb::handle module, const char *name, nb::dict ns) {
    // Without this entry `type()` would take the module name from whatever Python frame is
    // running. The entry is written into the caller's own dict, not into a copy.
    if (!ns.contains("__module__")) ns["__module__"] = module.attr("__name__");
    return nb::handle(reinterpret_cast<PyObject *>(&PyType_Type))(
        name, nb::make_tuple(nb::handle(reinterpret_cast<PyObject *>(&PyBaseObject_Type))), ns);
}

// Writes into the instance dictionary directly, so neither a `__setattr__` of the class nor a
// property of that name is run. The dictionary is created if the object has none yet.
void dict_setattr(nb::handle obj, nb::handle name, nb::handle value) {
    nb::object d = own(PyObject_GenericGetDict(obj.ptr(), nullptr));
    check(PyDict_SetItem(d.ptr(), name.ptr(), value.ptr()));
}

// ---- the interpreter's texts for calls that do not bind ----

namespace {

/// A method whose calls go to a nanobind function; a call that does not
/// bind gets the interpreter's own text in place of nanobind's overload
/// listing.
struct BindingMethod {
    PyObject_HEAD PyObject *func;  // the nanobind method
    PyObject *qualname;  // "Class.name", as the interpreter names it
    PyObject *params;  // tuple of parameter names, self first
    Py_ssize_t required;  // parameters without a default
    // The interpreter finds this pointer through the `__vectorcalloffset__` member below, so it
    // must be set before the first call.
    vectorcallfunc vectorcall;
};

/// 'a' / 'a' and 'b' / 'a', 'b', and 'c', as the interpreter lists names.
std::string name_list(const std::vector<std::string> &names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
        out += "'" + names[i] + "'";
    }
    return out;
}

/// The interpreter's text for a call of `m` with these arguments that does
/// not bind, or an empty string when it binds.
std::string binding_error(BindingMethod *m, Py_ssize_t nargs, PyObject *kwnames) {
    // Checks in turn for too many positionals, bad keywords and missing parameters; the first
    // mismatch decides the text. `nargs` counts self. With (self, a, b=None) and three arguments
    // after self, nargs is 4 and required 2: "takes from 2 to 3 positional arguments but 4 were
    // given".
    Py_ssize_t nparams = PyTuple_GET_SIZE(m->params);
    const char *qual = PyUnicode_AsUTF8(m->qualname);
    if (!qual) {
        PyErr_Clear();
        return "";
    }
    std::string q = std::string(qual) + "()";
    if (nargs > nparams) {
        std::string takes = m->required == nparams
                                ? std::to_string(nparams)
                                : "from " + std::to_string(m->required) + " to " + std::to_string(nparams);
        return q + " takes " + takes + " positional argument" + (nparams == 1 && m->required == nparams ? "" : "s") +
               " but " + std::to_string(nargs) + (nargs == 1 ? " was" : " were") + " given";
    }
    std::vector<bool> given(static_cast<size_t>(nparams), false);
    // In range because a larger `nargs` has already returned above.
    for (Py_ssize_t i = 0; i < nargs; ++i) given[static_cast<size_t>(i)] = true;
    Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject *kw = PyTuple_GET_ITEM(kwnames, k);
        Py_ssize_t found = -1;
        // The search starts at 1, so self passed by keyword is reported as unexpected.
        for (Py_ssize_t i = 1; i < nparams && found < 0; ++i) {
            int eq = PyUnicode_Compare(kw, PyTuple_GET_ITEM(m->params, i));
            // -1 means either "sorts before" or an error; only a real error is cleared, and the
            // name then counts as not matching.
            if (eq == -1 && PyErr_Occurred()) PyErr_Clear();
            if (eq == 0) found = i;
        }
        const char *kname = PyUnicode_AsUTF8(kw);
        std::string kn = kname ? kname : "?";
        if (!kname) PyErr_Clear();
        if (found < 0) return q + " got an unexpected keyword argument '" + kn + "'";
        if (given[static_cast<size_t>(found)]) return q + " got multiple values for argument '" + kn + "'";
        given[static_cast<size_t>(found)] = true;
    }
    std::vector<std::string> missing;
    // Testing a prefix is enough because parameters_of rejects signatures where a required
    // parameter follows one with a default.
    for (Py_ssize_t i = 0; i < m->required; ++i)
        if (!given[static_cast<size_t>(i)]) {
            const char *pn = PyUnicode_AsUTF8(PyTuple_GET_ITEM(m->params, i));
            missing.push_back(pn ? pn : "?");
        }
    if (!missing.empty())
        return q + " missing " + std::to_string(missing.size()) + " required positional argument" +
               (missing.size() == 1 ? "" : "s") + ": " + name_list(missing);
    return "";
}

/// The interpreter's own text for a call of `m` that does not bind: a
/// plain function of the same signature, named as `m`, is called with the
/// same arguments (so that every wording of the running interpreter, its
/// suggestions included, is kept). Empty when that call does not fail so.
std::string interpreter_text(BindingMethod *m, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    // For names (self, a, b) with required 2 the source becomes "def f(self, a, b=None): pass".
    // The body does nothing, so calling it with the real arguments tests only how they bind.
    std::string src = "def f(";
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(m->params); ++i) {
        const char *pn = PyUnicode_AsUTF8(PyTuple_GET_ITEM(m->params, i));
        if (!pn) {
            PyErr_Clear();
            return "";
        }
        src += i > 0 ? ", " : "";
        src += pn;
        if (i >= m->required) src += "=None";
    }
    src += "): pass\n";
    std::string text;
    PyObject *ns = PyDict_New();
    PyObject *done = ns && PyDict_SetItemString(ns, "__builtins__", PyEval_GetBuiltins()) == 0
                         ? PyRun_String(src.c_str(), Py_file_input, ns, ns)
                         : nullptr;
    PyObject *f = done ? PyDict_GetItemString(ns, "f") : nullptr;
    // The interpreter puts `__qualname__` into its messages, so without this they would speak of
    // f().
    if (f && PyObject_SetAttrString(f, "__qualname__", m->qualname) == 0) {
        PyObject *res = PyObject_Vectorcall(f, args, nargsf, kwnames);
        if (res) {
            Py_DECREF(res);
        } else if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyObject *type, *value, *tb;
            PyErr_Fetch(&type, &value, &tb);
            PyObject *str = value ? PyObject_Str(value) : nullptr;
            const char *t = str ? PyUnicode_AsUTF8(str) : nullptr;
            if (t) text = t;
            Py_XDECREF(str);
            Py_XDECREF(type);
            Py_XDECREF(value);
            Py_XDECREF(tb);
        }
    }
    // Any failure on the way, a failed compile included, is dropped here; the empty text makes the
    // caller keep the message of binding_error.
    PyErr_Clear();
    Py_XDECREF(done);
    Py_XDECREF(ns);
    return text;
}

// A successful call, or an error other than TypeError, returns at once, so the extra work is paid
// only by failing calls. A TypeError is reworded only when nanobind's overload text is in it and
// the arguments really do not bind; wrong argument types keep nanobind's message.
PyObject *binding_vectorcall(PyObject *self, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    auto *m = reinterpret_cast<BindingMethod *>(self);
    PyObject *res = PyObject_Vectorcall(m->func, args, nargsf, kwnames);
    if (res || !PyErr_ExceptionMatches(PyExc_TypeError)) return res;
    PyObject *type, *value, *tb;
    // The error is taken out of the thread state because the calls below must not run with one
    // pending. From here on these three references belong to this function: either PyErr_Restore
    // takes them back or they are released at the end.
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    PyObject *text = value ? PyObject_Str(value) : nullptr;
    const char *t = text ? PyUnicode_AsUTF8(text) : nullptr;
    bool overloads = t && std::strstr(t, "incompatible function arguments") != nullptr;
    Py_XDECREF(text);
    PyErr_Clear();
    std::string msg = overloads ? binding_error(m, PyVectorcall_NARGS(nargsf), kwnames) : "";
    if (!msg.empty()) {
        // binding_error acts as the gate and the fallback; the interpreter's wording wins whenever
        // it can be had.
        std::string exact = interpreter_text(m, args, nargsf, kwnames);
        if (!exact.empty()) msg = exact;
    }
    if (msg.empty()) {
        PyErr_Restore(type, value, tb);
        return nullptr;
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
    return set_error(PyExc_TypeError, "%s", msg.c_str());
}

// Read from the class, the wrapper returns itself; read from an instance, it gives a bound method
// that passes the instance as first argument, which is why `params` starts with self.
PyObject *binding_get(PyObject *self, PyObject *obj, PyObject *) {
    if (!obj || obj == Py_None) return Py_NewRef(self);
    return PyMethod_New(self, obj);
}

PyObject *binding_getattro(PyObject *self, PyObject *name) {
    // The function's own description (its type's __doc__ is None).
    for (const char *own : {"__doc__", "__name__", "__qualname__", "__module__"})
        if (PyUnicode_CompareWithASCIIString(name, own) == 0)
            return PyObject_GetAttr(reinterpret_cast<BindingMethod *>(self)->func, name);
    // Names the wrapper lacks, such as `__nb_signature__`, are then looked up on the nanobind
    // function, so introspection still works through the wrapper. Errors other than AttributeError
    // are not hidden.
    PyObject *r = PyObject_GenericGetAttr(self, name);
    if (r || !PyErr_ExceptionMatches(PyExc_AttributeError)) return r;
    PyErr_Clear();
    return PyObject_GetAttr(reinterpret_cast<BindingMethod *>(self)->func, name);
}

PyObject *binding_repr(PyObject *self) { return PyObject_Repr(reinterpret_cast<BindingMethod *>(self)->func); }

// `type` objects made from a spec are counted by their instances, so the reference is dropped
// here, after tp_free, which is still reached through the type. The fields may be null when
// construction stopped halfway.
void binding_dealloc(PyObject *self) {
    auto *m = reinterpret_cast<BindingMethod *>(self);
    Py_XDECREF(m->func);
    Py_XDECREF(m->qualname);
    Py_XDECREF(m->params);
    PyTypeObject *tp = Py_TYPE(self);
    tp->tp_free(self);
    Py_DECREF(tp);
}

// `__doc__` as a descriptor of the type: pydoc reads an object's own
// `__doc__` past its `__getattribute__`, which then finds this getter
// instead of the type's docstring.
PyObject *binding_doc(PyObject *self, void *) {
    return PyObject_GetAttrString(reinterpret_cast<BindingMethod *>(self)->func, "__doc__");
}

PyGetSetDef binding_getset[] = {{"__doc__", binding_doc, nullptr, nullptr, nullptr},
                                {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyMemberDef binding_members[] = {
    {"__vectorcalloffset__", Py_T_PYSSIZET, offsetof(BindingMethod, vectorcall), Py_READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr}};

PyType_Slot binding_slots[] = {{Py_tp_dealloc, reinterpret_cast<void *>(binding_dealloc)},
                               {Py_tp_call, reinterpret_cast<void *>(PyVectorcall_Call)},
                               {Py_tp_descr_get, reinterpret_cast<void *>(binding_get)},
                               {Py_tp_getattro, reinterpret_cast<void *>(binding_getattro)},
                               {Py_tp_repr, reinterpret_cast<void *>(binding_repr)},
                               {Py_tp_members, binding_members},
                               {Py_tp_getset, binding_getset},
                               {0, nullptr}};

// The vectorcall flag needs the offset member above, and the tp_call slot sends ordinary calls
// down the same path. The method-descriptor flag lets the interpreter call with the instance in
// front without building a bound method first.
PyType_Spec binding_spec = {"ruzadeze.method", sizeof(BindingMethod), 0,
                            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_METHOD_DESCRIPTOR,
                            binding_slots};

/// The parameter names of a nanobind function with one signature, and how
/// many have no default; false for any other signature (several overloads,
/// *args or **kwargs).
bool parameters_of(nb::handle func, std::vector<std::string> &names, Py_ssize_t &required) {
    PyObject *sigs = PyObject_GetAttrString(func.ptr(), "__nb_signature__");
    if (!sigs) {
        PyErr_Clear();
        return false;
    }
    nb::object holder = nb::steal(sigs);
    if (!PyTuple_Check(sigs) || PyTuple_GET_SIZE(sigs) != 1) return false;
    PyObject *first = PyTuple_GET_ITEM(sigs, 0);
    if (!PyTuple_Check(first) || PyTuple_GET_SIZE(first) < 1) return false;
    const char *sig = PyUnicode_AsUTF8(PyTuple_GET_ITEM(first, 0));
    if (!sig) {
        PyErr_Clear();
        return false;
    }
    const char *open = std::strchr(sig, '(');
    if (!open) return false;
    // Split the parameter list at top-level commas.
    int depth = 0;
    std::string cur;
    std::vector<std::string> parts;
    // Only commas outside brackets split: "(self, a: dict[str, int], b: int = 1)" gives three
    // parts, names self, a, b and required 2. The closing bracket met at depth 0 ends the list, so
    // the return type is not read.
    for (const char *p = open + 1; *p; ++p) {
        char c = *p;
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') {
            if (depth == 0) break;
            --depth;
        }
        if (c == ',' && depth == 0) {
            parts.push_back(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    if (!cur.empty()) parts.push_back(cur);
    required = 0;
    bool defaults = false;
    for (std::string part : parts) {
        size_t b = part.find_first_not_of(' ');
        if (b == std::string::npos) return false;
        part = part.substr(b);
        // A bare "*" or "/" is refused as well, because binding_error treats each parameter as
        // usable both by position and by keyword.
        if (part[0] == '*' || part[0] == '/') return false;
        size_t end = part.find_first_of(":= ");
        names.push_back(part.substr(0, end));
        bool has_default = part.find(" = ") != std::string::npos || part.find('=') != std::string::npos;
        // A required parameter after a default would break the prefix rule behind `required`, and
        // the def built in interpreter_text would not compile.
        if (has_default) defaults = true;
        else if (defaults) return false;
        else ++required;
    }
    // Functions that do not take self first are left unwrapped. After a false result the outputs
    // may be partly filled and must not be used.
    return !names.empty() && names[0] == "self";
}

}  // namespace

// Replaces the methods found in the class's own dictionary, so it has to run after the last method
// is defined; inherited ones are not touched. Running it again does no harm to wrapped methods, as
// their type name no longer matches.
void python_binding_errors(nb::handle cls) {
    static PyObject *type = nullptr;
    if (!type) type = PyType_FromSpec(&binding_spec);  // kept for the module's life
    if (!type) raise_pending();
    nb::object dict = own(PyObject_GetAttrString(cls.ptr(), "__dict__"));
    // The items are copied into a list first, because the loop sets attributes on the same class
    // and so changes its dictionary.
    nb::object items = own(PySequence_List(own(PyMapping_Items(dict.ptr())).ptr()));
    nb::object cls_name = own(PyObject_GetAttrString(cls.ptr(), "__qualname__"));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.ptr()); ++i) {
        PyObject *item = PyList_GET_ITEM(items.ptr(), i);
        PyObject *name = PyTuple_GET_ITEM(item, 0), *func = PyTuple_GET_ITEM(item, 1);
        if (std::strcmp(Py_TYPE(func)->tp_name, "nanobind.nb_method") != 0) continue;
        std::vector<std::string> names;
        Py_ssize_t required = 0;
        if (!parameters_of(func, names, required)) continue;
        nb::object params = own(PyTuple_New(static_cast<Py_ssize_t>(names.size())));
        for (size_t k = 0; k < names.size(); ++k)
            PyTuple_SET_ITEM(params.ptr(), static_cast<Py_ssize_t>(k), PyUnicode_FromString(names[k].c_str()));
        // PyObject_New leaves the fields uninitialised. They are all set before `wrapper` takes
        // ownership, since binding_dealloc reads them if anything below throws.
        auto *m = PyObject_New(BindingMethod, reinterpret_cast<PyTypeObject *>(type));
        if (!m) raise_pending();
        m->func = Py_NewRef(func);
        m->qualname = PyUnicode_FromFormat("%U.%U", cls_name.ptr(), name);
        m->params = params.release().ptr();
        m->required = required;
        m->vectorcall = binding_vectorcall;
        nb::object wrapper = nb::steal(reinterpret_cast<PyObject *>(m));
        // Tested only now so that `wrapper` releases the half-built object when the name could not
        // be made.
        if (!m->qualname) raise_pending();
        check(PyObject_SetAttr(cls.ptr(), name, wrapper.ptr()));
    }
}

bool assertions_enabled() {
    // Read once: the interpreter's -O switch is fixed for the process.
    static int enabled = -1;
    // -1 stands for "not read yet". Without sys.flags the answer is true but is not kept, so the
    // next call looks again. Under -O `optimize` is 1, which stores 0 and turns assertions off.
    if (enabled < 0) {
        PyObject *flags = PySys_GetObject("flags");  // borrowed
        if (!flags) return true;
        nb::object opt = own(PyObject_GetAttrString(flags, "optimize"));
        long level = PyLong_AsLong(opt.ptr());
        if (level == -1) check_pending();
        enabled = level == 0;
    }
    return enabled != 0;
}

namespace {
/// `import name`, made once and kept for the process.
nb::object kept_import(PyObject *&slot, const char *name) {
    // The slot is filled only after a successful import, so a failure is retried at the next call.
    // The slot keeps its own reference; the caller receives another.
    if (!slot) slot = own(PyImport_ImportModule(name)).release().ptr();
    return nb::borrow(slot);
}
PyObject *numpy_module = nullptr;
PyObject *scipy_sparse_module = nullptr;
}  // namespace

nb::object numpy() { return kept_import(numpy_module, "numpy"); }

nb::object scipy_sparse() { return kept_import(scipy_sparse_module, "scipy.sparse"); }

void refuse_masked(nb::handle arr, const char *text) {
    if (exact_ndarray(arr)) return;
    nb::object ma = numpy().attr("ma");
    // A MaskedArray with nothing masked passes. getmaskarray gives a full boolean array even when
    // the array has no mask of its own, so any() works in both cases.
    if (check(PyObject_IsInstance(arr.ptr(), ma.attr("MaskedArray").ptr())) &&
        truth(ma.attr("getmaskarray")(arr).attr("any")()))
        raise(PyExc_ValueError, text);
}

}  // namespace interop
