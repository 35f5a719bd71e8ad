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

// The kinds of bound of a BOUNDS line: one that takes a value (SC too: the
// engine's reader has no semi-continuous column without its upper bound,
// and a solve none without a finite one), and one that takes none (a value
// after it is not read).
enum class BoundKind { unknown, valued, plain };

BoundKind bound_kind(std::string_view type) {
    auto is = [&](const char *w) {
        if (type.size() != 2) return false;
        return std::toupper((unsigned char) type[0]) == w[0] && std::toupper((unsigned char) type[1]) == w[1];
    };
    for (const char *w : {"UP", "LO", "FX", "LI", "UI", "SI", "SC"})
        if (is(w)) return BoundKind::valued;
    for (const char *w : {"MI", "PL", "FR", "BV"})
        if (is(w)) return BoundKind::plain;
    return BoundKind::unknown;
}

// Whether the engine's reader takes `u` (upper case), the first word of a
// line of `words` words in column 1, for a section header. It takes a word
// starting with MAX or MIN alone for an objective sense.
bool is_header_word(const std::string &u, size_t words) {
    static const char *const kWords[] = {"NAME",     "OBJSENSE", "ROWS",       "COLUMNS", "RHS",         "RANGES",
                                         "BOUNDS",   "QSECTION", "QMATRIX",    "QUADOBJ", "QCMATRIX",    "CSECTION",
                                         "SETS",     "SOS",      "INDICATORS", "GENCONS", "DELAYEDROWS", "MODELCUTS",
                                         "USERCUTS", "PWLOBJ",   "PWLNAM",     "PWLCON",  "ENDATA"};
    if (u.compare(0, 3, "MAX") == 0 || u.compare(0, 3, "MIN") == 0) return words == 1;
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

// Whether `line` is a data line of `section` in the fixed layout whose
// names hold blanks: its words mean something else in the free form.
bool fits_fixed_with_blanks(const std::string &section, const std::string &line) {
    FixedFields f;
    if (!split_fixed(line, f).empty() || !fixed_shape(section, f)) return false;
    for (const std::string *name : {&f.f2, &f.f3, &f.f5})
        if (tokens(*name).size() > 1) return true;
    return false;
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

size_t NamePlaces::find(std::string_view name) const {
    if (slots_.empty()) return npos;
    const uint64_t h = std::hash<std::string_view>{}(name);
    const size_t mask = slots_.size() - 1;
    for (size_t i = (size_t) h & mask;; i = (i + 1) & mask) {
        const uint64_t slot = slots_[i];
        if (slot == 0) return npos;
        if ((slot >> 32) == (h >> 32)) {
            const size_t place = (size_t) (uint32_t) slot - 1;
            if (names_[place] == name) return place;
        }
    }
}

void NamePlaces::add(std::string_view name) {
    // At most half the slots in use.
    if (2 * (names_.size() + 1) > slots_.size()) grow();
    names_.emplace_back(name);
    const uint64_t h = std::hash<std::string_view>{}(name);
    const size_t mask = slots_.size() - 1;
    size_t i = (size_t) h & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = (h >> 32 << 32) | (uint64_t) names_.size();
}

void NamePlaces::grow() {
    slots_.assign(std::max<size_t>(16, 2 * slots_.size()), 0);
    const size_t mask = slots_.size() - 1;
    for (size_t place = 0; place < names_.size(); ++place) {
        const uint64_t h = std::hash<std::string_view>{}(names_[place]);
        size_t i = (size_t) h & mask;
        while (slots_[i] != 0) i = (i + 1) & mask;
        slots_[i] = (h >> 32 << 32) | (uint64_t) (place + 1);
    }
}

void MpsLineCheck::add_row(const std::string &name, bool n) {
    if (n && n_rows_.empty()) objective_ = marks_.size();
    if (n) n_rows_.push_back(name);
    rows_.add(name);
    marks_.emplace_back();
    marks_.back().n = n;
}

bool MpsLineCheck::is_n_row(std::string_view name) const {
    for (const std::string &r : n_rows_)
        if (r == name) return true;
    return false;
}

template <class Name>
std::string MpsLineCheck::note_column(const Name &name) {
    if (name == last_col_) return "";
    if (cols_.count(name))
        return "column '" + std::string(name) +
               "' has a second block of entries in the COLUMNS section (the entries of a column must follow one "
               "another)";
    cols_.add(name);
    last_col_.assign(name);
    ++col_serial_;
    return "";
}

std::string MpsLineCheck::note_rows(const std::string_view *rows, size_t n, bool quick) {
    size_t ids[2];
    for (size_t k = 0; k < n; ++k) {
        ids[k] = rows_.find(rows[k]);
        if (ids[k] == NamePlaces::npos) return "row '" + std::string(rows[k]) + "' is not defined in the ROWS section";
        if (quick && kind_ == Section::rhs && marks_[ids[k]].n) return kFullCheck;
    }
    for (size_t k = 0; k < n; ++k) {
        const RowMarks &r = marks_[ids[k]];
        const bool again = kind_ == Section::columns ? r.column == col_serial_
                           : kind_ == Section::rhs   ? r.rhs
                                                     : r.range;
        const std::string row(rows[k]);
        if (again || (k == 1 && ids[0] == ids[1])) {
            if (kind_ == Section::columns) return "a second entry of column '" + last_col_ + "' in row '" + row + "'";
            return std::string(kind_ == Section::rhs ? "a second right-hand side" : "a second range") + " of row '" +
                   row + "'";
        }
        if (kind_ == Section::ranges && r.n) return "a range of row '" + row + "', which is of type N";
    }
    for (size_t k = 0; k < n; ++k) {
        RowMarks &r = marks_[ids[k]];
        if (kind_ == Section::columns) r.column = col_serial_;
        else if (kind_ == Section::rhs) r.rhs = true;
        else r.range = true;
    }
    return "";
}

std::string MpsLineCheck::note_bound(std::string_view type, std::string_view col) {
    // The sides a bound sets (an upper bound below 0, which makes a lower
    // bound of 0 infinite, sets the upper side only).
    const std::string u = upper(std::string(type));
    unsigned char sides = 0;
    if (u == "LO" || u == "LI" || u == "MI") sides = 1;
    else if (u == "UP" || u == "UI" || u == "PL" || u == "SC" || u == "SI") sides = 2;
    else if (u == "FX" || u == "FR" || u == "BV") sides = 3;
    const size_t at = cols_.find(col);
    if (at == NamePlaces::npos) return "";  // (every caller looked it up)
    if (bounded_.size() < cols_.size()) bounded_.resize(cols_.size());
    unsigned char &had = bounded_[at];
    // A free column's first bound: the engine's reader takes FR as both
    // bounds and drops an upper bound after it, which other readers take
    // (x <= 9 after FR). It is read as MI, the upper bound left as it is.
    if (u == "FR" && had == 0) {
        sides = 1;
        free_as_minus_ = true;
    }
    if (had & sides)
        return std::string("a second ") + ((had & sides & 1) ? "lower" : "upper") + " bound of column '" +
               std::string(col) + "'";
    had |= sides;
    return "";
}

// The entries of a data line of COLUMNS, RHS or RANGES from its word
// `start` on: one or two rows, each followed by its value. The reason the
// line is refused, or the empty text.
std::string MpsLineCheck::entry_pairs(const std::vector<std::string> &t, size_t start) {
    const size_t n = t.size();
    if (n <= start) return "a line of " + section_ + " without a row and its value";
    if (n - start > 4)
        return "a line of " + section_ + " holds at most two rows, each with its value, not " + std::to_string(n) +
               " words";
    std::string_view rows[2];
    size_t nr = 0;
    for (size_t k = start; k < n; k += 2) {
        if (!rows_.count(t[k])) return "row '" + t[k] + "' is not defined in the ROWS section";
        if (k + 1 == n) return "row '" + t[k] + "' without its value";
        std::string why = bad_value(t[k + 1]);
        if (!why.empty()) return why;
        rows[nr++] = t[k];
    }
    std::string why = note_rows(rows, nr);
    if (!why.empty() || kind_ != Section::rhs) return why;
    // The right-hand sides of free rows are left out.
    std::vector<std::string> kept(t.begin(), t.begin() + (long) start);
    for (size_t k = start; k < n; k += 2) {
        if (!rhs_kept(t[k], t[k + 1], why)) continue;
        if (!why.empty()) return why;
        kept.insert(kept.end(), {t[k], t[k + 1]});
    }
    if (kept.size() < n) rewrite_ = kept.size() > start ? join(kept) : "*";
    return "";
}

bool MpsLineCheck::rhs_kept(std::string_view row, const std::string &value, std::string &why) const {
    const size_t place = rows_.find(row);
    if (place == NamePlaces::npos || !marks_[place].n) return true;
    if (place != objective_) return false;
    // The engine's reader takes the objective row's right-hand side, negated,
    // for the objective's constant.
    if (!std::isfinite(std::strtod(value.c_str(), nullptr)))
        why = "the objective constant (the right-hand side of row '" + std::string(row) + "') is not finite";
    return true;
}

// A BOUNDS line in the free form: a bound type, a bound set name (which may
// be left out), a column the COLUMNS section holds and the bound's value.
std::string MpsLineCheck::free_bound(const std::vector<std::string> &t) {
    const size_t n = t.size();
    const BoundKind kind = bound_kind(t[0]);
    if (kind == BoundKind::unknown) return "unknown bound type '" + t[0] + "'";
    if (n < 2) return "a bound of type " + upper(t[0]) + " without its column";
    if (n > 4)
        return "a BOUNDS line holds a bound type, a bound set name, a column and a value, not " + std::to_string(n) +
               " words";
    // Of three words, the second is the column when the COLUMNS section
    // holds it (a value follows), else the bound set's name.
    bool named_set = n == 4 || (n == 3 && !cols_.count(t[1]));
    // (A column not defined followed by a number is that bound's column.)
    if (n == 3 && named_set && !cols_.count(t[2]) && bad_value(t[2]).empty()) named_set = false;
    const std::string &col = t[named_set ? 2 : 1];
    if (!cols_.count(col)) return "column '" + col + "' is not defined in the COLUMNS section";
    const bool has_value = n == 4 || (n == 3 && !named_set);
    if (!has_value && kind == BoundKind::valued)
        return "a bound of type " + upper(t[0]) + " on column '" + col + "' without its value";
    if (has_value) {
        std::string why = bad_value(t[n - 1]);
        if (!why.empty()) return why;
    }
    return note_bound(t[0], col);
}

namespace {

// A MARKER line of the COLUMNS section: the start or the end of a block of
// integer columns.
std::string marker_line(const std::vector<std::string> &t) {
    if (t.size() == 3 && (t[2] == "'INTORG'" || t[2] == "'INTEND'")) return "";
    return "a MARKER line holds a name, 'MARKER' and 'INTORG' or 'INTEND'";
}

}  // namespace

// A data line of COLUMNS, RHS, RANGES or BOUNDS in the free form: the
// reason it is refused, or the empty text.
std::string MpsLineCheck::check_free_data(const std::vector<std::string> &t) {
    const size_t n = t.size();
    if (kind_ == Section::columns) {
        if (n >= 2 && t[1] == "'MARKER'") {
            std::string why = marker_line(t);
            if (!why.empty()) return why;
            const bool begins = t[2] == "'INTORG'";
            if (begins == in_integers_)
                return begins ? "an INTORG marker inside a block of integer columns"
                              : "an INTEND marker without an INTORG marker before it";
            in_integers_ = begins;
            return "";
        }
        std::string why = note_column(t[0]);
        return why.empty() ? entry_pairs(t, 1) : why;
    }
    if (kind_ == Section::bounds) return free_bound(t);
    // A line of RHS or RANGES of an odd number of words starts with the
    // set's name, as does one whose first word is no row where the second
    // is (a value is missing).
    size_t start = n % 2;
    if (start == 0 && n >= 2 && !rows_.count(t[0]) && rows_.count(t[1])) start = 1;
    if (kind_ == Section::ranges && start == 0) {
        if (rows_.count(t[0])) return "a RANGES line without the name of its range set";
        start = 1;
    }
    return entry_pairs(t, start);
}

std::string MpsLineCheck::fixed_kept_line(const std::string &section, std::string &line) const {
    if (!blank(line[0])) {
        // The header: its word, then the name of a quadratic part's row.
        size_t e = 0;
        while (e < line.size() && !blank(line[e])) ++e;
        const std::string row = trimmed(line.substr(e));
        if (!row.empty()) line = line.substr(0, e) + " " + escape_fixed_name(row);
        return "";
    }
    FixedFields f;
    std::string why = split_fixed(line, f);
    if (!why.empty()) return why;
    if (section == "SOS") {
        if (!f.f1.empty()) {
            // A set: " S1 <name> [<priority>]" or " S1 SOS <name> <priority>".
            line = " " + f.f1 + " " + escape_fixed_name(f.f2) + (f.f3.empty() ? "" : " " + escape_fixed_name(f.f3)) +
                   (f.v1.empty() ? "" : " " + f.v1);
        } else {
            // A member: its column, then its weight (in field 3 or 4).
            line = "    " + escape_fixed_name(f.f2) + " " + (f.f3.empty() ? f.v1 : f.f3);
        }
        return "";
    }
    if (!f.f1.empty() || f.f2.empty() || f.f3.empty() || f.v1.empty() || !f.f5.empty())
        return "an incomplete " + section + " line";
    line = "    " + escape_fixed_name(f.f2) + " " + escape_fixed_name(f.f3) + " " + f.v1;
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
        const std::string type = upper(f.f1);
        if (type != "N" && type != "L" && type != "G" && type != "E")
            return "unknown row type '" + f.f1 + "' (N, L, G or E)";
        if (rows_.count(f.f2)) return "row '" + f.f2 + "' is defined twice in the ROWS section";
        add_row(f.f2, type == "N");
        line = " " + f.f1 + " " + escape_fixed_name(f.f2);
        return "";
    }
    if (section_ == "BOUNDS") {
        // The bound set name is left out: the engine's reader then takes
        // the first name for the column.
        if (!(why = col(f.f3)).empty()) return why;
        if (bound_kind(f.f1) == BoundKind::unknown) return "unknown bound type '" + f.f1 + "'";
        if (bound_kind(f.f1) == BoundKind::valued && f.v1.empty())
            return "a bound of type " + upper(f.f1) + " on column '" + f.f3 + "' without its value";
        free_as_minus_ = false;
        if (!(why = note_bound(f.f1, f.f3)).empty()) return why;
        line = " " + (free_as_minus_ ? std::string("MI") : f.f1) + " " + escape_fixed_name(f.f3) +
               (f.v1.empty() ? "" : " " + f.v1);
        return "";
    }
    if (section_ == "COLUMNS") {
        for (const std::string *r : {&f.f3, &f.f5})
            if (!r->empty() && !(why = row(*r)).empty()) return why;
        if (!(why = note_column(f.f2)).empty()) return why;
        const std::string_view given[2] = {f.f3, f.f5};
        if (!(why = note_rows(given, f.f5.empty() ? 1 : 2)).empty()) return why;
        words = {escape_fixed_name(f.f2), escape_fixed_name(f.f3), f.v1};
    } else if (section_ == "RHS" || section_ == "RANGES") {
        for (const std::string *r : {&f.f3, &f.f5})
            if (!r->empty() && !(why = row(*r)).empty()) return why;
        const std::string_view given[2] = {f.f3, f.f5};
        if (!(why = note_rows(given, f.f5.empty() ? 1 : 2)).empty()) return why;
        // The engine's reader takes the first word of an RHS line for a row
        // where it names one, and that of a RANGES line for the set's name.
        if (section_ == "RANGES") {
            words.insert(words.end(), {"RNG", escape_fixed_name(f.f3), f.v1});
        } else {
            // The right-hand sides of free rows are left out.
            for (const auto &[name, value] : {std::pair(&f.f3, &f.v1), std::pair(&f.f5, &f.v2)}) {
                if (name->empty() || !rhs_kept(*name, *value, why)) continue;
                if (!why.empty()) return why;
                words.insert(words.end(), {escape_fixed_name(*name), *value});
            }
            line = words.empty() ? "*" : join(words);
            return "";
        }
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
    // The positions of the values and of the rows (as the full check
    // takes them).
    size_t vals[2] = {}, rows[2] = {}, nv = 0, nr = 0;
    size_t col = n;  // the position of a bound's column
    switch (kind_) {
        case Section::rows: {
            if (n > 2) {
                // A name with blanks: the file is read again in the fixed
                // layout, which is checked then.
                blank_names_ = wants_fixed_ = true;
                return true;
            }
            const char type = t[0].size() == 1 ? (char) std::toupper((unsigned char) t[0][0]) : '\0';
            if (n != 2 || !(type == 'N' || type == 'L' || type == 'G' || type == 'E') || rows_.count(t[1]))
                return false;
            add_row(std::string(t[1]), type == 'N');
            return true;
        }
        case Section::columns:
            if (blank_names_) return true;
            if (n >= 2 && t[1] == "'MARKER'") return false;
            if (n == 3) vals[nv++] = 2, rows[nr++] = 1;
            else if (n == 5) vals[nv++] = 2, vals[nv++] = 4, rows[nr++] = 1, rows[nr++] = 3;
            else return false;
            if (!note_column(t[0]).empty()) return false;
            break;
        case Section::rhs:
        case Section::ranges: {
            if (blank_names_) return true;
            const bool rhs = kind_ == Section::rhs;
            if (n == 2 && rhs) vals[nv++] = 1, rows[nr++] = 0;
            else if (n == 3) vals[nv++] = 2, rows[nr++] = 1;
            else if (n == 4 && rhs) vals[nv++] = 1, vals[nv++] = 3, rows[nr++] = 0, rows[nr++] = 2;
            else if (n == 5) vals[nv++] = 2, vals[nv++] = 4, rows[nr++] = 1, rows[nr++] = 3;
            else return false;
            break;
        }
        case Section::bounds: {
            if (blank_names_) return true;
            // A bound with its value, with or without a bound set name, on
            // a column of the COLUMNS section.
            const BoundKind kind = bound_kind(t[0]);
            // (FR may be passed on changed.)
            if (t[0].size() == 2 && std::toupper((unsigned char) t[0][0]) == 'F' &&
                std::toupper((unsigned char) t[0][1]) == 'R')
                return false;
            if (n == 4 && kind != BoundKind::unknown && cols_.count(t[2])) vals[nv++] = 3, col = 2;
            else if (n == 3 && kind != BoundKind::unknown && cols_.count(t[1])) vals[nv++] = 2, col = 1;
            else return false;
            break;
        }
        case Section::quadratic:
            if (n != 3 || !cols_.count(t[0]) || !cols_.count(t[1])) return false;
            vals[nv++] = 2;
            break;
        default: return false;
    }
    for (size_t k = 0; k < nv; ++k)
        if (!plain_number(t[vals[k]])) return false;
    // The values given are noted (the rows looked up on the way); a row not
    // defined or a second value of the same place goes to the full check,
    // which refuses it.
    if (col < n) return note_bound(t[0], t[col]).empty();
    if (nr == 0) return true;
    const std::string_view given[2] = {t[rows[0]], nr > 1 ? t[rows[1]] : std::string_view()};
    return note_rows(given, nr, true).empty();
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
    if (header && !fixed_ && !is_header_word(word, t.size())) {
        // The engine's reader skips such a line before ROWS, and takes it for
        // data of the section before it after; a lone word is no data of any
        // section it reads.
        if (before_rows || t.size() == 1) return "unknown section '" + trimmed(line) + "'";
        header = false;  // a data line written from column 1
    } else if (!header && before_rows) {
        return "a line outside any section: '" + trimmed(line) + "'";
    }
    if (header) {
        // A section given twice.
        std::string why = note_section(word, trimmed(line.substr(t[0].size())));
        if (!why.empty()) return why;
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
        std::string why = check_header(t, word);
        if (!why.empty()) return why;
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
        if (section_ == "OBJSENSE" && t.size() > 1) {
            if (t.size() > 2 || !is_sense(t[1])) return "invalid objective sense '" + trimmed(line.substr(8)) + "'";
            sense_given_ = true;
        }
        return "";
    }
    if (section_ == "OBJSENSE") {
        if (t.size() != 1 || !is_sense(t[0])) return "invalid objective sense '" + trimmed(line) + "'";
        if (sense_given_) return "a second objective sense";
        sense_given_ = true;
        return "";
    }
    if (fixed_) return check_fixed_data(line);
    if (section_ == "ROWS") return check_rows_line(t);
    if (kind_ == Section::other) return "";
    // The data lines of a file read again in the fixed layout are checked
    // then.
    if (blank_names_) return "";
    free_as_minus_ = false;
    std::string why = kind_ == Section::quadratic ? check_quadratic(t) : check_free_data(t);
    // A line of the fixed layout whose names hold blanks has the file read
    // again in that layout.
    if (!why.empty() && why != kNaN && fits_fixed_with_blanks(section_, line)) {
        blank_names_ = wants_fixed_ = true;
        return "";
    }
    if (why.empty() && free_as_minus_) {
        const size_t at = line.find_first_not_of(" \t\r\f\v");
        line.replace(at, 2, "MI");
        rewritten_ = true;
    }
    if (why.empty() && !rewrite_.empty()) {
        line = std::move(rewrite_);
        rewritten_ = true;
    }
    rewrite_.clear();
    return why;
}

// A data line of the objective's quadratic part in the free form: two
// columns of the COLUMNS section and a value.
std::string MpsLineCheck::check_quadratic(const std::vector<std::string> &t) const {
    if (t.size() != 3) return "a line of " + section_ + " holds two columns and a value";
    for (size_t k = 0; k < 2; ++k)
        if (!cols_.count(t[k])) return "column '" + t[k] + "' is not defined in the COLUMNS section";
    return bad_value(t[2]);
}

// A line of the ROWS section in the free form: a row type (N, L, G or E)
// and a name not given before.
std::string MpsLineCheck::check_rows_line(const std::vector<std::string> &t) {
    if (t.size() > 2) {
        // A file whose row names hold blanks is read again in the fixed
        // layout, and checked then.
        blank_names_ = wants_fixed_ = true;
        return "";
    }
    const std::string type = upper(t[0]);
    if (type != "N" && type != "L" && type != "G" && type != "E")
        return "unknown row type '" + t[0] + "' (N, L, G or E)";
    if (t.size() < 2) return "a ROWS line without its row's name";
    if (rows_.count(t[1])) return "row '" + t[1] + "' is defined twice in the ROWS section";
    add_row(t[1], type == "N");
    return "";
}

// A section header of a file in the free form: the matrix sections come
// once each, RHS before RANGES (the engine's reader takes the ranges of rows
// whose right-hand side comes later as if it were 0).
std::string MpsLineCheck::check_header(const std::vector<std::string> &t, const std::string &word) {
    // Sections the engine's reader knows but does not read.
    static const char *const kUnread[] = {"INDICATORS", "GENCONS", "DELAYEDROWS", "MODELCUTS", "USERCUTS",
                                          "PWLOBJ",     "PWLNAM",  "PWLCON",      "CSECTION"};
    for (const char *w : kUnread)
        if (word == w) return "section " + word + " is not read from MPS files";
    // The headers that hold no more than their word.
    static const char *const kAlone[] = {"ROWS", "COLUMNS", "RHS", "RANGES", "BOUNDS", "QUADOBJ", "QMATRIX", "ENDATA"};
    bool alone = false;
    for (const char *w : kAlone) alone = alone || word == w;
    if (alone && t.size() > 1) return "section header " + word + " followed by more words";
    if (!fixed_ && word == "RHS" && sections_seen_.count("RANGES"))
        return "an RHS section after the RANGES section (RHS must come first)";
    return "";
}

// Every section comes once: the objective's quadratic part in one section
// (QUADOBJ, QMATRIX or QSECTION of the objective row), and a row's in one
// (QCMATRIX or QSECTION of the row). The engine's reader would take the
// sections given again as more of the same (summed, merged, or the last
// objective sense).
std::string MpsLineCheck::note_section(const std::string &word, const std::string &rest) {
    // A file read again in the fixed layout is checked then.
    if (blank_names_ && !fixed_) return "";
    // The row a quadratic section names: its first word (the whole rest in
    // the fixed layout, where a name may hold blanks).
    std::string row = rest;
    if (!fixed_) row = row.substr(0, std::min(row.size(), row.find_first_of(" \t\r\f\v")));
    std::string key = word, what = "a second " + word + " section";
    const bool objective =
        word == "QUADOBJ" || word == "QMATRIX" || (word == "QSECTION" && !n_rows_.empty() && row == n_rows_[0]);
    if (objective) key = "quadratic objective";
    else if (word == "QSECTION" || word == "QCMATRIX") {
        key = "quadratic part of row " + row;
        what = "a second quadratic section of row '" + row + "'";
    }
    // A word starting with MAX or MIN in column 1 is an objective sense to
    // the engine's reader.
    if (word.compare(0, 3, "MAX") == 0 || word.compare(0, 3, "MIN") == 0) {
        if (sense_given_) return "a second objective sense";
        sense_given_ = true;
        return "";
    }
    const auto [at, added] = sections_seen_.emplace(key, word);
    if (added) return "";
    if (objective && at->second != word)
        what = "a second section of the objective's quadratic part (" + word + " after " + at->second + ")";
    return what;
}

std::string MpsLineCheck::kept_header(const std::string &line) {
    size_t e = 0;
    while (e < line.size() && !blank(line[e])) ++e;
    return note_section(upper(line.substr(0, e)), trimmed(line.substr(e)));
}

}  // namespace ztr
