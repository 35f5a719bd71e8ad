// MQuadExpr: arrays of quadratic expressions. A linear part (an MLinExpr of
// the same shape) plus quadratic terms held either compact, as a list of
// x'Qy triples with a sparse Q (shapes of at most one element), or full, one
// QuadExpr per element. This file holds the data model, the builders, copies,
// element walks, indexing, sums, values and the in-place addition and
// scaling; the other operators live in mquadexpr_ops.cpp.
#include "builders.hpp"
#include "mquadexpr.hpp"

#include <unordered_set>

namespace ndexpr::mq {

using namespace nb::literals;

// ---------------------------------------------------------------- helpers

nb::object scipy_sparse() { return interop::scipy_sparse(); }

// Uses Python equality, not identity, so 1, 1.0 and True all count as one, while 2 or None does
// not.
bool equals_one(nb::handle v) {
    nb::object one = interop::own(PyLong_FromLong(1));
    return interop::check(PyObject_RichCompareBool(v.ptr(), one.ptr(), Py_EQ)) != 0;
}

// Reads the flag anew at each call, so a change made at run time takes effect from the next
// operation on.
bool keep_compact(nb::handle cls) { return equals_one(cls.attr("_keep_compact")); }

// Asks the MQuadExpr class itself and not the class of the instance at hand, so the in-place
// operators ignore a flag set on an instance or a subclass.
bool class_keeps_compact() { return keep_compact(global("MQuadExpr")); }

// Reads the raw field without the consistency assertions of _is_compact. That property is built on
// this helper, so using is_compact there would recurse.
bool compact_field(nb::handle self) { return !self.attr("_quadparts").is_none(); }

// Goes through the Python property, so its assertions on the two storage fields run here as well
// when they are enabled.
bool is_compact(nb::handle self) { return interop::truth(self.attr("_is_compact")); }

bool isscalar(nb::handle v) { return interop::truth(global("_isscalar")(v)); }

bool issparse(nb::handle v) { return interop::truth(scipy_sparse().attr("issparse")(v)); }

bool is_ndarray(nb::handle v) { return is_instance(v, numpy().attr("ndarray")); }

// Accepts subclasses too, and runs no Python code, so it cannot raise.
bool is_quadexpr(nb::handle v) { return PyObject_TypeCheck(v.ptr(), statics.QuadExpr_type) != 0; }

// Gives direct access to the term lists of a QuadExpr. The type check has to come before the cast,
// since the fields mean nothing on another type. The pointer holds no reference: it is good for as
// long as the caller keeps obj alive.
interop::QuadExprLayout *quad_layout(PyObject *obj) {
    if (!PyObject_TypeCheck(obj, statics.QuadExpr_type))
        interop::raise(PyExc_TypeError, "expected a QuadExpr, not %s", Py_TYPE(obj)->tp_name);
    return reinterpret_cast<interop::QuadExprLayout *>(obj);
}

nb::object new_quadexpr() {
    return interop::own(PyObject_CallNoArgs(reinterpret_cast<PyObject *>(statics.QuadExpr_type)));
}

// The result of quad_layout is dropped; it is called for its type check, so that a cell holding
// None or a number raises a TypeError instead of reaching the constructor.
nb::object copy_quadexpr(PyObject *qe) {
    quad_layout(qe);
    return interop::own(PyObject_CallOneArg(reinterpret_cast<PyObject *>(statics.QuadExpr_type), qe));
}

// Takes over the three references and releases the old lists. Position k of the lists together
// forms one term, so 2xy + 3xz is [2, 3], [x, x], [y, z]; the lengths are not compared here, so
// callers must pass lists of equal length. All type checks come before the first swap, which
// leaves the object whole if one is refused.
void set_term_lists(PyObject *qe, nb::object coeffs, nb::object vars1, nb::object vars2) {
    auto *l = quad_layout(qe);
    if (!PyList_Check(coeffs.ptr()) || !PyList_Check(vars1.ptr()) || !PyList_Check(vars2.ptr()))
        interop::raise(PyExc_TypeError, "term lists must be lists");
    Py_SETREF(l->coeffs, coeffs.release().ptr());
    Py_SETREF(l->vars1, vars1.release().ptr());
    Py_SETREF(l->vars2, vars2.release().ptr());
}

// List position k fills cell k. The list is read with unchecked macros, so cells must be a real
// list; each cell takes its own reference to the item.
nb::object object_array(nb::handle cells, nb::handle shape) {
    return mle::full_array(
        shape, [&](Py_ssize_t k) { return nb::borrow(PyList_GET_ITEM(cells.ptr(), k)); }, PyList_GET_SIZE(cells.ptr()));
}

// The array holds obj itself, not a copy, so a change made through its one cell reaches whoever
// else holds obj. Item access and item assignment depend on that link. The empty-tuple index
// addresses the single cell of a shape () array.
nb::object zero_d(nb::handle obj) {
    nb::dict kw;
    kw["dtype"] = "O";
    nb::object arr = call_kw(numpy().attr("empty"), nb::make_tuple(nb::tuple()), kw);
    interop::check(PyObject_SetItem(arr.ptr(), nb::tuple().ptr(), obj.ptr()));
    return arr;
}

// Building through the constructor makes the assertions of mq_init apply. Both arguments are
// stored as they are, so callers pass copies when the result has to be independent.
nb::object make_full(nb::handle cls, nb::handle qearr, nb::handle ndle) {
    nb::dict kw;
    kw["qearr"] = qearr;
    kw["ndle"] = ndle;
    return call_kw(cls, nb::tuple(), kw);
}

// The new object keeps the list it is given and later appends to it, so quadparts should be a list
// that no other array uses.
nb::object make_compact(nb::handle cls, nb::handle quadparts, nb::handle ndle) {
    nb::dict kw;
    kw["quadparts"] = quadparts;
    kw["ndle"] = ndle;
    return call_kw(cls, nb::tuple(), kw);
}

// Returns a std::string because the UTF-8 buffer belongs to the temporary str object and is gone
// once that is released.
std::string text_of(nb::handle obj) {
    nb::object s = interop::own(PyObject_Str(obj.ptr()));
    const char *c = PyUnicode_AsUTF8(s.ptr());
    if (!c) interop::raise_pending();
    return c;
}

Py_ssize_t length(nb::handle obj) {
    Py_ssize_t n = interop::check(PyObject_Length(obj.ptr()));
    return n;
}

// The result has to be used, not just the left operand: Python may answer an in-place operation
// with a new object when the left side has no in-place form.
nb::object inplace_add(nb::handle a, nb::handle b) { return interop::own(PyNumber_InPlaceAdd(a.ptr(), b.ptr())); }
nb::object inplace_mul(nb::handle a, nb::handle b) { return interop::own(PyNumber_InPlaceMultiply(a.ptr(), b.ptr())); }
nb::object add(nb::handle a, nb::handle b) { return interop::own(PyNumber_Add(a.ptr(), b.ptr())); }
nb::object mul(nb::handle a, nb::handle b) { return interop::own(PyNumber_Multiply(a.ptr(), b.ptr())); }
nb::object matmul(nb::handle a, nb::handle b) { return interop::own(PyNumber_MatrixMultiply(a.ptr(), b.ptr())); }

// Plain Python equality, used for dtypes and single dimensions as well as shapes. A tuple does not
// equal a list with the same entries, so both sides must be of the same kind.
bool shapes_equal(nb::handle a, nb::handle b) {
    return interop::check(PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ)) != 0;
}

std::vector<Py_ssize_t> shape_vector(nb::handle shape) {
    nb::object t = to_tuple(shape);
    std::vector<Py_ssize_t> out;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(t.ptr()); ++i) out.push_back(as_ssize(PyTuple_GET_ITEM(t.ptr(), i)));
    return out;
}

// Maps each operand cell, in C order, to the flat index of the result cell it is summed into.
// axes[a] is the result axis that operand axis a becomes, negative if it is summed away. For shape
// (2, 3) summed over axis 0, axes is {-1, 0}, the strides become {0, 1} and the map is 0, 1, 2, 0,
// 1, 2.
std::vector<Py_ssize_t> reduction_targets(const std::vector<Py_ssize_t> &shape, const std::vector<long> &axes,
                                          const std::vector<Py_ssize_t> &result_shape) {
    size_t nd = shape.size();
    // An empty shape leaves the product at 1, so a zero-dimensional operand maps its one cell to
    // 0. An axis of length 0 makes it 0 and the map empty.
    Py_ssize_t total = 1;
    for (Py_ssize_t s : shape) total *= s;
    // C-order strides of the result, one per operand axis (0 for summed axes)
    std::vector<Py_ssize_t> rstride(result_shape.size(), 1);
    // Fills strides from the last axis back: a result of shape (2, 3, 4) gets 12, 4, 1. With fewer
    // than two axes the test fails at once, so the unsigned counter is not used after it wraps.
    for (size_t k = result_shape.size(); k-- > 1;) rstride[k - 1] = rstride[k] * result_shape[k];
    std::vector<Py_ssize_t> stride(nd, 0);
    for (size_t a = 0; a < nd; ++a)
        if (axes[a] >= 0) stride[a] = rstride[static_cast<size_t>(axes[a])];
    std::vector<Py_ssize_t> out(static_cast<size_t>(total > 0 ? total : 0));
    std::vector<Py_ssize_t> idx(nd, 0);
    Py_ssize_t target = 0;
    for (Py_ssize_t i = 0; i < total; ++i) {
        out[static_cast<size_t>(i)] = target;
        // Steps the index like an odometer, last axis first, and moves the target along with it.
        // When an axis runs over, idx[a] equals its length, so subtracting stride times idx takes
        // back exactly what that axis had added, and the carry goes on to the axis before.
        for (size_t a = nd; a-- > 0;) {
            ++idx[a];
            target += stride[a];
            if (idx[a] < shape[a]) break;
            target -= stride[a] * idx[a];
            idx[a] = 0;
        }
    }
    return out;
}

// Compares objects by address, not by value. The two vectors hold references, so no address can be
// freed and reused during the test. A single common cell is enough for true.
bool shares_cells(const std::vector<nb::object> &cells_a, const std::vector<nb::object> &cells_b) {
    std::unordered_set<PyObject *> seen;
    for (const nb::object &c : cells_a) seen.insert(c.ptr());
    for (const nb::object &c : cells_b)
        if (seen.count(c.ptr())) return true;
    return false;
}

// ---------------------------------------------------------------- 10.101

namespace {

// Stores one of two forms: a full array in _qearr or triples in _quadparts, with the other field
// set to None; the linear part goes with both. If qearr is given, quadparts is ignored apart from
// the assertion. The arguments are kept by reference, and the fields are set after the checks, so
// a refused argument leaves them unset.
void mq_init(nb::handle self, nb::handle qearr, nb::handle quadparts, nb::handle ndle) {
    nb::object np = numpy();
    bool checks = assertions_enabled();
    if (checks) assert_true(!ndle.is_none());
    if (!qearr.is_none()) {
        if (checks) {
            assert_true(quadparts.is_none());
            assert_true(shapes_equal(qearr.attr("shape"), ndle.attr("shape")));
        }
        nb::setattr(self, "_qearr", qearr);
        nb::setattr(self, "_quadparts", nb::none());
        nb::setattr(self, "_ndle", ndle);
        return;
    }
    nb::object sp = scipy_sparse();
    if (checks) {
        assert_true(!quadparts.is_none());
        assert_true(interop::truth(global("MQuadExpr").attr("_allows_compact")(ndle.attr("shape"))));
        // An array of shape (0,) has no element that could carry terms, so its list of triples has
        // to be empty.
        assert_true(as_ssize(ndle.attr("size")) > 0 || length(quadparts) == 0);
    }
    nb::object it = interop::own(PyObject_GetIter(quadparts.ptr()));
    nb::object mvar = global("MVar");
    nb::object f64 = np.attr("dtype")("float64");
    // Runs with assertions off too: unpacking still refuses an entry that is not a triple. A null
    // from PyIter_Next means either the end or an error, which is why check_pending follows the
    // loop.
    while (PyObject *raw = PyIter_Next(it.ptr())) {
        nb::object part = nb::steal(raw);
        auto xqy = unpack(part, 3);
        nb::handle x = xqy[0], Q = xqy[1], y = xqy[2];
        if (checks) {
            assert_true(is_instance(Q, sp.attr("coo_matrix")));
            assert_true(shapes_equal(Q.attr("data").attr("dtype"), f64));
            assert_true(interop::truth(np.attr("issubdtype")(Q.attr("row").attr("dtype"), np.attr("integer"))));
            assert_true(interop::truth(np.attr("issubdtype")(Q.attr("col").attr("dtype"), np.attr("integer"))));
        }
        auto mn = unpack(Q.attr("shape"), 2);
        if (checks) {
            assert_true(is_instance(x, mvar));
            // For Q with m rows and n columns, x must have shape (m,) and y shape (n,), so that
            // x'Qy is a single number.
            assert_true(shapes_equal(x.attr("shape"), nb::make_tuple(mn[0])));
            assert_true(is_instance(y, mvar));
            assert_true(shapes_equal(y.attr("shape"), nb::make_tuple(mn[1])));
        }
    }
    interop::check_pending();
    nb::setattr(self, "_qearr", nb::none());
    nb::setattr(self, "_quadparts", quadparts);
    nb::setattr(self, "_ndle", ndle);
}

// True for at most two axes, each of length 0 or 1: (), (1,), (0,) and (1, 1) qualify, while (2,)
// and (1, 1, 1) do not. Such an array has at most one element, which is what lets one list of
// triples stand for all of it.
nb::object mq_allows_compact(nb::handle shape) {
    nb::object one = interop::own(PyLong_FromLong(1));
    Py_ssize_t len = length(shape);
    bool all = true;
    nb::object it = interop::own(PyObject_GetIter(shape.ptr()));
    while (PyObject *raw = PyIter_Next(it.ptr())) {
        nb::object entry = nb::steal(raw);
        if (!interop::check(PyObject_RichCompareBool(entry.ptr(), one.ptr(), Py_LE))) all = false;
    }
    interop::check_pending();
    return nb::bool_(len < 3 && all);
}

// The form is decided by _quadparts alone. With assertions on, it also confirms that exactly one
// of the two fields is filled and that the shapes fit.
nb::object mq_is_compact(nb::handle self) {
    bool compact = compact_field(self);
    if (assertions_enabled()) {
        nb::object ndle = self.attr("_ndle");
        assert_true(!ndle.is_none());
        if (compact) {
            assert_true(self.attr("_qearr").is_none());
            assert_true(interop::truth(global("MQuadExpr").attr("_allows_compact")(ndle.attr("shape"))));
        } else {
            nb::object qearr = self.attr("_qearr");
            assert_true(!qearr.is_none());
            assert_true(shapes_equal(qearr.attr("shape"), ndle.attr("shape")));
        }
    }
    return nb::bool_(compact);
}

// Answers from the linear part, which is present in both forms; a compact array has no other
// record of its shape.
nb::object mq_shape(nb::handle self) {
    nb::object shape = self.attr("_ndle").attr("shape");
    bool compact = is_compact(self);
    if (assertions_enabled()) {
        if (compact) assert_true(interop::truth(global("MQuadExpr").attr("_allows_compact")(shape)));
        else assert_true(shapes_equal(self.attr("_qearr").attr("shape"), shape));
    }
    return shape;
}

nb::object mq_ndim(nb::handle self) { return self.attr("_ndle").attr("ndim"); }
nb::object mq_size(nb::handle self) { return self.attr("_ndle").attr("size"); }

// The compact branch works on a temporary full copy, so self keeps its form. For full arrays,
// numpy's item() raises a ValueError unless there is exactly one element.
nb::object mq_item(nb::handle self) {
    if (is_compact(self)) return self.attr("_to_full")().attr("item")();
    nb::object q = self.attr("_qearr").attr("item")();
    nb::object l = self.attr("_ndle").attr("item")();
    return add(q, l);
}

nb::object mq_repr(nb::handle self) {
    nb::object np = numpy();
    const char *marker = "";
    nb::object qe;
    if (is_compact(self)) {
        Py_ssize_t n = length(self.attr("_quadparts"));
        // The blanks at the end of the header tell the storage form: one for no triples, two for
        // one, three for more. The count has to be taken before _to_full, which merges the triples
        // of self into one.
        marker = n == 0 ? " " : (n == 1 ? "  " : "   ");
        qe = self.attr("_to_full")();
    } else {
        qe = nb::borrow(self);
    }
    nb::object ndle = self.attr("_ndle");
    nb::object le = interop::truth(ndle.attr("_is_compact")) ? ndle.attr("_to_full")() : ndle;
    nb::object fmt = nb::cpp_function([](nb::handle e) {
        nb::object s = interop::own(PyObject_Str(e.ptr()));
        return interop::own(PyUnicode_Concat(nb::str(" ").ptr(), s.ptr()));
    });
    nb::dict formatter;
    formatter["object"] = fmt;
    nb::dict kw;
    kw["formatter"] = formatter;
    nb::object ctx = call_kw(np.attr("printoptions"), nb::tuple(), kw);
    // The print options are entered by hand and must be left on both paths, or the formatter would
    // stay in force for later numpy output. In the error path a second failure while leaving is
    // swallowed, so that the first error is the one reported.
    ctx.attr("__enter__")();
    nb::object text;
    try {
        nb::object sum = add(qe.attr("_qearr"), le.attr("_learr"));
        text = interop::own(PyObject_Repr(np.attr("asarray")(sum).ptr()));
    } catch (nb::python_error &) {
        try {
            ctx.attr("__exit__")(nb::none(), nb::none(), nb::none());
        } catch (nb::python_error &) {}
        throw;
    }
    ctx.attr("__exit__")(nb::none(), nb::none(), nb::none());
    std::string s = text_of(text);
    // Numpy ends the text of an object array with its dtype. Cutting at the last comma and closing
    // the bracket again turns "array([ x], dtype=object)" into "array([ x])".
    size_t cut = s.rfind(',');
    if (cut != std::string::npos) s = s.substr(0, cut);
    s += ")";
    std::string shape = text_of(self.attr("shape"));
    return nb::str(("<MQuadExpr " + shape + marker + ">\n" + s).c_str());
}

// ---------------------------------------------------------------- 10.102

void mq_add_quadpart(nb::handle self, nb::handle x, nb::handle Q, nb::handle y) {
    // Adds x'Qy to a compact array by appending a triple. Nothing is merged here, which keeps
    // repeated additions cheap; _concat_quadparts joins the triples when a single one is needed.
    // Self must be compact, since _quadparts is None otherwise.
    nb::object np = numpy();
    nb::object sp = scipy_sparse();
    if (assertions_enabled()) {
        assert_true(as_ssize(x.attr("ndim")) == 1);
        assert_true(as_ssize(Q.attr("ndim")) == 2);
        assert_true(as_ssize(y.attr("ndim")) == 1);
        nb::object qs = to_tuple(Q.attr("shape"));
        assert_true(shapes_equal(interop::own(PySequence_GetItem(qs.ptr(), 0)),
                                 interop::own(PySequence_GetItem(x.attr("shape").ptr(), 0))));
        assert_true(shapes_equal(interop::own(PySequence_GetItem(qs.ptr(), 1)),
                                 interop::own(PySequence_GetItem(y.attr("shape").ptr(), 0))));
        assert_true(as_ssize(self.attr("size")) > 0);
    }
    nb::dict kw;
    kw["dtype"] = np.attr("float64");
    // Without a copy, a Q that is already a float64 COO matrix can share its data with the stored
    // triple. Scaling later writes into that data, so a caller whose matrix must stay unchanged
    // has to pass a copy.
    kw["copy"] = false;
    nb::object coo = call_kw(sp.attr("coo_matrix"), nb::make_tuple(Q), kw);
    self.attr("_quadparts").attr("append")(nb::make_tuple(x, coo, y));
}

// Replaces several triples by one of equal value: x1'Q1y1 + x2'Q2y2 is the product of the joined
// x, the block-diagonal matrix and the joined y. A 2 by 3 and a 1 by 1 matrix give a 3 by 4 one,
// with x of length 3 and y of length 4. With no or one triple it does nothing.
void mq_concat_quadparts(nb::handle self) {
    nb::object np = numpy();
    nb::object sp = scipy_sparse();
    nb::object parts = self.attr("_quadparts");
    if (length(parts) <= 1) return;
    nb::list xs, qs, ys;
    nb::object it = interop::own(PyObject_GetIter(parts.ptr()));
    while (PyObject *raw = PyIter_Next(it.ptr())) {
        nb::object part = nb::steal(raw);
        auto xqy = unpack(part, 3);
        xs.append(xqy[0].attr("_vararr"));
        qs.append(xqy[1]);
        ys.append(xqy[2].attr("_vararr"));
    }
    interop::check_pending();
    nb::object mvar = global("MVar");
    nb::object x = mvar(np.attr("concatenate")(xs));
    nb::dict kw;
    kw["format"] = "coo";
    nb::object Q = call_kw(sp.attr("block_diag"), nb::make_tuple(qs), kw);
    nb::object y = mvar(np.attr("concatenate")(ys));
    // The list is reset after x, Q and y have been built, so a failure while joining leaves the
    // old triples in place. A new list is used because _add_quadpart appends, and the old entries
    // would otherwise count twice.
    nb::setattr(self, "_quadparts", nb::list());
    self.attr("_add_quadpart")(x, Q, y);
}

// Returns the stored triple, not a copy: the compact scaling methods write into its matrix data to
// change self. With no quadratic terms the answer is three Nones, so callers test Q before use.
nb::object mq_extract_xQy(nb::handle self) {
    if (length(self.attr("_quadparts")) == 0) return nb::make_tuple(nb::none(), nb::none(), nb::none());
    self.attr("_concat_quadparts")();
    return interop::own(PySequence_GetItem(self.attr("_quadparts").ptr(), 0));
}

// Turns each stored matrix entry k into the term data[k] * x[row[k]] * y[col[k]]. Data 3, 4 with
// rows 0, 1 and columns 1, 1 gives 3 x0 y1 + 4 x1 y1. Repeated positions stay separate terms. The
// linear part is left out, since it lives in _ndle.
nb::object mq_extract_quadexpr(nb::handle self) {
    nb::object qe = new_quadexpr();
    if (length(self.attr("_quadparts")) == 0) return qe;
    self.attr("_concat_quadparts")();
    nb::object part = interop::own(PySequence_GetItem(self.attr("_quadparts").ptr(), 0));
    auto xqy = unpack(part, 3);
    nb::handle x = xqy[0], Q = xqy[1], y = xqy[2];
    nb::object coeffs = Q.attr("data").attr("tolist")();
    nb::object v1 = interop::own(PyObject_GetItem(x.attr("_vararr").ptr(), Q.attr("row").ptr())).attr("tolist")();
    nb::object v2 = interop::own(PyObject_GetItem(y.attr("_vararr").ptr(), Q.attr("col").ptr())).attr("tolist")();
    set_term_lists(qe.ptr(), coeffs, v1, v2);
    return qe;
}

nb::object mq_to_full(nb::handle self) {
    nb::object np = numpy();
    nb::object qe = self.attr("_extract_quadexpr")();
    nb::dict kw;
    kw["dtype"] = "O";
    nb::object qearr = call_kw(np.attr("empty"), nb::make_tuple(self.attr("shape")), kw);
    // One QuadExpr is assigned to the whole array. That is right just because a compact shape has
    // at most one cell; with more, the cells would share one object and change together.
    interop::check(PyObject_SetItem(qearr.ptr(), Py_Ellipsis, qe.ptr()));
    return make_full(global("MQuadExpr"), qearr, self.attr("_ndle").attr("copy")());
}

// Changes the form in place, so holders of self see the full array. The full copy is complete
// before the first field is touched. The linear part is replaced by its copy, so an _ndle taken
// from self earlier is no longer connected to it.
void mq_convert_to_full(nb::handle self) {
    if (!is_compact(self)) return;
    nb::object full = self.attr("_to_full")();
    nb::setattr(self, "_quadparts", nb::none());
    nb::setattr(self, "_qearr", full.attr("_qearr"));
    nb::setattr(self, "_ndle", full.attr("_ndle"));
}

// ---------------------------------------------------------------- 10.103

nb::object mq_zeros(nb::handle cls, nb::handle shape) {
    nb::object normal = global("_broadcast_shapes")(shape);
    // The compact form of zero is an empty list of triples, so no QuadExpr is created until one is
    // needed.
    if (keep_compact(cls) && interop::truth(cls.attr("_allows_compact")(normal)))
        return make_compact(cls, nb::list(), global("MLinExpr").attr("zeros")(normal));
    return cls.attr("_zeros_full")(normal);
}

nb::object mq_zeros_full(nb::handle cls, nb::handle shape) {
    nb::object normal = global("_broadcast_shapes")(shape);
    // The builder runs once per cell, so each gets its own QuadExpr. A shared one would make an
    // in-place change to one element show up in all of them.
    nb::object qearr = mle::full_array(normal, [](Py_ssize_t) { return new_quadexpr(); });
    return make_full(cls, qearr, global("MLinExpr").attr("zeros")(normal));
}

// Multiplies two variable arrays element by element with broadcasting. Shapes (2, 1) and (3,) give
// (2, 3), where cell (1, 2) is left[1, 0] * right[2]. The compact result is one triple with a 1 by
// 1 matrix; the full one has a single term in each cell. cls decides the form, but the result is
// built as a MQuadExpr.
nb::object mq_from_mvar_times_mvar(nb::handle cls, nb::handle left, nb::handle right, nb::handle force_full) {
    nb::object np = numpy();
    nb::object sp = scipy_sparse();
    // One lookup at a time: a failing one raises its AttributeError here.
    nb::object lshape = nb::getattr(left, "shape");
    nb::object rshape = nb::getattr(right, "shape");
    nb::object shape = global("_broadcast_shapes")(lshape, rshape);
    nb::object mq = global("MQuadExpr");
    if (keep_compact(cls) && interop::truth(cls.attr("_allows_compact")(shape)) && !interop::truth(force_full)) {
        nb::object ndle = global("MLinExpr").attr("zeros")(shape);
        nb::list parts;
        if (as_ssize(ndle.attr("size")) > 0) {
            nb::object mvar = global("MVar");
            nb::object one = nb::make_tuple(1);
            // A broadcast result with one element means that both operands have exactly one, so
            // either can be reshaped to the (1,) the triple needs.
            nb::object x = mvar(left.attr("_vararr").attr("reshape")(one));
            nb::list data, row, col;
            data.append(1.0);
            row.append(0);
            col.append(0);
            nb::object Q = sp.attr("coo_matrix")(nb::make_tuple(data, nb::make_tuple(row, col)));
            nb::object y = mvar(right.attr("_vararr").attr("reshape")(one));
            parts.append(nb::make_tuple(x, Q, y));
        }
        return make_compact(mq, parts, ndle);
    }
    // The cells are new and empty, so terms can be appended straight to their lists. The three
    // appends in the loop belong together: the lists must stay equally long.
    nb::object res = mq.attr("_zeros_full")(shape);
    std::vector<nb::object> cells = object_cells(res.attr("_qearr"));
    std::vector<nb::object> lv = object_cells(np.attr("broadcast_to")(left.attr("_vararr"), shape));
    std::vector<nb::object> rv = object_cells(np.attr("broadcast_to")(right.attr("_vararr"), shape));
    Py_ssize_t n = static_cast<Py_ssize_t>(cells.size());
    GcPause pause;
    nb::object coeff = nb::float_(1.0);
    for (Py_ssize_t i = 0; i < n; ++i) {
        auto *q = quad_layout(cells[static_cast<size_t>(i)].ptr());
        interop::check(PyList_Append(q->coeffs, coeff.ptr()));
        interop::check(PyList_Append(q->vars1, lv[static_cast<size_t>(i)].ptr()));
        interop::check(PyList_Append(q->vars2, rv[static_cast<size_t>(i)].ptr()));
    }
    return res;
}

// Splits an expression in two: for xx + 2y + 3 the cell keeps xx and the linear array gets 2y + 3.
// The linear part is cleared on a copy, so the caller's expression stays as it was. Without the
// clearing, the linear terms would be counted twice.
nb::object mq_from_quad_expr(nb::handle cls, nb::handle qe) {
    nb::object ndle = global("MLinExpr").attr("_from_linexpr")(qe.attr("getLinExpr")());
    nb::object q = copy_quadexpr(qe.ptr());
    q.attr("getLinExpr")().attr("clear")();
    return make_full(cls, zero_d(q), ndle);
}

// ---------------------------------------------------------------- 10.104

nb::object mq_from_quadfun(nb::handle cls, nb::handle x, nb::handle Q, nb::handle y, nb::handle c, nb::handle z,
                           nb::handle d) {
    // Builds x @ Q @ y + c @ z + d. The shape comes from applying the matmul rule twice: x of
    // (2,), Q of (2, 3) and y of (3,) give (3,) and then (). c and d are optional, and z is used
    // just when c is given.
    nb::object np = numpy();
    nb::object mshape = global("_matmul_shape");
    // One lookup at a time: a failing one raises its AttributeError here.
    nb::object xshape = nb::getattr(x, "shape");
    nb::object qshape = nb::getattr(Q, "shape");
    nb::object s1 = mshape(xshape, qshape, true);
    nb::object yshape = nb::getattr(y, "shape");
    nb::object s2 = mshape(s1, yshape, true);
    nb::object ndle = global("MLinExpr").attr("zeros")(s2);
    if (!c.is_none()) ndle = add(ndle, matmul(c, z));
    if (!d.is_none()) ndle = add(ndle, d);
    // c @ z or d can widen the result: a form of shape () plus d of shape (4,) has shape (4,).
    // Adding zeros of the final shape stretches the linear part to it, and both builders take the
    // shape of the result from there.
    nb::object final_shape = global("_broadcast_shapes")(s2, ndle.attr("shape"));
    ndle = add(ndle, np.attr("zeros")(final_shape));
    if (interop::truth(cls.attr("_keep_compact")) && interop::truth(cls.attr("_allows_compact")(final_shape)))
        return cls.attr("_from_quadfun_compact")(x, Q, y, ndle);
    return cls.attr("_from_quadfun_full")(x, Q, y, ndle);
}

// Stores x'Qy as a single triple over flattened variables. The shape of ndle must allow the
// compact form; _from_quadfun tests that before it calls here.
nb::object mq_from_quadfun_compact(nb::handle cls, nb::handle x, nb::handle Q, nb::handle y, nb::handle ndle) {
    nb::object np = numpy();
    nb::object sp = scipy_sparse();
    if (assertions_enabled()) {
        for (nb::handle v : {x, y}) {
            nb::object shape = v.attr("shape");
            // Product equal to maximum means that at most one axis is longer than 1, so flattening
            // just drops axes of length 1. Shape (1, 5) passes with 5 and 5, shape (2, 3) fails
            // with 6 against 3.
            assert_true(shapes_equal(np.attr("prod")(shape), np.attr("max")(shape)));
        }
    }
    // A one-axis Q would not fit the flattened variable vectors: refuse it
    // plainly in both interpreter modes.
    if (as_ssize(Q.attr("ndim")) != 2)
        interop::raise(PyExc_ValueError, "Q must have two dimensions in a quadratic form x @ Q @ y");
    nb::list parts;
    if (as_ssize(ndle.attr("size")) > 0) {
        nb::object mvar = global("MVar");
        nb::dict kw;
        // The matrix is copied because in-place scaling writes into its data, which must not reach
        // the caller's Q. flatten() copies the variable arrays likewise.
        kw["copy"] = true;
        kw["dtype"] = "float";
        nb::object xf = mvar(x.attr("_vararr").attr("flatten")());
        nb::object coo = call_kw(sp.attr("coo_matrix"), nb::make_tuple(Q), kw);
        nb::object yf = mvar(y.attr("_vararr").attr("flatten")());
        parts.append(nb::make_tuple(xf, coo, yf));
    }
    return make_compact(cls, parts, ndle);
}

// Multiplies the object arrays out with numpy, which yields one expression per result cell, and
// then spreads them over the shape of ndle.
nb::object mq_from_quadfun_full(nb::handle cls, nb::handle x, nb::handle Q, nb::handle y, nb::handle ndle) {
    nb::object np = numpy();
    // The object-array product needs a dense numpy matrix, so a sparse Q is expanded first, at the
    // cost of its full size in memory.
    nb::object Qd = issparse(Q) ? Q.attr("toarray")() : nb::borrow(Q);
    nb::object shape = ndle.attr("shape");
    nb::object prod = matmul(matmul(x.attr("_vararr"), Qd), y.attr("_vararr"));
    // With one-axis x and y the product is a bare expression and not an array. Wrapping it gives a
    // zero-dimensional array that broadcast_to can handle.
    nb::object prod_arr = np.attr("array")(prod);
    // An empty inner dimension leaves plain zeros in the product's cells;
    // each cell of the result is a QuadExpr all the same.
    std::vector<nb::object> cells = object_cells(np.attr("broadcast_to")(prod_arr, shape));
    Py_ssize_t n = static_cast<Py_ssize_t>(cells.size());
    nb::list out;
    {
        GcPause pause;
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject *cell = cells[static_cast<size_t>(i)].ptr();
            nb::object q;
            if (PyObject_TypeCheck(cell, statics.QuadExpr_type)) {
                // Broadcasting repeats references: a product of shape () spread over (4,) is the
                // same object four times. Each result cell takes its own copy so that they can
                // change independently.
                q = copy_quadexpr(cell);
            } else {
                // Adding the cell to an empty QuadExpr promotes it to one. The check after it
                // catches cell types for which the addition gives something else.
                q = add(new_quadexpr(), nb::handle(cell));
                if (!is_quadexpr(q))
                    interop::raise(PyExc_TypeError, "x @ Q @ y gave a %s cell, not a QuadExpr", Py_TYPE(cell)->tp_name);
            }
            // the cells hold quadratic terms only
            q.attr("getLinExpr")().attr("clear")();
            out.append(q);
        }
    }
    return make_full(cls, object_array(out, shape), ndle);
}

// ---------------------------------------------------------------- 10.106

nb::object mq_copy(nb::handle self) {
    return is_compact(self) ? self.attr("_copy_compact")() : self.attr("_copy_full")();
}

nb::object mq_copy_compact(nb::handle self) {
    nb::object parts = self.attr("_copy_quadparts")();
    nb::object ndle = self.attr("_ndle").attr("copy")();
    return make_compact(global("MQuadExpr"), parts, ndle);
}

// Merges first, so the copy has at most one triple. The merge also happens in self: copying may
// change how its terms are stored, but not their value.
nb::object mq_copy_quadparts(nb::handle self) {
    if (length(self.attr("_quadparts")) == 0) return nb::list();
    self.attr("_concat_quadparts")();
    nb::object part = interop::own(PySequence_GetItem(self.attr("_quadparts").ptr(), 0));
    auto xqy = unpack(part, 3);
    nb::object xc = build::mvar_copy(xqy[0]);
    nb::object Qc = build::coo_copy(xqy[1]);
    nb::object yc = build::mvar_copy(xqy[2]);
    nb::list out;
    out.append(nb::make_tuple(xc, Qc, yc));
    return out;
}

nb::object mq_copy_full(nb::handle self) {
    nb::object ndle = self.attr("_ndle").attr("copy")();
    nb::object src = self.attr("_qearr");
    // the source is opened for writing, as a walk over it would be
    if (!interop::truth(src.attr("flags").attr("writeable")))
        interop::raise(PyExc_ValueError, "output array is read-only");
    std::vector<nb::object> cells = object_cells(src);
    // Each cell is copied by itself. Copying the object array would duplicate references, and both
    // arrays would then change together.
    nb::object qearr = mle::full_array(
        cells_shape(src), [&](Py_ssize_t k) { return copy_quadexpr(cells[static_cast<size_t>(k)].ptr()); },
        static_cast<Py_ssize_t>(cells.size()));
    return make_full(global("MQuadExpr"), qearr, ndle);
}

// ---------------------------------------------------------------- 10.107

void call_on_cells(nb::handle arr, const char *method) {
    // The cells are changed through their own methods, not replaced, so a numpy write would not
    // catch a read-only array; the flag is tested by hand. A failure midway leaves the earlier
    // cells already changed.
    if (!interop::truth(arr.attr("flags").attr("writeable")))
        interop::raise(PyExc_ValueError, "output array is read-only");
    std::vector<nb::object> cells = object_cells(arr);
    nb::object name = nb::str(method);
    for (Py_ssize_t i = 0; i < static_cast<Py_ssize_t>(cells.size()); ++i) {
        PyObject *cell = cells[static_cast<size_t>(i)].ptr();
        // None skips the type check on purpose of the error it gives: the method call below then
        // raises an AttributeError instead of the TypeError from quad_layout.
        if (cell != Py_None) quad_layout(cell);
        interop::own(PyObject_CallMethodNoArgs(cell, name.ptr()));
    }
}

// A compact array is finished after its linear part, since its quadratic terms sit in a matrix and
// there is no QuadExpr to call.
void mq_normalize(nb::handle self) {
    self.attr("_ndle").attr("_normalize")();
    if (is_compact(self)) return;
    call_on_cells(self.attr("_qearr"), "_normalize");
}

// Has to run before the term lists of the cells are read directly, as mq_sum does, because a
// QuadExpr can hold terms outside those lists. A compact array has no cells, so nothing is done
// for it.
void mq_flatten(nb::handle self) {
    if (is_compact(self)) return;
    nb::object arr = self.attr("_qearr");
    if (!interop::truth(arr.attr("flags").attr("writeable")))
        interop::raise(PyExc_ValueError, "output array is read-only");
    std::vector<nb::object> cells = object_cells(arr);
    for (Py_ssize_t i = 0; i < static_cast<Py_ssize_t>(cells.size()); ++i)
        interop::own(PyObject_CallMethod(cells[static_cast<size_t>(i)].ptr(), "_flatten", nullptr));
}

void mq_clear_quad_array(nb::handle qearr) { call_on_cells(qearr, "clear"); }

// The compact branch installs a new list, while the full branch empties the existing QuadExpr
// objects. Views that share those objects therefore see the clearing too.
void mq_clear(nb::handle self) {
    self.attr("_ndle").attr("clear")();
    if (is_compact(self)) {
        nb::setattr(self, "_quadparts", nb::list());
        return;
    }
    global("MQuadExpr").attr("_clear_quad_array")(self.attr("_qearr"));
}

// ---------------------------------------------------------------- 10.105

nb::object mq_getitem(nb::handle self, nb::handle obj) {
    // Even a read turns a compact self into a full one for good. The result can then share its
    // element objects with self, so that an in-place change to q[0] is a change to q.
    self.attr("_convert_to_full")();
    nb::object ndle = interop::own(PyObject_GetItem(self.attr("_ndle").ptr(), obj.ptr()));
    nb::object qe = interop::own(PyObject_GetItem(self.attr("_qearr").ptr(), obj.ptr()));
    nb::object mq = global("MQuadExpr");
    // An index that picks one element returns the QuadExpr itself. It is wrapped without copying,
    // which keeps the result linked to self.
    if (is_quadexpr(qe)) return make_full(mq, zero_d(qe), ndle);
    nb::object res = make_full(mq, qe, ndle);
    // A slice is a view and names its source in base. An array without a base owns its storage, as
    // an index array or a mask can give, yet it still holds the same QuadExpr objects as self; the
    // copy cuts that link. A result that has no such attribute is returned unchanged.
    PyObject *base = PyObject_GetAttrString(qe.ptr(), "base");
    if (!base) {
        PyErr_Clear();
        return res;
    }
    bool fresh = base == Py_None;
    Py_DECREF(base);
    return fresh ? res.attr("copy")() : res;
}

// The region is looked up first, so an index the cells refuse changes nothing. Its QuadExpr
// objects are emptied and not replaced, which keeps views of self attached to them.
void mq_setitem_linear(nb::handle self, nb::handle obj, nb::handle value) {
    nb::object qe = interop::own(PyObject_GetItem(self.attr("_qearr").ptr(), obj.ptr()));
    // The linear part takes the value first: a value it refuses leaves the
    // region's quadratic terms as they were.
    interop::check(PyObject_SetItem(self.attr("_ndle").ptr(), obj.ptr(), value.ptr()));
    if (is_quadexpr(qe)) qe.attr("clear")();
    else global("MQuadExpr").attr("_clear_quad_array")(qe);
}

void mq_setitem_mquadexpr(nb::handle self, nb::handle obj, nb::handle value_in) {
    nb::object np = numpy();
    interop::check(PyObject_SetItem(self.attr("_ndle").ptr(), obj.ptr(), value_in.attr("_ndle").ptr()));
    nb::object region = interop::own(PyObject_GetItem(self.attr("_qearr").ptr(), obj.ptr()));
    // A statement such as q[i] += e ends by assigning the result back to where it came from. When
    // the region already holds the same element objects, the terms are in place and there is
    // nothing to copy.
    if (interop::truth(global("_all_refs_match")(np.attr("asarray")(region), value_in.attr("_qearr")))) return;
    // The value may overlap the target, as in assigning q[::-1] to q. Without a copy taken first,
    // cells would be overwritten before they are read.
    nb::object value = value_in.attr("copy")();
    nb::object target = is_quadexpr(region) ? zero_d(region) : region;
    std::vector<nb::object> tcells = object_cells(target);
    // Broadcasting stretches the value to the region, so one source cell may serve many targets;
    // it cannot shrink a value that is too large, which raises instead.
    std::vector<nb::object> scells = object_cells(np.attr("broadcast_to")(value.attr("_qearr"), cells_shape(target)));
    if (scells.size() != tcells.size()) cells_mismatch();
    Py_ssize_t n = static_cast<Py_ssize_t>(tcells.size());
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *t = tcells[static_cast<size_t>(i)].ptr();
        PyObject *s = scells[static_cast<size_t>(i)].ptr();
        quad_layout(t);
        auto *sl = quad_layout(s);
        interop::own(PyObject_CallMethod(s, "_flatten", nullptr));
        // Terms of the target held outside its lists must not survive the
        // assignment either.
        interop::own(PyObject_CallMethod(t, "_flatten", nullptr));
        // Every target gets lists of its own, because a broadcast source cell comes up more than
        // once and shared lists would tie the targets together. The target objects stay and just
        // their contents change, so views remain connected.
        set_term_lists(t, interop::own(PySequence_List(sl->coeffs)), interop::own(PySequence_List(sl->vars1)),
                       interop::own(PySequence_List(sl->vars2)));
    }
}

// Sorts the value by type into two routes: linear values, which wipe the quadratic terms of the
// region, and quadratic ones, which replace them. Self is made full first, as both routes write to
// single cells.
void mq_setitem(nb::handle self, nb::handle obj, nb::handle value) {
    nb::object np = numpy();
    self.attr("_convert_to_full")();
    nb::object mq = global("MQuadExpr");
    if (is_instance(value, global("Var")) || PyObject_TypeCheck(value.ptr(), statics.LinExpr_type) ||
        is_instance(value, global("MVar")) || is_instance(value, global("MLinExpr")) || is_ndarray(value)) {
        self.attr("_setitem_linear")(obj, value);
    } else if (is_quadexpr(value)) {
        self.attr("_setitem_mquadexpr")(obj, mq.attr("_from_quad_expr")(value));
    } else if (is_instance(value, mq)) {
        nb::object v = nb::borrow(value);
        if (is_compact(v)) {
            // The right-hand side is copied before it is converted, so that an assignment does not
            // change the form of the array it reads from.
            v = v.attr("copy")();
            v.attr("_convert_to_full")();
        }
        self.attr("_setitem_mquadexpr")(obj, v);
    } else if (isscalar(value)) {
        self.attr("_setitem_linear")(obj, value);
    } else {
        nb::object arr;
        try {
            nb::dict kw;
            kw["dtype"] = np.attr("float64");
            // Last resort for values such as nested lists: [1, 2] becomes a float64 array and
            // takes the linear route. What numpy cannot convert raises a ValueError that names the
            // type.
            arr = call_kw(np.attr("asarray"), nb::make_tuple(value), kw);
        } catch (nb::python_error &) {
            nb::object tname = interop::own(PyObject_Str(reinterpret_cast<PyObject *>(Py_TYPE(value.ptr()))));
            std::string msg = "Cannot assign " + text_of(tname) + " to MQuadExpr";
            interop::raise(PyExc_ValueError, "%s", msg.c_str());
        }
        self.attr("_setitem_linear")(obj, arr);
    }
}

// ---------------------------------------------------------------- 10.108

nb::object mq_sum(nb::handle self, nb::handle axis) {
    // Summing needs one QuadExpr per element, so a compact self is converted in place and stays
    // full afterwards.
    self.attr("_convert_to_full")();
    nb::object qearr = self.attr("_qearr");
    // The quadratic cells and the linear part are walked together; they
    // must have one shape also when assertions did not check it.
    if (!shapes_equal(qearr.attr("shape"), self.attr("_ndle").attr("shape")))
        interop::raise(PyExc_ValueError,
                       "operands could not be broadcast together: the quadratic and linear parts "
                       "have different shapes");
    nb::object axeslist = axes_list(axis, qearr.attr("ndim"));
    std::vector<Py_ssize_t> shape = shape_vector(qearr.attr("shape"));
    std::vector<long> axes;
    std::vector<Py_ssize_t> rshape;
    for (size_t a = 0; a < shape.size(); ++a) {
        // An entry of -1 marks an axis that is summed away; the lengths of the others, in order,
        // make up the shape of the result.
        long v = as_long(interop::own(PySequence_GetItem(axeslist.ptr(), static_cast<Py_ssize_t>(a))));
        axes.push_back(v);
        if (v != -1) rshape.push_back(shape[a]);
    }
    nb::object linsum = self.attr("_ndle").attr("sum")(axis);
    if (assertions_enabled()) assert_true(shape_vector(linsum.attr("shape")) == rshape);
    // Sizes come from the quadratic cells, the result from the linear part:
    // they must agree also when assertions are off.
    if (shape_vector(linsum.attr("shape")) != rshape)
        interop::raise(PyExc_ValueError,
                       "operands could not be broadcast together: the quadratic and linear parts "
                       "have different shapes");
    nb::dict kw;
    kw["force_full"] = true;
    // The result starts as the linear sum with an empty QuadExpr in each cell. The full form is
    // forced because a total has shape (), which could otherwise come back compact and without
    // cells to append to.
    nb::object res = call_kw(global("MQuadExpr").attr("_from_mlinexpr"), nb::make_tuple(linsum), kw);
    self.attr("_flatten")();
    std::vector<nb::object> src = object_cells(qearr);
    std::vector<nb::object> dst = object_cells(res.attr("_qearr"));
    std::vector<Py_ssize_t> targets = reduction_targets(shape, axes, rshape);
    if (src.size() != targets.size())
        interop::raise(PyExc_ValueError, "quadratic cells do not match the array's shape");
    // All target indices are checked before the first append, since the loop below uses them
    // unchecked and a late refusal would leave a half-filled result.
    for (Py_ssize_t t : targets)
        if (t < 0 || static_cast<size_t>(t) >= dst.size())
            interop::raise(PyExc_ValueError, "quadratic cells do not match the array's shape");
    for (size_t i = 0; i < targets.size(); ++i) {
        auto *s = quad_layout(src[i].ptr());
        auto *t = quad_layout(dst[static_cast<size_t>(targets[i])].ptr());
        // Source terms are appended to the target without merging equal ones. For shape (2, 3)
        // summed over axis 0, result cell 1 receives the lists of source cells 1 and 4. The three
        // lists are extended in the same order, so entries that form one term stay at one
        // position.
        PyObject *pairs[3][2] = {{t->coeffs, s->coeffs}, {t->vars1, s->vars1}, {t->vars2, s->vars2}};
        for (auto &p : pairs) {
            Py_ssize_t end = PyList_GET_SIZE(p[0]);
            // Assigning to the empty slice at the end extends the list in place; the source list
            // is read and left as it was.
            interop::check(PyList_SetSlice(p[0], end, end, p[1]));
        }
    }
    return res;
}

// Starts from the value of the linear part and adds the quadratic value. The compact branch
// computes Q y first and then the product with x, so no dense matrix is formed; without quadratic
// terms the linear value is the answer.
nb::object mq_get_value(nb::handle self) {
    nb::object np = numpy();
    nb::object vals = self.attr("_ndle").attr("getValue")();
    if (is_compact(self)) {
        auto xqy = unpack(self.attr("_extract_xQy")(), 3);
        if (xqy[1].is_none()) return vals;
        nb::object xv = xqy[0].attr("X");
        nb::object yv = xqy[2].attr("X");
        nb::object qy = xqy[1].attr("dot")(yv);
        nb::object v = np.attr("dot")(xv, qy);
        return inplace_add(vals, v);
    }
    std::vector<nb::object> cells = object_cells(self.attr("_qearr"));
    Py_ssize_t n = static_cast<Py_ssize_t>(cells.size());
    nb::list out;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *cell = cells[static_cast<size_t>(i)].ptr();
        nb::object v = interop::own(PyObject_CallMethod(cell, "getValue", nullptr));
        double d = PyFloat_AsDouble(v.ptr());
        // PyFloat_AsDouble reports failure as -1.0, which is also a valid value, so the pending
        // error is looked at in that case to tell them apart.
        if (d == -1.0) interop::check_pending();
        out.append(d);
    }
    nb::dict kw;
    kw["dtype"] = np.attr("float64");
    // The values were collected in one flat list, so they are given the shape of the linear values
    // before the two are added.
    nb::object arr = call_kw(np.attr("array"), nb::make_tuple(out), kw).attr("reshape")(vals.attr("shape"));
    return inplace_add(vals, arr);
}

nb::object mq_get_constant(nb::handle self) { return self.attr("_ndle").attr("getConstant")(); }

// ---------------------------------------------------------------- 10.109

nb::object mq_iadd(nb::handle self, nb::handle other) {
    // Self stays compact just while it already is and the class flag still allows it; otherwise it
    // is converted, and the full methods below can count on its cells.
    bool compact = is_compact(self) && class_keeps_compact();
    if (!compact) self.attr("_convert_to_full")();
    nb::object mq = global("MQuadExpr");
    if (is_instance(other, global("Var")) || PyObject_TypeCheck(other.ptr(), statics.LinExpr_type) ||
        is_instance(other, global("MLinExpr")) || is_ndarray(other) || issparse(other)) {
        // Linear operands touch just the linear part, whatever the form. The result is stored back
        // because the in-place operation may return another object.
        nb::setattr(self, "_ndle", inplace_add(self.attr("_ndle"), other));
        return nb::borrow(self);
    }
    // The expression is wrapped as a zero-dimensional array and added again through the Python
    // operator, so it arrives at the branch below. The wrapper is full, so this also turns a
    // compact self into a full one.
    if (is_quadexpr(other)) return inplace_add(self, mq.attr("_from_quad_expr")(other));
    if (is_instance(other, mq))
        return compact ? self.attr("_iadd_compact_mquadexpr")(other) : self.attr("_iadd_full_mquadexpr")(other);
    if (isscalar(other)) {
        nb::setattr(self, "_ndle", inplace_add(self.attr("_ndle"), other));
        return nb::borrow(self);
    }
    // Leaves the operation to Python, which then tries ordinary addition and the other operand's
    // reflected method.
    return nb::not_implemented();
}

// Adds another array to a compact self. The linear parts go first. A compact operand contributes
// one triple; a full one forces self to become full. Merging the operand's triples changes how it
// is stored, not its value.
nb::object mq_iadd_compact_mquadexpr(nb::handle self, nb::handle other) {
    nb::setattr(self, "_ndle", inplace_add(self.attr("_ndle"), other.attr("_ndle")));
    if (is_compact(other)) {
        other.attr("_concat_quadparts")();
        nb::object parts = other.attr("_quadparts");
        if (length(parts) > 0 && as_ssize(self.attr("size")) > 0) {
            auto xqy = unpack(interop::own(PySequence_GetItem(parts.ptr(), 0)), 3);
            // The parts are copied because scaling self later writes into the matrix data, which
            // must not alter the other operand. It also makes q += q work: the list then has two
            // independent triples of equal value, which is twice the original.
            self.attr("_add_quadpart")(xqy[0].attr("copy")(), xqy[1].attr("copy")(), xqy[2].attr("copy")());
        }
        return nb::borrow(self);
    }
    self.attr("_convert_to_full")();
    if (as_ssize(self.attr("size")) > 0) {
        // item() on an object array returns the stored object itself, so adding to it changes the
        // element of self directly.
        nb::object mine = self.attr("_qearr").attr("item")();
        nb::object theirs = other.attr("_qearr").attr("item")();
        mine.attr("add")(theirs);
    }
    return nb::borrow(self);
}

nb::object mq_iadd_full_mquadexpr(nb::handle self, nb::handle other_in) {
    nb::object np = numpy();
    nb::object other = nb::borrow(other_in);
    // An operand sharing element objects with self (q += q, overlapping
    // views) is read as it was before any element changes.
    if (!is_compact(other) && shares_cells(object_cells(self.attr("_qearr")), object_cells(other.attr("_qearr"))))
        other = other.attr("copy")();
    // The linear parts are added first, so an operand whose shape does not fit the linear part is
    // refused before any quadratic cell has changed.
    nb::setattr(self, "_ndle", inplace_add(self.attr("_ndle"), other.attr("_ndle")));
    nb::object terms = is_compact(other) ? other.attr("_to_full")().attr("_qearr") : other.attr("_qearr");
    nb::object mine = self.attr("_qearr");
    std::vector<nb::object> tcells = object_cells(mine);
    // The operand is stretched to the shape of self and not the other way round, since an in-place
    // addition cannot enlarge the array it writes to.
    std::vector<nb::object> scells = object_cells(np.attr("broadcast_to")(terms, mine.attr("shape")));
    Py_ssize_t n = static_cast<Py_ssize_t>(tcells.size());
    nb::object name = nb::str("add");
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *t = tcells[static_cast<size_t>(i)].ptr();
        PyObject *s = scells[static_cast<size_t>(i)].ptr();
        quad_layout(t);
        quad_layout(s);
        interop::own(PyObject_CallMethodOneArg(t, name.ptr(), s));
    }
    return nb::borrow(self);
}

// Adds ndle into a new zero array instead of storing it. Without force_full the form follows the
// class flag and the shape; mq_sum forces the full form because it needs cells.
nb::object mq_from_mlinexpr(nb::handle cls, nb::handle ndle, nb::handle force_full) {
    nb::object r = interop::truth(force_full) ? cls.attr("_zeros_full")(ndle.attr("shape"))
                                              : cls.attr("zeros")(ndle.attr("shape"));
    return inplace_add(r, ndle);
}

// ---------------------------------------------------------------- 10.110

nb::object mq_imul(nb::handle self, nb::handle other_in) {
    // The same rule as for addition: the compact methods are used just while self is compact and
    // the class flag allows it.
    bool compact = is_compact(self) && class_keeps_compact();
    if (!compact) self.attr("_convert_to_full")();
    nb::object other = nb::borrow(other_in);
    bool array = is_ndarray(other);
    if (!array && issparse(other)) {
        // Multiplication here is element by element, so a sparse operand is expanded to a dense
        // array and treated like any other.
        other = other.attr("toarray")();
        array = true;
    }
    if (array) return compact ? self.attr("_imul_compact_ndarray")(other) : self.attr("_imul_full_ndarray")(other);
    if (isscalar(other))
        return compact ? self.attr("_imul_compact_scalar")(other) : self.attr("_imul_full_scalar")(other);
    return nb::not_implemented();
}

nb::object mq_imul_compact_scalar(nb::handle self, nb::handle other) {
    // The coefficient data takes the number as a float, converted before
    // anything changes: a number the float64 data cannot take as it is (a
    // numeric text, a Fraction) must not leave the linear part scaled alone.
    nb::object factor = interop::own(PyNumber_Float(other.ptr()));
    nb::setattr(self, "_ndle", inplace_mul(self.attr("_ndle"), other));
    auto xqy = unpack(self.attr("_extract_xQy")(), 3);
    // The triple is the stored one, and numpy multiplies its data in place, so the result needs no
    // storing. Extracting it has merged the triples, which leaves one data array to scale.
    if (!xqy[1].is_none()) inplace_mul(xqy[1].attr("data"), factor);
    return nb::borrow(self);
}

nb::object mq_imul_compact_ndarray(nb::handle self, nb::handle other) {
    nb::setattr(self, "_ndle", inplace_mul(self.attr("_ndle"), other));
    // An empty multiplier has no element for item() to return and no term to scale, so the method
    // ends after the linear part.
    if (as_ssize(other.attr("size")) == 0) return nb::borrow(self);
    double c = PyFloat_AsDouble(other.attr("item")().ptr());
    if (c == -1.0) interop::check_pending();
    auto xqy = unpack(self.attr("_extract_xQy")(), 3);
    if (!xqy[1].is_none()) inplace_mul(xqy[1].attr("data"), nb::float_(c));
    return nb::borrow(self);
}

// factors must hold one number per cell in the order of object_cells; it is indexed without a
// bounds check. mq_imul_full_ndarray ensures this by broadcasting the multiplier to the shape of
// the cells.
void scale_cells(nb::handle qearr, const std::vector<double> &factors) {
    std::vector<nb::object> cells = object_cells(qearr);
    nb::object name = nb::str("_mul");
    for (size_t i = 0; i < cells.size(); ++i) {
        PyObject *cell = cells[i].ptr();
        quad_layout(cell);
        nb::object f = nb::float_(factors[i]);
        interop::own(PyObject_CallMethodOneArg(cell, name.ptr(), f.ptr()));
    }
}

nb::object mq_imul_full_scalar(nb::handle self, nb::handle other) {
    // The factor is converted before anything changes, so a value that is no number leaves self
    // untouched. The linear part and the cells are then scaled by the same float.
    double c = PyFloat_AsDouble(other.ptr());
    if (c == -1.0) interop::check_pending();
    nb::object f = nb::float_(c);
    nb::setattr(self, "_ndle", inplace_mul(self.attr("_ndle"), f));
    nb::object qearr = self.attr("_qearr");
    if (!interop::truth(qearr.attr("flags").attr("writeable")))
        interop::raise(PyExc_ValueError, "output array is read-only");
    std::vector<nb::object> cells = object_cells(qearr);
    nb::object name = nb::str("_mul");
    for (Py_ssize_t i = 0; i < static_cast<Py_ssize_t>(cells.size()); ++i) {
        PyObject *cell = cells[static_cast<size_t>(i)].ptr();
        quad_layout(cell);
        interop::own(PyObject_CallMethodOneArg(cell, name.ptr(), f.ptr()));
    }
    return nb::borrow(self);
}

nb::object mq_imul_full_ndarray(nb::handle self, nb::handle other) {
    nb::object np = numpy();
    nb::object qearr = self.attr("_qearr");
    // Every refusal comes before any change: the multiplier is cast (safe
    // casting to float64) and broadcast to self's shape first.
    nb::dict kw;
    kw["casting"] = "safe";
    // Safe casting takes integers and booleans but refuses complex numbers and text, where the
    // default cast would drop an imaginary part or parse the text.
    nb::object cast = call_kw(np.attr("asarray")(other).attr("astype"), nb::make_tuple(np.attr("float64")), kw);
    std::vector<double> factors;
    {
        // A multiplier [1, 2, 3] on shape (2, 3) yields the factors 1, 2, 3, 1, 2, 3. They are
        // gathered in a separate vector, and the view is closed before the first element of self
        // changes.
        ArrayView view(np.attr("broadcast_to")(cast, qearr.attr("shape")), false);
        view.require('d', "float64 array");
        view.for_each([&](char *p) { factors.push_back(load<double>(p)); });
    }
    nb::setattr(self, "_ndle", inplace_mul(self.attr("_ndle"), other));
    scale_cells(qearr, factors);
    return nb::borrow(self);
}

}  // namespace

// ---------------------------------------------------------------- binding

void bind_data_model(nb::handle cls) {
    using interop::def_method;
    // none() lets None through to the function, where mq_init decides what is missing. The
    // defaults let make_full and make_compact pass just the two keywords they need.
    def_method(cls, "__init__", &mq_init, "qearr"_a.none() = nb::none(), "quadparts"_a.none() = nb::none(),
               "ndle"_a.none() = nb::none());
    def_property(cls, "shape", &mq_shape);
    def_property(cls, "ndim", &mq_ndim);
    def_property(cls, "size", &mq_size);
    // The names bound here are also looked up at run time by the C++ code above, through attr().
    // Renaming one compiles without complaint and fails at the first call.
    def_property(cls, "_is_compact", &mq_is_compact);
    interop::def_static(cls, "_allows_compact", &mq_allows_compact, "shape"_a.none());
    def_method(cls, "item", &mq_item);
    def_method(cls, "__repr__", &mq_repr);

    def_method(cls, "_add_quadpart", &mq_add_quadpart, "x"_a.none(), "Q"_a.none(), "y"_a.none());
    def_method(cls, "_concat_quadparts", &mq_concat_quadparts);
    def_method(cls, "_extract_xQy", &mq_extract_xQy);
    def_method(cls, "_extract_quadexpr", &mq_extract_quadexpr);
    def_method(cls, "_to_full", &mq_to_full);
    def_method(cls, "_convert_to_full", &mq_convert_to_full);

    interop::def_classmethod(cls, "zeros", &mq_zeros, "cls"_a, "shape"_a.none());
    interop::def_classmethod(cls, "_zeros_full", &mq_zeros_full, "cls"_a, "shape"_a.none());
    interop::def_classmethod(cls, "_from_mvar_times_mvar", &mq_from_mvar_times_mvar, "cls"_a, "mvar_left"_a.none(),
                             "mvar_right"_a.none(), "force_full"_a.none() = false);
    interop::def_classmethod(cls, "_from_quad_expr", &mq_from_quad_expr, "cls"_a, "qe"_a.none());

    interop::def_classmethod(cls, "_from_quadfun", &mq_from_quadfun, "cls"_a, "x"_a.none(), "Q"_a.none(), "y"_a.none(),
                             "c"_a.none() = nb::none(), "z"_a.none() = nb::none(), "d"_a.none() = nb::none());
    interop::def_classmethod(cls, "_from_quadfun_compact", &mq_from_quadfun_compact, "cls"_a, "x"_a.none(),
                             "Q"_a.none(), "y"_a.none(), "ndle"_a.none());
    interop::def_classmethod(cls, "_from_quadfun_full", &mq_from_quadfun_full, "cls"_a, "x"_a.none(), "Q"_a.none(),
                             "y"_a.none(), "ndle"_a.none());

    def_method(cls, "__getitem__", &mq_getitem, "obj"_a.none());
    def_method(cls, "__setitem__", &mq_setitem, "obj"_a.none(), "value"_a.none());
    def_method(cls, "_setitem_linear", &mq_setitem_linear, "obj"_a.none(), "value"_a.none());
    def_method(cls, "_setitem_mquadexpr", &mq_setitem_mquadexpr, "obj"_a.none(), "value"_a.none());

    def_method(cls, "copy", &mq_copy);
    def_method(cls, "_copy_compact", &mq_copy_compact);
    def_method(cls, "_copy_quadparts", &mq_copy_quadparts);
    def_method(cls, "_copy_full", &mq_copy_full);

    def_method(cls, "_normalize", &mq_normalize);
    def_method(cls, "_flatten", &mq_flatten);
    def_method(cls, "clear", &mq_clear);
    // Static because it works on a bare object array: item assignment hands it a region of the
    // cells, which is not a MQuadExpr.
    interop::def_static(cls, "_clear_quad_array", &mq_clear_quad_array, "qearr"_a.none());

    def_method(cls, "sum", &mq_sum, "axis"_a.none() = nb::none());
    def_method(cls, "getValue", &mq_get_value);
    def_method(cls, "_getConstant", &mq_get_constant);

    def_method(cls, "__iadd__", &plain_binary<mq_iadd>, "other"_a.none());
    def_method(cls, "_iadd_compact_mquadexpr", &mq_iadd_compact_mquadexpr, "other"_a.none());
    def_method(cls, "_iadd_full_mquadexpr", &mq_iadd_full_mquadexpr, "other"_a.none());
    interop::def_classmethod(cls, "_from_mlinexpr", &mq_from_mlinexpr, "cls"_a, "ndle"_a.none(),
                             "force_full"_a.none() = false);

    def_method(cls, "__imul__", &plain_binary<mq_imul>, "other"_a.none());
    def_method(cls, "_imul_compact_scalar", &mq_imul_compact_scalar, "other"_a.none());
    def_method(cls, "_imul_compact_ndarray", &mq_imul_compact_ndarray, "other"_a.none());
    def_method(cls, "_imul_full_scalar", &mq_imul_full_scalar, "other"_a.none());
    def_method(cls, "_imul_full_ndarray", &mq_imul_full_ndarray, "other"_a.none());
}

}  // namespace ndexpr::mq

namespace ndexpr {

void bind_mquadexpr(nb::module_ m) {
    nb::dict ns = class_namespace("An n-dimensional array of quadratic expressions over model variables.");
    // A priority above that of ndarray makes numpy give way when an array stands on the left, so
    // the reflected operators of this class handle the operation instead of numpy looping over the
    // elements.
    ns["__array_priority__"] = 100;
    // The switch read by keep_compact. Any value that does not equal 1 makes zeros and the
    // variable products build full arrays and makes the in-place operators convert compact ones.
    ns["_keep_compact"] = 1;
    nb::object cls = interop::make_plain_class(m, "MQuadExpr", ns);
    // statics keeps a raw pointer, so it takes a reference of its own; otherwise it would rely on
    // the module to keep the class alive.
    statics.MQuadExpr = cls.inc_ref().ptr();
    mq::bind_data_model(cls);
    mq::bind_operators(cls);
    // Equality builds constraints, so the class has no hash.
    nb::setattr(cls, "__hash__", nb::none());
    nb::setattr(m, "MQuadExpr", cls);
}

}  // namespace ndexpr
