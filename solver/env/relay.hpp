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
    // throws is thrown here). Meanwhile this thread runs the work that the
    // call hands back.
    void hand_over(const std::function<void()> &call);
    // Runs `work` on the working thread, which waits in hand_over for the
    // call this thread runs; returns once it is done (what it throws is
    // thrown here), having run meanwhile the calls out of `work`.
    void hand_back(const std::function<void()> &work);

private:
    struct Pending {
        const std::function<void()> *call;
        std::exception_ptr thrown;
        bool ran = false;
    };
    struct Back;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Pending *> pending_;
    std::deque<Back *> back_;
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

// Runs `work` on this thread for the caller waiting in `wait` (its calls out
// go to that caller), keeps what it throws in `thrown`, then finishes the
// wait: the last step that touches `wait` (its owner may end it, and
// `thrown` with it, from there on).
void work_for(CallerWait &wait, const std::function<void()> &work, std::exception_ptr &thrown);

// Told on the calling thread, for the rest of its life, each time it begins
// (true) and ends (false) waiting for a call out it handed over (the work
// handed back meanwhile does not count as waiting).
using HandOverWatch = void (*)(bool waiting);
void watch_hand_overs(HandOverWatch watch);

// Runs a call out of the library: on the caller that waits for this
// thread, else here; once end_calls_out was called, nowhere.
void call_out(const std::function<void()> &call);
// Work for a working thread started inside a call out: run on the working
// thread that handed the call over, which waits for it (true); false, with
// nothing run, on a thread that runs no call out.
bool run_on_waiting_worker(const std::function<void()> &work);
// The program ends: no call out is made any more.
void end_calls_out();

}  // namespace ztr
