#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "dsp/BiquadBlock.h"

namespace nmdl
{
// One mono one-pole or biquad section with closed-form coefficients and its own lock. A frequency
// change by more than a factor of 3, or across the upper limit (rate / 2 - 500 Hz), cross-fades
// from the old coefficients over one block.
class EqSection
{
public:
    enum Type : int32_t
    {
        onePoleLowPass = 0,
        onePoleHighPass = 1,
        lowPass = 2,
        highPass = 3,
        bandPass = 4,
        notch = 5,
        peak = 6,
        lowShelf = 7,
        highShelf = 8
    };

    EqSection(int type, float frequencyHz, float q);

    EqSection(const EqSection&) = delete;
    EqSection& operator=(const EqSection&) = delete;

    // Plain stores; updateCoefficients applies them.
    void setGain(float dB) noexcept { gainDb.store(dB, std::memory_order_relaxed); }
    void setQ(float newQ) noexcept { quality.store(newQ, std::memory_order_relaxed); }

    void updateCoefficients();
    void setFrequency(float hz);
    void prepare(double sampleRate, int blockSize);

    // Filters in place under the section's lock.
    void process(float* samples, int numSamples) noexcept;

    float getGain() const noexcept { return gainDb.load(std::memory_order_relaxed); }
    float getQ() const noexcept { return quality.load(std::memory_order_relaxed); }

private:
    struct Coefficients
    {
        float b0 = 0, b1 = 0, b2 = 0, c1 = 0, c2 = 0;
    };

    using State = obx::dsp::BiquadState;

    static void run(int order, const Coefficients& k, State& s, float* samples, int numSamples) noexcept;
    float upperLimit() const noexcept { return (float)sampleRate * 0.5f - 500.0f; }

    juce::CriticalSection lock;
    int32_t type;
    int32_t order = 0;
    float frequency;
    std::atomic<float> quality;
    std::atomic<float> gainDb { 0.0f };
    Coefficients current, previous;
    State state, previousState;
    std::vector<float> fadeBuffer;
    int32_t sampleRate = 48000;
    bool fadeArmed = false;
    bool fadeSuppressed = true;
    bool aboveLimit = false;
    bool previousAboveLimit = false;
};
} // namespace nmdl
