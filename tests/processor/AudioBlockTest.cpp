/*
 * Sends whole audio blocks through a test processor and checks the samples, the calls the product
 * receives and the analyser feed. Constant input of 0.5 against a product output of 1.0 on channel
 * 0 lets the wet/dry mix be read from a single sample. Bypass and input mode take effect without
 * pumping messages, while a level change reaches the audio only after pumpMessages(). Tests that
 * need a steady start call settle() first, so that earlier ramps have ended.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/MessagePump.h"
#include "TestProduct.h"

using obx::test::TestProduct;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int bypassRamp = 3600; // floor(48000 x 0.075)
constexpr float tolerance = 1.0e-5f;

class AudioBlockTest : public ::testing::Test
{
protected:
    TestProduct processor;
    juce::MidiBuffer midi;

    void SetUp() override { processor.prepareToPlay(sampleRate, blockSize); }

    // Runs blocks of constant input and returns channel 0 of all of them, end to end.
    std::vector<float> run(int numBlocks, int channels = 2, float input = 0.5f, bool hostBypass = false)
    {
        std::vector<float> output;
        for (int block = 0; block < numBlocks; ++block)
        {
            // Processing happens in place, so each block needs a newly filled buffer; the previous
            // one now holds output.
            juce::AudioBuffer<float> buffer(channels, blockSize);
            for (int channel = 0; channel < channels; ++channel)
                juce::FloatVectorOperations::fill(buffer.getWritePointer(channel), input, blockSize);
            if (hostBypass)
                processor.processBlockBypassed(buffer, midi);
            else
                processor.processBlock(buffer, midi);
            output.insert(output.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + blockSize);
        }
        return output;
    }

    // 3600 / 512 gives 7, plus 2 makes 9 blocks or 4608 samples, which is longer than a full
    // bypass ramp.
    void settle() { run(bypassRamp / blockSize + 2); }
};

bool near(float a, float b)
{
    return std::abs(a - b) <= tolerance;
}
}

TEST_F(AudioBlockTest, EngagingBypassFadesToDryOverExactlySeventyFiveMilliseconds)
{
    settle();
    obx::test::setParameter(processor, "bypass", 1.0f);
    const auto output = run(10);

    // Processed is 1.0 and dry 0.5: the mix steps from processed to dry, one step per sample.
    for (int i = 0; i < bypassRamp - 1; ++i)
    {
        // The first sample has already moved one step: i = 0 gives 3599/3600. At i = 3598 the mix
        // is 1/3600 and the output about 0.50014, still further from dry than the tolerance.
        const float mix = 1.0f - static_cast<float>(i + 1) / bypassRamp;
        ASSERT_NEAR(output[static_cast<size_t>(i)], 0.5f + 0.5f * mix, 1.0e-4f) << i;
        ASSERT_FALSE(near(output[static_cast<size_t>(i)], 0.5f)) << i;
    }
    // Index 3599 is the first fully dry sample. It lies in the eighth block (3584 to 4095), so the
    // ninth and tenth blocks start dry and can skip normal processing.
    for (size_t i = bypassRamp - 1; i < output.size(); ++i)
        ASSERT_TRUE(near(output[i], 0.5f)) << i;

    // The product ran until the block that starts fully dry.
    EXPECT_GT(processor.bypassedCalls, 0);
}

TEST_F(AudioBlockTest, ReleasingBypassSkipsTheProductForTheFirstBlockThenFadesIn)
{
    // Set before settling, so that the fade to dry is over and the counters below start from full
    // bypass.
    obx::test::setParameter(processor, "bypass", 1.0f);
    settle();
    const auto processedBefore = processor.processedLengths.size();
    const auto bypassedBefore = processor.bypassedCalls;

    obx::test::setParameter(processor, "bypass", 0.0f);
    const auto output = run(10);

    // Of the ten blocks, the first still goes to the bypass hook and the other nine are processed.
    EXPECT_EQ(processor.bypassedCalls, bypassedBefore + 1);
    EXPECT_EQ(processor.processedLengths.size(), processedBefore + 9);
    for (int i = 0; i < blockSize; ++i)
        ASSERT_TRUE(near(output[static_cast<size_t>(i)], 0.5f)) << i;
    // The ramp also advances during the skipped first block. At i = 512 the expected output is
    // therefore 0.5 + 0.5 x 513/3600, about 0.571, not a fade starting again from dry.
    for (int i = blockSize; i < bypassRamp - 1; ++i)
        ASSERT_NEAR(output[static_cast<size_t>(i)], 0.5f + 0.5f * static_cast<float>(i + 1) / bypassRamp, 1.0e-4f) << i;
    for (size_t i = bypassRamp - 1; i < output.size(); ++i)
        ASSERT_TRUE(near(output[i], 1.0f)) << i;
}

TEST_F(AudioBlockTest, HostBypassSkipsTheProductForThatBlockOnly)
{
    settle();
    const auto processedBefore = processor.processedLengths.size();

    const auto bypassed = run(1, 2, 0.5f, true);
    EXPECT_EQ(processor.processedLengths.size(), processedBefore);
    for (auto sample : bypassed)
        ASSERT_TRUE(near(sample, 0.5f));

    // Host bypass leaves no ramp behind: the very first sample of the next block is fully
    // processed.
    const auto next = run(1);
    EXPECT_EQ(processor.processedLengths.size(), processedBefore + 1);
    EXPECT_TRUE(near(next.front(), 1.0f));
}

TEST_F(AudioBlockTest, InputModeFormsTheProductsTwoChannels)
{
    settle();
    // Mode 0 passes the first two channels, 1 doubles the first, 2 doubles the second and 3
    // averages all host channels: with four, (0.1 + 0.2 + 0.3 + 0.4) / 4 = 0.25. A mono host block
    // gives the product a single channel, even in mode 2.
    struct Case
    {
        int channels;
        int mode;
        std::vector<float> received;
    };
    // Channel c of the host block holds 0.1 x (c + 1).
    const Case cases[] = {
        { 2, 0, { 0.1f, 0.2f } },
        { 2, 1, { 0.1f, 0.1f } },
        { 2, 2, { 0.2f, 0.2f } },
        { 2, 3, { 0.15f, 0.15f } },
        { 4, 3, { 0.25f, 0.25f } },
        { 4, 0, { 0.1f, 0.2f } },
        { 1, 2, { 0.1f } },
    };

    for (const auto& c : cases)
    {
        // The parameter takes a normalised value, so the four modes 0 to 3 lie at 0, 1/3, 2/3 and
        // 1.
        obx::test::setParameter(processor, "in_mode", static_cast<float>(c.mode) / 3.0f);
        juce::AudioBuffer<float> buffer(c.channels, blockSize);
        for (int channel = 0; channel < c.channels; ++channel)
            juce::FloatVectorOperations::fill(
                buffer.getWritePointer(channel), 0.1f * static_cast<float>(channel + 1), blockSize);
        processor.processBlock(buffer, midi);

        // Must stop the test on a mismatch, since the loop below indexes the received samples by
        // the expected count.
        ASSERT_EQ(processor.lastReceivedFirstSamples.size(), c.received.size()) << c.channels << "/" << c.mode;
        for (size_t channel = 0; channel < c.received.size(); ++channel)
            EXPECT_NEAR(processor.lastReceivedFirstSamples[channel], c.received[channel], tolerance)
                << c.channels << "/" << c.mode;

        // The product's channel 0 lands on even host channels, channel 1 on odd ones.
        for (int channel = 0; channel < c.channels; ++channel)
            EXPECT_NEAR(
                buffer.getSample(channel, blockSize - 1), c.channels == 1 || channel % 2 == 0 ? 1.0f : 2.0f, tolerance);
    }
}

// Equal slices, the longer ones first, none above the prepared size: no short tail slice.
TEST_F(AudioBlockTest, OversizeHostBlockIsProcessedInEqualSlices)
{
    settle();
    // settle() has recorded its own block lengths, which would otherwise come before the slices.
    processor.processedLengths.clear();

    const int length = 3 * blockSize + 2;
    juce::AudioBuffer<float> buffer(2, length);
    buffer.clear();
    processor.processBlock(buffer, midi);

    // 1538 samples need four slices of at most 512. 1538 / 4 is 384 with 2 left over, so the first
    // two slices get 385 samples and the last two 384.
    const int slice = length / 4;
    EXPECT_EQ(processor.processedLengths, (std::vector<int> { slice + 1, slice + 1, slice, slice }));
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        ASSERT_TRUE(near(buffer.getSample(0, i), 1.0f)) << i;
}

TEST(AudioBlockBeforePrepare, PassesThroughUntouched)
{
    TestProduct processor;
    juce::MidiBuffer midi;
    // A new AudioBuffer does not clear its samples, so only channel 1, filled below, is compared.
    juce::AudioBuffer<float> buffer(2, 700);
    for (int i = 0; i < 700; ++i)
        buffer.setSample(1, i, std::sin(0.01f * static_cast<float>(i)));
    juce::AudioBuffer<float> original(buffer);

    processor.processBlock(buffer, midi);
    // A block without channels must also be harmless before prepareToPlay.
    juce::AudioBuffer<float> empty(0, 64);
    processor.processBlock(empty, midi);

    EXPECT_TRUE(processor.processedLengths.empty());
    EXPECT_EQ(processor.bypassedCalls, 0);
    for (int i = 0; i < 700; ++i)
        ASSERT_EQ(buffer.getSample(1, i), original.getSample(1, i));
}

TEST_F(AudioBlockTest, BlockWithoutChannelsCallsNoHook)
{
    juce::AudioBuffer<float> empty(0, blockSize);
    processor.processBlock(empty, midi);
    EXPECT_EQ(processor.bypassedCalls, 0);
    EXPECT_TRUE(processor.processedLengths.empty());
}

TEST_F(AudioBlockTest, LevelChangesRampThroughTheMessageThread)
{
    // With an empty product the input passes through, so the output shows the level gains alone.
    // The default level has gain 1 and gives 0.5.
    processor.processing = [](juce::AudioBuffer<float>&) {};
    settle();
    EXPECT_NEAR(run(1).back(), 0.5f, 1.0e-5f);

    obx::test::setParameter(processor, "out_level", 1.0f);
    // No message has been handled yet, so the gain has not begun to move.
    EXPECT_NEAR(run(1).back(), 0.5f, 1.0e-5f);

    obx::test::pumpMessages();
    const auto output = run(6);
    const float plusSixDb = std::pow(10.0f, 6.0f / 20.0f);
    const int levelRamp = 2400; // floor(48000 x 0.05)
    // Index 1199 is step 1200 of 2400, half way in linear gain: 0.5 x (1 + 0.995 x 0.5), about
    // 0.749.
    EXPECT_NEAR(output[levelRamp / 2 - 1], 0.5f * (1.0f + (plusSixDb - 1.0f) * 0.5f), 1.0e-4f);
    EXPECT_LT(output[levelRamp - 2], 0.5f * plusSixDb - 1.0e-5f);
    EXPECT_NEAR(output[levelRamp - 1], 0.5f * plusSixDb, 1.0e-5f);
    EXPECT_NEAR(output.back(), 0.5f * plusSixDb, 1.0e-5f);

    obx::test::setParameter(processor, "in_level", 0.0f);
    obx::test::pumpMessages();
    // Six blocks are 3072 samples, longer than the 2400 of the ramp, and the end must be exact
    // silence.
    EXPECT_EQ(run(6).back(), 0.0f);
}

TEST(LevelMapping, ZeroToOneCoversSilenceUpToSixDecibels)
{
    TestProduct processor;
    // The gains follow 10^(ln(value) + 0.3): a value of 1 gives 10^0.3, about 1.995, and exp(-0.3)
    // gives 1. Below exp(-5.3), about 0.00499, silence is expected.
    const std::pair<float, float> cases[] = {
        { std::exp(-0.3f), 1.0f },
        { 1.0f, std::pow(10.0f, 0.3f) },
        { 0.0f, 0.0f },
        { -1.0f, 0.0f },
        { 0.0049f, 0.0f },
        { std::exp(-5.3f) * 0.999f, 0.0f },
    };
    for (const auto& [value, gain] : cases)
        EXPECT_NEAR(processor.mapParameterValue("out_level", value), gain, 1.0e-5f) << value;
    // 0.005 lies just above that limit and must still let something through. Parameters that are
    // not levels, such as amp_gain, come back unmapped.
    EXPECT_GT(processor.mapParameterValue("in_level", 0.005f), 0.0f);
    EXPECT_FLOAT_EQ(processor.mapParameterValue("amp_gain", 7.5f), 7.5f);
}

TEST(ParameterChanges, ManyChangesGiveOneTargetAndMirrorIntoTheActiveSlot)
{
    TestProduct processor;
    // Handles messages left from construction, so that the pending state below comes from the
    // changes made here.
    obx::test::pumpMessages();

    for (int i = 1; i <= 10; ++i)
        obx::test::setParameter(processor, "out_level", 0.05f * static_cast<float>(i));
    auto* smoother = processor.findSmoother("out_level");
    ASSERT_NE(smoother, nullptr);
    EXPECT_TRUE(smoother->isPending());

    obx::test::pumpMessages();
    EXPECT_FALSE(smoother->isPending());
    // Only the last of the ten values, 0.05 x 10 = 0.5, becomes the target.
    EXPECT_FLOAT_EQ(smoother->getPublishedTarget(), processor.mapParameterValue("out_level", 0.5f));

    juce::XmlElement written("x");
    processor.writeParametersToXml(written);
    EXPECT_EQ(processor.copySlot(0)->getStringAttribute("out_level"), written.getStringAttribute("out_level"));
    // Slot 1 is inactive and must keep the default.
    EXPECT_EQ(processor.copySlot(1)->getStringAttribute("out_level"),
        processor.getDefaultStateXml()->getStringAttribute("out_level"));
}

TEST_F(AudioBlockTest, AnalysersAreFedOnlyWhileWatched)
{
    auto* input = processor.getInputAnalyser();
    auto* output = processor.getOutputAnalyser();
    ASSERT_NE(input, nullptr);
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(output->isThreadRunning());

    run(2);
    EXPECT_EQ(output->getNumWaitingSamples(), 0);

    // Two channels of processed 1.0 and 2.0 reach the ring as their sum.
    auto client = output->addClient();
    // Stopping the analyser's thread keeps it from draining the ring, so the samples fed while the
    // client exists can be counted.
    output->stop();
    settle();
    EXPECT_GT(output->getNumWaitingSamples(), 0);
    EXPECT_EQ(input->getNumWaitingSamples(), 0);

    // Both threads must end here even though a client is still held.
    processor.releaseResources();
    EXPECT_FALSE(output->isThreadRunning());
    EXPECT_FALSE(input->isThreadRunning());
    client.reset();
}
