// Checks of MPS file lines before the engine's reader sees them (see
// line_check.hpp). The engine reads a value by its numeric prefix and takes
// NaN as a value; these checks refuse such text with its line instead.
#include "files/line_check.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace ztr {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string upper(std::string s) {
    for (char &c : s) c = (char) std::toupper((unsigned char) c);
    return s;
}

std::vector<std::string> tokens(const std::string &line) {
    std::vector<std::string> out;
    for (size_t i = 0; i < line.size();) {
        while (i < line.size() && blank(line[i])) ++i;
        size_t j = i;
        while (j < line.size() && !blank(line[j])) ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

const char *const kNaN = "Invalid value: NaN";

// Why `t` is not a value, or the empty text.
std::string bad_value(const std::string &t) {
    char *end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    if (end == t.c_str() || *end != '\0') return "invalid number '" + t + "'";
    if (std::isnan(v)) return kNaN;
    return "";
}

bool is_sense(const std::string &w) {
    std::string u = upper(w);
    return u == "MAX" || u == "MAXIMIZE" || u == "MAXIMISE" || u == "MIN" || u == "MINIMIZE" || u == "MINIMISE";
}

std::string trimmed(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Whether a line's values stand in the fixed-column layout (columns 25-36
// and 50-61), as in a file whose names hold blanks.
bool fixed_values_ok(const std::string &line) {
    if (line.size() < 25 || !bad_value(trimmed(line.substr(24, 12))).empty()) return false;
    return line.size() < 50 || bad_value(trimmed(line.substr(49, 12))).empty();
}

// The positions of the values among a data line's `n` tokens, by section;
// none where the line's shape does not tell them.
std::vector<size_t> value_positions(const std::string &section, const std::vector<std::string> &t) {
    size_t n = t.size();
    if (section == "COLUMNS") {
        if (n >= 2 && t[1] == "'MARKER'") return {};
        if (n == 3) return {2};
        if (n == 5) return {2, 4};
    } else if (section == "RHS" || section == "RANGES") {
        if (n == 2) return {1};
        if (n == 3) return {2};
        if (n == 4) return {1, 3};
        if (n == 5) return {2, 4};
    } else if (section == "BOUNDS") {
        // A bound that takes a value, given without a bound set name.
        const std::string type = upper(t[0]);
        const bool valued = type == "UP" || type == "LO" || type == "FX" || type == "LI" || type == "UI";
        if (n == 4 || (n == 3 && valued && bad_value(t[2]) == kNaN)) return {n - 1};
    } else if (section == "QUADOBJ" || section == "QMATRIX" || section == "QSECTION" || section == "QCMATRIX") {
        if (n == 3) return {2};
    }
    return {};
}

// Whether the engine's reader takes `u` (upper case), the first word of a
// line in column 1, for a section header. It takes a word starting with
// MAX or MIN for an objective sense.
bool is_header_word(const std::string &u) {
    static const char *const kWords[] = {"NAME",     "OBJSENSE", "ROWS",       "COLUMNS", "RHS",         "RANGES",
                                         "BOUNDS",   "QSECTION", "QMATRIX",    "QUADOBJ", "QCMATRIX",    "CSECTION",
                                         "SETS",     "SOS",      "INDICATORS", "GENCONS", "DELAYEDROWS", "MODELCUTS",
                                         "USERCUTS", "PWLOBJ",   "PWLNAM",     "PWLCON",  "ENDATA"};
    if (u.compare(0, 3, "MAX") == 0 || u.compare(0, 3, "MIN") == 0) return true;
    for (const char *w : kWords)
        if (u == w) return true;
    return false;
}

// The sections the fixed-layout reader reads, in its order (ENDATA, which
// ends the file, never reaches the check); a file may leave out OBJSENSE,
// RANGES, BOUNDS and the quadratic part.
const char *const kFixedOrder[] = {"NAME", "OBJSENSE", "ROWS", "COLUMNS", "RHS", "RANGES", "BOUNDS", "QUADOBJ"};
constexpr size_t kFixedOrderSize = sizeof(kFixedOrder) / sizeof(kFixedOrder[0]);

bool optional_in_fixed(size_t k) {
    const std::string w = kFixedOrder[k];
    return w == "OBJSENSE" || w == "RANGES" || w == "BOUNDS" || w == "QUADOBJ";
}

}  // namespace

bool MpsLineCheck::is_n_row(const std::string &name) const {
    for (const std::string &r : n_rows_)
        if (r == name) return true;
    return false;
}

std::string MpsLineCheck::check(const std::string &line) {
    if (line.empty() || line[0] == '*') return "";
    std::vector<std::string> t = tokens(line);
    if (t.empty()) return "";
    const bool before_rows = section_.empty() || section_ == "NAME";
    bool header = !blank(line[0]);
    const std::string word = upper(t[0]);
    if (header && !fixed_ && !is_header_word(word)) {
        // The engine's reader skips such a line before ROWS, and takes it for
        // data of the section before it after; a lone word is no data of any
        // section it reads.
        if (before_rows || t.size() == 1) return "unknown section '" + trimmed(line) + "'";
        header = false;  // a data line written from column 1
    } else if (!header && before_rows) {
        return "a line outside any section: '" + trimmed(line) + "'";
    }
    if (header && fixed_) {
        // Every line in column 1 is a section header to this reader.
        std::string slot = word;
        if (word == "QSECTION" && t.size() > 1 && !n_rows_.empty() && t[1] == n_rows_[0]) slot = "QUADOBJ";
        if (word == "QMATRIX" || (word == "QSECTION" && slot != "QUADOBJ"))
            return "a " + word +
                   " section is not read from a file with blanks in names (read in the fixed layout, which takes "
                   "only QUADOBJ, or QSECTION of the objective row)";
        size_t k = 0;
        while (k < kFixedOrderSize && slot != kFixedOrder[k]) ++k;
        bool ok = k < kFixedOrderSize && (order_ == 0 ? k == 0 : k + 1 > order_);
        for (size_t j = order_; ok && j < k; ++j) ok = optional_in_fixed(j);
        if (!ok)
            return "section '" + trimmed(line) +
                   "' out of place in a file with blanks in names (read in the fixed layout, which takes the "
                   "sections NAME, OBJSENSE, ROWS, COLUMNS, RHS, RANGES, BOUNDS, QUADOBJ in this order)";
        order_ = k + 1;
    }
    if (header) {
        section_ = word;
        if (section_ == "OBJSENSE" && t.size() > 1 && (t.size() > 2 || !is_sense(t[1])))
            return "invalid objective sense '" + trimmed(line.substr(8)) + "'";
        return "";
    }
    if (section_ == "OBJSENSE") {
        if (t.size() != 1 || !is_sense(t[0])) return "invalid objective sense '" + trimmed(line) + "'";
        return "";
    }
    if (section_ == "ROWS" && t.size() >= 2 && word == "N")
        n_rows_.push_back(fixed_ && line.size() > 4 ? trimmed(line.substr(4, 8)) : t[1]);
    for (size_t k : value_positions(section_, t)) {
        std::string why = bad_value(t[k]);
        if (!why.empty()) return why != kNaN && fixed_values_ok(line) ? "" : why;
    }
    return "";
}

}  // namespace ztr
