// MLinExpr arithmetic: products of constant matrices with variable arrays,
// sums, in-place sums and scalings, products, matrix products, division,
// powers and the unary operators. The compact state stays compact through
// whole-array NumPy/SciPy calls and native CSR walks; full-state loops run
// natively over the element arrays.
#include "kernels.hpp"
#include "builders.hpp"
#include "mlinexpr.hpp"

#include <tuple>
#include <unordered_set>

namespace ndexpr::mle {

using namespace nb::literals;

namespace {

// The class is looked up by name each time and its methods are called through Python attributes,
// so this code needs no compile-time knowledge of how the quadratic class is built.
nb::object mquad() { return global("MQuadExpr"); }
// Entry to the nonlinear route: the operators below turn self into an MNLExpr whenever the result
// cannot be held as linear or quadratic, then repeat the same Python operator on the converted
// operand.
nb::object mnl_of(nb::handle self) { return global("MNLExpr").attr("_from_mlinexpr")(self); }
// Returned, not raised: from an operator method this value tells the interpreter to try the other
// operand's reflected method, and after an in-place operator to fall back to the plain one, before
// it raises TypeError.
nb::object not_implemented() { return nb::borrow(Py_NotImplemented); }

// `op` must be a C API function that returns a new reference, as the PyNumber_ family does. Going
// through these functions gives the full operator protocol, reflected methods included, so the
// operand types may differ freely.
nb::object binop(PyObject *(*op)(PyObject *, PyObject *), nb::handle a, nb::handle b) {
    return interop::own(op(a.ptr(), b.ptr()));
}

nb::object neg_one() { return nb::float_(-1.0); }

// Python equality reduced to one truth value: the shape tuples (3,) and (3,) match, and so do the
// numbers 2 and 2.0. The same object counts as equal to itself without a comparison.
bool eq(nb::handle a, nb::handle b) { return interop::check(PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ)) != 0; }

// Reads any sequence of lengths. The shape () of a zero-dimensional array gives an empty vector,
// on which front() and back() must not be called; the product functions therefore run matmul_shape
// on the shapes first.
std::vector<Py_ssize_t> dims_of(nb::handle shape) {
    std::vector<Py_ssize_t> d;
    Py_ssize_t n = interop::check(PyObject_Length(shape.ptr()));
    for (Py_ssize_t i = 0; i < n; ++i) d.push_back(as_ssize(interop::own(PySequence_GetItem(shape.ptr(), i))));
    return d;
}

// True for a shape without elements, such as (3, 0). The shape () has no lengths at all and gives
// false, which is right because it stands for one element.
bool has_zero(nb::handle shape) {
    for (Py_ssize_t d : dims_of(shape))
        if (d == 0) return true;
    return false;
}

// Besides giving the result shape, this is the shape check of the products: check_product_operands
// calls it and drops the result.
nb::object matmul_shape(nb::handle l, nb::handle r) { return global("_matmul_shape")(l, r, true); }

// Used for the joint shape of two operands and, in some in-place operations, only for the error it
// raises on shapes that do not fit together.
nb::object broadcast(nb::handle a, nb::handle b) { return global("_broadcast_shapes")(a, b); }

// The two states keep their data in different fields. A full expression has its LinExpr elements
// in this array; a compact one has constants (const_of) plus a list of (A, x) parts, each adding A
// @ x. Read this field only in the full state and const_of only in the compact state.
nb::object learr_of(nb::handle self) { return getf(self, statics.s_learr); }
nb::object const_of(nb::handle self) { return getf(self, statics.s_const); }

// The number of elements of a compact expression, taken from its constants whatever their shape:
// (4,) gives 4 and () gives 1. Each part matrix has one row per element, so this is also the row
// count that a new part needs.
Py_ssize_t leading(nb::handle self) { return as_ssize(getf(const_of(self), statics.s_size)); }

/// A float64 array of `obj` under safe casting (complex and object arrays
/// are refused with NumPy's TypeError).
nb::object safe_float(nb::handle obj) {
    // NumPy lets bool and integer arrays through this casting rule, int64 included. Callers that
    // want to accept object arrays of numbers must convert them before they come here.
    return numpy().attr("asarray")(obj).attr("astype")(statics_with_numpy().float64, "casting"_a = "safe");
}

/// The elements of full array `arr` broadcast to `shape`, row-major.
std::vector<nb::object> cells_as(nb::handle arr, nb::handle shape) {
    // Broadcasting repeats references, not elements: one LinExpr stretched to shape (3,) comes
    // back as the same object three times. Callers must build new elements from these cells
    // instead of scaling or extending them. A shape that `arr` cannot be stretched to raises
    // ValueError.
    return object_cells(numpy().attr("broadcast_to")(arr, shape));
}

// `arr` must already be float64, which is why callers pass it through safe_float first. The values
// are copied out in row-major order, so index k matches cell k of cells_as or full_array for the
// same shape: [2.0] stretched to (3,) gives 2, 2, 2.
std::vector<double> doubles_as(nb::handle arr, nb::handle shape) {
    nb::object b = numpy().attr("broadcast_to")(arr, shape);
    ArrayView v(b, false);
    v.require('d', "multiplier");
    std::vector<double> out;
    out.reserve(static_cast<size_t>(v.size()));
    v.for_each([&](char *p) { out.push_back(load<double>(p)); });
    return out;
}

/// A new LinExpr equal to L + R (L's terms, then R's).
nb::object sum_of(PyObject *l, PyObject *r) {
    // Pending terms are not in the lists yet, so both sides are flattened before the lists are
    // read; otherwise those terms would be lost. The concatenation makes new lists and merges
    // nothing: 2x + 1 and 3x + 4 give coefficients [2, 3], variables [x, x] and constant 5.
    flatten_element(l);
    flatten_element(r);
    LinExprLayout *L = as_linexpr(l), *R = as_linexpr(r);
    nb::object c = interop::own(PySequence_Concat(L->coeffs, R->coeffs));
    nb::object v = interop::own(PySequence_Concat(L->vars, R->vars));
    return linexpr_with(std::move(c), std::move(v), L->constant + R->constant);
}

/// A new LinExpr equal to `s` times element `l`.
nb::object scaled(PyObject *l, double s) {
    // The element itself keeps its value; only its pending terms move into its lists. Scaling by 0
    // keeps every term with a zero coefficient, so the number of terms does not change.
    flatten_element(l);
    LinExprLayout *L = as_linexpr(l);
    Py_ssize_t n = PyList_GET_SIZE(L->coeffs);
    nb::object c = interop::own(PyList_New(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        double v = PyFloat_AsDouble(PyList_GET_ITEM(L->coeffs, i));
        // PyFloat_AsDouble reports failure by returning -1.0, which is also a valid coefficient.
        // The error state is therefore looked at only for this value.
        if (v == -1.0) interop::check_pending();
        PyObject *f = PyFloat_FromDouble(v * s);
        if (!f) interop::raise_pending();
        PyList_SET_ITEM(c.ptr(), i, f);
    }
    // The variable list is copied because the new element takes ownership of it; sharing it would
    // let a later in-place sum on one element add variables to the other.
    return linexpr_with(std::move(c), list_copy(L->vars), L->constant * s);
}

/// Scales element `l` in place.
void scale_in_place(PyObject *l, double s) {
    flatten_element(l);
    LinExprLayout *L = as_linexpr(l);
    Py_ssize_t n = PyList_GET_SIZE(L->coeffs);
    for (Py_ssize_t i = 0; i < n; ++i) {
        double v = PyFloat_AsDouble(PyList_GET_ITEM(L->coeffs, i));
        if (v == -1.0) interop::check_pending();
        PyObject *f = PyFloat_FromDouble(v * s);
        if (!f) interop::raise_pending();
        // PyList_SetItem releases the coefficient it replaces. The macro PyList_SET_ITEM, used
        // above to fill new lists, does not, and would leak the old float here.
        PyList_SetItem(L->coeffs, i, f);
    }
    L->constant *= s;
}

// NumPy hands back the bare element when an operation on object arrays has a zero-dimensional
// result, for instance (3,) @ (3,). Such a LinExpr is put into an array of shape () because
// wrap_full expects an array; other objects pass through unchanged. The cell is written directly,
// so NumPy does not inspect the element.
nb::object zero_d_of(nb::handle obj) {
    if (!is_linexpr(obj)) return nb::borrow(obj);
    nb::object arr = numpy().attr("empty")(nb::tuple(), "dtype"_a = "O");
    ArrayView v(arr, true);
    v.for_each([&](char *p) { put_cell(p, nb::borrow(obj)); });
    return arr;
}

// ---- products of constant matrices with variable arrays ----

[[noreturn]] void cannot_construct(nb::handle obj) {
    // A null format spec gives the same text as format(obj) in Python. The text is made first as a
    // string object because the %U below takes one.
    nb::object text = interop::own(PyObject_Format(obj.ptr(), nullptr));
    nb::object msg = interop::own(PyUnicode_FromFormat("Cannot construct MLinExpr from %U", text.ptr()));
    interop::raise_object(PyExc_ValueError, msg);
}

// Reads A.shape and turns a failure into the ValueError of cannot_construct, with the first
// exception kept as its context, as a Python `raise` inside an `except` block would do.
nb::object shape_or_fail(nb::handle A) {
    PyObject *s = PyObject_GetAttr(A.ptr(), statics.s_shape);
    if (s) return nb::steal(s);
    // Raised while the first error is handled: that one becomes the context.
    PyObject *type, *val, *tb;
    // Fetch takes the error out of the interpreter and gives this function its three references.
    // The error state must be clear before the formatting below runs Python code.
    PyErr_Fetch(&type, &val, &tb);
    // Normalising makes `val` a real exception instance, which setting the traceback and the
    // context both need.
    PyErr_NormalizeException(&type, &val, &tb);
    if (tb) PyException_SetTraceback(val, tb);
    nb::object text = interop::own(PyObject_Format(A.ptr(), nullptr));
    nb::object msg = interop::own(PyUnicode_FromFormat("Cannot construct MLinExpr from %U", text.ptr()));
    nb::object err = interop::own(PyObject_CallOneArg(PyExc_ValueError, msg.ptr()));
    // This call steals `val`, so only `type` and `tb` are released afterwards.
    PyException_SetContext(err.ptr(), val);
    Py_XDECREF(type);
    Py_XDECREF(tb);
    interop::raise_object(PyExc_ValueError, err);
}

// Common entry of both product directions; `right` means that the variables stand on the right, A
// @ x. Operands and shapes are checked first, results without terms become zeros, then the compact
// form is tried, and only then is A's type used to pick a full builder. The next step is reached
// through attributes of `cls`, so a subclass can replace it.
nb::object from_matmul(nb::handle cls, nb::handle A, nb::handle x, bool right) {
    if (!is_mvar(x)) cannot_construct(x);
    nb::object xshape = getf(x, statics.s_shape);
    nb::object ashape = shape_or_fail(A);
    nb::object shape = right ? matmul_shape(ashape, xshape) : matmul_shape(xshape, ashape);
    std::vector<Py_ssize_t> xd = dims_of(xshape), ad = dims_of(ashape);
    // An empty inner length gives elements without terms: zeros (also on
    // the right, where the compact builder could not take it).
    bool empty_inner = right ? xd.front() == 0 : (xd.back() == 0 || ad.front() == 0);
    // The two tests differ. A of shape (3, 0) times x of shape (0,) has the shape (3,), in which
    // has_zero finds nothing, yet all three elements are empty sums; empty_inner catches that
    // case.
    if (empty_inner || has_zero(shape)) return cls.attr("zeros")(shape);
    // The class setting, the result shape and the shape of x must all permit the compact form. A
    // is passed on here without a look at its type; the ndarray and sparse tests below apply to
    // the full form alone.
    if (keep_compact(cls) && allows_compact(shape) && allows_compact(xshape)) {
        nb::dict kw;
        kw["A"] = A;
        kw[right ? "x_right" : "x_left"] = x;
        return call_kw(cls.attr("_from_compact_affine_expr"), nb::tuple(), kw);
    }
    if (is_ndarray(A))
        return right ? cls.attr("_from_matmul_right_ndarray")(A, x) : cls.attr("_from_matmul_left_ndarray")(x, A);
    if (is_sparse(A))
        return right ? cls.attr("_from_matmul_right_spmatrix")(A, x) : cls.attr("_from_matmul_left_spmatrix")(x, A);
    cannot_construct(A);
}

nb::object from_matmul_right(nb::handle cls, nb::handle A, nb::handle x) { return from_matmul(cls, A, x, true); }
// The Python methods take their arguments in the order of the product, x before A, while the
// shared function takes A first. The swap happens here and must be kept when either signature
// changes.
nb::object from_matmul_left(nb::handle cls, nb::handle x, nb::handle A) { return from_matmul(cls, A, x, false); }

/// The working forms of a full product: A two-dimensional, V two-dimensional
/// and the axes to squeeze at the end.
struct Work {
    nb::object A, V;
    // Axes of the result that exist only because a one-dimensional operand was widened. `finish`
    // removes exactly these.
    nb::list noted;
};

/// Refuses operands a full product cannot take before anything is indexed:
/// x must be a variable array, and the shapes must multiply (the product's
/// usual ValueError texts otherwise).
void check_product_operands(nb::handle A, nb::handle x, bool right) {
    if (!is_mvar(x)) cannot_construct(x);
    nb::object ashape = shape_or_fail(A), xshape = getf(x, statics.s_shape);
    if (right) matmul_shape(ashape, xshape);
    else matmul_shape(xshape, ashape);
}

// Widens one-dimensional operands so that the builders handle matrices only. In A @ x a vector A
// becomes a row (axis 0 noted) and a vector x a column (axis 1 noted); in x @ A the roles swap.
// For A and x both of shape (4,), A @ x works with (1, 4) and (4, 1), notes axes 0 and 1, and its
// (1, 1) result ends with shape ().
Work working(nb::handle A, nb::handle x, bool right, bool sparse) {
    check_product_operands(A, x, right);
    Work w;
    w.A = nb::borrow(A);
    w.V = getf(x, statics.s_vararr);
    if (as_long(getf(w.A, statics.s_ndim)) == 1) {
        // A sparse matrix is widened by its own reshape, since expand_dims is a NumPy array
        // function; -1 lets the length be worked out from the data.
        if (sparse) w.A = w.A.attr("reshape")(right ? nb::make_tuple(1, -1) : nb::make_tuple(-1, 1));
        else w.A = numpy().attr("expand_dims")(w.A, right ? 0 : 1);
        w.noted.append(nb::int_(right ? 0 : 1));
    }
    if (as_long(getf(w.V, statics.s_ndim)) == 1) {
        w.V = numpy().attr("expand_dims")(w.V, right ? 1 : 0);
        w.noted.append(nb::int_(right ? 1 : 0));
    }
    return w;
}

nb::object finish(nb::handle cls, nb::object R, const Work &w) {
    // Only the noted axes are squeezed. A plain squeeze would also drop axes of length 1 that
    // belong to the result, such as those of a (1, 4) by (4, 1) product, which must stay (1, 1).
    if (PyList_GET_SIZE(w.noted.ptr()) > 0) R = numpy().attr("squeeze")(R, "axis"_a = to_tuple(w.noted));
    return cls(R);
}

/// Variables of a two-dimensional object array, row-major, with its shape.
struct Vars2 {
    std::vector<nb::object> cells;
    Py_ssize_t rows, cols;
    // Row-major lookup: with 3 columns, at(1, 2) is cell 5. The pointer is borrowed from `cells`,
    // so it is valid while this struct lives, and a caller that stores it must take its own
    // reference. The indices are not checked here; vars2 and check_inner establish the ranges.
    PyObject *at(Py_ssize_t i, Py_ssize_t j) const { return cells[static_cast<size_t>(i * cols + j)].ptr(); }
};

// The cells and the shape are read separately, so their counts are compared before use: at()
// trusts rows * cols to be the number of cells.
Vars2 vars2(nb::handle V) {
    std::vector<Py_ssize_t> d = dims_of(getf(V, statics.s_shape));
    if (d.size() != 2) interop::raise(PyExc_ValueError, "variable array must have two dimensions here");
    Vars2 out{object_cells(V), d[0], d[1]};
    if (static_cast<Py_ssize_t>(out.cells.size()) != d[0] * d[1])
        interop::raise(PyExc_ValueError, "variable array does not match its shape");
    return out;
}

/// The inner lengths of A (as `rows` by `cols`) and V must agree.
void check_inner(Py_ssize_t a_rows, Py_ssize_t a_cols, const Vars2 &V, bool right) {
    // A @ x needs A's columns to equal V's rows, and x @ A needs V's columns to equal A's rows.
    // The message gives the inner length of the left operand first in both directions.
    if (right ? a_cols != V.rows : a_rows != V.cols)
        interop::raise(PyExc_ValueError, "Mismatching inner dimensions %zd vs. %zd", right ? a_cols : V.cols,
                       right ? V.rows : a_rows);
}

/// A float64 array of the constant matrix of a dense product: numbers of
/// any real type, object arrays of numbers included (complex values are
/// refused).
nb::object dense_float(nb::handle A) {
    // Complex values are refused before any conversion, because the object branch below converts
    // without the casting rule of safe_float.
    reject_complex(A);
    nb::object arr = numpy().attr("asarray")(A);
    // Object arrays need their own branch: safe_float refuses them, while a direct conversion to
    // float64 turns each entry into a float. All other kinds go through safe_float, so text
    // arrays, for instance, are still refused.
    if (interop::truth(
            interop::own(PyObject_RichCompare(arr.attr("dtype").attr("kind").ptr(), nb::str("O").ptr(), Py_EQ))))
        return numpy().attr("ascontiguousarray")(arr, "dtype"_a = statics_with_numpy().float64);
    return numpy().attr("ascontiguousarray")(safe_float(arr));
}

// Copies `n` values into a new list of Python floats. `stride` counts doubles, not bytes: in a
// matrix with 3 columns, starting at value 1 with stride 3 and n = 2 reads values 1 and 4, which
// is column 1.
nb::object float_list(const double *vals, Py_ssize_t n, Py_ssize_t stride) {
    nb::object l = interop::own(PyList_New(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *f = PyFloat_FromDouble(vals[i * stride]);
        if (!f) interop::raise_pending();
        PyList_SET_ITEM(l.ptr(), i, f);
    }
    return l;
}

// Builds a full product with a dense matrix. Both operands are widened to matrices, A is copied to
// plain doubles, and each result cell becomes a LinExpr with one term per inner index. Zero
// coefficients are kept as terms, unlike in sparse_builder, which sees stored entries alone.
nb::object dense_builder(nb::handle cls, nb::handle A, nb::handle x, bool right) {
    Work w = working(A, x, right, false);
    nb::object Ad = dense_float(w.A);
    std::vector<Py_ssize_t> ad = dims_of(getf(Ad, statics.s_shape));
    if (ad.size() != 2) interop::raise(PyExc_ValueError, "matrix must have two dimensions here");
    Vars2 V = vars2(w.V);
    check_inner(ad[0], ad[1], V, right);
    ArrayView av(Ad, false);
    av.require('d', "matrix");
    // A C-contiguous copy of exactly ad[0] * ad[1] values; every read below
    // stays inside it (row i: ad[1] values from i * ad[1]; column j: ad[0]
    // values at stride ad[1]).
    if (av.size() != ad[0] * ad[1]) interop::raise(PyExc_ValueError, "matrix does not match its shape");
    std::vector<double> vals(static_cast<size_t>(av.size()));
    {
        size_t t = 0;
        av.for_each([&](char *p) { vals[t++] = load<double>(p); });
    }
    const double *a = vals.data();
    // m by n is the result and k the inner length. A of 2 x 3 times V of 3 x 4 gives m = 2, n = 4,
    // k = 3; V of 4 x 2 times A of 2 x 3 gives m = 4, n = 3, k = 2.
    Py_ssize_t m = right ? ad[0] : V.rows, n = right ? V.cols : ad[1], k = right ? ad[1] : V.cols;
    nb::object shape = nb::make_tuple(m, n);
    nb::object R = full_array(shape, [&](Py_ssize_t flat) {
        // full_array counts cells row by row, so with n = 4 cell 6 is row 1, column 2. With n = 0
        // there are no cells and this division is not reached.
        Py_ssize_t i = flat / n, j = flat % n;
        // A @ x: row i of A with column j of V; x @ A: column j of A with row i of V.
        nb::object cl = right ? float_list(a + i * ad[1], k, 1) : float_list(a + j, k, ad[1]);
        nb::object vl = interop::own(PyList_New(k));
        // The list slot takes over a reference while V keeps its own, hence the new reference for
        // each variable.
        for (Py_ssize_t t = 0; t < k; ++t) PyList_SET_ITEM(vl.ptr(), t, Py_NewRef(right ? V.at(t, j) : V.at(i, t)));
        return linexpr_with(std::move(cl), std::move(vl), 0.0);
    });
    return finish(cls, R, w);
}

// Sparse counterpart of dense_builder. The matrix is brought into the format in which the entries
// for one result element lie together, so each element is filled from one contiguous slice and
// zeros that are not stored cost nothing.
nb::object sparse_builder(nb::handle cls, nb::handle A, nb::handle x, bool right) {
    Statics &L = statics_with_scipy();
    reject_complex(A);
    Work w = working(A, x, right, true);
    nb::object M;
    if (right) {
        // A @ x combines the entries of one row of A, so rows must be contiguous: CSR. With
        // copy=False the arrays may be shared with the caller's matrix, which works because they
        // are only read here.
        M = L.csr_matrix(w.A, "dtype"_a = L.float64, "copy"_a = false);
    } else {
        M = interop::scipy_sparse().attr("csc_matrix")(w.A, "dtype"_a = L.float64, "copy"_a = false);
        // x @ A reads columns, hence CSC. Sorting makes the terms of each element follow the order
        // of x. sorted_indices returns a new matrix, whereas sorting in place could reorder the
        // caller's own arrays.
        if (!interop::truth(M.attr("has_sorted_indices"))) M = M.attr("sorted_indices")();
    }
    std::vector<Py_ssize_t> md = dims_of(getf(M, statics.s_shape));
    if (md.size() != 2) interop::raise(PyExc_ValueError, "matrix must have two dimensions here");
    Vars2 V = vars2(w.V);
    check_inner(md[0], md[1], V, right);
    Py_ssize_t outer = right ? md[0] : md[1];  // CSR rows of A, or CSC columns
    Py_ssize_t inner_len = right ? md[1] : md[0];
    // CSC has the same three-array layout as CSR with rows and columns exchanged, so one view
    // serves both. For x @ A, begin(o) and end(o) bound a column and col(p) yields a row number of
    // A.
    CsrView cv(getf(M, statics.s_data), getf(M, statics.s_indptr), getf(M, statics.s_indices), outer, inner_len, false);
    Py_ssize_t m = right ? md[0] : V.rows, n = right ? V.cols : md[1];
    nb::object R = full_array(nb::make_tuple(m, n), [&](Py_ssize_t flat) {
        Py_ssize_t i = flat / n, j = flat % n;
        Py_ssize_t o = right ? i : j;
        // One slice holds all the terms of this element. An empty slice gives a LinExpr without
        // terms and with constant 0, and entries stored twice for one position stay two terms.
        Py_ssize_t s = cv.begin(o), e = cv.end(o);
        nb::object cl = interop::own(PyList_New(e - s)), vl = interop::own(PyList_New(e - s));
        for (Py_ssize_t p = s; p < e; ++p) {
            PyObject *f = PyFloat_FromDouble(cv.value(p));
            if (!f) interop::raise_pending();
            PyList_SET_ITEM(cl.ptr(), p - s, f);
            PyList_SET_ITEM(vl.ptr(), p - s, Py_NewRef(right ? V.at(cv.col(p), j) : V.at(i, cv.col(p))));
        }
        return linexpr_with(std::move(cl), std::move(vl), 0.0);
    });
    return finish(cls, R, w);
}

// ---- addition ----

nb::object add_full_mlinexpr(nb::handle a, nb::handle b) {
    // Both operands must be full. Stretching (1,) against (3,) reads the single element three
    // times, but sum_of makes a new LinExpr for each cell, so the result shares no element with
    // either operand.
    nb::object la = learr_of(a), lb = learr_of(b);
    nb::object shape = broadcast(getf(la, statics.s_shape), getf(lb, statics.s_shape));
    std::vector<nb::object> ca = cells_as(la, shape), cb = cells_as(lb, shape);
    nb::object R = full_array(shape, [&](Py_ssize_t k) { return sum_of(ca[k].ptr(), cb[k].ptr()); });
    return wrap_full(R);
}

nb::object add_full_ndarray(nb::handle self, nb::handle arr) {
    nb::object la = learr_of(self);
    nb::object kind = arr.attr("dtype").attr("kind");
    // The kind code is one character: booleans, signed and unsigned integers and floats take the
    // numeric loop below. Other arrays, such as object arrays that hold variables, need the
    // elements' own operators.
    if (!interop::check(PySequence_Contains(nb::str("biuf").ptr(), kind.ptr()))) {
        // Entries that are not real numbers: each element's own addition.
        GcPause pause;
        nb::object r = binop(PyNumber_Add, la, arr);
        return wrap_full(zero_d_of(r));
    }
    nb::object shape = broadcast(getf(la, statics.s_shape), getf(arr, statics.s_shape));
    std::vector<nb::object> cells = cells_as(la, shape);
    std::vector<double> vals = doubles_as(safe_float(arr), shape);
    nb::object R = full_array(shape, [&](Py_ssize_t k) {
        // As in sum_of, pending terms must be in the lists before these are copied. Only the
        // constant differs from the source element.
        flatten_element(cells[k].ptr());
        LinExprLayout *L = as_linexpr(cells[k].ptr());
        return linexpr_with(list_copy(L->coeffs), list_copy(L->vars), L->constant + vals[k]);
    });
    return wrap_full(R);
}

nb::object iadd_full_mlinexpr(nb::handle self, nb::handle other);

nb::object add_compact_compact(nb::handle self, nb::handle other) {
    Statics &L = statics_with_scipy();
    // Adding two zero-dimensional arrays gives a NumPy scalar, so the sum is turned back into an
    // array before its size and shape are used.
    nb::object b = numpy().attr("asarray")(binop(PyNumber_Add, const_of(self), const_of(other)));
    Py_ssize_t m = as_ssize(getf(b, statics.s_size));
    if (assertions_enabled()) {
        assert_true(allows_compact(getf(b, statics.s_shape)));
        // An empty result (m == 0) may come from an operand of any size.
        assert_true(m == 0 || leading(self) == 1 || leading(self) == m);
        assert_true(m == 0 || leading(other) == 1 || leading(other) == m);
    }
    // The parts are not stacked here: the result lists the parts of self,
    // then those of other, each repeated to m rows when its operand has one
    // element. Stacking them into one matrix happens once, when one matrix
    // is needed, so a chain of sums costs what the same += calls cost. The
    // matrices may be shared with the operands; no operation changes a part
    // matrix in place.
    nb::list parts;
    if (m > 0) {
        for (nb::handle op : {self, other}) {
            // After broadcasting, an operand has either m elements or one. In the second case its
            // part matrices have a single row and must be repeated to m rows.
            bool repeat = leading(op) != m;
            nb::object it = interop::own(PyObject_GetIter(parts_of(op).ptr()));
            while (PyObject *raw = PyIter_Next(it.ptr())) {
                nb::object part = nb::steal(raw);
                if (repeat) {
                    auto [A, x] = unpack2(part);
                    // The Kronecker product with an m x 1 column of ones stacks A m times: for m =
                    // 3 the row [2, 5] becomes three rows [2, 5], all over the same variables x.
                    nb::object K = L.sp_kron(numpy().attr("ones")(nb::make_tuple(m, 1)), A, "format"_a = "csr");
                    part = nb::make_tuple(K, x);
                }
                parts.append(part);
            }
            // PyIter_Next returns null both at the end and on an error, so an error raised during
            // the iteration shows up only through this check.
            interop::check_pending();
        }
    }
    return make_compact(parts, b);
}

// `self` must be compact; `other` may be in either state. Two compact operands stay compact as
// long as the joint shape allows it, and every other combination ends in a full expression.
nb::object add_compact_mlinexpr(nb::handle self, nb::handle other) {
    nb::object shape = broadcast(shape_of(self), shape_of(other));
    if (is_compact(other)) {
        if (allows_compact(shape)) return add_compact_compact(self, other);
        return add_full_mlinexpr(to_full(self), to_full(other));
    }
    nb::object tmp = to_full(self);
    // The converted copy can be added to in place only when broadcasting leaves its shape
    // unchanged; otherwise a new array is built. The in-place sum writes into the elements of
    // `tmp`, so this step relies on to_full giving elements that `self` does not use.
    if (eq(shape, shape_of(tmp))) return iadd_full_mlinexpr(tmp, other);
    return add_full_mlinexpr(tmp, other);
}

nb::object mlinexpr_add(nb::handle self, nb::handle other) {
    // Nonlinear operands are tested first and leave the linear code altogether. The branches that
    // follow try the compact form, then the full one, and return NotImplemented for types that
    // neither knows.
    if (is_nlexpr(other)) return binop(PyNumber_Add, mnl_of(self), other);
    if (compact_road(self)) {
        if (is_mlinexpr(other)) return add_compact_mlinexpr(self, other);
        if (is_mvar(other)) return add_compact_mlinexpr(self, from_mvar(other, false));
        if (is_ndarray(other))
            return add_compact_mlinexpr(self, from_affine(nb::none(), nb::none(), nb::none(), other));
        if (is_sparse(other))
            return add_compact_mlinexpr(self, from_affine(nb::none(), nb::none(), nb::none(), other.attr("toarray")()));
        // The in-place sum runs on a copy, which keeps `self` unchanged and leaves a single
        // implementation for adding one variable or LinExpr.
        if (is_var(other) || is_linexpr(other)) return iadd(copy(self), other);
        if (is_quadexpr(other)) return binop(PyNumber_InPlaceAdd, mquad().attr("_from_mlinexpr")(self), other);
        if (is_scalar(other)) return iadd(copy(self), interop::own(PyNumber_Float(other.ptr())));
        return not_implemented();
    }
    // Reached when self is full already, or when it is compact but the class switch is not 1. In
    // the second case self itself changes its stored form, though not its value, and the code
    // after this line may rely on the element array.
    convert_to_full(self);
    if (is_mlinexpr(other)) return add_full_mlinexpr(self, is_compact(other) ? to_full(other) : nb::borrow(other));
    if (is_mvar(other)) return add_full_mlinexpr(self, from_mvar(other, true));
    if (is_ndarray(other)) return add_full_ndarray(self, other);
    if (is_sparse(other)) return add_full_ndarray(self, other.attr("toarray")());
    if (is_quadexpr(other)) return binop(PyNumber_InPlaceAdd, mquad().attr("_from_mlinexpr")(self), other);
    if (is_scalar(other) || is_var(other) || is_linexpr(other)) return iadd(copy(self), other);
    return not_implemented();
}

// Sums commute, so this reuses the ordinary addition with self first, and self's terms come first
// in the result. Only the nonlinear case keeps the written order.
nb::object mlinexpr_radd(nb::handle self, nb::handle other) {
    if (is_nlexpr(other)) return binop(PyNumber_Add, other, mnl_of(self));
    return binop(PyNumber_Add, self, other);
}

// The operand types that mlinexpr_sub may negate. The filter has to come before times_minus_one so
// that an unknown type yields NotImplemented and its own reflected method gets a chance.
bool subtractable(nb::handle o) {
    return is_var(o) || is_linexpr(o) || is_quadexpr(o) || is_ndarray(o) || is_mvar(o) || is_mlinexpr(o) ||
           is_instance(o, mquad()) || is_scalar(o) || is_sparse(o);
}

nb::object mlinexpr_sub(nb::handle self, nb::handle other) {
    if (is_nlexpr(other)) return binop(PyNumber_Subtract, mnl_of(self), other);
    if (subtractable(other)) return binop(PyNumber_Add, self, times_minus_one(other));
    return not_implemented();
}

nb::object mlinexpr_rsub(nb::handle self, nb::handle other) {
    if (is_nlexpr(other)) return binop(PyNumber_Subtract, other, mnl_of(self));
    // other - self is computed as (-1 * self) + other. The product is a new object, so self keeps
    // its value.
    nb::object ret = binop(PyNumber_Multiply, neg_one(), self);
    return binop(PyNumber_Add, ret, other);
}

nb::object mlinexpr_isub(nb::handle self, nb::handle other) {
    return binop(PyNumber_InPlaceAdd, self, times_minus_one(other));
}

// ---- in-place addition ----

nb::object add_into_const(nb::handle self, nb::handle value) {
    nb::object c = const_of(self);
    nb::object r = binop(PyNumber_InPlaceAdd, c, value);
    setf(self, statics.s_const, r);
    return nb::borrow(self);
}

nb::object one_var_mvar(nb::handle var) {
    // The variable is written straight into a one-element object array, and the MVar is made from
    // that array.
    nb::object arr = numpy().attr("empty")(1, "dtype"_a = "O");
    ArrayView v(arr, true);
    v.for_each([&](char *p) { put_cell(p, nb::borrow(var)); });
    return nb::handle(statics.MVar)(arr);
}

nb::object iadd_compact_var(nb::handle self, nb::handle var) {
    Py_ssize_t m = leading(self);
    // Without elements there is nothing to add to. Otherwise an m x 1 matrix of ones over a single
    // variable adds that variable to each of the m elements.
    if (m == 0) return nb::borrow(self);
    add_matmul_part(self, numpy().attr("ones")(nb::make_tuple(m, 1)), one_var_mvar(var));
    return nb::borrow(self);
}

// Adds one LinExpr to every element: its coefficients become a matrix with m equal rows and its
// constant goes to all the constants. An empty expression, or a LinExpr without terms, needs no
// matrix, and A then stays invalid.
nb::object iadd_compact_linexpr(nb::handle self, nb::handle le) {
    flatten_element(le.ptr());
    LinExprLayout *l = as_linexpr(le.ptr());
    Py_ssize_t m = leading(self), n = PyList_GET_SIZE(l->coeffs);
    nb::object c = nb::borrow(l->coeffs);
    nb::object x = nb::handle(statics.MVar).attr("fromlist")(nb::borrow(l->vars));
    nb::object A;
    if (m > 0 && n > 0) {
        // The coefficient row repeated m times, built straight in CSR form:
        // the matrix a dense m x n repetition would convert to (zeros are
        // not stored), without the dense temporary.
        nb::object np = numpy();
        nb::object row = np.attr("array")(c, "dtype"_a = statics_with_numpy().float64);
        // Example with m = 2 and coefficients [3, 0, 5]: cols is [0, 2] and k is 2, data becomes
        // [3, 5, 3, 5], indices [0, 2, 0, 2] and indptr [0, 2, 4], for a matrix of shape (2, 3).
        nb::object cols = np.attr("flatnonzero")(row);
        Py_ssize_t k = as_ssize(getf(cols, statics.s_size));
        nb::object data = np.attr("tile")(interop::own(PyObject_GetItem(row.ptr(), cols.ptr())), m);
        nb::object indices = np.attr("tile")(cols, m);
        // When all coefficients are zero, k is 0 and arange would be asked for a step of 0, which
        // it refuses. m + 1 zeros describe m empty rows instead.
        nb::object indptr = k > 0 ? np.attr("arange")(0, m * k + 1, k) : np.attr("zeros")(m + 1, "dtype"_a = "intp");
        A = statics_with_scipy().csr_matrix(nb::make_tuple(data, indices, indptr), "shape"_a = nb::make_tuple(m, n));
    }
    // The matrix is finished before the constants change, so a coefficient that cannot become a
    // float raises while self is still as it was.
    add_into_const(self, nb::float_(l->constant));
    if (A.is_valid()) add_matmul_part(self, A, x);
    return nb::borrow(self);
}

nb::object iadd_compact_compact(nb::handle self, nb::handle other) {
    Statics &L = statics_with_scipy();
    if (assertions_enabled()) assert_true(is_compact(self) && is_compact(other));
    // Called for its error alone. Whether the sum also fits into self's own shape is settled on
    // the next line, where NumPy refuses an in-place result that is larger than the constants.
    broadcast(shape_of(self), shape_of(other));
    add_into_const(self, const_of(other));
    if (parts_count(other) == 0) return nb::borrow(self);
    // The parts of `other` are merged, so self gains one part however many `other` had.
    auto [A, x] = single_part(other);
    Py_ssize_t m = leading(self);
    if (m == 0) return nb::borrow(self);
    Py_ssize_t rows = dims_of(getf(A, statics.s_shape))[0];
    if (rows == m) {
        // Copies, so that self and `other` do not share the matrix or the MVar afterwards.
        add_matmul_part(self, A.attr("copy")(), x.attr("copy")());
    } else {
        assert_true(rows == 1);
        // `other` has one element while self has m: its single row is repeated m times, just as
        // its constant was spread over all the constants above.
        add_matmul_part(self, L.sp_kron(numpy().attr("ones")(nb::make_tuple(m, 1)), A), x.attr("copy")());
    }
    return nb::borrow(self);
}

nb::object iadd_compact_mlinexpr(nb::handle self, nb::handle other) {
    if (is_compact(other)) return iadd_compact_compact(self, other);
    // A full operand cannot be written as parts, so self has to become full. The sum is made on a
    // converted copy first; if the shapes do not fit, the error leaves self compact and unchanged.
    nb::object tmp = to_full(self);
    iadd_full_mlinexpr(tmp, other);
    // The outcome is moved into self and not returned as a new object, so other references to the
    // expression see the sum. Clearing the parts is what marks self as full, because is_compact
    // tests that field for None.
    setf(self, statics.s_learr, learr_of(tmp));
    setf(self, statics.s_matmulparts, nb::none());
    setf(self, statics.s_const, nb::none());
    return nb::borrow(self);
}

nb::object iadd_full_scalar(nb::handle self, nb::handle other) {
    double v = PyFloat_AsDouble(other.ptr());
    if (v == -1.0) interop::check_pending();
    if (v == 0.0) return nb::borrow(self);
    // Only the constants change, so pending terms can stay where they are and no element is
    // flattened. Adding 0 was already answered above without touching any element.
    for (nb::object &cell : object_cells(learr_of(self))) as_linexpr(cell.ptr())->constant += v;
    return nb::borrow(self);
}

nb::object iadd_full_ndarray(nb::handle self, nb::handle arr) {
    nb::object la = learr_of(self);
    nb::object shape = getf(la, statics.s_shape);
    // The array is stretched to self's shape, never the reverse. An array that does not fit raises
    // here, before the first constant is changed.
    std::vector<double> vals = doubles_as(safe_float(arr), shape);
    std::vector<nb::object> cells = object_cells(la);
    for (size_t k = 0; k < cells.size(); ++k) as_linexpr(cells[k].ptr())->constant += vals[k];
    return nb::borrow(self);
}

// Appends each right element's terms to the left element in the same position. The left elements
// are changed themselves, so everything that holds them sees the sum, and the right side must be
// stretchable to the left shape.
nb::object iadd_full_mlinexpr(nb::handle self, nb::handle other) {
    nb::object la = learr_of(self);
    nb::object shape = getf(la, statics.s_shape);
    std::vector<nb::object> left = object_cells(la);
    std::vector<nb::object> right = cells_as(learr_of(other), shape);
    std::unordered_set<PyObject *> mine;
    // Identity of the elements is tested, not of the arrays: two different views can hold the same
    // LinExpr objects.
    for (auto &c : left) mine.insert(c.ptr());
    bool shared = false;
    for (auto &c : right)
        if (mine.count(c.ptr())) {
            shared = true;
            break;
        }
    // When the operands share elements (overlapping views, or self added to
    // itself), every right element is read as it was before the loop.
    std::vector<nb::object> snap;
    if (shared) {
        // Take elements p, q, r with the last two increased by the first two. The loop makes q
        // into q + p, and the next step must still add the old q to r, not q + p. The copies hold
        // these earlier values, including terms that were pending.
        snap.reserve(right.size());
        for (auto &c : right) {
            flatten_element(c.ptr());
            LinExprLayout *R = as_linexpr(c.ptr());
            snap.push_back(linexpr_with(list_copy(R->coeffs), list_copy(R->vars), R->constant));
        }
    }
    for (size_t k = 0; k < left.size(); ++k) {
        LinExprLayout *L = as_linexpr(left[k].ptr());
        PyObject *r = shared ? snap[k].ptr() : right[k].ptr();
        LinExprLayout *R = as_linexpr(r);
        // With nothing pending on the right, its two lists and its constant are the whole element
        // and can be appended directly. Otherwise the element's own `add` method takes over.
        if (R->pending == Py_None) {
            L->constant += R->constant;
            // For a list this extends the existing object and returns it with one more reference.
            // Storing that result and dropping the old pointer leaves the count right, also if a
            // different object came back.
            nb::object c = interop::own(PySequence_InPlaceConcat(L->coeffs, R->coeffs));
            Py_SETREF(L->coeffs, c.release().ptr());
            nb::object v = interop::own(PySequence_InPlaceConcat(L->vars, R->vars));
            Py_SETREF(L->vars, v.release().ptr());
        } else {
            left[k].attr("add")(nb::handle(r));
        }
    }
    return nb::borrow(self);
}

nb::object mlinexpr_iadd(nb::handle self, nb::handle other) {
    if (compact_road(self)) {
        // In the compact state variables become new matrix parts while numbers and arrays touch
        // the constants alone. Only a full MLinExpr operand makes self leave the compact state.
        if (is_var(other)) return iadd_compact_var(self, other);
        if (is_linexpr(other)) return iadd_compact_linexpr(self, other);
        if (is_mvar(other)) return iadd_compact_mlinexpr(self, from_mvar(other, false));
        if (is_mlinexpr(other)) return iadd_compact_mlinexpr(self, other);
        if (is_ndarray(other)) return add_into_const(self, other);
        if (is_sparse(other)) return add_into_const(self, other.attr("toarray")());
        // As a float: NumPy adds no Fraction, Decimal or text into float constants in place.
        if (is_scalar(other)) return add_into_const(self, nb::float_(interop::float_of(other)));
        return not_implemented();
    }
    convert_to_full(self);
    if (is_mlinexpr(other)) return iadd_full_mlinexpr(self, is_compact(other) ? to_full(other) : nb::borrow(other));
    if (is_mvar(other)) return iadd_full_mlinexpr(self, from_mvar(other, true));
    if (is_linexpr(other)) return iadd_full_mlinexpr(self, from_linexpr(other));
    if (is_var(other)) return iadd_full_mlinexpr(self, from_var(other));
    if (is_ndarray(other)) return iadd_full_ndarray(self, other);
    if (is_sparse(other)) return iadd_full_ndarray(self, other.attr("toarray")());
    if (is_scalar(other)) return iadd_full_scalar(self, other);
    // For an operand such as a QuadExpr the interpreter then tries __add__, so `e += q` still
    // works, but it binds the name to a new quadratic expression instead of changing this object.
    return not_implemented();
}

// ---- in-place scaling ----

/// A copy of CSR matrix A with its values multiplied by `f`: part matrices
/// may be shared between expressions and are never changed in place.
nb::object scaled_copy(nb::handle A, nb::handle f) {
    nb::object A2 = A.attr("copy")();
    // The multiplication writes into the copy's own value array, so its return value is not
    // needed. The positions of the entries stay the same, also for a factor of 0.
    binop(PyNumber_InPlaceMultiply, getf(A2, statics.s_data), f);
    return A2;
}

// Puts a new one-item list in place of the old one. The previous list is not edited, so code that
// still holds it sees no change.
void set_single_part(nb::handle self, nb::handle A, nb::handle x) {
    nb::list parts;
    parts.append(nb::make_tuple(A, x));
    setf(self, statics.s_matmulparts, parts);
}

nb::object imul_compact_scalar(nb::handle self, double v) {
    // A factor of 1 returns at once, without merging parts or copying a matrix.
    if (v == 1.0) return nb::borrow(self);
    nb::object f = nb::float_(v);
    binop(PyNumber_InPlaceMultiply, const_of(self), f);
    if (parts_count(self) >= 1) {
        // The parts are merged first so that one matrix is copied and scaled. The constants are
        // changed in place, but the matrix is replaced.
        auto [A, x] = single_part(self);
        set_single_part(self, scaled_copy(A, f), x);
    }
    return nb::borrow(self);
}

[[noreturn]] void not_finite() { interop::raise_zoltra(ZTR_ERROR_INVALID_ARGUMENT, "Multiplier is infinite or NaN"); }

nb::object imul_compact_ndarray(nb::handle self, nb::handle arr_in) {
    // Numbers of any real type, object arrays of numbers included; complex
    // values are refused rather than cut to their real parts.
    reject_complex(arr_in);
    nb::object arr = nb::borrow(arr_in);
    if (interop::truth(
            interop::own(PyObject_RichCompare(arr.attr("dtype").attr("kind").ptr(), nb::str("O").ptr(), Py_EQ))))
        arr = numpy().attr("asarray")(arr, "dtype"_a = statics_with_numpy().float64);
    // The test covers the whole array before any value is used, so one NaN or infinite entry
    // refuses the complete operation.
    if (!interop::truth(numpy().attr("all")(numpy().attr("isfinite")(arr)))) not_finite();
    // Everything that can fail is checked before the constants change, so a
    // refused multiplier leaves the expression as it was.
    nb::object cst = const_of(self);
    nb::object joint = broadcast(getf(cst, statics.s_shape), getf(arr, statics.s_shape));
    // An in-place product must keep its shape. Constants of shape (1,) times an array of shape
    // (3,) have the joint shape (3,) and are refused here with NumPy's wording.
    if (!eq(joint, getf(cst, statics.s_shape))) interop::raise(PyExc_ValueError, "non-broadcastable output operand");
    // asarray, not require: an np.matrix stays two-dimensional through
    // reshape(-1), and the row loop below walks a flat vector.
    nb::object mult = numpy().attr("asarray")(arr, "dtype"_a = statics_with_numpy().float64).attr("reshape")(-1);
    Py_ssize_t asize = as_ssize(getf(mult, statics.s_size)), m = leading(self);
    // The joint shape equals that of the constants, so an empty multiplier means that the
    // expression is empty as well and there is nothing to scale.
    if (asize == 0) return nb::borrow(self);
    // An expression without elements (m == 0) takes any multiplier that
    // broadcasts to its shape.
    if (assertions_enabled()) assert_true(m == 0 || asize == 1 || asize == m);
    if (parts_count(self) == 0) {
        // The original array is used for the constants, not the flattened `mult`, because NumPy
        // needs its axes to broadcast it against them.
        binop(PyNumber_InPlaceMultiply, cst, arr);
        return nb::borrow(self);
    }
    auto [A, x] = single_part(self);
    if (asize == 1) {
        nb::object f = nb::float_(PyFloat_AsDouble(mult.attr("item")(0).ptr()));
        nb::object A2 = scaled_copy(A, f);
        binop(PyNumber_InPlaceMultiply, cst, arr);
        set_single_part(self, A2, x);
        return nb::borrow(self);
    }
    // From here on there is one multiplier per element. The matrix is copied first because its
    // values are overwritten row by row and the stored one may be shared.
    nb::object A2 = A.attr("copy")();
    std::vector<Py_ssize_t> ad = dims_of(getf(A2, statics.s_shape));
    CsrView csr(getf(A2, statics.s_data), getf(A2, statics.s_indptr), getf(A2, statics.s_indices), m, ad[1], true);
    ArrayView mv(mult, false);
    mv.require('d', "multiplier");
    // The loop below reads mult[i] for every row i, so the length has to be exactly m before it
    // starts.
    if (mv.ndim() != 1 || mv.size() != m) interop::raise(PyExc_IndexError, "Out of bounds on buffer access (axis 0)");
    binop(PyNumber_InPlaceMultiply, cst, arr);
    for (Py_ssize_t i = 0; i < m; ++i) {
        double s = mv.double_at(i);
        // Row i of the matrix holds the coefficients of element i. With the rows [2] and [3] and
        // the multipliers 10 and 0.5, the values become 20 and 1.5, and the constants were scaled
        // in the same way above.
        for (Py_ssize_t p = csr.begin(i); p < csr.end(i); ++p) csr.set_value(p, csr.value(p) * s);
    }
    set_single_part(self, A2, x);
    return nb::borrow(self);
}

nb::object imul_scalar_full(nb::handle self, nb::handle other) {
    double v = PyFloat_AsDouble(other.ptr());
    if (v == -1.0) interop::check_pending();
    if (v == 1.0) return nb::borrow(self);
    for (nb::object &cell : object_cells(learr_of(self))) scale_in_place(cell.ptr(), v);
    return nb::borrow(self);
}

nb::object imul_ndarray_full(nb::handle self, nb::handle arr) {
    nb::object la = learr_of(self);
    nb::object shape = getf(la, statics.s_shape);
    nb::object f = safe_float(arr);
    // An empty multiplier cannot scale an expression that has elements. This call raises for
    // shapes that do not match at all; where they would broadcast, as (1,) with (0,), doubles_as
    // raises next because it cannot stretch an empty array. Either way no element has changed yet.
    if (as_ssize(getf(f, statics.s_size)) == 0 && as_ssize(getf(la, statics.s_size)) != 0) {
        broadcast(shape, getf(f, statics.s_shape));
    }
    std::vector<double> vals = doubles_as(f, shape);
    std::vector<nb::object> cells = object_cells(la);
    for (size_t k = 0; k < cells.size(); ++k) scale_in_place(cells[k].ptr(), vals[k]);
    return nb::borrow(self);
}

nb::object mlinexpr_imul(nb::handle self, nb::handle other) {
    if (compact_road(self)) {
        if (is_ndarray(other)) return imul_compact_ndarray(self, other);
        if (is_sparse(other)) return imul_compact_ndarray(self, other.attr("toarray")());
        if (is_scalar(other))
            return imul_compact_scalar(self, PyFloat_AsDouble(interop::own(PyNumber_Float(other.ptr())).ptr()));
        // The interpreter then tries __mul__, so `e *= x` with a variable gives a new quadratic
        // expression bound to the same name.
        return not_implemented();
    }
    convert_to_full(self);
    if (is_ndarray(other)) return imul_ndarray_full(self, other);
    if (is_sparse(other)) return imul_ndarray_full(self, other.attr("toarray")());
    if (is_scalar(other)) return imul_scalar_full(self, other);
    return not_implemented();
}

// ---- multiplication ----

nb::object mul_ndarray_full(nb::handle self, nb::handle arr) {
    nb::object la = learr_of(self);
    nb::object shape = broadcast(getf(la, statics.s_shape), getf(arr, statics.s_shape));
    std::vector<nb::object> cells = cells_as(la, shape);
    std::vector<double> vals = doubles_as(safe_float(arr), shape);
    // Each cell gets its own scaled copy, so one element stretched over several cells ends up with
    // a separate multiple in each.
    nb::object R = full_array(shape, [&](Py_ssize_t k) { return scaled(cells[k].ptr(), vals[k]); });
    return wrap_full(R);
}

// Multiplies in two steps: first a copy of self is made in the joint shape, then the in-place
// product scales that copy. The checks of imul_compact_ndarray thus apply here too, and self is
// not changed.
nb::object mul_compact_ndarray(nb::handle self, nb::handle arr) {
    Statics &L = statics_with_scipy();
    nb::object shape = broadcast(shape_of(self), getf(arr, statics.s_shape));
    if (!allows_compact(shape)) return binop(PyNumber_Multiply, to_full(self), arr);
    // broadcast_to returns a read-only view with repeated entries, while the product at the end
    // writes into the constants; np.array makes a real copy.
    nb::object b = numpy().attr("array")(numpy().attr("broadcast_to")(const_of(self), shape));
    nb::object res = make_compact(nb::list(), b);
    Py_ssize_t bsize = as_ssize(getf(b, statics.s_size));
    // A result without elements holds no parts.
    if (parts_count(self) >= 1 && bsize > 0) {
        auto [A, x] = single_part(self);
        Py_ssize_t asize = as_ssize(getf(arr, statics.s_size)), m = leading(self);
        nb::object M;
        // In these cases the matrix already has one row for each result element. What remains is
        // one element times a longer array: with A = [[2, 5]] and three multipliers, the row is
        // repeated three times and the in-place product then scales row i by entry i.
        if (asize == 1 || asize == m || bsize == m) {
            M = L.csr_matrix(A, "copy"_a = true);
        } else {
            assert_true(m == 1 && asize > 1);
            M = L.sp_kron(numpy().attr("ones")(nb::make_tuple(bsize, 1)), A);
        }
        add_matmul_part(res, M, nb::handle(statics.MVar)(getf(x, statics.s_vararr)));
    }
    return binop(PyNumber_InPlaceMultiply, res, arr);
}

// Splits an object array of products into its linear and quadratic parts. The linear parts are
// returned as a new array, and `mixarr` itself is changed so that it holds QuadExpr cells only.
// For the cells xy + 2x and 3x the result is 2x and 3x, and `mixarr` is left with xy and an empty
// QuadExpr.
nb::object split_lin_quad(nb::handle mixarr) {
    std::vector<nb::object> mix = object_cells(mixarr);
    size_t k = 0;
    ArrayView mv(mixarr, true);
    nb::object lin = full_array(
        cells_shape(mixarr),
        [&](Py_ssize_t) -> nb::object {
            nb::object item = mix[k++];
            if (is_quadexpr(item)) {
                item.attr("_normalize")();
                auto *q = reinterpret_cast<interop::QuadExprLayout *>(item.ptr());
                // The reference is taken before the field is overwritten, which keeps the linear
                // part alive. Without the empty replacement the linear terms would count twice,
                // once in the returned array and once inside the QuadExpr.
                nb::object le = nb::borrow(q->linexpr);
                nb::object fresh = new_linexpr();
                Py_SETREF(q->linexpr, fresh.release().ptr());
                return le;
            }
            as_linexpr(item.ptr());
            item.attr("_normalize")();
            return item;
        },
        static_cast<Py_ssize_t>(mix.size()));
    // Cells that held a LinExpr get an empty QuadExpr.
    k = 0;
    // This pass has to follow the first one, which still needed to know which cells were linear.
    // `mix` keeps the replaced elements alive meanwhile.
    mv.for_each([&](char *p) {
        PyObject *o = load<PyObject *>(p);
        if (!PyObject_TypeCheck(o, statics.QuadExpr_type))
            put_cell(p, interop::own(PyObject_CallNoArgs(reinterpret_cast<PyObject *>(statics.QuadExpr_type))));
    });
    return lin;
}

nb::object mul_full_mlinexpr_mvar(nb::handle self, nb::handle other) {
    nb::object arr;
    if (is_mlinexpr(other)) {
        nb::object o = is_compact(other) ? to_full(other) : nb::borrow(other);
        arr = learr_of(o);
    } else {
        arr = getf(other, statics.s_vararr);
    }
    nb::object prod;
    {
        GcPause pause;
        // NumPy multiplies the object arrays cell by cell through the elements' own operators and
        // broadcasts them. The collector is paused only for this step, which creates many objects
        // at once.
        prod = binop(PyNumber_Multiply, learr_of(self), arr);
    }
    // Two zero-dimensional operands give a bare QuadExpr instead of an array, and split_lin_quad
    // could not walk that.
    if (is_quadexpr(prod)) return mquad().attr("_from_quad_expr")(prod);
    nb::object lin = split_lin_quad(prod);
    nb::dict kw;
    kw["qearr"] = prod;
    kw["ndle"] = wrap_full(lin);
    return call_kw(mquad(), nb::tuple(), kw);
}

nb::object mlinexpr_mul(nb::handle self, nb::handle other) {
    // A product with a quadratic or nonlinear operand goes beyond degree two, so it is handed to
    // the nonlinear class before anything else is tried.
    if (is_quadexpr(other) || is_nlexpr(other)) return binop(PyNumber_Multiply, mnl_of(self), other);
    bool compact = compact_road(self);
    if (!compact) convert_to_full(self);
    if (is_ndarray(other)) return compact ? mul_compact_ndarray(self, other) : mul_ndarray_full(self, other);
    if (is_sparse(other)) {
        nb::object d = other.attr("toarray")();
        return compact ? mul_compact_ndarray(self, d) : mul_ndarray_full(self, d);
    }
    // A product with variables needs the elements. to_full gives a separate full object here, so a
    // compact self stays compact, unlike after the convert_to_full call above.
    nb::object left = compact ? to_full(self) : nb::borrow(self);
    if (is_mvar(other)) return mul_full_mlinexpr_mvar(left, other);
    if (is_var(other)) return mul_full_mlinexpr_mvar(left, nb::handle(statics.MVar).attr("fromlist")(other));
    if (is_linexpr(other)) return mul_full_mlinexpr_mvar(left, from_linexpr(other));
    if (is_mlinexpr(other)) return mul_full_mlinexpr_mvar(left, other);
    if (is_scalar(other)) {
        // The copy takes the in-place scaling, which serves both states; the factor is turned into
        // a float first.
        nb::object r = copy(self);
        return binop(PyNumber_InPlaceMultiply, r, interop::own(PyNumber_Float(other.ptr())));
    }
    return not_implemented();
}

nb::object mlinexpr_rmul(nb::handle self, nb::handle other) {
    if (is_quadexpr(other) || is_nlexpr(other)) return binop(PyNumber_Multiply, other, mnl_of(self));
    // Element-wise products commute, so these types reuse the ordinary multiplication with self on
    // the left.
    if (is_var(other) || is_linexpr(other) || is_mvar(other) || is_mlinexpr(other) || is_ndarray(other) ||
        is_sparse(other) || is_scalar(other))
        return binop(PyNumber_Multiply, self, other);
    return not_implemented();
}

// ---- matrix products ----

void chain_warning() {
    // The warning call fails when the user's filters turn warnings into errors. The check passes
    // that on as an exception, so the caller stops before the costly product.
    interop::check(PyErr_WarnEx(PyExc_RuntimeWarning,
                                "Chained matrix multiplications of MVars is inefficient, collect numeric terms first "
                                "when building expressions",
                                1));
}

// Looks at every length of both shapes and needs more than 25: (25, 25) stays quiet and (26,) does
// not.
bool above_25(nb::handle s1, nb::handle s2) {
    for (nb::handle s : {s1, s2})
        for (Py_ssize_t d : dims_of(s))
            if (d > 25) return true;
    return false;
}

nb::object matmul_full_const(nb::handle self, nb::handle other, bool left_expr) {
    nb::object sshape = shape_of(self), oshape = getf(other, statics.s_shape);
    if (left_expr && above_25(sshape, oshape)) chain_warning();
    nb::object shape = left_expr ? matmul_shape(sshape, oshape) : matmul_shape(oshape, sshape);
    std::vector<Py_ssize_t> sd = dims_of(sshape), od = dims_of(oshape);
    bool empty = left_expr ? (sd.back() == 0 || od.front() == 0) : (od.back() == 0 || sd.front() == 0);
    // An inner length of 0 means that each element is an empty sum, so zeros of the result shape
    // are the exact answer, found without calling NumPy's product.
    if (empty || has_zero(shape)) return zeros(shape);
    // For `other` @ self the warning comes after the empty case has returned; for self @ `other`
    // it is issued before that test.
    if (!left_expr && above_25(sshape, oshape)) chain_warning();
    nb::object o = is_sparse(other) ? other.attr("toarray")() : nb::borrow(other);
    reject_complex(o);
    nb::object la = learr_of(self);
    nb::object prod;
    {
        GcPause pause;
        prod = left_expr ? binop(PyNumber_MatrixMultiply, la, o) : binop(PyNumber_MatrixMultiply, o, la);
    }
    // Two vectors multiply to a bare LinExpr, which has to be boxed into an array of shape ()
    // before it can be wrapped.
    nb::object res = wrap_full(zero_d_of(prod));
    res.attr("_normalize")();
    return res;
}

// Multiplies the constants and the part matrix separately: (A x + b) times S needs a new matrix
// over the same x and the new constants b times S. The matrix formula depends on which side self
// stands on and on whether self is a row, a column or a vector.
nb::object matmul_compact_const(nb::handle self, nb::handle spmat_in, bool left_expr) {
    Statics &L = statics_with_scipy();
    nb::object sshape = shape_of(self), oshape = getf(spmat_in, statics.s_shape);
    nb::object shape = left_expr ? matmul_shape(sshape, oshape) : matmul_shape(oshape, sshape);
    if (!allows_compact(shape)) return matmul_full_const(to_full(self), spmat_in, left_expr);
    reject_complex(spmat_in);
    // An object array of numbers multiplies the part matrix as float64
    // (sparse products take no object operands).
    nb::object spmat = nb::borrow(spmat_in);
    if (is_ndarray(spmat) && interop::truth(interop::own(PyObject_RichCompare(spmat.attr("dtype").attr("kind").ptr(),
                                                                              nb::str("O").ptr(), Py_EQ))))
        spmat = numpy().attr("asarray")(spmat, "dtype"_a = statics_with_numpy().float64);
    nb::object cst = const_of(self);
    // The product's shape is NumPy's (computed above): some sparse array
    // types give a product with a vector another number of axes.
    nb::object b = numpy()
                       .attr("asarray")(left_expr ? binop(PyNumber_MatrixMultiply, cst, spmat)
                                                  : binop(PyNumber_MatrixMultiply, spmat, cst))
                       .attr("reshape")(shape);
    nb::object res = from_affine(nb::none(), nb::none(), nb::none(), b);
    // A result without elements holds no parts.
    if (parts_count(self) == 0 || has_zero(shape)) return res;
    auto [A, x] = single_part(self);
    nb::object S = nb::borrow(spmat);
    // The formulas below need a matrix: a vector on the right of self acts as a column, and one on
    // the left as a row.
    if (as_long(getf(S, statics.s_ndim)) == 1)
        S = S.attr("reshape")(left_expr ? nb::make_tuple(-1, 1) : nb::make_tuple(1, -1));
    std::vector<Py_ssize_t> sd = dims_of(sshape);
    nb::object A2;
    if (left_expr) {
        // Result element j is the sum over i of self[i] * S[i, j], so its coefficients are row j
        // of S.T @ A. With the rows [1, 2] and [3, 4] in A and the vector [10, 1], this gives [13,
        // 24]. A column-shaped self instead multiplies each of its rows by the entries of S, which
        // is the Kronecker product.
        if (sd.size() == 1 || (sd.size() == 2 && sd[0] == 1))
            A2 = L.csr_matrix(binop(PyNumber_MatrixMultiply, S.attr("T"), A), "copy"_a = false);
        else if (sd.size() == 2) A2 = L.sp_kron(S.attr("T"), A, "format"_a = "csr");
    } else {
        // When self is a single row, S has one column and each entry of S multiplies all of A: S =
        // [[2], [3]] with A = [[5]] gives the rows [10] and [15]. In the other cases element i
        // combines the rows of A with the weights in row i of S, which is S @ A.
        if (sd.size() == 2 && sd[0] == 1) A2 = L.sp_kron(S, A, "format"_a = "csr");
        else if (sd.size() == 1 || sd.size() == 2)
            A2 = L.csr_matrix(binop(PyNumber_MatrixMultiply, S, A), "copy"_a = false);
    }
    if (!A2.is_valid()) {
        assert_true(false);
        return res;
    }
    add_matmul_part(res, A2, x.attr("copy")());
    return res;
}

nb::object mquad_zeros(nb::handle shape) { return mquad().attr("zeros")(shape); }

nb::object matmul_full_mvar(nb::handle self, nb::handle y, bool left_expr) {
    nb::object sshape = shape_of(self), yshape = getf(y, statics.s_shape);
    nb::object shape = left_expr ? matmul_shape(sshape, yshape) : matmul_shape(yshape, sshape);
    std::vector<Py_ssize_t> sd = dims_of(sshape), yd = dims_of(yshape);
    bool empty = left_expr ? (sd.back() == 0 || yd.front() == 0) : (yd.back() == 0 || sd.front() == 0);
    if (empty || has_zero(shape)) return mquad_zeros(shape);
    nb::object V = getf(y, statics.s_vararr), la = learr_of(self);
    nb::object prod;
    {
        GcPause pause;
        // A product of two vectors comes back as a bare element; asarray gives it shape () so that
        // the split can walk it like any other array.
        prod = numpy().attr("asarray")(left_expr ? binop(PyNumber_MatrixMultiply, la, V)
                                                 : binop(PyNumber_MatrixMultiply, V, la));
    }
    nb::object lin = split_lin_quad(prod);
    nb::dict kw;
    kw["qearr"] = prod;
    kw["ndle"] = wrap_full(lin);
    return call_kw(mquad(), nb::tuple(), kw);
}

/// `MQuadExpr._allows_compact`: fewer than three dimensions, none above 1.
bool quad_compact_shape(nb::handle shape) {
    std::vector<Py_ssize_t> d = dims_of(shape);
    // A shape such as (0,) passes this test too, so callers handle results without elements
    // separately.
    if (d.size() >= 3) return false;
    for (Py_ssize_t v : d)
        if (v > 1) return false;
    return true;
}

// The result has one element: (A x + b) times y is the quadratic form y' A x plus the linear form
// b times y. For self = [2u, 3v + 1] and y = [p, q] that is 2pu + 3qv plus q. Because the result
// is a single number, the same triple serves y on either side.
nb::object matmul_compact_mvar(nb::handle self, nb::handle y, bool left_expr) {
    nb::object sshape = shape_of(self), yshape = getf(y, statics.s_shape);
    nb::object shape = left_expr ? matmul_shape(sshape, yshape) : matmul_shape(yshape, sshape);
    if (!quad_compact_shape(shape)) return matmul_full_mvar(to_full(self), y, left_expr);
    if (has_zero(shape)) return mquad_zeros(shape);
    // A x + b of self (parts merged), as `_extract_Axb` gives them.
    nb::object A, x, b = const_of(self);
    // Without parts, A stays invalid, the list of quadratic triples stays empty and only the
    // linear part remains.
    if (parts_count(self) >= 1) std::tie(A, x) = single_part(self);
    // Linear part b @ y (or y @ b): the constants' product builder, made
    // here straight from b's entries where it takes the compact road.
    nb::object lin;
    if (left_expr) lin = build::const_times_mvar(b, y);
    // An invalid result means that the direct builder declined, or that y stands on the left,
    // where it is not tried. The general matrix operator then makes the linear part, and the
    // object is made through the checking constructor below.
    bool built = lin.is_valid();
    if (!built) lin = left_expr ? binop(PyNumber_MatrixMultiply, b, y) : binop(PyNumber_MatrixMultiply, y, b);
    nb::list quad;
    if (A.is_valid()) {
        nb::object yflat = build::flat_mvar(y);
        nb::object Q = build::coo_copy_of_csr(A);
        // The fast copy may decline a matrix as well; SciPy then makes the COO copy, so the triple
        // does not share its matrix with self.
        if (!Q.is_valid()) Q = statics_with_scipy().coo_matrix(A, "copy"_a = true);
        quad.append(nb::make_tuple(yflat, Q, build::mvar_copy(x)));
    }
    // Built here from well-formed pieces: the constructor's checks would
    // only repeat what was just made.
    if (built) return build::compact_mquadexpr(quad, lin);
    nb::dict kw;
    kw["quadparts"] = quad;
    kw["ndle"] = lin;
    return call_kw(mquad(), nb::tuple(), kw);
}

nb::object matmul_full_mlinexpr(nb::handle self, nb::handle ndle) {
    nb::object sshape = shape_of(self), nshape = shape_of(ndle);
    nb::object shape = matmul_shape(sshape, nshape);
    std::vector<Py_ssize_t> sd = dims_of(sshape), nd = dims_of(nshape);
    if (sd.back() == 0 || nd.front() == 0 || has_zero(shape)) return mquad_zeros(shape);
    if (above_25(sshape, nshape)) chain_warning();
    // This changes the stored form of the right operand itself, not its value. `self` must have
    // been converted by the caller.
    convert_to_full(ndle);
    nb::object prod;
    {
        GcPause pause;
        prod = numpy().attr("asarray")(binop(PyNumber_MatrixMultiply, learr_of(self), learr_of(ndle)));
    }
    if (assertions_enabled()) assert_true(eq(getf(prod, statics.s_shape), shape));
    nb::object lin = split_lin_quad(prod);
    nb::dict kw;
    kw["qearr"] = prod;
    kw["ndle"] = wrap_full(lin);
    return call_kw(mquad(), nb::tuple(), kw);
}

nb::object matmul_compact_compact(nb::handle self, nb::handle ndle) {
    Statics &L = statics_with_scipy();
    // Expands (A1 x1 + b1) @ (A2 x2 + b2) into four products. For one-element operands 2u + 3 and
    // 5v + 7 these are the quadratic term 10uv, the linear terms 15v and 14u, and the constant 21.
    // An operand without variables gives None for its matrix, and the products that need it are
    // left out.
    nb::object t1 = self.attr("_extract_Axb")(), t2 = ndle.attr("_extract_Axb")();
    auto item = [](nb::handle t, int i) { return interop::own(PySequence_GetItem(t.ptr(), i)); };
    nb::object A1 = item(t1, 0), x1 = item(t1, 1), b1 = item(t1, 2);
    nb::object A2 = item(t2, 0), x2 = item(t2, 1), b2 = item(t2, 2);
    nb::object b = numpy().attr("asarray")(binop(PyNumber_MatrixMultiply, b1, b2));
    nb::list parts;
    // A result without elements holds no parts.
    if (as_ssize(getf(b, statics.s_size)) > 0) {
        if (!A2.is_none())
            parts.append(nb::make_tuple(L.csr_matrix(binop(PyNumber_MatrixMultiply, b1, A2), "copy"_a = false), x2));
        if (!A1.is_none())
            parts.append(
                nb::make_tuple(L.csr_matrix(binop(PyNumber_MatrixMultiply, b2.attr("T"), A1), "copy"_a = false), x1));
    }
    nb::object lin = make_compact(parts, b);
    nb::list quad;
    // The quadratic term exists only if both sides have variables. Its matrix A1.T @ A2 links x1
    // to x2 directly, with the inner index already summed out.
    if (!A1.is_none() && !A2.is_none() && as_ssize(getf(b, statics.s_size)) > 0)
        quad.append(nb::make_tuple(x1,
                                   interop::scipy_sparse().attr("coo_matrix")(
                                       binop(PyNumber_MatrixMultiply, A1.attr("T"), A2), "copy"_a = false),
                                   x2));
    nb::dict kw;
    kw["quadparts"] = quad;
    kw["ndle"] = lin;
    return call_kw(mquad(), nb::tuple(), kw);
}

nb::object matmul_compact_mlinexpr(nb::handle self, nb::handle ndle) {
    nb::object shape = matmul_shape(shape_of(self), shape_of(ndle));
    // The compact product needs both operands compact and a result shape that the quadratic class
    // allows. Otherwise self is converted in place here, and matmul_full_mlinexpr converts the
    // right operand.
    if (!is_compact(ndle) || !interop::truth(mquad().attr("_allows_compact")(shape))) {
        convert_to_full(self);
        return matmul_full_mlinexpr(self, ndle);
    }
    return matmul_compact_compact(self, ndle);
}

}  // namespace

nb::object mvar_matmul_mvar(nb::handle x, nb::handle y) {
    // MLinExpr._from_mvar(x) @ y, where the conversion is compact: the
    // identity part over x's variables with zero constants. Its product
    // with y is the triple (y, I, x) and the linear part 0 @ y, built here
    // without the conversion's own matrix, which the product would only
    // copy into the triple.
    if (Py_TYPE(x.ptr()) != reinterpret_cast<PyTypeObject *>(statics.MVar) ||
        Py_TYPE(y.ptr()) != reinterpret_cast<PyTypeObject *>(statics.MVar) || !keep_compact(statics.MLinExpr))
        return nb::object();
    nb::object xshape = getf(x, statics.s_shape), yshape = getf(y, statics.s_shape);
    std::vector<Py_ssize_t> xd = dims_of(xshape);
    // These cases belong to the general conversion, so an empty object is returned and nothing has
    // been built. A shape mismatch is different: matmul_shape on the next line raises for it.
    if (xd.empty() || xd.size() > 2 || has_zero(xshape) || !allows_compact(xshape)) return nb::object();
    nb::object shape = matmul_shape(xshape, yshape);
    if (!quad_compact_shape(shape) || has_zero(shape)) return nb::object();
    Py_ssize_t n = 1;
    // The number of variables in x over all its axes, which is the side of the identity matrix
    // below.
    for (Py_ssize_t d : xd) n *= d;
    nb::object xflat = build::flat_mvar(x);
    nb::object lin =
        build::const_times_mvar(statics_with_numpy().zeros(xshape, "dtype"_a = statics_with_numpy().float64), y);
    if (!lin.is_valid()) return nb::object();
    nb::list quad;
    quad.append(nb::make_tuple(build::flat_mvar(y), build::identity_coo(n), xflat));
    return build::compact_mquadexpr(quad, lin);
}

namespace {

// Picks the product by the state of self and the type of `other`. Plain numbers are not accepted,
// as Python's @ does not take them for arrays either, and end in NotImplemented.
nb::object mlinexpr_matmul(nb::handle self, nb::handle other) {
    if (compact_road(self)) {
        if (is_sparse(other) || is_ndarray(other)) return matmul_compact_const(self, other, true);
        if (is_mvar(other)) return matmul_compact_mvar(self, other, true);
        if (is_mlinexpr(other)) return matmul_compact_mlinexpr(self, other);
        return not_implemented();
    }
    convert_to_full(self);
    if (is_sparse(other) || is_ndarray(other)) return matmul_full_const(self, other, true);
    if (is_mvar(other)) return matmul_full_mvar(self, other, true);
    if (is_mlinexpr(other)) return matmul_full_mlinexpr(self, other);
    return not_implemented();
}

// Has no MLinExpr branch: with an MLinExpr on the left, that operand's own __matmul__ handles the
// product.
nb::object mlinexpr_rmatmul(nb::handle self, nb::handle other) {
    if (compact_road(self)) {
        if (is_sparse(other) || is_ndarray(other)) return matmul_compact_const(self, other, false);
        if (is_mvar(other)) return matmul_compact_mvar(self, other, false);
        return not_implemented();
    }
    convert_to_full(self);
    if (is_sparse(other) || is_ndarray(other)) return matmul_full_const(self, other, false);
    if (is_mvar(other)) return matmul_full_mvar(self, other, false);
    return not_implemented();
}

// ---- division, powers, unary operators ----

nb::object reciprocal_number(nb::handle num) {
    double v = PyFloat_AsDouble(interop::own(PyNumber_Float(num.ptr())).ptr());
    // A C++ division by zero would quietly give infinity; the explicit test gives Python's usual
    // error instead. Negative zero compares equal to 0.0 and is refused as well.
    if (v == 0.0) interop::raise(PyExc_ZeroDivisionError, "float division by zero");
    return nb::float_(1.0 / v);
}

bool expression_operand(nb::handle o) {
    return is_var(o) || is_linexpr(o) || is_quadexpr(o) || is_nlexpr(o) || is_mvar(o) || is_mlinexpr(o) ||
           is_instance(o, mquad());
}

nb::object mlinexpr_truediv(nb::handle self, nb::handle other) {
    // Division by constants is multiplication by reciprocals, so a divisor of 4 becomes a factor
    // of 0.25 and the result stays linear. A divisor that contains variables goes to the nonlinear
    // class.
    if (is_ndarray(other)) return binop(PyNumber_Multiply, self, reciprocal_array(other));
    if (is_sparse(other)) return binop(PyNumber_Multiply, self, reciprocal_array(other.attr("toarray")()));
    if (expression_operand(other)) return binop(PyNumber_TrueDivide, mnl_of(self), other);
    if (is_scalar(other)) return binop(PyNumber_Multiply, self, reciprocal_number(other));
    return not_implemented();
}

// Here self is the divisor, so all accepted operands lead to a nonlinear expression, constants
// included.
nb::object mlinexpr_rtruediv(nb::handle self, nb::handle other) {
    if (is_scalar(other) || is_ndarray(other) || is_var(other) || is_linexpr(other) || is_quadexpr(other) ||
        is_nlexpr(other))
        return binop(PyNumber_TrueDivide, other, mnl_of(self));
    if (is_sparse(other)) return binop(PyNumber_TrueDivide, other.attr("toarray")(), mnl_of(self));
    return not_implemented();
}

nb::object mlinexpr_itruediv(nb::handle self, nb::handle other) {
    if (is_ndarray(other)) return binop(PyNumber_InPlaceMultiply, self, reciprocal_array(other));
    if (is_sparse(other)) return binop(PyNumber_InPlaceMultiply, self, reciprocal_array(other.attr("toarray")()));
    if (is_scalar(other)) return binop(PyNumber_InPlaceMultiply, self, reciprocal_number(other));
    // Expression divisors end here too. The interpreter then tries __truediv__, which returns a
    // nonlinear expression for the name to be bound to.
    return not_implemented();
}

nb::object power(nb::handle a, nb::handle b) { return interop::own(PyNumber_Power(a.ptr(), b.ptr(), Py_None)); }

// Only the exponent 2 keeps the result quadratic, as a product of self with itself. Every other
// accepted exponent, 1 included, takes the nonlinear route.
nb::object mlinexpr_pow(nb::handle self, nb::handle other) {
    nb::object two = nb::float_(2.0);
    if (is_ndarray(other)) {
        if (as_ssize(getf(other, statics.s_size)) == 1 && eq(other.attr("item")(), two)) {
            nb::object oshape = getf(other, statics.s_shape);
            nb::object joint = broadcast(shape_of(self), oshape);
            // The exponent's shape counts in the result. An exponent of shape (1, 1) on an
            // expression of shape (3,) must give (1, 3), so the base is first multiplied by ones
            // of that shape; an exponent that adds no axes leaves self as the base.
            nb::object base = eq(joint, shape_of(self)) ? nb::borrow(self)
                                                        : binop(PyNumber_Multiply, self, numpy().attr("ones")(oshape));
            return binop(PyNumber_Multiply, base, base);
        }
        return power(mnl_of(self), other);
    }
    if (is_scalar(other)) {
        if (eq(other, two)) return binop(PyNumber_Multiply, self, self);
        return power(mnl_of(self), other);
    }
    if (expression_operand(other)) return power(mnl_of(self), other);
    return not_implemented();
}

nb::object mlinexpr_rpow(nb::handle self, nb::handle other) {
    if (is_ndarray(other) || is_var(other) || is_linexpr(other) || is_quadexpr(other) || is_nlexpr(other) ||
        is_scalar(other))
        return power(other, mnl_of(self));
    return not_implemented();
}

nb::object mlinexpr_neg(nb::handle self) { return binop(PyNumber_Multiply, self, neg_one()); }
// Returns a copy and not self, so in-place changes to `+e` do not reach `e`.
nb::object mlinexpr_pos(nb::handle self) { return copy(self); }

}  // namespace

// For C++ callers, which have no interpreter behind them to act on NotImplemented. The marker
// becomes a TypeError here, so a caller gets either the changed expression or an exception.
nb::object iadd(nb::handle self, nb::handle other) {
    nb::object r = mlinexpr_iadd(self, other);
    if (r.ptr() == Py_NotImplemented) {
        nb::object tname = interop::own(PyObject_Str(reinterpret_cast<PyObject *>(Py_TYPE(other.ptr()))));
        interop::raise(PyExc_TypeError, "unsupported operand type(s) for +=: 'MLinExpr' and '%s'",
                       Py_TYPE(other.ptr())->tp_name);
    }
    return r;
}

void bind_arith(nb::handle cls) {
    using interop::def_method;
    // .none() lets None through to the function, so a None operand gets the function's own error
    // instead of a failed overload match.
    interop::def_classmethod(cls, "_from_matmul_right", &from_matmul_right, "cls"_a, "A"_a.none(), "x"_a.none());
    interop::def_classmethod(cls, "_from_matmul_left", &from_matmul_left, "cls"_a, "x"_a.none(), "A"_a.none());
    interop::def_classmethod(
        cls, "_from_matmul_right_ndarray",
        [](nb::handle c, nb::handle A, nb::handle x) { return dense_builder(c, A, x, true); }, "cls"_a, "A"_a.none(),
        "x"_a.none());
    interop::def_classmethod(
        cls, "_from_matmul_right_spmatrix",
        [](nb::handle c, nb::handle A, nb::handle x) { return sparse_builder(c, A, x, true); }, "cls"_a, "A"_a.none(),
        "x"_a.none());
    interop::def_classmethod(
        cls, "_from_matmul_left_ndarray",
        [](nb::handle c, nb::handle x, nb::handle A) { return dense_builder(c, A, x, false); }, "cls"_a, "x"_a.none(),
        "A"_a.none());
    interop::def_classmethod(
        cls, "_from_matmul_left_spmatrix",
        [](nb::handle c, nb::handle x, nb::handle A) { return sparse_builder(c, A, x, false); }, "cls"_a, "x"_a.none(),
        "A"_a.none());

    // The binary operator methods are bound through plain_binary. The underscored methods in
    // between are bound directly and each exposes a single route; they do not test the state of
    // self, so a caller must use the one that matches it.
    def_method(cls, "__add__", &plain_binary<mlinexpr_add>, "other"_a.none());
    def_method(cls, "__radd__", &plain_binary<mlinexpr_radd>, "other"_a.none());
    def_method(cls, "__sub__", &plain_binary<mlinexpr_sub>, "other"_a.none());
    def_method(cls, "__rsub__", &plain_binary<mlinexpr_rsub>, "other"_a.none());
    def_method(cls, "__isub__", &plain_binary<mlinexpr_isub>, "other"_a.none());
    def_method(cls, "__iadd__", &plain_binary<mlinexpr_iadd>, "other"_a.none());
    def_method(cls, "_add_compact_mlinexpr", &add_compact_mlinexpr, "other"_a.none());
    def_method(cls, "_add_compact_mlinexpr_compact", &add_compact_compact, "other"_a.none());
    def_method(cls, "_add_full_mlinexpr", &add_full_mlinexpr, "other"_a.none());
    def_method(cls, "_add_full_ndarray", &add_full_ndarray, "other"_a.none());
    def_method(cls, "_iadd_full_mlinexpr", &iadd_full_mlinexpr, "other"_a.none());
    def_method(cls, "_iadd_compact_var", &iadd_compact_var, "other"_a.none());
    def_method(cls, "_iadd_compact_linexpr", &iadd_compact_linexpr, "other"_a.none());
    def_method(cls, "_iadd_compact_mlinexpr", &iadd_compact_mlinexpr, "other"_a.none());
    def_method(cls, "_iadd_compact_mlinexpr_compact", &iadd_compact_compact, "other"_a.none());
    def_method(cls, "_iadd_full_scalar", &iadd_full_scalar, "other"_a.none());
    def_method(cls, "_iadd_full_ndarray", &iadd_full_ndarray, "other"_a.none());
    def_method(
        cls, "_imul_compact_scalar",
        [](nb::handle self, nb::handle value) {
            return imul_compact_scalar(self, PyFloat_AsDouble(interop::own(PyNumber_Float(value.ptr())).ptr()));
        },
        "value"_a.none());
    def_method(cls, "_imul_compact_ndarray", &imul_compact_ndarray, "arr"_a.none());
    def_method(
        cls, "_imul_compact_spmatrix",
        [](nb::handle self, nb::handle spmat) { return imul_compact_ndarray(self, spmat.attr("toarray")()); },
        "spmat"_a.none());
    def_method(
        cls, "_imul_full_spmatrix",
        [](nb::handle self, nb::handle spmat) { return imul_ndarray_full(self, spmat.attr("toarray")()); },
        "spmat"_a.none());
    def_method(cls, "_imul_scalar", &imul_scalar_full, "other"_a.none());
    def_method(cls, "_imul_ndarray", &imul_ndarray_full, "other"_a.none());
    def_method(cls, "_mul_compact_ndarray", &mul_compact_ndarray, "other"_a.none());
    def_method(cls, "_mul_ndarray_numpy", &mul_ndarray_full, "other"_a.none());
    def_method(cls, "_mul_full_mlinexpr_mvar", &mul_full_mlinexpr_mvar, "other"_a.none());
    def_method(
        cls, "_matmul_compact_spmatrix_or_ndarray",
        [](nb::handle self, nb::handle spmat) { return matmul_compact_const(self, spmat, true); }, "spmat"_a.none());
    def_method(
        cls, "_matmul_full_spmatrix_or_ndarray",
        [](nb::handle self, nb::handle other) { return matmul_full_const(self, other, true); }, "other"_a.none());
    def_method(
        cls, "_matmul_compact_mvar", [](nb::handle self, nb::handle y) { return matmul_compact_mvar(self, y, true); },
        "y"_a.none());
    def_method(
        cls, "_matmul_full_mvar", [](nb::handle self, nb::handle y) { return matmul_full_mvar(self, y, true); },
        "y"_a.none());
    def_method(cls, "_matmul_compact_mlinexpr", &matmul_compact_mlinexpr, "ndle"_a.none());
    def_method(cls, "_matmul_compact_mlinexpr_compact", &matmul_compact_compact, "ndle"_a.none());
    def_method(cls, "_matmul_full_mlinexpr", &matmul_full_mlinexpr, "ndle"_a.none());
    def_method(
        cls, "_rmatmul_compact_spmatrix_or_ndarray",
        [](nb::handle self, nb::handle spmat) { return matmul_compact_const(self, spmat, false); }, "spmat"_a.none());
    def_method(
        cls, "_rmatmul_full_spmatrix_or_ndarray",
        [](nb::handle self, nb::handle other) { return matmul_full_const(self, other, false); }, "other"_a.none());
    def_method(
        cls, "_rmatmul_compact_mvar", [](nb::handle self, nb::handle y) { return matmul_compact_mvar(self, y, false); },
        "y"_a.none());
    def_method(
        cls, "_rmatmul_full_mvar", [](nb::handle self, nb::handle y) { return matmul_full_mvar(self, y, false); },
        "y"_a.none());
    def_method(cls, "__imul__", &plain_binary<mlinexpr_imul>, "other"_a.none());
    def_method(cls, "__mul__", &plain_binary<mlinexpr_mul>, "other"_a.none());
    def_method(cls, "__rmul__", &plain_binary<mlinexpr_rmul>, "other"_a.none());
    // Bound without an instance because it works on an array alone; the array passed in is changed
    // as well as the new one returned.
    interop::def_static(cls, "_split_lin_quad", &split_lin_quad, "mixarr"_a.none());
    def_method(cls, "__matmul__", &plain_binary<mlinexpr_matmul>, "other"_a.none());
    def_method(cls, "__rmatmul__", &plain_binary<mlinexpr_rmatmul>, "other"_a.none());
    def_method(cls, "__truediv__", &plain_binary<mlinexpr_truediv>, "other"_a.none());
    def_method(cls, "__rtruediv__", &plain_binary<mlinexpr_rtruediv>, "other"_a.none());
    def_method(cls, "__itruediv__", &plain_binary<mlinexpr_itruediv>, "other"_a.none());
    def_method(cls, "__pow__", &plain_binary<mlinexpr_pow>, "other"_a.none());
    def_method(cls, "__rpow__", &plain_binary<mlinexpr_rpow>, "other"_a.none());
    def_method(cls, "__neg__", &mlinexpr_neg);
    def_method(cls, "__pos__", &mlinexpr_pos);
}

nb::object reciprocal_array(nb::handle arr) {
    // Real numbers of any width are divided in float64: a float32 or
    // float16 quotient would lose digits NumPy's own division keeps.
    nb::object kind = arr.attr("dtype").attr("kind");
    // A zero entry gives infinity with NumPy's warning here, not the ZeroDivisionError of
    // reciprocal_number. In the compact state the multiplication that follows then refuses the
    // non-finite factor.
    if (interop::check(PySequence_Contains(nb::str("biuf").ptr(), kind.ptr())))
        return numpy().attr("true_divide")(1.0, arr, "dtype"_a = statics_with_numpy().float64);
    // Other kinds, such as object and complex arrays, are divided by their own rules: for an
    // object array each entry's own division runs, so the result is again an object array.
    return binop(PyNumber_TrueDivide, nb::float_(1.0), arr);
}

}  // namespace ndexpr::mle
