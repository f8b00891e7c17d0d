/*
 * Holds what the effect engines share: the parameter table with its default and current values,
 * the smoothing coefficient and the rate. An engine's constructor calls setParameterTable, which
 * sends each default through the engine's own setParameter; that in turn can use
 * normaliseParameter and storeParameterValue.
 */
#include "effects/VelEffectDsp.h"

namespace vel_effects
{
VelEffectDsp::VelEffectDsp(float rate) : sampleRate(rate), smoothingCoefficient(smoothingCoefficientFor(rate))
{}

VelEffectDsp::~VelEffectDsp() = default;

float VelEffectDsp::smoothingCoefficientFor(float rate) noexcept
{
    // At 44.1 kHz, 40 ms is 1764 samples, so the coefficient is 0.001^(1/1764), about 0.9961.
    return float(std::pow(0.001, 1.0 / (double(rate) * 40.0 * 0.001)));
}

void VelEffectDsp::prepare(double newSampleRate, int newBlockSize)
{
    setSampleRate(float(newSampleRate));
    blockSize = newBlockSize;
}

void VelEffectDsp::setSampleRate(float newSampleRate)
{
    sampleRate = newSampleRate;
}

void VelEffectDsp::setParameterTable(const ParamDescriptor* table, int count)
{
    // Table, count and arrays must be in place before the loop, since setParameter looks up bounds
    // and stores values through them.
    parameterTable = table;
    parameterCount = count;
    defaultValues = std::make_unique<float[]>(std::size_t(count));
    currentValues = std::make_unique<float[]>(std::size_t(count));

    applyingDefaults = true;
    for (int row = 0; row < count; ++row)
    {
        defaultValues[std::size_t(row)] = table[row].defaultValue;
        setParameter(row, table[row].defaultValue);
    }
    applyingDefaults = false;
}

void VelEffectDsp::storeParameterValue(int index, float value) noexcept
{
    if (index >= 0 && index < parameterCount)
        currentValues[std::size_t(index)] = value;
}

float VelEffectDsp::getParameterValue(int index) const noexcept
{
    return index >= 0 && index < parameterCount ? currentValues[std::size_t(index)] : 0.0f;
}

float VelEffectDsp::getDefaultValue(int index) const noexcept
{
    return index >= 0 && index < parameterCount ? defaultValues[std::size_t(index)] : 0.0f;
}

float VelEffectDsp::normaliseParameter(int index, float value) const noexcept
{
    if (index < 0 || index >= parameterCount)
        return 0.0f;
    const auto& row = parameterTable[index];
    const float range = row.maximum - row.minimum;
    // The negated test also turns away a zero or NaN range before the division.
    if (! (range > 0.0f) || std::isnan(value))
        return 0.0f;
    return (std::clamp(value, row.minimum, row.maximum) - row.minimum) / range;
}
} // namespace vel_effects
