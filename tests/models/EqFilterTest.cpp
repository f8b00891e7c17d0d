/*
 * Checks the equaliser filter mainly by what it does to an impulse: the filter is prepared, its
 * impulse response is recorded, and the level at chosen frequencies is compared with analytic
 * values or with another filter. Two parameterised suites cover Butterworth corners and the shape
 * of each listed type. Other tests cover pass-through settings, copying and section counts. The
 * last one skips audio and inspects the poles of designed sections over a wide grid of parameters.
 */
#include <gtest/gtest.h>

#include "FilterResponse.h"
#include "models/EqFilter.h"

#include <algorithm>
#include <cctype>
#include <complex>

namespace
{
using nmdl::EqFilter;
using obx::test::impulseResponse;
using obx::test::magnitudeDbAt;

constexpr double butterworthQ = 0.70710678;

// Band edges of a 1 kHz band filter with Q 0.707 lie at 1 kHz / m and 1 kHz x m.
const double bandEdgeFactor = std::exp(std::asinh(0.5 / 0.707));

// Prepares the filter before the impulse goes in, so callers may pass one that is fresh or already
// prepared. The default length is 32768 samples, about 0.68 s at 48 kHz.
std::vector<float> responseOf(EqFilter& filter, double sampleRate, int length = 1 << 15)
{
    filter.prepare({ sampleRate, 512, 1 });
    return impulseResponse([&](float* x, int n) { filter.process(x, n); }, length);
}

// Each order adds 6 dB per octave, so slope 12 goes with order 2 and slope 36 with order 6.
struct ButterworthCase
{
    int type;
    int slope;
    int order;
};

class EqFilterButterworth : public testing::TestWithParam<ButterworthCase>
{};

TEST_P(EqFilterButterworth, IsThreeDecibelsDownAtTheCornerWithTheSlopeOfItsOrder)
{
    const auto [type, slope, order] = GetParam();
    EqFilter filter(type, slope, 1000.0f, (float)butterworthQ, 0.0f);
    const auto h = responseOf(filter, 48000.0);

    // |H|^2 = 1 / (1 + (f / fc)^(2N)) for the low-pass, mirrored for the high-pass.
    const auto expectedDb = [order](double ratio) { return -10.0 * std::log10(1.0 + std::pow(ratio, 2.0 * order)); };
    const auto lowPass = type == EqFilter::lowPass;

    // At the corner the ratio is 1, so the formula gives -10 log10(2) = -3.0103 dB for any order.
    EXPECT_NEAR(magnitudeDbAt(h, 1000.0, 48000.0), -3.0103, 0.01);

    for (const auto ratio : { 0.25, 0.5, 2.0, 4.0 })
    {
        // The high-pass uses the inverse ratio. For order 2, a low-pass at twice the corner gives
        // 1 + 2^4 = 17, or -12.3 dB.
        const auto expected = expectedDb(lowPass ? ratio : 1.0 / ratio);
        // The tolerance is one percent of the expected level but at least 0.01 dB; at -12.3 dB
        // that allows 0.123 dB.
        EXPECT_NEAR(magnitudeDbAt(h, 1000.0 * ratio, 48000.0), expected, std::max(0.01, std::abs(expected) * 0.01))
            << ratio << " x the corner";
    }
}

INSTANTIATE_TEST_SUITE_P(OrderCodes, EqFilterButterworth,
    testing::Values(ButterworthCase { EqFilter::lowPass, 12, 2 }, ButterworthCase { EqFilter::lowPass, 24, 4 },
        ButterworthCase { EqFilter::lowPass, 36, 6 }, ButterworthCase { EqFilter::highPass, 12, 2 },
        ButterworthCase { EqFilter::highPass, 24, 4 }, ButterworthCase { EqFilter::highPass, 36, 6 }));

TEST(EqFilter, ModelStageHighPassIsFirstOrderThreeDecibelsDownAtFiveHertz)
{
    EqFilter filter(EqFilter::highPass, 6, 5.0f, 0.707f, 0.0f);
    const auto h = responseOf(filter, 48000.0, 1 << 18);

    EXPECT_EQ(filter.getNumActiveSections(), 1);
    EXPECT_NEAR(magnitudeDbAt(h, 5.0, 48000.0), -3.0103, 0.01);
    // Half the corner frequency in a first-order high-pass gives -10 log10(1 + 2^2) = -6.99 dB.
    EXPECT_NEAR(magnitudeDbAt(h, 2.5, 48000.0), -6.99, 0.05); // 6 dB per octave
    EXPECT_NEAR(magnitudeDbAt(h, 1000.0, 48000.0), 0.0, 0.001);
}

// Gains at probe frequencies for a filter at 1 kHz, Q 0.707, +6 dB, 48 kHz.
struct ShapeCase
{
    // Appears in failure messages and, after replacement of some characters, in the generated test
    // name, so it has to stay unique.
    const char* name;
    int type;
    int slope;
    std::vector<std::pair<double, double>> expectedDb; // frequency, dB
};

class EqFilterShape : public testing::TestWithParam<ShapeCase>
{};

TEST_P(EqFilterShape, MatchesItsPrototypeAtTheProbeFrequencies)
{
    const auto& c = GetParam();
    EqFilter filter(c.type, c.slope, 1000.0f, 0.707f, 6.0f);
    const auto h = responseOf(filter, 48000.0);

    for (const auto& [frequency, dB] : c.expectedDb)
        EXPECT_NEAR(magnitudeDbAt(h, frequency, 48000.0), dB, 0.1) << c.name << " at " << frequency << " Hz";
}

// A shelf reaches half its gain, 3 dB, at 1 kHz, and a tilt splits the 6 dB into -3 below and +3
// above. The band-pass and band-stop rows expect 0 dB in their pass range despite the +6 dB
// setting. The edge factor is about 1.93, which puts the edges near 518 Hz and 1932 Hz.
INSTANTIATE_TEST_SUITE_P(Types, EqFilterShape,
    testing::Values(ShapeCase { "peak 12", EqFilter::peak, 12, { { 20.0, 0.0 }, { 1000.0, 6.0 }, { 20000.0, 0.0 } } },
        ShapeCase { "peak 24 is a band", EqFilter::peak, 24, { { 20.0, 0.0 }, { 1000.0, 6.0 }, { 20000.0, 0.0 } } },
        ShapeCase { "band 36", EqFilter::band, 36, { { 20.0, 0.0 }, { 1000.0, 6.0 }, { 20000.0, 0.0 } } },
        ShapeCase { "band 96", EqFilter::band, 96, { { 100.0, 0.0 }, { 1000.0, 6.0 }, { 10000.0, 0.0 } } },
        ShapeCase { "low shelf 6", EqFilter::lowShelf, 6, { { 10.0, 6.0 }, { 1000.0, 3.0 }, { 23000.0, 0.0 } } },
        ShapeCase { "low shelf 12", EqFilter::lowShelf, 12, { { 20.0, 6.0 }, { 1000.0, 3.0 }, { 20000.0, 0.0 } } },
        ShapeCase { "low shelf 72", EqFilter::lowShelf, 72, { { 500.0, 6.0 }, { 1000.0, 3.0 }, { 2000.0, 0.0 } } },
        ShapeCase { "high shelf 6", EqFilter::highShelf, 6, { { 10.0, 0.0 }, { 1000.0, 3.0 }, { 23000.0, 6.0 } } },
        ShapeCase { "high shelf 24", EqFilter::highShelf, 24, { { 20.0, 0.0 }, { 1000.0, 3.0 }, { 20000.0, 6.0 } } },
        ShapeCase { "tilt 12", EqFilter::tilt, 12, { { 20.0, -3.0 }, { 1000.0, 0.0 }, { 20000.0, 3.0 } } },
        ShapeCase { "band-pass 12", EqFilter::bandPass, 12,
            { { 1000.0, 0.0 }, { 1000.0 / bandEdgeFactor, -3.0 }, { 1000.0 * bandEdgeFactor, -3.0 } } },
        ShapeCase { "band-pass 24", EqFilter::bandPass, 24,
            { { 1000.0, 0.0 }, { 1000.0 / bandEdgeFactor, -3.0 }, { 1000.0 * bandEdgeFactor, -3.0 } } },
        ShapeCase { "band-stop 24", EqFilter::bandStop, 24,
            { { 20.0, 0.0 }, { 1000.0 / bandEdgeFactor, -3.0 }, { 20000.0, 0.0 } } }),
    [](const auto& info) {
        std::string name = info.param.name;
        // Test names may hold letters, digits and underscores, so "band-pass 12" becomes
        // "band_pass_12". The cast keeps negative char values away from isalnum, which is
        // undefined for them.
        std::replace_if(
            name.begin(), name.end(), [](char ch) { return ! std::isalnum((unsigned char)ch); }, '_');
        return name;
    });

TEST(EqFilter, BandStopIsDeepAtItsCentre)
{
    EqFilter filter(EqFilter::bandStop, 24, 1000.0f, 0.707f, 0.0f);
    // An ideal notch has no finite level at its centre, so an upper limit is tested instead of a
    // value with a tolerance.
    EXPECT_LT(magnitudeDbAt(responseOf(filter, 48000.0), 1000.0, 48000.0), -60.0);
}

TEST(EqFilter, SlopesWithoutASectionAndUnknownTypesPassTheSignalUnchanged)
{
    struct Case
    {
        int type, slope;
    };
    // Types 9 and -1 lie outside the range 0 to 8 used by the stability test. The +6 dB gain makes
    // it visible if one of these settings filtered after all.
    for (const auto [type, slope] : { Case { EqFilter::bandStop, 6 }, Case { EqFilter::bandPass, 6 },
             Case { EqFilter::band, 6 }, Case { EqFilter::band, 12 }, Case { EqFilter::peak, 6 },
             Case { EqFilter::peak, 18 }, Case { 9, 24 }, Case { -1, 12 } })
    {
        EqFilter filter(type, slope, 1000.0f, 0.707f, 6.0f);
        filter.prepare({ 48000.0, 64, 1 });

        std::vector<float> block(64);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = std::sin(0.3f * (float)i);
        auto processed = block;
        filter.process(processed.data(), (int)processed.size());

        // Compared for exact equality, so even a filter with unity gain that rounds a sample would
        // fail.
        EXPECT_EQ(processed, block) << "type " << type << ", slope " << slope;
    }
}

TEST(EqFilter, FortyEightDecibelsPerOctaveUsesThreeSectionsLikeThirtySix)
{
    EqFilter steep(EqFilter::band, 48, 1000.0f, 0.707f, 6.0f);
    EqFilter reference(EqFilter::band, 36, 1000.0f, 0.707f, 6.0f);
    const auto h = responseOf(steep, 48000.0);
    const auto r = responseOf(reference, 48000.0);

    // Slope 48 has its own order code, 7, yet yields as many sections as 36; the responses are
    // compared too, since equal counts alone would not show equal filters.
    EXPECT_EQ(EqFilter::orderCodeForSlope(48), 7);
    EXPECT_EQ(steep.getNumActiveSections(), reference.getNumActiveSections());
    for (const auto frequency : { 100.0, 500.0, 1000.0, 2000.0, 10000.0 })
        EXPECT_NEAR(magnitudeDbAt(h, frequency, 48000.0), magnitudeDbAt(r, frequency, 48000.0), 1.0e-3);
}

TEST(EqFilter, CopyCarriesTheDesignButNotThePreparation)
{
    EqFilter original(EqFilter::peak, 48, 2000.0f, 1.2f, -4.0f);
    original.prepare({ 48000.0, 512, 1 });
    // Copied after the original was prepared, to show that this state stays behind. The copy needs
    // its own prepare before it can process, which responseOf supplies.
    EqFilter copy(original);

    EXPECT_FALSE(copy.isPrepared());
    EXPECT_EQ(copy.getOrderCode(), 7);

    const auto h = responseOf(original, 48000.0);
    const auto c = responseOf(copy, 48000.0);
    EXPECT_EQ(h, c);
}

// True for finite coefficients whose poles lie strictly inside the unit circle, or whose numerator
// is an exact multiple of the denominator. Numerator 2, -4, 2 over 1, -2, 1 has a double pole at 1
// but passes as a plain gain of 2.
bool isStableOrCancelled(const EqFilter::Section& s)
{
    const auto values = { s.b0, s.b1, s.b2, s.a0, s.a1, s.a2 };
    // A zero a0 is turned away here because the steps below divide by it.
    if (! std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); }) || s.a0 == 0.0)
        return false;

    // A numerator that is a multiple of the denominator cancels its poles: a plain gain.
    if (s.b0 * s.a1 == s.b1 * s.a0 && s.b0 * s.a2 == s.b2 * s.a0)
        return true;

    const auto a1 = s.a1 / s.a0, a2 = s.a2 / s.a0;
    // The root is complex because the discriminant may be negative: a1 = 0 and a2 = 0.25 give -1
    // and poles at +0.5i and -0.5i, both of magnitude 0.5.
    const auto root = std::sqrt(std::complex<double>(a1 * a1 - 4.0 * a2));
    return std::abs((-a1 + root) * 0.5) < 1.0 && std::abs((-a1 - root) * 0.5) < 1.0;
}

// Designs outside 0 < f < fs/2, Q > 0 are taken to the edge of that range, so no parameter can
// produce an unstable or non-finite section.
TEST(EqFilter, EveryDesignIsFiniteAndStableEvenBeyondNyquist)
{
    // Settings without a section add nothing to this count, so the check at the end shows that the
    // grid of 49896 combinations did produce designs to test.
    int checked = 0;
    for (const auto sampleRate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int type = 0; type <= 8; ++type)
            for (const auto slope : { 6, 12, 24, 36, 48, 72, 96 })
                for (const auto frequency :
                    { -5.0, 0.0, 1.0, 20.0, 1000.0, 15000.0, 23000.0, 24000.0, 30000.0, 60000.0, 200000.0 })
                    for (const auto q : { -1.0, 0.0, 0.01, 0.3, 1.0, 20.0 })
                        for (const auto gain : { -24.0, 0.0, 24.0 })
                            for (const auto& section : EqFilter::designSections(
                                     type, frequency, sampleRate, gain, q, EqFilter::orderCodeForSlope(slope)))
                            {
                                ++checked;
                                // Stops at the first bad section and names its parameters. The
                                // grid reaches past half of each sample rate, as 200 kHz lies
                                // above 96 kHz, and includes 24 kHz, exactly half of 48 kHz.
                                ASSERT_TRUE(isStableOrCancelled(section))
                                    << "type " << type << ", slope " << slope << ", " << frequency << " Hz, Q " << q
                                    << ", " << gain << " dB at " << sampleRate << " Hz";
                            }
    EXPECT_GT(checked, 10000);
}
} // namespace
