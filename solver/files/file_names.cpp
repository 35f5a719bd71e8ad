// The one naming rule of the library's text files (see file_names.hpp).
#include "files/file_names.hpp"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "files/lp_parse.hpp"

namespace ztr {

namespace {

// Characters the LP reader splits names at, and '#', which starts a comment
// in the attribute files; blanks, control and non-ASCII bytes too.
bool refused_char(char c) {
    static const std::string refused = "'*+-/:;<=>[\\]^`| #";
    unsigned char u = (unsigned char) c;
    return u <= ' ' || u >= 127 || refused.find(c) != std::string::npos;
}

// Words an MPS reader takes for a section header wherever a line starts
// with them (a column's line does).
bool mps_header_word(const std::string &n) {
    std::string u = n;
    for (char &c : u) c = (char) std::toupper((unsigned char) c);
    return u == "NAME" || u == "OBJSENSE" || u == "QCMATRIX" || u == "QSECTION" || u == "CSECTION";
}

// Whether the LP reader takes `n` back as this column's name: not a number
// nor one that starts like a number (the reader reads "1E22CAP" as 1e22 and
// CAP), nor a word of the format (section words, "free", "inf", the first
// words of "subject to" and "such that"), nor a word of the general
// constraint lines ("(", ")", ","); and no MPS reader takes it for a header.
bool column_name_ok(const std::string &n) {
    std::string l = lower(n);
    if (lpfile::section_words().count(l) || l == "free" || l == "subject" || l == "such" || l == "inf" ||
        l == "infinity")
        return false;
    if (n == "(" || n == ")" || n == "," || mps_header_word(n)) return false;
    const char *s = n.c_str();
    char *end = nullptr;
    std::strtod(s, &end);
    return end == s && !std::isdigit((unsigned char) n[0]) && n[0] != '.';
}

// Whether the LP reader takes `n` back as a row label: a label may be a
// whole number, but not a number followed by more, nor a section word other
// than in lower case.
bool row_name_ok(const std::string &n) {
    std::string l = lower(n);
    if (l != n && lpfile::section_words().count(l)) return false;
    const char *s = n.c_str();
    char *end = nullptr;
    std::strtod(s, &end);
    return end == s || *end == '\0';
}

// Other MPS readers refuse a name that starts with '$', or fail on it.
bool name_ok(const std::string &n, NameKind kind) {
    if (!n.empty() && n[0] == '$') return false;
    return kind == NameKind::column ? column_name_ok(n) : row_name_ok(n);
}

}  // namespace

void legalize_names(std::vector<std::string> &names, NameKind kind, std::unordered_set<std::string> &taken) {
    // Names kept as they are claim their names first; the changed ones and
    // repeats are numbered after them.
    std::vector<size_t> changed;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string &n = names[i];
        bool change = n.empty();
        if (n.empty()) n.assign(1, '_');
        for (char &c : n) {
            if (c == '[') c = '(';
            else if (c == ']') c = ')';
            else if (refused_char(c)) c = '_';
            else continue;
            change = true;
        }
        if (!name_ok(n, kind)) {
            n.insert(n.begin(), '_');
            change = true;
        }
        if (change || taken.count(n)) changed.push_back(i);
        else taken.insert(n);
    }
    for (size_t i : changed) {
        std::string base = names[i], n = base;
        for (int k = 1; taken.count(n); ++k) {
            n = base + "_" + std::to_string(k);
            // A row labelled by a number is no number once suffixed.
            if (!name_ok(n, kind)) n.insert(n.begin(), '_');
        }
        taken.insert(n);
        names[i] = n;
    }
}

void legalize_names(std::vector<std::string> &names, NameKind kind) {
    std::unordered_set<std::string> taken;
    legalize_names(names, kind, taken);
}

namespace {

// The file names of elements whose own names are `own` (an element without
// one is C<k> or R<k>).
std::vector<std::string> legal_file_names(std::vector<std::string> own, bool rows) {
    for (size_t k = 0; k < own.size(); ++k)
        if (own[k].empty()) own[k] = std::string(rows ? "R" : "C").append(std::to_string(k));
    legalize_names(own, rows ? NameKind::row : NameKind::column);
    return own;
}

// The own names of the model's columns (or linear rows) once the pending
// additions are in: those of the last update, then the added ones, then
// (columns) the slack columns of added ranges, as the update names them.
std::vector<std::string> combined_names(const ZTRmodel *m, bool rows) {
    const ModelData &d = m->data;
    std::vector<std::string> out = rows ? d.constrs.name : d.vars.name;
    out.resize(rows ? d.constrs.size() : d.vars.size());
    const std::vector<std::string> &added = rows ? m->pending.constrs.name : m->pending.vars.name;
    const size_t n = rows ? m->pending.constrs.size() : m->pending.vars.size();
    for (size_t k = 0; k < n; ++k) out.push_back(k < added.size() ? added[k] : std::string());
    if (!rows)
        for (int r : m->pending.range_rows) out.push_back("RgSlack" + std::to_string(d.constrs.size() + (size_t) r));
    return out;
}

}  // namespace

std::vector<std::string> file_names(const ModelData &d, bool rows) {
    std::vector<std::string> own = rows ? d.constrs.name : d.vars.name;
    own.resize(rows ? d.constrs.size() : d.vars.size());
    return legal_file_names(std::move(own), rows);
}

NameIndex::NameIndex(const ZTRmodel *m, bool rows) {
    const std::vector<std::string> own = combined_names(m, rows);
    const std::vector<std::string> names = legal_file_names(own, rows);
    for (size_t k = 0; k < names.size(); ++k) file_.emplace(names[k], (int) k);
    for (size_t k = 0; k < own.size(); ++k) {
        if (own[k].empty()) continue;
        auto ins = own_.emplace(own[k], (int) k);
        if (!ins.second) ins.first->second = -1;  // a name given twice names no element
    }
}

int NameIndex::find(const std::string &name) const {
    auto it = file_.find(name);
    if (it != file_.end()) return it->second;
    auto own = own_.find(name);
    return own != own_.end() ? own->second : -1;
}

void log_unplaced(ZTRmodel *m, const char *filename, size_t unplaced, bool rows) {
    if (unplaced == 0) return;
    logf(m->env, "%zu %s in '%s' named no %s of the model; their values were not applied", unplaced,
         unplaced == 1 ? "entry" : "entries", filename, rows ? "constraint" : "variable");
}

}  // namespace ztr
