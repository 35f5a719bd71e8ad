// Expression coercion: the many kinds of expression a user may pass become
// the one form a solver call needs (scalar linear or quadratic, nonlinear),
// plus the two pattern splits of the constraint adders.
#include <cmath>
#include <vector>

#include "modelaid.hpp"

namespace modelaid {
namespace {

// Looks only at the object's real type and its bases, so subclasses pass and no Python code runs.
bool is_type(nb::handle obj, PyTypeObject *type) { return PyObject_TypeCheck(obj.ptr(), type); }

bool is_scalar(nb::handle obj) {
    nb::object r = interop::own(PyObject_CallOneArg(statics.isscalar, obj.ptr()));
    return interop::truth(r);
}

/// size() == 0 by the interpreter's equality.
bool has_no_terms(nb::handle expr) {
    nb::object n = expr.attr("size")();
    nb::object zero = nb::int_(0);
    return interop::check(PyObject_RichCompareBool(n.ptr(), zero.ptr(), Py_EQ)) == 1;
}

nb::object new_linexpr(nb::handle arg) {
    return interop::own(PyObject_CallOneArg(reinterpret_cast<PyObject *>(statics.LinExpr), arg.ptr()));
}

nb::object new_quadexpr(nb::handle arg) {
    return interop::own(PyObject_CallOneArg(reinterpret_cast<PyObject *>(statics.QuadExpr), arg.ptr()));
}

// The result of `_normalize` is dropped and the same object is returned, so the call must do its
// work in place.
nb::object normalized(nb::object expr) {
    expr.attr("_normalize")();
    return expr;
}

/// `a, b, ... = seq` with exactly `count` values, as the interpreter unpacks.
std::vector<nb::object> unpack_exactly(nb::handle seq, Py_ssize_t count) {
    nb::object it = interop::own(PyObject_GetIter(seq.ptr()));
    std::vector<nb::object> out;
    // One item beyond `count` is fetched to detect a surplus; the rest of the iterator is not
    // drained. That item is released by hand because the raise leaves before anything owns it.
    while (PyObject *item = PyIter_Next(it.ptr())) {
        if (static_cast<Py_ssize_t>(out.size()) == count) {
            Py_DECREF(item);
            interop::raise(PyExc_ValueError, "too many values to unpack (expected %zd)", count);
        }
        out.push_back(nb::steal(item));
    }
    // PyIter_Next returns null both at the end and on an error, so a pending error must be raised
    // before the count is judged.
    interop::check_pending();
    if (static_cast<Py_ssize_t>(out.size()) < count)
        interop::raise(PyExc_ValueError, "not enough values to unpack (expected %zd, got %zd)", count,
                       static_cast<Py_ssize_t>(out.size()));
    return out;
}

bool equals(nb::handle a, nb::handle b) {
    return interop::check(PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ)) == 1;
}

}  // namespace

// Tries the kinds in turn, scalars and linear forms first, and raises for an argument that matches
// none. Callers get a linear expression, or a quadratic one when quadratic terms remain.
nb::object simpleexpr(nb::handle arg) {
    if (is_scalar(arg) || is_instance(arg, statics.Var) || is_type(arg, statics.LinExpr))
        return normalized(new_linexpr(arg));
    if (is_instance(arg, statics.MVar) || is_instance(arg, statics.MLinExpr))
        // The array's one element as the array holds it, without normalization.
        return new_linexpr(arg.attr("item")());
    if (is_instance(arg, statics.MQuadExpr)) {
        // The compact form is refused only while assertions are enabled.
        if (interop::assertions_enabled() && interop::truth(arg.attr("_is_compact")))
            interop::raise_object(PyExc_AssertionError);
        nb::object q = arg.attr("item")();
        if (has_no_terms(q)) return normalized(q.attr("getLinExpr")());
        return normalized(q);
    }
    if (is_type(arg, statics.QuadExpr)) {
        // A quadratic expression without quadratic terms comes back linear.
        if (has_no_terms(arg)) return normalized(new_linexpr(arg.attr("getLinExpr")()));
        return normalized(new_quadexpr(arg));
    }
    interop::raise_zoltra_args(statics.err_convert);
}

// Single expressions and scalars become NLExpr, the matrix kinds MNLExpr. An argument that is
// already nonlinear comes back as the same object, so changing the result changes the caller's
// expression.
nb::object coerce_into_nlexpr(nb::handle nle) {
    if (is_instance(nle, statics.NLExpr)) return nb::borrow(nle);
    nb::handle NLExpr(statics.NLExpr), MNLExpr(statics.MNLExpr);
    if (is_instance(nle, statics.Var)) return NLExpr.attr("_from_var")(nle);
    if (is_type(nle, statics.LinExpr)) return NLExpr.attr("_from_linexpr")(nle);
    if (is_type(nle, statics.QuadExpr)) return NLExpr.attr("_from_quadexpr")(nle);
    if (is_scalar(nle)) return NLExpr.attr("_from_constant")(nle);
    if (is_instance(nle, statics.MVar)) return MNLExpr.attr("_from_mvar")(nle);
    if (is_instance(nle, statics.MLinExpr)) return MNLExpr.attr("_from_mlinexpr")(nle);
    if (is_instance(nle, statics.MQuadExpr)) return MNLExpr.attr("_from_mquadexpr")(nle);
    if (is_instance(nle, statics.MNLExpr)) return nb::borrow(nle);
    nb::object text = fstring_text(nle);
    interop::raise(PyExc_ValueError, "Could not convert %U to NLExpr", text.ptr());
}

// Splits `left - constant` into (left, constant), otherwise returns (nle, 0.0); either way the
// expression equals first minus second. Only the root is examined: x*y - 3 gives (x*y, 3), while 5
// - x stays whole because its right child is no constant.
nb::object unpack_minus(nb::handle nle) {
    nb::object tree = nle.attr("_root");
    if (equals(tree.attr("opcode"), ztr("OPCODE_MINUS"))) {
        std::vector<nb::object> lr = unpack_exactly(tree.attr("children"), 2);
        if (equals(lr[1].attr("opcode"), ztr("OPCODE_CONSTANT"))) {
            // A constant node holds its number as its only child.
            std::vector<nb::object> c = unpack_exactly(lr[1].attr("children"), 1);
            // The child is a bare tree node, so it is wrapped to give callers an expression again.
            nb::object left = interop::own(PyObject_CallOneArg(statics.NLExpr, lr[0].ptr()));
            return nb::make_tuple(left, c[0]);
        }
    }
    return nb::make_tuple(nle, 0.0);
}

// Recognises an array whose cells are each one variable with coefficient 1 plus a constant, and
// returns the variables with the negated constants. One cell that does not fit rejects the whole
// array with `none_pair`. For x - 3 the result is x and 3, so x - 3 == 0 can be read as x == 3.
nb::object convert_mle_to_predvar_predval(nb::handle mle) {
    nb::object np = interop::numpy();
    nb::object expr = nb::borrow(mle);
    // The cells are read from `_learr`, so a compact expression is expanded first.
    if (interop::truth(expr.attr("_is_compact"))) expr = expr.attr("_to_full")();
    nb::object learr = expr.attr("_learr");

    nb::object one = nb::int_(1);
    nb::object it = interop::own(PyObject_GetIter(learr.attr("flat").ptr()));
    while (PyObject *raw = PyIter_Next(it.ptr())) {
        nb::object cell = nb::steal(raw);
        if (!equals(cell.attr("size")(), one)) return nb::borrow(statics.none_pair);
        nb::object coeff = cell.attr("getCoeff")(0);
        double c = PyFloat_AsDouble(coeff.ptr());
        // -1.0 is also PyFloat_AsDouble's error return, so only then is a pending error looked
        // for. A real -1.0 goes on and is refused below, as its distance from 1 is 2.
        if (c == -1.0) interop::check_pending();
        // Written as a refusal test so that a NaN coefficient is not refused.
        if (std::fabs(c - 1.0) >= 1e-6) return nb::borrow(statics.none_pair);
    }
    // The loop also ends when the iterator fails; without this check a partly examined array would
    // be accepted.
    interop::check_pending();

    nb::object first_var = nb::cpp_function([](nb::handle le) { return le.attr("getVar")(0); });
    // With the output type given, `vectorize` need not call the function to find it, which would
    // fail on an empty array. The object type lets the result hold variables.
    nb::list otypes;
    otypes.append(nb::handle(reinterpret_cast<PyObject *>(&PyBaseObject_Type)));
    nb::object vectorized = np.attr("vectorize")(first_var, nb::arg("otypes") = otypes);
    nb::object predvar = nb::handle(statics.MVar)(vectorized(learr));
    // Moving the constant to the other side of the relation flips its sign.
    nb::object predval = interop::own(PyNumber_Negative(expr.attr("getConstant")().ptr()));
    return nb::make_tuple(predvar, predval);
}

}  // namespace modelaid
