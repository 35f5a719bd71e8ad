// Actions on a batch job through an open handle: abort, retry, discard, and
// its JSON solution as text or written to a file. Changes reach the handle's
// attribute copy at its next refresh (ZTRupdatebatch).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.hpp"

using namespace ztr;

namespace {

bool live_batch(const ZTRbatch *b) { return b && is_live(H_BATCH, b); }

/// The job of an open handle, or NULL with the batch environment's error set.
std::shared_ptr<BatchJob> job_of(ZTRbatch *b, int *rc) {
    std::shared_ptr<BatchJob> job = find_batch_job(b->id);
    if (!job) *rc = set_error(b->env, ZTR_ERROR_INVALID_BATCH_ID, "Batch %s not found", b->id.c_str());
    return job;
}

int discarded(ZTRbatch *b) {
    return set_error(b->env, ZTR_ERROR_DATA_NOT_AVAILABLE, "Batch %s has been discarded", b->id.c_str());
}

/// Runs `act(job)` on the job of an open handle under the batch lock; a job
/// that is not found or was discarded is refused first.
template <class Act>
int on_job(ZTRbatch *b, Act &&act) {
    int rc = 0;
    std::shared_ptr<BatchJob> job = job_of(b, &rc);
    if (!job) return rc;
    std::lock_guard<std::mutex> g(batch_mutex());
    if (job->discarded) return discarded(b);
    return act(*job);
}

/// A copy of a completed job's solution text; the caller holds no lock.
int solution_text(ZTRbatch *b, std::string *out) {
    return on_job(b, [&](BatchJob &job) {
        if (job.status != ZTR_BATCH_COMPLETED)
            return set_error(b->env, ZTR_ERROR_BATCH_NOT_READY, "Batch %s has no solution (not completed)",
                             b->id.c_str());
        *out = job.json;
        return 0;
    });
}

}  // namespace

extern "C" {

ZTR_API int ZTRabortbatch(ZTRbatch *batch) {
    if (!live_batch(batch)) return ZTR_ERROR_NULL_ARGUMENT;
    return on_job(batch, [&](BatchJob &job) {
        if (job.status != ZTR_BATCH_SUBMITTED && job.status != ZTR_BATCH_CREATED)
            return set_error(batch->env, ZTR_ERROR_INVALID_ARGUMENT,
                             "Batch %s is not in progress and cannot be aborted", batch->id.c_str());
        job.status = ZTR_BATCH_ABORTED;
        return 0;
    });
}

ZTR_API int ZTRretrybatch(ZTRbatch *batch) {
    if (!live_batch(batch)) return ZTR_ERROR_NULL_ARGUMENT;
    return on_job(batch, [&](BatchJob &job) {
        if (job.status != ZTR_BATCH_ABORTED && job.status != ZTR_BATCH_FAILED)
            return set_error(batch->env, ZTR_ERROR_INVALID_ARGUMENT,
                             "Batch %s is neither aborted nor failed and cannot be retried", batch->id.c_str());
        job.status = ZTR_BATCH_SUBMITTED;
        job.errorcode = 0;
        job.errormsg.clear();
        // A retried job runs at its next refresh, whatever its test hook said.
        job.hook = 0;
        return 0;
    });
}

ZTR_API int ZTRdiscardbatch(ZTRbatch *batch) {
    if (!live_batch(batch)) return ZTR_ERROR_NULL_ARGUMENT;
    int rc = 0;
    std::shared_ptr<BatchJob> job = job_of(batch, &rc);
    if (!job) return rc;
    std::lock_guard<std::mutex> g(batch_mutex());
    job->discarded = true;
    job->json.clear();
    job->json.shrink_to_fit();
    return 0;
}

ZTR_API int ZTRgetbatchjsonsolution(ZTRbatch *batch, char **jsonP) {
    if (jsonP) *jsonP = nullptr;
    if (!live_batch(batch)) return ZTR_ERROR_NULL_ARGUMENT;
    if (!jsonP) return set_error(batch->env, ZTR_ERROR_NULL_ARGUMENT, "NULL argument");
    std::string text;
    if (int rc = solution_text(batch, &text)) return rc;
    char *buf = static_cast<char *>(std::malloc(text.size() + 1));
    if (!buf) return set_error(batch->env, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory");
    std::memcpy(buf, text.c_str(), text.size() + 1);
    *jsonP = buf;
    return 0;
}

ZTR_API int ZTRwritebatchjsonsolution(ZTRbatch *batch, const char *filename) {
    if (!live_batch(batch)) return ZTR_ERROR_NULL_ARGUMENT;
    if (!filename) return set_error(batch->env, ZTR_ERROR_NULL_ARGUMENT, "No file name given");
    std::string text;
    if (int rc = solution_text(batch, &text)) return rc;
    // Exactly the path given: no shell, no expansion.
    FILE *f = std::fopen(filename, "wb");
    if (!f)
        return set_error(batch->env, ZTR_ERROR_FILE_WRITE, "Unable to open '%s' for writing: %s", filename,
                         std::strerror(errno));
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) return set_error(batch->env, ZTR_ERROR_FILE_WRITE, "Unable to write '%s'", filename);
    return 0;
}

}  // extern "C"
