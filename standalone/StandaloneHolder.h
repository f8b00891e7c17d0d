#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

namespace cmn
{
// The stand-alone host's device manager: with the test switch on, the dummy device type is
// listed first (before ALSA and JACK), so tests run without sound hardware.
class StandaloneDeviceManager : public juce::AudioDeviceManager
{
public:
    void createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types) override;
};

// Owns the processor, the device manager and the player that connects them, and keeps the
// device set-up and the processor state in the application's properties between runs.
class StndlPluginHolder
    : public juce::AudioIODeviceCallback
    , public juce::Component
{
public:
    struct PluginInOuts
    {
        short numIns, numOuts;
    };

    StndlPluginHolder(juce::PropertySet* appSettings, bool ownsSettings,
        const juce::String& preferredDefaultDeviceName = {},
        const juce::Array<PluginInOuts>& channelConfigurations = {});
    ~StndlPluginHolder() override;

    virtual void createProcessor();
    void startAudio();
    void stopAudio();
    void storeProcessorState();
    void restoreProcessorState();
    void restoreDeviceState(bool enableInput, const juce::String& preferredDefaultDeviceName);

    juce::AudioProcessor* getProcessor() const noexcept { return processor.get(); }
    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }
    juce::PropertySet* getSettings() const noexcept { return appSettings; }

    void audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs, float* const* outputs,
        int numOutputs, int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    static constexpr const char* audioSetupKey = "audioSetup";
    static constexpr const char* filterStateKey = "filterState";

private:
    juce::PropertySet* appSettings = nullptr;
    bool ownsSettings = false;
    std::unique_ptr<juce::AudioProcessor> processor;
    StandaloneDeviceManager deviceManager;
    juce::AudioProcessorPlayer player;
    juce::Array<PluginInOuts> channelConfigurations;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StndlPluginHolder)
};
}
