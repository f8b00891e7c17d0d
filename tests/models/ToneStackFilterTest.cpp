/*
 * Checks the tone stack at two levels: the bare circuit through its impulse response, and the
 * complete filter through blocks of audio. Circuit tests read levels at chosen frequencies or
 * compare responses; filter tests cover the fade-in, block sizes, constant input and the
 * unprepared state. The last test sweeps types, sample rates and pot positions through both.
 * settledFilter supplies the output without a fade that other results are measured against.
 */
#include <gtest/gtest.h>

#include "FilterResponse.h"
#include "models/ToneStackFilter.h"

#include <algorithm>
#include <numeric>
#include <cmath>
#include <stdexcept>

namespace
{
using nmdl::ToneStackCircuit;
using nmdl::ToneStackFilter;
using obx::test::impulseResponse;
using obx::test::magnitudeDbAt;
using obx::test::noise;

// Runs the circuit alone, without the filter's fade-in. The looked-up type is dereferenced
// unchecked, so it must be one that has a circuit.
std::vector<float> circuitImpulseResponse(
    int type, double sampleRate, double bass, double middle, double treble, int length)
{
    ToneStackCircuit circuit(nmdl::findToneStackType(type)->components);
    // The coefficients depend on the sample rate, so it is set before they are computed.
    circuit.setSampleRate(sampleRate);
    circuit.computeCoefficients(bass, middle, treble);
    return impulseResponse(
        [&](float* x, int n) {
            for (int i = 0; i < n; ++i)
                x[i] = (float)circuit.processSample((double)x[i]);
        },
        length);
}

// Filters x in place. The last block takes what remains: 5000 samples in blocks of 64 end with one
// of 8.
void processInBlocks(ToneStackFilter& filter, std::vector<float>& x, int blockSize)
{
    for (int start = 0; start < (int)x.size(); start += blockSize)
        filter.process(x.data() + start, std::min(blockSize, (int)x.size() - start));
}

// A prepared filter whose fade-in has run on silence: from here on it is fully wet.
std::unique_ptr<ToneStackFilter> settledFilter(int type, double sampleRate, int blockSize)
{
    auto filter = std::make_unique<ToneStackFilter>(type, sampleRate);
    filter->prepare(sampleRate, blockSize);
    // Ten milliseconds, twice the fade: 480 samples at 48 kHz against a fade of 240. Silent input
    // lets the fade pass without exciting the circuit.
    std::vector<float> silence((size_t)sampleRate / 100, 0.0f);
    processInBlocks(*filter, silence, blockSize);
    return filter;
}

TEST(ToneStackCircuit, TypeTwentyThreeAtMidPotsHasItsReferenceResponse)
{
    const auto h = circuitImpulseResponse(23, 48000.0, 0.5, 0.5, 0.5, 1 << 17);

    // The first sample of an impulse response is the direct gain from input to output, before any
    // filter memory contributes.
    EXPECT_NEAR(h[0], 0.5926, 5.0e-4);
    EXPECT_NEAR(magnitudeDbAt(h, 100.0, 48000.0), -3.15, 0.01);
    EXPECT_NEAR(magnitudeDbAt(h, 1000.0, 48000.0), -8.33, 0.01);
    EXPECT_NEAR(magnitudeDbAt(h, 5000.0, 48000.0), -4.44, 0.01);
}

TEST(ToneStackCircuit, EachPotLiftsItsOwnBand)
{
    struct Case
    {
        const char* pot;
        double frequency;
    };

    for (const auto& [pot, frequency] : { Case { "bass", 60.0 }, Case { "middle", 700.0 }, Case { "treble", 6000.0 } })
    {
        // Far below any real level, so the first position always passes and only the steps 0 to
        // 0.5 and 0.5 to 1 are tested, each by more than 1 dB.
        double previousDb = -1000.0;
        for (const auto position : { 0.0, 0.5, 1.0 })
        {
            const auto name = std::string(pot);
            // Only the named pot moves; the other two rest at 0.5.
            const auto h = circuitImpulseResponse(23, 48000.0, name == "bass" ? position : 0.5,
                name == "middle" ? position : 0.5, name == "treble" ? position : 0.5, 1 << 16);
            const auto dB = magnitudeDbAt(h, frequency, 48000.0);
            EXPECT_GT(dB, previousDb + 1.0) << pot << " at " << position;
            previousDb = dB;
        }
    }
}

// The transform clamps the rate at 192 kHz, so at 384 kHz the coefficients are those of 192 kHz.
TEST(ToneStackCircuit, RatesAbove192kHzUseThe192kHzTransform)
{
    // Exact equality holds only if both rates lead to identical coefficients, since the impulse
    // and the arithmetic are the same.
    EXPECT_EQ(circuitImpulseResponse(23, 384000.0, 0.3, 0.6, 0.9, 4096),
        circuitImpulseResponse(23, 192000.0, 0.3, 0.6, 0.9, 4096));
}

TEST(ToneStackFilter, OutputGainOfTypeTwentyThreeIsFourPointThreeDecibels)
{
    // 20 x log10(1.6406) is about 4.3 dB.
    EXPECT_NEAR(ToneStackFilter(23, 48000.0).getOutputGain(), 1.6406f, 1.0e-4f);
}

TEST(ToneStackFilter, RejectsTypesWithoutACircuit)
{
    for (const auto type : { -1, 0, 26, 1000 })
        EXPECT_THROW(ToneStackFilter(type, 48000.0), std::invalid_argument) << type;
}

// After the fade-in the output moves from input + 0.1 x filtered to filtered alone over
// floor(rate x 0.005) samples.
TEST(ToneStackFilter, FadesInLinearlyOverFiveMilliseconds)
{
    struct Case
    {
        double rate;
        int length;
    };

    // 48000 x 0.005 is 240; 44100 x 0.005 is 220.5 and is rounded down to 220.
    for (const auto [rate, length] : { Case { 48000.0, 240 }, Case { 44100.0, 220 } })
    {
        const auto x = noise(1024, 1);

        // The fully wet signal for the same input, from which the expected mix is built.
        auto wetOnly = x;
        processInBlocks(*settledFilter(23, rate, 256), wetOnly, 256);

        ToneStackFilter filter(23, rate);
        filter.prepare(rate, 256);
        EXPECT_EQ(filter.getFadeLength(), length);
        auto y = x;
        processInBlocks(filter, y, 256);

        for (size_t i = 0; i < x.size(); ++i)
        {
            // Counting from i + 1 means the first sample has already moved one step and sample
            // length - 1 is fully wet. At 48 kHz sample 119 has progress 0.5, giving 0.5 x input +
            // 0.55 x filtered.
            const auto progress = std::min(1.0f, (float)(i + 1) / (float)length);
            const auto expected = (1.0f - progress) * x[i] + (0.1f + 0.9f * progress) * wetOnly[i];
            ASSERT_NEAR(y[i], expected, 1.0e-5f) << "sample " << i << " at " << rate << " Hz";
        }
    }
}

TEST(ToneStackFilter, BlockLongerThanAnyBeforeIsFilteredInFull)
{
    auto shortBlocks = noise(5000, 1);
    auto oneBlock = shortBlocks;

    processInBlocks(*settledFilter(23, 48000.0, 64), shortBlocks, 64);
    // The filter was prepared for 64 samples and now gets 5000 in one call. The exact comparison
    // shows that neither the length nor the split into blocks changes a sample.
    processInBlocks(*settledFilter(23, 48000.0, 64), oneBlock, (int)oneBlock.size());

    EXPECT_EQ(oneBlock, shortBlocks);
}

TEST(ToneStackFilter, ConstantInputDecaysToZero)
{
    for (int type = nmdl::firstToneStackType; type <= nmdl::lastToneStackType; ++type)
    {
        auto filter = settledFilter(type, 48000.0, 512);
        // Two seconds of a constant level. Only the last sample is checked, so a slow decay is
        // allowed as long as it has finished by then.
        std::vector<float> dc(96000, 0.5f);
        processInBlocks(*filter, dc, 512);
        EXPECT_LT(std::abs(dc.back()), 1.0e-4f) << "type " << type;
    }
}

TEST(ToneStackFilter, UnpreparedFilterLeavesTheBlockAlone)
{
    ToneStackFilter filter(23, 48000.0);
    const auto x = noise(128, 1);
    auto y = x;
    filter.process(y.data(), (int)y.size());
    EXPECT_EQ(y, x);
}

// Every circuit at every pot setting is stable: its impulse response dies away, and the whole
// filter stays finite and bounded on a full-scale sweep.
TEST(ToneStackFilter, AllTypesAreStableAndBoundedOverThePotRange)
{
    const std::vector<double> fineGrid { 0.0, 0.25, 0.5, 0.75, 1.0 };
    const std::vector<double> coarseGrid { 0.0, 0.5, 1.0 };

    for (const auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        // Half a second of impulse response and a quarter second of sweep at each rate: 24000 and
        // 12000 samples at 48 kHz.
        const auto length = (int)(rate * 0.5);
        std::vector<float> sweep((size_t)(rate * 0.25));
        double phase = 0.0;
        for (size_t i = 0; i < sweep.size(); ++i)
        {
            // Rises exponentially from 20 Hz towards 20 kHz, passing about 632 Hz halfway. Adding
            // up the phase keeps the sine continuous while the frequency changes.
            const auto frequency = 20.0 * std::pow(1000.0, (double)i / (double)sweep.size());
            phase += 2.0 * M_PI * frequency / rate;
            sweep[i] = (float)std::sin(phase);
        }

        for (int type = nmdl::firstToneStackType; type <= nmdl::lastToneStackType; ++type)
        {
            // Only 192 kHz takes the coarse grid, with 27 pot combinations per type instead of
            // 125.
            const auto& circuitGrid = rate > 96000.0 ? coarseGrid : fineGrid;
            for (const auto bass : circuitGrid)
                for (const auto middle : circuitGrid)
                    for (const auto treble : circuitGrid)
                    {
                        const auto h = circuitImpulseResponse(type, rate, bass, middle, treble, length);
                        const auto peak = std::abs(*std::max_element(
                            h.begin(), h.end(), [](float a, float b) { return std::abs(a) < std::abs(b); }));
                        // The last tenth of the response must lie more than 60 dB below the peak.
                        // The strict comparison also fails a response that is zero throughout, and
                        // a tail that is NaN from its start.
                        const auto tail = std::abs(*std::max_element(h.end() - length / 10, h.end(),
                            [](float a, float b) { return std::abs(a) < std::abs(b); }));
                        ASSERT_TRUE(std::isfinite(peak) && tail < 1.0e-3f * peak)
                            << "type " << type << " at " << rate << " Hz, pots " << bass << " " << middle << " "
                            << treble;
                    }

            for (const auto bass : coarseGrid)
                for (const auto middle : coarseGrid)
                    for (const auto treble : coarseGrid)
                    {
                        // A fresh filter for each setting, with the pots set before prepare, so
                        // the sweep also runs through the fade-in.
                        ToneStackFilter filter(type, rate);
                        filter.setBass(bass);
                        filter.setMiddle(middle);
                        filter.setTreble(treble);
                        filter.prepare(rate, 512);

                        auto y = sweep;
                        processInBlocks(filter, y, 512);
                        // One non-finite sample turns the running maximum into infinity, and
                        // std::max keeps it there, so the limit below catches it wherever it
                        // occurs.
                        const auto worst = std::accumulate(y.begin(), y.end(), 0.0f,
                            [](float m, float v) { return std::isfinite(v) ? std::max(m, std::abs(v)) : INFINITY; });
                        // The sweep peaks at 1, so this allows a gain of about 18 dB.
                        ASSERT_LT(worst, 8.0f) << "type " << type << " at " << rate << " Hz, pots " << bass << " "
                                               << middle << " " << treble;
                    }
        }
    }
}
} // namespace
