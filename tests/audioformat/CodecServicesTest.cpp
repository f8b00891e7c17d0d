/*
 * Tests the small services below the codec: format checks, MD5, bit arithmetic, allocation and the
 * processor query. Most cases sit on both sides of a limit, so that a bound shifted by one is
 * noticed. The digest tests compare against published values or against a plain loop that packs
 * the same bytes, and the two helpers at the top turn a message into digest text. The tests share
 * no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "audioformat/codec/BitMath.h"
#include "audioformat/codec/CodecMemory.h"
#include "audioformat/codec/CpuInfo.h"
#include "audioformat/codec/FormatChecks.h"
#include "audioformat/codec/Md5.h"

namespace
{
// Writes the high half of each byte first, so 0xD4 becomes d4. The parameter is really a pointer,
// and the caller must supply 16 bytes.
std::string hex(const uint8_t digest[16])
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i)
    {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 15];
    }
    return text;
}

// Hashes the message in several updates, to show that the split does not change the digest. The
// number of pieces must not be zero.
std::string md5Of(const std::string& message, size_t pieces = 1)
{
    BvacMd5Context context;
    bvacMd5Init(&context);
    // Adding 1 keeps the step above zero and rounds the pieces up. For 14 bytes in 3 pieces the
    // step is 5, which gives 5, 5 and 4. An empty message skips the loop and goes straight to the
    // final step.
    const size_t step = message.size() / pieces + 1;
    for (size_t i = 0; i < message.size(); i += step)
        bvacMd5Update(
            &context, reinterpret_cast<const uint8_t*>(message.data()) + i, std::min(step, message.size() - i));
    uint8_t digest[16];
    bvacMd5Final(&context, digest);
    return hex(digest);
}
} // namespace

TEST(CodecFormatChecks, SampleRatesAndBlockSizes)
{
    // The largest valid rate, 1048575, is 2 to the power 20 less 1, the most that 20 bits can
    // hold.
    EXPECT_FALSE(bvacFormatSampleRateIsValid(0));
    EXPECT_TRUE(bvacFormatSampleRateIsValid(1048575));
    EXPECT_FALSE(bvacFormatSampleRateIsValid(1048576));
    // 65535 fits in 16 bits as it stands, and 655350 fits when counted in tens of hertz.
    for (uint32_t rate : { 96000u, 88200u, 655350u, 65535u })
        EXPECT_TRUE(bvacFormatSampleRateIsSubset(rate)) << rate;
    // 655360 is 65536 tens, one too many for 16 bits, and 100001 is a multiple of neither 10 nor
    // 1000.
    for (uint32_t rate : { 0u, 655360u, 100001u })
        EXPECT_FALSE(bvacFormatSampleRateIsSubset(rate)) << rate;
    // The largest subset block is 4608 samples at 48000 Hz and 16384 at 96000 Hz, each tested at
    // the limit and one above.
    EXPECT_TRUE(bvacFormatBlockSizeIsSubset(4608, 48000));
    EXPECT_FALSE(bvacFormatBlockSizeIsSubset(4609, 48000));
    EXPECT_TRUE(bvacFormatBlockSizeIsSubset(16384, 96000));
    EXPECT_FALSE(bvacFormatBlockSizeIsSubset(16385, 96000));

    // 1152 is 9 times 128, so it can be halved evenly 7 times. 131072 could be halved 17 times,
    // but the order is capped at 15.
    EXPECT_EQ(bvacFormatMaxRicePartitionOrderFromBlockSize(1152), 7u);
    EXPECT_EQ(bvacFormatMaxRicePartitionOrderFromBlockSize(65536 * 2), 15u);
    // Order 3 would cut 64 samples into partitions of 8, no longer than the predictor order of 8.
    // Order 2 gives partitions of 16.
    EXPECT_EQ(bvacFormatMaxRicePartitionOrderFromBlockSizeLimited(8, 64, 8), 2u);
}

TEST(CodecFormatChecks, SeekTablesLegalityAndSorting)
{
    constexpr uint64_t ph = kBvacSeekPointPlaceholder;
    // Sample numbers have to rise strictly, so the repeated 4096 makes this table illegal. A
    // placeholder between real points is skipped in that comparison.
    std::vector<BvacSeekPoint> duplicate = { { 0, 0, 1 }, { 4096, 10, 1 }, { 4096, 20, 1 } };
    std::vector<BvacSeekPoint> withPlaceholder = { { 0, 0, 1 }, { ph, 0, 0 }, { 4096, 20, 1 } };
    BvacSeekTable table { 3, duplicate.data() };
    EXPECT_FALSE(bvacFormatSeekTableIsLegal(&table));
    table.points = withPlaceholder.data();
    EXPECT_TRUE(bvacFormatSeekTableIsLegal(&table));

    // Sorting drops the second 8192 and fills the freed slot with a placeholder. The returned 3
    // counts samples 0 and 8192 and the placeholder that was there before.
    std::vector<BvacSeekPoint> unsorted = { { 8192, 1, 1 }, { 0, 2, 1 }, { 8192, 3, 1 }, { ph, 0, 0 } };
    BvacSeekTable sortable { 4, unsorted.data() };
    EXPECT_EQ(bvacFormatSeekTableSort(&sortable), 3u);
    EXPECT_EQ(unsorted[0].sampleNumber, 0u);
    EXPECT_EQ(unsorted[1].sampleNumber, 8192u);
    EXPECT_EQ(unsorted[1].streamOffset, 1u); // the first of the equal points is kept
    EXPECT_EQ(unsorted[2].sampleNumber, ph);
    EXPECT_EQ(unsorted[3].sampleNumber, ph);
    BvacSeekTable empty { 0, nullptr };
    EXPECT_EQ(bvacFormatSeekTableSort(&empty), 0u);
}

TEST(CodecFormatChecks, CueSheets)
{
    BvacCueSheetIndex index { 0, 1 };
    BvacCueSheetTrack tracks[2] = {};
    // Track offsets on a CD are multiples of 588 samples, and the closing track has number 170 and
    // no indices. A lead-in of 88200 samples is two seconds at 44100 Hz.
    tracks[0] = { 0, 1, "", true, false, 1, &index };
    tracks[1] = { 588 * 100, 170, "", true, false, 0, nullptr };
    BvacCueSheet sheet {};
    sheet.leadIn = 88200;
    sheet.isCd = true;
    sheet.numTracks = 2;
    sheet.tracks = tracks;
    EXPECT_TRUE(bvacFormatCueSheetIsLegal(&sheet, true));
    // One sample short of two seconds breaks only the CD rule, so the same sheet passes when the
    // CD check is off.
    sheet.leadIn = 88199;
    EXPECT_FALSE(bvacFormatCueSheetIsLegal(&sheet, true));
    EXPECT_TRUE(bvacFormatCueSheetIsLegal(&sheet, false));
    // The valid lead-in is restored first, so that the track number is the only thing wrong in the
    // next check.
    sheet.leadIn = 88200;
    tracks[1].number = 99;
    EXPECT_FALSE(bvacFormatCueSheetIsLegal(&sheet, true));
    tracks[1].number = 170;
    // The first track points at this index, so the change reaches the sheet without touching the
    // track.
    index.number = 2; // first index must be 0 or 1
    EXPECT_FALSE(bvacFormatCueSheetIsLegal(&sheet, false));
    sheet.numTracks = 0;
    EXPECT_FALSE(bvacFormatCueSheetIsLegal(&sheet, false));
}

TEST(CodecFormatChecks, Utf8AndPictures)
{
    struct Case
    {
        std::vector<uint8_t> bytes;
        bool valid;
    };
    // The overlong rows encode U+0000 in two bytes and U+07C0 in three, where fewer would do. The
    // surrogate is U+D800 and the non-character U+FFFE. The valid four-byte row is U+10000, the
    // lowest value that needs four.
    const Case cases[] = {
        { { 'a', 'b' }, true },
        { { 0xE2, 0x82, 0xAC }, true },
        { { 0xC0, 0x80 }, false },       // overlong
        { { 0xE0, 0x9F, 0x80 }, false }, // overlong
        { { 0xED, 0xA0, 0x80 }, false }, // surrogate
        { { 0xEF, 0xBF, 0xBE }, false }, // non-character
        { { 0xF0, 0x90, 0x80, 0x80 }, true },
        { { 0xE2, 0x82 }, false }, // truncated
        { { 0x80 }, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(bvacFormatUtf8IsValid(c.bytes.data(), c.bytes.size()), c.valid) << int { c.bytes[0] };

    // The text is held in an array because its first character is changed later on.
    char mime[] = "image/png";
    uint8_t description[] = { 0xC0, 0x80, 0 };
    BvacPicture picture {};
    picture.mimeType = mime;
    EXPECT_TRUE(bvacFormatPictureIsLegal(&picture));
    picture.description = description;
    EXPECT_FALSE(bvacFormatPictureIsLegal(&picture));
    // The bad description is removed first, so the last check fails for the MIME type alone: 0x7F
    // lies just above the printable range 0x20 to 0x7E.
    picture.description = nullptr;
    mime[0] = 0x7F;
    EXPECT_FALSE(bvacFormatPictureIsLegal(&picture));
}

TEST(CodecMd5, Rfc1321VectorsInPieces)
{
    EXPECT_EQ(md5Of(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5Of("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5Of("message digest", 3), "f96b697d7cb7938d525a2f31aaf161d0");
    const std::string digits = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
    EXPECT_EQ(md5Of(digits), "57edf4a22be3c955ac49da2e2107b67a");
    // MD5 works on blocks of 64 bytes. The step here is 12, so the sixth piece covers bytes 60 to
    // 71 and crosses a block boundary, which exercises the buffering of partial input.
    EXPECT_EQ(md5Of(digits, 7), "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(CodecMd5, SamplesArePackedInterleavedLittleEndian)
{
    const int32_t left[] = { 1 };
    const int32_t right[] = { -1 };
    const int32_t* channels[] = { left, right };
    BvacMd5Context context;
    bvacMd5Init(&context);
    // Two channels, one sample each, two bytes per sample: 1 gives 01 00 and -1 gives FF FF, with
    // the left channel first.
    ASSERT_TRUE(bvacMd5Accumulate(&context, channels, 2, 1, 2));
    uint8_t digest[16];
    bvacMd5Final(&context, digest);
    const uint8_t packed[] = { 0x01, 0x00, 0xFF, 0xFF };
    BvacMd5Context reference;
    bvacMd5Init(&reference);
    bvacMd5Update(&reference, packed, 4);
    uint8_t expected[16];
    bvacMd5Final(&reference, expected);
    EXPECT_EQ(hex(digest), hex(expected));

    // Every shape, specialised or generic, packs the same bytes as a plain loop.
    std::mt19937 rng(9);
    for (uint32_t channelCount = 1; channelCount <= 8; ++channelCount)
        for (uint32_t bytes = 1; bytes <= 4; ++bytes)
        {
            // A length of 37 is not a multiple of 2, 4 or 8, so code that handles samples in
            // groups has a remainder to deal with.
            std::vector<std::vector<int32_t>> signal(channelCount, std::vector<int32_t>(37));
            std::vector<const int32_t*> pointers;
            std::vector<uint8_t> plain;
            for (auto& ch : signal)
            {
                // The values use all 32 bits, so for narrower samples the upper bytes must be
                // dropped and not leak into the digest.
                for (auto& s : ch)
                    s = static_cast<int32_t>(rng());
                pointers.push_back(ch.data());
            }
            // The order is sample, then channel, then byte from the lowest up. This loop is the
            // reference for the packing.
            for (size_t i = 0; i < 37; ++i)
                for (auto& ch : signal)
                    for (uint32_t b = 0; b < bytes; ++b)
                        plain.push_back(static_cast<uint8_t>(static_cast<uint32_t>(ch[i]) >> (8 * b)));
            BvacMd5Context a, b;
            bvacMd5Init(&a);
            bvacMd5Init(&b);
            ASSERT_TRUE(bvacMd5Accumulate(&a, pointers.data(), channelCount, 37, bytes));
            bvacMd5Update(&b, plain.data(), plain.size());
            uint8_t da[16], db[16];
            bvacMd5Final(&a, da);
            bvacMd5Final(&b, db);
            EXPECT_EQ(hex(da), hex(db)) << channelCount << "x" << bytes;
        }
    BvacMd5Context overflow;
    bvacMd5Init(&overflow);
    // Only two channel pointers exist, so the size has to be refused before any sample is read.
    EXPECT_FALSE(bvacMd5Accumulate(&overflow, channels, 0xFFFFFFFFu, 0xFFFFFFFFu, 4)); // size overflows
    bvacMd5Final(&overflow, digest);
}

TEST(CodecServices, BitWidthsAndAllocationLimits)
{
    // Zero needs no bits at all. Two bits hold -2 to 1, so -2 still fits while 2 needs a third.
    EXPECT_EQ(bvacSignedBitsNeeded(0), 0u);
    EXPECT_EQ(bvacSignedBitsNeeded(-1), 2u);
    EXPECT_EQ(bvacSignedBitsNeeded(1), 2u);
    EXPECT_EQ(bvacSignedBitsNeeded(-2), 2u);
    EXPECT_EQ(bvacSignedBitsNeeded(2), 3u);
    // Zero has no logarithm and no leading one bit, so the results 0 here and 32 below are fixed
    // conventions that callers can rely on.
    EXPECT_EQ(bvacFloorLog2(0), 0u);
    EXPECT_EQ(bvacFloorLog2(0x80000000u), 31u);
    EXPECT_EQ(bvacFloorLog2Wide(uint64_t { 1 } << 40), 40u);
    EXPECT_EQ(bvacCountLeadingZeros(0), 32u);

    // The byte count of this array would wrap around to a small number. The request must fail, or
    // the caller would get a block far smaller than it asked for.
    EXPECT_EQ(bvacMallocArray(SIZE_MAX / 2, 4), nullptr);
    EXPECT_EQ(bvacMallocSampleBuffer(SIZE_MAX - 2), nullptr);
    EXPECT_EQ(bvacMallocStringBytes(SIZE_MAX), nullptr);
    // A request for zero elements still returns a block, so a null result can be read as failure.
    void* block = bvacMallocArray(0, 8);
    EXPECT_NE(block, nullptr);
    // The result goes into a separate variable, because assigning null to block would lose the
    // only pointer to memory that still has to be freed.
    void* kept = bvacReallocArray(block, SIZE_MAX / 4, 8);
    EXPECT_EQ(kept, nullptr); // the old block stays valid
    block = bvacReallocArray(block, 0, 24);
    EXPECT_NE(block, nullptr);
    bvacFree(block);

    int32_t* aligned = nullptr;
    int32_t* owner = nullptr;
    // The samples are used through aligned, but the memory is released through owner.
    ASSERT_TRUE(bvacAllocAlignedInt32(16, &owner, &aligned));
    int32_t* first = owner;
    EXPECT_FALSE(bvacAllocAlignedInt32(SIZE_MAX / 2, &owner, &aligned));
    EXPECT_EQ(owner, first); // a failed allocation keeps the previous block
    bvacFree(owner);

    BvacPartitionedRiceContents contents;
    bvacRiceContentsInit(&contents);
    ASSERT_TRUE(bvacRiceContentsEnsureSize(&contents, 0));
    EXPECT_NE(contents.parameters, nullptr);
    ASSERT_TRUE(bvacRiceContentsEnsureSize(&contents, 6));
    // Order 6 means 64 partitions, so index 63 is the last entry. Its value must survive the later
    // request for order 3, which needs only 8.
    contents.rawBits[63] = 5;
    ASSERT_TRUE(bvacRiceContentsEnsureSize(&contents, 3)); // smaller orders change nothing
    EXPECT_EQ(contents.rawBits[63], 5u);
    bvacRiceContentsClear(&contents);
    EXPECT_EQ(contents.parameters, nullptr);
}

TEST(CodecServices, ProcessorQuery)
{
    BvacCpuInfo info;
    bvacCpuInfo(&info);
#if defined(__x86_64__)
    EXPECT_EQ(info.type, BVAC_CPUINFO_TYPE_X86_64);
    EXPECT_TRUE(info.useVectorCode);
    // The compiler's own processor detection is an independent reading of the same registers:
    // every flag the kernel choice depends on, and the rest of leaf 1, must agree with it.
    __builtin_cpu_init();
    const struct
    {
        const char* name;
        bool ours;
        bool compilers;
    } flags[] = {
        { "cmov", info.cmov, __builtin_cpu_supports("cmov") != 0 },
        { "mmx", info.mmx, __builtin_cpu_supports("mmx") != 0 },
        { "sse", info.sse, __builtin_cpu_supports("sse") != 0 },
        { "sse2", info.sse2, __builtin_cpu_supports("sse2") != 0 },
        { "sse3", info.sse3, __builtin_cpu_supports("sse3") != 0 },
        { "ssse3", info.ssse3, __builtin_cpu_supports("ssse3") != 0 },
        { "sse4.1", info.sse41, __builtin_cpu_supports("sse4.1") != 0 },
        { "sse4.2", info.sse42, __builtin_cpu_supports("sse4.2") != 0 },
        { "intel", info.intel, __builtin_cpu_is("intel") != 0 },
    };
    for (const auto& flag : flags)
        EXPECT_EQ(flag.ours, flag.compilers) << flag.name;
    uint32_t a, b, c, d;
    // A leaf the processor does not offer must give zeros in all four registers. The OR is zero
    // only if each of them is.
    bvacCpuQuery(0x7FFFFFFF, &a, &b, &c, &d); // above the highest basic leaf
    EXPECT_EQ(a | b | c | d, 0u);
#else
    // On other processors the query must leave vector code switched off.
    EXPECT_FALSE(info.useVectorCode);
#endif
}
