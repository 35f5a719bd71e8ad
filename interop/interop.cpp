// Shared glue of the package's extension modules (see interop.hpp).
#include "interop.hpp"

#include <climits>
#include <cstdarg>
#include <cstring>

namespace interop {

void raise(PyObject *type, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    PyObject *msg = PyUnicode_FromFormatV(fmt, ap);
    va_end(ap);
    if (msg) {
        PyErr_SetObject(type, msg);
        Py_DECREF(msg);
    }
    throw nb::python_error();
}

void raise_object(PyObject *type, nb::handle value) {
    PyErr_SetObject(type, value.ptr());
    throw nb::python_error();
}

long as_long(nb::handle o) {
    long v = PyLong_AsLong(o.ptr());
    if (v == -1 && PyErr_Occurred()) throw nb::python_error();
    return v;
}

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
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(integer.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred()) throw nb::python_error();
    if (out_of_range && (overflow || v > INT_MAX || v < INT_MIN)) raise(PyExc_OverflowError, "%s", out_of_range);
    return narrow_cint(overflow > 0 ? LLONG_MAX : overflow < 0 ? LLONG_MIN : v);
}

// An int of any number with an integer conversion (int(obj)), or NULL when
// it has none.
nb::object int_conversion(nb::handle o) {
    PyNumberMethods *nm = Py_TYPE(o.ptr())->tp_as_number;
    if (!nm || (!nm->nb_int && !nm->nb_index)) return nb::object();
    return own(PyNumber_Long(o.ptr()));
}

}  // namespace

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

int as_cint_truncating(nb::handle o, const CintTexts &texts) {
    if (PyLong_Check(o.ptr())) return int_in_range(o, texts.out_of_range);
    nb::object v = int_conversion(o);
    if (!v.is_valid()) raise(PyExc_TypeError, "%s", texts.not_integer);
    return int_in_range(v, texts.out_of_range);
}

double as_double(nb::handle o) {
    double v = PyFloat_AsDouble(o.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw nb::python_error();
    return v;
}

double float_of(nb::handle o) {
    if (PyFloat_CheckExact(o.ptr())) return PyFloat_AS_DOUBLE(o.ptr());
    nb::object f = own(PyNumber_Float(o.ptr()));
    return PyFloat_AS_DOUBLE(f.ptr());
}

const char *c_text(nb::handle bytes) {
    char *text = nullptr;
    check(PyBytes_AsStringAndSize(bytes.ptr(), &text, nullptr));
    return text;
}

void refuse_nul(const char *s, size_t n) {
    if (n && std::memchr(s, 0, n)) raise(PyExc_ValueError, "embedded null byte");
}

int run_module_body(PyObject *m, void (*body)(nb::module_)) {
    try {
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
        PyErr_SetString(type, e.what());
    } catch (std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (std::exception &e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    return -1;
}

int claim_module(PyObject *&first, PyObject *m, const char *name) {
    if (first == m) return 0;
    if (first) {
        PyErr_Format(PyExc_RuntimeError, "Module '%s' has already been imported. Re-initialisation is not supported.",
                     name);
        return -1;
    }
    Py_INCREF(m);
    first = m;
    return 0;
}

void publish_capi_raw(nb::handle module, const char *name, void *fn, const char *sig) {
    nb::object table;
    if (PyObject_HasAttrString(module.ptr(), "__capi__")) {
        table = own(PyObject_GetAttrString(module.ptr(), "__capi__"));
    } else {
        table = own(PyDict_New());
        check(PyObject_SetAttrString(module.ptr(), "__capi__", table.ptr()));
    }
    nb::object cap = own(PyCapsule_New(fn, sig, nullptr));
    check(PyDict_SetItemString(table.ptr(), name, cap.ptr()));
}

void *bind_capi_raw(const char *module, const char *name, const char *sig) {
    nb::object mod = own(PyImport_ImportModule(module));
    nb::object table = own(PyObject_GetAttrString(mod.ptr(), "__capi__"));
    PyObject *cap = PyDict_GetItemString(table.ptr(), name);  // borrowed
    if (!cap) {
        check_pending();
        raise(PyExc_ImportError, "%.200s does not export expected C %.8s %.200s", module, "function", name);
    }
    if (!PyCapsule_IsValid(cap, sig)) {
        const char *got = PyCapsule_GetName(cap);
        if (!got) {
            PyErr_Clear();
            got = "(null)";
        }
        raise(PyExc_TypeError, "C %.8s %.200s.%.200s has wrong signature (expected %.500s, got %.500s)", "function",
              module, name, sig, got);
    }
    void *fn = PyCapsule_GetPointer(cap, sig);
    if (!fn) throw nb::python_error();
    return fn;
}

nb::object import_from(const char *module, const char *name) {
    nb::object mod = own(PyImport_ImportModule(module));
    PyObject *obj = PyObject_GetAttrString(mod.ptr(), name);
    if (!obj) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw nb::python_error();
        PyErr_Clear();
        raise(PyExc_ImportError, "cannot import name '%s' from '%s'", name, module);
    }
    return nb::steal(obj);
}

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
    if (basic > size && PyErr_WarnFormat(PyExc_RuntimeWarning, 0,
                                         "%.200s.%.200s size changed, may indicate binary incompatibility. "
                                         "Expected %zd from C header, got %zd from PyObject",
                                         module, name, size, basic) < 0)
        throw nb::python_error();
    return reinterpret_cast<PyTypeObject *>(obj.release().ptr());
}

nb::object make_plain_class(nb::handle module, const char *name, nb::dict ns) {
    if (!ns.contains("__module__")) ns["__module__"] = module.attr("__name__");
    return nb::handle(reinterpret_cast<PyObject *>(&PyType_Type))(
        name, nb::make_tuple(nb::handle(reinterpret_cast<PyObject *>(&PyBaseObject_Type))), ns);
}

void dict_setattr(nb::handle obj, nb::handle name, nb::handle value) {
    nb::object d = own(PyObject_GenericGetDict(obj.ptr(), nullptr));
    check(PyDict_SetItem(d.ptr(), name.ptr(), value.ptr()));
}

}  // namespace interop
