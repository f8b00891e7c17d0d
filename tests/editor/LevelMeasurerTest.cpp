/*
 * Checks how LevelMeasurer turns audio blocks into levels and hands them to registered clients.
 * Each measure call updates the levels a client holds, and takeLevel reads one channel and empties
 * it, so the order of measuring and taking decides every expected value. The fixture registers one
 * client before each test. Clip marks, channel counts and the measurer's overall level are kept
 * apart from the levels that are taken.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "editor/LevelMeasurer.h"

namespace
{
// Alternates between +amplitude and -amplitude, so every sample has the same magnitude and the
// peak is exactly the amplitude.
juce::AudioBuffer<float> squareWave(int channels, float amplitude, int samples = 64)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(channel, i, (i % 2 == 0) ? amplitude : -amplitude);
    return buffer;
}

class LevelMeasurerTest : public ::testing::Test
{
protected:
    LevelMeasurer::Ptr measurer { new LevelMeasurer(-96.0f) };
    LevelMeasurer::Client client;

    void SetUp() override { measurer->addClient(&client); }
    void TearDown() override
    {
        // A client can be registered more than once, so one removal may not be enough. The loop
        // ends only if no other client is still registered.
        while (measurer->getNumClients() > 0)
            measurer->removeClient(&client);
    }
};
}

TEST_F(LevelMeasurerTest, PeaksInDecibelsWithClipMarkAboveFullScale)
{
    struct Case
    {
        float amplitude;
        float expectedDb;
        bool clipped;
    };
    // The clip mark is set at exactly 1.0 and not at 0.999. Silence reads as the -96 dB floor
    // given to the constructor.
    const Case cases[] = { { 1.0f, 0.0f, true }, { 0.999f, 20.0f * std::log10(0.999f), false },
        { 0.5f, 20.0f * std::log10(0.5f), false }, { 0.0f, -96.0f, false } };

    for (const auto& c : cases)
    {
        // The first row sets the clip mark, which must not carry over into the rows that expect
        // none.
        client.reset();
        measurer->measure(squareWave(2, c.amplitude), 64);
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto slot = client.takeLevel(channel);
            EXPECT_NEAR(slot.levelDb, c.expectedDb, 1e-4) << c.amplitude;
            EXPECT_FLOAT_EQ(slot.linearLevel, c.amplitude);
            EXPECT_EQ(client.isClipped(channel), c.clipped) << c.amplitude;
        }
    }
}

TEST_F(LevelMeasurerTest, HeldLevelOnlyRisesUntilTaken)
{
    measurer->measure(squareWave(1, 0.5f), 64);
    measurer->measure(squareWave(1, 0.1f), 64);
    // The quieter second block does not replace the held 0.5, so the result is 20 * log10(0.5) =
    // -6.02 dB.
    EXPECT_NEAR(client.takeLevel(0).levelDb, -6.0206f, 1e-3);

    measurer->measure(squareWave(1, 0.1f), 64);
    EXPECT_NEAR(client.takeLevel(0).levelDb, -20.0f, 1e-3);
    // Nothing was measured since the last take. The answer is -100 dB, below the -96 dB floor, so
    // a missing block can be told from silence.
    EXPECT_FLOAT_EQ(client.takeLevel(0).levelDb, -100.0f);
}

TEST_F(LevelMeasurerTest, ChannelCountFollowsTheBlockUpToSix)
{
    measurer->measure(squareWave(1, 0.5f), 64);
    EXPECT_EQ(client.getNumChannels(), 1);

    auto eight = squareWave(8, 0.25f);
    // Raises the seventh channel to 0.25 * 4 = 1.0, which would clip if it were measured.
    eight.applyGain(6, 0, 64, 4.0f);
    measurer->measure(eight, 64);
    EXPECT_EQ(client.getNumChannels(), 6);
    EXPECT_FALSE(client.isClipped(5));
    EXPECT_FALSE(client.isClipped(6));

    // Returns the highest level held: channel 0 still has 0.5 from the first block. The channel
    // count survives the reset.
    EXPECT_NEAR(client.resetPeaks(), 20.0f * std::log10(0.5f), 1e-4);
    EXPECT_EQ(client.getNumChannels(), 6);
}

TEST_F(LevelMeasurerTest, ClientsAreVisitedPerRegistrationAndOnlyWhileRegistered)
{
    LevelMeasurer::Client other;
    // Removing a client that was never added changes nothing.
    measurer->removeClient(&other);
    EXPECT_EQ(measurer->getNumClients(), 1);

    measurer->addClient(&client);
    EXPECT_EQ(measurer->getNumClients(), 2);
    measurer->removeClient(&client);
    // One of two registrations is left, so the client still gets its level.
    measurer->measure(squareWave(1, 0.5f), 64);
    EXPECT_NEAR(client.takeLevel(0).levelDb, -6.0206f, 1e-3);

    measurer->removeClient(&client);
    EXPECT_EQ(measurer->getNumClients(), 0);
    const auto overallBefore = measurer->getOverallLevel();
    // Without clients the block is not evaluated at all: even the overall level keeps its old
    // value.
    measurer->measure(squareWave(1, 1.0f), 64);
    EXPECT_FLOAT_EQ(client.takeLevel(0).levelDb, -100.0f);
    EXPECT_FLOAT_EQ(measurer->getOverallLevel(), overallBefore);
}

TEST_F(LevelMeasurerTest, OverallLevelDecaysTwoPercentPerQuietBlock)
{
    measurer->measure(squareWave(2, 1.0f), 64);
    EXPECT_NEAR(measurer->getOverallLevel(), 0.0f, 1e-4);

    // The decay works on (dB + 120) / 144, so 0 dB is 0.8333. One quiet block gives 0.8333 * 0.98
    // = 0.8167, or -2.4 dB.
    float expectedNormalised = 120.0f / 144.0f;
    const auto silence = squareWave(2, 0.0f);
    for (int block = 0; block < 5; ++block)
    {
        measurer->measure(silence, 64);
        expectedNormalised *= 0.98f;
        EXPECT_NEAR(measurer->getOverallLevel(), expectedNormalised * 144.0f - 120.0f, 1e-3) << block;
    }

    measurer->reset();
    EXPECT_FLOAT_EQ(measurer->getOverallLevel(), -100.0f);
    EXPECT_TRUE(client.wasResetSinceLastCheck());
    EXPECT_FALSE(client.isClipped(0));
}

TEST_F(LevelMeasurerTest, AverageAndSpreadMode)
{
    measurer->setMode(LevelMeasurer::averageAndSpreadMode);
    juce::AudioBuffer<float> buffer(2, 16);
    buffer.clear();
    buffer.setSample(0, 3, 0.8f);
    buffer.setSample(1, 5, -0.2f);
    measurer->measure(buffer, 16);

    EXPECT_EQ(client.getNumChannels(), 2);
    // Slot 0 carries the mean of the two peaks, (0.8 + 0.2) / 2 = 0.5, and slot 1 their distance,
    // 0.8 - 0.2 = 0.6. The negative sample counts by its magnitude.
    EXPECT_NEAR(client.takeLevel(0).linearLevel, 0.5f, 1e-6);
    EXPECT_NEAR(client.takeLevel(1).linearLevel, 0.6f, 1e-6);
}
