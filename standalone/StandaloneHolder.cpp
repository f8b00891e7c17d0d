/*
 * Connects the processor to the sound hardware and carries its state from one run to the next.
 * Device callbacks arrive at the holder and are passed to the player, which runs the processor.
 * The constructor restores the device set-up and the processor state before the player receives
 * the processor, and the destructor stores both again. With null settings the same steps run, but
 * nothing is read or written.
 */
#include "standalone/StandaloneHolder.h"

#include "platform/SoundSystem.h"
#include "processor/AppAdapter.h"
#include "processor/ObsidianoxProcessor.h"
#include "standalone/DummyAudioDeviceType.h"

namespace cmn
{
void StandaloneDeviceManager::createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    if (DummyAudioDeviceType::isEnabled())
        types.add(new DummyAudioDeviceType());
    juce::AudioDeviceManager::createAudioDeviceTypes(types);
}

StndlPluginHolder::StndlPluginHolder(juce::PropertySet* settings, bool takeOwnership,
    const juce::String& preferredDefaultDeviceName, const juce::Array<PluginInOuts>& configurations)
    : appSettings(settings), ownsSettings(takeOwnership), channelConfigurations(configurations)
{
    // ALSA and a missing JACK server would otherwise report every probe on stderr.
    obx::platform::silenceSoundSystemMessages();

    // Known to the adapter before the processor exists, so the processor's MIDI manager can
    // follow this device manager from its construction on.
    IAppAdapter::getInstance()->standaloneDeviceManager = &deviceManager;

    createProcessor();

    // An explicit channel configuration takes precedence over the processor's main bus;
    // restoreDeviceState() follows the same rule.
    const int inputs
        = ! channelConfigurations.isEmpty() ? channelConfigurations[0].numIns : processor->getMainBusNumInputChannels();
    const bool enableInput = inputs > 0;

    // Registered before the device opens, so the player learns the device's rate and block size
    // from its start. Until startAudio() the player has no processor and puts out silence, which
    // leaves time to restore the state.
    deviceManager.addAudioCallback(this);
    restoreDeviceState(enableInput, preferredDefaultDeviceName);
    restoreProcessorState();
    startAudio();
}

StndlPluginHolder::~StndlPluginHolder()
{
    // The state is read while the processor still exists; the player must then let go of the
    // processor before it is destroyed.
    storeProcessorState();
    if (processor != nullptr)
        processor->suspendProcessing(true);
    stopAudio();
    processor.reset();
    if (appSettings != nullptr)
    {
        // There is no XML when no explicit device set-up has been made. The empty string then
        // replaces an older entry, so the next start uses the defaults.
        if (auto xml = deviceManager.createStateXml())
            appSettings->setValue(audioSetupKey, xml.get());
        else
            appSettings->setValue(audioSetupKey, juce::String());
    }
    // The player is declared after the device manager and so is destroyed before it; the callback
    // has to be gone by then.
    deviceManager.removeAudioCallback(this);
    // Cleared after the processor is gone: its MIDI manager unregisters from it on the way out.
    if (auto* adapter = IAppAdapter::getInstance(); adapter->standaloneDeviceManager == &deviceManager)
        adapter->standaloneDeviceManager = nullptr;
    if (ownsSettings)
        delete appSettings;
    appSettings = nullptr;
}

void StndlPluginHolder::createProcessor()
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    // The processor's base constructor picks this type up, so it is set just around the
    // construction and put back afterwards.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    processor = std::make_unique<ObsidianoxProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);

    processor->disableNonMainBuses();
    // Nominal values, in place until the player prepares the processor with those of the real
    // device.
    processor->setRateAndBufferSizeDetails(44100.0, 512);
}

void StndlPluginHolder::startAudio()
{
    // The player does not own the processor, so stopAudio() has to detach it before it is deleted.
    player.setProcessor(processor.get());
}

void StndlPluginHolder::stopAudio()
{
    player.setProcessor(nullptr);
}

void StndlPluginHolder::restoreDeviceState(bool enableInput, const juce::String& preferredDefaultDeviceName)
{
    std::unique_ptr<juce::XmlElement> xml;
    // Stays null when the entry is absent or does not parse, and the device manager then chooses a
    // default set-up.
    if (appSettings != nullptr)
        xml = appSettings->getXmlValue(audioSetupKey);

    int inputs = 0, outputs = 0;
    if (! channelConfigurations.isEmpty())
    {
        inputs = channelConfigurations[0].numIns;
        outputs = channelConfigurations[0].numOuts;
    }
    else
    {
        inputs = processor->getMainBusNumInputChannels();
        outputs = processor->getMainBusNumOutputChannels();
    }
    // A MIDI effect without audio channels still asks for one output, so that a device is opened
    // and its blocks drive the processor.
    if (inputs == 0 && outputs == 0 && processor->isMidiEffect())
        outputs = 1;

    deviceManager.initialise(enableInput ? inputs : 0, outputs, xml.get(), true, preferredDefaultDeviceName);
}

void StndlPluginHolder::restoreProcessorState()
{
    if (appSettings == nullptr || processor == nullptr)
        return;
    const auto text = appSettings->getValue(filterStateKey);
    if (text.isEmpty())
        return;
    // Only a text that decodes as a whole: a damaged one would hand the processor a cut state.
    juce::MemoryOutputStream bytes;
    if (! juce::Base64::convertFromBase64(bytes, text) || bytes.getDataSize() == 0)
        return;
    processor->setStateInformation(bytes.getData(), static_cast<int>(bytes.getDataSize()));
}

void StndlPluginHolder::storeProcessorState()
{
    if (appSettings == nullptr || processor == nullptr)
        return;
    juce::MemoryBlock state;
    processor->getStateInformation(state);
    // Standard Base64, as restoreProcessorState() expects; MemoryBlock's own toBase64Encoding()
    // writes a different format and cannot take its place.
    appSettings->setValue(filterStateKey, juce::Base64::toBase64(state.getData(), state.getSize()));
}

void StndlPluginHolder::audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs,
    float* const* outputs, int numOutputs, int numSamples, const juce::AudioIODeviceCallbackContext& context)
{
    player.audioDeviceIOCallbackWithContext(inputs, numInputs, outputs, numOutputs, numSamples, context);
}

void StndlPluginHolder::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    player.audioDeviceAboutToStart(device);
}

void StndlPluginHolder::audioDeviceStopped()
{
    player.audioDeviceStopped();
}
}
