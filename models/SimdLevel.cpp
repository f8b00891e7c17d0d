/*
 * Probes the processor once and combines the result with an adjustable cap, so that the active
 * level is the lower of the two.
 */
#include "models/SimdLevel.h"

#include <atomic>

namespace nmdl::simd
{
namespace
{
std::atomic<Level> levelCap { Level::avx2 };

Level detect() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return Level::avx2;
#endif
    return Level::baseline;
}
} // namespace

Level detectedLevel() noexcept
{
    static const Level detected = detect();
    return detected;
}

Level activeLevel() noexcept
{
    const auto cap = levelCap.load(std::memory_order_relaxed);
    const auto detected = detectedLevel();
    // The enumerators ascend, so the smaller value wins: a cap of avx2 on a baseline processor
    // still gives baseline.
    return static_cast<int>(cap) < static_cast<int>(detected) ? cap : detected;
}

void limitLevel(Level maximum) noexcept
{
    levelCap.store(maximum, std::memory_order_relaxed);
}

} // namespace nmdl::simd
