// The batch manager's job store: one interface, kept either in a local
// SQLite database in a private folder of this machine or on a Redis server
// that workers on many machines share. A job holds the model as submitted
// (an MPS model file with the library's sections), the submitting
// environment's parameters (a parameter file's text, credentials and file
// outputs left out), its state, error code and text, and the JSON solution.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ztr {

// The life of a job in the store. Queued and running jobs both show as
// ZTR_BATCH_SUBMITTED to a handle; a discarded job keeps only its state.
enum JobState {
    JOB_QUEUED = 0,
    JOB_RUNNING = 1,
    JOB_COMPLETED = 2,
    JOB_FAILED = 3,
    JOB_ABORTED = 4,
    JOB_DISCARDED = 5,
};

// BatchStatus of a job state.
int batch_status_of(int state);

struct JobInfo {
    int state = JOB_QUEUED;
    int errorcode = 0;
    std::string errormsg;
    bool damaged = false;  // a field was not of its kind (set by the store's reader)
};

// A job handed to a worker. `gen` counts the retries of the job: a result
// is stored only for the run it was claimed for. `entry` is the store's own
// delivery token (the queue entry on Redis).
struct JobClaim {
    std::string id;
    long long gen = 0;
    std::string entry;
    std::string model, params;
};

// Every call returns 0 or an error code (ZTR_ERROR_*) with its text in
// `err`: a well-formed id that the store does not know gives
// ZTR_ERROR_INVALID_BATCH_ID, a discarded job ZTR_ERROR_DATA_NOT_AVAILABLE,
// a request the job's state refuses ZTR_ERROR_INVALID_ARGUMENT. Calls on one
// store object are serialised by the caller.
class BatchStore {
public:
    virtual ~BatchStore() = default;
    // Where the jobs are, for log lines: never with a password.
    virtual std::string where() const = 0;
    // Whether the last failure was a server that did not answer in time
    // (not worth a second attempt at once).
    virtual bool timed_out() const { return false; }
    // A warning for the operator of a worker about how the store is set up
    // (a server that may drop jobs), or empty.
    virtual std::string caution() { return ""; }

    // Submitter side. `submit` stores a new queued job; a clash of ids
    // returns ZTR_ERROR_DUPLICATES (the caller draws another id).
    virtual int submit(const std::string &id, const std::string &model, const std::string &params,
                       std::string &err) = 0;
    virtual int info(const std::string &id, JobInfo &out, std::string &err) = 0;
    virtual int abort(const std::string &id, std::string &err) = 0;
    virtual int retry(const std::string &id, std::string &err) = 0;
    virtual int discard(const std::string &id, std::string &err) = 0;
    virtual int solution(const std::string &id, std::string &json, std::string &err) = 0;

    // Worker side. `claim` hands out the oldest queued job, or a running job
    // whose lease ran out (its worker died), waiting at most `wait_ms` for
    // one; `got` tells whether one was handed out. `renew` extends the lease
    // of a claimed job and reports the job's state (a worker stops a job
    // that is no longer running). `finish` stores the outcome of a run if
    // the job is still running in the claimed generation (`won`); the
    // second writer of a job's result loses.
    virtual int claim(const std::string &worker, int lease_ms, int wait_ms, JobClaim &c, bool &got,
                      std::string &err) = 0;
    virtual int renew(const JobClaim &c, const std::string &worker, int lease_ms, int &state, std::string &err) = 0;
    virtual int finish(const JobClaim &c, int state, int errorcode, const std::string &errormsg,
                       const std::string &json, bool &won, std::string &err) = 0;
    // Hands a claimed job back to the queue at once (a worker that stops);
    // the delivery does not count.
    virtual int release(const JobClaim &c, const std::string &worker, std::string &err) = 0;
    // Whether the store's files are no longer those it opened (the folder
    // was removed or replaced): the store must be opened again.
    virtual bool moved() const { return false; }
    // Whether the store's connection must be let go and the store opened
    // again, though its folder stays (a damaged or replaced file of it).
    virtual bool stale() { return false; }
};

// How often a job is handed to a worker without coming back with a result
// (its workers died on it) before it ends FAILED.
constexpr int kMaxDeliveries = 3;

// The text of a job that ended FAILED at the delivery limit.
std::string delivery_limit_text(const std::string &id);
// The text of a job whose stored data is damaged; `what` names the field.
std::string damaged_text(const std::string &id, const char *what);
bool valid_utf8(const std::string &s);
// The outcome reported for a job whose stored fields cannot be trusted:
// FAILED with `damaged_text`. Applied by both stores to what they read.
void check_job_info(const std::string &id, JobInfo &info);

// The store named by `manager` (a redis:// URL, or empty for the local store
// in `folder`, or in the default folder when that is empty).
int open_batch_store(const std::string &manager, const std::string &folder, std::unique_ptr<BatchStore> &out,
                     std::string &err);

// Runs `f` on the store of (`manager`, `folder`), opened once per process
// and kept; calls on one store are serialised. A store whose connection
// broke (ZTR_ERROR_NETWORK) is opened again and `f` run once more.
int with_batch_store(const std::string &manager, const std::string &folder, std::string &err,
                     const std::function<int(BatchStore &)> &f);

// The local store (batch_store_sqlite.cpp). The folder is made private to
// the user (0700) when it is created.
int open_sqlite_store(const std::string &folder, std::unique_ptr<BatchStore> &out, std::string &err);
// The Redis store (batch_store_redis.cpp).
int open_redis_store(const std::string &url, std::unique_ptr<BatchStore> &out, std::string &err);
// `url` without its password, for log lines and error texts.
std::string redis_url_for_log(const std::string &url);

// The per-user folder of local jobs: $XDG_DATA_HOME/vazerevar140/batch, or
// ~/.local/share/vazerevar140/batch; without a home folder
// $XDG_RUNTIME_DIR/vazerevar140/batch, else vazerevar140-<uid>/batch in the
// temporary folder.
std::string default_batch_folder();
// Creates `folder` (and missing parents) private to the user; refuses a
// folder that belongs to someone else, and the default folder unless it and
// the folder above it are this user's, not links, and closed to others.
int make_private_folder(const std::string &folder, std::string &err);

// A fresh job id: 16 lower-case hex digits from the system's random source.
int new_batch_id(std::string &id, std::string &err);
bool well_formed_batch_id(const char *id);

// Local workers (batch_local.cpp): starts a detached worker on `folder`
// unless one is alive there or was started moments ago.
int ensure_local_worker(const std::string &folder, std::string &err);

}  // namespace ztr
