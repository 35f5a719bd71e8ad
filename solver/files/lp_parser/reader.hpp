// Reads an LP file into the parser's own model, quadratic rows and SOS sets
// included (the engine's reader refuses both).
// Taken from the engine's 1.15 source distribution (MIT, see LICENSE here),
// moved into a namespace of its own; parses plain text only.

#ifndef __READERLP_READER_HPP__
#define __READERLP_READER_HPP__

#include <string>

#include "model.hpp"

namespace lp_parser {

Model readinstance(std::string filename);

}  // namespace lp_parser

#endif
