// Registry of live handles, handle accounting, error texts and name helpers.
#include <cctype>
#include <cstring>
#include <unordered_set>

#include "env/env.hpp"

namespace ztr {
namespace {

// Keeps one process-wide table of live handles, split by kind, with running counts of creations,
// frees and bad frees behind a single mutex. Handles enter through register_handle and leave
// through unregister_handle or unregister_then; liveness checks compare addresses without reading
// through them. Error reporting builds on this: set_error formats its text, then stores it only on
// an environment the table still holds. The mutex is not recursive, so a step run under it must
// not call back into the registry functions.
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
    // Null, unknown and already erased addresses all fall through to the bad free count.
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

void with_registry_locked(LockedStep step) {
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.mu);
    step();
}

// Check and step share one hold of the lock, so no other thread can unregister the handle in
// between, as it could after a separate is_live call.
bool with_live_handle(int kind, const void *p, LockedStep step) {
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.mu);
    if (!r.live[kind].count(p)) return false;
    step();
    return true;
}

bool unregister_then(int kind, void *p, LockedStep step) {
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.mu);
    // Erasing comes first, so the handle is no longer live by the time the step runs.
    if (!r.live[kind].erase(p)) {
        r.badfrees[kind]++;
        return false;
    }
    r.freed[kind]++;
    step();
    return true;
}

std::string vformat(const char *fmt, va_list ap) {
    char buf[1024];
    // vsnprintf consumes its argument list, so the first pass takes a copy and leaves ap for a
    // second.
    va_list ap2;
    va_copy(ap2, ap);
    int n = vsnprintf(buf, sizeof buf, fmt, ap2);
    va_end(ap2);
    if (n < 0) return std::string();
    // 1023 characters still fit beside the terminator; 1024 need the second pass, with 1025 bytes
    // cut back to 1024.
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

bool ieq(const char *a, const char *b) {
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b)
        if (std::tolower((unsigned char) *a) != std::tolower((unsigned char) *b)) return false;
    // True only if both strings ended together: "Cut" against "Cuts" stops at '\0' and 's', so
    // they differ.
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
    // An unknown kind reports zeros instead of indexing past the arrays.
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
