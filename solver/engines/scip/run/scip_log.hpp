// The nonlinear engine's log: its lines split at line ends and handed to the
// log hook of the solve they belong to, and its error lines, which the
// engine prints through one process-wide printer, routed to the log of the
// solve running on the same thread, as are the lines its LP solver writes
// to the C++ standard streams itself.
#pragma once

#include <string>

#include "engines/contract/engine.hpp"
#include "engines/scip/run/scip_api.hpp"

namespace ztr::scip {

// Log lines of one engine instance.
struct MsgSink {
    const EngineHooks *h = nullptr;
    bool output = true;
    std::string buf;
    // Takes `text`, handing on every line it completes.
    void put(const char *text);
    // Hands on the unfinished line.
    void flush();
};

// Points the engine's error lines of this thread at `s` while it lives.
class SinkScope {
public:
    explicit SinkScope(MsgSink *s);
    ~SinkScope();
    SinkScope(const SinkScope &) = delete;
    SinkScope &operator=(const SinkScope &) = delete;

private:
    MsgSink *prev;
};

// The message handler's callback of an instance whose handler data is its
// MsgSink.
void sink_message(SMsg *hdlr, FILE *, const char *text);

// Routes the engine's error lines and what its LP solver writes to the C++
// standard streams (once per process): into the log of the solve running on
// the thread, and outside our solves (another user of the same library in
// the process) where they would have gone.
void route_error_lines(const Api &A);

}  // namespace ztr::scip
