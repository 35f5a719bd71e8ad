// MNLExpr: n-dimensional arrays of nonlinear expressions. Every cell is an
// NLExpr of `_core`; operations build new tree nodes over the cells' trees
// (trees are immutable and shared, never copied). Conversion of the other
// array classes into arrays of trees, indexing and assignment, element-wise
// and in-place operators, matrix products through the `_basics` kernels and
// sums. The loops over cells run here, over typed views of the arrays.
#include "arrays.hpp"
#include "mlinexpr.hpp"
#include "ndexpr.hpp"
#include "state.hpp"

#include <string>
#include <vector>

namespace ndexpr {

using namespace nb::literals;

namespace {

using mle::full_array;

// ---------------------------------------------------------------- glue

/// f(a) and f(a, b) through the vector call protocol.
nb::object call1(nb::handle f, nb::handle a) {
    // Slot 0 is scratch space: PY_VECTORCALL_ARGUMENTS_OFFSET allows the callee to overwrite the
    // slot before the first argument for the length of the call, which lets a bound method put its
    // `self` there without building a new argument array. Dropping the slot while keeping the flag
    // would let the callee write outside the array.
    PyObject *args[2] = {nullptr, a.ptr()};
    return interop::own(PyObject_Vectorcall(f.ptr(), args + 1, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

nb::object call2(nb::handle f, nb::handle a, nb::handle b) {
    PyObject *args[3] = {nullptr, a.ptr(), b.ptr()};
    return interop::own(PyObject_Vectorcall(f.ptr(), args + 1, 2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

/// f(*items) for a vector of objects.
nb::object call_n(nb::handle f, const std::vector<nb::object> &items) {
    // One slot more than there are items, for the same scratch use as in call1. The pointers are
    // borrowed, so `items` must outlive the call. An empty vector results in a call without
    // arguments.
    std::vector<PyObject *> args(items.size() + 1, nullptr);
    for (size_t i = 0; i < items.size(); ++i) args[i + 1] = items[i].ptr();
    return interop::own(
        PyObject_Vectorcall(f.ptr(), args.data() + 1, items.size() | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

nb::object root_of(nb::handle nl) { return interop::own(PyObject_GetAttr(nl.ptr(), statics.s_root)); }
// Replaces the tree inside an existing NLExpr and leaves the NLExpr object in place, so every
// array that holds this cell sees the new tree. The old tree itself is not modified and may still
// be used elsewhere.
void set_root(nb::handle nl, nb::handle tree) {
    interop::check(PyObject_SetAttr(nl.ptr(), statics.s_root, tree.ptr()));
}
nb::object cells_of(nb::handle self) { return interop::own(PyObject_GetAttr(self.ptr(), statics.s_nlearr)); }

/// The UTF-8 text of a str object.
std::string text_of(nb::handle s) {
    // The explicit length keeps text with embedded NUL characters whole. The buffer belongs to the
    // str object, which is why the text is copied out before returning.
    Py_ssize_t n = 0;
    const char *p = PyUnicode_AsUTF8AndSize(s.ptr(), &n);
    if (!p) interop::raise_pending();
    return std::string(p, static_cast<size_t>(n));
}

nb::object tree_fn(const char *name) { return global("_ExprTree").attr(name); }

bool is_mquadexpr(nb::handle o) { return is_instance(o, global("MQuadExpr")); }
bool is_mnlexpr(nb::handle o) { return is_instance(o, global("MNLExpr")); }
// MNLExpr is left out on purpose: callers add it themselves where it is accepted, because the
// reflected operators must not take it.
bool is_array_class(nb::handle o) {
    return mle::is_ndarray(o) || mle::is_mvar(o) || mle::is_mlinexpr(o) || is_mquadexpr(o);
}
bool is_scalar_expression(nb::handle o) {
    return mle::is_var(o) || mle::is_linexpr(o) || mle::is_quadexpr(o) || mle::is_nlexpr(o);
}

nb::object shape_of(nb::handle arr) { return interop::own(PyObject_GetAttr(arr.ptr(), statics.s_shape)); }
Py_ssize_t size_of(nb::handle arr) { return as_ssize(interop::own(PyObject_GetAttr(arr.ptr(), statics.s_size))); }

/// A new object array with the shape of object array `arr`, holding
/// `f(cell)` for every cell.
template <class F>
nb::object map_cells(nb::handle arr, F &&f) {
    // The vector owns a reference to each cell, so the cells stay alive while `f` runs Python
    // code.
    std::vector<nb::object> cells = object_cells(arr);
    return full_array(
        cells_shape(arr), [&](Py_ssize_t k) { return f(cells[static_cast<size_t>(k)]); },
        static_cast<Py_ssize_t>(cells.size()));
}

/// The cells of object array `arr` broadcast to `shape` (NumPy's ValueError
/// when it does not broadcast), in row-major order.
std::vector<nb::object> broadcast_cells(nb::handle arr, nb::handle shape) {
    // Broadcasting repeats cells and does not copy them: cells a, b, c of shape (1, 3) taken to
    // (2, 3) come back as a, b, c, a, b, c, with each object appearing twice. Callers may read the
    // repeats freely but must not treat them as separate cells.
    return object_cells(numpy().attr("broadcast_to")(arr, shape));
}

/// A new MNLExpr (the class itself, not a subclass) over `arr`.
nb::object wrap(nb::handle arr) { return global("MNLExpr")(arr); }

/// An NLExpr over `tree`.
nb::object new_nl(nb::handle nlcls, nb::handle tree) { return call1(nlcls, tree); }

// ---------------------------------------------------------------- conversion

/// Constant trees of the cells of an ndarray, each cell taken as a float.
nb::object constant_trees(nb::handle value) {
    nb::object np = numpy();
    nb::object from_constant = tree_fn("_from_constant");
    std::string kind = text_of(value.attr("dtype").attr("kind"));
    // Tested ahead of the conversions below, since a cast to float64 would discard the imaginary
    // parts.
    if (kind == "c") mle::reject_complex(value);
    // Real numeric kinds take a direct path: one cast to float64, then plain loads of doubles.
    // True becomes 1.0, and integers too large for a double's 53-bit precision are rounded by the
    // cast.
    if (kind == "b" || kind == "i" || kind == "u" || kind == "f") {
        nb::object dense = value.attr("astype")(statics_with_numpy().float64);
        ArrayView v(dense, false);
        v.require('d', "float array");
        // The values are collected first and then addressed by flat index k, so the visiting order
        // of the view has to match the cell numbering of full_array.
        std::vector<double> vals;
        vals.reserve(static_cast<size_t>(v.size()));
        v.for_each([&](char *p) { vals.push_back(load<double>(p)); });
        return full_array(
            v.shape(),
            [&](Py_ssize_t k) {
                nb::object f = interop::own(PyFloat_FromDouble(vals[static_cast<size_t>(k)]));
                return call1(from_constant, f);
            },
            static_cast<Py_ssize_t>(vals.size()));
    }
    // Remaining kinds are judged cell by cell by Python's float conversion. A text cell "1.5"
    // becomes 1.5, while an object with no float value makes the conversion fail.
    nb::object objs = kind == "O" ? nb::borrow(value) : value.attr("astype")("O");
    return map_cells(objs, [&](nb::handle c) {
        nb::object f = interop::own(PyNumber_Float(c.ptr()));
        return call1(from_constant, f);
    });
}

/// All items of an iterable appended to `out`.
void extend(std::vector<nb::object> &out, nb::handle iterable) {
    nb::object it = interop::own(PyObject_GetIter(iterable.ptr()));
    while (PyObject *raw = PyIter_Next(it.ptr())) out.push_back(nb::steal(raw));
    // PyIter_Next returns null both at the end of the iteration and on an error; only the pending
    // exception tells them apart. Without this check a failing iterator would look like a short
    // one.
    interop::check_pending();
}

nb::object full_learr(nb::handle mlinexpr) {
    nb::object le = nb::borrow(mlinexpr);
    // A compact expression is expanded first, so callers can rely on one linear expression per
    // cell.
    if (interop::truth(le.attr("_is_compact"))) le = le.attr("_to_full")();
    return le.attr("_learr");
}

nb::object quad_trees(nb::handle value) {
    nb::object np = numpy();
    nb::object qearr;
    // The compact form has a single quadratic expression for the whole array. Putting that same
    // object into every cell gives both forms one layout, so the loop below needs no special case.
    if (interop::truth(value.attr("_is_compact"))) {
        nb::object qe = value.attr("_extract_quadexpr")();
        qearr = np.attr("empty")(value.attr("shape"), "dtype"_a = "O");
        ArrayView v(qearr, true);
        v.for_each([&](char *p) { mle::put_cell(p, qe); });
    } else {
        qearr = value.attr("_qearr");
    }
    nb::object learr = full_learr(value.attr("_ndle"));
    if (assertions_enabled())
        assert_true(
            interop::truth(interop::own(PyObject_RichCompare(shape_of(qearr).ptr(), shape_of(learr).ptr(), Py_EQ))));
    std::vector<nb::object> q = object_cells(qearr), l = object_cells(learr);
    // The shape comparison above runs only with assertions enabled. This size check runs
    // regardless, because the loop reads `q` and `l` with the same index.
    if (q.size() != l.size()) cells_mismatch();
    nb::object lin_terms = tree_fn("_linexpr_terms"), quad_terms = tree_fn("_quadexpr_terms");
    nb::object plus = tree_fn("_from_plus");
    return full_array(
        cells_shape(qearr),
        [&](Py_ssize_t k) {
            // Linear terms come first, then quadratic ones, all as children of one flat sum:
            // linear terms t1, t2 and a quadratic term t3 give plus(t1, t2, t3). A lone term is
            // returned as it is, which avoids a sum node with one child.
            std::vector<nb::object> terms;
            extend(terms, call1(lin_terms, l[static_cast<size_t>(k)]));
            extend(terms, call1(quad_terms, q[static_cast<size_t>(k)]));
            if (terms.size() == 1) return terms[0];
            return call_n(plus, terms);
        },
        static_cast<Py_ssize_t>(q.size()));
}

/// An object array of trees in the shape of an array operand.
nb::object coerce_trees(nb::handle value) {
    // The cells already have trees, so these are shared and no node is built. Because the result
    // holds trees and not cells, later set_root calls on the source do not change it.
    if (is_mnlexpr(value)) return map_cells(cells_of(value), [](nb::handle c) { return root_of(c); });
    if (mle::is_mvar(value)) {
        nb::object f = tree_fn("_from_var");
        return map_cells(value.attr("_vararr"), [&](nb::handle c) { return call1(f, c); });
    }
    if (mle::is_mlinexpr(value)) {
        nb::object f = tree_fn("_from_linexpr");
        return map_cells(full_learr(value), [&](nb::handle c) { return call1(f, c); });
    }
    if (is_mquadexpr(value)) return quad_trees(value);
    if (mle::is_ndarray(value)) return constant_trees(value);
    // Reached by operands that are none of the five array classes handled above.
    nb::object spec = nb::str("");
    nb::object text = interop::own(PyObject_Format(value.ptr(), spec.ptr()));
    interop::raise_object(PyExc_TypeError, nb::str("Unsupported operand '") + nb::str(text) + nb::str("'"));
}

/// NLExpr cells over the trees of `trees`, as an instance of `cls`.
nb::object nl_array_of(nb::handle cls, nb::handle trees) {
    // Each tree gets its own new NLExpr. The trees stay shared with the source, but replacing the
    // root of a new cell cannot reach the source's cells.
    nb::object nlcls = global("NLExpr");
    return cls(map_cells(trees, [&](nb::handle t) { return new_nl(nlcls, t); }));
}

// ---------------------------------------------------------------- data model

void mnl_init(nb::handle self, nb::handle nlearr) { interop::dict_setattr(self, nb::str("_nlearr"), nlearr); }

nb::object c_from_ndarray(nb::handle cls, nb::handle fromobj) {
    // Uses the factory of NLExpr, not that of the tree class, so its results are finished cells
    // and need no new_nl. The constants arrive as Python objects and are not cast to float here,
    // unlike in constant_trees.
    nb::object f = global("NLExpr").attr("_from_constant");
    nb::object objs = fromobj.attr("astype")("O");
    return cls(map_cells(objs, [&](nb::handle c) { return call1(f, c); }));
}

nb::object c_from_mvar(nb::handle cls, nb::handle fromobj) {
    nb::object f = global("NLExpr").attr("_from_var");
    nb::object vararr = fromobj.attr("_vararr");
    return cls(map_cells(vararr, [&](nb::handle c) { return call1(f, c); }));
}

// One function serves both linear and quadratic arrays, since coerce_trees picks the conversion
// from the type of the operand.
nb::object c_from_expr(nb::handle cls, nb::handle fromobj) { return nl_array_of(cls, coerce_trees(fromobj)); }

// ---------------------------------------------------------------- indexing

nb::object mnl_getitem(nb::handle self, nb::handle obj) {
    nb::object np = numpy();
    nb::object arr = cells_of(self);
    nb::object sub = interop::own(PyObject_GetItem(arr.ptr(), obj.ptr()));
    // A full index yields the cell itself. Sharing it lets `x[0] += y` work: the in-place operator
    // replaces the root of the very cell that `x` holds, and the assignment Python performs
    // afterwards stores the same tree again.
    if (mle::is_nlexpr(sub)) {
        // one cell: a 0-d array sharing it
        nb::object one = np.attr("empty")(nb::tuple(), "dtype"_a = "O");
        ArrayView v(one, true);
        v.for_each([&](char *p) { mle::put_cell(p, sub); });
        return wrap(one);
    }
    // A result that does not share memory with the cells is a copy (integer
    // arrays and masks, also mixed with slices): it gets copied NLExpr cells,
    // so that changing it never reaches self.
    if (mle::is_ndarray(sub) && !interop::truth(np.attr("may_share_memory")(sub, arr))) {
        nb::object copy = nb::str("copy");
        return wrap(
            map_cells(sub, [&](nb::handle c) { return interop::own(PyObject_CallMethodNoArgs(c.ptr(), copy.ptr())); }));
    }
    // What remains is a view, such as the result of a slice. It is wrapped without copying, so
    // in-place changes to it are meant to show up in self.
    return wrap(sub);
}

void mnl_setitem(nb::handle self, nb::handle obj, nb::handle value) {
    nb::object arr = cells_of(self);
    // Assignment reads the addressed cells and changes their roots; it never writes to the object
    // array. That is why integer arrays and masks work as targets too: their result is a new
    // array, but its cells are the same NLExpr objects. With a repeated index, as in `x[[0, 0]] =
    // [p, q]`, the last value stays.
    nb::object target = interop::own(PyObject_GetItem(arr.ptr(), obj.ptr()));
    nb::object trees;
    bool single_tree = false;
    if (is_array_class(value) || is_mnlexpr(value)) {
        trees = coerce_trees(value);
    } else if (is_scalar_expression(value) || interop::truth(global("_isscalar")(value))) {
        // Coerced once, so all target cells end up sharing this one immutable tree.
        trees = global("NLExpr").attr("_coerce_to_exprtree")(value);
        single_tree = true;
    } else {
        nb::object tp = nb::borrow(reinterpret_cast<PyObject *>(Py_TYPE(value.ptr())));
        interop::raise_object(PyExc_ValueError, nb::str("Cannot assign ") + nb::str(tp) + nb::str(" to MNLExpr"));
    }
    std::vector<nb::object> targets;
    nb::object tshape;
    if (mle::is_ndarray(target)) {
        targets = object_cells(target);
        tshape = cells_shape(target);
    } else {
        targets.push_back(target);
        // A single cell counts as shape (), so an array value must broadcast to zero dimensions: a
        // 0-d array fits, one of shape (1,) raises ValueError.
        tshape = nb::tuple();
    }
    if (single_tree) {
        for (auto &t : targets) set_root(t, trees);
        return;
    }
    // every tree exists before the first cell changes
    std::vector<nb::object> src = broadcast_cells(trees, tshape);
    if (src.size() != targets.size()) cells_mismatch();
    // Source and target may overlap. With trees a, b, c in `x`, `x[1:] = x[:-1]` has already
    // collected a and b, so the result is a, a, b and not a, a, a.
    for (size_t k = 0; k < targets.size(); ++k) set_root(targets[k], src[k]);
}

// NumPy's `item()` without an index raises ValueError unless there is exactly one cell. The copy
// keeps changes to the returned expression away from the array.
nb::object mnl_item(nb::handle self) { return cells_of(self).attr("item")().attr("copy")(); }

nb::object mnl_repr(nb::handle self) {
    nb::object np = numpy();
    nb::object arr = cells_of(self);
    nb::dict formatter;
    // Makes NumPy print object cells through cell_text and not through their own repr.
    formatter["object"] = nb::handle(statics.mnl_cell_text);
    nb::object ctx = np.attr("printoptions")("formatter"_a = formatter);
    // The context manager is entered by hand, so both the normal path and the catch block must
    // call `__exit__`. A missed call would leave this formatter active for other arrays printed
    // later.
    ctx.attr("__enter__")();
    nb::object text;
    try {
        text = nb::repr(arr);
    } catch (...) {
        ctx.attr("__exit__")(nb::none(), nb::none(), nb::none());
        throw;
    }
    ctx.attr("__exit__")(nb::none(), nb::none(), nb::none());
    std::string s = text_of(text);
    // NumPy ends the text of an object array with its dtype. Cutting at the last comma and closing
    // the parenthesis again turns "array([ a,  b], dtype=object)" into "array([ a,  b])". Text
    // without a comma is kept whole.
    size_t cut = s.rfind(',');
    if (cut != std::string::npos) s = s.substr(0, cut) + ")";
    std::string head = "<MNLExpr " + text_of(nb::str(shape_of(arr))) + ">\n";
    std::string all = head + s;
    return interop::own(PyUnicode_FromStringAndSize(all.data(), static_cast<Py_ssize_t>(all.size())));
}

// ---------------------------------------------------------------- element-wise operators

enum class Operand { Array, Scalar, Refused };

/// Kind of the other operand; the reflected form takes no MNLExpr.
Operand classify(nb::handle other, bool reflected) {
    if (is_array_class(other)) return Operand::Array;
    // Between two MNLExpr operands the forward method of the left one does the work, so the
    // reflected form has no case for them.
    if (!reflected && is_mnlexpr(other)) return Operand::Array;
    if (is_scalar_expression(other)) return Operand::Scalar;
    if (interop::truth(global("_isscalar")(other))) return Operand::Scalar;
    return Operand::Refused;
}

// Builds new cells around new trees and leaves self untouched; idispatch_unary is the counterpart
// that changes the cells.
nb::object dispatch_unary(nb::handle self, nb::handle func) {
    nb::object nlcls = global("NLExpr");
    return wrap(map_cells(cells_of(self), [&](nb::handle c) { return new_nl(nlcls, call1(func, root_of(c))); }));
}

nb::object dispatch_binary(nb::handle self, nb::handle other, nb::handle func, bool reflected) {
    Operand kind = classify(other, reflected);
    // NotImplemented is returned, not raised, so that Python can still try the other operand's
    // method before it reports a TypeError.
    if (kind == Operand::Refused) return nb::not_implemented();
    nb::object nlcls = global("NLExpr");
    nb::object arr = cells_of(self);
    if (kind == Operand::Scalar) {
        // Built once and used as a shared child in the trees of all result cells.
        nb::object u = global("NLExpr").attr("_coerce_to_exprtree")(other);
        return wrap(map_cells(arr, [&](nb::handle c) {
            nb::object t = root_of(c);
            // The operand order matters for minus, divide and pow: `5 - x` arrives reflected and
            // must become minus(5, x).
            return new_nl(nlcls, reflected ? call2(func, u, t) : call2(func, t, u));
        }));
    }
    nb::object trees = coerce_trees(other);
    // Both sides may grow. Shapes (3, 1) and (4,) give (3, 4), where flat cell k = 5 is row 1,
    // column 1, and combines cell (1, 0) of self with tree 1 of the operand. Shapes that do not
    // fit raise ValueError before any cell is built.
    nb::object shape = numpy().attr("broadcast_shapes")(cells_shape(arr), cells_shape(trees));
    std::vector<nb::object> a = broadcast_cells(arr, shape), b = broadcast_cells(trees, shape);
    return wrap(full_array(shape, [&](Py_ssize_t k) {
        nb::object t = root_of(a[static_cast<size_t>(k)]);
        nb::handle u = b[static_cast<size_t>(k)];
        return new_nl(nlcls, reflected ? call2(func, u, t) : call2(func, t, u));
    }));
}

/// A size-1 ndarray holding a real number equal to 2.0. A cell holding an
/// expression never counts, whatever its comparison with 2.0 gives.
bool is_array_two(nb::handle other) {
    if (!mle::is_ndarray(other) || size_of(other) != 1) return false;
    nb::object v = other.attr("item")();
    if (PyBool_Check(v.ptr())) return false;
    // An object array can hold NumPy scalars, which `item()` returns unchanged; the test for
    // `numpy.number` admits those next to Python's int and float. The type test comes before the
    // comparison because comparing an expression with 2.0 may build a constraint instead of a
    // truth value.
    if (!PyFloat_Check(v.ptr()) && !PyLong_Check(v.ptr()) && !is_instance(v, numpy().attr("number"))) return false;
    return interop::check(PyObject_RichCompareBool(v.ptr(), nb::float_(2.0).ptr(), Py_EQ)) == 1;
}

bool is_scalar_two(nb::handle other) {
    // Also tested before comparing, so only scalars are ever compared with 2.0.
    if (!interop::truth(global("_isscalar")(other))) return false;
    return interop::truth(interop::own(PyObject_RichCompare(other.ptr(), nb::float_(2.0).ptr(), Py_EQ)));
}

nb::object mnl_pow(nb::handle self, nb::handle other) {
    if (is_array_two(other)) {
        nb::object arr = cells_of(self);
        // The exponent has one cell but may have more dimensions than self, and the result must
        // still have the broadcast shape. Self of shape (3,) raised to an exponent of shape (1, 1)
        // gives (1, 3). The number of cells stays the same, so a reshape is enough.
        nb::object shape = global("_broadcast_shapes")(shape_of(arr), shape_of(other));
        nb::object reshaped = wrap(arr.attr("reshape")(shape));
        return dispatch_unary(reshaped, tree_fn("_from_square"));
    }
    if (!mle::is_ndarray(other) && is_scalar_two(other)) return dispatch_unary(self, tree_fn("_from_square"));
    // Other exponents build pow nodes. This includes an array such as [2, 2], since only size-1
    // arrays take the square shortcut.
    return dispatch_binary(self, other, tree_fn("_from_pow"), false);
}

nb::object compare(nb::handle self, nb::handle other, const char *sense) {
    // Nothing is evaluated or broadcast here: the result records self, the sense and the operand
    // as given.
    return global("TempConstr")(self, sense_object(sense), other);
}

[[noreturn]] void mnl_ne(nb::handle, nb::handle) {
    int code = ZTR_ERROR_INVALID_ARGUMENT;
    interop::raise_zoltra(code, "Inequality constraints not supported");
}

// ---------------------------------------------------------------- in-place operators

nb::object idispatch_unary(nb::handle self, nb::handle func) {
    // Works on the existing cells, so views and other arrays holding the same NLExpr objects
    // change along with self.
    std::vector<nb::object> cells = object_cells(cells_of(self));
    GcPause pause;
    for (auto &c : cells) set_root(c, call1(func, root_of(c)));
    // Python binds the name on the left of an in-place operator to the returned object, so self
    // has to be returned.
    return nb::borrow(self);
}

nb::object idispatch_binary(nb::handle self, nb::handle other, nb::handle func) {
    // In-place operators have no reflected form, hence an MNLExpr operand is accepted. For `x +=
    // x` the operand's trees are taken before the first change, so each tree t becomes plus(t, t).
    Operand kind = classify(other, false);
    if (kind == Operand::Refused) return nb::not_implemented();
    nb::object arr = cells_of(self);
    // the operand's trees are complete before any cell changes
    nb::object trees =
        kind == Operand::Array ? coerce_trees(other) : global("NLExpr").attr("_coerce_to_exprtree")(other);
    std::vector<nb::object> cells = object_cells(arr);
    GcPause pause;
    if (kind == Operand::Scalar) {
        for (auto &c : cells) set_root(c, call2(func, root_of(c), trees));
        return nb::borrow(self);
    }
    // The operand is broadcast to the shape of self and never the other way round, since the cells
    // changed in place cannot grow in number. Adding shape (2, 3) to shape (3,) raises ValueError,
    // and it does so before any cell is changed.
    std::vector<nb::object> src = broadcast_cells(trees, cells_shape(arr));
    if (src.size() != cells.size()) cells_mismatch();
    for (size_t k = 0; k < cells.size(); ++k) set_root(cells[k], call2(func, root_of(cells[k]), src[k]));
    return nb::borrow(self);
}

nb::object mnl_ipow(nb::handle self, nb::handle other) {
    // Uses the same tests for two as mnl_pow but does not reshape: self keeps its shape, whatever
    // the dimensions of a size-1 exponent.
    if (is_array_two(other) || (!mle::is_ndarray(other) && is_scalar_two(other)))
        return idispatch_unary(self, tree_fn("_from_square"));
    return idispatch_binary(self, other, tree_fn("_from_pow"));
}

// ---------------------------------------------------------------- matrix products

nb::object sum_terms(nb::handle terms) {
    // Called back by the matrix product kernels with the product trees of one result cell. It uses
    // the references cached by bind_mnlexpr, which spares a name lookup per cell. A single product
    // becomes the root directly, without a sum node around it.
    const Statics &s = statics;
    nb::handle nlcls(s.NLExpr);
    if (interop::length(terms) == 1) return new_nl(nlcls, interop::item(terms, 0));
    nb::object args = to_tuple(terms);
    return new_nl(nlcls, interop::own(PyObject_Call(s.tree_plus, args.ptr(), nullptr)));
}

/// coeff * tree with the constant first, or the tree itself for a
/// coefficient equal to 1.0.
nb::object times_constant(nb::handle coeff, nb::handle tree) {
    const Statics &s = statics;
    // An exact Python float is compared in C; other number types, NumPy scalars among them, go
    // through Python's comparison. Coefficient 1.0 returns the tree itself, and 3.0 gives
    // multiply(constant(3.0), tree).
    bool one = PyFloat_CheckExact(coeff.ptr())
                   ? PyFloat_AS_DOUBLE(coeff.ptr()) == 1.0
                   : interop::truth(interop::own(PyObject_RichCompare(coeff.ptr(), nb::float_(1.0).ptr(), Py_EQ)));
    if (one) return nb::borrow(tree);
    return call2(s.tree_multiply, call1(s.tree_constant, coeff), tree);
}

// The two callbacks differ only in which side the matrix coefficient arrives on. Both swap or pass
// their arguments so that the constant comes first in the product.
nb::object multiply_sparse_right(nb::handle left_tree, nb::handle right) { return times_constant(right, left_tree); }
nb::object multiply_sparse_left(nb::handle left, nb::handle right_tree) { return times_constant(left, right_tree); }

nb::object matmul(nb::handle self, nb::handle other, bool reflected) {
    statics_with_scipy();  // NumPy and scipy.sparse, both before any test
    nb::object cls = global("MNLExpr");
    nb::object sum = cls.attr("_sum_terms");
    // the kernels make many trees at once
    GcPause pause;
    if (is_array_class(other) || (!reflected && is_mnlexpr(other))) {
        // The reflected form computes `other @ self`, so the operand has to be the left factor;
        // matrix products do not commute.
        nb::object left = coerce_trees(reflected ? other : self);
        nb::object right = coerce_trees(reflected ? self : other);
        return wrap(
            global("_dense_matmul_kernel")(left, right, "f_multiply"_a = tree_fn("_from_multiply"), "f_sum"_a = sum));
    }
    if (interop::truth(statics_with_scipy().issparse(other))) {
        // The side of the sparse matrix selects both the kernel and the multiply callback, and the
        // two must match because the kernel passes the coefficient in the position of its matrix.
        if (reflected)
            return wrap(global("_sparse_left_matmul_kernel")(
                other, coerce_trees(self), "f_multiply"_a = cls.attr("_multiply_term_sparse_left"), "f_sum"_a = sum));
        return wrap(global("_sparse_right_matmul_kernel")(
            coerce_trees(self), other, "f_multiply"_a = cls.attr("_multiply_term_sparse_right"), "f_sum"_a = sum));
    }
    return nb::not_implemented();
}

// ---------------------------------------------------------------- sum

nb::object mnl_sum(nb::handle self, nb::handle axis) {
    nb::object arr = cells_of(self);
    nb::object shape_in = cells_shape(arr);
    Py_ssize_t ndim = interop::length(shape_in);
    // Gives one entry per input axis, with -1 marking an axis that is summed away.
    nb::object axes = axes_list(axis, nb::int_(ndim));
    std::vector<Py_ssize_t> dims(static_cast<size_t>(ndim)), keep(static_cast<size_t>(ndim));
    nb::list out_shape;
    for (Py_ssize_t d = 0; d < ndim; ++d) {
        dims[d] = as_ssize(interop::item(shape_in, d));
        keep[d] = as_ssize(interop::item(axes, d));
        if (keep[d] != -1) out_shape.append(dims[d]);
    }
    // row-major strides of the result, per input axis (0 for summed axes)
    std::vector<Py_ssize_t> ostride(static_cast<size_t>(ndim), 0);
    // Stays 1 when all axes are summed, which leaves one group and a 0-d result.
    Py_ssize_t osize = 1;
    for (Py_ssize_t d = ndim - 1; d >= 0; --d)
        if (keep[d] != -1) {
            // For shape (2, 3) summed over axis 0 the strides are 0 and 1 with 3 result cells;
            // summed over axis 1 they are 1 and 0 with 2 result cells.
            ostride[d] = osize;
            osize *= dims[d];
        }
    // Groups are created from the result shape and not from the cells, so they exist even without
    // input. Shape (0, 3) summed over axis 0 gives three empty groups, and for each one the sum
    // builder is called without arguments.
    std::vector<std::vector<nb::object>> groups(static_cast<size_t>(osize));
    std::vector<nb::object> cells = object_cells(arr);
    std::vector<Py_ssize_t> idx(static_cast<size_t>(ndim), 0);
    Py_ssize_t pos = 0;  // flat result position of the current input index
    for (auto &c : cells) {
        groups[static_cast<size_t>(pos)].push_back(c);
        // Advances the index like an odometer, last axis first, and keeps `pos` in step. When an
        // axis overflows, its whole contribution is taken back before the next axis moves. Shape
        // (2, 3) summed over axis 0 visits the result positions 0, 1, 2, 0, 1, 2.
        for (Py_ssize_t d = ndim - 1; d >= 0; --d) {
            pos += ostride[d];
            if (++idx[d] < dims[d]) break;
            pos -= ostride[d] * dims[d];
            idx[d] = 0;
        }
    }
    // The builder of NLExpr takes the cells themselves, not their roots, and its results serve
    // directly as the new cells.
    nb::object from_plus = global("NLExpr").attr("_from_plus");
    return wrap(full_array(to_tuple(out_shape),
                           [&](Py_ssize_t k) { return call_n(from_plus, groups[static_cast<size_t>(k)]); }));
}

// The text NumPy shows for one cell in mnl_repr; the leading blank sets it off from the bracket or
// comma before it.
nb::object cell_text(nb::handle cell) { return nb::str(" ") + nb::str(cell); }

}  // namespace

void bind_mnlexpr(nb::module_ m) {
    nb::dict ns = class_namespace(
        "An n-dimensional array of nonlinear expressions: its cells are NLExpr objects, and it follows the "
        "concepts of NumPy's ndarray (shapes, indexing, broadcasting).");
    // NumPy compares this value with the priority of ndarray, which is 0. The higher number can
    // make an ndarray on the left step back, so that the reflected methods here get to build the
    // expression.
    ns["__array_priority__"] = 100;
    nb::object cls = interop::make_plain_class(m, "MNLExpr", ns);
    // Equality builds constraints, so the class has no hash.
    nb::setattr(cls, "__hash__", nb::none());

    Statics &s = statics;
    // `release()` gives up ownership, so Statics keeps these references as raw pointers and they
    // are not dropped here. The NLExpr and tree classes must therefore be reachable before this
    // function runs, and all five pointers must be set before a repr or a matrix product is used.
    s.mnl_cell_text = nb::cpp_function(&cell_text).release().ptr();
    s.NLExpr = global("NLExpr").release().ptr();
    s.tree_plus = tree_fn("_from_plus").release().ptr();
    s.tree_multiply = tree_fn("_from_multiply").release().ptr();
    s.tree_constant = tree_fn("_from_constant").release().ptr();

    using interop::def_classmethod;
    using interop::def_method;
    using interop::def_static;
    def_method(cls, "__init__", &mnl_init, "nlearr"_a.none());
    def_property(cls, "shape", [](nb::handle self) { return shape_of(cells_of(self)); });
    def_property(cls, "size", [](nb::handle self) { return cells_of(self).attr("size"); });
    def_property(cls, "ndim", [](nb::handle self) { return cells_of(self).attr("ndim"); });

    def_static(
        cls, "_coerce_to_exprtree_array", [](nb::handle value) { return coerce_trees(value); }, "value"_a.none());
    def_classmethod(cls, "_from_ndarray", &c_from_ndarray, "cls"_a, "fromobj"_a.none());
    def_classmethod(cls, "_from_mvar", &c_from_mvar, "cls"_a, "fromobj"_a.none());
    def_classmethod(cls, "_from_mlinexpr", &c_from_expr, "cls"_a, "fromobj"_a.none());
    def_classmethod(cls, "_from_mquadexpr", &c_from_expr, "cls"_a, "fromobj"_a.none());

    def_method(cls, "__getitem__", &mnl_getitem, "obj"_a.none());
    def_method(cls, "__setitem__", &mnl_setitem, "obj"_a.none(), "value"_a.none());
    def_method(cls, "item", &mnl_item);
    def_method(cls, "__repr__", &mnl_repr);

    def_method(cls, "_dispatch_unary_op", &dispatch_unary, "func"_a.none());
    // The two dispatch methods pass the operand on as it comes, while the arithmetic operators
    // below send it through plain_operand first.
    def_method(
        cls, "_dispatch_binary_op",
        [](nb::handle self, nb::handle other, nb::handle func) { return dispatch_binary(self, other, func, false); },
        "other"_a.none(), "func"_a.none());
    def_method(
        cls, "_rdispatch_binary_op",
        [](nb::handle self, nb::handle other, nb::handle func) { return dispatch_binary(self, other, func, true); },
        "other"_a.none(), "func"_a.none());

    def_method(cls, "__neg__", [](nb::handle self) { return dispatch_unary(self, tree_fn("_from_uminus")); });
    // One row per arithmetic operator: its forward, reflected and in-place names and the tree
    // builder all three use. A new element-wise operator needs only a new row.
    struct Binary {
        const char *name, *rname, *iname, *builder;
    };
    static const Binary ops[] = {{"__add__", "__radd__", "__iadd__", "_from_plus"},
                                 {"__sub__", "__rsub__", "__isub__", "_from_minus"},
                                 {"__mul__", "__rmul__", "__imul__", "_from_multiply"},
                                 {"__truediv__", "__rtruediv__", "__itruediv__", "_from_divide"}};
    for (const Binary &op : ops) {
        // The lambdas capture this pointer by value. It points to a string literal, so it remains
        // valid long after the loop has ended.
        const char *builder = op.builder;
        def_method(
            cls, op.name,
            [builder](nb::handle self, nb::handle other) {
                return dispatch_binary(self, plain_operand(other), tree_fn(builder), false);
            },
            "other"_a.none());
        def_method(
            cls, op.rname,
            [builder](nb::handle self, nb::handle other) {
                return dispatch_binary(self, plain_operand(other), tree_fn(builder), true);
            },
            "other"_a.none());
        def_method(
            cls, op.iname,
            [builder](nb::handle self, nb::handle other) {
                return idispatch_binary(self, plain_operand(other), tree_fn(builder));
            },
            "other"_a.none());
    }
    def_method(cls, "__pow__", &plain_binary<mnl_pow>, "other"_a.none());
    // Here self is the exponent, so `2 ** x` becomes pow(2, x) and the shortcut for squares does
    // not apply.
    def_method(
        cls, "__rpow__",
        [](nb::handle self, nb::handle other) {
            return dispatch_binary(self, plain_operand(other), tree_fn("_from_pow"), true);
        },
        "other"_a.none());
    def_method(cls, "__ipow__", &plain_binary<mnl_ipow>, "other"_a.none());
    def_method(cls, "_idispatch_unary_op", &idispatch_unary, "func"_a.none());
    def_method(cls, "_idispatch_binary_op", &idispatch_binary, "other"_a.none(), "func"_a.none());

    // Python mirrors a comparison whose left operand does not handle it: `5 <= x` calls
    // `x.__ge__(5)`. The array is therefore the left side of the constraint, with the sense turned
    // round.
    def_method(
        cls, "__le__", [](nb::handle self, nb::handle other) { return compare(self, other, "LESS_EQUAL"); },
        "other"_a.none());
    def_method(
        cls, "__ge__", [](nb::handle self, nb::handle other) { return compare(self, other, "GREATER_EQUAL"); },
        "other"_a.none());
    def_method(
        cls, "__eq__", [](nb::handle self, nb::handle other) { return compare(self, other, "EQUAL"); },
        "other"_a.none());
    // mnl_ne does not return, so the lambda needs its explicit return type: there is no return
    // statement to deduce one from.
    def_method(
        cls, "__ne__", [](nb::handle self, nb::handle other) -> nb::object { mnl_ne(self, other); }, "other"_a.none());

    def_method(
        cls, "__matmul__", [](nb::handle self, nb::handle other) { return matmul(self, plain_operand(other), false); },
        "other"_a.none());
    def_method(
        cls, "__rmatmul__", [](nb::handle self, nb::handle other) { return matmul(self, plain_operand(other), true); },
        "other"_a.none());
    // matmul fetches these three helpers from the class by name on each call, so their names and
    // argument order must stay in line with what it passes to the kernels.
    def_static(cls, "_sum_terms", &sum_terms, "terms"_a.none());
    def_static(cls, "_multiply_term_sparse_right", &multiply_sparse_right, "left_tree"_a.none(), "right"_a.none());
    def_static(cls, "_multiply_term_sparse_left", &multiply_sparse_left, "left"_a.none(), "right_tree"_a.none());

    def_method(cls, "sum", &mnl_sum, "axis"_a.none() = nb::none());

    nb::setattr(m, "MNLExpr", cls);
}

}  // namespace ndexpr
