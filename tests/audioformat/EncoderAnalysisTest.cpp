/*
 * Checks the decisions an encoder makes before it writes a subframe: which windows a text asks for
 * and what they look like, which Rice parameters and partition order suit a residual, and which
 * LPC precisions may be written. The window tests turn text into specifications with a local
 * helper and hand those to the window function. The Rice tests work from sums and residuals whose
 * best coding can be worked out by hand. Only the subframe test needs a real encoder, whose output
 * is thrown away.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "audioformat/codec/Apodization.h"
#include "audioformat/codec/CodecMemory.h"
#include "audioformat/codec/FormatChecks.h"
#include "audioformat/codec/ResidualCoding.h"
#include "audioformat/codec/StreamEncoderPrivate.h"

namespace
{
// Copies just the entries that the parser counted out of the fixed array, so tests can compare
// sizes and index the result directly.
std::vector<BvacApodizationSpec> parse(const std::string& text)
{
    BvacApodizationSpec specs[kBvacMaxApodizations];
    const uint32_t count = bvacParseApodization(text.c_str(), specs);
    return std::vector<BvacApodizationSpec>(specs, specs + count);
}

// This is what a text without a usable entry turns into. Comparing p exactly works because 0.5 has
// an exact float form.
bool isDefaultTukey(const std::vector<BvacApodizationSpec>& specs)
{
    return specs.size() == 1 && specs[0].type == BVAC_APODIZATION_TUKEY && specs[0].p == 0.5f;
}

// The last entry gets a semicolon too, so another entry can be appended directly: two times "hann"
// gives "hann;hann;".
std::string repeat(const std::string& entry, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += entry + ";";
    return out;
}
} // namespace

TEST(CodecApodization, ParsesEntries)
{
    // Out-of-range parameters, unknown names and names that are only prefixes are skipped.
    for (const char* skipped :
        { "tukey(1.5)", "gauss(0.7)", "gauss(0)", "foo;bar", "", "hanning", " hann", "subdivide_tukey(1)", "tukey(" })
        EXPECT_TRUE(isDefaultTukey(parse(skipped))) << skipped;

    // The empty entry between the semicolons is dropped without bringing in the default, since
    // other entries are valid.
    auto specs = parse("hann;;welch");
    ASSERT_EQ(specs.size(), 2u);
    EXPECT_EQ(specs[0].type, BVAC_APODIZATION_HANN);
    EXPECT_EQ(specs[1].type, BVAC_APODIZATION_WELCH);

    specs = parse("tukey(0.25);gauss(2e-1);blackman_harris_4term_92db");
    ASSERT_EQ(specs.size(), 3u);
    EXPECT_EQ(specs[0].p, 0.25f);
    EXPECT_EQ(specs[1].type, BVAC_APODIZATION_GAUSS);
    // Exact equality means the exponent form must give the same float as the literal.
    EXPECT_EQ(specs[1].stddev, 0.2f);
    EXPECT_EQ(specs[2].type, BVAC_APODIZATION_BLACKMAN_HARRIS_4TERM_92DB_SIDELOBE);

    // Three parts with the default overlap 0.1 (u = 1/9).
    specs = parse("partial_tukey(3)");
    ASSERT_EQ(specs.size(), 3u);
    // Part i starts at i / (3 + u) and ends at (i + 1 + u) / (3 + u). With 3 + u = 3.1111 the
    // second part runs from 1 / 3.1111 = 0.3214 to 2.1111 / 3.1111 = 0.6786, so neighbours share
    // about 0.036 of the block.
    const float starts[] = { 0.0f, 0.3214f, 0.6429f };
    const float ends[] = { 0.3571f, 0.6786f, 1.0f };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(specs[i].type, BVAC_APODIZATION_PARTIAL_TUKEY);
        EXPECT_EQ(specs[i].p, 0.2f);
        EXPECT_NEAR(specs[i].start, starts[i], 1e-4) << i;
        EXPECT_NEAR(specs[i].end, ends[i], 1e-4) << i;
    }

    // A single part has nothing to punch out, so a plain Tukey window is expected, with the third
    // argument as its p.
    specs = parse("punchout_tukey(1/0.5/0.3)");
    ASSERT_EQ(specs.size(), 1u);
    EXPECT_EQ(specs[0].type, BVAC_APODIZATION_TUKEY);
    EXPECT_EQ(specs[0].p, 0.3f);

    specs = parse("punchout_tukey(2)");
    ASSERT_EQ(specs.size(), 2u);
    EXPECT_EQ(specs[1].type, BVAC_APODIZATION_PUNCHOUT_TUKEY);

    EXPECT_EQ(parse(repeat("hann", 31) + "partial_tukey(4)").size(), 31u); // 31 + 4 is not below 32
    // 27 + 4 = 31 is below 32, so the four parts fit. The next line shows that single entries may
    // fill the last slot too and that the surplus of 40 is dropped.
    EXPECT_EQ(parse(repeat("hann", 27) + "partial_tukey(4)").size(), 31u);
    EXPECT_EQ(parse(repeat("hann", 40)).size(), 32u);

    specs = parse("subdivide_tukey(3)");
    ASSERT_EQ(specs.size(), 1u);
    EXPECT_EQ(specs[0].type, BVAC_APODIZATION_SUBDIVIDE_TUKEY);
    EXPECT_EQ(specs[0].parts, 3u);
    // The default p of 0.5 is shared out over the three parts.
    EXPECT_FLOAT_EQ(specs[0].p, 0.5f / 3.0f);
    specs = parse("subdivide_tukey(4/2)");
    ASSERT_EQ(specs.size(), 1u);
    EXPECT_FLOAT_EQ(specs[0].p, 0.25f); // p clamped to 1, then divided by the parts
}

TEST(CodecApodization, WindowShapes)
{
    const uint32_t length = 4096;
    std::vector<float> w(length), hann(length);

    // The two ends of the taper range: p = 0 leaves a rectangle of ones, and p = 1 must equal the
    // Hann window bit for bit.
    auto specs = parse("tukey(0)");
    bvacComputeWindow(specs[0], w.data(), length);
    EXPECT_EQ(w, std::vector<float>(length, 1.0f));
    bvacComputeWindow(parse("tukey(1)")[0], w.data(), length);
    bvacComputeWindow(parse("hann")[0], hann.data(), length);
    EXPECT_EQ(w, hann);

    // Partial windows are zero outside their part and one in its middle.
    for (const BvacApodizationSpec& part : parse("partial_tukey(3)"))
    {
        bvacComputeWindow(part, w.data(), length);
        // The products are truncated to sample indices. The second of three parts gets 0.32143 *
        // 4096 = 1316 and 0.67857 * 4096 = 2779, with its middle at 2047.
        const auto s = static_cast<uint32_t>(part.start * length);
        const auto e = static_cast<uint32_t>(part.end * length);
        for (uint32_t n = 0; n < length; ++n)
        {
            // The part is half open: index s belongs to it and index e does not.
            if (n < s || n >= e)
            {
                ASSERT_EQ(w[n], 0.0f) << n;
            }
        }
        EXPECT_EQ(w[(s + e) / 2], 1.0f);
        // One sample into the part the taper must have begun but still be low, which shows that
        // the window does not jump up at its edge.
        EXPECT_GT(w[s + 1], 0.0f);
        EXPECT_LT(w[s + 1], 0.1f);
    }
    // Punch-out windows are zero inside theirs.
    for (const BvacApodizationSpec& part : parse("punchout_tukey(3)"))
    {
        bvacComputeWindow(part, w.data(), length);
        const auto s = static_cast<uint32_t>(part.start * length);
        const auto e = static_cast<uint32_t>(part.end * length);
        for (uint32_t n = s; n < e; ++n)
            ASSERT_EQ(w[n], 0.0f) << n;
    }

    // Every shape is finite, symmetric where it should be, and at most 1 in the middle.
    for (const char* name :
        { "bartlett", "bartlett_hann", "blackman", "blackman_harris_4term_92db", "connes", "flattop", "gauss(0.3)",
            "hamming", "hann", "kaiser_bessel", "nuttall", "rectangle", "triangle", "welch", "tukey(0.5)" })
        for (uint32_t n : { 5u, 64u, 4095u })
        {
            // The buffer has 4096 places, more than the longest length here, so it serves each
            // shape in turn.
            bvacComputeWindow(parse(name)[0], w.data(), n);
            for (uint32_t i = 0; i < n; ++i)
                ASSERT_TRUE(std::isfinite(w[i])) << name << " " << i;
            // At an even length no sample lies on the centre: for 64 it is at 31.5, while index 32
            // is tested. The tolerance covers that half step.
            EXPECT_NEAR(w[n / 2], 1.0f, 0.05f) << name << " " << n;
            // Indices 1 and n - 2 mirror each other; the comparison is one step in from the ends.
            EXPECT_NEAR(w[1], w[n - 2], 1e-3f) << name << " " << n;
        }
}

TEST(CodecApodization, SubdivisionSteps)
{
    // Runs the iterator from depth 1, part 0 until it returns false and notes each stop. The step
    // variable carries the whole state between calls.
    const auto steps = [](uint32_t parts, uint32_t blockSize) {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        BvacSubdivisionStep step { 1, 0 };
        while (bvacSubdivisionNext(parts, blockSize, &step))
            out.emplace_back(step.depth, step.part);
        return out;
    };
    using Steps = std::vector<std::pair<uint32_t, uint32_t>>;
    // Depth 2 stops at parts 0 and 2, whereas depth 3 goes through 0 to 5 without a gap.
    EXPECT_EQ(
        steps(3, 4096), (Steps { { 2, 0 }, { 2, 2 }, { 3, 0 }, { 3, 1 }, { 3, 2 }, { 3, 3 }, { 3, 4 }, { 3, 5 } }));
    EXPECT_EQ(steps(2, 4096), (Steps { { 2, 0 }, { 2, 2 } }));
    EXPECT_TRUE(steps(3, 64).empty()); // 64 / 2 = 32 samples give nothing
    // 66 / 2 = 33 is just enough for depth 2, but 66 / 3 = 22 is too short for depth 3, which is
    // left out.
    EXPECT_EQ(steps(3, 66), (Steps { { 2, 0 }, { 2, 2 } }));
}

TEST(CodecResidualCoding, RiceParametersFromSums)
{
    // The expected value is the smallest k for which count << k reaches the sum. 16 << 0 covers 16
    // but not 17, and a mean of 1000 needs k = 10 because 2^9 = 512 is too small.
    EXPECT_EQ(bvacRiceParameterForSum(0, 16), 0u);
    EXPECT_EQ(bvacRiceParameterForSum(1, 16), 0u);
    EXPECT_EQ(bvacRiceParameterForSum(16, 16), 0u);
    EXPECT_EQ(bvacRiceParameterForSum(17, 16), 1u);
    EXPECT_EQ(bvacRiceParameterForSum(16 * 1000, 16), 10u);
    EXPECT_EQ(bvacRiceParameterForSum((uint64_t { 1 } << 22) + 1, 1), 23u);
    EXPECT_EQ(bvacRiceParameterForSum(uint64_t { 1 } << 40, 1), 40u);

    // Two partitions: an all-zero one costs one bit per residual, a loud one is limited.
    const uint64_t sums[] = { 0, uint64_t { 1 } << 40 };
    uint32_t parameters[2] = {};
    uint32_t bits = 0;
    ASSERT_TRUE(bvacEstimateRiceParameters(sums, 20, 0, 1, 15, parameters, &bits));
    EXPECT_EQ(parameters[0], 0u);
    // The mean asks for far more, but the limit of 15 is exclusive, so 14 is the largest choice.
    EXPECT_EQ(parameters[1], 14u);
    // Four bits for the parameter, ten residuals at 1 + 14 bits each, the sum shifted down by 14 -
    // 1, and half a bit per residual taken off again.
    const uint64_t loud = 4 + 15 * 10 + ((uint64_t { 1 } << 40) >> 13) - 5;
    EXPECT_EQ(bits, std::min<uint64_t>(6 + (4 + 10 - 5) + loud, kBvacRiceSizeLimit));
    // Partition 0 holding nothing but warm-up samples cannot be coded.
    EXPECT_FALSE(bvacEstimateRiceParameters(sums, 16, 8, 1, 15, parameters, &bits));
}

TEST(CodecResidualCoding, PartitionOrderLimits)
{
    // 1152 = 9 * 2^7, so it can be halved evenly seven times.
    EXPECT_EQ(bvacFormatMaxRicePartitionOrderFromBlockSize(1152), 7u);

    BvacResidualCodingWork work {};
    work.sumsKernel = bvacComputePartitionSums;
    // 128 places hold the sums of order 6 and of the lower orders together: 64 + 32 + ... + 1 =
    // 127.
    work.partitionSums = new uint64_t[2 << 6];
    // The scratch contents and the result need room for 2^6 parameters before the search, whose
    // highest order is 6.
    for (auto& scratch : work.scratch)
    {
        bvacRiceContentsInit(&scratch);
        ASSERT_TRUE(bvacRiceContentsEnsureSize(&scratch, 6));
    }
    BvacPartitionedRiceContents contents;
    bvacRiceContentsInit(&contents);
    ASSERT_TRUE(bvacRiceContentsEnsureSize(&contents, 6));
    BvacEntropyCodingMethod method {};
    method.contents = &contents;

    // Predictor order 8 at block size 64: loud and silent stretches of 16 favour the finest
    // order, but 64 >> 3 = 8 leaves partition 0 nothing, so order 2 is the highest usable.
    std::vector<int32_t> residual(64 - 8);
    // Adding 8 turns a residual index into a block position. Positions 8 to 15 and 32 to 47 are
    // loud, 16 to 31 and 48 to 63 silent, so partitions of 16 separate them exactly.
    for (size_t i = 0; i < residual.size(); ++i)
        residual[i] = ((i + 8) / 16) % 2 == 0 ? 30000 - static_cast<int32_t>(i) : 0;
    const uint32_t bits = bvacChooseResidualCoding(&work, residual.data(), 64, 8, 0, 6, 16, 15, &method);
    EXPECT_EQ(method.partitionOrder, 2u);
    EXPECT_EQ(method.type, BVAC_ENTROPY_CODING_METHOD_PARTITIONED_RICE);
    EXPECT_EQ(contents.parameters[1], 0u);
    EXPECT_GT(contents.parameters[0], 10u);
    // The 56 residuals must cost less than they would at a flat 17 bits each.
    EXPECT_LT(bits, 56u * 17u);

    // Residuals that need a parameter of 15 or more take the 5-bit parameter method.
    std::mt19937 rng(8);
    std::vector<int32_t> loud(64);
    // Spreads the values over -2^23 to 2^23 - 1; the fixed seed repeats the same block in each
    // run.
    for (auto& v : loud)
        v = static_cast<int32_t>(rng() % (1u << 24)) - (1 << 23);
    // The limit of 31 admits the larger parameters. The method still holds the first type from the
    // call above, so this call has to change it.
    bvacChooseResidualCoding(&work, loud.data(), 64, 0, 0, 6, 24, 31, &method);
    EXPECT_EQ(method.type, BVAC_ENTROPY_CODING_METHOD_PARTITIONED_RICE2);

    delete[] work.partitionSums;
    for (auto& scratch : work.scratch)
        bvacRiceContentsClear(&scratch);
    bvacRiceContentsClear(&contents);
}

namespace
{
// Takes the bytes and reports success, so an encoder can be initialised where the test has no use
// for its output.
BvacStreamEncoderWriteStatus discard(const BvacStreamEncoder*, const uint8_t[], size_t, uint32_t, uint32_t, void*)
{
    return BVAC_STREAM_ENCODER_WRITE_STATUS_OK;
}
} // namespace

TEST(CodecSubframeWriter, LpcPrecisionIsOneToFifteenBits)
{
    // Precision code 15 is invalid, so a precision of 16 bits must never reach the stream.
    for (const auto& [precision, written] :
        { std::pair { 15u, true }, std::pair { 1u, true }, std::pair { 16u, false }, std::pair { 0u, false } })
    {
        // Each case gets a new encoder, because a refused subframe leaves an error state that
        // would spoil the next case.
        BvacStreamEncoder* encoder = BvacStreamEncoder::create();
        encoder->setChannels(1);
        ASSERT_EQ(encoder->initStream(discard, nullptr, nullptr, nullptr, nullptr), BVAC_STREAM_ENCODER_INIT_STATUS_OK);
        const int32_t samples[4] = { 1, 2, 3, 4 };
        // Four samples less one warm-up sample leave three residuals.
        const int32_t residual[3] = { 0, 0, 0 };
        BvacPartitionedRiceContents contents;
        bvacRiceContentsInit(&contents);
        // Partition order 0 means one partition, so room for a single parameter is enough.
        ASSERT_TRUE(bvacRiceContentsEnsureSize(&contents, 0));
        contents.parameters[0] = 0;
        BvacSubframe subframe {};
        subframe.type = BVAC_SUBFRAME_TYPE_LPC;
        subframe.data.lpc.order = 1;
        subframe.data.lpc.qlpCoeffPrecision = precision;
        subframe.data.lpc.qlpCoeff[0] = 1;
        subframe.data.lpc.warmup[0] = samples[0];
        subframe.data.lpc.residual = residual;
        subframe.data.lpc.entropyCodingMethod = { BVAC_ENTROPY_CODING_METHOD_PARTITIONED_RICE, 0, &contents };
        EXPECT_EQ(bvacEncoderWriteSubframe(encoder, 4, 16, &subframe), written) << precision;
        // A refusal must show twice: in the return value and in the encoder's state.
        EXPECT_EQ(encoder->getState(), written ? BVAC_STREAM_ENCODER_OK : BVAC_STREAM_ENCODER_FRAMING_ERROR)
            << precision;
        // The contents belong to this test; the subframe only points to them.
        bvacRiceContentsClear(&contents);
        BvacStreamEncoder::destroy(encoder);
    }
}
