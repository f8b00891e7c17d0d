#pragma once

// The encoder's round trip: input that reaches every coding path, encoded with verification,
// decoded with the digest checked, compared sample by sample.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "EncoderHarness.h"

namespace obx::test
{
struct RoundTripCase
{
    uint32_t bits;
    uint32_t channels;
    uint32_t level;
    uint32_t blockSize;
    size_t length;
};

inline constexpr uint32_t kRoundTripBlockSizes[] = { 16, 192, 1152, 4096, 65535 };

// 0, 1, one short of a block, a block and one more.
std::vector<size_t> roundTripLengths(uint32_t blockSize);

Channels roundTripInput(uint32_t bits, uint32_t channels, size_t length, uint32_t seed);
std::string describe(const RoundTripCase& c);
// Records a test failure for anything that does not come back exactly.
void expectRoundTrip(const RoundTripCase& c);
} // namespace obx::test
