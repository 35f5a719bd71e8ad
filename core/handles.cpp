// Element handles of a model: Var, Constr, SOS, QConstr, GenConstr and
// NLConstr. A handle is the model's capsule plus one index; its attributes
// are read and written by name through the library's element attribute calls.
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "api_docs.hpp"
#include "core_internal.hpp"
#include "core_layout.hpp"
#include <structmember.h>
#include "ztr.h"

namespace core {

namespace {

/// Every handle kind shares this layout: the model capsule (or None) and the
/// element index (>= 0 numbered, -1 not numbered, -2 removed, <= -3 removal
/// pending).
struct HandleObject {
    // Strong reference, released in `handle_dealloc`. It can be NULL as well as None: `_cmodel` is
    // a writable T_OBJECT member, and deleting such a member leaves NULL behind, so readers of
    // this field test for both.
    PyObject_HEAD PyObject *cmodel;
    long long index;
};

/// What distinguishes the handle kinds.
struct HandleKind {
    const char *typename_;  // class name, also used in messages
    const char *indexname;  // name of the index field
    const char *namesattr;  // attribute holding the element's name, or nullptr
    int typeenum;  // element kind of the attribute catalogue
    const char *doc;  // the class's docstring, with its call's text signature
    // Null until `make_handle_type` fills it in. `kind_of` compares against it, so it has to be
    // set before the first handle of that kind is made.
    PyTypeObject *type;
};

// One row per Python class; `register_handles` turns each into a type. The Var row must stay
// first, because `statics.Var` is taken from `kinds[0]`.
HandleKind kinds[] = {
    {"Var", "_colno", "VarName", ZTR_KIND_VAR, interop::api::Var_doc, nullptr},
    {"Constr", "_rowno", "ConstrName", ZTR_KIND_CONSTR, interop::api::Constr_doc, nullptr},
    {"SOS", "_sosno", nullptr, ZTR_KIND_SOS, interop::api::SOS_doc, nullptr},
    {"QConstr", "_qconstrno", "QCName", ZTR_KIND_QCONSTR, interop::api::QConstr_doc, nullptr},
    {"GenConstr", "_genconstrno", "GenConstrName", ZTR_KIND_GENCONSTR, interop::api::GenConstr_doc, nullptr},
    {"NLConstr", "_nlconstrno", "NLConstrName", ZTR_KIND_NLCONSTR, interop::api::NLConstr_doc, nullptr},
};

// Finds the row by exact type. That is enough because the types are created without
// Py_TPFLAGS_BASETYPE, so no Python subclass of a handle can exist.
const HandleKind &kind_of(PyObject *self) {
    for (const HandleKind &k : kinds)
        if (Py_TYPE(self) == k.type) return k;
    return kinds[0];  // unreachable: only handle types use these slots
}

// Other modules read handles through the shared layout.
static_assert(sizeof(HandleObject) == sizeof(interop::HandleLayout) &&
              offsetof(HandleObject, cmodel) == offsetof(interop::HandleLayout, cmodel) &&
              offsetof(HandleObject, index) == offsetof(interop::HandleLayout, index));

inline HandleObject *as_handle(PyObject *o) { return reinterpret_cast<HandleObject *>(o); }

// ---- Construction and fields ----------------------------------------------

PyObject *handle_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
    static const char *kwlist[] = {"cmodel", "index", nullptr};
    PyObject *cmodel;
    long long index;
    // "O" gives a borrowed reference, hence the Py_INCREF below. The object is not checked to be a
    // capsule here; `element_lookup` finds that out when an attribute is first used.
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OL", const_cast<char **>(kwlist), &cmodel, &index)) return nullptr;
    PyObject *self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    Py_INCREF(cmodel);
    as_handle(self)->cmodel = cmodel;
    as_handle(self)->index = index;
    return self;
}

/// Calling a handle type. The common call, two positional arguments with an
/// int index (as every adder makes one), builds the handle as `handle_new`
/// does without packing an argument tuple; any other call goes the type's
/// ordinary road, with its argument parsing and messages.
PyObject *handle_vectorcall(PyObject *callable, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    auto *type = reinterpret_cast<PyTypeObject *>(callable);
    Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    // Only an exact int takes the short road. A bool, an int subclass or an object with
    // `__index__` is left to the "L" conversion in `handle_new`.
    if (nargs == 2 && !kwnames && PyLong_CheckExact(args[1])) {
        long long index = PyLong_AsLongLong(args[1]);
        // -1 is a valid index (not numbered) as well as the conversion's error value, so only a
        // pending exception tells the two apart.
        if (index == -1 && PyErr_Occurred()) return nullptr;
        PyObject *self = type->tp_alloc(type, 0);
        if (!self) return nullptr;
        as_handle(self)->cmodel = Py_NewRef(args[0]);
        as_handle(self)->index = index;
        return self;
    }
    Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    nb::object tuple = nb::steal(PyTuple_New(nargs));
    if (!tuple) return nullptr;
    // PyTuple_SET_ITEM steals a reference while the caller still owns `args`, so each item needs a
    // new one.
    for (Py_ssize_t i = 0; i < nargs; ++i) PyTuple_SET_ITEM(tuple.ptr(), i, Py_NewRef(args[i]));
    nb::object kwargs;
    if (nkw) {
        kwargs = nb::steal(PyDict_New());
        if (!kwargs) return nullptr;
        // Keyword values follow the positional ones in `args`. For a call `T(m, index=5)`, `nargs`
        // is 1, `kwnames` is ("index",) and the 5 is found at `args[1 + 0]`.
        for (Py_ssize_t i = 0; i < nkw; ++i)
            if (PyDict_SetItem(kwargs.ptr(), PyTuple_GET_ITEM(kwnames, i), args[nargs + i]) < 0) return nullptr;
    }
    // Calls type's own tp_call directly. PyObject_Call would pick the type's vectorcall again,
    // which is this function, and recurse without end. `kwargs` stays a null pointer when there
    // are no keywords, which tp_call accepts.
    return PyType_Type.tp_call(callable, tuple.ptr(), kwargs.ptr());
}

// Instances of a heap type own a reference to their type. It is dropped last, after tp_free,
// because the type must still exist while its free function is used.
void handle_dealloc(PyObject *self) {
    PyTypeObject *type = Py_TYPE(self);
    Py_CLEAR(as_handle(self)->cmodel);
    type->tp_free(self);
    Py_DECREF(type);
}

// Returns the raw field, unlike the `index` property: a handle holding -5 gives -5 here and -2
// there.
PyObject *handle_cindex(PyObject *self, PyObject *) { return PyLong_FromLongLong(as_handle(self)->index); }

/// The public index: the element's position, -1 while not numbered, -2 once
/// removed or awaiting removal.
PyObject *handle_get_index(PyObject *self, void *) {
    long long i = as_handle(self)->index;
    return PyLong_FromLongLong(i < -1 ? -2 : i);
}

/// True when both handles name the same element of the same model.
PyObject *handle_sameas(PyObject *self, PyObject *other) {
    if (self == other) Py_RETURN_TRUE;
    // Indexes are counted per kind, so a Var and a Constr may both hold 3 without being the same
    // element.
    if (Py_TYPE(other) != Py_TYPE(self)) Py_RETURN_FALSE;
    HandleObject *a = as_handle(self), *b = as_handle(other);
    // The test for `index >= 0` matters because all unnumbered handles share -1 and would
    // otherwise compare as one element. Models are compared by capsule identity, and None never
    // matches.
    bool same = a->index >= 0 && a->index == b->index && a->cmodel && a->cmodel == b->cmodel && a->cmodel != Py_None;
    return PyBool_FromLong(same);
}

// ---- Attribute access by name -------------------------------------------------

/// Sets ZoltraError(0, text) and returns NULL.
PyObject *set_state_error(const char *text) {
    // The callers are C slots of the interpreter, which a C++ exception must not cross. The
    // exception is caught and put back as the pending Python error. The text goes through "%s" so
    // that a percent sign in it is not read as a format.
    try {
        interop::raise_zoltra_format(0, "%s", text);
    } catch (nb::python_error &e) {
        e.restore();
    }
    return nullptr;
}

PyObject *no_such_attribute(const HandleKind &k, PyObject *name) {
    return interop::set_error(PyExc_AttributeError, "'ruzadeze.%s' object has no attribute '%U'", k.typename_, name);
}

/// Checks the element's state and looks the attribute up in the catalogue.
/// Returns the model pointer, or NULL with an error set.
void *element_lookup(PyObject *self, PyObject *name, const char **uname, int *datatype, int *settable, int *index) {
    // The output arguments are complete only when a non-null model comes back. Removal is tested
    // first, then a freed model, then a missing number, so a removed element is reported as such
    // even when its model is gone too. `handle_repr` keeps the same order.
    const HandleKind &k = kind_of(self);
    HandleObject *h = as_handle(self);
    char text[128];
    if (h->index < -1) {
        snprintf(text, sizeof text, "%s was removed from the model", k.typename_);
        return set_state_error(text), nullptr;
    }
    if (!h->cmodel || h->cmodel == Py_None) return set_state_error("Model has already been freed"), nullptr;
    if (h->index == -1) {
        snprintf(text, sizeof text, "%s has not yet been added to the model", k.typename_);
        return set_state_error(text), nullptr;
    }
    // The library takes an int. Without this test 4294967299 (2^32 + 3) would typically be cut to
    // 3 and address another element.
    if (h->index > INT_MAX) {
        return interop::set_error(PyExc_OverflowError, "element index does not fit in a C int");
    }
    // The null name matches only an unnamed capsule. For any other object, or a capsule with a
    // name, the call fails with a Python error already set.
    void *model = PyCapsule_GetPointer(h->cmodel, nullptr);
    if (!model) return nullptr;
    *uname = PyUnicode_AsUTF8(name);
    // The UTF-8 text is cached inside `name`, so `*uname` is valid only while the caller keeps
    // that string alive.
    if (!*uname) return nullptr;
    int kind = -1;
    // An attribute that exists for another kind counts as unknown here: VarName asked of a Constr
    // ends in the same AttributeError as a misspelt name.
    if (ZTRgetattrinfo(static_cast<ZTRmodel *>(model), *uname, datatype, &kind, settable) != 0 || kind != k.typeenum) {
        no_such_attribute(k, name);
        return nullptr;
    }
    *index = static_cast<int>(h->index);
    return model;
}

// Always raises AttributeError, so `hasattr` and `getattr` with a default treat a failed read as a
// missing attribute. Only reads get the special text for a running optimization; writes report the
// library's own message.
PyObject *library_failure(ZTRmodel *model, int rc, PyObject *name, bool reading) {
    if (reading && rc == ZTR_ERROR_OPTIMIZATION_IN_PROGRESS) {
        return interop::set_error(PyExc_AttributeError,
                                  "Attribute '%U' cannot be queried while optimization is in progress", name);
    }
    return interop::set_error(PyExc_AttributeError, "%s", ZTRgetmerrormsg(model));
}

/// Maps the library's infinity to the float infinities; the undefined value
/// stays as it is.
double from_library_double(double d) {
    // Tested first, so that the range tests below cannot turn the undefined value into an
    // infinity. NaN fails every comparison and is returned unchanged.
    if (d == ZTR_UNDEFINED) return d;
    if (d >= ZTR_INFINITY) return INFINITY;
    if (d <= -ZTR_INFINITY) return -INFINITY;
    return d;
}

// `name` must be a str, which `handle_getattro` and `handle_repr` ensure. The datatype found by
// the lookup decides which typed library call is made and which Python type comes back.
PyObject *element_getattr(PyObject *self, PyObject *name) {
    const char *uname;
    int datatype = -1, settable = 0, index = 0;
    auto *model = static_cast<ZTRmodel *>(element_lookup(self, name, &uname, &datatype, &settable, &index));
    if (!model) return nullptr;
    int rc;
    switch (datatype) {
        case ZTR_TYPE_CHAR: {
            char c = 0;
            rc = ZTRgetcharattrelement(model, uname, index, &c);
            if (rc) return library_failure(model, rc, name, true);
            // Plain char may be signed: byte 233 would then be -23, which PyUnicode_FromOrdinal
            // rejects. The cast keeps 0 to 255, the range `element_setattr` accepts.
            return PyUnicode_FromOrdinal(static_cast<unsigned char>(c));
        }
        case ZTR_TYPE_INT: {
            int i = 0;
            rc = ZTRgetintattrelement(model, uname, index, &i);
            if (rc) return library_failure(model, rc, name, true);
            return PyLong_FromLong(i);
        }
        case ZTR_TYPE_DOUBLE: {
            double d = 0.0;
            rc = ZTRgetdblattrelement(model, uname, index, &d);
            if (rc) return library_failure(model, rc, name, true);
            return PyFloat_FromDouble(from_library_double(d));
        }
        case ZTR_TYPE_STRING: {
            char *s = nullptr;
            rc = ZTRgetstrattrelement(model, uname, index, &s);
            if (rc) return library_failure(model, rc, name, true);
            // A null pointer from the library reads as an empty string. Text that is not valid
            // UTF-8 raises UnicodeDecodeError.
            return PyUnicode_DecodeUTF8(s ? s : "", s ? static_cast<Py_ssize_t>(strlen(s)) : 0, "strict");
        }
        default:
            return interop::set_error(PyExc_AttributeError, "Attribute '%U' has a value type that cannot be read",
                                      name);
    }
}

// Returns NULL like the other error helpers; `element_setattr` drops that with the comma operator
// and returns the -1 that an int slot needs.
PyObject *takes(PyObject *name, const char *what) {
    return interop::set_error(PyExc_AttributeError, "Attribute '%U' takes %s value", name, what);
}

int element_setattr(PyObject *self, PyObject *name, PyObject *value) {
    // The interpreter calls this slot with a null value for `del handle.name`.
    if (!value) {
        interop::set_error(PyExc_AttributeError, "Attribute '%U' cannot be deleted", name);
        return -1;
    }
    const char *uname;
    int datatype = -1, settable = 0, index = 0;
    auto *model = static_cast<ZTRmodel *>(element_lookup(self, name, &uname, &datatype, &settable, &index));
    if (!model) return -1;
    if (!settable) {
        interop::set_error(PyExc_AttributeError, "Attribute '%U' cannot be set", name);
        return -1;
    }
    int rc = 0;
    switch (datatype) {
        case ZTR_TYPE_CHAR: {
            if (!PyUnicode_Check(value)) return takes(name, "character"), -1;
            if (PyUnicode_GetLength(value) == 0) {
                interop::set_error(PyExc_IndexError, "string index out of range");
                return -1;
            }
            Py_UCS4 c = PyUnicode_ReadChar(value, 0);
            // Refuses what the cast below would cut: "é" is 233 and fits, while "€" is 8364 and
            // would end up as byte 172.
            if (c > 255) {
                interop::set_error(PyExc_ValueError, "Attribute '%U' takes a one-byte character", name);
                return -1;
            }
            rc = ZTRsetcharattrelement(model, uname, index, static_cast<char>(c));
            break;
        }
        case ZTR_TYPE_INT: {
            // bool passes as a subclass of int; a float such as 2.0 is refused, not rounded.
            if (!PyLong_Check(value)) return takes(name, "integer"), -1;
            long v = PyLong_AsLong(value);
            if (v == -1 && PyErr_Occurred()) return -1;
            // Where long has 64 bits, 4294967297 gets through PyLong_AsLong and the cast would
            // make it 1. Where long has 32 bits, PyLong_AsLong has already raised.
            if (v < INT_MIN || v > INT_MAX) {
                interop::set_error(PyExc_OverflowError, "Python int too large to convert to C int");
                return -1;
            }
            rc = ZTRsetintattrelement(model, uname, index, static_cast<int>(v));
            break;
        }
        case ZTR_TYPE_DOUBLE: {
            // Takes ints and objects with `__float__` as well as floats.
            double d = PyFloat_AsDouble(value);
            if (d == -1.0 && PyErr_Occurred()) {
                PyErr_Clear();
                return takes(name, "double"), -1;
            }
            // The reverse of `from_library_double`, so an attribute set to `float("inf")` reads
            // back as infinity.
            if (std::isinf(d)) d = d > 0 ? ZTR_INFINITY : -ZTR_INFINITY;
            rc = ZTRsetdblattrelement(model, uname, index, d);
            break;
        }
        case ZTR_TYPE_STRING: {
            if (!PyUnicode_Check(value)) return takes(name, "string"), -1;
            Py_ssize_t len = 0;
            const char *s = PyUnicode_AsUTF8AndSize(value, &len);
            if (!s) return -1;
            // The library takes the text up to its first NUL: refuse one inside.
            if (std::strlen(s) != static_cast<size_t>(len)) {
                interop::set_error(PyExc_ValueError, "embedded null byte");
                return -1;
            }
            rc = ZTRsetstrattrelement(model, uname, index, s);
            break;
        }
        default:
            interop::set_error(PyExc_AttributeError, "Attribute '%U' has a value type that cannot be set", name);
            return -1;
    }
    if (rc) return library_failure(model, rc, name, false), -1;
    return 0;
}

// The length is tested before the first character is read. An empty name is not private and goes
// on to the library lookup.
bool is_private_name(PyObject *name) {
    return PyUnicode_Check(name) && PyUnicode_GetLength(name) > 0 && PyUnicode_ReadChar(name, 0) == '_';
}

/// Known members first; other public names are solver attributes.
PyObject *handle_getattro(PyObject *self, PyObject *name) {
    PyObject *r = PyObject_GenericGetAttr(self, name);
    // Only a missing public name falls through to the library. Other errors are passed on, and a
    // missing "_" name keeps its ordinary AttributeError, so protocol probes such as `__array__`
    // never reach the solver.
    if (r || !PyErr_ExceptionMatches(PyExc_AttributeError) || !PyUnicode_Check(name) || is_private_name(name)) return r;
    PyErr_Clear();
    return element_getattr(self, name);
}

/// "_" names are the handle's own fields; other names are solver attributes.
int handle_setattro(PyObject *self, PyObject *name, PyObject *value) {
    // Generic setting reaches `_cmodel` and the index field; other "_" names fail because handles
    // have no instance dict. A public name never gets here, not even `index`, which is looked up
    // as a solver attribute instead.
    if (!PyUnicode_Check(name) || is_private_name(name)) return PyObject_GenericSetAttr(self, name, value);
    return element_setattr(self, name, value);
}

PyObject *handle_repr(PyObject *self) {
    const HandleKind &k = kind_of(self);
    HandleObject *h = as_handle(self);
    if (h->index < -1) return PyUnicode_FromFormat("<ruzadeze.%s *removed*>", k.typename_);
    if (!h->cmodel || h->cmodel == Py_None) return PyUnicode_FromFormat("<ruzadeze.%s *model freed*>", k.typename_);
    if (h->index == -1) return PyUnicode_FromFormat("<ruzadeze.%s *Awaiting Model Update*>", k.typename_);
    // SOS has no name attribute and always ends at the plain form below. A Var named x gives
    // `<ruzadeze.Var x>`.
    if (k.namesattr) {
        nb::object attr = nb::steal(PyUnicode_FromString(k.namesattr));
        if (!attr) return nullptr;
        PyObject *name = element_getattr(self, attr.ptr());
        if (name) {
            PyObject *r = PyUnicode_FromFormat("<ruzadeze.%s %U>", k.typename_, name);
            Py_DECREF(name);
            return r;
        }
        PyErr_Clear();  // the text form never fails over an unreadable name
    }
    return PyUnicode_FromFormat("<ruzadeze.%s>", k.typename_);
}

// ---- Var arithmetic: shared with the expression types ---------------------

PyObject *var_add(PyObject *a, PyObject *b) { return expr_add(a, b); }
// Number slots receive the operands in source order, whichever side the Var is on: `3 - x` arrives
// with `a` = 3 and `b` = x, so the order must be kept.
PyObject *var_sub(PyObject *a, PyObject *b) { return expr_sub(a, b); }
PyObject *var_mul(PyObject *a, PyObject *b) { return expr_mul(a, b); }
PyObject *var_truediv(PyObject *a, PyObject *b) { return expr_truediv(a, b); }
PyObject *var_pow(PyObject *a, PyObject *b, PyObject *c) { return expr_pow(a, b, c); }
PyObject *var_neg(PyObject *a) { return expr_neg(a); }
PyObject *var_pos(PyObject *a) { return Py_NewRef(a); }
PyObject *var_richcompare(PyObject *a, PyObject *b, int op) { return expr_richcompare(a, b, op); }
/// Identity hash: `==` builds a constraint, so equality never decides membership.
Py_hash_t var_hash(PyObject *a) { return PyBaseObject_Type.tp_hash(a); }

// Shared by all the handle types. The method descriptors point into this table, so it must have
// static lifetime; the same goes for the getset table below.
PyMethodDef handle_methods[] = {
    {"__cindex__", handle_cindex, METH_NOARGS, "The element's index in the solver model."},
    {"sameAs", handle_sameas, METH_O, interop::api::Var_sameAs},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef handle_getset[] = {
    {"index", handle_get_index, nullptr, interop::api::Var_index, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject *make_handle_type(nb::module_ m, HandleKind &k) {
    // Built anew for each kind because the index field has its own name in every class, such as
    // `_colno` or `_rowno`.
    PyMemberDef members[] = {
        {"_cmodel", T_OBJECT, offsetof(HandleObject, cmodel), 0, nullptr},
        {k.indexname, T_LONGLONG, offsetof(HandleObject, index), 0, nullptr},
        {nullptr, 0, 0, 0, nullptr},
    };  // copied into the type by PyType_FromSpec
    bool is_var = k.typeenum == ZTR_KIND_VAR;
    std::vector<PyType_Slot> slots = {
        {Py_tp_doc, const_cast<char *>(k.doc)},
        {Py_tp_new, reinterpret_cast<void *>(handle_new)},
        {Py_tp_dealloc, reinterpret_cast<void *>(handle_dealloc)},
        {Py_tp_getattro, reinterpret_cast<void *>(handle_getattro)},
        {Py_tp_setattro, reinterpret_cast<void *>(handle_setattro)},
        {Py_tp_repr, reinterpret_cast<void *>(handle_repr)},
        {Py_tp_methods, handle_methods},
        {Py_tp_getset, handle_getset},
        {Py_tp_members, members},
    };
    // Only Var gets operators. Comparison and hash have to be given together: a type that defines
    // tp_richcompare without tp_hash becomes unhashable. The other kinds inherit both from object
    // and compare by identity.
    if (is_var) {
        PyType_Slot arith[] = {
            {Py_nb_add, reinterpret_cast<void *>(var_add)},
            {Py_nb_subtract, reinterpret_cast<void *>(var_sub)},
            {Py_nb_multiply, reinterpret_cast<void *>(var_mul)},
            {Py_nb_true_divide, reinterpret_cast<void *>(var_truediv)},
            {Py_nb_power, reinterpret_cast<void *>(var_pow)},
            {Py_nb_negative, reinterpret_cast<void *>(var_neg)},
            {Py_nb_positive, reinterpret_cast<void *>(var_pos)},
            {Py_tp_richcompare, reinterpret_cast<void *>(var_richcompare)},
            {Py_tp_hash, reinterpret_cast<void *>(var_hash)},
        };
        slots.insert(slots.end(), std::begin(arith), std::end(arith));
    }
    slots.push_back({0, nullptr});
    // The type keeps a pointer to its name text: it lives for the process.
    static std::string names[6];
    // Relies on the `typeenum` values being distinct and between 1 and 6. A repeated value would
    // overwrite the name text of a type made earlier.
    names[k.typeenum - 1] = std::string("ruzadeze.") + k.typename_;
    PyType_Spec spec = {names[k.typeenum - 1].c_str(), static_cast<int>(sizeof(HandleObject)), 0, Py_TPFLAGS_DEFAULT,
                        slots.data()};
    // `release()` gives up ownership without dropping the reference, so the type lives on and the
    // raw pointer stored in `k.type` stays valid.
    auto *type = reinterpret_cast<PyTypeObject *>(interop::own(PyType_FromSpec(&spec)).release().ptr());
    // Makes calls of the class enter `handle_vectorcall`; without it they would go through an
    // argument tuple and `handle_new`, with the same result.
    type->tp_vectorcall = handle_vectorcall;
    nb::handle t(reinterpret_cast<PyObject *>(type));
    // Stored on the class, and readable from every handle because generic lookup also searches the
    // type.
    nb::setattr(t, "_typename", nb::str(k.typename_));
    nb::setattr(t, "_typeenum", nb::int_(k.typeenum));
    m.attr(k.typename_) = t;
    k.type = type;
    return type;
}

}  // namespace

void register_handles(nb::module_ m) {
    // The loop variable must be a reference: `make_handle_type` writes the new type into the row,
    // and a copy would leave the table's `type` null.
    for (HandleKind &k : kinds) make_handle_type(m, k);
    statics.Var = kinds[0].type;
    register_env(m);
    register_params(m);
    register_callbacks(m);
}

}  // namespace core
