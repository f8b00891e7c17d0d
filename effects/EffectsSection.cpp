/*
 * Runs a chorus and then a reverb over the audio at an internal sample rate. The resampler
 * receives each host block together with effectsStage, a stored callback that leads back into
 * runEffects. Parameter setters scale normalised values by the bounds in the engine's own table
 * before handing them on.
 */
#include "effects/EffectsSection.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstring>

namespace
{
// Bounds of an engine row, or (0, 0) past the end of its table.
std::pair<float, float> rowRange(const vel_effects::VelEffectDsp& engine, int row)
{
    if (row < 0 || row >= engine.getParameterCount())
        return { 0.0f, 0.0f };
    const auto& descriptor = engine.getParameterTable()[row];
    return { descriptor.minimum, descriptor.maximum };
}

// A row running from 2 to 10 turns 0.25 into 4. The value is not clamped, so 1.5 gives 14, and a
// row outside the table gives 0.
float fromNormalised(const vel_effects::VelEffectDsp& engine, int row, float value)
{
    const auto [minimum, maximum] = rowRange(engine, row);
    return minimum + (maximum - minimum) * value;
}
} // namespace

EffectsSection::ChorusHolder::ChorusHolder()
    : engine(std::make_unique<vel_effects::VelChorusStereo>(0, internalSampleRate))
{}

void EffectsSection::ChorusHolder::setNormalised(int index, float value)
{
    if (engine == nullptr)
        return;
    const juce::ScopedLock guard(lock);
    engine->setParameter(index, fromNormalised(*engine, index, value));
}

EffectsSection::OxRoomAndHallReverb::OxRoomAndHallReverb() : VelRoomAndHallReverb(internalSampleRate)
{}

EffectsSection::OxRoomAndHallReverb::~OxRoomAndHallReverb() = default;

void EffectsSection::OxRoomAndHallReverb::setNormalised(int index, float value)
{
    const auto* room = getRoom();
    if (room == nullptr)
        return;
    // Indexes other than typeRow are one above their row in the table, so index 3 reads row 2. The
    // bounds come from the room engine even while the hall is active.
    const float engineValue
        = index == typeRow ? std::clamp(value, 0.0f, 1.0f) : fromNormalised(*room, index - 1, value);
    // The pair passes the value to both engines (or switches) under its spin lock.
    setParameter(index, engineValue);
}

void EffectsSection::OxRoomAndHallReverb::setHallActive(bool hall)
{
    setParameter(typeRow, hall ? 0.0f : 1.0f);
}

EffectsSection::EffectsSection()
    : effectsStage([this](const float* const* input, float* const* output, int numFrames, juce::MidiBuffer& midi) {
        // The callback captures this, so it is valid only while the section stays at the same
        // address.
        runEffects(input, output, numFrames, midi);
    })
{}

EffectsSection::~EffectsSection() = default;

void EffectsSection::prepare(double hostSampleRate, int maximumBlockSize)
{
    resampler.prepare(hostSampleRate, maximumBlockSize);
}

void EffectsSection::reset() noexcept
{
    resampler.reset();
}

void EffectsSection::process(float* const* channels, int numSamples, juce::MidiBuffer& midi)
{
    resampler.process(channels, numSamples, midi, effectsStage);
}

void EffectsSection::runEffects(const float* const* input, float* const* output, int numFrames, juce::MidiBuffer& midi)
{
    auto* chorusEngine = chorus.getEngine();
    if (chorusEngine != nullptr && chorus.enabled.load(std::memory_order_relaxed))
    {
        const juce::ScopedLock guard(chorus.getLock());
        chorusEngine->process(&midi, input, output, numFrames);
    }
    else
    {
        // The reverb works in place on the output, so the dry signal must be there when the chorus
        // is skipped. Channels that already share a buffer are left alone, as memcpy must not get
        // overlapping memory.
        for (int channel = 0; channel < 2; ++channel)
            if (output[channel] != input[channel])
                std::memcpy(output[channel], input[channel], std::size_t(numFrames) * sizeof(float));
    }

    if (reverb.enabled.load(std::memory_order_relaxed) && reverb.getActiveEngine() != nullptr)
    {
        // The pair takes its spin lock and runs whichever engine is active by then.
        reverb.process(&midi, output, output, numFrames);
    }
}
