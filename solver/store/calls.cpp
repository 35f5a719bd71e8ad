// The calls in a model: the guard against a free from another thread, the
// model's error texts and checks, and which thread runs a model's
// background solve.
#include <cstdarg>
#include <string>

#include "store/store.hpp"

namespace ztr {

thread_local const ZTRmodel *t_background = nullptr;

bool on_background_of(const ZTRmodel *m) { return m && t_background == m; }

bool enter_call(ZTRmodel *m) {
    if (!m) return false;
    return with_live_handle(H_MODEL, m, [m] { m->calls++; });
}

void arm_stop(ZTRmodel *m, std::atomic<bool> *flag) {
    with_registry_locked([m, flag] {
        m->stop = flag;
        if (m->abandoned.load()) flag->store(true);
    });
}

CallEnd leave_call(ZTRmodel *m) {
    CallEnd end = CALL_LIVE;
    with_registry_locked([m, &end] {
        if (--m->calls == 0) m->stop = nullptr;
        if (m->abandoned.load()) end = m->calls == 0 ? CALL_DESTROY : CALL_FREED;
    });
    return end;
}

int release_model_handle(ZTRmodel *m, bool on_worker) {
    int r = -1;
    unregister_then(H_MODEL, m, [m, on_worker, &r] {
        m->abandoned = true;
        if (m->stop) m->stop->store(true);
        r = 0;
        if (m->calls > 0) {
            r = 1;  // the last call to leave destroys it
        } else if (on_worker) {
            m->freed_on_worker = true;  // the background solve destroys it when done
            r = 1;
        }
    });
    return r;
}

int set_error(ZTRmodel *model, int code, const char *fmt, ...) {
    if (!valid(model)) return code;
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    {
        std::lock_guard<std::mutex> g(model->mu);
        model->errmsg = s;
    }
    set_error(model->env, code, "%s", s.c_str());
    set_error(model->userenv, code, "%s", s.c_str());
    return code;
}

int check_model(ZTRmodel *model) {
    if (!valid(model)) return ZTR_ERROR_NULL_ARGUMENT;
    return 0;
}

int check_not_busy(ZTRmodel *model) {
    if (model->busy.load())
        return set_error(model, ZTR_ERROR_OPTIMIZATION_IN_PROGRESS, "Invalid operation: optimization is in progress");
    return 0;
}

}  // namespace ztr
