// Checked file input and output shared by the library's file readers and
// writers (see file_io.hpp).
#include "files/file_io.hpp"

#include "solve/solve_run.hpp"

#include <algorithm>
#include <cctype>
#include <new>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ztr {

namespace {

constexpr size_t kChunk = 1 << 17;
// The least buffer a read is made with.
constexpr size_t kSmallChunk = 1 << 12;

// Watches a text stream for a line that holds one word and nothing else
// (leading and trailing blanks aside), compared without regard to case.
class LineWatch {
public:
    explicit LineWatch(const char *word) : word_(word) {}
    void feed(const char *p, size_t n) {
        for (size_t k = 0; k < n && !found_; ++k) {
            char c = p[k];
            if (c == '\n') {
                end_line();
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                if (!cur_.empty()) after_word_ = true;
            } else if (after_word_ || cur_.size() >= word_.size()) {
                spoiled_ = true;
            } else {
                cur_.push_back((char) std::toupper((unsigned char) c));
            }
        }
    }
    // The last line may lack its newline.
    bool found() {
        if (!found_) end_line();
        return found_;
    }

private:
    void end_line() {
        if (!spoiled_ && cur_ == word_) found_ = true;
        cur_.clear();
        after_word_ = spoiled_ = false;
    }
    std::string word_, cur_;
    bool after_word_ = false, spoiled_ = false, found_ = false;
};

}  // namespace

// The headers of the sections of SOS, general and nonlinear constraints
// (genconstr_files.cpp) and of the MPS sections the engine's reader lacks,
// in any case.
bool is_model_section_header(const std::string &line) {
    for (const char *s : {"ZTRSOS", "ZTRGENERAL", "ZTRNONLINEAR", "QCMATRIX", "ZTRTYPES", "SOS"}) {
        const size_t n = std::strlen(s);
        if (line.size() < n || (line.size() > n && !std::isspace((unsigned char) line[n]))) continue;
        size_t k = 0;
        while (k < n && std::toupper((unsigned char) line[k]) == s[k]) ++k;
        if (k == n) return true;
    }
    return false;
}

bool is_qsection_header(const std::string &line, std::string &row) {
    static const char kWord[] = "QSECTION";
    const size_t n = sizeof(kWord) - 1;
    if (line.size() < n || (line.size() > n && !std::isspace((unsigned char) line[n]))) return false;
    for (size_t k = 0; k < n; ++k)
        if (std::toupper((unsigned char) line[k]) != kWord[k]) return false;
    size_t b = n;
    while (b < line.size() && std::isspace((unsigned char) line[b])) ++b;
    size_t e = b;
    while (e < line.size() && !std::isspace((unsigned char) line[e])) ++e;
    row = line.substr(b, e - b);
    return true;
}

// ---- OutFile ---------------------------------------------------------------

namespace {

// The mode a file newly made by fopen would have: 0666 less the umask.
mode_t new_file_mode() {
    mode_t mask = 022;
    if (FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "Umask:", 6) == 0) {
                mask = (mode_t) std::strtoul(line + 6, nullptr, 8);
                break;
            }
        std::fclose(f);
    }
    return 0666 & ~mask;
}

}  // namespace

OutFile::OutFile(ZTRmodel *model, const char *filename, bool gzip) : m_(model), path_(filename) { open(gzip); }

OutFile::OutFile(ZTRenv *env, const char *filename) : env_(env), path_(filename) { open(false); }

OutFile::OutFile(ZTRmodel *model, std::string *text, const char *name) : m_(model), path_(name), text_(text) {}

int OutFile::fail(const std::string &text) {
    if (m_) return set_error(m_, ZTR_ERROR_FILE_WRITE, "%s", text.c_str());
    return set_error(env_, ZTR_ERROR_FILE_WRITE, "%s", text.c_str());
}

namespace {

// The file a path names once its links are followed, also where the last
// link dangles (the file it names is then made); empty when the links loop.
std::string link_target(const char *filename) {
    if (char *real = realpath(filename, nullptr)) {
        std::string out = real;
        std::free(real);
        return out;
    }
    std::string path = filename;
    for (int hops = 0; hops < 40; ++hops) {
        char buf[4096];
        ssize_t n = readlink(path.c_str(), buf, sizeof buf);
        if (n < 0) return path;  // not a link (or gone): this is the file
        std::string next(buf, (size_t) n);
        if (next.empty() || next[0] != '/') {
            size_t slash = path.rfind('/');
            next = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + next;
        }
        path = next;
    }
    return {};
}

std::string folder_of(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void OutFile::open(bool gzip) {
    // A link is followed: the file it names is the one replaced, or made.
    target_ = link_target(path_);
    if (target_.empty()) {
        open_errno_ = ELOOP;
        return;
    }
    struct stat st;
    bool exists = stat(target_.c_str(), &st) == 0;
    errno = 0;
    int fd = -1;
    if (exists && !S_ISREG(st.st_mode)) {
        fd = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    } else if (exists && faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
        // A file the writer could not change in place is not replaced either.
        open_errno_ = errno ? errno : EACCES;
        return;
    } else {
        size_t slash = target_.rfind('/');
        std::string dir = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
        std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
        std::string tmpl = dir + "." + base.substr(0, 200) + ".XXXXXX";
        std::vector<char> path(tmpl.begin(), tmpl.end());
        path.push_back('\0');
        fd = mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0) {
            open_errno_ = errno ? errno : ENOMEM;
            tmp_failed_ = true;
            return;
        }
        tmp_ = path.data();
        // The new file keeps the mode of the file it replaces.
        if (fchmod(fd, exists ? (st.st_mode & 07777) : new_file_mode()) != 0) {
            open_errno_ = errno;
            ::close(fd);
            discard();
            return;
        }
    }
    if (fd < 0) {
        open_errno_ = errno ? errno : ENOMEM;
        return;
    }
    if (gzip) gz_ = gzdopen(fd, "wb");
    else fp_ = fdopen(fd, "w");
    if (!is_open()) {
        open_errno_ = errno ? errno : ENOMEM;
        ::close(fd);
        discard();
    }
}

OutFile::~OutFile() {
    if (fp_) std::fclose(fp_);
    if (gz_) gzclose(gz_);
    discard();
}

void OutFile::discard() {
    if (!tmp_.empty()) unlink(tmp_.c_str());
    tmp_.clear();
}

int OutFile::open_error() {
    std::string text = "Unable to open file '" + std::string(path_) + "' for writing: ";
    // The file itself is made only once complete: what failed is the new
    // file beside it, in its folder.
    if (tmp_failed_) text += "no new file can be made in folder '" + folder_of(target_) + "': ";
    return fail(text + std::strerror(open_errno_));
}

void OutFile::note_failure() {
    if (!bad_) write_errno_ = errno;
    bad_ = true;
}

void OutFile::write(const char *data, size_t n) {
    if (bad_ || n == 0) return;
    // Ctrl-C (the interrupt request) abandons the write: the old file stays.
    if (g_interrupt.load(std::memory_order_relaxed) != 0) {
        interrupted_ = bad_ = true;
        return;
    }
    errno = 0;
    if (text_) {
        try {
            text_->append(data, n);
        } catch (const std::bad_alloc &) {
            errno = ENOMEM;
            note_failure();
        }
    } else if (fp_) {
        if (std::fwrite(data, 1, n, fp_) != n) note_failure();
    } else if (gz_) {
        // gzwrite takes at most an unsigned int at a time.
        while (n > 0) {
            unsigned part = n > (1u << 30) ? (1u << 30) : (unsigned) n;
            if (gzwrite(gz_, data, part) != (int) part) {
                note_failure();
                return;
            }
            data += part;
            n -= part;
        }
    }
}

void OutFile::printf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    write(s.data(), s.size());
}

int OutFile::finish() {
    errno = 0;
    if (fp_) {
        if (std::fflush(fp_) != 0 || std::ferror(fp_) != 0) note_failure();
        if (std::fclose(fp_) != 0) note_failure();
        fp_ = nullptr;
    } else if (gz_) {
        if (gzclose(gz_) != Z_OK) note_failure();
        gz_ = nullptr;
    } else if (!text_) {
        return open_error();
    }
    if (interrupted_) {
        discard();
        return fail("Writing file '" + std::string(path_) + "' was interrupted");
    }
    if (bad_) {
        discard();
        std::string text = "Error writing file '" + std::string(path_) + "'";
        if (write_errno_ != 0) text += std::string(": ") + std::strerror(write_errno_);
        return fail(text);
    }
    if (!tmp_.empty()) {
        if (std::rename(tmp_.c_str(), target_.c_str()) != 0) {
            int err = errno;
            discard();
            return fail("Error writing file '" + std::string(path_) + "': " + std::strerror(err));
        }
        tmp_.clear();
    }
    return 0;
}

// ---- LineReader ------------------------------------------------------------

LineReader::~LineReader() {
    if (fp_) std::fclose(fp_);
}

bool LineReader::fail(std::string text) {
    error_ = std::move(text);
    if (fp_) std::fclose(fp_);
    fp_ = nullptr;
    return false;
}

bool LineReader::open(const char *filename) {
    name_ = filename;
    fp_ = std::fopen(filename, "r");
    struct stat st;
    int err = errno;
    if (fp_ && fstat(fileno(fp_), &st) == 0 && S_ISDIR(st.st_mode)) err = EISDIR;
    else if (fp_) return true;
    return fail("Unable to open file '" + name_ + "' for reading: " + std::strerror(err));
}

bool LineReader::next(std::string &line) {
    if (!fp_) return false;
    line.clear();
    int ch;
    bool any = false;
    while ((ch = std::getc(fp_)) != EOF) {
        any = true;
        if (ch == '\n') break;
        if (ch == '\0') return fail("Line " + std::to_string(lineno_ + 1) + " of '" + name_ + "' holds a NUL byte");
        if (line.size() >= kMaxLine)
            return fail("Line " + std::to_string(lineno_ + 1) + " of '" + name_ + "' is longer than " +
                        std::to_string(kMaxLine) + " bytes");
        line.push_back((char) ch);
    }
    if (g_interrupt.load(std::memory_order_relaxed) != 0) return fail("Reading file '" + name_ + "' was interrupted");
    if (std::ferror(fp_)) return fail("Error reading file '" + name_ + "': " + std::strerror(errno));
    if (!any) {
        std::fclose(fp_);
        fp_ = nullptr;
        return false;
    }
    ++lineno_;
    return true;
}

// ---- TempFile --------------------------------------------------------------

TempFile::~TempFile() {
    if (!path_.empty()) unlink(path_.c_str());
}

int TempFile::create(ZTRmodel *m, const std::string &suffix) {
    const char *dir = std::getenv("TMPDIR");
    std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/ztrfileXXXXXX" + suffix;
    std::vector<char> path(tmpl.begin(), tmpl.end());
    path.push_back('\0');
    int fd = mkstemps(path.data(), (int) suffix.size());
    if (fd < 0)
        return set_error(m, ZTR_ERROR_FILE_WRITE, "Unable to create a temporary file: %s", std::strerror(errno));
    close(fd);
    path_ = path.data();
    return 0;
}

// ---- Model feed ------------------------------------------------------------

namespace {

// Runs of blanks longer than this shrink to one blank (no field of either
// format is aligned so far out).
constexpr size_t kBlankRun = 256;
// The UTF-8 byte-order mark some editors put in front of a text.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// A line is passed on in parts once this much of it is held.
constexpr size_t kLineHold = 1 << 16;
// The room asked for a pipe that holds a small file whole (the system's
// usual limit for a process without privileges).
constexpr size_t kDirectRoom = 1 << 20;
// A regular file of this size or more is checked by a thread while the engine
// reads it (a smaller one costs less checked first).
constexpr off_t kBesideSize = off_t(1) << 20;
// A file of this size or more, changed within the last step of the clock
// that stamps it, is read in its place once that step is over (when it is
// short) rather than passed on through a pipe, which costs more.
constexpr off_t kWaitSize = off_t(4) << 20;
constexpr long long kFineStepNs = 50'000'000LL;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Whether the line is a "*ZTRTYPES" comment line (a record of ours).
bool is_type_comment(const std::string &line) {
    const size_t n = std::strlen(kMpsTypeComment);
    return line.compare(0, n, kMpsTypeComment) == 0 && (line.size() == n || is_blank(line[n]));
}

// Whether the line holds just `word` (any case), blanks aside.
bool only_word(const std::string &line, const char *word) {
    size_t b = 0;
    const size_t e = line.size();
    while (b < e && is_blank(line[b])) ++b;
    for (; *word; ++word, ++b)
        if (b == e || std::toupper((unsigned char) line[b]) != *word) return false;
    while (b < e && is_blank(line[b])) ++b;
    return b == e;
}

// Whether two looks at a file found the same size and time stamps.
bool same_stamps(const struct stat &a, const struct stat &b) {
    auto same = [](const struct timespec &x, const struct timespec &y) {
        return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
    };
    return a.st_size == b.st_size && same(a.st_mtim, b.st_mtim) && same(a.st_ctim, b.st_ctim);
}

// Writes all of `data` to the pipe; false once the reader has gone.
bool write_all(int fd, const char *data, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= (size_t) w;
    }
    return true;
}

}  // namespace

ModelFeed::~ModelFeed() {
    if (thread_.joinable()) {
        abort_ = true;
        if (beside_) thread_.join();
        else stop();
    }
    if (held_ >= 0) ::close(held_);
    if (!fifo_.empty()) unlink(fifo_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
}

int ModelFeed::open_input(ZTRmodel *m, off_t &size) {
    // The file is opened once: a named pipe cannot be opened a second time.
    int fd = ::open(filename_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return set_error(m, ZTR_ERROR_FILE_READ, "Unable to open file '%s' for reading: %s", filename_.c_str(),
                         std::strerror(errno));
    struct stat st = {};
    regular_ = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!regular_ && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return set_error(m, ZTR_ERROR_FILE_READ, "Unable to open file '%s' for reading: %s", filename_.c_str(),
                         std::strerror(EISDIR));
    }
    size = st.st_size;
    opened_ = st;
    // A small file is read with a buffer of its size (and one byte more, to
    // see its end), not a full chunk.
    chunk_ = kChunk;
    if (regular_ && size >= 0 && (size_t) size < kChunk) chunk_ = std::max((size_t) size + 1, kSmallChunk);
    in_ = std::make_unique<TextStream>(fd, chunk_);
    return 0;
}

int ModelFeed::start(ZTRmodel *m, const char *filename, const std::string &kind, bool fixed_mps, bool in_place) {
    m_ = m;
    filename_ = filename;
    kind_ = kind;
    mps_check_ = MpsLineCheck(fixed_mps);
    off_t size = 0;
    if (int rc = open_input(m, size)) return rc;
    // Begins the read again (a regular file can be read a second time).
    auto restart = [&]() {
        sections_.clear();
        types_.clear();
        error_.clear();
        ours_ = end_seen_ = overflowed_ = altered_ = false;
        lp_general_ = LpGeneralLines();
        mps_check_ = MpsLineCheck(fixed_mps);
        return open_input(m, size);
    };
    if (regular_ && !fixed_mps && in_place) {
        switch (check_in_place(size)) {
            case Direct::passed:
                // A fault found on the way ends the read here (one found by
                // the check beside the engine's read, at finish()).
                if (!beside_ && (!error_.empty() || out_of_memory_)) return finish(true);
                return 0;
            case Direct::out_of_room:
                if (int rc = restart()) return rc;
                break;
            case Direct::not_tried: break;
        }
    }
    if (regular_) {
        switch (pass_at_once(size)) {
            case Direct::passed: return 0;
            case Direct::out_of_room:
                // Begun again, through a named pipe.
                if (int rc = restart()) return rc;
                break;
            case Direct::not_tried: break;
        }
    }
    // The pipe lives in a private folder of the temporary folder (TMPDIR,
    // else /tmp).
    const char *tmpdir = std::getenv("TMPDIR");
    for (std::string base : {std::string(tmpdir && *tmpdir ? tmpdir : "/tmp"), std::string("/tmp")}) {
        std::string tmpl = base + "/ztrfeedXXXXXX";
        std::vector<char> path(tmpl.begin(), tmpl.end());
        path.push_back('\0');
        if (mkdtemp(path.data())) {
            dir_ = path.data();
            break;
        }
    }
    if (dir_.empty())
        return set_error(m, ZTR_ERROR_FILE_READ, "Unable to create a temporary folder: %s", std::strerror(errno));
    std::string fifo = dir_ + "/model." + kind;
    if (mkfifo(fifo.c_str(), 0600) != 0)
        return set_error(m, ZTR_ERROR_FILE_READ, "Unable to create a pipe: %s", std::strerror(errno));
    fifo_ = fifo;
    engine_path_ = fifo;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (...) {
        return set_error(m, ZTR_ERROR_OUT_OF_MEMORY, "Unable to start reading file '%s'", filename);
    }
    return 0;
}

// Whether the file `st` was changed within the step of the clock that stamps
// it: a file system stamps a change with a clock of coarse steps, so a
// change within the step of the last one may leave the stamps as they were.
// The steps are at most 50 ms where the stamps show parts of a second, else
// up to two seconds. A large file just changed is waited for until its step
// is over, when that is short.
bool ModelFeed::fresh(const struct stat &st, off_t size) {
    struct timespec now = {};
    if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return true;
    long long wait_ns = 0;
    for (const struct timespec &t : {st.st_mtim, st.st_ctim}) {
        const long long step_ns = t.tv_nsec != 0 ? kFineStepNs : 2'000'000'000LL;
        const long long age_ns = (long long) (now.tv_sec - t.tv_sec) * 1'000'000'000LL + (now.tv_nsec - t.tv_nsec);
        if (age_ns > step_ns) continue;
        if (step_ns != kFineStepNs || size < kWaitSize || age_ns < 0) return true;
        wait_ns = std::max(wait_ns, step_ns - age_ns + 1'000'000LL);
    }
    if (wait_ns == 0) return false;
    const struct timespec pause = {(time_t) (wait_ns / 1'000'000'000LL), (long) (wait_ns % 1'000'000'000LL)};
    nanosleep(&pause, nullptr);
    return true;
}

// A regular file whose text the engine may read as it stands is checked
// through and read by the engine itself, through the process's own
// descriptor folder (the very file checked, whatever its name now names): no
// copy or pipe is made. That is every file but those the feed changes on the
// way (see line()): a gzip-compressed MPS file too, which the engine's reader
// decompresses itself. A small file is checked first; a change found on the
// way comes back as out of room: it is read again and passed on. A large one
// is checked by a thread while the engine reads it (see finish() and
// again()).
ModelFeed::Direct ModelFeed::check_in_place(off_t size) {
    const std::string path = "/proc/self/fd/" + std::to_string(in_->fd());
    if (access(path.c_str(), R_OK) != 0) return Direct::not_tried;
    // The engine reads the text checked only if the file is unchanged from
    // before the check until the engine is done (see finish()), which its
    // size and time stamps tell only for a file last changed a while ago. A
    // file changed later than that is passed on as it is checked.
    struct stat before = {};
    if (fstat(in_->fd(), &before) != 0) return Direct::not_tried;
    if (fresh(before, size) && (fstat(in_->fd(), &before) != 0 || fresh(before, 0))) return Direct::not_tried;
    checked_ = before;
    if (size >= kBesideSize) {
        beside_ = in_place_ = checking_ = true;
        try {
            thread_ = std::thread([this] { check_beside(); });
            engine_path_ = path;
            return Direct::passed;
        } catch (const std::system_error &) {
            beside_ = in_place_ = false;
        }
    }
    int out = -1;
    checking_ = true;
    try {
        pass_on(out);
    } catch (const std::bad_alloc &) {
        out_of_memory_ = true;
    }
    checking_ = false;
    if (!error_.empty() || out_of_memory_) return Direct::passed;
    if (altered_) return Direct::out_of_room;
    struct stat after = {};
    if (fstat(in_->fd(), &after) != 0 || !same_stamps(before, after)) return Direct::out_of_room;
    in_place_ = true;
    engine_path_ = path;
    return Direct::passed;
}

// The check of a file the engine reads in its place meanwhile (thread_'s
// work): as check_in_place() does it, the file's stamps looked at once done.
void ModelFeed::check_beside() {
    // The C++ runtime's thread-local data, which a thrown exception uses, is
    // made here, not once memory has run out (see run()).
    [[maybe_unused]] volatile int runtime_ready = std::uncaught_exceptions();
    int out = -1;
    try {
        pass_on(out);
    } catch (const std::bad_alloc &) {
        out_of_memory_ = true;
    }
    struct stat after = {};
    changed_in_check_ = fstat(in_->fd(), &after) != 0 || !same_stamps(checked_, after);
    // The names of a large file are freed here, beside the engine's read.
    mps_check_.release();
}

// A small regular file is passed on whole before the engine reads it, into
// an unnamed pipe that holds it (the pipe's room grown up to the system's
// limit), which the engine opens through the process's own descriptor
// folder: no file, folder or thread is made. Tried when the text, which
// the changes on the way make at most twice as long (a blank line becomes
// "*"), fits; a compressed file that unpacks to more runs out of room.
ModelFeed::Direct ModelFeed::pass_at_once(off_t size) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return Direct::not_tried;
    fcntl(ends[1], F_SETPIPE_SZ, (int) kDirectRoom);
    const int room = fcntl(ends[1], F_GETPIPE_SZ);
    const std::string path = "/proc/self/fd/" + std::to_string(ends[0]);
    if (room <= 0 || size > room / 2 || access(path.c_str(), R_OK) != 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return Direct::not_tried;
    }
    held_ = ends[0];
    int out = ends[1];
    overflowed_ = false;
    try {
        pass_on(out);
    } catch (const std::bad_alloc &) {
        out_of_memory_ = true;
    }
    if (out >= 0) ::close(out);
    if (overflowed_ && !out_of_memory_) {
        ::close(held_);
        held_ = -1;
        return Direct::out_of_room;
    }
    engine_path_ = path;
    return Direct::passed;
}

// Whether an MPS line in column 1 starts one of the sections kept for us. The
// engine reads the quadratic part of the objective (a QSECTION of the first
// row of type N) and skips that of a free row, which it drops; a QSECTION of
// another row is ours.
bool ModelFeed::our_header(const std::string &text) const {
    std::string qrow;
    return is_model_section_header(text) || (is_qsection_header(text, qrow) && !mps_check_.is_n_row(qrow));
}

// Looks at one whole line before it is passed on, changing `text` in place:
// a blank line, a line after the last line, and a line of our sections
// (kept in sections_) or a type comment (kept in types_), become a comment
// ("*") in MPS, an empty line in LP. A line the checks refuse sets error_.
void ModelFeed::line(std::string &text, size_t lineno) {
    bool mps = kind_ == "mps";
    if (lineno == 1 && text.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0) {
        text.erase(0, kByteOrderMark.size());
        altered_ = true;
    }
    size_t b = 0;
    while (b < text.size() && is_blank(text[b])) ++b;
    if (b == text.size() || end_seen_) {
        // The engine's readers step over a blank line as over a comment.
        if (b != text.size()) altered_ = true;
        text.assign(mps ? 1 : 0, '*');
        return;
    }
    std::string why;
    if (mps) {
        if (is_type_comment(text)) {
            types_ += std::to_string(lineno) + ' ' + text.substr(std::strlen(kMpsTypeComment)) + '\n';
            // A comment to the engine, unless it is too long to hand on.
            if (text.size() >= kLineHold) altered_ = true;
            text.assign(1, '*');
            return;
        }
        if (b == 0 && text[0] != '*') {
            ours_ = our_header(text);
            our_section_.clear();
            for (size_t k = 0; k < text.size() && !is_blank(text[k]); ++k)
                our_section_ += (char) std::toupper((unsigned char) text[k]);
        }
        // Comment lines of our sections go to the engine, which skips them.
        if (ours_ && text[0] != '*') {
            altered_ = true;
            if (b == 0) why = mps_check_.kept_header(text);
            // The QCMATRIX and SOS sections of a file in the fixed layout
            // are kept in the free form.
            if (why.empty() && mps_check_.fixed() && (our_section_ == "QCMATRIX" || our_section_ == "SOS"))
                why = mps_check_.fixed_kept_line(our_section_, text);
            if (!why.empty()) {
                error_ = "Unable to read model file '" + filename_ + "': line " + std::to_string(lineno) + ": " + why;
                return;
            }
            const std::string num = std::to_string(lineno);
            // A long line takes its room once, not twice over.
            if (text.size() >= kLineHold) sections_.reserve(sections_.size() + num.size() + text.size() + 2);
            sections_ += num;
            sections_ += ' ';
            sections_ += text;
            sections_ += '\n';
            text.assign(1, '*');
            text.shrink_to_fit();
            return;
        }
        if (only_word(text, "ENDATA")) end_seen_ = true;
        else {
            why = mps_check_.check(text);
            if (mps_check_.take_rewritten()) altered_ = true;
        }
    } else if (lp_general_.take(text, (int) lineno)) {
        text.clear();
        altered_ = true;
    } else if (only_word(text, "END")) {
        end_seen_ = true;
    }
    if (!why.empty())
        error_ = "Unable to read model file '" + filename_ + "': line " + std::to_string(lineno) + ": " + why;
}

// Reads the file through and passes it on to `out` (closed, set to -1,
// when the reader left).
void ModelFeed::pass_on(int &out) {
    std::vector<char> buf(chunk_);
    std::string cur, pending;
    size_t lineno = 1, blanks = 0;
    bool spilled = false;  // part of the current line has been passed on
    bool whole = false;  // the current line is held whole (a record of ours)
    bool comment = false;  // the current line, passed on in parts, is a comment
    bool read_failed = false;
    auto send = [&](bool force) {
        if (out >= 0 && (force || pending.size() >= kChunk) && !pending.empty()) {
            if (!write_all(out, pending.data(), pending.size())) {
                // A pipe filled at once has no room left.
                if (errno == EAGAIN) overflowed_ = true;
                ::close(out);
                out = -1;
            }
            pending.clear();
        }
        if (out < 0) pending.clear();
    };
    auto end_line = [&](bool newline) {
        if (spilled) {
            // A line too long to hold whole is passed on unchecked; of a
            // comment line, its start is enough.
            if (!end_seen_ && !comment) pending += cur;
            else altered_ = true;
        } else {
            line(cur, lineno);
            if (out >= 0) pending += cur;
        }
        if (newline && out >= 0) pending += '\n';
        cur.clear();
        spilled = whole = comment = false;
        blanks = 0;
        ++lineno;
        send(false);
    };
    // A check of a file for the engine to read ends at the first change.
    auto going = [&] { return error_.empty() && !(checking_ && altered_); };
    while (!abort_ && !overflowed_ && going()) {
        long n = in_->read(buf.data(), buf.size());
        if (n <= 0) {
            read_failed = n < 0;
            break;
        }
        if (lineno == 1 && cur.empty() && !spilled) {
            // The engine reads a compressed MPS file itself, not an LP file;
            // plain text that starts as zlib data does would be taken for it.
            const unsigned b0 = (unsigned char) buf[0], b1 = n > 1 ? (unsigned char) buf[1] : 0u;
            if (in_->compressed() ? kind_ != "mps" : b0 == 0x78 && (b1 == 0x01 || b1 == 0x9c || b1 == 0xda))
                altered_ = true;
        }
        // The first NUL byte of the chunk: a line before it is taken whole.
        const char *const nul = static_cast<const char *>(std::memchr(buf.data(), '\0', (size_t) n));
        for (long k = 0; k < n && going(); ++k) {
            if (cur.empty() && !spilled) {
                // A whole line in the chunk, too short for a run of blanks
                // to be shrunk and with no NUL byte, is taken at once.
                const char *b = buf.data() + k;
                const char *e = static_cast<const char *>(std::memchr(b, '\n', (size_t) (n - k)));
                if (e && (size_t) (e - b) <= kBlankRun && (!nul || nul > e)) {
                    cur.assign(b, (size_t) (e - b));
                    end_line(true);
                    k = e - buf.data();
                    continue;
                }
            }
            char c = buf[(size_t) k];
            if (c == '\n') {
                end_line(true);
                continue;
            }
            if (c == '\0') {
                error_ = "Unable to read model file '" + filename_ + "': line " + std::to_string(lineno) +
                         " holds a NUL byte";
                break;
            }
            if (c == ' ' || c == '\t') {
                if (++blanks > kBlankRun) {
                    altered_ = true;
                    continue;
                }
            } else {
                blanks = 0;
            }
            cur += c;
            if (whole && cur.size() > kMaxSectionLine) {
                error_ = "Unable to read model file '" + filename_ + "': line " + std::to_string(lineno) +
                         " is longer than " + std::to_string(kMaxSectionLine) + " bytes";
                break;
            }
            if (cur.size() >= kLineHold && !whole) {
                // A line this long is none of the lines looked for above.
                // An MPS line is checked whole all the same (up to
                // kMaxSectionLine bytes), a data line as a record of our
                // sections or a type comment: other MPS comment lines go on
                // to the engine with their start only, and LP lines, which
                // our own parser reads, in parts.
                if (!spilled && kind_ == "mps") {
                    if (!is_blank(cur[0]) && cur[0] != '*') ours_ = our_header(cur);
                    whole = cur[0] != '*' || is_type_comment(cur);
                }
                if (!whole) {
                    if (lineno == 1 && cur.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0) {
                        cur.erase(0, kByteOrderMark.size());
                        altered_ = true;
                    }
                    if (!end_seen_ && !comment) pending += cur;
                    else altered_ = true;
                    if (!spilled && kind_ == "mps" && cur[0] == '*') comment = true;
                    cur.clear();
                    spilled = true;
                    send(false);
                }
            }
        }
    }
    if (overflowed_ || (checking_ && altered_)) return;
    if (error_.empty() && !abort_) {
        if (read_failed) {
            error_ = "Error reading file '" + filename_ + "': " + in_->error();
        } else {
            if (!cur.empty() || spilled) end_line(false);
            // (The line where it ended: the last one, the first of an empty file.)
            if (!end_seen_)
                error_ = "Unable to read model file '" + filename_ + "': line " +
                         std::to_string(std::max<size_t>(lineno - 1, 1)) + ": the file ends before its " +
                         (kind_ == "mps" ? "ENDATA" : "End") + " line";
        }
    }
    // What was read is passed on only when the whole file is sound.
    if (error_.empty() && !abort_) send(true);
    if (!types_.empty()) sections_ += types_.substr(0, types_.find(' ')) + " ZTRTYPES\n" + types_;
}

void ModelFeed::run() {
    // A reader that has gone shows as a failed write, not as a signal.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    // The C++ runtime's thread-local data, which a thrown exception uses, is
    // made at its first use: made here, not once memory has run out (the C
    // library ends the process when it cannot make it).
    [[maybe_unused]] volatile int runtime_ready = std::uncaught_exceptions();
    // The opening waits for the engine's reader (or for stop()). The pipe's
    // name goes at once: the engine reads the file through this one opening,
    // and a later opening of the same path (its fixed-layout reader trying
    // the file again) finds no file instead of a pipe without a writer.
    int out = ::open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);
    unlink(fifo_.c_str());
    if (out >= 0 && stop_) {
        ::close(out);
        out = -1;
    }
    // The thread runs out of memory like any reader: the read fails with
    // that error and the process goes on.
    try {
        pass_on(out);
    } catch (const std::bad_alloc &) {
        out_of_memory_ = true;
    }
    if (out >= 0) ::close(out);
}

void ModelFeed::stop() {
    stop_ = true;
    // A thread still waiting for a reader of the pipe is released by an
    // opening for reading, which then takes whatever it is still given,
    // until it closes its end. Once the thread has its end, the pipe's
    // name is gone and there is nothing to release.
    int fd = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) {
            char buf[4096];
            for (;;) {
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0 || (n < 0 && errno == EINTR)) continue;
                break;
            }
        }
        ::close(fd);
    }
    thread_.join();
}

int ModelFeed::finish(bool engine_failed) {
    if (beside_) {
        // The check goes on to its end, also when the engine failed: a fault
        // found in the file is the reason. A file with text to change, or
        // that changed while it was checked, is read again.
        if (thread_.joinable()) thread_.join();
        checking_ = false;
        if (error_.empty() && !out_of_memory_ && (altered_ || changed_in_check_)) {
            again_ = true;
            return 0;
        }
    }
    if (engine_failed) abort_ = true;
    if (thread_.joinable()) stop();
    if (held_ >= 0) {
        ::close(held_);
        held_ = -1;
    }
    if (out_of_memory_) return set_error(m_, ZTR_ERROR_OUT_OF_MEMORY, "Out of memory");
    if (!error_.empty()) return set_error(m_, ZTR_ERROR_FILE_READ, "%s", error_.c_str());
    if (regular_) {
        // The engine read the text checked, as the file holds it: a file
        // changed while it was read (the engine reading it a second time,
        // or a rewrite in place met on the way) is refused.
        struct stat st = {};
        if (fstat(in_->fd(), &st) != 0 || !same_stamps(st, in_place_ ? checked_ : opened_))
            return set_error(m_, ZTR_ERROR_FILE_READ,
                             "Unable to read model file '%s': the file changed while it was read", filename_.c_str());
    }
    return 0;
}

}  // namespace ztr
