// What the files folder offers the folders above it beside the library's
// C functions (files.cpp).
#pragma once

#include <string>

#include "store/store.hpp"

namespace ztr {

// The model as of its last update as the text of an MPS file, made in
// memory: no file is written.
int write_mps_text(ZTRmodel *m, std::string &text);

}  // namespace ztr
