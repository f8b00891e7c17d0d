/*
 * Checks EqSection by its output alone: an impulse response turned into decibels at chosen
 * frequencies, or a processed block compared sample by sample with an expected one. Both helpers
 * work on the caller's section, so filter state carries over from one call to the next. The usual
 * order is to set the gain, then prepare, then run a block of silence where the first block would
 * be faded. At the 48 kHz used here the frequency limit lies at 24000 - 500 = 23500 Hz, and 23600
 * Hz serves as the value above it.
 */
#include <gtest/gtest.h>

#include "FilterResponse.h"
#include "models/EqSection.h"

#include <cmath>

namespace
{
using nmdl::EqSection;
using obx::test::impulseResponse;
using obx::test::magnitudeDbAt;

constexpr double rate = 48000.0;

// The default length is 32768 samples, which impulseResponse feeds as 64 blocks of 512, the block
// size the callers prepare for. The response must have died away within that length for the
// decibel values to hold.
std::vector<float> responseOf(EqSection& section, int length = 1 << 15)
{
    return impulseResponse([&](float* x, int n) { section.process(x, n); }, length);
}

// Takes the block by value, so the caller's signal stays unchanged and can still serve as the
// expected result.
std::vector<float> processed(EqSection& section, std::vector<float> block)
{
    section.process(block.data(), (int)block.size());
    return block;
}

// A prepare that moves the frequency far fades the first block in; run it on silence.
void skipFadeIn(EqSection& section)
{
    std::vector<float> silence(64, 0.0f);
    section.process(silence.data(), (int)silence.size());
}

// Sum of a fast and a slow sinusoid, about 2.8 kHz and 84 Hz at 48 kHz, with a peak of at most
// 0.8.
std::vector<float> testSignal(int length)
{
    std::vector<float> x((size_t)length);
    for (int i = 0; i < length; ++i)
        x[(size_t)i] = 0.5f * std::sin(0.37f * (float)i) + 0.3f * std::cos(0.011f * (float)i);
    return x;
}

struct ShapeCase
{
    const char* name;
    int type;
    float frequency, q, gain;
    std::vector<std::pair<double, double>> expectedDb; // frequency, dB
};

class EqSectionShape : public testing::TestWithParam<ShapeCase>
{};

TEST_P(EqSectionShape, HasTheExpectedShapeAtTheProbeFrequencies)
{
    const auto& c = GetParam();
    EqSection section(c.type, c.frequency, c.q);
    // The gain has to be set before prepare; set afterwards it would wait for updateCoefficients.
    section.setGain(c.gain);
    section.prepare(rate, 512);
    const auto h = responseOf(section);

    for (const auto& [frequency, dB] : c.expectedDb)
    {
        // The depth of a null depends on rounding, so the -100 dB listed for the notch is only
        // checked as lying below -60 dB.
        if (dB < -60.0)
            EXPECT_LT(magnitudeDbAt(h, frequency, rate), -60.0) << c.name << " at " << frequency << " Hz";
        else
            EXPECT_NEAR(magnitudeDbAt(h, frequency, rate), dB, 0.05) << c.name << " at " << frequency << " Hz";
    }
}

// sqrt (q + 1) scales the band-pass numerator: +2.32 dB at the centre for q 0.707.
const double bandPassCentreDb = 20.0 * std::log10(std::sqrt(1.707));

// A peak reaches its full gain at its own frequency, a shelf half of it in dB: 6 dB gives 3 dB at
// 150 Hz, -10 dB gives -5 dB at 1800 Hz. The names become test name suffixes, so they must be
// unique and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Types, EqSectionShape,
    testing::Values(ShapeCase { "one_pole_low_pass", EqSection::onePoleLowPass, 1000.0f, 0.707f, 0.0f,
                        { { 5.0, 0.0 }, { 1000.0, -3.0 } } },
        ShapeCase { "one_pole_high_pass", EqSection::onePoleHighPass, 1000.0f, 0.707f, 0.0f,
            { { 24000.0, 0.0 }, { 1000.0, -3.0 } } },
        ShapeCase { "low_pass", EqSection::lowPass, 1000.0f, 0.707f, 0.0f, { { 10.0, 0.0 }, { 1000.0, -3.01 } } },
        ShapeCase { "high_pass", EqSection::highPass, 1000.0f, 0.707f, 0.0f, { { 24000.0, 0.0 }, { 1000.0, -3.01 } } },
        ShapeCase { "band_pass", EqSection::bandPass, 1000.0f, 0.707f, 0.0f, { { 1000.0, bandPassCentreDb } } },
        ShapeCase {
            "notch", EqSection::notch, 1000.0f, 0.707f, 0.0f, { { 10.0, 0.0 }, { 1000.0, -100.0 }, { 23000.0, 0.0 } } },
        ShapeCase { "peak", EqSection::peak, 2500.0f, 0.3f, 6.0f, { { 2500.0, 6.0 }, { 1.0, 0.0 } } },
        ShapeCase { "peak_cut", EqSection::peak, 425.0f, 1.5f, -15.0f, { { 425.0, -15.0 }, { 20000.0, 0.0 } } },
        ShapeCase { "low_shelf", EqSection::lowShelf, 150.0f, 0.707f, 6.0f,
            { { 5.0, 6.0 }, { 150.0, 3.0 }, { 15000.0, 0.0 } } },
        ShapeCase { "high_shelf", EqSection::highShelf, 1800.0f, 0.707f, -10.0f,
            { { 10.0, 0.0 }, { 1800.0, -5.0 }, { 24000.0, -10.0 } } }),
    [](const auto& info) { return std::string(info.param.name); });

// Above rate / 2 - 500 Hz: pass, silence, pure gain or a differencer, by type.
TEST(EqSection, FrequencyAboveTheLimitFollowsTheTypeRules)
{
    const auto x = testSignal(256);
    // 6 dB as a factor, about 1.995. Only the low shelf applies it above the limit; the peak and
    // the high shelf pass the signal despite their gain.
    const auto k = (float)std::pow(10.0, 6.0 / 20.0);

    std::vector<float> silence(x.size(), 0.0f), scaled(x.size()), differenced(x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        scaled[i] = k * x[i];
        // The sample before the first one counts as 0, which holds because skipFadeIn has just run
        // silence through the section.
        differenced[i] = 0.5f * x[i] - 0.5f * (i > 0 ? x[i - 1] : 0.0f);
    }

    struct Case
    {
        int type;
        const std::vector<float>& expected;
    };

    for (const auto& [type, expected] : { Case { EqSection::onePoleLowPass, x },
             Case { EqSection::onePoleHighPass, differenced }, Case { EqSection::lowPass, x },
             Case { EqSection::highPass, silence }, Case { EqSection::bandPass, silence }, Case { EqSection::notch, x },
             Case { EqSection::peak, x }, Case { EqSection::lowShelf, scaled }, Case { EqSection::highShelf, x } })
    {
        EqSection section(type, 23600.0f, 0.707f);
        section.setGain(6.0f);
        section.prepare(rate, 256);
        skipFadeIn(section);

        const auto result = processed(section, x);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR(result[i], expected[i], 1.0e-6f) << "type " << type << ", sample " << i;
    }
}

TEST(EqSection, QAndFrequencyHaveFloors)
{
    const auto x = testSignal(512);

    // Each pair differs only in a value below the floor: q 0.01 against 0.1, frequency 0.001 Hz
    // against 0.1 Hz. Exact equality shows that the lower value is replaced by the floor, not
    // merely close to it in effect.
    EqSection lowQ(EqSection::peak, 1000.0f, 0.01f), floorQ(EqSection::peak, 1000.0f, 0.1f);
    EqSection lowFrequency(EqSection::lowShelf, 0.001f, 0.707f), floorFrequency(EqSection::lowShelf, 0.1f, 0.707f);
    for (auto* s : { &lowQ, &floorQ, &lowFrequency, &floorFrequency })
    {
        s->setGain(9.0f);
        s->prepare(rate, 512);
        skipFadeIn(*s);
    }

    EXPECT_EQ(processed(lowQ, x), processed(floorQ, x));
    EXPECT_EQ(processed(lowFrequency, x), processed(floorFrequency, x));
}

TEST(EqSection, PassesTheSignalUntilPreparedAndForUnknownTypes)
{
    const auto x = testSignal(128);

    EqSection unprepared(EqSection::peak, 1000.0f, 0.707f);
    unprepared.setGain(12.0f);
    EXPECT_EQ(processed(unprepared, x), x);

    EqSection unknown(9, 1000.0f, 0.707f);
    unknown.setGain(12.0f);
    unknown.prepare(rate, 128);
    // An explicit update must not turn the unknown type into a filter either.
    unknown.updateCoefficients();
    EXPECT_EQ(processed(unknown, x), x);
}

TEST(EqSection, GainAndQTakeEffectOnlyThroughUpdateCoefficients)
{
    EqSection section(EqSection::peak, 2500.0f, 0.3f);
    section.prepare(rate, 512);

    // Set after prepare, so the section still runs with the coefficients of the initial gain and
    // stays at 0 dB.
    section.setGain(12.0f);
    EXPECT_NEAR(magnitudeDbAt(responseOf(section), 2500.0, rate), 0.0, 1.0e-3);

    section.updateCoefficients();
    EXPECT_NEAR(magnitudeDbAt(responseOf(section), 2500.0, rate), 12.0, 0.05);
}

// Prepared at a rate that puts its frequency above the limit, the section fades in linearly from
// silence over the first block, also when that block is longer than the fade buffer.
TEST(EqSection, FirstBlockAfterAPrepareAcrossTheLimitFadesInFromSilence)
{
    for (const auto blockLength : { 256, 1000 })
    {
        EqSection section(EqSection::peak, 23600.0f, 0.707f);
        section.prepare(rate, 64);

        // A constant input of 1 makes the output the fade curve itself: in a block of 256, sample
        // 0 is 0, sample 128 is 0.5 and the last is 255/256. The ramp spans the block actually
        // passed, not the 64 samples given to prepare.
        const auto first = processed(section, std::vector<float>((size_t)blockLength, 1.0f));
        for (int i = 0; i < blockLength; ++i)
            ASSERT_NEAR(first[(size_t)i], (float)i / (float)blockLength, 1.0e-6f)
                << "sample " << i << " of " << blockLength;

        // The fade must be over after one block, whatever its length was.
        const auto second = processed(section, std::vector<float>(64, 1.0f));
        EXPECT_EQ(second, std::vector<float>(64, 1.0f));
    }

    // Below the limit nothing fades.
    EqSection presence(EqSection::peak, 2500.0f, 0.3f);
    presence.prepare(rate, 64);
    EXPECT_EQ(processed(presence, std::vector<float>(64, 1.0f)), std::vector<float>(64, 1.0f));
}
} // namespace
