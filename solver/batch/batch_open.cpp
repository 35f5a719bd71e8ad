// The choice of store from the BatchManager parameter, and the stores each
// process keeps open.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "batch/batch_store.hpp"
#include "ztr.h"

namespace ztr {

int open_batch_store(const std::string &manager, const std::string &folder, std::unique_ptr<BatchStore> &out,
                     std::string &err) {
    if (!manager.empty()) return open_redis_store(manager, out, err);
    return open_sqlite_store(folder.empty() ? default_batch_folder() : folder, out, err);
}

namespace {

struct CachedStore {
    std::mutex mu;
    std::unique_ptr<BatchStore> store;
    pid_t pid = 0;
};

}  // namespace

int with_batch_store(const std::string &manager, const std::string &folder, std::string &err,
                     const std::function<int(BatchStore &)> &f) {
    static std::mutex *mu = new std::mutex;
    static auto *cache = new std::map<std::string, std::shared_ptr<CachedStore>>;
    std::string dir = manager.empty() ? (folder.empty() ? default_batch_folder() : folder) : "";
    std::shared_ptr<CachedStore> c;
    {
        std::lock_guard<std::mutex> g(*mu);
        auto &slot = (*cache)[manager + '\n' + dir];
        if (!slot) slot = std::make_shared<CachedStore>();
        c = slot;
    }
    std::lock_guard<std::mutex> g(c->mu);
    if (c->store && c->pid != getpid()) {
        // Opened by the process we were forked from: its connection is not
        // ours to use, nor to close. It is kept, unused.
        static auto *inherited = new std::vector<std::unique_ptr<BatchStore>>;
        inherited->push_back(std::move(c->store));
    }
    // A local store whose folder was removed or replaced is opened anew:
    // its jobs would reach no other process.
    if (c->store && (c->store->moved() || c->store->stale())) c->store.reset();
    for (int attempt = 0;; ++attempt) {
        if (!c->store) {
            if (int rc = open_batch_store(manager, dir, c->store, err)) return rc;
            c->pid = getpid();
        }
        int rc = f(*c->store);
        if (rc != ZTR_ERROR_NETWORK || attempt > 0 || c->store->timed_out()) {
            // A late reply must not answer the next request, and a store
            // let go is not held between requests.
            if (rc == ZTR_ERROR_NETWORK || (rc && c->store->stale())) c->store.reset();
            return rc;
        }
        c->store.reset();
    }
}

}  // namespace ztr
