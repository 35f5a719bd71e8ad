// The model as an engine problem: its columns, rows and objectives
// flattened from the store, the route (HiGHS or the nonlinear engine), and
// the exact linear formulations HiGHS needs for what it has no direct form
// for.
#include <algorithm>
#include <cmath>

#include "engines/dispatch.hpp"
#include "store/row_bounds.hpp"
#include "reform/reform_genconstr.hpp"
#include "reform/reform.hpp"
#include "solve/solve_run.hpp"

namespace ztr {

namespace {

// Quadratic objectives of at least this many terms may go to HiGHS before
// their convexity is known (see build_problem).
constexpr size_t kUnverifiedFrom = 10000;

// Whether the model needs the nonlinear engine whatever its general
// constraints (those go there only when they have no exact linear form);
// a quadratic objective's convexity is tested on up to `threads` threads.
// With `unverified`, a large quadratic objective over continuous columns
// whose verdict is not known yet counts as convex, and *unverified is set.
bool nl_engine_needed(const ModelData &d, int threads, bool *unverified) {
    if (d.qconstrs.size() > 0 || d.nlcons.size() > 0 || d.nlobj.size() > 0) return true;
    if (d.qobj.size() == 0) return false;
    for (char t : d.vars.vtype)
        if (t != 'C') return true;
    const int n = (int) d.vars.size();
    const double sign = d.objsense == ZTR_MAXIMIZE ? -1.0 : 1.0;
    if (unverified && d.qobj.size() >= kUnverifiedFrom &&
        !engine_quadratic_psd_known(n, d.qobj.row, d.qobj.col, d.qobj.val, sign)) {
        *unverified = true;
        return false;
    }
    return !engine_quadratic_is_psd(n, d.qobj.row, d.qobj.col, d.qobj.val, sign, threads);
}

std::vector<SosSet> sos_sets(const ModelData &d);
std::vector<PwlTerm> pwl_terms(const ModelData &d);

// Copies the nonlinear parts of `d` (with its SOS constraints and
// piecewise-linear objective terms) into `p.nl`: the problem's route is
// then the nonlinear engine.
void nl_attach(const ModelData &d, EngineProblem &p) {
    auto nl = std::make_shared<NlParts>();
    nl->qlin = d.qconstrs.lin;
    nl->qquad = d.qconstrs.quad;
    nl->qsense = d.qconstrs.sense;
    nl->qrhs = d.qconstrs.rhs;
    nl->trees = d.nlcons.tree;
    nl->tsense = d.nlcons.sense;
    nl->trhs = d.nlcons.rhs;
    nl->obj = d.nlobj;
    nl->gencons = d.gencons.gc;
    nl->sos = sos_sets(d);
    nl->pwl = pwl_terms(d);
    p.nl = std::move(nl);
}

// Objective k as a dense vector (objective 0 is the primary objective
// unless it was given as objective number 0).
EngineObjective objective(const ModelData &d, int k) {
    EngineObjective o;
    int n = (int) d.vars.size();
    o.coef.assign(n, 0.0);
    if (k < (int) d.objn.size() && d.objn[k].defined) {
        const ObjN &x = d.objn[k];
        for (size_t t = 0; t < x.terms.ind.size(); t++)
            if (x.terms.ind[t] >= 0 && x.terms.ind[t] < n) o.coef[x.terms.ind[t]] += x.terms.val[t];
        o.constant = x.constant;
        o.priority = x.priority;
        o.weight = x.weight;
        o.abstol = x.abstol;
        o.reltol = x.reltol;
    } else if (k == 0) {
        o.coef = d.vars.obj;
        o.constant = d.objcon;
    } else {
        o.weight = 0.0;
    }
    return o;
}

}  // namespace

void problem_rows(const ModelData &d, EngineProblem &p) {
    const size_t r = d.constrs.size();
    p.rbeg.assign(1, 0);
    p.rbeg.reserve(r + 1);
    p.rind.clear();
    p.rval.clear();
    p.rind.reserve(d.constrs.row.nnz());
    p.rval.reserve(d.constrs.row.nnz());
    for (size_t i = 0; i < r; i++) {
        VecView row = d.constrs.row.row(i);
        for (size_t t = 0; t < row.size(); t++) {
            if (row.val[t] == 0.0) continue;
            p.rind.push_back(row.ind[t]);
            p.rval.push_back(row.val[t]);
        }
        p.rbeg.push_back((int) p.rind.size());
    }
}

namespace {

// Whether the primary objective is the columns' own costs (not one given
// as objective number 0).
bool column_costs(const ModelData &d) { return d.objn.empty() || !d.objn[0].defined; }

}  // namespace

void complete_problem(const ModelData &d, EngineProblem &p) {
    if (p.rbeg.empty()) problem_rows(d, p);
    if (p.lb.size() != (size_t) p.ncols || p.ub.size() != (size_t) p.ncols) {
        p.lb = d.vars.lb;
        p.ub = d.vars.ub;
    }
    if (p.rlo.size() != (size_t) p.nrows || p.rhi.size() != (size_t) p.nrows) row_bounds(d.constrs, p.rlo, p.rhi);
    problem_costs(d, p);
}

void problem_costs(const ModelData &d, EngineProblem &p) {
    if (p.multi.empty() && p.obj.size() != (size_t) p.ncols) p.obj = objective(d, 0).coef;
}

namespace {

// The model's columns, rows and objectives as they stand, the same for both
// routes. Fails (with the model's error set) for objectives the engines do
// not take in a multi-objective model. With `defer`, the compressed rows,
// the column bounds, the costs and the row bounds may be left out (see
// build_problem).
int flatten(ZTRmodel *m, EngineProblem &p, bool defer) {
    const ModelData &d = m->data;
    const int n = (int) d.vars.size();
    const int r = (int) d.constrs.size();
    // They are left out only where nothing below reads them.
    const bool whole = !defer || d.gencons.size() > 0 || d.sos.size() > 0 || !d.pwl.empty();
    p.name = d.name;
    p.ncols = n;
    p.nrows = r;
    p.sense = d.objsense == ZTR_MAXIMIZE ? -1 : 1;
    if (whole) {
        p.lb = d.vars.lb;
        p.ub = d.vars.ub;
    }
    p.vtype = d.vars.vtype;
    {
        auto vb = d.vars.extra.find(extra_key::vbasis);
        auto cb = d.constrs.extra.find(extra_key::cbasis);
        if (vb != d.vars.extra.end() && cb != d.constrs.extra.end() && vb->second.num.size() >= (size_t) n &&
            cb->second.num.size() >= (size_t) r) {
            for (int j = 0; j < n; j++) p.vbasis.push_back((int) vb->second.num[j]);
            for (int i = 0; i < r; i++) p.cbasis.push_back((int) cb->second.num[i]);
        }
    }
    {
        auto it = d.vars.extra.find(extra_key::start);
        if (it != d.vars.extra.end()) {
            p.start = it->second.num;
            p.start.resize(n, ZTR_UNDEFINED);
        }
    }
    if (whole) {
        problem_rows(d, p);
        row_bounds(d.constrs, p.rlo, p.rhi);
    }
    int nobj = num_objectives(d);
    if (nobj >= 2) {
        // Nonlinear rows and general constraints go with the nonlinear
        // engine's hierarchy; the objectives themselves stay linear.
        if (d.qobj.size() > 0 || d.nlobj.size() > 0)
            return set_error(m, ZTR_ERROR_NOT_SUPPORTED,
                             d.qobj.size() > 0 ? "Quadratic objectives in multi-objective models are not supported"
                                               : "Nonlinear objectives in multi-objective models are not supported");
        for (int k = 0; k < nobj; k++) p.multi.push_back(objective(d, k));
    } else if (whole || !column_costs(d)) {
        EngineObjective o = objective(d, 0);
        p.obj = std::move(o.coef);
        p.objcon = o.constant;
    } else {
        p.objcon = d.objcon;  // the costs are the columns' own (see problem_costs)
    }
    p.qrow = d.qobj.row;
    p.qcol = d.qobj.col;
    p.qval = d.qobj.val;
    return 0;
}

// The model's SOS constraints and piecewise-linear objective terms.
std::vector<SosSet> sos_sets(const ModelData &d) {
    std::vector<SosSet> sets;
    for (size_t k = 0; k < d.sos.size(); k++) {
        SosSet st;
        st.type = d.sos.type[k];
        st.vars = d.sos.members[k].ind;
        st.weights = d.sos.members[k].val;
        sets.push_back(std::move(st));
    }
    return sets;
}

std::vector<PwlTerm> pwl_terms(const ModelData &d) {
    std::vector<PwlTerm> pwl;
    for (size_t j = 0; j < d.pwl.size() && j < d.vars.size(); j++) {
        if (d.pwl[j].x.empty()) continue;
        PwlTerm t;
        t.var = (int) j;
        t.x = d.pwl[j].x;
        t.y = d.pwl[j].y;
        pwl.push_back(std::move(t));
    }
    return pwl;
}

// The refusal of a formulation, or the nonlinear engine when the refusal is
// one it overcomes (`nl_states`) and it can be loaded: 0 and `scip` set, or
// the error (with the model's error text set).
int refused(ZTRmodel *m, int rc, const std::string &err, bool nl_states, bool &scip) {
    std::string why;
    if (!nl_states || !engine_nonlinear_available(why))
        return set_error(m, rc, "%s%s%s", err.c_str(), why.empty() ? "" : "; ", why.c_str());
    scip = true;
    return 0;
}

// Whether `v` is at or beyond the engines' infinity on its upper side.
bool beyond_up(double v) { return v >= kInfiniteBound; }

// The verdict a part that asks for a point at the engines' infinity gives:
// INFEASIBLE when its bounds keep it from going that far (`reach` below
// the infinity), else INF_OR_UNBD. The worse of it and `verdict` (0: none).
int with_verdict(int verdict, double reach) {
    if (verdict == ZTR_STATUS_INFEASIBLE || reach < kInfiniteBound) return ZTR_STATUS_INFEASIBLE;
    return ZTR_STATUS_INF_OR_UNBD;
}

// The upper bound a column's value may take (a binary's at most 1).
double column_top(const ModelData &d, size_t j) {
    return d.vars.vtype[j] == ZTR_BINARY ? std::min(d.vars.ub[j], 1.0) : d.vars.ub[j];
}

// The largest activity row `i` of `d` reaches within the column bounds,
// its coefficients times `s` (+1 or -1).
double row_reach(const ModelData &d, size_t i, double s) {
    VecView row = d.constrs.row.row(i);
    double top = 0.0;
    for (size_t k = 0; k < row.size(); ++k) {
        const double a = s * row.val[k];
        const size_t j = (size_t) row.ind[k];
        const double b = a > 0.0 ? column_top(d, j) : a < 0.0 ? -d.vars.lb[j] : 0.0;
        if (beyond_up(b)) return ZTR_INFINITY;
        top += std::fabs(a) * b;
    }
    return top;
}

}  // namespace

bool beyond_infinity_part(const ModelData &d, BeyondPart &part,
                          const std::function<bool(const BeyondPart &)> &allowed) {
    // The bounds row `i` reaches its end through, its coefficients times `s`.
    auto row_part = [&](size_t i, double s) {
        BeyondPart b;
        b.row = (int) i;
        VecView row = d.constrs.row.row(i);
        for (size_t k = 0; k < row.size(); ++k) {
            const double a = s * row.val[k];
            if (a > 0.0) b.ub.push_back(row.ind[k]);
            if (a < 0.0) b.lb.push_back(row.ind[k]);
        }
        return b;
    };
    auto offer = [&](BeyondPart b) {
        if (!allowed(b)) return false;
        part = std::move(b);
        return true;
    };
    for (size_t i = 0; i < d.constrs.size(); ++i) {
        double lo, hi;
        row_bounds(d.constrs, i, lo, hi);
        if (beyond_up(lo) && row_reach(d, i, 1.0) < kInfiniteBound && offer(row_part(i, 1.0))) return true;
        if (beyond_up(-hi) && row_reach(d, i, -1.0) < kInfiniteBound && offer(row_part(i, -1.0))) return true;
    }
    for (size_t j = 0; j < d.vars.size(); ++j) {
        if (d.vars.vtype[j] == ZTR_SEMICONT || d.vars.vtype[j] == ZTR_SEMIINT) continue;
        const bool low = beyond_up(d.vars.lb[j]) && column_top(d, j) < kInfiniteBound;
        const bool high = beyond_up(-d.vars.ub[j]) && -d.vars.lb[j] < kInfiniteBound;
        if ((low || high) && offer(BeyondPart{-1, -1, {(int) j}, {(int) j}})) return true;
    }
    for (size_t k = 0; k < d.gencons.gc.size(); ++k) {
        const GenConstr &g = d.gencons.gc[k];
        if (g.resvar < 0) continue;
        const size_t r = (size_t) g.resvar;
        if (g.type == ZTR_GENCONSTR_MAX && beyond_up(g.constant) && column_top(d, r) < kInfiniteBound &&
            offer(BeyondPart{-1, (int) k, {}, {g.resvar}}))
            return true;
        if (g.type == ZTR_GENCONSTR_MIN && beyond_up(-g.constant) && -d.vars.lb[r] < kInfiniteBound &&
            offer(BeyondPart{-1, (int) k, {g.resvar}, {}}))
            return true;
    }
    return false;
}

int beyond_infinity_verdict(const ModelData &d) {
    int verdict = 0;
    const ConstrData &c = d.constrs;
    for (size_t i = 0; i < c.size(); ++i) {
        // A row that is no range has its right-hand side for its bounds.
        if (std::fabs(c.rhs[i]) < kInfiniteBound && (i >= c.rlo.size() || std::isnan(c.rlo[i]))) continue;
        double lo, hi;
        row_bounds(d.constrs, i, lo, hi);
        if (beyond_up(lo)) verdict = with_verdict(verdict, row_reach(d, i, 1.0));
        if (beyond_up(-hi)) verdict = with_verdict(verdict, row_reach(d, i, -1.0));
    }
    for (size_t j = 0; j < d.vars.size(); ++j) {
        // A semi-continuous column may still be 0.
        if (d.vars.vtype[j] == ZTR_SEMICONT || d.vars.vtype[j] == ZTR_SEMIINT) continue;
        if (beyond_up(d.vars.lb[j])) verdict = with_verdict(verdict, column_top(d, j));
        if (beyond_up(-d.vars.ub[j])) verdict = with_verdict(verdict, -d.vars.lb[j]);
    }
    // The maximum of anything and a constant at the infinity is there too.
    for (const GenConstr &g : d.gencons.gc) {
        if (g.resvar < 0) continue;
        const size_t r = (size_t) g.resvar;
        if (g.type == ZTR_GENCONSTR_MAX && beyond_up(g.constant)) verdict = with_verdict(verdict, column_top(d, r));
        if (g.type == ZTR_GENCONSTR_MIN && beyond_up(-g.constant)) verdict = with_verdict(verdict, -d.vars.lb[r]);
    }
    return verdict;
}

int build_problem(ZTRmodel *m, EngineProblem &p, std::vector<char> *relied, bool defer, bool unverified) {
    const ModelData &d = m->data;
    int rc = refuse_removed_vars(m);
    if (rc) return rc;
    if ((rc = flatten(m, p, defer))) return rc;
    std::vector<SosSet> sets = sos_sets(d);
    std::vector<PwlTerm> pwl = pwl_terms(d);
    if (!p.multi.empty() && !pwl.empty())
        return set_error(m, ZTR_ERROR_NOT_SUPPORTED,
                         "Piecewise-linear objectives in multi-objective models are not supported");

    // The route, decided here once. What HiGHS cannot solve exactly goes to
    // the nonlinear engine: quadratic rows, integer or non-convex quadratic
    // objectives and expression trees always (NonlinearEngine 1 sends every
    // model there: its callbacks then reach every node of the search);
    // piecewise-linear objectives, SOS and general constraints when they have
    // no exact linear form over the model's bounds, which the nonlinear
    // engine needs none for (it states all three itself).
    // Only a plain QP may go to HiGHS before its convexity is known: the
    // formulations of other parts have other routes.
    unverified = unverified && d.gencons.size() == 0 && sets.empty() && pwl.empty();
    bool scip = nl_engine_needed(d, int_param(m->env, P_Threads), unverified ? &p.q_unverified : nullptr) ||
                int_param(m->env, P_NonlinearEngine) == 1;
    if (!scip && !pwl.empty()) {
        std::string err;
        bool nl_states = false;
        if ((rc = check_pwl(p, pwl, err, nl_states)) && (rc = refused(m, rc, err, nl_states, scip))) return rc;
    }
    // The formulations of general and SOS constraints are made beside the
    // problem, over its columns, and join it only when every one of them
    // exists.
    EngineProblem formulated;
    std::vector<char> relied_here;
    const bool formulate = !scip && (d.gencons.size() > 0 || !sets.empty());
    if (formulate) {
        formulated = formulation_base(p);
        std::string err;
        // The extra columns of SOS formulations would not be in the
        // objectives of a multi-objective model; the nonlinear engine needs none.
        if (!p.multi.empty() && !sets.empty()) {
            rc = ZTR_ERROR_NOT_SUPPORTED;
            err = "SOS constraints in multi-objective models need the nonlinear engine";
        }
        if (!rc && d.gencons.size() > 0)
            rc = reformulate_genconstrs(formulated, d, err, relied ? &relied_here : nullptr);
        if (!rc) rc = reformulate_sos(formulated, sets, err);
        if (!rc) rc = check_formulation_range(formulated, p.ncols, err);
        if (rc && (rc = refused(m, rc, err, rc == ZTR_ERROR_NOT_SUPPORTED, scip))) return rc;
    }
    // HiGHS takes no quadratic objective beside integer columns, which the
    // formulations above (and those of piecewise-linear objectives) bring:
    // such a model goes to the nonlinear engine, which states them itself.
    auto brings_integers = [&] {
        if (!pwl.empty()) return true;
        if (!formulate) return false;
        const size_t own = std::min(formulated.vtype.size(), (size_t) p.ncols);
        return std::any_of(formulated.vtype.begin() + (long) own, formulated.vtype.end(),
                           [](char t) { return t != 'C'; });
    };
    std::string unavailable;
    if (!scip && !p.qval.empty() && brings_integers() && engine_nonlinear_available(unavailable)) scip = true;

    if (scip) {
        p.q_unverified = false;
        nl_attach(d, p);
        // The nonlinear engine fails on non-binary variables where it needs
        // binaries (and cannot be freed after failing so): the same check as
        // the linear rewrites', before the hand-over.
        std::string err;
        if ((rc = check_genconstr_binaries(p, d, err))) return set_error(m, rc, "%s", err.c_str());
        return 0;
    }
    if (formulate) {
        append_formulation(p, formulated);
        if (relied && d.gencons.size() > 0) *relied = std::move(relied_here);
    }
    std::string err;
    if ((rc = reformulate_pwl(p, pwl, err))) return set_error(m, rc, "%s", err.c_str());
    p.formulated = formulate || !pwl.empty();
    return 0;
}

}  // namespace ztr
