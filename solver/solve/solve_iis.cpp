// The IIS of an infeasible model: a deletion filter over its rows and
// bounds, whose result the IIS attributes read.
#include <algorithm>

#include "engines/dispatch.hpp"
#include "solve/solve_run.hpp"

using namespace ztr;

namespace {

// Forced membership of each element of `c` (attribute `name`): 1 in, 0
// out, -1 free.
std::vector<int> forced(const ElemCommon &c, const char *name, size_t n) {
    std::vector<int> f(n, -1);
    auto it = c.extra.find(name);
    if (it != c.extra.end())
        for (size_t i = 0; i < n && i < it->second.num.size(); i++) f[i] = (int) it->second.num[i];
    return f;
}

void log_iis(ZTRmodel *m, const SolveState &s) {
    int nr = 0, nb = 0;
    for (int v : s.iis_constr) nr += v;
    for (size_t j = 0; j < s.iis_lb.size(); j++) nb += s.iis_lb[j] + s.iis_ub[j];
    logf(m->env, "IIS computed: %d constraints, %d bounds", nr, nb);
}

// A model with a part that asks for a point at the engines' infinity,
// which no engine holds: a part that cannot reach that far within the
// column bounds is infeasible by itself, with those bounds, and is the
// IIS (with the members forced in besides).
int beyond_infinity_iis(ZTRmodel *m, SolveState &s, const IisRequest &req, const std::vector<int> &force_gen) {
    const ModelData &d = m->data;
    auto out = [](const std::vector<int> &f, int i) { return i >= 0 && f[(size_t) i] == 0; };
    auto allowed = [&](const BeyondPart &b) {
        if (out(req.force_row, b.row) || out(force_gen, b.gencon)) return false;
        for (int j : b.lb)
            if (out(req.force_lb, j)) return false;
        for (int j : b.ub)
            if (out(req.force_ub, j)) return false;
        return true;
    };
    BeyondPart part;
    if (!beyond_infinity_part(d, part, allowed))
        return set_error(m, ZTR_ERROR_NOT_SUPPORTED,
                         "IIS of a model that asks for a value at or beyond 1e20, the engines' infinity, "
                         "is not supported where its bounds let it go that far");
    auto with_forced = [](const std::vector<int> &f, std::vector<int> &in, bool &extra) {
        for (size_t i = 0; i < f.size(); i++)
            if (f[i] == 1 && !in[i]) in[i] = 1, extra = true;
    };
    s.iis_constr.assign(d.constrs.size(), 0);
    s.iis_lb.assign(d.vars.size(), 0);
    s.iis_ub.assign(d.vars.size(), 0);
    s.iis_genconstr.assign(d.gencons.size(), 0);
    if (part.row >= 0) s.iis_constr[(size_t) part.row] = 1;
    if (part.gencon >= 0) s.iis_genconstr[(size_t) part.gencon] = 1;
    for (int j : part.lb) s.iis_lb[(size_t) j] = 1;
    for (int j : part.ub) s.iis_ub[(size_t) j] = 1;
    bool extra = false;
    with_forced(req.force_row, s.iis_constr, extra);
    with_forced(req.force_lb, s.iis_lb, extra);
    with_forced(req.force_ub, s.iis_ub, extra);
    with_forced(force_gen, s.iis_genconstr, extra);
    s.iis_sos.assign(d.sos.size(), 0);
    s.iis_qconstr.assign(d.qconstrs.size(), 0);
    s.iis_minimal = !extra;
    s.iis_valid = true;
    log_iis(m, s);
    return 0;
}

// The deletion filter over rows and bounds; the result goes to the IIS
// attributes.
int run_iis(ZTRmodel *m) {
    SolveState &s = solve_state(m);
    s.iis_valid = false;
    const ModelData &d = m->data;
    EngineProblem p;
    IisRequest req;
    req.force_row = forced(d.constrs, extra_key::iisconstrforce, d.constrs.size());
    req.force_lb = forced(d.vars, extra_key::iislbforce, d.vars.size());
    req.force_ub = forced(d.vars, extra_key::iisubforce, d.vars.size());
    const std::vector<int> force_gen = forced(d.gencons, extra_key::iisgenconstrforce, d.gencons.size());
    if (beyond_infinity_verdict(d)) return beyond_infinity_iis(m, s, req, force_gen);
    if (d.sos.size() > 0)
        return set_error(m, ZTR_ERROR_NOT_SUPPORTED, "IIS of models with SOS constraints is not supported");
    std::vector<char> relied;
    int rc = build_problem(m, p, &relied);
    if (rc) return rc;
    // Rows only the nonlinear engine states have no IIS here.
    if (p.nl && (d.qconstrs.size() > 0 || d.gencons.size() > 0 || d.nlcons.size() > 0))
        return set_error(m, ZTR_ERROR_NOT_SUPPORTED,
                         "IIS of models with quadratic, general or nonlinear constraints is not supported");
    p.nl.reset();  // the objective plays no part in an IIS
    // General constraints and piecewise-linear objectives are stated by
    // rows and columns beyond the model's own, which stay whole, and by
    // bounds of the model's columns, which stay too: the filter tests the
    // rest, and the general constraints count as part of the result.
    for (size_t j = 0; j < d.pwl.size() && j < relied.size(); j++)
        if (!d.pwl[j].x.empty()) relied[j] = 1;
    bool kept = false;
    for (int f : force_gen)
        if (f == 0)
            return set_error(m, ZTR_ERROR_NOT_SUPPORTED, "IIS with general constraints left out is not supported");
    for (size_t j = 0; j < relied.size(); j++) {
        if (!relied[j]) continue;
        if (req.force_lb[j] == 0 || req.force_ub[j] == 0)
            return set_error(m, ZTR_ERROR_NOT_SUPPORTED,
                             "IIS with the bounds of %s left out is not supported: a general constraint "
                             "or piecewise-linear objective relies on them",
                             elem_label(d.vars, j, "C").c_str());
        req.force_lb[j] = req.force_ub[j] = 1;
        kept = true;
    }
    // Members forced in are not tested: the result is not claimed minimal.
    auto any_in = [](const std::vector<int> &f) { return std::find(f.begin(), f.end(), 1) != f.end(); };
    kept = kept || any_in(req.force_row) || any_in(req.force_lb) || any_in(req.force_ub);
    req.force_row.resize((size_t) p.nrows, 1);
    req.force_lb.resize((size_t) p.ncols, 1);
    req.force_ub.resize((size_t) p.ncols, 1);
    kept = kept || d.gencons.size() > 0 || (size_t) p.nrows > d.constrs.size();
    EngineOptions o = options_of(m->env);
    SolveRun run(m, s, p.ncols);
    EngineHooks h;
    h.interrupt = [&]() { return run.stop_wanted(); };
    if (m->cb) {
        h.progress = [&](const EngineHooks::Progress &pr) {
            CbData cd;
            cd.where = pr.where == ZTR_CB_POLLING ? ZTR_CB_POLLING : ZTR_CB_IIS;
            cd.pr = pr;
            return invoke(run, cd);
        };
    }
    IisResult out;
    std::string err;
    rc = engine_iis(p, o, h, req, out, err);
    if (run.cb_failed) return callback_failure(m, run, "IIS computation");
    if (rc == ZTR_ERROR_CALLBACK) return set_error(m, rc, "IIS computation interrupted");
    if (rc) return set_error(m, rc, "%s", err.c_str());
    out.row.resize(d.constrs.size());
    out.lb.resize(d.vars.size());
    out.ub.resize(d.vars.size());
    s.iis_constr = out.row;
    s.iis_lb = out.lb;
    s.iis_ub = out.ub;
    s.iis_sos.assign(d.sos.size(), 0);
    s.iis_qconstr.assign(d.qconstrs.size(), 0);
    s.iis_genconstr.assign(d.gencons.size(), 1);
    s.iis_minimal = out.minimal && !kept;
    s.iis_valid = true;
    log_iis(m, s);
    return 0;
}

}  // namespace

extern "C" {

ZTR_API int ZTRcomputeIIS(ZTRmodel *model) { return foreground_solve(model, run_iis); }

}  // extern "C"
