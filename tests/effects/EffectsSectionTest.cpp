/*
 * Checks the section from its holders down to its output. Settings written as fractions are read
 * back from the engines in row units, and the audio tests push whole signals through process,
 * comparing the result with a bare resampler, a delayed sine or a hand-built chorus and reverb
 * chain. Exact comparisons work because both sides can repeat the same call sizes, and because at
 * 44100 Hz the resampler leaves samples unchanged.
 */
#include "EffectTestSignals.h"

#include "effects/EffectsSection.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>

using namespace effect_test;
using vel_effects::VelReverbBase;

namespace
{
// The value an engine row holds, in the row's own units (the chorus speed and the reverb
// pre-delay are kept raw, the other rows normalised).
float engineValue(const vel_effects::VelEffectDsp& engine, int row, bool raw)
{
    if (raw)
        return engine.getParameterValue(row);
    // Undoes the normalisation: a stored 0.5 in the chorus row running from 0 to 90 comes back as
    // 45.
    const auto& descriptor = engine.getParameterTable()[row];
    return descriptor.minimum + (descriptor.maximum - descriptor.minimum) * engine.getParameterValue(row);
}

// Runs a stereo signal through in calls of the given sizes (cycled), in place.
void runInBlocks(EffectsSection& section, StereoSignal& signal, const std::vector<int>& sizes, bool mono = false)
{
    juce::MidiBuffer midi;
    std::size_t call = 0;
    for (std::size_t start = 0; start < signal.size();)
    {
        // Takes the next size in the cycle and cuts the last call to what is left. A size of zero
        // would never advance start, so the lists must hold positive values.
        const int n = int(std::min<std::size_t>(std::size_t(sizes[call++ % sizes.size()]), signal.size() - start));
        // In mono the right pointer is null, and signal.right keeps its old contents for the
        // caller to check.
        float* channels[2] = { signal.left.data() + start, mono ? nullptr : signal.right.data() + start };
        section.process(channels, n, midi);
        start += std::size_t(n);
    }
}

std::vector<int> irregularSizes(unsigned seed, int largest)
{
    std::mt19937 rng(seed);
    // Starts at 1 so that runInBlocks moves forward with each call.
    std::uniform_int_distribution<int> size(1, largest);
    std::vector<int> sizes(97);
    for (auto& s : sizes)
        s = size(rng);
    return sizes;
}

bool allFinite(const std::vector<float>& x)
{
    return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}
} // namespace

// The holders take 0..1 over each engine row's range (the product passes its knobs as v/10).
TEST(EffectsSection, HoldersMapZeroToOneOntoTheEngineRanges)
{
    EffectsSection section;
    auto& chorus = *section.getChorus().getEngine();
    auto& reverb = section.getReverb();

    struct Case
    {
        int index; // the holder's
        float fraction;
        int row;        // the engine's
        float expected; // in the engine row's units
    };
    // Expected values are the fraction times the row's range: 0.31 of 0..100 gives 31, and 0.5 of
    // 0..90 gives 45.
    const Case chorusCases[] = {
        { 0, 0.5f, 0, 50.0f },
        { 0, 1.0f, 0, 99.0f }, // the engine stops at 99
        { 1, 0.31f, 1, 31.0f },
        { 2, 1.0f, 2, 90.0f },
        { 2, 0.5f, 2, 45.0f },
        { 3, 0.5f, 3, 50.0f },
    };
    for (const auto& c : chorusCases)
    {
        section.getChorus().setNormalised(c.index, c.fraction);
        // Of the rows tested here, only the speed in row 0 is stored in its own units and read
        // raw.
        EXPECT_NEAR(engineValue(chorus, c.row, c.row == 0), c.expected, 1e-4f) << c.index << " " << c.fraction;
    }
    section.getChorus().setNormalised(0, 1.0f);
    // Full speed is held at 99, and round(99 / 99 * 100) = 100 picks the last table entry, 10 Hz.
    EXPECT_EQ(chorus.getLfoRateHz(), 10.0f);

    // Holder indices sit one above the engine rows because index 0 chooses between room and hall.
    // Index 4 is the pre-delay: 0.1 of its 100 ms range is 10 ms.
    const Case reverbCases[] = {
        { 1, 1.0f, 0, 90.0f },
        { 1, 0.5f, 0, 45.0f },
        { 2, 0.46f, 1, 46.0f },
        { 3, 0.25f, 2, 25.0f },
        { 4, 0.1f, 3, 10.0f },
        { 5, 0.55f, 4, 55.0f },
    };
    for (const auto& c : reverbCases)
    {
        reverb.setNormalised(c.index, c.fraction);
        EXPECT_NEAR(engineValue(*reverb.getRoom(), c.row, c.row == 3), c.expected, 1e-4f)
            << c.index << " " << c.fraction;
        EXPECT_NEAR(engineValue(*reverb.getHall(), c.row, c.row == 3), c.expected, 1e-4f)
            << c.index << " " << c.fraction;
    }
    // 10 ms at 44100 Hz is 441 samples, left over from the index 4 case above.
    EXPECT_EQ(reverb.getRoom()->getPreDelaySamples(), 441);
    // The input row is not the product's: it keeps the default the pair gave both engines.
    EXPECT_EQ(reverb.getHall()->getParameterValue(VelReverbBase::inputRow), 1.0f);
}

TEST(EffectsSection, SwitchesAndHallChoiceKeepSharedSettings)
{
    EffectsSection section;
    auto& reverb = section.getReverb();
    EXPECT_FALSE(section.getChorus().enabled.load());
    EXPECT_FALSE(reverb.enabled.load());
    EXPECT_EQ(reverb.getActiveEngine(), reverb.getHall());

    // Settings are written on either side of each switch, so the final loop would catch a row that
    // reached just the engine active at that moment.
    reverb.setNormalised(1, 0.7f);
    reverb.setHallActive(false);
    EXPECT_EQ(reverb.getActiveEngine(), reverb.getRoom());
    reverb.setNormalised(2, 0.2f);
    reverb.setHallActive(true);
    EXPECT_EQ(reverb.getActiveEngine(), reverb.getHall());
    reverb.setNormalised(5, 0.3f);
    reverb.setNormalised(0, 1.0f); // index 0 chooses too: above 0 the room
    EXPECT_EQ(reverb.getActiveEngine(), reverb.getRoom());
    for (int row = 0; row < VelReverbBase::rowCount; ++row)
        EXPECT_EQ(reverb.getRoom()->getParameterValue(row), reverb.getHall()->getParameterValue(row)) << row;
}

TEST(EffectsSection, BothEffectsOffPassTheInputThroughTheResamplerOnly)
{
    struct Case
    {
        double hostRate;
        int preparedBlock;
    };
    for (const Case c : { Case { 44100.0, 512 }, Case { 48000.0, 512 }, Case { 96000.0, 256 }, Case { 32000.0, 64 } })
    {
        EffectsSection section;
        section.prepare(c.hostRate, c.preparedBlock);
        const auto in = noise(20000, 21, 0.8f);
        auto out = in;
        const auto sizes = irregularSizes(5, c.preparedBlock * 2); // some longer than prepared
        runInBlocks(section, out, sizes);

        // Reference: the same resampler alone with a plain copy at the internal rate.
        InternalRateResampler alone(EffectsSection::internalSampleRate, 2);
        alone.prepare(c.hostRate, c.preparedBlock);
        const InternalRateResampler::MidiCallback copy
            = [](const float* const* i, float* const* o, int n, juce::MidiBuffer&) {
                  std::memcpy(o[0], i[0], std::size_t(n) * sizeof(float));
                  std::memcpy(o[1], i[1], std::size_t(n) * sizeof(float));
              };
        auto expected = in;
        juce::MidiBuffer midi;
        std::size_t call = 0;
        for (std::size_t start = 0; start < expected.size();)
        {
            // Repeats the lengths runInBlocks used, so both resamplers see the same call
            // boundaries and their outputs can be compared exactly.
            const int n
                = int(std::min<std::size_t>(std::size_t(sizes[call++ % sizes.size()]), expected.size() - start));
            float* channels[2] = { expected.left.data() + start, expected.right.data() + start };
            alone.process(channels, n, midi, copy);
            start += std::size_t(n);
        }
        ASSERT_EQ(out.left, expected.left) << c.hostRate;
        ASSERT_EQ(out.right, expected.right) << c.hostRate;
        if (c.hostRate == 44100.0)
        {
            EXPECT_EQ(out.left, in.left); // the host already runs at the section's rate
            EXPECT_EQ(out.right, in.right);
        }
    }
}

TEST(EffectsSection, BothEffectsOffDelayABandLimitedSignalByTheConstantLatency)
{
    const double hostRate = 48000.0;
    EffectsSection section;
    section.prepare(hostRate, 480);
    StereoSignal signal(24000);
    const double hertz = 997.0;
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal.left[i] = signal.right[i] = float(0.5 * std::sin(2.0 * M_PI * hertz * double(i) / hostRate));
    auto out = signal;
    runInBlocks(section, out, irregularSizes(9, 480));

    // The resampler's own latency plus one host sample and one internal-rate sample. In host
    // samples the last is 48000 / 44100 = 1.088, so about 2.088 samples come on top of the
    // latency.
    const double delay
        = section.getResampler().getLatencySamples() + 1.0 + hostRate / EffectsSection::internalSampleRate;
    double worst = 0.0;
    // Skips the first 100 ms, where the output is still starting up and has no earlier sine to
    // match.
    for (std::size_t i = 4800; i < signal.size(); ++i)
    {
        const double expected = 0.5 * std::sin(2.0 * M_PI * hertz * (double(i) - delay) / hostRate);
        worst = std::max(worst, std::abs(double(out.left[i]) - expected));
    }
    // The limit is 0.4 % of the 0.5 amplitude. At 997 Hz a delay wrong by one host sample would
    // give errors up to about 0.065.
    EXPECT_LT(worst, 2e-3);
}

TEST(EffectsSection, AnyBlockSizeAndRateGivesFiniteOutputWithBothEffectsOn)
{
    for (const double hostRate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        for (const bool mono : { false, true })
        {
            EffectsSection section;
            section.prepare(hostRate, 256);
            section.getChorus().enabled = true;
            // Index 3 is the chorus mix; index 1 of the reverb below is its time, set to the
            // longest decay.
            section.getChorus().setNormalised(3, 1.0f);
            section.getReverb().enabled = true;
            section.getReverb().setNormalised(5, 1.0f);
            section.getReverb().setNormalised(1, 1.0f);

            auto signal = noise(std::size_t(hostRate / 2), 31, 1.0f);
            const auto dry = signal;
            runInBlocks(section, signal, irregularSizes(17, 700), mono);
            ASSERT_TRUE(allFinite(signal.left)) << hostRate << " " << mono;
            if (mono)
            {
                EXPECT_EQ(signal.right, dry.right) << hostRate; // the missing channel is not touched
            }
            else
            {
                ASSERT_TRUE(allFinite(signal.right)) << hostRate;
            }

            // The reverb tail carries on after the input stops.
            StereoSignal after(std::size_t(hostRate / 4));
            runInBlocks(section, after, { 128 }, mono);
            EXPECT_GT(peak(after.left, after.size() / 2), 1e-3f) << hostRate << " " << mono;
        }
}

TEST(EffectsSection, ChorusRunsBeforeTheReverb)
{
    // The section at the internal rate is the chain: chorus, then the active reverb in place.
    EffectsSection section;
    // At the internal rate the resampler passes samples through untouched, so the section can be
    // compared bit for bit with bare engines.
    section.prepare(EffectsSection::internalSampleRate, 512);
    section.getChorus().enabled = true;
    section.getReverb().enabled = true;
    section.getReverb().setHallActive(false);

    vel_effects::VelChorusStereo chorus(0, EffectsSection::internalSampleRate);
    vel_effects::VelRoomAndHallReverb reverb(EffectsSection::internalSampleRate);
    // A type value above 0 picks the room, matching setHallActive(false).
    reverb.setParameter(0, 1.0f);

    const auto in = noise(30000, 41, 0.6f);
    auto out = in;
    runInBlocks(section, out, { 512 });
    // The inner run feeds the reverb. No other settings are changed on either side, so the section
    // also has to start from the engines' defaults.
    const auto expected = run(reverb, run(chorus, in));
    EXPECT_EQ(out.left, expected.left);
    EXPECT_EQ(out.right, expected.right);
}
