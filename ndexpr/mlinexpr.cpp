// MLinExpr: arrays of linear expressions in their compact state (sparse
// matrices times variable vectors plus constants) or their full state (one
// LinExpr per cell); construction, state, builders, conversions, display,
// indexing, assignment, comparisons, copies, sums and values.
#include "builders.hpp"
#include "kernels.hpp"
#include "mlinexpr.hpp"

namespace ndexpr::mle {

using namespace nb::literals;

// ---- small helpers ----

bool is_compact(nb::handle self) { return !getf(self, statics.s_matmulparts).is_none(); }

// Being compact is not enough: the class setting is asked as well, so that switching it off steers
// existing compact objects to the full code too.
bool compact_road(nb::handle self) { return is_compact(self) && keep_compact(statics.MLinExpr); }

bool is_mlinexpr(nb::handle o) { return is_instance(o, statics.MLinExpr); }
bool is_mvar(nb::handle o) { return is_instance(o, statics.MVar); }
bool is_ndarray(nb::handle o) { return is_instance(o, statics_with_numpy().ndarray); }
bool is_sparse(nb::handle o) { return interop::truth(statics_with_scipy().issparse(o)); }
// PyObject_TypeCheck accepts subclasses and runs no Python code. as_linexpr relies on the same
// test before it casts to the C layout.
bool is_linexpr(nb::handle o) { return PyObject_TypeCheck(o.ptr(), statics.LinExpr_type) != 0; }
bool is_quadexpr(nb::handle o) { return PyObject_TypeCheck(o.ptr(), statics.QuadExpr_type) != 0; }
bool is_var(nb::handle o) { return is_instance(o, global("Var")); }
bool is_nlexpr(nb::handle o) { return is_instance(o, global("NLExpr")); }
bool is_scalar(nb::handle o) { return interop::truth(global("_isscalar")(o)); }

// The gate to raw field access: code that reads or writes LinExprLayout fields gets its pointer
// here. The pointer is borrowed, so the caller has to keep the object alive while using it.
LinExprLayout *as_linexpr(PyObject *o) {
    if (!o || !PyObject_TypeCheck(o, statics.LinExpr_type))
        interop::raise(PyExc_TypeError, "Cannot convert %s to ruzadeze._core.LinExpr",
                       o ? Py_TYPE(o)->tp_name : "NULL");
    auto *le = reinterpret_cast<LinExprLayout *>(o);
    // list_copy uses PyList_GET_SIZE, which checks nothing, so both fields are proved to be lists
    // here.
    if (!PyList_Check(le->coeffs) || !PyList_Check(le->vars))
        interop::raise(PyExc_TypeError, "LinExpr term lists are not lists");
    return le;
}

nb::object new_linexpr() {
    return interop::own(PyObject_CallNoArgs(reinterpret_cast<PyObject *>(statics.LinExpr_type)));
}

// Takes over the references of both lists. They have to be of equal length, since coefficient i
// belongs to variable i, and no other expression may hold them, because terms are appended in
// place.
nb::object linexpr_with(nb::object coeffs, nb::object vars, double constant) {
    nb::object le = new_linexpr();
    auto *l = reinterpret_cast<LinExprLayout *>(le.ptr());
    // Py_SETREF stores the new pointer before it drops the old reference, so code run by that
    // release finds a valid field.
    Py_SETREF(l->coeffs, coeffs.release().ptr());
    Py_SETREF(l->vars, vars.release().ptr());
    l->constant = constant;
    return le;
}

/// A new list with the items of list `src`.
nb::object list_copy(PyObject *src) { return interop::own(PyList_GetSlice(src, 0, PyList_GET_SIZE(src))); }

/// Makes L equal to R (whose terms are all in its lists): new lists, R's
/// constant, no pending terms.
void overwrite(LinExprLayout *L, LinExprLayout *R) {
    // Both copies exist before any field of L changes, so a failed allocation leaves L as it was.
    // The lists are new, while the coefficient and variable objects in them are shared.
    nb::object c = list_copy(R->coeffs), v = list_copy(R->vars);
    L->constant = R->constant;
    Py_SETREF(L->coeffs, c.release().ptr());
    Py_SETREF(L->vars, v.release().ptr());
    Py_SETREF(L->pending, Py_NewRef(Py_None));
}

// Brings pending terms into the two lists. Code that reads coeffs and vars directly needs this
// first, or it would miss those terms; with nothing pending the Python call is saved.
void flatten_element(PyObject *le) {
    auto *l = as_linexpr(le);
    if (l->pending != Py_None) nb::handle(le).attr("_flatten")();
}

// The array is stored, not copied, so the new expression shares its cells with whoever else holds
// `arr`. Indexing relies on this to give views.
nb::object wrap_full(nb::handle arr) {
    return interop::own(PyObject_Call(statics.MLinExpr, nb::make_tuple(arr).ptr(), nullptr));
}

// Goes through the constructor, so the parts are checked when assertions are enabled. Both
// arguments are kept by reference.
nb::object make_compact(nb::handle parts, nb::handle b) {
    nb::dict kw;
    kw["matmulparts"] = parts;
    kw["b"] = b;
    return call_kw(statics.MLinExpr, nb::tuple(), kw);
}

// The constants hold one number for each element, so in the compact state their shape is the shape
// of the expression.
nb::object shape_of(nb::handle self) {
    return getf(is_compact(self) ? getf(self, statics.s_const) : getf(self, statics.s_learr), statics.s_shape);
}

Py_ssize_t size_of(nb::handle self) {
    return as_ssize(getf(is_compact(self) ? getf(self, statics.s_const) : getf(self, statics.s_learr), statics.s_size));
}

// NumPy would cast complex data to float64 by dropping the imaginary part with no more than a
// warning, so such input is refused before the cast.
void reject_complex(nb::handle obj) {
    if (interop::truth(numpy().attr("iscomplexobj")(obj)))
        interop::raise(PyExc_TypeError, "complex values cannot be used in a linear expression");
}

// The copy is forced, so later in-place changes to the constants do not reach the caller's array.
nb::object float_array(nb::handle obj) {
    reject_complex(obj);
    return numpy().attr("array")(obj, "copy"_a = true, "dtype"_a = statics_with_numpy().float64);
}

nb::object parts_of(nb::handle self) { return getf(self, statics.s_matmulparts); }

// Meant for the compact state: in the full one the parts are None, which has no length, and the
// call raises.
Py_ssize_t parts_count(nb::handle self) {
    Py_ssize_t n = interop::check(PyObject_Length(parts_of(self).ptr()));
    return n;
}

/// Unpacks exactly two items, with the interpreter's unpacking errors.
std::pair<nb::object, nb::object> unpack2(nb::handle obj) {
    std::vector<nb::object> items = unpack(obj, 2);
    return {items[0], items[1]};
}

/// The single part (A, x) after merging; the expression must have parts.
std::pair<nb::object, nb::object> single_part(nb::handle self) {
    // Merging rewrites the parts of self without changing its value. Afterwards item 0 is the
    // whole linear part. With no parts the lookup fails, so callers test parts_count first.
    concat_parts(self);
    nb::object part = interop::own(PySequence_GetItem(parts_of(self).ptr(), 0));
    return unpack2(part);
}

namespace {

// ---- data model ----

void mlinexpr_init(nb::handle self, nb::handle wraponly, nb::handle matmulparts, nb::handle b) {
    // The constructor has two forms: `wraponly` gives the full state, `matmulparts` with `b` the
    // compact one. The fields of the other state are set to None, and is_compact decides by the
    // parts field alone.
    Statics &L = statics_with_scipy();
    bool checks = assertions_enabled();
    if (!wraponly.is_none()) {
        if (checks) {
            assert_true(matmulparts.is_none());
            assert_true(b.is_none());
            assert_true(is_instance(wraponly, L.ndarray));
        }
        setf(self, statics.s_learr, wraponly);
        setf(self, statics.s_matmulparts, nb::none());
        setf(self, statics.s_const, nb::none());
        return;
    }
    if (checks) {
        assert_true(!matmulparts.is_none());
        assert_true(!b.is_none());
        assert_true(is_instance(b, L.ndarray));
        // An expression without elements must not carry parts, since a part has one row for each
        // element.
        assert_true(as_ssize(getf(b, statics.s_size)) > 0 || PyObject_Length(matmulparts.ptr()) == 0);
        interop::check_pending();
    }
    // The parts are walked (and unpacked) also without assertions.
    nb::object it = interop::own(PyObject_GetIter(matmulparts.ptr()));
    while (PyObject *raw = PyIter_Next(it.ptr())) {
        nb::object part = nb::steal(raw);
        auto [A, x] = unpack2(part);
        if (checks) {
            assert_true(is_instance(A, L.csr_matrix));
            assert_true(interop::truth(interop::own(PyObject_RichCompare(
                getf(getf(A, statics.s_data), nb::str("dtype").ptr()).ptr(), L.float64.ptr(), Py_EQ))));
            assert_true(interop::truth(
                numpy().attr("issubdtype")(getf(A, statics.s_indptr).attr("dtype"), numpy().attr("integer"))));
        }
        // Unpacking into two names also proves that the matrix has two dimensions, even with
        // assertions off.
        auto [rows, cols] = unpack2(getf(A, statics.s_shape));
        if (checks) {
            // The variables must form a vector as long as the matrix is wide: a matrix of shape
            // (3, 4) needs x of shape (4,).
            assert_true(is_mvar(x));
            nb::object expected = nb::make_tuple(cols);
            assert_true(interop::truth(
                interop::own(PyObject_RichCompare(getf(x, statics.s_shape).ptr(), expected.ptr(), Py_EQ))));
        }
    }
    interop::check_pending();
    // The state is stored only after the walk has gone through, so parts that cannot be unpacked
    // are never kept.
    setf(self, statics.s_learr, nb::none());
    setf(self, statics.s_matmulparts, matmulparts);
    setf(self, statics.s_const, b);
}

// The same answer as is_compact, with the invariant checked: constants are present exactly in the
// compact state, the cell array exactly in the full one.
nb::object mlinexpr_is_compact(nb::handle self) {
    bool compact = is_compact(self);
    if (assertions_enabled()) {
        assert_true(getf(self, statics.s_const).is_none() != compact);
        assert_true(getf(self, statics.s_learr).is_none() == compact);
    }
    return nb::bool_(compact);
}

nb::object mlinexpr_allows_compact(nb::handle shape) { return nb::bool_(allows_compact(shape)); }

// Chooses the state of a zero expression. The shape test is asked of `cls` by its Python name, so
// a subclass may narrow it.
nb::object zeros_of(nb::handle cls, nb::handle shape) {
    nb::object normal = global("_broadcast_shapes")(shape);
    if (keep_compact(cls) && interop::truth(cls.attr("_allows_compact")(normal))) {
        nb::dict kw;
        // An empty list, not None, marks a compact expression without variables. It is a list
        // because add_matmul_part appends to it.
        kw["matmulparts"] = nb::list();
        kw["b"] = numpy().attr("zeros")(normal);
        return call_kw(cls, nb::tuple(), kw);
    }
    return cls.attr("_zeros_full")(normal);
}

nb::object zeros_full_of(nb::handle cls, nb::handle shape) {
    nb::object normal = global("_broadcast_shapes")(shape);
    // The callback makes a separate LinExpr for each cell; with one shared object, an in-place
    // change to one element would show in all of them.
    nb::object arr = full_array(normal, [](Py_ssize_t) { return new_linexpr(); });
    return cls(arr);
}

}  // namespace

nb::object zeros(nb::handle shape) { return zeros_of(statics.MLinExpr, shape); }
nb::object zeros_full(nb::handle shape) { return zeros_full_of(statics.MLinExpr, shape); }

// Merges several parts into one by the identity A1 x1 + A2 x2 = [A1 A2] [x1; x2]. Matrices of
// shape (3, 2) and (3, 4) become one of shape (3, 6), and the variable vector gets length 6. A
// variable found in both parts keeps two columns.
void concat_parts(nb::handle self) {
    nb::object parts = parts_of(self);
    Py_ssize_t n = interop::check(PyObject_Length(parts.ptr()));
    if (n <= 1) return;
    Statics &L = statics_with_scipy();
    nb::list mats, vars;
    nb::object it = interop::own(PyObject_GetIter(parts.ptr()));
    while (PyObject *raw = PyIter_Next(it.ptr())) {
        nb::object part = nb::steal(raw);
        auto [A, x] = unpack2(part);
        mats.append(A);
        vars.append(getf(x, statics.s_vararr));
    }
    interop::check_pending();
    // The format is requested explicitly because hstack may otherwise return another sparse
    // layout, while the constructor and to_full expect CSR.
    nb::object A = L.sp_hstack(mats, "format"_a = "csr");
    nb::object x = nb::handle(statics.MVar)(numpy().attr("concatenate")(vars));
    nb::list merged;
    merged.append(nb::make_tuple(A, x));
    // The field gets a new list; the old one is not edited, so another expression holding it keeps
    // its parts.
    setf(self, statics.s_matmulparts, merged);
}

namespace {

// Returns (A, x, b) with the parts merged, or (None, None, b) when there are no variables. A full
// expression has no such form, so callers ask for the state first.
nb::object mlinexpr_extract_Axb(nb::handle self) {
    if (assertions_enabled()) assert_true(is_compact(self) && getf(self, statics.s_learr).is_none());
    if (parts_count(self) >= 1) {
        auto [A, x] = single_part(self);
        return nb::make_tuple(A, x, getf(self, statics.s_const));
    }
    return nb::make_tuple(nb::none(), nb::none(), getf(self, statics.s_const));
}

}  // namespace

// Entry point for C callers, so no C++ exception may leave it. It returns a new reference: None
// for a full expression, otherwise the (A, x, b) triple. Null means that a Python error is set.
PyObject *capi_extract_axb(PyObject *self) noexcept {
    try {
        if (!nb::cast<bool>(mlinexpr_is_compact(self))) return Py_NewRef(Py_None);
        return mlinexpr_extract_Axb(self).release().ptr();
    } catch (nb::python_error &e) {
        e.restore();
    } catch (const std::exception &e) {
        interop::set_error(PyExc_RuntimeError, "%s", e.what());
    }
    return nullptr;
}

// Builds a separate full expression with one LinExpr for each element. Self stays compact,
// although its parts may be merged on the way.
nb::object to_full(nb::handle self) {
    nb::object cst = getf(self, statics.s_const);
    // The shape is read before ascontiguousarray is called, because that function gives a 0-d
    // array one dimension; a 0-d expression thus keeps its shape ().
    nb::object shape = cells_shape(cst);
    nb::object consts = numpy().attr("ascontiguousarray")(cst, "dtype"_a = statics_with_numpy().float64);
    ArrayView cv(consts, false);
    cv.require('d', "constants");
    std::vector<double> cvals;
    // The constants are laid out in row-major order, so index k means element k here and row k of
    // the matrix below.
    cvals.reserve(static_cast<size_t>(cv.size()));
    cv.for_each([&](char *p) { cvals.push_back(load<double>(p)); });
    Py_ssize_t count = static_cast<Py_ssize_t>(cvals.size());

    // Without parts each cell is just its constant, with two empty term lists of its own.
    if (parts_count(self) < 1) {
        nb::object arr =
            full_array(shape, [&](Py_ssize_t k) { return linexpr_with(nb::list(), nb::list(), cvals[k]); }, count);
        return wrap_full(arr);
    }
    auto [A, x] = single_part(self);
    auto [rows, cols] = unpack2(getf(A, statics.s_shape));
    nb::object vararr = getf(x, statics.s_vararr);
    ArrayView vars(vararr, false);
    vars.require('O', "variable array");
    if (vars.ndim() != 1) interop::raise(PyExc_ValueError, "variable vector must be one-dimensional");
    // Element k is read from row k, so a matrix with another number of rows could not be mapped
    // onto the cells.
    if (as_ssize(rows) != count) interop::raise(PyExc_ValueError, "part rows do not match the element count");
    // The smaller of the two widths is the column bound passed to CsrView, because each column
    // index is used to look up a variable.
    Py_ssize_t ncols = std::min(as_ssize(cols), vars.size());
    CsrView csr(getf(A, statics.s_data), getf(A, statics.s_indptr), getf(A, statics.s_indices), count, ncols, false);
    // One walk over the CSR arrays: each row's entries become the element's
    // term lists in stored order.
    nb::object arr = full_array(
        shape,
        [&](Py_ssize_t k) {
            // Row k owns the stored entries from begin to end: with row pointers [0, 2, 3],
            // element 0 gets entries 0 and 1, and element 1 gets entry 2. An empty row gives empty
            // lists.
            Py_ssize_t s = csr.begin(k), e = csr.end(k);
            nb::object cl = interop::own(PyList_New(e - s));
            nb::object vl = interop::own(PyList_New(e - s));
            for (Py_ssize_t p = s; p < e; ++p) {
                PyObject *f = PyFloat_FromDouble(csr.value(p));
                // Leaving here with slots still unset is fine, since freeing a list skips its null
                // entries.
                if (!f) interop::raise_pending();
                PyList_SET_ITEM(cl.ptr(), p - s, f);
                PyObject *v = load<PyObject *>(vars.at(csr.col(p)));
                // A null pointer in an object array stands for None. PyList_SET_ITEM takes over a
                // reference, so a new one is made for the list.
                PyList_SET_ITEM(vl.ptr(), p - s, Py_NewRef(v ? v : Py_None));
            }
            return linexpr_with(std::move(cl), std::move(vl), cvals[k]);
        },
        count);
    return wrap_full(arr);
}

// Switches self to the full state in place, so other holders of the object see the change. The
// cells are built first; if that fails, self is still compact and intact.
void convert_to_full(nb::handle self) {
    if (!is_compact(self)) return;
    nb::object full = to_full(self);
    setf(self, statics.s_learr, getf(full, statics.s_learr));
    setf(self, statics.s_matmulparts, nb::none());
    setf(self, statics.s_const, nb::none());
}

namespace {

nb::object state_array(nb::handle self) {
    return is_compact(self) ? getf(self, statics.s_const) : getf(self, statics.s_learr);
}

nb::object mlinexpr_ndim(nb::handle self) { return getf(state_array(self), statics.s_ndim); }

nb::object mlinexpr_shape(nb::handle self) {
    if (is_compact(self)) {
        nb::object c = getf(self, statics.s_const);
        if (assertions_enabled()) assert_true(!is_instance(c, numpy().attr("matrix")));
        return getf(c, statics.s_shape);
    }
    return getf(getf(self, statics.s_learr), statics.s_shape);
}

nb::object mlinexpr_size(nb::handle self) { return getf(state_array(self), statics.s_size); }

// The number of rows that each part matrix must have, which is the element count. It is read from
// the constants, so it exists in the compact state alone.
nb::object mlinexpr_leading_adim(nb::handle self) { return getf(getf(self, statics.s_const), statics.s_size); }

// ---- compact builders ----

[[noreturn]] void value_error(nb::handle msg) { interop::raise_object(PyExc_ValueError, msg); }

/// The q by q diagonal CSR matrix with `a` in every diagonal entry (stored
/// also when `a` is 0.0, so that each row keeps its one term).
nb::object diagonal(double a, Py_ssize_t q) {
    // For a = 2.0 and q = 3 the arrays are data [2, 2, 2], column indices [0, 1, 2] and row
    // pointers [0, 1, 2, 3].
    Statics &L = statics_with_scipy();
    nb::object data = numpy().attr("full")(q, a);
    nb::object idx = numpy().attr("arange")(q);
    nb::object ptr = numpy().attr("arange")(q + 1);
    return L.csr_matrix(nb::make_tuple(data, idx, ptr), "shape"_a = nb::make_tuple(q, q));
}

// Makes the matrix dense to read its entry, so an unstored entry comes out as 0.0. The caller has
// checked that the shape is (1, 1).
double entry00(nb::handle A) { return PyFloat_AsDouble(A.attr("toarray")().attr("item")(0).ptr()); }

}  // namespace

// Builds the compact form of A @ x_right + b or x_left @ A + b. At most one side may hold
// variables, and with neither of them the result is the constant `b`. The product is stored with
// the variables as a flat vector on the right, whichever side they came from.
nb::object from_affine(nb::handle x_left, nb::handle A, nb::handle x_right, nb::handle b) {
    Statics &L = statics_with_scipy();
    nb::object shape = nb::none();
    if (!x_left.is_none() && !x_right.is_none()) value_error(nb::str("Matmul expression has too many variables"));
    nb::object matmul_shape = global("_matmul_shape");
    if (!x_left.is_none()) {
        shape = matmul_shape(getf(x_left, statics.s_shape), getf(A, statics.s_shape), true);
    } else if (!x_right.is_none()) {
        shape = matmul_shape(getf(A, statics.s_shape), getf(x_right, statics.s_shape), true);
    } else if (!A.is_none()) {
        // A matrix without variables is refused, while `b` alone is accepted and leaves `shape` as
        // None.
        value_error(nb::str("Matmul expression has no variables"));
    }
    nb::object consts;
    if (b.is_none()) {
        // With no product and no constants the result is a 0-d zero; with a product alone it gets
        // zero constants of the product's shape.
        consts = shape.is_none() ? numpy().attr("array")(0, "copy"_a = true, "dtype"_a = L.float64)
                                 : numpy().attr("zeros")(shape, "dtype"_a = L.float64);
    } else {
        consts = float_array(b);
        if (!shape.is_none()) {
            nb::object bshape = getf(consts, statics.s_shape);
            // For a product of shape (3,), a scalar `b` gives the joint shape (3,) and is
            // accepted. A `b` of shape (1, 3) gives (1, 3), which differs from the product's shape
            // and is refused below.
            nb::object joint = global("_broadcast_shapes")(shape, bshape);
            if (!allows_compact(joint))
                value_error(nb::str("Compact state cannot have shape {}").attr("format")(joint));
            // Constants may not enlarge the product: its part has one row
            // per element of the product.
            if (!interop::truth(interop::own(PyObject_RichCompare(joint.ptr(), shape.ptr(), Py_EQ))))
                value_error(
                    nb::str("Constants of shape {} do not fit the product of shape {}").attr("format")(bshape, shape));
            // broadcast_to returns a read-only view whose elements share memory. The copy gives
            // each element its own number, which in-place changes such as clearing need: 5 becomes
            // [5, 5, 5].
            consts = numpy().attr("broadcast_to")(consts, joint).attr("copy")();
        }
    }
    nb::list parts;
    if (!x_right.is_none() || !x_left.is_none()) {
        bool right = !x_right.is_none();
        nb::handle xv = right ? x_right : x_left;
        nb::object xshape = getf(xv, statics.s_shape);
        if (!allows_compact(xshape))
            value_error(
                nb::str(right ? "Right variable's shape {} is not compact" : "Left variable's shape {} is not compact")
                    .attr("format")(xshape));
        // Flattening loses no information: the accepted shapes have a single run of variables, and
        // the shape of the result is carried by the constants.
        nb::object x = nb::handle(statics.MVar)(getf(xv, statics.s_vararr).attr("reshape")(-1));
        nb::object M = nb::borrow(A);
        reject_complex(M);
        // A one-dimensional matrix is a row beside right-hand variables and a column beside
        // left-hand ones: length 3 becomes (1, 3) or (3, 1).
        if (as_long(getf(M, statics.s_ndim)) == 1)
            M = M.attr("reshape")(right ? nb::make_tuple(1, -1) : nb::make_tuple(-1, 1));
        // An invalid result from dense_csr means that M is left to the SciPy conversions in the
        // branches that follow.
        if (nb::object D = build::dense_csr(M, !right); D.is_valid()) {
            M = D;
            if (!right) M.attr("sort_indices")();
        } else if (right) {
            // The copy keeps the stored part separate from the caller's matrix, which may be
            // changed later.
            M = L.csr_matrix(M, "dtype"_a = L.float64, "copy"_a = true);
        } else {
            // x @ A has the same elements as A.T @ x, so the transpose puts the variables on the
            // right: A of shape (n, m) becomes m rows over n variables. Sorting puts each row's
            // terms in the order of the variables.
            M = L.csr_matrix(M.attr("T"), "dtype"_a = L.float64, "copy"_a = true);
            M.attr("sort_indices")();
        }
        Py_ssize_t xndim = as_ssize(getf(xv, statics.s_ndim));
        // A two-dimensional x may have q columns (right) or q rows (left), and the factor between
        // is then a single number. With A = [[2]] and x of shape (1, 3), the elements are 2 x0, 2
        // x1 and 2 x2, so the flat vector needs 2 on a 3 by 3 diagonal in place of the 1 by 1
        // matrix.
        if (xndim == 2) {
            Py_ssize_t q = as_ssize(interop::own(PySequence_GetItem(xshape.ptr(), right ? 1 : 0)));
            if (q > 1) {
                nb::object mshape = getf(M, statics.s_shape);
                // This check runs whatever the assertion setting, because entry00 reads a single
                // entry and would ignore the rest of a larger matrix.
                assert_true(interop::truth(
                    interop::own(PyObject_RichCompare(mshape.ptr(), nb::make_tuple(1, 1).ptr(), Py_EQ))));
                M = diagonal(entry00(M), q);
            }
        }
        parts.append(nb::make_tuple(M, x));
    }
    return make_compact(parts, consts);
}

// Adds A @ x to a compact expression in place by appending one more part. Nothing is merged here;
// that waits until concat_parts is called, so a run of additions does not rebuild the matrix each
// time.
void add_matmul_part(nb::handle self, nb::handle A, nb::handle x) {
    Statics &L = statics_with_scipy();
    if (assertions_enabled()) {
        nb::object ashape = getf(A, statics.s_shape);
        assert_true(as_long(getf(A, statics.s_ndim)) == 2);
        assert_true(as_long(getf(x, statics.s_ndim)) == 1);
        // Row k of a part belongs to element k, so the row count has to equal the number of
        // constants, and the columns have to match the variables.
        assert_true(as_ssize(interop::own(PySequence_GetItem(ashape.ptr(), 0))) ==
                    as_ssize(getf(getf(self, statics.s_const), statics.s_size)));
        assert_true(as_ssize(interop::own(PySequence_GetItem(ashape.ptr(), 1))) ==
                    as_ssize(interop::own(PySequence_GetItem(getf(x, statics.s_shape).ptr(), 0))));
        assert_true(size_of(self) > 0);
    }
    // With copy=False a float64 CSR matrix may be stored with its own data arrays, so the caller
    // must not change A afterwards.
    nb::object M = L.csr_matrix(A, "dtype"_a = L.float64, "copy"_a = false);
    nb::object parts = parts_of(self);
    // The constructor takes any iterable of pairs; appending needs a list's
    // append, and anything else gives the AttributeError of that lookup.
    if (PyList_Check(parts.ptr())) interop::check(PyList_Append(parts.ptr(), nb::make_tuple(M, x).ptr()));
    else parts.attr("append")(nb::make_tuple(M, x));
}

namespace {

nb::object mlinexpr_from_affine(nb::handle cls, nb::handle x_left, nb::handle A, nb::handle x_right, nb::handle b) {
    nb::object r = from_affine(x_left, A, x_right, b);
    if (cls.ptr() == statics.MLinExpr) return r;
    // Called through a subclass: an instance of that class over the same
    // parts and constants.
    nb::dict kw;
    kw["matmulparts"] = getf(r, statics.s_matmulparts);
    kw["b"] = getf(r, statics.s_const);
    return call_kw(cls, nb::tuple(), kw);
}

void mlinexpr_add_matmul_part(nb::handle self, nb::handle A, nb::handle x) { add_matmul_part(self, A, x); }

// ---- conversions ----

nb::object from_mvar_compact_of(nb::handle cls, nb::handle x) {
    Statics &L = statics_with_scipy();
    nb::object shape = getf(x, statics.s_shape);
    Py_ssize_t nd = PyObject_Length(shape.ptr());
    std::vector<Py_ssize_t> dims;
    for (Py_ssize_t i = 0; i < nd; ++i) dims.push_back(as_ssize(interop::own(PySequence_GetItem(shape.ptr(), i))));
    // With a zero-length axis there are no elements and so no rows. The result must then have no
    // parts, as the constructor demands, and a zero expression is returned.
    for (Py_ssize_t d : dims)
        if (d == 0) return zeros(shape);
    if (cls.ptr() == statics.MLinExpr && (nd == 1 || (nd == 2 && (dims[0] <= 1 || dims[1] <= 1)))) {
        // The identity map onto the variables, as the compact builder makes
        // it from the identity matrix: its CSR form (sorted for a row of
        // variables, which the builder sorts), the variables flattened,
        // zero constants. Made here from arrays.
        bool left = nd == 2 && dims[0] <= 1;
        // The identity has one row for each variable: shapes (4,), (4, 1) and (1, 4) all give size
        // 4.
        nb::object I = build::identity_csr(nd == 1 ? dims[0] : left ? dims[1] : dims[0]);
        if (left) I.attr("sort_indices")();
        nb::list parts;
        parts.append(nb::make_tuple(I, build::flat_mvar(x)));
        nb::object b = L.zeros(to_tuple(shape), "dtype"_a = L.float64);
        return build::compact_mlinexpr(parts, b);
    }
    nb::dict kw;
    // A 0-d variable has no axis to multiply along. It is viewed as a vector of length 1 and
    // multiplied by [1.0], and the product of two vectors is 0-d again.
    if (nd == 0) {
        // The new array is set on a copy, because writing _vararr on x itself would change the
        // caller's shape.
        nb::object xc = x.attr("copy")();
        nb::setattr(xc, "_vararr", getf(x, statics.s_vararr).attr("reshape")(nb::make_tuple(1)));
        nb::list one;
        one.append(1.0);
        kw["A"] = numpy().attr("array")(one);
        kw["x_right"] = xc;
    } else if (nd == 1) {
        kw["A"] = interop::scipy_sparse().attr("eye")(dims[0]);
        kw["x_right"] = x;
    } else if (nd == 2 && dims[0] <= 1) {
        // A row of variables goes on the left, since (1, n) times the n by n identity keeps the
        // shape (1, n).
        kw["A"] = interop::scipy_sparse().attr("eye")(dims[1]);
        kw["x_left"] = x;
    } else if (nd == 2 && dims[1] <= 1) {
        kw["A"] = interop::scipy_sparse().attr("eye")(dims[0]);
        kw["x_right"] = x;
    } else {
        // Reached for shapes with no compact form, such as (2, 3). mlinexpr_from_mvar asks
        // _allows_compact before it chooses this function.
        assert_true(false);
        interop::raise(PyExc_UnboundLocalError,
                       "cannot access local variable 'result' where it is not associated with a value");
    }
    return call_kw(cls.attr("_from_compact_affine_expr"), nb::tuple(), kw);
}

// Makes a cell with the one term 1.0 * v and constant 0.0 for each variable v.
nb::object from_mvar_full_of(nb::handle cls, nb::handle x) {
    nb::object vararr = getf(x, statics.s_vararr);
    std::vector<nb::object> vars = object_cells(vararr);
    // One float object serves all cells, as floats cannot change. The lists around it are made for
    // each cell, because they are edited in place.
    nb::object one = nb::float_(1.0);
    nb::object arr = full_array(
        cells_shape(vararr),
        [&](Py_ssize_t k) {
            nb::object cl = interop::own(PyList_New(1)), vl = interop::own(PyList_New(1));
            PyList_SET_ITEM(cl.ptr(), 0, Py_NewRef(one.ptr()));
            // PyList_SET_ITEM takes over a reference while `vars` keeps its own, hence the extra
            // count.
            PyList_SET_ITEM(vl.ptr(), 0, vars[k].inc_ref().ptr());
            return linexpr_with(std::move(cl), std::move(vl), 0.0);
        },
        static_cast<Py_ssize_t>(vars.size()));
    return cls(arr);
}

// Compact is the choice when both the class setting and the shape permit it. force_full is for
// callers that go on to read the cell array, such as copy_learr.
nb::object mlinexpr_from_mvar(nb::handle cls, nb::handle x, nb::handle force_full) {
    if (keep_compact(cls) && interop::truth(cls.attr("_allows_compact")(getf(x, statics.s_shape))) &&
        !interop::truth(force_full))
        return cls.attr("_from_mvar_compact")(x);
    return cls.attr("_from_mvar_full")(x);
}

[[noreturn]] void wrong_type() { interop::raise_object(PyExc_Exception, nb::str("Wrong type")); }

// Puts one object into an array of shape (). The cell is written directly, so NumPy does not
// inspect the object for a sequence, and the array refers to `obj` itself, not to a copy.
nb::object zero_d(nb::handle obj) {
    nb::object arr = numpy().attr("empty")(nb::tuple(), "dtype"_a = "O");
    ArrayView v(arr, true);
    v.for_each([&](char *p) { put_cell(p, nb::borrow(obj)); });
    return arr;
}

nb::object mlinexpr_from_var(nb::handle cls, nb::handle v) {
    if (!is_var(v)) wrong_type();
    nb::object le = interop::own(PyObject_CallOneArg(reinterpret_cast<PyObject *>(statics.LinExpr_type), v.ptr()));
    return cls(zero_d(le));
}

nb::object mlinexpr_from_linexpr(nb::handle cls, nb::handle le) {
    if (!is_linexpr(le)) wrong_type();
    // A new LinExpr is made from the argument, so in-place changes to the matrix element leave the
    // caller's expression alone.
    nb::object c = interop::own(PyObject_CallOneArg(reinterpret_cast<PyObject *>(statics.LinExpr_type), le.ptr()));
    return cls(zero_d(c));
}

nb::object mlinexpr_from_linexprs(nb::handle cls, nb::handle les) {
    nb::object items = interop::own(PySequence_List(les.ptr()));
    nb::object arr = numpy().attr("array")(items, "dtype"_a = "O");
    nb::object convert = nb::cpp_function([](nb::handle obj) {
        nb::object o = nb::borrow(obj);
        // A matrix expression among the items is reduced with item(), which needs it to have
        // exactly one element.
        if (is_mlinexpr(o)) o = o.attr("item")();
        return interop::own(PyObject_CallOneArg(reinterpret_cast<PyObject *>(statics.LinExpr_type), o.ptr()));
    });
    GcPause pause;
    // vectorize is used without otypes, so it calls `convert` on the first item to learn the
    // output type, and it refuses an empty input.
    return cls(numpy().attr("vectorize")(convert)(arr));
}

}  // namespace

// The C++ shortcuts call the conversions by their Python names on the class, so they take the same
// path as calls from Python.
nb::object from_mvar(nb::handle x, bool force_full) {
    return nb::handle(statics.MLinExpr).attr("_from_mvar")(x, "force_full"_a = force_full);
}
nb::object from_var(nb::handle v) { return nb::handle(statics.MLinExpr).attr("_from_var")(v); }
nb::object from_linexpr(nb::handle le) { return nb::handle(statics.MLinExpr).attr("_from_linexpr")(le); }

namespace {

// ---- display, item and indexing ----

nb::object mlinexpr_repr(nb::handle self) {
    const char *tag = "";
    nb::object shown = nb::borrow(self);
    if (is_compact(self)) {
        // The number of parts is shown as one, two or three spaces after the shape, for none, one
        // or several parts. It has to be read before to_full, which merges the parts.
        Py_ssize_t n = parts_count(self);
        tag = n == 0 ? " " : (n == 1 ? "  " : "   ");
        shown = to_full(self);
    }
    nb::object fmt = nb::cpp_function([](nb::handle o) { return interop::own(PyUnicode_FromFormat(" %S", o.ptr())); });
    nb::dict formatter;
    formatter["object"] = fmt;
    nb::object ctx = numpy().attr("printoptions")("formatter"_a = formatter);
    // The print options are entered and left by hand. Both the normal and the failing path must
    // call __exit__, or the formatter would stay in force for later NumPy output.
    ctx.attr("__enter__")();
    nb::object text;
    try {
        text = interop::own(PyObject_Repr(getf(shown, statics.s_learr).ptr()));
    } catch (nb::python_error &) {
        ctx.attr("__exit__")(nb::none(), nb::none(), nb::none());
        throw;
    }
    ctx.attr("__exit__")(nb::none(), nb::none(), nb::none());
    Py_ssize_t len = PyUnicode_GetLength(text.ptr());
    // The search runs from the right and finds the comma before "dtype": "array([ x,  y],
    // dtype=object)" is cut to "array([ x,  y]". The final format adds the closing parenthesis
    // again. Without a comma only the last character is dropped, and -2 reports an error.
    Py_ssize_t pos = PyUnicode_FindChar(text.ptr(), ',', 0, len, -1);
    if (pos == -2) interop::raise_pending();
    nb::object cut = interop::own(PySequence_GetSlice(text.ptr(), 0, pos < 0 ? len - 1 : pos));
    nb::object shape_text = interop::own(PyObject_Str(shape_of(self).ptr()));
    return interop::own(PyUnicode_FromFormat("<MLinExpr %U%s>\n%U)", shape_text.ptr(), tag, cut.ptr()));
}

// Returns a copy, so changes to the result do not reach the matrix. NumPy's item() raises unless
// there is exactly one element.
nb::object mlinexpr_item(nb::handle self) {
    if (is_compact(self)) return to_full(self).attr("item")();
    return getf(self, statics.s_learr).attr("item")().attr("copy")();
}

// Indexing turns self into the full state for good, because a view has to share its cells with
// self, and a compact expression has none to share.
nb::object mlinexpr_getitem(nb::handle self, nb::handle obj) {
    convert_to_full(self);
    nb::object learr = getf(self, statics.s_learr);
    nb::object r = interop::own(PyObject_GetItem(learr.ptr(), obj.ptr()));
    // A key of plain integers gives the bare cell. It is wrapped in a 0-d expression around the
    // same object, so an in-place change to the result reaches self.
    if (is_linexpr(r)) return wrap_full(zero_d(r));
    nb::object wrapped = wrap_full(r);
    // A result that owns its cells (advanced indexing, also when NumPy gives
    // it a base) is copied; a view of the cells shares them.
    if (!interop::truth(numpy().attr("may_share_memory")(r, learr))) return copy(wrapped);
    return wrapped;
}

// ---- item assignment ----

[[noreturn]] void zero_size() { interop::raise(PyExc_ValueError, "Iteration of zero-sized operands is not enabled"); }

/// The region of the full expression selected by `key`, as an object array.
nb::object region_of(nb::handle self, nb::handle key) {
    // Self has to be full already. For a single cell asarray gives a 0-d array holding that same
    // object, so the callers can treat it like any other region.
    nb::object learr = getf(self, statics.s_learr);
    return numpy().attr("asarray")(interop::own(PyObject_GetItem(learr.ptr(), key.ptr())));
}

/// Writes each element of `values` (a full expression broadcast to the
/// region's shape) over the matching element of the region, in row-major
/// order: with repeated indices the last write wins, as in NumPy.
void write_region(nb::handle region, nb::handle values) {
    // The target objects are kept and their contents replaced, so views that share these cells see
    // the assignment. The sources must have no pending terms, since overwrite copies the lists
    // alone.
    std::vector<nb::object> targets = object_cells(region);
    // After broadcasting, one source may stand at several positions. overwrite makes new lists for
    // each target, so the targets do not end up sharing them.
    nb::object shaped = numpy().attr("broadcast_to")(values, getf(region, statics.s_shape));
    std::vector<nb::object> sources = object_cells(shaped);
    for (size_t i = 0; i < targets.size(); ++i) {
        LinExprLayout *R = as_linexpr(sources[i].ptr());
        LinExprLayout *L = as_linexpr(targets[i].ptr());
        if (L != R) overwrite(L, R);
    }
}

void setitem_linexpr(nb::handle self, nb::handle key, nb::handle value) {
    nb::object src = nb::borrow(value);
    // overwrite reads the term lists alone, so pending terms are brought in first. This is done on
    // a copy, which leaves the caller's expression in the form it had.
    if (as_linexpr(value.ptr())->pending != Py_None) {
        src = value.attr("copy")();
        src.attr("_flatten")();
    }
    nb::object region = region_of(self, key);
    // An assignment to an empty selection is an error here, not a silent no-op.
    if (as_ssize(getf(region, statics.s_size)) == 0) zero_size();
    LinExprLayout *R = as_linexpr(src.ptr());
    for (nb::object &cell : object_cells(region)) {
        // The cell may be the assigned expression itself, which already has the wanted value.
        if (cell.ptr() == value.ptr()) continue;
        overwrite(as_linexpr(cell.ptr()), R);
    }
}

// Both sides have to be in the full state; mlinexpr_setitem sees to that before it calls.
void setitem_mlinexpr(nb::handle self, nb::handle key, nb::handle value) {
    nb::object region = region_of(self, key);
    nb::object vlearr = getf(value, statics.s_learr);
    // When the region already holds the very cells of the value, as when a view is assigned back
    // to its own place, there is nothing to write.
    if (interop::truth(global("_all_refs_match")(region, vlearr))) return;
    // The source is copied before any write, so an overlapping source is
    // read as it was.
    nb::object src = getf(copy(value), statics.s_learr);
    if (as_ssize(getf(region, statics.s_size)) == 0) zero_size();
    // Flattened on the copy, before write_region, because the write takes over the lists and
    // resets the pending field.
    for (nb::object &cell : object_cells(src)) flatten_element(cell.ptr());
    write_region(region, src);
}

/// True when `obj` is Ellipsis or a tuple holding it.
bool has_ellipsis(nb::handle obj) {
    // Compared by identity: == on an index array inside the key would give an array in place of a
    // truth value.
    if (obj.ptr() == Py_Ellipsis) return true;
    // Only exact tuples are searched, in line with the caller, which extends exact tuples and
    // wraps any other key as a single index.
    if (!Py_IS_TYPE(obj.ptr(), &PyTuple_Type)) return false;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(obj.ptr()); ++i)
        if (PyTuple_GET_ITEM(obj.ptr(), i) == Py_Ellipsis) return true;
    return false;
}

void setitem_iaddable(nb::handle self, nb::handle obj, nb::handle value) {
    // A trailing Ellipsis makes the region a view also for a key of plain
    // integers; a key that has one already (e[...], e[0, ...]) is a view
    // as it stands, and a second Ellipsis would be refused.
    nb::object key = has_ellipsis(obj) ? nb::borrow(obj)
                     : Py_IS_TYPE(obj.ptr(), &PyTuple_Type)
                         ? interop::own(PySequence_Concat(obj.ptr(), nb::make_tuple(nb::ellipsis()).ptr()))
                         : nb::make_tuple(obj, nb::ellipsis());
    // The key 1 has become (1, ...) and (0, 2) has become (0, 2, ...), so the lookup gives an
    // array even for a single cell.
    nb::object region = region_of(self, key);
    if (as_ssize(getf(region, statics.s_size)) == 0) zero_size();
    // The value is added into fresh elements first; the region is written
    // only once that has succeeded, so a failed assignment loses nothing.
    nb::object tmp = zeros_full(getf(region, statics.s_shape));
    iadd(tmp, value);
    write_region(region, getf(tmp, statics.s_learr));
}

// Sorts the value by type: scalar expressions and variables are written to each selected cell,
// matrix expressions cell by cell, and arrays, matrix variables and numbers by way of an in-place
// addition. Anything else must be convertible to a float64 array. Self becomes full first, as the
// writes go into its cells.
void mlinexpr_setitem(nb::handle self, nb::handle obj, nb::handle value) {
    Statics &L = statics_with_numpy();
    convert_to_full(self);
    if (is_linexpr(value)) return setitem_linexpr(self, obj, value);
    if (is_var(value)) {
        nb::object le =
            interop::own(PyObject_CallOneArg(reinterpret_cast<PyObject *>(statics.LinExpr_type), value.ptr()));
        return setitem_linexpr(self, obj, le);
    }
    if (is_mvar(value) || is_ndarray(value)) return setitem_iaddable(self, obj, value);
    if (is_mlinexpr(value)) {
        nb::object v = nb::borrow(value);
        // convert_to_full rewrites its argument in place, so it is applied to a copy of the value.
        if (is_compact(v)) {
            v = copy(v);
            convert_to_full(v);
        }
        return setitem_mlinexpr(self, obj, v);
    }
    if (is_scalar(value)) return setitem_iaddable(self, obj, value);
    PyObject *arr = nullptr;
    {
        nb::object fn = numpy().attr("asarray");
        nb::dict kw;
        kw["dtype"] = L.float64;
        // Called through the C API so that a failed conversion comes back as null with the Python
        // error still set, ready to be attached to the new one.
        arr = PyObject_Call(fn.ptr(), nb::make_tuple(value).ptr(), kw.ptr());
    }
    if (!arr) {
        // Raised while the conversion error is handled: it becomes the context.
        PyObject *type, *val, *tb;
        // PyErr_Fetch clears the error and hands over three references. The value may not be an
        // exception instance until it is normalized, and SetContext needs an instance. The
        // traceback comes separately and is attached by hand.
        PyErr_Fetch(&type, &val, &tb);
        PyErr_NormalizeException(&type, &val, &tb);
        if (tb) PyException_SetTraceback(val, tb);
        nb::object tname = interop::own(PyObject_Str(reinterpret_cast<PyObject *>(Py_TYPE(value.ptr()))));
        nb::object msg = interop::own(PyUnicode_FromFormat("Cannot assign %U to MLinExpr", tname.ptr()));
        nb::object err = interop::own(PyObject_CallOneArg(PyExc_ValueError, msg.ptr()));
        PyException_SetContext(err.ptr(), val);  // steals val
        Py_XDECREF(type);
        Py_XDECREF(tb);
        interop::raise_object(PyExc_ValueError, err);
    }
    nb::object a = nb::steal(arr);
    // The check looks at the original value, since `a` is float64 already and no longer shows that
    // an imaginary part was dropped.
    if (interop::truth(numpy().attr("iscomplexobj")(value))) reject_complex(value);
    setitem_iaddable(self, obj, a);
}

// ---- comparisons, clear, constants, copies ----

nb::object temp_constr(nb::handle self, const char *sense, nb::handle rhs) {
    // A comparison computes nothing: it records both sides and the sense in a TempConstr, and self
    // is passed on without a copy.
    return global("TempConstr")(self, sense_object(sense), rhs);
}

nb::object mlinexpr_le(nb::handle self, nb::handle rhs) { return temp_constr(self, "LESS_EQUAL", rhs); }
nb::object mlinexpr_ge(nb::handle self, nb::handle rhs) { return temp_constr(self, "GREATER_EQUAL", rhs); }
nb::object mlinexpr_eq(nb::handle self, nb::handle rhs) { return temp_constr(self, "EQUAL", rhs); }
nb::object mlinexpr_ne(nb::handle, nb::handle) { interop::raise_zoltra(0, "Inequality constraints not supported"); }

void clear_compact(nb::handle self) {
    // The parts get a new list, so another holder of the old list is unaffected. The constants are
    // zeroed in place, and their array keeps its shape, which is the shape of the expression.
    setf(self, statics.s_matmulparts, nb::list());
    getf(self, statics.s_const).attr("fill")(0.0);
}

/// An element about to have `method` called: None has no methods, any other
/// object that is not a LinExpr is refused with TypeError.
void method_target(nb::handle cell, const char *method) {
    if (cell.is_none()) interop::raise(PyExc_AttributeError, "'NoneType' object has no attribute '%s'", method);
    // Called for its TypeError; the returned pointer is not needed here.
    as_linexpr(cell.ptr());
}

void clear_full(nb::handle self) {
    nb::object learr = getf(self, statics.s_learr);
    if (as_ssize(getf(learr, statics.s_size)) == 0) zero_size();
    for (nb::object &cell : object_cells(learr)) {
        method_target(cell, "clear");
        // Emptied through its fields: no terms, constant 0.0, same object.
        LinExprLayout *L = as_linexpr(cell.ptr());
        // Both empty lists exist before the first field changes, so a failed allocation leaves the
        // cell untouched.
        nb::object c = interop::own(PyList_New(0)), v = interop::own(PyList_New(0));
        L->constant = 0.0;
        Py_SETREF(L->coeffs, c.release().ptr());
        Py_SETREF(L->vars, v.release().ptr());
        Py_SETREF(L->pending, Py_NewRef(Py_None));
    }
}

void mlinexpr_clear(nb::handle self) {
    if (is_compact(self)) clear_compact(self);
    else clear_full(self);
}

// Returns a new float array in either state, so the caller may change it freely. In the full state
// the constant field is read directly, without a Python call for each cell.
nb::object mlinexpr_getConstant(nb::handle self) {
    if (is_compact(self)) return getf(self, statics.s_const).attr("copy")();
    nb::object learr = getf(self, statics.s_learr);
    if (as_ssize(getf(learr, statics.s_size)) == 0) {
        // NumPy's vectorize cannot settle an output type for size-0 input.
        interop::raise(PyExc_ValueError, "cannot call `vectorize` on size 0 inputs unless `otypes` is set");
    }
    std::vector<nb::object> cells = object_cells(learr);
    nb::object out = numpy().attr("empty")(cells_shape(learr), "dtype"_a = statics_with_numpy().float64);
    ArrayView ov(out, true);
    // The callback below indexes `cells` without a bounds check, so the counts have to agree
    // first. Both walks go in the same order, which pairs cell k with output k.
    require_cells(ov, cells.size());
    size_t k = 0;
    ov.for_each([&](char *p) {
        PyObject *c = cells[k++].ptr();
        method_target(c, "getConstant");
        *reinterpret_cast<double *>(p) = as_linexpr(c)->constant;
    });
    return out;
}

nb::object copy_compact(nb::handle self) {
    nb::list parts;
    bool plain = true;  // pieces this module made: no constructor checks needed
    // single_part merges the parts of self first, so the copy has at most one part, however many
    // the source had.
    if (parts_count(self) >= 1) {
        auto [A, x] = single_part(self);
        bool plain_A = Py_TYPE(A.ptr()) == reinterpret_cast<PyTypeObject *>(statics_with_scipy().csr_matrix.ptr());
        nb::object Ac = plain_A ? build::csr_copy(A) : nb::object(A.attr("copy")());
        // Only exact types count as plain. A matrix or variable array of a subclass sends the copy
        // through make_compact and its checks.
        plain = plain_A && Py_TYPE(x.ptr()) == reinterpret_cast<PyTypeObject *>(statics.MVar);
        parts.append(nb::make_tuple(Ac, build::mvar_copy(x)));
    }
    nb::object b = getf(self, statics.s_const).attr("copy")();
    if (plain && Py_TYPE(self.ptr()) == reinterpret_cast<PyTypeObject *>(statics.MLinExpr) && interop::exact_ndarray(b))
        return build::compact_mlinexpr(parts, b);
    return make_compact(parts, b);
}

// A compact self is converted in place before it is copied, so callers that want it to stay
// compact use _to_full instead.
nb::object copy_full(nb::handle self) {
    convert_to_full(self);
    nb::object learr = getf(self, statics.s_learr);
    std::vector<nb::object> cells = object_cells(learr);
    nb::object arr = full_array(
        cells_shape(learr),
        [&](Py_ssize_t k) {
            method_target(cells[k], "copy");
            LinExprLayout *L = as_linexpr(cells[k].ptr());
            // Pending terms are not in the lists, so such a cell is copied by its own method. The
            // others need just new lists around the same coefficients and variables.
            if (L->pending != Py_None) return cells[k].attr("copy")();
            return linexpr_with(list_copy(L->coeffs), list_copy(L->vars), L->constant);
        },
        static_cast<Py_ssize_t>(cells.size()));
    return wrap_full(arr);
}

// A copy keeps the compact state while the setting for it is on. With the setting off, self
// becomes full as well, as a side effect of copy_full.
nb::object mlinexpr_copy(nb::handle self) {
    if (is_compact(self) && keep_compact(self)) return copy_compact(self);
    return copy_full(self);
}

// ---- normalisation, sums and values ----

void mlinexpr_flatten(nb::handle self) {
    // The compact state has no cells and so no pending terms.
    if (is_compact(self)) return;
    for (nb::object &cell : object_cells(getf(self, statics.s_learr))) {
        method_target(cell, "_flatten");
        flatten_element(cell.ptr());
    }
}

void mlinexpr_normalize(nb::handle self) {
    if (is_compact(self)) return;
    nb::object learr = getf(self, statics.s_learr);
    // Unlike _flatten, which lets an empty expression pass, this one raises for it.
    if (as_ssize(getf(learr, statics.s_size)) == 0) zero_size();
    for (nb::object &cell : object_cells(learr)) {
        method_target(cell, "_normalize");
        cell.attr("_normalize")();
    }
}

// Adds S to T by appending its terms. Equal variables are not combined, so x plus x stays two
// terms. Pending terms of S are not seen, so it has to be flattened beforehand.
void extend_into(LinExprLayout *T, LinExprLayout *S) {
    T->constant += S->constant;
    // For a list the in-place concat returns the same list with a new reference. Storing that and
    // dropping the old reference leaves the count balanced.
    nb::object c = interop::own(PySequence_InPlaceConcat(T->coeffs, S->coeffs));
    Py_SETREF(T->coeffs, c.release().ptr());
    nb::object v = interop::own(PySequence_InPlaceConcat(T->vars, S->vars));
    Py_SETREF(T->vars, v.release().ptr());
}

// Sums over the given axes by sending each source cell to one cell of a zero expression. In
// `axes`, an entry of -1 marks an axis that is summed away; the other axes are kept. Self becomes
// full.
nb::object mlinexpr_sum(nb::handle self, nb::handle axis) {
    convert_to_full(self);
    nb::object learr = getf(self, statics.s_learr);
    nb::object ndim = getf(learr, statics.s_ndim);
    nb::object axes = axes_list(axis, ndim);
    nb::object shape = getf(learr, statics.s_shape);
    nb::list kept;
    Py_ssize_t n = PyObject_Length(axes.ptr());
    for (Py_ssize_t i = 0; i < n; ++i)
        if (as_long(interop::own(PySequence_GetItem(axes.ptr(), i))) != -1)
            kept.append(interop::own(PySequence_GetItem(shape.ptr(), i)));
    nb::object newshape = to_tuple(kept);
    // The accumulator starts with zero expressions, so a result cell that receives no source, as
    // when the summed axis has length 0, stays zero.
    nb::object res = zeros_full(newshape);
    // extend_into reads the term lists alone, so the pending terms have to be in them before the
    // loop starts.
    mlinexpr_flatten(self);
    nb::object acc = getf(res, statics.s_learr);
    // Each source element's position in the accumulator: the kept axes'
    // indices, in row-major order over the source.
    nb::object src_index = numpy().attr("arange")(getf(learr, statics.s_size)).attr("reshape")(shape);
    // For shape (2, 3) summed over axis 0 the target numbers are [0, 1, 2], expanded to shape (1,
    // 3) and broadcast to two equal rows. The six sources thus go to targets 0, 1, 2, 0, 1, 2.
    nb::object dst_index = numpy().attr("arange")(getf(acc, statics.s_size)).attr("reshape")(newshape);
    nb::list expand;
    for (Py_ssize_t i = 0; i < n; ++i)
        if (as_long(interop::own(PySequence_GetItem(axes.ptr(), i))) == -1) expand.append(nb::int_(i));
    nb::object target = numpy().attr("broadcast_to")(numpy().attr("expand_dims")(dst_index, to_tuple(expand)), shape);
    // broadcast_to gives a view with repeated memory, and arange uses the platform's default
    // integer. The loop loads int64 values, so both layout and type are fixed here.
    target = numpy().attr("ascontiguousarray")(target, "dtype"_a = numpy().attr("int64"));
    (void) src_index;
    std::vector<nb::object> sources = object_cells(learr);
    std::vector<nb::object> targets = object_cells(acc);
    ArrayView tv(target, false);
    size_t k = 0;
    // `sources` is indexed by a running counter without a bounds check, so the two sizes must
    // agree.
    if (tv.size() != static_cast<Py_ssize_t>(sources.size())) cells_mismatch();
    tv.for_each([&](char *p) {
        int64_t t = load<int64_t>(p);
        if (t < 0 || static_cast<size_t>(t) >= targets.size())
            interop::raise(PyExc_IndexError, "Out of bounds on buffer access (axis 0)");
        LinExprLayout *T = as_linexpr(targets[static_cast<size_t>(t)].ptr());
        LinExprLayout *S = as_linexpr(sources[k++].ptr());
        extend_into(T, S);
    });
    return res;
}

// In the compact state the value is one matrix product, A times the variables' X values plus the
// constants. In the full state each cell's getValue is called.
nb::object mlinexpr_getValue(nb::handle self) {
    Statics &L = statics_with_scipy();
    if (is_compact(self)) {
        // The product is added in place further down, so the constants are copied first to keep
        // the expression itself unchanged.
        nb::object val = getf(self, statics.s_const).attr("copy")();
        if (parts_count(self) >= 1) {
            auto [A, x] = single_part(self);
            nb::object xv = getf(x, statics.s_X);
            nb::object prod = interop::own(PyNumber_MatrixMultiply(A.ptr(), xv.ptr()));
            // The product is flat, with one number for each row. It takes the expression's shape
            // before the addition, since (3,) added to (3, 1) would otherwise try to broadcast to
            // (3, 3).
            prod = numpy().attr("asarray")(prod).attr("reshape")(getf(val, statics.s_shape));
            val = interop::own(PyNumber_InPlaceAdd(val.ptr(), prod.ptr()));
        }
        return val;
    }
    nb::object learr = getf(self, statics.s_learr);
    std::vector<nb::object> cells = object_cells(learr);
    nb::object out = numpy().attr("empty")(cells_shape(learr), "dtype"_a = L.float64);
    ArrayView ov(out, true);
    require_cells(ov, cells.size());
    size_t k = 0;
    ov.for_each([&](char *p) {
        method_target(cells[k], "getValue");
        nb::object v = cells[k++].attr("getValue")();
        double d = PyFloat_AsDouble(v.ptr());
        // -1.0 is both a possible value and the error mark of PyFloat_AsDouble, so only this
        // result needs a look at the pending exception.
        if (d == -1.0) interop::check_pending();
        *reinterpret_cast<double *>(p) = d;
    });
    return out;
}

}  // namespace

// Calls the Python method, so a subclass that overrides `copy` is respected.
nb::object copy(nb::handle self) { return self.attr("copy")(); }

}  // namespace ndexpr::mle

namespace ndexpr {

// Creates the Python class and fills it. The Python names matter inside the module as well: the
// joining functions use _zeros_full, _from_mvar, _to_full and _copy_full, so a rename here has to
// be followed there.
void bind_mlinexpr(nb::module_ m) {
    using namespace mle;
    using interop::def_method;
    nb::dict ns = class_namespace(
        "An n-dimensional array of linear expressions over model variables.\n\n"
        "Shapes and broadcasting follow NumPy; arithmetic with numbers, arrays,\n"
        "variables and expressions gives new matrix expressions, and comparisons\n"
        "give constraints.");
    // A priority above that of ndarray makes NumPy's operators step back, so array + expression
    // reaches this class's reflected operator and is not spread over the array's elements.
    ns["__array_priority__"] = 100;
    ns["_keep_compact"] = 1;
    nb::object cls = interop::make_plain_class(m, "MLinExpr", ns);
    // The statics keep a raw pointer, so a reference is held for it on purpose. The type tests and
    // constructors in this namespace use that pointer, so it has to be set before any of them
    // runs.
    statics.MLinExpr = cls.inc_ref().ptr();

    def_method(cls, "__init__", &mlinexpr_init, "wraponly"_a.none() = nb::none(), "matmulparts"_a.none() = nb::none(),
               "b"_a.none() = nb::none());
    def_property(cls, "_is_compact", &mlinexpr_is_compact);
    interop::def_static(cls, "_allows_compact", &mlinexpr_allows_compact, "shape"_a.none());
    interop::def_classmethod(cls, "zeros", &zeros_of, "cls"_a, "shape"_a.none());
    interop::def_classmethod(cls, "_zeros_full", &zeros_full_of, "cls"_a, "shape"_a.none());
    def_method(cls, "_concat_matmulparts", [](nb::handle self) { concat_parts(self); });
    def_method(cls, "_extract_Axb", &mlinexpr_extract_Axb);
    def_method(cls, "_convert_to_full", [](nb::handle self) { convert_to_full(self); });
    def_method(cls, "_to_full", [](nb::handle self) { return to_full(self); });
    def_property(cls, "ndim", &mlinexpr_ndim);
    def_property(cls, "shape", &mlinexpr_shape);
    def_property(cls, "size", &mlinexpr_size);
    def_property(cls, "_leading_adim", &mlinexpr_leading_adim);

    interop::def_classmethod(cls, "_from_compact_affine_expr", &mlinexpr_from_affine, "cls"_a,
                             "x_left"_a.none() = nb::none(), "A"_a.none() = nb::none(), "x_right"_a.none() = nb::none(),
                             "b"_a.none() = nb::none());
    def_method(cls, "_add_matmul_part", &mlinexpr_add_matmul_part, "A"_a.none(), "x"_a.none());

    interop::def_classmethod(cls, "_from_mvar", &mlinexpr_from_mvar, "cls"_a, "fromobj"_a.none(),
                             "force_full"_a.none() = false);
    interop::def_classmethod(cls, "_from_mvar_compact", &from_mvar_compact_of, "cls"_a, "fromobj"_a.none());
    interop::def_classmethod(cls, "_from_mvar_full", &from_mvar_full_of, "cls"_a, "fromobj"_a.none());
    interop::def_classmethod(cls, "_from_var", &mlinexpr_from_var, "cls"_a, "fromobj"_a.none());
    interop::def_classmethod(cls, "_from_linexpr", &mlinexpr_from_linexpr, "cls"_a, "fromobj"_a.none());
    interop::def_classmethod(cls, "_from_linexprs", &mlinexpr_from_linexprs, "cls"_a, "les"_a.none());

    def_method(cls, "__repr__", &mlinexpr_repr);
    def_method(cls, "item", &mlinexpr_item);
    def_method(cls, "__getitem__", &mlinexpr_getitem, "obj"_a.none());
    def_method(cls, "__setitem__", &mlinexpr_setitem, "obj"_a.none(), "value"_a.none());
    def_method(cls, "_setitem_linexpr", &setitem_linexpr, "obj"_a.none(), "value"_a.none());
    def_method(cls, "_setitem_mlinexpr", &setitem_mlinexpr, "obj"_a.none(), "value"_a.none());
    def_method(cls, "_setitem_iaddable", &setitem_iaddable, "obj"_a.none(), "value"_a.none());

    def_method(cls, "__le__", &mlinexpr_le, "rhs"_a.none());
    def_method(cls, "__ge__", &mlinexpr_ge, "rhs"_a.none());
    def_method(cls, "__eq__", &mlinexpr_eq, "rhs"_a.none());
    def_method(cls, "__ne__", &mlinexpr_ne, "rhs"_a.none());
    def_method(cls, "clear", &mlinexpr_clear);
    def_method(cls, "_clear_compact", &clear_compact);
    def_method(cls, "_clear_full", &clear_full);
    def_method(cls, "getConstant", &mlinexpr_getConstant);
    def_method(cls, "copy", &mlinexpr_copy);
    def_method(cls, "_copy_compact", &copy_compact);
    def_method(cls, "_copy_full", &copy_full);

    def_method(cls, "_flatten", &mlinexpr_flatten);
    def_method(cls, "_normalize", &mlinexpr_normalize);
    def_method(cls, "sum", &mlinexpr_sum, "axis"_a.none() = nb::none());
    def_method(cls, "getValue", &mlinexpr_getValue);

    bind_arith(cls);
    // Equality builds constraints, so the class has no hash.
    nb::setattr(cls, "__hash__", nb::none());

    nb::setattr(m, "MLinExpr", cls);
}

}  // namespace ndexpr
