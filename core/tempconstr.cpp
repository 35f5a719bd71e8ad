// TempConstr: the constraint temporary that comparisons build and the model's
// constraint adders consume (left side, sense, right side).
#include "api_docs.hpp"
#include "core_api.hpp"
#include "expr_common.hpp"
#include "ztr_constants.h"

namespace core::expr {

namespace {

struct Temp {
    PyObject_HEAD PyObject *lhs;
    PyObject *sense;  // one-character str
    PyObject *rhs;
};

Temp *as_temp(PyObject *o) { return reinterpret_cast<Temp *>(o); }

/// What kind of array the left side is: 0 none, 1 a variable array, 2 an
/// array expression (linear, quadratic or nonlinear); -1 with an error set.
/// Before `_ndexpr` hands its classes over, no object is one of its arrays.
int array_side(PyObject *o) {
    for (int kind = 0; kind < interop::ARRAY_KINDS; ++kind) {
        PyObject *cls = statics.array_classes[kind];
        if (!cls) continue;
        int is = PyObject_IsInstance(o, cls);
        if (is < 0) return -1;
        if (is) return kind == interop::ARRAY_VARS ? 1 : 2;
    }
    return 0;
}

/// True for a float or int equal to zero. Never leaves an error set: an int
/// beyond a C long is simply not zero.
bool is_zero_number(PyObject *o) {
    if (PyFloat_Check(o)) return PyFloat_AS_DOUBLE(o) == 0.0;
    if (!PyLong_Check(o)) return false;
    int overflow = 0;
    long v = PyLong_AsLongAndOverflow(o, &overflow);
    if (v == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    return overflow == 0 && v == 0;
}

/// Builds the temporary. An array left side holds the whole constraint:
/// it becomes lhs - rhs, and the right side 0.0, since the array adders read
/// the left side alone and would otherwise drop the right side.
PyObject *make(PyTypeObject *type, PyObject *lhs, PyObject *sense, PyObject *rhs) {
    PyObject *l = nullptr, *r = nullptr;
    double v = 0.0;
    Kind k = classify(lhs, &v);
    if (k == Kind::Error) return nullptr;
    int arr = (k == Kind::Other) ? array_side(lhs) : 0;
    if (arr < 0) return nullptr;
    if (arr) {
        // An expression compared with zero already is the whole constraint;
        // a variable array always becomes an expression.
        l = (arr == 2 && is_zero_number(rhs)) ? Py_NewRef(lhs) : PyNumber_Subtract(lhs, rhs);
        // A right side the array cannot subtract (None, a list) is kept as
        // given; the adder refuses it. Other errors, such as shapes that do
        // not broadcast, are the comparison's own.
        if (!l && PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            arr = 0;
        } else if (!l) {
            return nullptr;
        } else {
            r = PyFloat_FromDouble(0.0);
            if (!r) {
                Py_DECREF(l);
                return nullptr;
            }
        }
    }
    if (!arr) {
        l = Py_NewRef(lhs);
        r = Py_NewRef(rhs);
    }
    PyObject *self = type->tp_alloc(type, 0);
    if (!self) {
        Py_DECREF(l);
        Py_DECREF(r);
        return nullptr;
    }
    as_temp(self)->lhs = l;
    as_temp(self)->sense = Py_NewRef(sense);
    as_temp(self)->rhs = r;
    return self;
}

int temp_traverse(PyObject *self, visitproc visit, void *arg) {
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(as_temp(self)->lhs);
    Py_VISIT(as_temp(self)->sense);
    Py_VISIT(as_temp(self)->rhs);
    return 0;
}

int temp_clear(PyObject *self) {
    Py_CLEAR(as_temp(self)->lhs);
    Py_CLEAR(as_temp(self)->sense);
    Py_CLEAR(as_temp(self)->rhs);
    return 0;
}

PyObject *temp_tp_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
    static const char *kwlist[] = {"lhs", "sense", "rhs", nullptr};
    PyObject *lhs, *sense, *rhs;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OUO:TempConstr", const_cast<char **>(kwlist), &lhs, &sense, &rhs))
        return nullptr;
    return make(type, lhs, sense, rhs);
}

PyObject *temp_get(PyObject *self, void *which) {
    Temp *t = as_temp(self);
    PyObject *v = which == nullptr ? t->lhs : (reinterpret_cast<intptr_t>(which) == 1 ? t->sense : t->rhs);
    return Py_NewRef(v ? v : Py_None);
}

/// (predicate) >> (constraint): an implication temporary, sense "I".
PyObject *temp_rshift(PyObject *a, PyObject *b) {
    if (!PyObject_TypeCheck(a, statics.TempConstr) || !PyObject_TypeCheck(b, statics.TempConstr))
        Py_RETURN_NOTIMPLEMENTED;
    return tempconstr_new(a, 'I', b);
}

/// The one truth value a constraint has: `x == y` of two variables is true
/// exactly when they are the same variable, so `list.index`, `in` and
/// `remove` over variables find the right one. Every other constraint has
/// none: Python would otherwise reduce a chained comparison
/// `lb <= expr <= ub` to its last part and drop the lower bound.
int temp_bool(PyObject *self) {
    Temp *t = as_temp(self);
    if (t->sense && PyUnicode_Check(t->sense) && PyUnicode_GetLength(t->sense) == 1 &&
        PyUnicode_READ_CHAR(t->sense, 0) == ZTR_EQUAL && t->lhs && t->rhs && is_var(t->rhs) && is_linexpr(t->lhs)) {
        auto *l = reinterpret_cast<Lin *>(t->lhs);
        if (l->constant == 0.0 && (l->pending == nullptr || l->pending == Py_None) && PyList_Check(l->vars) &&
            PyList_Check(l->coeffs) && PyList_GET_SIZE(l->vars) == 1 && PyList_GET_SIZE(l->coeffs) == 1 &&
            PyFloat_Check(PyList_GET_ITEM(l->coeffs, 0)) && PyFloat_AS_DOUBLE(PyList_GET_ITEM(l->coeffs, 0)) == 1.0 &&
            is_var(PyList_GET_ITEM(l->vars, 0)))
            return PyList_GET_ITEM(l->vars, 0) == t->rhs;
    }
    interop::set_error(PyExc_TypeError, "A constraint has no truth value (for lb <= expr <= ub, use Model.addRange)");
    return -1;
}

PyObject *temp_repr(PyObject *self) {
    Temp *t = as_temp(self);
    return PyUnicode_FromFormat("<ruzadeze.TempConstr: %R %U %R>", t->lhs, t->sense, t->rhs);
}

PyGetSetDef temp_getset[] = {
    {"_lhs", temp_get, nullptr, "Left side.", nullptr},
    {"_sense", temp_get, nullptr, "Sense: '<', '>', '=' or 'I' for an implication.", reinterpret_cast<void *>(1)},
    {"_rhs", temp_get, nullptr, "Right side.", reinterpret_cast<void *>(2)},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyType_Slot temp_slots[] = {{Py_tp_doc, const_cast<char *>(interop::api::TempConstr_doc)},
                            {Py_tp_new, reinterpret_cast<void *>(temp_tp_new)},
                            {Py_tp_dealloc, reinterpret_cast<void *>(gc_dealloc<temp_clear>)},
                            {Py_tp_traverse, reinterpret_cast<void *>(temp_traverse)},
                            {Py_tp_clear, reinterpret_cast<void *>(temp_clear)},
                            {Py_tp_getset, temp_getset},
                            {Py_tp_repr, reinterpret_cast<void *>(temp_repr)},
                            {Py_nb_rshift, reinterpret_cast<void *>(temp_rshift)},
                            {Py_nb_bool, reinterpret_cast<void *>(temp_bool)},
                            {0, nullptr}};

}  // namespace

PyObject *tempconstr_new(PyObject *lhs, char sense, PyObject *rhs) {
    PyObject *s = PyUnicode_FromStringAndSize(&sense, 1);
    if (!s) return nullptr;
    PyObject *out = make(statics.TempConstr, lhs, s, rhs);
    Py_DECREF(s);
    return out;
}

int register_tempconstr(PyObject *module) {
    PyType_Spec spec = {"ruzadeze._core.TempConstr", sizeof(Temp), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC, temp_slots};
    return add_type(module, &spec, nullptr, "TempConstr", &statics.TempConstr);
}

}  // namespace core::expr

namespace core {

int register_array(int kind, PyObject *cls) noexcept {
    if (kind < 0 || kind >= interop::ARRAY_KINDS || !PyType_Check(cls)) {
        interop::set_error(PyExc_TypeError, "an array class is a class of kind 0 to %d", interop::ARRAY_KINDS - 1);
        return -1;
    }
    Py_XSETREF(statics.array_classes[kind], Py_NewRef(cls));
    return 0;
}

}  // namespace core
