#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace juce
{
class MidiBuffer;
}

namespace vel_effects
{
// One row of an engine's static parameter table. The engines read only minimum, maximum and
// defaultValue; the other fields describe the parameter to a host-facing layer.
struct ParamDescriptor
{
    std::int32_t kind;
    const char* name;
    const char* unit;
    float numSteps;
    float step;
    float minimum;
    float maximum;
    float defaultValue;
    std::int32_t flags;
};

// Small-value flush shared by every stored filter and smoother state: adding and removing 0.01
// rounds anything below about 5e-10 to exactly zero, so decaying tails never reach the
// subnormal range. Relies on strict IEEE float evaluation (no fast-math).
inline float flushSmall(float x) noexcept
{
    // The offset takes the sign of x (a bit operation rather than a branch on audio signs).
    const float offset = std::copysign(0.01f, x);
    return (x + offset) - offset;
}

// Clamp whose result is a bound, never the input, when the input is not a number.
inline float clampUnit(float x) noexcept
{
    return std::min(1.0f, std::max(-1.0f, x));
}

// Flush, then clamp to -1..1: the treatment of every value stored inside the reverb network.
inline float flushClamp(float x) noexcept
{
    return clampUnit(flushSmall(x));
}

// Engine inputs at or below 2^-31 in magnitude count as silence (a NaN as well).
inline float gateTiny(float x) noexcept
{
    constexpr float tiny = 4.656612873077393e-10f; // 2^-31
    return std::abs(x) > tiny ? x : 0.0f;
}

// One-pole parameter smoother: each sample s = (1 - c) * target + c * s, flushed.
struct OnePoleSmoother
{
    float target = 0.0f;
    float state = 0.0f;

    float next(float coefficient) noexcept
    {
        state = flushSmall((1.0f - coefficient) * target + coefficient * state);
        return state;
    }
};

// Base of the stereo effect engines: two inputs and two outputs of 32-bit float samples, a
// static parameter table applied at construction, and the 40 ms parameter smoothing. Each
// engine keeps all its state in members allocated at construction; processing never allocates.
class VelEffectDsp
{
public:
    // The rate the engines' formulas are written for; they always run at it.
    static constexpr float processingRate = 44100.0f;

    virtual ~VelEffectDsp();

    VelEffectDsp(const VelEffectDsp&) = delete;
    VelEffectDsp& operator=(const VelEffectDsp&) = delete;

    virtual int getEngineId() const = 0;
    // Value in the row's own units; rows outside the table are ignored by the engines.
    virtual void setParameter(int index, float value) = 0;
    virtual void prepare(double sampleRate, int blockSize);
    // Input and output may be the same pair. The MIDI buffer is not used.
    virtual void process(juce::MidiBuffer* midi, const float* const* input, float* const* output, int numSamples) = 0;
    // Stores the rate only: coefficients stay those of the construction rate.
    virtual void setSampleRate(float newSampleRate);

    int getNumInputs() const noexcept { return numInputs; }
    int getNumOutputs() const noexcept { return numOutputs; }
    float getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }
    float getSmoothingCoefficient() const noexcept { return smoothingCoefficient; }

    int getParameterCount() const noexcept { return parameterCount; }
    const ParamDescriptor* getParameterTable() const noexcept { return parameterTable; }
    // Normalised 0..1, or in table units for the parameters an engine uses raw; 0 beyond the table.
    float getParameterValue(int index) const noexcept;
    float getDefaultValue(int index) const noexcept;

    // (clamp(value, min, max) - min) / (max - min) with the row's bounds; 0 beyond the table
    // or for a value that is not a number.
    float normaliseParameter(int index, float value) const noexcept;

    // 0.001^(1 / (rate * 0.04)): a one-pole that covers 60 dB of a step in 40 ms.
    static float smoothingCoefficientFor(float rate) noexcept;

protected:
    explicit VelEffectDsp(float sampleRate);

    // Keeps the table, then applies every row's default through setParameter.
    void setParameterTable(const ParamDescriptor* table, int count);
    void storeParameterValue(int index, float value) noexcept;
    bool isApplyingDefaults() const noexcept { return applyingDefaults; }

private:
    int numInputs = 2;
    int numOutputs = 2;
    float sampleRate;
    int blockSize = 0;
    float smoothingCoefficient;
    int parameterCount = 0;
    const ParamDescriptor* parameterTable = nullptr;
    std::unique_ptr<float[]> defaultValues;
    std::unique_ptr<float[]> currentValues;
    bool applyingDefaults = false;
};
} // namespace vel_effects
