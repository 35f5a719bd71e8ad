// Calls out of the library made on a thread that a caller waits for, run by
// that caller (see env/env.hpp, "Calls out of the library").
#include "env/relay.hpp"

namespace ztr {

namespace {

// The wait of the caller this thread works for, if any.
thread_local CallerWait *t_wait = nullptr;

std::atomic<bool> g_calls_out_ended{false};

}  // namespace

void CallerWait::wait() {
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
        cv_.wait(lk, [this] { return finished_ || !pending_.empty(); });
        if (pending_.empty()) return;
        Pending *p = pending_.front();
        pending_.pop_front();
        lk.unlock();
        try {
            (*p->call)();
        } catch (...) {
            p->thrown = std::current_exception();
        }
        lk.lock();
        p->ran = true;
        cv_.notify_all();
    }
}

void CallerWait::finish() {
    // Notified under the lock: the waiter may end this object as soon as it
    // holds the lock again.
    std::lock_guard<std::mutex> g(mu_);
    finished_ = true;
    cv_.notify_all();
}

void CallerWait::hand_over(const std::function<void()> &call) {
    Pending p{&call, nullptr};
    {
        std::unique_lock<std::mutex> lk(mu_);
        pending_.push_back(&p);
        cv_.notify_all();
        cv_.wait(lk, [&p] { return p.ran; });
    }
    if (p.thrown) std::rethrow_exception(p.thrown);
}

WorkingFor::WorkingFor(CallerWait *wait) : outer_(t_wait) { t_wait = wait; }

WorkingFor::~WorkingFor() { t_wait = outer_; }

void end_calls_out() { g_calls_out_ended.store(true); }

void call_out(const std::function<void()> &call) {
    // At the program's end the other side may be going away (an interpreter
    // that finalizes ends a thread that asks for its lock).
    if (g_calls_out_ended.load()) return;
    CallerWait *w = t_wait;
    if (!w) return call();
    // The caller runs it with its own binding: a call out made inside goes
    // to whoever that caller waits for, if anyone.
    w->hand_over(call);
}

}  // namespace ztr
