// Checks of model file lines before the engine's reader sees them (see
// line_check.hpp). The engine reads a value by its numeric prefix and takes
// NaN as a value; these checks refuse such text with its line instead.
#include "line_check.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace ztr {

const std::unordered_set<std::string> &lp_section_words() {
    static const std::unordered_set<std::string> words = {
        "minimize", "min",      "minimum", "maximize", "max", "maximum", "st",  "s.t.",
        "bounds",   "bound",    "binary",  "binaries", "bin", "general", "gen", "generals",
        "integer",  "integers", "semi",    "semis",    "sos", "end"};
    return words;
}

bool lp_refused_char(char c) {
    static const std::string refused = "'*+-/:;<=>[\\]^`| ";
    unsigned char u = (unsigned char) c;
    return u <= ' ' || u >= 127 || refused.find(c) != std::string::npos;
}

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string upper(std::string s) {
    for (char &c : s) c = (char) std::toupper((unsigned char) c);
    return s;
}

std::string lower(std::string s) {
    for (char &c : s) c = (char) std::tolower((unsigned char) c);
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

namespace {

enum class Tok { Number, NaN, Bad, Name, Sign, Compare, Colon, Open, Close, Times, Power, Other };

struct LpToken {
    Tok kind;
    std::string text;
};

// The kind of a word of name characters: a number (as much of it as the
// engine reads as one), NaN, a name, or a word that starts like a number
// but is none.
Tok word_kind(const std::string &word, size_t &used) {
    char *end = nullptr;
    double v = std::strtod(word.c_str(), &end);
    used = (size_t) (end - word.c_str());
    if (used > 0 && std::isnan(v)) return Tok::NaN;
    const bool numeric = std::isdigit((unsigned char) word[0]) || word[0] == '.';
    if (numeric && used == 0) {
        used = word.size();
        return Tok::Bad;
    }
    if (used == word.size() || numeric) return Tok::Number;
    used = word.size();
    return Tok::Name;
}

// Splits an LP line (its comment removed) into tokens.
std::vector<LpToken> lp_tokens(const std::string &line) {
    std::vector<LpToken> out;
    for (size_t i = 0; i < line.size();) {
        char c = line[i];
        if (blank(c)) {
            ++i;
            continue;
        }
        size_t j = i + 1;
        Tok kind = Tok::Other;
        if (c == '+' || c == '-') {
            kind = Tok::Sign;
        } else if (c == '<' || c == '>' || c == '=') {
            while (j < line.size() && (line[j] == '<' || line[j] == '>' || line[j] == '=')) ++j;
            kind = Tok::Compare;
        } else if (c == ':') {
            kind = Tok::Colon;
        } else if (c == '[') {
            kind = Tok::Open;
        } else if (c == ']') {
            kind = Tok::Close;
        } else if (c == '*') {
            kind = Tok::Times;
        } else if (c == '^' || c == '/') {
            kind = Tok::Power;
        } else if (!lp_refused_char(c)) {
            while (j < line.size() && !lp_refused_char(line[j])) ++j;
            // A label keeps its whole word.
            size_t k = j, used = 0;
            while (k < line.size() && blank(line[k])) ++k;
            kind = word_kind(line.substr(i, j - i), used);
            if (k >= line.size() || line[k] != ':') j = i + used;
        }
        out.push_back({kind, line.substr(i, j - i)});
        i = j;
    }
    return out;
}

}  // namespace

std::string LpLineCheck::check(const std::string &line) {
    std::vector<LpToken> t = lp_tokens(line.substr(0, line.find('\\')));
    for (size_t k = 0; k < t.size(); ++k) {
        const LpToken &x = t[k];
        // A label may be any word (the writer keeps such labels).
        const bool label = k + 1 < t.size() && t[k + 1].kind == Tok::Colon;
        if (!label && x.kind == Tok::NaN) return kNaN;
        if (!label && x.kind == Tok::Bad) return "'" + x.text + "' is neither a number nor a name";
        if (x.kind == Tok::Name && !label) {
            std::string w = lower(x.text);
            if (w == "subject" || w == "such" || lp_section_words().count(w)) {
                expressions_ = w == "subject" || w == "such" || w == "st" || w == "s.t." ||
                               w.compare(0, 3, "min") == 0 || w.compare(0, 3, "max") == 0;
                at_ = At::Start;
                if ((w == "subject" || w == "such") && k + 1 < t.size()) ++k;
                continue;
            }
        }
        if (!expressions_) continue;
        if (label) {
            at_ = At::Start;
            continue;
        }
        const bool operand = x.kind == Tok::Number || x.kind == Tok::Name;
        if (operand && (at_ == At::Term || (at_ == At::Number && x.kind == Tok::Number)))
            return "'" + x.text + "' follows an operand without an operator between them";
        switch (x.kind) {
            case Tok::Number: at_ = at_ == At::Compare ? At::Rhs : at_ == At::Power ? At::Term : At::Number; break;
            case Tok::Name: at_ = At::Term; break;
            case Tok::Sign:
                if (at_ != At::Compare) at_ = At::Operator;
                break;
            case Tok::Compare: at_ = At::Compare; break;
            case Tok::Colon: at_ = At::Start; break;
            case Tok::Open:
            case Tok::Times: at_ = At::Operator; break;
            case Tok::Close: at_ = At::Term; break;
            case Tok::Power: at_ = At::Power; break;
            default: break;
        }
    }
    return "";
}

}  // namespace ztr
