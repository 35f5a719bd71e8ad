/* The C interface of the solver library vazerevar140.
 *
 * Every function returning int returns 0 on success and an error code
 * (ZTR_ERROR_*) otherwise; the text of the last error is kept per
 * environment (ZTRgeterrormsg) and per model (ZTRgetmerrormsg). Every entry
 * point accepts NULL handles and out-of-range indices by returning a code.
 * Inputs are read during the call only. Texts the library hands out stay
 * owned by it, except JSON texts, which the caller releases with ZTRfree. */
#ifndef ZTR_H
#define ZTR_H

#include <stddef.h>

#include "ztr_constants.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define ZTR_API __declspec(dllexport)
#else
#define ZTR_API __attribute__((visibility("default")))
#endif

typedef struct ZTRenv ZTRenv;
typedef struct ZTRmodel ZTRmodel;
typedef struct ZTRbatch ZTRbatch;

/* Log sink: one line of text (NUL-terminated, with its newline) and the
 * user data given at registration. */
typedef int (*ZTRlogcallback)(char *msg, void *usrdata);
/* Solve and tuning callback: the model, the callback data (valid during
 * this call only), the where code and the user data. A nonzero result stops
 * the solve with ZTR_ERROR_CALLBACK. */
typedef int (*ZTRcallback)(void *model, void *cbdata, int where, void *usrdata);

/* ---- Environments ---------------------------------------------------- */
/* Makes an environment that is not started yet, so that parameters can be
 * set before ZTRstartenv.
 *   envP  receives the environment (NULL on failure); the caller owns it and
 *         releases it with ZTRfreeenv.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT (envP NULL) or ZTR_ERROR_OUT_OF_MEMORY. */
ZTR_API int ZTRemptyenv(ZTRenv **envP);

/* Starts an environment made by ZTRemptyenv; models can be made in it from
 * then on. Starting a started environment does nothing.
 * Returns 0 or ZTR_ERROR_NULL_ARGUMENT (NULL or freed environment). */
ZTR_API int ZTRstartenv(ZTRenv *env);

/* Makes and starts an environment in one call.
 *   envP         receives the environment; the caller owns it (ZTRfreeenv).
 *   logfilename  log file to open (LogFile parameter); NULL or "" for none.
 * On a failure after the environment was made (e.g. the log file cannot be
 * opened) *envP still holds it, with the error text, for the caller to free.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_OUT_OF_MEMORY or the code of
 * the failed parameter change. */
ZTR_API int ZTRloadenv(ZTRenv **envP, const char *logfilename);

/* Releases an environment made by the caller. NULL is ignored; environments
 * the library hands out (ZTRgetenv, ZTRgetconcurrentenv, ZTRgetmultiobjenv)
 * stay its own and are not freed here; a second free is counted
 * (ZTRgethandlecounts) and otherwise ignored. */
ZTR_API void ZTRfreeenv(ZTRenv *env);

/* The text of the last error recorded on the environment ("" when none).
 * Owned by the environment: valid until its next error or its release. Never
 * NULL; a NULL or freed environment gives a fixed text. */
ZTR_API const char *ZTRgeterrormsg(ZTRenv *env);

/* Sends every log line of the environment to `cb` (NULL: no callback) with
 * `usrdata`; lines still go to the log file and console as the parameters
 * say. The callback is called on the thread that logs (a background solve's
 * thread included).
 * Returns 0 or ZTR_ERROR_NULL_ARGUMENT. */
ZTR_API int ZTRsetlogcallbackfuncenv(ZTRenv *env, ZTRlogcallback cb, void *usrdata);

/* Writes `message` verbatim (no newline added) to the environment's log when
 * OutputFlag is on. A NULL message writes nothing.
 * Returns 0 or ZTR_ERROR_NULL_ARGUMENT (NULL or freed environment). */
ZTR_API int ZTRmsg(ZTRenv *env, const char *message);

/* The library's version; any pointer may be NULL. */
ZTR_API void ZTRversion(int *major, int *minor, int *technical);

/* ---- Parameters ------------------------------------------------------ */
/* Value type of a parameter (ZTR_PARAM_INT, ZTR_PARAM_DOUBLE or
 * ZTR_PARAM_STRING), or -1 for an unknown name (the error text names it) or a
 * NULL environment. Names are case-insensitive. */
ZTR_API int ZTRgetparamtype(ZTRenv *env, const char *name);

/* Reads an integer parameter into *value.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT (environment or value NULL),
 * ZTR_ERROR_UNKNOWN_PARAMETER or ZTR_ERROR_INVALID_ARGUMENT (not an integer
 * parameter). */
ZTR_API int ZTRgetintparam(ZTRenv *env, const char *name, int *value);

/* Reads a double parameter into *value; codes as ZTRgetintparam. */
ZTR_API int ZTRgetdblparam(ZTRenv *env, const char *name, double *value);

/* Reads a text parameter into `value`, which receives at most ZTR_MAX_STRLEN
 * bytes including the NUL; codes as ZTRgetintparam. */
ZTR_API int ZTRgetstrparam(ZTRenv *env, const char *name, char *value);

/* Sets an integer parameter (or a double one from an integer value).
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_UNKNOWN_PARAMETER,
 * ZTR_ERROR_INVALID_ARGUMENT (wrong type) or ZTR_ERROR_VALUE_OUT_OF_RANGE. */
ZTR_API int ZTRsetintparam(ZTRenv *env, const char *name, int value);

/* Sets a double parameter; codes as ZTRsetintparam. */
ZTR_API int ZTRsetdblparam(ZTRenv *env, const char *name, double value);

/* Sets a text parameter; `value` is copied. Codes as ZTRsetintparam. */
ZTR_API int ZTRsetstrparam(ZTRenv *env, const char *name, const char *value);

/* Sets a parameter of any type from its text form ("1e-6", "2", "name").
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT (value NULL included),
 * ZTR_ERROR_UNKNOWN_PARAMETER, ZTR_ERROR_INVALID_ARGUMENT (text not a value
 * of the parameter's type) or ZTR_ERROR_VALUE_OUT_OF_RANGE. */
ZTR_API int ZTRsetparam(ZTRenv *env, const char *name, const char *value);

/* Current value, smallest, largest and default value of an integer
 * parameter; any output pointer may be NULL.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_UNKNOWN_PARAMETER or
 * ZTR_ERROR_INVALID_ARGUMENT (not an integer parameter). */
ZTR_API int ZTRgetintparaminfo(ZTRenv *env, const char *name, int *value, int *minP, int *maxP, int *defP);

/* The same for a double parameter. */
ZTR_API int ZTRgetdblparaminfo(ZTRenv *env, const char *name, double *value, double *minP, double *maxP, double *defP);

/* Current and default text of a text parameter, each at most ZTR_MAX_STRLEN
 * bytes including the NUL; either pointer may be NULL. Codes as
 * ZTRgetintparaminfo. */
ZTR_API int ZTRgetstrparaminfo(ZTRenv *env, const char *name, char *value, char *defP);

/* Sets every parameter of the environment back to its default.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT or the code of a failed change (e.g. a
 * log file that cannot be reopened). */
ZTR_API int ZTRresetparams(ZTRenv *env);

/* Number of parameters the library knows (0 for a NULL environment). */
ZTR_API int ZTRgetnumparams(ZTRenv *env);

/* Canonical name of parameter i (0 <= i < ZTRgetnumparams); library-owned,
 * valid for the life of the process.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT or ZTR_ERROR_INDEX_OUT_OF_RANGE. */
ZTR_API int ZTRgetparamname(ZTRenv *env, int i, char **nameP);

/* Reads "Name value" lines from a parameter file and sets each; text after
 * a '#' is a comment.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_FILE_READ or the code of the
 * first line that fails. */
ZTR_API int ZTRreadparams(ZTRenv *env, const char *filename);

/* Writes the parameters that differ from their defaults to a file
 * (credentials never).
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT or ZTR_ERROR_FILE_WRITE. */
ZTR_API int ZTRwriteparams(ZTRenv *env, const char *filename);

/* ---- Models: life cycle ---------------------------------------------- */
/* Makes a model in a started environment, optionally with `numvars`
 * variables already added and updated.
 *   obj, lb, ub, vtype, varnames  per-variable arrays of numvars entries;
 *         NULL for the defaults (0, 0, ZTR_INFINITY, 'C', unnamed).
 *   modelP  receives the model (NULL on failure); the caller owns it and
 *           releases it with ZTRfreemodel. The model gets an environment of
 *           its own: a copy of `env`'s parameters.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_INVALID_ARGUMENT (environment
 * not started, negative count, bad name), ZTR_ERROR_OUT_OF_MEMORY or the
 * code of a refused variable (text on `env`). */
ZTR_API int ZTRnewmodel(ZTRenv *env, ZTRmodel **modelP, const char *name, int numvars, double *obj, double *lb,
                        double *ub, char *vtype, char **varnames);

/* Makes a model with its columns and rows in one call: `numvars` columns in
 * compressed form (column j owns entries vbeg[j] .. vbeg[j] + vlen[j] - 1 of
 * vind and vval; 64-bit offsets) and `numconstrs` rows given by `sense` and
 * `rhs`; the model is updated before it is returned. The arrays are read
 * during the call only. NULL obj, rhs, lb, ub, vtype, varnames, constrnames
 * take the defaults (0, 0, 0, ZTR_INFINITY, 'C', unnamed); the four column
 * arrays are all given or all NULL (no coefficients). Every argument is
 * checked before anything is built. Ownership as ZTRnewmodel.
 * Returns codes as ZTRnewmodel, plus ZTR_ERROR_NULL_ARGUMENT for missing
 * senses or incomplete column arrays, ZTR_ERROR_INVALID_ARGUMENT for a
 * negative count or column length, a column start past the addressable
 * range, a bad sense, type or objective sense, or a NaN, and
 * ZTR_ERROR_INDEX_OUT_OF_RANGE for a row index out of range. */
ZTR_API int ZTRXloadmodel(ZTRenv *env, ZTRmodel **modelP, const char *name, int numvars, int numconstrs, int objsense,
                          double objcon, const double *obj, const char *sense, const double *rhs, const size_t *vbeg,
                          const int *vlen, const int *vind, const double *vval, const double *lb, const double *ub,
                          const char *vtype, char **varnames, char **constrnames);

/* Releases a model made by the caller. NULL is accepted (returns 0). A model
 * freed while another thread solves it stops that solve and goes once the
 * solve has returned.
 * Returns 0, or ZTR_ERROR_NULL_ARGUMENT for a handle that is not a live model
 * (the bad free is counted, ZTRgethandlecounts). */
ZTR_API int ZTRfreemodel(ZTRmodel *model);

/* The model's own environment (library-owned: do not free; it goes with the
 * model), or NULL for a NULL or freed model. Its parameters steer the
 * model's solves. */
ZTR_API ZTRenv *ZTRgetenv(ZTRmodel *model);

/* The text of the last error recorded on the model; ownership as
 * ZTRgeterrormsg. */
ZTR_API const char *ZTRgetmerrormsg(ZTRmodel *model);

/* Applies every pending addition, deletion and change to the model; reads
 * see the model as of the last update.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_OPTIMIZATION_IN_PROGRESS or
 * the code of a change the model refuses. */
ZTR_API int ZTRupdatemodel(ZTRmodel *model);

/* Copies the model as of its last update into `targetenv` (NULL: the user
 * environment the model was made in) with `targetenv`'s parameters.
 *   copyP  receives the copy (NULL on failure), owned by the caller.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT or ZTR_ERROR_OUT_OF_MEMORY. */
ZTR_API int ZTRcopymodeltoenv(ZTRmodel *model, ZTRenv *targetenv, ZTRmodel **copyP);

/* Forgets the result of the last solve; with `clearall` nonzero also every
 * start, hint and basis given to the model.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT or ZTR_ERROR_OPTIMIZATION_IN_PROGRESS. */
ZTR_API int ZTRreset(ZTRmodel *model, int clearall);

/* ZTRsetlogcallbackfuncenv for the model's own environment. */
ZTR_API int ZTRsetlogcallbackfunc(ZTRmodel *model, ZTRlogcallback cb, void *usrdata);

/* ---- Models: building ------------------------------------------------ */
/* Adds one variable, pending until the next update.
 *   numnz, vind, vval  its coefficients in existing rows (numnz 0: none).
 *   obj, lb, ub, vtype  objective coefficient, bounds and type ('C', 'B',
 *         'I', 'S' semi-continuous, 'N' semi-integer).
 *   varname  copied; NULL for none.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_INVALID_ARGUMENT (NaN,
 * unknown type, bad name), ZTR_ERROR_INDEX_OUT_OF_RANGE (row index) or
 * ZTR_ERROR_OPTIMIZATION_IN_PROGRESS. */
ZTR_API int ZTRaddvar(ZTRmodel *model, int numnz, int *vind, double *vval, double obj, double lb, double ub, char vtype,
                      const char *varname);

/* Adds `numvars` variables, pending until the next update; their columns are
 * given in compressed form (vbeg[k] the start of column k in vind/vval,
 * numnz entries in all; NULL arrays with numnz 0). Per-variable arrays may be
 * NULL for the defaults (0, 0, ZTR_INFINITY, 'C', unnamed). Nothing is added
 * when an entry is refused. Codes as ZTRaddvar. */
ZTR_API int ZTRaddvars(ZTRmodel *model, int numvars, int numnz, int *vbeg, int *vind, double *vval, double *obj,
                       double *lb, double *ub, char *vtype, char **varnames);

/* Adds one linear constraint cval.x <sense> rhs (sense '<', '>' or '='),
 * pending until the next update. `constrname` is copied (NULL: none).
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_INVALID_ARGUMENT (NaN, sense,
 * name), ZTR_ERROR_INDEX_OUT_OF_RANGE (variable index) or
 * ZTR_ERROR_OPTIMIZATION_IN_PROGRESS. */
ZTR_API int ZTRaddconstr(ZTRmodel *model, int numnz, int *cind, double *cval, char sense, double rhs,
                         const char *constrname);

/* Adds `numconstrs` linear constraints given as compressed rows (cbeg, cind,
 * cval; numnz entries in all); `constrnames` may be NULL. Nothing is added
 * when a row is refused. Codes as ZTRaddconstr. */
ZTR_API int ZTRaddconstrs(ZTRmodel *model, int numconstrs, int numnz, int *cbeg, int *cind, double *cval, char *sense,
                          double *rhs, char **constrnames);

/* Adds lower <= cval.x <= upper as one row, pending until the next update
 * (an infinite side makes it a '<' or '>' row). In update mode 1 a range with
 * both sides finite, or both infinite, gets a slack variable, appended after
 * the model's variables at the update. Codes as ZTRaddconstr. */
ZTR_API int ZTRaddrangeconstr(ZTRmodel *model, int numnz, int *cind, double *cval, double lower, double upper,
                              const char *constrname);

/* Adds one quadratic constraint lval.x + x'Qx <sense> rhs, Q given as
 * numqnz terms qval[k] * x[qrow[k]] * x[qcol[k]]; pending until the update.
 * Codes as ZTRaddconstr. */
ZTR_API int ZTRaddqconstr(ZTRmodel *model, int numlnz, int *lind, double *lval, int numqnz, int *qrow, int *qcol,
                          double *qval, char sense, double rhs, const char *constrname);

/* Adds `numsos` SOS constraints of type 1 or 2 (types), members in
 * compressed form (beg, ind, weight; nummembers entries in all).
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_INVALID_ARGUMENT (count,
 * type, start), ZTR_ERROR_DUPLICATES (a variable twice in one set) or
 * ZTR_ERROR_INDEX_OUT_OF_RANGE. */
ZTR_API int ZTRaddsos(ZTRmodel *model, int numsos, int nummembers, int *types, int *beg, int *ind, double *weight);

/* Marks `num` variables (indices of the model including pending additions)
 * for deletion at the next update; their coefficients go with them.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_INDEX_OUT_OF_RANGE or
 * ZTR_ERROR_OPTIMIZATION_IN_PROGRESS. */
ZTR_API int ZTRdelvars(ZTRmodel *model, int num, int *ind);

/* The same for linear constraints. */
ZTR_API int ZTRdelconstrs(ZTRmodel *model, int num, int *ind);

/* Takes back the additions of elements of `kind` (ZTR_KIND_CONSTR,
 * ZTR_KIND_QCONSTR, ZTR_KIND_GENCONSTR or ZTR_KIND_NLCONSTR) from index
 * `first` (of the model including pending additions) on, as if they had
 * never been made: a bulk add that fails part way leaves nothing behind.
 * Every element from `first` on must be a pending addition that no pending
 * deletion names. Returns 0, ZTR_ERROR_INVALID_ARGUMENT,
 * ZTR_ERROR_INDEX_OUT_OF_RANGE or ZTR_ERROR_OPTIMIZATION_IN_PROGRESS. */
ZTR_API int ZTRundoadds(ZTRmodel *model, int kind, int first);

/* The same for SOS constraints. */
ZTR_API int ZTRdelsos(ZTRmodel *model, int num, int *ind);

/* The same for quadratic constraints. */
ZTR_API int ZTRdelqconstrs(ZTRmodel *model, int num, int *ind);

/* The same for general constraints. */
ZTR_API int ZTRdelgenconstrs(ZTRmodel *model, int num, int *ind);

/* The same for nonlinear constraints. */
ZTR_API int ZTRdelnlconstrs(ZTRmodel *model, int num, int *ind);

/* Sets `cnt` coefficients of the linear rows: row cind[k], column vind[k]
 * becomes val[k] (0 removes it); applied at the next update.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_INVALID_ARGUMENT (NaN) or
 * ZTR_ERROR_INDEX_OUT_OF_RANGE. */
ZTR_API int ZTRchgcoeffs(ZTRmodel *model, int cnt, int *cind, int *vind, double *val);

/* Coefficient of variable `var` in row `constr` as of the last update (0 when
 * absent) into *valP.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT or ZTR_ERROR_INDEX_OUT_OF_RANGE. */
ZTR_API int ZTRgetcoeff(ZTRmodel *model, int constr, int var, double *valP);

/* Adds numqnz terms qval[k] * x[qrow[k]] * x[qcol[k]] to the quadratic part
 * of the objective; applied at the next update. The arrays are read during
 * the call only. Codes as ZTRchgcoeffs. */
ZTR_API int ZTRaddqpterms(ZTRmodel *model, int numqnz, const int *qrow, const int *qcol, const double *qval);

/* Removes the quadratic part of the objective at the next update.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT or ZTR_ERROR_OPTIMIZATION_IN_PROGRESS. */
ZTR_API int ZTRdelq(ZTRmodel *model);

/* The quadratic objective terms as of the last update. On entry *numqnzP is
 * the capacity of the arrays; with all three arrays NULL only the count is
 * written to *numqnzP.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT or ZTR_ERROR_INVALID_ARGUMENT (negative
 * capacity). */
ZTR_API int ZTRgetq(ZTRmodel *model, int *numqnzP, int *qrow, int *qcol, double *qval);

/* Replaces the objective: sense (ZTR_MINIMIZE or ZTR_MAXIMIZE), constant,
 * lnz linear terms (lind, lval) and qnz quadratic terms (qrow, qcol, qval);
 * applied at the next update. Codes as ZTRchgcoeffs. */
ZTR_API int ZTRsetobjective(ZTRmodel *model, int sense, double constant, int lnz, int *lind, double *lval, int qnz,
                            int *qrow, int *qcol, double *qval);

/* Sets objective number `index` of a multi-objective model with its
 * priority, weight, tolerances (abstol, reltol), name (copied, may be NULL),
 * constant and lnz linear terms; applied at the next update. Codes as
 * ZTRchgcoeffs. */
ZTR_API int ZTRsetobjectiven(ZTRmodel *model, int index, int priority, double weight, double abstol, double reltol,
                             const char *name, double constant, int lnz, int *lind, double *lval);

/* Gives variable `var` a piecewise-linear objective through `points`
 * breakpoints (x nondecreasing, y); points 0 removes it. Applied at the next
 * update.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_INVALID_ARGUMENT (negative
 * count), ZTR_ERROR_INVALID_PIECEWISE_OBJ (NaN or decreasing x) or
 * ZTR_ERROR_INDEX_OUT_OF_RANGE. */
ZTR_API int ZTRsetpwlobj(ZTRmodel *model, int var, int points, double *x, double *y);

/* The piecewise-linear objective of `var`: *pointsP receives the number of
 * breakpoints (0 for none); x and y, when not NULL, receive them.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT or ZTR_ERROR_INDEX_OUT_OF_RANGE. */
ZTR_API int ZTRgetpwlobj(ZTRmodel *model, int var, int *pointsP, double *x, double *y);

/* Sets a nonlinear objective term given as an expression tree of nnodes
 * nodes (opcode, data, parent index, -1 for the root); applied at the next
 * update.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_INVALID_ARGUMENT or
 * ZTR_ERROR_INDEX_OUT_OF_RANGE (a variable node's column). */
ZTR_API int ZTRsetnlobj(ZTRmodel *model, int nnodes, int *opcode, double *data, int *parent);

/* The nonlinear objective tree: *nnodesP receives its size; the arrays, when
 * not NULL, receive the nodes (a first call with NULL arrays gives the size). */
ZTR_API int ZTRgetnlobj(ZTRmodel *model, int *nnodesP, int *opcode, double *data, int *parent);

/* Removes the nonlinear objective term at the next update. */
ZTR_API int ZTRdelnlobj(ZTRmodel *model);

/* ---- Models: queries ------------------------------------------------- */
/* Columns start..start+len-1 as of the last update in compressed form with
 * 64-bit offsets: vbeg[k] is where column start+k begins in vind/vval, and
 * *numnzP receives the number of entries. With vbeg, vind and vval all NULL
 * only *numnzP is set (size the arrays, then call again).
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT or ZTR_ERROR_INDEX_OUT_OF_RANGE. */
ZTR_API int ZTRXgetvars(ZTRmodel *model, size_t *numnzP, size_t *vbeg, int *vind, double *vval, int start, int len);

/* The same for rows start..start+len-1 (cbeg, cind, cval). */
ZTR_API int ZTRXgetconstrs(ZTRmodel *model, size_t *numnzP, size_t *cbeg, int *cind, double *cval, int start, int len);

/* ZTRXgetvars with int offsets; ZTR_ERROR_EXCEED_2B_NONZEROS when the
 * count does not fit an int. */
ZTR_API int ZTRgetvars(ZTRmodel *model, int *numnzP, int *vbeg, int *vind, double *vval, int start, int len);

/* ZTRXgetconstrs with int offsets; codes as ZTRgetvars. */
ZTR_API int ZTRgetconstrs(ZTRmodel *model, int *numnzP, int *cbeg, int *cind, double *cval, int start, int len);

/* Quadratic constraint `qconstr` as of the last update: *numlnzP and
 * *numqnzP receive the term counts; the arrays, when not NULL, its linear
 * terms (lind, lval) and quadratic terms (qrow, qcol, qval).
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT or ZTR_ERROR_INDEX_OUT_OF_RANGE. */
ZTR_API int ZTRgetqconstr(ZTRmodel *model, int qconstr, int *numlnzP, int *lind, double *lval, int *numqnzP, int *qrow,
                          int *qcol, double *qval);

/* SOS constraints start..start+len-1: *nummembersP receives the member
 * count; sostype, beg, ind and weight, when not NULL, receive the types and
 * the members in compressed form.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT or ZTR_ERROR_INDEX_OUT_OF_RANGE. */
ZTR_API int ZTRgetsos(ZTRmodel *model, int *nummembersP, int *sostype, int *beg, int *ind, double *weight, int start,
                      int len);

/* Index of the variable named `name` as of the last update, or -1 in *indexP
 * when there is none (the result code is then 0 as well).
 * Returns 0 or ZTR_ERROR_NULL_ARGUMENT. */
ZTR_API int ZTRgetvarbyname(ZTRmodel *model, const char *name, int *indexP);

/* The same for linear constraints. */
ZTR_API int ZTRgetconstrbyname(ZTRmodel *model, const char *name, int *indexP);

/* The basic variable of each row of an LP solved to an optimal basis:
 * bhead[i] is a column j, or numvars + r for the slack of row r; `bhead` has
 * one entry per linear constraint.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_OPTIMIZATION_IN_PROGRESS or
 * ZTR_ERROR_DATA_NOT_AVAILABLE (no basis). */
ZTR_API int ZTRgetBasisHead(ZTRmodel *model, int *bhead);

/* Left (one entry per row) and right (one per basis position) singular
 * vectors of the basis matrix of an LP result for its smallest singular
 * value; either array may be NULL.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_OPTIMIZATION_IN_PROGRESS or
 * ZTR_ERROR_DATA_NOT_AVAILABLE (no basis). */
ZTR_API int ZTRsingularvectors(ZTRmodel *model, double *left, double *right);

/* Compacts a sparse vector in place: adds up the values of repeated indices
 * and drops zeros; *numnzP receives the new count. Returns 0, or
 * ZTR_ERROR_NULL_ARGUMENT for NULL arrays with a positive count. */
ZTR_API int ZTRclean2(int *numnzP, int *ind, double *val);

/* The same for terms indexed by pairs (ind1, ind2), e.g. quadratic terms. */
ZTR_API int ZTRclean3(int *numnzP, int *ind1, int *ind2, double *val);

/* ZTRclean2 that also returns ZTR_ERROR_INVALID_ARGUMENT when a value is NaN. */
ZTR_API int ZTRclean2nan(int *numnzP, int *ind, double *val);

/* ZTRclean3 that also returns ZTR_ERROR_INVALID_ARGUMENT when a value is NaN. */
ZTR_API int ZTRclean3nan(int *numnzP, int *ind1, int *ind2, double *val);

/* ZTRclean2 for the matrix adders: returns nonzero when a value is NaN. */
ZTR_API int ZTRclean2checknan(int *numnzP, int *ind, double *val);

/* ZTRclean3 for the matrix adders: returns nonzero when a value is NaN. */
ZTR_API int ZTRclean3checknan(int *numnzP, int *ind1, int *ind2, double *val);

/* ---- General constraints ----------------------------------------------- */
/* Each adder appends one constraint, pending until the update; names and
 * option texts may be NULL (empty) and are copied, as are the arrays.
 * Adders return 0, ZTR_ERROR_NULL_ARGUMENT (an array NULL with a positive
 * count), ZTR_ERROR_INVALID_ARGUMENT (negative count, NaN, name or options
 * text too long), ZTR_ERROR_INDEX_OUT_OF_RANGE (a variable index) or
 * ZTR_ERROR_OPTIMIZATION_IN_PROGRESS.
 * Getters read general constraint `id` as of the last update and fill what
 * is not NULL; array results take a first call for the count and a second
 * to fill. They return 0, ZTR_ERROR_NULL_ARGUMENT,
 * ZTR_ERROR_INDEX_OUT_OF_RANGE (id) or ZTR_ERROR_INVALID_ARGUMENT (a
 * constraint of another type). */

/* resvar = max(constant, x[vars[0]], ..., x[vars[nvars-1]]). */
ZTR_API int ZTRaddgenconstrMax(ZTRmodel *model, const char *name, int resvar, int nvars, const int *vars,
                               double constant);

/* resvar = min(constant, x[vars[0]], ..., x[vars[nvars-1]]). */
ZTR_API int ZTRaddgenconstrMin(ZTRmodel *model, const char *name, int resvar, int nvars, const int *vars,
                               double constant);

/* resvar = |argvar|. */
ZTR_API int ZTRaddgenconstrAbs(ZTRmodel *model, const char *name, int resvar, int argvar);

/* Binary resvar = 1 exactly when every binary vars[k] is 1. */
ZTR_API int ZTRaddgenconstrAnd(ZTRmodel *model, const char *name, int resvar, int nvars, const int *vars);

/* Binary resvar = 1 exactly when some binary vars[k] is 1. */
ZTR_API int ZTRaddgenconstrOr(ZTRmodel *model, const char *name, int resvar, int nvars, const int *vars);

/* resvar = the `which`-norm of (x[vars[0]], ..., x[vars[nvars-1]]); `which`
 * is 0, 1, 2 or ZTR_INFINITY. */
ZTR_API int ZTRaddgenconstrNorm(ZTRmodel *model, const char *name, int resvar, int nvars, const int *vars,
                                double which);

/* When binvar = binval (0 or 1), val.x[ind] <sense> rhs must hold.
 * ZTR_ERROR_INVALID_ARGUMENT also for another binval, sense or a NaN. */
ZTR_API int ZTRaddgenconstrIndicator(ZTRmodel *model, const char *name, int binvar, int binval, int nvars,
                                     const int *ind, const double *val, char sense, double rhs);

/* yvar = f(xvar) for the piecewise-linear f through npts points (xpts
 * nondecreasing, ypts). */
ZTR_API int ZTRaddgenconstrPWL(ZTRmodel *model, const char *name, int xvar, int yvar, int npts, const double *xpts,
                               const double *ypts);

/* yvar = p[0] x^(plen-1) + ... + p[plen-1] for x = xvar. */
ZTR_API int ZTRaddgenconstrPoly(ZTRmodel *model, const char *name, int xvar, int yvar, int plen, const double *p,
                                const char *options);

/* yvar = exp(xvar). `options`: the approximation options text (at most
 * ZTR_MAX_STRLEN - 1 bytes), NULL for none; the same for the functions below. */
ZTR_API int ZTRaddgenconstrExp(ZTRmodel *model, const char *name, int xvar, int yvar, const char *options);

/* yvar = a^xvar. */
ZTR_API int ZTRaddgenconstrExpA(ZTRmodel *model, const char *name, int xvar, int yvar, double a, const char *options);

/* yvar = ln(xvar). */
ZTR_API int ZTRaddgenconstrLog(ZTRmodel *model, const char *name, int xvar, int yvar, const char *options);

/* yvar = log base a of xvar. */
ZTR_API int ZTRaddgenconstrLogA(ZTRmodel *model, const char *name, int xvar, int yvar, double a, const char *options);

/* yvar = 1 / (1 + exp(-xvar)). */
ZTR_API int ZTRaddgenconstrLogistic(ZTRmodel *model, const char *name, int xvar, int yvar, const char *options);

/* yvar = xvar^a. */
ZTR_API int ZTRaddgenconstrPow(ZTRmodel *model, const char *name, int xvar, int yvar, double a, const char *options);

/* yvar = sin(xvar). */
ZTR_API int ZTRaddgenconstrSin(ZTRmodel *model, const char *name, int xvar, int yvar, const char *options);

/* yvar = cos(xvar). */
ZTR_API int ZTRaddgenconstrCos(ZTRmodel *model, const char *name, int xvar, int yvar, const char *options);

/* yvar = tan(xvar). */
ZTR_API int ZTRaddgenconstrTan(ZTRmodel *model, const char *name, int xvar, int yvar, const char *options);

/* resvar = f(x), f an expression tree of nnodes nodes (opcode, data, parent
 * index, -1 for the root); variable nodes hold their column as a double. */
ZTR_API int ZTRaddgenconstrNL(ZTRmodel *model, const char *name, int resvar, int nnodes, const int *opcode,
                              const double *data, const int *parent);

/* Reads resvar, the operands and the constant. */
ZTR_API int ZTRgetgenconstrMax(ZTRmodel *model, int id, int *resvarP, int *nvarsP, int *vars, double *constantP);

/* Reads resvar, the operands and the constant. */
ZTR_API int ZTRgetgenconstrMin(ZTRmodel *model, int id, int *resvarP, int *nvarsP, int *vars, double *constantP);

/* Reads resvar and argvar. */
ZTR_API int ZTRgetgenconstrAbs(ZTRmodel *model, int id, int *resvarP, int *argvarP);

/* Reads resvar and the operands. */
ZTR_API int ZTRgetgenconstrAnd(ZTRmodel *model, int id, int *resvarP, int *nvarsP, int *vars);

/* Reads resvar and the operands. */
ZTR_API int ZTRgetgenconstrOr(ZTRmodel *model, int id, int *resvarP, int *nvarsP, int *vars);

/* Reads resvar, the operands and `which`. */
ZTR_API int ZTRgetgenconstrNorm(ZTRmodel *model, int id, int *resvarP, int *nvarsP, int *vars, double *whichP);

/* Reads binvar, binval, the terms, sense and rhs. */
ZTR_API int ZTRgetgenconstrIndicator(ZTRmodel *model, int id, int *binvarP, int *binvalP, int *nvarsP, int *ind,
                                     double *val, char *senseP, double *rhsP);

/* Reads xvar, yvar and the points. */
ZTR_API int ZTRgetgenconstrPWL(ZTRmodel *model, int id, int *xvarP, int *yvarP, int *nptsP, double *xpts, double *ypts);

/* Reads xvar, yvar and the coefficients. */
ZTR_API int ZTRgetgenconstrPoly(ZTRmodel *model, int id, int *xvarP, int *yvarP, int *plenP, double *p);

/* Reads xvar and yvar. */
ZTR_API int ZTRgetgenconstrExp(ZTRmodel *model, int id, int *xvarP, int *yvarP);

/* Reads xvar, yvar and a. */
ZTR_API int ZTRgetgenconstrExpA(ZTRmodel *model, int id, int *xvarP, int *yvarP, double *aP);

/* Reads xvar and yvar. */
ZTR_API int ZTRgetgenconstrLog(ZTRmodel *model, int id, int *xvarP, int *yvarP);

/* Reads xvar, yvar and a. */
ZTR_API int ZTRgetgenconstrLogA(ZTRmodel *model, int id, int *xvarP, int *yvarP, double *aP);

/* Reads xvar and yvar. */
ZTR_API int ZTRgetgenconstrLogistic(ZTRmodel *model, int id, int *xvarP, int *yvarP);

/* Reads xvar, yvar and a. */
ZTR_API int ZTRgetgenconstrPow(ZTRmodel *model, int id, int *xvarP, int *yvarP, double *aP);

/* Reads xvar and yvar. */
ZTR_API int ZTRgetgenconstrSin(ZTRmodel *model, int id, int *xvarP, int *yvarP);

/* Reads xvar and yvar. */
ZTR_API int ZTRgetgenconstrCos(ZTRmodel *model, int id, int *xvarP, int *yvarP);

/* Reads xvar and yvar. */
ZTR_API int ZTRgetgenconstrTan(ZTRmodel *model, int id, int *xvarP, int *yvarP);

/* Reads resvar and the tree (nnodes, opcode, data, parent). */
ZTR_API int ZTRgetgenconstrNL(ZTRmodel *model, int id, int *resvarP, int *nnodesP, int *opcode, double *data,
                              int *parent);

/* ---- Nonlinear constraints --------------------------------------------- */
/* Adds tree(x) <sense> rhs, the tree as for ZTRaddgenconstrNL; `name` is
 * copied and may be NULL. Pending until the next update.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_INVALID_ARGUMENT (tree,
 * sense, NaN, name), ZTR_ERROR_INDEX_OUT_OF_RANGE or
 * ZTR_ERROR_OPTIMIZATION_IN_PROGRESS. */
ZTR_API int ZTRaddnlconstr(ZTRmodel *model, int nnodes, const int *opcode, const double *data, const int *parent,
                           char sense, double rhs, const char *name);

/* Nonlinear constraint `id` as of the last update: *nnodesP receives the
 * tree's size, the arrays (when not NULL) its nodes. ZTR_ERROR_INDEX_OUT_OF_RANGE
 * for an id out of range. */
ZTR_API int ZTRgetnlconstr(ZTRmodel *model, int id, int *nnodesP, int *opcode, double *data, int *parent);

/* ---- Attributes ------------------------------------------------------ */
/* Attributes are named (case-insensitive) values of the model
 * (ZTRget/set<type>attr), of one element (...attrelement, `element` its
 * index) or of several elements (...attrlist: `len` indices in `ind`,
 * values in `values`). Reads show the model as of the last update and the
 * result of the last solve; writes are checked at once and applied at the
 * next update, and a list write that refuses one value changes nothing.
 * Texts read are owned by the model and stay valid until its next update or
 * release; texts written are copied. While the model is solved, reads are
 * allowed from its own callback only and writes are refused.
 * Every accessor returns 0, ZTR_ERROR_NULL_ARGUMENT,
 * ZTR_ERROR_UNKNOWN_ATTRIBUTE, ZTR_ERROR_INVALID_ARGUMENT (wrong value type
 * or element kind, read-only attribute, invalid value),
 * ZTR_ERROR_INDEX_OUT_OF_RANGE, ZTR_ERROR_VALUE_OUT_OF_RANGE,
 * ZTR_ERROR_DATA_NOT_AVAILABLE (no value now, e.g. no solution) or
 * ZTR_ERROR_OPTIMIZATION_IN_PROGRESS. */

/* Value type (ZTR_TYPE_*), element kind (ZTR_KIND_*) and settable flag of a
 * named attribute (case-insensitive); any output pointer may be NULL.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT or ZTR_ERROR_UNKNOWN_ATTRIBUTE. */
ZTR_API int ZTRgetattrinfo(ZTRmodel *model, const char *name, int *datatypeP, int *attrtypeP, int *settableP);

/* Number of attributes in the catalogue (the model is not read). */
ZTR_API int ZTRgetnumattributes(ZTRmodel *model);

/* Canonical name of catalogue entry i (0 <= i < ZTRgetnumattributes);
 * library-owned, valid for the life of the process.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT or ZTR_ERROR_INDEX_OUT_OF_RANGE. */
ZTR_API int ZTRgetattrname(ZTRmodel *model, int i, char **nameP);

/* Checks that an attribute exists; values are always held in memory, so
 * nothing is fetched. Returns 0, ZTR_ERROR_NULL_ARGUMENT or
 * ZTR_ERROR_UNKNOWN_ATTRIBUTE. */
ZTR_API int ZTRprefetchattr(ZTRmodel *model, const char *name);

/* Integer model attribute `name` into *valueP. */
ZTR_API int ZTRgetintattr(ZTRmodel *model, const char *name, int *valueP);

/* Double model attribute `name` into *valueP. */
ZTR_API int ZTRgetdblattr(ZTRmodel *model, const char *name, double *valueP);

/* Text model attribute `name`: *valueP points to model-owned text. */
ZTR_API int ZTRgetstrattr(ZTRmodel *model, const char *name, char **valueP);

/* Sets integer model attribute `name`. */
ZTR_API int ZTRsetintattr(ZTRmodel *model, const char *name, int value);

/* Sets double model attribute `name`. */
ZTR_API int ZTRsetdblattr(ZTRmodel *model, const char *name, double value);

/* Sets text model attribute `name` (copied). */
ZTR_API int ZTRsetstrattr(ZTRmodel *model, const char *name, const char *value);

/* Char attribute `name` of element `element` into *valueP. */
ZTR_API int ZTRgetcharattrelement(ZTRmodel *model, const char *name, int element, char *valueP);

/* Integer attribute `name` of element `element` into *valueP. */
ZTR_API int ZTRgetintattrelement(ZTRmodel *model, const char *name, int element, int *valueP);

/* Double attribute `name` of element `element` into *valueP. */
ZTR_API int ZTRgetdblattrelement(ZTRmodel *model, const char *name, int element, double *valueP);

/* Text attribute `name` of element `element`: *valueP points to model-owned
 * text. */
ZTR_API int ZTRgetstrattrelement(ZTRmodel *model, const char *name, int element, char **valueP);

/* Sets char attribute `name` of element `element`. */
ZTR_API int ZTRsetcharattrelement(ZTRmodel *model, const char *name, int element, char value);

/* Sets integer attribute `name` of element `element`. */
ZTR_API int ZTRsetintattrelement(ZTRmodel *model, const char *name, int element, int value);

/* Sets double attribute `name` of element `element`. */
ZTR_API int ZTRsetdblattrelement(ZTRmodel *model, const char *name, int element, double value);

/* Sets text attribute `name` of element `element` (copied). */
ZTR_API int ZTRsetstrattrelement(ZTRmodel *model, const char *name, int element, const char *value);

/* Char attribute `name` of elements ind[0..len-1] into values[0..len-1]. */
ZTR_API int ZTRgetcharattrlist(ZTRmodel *model, const char *name, int len, int *ind, char *values);

/* Integer attribute `name` of elements ind[0..len-1] into values. */
ZTR_API int ZTRgetintattrlist(ZTRmodel *model, const char *name, int len, int *ind, int *values);

/* Double attribute `name` of elements ind[0..len-1] into values. */
ZTR_API int ZTRgetdblattrlist(ZTRmodel *model, const char *name, int len, int *ind, double *values);

/* Text attribute `name` of elements ind[0..len-1]: values[k] point to
 * model-owned texts. */
ZTR_API int ZTRgetstrattrlist(ZTRmodel *model, const char *name, int len, int *ind, char **values);

/* Sets char attribute `name` of elements ind[0..len-1] to values. */
ZTR_API int ZTRsetcharattrlist(ZTRmodel *model, const char *name, int len, int *ind, char *values);

/* Sets integer attribute `name` of elements ind[0..len-1] to values. */
ZTR_API int ZTRsetintattrlist(ZTRmodel *model, const char *name, int len, int *ind, int *values);

/* Sets double attribute `name` of elements ind[0..len-1] to values. */
ZTR_API int ZTRsetdblattrlist(ZTRmodel *model, const char *name, int len, int *ind, double *values);

/* Sets text attribute `name` of elements ind[0..len-1] to values (copied). */
ZTR_API int ZTRsetstrattrlist(ZTRmodel *model, const char *name, int len, int *ind, char **values);

/* ---- Solving ----------------------------------------------------------- */
/* Solves the model as of its last update on the calling thread; the result
 * goes to the result attributes (Status, ObjVal, X, ...). The caller may let
 * other threads run meanwhile; a ZTRterminate, ZTRinterrupt or a free of the
 * model from another thread stops it. An interrupted solve returns 0 with
 * status ZTR_STATUS_INTERRUPTED.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_OPTIMIZATION_IN_PROGRESS,
 * ZTR_ERROR_NOT_SUPPORTED (a part of the model the engine cannot solve),
 * ZTR_ERROR_CALLBACK (the callback returned nonzero; the text is its own
 * account when it set one with ZTRcbseterror) or the engine's code. */
ZTR_API int ZTRoptimize(ZTRmodel *model);

/* Starts a solve of the model on a background thread and returns at once;
 * until ZTRsync the model refuses changes and attribute reads
 * (ZTR_ERROR_OPTIMIZATION_IN_PROGRESS), while ZTRsync and ZTRterminate
 * work. The callback, if any, runs on the background thread and may read
 * the model's attributes.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_OPTIMIZATION_IN_PROGRESS or
 * ZTR_ERROR_OUT_OF_MEMORY (no thread). */
ZTR_API int ZTRoptimizeasync(ZTRmodel *model);

/* Waits for the background solve of the model and returns its result code (0
 * when none runs). Refused from the background solve itself
 * (ZTR_ERROR_OPTIMIZATION_IN_PROGRESS). */
ZTR_API int ZTRsync(ZTRmodel *model);

/* Asks the running solve of the model (foreground or background) to stop as
 * soon as it can; the best solution found is kept. Safe from any thread and
 * from the model's callback; does nothing without a solve. */
ZTR_API void ZTRterminate(ZTRmodel *model);

/* Process-wide interrupt request: every solve running on its caller's thread
 * (not background solves) stops as if terminated, keeping its best solution.
 * ZTRinterrupt is a single lock-free store, safe to call from a signal
 * handler; the request stays until ZTRclearinterrupt. */
ZTR_API void ZTRinterrupt(void);

/* Withdraws the interrupt request made by ZTRinterrupt. A solve that was
 * running when the request was made stops all the same. */
ZTR_API void ZTRclearinterrupt(void);

/* The program ends: every solve of the process (foreground or background)
 * stops as if terminated, and so does every solve begun later; no log line
 * reaches a log callback or the console and no callback is called any more
 * (log files still get theirs). Returns once no solve runs. */
ZTR_API void ZTRendsolves(void);

/* Computes an irreducible infeasible subset of the rows and bounds of an
 * infeasible model (the IIS attributes then read it). The callback is called
 * with where IIS and POLLING.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_OPTIMIZATION_IN_PROGRESS,
 * ZTR_ERROR_IIS_NOT_INFEASIBLE, ZTR_ERROR_NOT_SUPPORTED (e.g. SOS
 * constraints) or ZTR_ERROR_CALLBACK. */
ZTR_API int ZTRcomputeIIS(ZTRmodel *model);

/* Tries a few parameter sets on the model, each solved once quietly within
 * TuneTimeLimit, and keeps up to TuneResults of them, best first
 * (TuneResultCount). The callback is called with where POLLING between
 * trials. The model's result is cleared.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_OPTIMIZATION_IN_PROGRESS,
 * ZTR_ERROR_CALLBACK or the code of a failed trial. */
ZTR_API int ZTRtunemodel(ZTRmodel *model);

/* Copies tuning result i (0 is the best) into the model's parameters.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_OPTIMIZATION_IN_PROGRESS or
 * ZTR_ERROR_INDEX_OUT_OF_RANGE. */
ZTR_API int ZTRgettuneresult(ZTRmodel *model, int i);

/* Writes tuning result i as a parameter file (see ZTRwriteparams).
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_INDEX_OUT_OF_RANGE,
 * ZTR_ERROR_OUT_OF_MEMORY or ZTR_ERROR_FILE_WRITE. */
ZTR_API int ZTRwritetunelog(ZTRmodel *model, int i, const char *filename);

/* Environment number `num` (0..1000) of a concurrent solve of the model,
 * made on first use with the model's parameters. Library-owned: it lives
 * until ZTRdiscardconcurrentenvs or the model's release. NULL for a NULL
 * model, a number out of range or a lack of memory. */
ZTR_API ZTRenv *ZTRgetconcurrentenv(ZTRmodel *model, int num);

/* Releases the model's concurrent environments. */
ZTR_API void ZTRdiscardconcurrentenvs(ZTRmodel *model);

/* Environment of priority level `num` (0..1000, highest priority first) of a
 * multi-objective solve, made on first use with the model's parameters; its
 * parameters steer that level. Ownership and NULL cases as
 * ZTRgetconcurrentenv. */
ZTR_API ZTRenv *ZTRgetmultiobjenv(ZTRmodel *model, int num);

/* Releases the model's multi-objective environments. */
ZTR_API void ZTRdiscardmultiobjenvs(ZTRmodel *model);

/* The result of the last solve as a JSON text ("SolutionInfo" and, with a
 * solution, "Vars"; with JSONSolDetail also reduced costs and "Constrs").
 *   bufferP  receives the text, NUL-terminated, owned by the caller: release
 *            it with ZTRfree. NULL on failure.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_OPTIMIZATION_IN_PROGRESS,
 * ZTR_ERROR_DATA_NOT_AVAILABLE (no result) or ZTR_ERROR_OUT_OF_MEMORY. */
ZTR_API int ZTRgetjsonsolution(ZTRmodel *model, char **bufferP);

/* Releases memory the library handed to the caller (JSON texts); NULL is
 * ignored. */
ZTR_API void ZTRfree(void *ptr);

/* ---- Callbacks ------------------------------------------------------- */
/* Registers the model's callback `cb` (NULL: none) with `usrdata`; it is
 * called at every callback point of later solves, IIS computations and
 * tuning runs, on the thread that runs them, and may stop them by returning
 * nonzero. How engine events become `where` codes:
 * solver/solve/solve_callback.cpp.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT or ZTR_ERROR_OPTIMIZATION_IN_PROGRESS. */
ZTR_API int ZTRsetcallbackfunc(ZTRmodel *model, ZTRcallback cb, void *usrdata);

/* Like ZTRsetcallbackfunc, calling back only where bit `where` of `mask` is
 * set. Codes as ZTRsetcallbackfunc. */
ZTR_API int ZTRsetcallbackfuncadv(ZTRmodel *model, ZTRcallback cb, void *usrdata, unsigned int mask);

/* Value type (1 int, 2 double, 3 text) and array flag of a what code; either
 * output pointer may be NULL. `cbdata` must be the data of the invocation in
 * progress.
 * Returns 0 or ZTR_ERROR_INVALID_ARGUMENT (no invocation in progress, unknown
 * code). */
ZTR_API int ZTRgetcbwhatinfo(void *cbdata, int what, int *typeP, int *isarrayP);

/* Reads callback item `what` at point `where` (the invocation's own where
 * code) into *resultP: an int, a double, a const char * (library-owned, valid
 * during the invocation), or for array items one double per model variable.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT or ZTR_ERROR_INVALID_ARGUMENT (no
 * invocation in progress, another where, item not available at this point). */
ZTR_API int ZTRcbget(void *cbdata, int where, int what, void *resultP);

/* Offers a solution of the model's variables (one value each, ZTR_UNDEFINED
 * for none) at a MIP, MIPNODE or MIPSOL point; the engine takes it at its
 * next opportunity. *objvalP (may be NULL) receives its objective when the
 * solution is complete and feasible, else ZTR_INFINITY. The array is copied.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_INVALID_ARGUMENT (NaN, no
 * invocation in progress) or ZTR_ERROR_CALLBACK (another point). */
ZTR_API int ZTRcbsolution(void *cbdata, const double *solution, double *objvalP);

/* Adds the cut cutval.x[cutind] <cutsense> cutrhs at a MIPNODE point (arrays
 * copied; cutlen may be 0). Only a cut that the node relaxation violates
 * makes the engine solve the relaxation again; every cut given joins the
 * problem before the search.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_INVALID_ARGUMENT (sense, NaN,
 * no invocation in progress), ZTR_ERROR_INDEX_OUT_OF_RANGE or
 * ZTR_ERROR_CALLBACK (another point). */
ZTR_API int ZTRcbcut(void *cbdata, int cutlen, const int *cutind, const double *cutval, char cutsense, double cutrhs);

/* Adds a lazy constraint at a MIPNODE or MIPSOL point; arguments and codes as
 * ZTRcbcut. Only a lazy constraint that the candidate solution violates
 * rejects it (the search then goes on with the constraint); one the
 * candidate meets binds every later candidate. */
ZTR_API int ZTRcblazy(void *cbdata, int lazylen, const int *lazyind, const double *lazyval, char lazysense,
                      double lazyrhs);

/* Accepted at any point; the engine has no phase to skip.
 * Returns 0 or ZTR_ERROR_INVALID_ARGUMENT (no invocation in progress). */
ZTR_API int ZTRcbproceed(void *cbdata);

/* Ends the level of objective `objnum` (the objectives of its priority,
 * blended) in the running multi-objective solve once it runs (at once when
 * it runs now); its best solution is its result.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_INVALID_ARGUMENT (cbdata not
 * this model's invocation) or ZTR_ERROR_INDEX_OUT_OF_RANGE. */
ZTR_API int ZTRcbstoponemultiobj(ZTRmodel *model, void *cbdata, int objnum);

/* Changes a limit of the running solve from the callback (TimeLimit,
 * NodeLimit, IterationLimit, SolutionLimit, MIPGap, MIPGapAbs, Cutoff,
 * BestObjStop, BestBdStop); it applies from the next engine run. Refused at
 * POLLING points (ZTR_ERROR_CALLBACK).
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_UNKNOWN_PARAMETER,
 * ZTR_ERROR_INVALID_ARGUMENT (another parameter, wrong type, no invocation
 * in progress), ZTR_ERROR_CALLBACK or ZTR_ERROR_VALUE_OUT_OF_RANGE. */
ZTR_API int ZTRcbsetintparam(void *cbdata, const char *name, int value);

/* The same for a double limit. */
ZTR_API int ZTRcbsetdblparam(void *cbdata, const char *name, double value);

/* The same for a text parameter: none can change during a solve, so this is
 * refused with ZTR_ERROR_INVALID_ARGUMENT. */
ZTR_API int ZTRcbsetstrparam(void *cbdata, const char *name, const char *value);

/* Sets the error text that the solve reports when this callback invocation
 * returns nonzero (the callback's own account of why it stopped); copied.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT or ZTR_ERROR_INVALID_ARGUMENT (no
 * invocation in progress). */
ZTR_API int ZTRcbseterror(void *cbdata, const char *message);

/* ---- Files ----------------------------------------------------------- */
/* Reads a parameter file (.prm), a MIP start (.mst), a solution as a start
 * (.sol) or an attribute file (.attr, .hnt, .ord, .bas) into the model,
 * chosen by the file name's suffix (compressed forms allowed); values apply
 * at the next update.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_OPTIMIZATION_IN_PROGRESS,
 * ZTR_ERROR_INVALID_ARGUMENT (unknown or model file kind), ZTR_ERROR_FILE_READ
 * or a format error code naming the line. */
ZTR_API int ZTRread(ZTRmodel *model, const char *filename);

/* Writes the model (model file kinds), its parameters (.prm), its solution
 * (.sol, .json) or an attribute file, chosen by the file name's suffix.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_INVALID_ARGUMENT (unknown
 * kind), ZTR_ERROR_DATA_NOT_AVAILABLE (e.g. no solution) or
 * ZTR_ERROR_FILE_WRITE. */
ZTR_API int ZTRwrite(ZTRmodel *model, const char *filename);

/* Reads a model file into a new model of `env`, updated.
 *   modelP  receives the model (NULL on failure), owned by the caller.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_INVALID_ARGUMENT (not a model
 * file kind), ZTR_ERROR_FILE_READ or a format error code (text on `env`). */
ZTR_API int ZTRreadmodel(ZTRenv *env, const char *filename, ZTRmodel **modelP);

/* 1 when the file name's suffix names a model file kind, else 0 (NULL: 0). */
ZTR_API int ZTRismodelfile(const char *filename);

/* 1 when the file name's suffix names an attribute file kind, else 0. */
ZTR_API int ZTRisattrfile(const char *filename);

/* ---- Batch jobs ------------------------------------------------------ */
/* Submits the model as a batch job, which solves a copy of the model as of
 * its last update; `batchid` receives the job's id (NUL-terminated, at most
 * ZTR_MAX_STRLEN bytes including the NUL).
 * The job goes to the batch manager that the parameter BatchManager names
 * (a redis:// URL), or to the local store in the folder BatchFolder (empty:
 * the per-user default), where a worker is started when none runs.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_OPTIMIZATION_IN_PROGRESS,
 * ZTR_ERROR_NOT_SUPPORTED (a model the file format cannot hold),
 * ZTR_ERROR_NETWORK, ZTR_ERROR_FILE_WRITE or ZTR_ERROR_OUT_OF_MEMORY. */
ZTR_API int ZTRoptimizebatch(ZTRmodel *model, char *batchid);

/* A handle to the batch job `batchid` in `env`.
 *   batchP  receives the handle (NULL on failure), owned by the caller:
 *           release it with ZTRfreebatch (the job itself stays).
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_INVALID_BATCH_ID or
 * ZTR_ERROR_DATA_NOT_AVAILABLE (the job was discarded). */
ZTR_API int ZTRgetbatch(ZTRenv *env, const char *batchid, ZTRbatch **batchP);

/* The environment the handle was made in (not owned by the handle; do not
 * free it through this pointer), or NULL. */
ZTR_API ZTRenv *ZTRgetbatchenv(ZTRbatch *batch);

/* Releases a batch handle; the job is not affected.
 * Returns 0 or ZTR_ERROR_NULL_ARGUMENT (not a live handle). */
ZTR_API int ZTRfreebatch(ZTRbatch *batch);

/* Refreshes the handle's attributes (BatchStatus, BatchErrorCode, ...) from
 * the job.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_INVALID_BATCH_ID,
 * ZTR_ERROR_DATA_NOT_AVAILABLE (discarded) or ZTR_ERROR_NETWORK. */
ZTR_API int ZTRupdatebatch(ZTRbatch *batch);

/* Stops a job that has not completed.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_INVALID_ARGUMENT (job
 * already ended), ZTR_ERROR_DATA_NOT_AVAILABLE or ZTR_ERROR_NETWORK. */
ZTR_API int ZTRabortbatch(ZTRbatch *batch);

/* Runs a failed or aborted job again.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_INVALID_ARGUMENT (job in
 * another state), ZTR_ERROR_DATA_NOT_AVAILABLE or ZTR_ERROR_NETWORK. */
ZTR_API int ZTRretrybatch(ZTRbatch *batch);

/* Removes the job's model, parameters and solution; requests for the job
 * then fail with ZTR_ERROR_DATA_NOT_AVAILABLE.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_DATA_NOT_AVAILABLE (already
 * discarded) or ZTR_ERROR_NETWORK. */
ZTR_API int ZTRdiscardbatch(ZTRbatch *batch);

/* Value type and read-only flag of batch attribute `name` into *flagsP.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT or ZTR_ERROR_UNKNOWN_ATTRIBUTE. */
ZTR_API int ZTRgetbatchattrflags(ZTRbatch *batch, const char *name, int *flagsP);

/* Integer batch attribute (BatchStatus, BatchErrorCode) into *valueP, as of
 * the last ZTRupdatebatch. Codes as ZTRgetbatchattrflags, plus
 * ZTR_ERROR_INVALID_ARGUMENT for an attribute of another type. */
ZTR_API int ZTRgetbatchintattr(ZTRbatch *batch, const char *name, int *valueP);

/* Text batch attribute (BatchID, BatchErrorMessage): *valueP points to text
 * owned by the handle, valid until its next update or release. Codes as
 * ZTRgetbatchintattr. */
ZTR_API int ZTRgetbatchstrattr(ZTRbatch *batch, const char *name, char **valueP);

/* Number of batch attributes (0 for a NULL environment). */
ZTR_API int ZTRgetnumbatchattributes(ZTRenv *env);

/* Name of batch attribute i, library-owned.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT or ZTR_ERROR_INDEX_OUT_OF_RANGE. */
ZTR_API int ZTRgetbatchattrname(ZTRenv *env, int i, const char **nameP);

/* The solution of a completed job as a JSON text; *jsonP receives it, owned
 * by the caller (ZTRfree).
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_BATCH_NOT_READY (not
 * completed), ZTR_ERROR_DATA_NOT_AVAILABLE (discarded), ZTR_ERROR_NETWORK or
 * ZTR_ERROR_OUT_OF_MEMORY. */
ZTR_API int ZTRgetbatchjsonsolution(ZTRbatch *batch, char **jsonP);

/* Writes the solution of a completed job to a file as JSON (gzip-compressed
 * for a name ending in .gz).
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_NOT_SUPPORTED (another
 * compression), ZTR_ERROR_BATCH_NOT_READY, ZTR_ERROR_DATA_NOT_AVAILABLE or
 * ZTR_ERROR_FILE_WRITE. */
ZTR_API int ZTRwritebatchjsonsolution(ZTRbatch *batch, const char *filename);

/* Runs a batch worker on this thread until it is stopped by a signal (or,
 * with idletime > 0, until it found no work for idletime seconds): it takes
 * jobs from the batch manager `manager` (a redis:// URL; NULL or empty for
 * the local store in `folder`, NULL or empty for the default folder) and
 * solves up to `jobs` of them at a time.
 * Returns 0 after an idle exit, else an error code (text on stderr). */
ZTR_API int ZTRrunbatchworker(const char *manager, const char *folder, int jobs, int idletime);

/* ---- Derived models ---------------------------------------------------- */
/* Each makes a new model in the user environment of `model` (owned by the
 * caller, ZTRfreemodel) from the model as of its last update; on failure
 * *newP is NULL and the error text is on the model and on its user
 * environment. Each returns 0, ZTR_ERROR_NULL_ARGUMENT,
 * ZTR_ERROR_OPTIMIZATION_IN_PROGRESS, ZTR_ERROR_OUT_OF_MEMORY or a code
 * named below. */

/* The continuous relaxation: integrality, SOS and semi-continuity dropped. */
ZTR_API int ZTRrelaxmodel(ZTRmodel *model, ZTRmodel **relaxedP);

/* The model with its integer variables fixed at the current solution; needs
 * a solution of the current model (ZTR_ERROR_DATA_NOT_AVAILABLE otherwise). */
ZTR_API int ZTRfixmodel(ZTRmodel *model, ZTRmodel **fixedP);

/* The model after presolve reductions. */
ZTR_API int ZTRpresolvemodel(ZTRmodel *model, ZTRmodel **presolvedP);

/* The dual of a linear program (ZTR_ERROR_NOT_SUPPORTED for other models). */
ZTR_API int ZTRdualmodel(ZTRmodel *model, ZTRmodel **dualP);

/* The model with its objective removed: any feasible point is optimal. */
ZTR_API int ZTRfeasibility(ZTRmodel *model, ZTRmodel **feasP);

/* The model with its general constraints written as linear rows, SOS
 * constraints and binaries where that is exact; ZTR_ERROR_NOT_SUPPORTED for
 * nonlinear constraints and objectives. */
ZTR_API int ZTRlinearizemodel(ZTRmodel *model, ZTRmodel **linearP);

/* The model of one scenario; models of this library hold no scenarios, so
 * this returns ZTR_ERROR_DATA_NOT_AVAILABLE. */
ZTR_API int ZTRsinglescenariomodel(ZTRmodel *model, ZTRmodel **singleP);

/* In place: fixes the model at its current solution; removes no linear row,
 * may append rows, leaves no SOS and no general constraints; the new counts
 * show at once. Refused while changes are pending.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_OPTIMIZATION_IN_PROGRESS,
 * ZTR_ERROR_DATA_NOT_AVAILABLE (no solution) or ZTR_ERROR_NOT_SUPPORTED
 * (pending changes). */
ZTR_API int ZTRconverttofixed(ZTRmodel *model);

/* In place: penalty arrays by element index (NULL: none relaxable; an entry
 * of ZTR_INFINITY: not relaxable); relaxobjtype 0 linear, 1 quadratic, 2
 * count of violations. With minrelax the minimal relaxation is solved for,
 * *feasobjP receives its penalty, and the model keeps its original objective
 * over the points of minimal violation. The arrays are read during the call.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT, ZTR_ERROR_INVALID_ARGUMENT,
 * ZTR_ERROR_OPTIMIZATION_IN_PROGRESS or the code of the minimal-relaxation
 * solve. */
ZTR_API int ZTRfeasrelax(ZTRmodel *model, int relaxobjtype, int minrelax, const double *lbpen, const double *ubpen,
                         const double *rhspen, double *feasobjP);

/* Writes the worst violations of the current solution to the model's log.
 * Returns 0, ZTR_ERROR_NULL_ARGUMENT or ZTR_ERROR_DATA_NOT_AVAILABLE. */
ZTR_API int ZTRprintquality(ZTRmodel *model);

/* ---- Accounting ------------------------------------------------------ */
/* Counts of handles made and freed since the process started, by kind (0
 * environments, 1 models, 2 batches); a free of an unknown handle counts in
 * `badfrees`. Any pointer may be NULL; an unknown kind gives zeros. */
ZTR_API void ZTRgethandlecounts(int kind, long long *created, long long *freed, long long *badfrees);

#ifdef __cplusplus
}
#endif

#endif
