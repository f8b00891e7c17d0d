#include <gtest/gtest.h>

#include "dsp/Overdrive.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace
{
struct Settings
{
    float drive = 0.5f;
    float toneHz = 415.0f;
    float levelDb = 0.0f;
};

void apply(Overdrive& overdrive, const Settings& settings)
{
    overdrive.setEnabled(true);
    overdrive.setDrive(settings.drive);
    overdrive.setToneHz(settings.toneHz);
    overdrive.setLevelDb(settings.levelDb);
}

// Runs the same signal on both channels (or on channel 0 alone), in place, in fixed blocks.
std::vector<float> run(Overdrive& overdrive, std::vector<float> signal, int blockSize, bool oneChannel = false)
{
    std::vector<float> right = signal;
    for (size_t offset = 0; offset < signal.size(); offset += size_t(blockSize))
    {
        const int n = std::min(blockSize, int(signal.size() - offset));
        float* channels[2] = { signal.data() + offset, oneChannel ? nullptr : right.data() + offset };
        overdrive.process(channels, channels, n);
    }
    if (! oneChannel)
    {
        EXPECT_EQ(signal, right);
    }
    return signal;
}

std::vector<float> sine(int numSamples, double frequency, double rate, double amplitude)
{
    std::vector<float> s(static_cast<size_t>(numSamples));
    for (int i = 0; i < numSamples; ++i)
        s[size_t(i)] = float(amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / rate));
    return s;
}
} // namespace

TEST(Overdrive, DesignsItsFiltersFor96kHzWhateverTheHostRate)
{
    for (const double host : { 44100.0, 48000.0, 96000.0 })
    {
        Overdrive overdrive;
        overdrive.prepare(host, 256);
        EXPECT_NEAR(overdrive.getZeroFactor(), 0.009024, 1e-15);
        EXPECT_NEAR(overdrive.getPoleFeedback(), -41.4128, 1e-12);
        EXPECT_NEAR(overdrive.getPoleScale(), 1.0 / 43.4128, 1e-15);
        EXPECT_NEAR(overdrive.getToneScale(), std::numbers::pi / 96000.0, 1e-18);
    }
}

// DC passes the pre-emphasis unchanged (nothing to clip) and the tone filter at unity, so once the
// level has glided in it comes out at the set level, directly at 96 kHz and through the resampler.
TEST(Overdrive, PassesDcAtTheSetLevel)
{
    struct Case
    {
        double host;
        Settings settings;
        float input;
        double gain;
        double tolerance;
    };
    for (const Case& c : { Case { 96000, { 0.0f, 100.0f, -20.0f }, 0.25f, 0.1, 1e-6 },
             Case { 96000, { 1.0f, 1000.0f, 4.0f }, -0.3f, 1.584893, 1e-6 },
             Case { 96000, { 0.37f, 730.0f, -8.0f }, 0.1f, 0.398107, 1e-6 },
             Case { 48000, { 0.5f, 415.0f, -8.0f }, 0.1f, 0.398107, 1e-4 },
             Case { 44100, { 1.0f, 100.0f, 0.0f }, -0.2f, 1.0, 1e-4 } })
    {
        SCOPED_TRACE(testing::Message() << c.host << " Hz, drive " << c.settings.drive << ", level "
                                        << c.settings.levelDb << " dB");
        Overdrive overdrive;
        apply(overdrive, c.settings);
        overdrive.prepare(c.host, 512);
        const std::vector<float> out = run(overdrive, std::vector<float>(20000, c.input), 512);
        EXPECT_NEAR(out.back() / c.input, c.gain, c.gain * c.tolerance);
    }
}

// Each prepare restarts the output level from silence with a 1000-sample time constant at 96 kHz.
TEST(Overdrive, GlidesTheLevelInAfterPrepare)
{
    Overdrive overdrive;
    apply(overdrive, {});
    for (int round = 0; round < 2; ++round)
    {
        overdrive.prepare(96000.0, 1000);
        const std::vector<float> out = run(overdrive, std::vector<float>(1000, 0.5f), 1000);
        EXPECT_LT(std::abs(out[0]), 0.5f * 1e-3f);
        EXPECT_NEAR(out[999] / 0.5, 1.0 - std::pow(0.999, 1000), 1e-5); // 63 %
    }
}

// The first sample after prepare, at 96 kHz, isolates the clipper: y = G·x with
// G = (1 + e)·poleScale, and the output is (x + |N|·sign(y − x))·toneGain·0.001 where N is the
// curve at u = |y − x| / (|y − x| + 3). A fractional index interpolates between two points; a
// difference above 100 adds exactly the last point.
TEST(Overdrive, ClipsTheEmphasisedDifferenceAlongItsCurve)
{
    struct Case
    {
        float drive;
        double curveIndex; // where |y - x| should land; negative: a given input far beyond the end
        double input;
        double clippedMagnitude;
    };
    const Case cases[] = {
        { 1.0f, -1, 1.0, 0.501272723631 },
        { 1.0f, -1, -1.0, 0.501272723631 },
        { 0.0f, 1.0, 1.0, 0.0296990148227 },
        { 0.0f, 50.0, -1.0, 0.39070397188 },
        { 0.3f, 90.0, 1.0, 0.45613605235 },
        { 0.0f, 50.5, 1.0, (0.39070397188 + 0.392045667012) / 2 },
        { 0.6f, 20.25, -1.0, 0.75 * 0.335513124719 + 0.25 * 0.33860236542 },
    };
    const double toneHz = 1000.0;
    const double toneGain = 1.0 / (1.0 + 1.0 / std::tan(std::numbers::pi * toneHz / 96000.0));

    for (const Case& c : cases)
    {
        const double e = (c.drive * 500000.0 + 55700.0) * 0.009024;
        const double emphasis = (1.0 + e) / 43.4128;
        double x = c.input;
        if (c.curveIndex >= 0)
        {
            const double u = c.curveIndex / 101.97;
            x = c.input * (3.0 * u / (1.0 - u)) / (emphasis - 1.0);
        }
        SCOPED_TRACE(testing::Message() << "drive " << c.drive << ", input " << x);

        Overdrive overdrive;
        apply(overdrive, { c.drive, float(toneHz), 0.0f });
        overdrive.prepare(96000.0, 256);
        std::vector<float> block(256, 0.0f);
        block[0] = float(x);
        const std::vector<float> out = run(overdrive, block, 256);

        const double expected = (double(float(x)) + std::copysign(c.clippedMagnitude, x)) * toneGain * 0.001;
        EXPECT_NEAR(out[0], expected, std::abs(expected) * 2e-6);
    }
}

TEST(Overdrive, OffPassesTheSignalUnchangedWithoutDelay)
{
    Overdrive overdrive;
    overdrive.prepare(48000.0, 256);
    overdrive.setEnabled(false);
    const std::vector<float> input = sine(1000, 440.0, 48000.0, 0.8);
    std::vector<float> left(1000), right(1000);
    const float* in[2] = { input.data(), input.data() };
    float* out[2] = { left.data(), right.data() };
    overdrive.process(in, out, 1000);
    EXPECT_EQ(left, input);
    EXPECT_EQ(right, input);
}

// A one-channel buffer is processed on channel 0 exactly as the left of a stereo pair carrying the
// same signal, on the direct and the resampled path.
TEST(Overdrive, ProcessesAOneChannelBufferLikeTheLeftOfAPair)
{
    for (const double host : { 96000.0, 48000.0 })
    {
        SCOPED_TRACE(testing::Message() << host << " Hz");
        const std::vector<float> input = sine(3000, 220.0, host, 0.3);
        Overdrive stereo, mono;
        for (Overdrive* overdrive : { &stereo, &mono })
        {
            apply(*overdrive, { 0.8f, 600.0f, -3.0f });
            overdrive->prepare(host, 256);
        }
        const std::vector<float> expected = run(stereo, input, 256);
        EXPECT_EQ(run(mono, input, 256, true), expected);
        EXPECT_NE(expected, input);
    }
}

// Outside the contract: before prepare the block passes through, and a block longer than the
// prepared maximum gives what the same audio in permitted blocks gives.
TEST(Overdrive, PassesThroughBeforePrepareAndSlicesOverlongBlocks)
{
    const std::vector<float> input = sine(1000, 1000.0, 48000.0, 0.5);
    Overdrive unprepared;
    EXPECT_EQ(run(unprepared, input, 1000), input);

    Overdrive sliced, regular;
    for (Overdrive* overdrive : { &sliced, &regular })
    {
        apply(*overdrive, { 0.5f, 415.0f, -8.0f });
        overdrive->prepare(48000.0, 64);
    }
    EXPECT_EQ(run(sliced, input, 1000), run(regular, input, 64));
}
