// Narrows the calling thread to some of the processors it may run on, as taskset narrows a
// whole process, and gives it its former set back at the end of the scope. Linux only: there
// each thread has an affinity of its own, and it is the one that the thread's own queries see.
#pragma once

#if defined(__linux__)

#include <sched.h>

namespace agent::test {

class ThreadAffinityScope {
  public:
    // The first `count` processors of the thread's present set; ok() is false (and nothing
    // changed) when the thread may run on fewer.
    explicit ThreadAffinityScope(int count) {
        if (sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
            if (!CPU_ISSET(cpu, &saved_)) continue;
            CPU_SET(cpu, &narrowed);
            ++taken;
        }
        ok_ = taken == count && sched_setaffinity(0, sizeof narrowed, &narrowed) == 0;
    }
    ~ThreadAffinityScope() {
        if (ok_) sched_setaffinity(0, sizeof saved_, &saved_);
    }
    ThreadAffinityScope(const ThreadAffinityScope&) = delete;
    ThreadAffinityScope& operator=(const ThreadAffinityScope&) = delete;

    bool ok() const { return ok_; }

  private:
    cpu_set_t saved_;
    bool ok_ = false;
};

}  // namespace agent::test

#endif
