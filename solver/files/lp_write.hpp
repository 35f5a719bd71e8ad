// The LP writer, for the model files of files.cpp.
#pragma once

#include "files/file_io.hpp"
#include "store/store.hpp"

namespace ztr {

// Writes the model as an LP file; the model's ranges are slack columns
// (every row has one bound) and its columns and rows have legal names.
void write_lp(const ::HighsModel &hm, const ModelData &d, OutFile &out);

// Whether the LP format has a form for every constraint of the model: 0, or
// the error set on the model.
int check_lp_writable(ZTRmodel *m);

}  // namespace ztr
