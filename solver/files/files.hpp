// What the file readers and writers of the library share: the sections of
// model files the engine does not read, the extras of LP files, the MPS and
// solution writers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "store/store.hpp"

class HighsModel;

namespace ztr {

// SOS, general and nonlinear constraints in MPS model files
// (genconstr_files.cpp). The writer adds their sections to the MPS text at
// `path`, naming variables as its columns are named; the reader's feed
// (file_io.hpp) keeps the lines of a section whose header line passes
// is_model_section_header (file_io.cpp) out of the engine's sight, each line behind its
// line number, and apply_model_sections adds them to the model the engine
// read. `filename` is the user's file, named in error texts.
bool has_model_sections(const ModelData &d);
// An MPS comment line "*ZTRTYPES <column> <B|I>" tells a binary column from
// an integer one where the bounds cannot; other readers skip it.
inline constexpr const char *kMpsTypeComment = "*ZTRTYPES";
// The longest line of those sections and comment lines a reader keeps (and a
// writer writes): each is held whole until the model is read.
inline constexpr size_t kMaxSectionLine = size_t(1) << 24;
bool is_model_section_header(const std::string &line);
// Whether `line` is a QSECTION header (the word in any case), with the row it
// names in `row` (empty when it names none) (file_io.cpp).
bool is_qsection_header(const std::string &line, std::string &row);
int apply_model_sections(ZTRmodel *m, const std::string &sections, const char *filename);
// The text of those sections, naming variables by `cols`: the standard SOS
// section in `sos`, the library's own sections in `text`; false when a
// constraint refers to a removed variable.
bool model_sections_text(const ModelData &d, const std::vector<std::string> &cols, std::string &sos, std::string &text);
// A title (model name in a header or comment line) of the text files the
// library writes, its control characters replaced by '_' (mps_write.cpp).
// Element names follow the rule of files/file_names.hpp.
std::string file_title(const std::string &s);
// What an LP file holds beyond the engine's model (lp_read.cpp): exact
// column types, the objective's quadratic terms, quadratic and SOS
// constraints, general constraints. parse_lp_file fails when the file
// is no valid LP file (`err` then says where).
struct LpExtras {
    struct QRow {
        std::string name;
        SparseVec lin;
        QTerms quad;
        char sense = ZTR_LESS_EQUAL;
        double rhs = 0.0;
    };
    struct Sos {
        int type = 1;
        SparseVec members;
    };
    struct Gen {
        int lineno = 0;
        std::vector<std::string> words;
    };
    std::vector<char> vtype;
    QTerms qobj;
    std::vector<QRow> qrows;
    std::vector<Sos> sos;
    std::vector<Gen> gen;  // general constraint lines, taken out of the text
};
// Picks the general constraints out of an LP file's lines, in order: a
// line that `take` keeps is hidden from the engine's parser (its place is
// left blank, so that line numbers keep).
class LpGeneralLines {
public:
    bool take(const std::string &line, int lineno);
    std::vector<LpExtras::Gen> lines;

private:
    bool section_ = false;
};
// Parses the LP text at `path` (without its general constraints): 0, or
// ZTR_ERROR_FILE_READ with the reason and its line ("line 3: ...") in
// `err` when the text is no valid LP file.
int parse_lp_file(const std::string &path, ::HighsModel &hm, LpExtras &ex, std::string &err);
int add_lp_general(ZTRmodel *m, const LpExtras::Gen &g, const char *filename);
// Adds the extras to the model read from the rest, and updates it.
int apply_lp_extras(ZTRmodel *m, const LpExtras &ex, const char *filename);
// Writes the model (with `hm`, its linear part and objective, from the last
// update) as an MPS file, gzip-compressed with `gzip`; with `text`, into
// that string instead (`filename` then names it in error texts).
int write_mps(ZTRmodel *m, const ::HighsModel &hm, const char *filename, bool gzip, std::string *text = nullptr);
// The model as of its last update as the text of an MPS file, made in
// memory: no file is written.
int write_mps_text(ZTRmodel *m, std::string &text);
// Writers and readers of the solution record (file_attrs.cpp). Return 0
// or an error code.
int write_solution_file(ZTRmodel *m, const char *filename);
int write_json_solution_file(ZTRmodel *m, const char *filename);
int write_attr_file(ZTRmodel *m, const char *filename, const char *suffix);
int read_attr_file(ZTRmodel *m, const char *filename, const char *suffix);

}  // namespace ztr
