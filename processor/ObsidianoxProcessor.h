#pragma once

#include <atomic>

#include "processor/Booster.h"
#include "processor/EffectsSection.h"
#include "processor/NoiseGate.h"
#include "processor/Overdrive.h"
#include "processor/RackProcessor.h"

// The plug-in's processor: noise gate, overdrive and booster ahead of the rack's amplifier and
// cabinet, the effects section after them. It loads the embedded cab set, turns its own
// parameters into stage settings, and writes the factory presets.
class ObsidianoxProcessor : public cmn::RackProcessor
{
public:
    // Blocks shorter than this pass unprocessed, and a smaller maximum block size prepares nothing.
    static constexpr int minimumProcessedBlock = 96;
    // The embedded cab set.
    static constexpr int cabSetResourceId = 3;
    // Overall gain of the cabinet stage once prepared: -3 dB.
    static const float cabinetOutputTrim;

    ObsidianoxProcessor();
    ~ObsidianoxProcessor() override;

    juce::AudioProcessorEditor* createProductEditor() override;
    // No editor yet: hosts are told so rather than handed a null editor.
    bool hasEditor() const override { return false; }

    void parameterChanged(const juce::String& parameterId, float newValue) override;

    // Whether the last prepare set every stage up; until it has, processed blocks pass through.
    bool areStagesPrepared() const noexcept { return stagesPrepared.load(); }

    const NoiseGate& getNoiseGate() const noexcept { return noiseGate; }
    const Overdrive& getOverdrive() const noexcept { return overdrive; }
    const Booster& getBooster() const noexcept { return booster; }
    EffectsSection& getEffects() noexcept { return effects; }

protected:
    void prepareToProcess(double sampleRate, int maximumBlockSize) override;
    void releaseProcessing() override;
    void processAudio(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void installFactoryPresets(const juce::File& presetFolder) override;

private:
    // Sets the stage value of one of the product's own parameters; false for any other id.
    bool applyProductParameter(const juce::String& parameterId, float value);

    NoiseGate noiseGate;
    Overdrive overdrive;
    Booster booster;
    // Chorus and room/hall reverb, always at 44.1 kHz inside their own internal-rate resampler.
    EffectsSection effects;
    std::atomic<bool> stagesPrepared { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ObsidianoxProcessor)
};
