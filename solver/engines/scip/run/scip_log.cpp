// The nonlinear engine's log lines and error lines (see scip_log.hpp).
#include "engines/scip/run/scip_log.hpp"

#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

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

// The C++ standard streams as the engine's LP solver finds them: it writes
// its own warnings there itself, past the engine's message handler (for
// instance when the engine asks it for a tolerance it cannot hold, which
// the engine's sub-searches do whatever their verbosity). Text written on a
// thread running one of our solves goes to that solve's log; any other text
// goes on to where the stream wrote before, unchanged.
class RoutedBuf : public std::streambuf {
public:
    explicit RoutedBuf(std::streambuf *before) : next(before) {}

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        const char c = traits_type::to_char_type(ch);
        return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
    }
    std::streamsize xsputn(const char *text, std::streamsize n) override {
        if (t_sink) {
            t_sink->put(std::string(text, (size_t) n).c_str());
            return n;
        }
        return next ? next->sputn(text, n) : n;
    }
    int sync() override { return t_sink || !next ? 0 : next->pubsync(); }

private:
    std::streambuf *next;
};

// Routes std::cout and std::cerr through RoutedBuf. The buffers are never
// freed: the streams may still be flushed at the process's exit.
void route_standard_streams() {
    std::cout.rdbuf(new RoutedBuf(std::cout.rdbuf()));
    std::cerr.rdbuf(new RoutedBuf(std::cerr.rdbuf()));
}

}  // namespace

void MsgSink::put(const char *text) {
    if (!text) return;
    buf += text;
    size_t pos;
    while ((pos = buf.find('\n')) != std::string::npos) {
        std::string line = buf.substr(0, pos);
        buf.erase(0, pos + 1);
        if (output && h && h->log) h->log(line);
    }
}

void MsgSink::flush() {
    if (!buf.empty() && output && h && h->log) h->log(buf);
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
    std::call_once(once, [&A] {
        A.set_error_printing(error_print, nullptr);
        route_standard_streams();
    });
}

}  // namespace ztr::scip
