// Checks of the lines of a model file on their way to the engine's reader,
// for text the engine would take as something else: a value that is not a
// number (NaN, or text with a numeric prefix such as "2,5"), an objective
// sense that is none, and in LP files two operands without an operator
// between them and a token that is neither a number nor a name.
#pragma once

#include <string>
#include <unordered_set>

namespace ztr {

// Words the LP reader takes as section headers wherever they stand (any
// case); as a row label only their lower-case spelling survives.
const std::unordered_set<std::string> &lp_section_words();
// Characters the LP reader splits names at (and the writer refuses),
// blanks, control and non-ASCII bytes.
bool lp_refused_char(char c);

// The lines of an MPS file, in order. check() gives the reason a line is
// refused, or the empty text.
class MpsLineCheck {
public:
    std::string check(const std::string &line);

private:
    std::string section_;
};

// The lines of an LP file, in order (the general constraint lines left
// out). check() gives the reason a line is refused, or the empty text.
class LpLineCheck {
public:
    std::string check(const std::string &line);
    // A line passed on unchecked: what follows starts afresh.
    void skip_line() { at_ = At::Start; }

    // Where an expression of the objective or a constraint stands.
    enum class At { Start, Number, Term, Operator, Power, Compare, Rhs };

private:
    bool expressions_ = false;  // in the objective or the constraints
    At at_ = At::Start;
};

}  // namespace ztr
