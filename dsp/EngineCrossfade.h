#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace obx::dsp
{
// Linear, equal-gain crossfade from a retiring engine to its successor over
// floor(sampleRate x 0.05) samples. The gain handed out per sample is the weight of the
// retiring engine: it falls from 1 towards 0, reaching 0 exactly at the last step.
// The owner renders the retiring engine into the mix buffer, scales it with scaleMix, renders
// the new engine into its output and calls blendInto.
class EngineCrossfade
{
public:
    static constexpr double fadeSeconds = 0.05;

    // Sizes the buffers for the spec (reallocating only when sizes change) and ends any fade.
    void prepare(const juce::dsp::ProcessSpec& spec)
    {
        rampLength = static_cast<int>(std::floor(spec.sampleRate * fadeSeconds));
        ramp.reset(rampLength);

        const auto maxBlock = static_cast<int>(spec.maximumBlockSize);
        const auto channels = static_cast<int>(spec.numChannels);
        if (gains.getNumChannels() != 1 || gains.getNumSamples() != maxBlock)
            gains.setSize(1, maxBlock);
        if (mix.getNumChannels() != channels || mix.getNumSamples() != maxBlock)
            mix.setSize(channels, maxBlock);

        settle();
    }

    // Jumps to the rest position: no fade, the retiring engine no longer heard.
    void settle() noexcept { ramp.setCurrentAndTargetValue(1.0f); }

    // Starts a fade from the retiring engine (weight 1) to the new one. With a ramp of zero
    // length there is nothing to fade and isRunning() stays false.
    void start() noexcept
    {
        ramp.setCurrentAndTargetValue(1.0f);
        ramp.setTargetValue(0.0f);
    }

    bool isRunning() const noexcept { return ramp.isSmoothing(); }
    int getRampLength() const noexcept { return rampLength; }
    int getMaxBlockSize() const noexcept { return gains.getNumSamples(); }
    int getNumChannels() const noexcept { return mix.getNumChannels(); }

    // Advances the ramp by numSamples (at most the prepared block size) and keeps its values.
    void advance(int numSamples) noexcept
    {
        auto* g = gains.getWritePointer(0);
        for (int i = 0; i < numSamples; ++i)
            g[i] = ramp.getNextValue();
    }

    // Buffer for the retiring engine's output; cleared for numSamples.
    float* const* clearedMix(int numSamples) noexcept
    {
        mix.clear(0, numSamples);
        return mix.getArrayOfWritePointers();
    }

    // mix x gain for the first numChannels channels.
    void scaleMix(int numChannels, int numSamples) noexcept
    {
        const auto* g = gains.getReadPointer(0);
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::multiply(mix.getWritePointer(ch), g, numSamples);
    }

    // output = output x (1 - gain) + scaled mix, per channel.
    void blendInto(float* const* outputs, int numChannels, int numSamples) const noexcept
    {
        const auto* g = gains.getReadPointer(0);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* out = outputs[ch];
            const auto* m = mix.getReadPointer(ch);
            for (int i = 0; i < numSamples; ++i)
                out[i] = out[i] * (1.0f - g[i]) + m[i];
        }
    }

private:
    juce::LinearSmoothedValue<float> ramp { 1.0f };
    int rampLength = 0;
    juce::AudioBuffer<float> gains;
    juce::AudioBuffer<float> mix;
};
} // namespace obx::dsp
