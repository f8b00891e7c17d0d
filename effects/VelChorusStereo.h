#pragma once

#include "effects/VelEffectDsp.h"

#include <array>
#include <cstdint>
#include <memory>

namespace vel_effects
{
// Mono-in, stereo-out modulated-delay chorus: the sum of both inputs runs through a 10 kHz
// low-pass into a delay line read 12 to 24 ms back by a smoothed triangle LFO; the delayed
// signal is DC-blocked and soft-shaped into a wet signal that is added to the left channel and
// subtracted from the right. The dry signals always pass at unity.
class VelChorusBase : public VelEffectDsp
{
public:
    static constexpr int delayLineLength = 131072;
    static constexpr int delayLineMask = delayLineLength - 1;
    static constexpr int speedSteps = 101;

    enum Row
    {
        speedRow = 0,
        depthRow,
        centreRow,
        mixRow,
        modeRow, // stored, no effect
        lfoSmoothingRow,
        rowCount
    };

    // LFO rates in Hz for speed indices 0..100: two decades of 50 steps from 0.1 Hz, then 10 Hz.
    static const std::array<float, speedSteps>& speedTable() noexcept;

    int getEngineId() const override { return 326; }
    void setParameter(int index, float value) override;
    // Advances the four smoothers in one SIMD register where available; bit for bit the same as
    // processPortable, the plain per-sample form.
    void process(juce::MidiBuffer* midi, const float* const* input, float* const* output, int numSamples) override;
    void processPortable(const float* const* input, float* const* output, int numSamples) noexcept;

    // Read-outs of the running engine (targets as set, smoothed values as they stand).
    float getLfoRateHz() const noexcept { return lfoRateHz; }
    float getLfoIncrementTarget() const noexcept { return lfoIncrement.target; }
    float getLfoSmoothingPole() const noexcept { return lfoSmoothingPole; }
    float getMix() const noexcept { return mix.state; }
    // Delay of the next read, in samples.
    float getCurrentDelaySamples() const noexcept;

protected:
    explicit VelChorusBase(float sampleRate);

private:
    struct LowPass
    {
        float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };

    void initialiseFilters();
    template <typename Smoothers>
    void processWith(Smoothers& smoothers, const float* const* input, float* const* output, int numSamples) noexcept;

    // Targets, smoothed per sample with the 40 ms one-pole.
    OnePoleSmoother lfoIncrement; // LFO cycles per sample x 512
    OnePoleSmoother depthComplement;
    OnePoleSmoother centre;
    OnePoleSmoother mix;
    float lfoRateHz = 0.0f;
    float lfoSmoothingPole = 0.0f;

    // Delay line and the values carried from one sample to the next.
    std::unique_ptr<float[]> delayLine;
    std::uint32_t writeCounter = 0;
    float pendingLineInput = 0.0f;
    float readA = 0.0f;
    float readB = 0.0f;
    float readFraction = 0.0f;

    // DC blocker on the delayed signal.
    float blockerGain = 0.0f;
    float blockerPole = 0.0f;
    float blockerInput1 = 0.0f;
    float blockerOutput1 = 0.0f;

    LowPass lineFilter;

    std::uint32_t lfoPhase = 0;
    float lfoValue = 0.0f;
};

class VelChorusStereo : public VelChorusBase
{
public:
    VelChorusStereo(int id, double sampleRate);

    int getEngineId() const override { return engineId; }

private:
    int engineId;
};
} // namespace vel_effects
