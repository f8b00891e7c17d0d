#pragma once

// Test and benchmark material: signals shaped like music, and random walks.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace obx::test
{
// A few partials with slow vibrato plus a little noise, per channel slightly detuned in phase:
// predictable like music, never trivially so.
std::vector<std::vector<int32_t>> musicLike(
    size_t frames, uint32_t rate, uint32_t bitsPerSample, uint32_t channels = 2, uint32_t seed = 42);

// A random walk within the signed range of bitsPerSample bits, steps up to the given size.
std::vector<int32_t> randomWalk(size_t frames, uint32_t bitsPerSample, uint32_t seed, int64_t step);
} // namespace obx::test
