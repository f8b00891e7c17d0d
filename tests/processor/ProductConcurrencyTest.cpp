#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "processor/ObsidianoxProcessor.h"
#include "support/MessagePump.h"

// The host automates every product parameter on the audio thread between blocks (as VST3 hosts
// do), a second host thread automates too, and the message thread edits the cabinet's
// microphones the way the cabinet view does, so their write-back into the parameters runs
// there. Every stage is on. Under ThreadSanitizer any unguarded access shows up as a report.
TEST(ProductConcurrency, AutomationAndCabinetEditsWhileTheChainRuns)
{
    ObsidianoxProcessor processor;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (ranged->getParameterID().endsWith("_on"))
                ranged->setValueNotifyingHost(1.0f);
    processor.prepareToPlay(48000.0, 256);
    obx::test::pumpMessages();

    const auto& parameters = processor.getParameters();
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };

    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        juce::Random random(1);
        while (! stop)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample(channel, i, 0.5f * (random.nextFloat() - 0.5f));
            // Bypass stays off: the chain itself is what runs here.
            auto* parameter = parameters[4 + random.nextInt(parameters.size() - 4)];
            parameter->setValueNotifyingHost(random.nextFloat());
            processor.processBlock(buffer, midi);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite(buffer.getSample(channel, i)))
                        finite = false;
            ++blocks;
        }
    });

    std::thread automation([&] {
        juce::Random random(2);
        while (! stop)
        {
            auto* parameter = parameters[4 + random.nextInt(parameters.size() - 4)];
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost(random.nextFloat());
            parameter->endChangeGesture();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    auto& cab = *processor.getCabStage();
    const int keys[] = { 7, 0, 15, 5 };
    juce::Random random(3);
    const auto end = juce::Time::getMillisecondCounter() + 1500;
    for (int step = 0; juce::Time::getMillisecondCounter() < end || blocks < 200; ++step)
    {
        const int mic = step % 2;
        switch (step % 3)
        {
            case 0: cab.setMic(mic, keys[random.nextInt(4)], nullptr); break;
            case 1: cab.setDistance(mic, random.nextInt(101), nullptr); break;
            default: cab.setPosition(mic, random.nextInt(101), nullptr); break;
        }
        obx::test::pumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    stop = true;
    audio.join();
    automation.join();
    obx::test::pumpMessages();
    EXPECT_TRUE(finite.load());
    EXPECT_GE(blocks.load(), 200);
}
