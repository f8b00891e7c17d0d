/*
 * Tests the convolution front end through its audible output: loading, crossfading, resampling,
 * queueing, reset and trimming. Most tests feed a constant 1.0 and load one-sample responses, so
 * the output equals the current gain and a fade shows as a straight ramp. Engines are built on a
 * shared queue and taken over during process calls, so tests wait for the queue and then keep
 * processing. Holding the queue's lock stops its thread, which makes the order of loads and builds
 * predictable.
 */
#include "cabinet/Convolution.h"
#include "support/QueueDrain.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using obx::concurrency::PostResult;

constexpr double rate = 48000.0;
constexpr int blockSize = 64;
constexpr int fadeLength = 2400; // floor(48000 x 0.05)
// The ramp steps in single precision: over 2400 steps its value drifts by about 1e-5.
constexpr float fadeTolerance = 5e-5f;

juce::dsp::ProcessSpec monoSpec(double sampleRate = rate, int maxBlock = blockSize)
{
    return { sampleRate, static_cast<juce::uint32>(maxBlock), 1 };
}

// With constant input, a response of this kind settles at length x value once the input has filled
// it.
juce::AudioBuffer<float> constantResponse(int length, float value, int channels = 1)
{
    juce::AudioBuffer<float> response(channels, length);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill(response.getWritePointer(ch), value, length);
    return response;
}

// A single sample scales the input without delay or tail, so each output sample shows the gain at
// that moment.
juce::AudioBuffer<float> gainResponse(float gain)
{
    return constantResponse(1, gain);
}

// Returns once the commands have run. The new engine isn't audible yet: that takes further process
// calls.
void waitForQueue()
{
    auto queue = cnv::Convolution::CommandQueue::getShared();
    ASSERT_TRUE(obx::test::waitForQueueToDrain(*queue));
}

// Feeds a constant 1.0 in blocks and returns every output sample.
std::vector<float> processConstant(cnv::Convolution& convolution, int numSamples, int block = blockSize)
{
    std::vector<float> out;
    std::vector<float> buffer(static_cast<std::size_t>(block));
    // Whole blocks are processed and the surplus is cut off: 100 samples in blocks of 64 advance
    // the convolution by 128 and return 100.
    for (int done = 0; done < numSamples; done += block)
    {
        std::fill(buffer.begin(), buffer.end(), 1.0f);
        convolution.process(buffer.data(), block);
        out.insert(out.end(), buffer.begin(), buffer.end());
    }
    out.resize(static_cast<std::size_t>(numSamples));
    return out;
}

// Processes until a fade starts (the first sample that leaves `from`) and returns the samples
// from there on.
std::vector<float> processUntilFade(cnv::Convolution& convolution, float from, int samplesAfter)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
    {
        const auto block = processConstant(convolution, blockSize);
        // The threshold lies below the first step of the fades tested here: from 1.0 to 0.5 it is
        // 0.5 / 2400, about 2.1e-4. A smaller change of gain could hide the first samples and
        // shift the count.
        for (std::size_t i = 0; i < block.size(); ++i)
            if (std::abs(block[i] - from) > 1e-4f)
            {
                // Element 0 is the first faded sample, k = 1 in fadeValue(). The rest of this
                // block comes on top of samplesAfter, so the result can be up to a block longer.
                std::vector<float> rest(block.begin() + static_cast<std::ptrdiff_t>(i), block.end());
                const auto more = processConstant(convolution, samplesAfter);
                rest.insert(rest.end(), more.begin(), more.end());
                return rest;
            }
        // Gives the queue thread time to build the engine between blocks.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Empty means that no fade began within ten seconds; callers check the size before they index.
    return {};
}

// Sample k (from 1) of a fade from gain `from` to gain `to` over fadeLength samples.
float fadeValue(float from, float to, int k)
{
    // From 1.0 to 0.5, k = 1200 gives 0.75. At k = 2400 the weight is 0 and the new gain is
    // reached exactly.
    const float weight = 1.0f - static_cast<float>(k) / static_cast<float>(fadeLength);
    return weight * from + (1.0f - weight) * to;
}

TEST(ConvolutionTest, PassesThroughUntilPreparedAndWithTheDefaultResponse)
{
    cnv::Convolution convolution;
    // Before prepare the samples are compared exactly, since no arithmetic may touch them;
    // afterwards a small tolerance allows for the transform's rounding.
    for (const float v : processConstant(convolution, 256))
        ASSERT_EQ(v, 1.0f);

    convolution.prepare(monoSpec());
    for (const float v : processConstant(convolution, 1024))
        ASSERT_NEAR(v, 1.0f, 1e-5f);
}

TEST(ConvolutionTest, FadeLengthFollowsTheRate)
{
    for (const auto& [sampleRate, expected] : { std::pair { 44100.0, 2205 }, std::pair { 48000.0, 2400 } })
    {
        cnv::Convolution convolution;
        convolution.prepare(monoSpec(sampleRate));
        EXPECT_EQ(convolution.getCrossfadeLength(), expected);
    }
}

TEST(ConvolutionTest, LoadFadesLinearlyFromTheOldEngineToTheNew)
{
    cnv::Convolution convolution;
    convolution.prepare(monoSpec());
    convolution.loadImpulseResponse(gainResponse(0.5f), rate);

    const auto out = processUntilFade(convolution, 1.0f, fadeLength + 256);
    ASSERT_GE(out.size(), std::size_t(fadeLength + 256));
    // Sample 1 of the fade has already moved by one step, hence the index k - 1.
    for (int k = 1; k <= fadeLength; ++k)
        ASSERT_NEAR(out[std::size_t(k - 1)], fadeValue(1.0f, 0.5f, k), fadeTolerance) << k;
    for (std::size_t i = fadeLength; i < out.size(); ++i)
        ASSERT_NEAR(out[i], 0.5f, 1e-5f) << i;
    EXPECT_FALSE(convolution.isCrossfading());
}

// Checks length and level of a resampled response by reading the engine's own impulse response,
// not just its overall gain.
TEST(ConvolutionTest, ResponseIsResampledToTheHostRateAndScaledByTheRateRatio)
{
    cnv::Convolution convolution;
    convolution.prepare(monoSpec());
    convolution.loadImpulseResponse(constantResponse(10120, 1.0f), 44100.0);
    // The fade has to be over before measuring, or the old engine would be mixed into the result.
    processUntilFade(convolution, 1.0f, fadeLength);
    ASSERT_FALSE(convolution.isCrossfading());

    // Let the constant input ring out, then take the engine's impulse response: 10,120 samples
    // at 44.1 kHz become 11,015 at 48 kHz, each scaled by 44100 / 48000.
    std::vector<float> silence(12032, 0.0f);
    // 12032 is 188 blocks of 64, so the loop doesn't run past the buffer, and it is longer than
    // the 11,015-sample response.
    for (std::size_t pos = 0; pos < silence.size(); pos += blockSize)
        convolution.process(silence.data() + pos, blockSize);
    std::vector<float> response(12032, 0.0f);
    response[0] = 1.0f;
    for (std::size_t pos = 0; pos < response.size(); pos += blockSize)
        convolution.process(response.data() + pos, blockSize);

    // 44100 / 48000 = 0.91875. The points stay away from both ends, where the resampling filter
    // rings at the edges.
    for (const std::size_t i : { 100u, 5000u, 10500u, 10990u })
        EXPECT_NEAR(response[i], 0.91875f, 2e-3f) << i;
    // Starts 15 samples after the nominal end to leave room for that ringing.
    for (std::size_t i = 11030; i < response.size(); ++i)
        ASSERT_NEAR(response[i], 0.0f, 1e-3f) << i;
}

// Responses are resampled by at most a factor of 16 either way; a rate further off is refused
// like a failed build (a response at 48 Hz would stretch a thousandfold), and the
// current engine keeps playing.
TEST(ConvolutionTest, ResponseRatesMoreThanSixteenTimesAwayAreRefused)
{
    struct Case
    {
        double responseRate;
        bool accepted;
    };
    const Case cases[] = {
        { rate / 16.0, true },
        { rate * 16.0, true },
        { rate / 16.5, false },
        { rate * 16.5, false },
        { rate / 1000.0, false },
        { 1.0e9, false },
    };
    for (const auto& c : cases)
    {
        cnv::Convolution convolution;
        convolution.prepare(monoSpec());
        // A known gain of 0.5 is installed first, so a refused load can be told from an accepted
        // one that ends at 1.0.
        convolution.loadImpulseResponse(gainResponse(0.5f), rate);
        waitForQueue();
        processConstant(convolution, 3 * fadeLength);

        // A response of gain 1.0 whatever rate it is resampled from: 1024 samples of 1/1024.
        convolution.loadImpulseResponse(constantResponse(1024, 1.0f / 1024.0f), c.responseRate);
        waitForQueue();
        // Past the fade and the longest resampled response (16,384 samples).
        const auto out = processConstant(convolution, fadeLength + 20000);
        // Resampling 1024 samples doesn't keep the sum exactly at 1.0, so accepted rates get a
        // wide tolerance. A refused one must leave 0.5 untouched.
        EXPECT_NEAR(out.back(), c.accepted ? 1.0f : 0.5f, c.accepted ? 0.05f : 1e-5f) << c.responseRate;
    }
}

// Gains 2 and 3 must not be heard: the ramp goes straight from 1.0 to 4.0.
TEST(ConvolutionTest, RapidLoadsInstallOnlyTheLast)
{
    cnv::Convolution convolution;
    convolution.prepare(monoSpec());
    auto queue = cnv::Convolution::CommandQueue::getShared();
    {
        // The three builds run back to back while the audio thread does not look.
        const juce::ScopedLock holdTheThread(queue->getLock());
        for (const float gain : { 2.0f, 3.0f, 4.0f })
        {
            convolution.loadImpulseResponse(gainResponse(gain), rate);
            // Runs the audio side after each load while the queue thread is held, so no engine can
            // be ready yet.
            processConstant(convolution, blockSize);
        }
    }
    waitForQueue();

    const auto out = processUntilFade(convolution, 1.0f, fadeLength + 64);
    ASSERT_GE(out.size(), std::size_t(fadeLength + 64));
    // The tolerance grows with the gain, as the ramp's rounding error scales with the signal.
    for (int k = 1; k <= fadeLength; ++k)
        ASSERT_NEAR(out[std::size_t(k - 1)], fadeValue(1.0f, 4.0f, k), 4 * fadeTolerance) << k;
    for (std::size_t i = fadeLength; i < out.size(); ++i)
        ASSERT_NEAR(out[i], 4.0f, 1e-4f);
}

TEST(ConvolutionTest, LoadsDuringAFadeWaitForItsEnd)
{
    cnv::Convolution convolution;
    convolution.prepare(monoSpec());
    convolution.loadImpulseResponse(gainResponse(0.5f), rate);
    // Asking for 0 further samples returns just the rest of the block in which the fade began,
    // leaving most of the fade to run.
    const auto firstFade = processUntilFade(convolution, 1.0f, 0);
    ASSERT_FALSE(firstFade.empty());
    ASSERT_TRUE(convolution.isCrossfading());

    convolution.loadImpulseResponse(gainResponse(2.0f), rate);
    // The second engine is ready well before the first fade ends, so any early switch would show
    // in the ramp below.
    waitForQueue();
    // The rest of the first fade is unchanged by the waiting engine; the next one starts after it.
    const auto rest = processConstant(convolution, fadeLength + 2 * blockSize);
    // The samples already taken are k = 1 up to the size. With 64 of them, the rest begins at k =
    // 65.
    const auto firstK = static_cast<int>(firstFade.size()) + 1;
    for (int k = firstK; k <= fadeLength; ++k)
        ASSERT_NEAR(rest[std::size_t(k - firstK)], fadeValue(1.0f, 0.5f, k), fadeTolerance) << k;
    // Index of the first sample after the fade, 2336 if the rest begins at k = 65. As 2400 isn't a
    // multiple of 64, the fade ends inside a block and the remainder of that block stays at 0.5.
    const auto secondStart = static_cast<std::size_t>(fadeLength - firstK + 1);
    EXPECT_LT(std::abs(rest[secondStart] - 0.5f), 1e-5f); // end of the first fade's block
    EXPECT_TRUE(convolution.isCrossfading());
}

// A load that finds no free slot is kept by the convolution and posted by a later process call.
TEST(ConvolutionTest, FullRingKeepsTheLoadParked)
{
    cnv::Convolution convolution;
    convolution.prepare(monoSpec());
    auto queue = cnv::Convolution::CommandQueue::getShared();
    {
        // Held until the checks are done, or the queue thread would empty the ring and make room
        // for the load.
        const juce::ScopedLock holdTheThread(queue->getLock());
        while (queue->getNumWaiting() < cnv::Convolution::CommandQueue::maxWaiting)
        {
            cnv::Convolution::Command filler;
            filler.emplace([] {});
            ASSERT_EQ(queue->push(filler), PostResult::posted);
        }
        convolution.loadImpulseResponse(gainResponse(0.25f), rate);
        for (int i = 0; i < 4; ++i)
            for (const float v : processConstant(convolution, blockSize))
                ASSERT_NEAR(v, 1.0f, 1e-5f);
        // The number of waiting commands hasn't changed, so the load wasn't squeezed in and no
        // filler was lost.
        EXPECT_EQ(queue->getNumWaiting(), cnv::Convolution::CommandQueue::maxWaiting);
    }
    // This drains the fillers; the process calls that follow can then post the parked load.
    waitForQueue();
    const auto out = processUntilFade(convolution, 1.0f, fadeLength);
    ASSERT_FALSE(out.empty());
    EXPECT_NEAR(out.back(), 0.25f, 1e-5f);
}

TEST(ConvolutionTest, ResetSilencesUntilPrepareRebuildsWithoutAFade)
{
    cnv::Convolution convolution;
    convolution.prepare(monoSpec());
    convolution.loadImpulseResponse(gainResponse(0.5f), rate);
    // Stops about halfway through the fade, so the reset has two engines to clear.
    processUntilFade(convolution, 1.0f, fadeLength / 2);
    ASSERT_TRUE(convolution.isCrossfading());

    convolution.reset();
    EXPECT_FALSE(convolution.isCrossfading());
    // Exact zeros, as opposed to the unchanged input before the first prepare.
    for (const float v : processConstant(convolution, 512))
        ASSERT_EQ(v, 0.0f);

    // The loaded response survives the reset: prepare builds it again and starts at 0.5 at once.
    convolution.prepare(monoSpec());
    EXPECT_FALSE(convolution.isCrossfading());
    for (const float v : processConstant(convolution, 512))
        ASSERT_NEAR(v, 0.5f, 1e-5f);
}

TEST(ConvolutionTest, PrepareBuildsAWaitingLoadSynchronously)
{
    cnv::Convolution convolution;
    convolution.prepare(monoSpec());
    auto queue = cnv::Convolution::CommandQueue::getShared();
    // The queue thread is held to the end of the test, so the engine can only have been built on
    // this thread, within prepare.
    juce::ScopedLock holdTheThread(queue->getLock());
    convolution.loadImpulseResponse(gainResponse(3.0f), rate);
    // The larger block size also shows that the waiting load is built for the new settings, not
    // those in force when it was loaded.
    convolution.prepare(monoSpec(rate, 128));
    EXPECT_FALSE(convolution.isCrossfading());
    for (const float v : processConstant(convolution, 512, 128))
        ASSERT_NEAR(v, 3.0f, 1e-4f);
}

TEST(ConvolutionTest, StereoResponsesFeedOneConvolverPerChannel)
{
    // The same two-channel response is loaded with and without the stereo flag; the first channel
    // gives 0.5 in both cases.
    for (const bool stereo : { true, false })
    {
        cnv::Convolution convolution;
        convolution.prepare({ rate, blockSize, 2 });
        juce::AudioBuffer<float> response(2, 1);
        response.setSample(0, 0, 0.5f);
        response.setSample(1, 0, 0.25f);
        convolution.loadImpulseResponse(std::move(response), rate, stereo, false, false);
        waitForQueue();

        juce::AudioBuffer<float> block(2, blockSize);
        // 150 blocks or 9600 samples, four times the fade length, so the last block is settled.
        for (int i = 0; i < 4 * fadeLength / blockSize; ++i)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill(block.getWritePointer(ch), 1.0f, blockSize);
            juce::dsp::AudioBlock<float> io(block);
            // Input and output are the same block, so this covers processing in place as well.
            convolution.process(juce::dsp::AudioBlock<const float>(io), io);
        }
        EXPECT_NEAR(block.getSample(0, blockSize - 1), 0.5f, 1e-5f) << stereo;
        // Without stereo the second convolver has no response and stays silent.
        EXPECT_NEAR(block.getSample(1, blockSize - 1), stereo ? 0.25f : 0.0f, 1e-5f) << stereo;
    }
}

TEST(ConvolutionTest, LongerBlocksThanPreparedAreProcessedInPieces)
{
    cnv::Convolution convolution;
    convolution.prepare(monoSpec(rate, 32));
    convolution.loadImpulseResponse(gainResponse(0.5f), rate);
    waitForQueue();

    // 4000-sample blocks against 32-sample fade buffers: the fade still runs sample-exactly.
    const auto out = processConstant(convolution, 8000, 4000);
    // The fade may begin in either 4000-sample block, so its start is searched for rather than
    // assumed.
    std::size_t start = 0;
    while (start < out.size() && std::abs(out[start] - 1.0f) < 1e-4f)
        ++start;
    // Guards the indexing below, and fails if no complete fade fits into the output.
    ASSERT_LT(start + fadeLength, out.size());
    for (int k = 1; k <= fadeLength; ++k)
        ASSERT_NEAR(out[start + std::size_t(k - 1)], fadeValue(1.0f, 0.5f, k), fadeTolerance) << k;
}

// Start and end are found across both channels together: channel 0 sets the start at 3 and channel
// 1 the end at 6, which leaves 4 samples. The channels stay aligned, so sample 6 of channel 1
// moves to index 3.
TEST(ConvolutionTest, TrimKeepsTheStretchAboveMinus80DbOverAllChannels)
{
    juce::AudioBuffer<float> response(2, 10);
    response.clear();
    response.setSample(0, 3, 0.5f);
    response.setSample(1, 6, 0.5f);
    // -80 dB is a factor of 1e-4, so this sample doesn't extend the kept stretch to index 8.
    response.setSample(1, 8, 5e-5f); // below -80 dB
    const auto trimmed = cnv::Convolution::EngineQueue::trimImpulseResponse(response);
    EXPECT_EQ(trimmed.getNumSamples(), 4);
    EXPECT_EQ(trimmed.getSample(0, 0), 0.5f);
    EXPECT_EQ(trimmed.getSample(1, 3), 0.5f);

    // Silence has no stretch to keep, so one zero sample per channel remains and the result isn't
    // empty.
    juce::AudioBuffer<float> quiet(2, 10);
    quiet.clear();
    const auto silent = cnv::Convolution::EngineQueue::trimImpulseResponse(quiet);
    EXPECT_EQ(silent.getNumChannels(), 2);
    EXPECT_EQ(silent.getNumSamples(), 1);
    EXPECT_EQ(silent.getSample(0, 0), 0.0f);
}

} // namespace
