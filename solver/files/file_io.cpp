// Checked file input and output shared by the library's file readers and
// writers (see file_io.hpp).
#include "file_io.hpp"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace ztr {

namespace {

constexpr size_t kChunk = 1 << 17;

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

// ---- OutFile ---------------------------------------------------------------

OutFile::OutFile(ZTRmodel *model, const char *filename, bool gzip) : m_(model), path_(filename) {
    errno = 0;
    if (gzip) gz_ = gzopen(filename, "wb");
    else fp_ = std::fopen(filename, "w");
    if (!is_open()) open_errno_ = errno ? errno : ENOMEM;
}

OutFile::~OutFile() {
    if (fp_) std::fclose(fp_);
    if (gz_) gzclose(gz_);
}

int OutFile::open_error() {
    return set_error(m_, ZTR_ERROR_FILE_WRITE, "Unable to open file '%s' for writing: %s", path_,
                     std::strerror(open_errno_));
}

void OutFile::write(const char *data, size_t n) {
    if (bad_ || n == 0) return;
    if (fp_) {
        if (std::fwrite(data, 1, n, fp_) != n) bad_ = true;
    } else if (gz_) {
        // gzwrite takes at most an unsigned int at a time.
        while (n > 0) {
            unsigned part = n > (1u << 30) ? (1u << 30) : (unsigned) n;
            if (gzwrite(gz_, data, part) != (int) part) {
                bad_ = true;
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
    bool bad = bad_;
    if (fp_) {
        bad = std::fflush(fp_) != 0 || std::ferror(fp_) != 0 || bad;
        bad = std::fclose(fp_) != 0 || bad;
        fp_ = nullptr;
    } else if (gz_) {
        bad = gzclose(gz_) != Z_OK || bad;
        gz_ = nullptr;
    } else {
        return open_error();
    }
    if (bad) return set_error(m_, ZTR_ERROR_FILE_WRITE, "Error writing file '%s'", path_);
    return 0;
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

// ---- Input check -----------------------------------------------------------

int check_model_input(ZTRmodel *m, const char *filename, const std::string &kind, TempFile &tmp,
                      std::string &engine_path) {
    errno = 0;
    gzFile in = gzopen(filename, "rb");
    if (!in)
        return set_error(m, ZTR_ERROR_FILE_READ, "Unable to open file '%s' for reading: %s", filename,
                         std::strerror(errno ? errno : ENOMEM));
    gzbuffer(in, kChunk);
    // A compressed stream (or a file named as one) reaches the engine
    // decompressed: the engine's own decompression cannot tell a damaged
    // stream from its end.
    size_t len = std::strlen(filename);
    bool gz_name = len > 3 && lower(filename + len - 3) == ".gz";
    bool copy = gz_name || !gzdirect(in);
    FILE *out = nullptr;
    int rc = 0;
    if (copy) {
        rc = tmp.create(m, "." + kind);
        if (rc == 0 && !(out = std::fopen(tmp.path().c_str(), "wb")))
            rc = set_error(m, ZTR_ERROR_FILE_WRITE, "Unable to create a temporary file: %s", std::strerror(errno));
    }
    LineWatch end("ENDATA");
    std::vector<char> buf(kChunk);
    while (rc == 0) {
        int n = gzread(in, buf.data(), (unsigned) buf.size());
        if (n < 0) break;  // reported from gzerror below
        if (n == 0) break;
        if (kind == "mps") end.feed(buf.data(), (size_t) n);
        if (out && std::fwrite(buf.data(), 1, (size_t) n, out) != (size_t) n)
            rc = set_error(m, ZTR_ERROR_FILE_WRITE, "Error writing a temporary file: %s", std::strerror(errno));
    }
    if (rc == 0) {
        int err = Z_OK;
        const char *msg = gzerror(in, &err);
        if (err == Z_BUF_ERROR)
            rc = set_error(m, ZTR_ERROR_FILE_READ, "Error reading file '%s': the compressed data ends early", filename);
        else if (err != Z_OK) {
            // zlib puts the path in front of its message.
            std::string why = err == Z_ERRNO ? std::strerror(errno) : msg;
            std::string prefix = std::string(filename) + ": ";
            if (why.compare(0, prefix.size(), prefix) == 0) why.erase(0, prefix.size());
            rc = set_error(m, ZTR_ERROR_FILE_READ, "Error reading file '%s': %s", filename, why.c_str());
        }
    }
    int closed = gzclose(in);
    if (rc == 0 && closed != Z_OK)
        rc = set_error(m, ZTR_ERROR_FILE_READ,
                       closed == Z_BUF_ERROR ? "Error reading file '%s': the compressed data ends early"
                                             : "Error reading file '%s'",
                       filename);
    if (out) {
        bool bad = std::fclose(out) != 0;
        if (rc == 0 && bad)
            rc = set_error(m, ZTR_ERROR_FILE_WRITE, "Error writing a temporary file: %s", std::strerror(errno));
    }
    if (rc) return rc;
    if (kind == "mps" && !end.found())
        return set_error(m, ZTR_ERROR_FILE_READ, "Unable to read model file '%s': the file ends before its ENDATA line",
                         filename);
    engine_path = copy ? tmp.path() : std::string(filename);
    return 0;
}

int copy_engine_output(ZTRmodel *m, const std::string &from, const char *tail, OutFile &out) {
    FILE *in = std::fopen(from.c_str(), "rb");
    if (!in) return set_error(m, ZTR_ERROR_FILE_WRITE, "Unable to read a temporary file: %s", std::strerror(errno));
    LineWatch end(tail);
    std::vector<char> buf(kChunk);
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), in)) > 0) {
        end.feed(buf.data(), n);
        out.write(buf.data(), n);
    }
    bool bad = std::ferror(in) != 0;
    std::fclose(in);
    // The engine does not report its own write errors: a file without its
    // closing line was cut short.
    if (bad || !end.found())
        return set_error(m, ZTR_ERROR_FILE_WRITE, "Error writing a temporary file for '%s'", out.path());
    return 0;
}

}  // namespace ztr
