#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace ircab
{
// Mono delay line with a smoothed delay time, read between samples through four-point Lagrange
// interpolation. The line always delays by one sample more than its delay time.
class FractionalDelay
{
public:
    static constexpr double defaultCapacitySeconds = 0.11;
    static constexpr double defaultSampleRate = 44100.0;
    static constexpr int defaultRampSamples = 8820;

    FractionalDelay();

    // Sizes the ring to ceil(capacity x rate) samples (reallocating only when that changes),
    // zeroes it and starts writing at 0. Not while the audio thread runs this line.
    void setup(double capacitySeconds, double sampleRate);
    // Ramp length of delay-time changes; the delay time jumps to its target.
    void setRampLength(int numSamples);

    // Any thread: the delay time to ramp to, limited to what the ring holds.
    void setDelayTime(float seconds) noexcept { targetSeconds.store(seconds, std::memory_order_relaxed); }
    float getDelayTime() const noexcept { return targetSeconds.load(std::memory_order_relaxed); }

    // Zeroes the ring, writes from 0 again and jumps to the target delay time.
    void clear() noexcept;

    // Audio thread: delays in place.
    void process(float* samples, int numSamples) noexcept;

    int getLength() const noexcept { return length; }
    double getSampleRate() const noexcept { return sampleRate; }

private:
    float limitedTarget() const noexcept;

    juce::AudioBuffer<float> ring;
    int length = 0;
    int writePosition = 0;
    double sampleRate = defaultSampleRate;
    double capacity = defaultCapacitySeconds;
    std::atomic<float> targetSeconds { 0.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> delayTime;
};
} // namespace ircab
