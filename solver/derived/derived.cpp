// Models derived from a model: continuous relaxation, fixed model,
// feasibility model and single-scenario model; the in-place conversion to
// the fixed model; and the solution quality report.
#include "derived/derived.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engines/contract/engine.hpp"
#include "solve/solve_state.hpp"

namespace ztr {

int begin_derive(ZTRmodel *m, ZTRmodel **out) {
    // Cleared before any check, so the caller finds NULL here on each failing path and cannot
    // mistake an old pointer for a new model.
    if (out) *out = nullptr;
    if (int rc = check_model(m)) return rc;
    // Tested after check_model, because set_error stores its text on `m` and so needs a live
    // model.
    if (!out) return set_error(m, ZTR_ERROR_NULL_ARGUMENT, "No model pointer given");
    return check_not_busy(m);
}

ZTRmodel *derive_copy(ZTRmodel *src) {
    ZTRenv *env = valid(src->userenv) ? src->userenv : src->env;
    return clone_model(src, env);
}

int abandon_derived(ZTRmodel *made, int rc) {
    // A null `made` is accepted. The model's error text goes with it, so a caller that wants to
    // report that text copies it first, as ZTRfixmodel does.
    if (made) ZTRfreemodel(made);
    return rc;
}

// The pointer leads into the model's own solve state and is good only until that state is
// discarded or replaced. Callers that go on to change a model take a copy of the values.
const std::vector<double> *current_solution(ZTRmodel *m) {
    if (!has_result(m)) return nullptr;
    const EngineResult &r = m->solve->res;
    // The length test lets callers index the values by any column of the updated data without a
    // further check.
    if (!r.has_solution || r.x.size() != m->data.vars.size()) return nullptr;
    return &r.x;
}

namespace {

void fix_var(VarData &v, size_t j, double value) {
    v.lb[j] = value;
    v.ub[j] = value;
}

// When lo > hi the upper bound wins, e.g. clamp(1, 3, 2) = min(3, 2) = 2. std::clamp would be
// undefined for such bounds.
double clamp(double x, double lo, double hi) { return std::min(std::max(x, lo), hi); }

// Writes the values scenario `k` holds for the extra column `lname` over
// `field` (undefined entries keep the model's values).
void apply_scenario_column(ElemCommon &e, const char *lname, int k, std::vector<double> &field) {
    // A scenario that has no such column changes nothing in this field, so the model's values
    // stand.
    auto it = e.extra.find(scenario_key(lname, k));
    if (it == e.extra.end()) return;
    const std::vector<double> &v = it->second.num;
    // The stored column may be shorter than the field; entries past its end keep the model's
    // values.
    for (size_t j = 0; j < std::min(v.size(), field.size()); ++j)
        if (v[j] != ZTR_UNDEFINED) field[j] = v[j];
}

// Turns the data of a model with scenarios into that of scenario `k`
// alone: its changes made, no scenarios left.
void take_scenario(ModelData &d, int k) {
    apply_scenario_column(d.vars, extra_key::scennlb, k, d.vars.lb);
    apply_scenario_column(d.vars, extra_key::scennub, k, d.vars.ub);
    apply_scenario_column(d.vars, extra_key::scennobj, k, d.vars.obj);
    apply_scenario_column(d.constrs, extra_key::scennrhs, k, d.constrs.rhs);
    // Runs only after scenario `k` has been applied, since its own columns go too. All four names
    // are tried on both stores, as erasing an absent key does nothing.
    for (int s = 0; s < d.num_scenarios; ++s)
        for (const char *col : {extra_key::scennlb, extra_key::scennub, extra_key::scennobj, extra_key::scennrhs}) {
            d.vars.extra.erase(scenario_key(col, s));
            d.constrs.extra.erase(scenario_key(col, s));
        }
    // Reset last, because the loop above counts up to it.
    d.num_scenarios = 0;
}

}  // namespace

// Works in three passes whose order matters: variables by type, then SOS members, then general
// constraints, which need the rounded values in `val`. No column is added or removed, so indices
// in `rows` stay good for the model. `x` must have at least one value per column.
void make_fixed(ModelData &d, const std::vector<double> &x, double inttol, std::vector<FixedRow> &rows) {
    VarData &v = d.vars;
    const size_t n = v.size();
    // Values the fixing gives each variable, decided before anything changes
    // so that indicator conditions read the solution's values.
    std::vector<double> val(x.begin(), x.begin() + (std::ptrdiff_t) n);
    for (size_t j = 0; j < n; ++j) {
        char t = v.vtype[j];
        if (is_discrete(t)) {
            double r = std::nearbyint(x[j]);
            // Zero is allowed outside the bounds of a semi-integer variable, so it is settled
            // before the clamp. With bounds [2, 10] and x = 1e-10 the result is 0, where clamping
            // would give 2.
            if (t == ZTR_SEMIINT && std::fabs(x[j]) <= inttol) r = 0.0;
            else if (t == ZTR_BINARY) r = clamp(r, 0.0, 1.0);
            else {
                // Within the bounds as the engines read them (a bound within
                // a hair of an integer is that integer): an integral value.
                double lo = v.lb[j], hi = v.ub[j];
                integer_bounds_inward(lo, hi);
                r = clamp(r, lo, hi);
            }
            // Kept apart from `x` for the indicator test below, which must see the value the
            // variable is fixed at: 0.9999999 counts as 1.
            val[j] = r;
            fix_var(v, j, r);
        } else if (t == ZTR_SEMICONT) {
            // Only the choice between zero and the range is settled here. With bounds [2, 10], x =
            // 0 fixes the variable at 0, while x = 5 leaves it free in [2, 10] as a continuous
            // one.
            if (std::fabs(x[j]) <= inttol) fix_var(v, j, 0.0);
        }
        if (t != ZTR_CONTINUOUS) v.vtype[j] = ZTR_CONTINUOUS;
    }
    // SOS members that are zero in the solution stay zero.
    for (const SparseVec &s : d.sos.members)
        for (int j : s.ind)
            if (j >= 0 && (size_t) j < n && std::fabs(x[(size_t) j]) <= inttol) fix_var(v, (size_t) j, 0.0);
    // The sets can go now: only members that are nonzero in the solution are still able to move,
    // so the pattern of nonzeros the solution had cannot grow.
    d.sos = SOSData();
    // Indicator constraints whose condition holds become linear rows; the
    // variables of every other general constraint keep their solution values.
    for (size_t k = 0; k < d.gencons.size(); ++k) {
        const GenConstr &g = d.gencons.gc[k];
        if (g.type == ZTR_GENCONSTR_INDICATOR) {
            if (g.binvar < 0 || (size_t) g.binvar >= n) continue;
            // The row is dropped when the condition does not hold. For binval 1 and a binary fixed
            // at 0, the implied row has no effect, and the fixing keeps it that way.
            if (std::nearbyint(val[(size_t) g.binvar]) != (double) g.binval) continue;
            FixedRow r;
            r.row.ind = g.vars;
            r.row.val = g.vals;
            r.sense = g.sense;
            r.rhs = g.rhs;
            // The name list may be shorter than the list of constraints; a row left without a name
            // is passed to the adder with a null name.
            if (k < d.gencons.name.size()) r.name = d.gencons.name[k];
            rows.push_back(std::move(r));
            continue;
        }
        // Takes any index and skips those outside 0 to n - 1, so the fields below need no test of
        // their own.
        auto fix_at_value = [&](int j) {
            if (j >= 0 && (size_t) j < n) fix_var(v, (size_t) j, x[(size_t) j]);
        };
        fix_at_value(g.resvar);
        fix_at_value(g.x);
        fix_at_value(g.y);
        fix_at_value(g.binvar);
        for (int j : g.vars) fix_at_value(j);
        // Only entries with the variable opcode hold a column index in `data`, stored as a double.
        // Reading other entries as indices would fix unrelated columns.
        for (size_t t = 0; t < g.opcode.size(); ++t)
            if (g.opcode[t] == ZTR_OPCODE_VARIABLE) fix_at_value((int) g.data[t]);
    }
    // Emptied only after the loop, since `g` refers into this list.
    d.gencons = GenConstrData();
}

// The adder queues each row as a pending change, and one apply_update at the end takes them all
// in. The first failure returns before that update. With no rows the update still runs.
int append_rows(ZTRmodel *m, std::vector<FixedRow> &rows) {
    for (FixedRow &r : rows) {
        int rc = ZTRaddconstr(m, (int) r.row.ind.size(), r.row.ind.data(), r.row.val.data(), r.sense, r.rhs,
                              r.name.empty() ? nullptr : r.name.c_str());
        if (rc) return rc;
    }
    return apply_update(m);
}

}  // namespace ztr

using namespace ztr;

namespace {

// Continuous relaxation of the data: integrality dropped (binaries keep
// [0, 1], semi-continuous variables take the hull of their domain), SOS and
// general constraints removed.
void relax_data(ModelData &d) {
    VarData &v = d.vars;
    for (size_t j = 0; j < v.size(); ++j) {
        switch (v.vtype[j]) {
            // The bounds are cut to [0, 1] because the type alone enforced that: a binary with
            // upper bound 5 would otherwise be free up to 5 once continuous.
            case ZTR_BINARY:
                v.lb[j] = std::max(v.lb[j], 0.0);
                v.ub[j] = std::min(v.ub[j], 1.0);
                break;
            // Zero is in the domain besides the range, so the bounds are stretched to reach it:
            // {0} or [2, 10] becomes [0, 10].
            case ZTR_SEMICONT:
            case ZTR_SEMIINT:
                v.lb[j] = std::min(v.lb[j], 0.0);
                v.ub[j] = std::max(v.ub[j], 0.0);
                break;
            default: break;
        }
        // The type is overwritten after the switch has read it. Integer variables arrive here with
        // their bounds unchanged.
        v.vtype[j] = ZTR_CONTINUOUS;
    }
    d.sos = SOSData();
    d.gencons = GenConstrData();
}

// The floor of 1e-9 keeps a tolerance parameter of 0 from treating rounding noise such as 1e-12 as
// a nonzero value.
double int_tol(ZTRmodel *m) { return std::max(dbl_param(m->env, P_IntFeasTol), 1e-9); }

// Keeps the largest violation offered and the element it came from. The comparison is strict, so
// the first of equal violations is named, and `where` stays empty while nothing above zero has
// been offered.
struct Worst {
    double value = 0.0;
    std::string where;
    void offer(double vio, const std::string &name) {
        if (vio > value) {
            value = vio;
            where = name;
        }
    }
};

std::string quality_line(const char *label, const Worst &w) {
    // The label is padded to 28 characters, which fits the longest one used below, so the colons
    // line up.
    std::string line = format("  %-28s: %.6e", label, w.value);
    if (w.value > 0.0) line += " (" + w.where + ")";
    return line;
}

}  // namespace

extern "C" {

ZTR_API int ZTRrelaxmodel(ZTRmodel *model, ZTRmodel **relaxedP) {
    if (int rc = begin_derive(model, relaxedP)) return rc;
    ZTRmodel *r = derive_copy(model);
    if (!r) return set_error(model, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory");
    relax_data(r->data);
    *relaxedP = r;
    return 0;
}

ZTR_API int ZTRfixmodel(ZTRmodel *model, ZTRmodel **fixedP) {
    if (int rc = begin_derive(model, fixedP)) return rc;
    const std::vector<double> *x = current_solution(model);
    if (!x)
        return set_error(model, ZTR_ERROR_DATA_NOT_AVAILABLE, "Unable to create fixed model: no solution available");
    // Copied so that the fixing does not depend on the solve state the pointer leads into.
    std::vector<double> sol = *x;
    ZTRmodel *f = derive_copy(model);
    if (!f) return set_error(model, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory");
    std::vector<FixedRow> rows;
    make_fixed(f->data, sol, int_tol(model), rows);
    if (int rc = append_rows(f, rows)) {
        // The text is moved to the caller's model first, because the next line frees the model
        // that holds it.
        set_error(model, rc, "%s", ZTRgetmerrormsg(f));
        return abandon_derived(f, rc);
    }
    *fixedP = f;
    return 0;
}

ZTR_API int ZTRfeasibility(ZTRmodel *model, ZTRmodel **feasP) {
    if (int rc = begin_derive(model, feasP)) return rc;
    ZTRmodel *f = derive_copy(model);
    if (!f) return set_error(model, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory");
    ModelData &d = f->data;
    // Coefficients are zeroed in place, so the array keeps one entry per column, while the other
    // objective parts are emptied. The sense is left alone, as it makes no difference to a zero
    // objective.
    std::fill(d.vars.obj.begin(), d.vars.obj.end(), 0.0);
    d.objcon = 0.0;
    d.qobj = QTerms();
    d.objn.clear();
    d.pwl.clear();
    d.nlobj = NLTree();
    *feasP = f;
    return 0;
}

ZTR_API int ZTRsinglescenariomodel(ZTRmodel *model, ZTRmodel **singleP) {
    if (int rc = begin_derive(model, singleP)) return rc;
    const int n = model->data.num_scenarios, k = int_param(model->env, P_ScenarioNumber);
    // Tested ahead of the range, or a model without scenarios would be reported as having a bad
    // ScenarioNumber, since 0 >= 0.
    if (n == 0)
        return set_error(model, ZTR_ERROR_DATA_NOT_AVAILABLE,
                         "Unable to create single scenario model: the model has no scenarios");
    // Scenarios count from 0: with n = 3 the numbers 0 to 2 pass and 3 is refused.
    if (k >= n)
        return set_error(model, ZTR_ERROR_INDEX_OUT_OF_RANGE,
                         "Unable to create single scenario model: ScenarioNumber %d is out of range (the model has %d "
                         "scenario%s)",
                         k, n, n == 1 ? "" : "s");
    ZTRmodel *single = derive_copy(model);
    if (!single) return set_error(model, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory");
    take_scenario(single->data, k);
    *singleP = single;
    return 0;
}

ZTR_API int ZTRconverttofixed(ZTRmodel *model) {
    if (int rc = check_model(model)) return rc;
    if (int rc = check_not_busy(model)) return rc;
    // The solution describes the updated data only, and the update in append_rows would apply
    // queued changes together with the new rows.
    if (!model->pending.empty())
        return set_error(model, ZTR_ERROR_NOT_SUPPORTED,
                         "Error: model has pending changes, not supported for ZTRconverttofixed()");
    const std::vector<double> *x = current_solution(model);
    if (!x)
        return set_error(model, ZTR_ERROR_DATA_NOT_AVAILABLE,
                         "Unable to convert to fixed model: no solution available");
    std::vector<double> sol = *x;
    std::vector<FixedRow> rows;
    make_fixed(model->data, sol, int_tol(model), rows);
    // The old solution belongs to the model before the conversion.
    discard_solution(model);
    // make_fixed wrote straight to the data instead of going through the adders, so the change is
    // recorded by hand here.
    model->names_valid = false;
    model->update_count++;
    return append_rows(model, rows);
}

// Finds the largest absolute violation of each kind and logs it with the element's name. Linear
// and quadratic constraints share one figure. The solution is read in place without a copy, as
// nothing here alters the model.
ZTR_API int ZTRprintquality(ZTRmodel *model) {
    if (int rc = check_model(model)) return rc;
    if (int rc = check_not_busy(model)) return rc;
    const std::vector<double> *xp = current_solution(model);
    if (!xp)
        return set_error(model, ZTR_ERROR_DATA_NOT_AVAILABLE,
                         "Unable to report solution quality: no solution available");
    const std::vector<double> &x = *xp;
    const ModelData &d = model->data;
    const double itol = int_tol(model);
    Worst bound, constr, integ;
    for (size_t j = 0; j < d.vars.size(); ++j) {
        std::string name = elem_label(d.vars, j, "C");
        char t = d.vars.vtype[j];
        double lb = d.vars.lb[j], ub = d.vars.ub[j];
        if (t == ZTR_BINARY) {
            lb = std::max(lb, 0.0);
            ub = std::min(ub, 1.0);
        }
        bool semi = t == ZTR_SEMICONT || t == ZTR_SEMIINT;
        // A semi-continuous or semi-integer variable at zero is within its domain whatever its
        // bounds; with [2, 10] it would otherwise show a violation of 2.
        if (!(semi && std::fabs(x[j]) <= itol)) {
            double vio = 0.0;
            // Infinite sides are skipped, and a point inside the bounds gives 0. With lb = 1 and x
            // = 0.9 the violation is 0.1.
            if (lb > -DERIVED_INF) vio = std::max(vio, lb - x[j]);
            if (ub < DERIVED_INF) vio = std::max(vio, x[j] - ub);
            bound.offer(vio, name);
        }
        // The distance to the nearest integer, so 2.98 gives 0.02.
        if (is_discrete(t)) integ.offer(std::fabs(x[j] - std::nearbyint(x[j])), name);
    }
    for (size_t i = 0; i < d.constrs.size(); ++i) {
        double act = 0.0, lo, hi;
        VecView r = d.constrs.row.row(i);
        for (size_t k = 0; k < r.size(); ++k) act += r.val[k] * x[(size_t) r.ind[k]];
        // Both ends are measured whatever the row's sense, which also covers range rows: an
        // activity of 10.5 under an upper end of 10 gives 0.5.
        row_bounds(d, i, lo, hi);
        double vio = 0.0;
        if (lo > -DERIVED_INF) vio = std::max(vio, lo - act);
        if (hi < DERIVED_INF) vio = std::max(vio, act - hi);
        constr.offer(vio, elem_label(d.constrs, i, "R"));
    }
    for (size_t i = 0; i < d.qconstrs.size(); ++i) {
        double act = 0.0;
        const SparseVec &l = d.qconstrs.lin[i];
        for (size_t k = 0; k < l.size(); ++k) act += l.val[k] * x[(size_t) l.ind[k]];
        const QTerms &q = d.qconstrs.quad[i];
        // Each entry adds val * x[row] * x[col] once, so a square p v^2 is a single entry with row
        // and col both v.
        for (size_t k = 0; k < q.size(); ++k) act += q.val[k] * x[(size_t) q.row[k]] * x[(size_t) q.col[k]];
        double rhs = d.qconstrs.rhs[i], vio = 0.0;
        char s = d.qconstrs.sense[i];
        // An equality passes both tests and is measured on both sides. With rhs 4 and activity 5,
        // <= and = give 1, and >= gives 0.
        if (s != ZTR_GREATER_EQUAL) vio = std::max(vio, act - rhs);
        if (s != ZTR_LESS_EQUAL) vio = std::max(vio, rhs - act);
        constr.offer(vio, elem_label(d.qconstrs, i, "QC"));
    }
    log_line(model->env, "");
    log_line(model->env, "Quality of the current solution:");
    log_line(model->env, quality_line("Worst bound violation", bound).c_str());
    log_line(model->env, quality_line("Worst constraint violation", constr).c_str());
    log_line(model->env, quality_line("Worst integrality violation", integ).c_str());
    return 0;
}

}  // extern "C"
