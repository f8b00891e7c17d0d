/*
 * Stress test that drives one processor from three threads until at least 1.5 seconds have passed
 * and 200 audio blocks are done. The audio and automation threads loop on a shared stop flag,
 * while the test's own thread plays the message thread, taking one action per step and pumping
 * messages after it. The state saved before the threads start is the one the automation thread
 * keeps restoring. Both threads are joined before the final checks, so these read settled values.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "processor/ObsidianoxProcessor.h"
#include "support/MessagePump.h"

// The host's audio thread processes blocks while a host thread automates parameters and saves
// and restores the state, and the message thread switches A/B, copies, undoes and redoes and
// reads the meters. Run under ThreadSanitizer, any unguarded access shows up as a report.
TEST(ProcessorConcurrency, AudioAutomationStateAndABSwitchesRunTogether)
{
    ObsidianoxProcessor processor;
    processor.prepareToPlay(48000.0, 256);
    obx::test::pumpMessages();

    juce::MemoryBlock initialState;
    processor.getStateInformation(initialState);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        juce::Random random(1);
        while (! stop)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample(channel, i, random.nextFloat() - 0.5f);
            // Counts from 0, so the first block is bypassed, then blocks 17, 34 and so on; the
            // switch between both paths is exercised too.
            if (blocks % 17 == 0)
                processor.processBlockBypassed(buffer, midi);
            else
                processor.processBlock(buffer, midi);
            ++blocks;
        }
    });

    std::thread automation([&] {
        juce::Random random(2);
        const auto& parameters = processor.getParameters();
        for (int round = 0; ! stop; ++round)
        {
            auto* parameter = parameters[random.nextInt(parameters.size())];
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost(random.nextFloat());
            parameter->endChangeGesture();

            // Saves at rounds 0, 50, 100 and restores at rounds 0, 200, 400; where both fall
            // together the save comes first.
            if (round % 50 == 0)
            {
                juce::MemoryBlock state;
                processor.getStateInformation(state);
            }
            if (round % 200 == 0)
                processor.setStateInformation(initialState.getData(), static_cast<int>(initialState.getSize()));
            std::this_thread::yield();
        }
    });

    struct Meter : LevelMeasurer::Client
    {
    } meter;

    const auto end = juce::Time::getMillisecondCounter() + 1500;
    // Both conditions must be met, so a slow instrumented build runs past the 1.5 seconds until
    // 200 blocks are through.
    for (int step = 0; juce::Time::getMillisecondCounter() < end || blocks < 200; ++step)
    {
        switch (step % 6)
        {
            case 0: processor.switchABStates(processor.getActiveABIndex() == 0 ? "b_state" : "a_state"); break;
            case 1: processor.syncABStates(); break;
            case 2: processor.undo(); break;
            case 3: processor.redo(); break;
            // Stays registered over one message pump, until the next step reads and removes it.
            case 4: processor.getOutputMeter()->addClient(&meter); break;
            default:
                meter.takeLevel(0);
                processor.getOutputMeter()->removeClient(&meter);
                break;
        }
        processor.setViewScale(step % 2 == 0 ? 1.0f : 1.25f);
        obx::test::pumpMessages();
    }

    stop = true;
    audio.join();
    automation.join();
    obx::test::pumpMessages();
    // The loop can end right after the step that adds the meter, and the meter is destroyed before
    // the processor.
    processor.getOutputMeter()->removeClient(&meter);

    EXPECT_GT(blocks.load(), 0);
    for (auto* parameter : processor.getParameters())
        EXPECT_TRUE(parameter->getValue() >= 0.0f && parameter->getValue() <= 1.0f);
    processor.releaseResources();
}
