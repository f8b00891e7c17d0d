#pragma once

#include <atomic>

// Downward expander on the sum of the two channels, applying one gain to both. The sensitivity
// (0 to 1) sets at once the level where the gate is fully open, the depth of the attenuation
// below it and how steeply the gain falls; 0 is transparent, 1 closes completely. All time
// constants are per sample, so the gate needs no sample rate; reset() forgets the signal's history.
class NoiseGate
{
public:
    NoiseGate() = default;

    void setEnabled(bool shouldBeEnabled) noexcept { enabled.store(shouldBeEnabled, std::memory_order_relaxed); }
    void setSensitivity(float newSensitivity) noexcept { sensitivity.store(newSensitivity, std::memory_order_relaxed); }
    bool isEnabled() const noexcept { return enabled.load(std::memory_order_relaxed); }
    float getSensitivity() const noexcept { return sensitivity.load(std::memory_order_relaxed); }

    // Not while a block is being processed: both peak followers and the gain start again from 0.
    void reset() noexcept
    {
        fastPeak = 0.0f;
        slowPeak = 0.0f;
        gain = 0.0;
    }

    // input and output are left/right pairs; the right pointers may be null (one-channel buffer).
    // Input and output may be the same channels.
    void process(const float* const* input, float* const* output, int numSamples) noexcept;

private:
    std::atomic<bool> enabled { true };
    std::atomic<float> sensitivity { 0.5f };
    float fastPeak = 0.0f;
    float slowPeak = 0.0f;
    double gain = 0.0;
};
