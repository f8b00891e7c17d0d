// The product's cab set (resource 3, made by tools/cabset): its grid, lengths and levels, and
// the physical behaviour the generator promises, as the cabinet stage receives it.

#include "cabinet/CabSet.h"
#include "cabinet/IrCabFilter.h"
#include "state/BinaryResources.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
// 2^14 = 16384 points hold the longest response, 10120 samples, without cutting it, at a bin
// spacing of about 2.69 Hz.
constexpr int fftOrder = 14;
constexpr int fftSize = 1 << fftOrder;

// Reads the block's bytes as raw floats, so the block must already be unpacked.
std::vector<float> samplesOf(const juce::MemoryBlock& block)
{
    std::vector<float> samples(size_t(ircab::CabSet::getNumSamples(block)));
    std::memcpy(samples.data(), block.getData(), samples.size() * sizeof(float));
    return samples;
}

// Power spectrum |H(f)|^2 of a response on fftSize / 2 + 1 bins.
std::vector<double> powerSpectrum(const std::vector<float>& response)
{
    juce::dsp::FFT fft(fftOrder);
    // JUCE's real-only transform works in place and needs twice the transform size: samples go in
    // at the front, interleaved real and imaginary parts come out.
    std::vector<float> data(2 * fftSize, 0.0f);
    std::copy(response.begin(), response.end(), data.begin());
    fft.performRealOnlyForwardTransform(data.data(), true);
    std::vector<double> power(fftSize / 2 + 1);
    for (size_t k = 0; k < power.size(); ++k)
        power[k] = double(data[2 * k]) * data[2 * k] + double(data[2 * k + 1]) * data[2 * k + 1];
    return power;
}

// Gain in dB for pink noise between lo and hi Hz (equal weight per octave).
double pinkBandGainDb(const std::vector<double>& power, double lo, double hi)
{
    double weighted = 0.0, weights = 0.0;
    // Starts at bin 1, since bin 0 is 0 Hz and the weight 1 / f would divide by zero.
    for (size_t k = 1; k < power.size(); ++k)
    {
        const double f = double(k) * rate / fftSize;
        // Bins are evenly spaced in Hz, so 1000 to 2000 Hz holds ten times the bins of 100 to 200
        // Hz. The weight 1 / f evens that out, and dividing by the summed weights makes a flat
        // response of 1 read 0 dB.
        if (f >= lo && f <= hi)
            weighted += power[k] / f, weights += 1.0 / f;
    }
    return 10.0 * std::log10(weighted / weights);
}

ircab::CabSet embeddedSet()
{
    juce::MemoryBlock bytes;
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value. A failed load is reported and the calling test still runs on.
    EXPECT_TRUE(loadProductResource(3, bytes));
    ircab::CabSet set;
    EXPECT_EQ(set.read(bytes.getData(), bytes.getSize()), "");
    return set;
}

TEST(EmbeddedCabSet, FourMicrophonesOnTheDistanceAndPositionGridWithLevelMatchedResponses)
{
    const auto set = embeddedSet();
    EXPECT_EQ(set.getText1().length(), 36);
    EXPECT_EQ(set.getText1(), set.getText1().toUpperCase());
    EXPECT_EQ(set.getGain(), 0.0);
    EXPECT_EQ(set.getLongestLength(), 10120);

    std::set<int> keys;
    int shortest = 1 << 30, longest = 0;
    for (const auto& [key, mic] : set.getMics())
    {
        keys.insert(key);
        // Fatal, as the loop below indexes four rows; the same goes for the six responses in each
        // row.
        ASSERT_EQ(mic.distances.size(), 4u);
        for (size_t d = 0; d < 4; ++d)
        {
            const auto& row = mic.distances[d];
            // Gives 0, 33, 66 and 100: the last step is one larger so that the grid ends on 100.
            EXPECT_EQ(row.distance, int(d) * 33 + (d == 3 ? 1 : 0));
            ASSERT_EQ(row.responses.size(), 6u);
            for (size_t p = 0; p < 6; ++p)
            {
                const auto& response = row.responses[p];
                EXPECT_EQ(response.position, int(p) * 20);
                EXPECT_GT(response.uncompressedSize, 0); // stored as zlib streams
                const auto samples = samplesOf(response.samples);
                shortest = std::min(shortest, int(samples.size()));
                longest = std::max(longest, int(samples.size()));
                float peak = 0.0f;
                for (float s : samples)
                {
                    ASSERT_TRUE(std::isfinite(s));
                    peak = std::max(peak, std::abs(s));
                }
                EXPECT_LT(peak, 1.0f);
                // Level matching is judged on the band from 100 to 5000 Hz, not on the peak, so
                // responses of different length and colour should sound about equally loud.
                EXPECT_NEAR(pinkBandGainDb(powerSpectrum(samples), 100.0, 5000.0), 0.0, 0.3)
                    << "key " << key << " distance row " << d << " position " << p;
            }
        }
    }
    // Compares the whole set, so an extra microphone fails as well as a missing one.
    EXPECT_EQ(keys, (std::set<int> { 0, 5, 7, 15 }));
    EXPECT_EQ(shortest, 5505);
    EXPECT_EQ(longest, 10120);
}

TEST(EmbeddedCabSet, CloseMicrophonesDarkenFromCapToEdgeAndRibbonIsDarkest)
{
    const auto set = embeddedSet();
    // Row and position are indices into the grid, not its values: position 2 is the response
    // marked 40.
    auto trebleDb = [&](int key, int distanceRow, int position) {
        const auto power = powerSpectrum(samplesOf(set.getResponse(key, distanceRow, position)));
        return pinkBandGainDb(power, 3000.0, 8000.0);
    };
    // Each position is compared with its neighbour nearer the cap, so the treble must fall at all
    // five steps and not just from one end to the other.
    for (int key : { 0, 5, 7, 15 })
        for (int position = 1; position < 6; ++position)
            EXPECT_LT(trebleDb(key, 0, position), trebleDb(key, 0, position - 1)) << "key " << key;
    // Key 15 is compared with the other three at the closest distance and one middle position
    // only.
    for (int key : { 0, 5, 7 })
        EXPECT_LT(trebleDb(15, 0, 2), trebleDb(key, 0, 2)) << "key " << key;
}

// The stage loads the resource as it is stored (a zlib stream) into the set read above, and
// takes every microphone of it and no other.
TEST(EmbeddedCabSet, CabinetStageLoadsTheStoredResource)
{
    const auto expected = embeddedSet();
    ircab::IrCabFilter stage;
    ASSERT_EQ(stage.loadCabSet(productResourceData(3), productResourceStoredSize(3), productResourceSize(3)), "");
    const auto set = stage.getCabSet();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->getLongestLength(), expected.getLongestLength());
    EXPECT_EQ(set->getSampleRate(), rate);
    for (const auto& [key, mic] : expected.getMics())
    {
        ASSERT_EQ(set->getNumDistances(key), static_cast<int>(mic.distances.size())) << key;
        // One response per microphone, away from the grid's first row and column, so that swapped
        // or ignored indices would show.
        EXPECT_EQ(set->getResponse(key, 1, 2), mic.distances[1].responses[2].samples) << key;
        stage.setMic(0, key, nullptr);
        EXPECT_EQ(stage.getMicKey(0), key);
    }
    const auto lastKey = stage.getMicKey(0);
    // Key 3 is not among the set's keys 0, 5, 7 and 15, so the microphone chosen last in the loop
    // must stay selected.
    stage.setMic(0, 3, nullptr);
    EXPECT_EQ(stage.getMicKey(0), lastKey) << "a key the set lacks is refused";
}
} // namespace
