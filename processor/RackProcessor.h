#pragma once

#include <atomic>

#include "processor/PluginProcessor.h"

namespace cmn
{
// The framework's processor for products that are an amplifier followed by a speaker cabinet:
// the middle of the chain (amplifier on channel 0, copied to every channel, then the cabinet),
// the routing of the "amp_" and "cab_" parameters to those stages, the rack editor's show mode
// kept in the plug-in state, and editor creation through the product's factory.
//
// The amplifier and cabinet stages plug into the hooks marked below; until they exist the rack
// passes the signal through and the routed parameters only reach the message thread.
class RackProcessor : public PluginProcessor
{
public:
    static constexpr int defaultEditorWidth = 960;
    static constexpr int defaultEditorHeight = 1086;

    ~RackProcessor() override;

    // The product's editor; null when it has none.
    virtual juce::AudioProcessorEditor* createProductEditor() = 0;
    // Microphone choice index <-> cab-set microphone key (0 "Dynamic SM57" = 7, 1 "Cond C414" = 0,
    // 2 "Ribbon M160" = 15, 3 "Dynamic M421" = 5); -1 for anything else.
    virtual int micIndexToId(int index) const;
    virtual int micIdToIndex(int micKey) const;

    juce::AudioProcessorEditor* createEditor() override;
    void parameterChanged(const juce::String& parameterId, float newValue) override;

    // Rack editor view: 0 "Full rack", 1 "Amp", 2 "Cab", 3 "Stomps". The editor uses it on the
    // message thread; a host may restore a state on another.
    std::atomic<int> showMode { 0 };
    static constexpr int numShowModes = 4;

    bool isAmpOff() const noexcept { return ampOff.load(); }

protected:
    RackProcessor();

    void prepareToProcess(double sampleRate, int maximumBlockSize) override;
    void releaseProcessing() override;
    void processAudio(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

private:
    // Stage hooks: the amplifier and cabinet stages take their settings here.
    void routeAmplifierParameter(const juce::String& parameterId, float value);
    void routeCabinetParameter(const juce::String& parameterId, float value);

    std::atomic<bool> ampOff { false };
};
}
