/*
 * Exercises a stream decoder end to end on byte vectors made in memory. Random walks go through
 * buildFrame or buildStream to become encoded bytes, a DecoderHarness feeds those bytes to the
 * decoder, and the tests compare the samples, blocks, metadata and errors it recorded with the
 * input. Tests that want plain output use decodeAll, while those that check a failing call, a
 * state or a step in between build the harness themselves. Digest checking is chosen when the
 * harness is built, and its verdict comes from finish() after decoding, so a test needs both ends
 * to cover it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "DecoderHarness.h"
#include "StreamBuilder.h"
#include "TestSignals.h"
#include "audioformat/codec/Crc.h"

using namespace obx::test;

namespace
{
using Channels = std::vector<std::vector<int32_t>>;

// Builds two channels from neighbouring seeds, so left and right differ and the side channel is
// not trivially zero. The step is 1/64 of the positive range but at least 1: 16 bits give 32768 /
// 64 = 512, while 4 bits give 8 / 64 = 0 and fall back to 1.
Channels stereoWalk(size_t n, uint32_t bps, uint32_t seed)
{
    // The shift is done in 64 bits because at 32 bits per sample 1 << 31 does not fit in an
    // int32_t.
    const int64_t step = std::max<int64_t>(1, (int64_t { 1 } << (bps - 1)) / 64);
    return { randomWalk(n, bps, seed, step), randomWalk(n, bps, seed + 1, step) };
}

// Runs the decoder to the end and hands back the harness with all it recorded. The result of
// processUntilEndOfStream is dropped, so a caller has to judge the run by samples, errors and
// state. A failed init is a non-fatal expectation and decoding is still attempted.
std::unique_ptr<DecoderHarness> decodeAll(const std::vector<uint8_t>& bytes, DecoderHarnessOptions options = {})
{
    auto harness = std::make_unique<DecoderHarness>(bytes, options);
    EXPECT_EQ(harness->initStatus(), BVAC_STREAM_DECODER_INIT_STATUS_OK);
    harness->decoder()->processUntilEndOfStream();
    return harness;
}

// Fills in a subframe recipe. For LPC it also asks for coefficients fitted to the signal, with a
// precision of 12, so the tests need to supply just the order and the partition order.
SubframeSpec kind(SubframeKind k, uint32_t order = 0, uint32_t partitionOrder = 0)
{
    SubframeSpec spec;
    spec.kind = k;
    spec.order = order;
    spec.partitionOrder = partitionOrder;
    if (k == SubframeKind::Lpc)
    {
        spec.fitLpc = true;
        spec.precision = 12;
    }
    return spec;
}

// Joins frames back to back with no marker and no metadata in front, so the decoder has nothing
// but the frame headers to learn the format from.
std::vector<uint8_t> bareStream(const std::vector<BuiltFrame>& frames)
{
    std::vector<uint8_t> bytes;
    for (const auto& f : frames)
        append(bytes, f.bytes);
    return bytes;
}

// Copies the samples from start up to start + count out of each channel. The range must lie within
// each channel, since the iterators are not checked.
Channels slice(const Channels& channels, size_t start, size_t count)
{
    Channels out;
    for (const auto& ch : channels)
        out.emplace_back(
            ch.begin() + static_cast<ptrdiff_t>(start), ch.begin() + static_cast<ptrdiff_t>(start + count));
    return out;
}
} // namespace

TEST(CodecStreamDecoder, DecodesAHandAssembledStream)
{
    // Marker, STREAMINFO (block size 1, 44100 Hz, 2 channels, 16 bits, 1 sample, no digest) and
    // one frame with two verbatim subframes, every byte written out.
    std::vector<uint8_t> bytes = { 'B', 'V', 'K', 'Q', 0x80, 0x00, 0x00, 0x22, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x0A, 0xC4, 0x42, 0xF0, 0x00, 0x00, 0x00, 0x01 };
    // The 16 zero bytes are the digest field. They bring the 26 bytes above to 42, which is 4 for
    // the marker, 4 for the block header and 34 for the STREAMINFO body.
    bytes.resize(bytes.size() + 16, 0);
    const std::vector<uint8_t> frame = { 0xFF, 0xF8, 0x69, 0x18, 0x00, 0x00, 0xBF, 0x02, 0x12, 0x34, 0x02, 0xFE, 0xDC };
    append(bytes, frame);
    // The checksum covers the frame from its sync code to the last sample byte and is then
    // appended high byte first. It has to be computed before the two pushes, or it would cover
    // itself.
    const uint16_t crc = bvacCrc16(frame.data(), frame.size());
    bytes.push_back(static_cast<uint8_t>(crc >> 8));
    bytes.push_back(static_cast<uint8_t>(crc));

    auto h = decodeAll(bytes, { .respondAll = true });
    EXPECT_EQ(h->state(), BVAC_STREAM_DECODER_END_OF_STREAM);
    ASSERT_EQ(h->metadata.size(), 1u);
    EXPECT_EQ(h->metadata[0].streamInfo.sampleRate, 44100u);
    EXPECT_EQ(h->metadata[0].streamInfo.channels, 2u);
    EXPECT_EQ(h->metadata[0].streamInfo.bitsPerSample, 16u);
    EXPECT_EQ(h->metadata[0].streamInfo.totalSamples, 1u);
    // The second channel ends in the bytes 0xFE 0xDC: 0xFEDC is 65244, and as a signed 16-bit
    // value 65244 - 65536 = -292. This shows that verbatim samples are sign-extended.
    EXPECT_EQ(h->samples, (Channels { { 0x1234 }, { -292 } }));
    EXPECT_TRUE(h->errors.empty());
    EXPECT_EQ(h->decoder()->getSampleRate(), 44100u);
    EXPECT_EQ(h->decoder()->getBitsPerSample(), 16u);
}

// Pairs a recipe with a label that appears in failure messages, since the loops below run hundreds
// of combinations inside one test.
struct SubframeCase
{
    const char* name;
    SubframeSpec spec;
};

// Crosses 10 depths, 9 subframe recipes and 4 channel assignments. Three of the 360 combinations
// are skipped, which leaves 357 streams of two 256-sample frames each.
TEST(CodecStreamDecoder, EverySubframeTypeAssignmentAndDepth)
{
    const SubframeCase subframes[] = {
        { "verbatim", kind(SubframeKind::Verbatim) },
        { "fixed0", kind(SubframeKind::Fixed, 0, 2) },
        { "fixed1", kind(SubframeKind::Fixed, 1) },
        { "fixed2", kind(SubframeKind::Fixed, 2, 3) },
        { "fixed3", kind(SubframeKind::Fixed, 3) },
        { "fixed4", kind(SubframeKind::Fixed, 4, 4) },
        { "lpc1", kind(SubframeKind::Lpc, 1) },
        { "lpc8", kind(SubframeKind::Lpc, 8, 2) },
        { "lpc32", kind(SubframeKind::Lpc, 32, 1) },
    };
    const BvacChannelAssignment assignments[] = { BVAC_CHANNEL_ASSIGNMENT_INDEPENDENT,
        BVAC_CHANNEL_ASSIGNMENT_LEFT_SIDE, BVAC_CHANNEL_ASSIGNMENT_RIGHT_SIDE, BVAC_CHANNEL_ASSIGNMENT_MID_SIDE };
    for (uint32_t bps : { 4u, 5u, 8u, 12u, 16u, 17u, 20u, 24u, 31u, 32u })
        for (const auto& sub : subframes)
            for (auto assignment : assignments)
            {
                // An order-0 residual is the sample itself: a 33-bit side does not fit in it.
                if (bps == 32 && assignment != BVAC_CHANNEL_ASSIGNMENT_INDEPENDENT
                    && sub.spec.kind == SubframeKind::Fixed && sub.spec.order == 0)
                    continue;
                // The seed depends on depth and assignment but not on the subframe recipe, so the
                // recipes at one depth and assignment encode the same signal. When a single recipe
                // fails, the signal itself can be ruled out.
                const Channels input = stereoWalk(512, bps, bps * 31 + assignment);
                StreamOptions options;
                options.bitsPerSample = bps;
                options.blockSize = 256;
                options.assignment = assignment;
                options.subframes = { sub.spec };
                auto h = decodeAll(buildStream(input, options), { .md5Checking = true });
                EXPECT_EQ(h->samples, input) << sub.name << " bps " << bps << " assignment " << assignment;
                EXPECT_TRUE(h->errors.empty()) << sub.name << " bps " << bps << " assignment " << assignment;
                // With md5Checking on, a true result means the digest over the decoded samples
                // matched the one in the stream. It is a second check, independent of the sample
                // comparison above.
                EXPECT_TRUE(h->decoder()->finish()) << sub.name << " bps " << bps;
            }
}

TEST(CodecStreamDecoder, ConstantSubframesWastedBitsAndEscapes)
{
    for (uint32_t bps : { 4u, 16u, 24u, 32u })
    {
        // Computed in 64 bits and then narrowed, so 32 bits give 2^31 - 1 without overflow. The
        // bottom is derived as -top - 1 for the same reason: at 4 bits the pair is 7 and -8, and
        // at 32 bits it reaches -2^31.
        const int32_t top = static_cast<int32_t>((int64_t { 1 } << (bps - 1)) - 1);
        const int32_t bottom = -top - 1;
        // Extreme constants, so the 33-bit side of a 32-bit stream really needs 33 bits.
        const Channels constant = { std::vector<int32_t>(300, top), std::vector<int32_t>(300, bottom) };
        for (auto assignment : { BVAC_CHANNEL_ASSIGNMENT_INDEPENDENT, BVAC_CHANNEL_ASSIGNMENT_LEFT_SIDE,
                 BVAC_CHANNEL_ASSIGNMENT_RIGHT_SIDE, BVAC_CHANNEL_ASSIGNMENT_MID_SIDE })
        {
            StreamOptions options;
            options.bitsPerSample = bps;
            options.blockSize = 100;
            options.assignment = assignment;
            options.subframes = { kind(SubframeKind::Constant) };
            auto h = decodeAll(buildStream(constant, options));
            EXPECT_EQ(h->samples, constant) << bps << " " << assignment;
        }

        // Samples with 3 wasted low bits (the side of two such channels has them too).
        Channels shifted = stereoWalk(256, bps - 3, bps);
        for (auto& ch : shifted)
            for (auto& v : ch)
                v = static_cast<int32_t>(static_cast<uint32_t>(v) << 3);
        for (auto assignment : { BVAC_CHANNEL_ASSIGNMENT_INDEPENDENT, BVAC_CHANNEL_ASSIGNMENT_MID_SIDE })
        {
            SubframeSpec wasted = kind(SubframeKind::Fixed, 2);
            wasted.wastedBits = 3;
            StreamOptions options;
            options.bitsPerSample = bps;
            options.blockSize = 256;
            options.assignment = assignment;
            options.subframes = { wasted };
            if (assignment == BVAC_CHANNEL_ASSIGNMENT_MID_SIDE)
            {
                // The mid channel of a mid/side pair loses a bit to the averaging: no wasted bits there.
                SubframeSpec plain = kind(SubframeKind::Fixed, 2);
                // The first recipe is for mid and the second for side. Left 8 and right 0 give mid
                // 4, which has two zero low bits, but side 8, which still has three.
                options.subframes = { plain, wasted };
            }
            auto h = decodeAll(buildStream(shifted, options));
            EXPECT_EQ(h->samples, shifted) << "wasted bits at " << bps << " " << assignment;
            EXPECT_TRUE(h->errors.empty());
        }
    }

    // Escaped partitions with raw residuals, zero-width escapes and 5-bit parameters.
    const Channels noisy = { randomWalk(1024, 16, 1, 3000) };
    SubframeSpec escaped = kind(SubframeKind::Fixed, 1, 3);
    // A 16-bit order-1 residual is the difference of two samples and can reach 65535 in magnitude,
    // as in -32768 - 32767. That needs 17 bits with the sign, so 17-bit raw residuals hold it
    // whatever the walk does.
    escaped.escapeBits = 17;
    SubframeSpec fiveBit = kind(SubframeKind::Fixed, 2, 2);
    fiveBit.fiveBitParameters = true;
    for (const SubframeSpec& spec : { escaped, fiveBit })
    {
        StreamOptions options;
        options.blockSize = 1024;
        options.subframes = { spec };
        auto h = decodeAll(buildStream(noisy, options));
        EXPECT_EQ(h->samples, noisy);
    }
    const Channels ramp = { std::vector<int32_t>(64) };
    Channels line = ramp;
    // A straight line leaves nothing for a second-order predictor to correct: for 0, 5, 10 the
    // residual is 10 - 2 * 5 + 0 = 0. That is why the zero-width escape below can represent it,
    // and a signal with any curve could not be used here.
    for (size_t i = 0; i < 64; ++i)
        line[0][i] = static_cast<int32_t>(5 * i);
    SubframeSpec zeroEscape = kind(SubframeKind::Fixed, 2, 1);
    zeroEscape.escapeBits = 0;
    StreamOptions zeroOptions;
    zeroOptions.blockSize = 64;
    zeroOptions.subframes = { zeroEscape };
    EXPECT_EQ(decodeAll(buildStream(line, zeroOptions))->samples, line);
}

TEST(CodecStreamDecoder, BlockSizesAndChannelCounts)
{
    // The list includes values on both sides of powers of two, such as 255, 256 and 257, and ends
    // at 65535. That is the largest size expected to decode, as the bad header test has 65536
    // refused.
    for (uint32_t blockSize : { 16u, 17u, 192u, 255u, 256u, 257u, 576u, 1000u, 4608u, 32768u, 65535u })
    {
        // Five samples beyond one block force a short final frame. With a block size of 16 the 21
        // samples split into 16 and 5, and the second block has to start at sample 16.
        const Channels input = { randomWalk(blockSize + 5, 16, blockSize, 500) };
        StreamOptions options;
        options.blockSize = blockSize;
        options.subframes = { kind(SubframeKind::Fixed, 2) };
        auto h = decodeAll(buildStream(input, options), { .md5Checking = true });
        EXPECT_EQ(h->samples, input) << blockSize;
        // This is fatal, unlike the checks around it, because the next lines index blocks[1].
        ASSERT_EQ(h->blocks.size(), 2u);
        EXPECT_EQ(h->blocks[1].firstSample, blockSize);
        EXPECT_EQ(h->blocks[1].blockSize, 5u);
        EXPECT_TRUE(h->decoder()->finish());
    }
    // Each channel gets its own seed, so swapped or repeated channels would show up in the
    // comparison. The 700 samples split into frames of 300, 300 and 100.
    for (uint32_t channels = 1; channels <= 8; ++channels)
    {
        Channels input;
        for (uint32_t ch = 0; ch < channels; ++ch)
            input.push_back(randomWalk(700, 24, ch + 100, 40000));
        StreamOptions options;
        options.bitsPerSample = 24;
        options.sampleRate = 96000;
        options.blockSize = 300;
        options.subframes = { kind(SubframeKind::Lpc, 6, 0) };
        auto h = decodeAll(buildStream(input, options), { .md5Checking = true });
        EXPECT_EQ(h->samples, input) << channels;
        EXPECT_EQ(h->decoder()->getChannels(), channels);
        EXPECT_TRUE(h->decoder()->finish());
    }
}

TEST(CodecStreamDecoder, SampleRateCodesAndStreamInfoFallbacks)
{
    for (uint32_t rate : { 8000u, 11025u, 12000u, 44100u, 96000u, 352800u, 705600u })
    {
        const Channels input = { randomWalk(200, 16, rate, 100) };
        StreamOptions options;
        options.sampleRate = rate;
        options.blockSize = 100;
        options.subframes = { kind(SubframeKind::Verbatim) };
        auto h = decodeAll(buildStream(input, options));
        EXPECT_EQ(h->samples, input) << rate;
        EXPECT_EQ(h->decoder()->getSampleRate(), rate);
    }
    // Without STREAMINFO, a frame that leans on it (rate or depth code 0) is unparseable.
    FrameSpec spec;
    spec.rateFromStreamInfo = true;
    spec.subframes = { kind(SubframeKind::Verbatim) };
    const Channels input = { randomWalk(32, 16, 5, 100) };
    // The frame is well formed and lacks only the STREAMINFO its rate refers to. The decoder has
    // to report that once and deliver nothing, rather than assume a rate.
    auto h = decodeAll(bareStream({ buildFrame(spec, input) }));
    EXPECT_TRUE(h->samples.empty());
    EXPECT_EQ(h->count(BVAC_STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM), 1u);
}

TEST(CodecStreamDecoder, MarkerSearchId3AndBareFrames)
{
    const Channels input = stereoWalk(100, 16, 3);
    StreamOptions options;
    options.blockSize = 50;
    options.subframes = { kind(SubframeKind::Fixed, 1) };
    const std::vector<uint8_t> stream = buildStream(input, options);

    // An ID3v2 tag of 300 bytes (size in 7-bit groups) before the marker is skipped.
    std::vector<uint8_t> tagged = { 'I', 'D', '3', 4, 0, 0, 0, 0, 2, 44 };
    // The filler must match the size in the tag: its last two bytes give 2 * 128 + 44 = 300. The
    // ten header bytes are not part of that size, so the marker starts at offset 310.
    tagged.resize(tagged.size() + 300, 0xAB);
    append(tagged, stream);
    auto withTag = decodeAll(tagged);
    EXPECT_EQ(withTag->samples, input);
    EXPECT_TRUE(withTag->errors.empty());

    // Anything but the marker right after a tag fails the search.
    std::vector<uint8_t> badTag = { 'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0, 'X' };
    append(badTag, stream);
    // The harness is used directly because decodeAll would drop the result of the failing call.
    // The state is expected to stay at the metadata search.
    DecoderHarness failing(badTag);
    EXPECT_FALSE(failing.decoder()->processUntilEndOfMetadata());
    EXPECT_EQ(failing.state(), BVAC_STREAM_DECODER_SEARCH_FOR_METADATA);

    // Garbage before the marker: one report per run of non-matching bytes.
    std::vector<uint8_t> garbage = { 1, 2, 3, 'B', 'V', 9, 9 };
    append(garbage, stream);
    auto withGarbage = decodeAll(garbage);
    // The bytes 1, 2, 3 form the first run. B and V match the start of the marker and end that
    // run, and then 9, 9 form the second, which makes two reports.
    EXPECT_EQ(withGarbage->count(BVAC_STREAM_DECODER_ERROR_STATUS_LOST_SYNC), 2u);
    EXPECT_EQ(withGarbage->samples, input);

    // The public format's marker is not ours: no STREAMINFO reaches the client.
    std::vector<uint8_t> foreign = stream;
    std::copy_n("fLaC", 4, foreign.begin());
    auto wrongMarker = decodeAll(foreign, { .respondAll = true });
    // This checks just what reached the client as metadata. Samples and error reports are left
    // open here, and an empty metadata list passes too.
    EXPECT_TRUE(std::none_of(wrongMarker->metadata.begin(), wrongMarker->metadata.end(),
        [](const RecordedMetadata& m) { return m.type == BVAC_METADATA_TYPE_STREAMINFO; }));

    // A bare frame stream decodes from its first frame.
    FrameSpec spec;
    spec.subframes = { kind(SubframeKind::Fixed, 2) };
    // With a fixed block size the number field counts frames, so 0 and 1 place the two halves at
    // samples 0 and 50. In the variable block size frames of later tests the same field holds a
    // sample position.
    auto bare = decodeAll(bareStream({ buildFrame(spec, slice(input, 0, 50)),
        buildFrame({ .number = 1, .subframes = spec.subframes }, slice(input, 50, 50)) }));
    EXPECT_EQ(bare->samples, input);
}

TEST(CodecStreamDecoder, MetadataBlocks)
{
    const Channels input = { randomWalk(64, 16, 8, 100) };
    // Builds a one-frame stream with the given blocks placed between STREAMINFO and the audio. The
    // recorded metadata therefore has STREAMINFO at index 0 and the first extra block at index 1.
    auto streamWith = [&](std::vector<std::vector<uint8_t>> blocks) {
        StreamOptions options;
        options.blockSize = 64;
        options.extraBlocks = std::move(blocks);
        return buildStream(input, options);
    };
    // VORBIS_COMMENT lengths are little-endian, unlike the PICTURE fields below, which are built
    // with be32. The two helpers must not be swapped: 3 written the wrong way round reads as
    // 50331648.
    auto le32 = [](std::vector<uint8_t>& v, uint32_t x) {
        for (int i = 0; i < 4; ++i)
            v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    };

    // Seek tables: length 0 is an empty table, 19 fails.
    {
        auto h
            = decodeAll(streamWith({ metadataBlock(BVAC_METADATA_TYPE_SEEKTABLE, {}, true) }), { .respondAll = true });
        ASSERT_EQ(h->metadata.size(), 2u);
        EXPECT_EQ(h->metadata[1].seekPoints, 0u);
        EXPECT_EQ(h->samples[0], input[0]);
        // A seek point takes 8 + 8 + 2 = 18 bytes, as the table in the seeking test is packed, so
        // 19 bytes leave one byte over and cannot be a whole number of points.
        DecoderHarness bad(streamWith({ metadataBlock(BVAC_METADATA_TYPE_SEEKTABLE, std::vector<uint8_t>(19), true) }));
        EXPECT_FALSE(bad.decoder()->processUntilEndOfMetadata());
        EXPECT_EQ(bad.state(), BVAC_STREAM_DECODER_READ_METADATA);
    }
    // STREAMINFO of length 40 skips its extra bytes; of length 30 fails.
    {
        std::vector<uint8_t> stream = streamWith({});
        // Copies the marker, the block header and the 34-byte body, 42 bytes in all, so that
        // padding can be put in before the frames.
        std::vector<uint8_t> longer(stream.begin(), stream.begin() + 4 + 4 + 34);
        // Index 7 is the low byte of the block length, after the 4 marker bytes, the type byte and
        // two higher length bytes. The new value 40 must equal 34 plus the 6 filler bytes inserted
        // next, or the decoder would look for the frames at the wrong place.
        longer[7] = 40;
        longer.insert(longer.end(), 6, 0xEE);
        longer.insert(longer.end(), stream.begin() + 42, stream.end());
        auto h = decodeAll(longer);
        EXPECT_EQ(h->samples, input);
        std::vector<uint8_t> shorter = stream;
        shorter[7] = 30;
        DecoderHarness bad(shorter);
        EXPECT_FALSE(bad.decoder()->processUntilEndOfMetadata());
        EXPECT_EQ(bad.state(), BVAC_STREAM_DECODER_READ_METADATA);
        EXPECT_TRUE(bad.errors.empty());
    }
    // An APPLICATION block shorter than its id.
    {
        DecoderHarness h(streamWith({ metadataBlock(BVAC_METADATA_TYPE_APPLICATION, { 'a', 'b' }, true) }));
        EXPECT_FALSE(h.decoder()->processUntilEndOfMetadata());
        // This failure ends in a different state from the short seek table and the short
        // STREAMINFO above, which stay in READ_METADATA. Code that looks at the state after a
        // failed metadata call has to expect both.
        EXPECT_EQ(h.state(), BVAC_STREAM_DECODER_MEMORY_ALLOCATION_ERROR);
    }
    // VORBIS_COMMENT: empty vendor is no string; too many comments fail; content short of the
    // length is bad metadata and decoding goes on with the frames; the default filter skips it.
    {
        // The body is 15 bytes: a vendor length of 0, a count of 1, a comment length of 3 and the
        // text a=b. It is kept as the valid base for the padded variant below.
        std::vector<uint8_t> body;
        le32(body, 0);
        le32(body, 1);
        le32(body, 3);
        body.insert(body.end(), { 'a', '=', 'b' });
        auto h = decodeAll(
            streamWith({ metadataBlock(BVAC_METADATA_TYPE_VORBIS_COMMENT, body, true) }), { .respondAll = true });
        ASSERT_EQ(h->metadata.size(), 2u);
        EXPECT_FALSE(h->metadata[1].vendorPresent);
        EXPECT_EQ(h->metadata[1].numComments, 1u);

        std::vector<uint8_t> many;
        le32(many, 0);
        le32(many, 100001);
        many.resize(many.size() + 400, 0);
        DecoderHarness tooMany(
            streamWith({ metadataBlock(BVAC_METADATA_TYPE_VORBIS_COMMENT, many, true) }), { .respondAll = true });
        EXPECT_FALSE(tooMany.decoder()->processUntilEndOfMetadata());
        EXPECT_EQ(tooMany.count(BVAC_STREAM_DECODER_ERROR_STATUS_BAD_METADATA), 1u);

        std::vector<uint8_t> padded = body;
        // The block is now 16 bytes long while its contents still end after 15, so the declared
        // length and the parsed length disagree by one.
        padded.push_back(0);
        auto shortContent = std::make_unique<DecoderHarness>(
            streamWith({ metadataBlock(BVAC_METADATA_TYPE_VORBIS_COMMENT, padded, true) }),
            DecoderHarnessOptions { .respondAll = true });
        EXPECT_FALSE(shortContent->decoder()->processUntilEndOfMetadata());
        // The call fails, yet the state has already moved on to the frames. That is what lets the
        // second call below decode the audio in full, so a false result here does not mean the
        // decoder is finished.
        EXPECT_EQ(shortContent->state(), BVAC_STREAM_DECODER_SEARCH_FOR_FRAME_SYNC);
        EXPECT_EQ(shortContent->count(BVAC_STREAM_DECODER_ERROR_STATUS_BAD_METADATA), 1u);
        shortContent->decoder()->processUntilEndOfStream();
        EXPECT_EQ(shortContent->samples, input);

        // Without respondAll the oversized block that was bad metadata above brings no error, and
        // the one recorded entry is STREAMINFO. A block the filter leaves out is thus not judged
        // by its contents.
        auto skipped = decodeAll(streamWith({ metadataBlock(BVAC_METADATA_TYPE_VORBIS_COMMENT, many, true) }));
        EXPECT_EQ(skipped->metadata.size(), 1u);
        EXPECT_TRUE(skipped->errors.empty());
        EXPECT_EQ(skipped->samples, input);
    }
    // CUESHEET without tracks, PICTURE with an unknown type, and an unknown block type.
    {
        std::vector<uint8_t> cue(128 + 8 + 259 + 1, 0);
        std::vector<uint8_t> picture;
        // Appends to picture itself, so the order of the calls below is the layout of the block.
        auto be32 = [&](uint32_t x) {
            for (int i = 3; i >= 0; --i)
                picture.push_back(static_cast<uint8_t>(x >> (8 * i)));
        };
        // The type 25 is not one the decoder knows. The block is still delivered, with its type
        // expected as 0 further down, and is not treated as bad metadata.
        be32(25);
        // The length of image/png, which follows without a terminator. The 3 written further down
        // likewise counts the picture bytes, and both have to change along with the data.
        be32(9);
        picture.insert(picture.end(), { 'i', 'm', 'a', 'g', 'e', '/', 'p', 'n', 'g' });
        be32(0);
        be32(32);
        be32(32);
        be32(24);
        be32(0);
        be32(3);
        picture.insert(picture.end(), { 1, 2, 3 });
        auto h = decodeAll(
            streamWith({ metadataBlock(BVAC_METADATA_TYPE_CUESHEET, cue, false),
                metadataBlock(BVAC_METADATA_TYPE_PICTURE, picture, false), metadataBlock(100, { 1, 2, 3, 4, 5 }, false),
                metadataBlock(BVAC_METADATA_TYPE_PADDING, std::vector<uint8_t>(10), true) }),
            { .respondAll = true });
        // STREAMINFO plus the four blocks given above. The type 100 block keeps its number, so a
        // client can receive types it has no name for.
        ASSERT_EQ(h->metadata.size(), 5u);
        EXPECT_EQ(h->metadata[1].cueTracks, 0u);
        EXPECT_EQ(h->metadata[2].pictureType, 0u);
        EXPECT_EQ(h->metadata[3].type, 100);
        EXPECT_EQ(h->samples, input);
        EXPECT_TRUE(h->errors.empty());

        std::vector<uint8_t> lying = picture;
        // This is the low byte of the second big-endian word, so the length goes from 9 to 200
        // while the whole block is 44 bytes.
        lying[4 + 3] = 200; // MIME length beyond the block
        auto bad
            = decodeAll(streamWith({ metadataBlock(BVAC_METADATA_TYPE_PICTURE, lying, true) }), { .respondAll = true });
        EXPECT_EQ(bad->count(BVAC_STREAM_DECODER_ERROR_STATUS_BAD_METADATA), 1u);
        EXPECT_TRUE(bad->decoder()->processUntilEndOfStream()); // the next call decodes the frames
        EXPECT_EQ(bad->samples, input);
    }
}

// Places a frame with one damaged header field at sample 0 and an intact frame at sample 1000, and
// expects the second to come through whole whatever was wrong with the first.
TEST(CodecStreamDecoder, BadHeadersAreReportedAndDecodingResumes)
{
    const Channels first = stereoWalk(1000, 16, 40);
    const Channels second = stereoWalk(1000, 16, 41);
    FrameSpec spec;
    spec.variableBlockSize = true;
    spec.subframes = { kind(SubframeKind::Fixed, 2) };
    const BuiltFrame good
        = buildFrame({ .variableBlockSize = true, .number = 1000, .subframes = spec.subframes }, second);

    // One header mutation: the byte offset in the frame, the value to put there, and the error
    // that must be among those reported.
    struct Case
    {
        const char* name;
        size_t index;
        uint8_t value;
        BvacStreamDecoderErrorStatus expected;
    };
    const BuiltFrame original = buildFrame(spec, first);
    // Each value replaces one field and keeps its neighbours. In byte 3, & 0xF1 clears the three
    // sample size bits and 3 << 1 = 0x06 puts code 3 there, while the channel nibble and the
    // reserved bit stay as built. A wider mask would let a case fail for another reason than the
    // one it names.
    const Case cases[] = {
        { "sample rate code 15", 2, static_cast<uint8_t>((original.bytes[2] & 0xF0) | 0x0F),
            BVAC_STREAM_DECODER_ERROR_STATUS_BAD_HEADER },
        { "sample size code 3", 3, static_cast<uint8_t>((original.bytes[3] & 0xF1) | (3 << 1)),
            BVAC_STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM },
        { "channel code 11", 3, static_cast<uint8_t>((original.bytes[3] & 0x0F) | 0xB0),
            BVAC_STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM },
        { "reserved bit", 3, static_cast<uint8_t>(original.bytes[3] | 1),
            BVAC_STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM },
        { "block size 65536", 5, 0xFF, BVAC_STREAM_DECODER_ERROR_STATUS_BAD_HEADER },
    };
    for (const Case& c : cases)
    {
        BuiltFrame broken = original;
        // The field stores the block size minus one. 0xFFFF therefore means 65536, one more than
        // the largest size that decodes, and both bytes have to be 0xFF to get there.
        if (c.index == 5)
            broken.bytes[6] = 0xFF; // both bytes of the 16-bit size field (header: sync, codes, number 0)
        patchFrameHeader(broken, c.index, c.value);
        auto h = decodeAll(bareStream({ broken, good }));
        // At least one and not exactly one, because the search for the next frame runs through the
        // remains of the broken one and may report more on the way.
        EXPECT_GE(h->count(c.expected), 1u) << c.name;
        // No silence stands in for the lost frame: nothing has been decoded before it, so there is
        // no earlier position to fill from.
        ASSERT_EQ(h->blocks.size(), 1u) << c.name;
        EXPECT_EQ(h->blocks[0].firstSample, 1000u) << c.name;
        EXPECT_EQ(h->samples, second) << c.name;
    }

    // A 0xFF right after the sync code: bad header, and the search restarts at that byte.
    std::vector<uint8_t> bytes = { 0xFF, 0xF8 };
    // The good frame itself starts with 0xFF, so that byte is both the invalid header byte and the
    // start of the real sync code. If the search skipped it, the whole frame would be lost.
    append(bytes, good.bytes);
    auto h = decodeAll(bytes);
    EXPECT_EQ(h->count(BVAC_STREAM_DECODER_ERROR_STATUS_BAD_HEADER), 1u);
    EXPECT_EQ(h->samples, second);
}

TEST(CodecStreamDecoder, FalseSyncInsideFrameDataResumesRightAfterIt)
{
    // A frame whose CRC-16 fails (a false sync with a plausible header) hides a real frame in its
    // sample bytes; reading resumes at the false sync + 3 and finds it.
    const Channels hidden = { randomWalk(16, 8, 1, 10) };
    const BuiltFrame real = buildFrame({ .bitsPerSample = 8, .subframes = { kind(SubframeKind::Verbatim) } }, hidden);
    BuiltFrame decoy = buildFrame(
        { .bitsPerSample = 8, .subframes = { kind(SubframeKind::Verbatim) } }, { std::vector<int32_t>(64, 0x11) });
    // The offset lies past the header and a few samples into the data. With verbatim 8-bit samples
    // each value is one whole byte, so a frame can be laid over them without any bit shifting.
    const size_t embedAt = decoy.headerLength + 1 + 1 + 5;
    // Copying after the build leaves the decoy's header and length valid but no longer matches its
    // CRC-16. The decoder therefore reads the whole decoy before it finds out, and has to go back
    // to reach the hidden frame.
    std::copy(real.bytes.begin(), real.bytes.end(), decoy.bytes.begin() + static_cast<ptrdiff_t>(embedAt));
    const Channels after = { randomWalk(16, 8, 2, 10) };
    // Number 1 follows directly on the hidden frame's position, with 16 samples in each, so no
    // silence is put between them and the two join into one run.
    const BuiltFrame next
        = buildFrame({ .bitsPerSample = 8, .number = 1, .subframes = { kind(SubframeKind::Verbatim) } }, after);

    std::vector<int32_t> joined = hidden[0];
    joined.insert(joined.end(), after[0].begin(), after[0].end());
    // Going back over consumed bytes has to give the same result whether or not the client can
    // seek.
    for (bool seekable : { false, true })
    {
        auto h = decodeAll(bareStream({ decoy, next }), { .seekable = seekable });
        EXPECT_EQ(h->count(BVAC_STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH), 1u);
        ASSERT_EQ(h->blocks.size(), 2u);
        EXPECT_EQ(h->samples[0], joined);
    }
}

TEST(CodecStreamDecoder, OutOfRangeSamplesAreRejected)
{
    // A fixed order-1 subframe that decodes to 2^23 in a 24-bit stream.
    FrameSpec spec;
    spec.bitsPerSample = 24;
    spec.subframes = { kind(SubframeKind::Fixed, 1) };
    std::vector<int32_t> samples(32, 0);
    // The largest 24-bit sample is 8388607, and 1 << 23 is 8388608, one too many. The value fits
    // the residual coding and shows up as out of range only after prediction.
    samples[5] = 1 << 23;
    const BuiltFrame bad = buildFrame(spec, { samples });
    const Channels fine = { randomWalk(32, 24, 9, 1000) };
    const BuiltFrame good = buildFrame({ .bitsPerSample = 24, .number = 1, .subframes = spec.subframes }, fine);
    auto h = decodeAll(bareStream({ bad, good }));
    // The frame was built with its own valid checksum, so this status also covers samples outside
    // the declared depth. A client cannot take it as proof that bytes were damaged in transit.
    EXPECT_EQ(h->count(BVAC_STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH), 1u);
    EXPECT_EQ(h->samples, fine);
}

TEST(CodecStreamDecoder, GapsAreFilledWithSilenceWithinLimits)
{
    const Channels a = stereoWalk(4096, 16, 50);
    const Channels b = stereoWalk(4096, 16, 51);
    SubframeSpec fixed = kind(SubframeKind::Fixed, 2);
    // Makes a variable block size frame whose number is its first sample, so a test sets the size
    // of a gap by choosing where the next frame starts.
    auto frameAt = [&](const Channels& c, uint64_t sample, uint32_t rate = 44100) {
        return buildFrame(
            { .sampleRate = rate, .variableBlockSize = true, .number = sample, .subframes = { fixed } }, c);
    };
    auto h = decodeAll(bareStream({ frameAt(a, 0), frameAt(b, 4096 + 10000) }));
    // The 10000 missing samples are filled with blocks of the last frame's size and a remainder:
    // 4096 + 4096 + 1808. The second real frame then starts at 12288 + 1808 = 14096, as its header
    // says.
    const std::vector<std::pair<uint64_t, uint32_t>> expected
        = { { 0, 4096 }, { 4096, 4096 }, { 8192, 4096 }, { 12288, 1808 }, { 14096, 4096 } };
    ASSERT_EQ(h->blocks.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(h->blocks[i].firstSample, expected[i].first);
        EXPECT_EQ(h->blocks[i].blockSize, expected[i].second);
    }
    const auto& left = h->samples[0];
    EXPECT_TRUE(std::equal(a[0].begin(), a[0].end(), left.begin()));
    EXPECT_TRUE(std::all_of(left.begin() + 4096, left.begin() + 14096, [](int32_t v) { return v == 0; }));
    EXPECT_TRUE(std::equal(b[0].begin(), b[0].end(), left.begin() + 14096));

    // At most 50 blocks of the last frame's size, here 16 samples: 800 of the 1000 missing.
    const Channels tiny = stereoWalk(16, 16, 52);
    auto limited = decodeAll(bareStream({ frameAt(tiny, 0), frameAt(tiny, 16 + 1000) }));
    EXPECT_EQ(limited->samples[0].size(), 16u + 800u + 16u);
    // At most 5 seconds (8000 Hz: 40000 samples) even when 50 blocks would allow more.
    const Channels big = stereoWalk(4096, 16, 53);
    // Fifty blocks of 4096 would allow 204800 samples, enough for the whole gap of 100000, so it
    // is the limit of 5 * 8000 = 40000 that applies here.
    auto slow = decodeAll(bareStream({ frameAt(big, 0, 8000), frameAt(big, 4096 + 100000, 8000) }));
    EXPECT_EQ(slow->samples[0].size(), 4096u + 40000u + 4096u);
    // No filling across a change of rate, nor after a block shorter than 16 samples.
    auto rateChange = decodeAll(bareStream({ frameAt(big, 0, 44100), frameAt(big, 10000, 48000) }));
    // The two real blocks and nothing else: the 5904 samples between them stay missing and are not
    // replaced by silence.
    EXPECT_EQ(rateChange->samples[0].size(), 8192u);
    const Channels shortBlock = stereoWalk(15, 16, 54);
    auto afterShort = decodeAll(bareStream({ frameAt(shortBlock, 0), frameAt(big, 1000) }));
    EXPECT_EQ(afterShort->samples[0].size(), 15u + 4096u);
}

namespace
{
// A short encoded stream together with its source samples and the byte offset at which the audio
// starts.
struct SmallStream
{
    Channels input;
    std::vector<uint8_t> bytes;
    size_t firstFrame = 0;
};

SmallStream smallStream()
{
    SmallStream s;
    s.input = stereoWalk(192, 16, 60);
    StreamOptions options;
    options.blockSize = 64;
    options.assignment = BVAC_CHANNEL_ASSIGNMENT_MID_SIDE;
    options.subframes = { kind(SubframeKind::Lpc, 4, 1) };
    s.bytes = buildStream(s.input, options);
    // The sum of marker, block header and STREAMINFO body. It holds as long as no extra metadata
    // block is added to the options above. The 192 samples then follow as three frames of 64.
    s.firstFrame = 4 + 4 + 34;
    return s;
}

// Every delivered block must hold the original samples at its position (or silence, for gaps).
void expectDeliveredBlocksAreGenuine(const DecoderHarness& h, const Channels& input, const std::string& where)
{
    // Two positions are tracked: offset runs through the recorded output, where blocks lie end to
    // end, while firstSample points into the original. They drift apart as soon as samples are
    // missing without a fill.
    size_t offset = 0;
    for (const DeliveredBlock& block : h.blocks)
    {
        // Checked before the pointers are formed, so a block placed beyond the input fails here
        // instead of reading past its end. A fatal failure leaves this helper but not the calling
        // test, whose loop carries on.
        ASSERT_LE(block.firstSample + block.blockSize, input[0].size()) << where;
        for (size_t ch = 0; ch < input.size(); ++ch)
        {
            const auto* got = h.samples[ch].data() + offset;
            const auto* want = input[ch].data() + block.firstSample;
            const bool same = std::equal(got, got + block.blockSize, want);
            const bool silent = std::all_of(got, got + block.blockSize, [](int32_t v) { return v == 0; });
            ASSERT_TRUE(same || silent) << where << " block at " << block.firstSample;
        }
        offset += block.blockSize;
    }
}
} // namespace

TEST(CodecStreamDecoder, TruncationAtEveryByte)
{
    const SmallStream s = smallStream();
    // The loop stops one byte short of the full length, so at least the last frame is incomplete
    // each time. The intact stream is checked separately at the end, where the digest has to pass.
    for (size_t length = 0; length < s.bytes.size(); ++length)
        for (bool seekable : { false, true })
        {
            std::vector<uint8_t> cut(s.bytes.begin(), s.bytes.begin() + static_cast<ptrdiff_t>(length));
            // Reads of 7 bytes at most make header fields and samples straddle two reads, which
            // adds refill boundaries to the cut being tested.
            DecoderHarness h(cut, { .seekable = seekable, .md5Checking = true, .readChunk = 7 });
            h.decoder()->processUntilEndOfStream();
            EXPECT_EQ(h.state(), BVAC_STREAM_DECODER_END_OF_STREAM) << length;
            expectDeliveredBlocksAreGenuine(h, s.input, "cut at " + std::to_string(length));
            // With an early cut nothing is delivered and there are no channels to index, hence the
            // check for empty samples.
            EXPECT_LT(h.samples.empty() ? 0 : h.samples[0].size(), s.input[0].size()) << length;
            // Missing audio never passes the digest check.
            if (length > s.firstFrame)
            {
                EXPECT_FALSE(h.decoder()->finish()) << length;
            }
        }
    DecoderHarness whole(s.bytes, { .md5Checking = true, .readChunk = 7 });
    whole.decoder()->processUntilEndOfStream();
    EXPECT_EQ(whole.samples, s.input);
    EXPECT_TRUE(whole.decoder()->finish());
}

TEST(CodecStreamDecoder, FlippedBitsAreCaughtAndDecodingRecovers)
{
    const SmallStream s = smallStream();
    // Locate the second frame: frames follow the metadata back to back.
    const size_t frameBytes = (s.bytes.size() - s.firstFrame) / 3;
    size_t secondFrame = 0;
    // The search starts behind the first frame's own sync code and accepts a match only beyond
    // half an average frame, so a chance 0xFF 0xF8 near the start is not taken for the second
    // frame.
    for (size_t i = s.firstFrame + 2; i + 1 < s.bytes.size(); ++i)
        if (s.bytes[i] == 0xFF && s.bytes[i + 1] == 0xF8 && i > s.firstFrame + frameBytes / 2)
        {
            secondFrame = i;
            break;
        }
    ASSERT_GT(secondFrame, 0u);
    size_t thirdFrame = 0;
    // There is no break, so the last match wins. It is taken as the start of the third and final
    // frame.
    for (size_t i = secondFrame + 2; i + 1 < s.bytes.size(); ++i)
        if (s.bytes[i] == 0xFF && s.bytes[i + 1] == 0xF8)
            thirdFrame = i;
    ASSERT_GT(thirdFrame, secondFrame);

    // Walks over each bit of the second frame, its header and checksums included.
    for (size_t bit = secondFrame * 8; bit < thirdFrame * 8; ++bit)
    {
        std::vector<uint8_t> damaged = s.bytes;
        // Bits are counted from the top of each byte: bit 9 is in byte 1 with the mask 0x80 >> 1 =
        // 0x40.
        damaged[bit / 8] ^= static_cast<uint8_t>(0x80u >> (bit % 8));
        DecoderHarness h(damaged, { .md5Checking = true });
        h.decoder()->processUntilEndOfStream();
        const std::string where = "bit " + std::to_string(bit - secondFrame * 8);
        EXPECT_EQ(h.state(), BVAC_STREAM_DECODER_END_OF_STREAM) << where;
        EXPECT_FALSE(h.errors.empty()) << where;
        expectDeliveredBlocksAreGenuine(h, s.input, where);
        // The first and last frames survive; the damaged one becomes silence.
        ASSERT_EQ(h.samples.size(), 2u) << where;
        // The total stays at 192 because the lost 64 samples are filled in once the third frame
        // shows where it belongs. Without the fill, the comparison at offset 128 below would not
        // line up.
        ASSERT_EQ(h.samples[0].size(), 192u) << where;
        EXPECT_TRUE(std::equal(s.input[0].begin(), s.input[0].begin() + 64, h.samples[0].begin())) << where;
        EXPECT_TRUE(std::equal(s.input[1].begin() + 128, s.input[1].end(), h.samples[1].begin() + 128)) << where;
        // The silence keeps the timing but not the content, so the digest still has to fail and
        // tell the client that audio was lost.
        EXPECT_FALSE(h.decoder()->finish()) << where;
    }
}

TEST(CodecStreamDecoder, TruncatedRightAfterASyncAtTheBufferEndTerminates)
{
    // The sync code sits in the last word of the reader's 8 KiB buffer and the input ends inside
    // the header: the retry after the failed frame must still move forward.
    for (size_t lead : { size_t { 8186 }, size_t { 8188 }, size_t { 8189 }, size_t { 8190 } })
    {
        std::vector<uint8_t> bytes(lead, 0x00);
        bytes.insert(bytes.end(), { 0xFF, 0xF8, 0x69, 0x18, 0x00 });
        for (bool seekable : { false, true })
        {
            DecoderHarness h(bytes, { .seekable = seekable });
            h.decoder()->processUntilEndOfStream();
            EXPECT_EQ(h.state(), BVAC_STREAM_DECODER_END_OF_STREAM) << lead;
            // A decoder that kept returning to the same sync code would go on asking for data, so
            // the limit on read calls turns such a loop into a visible failure.
            EXPECT_LT(h.readCalls, 50u) << lead;
        }
    }
}

TEST(CodecStreamDecoder, ReadCallbacksThatDeliverNothingEndTheStream)
{
    // Bare callbacks without a harness. The client pointer is the counter in the test body, so
    // that variable must outlive the decoder's use of it.
    struct Silent
    {
        static BvacStreamDecoderReadStatus read(const BvacStreamDecoder*, uint8_t[], size_t* bytes, void* client)
        {
            ++*static_cast<int*>(client);
            *bytes = 0;
            // Claims that there is more to come while delivering zero bytes, which is the
            // contradictory answer being tested.
            return BVAC_STREAM_DECODER_READ_STATUS_CONTINUE;
        }
        static BvacStreamDecoderWriteStatus write(
            const BvacStreamDecoder*, const BvacFrame*, const int32_t* const[], void*)
        {
            return BVAC_STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }
        static void error(const BvacStreamDecoder*, BvacStreamDecoderErrorStatus, void*) {}
    };
    int calls = 0;
    BvacStreamDecoder* decoder = BvacStreamDecoder::create();
    // Init accepts null for the other callbacks when read, write and error are given. With all of
    // them null it is refused, as the lifecycle test shows.
    ASSERT_EQ(decoder->initStream(
                  Silent::read, nullptr, nullptr, nullptr, nullptr, Silent::write, nullptr, Silent::error, &calls),
        BVAC_STREAM_DECODER_INIT_STATUS_OK);
    EXPECT_FALSE(decoder->processUntilEndOfStream());
    EXPECT_EQ(decoder->getState(), BVAC_STREAM_DECODER_END_OF_STREAM);
    // One empty read is enough to end the stream. A second call would mean the decoder polls a
    // client that has nothing to give.
    EXPECT_EQ(calls, 1);
    BvacStreamDecoder::destroy(decoder);
}

TEST(CodecStreamDecoder, LifecycleStatesAndDigest)
{
    const Channels input = stereoWalk(3000, 16, 70);
    StreamOptions options;
    options.blockSize = 1024;
    options.subframes = { kind(SubframeKind::Fixed, 2) };
    const std::vector<uint8_t> stream = buildStream(input, options);

    {
        BvacStreamDecoder* decoder = BvacStreamDecoder::create();
        EXPECT_EQ(decoder->getState(), BVAC_STREAM_DECODER_UNINITIALIZED);
        EXPECT_FALSE(decoder->processSingle());
        EXPECT_FALSE(decoder->flush());
        // finish() succeeds even before init, whereas processSingle and flush are refused in that
        // state.
        EXPECT_TRUE(decoder->finish());
        EXPECT_EQ(decoder->initStream(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            BVAC_STREAM_DECODER_INIT_STATUS_INVALID_CALLBACKS);
        BvacStreamDecoder::destroy(decoder);
        BvacStreamDecoder::destroy(nullptr);
    }
    {
        DecoderHarness h(stream, { .md5Checking = true });
        EXPECT_FALSE(h.decoder()->setMd5Checking(false)); // only while uninitialised
        ASSERT_TRUE(h.decoder()->processUntilEndOfMetadata());
        EXPECT_EQ(h.state(), BVAC_STREAM_DECODER_SEARCH_FOR_FRAME_SYNC);
        EXPECT_EQ(h.decoder()->getTotalSamples(), 3000u);
        // One call delivers one block, so the client can step through the first frame and then let
        // the next call run to the end without losing samples.
        ASSERT_TRUE(h.decoder()->processSingle());
        EXPECT_EQ(h.blocks.size(), 1u);
        ASSERT_TRUE(h.decoder()->processUntilEndOfStream());
        EXPECT_EQ(h.samples, input);
        EXPECT_TRUE(h.decoder()->finish());
        EXPECT_EQ(h.state(), BVAC_STREAM_DECODER_UNINITIALIZED);
    }
    {
        // A wrong digest fails the check; a flush or an all-zero digest disables it.
        std::vector<uint8_t> wrong = stream;
        // The digest is the last 16 bytes of the STREAMINFO body, at offsets 26 to 41, so 4 + 4 +
        // 18 is its first byte. Flipping one bit there leaves the audio untouched.
        wrong[4 + 4 + 18] ^= 1;
        auto bad = decodeAll(wrong, { .md5Checking = true });
        EXPECT_EQ(bad->samples, input);
        EXPECT_FALSE(bad->decoder()->finish());

        DecoderHarness flushed(wrong, { .md5Checking = true });
        flushed.decoder()->processUntilEndOfMetadata();
        // The same wrong digest that failed above now passes, because a flush may drop data and
        // the digest could no longer be expected to match. The flush has to come before finish()
        // for this to count.
        flushed.decoder()->flush();
        flushed.decoder()->processUntilEndOfStream();
        EXPECT_TRUE(flushed.decoder()->finish());

        std::vector<uint8_t> zero = stream;
        std::fill(zero.begin() + 26, zero.begin() + 42, 0);
        auto noDigest = decodeAll(zero, { .md5Checking = true });
        EXPECT_TRUE(noDigest->decoder()->finish());
    }
    {
        // Reset rewinds, also when the client cannot seek; then decoding gives the same samples.
        DecoderHarness h(stream);
        h.decoder()->processUntilEndOfStream();
        h.clearOutput();
        h.seekUnsupported = true;
        // The decoder cannot rewind a client that does not support seeking, so the test moves the
        // input back itself. Without this line the second pass would start at the end of the data.
        h.position = 0;
        EXPECT_TRUE(h.decoder()->reset());
        EXPECT_EQ(h.state(), BVAC_STREAM_DECODER_SEARCH_FOR_METADATA);
        h.decoder()->processUntilEndOfStream();
        EXPECT_EQ(h.samples, input);
        h.seekUnsupported = false;
        // A seek that is unsupported is tolerated by reset, but one that is supported and fails is
        // not, since the input position is then unknown.
        h.seekFails = true;
        EXPECT_FALSE(h.decoder()->reset());
    }
    {
        // A write callback that aborts stops decoding.
        DecoderHarness h(stream, { .abortAfterFirstFrame = true });
        EXPECT_FALSE(h.decoder()->processUntilEndOfStream());
        EXPECT_EQ(h.state(), BVAC_STREAM_DECODER_ABORTED);
        EXPECT_EQ(h.blocks.size(), 1u);
    }
}

// Seeks in three encodings of the same 82920 samples: one with frame sizes, one without a total
// and one with a seek table. The landing sample has to be the same whichever hints are there.
TEST(CodecStreamDecoder, SeekingLandsOnTheExactSample)
{
    const Channels input = stereoWalk(20 * 4096 + 1000, 16, 80);
    StreamOptions options;
    options.subframes = { kind(SubframeKind::Lpc, 8, 3) };
    options.withFrameSizes = true;
    const std::vector<uint8_t> withSizes = buildStream(input, options);
    options.withFrameSizes = false;
    options.withTotal = false;
    const std::vector<uint8_t> withoutTotal = buildStream(input, options);

    // A seek table pointing at every fifth frame.
    options.withTotal = true;
    std::vector<size_t> offsets;
    options.frameOffsets = &offsets;
    // This build is run just to collect the frame offsets and its bytes are dropped. The pointer
    // is cleared afterwards so that the final build does not write to the vector again.
    buildStream(input, options);
    options.frameOffsets = nullptr;
    BitPacker points;
    // Twenty full frames and one of 1000 samples make 21, so the points name frames 0, 5, 10, 15
    // and 20. Targets in between have to be reached from a neighbouring point.
    for (uint32_t frame = 0; frame < offsets.size(); frame += 5)
    {
        points.put(uint64_t { frame } * 4096, 64);
        points.put(offsets[frame], 64);
        points.put(4096, 16);
    }
    options.extraBlocks = { metadataBlock(BVAC_METADATA_TYPE_SEEKTABLE, points.bytes(), true) };
    const std::vector<uint8_t> table = buildStream(input, options);

    // The values sit on and around frame boundaries, and 82919 is the last sample. The step after
    // it reaches the end of the stream, so 30000 and 12 also cover seeking backwards out of that
    // state.
    const uint64_t targets[] = { 0, 1, 4095, 4096, 4097, 50000, 77777, 81919, 81920, 82919, 30000, 12 };
    int streamIndex = 0;
    for (const std::vector<uint8_t>* stream :
        { &withSizes, &withoutTotal, static_cast<const std::vector<uint8_t>*>(&table) })
    {
        SCOPED_TRACE(streamIndex++);
        DecoderHarness h(*stream);
        ASSERT_TRUE(h.decoder()->processUntilEndOfMetadata());
        for (uint64_t target : targets)
        {
            // The harness appends to its records, so they are emptied before each seek to make
            // blocks[0] the one that this seek delivers.
            h.clearOutput();
            // The seek itself delivers the first block, cut to begin at the target. For 50000 the
            // frame starts at 12 * 4096 = 49152, so 848 samples are dropped and 3248 remain.
            ASSERT_TRUE(h.decoder()->seekAbsolute(target)) << target;
            ASSERT_EQ(h.blocks.size(), 1u) << target;
            EXPECT_EQ(h.blocks[0].firstSample, target);
            for (size_t ch = 0; ch < 2; ++ch)
                EXPECT_TRUE(std::equal(
                    h.samples[ch].begin(), h.samples[ch].end(), input[ch].begin() + static_cast<ptrdiff_t>(target)))
                    << target;
            // Decoding carries on from there.
            ASSERT_TRUE(h.decoder()->processSingle());
            // Sample 81920 is where the last frame begins. From there on the seek has already
            // delivered that frame's remainder, and the next step finds the end instead of another
            // block.
            if (target < 81920)
            {
                ASSERT_EQ(h.blocks.size(), 2u) << target;
                EXPECT_EQ(h.blocks[1].firstSample, h.blocks[0].firstSample + h.blocks[0].blockSize) << target;
            }
            else
                EXPECT_EQ(h.state(), BVAC_STREAM_DECODER_END_OF_STREAM);
        }
    }

    DecoderHarness h(withSizes);
    h.decoder()->processUntilEndOfMetadata();
    const BvacStreamDecoderState before = h.state();
    // Valid targets run from 0 to the sample count minus one, so the count itself is refused. The
    // state must not change, which leaves the decoder usable for the seek that follows.
    EXPECT_FALSE(h.decoder()->seekAbsolute(input[0].size()));
    EXPECT_EQ(h.state(), before);
    EXPECT_TRUE(h.decoder()->seekAbsolute(input[0].size() - 1));
    // The same harness could seek a moment ago, so the failure below comes from the missing stream
    // length alone.
    h.lengthUnsupported = true;
    EXPECT_FALSE(h.decoder()->seekAbsolute(10));

    DecoderHarness unseekable(withSizes, { .seekable = false });
    EXPECT_FALSE(unseekable.decoder()->seekAbsolute(10));
}
