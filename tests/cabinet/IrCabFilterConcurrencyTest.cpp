/*
 * Runs the cabinet filter stage under load: one thread processes audio without pause, three more
 * change the settings, and the test thread delivers the listener notifications. Once the setters
 * are joined and audio has stopped, the gains are pinned to known values and an impulse is
 * rendered. The output must match a response mixed separately from the settings the stage then
 * reports, whatever the threads left there.
 */
#include "cabinet/CabinetStageSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace
{
using namespace obx::test;
using ircab::IrCabFilter;

constexpr double rate = 44100.0;
constexpr int blockSize = 64;

struct CountingListener : IrCabFilter::Listener
{
    void micChanged(IrCabFilter&, int, int) override { ++calls; }
    void distanceChanged(IrCabFilter&, int, int) override { ++calls; }
    void positionChanged(IrCabFilter&, int, int) override { ++calls; }
    // A plain int is enough: the test delivers the notifications and reads the count on one
    // thread.
    int calls = 0;
};

// Host parameter threads move every setting while the audio thread runs and the message thread
// delivers notifications. Mixes from different threads share the stage's scratch, so they must
// take turns; and whichever thread mixes last, the response in use at the end must be the one
// for the final settings.
TEST(IrCabFilterConcurrency, SettersFromSeveralThreadsWhileProcessingEndOnTheFinalMix)
{
    CabSetWriter set;
    set.mics.push_back(noiseMic(7, 4, 6, 40, 200, 21));
    set.mics.push_back(noiseMic(0, 4, 6, 40, 200, 22));
    const auto bytes = set.write();

    IrCabFilter stage;
    ASSERT_EQ(stage.loadCabSet(bytes.getData(), static_cast<int>(bytes.getSize()), 0), "");
    stage.setMic(0, 7, nullptr);
    stage.setMic(1, 0, nullptr);
    stage.prepare(rate, blockSize);
    CountingListener listener;
    stage.addListener(&listener);

    std::atomic<bool> running { true };
    std::thread audio([&] {
        std::vector<float> left(blockSize, 0.1f), right(blockSize, -0.1f);
        float* channels[] = { left.data(), right.data() };
        juce::dsp::AudioBlock<float> block(channels, 2, static_cast<std::size_t>(blockSize));
        while (running.load())
            stage.process(block, block);
    });

    // The first and third threads both drive microphone 0, so setters also collide on the same
    // microphone, not just across the two.
    std::atomic<int> threadsDone { 0 };
    const auto automate = [&stage, &threadsDone](unsigned seed, int mic) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> percent(0, 100);
        for (int i = 0; i < 400; ++i)
        {
            stage.setDistance(mic, percent(rng), nullptr);
            stage.setPosition(mic, percent(rng), nullptr);
            // The last pass has i = 399, which is odd, so each thread leaves its microphone on key
            // 7 whatever the interleaving. Distance and position stay unpredictable and are read
            // back below.
            stage.setMic(mic, (i & 1) != 0 ? 7 : 0, nullptr);
            stage.setLevel(mic, percent(rng));
            stage.setPan(mic, percent(rng));
            stage.setDelay(mic, percent(rng));
            stage.setLowCut(mic, static_cast<float>(20 + 4 * percent(rng)));
            stage.setHighCut(mic, static_cast<float>(500 + 190 * percent(rng)));
            stage.setMakeup(static_cast<float>(percent(rng) - 50) / 5.0f);
            // Flips the mode every 50 passes, starting with dual-mono at i = 0 and ending with
            // stereo at i = 350.
            if (i % 50 == 0)
                stage.setStereo((i / 50) % 2 == 0 ? 0.0f : 1.0f);
        }
        ++threadsDone;
    };
    std::thread first(automate, 1u, 0);
    std::thread second(automate, 2u, 1);
    std::thread third(automate, 3u, 0);

    // This thread plays the message thread meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (threadsDone.load() < 3 && std::chrono::steady_clock::now() < deadline)
    {
        stage.deliverPendingNotifications();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    first.join();
    second.join();
    third.join();
    // The comparison below needs stereo, where the two microphones can be panned to separate
    // channels. The audio thread stops only after this, so every setter call above overlaps with
    // processing.
    stage.setStereo(1.0f);
    running.store(false);
    audio.join();
    stage.deliverPendingNotifications();
    EXPECT_GT(listener.calls, 0);
    stage.removeListener(&listener);

    // Fixed, known gains for the final comparison; the mixes stay where the threads left them.
    for (int mic = 0; mic < 2; ++mic)
    {
        stage.setLevel(mic, 100);
        // Hard left and hard right put one microphone alone on each output channel, so each mix
        // can be checked by itself.
        stage.setPan(mic, mic == 0 ? 0 : 100);
        stage.setDelay(mic, 0);
        stage.setLowCut(mic, 10.0f);
        stage.setHighCut(mic, 25000.0f);
    }
    stage.setMakeup(0.0f);
    stage.prepare(rate, blockSize);
    settle(stage, 2, blockSize);

    Channels input(2, std::vector<float>(1024, 0.0f));
    // A unit impulse on both inputs makes each output channel the mixed response itself, scaled by
    // the gain.
    input[0][0] = 1.0f;
    input[1][0] = 1.0f;
    auto output = input;
    render(stage, output, blockSize);

    for (int mic = 0; mic < 2; ++mic)
    {
        const auto key = stage.getMicKey(mic);
        const auto k = IrCabFilter::makeMixKey(key, 4, 6, stage.getDistance(mic), stage.getPosition(mic));
        const auto& writerMic = set.mics[key == 7 ? 0 : 1];
        const auto expected
            = expectedMix(writerMic, { k.lowerRow, k.lowerRowWeight, k.upperRow, k.upperRowWeight, k.lowerPosition,
                                         k.lowerPositionWeight, k.upperPosition, k.upperPositionWeight });
        // Level 100 is +6 dB and a hard pan doubles it: 1.995 x 2 = 3.99.
        const auto gain = levelGain(100) * 2.0;
        for (std::size_t n = 0; n + 1 < output[0].size(); ++n)
        {
            // Past the end of the response the output must be silent. The n + 1 below allows for
            // the one sample of lag in stereo.
            const auto want = n < expected.size() ? expected[n] * gain : 0.0;
            ASSERT_NEAR(output[static_cast<std::size_t>(mic)][n + 1], want, 2e-4) << mic << " " << n;
        }
    }
}
} // namespace
