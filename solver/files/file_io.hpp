// Checked file input and output for the library's file readers and writers:
// an output file (plain or gzip) whose every write and whose close are
// checked and which replaces its target only when complete, private
// temporary files, and the feed through which the engine reads a model file.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#include <zlib.h>

#include "files/line_check.hpp"
#include "files/lp_read.hpp"
#include "files/stream_read.hpp"

namespace ztr {

// An MPS comment line "*ZTRTYPES <column> <B|I>" tells a binary column from
// an integer one where the bounds cannot; other readers skip it.
inline constexpr const char *kMpsTypeComment = "*ZTRTYPES";
// The longest line of the model sections (genconstr_files.hpp) and comment
// lines a reader keeps (and a writer writes): each is held whole until the
// model is read.
inline constexpr size_t kMaxSectionLine = size_t(1) << 24;
// Whether `line` starts one of the model sections the feed keeps from the
// engine.
bool is_model_section_header(const std::string &line);
// Whether `line` is a QSECTION header (the word in any case), with the row it
// names in `row` (empty when it names none).
bool is_qsection_header(const std::string &line, std::string &row);

// A file opened for writing, plain or gzip-compressed, closed on every path.
// The text goes to a new file beside the target, which takes the target's
// place only once every write and the close have succeeded: a failed or
// abandoned write leaves what was there untouched. A target that is not a
// regular file (a device, a pipe) is written in place; one the writer may
// not write in place (no write permission) is refused, not replaced. A failed write is
// remembered and reported by finish(), which also closes the file and
// checks the close (a full disk often shows only there). An interrupt
// request (Ctrl-C) abandons the write the same way.
class OutFile {
public:
    OutFile(ZTRmodel *model, const char *filename, bool gzip = false);
    // Errors go to the env (files of an env, such as parameter files).
    OutFile(ZTRenv *env, const char *filename);
    // The text goes into `text` in memory; `name` names it in error texts.
    OutFile(ZTRmodel *model, std::string *text, const char *name);
    ~OutFile();
    OutFile(const OutFile &) = delete;
    OutFile &operator=(const OutFile &) = delete;

    bool is_open() const { return fp_ != nullptr || gz_ != nullptr || text_ != nullptr; }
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
    void open(bool gzip);
    void discard();
    // Marks the write failed, keeping the first failure's errno.
    void note_failure();
    int fail(const std::string &text);
    ZTRmodel *m_ = nullptr;
    ZTRenv *env_ = nullptr;
    const char *path_;
    std::string target_, tmp_;  // the file replaced, and the new one beside it
    FILE *fp_ = nullptr;
    gzFile gz_ = nullptr;
    std::string *text_ = nullptr;
    int open_errno_ = 0, write_errno_ = 0;
    bool bad_ = false, tmp_failed_ = false, interrupted_ = false;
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

// A text file read line by line, as the attribute and parameter readers
// read theirs: a folder, a NUL byte and a line longer than kMaxLine bytes
// are errors (so a device such as /dev/zero ends at once instead of filling
// memory), and an interrupt request (Ctrl-C) stops the read. A device or a
// pipe is read like a regular file.
class LineReader {
public:
    static constexpr size_t kMaxLine = size_t(1) << 20;
    LineReader() = default;
    ~LineReader();
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;
    // Opens the file: false, with error() set, when it cannot be read.
    bool open(const char *filename);
    // The next line without its line end: false at the end of the file or
    // on an error (error() then says which, naming the line).
    bool next(std::string &line);
    // Empty, or the text of the error that ended the read.
    const std::string &error() const { return error_; }
    // The number of the line last returned (from 1).
    size_t lineno() const { return lineno_; }

private:
    bool fail(std::string text);
    FILE *fp_ = nullptr;
    std::string name_, error_;
    size_t lineno_ = 0;
};

// The model file as the engine reads it, at the path engine_path() gives.
// The user's file is opened once and read through, decompressed on the way
// when it is gzip-compressed, and checked line by line. A regular file whose
// text the engine may read as it stands (nearly every file, a gzip-compressed
// MPS file too, which the engine decompresses itself) is read by the engine
// itself, through the process's descriptor folder: no copy, pipe or folder
// is made. A small one is read so once the whole file was found sound; a
// large one is checked by a thread while the engine reads it, a fault found
// is reported by finish() all the same, and a file found to need a change
// on the way is read again, passed on (see again()). Any other text is
// passed on, changed, to the engine's reader through a pipe: a small one
// whole, before the engine reads, into an unnamed pipe that holds it; a
// larger one, and one read from a pipe or device, through a private named
// pipe, whose path serves one opening (its name goes once the engine has it
// open), by a thread that passes it on while the engine reads. The path
// names no kind of file: the engine reads it as MPS, the library's own
// parser as LP. On the way, blank lines become comments (MPS) or empty
// lines, long runs of blanks shrink to one blank, and the lines of our own
// MPS sections are kept in sections() instead (see genconstr_files.cpp),
// with the column types of "*ZTRTYPES" comment lines. A byte-order mark in
// front of the first line is skipped; nothing after the last line (ENDATA in
// MPS, End in LP) counts. A read error, a NUL byte, a damaged or cut
// compressed stream or bytes after it, a line refused by the line checks
// (line_check.hpp), a file without its last line, and a file changed while
// the engine read it are errors, reported by start() or finish() with the
// line number where there is one. `kind` is "mps" or "lp"; `fixed_mps`: the
// MPS file is read in the fixed layout, its data lines passed on in the free
// form. A QSECTION of a row that is not of type N is kept with our sections
// too.
class ModelFeed {
public:
    ModelFeed() = default;
    ~ModelFeed();
    ModelFeed(const ModelFeed &) = delete;
    ModelFeed &operator=(const ModelFeed &) = delete;
    // Opens the file and starts passing it on: 0, or the error on the model.
    // `in_place`: the engine may read a regular file in its place.
    int start(ZTRmodel *m, const char *filename, const std::string &kind, bool fixed_mps = false, bool in_place = true);
    const std::string &engine_path() const { return engine_path_; }
    // Called once the engine's reader has returned (`engine_failed` when it
    // failed): waits for the rest of the file to be checked and returns 0,
    // or the error found in the file, set on the model.
    int finish(bool engine_failed);
    // Whether, once finish() returned 0, the engine's reading is void: the
    // file, read by the engine in its place while it was checked, needs a
    // change on the way (or changed while it was checked), and is to be read
    // again with a new feed, not in its place.
    bool again() const { return again_; }
    const std::string &sections() const { return sections_; }
    // The general constraints of an LP file, once the file is read.
    std::vector<LpExtras::Gen> take_lp_general() { return std::move(lp_general_.lines); }
    // Whether the file may be opened and read once more (a regular file).
    bool rereadable() const { return regular_; }
    // Whether the MPS file reads right only in the fixed layout (names with
    // blanks), once finish() has returned.
    bool wants_fixed() const { return mps_check_.wants_fixed(); }

private:
    enum class Direct { passed, out_of_room, not_tried };
    int open_input(ZTRmodel *m, off_t &size);
    Direct check_in_place(off_t size);
    bool fresh(const struct stat &st, off_t size);
    void check_beside();
    Direct pass_at_once(off_t size);
    void run();
    void pass_on(int &out);
    void stop();
    void line(std::string &text, size_t lineno);
    bool our_header(const std::string &text) const;
    ZTRmodel *m_ = nullptr;
    std::string filename_, kind_, dir_, fifo_, engine_path_, sections_, error_;
    int held_ = -1;  // the reading end of a pipe filled at once
    size_t chunk_ = 0;  // the size of the reads
    bool overflowed_ = false;
    std::unique_ptr<TextStream> in_;
    std::thread thread_;
    std::atomic<bool> abort_{false}, stop_{false};
    bool out_of_memory_ = false;
    bool ours_ = false, end_seen_ = false, regular_ = false;
    // The text passed on differs from the file's (see line()); the file is
    // being checked for the engine to read it as it stands.
    bool altered_ = false, checking_ = false;
    // The engine reads the file itself, checked as it was then.
    bool in_place_ = false;
    // The file is checked by thread_ while the engine reads it in its place;
    // the file changed while it was checked; see again().
    bool beside_ = false, changed_in_check_ = false, again_ = false;
    struct stat checked_ = {};
    struct stat opened_ = {};  // the file as it was opened
    LpGeneralLines lp_general_;
    MpsLineCheck mps_check_;
    std::string types_;  // the records of "*ZTRTYPES" comment lines
    std::string our_section_;  // the header word of the section of ours read now
};

}  // namespace ztr
