#include <gtest/gtest.h>

#include "FilterResponse.h"
#include "models/ToneControls.h"

#include <cmath>

// These tests run on the message thread, which they drive by hand: a change posts the rebuild,
// and deliverPendingWork() delivers it where the test wants it.
namespace
{
using nmdl::EqSection;
using nmdl::ToneControls;
using nmdl::ToneStackFilter;
using obx::test::impulseResponse;
using obx::test::magnitudeDbAt;
using obx::test::noise;

constexpr double rate = 48000.0;
constexpr int blockSize = 64;

template <typename Processor>
std::vector<float> run(Processor& processor, std::vector<float> x)
{
    for (int start = 0; start < (int)x.size(); start += blockSize)
        processor.process(x.data() + start, std::min(blockSize, (int)x.size() - start));
    return x;
}

void rebuild(ToneControls& tone)
{
    tone.getCore().deliverPendingWork();
}

// Circuit type 23 at mid pots, faded in.
void startCircuit(ToneControls& tone)
{
    tone.prepare(rate, blockSize);
    tone.setStackType(23);
    rebuild(tone);
    run(tone, std::vector<float>(512, 0.0f));
    ASSERT_EQ(tone.getCore().getNumFilters(), 1);
}

// Pots as the tone controls pass them on: single-precision positions.
std::unique_ptr<ToneStackFilter> referenceFilter(float bass, float middle, float treble, double sampleRate = rate)
{
    auto filter = std::make_unique<ToneStackFilter>(23, sampleRate);
    filter->setBass(bass);
    filter->setMiddle(middle);
    filter->setTreble(treble);
    filter->prepare(sampleRate, blockSize);
    return filter;
}

struct BandCase
{
    int band;
    float value;
    int referenceType;
    float referenceFrequency, referenceQ, expectedGainDb;
    double probeFrequency;
};

class FourBandEqualiser : public testing::TestWithParam<BandCase>
{};

// With stack type 0 each pot sets the gain (and for the middle also the Q) of its section.
TEST_P(FourBandEqualiser, PotSetsItsSectionGainAndQ)
{
    const auto& c = GetParam();
    ToneControls tone;
    tone.prepare(rate, blockSize);
    tone.setBand(c.band, c.value);

    EqSection reference(c.referenceType, c.referenceFrequency, c.referenceQ);
    reference.prepare(rate, blockSize);
    reference.setGain(c.expectedGainDb);
    reference.updateCoefficients();

    const auto h = impulseResponse([&](float* x, int n) { tone.process(x, n); }, 1 << 15, blockSize);
    const auto r = impulseResponse([&](float* x, int n) { reference.process(x, n); }, 1 << 15, blockSize);

    for (size_t i = 0; i < h.size(); ++i)
        ASSERT_NEAR(h[i], r[i], 1.0e-5f) << "sample " << i;
    EXPECT_NEAR(magnitudeDbAt(h, c.probeFrequency, rate), c.expectedGainDb, 0.15);
}

INSTANTIATE_TEST_SUITE_P(Bands, FourBandEqualiser,
    testing::Values(BandCase { 0, 0.0f, EqSection::lowShelf, 150.0f, 0.707f, -20.0f, 5.0 },
        BandCase { 0, 0.5f, EqSection::lowShelf, 150.0f, 0.707f, 0.0f, 5.0 },
        BandCase { 0, 1.5f, EqSection::lowShelf, 150.0f, 0.707f, 40.0f, 2.0 },
        BandCase { 1, 0.0f, EqSection::peak, 425.0f, 1.5f, -15.0f, 425.0 },
        BandCase { 1, 1.0f, EqSection::peak, 425.0f, 0.7f, 15.0f, 425.0 },
        BandCase { 2, 1.0f, EqSection::highShelf, 1800.0f, 0.707f, 10.0f, 23900.0 },
        BandCase { 2, 0.25f, EqSection::highShelf, 1800.0f, 0.707f, -5.0f, 23900.0 },
        BandCase { 3, 0.0f, EqSection::peak, 3000.0f, 0.3f, -5.0f, 3000.0 },
        BandCase { 3, 1.0f, EqSection::peak, 3000.0f, 0.3f, 5.0f, 3000.0 }));

TEST(ToneControls, SettlesToOneFilterAndAQuickSecondMoveLeavesThreeUntilTheyFade)
{
    ToneControls tone;
    startCircuit(tone);

    tone.setBand(0, 0.2f);
    rebuild(tone);
    EXPECT_EQ(tone.getCore().getNumFilters(), 2);
    run(tone, noise(blockSize, 3));

    tone.setBand(0, 0.8f);
    rebuild(tone);
    run(tone, noise(blockSize, 3));
    EXPECT_EQ(tone.getCore().getNumFilters(), 3);

    // 240 samples after the second move both older filters are faded and dropped at the next
    // block; the audio thread hands them over for deletion instead of freeing them.
    run(tone, noise(256 + blockSize, 3));
    EXPECT_EQ(tone.getCore().getNumFilters(), 1);
    EXPECT_EQ(tone.getCore().getNumRetiredFilters(), 2);

    tone.setBand(1, 0.6f);
    rebuild(tone);
    EXPECT_EQ(tone.getCore().getNumRetiredFilters(), 0);
}

// However many moves arrive before the message thread runs, one filter is built, with the
// latest pots clamped to [0, 1].
TEST(ToneControls, RebuildUsesTheLatestPotsClampedToTheirRange)
{
    ToneControls tone;
    startCircuit(tone);

    tone.setBand(0, 0.1f);
    tone.setBand(1, 0.9f);
    tone.setBand(0, 1.7f);
    tone.setBand(2, -0.4f);
    rebuild(tone);
    EXPECT_EQ(tone.getCore().getNumFilters(), 2);

    const auto x = noise(2048, 3);
    const auto y = run(tone, x);
    const auto expected = run(*referenceFilter(1.0, 0.9f, 0.0), x);

    // Once the old filter has faded out and been dropped, the new one alone shapes the sound.
    EXPECT_EQ(tone.getCore().getNumFilters(), 1);
    for (size_t i = 512; i < x.size(); ++i)
        ASSERT_EQ(y[i], expected[i]) << "sample " << i;
}

TEST(ToneControls, BandThreeAndUnknownBandsNeverRebuild)
{
    ToneControls tone;
    startCircuit(tone);

    for (const auto band : { 3, 4, -1 })
    {
        tone.setBand(band, 0.1f);
        EXPECT_FALSE(tone.getCore().hasPendingWork()) << "band " << band;
    }
    EXPECT_EQ(tone.getCore().getNumFilters(), 1);
}

// Switching to stack type 0 only sets the circuit filters fading; they are not run. When a
// circuit type returns before the rebuild, the listed filter fades out and then passes the
// signal untouched, and it stays listed as the last one.
TEST(ToneControls, StackTypeZeroBypassesTheCircuitFilters)
{
    ToneControls tone;
    startCircuit(tone);

    tone.setStackType(0);
    rebuild(tone);
    const auto x = noise(1024, 3);
    const auto flat = run(tone, x);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(flat[i], x[i], 1.0e-4f) << "sample " << i;
    EXPECT_EQ(tone.getCore().getNumFilters(), 1);

    tone.setStackType(23); // its rebuild stays pending
    run(tone, noise(256, 3));
    EXPECT_EQ(run(tone, x), x);
    EXPECT_EQ(tone.getCore().getNumFilters(), 1);
}

TEST(ToneControls, StackTypesWithoutACircuitFallBackToTheFourBandEqualiser)
{
    ToneControls tone;
    for (const auto type : { 26, -3, 1000 })
    {
        tone.setStackType(type);
        EXPECT_EQ(tone.getCore().getStackType(), 0) << type;
    }
    rebuild(tone);
    EXPECT_EQ(tone.getCore().getNumFilters(), 0);
}

// A prepare in the middle of a fade keeps only the newest filter, faded in afresh.
TEST(ToneControls, PrepareDuringAFadeKeepsOnlyTheNewestFilter)
{
    ToneControls tone;
    startCircuit(tone);
    tone.setBand(0, 0.2f);
    rebuild(tone);
    run(tone, noise(blockSize, 3));
    ASSERT_EQ(tone.getCore().getNumFilters(), 2);

    tone.prepare(44100.0, blockSize);
    EXPECT_EQ(tone.getCore().getNumFilters(), 1);

    const auto x = noise(1024, 3);
    EXPECT_EQ(run(tone, x), run(*referenceFilter(0.2f, 0.5, 0.5, 44100.0), x));
}

// Built before the first prepare, the filter waits unfaded and gets its rate and fade-in then.
TEST(ToneControls, FiltersBuiltBeforePrepareAreReplacedAndFadedInByPrepare)
{
    ToneControls tone;
    tone.setStackType(23);
    rebuild(tone);
    tone.setBand(0, 0.3f);
    rebuild(tone);
    EXPECT_EQ(tone.getCore().getNumFilters(), 1);

    tone.prepare(rate, blockSize);
    const auto x = noise(1024, 3);
    EXPECT_EQ(run(tone, x), run(*referenceFilter(0.3f, 0.5, 0.5), x));
}
} // namespace
