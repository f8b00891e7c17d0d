/*
 * Checks fixed-order and LPC prediction kernels in three ways: against small hand-worked numbers,
 * by round trips over seeded random data, and by comparing the vector kernels with the portable
 * ones. The residual and restore calls pass a pointer to the first sample after the warm-up, so
 * the `order` samples in front of it must already hold real values. A restore therefore starts
 * from copied warm-up samples and runs forward, with each output serving as history for the next.
 * The generators have fixed seeds, so a failing random case comes back on the next run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "audioformat/codec/CpuInfo.h"
#include "audioformat/codec/FixedPredictor.h"
#include "audioformat/codec/KernelChoice.h"
#include "audioformat/codec/LpcKernels.h"

TEST(CodecFixedPredictor, RestoreAndResidualFixtures)
{
    // Order 1 after a warm-up of 5.
    std::vector<int32_t> out = { 5, 0, 0, 0 };
    const int32_t ones[] = { 1, 1, 1 };
    // The output pointer sits one past the warm-up, so out[0] is the history: 5 + 1 = 6, 6 + 1 =
    // 7, 7 + 1 = 8.
    bvacFixedRestoreSignal(ones, 3, 1, out.data() + 1);
    EXPECT_EQ(out, (std::vector<int32_t> { 5, 6, 7, 8 }));
    // Order 0 restoration equals the residuals.
    std::vector<int32_t> copy(3);
    // With order 0 there is no history to read, so the pointer can be the start of the buffer.
    bvacFixedRestoreSignal(ones, 3, 0, copy.data());
    EXPECT_EQ(copy, (std::vector<int32_t> { 1, 1, 1 }));
    // Order 2 residual of a ramp.
    const int32_t ramp[] = { 0, 1, 2, 3, 4 };
    // The 9s make a kernel that writes nothing fail. At ramp[2] the second difference is 2 - 2 * 1
    // + 0 = 0.
    int32_t residual[3] = { 9, 9, 9 };
    bvacFixedComputeResidual(ramp + 2, 3, 2, residual);
    EXPECT_EQ(residual[0], 0);
    EXPECT_EQ(residual[2], 0);
}

TEST(CodecFixedPredictor, EveryOrderRoundTripsIncludingWide33)
{
    std::mt19937 rng(21);
    // Divided by 64, a step is at most 16384, so 200 steps stay below 3.3 million. An order 4
    // residual can be 16 times the largest sample, which is still far inside 32 bits.
    std::uniform_int_distribution<int64_t> narrow(-(1 << 20), 1 << 20);
    // The signed 33-bit range, from -2^32 to 2^32 - 1.
    std::uniform_int_distribution<int64_t> wide(-(int64_t { 1 } << 32), (int64_t { 1 } << 32) - 1);
    for (uint32_t order = 0; order <= 4; ++order)
    {
        std::vector<int32_t> x(200);
        int64_t walk = 0;
        for (auto& v : x)
            v = static_cast<int32_t>(walk += narrow(rng) / 64);
        std::vector<int32_t> residual(200 - order);
        bvacFixedComputeResidual(x.data() + order, 200 - order, order, residual.data());
        // Only the warm-up is copied. The resize below fills the rest with zeros, so a match with
        // x has to come from the restore kernel.
        std::vector<int32_t> restored(x.begin(), x.begin() + order);
        restored.resize(200);
        bvacFixedRestoreSignal(residual.data(), 200 - order, order, restored.data() + order);
        EXPECT_EQ(restored, x) << order;

        // 33-bit samples whose residuals fit in 32 bits (a slow walk around a large offset).
        if (order == 0)
            continue;
        // The clamp limits only the stored value while base goes on drifting. Neighbours still
        // differ by at most 1024, so even an order 4 residual stays within 8 * 1024 = 8192. Order
        // 0 is skipped above because its residual is the sample itself, which may need 33 bits.
        std::vector<int64_t> big(200);
        int64_t base = wide(rng);
        for (auto& v : big)
            v = std::clamp<int64_t>(base += narrow(rng) / 1024, -(int64_t { 1 } << 32), (int64_t { 1 } << 32) - 1);
        std::vector<int32_t> bigResidual(200 - order);
        bvacFixedComputeResidualWide33(big.data() + order, 200 - order, order, bigResidual.data());
        std::vector<int64_t> bigRestored(big.begin(), big.begin() + order);
        bigRestored.resize(200);
        bvacFixedRestoreSignalWide33(bigResidual.data(), 200 - order, order, bigRestored.data() + order);
        EXPECT_EQ(bigRestored, big) << order;
    }
}

TEST(CodecFixedPredictor, OrderEstimates)
{
    // One estimate of bits per residual sample for each order from 0 to 4.
    float bits[5];
    // A constant block with constant history: order 1, nothing to code.
    std::vector<int32_t> constant(4100, 100);
    // The first 4 of the 4100 samples are history for order 4, which leaves a block of 4096.
    // Orders 1 to 4 all leave zeros here, and the lowest of them has to win.
    EXPECT_EQ(bvacFixedComputeBestPredictor(constant.data() + 4, 4096, bits), 1u);
    EXPECT_EQ(bits[1], 0.0f);
    EXPECT_EQ(bvacFixedComputeBestPredictorWide(constant.data() + 4, 4096, bits), 1u);
    EXPECT_EQ(bvacFixedComputeBestPredictorLimitResidual(constant.data() + 4, 4096, bits), 1u);
    EXPECT_EQ(bits[1], 0.0f);
    // Orders 2 and 4 leave zero residuals too, yet 34 is expected for them. In this variant 34
    // therefore does not by itself mean that the residuals overflow.
    EXPECT_EQ(bits[2], 34.0f);
    EXPECT_EQ(bits[4], 34.0f);

    // Alternating +-2^30: only order 0 keeps its residuals within 32 bits.
    std::vector<int32_t> alternating(64);
    for (size_t i = 0; i < alternating.size(); ++i)
        alternating[i] = (i % 2 == 0) ? (1 << 30) : -(1 << 30);
    // Neighbours differ by 2^31 in magnitude, which rules out order 1, and higher orders only
    // grow. The mean magnitude at order 0 is 2^30, so the estimate is log2(ln 2 * 2^30), about
    // 29.47 bits.
    EXPECT_EQ(bvacFixedComputeBestPredictorLimitResidual(alternating.data(), 64, bits), 0u);
    EXPECT_FLOAT_EQ(bits[0], static_cast<float>(std::log2(M_LN2 * 1073741824.0)));
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(bits[k], 34.0f);

    // Equal totals for orders 2 and 3 (a ramp: both are zero) pick the lower order.
    std::vector<int32_t> ramp(40);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<int32_t>(3 * i);
    // Order 1 leaves a constant 3, and order 2 is the first to leave zeros.
    EXPECT_EQ(bvacFixedComputeBestPredictor(ramp.data() + 4, 36, bits), 2u);
    const uint64_t tied[5] = { 9, 9, 5, 5, 7 };
    EXPECT_EQ(bvacFixedChooseOrder(tied), 2u);

    // The 32-bit and 64-bit sums agree while nothing wraps.
    std::mt19937 rng(4);
    std::vector<int32_t> noise(1000);
    for (auto& v : noise)
        v = static_cast<int32_t>(rng() % 20000) - 10000;
    // Samples lie within 10000 of zero, so an order 4 residual is at most 160000 and 996 of them
    // sum to less than 160 million. That fits a 32-bit total, so the two results can be compared
    // exactly.
    float narrowBits[5], wideBits[5];
    EXPECT_EQ(bvacFixedComputeBestPredictor(noise.data() + 4, 996, narrowBits),
        bvacFixedComputeBestPredictorWide(noise.data() + 4, 996, wideBits));
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(narrowBits[k], wideBits[k]);
}

TEST(CodecLpcKernels, ResidualAndRestoreFixtures)
{
    const int32_t one[] = { 1 };
    const int32_t samples[] = { 4, 5, 6, 8 };
    int32_t residual[3];
    // A single coefficient of 1 with shift 0 predicts the previous sample: 5 - 4 = 1, 6 - 5 = 1, 8
    // - 6 = 2.
    bvacLpcComputeResidual(samples + 1, 3, one, 1, 0, residual);
    EXPECT_EQ(residual[0], 1);
    EXPECT_EQ(residual[1], 1);
    EXPECT_EQ(residual[2], 2);
    int32_t restored[4] = { 4, 0, 0, 0 };
    bvacLpcRestoreSignal(residual, 3, one, 1, 0, restored + 1);
    // The last sample depends on every earlier one: 4 + 1 + 1 + 2 = 8.
    EXPECT_EQ(restored[3], 8);

    const int32_t ramp[] = { 8, 9, 10, 11, 12, 13 };
    // The first coefficient applies to the nearest sample, so the prediction after 8, 9 is 2 * 9 -
    // 8 = 10. With the pair swapped the ramp would not give zeros.
    const int32_t secondOrder[] = { 2, -1 };
    int32_t zeros[4] = { 7, 7, 7, 7 };
    bvacLpcComputeResidual(ramp + 2, 4, secondOrder, 2, 0, zeros);
    // The OR is zero only if all four residuals are.
    EXPECT_EQ(zeros[0] | zeros[1] | zeros[2] | zeros[3], 0);

    // Shift rounding toward minus infinity: a sum of -3 shifted by 1 predicts -2.
    const int32_t history[] = { -3, 0 };
    int32_t r = 0;
    // The residual is 0 - (-2) = 2. Rounding toward zero would predict -1 and give 1, and a
    // decoder that rounds differently from the encoder would drift.
    bvacLpcComputeResidual(history + 1, 1, one, 1, 1, &r);
    EXPECT_EQ(r, 2);
}

TEST(CodecLpcKernels, LimitKernelsRefuseResidualsOutsideThirtyTwoBits)
{
    const int32_t one[] = { 1 };
    // x[i] - x[i-1] = -2^31 is refused; 2^31 - 1 is accepted.
    const int32_t bad[] = { 0, 5, INT32_MIN + 5, 7 };
    int32_t residual[3] = { 99, 99, 99 };
    // The residuals run 5 - 0 = 5, then INT32_MIN + 5 - 5 = INT32_MIN, where the kernel has to
    // stop. That value fits int32_t, but its magnitude does not.
    EXPECT_FALSE(bvacLpcComputeResidualLimit(bad + 1, 3, one, 1, 0, residual));
    EXPECT_EQ(residual[0], 5);  // written before the failure
    EXPECT_EQ(residual[1], 99); // untouched after it
    EXPECT_EQ(residual[2], 99);
    const int32_t good[] = { -1, INT32_MAX - 1 };
    EXPECT_TRUE(bvacLpcComputeResidualLimit(good + 1, 1, one, 1, 0, residual));
    EXPECT_EQ(residual[0], INT32_MAX);

    // The difference is -2^32, too wide for a 32-bit residual although both samples are valid
    // 33-bit values.
    const int64_t wideBad[] = { int64_t { 1 } << 32, 0 };
    EXPECT_FALSE(bvacLpcComputeResidualLimit33(wideBad + 1, 1, one, 1, 0, residual));
    // Both samples lie outside 32 bits, but the limit applies to the residual, which is only 5.
    const int64_t wideGood[] = { int64_t { 1 } << 32, (int64_t { 1 } << 32) + 5 };
    EXPECT_TRUE(bvacLpcComputeResidualLimit33(wideGood + 1, 1, one, 1, 0, residual));
    EXPECT_EQ(residual[0], 5);
}

TEST(CodecLpcKernels, BitWidthBounds)
{
    const int32_t zero[4] = {};
    EXPECT_EQ(bvacLpcMaxPredictionBeforeShiftBps(16, zero, 4), 18u);
    // The arguments are sample width w, coefficients, order and shift s. Here 18 - 3 = 15 is
    // narrower than the 16-bit sample, so the sample decides and the subtraction adds one bit: 17.
    // With a shift of 1 the prediction has 17 bits and the result is 18.
    EXPECT_EQ(bvacLpcMaxResidualBps(16, zero, 4, 3), 17u); // w + 1 when s >= 3
    EXPECT_EQ(bvacLpcMaxResidualBps(16, zero, 4, 1), 18u); // w + 3 - s
    EXPECT_EQ(bvacLpcMaxResidualBps(16, zero, 4, 0), 19u);
    const int32_t pair[] = { 4096, -2048 };
    // The magnitudes add up to 4096 + 2048 = 6144, which takes 14 bits with a sign, and 16 + 14 =
    // 30. Shifting by 12 leaves 18 bits, and the subtraction makes it 19.
    EXPECT_EQ(bvacLpcMaxPredictionBeforeShiftBps(16, pair, 2), 30u);
    EXPECT_EQ(bvacLpcMaxResidualBps(16, pair, 2, 12), 19u);
}

TEST(CodecLpcKernels, WideKernelsKeepThirtyThreeBitValues)
{
    // A 33-bit ramp predicted with 2x[i-1] - x[i-2] restores exactly beyond the 32-bit range.
    const int32_t coeff[] = { 2, -1 };
    std::vector<int64_t> x = { (int64_t { 1 } << 32) - 10, (int64_t { 1 } << 32) - 7 };
    std::vector<int32_t> residual = { 1, -2, 0, 3 };
    // Resizing keeps the two warm-up values but may move the storage, so data() is taken only
    // afterwards.
    x.resize(6);
    // Relative to 2^32, the first output is 2 * (-7) + 10 + 1 = -3 and the second is 2 * (-3) + 7
    // - 2 = -1. The next two cross 2^32.
    bvacLpcRestoreSignalWide33(residual.data(), 4, coeff, 2, 0, x.data() + 2);
    EXPECT_EQ(x[2], (int64_t { 1 } << 32) - 3);
    EXPECT_EQ(x[3], (int64_t { 1 } << 32) - 1);
    EXPECT_EQ(x[4], (int64_t { 1 } << 32) + 1);
    EXPECT_EQ(x[5], (int64_t { 1 } << 32) + 6);
}

namespace
{
struct KernelCase
{
    uint32_t order;
    int shift;
    uint32_t count;
};

// Crosses 32 orders with nine counts, 288 cases in total. The small counts cover blocks that are
// empty, shorter than a four-lane vector or left with a tail. The shift varies with both values:
// order 3 with count 5 gives (21 + 5) % 16 = 10.
std::vector<KernelCase> kernelCases()
{
    std::vector<KernelCase> cases;
    for (uint32_t order = 1; order <= 32; ++order)
        for (uint32_t count : { 0u, 1u, 2u, 3u, 4u, 5u, 7u, 64u, 257u })
            cases.push_back({ order, static_cast<int>((order * 7 + count) % 16), count });
    return cases;
}
} // namespace

TEST(CodecLpcKernels, VectorKernelsAreBitIdenticalToPortable)
{
#if BVAC_HAVE_X86_KERNELS
    BvacCpuInfo cpu;
    bvacCpuInfo(&cpu);
    std::mt19937 rng(1234);
    // Counts the comparisons made, so that the test cannot pass on a processor where every vector
    // kernel was skipped.
    int checked = 0;
    for (const KernelCase& c : kernelCases())
    {
        // Full 32-bit range for the SSE4.1 form (wrap-around included), 16-bit for the SSE2 form.
        std::vector<int32_t> wideData(c.order + c.count), narrowData(c.order + c.count);
        std::vector<int32_t> wideCoeff(c.order), narrowCoeff(c.order);
        for (auto& v : wideData)
            v = static_cast<int32_t>(rng());
        for (auto& v : narrowData)
            v = static_cast<int16_t>(rng());
        for (auto& v : wideCoeff)
            v = static_cast<int32_t>(rng() % 32768) - 16384;
        for (auto& v : narrowCoeff)
            v = static_cast<int16_t>(rng());
        // One element more than the kernel should write. Whole vectors are compared, so a write
        // past the end shows up as a changed marker, also when count is 0.
        std::vector<int32_t> expected(c.count + 1, 0x5555), actual(c.count + 1, 0x5555);
        if (cpu.sse41)
        {
            bvacLpcComputeResidual(
                wideData.data() + c.order, c.count, wideCoeff.data(), c.order, c.shift, expected.data());
            bvacLpcComputeResidualSse41(
                wideData.data() + c.order, c.count, wideCoeff.data(), c.order, c.shift, actual.data());
            ASSERT_EQ(actual, expected) << "sse4.1 order " << c.order << " count " << c.count;
            // 64-bit sums: full-range samples and coefficients, wrap-around of the shifted sum included.
            bvacLpcComputeResidualWide(
                wideData.data() + c.order, c.count, wideCoeff.data(), c.order, c.shift, expected.data());
            bvacLpcComputeResidualWideSse41(
                wideData.data() + c.order, c.count, wideCoeff.data(), c.order, c.shift, actual.data());
            ASSERT_EQ(actual, expected) << "wide sse4.1 order " << c.order << " count " << c.count;
            ++checked;
        }
        if (cpu.sse2)
        {
            bvacLpcComputeResidual(
                narrowData.data() + c.order, c.count, narrowCoeff.data(), c.order, c.shift, expected.data());
            bvacLpcComputeResidual16Sse2(
                narrowData.data() + c.order, c.count, narrowCoeff.data(), c.order, c.shift, actual.data());
            ASSERT_EQ(actual, expected) << "sse2 order " << c.order << " count " << c.count;
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);

    BvacLpcResidualKernels kernels;
    bvacChooseLpcResidualKernels(&cpu, &kernels);
    EXPECT_EQ(kernels.residual64, cpu.sse41 ? &bvacLpcComputeResidualWideSse41 : &bvacLpcComputeResidualWide);
    EXPECT_EQ(kernels.residual32, cpu.sse41 ? &bvacLpcComputeResidualSse41 : &bvacLpcComputeResidual);
    // The feature flags stay as detected. This switch alone must bring back the portable kernels.
    cpu.useVectorCode = false;
    bvacChooseLpcResidualKernels(&cpu, &kernels);
    EXPECT_EQ(kernels.residual16, &bvacLpcComputeResidual);
    EXPECT_EQ(kernels.residual64, &bvacLpcComputeResidualWide);
#else
    GTEST_SKIP() << "no vector kernels on this processor";
#endif
}

// Arbitrary coefficients are good enough here: both directions compute the same prediction from
// the same history, so it cancels out however poor it is.
TEST(CodecLpcKernels, PortableKernelsRoundTripAtEveryOrder)
{
    std::mt19937 rng(77);
    for (uint32_t order = 1; order <= 32; ++order)
    {
        std::vector<int32_t> coeff(order);
        for (auto& v : coeff)
            v = static_cast<int32_t>(rng() % 2001) - 1000;
        std::vector<int32_t> x(order + 300);
        for (auto& v : x)
            v = static_cast<int32_t>(rng() % 65536) - 32768;
        const int shift = static_cast<int>(order % 16);
        std::vector<int32_t> residual(300), wideResidual(300);
        bvacLpcComputeResidual(x.data() + order, 300, coeff.data(), order, shift, residual.data());
        bvacLpcComputeResidualWide(x.data() + order, 300, coeff.data(), order, shift, wideResidual.data());
        // The largest possible sum is 32 * 1000 * 32768, about 1.05 billion, which is below 2^31.
        EXPECT_EQ(residual, wideResidual) << order; // no wrap at these widths
        std::vector<int32_t> restored(x.begin(), x.begin() + order), restoredWide;
        restored.resize(x.size());
        // Copied after the resize, so both restores start from the same warm-up followed by zeros.
        restoredWide = restored;
        bvacLpcRestoreSignal(residual.data(), 300, coeff.data(), order, shift, restored.data() + order);
        bvacLpcRestoreSignalWide(residual.data(), 300, coeff.data(), order, shift, restoredWide.data() + order);
        EXPECT_EQ(restored, x) << order;
        EXPECT_EQ(restoredWide, x) << order;
    }
}
