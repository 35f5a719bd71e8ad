// The local job store: one SQLite database (write-ahead log, every change a
// transaction) in a folder private to the user. Submitters and workers of
// the same user on this machine share it; a worker waits for work on the
// folder's "queue" file, which every submission and retry touches.
//
// A job is a small row of `jobs` (state, run, lease, error) and its texts
// (model, parameters, solution) are rows of `job_texts`: claiming a job,
// renewing its lease and ending it rewrite the small row only, whatever the
// size of the model, and a worker reads a model in pieces.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "batch/batch_store.hpp"
#include "ztr.h"

namespace ztr {
namespace {

long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The layout of the database, kept in its user_version. Stores without one
// (0) keep the texts in the jobs table and are brought up to date when a
// program opens them for writing.
constexpr int kSchemaVersion = 1;

const char *kSchema =
    "CREATE TABLE IF NOT EXISTS jobs("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    " id TEXT NOT NULL UNIQUE,"
    " state INTEGER NOT NULL,"
    " gen INTEGER NOT NULL DEFAULT 0,"
    " worker TEXT,"
    " lease INTEGER NOT NULL DEFAULT 0,"
    " errorcode INTEGER NOT NULL DEFAULT 0,"
    " errormsg TEXT NOT NULL DEFAULT '',"
    " deliveries INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS jobs_by_state ON jobs(state, seq);"
    "CREATE TABLE IF NOT EXISTS job_texts("
    " id TEXT NOT NULL,"
    " part TEXT NOT NULL,"
    " body BLOB,"
    " PRIMARY KEY(id, part));";

// The texts of a store of the older layout moved out of its jobs table.
const char *kMoveTexts =
    "INSERT INTO job_texts(id, part, body) SELECT id, 'model', model FROM jobs WHERE model IS NOT NULL;"
    "INSERT INTO job_texts(id, part, body) SELECT id, 'params', params FROM jobs WHERE params IS NOT NULL;"
    "INSERT INTO job_texts(id, part, body) SELECT id, 'solution', solution FROM jobs WHERE solution IS NOT NULL;"
    "ALTER TABLE jobs DROP COLUMN model;"
    "ALTER TABLE jobs DROP COLUMN params;"
    "ALTER TABLE jobs DROP COLUMN solution;";

// The same texts seen in place, for a store of the older layout that this
// program may only read.
const char *kTextsInPlace =
    "CREATE TEMP VIEW IF NOT EXISTS job_texts AS"
    " SELECT id, 'model' AS part, model AS body FROM jobs WHERE model IS NOT NULL UNION ALL"
    " SELECT id, 'params', params FROM jobs WHERE params IS NOT NULL UNION ALL"
    " SELECT id, 'solution', solution FROM jobs WHERE solution IS NOT NULL";

// The log's limits: copied into the database once it holds 64 pages, and
// its file cut back to 1 MiB when emptied.
const char *kLogLimits = "PRAGMA wal_autocheckpoint=64; PRAGMA journal_size_limit=1048576";
// The pages moved at a time when freed pages are given back (1 MiB).
const char *kVacuumStep = "PRAGMA incremental_vacuum(256)";

// How often, 0.1 s apart, a store whose log fails reads is opened again.
constexpr int kReopenAttempts = 20;
// The size of a region of the log's shared index, as SQLite maps it.
constexpr int kIndexRegion = 32768;

// A model is read in pieces of this size.
constexpr int kTextPiece = 1 << 20;

// The space the folder's reserve file holds for the log of a change that a
// full disk refuses: many times what dropping a job writes (beside the
// pages the database has yet to grow by, see keep_reserve). Changes other
// than dropping a job may spend its first half only: the second half is
// kept for dropping jobs, which gives the disk its room back, whatever took
// the room meanwhile.
constexpr off_t kReserveBytes = 1 << 20;
constexpr off_t kDropReserveBytes = kReserveBytes / 2;
// How long, in steps of 0.25 ms, a change waits for the reserve's lock
// (about 10 s, as for the database's own locks); then it goes on without.
constexpr int kReserveLockSteps = 40000;
// Room asked beyond a model's or a result's own for the pages that index
// and hold it.
constexpr unsigned long long kTextSlack = 64u << 10;

// The files of the database, created private to the user whatever the
// folder's mode.
const char *const kDbFiles[] = {"/jobs.db", "/jobs.db-wal", "/jobs.db-shm"};

// Waits out another connection's write lock in short steps (SQLite's own
// handler sleeps up to 100 ms at a time, which a tiny job would feel).
int on_busy(void *, int count) {
    if (count >= 40000) return 0;  // about 10 s
    std::this_thread::sleep_for(std::chrono::microseconds(count < 50 ? 100 : 250));
    return 1;
}

// A statement of the store's cache, reset and its values unbound when done
// with, so that the next use needs no new parse.
class Stmt {
public:
    explicit Stmt(sqlite3_stmt *s) : s_(s) {}
    ~Stmt() {
        if (s_) {
            sqlite3_reset(s_);
            sqlite3_clear_bindings(s_);
        }
    }
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;
    bool ok() const { return s_ != nullptr; }
    Stmt &text(int i, const std::string &v) {
        sqlite3_bind_text(s_, i, v.data(), (int) v.size(), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt &blob(int i, const std::string &v) {
        sqlite3_bind_blob(s_, i, v.data(), (int) v.size(), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt &num(int i, long long v) {
        sqlite3_bind_int64(s_, i, v);
        return *this;
    }
    int step() { return sqlite3_step(s_); }
    long long col_num(int i) { return sqlite3_column_int64(s_, i); }
    bool integer(int i) { return sqlite3_column_type(s_, i) == SQLITE_INTEGER; }
    std::string col_text(int i) {
        const void *p = sqlite3_column_blob(s_, i);
        int n = sqlite3_column_bytes(s_, i);
        return p ? std::string(static_cast<const char *>(p), (size_t) n) : std::string();
    }

private:
    sqlite3_stmt *s_ = nullptr;
};

class SqliteStore : public BatchStore {
public:
    ~SqliteStore() override {
        if (watch_ >= 0) close(watch_);
        for (auto &[sql, st] : prepared_) sqlite3_finalize(st);
        // The last connection out copies its log into the database and then
        // removes the log by its name. One whose log was removed by hand
        // (and maybe replaced by another program's) or whose log's index
        // describes another file does neither, looked at as it closes: it
        // copied pages of the wrong file over the database ("database disk
        // image is malformed") and removed the new log with its jobs.
        if (db_ && stale()) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_close_v2(db_);
    }

    int open(const std::string &folder, std::string &err) {
        folder_ = folder;
        if (int rc = make_private_folder(folder, err)) return rc;
        std::string path = folder + "/jobs.db";
        for (const char *name : kDbFiles) {
            // SQLite gives the -wal and -shm files the mode of the database;
            // files of an older, looser store are made private.
            std::string f = folder + name;
            struct stat st;
            if (lstat(f.c_str(), &st) != 0) {
                if (name == kDbFiles[0] && errno == ENOENT) create_private(f);
            } else if (S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077)) {
                chmod(f.c_str(), 0600);
            }
        }
        if (open_writable(path)) {
            // The log this connection opened, learned now: learned at the
            // first look instead, a log removed and made anew in between
            // passed for this connection's own, which was never let go.
            stale();
            // Touched by every submission and retry; workers watch it. A
            // folder without write access still serves reads.
            int fd = ::open(queue_path().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd >= 0) close(fd);
            keep_reserve();
        } else if (log_mixed_) {
            broken_ = true;
            return fail(ZTR_ERROR_FILE_READ,
                        "Unable to open the batch job store '" + path +
                            "': its log file was removed while another program used it",
                        err);
        } else if (open_db(path, SQLITE_OPEN_READONLY) != 0 || check_readable()) {
            std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
            broken_ = true;
            return fail(ZTR_ERROR_FILE_READ, "Unable to open the batch job store '" + path + "': " + why, err);
        } else {
            read_only_ = true;
        }
        struct stat st;
        if (stat(folder.c_str(), &st) == 0) folder_id_ = {st.st_dev, st.st_ino};
        if (stat(path.c_str(), &st) == 0) db_id_ = {st.st_dev, st.st_ino};
        return 0;
    }

    bool moved() const override {
        struct stat st;
        if (stat(folder_.c_str(), &st) != 0 || FileId{st.st_dev, st.st_ino} != folder_id_) return true;
        std::string path = folder_ + "/jobs.db";
        return stat(path.c_str(), &st) != 0 || FileId{st.st_dev, st.st_ino} != db_id_;
    }

    std::string where() const override { return folder_; }

    // The connection is let go (and opened again by its user) once it met a
    // damaged database or log, or once the log file it uses is no longer the
    // folder's (removed by hand while in use): connections to the files
    // that the folder holds now find the store working again once no
    // connection holds the old ones.
    bool stale() override {
        if (broken_ || read_only_) return broken_;
        struct stat st;
        bool there = stat(log_path().c_str(), &st) == 0;
        FileId now = there ? FileId{st.st_dev, st.st_ino} : FileId{};
        if (!log_known_) {
            log_id_ = now;
            log_known_ = there;
        } else if (!there || now != log_id_) {
            broken_ = true;
        }
        if (!broken_ && !log_index_fits()) broken_ = true;
        return broken_;
    }

    int submit(const std::string &id, const std::string &model, const std::string &params, std::string &err) override {
        const size_t bytes = model.size() + params.size();
        ReserveLock room(*this);
        room.take(LOCK_SH);  // a change that spends the reserve goes first
        if (!room_for(bytes)) return no_room("model", bytes, err);
        bool clash = false;
        int rc = transaction(err, [&] {
            Stmt s(prep("INSERT INTO jobs(id, state) VALUES(?, 0)"));
            if (!s.ok()) return SQLITE_ERROR;
            int step = s.text(1, id).step();
            clash = step == SQLITE_CONSTRAINT;
            if (step != SQLITE_DONE) return step;
            Stmt t(prep("INSERT INTO job_texts(id, part, body) VALUES(?1, 'model', ?2), (?1, 'params', ?3)"));
            return t.ok() ? t.text(1, id).blob(2, model).blob(3, params).step() : SQLITE_ERROR;
        });
        room.release();  // before the reserve is made again
        if (clash) return fail(ZTR_ERROR_DUPLICATES, "Batch id clash", err);
        if (rc) return rc;
        return queued(err);
    }

    int info(const std::string &id, JobInfo &out, std::string &err) override {
        Stmt s(prep("SELECT state, errorcode, errormsg FROM jobs WHERE id = ?"));
        if (!s.ok()) return read_error(err);
        int rc = s.text(1, id).step();
        if (rc == SQLITE_DONE) return not_found(id, err);
        if (rc != SQLITE_ROW) return read_error(err);
        out.state = (int) s.col_num(0);
        out.errorcode = (int) s.col_num(1);
        out.errormsg = s.col_text(2);
        out.damaged = !s.integer(0) || !s.integer(1);
        check_job_info(id, out);
        if (out.state == JOB_DISCARDED) return discarded(id, err);
        // Whoever waits on a job makes sure a worker serves it: the one that
        // had it may have died, and no submission may come to start another.
        if (out.state == JOB_QUEUED || out.state == JOB_RUNNING) {
            std::string ignored;
            ensure_local_worker(folder_, ignored);
        }
        return 0;
    }

    int abort(const std::string &id, std::string &err) override {
        Stmt s(prep("UPDATE jobs SET state = 4 WHERE id = ? AND state IN (0, 1)"));
        if (!s.ok() || s.text(1, id).step() != SQLITE_DONE) return db_error(err);
        if (sqlite3_changes(db_) == 1) return 0;
        JobInfo j;
        if (int rc = info(id, j, err)) return rc;
        return fail(ZTR_ERROR_INVALID_ARGUMENT, "Batch " + id + " is not in progress and cannot be aborted", err);
    }

    int retry(const std::string &id, std::string &err) override {
        Stmt s(
            prep("UPDATE jobs SET state = 0, gen = CASE WHEN typeof(gen) = 'integer' AND gen >= 0 AND gen < "
                 "4000000000000000000 THEN gen + 1 ELSE 0 END, worker = NULL, lease = 0, errorcode = 0, errormsg = '', "
                 "deliveries = 0 WHERE id = ? AND (typeof(state) <> 'integer' OR state NOT IN (0, 1, 2, 5))"));
        if (!s.ok() || s.text(1, id).step() != SQLITE_DONE) return db_error(err);
        if (sqlite3_changes(db_) == 1) return queued(err);
        JobInfo j;
        if (int rc = info(id, j, err)) return rc;
        return fail(ZTR_ERROR_INVALID_ARGUMENT, "Batch " + id + " is neither aborted nor failed and cannot be retried",
                    err);
    }

    int discard(const std::string &id, std::string &err) override {
        bool dropped = false;
        // Held, once the reserve is spent, until its room is given back.
        ReserveLock reserve(*this);
        int rc = spacious(kDrop, reserve, [&] {
            return transaction(err, [&] {
                Stmt s(
                    prep("UPDATE jobs SET state = 5, worker = NULL, errorcode = 0, errormsg = '' WHERE id = ? AND "
                         "state <> 5"));
                int step = s.ok() ? s.text(1, id).step() : SQLITE_ERROR;
                dropped = step == SQLITE_DONE && sqlite3_changes(db_) == 1;
                if (!dropped) return step;
                Stmt t(prep("DELETE FROM job_texts WHERE id = ?"));
                return t.ok() ? t.text(1, id).step() : SQLITE_ERROR;
            });
        });
        if (rc) return rc;
        if (dropped) {
            give_back_space();
            return 0;
        }
        JobInfo j;
        return info(id, j, err);
    }

    int solution(const std::string &id, std::string &json, std::string &err) override {
        Stmt s(
            prep("SELECT state, body FROM jobs LEFT JOIN job_texts ON job_texts.id = jobs.id AND part = 'solution' "
                 "WHERE jobs.id = ?"));
        if (!s.ok()) return read_error(err);
        int rc = s.text(1, id).step();
        if (rc == SQLITE_DONE) return not_found(id, err);
        if (rc != SQLITE_ROW) return read_error(err);
        int state = (int) s.col_num(0);
        if (state == JOB_DISCARDED) return discarded(id, err);
        if (state != JOB_COMPLETED)
            return fail(ZTR_ERROR_BATCH_NOT_READY, "Batch " + id + " has no solution (not completed)", err);
        json = s.col_text(1);
        if (!valid_utf8(json))
            return fail(ZTR_ERROR_FILE_READ, damaged_text(id, "a solution that is not UTF-8 text"), err);
        return 0;
    }

    int claim(const std::string &worker, int lease_ms, int wait_ms, JobClaim &c, bool &got, std::string &err) override {
        got = false;
        long long until = now_ms() + wait_ms;
        if (watch_ < 0) start_watch();
        for (;;) {
            // A claim is a small change: on a full disk, it gets through once
            // the log is emptied.
            ReserveLock unused(*this);
            if (int rc = spacious(kKeep, unused, [&] { return try_claim(worker, lease_ms, c, got, err); })) return rc;
            if (got) return 0;
            long long left = until - now_ms();
            if (left <= 0) return 0;
            // A touch of the queue file wakes us; lease ends are found by
            // looking again at least every quarter second.
            if (watch_ >= 0) {
                pollfd p{watch_, POLLIN, 0};
                ::poll(&p, 1, (int) std::min<long long>(left, 250));
                char buf[4096];
                while (read(watch_, buf, sizeof buf) > 0) {}
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 20)));
            }
        }
    }

    int renew(const JobClaim &c, const std::string &worker, int lease_ms, int &state, std::string &err) override {
        Stmt u(prep("UPDATE jobs SET lease = ? WHERE id = ? AND gen = ? AND state = 1 AND worker = ?"));
        if (!u.ok() || u.num(1, now_ms() + lease_ms).text(2, c.id).num(3, c.gen).text(4, worker).step() != SQLITE_DONE)
            return db_error(err);
        if (sqlite3_changes(db_) == 1) {
            state = JOB_RUNNING;
            return 0;
        }
        Stmt s(prep("SELECT state, gen FROM jobs WHERE id = ?"));
        if (!s.ok()) return read_error(err);
        int rc = s.text(1, c.id).step();
        if (rc == SQLITE_DONE) return not_found(c.id, err);
        if (rc != SQLITE_ROW) return read_error(err);
        state = (int) s.col_num(0);
        // Running again for another worker or another run: not ours any more.
        if (state == JOB_RUNNING || s.col_num(1) != c.gen) state = JOB_QUEUED;
        return 0;
    }

    int finish(const JobClaim &c, int state, int errorcode, const std::string &errormsg, const std::string &json,
               bool &won, std::string &err) override {
        won = false;
        ReserveLock lock(*this);
        if (state == JOB_COMPLETED) {
            lock.take(LOCK_SH);  // a change that spends the reserve goes first
            if (!room_for(json.size())) return no_room("result", json.size(), err);
        }
        // An outcome without a solution is small and must get through on a
        // full disk, so that the job ends.
        int rc = spacious(state != JOB_COMPLETED ? kEnd : kKeep, lock, [&] {
            return transaction(err, [&] {
                Stmt s(prep(
                    "UPDATE jobs SET state = ?, errorcode = ?, errormsg = ?, worker = NULL, lease = 0 WHERE id = ? "
                    "AND gen = ? AND state = 1"));
                if (!s.ok()) return SQLITE_ERROR;
                int step = s.num(1, state).num(2, errorcode).text(3, errormsg).text(4, c.id).num(5, c.gen).step();
                won = step == SQLITE_DONE && sqlite3_changes(db_) == 1;
                if (!won || state != JOB_COMPLETED) return step;
                Stmt t(prep("INSERT OR REPLACE INTO job_texts(id, part, body) VALUES(?, 'solution', ?)"));
                return t.ok() ? t.text(1, c.id).blob(2, json).step() : SQLITE_ERROR;
            });
        });
        lock.release();  // before the reserve is made again
        if (rc) won = false;
        else if (won && state == JOB_COMPLETED) keep_reserve();  // a result's pages
        return rc;
    }

    int release(const JobClaim &c, const std::string &worker, std::string &err) override {
        Stmt s(
            prep("UPDATE jobs SET state = 0, worker = NULL, lease = 0, deliveries = max(deliveries - 1, 0) "
                 "WHERE id = ? AND gen = ? AND state = 1 AND worker = ?"));
        if (!s.ok() || s.text(1, c.id).num(2, c.gen).text(3, worker).step() != SQLITE_DONE) return db_error(err);
        if (sqlite3_changes(db_) == 1) utimensat(AT_FDCWD, queue_path().c_str(), nullptr, 0);
        return 0;
    }

private:
    struct FileId {
        dev_t dev = 0;
        ino_t ino = 0;
        bool operator!=(const FileId &o) const { return dev != o.dev || ino != o.ino; }
    };
    sqlite3 *db_ = nullptr;
    std::string folder_;
    FileId folder_id_, db_id_;  // the folder and database as opened
    int watch_ = -1;
    int last_rc_ = SQLITE_OK;  // SQLite's code of the last failed transaction
    bool read_only_ = false;  // opened for reading only
    bool broken_ = false;  // see stale()
    FileId log_id_;  // the log file in use, once seen
    bool log_known_ = false;
    bool log_mixed_ = false;  // the last setup() found the log's index another log's
    bool busy_ = false;  // the last look found a job: the next one looks for work by taking it
    bool holds_reserve_ = false;  // a ReserveLock of this store holds the reserve's lock exclusively
    std::map<const char *, sqlite3_stmt *> prepared_;

    // The folder's lock on its reserve file: a lock of the folder itself
    // (flock), which needs no room on a full disk. A change that gives the
    // reserve up holds it exclusively from then until it has used the room
    // (a drop of a job, until the room is given back and the reserve made
    // anew); a change that takes room for a text holds it shared while it
    // looks for room and writes; whoever makes the reserve anew tries it,
    // and leaves the reserve to its holder. Without it, a program that
    // opened the store just as a drop gave the reserve up (a worker just
    // started) made a reserve of its own in that room, and the drop failed
    // on the full disk. Released when it ends.
    class ReserveLock {
    public:
        explicit ReserveLock(SqliteStore &s) : s_(s) {}
        ~ReserveLock() { release(); }
        ReserveLock(const ReserveLock &) = delete;
        ReserveLock &operator=(const ReserveLock &) = delete;

        // Takes the lock (`how`: LOCK_EX or LOCK_SH, with LOCK_NB not to
        // wait): false only when another holds it and `how` does not wait.
        // A folder that cannot be locked (no descriptor left, a file system
        // without such locks), or a holder that keeps it for long, leaves
        // the change to go on without it, as it did before the lock.
        bool take(int how) {
            if (fd_ >= 0) return true;
            int fd = ::open(s_.folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) return true;
            for (int step = 0;; ++step) {
                if (flock(fd, how | LOCK_NB) == 0) break;
                if (errno == EINTR) continue;
                bool busy = errno == EWOULDBLOCK;
                if (!busy || (how & LOCK_NB) || step >= kReserveLockSteps) {
                    close(fd);
                    return !busy || !(how & LOCK_NB);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(step < 50 ? 50 : 250));
            }
            fd_ = fd;
            exclusive_ = (how & LOCK_EX) != 0;
            if (exclusive_) s_.holds_reserve_ = true;
            return true;
        }

        void release() {
            if (fd_ < 0) return;
            if (exclusive_) s_.holds_reserve_ = false;
            close(fd_);
            fd_ = -1;
        }

    private:
        SqliteStore &s_;
        int fd_ = -1;
        bool exclusive_ = false;
    };

    // The statement of `sql` (a literal), parsed at its first use.
    sqlite3_stmt *prep(const char *sql) {
        sqlite3_stmt *&st = prepared_[sql];
        if (!st && sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            st = nullptr;
        }
        return st;
    }

    std::string queue_path() const { return folder_ + "/queue"; }
    std::string log_path() const { return folder_ + "/jobs.db-wal"; }
    std::string reserve_path() const { return folder_ + "/reserve"; }

    // Space set aside in the folder for a change on a full disk (see
    // `spacious`): for its log, and for the pages that the database grows by
    // when its log is copied into it (pages of texts that a reader kept
    // from being copied at once). Until that copy is whole the log cannot
    // start over, and every change lengthens it: a reserve without those
    // pages was spent on the copy, and the drop of a job found no room left.
    // Made again, whole or in part, once the disk has room for it (as much
    // of it as there is room for helps the next drop of a job), and cut back
    // once the database has grown. Left to the change that spent it while
    // that change holds the reserve's lock (see ReserveLock).
    void keep_reserve() {
        ReserveLock lock(*this);
        if (!holds_reserve_ && !lock.take(LOCK_EX | LOCK_NB)) return;
        const off_t want = kReserveBytes + pending_growth();
        std::string path = reserve_path();
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return;  // no room for even its name
        struct stat st;
        off_t had = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
        if (had > want) {
            had = ftruncate(fd, want) == 0 ? want : had;  // cut back: the database grew
        } else if (had >= 0) {
            for (off_t size = want; size > had && posix_fallocate(fd, 0, size) != 0; size /= 2)
                if (size <= kDropReserveBytes / 4) break;
        }
        bool empty = fstat(fd, &st) == 0 && st.st_size == 0;
        close(fd);
        if (empty) unlink(path.c_str());
    }

    // The bytes by which the database file grows when its log is copied
    // into it whole: its pages as of the last change, beyond the file.
    off_t pending_growth() {
        long long pages = 0, page_size = 0;
        {
            Stmt s(prep("PRAGMA page_count"));
            if (s.ok() && s.step() == SQLITE_ROW) pages = s.col_num(0);
        }
        {
            Stmt s(prep("PRAGMA page_size"));
            if (s.ok() && s.step() == SQLITE_ROW) page_size = s.col_num(0);
        }
        struct stat st;
        if (stat((folder_ + "/jobs.db").c_str(), &st) != 0) return 0;
        return std::max<off_t>(0, (off_t) (pages * page_size) - st.st_size);
    }

    // Whether the folder's disk has room for a text of `bytes` (a model or
    // a result): for its log, written at once, and for the pages the
    // database grows by when the log is copied into it. A text stored
    // without the second left the log unable to start over on a disk that
    // stays full: the store took no change after it, not even a job's end.
    bool room_for(size_t bytes) const {
        struct statvfs fs;
        if (statvfs(folder_.c_str(), &fs) != 0) return true;  // unknown: the write itself tells
        const unsigned long long room = (unsigned long long) fs.f_bavail * fs.f_frsize;
        return room >= 2 * (unsigned long long) bytes + kTextSlack;
    }
    int no_room(const char *what, size_t bytes, std::string &err) {
        return fail(ZTR_ERROR_FILE_WRITE,
                    std::string("Batch job store '") + folder_ + "': its disk is too full for a " + what + " of " +
                        std::to_string(bytes) + " bytes",
                    err);
    }

    // Gives the room of the reserve above `keep` bytes to the file system;
    // false when there was none to give.
    bool spend_reserve(off_t keep) {
        std::string path = reserve_path();
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= keep) return false;
        return keep == 0 ? unlink(path.c_str()) == 0 : truncate(path.c_str(), keep) == 0;
    }

    // Creates the empty database file `path`, private to the user, unless it
    // is there. The file is made under a name of its own and linked into
    // place once closed: closing a descriptor of the database itself would
    // drop the locks that this process's other connections hold on it (the
    // file system keeps one set per process), and another program, finding
    // none, would take the store for unused and remove its log.
    static void create_private(const std::string &path) {
        std::string made = path + ".XXXXXX";
        int fd = mkostemp(made.data(), O_CLOEXEC);
        if (fd < 0) return;
        close(fd);
        // A file system without hard links may still move a file where no
        // other is; never over one.
        if (link(made.c_str(), path.c_str()) != 0 && errno != EEXIST)
            renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
        unlink(made.c_str());
    }

    int exec(const char *sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK; }

    // The database file and the log file this connection reads and writes,
    // and the first region of the log's shared index (jobs.db-shm), as
    // SQLite holds them for it:
    // false where it holds no log. The index file is never opened here:
    // closing a descriptor of it would drop every lock this process holds
    // on it (the locks of all its connections), so that another program
    // took itself for the only one, made the index anew and cut the file
    // under this one's mapping (a bus error).
    bool log_files(sqlite3_file *&db, sqlite3_file *&log, volatile unsigned char *&index) const {
        db = log = nullptr;
        if (!db_ || sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || !log ||
            !log->pMethods || sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &db) != SQLITE_OK || !db ||
            !db->pMethods || db->pMethods->iVersion < 2)
            return false;
        void volatile *region = nullptr;
        if (db->pMethods->xShmMap(db, 0, kIndexRegion, 0, &region) != SQLITE_OK || !region) return false;
        index = static_cast<volatile unsigned char *>(region);
        return true;
    }

    // Whether the log's shared index describes the log file this connection
    // uses. A log removed by hand stays in use by the programs that hold
    // it, and so does its index: a connection that opened a new log
    // meanwhile took the old log's frames for its own, read pages of the
    // wrong file ("database disk image is malformed") and appended its
    // changes where the old log's frames end, to a log without a valid
    // start. An index of frames fits the file that holds them all and that
    // starts with the index's salt; an index being changed (its two copies
    // differ) or of no frames fits any.
    bool log_index_fits() const {
        sqlite3_file *db, *log;
        volatile unsigned char *index;
        if (!log_files(db, log, index)) return true;
        unsigned char hdr[96], head[32];
        for (size_t i = 0; i < sizeof hdr; ++i) hdr[i] = index[i];
        if (std::memcmp(hdr, hdr + 48, 48) != 0) return true;
        uint32_t frames;
        uint16_t page;
        std::memcpy(&frames, hdr + 16, 4);
        std::memcpy(&page, hdr + 14, 2);
        if (frames == 0) return true;
        const sqlite3_int64 need = 32 + (sqlite3_int64) frames * (24 + (page == 1 ? 65536 : page));
        sqlite3_int64 size = 0;
        return log->pMethods->xFileSize(log, &size) == SQLITE_OK && size >= need &&
               log->pMethods->xRead(log, head, sizeof head, 0) == SQLITE_OK && std::memcmp(head + 16, hdr + 32, 8) == 0;
    }

    // Has the log's shared index rebuilt from the log file: an index left by
    // programs that held a log removed by hand describes that log, and stays
    // while any program keeps the store open, so that every connection
    // opened meanwhile reads the wrong file. Under the log's write lock,
    // both copies of the index's header are marked unset (the byte at offset
    // 12 of each 48-byte copy, as SQLite's file format sets it out): the
    // next connection to read rebuilds the index from the log it opened. A
    // program still holding the old log lets it go at its next request (see
    // stale()) rather than describe it again.
    void reset_log_index() const {
        sqlite3_file *db, *log;
        volatile unsigned char *index;
        if (!log_files(db, log, index)) return;
        constexpr int kWriteLock = 0;  // SQLite's first lock of the index
        if (db->pMethods->xShmLock(db, kWriteLock, 1, SQLITE_SHM_LOCK | SQLITE_SHM_EXCLUSIVE) != SQLITE_OK) return;
        index[12] = 0;
        index[60] = 0;
        db->pMethods->xShmBarrier(db);
        db->pMethods->xShmLock(db, kWriteLock, 1, SQLITE_SHM_UNLOCK | SQLITE_SHM_EXCLUSIVE);
    }

    // Opens the store for writing. A log file that was replaced by hand
    // fails reads (an I/O error) for as long as another program holds the
    // old one: those let theirs go at their next request (see stale()), so
    // the open is tried again for a moment, each failed connection let go
    // without copying its log.
    bool open_writable(const std::string &path) {
        for (int attempt = 0;; ++attempt) {
            if (open_db(path, SQLITE_OPEN_READWRITE) == 0 && setup() == 0) return true;
            if (!db_ || (!log_mixed_ && (sqlite3_errcode(db_) & 0xff) != SQLITE_IOERR) || attempt >= kReopenAttempts)
                return false;
            sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            for (auto &[sql, st] : prepared_) sqlite3_finalize(st);
            prepared_.clear();
            sqlite3_close_v2(db_);
            db_ = nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // Runs `f` (returns SQLite's code of its last step) as one write
    // transaction: 0, or an error code with its text in `err`, nothing of
    // `f` kept.
    template <class F>
    int transaction(std::string &err, F &&f) {
        int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) {
            rc = f();
            if (rc == SQLITE_DONE || rc == SQLITE_ROW) rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        }
        if (rc == SQLITE_OK) return 0;
        int code = db_error(err);  // taken before the rollback clears it
        last_rc_ = rc;
        if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
        return code;
    }

    int open_db(const std::string &path, int mode) {
        if (db_) {  // one that failed to open for writing
            for (auto &[sql, st] : prepared_) sqlite3_finalize(st);
            prepared_.clear();
            sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            sqlite3_close_v2(db_);
            db_ = nullptr;
        }
        int flags = mode | SQLITE_OPEN_NOMUTEX | (mode == SQLITE_OPEN_READWRITE ? SQLITE_OPEN_CREATE : 0);
        int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
        if (!db_) return 1;
        sqlite3_busy_handler(db_, on_busy, nullptr);
        return rc != SQLITE_OK;
    }

    // The database's auto_vacuum mode (2: incremental).
    int auto_vacuum() {
        Stmt s(prep("PRAGMA auto_vacuum"));
        return s.ok() && s.step() == SQLITE_ROW ? (int) s.col_num(0) : -1;
    }

    int schema_version() {
        Stmt s(prep("PRAGMA user_version"));
        return s.ok() && s.step() == SQLITE_ROW ? (int) s.col_num(0) : -1;
    }

    bool has_column(const char *name) {
        Stmt s(prep("SELECT 1 FROM pragma_table_info('jobs') WHERE name = ?"));
        return s.ok() && s.text(1, name).step() == SQLITE_ROW;
    }

    // The schema, made or brought up to date, in a write-ahead log. Programs
    // that open the store at once take turns: the first one moves an older
    // store's texts, in one transaction, and the others find it done.
    int setup() {
        // A new database keeps the room to give freed pages back (an older
        // one ignores this). Its log is copied into it often and kept short,
        // so that the jobs stay in the database, and a log emptied by a
        // copy is written over from its start: small changes need no new
        // room on a full disk. Nothing is written before the log's index is known to describe the
        // log this connection opened (see log_index_fits), nor where nothing
        // changes: setting the mode of an older database anew wrote it.
        const int mode = auto_vacuum();  // a read: the log and its index are opened
        if (!log_index_fits()) {
            reset_log_index();
            log_mixed_ = true;
            return 1;
        }
        log_mixed_ = false;
        if (mode != 2) exec("PRAGMA auto_vacuum=INCREMENTAL");
        if (exec("PRAGMA journal_mode=WAL") || exec("PRAGMA synchronous=NORMAL")) return 1;
        exec(kLogLimits);
        if (schema_version() >= kSchemaVersion) return 0;
        if (exec("BEGIN IMMEDIATE")) return 1;
        if (schema_version() < kSchemaVersion && upgrade()) {
            exec("ROLLBACK");
            return 1;
        }
        if (exec("COMMIT")) {
            exec("ROLLBACK");
            return 1;
        }
        return 0;
    }

    // Makes the schema, or brings a store of the older layout to it.
    int upgrade() {
        bool older = has_column("model");
        // Stores made before deliveries were counted lack the column.
        if (older && !has_column("deliveries") &&
            exec("ALTER TABLE jobs ADD COLUMN deliveries INTEGER NOT NULL DEFAULT 0"))
            return 1;
        if (exec(kSchema) || (older && exec(kMoveTexts))) return 1;
        return exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    }

    // Runs a change (`f` returns 0 or an error code) that must get through
    // on a full disk, so that the disk can still be freed of jobs. Refused
    // for want of space, it runs again once the log is copied into the
    // database (the log's file is then written over from its start rather
    // than grown), and if that is not room enough, once more after the
    // folder's reserve is given up to the log: all of it for the drop of a
    // job (`use` kDrop), its first half for another change that must end
    // (kEnd), none of it otherwise (kKeep). The reserve's room is the
    // change's alone from then on while `lock` is held: taken before the
    // reserve is given up, it is held on return.
    enum ReserveUse { kKeep, kEnd, kDrop };
    template <class F>
    int spacious(ReserveUse use, ReserveLock &lock, F &&f) {
        last_rc_ = SQLITE_OK;
        int rc = f();
        if (!rc || (last_rc_ & 0xff) != SQLITE_FULL) return rc;
        sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        last_rc_ = SQLITE_OK;
        rc = f();
        if (!rc || use == kKeep || (last_rc_ & 0xff) != SQLITE_FULL) return rc;
        // Tried again once the lock is ours, reserve or none: another drop
        // that held it meanwhile may have spent the reserve and given the
        // disk room back.
        lock.take(LOCK_EX);
        spend_reserve(use == kDrop ? 0 : kDropReserveBytes);
        // The log's copy into the database may need room of its own (pages
        // the database grows by) before the log can start over.
        sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return f();
    }

    // Gives the pages that a dropped job freed back to the file system, so
    // that the disk has room again (and the reserve is made anew): the
    // database's last pages are moved into the free ones and cut off a
    // step at a time, each step's log copied into the database and emptied,
    // so that no step needs more room than the one before it gave back.
    // Stores made before the database kept the room to do so only empty the
    // log.
    void give_back_space() {
        const bool incremental = auto_vacuum() == 2;
        for (long long left = -1;;) {
            if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK ||
                !incremental)
                break;
            long long free_pages = 0;
            {
                Stmt s(prep("PRAGMA freelist_count"));
                if (!s.ok() || s.step() != SQLITE_ROW) break;
                free_pages = s.col_num(0);
            }
            if (free_pages == 0 || (left >= 0 && free_pages >= left)) break;  // done, or no headway
            left = free_pages;
            if (exec(kVacuumStep)) break;
        }
        keep_reserve();
    }

    // A store opened for reading only answers a first look; one of the
    // older layout shows its texts where the current one keeps them.
    int check_readable() {
        if (schema_version() < kSchemaVersion && has_column("model") && exec(kTextsInPlace)) return 1;
        Stmt s(prep("SELECT count(*) FROM jobs"));
        return !s.ok() || s.step() != SQLITE_ROW;
    }

    int fail(int code, const std::string &text, std::string &err) {
        err = text;
        return code;
    }
    // A failed change, and a failed look (a damaged database fails its
    // reads with a read's code).
    int db_error(std::string &err) { return store_error(ZTR_ERROR_FILE_WRITE, err); }
    int read_error(std::string &err) { return store_error(ZTR_ERROR_FILE_READ, err); }
    int store_error(int code, std::string &err) {
        int kind = sqlite3_errcode(db_) & 0xff;
        if (kind == SQLITE_IOERR || kind == SQLITE_CORRUPT || kind == SQLITE_NOTADB) broken_ = true;
        return fail(code, std::string("Batch job store '") + folder_ + "': " + sqlite3_errmsg(db_), err);
    }
    int not_found(const std::string &id, std::string &err) {
        return fail(ZTR_ERROR_INVALID_BATCH_ID, "Batch " + id + " not found", err);
    }
    int discarded(const std::string &id, std::string &err) {
        return fail(ZTR_ERROR_DATA_NOT_AVAILABLE, "Batch " + id + " has been discarded", err);
    }

    // A job was queued: wake the waiting workers and make sure one runs.
    int queued(std::string &err) {
        utimensat(AT_FDCWD, queue_path().c_str(), nullptr, 0);
        keep_reserve();
        return ensure_local_worker(folder_, err);
    }

    void start_watch() {
        watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch_ >= 0 && inotify_add_watch(watch_, queue_path().c_str(), IN_ATTRIB | IN_MODIFY) < 0) {
            close(watch_);
            watch_ = -1;
        }
    }

    // The oldest queued job, or the oldest running one whose lease ran out
    // (or lies further ahead than any worker sets it), marked running for
    // `worker` in one write: a worker that finds work takes the write lock
    // once per job. A job handed out too often, or whose run number is
    // damaged, ends FAILED instead.
    int try_claim(const std::string &worker, int lease_ms, JobClaim &c, bool &got, std::string &err) {
        for (;;) {
            long long now = now_ms();
            long long beyond = now + 2LL * lease_ms;
            if (!busy_) {
                // A cheap look first: an idle worker takes no write lock.
                Stmt s(
                    prep("SELECT EXISTS(SELECT 1 FROM jobs WHERE state = 0 OR (state = 1 AND (lease < ? OR lease > "
                         "?)))"));
                if (!s.ok() || s.num(1, now).num(2, beyond).step() != SQLITE_ROW) return read_error(err);
                if (!s.col_num(0)) return 0;
            }
            // The claim (and its delivery) is committed before the job's
            // text is taken in: a text too large for this worker's memory
            // fails the job instead of leaving it to be claimed for ever.
            Stmt s(
                prep("UPDATE jobs SET state = 1, worker = ?, lease = ?, deliveries = CASE WHEN typeof(deliveries) = "
                     "'integer' AND deliveries >= 0 THEN min(deliveries, 1000000) + 1 ELSE 1000000 END WHERE seq = "
                     "(SELECT seq FROM jobs WHERE state = 0 OR (state = 1 AND (lease < ? OR lease > ?)) ORDER BY "
                     "state, seq LIMIT 1) RETURNING id, gen, deliveries, typeof(gen) = 'integer'"));
            if (!s.ok()) return db_error(err);
            int rc = s.text(1, worker).num(2, now + lease_ms).num(3, now).num(4, beyond).step();
            long long deliveries = 0;
            bool gen_ok = false;
            if (rc == SQLITE_ROW) {
                c.id = s.col_text(0);
                c.gen = s.col_num(1);
                deliveries = s.col_num(2);
                gen_ok = s.col_num(3) != 0;
                c.entry.clear();
                rc = s.step();  // the change is committed when the statement ends
                got = rc == SQLITE_DONE;
            }
            if (rc != SQLITE_DONE) {
                got = false;
                last_rc_ = sqlite3_extended_errcode(db_);
                return db_error(err);
            }
            if (got && deliveries <= kMaxDeliveries) {
                int taken = take_text(c);
                if (taken == SQLITE_NOMEM) {
                    got = false;
                    if (!end_job(c.id, worker, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory")) return db_error(err);
                    continue;
                }
                if (taken != SQLITE_OK) {
                    got = false;
                    return read_error(err);
                }
            }
            busy_ = got;
            if (!got) return 0;
            const char *damage = !gen_ok || c.gen < 0 ? "a run number that is not a 64-bit number" : nullptr;
            if (!damage && deliveries <= kMaxDeliveries) return 0;
            // Ended here; the next job is looked for at once.
            got = false;
            std::string text = damage ? damaged_text(c.id, damage) : delivery_limit_text(c.id);
            int code = damage ? ZTR_ERROR_FILE_READ : ZTR_ERROR_INTERNAL;
            if (!end_job(c.id, worker, code, text)) return db_error(err);
        }
    }

    // Takes the claimed job's model and parameters in: SQLITE_OK, or
    // SQLITE_NOMEM when they do not fit in this worker's memory.
    int take_text(JobClaim &c) {
        int rc = read_text(c.id, "model", c.model);
        if (rc == SQLITE_OK) rc = read_text(c.id, "params", c.params);
        if (rc != SQLITE_OK) {
            c.model.clear();
            c.model.shrink_to_fit();
        }
        return rc;
    }

    // Reads text `part` of job `id` (empty when the job has none) into
    // `out` in pieces: the text is held once, by `out`, never whole by
    // SQLite as well. SQLITE_NOMEM when this worker's memory cannot hold it.
    int read_text(const std::string &id, const char *part, std::string &out) {
        out.clear();
        // The open statement keeps the row from going while it is read. A
        // number where a text belongs reads as its text.
        Stmt s(
            prep("SELECT rowid, typeof(body) IN ('text', 'blob'), CASE WHEN typeof(body) IN ('integer', 'real') THEN "
                 "CAST(body AS TEXT) END FROM job_texts WHERE id = ? AND part = ?"));
        if (!s.ok()) return SQLITE_ERROR;
        int rc = s.text(1, id).text(2, part).step();
        if (rc == SQLITE_DONE) return SQLITE_OK;
        if (rc != SQLITE_ROW) return rc;
        if (!s.col_num(1)) {
            out = s.col_text(2);
            return SQLITE_OK;
        }
        sqlite3_blob *blob = nullptr;
        rc = sqlite3_blob_open(db_, "main", "job_texts", "body", s.col_num(0), 0, &blob);
        if (rc == SQLITE_OK) rc = read_blob(blob, out);
        sqlite3_blob_close(blob);
        return rc;
    }

    static int read_blob(sqlite3_blob *blob, std::string &out) {
        int size = sqlite3_blob_bytes(blob);
        try {
            out.resize((size_t) size);
        } catch (const std::bad_alloc &) {
            return SQLITE_NOMEM;
        }
        for (int at = 0; at < size;) {
            int n = std::min(kTextPiece, size - at);
            if (int rc = sqlite3_blob_read(blob, out.data() + at, n, at)) return rc;
            at += n;
        }
        return SQLITE_OK;
    }

    // Ends a job this worker holds as FAILED with `code` and `text`.
    bool end_job(const std::string &id, const std::string &worker, int code, const std::string &text) {
        Stmt f(
            prep("UPDATE jobs SET state = 3, errorcode = ?, errormsg = ?, worker = NULL, lease = 0 WHERE id = ? AND "
                 "state = 1 AND worker = ?"));
        return f.ok() && f.num(1, code).text(2, text).text(3, id).text(4, worker).step() == SQLITE_DONE;
    }
};

}  // namespace

int open_sqlite_store(const std::string &folder, std::unique_ptr<BatchStore> &out, std::string &err) {
    auto s = std::make_unique<SqliteStore>();
    if (int rc = s->open(folder, err)) return rc;
    out = std::move(s);
    return 0;
}

}  // namespace ztr
