// The nonlinear engine's log lines and error lines (see scip_log.hpp).
#include "engines/scip_log.hpp"

#include <mutex>

namespace ztr::scip {

namespace {

// The log of the engine instance this thread works with, for the engine's
// error lines; none outside a solve.
thread_local MsgSink *t_sink = nullptr;

void error_print(void *, FILE *file, const char *msg) {
    if (!msg) return;
    if (t_sink) t_sink->put(msg);
    else std::fputs(msg, file ? file : stderr);
}

}  // namespace

void MsgSink::put(const char *text) {
    if (!text) return;
    buf += text;
    size_t pos;
    while ((pos = buf.find('\n')) != std::string::npos) {
        std::string line = buf.substr(0, pos);
        buf.erase(0, pos + 1);
        if (output && h->log) h->log(line);
    }
}

void MsgSink::flush() {
    if (!buf.empty() && output && h->log) h->log(buf);
    buf.clear();
}

SinkScope::SinkScope(MsgSink *s) : prev(t_sink) { t_sink = s; }

SinkScope::~SinkScope() { t_sink = prev; }

void sink_message(SMsg *hdlr, FILE *, const char *text) {
    auto *sink = static_cast<MsgSink *>(api().msg_data(hdlr));
    if (sink) sink->put(text);
}

void route_error_lines(const Api &A) {
    static std::once_flag once;
    std::call_once(once, [&A] { A.set_error_printing(error_print, nullptr); });
}

}  // namespace ztr::scip
