#pragma once

#include <atomic>
#include <memory>

#include "dsp/Booster.h"
#include "effects/EffectsSection.h"
#include "dsp/NoiseGate.h"
#include "dsp/Overdrive.h"
#include "processor/RackProcessor.h"

// The plug-in's processor: noise gate, overdrive and booster ahead of the rack's amplifier and
// cabinet, the effects section after them. It loads the embedded cab set, turns its own
// parameters into stage settings, and writes the factory presets.
class ObsidianoxProcessor : public cmn::RackProcessor
{
public:
    // Host blocks shorter than this pass unprocessed, and a smaller maximum block size prepares
    // nothing.
    static constexpr int minimumProcessedBlock = 96;
    // The embedded cab set.
    static constexpr int cabSetResourceId = 3;
    // Overall gain of the cabinet stage once prepared: -3 dB.
    static const float cabinetOutputTrim;
    // The embedded amplifier model sets ("amp_red" off and on) and the gain they play at.
    static constexpr int normalModelResourceId = 1;
    static constexpr int redModelResourceId = 2;
    static constexpr float modelGainDb = -15.6f;
    // The tone-stack circuit of the amplifier.
    static constexpr int toneStackType = 23;

    ObsidianoxProcessor();
    ~ObsidianoxProcessor() override;

    juce::AudioProcessorEditor* createProductEditor() override;
    // No editor yet: hosts are told so rather than handed a null editor.
    bool hasEditor() const override { return false; }

    void parameterChanged(const juce::String& parameterId, float newValue) override;

    // Whether the last prepare set every stage up; until it has, processed blocks pass through.
    bool areStagesPrepared() const noexcept { return stagesPrepared.load(); }

    // The chorus engine with its lock and "chorus_on", and the room and hall pair with
    // "reverb_on": the effects section's holders.
    using ChorusHolder = EffectsSection::ChorusHolder;
    using OxRoomAndHallReverb = EffectsSection::OxRoomAndHallReverb;

    const NoiseGate& getNoiseGate() const noexcept { return noiseGate; }
    const Overdrive& getOverdrive() const noexcept { return overdrive; }
    const Booster& getBooster() const noexcept { return booster; }
    EffectsSection& getEffects() noexcept { return effects; }
    ChorusHolder& getChorus() noexcept { return effects.getChorus(); }
    OxRoomAndHallReverb& getReverb() noexcept { return effects.getReverb(); }

protected:
    void prepareToProcess(double sampleRate, int maximumBlockSize) override;
    void releaseProcessing() override;
    void processAudio(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void installFactoryPresets(const juce::File& presetFolder) override;

    // Hands the amplifier stage an embedded model set: inflated on the calling thread, built in
    // the background, crossfaded in by the audio thread.
    virtual void loadAmplifierModel(int resourceId, float gainDb);

private:
    class ModelRequest;

    struct ProductRoute
    {
        const char* id;
        void (*apply)(ObsidianoxProcessor& processor, float value);
    };
    static const ProductRoute productRoutes[];

    // Handles a parameter change; a model load that may not run on this thread (any but the
    // message thread and prepare's) is left to the message thread.
    void handleParameter(const juce::String& parameterId, float value, bool mayAllocateHere);
    // Sets the stage value of one of the product's own parameters; false for any other id.
    bool applyProductParameter(const juce::String& parameterId, float value);
    // Loads the model set of the latest "amp_red" state; never on the audio thread. Nothing it
    // throws leaves here: the choice is then forgotten, so the next change or prepare asks again.
    void loadLatestModelChoice() noexcept;

    NoiseGate noiseGate;
    Overdrive overdrive;
    Booster booster;
    // Chorus and room/hall reverb, always at 44.1 kHz inside their own internal-rate resampler.
    EffectsSection effects;
    std::atomic<bool> stagesPrepared { false };
    // The "amp_red" state last asked for: -1 none yet, 0 model set 1, 1 model set 2.
    std::atomic<int> lastModelChoice { -1 };
    juce::CriticalSection modelLoadLock;
    // Declared last: gone before anything it calls into.
    std::unique_ptr<ModelRequest> modelRequest;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ObsidianoxProcessor)
};
