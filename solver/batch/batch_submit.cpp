// Batch submission: ZTRoptimizebatch stores the model as of its last update
// (an MPS model file with the library's sections) and its environment's
// parameters as a new queued job of the batch manager that the BatchManager
// parameter names: the local store by default, a Redis server otherwise.
// Workers solve it; nothing is solved here.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "batch/batch_store.hpp"
#include "files/files.hpp"
#include "batch/batch.hpp"
#include "store/store.hpp"

namespace ztr {
namespace {

// The parameters of `env` that differ from their defaults and may go into a
// job, as "Name value" lines.
std::string job_params(const ZTRenv *env) {
    std::string out;
    char buf[64];
    for (int id = 0; id < P_COUNT; ++id) {
        if (!batch_param_passes(id)) continue;
        const ParamDef &d = param_def(id);
        if (d.type == ZTR_PARAM_STRING) {
            const std::string &v = str_param(env, id);
            // A value with a line break could not be read back as one line.
            if (v == d.sdflt || v.find_first_of("\r\n") != std::string::npos) continue;
            out += std::string(d.name) + " " + v + "\n";
            continue;
        }
        double v = env->params.num[id];
        if (v == d.dflt) continue;
        if (d.type == ZTR_PARAM_INT) std::snprintf(buf, sizeof buf, "%d", (int) v);
        else std::snprintf(buf, sizeof buf, "%.17g", v);
        out += std::string(d.name) + " " + buf + "\n";
    }
    return out;
}

// The model's text, made in memory: a submitter that is killed leaves no
// file behind.
int model_text(ZTRmodel *m, std::string &text) {
    try {
        return write_mps_text(m, text);
    } catch (const std::bad_alloc &) {
        text.clear();
        text.shrink_to_fit();
        return set_error(m, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory");
    }
}

int submit_batch(ZTRmodel *model, char *batchid) {
    if (!batchid) return set_error(model, ZTR_ERROR_NULL_ARGUMENT, "Batch id buffer is NULL");
    batchid[0] = '\0';
    if (int rc = check_not_busy(model)) return rc;
    // The model file holds one objective: a job that would quietly solve
    // another one than the model's is refused.
    for (const ObjN &o : model->data.objn)
        if (o.defined)
            return set_error(model, ZTR_ERROR_NOT_SUPPORTED,
                             "Models with numbered objectives (multi-objective models) cannot be submitted as batch "
                             "jobs");
    // Nor does it hold scenarios: a job would solve the model without them.
    if (model->data.num_scenarios > 0)
        return set_error(model, ZTR_ERROR_NOT_SUPPORTED,
                         "Models with scenarios cannot be submitted as batch jobs: submit the model of each scenario "
                         "(singleScenarioModel)");
    std::string model_mps;
    if (int rc = model_text(model, model_mps)) return rc;
    std::string params = job_params(model->env);
    const std::string &manager = str_param(model->env, P_BatchManager);
    const std::string &folder = str_param(model->env, P_BatchFolder);
    std::string id, where, err;
    // A request that got no answer may have been stored all the same: it is
    // sent again under the same id (which then proves stored), and a failure
    // names the id, so that no job is kept that its program never heard of.
    bool unanswered = false;
    int rc = with_batch_store(manager, folder, err, [&](BatchStore &s) {
        where = s.where();
        int rc = ZTR_ERROR_DUPLICATES;
        for (int tries = 0; rc == ZTR_ERROR_DUPLICATES && tries < 8; ++tries) {
            if (!unanswered)
                if ((rc = new_batch_id(id, err))) return rc;
            rc = s.submit(id, model_mps, params, err);
            if (rc == ZTR_ERROR_DUPLICATES && unanswered) return 0;  // the earlier request was stored
            unanswered = rc == ZTR_ERROR_NETWORK;
        }
        return rc;
    });
    if (rc && unanswered)
        return set_error(model, rc, "%s; batch %s may have been stored all the same (discard it by its id)",
                         err.c_str(), id.c_str());
    if (rc) return set_error(model, rc, "%s", err.c_str());
    std::snprintf(batchid, ZTR_MAX_STRLEN, "%s", id.c_str());
    logf(model->env, "Batch %s submitted to %s", id.c_str(), where.c_str());
    return 0;
}

}  // namespace
}  // namespace ztr

using namespace ztr;

extern "C" {

ZTR_API int ZTRoptimizebatch(ZTRmodel *model, char *batchid) {
    // The caller may let other threads run during the submission, and one
    // of them may free the model: it is then destroyed here afterwards.
    if (!enter_call(model)) return ZTR_ERROR_NULL_ARGUMENT;
    return end_call(model, submit_batch(model, batchid));
}

}  // extern "C"
