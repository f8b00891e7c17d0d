/*
 * Drives the analyser as its users do: samples are pushed in, its own thread turns them into
 * averaged spectra, and clients read the result as paths. Because that thread runs at its own
 * pace, the tests poll with waitFor for a visible effect, such as the count of waiting samples,
 * before checking results. Two cases avoid it: one stops the thread to fill the ring exactly, the
 * other uses the level mode, which has none.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "look/FftAnalyser.h"

using Analyser = cmn::FftAnalyser<float>;

namespace
{
// The caller's phase counts samples and moves on by the block's length, so successive blocks join
// into one unbroken sine; a jump between them would spread energy over other bins. Every channel
// gets the same values.
juce::AudioBuffer<float> sineBlock(
    int channels, int samples, double frequency, double sampleRate, float amplitude, int& phase)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int i = 0; i < samples; ++i, ++phase)
    {
        const auto value
            = amplitude
              * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * frequency * phase / sampleRate));
        for (int channel = 0; channel < channels; ++channel)
            buffer.setSample(channel, i, value);
    }
    return buffer;
}

// Checks every 5 ms, about 600 times by default, and once more at the end, so a condition met
// during the last sleep still counts. The condition may run many times and must tolerate that.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 3000)
{
    for (int waited = 0; waited < milliseconds; waited += 5)
    {
        if (condition())
            return true;
        juce::Thread::sleep(5);
    }
    return condition();
}
}

TEST(FrameAverager, RowZeroIsTheMeanOfTheLastRowsOverTheRowLength)
{
    cmn::FrameAverager averager;
    // Three rows of two values: row zero holds the average, which leaves two rows of history.
    averager.prepare(3, 2);
    const float rows[][2] = { { 2.0f, 4.0f }, { 6.0f, 8.0f }, { 10.0f, 12.0f } };
    averager.add(rows[0]);
    // The divisor is fixed at two rows times two values, even while a row is still empty: 2 / 4 =
    // 0.5. After the second row the other column gives (4 + 8) / 4 = 3.
    EXPECT_FLOAT_EQ(averager.getAverage()[0], 0.5f);
    averager.add(rows[1]);
    EXPECT_FLOAT_EQ(averager.getAverage()[1], 3.0f);
    averager.add(rows[2]); // the first row drops out
    EXPECT_FLOAT_EQ(averager.getAverage()[0], 4.0f);
    EXPECT_FLOAT_EQ(averager.getAverage()[1], 5.0f);
}

TEST(FftAnalyser, FrameSizeAndIdleTimeoutFollowTheRate)
{
    struct Case
    {
        double sampleRate;
        int blockSize;
        int frameSize;
        int idleTimeout;
    };
    // The larger frame starts just above 48 kHz, as the half hertz in the second case shows. The
    // time-out is one block's duration but at least 100 ms: 8192 samples at 44.1 kHz last 185.8
    // ms, giving 186.
    const Case cases[] = { { 48000.0, 512, 4096, 100 }, { 48000.5, 512, 12000, 100 }, { 96000.0, 0, 12000, 100 },
        { 44100.0, 8192, 4096, 186 } };
    for (const auto& c : cases)
    {
        Analyser::Ptr analyser = new Analyser();
        analyser->prepare(c.sampleRate, c.blockSize);
        EXPECT_EQ(analyser->getFrameSize(), c.frameSize) << c.sampleRate;
        EXPECT_EQ(analyser->getIdleTimeoutMs(), c.idleTimeout) << c.blockSize;
        EXPECT_EQ(analyser->getRingCapacity(), static_cast<int>(c.sampleRate));
        EXPECT_TRUE(analyser->isThreadRunning());
    }
}

TEST(FftAnalyser, BlocksThatDoNotFitAreDroppedWhole)
{
    Analyser::Ptr analyser = new Analyser();
    analyser->prepare(44100.0, 1000);
    // With the thread stopped nothing takes samples out, so the counts below depend on the pushes
    // alone.
    analyser->stop();

    juce::AudioBuffer<float> block(1, 1000);
    block.clear();
    for (int i = 0; i < 44; ++i)
        analyser->pushSamples(block, 0, 1);
    ASSERT_EQ(analyser->getNumWaitingSamples(), 44000);

    // The ring has room for 44100 samples but keeps one slot free. A further 100 would fill it
    // completely and are refused without storing a part; 99 bring it to 44099, the most it holds.
    juce::AudioBuffer<float> hundred(1, 100), ninetyNine(1, 99);
    hundred.clear();
    ninetyNine.clear();
    analyser->pushSamples(hundred, 0, 1);
    EXPECT_EQ(analyser->getNumWaitingSamples(), 44000);
    analyser->pushSamples(ninetyNine, 0, 1);
    EXPECT_EQ(analyser->getNumWaitingSamples(), 44099);
}

TEST(FftAnalyser, SpectrumOfTheChannelSumAfterSkippingTheFirstFrame)
{
    constexpr double sampleRate = 48000.0;
    Analyser::Ptr analyser = new Analyser();
    auto client = analyser->addClient();
    // A block size of one second makes the idle timeout long enough that no silent frame slips in.
    analyser->prepare(sampleRate, 48000);
    EXPECT_TRUE(analyser->hasDisplayClient());

    // Bin 64 of 4096; two channels of 0.25 sum to an amplitude of 0.5.
    const double frequency = 64.0 * sampleRate / 4096.0;
    int phase = 0;
    const auto first = sineBlock(2, 4096, frequency, sampleRate, 0.25f, phase);
    analyser->pushSamples(first, 0, 2);
    // A frame of 4096 moves on by half its length, so 2048 samples stay behind for the next one.
    // That this first frame is skipped shows in the client having no update yet.
    ASSERT_TRUE(waitFor([&] { return analyser->getNumWaitingSamples() == 2048; }));
    EXPECT_FALSE(client->takeUpdated());

    // Each block tops the 2048 left over up to one full frame, so the eight blocks give eight
    // frames of unbroken tone, and waiting after each keeps the thread in step.
    for (int block = 0; block < 8; ++block)
    {
        analyser->pushSamples(sineBlock(2, 2048, frequency, sampleRate, 0.25f, phase), 0, 2);
        ASSERT_TRUE(waitFor([&] { return analyser->getNumWaitingSamples() < 4096; }));
    }
    EXPECT_TRUE(client->takeUpdated());

    // With a normalised Hann window a bin-centred sine of amplitude A gives A x N / 2; the
    // average divides by N.
    const auto average = analyser->copyAverageSpectrum();
    ASSERT_EQ(average.size(), 4096u);
    // The summed amplitude of 0.5 gives 0.5 / 2 = 0.25 in the tone's bin. A Hann window spreads a
    // centred tone just to the adjacent bins, so bin 80, sixteen away, must stay almost empty.
    EXPECT_NEAR(average[64], 0.25f, 0.25f * 0.02f);
    EXPECT_LT(average[80], 0.25f * 0.01f);
    EXPECT_GE(analyser->copyPeaks()[64], average[64]);
}

TEST(FftAnalyser, WithoutAudioTheSpectrumDecaysAndTheThreadSleeps)
{
    constexpr double sampleRate = 48000.0;
    Analyser::Ptr analyser = new Analyser();
    auto client = analyser->addClient();
    analyser->prepare(sampleRate, 0);

    int phase = 0;
    for (int block = 0; block < 4; ++block)
        analyser->pushSamples(sineBlock(1, 4096, 1000.0, sampleRate, 0.5f, phase), 0, 1);
    // The emptiness check comes first because max_element on an empty range returns its end, which
    // must not be dereferenced.
    ASSERT_TRUE(waitFor([&] {
        const auto average = analyser->copyAverageSpectrum();
        return ! average.empty() && *std::max_element(average.begin(), average.end()) > 0.01f;
    }));

    // Five silent frames, one per idle timeout (100 ms), empty the average.
    const auto wakeupsBefore = analyser->getNumIdleWakeups();
    ASSERT_TRUE(waitFor([&] {
        const auto average = analyser->copyAverageSpectrum();
        return *std::max_element(average.begin(), average.end()) < 1.0e-6f;
    }));
    // One wake-up per 100 ms makes about thirty even if the wait above used its full three
    // seconds; a thread that spun instead of sleeping would soon pass the limit.
    EXPECT_LT(analyser->getNumIdleWakeups() - wakeupsBefore, 100);
}

TEST(FftAnalyser, RemovingTheLastClientDiscardsWaitingSamples)
{
    Analyser::Ptr analyser = new Analyser();
    analyser->prepare(48000.0, 512);
    auto first = analyser->addClient();
    auto second = analyser->addClient();

    juce::AudioBuffer<float> block(1, 1000);
    block.clear();
    analyser->pushSamples(block, 0, 1);
    first.reset();
    // Time for a wrong discard to show. The 1000 samples are too few for a frame, and 50 ms is
    // below the idle time-out, so the count should stand still while one client remains.
    juce::Thread::sleep(50);
    EXPECT_EQ(analyser->getNumWaitingSamples(), 1000);

    second.reset();
    EXPECT_FALSE(analyser->hasDisplayClient());
    // Polled, because the samples may go shortly after the client does.
    EXPECT_TRUE(waitFor([&] { return analyser->getNumWaitingSamples() == 0; }));
}

TEST(FftAnalyser, ClientKeepsItsAnalyserAliveAndPathsSpanTheFrequencyRange)
{
    // The local pointer is gone when the lambda returns, so from here on the client alone keeps
    // the analyser alive.
    auto client = [] {
        Analyser::Ptr analyser = new Analyser();
        analyser->prepare(48000.0, 512);
        return analyser->addClient();
    }();

    // Bins 10 and 100 lie exactly on the range ends; each of the 91 bins gets its own column.
    const float minFreq = 10.0f * 48000.0f / 4096.0f;
    const float maxFreq = 100.0f * 48000.0f / 4096.0f;
    juce::Path path;
    ASSERT_TRUE(client->createSpectrumPath(path, { 20, 10, 1000, 200 }, 0.0f, minFreq, maxFreq, -100.0f, 0.0f));

    int lines = 0;
    for (juce::Path::Iterator it(path); it.next();)
        lines += it.elementType == juce::Path::Iterator::lineTo ? 1 : 0;
    // One line for each of the 91 bins and one more. Even the closest pair, bins 99 and 100, lies
    // over 4 pixels apart on this logarithmic axis, so no two share a column.
    EXPECT_EQ(lines, 92);
    EXPECT_FLOAT_EQ(path.getBounds().getRight(), 1020.0f);
    EXPECT_FLOAT_EQ(path.getBounds().getBottom(), 210.0f);

    ASSERT_TRUE(client->createSpectrumPath(path, { 20, 10, 10, 200 }, 0.0f, minFreq, maxFreq, -100.0f, 0.0f));
    lines = 0;
    for (juce::Path::Iterator it(path); it.next();)
        lines += it.elementType == juce::Path::Iterator::lineTo ? 1 : 0;
    // On 10 pixels the same bins have to share columns, so the count follows the width: positions
    // 0 to 10 make eleven, and again one more.
    EXPECT_EQ(lines, 12);
}

TEST(FftAnalyser, MinimumFrequencyAtOrBelowZeroStillGivesAFinitePath)
{
    Analyser::Ptr analyser = new Analyser();
    analyser->prepare(48000.0, 512);
    auto client = analyser->addClient();
    int phase = 0;
    analyser->pushSamples(sineBlock(1, 20000, 1000.0, 48000.0, 0.5f, phase), 0, 1);
    ASSERT_TRUE(waitFor([&] { return client->takeUpdated(); }));

    // A logarithmic axis divides by its lower end: zero would give an infinite ratio and a
    // negative value the logarithm of a negative number, either of which could put NaN or infinity
    // into the path.
    for (const float minFreq : { 0.0f, -20.0f })
    {
        juce::Path path;
        ASSERT_TRUE(client->createSpectrumPath(path, { 0, 0, 500, 100 }, 2.0f, minFreq, 20000.0f, -100.0f, 0.0f));
        // Without this an empty path would pass, as the loop below would check nothing.
        ASSERT_FALSE(path.isEmpty());
        for (juce::Path::Iterator it(path); it.next();)
        {
            ASSERT_TRUE(std::isfinite(it.x1) && std::isfinite(it.y1)) << minFreq;
            ASSERT_TRUE(it.x1 >= 0.0f && it.x1 <= 500.0f) << minFreq;
        }
    }
}

TEST(FftAnalyser, ColumnsShowTheirHighestBinSoAToneInsideAColumnIsDrawn)
{
    // At 96 kHz 5 kHz is exactly bin 625, whose Hann window touches only bins 624 to 626; about
    // twenty bins share each column of a 250-pixel axis there, and 625 is not the first of its own.
    Analyser::Ptr analyser = new Analyser();
    analyser->prepare(96000.0, 480);
    auto client = analyser->addClient();
    int phase = 0;
    analyser->pushSamples(sineBlock(1, 60000, 5000.0, 96000.0, 0.5f, phase), 0, 1);
    // Fewer samples than a frame means that every whole frame has been taken from the ring.
    ASSERT_TRUE(waitFor([&] { return analyser->getNumWaitingSamples() < analyser->getFrameSize(); }));
    ASSERT_TRUE(client->takeUpdated());

    juce::Path path;
    ASSERT_TRUE(client->createSpectrumPath(path, { 0, 0, 250, 100 }, 0.0f, 20.0f, 20000.0f, -100.0f, 0.0f));
    // The search starts at the bottom edge, and since y grows downwards the smallest y is the
    // loudest point.
    float topX = 0.0f, topY = 100.0f;
    for (juce::Path::Iterator it(path); it.next();)
        if (it.y1 < topY)
        {
            topX = it.x1;
            topY = it.y1;
        }
    // The axis spans 20 Hz to 20 kHz, a ratio of 1000, so 5 kHz lies at 250 x log(250) /
    // log(1000), about 199.8.
    const float expectedX = 250.0f * std::log(5000.0f / 20.0f) / std::log(1000.0f);
    EXPECT_NEAR(topX, expectedX, 1.0f);
    // 100 dB over 100 pixels is 1 dB per pixel, so the peak must be above -25 dB.
    EXPECT_LT(topY, 25.0f) << "the tone's level, not a neighbour's";
}

TEST(FftAnalyser, LevelModeAveragesTheLastTwoBlockLevels)
{
    Analyser::Ptr analyser = new Analyser(Analyser::rmsLevelMode);
    analyser->prepare(48000.0, 512);
    EXPECT_FALSE(analyser->isThreadRunning());

    juce::AudioBuffer<float> block(2, 1024);
    juce::FloatVectorOperations::fill(block.getWritePointer(0), 0.5f, 1024);
    juce::FloatVectorOperations::fill(block.getWritePointer(1), 0.25f, 1024);
    analyser->pushSamples(block, 0, 2);
    // The louder channel sets the block's level, 0.5, not the sum or the mean of both. The level
    // before the first block counts as zero, so the average is 0.25, about -12 dB; the second
    // block raises it to 0.5, about -6 dB.
    EXPECT_NEAR(analyser->getLevelDb(), 20.0f * std::log10(0.25f), 1e-3f);
    analyser->pushSamples(block, 0, 2);
    EXPECT_NEAR(analyser->getLevelDb(), 20.0f * std::log10(0.5f), 1e-3f);
}
