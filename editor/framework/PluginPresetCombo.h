#pragma once

#include "editor/framework/PresetActionToolbar.h"
#include "look/BvLook.h"
#include "state/presets/PresetMenu.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{
class PluginPresetManager;

// The preset selector of the editor's toolbar: the current preset's name, a "*" in front of it
// while the preset has unsaved changes, and a chevron. A click opens the preset manager's popup
// (the action row, the presets, folders as sub-menus) as a child of the editor, with the current
// preset and the folders leading to it ticked.
//
// The editor's preset manager fills it: the editor calls the manager's setView with the combo
// once both exist. The manager is found through the owner editor (a cmn::PluginEditor); without
// one the combo shows and selects its own items. Message thread.
class PluginPresetCombo
    : public juce::ComboBox
    , public juce::ChangeBroadcaster
    , public PresetListView
{
public:
    // The current theme look with the semi-bold typeface for popup menus.
    class ComboLnF : public LookWithCurrentTheme
    {
    public:
        juce::Font getPopupMenuFont() override;
    };

    explicit PluginPresetCombo(juce::Component* ownerEditor);
    ~PluginPresetCombo() override;

    juce::Component* getOwnerEditor() const { return ownerEditor; }
    PluginPresetManager* getPresetManager() const;
    bool isModifiedMarkShown() const { return modifiedMark; }
    PresetActionToolbar& getActionToolbar() { return actionToolbar; }

    // The copy of the menu that the popup shows, ticked: the manager's menu when it has one
    // (shown then holds that menu data, by which results are mapped), else the box's own list.
    juce::PopupMenu createPopupMenu(std::shared_ptr<const PresetMenu>& shown);

    // The popup that opens, built from the menu data: the action row (when a row is given),
    // presets with their item ids as results, folders as sub-menus.
    static juce::PopupMenu toPopupMenu(const PresetMenu& menu, juce::Component* actionRow);

    // juce::Component, juce::ComboBox
    void lookAndFeelChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void showPopup() override;

    // PresetListView
    void presetMenusChanged() override;
    void presetDisplayChanged() override;

private:
    static void popupFinished(
        int result, juce::Component::SafePointer<PluginPresetCombo> combo, std::shared_ptr<const PresetMenu> shownMenu);
    juce::Label* findTextLabel() const;
    void selectionChangedByUser();

    juce::Component* ownerEditor;
    bool modifiedMark = false;
    std::unique_ptr<ComboLnF> look;
    bool inLookChange = false;
    PresetActionToolbar actionToolbar;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginPresetCombo)
};
}
