// Test-only stand-in for the nonlinear engine's library: it links the
// engine's own library, so every function is the engine's, except the
// status read at a search's end. Where the engine names its end (proved
// optimal, or the node limit met), this one names none, as the engine does
// when a search ends for a reason it does not give. The tests build it
// against the installed engine and point the package at it.
#include <dlfcn.h>

namespace {

// The engine's codes for the ends renamed here, and for "no reason given".
constexpr int kOptimal = 1, kTotalNodeLimit = 21, kUnknown = 0;

using StatusFn = int (*)(void *);

StatusFn engine_status() {
    static const StatusFn fn = reinterpret_cast<StatusFn>(dlsym(RTLD_NEXT, "SCIPgetStatus"));
    return fn;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int SCIPgetStatus(void *scip) {
    const int st = engine_status()(scip);
    return st == kOptimal || st == kTotalNodeLimit ? kUnknown : st;
}
