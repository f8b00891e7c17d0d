#pragma once

#include <cstdint>

namespace obx::host
{
// Peak resident memory of this process so far, in bytes (getrusage).
std::int64_t peakResidentBytes();

// CPU time consumed by the calling thread, in seconds.
double threadCpuSeconds();

// Wall-clock seconds from a monotonic clock.
double monotonicSeconds();
}
