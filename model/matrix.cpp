// Matrix-form model building: variable arrays, linear constraints from a
// sparse or dense matrix, one quadratic constraint or the objective from
// matrices, the n-dimensional constraint adders behind addConstr, and the
// constraint and quadratic matrices read back as sparse matrices.
#include <nanobind/ndarray.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <cstdint>
#include <string>
#include <vector>

#include "construct.hpp"
#include "model.hpp"

namespace model {

namespace {

using namespace nb::literals;

// ---- Pure work over typed data (no Python) ---------------------------------------

/// Maps a stored index through `len` entries as a bounds-checked buffer
/// access does: negative counts from the end; false when out of range.
inline bool wrap_index(int64_t &k, int64_t len) {
    if (k < 0) k += len;
    return k >= 0 && k < len;
}

/// True when every entry is greater than the one before it.
bool strictly_increasing(const int32_t *v, size_t n) {
    for (size_t k = 1; k < n; ++k)
        if (v[k] <= v[k - 1]) return false;
    return true;
}

/// True when v[k] == k for every k.
bool is_identity(const int32_t *v, size_t n) {
    bool same = true;
    for (size_t k = 0; k < n; ++k) same &= v[k] == (int32_t) k;
    return same;
}

/// Index of the first stored column outside the `len` entries of the
/// variable vector, or -1 when all are inside.
template <class I>
int64_t first_bad_column(const I *cols, size_t nnz, int64_t len) {
    for (size_t k = 0; k < nnz; ++k) {
        int64_t c = cols[k];
        if (!wrap_index(c, len)) return (int64_t) k;
    }
    return -1;
}

/// Length of the longest row of a CSR row-start array, at least 1.
template <class I>
size_t longest_row(const I *indptr, size_t rows) {
    size_t best = 1;
    for (size_t i = 0; i < rows; ++i) {
        int64_t len = (int64_t) indptr[i + 1] - indptr[i];
        if (len > (int64_t) best) best = (size_t) len;
    }
    return best;
}

// ---- Python helpers --------------------------------------------------------------

using interop::as_ssize;
using interop::call_kw;

[[noreturn]] void wrong_dims(long got) {
    interop::raise(PyExc_ValueError, "Buffer has wrong number of dimensions (expected %d, got %ld)", 1, got);
}

[[noreturn]] void out_of_bounds() { interop::raise(PyExc_IndexError, "Out of bounds on buffer access (axis %d)", 0); }

/// `numpy.require(obj, dtype, requirements)`; new reference.
nb::object require(nb::handle np, nb::handle obj, nb::handle dtype, nb::handle reqs) {
    return np.attr("require")(obj, dtype, reqs);
}

long as_long_attr(nb::handle o, const char *name) {
    nb::object v = interop::own(PyObject_GetAttrString(o.ptr(), name));
    long r = PyLong_AsLong(v.ptr());
    if (r == -1) interop::check_pending();
    return r;
}

/// A contiguous one-dimensional typed view of a NumPy array that already has
/// the element type `T` (made so by `require`); a view of another number of
/// dimensions raises the buffer's dimension error.
template <class T>
struct Vec1 {
    nb::ndarray<T, nb::ndim<1>, nb::c_contig, nb::device::cpu> a;
    T *data() const { return a.data(); }
    size_t size() const { return a.shape(0); }
};

template <class T>
Vec1<T> vec1(nb::handle arr) {
    long nd = as_long_attr(arr, "ndim");
    if (nd != 1) wrong_dims(nd);
    Vec1<T> v;
    if (!nb::try_cast(arr, v.a, false)) interop::raise(PyExc_ValueError, "Buffer dtype mismatch");
    return v;
}

/// Whether `cell` is a variable (of the Var type or a subtype, read from its
/// layout) of the model `owner` tests for; anything else in a variable array,
/// a variable that never had a model included, is not.
bool is_model_var(const interop::ModelOwner &owner, PyObject *cell) {
    if (!PyObject_TypeCheck(cell, statics.Var)) return false;
    // Held across the comparison, which may run the capsule's __eq__.
    nb::object theirs = nb::borrow(reinterpret_cast<interop::HandleLayout *>(cell)->cmodel);
    return theirs && owner.holds(theirs.ptr());
}

/// The solver indices of a variable vector of this model as a contiguous
/// int32 array. A variable of another model is refused: its index would
/// silently stand for this model's column of the same number.
Vec1<int32_t> index_vector(nb::handle self, nb::handle np, nb::handle x, nb::object &keep) {
    interop::ModelOwner owner(interop::own(PyObject_GetAttr(self.ptr(), statics.s_cmodel)));
    nb::object cells = interop::own(PyObject_GetIter(x.attr("_vararr").attr("flat").ptr()));
    while (PyObject *raw = PyIter_Next(cells.ptr())) {
        nb::object cell = nb::steal(raw);
        if (!is_model_var(owner, raw)) interop::raise_not_in_model(ZTR_ERROR_NOT_IN_MODEL, "Variable");
    }
    interop::check_pending();
    keep = require(np, x.attr("_idxarr")(), np.attr("int32"), nb::make_tuple("C", "A"));
    return vec1<int32_t>(keep);
}

/// The element slots of a fresh, C-contiguous object array of `n` cells
/// (each holding None until replaced).
PyObject **object_slots(nb::handle arr, size_t n) {
    // Only a fresh object array of exactly `n` cells in C order is written
    // through its slots.
    if (!truth(arr.attr("dtype").attr("hasobject")) || !truth(arr.attr("flags").attr("c_contiguous")) ||
        as_ssize(arr.attr("size")) != (Py_ssize_t) n)
        interop::raise(PyExc_ValueError, "handles need a fresh object array");
    nb::object iface = arr.attr("__array_interface__");
    nb::object data = interop::item(iface["data"], 0);
    return reinterpret_cast<PyObject **>(PyLong_AsVoidPtr(data.ptr()));
}

/// Makes `count` handles of `type` over the model's capsule, numbered from
/// `base` when `predict`, else -1; appends them to the registry list
/// `list_name` and, when `slots` is given, stores them there too.
void register_handles(nb::handle self, nb::handle type, const char *list_name, size_t count, bool predict,
                      PyObject **slots) {
    if (count == 0) return;
    interop::GcPause pause;
    nb::object lst = field(self, list_name);
    Py_ssize_t base = interop::check(PyObject_Length(lst.ptr()));
    nb::object cmodel = field(self, "_cmodel");
    nb::object minus_one = interop::own(PyLong_FromLong(-1));
    nb::object made = interop::own(PyList_New((Py_ssize_t) count));
    for (size_t i = 0; i < count; ++i) {
        nb::object idx = predict ? interop::own(PyLong_FromSsize_t(base + (Py_ssize_t) i)) : minus_one;
        PyObject *args[2] = {cmodel.ptr(), idx.ptr()};
        PyObject *h = PyObject_Vectorcall(type.ptr(), args, 2, nullptr);
        if (!h) interop::raise_pending();
        PyList_SET_ITEM(made.ptr(), (Py_ssize_t) i, h);
        if (slots) {
            PyObject *old = slots[i];
            slots[i] = Py_NewRef(h);
            Py_XDECREF(old);
        }
    }
    if (PyList_CheckExact(lst.ptr())) {
        Py_ssize_t n = PyList_GET_SIZE(lst.ptr());
        interop::check(PyList_SetSlice(lst.ptr(), n, n, made.ptr()));
    } else {
        lst.attr("extend")(made);
    }
}

/// The model attribute `name` read through the model's attribute access,
/// as a C int.
int int_attr(nb::handle self, const char *name) { return as_cint(nb::getattr(self, name)); }

// ---- Variable arrays ---------------------------------------------------------------

/// float64 or "S1" values broadcast to `shape`, flattened in C order.
nb::object broadcast_flat(nb::handle np, nb::handle value, nb::handle dtype, nb::handle shape) {
    nb::dict kw;
    kw["dtype"] = dtype;
    nb::object a = call_kw(np.attr("array"), nb::make_tuple(value), kw);
    return np.attr("broadcast_to")(a, shape).attr("flatten")();
}

nb::object model_addMVar(nb::handle self, nb::handle shape_arg, nb::handle lb, nb::handle ub, nb::handle obj,
                         nb::handle vtype, nb::handle name) {
    nb::object np = interop::numpy();
    if (field_or(self, "_cmodel", nb::none()).is_none()) interop::raise_zoltra_args(error_tuple(ERR_FREED));
    // Only an exact tuple is a shape; anything else is its one entry.
    nb::object given = PyTuple_CheckExact(shape_arg.ptr()) ? nb::borrow(shape_arg) : nb::make_tuple(shape_arg);
    // Each entry is converted once, as NumPy converts a dimension, and the
    // count, the handle array and the broadcasts all use these ints: an
    // entry that answers differently on a second conversion cannot make the
    // columns added and the handles made disagree.
    nb::object shape = interop::own(PyTuple_New(PyTuple_GET_SIZE(given.ptr())));
    int32_t n = 1;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(shape.ptr()); ++i) {
        nb::object d = interop::own(PyNumber_Index(PyTuple_GET_ITEM(given.ptr(), i)));
        PyTuple_SET_ITEM(shape.ptr(), i, Py_NewRef(d.ptr()));
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(d.ptr(), &overflow);
        if (v == -1) interop::check_pending();
        // Entries beyond 32 bits overflow like the product does (one text).
        if (overflow || v > INT32_MAX || v < INT32_MIN)
            interop::raise(PyExc_OverflowError, "value too large to convert to int");
        long long p = (long long) n * v;
        if (p > INT32_MAX || p < INT32_MIN) interop::raise(PyExc_OverflowError, "value too large to convert to int");
        n = (int32_t) p;
    }
    nb::handle mvar_cls = global("MVar");
    if (n == 0) {
        nb::dict kw;
        kw["dtype"] = "O";
        return mvar_cls(call_kw(np.attr("empty"), nb::make_tuple(shape), kw));
    }
    nb::dict okw;
    okw["dtype"] = "O";
    nb::object vararr = call_kw(np.attr("ndarray"), nb::make_tuple(shape), okw);

    nb::object f64 = np.attr("float64");
    nb::object clb, cub, cobj, ctype;
    if (!lb.is_none()) clb = broadcast_flat(np, lb, f64, shape);
    if (!ub.is_none()) cub = broadcast_flat(np, ub, f64, shape);
    if (!obj.is_none()) cobj = broadcast_flat(np, obj, f64, shape);
    if (!vtype.is_none()) ctype = broadcast_flat(np, vtype, nb::str("S1"), shape).attr("view")(np.attr("uint8"));

    nb::object names;
    std::vector<char *> name_ptrs;
    if (!name.is_none()) {
        if (PyUnicode_Check(name.ptr())) {
            names = global("_nd_indexed_names")(name, shape);
        } else {
            nb::dict kw;
            kw["dtype"] = nb::handle(reinterpret_cast<PyObject *>(&PyUnicode_Type));
            nb::object arr = call_kw(np.attr("array"), nb::make_tuple(name), kw);
            if (!py_equal(arr.attr("shape"), shape))
                interop::raise(PyExc_ValueError, "name argument has incompatible shape");
            names = interop::own(PySequence_List(arr.attr("flatten")("C").ptr()));
        }
        if (!PyList_Check(names.ptr())) names = interop::own(PySequence_List(names.ptr()));
        if (PyList_GET_SIZE(names.ptr()) < n) interop::raise(PyExc_ValueError, "name argument has incompatible shape");
        name_ptrs.resize((size_t) n);
        for (int32_t i = 0; i < n; ++i) {
            nb::object s = nb::borrow(PyList_GET_ITEM(names.ptr(), i));
            nb::object b = PyUnicode_CheckExact(s.ptr())
                               ? interop::own(PyUnicode_AsUTF8String(s.ptr()))
                               : interop::own(PyObject_CallMethod(s.ptr(), "encode", "s", "utf-8"));
            if (!PyBytes_Check(b.ptr())) interop::raise(PyExc_TypeError, "name must encode to bytes");
            name_ptrs[(size_t) i] = construct::name_cstr(b);
            interop::check(PyList_SetItem(names.ptr(), i, b.release().ptr()));
        }
    }
    ensure_setup(self);
    bool predict = construct::predicts_index(self);

    Vec1<double> vlb, vub, vobj;
    Vec1<uint8_t> vtp;
    if (clb) vlb = vec1<double>(clb);
    if (cub) vub = vec1<double>(cub);
    if (cobj) vobj = vec1<double>(cobj);
    if (ctype) vtp = vec1<uint8_t>(ctype);
    int rc = ZTRaddvars(open_model(self), n, 0, nullptr, nullptr, nullptr, cobj ? vobj.data() : nullptr,
                        clb ? vlb.data() : nullptr, cub ? vub.data() : nullptr,
                        ctype ? reinterpret_cast<char *>(vtp.data()) : nullptr,
                        name_ptrs.empty() ? nullptr : name_ptrs.data());
    interop::check_solver(rc, self);

    // A fresh C-contiguous array: slot i is element i in C order.
    register_handles(self, global("Var"), "_internal_vars", (size_t) n, predict, object_slots(vararr, (size_t) n));
    return mvar_cls(vararr);
}

// ---- Linear constraints from a matrix ---------------------------------------------------

nb::object model__createX(nb::handle self, nb::handle x) {
    nb::handle mvar_cls = global("MVar");
    if (isinst(x, mvar_cls)) return nb::borrow(x);
    // An equality test, not identity: an ndarray gives NumPy's truth error.
    nb::object eq = interop::own(PyObject_RichCompare(x.ptr(), Py_None, Py_EQ));
    if (truth(eq)) {
        // Every variable of the model: O(NumVars) on each call, so k calls
        // with None cost O(k * NumVars).
        ensure_setup(self);
        return mvar_cls.attr("fromlist")(field(self, "_internal_vars"));
    }
    return mvar_cls.attr("fromlist")(x);
}

/// Unpacks a two-entry shape with the interpreter's unpacking errors.
void unpack2(nb::handle shape, nb::object &a, nb::object &b) {
    nb::object items = interop::own(PySequence_Tuple(shape.ptr()));
    Py_ssize_t n = PyTuple_GET_SIZE(items.ptr());
    if (n > 2) interop::raise(PyExc_ValueError, "too many values to unpack (expected 2)");
    if (n < 2) interop::raise(PyExc_ValueError, "not enough values to unpack (expected 2, got %zd)", n);
    a = nb::borrow(PyTuple_GET_ITEM(items.ptr(), 0));
    b = nb::borrow(PyTuple_GET_ITEM(items.ptr(), 1));
}

/// The length of a variable vector: the first entry of its shape.
Py_ssize_t first_dim(nb::handle x) { return as_ssize(interop::item(x.attr("shape"), 0)); }

nb::object add_mconstr_rows(nb::handle self, nb::handle A, nb::handle x_arg, nb::handle sense_arg, nb::handle b_arg,
                            nb::handle name);

/// addMConstr up to its result: the object array of the new rows' handles,
/// before it is wrapped as an MConstr. All rows or none are added.
nb::object add_mconstr_cells(nb::handle self, nb::handle A, nb::handle x_arg, nb::handle sense_arg, nb::handle b_arg,
                             nb::handle name) {
    return all_or_nothing(self, ZTR_KIND_CONSTR, "_constrs",
                          [&] { return add_mconstr_rows(self, A, x_arg, sense_arg, b_arg, name); });
}

nb::object add_mconstr_rows(nb::handle self, nb::handle A, nb::handle x_arg, nb::handle sense_arg, nb::handle b_arg,
                            nb::handle name) {
    nb::object np = interop::numpy();
    nb::object sp = interop::scipy_sparse();
    nb::object m_obj, n_obj;
    unpack2(A.attr("shape"), m_obj, n_obj);
    int m = as_cint(m_obj), n = as_cint(n_obj);
    nb::object x = model__createX(self, x_arg);

    nb::object sense = nb::borrow(sense_arg);
    if (truth(global("_isstr")(sense))) {
        nb::dict kw;
        kw["dtype"] = "S1";
        nb::object one = call_kw(np.attr("array"), nb::make_tuple(sense), kw);
        sense = np.attr("broadcast_to")(one, nb::make_tuple(m)).attr("flatten")();
    }
    sense = require(np, sense, nb::str("S1"), nb::make_tuple("C", "W"));
    if (as_long_attr(sense, "ndim") != 1) wrong_dims(as_long_attr(sense, "ndim"));
    for (nb::handle arg : {A, b_arg})
        interop::refuse_masked(arg, "a masked array with masked entries cannot be a coefficient array of addMConstr");
    nb::object rhs = require(np, b_arg, np.attr("float64"), nb::make_tuple("C", "A"));
    if (as_long_attr(rhs, "ndim") != 1) wrong_dims(as_long_attr(rhs, "ndim"));
    ensure_setup(self);

    if (first_dim(x) != n) interop::raise_zoltra_args(error_tuple(ERR_A_COLUMNS));
    if (PyObject_Length(sense.ptr()) != m) interop::raise_zoltra_args(error_tuple(ERR_SENSE_LENGTH));
    if (PyObject_Length(rhs.ptr()) != m) interop::raise_zoltra_args(error_tuple(ERR_RHS_LENGTH));

    nb::dict ckw;
    ckw["dtype"] = np.attr("float64");
    ckw["copy"] = false;
    nb::object csr = call_kw(sp.attr("csr_matrix"), nb::make_tuple(A), ckw);
    // 64-bit row starts and columns are read as stored: a 32-bit copy of a
    // large matrix's columns would be a second index array held while the
    // rows go in (and would wrap entries beyond the 32-bit range).
    nb::object raw_indptr = csr.attr("indptr"), raw_indices = csr.attr("indices");
    nb::object wide_t = np.attr("int64");
    bool wide = py_equal(raw_indptr.attr("dtype"), wide_t) || py_equal(raw_indices.attr("dtype"), wide_t);
    nb::object idx_t = wide ? wide_t : np.attr("int32");
    nb::object c_indptr = require(np, raw_indptr, idx_t, nb::make_tuple("C", "A"));
    nb::object c_indices = require(np, raw_indices, idx_t, nb::make_tuple("C", "A"));
    nb::object c_data = require(np, csr.attr("data"), np.attr("float64"), nb::make_tuple("C", "A"));
    // The caller's arrays are only read: read-only ones are taken as they are.
    Vec1<const int32_t> indptr32, indices32;
    Vec1<const int64_t> indptr64, indices64;
    if (wide) {
        indptr64 = vec1<const int64_t>(c_indptr);
        indices64 = vec1<const int64_t>(c_indices);
    } else {
        indptr32 = vec1<const int32_t>(c_indptr);
        indices32 = vec1<const int32_t>(c_indices);
    }
    Vec1<const double> data = vec1<const double>(c_data);
    // An (n, k) variable array would be read flat: refuse it as a buffer of
    // the wrong number of dimensions.
    nb::object keep_idx;
    Vec1<int32_t> xidx = index_vector(self, np, x, keep_idx);
    Vec1<uint8_t> senses = vec1<uint8_t>(sense.attr("view")(np.attr("uint8")));
    Vec1<const double> rhs_v = vec1<const double>(rhs);

    // The library counts are checked before any row goes in: a caller's CSR
    // taken without a copy may carry row starts or columns out of range.
    auto check_csr = [&](const auto &indptr, const auto &indices) {
        if (indptr.size() != (size_t) m + 1 || indptr.data()[0] != 0) out_of_bounds();
        for (int i = 0; i < m; ++i)
            if (indptr.data()[i + 1] < indptr.data()[i]) out_of_bounds();
        size_t nnz_total = (size_t) indptr.data()[m];
        if (nnz_total > indices.size() || nnz_total > data.size()) out_of_bounds();
        if (first_bad_column(indices.data(), nnz_total, (int64_t) xidx.size()) >= 0) out_of_bounds();
        return longest_row(indptr.data(), (size_t) m);
    };
    int64_t xlen = (int64_t) xidx.size();
    size_t width = wide ? check_csr(indptr64, indices64) : check_csr(indptr32, indices32);
    // A row longer than the library takes in one call.
    if (width > (size_t) INT_MAX) out_of_bounds();
    std::vector<int32_t> ind(width);
    std::vector<double> val(width);
    bool fast = truth(csr.attr("has_canonical_format")) && strictly_increasing(xidx.data(), xidx.size());

    // Names: none, "prefix[i]", or one per row.
    enum { NO_NAMES, PREFIX, PER_ROW } mode = PER_ROW;
    std::string prefix;
    if (name.is_none()) {
        mode = NO_NAMES;
    } else if (truth(global("_isstr")(name))) {
        nb::object enc = interop::own(PyUnicode_AsUTF8String(name.ptr()));
        prefix.assign(construct::name_cstr(enc), (size_t) PyBytes_GET_SIZE(enc.ptr()));
        mode = prefix.empty() && PyUnicode_GET_LENGTH(name.ptr()) == 0 ? NO_NAMES : PREFIX;
    } else {
        // One name per row: a list of another length is refused before any
        // row is added.
        Py_ssize_t given = PyObject_Length(name.ptr());
        if (given < 0) PyErr_Clear();
        else if (given != m)
            interop::raise(PyExc_ValueError, "addMConstr: %zd names given for %d constraints", given, m);
    }

    bool predict = construct::predicts_index(self);
    ZTRmodel *model = open_model(self);
    nb::handle stringtobytes = global("_stringtobytes");
    const int32_t *xi = xidx.data();
    const double *vals = data.data();
    const int64_t stored = (int64_t) std::min(data.size(), wide ? indices64.size() : indices32.size());
    // Row i into the work buffers, variables in place of columns; returns
    // its length. The row is checked again as it is read: a per-row name is
    // converted by Python code, which may rewrite the caller's arrays in
    // place between rows.
    auto fill_row = [&](const auto *ip, const auto *cols, int i) {
        int64_t start = ip[i], end = ip[i + 1];
        if (start < 0 || end < start || end > stored || end - start > (int64_t) width) out_of_bounds();
        int count = (int) (end - start);
        for (int j = 0; j < count; ++j) {
            int64_t c = (int64_t) cols[start + j];
            if (!wrap_index(c, xlen)) out_of_bounds();
            ind[(size_t) j] = xi[c];
            val[(size_t) j] = vals[start + j];
        }
        return count;
    };
    // An infinite coefficient is refused before any row is added, with the
    // variable it multiplies.
    auto refuse_infinite = [&](const auto *ip, const auto *cols) {
        for (int64_t k = 0; k < (int64_t) ip[m]; ++k) {
            if (!std::isinf(vals[k])) continue;
            int64_t c = (int64_t) cols[k];
            wrap_index(c, xlen);
            interop::raise_zoltra(
                ZTR_ERROR_INVALID_ARGUMENT,
                nb::str("Invalid coefficient {} for Variable {}").format(vals[k] > 0 ? "inf" : "-inf", xi[c]).c_str());
        }
    };
    if (wide) refuse_infinite(indptr64.data(), indices64.data());
    else refuse_infinite(indptr32.data(), indices32.data());
    std::string row_name;
    int accepted = 0;
    try {
        for (int i = 0; i < m; ++i) {
            const char *cname = nullptr;
            nb::object name_bytes;
            if (mode == PREFIX) {
                row_name = prefix + "[" + std::to_string(i) + "]";
                cname = row_name.c_str();
            } else if (mode == PER_ROW) {
                name_bytes = stringtobytes(interop::item(name, i));
                if (!PyBytes_Check(name_bytes.ptr())) interop::raise(PyExc_TypeError, "name must be bytes");
                cname = construct::name_cstr(name_bytes);
            }
            int count =
                wide ? fill_row(indptr64.data(), indices64.data(), i) : fill_row(indptr32.data(), indices32.data(), i);
            if (!fast) {
                int r = ZTRclean2checknan(&count, ind.data(), val.data());
                if (r != 0) interop::raise_zoltra(r, "Linear coefficients include NaN values");
            }
            interop::check_solver(
                ZTRaddconstr(model, count, ind.data(), val.data(), (char) senses.data()[i], rhs_v.data()[i], cname),
                self);
            ++accepted;
        }
    } catch (nb::python_error &) {
        // Rows the library accepted stay in the model: give them their
        // handles, so that later handles keep pointing at their own rows.
        register_handles(self, global("Constr"), "_constrs", (size_t) accepted, predict, nullptr);
        throw;
    }

    nb::dict okw;
    okw["dtype"] = "O";
    nb::object result = call_kw(np.attr("empty"), nb::make_tuple(m), okw);
    register_handles(self, global("Constr"), "_constrs", (size_t) m, predict, object_slots(result, (size_t) m));
    return result;
}

nb::object model_addMConstr(nb::handle self, nb::handle A, nb::handle x_arg, nb::handle sense_arg, nb::handle b_arg,
                            nb::handle name) {
    return global("MConstr")(add_mconstr_cells(self, A, x_arg, sense_arg, b_arg, name));
}

// ---- Matrices read back ----------------------------------------------------------

/// The first `count` entries of a 1-D array (a view).
nb::object head(nb::handle arr, int count) {
    nb::object stop = interop::own(PyLong_FromLong(count));
    nb::object sl = interop::own(PySlice_New(nullptr, stop.ptr(), nullptr));
    return interop::own(PyObject_GetItem(arr.ptr(), sl.ptr()));
}

nb::object model_getA(nb::handle self) {
    nb::object np = interop::numpy();
    nb::object sp = interop::scipy_sparse();
    self.attr("update")();
    int m = int_attr(self, "numConstrs"), n = int_attr(self, "numVars"), nnz = int_attr(self, "numNzs");
    if (m < 0 || n < 0 || nnz < 0) interop::raise(PyExc_ValueError, "negative model counts");
    nb::dict ikw, dkw;
    ikw["dtype"] = np.attr("int32");
    dkw["dtype"] = np.attr("float64");
    nb::object beg = call_kw(np.attr("zeros"), nb::make_tuple(m + 1), ikw);
    nb::object ind = call_kw(np.attr("empty"), nb::make_tuple(nnz), ikw);
    nb::object val = call_kw(np.attr("empty"), nb::make_tuple(nnz), dkw);
    if (m > 0) {
        Vec1<int32_t> vb = vec1<int32_t>(beg), vi = vec1<int32_t>(ind);
        Vec1<double> vv = vec1<double>(val);
        int got = 0;
        int rc = ZTRgetconstrs(open_model(self), &got, vb.data(), nnz ? vi.data() : nullptr, nnz ? vv.data() : nullptr,
                               0, m);
        interop::check_solver(rc, self);
        // The stored count never exceeds what was allocated.
        if (got < 0) got = 0;
        if (got > nnz) got = nnz;
        vb.data()[m] = got;
        if (got < nnz) {
            ind = head(ind, got);
            val = head(val, got);
        }
    }
    nb::dict kw;
    kw["shape"] = nb::make_tuple(m, n);
    kw["copy"] = false;
    return call_kw(sp.attr("csr_matrix"), nb::make_tuple(nb::make_tuple(val, ind, beg)), kw);
}

nb::object coo(nb::handle sp, nb::handle val, nb::handle row, nb::handle col, int n) {
    nb::dict kw;
    kw["shape"] = nb::make_tuple(n, n);
    return call_kw(sp.attr("coo_matrix"), nb::make_tuple(nb::make_tuple(val, nb::make_tuple(row, col))), kw);
}

nb::object model_getQ(nb::handle self) {
    nb::object np = interop::numpy();
    nb::object sp = interop::scipy_sparse();
    int n = int_attr(self, "numVars"), nq = int_attr(self, "numQNZs");
    if (n < 0 || nq < 0) interop::raise(PyExc_ValueError, "negative model counts");
    nb::object row = np.attr("empty")(nb::make_tuple(nq), "int32");
    nb::object col = np.attr("empty")(nb::make_tuple(nq), "int32");
    nb::object val = np.attr("empty")(nb::make_tuple(nq), "float64");
    if (nq > 0) {
        Vec1<int32_t> vr = vec1<int32_t>(row), vc = vec1<int32_t>(col);
        Vec1<double> vv = vec1<double>(val);
        int got = nq;  // capacity in, count out
        interop::check_solver(ZTRgetq(open_model(self), &got, vr.data(), vc.data(), vv.data()), self);
        // A short fill must not leave unwritten entries in the result.
        if (got < 0) got = 0;
        if (got < nq) {
            row = head(row, got);
            col = head(col, got);
            val = head(val, got);
        }
    }
    return coo(sp, val, row, col, n);
}

nb::object model_getQCMatrices(nb::handle self, nb::handle qc) {
    nb::object np = interop::numpy();
    nb::object sp = interop::scipy_sparse();
    ZTRmodel *model = open_model(self);
    nb::dict kw;
    kw["model"] = self;
    int index = as_cint(call_kw(global("_extract_qconstrlike_cindex"), nb::make_tuple(qc), kw));
    auto fail = [&](int rc) {
        if (rc != 0) interop::raise_zoltra(rc, interop::own(statics.c_get_model_errormsg_string(model)));
    };
    int nl = 0, nq = 0;
    fail(ZTRgetqconstr(model, index, &nl, nullptr, nullptr, &nq, nullptr, nullptr, nullptr));
    if (nl < 0 || nq < 0) interop::raise(PyExc_ValueError, "negative term counts");
    nb::object lind = np.attr("empty")(nb::make_tuple(nl), "int32");
    nb::object lval = np.attr("empty")(nb::make_tuple(nl), "float64");
    nb::object qrow = np.attr("empty")(nb::make_tuple(nq), "int32");
    nb::object qcol = np.attr("empty")(nb::make_tuple(nq), "int32");
    nb::object qval = np.attr("empty")(nb::make_tuple(nq), "float64");
    Vec1<int32_t> vli = vec1<int32_t>(lind), vqr = vec1<int32_t>(qrow), vqc = vec1<int32_t>(qcol);
    Vec1<double> vlv = vec1<double>(lval), vqv = vec1<double>(qval);
    // The filling call writes exactly the counts of the first; it is handed
    // buffers of those sizes, and its own counts may only shrink them.
    int nl2 = nl, nq2 = nq;
    fail(ZTRgetqconstr(model, index, &nl2, vli.data(), vlv.data(), &nq2, vqr.data(), vqc.data(), vqv.data()));
    if (nl2 < 0) nl2 = 0;
    if (nq2 < 0) nq2 = 0;
    if (nl2 < nl) {
        lind = head(lind, nl2);
        lval = head(lval, nl2);
        nl = nl2;
    }
    if (nq2 < nq) {
        qrow = head(qrow, nq2);
        qcol = head(qcol, nq2);
        qval = head(qval, nq2);
    }
    int nv = int_attr(self, "NumVars");
    nb::object Q = coo(sp, qval, qrow, qcol, nv);
    nb::object ptr = np.attr("array")(nb::make_tuple(0, nl), "int32");
    nb::dict ckw;
    ckw["shape"] = nb::make_tuple(nv, 1);
    nb::object c = call_kw(sp.attr("csc_matrix"), nb::make_tuple(nb::make_tuple(lval, lind, ptr)), ckw);
    return nb::make_tuple(Q, c);
}

// ---- Quadratic constraint and objective from matrices -----------------------------------

/// The solver arrays of one linear part and one quadratic part; an absent
/// part keeps one scratch entry, so no array is ever NULL.
struct MatrixParts {
    int lnz = 0;
    std::vector<int32_t> lind{0};
    std::vector<double> lval{0.0};
    int qnz = 0;
    std::vector<int32_t> qrow{0}, qcol{0};
    std::vector<double> qval{0.0};
    // The caller's own arrays of the terms, read in place where they hold
    // the solver's indices already (kept alive here); else the vectors.
    const int32_t *qrow_in = nullptr, *qcol_in = nullptr;
    const double *qval_in = nullptr;
    nb::object keep_row, keep_col, keep_val;
    // The library's calls take non-const pointers but only read the terms.
    int *qrows() { return const_cast<int32_t *>(qrow_in ? qrow_in : qrow.data()); }
    int *qcols() { return const_cast<int32_t *>(qcol_in ? qcol_in : qcol.data()); }
    double *qvals() { return const_cast<double *>(qval_in ? qval_in : qval.data()); }
};

/// `scipy.sparse.coo_matrix` or `csr_matrix` (imports scipy.sparse on the
/// first call), kept for the process.
PyTypeObject *sparse_type(PyObject *&slot, const char *name) {
    if (!slot) slot = interop::own(PyObject_GetAttrString(interop::scipy_sparse().ptr(), name)).release().ptr();
    return reinterpret_cast<PyTypeObject *>(slot);
}

/// The solver indices of a variable vector read straight from its handles:
/// taken when the vector is a plain MVar whose cells are plain variables of
/// this model with indices in int32 range (what `index_vector` gives for
/// it). False, with nothing raised, for any other vector; a variable of
/// another model is refused as there.
bool plain_indices(nb::handle self, nb::handle x, std::vector<int32_t> &out) {
    if (Py_TYPE(x.ptr()) != reinterpret_cast<PyTypeObject *>(statics.MVar)) return false;
    nb::object arr = interop::own(PyObject_GetAttr(x.ptr(), statics.s_vararr));
    if (!interop::exact_ndarray(arr)) return false;
    Py_buffer view;
    if (PyObject_GetBuffer(arr.ptr(), &view, PyBUF_RECORDS_RO) != 0) {
        PyErr_Clear();
        return false;
    }
    struct Release {
        Py_buffer *v;
        ~Release() { PyBuffer_Release(v); }
    } release{&view};
    // Only a one-dimensional vector: any other is refused by `index_vector`.
    if (view.ndim != 1 || !view.format || std::strcmp(view.format, "O") != 0 ||
        view.itemsize != (Py_ssize_t) sizeof(PyObject *))
        return false;
    interop::ModelOwner owner(interop::own(PyObject_GetAttr(self.ptr(), statics.s_cmodel)));
    const Py_ssize_t size = view.shape[0];
    out.clear();
    out.reserve((size_t) size);
    bool plain = true;
    for (Py_ssize_t k = 0; k < size; ++k) {
        // The cell (unaligned in a packed record field) is held while it is
        // read: its owner's __eq__ is Python code and may drop it from the
        // array.
        PyObject *raw = nullptr;
        std::memcpy(&raw, static_cast<char *>(view.buf) + k * view.strides[0], sizeof raw);
        nb::object held = nb::borrow(raw);
        PyObject *cell = held.ptr();
        if (!cell || !is_model_var(owner, cell)) interop::raise_not_in_model(ZTR_ERROR_NOT_IN_MODEL, "Variable");
        if (plain) {
            long long v = Py_TYPE(cell) == statics.Var ? reinterpret_cast<interop::HandleLayout *>(cell)->index : 0;
            if (Py_TYPE(cell) != statics.Var || v < INT32_MIN || v > INT32_MAX) plain = false;
            else out.push_back((int32_t) v);
        }
    }
    return plain;
}

/// The solver indices of variable vector `x`: read from its handles when it
/// is a plain one (`plain_indices`), else through `index_vector`.
struct VarIndices {
    std::vector<int32_t> plain;
    nb::object keep;
    Vec1<int32_t> view;
    const int32_t *data = nullptr;
    size_t size = 0;
};

/// Whether the plain MVars `x` and `y` stand over the very same cells: one
/// dimension, the same memory, length and stride (two views of one array,
/// as the two sides of x @ Q @ x come).
bool same_cells(nb::handle x, nb::handle y) {
    auto *mvar = reinterpret_cast<PyTypeObject *>(statics.MVar);
    if (Py_TYPE(x.ptr()) != mvar || Py_TYPE(y.ptr()) != mvar) return false;
    nb::object a = interop::own(PyObject_GetAttr(x.ptr(), statics.s_vararr));
    nb::object b = interop::own(PyObject_GetAttr(y.ptr(), statics.s_vararr));
    if (!interop::exact_ndarray(a) || !interop::exact_ndarray(b)) return false;
    if (a.is(b)) return true;
    Py_buffer va, vb;
    if (PyObject_GetBuffer(a.ptr(), &va, PyBUF_RECORDS_RO) != 0) {
        PyErr_Clear();
        return false;
    }
    if (PyObject_GetBuffer(b.ptr(), &vb, PyBUF_RECORDS_RO) != 0) {
        PyErr_Clear();
        PyBuffer_Release(&va);
        return false;
    }
    const bool same = va.ndim == 1 && vb.ndim == 1 && va.buf == vb.buf && va.shape[0] == vb.shape[0] &&
                      va.strides[0] == vb.strides[0] && va.itemsize == vb.itemsize && va.format && vb.format &&
                      std::strcmp(va.format, vb.format) == 0;
    PyBuffer_Release(&va);
    PyBuffer_Release(&vb);
    return same;
}

void var_indices(nb::handle self, nb::handle np, nb::handle x, VarIndices &ix) {
    if (plain_indices(self, x, ix.plain)) {
        ix.data = ix.plain.data();
        ix.size = ix.plain.size();
    } else {
        ix.view = index_vector(self, np, x, ix.keep);
        ix.data = ix.view.data();
        ix.size = ix.view.size();
    }
}

/// A one-dimensional index array of any integer type, read in place.
using IndexArray = nb::ndarray<nb::ndim<1>, nb::c_contig, nb::device::cpu>;

/// Entry `k` of an int32 or int64 index array; false for any other type.
bool index_at(const IndexArray &a, size_t k, int64_t &v) {
    if (a.dtype() == nb::dtype<int32_t>()) v = static_cast<const int32_t *>(a.data())[k];
    else if (a.dtype() == nb::dtype<int64_t>()) v = static_cast<const int64_t *>(a.data())[k];
    else return false;
    return true;
}

/// `f` called with the data of an int32 or int64 index array as a typed
/// pointer (its type checked once, not at every entry).
template <class F>
auto with_index_type(const IndexArray &a, F &&f) {
    if (a.dtype() == nb::dtype<int32_t>()) return f(static_cast<const int32_t *>(a.data()));
    return f(static_cast<const int64_t *>(a.data()));
}

/// Whether the first `n` entries of `a` lie in [0, len).
template <class T>
bool all_within(const T *a, Py_ssize_t n, Py_ssize_t len) {
    for (Py_ssize_t k = 0; k < n; ++k)
        if (a[k] < 0 || (int64_t) a[k] >= (int64_t) len) return false;
    return true;
}

/// The quadratic terms of `p` from the positions `rows` and `cols` (into
/// the variable vectors `L` and `R`) and the values `vals`; `inside` when
/// every position is known to lie within its vector.
template <class RI, class CI>
void map_quadratic_terms(const RI *rows, const CI *cols, const double *vals, size_t count, const int32_t *L, size_t nl,
                         const int32_t *R, size_t nr, MatrixParts &p, bool inside = false) {
    if (inside) {
        for (size_t k = 0; k < count; ++k) {
            p.qrow[k] = L[rows[k]];
            p.qcol[k] = R[cols[k]];
        }
        std::memcpy(p.qval.data(), vals, count * sizeof(double));
        return;
    }
    for (size_t k = 0; k < count; ++k) {
        int64_t a = rows[k], b = cols[k];
        if (!wrap_index(a, (int64_t) nl) || !wrap_index(b, (int64_t) nr)) out_of_bounds();
        p.qrow[k] = L[a];
        p.qcol[k] = R[b];
        p.qval[k] = vals[k];
    }
}

/// The entries of a quadratic matrix read straight from its arrays: taken
/// when `Q` is a plain coo_matrix with float64 values, integer positions of
/// equal lengths and every position inside its shape (what the conversion
/// `coo_matrix(Q, dtype=float64, copy=False)` would leave as it is).
struct PlainCoo {
    Py_ssize_t rows = 0, cols = 0, nnz = 0;
    nb::object keep_data, keep_row, keep_col;
    nb::ndarray<const double, nb::ndim<1>, nb::c_contig, nb::device::cpu> data;
    IndexArray row, col;  // int32 or int64 (checked by plain_coo)
};

bool plain_coo(nb::handle Q, PlainCoo &c) {
    if (Py_TYPE(Q.ptr()) != sparse_type(statics.coo_matrix, "coo_matrix")) return false;
    nb::object shape = Q.attr("shape");
    if (!PyTuple_Check(shape.ptr()) || PyTuple_GET_SIZE(shape.ptr()) != 2) return false;
    c.rows = PyLong_AsSsize_t(PyTuple_GET_ITEM(shape.ptr(), 0));
    c.cols = PyLong_AsSsize_t(PyTuple_GET_ITEM(shape.ptr(), 1));
    if (PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    c.keep_data = Q.attr("data");
    c.keep_row = Q.attr("row");
    c.keep_col = Q.attr("col");
    if (!nb::try_cast(c.keep_data, c.data, false) || !nb::try_cast(c.keep_row, c.row, false) ||
        !nb::try_cast(c.keep_col, c.col, false))
        return false;
    auto int_index = [](const auto &a) {
        return a.dtype() == nb::dtype<int32_t>() || a.dtype() == nb::dtype<int64_t>();
    };
    if (!int_index(c.row) || !int_index(c.col)) return false;
    // Unaligned arrays (a byte buffer at an odd offset) go through the
    // conversion, which copies them into aligned ones.
    auto aligned = [](const void *p, size_t align) { return reinterpret_cast<uintptr_t>(p) % align == 0; };
    if (!aligned(c.data.data(), alignof(double)) || !aligned(c.row.data(), c.row.itemsize()) ||
        !aligned(c.col.data(), c.col.itemsize()))
        return false;
    c.nnz = (Py_ssize_t) c.data.shape(0);
    if ((Py_ssize_t) c.row.shape(0) != c.nnz || (Py_ssize_t) c.col.shape(0) != c.nnz) return false;
    return with_index_type(c.row, [&](auto *r) { return all_within(r, c.nnz, c.rows); }) &&
           with_index_type(c.col, [&](auto *q) { return all_within(q, c.nnz, c.cols); });
}

void prepare_linear(nb::handle self, nb::handle np, nb::handle c, nb::handle xc_arg, MatrixParts &p) {
    if (c.is_none()) return;
    nb::object cshape = c.attr("shape");
    if (PyObject_Length(cshape.ptr()) != 1) interop::raise_zoltra_args(error_tuple(ERR_C_1D));
    nb::object xc = model__createX(self, xc_arg);
    int count = as_cint(interop::item(xc.attr("shape"), 0));
    if (!py_equal(nb::int_(count), interop::item(cshape, 0))) interop::raise_zoltra_args(error_tuple(ERR_C_LENGTH));
    if (count == 0) return;
    VarIndices idx;
    var_indices(self, np, xc, idx);
    nb::dict kw;
    kw["dtype"] = np.attr("float64");
    kw["order"] = "C";
    kw["copy"] = true;
    nb::object own_c = call_kw(np.attr("array"), nb::make_tuple(c), kw);
    Vec1<double> vals = vec1<double>(own_c);
    if (idx.size != (size_t) count || vals.size() != (size_t) count) out_of_bounds();
    p.lind.assign(idx.data, idx.data + count);
    p.lval.assign(vals.data(), vals.data() + count);
    p.lnz = count;
    int r = ZTRclean2checknan(&p.lnz, p.lind.data(), p.lval.data());
    if (r != 0) interop::raise_zoltra(r, "Linear coefficients include NaN values");
}

/// `clean`: 1 always, 0 never, -1 unless both vectors are strictly increasing.
void prepare_quadratic(nb::handle self, nb::handle np, nb::handle sp, nb::handle Q_arg, nb::handle xl_arg,
                       nb::handle xr_arg, int clean, MatrixParts &p) {
    if (Q_arg.is_none()) return;
    nb::object xl = model__createX(self, xl_arg);
    nb::object xr = model__createX(self, xr_arg);
    // A plain COO matrix is read as it is; any other goes through the
    // conversion (with its checks and errors).
    PlainCoo pc;
    bool plain = plain_coo(Q_arg, pc);
    nb::object Q, qm, qn;
    if (plain) {
        qm = interop::own(PyLong_FromSsize_t(pc.rows));
        qn = interop::own(PyLong_FromSsize_t(pc.cols));
    } else {
        nb::dict kw;
        kw["dtype"] = np.attr("float64");
        kw["copy"] = false;
        Q = call_kw(sp.attr("coo_matrix"), nb::make_tuple(Q_arg), kw);
        unpack2(Q.attr("shape"), qm, qn);
    }
    if (!py_equal(qm, interop::item(xl.attr("shape"), 0)) || !py_equal(qn, interop::item(xr.attr("shape"), 0)))
        interop::raise_zoltra_args(error_tuple(ERR_QX_DIMS));
    nb::object nnz_obj = plain ? nb::object(interop::own(PyLong_FromSsize_t(pc.nnz))) : nb::object(Q.attr("nnz"));
    if (as_ssize(nnz_obj) == 0) return;
    int count = as_cint(nnz_obj);
    nb::object r_arr, c_arr, d_arr;
    Vec1<const int32_t> rows, cols;
    Vec1<const double> vals;
    if (!plain) {
        r_arr = require(np, Q.attr("row"), np.attr("int32"), nb::make_tuple("C", "A"));
        c_arr = require(np, Q.attr("col"), np.attr("int32"), nb::make_tuple("C", "A"));
        d_arr = require(np, Q.attr("data"), np.attr("float64"), nb::make_tuple("C", "A"));
        // Read only: the caller's read-only arrays are taken as they are.
        rows = vec1<const int32_t>(r_arr);
        cols = vec1<const int32_t>(c_arr);
        vals = vec1<const double>(d_arr);
    }
    VarIndices left, right;
    var_indices(self, np, xl, left);
    // Both sides over the same plain cells (x @ Q @ x): indexed once.
    const bool shared = left.data == left.plain.data() && same_cells(xl, xr);
    if (!shared) var_indices(self, np, xr, right);
    const int32_t *L = left.data, *R = shared ? left.data : right.data;
    const size_t nl = left.size, nr = shared ? left.size : right.size;
    if (clean < 0) clean = !(strictly_increasing(L, nl) && strictly_increasing(R, nr));
    if (!plain && (rows.size() < (size_t) count || cols.size() < (size_t) count || vals.size() < (size_t) count))
        out_of_bounds();
    // The positions of a plain matrix lie within its shape, which is the
    // length of each vector.
    const bool inside = plain && (size_t) pc.rows == nl && (size_t) pc.cols == nr;
    if (inside && !clean && pc.row.dtype() == nb::dtype<int32_t>() && pc.col.dtype() == nb::dtype<int32_t>() &&
        is_identity(L, nl) && is_identity(R, nr)) {
        // Vectors of the model's first variables in order: the positions
        // are the solver's indices.
        p.qrow_in = static_cast<const int32_t *>(pc.row.data());
        p.qcol_in = static_cast<const int32_t *>(pc.col.data());
        p.qval_in = pc.data.data();
        p.keep_row = pc.keep_row;
        p.keep_col = pc.keep_col;
        p.keep_val = pc.keep_data;
        p.qnz = count;
        return;
    }
    p.qrow.resize((size_t) count);
    p.qcol.resize((size_t) count);
    p.qval.resize((size_t) count);
    if (plain) {
        with_index_type(pc.row, [&](auto *r) {
            with_index_type(pc.col, [&](auto *q) {
                map_quadratic_terms(r, q, pc.data.data(), (size_t) count, L, nl, R, nr, p, inside);
            });
        });
    } else {
        map_quadratic_terms(rows.data(), cols.data(), vals.data(), (size_t) count, L, nl, R, nr, p);
    }
    p.qnz = count;
    if (clean) {
        int r = ZTRclean3checknan(&p.qnz, p.qrow.data(), p.qcol.data(), p.qval.data());
        if (r != 0) interop::raise_zoltra(r, "Quadratic coefficients include NaN values");
    }
}

nb::object model_addMQConstr(nb::handle self, nb::handle Q, nb::handle c, nb::handle sense, nb::handle rhs_arg,
                             nb::handle xQ_L, nb::handle xQ_R, nb::handle xc, nb::handle name) {
    nb::object np = interop::numpy();
    nb::object sp = interop::scipy_sparse();
    nb::object rhs = nb::borrow(rhs_arg);
    if (isinst(rhs, np.attr("ndarray"))) rhs = rhs.attr("item")();
    rhs = interop::own(PyNumber_Float(rhs.ptr()));
    ensure_setup(self);
    MatrixParts p;
    prepare_linear(self, np, c, xc, p);
    prepare_quadratic(self, np, sp, Q, xQ_L, xQ_R, 1, p);
    nb::object name_bytes = global("_stringtobytes")(name);
    if (!PyBytes_Check(name_bytes.ptr())) interop::raise(PyExc_TypeError, "name must be bytes");
    ZTRmodel *model = open_model(self);
    char sense_byte = construct::ord_byte(sense);
    int rc = ZTRaddqconstr(model, p.lnz, p.lind.data(), p.lval.data(), p.qnz, p.qrows(), p.qcols(), p.qvals(),
                           sense_byte, PyFloat_AS_DOUBLE(rhs.ptr()), construct::name_cstr(name_bytes));
    interop::check_solver(rc, self);
    return construct::register_handle(self, reinterpret_cast<PyTypeObject *>(global("QConstr").ptr()),
                                      interop::own(PyUnicode_InternFromString("_qconstrs")).ptr(), false);
}

nb::object model_setMObjective(nb::handle self, nb::handle Q, nb::handle c, nb::handle constant, nb::handle xQ_L,
                               nb::handle xQ_R, nb::handle xc, nb::handle sense) {
    nb::object np = interop::numpy();
    nb::object sp = interop::scipy_sparse();
    ensure_setup(self);
    nb::object sense_int = sense.is_none() ? nb::object(nb::int_(0)) : interop::own(PyNumber_Long(sense.ptr()));
    MatrixParts p;
    prepare_linear(self, np, c, xc, p);
    prepare_quadratic(self, np, sp, Q, xQ_L, xQ_R, -1, p);
    ZTRmodel *model = open_model(self);
    int sense_c =
        interop::as_cint_truncating(sense_int, {"an integer is required", "value too large to convert to int"});
    double k = as_double(constant);
    refuse_infinite_objective(k, (size_t) p.lnz, p.lind.data(), p.lval.data(), (size_t) p.qnz, p.qvals());
    int rc =
        ZTRsetobjective(model, sense_c, k, p.lnz, p.lind.data(), p.lval.data(), p.qnz, p.qrows(), p.qcols(), p.qvals());
    interop::check_solver(rc, self);
    return nb::none();
}

// ---- N-dimensional constraints from matrix expressions ------------------------------

nb::list flag_list(std::initializer_list<const char *> flags) {
    nb::list out;
    for (const char *f : flags) out.append(nb::str(f));
    return out;
}

nb::list op_flags(std::initializer_list<const char *> flags) {
    nb::list out;
    for (const char *f : flags) out.append(flag_list({f}));
    return out;
}

/// A buffered external-loop iterator over `ops` with one flag per operand.
nb::object nditer(nb::handle np, nb::list ops, nb::list per_op) {
    nb::dict kw;
    kw["flags"] = flag_list({"refs_ok", "external_loop", "reduce_ok", "buffered", "zerosize_ok"});
    kw["op_flags"] = per_op;
    return call_kw(np.attr("nditer"), nb::make_tuple(ops), kw);
}

nb::object object_array(nb::handle np, nb::handle value) {
    nb::dict kw;
    kw["dtype"] = "O";
    return call_kw(np.attr("array"), nb::make_tuple(value), kw);
}

nb::object empty_objects(nb::handle np, nb::handle shape) {
    nb::dict kw;
    kw["dtype"] = "O";
    kw["shape"] = shape;
    return call_kw(np.attr("empty"), nb::tuple(), kw);
}

/// Unpacks exactly three items with the interpreter's unpacking errors.
void unpack3(nb::handle seq, nb::object &a, nb::object &b, nb::object &c) {
    nb::object items = interop::own(PySequence_Tuple(seq.ptr()));
    Py_ssize_t n = PyTuple_GET_SIZE(items.ptr());
    if (n > 3) interop::raise(PyExc_ValueError, "too many values to unpack (expected 3)");
    if (n < 3) interop::raise(PyExc_ValueError, "not enough values to unpack (expected 3, got %zd)", n);
    a = nb::borrow(PyTuple_GET_ITEM(items.ptr(), 0));
    b = nb::borrow(PyTuple_GET_ITEM(items.ptr(), 1));
    c = nb::borrow(PyTuple_GET_ITEM(items.ptr(), 2));
}

/// True while `ndle` is an MLinExpr whose `_is_compact` and `_extract_Axb`
/// are the class's own: then the array module's C function answers both.
bool native_mle(nb::handle ndle) {
    PyTypeObject *t = Py_TYPE(ndle.ptr());
    if (reinterpret_cast<PyObject *>(t) != statics.MLinExpr || !statics.MLinExpr_is_compact ||
        !statics.MLinExpr_extract_Axb)
        return false;
    if (PyDict_GetItemWithError(t->tp_dict, statics.s_is_compact) != statics.MLinExpr_is_compact) return false;
    if (_PyType_Lookup(t, statics.s_extract_Axb) != statics.MLinExpr_extract_Axb) return false;
    // A method stored on the instance shadows the class's own.
    PyObject **dict = _PyObject_GetDictPtr(ndle.ptr());
    if (dict && *dict) {
        int shadowed = PyDict_Contains(*dict, statics.s_extract_Axb);
        if (shadowed != 0) {
            interop::check(shadowed);
            return false;
        }
    }
    return true;
}

/// True while `self.<name>` is the model's own method `fn`, bound to `self`.
bool own_method(nb::handle self, PyObject *name, PyObject *fn) {
    nb::object bound = interop::own(PyObject_GetAttr(self.ptr(), name));
    nb::object f = nb::getattr(bound, statics.s_func, nb::none()), s = nb::getattr(bound, statics.s_self, nb::none());
    return f.ptr() == fn && s.ptr() == self.ptr();
}

/// Refuses, before any row is added, an element of a full expression with a
/// variable of another model or an infinite coefficient, with the texts the
/// compact and scalar roads give for them (the row adder would name only
/// its own fixed error, after the earlier elements' rows were added).
void refuse_bad_terms(nb::handle self, nb::handle learr) {
    interop::ModelOwner owner(interop::own(PyObject_GetAttr(self.ptr(), statics.s_cmodel)));
    nb::object cells = interop::own(PyObject_GetIter(learr.attr("flat").ptr()));
    while (PyObject *raw = PyIter_Next(cells.ptr())) {
        nb::object cell = nb::steal(raw);
        if (Py_TYPE(raw) != statics.LinExpr) continue;
        Py_ssize_t n = as_ssize(interop::own(PyObject_CallMethodNoArgs(raw, statics.s_size)));
        for (Py_ssize_t i = 0; i < n; ++i) {
            nb::object ii = interop::own(PyLong_FromSsize_t(i));
            nb::object var = interop::own(PyObject_CallMethodOneArg(raw, statics.s_getVar, ii.ptr()));
            if (!PyObject_TypeCheck(var.ptr(), statics.Var)) continue;
            auto *h = reinterpret_cast<interop::HandleLayout *>(var.ptr());
            if (!is_model_var(owner, var.ptr())) interop::raise_not_in_model(ZTR_ERROR_NOT_IN_MODEL, "Variable");
            nb::object c = interop::own(PyObject_CallMethodOneArg(raw, statics.s_getCoeff, ii.ptr()));
            double v = PyFloat_Check(c.ptr()) ? PyFloat_AS_DOUBLE(c.ptr()) : 0.0;
            if (std::isinf(v))
                interop::raise_zoltra(ZTR_ERROR_INVALID_ARGUMENT,
                                      nb::str("Invalid coefficient {} for Variable {}")
                                          .format(v > 0 ? "inf" : "-inf", (long long) h->index)
                                          .c_str());
        }
    }
    interop::check_pending();
}

nb::object model__addNDConstr_body(nb::handle self, nb::handle ndle_arg, nb::handle sense, nb::handle name) {
    nb::object np = interop::numpy();
    nb::object ndle = nb::borrow(ndle_arg);
    // An MLinExpr with the class's own methods is read once through the
    // array module's C function; any other goes through its attributes.
    bool native = native_mle(ndle);
    nb::object axb;  // native: (A, x, b) when compact, None when full
    if (native) axb = interop::own(statics.c_extract_axb(ndle.ptr()));
    // Constants only: every element is a constraint without variables,
    // added from a full copy (the caller's expression keeps its state).
    if (native) {
        if (!axb.is_none() && interop::item(axb, 0).is_none()) {
            ndle = ndle.attr("_to_full")();
            axb = nb::none();
        }
    } else if (truth(ndle.attr("_is_compact")) && interop::item(ndle.attr("_extract_Axb")(), 0).is_none()) {
        ndle = ndle.attr("_to_full")();
    }
    // A compact expression's shape is that of its constants, b.
    nb::object shape =
        native && !axb.is_none() ? nb::object(interop::item(axb, 2).attr("shape")) : nb::object(ndle.attr("shape"));

    CellNames names = cell_names(name, shape);

    if (native ? axb.is_none() : !truth(ndle.attr("_is_compact"))) {
        nb::object name_arr = names.given() ? names.cells : object_array(np, nb::str(""));
        nb::object res = empty_objects(np, shape);
        nb::object learr = ndle.attr("_learr");
        refuse_bad_terms(self, learr);
        nb::list ops;
        ops.append(learr);
        ops.append(name_arr);
        ops.append(res);
        nb::object it = nditer(np, ops, op_flags({"readwrite", "readwrite", "writeonly"}));
        nb::object add = self.attr("addLConstr");
        nb::object zero = interop::own(PyFloat_FromDouble(0.0));
        nb::object kwnames = nb::make_tuple("sense", "rhs", "name");
        interop::for_each_step(it, [&](nb::handle step) {
            nb::object les = interop::item(step, 0), nms = interop::item(step, 1), out = interop::item(step, 2);
            Py_ssize_t len = interop::check(PyObject_Length(les.ptr()));
            for (Py_ssize_t i = 0; i < len; ++i) {
                nb::object le = interop::item(les, i), nm = interop::item(nms, i);
                PyObject *args[4] = {le.ptr(), sense.ptr(), zero.ptr(), nm.ptr()};
                nb::object h = interop::own(PyObject_Vectorcall(add.ptr(), args, 1, kwnames.ptr()));
                interop::check(PySequence_SetItem(out.ptr(), i, h.ptr()));
            }
        });
        return global("MConstr")(res);
    }

    nb::object A, x, b;
    unpack3(native ? axb : nb::object(ndle.attr("_extract_Axb")()), A, x, b);
    interop::assert_true(!A.is_none() && !x.is_none());
    // One name per row, in the rows' order (C order of the cells).
    nb::object name_list =
        names.given() ? nb::object(names.cells.attr("reshape")(-1).attr("tolist")()) : nb::object(nb::str(""));
    nb::object rhs = interop::own(PyNumber_Negative(b.attr("reshape")(-1).ptr()));
    // The model's own addMConstr gives its handle array, wrapped once below;
    // an override is called as any method and its result unwrapped.
    nb::object cells = own_method(self, statics.s_addMConstr, statics.Model_addMConstr)
                           ? add_mconstr_cells(self, A, x, sense, rhs, name_list)
                           : nb::object(self.attr("addMConstr")(A, x, sense, rhs, name_list).attr("_constrarr"));
    cells = cells.attr("reshape")(native ? nb::object(b.attr("shape")) : nb::object(ndle.attr("_const").attr("shape")));
    return global("MConstr")(cells);
}

/// All elements or none: what a failed add made is taken back.
nb::object model__addNDConstr(nb::handle self, nb::handle ndle_arg, nb::handle sense, nb::handle name) {
    return all_or_nothing(self, ZTR_KIND_CONSTR, "_constrs",
                          [&] { return model__addNDConstr_body(self, ndle_arg, sense, name); });
}

/// The dense form of a one-row CSR matrix of the plain class (float64
/// values, integer positions inside the row), as `toarray().reshape(-1)`
/// gives it: repeated positions add up in stored order. An empty object for
/// any other matrix.
nb::object dense_row(nb::handle np, nb::handle A) {
    if (Py_TYPE(A.ptr()) != sparse_type(statics.csr_matrix, "csr_matrix")) return nb::object();
    nb::object shape = A.attr("shape");
    if (!PyTuple_Check(shape.ptr()) || PyTuple_GET_SIZE(shape.ptr()) != 2) return nb::object();
    Py_ssize_t rows = PyLong_AsSsize_t(PyTuple_GET_ITEM(shape.ptr(), 0));
    Py_ssize_t cols = PyLong_AsSsize_t(PyTuple_GET_ITEM(shape.ptr(), 1));
    if (PyErr_Occurred()) {
        PyErr_Clear();
        return nb::object();
    }
    if (rows != 1) return nb::object();
    nb::object data_o = A.attr("data"), ptr_o = A.attr("indptr"), ind_o = A.attr("indices");
    nb::ndarray<const double, nb::ndim<1>, nb::c_contig, nb::device::cpu> data;
    IndexArray ptr, ind;
    if (!nb::try_cast(data_o, data, false) || !nb::try_cast(ptr_o, ptr, false) || !nb::try_cast(ind_o, ind, false))
        return nb::object();
    int64_t begin = 0, end = 0;
    if (ptr.shape(0) != 2 || !index_at(ptr, 0, begin) || !index_at(ptr, 1, end) || begin < 0 || end < begin ||
        (size_t) end > ind.shape(0) || (size_t) end > data.shape(0))
        return nb::object();
    for (int64_t k = begin; k < end; ++k) {
        int64_t j = 0;
        if (!index_at(ind, (size_t) k, j) || j < 0 || j >= cols) return nb::object();
    }
    nb::object row = np.attr("zeros")(cols);
    Vec1<double> out = vec1<double>(row);
    for (int64_t k = begin; k < end; ++k) {
        int64_t j = 0;
        index_at(ind, (size_t) k, j);
        out.data()[j] += data.data()[k];
    }
    return row;
}

/// Puts `value` into the single cell of a fresh object array.
void put_single(nb::handle arr, nb::handle value) {
    Py_buffer view;
    interop::check(PyObject_GetBuffer(arr.ptr(), &view, PyBUF_RECORDS));
    struct Release {
        Py_buffer *v;
        ~Release() { PyBuffer_Release(v); }
    } release{&view};
    Py_ssize_t size = 1;
    for (int d = 0; d < view.ndim; ++d) size *= view.shape[d];
    if (size != 1 || !view.format || std::strcmp(view.format, "O") != 0)
        interop::raise(PyExc_ValueError, "expected a one-cell object array");
    PyObject **cell = static_cast<PyObject **>(view.buf);
    PyObject *old = *cell;
    *cell = Py_NewRef(value.ptr());
    Py_XDECREF(old);
}

nb::object model__addNDQConstr_body(nb::handle self, nb::handle ndqe, nb::handle sense, nb::handle name) {
    nb::object np = interop::numpy();
    nb::object shape = ndqe.attr("shape");
    if (py_equal(ndqe.attr("size"), nb::int_(0))) return global("MQConstr")(empty_objects(np, shape));
    CellNames names = cell_names(name, shape);

    if (!truth(ndqe.attr("_is_compact"))) {
        nb::object ndle = ndqe.attr("_ndle");
        // The caller's linear part is left in the full state.
        ndle.attr("_convert_to_full")();
        nb::object name_arr = names.given() ? names.cells : object_array(np, nb::str(""));
        nb::object res = empty_objects(np, shape);
        nb::list ops;
        ops.append(ndqe.attr("_qearr"));
        ops.append(ndle.attr("_learr"));
        ops.append(name_arr);
        ops.append(res);
        nb::object it = nditer(np, ops, op_flags({"readwrite", "readwrite", "readwrite", "writeonly"}));
        nb::object add = self.attr("_addConstr");
        nb::object zero = interop::own(PyFloat_FromDouble(0.0));
        nb::handle ztr = global("ZTR");
        interop::for_each_step(it, [&](nb::handle step) {
            nb::object qes = interop::item(step, 0), les = interop::item(step, 1), nms = interop::item(step, 2),
                       out = interop::item(step, 3);
            Py_ssize_t len = interop::check(PyObject_Length(qes.ptr()));
            for (Py_ssize_t i = 0; i < len; ++i) {
                nb::object qe = interop::item(qes, i), le = interop::item(les, i), nm = interop::item(nms, i);
                nb::object sum = interop::own(PyNumber_Add(qe.ptr(), le.ptr()));
                nb::object lower = interop::own(PyNumber_Negative(ztr.attr("INFINITY").ptr()));
                PyObject *args[5] = {sum.ptr(), sense.ptr(), lower.ptr(), zero.ptr(), nm.ptr()};
                nb::object h = interop::own(PyObject_Vectorcall(add.ptr(), args, 5, nullptr));
                interop::check(PySequence_SetItem(out.ptr(), i, h.ptr()));
            }
        });
        return global("MQConstr")(res);
    }

    nb::object x, Q, y;
    unpack3(ndqe.attr("_extract_xQy")(), x, Q, y);
    nb::object ndle = ndqe.attr("_ndle");
    if (interop::assertions_enabled()) {
        nb::object s = ndle.attr("shape");
        interop::assert_true(py_equal(s, nb::tuple()) || py_equal(s, nb::make_tuple(1)) ||
                             py_equal(s, nb::make_tuple(1, 1)));
    }
    nb::object c = nb::none(), xc = nb::none(), constant;
    if (truth(ndle.attr("_is_compact"))) {
        nb::object A, xa, b;
        unpack3(ndle.attr("_extract_Axb")(), A, xa, b);
        constant = b.attr("item")();
        if (!A.is_none()) {
            c = dense_row(np, A);
            if (!c.is_valid()) c = A.attr("toarray")().attr("reshape")(-1);
            xc = xa;
        }
    } else {
        nb::object le = ndle.attr("_learr").attr("item")();
        if (!PyObject_TypeCheck(le.ptr(), statics.LinExpr))
            interop::raise(PyExc_TypeError, "expected a LinExpr, got %.200s", Py_TYPE(le.ptr())->tp_name);
        le.attr("_normalize")();
        auto *lay = reinterpret_cast<interop::LinExprLayout *>(le.ptr());
        nb::dict fkw;
        fkw["dtype"] = np.attr("float64");
        c = call_kw(np.attr("array"), nb::make_tuple(nb::handle(lay->coeffs)), fkw);
        xc = global("MVar")(object_array(np, nb::handle(lay->vars)));
        constant = interop::own(PyFloat_FromDouble(lay->constant));
    }
    nb::object rhs = interop::own(PyNumber_Negative(interop::own(PyNumber_Float(constant.ptr())).ptr()));
    nb::object qc = names.given()
                        ? self.attr("addMQConstr")(Q, c, sense, rhs, x, y, xc, names.cells.attr("reshape")(-1)[0])
                        : self.attr("addMQConstr")(Q, c, sense, rhs, x, y, xc);
    nb::object res = empty_objects(np, shape);
    put_single(res, qc);
    return global("MQConstr")(res);
}

/// All elements or none: what a failed add made is taken back.
nb::object model__addNDQConstr(nb::handle self, nb::handle ndqe, nb::handle sense, nb::handle name) {
    return all_or_nothing(self, ZTR_KIND_CONSTR, "_constrs", [&] {
        return all_or_nothing(self, ZTR_KIND_QCONSTR, "_qconstrs",
                              [&] { return model__addNDQConstr_body(self, ndqe, sense, name); });
    });
}

}  // namespace

void bind_matrix(nb::handle cls) {
    using interop::def_method;
    def_method(cls, "addMVar", &model_addMVar, "shape"_a.none(), "lb"_a.none() = nb::none(), "ub"_a.none() = nb::none(),
               "obj"_a.none() = nb::none(), "vtype"_a.none() = nb::none(), "name"_a.none() = nb::none());
    def_method(cls, "_addNDConstr", &model__addNDConstr, "ndle"_a.none(), "sense"_a.none(), "name"_a.none());
    def_method(cls, "_addNDQConstr", &model__addNDQConstr, "ndqe"_a.none(), "sense"_a.none(), "name"_a.none());
    def_method(cls, "_createX", &model__createX, "x"_a.none());
    def_method(cls, "addMConstr", &model_addMConstr, "A"_a.none(), "x"_a.none(), "sense"_a.none(), "b"_a.none(),
               "name"_a.none() = "");
    def_method(cls, "addMQConstr", &model_addMQConstr, "Q"_a.none(), "c"_a.none(), "sense"_a.none(), "rhs"_a.none(),
               "xQ_L"_a.none() = nb::none(), "xQ_R"_a.none() = nb::none(), "xc"_a.none() = nb::none(),
               "name"_a.none() = "");
    def_method(cls, "getA", &model_getA);
    def_method(cls, "getQ", &model_getQ);
    def_method(cls, "getQCMatrices", &model_getQCMatrices, "qc"_a.none());
    def_method(cls, "setMObjective", &model_setMObjective, "Q"_a.none(), "c"_a.none(), "constant"_a.none(),
               "xQ_L"_a.none() = nb::none(), "xQ_R"_a.none() = nb::none(), "xc"_a.none() = nb::none(),
               "sense"_a.none() = nb::none());
}

}  // namespace model
