// Checks of MPS file lines before the engine's reader sees them (see
// line_check.hpp). The engine reads a value by its numeric prefix, takes
// NaN as a value and drops an entry of a row it does not know; these checks
// refuse such text with its line instead.
#include "files/line_check.hpp"

#include <algorithm>
#include <array>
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

// The sections of a file in the fixed layout, in their order (ENDATA, which
// ends the file, never reaches the check); a file may leave out OBJSENSE,
// RANGES, BOUNDS and the quadratic part.
const char *const kFixedOrder[] = {"NAME", "OBJSENSE", "ROWS", "COLUMNS", "RHS", "RANGES", "BOUNDS", "QUADOBJ"};
constexpr size_t kFixedOrderSize = sizeof(kFixedOrder) / sizeof(kFixedOrder[0]);

bool optional_in_fixed(size_t k) {
    const std::string w = kFixedOrder[k];
    return w == "OBJSENSE" || w == "RANGES" || w == "BOUNDS" || w == "QUADOBJ";
}

// The positions of the row names among a data line's tokens, by section, as
// the engine's free-form reader takes them; none where the line's shape
// does not tell them.
std::vector<size_t> row_positions(const std::string &section, const std::vector<std::string> &t) {
    const size_t n = t.size();
    if (section == "COLUMNS") {
        if (n >= 2 && t[1] == "'MARKER'") return {};
        if (n == 3) return {1};
        if (n == 5) return {1, 3};
    } else if (section == "RHS") {
        if (n == 2) return {0};
        if (n == 3) return {1};
        if (n == 4) return {0, 2};
        if (n == 5) return {1, 3};
    } else if (section == "RANGES") {
        if (n == 3) return {1};
        if (n == 5) return {1, 3};
    }
    return {};
}

// ---- The fixed layout --------------------------------------------------------

// The fields of a data line in the fixed layout, trimmed: field 1, the names
// of fields 2, 3 and 5, and the values of fields 4 and 6.
struct FixedFields {
    std::string f1, f2, f3, v1, f5, v2;
};

const char *const kFixedLayout =
    "not in the fixed layout, which a file with blanks in names follows (field 1 in columns 2-3, names of at most 8 "
    "characters in columns 5-12, 15-22 and 40-47, values from columns 25 and 50)";

bool blank_span(const std::string &s, size_t b, size_t e) {
    for (size_t k = b; k < e && k < s.size(); ++k)
        if (!blank(s[k])) return false;
    return true;
}

std::string span(const std::string &s, size_t b, size_t e) {
    if (b >= s.size()) return "";
    return trimmed(s.substr(b, std::min(e, s.size()) - b));
}

// Splits a data line by the columns of the fixed layout: the reason it does
// not fit, or the empty text. A name never runs into the blank columns after
// its field; a value is one word starting in its field and may run past it
// (field 4's then ends the line).
std::string split_fixed(const std::string &line, FixedFields &f) {
    if (!blank_span(line, 3, 4) || !blank_span(line, 12, 14) || !blank_span(line, 22, 24)) return kFixedLayout;
    f.f1 = span(line, 1, 3);
    f.f2 = span(line, 4, 12);
    f.f3 = span(line, 14, 22);
    size_t b = 24;
    while (b < line.size() && blank(line[b])) ++b;
    size_t e = b;
    if (b < 39 && b < line.size()) {
        while (e < line.size() && !blank(line[e])) ++e;
        f.v1 = line.substr(b, e - b);
    }
    if (e > 39) {
        if (!blank_span(line, e, line.size())) return kFixedLayout;
    } else {
        if (!blank_span(line, 47, 49)) return kFixedLayout;
        f.f5 = span(line, 39, 47);
        f.v2 = span(line, 49, line.size());
        if (tokens(f.v2).size() > 1) return kFixedLayout;
    }
    for (const std::string *v : {&f.v1, &f.v2})
        if (!v->empty()) {
            std::string why = bad_value(*v);
            if (!why.empty()) return why;
        }
    if (f.f5.empty() != f.v2.empty() || (!f.f5.empty() && f.v1.empty())) return kFixedLayout;
    return "";
}

// Whether the fields of a fixed-layout data line of `section` are those its
// entries have.
bool fixed_shape(const std::string &section, const FixedFields &f) {
    if (section == "ROWS") return !f.f1.empty() && !f.f2.empty() && f.f3.empty() && f.v1.empty() && f.f5.empty();
    if (section == "BOUNDS") return !f.f1.empty() && !f.f3.empty() && f.f5.empty();
    if (f.f3.empty() || f.v1.empty()) return false;
    if (section == "COLUMNS") return !f.f2.empty();
    if (section == "RHS" || section == "RANGES") return true;
    return !f.f2.empty() && f.f5.empty();  // the objective's quadratic part
}

// Whether `line` is a data line of `section` in the fixed layout.
bool fits_fixed(const std::string &section, const std::string &line) {
    FixedFields f;
    return split_fixed(line, f).empty() && fixed_shape(section, f);
}

std::string join(const std::vector<std::string> &words) {
    std::string out = "   ";
    for (const std::string &w : words) out += " " + w;
    return out;
}

}  // namespace

std::string escape_fixed_name(const std::string &name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (!blank(c) && c != '%') {
            out += c;
            continue;
        }
        out += '%';
        out += kHex[(unsigned char) c >> 4];
        out += kHex[(unsigned char) c & 15];
    }
    return out;
}

std::string unescape_fixed_name(const std::string &word) {
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
    std::string out;
    out.reserve(word.size());
    for (size_t k = 0; k < word.size(); ++k) {
        if (word[k] == '%' && k + 2 < word.size() && digit(word[k + 1]) >= 0 && digit(word[k + 2]) >= 0) {
            out += (char) (digit(word[k + 1]) * 16 + digit(word[k + 2]));
            k += 2;
        } else {
            out += word[k];
        }
    }
    return out;
}

bool MpsLineCheck::is_n_row(const std::string &name) const {
    for (const std::string &r : n_rows_)
        if (r == name) return true;
    return false;
}

// An entry of a row the ROWS section does not define, which the engine's
// reader would drop: the reason, or the empty text. A line that fits the
// fixed layout, naming rows there, is left to the reading in that layout.
std::string MpsLineCheck::undefined_row(const std::string &line, const std::vector<std::string> &t) const {
    if (blank_names_) return "";
    for (size_t k : row_positions(section_, t)) {
        if (rows_.count(t[k])) continue;
        FixedFields f;
        if (split_fixed(line, f).empty() && fixed_shape(section_, f) && rows_.count(f.f3) &&
            (f.f5.empty() || rows_.count(f.f5)))
            return "";
        return "row '" + t[k] + "' is not defined in the ROWS section";
    }
    return "";
}

// A data line of a file read in the fixed layout: the reason it is refused,
// or the empty text with the line rewritten in the free form.
std::string MpsLineCheck::check_fixed_data(std::string &line) {
    const size_t marker = line.find("'MARKER'");
    if (section_ == "COLUMNS" && marker != std::string::npos && marker >= 4) {
        std::vector<std::string> words = tokens(line.substr(marker + 8));
        words.insert(words.begin(), {escape_fixed_name(trimmed(line.substr(4, marker - 4))), "'MARKER'"});
        line = join(words);
        return "";
    }
    FixedFields f;
    std::string why = split_fixed(line, f);
    if (!why.empty()) return why;
    if (!fixed_shape(section_, f)) return "an incomplete " + section_ + " line";
    auto row = [&](const std::string &name) {
        return rows_.count(name) ? "" : "row '" + name + "' is not defined in the ROWS section";
    };
    auto col = [&](const std::string &name) {
        return cols_.count(name) ? "" : "column '" + name + "' is not defined in the COLUMNS section";
    };
    std::vector<std::string> words;
    if (section_ == "ROWS") {
        if (upper(f.f1) == "N") n_rows_.push_back(f.f2);
        rows_.insert(f.f2);
        line = " " + f.f1 + " " + escape_fixed_name(f.f2);
        return "";
    }
    if (section_ == "BOUNDS") {
        // The bound set name is left out: the engine's reader then takes
        // the first name for the column.
        if (!(why = col(f.f3)).empty()) return why;
        line = " " + f.f1 + " " + escape_fixed_name(f.f3) + (f.v1.empty() ? "" : " " + f.v1);
        return "";
    }
    if (section_ == "COLUMNS") {
        for (const std::string *r : {&f.f3, &f.f5})
            if (!r->empty() && !(why = row(*r)).empty()) return why;
        cols_.insert(f.f2);
        words = {escape_fixed_name(f.f2), escape_fixed_name(f.f3), f.v1};
    } else if (section_ == "RHS" || section_ == "RANGES") {
        for (const std::string *r : {&f.f3, &f.f5})
            if (!r->empty() && !(why = row(*r)).empty()) return why;
        // The engine's reader takes the first word of an RHS line for a row
        // where it names one, and that of a RANGES line for the set's name.
        if (section_ == "RANGES") words.push_back("RNG");
        words.insert(words.end(), {escape_fixed_name(f.f3), f.v1});
    } else {  // the objective's quadratic part
        for (const std::string *c : {&f.f2, &f.f3})
            if (!(why = col(*c)).empty()) return why;
        words = {escape_fixed_name(f.f2), escape_fixed_name(f.f3), f.v1};
    }
    if (!f.f5.empty()) words.insert(words.end(), {escape_fixed_name(f.f5), f.v2});
    line = join(words);
    return "";
}

namespace {

// Whether `s` is a number in plain decimal notation (sign, digits with at
// most one point, an exponent), which strtod reads whole and never as NaN.
bool plain_number(std::string_view s) {
    size_t i = 0, digits = 0;
    const size_t n = s.size();
    auto digit = [&](size_t k) { return k < n && s[k] >= '0' && s[k] <= '9'; };
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    for (; digit(i); ++i) ++digits;
    if (i < n && s[i] == '.')
        for (++i; digit(i); ++i) ++digits;
    if (digits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
    }
    return i == n;
}

}  // namespace

// The data lines of the sections read most (rows, columns, right-hand
// sides, ranges, bounds, the quadratic parts) are looked at through their
// first words in place. A line passes when its values are plain numbers and
// the rows it names are defined (a row line is taken as the full check takes
// it); anything else gets the full check.
bool MpsLineCheck::quick_data(const std::string &line) {
    // The blanks of blank(), looked up by the byte.
    static constexpr auto kBlank = [] {
        std::array<bool, 256> is{};
        for (unsigned char c : {' ', '\t', '\r', '\f', '\v'}) is[c] = true;
        return is;
    }();
    auto is_blank = [](char c) { return kBlank[(unsigned char) c]; };
    constexpr size_t kKept = 6;
    std::string_view t[kKept];
    size_t n = 0;
    const char *p = line.data(), *end = p + line.size();
    while (p < end) {
        while (p < end && is_blank(*p)) ++p;
        const char *b = p;
        while (p < end && !is_blank(*p)) ++p;
        if (p == b) break;
        if (n < kKept) t[n] = std::string_view(b, (size_t) (p - b));
        ++n;
    }
    if (n == 0) return true;
    // The positions of the values and of the rows (as value_positions and
    // row_positions give them).
    size_t vals[2], rows[2], nv = 0, nr = 0;
    switch (kind_) {
        case Section::rows:
            if (n >= 2) {
                // A name with blanks: the file is read again in the fixed
                // layout, which is checked then.
                if (n > 2) blank_names_ = true;
                if (t[0] == "N" || t[0] == "n") n_rows_.emplace_back(t[1]);
                rows_.emplace(t[1]);
            }
            return true;
        case Section::columns:
            if (n >= 2 && t[1] == "'MARKER'") return true;
            if (n == 3) vals[nv++] = 2, rows[nr++] = 1;
            if (n == 5) vals[nv++] = 2, vals[nv++] = 4, rows[nr++] = 1, rows[nr++] = 3;
            break;
        case Section::rhs:
        case Section::ranges: {
            const bool rhs = kind_ == Section::rhs;
            if (n == 2) vals[nv++] = 1, rhs ? (void) (rows[nr++] = 0) : (void) 0;
            if (n == 3) vals[nv++] = 2, rows[nr++] = 1;
            if (n == 4) vals[nv++] = 1, vals[nv++] = 3, rhs ? (void) (rows[nr++] = 0, rows[nr++] = 2) : (void) 0;
            if (n == 5) vals[nv++] = 2, vals[nv++] = 4, rows[nr++] = 1, rows[nr++] = 3;
            break;
        }
        case Section::bounds:
            if (n == 4) vals[nv++] = 3;
            // A value in place of a bound set name is NaN or none at all.
            else if (n == 3 && !plain_number(t[2])) return false;
            break;
        case Section::quadratic:
            if (n == 3) vals[nv++] = 2;
            break;
        default: return false;
    }
    for (size_t k = 0; k < nv; ++k)
        if (!plain_number(t[vals[k]])) return false;
    if (blank_names_) return true;
    for (size_t k = 0; k < nr; ++k)
        if (rows_.find(t[rows[k]]) == rows_.end()) return false;
    return true;
}

std::string MpsLineCheck::check(std::string &line) {
    if (line.empty() || line[0] == '*') return "";
    // Data lines of the free form before the full check; headers, the fixed
    // layout and the sections before the matrix always get that.
    if (!fixed_ && blank(line[0]) && kind_ != Section::other && quick_data(line)) return "";
    return check_line(line);
}

std::string MpsLineCheck::check_line(std::string &line) {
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
        // Every line in column 1 is a section header in this layout.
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
        static const std::pair<const char *, Section> kKinds[] = {
            {"ROWS", Section::rows},         {"COLUMNS", Section::columns},    {"RHS", Section::rhs},
            {"RANGES", Section::ranges},     {"BOUNDS", Section::bounds},      {"QUADOBJ", Section::quadratic},
            {"QMATRIX", Section::quadratic}, {"QSECTION", Section::quadratic}, {"QCMATRIX", Section::quadratic}};
        kind_ = Section::other;
        for (const auto &k : kKinds)
            if (section_ == k.first) kind_ = k.second;
        if (section_ == "OBJSENSE" && t.size() > 1 && (t.size() > 2 || !is_sense(t[1])))
            return "invalid objective sense '" + trimmed(line.substr(8)) + "'";
        return "";
    }
    if (section_ == "OBJSENSE") {
        if (t.size() != 1 || !is_sense(t[0])) return "invalid objective sense '" + trimmed(line) + "'";
        return "";
    }
    if (fixed_) return check_fixed_data(line);
    if (section_ == "ROWS" && t.size() >= 2) {
        // The engine's reader reads a file whose row names hold blanks again
        // in the fixed layout.
        if (t.size() > 2) blank_names_ = true;
        if (word == "N") n_rows_.push_back(t[1]);
        rows_.insert(t[1]);
    }
    for (size_t k : value_positions(section_, t)) {
        std::string why = bad_value(t[k]);
        // A line of the fixed layout (names with blanks) is checked when
        // the file is read in that layout.
        if (!why.empty()) return why != kNaN && (fixed_values_ok(line) || fits_fixed(section_, line)) ? "" : why;
    }
    return undefined_row(line, t);
}

}  // namespace ztr
