#include <gtest/gtest.h>

#include <cmath>

#include "ProductSupport.h"

using obx::test::ExposedProduct;
using obx::test::setPlain;

namespace
{
juce::AudioBuffer<float> pluckBlock(int channels, int samples, int startSample = 0)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    obx::test::fillPluck(buffer, 48000.0, startSample);
    return buffer;
}

bool identical(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample(channel, i) != b.getSample(channel, i))
                return false;
    return true;
}

// Runs the product's hook on a copy of the input; true when it left the block as it was.
bool leavesUntouched(ExposedProduct& processor, const juce::AudioBuffer<float>& input)
{
    auto block = input;
    juce::MidiBuffer midi;
    processor.processAudio(block, midi);
    return identical(block, input);
}

// Stages that change any signal they get, so that processing cannot pass for pass-through.
void switchAudibleStagesOn(juce::AudioProcessor& processor)
{
    setPlain(processor, "odrv_on", 1.0f);
    setPlain(processor, "boost_on", 1.0f);
    setPlain(processor, "boost_level", 9.0f);
}
}

TEST(ProductChain, BlocksShorterThanNinetySixSamplesPassUntouched)
{
    ExposedProduct processor;
    switchAudibleStagesOn(processor);
    processor.prepareToProcess(48000.0, 512);

    EXPECT_TRUE(leavesUntouched(processor, pluckBlock(2, 95)));
    EXPECT_TRUE(leavesUntouched(processor, pluckBlock(1, 95)));
    EXPECT_FALSE(leavesUntouched(processor, pluckBlock(2, 96)));
    EXPECT_FALSE(leavesUntouched(processor, pluckBlock(1, 96)));
}

TEST(ProductChain, SmallMaximumBlockPreparesNothingAndLaterBlocksPassThrough)
{
    ExposedProduct processor;
    auto& cab = *processor.getCabStage();
    switchAudibleStagesOn(processor);

    processor.prepareToProcess(48000.0, 64);
    EXPECT_FALSE(processor.areStagesPrepared());
    // No parameter was applied: the stages keep what construction gave them.
    EXPECT_EQ(cab.getOutputTrim(), 1.0f);
    EXPECT_EQ(cab.getMicKey(0), -1);
    EXPECT_EQ(cab.getSampleRate(), 0.0);
    // A block longer than announced must not reach the stages that were never prepared.
    EXPECT_TRUE(leavesUntouched(processor, pluckBlock(2, 512)));

    processor.prepareToProcess(48000.0, 512);
    ASSERT_TRUE(processor.areStagesPrepared());
    EXPECT_FALSE(leavesUntouched(processor, pluckBlock(2, 512)));

    // Re-preparing for another rate with a small maximum leaves nothing half set up: the stages
    // still hold the old rate, so blocks pass instead of reaching them.
    processor.prepareToProcess(96000.0, 64);
    EXPECT_FALSE(processor.areStagesPrepared());
    EXPECT_TRUE(leavesUntouched(processor, pluckBlock(2, 512)));
}

TEST(ProductChain, HostBlocksAfterASmallPreparePassThrough)
{
    ObsidianoxProcessor processor;
    switchAudibleStagesOn(processor);
    setPlain(processor, "in_mode", 0.0f);
    processor.prepareToPlay(48000.0, 32);

    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        const auto input = pluckBlock(2, 1024, block * 1024);
        auto output = input;
        processor.processBlock(output, midi);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 1024; ++i)
                ASSERT_NEAR(output.getSample(channel, i), input.getSample(channel, i), 1e-6f) << block;
    }
}

TEST(ProductChain, PrepareAppliesEveryProductParameterAgain)
{
    ExposedProduct processor;
    auto& cab = *processor.getCabStage();
    // Construction applies nothing: the stages hold their own defaults.
    EXPECT_TRUE(processor.getNoiseGate().isEnabled());
    EXPECT_EQ(processor.getOverdrive().getLevelDb(), -16.0f);

    processor.prepareToProcess(48000.0, 512);
    EXPECT_FALSE(processor.getNoiseGate().isEnabled());
    EXPECT_FLOAT_EQ(processor.getOverdrive().getLevelDb(), -8.0f);
    EXPECT_EQ(cab.getMicKey(0), 7);
    EXPECT_EQ(cab.getMicKey(1), 0);
    EXPECT_EQ(cab.getPosition(0), 48);
    EXPECT_EQ(cab.getDistance(1), 21);
    EXPECT_FLOAT_EQ(cab.getOutputTrim(), std::pow(10.0f, -0.15f));

    // Whatever happened to the stages in between, the next prepare restores the parameters.
    cab.setEnabled(0.0f);
    cab.setOutputTrim(1.0f);
    cab.setMic(0, 15, nullptr);
    cab.setStereo(0.0f);
    processor.releaseProcessing();
    processor.prepareToProcess(44100.0, 256);
    EXPECT_TRUE(cab.isEnabled());
    EXPECT_TRUE(cab.isStereo());
    EXPECT_EQ(cab.getMicKey(0), 7);
    EXPECT_FLOAT_EQ(cab.getOutputTrim(), std::pow(10.0f, -0.15f));
    EXPECT_EQ(cab.getSampleRate(), 44100.0);
}

namespace
{
struct Levels
{
    bool finite = true;
    float peak = 0.0f;
    double sumOfSquares = 0.0;
    juce::int64 samples = 0;

    float rms() const { return samples > 0 ? static_cast<float>(std::sqrt(sumOfSquares / samples)) : 0.0f; }

    void add(const juce::AudioBuffer<float>& buffer)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto x = buffer.getSample(channel, i);
                finite = finite && std::isfinite(x);
                peak = std::max(peak, std::abs(x));
                sumOfSquares += static_cast<double>(x) * x;
                ++samples;
            }
    }
};

Levels render(juce::AudioProcessor& processor, double rate, int blockSize, int channels, double seconds)
{
    Levels levels;
    juce::MidiBuffer midi;
    const auto total = static_cast<int>(rate * seconds);
    for (int start = 0; start < total; start += blockSize)
    {
        juce::AudioBuffer<float> buffer(channels, blockSize);
        obx::test::fillPluck(buffer, rate, start);
        processor.processBlock(buffer, midi);
        levels.add(buffer);
    }
    return levels;
}

void switchEveryStageOn(juce::AudioProcessor& processor)
{
    for (const auto* id : { "ngate_on", "odrv_on", "boost_on", "amp_on", "cab_on", "chorus_on", "reverb_on" })
        setPlain(processor, id, 1.0f);
}
}

TEST(ProductChain, EndToEndRenderIsFiniteAndBounded)
{
    struct Case
    {
        const char* name;
        bool everyStage;
        double rate;
        int blockSize;
        bool mono;
    };
    const Case cases[] = {
        { "defaults, 48 kHz stereo", false, 48000.0, 128, false },
        { "every stage, 48 kHz stereo", true, 48000.0, 128, false },
        { "every stage, 44.1 kHz mono", true, 44100.0, 512, true },
        { "every stage, 96 kHz stereo", true, 96000.0, 96, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ObsidianoxProcessor processor;
        if (c.mono)
        {
            const auto mono = juce::AudioChannelSet::mono();
            ASSERT_TRUE(processor.setBusesLayout({ { mono }, { mono } }));
        }
        if (c.everyStage)
            switchEveryStageOn(processor);

        processor.prepareToPlay(c.rate, c.blockSize);
        const auto levels = render(processor, c.rate, c.blockSize, c.mono ? 1 : 2, 3.0);
        processor.releaseResources();

        EXPECT_TRUE(levels.finite);
        // Input peaks at 0.5 (-6 dB): the chain may add gain, but stays within reason.
        EXPECT_LT(levels.peak, 8.0f);
        // And it does not swallow the guitar.
        EXPECT_GT(levels.rms(), 0.001f);
    }
}

namespace
{
// A stereo pluck long enough to pass every stage's ramps, in one buffer.
juce::AudioBuffer<float> pluckSignal(int length, double rate)
{
    juce::AudioBuffer<float> signal(2, length);
    obx::test::fillPluck(signal, rate, 0);
    return signal;
}

// Over the length of the shorter one.
float largestDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;
    const auto length = std::min(a.getNumSamples(), b.getNumSamples());
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        for (int i = 0; i < length; ++i)
            largest = std::max(largest, std::abs(a.getSample(channel, i) - b.getSample(channel, i)));
    return largest;
}
}

// A host that sends blocks longer than it announced gets every sample processed: the rule for
// short blocks looks at the host's block, and the slices of a long block stay long. The output
// is what the announced block size gives, up to the rounding of a different block split.
TEST(ProductChain, OversizedHostBlocksAreProcessedLikeAnnouncedOnes)
{
    constexpr double rate = 44100.0;
    constexpr int announced = 128;
    const int hostBlocks[] = { 200, 129, 1000 };
    const auto input = pluckSignal(announced * 1000, rate);

    // Whole host blocks only: a shorter last one would pass unprocessed, as it should.
    const auto render = [&](int hostBlock) {
        ObsidianoxProcessor processor;
        switchEveryStageOn(processor);
        setPlain(processor, "ngate_on", 0.0f);
        processor.prepareToPlay(rate, announced);
        obx::test::settle(processor, rate, announced);
        juce::AudioBuffer<float> output(2, input.getNumSamples() / hostBlock * hostBlock);
        for (int channel = 0; channel < 2; ++channel)
            output.copyFrom(channel, 0, input, channel, 0, output.getNumSamples());
        obx::test::renderInBlocks(processor, output, hostBlock);
        return output;
    };

    const auto reference = render(announced);
    EXPECT_GT(largestDifference(reference, input), 0.1f) << "the chain must change the signal";
    for (const auto hostBlock : hostBlocks)
        EXPECT_LT(largestDifference(render(hostBlock), reference), 1e-4f) << hostBlock << "-sample host blocks";
}

namespace
{
// What a listener hears of a chain: its mid and side during a noise burst, and its tail after
// it, each as octave-band levels.
struct Hearing
{
    std::vector<double> mid, side, tail;

    double largestDifferenceDb(const Hearing& other) const
    {
        return std::max(
            { obx::test::largestBandDifferenceDb(mid, other.mid), obx::test::largestBandDifferenceDb(side, other.side),
                obx::test::largestBandDifferenceDb(tail, other.tail) });
    }
};

Hearing listenTo(const std::vector<const char*>& stagesOn)
{
    constexpr double rate = 44100.0;
    constexpr int blockLength = 256;
    ObsidianoxProcessor processor;
    for (const auto* id : { "ngate_on", "odrv_on", "boost_on", "amp_on", "cab_on", "chorus_on", "reverb_on" })
        setPlain(processor, id, 0.0f);
    for (const auto* id : stagesOn)
        setPlain(processor, id, 1.0f);
    processor.prepareToPlay(rate, blockLength);
    obx::test::settle(processor, rate, blockLength);

    const int burst = static_cast<int>(rate / 2);
    const auto noise = obx::test::uniformNoise(static_cast<std::size_t>(burst), 2, 0.3f);
    juce::AudioBuffer<float> audio(2, 2 * burst);
    audio.clear();
    for (int channel = 0; channel < 2; ++channel)
        audio.copyFrom(channel, 0, noise.data(), burst);
    obx::test::renderInBlocks(processor, audio, blockLength);

    std::vector<float> mid(static_cast<std::size_t>(burst)), side(static_cast<std::size_t>(burst)), tail;
    for (int i = 0; i < burst; ++i)
    {
        mid[static_cast<std::size_t>(i)] = 0.5f * (audio.getSample(0, i) + audio.getSample(1, i));
        side[static_cast<std::size_t>(i)] = 0.5f * (audio.getSample(0, i) - audio.getSample(1, i));
    }
    for (int channel = 0; channel < 2; ++channel)
        for (int i = burst; i < 2 * burst; ++i)
            tail.push_back(audio.getSample(channel, i));
    return { obx::test::octaveBandLevels(mid, rate), obx::test::octaveBandLevels(side, rate),
        obx::test::octaveBandLevels(tail, rate) };
}
}

// Each of the amplifier, the cabinet, the chorus and the reverb, switched on alone, changes
// what comes out by at least 6 dB in some octave band: the amplifier and cabinet reshape the
// sound, the chorus widens it, the reverb leaves a tail.
TEST(ProductChain, SwitchingAStageOnAudiblyChangesTheOutput)
{
    const auto everythingOff = listenTo({});
    for (const auto* id : { "amp_on", "cab_on", "chorus_on", "reverb_on" })
        EXPECT_GT(listenTo({ id }).largestDifferenceDb(everythingOff), 6.0) << id;
}
