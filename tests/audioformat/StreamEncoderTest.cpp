/*
 * Checks the stream encoder from outside: by its init status, its state, the bytes it writes and
 * what a decoder makes of them. Tests about the finished stream call encodeStream, then run the
 * bytes through DecoderHarness or pick the frame headers apart directly. Tests about single steps
 * drive an EncoderHarness through configuration, init, process and finish, in that order. The
 * encoder keeps a full block back until another sample or finish arrives, so the number of frames
 * a test sees depends on the moment it looks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "DecoderHarness.h"
#include "EncoderHarness.h"
#include "RoundTrip.h"
#include "StreamBuilder.h"
#include "TestSignals.h"
#include "audioformat/codec/Apodization.h"
#include "audioformat/codec/CodecMemory.h"

using namespace obx::test;

namespace
{
// A block size of 0 leaves the choice to the level: settingsFor(1) runs at level 5 and so codes
// blocks of 4096. A caller that counts frames relies on this or passes the size itself.
EncodeSettings settingsFor(
    uint32_t channels, uint32_t bits = 16, uint32_t rate = 44100, uint32_t blockSize = 0, uint32_t level = 5)
{
    EncodeSettings settings;
    settings.channels = channels;
    settings.bitsPerSample = bits;
    settings.sampleRate = rate;
    settings.blockSize = blockSize;
    settings.level = level;
    return settings;
}

// Every depth, with the other dimensions cycling so that each of their values is met, plus
// every level for the depths where the stereo paths differ most.
std::vector<RoundTripCase> sampledCases()
{
    std::vector<RoundTripCase> cases;
    // The three moduli differ, so the dimensions drift against each other instead of repeating as
    // one fixed pattern. Depth 16, for example, takes block size index 1, 1 channel and level 7,
    // while depth 17 takes index 2, 2 channels and level 8. The 29 depths are enough to reach all
    // 5 indices, 8 channel counts and 9 levels, though not every combination of them.
    for (uint32_t bits = 4; bits <= 32; ++bits)
    {
        const uint32_t block = kRoundTripBlockSizes[bits % 5];
        for (size_t length : roundTripLengths(block))
            cases.push_back({ bits, 1 + bits % 8, bits % 9, block, length });
    }
    // The difference of two channels needs one bit more than the channels themselves: 32 bits for
    // 31-bit input, but 33 for 32-bit input, which no longer fits a 32-bit integer. The length
    // 3000 gives two full blocks of 1152 and a short last one of 696.
    for (uint32_t bits : { 16u, 24u, 31u, 32u })
        for (uint32_t level = 0; level <= 8; ++level)
            cases.push_back({ bits, 2, level, 1152, 3000 });
    return cases;
}
} // namespace

class CodecRoundTrip : public testing::TestWithParam<RoundTripCase>
{};

TEST_P(CodecRoundTrip, DecodesToTheInputWithItsDigest)
{
    expectRoundTrip(GetParam());
}

// Naming by index keeps the test names unique and free of characters that GoogleTest does not
// allow. The index follows the order in sampledCases, so inserting a case there renames the ones
// after it.
INSTANTIATE_TEST_SUITE_P(Sampled, CodecRoundTrip, testing::ValuesIn(sampledCases()),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return "case" + std::to_string(info.index); });

TEST(CodecStreamEncoder, SearchOptionsAndEveryWindowRoundTrip)
{
    // At a block size of 2048 the 9000 samples make four full blocks and a last one of 808, so the
    // windows are also needed at a second, shorter length.
    const Channels input = { musicLike(9000, 44100, 20, 1, 3)[0], randomWalk(9000, 20, 4, 4000) };
    EncodeSettings settings;
    settings.bitsPerSample = 20;
    settings.blockSize = 2048;
    settings.configure = [](BvacStreamEncoder* e) {
        // The list is one string with entries separated by semicolons, and the adjacent literals
        // are joined by the compiler. A semicolon must therefore stay at the end of each literal
        // but the last, or two window names would run together.
        e->setApodization("bartlett;bartlett_hann;blackman;blackman_harris_4term_92db;connes;flattop;gauss(0.2);"
                          "hamming;hann;kaiser_bessel;nuttall;rectangle;triangle;tukey(0.3);partial_tukey(2);"
                          "punchout_tukey(3);subdivide_tukey(3/0.4);welch");
        e->setMaxLpcOrder(16);
        e->setDoExhaustiveModelSearch(true);
        e->setDoQlpCoeffPrecSearch(true);
        e->setMinResidualPartitionOrder(2);
    };
    const EncodeResult encoded = encodeStream(input, settings);
    ASSERT_EQ(encoded.initStatus, BVAC_STREAM_ENCODER_INIT_STATUS_OK);
    ASSERT_TRUE(encoded.finished);
    DecoderHarness decoder(encoded.bytes);
    // Comparing samples only after the whole stream has been decoded means that a lost, extra or
    // altered sample in any block makes the vectors differ.
    decoder.decoder()->processUntilEndOfStream();
    EXPECT_EQ(decoder.samples, input);
}

TEST(CodecStreamEncoder, InitialisationChecksInTheirOrder)
{
    struct Case
    {
        const char* name;
        std::function<void(BvacStreamEncoder*)> configure;
        BvacStreamEncoderInitStatus expected;
    };
    // Most rows break one rule and leave the rest at values that pass. Rows that break two fix the
    // order of the checks: 9 channels with rate 0 must report the channels, so the rate may not be
    // looked at first. Moving a check inside init can fail such a row even though every check is
    // still there.
    const Case cases[] = {
        { "9 channels (before the rate)",
            [](BvacStreamEncoder* e) {
                e->setChannels(9);
                e->setSampleRate(0);
            },
            BVAC_STREAM_ENCODER_INIT_STATUS_INVALID_NUMBER_OF_CHANNELS },
        { "0 channels", [](BvacStreamEncoder* e) { e->setChannels(0); },
            BVAC_STREAM_ENCODER_INIT_STATUS_INVALID_NUMBER_OF_CHANNELS },
        { "3 bits (before the rate)",
            [](BvacStreamEncoder* e) {
                e->setBitsPerSample(3);
                e->setSampleRate(0);
            },
            BVAC_STREAM_ENCODER_INIT_STATUS_INVALID_BITS_PER_SAMPLE },
        { "33 bits", [](BvacStreamEncoder* e) { e->setBitsPerSample(33); },
            BVAC_STREAM_ENCODER_INIT_STATUS_INVALID_BITS_PER_SAMPLE },
        { "rate 0", [](BvacStreamEncoder* e) { e->setSampleRate(0); },
            BVAC_STREAM_ENCODER_INIT_STATUS_INVALID_SAMPLE_RATE },
        { "rate 1048576", [](BvacStreamEncoder* e) { e->setSampleRate(1048576); },
            BVAC_STREAM_ENCODER_INIT_STATUS_INVALID_SAMPLE_RATE },
        { "700000 Hz in the subset", [](BvacStreamEncoder* e) { e->setSampleRate(700000); },
            BVAC_STREAM_ENCODER_INIT_STATUS_NOT_STREAMABLE },
        { "block 15", [](BvacStreamEncoder* e) { e->setBlockSize(15); },
            BVAC_STREAM_ENCODER_INIT_STATUS_INVALID_BLOCK_SIZE },
        { "block 65536", [](BvacStreamEncoder* e) { e->setBlockSize(65536); },
            BVAC_STREAM_ENCODER_INIT_STATUS_INVALID_BLOCK_SIZE },
        { "LPC order 33", [](BvacStreamEncoder* e) { e->setMaxLpcOrder(33); },
            BVAC_STREAM_ENCODER_INIT_STATUS_INVALID_MAX_LPC_ORDER },
        { "block below the order",
            [](BvacStreamEncoder* e) {
                // Both values are allowed by themselves, 16 as a block size and 17 as an order, so
                // only the comparison between them can refuse this pair.
                e->setBlockSize(16);
                e->setMaxLpcOrder(17);
            },
            BVAC_STREAM_ENCODER_INIT_STATUS_BLOCK_SIZE_TOO_SMALL_FOR_LPC_ORDER },
        { "precision 4", [](BvacStreamEncoder* e) { e->setQlpCoeffPrecision(4); },
            BVAC_STREAM_ENCODER_INIT_STATUS_INVALID_QLP_COEFF_PRECISION },
        { "precision 16", [](BvacStreamEncoder* e) { e->setQlpCoeffPrecision(16); },
            BVAC_STREAM_ENCODER_INIT_STATUS_INVALID_QLP_COEFF_PRECISION },
        { "17 bits in the subset", [](BvacStreamEncoder* e) { e->setBitsPerSample(17); },
            BVAC_STREAM_ENCODER_INIT_STATUS_NOT_STREAMABLE },
        { "block 4609 at 48 kHz",
            [](BvacStreamEncoder* e) {
                // 4609 is a valid block size in general; the refusal comes from the streamable
                // subset, which is why the status is not INVALID_BLOCK_SIZE.
                e->setSampleRate(48000);
                e->setBlockSize(4609);
            },
            BVAC_STREAM_ENCODER_INIT_STATUS_NOT_STREAMABLE },
        { "partition order 9 in the subset", [](BvacStreamEncoder* e) { e->setMaxResidualPartitionOrder(9); },
            BVAC_STREAM_ENCODER_INIT_STATUS_NOT_STREAMABLE },
        { "LPC order 13 at 48 kHz", [](BvacStreamEncoder* e) { e->setMaxLpcOrder(13); },
            BVAC_STREAM_ENCODER_INIT_STATUS_NOT_STREAMABLE },
        { "LPC order 13 at 96 kHz",
            [](BvacStreamEncoder* e) {
                // The same order 13 is refused at 48 kHz in the row above. The subset's limit on
                // the order depends on the sample rate, and this row fails if the limit is applied
                // to every rate.
                e->setSampleRate(96000);
                e->setMaxLpcOrder(13);
            },
            BVAC_STREAM_ENCODER_INIT_STATUS_OK },
        { "700000 Hz outside the subset",
            [](BvacStreamEncoder* e) {
                // Pairs with the earlier 700000 Hz row: the rate can be coded, and only the subset
                // forbids it.
                e->setSampleRate(700000);
                e->setStreamableSubset(false);
            },
            BVAC_STREAM_ENCODER_INIT_STATUS_OK },
        { "3 channels with mid-side on", [](BvacStreamEncoder* e) { e->setChannels(3); },
            BVAC_STREAM_ENCODER_INIT_STATUS_OK },
    };
    for (const Case& c : cases)
    {
        // Each case needs a new harness, because settings stay on the encoder and a refused init
        // would otherwise pass its bad value on to the next case.
        EncoderHarness harness;
        c.configure(harness.encoder());
        EXPECT_EQ(harness.init(), c.expected) << c.name;
        // A refused init must leave no trace: the state stays uninitialised and no header bytes
        // have gone out, so a caller has no partial stream to clean up.
        if (c.expected != BVAC_STREAM_ENCODER_INIT_STATUS_OK)
        {
            EXPECT_EQ(harness.encoder()->getState(), BVAC_STREAM_ENCODER_UNINITIALIZED) << c.name;
            EXPECT_TRUE(harness.bytes.empty()) << c.name;
        }
    }

    EncoderHarness running;
    ASSERT_EQ(running.init(), BVAC_STREAM_ENCODER_INIT_STATUS_OK);
    // The second init must report its own status instead of starting the stream again, and the
    // setter below must return false, since changing the channel count now would contradict the
    // header.
    EXPECT_EQ(running.init(), BVAC_STREAM_ENCODER_INIT_STATUS_ALREADY_INITIALIZED);
    EXPECT_FALSE(running.encoder()->setChannels(1));

    // Other than two channels never take the stereo paths.
    EncoderHarness three;
    three.encoder()->setChannels(3);
    ASSERT_EQ(three.init(), BVAC_STREAM_ENCODER_INIT_STATUS_OK);
    EXPECT_FALSE(three.encoder()->getDoMidSideStereo());
    EXPECT_FALSE(three.encoder()->getLooseMidSideStereo());
}

TEST(CodecStreamEncoder, LevelsChooseBlockSizeAndPrecision)
{
    // The block size is read after init because the level's choice is made by then. Level 9 lies
    // above the highest level in the sampled cases and is expected to be accepted with the same
    // 4096 as levels 3 to 8.
    for (uint32_t level = 0; level <= 9; ++level)
    {
        EncoderHarness harness;
        harness.encoder()->setCompressionLevel(level);
        ASSERT_EQ(harness.init(), BVAC_STREAM_ENCODER_INIT_STATUS_OK);
        EXPECT_EQ(harness.encoder()->getBlockSize(), level <= 2 ? 1152u : 4096u) << level;
    }
    struct PrecisionCase
    {
        uint32_t bits;
        uint32_t blockSize;
        uint32_t precision;
    };
    // No precision is set, so init picks it from depth and block size. At 16 bits it grows with
    // the block, from 7 at 192 samples to 13 at 8192. At 4 bits it is 5, the lowest value that can
    // come out, as a precision of 4 is refused by init.
    for (const PrecisionCase& c :
        { PrecisionCase { 16, 4096, 12 }, PrecisionCase { 16, 192, 7 }, PrecisionCase { 16, 1152, 10 },
            PrecisionCase { 16, 8192, 13 }, PrecisionCase { 8, 4096, 6 }, PrecisionCase { 4, 4096, 5 },
            PrecisionCase { 24, 384, 13 }, PrecisionCase { 24, 1152, 14 }, PrecisionCase { 24, 4096, 15 } })
    {
        EncoderHarness harness;
        // The subset limits the block size, so a size such as 8192 could be refused as not
        // streamable before its precision can be read.
        harness.encoder()->setStreamableSubset(false);
        harness.encoder()->setBitsPerSample(c.bits);
        harness.encoder()->setBlockSize(c.blockSize);
        ASSERT_EQ(harness.init(), BVAC_STREAM_ENCODER_INIT_STATUS_OK);
        EXPECT_EQ(harness.encoder()->getQlpCoeffPrecision(), c.precision) << c.bits << " bits, block " << c.blockSize;
    }

    // At 16 bits and 4096 samples the coded coefficients have 12 bits.
    const EncodeResult encoded = encodeStream({ musicLike(8192, 44100, 16, 1)[0] }, settingsFor(1));
    DecoderHarness decoder(encoded.bytes);
    decoder.decoder()->processUntilEndOfStream();
    // 8192 samples are exactly two blocks of 4096. This also guards the indexing of blocks[0]
    // below, which would be invalid on an empty result.
    ASSERT_EQ(decoder.blocks.size(), 2u);
    EXPECT_EQ(decoder.blocks[0].types[0], BVAC_SUBFRAME_TYPE_LPC);
    EXPECT_EQ(decoder.blocks[0].lpcPrecisions[0], 12u);
}

TEST(CodecStreamEncoder, EmptyStreamAndItsFinalHeader)
{
    EncoderHarness harness;
    ASSERT_EQ(harness.init(), BVAC_STREAM_ENCODER_INIT_STATUS_OK);
    ASSERT_TRUE(harness.finish());
    const std::vector<uint8_t>& b = harness.bytes;
    // The 54 bytes are a 4-byte marker, a 4-byte block header with a body of 0x22, or 34, bytes,
    // then a second block of 4 plus 8 bytes: 4 + 4 + 34 + 4 + 8. The second block therefore begins
    // at byte 42, where the check below reads it.
    ASSERT_EQ(b.size(), 54u);
    EXPECT_EQ(
        std::vector<uint8_t>(b.begin(), b.begin() + 8), (std::vector<uint8_t> { 'B', 'V', 'K', 'Q', 0, 0, 0, 0x22 }));
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 42, b.end()),
        (std::vector<uint8_t> { 0x84, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0 }));
    // Rewritten in place: minimum frame size 16777215, maximum 0, total 0, digest of nothing.
    EXPECT_EQ(
        std::vector<uint8_t>(b.begin() + 12, b.begin() + 18), (std::vector<uint8_t> { 0xFF, 0xFF, 0xFF, 0, 0, 0 }));
    ASSERT_TRUE(harness.finalInfoSeen);
    EXPECT_EQ(harness.finalInfo.totalSamples, 0u);
    // No frame was written, so nothing lowered the minimum from the largest value that three bytes
    // can hold, and the minimum ends up above the maximum. A reader of these fields has to expect
    // that for an empty stream.
    EXPECT_EQ(harness.finalInfo.minFrameSize, 16777215u);
    EXPECT_EQ(harness.finalInfo.maxFrameSize, 0u);
    const std::array<uint8_t, 16> emptyMd5
        = { 0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04, 0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e };
    EXPECT_EQ(
        std::vector<uint8_t>(b.begin() + 26, b.begin() + 42), std::vector<uint8_t>(emptyMd5.begin(), emptyMd5.end()));
    // Every block of the header went out as a write of 0 samples.
    for (const EncoderWrite& w : harness.writes)
        EXPECT_EQ(w.samples, 0u);
    // Finishing returned the encoder to its defaults.
    EXPECT_EQ(harness.encoder()->getState(), BVAC_STREAM_ENCODER_UNINITIALIZED);
    // 0 stands for no chosen size. Settings made before this stream are gone, so an encoder that
    // is used again must be configured again before its next init.
    EXPECT_EQ(harness.encoder()->getBlockSize(), 0u);
    EXPECT_EQ(harness.encoder()->getMaxLpcOrder(), 8u);
}

namespace
{
// The frame header of every write that carries samples: the block-size/rate byte and what
// follows the coded frame number.
struct FrameHeaderBytes
{
    uint8_t codes;
    // Three bytes are kept whatever the codes say, which is enough for one block-size byte and two
    // rate bytes. When the codes need fewer, the remaining bytes belong to later parts of the
    // frame and must not be compared.
    std::vector<uint8_t> after;
};

std::vector<FrameHeaderBytes> frameHeaders(const EncodeResult& encoded)
{
    std::vector<FrameHeaderBytes> headers;
    for (const EncoderWrite& w : encoded.writes)
    {
        // Header blocks are recorded as writes of 0 samples, so this test separates them from
        // frames.
        if (w.samples == 0)
            continue;
        const uint8_t* f = encoded.bytes.data() + w.offset;
        // These two bytes confirm that the recorded offset really is the start of a frame; with a
        // wrong offset the codes below would be read from unrelated data.
        EXPECT_EQ(f[0], 0xFF);
        EXPECT_EQ(f[1], 0xF8);
        // Frame numbers below 128 take one byte here.
        headers.push_back({ f[2], std::vector<uint8_t>(f + 5, f + 8) });
    }
    return headers;
}
} // namespace

TEST(CodecStreamEncoder, SampleRateAndBlockSizeCodes)
{
    struct RateCase
    {
        uint32_t rate;
        uint8_t code;
        std::vector<uint8_t> extra;
    };
    // 44100 and 96000 have codes of their own. Code 13 stores the rate in Hz, 11025 being 0x2B11;
    // code 12 stores kHz, 12 for 12000; code 14 stores tens of Hz, 35280 being 0x89D0. 705600 fits
    // none of these, since even 70560 tens exceed 16 bits, and falls back to code 0.
    for (const RateCase& c :
        { RateCase { 44100, 9, {} }, RateCase { 11025, 13, { 0x2B, 0x11 } }, RateCase { 12000, 12, { 12 } },
            RateCase { 352800, 14, { 0x89, 0xD0 } }, RateCase { 705600, 0, {} }, RateCase { 96000, 11, {} } })
    {
        EncodeSettings settings;
        settings.channels = 1;
        settings.sampleRate = c.rate;
        settings.blockSize = 4096;
        // The 100 samples form a single short block. Its size takes one extra byte, which leaves
        // room for two rate bytes among the three that frameHeaders keeps.
        const EncodeResult encoded = encodeStream({ randomWalk(100, 16, 9, 50) }, settings);
        ASSERT_TRUE(encoded.finished) << c.rate;
        const auto headers = frameHeaders(encoded);
        ASSERT_EQ(headers.size(), 1u);
        EXPECT_EQ(headers[0].codes & 0x0F, c.code) << c.rate;
        // Block size code 6 with 99 comes first, then the rate's own bytes.
        EXPECT_EQ(headers[0].codes >> 4, 6) << c.rate;
        EXPECT_EQ(headers[0].after[0], 99) << c.rate;
        for (size_t i = 0; i < c.extra.size(); ++i)
            EXPECT_EQ(headers[0].after[1 + i], c.extra[i]) << c.rate;
    }

    struct SizeCase
    {
        uint32_t blockSize;
        size_t length;
        uint8_t firstCode;
        uint8_t lastCode;
        std::vector<uint8_t> lastExtra;
    };
    // Sizes without a code of their own are stored less one, in one byte under code 6 or two bytes
    // under code 7: 1000 becomes 999, or 0x03E7. 400 samples at block size 192 leave 16 for the
    // last frame, stored as 15. When the length equals the block size, the first and last header
    // are the same frame.
    for (const SizeCase& c : { SizeCase { 4096, 4096 + 1000, 12, 7, { 0x03, 0xE7 } },
             SizeCase { 4096, 4096, 12, 12, {} }, SizeCase { 1152, 1152 + 100, 3, 6, { 99 } },
             SizeCase { 192, 400, 1, 6, { 15 } }, SizeCase { 4608, 9216, 5, 5, {} },
             SizeCase { 32768, 32768, 15, 15, {} }, SizeCase { 1000, 1000, 7, 7, { 0x03, 0xE7 } } })
    {
        EncodeSettings settings;
        settings.channels = 1;
        settings.blockSize = c.blockSize;
        const EncodeResult encoded = encodeStream({ randomWalk(c.length, 16, 10, 50) }, settings);
        ASSERT_TRUE(encoded.finished) << c.blockSize;
        const auto headers = frameHeaders(encoded);
        ASSERT_FALSE(headers.empty());
        EXPECT_EQ(headers.front().codes >> 4, c.firstCode) << c.blockSize;
        EXPECT_EQ(headers.back().codes >> 4, c.lastCode) << c.blockSize << " last";
        for (size_t i = 0; i < c.lastExtra.size(); ++i)
            EXPECT_EQ(headers.back().after[i], c.lastExtra[i]) << c.blockSize;
    }
}

TEST(CodecStreamEncoder, HeldBackSampleAndInputChecks)
{
    const Channels input = { randomWalk(4097, 16, 11, 100), randomWalk(4097, 16, 12, 100) };
    // Builds a new list from the writes so far, so it has to be called again after each step; an
    // earlier result does not see later frames.
    const auto frames = [](const EncoderHarness& h) {
        std::vector<EncoderWrite> out;
        for (const EncoderWrite& w : h.writes)
            if (w.samples > 0)
                out.push_back(w);
        return out;
    };
    {
        EncoderHarness harness;
        harness.encoder()->setBlockSize(4096);
        ASSERT_EQ(harness.init(), BVAC_STREAM_ENCODER_INIT_STATUS_OK);
        ASSERT_TRUE(harness.process(input, 0, 4096));
        EXPECT_TRUE(frames(harness).empty()); // a full block waits for the next sample
        ASSERT_TRUE(harness.finish());
        ASSERT_EQ(frames(harness).size(), 1u);
        EXPECT_EQ(frames(harness).back().samples, 4096u);
    }
    {
        EncoderHarness harness;
        harness.encoder()->setBlockSize(4096);
        ASSERT_EQ(harness.init(), BVAC_STREAM_ENCODER_INIT_STATUS_OK);
        ASSERT_TRUE(harness.process(input, 0, 4097, 1000));
        // The one sample beyond the block is what releases the first frame. Finish then codes that
        // sample as a block of its own, with frame number 1 because numbering starts at 0.
        ASSERT_EQ(frames(harness).size(), 1u);
        EXPECT_EQ(frames(harness).back().samples, 4096u);
        ASSERT_TRUE(harness.finish());
        ASSERT_EQ(frames(harness).size(), 2u);
        EXPECT_EQ(frames(harness).back().samples, 1u);
        EXPECT_EQ(frames(harness).back().frame, 1u);
    }
    {
        // A sample beyond the depth stops the stream.
        EncoderHarness harness;
        ASSERT_EQ(harness.init(), BVAC_STREAM_ENCODER_INIT_STATUS_OK);
        Channels bad = input;
        // 32768 is the first value above the 16-bit maximum of 32767. It sits in the second
        // channel at index 7, so a check of the first channel or the first sample alone would miss
        // it.
        bad[1][7] = 32768;
        EXPECT_FALSE(harness.process(bad, 0, 100));
        EXPECT_EQ(harness.encoder()->getState(), BVAC_STREAM_ENCODER_CLIENT_ERROR);
        // The error is sticky: valid input is refused as well, and finish reports failure, so a
        // caller that ignored the first result still learns of it.
        EXPECT_FALSE(harness.process(input, 0, 100));
        EXPECT_FALSE(harness.finish());
    }
    {
        // A missing channel array is refused without harm.
        EncoderHarness harness;
        ASSERT_EQ(harness.init(), BVAC_STREAM_ENCODER_INIT_STATUS_OK);
        const int32_t* onlyLeft[2] = { input[0].data(), nullptr };
        EXPECT_FALSE(harness.encoder()->process(onlyLeft, 10));
        EXPECT_EQ(harness.encoder()->getState(), BVAC_STREAM_ENCODER_OK);
    }
    {
        // A failing client callback is a client error; nothing more is written.
        EncoderHarness harness;
        ASSERT_EQ(harness.init(), BVAC_STREAM_ENCODER_INIT_STATUS_OK);
        // Switched on only after init has succeeded, so that the failure falls in process. The
        // 4097 samples matter too: with just 4096, a block of that size would be held back and the
        // callback would not run for it.
        harness.failWrites = true;
        EXPECT_FALSE(harness.process(input, 0, 4097));
        EXPECT_EQ(harness.encoder()->getState(), BVAC_STREAM_ENCODER_CLIENT_ERROR);
        EXPECT_FALSE(harness.finish());
        EXPECT_FALSE(harness.finalInfoSeen);
    }
}

TEST(CodecStreamEncoder, FinishFailsWhenTheLastBlockCannotBeSized)
{
    EncoderHarness harness;
    ASSERT_EQ(harness.init(), BVAC_STREAM_ENCODER_INIT_STATUS_OK);
    const Channels input = { randomWalk(5000, 16, 13, 100), randomWalk(5000, 16, 14, 100) };
    // One block of 4096 is coded here and 904 samples remain, so finish has to handle a block of a
    // different size. That is where the allocation is needed.
    ASSERT_TRUE(harness.process(input, 0, 5000));
    bvacFailAllocationsAfter(0);
    // The result is stored first and checked later, so that allocation failures are off again
    // before anything else runs. The switch takes no encoder as an argument, so leaving it on
    // could reach encoders in later tests.
    const bool finished = harness.finish();
    bvacFailAllocationsAfter(-1);
    EXPECT_FALSE(finished);
    // A failed finish keeps its error state, unlike a successful one, which returns the encoder to
    // uninitialised.
    EXPECT_EQ(harness.encoder()->getState(), BVAC_STREAM_ENCODER_MEMORY_ALLOCATION_ERROR);
    EXPECT_FALSE(harness.finalInfoSeen);
}

TEST(CodecStreamEncoder, StereoDecorrelationChoices)
{
    // Identical channels: left-side, right-side and mid-side cost the same and left-side comes
    // first; in loose mode only independent and mid-side compete.
    const std::vector<int32_t> noise = randomWalk(4096 * 3, 16, 15, 3000);
    // Level 5 compares all the stereo forms, while level 4 works in loose mode. Both expected
    // assignments put the side signal second, so types[1] can be checked for either. The result at
    // level 5 depends on how ties are broken: searching the forms in another order would change
    // it.
    for (const auto& [level, expected] :
        { std::pair { 5u, BVAC_CHANNEL_ASSIGNMENT_LEFT_SIDE }, std::pair { 4u, BVAC_CHANNEL_ASSIGNMENT_MID_SIDE } })
    {
        const EncodeResult encoded = encodeStream({ noise, noise }, settingsFor(2, 16, 44100, 0, level));
        DecoderHarness decoder(encoded.bytes);
        decoder.decoder()->processUntilEndOfStream();
        ASSERT_EQ(decoder.blocks.size(), 3u);
        for (const DeliveredBlock& block : decoder.blocks)
        {
            EXPECT_EQ(block.assignment, expected) << level;
            EXPECT_EQ(block.types[1], BVAC_SUBFRAME_TYPE_CONSTANT) << level; // the side is silent
        }
        EXPECT_EQ(decoder.samples, (Channels { noise, noise }));
    }
}

TEST(CodecStreamEncoder, LooseMidSideRevisitsTheChoiceOncePerPeriod)
{
    // Runs of three frames alternate between identical channels (mid-side pays) and a loud left
    // over a near-silent right (independent pays).
    const uint32_t block = 4096;
    const size_t frames = 24;
    Channels input(2, std::vector<int32_t>(block * frames));
    const std::vector<int32_t> loud = randomWalk(block * frames, 16, 16, 4000);
    const std::vector<int32_t> quiet = randomWalk(block * frames, 16, 17, 2);
    for (size_t i = 0; i < input[0].size(); ++i)
    {
        // Integer division gives the frame, then the run of three. Sample 12288 is in frame 3 and
        // so in run 1, which is odd, and the right channel becomes quiet there. Frames 0 to 2 are
        // identical, 3 to 5 are not, and so on.
        const bool identical = (i / block / 3) % 2 == 0;
        input[0][i] = loud[i];
        input[1][i] = identical ? loud[i] : std::clamp(quiet[i], -50, 50);
    }
    // The period is the number of frames that share one decision. At 44100 Hz it is 4, which does
    // not line up with runs of three, so a decision has to hold across a change of the signal: the
    // choice made at frame 0 still applies to frame 3, where the channels already differ.
    for (const auto& [rate, period] : { std::pair { 44100u, size_t { 4 } }, std::pair { 8000u, size_t { 1 } } })
    {
        const EncodeSettings settings = settingsFor(2, 16, rate, block, 4);
        const EncodeResult encoded = encodeStream(input, settings);
        DecoderHarness decoder(encoded.bytes);
        decoder.decoder()->processUntilEndOfStream();
        ASSERT_EQ(decoder.blocks.size(), frames);
        EXPECT_EQ(decoder.samples, input);
        size_t midSide = 0;
        for (size_t f = 0; f < frames; ++f)
        {
            const BvacChannelAssignment a = decoder.blocks[f].assignment;
            EXPECT_TRUE(a == BVAC_CHANNEL_ASSIGNMENT_INDEPENDENT || a == BVAC_CHANNEL_ASSIGNMENT_MID_SIDE);
            // f - f % period is the first frame of the period; with a period of 4, frame 6 is
            // compared with frame 4.
            EXPECT_EQ(a, decoder.blocks[f - f % period].assignment) << rate << " frame " << f;
            midSide += a == BVAC_CHANNEL_ASSIGNMENT_MID_SIDE;
            if (period == 1)
            {
                // With a period of 1 each frame is decided by its own signal, so the choices must
                // follow the runs exactly.
                EXPECT_EQ(a == BVAC_CHANNEL_ASSIGNMENT_MID_SIDE, (f / 3) % 2 == 0) << "frame " << f;
            }
        }
        // Both choices have to occur. Without these bounds, an encoder that never changed its mind
        // would pass the check within each period.
        EXPECT_GT(midSide, 0u);
        EXPECT_LT(midSide, frames);
    }
}

TEST(CodecStreamEncoder, ConstantVerbatimAndMinimumBitRate)
{
    const std::vector<int32_t> constant(4096, -1234);
    const EncodeResult encoded = encodeStream({ constant, std::vector<int32_t>(4096, 0) }, EncodeSettings {});
    DecoderHarness decoder(encoded.bytes);
    decoder.decoder()->processUntilEndOfStream();
    ASSERT_EQ(decoder.blocks.size(), 1u);
    EXPECT_EQ(decoder.blocks[0].types[0], BVAC_SUBFRAME_TYPE_CONSTANT);
    EXPECT_EQ(decoder.blocks[0].types[1], BVAC_SUBFRAME_TYPE_CONSTANT);

    EncodeSettings limited;
    // With both channels constant a frame shrinks to almost nothing. The limit prevents that by
    // coding the silent second channel in another form, which costs bits but must not change its
    // samples.
    limited.configure = [](BvacStreamEncoder* e) { e->setLimitMinBitrate(true); };
    const EncodeResult limitedEncoded = encodeStream({ constant, std::vector<int32_t>(4096, 0) }, limited);
    DecoderHarness limitedDecoder(limitedEncoded.bytes);
    limitedDecoder.decoder()->processUntilEndOfStream();
    ASSERT_EQ(limitedDecoder.blocks.size(), 1u);
    EXPECT_NE(limitedDecoder.blocks[0].types[1], BVAC_SUBFRAME_TYPE_CONSTANT);
    EXPECT_EQ(limitedDecoder.samples[1], std::vector<int32_t>(4096, 0));

    EncodeSettings tiny;
    tiny.channels = 1;
    tiny.blockSize = 16;
    // Three samples are fewer than the block size of 16, so finish codes them as one short block.
    // The values differ, which rules out the constant form, and the expected result is the raw
    // samples.
    const EncodeResult three = encodeStream({ { 5, -7, 9 } }, tiny);
    DecoderHarness threeDecoder(three.bytes);
    threeDecoder.decoder()->processUntilEndOfStream();
    ASSERT_EQ(threeDecoder.blocks.size(), 1u);
    EXPECT_EQ(threeDecoder.blocks[0].types[0], BVAC_SUBFRAME_TYPE_VERBATIM);
    EXPECT_EQ(threeDecoder.samples[0], (std::vector<int32_t> { 5, -7, 9 }));
}

TEST(CodecStreamEncoder, ExtraMetadataAndSeekPoints)
{
    // The encoder writes its results back through the table's pointer, so this vector has to
    // outlive encodeStream and must not be resized once data() has been taken. The last entry is a
    // placeholder from the start.
    std::vector<BvacSeekPoint> points
        = { { 0, 0, 0 }, { 5000, 0, 0 }, { 6000, 0, 0 }, { 20000, 0, 0 }, { kBvacSeekPointPlaceholder, 0, 0 } };
    BvacStreamMetadata seekTable {};
    seekTable.type = BVAC_METADATA_TYPE_SEEKTABLE;
    seekTable.data.seekTable = { static_cast<uint32_t>(points.size()), points.data() };
    uint8_t vendor[] = "someone";
    uint8_t first[] = "TITLE=x";
    BvacVorbisCommentEntry comments[] = { { 7, first }, { 0, nullptr } };
    BvacStreamMetadata vorbis {};
    vorbis.type = BVAC_METADATA_TYPE_VORBIS_COMMENT;
    // The vendor text is given on purpose although the decoder is later expected to find none. The
    // second comment is empty with a null pointer and must still be counted.
    vorbis.data.vorbisComment = { { 7, vendor }, 2, comments };
    BvacStreamMetadata padding {};
    padding.type = BVAC_METADATA_TYPE_PADDING;
    padding.length = 10;
    BvacStreamMetadata* blocks[] = { &seekTable, &vorbis, &padding };

    const Channels input = { randomWalk(23000, 16, 18, 500) };
    EncodeSettings settings;
    settings.channels = 1;
    settings.configure = [&](BvacStreamEncoder* e) { e->setMetadata(blocks, 3); };
    const EncodeResult encoded = encodeStream(input, settings);
    ASSERT_EQ(encoded.initStatus, BVAC_STREAM_ENCODER_INIT_STATUS_OK);
    ASSERT_TRUE(encoded.finished);

    // Filled in place: each point names the frame that holds its sample; two points in one
    // frame leave one of them a placeholder after sorting.
    EXPECT_EQ(points[0].sampleNumber, 0u);
    // Frames start at multiples of 4096. Samples 5000 and 6000 both lie in the frame at 4096, and
    // 20000 lies in the one at 4 * 4096 = 16384. Once the duplicate has become a placeholder,
    // sorting moves it to the end, so index 2 now holds the point that was asked for at 20000.
    EXPECT_EQ(points[1].sampleNumber, 4096u);
    EXPECT_EQ(points[2].sampleNumber, 16384u);
    EXPECT_EQ(points[2].frameSamples, 4096u);
    EXPECT_EQ(points[3].sampleNumber, kBvacSeekPointPlaceholder);
    EXPECT_GT(points[2].streamOffset, points[1].streamOffset);

    DecoderHarnessOptions options;
    options.respondAll = true;
    DecoderHarness decoder(encoded.bytes, options);
    decoder.decoder()->processUntilEndOfMetadata();
    std::vector<BvacMetadataType> types;
    for (const RecordedMetadata& m : decoder.metadata)
        types.push_back(m.type);
    EXPECT_EQ(types, (std::vector<BvacMetadataType> { BVAC_METADATA_TYPE_STREAMINFO, BVAC_METADATA_TYPE_SEEKTABLE,
                         BVAC_METADATA_TYPE_VORBIS_COMMENT, BVAC_METADATA_TYPE_PADDING }));
    // Placeholders still count, so the table keeps its five entries although only three of them
    // name a frame.
    EXPECT_EQ(decoder.metadata[1].seekPoints, 5u);
    EXPECT_EQ(decoder.metadata[2].numComments, 2u);
    EXPECT_FALSE(decoder.metadata[2].vendorPresent);
    // The targets are the edges: the first sample, both sides of the first frame boundary, a
    // sample inside a frame, and the last of the 23000.
    for (uint64_t target : { 0u, 4095u, 4096u, 17000u, 22999u })
    {
        // Cleared before the seek and not after it, so that samples delivered by the seek itself
        // also count. The first sample recorded must be exactly the target, not the start of its
        // frame.
        decoder.clearOutput();
        ASSERT_TRUE(decoder.decoder()->seekAbsolute(target)) << target;
        decoder.decoder()->processSingle();
        ASSERT_FALSE(decoder.samples.empty());
        EXPECT_EQ(decoder.samples[0][0], input[0][target]) << target;
    }

    BvacStreamMetadata streamInfo {};
    streamInfo.type = BVAC_METADATA_TYPE_STREAMINFO;
    std::vector<BvacSeekPoint> unsorted = { { 10, 0, 0 }, { 5, 0, 0 } };
    BvacStreamMetadata badTable {};
    badTable.type = BVAC_METADATA_TYPE_SEEKTABLE;
    badTable.data.seekTable = { 2, unsorted.data() };
    // A stream info block may not come from the caller, and a seek table must already be in
    // ascending order, which 10 followed by 5 is not. Bad metadata is reported by init, so the
    // result of setMetadata is not looked at here.
    for (BvacStreamMetadata* bad : { &streamInfo, &badTable })
    {
        EncoderHarness harness;
        BvacStreamMetadata* list[] = { bad };
        harness.encoder()->setMetadata(list, 1);
        EXPECT_EQ(harness.init(), BVAC_STREAM_ENCODER_INIT_STATUS_INVALID_METADATA);
    }
    EncoderHarness twoComments;
    BvacStreamMetadata* twice[] = { &vorbis, &vorbis };
    twoComments.encoder()->setMetadata(twice, 2);
    EXPECT_EQ(twoComments.init(), BVAC_STREAM_ENCODER_INIT_STATUS_INVALID_METADATA);
    EncoderHarness noList;
    // A null list with a count of 1 has to be caught before the list is read; the count alone does
    // not make it valid.
    noList.encoder()->setMetadata(nullptr, 1);
    EXPECT_EQ(noList.init(), BVAC_STREAM_ENCODER_INIT_STATUS_INVALID_METADATA);
}
