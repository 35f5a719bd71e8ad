// The threads the nonlinear engine runs on. Its expression interpreter
// gives every thread that evaluates an expression (a solve's sub-NLP
// heuristic does) a number of its own, never handed back, the thread that
// loaded the engine the first; its tables hold 64, and a thread numbered
// past them writes out of them and brings the process down. Every run of
// the engine therefore goes to one of a few long-lived threads of the
// library's own, whatever thread asked for it.
#pragma once

#include <functional>

namespace ztr::scip {

// Runs `work` on one of the engine's threads and returns once it is done
// (what it throws is thrown here). On such a thread it runs at once; inside
// a call out of a run (a callback's solve inside a solve) it runs on the
// thread of that run, which waits for the call. A call finding every thread
// busy waits for one, or gets a thread more while each busy one waits for
// its caller to run a call out (up to a bound well inside the 64).
void on_engine_thread(const std::function<void()> &work);

}  // namespace ztr::scip
