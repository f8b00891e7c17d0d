#include <gtest/gtest.h>

#include "dsp/NoiseGate.h"

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Feeds a steady level (split evenly over both channels) for numSamples samples and returns the
// gain applied to the last one.
double settleAt(NoiseGate& gate, float level, int numSamples)
{
    std::vector<float> left(512), right(512);
    for (int done = 0; done < numSamples; done += 512)
    {
        std::fill(left.begin(), left.end(), level / 2);
        std::fill(right.begin(), right.end(), level / 2);
        const float* in[2] = { left.data(), right.data() };
        float* out[2] = { left.data(), right.data() };
        gate.process(in, out, std::min(512, numSamples - done));
    }
    return double(left[size_t((numSamples - 1) % 512)]) / double(level / 2);
}

std::unique_ptr<NoiseGate> makeGate(float sensitivity)
{
    auto gate = std::make_unique<NoiseGate>();
    gate->setSensitivity(sensitivity);
    return gate;
}
} // namespace

// Below the opening level the steady gain is floor + (level / openLevel)^4, so two settled
// measurements give both the floor and the level where the gate is fully open; just above that
// level the gain is exactly 1.
TEST(NoiseGate, OpensFromTheLevelAndKeepsTheFloorOfEachSensitivity)
{
    struct Case
    {
        float sensitivity;
        double openDb;
        double floor;
    };
    for (const Case& c : { Case { 0.0f, -72.2, 0.99997 }, Case { 0.25f, -62.7, 0.3164 }, Case { 0.5f, -50.9, 0.0625 },
             Case { 0.75f, -41.4, 0.0039 }, Case { 1.0f, -40.2, 0.0 } })
    {
        SCOPED_TRACE(testing::Message() << "sensitivity " << c.sensitivity);
        const double openLevel = std::pow(10.0, c.openDb / 20.0);
        // Far enough below the opening that floor + opening stays under 1.
        const double probe = openLevel * (c.sensitivity == 0.0f ? 0.07 : 0.5);

        const auto floorGate = makeGate(c.sensitivity);
        const double floorGain = settleAt(*floorGate, float(openLevel * 1e-3), 200000);
        EXPECT_NEAR(floorGain, c.floor, 0.00006);

        const auto probeGate = makeGate(c.sensitivity);
        const double opening = settleAt(*probeGate, float(probe), 200000) - floorGain;
        const double measuredOpenDb = 20.0 * std::log10(probe / std::pow(opening, 0.25));
        EXPECT_NEAR(measuredOpenDb, c.openDb, 0.06);

        const auto openGate = makeGate(c.sensitivity);
        EXPECT_EQ(settleAt(*openGate, float(openLevel * 1.02), 200000), 1.0);
    }
}

// The gate listens to the channel sum: in phase it opens on the first loud sample, in antiphase
// it hears silence and stays at its floor on both channels.
TEST(NoiseGate, ListensToTheChannelSum)
{
    struct Case
    {
        float sensitivity;
        float rightSign;
        double gain;
    };
    for (const Case& c :
        { Case { 0.5f, 1.0f, 1.0 }, Case { 1.0f, 1.0f, 1.0 }, Case { 0.5f, -1.0f, 0.0625 }, Case { 1.0f, -1.0f, 0.0 } })
    {
        const auto gate = makeGate(c.sensitivity);
        std::vector<float> left(256, 0.05f), right(256, 0.05f * c.rightSign);
        const float* in[2] = { left.data(), right.data() };
        std::vector<float> outLeft(256), outRight(256);
        float* out[2] = { outLeft.data(), outRight.data() };
        gate->process(in, out, 256);
        for (size_t i = 0; i < 256; ++i)
        {
            ASSERT_NEAR(outLeft[i], 0.05 * c.gain, 1e-6) << "sample " << i;
            ASSERT_NEAR(outRight[i], 0.05 * c.gain * c.rightSign, 1e-6) << "sample " << i;
        }
    }
}

// After a loud passage the gate holds fully open until the fast peak has decayed below the
// opening level (about 7700 samples from 0.5 at sensitivity 0.5), then closes, never below its floor.
TEST(NoiseGate, HoldsOpenAfterALoudPassageThenClosesToItsFloor)
{
    const auto gate = makeGate(0.5f);
    settleAt(*gate, 0.5f, 1024);

    std::vector<float> quiet(20000, 0.00005f);
    const float* in[2] = { quiet.data(), nullptr };
    float* out[2] = { quiet.data(), nullptr };
    gate->process(in, out, 20000);

    for (size_t i = 0; i < 7650; ++i)
        ASSERT_EQ(quiet[i], 0.00005f) << "sample " << i;
    EXPECT_LT(quiet[7800], 0.00005f * 0.9f);
    EXPECT_LT(quiet[19999], 0.00005f * 0.1f);
    for (const float sample : quiet)
        ASSERT_GE(sample, 0.00005f * 0.0624f);
}

TEST(NoiseGate, FlushesInputsBelowTwoToTheMinus31)
{
    const auto gate = makeGate(0.0f); // transparent, so only the flush can zero a sample
    std::vector<float> left = { 1e-10f, -4.6e-10f, 1e-40f, -1e-39f, 5e-10f, -1e-9f };
    std::vector<float> right = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    const float* in[2] = { left.data(), right.data() };
    std::vector<float> outLeft(6, 1.0f), outRight(6, 1.0f);
    float* out[2] = { outLeft.data(), outRight.data() };
    gate->process(in, out, 6);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(outLeft[i], 0.0f) << "sample " << i;
    EXPECT_NEAR(outLeft[4], 5e-10f, 1e-13f);
    EXPECT_NEAR(outLeft[5], -1e-9f, 1e-13f);
}

// Without a right channel the level is the left's alone and nothing else is written; a disabled
// gate neither writes nor moves its state.
TEST(NoiseGate, MonoBuffersAndTheOffSwitch)
{
    const std::vector<float> signal = [] {
        std::vector<float> s(8000);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = (i < 1000 ? 0.2f : 0.0005f) * (i % 2 ? 1.0f : -0.5f);
        return s;
    }();
    const std::vector<float> silent(8000, 0.0f);

    const auto stereo = makeGate(0.75f);
    std::vector<float> stereoOut(8000), stereoRightOut(8000);
    const float* stereoIn[2] = { signal.data(), silent.data() };
    float* stereoOutputs[2] = { stereoOut.data(), stereoRightOut.data() };
    stereo->process(stereoIn, stereoOutputs, 8000);

    const auto mono = makeGate(0.75f);
    std::vector<float> monoOut(8000), untouched(8000, 7.0f);
    const float* monoIn[2] = { signal.data(), nullptr };
    float* monoOutputs[2] = { monoOut.data(), untouched.data() };
    mono->process(monoIn, monoOutputs, 4000);
    mono->setEnabled(false);
    std::vector<float> ignored(8000, 3.0f);
    float* ignoredOutputs[2] = { ignored.data(), nullptr };
    mono->process(monoIn, ignoredOutputs, 8000); // would move the peaks if it ran
    mono->setEnabled(true);
    const float* restIn[2] = { signal.data() + 4000, nullptr };
    float* restOut[2] = { monoOut.data() + 4000, nullptr };
    mono->process(restIn, restOut, 4000);

    EXPECT_EQ(monoOut, stereoOut);
    EXPECT_EQ(untouched, std::vector<float>(8000, 7.0f));
    EXPECT_EQ(ignored, std::vector<float>(8000, 3.0f));
    EXPECT_LT(std::abs(stereoOut[7999]), std::abs(signal[7999]) * 0.5f); // the tail was gated
}

// After a loud passage the gate is held open; reset() makes it answer a quiet passage exactly
// as a new gate does.
TEST(NoiseGate, ResetForgetsTheSignalsHistory)
{
    auto fresh = makeGate(0.5f);
    auto held = makeGate(0.5f);
    auto reset = makeGate(0.5f);
    settleAt(*held, 0.9f, 48000);
    settleAt(*reset, 0.9f, 48000);
    reset->reset();

    const auto freshGain = settleAt(*fresh, 0.001f, 256);
    EXPECT_NE(settleAt(*held, 0.001f, 256), freshGain);
    EXPECT_EQ(settleAt(*reset, 0.001f, 256), freshGain);
}
