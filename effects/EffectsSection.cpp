#include "effects/EffectsSection.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstring>

namespace
{
// The product's knobs run 0..10 and reach the engines as 0..1 over each row's range.
constexpr float knobToNormalised = 0.1f;

// Bounds of an engine row, or (0, 0) past the end of its table.
std::pair<float, float> rowRange(const vel_effects::VelEffectDsp& engine, int row)
{
    if (row < 0 || row >= engine.getParameterCount())
        return { 0.0f, 0.0f };
    const auto& descriptor = engine.getParameterTable()[row];
    return { descriptor.minimum, descriptor.maximum };
}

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

bool EffectsSection::setParameter(const juce::String& parameterId, float plainValue)
{
    static constexpr const char* chorusKnobs[] = { "chorus_speed", "chorus_depth", "chorus_center", "chorus_drywet" };
    static constexpr const char* reverbKnobs[]
        = { "reverb_time", "reverb_low_damp", "reverb_hi_damp", "reverb_pre_delay", "reverb_drywet" };

    if (parameterId == "chorus_on")
    {
        chorus.enabled.store(plainValue > 0.5f);
        return true;
    }
    if (parameterId == "reverb_on")
    {
        reverb.enabled.store(plainValue > 0.5f);
        return true;
    }
    if (parameterId == "reverb_hall")
    {
        reverb.setHallActive(! (plainValue < 0.5f));
        return true;
    }
    for (int index = 0; index < int(std::size(chorusKnobs)); ++index)
        if (parameterId == chorusKnobs[index])
        {
            chorus.setNormalised(index, plainValue * knobToNormalised);
            return true;
        }
    for (int index = 0; index < int(std::size(reverbKnobs)); ++index)
        if (parameterId == reverbKnobs[index])
        {
            reverb.setNormalised(index + 1, plainValue * knobToNormalised);
            return true;
        }
    return false;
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
