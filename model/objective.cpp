// Model objectives: the single objective of every scalar kind, multiple
// objectives, piecewise-linear objectives, and the nonlinear objective with
// the array form (opcode, data, parent) of expression trees.
#include <climits>
#include <cmath>

#include <vector>

#include <nanobind/nanobind.h>

#include "capi_sigs.hpp"
#include "errors.hpp"
#include "model.hpp"
#include "ztr.h"

using namespace nb::literals;

namespace model {

// Scans the constant, then the linear values, then the quadratic ones, and raises on the first
// infinity it meets. A NaN met earlier ends the scan with no error: values {inf, nan} raise and
// name ind[0], while {nan, inf} return quietly.
void refuse_infinite_objective(double constant, size_t n, const int *ind, const double *val, size_t q,
                               const double *qval) {
    if (std::isnan(constant)) return;
    if (std::isinf(constant))
        interop::raise_zoltra(ZTR_ERROR_INVALID_ARGUMENT,
                              constant > 0 ? "Invalid objective constant inf" : "Invalid objective constant -inf");
    for (size_t k = 0; k < n; ++k) {
        double v = val[k];
        if (std::isnan(v)) return;
        if (std::isinf(v))
            interop::raise_zoltra(
                ZTR_ERROR_INVALID_ARGUMENT,
                nb::str("Invalid coefficient {} for Variable {}").format(v > 0 ? "inf" : "-inf", ind[k]).c_str());
    }
    // Finite values throughout (x - x is 0 only for them) need no look one
    // by one; that pass has no early exit, so that it vectorizes.
    bool finite = true;
    // An infinity or a NaN minus itself gives NaN, which never equals 0, so either one clears the
    // flag. The loop below then has to tell the two apart.
    for (size_t k = 0; k < q; ++k) finite &= qval[k] - qval[k] == 0.0;
    if (finite) return;
    // Reached only when at least one value is infinite or NaN; whichever comes first decides
    // between raising and returning.
    for (size_t k = 0; k < q; ++k) {
        double v = qval[k];
        if (std::isnan(v)) return;
        if (std::isinf(v))
            interop::raise_zoltra(ZTR_ERROR_INVALID_ARGUMENT,
                                  v > 0 ? "Invalid quadratic coefficient inf" : "Invalid quadratic coefficient -inf");
    }
}

namespace {

/// A constant of the ZTR namespace, read at the time of the call.
nb::object ztr(const char *name) { return nb::getattr(statics.ZTR, name); }

/// The solver column of a variable handle, as a 32-bit integer.
int cindex_of(nb::handle var) {
    // This calls a Python method, which may run arbitrary code and alter the expression being
    // read. Callers therefore hold their own references across it.
    return interop::as_cint_truncating(interop::own(PyObject_CallMethodNoArgs(var.ptr(), statics.s_cindex)));
}

/// Refuses a variable that is not an owned element of the model: one of
/// another model, or without a solver column (pending or removed).
void check_owned(nb::handle var, const interop::ModelOwner &owner, int index) {
    if (!owner.owns(var, statics.Var, index)) interop::raise_not_in_model(ZTR_ERROR_NOT_IN_MODEL, "Variable");
}

/// Whether assertions run (the interpreter was not started with -O).
bool assertions_on() {
    nb::object flags = nb::getattr(statics.sys, "flags");
    // The flag is 0 in a normal run and 1 or 2 under -O or -OO.
    return nb::cast<int>(nb::getattr(flags, "optimize")) == 0;
}

/// The linear part of an objective as solver arrays, every variable checked.
struct LinearArrays {
    // The entries ind[k] and val[k] describe one term. A variable that occurs twice keeps two
    // entries, as nothing is merged here.
    double constant = 0.0;
    std::vector<int> ind;
    std::vector<double> val;
};

// Two ways lead to the same arrays: reading the object's fields directly, or calling getVar and
// getCoeff term by term. Either way a failed conversion or a foreign variable raises before the
// caller has passed anything to the solver.
LinearArrays linear_arrays(nb::handle L, const interop::ModelOwner &owner) {
    LinearArrays a;
    // A plain LinExpr whose lists hold every term is read through its layout;
    // anything else through its methods.
    if (Py_TYPE(L.ptr()) == reinterpret_cast<PyTypeObject *>(statics.LinExpr)) {
        // The cast relies on the exact type test above. A subclass takes the slower way, so that
        // methods it overrides are respected.
        auto *lay = reinterpret_cast<interop::LinExprLayout *>(L.ptr());
        if (lay->pending == Py_None && PyList_Check(lay->coeffs) && PyList_Check(lay->vars) &&
            PyList_GET_SIZE(lay->coeffs) == PyList_GET_SIZE(lay->vars)) {
            // Owned references keep both lists alive even if the expression swaps them for others
            // while a Python call runs in the loop.
            nb::object coeffs = nb::borrow(lay->coeffs), vars = nb::borrow(lay->vars);
            Py_ssize_t n = PyList_GET_SIZE(coeffs.ptr());
            // The solver takes the number of terms as a C int, so a longer list is refused before
            // memory is allocated.
            if (n > INT_MAX) interop::raise(PyExc_OverflowError, "signed integer is greater than maximum");
            a.constant = lay->constant;
            a.ind.resize(static_cast<size_t>(n));
            a.val.resize(static_cast<size_t>(n));
            for (Py_ssize_t i = 0; i < n && i < PyList_GET_SIZE(vars.ptr()); ++i) {
                nb::object var = nb::borrow(PyList_GET_ITEM(vars.ptr(), i));
                nb::object coeff = nb::borrow(PyList_GET_ITEM(coeffs.ptr(), i));
                int idx = cindex_of(var);
                a.ind[static_cast<size_t>(i)] = idx;
                a.val[static_cast<size_t>(i)] = interop::as_double(coeff);
                // Ownership is checked after the coefficient is converted, so for a single term a
                // bad coefficient is reported before a foreign variable.
                check_owned(var, owner, idx);
            }
            if (PyList_GET_SIZE(vars.ptr()) == n && PyList_GET_SIZE(coeffs.ptr()) == n) return a;
            // The lists changed under us (a __cindex__ with side effects):
            // read again through the methods.
            a = LinearArrays();
        }
    }
    // The general way needs only getConstant, size, getVar and getCoeff from the object. The size
    // is asked once, and the arrays are sized by that answer.
    a.constant = interop::as_double(L.attr("getConstant")());
    Py_ssize_t n = nb::cast<Py_ssize_t>(L.attr("size")());
    if (n > INT_MAX) interop::raise(PyExc_OverflowError, "signed integer is greater than maximum");
    a.ind.resize(static_cast<size_t>(n));
    a.val.resize(static_cast<size_t>(n));
    nb::object getVar = L.attr("getVar"), getCoeff = L.attr("getCoeff");
    for (Py_ssize_t i = 0; i < n; ++i) {
        nb::object var = getVar(i);
        int idx = cindex_of(var);
        a.ind[static_cast<size_t>(i)] = idx;
        a.val[static_cast<size_t>(i)] = interop::as_double(getCoeff(i));
        check_owned(var, owner, idx);
    }
    return a;
}

/// Objective setters refuse infinite coefficients (see model.hpp).
void refuse_infinite(const LinearArrays &lin, const std::vector<double> &qval) {
    refuse_infinite_objective(lin.constant, lin.val.size(), lin.ind.data(), lin.val.data(), qval.size(), qval.data());
}

// ---- setObjective -----------------------------------------------------------

nb::object model_setObjective(nb::handle self, nb::handle expr_in, nb::handle sense) {
    // Sorts the expression into one of three routes. A nonlinear one goes to setNLObj, a compact
    // matrix one to setMObjective, and everything else is flattened into arrays for
    // ZTRsetobjective.
    nb::object expr = nb::borrow(expr_in);
    self.attr("_setup")();
    // The two exclusions matter for objects that are a GenExpr and a nonlinear expression at once;
    // those are accepted and handled below.
    if (isinst(expr, statics.GenExpr) && !isinst(expr, statics.NLExpr) && !isinst(expr, statics.MNLExpr))
        interop::raise_zoltra_args(error_tuple(ERR_OBJ_GENEXPR));
    // The unwrapped element replaces the matrix expression, so the NLExpr test below sees the
    // scalar.
    if (isinst(expr, statics.MNLExpr)) expr = expr.attr("item")();

    // A resident nonlinear objective is deleted only once the new objective
    // has been accepted, so that a refused objective leaves the model as it was.
    bool nonlinear = isinst(expr, statics.NLExpr);
    if (nonlinear) {
        self.attr("setNLObj")(expr);
        // The tree is stored already, so the rest of the function runs on a constant zero. This
        // still hands the sense to the solver, and delNLObj is skipped at the end so that the new
        // tree stays.
        expr = nb::float_(0.0);
    }

    if (isinst(expr, statics.MLinExpr) && nb::cast<bool>(expr.attr("_is_compact"))) {
        nb::object t = expr.attr("_extract_Axb")();
        nb::object A = t[0], x = t[1], b = t[2];
        nb::object constant = nb::float_(b.attr("item")());
        // The first row of A, made dense, is the coefficient vector. When A is None there is no
        // linear term, and None is passed on in its place.
        nb::object c = A.is_none() ? nb::none() : nb::object(A.attr("toarray")()[0]);
        // The first argument, the quadratic matrix, is None. Naming xc and sense skips the two
        // quadratic variable vectors that stand before them in the positional call further down.
        nb::object r = self.attr("setMObjective")(nb::none(), c, constant, "xc"_a = x, "sense"_a = sense);
        if (!nonlinear) self.attr("delNLObj")();
        return r;
    }
    // A compact quadratic expression gives Q with its left and right variable vectors. Its linear
    // part sits in _ndle, which may be compact or not independently of the quadratic part.
    if (isinst(expr, statics.MQuadExpr) && nb::cast<bool>(expr.attr("_is_compact"))) {
        nb::object np = interop::numpy();
        nb::object t = expr.attr("_extract_xQy")();
        nb::object x = t[0], Q = t[1], y = t[2];
        nb::object ndle = expr.attr("_ndle");
        nb::object c, xc, constant;
        if (nb::cast<bool>(ndle.attr("_is_compact"))) {
            nb::object u = ndle.attr("_extract_Axb")();
            nb::object A = u[0];
            xc = u[1];
            constant = u[2].attr("item")();
            c = A.is_none() ? nb::none() : nb::object(A.attr("toarray")()[0]);
        } else {
            nb::object le = ndle.attr("item")();
            // The fields are read through the LinExpr layout below, which is valid only for a
            // LinExpr or a subclass of it, so any other type must stop here.
            if (!PyObject_TypeCheck(le.ptr(), reinterpret_cast<PyTypeObject *>(statics.LinExpr)))
                interop::raise(PyExc_TypeError, "Expected a LinExpr, got %.200s", Py_TYPE(le.ptr())->tp_name);
            // Reading coeffs and vars directly is right only when the lists hold every term. The
            // fast path of linear_arrays tests pending for the same reason.
            le.attr("_normalize")();
            auto *lay = reinterpret_cast<interop::LinExprLayout *>(le.ptr());
            c = np.attr("array")(nb::handle(lay->coeffs), "dtype"_a = np.attr("float64"));
            xc = nb::getattr(statics.MVar, "fromlist")(nb::handle(lay->vars));
            constant = nb::float_(lay->constant);
        }
        nb::object r = self.attr("setMObjective")(Q, c, nb::float_(constant), x, y, xc, sense);
        if (!nonlinear) self.attr("delNLObj")();
        return r;
    }

    // L supplies the constant and the linear terms, P the quadratic ones. For a LinExpr both name
    // the same object, and since that is no QuadExpr the quadratic count stays 0.
    nb::object L, P;
    if (isinst(expr, statics.LinExpr)) {
        L = expr;
        P = expr;
    } else if (isinst(expr, statics.QuadExpr)) {
        L = expr.attr("getLinExpr")();
        P = expr;
    } else if (isinst(expr, statics.MQuadExpr)) {
        // Compact expressions have returned above, so this only restates what must hold here. Like
        // a Python assert, it is skipped under -O.
        if (assertions_on() && nb::cast<bool>(expr.attr("_is_compact"))) interop::raise(PyExc_AssertionError, "");
        L = expr.attr("_ndle").attr("item")();
        P = expr.attr("_qearr").attr("item")();
    } else {
        // Other input, such as the plain zero left by the nonlinear case, is turned into an
        // expression by simpleexpr. P keeps the original object, which cannot be a QuadExpr in
        // this branch, so no quadratic terms are read.
        L = nb::handle(statics.simpleexpr)(expr);
        P = expr;
    }

    interop::ModelOwner owner(nb::getattr(self, "_cmodel"));
    // The sense is converted before anything is checked against the model.
    int sense_code = 0;
    nb::object sense_int;
    // Only the conversion to a Python integer happens here, so a sense that is not a number fails
    // before any variable is looked at. Narrowing to a C int waits until the terms have been read,
    // and None leaves the code at 0.
    if (!sense.is_none()) sense_int = interop::own(PyNumber_Long(sense.ptr()));
    LinearArrays lin = linear_arrays(L, owner);

    nb::object S;
    Py_ssize_t q = 0;
    if (isinst(P, statics.QuadExpr)) {
        S = nb::handle(statics.simpleexpr)(P);
        // The type is tested again because simpleexpr may return something other than a QuadExpr;
        // then q stays 0 and S is not read further.
        if (isinst(S, statics.QuadExpr)) q = nb::cast<Py_ssize_t>(S.attr("size")());
    }
    // The count is later narrowed to int for the solver, so it is bounded before the three arrays
    // are allocated.
    if (q > ZTR_MAXINT)
        interop::raise_zoltra(ZTR_ERROR_EXCEED_2B_NONZEROS, "Objective has more than 2 billion quadratic terms");
    // Parallel triplets: a term 3*x*y with x in column 4 and y in column 7 is stored as qrow 4,
    // qcol 7 and qval 3.0.
    std::vector<int> qrow(static_cast<size_t>(q)), qcol(static_cast<size_t>(q));
    std::vector<double> qval(static_cast<size_t>(q));
    if (q > 0) {
        nb::object getVar1 = S.attr("getVar1"), getVar2 = S.attr("getVar2"), getCoeff = S.attr("getCoeff");
        for (Py_ssize_t i = 0; i < q; ++i) {
            size_t k = static_cast<size_t>(i);
            nb::object v1 = getVar1(i), v2 = getVar2(i);
            qrow[k] = cindex_of(v1);
            qcol[k] = cindex_of(v2);
            qval[k] = interop::as_double(getCoeff(i));
            check_owned(v1, owner, qrow[k]);
            check_owned(v2, owner, qcol[k]);
        }
    }
    if (sense_int.is_valid()) sense_code = interop::as_cint_truncating(sense_int);
    // Runs after all conversions and ownership checks, so those errors are reported in preference
    // to an infinite coefficient.
    refuse_infinite(lin, qval);

    ZTRmodel *m = open_model(self);
    int rc = ZTRsetobjective(m, sense_code, lin.constant, static_cast<int>(lin.ind.size()), lin.ind.data(),
                             lin.val.data(), static_cast<int>(q), qrow.data(), qcol.data(), qval.data());
    interop::check_solver(rc, self);
    if (!nonlinear) self.attr("delNLObj")();
    return nb::none();
}

// ---- Multiple objectives and reading the objective back ---------------------

nb::object model_setObjectiveN(nb::handle self, nb::handle expr, nb::handle index, nb::handle priority,
                               nb::handle weight, nb::handle abstol, nb::handle reltol, nb::handle name) {
    self.attr("_setup")();
    // Additional objectives are linear only, so quadratic, nonlinear and general expressions are
    // refused before any of their terms are read.
    if (isinst(expr, statics.QuadExpr) || isinst(expr, statics.MQuadExpr) || isinst(expr, statics.NLExpr) ||
        isinst(expr, statics.MNLExpr) || isinst(expr, statics.GenExpr))
        interop::raise_zoltra_args(error_tuple(ERR_OBJN_LINEAR));
    nb::object L = isinst(expr, statics.LinExpr) ? nb::borrow(expr) : nb::object(nb::handle(statics.simpleexpr)(expr));
    LinearArrays lin = linear_arrays(L, interop::ModelOwner(nb::getattr(self, "_cmodel")));
    nb::object namebytes = nb::handle(statics.stringtobytes)(name);
    if (!PyBytes_Check(namebytes.ptr())) interop::raise(PyExc_TypeError, "name must be text or bytes");
    // A name with an embedded NUL would be stored cut short.
    char *name_text = nullptr;
    // Given a null length pointer, this CPython call raises ValueError when the bytes contain a
    // NUL. It is made for that check; the text itself is fetched again in the solver call.
    interop::check(PyBytes_AsStringAndSize(namebytes.ptr(), &name_text, nullptr));

    ZTRmodel *m = open_model(self);
    int c_index = interop::as_cint_truncating(index), c_priority = interop::as_cint_truncating(priority);
    double c_weight = interop::as_double(weight), c_abstol = interop::as_double(abstol),
           c_reltol = interop::as_double(reltol);
    // A NaN weight or tolerance skips the check for infinities, and the arguments go to the solver
    // as they are. The empty list stands for the absent quadratic part.
    if (!std::isnan(c_weight) && !std::isnan(c_abstol) && !std::isnan(c_reltol)) refuse_infinite(lin, {});
    int rc = ZTRsetobjectiven(m, c_index, c_priority, c_weight, c_abstol, c_reltol, PyBytes_AS_STRING(namebytes.ptr()),
                              lin.constant, static_cast<int>(lin.ind.size()), lin.ind.data(), lin.val.data());
    interop::check_solver(rc, self);
    return nb::none();
}

/// obj.addTerms(c, v) for every variable whose coefficient differs from 0.
void add_nonzero_terms(nb::handle obj, nb::handle coeffs, nb::handle vars) {
    nb::object addTerms = obj.attr("addTerms");
    nb::object zero = nb::int_(0);
    Py_ssize_t n = nb::len(coeffs);
    for (Py_ssize_t i = 0; i < n; ++i) {
        nb::object c = coeffs[i];
        int ne = interop::check(PyObject_RichCompareBool(c.ptr(), zero.ptr(), Py_NE));
        if (ne) addTerms(c, vars[i]);
    }
}

// Without an index the Obj attributes are read; with one, objNumber is switched for a moment and
// the ObjN attributes are read. An index above 0 yields the linear expression alone, while
// otherwise quadratic and nonlinear parts are added to it.
nb::object model_getObjective(nb::handle self, nb::handle index) {
    // The same list is used to query the coefficients and to build the terms, which keeps the two
    // in step.
    nb::object vars = self.attr("getVars")();
    nb::object obj;
    if (!index.is_none()) {
        nb::object params = nb::getattr(self, "params");
        nb::object saved = nb::getattr(params, "objNumber");
        // This stands outside the try block: if the parameter cannot be set, there is no change to
        // undo.
        self.attr("setParam")("objNumber", index);
        try {
            obj = nb::handle(statics.LinExpr)(self.attr("getAttr")("ObjNCon"));
            nb::object coeffs = self.attr("getAttr")("ObjN", vars);
            add_nonzero_terms(obj, coeffs, vars);
        } catch (...) {
            // Put the parameter back, then let the first error through.
            try {
                self.attr("setParam")("objNumber", saved);
            } catch (nb::python_error &e2) {
                // A failure to restore is reported as unraisable, so it cannot replace the error
                // that led here.
                e2.discard_as_unraisable("restoring objNumber in Model.getObjective");
            }
            throw;
        }
        // Restored before the comparison below, so an index that cannot be compared with 0 still
        // leaves the parameter as it was.
        self.attr("setParam")("objNumber", saved);
        int gt = interop::check(PyObject_RichCompareBool(index.ptr(), nb::int_(0).ptr(), Py_GT));
        if (gt) return obj;
    } else {
        obj = nb::handle(statics.LinExpr)(self.attr("getAttr")("ObjCon"));
        nb::object coeffs = self.attr("getAttr")("Obj", vars);
        add_nonzero_terms(obj, coeffs, vars);
    }

    nb::object qobj_count = self.attr("getAttr")("NumQNZs");
    nb::object nl = self.attr("getNLObj")();
    long long q = nb::cast<long long>(qobj_count);
    if (q == 0) {
        if (nl.is_none()) return obj;
        // A nonlinear objective set through setObjective has a zero linear part, so reading it
        // back gives the tree alone rather than a sum with an empty expression.
        if (nb::cast<Py_ssize_t>(obj.attr("size")()) == 0 && interop::as_double(obj.attr("getConstant")()) == 0.0)
            return nl;
        return interop::own(PyNumber_Add(nl.ptr(), obj.ptr()));
    }
    if (q < 0 || q > INT_MAX) interop::raise(PyExc_OverflowError, "signed integer is greater than maximum");
    nb::object qobj = nb::handle(statics.QuadExpr)();
    qobj.attr("add")(obj);
    std::vector<int> rows(static_cast<size_t>(q)), cols(static_cast<size_t>(q));
    std::vector<double> vals(static_cast<size_t>(q));
    int count = static_cast<int>(q);
    int rc = ZTRgetq(open_model(self), &count, rows.data(), cols.data(), vals.data());
    interop::check_solver(rc, self);
    // The arrays were sized from NumQNZs, so a larger count from the solver must not carry the
    // loop past their end.
    if (count > q) count = static_cast<int>(q);
    nb::object addTerms = qobj.attr("addTerms"), getVar = self.attr("_getVar");
    // Row and column numbers are turned back into variable handles, which reverses the conversion
    // done in setObjective.
    for (int i = 0; i < count; ++i) addTerms(nb::float_(vals[i]), getVar(rows[i]), getVar(cols[i]));
    if (nl.is_none()) return qobj;
    return interop::own(PyNumber_Add(nl.ptr(), qobj.ptr()));
}

// ---- Piecewise-linear objectives --------------------------------------------

int varlike_index(nb::handle self, nb::handle var) {
    return interop::as_cint_truncating(nb::handle(statics.extract_var)(var, "model"_a = self));
}

nb::object model_setPWLObj(nb::handle self, nb::handle var, nb::handle x, nb::handle y) {
    int col = varlike_index(self, var);
    Py_ssize_t nx = nb::len(x), ny = nb::len(y);
    // Once the lengths are known to match, nx alone sizes both arrays and bounds the loop.
    if (nx != ny) interop::raise_zoltra_args(error_tuple(ERR_PWLOBJ_LENGTH));
    if (nx > INT_MAX) interop::raise(PyExc_OverflowError, "signed integer is greater than maximum");
    std::vector<double> xa(static_cast<size_t>(nx)), ya(static_cast<size_t>(nx));
    for (Py_ssize_t i = 0; i < nx; ++i) {
        xa[static_cast<size_t>(i)] = interop::as_double(x[i]);
        ya[static_cast<size_t>(i)] = interop::as_double(y[i]);
    }
    int rc = ZTRsetpwlobj(open_model(self), col, static_cast<int>(nx), xa.data(), ya.data());
    interop::check_solver(rc, self);
    return nb::none();
}

nb::object model_getPWLObj(nb::handle self, nb::handle var) {
    int col = varlike_index(self, var);
    // Columns count from 0, so with 5 live variables column 4 passes and column 5 is refused.
    if (col >= nb::cast<long long>(nb::getattr(self, "_livevars")))
        interop::raise_not_in_model(ZTR_ERROR_NOT_IN_MODEL, "Variable");
    int npts = 0;
    // With null arrays the call serves to obtain the number of points; a second call fills the
    // arrays sized from it.
    int rc = ZTRgetpwlobj(open_model(self), col, &npts, nullptr, nullptr);
    interop::check_solver(rc, self);
    if (npts < 0) npts = 0;
    std::vector<double> xa(static_cast<size_t>(npts)), ya(static_cast<size_t>(npts));
    int got = npts;
    rc = ZTRgetpwlobj(open_model(self), col, &got, xa.data(), ya.data());
    interop::check_solver(rc, self);
    // The arrays were sized by the first call; never read past them.
    int count = got < npts ? got : npts;
    if (count < 0) count = 0;
    nb::list out;
    for (int i = 0; i < count; ++i) out.append(nb::make_tuple(xa[static_cast<size_t>(i)], ya[static_cast<size_t>(i)]));
    return out;
}

// ---- Nonlinear objective and expression arrays ------------------------------

nb::object model_setNLObj(nb::handle self, nb::handle nle) {
    // None means removal, so setNLObj(None) has the same effect as delNLObj().
    if (nle.is_none()) return self.attr("delNLObj")();
    nb::object e = nb::handle(statics.coerce_into_nlexpr)(nle);
    if (isinst(e, statics.MNLExpr)) e = e.attr("item")();
    nb::object arrays = e.attr("_root").attr("_to_array_repr")();
    // The representation unpacks into opcode, data and parent. Going through the Python method
    // means that trees built here pass the same checks as arrays given by a user.
    return self.attr("setNLObjAdv")(*arrays);
}

/// Expression arrays in the solver's form, checked and converted.
struct SolverTree {
    std::vector<int> opcode;
    // For a variable node this holds the column number as a double, so column 7 becomes 7.0. Each
    // 32-bit column number is exact in that form.
    std::vector<double> data;
    std::vector<int> parent;
};

// Node i of the tree is entry i of all three inputs, which must be equally long. Opcodes and
// parents are converted in a first pass, so an error in them is reported before one in data.
SolverTree solver_tree(nb::handle self, nb::handle opcode, nb::handle data, nb::handle parent) {
    Py_ssize_t n = (Py_ssize_t) nb::len(opcode);
    if (n != (Py_ssize_t) nb::len(data) || (Py_ssize_t) nb::len(parent) != n)
        interop::raise(PyExc_ValueError, "Expression arrays have inconsistent length");
    if (n > INT_MAX) interop::raise(PyExc_OverflowError, "signed integer is greater than maximum");
    SolverTree t;
    t.opcode.resize(static_cast<size_t>(n));
    t.data.resize(static_cast<size_t>(n));
    t.parent.resize(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        t.opcode[static_cast<size_t>(i)] = interop::as_cint_truncating(opcode[i]);
        t.parent[static_cast<size_t>(i)] = interop::as_cint_truncating(parent[i]);
    }
    nb::object op_var = ztr("OPCODE_VARIABLE"), op_const = ztr("OPCODE_CONSTANT");
    Py_ssize_t i = 0;
    for (nb::handle d : data) {
        // The data are iterated rather than indexed, so the iterator could yield more items than
        // len() promised; the extra ones must not be written past t.data.
        if (i >= n) break;
        nb::object op = opcode[i];
        bool is_var = py_equal(op, op_var), is_const = py_equal(op, op_const);
        double v;
        // What an entry may be depends on its opcode. Operators need something convertible to
        // float, variable nodes a Var or MVar, and constants a scalar. A plain 3.0 under the
        // variable opcode ends in the ValueError below.
        if (!is_var && !is_const) {
            v = interop::float_of(d);
        } else if (is_var && isinst(d, statics.Var)) {
            v = interop::float_of(nb::handle(statics.extract_var)(d, "model"_a = self));
        } else if (is_var && isinst(d, statics.MVar)) {
            v = interop::float_of(nb::handle(statics.extract_var)(d.attr("item")(), "model"_a = self));
        } else if (is_const && nb::cast<bool>(nb::handle(statics.isscalar)(d))) {
            v = interop::float_of(d);
        } else {
            interop::raise(PyExc_ValueError, "unexpected entry in data[%zd]", i);
        }
        t.data[static_cast<size_t>(i)] = v;
        ++i;
    }
    return t;
}

nb::object model_setNLObjAdv(nb::handle self, nb::handle opcode, nb::handle data, nb::handle parent) {
    self.attr("_setup")();
    SolverTree t = solver_tree(self, opcode, data, parent);
    // The size fits an int because solver_tree has refused anything longer than INT_MAX.
    int rc = ZTRsetnlobj(open_model(self), static_cast<int>(t.opcode.size()), t.opcode.data(), t.data.data(),
                         t.parent.data());
    interop::check_solver(rc, self);
    return nb::none();
}

nb::object model_getNLObjAdv(nb::handle self) {
    int n = 0;
    int rc = ZTRgetnlobj(open_model(self), &n, nullptr, nullptr, nullptr);
    interop::check_solver(rc, self);
    nb::list ops, datas, parents;
    // Three empty lists mean that no nonlinear objective is present; getNLObj turns them into
    // None.
    if (n <= 0) return nb::make_tuple(ops, datas, parents);
    std::vector<int> op(static_cast<size_t>(n)), par(static_cast<size_t>(n));
    std::vector<double> dat(static_cast<size_t>(n));
    int got = n;
    rc = ZTRgetnlobj(open_model(self), &got, op.data(), dat.data(), par.data());
    interop::check_solver(rc, self);
    // The arrays were sized by the first call; never read past them.
    int count = got < n ? got : n;
    int op_var = ZTR_OPCODE_VARIABLE;
    nb::object getVar = self.attr("_getVar");
    for (int i = 0; i < count; ++i) {
        ops.append(nb::int_(op[static_cast<size_t>(i)]));
        parents.append(nb::int_(par[static_cast<size_t>(i)]));
        // The reverse of solver_tree: a variable's column number becomes a handle again, so that
        // the three lists have the form setNLObjAdv takes.
        if (op[static_cast<size_t>(i)] == op_var)
            datas.append(getVar(static_cast<long long>(dat[static_cast<size_t>(i)])));
        else datas.append(nb::float_(dat[static_cast<size_t>(i)]));
    }
    return nb::make_tuple(ops, datas, parents);
}

nb::object model_getNLObj(nb::handle self) {
    nb::object t = self.attr("getNLObjAdv")();
    nb::object opcode = t[0], data = t[1], parent = t[2];
    if (nb::len(opcode) == 0) return nb::none();
    return nb::getattr(statics.NLExpr, "_from_array_repr")(opcode, data, parent);
}

// setObjective calls this after each accepted objective that is not nonlinear, without asking
// whether a tree is present, so deleting when there is none has to succeed.
nb::object model_delNLObj(nb::handle self) {
    int rc = ZTRdelnlobj(open_model(self));
    interop::check_solver(rc, self);
    return nb::none();
}

}  // namespace

// The arguments are declared to accept None, which leaves its meaning to each function. Several
// methods also reach one another by these names through self, such as setObjective calling
// setNLObj and delNLObj, so a renamed binding breaks those calls at run time.
void bind_objective(nb::handle cls) {
    interop::def_method(cls, "setObjective", &model_setObjective, "expr"_a.none(), "sense"_a.none() = nb::none());
    interop::def_method(cls, "setObjectiveN", &model_setObjectiveN, "expr"_a.none(), "index"_a.none(),
                        "priority"_a.none() = 0, "weight"_a.none() = 1.0, "abstol"_a.none() = 1e-6,
                        "reltol"_a.none() = 0.0, "name"_a.none() = "");
    interop::def_method(cls, "getObjective", &model_getObjective, "index"_a.none() = nb::none());
    interop::def_method(cls, "setPWLObj", &model_setPWLObj, "var"_a.none(), "x"_a.none(), "y"_a.none());
    interop::def_method(cls, "getPWLObj", &model_getPWLObj, "var"_a.none());
    interop::def_method(cls, "setNLObj", &model_setNLObj, "nle"_a.none());
    interop::def_method(cls, "setNLObjAdv", &model_setNLObjAdv, "opcode"_a.none(), "data"_a.none(), "parent"_a.none());
    interop::def_method(cls, "getNLObj", &model_getNLObj);
    interop::def_method(cls, "getNLObjAdv", &model_getNLObjAdv);
    interop::def_method(cls, "delNLObj", &model_delNLObj);
}

}  // namespace model
