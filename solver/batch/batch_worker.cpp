// Batch workers: the loop that takes jobs from a store and solves them
// (batch_local.cpp starts a detached local worker when jobs are queued in a
// folder that no worker serves).
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "batch/batch_store.hpp"
#include "batch/batch.hpp"
#include "engines/scip/run/scip_api.hpp"
#include "store/store.hpp"

namespace ztr {
namespace {

constexpr int kLeaseMs = 5000;  // a job whose worker stops renewing is handed out again after this
constexpr int kRenewMs = 250;  // lease renewal and the look for an abort of a running job
constexpr int kStoreAttempts = 3;  // of storing a result before it is given up
constexpr int kStoreRetryMs = 500;
constexpr int kStoreFailingMs = 60000;  // how long a job is kept while the store cannot take even its failure
constexpr int kReconnectMs = 1000;  // the longest pause between attempts to reach a store again
constexpr int kGraceMs = 3000;  // for the running jobs of a worker told to stop
// The longest pause between attempts to reach a store that failed, or to
// look for work in a store that fails the look.
constexpr int kLongestRetryMs = 2000;
// The stop state of a job that its worker hands back as it stops.
constexpr int kHandBack = -1;
const char *const kOutOfMemory = "Out of memory";
// A worker that cannot solve a job for a fault of its own set-up (its
// temporary folder missing or full, an engine missing) hands the job back and
// takes no jobs for this long, twice as long after each such job up to the
// longest pause, so that healthy workers take them.
constexpr int kSetupPauseMs = 5000;
constexpr int kLongestSetupPauseMs = 120000;
// Models from this size on are read through a pipe that an abort closes
// early; smaller ones are read whole in well under a second.
constexpr size_t kFeedBytes = 4u << 20;

// ---- The worker loop -------------------------------------------------------

// One job being solved.
struct Active {
    JobClaim claim;
    ZTRmodel *model = nullptr;  // set while the model exists (guarded by Worker::mu)
    std::atomic<bool> stop{false};
    std::atomic<int> stop_state{JOB_RUNNING};  // the state that stopped it
};

// Set by SIGTERM: the worker stops taking jobs, hands back the running
// ones and leaves.
std::atomic<bool> g_terminate{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void on_terminate(int) { g_terminate.store(true); }

struct Worker {
    std::string manager, folder, name;
    int idle_ms = 0;  // set for a local worker that the library started, in its submitter's environment
    std::mutex mu;
    std::vector<Active *> active;
    std::atomic<bool> done{false};
    std::atomic<bool> leave{false};  // no look for work on the way out
    std::atomic<int> busy{0};
    std::atomic<long long> last_activity{0};
    std::vector<JobClaim> handoff;  // claimed before the slots ran (guarded by mu)
    // No job is taken before this time (a fault of this worker's set-up).
    std::atomic<long long> paused_until{0};
    std::atomic<int> pause_ms{kSetupPauseMs};
};

void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat(fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "batch worker: %s\n", text.c_str());
}

// A store for one thread of the worker, opened again after failures (a
// Redis server that restarts) until the worker stops.
bool connect(Worker &w, std::unique_ptr<BatchStore> &store) {
    std::string err;
    int delay = 100;
    while (!w.done.load()) {
        if (open_batch_store(w.manager, w.folder, store, err) == 0) return true;
        say("%s (trying again)", err.c_str());
        sleep_ms(delay);
        delay = std::min(delay * 2, kLongestRetryMs);
    }
    return false;
}

// Applies the parameter text of a job ("Name value" lines) to `env`.
int apply_params(ZTRenv *env, const std::string &text, std::string &err) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        size_t sp = line.find(' ');
        if (line.empty()) continue;
        std::string name = line.substr(0, sp), value = sp == std::string::npos ? "" : line.substr(sp + 1);
        int id = find_param(name.c_str());
        if (id < 0 || !batch_param_passes(id)) {
            err = "The job names the parameter '" + name + "', which a batch job cannot set";
            return ZTR_ERROR_UNKNOWN_PARAMETER;
        }
        const ParamDef &d = param_def(id);
        int rc = 0;
        if (d.type == ZTR_PARAM_STRING) {
            rc = ZTRsetstrparam(env, d.name, value.c_str());
        } else {
            char *stop = nullptr;
            double v = std::strtod(value.c_str(), &stop);
            if (value.empty() || *stop) {
                err = "The job gives the parameter '" + name + "' a value that is no number";
                return ZTR_ERROR_INVALID_ARGUMENT;
            }
            rc = d.type == ZTR_PARAM_INT ? ZTRsetintparam(env, d.name, (int) v) : ZTRsetdblparam(env, d.name, v);
        }
        if (rc) {
            err = ZTRgeterrormsg(env);
            return rc;
        }
    }
    return 0;
}

// Feeds the job's model to the library's model reader through a named pipe
// in a private temporary folder: nothing of it reaches the disk, and a job
// stopped while its model is read ends the read (the reader finds the model
// cut short) instead of waiting for a large model to be read whole.
class ModelFeed {
public:
    ~ModelFeed() {
        done_.store(true);
        if (feeder_.joinable()) feeder_.join();
        if (!fifo_.empty()) unlink(fifo_.c_str());
        if (!dir_.empty()) rmdir(dir_.c_str());
    }
    // The path to read the model from, or an error text in `err`.
    // A failure is this worker's own (`own`): its temporary folder.
    int start(const std::string &model, const std::atomic<bool> &stop, std::string &err, bool &own) {
        const char *tmpdir = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/ztrjobXXXXXX";
        std::vector<char> path(tmpl.begin(), tmpl.end());
        path.push_back('\0');
        if (!mkdtemp(path.data())) {
            int why = errno;
            own = true;
            err = "Unable to create a temporary folder for the job's model in '" + tmpl.substr(0, tmpl.rfind('/')) +
                  "': " + std::strerror(why);
            return ZTR_ERROR_FILE_WRITE;
        }
        dir_ = path.data();
        std::string fifo = dir_ + "/model.mps";
        if (mkfifo(fifo.c_str(), 0600) != 0) {
            int why = errno;
            own = true;
            err = "Unable to create a pipe for the job's model in '" + dir_ + "': " + std::strerror(why);
            return ZTR_ERROR_FILE_WRITE;
        }
        fifo_ = fifo;
        try {
            feeder_ = std::thread([this, &model, &stop] { feed(model, stop); });
        } catch (const std::system_error &) {
            err = kOutOfMemory;  // no room for the thread's stack
            return ZTR_ERROR_OUT_OF_MEMORY;
        }
        return 0;
    }
    const std::string &path() const { return fifo_; }
    // The reader returned: the feeder gives up on a reader that left early.
    void reader_done() { done_.store(true); }

private:
    std::string dir_, fifo_;
    std::thread feeder_;
    std::atomic<bool> done_{false};

    void feed(const std::string &model, const std::atomic<bool> &stop) {
        // A reader that leaves early makes a write fail (EPIPE) rather than
        // end the process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        int fd = -1;
        // The pipe opens for writing once the reader has it open.
        while (fd < 0 && !done_.load() && !stop.load()) {
            fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                if (errno != ENXIO && errno != EINTR) return;
                sleep_ms(1);
            }
        }
        for (size_t done = 0; fd >= 0 && done < model.size() && !done_.load() && !stop.load();) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            ssize_t n = write(fd, model.data() + done, std::min<size_t>(model.size() - done, 1 << 16));
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) break;
            done += (size_t) n;
        }
        if (fd >= 0) close(fd);
    }
};

int read_through_pipe(ZTRenv *env, Active &a, ZTRmodel **m, std::string &err, bool &own) {
    ModelFeed feed;
    if (int code = feed.start(a.claim.model, a.stop, err, own)) return code;
    int code = ZTRreadmodel(env, feed.path().c_str(), m);
    feed.reader_done();
    if (code) err = ZTRgeterrormsg(env);
    return code;
}

// A failure to write the file is this worker's own (`own`).
int read_from_file(ZTRenv *env, const std::string &model, ZTRmodel **m, std::string &err, bool &own) {
    const char *tmpdir = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/ztrjobXXXXXX.mps";
    std::vector<char> path(tmpl.begin(), tmpl.end());
    path.push_back('\0');
    int fd = mkstemps(path.data(), 4);
    bool ok = fd >= 0;
    for (size_t done = 0; ok && done < model.size();) {
        ssize_t n = write(fd, model.data() + done, model.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        done += ok ? (size_t) n : 0;
    }
    if (fd >= 0 && close(fd) != 0) ok = false;
    int code = 0;
    if (!ok) {
        int why = errno;
        own = true;
        code = ZTR_ERROR_FILE_WRITE;
        std::string dir = tmpl.substr(0, tmpl.rfind('/'));
        err = "Unable to write the job's model to a temporary file in '" + dir + "': " + std::strerror(why);
    } else {
        code = ZTRreadmodel(env, path.data(), m);
        if (code) err = ZTRgeterrormsg(env);
    }
    if (fd >= 0) unlink(path.data());
    return code;
}

// What a job's solve holds, freed however it ends.
struct JobResources {
    Worker &w;
    Active &a;
    ZTRenv *env = nullptr;
    ZTRmodel *model = nullptr;
    ~JobResources() {
        {
            std::lock_guard<std::mutex> g(w.mu);
            a.model = nullptr;
        }
        ZTRfreemodel(model);
        ZTRfreeenv(env);
    }
};

// Solves one claimed job; the outcome goes into the arguments. `own` tells
// a failure of this worker's set-up from one that the job caused.
void solve_steps(Worker &w, Active &a, int &code, std::string &err, std::string &json, bool &own) {
    JobResources r{w, a};
    // An environment that cannot be made for want of memory may want it
    // for the job's own data: that fails the job as any job too large.
    code = ZTRemptyenv(&r.env);
    if (code) {
        own = code != ZTR_ERROR_OUT_OF_MEMORY;
        err = "Unable to create an environment";
        return;
    }
    ZTRsetintparam(r.env, "OutputFlag", 0);
    code = ZTRstartenv(r.env);
    own = code != 0 && code != ZTR_ERROR_OUT_OF_MEMORY;
    if (!code) code = apply_params(r.env, a.claim.params, err);
    if (!code) ZTRsetintparam(r.env, "OutputFlag", 0);  // a worker has no one to log to
    else if (err.empty()) err = ZTRgeterrormsg(r.env);
    if (code) return;
    // The model goes through the library's own model reader, with its
    // checks: a small one from a private temporary file, a large one (whose
    // read an abort may have to cut short) through a pipe.
    code = a.claim.model.size() < kFeedBytes ? read_from_file(r.env, a.claim.model, &r.model, err, own)
                                             : read_through_pipe(r.env, a, &r.model, err, own);
    if (code) return;
    {
        std::lock_guard<std::mutex> g(w.mu);
        a.model = r.model;
    }
    if (!a.stop.load()) code = ZTRoptimize(r.model);
    if (code) {
        err = ZTRgetmerrormsg(r.model);
        // The model needs an engine that this worker lacks (its package
        // missing or broken here): a worker that has it solves the job. A
        // worker that the library started lacks it where its submitter
        // does: the job fails as its solve in that program would.
        std::string why;
        if (code == ZTR_ERROR_NOT_SUPPORTED && w.idle_ms == 0 && !scip::load_api(why)) {
            own = true;
            err = why;
        }
        return;
    }
    char *text = nullptr;
    code = ZTRgetjsonsolution(r.model, &text);
    if (code) {
        err = ZTRgetmerrormsg(r.model);
        return;
    }
    try {
        json = text;
    } catch (...) {
        ZTRfree(text);
        throw;
    }
    ZTRfree(text);
}

void solve_job(Worker &w, Active &a, int &state, int &code, std::string &err, std::string &json, bool &own) {
    state = JOB_FAILED;
    try {
        solve_steps(w, a, code, err, json, own);
    } catch (const std::bad_alloc &) {
        // A job too large for this worker's memory fails; the worker lives on.
        code = ZTR_ERROR_OUT_OF_MEMORY;
        err = kOutOfMemory;
        json.clear();
        json.shrink_to_fit();
    }
    if (!code) {
        state = JOB_COMPLETED;
        err.clear();
    }
}

// Stores the outcome of a run. A connection that broke (a Redis server that
// restarted or could not be reached for a moment) is opened again and the
// result stored over it once the server answers, for as long as the job is
// this worker's: the run is not thrown away, and its delivery counts once. A
// store that refuses the write (a full disk) is asked again; the job then
// ends FAILED with the reason, as soon as the store takes that much. The job
// stays among the worker's running jobs meanwhile, so that its lease is kept.
void store_result(Worker &w, std::unique_ptr<BatchStore> &store, Active &a, int state, int code, const std::string &msg,
                  const std::string &json) {
    std::string err;
    bool won = false;
    // Tries `finish` until it goes through, the job is no longer this
    // worker's, or `refusals` answers other than a broken connection came.
    auto attempt = [&](int st, int ec, const std::string &text, const std::string &solution, int refusals,
                       long long until) {
        int delay = 100;
        for (int refused = 0; !a.stop.load();) {
            // Nor is a result written over a connection whose log was
            // replaced meanwhile (see run_one).
            if (store && store->stale()) store.reset();
            int rc = store ? store->finish(a.claim, st, ec, text, solution, won, err) : ZTR_ERROR_NETWORK;
            if (rc == 0) return true;
            if (rc == ZTR_ERROR_NETWORK) {
                store.reset();
                sleep_ms(delay);
                delay = std::min(delay * 2, kReconnectMs);
                if (!a.stop.load()) open_batch_store(w.manager, w.folder, store, err);
                continue;
            }
            if (++refused >= refusals || now_ms() >= until) return false;
            sleep_ms(kStoreRetryMs);
        }
        return false;
    };
    if (attempt(state, code, msg, json, kStoreAttempts, LLONG_MAX) || a.stop.load()) return;
    say("result of batch %s not stored: %s", a.claim.id.c_str(), err.c_str());
    std::string reason = "The result of batch " + a.claim.id + " could not be stored: " + err;
    if (attempt(JOB_FAILED, ZTR_ERROR_FILE_WRITE, reason, "", INT_MAX, now_ms() + kStoreFailingMs) || a.stop.load())
        return;
    say("batch %s left to another worker: %s", a.claim.id.c_str(), err.c_str());
}

// Hands back a job that this worker's set-up could not solve (its delivery
// does not count), and pauses the worker, longer each time in a row.
void hand_back_for_another(Worker &w, std::unique_ptr<BatchStore> &store, const JobClaim &c, const std::string &why) {
    std::string err;
    int pause = w.pause_ms.load();
    w.pause_ms.store(std::min(pause * 2, kLongestSetupPauseMs));
    w.paused_until.store(now_ms() + pause);
    std::string outcome = "handed back for another worker";
    if (!store || store->release(c, w.name, err) != 0)
        outcome = "not handed back (" + err + "); another worker takes it once its lease runs out";
    say("this worker cannot solve batch %s: %s; %s; it takes no jobs for %d s", c.id.c_str(), why.c_str(),
        outcome.c_str(), pause / 1000);
}

// Runs a claimed job; false when it went back to the queue for a fault of
// this worker's set-up (no work done).
bool run_one(Worker &w, std::unique_ptr<BatchStore> &store, JobClaim &&c) {
    Active a;
    a.claim = std::move(c);
    {
        std::lock_guard<std::mutex> g(w.mu);
        w.active.push_back(&a);
    }
    int state = JOB_FAILED, code = 0;
    std::string msg, json;
    bool own = false;
    solve_job(w, a, state, code, msg, json, own);
    // A connection whose log was replaced while the job ran is let go before
    // anything is written over it: its writes would reach no other program,
    // and its copy of that log into the database would damage it.
    if (store && store->stale()) store.reset();
    if (!store) connect(w, store);
    // A job handed to another worker meanwhile (our lease ran out) is left
    // to it, and one that this worker hands back on its way out goes back to
    // the queue. An aborted or discarded job gets no result, but its
    // delivery is settled all the same. A job that this worker's set-up
    // failed goes back to the queue for another worker.
    int stopped = a.stop.load() ? a.stop_state.load() : JOB_RUNNING;
    bool handed_back = stopped == JOB_RUNNING && state != JOB_COMPLETED && own;
    if (handed_back) {
        hand_back_for_another(w, store, a.claim, msg);
    } else if (stopped == JOB_RUNNING || (stopped != JOB_QUEUED && stopped != kHandBack)) {
        try {
            store_result(w, store, a, state, code, msg, json);
        } catch (const std::bad_alloc &) {
            say("result of batch %s not stored: out of memory", a.claim.id.c_str());
        }
    } else if (stopped == kHandBack) {
        std::string err;
        if (!store || store->release(a.claim, w.name, err))
            say("batch %s not handed back: %s", a.claim.id.c_str(), err.c_str());
    }
    if (!handed_back && stopped == JOB_RUNNING) w.pause_ms.store(kSetupPauseMs);
    std::lock_guard<std::mutex> g(w.mu);
    std::erase(w.active, &a);
    return !handed_back;
}

// The thread-local data of this library and of the C++ runtime (which a
// thrown exception uses) are made for a thread at their first use. Made in
// the middle of a job that takes all memory, they would end the process (the
// C library aborts when it cannot make them) rather than fail the job, so the
// worker's threads make them first.
thread_local volatile int t_thread_ready = 0;

void make_thread_data() { t_thread_ready = 1 + std::uncaught_exceptions(); }

void slot_loop(Worker &w) {
    make_thread_data();
    std::unique_ptr<BatchStore> store;
    int fail_delay = 200;  // after a failed look for work, longer each time in a row
    while (!w.done.load()) {
        if (!store && !connect(w, store)) return;
        if (store->moved()) {
            // The folder this worker announced itself in is gone: submitters
            // of a new one start their own worker.
            say("the job folder %s was removed or replaced; leaving", store->where().c_str());
            w.leave.store(true);
            w.done.store(true);
            return;
        }
        if (store->stale()) {
            store.reset();
            continue;
        }
        if (long long left = w.paused_until.load() - now_ms(); left > 0) {
            // Paused for a fault of this worker's set-up: idle meanwhile.
            sleep_ms((int) std::min<long long>(left, 250));
            if (w.idle_ms > 0 && w.busy.load() == 0 && now_ms() - w.last_activity.load() > w.idle_ms)
                w.done.store(true);
            continue;
        }
        JobClaim c;
        bool got = false;
        std::string err;
        {
            std::lock_guard<std::mutex> g(w.mu);
            if (!w.handoff.empty()) {
                c = std::move(w.handoff.back());
                w.handoff.pop_back();
                got = true;
            }
        }
        int rc = 0;
        try {
            if (!got) rc = store->claim(w.name, kLeaseMs, 250, c, got, err);
        } catch (const std::bad_alloc &) {
            // A job too large to take in: its delivery counts, and it ends
            // FAILED once it has been handed out too often.
            rc = ZTR_ERROR_OUT_OF_MEMORY;
            err = kOutOfMemory;
        }
        if (rc) {
            say("%s", err.c_str());
            store.reset();
            sleep_ms(fail_delay);
            fail_delay = std::min(fail_delay * 2, kLongestRetryMs);
            continue;
        }
        fail_delay = 200;
        if (!got) {
            if (w.idle_ms > 0 && w.busy.load() == 0 && now_ms() - w.last_activity.load() > w.idle_ms)
                w.done.store(true);
            continue;
        }
        if (g_terminate.load()) {
            store->release(c, w.name, err);
            return;
        }
        w.busy++;
        if (run_one(w, store, std::move(c))) w.last_activity.store(now_ms());
        w.busy--;
    }
}

// On SIGTERM: no more jobs are taken, the running ones are stopped and
// handed back by their slots; what is still running after a grace period is
// handed back from here and the process ends by the signal.
void terminate_worker(Worker &w) {
    w.leave.store(true);
    w.done.store(true);
    {
        std::lock_guard<std::mutex> g(w.mu);
        for (Active *a : w.active) {
            a->stop_state.store(kHandBack);
            a->stop.store(true);
            if (a->model) ZTRterminate(a->model);
        }
    }
    for (long long until = now_ms() + kGraceMs; now_ms() < until; sleep_ms(20)) {
        std::lock_guard<std::mutex> g(w.mu);
        if (w.active.empty()) return;
    }
    std::unique_ptr<BatchStore> store;
    std::string err;
    if (open_batch_store(w.manager, w.folder, store, err) == 0) {
        std::lock_guard<std::mutex> g(w.mu);
        for (Active *a : w.active) store->release(a->claim, w.name, err);
    }
    std::signal(SIGTERM, SIG_DFL);
    std::raise(SIGTERM);
}

// Renews the leases of the running jobs and stops those that were aborted,
// discarded or handed to another worker. False when the worker stops
// before the store could be reached.
bool renew_leases(Worker &w, std::unique_ptr<BatchStore> &store) {
    std::vector<std::pair<JobClaim, Active *>> jobs;
    {
        std::lock_guard<std::mutex> g(w.mu);
        for (Active *a : w.active) {
            if (a->stop.load()) {
                if (a->model) ZTRterminate(a->model);  // again, in case the solve had not begun
                continue;
            }
            JobClaim c;
            c.id = a->claim.id;
            c.gen = a->claim.gen;
            c.entry = a->claim.entry;
            jobs.emplace_back(std::move(c), a);
        }
    }
    // A connection let go for a replaced log is let go at once, also while
    // no job runs: kept, it would keep the store unusable for every other
    // program (see BatchStore::stale).
    if (store && store->stale()) store.reset();
    if (jobs.empty()) return true;
    if (!store && !connect(w, store)) return false;
    for (auto &[c, a] : jobs) {
        int state = JOB_RUNNING;
        std::string err;
        int rc = store->renew(c, w.name, kLeaseMs, state, err);
        if (rc == ZTR_ERROR_INVALID_BATCH_ID) state = JOB_DISCARDED;
        else if (rc) {
            store.reset();
            break;
        }
        if (state == JOB_RUNNING) continue;
        std::lock_guard<std::mutex> g(w.mu);
        // Still the run we renewed: a slot's next job may sit at the same
        // address by now.
        if (std::find(w.active.begin(), w.active.end(), a) == w.active.end() || a->claim.id != c.id ||
            a->claim.gen != c.gen)
            continue;
        a->stop_state.store(state);
        a->stop.store(true);
        if (a->model) ZTRterminate(a->model);
    }
    return true;
}

void monitor_loop(Worker &w) {
    make_thread_data();
    std::unique_ptr<BatchStore> store;
    while (!w.done.load()) {
        sleep_ms(kRenewMs);
        if (g_terminate.load()) {
            terminate_worker(w);
            return;
        }
        try {
            if (!renew_leases(w, store)) return;
        } catch (const std::bad_alloc &) {
            // A job holds all memory for the moment: the next round renews.
        }
    }
}

// Each thread's first allocation may give it an arena of its own, which
// reserves 64 MB of address space whether used or not. A worker whose
// address space is limited (ulimit -v) would spend its limit on them, and
// which jobs fit would hang on where the system happened to place each one:
// such a worker keeps to one arena.
// ---- The worker's temporary folder -----------------------------------------

// Reading a job's model makes files in the temporary folder (the model, and
// the pipes through which it is read), which a worker killed meanwhile would
// leave there. A worker makes them in a private folder of its own instead,
// "ztrworker-XXXXXX" in the temporary folder (TMPDIR points there while it
// runs), whose "lock" file it holds locked for as long as it lives: a worker
// that starts removes the folders of workers that died, with what they left.
constexpr const char *kTempPrefix = "ztrworker-";

// Removes what is in the folder `dir` (open) down to `depth` folders deep;
// links are removed, never followed.
void clear_folder(int dir, int depth) {
    DIR *d = fdopendir(dup(dir));
    if (!d) return;
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
    for (const std::string &name : names) {
        struct stat st;
        if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth <= 0) continue;
            int sub = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) continue;
            clear_folder(sub, depth - 1);
            close(sub);
            unlinkat(dir, name.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(dir, name.c_str(), 0);
        }
    }
}

// Removes the folders of this user's dead workers from the temporary folder
// `base`. A folder still without its lock file is left alone for a minute
// (its worker may be making it).
void clear_dead_worker_folders(const std::string &base) {
    int top = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) return;
    std::vector<std::string> names;
    if (DIR *d = fdopendir(dup(top))) {
        while (dirent *e = readdir(d))
            if (std::strncmp(e->d_name, kTempPrefix, std::strlen(kTempPrefix)) == 0) names.push_back(e->d_name);
        closedir(d);
    }
    for (const std::string &name : names) {
        struct stat st;
        if (fstatat(top, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
            continue;
        int dir = openat(top, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir < 0) continue;
        int lock = openat(dir, "lock", O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        bool dead =
            lock >= 0 ? flock(lock, LOCK_EX | LOCK_NB) == 0 : errno == ENOENT && time(nullptr) - st.st_mtime > 60;
        if (dead) {
            clear_folder(dir, 2);
            unlinkat(top, name.c_str(), AT_REMOVEDIR);
        }
        if (lock >= 0) close(lock);
        close(dir);
    }
    close(top);
}

class WorkerTemp {
public:
    ~WorkerTemp() { leave(); }
    // Clears the folders of dead workers and makes this one's; without
    // one, the worker uses the temporary folder as it is.
    void make() {
        const char *tmpdir = std::getenv("TMPDIR");
        had_ = tmpdir != nullptr;
        if (had_) before_ = tmpdir;
        std::string base = tmpdir && *tmpdir ? tmpdir : "/tmp";
        clear_dead_worker_folders(base);
        std::string tmpl = base + "/" + kTempPrefix + "XXXXXX";
        std::vector<char> path(tmpl.begin(), tmpl.end());
        path.push_back('\0');
        if (!mkdtemp(path.data())) {
            // Said at once: each job this worker takes meanwhile goes back
            // to the queue (see hand_back_for_another).
            say("the temporary folder '%s' cannot be used: %s (set TMPDIR to a folder with room)", base.c_str(),
                std::strerror(errno));
            return;
        }
        std::string dir = path.data();
        // Locked under another name first, so that no one finds it unlocked.
        std::string hidden = dir + "/.lock", lock = dir + "/lock";
        lock_ = ::open(hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (lock_ < 0 || flock(lock_, LOCK_EX) != 0 || rename(hidden.c_str(), lock.c_str()) != 0) {
            if (lock_ >= 0) close(lock_);
            lock_ = -1;
            unlink(hidden.c_str());
            rmdir(dir.c_str());
            return;
        }
        dir_ = dir;
        setenv("TMPDIR", dir_.c_str(), 1);
    }
    void leave() {
        if (dir_.empty()) return;
        if (had_) setenv("TMPDIR", before_.c_str(), 1);
        else unsetenv("TMPDIR");
        int dir = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir >= 0) {
            clear_folder(dir, 2);
            close(dir);
        }
        rmdir(dir_.c_str());
        close(lock_);
        lock_ = -1;
        dir_.clear();
    }

private:
    std::string dir_, before_;
    bool had_ = false;
    int lock_ = -1;
};

void one_arena_when_limited() {
    rlimit r{};
    if (getrlimit(RLIMIT_AS, &r) == 0 && r.rlim_cur != RLIM_INFINITY) mallopt(M_ARENA_MAX, 1);
}

std::string host_name() {
    char buf[256] = {0};
    if (gethostname(buf, sizeof buf - 1) != 0) return "host";
    return buf;
}

}  // namespace

bool batch_param_passes(int id) {
    const ParamDef &d = param_def(id);
    if (d.secret) return false;
    // Where a job would make the worker write files or reach other
    // services: the submitter's business, not the job's.
    switch (id) {
        case P_LogFile:
        case P_ResultFile:
        case P_CSManager:
        case P_BatchManager:
        case P_BatchFolder: return false;
        default: return true;
    }
}

int run_batch_worker(const std::string &manager, const std::string &folder_in, int jobs, int idle_seconds,
                     std::string &err) {
    one_arena_when_limited();
    Worker w;
    w.manager = manager;
    w.folder = manager.empty() && folder_in.empty() ? default_batch_folder() : folder_in;
    w.name = host_name() + ":" + std::to_string(getpid());
    w.idle_ms = idle_seconds > 0 ? idle_seconds * 1000 : 0;
    if (jobs < 1) jobs = 1;
    {
        // Fails early on a bad URL or folder. A server that cannot be
        // reached or refuses the worker's first writes (its memory full) is
        // waited for, as it is when a connection breaks later.
        std::unique_ptr<BatchStore> probe;
        for (int delay = 100;; delay = std::min(delay * 2, kLongestRetryMs)) {
            int rc = open_batch_store(w.manager, w.folder, probe, err);
            if (rc == 0) break;
            if (rc != ZTR_ERROR_NETWORK || w.manager.empty()) return rc;
            say("%s (trying again)", err.c_str());
            sleep_ms(delay);
        }
        say("serving %s with %d job slot%s", probe->where().c_str(), jobs, jobs == 1 ? "" : "s");
        std::string caution = probe->caution();
        if (!caution.empty()) say("%s", caution.c_str());
    }
    // The threads that read models start below: TMPDIR changes before them.
    WorkerTemp temp;
    temp.make();
    Announcement here;
    // SIGTERM lets the running jobs go back to the queue at once.
    struct sigaction term{}, before{};
    term.sa_handler = on_terminate;
    term.sa_flags = SA_RESTART;
    sigemptyset(&term.sa_mask);
    g_terminate.store(false);
    sigaction(SIGTERM, &term, &before);
    struct Restore {
        struct sigaction &before;
        ~Restore() { sigaction(SIGTERM, &before, nullptr); }
    } restore{before};
    for (;;) {
        if (manager.empty())
            if (int rc = here.make(w.folder, err)) return rc;
        w.done.store(false);
        w.last_activity.store(now_ms());
        std::vector<std::thread> threads;
        for (int i = 0; i < jobs; ++i) threads.emplace_back(slot_loop, std::ref(w));
        threads.emplace_back(monitor_loop, std::ref(w));
        for (auto &t : threads) t.join();
        // Idle: leave, then look once more, so that a job submitted while we
        // were leaving (whose submitter still saw us) is not left alone.
        here.withdraw();
        if (w.leave.load() || g_terminate.load()) return 0;
        std::unique_ptr<BatchStore> store;
        JobClaim c;
        bool got = false;
        if (open_batch_store(w.manager, w.folder, store, err) || store->claim(w.name, kLeaseMs, 0, c, got, err) || !got)
            return 0;
        std::lock_guard<std::mutex> g(w.mu);
        w.handoff.push_back(std::move(c));
    }
}

}  // namespace ztr

extern "C" {

ZTR_API int ZTRrunbatchworker(const char *manager, const char *folder, int jobs, int idletime) {
    std::string err;
    int rc = ztr::run_batch_worker(manager ? manager : "", folder ? folder : "", jobs, idletime, err);
    if (rc) ztr::say("%s", err.c_str());
    return rc;
}

}  // extern "C"
