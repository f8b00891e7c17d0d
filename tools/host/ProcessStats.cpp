/*
 * Reads memory and clock figures through system calls, with -1 standing for a memory query that
 * failed.
 */
#include "tools/host/ProcessStats.h"

#include <sys/resource.h>
#include <time.h>

namespace obx::host
{
std::int64_t peakResidentBytes()
{
    rusage usage {};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return -1;
    // Widened to 64 bits before multiplying, so large sizes fit; 2048 KiB becomes 2097152 bytes.
    return static_cast<std::int64_t>(usage.ru_maxrss) * 1024; // Linux reports KiB
}

namespace
{
double clockSeconds(clockid_t clock)
{
    timespec t {};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
}

double threadCpuSeconds()
{
    return clockSeconds(CLOCK_THREAD_CPUTIME_ID);
}
double monotonicSeconds()
{
    return clockSeconds(CLOCK_MONOTONIC);
}
}
