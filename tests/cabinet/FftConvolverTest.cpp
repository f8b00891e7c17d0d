/*
 * Checks the partitioned convolver against results that can be worked out directly: a time-domain
 * convolution, a unit impulse that plays back the response, and closed formulas for partition
 * counts, gain and resampling. Each test sets the options and the response first and then calls
 * prepare, which turns them into partitions; process then runs on calls of any length. The last
 * test goes below the convolver and compares its multiply-accumulate kernels with the per-bin
 * formula.
 */
#include "cabinet/ComplexMultiplyAccumulate.h"
#include "cabinet/FftConvolver.h"

#include "support/RandomSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
std::vector<float> noise(std::size_t n, unsigned seed, float amplitude = 1.0f)
{
    return obx::test::uniformNoise(n, seed, amplitude);
}

// Stops at k = n, which treats the input before the first sample as silence, and returns only as
// many samples as x has, dropping the tail. The double sum keeps rounding well below the test's
// tolerance.
std::vector<float> directConvolution(const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<float> y(x.size(), 0.0f);
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        double sum = 0.0;
        for (std::size_t k = 0; k < h.size() && k <= n; ++k)
            sum += double(h[k]) * double(x[n - k]);
        y[n] = float(sum);
    }
    return y;
}

// A convolver as the front end uses it: response at the processing rate, no trim, no gain.
void preparePlain(cnv::FftConvolver& convolver, const std::vector<float>& h, int blockSize, double rate = 48000.0)
{
    convolver.setTrimEnabled(false);
    convolver.setNormaliseEnabled(false);
    convolver.setImpulseResponse(h.data(), int(h.size()), rate);
    convolver.prepare(rate, blockSize);
}

// Cycles through callSizes and clips the last call to what is left. The list must not be empty and
// needs a non-zero size, or the loop would not advance.
std::vector<float> processInCalls(
    cnv::FftConvolver& convolver, const std::vector<float>& x, const std::vector<std::size_t>& callSizes)
{
    std::vector<float> y(x.size());
    std::size_t pos = 0, call = 0;
    while (pos < x.size())
    {
        const auto n = std::min(callSizes[call++ % callSizes.size()], x.size() - pos);
        convolver.process(x.data() + pos, y.data() + pos, n);
        pos += n;
    }
    return y;
}

TEST(FftConvolverTest, MatchesDirectConvolutionForAnyCallSizes)
{
    constexpr int blockSize = 64;
    constexpr std::size_t B = 64;
    std::mt19937 rng(5);
    // Sizes from 1 to 199, so a call may stay within one 64-sample partition or span several. The
    // fixed seed keeps the run repeatable.
    std::uniform_int_distribution<std::size_t> randomSize(1, 3 * B + 7);
    std::vector<std::size_t> randomSizes(200);
    for (auto& s : randomSizes)
        s = randomSize(rng);

    // Sizes 1, 63, 64 and 197: single samples, a drift of one sample per call against the
    // partition edge, exact alignment, and calls that cross several edges.
    const std::vector<std::vector<std::size_t>> callPatterns { { 1 }, { B - 1 }, { B }, { 3 * B + 5 }, randomSizes };
    const auto x = noise(3000, 1);

    // Lengths on both sides of the partition edge: 64 fills one partition, 65 puts a single sample
    // in a second one, and 2500 needs 40.
    for (const std::size_t responseLength : { 1u, 50u, 64u, 65u, 1000u, 2500u })
    {
        const auto h = noise(responseLength, unsigned(responseLength), 0.5f);
        const auto expected = directConvolution(x, h);
        for (std::size_t p = 0; p < callPatterns.size(); ++p)
        {
            // A new convolver for each pattern, so no input history leaks from the one before.
            cnv::FftConvolver convolver;
            preparePlain(convolver, h, blockSize);
            const auto y = processInCalls(convolver, x, callPatterns[p]);
            for (std::size_t i = 0; i < x.size(); ++i)
                ASSERT_NEAR(y[i], expected[i], 2e-4f) << "length " << responseLength << " pattern " << p << " i " << i;
        }
    }
}

TEST(FftConvolverTest, InPlaceUnitImpulseGivesTheResponseWithoutLatency)
{
    const auto h = noise(700, 9);
    cnv::FftConvolver convolver;
    preparePlain(convolver, h, 128);

    std::vector<float> signal(1024, 0.0f);
    signal[0] = 1.0f;
    // Reads and writes the same memory in calls of 100 against a block size of 128, so calls and
    // partitions do not line up. The last call has 24 samples.
    for (std::size_t pos = 0; pos < signal.size(); pos += 100)
        convolver.process(signal.data() + pos, signal.data() + pos, std::min<std::size_t>(100, signal.size() - pos));

    for (std::size_t i = 0; i < signal.size(); ++i)
        ASSERT_NEAR(signal[i], i < h.size() ? h[i] : 0.0f, 1e-5f) << i;
}

TEST(FftConvolverTest, PartitionArithmetic)
{
    struct Case
    {
        int blockSize;
        std::size_t length;
        std::size_t trailingZeros;
        std::uint64_t partitionSize, fftSize, partitions;
    };
    // The partition is the block size rounded up to a power of two, at least 16, and the transform
    // is twice that. For 500 this gives 512 and 1024, and 10120 / 512 = 19.8 makes 20 partitions.
    const Case cases[] = {
        { 512, 10120, 0, 512, 1024, 20 }, { 500, 10120, 0, 512, 1024, 20 },
        { 256, 100, 0, 256, 512, 1 },  // a short response is one partition
        { 64, 100, 1000, 64, 128, 2 }, // trailing silence is not partitioned
        { 1, 40, 0, 16, 32, 3 },       // tiny blocks keep a 32-point transform
    };
    for (const auto& c : cases)
    {
        auto h = noise(c.length, 3, 0.5f);
        // A clearly non-zero last sample fixes where the trailing silence begins. With 100 samples
        // and 1000 zeros, 100 / 64 rounds up to 2 partitions, where the full 1100 would need 18.
        h.back() = 0.5f;
        h.resize(c.length + c.trailingZeros, 0.0f);
        cnv::FftConvolver convolver;
        preparePlain(convolver, h, c.blockSize);
        EXPECT_TRUE(convolver.isReady());
        EXPECT_EQ(convolver.getPartitionSize(), c.partitionSize) << c.blockSize << "/" << c.length;
        EXPECT_EQ(convolver.getFftSize(), c.fftSize) << c.blockSize << "/" << c.length;
        EXPECT_EQ(convolver.getNumPartitions(), c.partitions) << c.blockSize << "/" << c.length;
    }
}

TEST(FftConvolverTest, TrimDropsLeadingNearSilenceAndAllQuietResponsesAreSilent)
{
    std::vector<float> h(50, 1e-5f);
    const auto body = noise(200, 4, 0.5f);
    h.insert(h.end(), body.begin(), body.end());
    // Loud samples at both ends of the body mark exactly what trimming must keep: 250 samples go
    // in, the 50 quiet ones go, and 200 remain.
    h[50] = 0.5f;
    h.back() = 0.25f;

    cnv::FftConvolver trimmed;
    trimmed.setNormaliseEnabled(false);
    trimmed.setImpulseResponse(h.data(), int(h.size()), 48000.0);
    trimmed.prepare(48000.0, 64);
    ASSERT_EQ(trimmed.getPreparedResponse().getNumSamples(), 200);
    EXPECT_EQ(trimmed.getPreparedResponse().getSample(0, 0), 0.5f);

    // Every sample lies below the trim level, so no response is left. The input of ones then shows
    // that process writes zeros instead of passing the signal through.
    const std::vector<float> quiet(300, 5e-5f);
    cnv::FftConvolver silent;
    silent.setNormaliseEnabled(false);
    silent.setImpulseResponse(quiet.data(), int(quiet.size()), 48000.0);
    silent.prepare(48000.0, 64);
    EXPECT_EQ(silent.getNumPartitions(), 0u);
    std::vector<float> x(256, 1.0f);
    silent.process(x.data(), x.data(), x.size());
    for (auto v : x)
        ASSERT_EQ(v, 0.0f);
}

TEST(FftConvolverTest, NormalisationSetsThePeakFromItsSquareRoot)
{
    auto h = noise(400, 6, 0.3f);
    // A negative peak, so the gain has to follow the magnitude and not the largest signed value.
    h[10] = -0.5f; // peak magnitude 0.5
    cnv::FftConvolver convolver;
    convolver.setTrimEnabled(false);
    convolver.setImpulseResponse(h.data(), int(h.size()), 48000.0);
    convolver.prepare(48000.0, 64);
    // peak x 10^((20 log10(0.125 / sqrt(peak)) + 9) / 20)
    const double expected = 0.125 * std::sqrt(0.5) * std::pow(10.0, 9.0 / 20.0);
    EXPECT_NEAR(convolver.getPreparedResponse().getMagnitude(0, 0, 400), expected, 1e-5);
}

TEST(FftConvolverTest, ResamplingFollowsTheCubicThroughALineAndScalesByTheRateRatio)
{
    // A cubic through points on a straight line gives back the line, so the expected values are
    // exact up to rounding.
    std::vector<float> ramp(441);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 0.001f * float(i + 1);

    cnv::FftConvolver convolver;
    convolver.setTrimEnabled(false);
    convolver.setNormaliseEnabled(false);
    convolver.setImpulseResponse(ramp.data(), int(ramp.size()), 44100.0);
    convolver.prepare(48000.0, 64);

    const auto& prepared = convolver.getPreparedResponse();
    EXPECT_NEAR(prepared.getNumSamples(), 441.0 * 48000.0 / 44100.0, 1.0);
    // Going from 44100 to 48000 Hz turns 441 samples into about 480; scaling each by 0.91875 keeps
    // their sum, and with it the level of the convolution, the same.
    const double gain = 44100.0 / 48000.0;
    // Leaves out both ends, where the cubic would need neighbours outside the ramp. In between,
    // output 100 lies at index 91.875 and should be 0.91875 x 0.092875, about 0.0853.
    for (int m = 2; m < prepared.getNumSamples() - 4; ++m)
    {
        // Output m lies at input index m x 44100 / 48000; the ramp there is 0.001 x (index + 1).
        const double position = double(m) * 44100.0 / 48000.0;
        ASSERT_NEAR(prepared.getSample(0, m), gain * 0.001 * (position + 1.0), 1e-5) << m;
    }
}

TEST(FftConvolverTest, SamePrepareIsANoOpAndResetOrAbortGiveSilence)
{
    const auto first = noise(300, 7, 0.5f);
    const auto second = noise(300, 8, 0.5f);
    cnv::FftConvolver convolver;
    preparePlain(convolver, first, 64);
    // Stores a new response, but the rate and block size given to prepare are unchanged, so the
    // output must still be the first response.
    convolver.setImpulseResponse(second.data(), int(second.size()), 48000.0);
    convolver.prepare(48000.0, 64);

    std::vector<float> impulse(512, 0.0f);
    impulse[0] = 1.0f;
    std::vector<float> y(impulse.size());
    convolver.process(impulse.data(), y.data(), y.size());
    for (std::size_t i = 0; i < first.size(); ++i)
        ASSERT_NEAR(y[i], first[i], 1e-5f);

    convolver.reset();
    EXPECT_EQ(convolver.getNumPartitions(), 0u);
    // The buffer y still holds the first response here, so the zeros below prove that process
    // overwrites its output even with no partitions.
    convolver.process(impulse.data(), y.data(), y.size());
    for (auto v : y)
        ASSERT_EQ(v, 0.0f);

    cnv::FftConvolver aborted;
    aborted.setImpulseResponse(first.data(), int(first.size()), 48000.0);
    // The callback asks to stop from the start; prepare must then leave nothing half built, so the
    // convolver is not ready and has no partitions.
    aborted.prepare(48000.0, 64, [] { return true; });
    EXPECT_FALSE(aborted.isReady());
    EXPECT_EQ(aborted.getNumPartitions(), 0u);
}
} // namespace

namespace
{
// Both multiply-accumulate kernels against the plain per-bin formula, over partition runs and
// bin counts that leave a remainder past the SIMD chunks.
TEST(ComplexMultiplyAccumulateTest, EveryKernelMatchesTheScalarFormula)
{
    for (const bool baseline : { true, false })
    {
        const std::string kernel = cnv::useBaselineComplexMultiplyAccumulate(baseline);
        for (const std::size_t bins : { 16u, 32u, 40u, 512u })
        {
            // The stride is three larger than the bin count, so a kernel that steps by bins
            // instead of stride reads the wrong values.
            const std::size_t count = 7, stride = bins + 3;
            const auto aRe = noise(count * stride, 1), aIm = noise(count * stride, 2);
            const auto bRe = noise(count * stride, 3), bIm = noise(count * stride, 4);
            // The sums start from noise and not from zero, so a kernel that overwrites instead of
            // adding fails. The copies for the expected values must be taken before the call,
            // which updates the sums in place.
            auto sumRe = noise(bins, 5), sumIm = noise(bins, 6);
            auto expectRe = sumRe, expectIm = sumIm;
            for (std::size_t p = 0; p < count; ++p)
                for (std::size_t k = 0; k < bins; ++k)
                {
                    const auto o = p * stride + k;
                    if (k == 0) // packed DC and Nyquist are real
                    {
                        // Bin 0 carries two separate real values, one in each array, so each is
                        // multiplied on its own; the cross terms of a complex product would mix
                        // them.
                        expectRe[0] += aRe[o] * bRe[o];
                        expectIm[0] += aIm[o] * bIm[o];
                        continue;
                    }
                    expectRe[k] += aRe[o] * bRe[o] - aIm[o] * bIm[o];
                    expectIm[k] += aRe[o] * bIm[o] + aIm[o] * bRe[o];
                }
            cnv::complexMultiplyAccumulate(
                aRe.data(), aIm.data(), bRe.data(), bIm.data(), bins, count, stride, sumRe.data(), sumIm.data());
            for (std::size_t k = 0; k < bins; ++k)
            {
                ASSERT_NEAR(sumRe[k], expectRe[k], 1e-4f) << kernel << " bins " << bins << " k " << k;
                ASSERT_NEAR(sumIm[k], expectIm[k], 1e-4f) << kernel << " bins " << bins << " k " << k;
            }
        }
    }
    // The kernel choice is not tied to a convolver and outlasts this test, so the test leaves it
    // on the non-baseline setting.
    cnv::useBaselineComplexMultiplyAccumulate(false);
}
} // namespace
