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
// The audio thread runs blocks while a parameter thread turns every "chorus_" and "reverb_" knob,
// switches both effects and flips between room and hall.
TEST(EffectsSectionConcurrencyTest, ParameterChangesWhileProcessing)
{
    EffectsSection section;
    section.prepare(48000.0, 256);
    section.setParameter("chorus_on", 1.0f);
    section.setParameter("reverb_on", 1.0f);

    std::atomic<bool> running { true };
    std::thread parameters([&] {
        static const char* const ids[] = { "chorus_on", "chorus_speed", "chorus_depth", "chorus_center",
            "chorus_drywet", "reverb_on", "reverb_hall", "reverb_time", "reverb_low_damp", "reverb_hi_damp",
            "reverb_pre_delay", "reverb_drywet" };
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> knob(0.0f, 10.0f);
        while (running.load())
        {
            const char* id = ids[rng() % std::size(ids)];
            const bool isSwitch = juce::String(id).endsWith("_on") || juce::String(id).endsWith("_hall");
            const float value = knob(rng);
            section.setParameter(id, isSwitch ? (value > 3.0f ? 1.0f : 0.0f) : value);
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
        section.process(block.getArrayOfWritePointers(), 1 + int(rng() % 256), midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < 256; ++s)
                finite = finite && std::isfinite(block.getSample(ch, s));
    }
    running.store(false);
    parameters.join();
    EXPECT_TRUE(finite);
}
} // namespace
