#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>
#include <juce_audio_processors/juce_audio_processors.h>

#include "concurrency/FlaggedAsyncUpdater.h"
#include "state/presets/PresetDialogs.h"
#include "state/presets/PresetMenu.h"

namespace cmn
{
class PluginProcessor;

// The preset list of the preset root folder and everything done with it: scanning, lookups,
// loading and selection, previous and next, tracking whether the current preset has unsaved
// changes (the combo's "*"), and saving, importing and deleting preset files.
//
// Presets are identified by uid; item ids are positions in the last scan and change with every
// rescan. The selection and "*" mark that the combo shows, and its item list and popup menu, are
// kept here as data; a PresetListView (the combo) is told when they change, and a PresetDialogs
// (the editor) asks the questions. Without dialogs, choosing a preset loads it at once and the
// actions that need a question do nothing.
//
// Message thread only, except the parameter callbacks, which may come from any thread (the
// host's audio thread included) and only set a flag.
class PluginPresetManager
    : public juce::AudioProcessorValueTreeState::Listener
    , public juce::ActionListener
    , public juce::AudioProcessorParameter::Listener
    , public FlaggedAsyncUpdater
    , public juce::ChangeBroadcaster
    , public juce::ChangeListener
{
public:
    struct PresetInfo
    {
        juce::String uid;
        int itemId = 0;
        juce::String presetName;
        juce::File presetFile; // none for the built-in default entry
        bool isUser = false;
        // Set by the lookups: this is the current preset and the processor's values differ.
        bool modified = false;

        static PresetInfo fromEntry(const juce::XmlElement& entry);
    };

    // Selects the preset that was asked for once the current one's changes are saved as a new
    // preset ("Okay" in "Preset has changes" for a preset that is no user preset).
    class SaveAsContinuation
    {
    public:
        SaveAsContinuation(PluginPresetManager& manager, const juce::String& uidToSelect);
        // Runs once, after a successful Save preset as (result 1).
        void run(int result);

    private:
        juce::WeakReference<PluginPresetManager> manager;
        juce::String uid;
    };

    static constexpr const char* unnamedPresetText = "(Unnamed preset)";
    static constexpr const char* defaultPresetName = "default";

    // Scans the preset folder. The view and the dialogs may be given now or later.
    explicit PluginPresetManager(
        PluginProcessor& processor, PresetListView* view = nullptr, PresetDialogs* dialogs = nullptr);
    ~PluginPresetManager() override;

    void setView(PresetListView* newView);
    void setDialogs(PresetDialogs* newDialogs);

    // The tree.
    void rescan();
    int getPresetCount() const noexcept { return presetCount; }
    juce::File getPresetRootFolder() const { return presetRootFolder; }
    bool findPresetByUid(const juce::String& uid, PresetInfo& info, const juce::XmlElement* folder = nullptr);
    bool findPresetByItemId(int itemId, PresetInfo& info, const juce::XmlElement* folder = nullptr);
    bool findPresetByFile(const juce::String& fullPath, PresetInfo& info, const juce::XmlElement* folder = nullptr);

    // Loading and selection.
    bool loadPresetByItemId(int itemId, const juce::XmlElement* folder = nullptr);
    // Asks about unsaved changes first when there are any and dialogs are set.
    void selectPreset(int itemId);
    // A popup result, mapped through the uid the item had in the menu that was shown.
    void selectPresetFromMenu(const PresetMenu& shownMenu, int result);
    void setCurrentPreset(const juce::String& uid);
    void selectPreviousPreset();
    void selectNextPreset();
    void resetToDefaults();
    bool hasPreviousPreset();
    bool hasNextPreset();
    bool isCurrentPresetModified();
    bool isCurrentPresetUser();
    juce::File getPresetFolder();
    bool openPresetFolder();

    // What the combo shows: its flat item list (folders as section headers), the popup menu
    // (action toolbar row, presets, folders as sub-menus, "User" inline after a separator), the
    // selected item (0 for none), its text and the "*" mark.
    const PresetMenu& getComboItems() const noexcept { return comboItems; }
    const PresetMenu& getPopupMenu() const noexcept { return popupMenu; }
    int getSelectedItemId() const noexcept { return selectedItemId; }
    juce::String getSelectedItemText() const;
    bool isModifiedMarkShown() const noexcept { return modifiedMark; }
    void updateComboSelection();
    void markForRefresh();
    // Rebuilds the item list and the popup menu from the tree (every rescan does).
    void rebuildMenus();

    // Writing.
    bool saveCurrentPreset();
    // Asks for a name (suggesting a free one) and saves; without dialogs nothing happens.
    void showSavePresetAsDialog(std::unique_ptr<SaveAsContinuation> continuation = nullptr);
    // "/" or "\" in the name make sub-folders of "User".
    bool savePresetAs(const juce::String& name);
    bool isPresetFileList(const juce::StringArray& paths) const;
    // Copies the preset files among the paths into "User" under free names and selects the last
    // one written. Returns the preset files that could not be imported (also told in a message).
    juce::StringArray importPresetFiles(const juce::StringArray& paths);
    // Asks, then deletes the current preset when it is a user preset; without dialogs nothing
    // happens.
    void deleteCurrentPreset();
    // Deletes a user preset without asking, after loading its neighbour; false when it is none or
    // its file could not be deleted (which is told).
    bool deletePresetByUid(const juce::String& uid);
    juce::String makeUniqueName(const juce::String& name) const;
    std::unique_ptr<juce::XmlElement> buildPresetXml(const juce::String& uid, const juce::String& name);
    std::unique_ptr<juce::XmlElement> createPresetXml(const juce::String& uid, const juce::String& name);
    // Writes a new preset file; never replaces one that exists.
    bool writePresetFile(const juce::XmlElement& xml, const juce::File& file, bool quiet);

    // Texts of the messages this manager shows.
    static juce::String writeErrorText(const juce::File& file);
    static juce::String deleteErrorText(const juce::File& file);
    static juce::String readErrorText(const juce::File& file);
    static juce::String importErrorText(const juce::StringArray& paths);
    static juce::String noPresetFolderText();

    // juce::AudioProcessorParameter::Listener, juce::AudioProcessorValueTreeState::Listener: any
    // thread; they only mark a refresh.
    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int parameterIndex, bool gestureIsStarting) override;
    void parameterChanged(const juce::String& parameterId, float newValue) override;

    // juce::ActionListener: "ABSC" after an A/B switch and its undo selects the switched-in preset.
    void actionListenerCallback(const juce::String& message) override;
    // juce::ChangeListener: the processor's undo manager.
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

private:
    void handleAsyncUpdate() override;
    void refresh();
    void notifyDisplayChanged();

    bool ensurePresetFolder();
    bool hasPresetRootFolder() const;
    void fillPresetMenus(const juce::XmlElement& element, PresetMenu* menu);
    void indexUids(juce::XmlElement& element);
    juce::XmlElement* findEntryWithUid(const juce::String& uid) const;
    bool isUnreadable(int itemId) const;
    void fillInfo(const juce::XmlElement& entry, PresetInfo& info);

    // Loads an item and makes it the selection, also when it is selected already.
    void choose(int itemId);
    void chooseUid(const juce::String& uid);
    void askAboutChanges(int targetItemId, bool asNew);
    void answerAboutChanges(PresetDialogs::SaveChangesAnswer answer, const juce::String& targetUid, bool asNew);
    void tell(const juce::String& text);
    void reportWriteError(const juce::File& file);

    juce::String makeUniqueName(const juce::String& name, const juce::StringArray& alsoTaken) const;
    bool isUidTaken(const juce::String& uid, const juce::StringArray& alsoTaken) const;
    std::optional<juce::File> saveAsTarget(const juce::String& name, juce::String& presetName);

    PluginProcessor& processor;
    juce::WeakReference<PresetListView> view;
    juce::WeakReference<PresetDialogs> dialogs;
    std::atomic<bool> refreshPending { false };
    juce::File presetRootFolder;
    juce::String presetExtension;
    std::unique_ptr<juce::XmlElement> tree;
    // The first entry of each uid in tree order: every refresh looks the current preset up.
    std::unordered_map<juce::String, juce::XmlElement*> entriesByUid;
    int presetCount = 0;
    std::vector<bool> unreadableItems;

    PresetMenu comboItems;
    PresetMenu popupMenu;
    int selectedItemId = 0;
    bool modifiedMark = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE(PluginPresetManager)
    JUCE_DECLARE_NON_COPYABLE(PluginPresetManager)
};
}
