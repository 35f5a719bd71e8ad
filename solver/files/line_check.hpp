// Checks of the lines of an MPS file on their way to the engine's reader,
// for text the engine would take as something else: a value that is not a
// number (NaN, or text with a numeric prefix such as "2,5") and an
// objective sense that is none. (LP files are read by our own parser,
// which refuses such text itself.)
#pragma once

#include <string>
#include <vector>

namespace ztr {

// The lines of an MPS file, in order. check() gives the reason a line is
// refused, or the empty text. A line the engine's reader would skip or take
// as data of the section before it is refused too: a line in column 1 that
// is no section header (before ROWS, or a lone word), and a line before ROWS
// that is neither a NAME nor an objective sense. `fixed`: the file is read
// by the engine's fixed-layout reader, which reads its sections in one
// order only (NAME, OBJSENSE, ROWS, COLUMNS, RHS, RANGES, BOUNDS, a
// triangle of the objective's quadratic part, ENDATA) and takes every
// line in column 1 for a section header: a section out of that order, or
// one it would misread, is refused.
class MpsLineCheck {
public:
    explicit MpsLineCheck(bool fixed = false) : fixed_(fixed) {}
    std::string check(const std::string &line);
    // Whether `name` is a row of type N (the objective, or a free row the
    // reader drops) of the ROWS section read so far.
    bool is_n_row(const std::string &name) const;

private:
    std::string section_;
    bool fixed_;
    size_t order_ = 0;  // the place of the last section header in the fixed order
    std::vector<std::string> n_rows_;  // the objective first
};

}  // namespace ztr
