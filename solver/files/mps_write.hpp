// The MPS writer and the titles of the text files the library writes
// (mps_write.cpp).
#pragma once

#include <string>

#include "store/store.hpp"

class HighsModel;

namespace ztr {

// A title (model name in a header or comment line) of the text files the
// library writes, its control characters replaced by '_'.
// Element names follow the rule of files/file_names.hpp.
std::string file_title(const std::string &s);
// Writes the model (with `hm`, its linear part and objective, from the last
// update) as an MPS file, gzip-compressed with `gzip`; with `text`, into
// that string instead (`filename` then names it in error texts).
int write_mps(ZTRmodel *m, const ::HighsModel &hm, const char *filename, bool gzip, std::string *text = nullptr);

}  // namespace ztr
