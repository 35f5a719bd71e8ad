// The LP file parser (see lp_parse.hpp): a token stream over the file's
// lines that stops at each section's first line, and one parsing step per
// section, building columns in the order they first appear.
#include "files/lp_parse.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <limits>
#include <unordered_map>

#include "ztr_constants.h"

namespace ztr::lpfile {

namespace {

// Stands for a side that has no limit, on rows and on columns; the word "inf" in a file gives the
// same value.
constexpr double kInf = std::numeric_limits<double>::infinity();

// None has two uses: header() returns it for a line that starts no section, and next_section() for
// the end of the file or a failure, which ends the loop in Parser::run.
enum class Section { None, Objective, Rows, Bounds, Binary, General, Semi, Sos, End };

// The keys are lower case, so a word must go through lower() before it is looked up. "subject to"
// and "such that" are missing here because they are two tokens; header() matches them itself. The
// table is built at the first call.
const std::unordered_map<std::string, Section> &section_table() {
    static const std::unordered_map<std::string, Section> table = {{"minimize", Section::Objective},
                                                                   {"minimise", Section::Objective},
                                                                   {"minimum", Section::Objective},
                                                                   {"min", Section::Objective},
                                                                   {"maximize", Section::Objective},
                                                                   {"maximise", Section::Objective},
                                                                   {"maximum", Section::Objective},
                                                                   {"max", Section::Objective},
                                                                   {"st", Section::Rows},
                                                                   {"s.t.", Section::Rows},
                                                                   {"bounds", Section::Bounds},
                                                                   {"bound", Section::Bounds},
                                                                   {"binary", Section::Binary},
                                                                   {"binaries", Section::Binary},
                                                                   {"bin", Section::Binary},
                                                                   {"general", Section::General},
                                                                   {"generals", Section::General},
                                                                   {"gen", Section::General},
                                                                   {"integer", Section::General},
                                                                   {"integers", Section::General},
                                                                   {"semi", Section::Semi},
                                                                   {"semis", Section::Semi},
                                                                   {"sos", Section::Sos},
                                                                   {"end", Section::End}};
    return table;
}

std::string lower(std::string s) {
    // The cast matters: tolower is undefined for a negative char, which a byte above 127 is where
    // char is signed.
    for (char &c : s) c = (char) std::tolower((unsigned char) c);
    return s;
}

// For a number, text keeps the digits as written, which serve as a row's name in "12: x >= 1" and
// appear in messages, while value holds what they mean. For the other kinds value stays 0.
struct Token {
    enum Kind { Name, Number, Op } kind = Op;
    std::string text;  // an operator in its one spelling ("<=", ">=", "=", ...)
    double value = 0.0;
};

// A carriage return counts as blank, so a line ending in CR LF, of which getline removes only the
// LF, gives no stray token.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Characters that end a name (and start an operator); '/' only starts one.
bool is_op_char(char c) { return std::string_view("+-*^[]:<>=").find(c) != std::string_view::npos; }

// The file's tokens, section by section: within a section, peek and take
// see its tokens only, across its lines; next_section enters the next one.
class Tokens {
public:
    // The stream is held by reference and read a line at a time as tokens are asked for, so it
    // must outlive this object.
    explicit Tokens(std::istream &in) : in_(in) {}

    // Enters the next section: its kind and its word (lower case), with
    // what follows its words on its first line; Section::None at the end
    // of the file. Tokens before it that no section took are an error.
    Section next_section(std::string &word) {
        while (!held_ && !eof_ && buf_.empty()) read_line();
        // The parsing steps succeed only once at_end() is true, so tokens waiting here were read
        // before the first header of the file. The error names the line of the first of them.
        if (!buf_.empty()) {
            fail("text outside any section", lines_.front());
            return Section::None;
        }
        if (!held_) return Section::None;
        // Dropping the held header is what lets peek() read on; while it is held, peek() stops at
        // the tokens before it.
        held_ = false;
        word = held_word_;
        if (held_section_ == Section::End) {
            eof_ = true;  // nothing after the end line counts
        } else {
            // What follows the header's words belongs to the section: in "bounds x <= 4" the
            // tokens from x on are queued, with the header's own line number.
            for (auto &t : held_rest_) {
                buf_.push_back(std::move(t));
                lines_.push_back(held_line_);
            }
        }
        held_rest_.clear();
        return held_section_;
    }
    // The token `k` places ahead within the current section, or null.
    const Token *peek(size_t k = 0) {
        while (buf_.size() <= k && !held_ && !eof_) read_line();
        // Null means that the section has ended, as a header is held or the file is over. Looking
        // ahead may read several lines, so a statement can be spread over lines without the parser
        // noticing.
        return k < buf_.size() ? &buf_[k] : nullptr;
    }
    // The caller must have seen a token with peek() first, as taking from an empty queue is
    // undefined. A pointer that peek() gave for this token is dead afterwards, so its kind, value
    // or text has to be used before the call.
    Token take() {
        (void) peek();
        Token t = std::move(buf_.front());
        buf_.pop_front();
        last_line_ = lines_.front();
        lines_.pop_front();
        return t;
    }
    bool at_end() { return peek() == nullptr; }
    // The line of the next token, else of the last one taken.
    int line() { return peek() ? lines_.front() : last_line_; }
    // The line of the last token taken.
    int last_line() const { return last_line_; }
    bool failed() const { return !error_.empty(); }
    const std::string &error() const { return error_; }
    int error_line() const { return error_line_; }

private:
    // The first error is kept. Emptying the queues and setting eof_ makes peek() return null and
    // next_section() return None, so parsing winds down by itself and run() reports the error
    // after its loop.
    void fail(const std::string &what, int line) {
        if (error_.empty()) {
            error_ = what;
            error_line_ = line;
        }
        eof_ = true;
        buf_.clear();
        lines_.clear();
    }
    void read_line() {
        std::string text;
        if (!std::getline(in_, text)) {
            eof_ = true;
            return;
        }
        ++lineno_;
        // A backslash starts a comment that runs to the end of the line.
        size_t cut = text.find('\\');
        if (cut != std::string::npos) text.resize(cut);
        std::vector<Token> toks;
        // A line that is blank or holds only a comment adds nothing, and the loops in peek() and
        // next_section() then read the next one.
        if (!split(text, toks) || toks.empty()) return;
        size_t skip = 0;
        Section s = header(toks, skip);
        // A header is set aside instead of queued, so the section being parsed sees its own end.
        // There is room for one header only, which is enough because no line is read while one is
        // held.
        if (s != Section::None) {
            held_ = true;
            held_section_ = s;
            held_word_ = lower(toks[0].text);
            held_line_ = lineno_;
            held_rest_.assign(std::make_move_iterator(toks.begin() + (long) skip), std::make_move_iterator(toks.end()));
            return;
        }
        for (auto &t : toks) {
            buf_.push_back(std::move(t));
            lines_.push_back(lineno_);
        }
    }

    // The section a line starts, with the number of its words; a word
    // followed by ':' is a label, not a section.
    static Section header(const std::vector<Token> &t, size_t &skip) {
        // This test is made on the first token of each line, even in the middle of an expression.
        // A column named "bin" that happens to begin a continuation line is therefore taken as a
        // section.
        if (t[0].kind != Token::Name || (t.size() > 1 && t[1].text == ":")) return Section::None;
        std::string w = lower(t[0].text);
        if ((w == "subject" || w == "such") && t.size() > 1 && t[1].kind == Token::Name &&
            lower(t[1].text) == (w == "subject" ? "to" : "that")) {
            skip = 2;
            return Section::Rows;
        }
        auto it = section_table().find(w);
        if (it == section_table().end()) return Section::None;
        skip = 1;
        // "semi-continuous" is one word of the format.
        if (it->second == Section::Semi && t.size() > 2 && t[1].text == "-" && lower(t[2].text) == "continuous")
            skip = 3;
        return it->second;
    }

    bool split(const std::string &s, std::vector<Token> &out) {
        size_t i = 0, n = s.size();
        while (i < n) {
            char c = s[i];
            if (is_blank(c)) {
                ++i;
                continue;
            }
            Token t;
            // A period starts a number only when a digit follows: ".5" is a number, ".r1" a name.
            if (std::isdigit((unsigned char) c) || (c == '.' && i + 1 < n && std::isdigit((unsigned char) s[i + 1]))) {
                const char *b = s.c_str() + i;
                char *e = nullptr;
                t.kind = Token::Number;
                // strtod takes the longest number it can, and what is left starts the next token:
                // "3x1" gives 3 and the name x1, but "2e1" gives the single number 20. A value too
                // large for a double becomes infinite, which finite() refuses later for
                // coefficients.
                t.value = std::strtod(b, &e);
                t.text.assign(b, (size_t) (e - b));
                i += (size_t) (e - b);
            } else if (c == '<' || c == '>' || c == '=') {
                char d = i + 1 < n ? s[i + 1] : '\0';
                // The spellings of a sense are brought down to three here: "<", "<=" and "=<" give
                // "<=", ">", ">=" and "=>" give ">=", and "=" and "==" give "=". The parser then
                // compares with one text for each.
                bool two = d == '=' || (c == '=' && (d == '<' || d == '>'));
                char dir = c == '=' ? (two ? d : '=') : c;
                t.text = dir == '<' ? "<=" : dir == '>' ? ">=" : "=";
                i += two ? 2 : 1;
            } else if (is_op_char(c) || c == '/') {
                t.text.assign(1, c);
                ++i;
            } else {
                size_t j = i;
                while (j < n && !is_blank(s[j]) && !is_op_char(s[j])) ++j;
                t.kind = Token::Name;
                t.text = s.substr(i, j - i);
                i = j;
            }
            out.push_back(std::move(t));
        }
        return true;
    }

    std::istream &in_;
    // A deque, because pushing at its back leaves pointers to its elements valid: label() holds
    // the result of peek() while peek(1) may read and append more lines.
    std::deque<Token> buf_;
    // The line number of each token in buf_, at the same position. The two queues must be pushed,
    // popped and cleared together.
    std::deque<int> lines_;
    std::vector<Token> held_rest_;
    std::string held_word_;
    Section held_section_ = Section::None;
    bool held_ = false, eof_ = false;
    int lineno_ = 0, held_line_ = 0, last_line_ = 0;
    std::string error_;
    int error_line_ = 0;
};

// Turns the token stream into the Model. run() asks Tokens for one section after another and calls
// that section's step, which takes tokens until at_end() or fails with its reason in what_.
// Sections may come in any order and may repeat, except the objective, since column() creates a
// column wherever its name is first met.
class Parser {
public:
    Parser(std::istream &in, Model &m) : t_(in), m_(m) {}

    bool run(std::string &err) {
        bool seen_objective = false;
        std::string word;
        for (Section s; (s = t_.next_section(word)) != Section::None && s != Section::End;) {
            bool ok = true;
            switch (s) {
                case Section::Objective: ok = objective(seen_objective, word); break;
                case Section::Rows: ok = rows(); break;
                case Section::Bounds: ok = bounds(); break;
                case Section::Binary: ok = types(ColType::Binary); break;
                case Section::General: ok = types(ColType::Integer); break;
                case Section::Semi: ok = types(ColType::SemiContinuous); break;
                case Section::Sos: ok = sos(); break;
                default: break;
            }
            if (t_.failed()) break;
            if (!ok) return error(what_, err);
        }
        if (t_.failed()) {
            err = "line " + std::to_string(t_.error_line()) + ": " + t_.error();
            return false;
        }
        return true;
    }

private:
    bool error(const std::string &what, std::string &err) {
        // The line is that of the next token not yet taken, or of the last one taken when the
        // section is used up. For a missing operator this can be the line after the incomplete
        // statement.
        err = "line " + std::to_string(t_.line()) + ": " + what;
        return false;
    }
    // Keeps the first reason given and returns false, so it can end a step as "return fail(...)"
    // or close a chain of conditions with "||".
    bool fail(const std::string &what) {
        if (what_.empty()) what_ = what;
        return false;
    }

    // Gives the column's position in m_.cols, adding the column if the name is new. Positions stay
    // fixed because columns are only appended, and index_ must grow in step with m_.cols. Names
    // are compared with their case, unlike the words of the format: X1 and x1 are two columns.
    int column(const std::string &name) {
        auto it = index_.find(name);
        if (it != index_.end()) return it->second;
        Column c;
        c.name = name;
        c.upper = kInf;
        m_.cols.push_back(c);
        return index_[name] = (int) m_.cols.size() - 1;
    }
    bool is(const Token *k, const char *op) { return k && k->kind == Token::Op && k->text == op; }
    bool is_sense(const Token *k) { return is(k, "<=") || is(k, ">=") || is(k, "="); }
    static bool is_nan(const Token *k) { return k && k->kind == Token::Name && lower(k->text) == "nan"; }
    bool is_infinity(const Token *k) {
        if (!k || k->kind != Token::Name) return false;
        std::string l = lower(k->text);
        return l == "inf" || l == "infinity";
    }
    // A column name: a name that is not a word of the format and does not
    // start with a period (a row label may).
    bool name_token(const Token *k) {
        return k && k->kind == Token::Name && !is_infinity(k) && !is_nan(k) && k->text[0] != '.';
    }

    // A coefficient or constant must be finite: only bounds may be infinite.
    bool finite(const Token &k) { return std::isfinite(k.value) || fail("the value " + k.text + " is not finite"); }

    // A label "name:" (a row label may be a whole number).
    bool label(std::string &name) {
        const Token *a = t_.peek(), *b = t_.peek(1);
        // Nothing is taken unless both tokens match, so callers can try for a label and carry on
        // when there is none.
        if (!a || a->kind == Token::Op || !is(b, ":")) return false;
        name = t_.take().text;
        t_.take();
        return true;
    }

    // A number with its signs; "inf" and "infinity" too.
    // The signs before a term or a number: their product, and in `any`
    // whether there was one.
    double signs(bool &any) {
        double sign = 1.0;
        any = false;
        while (is(t_.peek(), "+") || is(t_.peek(), "-")) {
            // Repeated signs multiply: "- - 3" is 3 and "+ - x" has the coefficient -1.
            sign *= t_.take().text == "-" ? -1.0 : 1.0;
            any = true;
        }
        return sign;
    }

    // Sets v only on success. Infinite values pass, from the words as well as from an overflowing
    // literal, since bounds and right-hand sides are read through here.
    bool number(double &v) {
        bool any;
        const double sign = signs(any);
        const Token *k = t_.peek();
        if (k && k->kind == Token::Number) v = sign * t_.take().value;
        else if (is_infinity(k)) v = (t_.take(), sign * kInf);
        else if (is_nan(k)) return fail("Invalid value: NaN");
        else return fail("a number was expected");
        return true;
    }
    // Looks ahead past the signs from position `at` and takes nothing, so the caller is still free
    // to read the tokens as something else.
    bool starts_number(size_t at) {
        const Token *k = t_.peek(at);
        while (is(k, "+") || is(k, "-")) k = t_.peek(++at);
        return k && (k->kind == Token::Number || is_infinity(k));
    }

    // The sign tells which side "expr sense value" limits: -1 the upper one, 1 the lower one, 0
    // both. Multiplying by -1 gives the meaning with the operands exchanged, as "5 >= x" limits x
    // like "x <= 5".
    double sense_sign(const std::string &s) { return s == "<=" ? -1.0 : s == ">=" ? 1.0 : 0.0; }

    // One bracket of quadratic terms; its coefficients are scaled by `scale`.
    bool bracket(Expr &e, double scale, bool objective) {
        t_.take();  // [
        // The terms are collected first because the divisor that scales them comes after the
        // closing bracket.
        std::vector<QuadTerm> terms;
        bool first = true;
        while (!is(t_.peek(), "]")) {
            if (t_.at_end()) return fail("a quadratic bracket is not closed");
            bool signed_;
            const double sign = signs(signed_);
            if (!first && !signed_) return fail("a quadratic term without its sign");
            first = false;
            double coef = 1.0;
            if (is_nan(t_.peek())) return fail("Invalid value: NaN");
            if (t_.peek() && t_.peek()->kind == Token::Number) {
                if (!finite(*t_.peek())) return false;
                coef = t_.take().value;
            }
            if (!name_token(t_.peek())) return fail("a quadratic term without its column");
            int a = column(t_.take().text), b;
            if (is(t_.peek(), "^")) {
                t_.take();
                const Token *p = t_.peek();
                if (!p || p->kind != Token::Number || p->value != 2.0) return fail("only squares are quadratic terms");
                t_.take();
                b = a;
            } else if (is(t_.peek(), "*")) {
                t_.take();
                if (!name_token(t_.peek())) return fail("a product without its second column");
                b = column(t_.take().text);
            } else {
                return fail("a linear term inside a quadratic bracket");
            }
            // In "2 x * y" the pair is stored as written, with coefficient 2. Repeated pairs are
            // not merged here.
            terms.push_back({a, b, sign * coef});
        }
        t_.take();  // ]
        double div = 1.0;
        if (is(t_.peek(), "/")) {
            t_.take();
            const Token *d = t_.peek();
            if (!d || d->kind != Token::Number || d->value == 0.0) return fail("a bracket divided by no number");
            div = t_.take().value;
        }
        // The objective's bracket is kept as twice the quadratic part.
        double f = scale / div * (objective ? 2.0 : 1.0);
        for (QuadTerm &q : terms) e.quad.push_back({q.col1, q.col2, q.coef * f});
        return true;
    }

    // An expression up to a sense or the end of the section; `open_end`
    // (a row whose value came first) also ends it at a term without a sign,
    // which starts the next row.
    bool expression(Expr &e, bool objective, bool open_end = false) {
        bool first = true;
        while (!t_.at_end() && !is_sense(t_.peek())) {
            // In "3 <= x + y" followed by "2 <= z" on the next line, no sense closes the first
            // row. The 2 comes without a sign, so it cannot continue the sum and is left for the
            // next row.
            if (open_end && !first && !is(t_.peek(), "+") && !is(t_.peek(), "-")) break;
            bool signed_;
            const double sign = signs(signed_);
            if (!first && !signed_) return fail("a term without its sign");
            first = false;
            const Token *k = t_.peek();
            if (!k) return fail("a sign without its term");
            if (is(k, "[")) {
                if (!bracket(e, sign, objective)) return false;
            } else if (k->kind == Token::Number) {
                if (!finite(*k)) return false;
                double v = t_.take().value;
                // A number directly before a name or a bracket is its coefficient; otherwise it is
                // a constant and is added to the offset. Terms of one column are appended as they
                // come, without being summed.
                if (name_token(t_.peek())) e.lin.push_back({column(t_.take().text), sign * v});
                else if (is(t_.peek(), "[")) {
                    if (!bracket(e, sign * v, objective)) return false;
                } else e.offset += sign * v;
            } else if (name_token(k)) {
                e.lin.push_back({column(t_.take().text), sign});
            } else if (is_nan(k)) {
                return fail("Invalid value: NaN");
            } else if (k->kind == Token::Name && k->text[0] == '.') {
                return fail("a column name may not start with '.'");
            } else {
                return fail("unexpected '" + k->text + "'");
            }
        }
        return true;
    }

    bool objective(bool &seen, const std::string &word) {
        if (seen) return fail("a second objective section");
        seen = true;
        // The word comes in lower case from next_section(), and the table's words for maximizing
        // all begin with these three letters.
        m_.maximize = word.compare(0, 3, "max") == 0;
        std::string name;
        // The label is optional and its name is dropped. An empty objective is accepted too, as
        // expression() succeeds at once at the end of the section.
        label(name);
        if (!expression(m_.objective, true)) return false;
        if (!t_.at_end()) return fail("a sense in the objective");
        return true;
    }
    bool rows() {
        while (!t_.at_end()) {
            Row r;
            // Has to come before the test for a leading number, because in "12: x >= 1" the 12 is
            // the row's name.
            label(r.name);
            double lead = 0.0;
            std::string lead_sense;
            // A leading number is the row's own limit only if a sense follows it directly: "3 <=
            // x" has one, while in "3 x >= 2" the 3 is a coefficient and is left to expression().
            // The lambda skips the signs to find the token after the number.
            if (starts_number(0) && [&] {
                    size_t at = 0;
                    while (is(t_.peek(at), "+") || is(t_.peek(at), "-")) ++at;
                    return is_sense(t_.peek(at + 1));
                }()) {
                // The result can be ignored, since starts_number() has already found a number or
                // an infinity after the signs.
                number(lead);
                lead_sense = t_.take().text;
            }
            // A constant among the terms stays in r.expr.offset; the row's bounds are not shifted
            // by it here.
            if (!expression(r.expr, false, !lead_sense.empty())) return false;
            if (!is_sense(t_.peek())) {
                if (lead_sense.empty()) return fail("a row without its sense");
                set_row_bounds(r, lead_sense, lead, true);
            } else {
                std::string s = t_.take().text;
                double rhs;
                if (!number(rhs)) return false;
                if (!lead_sense.empty()) {
                    if (s == "=" || lead_sense != s) return fail("a range row needs two senses alike");
                    set_row_bounds(r, lead_sense, lead, true);
                    // "1 <= x + y <= 5" gives lower 1 and upper 5, and so does "5 >= x + y >= 1",
                    // where the leading value is the upper limit.
                    r.lower = s == "<=" ? lead : rhs;
                    r.upper = s == "<=" ? rhs : lead;
                } else {
                    set_row_bounds(r, s, rhs, false);
                }
            }
            m_.rows.push_back(std::move(r));
        }
        return true;
    }
    // `value sense expr` when `flipped`, else `expr sense value`.
    void set_row_bounds(Row &r, const std::string &s, double value, bool flipped) {
        // For "x <= 4" dir is -1, giving -infinity to 4. For "4 <= x" the flip makes it 1, giving
        // 4 to infinity. For "=" it is 0 and both sides take the value.
        double dir = sense_sign(s) * (flipped ? -1.0 : 1.0);
        r.lower = dir < 0 ? -kInf : value;
        r.upper = dir > 0 ? kInf : value;
    }

    // A bound ends its line: a token after it there (`-7 <= x y <= -4`)
    // would start another bound without an operator between them.
    bool bound_ends_line() {
        // Relies on take() noting the line of the token it removes: the next token must be on
        // another line than the last one of the bound.
        return t_.at_end() || t_.line() != t_.last_line() || fail("two operands without an operator between them");
    }

    bool bounds() {
        while (!t_.at_end()) {
            if (!bound() || !bound_ends_line()) return false;
        }
        return true;
    }

    // One bound: `x free`, `value sense x [sense value]` or `x sense value`.
    bool bound() {
        if (name_token(t_.peek()) && t_.peek(1) && t_.peek(1)->kind == Token::Name &&
            lower(t_.peek(1)->text) == "free") {
            // column() may append to m_.cols, so the reference is formed after it returns, and no
            // column may be added while the reference is in use.
            Column &c = m_.cols[(size_t) column(t_.take().text)];
            t_.take();
            c.lower = -kInf;
            c.upper = kInf;
            return true;
        }
        if (starts_number(0)) {
            double lead;
            number(lead);
            if (!is_sense(t_.peek())) return fail("a bound without its sense");
            std::string s = t_.take().text;
            if (!name_token(t_.peek())) return fail("a bound without its column");
            int j = column(t_.take().text);
            // In "-2 <= x <= 5" this sets the lower bound to -2, and the second sense below sets
            // the upper one to 5.
            set_bound(j, s, lead, true);
            if (is_sense(t_.peek())) {
                std::string s2 = t_.take().text;
                double v;
                if (!number(v)) return false;
                set_bound(j, s2, v, false);
            }
            return true;
        }
        if (!name_token(t_.peek())) return fail("a bound without its column");
        int j = column(t_.take().text);
        if (!is_sense(t_.peek())) return fail("a bound without its sense");
        std::string s = t_.take().text;
        double v;
        if (!number(v)) return false;
        set_bound(j, s, v, false);
        return true;
    }
    // Changes just the side the sense speaks of, so "x >= 1" and "x <= 4" on two lines add up to
    // the range 1 to 4. A later bound on the same side replaces the earlier one, and "=" sets
    // both.
    void set_bound(int j, const std::string &s, double v, bool flipped) {
        Column &c = m_.cols[(size_t) j];
        double dir = sense_sign(s) * (flipped ? -1.0 : 1.0);
        if (dir >= 0) c.lower = v;
        if (dir <= 0) c.upper = v;
    }

    bool types(ColType type) {
        while (!t_.at_end()) {
            if (!name_token(t_.peek())) return fail("a column name was expected");
            Column &c = m_.cols[(size_t) column(t_.take().text)];
            if (type == ColType::SemiContinuous)
                c.type = c.type == ColType::Integer ? ColType::SemiInteger : ColType::SemiContinuous;
            else if (type == ColType::Integer)
                c.type = c.type == ColType::SemiContinuous ? ColType::SemiInteger : ColType::Integer;
            else c.type = type;
        }
        return true;
    }

    bool sos() {
        while (!t_.at_end()) {
            Sos s;
            // A set may come without its name ("S1:: x:1 y:2").
            auto is_kind = [](const Token *k) {
                const std::string w = k && k->kind == Token::Name ? lower(k->text) : "";
                return w == "s1" || w == "s2";
            };
            // Two colons right after the type mark a set without a name. In "s1: S1:: x:1" a name
            // follows the first colon, so s1 is the set's label there, not its type.
            const bool unnamed = is_kind(t_.peek()) && is(t_.peek(1), ":") && is(t_.peek(2), ":");
            if (!unnamed && !label(s.name)) return fail("an SOS set without its type (S1 or S2 ::) or name");
            const Token *k = t_.peek();
            std::string kind = k && k->kind == Token::Name ? lower(k->text) : "";
            if (kind != "s1" && kind != "s2") return fail("an SOS set of unknown type");
            t_.take();
            s.type = kind == "s1" ? 1 : 2;
            if (!is(t_.peek(), ":") || !is(t_.peek(1), ":")) return fail("an SOS type without '::'");
            t_.take();
            t_.take();
            // Members "x:1" until the next set's label, or its type when it
            // has no name.
            while (name_token(t_.peek()) && is(t_.peek(1), ":") && !(t_.peek(2) && t_.peek(2)->kind == Token::Name) &&
                   !is(t_.peek(2), ":")) {
                int j = column(t_.take().text);
                t_.take();
                double w;
                if (!number(w)) return false;
                s.members.push_back({j, w});
            }
            m_.sos.push_back(std::move(s));
        }
        return true;
    }

    Tokens t_;
    // Refers to the caller's model, which is filled as the file is read and so holds a part of it
    // after a failure.
    Model &m_;
    std::unordered_map<std::string, int> index_;
    std::string what_;
};

}  // namespace

// The single words that begin a section, in lower case, taken from section_table() so that the two
// cannot differ. The first words of "subject to" and "such that" are not among them.
const std::unordered_set<std::string> &section_words() {
    static const std::unordered_set<std::string> words = [] {
        std::unordered_set<std::string> w;
        for (const auto &e : section_table()) w.insert(e.first);
        return w;
    }();
    return words;
}

// Returns 0 on success. On failure it returns ZTR_ERROR_FILE_READ and puts the reason in err, with
// the line number in front when the text was at fault.
int parse(const std::string &path, Model &out, std::string &err) {
    std::ifstream in(path);
    if (!in) {
        err = "cannot open the file";
        return ZTR_ERROR_FILE_READ;
    }
    // Clears what an earlier use left in `out`. This comes after the open test, so a file that
    // cannot be opened leaves the caller's model as it was.
    out = Model();
    Parser p(in, out);
    return p.run(err) ? 0 : ZTR_ERROR_FILE_READ;
}

}  // namespace ztr::lpfile
