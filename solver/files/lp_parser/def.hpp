// The LP file parser's keywords and its one way of failing.
// Taken from the engine's 1.15 source distribution (MIT, see LICENSE here),
// moved into a namespace of its own; parses plain text only.

#ifndef __READERLP_DEF_HPP__
#define __READERLP_DEF_HPP__

#include <stdexcept>
#include <string>

namespace lp_parser {

void inline lpassert(bool condition) {
    if (!condition) {
        throw std::invalid_argument("File not existent or illegal file format.");
    }
}

const std::string LP_KEYWORD_INF[] = {"infinity", "inf"};
const std::string LP_KEYWORD_FREE[] = {"free"};

const unsigned int LP_KEYWORD_INF_N = 2;
const unsigned int LP_KEYWORD_FREE_N = 1;

}  // namespace lp_parser

#endif
