#pragma once

#include "editor/settings/PropertiesPanel.h"
#include "state/SettingsFile.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace cmn
{
// A page of the settings dialog: its rows live in one properties panel, which the dialog's
// search reads.
class ISettingsDialogPanel : public juce::Component
{
public:
    virtual PropertiesPanel* getPropertiesPanel() = 0;
};

// A choice row on a combo box; choosing another text than the current one runs the callback.
class CallbackComboProperty : public PropertiesPanelProperty
{
public:
    CallbackComboProperty(const juce::String& name, const juce::StringArray& items, const juce::String& currentText,
        std::function<void(juce::String)> callback);

    juce::ComboBox& getComboBox() noexcept { return comboBox; }
    const juce::StringArray& getItems() const noexcept { return items; }
    const juce::String& getCurrentText() const noexcept { return currentText; }

    PropertiesPanelProperty* cloneProperty() override;
    void resized() override;

protected:
    std::function<void(juce::String)> callback;
    juce::StringArray items;
    juce::String currentText;
    juce::ComboBox comboBox;
};

// The output device row: the choice plus a "Test" button that plays the test sound.
class CallbackComboPropertyWithTestButton : public CallbackComboProperty
{
public:
    CallbackComboPropertyWithTestButton(juce::AudioDeviceManager& deviceManager, const juce::String& name,
        const juce::StringArray& items, const juce::String& currentText, std::function<void(juce::String)> callback);

    juce::TextButton& getTestButton() noexcept { return testButton; }
    void resized() override;

private:
    juce::TextButton testButton { "Test" };
};

// One device channel, "Enabled" or "Disabled".
class ChannelToggleProperty : public PropertiesPanel::BoolComponent
{
public:
    ChannelToggleProperty(const juce::String& name, bool enabled, std::function<void(bool)> callback);

    void paint(juce::Graphics& g) override;
    void valueChanged(juce::Value& v) override;

private:
    std::function<void(bool)> callback;
    bool shownState = false;
};

// A thin bar with the device manager's input or output level, refreshed every 66 ms and
// repainted only when the level moved noticeably.
class DeviceManagerLevelMeter
    : public juce::Component
    , private juce::Timer
{
public:
    explicit DeviceManagerLevelMeter(juce::AudioDeviceManager::LevelMeter::Ptr levelGetter);

    float getShownLevel() const noexcept { return level; }
    int getRepaintCount() const noexcept { return repaints; }
    void paint(juce::Graphics& g) override;
    // One timer step, for tests.
    void poll() { timerCallback(); }

private:
    void timerCallback() override;

    juce::AudioDeviceManager::LevelMeter::Ptr getter;
    float level = 0.0f;
    int repaints = 0;
};

// The stand-alone host's "Audio" page: device type, rate, buffer size, devices and channels of
// the device manager. Every change rebuilds the whole page.
class StandaloneAudioSettingsPanel
    : public ISettingsDialogPanel
    , public juce::ChangeListener
    , public juce::Value::Listener
{
public:
    static inline const juce::StringArray commonBufferSizes { "16", "32", "64", "128", "256", "512", "1024", "2048" };
    static inline const juce::StringArray commonSampleRates { "44100", "48000", "88200", "96000", "176400", "192000" };

    explicit StandaloneAudioSettingsPanel(juce::AudioDeviceManager& deviceManager);
    ~StandaloneAudioSettingsPanel() override;

    PropertiesPanel* getPropertiesPanel() override { return &panel; }
    void rebuild();

    const juce::AudioDeviceManager::AudioDeviceSetup& getPageSetup() const noexcept { return pageSetup; }
    // The last rejected set-up's text; empty after a successful change.
    const juce::String& getLastError() const noexcept { return lastError; }
    DeviceManagerLevelMeter& getInputMeter() noexcept { return inputMeter; }
    DeviceManagerLevelMeter& getOutputMeter() noexcept { return outputMeter; }
    bool showMoreInputs = false, showMoreOutputs = false;

    void resized() override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void valueChanged(juce::Value&) override;

private:
    void applySetup();
    void postRebuild();
    void addChannelRows(juce::Array<PropertiesPanelProperty*>& rows, bool input);
    void toggleChannel(bool input, int channel, bool on);

    juce::AudioDeviceManager& deviceManager;
    juce::AudioDeviceManager::AudioDeviceSetup pageSetup;
    DeviceManagerLevelMeter inputMeter, outputMeter;
    juce::Component::SafePointer<PropertiesPanelProperty> outputDeviceRow, inputDeviceRow;
    PropertiesPanel panel;
    // Kept alive for the page's life: showAllRates is bound to a property of its tree.
    std::shared_ptr<SettingsFile> settings;
    juce::Value showAllRates;
    juce::String lastError;
};

// The "Audio" page inside a plug-in host: the processor's latency and a tail length.
class DAWAudioSettingsPanel
    : public ISettingsDialogPanel
    , public juce::Value::Listener
{
public:
    explicit DAWAudioSettingsPanel(juce::AudioProcessor& processor);
    ~DAWAudioSettingsPanel() override;

    PropertiesPanel* getPropertiesPanel() override { return &panel; }
    juce::Value& getLatencyValue() noexcept { return latency; }

    void resized() override;
    void valueChanged(juce::Value&) override;

private:
    juce::AudioProcessor& processor;
    juce::Value latency, tailLength;
    PropertiesPanel panel;
};
}
