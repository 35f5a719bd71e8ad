// Local workers: whether one serves a folder, its announcement, and the
// start of a detached one when jobs are queued in a folder that no worker
// serves.
//
// A local worker announces itself by a file in the folder's "workers"
// subfolder, on which it holds a lock for as long as it lives (the kernel
// drops the lock when the process dies, however it dies). Submitters look
// for such a lock; "spawn.lock" keeps two of them from starting a worker
// each.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "batch/batch.hpp"
#include "batch/batch_store.hpp"

namespace ztr {

long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

namespace {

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

}  // namespace

int Announcement::make(const std::string &folder, std::string &err) {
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

void Announcement::withdraw() {
    if (!path_.empty()) unlink(path_.c_str());
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    path_.clear();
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

}  // namespace ztr
