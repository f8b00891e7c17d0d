#include <gtest/gtest.h>

#include "dsp/Booster.h"

#include <cmath>
#include <memory>
#include <random>

namespace
{
struct Coefficients
{
    double b0, b1, a1;
};

// Reads the section back from its impulse response: h0 = b0, h1 = b1 − a1·b0, h2 = −a1·h1.
Coefficients fromImpulseResponse(const juce::AudioBuffer<float>& buffer, int channel, int start)
{
    const double h0 = buffer.getSample(channel, start);
    const double h1 = buffer.getSample(channel, start + 1);
    const double h2 = buffer.getSample(channel, start + 2);
    const double a1 = -h2 / h1;
    return { h0, h1 + a1 * h0, a1 };
}

std::unique_ptr<Booster> makePrepared(float level, double rate)
{
    auto booster = std::make_unique<Booster>();
    booster->setLevel(level);
    booster->prepare(rate);
    return booster;
}

Coefficients measure(Booster& booster)
{
    juce::AudioBuffer<float> impulse(1, 8);
    impulse.clear();
    impulse.setSample(0, 0, 1.0f);
    booster.process(impulse);
    return fromImpulseResponse(impulse, 0, 0);
}

// Gain after settling on a steady input: a constant (DC) or an alternating one (Nyquist).
double settledGain(float level, bool alternating)
{
    const auto booster = makePrepared(level, 48000.0);
    juce::AudioBuffer<float> buffer(1, 4000);
    for (int i = 0; i < 4000; ++i)
        buffer.setSample(0, i, alternating && i % 2 ? -0.1f : 0.1f);
    booster->process(buffer);
    return buffer.getSample(0, 3999) / (alternating ? -0.1 : 0.1);
}
} // namespace

// At 48 kHz. Every level inverts DC at unity; the treble gain runs from −6.6 dB to +19.8 dB.
TEST(Booster, DesignsTheCircuitForEachLevel)
{
    struct Case
    {
        float level;
        Coefficients expected;
        double trebleGain;
    };
    for (const Case& c : { Case { 0.0f, { -0.487362, 0.411921, -0.924559 }, -0.4673 },
             Case { 0.25f, { -0.916130, 0.818941, -0.902811 }, -0.9118 },
             Case { 0.5f, { -1.641098, 1.507138, -0.866040 }, -1.6871 },
             Case { 0.75f, { -3.122570, 2.913467, -0.790897 }, -3.3704 },
             Case { 1.0f, { -7.795431, 7.349315, -0.553883 }, -9.7464 } })
    {
        SCOPED_TRACE(testing::Message() << "level " << c.level);
        const auto booster = makePrepared(c.level, 48000.0);
        const Coefficients measured = measure(*booster);
        EXPECT_NEAR(measured.b0, c.expected.b0, 2e-5 * std::abs(c.expected.b0));
        EXPECT_NEAR(measured.b1, c.expected.b1, 2e-5 * std::abs(c.expected.b1));
        EXPECT_NEAR(measured.a1, c.expected.a1, 2e-5);
        EXPECT_NEAR(settledGain(c.level, false), -1.0, 1e-5);
        EXPECT_NEAR(settledGain(c.level, true), c.trebleGain, 1e-3);
    }
}

// A level change glides linearly over floor(rate × 10 ms) samples with the filter recomputed every
// sample: the impulse after i silent samples meets the level of step i + 1.
TEST(Booster, GlidesLevelChangesOverTenMilliseconds)
{
    struct Case
    {
        double rate;
        int steps;
    };
    for (const Case& c : { Case { 48000, 480 }, Case { 44100, 441 }, Case { 96000, 960 } })
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz");
        auto b0AfterSilence = [&](int silentSamples) {
            const auto booster = makePrepared(0.5f, c.rate);
            booster->setLevel(1.0f);
            juce::AudioBuffer<float> buffer(1, silentSamples + 4);
            buffer.clear();
            buffer.setSample(0, silentSamples, 1.0f);
            booster->process(buffer);
            return double(buffer.getSample(0, silentSamples));
        };
        auto staticB0 = [&](float level) { return measure(*makePrepared(level, c.rate)).b0; };

        const double full = staticB0(1.0f);
        EXPECT_NEAR(b0AfterSilence(c.steps - 1), full, 1e-6 * std::abs(full));
        EXPECT_NEAR(b0AfterSilence(c.steps + 100), full, 1e-6 * std::abs(full));
        EXPECT_GT(std::abs(b0AfterSilence(c.steps - 2) - full), 1e-3);
        const int halfway = c.steps / 2;
        const double half = staticB0(0.5f + 0.5f * float(halfway) / float(c.steps));
        EXPECT_NEAR(b0AfterSilence(halfway - 1), half, 5e-4 * std::abs(half));
        EXPECT_NEAR(b0AfterSilence(0), staticB0(0.5f + 0.5f / float(c.steps)), 1e-4);
    }
}

// The two sections share coefficients and keep separate states; a one-channel buffer uses
// section 0 alone, also while gliding.
TEST(Booster, FiltersEachChannelAloneAlsoDuringAGlide)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-0.5f, 0.5f);
    juce::AudioBuffer<float> stereo(2, 2000), mono(1, 2000);
    for (int i = 0; i < 2000; ++i)
    {
        const float x = value(random);
        stereo.setSample(0, i, x);
        stereo.setSample(1, i, x);
        mono.setSample(0, i, x);
    }

    const auto stereoBooster = makePrepared(0.2f, 48000.0), monoBooster = makePrepared(0.2f, 48000.0);
    stereoBooster->setLevel(0.9f);
    monoBooster->setLevel(0.9f);
    for (int offset = 0; offset < 2000; offset += 250)
    {
        juce::AudioBuffer<float> stereoBlock(stereo.getArrayOfWritePointers(), 2, offset, 250);
        juce::AudioBuffer<float> monoBlock(mono.getArrayOfWritePointers(), 1, offset, 250);
        stereoBooster->process(stereoBlock);
        monoBooster->process(monoBlock);
    }
    for (int i = 0; i < 2000; ++i)
    {
        ASSERT_EQ(stereo.getSample(0, i), stereo.getSample(1, i)) << "sample " << i;
        ASSERT_EQ(stereo.getSample(0, i), mono.getSample(0, i)) << "sample " << i;
    }
}

// Off, the booster leaves the buffer alone and keeps its glide where it was: a level set meanwhile
// glides in once it is on again.
TEST(Booster, OffLeavesTheBufferAndDefersTheGlide)
{
    const auto booster = makePrepared(0.5f, 48000.0);
    booster->setEnabled(false);
    booster->setLevel(1.0f);
    juce::AudioBuffer<float> buffer(2, 600);
    for (int i = 0; i < 600; ++i)
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample(ch, i, std::sin(0.01f * float(i + ch)));
    juce::AudioBuffer<float> original(buffer);
    booster->process(buffer);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 600; ++i)
            ASSERT_EQ(buffer.getSample(ch, i), original.getSample(ch, i));

    booster->setEnabled(true);
    EXPECT_NEAR(measure(*booster).b0, measure(*makePrepared(0.5f + 0.5f / 480.0f, 48000.0)).b0, 1e-4);
}
