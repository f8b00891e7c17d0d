/*
 * Makes test audio, encodes it, decodes the bytes and compares the samples with the source. The
 * case alone fixes the seed, so a failing combination can be rerun with the same input.
 * expectRoundTrip drives the sequence: its fatal assertions leave the function before later steps
 * use results that do not exist, while the other checks let the case carry on and report more than
 * one mismatch.
 */
#include "RoundTrip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "DecoderHarness.h"
#include "StreamBuilder.h"
#include "TestSignals.h"

namespace obx::test
{
std::vector<size_t> roundTripLengths(uint32_t blockSize)
{
    // A block size of 16 gives 0, 1, 15, 16 and 17. The block size must be at least 1, as the
    // subtraction is unsigned.
    return { 0, 1, blockSize - 1, blockSize, size_t { blockSize } + 1 };
}

// Material that reaches every coding path: tonal, noisy near full scale, constant with wasted
// bits, runs of the extreme values, and a channel equal to the one before.
Channels roundTripInput(uint32_t bits, uint32_t channels, size_t length, uint32_t seed)
{
    // 64-bit arithmetic keeps the 32-bit case in range; for 16 bits the pair is 32767 and -32768.
    const int64_t high = (int64_t { 1 } << (bits - 1)) - 1;
    const int64_t low = -high - 1;
    Channels out(channels);
    std::mt19937 rng(seed);
    for (uint32_t ch = 0; ch < channels; ++ch)
    {
        // Neighbouring channels take successive kinds of signal. Seed 515 (16 bits, 2 channels,
        // level 5) gives remainder 0 for the first channel and 1 for the second.
        switch ((seed + ch) % 5)
        {
            case 0: out[ch] = musicLike(length, 44100, bits, 1, seed + ch)[0]; break;
            case 1: out[ch] = randomWalk(length, bits, seed + ch, std::max<int64_t>(1, high / 3)); break;
            case 2:
            {
                // Shared trailing zero bits, and now and then a constant block.
                const uint32_t wasted = bits > 2 ? 1 + rng() % (bits - 2) : 0;
                // The walk is made in the narrower width, so shifting it back up stays within the
                // requested depth.
                std::vector<int32_t> v = randomWalk(length, bits - wasted, seed + ch, 2);
                const bool constant = seed % 2 == 0;
                const int32_t first = v.empty() ? 0 : v[0];
                // The shift goes through unsigned because the values may be negative.
                for (auto& x : v)
                    x = static_cast<int32_t>(static_cast<uint32_t>(constant ? first : x) << wasted);
                out[ch] = v;
                break;
            }
            case 3:
            {
                std::vector<int32_t> v(length);
                for (size_t i = 0; i < length; ++i)
                    v[i] = static_cast<int32_t>(((i / 7) % 2 == 0) ? high : low);
                out[ch] = v;
                break;
            }
            default: out[ch] = ch > 0 ? out[ch - 1] : randomWalk(length, bits, seed, 1); break;
        }
    }
    return out;
}

std::string describe(const RoundTripCase& c)
{
    return std::to_string(c.bits) + " bit, " + std::to_string(c.channels) + " ch, level " + std::to_string(c.level)
           + ", block " + std::to_string(c.blockSize) + ", length " + std::to_string(c.length);
}

void expectRoundTrip(const RoundTripCase& c)
{
    const Channels input = roundTripInput(c.bits, c.channels, c.length, c.bits * 31 + c.channels * 7 + c.level);
    EncodeSettings settings;
    settings.channels = c.channels;
    settings.bitsPerSample = c.bits;
    settings.level = c.level;
    settings.blockSize = c.blockSize;
    settings.verify = true;
    const EncodeResult encoded = encodeStream(input, settings, 5003);
    ASSERT_EQ(encoded.initStatus, BVAC_STREAM_ENCODER_INIT_STATUS_OK) << describe(c);
    ASSERT_TRUE(encoded.processed) << describe(c) << ", state " << encoded.stateAfterProcess;
    ASSERT_TRUE(encoded.finished) << describe(c);
    EXPECT_EQ(encoded.finalInfo.totalSamples, c.length) << describe(c);
    EXPECT_EQ(std::memcmp(encoded.finalInfo.md5sum, audioMd5(input, c.bits).data(), 16), 0) << describe(c);

    DecoderHarnessOptions options;
    options.md5Checking = true;
    options.respondAll = true;
    DecoderHarness decoder(encoded.bytes, options);
    ASSERT_TRUE(decoder.decoder()->processUntilEndOfStream()) << describe(c);
    EXPECT_TRUE(decoder.errors.empty()) << describe(c);
    // Fatal, since the next line reads the first entry.
    ASSERT_FALSE(decoder.metadata.empty());
    const BvacStreamInfo& info = decoder.metadata[0].streamInfo;
    EXPECT_EQ(info.totalSamples, c.length) << describe(c);
    EXPECT_EQ(std::memcmp(info.md5sum, encoded.finalInfo.md5sum, 16), 0) << describe(c);
    EXPECT_TRUE(decoder.decoder()->finish()) << "digest " << describe(c);
    // Empty input still holds one empty vector per channel, which would not equal an empty sample
    // list.
    if (c.length == 0)
    {
        EXPECT_TRUE(decoder.samples.empty()) << describe(c);
    }
    else
    {
        EXPECT_TRUE(decoder.samples == input) << describe(c);
    }
}

} // namespace obx::test
