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

}  // namespace

std::string MpsLineCheck::check(const std::string &line) {
    if (line.empty() || line[0] == '*') return "";
    std::vector<std::string> t = tokens(line);
    if (t.empty()) return "";
    if (!blank(line[0])) {
        section_ = upper(t[0]);
        if (section_ == "OBJSENSE" && t.size() > 1 && (t.size() > 2 || !is_sense(t[1])))
            return "invalid objective sense '" + trimmed(line.substr(8)) + "'";
        return "";
    }
    if (section_ == "OBJSENSE") {
        if (t.size() != 1 || !is_sense(t[0])) return "invalid objective sense '" + trimmed(line) + "'";
        return "";
    }
    for (size_t k : value_positions(section_, t)) {
        std::string why = bad_value(t[k]);
        if (!why.empty()) return why != kNaN && fixed_values_ok(line) ? "" : why;
    }
    return "";
}

}  // namespace ztr
