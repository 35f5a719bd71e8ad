// Model construction: adding variables, linear, range and quadratic
// constraints one at a time or in bulk, and the constraint dispatch.
#include "construct.hpp"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core_layout.hpp"

namespace model::construct {

namespace {

constexpr double kDefaultUb = 1e100;  // addVar's own default upper bound
constexpr double kRangeLimit = 1e25;  // range bounds are clamped to +-this

inline nb::object call_method0(nb::handle o, PyObject *name) {
    return interop::own(PyObject_CallMethodNoArgs(o.ptr(), name));
}
inline bool is_type(nb::handle o, PyTypeObject *t) { return PyObject_TypeCheck(o.ptr(), t); }
inline nb::object item_at(nb::handle seq, Py_ssize_t i) { return interop::own(PySequence_GetItem(seq.ptr(), i)); }
inline nb::object new_float(double v) { return interop::own(PyFloat_FromDouble(v)); }

/// The `__cindex__` of a handle as a 32-bit index.
int cindex_of(nb::handle h) { return as_cint(call_method0(h, statics.s_cindex)); }

/// An exact LinExpr whose two lists hold every term (nothing pending):
/// `_flatten` would change nothing and `size` is the length of its lists.
inline bool plain_linexpr(nb::handle expr) {
    if (Py_TYPE(expr.ptr()) != statics.LinExpr) return false;
    auto *lay = reinterpret_cast<interop::LinExprLayout *>(expr.ptr());
    return lay->pending == Py_None && lay->coeffs && lay->vars && PyList_CheckExact(lay->coeffs) &&
           PyList_CheckExact(lay->vars) && PyList_GET_SIZE(lay->coeffs) == PyList_GET_SIZE(lay->vars);
}

/// `expr.<name>()` for a LinExpr: for the exact type through the method
/// kept at load (no lookup by name), for a subclass by the ordinary lookup.
inline nb::object linexpr_call(nb::handle expr, PyObject *method, PyObject *name) {
    if (Py_TYPE(expr.ptr()) == statics.LinExpr && method) {
        PyObject *args[1] = {expr.ptr()};
        return interop::own(PyObject_Vectorcall(method, args, 1, nullptr));
    }
    return call_method0(expr, name);
}

/// The sense byte: the first item of `sense`, read directly from a str.
char sense_char(nb::handle sense) {
    PyObject *s = sense.ptr();
    if (PyUnicode_CheckExact(s) && PyUnicode_GET_LENGTH(s) >= 1) return (char) (PyUnicode_READ_CHAR(s, 0) & 0xff);
    return ord_byte(item_at(sense, 0));
}

/// A `LinExpr` of the given object (number, Var).
nb::object make_linexpr(nb::handle o) {
    return interop::own(PyObject_CallOneArg(reinterpret_cast<PyObject *>(statics.LinExpr), o.ptr()));
}

/// The ownership test of the model, as `_owns` states it, for the handles
/// of its terms.
interop::ModelOwner model_owner(nb::handle self) { return interop::ModelOwner(model_attr(self, statics.s_cmodel)); }

/// The index of a handle of the exact Var type, read from its layout: what
/// `__cindex__` followed by the 32-bit conversion gives, without the calls.
int var_index(PyObject *v) { return interop::narrow_cint(reinterpret_cast<interop::HandleLayout *>(v)->index); }

/// Reads the terms of a flattened LinExpr into `ind`/`val`, refusing a
/// variable that is not in this model.
void fill_linear(nb::handle le, const interop::ModelOwner &owner, int n, std::vector<int> &ind,
                 std::vector<double> &val) {
    auto *lay = reinterpret_cast<interop::LinExprLayout *>(le.ptr());
    if (!lay->coeffs || !lay->vars) interop::raise_zoltra_args(error_tuple(ERR_ADDCONSTR_ARG));
    nb::handle coeffs(lay->coeffs), vars(lay->vars);
    bool lists = PyList_Check(coeffs.ptr()) && PyList_Check(vars.ptr()) && PyList_GET_SIZE(coeffs.ptr()) >= n &&
                 PyList_GET_SIZE(vars.ptr()) >= n;
    ind.resize(n);
    val.resize(n);
    for (int i = 0; i < n; ++i) {
        nb::object v = lists ? nb::borrow(PyList_GET_ITEM(vars.ptr(), i)) : item_at(vars, i);
        ind[i] = Py_TYPE(v.ptr()) == statics.Var ? var_index(v.ptr()) : cindex_of(v);
        if (!owner.owns(v, statics.Var, ind[i])) interop::raise_not_in_model(ZTR_ERROR_NOT_IN_MODEL, "Variable");
        nb::object c = lists ? nb::borrow(PyList_GET_ITEM(coeffs.ptr(), i)) : item_at(coeffs, i);
        val[i] = as_double(c);
    }
}

inline int *data_or_null(std::vector<int> &v) { return v.empty() ? nullptr : v.data(); }
inline double *data_or_null(std::vector<double> &v) { return v.empty() ? nullptr : v.data(); }

/// What the scalar builder did, for the range count of addRange.
struct AddOutcome {
    nb::object handle;
    bool range = false;  // a linear range row was added
    double lower = 0, upper = 0;
};

/// The solver gives a range row a slack column when the bounds it received
/// are both finite or both infinite and the update mode is 1 at the time of
/// the add. Every such column is counted here, whichever adder made the row,
/// so that the next update gives each one its variable handle.
void count_range_slack(nb::handle self, double lower, double upper) {
    bool lo_inf = lower <= -kRangeLimit, hi_inf = upper >= kRangeLimit;
    if (lo_inf != hi_inf) return;
    nb::object mode = nb::getattr(model_attr(self, statics.s_params), statics.s_updatemode);
    if (!py_equal(mode, nb::int_(1))) return;
    nb::object cnt = model_attr(self, statics.s_newranges);
    nb::object next = interop::own(PyNumber_Add(cnt.ptr(), nb::int_(1).ptr()));
    interop::check(PyObject_SetAttr(self.ptr(), statics.s_newranges, next.ptr()));
}

/// Model._addConstr: one scalar constraint expr (sense) upper, or
/// lower <= expr <= upper for a linear expr with lower above -INFINITY.
///
/// `shift`, when given, is a number to subtract from a LinExpr `expr_in`:
/// the constraint is then that of expr_in - shift, whose constant is
/// computed here exactly as the subtraction computes it, without copying
/// the terms into a new expression.
AddOutcome add_constr(nb::handle self, nb::handle expr_in, nb::handle sense, nb::handle lower, nb::handle upper,
                      nb::handle name, const double *shift = nullptr) {
    call_setup(self);
    nb::object expr = nb::borrow(expr_in);
    if (!is_type(expr, statics.LinExpr) && !is_type(expr, statics.QuadExpr)) {
        nb::object sc = interop::own(PyObject_CallOneArg(statics.isscalar, expr.ptr()));
        if (truth(sc) || is_type(expr, statics.Var)) expr = make_linexpr(expr);
    }
    interop::ModelOwner owner = model_owner(self);
    std::vector<int> ind;
    std::vector<double> val;
    AddOutcome out;

    if (is_type(expr, statics.LinExpr)) {
        // The exact type with every term in its lists has nothing to flatten.
        if (!plain_linexpr(expr)) linexpr_call(expr, statics.LinExpr_flatten, statics.s_flatten);
        char sense_byte = sense_char(sense);
        double constant = reinterpret_cast<interop::LinExprLayout *>(expr.ptr())->constant;
        if (shift) {
            // As the difference builds it: a zero constant, plus the
            // expression's, plus -1 times the number.
            double moved = 0.0;
            moved += constant * 1.0;
            moved += *shift * -1.0;
            constant = moved;
        }
        // Bounds that are floats are worked on as C doubles, which is what
        // the interpreter's float subtraction and comparison compute.
        nb::object rhs = PyFloat_CheckExact(upper.ptr())
                             ? new_float(PyFloat_AS_DOUBLE(upper.ptr()) - constant)
                             : interop::own(PyNumber_Subtract(upper.ptr(), new_float(constant).ptr()));
        // Only a lower bound at or below -INFINITY means "none": a NaN bound
        // goes to the range call, which refuses it as it refuses a NaN upper.
        bool ranged = PyFloat_CheckExact(lower.ptr())
                          ? !(PyFloat_AS_DOUBLE(lower.ptr()) <= -ZTR_INFINITY)
                          : interop::check(PyObject_RichCompareBool(lower.ptr(), statics.neg_infinity, Py_LE)) == 0;
        nb::object lo = nb::borrow(lower);
        if (ranged) lo = interop::own(PyNumber_Subtract(lower.ptr(), new_float(constant).ptr()));
        int n;
        if (plain_linexpr(expr)) {
            Py_ssize_t len = PyList_GET_SIZE(reinterpret_cast<interop::LinExprLayout *>(expr.ptr())->coeffs);
            n = len <= INT_MAX ? static_cast<int>(len) : as_cint(nb::int_(len));
        } else {
            n = as_cint(linexpr_call(expr, statics.LinExpr_size, statics.s_size));
        }
        fill_linear(expr, owner, n, ind, val);
        ZTRclean2(&n, data_or_null(ind), data_or_null(val));
        nb::object nm = name_bytes(name);
        // Decided before the solver call, so that a failing read adds nothing.
        bool predict = predicts_index(self);
        ZTRmodel *m = open_model(self);
        int rc;
        if (!ranged) {
            double r = as_double(rhs);
            rc = ZTRaddconstr(m, n, data_or_null(ind), data_or_null(val), sense_byte, r, PyBytes_AS_STRING(nm.ptr()));
        } else {
            double l = as_double(lo), r = as_double(rhs);
            rc = ZTRaddrangeconstr(m, n, data_or_null(ind), data_or_null(val), l, r, PyBytes_AS_STRING(nm.ptr()));
            out.range = true;
            out.lower = l;
            out.upper = r;
        }
        interop::check_solver(rc, self);
        out.handle = register_handle(self, statics.Constr, statics.s_constrs, predict);
        if (out.range) count_range_slack(self, out.lower, out.upper);
        return out;
    }
    if (!is_type(expr, statics.QuadExpr)) interop::raise_zoltra_args(error_tuple(ERR_ADDCONSTR_ARG));

    // A quadratic constraint has one side only: a lower bound would be lost.
    // A bound that is neither above nor at or below the floor is NaN, which
    // is refused as the linear road refuses it.
    nb::object range_floor = new_float(-kRangeLimit);
    if (interop::check(PyObject_RichCompareBool(lower.ptr(), range_floor.ptr(), Py_GT)) == 1)
        interop::raise_zoltra(ZTR_ERROR_INVALID_ARGUMENT, "Range constraints cannot have quadratic terms");
    if (interop::check(PyObject_RichCompareBool(lower.ptr(), range_floor.ptr(), Py_LE)) == 0)
        interop::raise_zoltra(ZTR_ERROR_INVALID_ARGUMENT, "Invalid range bound NaN");

    auto *q = reinterpret_cast<interop::QuadExprLayout *>(expr.ptr());
    nb::object le = call_method0(expr, statics.s_getLinExpr);
    call_method0(le, statics.s_flatten);
    int n = as_cint(call_method0(le, statics.s_size));
    fill_linear(le, owner, n, ind, val);
    ZTRclean2(&n, data_or_null(ind), data_or_null(val));
    nb::object qsize = call_method0(expr, statics.s_size);
    nb::object maxint = interop::own(PyLong_FromLong(ZTR_MAXINT));
    if (interop::check(PyObject_RichCompareBool(qsize.ptr(), maxint.ptr(), Py_GT)) == 1)
        interop::raise_zoltra(ZTR_ERROR_EXCEED_2B_NONZEROS, "Constraint has more than 2 billion quadratic terms");
    int nq = as_cint(qsize);
    std::vector<int> qr(nq), qc(nq);
    std::vector<double> qv(nq);
    if (!q->coeffs || !q->vars1 || !q->vars2) interop::raise_zoltra_args(error_tuple(ERR_ADDCONSTR_ARG));
    nb::handle qcoeffs(q->coeffs), qvars1(q->vars1), qvars2(q->vars2);
    for (int i = 0; i < nq; ++i) {
        nb::object v1 = item_at(qvars1, i), v2 = item_at(qvars2, i);
        qr[i] = cindex_of(v1);
        qc[i] = cindex_of(v2);
        if (!owner.owns(v1, nullptr, qr[i])) interop::raise_not_in_model(ZTR_ERROR_NOT_IN_MODEL, "Variable");
        if (!owner.owns(v2, nullptr, qc[i])) interop::raise_not_in_model(ZTR_ERROR_NOT_IN_MODEL, "Variable");
        qv[i] = as_double(item_at(qcoeffs, i));
    }
    ZTRclean3(&nq, data_or_null(qr), data_or_null(qc), data_or_null(qv));
    double constant = reinterpret_cast<interop::LinExprLayout *>(le.ptr())->constant;
    nb::object rhs = interop::own(PyNumber_Subtract(upper.ptr(), new_float(constant).ptr()));
    char sense_byte = ord_byte(item_at(sense, 0));
    nb::object nm = name_bytes(name);
    double r = as_double(rhs);
    ZTRmodel *m = open_model(self);
    int rc = ZTRaddqconstr(m, n, data_or_null(ind), data_or_null(val), nq, data_or_null(qr), data_or_null(qc),
                           data_or_null(qv), sense_byte, r, PyBytes_AS_STRING(nm.ptr()));
    interop::check_solver(rc, self);
    out.handle = register_handle(self, statics.QConstr, statics.s_qconstrs, false);
    return out;
}

nb::object model__addConstr(nb::handle self, nb::handle expr, nb::handle sense, nb::handle lower, nb::handle upper,
                            nb::handle name) {
    return add_constr(self, expr, sense, lower, upper, name).handle;
}

// ---- addVar ---------------------------------------------------------------

nb::object model_addVar(nb::handle self, nb::handle lb, nb::handle ub, nb::handle obj, nb::handle vtype,
                        nb::handle name, nb::handle column) {
    call_setup(self);
    std::vector<int> ind;
    std::vector<double> val;
    int n = 0;
    if (!column.is_none()) {
        column.attr("_normalize")();
        n = as_cint(column.attr("size")());
        if (n < 0) throw std::bad_alloc();
        ind.resize(n);
        val.resize(n);
        nb::object constrs = column.attr("_constrs"), coeffs = column.attr("_coeffs");
        interop::ModelOwner owner = model_owner(self);
        for (int i = 0; i < n; ++i) {
            nb::object c = item_at(constrs, i);
            ind[i] = cindex_of(c);
            // A row of another model would land in the wrong constraint here.
            if (!owner.owns(c, nullptr, ind[i])) interop::raise_not_in_model(ZTR_ERROR_NOT_IN_MODEL, "Constraint");
            val[i] = as_double(item_at(coeffs, i));
        }
    }
    char type_byte = ord_byte(interop::own(PyObject_GetItem(vtype.ptr(), nb::int_(0).ptr())));
    nb::object nm;
    nb::object empty = interop::own(PyUnicode_FromStringAndSize("", 0));
    if (!py_equal(name, empty)) nm = name_bytes(name);
    double o = as_double(obj), l = as_double(lb), u = as_double(ub);
    // Decided before the solver call, so that a failing read adds nothing.
    bool predict = predicts_index(self);
    ZTRmodel *m = open_model(self);
    int rc = ZTRaddvar(m, n, column.is_none() ? nullptr : ind.data(), column.is_none() ? nullptr : val.data(), o, l, u,
                       type_byte, nm.is_valid() ? PyBytes_AS_STRING(nm.ptr()) : nullptr);
    interop::check_solver(rc, self);
    return register_handle(self, statics.Var, statics.s_internal_vars, predict);
}

nb::object model__getupdatemode(nb::handle self) { return getupdatemode(self); }

// ---- addVars --------------------------------------------------------------

/// Code point of one name character: a one-character str, or a bytes or
/// bytearray of length one.
long char_code(nb::handle item) {
    if (PyUnicode_Check(item.ptr())) {
        Py_ssize_t len = PyUnicode_GET_LENGTH(item.ptr());
        if (len != 1)
            interop::raise(PyExc_ValueError,
                           "only single character unicode strings can be converted to Py_UCS4, "
                           "got length %zd",
                           len);
        return (long) PyUnicode_READ_CHAR(item.ptr(), 0);
    }
    if (PyBytes_Check(item.ptr()) || PyByteArray_Check(item.ptr())) {
        bool bytes = PyBytes_Check(item.ptr());
        Py_ssize_t len = bytes ? PyBytes_GET_SIZE(item.ptr()) : PyByteArray_GET_SIZE(item.ptr());
        // The interpreter's own ord(): a byte string of another length
        // names its length.
        if (len != 1)
            interop::raise(PyExc_TypeError, "ord() expected a character, but string of length %zd found", len);
        return (unsigned char) (bytes ? PyBytes_AS_STRING(item.ptr()) : PyByteArray_AS_STRING(item.ptr()))[0];
    }
    interop::raise(PyExc_TypeError, "ord() expected string of length 1, but %.200s found",
                   Py_TYPE(item.ptr())->tp_name);
}

[[noreturn]] void raise_not_ascii(nb::handle name) {
    nb::object text = interop::own(PyObject_Str(name.ptr()));
    nb::object args = interop::own(Py_BuildValue("(sOs)", "Cannot convert ", text.ptr(), "to ASCII characters"));
    nb::object err = interop::own(PyObject_CallOneArg(PyExc_OverflowError, args.ptr()));
    interop::raise_object(PyExc_OverflowError, err);
}

/// Refuses per-key values of `key` that are not one per variable, whatever
/// the interpreter's -O switch: a shorter list would fail at its first
/// missing value and the surplus of a longer one would be dropped.
void check_count(nb::handle lst, const char *key, Py_ssize_t K) {
    Py_ssize_t n = length(lst);
    if (n != K) interop::raise(PyExc_ValueError, "addVars: '%s' has %zd values for %zd variables", key, n, K);
}

/// Fills `out` with one double per key: a float given once, or the per-key
/// values of `listify`.
void fill_values(nb::handle L, nb::handle kwargs, const char *key, nb::handle dflt, Py_ssize_t K, double *out) {
    nb::object value = nb::borrow(kwargs).attr("get")(key, dflt);
    if (PyFloat_Check(value.ptr())) {
        double v = PyFloat_AS_DOUBLE(value.ptr());
        for (Py_ssize_t i = 0; i < K; ++i) out[i] = v;
        return;
    }
    nb::object lst = L.attr("listify")(key, dflt);
    check_count(lst, key, K);
    for (Py_ssize_t i = 0; i < K; ++i) out[i] = as_double(item_at(lst, i));
}

[[noreturn]] void raise_duplicate_keys() { interop::raise(PyExc_KeyError, "Duplicate keys in Model.addVars()"); }

/// Whether one index set of a product repeats a key part: a member that is
/// exactly a tuple is spliced into the keys, any other member is one part,
/// so equal parts make equal keys. An unhashable member leaves the question
/// to the keys themselves (false).
bool repeats_key_part(nb::handle members) {
    nb::object seen = interop::own(PySet_New(nullptr));
    Py_ssize_t n = PyTuple_GET_SIZE(members.ptr());
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *m = PyTuple_GET_ITEM(members.ptr(), i);
        nb::object part = PyTuple_CheckExact(m) ? nb::borrow(m) : interop::own(PyTuple_Pack(1, m));
        if (PySet_Add(seen.ptr(), part.ptr()) < 0) {
            if (!PyErr_ExceptionMatches(PyExc_TypeError)) interop::raise_pending();
            PyErr_Clear();
            return false;
        }
    }
    return PySet_GET_SIZE(seen.ptr()) < n;
}

/// The index sets for the key list. Two or more sets make a cross product,
/// whose size is the product of theirs: a set that repeats a key part would
/// only be found to give duplicate keys after every combination was built,
/// so each set is read once here (as the product would read it) and looked
/// at on its own. An exact int stands for a range and repeats nothing.
nb::object product_sets(nb::handle sets) {
    Py_ssize_t count = PyTuple_GET_SIZE(sets.ptr());
    if (count < 2) return nb::borrow(sets);
    nb::object read = interop::own(PyTuple_New(count));
    nb::object zero = nb::int_(0);
    bool empty = false;
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject *arg = PyTuple_GET_ITEM(sets.ptr(), i);
        nb::object set = PyLong_CheckExact(arg) ? nb::borrow(arg) : interop::own(PySequence_Tuple(arg));
        if (PyLong_CheckExact(arg) ? interop::check(PyObject_RichCompareBool(arg, zero.ptr(), Py_LE)) == 1
                                   : PyTuple_GET_SIZE(set.ptr()) == 0)
            empty = true;
        PyTuple_SET_ITEM(read.ptr(), i, set.release().ptr());
    }
    // An empty set makes no keys at all, hence no duplicates.
    if (!empty)
        for (Py_ssize_t i = 0; i < count; ++i) {
            PyObject *set = PyTuple_GET_ITEM(read.ptr(), i);
            if (PyTuple_CheckExact(set) && repeats_key_part(set)) raise_duplicate_keys();
        }
    return read;
}

/// Key i of the key list (a list, or any sequence).
nb::object key_at(nb::handle index, Py_ssize_t i) {
    if (PyList_CheckExact(index.ptr()) && i < PyList_GET_SIZE(index.ptr()))
        return nb::borrow(PyList_GET_ITEM(index.ptr(), i));
    return item_at(index, i);
}

/// `_indexname(name, key)`.
nb::object index_name(nb::handle name, nb::handle key) {
    PyObject *args[2] = {name.ptr(), key.ptr()};
    return interop::own(PyObject_Vectorcall(statics.indexname, args, 2, nullptr));
}

/// The names of a bulk add packed into one buffer of NUL-terminated names
/// for the solver call, by the rules of the name text: each item one
/// character of code below 128, no NUL.
class NamePacker {
public:
    NamePacker(nb::handle self, Py_ssize_t count) : self_(self), count_(count) {}

    bool given() const { return given_; }

    /// Takes name i (in position order).
    void add(nb::object nm) {
        try {
            take(std::move(nm));
        } catch (std::bad_alloc &) {
            interop::raise_zoltra(ZTR_ERROR_OUT_OF_MEMORY, self_);
        }
    }

    /// Packs the kept names, checks the sizes and sets one pointer per name;
    /// `pointers` stays empty when every name is empty.
    void finish(std::vector<char *> &pointers) {
        try {
            pack(pointers);
        } catch (std::bad_alloc &) {
            interop::raise_zoltra(ZTR_ERROR_OUT_OF_MEMORY, self_);
        }
    }

private:
    void take(nb::object nm) {
        given_ = true;
        Py_ssize_t pos = static_cast<Py_ssize_t>(offsets_.size());
        if (PyUnicode_CheckExact(nm.ptr()) && PyUnicode_IS_ASCII(nm.ptr())) {
            Py_ssize_t len = PyUnicode_GET_LENGTH(nm.ptr());
            const char *text = reinterpret_cast<const char *>(PyUnicode_DATA(nm.ptr()));
            if (std::memchr(text, 0, static_cast<size_t>(len)) == nullptr) {
                offsets_.push_back(buffer_.size());
                buffer_.insert(buffer_.end(), text, text + len);
                buffer_.push_back('\0');
                total_ += static_cast<size_t>(len);
                return;
            }
        }
        offsets_.push_back(kDeferred);
        deferred_.emplace_back(pos, std::move(nm));
    }

    void pack(std::vector<char *> &pointers) {
        size_t T = 1 + total_;
        for (auto &d : deferred_) {
            size_t len = (size_t) length(d.second);
            if (T + len < T) interop::raise_zoltra(ZTR_ERROR_OUT_OF_MEMORY, "Out of memory for variable namespace");
            T += len;
        }
        if (T < 2) return;
        if (T + (size_t) count_ < T || (size_t) count_ > SIZE_MAX / sizeof(char *))
            interop::raise_zoltra(ZTR_ERROR_OUT_OF_MEMORY, "Out of memory for variable namespace");
        for (auto &d : deferred_) {
            nb::handle nm = d.second;
            Py_ssize_t len = length(nm);
            bool is_str = PyUnicode_Check(nm.ptr());
            offsets_[static_cast<size_t>(d.first)] = buffer_.size();
            for (Py_ssize_t j = 0; j < len; ++j) {
                long code = is_str ? (long) PyUnicode_READ_CHAR(nm.ptr(), j) : char_code(item_at(nm, j));
                if (code >= 128) raise_not_ascii(nm);
                // A NUL would end the name early in the library.
                if (code == 0) interop::raise(PyExc_ValueError, "embedded null byte");
                buffer_.push_back((char) code);
            }
            buffer_.push_back('\0');
        }
        pointers.resize(static_cast<size_t>(count_));
        for (size_t i = 0; i < offsets_.size(); ++i) pointers[i] = buffer_.data() + offsets_[i];
    }

    static constexpr size_t kDeferred = SIZE_MAX;
    nb::handle self_;
    Py_ssize_t count_;
    bool given_ = false;
    size_t total_ = 0;  // characters of the packed names
    std::vector<char> buffer_;
    std::vector<size_t> offsets_;  // per name: its place in the buffer, or kDeferred
    std::vector<std::pair<Py_ssize_t, nb::object>> deferred_;  // names packed by finish
};

nb::object model_addVars(nb::handle self, nb::args sets, nb::kwargs kwargs) {
    if (model_attr(self, statics.s_cmodel).is_none()) interop::raise_zoltra_args(error_tuple(ERR_FREED));
    static const char *allowed[] = {"lb", "ub", "obj", "vtype", "name"};
    nb::object unknown = interop::own(PySet_New(nullptr));
    for (auto [k, v] : kwargs) {
        bool ok = false;
        for (const char *a : allowed)
            if (PyUnicode_Check(k.ptr()) && PyUnicode_CompareWithASCIIString(k.ptr(), a) == 0) ok = true;
        if (!ok) interop::check(PySet_Add(unknown.ptr(), k.ptr()));
    }
    if (PySet_GET_SIZE(unknown.ptr()) > 0) {
        nb::object lst = interop::own(PySequence_List(unknown.ptr()));
        nb::object text = interop::own(PyObject_Str(lst.ptr()));
        interop::raise(PyExc_TypeError, "addVars() got unexpected keyword argument(s) %U", text.ptr());
    }
    nb::object kwcopy = interop::own(PyDict_Copy(kwargs.ptr()));
    nb::object index_sets = product_sets(sets);
    nb::object L = interop::own(PyObject_Call(statics.listify, index_sets.ptr(), kwcopy.ptr()));
    Py_ssize_t K = interop::check_value(PyNumber_AsSsize_t(L.attr("len").ptr(), PyExc_OverflowError));
    if (K == 0) return interop::own(PyObject_CallOneArg(statics.tupledict, nb::list().ptr()));
    call_setup(self);
    nb::object index = L.attr("index");
    nb::object ZTR = nb::module_::import_("ruzadeze._ztr").attr("ZTR");

    // Names: one per key, or none. Each name is packed as it is made when it
    // is a plain ASCII str without NUL; any other name object is kept and
    // packed afterwards, in position order, so that its length and
    // character errors come after every name was made, as the packing of
    // the whole list gives them.
    NamePacker names(self, K);
    nb::object empty = interop::own(PyUnicode_FromStringAndSize("", 0));
    nb::object name = kwargs.contains("name") ? nb::object(kwargs["name"]) : empty;
    if (!py_equal(name, empty) && !py_equal(name, nb::none())) {
        if (PyUnicode_Check(name.ptr())) {
            for (Py_ssize_t i = 0; i < K; ++i) names.add(index_name(name, key_at(index, i)));
        } else {
            nb::object lst = L.attr("listify")("name", empty);
            check_count(lst, "name", K);
            nb::object first = item_at(lst, 0), last = item_at(lst, K - 1);
            // Equal first and last names stand for one name subscripted by key.
            bool one_name = truth(first) && py_equal(first, last);
            for (Py_ssize_t i = 0; i < K; ++i)
                names.add(one_name ? index_name(first, key_at(index, i)) : item_at(lst, i));
        }
    }
    std::vector<char *> pointers;
    if (names.given()) names.finish(pointers);
    std::vector<double> lb, ub, obj;
    std::vector<char> vtype;
    try {
        lb.resize(K);
        ub.resize(K);
        obj.resize(K);
        vtype.resize(K);
    } catch (std::bad_alloc &) {
        interop::raise_zoltra(ZTR_ERROR_OUT_OF_MEMORY, self);
    }
    nb::object zero = new_float(0.0);
    fill_values(L, kwargs, "lb", zero, K, lb.data());
    fill_values(L, kwargs, "ub", ZTR.attr("INFINITY"), K, ub.data());
    fill_values(L, kwargs, "obj", zero, K, obj.data());
    nb::object continuous = ZTR.attr("CONTINUOUS");
    nb::object vt = nb::borrow(kwargs).attr("get")("vtype", continuous);
    if (PyUnicode_Check(vt.ptr())) {
        char c = (char) (char_code(vt) & 0xff);
        for (Py_ssize_t i = 0; i < K; ++i) vtype[i] = c;
    } else {
        nb::object lst = L.attr("listify")("vtype", continuous);
        check_count(lst, "vtype", K);
        for (Py_ssize_t i = 0; i < K; ++i) vtype[i] = (char) (char_code(item_at(lst, i)) & 0xff);
    }
    bool predict = predicts_index(self);
    ZTRmodel *m = open_model(self);
    if (K > INT_MAX) interop::raise(PyExc_OverflowError, "value too large to convert to int");
    int rc = ZTRaddvars(m, (int) K, 0, nullptr, nullptr, nullptr, obj.data(), lb.data(), ub.data(), vtype.data(),
                        pointers.empty() ? nullptr : pointers.data());
    interop::check_solver(rc, self);

    nb::object vars = model_attr(self, statics.s_internal_vars);
    long long base = predict ? (long long) length(vars) : -1;
    nb::object cmodel = model_attr(self, statics.s_cmodel);
    // Many handles at once: the collector waits until they are all made.
    interop::GcPause pause;
    nb::object handles = interop::own(PyList_New(K));
    for (Py_ssize_t i = 0; i < K; ++i) {
        nb::object idx = interop::own(PyLong_FromLongLong(base < 0 ? -1LL : base + i));
        PyObject *args[2] = {cmodel.ptr(), idx.ptr()};
        PyList_SET_ITEM(handles.ptr(), i,
                        interop::own(PyObject_Vectorcall(reinterpret_cast<PyObject *>(statics.Var), args, 2, nullptr))
                            .release()
                            .ptr());
    }
    // The handles join the registry before the dict is built: a key that
    // cannot be hashed then fails with the registry still in step with the
    // solver's columns, as duplicate keys do.
    if (PyList_CheckExact(vars.ptr()))
        interop::check(
            PyList_SetSlice(vars.ptr(), PyList_GET_SIZE(vars.ptr()), PyList_GET_SIZE(vars.ptr()), handles.ptr()));
    else vars.attr("extend")(handles);
    // The pairs in key order; a repeated key keeps its first place and
    // takes the later handle, as building the dict from the pairs does.
    nb::object result = interop::own(PyObject_CallNoArgs(statics.tupledict));
    for (Py_ssize_t i = 0; i < K; ++i)
        interop::check(PyObject_SetItem(result.ptr(), key_at(index, i).ptr(), PyList_GET_ITEM(handles.ptr(), i)));
    if (length(result) < K) raise_duplicate_keys();
    // Every key is listed once, in key order: the order setord would give.
    return result;
}

// ---- addLConstr -----------------------------------------------------------

/// One side of a linear row: `count` terms (-1: one variable), with `obj`
/// the LinExpr or the variable.
struct Side {
    int count = 0;
    nb::object obj;
};

/// Writes one side's terms at `pos`, negated for the right side. Refuses a
/// variable of another model or without an index.
void write_terms(const Side &s, bool negate, const interop::ModelOwner &owner, int pos, std::vector<int> &ind,
                 std::vector<double> &val) {
    auto put = [&](nb::handle var, double coeff, int at) {
        int idx = Py_TYPE(var.ptr()) == statics.Var ? var_index(var.ptr()) : cindex_of(var);
        // A foreign or unnumbered variable would silently address another column.
        if (!owner.owns(var, statics.Var, idx)) interop::raise_not_in_model(ZTR_ERROR_NOT_IN_MODEL, "Variable");
        ind[at] = idx;
        val[at] = coeff;
    };
    if (s.count < 0) {
        put(s.obj, negate ? -1.0 : 1.0, pos);
        return;
    }
    if (s.count == 0) return;  // a side without terms may hold no object
    auto *lay =
        Py_TYPE(s.obj.ptr()) == statics.LinExpr ? reinterpret_cast<interop::LinExprLayout *>(s.obj.ptr()) : nullptr;
    for (int i = 0; i < s.count; ++i) {
        // An exact LinExpr's term is read from its lists, as getVar and
        // getCoeff read it; anything unusual takes the method calls.
        if (lay && lay->coeffs && lay->vars && PyList_Check(lay->coeffs) && PyList_Check(lay->vars) &&
            i < PyList_GET_SIZE(lay->coeffs) && PyList_GET_SIZE(lay->vars) == PyList_GET_SIZE(lay->coeffs) &&
            PyFloat_Check(PyList_GET_ITEM(lay->coeffs, i))) {
            double c = PyFloat_AS_DOUBLE(PyList_GET_ITEM(lay->coeffs, i));
            nb::object var = nb::borrow(PyList_GET_ITEM(lay->vars, i));
            put(var, negate ? -c : c, pos + i);
            continue;
        }
        nb::object ii = nb::int_(i);
        nb::object var = interop::own(PyObject_CallMethodOneArg(s.obj.ptr(), statics.s_getVar, ii.ptr()));
        nb::object c = interop::own(PyObject_CallMethodOneArg(s.obj.ptr(), statics.s_getCoeff, ii.ptr()));
        if (negate) c = interop::own(PyNumber_Negative(c.ptr()));
        put(var, as_double(c), pos + i);
    }
}

inline bool exact_linexpr(nb::handle o) { return Py_TYPE(o.ptr()) == statics.LinExpr; }

nb::object addlconstr_body(nb::handle self, nb::handle lhs, nb::handle sense, nb::handle rhs, nb::handle name) {
    Side left, right;
    double constant = 0.0;
    char sense_byte;
    nb::object nm;
    bool temporary = is_type(lhs, statics.TempConstr);
    nb::object empty = interop::own(PyUnicode_FromStringAndSize("", 0));
    if (temporary) {
        if (!rhs.is_none()) interop::raise_zoltra_args(error_tuple(ERR_ADDLCONSTR_ARG));
        sense_byte = ord_byte(nb::getattr(lhs, statics.s_sense));
        nb::object l = nb::getattr(lhs, statics.s_lhs), r = nb::getattr(lhs, statics.s_rhs);
        if (exact_linexpr(l)) {
            left = {as_cint(call_method0(l, statics.s_size)), l};
            constant = 0.0 - as_double(call_method0(l, statics.s_getConstant));
        } else if (is_type(l, statics.Var)) {
            left = {-1, l};
        } else {
            constant = 0.0 - interop::float_of(l);
        }
        PyObject *f = PyNumber_Float(r.ptr());
        if (f) {
            constant += PyFloat_AS_DOUBLE(f);
            Py_DECREF(f);
        } else {
            PyErr_Clear();
            if (exact_linexpr(r)) {
                right = {as_cint(call_method0(r, statics.s_size)), r};
                constant += as_double(call_method0(r, statics.s_getConstant));
            } else {
                right = {-1, r};
            }
        }
        if (!sense.is_none()) {
            if (!py_equal(name, empty)) interop::raise_zoltra_args(error_tuple(ERR_ADDLCONSTR_SENSE));
            nm = name_bytes(sense);
        } else {
            nm = name_bytes(name);
        }
    } else {
        if (exact_linexpr(lhs)) {
            left = {as_cint(call_method0(lhs, statics.s_size)), nb::borrow(lhs)};
            constant = 0.0 - as_double(call_method0(lhs, statics.s_getConstant));
        } else if (is_type(lhs, statics.Var)) {
            left = {-1, nb::borrow(lhs)};
        } else {
            constant = 0.0 - interop::float_of(lhs);
        }
        if (exact_linexpr(rhs)) {
            right = {as_cint(call_method0(rhs, statics.s_size)), nb::borrow(rhs)};
            constant += as_double(call_method0(rhs, statics.s_getConstant));
        } else if (is_type(rhs, statics.Var)) {
            right = {-1, nb::borrow(rhs)};
        } else {
            PyObject *f = PyNumber_Float(rhs.ptr());
            if (f) {
                constant += PyFloat_AS_DOUBLE(f);
                Py_DECREF(f);
            } else {
                PyErr_Clear();
                if (!sense.is_none()) interop::raise_zoltra_args(error_tuple(ERR_ADDLCONSTR_ARG));
            }
        }
        int n = std::abs(left.count) + std::abs(right.count);
        if (n == 0) {
            // No variable on either side: an empty row, or a truth value.
            double r = constant;
            if (sense.is_none()) {
                if (!(rhs.is_none() && Py_TYPE(lhs.ptr()) == &PyBool_Type))
                    interop::raise_zoltra_args(error_tuple(ERR_ADDLCONSTR_ARG));
                sense_byte = '<';
                r = constant != 0.0 ? 0.0 : -1.0;
            } else {
                sense_byte = ord_byte(item_at(sense, 0));
            }
            nm = name_bytes(name);
            bool predict = predicts_index(self);
            ZTRmodel *m = open_model(self);
            interop::check_solver(ZTRaddconstr(m, 0, nullptr, nullptr, sense_byte, r, PyBytes_AS_STRING(nm.ptr())),
                                  self);
            return register_handle(self, statics.Constr, statics.s_constrs, predict);
        }
        sense_byte = ord_byte(item_at(sense, 0));
    }
    int n = std::abs(left.count) + std::abs(right.count);
    std::vector<int> ind(n);
    std::vector<double> val(n);
    interop::ModelOwner owner(model_attr(self, statics.s_cmodel), interop::ModelOwner::Compare::identical);
    write_terms(left, false, owner, 0, ind, val);
    write_terms(right, true, owner, std::abs(left.count), ind, val);
    if (!temporary) nm = name_bytes(name);
    ZTRclean2(&n, data_or_null(ind), data_or_null(val));
    bool predict = predicts_index(self);
    ZTRmodel *m = open_model(self);
    int rc =
        ZTRaddconstr(m, n, data_or_null(ind), data_or_null(val), sense_byte, constant, PyBytes_AS_STRING(nm.ptr()));
    interop::check_solver(rc, self);
    return register_handle(self, statics.Constr, statics.s_constrs, predict);
}

nb::object model_addLConstr(nb::handle self, nb::handle lhs, nb::handle sense, nb::handle rhs, nb::handle name) {
    call_setup(self);
    try {
        return addlconstr_body(self, lhs, sense, rhs, name);
    } catch (nb::python_error &e) {
        e.restore();
    } catch (std::bad_alloc &) {
        PyErr_NoMemory();
    }
    // Every failure becomes the one fixed error, the first one kept as its context.
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    if (tb) PyException_SetTraceback(value, tb);
    Py_XDECREF(type);
    Py_XDECREF(tb);
    nb::object cause = nb::steal(value);
    PyObject *zt = interop::zoltra_error_type();
    nb::object err = interop::own(PyObject_Call(zt, error_tuple(ERR_ADDLCONSTR_ARG), nullptr));
    PyException_SetContext(err.ptr(), cause.release().ptr());
    interop::raise_instance(std::move(err));
}

// ---- addConstr and the other constraint adders ------------------------------

/// Whether each array class keeps the default instance check (no
/// `__instancecheck__` of its own metaclass), set at load.

/// isinstance(obj, cls) for the dispatch of addConstr. An exact LinExpr or
/// QuadExpr against a class with the default instance check is decided by the
/// type relation alone, which skips the generic protocol on the common road.
bool dispatch_isinst(nb::handle obj, nb::handle cls, bool plain) {
    PyTypeObject *t = Py_TYPE(obj.ptr());
    if (plain && (t == statics.LinExpr || t == statics.QuadExpr))
        return PyType_IsSubtype(t, reinterpret_cast<PyTypeObject *>(cls.ptr())) != 0;
    return isinst(obj, cls);
}

/// sense == the one-character string `ch`, compared directly for a plain str.
bool sense_is(nb::handle sense, Py_UCS4 ch) {
    PyObject *o = sense.ptr();
    if (PyUnicode_CheckExact(o)) return PyUnicode_GET_LENGTH(o) == 1 && PyUnicode_READ_CHAR(o, 0) == ch;
    return py_equal(sense, interop::own(PyUnicode_FromOrdinal((int) ch)));
}

/// The one variable of a LinExpr that is exactly 1 * x (no constant).
nb::object single_var(nb::handle le) {
    if (!is_type(le, statics.LinExpr)) return nb::none();
    nb::object zero = nb::int_(0);
    if (!py_equal(call_method0(le, statics.s_size), nb::int_(1))) return nb::none();
    nb::object var = interop::own(PyObject_CallMethodOneArg(le.ptr(), statics.s_getVar, zero.ptr()));
    if (!is_type(var, statics.Var)) return nb::none();
    double c = as_double(interop::own(PyObject_CallMethodOneArg(le.ptr(), statics.s_getCoeff, zero.ptr())));
    if (!(std::fabs(c - 1.0) < 1e-6)) return nb::none();
    return var;
}

/// A float or int equal to zero (never an error).
bool is_plain_zero(nb::handle o) {
    if (PyFloat_Check(o.ptr())) return PyFloat_AS_DOUBLE(o.ptr()) == 0.0;
    if (!PyLong_Check(o.ptr())) return false;
    int overflow = 0;
    long v = PyLong_AsLongAndOverflow(o.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred()) PyErr_Clear();
    return overflow == 0 && v == 0;
}

/// An expression given where a constraint is expected (`x + y` in place of
/// `x + y <= 1`) states no row; the error says what is missing.
void refuse_uncompared(nb::handle lhs) {
    bool expr = is_type(lhs, statics.Var) || is_type(lhs, statics.LinExpr) || is_type(lhs, statics.QuadExpr) ||
                is_type(lhs, statics.GenExpr) || isinst(lhs, statics.MVar) || isinst(lhs, statics.MLinExpr) ||
                isinst(lhs, statics.MQuadExpr) || isinst(lhs, statics.MNLExpr);
    if (!expr) return;
    nb::object type_name = nb::getattr(nb::handle(reinterpret_cast<PyObject *>(Py_TYPE(lhs.ptr()))), "__name__");
    nb::object text = nb::str(
                          "Invalid value for Model.addConstr: a {} is no constraint; compare it with <=, >= or == "
                          "(for example x + y <= 1)")
                          .format(type_name);
    interop::raise_zoltra(ZTR_ERROR_INVALID_ARGUMENT, nb::str(text).c_str());
}

nb::object model_addConstr(nb::handle self, nb::handle lhs, nb::handle name) {
    if (!is_type(lhs, statics.TempConstr)) {
        // A bool is a comparison Python has already decided (of two numbers,
        // say, or of objects it compared by identity): it states no row of
        // the model, and taking it as a constant row would hide the mistake.
        if (Py_TYPE(lhs.ptr()) == &PyBool_Type)
            interop::raise_zoltra(ZTR_ERROR_INVALID_ARGUMENT,
                                  lhs.ptr() == Py_True
                                      ? "Invalid value for Model.addConstr: the bool True is no constraint"
                                      : "Invalid value for Model.addConstr: the bool False is no constraint");
        refuse_uncompared(lhs);
        interop::raise_zoltra(ZTR_ERROR_INVALID_ARGUMENT, "Invalid value for Model.addConstr");
    }
    nb::object l = nb::getattr(lhs, statics.s_lhs), sense = nb::getattr(lhs, statics.s_sense),
               r = nb::getattr(lhs, statics.s_rhs);
    bool array_lhs = dispatch_isinst(l, statics.MLinExpr, statics.plain_check_MLinExpr) ||
                     dispatch_isinst(l, statics.MQuadExpr, statics.plain_check_MQuadExpr) ||
                     dispatch_isinst(l, statics.MNLExpr, statics.plain_check_MNLExpr);
    if (array_lhs && !is_plain_zero(r)) {
        // A comparison keeps a right side that its array cannot subtract
        // (a list, None); the array adders read the left side alone, so
        // the subtraction is made here and its error raised, rather than
        // the right side dropped.
        l = interop::own(PyNumber_Subtract(l.ptr(), r.ptr()));
        r = new_float(0.0);
    }
    if (dispatch_isinst(l, statics.MLinExpr, statics.plain_check_MLinExpr))
        return self.attr("_addNDConstr")(l, sense, name);
    if (dispatch_isinst(l, statics.MQuadExpr, statics.plain_check_MQuadExpr))
        return self.attr("_addNDQConstr")(l, sense, name);
    if (is_type(l, statics.NLExpr) || is_type(r, statics.NLExpr))
        return self.attr("_add_one_nlconstr")(l, sense, r, name);
    if (dispatch_isinst(l, statics.MNLExpr, statics.plain_check_MNLExpr)) {
        // Checked always: a nonzero right side would otherwise be dropped.
        if (!py_equal(r, new_float(0.0))) interop::raise_object(PyExc_AssertionError);
        return self.attr("_add_mnlconstr_zerorhs")(l, sense, name);
    }
    if (is_type(l, statics.GenExpr))
        interop::raise_zoltra(ZTR_ERROR_INVALID_ARGUMENT,
                              "General expressions can only appear on the right hand side of a constraint");
    nb::object equal = interop::own(PyUnicode_FromOrdinal(ZTR_EQUAL));
    if (is_type(r, statics.GenExpr)) {
        nb::object var = nb::none();
        // The left side must be exactly one variable: a constant beside it would be lost.
        if (py_equal(sense, equal)) {
            var = single_var(l);
            if (!var.is_none() && as_double(call_method0(l, statics.s_getConstant)) != 0.0) var = nb::none();
        }
        if (var.is_none())
            interop::raise_zoltra(ZTR_ERROR_INVALID_ARGUMENT, "General expressions can only be equal to a single var");
        nb::dict kw;
        kw["name"] = name;
        return r.attr("_addAsConstr")(self, var, **kw);
    }
    if (sense_is(sense, 'I')) {
        nb::object pred_lhs = nb::getattr(l, statics.s_lhs);
        nb::object var = nb::none(), value = nb::none();
        if (isinst(pred_lhs, statics.MLinExpr)) {
            nb::object pair = interop::own(PyObject_CallOneArg(statics.convert_mle, pred_lhs.ptr()));
            var = item_at(pair, 0);
            value = item_at(pair, 1);
        } else {
            value = nb::getattr(l, statics.s_rhs);
            var = single_var(pred_lhs);
            if (!var.is_none()) {
                // x + c == v triggers at x == v - c.
                nb::object c = call_method0(pred_lhs, statics.s_getConstant);
                if (as_double(c) != 0.0) value = interop::own(PyNumber_Subtract(value.ptr(), c.ptr()));
            }
        }
        if (var.is_none() || !py_equal(nb::getattr(l, statics.s_sense), equal))
            interop::raise_zoltra(
                ZTR_ERROR_INVALID_ARGUMENT,
                "Indicator constraints can only be triggered by a single binary variable at a given value");
        nb::dict kw;
        kw["name"] = name;
        return self.attr("addGenConstrIndicator")(var, value, r, **kw);
    }
    if (sense_is(sense, ZTR_EQUAL) && (PyList_Check(r.ptr()) || PyTuple_Check(r.ptr()))) {
        if (PyTuple_Check(r.ptr()))
            interop::raise_zoltra(ZTR_ERROR_INVALID_ARGUMENT, "Range constraint requires a list [lb,ub]");
        if (PyList_GET_SIZE(r.ptr()) != 2)
            interop::raise_zoltra(ZTR_ERROR_INVALID_ARGUMENT, "Range constraint requires two values");
        for (Py_ssize_t i = 0; i < 2; ++i)
            if (!isinst(item_at(r, i), statics.numbers_Real))
                interop::raise_zoltra(ZTR_ERROR_INVALID_ARGUMENT, "Range constraint requires numeric values");
        return self.attr("addRange")(l, item_at(r, 0), item_at(r, 1), name);
    }
    if (Py_TYPE(l.ptr()) == statics.LinExpr && PyFloat_CheckExact(r.ptr())) {
        // The most common form, expr <= number: the number only moves the
        // constant, so the terms are read from expr itself.
        double shift = PyFloat_AS_DOUBLE(r.ptr());
        return add_constr(self, l, sense, statics.neg_infinity, statics.zero, name, &shift).handle;
    }
    nb::object diff = interop::own(PyNumber_Subtract(l.ptr(), r.ptr()));
    return add_constr(self, diff, sense, statics.neg_infinity, statics.zero, name).handle;
}

nb::object model_addQConstr(nb::handle self, nb::handle lhs, nb::handle sense, nb::handle rhs, nb::handle name) {
    nb::object expr, sns;
    nb::object nm = nb::borrow(name);
    if (is_type(lhs, statics.TempConstr)) {
        expr = interop::own(
            PyNumber_Subtract(nb::getattr(lhs, statics.s_lhs).ptr(), nb::getattr(lhs, statics.s_rhs).ptr()));
        if (!sense.is_none()) nm = nb::borrow(sense);
        sns = nb::getattr(lhs, statics.s_sense);
    } else if (Py_TYPE(lhs.ptr()) == &PyBool_Type) {
        expr = make_linexpr(nb::int_(lhs.ptr() == Py_True ? 0 : 1));
        sns = interop::own(PyUnicode_FromOrdinal(ZTR_LESS_EQUAL));
    } else if (lhs.is_none()) {
        interop::raise_zoltra(ZTR_ERROR_INVALID_ARGUMENT, "Invalid None value for lhs when calling Model.addQConstr");
    } else {
        expr = interop::own(PyNumber_Subtract(lhs.ptr(), rhs.ptr()));
        sns = nb::borrow(sense);
    }
    // An array expression is a whole array of constraints, even with one
    // cell: say so rather than call it an invalid argument.
    for (PyObject *cls : {statics.MLinExpr, statics.MQuadExpr, statics.MNLExpr})
        if (isinst(expr, cls)) {
            nb::object tname = nb::getattr(nb::handle((PyObject *) Py_TYPE(expr.ptr())), "__name__");
            nb::object shape = interop::own(PyObject_Str(expr.attr("shape").ptr()));
            nb::object text = interop::own(PyUnicode_FromFormat(
                "Invalid argument to Model.addQConstr: an %U of shape %U is an array of constraints; add it with "
                "Model.addConstr",
                tname.ptr(), shape.ptr()));
            interop::raise_zoltra(0, PyUnicode_AsUTF8(text.ptr()));
        }
    return add_constr(self, expr, sns, new_float(-ZTR_INFINITY), new_float(0.0), nm).handle;
}

nb::object model_addRange(nb::handle self, nb::handle expr, nb::handle lower, nb::handle upper, nb::handle name) {
    call_setup(self);
    nb::object floor = new_float(-kRangeLimit), ceil = new_float(kRangeLimit);
    interop::check(PyObject_RichCompareBool(lower.ptr(), floor.ptr(), Py_LE));
    interop::check(PyObject_RichCompareBool(upper.ptr(), ceil.ptr(), Py_GE));
    bool low_below = interop::check(PyObject_RichCompareBool(floor.ptr(), lower.ptr(), Py_GT)) == 1;
    bool up_above = interop::check(PyObject_RichCompareBool(ceil.ptr(), upper.ptr(), Py_LT)) == 1;
    nb::object lo = low_below ? floor : nb::borrow(lower);
    nb::object hi = up_above ? ceil : nb::borrow(upper);
    nb::object less = interop::own(PyUnicode_FromOrdinal(ZTR_LESS_EQUAL));
    // The range's slack column, if any, is counted by the builder.
    return add_constr(self, expr, less, lo, hi, name).handle;
}

nb::object model_addConstrs(nb::handle self, nb::handle constrs, nb::handle name) {
    PyObject *keyfn = PyObject_CallOneArg(statics.genexpr_key, constrs.ptr());
    if (!keyfn) {
        if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
            PyErr_Clear();
            interop::raise(PyExc_KeyError, "Missing constraint index");
        }
        interop::raise_pending();
    }
    nb::object key_of = nb::steal(keyfn);
    nb::object result = interop::own(PyObject_CallNoArgs(statics.tupledict));
    nb::object it = interop::own(PyObject_GetIter(constrs.ptr()));
    nb::object add = self.attr("addConstr");
    // The model's own addConstr, bound to this model, is called as the C++
    // function it is; an override is called as any method.
    nb::object add_fn = nb::getattr(add, statics.s_func, nb::none()),
               add_self = nb::getattr(add, statics.s_self, nb::none());
    bool own_add = add_fn.ptr() == statics.Model_addConstr && add_self.ptr() == self.ptr();
    bool name_is_dict = PyDict_Check(name.ptr());
    bool underscore = !name_is_dict && py_equal(name, nb::str("_"));
    nb::object empty = interop::own(PyUnicode_FromStringAndSize("", 0));
    nb::object name_kw = interop::own(PyTuple_Pack(1, statics.s_name));
    // A handle, a key and a name per item: the collector waits until the
    // last item is added.
    interop::GcPause pause;
    while (PyObject *raw = PyIter_Next(it.ptr())) {
        nb::object item = nb::steal(raw);
        PyObject *raw_key = PyObject_CallNoArgs(key_of.ptr());
        if (!raw_key) {
            // The key function of a generator without a loop variable to
            // read (a generator function without one) fails on every item.
            if (PyErr_ExceptionMatches(PyExc_IndexError)) {
                PyErr_Clear();
                interop::raise(PyExc_KeyError,
                               "Missing constraint index: the generator has no loop variable to key its constraints "
                               "by; pass a generator expression such as (x[i] <= 1 for i in I)");
            }
            interop::raise_pending();
        }
        nb::object key = nb::steal(raw_key);
        nb::object nm;
        if (name_is_dict) nm = nb::borrow(name).attr("get")(key, empty);
        else if (underscore) nm = key;
        else nm = index_name(name, key);
        // addConstr(item, name=nm)
        nb::object handle;
        if (own_add) {
            handle = model_addConstr(self, item, nm);
        } else {
            PyObject *args[2] = {item.ptr(), nm.ptr()};
            handle = interop::own(PyObject_Vectorcall(add.ptr(), args, 1, name_kw.ptr()));
        }
        interop::check(PyObject_SetItem(result.ptr(), key.ptr(), handle.ptr()));
    }
    interop::check_pending();
    return result;
}

}  // namespace

// ---- Shared helpers -----------------------------------------------------------

void call_setup(nb::handle self) {
    // Once the handle registry exists `_setup` has nothing to do: the check
    // it starts with is made here, which spares the method call on every
    // element added.
    PyObject *v = PyObject_GenericGetAttr(self.ptr(), statics.s_internal_vars);
    if (v) {
        bool ready = v != Py_None;
        Py_DECREF(v);
        if (ready) return;
    } else {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) interop::raise_pending();
        PyErr_Clear();
    }
    call_method0(self, statics.s_setup);
}

/// mode == v for the cached update mode: an exact int is compared as a C
/// long, anything else by Python equality.
static bool mode_equals(nb::handle mode, long v) {
    if (PyLong_CheckExact(mode.ptr())) {
        int overflow = 0;
        long m = PyLong_AsLongAndOverflow(mode.ptr(), &overflow);
        if (!overflow && !(m == -1 && PyErr_Occurred())) return m == v;
        PyErr_Clear();
        return false;
    }
    return py_equal(mode, nb::int_(v));
}

nb::object getupdatemode(nb::handle self) {
    nb::object mode = model_attr(self, statics.s_updatemode_field);
    if (mode_equals(mode, -1)) {
        mode = nb::getattr(model_attr(self, statics.s_params), statics.s_updatemode);
        interop::check(PyObject_SetAttr(self.ptr(), statics.s_updatemode_field, mode.ptr()));
    }
    return mode;
}

bool predicts_index(nb::handle self) { return mode_equals(getupdatemode(self), 1); }

char ord_byte(nb::handle item) { return (char) (char_code(item) & 0xff); }

nb::object name_bytes(nb::handle name) {
    nb::object b;
    if (PyBytes_Check(name.ptr())) {
        b = nb::borrow(name);
    } else if (PyUnicode_CheckExact(name.ptr())) {
        // A plain str encodes as its own encode("UTF-8") does, without the call.
        b = interop::own(PyUnicode_AsUTF8String(name.ptr()));
    } else {
        b = interop::own(PyObject_CallMethod(name.ptr(), "encode", "s", "UTF-8"));
        if (!PyBytes_Check(b.ptr())) interop::raise(PyExc_TypeError, "name must encode to bytes");
    }
    name_cstr(b);
    return b;
}

char *name_cstr(nb::handle bytes) {
    // The library reads a name up to its first NUL: a name holding one
    // would be stored cut short, so it is refused as the name lookups do.
    char *text = nullptr;
    interop::check(PyBytes_AsStringAndSize(bytes.ptr(), &text, nullptr));
    return text;
}

nb::object register_handle(nb::handle self, PyTypeObject *type, PyObject *list_name, bool predict) {
    nb::object lst = model_attr(self, list_name);
    long long index = predict ? (long long) length(lst) : -1;
    nb::object cmodel = model_attr(self, statics.s_cmodel);
    nb::object idx = interop::own(PyLong_FromLongLong(index));
    PyObject *args[2] = {cmodel.ptr(), idx.ptr()};
    nb::object h = interop::own(PyObject_Vectorcall(reinterpret_cast<PyObject *>(type), args, 2, nullptr));
    if (PyList_CheckExact(lst.ptr())) interop::check(PyList_Append(lst.ptr(), h.ptr()));
    else lst.attr("append")(h);
    return h;
}

}  // namespace model::construct

namespace model {

void bind_construct(nb::handle cls) {
    using namespace construct;
    using namespace nb::literals;
    interop::def_method(cls, "addVar", &model_addVar, "lb"_a.none() = 0.0, "ub"_a.none() = kDefaultUb,
                        "obj"_a.none() = 0.0, "vtype"_a.none() = "C", "name"_a.none() = "",
                        "column"_a.none() = nb::none());
    interop::def_method(cls, "addVars", &model_addVars, "args"_a, "kwargs"_a);
    interop::def_method(cls, "addLConstr", &model_addLConstr, "lhs"_a.none(), "sense"_a.none() = nb::none(),
                        "rhs"_a.none() = nb::none(), "name"_a.none() = "");
    interop::def_method(cls, "_addConstr", &model__addConstr, "expr"_a.none(), "sense"_a.none(), "lower"_a.none(),
                        "upper"_a.none(), "name"_a.none());
    interop::def_method(cls, "addConstr", &model_addConstr, "lhs"_a.none(), "name"_a.none() = "");
    interop::def_method(cls, "addQConstr", &model_addQConstr, "lhs"_a.none(), "sense"_a.none() = nb::none(),
                        "rhs"_a.none() = nb::none(), "name"_a.none() = "");
    interop::def_method(cls, "addRange", &model_addRange, "expr"_a.none(), "lower"_a.none(), "upper"_a.none(),
                        "name"_a.none() = "");
    interop::def_method(cls, "addConstrs", &model_addConstrs, "constrs"_a.none(), "name"_a.none() = "");
    interop::def_method(cls, "getCoeff", &model_getCoeff, "constr"_a.none(), "var"_a.none());
    interop::def_method(cls, "chgCoeff", &model_chgCoeff, "constr"_a.none(), "var"_a.none(), "newvalue"_a.none());
    interop::def_method(cls, "getCol", &model_getCol, "var"_a.none());
    interop::def_method(cls, "getRow", &model_getRow, "constr"_a.none());
    interop::def_method(cls, "getQCRow", &model_getQCRow, "qc"_a.none());
    interop::def_method(cls, "singularVectors", &model_singularVectors);
    interop::def_method(cls, "basisHead", &model_basisHead);
    interop::def_method(cls, "_getupdatemode", &model__getupdatemode);
    interop::def_method(cls, "addQPTerms", &model_addQPTerms, "expr"_a.none());
    interop::def_method(cls, "getQPTerms", &model_getQPTerms);
    interop::def_method(cls, "delQPTerms", &model_delQPTerms);
}

}  // namespace model
