// Writes the fuzzer's seed corpus: small valid streams covering every subframe type, channel
// assignment, metadata block and framing variant, each behind the fuzzer's 3 option bytes.
//   stream_decoder_seeds <output folder>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "StreamBuilder.h"

using namespace obx::test;

namespace
{
// A random walk clamped to the signed range of bps bits. The seed fixes the mt19937 sequence, so a
// rerun gives the same samples.
std::vector<int32_t> walk(size_t n, uint32_t bps, uint32_t seed)
{
    std::mt19937 rng(seed);
    const int64_t high = (int64_t { 1 } << (bps - 1)) - 1;
    // The largest move per sample. For 16 bits high is 32767 and step 511; for 4 bits high is 7,
    // the division gives 0 and max raises it to 1, so the walk still moves.
    const int64_t step = std::max<int64_t>(1, high / 64);
    int64_t value = 0;
    std::vector<int32_t> out(n);
    for (auto& v : out)
    {
        // The remainder lies in 0..2 * step, and subtracting step centres it on zero. The cast to
        // a signed type comes before the subtraction, which could otherwise wrap. 64-bit sums
        // leave room to clamp 32-bit walks.
        value = std::clamp<int64_t>(value + static_cast<int64_t>(rng() % (2 * step + 1)) - step, -high - 1, high);
        v = static_cast<int32_t>(value);
    }
    return out;
}

// Each stream twice: with checksums checked, and with them skipped (seek byte's top bit).
void write(const std::string& folder, const std::string& name, uint8_t options, const std::vector<uint8_t>& stream)
{
    for (uint8_t seekHigh : { uint8_t { 0x01 }, uint8_t { 0x81 } })
    {
        // The fuzzer masks off the top bit of seekHigh, so both variants carry the same seek
        // target: 0x01 and 0x10 give 272.
        std::vector<uint8_t> bytes = { options, seekHigh, 0x10 };
        append(bytes, stream);
        const std::string file = folder + "/" + name + (seekHigh & 0x80 ? "_unchecked" : "");
        // The temporary ofstream closes the file at the end of the statement. It does not create
        // folders, so the output folder has to exist.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

SubframeSpec sub(SubframeKind kind, uint32_t order, uint32_t partitionOrder = 0)
{
    SubframeSpec s;
    s.kind = kind;
    s.order = order;
    s.partitionOrder = partitionOrder;
    // Set for Lpc alone; the precision below is filled in for every kind.
    s.fitLpc = kind == SubframeKind::Lpc;
    s.precision = 12;
    return s;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 1;
    }
    const std::string folder = argv[1];
    // 96 samples per channel make three blocks of 32. Different seeds keep the channels from being
    // identical.
    const std::vector<std::vector<int32_t>> stereo16 = { walk(96, 16, 1), walk(96, 16, 2) };

    // One options object serves the four streams that follow: each replaces the assignment and
    // subframes, while the block size of 32 carries over.
    StreamOptions options;
    options.blockSize = 32;
    options.subframes = { sub(SubframeKind::Fixed, 2, 1) };
    write(folder, "fixed_independent", 0x05, buildStream(stereo16, options));

    options.assignment = BVAC_CHANNEL_ASSIGNMENT_MID_SIDE;
    options.subframes = { sub(SubframeKind::Lpc, 4, 2) };
    // 0x2D combines one-byte reads (0x01), a seekable input (0x04), the digest check (0x08) and a
    // seek (0x20). The target 272 lies past this stream's 96 samples.
    write(folder, "lpc_mid_side_md5_seek", 0x2D, buildStream(stereo16, options));

    options.assignment = BVAC_CHANNEL_ASSIGNMENT_LEFT_SIDE;
    options.subframes = { sub(SubframeKind::Verbatim, 0) };
    write(folder, "verbatim_left_side_small_reads", 0x06, buildStream(stereo16, options));

    options.assignment = BVAC_CHANNEL_ASSIGNMENT_RIGHT_SIDE;
    options.subframes = { sub(SubframeKind::Constant, 0) };
    // Both channels are constant, so their difference is too: 5 - (-3) = 8.
    write(folder, "constant_right_side", 0x04,
        buildStream({ std::vector<int32_t>(64, 5), std::vector<int32_t>(64, -3) }, options));

    StreamOptions deep;
    deep.bitsPerSample = 32;
    deep.blockSize = 24;
    deep.assignment = BVAC_CHANNEL_ASSIGNMENT_MID_SIDE;
    deep.subframes = { sub(SubframeKind::Fixed, 1) };
    // At 32 bits the difference of two channels can need 33 bits. Option 0x80 adds the fuzzer's
    // second seek after a reset, here to 272 / 2 = 136.
    write(folder, "bps32_mid_side", 0xA5, buildStream({ walk(48, 32, 3), walk(48, 32, 4) }, deep));

    StreamOptions odd;
    odd.bitsPerSample = 5;
    odd.blockSize = 20;
    odd.subframes = { sub(SubframeKind::Lpc, 2) };
    odd.subframes[0].wastedBits = 1;
    // A 4-bit walk stays in -8..7; doubled, it is -16..14, which fits 5 bits and leaves the lowest
    // bit zero, as the one wasted bit requires.
    std::vector<int32_t> even = walk(40, 4, 5);
    for (auto& v : even)
        v *= 2;
    write(folder, "bps5_wasted_bits", 0x0C, buildStream({ even }, odd));

    StreamOptions escaped;
    escaped.blockSize = 32;
    escaped.subframes = { sub(SubframeKind::Fixed, 1, 2) };
    // A 16-bit walk moves by at most 511 per sample, so first-order differences fit in 12 signed
    // bits.
    escaped.subframes[0].escapeBits = 12;
    write(folder, "escaped_partitions", 0x00, buildStream({ walk(64, 16, 6) }, escaped));

    // Every metadata block type, reported.
    StreamOptions meta;
    meta.blockSize = 16;
    std::vector<uint8_t> comment = { 0, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 'a', '=', 'b' };
    std::vector<uint8_t> cue(128 + 8 + 259 + 1, 0);
    // Must come before the appends below: back() is still the last byte of the cue sheet's own
    // part here, and would be an index byte later. The same goes for track.back().
    cue.back() = 1;
    std::vector<uint8_t> track(8 + 1 + 12 + 14 + 1, 0);
    track[8] = 1;
    track.back() = 1;
    std::vector<uint8_t> index(12, 0);
    append(cue, track);
    append(cue, index);
    std::vector<uint8_t> seek(18, 0);
    seek[17] = 16;
    std::vector<uint8_t> picture = { 0, 0, 0, 3, 0, 0, 0, 3, 'a', '/', 'b', 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
        8, 0, 0, 0, 0, 0, 0, 0, 2, 7, 7 };
    // Only the padding block, last in the list, passes true.
    meta.extraBlocks = { metadataBlock(BVAC_METADATA_TYPE_VORBIS_COMMENT, comment, false),
        metadataBlock(BVAC_METADATA_TYPE_CUESHEET, cue, false),
        metadataBlock(BVAC_METADATA_TYPE_SEEKTABLE, seek, false),
        metadataBlock(BVAC_METADATA_TYPE_PICTURE, picture, false),
        metadataBlock(BVAC_METADATA_TYPE_APPLICATION, { 'a', 'p', 'p', 'l', 9 }, false),
        metadataBlock(BVAC_METADATA_TYPE_PADDING, { 0, 0, 0 }, true) };
    // 0x34 includes 0x10, which makes the fuzzer call setMetadataRespondAll, besides a seekable
    // input and a seek.
    write(folder, "all_metadata", 0x34, buildStream({ walk(32, 16, 7) }, meta));

    // A bare frame stream with variable block sizes and a gap, behind an ID3v2 tag elsewhere.
    FrameSpec variable;
    variable.variableBlockSize = true;
    variable.subframes = { sub(SubframeKind::Fixed, 3) };
    // Built from frames alone, with no stream header in front.
    std::vector<uint8_t> bare = buildFrame(variable, { walk(20, 16, 8) }).bytes;
    // The second frame is numbered 60 although the first holds just 20 samples, which makes the
    // gap.
    variable.number = 60;
    append(bare, buildFrame(variable, { walk(20, 16, 9) }).bytes);
    write(folder, "bare_variable_gap", 0x04, bare);

    std::vector<uint8_t> tagged = { 'I', 'D', '3', 4, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4 };
    StreamOptions plain;
    plain.blockSize = 192;
    plain.sampleRate = 22050;
    plain.subframes = { sub(SubframeKind::Lpc, 8, 2) };
    // Appended behind the tag, so the decoder meets 14 other bytes before the stream begins.
    append(tagged, buildStream({ walk(384, 16, 10) }, plain));
    write(folder, "id3_tagged", 0x0F, tagged);
    return 0;
}
