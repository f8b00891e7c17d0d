#pragma once

#include <atomic>
#include <memory>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

namespace cmn
{
// The per-user settings document "GlobalSettings", shared by every plug-in instance of the
// process. Loaded once when created; every change is announced to the listeners at once and
// written back asynchronously (coalesced) on the message thread. A damaged file is moved aside
// and the backup made at the last good load takes its place.
class SettingsFile : private juce::ValueTree::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void settingChanged(const juce::String& name, const juce::var& value) = 0;
        virtual void settingsReloaded() {}
    };

    enum class LoadOutcome
    {
        notLoaded,          // no usable application-data folder: the document lives in memory only
        newFile,            // no file yet: created with the defaults
        loaded,             // valid file read, backup refreshed
        restoredFromBackup, // damaged file quarantined, backup used
        startedEmpty,       // damaged file quarantined, no usable backup
        damagedFileKept     // damaged file could be neither moved nor copied aside: nothing is written
    };

    // The process-wide document, created (and loaded) when none is alive.
    static std::shared_ptr<SettingsFile> getSharedInstance();

    // The document of the per-user settings file.
    SettingsFile();
    // A document kept in another file (an invalid File keeps it in memory only).
    explicit SettingsFile(const juce::File& settingsFile);
    ~SettingsFile() override;

    void initialise();

    float getFloat(const juce::String& name, float defaultValue);
    double getDouble(const juce::String& name, double defaultValue);
    juce::String getString(const juce::String& name);
    bool getBool(const juce::String& name);

    juce::ValueTree getRoot();
    juce::var getProperty(const juce::String& name);
    void setProperty(const juce::String& name, const juce::var& value);

    juce::ValueTree getColoursTree();
    juce::ValueTree getThemeTree(const juce::String& themeName);
    juce::ValueTree getActiveThemesTree();
    void setRecentPath(const juce::String& key, const juce::String& path);

    // Writes the document now; false when it could not be written (the old file then stays) or
    // must not be (a damaged file that could not be put aside).
    bool save();
    void reload();

    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    const juce::File& getFile() const noexcept { return file; }
    LoadOutcome getLoadOutcome() const noexcept { return loadOutcome; }

    // The whole document as it is written to the file.
    juce::String toFileText() const;

    // Whether an XML document has the required layout of a settings file.
    static bool isValidDocument(const juce::XmlElement* xml);

private:
    class AsyncSettingsSaver : public juce::AsyncUpdater
    {
    public:
        explicit AsyncSettingsSaver(SettingsFile& ownerToUse) : owner(ownerToUse) {}
        ~AsyncSettingsSaver() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override;

    private:
        SettingsFile& owner;
    };

    void load();
    // Moves (or else copies) the damaged file aside; false when neither worked.
    bool quarantine();
    void applyDefaults();
    void mergeThemes();
    void applyGlobalScale();
    void changed(bool notify, const juce::ValueTree& tree, const juce::Identifier& property);

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree& child, int index) override;

    bool initialised = false;
    juce::CriticalSection lock;
    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> listeners;
    juce::File file;
    juce::ValueTree root { "GlobalSettings" };
    std::atomic<bool> changePending { false };
    std::atomic<bool> reloading { false }; // a reload is merging the file into the document
    LoadOutcome loadOutcome = LoadOutcome::notLoaded;
    AsyncSettingsSaver saver { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SettingsFile)
};
}
