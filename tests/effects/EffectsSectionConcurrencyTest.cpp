/*
 * Processes random stereo blocks on the test thread while a second thread keeps changing settings
 * through the same chorus and reverb holders, and passes if the buffer stays finite throughout.
 */
#include "effects/EffectsSection.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace
{
// The audio thread runs blocks while a parameter thread turns every chorus and reverb knob,
// switches both effects and flips between room and hall.
TEST(EffectsSectionConcurrencyTest, ParameterChangesWhileProcessing)
{
    EffectsSection section;
    section.prepare(48000.0, 256);
    section.getChorus().enabled = true;
    section.getReverb().enabled = true;

    std::atomic<bool> running { true };
    std::thread parameters([&] {
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
        auto& chorus = section.getChorus();
        auto& reverb = section.getReverb();
        while (running.load())
        {
            const auto value = fraction(rng);
            switch (rng() % 5)
            {
                case 0: chorus.setNormalised(static_cast<int>(rng() % 4), value); break;
                case 1: chorus.enabled = value > 0.3f; break;
                // Indices 1 to 5 reach the shared reverb rows; index 0 would choose the engine,
                // which the default branch does through setHallActive instead.
                case 2: reverb.setNormalised(1 + static_cast<int>(rng() % 5), value); break;
                case 3: reverb.enabled = value > 0.3f; break;
                default: reverb.setHallActive(value > 0.5f); break;
            }
            std::this_thread::yield();
        }
    });

    std::mt19937 rng(8);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    juce::AudioBuffer<float> block(2, 256);
    juce::MidiBuffer midi;
    bool finite = true;
    for (int i = 0; i < 1500 && finite; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < 256; ++s)
                block.setSample(ch, s, dist(rng));
        // Lengths run from 1 to the prepared 256. Samples past the length still hold fresh noise,
        // so the scan of all 256 below stays valid.
        section.process(block.getArrayOfWritePointers(), 1 + int(rng() % 256), midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < 256; ++s)
                finite = finite && std::isfinite(block.getSample(ch, s));
    }
    // Stop and join before section goes out of scope: the thread uses it by reference, and
    // destroying a joinable std::thread terminates the program.
    running.store(false);
    parameters.join();
    EXPECT_TRUE(finite);
}
} // namespace
