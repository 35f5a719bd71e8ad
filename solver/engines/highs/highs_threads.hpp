// The engine's thread pool: HiGHS sets its pool up at its first run and
// keeps it; a changed Threads value needs the pool reset, which is only
// allowed while no other HiGHS run is in progress anywhere in the process.
#pragma once

#include <functional>
#include <string>

class Highs;

namespace ztr {

// One engine run (or a series of runs on the calling thread), counted as
// running for its whole life. On construction it makes the calling
// thread's pool match `threads` (0: the engine's default) when no other
// run is in progress, else keeps the current pool and logs one line.
// `serial`: the run's solver works on the calling thread alone (HiGHS's QP
// solver); with `threads` 0 it takes whatever pool the thread has, and
// none is made for it where the thread has none yet: making the pool and
// its threads' wait cost a QP of 3,000 columns about a fifth of its run.
class HighsRunLease {
public:
    HighsRunLease(int threads, const std::function<void(const std::string &)> &log, bool serial = false);
    ~HighsRunLease();
    HighsRunLease(const HighsRunLease &) = delete;
    HighsRunLease &operator=(const HighsRunLease &) = delete;
    // Sets the threads option of an engine instance that runs under this lease.
    void apply(Highs &hs) const;

private:
    int option_ = 0;  // the value given to the engine's threads option
};

}  // namespace ztr
