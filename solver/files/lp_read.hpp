// The LP reader (lp_read.cpp): what an LP file holds beyond the engine's
// model, and the general constraint lines taken out of its text.
#pragma once

#include <string>
#include <vector>

#include "store/store.hpp"

class HighsModel;

namespace ztr {

// What an LP file holds beyond the engine's model: exact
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

}  // namespace ztr
