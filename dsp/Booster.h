#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

// One filter section of the booster: y = b0·x + state; state = b1·x − a1·y.
struct BoosterSection
{
    float a0 = 1.0f;
    float a1 = 0.0f;
    float b0 = 1.0f;
    float b1 = 0.0f;
    float state = 0.0f;
};

// First-order treble booster computed from the component values of its circuit: unity gain at
// low frequencies, the highs cut or boosted by the level (−6.6 dB at 0 to +19.8 dB at 1), with
// inverted polarity. Level changes glide over 10 ms, recomputing the filter every sample.
class Booster
{
public:
    Booster() = default;

    // Not while a block is being processed.
    void prepare(double sampleRate);

    void setEnabled(bool shouldBeEnabled) noexcept { enabled.store(shouldBeEnabled, std::memory_order_relaxed); }
    void setLevel(float newLevel) noexcept { level.store(newLevel, std::memory_order_relaxed); }
    bool isEnabled() const noexcept { return enabled.load(std::memory_order_relaxed); }
    float getLevel() const noexcept { return level.load(std::memory_order_relaxed); }

    // Filters the first one or two channels in place, one section per channel.
    void process(juce::AudioBuffer<float>& buffer) noexcept;

    // Designs the filter for level p (0 to 1) into both sections.
    void updateCoefficients(float p) noexcept;

    const BoosterSection& getSection(int channel) const noexcept { return sections[size_t(channel)]; }

private:
    static constexpr float potResistance = 10000.0f;
    static constexpr float capacitance = 3.9e-9f;
    static constexpr float conductance1 = 1e-5f;
    static constexpr float conductance2 = 1e-5f;
    static constexpr float resistance1 = 1800.0f;
    static constexpr float resistance2 = 4700.0f;
    std::atomic<bool> enabled { true };
    std::atomic<float> level { 0.25f };
    float sampleRate = 48000.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> levelGlide;
    std::array<BoosterSection, 2> sections {};
};
