#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>
#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/LevelMeasurer.h"
#include "editor/MidiDeviceManager.h"
#include "look/FftAnalyser.h"
#include "concurrency/FlaggedAsyncUpdater.h"
#include "processor/ParameterSmoother.h"

namespace cmn
{
class IAppAdapter;
class SettingsFile;

// A processor with JUCE's default behaviour and no parameters; it only carries the "otherState"
// tree.
class DummyProcessor final : public juce::AudioProcessor
{
public:
    DummyProcessor() = default;
    const juce::String getName() const override { return {}; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};

// The framework's processor base: buses, the host parameters with the four common ones, the
// audio block around the product's processing (input level and mode, bypass crossfade, output
// level, meters), the plug-in state document, A/B comparison with undo and the editor's view
// settings. Products supply their processing and parameters through the hooks.
//
// Construction and destruction protocol. Plug-in wrappers may run the message loop on a thread
// of their own, so message-thread work (parameter updates, the factory preset install, the
// stages' notifications) can reach this object while a constructor or destructor runs on the
// host's thread; virtual calls would then land in a part that does not exist yet or any more.
// So every class that ends a chain of derivation:
// - calls constructionFinished() as the last statement of its constructor: until then no
//   message-thread work is delivered to the object (what arrives is kept, not lost);
// - calls beginTeardown() as the first statement of its destructor: from then on the message
//   thread is held off (a MessageManagerLock) until the object is gone, and waiting work is
//   dropped.
// Both calls are idempotent. The framework's own destructors, which never end a chain, check in
// debug builds that the teardown has begun; prepareToPlay checks that construction has finished
// (and finishes it in release builds, as hosts prepare only processors they have built).
class PluginProcessor
    : public juce::AudioProcessor
    , public juce::AudioProcessorValueTreeState::Listener
    , public FlaggedAsyncUpdater
    , public juce::ActionBroadcaster
{
    // Held from the start of destruction until the very end (declared first, destroyed last):
    // plug-in wrappers may run the message loop on a thread of its own, and none of its
    // callbacks may reach an object that is half destroyed.
    std::optional<juce::MessageManagerLock> teardownLock;
    bool teardownStarted = false;

public:
    using AnalyserFeed = std::function<void(const juce::AudioBuffer<float>&, int firstChannel, int numChannels)>;

    // Ranges of the view fields that the editor can show; values restored from a state or the
    // settings document outside them are clamped or dropped (the editor sets its own freely).
    static constexpr int minViewMode = 0, maxViewMode = 1;
    static constexpr float minViewScale = 0.25f, maxViewScale = 4.0f;
    static constexpr int minEditorSize = 100, maxEditorSize = 8192;

    ~PluginProcessor() override;

    // juce::AudioProcessor
    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void memoryWarningReceived() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    // juce::AudioProcessorValueTreeState::Listener: marks the parameter for the message thread.
    void parameterChanged(const juce::String& parameterId, float newValue) override;

    // Product hooks.
    virtual void prepareToProcess(double sampleRate, int maximumBlockSize) = 0;
    virtual void releaseProcessing() = 0;
    virtual void resetProcessing() {}
    virtual void processAudio(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;
    virtual void processAudioBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    virtual float mapParameterValue(const juce::String& parameterId, float value);
    virtual juce::AudioProcessorValueTreeState::SliderAttachment* createSliderAttachment(
        const juce::String& parameterId, juce::Slider& slider);
    virtual juce::AudioProcessorValueTreeState::ButtonAttachment* createButtonAttachment(
        const juce::String& parameterId, juce::Button& button);
    virtual juce::AudioProcessorValueTreeState::ComboBoxAttachment* createComboBoxAttachment(
        const juce::String& parameterId, juce::ComboBox& comboBox);
    virtual bool showDialog(
        const juce::String& title, juce::Component* content, bool showDismissButton, bool closeOnOutsideClick);
    virtual void showMessageBox(
        const juce::String& text, juce::ModalComponentManager::Callback* callback, const juce::String& okButtonText);
    virtual void showMessage(const juce::String& text, juce::ModalComponentManager::Callback* callback);
    virtual void installFactoryPresets(const juce::File& presetFolder) = 0;
    virtual void flushParameterState();
    virtual void writeParametersToXml(juce::XmlElement& element);
    virtual void readParametersFromXml(const juce::XmlElement& element);
    virtual bool parametersMatchXml(const juce::XmlElement& element);
    virtual const juce::XmlElement* getDefaultStateXml();

    // Current preset.
    void setCurrentPresetUid(const juce::String& uid);
    juce::String getCurrentPresetUid() const;

    // Editor view settings.
    void setViewMode(int mode);
    int getViewMode() const noexcept { return viewMode.load(); }
    void setViewScale(float scale);
    float getViewScale() const noexcept { return viewScale.load(); }
    void setEditorSize(int width, int height);
    int getEditorWidth() const noexcept { return editorWidth.load(); }
    int getEditorHeight() const noexcept { return editorHeight.load(); }
    void setControlPanelPosition(float x, float y);
    float getControlPanelX() const noexcept { return controlPanelX.load(); }
    float getControlPanelY() const noexcept { return controlPanelY.load(); }

    // A/B slots and undo (message thread).
    int getActiveABIndex() const noexcept { return activeStateIndex.load(); }
    bool areABStatesEqual() const;
    bool switchABStates(const juce::String& transactionName);
    bool syncABStates();
    // The editor stores the live setting in the active slot when it closes.
    void storeParametersInActiveSlot();
    std::unique_ptr<juce::XmlElement> copySlot(int index) const;
    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    void clearUndoHistory();

    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }
    LevelMeasurer* getInputMeter() const noexcept { return inputMeter.get(); }
    LevelMeasurer* getOutputMeter() const noexcept { return outputMeter.get(); }
    FftAnalyser<float>* getInputAnalyser() const noexcept { return inputAnalyser.get(); }
    FftAnalyser<float>* getOutputAnalyser() const noexcept { return outputAnalyser.get(); }
    MidiDeviceManager& getMidiDevices() noexcept { return midiDevices; }
    ParameterSmoother* findSmoother(const juce::String& parameterId);
    double getCurrentSampleRate() const noexcept { return currentSampleRate; }
    int getCurrentBlockSize() const noexcept { return currentBlockSize; }

    class SwitchABStatesAction;
    class CopyABStatesAction;

protected:
    PluginProcessor();

    void handleAsyncUpdate() override;

    // Called with the "otherState" element when a state is restored and when one is saved.
    std::function<void(juce::XmlElement&)> loadStateHook;
    std::function<void(juce::XmlElement&)> saveStateHook;

    // Products that show no spectrum release the analysers and their feeds.
    void releaseAnalysers();

    // Inside processAudio: the length of the host's block that this block is a slice of (a host
    // block longer than announced arrives in slices). Outside processBlock: the block's own.
    int hostBlockLengthOf(const juce::AudioBuffer<float>& block) const noexcept
    {
        return hostBlockLength > 0 ? hostBlockLength : block.getNumSamples();
    }

    // The last thing the most-derived constructor does: from here on message-thread callbacks may
    // reach the object. Plug-in wrappers may run the message loop on a thread of its own, which
    // must not call into an object that is still being built. Idempotent.
    void constructionFinished();

    // The first thing the most-derived destructor does: blocks the message thread for the rest
    // of the destruction and stops queued callbacks from reaching this object. Idempotent.
    void beginTeardown();
    bool isTearingDown() const noexcept { return teardownStarted; }

    AnalyserFeed inputAnalyserFeed;
    AnalyserFeed outputAnalyserFeed;

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    void ensurePresetFolder();
    void processSlice(juce::AudioBuffer<float>& block, juce::MidiBuffer& midi);
    void formInputModeBuffer(const juce::AudioBuffer<float>& block, int numSamples);
    void crossfadeWithDry(juce::AudioBuffer<float>& block, int numSamples);
    std::unique_ptr<juce::XmlElement> createParameterStateXml() const;
    void restoreParameterState(const juce::XmlElement& params);
    void restoreOtherState(juce::XmlElement& other);
    void setSlot(int index, const juce::XmlElement& content);
    void writeParameterToActiveSlot(const juce::String& parameterId, const juce::RangedAudioParameter& parameter);
    void flushPendingViewWork();
    bool onMessageThread() const;
    int viewModeFromSettings() const;
    float viewScaleFromSettings() const;
    void runOnMessageThread(std::atomic<bool>& flag);

    // Declared before the parameter tree, which records into it while it is built.
    juce::UndoManager undoManager { 500000, 30 };
    DummyProcessor dummyProcessor;
    juce::AudioProcessorValueTreeState parameters;
    juce::AudioProcessorValueTreeState otherState;

    // Guards the slots against the host's state calls on other threads; held only for copies.
    mutable juce::CriticalSection slotLock;
    juce::XmlElement stateA { "ab_state" };
    juce::XmlElement stateB { "ab_state" };
    std::atomic<uint8_t> activeStateIndex { 0 };

    std::atomic<int> viewMode { 1 };
    std::atomic<float> viewScale { 1.0f };
    std::atomic<int> editorWidth { -1 };
    std::atomic<int> editorHeight { -1 };
    std::atomic<float> controlPanelX { 0.5f };
    std::atomic<float> controlPanelY { 0.0f };

    LevelMeasurer::Ptr inputMeter;
    LevelMeasurer::Ptr outputMeter;
    FftAnalyser<float>::Ptr inputAnalyser;
    FftAnalyser<float>::Ptr outputAnalyser;

    double currentSampleRate = 0.0;
    int currentBlockSize = 1024;
    juce::AudioBuffer<float> dryBuffer;
    juce::AudioBuffer<float> inputModeBuffer;
    juce::SmoothedValue<float> bypassMix { 0.0f };
    std::map<juce::String, ParameterSmoother> parameterSmoothers;
    mutable juce::SpinLock presetUidLock;
    juce::String currentPresetUid;
    juce::XmlElement defaultState;
    MidiDeviceManager midiDevices;
    bool hostBypassed = false;
    std::shared_ptr<SettingsFile> settings;

    // What the audio thread reads, looked up once.
    IAppAdapter* appAdapter = nullptr;
    ParameterSmoother* inputLevelSmoother = nullptr;
    ParameterSmoother* outputLevelSmoother = nullptr;
    std::atomic<float>* bypassValue = nullptr;
    std::atomic<float>* inputModeValue = nullptr;
    juce::AudioProcessorParameter* bypassParameter = nullptr;
    int preparedBlockSize = 0;
    int preparedChannels = 0;
    int hostBlockLength = 0; // while processBlock runs
    juce::MidiBuffer noMidi;

    // Parameters with ids, in parameter order, and in the order the "params" tree lists them.
    std::vector<juce::RangedAudioParameter*> parametersInOrder;
    std::vector<std::pair<juce::String, std::atomic<float>*>> parameterTreeOrder;

    std::atomic<bool> constructed { false };
    juce::File presetFolderToInstall;

    // Work that a host thread leaves for the message thread.
    std::atomic<bool> viewModeToSettings { false };
    std::atomic<bool> viewScaleToSettings { false };
    std::atomic<bool> viewModeFromSettingsPending { false };
    std::atomic<bool> viewScaleFromSettingsPending { false };
    std::atomic<bool> undoClearPending { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE(PluginProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginProcessor)
};
}
