#pragma once

#include <time.h>

// The calling thread's CPU time in milliseconds: the albums benchmarks time the main thread's work, not its
// waiting.
inline double threadCPUMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}
