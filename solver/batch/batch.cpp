// Batch handles: opening a job of the batch manager by its id, and the
// handle's attribute snapshot of the job, refreshed by ZTRupdatebatch.
#include <cstring>

#include "batch/batch_store.hpp"
#include "batch/batch.hpp"
#include "store/store.hpp"

namespace ztr {
namespace {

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

// A discarded job's attributes other than its id are gone with its data.
int discarded_error(ZTRbatch *b) {
    return set_error(b->env, ZTR_ERROR_DATA_NOT_AVAILABLE, "Batch %s has been discarded", b->id.c_str());
}

// Copies the job's state into the handle's attribute snapshot.
int refresh(ZTRbatch *b) {
    JobInfo info;
    std::string err;
    int rc = with_batch_store(b->manager, b->folder, err, [&](BatchStore &s) { return s.info(b->id, info, err); });
    if (rc == ZTR_ERROR_DATA_NOT_AVAILABLE) b->discarded = true;
    if (rc == ZTR_ERROR_INVALID_BATCH_ID) {
        // The job vanished from the store (its record deleted or evicted):
        // it has ended, and it failed with that error.
        b->status = ZTR_BATCH_FAILED;
        b->errorcode = rc;
        b->errormsg = err;
    }
    if (rc) return set_error(b->env, rc, "%s", err.c_str());
    b->status = batch_status_of(info.state);
    b->errorcode = info.errorcode;
    b->errormsg = info.errormsg;
    return 0;
}

}  // namespace

}  // namespace ztr

using namespace ztr;

extern "C" {

ZTR_API int ZTRgetbatch(ZTRenv *env, const char *batchid, ZTRbatch **batchP) {
    if (batchP) *batchP = nullptr;
    if (!valid(env)) return ZTR_ERROR_NULL_ARGUMENT;
    if (!batchid || !batchP) return set_error(env, ZTR_ERROR_NULL_ARGUMENT, "NULL argument");
    // Only ids of the form the manager makes reach the store.
    if (!well_formed_batch_id(batchid))
        return set_error(env, ZTR_ERROR_INVALID_BATCH_ID, "Invalid batch ID (not a batch ID)");
    ZTRbatch *b = new (std::nothrow) ZTRbatch;
    if (!b) return set_error(env, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory");
    b->env = new_child_env(env);
    if (!b->env) {
        delete b;
        return set_error(env, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory");
    }
    b->magic = BATCH_MAGIC;
    b->id = batchid;
    b->manager = str_param(env, P_BatchManager);
    b->folder = str_param(env, P_BatchFolder);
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
    if (batch->discarded) return discarded_error(batch);
    *valueP = std::strcmp(kBatchAttrs[i].name, "BatchStatus") == 0 ? batch->status : batch->errorcode;
    return 0;
}

ZTR_API int ZTRgetbatchstrattr(ZTRbatch *batch, const char *name, char **valueP) {
    int i = -1;
    if (int rc = lookup_attr(batch, name, valueP, &i)) return rc;
    if (kBatchAttrs[i].type != 3)
        return set_error(batch->env, ZTR_ERROR_INVALID_ARGUMENT, "Batch attribute %s is not a string",
                         kBatchAttrs[i].name);
    bool id = std::strcmp(kBatchAttrs[i].name, "BatchID") == 0;
    if (!id && batch->discarded) return discarded_error(batch);
    const std::string &s = id ? batch->id : batch->errormsg;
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
