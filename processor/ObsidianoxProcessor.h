#pragma once

#include "processor/RackProcessor.h"

// The plug-in's processor. Its own stages (gate, overdrive, booster, effects) and the factory
// presets plug into the hooks below; until they do, processed blocks pass through the rack.
class ObsidianoxProcessor : public cmn::RackProcessor
{
public:
    // Blocks shorter than this pass unprocessed, and a smaller maximum block size prepares nothing.
    static constexpr int minimumProcessedBlock = 96;

    ObsidianoxProcessor();
    ~ObsidianoxProcessor() override;

    juce::AudioProcessorEditor* createProductEditor() override;
    // No editor yet: hosts are told so rather than handed a null editor.
    bool hasEditor() const override { return false; }

protected:
    void prepareToProcess(double sampleRate, int maximumBlockSize) override;
    void releaseProcessing() override;
    void processAudio(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void installFactoryPresets(const juce::File& presetFolder) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ObsidianoxProcessor)
};
