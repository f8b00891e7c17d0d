/*
 * Pins down the stereo chorus through its read-outs and its output. Some tests feed silence one
 * sample at a time to follow the delay, while others send noise, bursts or an impulse and inspect
 * what returns. Smoothed values need samples to pass before they reach a new target, so tests of
 * settled behaviour run silence first. Two equality tests guard the processing paths, and the last
 * tests cover the shared flush and normalisation helpers.
 */
#include "EffectTestSignals.h"

#include "effects/VelChorusStereo.h"

#include <gtest/gtest.h>

#include <numeric>

using vel_effects::VelChorusBase;
using vel_effects::VelChorusStereo;
using namespace effect_test;

namespace
{
constexpr double rate = 44100.0;

// The LFO period in samples, from the upward crossings of the delay read-out through its mean.
double measureLfoPeriod(VelChorusStereo& chorus, int settleSamples, int measureSamples)
{
    // Feeds silence in one-sample calls so the delay can be read after each sample; the first
    // settleSamples pass unrecorded while the smoothed settings arrive.
    float zero[2] = { 0.0f, 0.0f };
    const float* in[2] = { &zero[0], &zero[1] };
    float outL = 0.0f, outR = 0.0f;
    float* out[2] = { &outL, &outR };
    for (int i = 0; i < settleSamples; ++i)
        chorus.process(nullptr, in, out, 1);

    std::vector<float> delay(static_cast<std::size_t>(measureSamples));
    for (auto& d : delay)
    {
        chorus.process(nullptr, in, out, 1);
        d = chorus.getCurrentDelaySamples();
    }
    const double mean = std::accumulate(delay.begin(), delay.end(), 0.0) / double(delay.size());
    std::vector<std::size_t> crossings;
    // Strictly below, then at or above: a sample lying exactly on the mean is counted once, and
    // falling passes are ignored.
    for (std::size_t i = 1; i < delay.size(); ++i)
        if (delay[i - 1] < mean && delay[i] >= mean)
            crossings.push_back(i);
    if (crossings.size() < 2)
        return 0.0;
    // First to last crossing divided by the intervals between them: crossings at 100, 4510 and
    // 8920 give 8820 / 2 = 4410. Averaging spreads the one-sample rounding over the intervals.
    return double(crossings.back() - crossings.front()) / double(crossings.size() - 1);
}
} // namespace

TEST(VelChorusStereo, ConstructionAppliesTheTableDefaults)
{
    VelChorusStereo chorus(0, rate);
    EXPECT_EQ(chorus.getEngineId(), 0);
    EXPECT_EQ(VelChorusStereo(7, rate).getEngineId(), 7);
    EXPECT_EQ(chorus.getNumInputs(), 2);
    EXPECT_EQ(chorus.getNumOutputs(), 2);
    ASSERT_EQ(chorus.getParameterCount(), 6);
    EXPECT_STREQ(chorus.getParameterTable()[0].unit, "Hz");

    const float defaults[] = { 18, 31, 34, 40, 6, 1493 };
    const float maxima[] = { 100, 100, 90, 100, 11, 2000 };
    for (int row = 0; row < 6; ++row)
    {
        EXPECT_EQ(chorus.getDefaultValue(row), defaults[row]) << row;
        EXPECT_EQ(chorus.getParameterTable()[row].minimum, 0.0f) << row;
        EXPECT_EQ(chorus.getParameterTable()[row].maximum, maxima[row]) << row;
    }
    // Depth, centre and mix are stored normalised; speed and the raw rows in their own units.
    EXPECT_FLOAT_EQ(chorus.getParameterValue(1), 0.31f);
    EXPECT_FLOAT_EQ(chorus.getParameterValue(2), 34.0f / 90.0f);
    EXPECT_FLOAT_EQ(chorus.getParameterValue(3), 0.4f);
    EXPECT_EQ(chorus.getParameterValue(0), 18.0f);
    EXPECT_EQ(chorus.getParameterValue(5), 1493.0f);
    // The default 1493 in row 5 acts as 14.93 Hz here, giving exp(-0.002127) = 0.997875.
    EXPECT_NEAR(chorus.getLfoSmoothingPole(), std::exp(-2.0 * M_PI * 14.93 / rate), 1e-6);
    EXPECT_FLOAT_EQ(chorus.getLfoRateHz(), 0.23f);
}

TEST(VelChorusStereo, SmoothingCovers60dBOfAStepIn40ms)
{
    VelChorusStereo chorus(0, rate);
    // This is 0.001^(1 / 1764), since 40 ms at 44100 Hz is 1764 samples; for 48000 Hz the count is
    // 1920.
    EXPECT_NEAR(chorus.getSmoothingCoefficient(), 0.996092f, 1e-6f);
    EXPECT_NEAR(vel_effects::VelEffectDsp::smoothingCoefficientFor(48000.0f), std::pow(0.001, 1.0 / 1920.0), 1e-7);

    // The mix glides from 0 towards the new target: 99.9 % of the way after 40 ms.
    chorus.setParameter(VelChorusBase::mixRow, 0.0f);
    silence(chorus, 4410);
    EXPECT_EQ(chorus.getMix(), 0.0f);
    chorus.setParameter(VelChorusBase::mixRow, 100.0f);
    silence(chorus, 1);
    EXPECT_NEAR(chorus.getMix(), 1.0f - 0.996092f, 1e-6f);
    // With the one sample already run this makes 1764, where 0.1 % of the step remains.
    silence(chorus, 1763);
    EXPECT_NEAR(chorus.getMix(), 0.999f, 2e-4f);
}

TEST(VelChorusStereo, SpeedTableHasTwoDecadesOfFiftyStepsAndTenHertz)
{
    const auto& table = VelChorusBase::speedTable();
    // The anchors sit around the step changes: 0.005 Hz up to index 10, 0.01 up to 25, 0.02 up to
    // 40 and 0.04 up to 50. The upper half repeats this ten times larger, so 51 is 1.05 and 99 is
    // 9.6.
    const std::pair<int, float> anchors[] = { { 0, 0.1f }, { 1, 0.105f }, { 9, 0.145f }, { 10, 0.15f }, { 11, 0.16f },
        { 24, 0.29f }, { 25, 0.3f }, { 26, 0.32f }, { 39, 0.58f }, { 40, 0.6f }, { 41, 0.64f }, { 49, 0.96f },
        { 50, 1.0f }, { 51, 1.05f }, { 99, 9.6f }, { 100, 10.0f } };
    for (const auto& [index, hertz] : anchors)
        EXPECT_NEAR(table[std::size_t(index)], hertz, 1e-5f) << index;
    for (std::size_t i = 1; i < table.size(); ++i)
        EXPECT_GT(table[i], table[i - 1]) << i;

    // The knob value picks round(value / 99 * 100), so 99 and above reach the top rate.
    const std::pair<float, float> selections[]
        = { { 0.0f, 0.1f }, { -3.0f, 0.1f }, { 50.0f, 1.05f }, { 99.0f, 10.0f }, { 100.0f, 10.0f }, { 18.0f, 0.23f } };
    VelChorusStereo chorus(0, rate);
    for (const auto& [speed, hertz] : selections)
    {
        chorus.setParameter(VelChorusBase::speedRow, speed);
        // Speed 50 gives 50.5, rounded to index 51 and so 1.05 Hz rather than the 1 Hz at index
        // 50; -3 acts as 0.
        EXPECT_NEAR(chorus.getLfoRateHz(), hertz, 1e-5f) << speed;
        // An LFO cycle is 512 units spread over its samples: 10 Hz gives 5120 / 44100 = 0.1161.
        EXPECT_NEAR(chorus.getLfoIncrementTarget(), hertz * 512.0f / 44100.0f, 1e-7f) << speed;
        if (speed == 100.0f)
        {
            EXPECT_EQ(chorus.getParameterValue(VelChorusBase::speedRow), 99.0f);
        }
    }
}

TEST(VelChorusStereo, LfoSweepsTheDelayAtTheSelectedRate)
{
    struct Case
    {
        float speed;
        double hertz;
    };
    for (const Case c : { Case { 50.0f, 1.05 }, Case { 100.0f, 10.0 } })
    {
        VelChorusStereo chorus(0, rate);
        chorus.setParameter(VelChorusBase::depthRow, 100.0f);
        chorus.setParameter(VelChorusBase::speedRow, c.speed);
        // Five seconds hold 5.25 cycles at 1.05 Hz, enough for at least five upward crossings; the
        // 0.5 % tolerance is then 210 samples.
        const double period = measureLfoPeriod(chorus, 22050, 5 * 44100);
        EXPECT_NEAR(period, rate / c.hertz, rate / c.hertz * 0.005) << c.speed;
    }

    // Full depth sweeps between 12 and 24 ms (the LFO smoothing trims the very ends).
    VelChorusStereo chorus(0, rate);
    chorus.setParameter(VelChorusBase::depthRow, 100.0f);
    // Speed 0 is 0.1 Hz, a 10 s cycle, so the 12 s loop sees both extremes.
    chorus.setParameter(VelChorusBase::speedRow, 0.0f);
    // Start values lie beyond the sweep, so the first reading replaces both. Start-up readings
    // count too: the delay must not leave the range there either.
    float low = 1e9f, high = 0.0f;
    float zero[2] = {};
    const float* in[2] = { &zero[0], &zero[1] };
    float o[2] = {};
    float* out[2] = { &o[0], &o[1] };
    for (int i = 0; i < 12 * 44100; ++i)
    {
        chorus.process(nullptr, in, out, 1);
        low = std::min(low, chorus.getCurrentDelaySamples());
        high = std::max(high, chorus.getCurrentDelaySamples());
    }
    EXPECT_NEAR(low, 0.012f * 44100.0f, 1.0f);
    EXPECT_NEAR(high, 0.024f * 44100.0f, 1.0f);
}

TEST(VelChorusStereo, DepthZeroHoldsTheDelayAtTheCentre)
{
    for (float centre : { 0.0f, 34.0f, 45.0f, 90.0f })
    {
        VelChorusStereo chorus(0, rate);
        chorus.setParameter(VelChorusBase::depthRow, 0.0f);
        chorus.setParameter(VelChorusBase::centreRow, centre);
        chorus.setParameter(VelChorusBase::mixRow, 100.0f);
        silence(chorus, 22050);
        // Squared law from 24 ms at centre 0 down to 12 ms at 90: centre 45 leaves 0.5, so 12 + 12
        // * 0.25 = 15 ms, or 661.5 samples.
        const float complement = 1.0f - centre / 90.0f;
        const float expectedMs = 12.0f + 12.0f * complement * complement;
        const float delay = chorus.getCurrentDelaySamples();
        EXPECT_NEAR(delay, expectedMs * 44.1f, 0.05f) << centre;

        // An impulse comes back as wet signal after that delay (plus the two-step read pipeline).
        StereoSignal impulse(4096);
        impulse.left[0] = impulse.right[0] = 1.0f;
        const auto out = run(chorus, impulse);
        // Index 0 carries the dry impulse, so the search for the echo starts at 1.
        std::size_t loudest = 1;
        for (std::size_t i = 1; i < out.size(); ++i)
            if (std::abs(out.left[i]) > std::abs(out.left[loudest]))
                loudest = i;
        EXPECT_NEAR(double(loudest), double(delay) + 2.0, 2.0) << centre;
    }
}

TEST(VelChorusStereo, DryWetZeroPassesTheInputClamped)
{
    VelChorusStereo chorus(0, rate);
    chorus.setParameter(VelChorusBase::mixRow, 0.0f);
    // The 1.5 amplitude drives samples past full scale. Nothing is settled beforehand, so the wet
    // part must be absent from the first sample on.
    auto in = noise(20000, 3, 1.5f);
    in.left[5] = 3e-10f; // below 2^-31: treated as silence
    const auto out = run(chorus, in, 333);
    for (std::size_t i = 0; i < in.size(); ++i)
    {
        const float expectedLeft = i == 5 ? 0.0f : std::clamp(in.left[i], -1.0f, 1.0f);
        ASSERT_EQ(out.left[i], expectedLeft) << i;
        ASSERT_EQ(out.right[i], std::clamp(in.right[i], -1.0f, 1.0f)) << i;
    }
}

TEST(VelChorusStereo, WetIsAddedLeftAndSubtractedRightAndStaysWithinHalfScale)
{
    VelChorusStereo chorus(0, rate);
    chorus.setParameter(VelChorusBase::mixRow, 100.0f);
    chorus.setParameter(VelChorusBase::depthRow, 100.0f);
    chorus.setParameter(VelChorusBase::speedRow, 100.0f);

    // Full-scale mono noise bursts of 5 ms with 45 ms gaps: the wet signal comes back 12 to
    // 24 ms later into silence, so it can be read off the outputs unclipped.
    const std::size_t period = 2205, burst = 220;
    StereoSignal in(44100 * 4);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> full(-1.0f, 1.0f);
    for (std::size_t i = 0; i < in.size(); ++i)
        if (i % period < burst)
            in.left[i] = in.right[i] = full(rng);
    const auto out = run(chorus, in);

    float wetPeak = 0.0f;
    for (std::size_t i = 0; i < in.size(); ++i)
    {
        // Left is dry plus wet and right is dry minus wet, so subtracting in opposite order gives
        // the same wet value from both.
        const float wetLeft = out.left[i] - in.left[i];
        const float wetRight = in.right[i] - out.right[i];
        // With the wet part held within 0.5, a dry sample under 0.5 keeps the sum inside the -1 to
        // 1 clamp, which would otherwise make the two estimates differ.
        if (std::abs(in.left[i]) < 0.5f) // no output clipping possible
        {
            ASSERT_NEAR(wetLeft, wetRight, 1e-6f) << i;
        }
        if (i % period >= burst)
        {
            wetPeak = std::max(wetPeak, std::abs(out.left[i]));
            ASSERT_NEAR(out.left[i] - out.right[i], 2.0f * out.left[i], 1e-7f) << i;
        }
    }
    EXPECT_LE(wetPeak, 0.5f);
    EXPECT_GT(wetPeak, 0.45f); // the shaper is actually driven to its limit
}

TEST(VelChorusStereo, InPlaceAndBlockSizesGiveTheSameOutput)
{
    const auto in = noise(30000, 5, 0.8f);
    VelChorusStereo reference(0, rate);
    const auto expected = run(reference, in, 4096);

    for (int blockSize : { 1, 7, 512 })
    {
        // A fresh chorus for each length: the delay line and LFO carry state from call to call, so
        // reuse would change the output.
        VelChorusStereo chorus(0, rate);
        auto buffer = in;
        for (std::size_t start = 0; start < in.size(); start += std::size_t(blockSize))
        {
            const int n = int(std::min<std::size_t>(std::size_t(blockSize), in.size() - start));
            float* io[2] = { buffer.left.data() + start, buffer.right.data() + start };
            chorus.process(nullptr, io, io, n);
        }
        ASSERT_EQ(buffer.left, expected.left) << blockSize;
        ASSERT_EQ(buffer.right, expected.right) << blockSize;
    }
}

TEST(VelChorusStereo, SimdPathMatchesThePortableFormBitForBit)
{
    VelChorusStereo fast(0, rate), portable(0, rate);
    auto in = noise(44100 * 2, 13, 1.3f);
    in.left[100] = 1e-12f;
    // NaN never equals itself, so the exact comparison below also fails if this sample reaches
    // either output.
    in.right[200] = std::nanf("");
    StereoSignal fastOut(in.size()), portableOut(in.size());
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> knob(0.0f, 100.0f);
    for (std::size_t start = 0; start < in.size(); start += 700)
    {
        // On every twentieth block, the first included, both engines get the same random values,
        // so the smoothers are moving during the comparison. Values over 90 also test the centre
        // row's upper limit.
        if (start % 14000 == 0)
            for (int row = 0; row < 4; ++row)
            {
                const float value = knob(rng);
                fast.setParameter(row, value);
                portable.setParameter(row, value);
            }
        const int n = int(std::min<std::size_t>(700, in.size() - start));
        const float* input[2] = { in.left.data() + start, in.right.data() + start };
        float* a[2] = { fastOut.left.data() + start, fastOut.right.data() + start };
        float* b[2] = { portableOut.left.data() + start, portableOut.right.data() + start };
        fast.process(nullptr, input, a, n);
        portable.processPortable(input, b, n);
    }
    EXPECT_EQ(fastOut.left, portableOut.left);
    EXPECT_EQ(fastOut.right, portableOut.right);
}

TEST(VelChorusStereo, TailSettlesWithoutSubnormals)
{
    VelChorusStereo chorus(0, rate);
    chorus.setParameter(VelChorusBase::mixRow, 100.0f);
    run(chorus, noise(44100, 9, 1.0f));
    for (int second = 0; second < 20; ++second)
    {
        const auto tail = silence(chorus, 44100);
        // Subnormal floats are far slower on many processors, so a decaying tail must end in zeros
        // or normal values.
        ASSERT_FALSE(hasSubnormal(tail.left) || hasSubnormal(tail.right)) << second;
        if (second >= 1)
        {
            ASSERT_LT(peak(tail.left), 1e-7f) << second; // below -140 dBFS after a second
        }
    }
}

TEST(VelEffectDsp, FlushZeroesValuesBelowItsGrid)
{
    using vel_effects::flushSmall;
    const float grid = 9.3132257e-10f; // 2^-30, the spacing of floats next to 0.01
    // Half a grid step is 2^-31 = 4.66e-10, so 4.6e-10 still rounds to 0.
    for (float tiny : { 1e-38f, 1e-42f, 1e-20f, 4.6e-10f })
    {
        EXPECT_EQ(flushSmall(tiny), 0.0f) << tiny;
        EXPECT_EQ(flushSmall(-tiny), 0.0f) << tiny;
    }
    EXPECT_EQ(flushSmall(1.1e-9f), grid);
    EXPECT_EQ(flushSmall(-1.1e-9f), -grid);
    EXPECT_NEAR(flushSmall(0.3f), 0.3f, 3e-8f);
    EXPECT_EQ(vel_effects::flushClamp(2.0f), 1.0f);
    // NaN comes out as the lower bound, a finite value that later arithmetic can carry.
    EXPECT_EQ(vel_effects::flushClamp(std::nanf("")), -1.0f);
}

TEST(VelEffectDsp, NormalisationClampsToTheRowAndIgnoresUnknownRows)
{
    VelChorusStereo chorus(0, rate);
    EXPECT_FLOAT_EQ(chorus.normaliseParameter(2, 45.0f), 0.5f);
    EXPECT_EQ(chorus.normaliseParameter(2, 120.0f), 1.0f);
    EXPECT_EQ(chorus.normaliseParameter(1, -4.0f), 0.0f);
    // Valid rows are 0 to 5; an index outside them returns 0, as does a NaN value.
    EXPECT_EQ(chorus.normaliseParameter(6, 50.0f), 0.0f);
    EXPECT_EQ(chorus.normaliseParameter(-1, 50.0f), 0.0f);
    EXPECT_EQ(chorus.normaliseParameter(3, std::nanf("")), 0.0f);

    chorus.setParameter(6, 50.0f); // beyond the table: nothing changes
    EXPECT_EQ(chorus.getParameterValue(6), 0.0f);
    chorus.prepare(48000.0, 256);
    EXPECT_EQ(chorus.getSampleRate(), 48000.0f);
    EXPECT_EQ(chorus.getBlockSize(), 256);
    // A recalculation for 48000 Hz would give about 0.996409, far outside the tolerance, so this
    // catches prepare changing it.
    EXPECT_NEAR(chorus.getSmoothingCoefficient(), 0.996092f, 1e-6f); // kept from construction
}
