// Thread pool control of the engine; see highs_threads.hpp.
#include "engines/highs/highs_threads.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "Highs.h"

namespace ztr {
namespace {

std::mutex g_mu;
int g_running = 0;  // engine runs in progress, guarded by g_mu

// The Threads value the calling thread's pool was last set up for through
// a lease; kUnknown before the first one (the pool may not exist yet, or
// another use of the engine on this thread may have made a default one).
constexpr int kUnknown = -1;
thread_local int t_pool = kUnknown;

// Whether the process runs under an address-space limit. The engine starts
// its pool's threads without a way back: one that cannot start (no room
// left for its stack or its memory arena) ends the process. Under such a
// limit the engine runs on the calling thread alone.
bool address_space_limited() {
    struct rlimit r;
    return getrlimit(RLIMIT_AS, &r) == 0 && r.rlim_cur != RLIM_INFINITY;
}

// The engine tells its pool's threads to stop when the thread that owns the
// pool ends (at exit, for the main thread), but does not wait for them: they
// would still be ending while the process is torn down, and a leak check at
// exit then reads a half-ended thread. The pool is stopped and waited for
// first. Made once a run has set the pool up, so that its end comes before
// the engine's own. A forked child has no pool threads to wait for.
struct PoolCloser {
    pid_t owner = getpid();
    ~PoolCloser() {
        if (getpid() == owner) Highs::resetGlobalScheduler(true);
    }
};

void close_pool_at_thread_end() {
    thread_local PoolCloser closer;
    (void) closer;
}

}  // namespace

HighsRunLease::HighsRunLease(int threads, const std::function<void(const std::string &)> &log, bool serial) {
    if (threads < 0) threads = 0;
    if (serial && threads == 0) {
        std::lock_guard<std::mutex> g(g_mu);
        if (t_pool == kUnknown && g_running == 0) {
            Highs::resetGlobalScheduler(false);
            t_pool = 1;
        }
        // 0 takes the pool the thread has, of whatever size.
        option_ = t_pool == 1 ? 1 : 0;
        g_running++;
        return;
    }
    bool kept = false, cut = false;
    {
        std::lock_guard<std::mutex> g(g_mu);
        if (t_pool == threads) {
            option_ = threads;
        } else if (g_running == 0) {
            // Nothing else runs: the pool may be replaced. The new one is
            // made by the next run with the threads option set (0: the
            // engine chooses its default size; 1 under an address-space
            // limit).
            Highs::resetGlobalScheduler(false);
            t_pool = threads;
            option_ = threads;
            if (threads != 1 && address_space_limited()) {
                option_ = 1;
                cut = true;
            }
        } else {
            // 0 makes the engine accept whatever pool the thread has.
            option_ = 0;
            kept = t_pool != kUnknown || threads != 0;
        }
        g_running++;
    }
    if (cut && log) {
        char line[160];
        std::snprintf(line, sizeof line, "Only %d threads can be started; the engine runs on %d\n", option_, option_);
        log(line);
    }
    if (kept && log) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "Threads %d takes effect once no other solve runs; the current thread pool is kept\n", threads);
        log(line);
    }
}

HighsRunLease::~HighsRunLease() {
    close_pool_at_thread_end();
    std::lock_guard<std::mutex> g(g_mu);
    g_running--;
}

void HighsRunLease::apply(Highs &hs) const { hs.setOptionValue("threads", (HighsInt) option_); }

}  // namespace ztr

#ifdef ZTR_HIGHS_CORE_COUNT_ONCE
// The engine counts the physical cores on every run (for its default pool
// size and its log), reading two files under /sys for each processor; the
// linker sends its calls here (see solver/CMakeLists.txt), and the machine
// is read once per process.
extern "C" unsigned int __real__ZN5highs8parallel20available_core_countEv();
extern "C" unsigned int __wrap__ZN5highs8parallel20available_core_countEv() {
    static const unsigned int count = __real__ZN5highs8parallel20available_core_countEv();
    return count;
}
#endif
