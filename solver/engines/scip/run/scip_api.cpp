// Loads the nonlinear engine's library and fills the one table of its
// functions (see scip_api.hpp).
#include "engines/scip/run/scip_api.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace ztr::scip {

namespace detail {
Api g_api;
}  // namespace detail

namespace {

std::mutex g_load_mu;
bool g_loaded = false;
std::string g_load_error;

// Looks up the C function `name` of `lib` into `fn`; the first name not
// found is kept in `missing`.
template <class F>
void resolve(void *lib, const char *name, F &fn, std::string &missing) {
    fn = reinterpret_cast<F>(dlsym(lib, name));
    if (!fn && missing.empty()) missing = name;
}

// Every function of the list from `lib`; the first one missing in `missing`.
Api resolve_all(void *lib, std::string &missing) {
    Api a{};
#define ZTR_SCIP_RESOLVE(member, ret, params, name) resolve(lib, #name, a.member, missing);
    ZTR_SCIP_FUNCTIONS(ZTR_SCIP_RESOLVE)
#undef ZTR_SCIP_RESOLVE
    return a;
}

// Why the library's functions `a` cannot serve (a function missing, another
// major version); empty when they can.
std::string refusal(const Api &a, const std::string &missing, const char *path) {
    if (!missing.empty())
        return "The nonlinear engine in " + std::string(path) + " lacks the function " + missing +
               "; install pyscipopt==6.3.0";
    const double v = a.version();
    if (v >= 10.0 && v < 11.0) return std::string();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return std::string("The nonlinear engine has version ") + buf + "; pyscipopt==6.3.0 (engine version 10) is needed";
}

}  // namespace

const Api *load_api(std::string &err) {
    std::lock_guard<std::mutex> g(g_load_mu);
    if (g_loaded) return &detail::g_api;
    const char *path = std::getenv("RUZADEZE_SCIP_LIBRARY");
    if (!path || !*path) {
        err =
            "Models with quadratic constraints, integer or non-convex quadratic objectives, nonlinear parts, or "
            "general constraints, SOS constraints or piecewise-linear objectives without an exact linear form "
            "need the package pyscipopt==6.3.0 (pip install pyscipopt==6.3.0), which was not found";
        return nullptr;
    }
    if (!g_load_error.empty()) {
        err = g_load_error;
        return nullptr;
    }
    void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char *why = dlerror();
        g_load_error = std::string("Unable to load the nonlinear engine from the package pyscipopt (") + path +
                       "): " + (why ? why : "unknown error");
        err = g_load_error;
        return nullptr;
    }
    std::string missing;
    const Api a = resolve_all(lib, missing);
    g_load_error = refusal(a, missing, path);
    if (!g_load_error.empty()) {
        dlclose(lib);
        err = g_load_error;
        return nullptr;
    }
    detail::g_api = a;
    g_loaded = true;
    return &detail::g_api;
}

}  // namespace ztr::scip
