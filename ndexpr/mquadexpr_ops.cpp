// Operators of MQuadExpr: sums and differences, products and quotients with
// constants, comparisons into constraint temporaries, unary operators,
// powers and matrix products. Products with expressions and every power go
// through the nonlinear array class.
#include "builders.hpp"
#include "mquadexpr.hpp"

namespace ndexpr::mq {

using namespace nb::literals;

namespace {

// Routes that leave the quadratic class come through here: sums with an NLExpr, products with and
// quotients involving expressions, powers, and matrix products with expression arrays. Self stays
// as it is; the caller applies the operator to the array returned.
nb::object to_nonlinear(nb::handle self) { return global("MNLExpr").attr("_from_mquadexpr")(self); }

nb::object sub(nb::handle a, nb::handle b) { return interop::own(PyNumber_Subtract(a.ptr(), b.ptr())); }
nb::object truediv(nb::handle a, nb::handle b) { return interop::own(PyNumber_TrueDivide(a.ptr(), b.ptr())); }

// These tests accept subclasses too. Apart from the LinExpr test, which compares against a stored
// type pointer, they look the class up by name at each call.
bool is_nlexpr(nb::handle v) { return is_instance(v, global("NLExpr")); }
bool is_var(nb::handle v) { return is_instance(v, global("Var")); }
bool is_linexpr(nb::handle v) { return PyObject_TypeCheck(v.ptr(), statics.LinExpr_type) != 0; }
bool is_mvar(nb::handle v) { return is_instance(v, global("MVar")); }
bool is_mlinexpr(nb::handle v) { return is_instance(v, global("MLinExpr")); }
bool is_mquadexpr(nb::handle v) { return is_instance(v, global("MQuadExpr")); }

/// A `_core` scalar expression or an array class up to degree two.
bool is_expression(nb::handle v) {
    return is_var(v) || is_linexpr(v) || is_quadexpr(v) || is_nlexpr(v) || is_mvar(v) || is_mlinexpr(v) ||
           is_mquadexpr(v);
}

// Asks the class whether a result of this shape may stay compact. The workers pass the shape of
// the finished linear part, because broadcasting can make it larger than self.
bool allows_compact(nb::handle shape) { return interop::truth(global("MQuadExpr").attr("_allows_compact")(shape)); }

/// Python's float() of a value (numeric texts pass).
double py_float(nb::handle v) {
    // PyFloat_AS_DOUBLE does no type check, so the value must go through PyNumber_Float first,
    // which yields a real float object.
    nb::object f = interop::own(PyNumber_Float(v.ptr()));
    return PyFloat_AS_DOUBLE(f.ptr());
}

/// The compact ladder applies: self compact and `_keep_compact` equal to 1.
/// Otherwise self is switched to the full form first.
bool compact_ladder(nb::handle self) {
    // A false result also means that self is now in full form, so a caller may go straight to a
    // full worker. The switch happens on self itself, not on a copy.
    if (is_compact(self) && class_keeps_compact()) return true;
    self.attr("_convert_to_full")();
    return false;
}

/// New cells for `shape`: copies of the broadcast cells of `qearr`, each
/// then given the matching cell of `other` (when given) through `add`.
nb::object combined_cells(nb::handle qearr, nb::handle other, nb::handle shape) {
    nb::object np = numpy();
    // Broadcasting repeats cell objects instead of duplicating them. With cells of shape (1, 3)
    // and a target shape (2, 3), positions 0 and 3 in C order are one and the same QuadExpr.
    std::vector<nb::object> a = object_cells(np.attr("broadcast_to")(qearr, shape));
    std::vector<nb::object> b;
    if (!other.is_none()) b = object_cells(np.attr("broadcast_to")(other, shape));
    nb::object name = nb::str("add");
    return mle::full_array(shape, [&](Py_ssize_t k) {
        // The copy per position keeps result cells independent. Without it, adding into one cell
        // would also change its broadcast twins and the operand the cell came from.
        nb::object q = copy_quadexpr(a[static_cast<size_t>(k)].ptr());
        if (!b.empty()) {
            PyObject *s = b[static_cast<size_t>(k)].ptr();
            // Called for its type check alone: a cell of the other operand that is no QuadExpr
            // raises TypeError before anything is added.
            quad_layout(s);
            interop::own(PyObject_CallMethodOneArg(q.ptr(), name.ptr(), s));
        }
        return q;
    });
}

// ---------------------------------------------------------------- sums

bool exact(nb::handle obj, PyObject *cls) { return Py_TYPE(obj.ptr()) == reinterpret_cast<PyTypeObject *>(cls); }

/// self + v for a real number v, when self is a compact MQuadExpr of this
/// class with a compact linear part and both classes keep the compact
/// state: what `copy()` followed by `+= v` makes (the merged triple copied,
/// the linear part copied, v added to the copy's constants), built without
/// the operators' dispatch. An empty object when self is anything else.
nb::object compact_plus_number(nb::handle self, double v) {
    // The exact type is required because a subclass may override `copy` or `+=`, and this shortcut
    // would bypass such overrides.
    if (!exact(self, statics.MQuadExpr)) return nb::object();
    nb::object parts = getf(self, statics.s_quadparts), ndle = getf(self, statics.s_ndle);
    // Each of these conditions must hold for the shortcut to match the general path. On an empty
    // object mq_add simply carries on with its normal dispatch, so declining here costs nothing
    // but the tests.
    if (parts.is_none() || !PyList_Check(parts.ptr()) || !getf(self, statics.s_qearr).is_none() ||
        !exact(ndle, statics.MLinExpr) || !mle::is_compact(ndle) || !class_keeps_compact() ||
        !mle::keep_compact(statics.MLinExpr))
        return nb::object();
    nb::object quad = self.attr("_copy_quadparts")();
    nb::object lin = mle::copy(ndle);
    nb::object number = nb::float_(v);
    if (exact(lin, statics.MLinExpr) && mle::is_compact(lin)) {
        // `+=` of a number adds it into the copy's own constants, in place.
        nb::object sum = inplace_add(getf(lin, statics.s_const), number);
        setf(lin, statics.s_const, sum);
    } else {
        lin = inplace_add(lin, number);
    }
    // Both parts are copies made above, so the new expression shares neither its triples nor its
    // constants with self.
    return build::compact_mquadexpr(quad, lin);
}

// Tries the float shortcut, then the nonlinear route, and only then settles the form of self. The
// order matters: the form switch changes self, so operands handled by the first two routes leave
// it alone.
nb::object mq_add(nb::handle self, nb::handle other) {
    if (PyFloat_Check(other.ptr())) {
        nb::object r = compact_plus_number(self, PyFloat_AS_DOUBLE(other.ptr()));
        if (r.is_valid()) return r;
    }
    if (is_nlexpr(other)) return add(to_nonlinear(self), other);
    bool compact = compact_ladder(self);
    // Array operands go to a worker matching the form of self. The worker is looked up on the
    // object by name, so a subclass can replace it.
    if (is_mlinexpr(other) || is_mvar(other) || is_ndarray(other) || issparse(other))
        return compact ? self.attr("_add_compact_mlinexpr")(other) : self.attr("_add_full_mlinexpr")(other);
    // A single term is added in place to a copy, which leaves self unchanged and needs no compact
    // or full variant.
    if (isscalar(other) || is_var(other) || is_linexpr(other) || is_quadexpr(other))
        return inplace_add(self.attr("copy")(), other);
    if (is_mquadexpr(other))
        return compact ? self.attr("_add_compact_mquadexpr")(other) : self.attr("_add_full_mquadexpr")(other);
    // Returning NotImplemented lets Python try the reflected operator of the other operand before
    // it raises TypeError.
    return nb::not_implemented();
}

// The linear sum is formed first because its broadcast shape decides the outcome: either the
// triples are copied as they are, or the quadratic part is spelled out once per cell.
nb::object mq_add_compact_mlinexpr(nb::handle self, nb::handle other) {
    nb::object ndle = add(self.attr("_ndle"), other);
    nb::object shape = ndle.attr("shape");
    nb::object mq = global("MQuadExpr");
    if (allows_compact(shape)) {
        // A result without cells carries no triples, so self's are not copied in that case.
        nb::object parts = as_ssize(ndle.attr("size")) == 0 ? nb::list() : self.attr("_copy_quadparts")();
        return make_compact(mq, parts, ndle);
    }
    // The one quadratic expression is extracted once and copied for each cell. If a self of shape
    // (1,) grows to (3,) and compact form is refused, the result holds three separate QuadExpr
    // objects with equal terms.
    nb::object qe = self.attr("_extract_quadexpr")();
    nb::object cells = mle::full_array(shape, [&](Py_ssize_t) { return copy_quadexpr(qe.ptr()); });
    return make_full(mq, cells, ndle);
}

// Passing None as the second cell source makes combined_cells do a plain broadcast copy. The other
// operand affects the linear part and, through its shape, the number of cells.
nb::object mq_add_full_mlinexpr(nb::handle self, nb::handle other) {
    nb::object ndle = add(self.attr("_ndle"), other);
    nb::object cells = combined_cells(self.attr("_qearr"), nb::none(), ndle.attr("shape"));
    return make_full(global("MQuadExpr"), cells, ndle);
}

nb::object mq_add_full_mquadexpr(nb::handle self, nb::handle other_in) {
    nb::object other = nb::borrow(other_in);
    // `_to_full` hands back the expression to use, so the local handle is rebound and the caller's
    // operand is not switched, unlike with `_convert_to_full`.
    if (is_compact(other)) other = other.attr("_to_full")();
    nb::object ndle = add(self.attr("_ndle"), other.attr("_ndle"));
    nb::object cells = combined_cells(self.attr("_qearr"), other.attr("_qearr"), ndle.attr("shape"));
    return make_full(global("MQuadExpr"), cells, ndle);
}

nb::object mq_add_compact_mquadexpr(nb::handle self, nb::handle other) {
    // Mixed forms are added in full form. The full worker is called on the result of `_to_full`,
    // so self itself is not replaced here.
    if (!is_compact(other)) return self.attr("_to_full")().attr("_add_full_mquadexpr")(other);
    nb::object ndle = add(self.attr("_ndle"), other.attr("_ndle"));
    nb::list parts;
    // The gathered list holds the operands' own triples, self's before other's, not copies. The
    // branches below have to deal with that sharing.
    for (nb::handle src : {self, other}) {
        nb::object it = interop::own(PyObject_GetIter(src.attr("_quadparts").ptr()));
        while (PyObject *raw = PyIter_Next(it.ptr())) parts.append(nb::steal(raw));
        // PyIter_Next returns null both at the end and on an error, so the pending error has to be
        // checked after the loop.
        interop::check_pending();
    }
    nb::object mq = global("MQuadExpr");
    Py_ssize_t n = length(parts);
    if (as_ssize(ndle.attr("size")) == 0 || n == 0) return make_compact(mq, nb::list(), ndle);
    // With a single triple there is nothing to merge, so its three members are copied one by one.
    // Otherwise the result would hold the very objects of whichever operand supplied it.
    if (n == 1) {
        auto xqy = unpack(parts[0], 3);
        nb::list one;
        one.append(nb::make_tuple(xqy[0].attr("copy")(), xqy[1].attr("copy")(), xqy[2].attr("copy")()));
        return make_compact(mq, one, ndle);
    }
    // Two or more triples are first placed in the result and then concatenated there, so the step
    // works on the result's list and not on either operand's.
    nb::object res = make_compact(mq, parts, ndle);
    res.attr("_concat_quadparts")();
    return res;
}

// For an NLExpr the left operand stays on the left. In the other cases the sum is handed to `self
// + other`, so the type tests are written once, in mq_add.
nb::object mq_radd(nb::handle self, nb::handle other) {
    if (is_nlexpr(other)) return add(other, to_nonlinear(self));
    return add(self, other);
}

nb::object mq_sub(nb::handle self, nb::handle other) {
    // A number: self + (-1.0 * other), added straight away.
    if (PyFloat_Check(other.ptr()) || PyLong_CheckExact(other.ptr())) return mq_add(self, times_minus_one(other));
    if (is_nlexpr(other)) return sub(to_nonlinear(self), other);
    // The operand types are listed before negating, so that an unknown type gets NotImplemented
    // rather than an error from times_minus_one.
    if (is_var(other) || is_linexpr(other) || is_quadexpr(other) || is_ndarray(other) || is_mvar(other) ||
        is_mlinexpr(other) || is_mquadexpr(other) || isscalar(other) || issparse(other))
        return add(self, times_minus_one(other));
    return nb::not_implemented();
}

nb::object mq_rsub(nb::handle self, nb::handle other) {
    if (is_nlexpr(other)) return sub(other, to_nonlinear(self));
    // Computes `other - self` as `(-1.0 * self) + other`. The product is a new object, so self
    // keeps its signs.
    return add(mul(nb::float_(-1.0), self), other);
}

// There is no type test here: whatever can be negated is passed on to the in-place add, which
// decides about it.
nb::object mq_isub(nb::handle self, nb::handle other) { return inplace_add(self, times_minus_one(other)); }

// ---------------------------------------------------------------- products

nb::object scaled_copy(nb::handle self, nb::handle number) {
    // The multiplier becomes a Python float before the in-place product on the copy, so that
    // product sees one number type whatever scalar was given.
    nb::object c = self.attr("copy")();
    return c.attr("__imul__")(nb::float_(py_float(number)));
}

// Expressions are tested first, as a product with one may exceed degree two and needs the
// nonlinear class. Constants keep the result quadratic and are handled by the workers or by
// scaled_copy.
nb::object mq_mul(nb::handle self, nb::handle other) {
    if (is_expression(other)) return mul(to_nonlinear(self), other);
    bool compact = compact_ladder(self);
    // The worker name is chosen after the form is settled, so it matches what self holds now.
    // Sparse operands are made dense and share the same worker.
    const char *worker = compact ? "_mul_compact_ndarray" : "_mul_full_ndarray";
    if (is_ndarray(other)) return self.attr(worker)(other);
    if (issparse(other)) return self.attr(worker)(other.attr("toarray")());
    if (isscalar(other)) return scaled_copy(self, other);
    return nb::not_implemented();
}

nb::object mq_mul_compact_ndarray(nb::handle self, nb::handle other) {
    nb::object ndle = mul(self.attr("_ndle"), other);
    nb::object mq = global("MQuadExpr");
    if (!allows_compact(ndle.attr("shape"))) {
        // The linear product above is dropped in this case. The full worker forms it again
        // together with the cells.
        self.attr("_convert_to_full")();
        return self.attr("_mul_full_ndarray")(other);
    }
    if (as_ssize(ndle.attr("size")) == 0) return make_compact(mq, nb::list(), ndle);
    // `item()` needs an array of exactly one element, whose value scales the whole quadratic part.
    double v = PyFloat_AsDouble(other.attr("item")().ptr());
    // PyFloat_AsDouble signals failure by returning -1.0, which is also a valid multiplier. The
    // error state is therefore looked at just for that value.
    if (v == -1.0) interop::check_pending();
    nb::object parts = self.attr("_copy_quadparts")();
    nb::object f = nb::float_(v);
    nb::object it = interop::own(PyObject_GetIter(parts.ptr()));
    while (PyObject *raw = PyIter_Next(it.ptr())) {
        nb::object part = nb::steal(raw);
        auto xqy = unpack(part, 3);
        // Only the middle member of a triple is scaled, since scaling one factor scales the whole
        // product: data [1, 2] times 3 becomes [3, 6]. It is done in place, on the copies made
        // above, so self's matrices are untouched.
        inplace_mul(xqy[1].attr("data"), f);
    }
    interop::check_pending();
    return make_compact(mq, parts, ndle);
}

nb::object mq_mul_full_ndarray(nb::handle self, nb::handle other) {
    nb::object ndle = mul(self.attr("_ndle"), other);
    nb::object prod = mul(self.attr("_qearr"), other);
    // NumPy returns the bare object instead of an array when both operands are 0-d, so that single
    // QuadExpr is wrapped back into a 0-d array.
    if (is_quadexpr(prod)) return make_full(global("MQuadExpr"), zero_d(prod), ndle);
    // Every cell must stay a quadratic expression: an object multiplier
    // holding expressions is refused.
    std::vector<nb::object> cells = object_cells(prod);
    for (Py_ssize_t i = 0; i < static_cast<Py_ssize_t>(cells.size()); ++i) {
        PyObject *cell = cells[static_cast<size_t>(i)].ptr();
        if (!PyObject_TypeCheck(cell, statics.QuadExpr_type))
            interop::raise(PyExc_TypeError, "a product of MQuadExpr cells gave %s, not a QuadExpr",
                           Py_TYPE(cell)->tp_name);
    }
    return make_full(global("MQuadExpr"), prod, ndle);
}

nb::object mq_rmul(nb::handle self, nb::handle other) {
    if (is_expression(other)) return mul(other, to_nonlinear(self));
    // Elementwise products with constants commute, so `other * self` is served by `self * other`.
    // Expressions above keep their place on the left.
    if (is_ndarray(other) || issparse(other) || isscalar(other)) return mul(self, other);
    return nb::not_implemented();
}

nb::object reciprocal(nb::handle number) {
    double f = py_float(number);
    // Tested by hand because C++ division by 0.0 gives an infinity instead of Python's exception.
    // The comparison also catches -0.0.
    if (f == 0.0) interop::raise(PyExc_ZeroDivisionError, "float division by zero");
    return nb::float_(1.0 / f);
}

nb::object mq_truediv(nb::handle self, nb::handle other) {
    if (is_ndarray(other)) return mul(self, mle::reciprocal_array(other));
    if (issparse(other)) return mul(self, mle::reciprocal_array(other.attr("toarray")()));
    if (isscalar(other)) return mul(self, reciprocal(other));
    if (is_expression(other)) return truediv(to_nonlinear(self), other);
    return nb::not_implemented();
}

nb::object mq_rtruediv(nb::handle self, nb::handle other) {
    // With self in the denominator the result is not quadratic, so each accepted numerator is
    // divided by the nonlinear form.
    if (isscalar(other) || is_ndarray(other) || is_var(other) || is_linexpr(other) || is_quadexpr(other) ||
        is_nlexpr(other))
        return truediv(other, to_nonlinear(self));
    if (issparse(other)) {
        nb::object conv = to_nonlinear(self);
        return truediv(other.attr("toarray")(), conv);
    }
    return nb::not_implemented();
}

nb::object mq_itruediv(nb::handle self, nb::handle other) {
    // `__imul__` is called by name on self, so the division updates the expression in place
    // instead of building a new one as mq_truediv does.
    if (is_ndarray(other)) return self.attr("__imul__")(mle::reciprocal_array(other));
    if (issparse(other)) return self.attr("__imul__")(mle::reciprocal_array(other.attr("toarray")()));
    if (isscalar(other)) return self.attr("__imul__")(reciprocal(other));
    return nb::not_implemented();
}

// ---------------------------------------------------------------- comparisons, unary, powers

nb::object temp_constr(nb::handle self, const char *sense, nb::handle rhs) {
    return global("TempConstr")(self, sense_object(sense), rhs);
}

nb::object mq_le(nb::handle self, nb::handle rhs) { return temp_constr(self, "LESS_EQUAL", rhs); }
nb::object mq_ge(nb::handle self, nb::handle rhs) { return temp_constr(self, "GREATER_EQUAL", rhs); }
nb::object mq_eq(nb::handle self, nb::handle rhs) { return temp_constr(self, "EQUAL", rhs); }
// Raises instead of returning NotImplemented, so Python does not fall back to its identity
// comparison and yield a plain bool.
nb::object mq_ne(nb::handle, nb::handle) { interop::raise_zoltra(0, "Inequality constraints not supported"); }

nb::object mq_pos(nb::handle self) { return self.attr("copy")(); }
nb::object mq_neg(nb::handle self) { return mul(self, nb::float_(-1.0)); }

nb::object mq_pow(nb::handle self, nb::handle exponent) {
    // None as the third argument means no modulus, as in two-argument `pow`. The exponent is not
    // inspected, so an exponent of 2 also gives a nonlinear result.
    return interop::own(PyNumber_Power(to_nonlinear(self).ptr(), exponent.ptr(), Py_None));
}

nb::object mq_rpow(nb::handle self, nb::handle other) {
    if (is_ndarray(other) || is_var(other) || is_linexpr(other) || is_quadexpr(other) || is_nlexpr(other) ||
        isscalar(other))
        return interop::own(PyNumber_Power(other.ptr(), to_nonlinear(self).ptr(), Py_None));
    return nb::not_implemented();
}

// ---------------------------------------------------------------- matrix products

bool constant_matrix(nb::handle v) { return is_ndarray(v) || issparse(v); }

nb::object mq_matmul(nb::handle self, nb::handle other) {
    // Expression arrays are tested before the form is settled, so a product that goes nonlinear
    // does not switch self to full form here.
    if (is_mvar(other) || is_mlinexpr(other) || is_mquadexpr(other)) return matmul(to_nonlinear(self), other);
    if (is_compact(self) && class_keeps_compact()) {
        if (constant_matrix(other)) return self.attr("_matmul_compact_ndarray_or_spmatrix")(other);
        return nb::not_implemented();
    }
    self.attr("_convert_to_full")();
    if (constant_matrix(other)) return self.attr("_matmul_full_ndarray_or_spmatrix")(other);
    return nb::not_implemented();
}

nb::object mq_rmatmul(nb::handle self, nb::handle other) {
    // A left MQuadExpr needs no branch here because mq_matmul already takes that pairing.
    if (is_mvar(other) || is_mlinexpr(other)) return matmul(other, to_nonlinear(self));
    if (is_compact(self) && class_keeps_compact()) {
        if (constant_matrix(other)) return self.attr("_rmatmul_compact_ndarray_or_spmatrix")(other);
        return nb::not_implemented();
    }
    self.attr("_convert_to_full")();
    if (constant_matrix(other)) return self.attr("_rmatmul_full_ndarray_or_spmatrix")(other);
    return nb::not_implemented();
}

/// The compact product once the linear product is formed: copies of self's
/// triples scaled by the single entry of the constant matrix.
nb::object compact_product(nb::handle self, nb::handle other, nb::handle lin, const char *full_worker) {
    // Shared by both sides: the caller has formed the linear product in the right order, and its
    // shape decides. If compact form is refused, self is switched and the named full worker starts
    // over, including the linear product.
    if (!allows_compact(lin.attr("shape"))) {
        self.attr("_convert_to_full")();
        return self.attr(full_worker)(other);
    }
    nb::object dense = issparse(other) ? other.attr("toarray")() : nb::borrow(other);
    nb::object mq = global("MQuadExpr");
    // This must precede `item()`, which fails on an array without elements. An empty constant
    // matrix contributes no terms, so the result is a zero expression of the linear product's
    // shape.
    if (as_ssize(dense.attr("size")) == 0) return mq.attr("zeros")(lin.attr("shape"));
    double c = PyFloat_AsDouble(dense.attr("item")().ptr());
    if (c == -1.0) interop::check_pending();
    nb::object parts = self.attr("_copy_quadparts")();
    nb::object f = nb::float_(c);
    nb::object it = interop::own(PyObject_GetIter(parts.ptr()));
    while (PyObject *raw = PyIter_Next(it.ptr())) {
        nb::object part = nb::steal(raw);
        auto xqy = unpack(part, 3);
        // The scaled data is a new array assigned to the copied matrix, in contrast to
        // mq_mul_compact_ndarray, which multiplies the data in place.
        nb::setattr(xqy[1], "data", mul(xqy[1].attr("data"), f));
    }
    interop::check_pending();
    return make_compact(mq, parts, lin);
}

nb::object mq_matmul_compact(nb::handle self, nb::handle other) {
    nb::object lin = matmul(self.attr("_ndle"), other);
    return compact_product(self, other, lin, "_matmul_full_ndarray_or_spmatrix");
}

nb::object mq_rmatmul_compact(nb::handle self, nb::handle other) {
    nb::object lin = matmul(other, self.attr("_ndle"));
    return compact_product(self, other, lin, "_rmatmul_full_ndarray_or_spmatrix");
}

/// Object-by-number matrix product of 2-D operands (rows of lists): every
/// result cell is a new QuadExpr holding the scaled terms of its summands in
/// ascending inner order. `cells_left` tells which side holds the cells.
nb::object quad_matmul(nb::handle cells2d, nb::handle numbers2d, bool cells_left, Py_ssize_t rows, Py_ssize_t inner,
                       Py_ssize_t cols) {
    nb::list out;
    GcPause pause;
    for (Py_ssize_t i = 0; i < rows; ++i) {
        for (Py_ssize_t j = 0; j < cols; ++j) {
            nb::object q = new_quadexpr();
            auto *t = quad_layout(q.ptr());
            for (Py_ssize_t k = 0; k < inner; ++k) {
                PyObject *cell, *num;
                // The cell and the number for inner index k swap roles with the side: cell (i, k)
                // with number (k, j), or number (i, k) with cell (k, j). The list macros check
                // neither type nor bounds, so both operands must be lists of rows matching the
                // given sizes.
                if (cells_left) {
                    cell = PyList_GET_ITEM(PyList_GET_ITEM(cells2d.ptr(), i), k);
                    num = PyList_GET_ITEM(PyList_GET_ITEM(numbers2d.ptr(), k), j);
                } else {
                    num = PyList_GET_ITEM(PyList_GET_ITEM(numbers2d.ptr(), i), k);
                    cell = PyList_GET_ITEM(PyList_GET_ITEM(cells2d.ptr(), k), j);
                }
                double a = PyFloat_AsDouble(num);
                if (a == -1.0) interop::check_pending();
                auto *s = quad_layout(cell);
                // The lengths are compared first because the loop below indexes all three lists
                // with one counter through unchecked macros.
                Py_ssize_t n = PyList_GET_SIZE(s->coeffs);
                if (PyList_GET_SIZE(s->vars1) != n || PyList_GET_SIZE(s->vars2) != n)
                    interop::raise(PyExc_ValueError, "term lists of a QuadExpr differ in length");
                for (Py_ssize_t m = 0; m < n; ++m) {
                    double c = PyFloat_AsDouble(PyList_GET_ITEM(s->coeffs, m));
                    if (c == -1.0) interop::check_pending();
                    // Terms are appended without merging. For cells [p, q] and numbers [[2], [3]],
                    // the result cell lists the terms of p times 2, followed by those of q times
                    // 3, even if both contain the same variable pair.
                    nb::object f = nb::float_(c * a);
                    interop::check(PyList_Append(t->coeffs, f.ptr()));
                    interop::check(PyList_Append(t->vars1, PyList_GET_ITEM(s->vars1, m)));
                    interop::check(PyList_Append(t->vars2, PyList_GET_ITEM(s->vars2, m)));
                }
            }
            out.append(q);
        }
    }
    return out;
}

/// The full product, self on the left (`self_left`) or on the right.
nb::object full_product(nb::handle self, nb::handle other, bool self_left) {
    nb::object np = numpy();
    nb::object sshape = self.attr("shape");
    nb::object oshape = other.attr("shape");
    // The shapes are passed in mathematical order, left operand first, so swapping sides swaps the
    // arguments.
    nb::object shape =
        self_left ? global("_matmul_shape")(sshape, oshape, true) : global("_matmul_shape")(oshape, sshape, true);
    std::vector<Py_ssize_t> ls = shape_vector(self_left ? sshape : oshape);
    std::vector<Py_ssize_t> rs = shape_vector(self_left ? oshape : sshape);
    std::vector<Py_ssize_t> res = shape_vector(shape);
    // Covers a zero inner length as well as an empty result. A (2, 0) by (0, 3) product has six
    // cells with no summands, so it is returned as a 2 by 3 zero expression without any cell work.
    bool empty = ls.back() == 0 || rs.front() == 0;
    for (Py_ssize_t s : res) empty = empty || s == 0;
    nb::object mq = global("MQuadExpr");
    if (empty) return mq.attr("zeros")(shape);
    nb::object lin = self_left ? matmul(self.attr("_ndle"), other) : matmul(other, self.attr("_ndle"));
    nb::object dense = issparse(other) ? other.attr("toarray")() : nb::borrow(other);
    nb::dict kw;
    // After the cast to float64, `tolist` yields Python floats, which is what quad_matmul reads
    // for each number.
    kw["dtype"] = np.attr("float64");
    nb::object numbers = call_kw(np.attr("asarray"), nb::make_tuple(dense), kw);
    self.attr("_flatten")();
    nb::object cells = self.attr("_qearr");
    // as 2-D operands: a one-axis left operand is a row, a right one a column
    Py_ssize_t rows = ls.size() == 2 ? ls[0] : 1, inner = ls.back();
    Py_ssize_t cols = rs.size() == 2 ? rs[1] : 1;
    // A left shape (3,) with a right shape (3, 2) gives rows 1, inner 3 and cols 2. The operands
    // become 1 by 3 and 3 by 2, and the two result cells are put back into shape (2,) by
    // object_array.
    nb::object left2 = (self_left ? cells : numbers).attr("reshape")(nb::make_tuple(rows, inner));
    nb::object right2 = (self_left ? numbers : cells).attr("reshape")(nb::make_tuple(inner, cols));
    nb::object out = self_left ? quad_matmul(left2.attr("tolist")(), right2.attr("tolist")(), true, rows, inner, cols)
                               : quad_matmul(right2.attr("tolist")(), left2.attr("tolist")(), false, rows, inner, cols);
    nb::object result = make_full(mq, object_array(out, shape), lin);
    result.attr("_normalize")();
    return result;
}

nb::object mq_matmul_full(nb::handle self, nb::handle other) { return full_product(self, other, true); }
nb::object mq_rmatmul_full(nb::handle self, nb::handle other) { return full_product(self, other, false); }

}  // namespace

void bind_operators(nb::handle cls) {
    using interop::def_method;
    // Marking `other` with none() lets a None operand reach the function body, which can then
    // answer in its own way instead of the binding layer rejecting the call.
    def_method(cls, "__add__", &plain_binary<mq_add>, "other"_a.none());
    def_method(cls, "__radd__", &plain_binary<mq_radd>, "other"_a.none());
    def_method(cls, "__sub__", &plain_binary<mq_sub>, "other"_a.none());
    def_method(cls, "__rsub__", &plain_binary<mq_rsub>, "other"_a.none());
    def_method(cls, "__isub__", &plain_binary<mq_isub>, "other"_a.none());
    // The functions above find these workers by attribute name at run time. A name changed here
    // must be changed in those strings too, as the compiler cannot notice a mismatch.
    def_method(cls, "_add_compact_mlinexpr", &mq_add_compact_mlinexpr, "other"_a.none());
    def_method(cls, "_add_full_mlinexpr", &mq_add_full_mlinexpr, "other"_a.none());
    def_method(cls, "_add_compact_mquadexpr", &mq_add_compact_mquadexpr, "other"_a.none());
    def_method(cls, "_add_full_mquadexpr", &mq_add_full_mquadexpr, "other"_a.none());

    def_method(cls, "__mul__", &plain_binary<mq_mul>, "other"_a.none());
    def_method(cls, "__rmul__", &plain_binary<mq_rmul>, "other"_a.none());
    def_method(cls, "__truediv__", &plain_binary<mq_truediv>, "other"_a.none());
    def_method(cls, "__rtruediv__", &plain_binary<mq_rtruediv>, "other"_a.none());
    def_method(cls, "__itruediv__", &plain_binary<mq_itruediv>, "other"_a.none());
    def_method(cls, "_mul_compact_ndarray", &mq_mul_compact_ndarray, "other"_a.none());
    def_method(cls, "_mul_full_ndarray", &mq_mul_full_ndarray, "other"_a.none());

    def_method(cls, "__le__", &mq_le, "rhs"_a.none());
    def_method(cls, "__ge__", &mq_ge, "rhs"_a.none());
    def_method(cls, "__eq__", &mq_eq, "rhs"_a.none());
    def_method(cls, "__ne__", &mq_ne, "rhs"_a.none());
    def_method(cls, "__pos__", &mq_pos);
    def_method(cls, "__neg__", &mq_neg);
    def_method(cls, "__pow__", &plain_binary<mq_pow>, "exponent"_a.none());
    def_method(cls, "__rpow__", &plain_binary<mq_rpow>, "other"_a.none());

    def_method(cls, "__matmul__", &plain_binary<mq_matmul>, "other"_a.none());
    def_method(cls, "__rmatmul__", &plain_binary<mq_rmatmul>, "other"_a.none());
    def_method(cls, "_matmul_compact_ndarray_or_spmatrix", &mq_matmul_compact, "other"_a.none());
    def_method(cls, "_matmul_full_ndarray_or_spmatrix", &mq_matmul_full, "other"_a.none());
    def_method(cls, "_rmatmul_compact_ndarray_or_spmatrix", &mq_rmatmul_compact, "other"_a.none());
    def_method(cls, "_rmatmul_full_ndarray_or_spmatrix", &mq_rmatmul_full, "other"_a.none());
}

}  // namespace ndexpr::mq
