// Run-time lookup of the nonlinear engine's C functions in the library that
// engine_scip.cpp opened: one helper shared by the engine and its callback
// plugins, so that neither includes the other for it.
#pragma once

#include <dlfcn.h>

#include <string>

namespace ztr {

// Looks up the C function `name` of the engine library `lib` into `fn`; the
// first name not found is kept in `missing`. Whether it was found.
template <class F>
bool resolve_symbol(void *lib, const char *name, F &fn, std::string &missing) {
    fn = reinterpret_cast<F>(dlsym(lib, name));
    if (!fn && missing.empty()) missing = name;
    return fn != nullptr;
}

}  // namespace ztr
