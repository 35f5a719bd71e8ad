// Batch workers: the loop that takes jobs from a store and solves them, and
// the start of a detached local worker when jobs are queued in a folder
// that no worker serves.
//
// A local worker announces itself by a file in the folder's "workers"
// subfolder, on which it holds a lock for as long as it lives (the kernel
// drops the lock when the process dies, however it dies). Submitters look
// for such a lock; "spawn.lock" keeps two of them from starting a worker
// each.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "batch_store.hpp"
#include "internal.hpp"

namespace ztr {
namespace {

constexpr int kLeaseMs = 5000;  // a job whose worker stops renewing is handed out again after this
constexpr int kRenewMs = 250;  // lease renewal and the look for an abort of a running job

long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string workers_dir(const std::string &folder) { return folder + "/workers"; }

// Whether a live local worker serves `folder`; files of dead workers are
// removed on the way.
bool live_worker(const std::string &folder) {
    std::string dir = workers_dir(folder);
    DIR *d = opendir(dir.c_str());
    if (!d) return false;
    bool alive = false;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string path = dir + "/" + e->d_name;
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            alive = alive || errno == EWOULDBLOCK;
        } else {
            unlink(path.c_str());  // its worker is gone
        }
        close(fd);
        if (alive) break;
    }
    closedir(d);
    return alive;
}

// The file that announces this process as a worker of `folder`.
class Announcement {
public:
    ~Announcement() { withdraw(); }
    int make(const std::string &folder, std::string &err) {
        std::string dir = workers_dir(folder);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            err = "Unable to create '" + dir + "': " + std::strerror(errno);
            return ZTR_ERROR_FILE_WRITE;
        }
        std::string id;
        if (int rc = new_batch_id(id, err)) return rc;
        // Locked under a name that submitters skip, then shown: a submitter
        // never finds the file unlocked and takes its worker for dead.
        std::string name = std::to_string(getpid()) + "-" + id;
        std::string hidden = dir + "/." + name;
        fd_ = open(hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0 || flock(fd_, LOCK_EX) != 0 || rename(hidden.c_str(), (dir + "/" + name).c_str()) != 0) {
            err = "Unable to create '" + hidden + "': " + std::strerror(errno);
            unlink(hidden.c_str());
            withdraw();
            return ZTR_ERROR_FILE_WRITE;
        }
        path_ = dir + "/" + name;
        return 0;
    }
    void withdraw() {
        if (!path_.empty()) unlink(path_.c_str());
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        path_.clear();
    }

private:
    std::string path_;
    int fd_ = -1;
};

// The worker program beside this library.
std::string worker_program() {
    Dl_info info;
    if (!dladdr(reinterpret_cast<void *>(&worker_program), &info) || !info.dli_fname) return "";
    std::string lib = info.dli_fname;
    size_t slash = lib.rfind('/');
    return (slash == std::string::npos ? std::string(".") : lib.substr(0, slash)) + "/vazerevar140-worker";
}

// Starts the worker program detached from this process: its own session,
// not our child (so never a zombie of ours), no terminal, no inherited
// files (the program closes what it finds open besides 0 to 2).
int spawn_worker(const std::string &folder, std::string &err) {
    std::string prog = worker_program();
    if (prog.empty() || access(prog.c_str(), X_OK) != 0) {
        err = "The batch worker program '" + prog + "' is missing";
        return ZTR_ERROR_INTERNAL;
    }
    std::string idle = "60";
    const char *argv[] = {prog.c_str(), "--folder", folder.c_str(), "--idle", idle.c_str(), nullptr};
    pid_t pid = fork();
    if (pid < 0) {
        err = std::string("Unable to start a batch worker: ") + std::strerror(errno);
        return ZTR_ERROR_INTERNAL;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        setsid();
        pid_t again = fork();
        if (again != 0) _exit(again < 0 ? 1 : 0);
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        execv(argv[0], const_cast<char *const *>(argv));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        err = "Unable to start a batch worker";
        return ZTR_ERROR_INTERNAL;
    }
    return 0;
}

// ---- The worker loop -------------------------------------------------------

// One job being solved.
struct Active {
    JobClaim claim;
    ZTRmodel *model = nullptr;  // set while the model exists (guarded by Worker::mu)
    std::atomic<bool> stop{false};
    std::atomic<int> stop_state{JOB_RUNNING};  // the state that stopped it
};

struct Worker {
    std::string manager, folder, name;
    int idle_ms = 0;
    std::mutex mu;
    std::vector<Active *> active;
    std::atomic<bool> done{false};
    std::atomic<int> busy{0};
    std::atomic<long long> last_activity{0};
    std::vector<JobClaim> handoff;  // claimed before the slots ran (guarded by mu)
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
        delay = std::min(delay * 2, 2000);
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

// Solves one claimed job; the outcome goes into the arguments.
void solve_job(Worker &w, Active &a, int &state, int &code, std::string &msg, std::string &json) {
    state = JOB_FAILED;
    ZTRenv *env = nullptr;
    code = ZTRemptyenv(&env);
    if (code) {
        msg = "Unable to create an environment";
        return;
    }
    ZTRsetintparam(env, "OutputFlag", 0);
    code = ZTRstartenv(env);
    if (!code) code = apply_params(env, a.claim.params, msg);
    if (!code) ZTRsetintparam(env, "OutputFlag", 0);  // a worker has no one to log to
    else if (msg.empty()) msg = ZTRgeterrormsg(env);
    ZTRmodel *m = nullptr;
    if (!code) {
        // The model goes through the library's own model reader, with its
        // checks, from a private temporary file.
        const char *tmpdir = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/ztrjobXXXXXX.mps";
        std::vector<char> path(tmpl.begin(), tmpl.end());
        path.push_back('\0');
        int fd = mkstemps(path.data(), 4);
        bool ok = fd >= 0;
        for (size_t done = 0; ok && done < a.claim.model.size();) {
            ssize_t n = write(fd, a.claim.model.data() + done, a.claim.model.size() - done);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            done += ok ? (size_t) n : 0;
        }
        if (fd >= 0 && close(fd) != 0) ok = false;
        if (!ok) {
            code = ZTR_ERROR_FILE_WRITE;
            msg = std::string("Unable to write the job's model to a temporary file: ") + std::strerror(errno);
        } else {
            code = ZTRreadmodel(env, path.data(), &m);
            if (code) msg = ZTRgeterrormsg(env);
        }
        if (fd >= 0) unlink(path.data());
    }
    if (!code) {
        {
            std::lock_guard<std::mutex> g(w.mu);
            a.model = m;
        }
        if (!a.stop.load()) code = ZTRoptimize(m);
        if (code) {
            msg = ZTRgetmerrormsg(m);
        } else {
            char *text = nullptr;
            code = ZTRgetjsonsolution(m, &text);
            if (code) msg = ZTRgetmerrormsg(m);
            else json = text;
            ZTRfree(text);
        }
        {
            std::lock_guard<std::mutex> g(w.mu);
            a.model = nullptr;
        }
        ZTRfreemodel(m);
    }
    ZTRfreeenv(env);
    if (!code) {
        state = JOB_COMPLETED;
        msg.clear();
    }
}

void run_one(Worker &w, BatchStore &store, JobClaim &&c) {
    Active a;
    a.claim = std::move(c);
    {
        std::lock_guard<std::mutex> g(w.mu);
        w.active.push_back(&a);
    }
    int state = JOB_FAILED, code = 0;
    std::string msg, json;
    solve_job(w, a, state, code, msg, json);
    {
        std::lock_guard<std::mutex> g(w.mu);
        std::erase(w.active, &a);
    }
    // A job handed to another worker meanwhile (our lease ran out) is left
    // to it. An aborted or discarded job gets no result, but its delivery is
    // settled all the same.
    if (a.stop.load() && a.stop_state.load() == JOB_QUEUED) return;
    std::string err;
    bool won = false;
    if (store.finish(a.claim, state, code, msg, json, won, err))
        say("result of batch %s not stored: %s", a.claim.id.c_str(), err.c_str());
}

void slot_loop(Worker &w) {
    std::unique_ptr<BatchStore> store;
    while (!w.done.load()) {
        if (!store && !connect(w, store)) return;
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
        if (!got && store->claim(w.name, kLeaseMs, 250, c, got, err)) {
            say("%s", err.c_str());
            store.reset();
            sleep_ms(200);
            continue;
        }
        if (!got) {
            if (w.idle_ms > 0 && w.busy.load() == 0 && now_ms() - w.last_activity.load() > w.idle_ms)
                w.done.store(true);
            continue;
        }
        w.busy++;
        run_one(w, *store, std::move(c));
        w.last_activity.store(now_ms());
        w.busy--;
    }
}

// Renews the leases of the running jobs and stops those that were aborted,
// discarded or handed to another worker.
void monitor_loop(Worker &w) {
    std::unique_ptr<BatchStore> store;
    while (!w.done.load()) {
        sleep_ms(kRenewMs);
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
        if (jobs.empty()) continue;
        if (!store && !connect(w, store)) return;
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
    }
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

int ensure_local_worker(const std::string &folder, std::string &err) {
    if (live_worker(folder)) return 0;
    std::string lockpath = folder + "/spawn.lock";
    int fd = open(lockpath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        err = "Unable to create '" + lockpath + "': " + std::strerror(errno);
        return ZTR_ERROR_FILE_WRITE;
    }
    int rc = 0;
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
    if (!live_worker(folder)) {
        rc = spawn_worker(folder, err);
        // Wait until it has announced itself, so that the next submission
        // does not start another one.
        for (long long until = now_ms() + 5000; !rc && !live_worker(folder); sleep_ms(2)) {
            if (now_ms() > until) {
                err = "The batch worker did not start";
                rc = ZTR_ERROR_INTERNAL;
            }
        }
    }
    close(fd);
    return rc;
}

int run_batch_worker(const std::string &manager, const std::string &folder_in, int jobs, int idle_seconds,
                     std::string &err) {
    Worker w;
    w.manager = manager;
    w.folder = manager.empty() && folder_in.empty() ? default_batch_folder() : folder_in;
    w.name = host_name() + ":" + std::to_string(getpid());
    w.idle_ms = idle_seconds > 0 ? idle_seconds * 1000 : 0;
    if (jobs < 1) jobs = 1;
    {
        // Fails early on a bad URL or folder.
        std::unique_ptr<BatchStore> probe;
        if (int rc = open_batch_store(w.manager, w.folder, probe, err)) return rc;
        say("serving %s with %d job slot%s", probe->where().c_str(), jobs, jobs == 1 ? "" : "s");
    }
    Announcement here;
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
