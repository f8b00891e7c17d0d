/*
 * Runs the same checks on two FFT wrappers, cnv::FftImpl and cmn::FftImpl, and two more on the
 * PfFFT classes of those namespaces. The order of calls is init with a size, then forward into
 * separate real and imaginary arrays of n/2 + 1 bins, then inverse back to n samples. Expected
 * values come from round trips, from the DFT sum itself and from signals whose spectrum is known
 * in closed form.
 */
#include "dsp/FftImpl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace
{
template <typename Fft>
class FftImplTest : public testing::Test
{};

using FftTypes = testing::Types<cnv::FftImpl, cmn::FftImpl>;
// Each TYPED_TEST below runs once per type in FftTypes, with TypeParam standing for that type.
TYPED_TEST_SUITE(FftImplTest, FftTypes);

// A fixed seed makes the signal the same in each run, so a failing bin or sample can be
// reproduced.
std::vector<float> randomSignal(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (auto& v : x)
        v = dist(rng);
    return x;
}

TYPED_TEST(FftImplTest, InverseOfForwardReturnsTheInput)
{
    for (const std::size_t n : { 32u, 4096u, 12000u })
    {
        TypeParam fft;
        ASSERT_TRUE(fft.init(n));
        // A real input of n samples has a conjugate-symmetric spectrum, so n/2 + 1 bins hold all
        // of it: 17 for n = 32.
        EXPECT_EQ(fft.getNumBins(), n / 2 + 1);

        const auto x = randomSignal(n, static_cast<unsigned>(n));
        std::vector<float> re(n / 2 + 1), im(n / 2 + 1), back(n);
        fft.forward(x.data(), re.data(), im.data());
        fft.inverse(re.data(), im.data(), back.data());

        for (std::size_t i = 0; i < n; ++i)
            ASSERT_NEAR(back[i], x[i], 2e-6f) << "n=" << n << " i=" << i;
    }
}

TYPED_TEST(FftImplTest, ForwardMatchesTheDefinitionOfTheDft)
{
    const std::size_t n = 480; // 32 x 3 x 5
    TypeParam fft;
    ASSERT_TRUE(fft.init(n));
    const auto x = randomSignal(n, 7);
    std::vector<float> re(n / 2 + 1), im(n / 2 + 1);
    fft.forward(x.data(), re.data(), im.data());

    for (std::size_t k = 0; k <= n / 2; ++k)
    {
        // Direct sum of x[t]·e^(−2πi·kt/n) in double precision, which fixes the sign of the
        // exponent and the absence of a forward scale factor.
        std::complex<double> sum;
        for (std::size_t t = 0; t < n; ++t)
            sum += double(x[t]) * std::polar(1.0, -2.0 * std::numbers::pi * double(k * t) / double(n));
        EXPECT_NEAR(re[k], sum.real(), 1e-3) << "k=" << k;
        EXPECT_NEAR(im[k], sum.imag(), 1e-3) << "k=" << k;
    }
}

// Constant and alternating inputs land in DC and Nyquist only, unscaled; DC and Nyquist have no
// imaginary part.
TYPED_TEST(FftImplTest, ConstantAndAlternatingInputsFillOnlyDcAndNyquist)
{
    for (const std::size_t n : { 32u, 4096u, 12000u })
    {
        TypeParam fft;
        ASSERT_TRUE(fft.init(n));
        const auto half = n / 2;
        std::vector<float> constant(n, 0.25f), alternating(n);
        for (std::size_t i = 0; i < n; ++i)
            alternating[i] = i % 2 == 0 ? 1.0f : -1.0f;

        // The filler 99 shows that each bin is written, including the imaginary parts of DC and
        // Nyquist, which must come out as exact zeros.
        std::vector<float> re(half + 1, 99.0f), im(half + 1, 99.0f);
        fft.forward(constant.data(), re.data(), im.data());
        EXPECT_NEAR(re[0], 0.25f * float(n), 1e-3f * float(n));
        for (std::size_t k = 1; k <= half; ++k)
        {
            ASSERT_NEAR(re[k], 0.0f, 1e-3f) << "n=" << n << " k=" << k;
            ASSERT_NEAR(im[k], 0.0f, 1e-3f) << "n=" << n << " k=" << k;
        }
        EXPECT_EQ(im[0], 0.0f);
        EXPECT_EQ(im[half], 0.0f);

        fft.forward(alternating.data(), re.data(), im.data());
        EXPECT_NEAR(re[half], float(n), 1e-3f * float(n));
        for (std::size_t k = 0; k < half; ++k)
        {
            ASSERT_NEAR(re[k], 0.0f, 1e-3f) << "n=" << n << " k=" << k;
            ASSERT_NEAR(im[k], 0.0f, 1e-3f) << "n=" << n << " k=" << k;
        }
        EXPECT_EQ(im[0], 0.0f);
        EXPECT_EQ(im[half], 0.0f);
    }
}

TYPED_TEST(FftImplTest, MagnitudesWriteExactlyTheBinsOfACosine)
{
    const std::size_t n = 4096, bin = 37;
    TypeParam fft;
    ASSERT_TRUE(fft.init(n));
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = 0.5f * float(std::cos(2.0 * std::numbers::pi * double(bin * i) / double(n)));

    const float sentinel = -7.0f;
    // Four extra floats past the 2049 bins catch a write beyond the end.
    std::vector<float> mags(n / 2 + 1 + 4, sentinel);
    fft.magnitudes(x.data(), mags.data());

    // A cosine of amplitude A puts A·n/2 into its bin: 0.5 × 4096 / 2 = 1024 in bin 37, and next
    // to nothing elsewhere.
    for (std::size_t k = 0; k <= n / 2; ++k)
        EXPECT_NEAR(mags[k], k == bin ? 0.25f * float(n) : 0.0f, 0.05f) << "k=" << k;
    for (std::size_t k = n / 2 + 1; k < mags.size(); ++k)
        EXPECT_EQ(mags[k], sentinel);
}

TYPED_TEST(FftImplTest, SizeChangesAndUnsupportedSizes)
{
    TypeParam fft;
    for (const std::uint64_t bad : { 1u, 33u, 12001u })
    {
        // A refused size returns false and leaves getSize at 0, whereas asking for 0 itself
        // succeeds further down.
        EXPECT_FALSE(fft.init(bad)) << bad;
        EXPECT_EQ(fft.getSize(), 0u);
    }

    // From size 0, through a second size and back to 0, every size set-up leaves a working
    // transform of that size.
    for (const std::uint64_t n : { 64u, 12000u, 0u, 32u })
    {
        ASSERT_TRUE(fft.init(n));
        EXPECT_EQ(fft.getSize(), n);
        if (n == 0)
            continue;
        const auto x = randomSignal(n, 3);
        std::vector<float> re(n / 2 + 1), im(n / 2 + 1), back(n);
        fft.forward(x.data(), re.data(), im.data());
        fft.inverse(re.data(), im.data(), back.data());
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_NEAR(back[i], x[i], 2e-6f);
    }
}

TEST(PfFFTTest, SameSizeKeepsTheBuffersAndZeroFreesThem)
{
    cnv::PfFFT backend;
    ASSERT_TRUE(backend.init(1024));
    // Setting the same size again must give back the same address, so a pointer taken earlier
    // stays usable until the size changes.
    const float* buffers = backend.getInputArray();
    ASSERT_NE(buffers, nullptr);
    ASSERT_TRUE(backend.init(1024));
    EXPECT_EQ(backend.getInputArray(), buffers);
    ASSERT_TRUE(backend.init(0));
    EXPECT_EQ(backend.getInputArray(), nullptr);
    EXPECT_EQ(backend.getSize(), 0u);
}

TEST(PfFFTTest, InverseScalesOnlyWhenAsked)
{
    const std::size_t n = 64;
    cmn::PfFFT backend;
    ASSERT_TRUE(backend.init(n));
    const auto x = randomSignal(n, 11);
    std::vector<float> re(n / 2 + 1), im(n / 2 + 1), unscaled(n), scaled(n);
    backend.forward(x.data(), re.data(), im.data());
    backend.inverse(re.data(), im.data(), unscaled.data(), false);
    backend.inverse(re.data(), im.data(), scaled.data(), true);
    for (std::size_t i = 0; i < n; ++i)
    {
        // Forward followed by an unscaled inverse multiplies by n, here 64, hence the wider
        // tolerance than for the scaled result.
        EXPECT_NEAR(unscaled[i], x[i] * float(n), 1e-4f);
        EXPECT_NEAR(scaled[i], x[i], 1e-6f);
    }
}
} // namespace
