// The IIS of an infeasible model: a deletion filter over its rows and
// bounds, whose result the IIS attributes read.
#include "engines/dispatch.hpp"
#include "solve/solve_run.hpp"

using namespace ztr;

namespace {

// The deletion filter over rows and bounds; the result goes to the IIS
// attributes.
int run_iis(ZTRmodel *m) {
    SolveState &s = solve_state(m);
    s.iis_valid = false;
    const ModelData &d = m->data;
    EngineProblem p;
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
    IisRequest req;
    auto force = [&](ElemCommon &c, const char *name, size_t n) {
        std::vector<int> f(n, -1);
        auto it = c.extra.find(name);
        if (it != c.extra.end())
            for (size_t i = 0; i < n && i < it->second.num.size(); i++) f[i] = (int) it->second.num[i];
        return f;
    };
    req.force_row = force(m->data.constrs, "iisconstrforce", d.constrs.size());
    req.force_lb = force(m->data.vars, "iislbforce", d.vars.size());
    req.force_ub = force(m->data.vars, "iisubforce", d.vars.size());
    // General constraints and piecewise-linear objectives are stated by
    // rows and columns beyond the model's own, which stay whole, and by
    // bounds of the model's columns, which stay too: the filter tests the
    // rest, and the general constraints count as part of the result.
    for (size_t j = 0; j < d.pwl.size() && j < relied.size(); j++)
        if (!d.pwl[j].x.empty()) relied[j] = 1;
    bool kept = false;
    {
        std::vector<int> fg = force(m->data.gencons, "iisgenconstrforce", d.gencons.size());
        for (int f : fg)
            if (f == 0)
                return set_error(m, ZTR_ERROR_NOT_SUPPORTED, "IIS with general constraints left out is not supported");
    }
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
    int nr = 0, nb = 0;
    for (int v : out.row) nr += v;
    for (size_t j = 0; j < out.lb.size(); j++) nb += out.lb[j] + out.ub[j];
    logf(m->env, "IIS computed: %d constraints, %d bounds", nr, nb);
    return 0;
}

}  // namespace

extern "C" {

ZTR_API int ZTRcomputeIIS(ZTRmodel *model) { return foreground_solve(model, run_iis); }

}  // extern "C"
