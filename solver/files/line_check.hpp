// Checks of the lines of an MPS file on their way to the engine's reader,
// for text the engine would take as something else: a value that is not a
// number (NaN, or text with a numeric prefix such as "2,5") and an
// objective sense that is none. (LP files are read by our own parser,
// which refuses such text itself.)
#pragma once

#include <string>

namespace ztr {

// The lines of an MPS file, in order. check() gives the reason a line is
// refused, or the empty text.
class MpsLineCheck {
public:
    std::string check(const std::string &line);

private:
    std::string section_;
};

}  // namespace ztr
