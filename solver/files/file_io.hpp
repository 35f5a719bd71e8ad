// Checked file input and output for the library's file readers and writers:
// an output file (plain or gzip) whose every write and whose close are
// checked, private temporary files, and the input check that runs before
// the engine reads a model file.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include <zlib.h>

#include "internal.hpp"

namespace ztr {

// A file opened for writing, plain or gzip-compressed, closed on every path.
// A failed write is remembered and reported by finish(), which also closes
// the file and checks the close (a full disk often shows only there).
class OutFile {
public:
    OutFile(ZTRmodel *model, const char *filename, bool gzip = false);
    ~OutFile();
    OutFile(const OutFile &) = delete;
    OutFile &operator=(const OutFile &) = delete;

    bool is_open() const { return fp_ != nullptr || gz_ != nullptr; }
    const char *path() const { return path_; }
    // The error "Unable to open file ... for writing", with the reason.
    int open_error();
    void write(const char *data, size_t n);
    void puts(const std::string &s) { write(s.data(), s.size()); }
    void printf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    // Closes the file: 0, or the error "Error writing file ..." when a write
    // or the close failed.
    int finish();

private:
    ZTRmodel *m_;
    const char *path_;
    FILE *fp_ = nullptr;
    gzFile gz_ = nullptr;
    int open_errno_ = 0;
    bool bad_ = false;
};

// A private temporary file with the given suffix (".lp", ".mps"), removed
// when the object goes.
class TempFile {
public:
    TempFile() = default;
    ~TempFile();
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    // Creates the file: 0, or the error on the model.
    int create(ZTRmodel *m, const std::string &suffix);
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// The model file as the engine may read it. The file is read through once:
// a read error, a compressed stream that is damaged or ends early, and an
// MPS file that ends before its ENDATA line are errors; a compressed file
// is decompressed into `tmp`, whose path `engine_path` then names.
// `kind` is "mps" or "lp".
int check_model_input(ZTRmodel *m, const char *filename, const std::string &kind, TempFile &tmp,
                      std::string &engine_path);

// Copies a file written by the engine into `out`; `tail` is the line the
// engine ends a complete file with (an incomplete file is an error).
int copy_engine_output(ZTRmodel *m, const std::string &from, const char *tail, OutFile &out);

}  // namespace ztr
