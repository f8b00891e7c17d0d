#include "RackEditorSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

// Editors opened and closed in a window, switching views, while the audio thread processes and
// the host automates the parameters the editor listens to. Built again under AddressSanitizer,
// where any late call into a closed editor or a deleted panel shows.
namespace
{
using namespace obx::test;

TEST(RackEditorStress, OpenAndCloseWhileAudioAndAutomationRun)
{
    ObsidianoxProcessor processor;
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    processor.setPlayConfigDetails(2, 2, rate, block);
    processor.prepareToPlay(rate, block);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 }, changes { 0 };
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, block);
        juce::MidiBuffer midi;
        std::mt19937 random(1);
        std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
        while (running.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    buffer.setSample(c, i, noise(random));
            processor.processBlock(buffer, midi);
            blocks.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    std::thread automation([&] {
        const char* const ids[] = { "bypass", "amp_on", "amp_red", "cab_stereo", "cab_position1" };
        std::mt19937 random(2);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        while (running.load())
        {
            auto& p = parameter(processor, ids[random() % 5]);
            p.beginChangeGesture();
            p.setValueNotifyingHost(value(random));
            p.endChangeGesture();
            changes.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });

    std::mt19937 random(3);
    for (int cycle = 0; cycle < 100; ++cycle)
    {
        // One view switch a cycle: each builds a whole view, which under the sanitizer takes
        // most of the test's time; a hundred cycles still cover every pair of views.
        OpenRack rack(processor, static_cast<int>(random() % 4), 1.0f, true);
        pumpMessagesFor(static_cast<int>(random() % 12));
        rack->setShowMode(static_cast<int>(random() % 4));
        pumpMessagesFor(static_cast<int>(random() % 12));
        // Work the closed editor left queued must find nothing to reach.
    }
    pumpMessagesFor(50);

    running.store(false);
    audio.join();
    automation.join();
    processor.releaseResources();
    EXPECT_GT(blocks.load(), 0);
    EXPECT_GT(changes.load(), 0);
}
} // namespace
