// Registry of live handles, handle accounting, error texts and name helpers.
#include <cctype>
#include <cstring>
#include <unordered_set>

#include "store/internal.hpp"

namespace ztr {
namespace {

struct Registry {
    std::mutex mu;
    std::unordered_set<const void *> live[3];
    long long created[3] = {0, 0, 0};
    long long freed[3] = {0, 0, 0};
    long long badfrees[3] = {0, 0, 0};
};

Registry &registry() {
    static Registry *r = new Registry;  // never destroyed: handles may outlive statics
    return *r;
}

}  // namespace

void register_handle(int kind, void *p) {
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.mu);
    r.live[kind].insert(p);
    r.created[kind]++;
}

bool unregister_handle(int kind, void *p) {
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.mu);
    if (p && r.live[kind].erase(p)) {
        r.freed[kind]++;
        return true;
    }
    r.badfrees[kind]++;
    return false;
}

void count_bad_free(int kind) {
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.mu);
    r.badfrees[kind]++;
}

bool is_live(int kind, const void *p) {
    if (!p) return false;
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.mu);
    return r.live[kind].count(p) != 0;
}

bool enter_call(ZTRmodel *m) {
    if (!m) return false;
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.mu);
    if (!r.live[H_MODEL].count(m)) return false;
    m->calls++;
    return true;
}

void arm_stop(ZTRmodel *m, std::atomic<bool> *flag) {
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.mu);
    m->stop = flag;
    if (m->abandoned.load()) flag->store(true);
}

CallEnd leave_call(ZTRmodel *m) {
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.mu);
    if (--m->calls == 0) m->stop = nullptr;
    if (!m->abandoned.load()) return CALL_LIVE;
    return m->calls == 0 ? CALL_DESTROY : CALL_FREED;
}

int release_model_handle(ZTRmodel *m, bool on_worker) {
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.mu);
    if (!r.live[H_MODEL].erase(m)) {
        r.badfrees[H_MODEL]++;
        return -1;
    }
    r.freed[H_MODEL]++;
    m->abandoned = true;
    if (m->stop) m->stop->store(true);
    if (m->calls > 0) return 1;  // the last call to leave destroys it
    if (on_worker) {
        m->freed_on_worker = true;  // the background solve destroys it when done
        return 1;
    }
    return 0;
}

std::string vformat(const char *fmt, va_list ap) {
    char buf[1024];
    va_list ap2;
    va_copy(ap2, ap);
    int n = vsnprintf(buf, sizeof buf, fmt, ap2);
    va_end(ap2);
    if (n < 0) return std::string();
    if ((size_t) n < sizeof buf) return std::string(buf, (size_t) n);
    std::string s((size_t) n + 1, '\0');
    vsnprintf(s.data(), s.size(), fmt, ap);
    s.resize((size_t) n);
    return s;
}

std::string format(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    return s;
}

static void store_env_error(ZTRenv *env, const std::string &text) {
    if (!valid(env)) return;
    std::lock_guard<std::mutex> g(env->mu);
    env->errmsg = text;
}

int set_error(ZTRenv *env, int code, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    store_env_error(env, s);
    return code;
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
    store_env_error(model->env, s);
    store_env_error(model->userenv, s);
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

bool ieq(const char *a, const char *b) {
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b)
        if (std::tolower((unsigned char) *a) != std::tolower((unsigned char) *b)) return false;
    return *a == *b;
}

std::string lower(const std::string &s) {
    std::string r(s);
    for (auto &c : r) c = (char) std::tolower((unsigned char) c);
    return r;
}

}  // namespace ztr

extern "C" ZTR_API void ZTRgethandlecounts(int kind, long long *created, long long *freed, long long *badfrees) {
    using namespace ztr;
    long long c = 0, f = 0, b = 0;
    if (kind >= 0 && kind < 3) {
        Registry &r = registry();
        std::lock_guard<std::mutex> g(r.mu);
        c = r.created[kind];
        f = r.freed[kind];
        b = r.badfrees[kind];
    }
    if (created) *created = c;
    if (freed) *freed = f;
    if (badfrees) *badfrees = b;
}

extern "C" ZTR_API void ZTRfree(void *ptr) { std::free(ptr); }
