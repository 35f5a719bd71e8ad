// Tuning: parameter sets tried on the model, ranked, and handed out
// (files/file_params.cpp writes them as parameter files).
#include <algorithm>
#include <chrono>

#include "solve/solve_run.hpp"

using namespace ztr;

namespace {

// Tuning: a few parameter sets that the engine reacts to, each solved once
// quietly; the sets are ranked by outcome and time, best first. The tuner
// callback is called between trials on the calling thread.
int run_tune(ZTRmodel *m) {
    SolveState &s = solve_state(m);
    // This is a copy, and each candidate starts from it. The trials hand their sets to run_solve
    // by pointer, so tuning itself writes nothing to the environment's parameters.
    const ParamValues base = m->env->params;
    bool mip = false;
    for (char t : m->data.vars.vtype) mip = mip || t != 'C';
    // SOS constraints make the model a MIP for tuning even when its columns are all continuous.
    mip = mip || m->data.sos.size() > 0;
    std::vector<ParamValues> cands;
    auto with = [&](std::initializer_list<std::pair<int, double>> changes) {
        ParamValues pv = base;
        for (auto &c : changes) pv.num[c.first] = c.second;
        cands.push_back(pv);
    };
    // The unchanged set goes in first, so after the stable sort it stays ahead of a set with the
    // same rank and time.
    cands.push_back(base);
    with({{P_Presolve, 0}});
    with({{P_Presolve, 2}});
    if (mip) {
        with({{P_Seed, base.num[P_Seed] + 1}});
        with({{P_Heuristics, 0.2}});
        with({{P_Heuristics, 0.0}});
    } else {
        with({{P_Method, 0}});
        with({{P_Method, 1}});
        with({{P_Method, 2}});
    }
    // A negative budget means no limit. A budget of 0 stops the loop before the first trial and
    // leaves no results.
    const double budget = base.num[P_TuneTimeLimit];
    struct Trial {
        size_t cand;
        int rank;
        double time;
    };
    std::vector<Trial> trials;
    SolveRun run(m, s, (int) m->data.vars.size());
    const auto t0 = std::chrono::steady_clock::now();
    logf(m->env, "Tuning %zu parameter sets", cands.size());
    for (size_t k = 0; k < cands.size(); k++) {
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (budget >= 0 && elapsed >= budget) break;
        if (run.stop_wanted()) break;
        if (m->cb) {
            CbData cd;
            cd.where = ZTR_CB_POLLING;
            cd.pr.runtime = elapsed;
            // A failed callback ends tuning with its error. The results of an earlier tuning
            // survive, because tune_results is replaced only after the loop.
            if (invoke(run, cd) && run.cb_failed) {
                s.clear_result();
                return callback_failure(m, run, "tuning");
            }
        }
        ParamValues pv = cands[k];
        // Cuts the trial to what is left: with a budget of 10, 7.5 seconds elapsed and a limit of
        // 100, it gets 2.5. Only the copy `pv` is cut, so the set handed out later keeps its own
        // limit.
        if (budget >= 0) pv.num[P_TimeLimit] = std::min(pv.num[P_TimeLimit], std::max(0.0, budget - elapsed));
        int rc = run_solve(m, &pv, true);
        if (rc) {
            s.clear_result();
            return rc;
        }
        int st = s.res.status;
        // Rank 0 means the trial settled the model, and rank 1 any other end, such as a time
        // limit.
        int rank = st == ZTR_STATUS_OPTIMAL || st == ZTR_STATUS_INFEASIBLE || st == ZTR_STATUS_UNBOUNDED ||
                           st == ZTR_STATUS_INF_OR_UNBD
                       ? 0
                       : 1;
        trials.push_back({k, rank, s.res.runtime});
        logf(m->env, "Tuning trial %zu: status %d, %.3f seconds", k, st, s.res.runtime);
    }
    s.clear_result();
    // Rank goes before time: a trial settled in 8 seconds beats one that gave up after 0.5.
    std::stable_sort(trials.begin(), trials.end(), [](const Trial &a, const Trial &b) {
        return a.rank != b.rank ? a.rank < b.rank : a.time < b.time;
    });
    // A negative TuneResults keeps them all.
    int keep = (int) base.num[P_TuneResults];
    s.tune_results.clear();
    for (const Trial &t : trials) {
        if (keep >= 0 && (int) s.tune_results.size() >= keep) break;
        s.tune_results.push_back(cands[t.cand]);
    }
    logf(m->env, "Tuning finished: %zu results", s.tune_results.size());
    return 0;
}

}  // namespace

extern "C" {

ZTR_API int ZTRtunemodel(ZTRmodel *model) { return foreground_solve(model, run_tune); }

ZTR_API int ZTRgettuneresult(ZTRmodel *model, int i) {
    if (int rc = check_model(model)) return rc;
    if (int rc = check_not_busy(model)) return rc;
    SolveState &s = solve_state(model);
    if (i < 0 || i >= (int) s.tune_results.size())
        return set_error(model, ZTR_ERROR_INDEX_OUT_OF_RANGE, "Tuning result %d does not exist (%zu results)", i,
                         s.tune_results.size());
    std::lock_guard<std::mutex> g(model->env->mu);
    // Replaces the environment's whole parameter set, under its lock, and not just the values that
    // the trial changed.
    model->env->params = s.tune_results[(size_t) i];
    return 0;
}

}  // extern "C"
