// Calls out of the library made on a thread that a caller waits for, run by
// that caller (see env/env.hpp, "Calls out of the library").
#include "env/relay.hpp"

namespace ztr {

namespace {

// The wait of the caller this thread works for, if any.
thread_local CallerWait *t_wait = nullptr;
// The wait whose handed-over call this thread runs now, if any: its working
// thread waits for the call to end.
thread_local CallerWait *t_serving = nullptr;

// Told when this thread waits for a call out it handed over, if anyone is.
thread_local HandOverWatch t_watch = nullptr;

std::atomic<bool> g_calls_out_ended{false};

void watched(bool waiting) {
    if (t_watch) t_watch(waiting);
}

}  // namespace

// Work handed back to the working thread, with the wait of the thread that
// handed it back.
struct CallerWait::Back {
    const std::function<void()> *work = nullptr;
    std::exception_ptr thrown;
    CallerWait wait;
};

void CallerWait::wait() {
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
        cv_.wait(lk, [this] { return finished_ || !pending_.empty(); });
        if (pending_.empty()) return;
        Pending *p = pending_.front();
        pending_.pop_front();
        lk.unlock();
        CallerWait *outer = t_serving;
        t_serving = this;
        try {
            (*p->call)();
        } catch (...) {
            p->thrown = std::current_exception();
        }
        t_serving = outer;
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
    watched(true);
    {
        std::unique_lock<std::mutex> lk(mu_);
        pending_.push_back(&p);
        cv_.notify_all();
        for (;;) {
            // Work comes back only while the call runs: none is left once
            // it has.
            cv_.wait(lk, [this, &p] { return p.ran || !back_.empty(); });
            if (p.ran) break;
            Back *b = back_.front();
            back_.pop_front();
            lk.unlock();
            watched(false);
            work_for(b->wait, *b->work, b->thrown);  // `b` may be gone from here on
            watched(true);
            lk.lock();
        }
    }
    watched(false);
    if (p.thrown) std::rethrow_exception(p.thrown);
}

void CallerWait::hand_back(const std::function<void()> &work) {
    Back b;
    b.work = &work;
    {
        std::lock_guard<std::mutex> g(mu_);
        back_.push_back(&b);
        cv_.notify_all();
    }
    b.wait.wait();
    if (b.thrown) std::rethrow_exception(b.thrown);
}

WorkingFor::WorkingFor(CallerWait *wait) : outer_(t_wait) { t_wait = wait; }

WorkingFor::~WorkingFor() { t_wait = outer_; }

void work_for(CallerWait &wait, const std::function<void()> &work, std::exception_ptr &thrown) {
    {
        WorkingFor bound(&wait);
        try {
            work();
        } catch (...) {
            thrown = std::current_exception();
        }
    }
    wait.finish();
}

void watch_hand_overs(HandOverWatch watch) { t_watch = watch; }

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

bool run_on_waiting_worker(const std::function<void()> &work) {
    CallerWait *w = t_serving;
    if (!w) return false;
    w->hand_back(work);
    return true;
}

}  // namespace ztr
