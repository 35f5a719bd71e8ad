// Model construction, read side: coefficients, rows and columns, basis
// information, and the quadratic terms of the objective.
#include <algorithm>
#include <cstring>
#include <new>

#include "construct.hpp"

namespace model::construct {

namespace {

// Calls fn(source, model=self), handing the model over by keyword; model_getRow passes it by
// position instead.
nb::object extract(PyObject *fn, nb::handle source, nb::handle self) {
    nb::object args = interop::own(PyTuple_Pack(1, source.ptr()));
    nb::dict kw;
    kw["model"] = self;
    return interop::own(PyObject_Call(fn, args.ptr(), kw.ptr()));
}

/// Refuses an index at or beyond the live count held in `field`.
void check_live(nb::handle self, int index, PyObject *field, const char *what) {
    // The count stays a Python object and the comparison runs on Python integers. With a live
    // count of 5, index 4 passes and index 5 is refused, which catches a handle that already
    // carries its future index but has not reached the solver.
    nb::object live = interop::own(PyObject_GetAttr(self.ptr(), field));
    nb::object idx = nb::int_(index);
    if (interop::check(PyObject_RichCompareBool(idx.ptr(), live.ptr(), Py_GE)) == 1)
        interop::raise_not_in_model(ZTR_ERROR_NOT_IN_MODEL, what);
}

[[noreturn]] void out_of_bounds() { interop::raise(PyExc_IndexError, "Out of bounds on buffer access (axis %d)", 0); }

/// One typed 1-D buffer of a Python object, released with the view.
struct Buffer {
    // Zero-initialised, so `shape` is null until a view has been filled in.
    Py_buffer view{};
    bool held = false;
    Buffer(nb::handle o, Py_ssize_t itemsize) {
        // PyBUF_ND asks for the shape but no strides, so the exporter must supply C-contiguous
        // memory or fail. That is what lets model_addQPTerms hand `view.buf` to the solver as a
        // plain array.
        interop::check(PyObject_GetBuffer(o.ptr(), &view, PyBUF_ND | PyBUF_FORMAT));
        held = true;
        if (view.ndim != 1 || view.itemsize != itemsize) interop::raise(PyExc_ValueError, "Buffer dtype mismatch");
    }
    ~Buffer() {
        if (held) PyBuffer_Release(&view);
    }
    // Counts elements, not bytes: without a shape, 24 bytes of 8-byte items give 3.
    Py_ssize_t size() const { return view.shape ? view.shape[0] : view.len / view.itemsize; }
    // Copying is disabled because two copies would release the same view twice.
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
};

/// Reads one compressed column or row of the solver model: a sizing call,
/// then a filling call; the copy is bounded by both counts.
template <class Getter>
size_t read_sparse(nb::handle self, Getter get, int first, std::vector<int> &ind, std::vector<double> &val) {
    // Callers must loop up to the returned count, not ind.size(): an empty row or column leaves
    // both vectors with one unused entry.
    size_t nz = 0;
    interop::check_solver(get(open_model(self), &nz, nullptr, nullptr, nullptr, first, 1), self);
    // An empty vector's data() may be null, and null arrays are how the sizing call above is
    // expressed; one spare entry keeps the filling call distinct.
    ind.resize(std::max<size_t>(nz, 1));
    val.resize(std::max<size_t>(nz, 1));
    // `filled` goes in as the sized count and is read back afterwards. `beg` receives the start of
    // the single vector requested and is not needed later.
    size_t beg = 0, filled = nz;
    interop::check_solver(get(open_model(self), &filled, &beg, ind.data(), val.data(), first, 1), self);
    // If 3 entries were sized and 5 reported, 3 is returned and readers stay inside the vectors;
    // if 2 are reported, the third, unfilled entry is left out.
    return std::min(nz, filled);
}

}  // namespace

// Both handles are resolved before either range check, variable first, so an extraction error
// takes precedence over a "not in model" error.
nb::object model_getCoeff(nb::handle self, nb::handle constr, nb::handle var) {
    int col = as_cint(extract(statics.extract_var, var, self));
    int row = as_cint(extract(statics.extract_constr, constr, self));
    check_live(self, col, statics.s_livevars, "Variable");
    check_live(self, row, statics.s_liveconstrs, "Constraint");
    double v = 0.0;
    interop::check_solver(ZTRgetcoeff(open_model(self), row, col, &v), self);
    return interop::own(PyFloat_FromDouble(v));
}

nb::object model_chgCoeff(nb::handle self, nb::handle constr, nb::handle var, nb::handle newvalue) {
    int col = as_cint(extract(statics.extract_var, var, self));
    int row = as_cint(extract(statics.extract_constr, constr, self));
    // Converted before the solver call, so a value that is not a number leaves the matrix
    // untouched.
    double v = as_double(newvalue);
    // The solver takes parallel arrays; the addresses of three locals serve as arrays of length 1.
    interop::check_solver(ZTRchgcoeffs(open_model(self), 1, &row, &col, &v), self);
    return nb::none();
}

nb::object model_getCol(nb::handle self, nb::handle var) {
    int col = as_cint(extract(statics.extract_var, var, self));
    check_live(self, col, statics.s_livevars, "Variable");
    std::vector<int> ind;
    std::vector<double> val;
    // Reading by column makes `ind` hold constraint indices, hence the lookup through _getConstr
    // below.
    size_t n = read_sparse(self, ZTRXgetvars, col, ind, val);
    nb::list coeffs, constrs;
    nb::object get_constr = self.attr("_getConstr");
    for (size_t i = 0; i < n; ++i) {
        constrs.append(get_constr(ind[i]));
        coeffs.append(val[i]);
    }
    // Column takes the coefficients first, then the constraints; the null pointer ends the
    // variadic argument list.
    return interop::own(PyObject_CallFunctionObjArgs(statics.Column, coeffs.ptr(), constrs.ptr(), nullptr));
}

// Row counterpart of model_getCol: here `ind` holds variable indices, and the result is a LinExpr.
nb::object model_getRow(nb::handle self, nb::handle constr) {
    nb::object idx =
        interop::own(PyObject_CallFunctionObjArgs(statics.extract_constr, constr.ptr(), self.ptr(), nullptr));
    int row = as_cint(idx);
    std::vector<int> ind;
    std::vector<double> val;
    size_t n = read_sparse(self, ZTRXgetconstrs, row, ind, val);
    nb::list coeffs, vars;
    nb::object get_var = self.attr("_getVar");
    for (size_t i = 0; i < n; ++i) {
        coeffs.append(val[i]);
        vars.append(get_var(ind[i]));
    }
    return interop::own(
        PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject *>(statics.LinExpr), coeffs.ptr(), vars.ptr(), nullptr));
}

// Sizes the linear and quadratic parts in one call, fills them in a second, then builds the
// expression with Python arithmetic on the model's own Var handles.
nb::object model_getQCRow(nb::handle self, nb::handle qc) {
    int qi = as_cint(extract(statics.extract_qconstr, qc, self));
    int nl = 0, nq = 0;
    interop::check_solver(ZTRgetqconstr(open_model(self), qi, &nl, nullptr, nullptr, &nq, nullptr, nullptr, nullptr),
                          self);
    // A negative count converted to a vector length would wrap to an enormous size.
    if (nl < 0 || nq < 0) throw std::bad_alloc();
    std::vector<int> lind(std::max(nl, 1)), qrow(std::max(nq, 1)), qcol(std::max(nq, 1));
    std::vector<double> lval(std::max(nl, 1)), qval(std::max(nq, 1));
    int nl2 = nl, nq2 = nq;
    interop::check_solver(ZTRgetqconstr(open_model(self), qi, &nl2, lind.data(), lval.data(), &nq2, qrow.data(),
                                        qcol.data(), qval.data()),
                          self);
    // The second call may report other counts than the first; taking the smaller keeps both loops
    // within the allocated and filled entries.
    nl2 = std::min(nl, nl2);
    nq2 = std::min(nq, nq2);
    nb::object get_var = self.attr("_getVar");
    nb::object expr = interop::own(PyObject_CallNoArgs(reinterpret_cast<PyObject *>(statics.QuadExpr)));
    for (int i = 0; i < nl2; ++i) {
        // The temporary float and Var live until the end of this full expression, so their raw
        // pointers stay valid during the multiplication.
        nb::object term = interop::own(PyNumber_Multiply(nb::float_(lval[i]).ptr(), get_var(lind[i]).ptr()));
        // In-place addition may return a different object, so `expr` must be rebound to the
        // result.
        expr = interop::own(PyNumber_InPlaceAdd(expr.ptr(), term.ptr()));
    }
    for (int i = 0; i < nq2; ++i) {
        // Multiplies left to right: coefficient 3 with variables x and y becomes (3.0 * x) * y.
        nb::object t1 = interop::own(PyNumber_Multiply(nb::float_(qval[i]).ptr(), get_var(qrow[i]).ptr()));
        nb::object term = interop::own(PyNumber_Multiply(t1.ptr(), get_var(qcol[i]).ptr()));
        expr = interop::own(PyNumber_InPlaceAdd(expr.ptr(), term.ptr()));
    }
    return expr;
}

nb::object model_singularVectors(nb::handle self) {
    int m = as_cint(self.attr("numConstrs"));
    if (m < 0) throw std::bad_alloc();
    // Never a missing buffer, even for no constraints.
    std::vector<double> first(std::max(m, 1)), second(std::max(m, 1));
    interop::check_solver(ZTRsingularvectors(open_model(self), first.data(), second.data()), self);
    // The lists follow m, not the vector sizes, so a model without constraints yields two empty
    // lists although each vector has one entry.
    nb::list a, b;
    for (int i = 0; i < m; ++i) a.append(first[i]);
    for (int i = 0; i < m; ++i) b.append(second[i]);
    return nb::make_tuple(a, b);
}

nb::object model_basisHead(nb::handle self) {
    int m = as_cint(self.attr("numConstrs"));
    if (m < 0) throw std::bad_alloc();
    // Holds one entry even when m is 0, so the solver gets a real address; the list built below is
    // then empty.
    std::vector<int> head(std::max(m, 1));
    interop::check_solver(ZTRgetBasisHead(open_model(self), head.data()), self);
    nb::list out;
    for (int i = 0; i < m; ++i) out.append(head[i]);
    return out;
}

// Accepts purely quadratic expressions. The checks run in order: type, constant, linear terms,
// then emptiness, all before anything is converted or sent to the solver.
nb::object model_addQPTerms(nb::handle self, nb::handle expr) {
    if (!PyObject_TypeCheck(expr.ptr(), statics.QuadExpr)) {
        // The %U format needs a str object, so the type is turned into text first.
        nb::object t = interop::own(PyObject_Str(reinterpret_cast<PyObject *>(Py_TYPE(expr.ptr()))));
        interop::raise(PyExc_TypeError, "Argument must be a QuadExpr, not %U", t.ptr());
    }
    nb::object le = expr.attr("getLinExpr")();
    nb::object zero = nb::float_(0.0);
    // Testing for inequality also refuses a NaN constant, since NaN differs from 0.0.
    if (interop::check(PyObject_RichCompareBool(le.attr("getConstant")().ptr(), zero.ptr(), Py_NE)) == 1)
        interop::raise(PyExc_ValueError, "Expression cannot contain a constant");
    nb::object izero = nb::int_(0);
    if (interop::check(PyObject_RichCompareBool(le.attr("size")().ptr(), izero.ptr(), Py_GT)) == 1)
        interop::raise(PyExc_ValueError, "Expression cannot contain linear terms");
    // With no terms there is nothing to add, so neither the conversion nor the solver is called.
    if (interop::check(PyObject_RichCompareBool(expr.attr("size")().ptr(), izero.ptr(), Py_EQ)) == 1) return nb::none();
    nb::object cmodel = self.attr("_cmodel");
    nb::object arrays =
        interop::own(PyObject_CallFunctionObjArgs(statics.quadexpr_to_qarrays, cmodel.ptr(), expr.ptr(), nullptr));
    nb::object count, a1, a2, a3;
    {
        nb::object it = interop::own(PyObject_GetIter(arrays.ptr()));
        nb::object *dst[] = {&count, &a1, &a2, &a3};
        for (nb::object *d : dst) {
            PyObject *x = PyIter_Next(it.ptr());
            // PyIter_Next returns null both at the end and on an error; the pending exception
            // tells the two apart.
            if (!x) {
                if (!PyErr_Occurred()) interop::raise(PyExc_ValueError, "not enough values to unpack (expected 4)");
                interop::raise_pending();
            }
            *d = nb::steal(x);
        }
    }
    int n = as_cint(count);
    // The three views are held until the function returns, which keeps the arrays in place while
    // the solver reads them.
    Buffer rows(a1, sizeof(int)), cols(a2, sizeof(int)), vals(a3, sizeof(double));
    // Arrays longer than the count are accepted and only the first n entries are used; a count of
    // 3 with only 2 rows is refused.
    if (n < 0 || rows.size() < n || cols.size() < n || vals.size() < n) out_of_bounds();
    int rc = ZTRaddqpterms(open_model(self), n, static_cast<int *>(rows.view.buf), static_cast<int *>(cols.view.buf),
                           static_cast<double *>(vals.view.buf));
    interop::check_solver(rc, self);
    return nb::none();
}

nb::object model_getQPTerms(nb::handle self) {
    nb::object expr = interop::own(PyObject_CallNoArgs(reinterpret_cast<PyObject *>(statics.QuadExpr)));
    int cap = as_cint(self.attr("getAttr")("NumQNZs"));
    // Returning the empty QuadExpr here also means the vectors below have at least one entry.
    if (cap == 0) return expr;
    if (cap < 0) throw std::bad_alloc();
    std::vector<int> qrow(cap), qcol(cap);
    std::vector<double> qval(cap);
    // Passed by address with the capacity in it; the loop runs to whatever value the solver leaves
    // there.
    int n = cap;
    interop::check_solver(ZTRgetq(open_model(self), &n, qrow.data(), qcol.data(), qval.data()), self);
    nb::object get_var = self.attr("_getVar");
    nb::object add_terms = expr.attr("addTerms");
    for (int i = 0; i < n; ++i) {
        // Guards against a count above the capacity: with cap 2 and n 3, the third pass raises
        // IndexError before reading past the vectors, and the partly built expression is dropped.
        if (i >= cap) out_of_bounds();
        nb::object c = nb::float_(qval[i]);
        nb::object v1 = get_var(qrow[i]);
        nb::object v2 = get_var(qcol[i]);
        add_terms(c, v1, v2);
    }
    return expr;
}

nb::object model_delQPTerms(nb::handle self) {
    interop::check_solver(ZTRdelq(open_model(self)), self);
    return nb::none();
}

}  // namespace model::construct
