#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace nmdl::limits
{

// Model data is input: these bounds keep a damaged or hostile description from asking for
// gigabytes of history. Real captures stay far below them.

/** Longest history any model may read, in samples(about 2.7 s at 48 kHz). */
constexpr int64_t maxReceptiveField = int64_t { 1 } << 17;

/** Largest memory one model may ask for (history and buffers for 4096-frame blocks). */
constexpr int64_t maxModelBytes = int64_t { 512 } << 20;

/** Sample rates a model may run at. */
constexpr double minSampleRate = 8000.0;
constexpr double maxSampleRate = 384000.0;

/** Sizes and counts computed from description fields saturate here instead of overflowing. */
constexpr int64_t saturated = std::numeric_limits<int64_t>::max() / 4;

constexpr int64_t add(int64_t a, int64_t b) noexcept
{
    return a >= saturated - b ? saturated : a + b;
}

constexpr int64_t multiply(int64_t a, int64_t b) noexcept
{
    if (a == 0 || b == 0)
        return 0;
    return a > saturated / b ? saturated : a * b;
}

} // namespace nmdl::limits
