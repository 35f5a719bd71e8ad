// NumPy's functions and ufuncs on the expression-like array classes (MVar,
// MLinExpr, MQuadExpr, MNLExpr). Without these hooks NumPy would take such an
// object as a 0-d object array and apply the function cell by cell, which
// gives arrays of expressions of the wrong shape (np.dot(A, x) an array of
// A[i, j] * x) without a word. The functions that mean an operation the
// classes have are mapped onto it (products onto @ and *, sums onto `sum`,
// joining onto the array manipulation routines); any other is refused with
// a TypeError that names it.
#include "ndexpr.hpp"

#include <cstring>
#include <string>

namespace ndexpr {

using namespace nb::literals;

namespace {

bool is_array_class(nb::handle obj) {
    for (const char *name : {"MVar", "MLinExpr", "MQuadExpr", "MNLExpr"})
        if (is_instance(obj, global(name))) return true;
    return false;
}

std::string text_of(nb::handle obj) {
    nb::object s = interop::own(PyObject_Str(obj.ptr()));
    const char *t = PyUnicode_AsUTF8(s.ptr());
    if (!t) interop::raise_pending();
    return t;
}

std::string func_name(nb::handle func) {
    nb::object name = nb::getattr(func, "__name__", nb::none());
    return "numpy." + (name.is_none() ? text_of(func) : text_of(name));
}

/// The type name of the first array-class operand among `objs`.
std::string operand_class(nb::handle objs) {
    for (nb::handle o : objs)
        if (is_array_class(o)) return text_of(nb::getattr(nb::handle((PyObject *) Py_TYPE(o.ptr())), "__name__"));
    return "array expression";
}

[[noreturn]] void refuse(const std::string &fname, const std::string &cls, const char *why = nullptr) {
    std::string msg = fname + " is not supported on " + cls + " operands";
    if (why) msg += std::string(" (") + why + ")";
    msg += "; use the operators (@, *, +), the methods (sum) or the package's concatenate, vstack and hstack";
    interop::raise(PyExc_TypeError, "%s", msg.c_str());
}

/// Positional argument `i` or keyword `name`, else null.
nb::object argument(nb::handle args, nb::handle kwargs, Py_ssize_t i, const char *name) {
    if (i < PyTuple_GET_SIZE(args.ptr())) return nb::borrow(PyTuple_GET_ITEM(args.ptr(), i));
    PyObject *v = PyDict_GetItemString(kwargs.ptr(), name);  // borrowed
    return v ? nb::borrow(v) : nb::object();
}

/// Refuses any argument beyond the `taken` first positional ones and the
/// keywords in `keys`, unless it has the value that changes nothing
/// (None, or False for `keepdims`).
void only(nb::handle args, nb::handle kwargs, Py_ssize_t taken, std::initializer_list<const char *> keys,
          const std::string &fname, const std::string &cls) {
    auto neutral = [](nb::handle v) { return v.is_none() || v.ptr() == Py_False; };
    for (Py_ssize_t i = taken; i < PyTuple_GET_SIZE(args.ptr()); ++i)
        if (!neutral(PyTuple_GET_ITEM(args.ptr(), i))) refuse(fname, cls, "with further arguments");
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs.ptr(), &pos, &key, &value)) {
        bool known = false;
        for (const char *k : keys)
            if (PyUnicode_CompareWithASCIIString(key, k) == 0) known = true;
        if (!known && !neutral(value)) {
            std::string why = "with the argument '" + text_of(key) + "'";
            refuse(fname, cls, why.c_str());
        }
    }
}

/// An operand of a product: the array classes, ndarrays and SciPy sparse
/// matrices as they are, numbers as they are, anything else (lists) as
/// its ndarray.
nb::object operand(nb::handle o) {
    if (is_array_class(o) || is_instance(o, numpy().attr("ndarray")) || PyFloat_Check(o.ptr()) ||
        PyLong_Check(o.ptr()) || interop::truth(interop::scipy_sparse().attr("issparse")(o)))
        return nb::borrow(o);
    return numpy().attr("asarray")(o);
}

long ndim_of(nb::handle o) {
    if (PyFloat_Check(o.ptr()) || PyLong_Check(o.ptr())) return 0;
    return as_long(o.attr("ndim"));
}

nb::object product(nb::handle a, nb::handle b) { return interop::own(PyNumber_Multiply(a.ptr(), b.ptr())); }
nb::object matmul(nb::handle a, nb::handle b) { return interop::own(PyNumber_MatrixMultiply(a.ptr(), b.ptr())); }

/// The sequence of a joining function as a list, for the routine.
nb::object joined(nb::handle numpyfunc, nb::handle seq) {
    nb::object items = interop::own(PySequence_List(seq.ptr()));
    return global("_apply_array_manipulation_routine")(numpyfunc, items);
}

nb::object array_function(nb::handle, nb::handle func, nb::handle, nb::handle args, nb::handle kwargs) {
    nb::object np = numpy();
    const std::string fname = func_name(func);
    nb::list all;
    for (nb::handle a : args) all.append(a);
    for (auto [k, v] : nb::borrow<nb::dict>(kwargs)) all.append(v);
    // Joining functions take their operands in one sequence.
    if (PyTuple_GET_SIZE(args.ptr()) > 0 && PySequence_Check(PyTuple_GET_ITEM(args.ptr(), 0)) &&
        !is_array_class(PyTuple_GET_ITEM(args.ptr(), 0)) &&
        !is_instance(PyTuple_GET_ITEM(args.ptr(), 0), np.attr("ndarray")))
        for (nb::handle a : nb::borrow(PyTuple_GET_ITEM(args.ptr(), 0))) all.append(a);
    const std::string cls = operand_class(all);
    auto is = [&](const char *name) { return func.ptr() == np.attr(name).ptr(); };

    if (is("dot") || is("inner")) {
        only(args, kwargs, 2, {"a", "b"}, fname, cls);
        nb::object a = argument(args, kwargs, 0, "a"), b = argument(args, kwargs, 1, "b");
        if (!a.is_valid() || !b.is_valid()) interop::raise(PyExc_TypeError, "%s needs two operands", fname.c_str());
        a = operand(a);
        b = operand(b);
        long na = ndim_of(a), nb_ = ndim_of(b);
        if (na == 0 || nb_ == 0) return product(a, b);
        // Over the last axis of a and the one axis of b, both are matmul.
        if (nb_ == 1) return matmul(a, b);
        if (is("dot") && na <= 2 && nb_ == 2) return matmul(a, b);
        if (is("inner") && na == 1 && nb_ == 2) return matmul(b, a);
        refuse(fname, cls, "for these numbers of dimensions");
    }
    if (is("sum")) {
        only(args, kwargs, 2, {"a", "axis"}, fname, cls);
        nb::object a = argument(args, kwargs, 0, "a"), axis = argument(args, kwargs, 1, "axis");
        return a.attr("sum")(axis.is_valid() ? axis : nb::none());
    }
    if (is("concatenate") || is("stack")) {
        only(args, kwargs, 2, {"arrays", "axis"}, fname, cls);
        nb::object seq = argument(args, kwargs, 0, "arrays"), axis = argument(args, kwargs, 1, "axis");
        nb::object fn = np.attr(is("stack") ? "stack" : "concatenate");
        nb::object functools = interop::own(PyImport_ImportModule("functools"));
        nb::dict kw;
        kw["axis"] = axis.is_valid() ? axis : nb::int_(0);
        return joined(call_kw(functools.attr("partial"), nb::make_tuple(fn), kw), seq);
    }
    for (const char *name : {"vstack", "hstack", "dstack", "column_stack"}) {
        if (!is(name)) continue;
        only(args, kwargs, 1, {"tup"}, fname, cls);
        return joined(np.attr(name), argument(args, kwargs, 0, "tup"));
    }
    if (is("shape") || is("ndim") || is("size")) {
        only(args, kwargs, 1, {"a"}, fname, cls);
        return argument(args, kwargs, 0, "a").attr(is("shape") ? "shape" : is("ndim") ? "ndim" : "size");
    }
    refuse(fname, cls);
}

}  // namespace

void bind_numpy_protocol(nb::handle cls) {
    interop::def_method(cls, "__array_function__", &array_function, "func"_a.none(), "types"_a.none(), "args"_a.none(),
                        "kwargs"_a.none());
    // No ufunc takes these operands: NumPy's operators, on arrays, masked
    // arrays and NumPy scalars alike, then hand the operation to the
    // class's reflected operator, and a ufunc called directly (np.add,
    // np.matmul) refuses them instead of working cell by cell.
    nb::setattr(cls, "__array_ufunc__", nb::none());
}

}  // namespace ndexpr
