// The encoder's whole round-trip matrix: every depth and channel count at every level, block size
// and length around a block. Long; CI runs the sampled cases in StreamEncoderTest.cpp instead.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "RoundTrip.h"

using namespace obx::test;

namespace
{
std::vector<std::pair<uint32_t, uint32_t>> depthsAndChannels()
{
    std::vector<std::pair<uint32_t, uint32_t>> cases;
    for (uint32_t bits = 4; bits <= 32; ++bits)
        for (uint32_t channels = 1; channels <= 8; ++channels)
            cases.emplace_back(bits, channels);
    return cases;
}
} // namespace

class CodecRoundTripMatrix : public testing::TestWithParam<std::pair<uint32_t, uint32_t>>
{};

TEST_P(CodecRoundTripMatrix, EveryLevelBlockSizeAndLength)
{
    const auto [bits, channels] = GetParam();
    for (uint32_t level = 0; level <= 8; ++level)
        for (uint32_t block : kRoundTripBlockSizes)
            for (size_t length : roundTripLengths(block))
                expectRoundTrip({ bits, channels, level, block, length });
}

INSTANTIATE_TEST_SUITE_P(Full, CodecRoundTripMatrix, testing::ValuesIn(depthsAndChannels()),
    [](const testing::TestParamInfo<std::pair<uint32_t, uint32_t>>& info) {
        return std::to_string(info.param.first) + "bit" + std::to_string(info.param.second) + "ch";
    });
