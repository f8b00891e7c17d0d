#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "cabinet/IrCabFilter.h"
#include "models/VelNAmpFilter.h"
#include "processor/PluginProcessor.h"

namespace cmn
{
// The framework's processor for products that are an amplifier followed by a speaker cabinet:
// the middle of the chain (amplifier on channel 0, copied to every channel, then the cabinet),
// the routing of the "amp_" and "cab_" parameters to those stages, the write-back of microphone
// edits made on the cabinet stage into the host parameters, the rack editor's show mode kept in
// the plug-in state, and editor creation through the product's factory.
class RackProcessor
    : public PluginProcessor
    , public ircab::IrCabFilter::Listener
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

    // Microphone edits made on the cabinet stage by someone else (the cabinet view) move the host
    // parameters along, as one gesture each. Message thread.
    void micChanged(ircab::IrCabFilter& stage, int mic, int key) override;
    void distanceChanged(ircab::IrCabFilter& stage, int mic, int distance) override;
    void positionChanged(ircab::IrCabFilter& stage, int mic, int position) override;

    // Rack editor view: 0 "Full rack", 1 "Amp", 2 "Cab", 3 "Stomps". The editor uses it on the
    // message thread; a host may restore a state on another.
    std::atomic<int> showMode { 0 };
    static constexpr int numShowModes = 4;

    bool isAmpOff() const noexcept { return ampOff.load(); }
    nmdl::VelNAmpFilter* getAmpStage() const noexcept { return ampStage.get(); }
    ircab::IrCabFilter* getCabStage() const noexcept { return cabStage.get(); }
    // For views built on the stage: they keep it alive while they show it.
    std::shared_ptr<ircab::IrCabFilter> getSharedCabStage() const noexcept { return cabStage; }

protected:
    RackProcessor();

    // parameterChanged with the caller's say on whether a cabinet change may mix its impulse
    // response on this thread; when not, the mix is left for the message thread.
    void routeParameter(const juce::String& parameterId, float newValue, bool mayMixHere);

    void prepareToProcess(double sampleRate, int maximumBlockSize) override;
    void releaseProcessing() override;
    void processAudio(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    // The nearest integer, halves to even (0 for a value that is not finite).
    static int nearestInteger(float value) noexcept;

private:
    class CabinetMixRequests;

    // One parameter this processor routes: the stage setting it makes, and whether that setting
    // mixes a cabinet response (which allocates, so it is left for the message thread when the
    // caller's thread must not).
    struct ParameterRoute
    {
        const char* id;
        void (*apply)(RackProcessor& rack, float value);
        bool mixesResponse = false;
    };
    static const ParameterRoute parameterRoutes[];
    static const std::size_t numParameterRoutes;

    template <typename Action>
    void withAmp(Action&& action)
    {
        if (auto* amp = ampStage.get())
            action(*amp);
    }
    template <typename Action>
    void withCab(Action&& action)
    {
        if (auto* cab = cabStage.get())
            action(*cab);
    }
    // A microphone choice (0 to 3) that maps onto a key the cabinet can hold.
    void setCabinetMic(int mic, float choice);
    // Sets a host parameter from a cabinet edit: one gesture, the host and listeners told.
    void writeBack(const juce::String& parameterId, float normalisedValue);

    void runAmplifier(juce::AudioBuffer<float>& buffer);

    std::atomic<bool> ampOff { false };
    std::atomic<float>* inputModeValue = nullptr;
    std::unique_ptr<nmdl::VelNAmpFilter> ampStage;
    std::shared_ptr<ircab::IrCabFilter> cabStage;
    std::unique_ptr<CabinetMixRequests> cabinetMixRequests;
};
}
