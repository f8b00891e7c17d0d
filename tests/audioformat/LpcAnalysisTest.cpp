/*
 * Checks the arithmetic behind linear prediction in the order an encoder uses it: windowing,
 * autocorrelation, the Levinson-Durbin recursion, quantising the coefficients and estimating the
 * best order. Small inputs with results worked out by hand cover the portable code. The vector
 * forms are compared with a reference or with their portable counterparts, mostly for exact
 * equality, since a different rounding could change which coding is picked. Tests of vector code
 * are skipped where the processor lacks the instructions.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "audioformat/codec/CpuInfo.h"
#include "audioformat/codec/FixedPredictor.h"
#include "audioformat/codec/KernelChoice.h"
#include "audioformat/codec/LpcAnalysis.h"
#include "audioformat/codec/ResidualCoding.h"

namespace
{
// The SSE2 forms' order of summation: from the last sample back, zeros beyond the end.
std::vector<double> backwardAutocorrelation(const std::vector<float>& y, uint32_t lags)
{
    std::vector<double> autoc(lags, 0.0);
    // Floating-point sums depend on their order, so an exact comparison needs the same walk from
    // the last sample to the first. The decrement inside the condition lets the unsigned index
    // stop cleanly after 0.
    for (size_t i = y.size(); i-- > 0;)
        for (uint32_t k = 0; k < lags; ++k)
            autoc[k] += static_cast<double>(y[i]) * (i + k < y.size() ? static_cast<double>(y[i + k]) : 0.0);
    return autoc;
}

std::vector<float> randomFloats(size_t n, uint32_t seed)
{
    // A fixed seed gives the same samples each time the test runs, so a failure can be repeated.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-30000.0f, 30000.0f);
    std::vector<float> out(n);
    for (auto& v : out)
        v = dist(rng);
    return out;
}
} // namespace

TEST(CodecLpcAnalysis, Windowing)
{
    std::vector<int32_t> samples(100);
    std::vector<float> window(100);
    for (int i = 0; i < 100; ++i)
    {
        samples[static_cast<size_t>(i)] = 3 * i - 150;
        window[static_cast<size_t>(i)] = 0.01f * static_cast<float>(i);
    }
    // The filler -7 cannot be mistaken for a result and shows which places were left alone.
    std::vector<float> out(100, -7.0f);
    bvacLpcWindowDataPartial(samples.data(), window.data(), out.data(), 100, 20, 10);
    // The 40 samples from index 10 on are used. The first 20 take the window's rising start,
    // weights 0 to 19, and the next 20 its end, weights 80 to 99.
    for (size_t i = 0; i < 20; ++i)
    {
        EXPECT_EQ(out[i], static_cast<float>(samples[10 + i]) * window[i]) << i;
        EXPECT_EQ(out[20 + i], static_cast<float>(samples[30 + i]) * window[80 + i]) << i;
    }
    // A single zero follows the 2 * 20 results, and nothing is written after it.
    EXPECT_EQ(out[40], 0.0f);
    EXPECT_EQ(out[41], -7.0f);

    // Shift 10 plus part 20 already reaches the length of 30, so the call must leave the output as
    // it was.
    std::vector<float> untouched(100, -7.0f);
    bvacLpcWindowDataPartial(samples.data(), window.data(), untouched.data(), 30, 20, 10);
    EXPECT_EQ(untouched, std::vector<float>(100, -7.0f));

    // Neither value fits in 32 bits. The second gives -2^32 * 0.25 = -2^30, which a float holds
    // exactly.
    const std::vector<int64_t> wide = { (int64_t { 1 } << 32) - 5, -(int64_t { 1 } << 32) };
    const float halves[] = { 0.5f, 0.25f };
    float wideOut[2];
    bvacLpcWindowDataWide(wide.data(), halves, wideOut, 2);
    EXPECT_EQ(wideOut[0], static_cast<float>(wide[0]) * 0.5f);
    EXPECT_EQ(wideOut[1], -1073741824.0f);
}

TEST(CodecLpcAnalysis, AutocorrelationForms)
{
    // Sized for the largest form, since a form may fill more lags than the caller asks for.
    double autoc[kBvacAutocorrelationCapacity];
    const std::vector<float> ones(40, 1.0f);
    // With ones, lag k is simply the number of pairs, 40 - k. Four lags are asked for and eight
    // are checked.
    bvacLpcComputeAutocorrelation(ones.data(), 40, 4, autoc);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(autoc[k], 40.0 - k) << k; // the 8-lag form fills 8

    // A block this short still has to give exact sums: lag 0 is 1 + 4 + 9 + 0.25 + 16 = 30.25.
    const std::vector<float> five = { 1.0f, -2.0f, 3.0f, 0.5f, 4.0f };
    bvacLpcComputeAutocorrelation(five.data(), 5, 3, autoc);
    for (uint32_t k = 0; k < 3; ++k)
    {
        double expected = 0.0;
        for (size_t s = 0; s + k < 5; ++s)
            expected += five[s] * five[s + k];
        EXPECT_EQ(autoc[k], expected) << k;
    }

#if BVAC_HAVE_X86_KERNELS
    BvacCpuInfo cpu;
    bvacCpuInfo(&cpu);
    if (! cpu.sse2)
        GTEST_SKIP() << "no SSE2";
    const std::vector<float> four = { 2.0f, -1.0f, 0.5f, 3.0f };
    // The filler proves that the 10-lag form writes each of its ten places although two lags are
    // requested.
    for (auto& v : autoc)
        v = 99.0;
    bvacLpcComputeAutocorrelationSse2Lag10(four.data(), 4, 2, autoc);
    const std::vector<double> fourExpected = backwardAutocorrelation(four, 10);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(autoc[k], fourExpected[static_cast<size_t>(k)]) << k;
    // Four samples have no pair that lies four or more apart.
    for (int k = 4; k < 10; ++k)
        EXPECT_EQ(autoc[k], 0.0) << k;

    using Form = void (*)(const float*, uint32_t, uint32_t, double*);
    const std::pair<Form, uint32_t> forms[] = { { bvacLpcComputeAutocorrelationSse2Lag8, 8 },
        { bvacLpcComputeAutocorrelationSse2Lag10, 10 }, { bvacLpcComputeAutocorrelationSse2Lag14, 14 } };
    for (const auto& [form, lags] : forms)
        for (uint32_t count : { 1u, 7u, 33u, 1000u, 4096u })
        {
            const std::vector<float> y = randomFloats(count, count + lags);
            // Only one lag is requested, yet the whole width of the form is compared below.
            form(y.data(), count, 1, autoc);
            const std::vector<double> expected = backwardAutocorrelation(y, lags);
            for (uint32_t k = 0; k < lags; ++k)
                ASSERT_EQ(autoc[k], expected[k]) << lags << " lags, count " << count << ", lag " << k;
            // The portable code may add in another order, so the results agree only closely. The
            // tolerance is scaled by lag 0, the energy of the block, because other lags can be
            // near zero.
            if (count >= 32)
            {
                double portable[kBvacAutocorrelationCapacity];
                bvacLpcComputeAutocorrelation(y.data(), count, lags, portable);
                for (uint32_t k = 0; k < lags; ++k)
                    EXPECT_NEAR(autoc[k], portable[k], 1e-9 * std::fabs(portable[0])) << lags << " lags, lag " << k;
            }
        }
#endif
}

TEST(CodecLpcAnalysis, LevinsonDurbin)
{
    float coeff[kBvacMaxLpcOrder][kBvacMaxLpcOrder];
    double error[kBvacMaxLpcOrder];
    // Each value is half the one before, so one coefficient of 0.5 explains it all and leaves 1 -
    // 0.5^2 = 0.75. Order 2 finds 0.25 - 0.5 * 0.5 = 0 left to correct and changes nothing.
    const double autoc[] = { 1.0, 0.5, 0.25 };
    uint32_t order = 2;
    bvacLpcComputeLpCoefficients(autoc, &order, coeff, error);
    EXPECT_EQ(order, 2u);
    EXPECT_EQ(coeff[0][0], 0.5f);
    EXPECT_EQ(error[0], 0.75);
    EXPECT_EQ(coeff[1][0], 0.5f);
    EXPECT_EQ(coeff[1][1], 0.0f);
    EXPECT_EQ(error[1], 0.75);

    // x[n] = -x[n - 3] is predicted perfectly at order 3, which ends the recursion there.
    const double periodic[] = { 1.0, 0.0, 0.0, -1.0, 0.0, 0.0 };
    // The order is both input and output: 5 is asked for, and the call lowers it to the last order
    // it computed.
    order = 5;
    bvacLpcComputeLpCoefficients(periodic, &order, coeff, error);
    EXPECT_EQ(order, 3u);
    EXPECT_EQ(error[2], 0.0);
    EXPECT_EQ(coeff[2][2], -1.0f);
}

TEST(CodecLpcAnalysis, Quantisation)
{
    // For a failed result the quantised values are not compared, and the shift is checked only
    // when the coefficient is too large.
    struct Case
    {
        std::vector<float> coefficients;
        uint32_t precision;
        int result;
        std::vector<int32_t> quantised;
        int shift;
    };
    // The shift lets the largest coefficient fill the precision less its sign bit. 0.75 at 12 bits
    // gives 0.75 * 2^11 = 1536, still below 2048. The last case would need 4 - 21 = -17, which is
    // refused.
    const Case cases[] = {
        { { 0.75f }, 12, BVAC_LPC_QUANTIZE_OK, { 1536 }, 11 },
        { { -0.75f }, 12, BVAC_LPC_QUANTIZE_OK, { -1536 }, 11 },
        // The rounding error carries on: 9.6 -> 10, 9.2 -> 9, 9.8 -> 10.
        { { 0.3f, 0.3f, 0.3f }, 5, BVAC_LPC_QUANTIZE_OK, { 10, 9, 10 }, 5 },
        // Halves round away from zero.
        { { 0.3125f }, 3, BVAC_LPC_QUANTIZE_OK, { 3 }, 3 },
        { { -0.3125f }, 3, BVAC_LPC_QUANTIZE_OK, { -3 }, 3 },
        // A negative shift divides instead and is written as 0; 15.625 rounds to 16, clamped.
        { { 1000.0f }, 5, BVAC_LPC_QUANTIZE_OK, { 15 }, 0 },
        { { 1e-9f }, 15, BVAC_LPC_QUANTIZE_OK, { 0 }, 15 },
        { { 0.0f, 0.0f }, 12, BVAC_LPC_QUANTIZE_ALL_ZERO, {}, 0 },
        { { 1048576.0f }, 5, BVAC_LPC_QUANTIZE_TOO_LARGE, {}, -17 },
    };
    for (const Case& c : cases)
    {
        // The odd starting values of q and shift make an output that was not written stand out.
        std::vector<int32_t> q(c.coefficients.size(), 12345);
        int shift = 99;
        const int result = bvacLpcQuantizeCoefficients(
            c.coefficients.data(), static_cast<uint32_t>(c.coefficients.size()), c.precision, q.data(), &shift);
        EXPECT_EQ(result, c.result) << c.coefficients[0];
        if (c.result == BVAC_LPC_QUANTIZE_OK)
        {
            EXPECT_EQ(q, c.quantised) << c.coefficients[0];
            EXPECT_EQ(shift, c.shift) << c.coefficients[0];
        }
        if (c.result == BVAC_LPC_QUANTIZE_TOO_LARGE)
        {
            // The shift that was refused is still handed back.
            EXPECT_EQ(shift, c.shift);
        }
    }
}

TEST(CodecLpcAnalysis, OrderEstimate)
{
    // The estimate is half the base-2 logarithm of error * 0.5 / samples: 40000 * 0.5 / 1000 = 20.
    // For 1999 the quotient is 0.9995, whose logarithm is negative, so the result is held at 0. A
    // negative error yields a huge cost, so that order loses against an ordinary one.
    EXPECT_NEAR(bvacLpcExpectedBitsPerResidualSample(40000.0, 1000), 0.5 * std::log2(20.0), 1e-12);
    EXPECT_EQ(bvacLpcExpectedBitsPerResidualSample(1999.0, 1000), 0.0);
    EXPECT_EQ(bvacLpcExpectedBitsPerResidualSample(0.0, 1000), 0.0);
    EXPECT_EQ(bvacLpcExpectedBitsPerResidualSample(-1.0, 1000), 1e32);

    // Estimates 2178.8, 1537 and 1555.5.
    const double errors[] = { 40000.0, 16000.0, 16000.0 };
    // Entry i belongs to order i + 1. Order 2 costs 1.5 bits * (1000 - 2) + 2 * 20 = 1537; order 3
    // saves no bits per sample and pays 20 more.
    EXPECT_EQ(bvacLpcComputeBestOrder(errors, 3, 1000, 20), 2u);
    // Nothing to gain from prediction: the overhead alone decides.
    const double small[] = { 1500.0, 1000.0, 10.0 };
    // The three errors all give 0 bits per sample, which leaves costs of 20, 40 and 60.
    EXPECT_EQ(bvacLpcComputeBestOrder(small, 3, 1000, 20), 1u);
}

TEST(CodecEncoderKernels, VectorFormsEqualThePortableOnes)
{
#if BVAC_HAVE_X86_KERNELS
    BvacCpuInfo cpu;
    bvacCpuInfo(&cpu);
    if (! cpu.sse2)
        GTEST_SKIP() << "no SSE2";
    std::mt19937 rng(2024);
    using Estimate = uint32_t (*)(const int32_t*, uint32_t, float*);
    // The portable form comes first in each pair and supplies the expected values. The wide forms
    // are paired separately because they are a different portable function.
    std::vector<std::pair<Estimate, Estimate>> estimators
        = { { bvacFixedComputeBestPredictor, bvacFixedComputeBestPredictorSse2 },
              { bvacFixedComputeBestPredictorWide, bvacFixedComputeBestPredictorWideSse2 } };
    if (cpu.ssse3)
    {
        estimators.emplace_back(bvacFixedComputeBestPredictor, bvacFixedComputeBestPredictorSsse3);
        estimators.emplace_back(bvacFixedComputeBestPredictorWide, bvacFixedComputeBestPredictorWideSsse3);
    }
    // The counts lie on and around multiples of four, and include an empty block, so leftover
    // samples after the last full vector are covered.
    for (uint32_t count : { 0u, 1u, 3u, 4u, 5u, 15u, 17u, 1148u, 4092u })
        for (int range : { 8, 16, 24, 32 })
        {
            // Full-range samples make the 32-bit totals wrap, which the lanes must repeat.
            std::vector<int32_t> x(count + 4);
            // Range 32 takes the raw generator value, because shifting 1u by 32 is undefined.
            // Range 8 gives -128 to 127.
            for (auto& v : x)
                v = range == 32 ? static_cast<int32_t>(rng())
                                : static_cast<int32_t>(rng() % (1u << range)) - (1 << (range - 1));
            for (const auto& [portable, vector] : estimators)
            {
                float expectedBits[5], actualBits[5];
                // The pointer starts four samples in, since a fourth-order difference looks back
                // at the four samples before the block.
                const uint32_t expected = portable(x.data() + 4, count, expectedBits);
                ASSERT_EQ(vector(x.data() + 4, count, actualBits), expected) << count << " " << range;
                for (int k = 0; k < 5; ++k)
                    ASSERT_EQ(actualBits[k], expectedBits[k]) << count << " " << range << " order " << k;
            }
        }

    using Sums = void (*)(const int32_t*, uint32_t, uint32_t, uint32_t, bool, uint64_t*);
    std::vector<Sums> sums = { bvacComputePartitionSumsSse2 };
    if (cpu.ssse3)
        sums.push_back(bvacComputePartitionSumsSsse3);
    for (uint32_t blockSize : { 16u, 192u, 4096u, 1000u })
        for (uint32_t order : { 0u, 1u, 8u })
            for (uint32_t partitionOrder = 0; partitionOrder <= 4; ++partitionOrder)
            {
                // Partition 0 would hold no residual: 16 >> 1 = 8 samples are used up by order 8.
                if ((blockSize >> partitionOrder) <= order)
                    continue;
                std::vector<int32_t> residual(blockSize - order);
                for (auto& v : residual)
                    v = static_cast<int32_t>(rng());
                // The magnitude of INT_MIN is 2^31, which a signed 32-bit value cannot hold, so
                // this tests how the absolute value is taken.
                residual[0] = INT_MIN;
                for (bool wide : { false, true })
                {
                    // Sixteen places match the highest partition order, 4. Lower orders leave some
                    // unused, and comparing whole vectors shows a stray write there through the
                    // filler 7.
                    std::vector<uint64_t> expected(16, 7), actual(16, 7);
                    bvacComputePartitionSums(residual.data(), blockSize, order, partitionOrder, wide, expected.data());
                    for (Sums form : sums)
                    {
                        form(residual.data(), blockSize, order, partitionOrder, wide, actual.data());
                        ASSERT_EQ(actual, expected)
                            << blockSize << " " << order << " " << partitionOrder << " " << wide;
                    }
                }
            }

    // The choice follows the features and, for the autocorrelation, the largest LPC order.
    BvacEncoderKernels kernels;
    // The features are made up rather than read from the processor, so each branch can be tested
    // anywhere; the chosen functions are compared but not called.
    BvacCpuInfo features {};
    features.useVectorCode = true;
    features.sse2 = true;
    // Order n needs lags 0 to n, that is n + 1 of them. Order 7 just fits the 8-lag form, 8 moves
    // to the 10-lag one, 13 just fits 14 lags, and 14 falls back to the portable code.
    bvacChooseEncoderKernels(&features, 7, &kernels);
    EXPECT_EQ(kernels.autocorrelation, &bvacLpcComputeAutocorrelationSse2Lag8);
    EXPECT_EQ(kernels.fixedBestPredictorWide, &bvacFixedComputeBestPredictorWideSse2);
    EXPECT_EQ(kernels.partitionSums, &bvacComputePartitionSumsSse2);
    bvacChooseEncoderKernels(&features, 8, &kernels);
    EXPECT_EQ(kernels.autocorrelation, &bvacLpcComputeAutocorrelationSse2Lag10);
    bvacChooseEncoderKernels(&features, 13, &kernels);
    EXPECT_EQ(kernels.autocorrelation, &bvacLpcComputeAutocorrelationSse2Lag14);
    bvacChooseEncoderKernels(&features, 14, &kernels);
    EXPECT_EQ(kernels.autocorrelation, &bvacLpcComputeAutocorrelation);
    // SSSE3 replaces the estimator and the partition sums chosen for SSE2.
    features.ssse3 = true;
    bvacChooseEncoderKernels(&features, 8, &kernels);
    EXPECT_EQ(kernels.fixedBestPredictor, &bvacFixedComputeBestPredictorSsse3);
    EXPECT_EQ(kernels.partitionSums, &bvacComputePartitionSumsSsse3);
    // This switch overrules the SSE2 and SSSE3 flags, which are both still set.
    features.useVectorCode = false;
    bvacChooseEncoderKernels(&features, 8, &kernels);
    EXPECT_EQ(kernels.autocorrelation, &bvacLpcComputeAutocorrelation);
    EXPECT_EQ(kernels.fixedBestPredictor, &bvacFixedComputeBestPredictor);
    EXPECT_EQ(kernels.partitionSums, &bvacComputePartitionSums);
#else
    GTEST_SKIP() << "no vector kernels on this processor";
#endif
}
