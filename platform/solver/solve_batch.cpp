// Batch submission: ZTRoptimizebatch stores a snapshot of the model as a
// job of the registry; the job is solved when a handle on it is refreshed.
// The BatchTestHook parameter of the submitting environment steers the job:
// 0 solves it at the next refresh, 1 makes it fail, 2 keeps it submitted.
#include <cstdlib>
#include <cstring>

#include "internal.hpp"
#include "solve_state.hpp"

extern "C" int ZTRgetjsonsolution(ZTRmodel *model, char **bufferP);

namespace ztr {

void advance_batch_job(BatchJob &job) {
    ZTRmodel *snap = nullptr;
    {
        std::lock_guard<std::mutex> g(batch_mutex());
        if (job.status != ZTR_BATCH_SUBMITTED || job.discarded || !job.model) return;
        if (job.hook == 2) return;
        if (job.hook == 1) {
            job.status = ZTR_BATCH_FAILED;
            job.errorcode = ZTR_ERROR_INTERNAL;
            job.errormsg = "Batch job failed";
            return;
        }
        // Taken out while it is solved, so a concurrent refresh leaves it alone.
        snap = job.model;
        job.model = nullptr;
    }
    int rc = ZTRoptimize(snap);
    std::string json, err;
    if (!rc) {
        char *text = nullptr;
        rc = ZTRgetjsonsolution(snap, &text);
        if (!rc) json = text;
        std::free(text);
    }
    if (rc) err = ZTRgetmerrormsg(snap);
    std::lock_guard<std::mutex> g(batch_mutex());
    job.model = snap;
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

ZTR_API int ZTRoptimizebatch(ZTRmodel *model, char *batchid) {
    if (int rc = check_model(model)) return rc;
    if (!batchid) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "Batch id buffer is NULL");
    batchid[0] = '\0';
    if (int rc = check_not_busy(model)) return rc;
    ZTRmodel *snap = clone_model(model, model->env);
    if (!snap) return set_error(model, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory");
    // A batch job runs away from this process: no local log output.
    snap->env->params.num[P_OutputFlag] = 0;
    snap->env->logcb = nullptr;
    snap->env->logcbdata = nullptr;
    snap->env->logfile.reset();
    std::shared_ptr<BatchJob> job = new_batch_job();
    if (!job) {
        ZTRfreemodel(snap);
        return set_error(model, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory");
    }
    std::string id;
    {
        std::lock_guard<std::mutex> g(batch_mutex());
        job->model = snap;
        job->hook = int_param(model->env, P_BatchTestHook);
        job->status = ZTR_BATCH_SUBMITTED;
        id = job->id;
    }
    std::strncpy(batchid, id.c_str(), ZTR_MAX_STRLEN - 1);
    batchid[ZTR_MAX_STRLEN - 1] = '\0';
    logf(model->env, "Batch %s submitted", id.c_str());
    return 0;
}

}  // extern "C"
