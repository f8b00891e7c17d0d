#pragma once

#include "editor/framework/ParamControls.h"

#include <atomic>
#include <functional>
#include <unordered_map>

namespace cmn
{
// Lets a choice parameter pick one of a set of embedded data files, or a user file, and hands the
// file's bytes to a loader. The built-in entries come first; the last choice stands for a user
// file and loads nothing by itself. Loading and messages happen on the message thread, whatever
// thread changes the parameter.
class DataFileChooser
    : public juce::AudioProcessorValueTreeState::Listener
    , public juce::ChangeBroadcaster
    , private juce::AsyncUpdater
{
public:
    // Empty text means success; built-in entries get an empty path.
    using Loader = std::function<juce::String(const juce::MemoryBlock& data, const juce::String& path)>;

    class FileSelector : public juce::ComboBox
    {
    public:
        using juce::ComboBox::ComboBox;
        JUCE_DECLARE_WEAK_REFERENCEABLE(FileSelector)
    };

    struct Entry
    {
        const void* data = nullptr;
        int storedSize = 0;
        int uncompressedSize = 0;
    };

    struct Current
    {
        juce::String displayName;
        juce::String fullPath;
        int index = -1;
        juce::MemoryBlock data;
    };

    DataFileChooser(PluginProcessor& processor, const juce::String& paramId, Loader loader);
    ~DataFileChooser() override;

    // A built-in entry: zlib data when the two sizes differ. Entries keep the choice order.
    void addEntry(const juce::String& name, const void* data, int storedSize, int uncompressedSize);
    // The name of the user-file choice, which comes last.
    void addUserFileChoice(const juce::String& name);
    int getBuiltInCount() const { return builtInCount; }
    const juce::StringArray& getNames() const { return names; }
    const Current& getCurrent() const { return current; }
    juce::String getCurrentDisplayText() const
    {
        return current.fullPath.isNotEmpty() ? current.fullPath : current.displayName;
    }

    void setSelector(FileSelector* selector);
    void setIndex(int index);
    void loadUserFile(
        juce::InputStream* stream, const juce::String& displayName, const juce::String& path, juce::Component* caller);

    void parameterChanged(const juce::String& parameterId, float newValue) override;

private:
    void handleAsyncUpdate() override;
    void loadIndex(int index);
    void report(const juce::String& text, juce::Component* caller);

    Loader loader;
    Current current;
    PluginProcessor& processor;
    juce::String paramId;
    std::unordered_map<juce::String, Entry> entries;
    juce::StringArray names;
    int builtInCount = 0;
    juce::WeakReference<FileSelector> selector;
    std::atomic<int> pendingIndex { -1 };
};

// A control showing a data-file chooser's selector.
class ParamDataFileChooser
    : public ParamControlBase
    , public juce::ChangeListener
{
public:
    ParamDataFileChooser(PluginProcessor& processor, ControlImageStrip* strip, DataFileChooser& chooser);
    ~ParamDataFileChooser() override;

    void paint(juce::Graphics&) override {}
    void resized() override;
    void setTooltip(const juce::String& text) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    DataFileChooser::FileSelector& getSelector() { return *selector; }

private:
    DataFileChooser& chooser;
    std::unique_ptr<DataFileChooser::FileSelector> selector;
};
}
