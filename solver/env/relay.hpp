// Calls out of the library (log lines, the user's callbacks) made on a
// library thread that a caller waits for: run by that caller. A header of
// its own, so that the engines' threads can bind to a caller's wait.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

namespace ztr {

// ---- Calls out of the library ------------------------------------------------
//
// A caller may hold a lock of its own through a library call (a binding's
// interpreter lock) while the library does the work on one of its threads
// and waits for it. A call out of the library made on that thread (a log
// line to the console or a log callback, the user's callback) would wait
// for the caller's lock for ever. So the waiting caller runs such calls
// itself: it wakes for them while it waits, and the working thread waits
// for each to be run. Without a waiting caller a call out runs where it is
// made.

// A caller's wait for work done on another thread.
class CallerWait {
public:
    CallerWait() = default;
    CallerWait(const CallerWait &) = delete;
    CallerWait &operator=(const CallerWait &) = delete;
    // Waits until finish(), running meanwhile the calls handed over.
    void wait();
    // The work is over: the last step of the working thread, which touches
    // nothing of this object after it.
    void finish();
    // Runs `call` on the waiting thread; returns once it has run (what it
    // throws is thrown here).
    void hand_over(const std::function<void()> &call);

private:
    struct Pending {
        const std::function<void()> *call;
        std::exception_ptr thrown;
        bool ran = false;
    };
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Pending *> pending_;
    bool finished_ = false;
};

// Binds the calling thread, for the life of the scope, to the wait of the
// caller it works for: its calls out go to that caller.
class WorkingFor {
public:
    explicit WorkingFor(CallerWait *wait);
    ~WorkingFor();
    WorkingFor(const WorkingFor &) = delete;
    WorkingFor &operator=(const WorkingFor &) = delete;

private:
    CallerWait *outer_;
};

// Runs a call out of the library: on the caller that waits for this
// thread, else here; once end_calls_out was called, nowhere.
void call_out(const std::function<void()> &call);
// The program ends: no call out is made any more.
void end_calls_out();

}  // namespace ztr
