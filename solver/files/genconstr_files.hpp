// SOS, general and nonlinear constraints in MPS model files
// (genconstr_files.cpp). The writer adds their sections to the MPS text,
// naming variables as its columns are named; the reader's feed
// (file_io.hpp) keeps the lines of a section whose header line passes
// is_model_section_header out of the engine's sight, each line behind its
// line number, and apply_model_sections adds them to the model the engine
// read. `filename` is the user's file, named in error texts.
#pragma once

#include <string>
#include <vector>

#include "store/store.hpp"

namespace ztr {

bool has_model_sections(const ModelData &d);
// `fixed`: the file was read in the fixed layout, its names escaped in the
// lines (escape_fixed_name).
int apply_model_sections(ZTRmodel *m, const std::string &sections, const char *filename, bool fixed = false);
// The text of those sections, naming variables by `cols`: the standard SOS
// section in `sos`, the library's own sections in `text`; false when a
// constraint refers to a removed variable.
bool model_sections_text(const ModelData &d, const std::vector<std::string> &cols, std::string &sos, std::string &text);

}  // namespace ztr
