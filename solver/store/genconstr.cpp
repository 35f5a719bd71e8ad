// General and nonlinear constraints and the nonlinear objective: stored
// generically, pending until the update like every other element.
#include <cmath>
#include <cstring>

#include "store/build.hpp"
#include "store/store.hpp"

using namespace ztr;

namespace {

// Every call here that adds an element, and both that set or drop the nonlinear objective, runs
// this before looking at its other arguments. The model check has to come first, since the busy
// check reads the model. A nonzero return is the error code to hand straight back, with nothing
// queued yet.
int prologue(ZTRmodel *m, const char *name) {
    if (int rc = check_model(m)) return rc;
    if (int rc = check_not_busy(m)) return rc;
    // A name of exactly ZTR_MAX_NAMELEN characters still passes. NULL passes too and is stored as
    // an empty name.
    if (name && std::strlen(name) > ZTR_MAX_NAMELEN)
        return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "General constraint name is too long (at most %d characters)",
                         ZTR_MAX_NAMELEN);
    return 0;
}

// The range covers stored variables, pending ones and the slack columns that pending range rows
// will get. A constraint may therefore name a variable added since the last update: with 5 stored
// and 2 pending variables, indices 0 to 6 pass. This works because the update appends new columns
// before it appends constraints.
int check_var(ZTRmodel *m, int j, const char *role) {
    if (j < 0 || j >= combined_vars(m))
        return set_error(m, ZTR_ERROR_INDEX_OUT_OF_RANGE, "%s variable index %d out of range", role, j);
    return 0;
}

// Zero variables are accepted, and then `ind` may be NULL. Repeated indices pass here, so a kind
// that cannot take them must look for them itself, as the norm does.
int check_vars(ZTRmodel *m, int n, const int *ind) {
    if (n < 0) return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "Negative number of variables (%d)", n);
    if (n > 0 && !ind) return set_error(m, ZTR_ERROR_NULL_ARGUMENT, "Variable array is NULL");
    for (int k = 0; k < n; ++k)
        if (int rc = check_var(m, ind[k], "Operand")) return rc;
    return 0;
}

// A negative `n` passes without any check, so callers refuse negative counts beforehand. NULL is
// accepted only when there is nothing to read. Infinities pass; check_finite is the separate test
// for those.
int check_nums(ZTRmodel *m, int n, const double *v, const char *what) {
    if (n > 0 && !v) return set_error(m, ZTR_ERROR_NULL_ARGUMENT, "%s array is NULL", what);
    for (int k = 0; k < n; ++k)
        if (std::isnan(v[k])) return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "%s value is NaN", what);
    return 0;
}

// No engine takes an infinite coefficient or point: refused when given, as
// the rows refuse theirs, not at the solve. `at` names the entry's place.
int check_finite(ZTRmodel *m, int n, const double *v, const char *what, const char *at) {
    // `v` is read without a NULL test, so check_nums must have passed first. The reported place
    // counts from 0: an infinite third x value gives "Invalid x value inf at point 2".
    for (int k = 0; k < n; ++k)
        if (std::isinf(v[k]))
            return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "Invalid %s %s %s %d", what, v[k] > 0 ? "inf" : "-inf", at,
                             k);
    return 0;
}

// Takes over a constraint that has passed all its checks. The name is pushed even when it is NULL,
// because constraints and names are parallel columns that the update appends and compacts by the
// same positions; skipping one would shift every later name. Nothing reaches `m->data` until
// apply_update runs, so the getters do not see the constraint before then.
int push(ZTRmodel *m, GenConstr g, const char *name) {
    m->pending.gencons.gc.push_back(std::move(g));
    m->pending.gencons.name.emplace_back(name ? name : "");
    return 0;
}

// Returns the error code itself, so callers can return its result directly. `i` must be a valid
// index into the stored constraints, not the pending ones.
int lost_gencon(ZTRmodel *m, size_t i) {
    return set_error(m, ZTR_ERROR_NOT_IN_MODEL,
                     "General constraint '%s' uses a variable that was removed; remove the constraint as well",
                     elem_label(m->data.gencons, i, "GC").c_str());
}

// Counterpart of lost_gencon for the separate list of nonlinear constraints, which has its own
// numbering.
int lost_nlcon(ZTRmodel *m, size_t i) {
    return set_error(m, ZTR_ERROR_NOT_IN_MODEL,
                     "Nonlinear constraint '%s' uses a variable that was removed; remove the constraint as well",
                     elem_label(m->data.nlcons, i, "NC").c_str());
}

// The stored constraint `id` of kind `type`, or an error.
int fetch(ZTRmodel *m, int id, int type, const GenConstr **gP) {
    // There is no busy check, so reading is not refused while a solve runs. Only stored
    // constraints are looked up: one added since the last update is out of range here.
    if (int rc = check_model(m)) return rc;
    if (id < 0 || (size_t) id >= m->data.gencons.size())
        return set_error(m, ZTR_ERROR_INDEX_OUT_OF_RANGE, "General constraint index %d out of range", id);
    const GenConstr &g = m->data.gencons.gc[(size_t) id];
    // General constraints of all kinds share one numbering, so the caller's expected type is
    // compared before any field is read. Without this, a getter would return fields that its kind
    // never filled, such as the default -1 for `x`.
    if (g.type != type) return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "General constraint %d has another type", id);
    // After a removal the constraint holds -1 in place of the variable's index, so it is refused
    // rather than handed out. On success the pointer refers into the model's own storage and is
    // good only until an update moves or deletes constraints; the getters copy from it at once.
    if (g.lost_var) return lost_gencon(m, (size_t) id);
    *gP = &g;
    return 0;
}

// A NULL `dst` is skipped, which lets a caller ask for the count alone, allocate, and call again
// for the contents. No capacity is passed, so a non-NULL `dst` must have room for all of `src`.
template <class T>
void copy_out(const std::vector<T> &src, T *dst) {
    if (dst)
        for (size_t k = 0; k < src.size(); ++k) dst[k] = src[k];
}

// Shared by the Max and Min adders, which differ only in the type tag. The constant is refused
// only when it is NaN; an infinite one is kept, and for a maximum minus infinity is the neutral
// value.
int add_maxmin(ZTRmodel *m, int type, const char *name, int resvar, int n, const int *vars, double constant) {
    if (int rc = prologue(m, name)) return rc;
    if (int rc = check_var(m, resvar, "Result")) return rc;
    if (int rc = check_vars(m, n, vars)) return rc;
    if (std::isnan(constant)) return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "Constant is NaN");
    GenConstr g;
    g.type = type;
    g.resvar = resvar;
    g.vars.assign(vars, vars + n);
    g.constant = constant;
    return push(m, std::move(g), name);
}

// Each output pointer is optional. The count is written whether or not `vars` is given, so one
// call with `vars` NULL is enough to size the array.
int get_maxmin(ZTRmodel *m, int type, int id, int *resvarP, int *nP, int *vars, double *constantP) {
    const GenConstr *g = nullptr;
    if (int rc = fetch(m, id, type, &g)) return rc;
    if (resvarP) *resvarP = g->resvar;
    if (nP) *nP = (int) g->vars.size();
    copy_out(g->vars, vars);
    if (constantP) *constantP = g->constant;
    return 0;
}

// Same steps as add_maxmin without a constant. Only the index ranges are checked here, not the
// types of the variables named.
int add_andor(ZTRmodel *m, int type, const char *name, int resvar, int n, const int *vars) {
    if (int rc = prologue(m, name)) return rc;
    if (int rc = check_var(m, resvar, "Result")) return rc;
    if (int rc = check_vars(m, n, vars)) return rc;
    GenConstr g;
    g.type = type;
    g.resvar = resvar;
    g.vars.assign(vars, vars + n);
    return push(m, std::move(g), name);
}

int get_andor(ZTRmodel *m, int type, int id, int *resvarP, int *nP, int *vars) {
    const GenConstr *g = nullptr;
    if (int rc = fetch(m, id, type, &g)) return rc;
    if (resvarP) *resvarP = g->resvar;
    if (nP) *nP = (int) g->vars.size();
    copy_out(g->vars, vars);
    return 0;
}

// Common adder for the function constraints y = f(x), with `x` the argument and `y` the result.
// Kinds without a parameter pass 0.0 for `a`, which passes both parameter checks.
int add_func(ZTRmodel *m, int type, const char *name, int x, int y, double a, const char *options) {
    if (int rc = prologue(m, name)) return rc;
    if (int rc = check_var(m, x, "Argument")) return rc;
    if (int rc = check_var(m, y, "Result")) return rc;
    if (std::isnan(a)) return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "Function parameter is NaN");
    if (type == ZTR_GENCONSTR_POW && std::isinf(a))
        return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "Function parameter is infinite");
    // Unlike the name limit, this one is exclusive: the longest accepted text has ZTR_MAX_STRLEN -
    // 1 characters, which leaves room for the terminating zero in a buffer of that size.
    if (options && std::strlen(options) >= ZTR_MAX_STRLEN)
        return set_error(m, ZTR_ERROR_INVALID_ARGUMENT, "Options text is too long");
    GenConstr g;
    g.type = type;
    g.x = x;
    g.y = y;
    g.a = a;
    g.options = options ? options : "";
    return push(m, std::move(g), name);
}

// The getters of kinds without a parameter pass NULL for `aP`, so their stored 0.0 is never
// reported. The options text is not returned here.
int get_func(ZTRmodel *m, int type, int id, int *xP, int *yP, double *aP) {
    const GenConstr *g = nullptr;
    if (int rc = fetch(m, id, type, &g)) return rc;
    if (xP) *xP = g->x;
    if (yP) *yP = g->y;
    if (aP) *aP = g->a;
    return 0;
}

}  // namespace

// Reports only the first element found, in the order general constraints, nonlinear constraints,
// objective; after repairing one, another call may name the next. The marks are set when an update
// deletes columns. That step runs before the deletion of constraints, so removing a variable and
// the constraint using it in the same update leaves no mark behind.
int ztr::refuse_removed_vars(ZTRmodel *m) {
    const ModelData &d = m->data;
    for (size_t i = 0; i < d.gencons.size(); ++i)
        if (d.gencons.gc[i].lost_var) return lost_gencon(m, i);
    for (size_t i = 0; i < d.nlcons.size(); ++i)
        if (d.nlcons.tree[i].lost_var) return lost_nlcon(m, i);
    if (d.nlobj.lost_var)
        return set_error(m, ZTR_ERROR_NOT_IN_MODEL,
                         "The nonlinear objective uses a variable that was removed; set it anew or remove it");
    return 0;
}

extern "C" {

ZTR_API int ZTRaddgenconstrMax(ZTRmodel *model, const char *name, int resvar, int nvars, const int *vars,
                               double constant) {
    return add_maxmin(model, ZTR_GENCONSTR_MAX, name, resvar, nvars, vars, constant);
}
ZTR_API int ZTRaddgenconstrMin(ZTRmodel *model, const char *name, int resvar, int nvars, const int *vars,
                               double constant) {
    return add_maxmin(model, ZTR_GENCONSTR_MIN, name, resvar, nvars, vars, constant);
}
ZTR_API int ZTRgetgenconstrMax(ZTRmodel *model, int id, int *resvarP, int *nvarsP, int *vars, double *constantP) {
    return get_maxmin(model, ZTR_GENCONSTR_MAX, id, resvarP, nvarsP, vars, constantP);
}
ZTR_API int ZTRgetgenconstrMin(ZTRmodel *model, int id, int *resvarP, int *nvarsP, int *vars, double *constantP) {
    return get_maxmin(model, ZTR_GENCONSTR_MIN, id, resvarP, nvarsP, vars, constantP);
}

// The operand goes into `x`, not into `vars`, so the getter and the index remapping of the update
// find it there.
ZTR_API int ZTRaddgenconstrAbs(ZTRmodel *model, const char *name, int resvar, int argvar) {
    if (int rc = prologue(model, name)) return rc;
    if (int rc = check_var(model, resvar, "Result")) return rc;
    if (int rc = check_var(model, argvar, "Argument")) return rc;
    GenConstr g;
    g.type = ZTR_GENCONSTR_ABS;
    g.resvar = resvar;
    g.x = argvar;
    return push(model, std::move(g), name);
}
ZTR_API int ZTRgetgenconstrAbs(ZTRmodel *model, int id, int *resvarP, int *argvarP) {
    const GenConstr *g = nullptr;
    if (int rc = fetch(model, id, ZTR_GENCONSTR_ABS, &g)) return rc;
    if (resvarP) *resvarP = g->resvar;
    if (argvarP) *argvarP = g->x;
    return 0;
}

ZTR_API int ZTRaddgenconstrAnd(ZTRmodel *model, const char *name, int resvar, int nvars, const int *vars) {
    return add_andor(model, ZTR_GENCONSTR_AND, name, resvar, nvars, vars);
}
ZTR_API int ZTRaddgenconstrOr(ZTRmodel *model, const char *name, int resvar, int nvars, const int *vars) {
    return add_andor(model, ZTR_GENCONSTR_OR, name, resvar, nvars, vars);
}
ZTR_API int ZTRgetgenconstrAnd(ZTRmodel *model, int id, int *resvarP, int *nvarsP, int *vars) {
    return get_andor(model, ZTR_GENCONSTR_AND, id, resvarP, nvarsP, vars);
}
ZTR_API int ZTRgetgenconstrOr(ZTRmodel *model, int id, int *resvarP, int *nvarsP, int *vars) {
    return get_andor(model, ZTR_GENCONSTR_OR, id, resvarP, nvarsP, vars);
}

// Beyond the usual index checks, a norm accepts only four orders and refuses repeated operands.
ZTR_API int ZTRaddgenconstrNorm(ZTRmodel *model, const char *name, int resvar, int nvars, const int *vars,
                                double which) {
    if (int rc = prologue(model, name)) return rc;
    if (int rc = check_var(model, resvar, "Result")) return rc;
    if (int rc = check_vars(model, nvars, vars)) return rc;
    // Written as a negated list of accepted values so that NaN, for which every comparison is
    // false, is refused as well. Any value at or above ZTR_INFINITY counts as the infinity norm.
    if (!(which == 0.0 || which == 1.0 || which == 2.0 || which >= ZTR_INFINITY))
        return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid norm %g (0, 1, 2 or infinity)", which);
    // Compares each operand with all earlier ones. For operands 4, 7, 4 the match is found at k =
    // 2, k2 = 0, and variable 4 is reported. The work grows with the square of the count: 1000
    // operands take 499500 comparisons.
    for (int k = 0; k < nvars; ++k)
        for (int k2 = 0; k2 < k; ++k2)
            if (vars[k] == vars[k2])
                return set_error(model, ZTR_ERROR_DUPLICATES, "Variable %d appears twice in a norm", vars[k]);
    GenConstr g;
    g.type = ZTR_GENCONSTR_NORM;
    g.resvar = resvar;
    g.vars.assign(vars, vars + nvars);
    // All accepted infinite orders are folded into one value, so the getter returns exactly
    // ZTR_INFINITY even if an IEEE infinity was given.
    g.a = which >= ZTR_INFINITY ? ZTR_INFINITY : which;
    return push(model, std::move(g), name);
}
ZTR_API int ZTRgetgenconstrNorm(ZTRmodel *model, int id, int *resvarP, int *nvarsP, int *vars, double *whichP) {
    const GenConstr *g = nullptr;
    if (int rc = fetch(model, id, ZTR_GENCONSTR_NORM, &g)) return rc;
    if (resvarP) *resvarP = g->resvar;
    if (nvarsP) *nvarsP = (int) g->vars.size();
    copy_out(g->vars, vars);
    if (whichP) *whichP = g->a;
    return 0;
}

// Stores a linear row that applies when `binvar` takes the value `binval`. The row is kept inside
// the constraint and is not added to the model's linear rows.
ZTR_API int ZTRaddgenconstrIndicator(ZTRmodel *model, const char *name, int binvar, int binval, int nvars,
                                     const int *ind, const double *val, char sense, double rhs) {
    if (int rc = prologue(model, name)) return rc;
    if (int rc = check_var(model, binvar, "Indicator")) return rc;
    if (binval != 0 && binval != 1)
        return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Indicator value must be 0 or 1, not %d", binval);
    if (int rc = check_vars(model, nvars, ind)) return rc;
    // The order matters: check_vars has already refused a negative count, which check_nums would
    // let through.
    if (int rc = check_nums(model, nvars, val, "Coefficient")) return rc;
    // Does its own search instead of calling check_finite because the message names the variable,
    // `ind[k]`, rather than the position in the array.
    for (int k = 0; k < nvars; ++k)
        if (std::isinf(val[k]))
            return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid coefficient %s for Variable %d",
                             val[k] > 0 ? "inf" : "-inf", ind[k]);
    if (sense != ZTR_LESS_EQUAL && sense != ZTR_GREATER_EQUAL && sense != ZTR_EQUAL)
        return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid constraint sense '%c'", sense);
    // Only NaN is refused; an infinite right-hand side is stored as given.
    if (std::isnan(rhs)) return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid right-hand side NaN");
    GenConstr g;
    g.type = ZTR_GENCONSTR_INDICATOR;
    g.binvar = binvar;
    g.binval = binval;
    // `vars` and `vals` pair up by position and must keep equal lengths. When a variable is
    // removed, the update writes -1 over its index without dropping the entry, so the pairs stay
    // aligned.
    g.vars.assign(ind, ind + nvars);
    g.vals.assign(val, val + nvars);
    g.sense = sense;
    g.rhs = rhs;
    return push(model, std::move(g), name);
}
ZTR_API int ZTRgetgenconstrIndicator(ZTRmodel *model, int id, int *binvarP, int *binvalP, int *nvarsP, int *ind,
                                     double *val, char *senseP, double *rhsP) {
    const GenConstr *g = nullptr;
    if (int rc = fetch(model, id, ZTR_GENCONSTR_INDICATOR, &g)) return rc;
    if (binvarP) *binvarP = g->binvar;
    if (binvalP) *binvalP = g->binval;
    if (nvarsP) *nvarsP = (int) g->vars.size();
    copy_out(g->vars, ind);
    copy_out(g->vals, val);
    if (senseP) *senseP = g->sense;
    if (rhsP) *rhsP = g->rhs;
    return 0;
}

// Zero points pass, and both arrays may then be NULL. The two point arrays are checked separately
// but always stored with the same length.
ZTR_API int ZTRaddgenconstrPWL(ZTRmodel *model, const char *name, int xvar, int yvar, int npts, const double *xpts,
                               const double *ypts) {
    if (int rc = prologue(model, name)) return rc;
    if (int rc = check_var(model, xvar, "Argument")) return rc;
    if (int rc = check_var(model, yvar, "Result")) return rc;
    if (npts < 0) return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Negative number of points");
    if (int rc = check_nums(model, npts, xpts, "Point")) return rc;
    if (int rc = check_nums(model, npts, ypts, "Point")) return rc;
    if (int rc = check_finite(model, npts, xpts, "x value", "at point")) return rc;
    if (int rc = check_finite(model, npts, ypts, "y value", "at point")) return rc;
    // Equal neighbours are allowed, so a jump can be given as two points with the same x: 0, 1, 1,
    // 2 passes, while 0, 2, 1 fails at k = 2. NaN has to be ruled out before this loop, since a
    // comparison with it is false and would let it through.
    for (int k = 1; k < npts; ++k)
        if (xpts[k] < xpts[k - 1])
            return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Piecewise-linear x values must be non-decreasing");
    GenConstr g;
    g.type = ZTR_GENCONSTR_PWL;
    g.x = xvar;
    g.y = yvar;
    g.xpts.assign(xpts, xpts + npts);
    g.ypts.assign(ypts, ypts + npts);
    return push(model, std::move(g), name);
}
ZTR_API int ZTRgetgenconstrPWL(ZTRmodel *model, int id, int *xvarP, int *yvarP, int *nptsP, double *xpts,
                               double *ypts) {
    const GenConstr *g = nullptr;
    if (int rc = fetch(model, id, ZTR_GENCONSTR_PWL, &g)) return rc;
    if (xvarP) *xvarP = g->x;
    if (yvarP) *yvarP = g->y;
    // One count serves both arrays, as the adder stores `xpts` and `ypts` with equal lengths.
    if (nptsP) *nptsP = (int) g->xpts.size();
    copy_out(g->xpts, xpts);
    copy_out(g->ypts, ypts);
    return 0;
}

ZTR_API int ZTRaddgenconstrPoly(ZTRmodel *model, const char *name, int xvar, int yvar, int plen, const double *p,
                                const char *options) {
    if (int rc = prologue(model, name)) return rc;
    if (int rc = check_var(model, xvar, "Argument")) return rc;
    if (int rc = check_var(model, yvar, "Result")) return rc;
    if (plen < 0) return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Negative number of coefficients");
    if (int rc = check_nums(model, plen, p, "Coefficient")) return rc;
    if (int rc = check_finite(model, plen, p, "coefficient", "at position")) return rc;
    GenConstr g;
    g.type = ZTR_GENCONSTR_POLY;
    g.x = xvar;
    g.y = yvar;
    // The coefficients share the `xpts` field with the piecewise-linear points; the type tag tells
    // which meaning applies. They are kept in the order given, and the getter returns them in that
    // same order.
    g.xpts.assign(p, p + plen);
    g.options = options ? options : "";
    return push(model, std::move(g), name);
}
ZTR_API int ZTRgetgenconstrPoly(ZTRmodel *model, int id, int *xvarP, int *yvarP, int *plenP, double *p) {
    const GenConstr *g = nullptr;
    if (int rc = fetch(model, id, ZTR_GENCONSTR_POLY, &g)) return rc;
    if (xvarP) *xvarP = g->x;
    if (yvarP) *yvarP = g->y;
    if (plenP) *plenP = (int) g->xpts.size();
    copy_out(g->xpts, p);
    return 0;
}

// Generates the add and get pair for a function kind without a parameter. The expansions sit
// inside the extern "C" block, so the generated names are exported with C linkage.
#define ZTR_FUNC_NOA(Name, TYPE)                                                                                    \
    ZTR_API int ZTRaddgenconstr##Name(ZTRmodel *model, const char *name, int xvar, int yvar, const char *options) { \
        return add_func(model, TYPE, name, xvar, yvar, 0.0, options);                                               \
    }                                                                                                               \
    ZTR_API int ZTRgetgenconstr##Name(ZTRmodel *model, int id, int *xvarP, int *yvarP) {                            \
        return get_func(model, TYPE, id, xvarP, yvarP, nullptr);                                                    \
    }
// Same pair for kinds with a parameter: the adder takes `a` before the options, and the getter
// returns it through `aP`.
#define ZTR_FUNC_A(Name, TYPE)                                                                         \
    ZTR_API int ZTRaddgenconstr##Name(ZTRmodel *model, const char *name, int xvar, int yvar, double a, \
                                      const char *options) {                                           \
        return add_func(model, TYPE, name, xvar, yvar, a, options);                                    \
    }                                                                                                  \
    ZTR_API int ZTRgetgenconstr##Name(ZTRmodel *model, int id, int *xvarP, int *yvarP, double *aP) {   \
        return get_func(model, TYPE, id, xvarP, yvarP, aP);                                            \
    }

// The first argument becomes the end of both function names: Exp yields ZTRaddgenconstrExp and
// ZTRgetgenconstrExp. The second is the type that fetch later compares, so each pair must use a
// tag of its own.
ZTR_FUNC_NOA(Exp, ZTR_GENCONSTR_EXP)
ZTR_FUNC_NOA(Log, ZTR_GENCONSTR_LOG)
ZTR_FUNC_NOA(Logistic, ZTR_GENCONSTR_LOGISTIC)
ZTR_FUNC_NOA(Sin, ZTR_GENCONSTR_SIN)
ZTR_FUNC_NOA(Cos, ZTR_GENCONSTR_COS)
ZTR_FUNC_NOA(Tan, ZTR_GENCONSTR_TAN)
ZTR_FUNC_A(ExpA, ZTR_GENCONSTR_EXPA)
ZTR_FUNC_A(LogA, ZTR_GENCONSTR_LOGA)
ZTR_FUNC_A(Pow, ZTR_GENCONSTR_POW)

ZTR_API int ZTRaddgenconstrNL(ZTRmodel *model, const char *name, int resvar, int nnodes, const int *opcode,
                              const double *data, const int *parent) {
    // The tree must pass check_tree before make_tree builds from the raw arrays.
    if (int rc = prologue(model, name)) return rc;
    if (int rc = check_var(model, resvar, "Result")) return rc;
    if (int rc = check_tree(model, nnodes, opcode, data, parent)) return rc;
    GenConstr g;
    g.type = ZTR_GENCONSTR_NL;
    g.resvar = resvar;
    // The three arrays are moved out of the temporary tree into the constraint's own fields. The
    // update's remap_gc walks them there, and a removed variable is marked on the constraint
    // rather than on a tree.
    NLTree t = make_tree(nnodes, opcode, data, parent);
    g.opcode = std::move(t.opcode);
    g.data = std::move(t.data);
    g.parent = std::move(t.parent);
    return push(model, std::move(g), name);
}
ZTR_API int ZTRgetgenconstrNL(ZTRmodel *model, int id, int *resvarP, int *nnodesP, int *opcode, double *data,
                              int *parent) {
    const GenConstr *g = nullptr;
    if (int rc = fetch(model, id, ZTR_GENCONSTR_NL, &g)) return rc;
    if (resvarP) *resvarP = g->resvar;
    if (nnodesP) *nnodesP = (int) g->opcode.size();
    copy_out(g->opcode, opcode);
    copy_out(g->data, data);
    copy_out(g->parent, parent);
    return 0;
}

// Only queues the indices. Until the next update the constraints stay readable under their old
// numbers; the survivors then close up in their old order.
ZTR_API int ZTRdelgenconstrs(ZTRmodel *model, int num, int *ind) {
    if (int rc = check_model(model)) return rc;
    // Not while solving: the sizes are read only after that check.
    if (int rc = check_not_busy(model)) return rc;
    // Pending constraints can be deleted too: with 3 stored and 2 pending, indices 0 to 4 are
    // valid and 3 means the first pending one. The update appends before it deletes, so these
    // numbers still fit when the deletion is carried out.
    int limit = (int) (model->data.gencons.size() + model->pending.gencons.size());
    return add_deletes(model, num, ind, limit, model->pending.delgencons, "general constraints");
}

// ---- Nonlinear constraints -----------------------------------------------------

ZTR_API int ZTRaddnlconstr(ZTRmodel *model, int nnodes, const int *opcode, const double *data, const int *parent,
                           char sense, double rhs, const char *name) {
    // All checks run before the first push below, so a refused call leaves none of the parallel
    // columns longer than the others.
    if (int rc = prologue(model, name)) return rc;
    if (sense != ZTR_LESS_EQUAL && sense != ZTR_GREATER_EQUAL && sense != ZTR_EQUAL)
        return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid constraint sense '%c'", sense);
    if (std::isnan(rhs)) return set_error(model, ZTR_ERROR_INVALID_ARGUMENT, "Invalid right-hand side NaN");
    if (int rc = check_tree(model, nnodes, opcode, data, parent)) return rc;
    NLConstrData &n = model->pending.nlcons;
    // A constraint added here has no result variable: the tree is compared directly with `rhs`.
    // The -1 survives the update's renumbering, as remap_one maps a negative index to -1.
    n.resvar.push_back(-1);
    n.tree.push_back(make_tree(nnodes, opcode, data, parent));
    n.sense.push_back(sense);
    n.rhs.push_back(rhs);
    n.name.emplace_back(name ? name : "");
    return 0;
}

// Returns the tree alone; the sense and right-hand side are not among the outputs. As with general
// constraints, only updated elements can be read.
ZTR_API int ZTRgetnlconstr(ZTRmodel *model, int id, int *nnodesP, int *opcode, double *data, int *parent) {
    if (int rc = check_model(model)) return rc;
    if (id < 0 || (size_t) id >= model->data.nlcons.size())
        return set_error(model, ZTR_ERROR_INDEX_OUT_OF_RANGE, "Nonlinear constraint index %d out of range", id);
    // The mark is tested before get_tree, since the data of a removed variable's node now holds -1
    // instead of a column.
    if (model->data.nlcons.tree[(size_t) id].lost_var) return lost_nlcon(model, (size_t) id);
    return get_tree(model->data.nlcons.tree[(size_t) id], nnodesP, opcode, data, parent);
}

ZTR_API int ZTRdelnlconstrs(ZTRmodel *model, int num, int *ind) {
    if (int rc = check_model(model)) return rc;
    if (int rc = check_not_busy(model)) return rc;
    // Nonlinear constraints are counted apart from general ones, so an index here says nothing
    // about the general constraint of the same number.
    int limit = (int) (model->data.nlcons.size() + model->pending.nlcons.size());
    return add_deletes(model, num, ind, limit, model->pending.delnlcons, "nonlinear constraints");
}

// ---- Nonlinear objective ------------------------------------------------------

ZTR_API int ZTRsetnlobj(ZTRmodel *model, int nnodes, int *opcode, double *data, int *parent) {
    // There is no name to check, so this amounts to the model and busy checks.
    if (int rc = prologue(model, nullptr)) return rc;
    if (int rc = check_tree(model, nnodes, opcode, data, parent)) return rc;
    NLTree t = make_tree(nnodes, opcode, data, parent);
    // The change owns its copy of the tree, so the caller's arrays may be reused after the return.
    // Setting and deleting share one key, and a later call empties the earlier entry: after set,
    // delete, set, only the last is applied. The change runs after new columns are appended and
    // before deleted ones are dropped, so the tree may name pending variables, and its indices are
    // renumbered in the same update.
    queue_keyed_change(model, ChangeKey{change_field::nlobj, ZTR_KIND_MODEL, 0}, CHANGE_OTHER,
                       [t = std::move(t)](ZTRmodel *m) { m->data.nlobj = t; });
    return 0;
}

ZTR_API int ZTRgetnlobj(ZTRmodel *model, int *nnodesP, int *opcode, double *data, int *parent) {
    if (int rc = check_model(model)) return rc;
    // The count pointer is mandatory here, and its absence is reported before the state of the
    // objective is looked at.
    if (!nnodesP) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "No count pointer given");
    // With the objective marked, refuse_removed_vars cannot return 0, so this path always ends in
    // an error.
    if (model->data.nlobj.lost_var) return refuse_removed_vars(model);
    return get_tree(model->data.nlobj, nnodesP, opcode, data, parent);
}

ZTR_API int ZTRdelnlobj(ZTRmodel *model) {
    if (int rc = prologue(model, nullptr)) return rc;
    // Replaces the objective with an empty tree, which also clears a removed-variable mark,
    // because a fresh NLTree starts unmarked. The key is the one ZTRsetnlobj uses, so a set still
    // waiting in the queue is cancelled.
    queue_keyed_change(model, ChangeKey{change_field::nlobj, ZTR_KIND_MODEL, 0}, CHANGE_OTHER,
                       [](ZTRmodel *m) { m->data.nlobj = NLTree(); });
    return 0;
}

}  // extern "C"
