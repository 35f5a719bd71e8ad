// Environments the library owns for a model: one per concurrent solve and
// one per priority level of a multi-objective solve. They live until
// discarded or until the model goes.
#include "solve/solve_run.hpp"

using namespace ztr;

extern "C" {

ZTR_API ZTRenv *ZTRgetconcurrentenv(ZTRmodel *model, int num) {
    if (!valid(model) || num < 0 || num > 1000) return nullptr;
    SolveState &s = solve_state(model);
    while ((int) s.concurrent_envs.size() <= num) {
        ZTRenv *e = new_child_env(model->env);
        if (!e) return nullptr;
        s.concurrent_envs.push_back(e);
    }
    return s.concurrent_envs[(size_t) num];
}

ZTR_API void ZTRdiscardconcurrentenvs(ZTRmodel *model) {
    if (!valid(model) || !model->solve) return;
    for (ZTRenv *e : model->solve->concurrent_envs) free_child_env(e);
    model->solve->concurrent_envs.clear();
}

ZTR_API ZTRenv *ZTRgetmultiobjenv(ZTRmodel *model, int num) {
    if (!valid(model) || num < 0 || num > 1000) return nullptr;
    SolveState &s = solve_state(model);
    while ((int) s.multiobj_envs.size() <= num) {
        ZTRenv *e = new_child_env(model->env);
        if (!e) return nullptr;
        s.multiobj_envs.push_back(e);
    }
    return s.multiobj_envs[(size_t) num];
}

ZTR_API void ZTRdiscardmultiobjenvs(ZTRmodel *model) {
    if (!valid(model) || !model->solve) return;
    for (ZTRenv *e : model->solve->multiobj_envs) free_child_env(e);
    model->solve->multiobj_envs.clear();
}

}  // extern "C"
