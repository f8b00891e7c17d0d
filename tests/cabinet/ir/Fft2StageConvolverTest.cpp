/*
 * Checks the two-stage convolver against a plain double-precision convolution of the same input
 * and response. The tests prepare a convolver, push noise through it in calls of chosen sizes and
 * compare output sample n with reference sample n, so even one sample of added latency shows up as
 * an error. One test compares the inline and threaded forms with each other instead, and the last
 * one checks what a reset leaves behind.
 */
#include "cabinet/ir/Fft2StageConvolver.h"
#include "cabinet/ir/IrToolsSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
using namespace obx::test;

constexpr int blockSize = 64;

// Sums h[k] * x[n - k] straight from the definition; k <= n stands for silence before the first
// sample. The output stops at the input's length, so the ring after the last input sample is not
// compared. Doubles keep the reference's own rounding far below the 2e-4 tolerance.
std::vector<double> directConvolution(const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        double sum = 0.0;
        for (std::size_t k = 0; k < h.size() && k <= n; ++k)
            sum += double(h[k]) * double(x[n - k]);
        y[n] = sum;
    }
    return y;
}

std::vector<std::size_t> randomCallSizes(unsigned seed)
{
    std::mt19937 rng(seed);
    // 1 to 199 samples: calls that stay inside a 64-sample block, straddle its edge or span three
    // blocks.
    std::uniform_int_distribution<std::size_t> size(1, 3 * blockSize + 7);
    std::vector<std::size_t> sizes(300);
    for (auto& s : sizes)
        s = size(rng);
    return sizes;
}

// In place: the head overwrites the input that the tail still needs.
std::vector<float> processInCalls(
    cnv::Fft2StageConvolverBase& convolver, std::vector<float> x, const std::vector<std::size_t>& callSizes)
{
    std::size_t position = 0, call = 0;
    while (position < x.size())
    {
        // The sizes start over when used up, so a one-entry list means a fixed call size; the last
        // call is cut to what is left.
        const auto n = std::min(callSizes[call++ % callSizes.size()], x.size() - position);
        convolver.process(x.data() + position, x.data() + position, n);
        position += n;
    }
    return x;
}

TEST(Fft2StageConvolverTest, EqualsDirectConvolutionWithZeroLatencyForAnyCallSizes)
{
    constexpr std::size_t T = 256;
    const std::vector<std::vector<std::size_t>> callPatterns { { 1 }, { blockSize - 1 }, { blockSize },
        { 3 * blockSize + 5 }, randomCallSizes(4) };
    const auto x = uniformNoise(12 * T + 37, 1);

    // Lengths around the tail block of 256: one tap, exactly 256, one more, and 2563, which is ten
    // blocks and three samples.
    for (const std::size_t length : { std::size_t(1), T, T + 1, 10 * T + 3 })
    {
        const auto h = decayingResponse(int(length), unsigned(length));
        const auto expected = directConvolution(x, h);
        for (std::size_t p = 0; p < callPatterns.size(); ++p)
        {
            cnv::Fft2StageConvolver convolver;
            convolver.prepare(h.data(), h.size(), blockSize, int(T));
            const auto y = processInCalls(convolver, x, callPatterns[p]);
            for (std::size_t i = 0; i < x.size(); ++i)
                ASSERT_NEAR(y[i], expected[i], 2e-4) << "length " << length << ", pattern " << p << ", sample " << i;
        }
    }
}

TEST(Fft2StageConvolverTest, TheDefaultTailBlockCoversALongResponse)
{
    // The expected values fit eight times the block size rounded up to a power of two, but at
    // least 1024: 64 gives 512, raised to 1024, while 1000 becomes 1024 and then 8192.
    EXPECT_EQ(cnv::Fft2StageConvolverBase::chooseTailBlockSize(1), 1024u);
    EXPECT_EQ(cnv::Fft2StageConvolverBase::chooseTailBlockSize(64), 1024u);
    EXPECT_EQ(cnv::Fft2StageConvolverBase::chooseTailBlockSize(256), 2048u);
    EXPECT_EQ(cnv::Fft2StageConvolverBase::chooseTailBlockSize(1000), 8192u);

    const auto h = decayingResponse(10 * 1024 + 3, 2, 0.2f);
    const auto x = uniformNoise(13 * 1024, 3);
    const auto expected = directConvolution(x, h);
    cnv::Fft2StageConvolver convolver;
    convolver.prepare(h.data(), h.size(), blockSize);
    EXPECT_EQ(convolver.getTailBlockSize(), 1024u);
    const auto y = processInCalls(convolver, x, randomCallSizes(5));
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(y[i], expected[i], 2e-4) << "sample " << i;
}

TEST(Fft2StageConvolverTest, InlineAndThreadedFormsAreBitIdentical)
{
    const auto x = uniformNoise(9000, 6);
    for (const int length : { 200, 700, 5000 })
    {
        const auto h = decayingResponse(length, unsigned(length));
        cnv::Fft2StageConvolverBase inlineForm;
        cnv::Fft2StageConvolver threaded;
        inlineForm.prepare(h.data(), h.size(), blockSize, 256);
        threaded.prepare(h.data(), h.size(), blockSize, 256);
        const auto calls = randomCallSizes(unsigned(length));
        const auto a = processInCalls(inlineForm, x, calls);
        const auto b = processInCalls(threaded, x, calls);
        // Compares bytes, not values, so even 0.0 against -0.0 would fail. Both forms get the same
        // call sizes.
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << length;
    }
}

TEST(Fft2StageConvolverTest, ResetGivesSilenceUntilTheNextPrepare)
{
    const auto h = decayingResponse(3000, 7);
    const auto x = uniformNoise(2000, 8);
    cnv::Fft2StageConvolver convolver;
    convolver.prepare(h.data(), h.size(), blockSize, 256);
    processInCalls(convolver, x, { blockSize });

    convolver.reset();
    // A tail block size of 0 marks the unprepared state, in which process() writes zeros over the
    // input.
    EXPECT_EQ(convolver.getTailBlockSize(), 0u);
    for (const auto v : processInCalls(convolver, x, { 100 }))
        ASSERT_EQ(v, 0.0f);

    // Prepared again: a fresh start, no history from before the reset.
    convolver.prepare(h.data(), h.size(), blockSize, 256);
    const auto expected = directConvolution(x, h);
    const auto y = processInCalls(convolver, x, { blockSize });
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(y[i], expected[i], 2e-4) << i;
}
} // namespace
