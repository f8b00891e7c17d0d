#pragma once

#include "models/SimdLevel.h"

#include <cstdint>
#include <string>

namespace fixtures
{
// Runs every SIMD level this processor has over the float inputs with the bit patterns
// first, first + stride, ... (count values, wrapping round 2^32) and compares each result bit for
// bit with the scalar definition. Returns a description of the first difference, or empty.
std::string compareFastTanhBits(std::uint64_t first, std::uint64_t stride, std::uint64_t count);

// The same over every one of the 2^32 patterns, split over worker threads.
std::string compareFastTanhBitsEverywhere();
} // namespace fixtures
