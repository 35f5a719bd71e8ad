// Batch submission: ZTRoptimizebatch stores a snapshot of the model for a
// new job of the registry; the job is solved when a handle on it is refreshed.
// The BatchTestHook parameter of the submitting environment steers the job:
// 0 solves it at the next refresh, 1 makes it fail, 2 keeps it submitted.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "internal.hpp"
#include "solve_state.hpp"

extern "C" int ZTRgetjsonsolution(ZTRmodel *model, char **bufferP);

namespace ztr {
namespace {

// What a job was submitted with: the model as of its last update and the
// parameters of its environment. Kept apart from the model handles, since
// a job is no model of the caller's.
struct Snapshot {
    ModelData data;
    ParamValues params;
    bool solving = false;
};

std::mutex g_snap_mu;
std::unordered_map<std::string, std::shared_ptr<Snapshot>> g_snaps;

std::shared_ptr<Snapshot> snapshot_of(const std::string &id) {
    std::lock_guard<std::mutex> g(g_snap_mu);
    auto it = g_snaps.find(id);
    return it == g_snaps.end() ? nullptr : it->second;
}

void drop_snapshot(const std::string &id) {
    std::lock_guard<std::mutex> g(g_snap_mu);
    g_snaps.erase(id);
}

// Drops the snapshots of jobs that were discarded (their input is gone).
void sweep_snapshots() {
    std::vector<std::string> ids;
    {
        std::lock_guard<std::mutex> g(g_snap_mu);
        for (auto &e : g_snaps) ids.push_back(e.first);
    }
    for (const std::string &id : ids) {
        std::shared_ptr<BatchJob> job = find_batch_job(id);
        bool gone = !job;
        if (job) {
            std::lock_guard<std::mutex> g(batch_mutex());
            gone = job->discarded;
        }
        if (gone) drop_snapshot(id);
    }
}

}  // namespace

void advance_batch_job(BatchJob &job) {
    std::string id;
    int hook;
    {
        std::lock_guard<std::mutex> g(batch_mutex());
        id = job.id;
        hook = job.hook;
        if (job.discarded) {
            drop_snapshot(id);
            return;
        }
        if (job.status != ZTR_BATCH_SUBMITTED || hook == 2) return;
        if (hook == 1) {
            job.status = ZTR_BATCH_FAILED;
            job.errorcode = ZTR_ERROR_INTERNAL;
            job.errormsg = "Batch job failed";
            return;
        }
    }
    std::shared_ptr<Snapshot> snap = snapshot_of(id);
    if (!snap) return;
    {
        std::lock_guard<std::mutex> g(g_snap_mu);
        if (snap->solving) return;  // another refresh is solving it
        snap->solving = true;
    }
    // A model of its own for the solve, freed right after.
    int rc = ZTR_ERROR_OUT_OF_MEMORY;
    std::string json, err = "Out of memory";
    if (ZTRmodel *m = alloc_model(nullptr, nullptr)) {
        m->data = snap->data;
        m->env->params = snap->params;
        m->env->params.num[P_OutputFlag] = 0;
        rc = ZTRoptimize(m);
        if (!rc) {
            char *text = nullptr;
            rc = ZTRgetjsonsolution(m, &text);
            if (!rc) json = text;
            std::free(text);
        }
        if (rc) err = ZTRgetmerrormsg(m);
        ZTRfreemodel(m);
    }
    {
        std::lock_guard<std::mutex> g(g_snap_mu);
        snap->solving = false;
    }
    std::lock_guard<std::mutex> g(batch_mutex());
    if (job.discarded || job.status != ZTR_BATCH_SUBMITTED) return;  // aborted or dropped meanwhile
    if (rc) {
        job.status = ZTR_BATCH_FAILED;
        job.errorcode = rc;
        job.errormsg = err;
    } else {
        job.status = ZTR_BATCH_COMPLETED;
        job.json = std::move(json);
    }
}

}  // namespace ztr

using namespace ztr;

extern "C" {

static int submit_batch(ZTRmodel *model, char *batchid);

ZTR_API int ZTRoptimizebatch(ZTRmodel *model, char *batchid) {
    // The caller may let other threads run during the submission, and one
    // of them may free the model: it is then destroyed here afterwards.
    if (!enter_call(model)) return ZTR_ERROR_NULL_ARGUMENT;
    return end_call(model, submit_batch(model, batchid));
}

static int submit_batch(ZTRmodel *model, char *batchid) {
    if (!batchid) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "Batch id buffer is NULL");
    batchid[0] = '\0';
    if (int rc = check_not_busy(model)) return rc;
    sweep_snapshots();
    auto snap = std::make_shared<Snapshot>();
    snap->data = model->data;
    snap->params = model->env->params;
    std::shared_ptr<BatchJob> job = new_batch_job();
    if (!job) return set_error(model, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory");
    std::string id;
    {
        std::lock_guard<std::mutex> g(batch_mutex());
        job->hook = int_param(model->env, P_BatchTestHook);
        job->status = ZTR_BATCH_SUBMITTED;
        id = job->id;
    }
    {
        std::lock_guard<std::mutex> g(g_snap_mu);
        g_snaps[id] = std::move(snap);
    }
    std::strncpy(batchid, id.c_str(), ZTR_MAX_STRLEN - 1);
    batchid[ZTR_MAX_STRLEN - 1] = '\0';
    logf(model->env, "Batch %s submitted", id.c_str());
    return 0;
}

}  // extern "C"
