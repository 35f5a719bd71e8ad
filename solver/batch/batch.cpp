// Registry of batch jobs and the batch handles opened on them.
#include <cctype>
#include <cstring>
#include <random>

#include "internal.hpp"

namespace ztr {
namespace {

struct JobRegistry {
    std::mutex mu;
    std::unordered_map<std::string, std::shared_ptr<BatchJob>> jobs;
    std::mt19937_64 rng{std::random_device{}()};
};

JobRegistry &jobs() {
    static JobRegistry *r = new JobRegistry;
    return *r;
}

bool well_formed_id(const char *id) {
    if (!id || std::strlen(id) != 16) return false;
    for (const char *p = id; *p; ++p)
        if (!std::isxdigit((unsigned char) *p) || std::isupper((unsigned char) *p)) return false;
    return true;
}

struct BatchAttr {
    const char *name;
    int type;  // 1 int, 3 text
};

const BatchAttr kBatchAttrs[] = {
    {"BatchErrorCode", 1},
    {"BatchErrorMessage", 3},
    {"BatchID", 3},
    {"BatchStatus", 1},
};
constexpr int kNumBatchAttrs = 4;
constexpr int READ_ONLY = 0x10;

int find_attr(const char *name) {
    for (int i = 0; i < kNumBatchAttrs; ++i)
        if (ieq(kBatchAttrs[i].name, name)) return i;
    return -1;
}

bool valid_batch(const ZTRbatch *b) { return b && is_live(H_BATCH, b); }

// The catalogue entry of attribute `name` for a read into `out`: 0 with *iP
// set, else the error code (with its text when the handle is open).
int lookup_attr(ZTRbatch *b, const char *name, const void *out, int *iP) {
    if (!valid_batch(b)) return ZTR_ERROR_NULL_ARGUMENT;
    if (!name || !out) return set_error(b->env, ZTR_ERROR_NULL_ARGUMENT, "NULL argument");
    int i = find_attr(name);
    if (i < 0) return set_error(b->env, ZTR_ERROR_UNKNOWN_ATTRIBUTE, "Unknown batch attribute '%s'", name);
    *iP = i;
    return 0;
}

// Copies the job's state into the handle's attribute snapshot.
int refresh(ZTRbatch *b) {
    std::shared_ptr<BatchJob> job = find_batch_job(b->id);
    if (!job) return set_error(b->env, ZTR_ERROR_INVALID_BATCH_ID, "Batch %s not found", b->id.c_str());
    advance_batch_job(*job);
    std::lock_guard<std::mutex> g(batch_mutex());
    b->status = job->status;
    b->errorcode = job->errorcode;
    b->errormsg = job->errormsg;
    return 0;
}

}  // namespace

std::mutex &batch_mutex() { return jobs().mu; }

std::shared_ptr<BatchJob> new_batch_job() {
    JobRegistry &r = jobs();
    std::lock_guard<std::mutex> g(r.mu);
    auto job = std::make_shared<BatchJob>();
    do {
        char buf[17];
        std::snprintf(buf, sizeof buf, "%016llx", (unsigned long long) r.rng());
        job->id = buf;
    } while (r.jobs.count(job->id));
    r.jobs.emplace(job->id, job);
    return job;
}

std::shared_ptr<BatchJob> find_batch_job(const std::string &id) {
    JobRegistry &r = jobs();
    std::lock_guard<std::mutex> g(r.mu);
    auto it = r.jobs.find(id);
    return it == r.jobs.end() ? nullptr : it->second;
}

}  // namespace ztr

using namespace ztr;

extern "C" {

ZTR_API int ZTRgetbatch(ZTRenv *env, const char *batchid, ZTRbatch **batchP) {
    if (batchP) *batchP = nullptr;
    if (!valid(env)) return ZTR_ERROR_NULL_ARGUMENT;
    if (!batchid || !batchP) return set_error(env, ZTR_ERROR_NULL_ARGUMENT, "NULL argument");
    if (!well_formed_id(batchid))
        return set_error(env, ZTR_ERROR_INVALID_BATCH_ID, "Invalid batch ID (not a batch ID)");
    std::shared_ptr<BatchJob> job = find_batch_job(batchid);
    if (!job) return set_error(env, ZTR_ERROR_INVALID_BATCH_ID, "Batch %s not found", batchid);
    {
        std::lock_guard<std::mutex> g(batch_mutex());
        if (job->discarded) return set_error(env, ZTR_ERROR_DATA_NOT_AVAILABLE, "Batch %s has been discarded", batchid);
    }
    ZTRbatch *b = new (std::nothrow) ZTRbatch;
    if (!b) return set_error(env, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory");
    b->env = new_child_env(env);
    if (!b->env) {
        delete b;
        return set_error(env, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory");
    }
    b->magic = BATCH_MAGIC;
    b->id = batchid;
    register_handle(H_BATCH, b);
    if (int rc = refresh(b)) {
        set_error(env, rc, "%s", ZTRgeterrormsg(b->env));
        ZTRfreebatch(b);
        return rc;
    }
    *batchP = b;
    return 0;
}

ZTR_API ZTRenv *ZTRgetbatchenv(ZTRbatch *batch) {
    if (!valid_batch(batch)) return nullptr;
    return batch->env;
}

ZTR_API int ZTRfreebatch(ZTRbatch *batch) {
    if (!batch) return 0;
    if (!unregister_handle(H_BATCH, batch)) return ZTR_ERROR_NULL_ARGUMENT;
    batch->magic = 0;
    free_child_env(batch->env);
    delete batch;
    return 0;
}

ZTR_API int ZTRupdatebatch(ZTRbatch *batch) {
    if (!valid_batch(batch)) return ZTR_ERROR_NULL_ARGUMENT;
    return refresh(batch);
}

ZTR_API int ZTRgetbatchattrflags(ZTRbatch *batch, const char *name, int *flagsP) {
    int i = -1;
    if (int rc = lookup_attr(batch, name, flagsP, &i)) return rc;
    *flagsP = kBatchAttrs[i].type | READ_ONLY;
    return 0;
}

ZTR_API int ZTRgetbatchintattr(ZTRbatch *batch, const char *name, int *valueP) {
    int i = -1;
    if (int rc = lookup_attr(batch, name, valueP, &i)) return rc;
    if (kBatchAttrs[i].type != 1)
        return set_error(batch->env, ZTR_ERROR_INVALID_ARGUMENT, "Batch attribute %s is not an integer",
                         kBatchAttrs[i].name);
    *valueP = std::strcmp(kBatchAttrs[i].name, "BatchStatus") == 0 ? batch->status : batch->errorcode;
    return 0;
}

ZTR_API int ZTRgetbatchstrattr(ZTRbatch *batch, const char *name, char **valueP) {
    int i = -1;
    if (int rc = lookup_attr(batch, name, valueP, &i)) return rc;
    if (kBatchAttrs[i].type != 3)
        return set_error(batch->env, ZTR_ERROR_INVALID_ARGUMENT, "Batch attribute %s is not a string",
                         kBatchAttrs[i].name);
    const std::string &s = std::strcmp(kBatchAttrs[i].name, "BatchID") == 0 ? batch->id : batch->errormsg;
    *valueP = const_cast<char *>(s.c_str());
    return 0;
}

ZTR_API int ZTRgetnumbatchattributes(ZTRenv *env) {
    if (!valid(env)) return 0;
    return kNumBatchAttrs;
}

ZTR_API int ZTRgetbatchattrname(ZTRenv *env, int i, const char **nameP) {
    if (!valid(env)) return ZTR_ERROR_NULL_ARGUMENT;
    if (!nameP) return set_error(env, ZTR_ERROR_NULL_ARGUMENT, "NULL argument");
    if (i < 0 || i >= kNumBatchAttrs)
        return set_error(env, ZTR_ERROR_INDEX_OUT_OF_RANGE, "Batch attribute index %d out of range", i);
    *nameP = kBatchAttrs[i].name;
    return 0;
}

}  // extern "C"
