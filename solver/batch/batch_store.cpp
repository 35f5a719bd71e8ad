// What both job stores share: ids, job states, the local folder, and the
// texts of damaged jobs (batch_open.cpp chooses the store).
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "batch/batch_store.hpp"
#include "ztr.h"

namespace ztr {

int batch_status_of(int state) {
    switch (state) {
        case JOB_COMPLETED: return ZTR_BATCH_COMPLETED;
        case JOB_FAILED: return ZTR_BATCH_FAILED;
        case JOB_ABORTED: return ZTR_BATCH_ABORTED;
        default: return ZTR_BATCH_SUBMITTED;
    }
}

int new_batch_id(std::string &id, std::string &err) {
    unsigned char b[8];
    size_t got = 0;
    while (got < sizeof b) {
        ssize_t n = getrandom(b + got, sizeof b - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = std::string("No random bytes for a batch id: ") + std::strerror(errno);
            return ZTR_ERROR_INTERNAL;
        }
        got += (size_t) n;
    }
    static const char hex[] = "0123456789abcdef";
    id.clear();
    for (unsigned char c : b) {
        id += hex[c >> 4];
        id += hex[c & 15];
    }
    return 0;
}

std::string delivery_limit_text(const std::string &id) {
    return "Batch " + id + " was handed to a worker " + std::to_string(kMaxDeliveries) +
           " times and no worker came back with a result (each stopped while working on it, for example out of "
           "memory)";
}

std::string damaged_text(const std::string &id, const char *what) {
    return "Batch " + id + " has damaged data in the job store (" + what + ")";
}

bool valid_utf8(const std::string &s) {
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    size_t n = s.size();
    for (size_t i = 0; i < n;) {
        unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || i + len > n) return false;
        unsigned cp = c & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF.
        static const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

void check_job_info(const std::string &id, JobInfo &info) {
    const char *what = nullptr;
    if (info.damaged) what = "a field that is not a number";
    else if (info.state < JOB_QUEUED || info.state > JOB_DISCARDED) what = "an unknown state";
    else if (!valid_utf8(info.errormsg)) what = "an error text that is not UTF-8";
    if (!what) return;
    info.state = JOB_FAILED;
    info.errorcode = ZTR_ERROR_FILE_READ;
    info.errormsg = damaged_text(id, what);
}

bool well_formed_batch_id(const char *id) {
    if (!id || std::strlen(id) != 16) return false;
    for (const char *p = id; *p; ++p)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) return false;
    return true;
}

namespace {

// The folder of this user's jobs in the temporary folder, used without a
// home folder: "vazerevar140-<uid>" there, which anyone may have made.
std::string temp_base_folder() {
    const char *tmp = std::getenv("TMPDIR");
    std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
    return base + "/vazerevar140-" + std::to_string((unsigned long) geteuid());
}

bool uses_temp_folder() {
    for (const char *name : {"XDG_DATA_HOME", "HOME", "XDG_RUNTIME_DIR"}) {
        const char *v = std::getenv(name);
        if (v && v[0] == '/') return false;
    }
    return true;
}

// A folder of the default place is taken only when it is a folder (not a
// link to one), this user's, and no one else may write in it: else another
// user could swap what is in it, or move it away.
int check_own_folder(const std::string &folder, bool in_temp, std::string &err) {
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0) {
        err = "Unable to use the batch job folder '" + folder + "': " + std::strerror(errno);
        return ZTR_ERROR_FILE_WRITE;
    }
    const char *why = S_ISLNK(st.st_mode)      ? "is a symbolic link"
                      : !S_ISDIR(st.st_mode)   ? "is not a folder"
                      : st.st_uid != geteuid() ? "belongs to another user"
                      : (st.st_mode & 022)     ? "may be written by other users"
                                               : nullptr;
    if (!why) return 0;
    err = "The batch job folder '" + folder + "'" + (in_temp ? " in the temporary folder " : " ") + why +
          (in_temp ? "; it is not used (set BatchFolder, or HOME, to keep batch jobs elsewhere)"
                   : "; it is not used (set BatchFolder to keep batch jobs elsewhere)");
    return ZTR_ERROR_FILE_WRITE;
}

// Makes the missing folders above `folder` as mkdir -p would, private.
void make_parents(const std::string &folder) {
    for (size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1)) {
        std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) break;
    }
}

}  // namespace

std::string default_batch_folder() {
    const char *data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return std::string(data) + "/vazerevar140/batch";
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/share/vazerevar140/batch";
    // No home: a folder of this user's own, never one that all users share.
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return std::string(runtime) + "/vazerevar140/batch";
    return temp_base_folder() + "/batch";
}

int make_private_folder(const std::string &folder, std::string &err) {
    if (folder.empty()) {
        err = "No folder for batch jobs";
        return ZTR_ERROR_INVALID_ARGUMENT;
    }
    // The default folder and its parent ("vazerevar140" in the data, runtime
    // or temporary folder), whose names another user may take first where
    // the folder above them is shared: the parent is made private here (or
    // must be so already), and neither it nor the folder is followed as a
    // link.
    bool in_default = folder == default_batch_folder();
    bool in_temp = in_default && uses_temp_folder();
    if (in_default) {
        std::string base = folder.substr(0, folder.rfind('/'));
        if (!in_temp) make_parents(base);
        bool made_base = mkdir(base.c_str(), 0700) == 0;
        if (!made_base && errno != EEXIST) {
            err = "Unable to create the batch job folder '" + base + "': " + std::strerror(errno);
            return ZTR_ERROR_FILE_WRITE;
        }
        if (int rc = check_own_folder(base, in_temp, err)) return rc;
        if (made_base) chmod(base.c_str(), 0700);  // whatever the umask
    }
    make_parents(folder);
    bool made = mkdir(folder.c_str(), 0700) == 0;
    if (!made && errno != EEXIST) {
        err = "Unable to create the batch job folder '" + folder + "': " + std::strerror(errno);
        return ZTR_ERROR_FILE_WRITE;
    }
    if (in_default)
        if (int rc = check_own_folder(folder, in_temp, err)) return rc;
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        err = "The batch job folder '" + folder + "' is not a folder";
        return ZTR_ERROR_FILE_WRITE;
    }
    if (st.st_uid != geteuid()) {
        err = "The batch job folder '" + folder + "' belongs to another user";
        return ZTR_ERROR_FILE_WRITE;
    }
    if (made) chmod(folder.c_str(), 0700);  // whatever the umask
    return 0;
}

}  // namespace ztr
