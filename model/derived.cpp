// Model: the log line, models derived from a model (relaxation, fixed,
// presolved, dual, feasibility, linearized, single scenario), the in-place
// conversion to the fixed model and the feasibility relaxation.
#include <climits>
#include <vector>

#include "model.hpp"

using namespace nb::literals;

namespace model {
namespace {

using DeriveFn = int (*)(ZTRmodel *, ZTRmodel **);

bool less(nb::handle a, long b) {
    nb::object bb = nb::int_(b);
    return interop::check(PyObject_RichCompareBool(a.ptr(), bb.ptr(), Py_LT)) == 1;
}

bool greater(nb::handle a, long b) {
    nb::object bb = nb::int_(b);
    return interop::check(PyObject_RichCompareBool(a.ptr(), bb.ptr(), Py_GT)) == 1;
}

nb::object uenv_of(nb::handle self) { return field_or(self, "_uenv", nb::none()); }

// ---- The log line ----------------------------------------------------------

void model_message(nb::handle self, nb::handle msg) {
    nb::object newline = nb::str("\n");
    nb::object line = interop::own(PyNumber_Add(msg.ptr(), newline.ptr()));
    nb::object text = global("_stringtobytes")(line);
    // A disposed model has no environment: the library drops the line.
    ZTRmodel *p = model_pointer(self);
    const char *bytes = PyBytes_AsString(text.ptr());
    if (!bytes) interop::raise_pending();
    (void) ZTRmsg(ZTRgetenv(p), bytes);
}

// ---- Derived models ----------------------------------------------------------

/// Asks the library for a derived model and adopts it in a new plain Model
/// over the same user environment.
nb::object derive(nb::handle self, DeriveFn fn, Err no_model, bool update_first) {
    if (update_first) self.attr("update")();
    nb::object cmodel = field_or(self, "_cmodel", nb::none());
    // A disposed model has no user environment to take a message from.
    if (cmodel.is_none()) interop::raise_zoltra_args(error_tuple(ERR_FREED));
    ZTRmodel *p = static_cast<ZTRmodel *>(pointer_of(cmodel));
    ZTRmodel *made = nullptr;
    int rc = fn(p, &made);
    nb::object uenv = uenv_of(self);
    if (rc != 0) interop::raise_zoltra(rc, uenv);
    if (!made) interop::raise_zoltra_args(error_tuple(no_model));
    PyObject *capsule = statics.c_wrapptr(made);
    if (!capsule) {
        (void) ZTRfreemodel(made);
        interop::raise_pending();
    }
    nb::object wrapped = nb::steal(capsule);
    try {
        return global("Model")("cmodel"_a = wrapped, "env"_a = uenv);
    } catch (...) {
        // The new Model owns the solver model once it has taken the pointer
        // and frees it itself when its creation fails; a model the library
        // still counts as live was never taken and is freed here.
        if (ZTRgetenv(made)) (void) ZTRfreemodel(made);
        throw;
    }
}

nb::object model_relax(nb::handle self) { return derive(self, ZTRrelaxmodel, ERR_RELAX, false); }
nb::object model_fixed(nb::handle self) { return derive(self, ZTRfixmodel, ERR_FIXED, false); }
nb::object model_presolve(nb::handle self) { return derive(self, ZTRpresolvemodel, ERR_PRESOLVE, true); }
nb::object model_dualize(nb::handle self) { return derive(self, ZTRdualmodel, ERR_DUALIZE, true); }
nb::object model_feasibility(nb::handle self) { return derive(self, ZTRfeasibility, ERR_FEASIBILITY, false); }
nb::object model_linearize(nb::handle self) { return derive(self, ZTRlinearizemodel, ERR_LINEARIZE, false); }
nb::object model_single_scenario(nb::handle self) { return derive(self, ZTRsinglescenariomodel, ERR_SCENARIO, false); }

// ---- Conversion to the fixed model --------------------------------------------

const char kPendingText[] = "Error: model has pending changes, not supported for ZTRconverttofixed()";

/// Whether a handle in `list` (None: not set up) has the index attribute at
/// -2 or below (removed, or removal pending).
bool any_marked(nb::handle self, const char *list, const char *index) {
    nb::object l = field_or(self, list, nb::none());
    if (l.is_none()) return false;
    for (nb::handle h : l)
        if (interop::as_long(nb::getattr(h, index)) <= -2) return true;
    return false;
}

bool model_has_pending_deletions(nb::handle self) {
    if (!field_or(self, "_internal_vars", nb::none()).is_none() && truth(field_or(self, "_delvars", Py_False)))
        return true;
    if (!field_or(self, "_constrs", nb::none()).is_none() && truth(field_or(self, "_delconstrs", Py_False)))
        return true;
    if (any_marked(self, "_sos", "_sosno")) return true;
    if (any_marked(self, "_qconstrs", "_qconstrno")) return true;
    if (any_marked(self, "_genconstrs", "_genconstrno")) return true;
    // A pending nonlinear-constraint removal would outlive the conversion
    // with an index the converted model no longer vouches for.
    return any_marked(self, "_nlconstrs", "_nlconstrno");
}

/// Sets the index of every handle of `list` to -2 (handles keep their
/// capsule) and binds the field to a new empty list.
void retire_handles(nb::handle self, const char *list, const char *index, const char *count) {
    nb::object l = field_or(self, list, nb::none());
    if (l.is_none()) return;
    if (interop::assertions_enabled()) interop::assert_true(interop::as_long(self.attr(count)) == 0);
    nb::object minus_two = nb::int_(-2);
    for (nb::handle h : l) nb::setattr(h, index, minus_two);
    set_field(self, list, nb::list());
}

void model_convert_to_fixed(nb::handle self) {
    if (truth(self.attr("_has_pending_deletions")())) interop::raise_zoltra(ZTR_ERROR_NOT_SUPPORTED, kPendingText);
    // Constraints added since the last update would sit before the rows the
    // conversion appends; the model must be brought up to date first.
    nb::object constrs = field_or(self, "_constrs", nb::none());
    if (!constrs.is_none() && (size_t) interop::as_long(field(self, "_liveconstrs")) != nb::len(constrs))
        interop::raise_zoltra(ZTR_ERROR_NOT_SUPPORTED, kPendingText);
    nb::object cmodel = field_or(self, "_cmodel", nb::none());
    if (cmodel.is_none()) interop::raise_zoltra_args(error_tuple(ERR_FREED));
    int rc = ZTRconverttofixed(static_cast<ZTRmodel *>(pointer_of(cmodel)));
    if (rc != 0) interop::raise_zoltra(rc, uenv_of(self));

    if (!constrs.is_none()) {
        long n = interop::as_long(self.attr("NumConstrs"));
        long live = interop::as_long(field(self, "_liveconstrs"));
        if (interop::assertions_enabled()) {
            interop::assert_true(n >= live);
            interop::assert_true(nb::len(constrs) == (size_t) live);
        }
        if (n != live) {
            nb::list added;
            nb::handle Constr = global("Constr");
            for (long i = live; i < n; ++i) added.append(Constr(field(self, "_cmodel"), i));
            constrs.attr("extend")(added);
            set_field(self, "_liveconstrs", nb::int_(n));
        }
    }
    retire_handles(self, "_sos", "_sosno", "NumSOS");
    retire_handles(self, "_genconstrs", "_genconstrno", "NumGenConstrs");
    remake_object_finalizer(self);
}

// ---- Feasibility relaxation -------------------------------------------------------

void check_relaxobjtype(nb::handle relaxobjtype) {
    if (less(relaxobjtype, 0) || greater(relaxobjtype, 2)) interop::raise_zoltra_args(error_tuple(ERR_RELAXOBJTYPE));
}

nb::object model_feasrelaxs(nb::handle self, nb::handle relaxobjtype, nb::handle minrelax, nb::handle vrelax,
                            nb::handle crelax) {
    self.attr("update")();
    check_relaxobjtype(relaxobjtype);
    long vlen = truth(vrelax) ? -1 : 0;
    long clen = truth(crelax) ? -1 : 0;
    if (vlen || clen) {
        nb::handle none = nb::none();
        return self.attr("_feasrelax")(relaxobjtype, minrelax, vlen, clen, none, none, none, none, none);
    }
    return nb::int_(0);
}

nb::object model_feasrelax_public(nb::handle self, nb::handle relaxobjtype, nb::handle minrelax, nb::handle vars,
                                  nb::handle lbpen, nb::handle ubpen, nb::handle constrs, nb::handle rhspen) {
    self.attr("update")();
    check_relaxobjtype(relaxobjtype);
    Py_ssize_t vlen = vars.is_none() ? 0 : length(vars);
    if (!lbpen.is_none() && length(lbpen) != vlen) interop::raise_zoltra_args(error_tuple(ERR_PENALTY_VARS));
    if (!ubpen.is_none() && length(ubpen) != vlen) interop::raise_zoltra_args(error_tuple(ERR_PENALTY_VARS));
    Py_ssize_t clen = constrs.is_none() ? 0 : length(constrs);
    if (!rhspen.is_none() && length(rhspen) != clen) interop::raise_zoltra_args(error_tuple(ERR_PENALTY_CONSTRS));
    if (vlen || clen)
        return self.attr("_feasrelax")(relaxobjtype, minrelax, vlen, clen, vars, lbpen, ubpen, constrs, rhspen);
    return nb::int_(0);
}

/// Fills `arr` (one entry per solver index) from the first `len` entries
/// of the element and penalty lists. An element is taken only when it is a
/// numbered handle of the right kind of this very model: anything else
/// would write outside the array or relax the wrong element, and is refused
/// as `what` ("Variable", "Constraint") not in the model.
void fill_penalties(nb::handle self, std::vector<double> &arr, long len, nb::handle elems, nb::handle pens,
                    const char *kind_class, const char *what) {
    void *own_model = pointer_of(field(self, "_cmodel"));
    nb::handle cls = global(kind_class);
    for (long i = 0; i < len; ++i) {
        nb::object pen = interop::own(PySequence_GetItem(pens.ptr(), i));
        double value = interop::check_value(PyFloat_AsDouble(pen.ptr()));
        nb::object elem = interop::own(PySequence_GetItem(elems.ptr(), i));
        nb::object index = elem.attr("__cindex__")();
        long j = interop::as_long(index);
        bool ok = interop::check(PyObject_IsInstance(elem.ptr(), cls.ptr())) == 1;
        if (ok) {
            nb::object cm = field_or(elem, "_cmodel", nb::none());
            void *theirs = interop::pointer_of(cm);
            ok = theirs == own_model;
        }
        if (!ok || j < 0 || (size_t) j >= arr.size()) interop::raise_not_in_model(ZTR_ERROR_NOT_IN_MODEL, what);
        arr[(size_t) j] = value;
    }
}

nb::object model_feasrelax(nb::handle self, nb::handle relaxobjtype, nb::handle minrelax, nb::handle vlen_obj,
                           nb::handle clen_obj, nb::handle vars, nb::handle lbpen, nb::handle ubpen, nb::handle constrs,
                           nb::handle rhspen) {
    long numvars = interop::as_long(self.attr("getAttr")("NumVars"));
    long numconstrs = interop::as_long(self.attr("getAttr")("NumConstrs"));
    long vlen = interop::as_long(vlen_obj), clen = interop::as_long(clen_obj);
    const double infinity = nb::cast<double>(global("ZTR").attr("INFINITY"));

    // The arrays live in this frame: every early exit releases them.
    std::vector<double> lb, ub, rhs;
    if (vlen != 0) {
        lb.assign((size_t) std::max(numvars, 0L), vlen > 0 ? infinity : 1.0);
        ub = lb;
        if (vlen > 0 && !lbpen.is_none()) fill_penalties(self, lb, vlen, vars, lbpen, "Var", "Variable");
        if (vlen > 0 && !ubpen.is_none()) fill_penalties(self, ub, vlen, vars, ubpen, "Var", "Variable");
    }
    if (clen != 0) {
        rhs.assign((size_t) std::max(numconstrs, 0L), clen > 0 ? infinity : 1.0);
        if (clen > 0 && !rhspen.is_none()) fill_penalties(self, rhs, clen, constrs, rhspen, "Constr", "Constraint");
    }
    const int min_flag = truth(minrelax) ? 1 : 0;

    nb::object env = field(self, "_env");
    nb::object logrec = env.attr("_logcbdata");
    nb::setattr(logrec, "cmodel", field(self, "_cmodel"));
    int rc = 0;
    double result = 0.0;
    try {
        nb::object signals = env.attr("_setup_nosignals")();
        try {
            ZTRmodel *p = model_pointer(self);
            int type = interop::as_cint_truncating(relaxobjtype);
            rc = ZTRfeasrelax(p, type, min_flag, vlen ? lb.data() : nullptr, vlen ? ub.data() : nullptr,
                              clen ? rhs.data() : nullptr, &result);
        } catch (...) {
            if (truth(signals)) env.attr("_reset_nosignals")();
            throw;
        }
        if (truth(signals)) env.attr("_reset_nosignals")();
    } catch (...) {
        nb::setattr(logrec, "cmodel", nb::none());
        throw;
    }
    nb::setattr(logrec, "cmodel", nb::none());

    for (const char *list : {"_internal_vars", "_constrs", "_sos", "_qconstrs", "_nlconstrs", "_genconstrs"})
        set_field(self, list, nb::none());
    if (rc != 0) interop::raise_zoltra(rc, self);
    self.attr("_setup")();
    return nb::float_(result);
}

}  // namespace

void bind_derived(nb::handle cls) {
    interop::def_method(cls, "message", &model_message, "msg"_a.none());
    interop::def_method(cls, "relax", &model_relax);
    interop::def_method(cls, "fixed", &model_fixed);
    interop::def_method(cls, "_has_pending_deletions", &model_has_pending_deletions);
    interop::def_method(cls, "convertToFixed", &model_convert_to_fixed);
    interop::def_method(cls, "presolve", &model_presolve);
    interop::def_method(cls, "dualize", &model_dualize);
    interop::def_method(cls, "feasibility", &model_feasibility);
    interop::def_method(cls, "linearize", &model_linearize);
    interop::def_method(cls, "singleScenarioModel", &model_single_scenario);
    interop::def_method(cls, "_feasrelax", &model_feasrelax, "relaxobjtype"_a.none(), "minrelax"_a.none(),
                        "vlen"_a.none(), "clen"_a.none(), "vars"_a.none(), "lbpen"_a.none(), "ubpen"_a.none(),
                        "constrs"_a.none(), "rhspen"_a.none());
    interop::def_method(cls, "feasRelaxS", &model_feasrelaxs, "relaxobjtype"_a.none(), "minrelax"_a.none(),
                        "vrelax"_a.none(), "crelax"_a.none());
    interop::def_method(cls, "feasRelax", &model_feasrelax_public, "relaxobjtype"_a.none(), "minrelax"_a.none(),
                        "vars"_a.none(), "lbpen"_a.none(), "ubpen"_a.none(), "constrs"_a.none(), "rhspen"_a.none());
}

}  // namespace model
