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
ZTR_API int ZTRemptyenv(ZTRenv **envP);
ZTR_API int ZTRstartenv(ZTRenv *env);
/* On a failure after the env was made (e.g. the log file cannot be opened)
 * *envP still holds it, with the error text, for the caller to free. */
ZTR_API int ZTRloadenv(ZTRenv **envP, const char *logfilename);
ZTR_API void ZTRfreeenv(ZTRenv *env);
ZTR_API const char *ZTRgeterrormsg(ZTRenv *env);
ZTR_API int ZTRsetlogcallbackfuncenv(ZTRenv *env, ZTRlogcallback cb, void *usrdata);
ZTR_API int ZTRmsg(ZTRenv *env, const char *message);
ZTR_API void ZTRversion(int *major, int *minor, int *technical);

/* ---- Parameters ------------------------------------------------------ */
/* Parameter value type (ZTR_PARAM_*), or -1 for an unknown name. */
ZTR_API int ZTRgetparamtype(ZTRenv *env, const char *name);
ZTR_API int ZTRgetintparam(ZTRenv *env, const char *name, int *value);
ZTR_API int ZTRgetdblparam(ZTRenv *env, const char *name, double *value);
/* `value` receives at most ZTR_MAX_STRLEN bytes including the NUL. */
ZTR_API int ZTRgetstrparam(ZTRenv *env, const char *name, char *value);
ZTR_API int ZTRsetintparam(ZTRenv *env, const char *name, int value);
ZTR_API int ZTRsetdblparam(ZTRenv *env, const char *name, double value);
ZTR_API int ZTRsetstrparam(ZTRenv *env, const char *name, const char *value);
/* Sets a parameter of any type from its text form. */
ZTR_API int ZTRsetparam(ZTRenv *env, const char *name, const char *value);
ZTR_API int ZTRgetintparaminfo(ZTRenv *env, const char *name, int *value, int *minP,
                               int *maxP, int *defP);
ZTR_API int ZTRgetdblparaminfo(ZTRenv *env, const char *name, double *value, double *minP,
                               double *maxP, double *defP);
ZTR_API int ZTRgetstrparaminfo(ZTRenv *env, const char *name, char *value, char *defP);
ZTR_API int ZTRresetparams(ZTRenv *env);
ZTR_API int ZTRgetnumparams(ZTRenv *env);
/* Library-owned canonical name of parameter i. */
ZTR_API int ZTRgetparamname(ZTRenv *env, int i, char **nameP);
ZTR_API int ZTRreadparams(ZTRenv *env, const char *filename);
ZTR_API int ZTRwriteparams(ZTRenv *env, const char *filename);

/* ---- Models: life cycle ---------------------------------------------- */
ZTR_API int ZTRnewmodel(ZTRenv *env, ZTRmodel **modelP, const char *name, int numvars,
                        double *obj, double *lb, double *ub, char *vtype, char **varnames);
/* Builds a whole model in one call from column-wise arrays (column j owns
   entries vbeg[j] .. vbeg[j] + vlen[j] - 1 of vind and vval); the arrays are
   read during the call only. NULL obj, rhs, lb, ub, vtype, names take the
   defaults; the four column arrays are all given or all NULL. */
ZTR_API int ZTRXloadmodel(ZTRenv *env, ZTRmodel **modelP, const char *name, int numvars,
                          int numconstrs, int objsense, double objcon, const double *obj,
                          const char *sense, const double *rhs, const size_t *vbeg,
                          const int *vlen, const int *vind, const double *vval,
                          const double *lb, const double *ub, const char *vtype,
                          char **varnames, char **constrnames);
ZTR_API int ZTRfreemodel(ZTRmodel *model);
/* The model's own environment (library-owned), or NULL. */
ZTR_API ZTRenv *ZTRgetenv(ZTRmodel *model);
ZTR_API const char *ZTRgetmerrormsg(ZTRmodel *model);
ZTR_API int ZTRupdatemodel(ZTRmodel *model);
ZTR_API int ZTRcopymodeltoenv(ZTRmodel *model, ZTRenv *targetenv, ZTRmodel **copyP);
ZTR_API int ZTRreset(ZTRmodel *model, int clearall);
ZTR_API int ZTRsetlogcallbackfunc(ZTRmodel *model, ZTRlogcallback cb, void *usrdata);

/* ---- Models: building ------------------------------------------------ */
ZTR_API int ZTRaddvar(ZTRmodel *model, int numnz, int *vind, double *vval, double obj,
                      double lb, double ub, char vtype, const char *varname);
ZTR_API int ZTRaddvars(ZTRmodel *model, int numvars, int numnz, int *vbeg, int *vind,
                       double *vval, double *obj, double *lb, double *ub, char *vtype,
                       char **varnames);
ZTR_API int ZTRaddconstr(ZTRmodel *model, int numnz, int *cind, double *cval, char sense,
                         double rhs, const char *constrname);
ZTR_API int ZTRaddconstrs(ZTRmodel *model, int numconstrs, int numnz, int *cbeg, int *cind,
                          double *cval, char *sense, double *rhs, char **constrnames);
ZTR_API int ZTRaddrangeconstr(ZTRmodel *model, int numnz, int *cind, double *cval,
                              double lower, double upper, const char *constrname);
ZTR_API int ZTRaddqconstr(ZTRmodel *model, int numlnz, int *lind, double *lval, int numqnz,
                          int *qrow, int *qcol, double *qval, char sense, double rhs,
                          const char *constrname);
ZTR_API int ZTRaddsos(ZTRmodel *model, int numsos, int nummembers, int *types, int *beg,
                      int *ind, double *weight);
ZTR_API int ZTRdelvars(ZTRmodel *model, int num, int *ind);
ZTR_API int ZTRdelconstrs(ZTRmodel *model, int num, int *ind);
ZTR_API int ZTRdelsos(ZTRmodel *model, int num, int *ind);
ZTR_API int ZTRdelqconstrs(ZTRmodel *model, int num, int *ind);
ZTR_API int ZTRdelgenconstrs(ZTRmodel *model, int num, int *ind);
ZTR_API int ZTRdelnlconstrs(ZTRmodel *model, int num, int *ind);
ZTR_API int ZTRchgcoeffs(ZTRmodel *model, int cnt, int *cind, int *vind, double *val);
ZTR_API int ZTRgetcoeff(ZTRmodel *model, int constr, int var, double *valP);
ZTR_API int ZTRaddqpterms(ZTRmodel *model, int numqnz, const int *qrow, const int *qcol,
                           const double *qval);
ZTR_API int ZTRdelq(ZTRmodel *model);
/* On entry *numqnzP is the capacity of the arrays (NULL arrays: count only). */
ZTR_API int ZTRgetq(ZTRmodel *model, int *numqnzP, int *qrow, int *qcol, double *qval);
ZTR_API int ZTRsetobjective(ZTRmodel *model, int sense, double constant, int lnz, int *lind,
                            double *lval, int qnz, int *qrow, int *qcol, double *qval);
ZTR_API int ZTRsetobjectiven(ZTRmodel *model, int index, int priority, double weight,
                             double abstol, double reltol, const char *name,
                             double constant, int lnz, int *lind, double *lval);
ZTR_API int ZTRsetpwlobj(ZTRmodel *model, int var, int points, double *x, double *y);
ZTR_API int ZTRgetpwlobj(ZTRmodel *model, int var, int *pointsP, double *x, double *y);
ZTR_API int ZTRsetnlobj(ZTRmodel *model, int nnodes, int *opcode, double *data, int *parent);
ZTR_API int ZTRgetnlobj(ZTRmodel *model, int *nnodesP, int *opcode, double *data, int *parent);
ZTR_API int ZTRdelnlobj(ZTRmodel *model);

/* ---- Models: queries ------------------------------------------------- */
/* Columns (ZTRXgetvars) or rows (ZTRXgetconstrs) first..first+len-1 in
 * compressed form; with NULL arrays only *numnzP is set. */
ZTR_API int ZTRXgetvars(ZTRmodel *model, size_t *numnzP, size_t *vbeg, int *vind,
                        double *vval, int start, int len);
ZTR_API int ZTRXgetconstrs(ZTRmodel *model, size_t *numnzP, size_t *cbeg, int *cind,
                           double *cval, int start, int len);
ZTR_API int ZTRgetvars(ZTRmodel *model, int *numnzP, int *vbeg, int *vind, double *vval,
                       int start, int len);
ZTR_API int ZTRgetconstrs(ZTRmodel *model, int *numnzP, int *cbeg, int *cind, double *cval,
                          int start, int len);
ZTR_API int ZTRgetqconstr(ZTRmodel *model, int qconstr, int *numlnzP, int *lind,
                          double *lval, int *numqnzP, int *qrow, int *qcol, double *qval);
ZTR_API int ZTRgetsos(ZTRmodel *model, int *nummembersP, int *sostype, int *beg, int *ind,
                      double *weight, int start, int len);
ZTR_API int ZTRgetvarbyname(ZTRmodel *model, const char *name, int *indexP);
ZTR_API int ZTRgetconstrbyname(ZTRmodel *model, const char *name, int *indexP);
ZTR_API int ZTRgetBasisHead(ZTRmodel *model, int *bhead);
ZTR_API int ZTRsingularvectors(ZTRmodel *model, double *left, double *right);
/* Compacts a sparse row in place: merges repeated indices, drops zeros;
 * may lower *numnzP. The nan forms also return an error code for a NaN. */
ZTR_API int ZTRclean2(int *numnzP, int *ind, double *val);
ZTR_API int ZTRclean3(int *numnzP, int *ind1, int *ind2, double *val);
ZTR_API int ZTRclean2nan(int *numnzP, int *ind, double *val);
ZTR_API int ZTRclean3nan(int *numnzP, int *ind1, int *ind2, double *val);

/* Checking forms used by the matrix adders: nonzero for a NaN value. */
ZTR_API int ZTRclean2checknan(int *numnzP, int *ind, double *val);
ZTR_API int ZTRclean3checknan(int *numnzP, int *ind1, int *ind2, double *val);

/* ---- General constraints ----------------------------------------------- */
/* Each adder appends one constraint, pending until the update; names and
 * option texts may be NULL (empty). Getters fill what is not NULL; array
 * results take a first call for the count and a second to fill. */
ZTR_API int ZTRaddgenconstrMax(ZTRmodel *model, const char *name, int resvar, int nvars,
                               const int *vars, double constant);
ZTR_API int ZTRaddgenconstrMin(ZTRmodel *model, const char *name, int resvar, int nvars,
                               const int *vars, double constant);
ZTR_API int ZTRaddgenconstrAbs(ZTRmodel *model, const char *name, int resvar, int argvar);
ZTR_API int ZTRaddgenconstrAnd(ZTRmodel *model, const char *name, int resvar, int nvars,
                               const int *vars);
ZTR_API int ZTRaddgenconstrOr(ZTRmodel *model, const char *name, int resvar, int nvars,
                              const int *vars);
/* `which`: 0, 1, 2 or ZTR_INFINITY. */
ZTR_API int ZTRaddgenconstrNorm(ZTRmodel *model, const char *name, int resvar, int nvars,
                                const int *vars, double which);
ZTR_API int ZTRaddgenconstrIndicator(ZTRmodel *model, const char *name, int binvar, int binval,
                                     int nvars, const int *ind, const double *val, char sense,
                                     double rhs);
ZTR_API int ZTRaddgenconstrPWL(ZTRmodel *model, const char *name, int xvar, int yvar, int npts,
                               const double *xpts, const double *ypts);
ZTR_API int ZTRaddgenconstrPoly(ZTRmodel *model, const char *name, int xvar, int yvar, int plen,
                                const double *p, const char *options);
ZTR_API int ZTRaddgenconstrExp(ZTRmodel *model, const char *name, int xvar, int yvar,
                               const char *options);
ZTR_API int ZTRaddgenconstrExpA(ZTRmodel *model, const char *name, int xvar, int yvar, double a,
                                const char *options);
ZTR_API int ZTRaddgenconstrLog(ZTRmodel *model, const char *name, int xvar, int yvar,
                               const char *options);
ZTR_API int ZTRaddgenconstrLogA(ZTRmodel *model, const char *name, int xvar, int yvar, double a,
                                const char *options);
ZTR_API int ZTRaddgenconstrLogistic(ZTRmodel *model, const char *name, int xvar, int yvar,
                                    const char *options);
ZTR_API int ZTRaddgenconstrPow(ZTRmodel *model, const char *name, int xvar, int yvar, double a,
                               const char *options);
ZTR_API int ZTRaddgenconstrSin(ZTRmodel *model, const char *name, int xvar, int yvar,
                               const char *options);
ZTR_API int ZTRaddgenconstrCos(ZTRmodel *model, const char *name, int xvar, int yvar,
                               const char *options);
ZTR_API int ZTRaddgenconstrTan(ZTRmodel *model, const char *name, int xvar, int yvar,
                               const char *options);
/* resvar = f(tree); variable nodes hold their column as a double. */
ZTR_API int ZTRaddgenconstrNL(ZTRmodel *model, const char *name, int resvar, int nnodes,
                              const int *opcode, const double *data, const int *parent);
ZTR_API int ZTRgetgenconstrMax(ZTRmodel *model, int id, int *resvarP, int *nvarsP, int *vars,
                               double *constantP);
ZTR_API int ZTRgetgenconstrMin(ZTRmodel *model, int id, int *resvarP, int *nvarsP, int *vars,
                               double *constantP);
ZTR_API int ZTRgetgenconstrAbs(ZTRmodel *model, int id, int *resvarP, int *argvarP);
ZTR_API int ZTRgetgenconstrAnd(ZTRmodel *model, int id, int *resvarP, int *nvarsP, int *vars);
ZTR_API int ZTRgetgenconstrOr(ZTRmodel *model, int id, int *resvarP, int *nvarsP, int *vars);
ZTR_API int ZTRgetgenconstrNorm(ZTRmodel *model, int id, int *resvarP, int *nvarsP, int *vars,
                                double *whichP);
ZTR_API int ZTRgetgenconstrIndicator(ZTRmodel *model, int id, int *binvarP, int *binvalP,
                                     int *nvarsP, int *ind, double *val, char *senseP,
                                     double *rhsP);
ZTR_API int ZTRgetgenconstrPWL(ZTRmodel *model, int id, int *xvarP, int *yvarP, int *nptsP,
                               double *xpts, double *ypts);
ZTR_API int ZTRgetgenconstrPoly(ZTRmodel *model, int id, int *xvarP, int *yvarP, int *plenP,
                                double *p);
ZTR_API int ZTRgetgenconstrExp(ZTRmodel *model, int id, int *xvarP, int *yvarP);
ZTR_API int ZTRgetgenconstrExpA(ZTRmodel *model, int id, int *xvarP, int *yvarP, double *aP);
ZTR_API int ZTRgetgenconstrLog(ZTRmodel *model, int id, int *xvarP, int *yvarP);
ZTR_API int ZTRgetgenconstrLogA(ZTRmodel *model, int id, int *xvarP, int *yvarP, double *aP);
ZTR_API int ZTRgetgenconstrLogistic(ZTRmodel *model, int id, int *xvarP, int *yvarP);
ZTR_API int ZTRgetgenconstrPow(ZTRmodel *model, int id, int *xvarP, int *yvarP, double *aP);
ZTR_API int ZTRgetgenconstrSin(ZTRmodel *model, int id, int *xvarP, int *yvarP);
ZTR_API int ZTRgetgenconstrCos(ZTRmodel *model, int id, int *xvarP, int *yvarP);
ZTR_API int ZTRgetgenconstrTan(ZTRmodel *model, int id, int *xvarP, int *yvarP);
ZTR_API int ZTRgetgenconstrNL(ZTRmodel *model, int id, int *resvarP, int *nnodesP, int *opcode,
                              double *data, int *parent);

/* ---- Nonlinear constraints --------------------------------------------- */
/* tree(x) <sense> rhs. */
ZTR_API int ZTRaddnlconstr(ZTRmodel *model, int nnodes, const int *opcode, const double *data,
                           const int *parent, char sense, double rhs, const char *name);
ZTR_API int ZTRgetnlconstr(ZTRmodel *model, int id, int *nnodesP, int *opcode, double *data,
                           int *parent);

/* ---- Attributes ------------------------------------------------------ */
/* Value type (ZTR_TYPE_*), element kind (ZTR_KIND_*) and settable flag of a
 * named attribute (case-insensitive); any pointer may be NULL. */
ZTR_API int ZTRgetattrinfo(ZTRmodel *model, const char *name, int *datatypeP, int *attrtypeP,
                           int *settableP);
ZTR_API int ZTRgetnumattributes(ZTRmodel *model);
ZTR_API int ZTRgetattrname(ZTRmodel *model, int i, char **nameP);
ZTR_API int ZTRprefetchattr(ZTRmodel *model, const char *name);
ZTR_API int ZTRgetintattr(ZTRmodel *model, const char *name, int *valueP);
ZTR_API int ZTRgetdblattr(ZTRmodel *model, const char *name, double *valueP);
ZTR_API int ZTRgetstrattr(ZTRmodel *model, const char *name, char **valueP);
ZTR_API int ZTRsetintattr(ZTRmodel *model, const char *name, int value);
ZTR_API int ZTRsetdblattr(ZTRmodel *model, const char *name, double value);
ZTR_API int ZTRsetstrattr(ZTRmodel *model, const char *name, const char *value);
ZTR_API int ZTRgetcharattrelement(ZTRmodel *model, const char *name, int element, char *valueP);
ZTR_API int ZTRgetintattrelement(ZTRmodel *model, const char *name, int element, int *valueP);
ZTR_API int ZTRgetdblattrelement(ZTRmodel *model, const char *name, int element, double *valueP);
ZTR_API int ZTRgetstrattrelement(ZTRmodel *model, const char *name, int element, char **valueP);
ZTR_API int ZTRsetcharattrelement(ZTRmodel *model, const char *name, int element, char value);
ZTR_API int ZTRsetintattrelement(ZTRmodel *model, const char *name, int element, int value);
ZTR_API int ZTRsetdblattrelement(ZTRmodel *model, const char *name, int element, double value);
ZTR_API int ZTRsetstrattrelement(ZTRmodel *model, const char *name, int element,
                                 const char *value);
ZTR_API int ZTRgetcharattrlist(ZTRmodel *model, const char *name, int len, int *ind, char *values);
ZTR_API int ZTRgetintattrlist(ZTRmodel *model, const char *name, int len, int *ind, int *values);
ZTR_API int ZTRgetdblattrlist(ZTRmodel *model, const char *name, int len, int *ind,
                              double *values);
ZTR_API int ZTRgetstrattrlist(ZTRmodel *model, const char *name, int len, int *ind,
                              char **values);
ZTR_API int ZTRsetcharattrlist(ZTRmodel *model, const char *name, int len, int *ind, char *values);
ZTR_API int ZTRsetintattrlist(ZTRmodel *model, const char *name, int len, int *ind, int *values);
ZTR_API int ZTRsetdblattrlist(ZTRmodel *model, const char *name, int len, int *ind,
                              double *values);
ZTR_API int ZTRsetstrattrlist(ZTRmodel *model, const char *name, int len, int *ind,
                              char **values);

/* ---- Solving ----------------------------------------------------------- */
ZTR_API int ZTRoptimize(ZTRmodel *model);
ZTR_API int ZTRoptimizeasync(ZTRmodel *model);
ZTR_API int ZTRsync(ZTRmodel *model);
ZTR_API void ZTRterminate(ZTRmodel *model);
/* Process-wide interrupt request: every solve running on its caller's thread
 * (not background solves) stops as if terminated, keeping its best solution.
 * ZTRinterrupt is a single lock-free store, safe to call from a signal
 * handler; the request stays until ZTRclearinterrupt. */
ZTR_API void ZTRinterrupt(void);
ZTR_API void ZTRclearinterrupt(void);
ZTR_API int ZTRcomputeIIS(ZTRmodel *model);
ZTR_API int ZTRtunemodel(ZTRmodel *model);
ZTR_API int ZTRgettuneresult(ZTRmodel *model, int i);
ZTR_API int ZTRwritetunelog(ZTRmodel *model, int i, const char *filename);
ZTR_API ZTRenv *ZTRgetconcurrentenv(ZTRmodel *model, int num);
ZTR_API void ZTRdiscardconcurrentenvs(ZTRmodel *model);
ZTR_API ZTRenv *ZTRgetmultiobjenv(ZTRmodel *model, int num);
ZTR_API void ZTRdiscardmultiobjenvs(ZTRmodel *model);
/* Text of the current solution; release it with ZTRfree. */
ZTR_API int ZTRgetjsonsolution(ZTRmodel *model, char **bufferP);
ZTR_API void ZTRfree(void *ptr);

/* ---- Callbacks ------------------------------------------------------- */
ZTR_API int ZTRsetcallbackfunc(ZTRmodel *model, ZTRcallback cb, void *usrdata);
/* Like ZTRsetcallbackfunc, calling back only where bit `where` of `mask` is set. */
ZTR_API int ZTRsetcallbackfuncadv(ZTRmodel *model, ZTRcallback cb, void *usrdata,
                                  unsigned int mask);
/* Value type (1 int, 2 double, 3 text) and array flag of a what code. */
ZTR_API int ZTRgetcbwhatinfo(void *cbdata, int what, int *typeP, int *isarrayP);
ZTR_API int ZTRcbget(void *cbdata, int where, int what, void *resultP);
ZTR_API int ZTRcbsolution(void *cbdata, const double *solution, double *objvalP);
ZTR_API int ZTRcbcut(void *cbdata, int cutlen, const int *cutind, const double *cutval,
                     char cutsense, double cutrhs);
ZTR_API int ZTRcblazy(void *cbdata, int lazylen, const int *lazyind, const double *lazyval,
                      char lazysense, double lazyrhs);
ZTR_API int ZTRcbproceed(void *cbdata);
ZTR_API int ZTRcbstoponemultiobj(ZTRmodel *model, void *cbdata, int objnum);
ZTR_API int ZTRcbsetintparam(void *cbdata, const char *name, int value);
ZTR_API int ZTRcbsetdblparam(void *cbdata, const char *name, double value);
ZTR_API int ZTRcbsetstrparam(void *cbdata, const char *name, const char *value);
/* Sets the error text that the solve reports when this callback invocation
 * returns nonzero (the callback's own account of why it stopped). */
ZTR_API int ZTRcbseterror(void *cbdata, const char *message);

/* ---- Files ----------------------------------------------------------- */
ZTR_API int ZTRread(ZTRmodel *model, const char *filename);
ZTR_API int ZTRwrite(ZTRmodel *model, const char *filename);
ZTR_API int ZTRreadmodel(ZTRenv *env, const char *filename, ZTRmodel **modelP);
ZTR_API int ZTRismodelfile(const char *filename);
ZTR_API int ZTRisattrfile(const char *filename);

/* ---- Batch jobs ------------------------------------------------------ */
/* Submits the model as a batch job; `batchid` receives the job's id
 * (NUL-terminated, at most ZTR_MAX_STRLEN bytes including the NUL). */
ZTR_API int ZTRoptimizebatch(ZTRmodel *model, char *batchid);
ZTR_API int ZTRgetbatch(ZTRenv *env, const char *batchid, ZTRbatch **batchP);
ZTR_API ZTRenv *ZTRgetbatchenv(ZTRbatch *batch);
ZTR_API int ZTRfreebatch(ZTRbatch *batch);
ZTR_API int ZTRupdatebatch(ZTRbatch *batch);
ZTR_API int ZTRabortbatch(ZTRbatch *batch);
ZTR_API int ZTRretrybatch(ZTRbatch *batch);
ZTR_API int ZTRdiscardbatch(ZTRbatch *batch);
ZTR_API int ZTRgetbatchattrflags(ZTRbatch *batch, const char *name, int *flagsP);
ZTR_API int ZTRgetbatchintattr(ZTRbatch *batch, const char *name, int *valueP);
ZTR_API int ZTRgetbatchstrattr(ZTRbatch *batch, const char *name, char **valueP);
ZTR_API int ZTRgetnumbatchattributes(ZTRenv *env);
ZTR_API int ZTRgetbatchattrname(ZTRenv *env, int i, const char **nameP);
ZTR_API int ZTRgetbatchjsonsolution(ZTRbatch *batch, char **jsonP);
ZTR_API int ZTRwritebatchjsonsolution(ZTRbatch *batch, const char *filename);

/* ---- Derived models ---------------------------------------------------- */
/* Each makes a new model in the user environment of `model` (owned by the
 * caller) from the model as of its last update; on failure *newP is NULL
 * and the error text is on the model and on its user environment. */
ZTR_API int ZTRrelaxmodel(ZTRmodel *model, ZTRmodel **relaxedP);
/* Needs a solution of the current model. */
ZTR_API int ZTRfixmodel(ZTRmodel *model, ZTRmodel **fixedP);
ZTR_API int ZTRpresolvemodel(ZTRmodel *model, ZTRmodel **presolvedP);
/* Linear programs only. */
ZTR_API int ZTRdualmodel(ZTRmodel *model, ZTRmodel **dualP);
ZTR_API int ZTRfeasibility(ZTRmodel *model, ZTRmodel **feasP);
ZTR_API int ZTRlinearizemodel(ZTRmodel *model, ZTRmodel **linearP);
ZTR_API int ZTRsinglescenariomodel(ZTRmodel *model, ZTRmodel **singleP);
/* In place: fixes the model at its current solution; removes no linear
 * row, may append rows, leaves no SOS and no general constraints; the new
 * counts show at once. Refused while changes are pending. */
ZTR_API int ZTRconverttofixed(ZTRmodel *model);
/* In place: penalty arrays by element index (NULL: none relaxable; an
 * entry of ZTR_INFINITY: not relaxable); relaxobjtype 0 linear, 1
 * quadratic, 2 count of violations. With minrelax the minimal relaxation
 * is solved for, *feasobjP receives its penalty, and the model keeps its
 * original objective over the points of minimal violation. */
ZTR_API int ZTRfeasrelax(ZTRmodel *model, int relaxobjtype, int minrelax, const double *lbpen,
                         const double *ubpen, const double *rhspen, double *feasobjP);
/* Writes the worst violations of the current solution to the model's log. */
ZTR_API int ZTRprintquality(ZTRmodel *model);

/* ---- Accounting ------------------------------------------------------ */
/* Counts of handles made and freed since the process started, by kind
 * (0 environments, 1 models, 2 batches); a free of an unknown handle counts
 * in `badfrees`. */
ZTR_API void ZTRgethandlecounts(int kind, long long *created, long long *freed,
                                long long *badfrees);

#ifdef __cplusplus
}
#endif

#endif
