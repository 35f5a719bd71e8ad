// Scalar expression arithmetic of ruzadeze._core: operand kinds, the degree
// ladder (number, Var, LinExpr, QuadExpr, NLExpr), comparisons that build
// constraint temporaries, and the registration of the expression types.
#include "core_api.hpp"
#include "errors.hpp"
#include "expr_common.hpp"
#include "interop.hpp"
#include "ztr_constants.h"

namespace core::expr {

// ---- operand kinds ----

bool is_var(PyObject *o) { return statics.Var && PyObject_TypeCheck(o, statics.Var); }
bool is_linexpr(PyObject *o) { return statics.LinExpr && PyObject_TypeCheck(o, statics.LinExpr); }
bool is_quadexpr(PyObject *o) { return statics.QuadExpr && PyObject_TypeCheck(o, statics.QuadExpr); }

Kind classify(PyObject *o, double *value) {
    PyTypeObject *t = Py_TYPE(o);
    if (PyFloat_CheckExact(o)) {
        *value = PyFloat_AS_DOUBLE(o);
        return Kind::Number;
    }
    if (t == statics.LinExpr) return Kind::Lin;
    if (t == statics.QuadExpr) return Kind::Quad;
    if (is_var(o)) return Kind::Var;
    if (PyLong_Check(o)) {
        *value = PyLong_AsDouble(o);
        return (*value == -1.0 && PyErr_Occurred()) ? Kind::Error : Kind::Number;
    }
    if (is_linexpr(o)) return Kind::Lin;
    if (is_quadexpr(o)) return Kind::Quad;
    if (statics.NLExpr && PyObject_TypeCheck(o, statics.NLExpr)) return Kind::NL;
    if (statics.GenExpr && PyObject_TypeCheck(o, statics.GenExpr)) return Kind::Gen;
    // Anything with a float value that is not a container (NumPy scalars,
    // Fraction, Decimal); NumPy arrays of any size stay Other so that their
    // own operators decide.
    PyNumberMethods *nb = t->tp_as_number;
    bool numeric = nb && (nb->nb_float || nb->nb_index);
    bool container =
        (t->tp_as_sequence && t->tp_as_sequence->sq_length) || (t->tp_as_mapping && t->tp_as_mapping->mp_length);
    if (numeric && !container) {
        double v = PyFloat_AsDouble(o);
        if (v == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            return Kind::Other;
        }
        *value = v;
        return Kind::Number;
    }
    return Kind::Other;
}

namespace {

bool linear(Kind k) { return k == Kind::Var || k == Kind::Lin; }
bool scalar_expr(Kind k) { return k == Kind::Var || k == Kind::Lin || k == Kind::Quad; }

PyObject *not_implemented() { Py_RETURN_NOTIMPLEMENTED; }

/// NLExpr of `opcode` over the tree of an NLExpr operand.
PyObject *nl_unary(int opcode, PyObject *a) {
    PyObject *t = coerce_to_tree(a);
    PyObject *node = t ? tree_unary(opcode, t) : nullptr;
    Py_XDECREF(t);
    PyObject *out = node ? nlexpr_new(node) : nullptr;
    Py_XDECREF(node);
    return out;
}

/// A LinExpr for a Var or LinExpr operand; `*owned` tells whether the
/// caller must release it.
Lin *as_lin(PyObject *o, Kind k, bool *owned) {
    if (k == Kind::Lin) {
        *owned = false;
        return reinterpret_cast<Lin *>(o);
    }
    *owned = true;
    return lin_from_operand(o, k, 0.0);
}

/// A QuadExpr without quadratic terms counts as its linear part.
bool quad_is_linear(PyObject *o, Kind k) { return k == Kind::Quad && quad_size(reinterpret_cast<Quad *>(o)) == 0; }

PyObject *add_sub(PyObject *a, PyObject *b, double sign) {
    double va = 0.0, vb = 0.0;
    Kind ka = classify(a, &va), kb = classify(b, &vb);
    if (ka == Kind::Error || kb == Kind::Error) return nullptr;
    if (ka == Kind::Other || kb == Kind::Other || ka == Kind::Gen || kb == Kind::Gen) return not_implemented();
    if (ka == Kind::Number && kb == Kind::Number) return not_implemented();
    if (ka == Kind::NL || kb == Kind::NL) return nl_binary(sign > 0 ? ZTR_OPCODE_PLUS : ZTR_OPCODE_MINUS, a, b);
    if (ka == Kind::Quad || kb == Kind::Quad) return reinterpret_cast<PyObject *>(quad_sum(a, ka, va, b, kb, vb, sign));
    return reinterpret_cast<PyObject *>(lin_sum(a, ka, va, b, kb, vb, sign));
}

/// `mult` times a Var, LinExpr or QuadExpr operand, as a new expression.
PyObject *scaled(PyObject *o, Kind k, double mult) {
    if (k == Kind::Quad) return reinterpret_cast<PyObject *>(quad_copy(reinterpret_cast<Quad *>(o), mult));
    Lin *le = lin_new();
    if (le && lin_add_operand(le, o, k, 0.0, mult) < 0) Py_CLEAR(le);
    return reinterpret_cast<PyObject *>(le);
}

PyObject *product(PyObject *a, Kind ka, PyObject *b, Kind kb) {
    bool own_a = false, own_b = false;
    // A QuadExpr without quadratic terms multiplies as its linear part.
    if (ka == Kind::Quad) {
        a = reinterpret_cast<PyObject *>(quad_lin(reinterpret_cast<Quad *>(a)));
        ka = Kind::Lin;
        if (!a) return nullptr;
    }
    if (kb == Kind::Quad) {
        b = reinterpret_cast<PyObject *>(quad_lin(reinterpret_cast<Quad *>(b)));
        kb = Kind::Lin;
        if (!b) return nullptr;
    }
    Lin *la = as_lin(a, ka, &own_a);
    Lin *lb = la ? as_lin(b, kb, &own_b) : nullptr;
    Quad *qe = lb ? lin_times_lin(la, lb) : nullptr;
    if (own_a) Py_XDECREF(la);
    if (own_b) Py_XDECREF(lb);
    return reinterpret_cast<PyObject *>(qe);
}

}  // namespace

}  // namespace core::expr

namespace core {

using namespace core::expr;

PyObject *expr_add(PyObject *a, PyObject *b) { return add_sub(a, b, 1.0); }

PyObject *expr_sub(PyObject *a, PyObject *b) { return add_sub(a, b, -1.0); }

PyObject *expr_mul(PyObject *a, PyObject *b) {
    double va = 0.0, vb = 0.0;
    Kind ka = classify(a, &va), kb = classify(b, &vb);
    if (ka == Kind::Error || kb == Kind::Error) return nullptr;
    if (ka == Kind::Other || kb == Kind::Other || ka == Kind::Gen || kb == Kind::Gen) return not_implemented();
    if (ka == Kind::Number && kb == Kind::Number) return not_implemented();
    if (ka == Kind::NL || kb == Kind::NL) return nl_binary(ZTR_OPCODE_MULTIPLY, a, b);
    if (ka == Kind::Number) return scaled(b, kb, va);
    if (kb == Kind::Number) return scaled(a, ka, vb);
    bool a_lin = linear(ka) || quad_is_linear(a, ka);
    bool b_lin = linear(kb) || quad_is_linear(b, kb);
    if (PyErr_Occurred()) return nullptr;
    // Degree above two has no scalar form here.
    if (!a_lin || !b_lin) return not_implemented();
    return product(a, ka, b, kb);
}

PyObject *expr_truediv(PyObject *a, PyObject *b) {
    double va = 0.0, vb = 0.0;
    Kind ka = classify(a, &va), kb = classify(b, &vb);
    if (ka == Kind::Error || kb == Kind::Error) return nullptr;
    if (ka == Kind::Other || kb == Kind::Other || ka == Kind::Gen || kb == Kind::Gen) return not_implemented();
    if (ka == Kind::NL || kb == Kind::NL) return nl_binary(ZTR_OPCODE_DIVIDE, a, b);
    if (kb != Kind::Number || !scalar_expr(ka)) return not_implemented();
    if (vb == 0.0) {
        return interop::set_error(PyExc_ZeroDivisionError, "float division by zero");
    }
    return scaled(a, ka, 1.0 / vb);
}

PyObject *expr_pow(PyObject *a, PyObject *b, PyObject *mod) {
    if (mod != Py_None) return not_implemented();
    double va = 0.0, vb = 0.0;
    Kind ka = classify(a, &va), kb = classify(b, &vb);
    if (ka == Kind::Error || kb == Kind::Error) return nullptr;
    if (ka == Kind::Other || kb == Kind::Other || ka == Kind::Gen || kb == Kind::Gen) return not_implemented();
    if (ka == Kind::NL && kb == Kind::Number && vb == 2.0) return nl_unary(ZTR_OPCODE_SQUARE, a);
    if (ka == Kind::NL || kb == Kind::NL) return nl_binary(ZTR_OPCODE_POW, a, b);
    if (kb == Kind::Number && vb == 2.0) {
        bool lin = linear(ka) || quad_is_linear(a, ka);
        if (PyErr_Occurred()) return nullptr;
        if (lin) return product(a, ka, a, ka);
    }
    return not_implemented();
}

PyObject *expr_neg(PyObject *a) {
    double va = 0.0;
    Kind ka = classify(a, &va);
    if (ka == Kind::Error) return nullptr;
    if (scalar_expr(ka)) return scaled(a, ka, -1.0);
    if (ka == Kind::NL) return nl_unary(ZTR_OPCODE_UMINUS, a);
    return interop::set_error(PyExc_TypeError, "bad operand type for unary -: '%.200s'", Py_TYPE(a)->tp_name);
}

namespace {

bool expression_kind(Kind k) { return k == Kind::Var || k == Kind::Lin || k == Kind::Quad || k == Kind::NL; }

/// a != b: no constraint states it. Between an expression and a number or
/// another expression it is refused, as the array classes refuse it, rather
/// than left to the identity comparison, whose bool would pass for a
/// constraint. Anything else compares by identity.
PyObject *not_equal(PyObject *a, PyObject *b) {
    double va = 0.0, vb = 0.0;
    Kind ka = classify(a, &va), kb = classify(b, &vb);
    if (ka == Kind::Error || kb == Kind::Error) return nullptr;
    bool operand_a = expression_kind(ka) || ka == Kind::Number, operand_b = expression_kind(kb) || kb == Kind::Number;
    if (!(expression_kind(ka) || expression_kind(kb)) || !operand_a || !operand_b) Py_RETURN_NOTIMPLEMENTED;
    try {
        interop::raise_zoltra(0, "Inequality constraints not supported");
    } catch (nb::python_error &e) {
        e.restore();
    }
    return nullptr;
}

}  // namespace

PyObject *expr_richcompare(PyObject *a, PyObject *b, int op) {
    char sense;
    switch (op) {
        case Py_LE: sense = ZTR_LESS_EQUAL; break;
        case Py_GE: sense = ZTR_GREATER_EQUAL; break;
        case Py_EQ: sense = ZTR_EQUAL; break;
        case Py_NE: return not_equal(a, b);
        default: Py_RETURN_NOTIMPLEMENTED;
    }
    double va = 0.0, vb = 0.0;
    Kind ka = classify(a, &va), kb = classify(b, &vb);
    if (ka == Kind::Error || kb == Kind::Error) return nullptr;
    if (ka == Kind::Number || ka == Kind::Other) Py_RETURN_NOTIMPLEMENTED;
    // The right side may also be a list or tuple: the bounds of a range,
    // which the constraint adder checks.
    bool bounds = PyList_Check(b) || PyTuple_Check(b);
    if (kb == Kind::Other && !bounds) Py_RETURN_NOTIMPLEMENTED;
    // A lone variable on the left becomes a one-term LinExpr, the form the
    // constraint adder reads for general and indicator constraints.
    if (ka == Kind::Var) {
        Lin *lhs = lin_from_operand(a, ka, 0.0);
        if (!lhs) return nullptr;
        PyObject *out = tempconstr_new(reinterpret_cast<PyObject *>(lhs), sense, b);
        Py_DECREF(lhs);
        return out;
    }
    return tempconstr_new(a, sense, b);
}

namespace expr {

PyObject *inplace_mul(PyObject *self, PyObject *other, ScaleInPlace scale) {
    double value = 0.0;
    Kind k = classify(other, &value);
    if (k == Kind::Error) return nullptr;
    if (k == Kind::Number) {
        if (scale(self, value) < 0) return nullptr;
        return Py_NewRef(self);
    }
    return expr_mul(self, other);
}

PyObject *inplace_truediv(PyObject *self, PyObject *other, ScaleInPlace scale) {
    double value = 0.0;
    Kind k = classify(other, &value);
    if (k == Kind::Error) return nullptr;
    if (k == Kind::Number) {
        if (value == 0.0) {
            return interop::set_error(PyExc_ZeroDivisionError, "float division by zero");
        }
        if (scale(self, 1.0 / value) < 0) return nullptr;
        return Py_NewRef(self);
    }
    return expr_truediv(self, other);
}

int add_type(PyObject *module, PyType_Spec *spec, PyObject *base, const char *name, PyTypeObject **out) {
    PyObject *type = PyType_FromModuleAndSpec(module, spec, base);
    if (!type) return -1;
    *out = reinterpret_cast<PyTypeObject *>(type);
    return PyModule_AddObjectRef(module, name, type);
}

}  // namespace expr

void register_expressions(nb::module_ m) {
    PyObject *mod = m.ptr();
    if (register_linexpr(mod) < 0 || register_quadexpr(mod) < 0 || register_nlexpr(mod) < 0 ||
        register_tempconstr(mod) < 0 || register_tupledict(mod) < 0)
        interop::raise_pending();
}

}  // namespace core
