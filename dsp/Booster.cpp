#include "dsp/Booster.h"

#include <cmath>

namespace
{
inline float filterSample(BoosterSection& section, float x) noexcept
{
    const float y = section.b0 * x + section.state;
    section.state = section.b1 * x - section.a1 * y;
    return y;
}
} // namespace

void Booster::prepare(double newSampleRate)
{
    sampleRate = float(newSampleRate);
    levelGlide.reset(int(std::floor(double(sampleRate) * 0.01)));
    const float current = level.load(std::memory_order_relaxed);
    levelGlide.setCurrentAndTargetValue(current);
    updateCoefficients(current);
    for (auto& section : sections)
        section.state = 0.0f;
}

void Booster::updateCoefficients(float p) noexcept
{
    const float ra = (1.0f - p) * potResistance + resistance1;
    const float rb = p * potResistance + resistance2;
    const float ga = 1.0f / ra;
    const float gb = 1.0f / rb;

    // Bilinear transform prewarped at the corner G1/C of the circuit.
    const float w = conductance1 / capacitance;
    const float k = w / std::tan(w / (2.0f * sampleRate));

    const float n1 = (conductance1 + ga) * capacitance;
    const float n0 = (gb + ga) * conductance1;
    const float d1 = (gb - conductance2) * capacitance;
    const float d0 = -conductance2 * (gb + ga);

    const float a0 = k * d1 + d0;
    const float b0 = (k * n1 + n0) / a0;
    const float b1 = (n0 - k * n1) / a0;
    const float a1 = (d0 - k * d1) / a0;

    // The circuit's pole lies in the right half-plane at every level; mirroring the digital pole
    // into the unit circle keeps the magnitude response and makes the filter stable.
    for (auto& section : sections)
    {
        section.a0 = 1.0f;
        section.a1 = 1.0f / a1;
        section.b0 = b0 / a1;
        section.b1 = b1 / a1;
    }
}

void Booster::process(juce::AudioBuffer<float>& buffer) noexcept
{
    if (! enabled.load(std::memory_order_relaxed))
        return;

    levelGlide.setTargetValue(level.load(std::memory_order_relaxed));

    const int numChannels = std::min(buffer.getNumChannels(), int(sections.size()));
    const int numSamples = buffer.getNumSamples();

    float* channels[2] = { numChannels > 0 ? buffer.getWritePointer(0) : nullptr,
        numChannels > 1 ? buffer.getWritePointer(1) : nullptr };

    if (! levelGlide.isSmoothing())
    {
        updateCoefficients(levelGlide.getTargetValue());
        // Local copies: the samples written cannot then alias the filter state.
        BoosterSection left = sections[0], right = sections[1];
        if (numChannels == 2)
        {
            // Both sections in one pass, so their recursions overlap.
            for (int i = 0; i < numSamples; ++i)
            {
                channels[0][i] = filterSample(left, channels[0][i]);
                channels[1][i] = filterSample(right, channels[1][i]);
            }
        }
        else if (numChannels == 1)
        {
            for (int i = 0; i < numSamples; ++i)
                channels[0][i] = filterSample(left, channels[0][i]);
        }
        sections = { left, right };
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        updateCoefficients(levelGlide.getNextValue());
        for (int c = 0; c < numChannels; ++c)
            channels[c][i] = filterSample(sections[size_t(c)], channels[c][i]);
    }
}
