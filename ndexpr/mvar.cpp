// MVar: construction, representation, shape and indexing, the attribute
// protocol shared with the constraint arrays, sums and operators.
#include "ndexpr.hpp"

#include <cstring>
#include <vector>
#include "builders.hpp"
#include "mlinexpr.hpp"
#include "state.hpp"

namespace ndexpr {

using namespace nb::literals;

namespace {

// The cell array is the single source of shape, order and content. The methods below work on it,
// or on expressions made from it, and wrap array results again.
nb::object vararr(nb::handle self) { return self.attr("_vararr"); }

// Goes through the class's constructor, so each new MVar passes the cell check in mvar_init, and
// its model is read again from its own first cell.
nb::object make_mvar(nb::handle arr) { return global("MVar")(arr); }

nb::object getitem(nb::handle obj, nb::handle key) { return interop::own(PyObject_GetItem(obj.ptr(), key.ptr())); }

nb::object item_at(nb::handle obj, Py_ssize_t i) {
    nb::object key = interop::own(PyLong_FromSsize_t(i));
    return getitem(obj, key);
}

// NotImplemented is a shared singleton, so a new reference to it is taken rather than an existing
// one adopted.
nb::object not_implemented() { return nb::borrow(Py_NotImplemented); }

bool is_var(nb::handle obj) { return is_instance(obj, global("Var")); }
bool is_mvar(nb::handle obj) { return is_instance(obj, global("MVar")); }
bool is_ndarray(nb::handle np, nb::handle obj) { return is_instance(obj, np.attr("ndarray")); }
bool is_scalar(nb::handle obj) { return interop::truth(global("_isscalar")(obj)); }
bool is_linexpr(nb::handle obj) { return PyObject_TypeCheck(obj.ptr(), statics.LinExpr_type) != 0; }
bool is_quadexpr(nb::handle obj) { return PyObject_TypeCheck(obj.ptr(), statics.QuadExpr_type) != 0; }

// Handed to the shared attribute functions so that they act on variables. `_vararr` and `_colno`
// are also read directly in this file, so a rename has to cover both places.
const ElementKind kVarKind{1, "_vararr", "_colno", "Variable", "Var", "Var"};

// ---- construction and representation ----

nb::object mvar_dir(nb::handle self) { return attr_dir(self, kVarKind); }

nb::object mvar_repr(nb::handle self) {
    nb::object np = numpy();
    nb::object head = nb::str("MVar {}").attr("format")(self.attr("shape"));
    // Negative column numbers carry the state: -1 marks a variable awaiting the update, and -2 or
    // less a removed one. One matching cell is enough to add the note to the header.
    nb::object idx = self.attr("_idxarr")();
    nb::object minus1 = interop::own(PyLong_FromLong(-1));
    nb::object minus2 = interop::own(PyLong_FromLong(-2));
    nb::object eq = interop::own(PyObject_RichCompare(idx.ptr(), minus1.ptr(), Py_EQ));
    nb::object le = interop::own(PyObject_RichCompare(idx.ptr(), minus2.ptr(), Py_LE));
    const char *awaiting = interop::truth(np.attr("any")(eq)) ? " *awaiting update*" : "";
    const char *removed = interop::truth(np.attr("any")(le)) ? " (some removed)" : "";
    nb::object body = interop::own(PyObject_Repr(vararr(self).ptr()));
    // NumPy ends an object array's repr with ", dtype=object)": cut at the last comma.
    Py_ssize_t len = PyUnicode_GetLength(body.ptr());
    // The search runs backwards. It returns -1 when there is no comma and -2 on an error, hence
    // the separate test before the slice.
    Py_ssize_t pos = PyUnicode_FindChar(body.ptr(), ',', 0, len, -1);
    if (pos == -2) interop::raise_pending();
    // Cutting `array([a, b], dtype=object)` at its last comma leaves `array([a, b]`, and the
    // format below adds the closing bracket again. Without a comma, just the final character is
    // dropped.
    nb::object cut = interop::own(PySequence_GetSlice(body.ptr(), 0, pos < 0 ? len - 1 : pos));
    return interop::own(PyUnicode_FromFormat("<%U%s%s>\n%U)", head.ptr(), awaiting, removed, cut.ptr()));
}

// The constructor keeps a writable object array as it is, so the new MVar then shares the cell
// array with self. The variables themselves are not duplicated.
nb::object mvar_copy(nb::handle self) { return make_mvar(vararr(self)); }

nb::object mvar_tolist(nb::handle self) { return vararr(self).attr("tolist")(); }

nb::object mvar_fromlist(nb::handle varlist) {
    nb::object np = numpy();
    nb::object var_cls = global("Var");
    nb::object version = np.attr("lib").attr("NumpyVersion")(np.attr("__version__"));
    nb::object min_version = nb::str("1.23.0");
    // `fromiter` accepts object dtype from NumPy 1.23 on. The version is compared through
    // NumpyVersion because plain text comparison would rank "1.9" above "1.23".
    bool fast = interop::check(PyObject_RichCompareBool(version.ptr(), min_version.ptr(), Py_GE)) != 0 &&
                PyList_Check(varlist.ptr());
    if (fast) {
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(varlist.ptr()); ++i) {
            // A nested list fails this test at its first row, as a row is no Var, and falls
            // through to `np.array`, which builds the extra dimensions. An empty list passes and
            // gives shape (0,).
            if (!is_instance(PyList_GET_ITEM(varlist.ptr(), i), var_cls)) {
                fast = false;
                break;
            }
        }
    }
    nb::object arr;
    if (fast) {
        nb::dict kw;
        // Giving the count lets NumPy allocate the array once instead of growing it.
        kw["count"] = nb::int_(PyList_GET_SIZE(varlist.ptr()));
        kw["dtype"] = "O";
        arr = call_kw(np.attr("fromiter"), nb::make_tuple(varlist), kw);
    } else {
        nb::dict kw;
        kw["dtype"] = "O";
        arr = call_kw(np.attr("array"), nb::make_tuple(varlist), kw);
        nb::object it = interop::own(PyObject_GetIter(arr.attr("flat").ptr()));
        while (PyObject *raw = PyIter_Next(it.ptr())) {
            nb::object cell = nb::steal(raw);
            // The check runs on the flattened array, so the message names the offending cell
            // itself: for [x, 3] it quotes '3', not the whole list.
            if (!is_instance(cell, var_cls)) {
                nb::object text = interop::own(PyObject_Format(cell.ptr(), nullptr));
                interop::raise(PyExc_ValueError, "MVar.fromlist expects a list of Vars, '%U' is not valid input",
                               text.ptr());
            }
        }
        interop::check_pending();
    }
    return make_mvar(arr);
}

nb::object mvar_fromvar(nb::handle var) {
    nb::object np = numpy();
    nb::dict kw;
    kw["dtype"] = "O";
    // A single Var becomes a 0-d array, so the result has shape () and one element.
    return make_mvar(call_kw(np.attr("array"), nb::make_tuple(var), kw));
}

nb::object mvar_nl(nb::handle self) { return global("MNLExpr").attr("_from_mvar")(self); }

// ---- shape, indexing and views ----

nb::object mvar_transpose(nb::handle self) { return make_mvar(vararr(self).attr("transpose")()); }

// Calls the method by name, so a subclass that overrides `transpose` changes `T` along with it.
nb::object mvar_T(nb::handle self) { return self.attr("transpose")(); }

nb::object mvar_reshape(nb::handle self, nb::args shape, nb::handle order) {
    nb::dict kw;
    kw["order"] = order;
    // The positional arguments are forwarded as given, so `reshape(2, 3)` and `reshape((2, 3))`
    // both work as they do in NumPy.
    return make_mvar(call_kw(vararr(self).attr("reshape"), shape, kw));
}

nb::object mvar_getitem(nb::handle self, nb::handle obj) {
    nb::object np = numpy();
    // The key goes to NumPy unchanged. For shape (2, 3), key 1 gives shape (3,), while key (1, 2)
    // gives a bare Var, which the next step turns into an array of shape ().
    nb::object r = getitem(vararr(self), obj);
    // One selected cell comes back as the bare Var: wrap it 0-d.
    if (is_var(r)) r = np.attr("array")(r);
    return make_mvar(r);
}

nb::object mvar_item(nb::handle self) { return vararr(self).attr("item")(); }

nb::object mvar_typename(nb::handle) { return nb::str("MVar"); }

nb::object mvar_typeenum(nb::handle) { return nb::int_(1); }

// Python calls `__getattr__` just for names that normal lookup does not find, so the methods,
// properties and instance fields of MVar do not pass through here.
nb::object mvar_getattr(nb::handle self, nb::handle name) { return attr_getattr(self, name); }

// Unlike `__getattr__`, this runs for every ordinary attribute assignment on an MVar. That is why
// mvar_init writes its own fields straight into the instance dictionary.
void mvar_setattr(nb::handle self, nb::handle name, nb::handle value) { attr_setattr(self, name, value); }

nb::object mvar_squeeze(nb::handle self, nb::handle axis) {
    nb::dict kw;
    kw["axis"] = axis;
    return make_mvar(call_kw(vararr(self).attr("squeeze"), nb::tuple(), kw));
}

nb::object mvar_toexpr(nb::handle self) { return global("MLinExpr").attr("_from_mvar")(self); }

nb::object mvar_idxarr(nb::handle self) {
    nb::object np = numpy();
    nb::object arr = vararr(self);
    nb::dict kw;
    kw["dtype"] = np.attr("int32");
    // The contents of `empty_like` are undefined until the assignment through `flat` below, so the
    // array must not be used before that.
    nb::object out = call_kw(np.attr("empty_like"), nb::make_tuple(arr), kw);
    nb::object cols = interop::own(PyList_New(0));
    // `flat` walks in C order for reading here and for writing below. Each number therefore lands
    // at its variable's position even when the cell array is a transposed or sliced view.
    nb::object it = interop::own(PyObject_GetIter(arr.attr("flat").ptr()));
    while (PyObject *raw = PyIter_Next(it.ptr())) {
        nb::object cell = nb::steal(raw);
        interop::check(PyList_Append(cols.ptr(), cell.attr("_colno").ptr()));
    }
    interop::check_pending();
    nb::setattr(out, "flat", cols);
    return out;
}

nb::object mvar_sum(nb::handle self, nb::handle axis) {
    nb::object np = numpy();
    nb::object arr = vararr(self);
    nb::object ndim = arr.attr("ndim");
    // One entry per axis of self: the matching axis of the result, or -1 where the axis is summed
    // away. For shape (2, 3) and axis 0 this is [-1, 0].
    nb::object axes = axes_list(axis, ndim);

    nb::object shape = arr.attr("shape");
    nb::object kept = interop::own(PyList_New(0));
    Py_ssize_t n = PyObject_Length(axes.ptr());
    // Lengths of the axes that survive, in order. In the (2, 3) example just the 3 is kept, so the
    // result has shape (3,), and its cell j collects x[0, j] and x[1, j].
    for (Py_ssize_t i = 0; i < n; ++i)
        if (as_long(item_at(axes, i)) != -1) interop::check(PyList_Append(kept.ptr(), item_at(shape, i).ptr()));
    nb::object newshape = to_tuple(kept);

    nb::object res = global("MLinExpr").attr("_zeros_full")(newshape);
    nb::object learr = res.attr("_learr");

    nb::dict kw;
    // The cells are objects, hence `refs_ok`. Several variables share one target cell, hence
    // `reduce_ok`. `zerosize_ok` lets an empty array through, whose sum keeps the zero expressions
    // made above.
    kw["flags"] = nb::make_tuple("refs_ok", "reduce_ok", "external_loop", "buffered", "zerosize_ok");
    kw["op_flags"] = nb::make_tuple(nb::make_tuple("readwrite"), nb::make_tuple("readwrite"));
    // `None` walks self's axes as they are, while `axes` maps them to the result's. An entry of -1
    // makes the iterator stay on the same target along that axis.
    kw["op_axes"] = nb::make_tuple(nb::none(), axes);
    kw["op_dtypes"] = nb::make_tuple("object", "object");
    nb::object iter = call_kw(np.attr("nditer"), nb::make_tuple(nb::make_tuple(arr, learr)), kw);

    // A single float object serves as the coefficient of each term. Sharing it is harmless, as
    // Python floats cannot change.
    nb::object one = interop::own(PyFloat_FromDouble(1.0));
    for_each_step(iter, [&](nb::handle step) {
        // Each step delivers matching one-dimensional chunks of variables and targets. The
        // expression objects are modified, not the slots of the array, so it does not matter that
        // a chunk may be a buffer: it refers to the same LinExpr objects.
        nb::object vars = item_at(step, 0);
        nb::object targets = item_at(step, 1);
        Py_ssize_t len = interop::check(PyObject_Length(vars.ptr()));
        for (Py_ssize_t i = 0; i < len; ++i) {
            nb::object le = item_at(targets, i);
            nb::object var = item_at(vars, i);
            // The cast below checks nothing by itself, so the type has to be confirmed before the
            // object's memory is read as a LinExpr.
            if (!PyObject_TypeCheck(le.ptr(), statics.LinExpr_type))
                interop::raise(PyExc_TypeError, "expected LinExpr cells");
            auto *layout = reinterpret_cast<interop::LinExprLayout *>(le.ptr());
            if (!PyList_Check(layout->coeffs) || !PyList_Check(layout->vars))
                interop::raise(PyExc_TypeError, "LinExpr term lists are not lists");
            // Terms go straight into the expression's own lists.
            interop::check(PyList_Append(layout->coeffs, one.ptr()));
            interop::check(PyList_Append(layout->vars, var.ptr()));
        }
    });
    return res;
}

nb::object mvar_diagonal(nb::handle self, nb::handle offset, nb::handle axis1, nb::handle axis2) {
    // NumPy's `diagonal` returns a read-only view. The constructor asks for a writable array, so
    // such a view ends up copied.
    return make_mvar(vararr(self).attr("diagonal")(offset, axis1, axis2));
}

nb::object mvar_indexed_data(nb::handle self, nb::handle a, nb::handle dtype) {
    nb::object np = numpy();
    nb::dict kw;
    kw["dtype"] = dtype;
    // `a` holds one value per model column. With values [5, 6, 7] and column numbers [[0, 2]], the
    // result is [[5, 7]], in the shape of self and the requested dtype.
    nb::object data = call_kw(np.attr("array"), nb::make_tuple(a), kw);
    nb::object res = call_kw(np.attr("empty_like"), nb::make_tuple(vararr(self)), kw);
    nb::object idx = self.attr("_idxarr")();
    // A variable awaiting the update or removed has no column: NumPy's
    // negative indexing would silently pick another column's value.
    if (as_ssize(idx.attr("size")) > 0 && as_long(idx.attr("min")()) < 0)
        interop::raise_not_in_model(ZTR_ERROR_NOT_IN_MODEL, "Variable");
    nb::setattr(res, "flat", getitem(data, idx.attr("flat")));
    return res;
}

nb::object mvar_getAttr(nb::handle self, nb::handle attrname) { return attr_get(self, attrname, kVarKind); }

void mvar_setAttr(nb::handle self, nb::handle attrname, nb::handle value) { attr_set(self, attrname, value, kVarKind); }

void mvar_prefetchAttr(nb::handle self, nb::handle attrname) { attr_prefetch(self, attrname, kVarKind); }

nb::object mvar_shape(nb::handle self) { return vararr(self).attr("shape"); }
nb::object mvar_ndim(nb::handle self) { return vararr(self).attr("ndim"); }
nb::object mvar_size(nb::handle self) { return vararr(self).attr("size"); }

// ---- operators: most work happens on the linear form ----

nb::object linear_form(nb::handle self) { return self.attr("_toexpr")(); }

nb::object nl_form(nb::handle self) { return global("MNLExpr").attr("_from_mvar")(self); }

// Takes the C API function for the operator, so Python's full dispatch runs, including the
// reflected method of the right operand.
nb::object binop(PyObject *(*op)(PyObject *, PyObject *), nb::handle a, nb::handle b) {
    return interop::own(op(a.ptr(), b.ptr()));
}

nb::object mvar_mul(nb::handle self, nb::handle other) {
    nb::object np = numpy();
    // Two variable arrays give a quadratic result. This is tested first, before the constants,
    // which keep the result linear.
    if (is_mvar(other)) return global("MQuadExpr").attr("_from_mvar_times_mvar")(self, other);
    if (is_ndarray(np, other)) {
        nb::object sshape = nb::getattr(self, "shape"), oshape = nb::getattr(other, "shape");
        nb::object shape = global("_broadcast_shapes")(sshape, oshape);
        nb::object mle = global("MLinExpr");
        // The broadcast shape decides the route: shape (3, 1) with (3,) gives (3, 3). If that may
        // be compact, the linear form does the work. Otherwise NumPy multiplies variable by
        // number, cell by cell, and the resulting object array is wrapped.
        if (interop::truth(mle.attr("_allows_compact")(shape)))
            return binop(PyNumber_Multiply, linear_form(self), other);
        return mle(binop(PyNumber_Multiply, vararr(self), other));
    }
    // In-place multiplication spares a second expression, since the linear form was made just for
    // this product.
    if (is_scalar(other)) return binop(PyNumber_InPlaceMultiply, linear_form(self), other);
    return binop(PyNumber_Multiply, linear_form(self), other);
}

nb::object mvar_rmul(nb::handle self, nb::handle other) {
    nb::object np = numpy();
    // The operands are passed with `other` first, so the left factor stays on the left. The array
    // cases below keep that order as well.
    if (is_mvar(other)) return global("MQuadExpr").attr("_from_mvar_times_mvar")(other, self);
    if (is_ndarray(np, other)) {
        nb::object oshape = nb::getattr(other, "shape"), sshape = nb::getattr(self, "shape");
        nb::object shape = global("_broadcast_shapes")(oshape, sshape);
        nb::object mle = global("MLinExpr");
        if (interop::truth(mle.attr("_allows_compact")(shape)))
            return binop(PyNumber_Multiply, other, linear_form(self));
        return mle(binop(PyNumber_Multiply, other, vararr(self)));
    }
    // A scalar factor commutes, so the same in-place product as in mvar_mul serves here.
    if (is_scalar(other)) return binop(PyNumber_InPlaceMultiply, linear_form(self), other);
    return binop(PyNumber_Multiply, other, linear_form(self));
}

bool equals_two(nb::handle value) {
    nb::object two = interop::own(PyFloat_FromDouble(2.0));
    // Uses Python's comparison, so 2 and 2.0 both count. Errors raised by the comparison go
    // through `check`.
    return interop::check(PyObject_RichCompareBool(value.ptr(), two.ptr(), Py_EQ)) != 0;
}

nb::object power(nb::handle a, nb::handle b) { return interop::own(PyNumber_Power(a.ptr(), b.ptr(), Py_None)); }

nb::object mvar_pow(nb::handle self, nb::handle other) {
    nb::object np = numpy();
    if (is_ndarray(np, other)) {
        // An exponent array with the single value 2 is still a square, which the quadratic class
        // can hold. Other exponent arrays go to the nonlinear form.
        if (as_ssize(other.attr("size")) == 1 && equals_two(other.attr("item")())) {
            nb::object sshape = nb::getattr(self, "shape"), oshape = nb::getattr(other, "shape");
            nb::object shape = global("_broadcast_shapes")(sshape, oshape);
            // Broadcasting with a one-element array can add axes of length 1 but no elements, so
            // the reshape fits: shape (3,) with an exponent of shape (1, 1) becomes (1, 3). The
            // product of `r` with itself then has the shape that broadcasting calls for.
            nb::object r = self.attr("reshape")(shape);
            return binop(PyNumber_Multiply, r, r);
        }
        return power(nl_form(self), other);
    }
    if (is_scalar(other)) {
        // A square is written as a product, so it reaches the MVar branch of mvar_mul and stays
        // quadratic.
        if (equals_two(other)) return binop(PyNumber_Multiply, self, self);
        return power(nl_form(self), other);
    }
    // A variable or expression in the exponent is nonlinear whatever the base, so no special case
    // is looked for.
    if (is_var(other) || is_linexpr(other) || is_quadexpr(other) || is_instance(other, global("NLExpr")) ||
        is_mvar(other) || is_instance(other, global("MLinExpr")) || is_instance(other, global("MQuadExpr")))
        return power(nl_form(self), other);
    return not_implemented();
}

nb::object mvar_rpow(nb::handle self, nb::handle other) {
    nb::object np = numpy();
    // Here self is the exponent, so the result goes through the nonlinear class even when the base
    // is a plain number.
    if (is_var(other) || is_linexpr(other) || is_quadexpr(other) || is_instance(other, global("NLExpr")) ||
        is_ndarray(np, other) || is_scalar(other))
        return power(other, nl_form(self));
    return not_implemented();
}

[[noreturn]] void raise_not_enough_dims() {
    // Scalars in matrix products raise this ValueError at once instead of returning
    // NotImplemented, which would end in a less specific TypeError.
    interop::raise(PyExc_ValueError, "Input operand does not have enough dimensions");
}

nb::object mvar_matmul(nb::handle self, nb::handle other) {
    nb::object np = numpy();
    nb::object sp = interop::scipy_sparse();
    if (is_ndarray(np, other) || interop::truth(sp.attr("issparse")(other))) {
        nb::dict kw;
        kw["x"] = self;
        kw["A"] = other;
        return call_kw(global("MLinExpr").attr("_from_matmul_left"), nb::tuple(), kw);
    }
    if (is_mvar(other)) {
        // The direct routine may decline by returning an empty object. The product then goes
        // through the linear form, whose own matrix operator takes over.
        nb::object direct = mle::mvar_matmul_mvar(self, other);
        if (direct.is_valid()) return direct;
        return binop(PyNumber_MatrixMultiply, linear_form(self), other);
    }
    if (is_scalar(other)) raise_not_enough_dims();
    return not_implemented();
}

nb::object mvar_rmatmul(nb::handle self, nb::handle other) {
    nb::object np = numpy();
    nb::object sp = interop::scipy_sparse();
    // A left MVar is not tested, because mvar_matmul already handles a pair of them. Dense and
    // sparse constants share one builder, called with keywords so that the roles of matrix and
    // variables are explicit.
    if (is_ndarray(np, other) || interop::truth(sp.attr("issparse")(other))) {
        nb::dict kw;
        kw["A"] = other;
        kw["x"] = self;
        return call_kw(global("MLinExpr").attr("_from_matmul_right"), nb::tuple(), kw);
    }
    if (is_scalar(other)) raise_not_enough_dims();
    return not_implemented();
}

// Sums and differences convert self and leave the operand types to the linear class. The reflected
// versions keep `other` on the left, which matters for the sign in a difference.
nb::object mvar_add(nb::handle self, nb::handle other) { return binop(PyNumber_Add, linear_form(self), other); }
nb::object mvar_radd(nb::handle self, nb::handle other) { return binop(PyNumber_Add, other, linear_form(self)); }
nb::object mvar_sub(nb::handle self, nb::handle other) { return binop(PyNumber_Subtract, linear_form(self), other); }
nb::object mvar_rsub(nb::handle self, nb::handle other) { return binop(PyNumber_Subtract, other, linear_form(self)); }

nb::object mvar_neg(nb::handle self) {
    nb::object minus_one = interop::own(PyLong_FromLong(-1));
    // Calls mvar_mul directly, so -1 takes its scalar branch and the result is a linear
    // expression, not an MVar.
    return mvar_mul(self, minus_one);
}

// Returns self and not a copy, so `+x is x` holds.
nb::object mvar_pos(nb::handle self) { return nb::borrow(self); }

nb::object mvar_truediv(nb::handle self, nb::handle other) {
    return binop(PyNumber_TrueDivide, linear_form(self), other);
}

nb::object mvar_rtruediv(nb::handle self, nb::handle other) {
    nb::object np = numpy();
    nb::object sp = interop::scipy_sparse();
    // Variables in the denominator make the quotient nonlinear. The accepted numerators are
    // listed, and for others Python gets NotImplemented.
    if (is_scalar(other) || is_ndarray(np, other) || is_var(other) || is_linexpr(other) || is_quadexpr(other) ||
        is_instance(other, global("NLExpr")))
        return binop(PyNumber_TrueDivide, other, nl_form(self));
    if (interop::truth(sp.attr("issparse")(other))) {
        nb::object nl = nl_form(self);
        // A sparse numerator is made dense first, so that the division is one between an ordinary
        // array and the nonlinear form.
        nb::object dense = other.attr("toarray")();
        return binop(PyNumber_TrueDivide, dense, nl);
    }
    return not_implemented();
}

nb::object temp_constr(nb::handle self, const char *sense, nb::handle rhs) {
    return global("TempConstr")(self, sense_object(sense), rhs);
}

nb::object mvar_le(nb::handle self, nb::handle rhs) { return temp_constr(self, "LESS_EQUAL", rhs); }
nb::object mvar_ge(nb::handle self, nb::handle rhs) { return temp_constr(self, "GREATER_EQUAL", rhs); }
nb::object mvar_eq(nb::handle self, nb::handle rhs) { return temp_constr(self, "EQUAL", rhs); }
// An explicit error is needed, because NotImplemented would make Python compare identities and
// return a bool that looks like a valid answer.
nb::object mvar_ne(nb::handle, nb::handle) { interop::raise_zoltra(-1, "Inequality constraints not supported"); }

}  // namespace

namespace {

/// The first cell, in C order, of the object array `arr` that is not a
/// `Var` (None for a cell never set), or null when all are.
nb::object first_non_var(nb::handle arr) {
    Py_buffer view;
    // Asks for strides and format and accepts read-only memory, since the cells are read but not
    // written. The release guard is created after this succeeded, so it does not release a buffer
    // that was not obtained.
    interop::check(PyObject_GetBuffer(arr.ptr(), &view, PyBUF_RECORDS_RO));
    struct Release {
        Py_buffer *v;
        ~Release() { PyBuffer_Release(v); }
    } release{&view};
    // The loop reads each item as an object pointer. Any other format or item size would turn
    // plain data into pointers, so it is refused beforehand.
    if (!view.format || std::strcmp(view.format, "O") != 0 || view.itemsize != sizeof(PyObject *))
        interop::raise(PyExc_ValueError, "expected an object array");
    // For a 0-d array the product over no axes stays 1, so its single cell is still checked. A
    // zero-length axis gives 0 and ends the search early.
    Py_ssize_t size = 1;
    for (int d = 0; d < view.ndim; ++d) size *= view.shape[d];
    if (size == 0) return nb::object();
    auto *var_type = reinterpret_cast<PyTypeObject *>(global("Var").ptr());
    std::vector<Py_ssize_t> at((size_t) view.ndim, 0);
    for (Py_ssize_t k = 0; k < size; ++k) {
        const char *p = static_cast<const char *>(view.buf);
        // The address is computed from the index and the strides, so transposed, sliced and
        // reversed views, whose strides can be negative, are read correctly without a copy.
        for (int d = 0; d < view.ndim; ++d) p += at[(size_t) d] * (view.strides ? view.strides[d] : 0);
        PyObject *cell;
        std::memcpy(&cell, p, sizeof cell);
        // A null slot is reported as None, which is how NumPy presents it. Instances of Var
        // subclasses pass the test.
        if (!cell || !PyObject_TypeCheck(cell, var_type)) return nb::borrow(cell ? cell : Py_None);
        for (int d = view.ndim - 1; d >= 0; --d) {
            // Counts up like an odometer with the last axis fastest. For shape (2, 3), the index
            // after (0, 2) overflows the last axis, resets it to 0 and carries into the first,
            // giving (1, 0).
            if (++at[(size_t) d] < view.shape[d]) break;
            at[(size_t) d] = 0;
        }
    }
    return nb::object();
}

}  // namespace

void mvar_init(nb::handle self, nb::handle arr) {
    // A writable object ndarray is taken as it is, as `require` would.
    PyObject *first = nullptr;
    nb::object a = nb::borrow(arr), cell;
    if (build::plain_vararr(arr, &first)) {
        if (first) cell = nb::borrow(first);
    } else {
        // Lists, read-only arrays and arrays of another dtype are converted or copied here. The
        // first cell is then taken through `flat`, which is in C order.
        a = numpy().attr("require")(arr, "O", "W");
        if (as_ssize(a.attr("size")) > 0) cell = item_at(a.attr("flat"), 0);
    }
    // Every cell is a variable: anything else would only fail later, far
    // from the mistake.
    if (nb::object bad = first_non_var(a); bad.is_valid()) {
        nb::object text = interop::own(PyObject_Format(bad.ptr(), nullptr));
        interop::raise(PyExc_ValueError, "MVar expects an array of Vars, '%U' is not valid input", text.ptr());
    }
    // The model is read once, from the first cell in C order.
    nb::object cmodel = cell.is_valid() ? nb::object(cell.attr("_cmodel")) : nb::none();
    // Stored straight in the instance dictionary, as ordinary assignment would go to mvar_setattr.
    // An array without cells has no variable to ask, so its model is None.
    interop::dict_setattr(self, nb::handle(statics.s_vararr), a);
    interop::dict_setattr(self, nb::handle(statics.s_cmodel), cmodel);
}

void bind_mvar(nb::module_ m) {
    using interop::def_method;
    nb::dict ns = class_namespace(
        "An n-dimensional array of model variables.\n\n"
        "Indexing, reshaping and transposing follow NumPy and give new MVar objects;\n"
        "arithmetic gives matrix expressions, comparisons give constraints, and the\n"
        "variables' attributes are read and written as whole arrays.");
    // A priority above ndarray's makes NumPy step back in `array * mvar`, so that `__rmul__` gets
    // the whole array. Otherwise NumPy would apply the operator to its elements one by one.
    ns["__array_priority__"] = 100;
    nb::object cls = interop::make_plain_class(m, "MVar", ns);
    // The extra reference keeps the class alive for as long as the raw pointer in `statics` may be
    // used.
    statics.MVar = cls.inc_ref().ptr();

    def_method(cls, "__init__", &mvar_init, "arr"_a.none());
    def_method(cls, "__dir__", &mvar_dir);
    def_method(cls, "__repr__", &mvar_repr);
    def_method(cls, "copy", &mvar_copy);
    def_method(cls, "tolist", &mvar_tolist);
    interop::def_static(cls, "fromlist", &mvar_fromlist, "varlist"_a.none());
    interop::def_static(cls, "fromvar", &mvar_fromvar, "var"_a.none());
    def_property(cls, "nl", &mvar_nl);
    def_method(cls, "transpose", &mvar_transpose);
    def_property(cls, "T", &mvar_T);
    // `order` must be given by keyword, since positional arguments are collected as the shape.
    def_method(cls, "reshape", &mvar_reshape, "shape"_a, nb::kw_only(), "order"_a.none() = "C");
    def_method(cls, "__getitem__", &mvar_getitem, "obj"_a.none());
    def_method(cls, "item", &mvar_item);
    def_property(cls, "_typename", &mvar_typename);
    def_property(cls, "_typeenum", &mvar_typeenum);
    def_method(cls, "__getattr__", &mvar_getattr, "name"_a.none());
    def_method(cls, "__setattr__", &mvar_setattr, "name"_a.none(), "value"_a.none());
    def_method(cls, "__mul__", &plain_binary<mvar_mul>, "other"_a.none());
    def_method(cls, "__pow__", &plain_binary<mvar_pow>, "other"_a.none());
    def_method(cls, "__rpow__", &plain_binary<mvar_rpow>, "other"_a.none());
    def_method(cls, "__matmul__", &plain_binary<mvar_matmul>, "other"_a.none());
    def_method(cls, "__add__", &plain_binary<mvar_add>, "other"_a.none());
    def_method(cls, "__radd__", &plain_binary<mvar_radd>, "other"_a.none());
    def_method(cls, "__sub__", &plain_binary<mvar_sub>, "other"_a.none());
    def_method(cls, "__rsub__", &plain_binary<mvar_rsub>, "other"_a.none());
    def_method(cls, "__rmul__", &plain_binary<mvar_rmul>, "other"_a.none());
    def_method(cls, "__rmatmul__", &plain_binary<mvar_rmatmul>, "other"_a.none());
    def_method(cls, "__neg__", &mvar_neg);
    def_method(cls, "__pos__", &mvar_pos);
    def_method(cls, "__truediv__", &plain_binary<mvar_truediv>, "other"_a.none());
    def_method(cls, "__rtruediv__", &plain_binary<mvar_rtruediv>, "other"_a.none());
    def_method(cls, "_squeeze", &mvar_squeeze, "axis"_a.none() = nb::none());
    // `_toexpr` and `_idxarr` are called by name from the functions above, so these strings and
    // the calls have to stay in step.
    def_method(cls, "_toexpr", &mvar_toexpr);
    def_method(cls, "_idxarr", &mvar_idxarr);
    def_method(cls, "sum", &mvar_sum, "axis"_a.none() = nb::none());
    def_method(cls, "diagonal", &mvar_diagonal, "offset"_a.none() = 0, "axis1"_a.none() = 0, "axis2"_a.none() = 1);
    def_method(cls, "_indexed_data", &mvar_indexed_data, "a"_a.none(), "dtype"_a.none());
    def_method(cls, "getAttr", &mvar_getAttr, "attrname"_a.none());
    def_method(cls, "setAttr", &mvar_setAttr, "attrname"_a.none(), "value"_a.none());
    def_method(cls, "prefetchAttr", &mvar_prefetchAttr, "attrname"_a.none());
    def_property(cls, "shape", &mvar_shape);
    def_property(cls, "ndim", &mvar_ndim);
    def_property(cls, "size", &mvar_size);
    def_method(cls, "__le__", &mvar_le, "rhs"_a.none());
    def_method(cls, "__ge__", &mvar_ge, "rhs"_a.none());
    def_method(cls, "__eq__", &mvar_eq, "rhs"_a.none());
    def_method(cls, "__ne__", &mvar_ne, "rhs"_a.none());
    // Equality builds a constraint, so the class has no hash.
    nb::setattr(cls, "__hash__", nb::none());

    nb::setattr(m, "MVar", cls);
}

}  // namespace ndexpr
