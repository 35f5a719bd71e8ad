// The nonlinear engine's own threads (see scip_threads.hpp).
#include "engines/scip/run/scip_threads.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "env/relay.hpp"

namespace ztr::scip {

namespace {

// Threads kept at most: well inside the interpreter's 64, beside the
// thread that loaded the engine (numbered as it loaded) and any the
// program may use the engine on itself.
constexpr int kMaxThreads = 16;
// Threads kept at most while every busy one waits for its caller to run a
// call out. Such a caller may wait for a lock that the caller of a queued
// run holds while it waits (a binding's interpreter lock): the queued run
// gets a thread of its own rather than wait for one of them for ever.
constexpr int kMaxThreadsStalled = 48;

// One run waiting for or on a thread, on its caller's stack. The caller
// waits in `wait`, running the calls out of the library the run makes (log
// lines, callbacks): the caller may hold a lock of its own meanwhile.
struct Job {
    const std::function<void()> *work = nullptr;
    std::exception_ptr thrown;
    CallerWait wait;
};

// Started once and never ended: an idle thread waits for the next run until
// the process ends.
struct Pool {
    std::mutex mu;  // guards everything below
    std::condition_variable wake;  // idle threads wait for a job
    std::deque<Job *> queue;
    int threads = 0;
    int idle = 0;  // threads waiting in `wake`; each takes one job
    int calling_out = 0;  // busy threads waiting for a call out to be run
};

// Never freed: the threads use it until the process ends. A forked child
// has none of them, and a new pool (the old one's lock may be held).
Pool *g_pool = new Pool;

thread_local bool t_engine_thread = false;
// The pool this engine thread serves.
thread_local Pool *t_pool = nullptr;

void serve(Pool *p);

// Starts one more thread if the queued runs outnumber the idle threads and
// the pool has room: below kMaxThreads always, up to kMaxThreadsStalled
// while every busy thread waits on a call out. Called with `p->mu` held.
void grow(Pool *p) {
    if ((int) p->queue.size() <= p->idle) return;
    const bool stalled = p->calling_out >= p->threads - p->idle;
    if (p->threads >= (stalled ? kMaxThreadsStalled : kMaxThreads)) return;
    try {
        std::thread(serve, p).detach();
        p->threads++;
    } catch (const std::system_error &) {
        // None to be had: the run waits for a busy one.
    }
}

// The hand-over watch of the engine threads.
void count_calling_out(bool waiting) {
    Pool *p = t_pool;
    std::lock_guard<std::mutex> g(p->mu);
    p->calling_out += waiting ? 1 : -1;
    if (waiting) grow(p);
}

void serve(Pool *p) {
    t_engine_thread = true;
    t_pool = p;
    watch_hand_overs(count_calling_out);
    std::unique_lock<std::mutex> lk(p->mu);
    for (;;) {
        p->idle++;
        p->wake.wait(lk, [p] { return !p->queue.empty(); });
        p->idle--;
        Job *j = p->queue.front();
        p->queue.pop_front();
        lk.unlock();
        work_for(j->wait, *j->work, j->thrown);  // `j` may be gone from here on
        lk.lock();
    }
}

void new_pool_in_child() { g_pool = new (std::nothrow) Pool; }

}  // namespace

void on_engine_thread(const std::function<void()> &work) {
    if (t_engine_thread) return work();
    // Inside a callback of a run: on the engine thread of that run, which
    // waits for the callback (each thread may be waiting so, every one busy).
    if (run_on_waiting_worker(work)) return;
    static std::once_flag once;
    std::call_once(once, [] { pthread_atfork(nullptr, nullptr, new_pool_in_child); });
    Pool *p = g_pool;
    if (!p) return work();  // a child that had no memory for its pool
    Job j;
    j.work = &work;
    {
        std::unique_lock<std::mutex> lk(p->mu);
        p->queue.push_back(&j);
        // No thread to be had: with none started the run goes on here,
        // else it waits for a busy one.
        grow(p);
        if (p->threads == 0) {
            p->queue.pop_back();
            lk.unlock();
            return work();
        }
        p->wake.notify_one();
    }
    j.wait.wait();
    if (j.thrown) std::rethrow_exception(j.thrown);
}

}  // namespace ztr::scip
