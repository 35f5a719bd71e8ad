// General, indicator and nonlinear constraints of a Model: SOS, max, min,
// abs, and, or, norm, indicator, piecewise-linear, polynomial and function
// constraints, nonlinear constraints from expression trees, and their getters.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "construct.hpp"
#include "model.hpp"

using namespace nb::literals;

namespace model {
namespace {

// ---- Names and conversions -----------------------------------------------------

/// A constant of the ZTR namespace, read at the time of the call.
nb::object ztr(const char *name) { return nb::getattr(statics.ZTR, name); }

/// The texts of a refused 32-bit solver integer.
constexpr interop::CintTexts kInt32Texts{"an integer is required", "value too large to convert to int"};

// Shares its text with the conversion failures of to_int32, so a length too big for the solver and
// a single integer too big for it read the same to the caller.
[[noreturn]] void raise_overflow() { interop::raise(PyExc_OverflowError, "%s", kInt32Texts.out_of_range); }

/// A 32-bit solver integer: an int in range, or any object with an integer
/// conversion (a float is truncated toward zero). Text, even of a subclass
/// that converts, and objects without one raise TypeError "an integer is
/// required".
int to_int32(nb::handle o) {
    PyObject *p = o.ptr();
    // The text test has to come before the conversion. A str subclass that defines an integer
    // conversion would otherwise be accepted as a number.
    if (PyUnicode_Check(p) || PyBytes_Check(p) || PyByteArray_Check(p))
        interop::raise(PyExc_TypeError, "%s", kInt32Texts.not_integer);
    return interop::as_cint_truncating(o, kInt32Texts);
}

/// A length as a 32-bit solver count; a length beyond the range raises
/// OverflowError instead of being cut short.
int count_of(nb::handle o) {
    Py_ssize_t n = interop::length(o);
    // The comparison is made on the wide Py_ssize_t. After the cast a length of 4294967297 would
    // typically look like 1, and the arrays sized from it would be far too short.
    if (n > INT_MAX) raise_overflow();
    return (int) n;
}

using interop::as_double;  // the number protocol: text is refused
using interop::float_of;  // Python's float(): numeric text is read too

bool isscalar(nb::handle o) { return truth(nb::handle(statics.isscalar)(o)); }

using interop::item;

/// The NUL-terminated bytes of a name or options text: None is the empty
/// text (unless `none_is_empty` is false), anything else goes through
/// `_stringtobytes`. An embedded NUL would cut the text short at the
/// library, so it is refused as `os` refuses it.
nb::object text_bytes(nb::handle value, bool none_is_empty = true) {
    // With `none_is_empty` false this shortcut is skipped and None goes to `_stringtobytes` like
    // any other value. The single indicator adder relies on that.
    if (value.is_none() && none_is_empty) return interop::own(PyBytes_FromStringAndSize("", 0));
    nb::object b = nb::handle(statics.stringtobytes)(value);
    if (!PyBytes_Check(b.ptr())) interop::raise(PyExc_TypeError, "name must be bytes or str");
    // The result is dropped because the call is made for its check alone: it raises when the bytes
    // hold an embedded NUL.
    interop::c_text(b);
    return b;
}

// The pointer borrows the buffer of `b`, so `b` must outlive the library call that reads it. The
// adders keep the bytes in a local such as `nm` for that reason. PyBytes_AS_STRING checks no type,
// so pass only what text_bytes returned.
inline const char *cstr(const nb::object &b) { return PyBytes_AS_STRING(b.ptr()); }

/// Issues a deprecation warning through `warnings.warn`, `warn` looked up
/// at each call.
void deprecate(const char *text) {
    nb::handle(statics.warnings).attr("warn")(nb::str(text), nb::handle(PyExc_DeprecationWarning));
}

/// The solver column of a variable argument (a Var or one-element MVar).
int var_index(nb::handle self, nb::handle v) { return to_int32(nb::handle(statics.extract_var)(v, "model"_a = self)); }

// Turns a constraint handle into the solver's row number for the getters, with the model passed
// along as for variables. A failed extraction raises before any library call is made.
int genconstr_index(nb::handle self, nb::handle gc) {
    return to_int32(nb::handle(statics.extract_genconstr)(gc, "model"_a = self));
}

/// The registry's variable of solver column `j`. A negative column would
/// count from the end of the registry list, so it is refused here.
nb::object var_at(nb::handle self, long long j) {
    if (j < 0) interop::raise(PyExc_IndexError, "list index out of range");
    return self.attr("_getVar")(j);
}

/// A column carried as a double, truncated toward zero; NaN and values
/// beyond the 32-bit range name no column.
nb::object var_at_double(nb::handle self, double d) {
    // Written as a negated "in range" test so that NaN, for which both comparisons are false, is
    // refused too. The bounds are open and one beyond the int range because the cast truncates:
    // 2147483647.9 still becomes 2147483647, while 2147483648.0 is refused. Without the test the
    // cast to int would be undefined behaviour.
    if (!(d > (double) INT_MIN - 1.0 && d < (double) INT_MAX + 1.0))
        interop::raise(PyExc_IndexError, "list index out of range");
    // Truncation toward zero means 3.9 names column 3 and -0.5 names column 0. From -1.0 downward
    // the result is negative and var_at refuses it.
    return var_at(self, (long long) (int) d);
}

/// Appends a new pending handle of class `cls` (index -1) to the registry
/// list `list_name` and returns it.
nb::object register_handle(nb::handle self, nb::handle cls, const char *list_name) {
    // The adders call this last, after check_solver has accepted the library's return code.
    // Appending earlier would leave a handle in the registry list for a constraint the library
    // refused.
    nb::object h = cls(self.attr("_cmodel"), -1);
    self.attr(list_name).attr("append")(h);
    return h;
}

// Adders that call the library run this first. Those that only forward to another bound method,
// such as model_addNLConstr, leave it to that method.
void setup(nb::handle self) { self.attr("_setup")(); }

// `data()` of an empty vector may be null or not, so the empty case is made an explicit null. The
// getters depend on this as well when the count call reports zero entries.
inline int *ptr_or_null(std::vector<int> &v) { return v.empty() ? nullptr : v.data(); }
inline double *ptr_or_null(std::vector<double> &v) { return v.empty() ? nullptr : v.data(); }

// ---- SOS ----------------------------------------------------------------------

nb::object model_addSOS(nb::handle self, nb::handle type, nb::handle vars, nb::handle wts) {
    // Adds one set per call. Lengths, columns, weights and type are all converted before ZTRaddsos
    // runs, so a bad entry in the middle of `vars` raises with nothing added.
    setup(self);
    int n = count_of(vars);
    // PyObject_Length gives -1 when `wts` has no length. As `n` is never negative, that also
    // counts as a mismatch, and check_pending then raises the original Python error before the
    // weights error can be built.
    if (!wts.is_none() && PyObject_Length(wts.ptr()) != n) {
        interop::check_pending();
        interop::raise_zoltra_args(error_tuple(ERR_SOS_WEIGHTS));
    }
    std::vector<int> ind((size_t) n);
    std::vector<double> wt((size_t) n);
    int t = to_int32(type);
    int beg = 0;
    for (int i = 0; i < n; ++i) {
        ind[(size_t) i] = var_index(self, item(vars, i));
        // Without weights the position supplies them: three variables get 1.0, 2.0 and 3.0, which
        // keeps the order of `vars` as the order of the set.
        wt[(size_t) i] = wts.is_none() ? i + 1.0 : as_double(item(wts, i));
    }
    // The library takes several sets at once. Here the set count is 1, so `t` and `beg` are passed
    // by address as arrays of one entry, and the single set begins at offset 0.
    int rc = ZTRaddsos(open_model(self), 1, n, &t, &beg, ptr_or_null(ind), ptr_or_null(wt));
    interop::check_solver(rc, self);
    return register_handle(self, statics.SOS, "_sos");
}

nb::object model_getSOS(nb::handle self, nb::handle sos) {
    int idx = to_int32(nb::handle(statics.extract_sos)(sos, "model"_a = self));
    int n = 0;
    // The null arrays make this a count call: it fills just `n`, from which the buffers for the
    // second call are sized.
    interop::check_solver(ZTRgetsos(open_model(self), &n, nullptr, nullptr, nullptr, nullptr, idx, 1), self);
    size_t cap = n > 0 ? (size_t) n : 0;
    std::vector<int> ind(cap);
    std::vector<double> wt(cap);
    int n2 = n, type = 0, beg = 0;
    interop::check_solver(ZTRgetsos(open_model(self), &n2, &type, &beg, ptr_or_null(ind), ptr_or_null(wt), idx, 1),
                          self);
    // The second call may report a different count in `n2`. Taking the smaller of the two keeps
    // the loop inside the buffers; with a capacity of 4 and a report of 6, four entries are read.
    // A negative report counts as zero.
    size_t cnt = std::min(cap, n2 > 0 ? (size_t) n2 : 0);
    interop::GcPause pause;
    nb::list vlist, wlist;
    for (size_t i = 0; i < cnt; ++i) {
        vlist.append(var_at(self, ind[i]));
        wlist.append(nb::float_(wt[i]));
    }
    return nb::make_tuple(nb::int_(type), vlist, wlist);
}

// ---- Max, min, abs, and, or, norm -------------------------------------------

enum class VarsKind { Max, Min, And, Or, Norm };

/// The operand indices of `vars` in iteration order; numbers among them
/// are folded into `constant` for max and min.
std::vector<int> operand_indices(nb::handle self, nb::handle vars_in, VarsKind kind, const char *method,
                                 double *constant) {
    // An owning reference is taken because `vars` may be replaced below by a new list, which this
    // function must keep alive while it iterates.
    nb::object vars = nb::borrow(vars_in);
    if (isinst(vars, statics.tupledict)) {
        std::string text = std::string("Passing a tupledict to ") + method + " is deprecated";
        deprecate(text.c_str());
        // `values()` of a dict is a view. Copying it into a list fixes the order and the number of
        // elements before the length is taken.
        vars = interop::own(PySequence_List(vars.attr("values")().ptr()));
    } else if (kind == VarsKind::Norm && isinst(vars, statics.MVar)) {
        // The dimension is tested before `tolist()`, since a 2-dim MVar would turn into a list of
        // lists and fail later with a less telling message.
        if (nb::cast<long>(vars.attr("ndim")) != 1) interop::raise(PyExc_TypeError, "Applicable only to 1-dim MVar");
        vars = vars.attr("tolist")();
    }
    // The reported length is an upper bound on the number of indices, because numbers among the
    // operands use up no slot.
    int cap = count_of(vars);
    std::vector<int> ind((size_t) cap);
    size_t count = 0;
    nb::object it = interop::own(PyObject_GetIter(vars.ptr()));
    nb::handle Var = nb::handle(statics.Var), MVar = nb::handle(statics.MVar);
    while (PyObject *raw = PyIter_Next(it.ptr())) {
        nb::object el = nb::steal(raw);
        if (isinst(el, Var) || isinst(el, MVar)) {
            // The index array has room for the reported length only.
            if (count >= (size_t) cap) interop::raise(PyExc_ValueError, "vars yields more elements than its length");
            ind[count++] = var_index(self, el);
        } else if ((kind == VarsKind::Max || kind == VarsKind::Min) && isscalar(el)) {
            double v = float_of(el);
            // Keeps the strongest number seen. For max, operands [x, 3, 5] with a start of -inf
            // leave a constant of 5 and just the index of x; for min the same list with a start of
            // +inf leaves 3.
            if (kind == VarsKind::Max ? v > *constant : v < *constant) *constant = v;
        } else {
            interop::raise_zoltra(ZTR_ERROR_INVALID_ARGUMENT, "Invalid data in vars array");
        }
    }
    // PyIter_Next returns null both at the end and on an error, so the pending error must be
    // looked for here. Without this an iterator that failed halfway would pass for a shorter
    // operand list.
    interop::check_pending();
    // Drops the slots that numbers did not use, as the callers take the operand count from
    // `ind.size()`.
    ind.resize(count);
    return ind;
}

nb::object add_maxmin(nb::handle self, nb::handle resvar, nb::handle vars, nb::handle constant, nb::handle name,
                      bool is_max) {
    setup(self);
    int res = var_index(self, resvar);
    double c;
    if (constant.is_none()) {
        // The default is the value that cannot win: -INFINITY for max and +INFINITY for min. Any
        // finite number among the operands then replaces it, and with no number at all the
        // constant does not bind.
        double inf = nb::cast<double>(ztr("INFINITY"));
        c = is_max ? -inf : inf;
    } else {
        c = as_double(constant);
    }
    // `c` goes in as the start value and comes back with the numbers of `vars` folded in, so this
    // must run before the library call that takes `c`. A given constant of 4 with max operands [x,
    // 7] is sent as 7.
    std::vector<int> ind = operand_indices(self, vars, is_max ? VarsKind::Max : VarsKind::Min,
                                           is_max ? "addGenConstrMax" : "addGenConstrMin", &c);
    nb::object nm = text_bytes(name);
    ZTRmodel *m = open_model(self);
    int n = (int) ind.size();
    int rc = is_max ? ZTRaddgenconstrMax(m, cstr(nm), res, n, ptr_or_null(ind), c)
                    : ZTRaddgenconstrMin(m, cstr(nm), res, n, ptr_or_null(ind), c);
    interop::check_solver(rc, self);
    return register_handle(self, statics.GenConstr, "_genconstrs");
}

nb::object model_addGenConstrMax(nb::handle self, nb::handle resvar, nb::handle vars, nb::handle constant,
                                 nb::handle name) {
    return add_maxmin(self, resvar, vars, constant, name, true);
}

nb::object model_addGenConstrMin(nb::handle self, nb::handle resvar, nb::handle vars, nb::handle constant,
                                 nb::handle name) {
    return add_maxmin(self, resvar, vars, constant, name, false);
}

nb::object model_addGenConstrAbs(nb::handle self, nb::handle resvar, nb::handle argvar, nb::handle name) {
    // Both columns and the name are converted before the library is called, so a foreign or
    // malformed argument raises while the model is still unchanged.
    setup(self);
    int res = var_index(self, resvar);
    int arg = var_index(self, argvar);
    nb::object nm = text_bytes(name);
    interop::check_solver(ZTRaddgenconstrAbs(open_model(self), cstr(nm), res, arg), self);
    return register_handle(self, statics.GenConstr, "_genconstrs");
}

nb::object add_andor(nb::handle self, nb::handle resvar, nb::handle vars, nb::handle name, bool is_and) {
    setup(self);
    int res = var_index(self, resvar);
    // No constant is passed, so operand_indices accepts variables alone here and refuses a number
    // with "Invalid data in vars array".
    std::vector<int> ind = operand_indices(self, vars, is_and ? VarsKind::And : VarsKind::Or,
                                           is_and ? "addGenConstrAnd" : "addGenConstrOr", nullptr);
    nb::object nm = text_bytes(name);
    ZTRmodel *m = open_model(self);
    int n = (int) ind.size();
    int rc = is_and ? ZTRaddgenconstrAnd(m, cstr(nm), res, n, ptr_or_null(ind))
                    : ZTRaddgenconstrOr(m, cstr(nm), res, n, ptr_or_null(ind));
    interop::check_solver(rc, self);
    return register_handle(self, statics.GenConstr, "_genconstrs");
}

nb::object model_addGenConstrAnd(nb::handle self, nb::handle resvar, nb::handle vars, nb::handle name) {
    return add_andor(self, resvar, vars, name, true);
}

nb::object model_addGenConstrOr(nb::handle self, nb::handle resvar, nb::handle vars, nb::handle name) {
    return add_andor(self, resvar, vars, name, false);
}

nb::object model_addGenConstrNorm(nb::handle self, nb::handle resvar, nb::handle vars, nb::handle which,
                                  nb::handle name) {
    setup(self);
    int res = var_index(self, resvar);
    // The Norm kind is what lets operand_indices unroll a 1-dim MVar into its elements. Numbers
    // are refused, as for and and or.
    std::vector<int> ind = operand_indices(self, vars, VarsKind::Norm, "addGenConstrNorm", nullptr);
    nb::object nm = text_bytes(name);
    ZTRmodel *m = open_model(self);
    double w = as_double(which);
    interop::check_solver(ZTRaddgenconstrNorm(m, cstr(nm), res, (int) ind.size(), ptr_or_null(ind), w), self);
    return register_handle(self, statics.GenConstr, "_genconstrs");
}

/// Operand list of a max, min, and, or or norm constraint: the count call
/// gives the header, the fill call the operands.
template <class FillCall>
nb::list read_operands(nb::handle self, int n, FillCall &&fill) {
    // Sized from the caller's count call. The fill call is given no place to report a count, so
    // `n` from the header call is the one that bounds the loop. A count of zero leaves a null
    // array and returns an empty list.
    size_t cap = n > 0 ? (size_t) n : 0;
    std::vector<int> vars(cap);
    interop::check_solver(fill(open_model(self), ptr_or_null(vars)), self);
    interop::GcPause pause;
    nb::list out;
    for (size_t i = 0; i < cap; ++i) out.append(var_at(self, vars[i]));
    return out;
}

nb::object model_getGenConstrMax(nb::handle self, nb::handle gc) {
    int idx = genconstr_index(self, gc);
    int res = 0, n = 0;
    double c = 0;
    // First of two calls. With a null operand array it yields the result column, the operand count
    // and the constant; read_operands then makes the second call, with nulls for everything but
    // the operands.
    interop::check_solver(ZTRgetgenconstrMax(open_model(self), idx, &res, &n, nullptr, &c), self);
    nb::list vars = read_operands(
        self, n, [&](ZTRmodel *m, int *v) { return ZTRgetgenconstrMax(m, idx, nullptr, nullptr, v, nullptr); });
    return nb::make_tuple(var_at(self, res), vars, nb::float_(c));
}

nb::object model_getGenConstrMin(nb::handle self, nb::handle gc) {
    int idx = genconstr_index(self, gc);
    int res = 0, n = 0;
    double c = 0;
    // Same two-call pattern as for max. The constant returned is the folded one, so numbers that
    // were passed among the operands come back as part of it and not in the operand list.
    interop::check_solver(ZTRgetgenconstrMin(open_model(self), idx, &res, &n, nullptr, &c), self);
    nb::list vars = read_operands(
        self, n, [&](ZTRmodel *m, int *v) { return ZTRgetgenconstrMin(m, idx, nullptr, nullptr, v, nullptr); });
    return nb::make_tuple(var_at(self, res), vars, nb::float_(c));
}

nb::object model_getGenConstrAbs(nb::handle self, nb::handle gc) {
    int idx = genconstr_index(self, gc);
    int res = 0, arg = 0;
    interop::check_solver(ZTRgetgenconstrAbs(open_model(self), idx, &res, &arg), self);
    // The result variable is looked up in a statement of its own, because C++ leaves the
    // evaluation order of the arguments to make_tuple open.
    nb::object r = var_at(self, res);
    return nb::make_tuple(r, var_at(self, arg));
}

nb::object get_andor(nb::handle self, nb::handle gc, bool is_and) {
    int idx = genconstr_index(self, gc);
    // Both getters have the same signature, so one pointer serves the count call here and the fill
    // call inside read_operands, and the two calls cannot end up on different functions.
    auto call = is_and ? &ZTRgetgenconstrAnd : &ZTRgetgenconstrOr;
    int res = 0, n = 0;
    interop::check_solver(call(open_model(self), idx, &res, &n, nullptr), self);
    nb::list vars = read_operands(self, n, [&](ZTRmodel *m, int *v) { return call(m, idx, nullptr, nullptr, v); });
    return nb::make_tuple(var_at(self, res), vars);
}

nb::object model_getGenConstrAnd(nb::handle self, nb::handle gc) { return get_andor(self, gc, true); }
nb::object model_getGenConstrOr(nb::handle self, nb::handle gc) { return get_andor(self, gc, false); }

nb::object model_getGenConstrNorm(nb::handle self, nb::handle gc) {
    int idx = genconstr_index(self, gc);
    int res = 0, n = 0;
    double which = 0;
    interop::check_solver(ZTRgetgenconstrNorm(open_model(self), idx, &res, &n, nullptr, &which), self);
    nb::list vars = read_operands(
        self, n, [&](ZTRmodel *m, int *v) { return ZTRgetgenconstrNorm(m, idx, nullptr, nullptr, v, nullptr); });
    nb::object w = nb::float_(which);
    // A stored order at or above ZTR.INFINITY is handed back as Python's own `inf`, so callers can
    // test it with math.isinf. The constant is read at the call, and interop::check gets the
    // comparison result first because comparing Python objects can fail.
    if (interop::check(PyObject_RichCompareBool(w.ptr(), ztr("INFINITY").ptr(), Py_GE)) == 1) w = nb::float_(INFINITY);
    return nb::make_tuple(var_at(self, res), vars, w);
}

// ---- Expression arrays (opcode, data, parent) ---------------------------------

/// Expression arrays in the solver's form, checked and converted.
struct SolverTree {
    // The three vectors run in parallel: entry i of each describes node i. At a variable node
    // `data` carries the column number as a double, so a variable in column 4 is stored as 4.0.
    // The narrowing in `size()` relies on solver_tree having refused lengths above INT_MAX.
    std::vector<int> opcode;
    std::vector<double> data;
    std::vector<int> parent;
    int size() const { return (int) opcode.size(); }
};

[[noreturn]] void raise_inconsistent() {
    interop::raise(PyExc_ValueError, "Expression arrays have inconsistent length");
}

/// The checks and conversions of the three arrays shared by every adder of
/// trees. `data` is walked by iteration and must yield exactly n entries:
/// fewer would leave nodes without data, more would overrun the array.
SolverTree solver_tree(nb::handle self, nb::handle opcode, nb::handle data, nb::handle parent) {
    Py_ssize_t n = interop::length(opcode);
    Py_ssize_t nd = interop::length(data);
    Py_ssize_t np = interop::length(parent);
    // Lengths are compared before anything is converted, so arrays that do not match raise this
    // error and not one about a single entry.
    if (n != nd || n != np) raise_inconsistent();
    if (n > INT_MAX) raise_overflow();
    SolverTree t;
    t.opcode.resize((size_t) n);
    t.data.resize((size_t) n);
    t.parent.resize((size_t) n);
    for (Py_ssize_t i = 0; i < n; ++i) {
        t.opcode[(size_t) i] = to_int32(item(opcode, i));
        t.parent[(size_t) i] = to_int32(item(parent, i));
    }
    nb::handle Var = nb::handle(statics.Var), MVar = nb::handle(statics.MVar);
    nb::object it = interop::own(PyObject_GetIter(data.ptr()));
    Py_ssize_t i = 0;
    while (PyObject *raw = PyIter_Next(it.ptr())) {
        nb::object d = nb::steal(raw);
        // Tested before the write: an iterator that yields more than its reported length would
        // otherwise write past the end of `t.data`.
        if (i >= n) raise_inconsistent();
        // The caller's own opcode entry decides, compared with the constants
        // as they stand at each test.
        nb::object op = item(opcode, i);
        bool is_var = py_equal(op, ztr("OPCODE_VARIABLE"));
        bool is_const = !is_var && py_equal(op, ztr("OPCODE_CONSTANT"));
        double v;
        // Chooses by opcode how an entry is read. With opcodes [an operator, OPCODE_VARIABLE,
        // OPCODE_CONSTANT] and data [-1, x, 2], where x is column 4, the result is [-1.0, 4.0,
        // 2.0]. Operator nodes accept whatever converts to a float; a plain number at a variable
        // node or a Var at a constant node falls through to the error.
        if (!is_var && !is_const) v = float_of(d);
        else if (is_var && isinst(d, Var)) v = (double) var_index(self, d);
        else if (is_var && isinst(d, MVar)) v = (double) var_index(self, d.attr("item")());
        else if (is_const && isscalar(d)) v = float_of(d);
        else interop::raise(PyExc_ValueError, "unexpected entry in data[%zd]", i);
        t.data[(size_t) i] = v;
        ++i;
    }
    // An error raised by the iterator itself must be reported before the count is judged, or it
    // would be hidden behind the message about inconsistent length.
    interop::check_pending();
    if (i != n) raise_inconsistent();
    return t;
}

/// Reads a tree from the library with a count call and a fill call, and
/// turns it into the lists (opcode, data, parent) with the model's own Var
/// handles at variable nodes. `call(n, op, data, parent)` makes one call.
template <class Call>
nb::object read_tree(nb::handle self, int n, Call &&call) {
    size_t cap = n > 0 ? (size_t) n : 0;
    std::vector<int> op(cap), par(cap);
    std::vector<double> dat(cap);
    // Goes in as the counted size and is passed by address, so the fill call can report how many
    // nodes it wrote.
    int got = n;
    interop::check_solver(call(&got, ptr_or_null(op), ptr_or_null(dat), ptr_or_null(par)), self);
    // The arrays were sized by the count call; never read past them.
    size_t cnt = std::min(cap, got > 0 ? (size_t) got : 0);
    interop::GcPause pause;
    nb::list ops, datas, parents;
    // Read once per tree, unlike in solver_tree: the opcodes compared with it come from the
    // library and not from the caller.
    nb::object op_var = ztr("OPCODE_VARIABLE");
    for (size_t i = 0; i < cnt; ++i) {
        nb::object o = nb::int_(op[i]);
        ops.append(o);
        parents.append(nb::int_(par[i]));
        // The data of a variable node is a column number in a double. var_at_double turns it into
        // the model's handle; other nodes keep their number as a plain float.
        if (py_equal(o, op_var)) datas.append(var_at_double(self, dat[i]));
        else datas.append(nb::float_(dat[i]));
    }
    return nb::make_tuple(ops, datas, parents);
}

// ---- Nonlinear general constraints --------------------------------------------

nb::object model__add_one_genconstrnl_adv(nb::handle self, nb::handle resvar, nb::handle opcode, nb::handle data,
                                          nb::handle parent, nb::handle name) {
    // The single adder that the scalar, array and deprecated forms all end in. The tree is fully
    // checked and converted before the library sees it, and one handle is registered per
    // successful call.
    setup(self);
    int res = var_index(self, resvar);
    SolverTree t = solver_tree(self, opcode, data, parent);
    nb::object nm = text_bytes(name);
    int rc = ZTRaddgenconstrNL(open_model(self), cstr(nm), res, t.size(), ptr_or_null(t.opcode), ptr_or_null(t.data),
                               ptr_or_null(t.parent));
    interop::check_solver(rc, self);
    return register_handle(self, statics.GenConstr, "_genconstrs");
}

/// The names of an n-dimensional add: one per element in the shape of the
/// array for a true `name`, else a 0-d array of the empty name that every
/// element shares.
nb::object nd_names(nb::handle np, nb::handle name, nb::handle shape) {
    CellNames names = cell_names(name, shape);
    if (names.given()) return names.cells;
    // A 0-d array has no shape of its own, so nditer can stretch it over every element. That works
    // because the callers' flags leave the names operand without "no_broadcast".
    return np.attr("array")("", "dtype"_a = "O");
}

/// Runs `body(chunk)` over every chunk of a buffered external-loop nditer
/// of `ops`, used as a context manager so that buffered writes reach their
/// arrays on every exit.
template <class Body>
void for_each_chunk(nb::handle np, nb::list ops, nb::list op_flags, Body &&body) {
    // "refs_ok" is required since the operands are arrays of Python objects. "external_loop" hands
    // over 1-d chunks in place of single elements, and "reduce_ok" lets an operand marked
    // "readwrite" be broadcast, as the indicator adder may need; nditer refuses that without it.
    nb::list flags;
    for (const char *f : {"refs_ok", "external_loop", "reduce_ok", "buffered"}) flags.append(nb::str(f));
    nb::object it = np.attr("nditer")(ops, "flags"_a = flags, "op_flags"_a = op_flags);
    // Every element makes a handle and some temporaries.
    interop::GcPause pause;
    interop::for_each_step(it, body);
}

// Builds nditer's `op_flags`: one inner list per operand. The inner lists must stand in the same
// order as the operands in `ops`.
nb::list flag_list(std::initializer_list<std::initializer_list<const char *>> spec) {
    nb::list out;
    for (auto &one : spec) {
        nb::list l;
        for (const char *f : one) l.append(nb::str(f));
        out.append(l);
    }
    return out;
}

nb::object model_addGenConstrNL_body(nb::handle self, nb::handle resvar, nb::handle nle_in, nb::handle name) {
    nb::object nle = nb::handle(statics.coerce_into_nlexpr)(nle_in);
    // The warning is issued before anything is added. Under a filter that turns warnings into
    // errors it raises, and the model must not have changed by then.
    deprecate("Model.addGenConstrNL() is deprecated. Please use Model.addNLConstr() instead.");
    nb::handle MVar = nb::handle(statics.MVar), MNLExpr = nb::handle(statics.MNLExpr);
    // With neither an MVar nor an MNLExpr there is one constraint and its plain handle is
    // returned. If either is an array type, the loop below runs and the result is an MGenConstr,
    // even when it holds a single element.
    if (!isinst(resvar, MVar) && !isinst(nle, MNLExpr)) {
        nb::object arrays = nle.attr("_root").attr("_to_array_repr")();
        return self.attr("_add_one_genconstrnl_adv")(resvar, arrays[0], arrays[1], arrays[2], name);
    }
    nb::object np = interop::numpy();
    // A lone Var or NLExpr becomes a 0-d object array so both sides can go through the same
    // iterator. The "no_broadcast" flags below mean it is not stretched: a 0-d side against a side
    // of shape (3,) is refused by nditer.
    nb::object R = isinst(resvar, statics.Var) ? np.attr("array")(resvar, "dtype"_a = "O") : resvar.attr("_vararr");
    nb::object E = isinst(nle, statics.NLExpr) ? np.attr("array")(nle, "dtype"_a = "O") : nle.attr("_nlearr");
    nb::object shape = E.attr("shape");
    nb::object out = np.attr("empty")(shape, "dtype"_a = "O");
    // nditer refuses operands of size zero unless told otherwise, so an empty shape returns its
    // empty result before the iterator is made.
    if (nb::cast<Py_ssize_t>(out.attr("size")) == 0) return nb::handle(statics.MGenConstr)(out);
    nb::object names = nd_names(np, name, shape);
    // Looked up on the object, so an override in a Python subclass is honoured, and looked up once
    // for the whole loop.
    nb::object adder = self.attr("_add_one_genconstrnl_adv");
    nb::list ops;
    ops.append(R);
    ops.append(E);
    ops.append(names);
    ops.append(out);
    for_each_chunk(
        np, ops,
        flag_list(
            {{"readonly", "no_broadcast"}, {"readonly", "no_broadcast"}, {"readonly"}, {"writeonly", "no_broadcast"}}),
        [&](nb::handle chunk) {
            // The positions follow the order of the appends to `ops`: result variable, expression,
            // name, output. The operand flags follow the same order, so a change in one place
            // needs all three changed.
            nb::object r = chunk[0], e = chunk[1], m = chunk[2], o = chunk[3];
            Py_ssize_t len = nb::len(r);
            for (Py_ssize_t k = 0; k < len; ++k) {
                nb::object arrays = item(e, k).attr("_to_array_repr")();
                nb::object h = adder(item(r, k), arrays[0], arrays[1], arrays[2], item(m, k));
                // Stored through the iterator's chunk, which may be a buffer and not `out` itself.
                // The values are sure to be in `out` once for_each_chunk has closed the iterator.
                o[nb::int_(k)] = h;
            }
        });
    return nb::handle(statics.MGenConstr)(out);
}

/// All elements or none: what a failed add made is taken back.
nb::object model_addGenConstrNL(nb::handle self, nb::handle resvar, nb::handle nle_in, nb::handle name) {
    return all_or_nothing(self, ZTR_KIND_GENCONSTR, "_genconstrs",
                          [&] { return model_addGenConstrNL_body(self, resvar, nle_in, name); });
}

nb::object model_addGenConstrNLAdv(nb::handle self, nb::handle resvar, nb::handle opcode, nb::handle data,
                                   nb::handle parent, nb::handle name) {
    deprecate("Model.addGenConstrNLAdv() is deprecated. Please use Model.addNLConstrAdv() instead.");
    return self.attr("_add_one_genconstrnl_adv")(resvar, opcode, data, parent, name);
}

nb::object model__get_one_genconstrnl_adv(nb::handle self, nb::handle gc) {
    int idx = genconstr_index(self, gc);
    int res = 0, n = 0;
    // Count call: the three null arrays leave just the result column and the number of nodes to be
    // filled. read_tree then sizes its buffers from `n` and makes the second call through the
    // lambda.
    interop::check_solver(ZTRgetgenconstrNL(open_model(self), idx, &res, &n, nullptr, nullptr, nullptr), self);
    nb::object t = read_tree(self, n, [&](int *got, int *op, double *dat, int *par) {
        return ZTRgetgenconstrNL(open_model(self), idx, &res, got, op, dat, par);
    });
    return nb::make_tuple(var_at(self, res), t[0], t[1], t[2]);
}

nb::object model_getGenConstrNLAdv(nb::handle self, nb::handle gc) {
    deprecate("Model.getGenConstrNLAdv() is deprecated. Please use Model.getNLConstrLHSAdv() instead.");
    return self.attr("_get_one_genconstrnl_adv")(gc);
}

nb::object model_getGenConstrNL(nb::handle self, nb::handle gc) {
    deprecate("Model.getGenConstrNL() is deprecated. Please use Model.getNLConstrLHS() instead.");
    // Goes through the bound method and not the C++ function, so an override may return some other
    // iterable. The loop below therefore unpacks it the way Python unpacks into four names.
    nb::object r = self.attr("_get_one_genconstrnl_adv")(gc);
    nb::object it = interop::own(PyObject_GetIter(r.ptr()));
    nb::object parts[4];
    for (auto &p : parts) {
        PyObject *raw = PyIter_Next(it.ptr());
        if (!raw) {
            // A null from the iterator can mean an error or simply the end. The pending error, if
            // there is one, is raised in preference to the unpacking message.
            interop::check_pending();
            interop::raise(PyExc_ValueError, "not enough values to unpack (expected 4)");
        }
        p = nb::steal(raw);
    }
    // One more step is tried to prove that the iterator is exhausted. The extra object is an owned
    // reference, so it is released before the exception leaves the function.
    if (PyObject *extra = PyIter_Next(it.ptr())) {
        Py_DECREF(extra);
        interop::raise(PyExc_ValueError, "too many values to unpack (expected 4)");
    }
    interop::check_pending();
    // Part 0 is the result variable and parts 1 to 3 are opcode, data and parent, from which the
    // expression is rebuilt.
    nb::object expr = nb::handle(statics.NLExpr).attr("_from_array_repr")(parts[1], parts[2], parts[3]);
    return nb::make_tuple(parts[0], expr);
}

// ---- Nonlinear constraints ----------------------------------------------------

nb::object model_addNLConstrAdv(nb::handle self, nb::handle opcode, nb::handle data, nb::handle parent,
                                nb::handle sense, nb::handle rhs, nb::handle name) {
    setup(self);
    SolverTree t = solver_tree(self, opcode, data, parent);
    if (!PyUnicode_Check(sense.ptr())) interop::raise(PyExc_TypeError, "Sense must be a string");
    // The library takes the sense as one byte, so just the first character counts: "<=" is sent as
    // '<'. The type check above ensures that item 0 is a character and not, say, the first entry
    // of a list.
    char s = construct::ord_byte(item(sense, 0));
    if (!isscalar(rhs)) interop::raise(PyExc_TypeError, "RHS must be numeric");
    double r = float_of(rhs);
    nb::object nm = text_bytes(name);
    int rc = ZTRaddnlconstr(open_model(self), t.size(), ptr_or_null(t.opcode), ptr_or_null(t.data),
                            ptr_or_null(t.parent), s, r, cstr(nm));
    interop::check_solver(rc, self);
    return register_handle(self, statics.NLConstr, "_nlconstrs");
}

nb::object model_addNLConstr(nb::handle self, nb::handle lhs, nb::handle sense, nb::handle rhs, nb::handle name) {
    nb::object e = nb::handle(statics.coerce_into_nlexpr)(lhs);
    nb::object arrays = e.attr("_root").attr("_to_array_repr")();
    // Hands over the flattened tree only. The checks of sense and right-hand side, and the call to
    // `_setup`, are made by addNLConstrAdv.
    return self.attr("addNLConstrAdv")(arrays[0], arrays[1], arrays[2], sense, rhs, name);
}

nb::object model__add_one_nlconstr(nb::handle self, nb::handle lhs, nb::handle sense, nb::handle rhs, nb::handle name) {
    nb::object e;
    double r;
    // The library keeps a numeric right-hand side. A scalar `rhs` is passed on as it is; anything
    // else is moved to the left. For example x*y <= z becomes x*y - z <= 0.0, while x*y <= 3 keeps
    // 3.0 on the right.
    if (isscalar(rhs)) {
        e = nb::handle(statics.coerce_into_nlexpr)(lhs);
        r = float_of(rhs);
    } else {
        nb::object diff = interop::own(PyNumber_Subtract(lhs.ptr(), rhs.ptr()));
        e = nb::handle(statics.coerce_into_nlexpr)(diff);
        r = 0.0;
    }
    nb::object arrays = e.attr("_root").attr("_to_array_repr")();
    return self.attr("addNLConstrAdv")(arrays[0], arrays[1], arrays[2], sense, nb::float_(r), name);
}

nb::object model__add_mnlconstr_zerorhs_body(nb::handle self, nb::handle lhs, nb::handle sense, nb::handle name) {
    nb::object np = interop::numpy();
    // Behaves like a Python `assert`: it is tested when assertions are enabled and raises a bare
    // AssertionError without text.
    if (interop::assertions_enabled() && !isinst(lhs, statics.MNLExpr)) interop::raise_object(PyExc_AssertionError);
    nb::object E = lhs.attr("_nlearr");
    nb::object shape = E.attr("shape");
    nb::object out = np.attr("empty")("dtype"_a = "O", "shape"_a = shape);
    if (nb::cast<Py_ssize_t>(out.attr("size")) == 0) return nb::handle(statics.MNLConstr)(out);
    nb::object names = nd_names(np, name, shape);
    nb::object adder = self.attr("addNLConstrAdv");
    nb::object unpack = nb::borrow(nb::handle(statics.unpack_minus));
    nb::list ops;
    ops.append(E);
    ops.append(names);
    ops.append(out);
    for_each_chunk(np, ops, flag_list({{"readonly", "no_broadcast"}, {"readonly"}, {"writeonly", "no_broadcast"}}),
                   [&](nb::handle chunk) {
                       nb::object e = chunk[0], m = chunk[1], o = chunk[2];
                       Py_ssize_t len = nb::len(e);
                       for (Py_ssize_t k = 0; k < len; ++k) {
                           // Splits the element into an expression and a second part that is
                           // passed as the right-hand side. An element that splits into (e, c) is
                           // added as `e sense c`, although the method as a whole stands for a
                           // right-hand side of zero.
                           nb::object pair = unpack(item(e, k));
                           nb::object expr, c;
                           {
                               nb::object it = interop::own(PyObject_GetIter(pair.ptr()));
                               PyObject *a = PyIter_Next(it.ptr());
                               // The second step is taken only if the first gave an object, so
                               // PyIter_Next is not called again with an error pending.
                               PyObject *b = a ? PyIter_Next(it.ptr()) : nullptr;
                               if (!a || !b) {
                                   // `a` is still a raw owned reference here and both calls below
                                   // can throw, so it must be released first. Py_XDECREF allows
                                   // for the case where the first step already failed.
                                   Py_XDECREF(a);
                                   interop::check_pending();
                                   interop::raise(PyExc_ValueError, "not enough values to unpack (expected 2)");
                               }
                               expr = nb::steal(a);
                               c = nb::steal(b);
                           }
                           // Converting to a real tuple is what permits PyTuple_GET_SIZE on the
                           // next line, as that macro does no type check. It also accepts an
                           // override that returns a list.
                           nb::object arrays = interop::own(PySequence_Tuple(expr.attr("_to_array_repr")().ptr()));
                           if (PyTuple_GET_SIZE(arrays.ptr()) != 3)
                               interop::raise(PyExc_ValueError, "expected 3 expression arrays");
                           o[nb::int_(k)] = adder(arrays[0], arrays[1], arrays[2], sense, c, item(m, k));
                       }
                   });
    return nb::handle(statics.MNLConstr)(out);
}

/// All elements or none: what a failed add made is taken back.
nb::object model__add_mnlconstr_zerorhs(nb::handle self, nb::handle lhs, nb::handle sense, nb::handle name) {
    return all_or_nothing(self, ZTR_KIND_NLCONSTR, "_nlconstrs",
                          [&] { return model__add_mnlconstr_zerorhs_body(self, lhs, sense, name); });
}

/// Refuses a handle that is not a nonlinear constraint of this model: its
/// index would read this model's constraint of the same number.
void check_own_nlconstr(nb::handle self, nb::handle nlc) {
    // The type test must come first: the cast to HandleLayout below reads the `cmodel` field
    // straight from the object's memory, which is valid just for this type and its subclasses.
    bool own = PyObject_TypeCheck(nlc.ptr(), reinterpret_cast<PyTypeObject *>(statics.NLConstr)) != 0;
    if (own) {
        interop::ModelOwner owner(self.attr("_cmodel"), interop::ModelOwner::Compare::identical);
        // A handle without a model is no model's, a freed one's included.
        nb::object theirs = nb::borrow(reinterpret_cast<interop::HandleLayout *>(nlc.ptr())->cmodel);
        // The tests are ordered so that `holds` sees a real object: a null field and None are
        // ruled out before it is called.
        own = theirs && !theirs.is_none() && owner.holds(theirs.ptr());
    }
    if (!own) interop::raise_not_in_model(ZTR_ERROR_NOT_IN_MODEL, "Constraint");
}

nb::object model_getNLConstrLHSAdv(nb::handle self, nb::handle nlc) {
    // `__cindex__` yields a bare number that says nothing about its model. It must not reach the
    // library until check_own_nlconstr has passed on the next line.
    int idx = to_int32(nlc.attr("__cindex__")());
    check_own_nlconstr(self, nlc);
    int n = 0;
    interop::check_solver(ZTRgetnlconstr(open_model(self), idx, &n, nullptr, nullptr, nullptr), self);
    return read_tree(self, n, [&](int *got, int *op, double *dat, int *par) {
        return ZTRgetnlconstr(open_model(self), idx, got, op, dat, par);
    });
}

nb::object model_getNLConstrLHS(nb::handle self, nb::handle nlc) {
    // The number of arrays is checked because the call goes through the bound method, which a
    // subclass may override, and the entries are then taken by position.
    nb::object t = self.attr("getNLConstrLHSAdv")(nlc);
    if (nb::len(t) != 3) interop::raise(PyExc_ValueError, "expected 3 expression arrays");
    return nb::handle(statics.NLExpr).attr("_from_array_repr")(t[0], t[1], t[2]);
}

// ---- Indicator constraints ---------------------------------------------------

[[noreturn]] void raise_invalid(const char *text) { interop::raise_zoltra(ZTR_ERROR_INVALID_ARGUMENT, text); }

/// The three lists of a flattened LinExpr, read from its layout.
struct Row {
    // Owning references, so a row stays usable after its LinExpr is gone. The indicator front door
    // relies on this when it passes a temporary LinExpr to row_of.
    nb::object vars, coeffs;
    double constant;
};

Row row_of(nb::handle le) {
    if (!PyObject_TypeCheck(le.ptr(), statics.LinExpr)) interop::raise(PyExc_TypeError, "expected a LinExpr");
    // Must run before the layout is read, since the fields are expected in flattened form. The
    // type check above it is what makes the cast to LinExprLayout valid, and null lists are
    // refused before they can be borrowed.
    le.attr("_flatten")();
    auto *lay = reinterpret_cast<interop::LinExprLayout *>(le.ptr());
    if (!lay->coeffs || !lay->vars) interop::raise(PyExc_TypeError, "expected a LinExpr");
    return {nb::borrow(lay->vars), nb::borrow(lay->coeffs), lay->constant};
}

nb::object new_linexpr(nb::handle o) {
    return interop::own(PyObject_CallOneArg((PyObject *) statics.LinExpr, o.ptr()));
}

/// The indicator's value, 0 or 1. A fraction or NaN is refused with the
/// library's text for a value out of range, not truncated to an int.
int indicator_value(nb::handle binval) {
    PyNumberMethods *num = Py_TYPE(binval.ptr())->tp_as_number;
    // Selects types that convert to a float but are not integers. An int, or an object with
    // `__index__`, goes straight to to_int32, so a whole number such as 2 is passed on and left
    // for the library to judge.
    bool fractional = !PyLong_Check(binval.ptr()) && !PyIndex_Check(binval.ptr()) && num && num->nb_float;
    if (fractional) {
        double v = float_of(binval);
        // NaN differs from both 0.0 and 1.0, so it is refused along with fractions. 1.0 gives 1,
        // and 0.5 raises where truncation would have made it 0.
        if (v != 0.0 && v != 1.0) {
            nb::object text = nb::str("Indicator value must be 0 or 1, not {}").format(binval);
            interop::raise_zoltra(ZTR_ERROR_INVALID_ARGUMENT, nb::str(text).c_str());
        }
        return v == 1.0 ? 1 : 0;
    }
    return to_int32(binval);
}

nb::object model__addSingleGenConstrIndicator(nb::handle self, nb::handle binvar, nb::handle binval, nb::handle myvars,
                                              nb::handle mycoeffs, nb::handle sense, nb::handle rhs, nb::handle name) {
    int bin = to_int32(binvar.attr("__cindex__")());
    // A negative index or a variable of another model is refused. The library sees plain column
    // numbers, so a foreign variable with index 5 would silently stand for column 5 of this model.
    if (bin < 0 || !truth(self.attr("_owns")(binvar))) interop::raise_not_in_model(ZTR_ERROR_NOT_IN_MODEL, "Variable");
    int bval = indicator_value(binval);
    int n = count_of(myvars);
    std::vector<int> ind((size_t) n);
    std::vector<double> val((size_t) n);
    nb::object owns = self.attr("_owns");
    for (int i = 0; i < n; ++i) {
        nb::object v = item(myvars, i);
        ind[(size_t) i] = to_int32(v.attr("__cindex__")());
        val[(size_t) i] = float_of(item(mycoeffs, i));
        // Ownership is checked per entry while the arrays are filled, so one foreign variable
        // stops the whole constraint before the library is called.
        if (ind[(size_t) i] < 0 || !truth(owns(v))) interop::raise_not_in_model(ZTR_ERROR_NOT_IN_MODEL, "Variable");
    }
    char s = construct::ord_byte(item(sense, 0));
    double r = float_of(rhs);
    // The front door hands every name over as a str; None reaching this
    // adder is refused by the conversion.
    nb::object nm = text_bytes(name, false);
    // Takes `n` by address, so the count may change here. The call below must use the updated `n`
    // and not the size of the vectors, which stays what it was.
    ZTRclean2(&n, ptr_or_null(ind), ptr_or_null(val));
    int rc =
        ZTRaddgenconstrIndicator(open_model(self), cstr(nm), bin, bval, n, ptr_or_null(ind), ptr_or_null(val), s, r);
    interop::check_solver(rc, self);
    return register_handle(self, statics.GenConstr, "_genconstrs");
}

nb::object model__addNDGenConstrIndicator_body(nb::handle self, nb::handle binvar, nb::handle binval, nb::handle lhs,
                                               nb::handle sense, nb::handle rhs, nb::handle name) {
    nb::object np = interop::numpy();
    nb::handle ndarray = np.attr("ndarray");
    nb::handle MVar = nb::handle(statics.MVar), MLinExpr = nb::handle(statics.MLinExpr);
    nb::object B;
    // A single Var becomes a 0-d array, and an MVar gives its array of variables. The other
    // operands are normalised in the same way, so one iterator can run over all of them.
    if (isinst(binvar, statics.Var)) B = np.attr("array")(binvar);
    else if (isinst(binvar, MVar)) B = binvar.attr("_vararr");
    else raise_invalid("'binvar' must be a Var or MVar");
    if (!isinst(binval, ndarray) && !isscalar(binval)) raise_invalid("'binval' must be a scalar or ndarray");
    nb::object L;
    if (isinst(lhs, MVar)) {
        // The MVar is turned into its full form because the loop below needs an array with one
        // LinExpr per element.
        L = MLinExpr.attr("_from_mvar")(lhs, "force_full"_a = true).attr("_learr");
    } else if (isinst(lhs, MLinExpr)) {
        nb::object le = nb::borrow(lhs);
        le.attr("_flatten")();
        // A compact MLinExpr is expanded first, since the loop reads single LinExpr objects from
        // `_learr`. `le` is a local reference, so rebinding it leaves the caller's variable as it
        // was.
        if (truth(le.attr("_is_compact"))) le = le.attr("_to_full")();
        L = le.attr("_learr");
    } else if (isinst(lhs, statics.Var)) {
        L = np.attr("array")(new_linexpr(lhs));
    } else if (PyObject_TypeCheck(lhs.ptr(), statics.LinExpr)) {
        nb::object le = new_linexpr(lhs);
        le.attr("_flatten")();
        L = np.attr("array")(le);
    } else if (isinst(lhs, ndarray)) {
        nb::object t = MLinExpr.attr("_zeros_full")(lhs.attr("shape"));
        // Adding the numbers to an expression of zeros turns each of them into the constant of a
        // LinExpr. An in-place add may return another object, so its result must replace `t`.
        t = interop::own(PyNumber_InPlaceAdd(t.ptr(), lhs.ptr()));
        L = t.attr("_learr");
    } else if (isscalar(lhs)) {
        L = np.attr("array")(new_linexpr(lhs));
    } else {
        raise_invalid("Invalid lhs argument for general constraint of indicator type");
    }
    nb::object R;
    if (isinst(rhs, ndarray)) R = nb::borrow(rhs);
    else if (isscalar(rhs)) R = np.attr("array")(rhs);
    else raise_invalid("Invalid rhs argument for general constraint of indicator type");
    nb::handle bshapes = nb::handle(statics.broadcast_shapes);
    nb::object lshape = L.attr("shape"), bshape = B.attr("shape");
    // The result takes the broadcast shape of both sides of the constraint; the indicator has no
    // say in it. A left side of shape (3,) with a scalar right side gives (3,).
    nb::object shape = bshapes(lshape, R.attr("shape"));
    if (isinst(binval, ndarray)) {
        nb::object vshape = binval.attr("shape");
        // `binval` may be stretched to fit `binvar` but not the reverse. For `binvar` (3,), a
        // `binval` of (1,) is accepted, while (2, 3) would enlarge the shape to (2, 3) and is
        // refused.
        if (!py_equal(bshapes(bshape, vshape), bshape))
            interop::raise(PyExc_ValueError, "broadcasting not allowed for binvar shape %S across binval shape %S",
                           bshape.ptr(), vshape.ptr());
    }
    // In the same way the indicator must fit into the shape of the left side. A left side of (2,
    // 3) accepts `binvar` of (3,), which then serves both rows; a left side of (3,) with `binvar`
    // of (2, 3) is refused.
    if (!py_equal(bshapes(lshape, bshape), lshape))
        interop::raise(PyExc_ValueError, "broadcasting not allowed for constraint shape %S across predicate shape %S",
                       lshape.ptr(), bshape.ptr());
    nb::object out = np.attr("empty")("shape"_a = shape, "dtype"_a = "O");
    if (nb::cast<Py_ssize_t>(out.attr("size")) == 0) return nb::handle(statics.MGenConstr)(out);
    nb::object names = nd_names(np, name, shape);
    nb::object adder = self.attr("_addSingleGenConstrIndicator");
    nb::list ops;
    // This order is repeated by the flag list and by the chunk positions below. `binval` may still
    // be a bare scalar here; nditer turns it into a 0-d operand.
    for (nb::handle o : {B.ptr(), binval.ptr(), L.ptr(), R.ptr(), names.ptr(), out.ptr()}) ops.append(o);
    for_each_chunk(
        np, ops,
        flag_list(
            {{"readwrite"}, {"readonly"}, {"readwrite"}, {"readonly"}, {"readwrite"}, {"writeonly", "no_broadcast"}}),
        [&](nb::handle chunk) {
            nb::object b = chunk[0], v = chunk[1], l = chunk[2], r = chunk[3], m = chunk[4], o = chunk[5];
            Py_ssize_t len = nb::len(b);
            for (Py_ssize_t k = 0; k < len; ++k) {
                nb::object le = item(l, k);
                Row row = row_of(le);
                nb::object c = interop::own(PyFloat_FromDouble(row.constant));
                // The solver row has no constant on its left side, so it is moved to the right: x
                // + 2 <= 5 is added as x <= 3.0.
                nb::object rk = interop::own(PyNumber_Subtract(item(r, k).ptr(), c.ptr()));
                o[nb::int_(k)] = adder(item(b, k), item(v, k), row.vars, row.coeffs, sense, rk, item(m, k));
            }
        });
    return nb::handle(statics.MGenConstr)(out);
}

/// All elements or none: what a failed add made is taken back.
nb::object model__addNDGenConstrIndicator(nb::handle self, nb::handle binvar, nb::handle binval, nb::handle lhs,
                                          nb::handle sense, nb::handle rhs, nb::handle name) {
    return all_or_nothing(self, ZTR_KIND_GENCONSTR, "_genconstrs", [&] {
        return model__addNDGenConstrIndicator_body(self, binvar, binval, lhs, sense, rhs, name);
    });
}

void check_indicator_sense(nb::handle sense) {
    // One sense applies to every element; an array or a list of senses
    // would be compared as a whole.
    if (PyList_Check(sense.ptr()) || PyTuple_Check(sense.ptr()) || isinst(sense, interop::numpy().attr("ndarray")))
        raise_invalid(
            "Invalid sense argument for general constraint of indicator type: one sense "
            "(ZTR.LESS_EQUAL, ZTR.GREATER_EQUAL or ZTR.EQUAL) for every element, not an array of senses");
    for (const char *s : {"LESS_EQUAL", "EQUAL", "GREATER_EQUAL"})
        if (interop::check(PyObject_RichCompareBool(sense.ptr(), ztr(s).ptr(), Py_NE)) == 0) return;
    raise_invalid("Invalid sense argument for general constraint of indicator type");
}

nb::object model_addGenConstrIndicator(nb::handle self, nb::handle binvar, nb::handle binval, nb::handle lhs,
                                       nb::handle sense, nb::handle rhs, nb::handle name) {
    setup(self);
    nb::handle MVar = nb::handle(statics.MVar), MLinExpr = nb::handle(statics.MLinExpr), Var = nb::handle(statics.Var);
    // The single adder refuses None as a name, so it is replaced by the empty text here. The array
    // route gets the original `name`, which it resolves per element.
    nb::object nm = name.is_none() ? nb::object(nb::str("")) : nb::borrow(name);
    nb::object single = self.attr("_addSingleGenConstrIndicator");
    if (isinst(lhs, statics.TempConstr)) {
        // A TempConstr, such as the result of `x + y <= 3`, brings its own sense and right side. A
        // second one passed beside it would contradict it, so it is refused and not ignored.
        if (!sense.is_none())
            raise_invalid("Additional sense argument provided for general constraint of indicator type");
        if (!rhs.is_none()) raise_invalid("Additional rhs argument provided for general constraint of indicator type");
        nb::object l = lhs.attr("_lhs"), s = lhs.attr("_sense"), r = lhs.attr("_rhs");
        if (isinst(l, MVar) || isinst(l, MLinExpr) || isinst(binvar, MVar))
            return self.attr("_addNDGenConstrIndicator")(binvar, binval, l, s, r, name);
        // Both sides are gathered on the left and the constant goes back to the right with its
        // sign changed. x + 1 <= y + 4 becomes x - y - 3, so the row is x - y with a right side of
        // 3.0.
        nb::object le = new_linexpr(interop::own(PyNumber_Subtract(l.ptr(), r.ptr())));
        Row row = row_of(le);
        return single(binvar, binval, row.vars, row.coeffs, s, nb::float_(-row.constant), nm);
    }
    if (sense.is_none() && rhs.is_none()) {
        bool pybool = PyBool_Check(lhs.ptr());
        if (isinst(binvar, Var) && pybool) {
            // A comparison of plain numbers reaches this point already evaluated to a bool. It is
            // expressed with an empty row: True gives 0 <= 0.0, which holds, and False gives 0 <=
            // -1.0, which cannot hold, so the indicator is kept off its trigger value.
            double r = lhs.ptr() == Py_True ? 0.0 : -1.0;
            return single(binvar, binval, nb::list(), nb::list(), ztr("LESS_EQUAL"), nb::float_(r), nm);
        }
        if (isinst(binvar, MVar)) {
            nb::object np = interop::numpy();
            if (pybool) {
                double r = lhs.ptr() == Py_True ? 0.0 : -1.0;
                return self.attr("_addNDGenConstrIndicator")(binvar, binval, MLinExpr.attr("zeros")(nb::tuple()),
                                                             ztr("LESS_EQUAL"), nb::float_(r), name);
            }
            if (isinst(lhs, np.attr("ndarray")) && py_equal(lhs.attr("dtype"), nb::handle((PyObject *) &PyBool_Type))) {
                nb::object shape = lhs.attr("shape");
                nb::object z = MLinExpr.attr("zeros")(shape);
                nb::object r = np.attr("zeros")(shape);
                // The array form of the same encoding. For lhs [True, False] the inverted mask is
                // [False, True], which puts -1.0 at the False entry and leaves the right side as
                // [0.0, -1.0]. The dtype test above matters because inverting an integer array
                // flips bits and gives no mask.
                nb::object mask = interop::own(PyNumber_Invert(lhs.ptr()));
                interop::check(PyObject_SetItem(r.ptr(), mask.ptr(), nb::float_(-1.0).ptr()));
                return self.attr("_addNDGenConstrIndicator")(binvar, binval, z, ztr("LESS_EQUAL"), r, name);
            }
        }
        // Reached when sense and right side are both absent and the left side is not in one of the
        // boolean forms above, for instance a bare expression that was never compared with
        // anything.
        raise_invalid("Invalid arguments for general constraint of indicator type");
    }
    // If either the left side or the indicator is an array, the array route is taken. The
    // remaining argument types are judged there, so just the sense is checked here.
    if (isinst(lhs, MLinExpr) || isinst(lhs, MVar) || isinst(binvar, MVar)) {
        check_indicator_sense(sense);
        return self.attr("_addNDGenConstrIndicator")(binvar, binval, lhs, sense, rhs, name);
    }
    if (isscalar(lhs) || isinst(lhs, Var) || PyObject_TypeCheck(lhs.ptr(), statics.LinExpr)) {
        check_indicator_sense(sense);
        if (!isscalar(rhs)) raise_invalid("Invalid rhs argument for general constraint of indicator type");
        Row row = row_of(new_linexpr(lhs));
        nb::object c = interop::own(PyFloat_FromDouble(row.constant));
        // Moves the constant of the left side over, as in the array route: a left side of 2*x + 1
        // with a right side of 7 is added as 2*x with 6.0.
        nb::object r = interop::own(PyNumber_Subtract(rhs.ptr(), c.ptr()));
        return single(binvar, binval, row.vars, row.coeffs, sense, r, nm);
    }
    raise_invalid("Invalid lhs argument for general constraint of indicator type");
}

nb::object model_getGenConstrIndicator(nb::handle self, nb::handle gc) {
    int idx = genconstr_index(self, gc);
    int bin = 0, bval = 0, n = 0;
    char sense = 0;
    double rhs = 0;
    interop::check_solver(
        ZTRgetgenconstrIndicator(open_model(self), idx, &bin, &bval, &n, nullptr, nullptr, &sense, &rhs), self);
    size_t cap = n > 0 ? (size_t) n : 0;
    std::vector<int> ind(cap);
    std::vector<double> val(cap);
    // The second call asks for the two arrays alone; the scalar parts were filled by the first
    // call, and nulls keep them from being written again.
    interop::check_solver(ZTRgetgenconstrIndicator(open_model(self), idx, nullptr, nullptr, nullptr, ptr_or_null(ind),
                                                   ptr_or_null(val), nullptr, nullptr),
                          self);
    interop::GcPause pause;
    nb::list vars, coeffs;
    for (size_t i = 0; i < cap; ++i) {
        vars.append(var_at(self, ind[i]));
        coeffs.append(nb::float_(val[i]));
    }
    // The LinExpr constructor is called with the coefficients first and the variables second, the
    // reverse of the order in which the loop fills them.
    nb::object le =
        interop::own(PyObject_CallFunctionObjArgs((PyObject *) statics.LinExpr, coeffs.ptr(), vars.ptr(), nullptr));
    // The sense is one byte from the library. Latin-1 maps every byte value to a character, so the
    // decoding of it cannot fail on the value.
    nb::object s = interop::own(PyUnicode_DecodeLatin1(&sense, 1, nullptr));
    return nb::make_tuple(var_at(self, bin), nb::int_(bval), le, s, nb::float_(rhs));
}

// ---- Function constraints --------------------------------------------------------

using AddPlain = int (*)(ZTRmodel *, const char *, int, int, const char *);
using AddWithA = int (*)(ZTRmodel *, const char *, int, int, double, const char *);
using GetPlain = int (*)(ZTRmodel *, int, int *, int *);
using GetWithA = int (*)(ZTRmodel *, int, int *, int *, double *);

/// One kind of function constraint: its name in the method names and its
/// library calls; the kinds with a parameter `a` fill the second pair.
struct FunctionKind {
    const char *kind;
    // A kind fills either `add` and `get` or `add_a` and `get_a`, and leaves the other pair null.
    // The adder tests `add_a` and the getter tests `get_a`, each on its own, so a row with half a
    // pair would lead to a call through a null pointer.
    AddPlain add;
    GetPlain get;
    AddWithA add_a;
    GetWithA get_a;
    std::string add_warning() const {
        return std::string("Model.addGenConstr") + kind + "() is deprecated. Please use Model.addNLConstr() instead.";
    }
    std::string get_warning() const {
        return std::string("Model.getGenConstr") + kind +
               "() is deprecated. Please use Model.getNLConstrLHS() instead.";
    }
};

// Adding a row is enough to bind a new pair of methods, since the loop at the end of
// bind_genconstr walks this table. It must keep static storage: the bound lambdas hold pointers to
// its rows.
const FunctionKind kFunctionKinds[] = {
    {"Exp", &ZTRaddgenconstrExp, &ZTRgetgenconstrExp, nullptr, nullptr},
    {"Logistic", &ZTRaddgenconstrLogistic, &ZTRgetgenconstrLogistic, nullptr, nullptr},
    {"ExpA", nullptr, nullptr, &ZTRaddgenconstrExpA, &ZTRgetgenconstrExpA},
    {"Log", &ZTRaddgenconstrLog, &ZTRgetgenconstrLog, nullptr, nullptr},
    {"LogA", nullptr, nullptr, &ZTRaddgenconstrLogA, &ZTRgetgenconstrLogA},
    {"Pow", nullptr, nullptr, &ZTRaddgenconstrPow, &ZTRgetgenconstrPow},
    {"Sin", &ZTRaddgenconstrSin, &ZTRgetgenconstrSin, nullptr, nullptr},
    {"Cos", &ZTRaddgenconstrCos, &ZTRgetgenconstrCos, nullptr, nullptr},
    {"Tan", &ZTRaddgenconstrTan, &ZTRgetgenconstrTan, nullptr, nullptr},
};

/// The shared adder: `a` is None for the kinds without a parameter.
nb::object add_function(const FunctionKind &k, nb::handle self, nb::handle xvar, nb::handle yvar, nb::handle a,
                        nb::handle name, nb::handle options) {
    setup(self);
    // Issued before the library call, so a filter that turns the warning into an exception stops
    // the add with the model unchanged.
    deprecate(k.add_warning().c_str());
    int x = var_index(self, xvar);
    int y = var_index(self, yvar);
    // For kinds without a parameter `a` arrives as None and must not be converted; the placeholder
    // 0.0 is not passed to the library.
    double av = k.add_a ? as_double(a) : 0.0;
    nb::object nm = text_bytes(name);
    nb::object opt = text_bytes(options);
    ZTRmodel *m = open_model(self);
    int rc = k.add_a ? k.add_a(m, cstr(nm), x, y, av, cstr(opt)) : k.add(m, cstr(nm), x, y, cstr(opt));
    interop::check_solver(rc, self);
    return register_handle(self, statics.GenConstr, "_genconstrs");
}

nb::object get_function(const FunctionKind &k, nb::handle self, nb::handle gc) {
    int idx = genconstr_index(self, gc);
    deprecate(k.get_warning().c_str());
    int x = 0, y = 0;
    double a = 0;
    ZTRmodel *m = open_model(self);
    // The choice follows `get_a` here and again at the return, so the parameter joins the tuple
    // just for the kinds whose library call fills it.
    interop::check_solver(k.get_a ? k.get_a(m, idx, &x, &y, &a) : k.get(m, idx, &x, &y), self);
    nb::object xv = var_at(self, x);
    nb::object yv = var_at(self, y);
    if (k.get_a) return nb::make_tuple(xv, yv, nb::float_(a));
    return nb::make_tuple(xv, yv);
}

// ---- Piecewise-linear and polynomial constraints ---------------------------------

nb::object model_addGenConstrPWL(nb::handle self, nb::handle xvar, nb::handle yvar, nb::handle xpts, nb::handle ypts,
                                 nb::handle name) {
    setup(self);
    int x = var_index(self, xvar);
    int y = var_index(self, yvar);
    int invalid = ZTR_ERROR_INVALID_ARGUMENT;
    // None is tested first to give a message that names the argument, before asking for its length
    // raises a general error.
    if (xpts.is_none()) interop::raise_zoltra(invalid, "xpts is None");
    if (ypts.is_none()) interop::raise_zoltra(invalid, "ypts is None");
    Py_ssize_t nx = interop::length(xpts);
    Py_ssize_t ny = interop::length(ypts);
    // The lengths are compared before the minimum is tested: three x values with two y values give
    // the mismatch error, one of each gives "Less than 2 points". The range test must precede the
    // cast to int.
    if (nx != ny) interop::raise_zoltra_args(error_tuple(ERR_PWL_XY));
    if (nx > INT_MAX) raise_overflow();
    int n = (int) nx;
    if (n < 2) interop::raise_zoltra(invalid, "Less than 2 points for PWL constraint");
    std::vector<double> xs((size_t) n), ys((size_t) n);
    for (int i = 0; i < n; ++i) {
        xs[(size_t) i] = as_double(item(xpts, i));
        ys[(size_t) i] = as_double(item(ypts, i));
    }
    nb::object nm = text_bytes(name);
    // `n` is at least 2 here, so the vectors are not empty and `data()` can be passed without
    // ptr_or_null.
    interop::check_solver(ZTRaddgenconstrPWL(open_model(self), cstr(nm), x, y, n, xs.data(), ys.data()), self);
    return register_handle(self, statics.GenConstr, "_genconstrs");
}

nb::object model_addGenConstrPoly(nb::handle self, nb::handle xvar, nb::handle yvar, nb::handle p, nb::handle name,
                                  nb::handle options) {
    setup(self);
    deprecate("Model.addGenConstrPoly() is deprecated. Please use Model.addNLConstr() instead.");
    int x = var_index(self, xvar);
    int y = var_index(self, yvar);
    Py_ssize_t ncoeffs = interop::length(p);
    // An empty coefficient list is refused with its own error, which also means that
    // `coeffs.data()` below points to at least one entry. The coefficients are passed on in the
    // order given.
    if (ncoeffs == 0) interop::raise_zoltra_args(error_tuple(ERR_POLY_EMPTY));
    if (ncoeffs > INT_MAX) raise_overflow();
    int n = (int) ncoeffs;
    std::vector<double> coeffs((size_t) n);
    for (int i = 0; i < n; ++i) coeffs[(size_t) i] = as_double(item(p, i));
    nb::object nm = text_bytes(name);
    nb::object opt = text_bytes(options);
    interop::check_solver(ZTRaddgenconstrPoly(open_model(self), cstr(nm), x, y, n, coeffs.data(), cstr(opt)), self);
    return register_handle(self, statics.GenConstr, "_genconstrs");
}

nb::object model_getGenConstrPWL(nb::handle self, nb::handle gc) {
    int idx = genconstr_index(self, gc);
    int x = 0, y = 0, n = 0;
    interop::check_solver(ZTRgetgenconstrPWL(open_model(self), idx, &x, &y, &n, nullptr, nullptr), self);
    size_t cap = n > 0 ? (size_t) n : 0;
    std::vector<double> xs(cap), ys(cap);
    // Counts again on the fill call. As in model_getSOS, the loop below runs to the smaller of the
    // two counts so that it stays inside the buffers.
    int n2 = n;
    interop::check_solver(ZTRgetgenconstrPWL(open_model(self), idx, &x, &y, &n2, ptr_or_null(xs), ptr_or_null(ys)),
                          self);
    size_t cnt = std::min(cap, n2 > 0 ? (size_t) n2 : 0);
    interop::GcPause pause;
    nb::list xl, yl;
    for (size_t i = 0; i < cnt; ++i) {
        xl.append(nb::float_(xs[i]));
        yl.append(nb::float_(ys[i]));
    }
    nb::object xv = var_at(self, x);
    nb::object yv = var_at(self, y);
    return nb::make_tuple(xv, yv, xl, yl);
}

nb::object model_getGenConstrPoly(nb::handle self, nb::handle gc) {
    int idx = genconstr_index(self, gc);
    // The constraint is resolved before the warning is given, so an invalid handle raises its own
    // error and no deprecation notice is issued for it.
    deprecate("Model.getGenConstrPoly() is deprecated. Please use Model.getNLConstrLHS() instead.");
    int x = 0, y = 0, n = 0;
    interop::check_solver(ZTRgetgenconstrPoly(open_model(self), idx, &x, &y, &n, nullptr), self);
    size_t cap = n > 0 ? (size_t) n : 0;
    std::vector<double> ps(cap);
    int n2 = n;
    // Fill call after the count call above. `x` and `y` are written a second time, and the
    // variables are looked up from these later values.
    interop::check_solver(ZTRgetgenconstrPoly(open_model(self), idx, &x, &y, &n2, ptr_or_null(ps)), self);
    size_t cnt = std::min(cap, n2 > 0 ? (size_t) n2 : 0);
    interop::GcPause pause;
    nb::list pl;
    for (size_t i = 0; i < cnt; ++i) pl.append(nb::float_(ps[i]));
    nb::object xv = var_at(self, x);
    nb::object yv = var_at(self, y);
    return nb::make_tuple(xv, yv, pl);
}

}  // namespace

// Attaches the functions above to the Python class given as `cls`. The `.none()` marks let None
// through nanobind's argument check to the bodies, which give it a meaning or a message of their
// own, such as the default constant of addGenConstrMax or the "xpts is None" error.
void bind_genconstr(nb::handle cls) {
    using interop::def_method;
    def_method(cls, "addSOS", &model_addSOS, "type"_a.none(), "vars"_a.none(), "wts"_a.none() = nb::none());
    def_method(cls, "addGenConstrMax", &model_addGenConstrMax, "resvar"_a.none(), "vars"_a.none(),
               "constant"_a.none() = nb::none(), "name"_a.none() = "");
    def_method(cls, "addGenConstrMin", &model_addGenConstrMin, "resvar"_a.none(), "vars"_a.none(),
               "constant"_a.none() = nb::none(), "name"_a.none() = "");
    def_method(cls, "addGenConstrAbs", &model_addGenConstrAbs, "resvar"_a.none(), "argvar"_a.none(),
               "name"_a.none() = "");
    def_method(cls, "addGenConstrAnd", &model_addGenConstrAnd, "resvar"_a.none(), "vars"_a.none(),
               "name"_a.none() = "");
    def_method(cls, "addGenConstrOr", &model_addGenConstrOr, "resvar"_a.none(), "vars"_a.none(), "name"_a.none() = "");
    def_method(cls, "addGenConstrNorm", &model_addGenConstrNorm, "resvar"_a.none(), "vars"_a.none(), "which"_a.none(),
               "name"_a.none() = "");
    def_method(cls, "addGenConstrNL", &model_addGenConstrNL, "resvar"_a.none(), "nle"_a.none(), "name"_a.none() = "");
    def_method(cls, "addGenConstrNLAdv", &model_addGenConstrNLAdv, "resvar"_a.none(), "opcode"_a.none(),
               "data"_a.none(), "parent"_a.none(), "name"_a.none() = "");
    // The underscored adders have to be bound too, because the functions above reach them through
    // `self.attr(...)`. A renamed method here must be renamed at those calls as well. They have no
    // default for `name`, so each caller passes one.
    def_method(cls, "_add_one_genconstrnl_adv", &model__add_one_genconstrnl_adv, "resvar"_a.none(), "opcode"_a.none(),
               "data"_a.none(), "parent"_a.none(), "name"_a.none());
    def_method(cls, "_add_one_nlconstr", &model__add_one_nlconstr, "lhs"_a.none(), "sense"_a.none(), "rhs"_a.none(),
               "name"_a.none());
    def_method(cls, "_add_mnlconstr_zerorhs", &model__add_mnlconstr_zerorhs, "lhs"_a.none(), "sense"_a.none(),
               "name"_a.none());
    def_method(cls, "addNLConstr", &model_addNLConstr, "lhs"_a.none(), "sense"_a.none(), "rhs"_a.none(),
               "name"_a.none() = "");
    def_method(cls, "addNLConstrAdv", &model_addNLConstrAdv, "opcode"_a.none(), "data"_a.none(), "parent"_a.none(),
               "sense"_a.none(), "rhs"_a.none(), "name"_a.none() = "");
    def_method(cls, "getNLConstrLHS", &model_getNLConstrLHS, "nlc"_a.none());
    def_method(cls, "getNLConstrLHSAdv", &model_getNLConstrLHSAdv, "nlc"_a.none());
    def_method(cls, "getSOS", &model_getSOS, "sos"_a.none());
    def_method(cls, "getGenConstrMax", &model_getGenConstrMax, "genconstr"_a.none());
    def_method(cls, "getGenConstrMin", &model_getGenConstrMin, "genconstr"_a.none());
    def_method(cls, "getGenConstrAbs", &model_getGenConstrAbs, "genconstr"_a.none());
    def_method(cls, "getGenConstrAnd", &model_getGenConstrAnd, "genconstr"_a.none());
    def_method(cls, "getGenConstrOr", &model_getGenConstrOr, "genconstr"_a.none());
    def_method(cls, "getGenConstrNorm", &model_getGenConstrNorm, "genconstr"_a.none());
    def_method(cls, "getGenConstrNL", &model_getGenConstrNL, "genconstr"_a.none());
    def_method(cls, "getGenConstrNLAdv", &model_getGenConstrNLAdv, "genconstr"_a.none());
    def_method(cls, "_get_one_genconstrnl_adv", &model__get_one_genconstrnl_adv, "genconstr"_a.none());
    // Defaults of None for `sense` and `rhs` are how model_addGenConstrIndicator recognises the
    // forms in which a TempConstr or a bool carries the whole constraint.
    def_method(cls, "addGenConstrIndicator", &model_addGenConstrIndicator, "binvar"_a.none(), "binval"_a.none(),
               "lhs"_a.none(), "sense"_a.none() = nb::none(), "rhs"_a.none() = nb::none(), "name"_a.none() = "");
    def_method(cls, "_addSingleGenConstrIndicator", &model__addSingleGenConstrIndicator, "binvar"_a.none(),
               "binval"_a.none(), "myvars"_a.none(), "mycoeffs"_a.none(), "sense"_a.none(), "rhs"_a.none(),
               "name"_a.none());
    def_method(cls, "_addNDGenConstrIndicator", &model__addNDGenConstrIndicator, "binvar"_a.none(), "binval"_a.none(),
               "lhs"_a.none(), "sense"_a.none(), "rhs"_a.none(), "name"_a.none());
    def_method(cls, "getGenConstrIndicator", &model_getGenConstrIndicator, "genconstr"_a.none());
    def_method(cls, "addGenConstrPWL", &model_addGenConstrPWL, "xvar"_a.none(), "yvar"_a.none(), "xpts"_a.none(),
               "ypts"_a.none(), "name"_a.none() = "");
    def_method(cls, "addGenConstrPoly", &model_addGenConstrPoly, "xvar"_a.none(), "yvar"_a.none(), "p"_a.none(),
               "name"_a.none() = "", "options"_a.none() = "");
    def_method(cls, "getGenConstrPWL", &model_getGenConstrPWL, "genconstr"_a.none());
    def_method(cls, "getGenConstrPoly", &model_getGenConstrPoly, "genconstr"_a.none());
    // Method names live for the process: the function records point at them.
    static std::string method_names[2 * std::size(kFunctionKinds)];
    size_t slot = 0;
    for (const FunctionKind &k : kFunctionKinds) {
        // The lambdas capture this pointer by value. It points into the static table, so it
        // remains valid after the loop and after this function returns.
        const FunctionKind *kp = &k;
        // The two initialisers run from left to right, so each kind takes two neighbouring slots:
        // Exp gets 0 and 1, Logistic 2 and 3. The array holds twice as many strings as the table
        // has rows, which is exactly what the loop uses.
        std::string &add = method_names[slot++], &get = method_names[slot++];
        // Both names are complete before `c_str()` is taken below. A later assignment to either
        // string could move its buffer and leave the function record with a dangling pointer.
        add = std::string("addGenConstr") + k.kind;
        get = std::string("getGenConstr") + k.kind;
        // Two signatures are needed because `a` is a required positional argument that stands
        // before `name`. Kinds without it must not show it to callers, so their lambda supplies
        // None to the shared adder.
        if (k.add_a)
            def_method(
                cls, add.c_str(),
                [kp](nb::handle self, nb::handle x, nb::handle y, nb::handle a, nb::handle name, nb::handle options) {
                    return add_function(*kp, self, x, y, a, name, options);
                },
                "xvar"_a.none(), "yvar"_a.none(), "a"_a.none(), "name"_a.none() = "", "options"_a.none() = "");
        else
            def_method(
                cls, add.c_str(),
                [kp](nb::handle self, nb::handle x, nb::handle y, nb::handle name, nb::handle options) {
                    return add_function(*kp, self, x, y, nb::none(), name, options);
                },
                "xvar"_a.none(), "yvar"_a.none(), "name"_a.none() = "", "options"_a.none() = "");
        def_method(
            cls, get.c_str(), [kp](nb::handle self, nb::handle gc) { return get_function(*kp, self, gc); },
            "genconstr"_a.none());
    }
}

}  // namespace model
