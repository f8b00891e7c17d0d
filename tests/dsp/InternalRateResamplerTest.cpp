/*
 * Checks sample-rate conversion on two levels: WindowedSincResampler alone, by pushing input
 * frames and popping what it can make of them, and InternalRateResampler, which converts host
 * blocks to the internal rate, hands them to a callback and converts the result back. Helpers
 * build sines and seeded noise, cut a stream into random blocks, run it through processResampled,
 * and fit a sine to the output to read off delay and amplitude. prepare comes before processing,
 * except where pass-through is the subject. The sine tests allow small errors, while those on
 * block cutting and channel handling compare floats exactly.
 */
#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include "dsp/InternalRateResampler.h"

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace
{
using Channels = std::vector<std::vector<float>>;

// Each channel carries the same sine with phase zero at frame 0, which lets fitSine read the delay
// of an output straight from its phase; omega is in radians per frame.
Channels makeSine(int numChannels, int numFrames, double omega, double amplitude = 0.5)
{
    Channels channels(static_cast<size_t>(numChannels), std::vector<float>(static_cast<size_t>(numFrames)));
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numFrames; ++i)
            channels[size_t(c)][size_t(i)] = float(amplitude * std::sin(omega * i));
    return channels;
}

// One generator runs on through all channels, so they differ from each other, and the same seed
// gives the same noise again. Tests that compare two runs or look for swapped channels depend on
// both.
Channels makeNoise(int numChannels, int numFrames, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    Channels channels(static_cast<size_t>(numChannels), std::vector<float>(static_cast<size_t>(numFrames)));
    for (auto& channel : channels)
        for (auto& sample : channel)
            sample = value(random);
    return channels;
}

// Draws sizes from 1 to maxBlock and cuts the last one to what is left, so the sum is exactly
// total: with total 10 and maxBlock 6, draws of 6 and 5 become 6 and 4. maxBlock must be at least
// 1; a total of 0 gives an empty list.
std::vector<int> randomBlockSizes(int total, int maxBlock, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> size(1, maxBlock);
    std::vector<int> sizes;
    for (int done = 0; done < total;)
    {
        const int n = std::min(size(random), total - done);
        sizes.push_back(n);
        done += n;
    }
    return sizes;
}

// Runs a stream through processResampled in the given block sizes.
Channels runResampled(InternalRateResampler& resampler, const Channels& input, const std::vector<int>& blockSizes,
    const InternalRateResampler::Callback& callback)
{
    // Needs at least one input channel, and block sizes that add up to no more than its length,
    // since the pointers below advance without a bounds check. The resampler is not reset here, so
    // a second run continues from the state the first one left.
    const size_t numChannels = input.size();
    Channels output(numChannels, std::vector<float>(input[0].size()));
    size_t offset = 0;
    for (const int n : blockSizes)
    {
        const float* in[2] = { input[0].data() + offset, numChannels > 1 ? input[1].data() + offset : nullptr };
        float* out[2] = { output[0].data() + offset, numChannels > 1 ? output[1].data() + offset : nullptr };
        resampler.processResampled(in, out, n, callback);
        offset += size_t(n);
    }
    return output;
}

// The callback that changes nothing: output equals input, which leaves just the converters' own
// delay and error to be measured. It reads numChannels pointers, so none of those may be null.
void copyCallback(const float* const* in, float* const* out, int n, int numChannels)
{
    for (int c = 0; c < numChannels; ++c)
        std::copy(in[c], in[c] + n, out[c]);
}

InternalRateResampler::Callback identity(int numChannels)
{
    return [numChannels](const float* const* in, float* const* out, int n) { copyCallback(in, out, n, numChannels); };
}

// Least-squares fit of a·sin(ωn) + b·cos(ωn) over [start, end): delay, amplitude, worst residual.
struct SineFit
{
    // In frames, and known only up to whole periods of the sine; delayError takes care of that.
    double delay;
    double amplitude;
    // Largest distance between the signal and the fitted sine, so a single click shows up even
    // when the fit as a whole is good.
    double maxResidual;
};

// Solves the 2 × 2 normal equations by Cramer's rule. The determinant must not vanish, which asks
// for at least two frames and an omega that is no multiple of π. Callers start at frame 1000 to
// keep the start-up of the converters out of the fit.
SineFit fitSine(const std::vector<float>& signal, double omega, int start, int end)
{
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (int n = start; n < end; ++n)
    {
        const double s = std::sin(omega * n), c = std::cos(omega * n), y = signal[size_t(n)];
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += y * s;
        yc += y * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    double residual = 0;
    for (int n = start; n < end; ++n)
        residual
            = std::max(residual, std::abs(signal[size_t(n)] - (a * std::sin(omega * n) + b * std::cos(omega * n))));
    // A·sin(ω(n − d)) expands to a = A·cos(ωd) and b = −A·sin(ωd), so the angle of (a, b) is −ωd
    // and its length is A.
    return { -std::atan2(b, a) / omega, std::hypot(a, b), residual };
}

// Difference of two delays modulo the sine's period, in (−period/2, period/2].
double delayError(double measured, double expected, double omega)
{
    const double period = 2.0 * std::numbers::pi / omega;
    // The result of fmod lies within one period either way, so a single correction is enough. With
    // a period of 48, a measured −16.91 against an expected 31.09 differs by −48 and comes out as
    // 0.
    double d = std::fmod(measured - expected, period);
    if (d > period / 2)
        d -= period;
    if (d <= -period / 2)
        d += period;
    return d;
}
} // namespace

TEST(WindowedSincResampler, ReducesTheRatePairByItsGreatestCommonDivisor)
{
    struct Case
    {
        float in, out;
        int up, down;
    };
    // The up factor is the output rate and the down factor the input rate, each divided by the
    // divisor: 44100 and 96000 share 300, giving 320 and 147.
    for (const Case& c : { Case { 44100, 96000, 320, 147 }, Case { 48000, 96000, 2, 1 },
             Case { 96000, 44100, 147, 320 }, Case { 48000, 44100, 147, 160 }, Case { 8000, 192000, 24, 1 } })
    {
        const WindowedSincResampler resampler(c.in, c.out, 1);
        EXPECT_EQ(resampler.getUpFactor(), c.up) << c.in << " -> " << c.out;
        EXPECT_EQ(resampler.getDownFactor(), c.down) << c.in << " -> " << c.out;
    }
}

// Where an output frame falls on an input frame the kernel is a unit impulse: the output is that
// input frame, one frame late, bit for bit (an exact 2:1 reduction keeps every second frame).
TEST(WindowedSincResampler, OutputsOnInputFramesAreExactOneFrameLateCopies)
{
    struct Case
    {
        float in, out;
    };
    for (const Case& c : { Case { 96000, 48000 }, Case { 48000, 48000 }, Case { 48000, 96000 }, Case { 44100, 96000 } })
    {
        const Channels input = makeNoise(2, 3000, 7);
        WindowedSincResampler resampler(c.in, c.out, 2);
        const float* in[2] = { input[0].data(), input[1].data() };
        resampler.pushFrames(in, 3000);
        Channels output(2, std::vector<float>(8000));
        float* out[2] = { output[0].data(), output[1].data() };
        const int produced = resampler.popFrames(out, 8000);
        ASSERT_GT(produced, 1000);

        const int up = resampler.getUpFactor(), down = resampler.getDownFactor();
        int checked = 0;
        // Starts at k = up because frame 0 would stand for input frame −1, before the stream. For
        // 44100 to 96000, up is 320 and down is 147, so output frame 320 must equal input frame
        // 320 · 147 / 320 − 1 = 146.
        for (int k = up; k < produced; ++k)
            if ((k * down) % up == 0)
            {
                const int source = k * down / up - 1;
                for (int ch = 0; ch < 2; ++ch)
                    ASSERT_EQ(output[size_t(ch)][size_t(k)], input[size_t(ch)][size_t(source)])
                        << c.in << " -> " << c.out << " frame " << k << " channel " << ch;
                ++checked;
            }
        // The two factors share no divisor, so such a frame comes once in up output frames; this
        // makes sure that some were compared.
        EXPECT_GT(checked, 5);
    }
}

// Output frame k stands for input time k·down/up, and is the Lanczos (a = 12) interpolation of
// the input one frame before that time: compared against the kernel evaluated directly.
TEST(WindowedSincResampler, InterpolatesWithTheLanczosKernelOneFrameLate)
{
    auto lanczos = [](double x) {
        if (std::abs(x) < 1e-12)
            return 1.0;
        if (std::abs(x) >= 12.0)
            return 0.0;
        const double px = std::numbers::pi * x;
        return std::sin(px) / px * std::sin(px / 12.0) / (px / 12.0);
    };
    struct Case
    {
        float in, out;
    };
    for (const Case& c : { Case { 44100, 96000 }, Case { 96000, 44100 }, Case { 48000, 44100 } })
    {
        const Channels input = makeNoise(1, 2000, 12);
        WindowedSincResampler resampler(c.in, c.out, 1);
        const float* in[1] = { input[0].data() };
        resampler.pushFrames(in, 2000);
        std::vector<float> output(5000);
        float* out[1] = { output.data() };
        const int produced = resampler.popFrames(out, 5000);
        ASSERT_GT(produced, 500);

        double worst = 0.0;
        for (int k = 0; k < produced; ++k)
        {
            // Output frame 0 falls on time −1. Input before the start of the stream counts as
            // zero, which is why the sum below does not go under s = 0.
            const double time = double(k) * resampler.getDownFactor() / resampler.getUpFactor() - 1.0;
            // The kernel is zero from distance 12 on, so 12 frames on each side of the truncated
            // time hold all the non-zero terms.
            double expected = 0.0;
            for (int s = std::max(0, int(time) - 12); s <= int(time) + 12; ++s)
                expected += input[0][size_t(s)] * lanczos(s - time);
            worst = std::max(worst, std::abs(output[size_t(k)] - expected));
        }
        EXPECT_LT(worst, 2e-6) << c.in << " -> " << c.out;
    }
}

// Priming counts, reported latency and the measured delay of a band-limited signal
// (latency + 1 + host/internal host frames), with random block sizes up to the prepared maximum.
TEST(InternalRateResampler, PrimesAndDelaysAsDesignedForTheProductRatePairs)
{
    struct Case
    {
        double host, internal;
        unsigned downPriming, upPriming;
        double delay;
    };
    for (const Case& c : { Case { 48000, 96000, 16, 22, 23.5 }, Case { 44100, 96000, 16, 21, 22.459375 },
             Case { 48000, 44100, 14, 29, 31.088435 }, Case { 96000, 44100, 14, 44, 47.176871 },
             Case { 44100, 48000, 15, 27, 28.91875 } })
    {
        SCOPED_TRACE(testing::Message() << c.host << " Hz host, " << c.internal << " Hz internal");
        // Priming is worked out backwards: the converter to the host rate needs downPriming
        // internal frames before it can give one host frame, and the converter to the internal
        // rate needs upPriming host frames to supply those. The second number is the reported
        // latency.
        EXPECT_EQ(WindowedSincResampler(float(c.internal), float(c.host), 1).getRequiredInputFrames(1), c.downPriming);
        EXPECT_EQ(WindowedSincResampler(float(c.host), float(c.internal), 1).getRequiredInputFrames(int(c.downPriming)),
            c.upPriming);

        InternalRateResampler resampler(c.internal, 2);
        resampler.prepare(c.host, 512);
        EXPECT_EQ(resampler.getLatencySamples(), int(c.upPriming));

        const double omega = 2.0 * std::numbers::pi * 1000.0 / c.host;
        const Channels input = makeSine(2, 6000, omega);
        const Channels output = runResampled(resampler, input, randomBlockSizes(6000, 512, 3), identity(2));
        for (int ch = 0; ch < 2; ++ch)
        {
            const SineFit fit = fitSine(output[size_t(ch)], omega, 1000, 6000);
            EXPECT_NEAR(delayError(fit.delay, c.delay, omega), 0.0, 0.002);
            EXPECT_NEAR(fit.amplitude, 0.5, 0.0005);
            EXPECT_LT(fit.maxResidual, 0.0005);
        }
    }
}

// Any host rate from 8 kHz to 192 kHz against each internal rate in use: the delay is
// latency + 1 + host/internal and the signal comes through unharmed.
TEST(InternalRateResampler, KeepsItsDelayAcrossHostRates)
{
    for (const double internal : { 96000.0, 44100.0, 48000.0 })
        for (const double host :
            { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        {
            SCOPED_TRACE(testing::Message() << host << " Hz host, " << internal << " Hz internal");
            InternalRateResampler resampler(internal, 1);
            resampler.prepare(host, 256);
            // The sine sits at 5 % of the lower of the two rates, well inside the band both can
            // carry: 2400 Hz for a 192000 Hz host against 48000 Hz internal.
            const double omega = 2.0 * std::numbers::pi * 0.05 * std::min(host, internal) / host;
            const Channels input = makeSine(1, 4000, omega);
            const Channels output = runResampled(resampler, input, randomBlockSizes(4000, 256, 11), identity(1));
            const SineFit fit = fitSine(output[0], omega, 1000, 4000);
            // Equal rates are in the lists too; processResampled still converts them, and the
            // expected delay is then latency + 2.
            const double expected = resampler.getLatencySamples() + 1 + host / internal;
            EXPECT_NEAR(delayError(fit.delay, expected, omega), 0.0, 0.002);
            EXPECT_NEAR(fit.amplitude, 0.5, 0.0005);
            EXPECT_LT(fit.maxResidual, 0.0005);
        }
}

// The converters and the callback see the same frames however the host cuts the stream; a
// stateful callback with crossed channels catches lost, repeated or swapped frames.
TEST(InternalRateResampler, AnyBlockSequenceGivesTheOutputOfOneLongBlock)
{
    struct Case
    {
        double host, internal;
    };
    for (const Case& c : { Case { 48000, 96000 }, Case { 44100, 96000 }, Case { 96000, 44100 }, Case { 48000, 44100 } })
    {
        SCOPED_TRACE(testing::Message() << c.host << " Hz host, " << c.internal << " Hz internal");
        const Channels input = makeNoise(2, 4096, 5);

        auto run = [&](const std::vector<int>& blockSizes) {
            InternalRateResampler resampler(c.internal, 2);
            // Prepared for 4096 frames so that the reference run fits the maximum as one block.
            resampler.prepare(c.host, 4096);
            float memory[2] = { 0, 0 };
            // Each output channel is a one-pole smoother fed by the other input channel. Its
            // memory carries earlier frames forward, so one lost or repeated frame changes what
            // follows.
            const InternalRateResampler::Callback smear = [&memory](const float* const* in, float* const* out, int n) {
                for (int i = 0; i < n; ++i)
                {
                    memory[0] = 0.75f * memory[0] + 0.25f * in[1][i];
                    memory[1] = 0.5f * memory[1] + 0.5f * in[0][i];
                    out[0][i] = memory[0];
                    out[1][i] = memory[1];
                }
            };
            return runResampled(resampler, input, blockSizes, smear);
        };

        // The runs must match bit for bit, so the position between input frames may not depend on
        // where the stream is cut.
        const Channels whole = run({ 4096 });
        for (unsigned seed = 1; seed <= 3; ++seed)
        {
            const Channels pieces = run(randomBlockSizes(4096, 300, seed));
            for (size_t ch = 0; ch < 2; ++ch)
                for (size_t i = 0; i < 4096; ++i)
                    ASSERT_EQ(pieces[ch][i], whole[ch][i]) << "seed " << seed << " channel " << ch << " frame " << i;
        }
        // With equal channels a swap would go unseen.
        EXPECT_NE(whole[0], whole[1]);
    }
}

TEST(InternalRateResampler, ResetAndRepeatedPrepareKeepTheDelay)
{
    const double omega = 2.0 * std::numbers::pi * 1000.0 / 48000.0;
    const Channels input = makeSine(2, 4000, omega);
    InternalRateResampler resampler(96000.0, 2);

    // Runs the same 4000 frames through the shared resampler without resetting it, so each call
    // starts with whatever the steps before it left inside; the fit skips the first 1000 frames.
    auto measure = [&] {
        const Channels output = runResampled(resampler, input, randomBlockSizes(4000, 512, 9), identity(2));
        return fitSine(output[0], omega, 1000, 4000).delay;
    };

    resampler.prepare(48000.0, 512);
    const double first = measure();
    EXPECT_NEAR(delayError(first, 23.5, omega), 0.0, 0.002);

    // A reset drops what is in flight: silence in, silence out, and the delay stays.
    resampler.reset();
    const Channels silence(2, std::vector<float>(600));
    const Channels afterReset = runResampled(resampler, silence, { 100, 500 }, identity(2));
    for (const auto& channel : afterReset)
        for (const float sample : channel)
            ASSERT_EQ(sample, 0.0f);
    EXPECT_NEAR(delayError(measure(), 23.5, omega), 0.0, 0.002);

    resampler.prepare(48000.0, 512);
    EXPECT_EQ(resampler.getLatencySamples(), 22);
    EXPECT_NEAR(delayError(measure(), 23.5, omega), 0.0, 0.002);

    // A smaller maximum block changes neither the latency nor the delay, as both follow from the
    // rates. Channel 1 is measured this time.
    resampler.prepare(48000.0, 128);
    EXPECT_EQ(resampler.getLatencySamples(), 22);
    const Channels output = runResampled(resampler, input, randomBlockSizes(4000, 128, 4), identity(2));
    EXPECT_NEAR(delayError(fitSine(output[1], omega, 1000, 4000).delay, 23.5, omega), 0.0, 0.002);
}

TEST(InternalRateResampler, CallsStraightThroughWhenTheHostRateRoundsToTheInternalRate)
{
    struct Case
    {
        double internal, host;
        bool direct;
    };
    // 44100.4 rounds to 44100 and runs direct; 96000.6 rounds to 96001 and is converted.
    for (const Case& c : { Case { 96000, 96000, true }, Case { 44100, 44100.4, true }, Case { 96000, 96000.6, false },
             Case { 44100, 48000, false } })
    {
        SCOPED_TRACE(testing::Message() << c.host << " Hz host, " << c.internal << " Hz internal");
        testing::internal::CaptureStderr(); // the non-integral rates report themselves
        InternalRateResampler resampler(c.internal, 2);
        resampler.prepare(c.host, 256);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(resampler.runsDirect(), c.direct);

        Channels block = makeNoise(2, 200, 2);
        const Channels original = block;
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 3);
        int calls = 0;
        const InternalRateResampler::MidiCallback doubleIt
            = [&](const float* const* in, float* const* out, int n, juce::MidiBuffer& seen) {
                  ++calls;
                  // The callback must get the caller's own MIDI buffer, not a copy.
                  EXPECT_EQ(&seen, &midi);
                  for (int ch = 0; ch < 2; ++ch)
                      for (int i = 0; i < n; ++i)
                          out[ch][i] = 2.0f * in[ch][i];
              };
        float* channels[2] = { block[0].data(), block[1].data() };
        resampler.process(channels, 200, midi, doubleIt);

        EXPECT_GE(calls, 1);
        if (c.direct)
            for (size_t ch = 0; ch < 2; ++ch)
                for (size_t i = 0; i < 200; ++i)
                    ASSERT_EQ(block[ch][i], 2.0f * original[ch][i]);
        else
            EXPECT_EQ(block[0][0], 0.0f); // still inside the conversion delay
    }
}

TEST(InternalRateResampler, ReportsNonIntegralRatesOncePerConverter)
{
    InternalRateResampler resampler(96000.0, 2);
    testing::internal::CaptureStderr();
    resampler.prepare(44100.5, 512);
    const std::string line = "Expected long-like sample rate; got 44100.5 instead! Truncating...\n";
    // There is one converter for each direction; both are given the fractional rate and each
    // prints the line, hence twice.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line + line);

    testing::internal::CaptureStderr();
    resampler.prepare(44100.5, 512); // same rate and block: only a reset
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // 44100.5 is cut to 44100, so the latency is the 21 frames of the 44100/96000 pair.
    EXPECT_EQ(resampler.getLatencySamples(), 21);
}

// Outside the contract the owners keep: a block before any (valid) prepare passes through untouched, and
// a block longer than the prepared maximum is processed in slices with the same result.
TEST(InternalRateResampler, PassesThroughBeforePrepareAndSlicesOverlongBlocks)
{
    const Channels input = makeNoise(2, 1000, 4);
    int calls = 0;
    const InternalRateResampler::Callback counting = [&calls](const float* const* in, float* const* out, int n) {
        ++calls;
        copyCallback(in, out, n, 2);
    };

    InternalRateResampler unprepared(96000.0, 2), zeroRate(96000.0, 2);
    EXPECT_EQ(runResampled(unprepared, input, { 1000 }, counting), input);
    // A rate of 0 leaves the object unprepared, so it passes blocks through as well.
    zeroRate.prepare(0.0, 512);
    EXPECT_FALSE(zeroRate.isPrepared());
    EXPECT_EQ(runResampled(zeroRate, input, { 1000 }, counting), input);
    Channels block = input;
    float* channels[2] = { block[0].data(), block[1].data() };
    juce::MidiBuffer midi;
    unprepared.process(
        channels, 1000, midi, [&calls](const float* const*, float* const*, int, juce::MidiBuffer&) { ++calls; });
    EXPECT_EQ(block, input);
    // One counter serves all three pass-through runs: the callback must not be entered in any of
    // them.
    EXPECT_EQ(calls, 0);

    InternalRateResampler sliced(96000.0, 2), regular(96000.0, 2);
    sliced.prepare(48000.0, 64);
    regular.prepare(48000.0, 64);
    // 15 × 64 + 40 = 1000, so both runs see the same stream, and the second one stays within the
    // prepared maximum.
    std::vector<int> regularBlocks(15, 64);
    regularBlocks.push_back(40);
    const Channels overlong = runResampled(sliced, input, { 1000 }, identity(2));
    EXPECT_EQ(overlong, runResampled(regular, input, regularBlocks, identity(2)));
}

// A one-channel host buffer on the stereo instance feeds both converter channels from the one
// that exists and writes nothing else; the mono instance gives the same channel-0 result.
TEST(InternalRateResampler, HandlesOneChannelBuffersAndTheMonoInstance)
{
    const Channels noise = makeNoise(1, 700, 8);
    // The expected result comes from a host with two identical channels, which is what feeding
    // both converter channels from one amounts to.
    const Channels both = { noise[0], noise[0] };
    const std::vector<int> blocks = { 300, 1, 399 };

    InternalRateResampler reference(96000.0, 2);
    reference.prepare(44100.0, 400);
    const std::vector<float> expected = runResampled(reference, both, blocks, identity(2))[0];

    InternalRateResampler stereo(96000.0, 2);
    stereo.prepare(44100.0, 400);
    std::vector<float> viaResampled(700);
    size_t offset = 0;
    for (const int n : blocks)
    {
        const float* in[2] = { noise[0].data() + offset, nullptr };
        float* out[2] = { viaResampled.data() + offset, nullptr };
        // identity(2) touches both channels, so the callback must be given two real buffers
        // although the host's second pointer is null.
        stereo.processResampled(in, out, n, identity(2));
        offset += size_t(n);
    }
    EXPECT_EQ(viaResampled, expected);

    InternalRateResampler generic(96000.0, 2);
    generic.prepare(44100.0, 400);
    std::vector<float> viaProcess = noise[0];
    juce::MidiBuffer midi;
    // A failed ASSERT leaves this lambda, not the test, and the failure is still recorded.
    const InternalRateResampler::MidiCallback checkBoth
        = [](const float* const* in, float* const* out, int n, juce::MidiBuffer&) {
              ASSERT_NE(in[1], nullptr);
              ASSERT_NE(out[1], nullptr);
              for (int i = 0; i < n; ++i)
                  ASSERT_EQ(in[0][i], in[1][i]);
              copyCallback(in, out, n, 2);
          };
    offset = 0;
    for (const int n : blocks)
    {
        float* channels[2] = { viaProcess.data() + offset, nullptr };
        generic.process(channels, n, midi, checkBoth);
        offset += size_t(n);
    }
    EXPECT_EQ(viaProcess, expected);

    InternalRateResampler mono(96000.0, 1);
    mono.prepare(44100.0, 400);
    EXPECT_EQ(runResampled(mono, noise, blocks, identity(1))[0], expected);
}
