// vstack, hstack and concatenate over the array classes: the operands pick
// the result class (variables, constraints, or the lowest expression degree
// that holds them all), and NumPy joins the cell arrays.
#include "ndexpr.hpp"

#include <initializer_list>

namespace ndexpr {

using namespace nb::literals;

namespace {

// Builds the class tuple that all_instances hands to is_instance. The ndarray class goes first
// when a valid handle is given; the default handle is invalid and adds nothing.
nb::object classes(std::initializer_list<const char *> names, nb::handle ndarray = nb::handle()) {
    nb::list out;
    if (ndarray.is_valid()) out.append(ndarray);
    for (const char *name : names) out.append(global(name));
    return to_tuple(out);
}

/// True when every element of `tup` is an instance of `cls` (stops at the
/// first that is not).
bool all_instances(nb::handle tup, nb::handle cls) {
    // An empty `tup` yields no element and so counts as true for whatever class is asked.
    // apply_routine then takes its first branch, MVar, and numpyfunc receives an empty list.
    nb::object it = interop::own(PyObject_GetIter(tup.ptr()));
    while (PyObject *raw = PyIter_Next(it.ptr())) {
        nb::object e = nb::steal(raw);
        if (!is_instance(e, cls)) return false;
    }
    // PyIter_Next returns null both at the end and on an error, so the pending exception has to be
    // looked for here; otherwise a broken iteration would count as a match.
    interop::check_pending();
    return true;
}

/// One array per element of `tup`, in order.
template <class F>
nb::list collect(nb::handle tup, F &&f) {
    nb::list out;
    nb::object it = interop::own(PyObject_GetIter(tup.ptr()));
    while (PyObject *raw = PyIter_Next(it.ptr())) {
        nb::object e = nb::steal(raw);
        out.append(f(e));
    }
    interop::check_pending();
    return out;
}

// Gives the array of LinExpr cells for an operand of degree at most one, built anew so that the
// joined result can be changed without touching the operand.
nb::object copy_learr(nb::handle obj) {
    nb::object np = numpy();
    if (is_instance(obj, np.attr("ndarray"))) {
        // A number array is added into fresh zero expressions of the same shape: [2, 3] becomes
        // two cells without terms whose constants are 2 and 3.
        nb::object res = global("MLinExpr").attr("_zeros_full")(obj.attr("shape"));
        res = interop::own(PyNumber_InPlaceAdd(res.ptr(), obj.ptr()));
        return res.attr("_learr");
    }
    if (is_instance(obj, global("MVar"))) {
        nb::dict kw;
        // Without force_full a vector of variables could come back compact, and the _learr of a
        // compact expression is None.
        kw["force_full"] = true;
        return call_kw(global("MLinExpr").attr("_from_mvar"), nb::make_tuple(obj), kw).attr("_learr");
    }
    if (assertions_enabled()) assert_true(is_instance(obj, global("MLinExpr")));
    // A compact operand stays compact: convert a new copy, never the operand.
    if (interop::truth(obj.attr("_is_compact"))) return obj.attr("_to_full")().attr("_learr");
    // _copy_full turns a compact receiver into its full state in place, which is why compact
    // operands have to be handled before this line.
    return obj.attr("_copy_full")().attr("_learr");
}

// Splits an operand into the pair (quadratic cells, linear cells), two arrays of one shape that
// apply_routine joins separately and then puts together again.
nb::object copy_learr_qearr(nb::handle obj) {
    nb::object np = numpy();
    nb::object q;
    if (is_instance(obj, classes({"MVar", "MLinExpr"}, np.attr("ndarray")))) {
        // Operands of lower degree are lifted by adding them to a zero quadratic expression of
        // their shape, so the code below has one class to deal with.
        q = global("MQuadExpr").attr("_zeros_full")(obj.attr("shape"));
        q = interop::own(PyNumber_InPlaceAdd(q.ptr(), obj.ptr()));
    } else {
        if (assertions_enabled()) assert_true(is_instance(obj, global("MQuadExpr")));
        q = interop::truth(obj.attr("_is_compact")) ? obj.attr("_to_full")() : obj.attr("_copy_full")();
    }
    // The linear part is an expression with a state of its own. Its _learr can be read only once
    // it is full, so a compact one is converted first.
    nb::object ndle = q.attr("_ndle");
    if (interop::truth(ndle.attr("_is_compact"))) ndle = ndle.attr("_to_full")();
    nb::object qearr = q.attr("_qearr");
    nb::object learr = ndle.attr("_learr");
    if (assertions_enabled())
        assert_true(interop::truth(
            interop::own(PyObject_RichCompare(qearr.attr("shape").ptr(), learr.attr("shape").ptr(), Py_EQ))));
    return nb::make_tuple(qearr, learr);
}

// Tries the branches from the narrowest result class to the widest, so the first match is the
// lowest one that holds all operands. `tup` is iterated again by each test and once more by
// collect, so it has to be a container that can be walked repeatedly.
nb::object apply_routine(nb::handle numpyfunc, nb::handle tup) {
    nb::object np = numpy();
    nb::object ndarray = np.attr("ndarray");

    if (all_instances(tup, global("MVar")))
        return global("MVar")(numpyfunc(collect(tup, [](nb::handle e) { return e.attr("_vararr"); })));
    if (all_instances(tup, global("MConstr")))
        return global("MConstr")(numpyfunc(collect(tup, [](nb::handle e) { return e.attr("_constrarr"); })));
    if (all_instances(tup, global("MQConstr")))
        return global("MQConstr")(numpyfunc(collect(tup, [](nb::handle e) { return e.attr("_qconstrarr"); })));
    if (all_instances(tup, global("MGenConstr")))
        return global("MGenConstr")(numpyfunc(collect(tup, [](nb::handle e) { return e.attr("_constrarr"); })));

    // Constraint classes stand in none of the mixed tuples from here on, so they join only with
    // their own kind. Plain number arrays alone match here and give an MLinExpr of constants.
    if (all_instances(tup, classes({"MVar", "MLinExpr"}, ndarray))) {
        nb::object conv = global("_copy_learr");
        return global("MLinExpr")(numpyfunc(collect(tup, [&](nb::handle e) { return conv(e); })));
    }
    // The test before this one failed, so at least one operand is an MQuadExpr when this one
    // succeeds.
    if (all_instances(tup, classes({"MVar", "MLinExpr", "MQuadExpr"}, ndarray))) {
        nb::object conv = global("_copy_learr_qearr");
        nb::list pairs = collect(tup, [&](nb::handle e) { return conv(e); });
        // zip(*pairs) regroups the cells by kind: ((q1, l1), (q2, l2)) becomes (q1, q2) and (l1,
        // l2).
        nb::object zip = interop::own(PyImport_ImportModule("builtins")).attr("zip");
        nb::object split = interop::own(PyObject_Call(zip.ptr(), to_tuple(pairs).ptr(), nullptr));
        nb::object halves = to_tuple(split);
        // PyTuple_GET_ITEM checks no bounds, so the count has to be settled before the two halves
        // are read.
        if (PyTuple_GET_SIZE(halves.ptr()) != 2)
            interop::raise(PyExc_ValueError, "not enough values to unpack (expected 2, got %zd)",
                           PyTuple_GET_SIZE(halves.ptr()));
        // The same routine runs over both halves, which keeps each quadratic cell at the same
        // position as its linear cell.
        nb::object qearr = numpyfunc(nb::borrow(PyTuple_GET_ITEM(halves.ptr(), 0)));
        nb::object learr = numpyfunc(nb::borrow(PyTuple_GET_ITEM(halves.ptr(), 1)));
        nb::dict kw;
        kw["qearr"] = qearr;
        kw["ndle"] = global("MLinExpr")(learr);
        return call_kw(global("MQuadExpr"), nb::tuple(), kw);
    }
    if (all_instances(tup, classes({"MVar", "MLinExpr", "MQuadExpr", "MNLExpr"}, ndarray))) {
        nb::object coerce = global("MNLExpr").attr("_coerce_to_exprtree_array");
        nb::object stacked = numpyfunc(collect(tup, [&](nb::handle e) { return coerce(e); }));
        // With otypes given, vectorize need not call NLExpr on a first cell to learn the output
        // type, and it accepts an input of size 0.
        nb::dict kw;
        nb::list otypes;
        otypes.append("object");
        kw["otypes"] = otypes;
        nb::object vec = call_kw(np.attr("vectorize"), nb::make_tuple(global("NLExpr")), kw);
        return global("MNLExpr")(vec(stacked));
    }
    interop::raise(PyExc_ValueError, "Invalid types for array manipulation routine");
}

nb::object fn_copy_learr(nb::handle obj) { return copy_learr(obj); }
nb::object fn_copy_learr_qearr(nb::handle obj) { return copy_learr_qearr(obj); }
nb::object fn_apply(nb::handle numpyfunc, nb::handle tup) { return apply_routine(numpyfunc, tup); }

nb::object fn_vstack(nb::handle tup) {
    nb::object np = numpy();
    return global("_apply_array_manipulation_routine")(np.attr("vstack"), tup);
}

nb::object fn_hstack(nb::handle tup) {
    nb::object np = numpy();
    return global("_apply_array_manipulation_routine")(np.attr("hstack"), tup);
}

// apply_routine calls its routine with the operand list alone, so the axis is bound beforehand by
// functools.partial. An axis of None reaches NumPy as it is and makes it flatten the arrays before
// joining them.
nb::object fn_concatenate(nb::handle tup, nb::handle axis) {
    nb::object np = numpy();
    nb::object functools = interop::own(PyImport_ImportModule("functools"));
    nb::dict kw;
    kw["axis"] = axis;
    nb::object joined = call_kw(functools.attr("partial"), nb::make_tuple(np.attr("concatenate")), kw);
    return global("_apply_array_manipulation_routine")(joined, tup);
}

}  // namespace

// The names bound here are also looked up from within: the three public functions go through
// _apply_array_manipulation_routine, which fetches _copy_learr and _copy_learr_qearr. A rename has
// to be made in both places.
void bind_mfunctions(nb::module_ m) {
    interop::def_function(m, "_copy_learr", &fn_copy_learr, "obj"_a.none());
    interop::def_function(m, "_copy_learr_qearr", &fn_copy_learr_qearr, "obj"_a.none());
    interop::def_function(m, "_apply_array_manipulation_routine", &fn_apply, "numpyfunc"_a.none(), "tup"_a.none());
    interop::def_function(m, "vstack", &fn_vstack, "tup"_a.none());
    interop::def_function(m, "hstack", &fn_hstack, "tup"_a.none());
    interop::def_function(m, "concatenate", &fn_concatenate, "tup"_a.none(), "axis"_a.none() = 0);
}

}  // namespace ndexpr
