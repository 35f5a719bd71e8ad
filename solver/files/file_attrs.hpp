// Writers and readers of the solution record and of the attribute files
// (file_attrs.cpp). Return 0 or an error code.
#pragma once

#include "store/store.hpp"

namespace ztr {

int write_solution_file(ZTRmodel *m, const char *filename);
int write_json_solution_file(ZTRmodel *m, const char *filename);
int write_attr_file(ZTRmodel *m, const char *filename, const char *suffix);
int read_attr_file(ZTRmodel *m, const char *filename, const char *suffix);

}  // namespace ztr
