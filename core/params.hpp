// Parameters of an environment, by name, through the library's parameter
// table; used by Env and ParamClass.
#pragma once

#include <string>

#include "core_internal.hpp"
#include "ztr.h"

namespace core {

/// The environment pointer of an Env; a closed one raises ZoltraError(-1).
ZTRenv *env_pointer(nb::handle env);

/// A file name (str, bytes or path-like) as file-system bytes, without NULs.
std::string fs_path(nb::handle filename);

void env_setparam(nb::handle self, nb::handle paramname, nb::handle newval);
nb::object env_getparam(nb::handle self, nb::handle paramname);
void env_resetparams(nb::handle self);
void env_readparams(nb::handle self, nb::handle filename);
void env_writeparams(nb::handle self, nb::handle filename);
nb::list env_paramlist(nb::handle self, nb::handle paramname);
nb::tuple env_getparaminfo(nb::handle self, nb::handle paramname);

/// "Parameter changes: Name=value, ..." or "No parameter changes"; values of
/// credentials are masked.
std::string change_list(ZTRenv *env);

}  // namespace core
